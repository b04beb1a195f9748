// 16 threads through ZIZAVAZ.dll and davadur.dll at once: every thread
// opens, reads and closes profiles and creates, uses and deletes
// transforms, and gets the answers one thread got alone. Each new thread
// gets its TEB and the DLLs' thread notifications on its first call, and
// the detach ones when it ends; nothing the DLLs allocate outlives them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hosts/srgb_color_space.h"
#include "test_hooks.h"
#include "zz_test_support.h"

namespace {

struct Answers {
    PROFILEHEADER header{};
    DWORD tags = 0;
    TAGTYPE lastTag = 0;
    std::vector<uint8_t> desc;
    std::vector<COLOR> cmyk, fromLab;
    std::vector<uint8_t> quads;
    bool operator==(const Answers& o) const {
        return memcmp(&header, &o.header, sizeof header) == 0 && tags == o.tags && lastTag == o.lastTag &&
               desc == o.desc && memcmp(cmyk.data(), o.cmyk.data(), 8 * cmyk.size()) == 0 &&
               memcmp(fromLab.data(), o.fromLab.data(), 8 * fromLab.size()) == 0 && quads == o.quads;
    }
};

// One round: what a host does with a profile and a transform. Empty
// answers (tags == 0) on any failure.
Answers Round(int seed) {
    Answers a;
    zz::ProfileHandle profile(zz::OpenProfile("default_cmyk.icc"));
    if (profile.get() == nullptr || !GetColorProfileHeader(profile.get(), &a.header) ||
        !GetCountColorProfileElements(profile.get(), &a.tags) ||
        !GetColorProfileElementTag(profile.get(), a.tags, &a.lastTag))
        return Answers{};
    DWORD size = 0;
    BOOL reference = FALSE;
    GetColorProfileElement(profile.get(), zz::Sig("desc"), 0, &size, nullptr, &reference);
    a.desc.resize(size);
    if (size == 0 || !GetColorProfileElement(profile.get(), zz::Sig("desc"), 0, &size, a.desc.data(), &reference))
        return Answers{};

    LOGCOLORSPACEA cs = SrgbColorSpace();
    HTRANSFORM transform = CreateColorTransformA(&cs, profile.get(), nullptr, 0);
    if (transform == nullptr) return Answers{};
    std::vector<COLOR> rgb(64), lab(64);
    for (int i = 0; i < 64; ++i) {
        rgb[i].rgb = {static_cast<WORD>(i * 1000 + seed), static_cast<WORD>(65535 - i * 900),
                      static_cast<WORD>(i * 517)};
        lab[i].Lab = {static_cast<WORD>(i * 1024), static_cast<WORD>(0x8000 + i * 97 - seed),
                      static_cast<WORD>(0x7000 + i * 211)};
    }
    a.cmyk.resize(64);
    a.fromLab.resize(64);
    std::vector<uint8_t> bgr(3 * 256);
    for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<uint8_t>(i * 7 + seed);
    a.quads.resize(4 * 256);
    const bool ok = TranslateColors(transform, rgb.data(), 64, COLOR_RGB, a.cmyk.data(), COLOR_CMYK) &&
                    TranslateLab2Cmyk(transform, lab.data(), 64, COLOR_Lab, a.fromLab.data(), COLOR_CMYK) &&
                    TranslateBitmapBits(transform, bgr.data(), BM_RGBTRIPLETS, 16, 16, 0, a.quads.data(), BM_CMYKQUADS,
                                        0, nullptr, 0);
    if (!DeleteColorTransform(transform) || !ok) return Answers{};
    return a;
}

TEST(DllThreads, SixteenThreadsGetTheAnswersOfOne) {
    zz::EnvGuard systemDir{"ZIZAVAZ_SYSTEM_DIR", nullptr};
    zz::EnvGuard registry{"ZIZAVAZ_REGISTRY", nullptr};
    constexpr int kThreads = 16, kRounds = 12, kSeeds = 3;
    std::vector<Answers> alone;
    for (int seed = 0; seed < kSeeds; ++seed) alone.push_back(Round(seed));
    ASSERT_NE(alone[0].tags, 0u) << "one thread alone: " << GetLastError();
    const long liveBefore = ZzTestHeapLiveBlocks();

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const int seed = (t + round) % kSeeds;
                if (!(Round(seed) == alone[seed])) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << kThreads * kRounds << " rounds";
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore) << "the DLL's heap blocks are all freed";
}

}  // namespace
