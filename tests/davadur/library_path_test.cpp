// The whole road through the library's exports with nothing configured: a
// bare profile name, the default module found in the system directory, no
// registry entry, no environment variable.
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "davadur_fixture.h"
#include "zz_test_support.h"

namespace {

class DavadurLibrary : public ::testing::Test {
protected:
    zz::EnvGuard systemDir{"ZIZAVAZ_SYSTEM_DIR", nullptr};
    zz::EnvGuard registry{"ZIZAVAZ_REGISTRY", nullptr};
    zz::RefProfile srgb{cmsCreate_sRGBProfile()};
    zz::RefProfile lab{cmsCreateLab4Profile(nullptr)};
    zz::RefProfile press{zz::System32("color/default_cmyk.icc")};
};

TEST_F(DavadurLibrary, DefaultModuleTranslatesLikeLcms2) {
    HPROFILE profile = zz::OpenProfile("default_cmyk.icc");
    ASSERT_NE(profile, nullptr) << GetLastError();
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_GRAPHICS);
    HTRANSFORM transform = CreateColorTransformA(&cs, profile, nullptr, 0);
    ASSERT_NE(transform, nullptr) << GetLastError();
    const cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC;

    // Lab to CMYK, twice: the second pass comes from the library's cache.
    std::vector<COLOR> labs;
    for (int i = 0; i < 64; ++i) labs.push_back(zz::IccLab(i * 1.5, (i * 9) % 160 - 80, (i * 5) % 180 - 90));
    labs.push_back(labs[3]);
    const auto wantLab = zz::Reference(lab.profile, TYPE_Lab_16 | EXTRA_SH(1), press.profile, TYPE_CMYK_16, intent,
                                       labs.data(), labs.size(), 8, nullptr, cmsFLAGS_NOOPTIMIZE);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<COLOR> out(labs.size());
        ASSERT_TRUE(TranslateLab2Cmyk(transform, labs.data(), static_cast<DWORD>(labs.size()), COLOR_Lab, out.data(),
                                      COLOR_CMYK));
        EXPECT_LE(zz::MaxWordDifference(out.data(), wantLab.data(), 4 * labs.size()), 1) << "pass " << pass;
    }
    // TranslateColors takes the same Lab colors on this sRGB-to-CMYK
    // transform as Lab: the source profile is not used.
    std::vector<COLOR> fromLab(labs.size());
    ASSERT_TRUE(TranslateColors(transform, labs.data(), static_cast<DWORD>(labs.size()), COLOR_Lab, fromLab.data(),
                                COLOR_CMYK));
    EXPECT_LE(zz::MaxWordDifference(fromLab.data(), wantLab.data(), 4 * labs.size()), 1);

    const std::vector<COLOR> rgb = zz::RgbGrid(5);
    std::vector<COLOR> cmyk(rgb.size());
    ASSERT_TRUE(TranslateColors(transform, const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()), COLOR_RGB,
                                cmyk.data(), COLOR_CMYK));
    const auto wantRgb = zz::Reference(srgb.profile, TYPE_RGB_16 | EXTRA_SH(1), press.profile, TYPE_CMYK_16, intent,
                                       rgb.data(), rgb.size(), 8);
    EXPECT_LE(zz::MaxWordDifference(cmyk.data(), wantRgb.data(), 4 * rgb.size()), 1);

    // A DIB row of blue, green, red triplets into CMYK quads.
    std::vector<uint8_t> bgr;
    std::vector<uint8_t> rgbBytes;
    for (int i = 0; i < 40; ++i) {
        const uint8_t r = static_cast<uint8_t>(i * 6), g = static_cast<uint8_t>(255 - i * 5),
                      b = static_cast<uint8_t>(i * 13);
        bgr.insert(bgr.end(), {b, g, r});
        rgbBytes.insert(rgbBytes.end(), {r, g, b});
    }
    std::vector<uint8_t> quads(4 * 40);
    ASSERT_TRUE(TranslateBitmapBits(transform, bgr.data(), BM_RGBTRIPLETS, 40, 1, 0, quads.data(), BM_CMYKQUADS, 0,
                                    nullptr, 0));
    const auto wantQuads = zz::Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, intent, rgbBytes.data(),
                                         40, 4);
    for (size_t i = 0; i < quads.size(); ++i) ASSERT_NEAR(quads[i], wantQuads[i], 1) << "byte " << i;

    COLOR check[2] = {zz::Rgb(0x8000, 0x8000, 0x8000), zz::Rgb(0, 0, 0xFFFF)};
    BYTE result[2] = {0xEE, 0xEE};
    ASSERT_TRUE(CheckColors(transform, check, 2, COLOR_RGB, result));
    EXPECT_EQ(result[0], 0);
    EXPECT_GT(result[1], 0);

    EXPECT_TRUE(DeleteColorTransform(transform));
    EXPECT_TRUE(CloseColorProfile(profile));
}

TEST_F(DavadurLibrary, ModuleReasonsReachTheCaller) {
    HPROFILE profile = zz::OpenProfile("default_cmyk.icc");
    ASSERT_NE(profile, nullptr);
    LOGCOLORSPACEA missing = zz::FileSpace("no-such-profile.icc");
    LOGCOLORSPACEA unsigned_ = SrgbColorSpace();
    unsigned_.lcsSignature = 0;
    const struct {
        LOGCOLORSPACEA* cs;
        DWORD error;
    } rows[] = {{&missing, ERROR_FILE_NOT_FOUND}, {&unsigned_, ERROR_INVALID_PARAMETER}};
    for (const auto& row : rows) {
        SetLastError(0);
        EXPECT_EQ(CreateColorTransformA(row.cs, profile, nullptr, 0), nullptr);
        EXPECT_EQ(GetLastError(), row.error);
    }
    // A transform's translations report the module's refusals too.
    LOGCOLORSPACEA cs = SrgbColorSpace();
    HTRANSFORM transform = CreateColorTransformA(&cs, profile, nullptr, 0);
    ASSERT_NE(transform, nullptr);
    COLOR color = zz::Rgb(1, 2, 3);
    SetLastError(0);
    EXPECT_FALSE(TranslateColors(transform, &color, 1, COLOR_RGB, &color, COLOR_RGB));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(DeleteColorTransform(transform));
    EXPECT_TRUE(CloseColorProfile(profile));
}

}  // namespace

namespace {

// The W entry points pass the caller's record on unchanged, so its UTF-16LE
// name is read as 8-bit text: an ASCII name ends after its first character,
// a bare name in the system directory's color/.
TEST(DavadurLibraryWide, NamesAreReadAsEightBitText) {
    zz::SystemDir system;
    std::filesystem::copy_file(zz::System32("color/sRGB.icc"), system.color() + "/C");
    std::filesystem::copy_file(zz::System32("davadur.so"), system / "davadur.so");
    zz::EnvGuard registry{"ZIZAVAZ_REGISTRY", (system / "none.reg").c_str()};
    const std::u16string wide = u"C:\\p.icc";

    PROFILE named{PROFILE_FILENAME, const_cast<char16_t*>(wide.c_str()), 0};
    HPROFILE profile = OpenColorProfileW(&named, PROFILE_READ, 0, 3);
    ASSERT_NE(profile, nullptr) << GetLastError();
    EXPECT_EQ(std::string(static_cast<const char*>(profile)), system.path() + "\\color\\C");

    LOGCOLORSPACEA narrow = SrgbColorSpace();
    LOGCOLORSPACEW cs;
    static_assert(offsetof(LOGCOLORSPACEW, lcsFilename) == offsetof(LOGCOLORSPACEA, lcsFilename));
    std::memcpy(&cs, &narrow, offsetof(LOGCOLORSPACEA, lcsFilename));
    std::memset(cs.lcsFilename, 0, sizeof cs.lcsFilename);
    std::memcpy(cs.lcsFilename, wide.c_str(), 2 * (wide.size() + 1));
    HTRANSFORM named_source = CreateColorTransformW(&cs, profile, nullptr, 0);
    EXPECT_NE(named_source, nullptr) << "the source is <system>\\color\\C: " << GetLastError();
    if (named_source != nullptr) DeleteColorTransform(named_source);

    cs.lcsFilename[0] = 0;  // no name: lcsCSType, the built-in sRGB
    HTRANSFORM built_in = CreateColorTransformW(&cs, profile, nullptr, 0);
    EXPECT_NE(built_in, nullptr) << GetLastError();
    if (built_in != nullptr) DeleteColorTransform(built_in);

    // The name read is "C" whatever follows it: with no such file, the
    // creation fails with that file's open error. (The destination is a
    // copy kept open by name only, so it goes too.)
    std::filesystem::remove(system.color() + "/C");
    cs.lcsFilename[0] = u'C';
    SetLastError(0);
    EXPECT_EQ(CreateColorTransformW(&cs, profile, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseColorProfile(profile);
}

// A call that succeeds leaves the caller's last error as it was, through
// davadur: the first calls (which read the profile files, make lcms2's
// context, build each transform and start the worker threads, with
// ZIZAVAZ_THREADS unset) and the later ones alike. The destination has
// contents of its own, so its first calls build everything anew; ctest runs
// this test in a process of its own, so its first large bitmap is also the
// process's first.
TEST_F(DavadurLibrary, SuccessLeavesTheCallersLastError) {
    zz::EnvGuard threads("ZIZAVAZ_THREADS", nullptr);
    zz::TempDir dir;
    std::vector<uint8_t> bytes = zz::ReadFileBytes(zz::System32("color/default_cmyk.icc"));
    bytes.back() ^= 0x3C;  // in the last tag's padding: contents of its own, the same colors
    zz::WriteFile(dir / "press.icc", bytes);
    zz::ProfileHandle profile(zz::OpenProfile(zz::WinPath(dir / "press.icc")));
    ASSERT_NE(profile.get(), nullptr);
    constexpr DWORD kMarker = 0x2EC0FFEE;
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_GRAPHICS);

    constexpr DWORD kWidth = 1024, kHeight = 512;  // large enough to be split over the workers
    std::vector<uint8_t> pixels(size_t{3} * kWidth * kHeight, 0x60), quads(size_t{4} * kWidth * kHeight);
    COLOR colors[2] = {zz::Rgb(0x8000, 0x4000, 0x2000), zz::Rgb(0, 0, 0xFFFF)};
    COLOR out[2];
    BYTE checked[2];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first calls" : "later calls");
        SetLastError(kMarker);
        HTRANSFORM transform = CreateColorTransformA(&cs, profile.get(), nullptr, 0);
        ASSERT_NE(transform, nullptr) << GetLastError();
        EXPECT_EQ(GetLastError(), kMarker) << "CreateColorTransformA";
        SetLastError(kMarker);
        HTRANSFORM wide = CreateColorTransformW(reinterpret_cast<LPLOGCOLORSPACEW>(&cs), profile.get(), nullptr, 0);
        ASSERT_NE(wide, nullptr) << GetLastError();
        EXPECT_EQ(GetLastError(), kMarker) << "CreateColorTransformW";

        const std::pair<const char*, std::function<BOOL()>> calls[] = {
            {"TranslateColors", [&] { return TranslateColors(transform, colors, 2, COLOR_RGB, out, COLOR_CMYK); }},
            {"CheckColors", [&] { return CheckColors(transform, colors, 2, COLOR_RGB, checked); }},
            {"TranslateLab2Cmyk", [&] { return TranslateLab2Cmyk(transform, colors, 2, COLOR_Lab, out, COLOR_CMYK); }},
            {"TranslateBitmapBits, large",
             [&] {
                 return TranslateBitmapBits(transform, pixels.data(), BM_RGBTRIPLETS, kWidth, kHeight, 0, quads.data(),
                                            BM_CMYKQUADS, 0, nullptr, 0);
             }},
            {"TranslateBitmapBits, one row",
             [&] {
                 return TranslateBitmapBits(transform, pixels.data(), BM_xRGBQUADS, 16, 1, 0, quads.data(),
                                            BM_KYMCQUADS, 0, nullptr, 0);
             }},
            {"DeleteColorTransform", [&] { return DeleteColorTransform(transform); }},
            {"DeleteColorTransform, wide", [&] { return DeleteColorTransform(wide); }},
        };
        for (const auto& [what, call] : calls) {
            SetLastError(kMarker);
            EXPECT_TRUE(call()) << what << ": error " << GetLastError();
            EXPECT_EQ(GetLastError(), kMarker) << what;
        }
    }
}

}  // namespace
