// The Lab-to-CMYK result cache of one transform: a direct-mapped table of
// 24007 slots keyed on the three 16-bit words of a Lab color, with the
// all-zero color held apart.
#ifndef ZIZAVAZ_TRANSFORM_LAB2CMYK_CACHE_H
#define ZIZAVAZ_TRANSFORM_LAB2CMYK_CACHE_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "win32.h"

constexpr uint32_t kLab2CmykSlotCount = 24007;  // a prime
constexpr uint32_t kLab2CmykSlotBytes = 8;

struct Lab2CmykCache {
    uint16_t slotCount;       // 24007, set at creation and never changed; find and store use the constant
    uint8_t* keys;            // 24007 key slots of 8 bytes: the key's 6 bytes, then 2 zero bytes
    uint8_t* values;          // 24007 value slots of 8 bytes: the COLOR stored with the key
    uint32_t zeroKeyPresent;  // 1 once the all-zero key has a result
    uint8_t zeroKeyValue[8];  // that result; read only while zeroKeyPresent is 1
};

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
// The lookup of Lab2CmykCacheFind on the cache's two arrays, `keys` and
// `values`, as the caller holds them: a loop whose results are byte copies
// into the caller's colors would otherwise read both addresses from the
// record again for every color.
inline BOOL Lab2CmykCacheFindIn(const Lab2CmykCache* cache, const uint8_t* keys, const uint8_t* values, const void* key,
                                void* destination) {
    const Lab2CmykKey k = Lab2CmykReadKey(key);
    const uint32_t slot = Lab2CmykSlotOfWords(k.w0, k.w1, k.w2);
    if (slot == 0) [[unlikely]] {
        if (k.bits != 0 || cache->zeroKeyPresent == 0) return FALSE;
        std::memcpy(destination, cache->zeroKeyValue, kLab2CmykSlotBytes);
        return TRUE;
    }
    const size_t offset = size_t{slot} * kLab2CmykSlotBytes;
    uint64_t held;
    std::memcpy(&held, keys + offset, sizeof held);
    if (held != k.bits) return FALSE;
    std::memcpy(destination, values + offset, kLab2CmykSlotBytes);
    return TRUE;
}
// On a hit copies the 8-byte result to `destination` and returns TRUE; on a
// miss returns FALSE and leaves `destination` untouched. Reads 6 key bytes.
inline BOOL Lab2CmykCacheFind(const Lab2CmykCache* cache, const void* key, void* destination) {
    return Lab2CmykCacheFindIn(cache, cache->keys, cache->values, key, destination);
}
// Stores the 8-byte `result` under the first 6 bytes of the 8-byte `key`
// (the key slot's last two bytes are written as zero), replacing whatever
// held the slot; keys in slot 0 other than all-zero are not stored.
void Lab2CmykCacheStore(Lab2CmykCache* cache, const void* key, const void* result);

#endif
