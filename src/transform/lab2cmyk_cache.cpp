// The Lab-to-CMYK result cache.
#include "lab2cmyk_cache.h"

#include <cstring>

#include "frame/library_heap.h"

namespace {

constexpr size_t kArrayBytes = size_t{kLab2CmykSlotCount} * kLab2CmykSlotBytes;  // 192,056

}  // namespace

uint32_t Lab2CmykCacheSlot(const void* key) {
    const Lab2CmykKey k = Lab2CmykReadKey(key);
    return Lab2CmykSlotOfWords(k.w0, k.w1, k.w2);
}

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
    const Lab2CmykKey k = Lab2CmykReadKey(key);
    const uint32_t slot = Lab2CmykSlotOfWords(k.w0, k.w1, k.w2);
    if (slot == 0) {
        if (k.bits != 0) return;
        cache->zeroKeyPresent = 1;
        std::memcpy(cache->zeroKeyValue, result, kLab2CmykSlotBytes);
        return;
    }
    // Find compares all 8 bytes: the two after the key are stored as zero.
    const size_t offset = size_t{slot} * kLab2CmykSlotBytes;
    std::memcpy(cache->keys + offset, &k.bits, kLab2CmykSlotBytes);
    std::memcpy(cache->values + offset, result, kLab2CmykSlotBytes);
}
