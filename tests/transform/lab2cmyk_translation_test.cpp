// TranslateLab2Cmyk: one module call per color the transform's cache does
// not hold, and results answered from the cache otherwise.
#include <cstring>
#include <string>
#include <vector>

#include "test_hooks.h"
#include "transform_fixture.h"

namespace {

using zz::CmmWorld;
using zz::DestProfile;
using zz::FakeModule;
using zz::FakeResult;
using zz::Lab;
using zz::SameColor;

COLOR Sentinel() {
    COLOR c;
    std::memset(&c, 0xEE, sizeof c);
    return c;
}

// Five colors whose slots are five different numbers above 0.
const COLOR kFiveColors[5] = {Lab(0x8000, 0x8000, 0x8000), Lab(0x1234, 0x5678, 0x9ABC), Lab(1, 0, 0), Lab(0, 0, 0x80),
                              Lab(0xFFFF, 0xFFFF, 0xFFFF)};

// Each test gets a fresh fake module with one transform on it. TearDown deletes the transform
// while both members still exist; then module_ is destroyed before world_, whose system directory
// holds the module's file.
class Lab2Cmyk : public ::testing::Test {
protected:
    // The module must be installed before the transform is created, as creation picks up the
    // default module of the system directory. A derived fixture can pass another variant.
    void Open(const char* variant) {
        module_ = std::make_unique<FakeModule>(world_.InstallDefault(variant));
        transform_ = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
        ASSERT_NE(transform_, nullptr);
    }
    void SetUp() override { Open("fake_full"); }
    void TearDown() override {
        if (transform_ != nullptr) DeleteColorTransform(transform_);
    }
    FakeCmmRecord& module() { return module_->record(); }

    // Translates `colors` into a fresh output array; returns the result and
    // checks every output against the fake's arithmetic.
    BOOL Translate(const std::vector<COLOR>& colors) {
        // The call works on a copy, so the expected results come from colors it cannot have
        // changed.
        std::vector<COLOR> input = colors, output(colors.size(), Sentinel());
        const BOOL result = TranslateLab2Cmyk(transform_, input.data(), static_cast<DWORD>(input.size()), COLOR_Lab,
                                              output.data(), COLOR_CMYK);
        // Any nonzero result counts as success, so a module result of 7 gets its outputs checked
        // too; on 0 the outputs are left to the test.
        if (result) {
            for (size_t i = 0; i < colors.size(); ++i)
                EXPECT_TRUE(SameColor(output[i], FakeResult(colors[i]))) << "output " << i;
        }
        return result;
    }

    CmmWorld world_;
    std::unique_ptr<FakeModule> module_;
    HTRANSFORM transform_ = nullptr;
};

// With no colors the null arrays are accepted, but the cache is still created, so its three blocks
// appear on the first call and no more on the second.
TEST_F(Lab2Cmyk, CountZeroCreatesTheCacheAndCallsNothing) {
    const long liveBlocks = ZzTestHeapLiveBlocks();
    EXPECT_EQ(TranslateLab2Cmyk(transform_, nullptr, 0, COLOR_Lab, nullptr, COLOR_CMYK), TRUE);
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks + 3) << "record and two arrays";
    EXPECT_EQ(module().lab2CmykCalls + module().translateColorsCalls, 0);
    EXPECT_EQ(TranslateLab2Cmyk(transform_, nullptr, 0, COLOR_Lab, nullptr, COLOR_CMYK), TRUE);
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks + 3) << "created once";
}

TEST_F(Lab2Cmyk, ModuleIsCalledOncePerColorAndOnlyOnMisses) {
    struct Row {
        const char* what;
        std::vector<COLOR> colors;
        long calls;  // module calls the row adds
    };
    const Row rows[] = {
        {"a color twice in one call", {kFiveColors[0], kFiveColors[0]}, 1},
        {"seen before", {kFiveColors[0]}, 0},
        {"the last two bytes are not part of the key", {Lab(0x8000, 0x8000, 0x8000, 0x1111)}, 0},
        {"the low seven bits of w2 share a slot: replaced", {Lab(0x8000, 0x8000, 0x807F)}, 1},
        {"and the old key is gone", {kFiveColors[0]}, 1},
        {"the zero color, then from the zero entry", {Lab(0, 0, 0), Lab(0, 0, 0, 0x2222)}, 1},
        {"slot-0 colors are never cached",
         {Lab(0, 0, 0x7F), Lab(0, 0x1771, 0x180), Lab(0, 0, 0x7F), Lab(0, 0x1771, 0x180)},
         4},
        {"slot 2048: first, second, first", {Lab(1, 0, 0), Lab(0, 0x200, 0), Lab(1, 0, 0)}, 3},
        {"slot 2048 holds the first", {Lab(1, 0, 0)}, 0},
        {"zero entry stays", {Lab(0, 0, 0)}, 0},
    };
    for (const Row& row : rows) {
        const long before = module().lab2CmykCalls;
        EXPECT_EQ(Translate(row.colors), TRUE) << row.what;
        EXPECT_EQ(module().lab2CmykCalls - before, row.calls) << row.what;
    }
    EXPECT_EQ(module().translateColorsCalls, 0);
}

TEST_F(Lab2Cmyk, EachMissIsOneColorWithTheCallersTypes) {
    COLOR input[2] = {kFiveColors[1], kFiveColors[2]}, output[2] = {};
    ASSERT_TRUE(TranslateLab2Cmyk(transform_, input, 2, COLOR_Lab, output, COLOR_CMYK));
    const uint64_t expected[6] = {
        FakeCmmTransformValue(0, 1), FakeCmmArg(&input[1]), 1, COLOR_Lab, FakeCmmArg(&output[1]), COLOR_CMYK};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(module().lab2CmykArgs[i], expected[i]) << "arg " << i;
}

TEST_F(Lab2Cmyk, FailureStopsTheRunAndKeepsEarlierEntries) {
    // The third module call fails, on color 2. Colors 0 and 1 keep their results and colors 3 and
    // 4 are not tried, so the count stays at 3 and three outputs keep their fill.
    module().failLab2CmykAt = 3;
    COLOR input[5], output[5];
    std::memcpy(input, kFiveColors, sizeof input);
    for (COLOR& c : output) c = Sentinel();
    EXPECT_EQ(TranslateLab2Cmyk(transform_, input, 5, COLOR_Lab, output, COLOR_CMYK), FALSE);
    EXPECT_EQ(module().lab2CmykCalls, 3);
    EXPECT_TRUE(SameColor(output[0], FakeResult(input[0])));
    EXPECT_TRUE(SameColor(output[1], FakeResult(input[1])));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(SameColor(output[i], Sentinel())) << "output " << i << " untouched";

    // With the failure off, the count tells what was stored: no new call for the first two colors,
    // one for the third.
    module().failLab2CmykAt = 0;
    EXPECT_EQ(Translate({kFiveColors[0], kFiveColors[1]}), TRUE);
    EXPECT_EQ(module().lab2CmykCalls, 3) << "the two colors before the failure were stored";
    EXPECT_EQ(Translate({kFiveColors[2]}), TRUE);
    EXPECT_EQ(module().lab2CmykCalls, 4) << "the failed color was not";
}

TEST_F(Lab2Cmyk, ResultIsTheLastModuleResultOrOne) {
    // The module's nonzero result is passed on as it is, not turned into TRUE. With 7 set, two
    // misses return 7, two hits return TRUE as no module ran, and a hit followed by a miss returns
    // 7.
    module().result = 7;
    EXPECT_EQ(Translate({kFiveColors[0], kFiveColors[1]}), 7);
    EXPECT_EQ(Translate({kFiveColors[0], kFiveColors[1]}), TRUE) << "all hits";
    EXPECT_EQ(Translate({kFiveColors[1], kFiveColors[2]}), 7) << "one miss";
}

TEST_F(Lab2Cmyk, InPlaceArraysAreKeyedOnTheLabInput) {
    // The module overwrites each Lab color with its CMYK result, so the key has to be saved before
    // the call. Stored under the overwritten bytes, the entries would not be found and the count
    // below would reach 4.
    COLOR colors[2] = {kFiveColors[3], kFiveColors[4]};
    ASSERT_TRUE(TranslateLab2Cmyk(transform_, colors, 2, COLOR_Lab, colors, COLOR_CMYK));
    EXPECT_TRUE(SameColor(colors[0], FakeResult(kFiveColors[3])));
    EXPECT_TRUE(SameColor(colors[1], FakeResult(kFiveColors[4])));
    EXPECT_EQ(Translate({kFiveColors[3], kFiveColors[4]}), TRUE);
    EXPECT_EQ(module().lab2CmykCalls, 2) << "both found under their Lab input";
}

TEST_F(Lab2Cmyk, CacheAllocationFailureStillTranslatesEveryColor) {
    for (unsigned long failing : {1ul, 2ul, 3ul}) {
        // A new transform starts without a cache, so each of the three creation allocations can
        // fail in turn. The baseline is taken after the transform exists, so that its own blocks
        // are not counted as kept.
        DeleteColorTransform(transform_);
        transform_ = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
        ASSERT_NE(transform_, nullptr);
        module().lab2CmykCalls = 0;
        const long liveBlocks = ZzTestHeapLiveBlocks();

        std::vector<COLOR> colors = {kFiveColors[0], kFiveColors[0], kFiveColors[1]};
        std::vector<COLOR> output(3, Sentinel());
        SetLastError(0);
        ZzTestHeapFailAt(failing);
        const BOOL result = TranslateLab2Cmyk(transform_, colors.data(), 3, COLOR_Lab, output.data(), COLOR_CMYK);
        ZzTestHeapFailAt(0);
        // Losing the cache is no failure of the call: the result is TRUE, though the last error
        // keeps ERROR_OUTOFMEMORY from the attempt.
        EXPECT_EQ(result, TRUE) << "allocation " << failing;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY)) << "allocation " << failing;
        EXPECT_EQ(module().lab2CmykCalls, 3) << "uncached: every color asks the module";
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(SameColor(output[i], FakeResult(colors[i]))) << "output " << i;
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks) << "nothing kept, allocation " << failing;

        EXPECT_EQ(Translate({kFiveColors[0], kFiveColors[0]}), TRUE);
        EXPECT_EQ(module().lab2CmykCalls, 4) << "the next call creates the cache";
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks + 3);
    }
}

// A NULL array with colors to translate, and any color types but Lab in
// and CMYK out, are refused before the cache is created or read: 0 with
// ERROR_INVALID_PARAMETER and no module call, whether or not the color is
// cached (the cache's key is the Lab color alone, so a cached result would
// otherwise answer for other types).
TEST_F(Lab2Cmyk, RefusedArgumentsNeverReachTheCache) {
    struct Row {
        const char* what;
        bool nullInput, nullOutput;
        COLORTYPE in, out;
        DWORD count;
    };
    // The last row has a count of 0 and is refused all the same: the types are checked even with
    // nothing to translate, while null arrays are accepted then.
    const Row rows[] = {
        {"NULL input", true, false, COLOR_Lab, COLOR_CMYK, 1},
        {"NULL output", false, true, COLOR_Lab, COLOR_CMYK, 1},
        {"RGB to RGB", false, false, COLOR_RGB, COLOR_RGB, 1},
        {"Lab to RGB", false, false, COLOR_Lab, COLOR_RGB, 1},
        {"CMYK to CMYK", false, false, COLOR_CMYK, COLOR_CMYK, 1},
        {"unnamed types", false, false, static_cast<COLORTYPE>(15), static_cast<COLORTYPE>(0), 1},
        {"RGB to RGB, no colors", false, false, COLOR_RGB, COLOR_RGB, 0},
    };
    // This is the very color that the second pass has cached, so a lookup made before the checks
    // would hit and give itself away by writing the output.
    COLOR color = kFiveColors[0], output = Sentinel();
    const long liveBlocks = ZzTestHeapLiveBlocks();
    for (bool cached : {false, true}) {
        if (cached) {
            ASSERT_EQ(Translate({kFiveColors[0]}), TRUE);
        }
        const long calls = module().lab2CmykCalls;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(cached ? "cached, " : "fresh, ") + row.what);
            SetLastError(0);
            EXPECT_EQ(TranslateLab2Cmyk(transform_, row.nullInput ? nullptr : &color, row.count, row.in,
                                        row.nullOutput ? nullptr : &output, row.out),
                      FALSE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(module().lab2CmykCalls, calls);
            EXPECT_TRUE(SameColor(output, Sentinel()));
            if (!cached) {
                EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks) << "no cache created";
            }
        }
    }
}

// Arrays that overlap other than exactly in place: every result is that of
// the caller's Lab input, as if the input had been read whole first.
TEST_F(Lab2Cmyk, OverlappingArraysReadTheInputFirst) {
    constexpr int kCount = 8;
    // With 1, result 0 lands on input 1 before that is read, so a plain forward loop would
    // translate a result. With -1 a backward loop would do the same. At 7 and -7 just one element
    // is shared.
    for (int shift : {1, -1, 7, -7}) {
        SCOPED_TRACE("output = input + " + std::to_string(shift));
        std::vector<COLOR> buffer(2 * kCount, Sentinel());
        // A negative shift moves the input up to make room: at -7 the input is elements 7 to 14
        // and the output 0 to 7, within the 16.
        COLOR* input = buffer.data() + (shift < 0 ? -shift : 0);
        COLOR* output = input + shift;
        std::vector<COLOR> lab(kCount);
        for (int i = 0; i < kCount; ++i) lab[i] = input[i] = Lab(0x1000 + i, 0x2000 + 3 * i, 0x3000 + 5 * i);
        ASSERT_EQ(TranslateLab2Cmyk(transform_, input, kCount, COLOR_Lab, output, COLOR_CMYK), TRUE);
        for (int i = 0; i < kCount; ++i) EXPECT_TRUE(SameColor(output[i], FakeResult(lab[i]))) << "output " << i;
        // Cached under the Lab inputs too.
        const long calls = module().lab2CmykCalls;
        // All eight are still held because their slots differ: w0 adds 2048 to the hash per color,
        // 14336 at the last one, which stays well below 24007.
        EXPECT_EQ(Translate(lab), TRUE);
        EXPECT_EQ(module().lab2CmykCalls, calls);
    }
}

TEST_F(Lab2Cmyk, OverlapCopyThatCannotBeMadeWritesNothing) {
    COLOR buffer[3] = {kFiveColors[1], kFiveColors[2], Sentinel()};
    SetLastError(0);
    // The first allocation here is the copy of the overlapping input. Without it inputs would be
    // lost as outputs are written, so the call fails outright, unlike a missing cache, which only
    // costs extra module calls.
    ZzTestHeapFailAt(1);
    const BOOL result = TranslateLab2Cmyk(transform_, buffer, 2, COLOR_Lab, buffer + 1, COLOR_CMYK);
    ZzTestHeapFailAt(0);
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
    EXPECT_EQ(module().lab2CmykCalls, 0);
    EXPECT_TRUE(SameColor(buffer[1], kFiveColors[2]));
    EXPECT_TRUE(SameColor(buffer[2], Sentinel()));
}

class Lab2CmykWithoutEntry : public Lab2Cmyk {
protected:
    void SetUp() override { Open("fake_no_lab2cmyk"); }
};

TEST_F(Lab2CmykWithoutEntry, MissesGoToTranslateColorsOneAtATime) {
    // The repeated color is a hit, so three colors make two calls to the general entry.
    EXPECT_EQ(Translate({kFiveColors[0], kFiveColors[1], kFiveColors[0]}), TRUE);
    EXPECT_EQ(module().translateColorsCalls, 2);
    EXPECT_EQ(module().translateColorsArgs[2], 1u) << "count 1";
    EXPECT_EQ(Translate({kFiveColors[1]}), TRUE);
    EXPECT_EQ(module().translateColorsCalls, 2) << "cached the same way";
}

}  // namespace
