// Transforms shared across module transforms: keyed on the profiles'
// contents, so a file edited in place or replaced is never mistaken for
// the one it was, and built from the contents read at creation, so that a
// transform stays what it was made from.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    EXPECT_TRUE(Module().rgbs(xform.get(), pixels.data(), BM_BGRTRIPLETS, 3, 1, 0, results.bitmap.data(), BM_CMYKQUADS,
                              0, nullptr, 0));
    std::vector<COLOR> in = {zz::Rgb(0x2000, 0x8000, 0xC000), zz::Rgb(0x9000, 0x9000, 0x9000)};
    results.colors.resize(in.size());
    EXPECT_TRUE(Module().colors(xform.get(), in.data(), static_cast<DWORD>(in.size()), COLOR_RGB, results.colors.data(),
                                COLOR_CMYK));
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
    // What a transform builds is shared with later transforms of the same
    // contents, and a later transform of other contents under the same
    // name gets its own.
    zz::TempDir dir;
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    const std::string path = dir / "late.icc";
    zz::WriteFile(path, RgbProfileBytes(1.5));
    const Results early = Translate(zz::WinPath(path), cmyk.get());
    EXPECT_EQ(Translate(zz::WinPath(path), cmyk.get()), early);
    zz::WriteFile(path, RgbProfileBytes(2.6));
    EXPECT_FALSE(Translate(zz::WinPath(path), cmyk.get()) == early);
}

// A transform is what its profiles were when it was made. After creation
// the source or destination file is deleted (a host's temporary copy of an
// embedded profile), cut short or replaced by another profile (an RGB one
// for the CMYK destination), and the transform goes on giving the colors of
// the profiles it was made from: for the format it used before (COLORs)
// and for those it uses first afterwards (a bitmap, the gamut check).
// Each row's source has contents of its own, so nothing it needs was built
// before by another transform.
TEST(DavadurShared, ATransformOutlivesChangesToItsFiles) {
    zz::TempDir dir;
    const std::vector<uint8_t> press = zz::ReadFileBytes(zz::System32("color/default_cmyk.icc"));
    enum class Change { Delete, Empty, Cut, Replace };
    struct Row {
        const char* what;
        bool destination;
        Change change;
    };
    const Row rows[] = {
        {"source deleted", false, Change::Delete},     {"source emptied", false, Change::Empty},
        {"source cut short", false, Change::Cut},      {"source replaced", false, Change::Replace},
        {"destination deleted", true, Change::Delete}, {"destination emptied", true, Change::Empty},
        {"destination cut short", true, Change::Cut},  {"destination replaced by RGB", true, Change::Replace},
    };
    const std::vector<COLOR> colors = {zz::Rgb(0x2000, 0x8000, 0xC000), zz::Rgb(0x9000, 0x9000, 0x9000),
                                       zz::Rgb(0xFFFF, 0x1000, 0x0800)};
    const std::vector<uint8_t> pixels = {40, 90, 200, 128, 128, 128, 250, 20, 60};
    double gamma = 1.31;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        gamma += 0.07;
        const std::vector<uint8_t> sourceBytes = RgbProfileBytes(gamma);
        const std::string sourcePath = dir / "source.icc";
        const std::string destPath = dir / "press.icc";
        zz::WriteFile(sourcePath, sourceBytes);
        zz::WriteFile(destPath, press);
        zz::RefProfile source(cmsOpenProfileFromMem(sourceBytes.data(),
                                                    static_cast<cmsUInt32Number>(sourceBytes.size())));
        zz::RefProfile dest(cmsOpenProfileFromMem(press.data(), static_cast<cmsUInt32Number>(press.size())));
        const auto wantColors = zz::Reference(source.profile, TYPE_RGB_16 | EXTRA_SH(1), dest.profile, TYPE_CMYK_16,
                                              INTENT_PERCEPTUAL, colors.data(), colors.size(), 8);
        const auto wantPixels = zz::Reference(source.profile, TYPE_RGB_8, dest.profile, TYPE_CMYK_8, INTENT_PERCEPTUAL,
                                              pixels.data(), 3, 4);

        auto destHandle = zz::ProfileHandle::StandIn(destPath);
        zz::Xform xform(zz::FileSpace(zz::WinPath(sourcePath)), destHandle.get());
        ASSERT_TRUE(xform);
        std::vector<COLOR> got(colors.size());
        ASSERT_TRUE(Module().colors(xform.get(), const_cast<COLOR*>(colors.data()), 3, COLOR_RGB, got.data(),
                                    COLOR_CMYK));
        EXPECT_LE(zz::MaxWordDifference(got.data(), wantColors.data(), 4 * colors.size()), 1) << "before";

        const std::string& changed = row.destination ? destPath : sourcePath;
        switch (row.change) {
        case Change::Delete:
            ASSERT_EQ(std::remove(changed.c_str()), 0);
            break;
        case Change::Empty:
            zz::WriteFile(changed, std::vector<uint8_t>{});
            break;
        case Change::Cut:
            zz::WriteFile(changed, std::vector<uint8_t>(sourceBytes.begin(), sourceBytes.begin() + 200));
            break;
        case Change::Replace:
            zz::WriteFile(changed, RgbProfileBytes(2.6));
            break;
        }

        std::fill(got.begin(), got.end(), COLOR{});
        ASSERT_TRUE(Module().colors(xform.get(), const_cast<COLOR*>(colors.data()), 3, COLOR_RGB, got.data(),
                                    COLOR_CMYK))
            << "error " << GetLastError();
        EXPECT_LE(zz::MaxWordDifference(got.data(), wantColors.data(), 4 * colors.size()), 1) << "COLORs after";
        std::vector<uint8_t> bitmap(12, 0xEE);
        ASSERT_TRUE(Module().rgbs(xform.get(), const_cast<uint8_t*>(pixels.data()), BM_BGRTRIPLETS, 3, 1, 0,
                                  bitmap.data(), BM_CMYKQUADS, 0, nullptr, 0))
            << "error " << GetLastError();
        for (size_t i = 0; i < bitmap.size(); ++i) {
            EXPECT_LE(std::abs(int{bitmap[i]} - int{wantPixels[i]}), 1) << "bitmap byte " << i;
        }
        BYTE inGamut[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_TRUE(Module().check(xform.get(), const_cast<COLOR*>(colors.data()), 3, COLOR_RGB, inGamut))
            << "error " << GetLastError();
    }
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
