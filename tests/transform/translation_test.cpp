// TranslateBitmapBits, TranslateColors and CheckColors forward to the module
// bit for bit; the NULL-handle guard of all five transform calls.
#include <functional>
#include <string>

#include "transform_fixture.h"

namespace {

using zz::CmmWorld;
using zz::DestProfile;
using zz::FakeModule;

// Drives the exported translation calls against a fake color module that records what it receives,
// so the expectations compare the caller's arguments with what arrived. The fixture makes a fresh
// default transform for each of its tests, and the library calls and the checks meet in the
// module's record. Two tests stand outside the fixture: one needs a module without the check
// entry, the other needs no transform. Progress is a callback address to pass along.
BOOL WINAPI Progress(ULONG, ULONG, LPARAM) { return TRUE; }

// Members are destroyed in reverse order and TearDown runs before that, so the transform is
// deleted while the fake module and the world it was installed in still exist.
class Translation : public ::testing::Test {
protected:
    // The module has to be installed before the transform is created, because creation with no
    // named module picks up the default one.
    void SetUp() override {
        module_ = std::make_unique<FakeModule>(world_.InstallDefault("fake_full"));
        transform_ = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
        // A fatal failure here skips the test body but not TearDown, which is why TearDown tests
        // for null.
        ASSERT_NE(transform_, nullptr);
        // The module's own value for this transform, which differs from the HTRANSFORM the caller
        // holds. The tests expect it as argument 0.
        moduleTransform_ = FakeCmmTransformValue(0, 1);
    }
    void TearDown() override {
        if (transform_ != nullptr) DeleteColorTransform(transform_);
    }
    FakeCmmRecord& module() { return module_->record(); }

    CmmWorld world_;
    std::unique_ptr<FakeModule> module_;
    HTRANSFORM transform_ = nullptr;
    uint64_t moduleTransform_ = 0;
};

TEST_F(Translation, BitmapBitsForwardsAllElevenArguments) {
    uint8_t source[16] = {}, destination[16] = {};
    struct Row {
        PVOID src;
        BMFORMAT in;
        DWORD width, height, inStride;
        PVOID dest;
        BMFORMAT out;
        DWORD outStride;
        PBMCALLBACKFN callback;
        LPARAM data;
    };
    // Row 0 describes 5 lines of 12 bytes, 60 in all, over a 16-byte array, so the pointers may be
    // passed on but not read. The later rows use nulls and zeros, then out-of-range formats, sizes
    // with the high bit set and a data value of -1, which would expose any validation or sign
    // change on the way.
    const Row rows[] = {
        {source, BM_RGBTRIPLETS, 3, 5, 12, destination, BM_CMYKQUADS, 16, Progress, 0x1234567},
        {nullptr, BM_xBGRQUADS, 0, 0, 0, nullptr, BM_KYMCQUADS, 0, nullptr, 0},
        {source, static_cast<BMFORMAT>(0x7FF), 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, source, static_cast<BMFORMAT>(0),
         0xFFFFFFFE, Progress, -1},
    };
    int index = 0;
    for (const Row& r : rows) {
        EXPECT_TRUE(TranslateBitmapBits(transform_, r.src, r.in, r.width, r.height, r.inStride, r.dest, r.out,
                                        r.outStride, r.callback, r.data));
        // FakeCmmArg brings pointers, enums and integers to one 64-bit form, so a single loop can
        // compare them all.
        const uint64_t expected[11] = {moduleTransform_,       FakeCmmArg(r.src),    FakeCmmArg(r.in),
                                       FakeCmmArg(r.width),    FakeCmmArg(r.height), FakeCmmArg(r.inStride),
                                       FakeCmmArg(r.dest),     FakeCmmArg(r.out),    FakeCmmArg(r.outStride),
                                       FakeCmmArg(r.callback), FakeCmmArg(r.data)};
        // The record is indexed by argument alone, so it must be checked before the next row's
        // call overwrites it.
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(module().translateRgbsArgs[i], expected[i]) << "row " << index << " arg " << i;
        ++index;
    }
    // One module call per row, even for the row with zero width and height.
    EXPECT_EQ(module().translateRgbsCalls, 3);
}

TEST_F(Translation, ColorsAndChecksForwardTheirArguments) {
    COLOR in[2] = {}, out[2] = {};
    BYTE result[2] = {};
    struct Row {
        PCOLOR input;
        DWORD count;
        COLORTYPE inType;
        PCOLOR output;
        COLORTYPE outType;
        PBYTE checks;
    };
    // The last row passes color types 15 and 0 and uses one array as both input and output; none
    // of this may be refused or altered before the module sees it.
    const Row rows[] = {
        {in, 2, COLOR_Lab, out, COLOR_CMYK, result},
        {nullptr, 0, COLOR_RGB, nullptr, COLOR_GRAY, nullptr},  // a count of 0 still reaches the module
        {in, 0, static_cast<COLORTYPE>(15), in, static_cast<COLORTYPE>(0), result},
    };
    int index = 0;
    for (const Row& r : rows) {
        EXPECT_TRUE(TranslateColors(transform_, r.input, r.count, r.inType, r.output, r.outType));
        const uint64_t colors[6] = {moduleTransform_,     FakeCmmArg(r.input),  FakeCmmArg(r.count),
                                    FakeCmmArg(r.inType), FakeCmmArg(r.output), FakeCmmArg(r.outType)};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(module().translateColorsArgs[i], colors[i]) << "row " << index << " arg " << i;

        // The same row serves CheckColors, which takes no output type and has a result array in
        // place of the output colors.
        EXPECT_TRUE(CheckColors(transform_, r.input, r.count, r.inType, r.checks));
        const uint64_t checks[5] = {moduleTransform_, FakeCmmArg(r.input), FakeCmmArg(r.count), FakeCmmArg(r.inType),
                                    FakeCmmArg(r.checks)};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(module().checkColorsArgs[i], checks[i]) << "row " << index << " arg " << i;
        ++index;
    }
    EXPECT_EQ(module().translateColorsCalls, 3);
    EXPECT_EQ(module().checkColorsCalls, 3);
}

TEST_F(Translation, ModuleResultsPassThrough) {
    COLOR color = zz::Lab(1, 2, 3);
    BYTE check = 0;
    // FALSE shows that a module failure is reported without an added error code; 2 and 7 show that
    // a nonzero result is not reduced to TRUE.
    for (BOOL moduleResult : {FALSE, 2, 7}) {
        module().result = moduleResult;
        // A marker value set once before the three calls, so the single check after them catches a
        // change made by any of them.
        SetLastError(0x5151);
        EXPECT_EQ(TranslateBitmapBits(transform_, nullptr, BM_RGBTRIPLETS, 0, 0, 0, nullptr, BM_RGBTRIPLETS, 0, nullptr,
                                      0),
                  moduleResult);
        EXPECT_EQ(TranslateColors(transform_, &color, 1, COLOR_Lab, &color, COLOR_CMYK), moduleResult);
        EXPECT_EQ(CheckColors(transform_, &color, 1, COLOR_Lab, &check), moduleResult);
        EXPECT_EQ(GetLastError(), 0x5151u) << "no last error of the library's own, result " << moduleResult;
    }
}

TEST_F(Translation, TranslateColorsNeitherReadsNorFillsTheCache) {
    // The same color goes through all four calls; a different one would miss the cache anyway and
    // prove nothing.
    COLOR input = zz::Lab(0x4000, 0x1234, 0x5678), output = {};
    ASSERT_TRUE(TranslateColors(transform_, &input, 1, COLOR_Lab, &output, COLOR_CMYK));
    // Had the call before stored its result, this one would be answered from the cache and
    // lab2CmykCalls would stay 0.
    ASSERT_TRUE(TranslateLab2Cmyk(transform_, &input, 1, COLOR_Lab, &output, COLOR_CMYK));
    EXPECT_EQ(module().lab2CmykCalls, 1) << "TranslateColors stored nothing";
    // By now TranslateLab2Cmyk has cached this color, so a count of 2 afterwards means the entry
    // was passed over.
    ASSERT_TRUE(TranslateColors(transform_, &input, 1, COLOR_Lab, &output, COLOR_CMYK));
    EXPECT_EQ(module().translateColorsCalls, 2) << "TranslateColors asks the module despite the cached entry";
}

TEST(TranslationWithoutCheck, CheckColorsIsNotSupported) {
    CmmWorld world;
    world.InstallDefault("fake_no_check");
    HTRANSFORM transform = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    ASSERT_NE(transform, nullptr) << "CMCheckColors is optional";
    COLOR color = {};
    // A nonzero filler, so the last check can tell an untouched result byte from one that was
    // cleared.
    BYTE check = 0xEE;
    SetLastError(0);
    EXPECT_EQ(CheckColors(transform, &color, 1, COLOR_Lab, &check), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(check, 0xEE);
    EXPECT_TRUE(DeleteColorTransform(transform));
}

TEST(NullTransformHandle, EveryTransformCallRefusesIt) {
    COLOR color = {};
    BYTE check = 0;
    // The lambdas hide the differing signatures behind one call type. No module is installed here,
    // so the refusal has to come from the library itself.
    const std::pair<const char*, std::function<BOOL()>> calls[] = {
        {"DeleteColorTransform", [] { return DeleteColorTransform(nullptr); }},
        {"TranslateColors", [&] { return TranslateColors(nullptr, &color, 1, COLOR_Lab, &color, COLOR_CMYK); }},
        {"TranslateLab2Cmyk", [&] { return TranslateLab2Cmyk(nullptr, &color, 1, COLOR_Lab, &color, COLOR_CMYK); }},
        {"CheckColors", [&] { return CheckColors(nullptr, &color, 1, COLOR_Lab, &check); }},
        {"TranslateBitmapBits",
         [] {
             return TranslateBitmapBits(nullptr, nullptr, BM_RGBTRIPLETS, 1, 1, 0, nullptr, BM_RGBTRIPLETS, 0, nullptr,
                                        0);
         }},
    };
    for (const auto& [name, call] : calls) {
        // Cleared for each call, or the error left by the previous one would satisfy the check.
        SetLastError(0);
        EXPECT_EQ(call(), FALSE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << name;
    }
}

}  // namespace
