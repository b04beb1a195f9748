// The Lab-to-CMYK result cache of one transform: a direct-mapped table of
// 24007 slots keyed on the three 16-bit words of a Lab color, with the
// all-zero color held apart.
//
// Threads may find and store in one cache at once, without a lock: each
// slot (and the zero entry) has a 32-bit sequence word, odd while a store
// writes the slot and raised by 2 when it is done. A store takes the slot by
// moving its sequence from even to odd (a store that finds it odd, or loses
// the exchange, stores nothing: the other store's entry stands), writes the
// key and value words, then publishes the next even number. A find reads
// the sequence, the key and value words, and the sequence again, and is a
// hit only when the two readings are the same even number: every word it
// read was then written by the one store that published that number.
#ifndef ZIZAVAZ_TRANSFORM_LAB2CMYK_CACHE_H
#define ZIZAVAZ_TRANSFORM_LAB2CMYK_CACHE_H

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "win32.h"

constexpr uint32_t kLab2CmykSlotCount = 24007;  // a prime
constexpr uint32_t kLab2CmykSlotBytes = 8;
constexpr size_t kLab2CmykKeyArrayBytes = size_t{kLab2CmykSlotCount} * kLab2CmykSlotBytes;  // 192,056

// Key and value slots are read and written as whole words of the pointer's
// width, each one atomic: one word a slot on 64-bit targets, two on 32-bit
// ones (x86), where a 64-bit atomic may not be a plain load or store.
using Lab2CmykWord = uintptr_t;
constexpr uint32_t kLab2CmykSlotWords = kLab2CmykSlotBytes / sizeof(Lab2CmykWord);
static_assert(std::atomic_ref<Lab2CmykWord>::is_always_lock_free && std::atomic_ref<uint32_t>::is_always_lock_free,
              "a slot's words and its sequence are read and written without a lock");

struct Lab2CmykCache {
    uint16_t slotCount;                  // 24007, set at creation and never changed; find and store use the constant
    uint8_t* keys;                       // 24007 key slots of 8 bytes: the key's 6 bytes, then 2 zero bytes;
                                         // then, in the same block, the slots' sequence words (Lab2CmykSequences)
    uint8_t* values;                     // 24007 value slots of 8 bytes: the COLOR stored with the key
    uint32_t zeroKeyPresent;             // 1 once the all-zero key has a result
    alignas(8) uint8_t zeroKeyValue[8];  // that result; read only while zeroKeyPresent is 1
    uint32_t zeroKeySequence;            // the zero entry's sequence word, over zeroKeyPresent and zeroKeyValue
};

// The 24007 sequence words, one a slot and zero at creation, which follow
// the key slots in their block (at a multiple of 8): a lookup reaches both
// from the one address.
inline uint32_t* Lab2CmykSequences(uint8_t* keys) { return reinterpret_cast<uint32_t*>(keys + kLab2CmykKeyArrayBytes); }
inline const uint32_t* Lab2CmykSequences(const uint8_t* keys) {
    return reinterpret_cast<const uint32_t*>(keys + kLab2CmykKeyArrayBytes);
}

// The slot of a 6-byte key (words w0, w1, w2 in memory order):
// ((w0 << 11) | (w1 << 2) | (w2 >> 7)) mod 24007. Slot 0 is never stored in;
// the all-zero key, whose slot is 0, has its own entry.
uint32_t Lab2CmykCacheSlot(const void* key);

// The same from the three words: w0 in bits 11-26, w1 in bits 2-17, the top
// nine bits of w2 in bits 0-8, overlapping bits joined by OR (at most
// 0x07FFFFFF), then the remainder by 24007. Where the compiler has 128-bit
// products the remainder is two multiplications (Lemire's: the low 64 bits
// of h * ceil(2^64 / 24007), times 24007, high 64 bits; exact for every
// 32-bit h); elsewhere the compiler's own for a constant divisor.
inline uint32_t Lab2CmykSlotOfWords(uint32_t w0, uint32_t w1, uint32_t w2) {
    const uint32_t h = (((w0 << 9) | w1) << 2) | (w2 >> 7);
#if defined(__SIZEOF_INT128__)
    constexpr uint64_t kInverse = UINT64_MAX / kLab2CmykSlotCount + 1;
    const uint64_t fraction = kInverse * h;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * kLab2CmykSlotCount) >> 64);
#else
    return h % kLab2CmykSlotCount;
#endif
}

// A key as the key slots hold it: w0 | w1 << 16 | w2 << 32, which on x86 is
// the key's 6 bytes in memory order followed by two zero bytes, so that one
// 8-byte comparison decides a lookup. Keys come from callers' COLOR arrays:
// read byte-wise, no alignment assumed, 6 bytes only.
static_assert(std::endian::native == std::endian::little, "the words of a key are read as one little-endian number");
struct Lab2CmykKey {
    uint32_t w0, w1, w2;
    uint64_t bits;
};
inline Lab2CmykKey Lab2CmykReadKey(const void* key) {
    uint32_t low;
    uint16_t high;
    std::memcpy(&low, key, sizeof low);
    std::memcpy(&high, static_cast<const uint8_t*>(key) + sizeof low, sizeof high);
    return {low & 0xFFFF, low >> 16, high, uint64_t{low} | uint64_t{high} << 32};
}

// A new, empty cache, or null with the last error ERROR_OUTOFMEMORY (14).
Lab2CmykCache* Lab2CmykCacheCreate();
// Releases the cache; null is ignored.
void Lab2CmykCacheFree(Lab2CmykCache* cache);

// The word `i` of an 8-byte slot, little-endian as the slot holds it.
inline Lab2CmykWord Lab2CmykWordOf(uint64_t bits, uint32_t i) {
    return static_cast<Lab2CmykWord>(bits >> (8 * sizeof(Lab2CmykWord) * i));
}

// Loads of a slot's words are acquire loads: a find that reads a word of a
// store reads that store's odd sequence, or a later one, on its second
// reading of the sequence.
inline Lab2CmykWord Lab2CmykLoadWord(const uint8_t* slot, uint32_t i) {
    auto* words = reinterpret_cast<Lab2CmykWord*>(const_cast<uint8_t*>(slot));
    return std::atomic_ref<Lab2CmykWord>(words[i]).load(std::memory_order_acquire);
}
// Whether the 8-byte key slot `slot` holds `key`.
inline bool Lab2CmykSlotHolds(const uint8_t* slot, uint64_t key) {
    for (uint32_t i = 0; i < kLab2CmykSlotWords; ++i) {
        if (Lab2CmykLoadWord(slot, i) != Lab2CmykWordOf(key, i)) return false;
    }
    return true;
}
// The words of the 8-byte slot `slot`.
inline void Lab2CmykReadSlot(const uint8_t* slot, Lab2CmykWord words[kLab2CmykSlotWords]) {
    for (uint32_t i = 0; i < kLab2CmykSlotWords; ++i) words[i] = Lab2CmykLoadWord(slot, i);
}

// A 32-bit word of the cache as a find reads it (a find writes nothing).
inline uint32_t Lab2CmykLoad(const uint32_t* word, std::memory_order order) {
    return std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(word)).load(order);
}

// The find of the all-zero key, whose entry is held apart.
BOOL Lab2CmykCacheFindZero(const Lab2CmykCache* cache, void* destination);

// The lookup of Lab2CmykCacheFind on the cache's arrays, `keys` (with the
// sequence words) and `values`, as the caller holds them: a loop whose
// results are byte copies into the caller's colors would otherwise read
// both addresses from the record again for every color.
inline BOOL Lab2CmykCacheFindIn(const Lab2CmykCache* cache, const uint8_t* keys, const uint8_t* values, const void* key,
                                void* destination) {
    const Lab2CmykKey k = Lab2CmykReadKey(key);
    const uint32_t slot = Lab2CmykSlotOfWords(k.w0, k.w1, k.w2);
    if (slot == 0) [[unlikely]]
        return k.bits == 0 ? Lab2CmykCacheFindZero(cache, destination) : FALSE;
    const size_t offset = size_t{slot} * kLab2CmykSlotBytes;
    const uint32_t* sequence = Lab2CmykSequences(keys) + slot;
    const uint32_t before = Lab2CmykLoad(sequence, std::memory_order_acquire);
    if (!Lab2CmykSlotHolds(keys + offset, k.bits)) return FALSE;
    Lab2CmykWord value[kLab2CmykSlotWords];
    Lab2CmykReadSlot(values + offset, value);
    // Relaxed: the acquire loads above keep it after them. A word written by
    // a later store makes it differ from `before`. An odd `before`, a store
    // still writing the slot, never equals the even number below it, which
    // the slot never holds again (sequences only grow).
    if (Lab2CmykLoad(sequence, std::memory_order_relaxed) != (before & ~1u)) return FALSE;
    std::memcpy(destination, value, kLab2CmykSlotBytes);
    return TRUE;
}
// On a hit copies the 8-byte result to `destination` and returns TRUE; on a
// miss returns FALSE and leaves `destination` untouched. Reads 6 key bytes.
// A slot that another thread is storing into at that moment is a miss.
inline BOOL Lab2CmykCacheFind(const Lab2CmykCache* cache, const void* key, void* destination) {
    return Lab2CmykCacheFindIn(cache, cache->keys, cache->values, key, destination);
}
// Stores the 8-byte `result` under the first 6 bytes of the 8-byte `key`
// (the key slot's last two bytes are written as zero), replacing whatever
// held the slot; keys in slot 0 other than all-zero are not stored. While
// another thread stores into the same slot, nothing is stored: that store's
// entry is kept, as if it had come last.
void Lab2CmykCacheStore(Lab2CmykCache* cache, const void* key, const void* result);

#endif
