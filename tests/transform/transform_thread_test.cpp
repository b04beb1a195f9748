// Many threads at once: transforms of their own, SelectCMM racing
// CreateColorTransformA, and one transform's Lab-to-CMYK cache shared by
// every thread. Run it under the tsan preset too.
#include <atomic>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_hooks.h"
#include "transform_fixture.h"

namespace {

using zz::CmmId;
using zz::FakeResult;
using zz::Lab;
using zz::SameColor;

constexpr uint16_t kTagA = 0xA, kTagB = 0xB;

// Which module translated: the tag the fake mixes into every result.
uint16_t TagOf(const COLOR& input, const COLOR& output) {
    for (uint16_t tag : {kTagA, kTagB, uint16_t{0xC}})
        if (SameColor(output, FakeResult(input, tag))) return tag;
    return 0xFFFF;
}

// Translates a few colors both ways; returns the tag all results carry, or
// 0xFFFF when they disagree or are wrong.
uint16_t Exercise(HTRANSFORM transform, int seed) {
    COLOR input[4] = {Lab(static_cast<uint16_t>(seed), 0x100, 0x200), Lab(0x8000, static_cast<uint16_t>(seed), 7),
                      Lab(static_cast<uint16_t>(seed), 0x100, 0x200), Lab(0, 0, 0)};
    COLOR cached[4], direct[4];
    if (!TranslateLab2Cmyk(transform, input, 4, COLOR_Lab, cached, COLOR_CMYK)) return 0xFFFF;
    if (!TranslateColors(transform, input, 4, COLOR_Lab, direct, COLOR_CMYK)) return 0xFFFF;
    const uint16_t tag = TagOf(input[0], cached[0]);
    for (int i = 0; i < 4; ++i) {
        if (TagOf(input[i], cached[i]) != tag || TagOf(input[i], direct[i]) != tag) return 0xFFFF;
    }
    return tag;
}

TEST(TransformThread, SelectionRacesCreationWithoutTornIdentifiers) {
    zz::CmmWorld world;
    world.InstallDefault("fake_shared_c");  // a torn identifier would fall back to it
    world.Register({{"aaaa", world.Install("fake_shared_a", "a.so")},
                    {"bbbb", world.Install("fake_shared_b", "b.so")}});
    ASSERT_TRUE(SelectCMM(CmmId("aaaa")));

    constexpr int kThreads = 16;
    constexpr int kRounds = 40;
    std::atomic<int> wrong{0}, fromA{0}, fromB{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (t % 2 == 0) {
                // Selectors and creators: each round selects one module and
                // creates a transform that must use one of the two.
                for (int round = 0; round < kRounds; ++round) {
                    if (!SelectCMM(CmmId(((round + t / 2) % 2) ? "aaaa" : "bbbb"))) ++wrong;
                    HTRANSFORM transform = CreateColorTransformA(nullptr, zz::DestProfile(), nullptr, 0);
                    if (transform == nullptr) {
                        ++wrong;
                        continue;
                    }
                    const uint16_t tag = Exercise(transform, t * 1000 + round);
                    if (tag == kTagA)
                        ++fromA;
                    else if (tag == kTagB)
                        ++fromB;
                    else
                        ++wrong;
                    if (!DeleteColorTransform(transform)) ++wrong;
                }
            } else {
                // Long-lived transforms of their own, translated over and over.
                HTRANSFORM transform = CreateColorTransformA(nullptr, zz::DestProfile(), nullptr, 0);
                if (transform == nullptr) {
                    ++wrong;
                    return;
                }
                const uint16_t first = Exercise(transform, t);
                if (first != kTagA && first != kTagB) ++wrong;
                for (int round = 0; round < kRounds * 4; ++round) {
                    if (Exercise(transform, t * 1000 + round % 7) != first) ++wrong;
                }
                if (!DeleteColorTransform(transform)) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fromA.load() + fromB.load(), kThreads / 2 * kRounds);
    EXPECT_GT(fromA.load(), 0) << "both selections took effect";
    EXPECT_GT(fromB.load(), 0) << "both selections took effect";
}

// The colors a shared-cache thread translates: four slots, each held in turn
// by two keys that differ in the low seven bits of b only (the slot ignores
// them), so that threads keep replacing each other's entries while others
// find them. The all-zero color, held apart, is among them.
std::vector<COLOR> ContendedColors() {
    std::vector<COLOR> colors;
    for (uint16_t i = 0; i < 4; ++i) {
        const uint16_t L = static_cast<uint16_t>(0x3000 + 0x101 * i);
        colors.push_back(Lab(L, 0x8000, 0x8000));
        colors.push_back(Lab(L, 0x8000, 0x807F));
    }
    colors.push_back(Lab(0, 0, 0));
    return colors;
}

// Eight threads on one transform, started together on each fresh transform:
// the first calls race to create the cache, then every call mixes hits
// with misses that replace entries other threads are reading. Each result
// must be the module's own answer for its color (the fake's is a function
// of the color alone); a cache that hands out a key with another key's
// value, or a half-written value, fails here with or without ThreadSanitizer.
TEST(TransformThread, OneTransformsCacheSharedByEightThreadsGivesEveryColorItsOwnResult) {
    zz::CmmWorld world;
    world.InstallDefault("fake_shared_a");
    const std::vector<COLOR> pool = ContendedColors();
    HPROFILE destination = zz::DestProfile();
    const long liveBefore = ZzTestHeapLiveBlocks();

    constexpr int kThreads = 8;
    constexpr int kTransforms = 8;
    constexpr int kRounds = 48;
    constexpr size_t kBatch = 512;
    std::atomic<HTRANSFORM> shared{nullptr};
    std::atomic<long> wrong{0}, failed{0};
    std::barrier start(kThreads + 1), done(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(t + 1);
            std::vector<COLOR> input(kBatch), output(kBatch);
            for (int transform = 0; transform < kTransforms; ++transform) {
                start.arrive_and_wait();
                for (int round = 0; round < kRounds; ++round) {
                    for (COLOR& color : input) {
                        state = state * 1664525u + 1013904223u;
                        color = pool[(state >> 8) % pool.size()];
                    }
                    if (!TranslateLab2Cmyk(shared.load(), input.data(), kBatch, COLOR_Lab, output.data(), COLOR_CMYK)) {
                        ++failed;
                        continue;
                    }
                    for (size_t i = 0; i < kBatch; ++i) {
                        if (!SameColor(output[i], FakeResult(input[i], kTagA))) ++wrong;
                    }
                }
                done.arrive_and_wait();
            }
        });
    }
    for (int transform = 0; transform < kTransforms; ++transform) {
        // No ASSERT here: the threads wait at the barriers. A null transform
        // fails every call of theirs instead.
        shared = CreateColorTransformA(nullptr, destination, nullptr, 0);
        EXPECT_NE(shared.load(), nullptr);
        start.arrive_and_wait();
        done.arrive_and_wait();
        if (shared.load() != nullptr) {
            EXPECT_TRUE(DeleteColorTransform(shared.load()));
        }
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "of " << long{kThreads} * kTransforms * kRounds * kBatch << " colors";
    // One cache per transform, freed with it: none lost to a creation race.
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
}

}  // namespace
