// The Lab-to-CMYK result cache.
#include "lab2cmyk_cache.h"

#include <atomic>
#include <cstring>

#include "frame/library_heap.h"

namespace {

constexpr size_t kArrayBytes = kLab2CmykKeyArrayBytes;                            // 192,056, each of keys and values
constexpr size_t kSequenceBytes = size_t{kLab2CmykSlotCount} * sizeof(uint32_t);  // 96,028

// Takes the slot whose sequence word is `sequence` for one store: moves it
// from even to odd and sets `*taken` to the even number it held. False when
// another store holds the slot or takes it first. Acquire on success: every
// word the previous store wrote comes before the words this one writes, in
// each word's order of writes, so no find can take the older for the newer.
bool TakeSlot(uint32_t* sequence, uint32_t* taken) {
    std::atomic_ref<uint32_t> word(*sequence);
    uint32_t current = word.load(std::memory_order_relaxed);
    if (current & 1) return false;
    if (!word.compare_exchange_strong(current, current + 1, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    *taken = current;
    return true;
}

// Writes the 8 bytes `bits` into a slot, word by word. Release: a find that
// reads one of these words reads the odd sequence, or a later one, after.
void WriteSlot(uint8_t* slot, uint64_t bits) {
    auto* words = reinterpret_cast<Lab2CmykWord*>(slot);
    for (uint32_t i = 0; i < kLab2CmykSlotWords; ++i)
        std::atomic_ref<Lab2CmykWord>(words[i]).store(Lab2CmykWordOf(bits, i), std::memory_order_release);
}

// Ends a store: the next even number, released after every word written.
void PublishSlot(uint32_t* sequence, uint32_t taken) {
    std::atomic_ref<uint32_t>(*sequence).store(taken + 2, std::memory_order_release);
}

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
    cache->zeroKeySequence = 0;

    // With the slots' sequence words after the keys, zeroed with them.
    cache->keys = static_cast<uint8_t*>(ZzAlloc(kArrayBytes + kSequenceBytes));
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
    // Every slot starts at sequence 0, even: no store is writing it.
    std::memset(cache->keys, 0, kArrayBytes + kSequenceBytes);
    return cache;
}

void Lab2CmykCacheFree(Lab2CmykCache* cache) {
    if (cache == nullptr) return;
    ZzFree(cache->keys);
    ZzFree(cache->values);
    ZzFree(cache);
}

BOOL Lab2CmykCacheFindZero(const Lab2CmykCache* cache, void* destination) {
    const uint32_t before = Lab2CmykLoad(&cache->zeroKeySequence, std::memory_order_acquire);
    if (Lab2CmykLoad(&cache->zeroKeyPresent, std::memory_order_acquire) == 0) return FALSE;
    Lab2CmykWord value[kLab2CmykSlotWords];
    Lab2CmykReadSlot(cache->zeroKeyValue, value);
    if (Lab2CmykLoad(&cache->zeroKeySequence, std::memory_order_relaxed) != (before & ~1u)) return FALSE;
    std::memcpy(destination, value, kLab2CmykSlotBytes);
    return TRUE;
}

void Lab2CmykCacheStore(Lab2CmykCache* cache, const void* key, const void* result) {
    const Lab2CmykKey k = Lab2CmykReadKey(key);
    const uint32_t slot = Lab2CmykSlotOfWords(k.w0, k.w1, k.w2);
    uint64_t value;
    std::memcpy(&value, result, sizeof value);
    uint32_t taken = 0;
    if (slot == 0) {
        if (k.bits != 0) return;
        if (!TakeSlot(&cache->zeroKeySequence, &taken)) return;
        WriteSlot(cache->zeroKeyValue, value);
        std::atomic_ref<uint32_t>(cache->zeroKeyPresent).store(1, std::memory_order_release);
        PublishSlot(&cache->zeroKeySequence, taken);
        return;
    }
    // Find compares all 8 bytes: the two after the key are stored as zero.
    const size_t offset = size_t{slot} * kLab2CmykSlotBytes;
    if (!TakeSlot(Lab2CmykSequences(cache->keys) + slot, &taken)) return;
    WriteSlot(cache->keys + offset, k.bits);
    WriteSlot(cache->values + offset, value);
    PublishSlot(Lab2CmykSequences(cache->keys) + slot, taken);
}
