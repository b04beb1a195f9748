// The Lab-to-CMYK result cache.
#include "lab2cmyk_cache.h"

#include <cstring>

#include "library_heap.h"

namespace {

constexpr size_t kKeyBytes = 6;
constexpr size_t kArrayBytes = size_t{kLab2CmykSlotCount} * kLab2CmykSlotBytes;  // 192,056

struct KeyWords {
    uint32_t w0, w1, w2;
};

// Keys come from callers' COLOR arrays: read byte-wise, no alignment assumed.
KeyWords ReadKey(const void* key) {
    uint16_t words[3];
    std::memcpy(words, key, kKeyBytes);
    return {words[0], words[1], words[2]};
}

bool IsZeroKey(const KeyWords& k) { return k.w0 == 0 && k.w1 == 0 && k.w2 == 0; }

uint32_t SlotOf(const KeyWords& k) {
    // At most 0x07FFFFFF: w0 in bits 11-26, w1 in bits 2-17, the top nine
    // bits of w2 in bits 0-8, overlapping bits joined by OR.
    const uint32_t h = (((k.w0 << 9) | k.w1) << 2) | (k.w2 >> 7);
    return h % kLab2CmykSlotCount;
}

}  // namespace

uint32_t Lab2CmykCacheSlot(const void* key) { return SlotOf(ReadKey(key)); }

Lab2CmykCache* Lab2CmykCacheCreate() {
    auto* cache = static_cast<Lab2CmykCache*>(ZzAlloc(sizeof(Lab2CmykCache)));
    if (cache == nullptr) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    cache->slotCount = kLab2CmykSlotCount;
    cache->zeroKeyPresent = 0;

    cache->keys = static_cast<uint8_t*>(ZzAlloc(kArrayBytes));
    if (cache->keys == nullptr) {
        ZzFree(cache);
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    cache->values = static_cast<uint8_t*>(ZzAlloc(kArrayBytes));
    if (cache->values == nullptr) {
        ZzFree(cache->keys);
        ZzFree(cache);
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    // Zero key slots never match: every key of slot 1 and above has a
    // non-zero word. Value slots are read only after their key was written.
    std::memset(cache->keys, 0, kArrayBytes);
    return cache;
}

void Lab2CmykCacheFree(Lab2CmykCache* cache) {
    if (cache == nullptr) return;
    ZzFree(cache->keys);
    ZzFree(cache->values);
    ZzFree(cache);
}

void Lab2CmykCacheStore(Lab2CmykCache* cache, const void* key, const void* result) {
    const KeyWords k = ReadKey(key);
    const uint32_t slot = SlotOf(k);
    if (slot == 0) {
        if (!IsZeroKey(k)) return;
        cache->zeroKeyPresent = 1;
        std::memcpy(cache->zeroKeyValue, result, kLab2CmykSlotBytes);
        return;
    }
    const size_t offset = size_t{slot} * kLab2CmykSlotBytes;
    std::memcpy(cache->keys + offset, key, kLab2CmykSlotBytes);
    std::memcpy(cache->values + offset, result, kLab2CmykSlotBytes);
}
