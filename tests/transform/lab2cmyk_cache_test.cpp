// The Lab-to-CMYK cache's routines, called directly from the core.
#include <gtest/gtest.h>

#include <cstring>

#include "test_hooks.h"
#include "transform/lab2cmyk_cache.h"
#include "win32.h"

namespace {

// Holds a cache key or a cached value alike, since both are eight bytes.
struct Key {
    uint8_t bytes[8];
};

Key MakeKey(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t tail = 0) {
    Key k;
    const uint16_t words[4] = {w0, w1, w2, tail};
    std::memcpy(k.bytes, words, 8);
    return k;
}

// Steps of 17 make the eight bytes differ from each other, and two different seeds differ in every
// byte. Sums past 255 wrap, so seed 0xC0 starts C0 D1 E2 F3 04.
Key Value(uint8_t seed) {
    Key v;
    for (int i = 0; i < 8; ++i) v.bytes[i] = static_cast<uint8_t>(seed + 17 * i);
    return v;
}

class Lab2CmykCacheRoutines : public ::testing::Test {
protected:
    // The static local makes the attach run once per process, even if the suite is set up again.
    static void SetUpTestSuite() {
        // The core's own heap, as the loader's process attach creates it.
        static const bool attached = DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr) == TRUE;
        ASSERT_TRUE(attached);
    }
    void SetUp() override {
        cache_ = Lab2CmykCacheCreate();
        ASSERT_NE(cache_, nullptr);
    }
    void TearDown() override { Lab2CmykCacheFree(cache_); }

    // Finds `key`; on a miss the destination must be left as it was.
    bool Find(const Key& key, Key* found) {
        // A seed no test stores, so a hit can't be mistaken for the untouched pattern.
        Key destination = Value(0xC0);
        const BOOL hit = Lab2CmykCacheFind(cache_, key.bytes, destination.bytes);
        if (!hit) {
            EXPECT_EQ(std::memcmp(destination.bytes, Value(0xC0).bytes, 8), 0) << "a miss wrote";
        }
        if (found != nullptr) *found = destination;
        // Only exactly TRUE counts as a hit here; another nonzero result would skip the check
        // above and still be reported as a miss.
        return hit == TRUE;
    }
    void Store(const Key& key, const Key& value) { Lab2CmykCacheStore(cache_, key.bytes, value.bytes); }
    bool Holds(const Key& key, const Key& value) {
        Key found;
        return Find(key, &found) && std::memcmp(found.bytes, value.bytes, 8) == 0;
    }

    Lab2CmykCache* cache_ = nullptr;
};

TEST_F(Lab2CmykCacheRoutines, SlotOfAKey) {
    struct Row {
        uint16_t w0, w1, w2;
        uint32_t slot;
    };
    const Row rows[] = {
        {0x8000, 0x8000, 0x8000, 20592}, {0x8000, 0x8000, 0x807F, 20592}, {0x1234, 0x5678, 0x9ABC, 11923},
        {0x0001, 0x0000, 0x0000, 2048},  {0x0000, 0x0200, 0x0000, 2048},  {0x0000, 0x0000, 0x0080, 1},
        {0x0000, 0x0000, 0x007F, 0},     {0x0000, 0x1771, 0x0180, 0},     {0x0000, 0x0000, 0x0000, 0},
        {0xFFFF, 0xFFFF, 0xFFFF, 18597},
    };
    for (const Row& r : rows) {
        const Key k = MakeKey(r.w0, r.w1, r.w2, 0xFFFF);
        EXPECT_EQ(Lab2CmykCacheSlot(k.bytes), r.slot) << std::hex << r.w0 << "," << r.w1 << "," << r.w2;
    }
}

TEST_F(Lab2CmykCacheRoutines, SlotIsTheRemainderOverTheWholeRange) {
    // Every w0 against words that set the other bits of h: the slot is
    // computed without a division, and must equal the plain remainder.
    const uint16_t w1s[] = {0x0000, 0x0001, 0x1771, 0x8000, 0xFFFF};
    const uint16_t w2s[] = {0x0000, 0x007F, 0x0080, 0x8000, 0xFFFF};
    for (uint32_t w0 = 0; w0 <= 0xFFFF; ++w0) {
        for (uint16_t w1 : w1s) {
            for (uint16_t w2 : w2s) {
                const uint32_t h = (w0 << 11) | (uint32_t{w1} << 2) | (uint32_t{w2} >> 7);
                const Key k = MakeKey(static_cast<uint16_t>(w0), w1, w2);
                ASSERT_EQ(Lab2CmykCacheSlot(k.bytes), h % 24007) << std::hex << w0 << "," << w1 << "," << w2;
            }
        }
    }
}

TEST_F(Lab2CmykCacheRoutines, FreshCacheMissesEveryKey) {
    for (const Key& k :
         {MakeKey(0, 0, 0), MakeKey(0x8000, 0x8000, 0x8000), MakeKey(0, 0, 0x80), MakeKey(0xFFFF, 0xFFFF, 0xFFFF)})
        EXPECT_FALSE(Find(k, nullptr));
}

TEST_F(Lab2CmykCacheRoutines, StoreThenFind) {
    Store(MakeKey(0x1234, 0x5678, 0x9ABC), Value(1));
    Store(MakeKey(0, 0, 0), Value(2));
    Store(MakeKey(0, 0, 0x80), Value(3));  // slot 1
    EXPECT_TRUE(Holds(MakeKey(0x1234, 0x5678, 0x9ABC), Value(1)));
    EXPECT_TRUE(Holds(MakeKey(0, 0, 0), Value(2))) << "the zero key has its own entry";
    EXPECT_TRUE(Holds(MakeKey(0, 0, 0x80), Value(3)));
    EXPECT_TRUE(Holds(MakeKey(0x1234, 0x5678, 0x9ABC, 0xBEEF), Value(1)))
        << "the last two bytes are no part of the key";
    EXPECT_FALSE(Find(MakeKey(0x1234, 0x5678, 0x9ABD), nullptr)) << "same slot region, other key";
}

TEST_F(Lab2CmykCacheRoutines, SlotZeroKeysOtherThanZeroAreNeverStored) {
    Store(MakeKey(0, 0, 0x7F), Value(1));
    Store(MakeKey(0, 0x1771, 0x180), Value(2));
    EXPECT_FALSE(Find(MakeKey(0, 0, 0x7F), nullptr));
    EXPECT_FALSE(Find(MakeKey(0, 0x1771, 0x180), nullptr));
    EXPECT_FALSE(Find(MakeKey(0, 0, 0), nullptr)) << "nor do they fill the zero entry";
}

TEST_F(Lab2CmykCacheRoutines, KeysSharingASlotReplaceEachOther) {
    struct Pair {
        Key first, second;
        const char* what;
    };
    const Pair pairs[] = {
        {MakeKey(1, 0, 0), MakeKey(0, 0x200, 0), "slot 2048"},
        {MakeKey(0x8000, 0x8000, 0x8000), MakeKey(0x8000, 0x8000, 0x807F), "low seven bits of w2"},
    };
    for (const Pair& p : pairs) {
        Store(p.first, Value(10));
        Store(p.second, Value(20));
        EXPECT_FALSE(Find(p.first, nullptr)) << p.what;
        EXPECT_TRUE(Holds(p.second, Value(20))) << p.what;
        Store(p.first, Value(30));
        EXPECT_TRUE(Holds(p.first, Value(30))) << p.what;
        EXPECT_FALSE(Find(p.second, nullptr)) << p.what;
    }
}

// While a store on another thread is writing a slot (its sequence word
// odd), a find of the slot's key misses rather than read half an entry, and
// a second store leaves the slot to the first. Once that store is done the
// slot answers again. The zero entry follows the same rule.
TEST_F(Lab2CmykCacheRoutines, ASlotBeingWrittenMissesAndTakesNoSecondStore) {
    const Key keys[] = {MakeKey(0x1234, 0x5678, 0x9ABC), MakeKey(0, 0, 0)};
    for (const Key& key : keys) {
        const uint32_t slot = Lab2CmykCacheSlot(key.bytes);
        uint32_t* sequence = slot == 0 ? &cache_->zeroKeySequence : Lab2CmykSequences(cache_->keys) + slot;
        Store(key, Value(1));
        ASSERT_TRUE(Holds(key, Value(1))) << "slot " << slot;
        const uint32_t done = *sequence;
        EXPECT_EQ(done % 2, 0u) << "slot " << slot;
        *sequence = done + 1;  // as a store that has taken the slot leaves it
        EXPECT_FALSE(Find(key, nullptr)) << "slot " << slot;
        Store(key, Value(2));
        EXPECT_EQ(*sequence, done + 1) << "slot " << slot;
        *sequence = done + 2;  // that store done
        EXPECT_TRUE(Holds(key, Value(1))) << "slot " << slot << ": the second store wrote nothing";
    }
}

TEST_F(Lab2CmykCacheRoutines, CreationFailureReleasesWhatItObtained) {
    const long liveBlocks = ZzTestHeapLiveBlocks();
    for (unsigned long failing : {1ul, 2ul, 3ul}) {
        SetLastError(0);
        ZzTestHeapFailAt(failing);
        Lab2CmykCache* cache = Lab2CmykCacheCreate();
        ZzTestHeapFailAt(0);
        EXPECT_EQ(cache, nullptr) << "allocation " << failing;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY)) << "allocation " << failing;
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks) << "allocation " << failing;
    }
    Lab2CmykCacheFree(nullptr);
}

}  // namespace
