// Allocation-failure sweep: every export that allocates from the library's
// heap is run with its 1st, 2nd, ... allocation failing in turn, until a run
// makes no more allocations than the one that was made to fail, that is,
// until the call succeeds. Each failed run must report the failure: a zero
// result with last error E_OUTOFMEMORY (opening a profile, creating a
// transform) or ERROR_OUTOFMEMORY (copying an element); TranslateLab2Cmyk,
// which can do without its cache, still translates and sets
// ERROR_OUTOFMEMORY. It must also leave no block of the library's heap
// behind (and nothing for LeakSanitizer), hand out no half-made handle, and
// leave the library able to do the same call successfully right after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "reliability_util.h"
#include "test_hooks.h"
#include "win32.h"

namespace {

constexpr DWORD kSentinel = 0x5EED;

// One export under the sweep. `attempt` makes the call and returns whether
// it succeeded; `checkFailed` checks a failed run (result, last error, out-
// parameters); `release` undoes a successful run.
struct SweptCall {
    std::function<bool()> attempt;
    std::function<void()> checkFailed;
    std::function<void()> release;
};

// Runs the sweep and returns the number of allocation sites it made fail.
unsigned long Sweep(const SweptCall& call) {
    for (unsigned long n = 1; n < 64; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
        const long liveBefore = ZzTestHeapLiveBlocks();
        const unsigned long callsBefore = ZzTestHeapAllocCalls();
        SetLastError(kSentinel);
        ZzTestHeapFailAt(n);
        const bool succeeded = call.attempt();
        ZzTestHeapFailAt(0);
        const unsigned long made = ZzTestHeapAllocCalls() - callsBefore;
        if (made < n) {
            // No allocation failed: this is the plain successful call.
            EXPECT_TRUE(succeeded);
            call.release();
            EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
            return n - 1;
        }
        if (succeeded) {
            // A failed allocation the call can do without (none of ours
            // may, but a caller must then get a whole result).
            call.release();
        } else {
            call.checkFailed();
        }
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore) << "blocks left behind";
        // The same call right after, with nothing failing.
        const bool again = call.attempt();
        EXPECT_TRUE(again) << "the call after a failure does not work";
        if (again) call.release();
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
    }
    ADD_FAILURE() << "the call never succeeded";
    return 0;
}

void Report(const char* what, unsigned long sites) {
    std::printf("allocation sweep: %s, %lu allocation sites failed in turn\n", what, sites);
}

class AllocationFailure : public testing::Test {
protected:
    zz::World world;
    std::vector<uint8_t> file = zz::SmallProfile();
    HPROFILE profile = world.WriteAndOpen("small.icc", file);

    void TearDown() override { CloseColorProfile(profile); }
};

TEST_F(AllocationFailure, OpenColorProfileAAndW) {
    using Open = HPROFILE(WINAPI*)(PPROFILE, DWORD, DWORD, DWORD);
    for (Open open : {&OpenColorProfileA, &OpenColorProfileW}) {
        HPROFILE opened = nullptr;
        char name[] = "small.icc";
        PROFILE descriptor{PROFILE_FILENAME, name, sizeof name};
        const unsigned long sites = Sweep({
            [&] { return (opened = open(&descriptor, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING)) != nullptr; },
            [&] { EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_OUTOFMEMORY)); },
            [&] {
                DWORD count = 0;
                EXPECT_EQ(GetCountColorProfileElements(opened, &count), TRUE);
                EXPECT_EQ(count, 3u);
                EXPECT_EQ(CloseColorProfile(opened), TRUE);
            },
        });
        EXPECT_GE(sites, 1u);
        Report(open == &OpenColorProfileA ? "OpenColorProfileA" : "OpenColorProfileW", sites);
    }
}

TEST_F(AllocationFailure, GetColorProfileElementCopyAndSizeQuery) {
    // desc is the first element: 40 bytes right after the three entries.
    const size_t descAt = 132 + 3 * 12;
    for (bool sizeQuery : {false, true}) {
        SCOPED_TRACE(sizeQuery ? "size query" : "copy");
        uint8_t buffer[48];
        DWORD cb = 0;
        BOOL result = 0;
        const unsigned long sites = Sweep({
            [&] {
                std::memset(buffer, 0xA5, sizeof buffer);
                cb = sizeof buffer;
                BOOL reference = 3;
                result = GetColorProfileElement(profile, zz::Sig("desc"), 0, &cb, sizeQuery ? nullptr : buffer,
                                                &reference);
                EXPECT_EQ(reference, 3);
                // A size query answers 0 by contract; it worked when it
                // reported the element's size.
                return sizeQuery ? cb == 40 : result == TRUE;
            },
            [&] {
                EXPECT_EQ(result, FALSE);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
                EXPECT_EQ(cb, sizeof buffer) << "size written on failure";
                for (uint8_t b : buffer) ASSERT_EQ(b, 0xA5) << "buffer written on failure";
            },
            [&] {
                if (sizeQuery) return;
                ASSERT_EQ(cb, 40u);
                EXPECT_EQ(std::memcmp(buffer, file.data() + descAt, 40), 0);
            },
        });
        // The element is read straight into the caller's buffer: nothing is
        // allocated, so no allocation can fail.
        EXPECT_EQ(sites, 0u);
        Report(sizeQuery ? "GetColorProfileElement size query" : "GetColorProfileElement", sites);
    }
}

TEST_F(AllocationFailure, CreateColorTransformAAndW) {
    LOGCOLORSPACEA space{};
    space.lcsSignature = LCS_SIGNATURE;
    space.lcsSize = sizeof space;
    space.lcsCSType = LCS_sRGB;
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "CreateColorTransformW" : "CreateColorTransformA");
        HTRANSFORM transform = nullptr;
        const unsigned long sites = Sweep({
            [&] {
                transform = wide
                                ? CreateColorTransformW(reinterpret_cast<LPLOGCOLORSPACEW>(&space), profile, nullptr, 0)
                                : CreateColorTransformA(&space, profile, nullptr, 0);
                return transform != nullptr;
            },
            [&] {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_OUTOFMEMORY));
                // Nothing half-made: the module is released and holds no
                // transform of ours.
                EXPECT_FALSE(world.ModuleLoaded()) << "module left loaded";
            },
            [&] {
                COLOR in{}, out{};
                in.Lab = {0x1111, 0x2222, 0x3333};
                EXPECT_EQ(TranslateColors(transform, &in, 1, COLOR_Lab, &out, COLOR_CMYK), TRUE);
                EXPECT_TRUE(zz::SameColor(out, zz::FakeResult(in)));
                EXPECT_EQ(world.Record().createCalls - world.Record().deleteCalls, 1) << "module transforms alive";
                EXPECT_EQ(DeleteColorTransform(transform), TRUE);
                EXPECT_FALSE(world.ModuleLoaded());
            },
        });
        EXPECT_GE(sites, 1u);
        Report(wide ? "CreateColorTransformW" : "CreateColorTransformA", sites);
    }
}

// The cache is created by the first TranslateLab2Cmyk on a transform (a
// record and two arrays). When it cannot be, the colors still go to the
// module one by one, the last error is 14, and the next call tries again.
TEST_F(AllocationFailure, TranslateLab2CmykCacheCreation) {
    LOGCOLORSPACEA space{};
    HTRANSFORM transform = nullptr;
    COLOR in[2]{}, out[2]{};
    in[0].Lab = in[1].Lab = {0x8000, 0x8000, 0x8000};
    BOOL result = 0;
    long moduleCalls = 0;
    const unsigned long sites = Sweep({
        [&] {
            transform = CreateColorTransformA(&space, profile, nullptr, 0);
            if (transform == nullptr) return false;
            const long before = world.Record().lab2CmykCalls;
            std::memset(out, 0, sizeof out);
            SetLastError(kSentinel);
            result = TranslateLab2Cmyk(transform, in, 2, COLOR_Lab, out, COLOR_CMYK);
            moduleCalls = world.Record().lab2CmykCalls - before;
            // With a cache the repeated color is a hit.
            return result == TRUE && moduleCalls == 1;
        },
        [&] {
            if (transform == nullptr) {
                // The transform's own record (its sweep is above).
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_OUTOFMEMORY));
                return;
            }
            EXPECT_EQ(result, TRUE) << "translated without a cache";
            EXPECT_EQ(moduleCalls, 2) << "both colors went to the module";
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
            EXPECT_TRUE(zz::SameColor(out[0], zz::FakeResult(in[0])));
            EXPECT_TRUE(zz::SameColor(out[1], zz::FakeResult(in[1])));
            // The next call makes the cache.
            const long before = world.Record().lab2CmykCalls;
            EXPECT_EQ(TranslateLab2Cmyk(transform, in, 2, COLOR_Lab, out, COLOR_CMYK), TRUE);
            EXPECT_EQ(world.Record().lab2CmykCalls - before, 1);
            EXPECT_EQ(DeleteColorTransform(transform), TRUE);
        },
        [&] { EXPECT_EQ(DeleteColorTransform(transform), TRUE); },
    });
    // Fails the transform record first (site 1), then the cache's three.
    EXPECT_GE(sites, 2u);
    Report("CreateColorTransformA + first TranslateLab2Cmyk", sites);
}

}  // namespace
