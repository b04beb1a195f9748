// The Lab-to-CMYK result cache of one transform: a direct-mapped table of
// 24007 slots keyed on the three 16-bit words of a Lab color, with the
// all-zero color held apart.
#ifndef ZIZAVAZ_TRANSFORM_LAB2CMYK_CACHE_H
#define ZIZAVAZ_TRANSFORM_LAB2CMYK_CACHE_H

#include <cstdint>
#include <cstring>

#include "win32.h"

constexpr uint32_t kLab2CmykSlotCount = 24007;  // a prime
constexpr uint32_t kLab2CmykSlotBytes = 8;

struct Lab2CmykCache {
    uint16_t slotCount;         // 24007, set at creation and never changed; find and store use the constant
    uint8_t* keys;              // 24007 key slots of 8 bytes: the key's 6 bytes, then 2 unused
    uint8_t* values;            // 24007 value slots of 8 bytes: the COLOR stored with the key
    uint32_t zeroKeyPresent;    // 1 once the all-zero key has a result
    uint8_t zeroKeyValue[8];    // that result; read only while zeroKeyPresent is 1
};

// The slot of a 6-byte key (words w0, w1, w2 in memory order):
// ((w0 << 11) | (w1 << 2) | (w2 >> 7)) mod 24007. Slot 0 is never stored in;
// the all-zero key, whose slot is 0, has its own entry.
uint32_t Lab2CmykCacheSlot(const void* key);

// A new, empty cache, or null with the last error ERROR_OUTOFMEMORY (14).
Lab2CmykCache* Lab2CmykCacheCreate();
// Releases the cache; null is ignored.
void Lab2CmykCacheFree(Lab2CmykCache* cache);
// On a hit copies the 8-byte result to `destination` and returns TRUE; on a
// miss returns FALSE and leaves `destination` untouched. Reads 6 key bytes.
// Inline: a page's repeated colors are answered here, one call each.
inline BOOL Lab2CmykCacheFind(const Lab2CmykCache* cache, const void* key, void* destination) {
    // Keys come from callers' COLOR arrays: read byte-wise, no alignment assumed.
    uint16_t w[3];
    std::memcpy(w, key, sizeof w);
    const uint32_t slot = ((((uint32_t{w[0]} << 9) | w[1]) << 2) | (uint32_t{w[2]} >> 7)) % kLab2CmykSlotCount;
    if (slot == 0) {
        if ((w[0] | w[1] | w[2]) != 0 || cache->zeroKeyPresent == 0) return FALSE;
        std::memcpy(destination, cache->zeroKeyValue, kLab2CmykSlotBytes);
        return TRUE;
    }
    const size_t offset = size_t{slot} * kLab2CmykSlotBytes;
    if (std::memcmp(cache->keys + offset, key, sizeof w) != 0) return FALSE;
    std::memcpy(destination, cache->values + offset, kLab2CmykSlotBytes);
    return TRUE;
}
// Stores the 8-byte `result` under the first 6 bytes of the 8-byte `key`,
// replacing whatever held the slot; keys in slot 0 other than all-zero are
// not stored.
void Lab2CmykCacheStore(Lab2CmykCache* cache, const void* key, const void* result);

#endif
