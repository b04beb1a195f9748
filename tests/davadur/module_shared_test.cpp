// Transforms shared across module transforms: keyed on the profiles'
// contents, so a file edited in place or replaced is never mistaken for
// the one it was.
#include <sys/stat.h>
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "davadur_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Module;

// An RGB profile with the same primaries and the given gamma: the file's
// size does not depend on the gamma.
std::vector<uint8_t> RgbProfileBytes(double gamma) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// CMYK for a few RGB colors, from a fresh module transform whose source is
// the file `name`, used for a bitmap and for COLORs.
struct Results {
    std::vector<uint8_t> bitmap;
    std::vector<COLOR> colors;
    bool operator==(const Results& other) const {
        return bitmap == other.bitmap &&
               std::memcmp(colors.data(), other.colors.data(), colors.size() * sizeof(COLOR)) == 0;
    }
};

Results Translate(const std::string& name, HPROFILE dest) {
    Results results;
    zz::Xform xform(zz::FileSpace(name), dest);
    EXPECT_TRUE(xform) << name << " error " << GetLastError();
    if (!xform) return results;
    std::vector<uint8_t> pixels = {40, 90, 200, 128, 128, 128, 250, 20, 60};
    results.bitmap.resize(12);
    EXPECT_TRUE(Module().rgbs(xform.get(), pixels.data(), BM_BGRTRIPLETS, 3, 1, 0, results.bitmap.data(),
                              BM_CMYKQUADS, 0, nullptr, 0));
    std::vector<COLOR> in = {zz::Rgb(0x2000, 0x8000, 0xC000), zz::Rgb(0x9000, 0x9000, 0x9000)};
    results.colors.resize(in.size());
    EXPECT_TRUE(Module().colors(xform.get(), in.data(), static_cast<DWORD>(in.size()), COLOR_RGB,
                                results.colors.data(), COLOR_CMYK));
    return results;
}

TEST(DavadurShared, EditedOrReplacedProfilesGiveNewResults) {
    zz::TempDir dir;
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    const std::string path = dir / "source.icc";
    const std::vector<uint8_t> gamma18 = RgbProfileBytes(1.8);
    const std::vector<uint8_t> gamma22 = RgbProfileBytes(2.2);
    ASSERT_EQ(gamma18.size(), gamma22.size());
    ASSERT_NE(gamma18, gamma22);

    zz::WriteFile(path, gamma18);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const Results first = Translate(zz::WinPath(path), cmyk.get());
    EXPECT_EQ(Translate(zz::WinPath(path), cmyk.get()), first) << "the same contents give the same results";

    // Edited in place: same name, same size, same modification time.
    zz::WriteFile(path, gamma22);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const Results edited = Translate(zz::WinPath(path), cmyk.get());
    EXPECT_FALSE(edited == first) << "an edited profile gave the old results";

    // Replaced by another file under the same name: the old contents again.
    const std::string other = dir / "other.icc";
    zz::WriteFile(other, gamma18);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(Translate(zz::WinPath(path), cmyk.get()), first);
    // And what the edit gave is still its own.
    zz::WriteFile(path, gamma22);
    EXPECT_EQ(Translate(zz::WinPath(path), cmyk.get()), edited);
}

TEST(DavadurShared, ALaterTransformFromTheSameContentsSharesWhatWasBuilt) {
    // A transform's lcms2 transforms are built on first use, from the files
    // as they are then; what is built from contents other than those the
    // transform was made from is not shared.
    zz::TempDir dir;
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    const std::string path = dir / "late.icc";
    zz::WriteFile(path, RgbProfileBytes(1.5));
    const Results early = Translate(zz::WinPath(path), cmyk.get());
    zz::Xform xform(zz::FileSpace(zz::WinPath(path)), cmyk.get());
    ASSERT_TRUE(xform);
    zz::WriteFile(path, RgbProfileBytes(2.6));
    std::vector<COLOR> in = {zz::Rgb(0x2000, 0x8000, 0xC000), zz::Rgb(0x9000, 0x9000, 0x9000)};
    std::vector<COLOR> out(2);
    // COLOR_RGB as 16-bit words was built by the first transform: shared.
    ASSERT_TRUE(Module().colors(xform.get(), in.data(), 2, COLOR_RGB, out.data(), COLOR_CMYK));
    EXPECT_EQ(std::memcmp(out.data(), early.colors.data(), sizeof(COLOR) * 2), 0);
    // A later transform from the old contents still gets the old results.
    zz::WriteFile(path, RgbProfileBytes(1.5));
    EXPECT_EQ(Translate(zz::WinPath(path), cmyk.get()), early);
}

// A built-in source is identified by hashing what describes it (a tag, or a
// tag and the record's endpoints and gammas). A file holding exactly those
// bytes is a file all the same: refused as no profile, whether or not a
// transform of the built-in source exists.
TEST(DavadurShared, AFileHoldingABuiltInsDescriptionIsNoBuiltIn) {
    zz::TempDir dir;
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    LOGCOLORSPACEA srgb = SrgbColorSpace();
    LOGCOLORSPACEA calibrated = SrgbColorSpace();
    calibrated.lcsCSType = LCS_CALIBRATED_RGB;
    calibrated.lcsEndpoints.ciexyzRed = {1 << 29, 1 << 28, 0};
    calibrated.lcsEndpoints.ciexyzGreen = {1 << 28, 1 << 29, 1 << 26};
    calibrated.lcsEndpoints.ciexyzBlue = {1 << 27, 1 << 26, 1 << 29};
    calibrated.lcsGammaRed = calibrated.lcsGammaGreen = calibrated.lcsGammaBlue = 0x23333;

    std::vector<uint8_t> srgbTag(14);
    std::memcpy(srgbTag.data(), "built-in sRGB", 14);
    std::vector<uint8_t> calibratedRecord(64, 0);
    std::memcpy(calibratedRecord.data(), "calibrated RGB", 15);
    std::memcpy(calibratedRecord.data() + 16, &calibrated.lcsEndpoints, sizeof calibrated.lcsEndpoints);
    std::memcpy(calibratedRecord.data() + 52, &calibrated.lcsGammaRed, 12);

    struct Row {
        const char* what;
        LOGCOLORSPACEA builtIn;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {{"sRGB", srgb, srgbTag}, {"calibrated RGB", calibrated, calibratedRecord}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zz::Xform builtIn(row.builtIn, cmyk.get());
        ASSERT_TRUE(builtIn);
        std::vector<COLOR> in = {zz::Rgb(0x2000, 0x8000, 0xC000)}, out(1);
        ASSERT_TRUE(Module().colors(builtIn.get(), in.data(), 1, COLOR_RGB, out.data(), COLOR_CMYK));

        const std::string path = dir / "lookalike.icc";
        zz::WriteFile(path, row.bytes);
        SetLastError(0);
        LOGCOLORSPACEA cs = zz::FileSpace(zz::WinPath(path));
        EXPECT_EQ(Module().create(&cs, cmyk.get(), nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PROFILE));
    }
}

}  // namespace
