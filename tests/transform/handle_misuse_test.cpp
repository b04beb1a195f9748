// Handles that are not open (closed or deleted already, or never made by the
// library): every export that takes one answers its failure result with
// ERROR_INVALID_HANDLE and touches nothing, the module included. And the
// enum arguments of a C caller, forwarded as the 32-bit values they are.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "transform_fixture.h"

extern "C" {
BOOL ZzCTranslateColors(HTRANSFORM t, PCOLOR in, DWORD n, DWORD ctIn, PCOLOR out, DWORD ctOut);
BOOL ZzCTranslateLab2Cmyk(HTRANSFORM t, PCOLOR in, DWORD n, DWORD ctIn, PCOLOR out, DWORD ctOut);
BOOL ZzCCheckColors(HTRANSFORM t, PCOLOR in, DWORD n, DWORD ctIn, PBYTE result);
BOOL ZzCTranslateBitmapBits(HTRANSFORM t, PVOID src, DWORD bmIn, PVOID dest, DWORD bmOut);
}

namespace {

using zz::CmmWorld;
using zz::DestProfile;
using zz::FakeModule;

constexpr DWORD kUntouched = 0x5EED;
constexpr uint8_t kPattern = 0xEE;

// A block larger than any record, never handed out by the library.
struct NotAHandle {
    alignas(8) uint8_t bytes[512] = {};
};

void ExpectInvalidHandle(BOOL result, const char* what) {
    EXPECT_EQ(result, FALSE) << what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << what;
}

class HandleMisuse : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = std::make_unique<FakeModule>(world_.InstallDefault("fake_full"));
        zz::WriteFile(world_.systemDir() + "/color/p.icc", zz::ProfileBuilder().Add("desc", {1, 2, 3, 4}).Build());
    }
    FakeCmmRecord& module() { return module_->record(); }

    // Every profile export on `h`, each expected to refuse it; the out
    // arguments keep their pattern.
    void ExpectProfileRefused(HPROFILE h) {
        PROFILEHEADER header;
        std::memset(&header, kPattern, sizeof header);
        DWORD count = kUntouched, size = kUntouched;
        TAGTYPE tag = kUntouched;
        BOOL present = static_cast<BOOL>(kUntouched);
        std::vector<uint8_t> buffer(MAX_PATH, kPattern);
        const std::pair<const char*, std::function<BOOL()>> calls[] = {
            {"GetColorProfileHeader", [&] { return GetColorProfileHeader(h, &header); }},
            {"GetCountColorProfileElements", [&] { return GetCountColorProfileElements(h, &count); }},
            {"GetColorProfileElementTag", [&] { return GetColorProfileElementTag(h, 1, &tag); }},
            {"IsColorProfileTagPresent", [&] { return IsColorProfileTagPresent(h, zz::Sig("desc"), &present); }},
            {"GetColorProfileElement",
             [&] { return GetColorProfileElement(h, zz::Sig("desc"), 0, &size, buffer.data(), nullptr); }},
            {"GetColorProfileFromHandle", [&] { return GetColorProfileFromHandle(h, buffer.data(), &size); }},
            {"CloseColorProfile", [&] { return CloseColorProfile(h); }},
        };
        for (const auto& [what, call] : calls) {
            SetLastError(0);
            ExpectInvalidHandle(call(), what);
        }
        for (size_t i = 0; i < sizeof header; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&header)[i], kPattern);
        EXPECT_EQ(count, kUntouched);
        EXPECT_EQ(size, kUntouched);
        EXPECT_EQ(tag, kUntouched);
        EXPECT_EQ(present, static_cast<BOOL>(kUntouched));
        for (uint8_t b : buffer) ASSERT_EQ(b, kPattern);

        const long createsBefore = module().createCalls;
        SetLastError(0);
        EXPECT_EQ(CreateColorTransformA(nullptr, h, nullptr, 0), nullptr) << "as destination";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        SetLastError(0);
        EXPECT_EQ(CreateColorTransformW(nullptr, DestProfile(), h, 0), nullptr) << "as target";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(module().createCalls, createsBefore);
    }

    // Every transform export on `t`, each expected to refuse it without a
    // module call or a byte of output.
    void ExpectTransformRefused(HTRANSFORM t) {
        COLOR in[2] = {}, out[2];
        std::memset(out, kPattern, sizeof out);
        BYTE checks[2] = {kPattern, kPattern};
        uint8_t source[16] = {}, dest[16];
        std::memset(dest, kPattern, sizeof dest);
        const long callsBefore = module().translateColorsCalls + module().translateRgbsCalls +
                                 module().checkColorsCalls + module().lab2CmykCalls + module().deleteCalls;
        SetLastError(0);
        ExpectInvalidHandle(TranslateColors(t, in, 2, COLOR_Lab, out, COLOR_CMYK), "TranslateColors");
        SetLastError(0);
        ExpectInvalidHandle(TranslateLab2Cmyk(t, in, 2, COLOR_Lab, out, COLOR_CMYK), "TranslateLab2Cmyk");
        SetLastError(0);
        ExpectInvalidHandle(CheckColors(t, in, 2, COLOR_Lab, checks), "CheckColors");
        SetLastError(0);
        ExpectInvalidHandle(TranslateBitmapBits(t, source, BM_RGBTRIPLETS, 1, 1, 4, dest, BM_CMYKQUADS, 4, nullptr, 0),
                            "TranslateBitmapBits");
        SetLastError(0);
        ExpectInvalidHandle(DeleteColorTransform(t), "DeleteColorTransform");
        EXPECT_EQ(module().translateColorsCalls + module().translateRgbsCalls + module().checkColorsCalls +
                      module().lab2CmykCalls + module().deleteCalls,
                  callsBefore);
        for (uint8_t b : dest) ASSERT_EQ(b, kPattern);
        for (BYTE b : checks) ASSERT_EQ(b, kPattern);
        for (size_t i = 0; i < sizeof out; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(out)[i], kPattern);
    }

    CmmWorld world_;
    std::unique_ptr<FakeModule> module_;
};

TEST_F(HandleMisuse, ClosedProfileIsRefusedEverywhere) {
    HPROFILE h = zz::OpenProfile("p.icc");
    ASSERT_NE(h, nullptr);
    PROFILEHEADER header;
    ASSERT_TRUE(GetColorProfileHeader(h, &header)) << "open, the handle works";
    ASSERT_EQ(CloseColorProfile(h), TRUE);
    ExpectProfileRefused(h);
}

TEST_F(HandleMisuse, ProfileHandleNeverMadeIsRefused) {
    NotAHandle zeros;
    ExpectProfileRefused(zeros.bytes);
    // The path a record starts with is not enough.
    NotAHandle path;
    std::strcpy(reinterpret_cast<char*>(path.bytes), (world_.systemDir() + "\\color\\p.icc").c_str());
    ExpectProfileRefused(path.bytes);
}

TEST_F(HandleMisuse, DeletedTransformIsRefusedEverywhere) {
    HTRANSFORM t = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    ASSERT_NE(t, nullptr);
    COLOR c[1] = {zz::Lab(1, 2, 3)};
    ASSERT_TRUE(TranslateLab2Cmyk(t, c, 1, COLOR_Lab, c, COLOR_CMYK)) << "live, with its cache made";
    ASSERT_EQ(DeleteColorTransform(t), TRUE);
    EXPECT_EQ(module().deleteCalls, 1);
    ExpectTransformRefused(t);
    EXPECT_EQ(module().deleteCalls, 1) << "the module's transform is deleted once";
}

TEST_F(HandleMisuse, TransformHandleNeverMadeIsRefused) {
    NotAHandle zeros;
    ExpectTransformRefused(zeros.bytes);
    HPROFILE profile = DestProfile();
    ExpectTransformRefused(profile);  // a live handle of the other kind
}

// A profile record starts with its path, which may hold any bytes: here a
// directory (it opens as a profile) whose path holds a transform's live
// word, "TXZZ", at every 4-byte boundary from the directory name up to the
// path's end. The handle is still no transform, and still a working
// profile after every transform export refused it.
TEST_F(HandleMisuse, ProfileWhosePathHoldsATransformsWordIsNoTransform) {
    std::string path = world_.systemDir() + "/color/";
    path.append((4 - path.size() % 4) % 4, 'x');
    while (path.size() + 4 < MAX_PATH) path += "TXZZ";
    ASSERT_LT(path.size() - (world_.systemDir().size() + 7), size_t{256}) << "one path component";
    std::filesystem::create_directory(path);
    zz::ProfileHandle profile(zz::OpenProfile(path));
    ASSERT_NE(profile.get(), nullptr);
    ExpectTransformRefused(profile.get());

    char reported[MAX_PATH];
    DWORD size = sizeof reported;
    ASSERT_TRUE(GetColorProfileFromHandle(profile.get(), reinterpret_cast<BYTE*>(reported), &size));
    EXPECT_EQ(std::string(reported), path) << "the path is as it was";
}

// The reverse: a live transform handle is no profile, for every profile
// export, and it still works afterwards.
TEST_F(HandleMisuse, TransformHandleIsNoProfile) {
    HTRANSFORM t = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    ASSERT_NE(t, nullptr);
    ExpectProfileRefused(t);
    COLOR c[1] = {zz::Lab(1, 2, 3)};
    EXPECT_TRUE(TranslateColors(t, c, 1, COLOR_Lab, c, COLOR_CMYK));
    EXPECT_EQ(DeleteColorTransform(t), TRUE);
}

// A C caller's COLORTYPE and BMFORMAT values reach the module unchanged,
// those no enumerator names included.
TEST_F(HandleMisuse, EnumArgumentsOfACCallerArriveAsTheirWords) {
    HTRANSFORM t = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    ASSERT_NE(t, nullptr);
    COLOR in[1] = {zz::Lab(9, 8, 7)}, out[1];
    BYTE result[1];
    uint8_t source[4] = {}, dest[4];
    uint16_t miss = 100;
    for (DWORD value : {DWORD{0}, DWORD{13}, DWORD{0x7FFFFFFF}, DWORD{0x80000000}, DWORD{0xFFFFFFFF}}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(ZzCTranslateColors(t, in, 1, value, out, ~value));
        EXPECT_EQ(module().translateColorsArgs[3], value);
        EXPECT_EQ(module().translateColorsArgs[5], ~value);
        in[0] = zz::Lab(++miss, 8, 7);  // a miss each time
        EXPECT_FALSE(ZzCTranslateLab2Cmyk(t, in, 1, value, out, ~value)) << "Lab to CMYK only";
        EXPECT_TRUE(ZzCCheckColors(t, in, 1, value, result));
        EXPECT_EQ(module().checkColorsArgs[3], value);
        EXPECT_TRUE(ZzCTranslateBitmapBits(t, source, value, dest, ~value));
        EXPECT_EQ(module().translateRgbsArgs[2], value);
        EXPECT_EQ(module().translateRgbsArgs[7], ~value);
    }
    EXPECT_TRUE(ZzCTranslateLab2Cmyk(t, in, 1, COLOR_Lab, out, COLOR_CMYK));
    EXPECT_EQ(module().lab2CmykArgs[3], DWORD{COLOR_Lab});
    EXPECT_EQ(module().lab2CmykArgs[5], DWORD{COLOR_CMYK});
    DeleteColorTransform(t);
}

}  // namespace
