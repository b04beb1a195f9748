// Many threads at once: transforms of their own, and SelectCMM racing
// CreateColorTransformA. Run it under the tsan preset too.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
