// One module transform used from many threads at once, from its first use:
// the lcms2 transforms made on first use are made once and shared.
#include <atomic>
#include <cstring>
#include <thread>

#include "davadur_fixture.h"

namespace {

using zz::Module;

// Runs `body(id)` on `count` threads released at once, so that first uses
// meet; returns when all are done.
template <typename Body>
void RunTogether(int count, Body body) {
    // Counts the threads that have arrived. None runs `body` until the count reaches `count`;
    // without this gate an early thread could finish its first use before the last one is even
    // started.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < count; ++id) {
        // `id` is captured by value because the loop changes it while threads run. `ready`,
        // `count` and `body` are captured by reference, which holds only because this function
        // joins every thread before it returns.
        threads.emplace_back([&, id] {
            ready.fetch_add(1);
            // A busy wait rather than a lock, so that the waiting threads go on almost at the same
            // moment instead of being woken one after another.
            while (ready.load() < count) {
            }
            body(id);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(DavadurThreads, ManyThreadsOnOneTransform) {
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    const std::vector<COLOR> rgb = zz::RgbGrid(9);
    std::vector<COLOR> labs;
    // L runs over 0..100, a over -100..99 and b stays within -110..109. For i = 150 that is L 49,
    // a 1050 % 200 - 100 = -50, b 1950 % 220 - 110 = 80.
    for (int i = 0; i < 200; ++i) labs.push_back(zz::IccLab(i % 101, (i * 7) % 200 - 100, (i * 13) % 220 - 110));
    std::vector<uint8_t> pixels(3 * 64 * 64);
    // 31 is odd, so the bytes pass through all 256 values before they repeat: 0, 31, 62 for the
    // first pixel, 93, 124, 155 for the second. A row is 3 * 64 = 192 bytes, a multiple of 4, so
    // DWORD-aligned rows need no padding.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);

    // Expected results, from a transform of its own on one thread.
    std::vector<COLOR> wantRgb(rgb.size());
    std::vector<COLOR> wantLab(labs.size());
    std::vector<uint8_t> wantBitmap(4 * 64 * 64);
    std::vector<BYTE> wantCheck(rgb.size());
    {
        zz::Xform reference(SrgbColorSpace(), cmyk.get());
        ASSERT_TRUE(reference);
        auto* t = reference.get();
        ASSERT_TRUE(Module().colors(t, const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()), COLOR_RGB,
                                    wantRgb.data(), COLOR_CMYK));
        ASSERT_TRUE(Module().lab2cmyk(t, labs.data(), static_cast<DWORD>(labs.size()), COLOR_Lab, wantLab.data(),
                                      COLOR_CMYK));
        ASSERT_TRUE(Module().rgbs(t, pixels.data(), BM_RGBTRIPLETS, 64, 64, 0, wantBitmap.data(), BM_KYMCQUADS, 0,
                                  nullptr, 0));
        ASSERT_TRUE(Module().check(t, const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()), COLOR_RGB,
                                   wantCheck.data()));
    }

    // One handle for all threads. `cmyk` is declared earlier and so is destroyed after it.
    zz::Xform shared(SrgbColorSpace(), cmyk.get());
    ASSERT_TRUE(shared);
    constexpr int kThreads = 8;
    constexpr int kRounds = 6;
    // Failed calls and wrong results both add to this count, which is atomic because all the
    // threads write it.
    std::atomic<int> wrong{0};
    // With 8 threads and 4 entries, two threads start on each entry. Thread 3 goes through 3, 0,
    // 1, 2, 3, 0, so six rounds take every thread through all four entries.
    RunTogether(kThreads, [&](int id) {
        for (int round = 0; round < kRounds; ++round) {
            // Each thread starts with a different entry, so first uses
            // of the Lab, bitmap and check transforms meet.
            const int which = (id + round) % 4;
            auto* t = shared.get();
            if (which == 0) {
                std::vector<COLOR> out(rgb.size());
                const bool ok = Module().colors(t, const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()),
                                                COLOR_RGB, out.data(), COLOR_CMYK);
                // COLOR is a union without operator==, hence the comparison of raw bytes. Both
                // vectors start zeroed, so bytes a call leaves alone compare equal.
                if (!ok || std::memcmp(out.data(), wantRgb.data(), out.size() * sizeof(COLOR)) != 0) ++wrong;
            } else if (which == 1) {
                std::vector<COLOR> out(labs.size());
                // The entry takes a pointer to non-const, so each thread passes a copy of its own;
                // `labs` itself is only read while the threads run.
                std::vector<COLOR> in = labs;
                const bool ok = Module().lab2cmyk(t, in.data(), static_cast<DWORD>(in.size()), COLOR_Lab, out.data(),
                                                  COLOR_CMYK);
                if (!ok || std::memcmp(out.data(), wantLab.data(), out.size() * sizeof(COLOR)) != 0) ++wrong;
            } else if (which == 2) {
                std::vector<uint8_t> out(wantBitmap.size());
                std::vector<uint8_t> in = pixels;
                const bool ok = Module().rgbs(t, in.data(), BM_RGBTRIPLETS, 64, 64, 0, out.data(), BM_KYMCQUADS, 0,
                                              nullptr, 0);
                if (!ok || out != wantBitmap) ++wrong;
            } else {
                std::vector<BYTE> out(rgb.size());
                const bool ok = Module().check(t, const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()),
                                               COLOR_RGB, out.data());
                if (!ok || out != wantCheck) ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

TEST(DavadurThreads, SixteenThreadsCreateTranslateAndDeleteSharedTransforms) {
    // Four intents: threads with the same intent share lcms2 transforms,
    // the others build their own; every thread creates, uses and deletes its
    // module transforms, first uses meeting at the start.
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    const LONG intents[] = {LCS_GM_IMAGES, LCS_GM_GRAPHICS, LCS_GM_BUSINESS, LCS_GM_ABS_COLORIMETRIC};
    const std::vector<COLOR> rgb = zz::RgbGrid(5);
    std::vector<uint8_t> pixels(3 * 32 * 32);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 53);
    // `want[i]` belongs to `intents[i]`; the threads use one index for both.
    struct Want {
        std::vector<COLOR> colors;
        std::vector<uint8_t> bitmap;
    } want[4];
    // Filled on this thread before any other starts and only read afterwards, so the threads need
    // no lock for it.
    for (int i = 0; i < 4; ++i) {
        zz::Xform probe(SrgbColorSpace(intents[i]), cmyk.get());
        ASSERT_TRUE(probe);
        want[i].colors.resize(rgb.size());
        want[i].bitmap.resize(4 * 32 * 32);
        ASSERT_TRUE(Module().colors(probe.get(), const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()),
                                    COLOR_RGB, want[i].colors.data(), COLOR_CMYK));
        ASSERT_TRUE(Module().rgbs(probe.get(), pixels.data(), BM_RGBTRIPLETS, 32, 32, 0, want[i].bitmap.data(),
                                  BM_CMYKQUADS, 0, nullptr, 0));
    }
    constexpr int kThreads = 16;
    constexpr int kRounds = 4;
    std::atomic<int> wrong{0};
    // Sixteen threads over four intents put four on each intent in every round, and four rounds
    // take each thread through all four intents.
    RunTogether(kThreads, [&](int id) {
        for (int round = 0; round < kRounds; ++round) {
            const int which = (id + round) % 4;
            // Lives for one round: it is destroyed at the end of the loop body, also after
            // `continue`, while other threads may still be using transforms of the same intent.
            zz::Xform xform(SrgbColorSpace(intents[which]), cmyk.get());
            if (!xform) {
                ++wrong;
                // Without a transform there is nothing to translate, so the round counts as one
                // error. A round that has one can add two, one for the bitmap and one for the
                // colors.
                continue;
            }
            std::vector<uint8_t> out(want[which].bitmap.size());
            std::vector<uint8_t> in = pixels;
            if (!Module().rgbs(xform.get(), in.data(), BM_RGBTRIPLETS, 32, 32, 0, out.data(), BM_CMYKQUADS, 0, nullptr,
                               0) ||
                out != want[which].bitmap) {
                ++wrong;
            }
            std::vector<COLOR> colors(rgb.size());
            // The `||` skips the comparison when the call itself fails, so a failure is counted
            // once.
            if (!Module().colors(xform.get(), const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()), COLOR_RGB,
                                 colors.data(), COLOR_CMYK) ||
                std::memcmp(colors.data(), want[which].colors.data(), colors.size() * sizeof(COLOR)) != 0) {
                ++wrong;
            }
        }
    });
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
