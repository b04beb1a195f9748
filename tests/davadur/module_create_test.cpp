// CMCreateTransformA: the source a LOGCOLORSPACEA describes, its intents,
// and the records and files it refuses.
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "davadur_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Module;

// Three 16-bit channels plus one skipped 16-bit word make the 8-byte step of a COLOR array, so
// lcms2 can read the very same colors the module is given. Without the extra word, the reference
// would drift by two bytes per color.
constexpr cmsUInt32Number kColorRgb = TYPE_RGB_16 | EXTRA_SH(1);  // RGBCOLOR in an 8-byte COLOR

// CMYK results of the module for `colors` on `xform`, as 16-bit words.
std::vector<COLOR> ToCmyk(HCMTRANSFORM xform, const std::vector<COLOR>& colors) {
    // One zeroed COLOR per input, sized before the call because the module writes through a bare
    // pointer and is told only the count.
    std::vector<COLOR> out(colors.size());
    // This is EXPECT and not ASSERT because googletest's fatal checks need a function returning
    // void. After a failure the callers still get a vector of the right length to compare.
    EXPECT_TRUE(Module().colors(xform, const_cast<COLOR*>(colors.data()), static_cast<DWORD>(colors.size()), COLOR_RGB,
                                out.data(), COLOR_CMYK));
    return out;
}

// Each row takes a good sRGB record and spoils it in one respect, so the refusal can only come
// from that change. The null arguments follow the loop, tried with the record left whole.
TEST(DavadurCreate, BadColorSpaceRecordsFailWithInvalidParameter) {
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    struct Row {
        const char* what;
        std::function<void(LOGCOLORSPACEA&)> spoil;
    };
    // The gamut match values are single bits (1, 2, 4 and 8), so intent 0 names none and 3 is two
    // of them at once. The size row is one byte short, the nearest miss.
    const Row rows[] = {
        {"signature", [](LOGCOLORSPACEA& cs) { cs.lcsSignature = 0x434F5350; }},
        {"size shorter than the record", [](LOGCOLORSPACEA& cs) { cs.lcsSize = sizeof cs - 1; }},
        {"intent 0", [](LOGCOLORSPACEA& cs) { cs.lcsIntent = 0; }},
        {"intent 3", [](LOGCOLORSPACEA& cs) { cs.lcsIntent = 3; }},
        {"unknown type, no file", [](LOGCOLORSPACEA& cs) { cs.lcsCSType = 0x47524159; }},
        {"file name without NUL", [](LOGCOLORSPACEA& cs) { std::memset(cs.lcsFilename, 'a', sizeof cs.lcsFilename); }},
        {"calibrated, zero gamma",
         [](LOGCOLORSPACEA& cs) {
             cs.lcsCSType = LCS_CALIBRATED_RGB;
             // In 2.30 fixed point 1 << 30 is 1.0, so red is X 0.5, Y 0.25, Z 0. The three
             // endpoints are plausible and nonzero, which leaves the gamma as the only fault in
             // this row.
             cs.lcsEndpoints.ciexyzRed = {1 << 29, 1 << 28, 0};
             cs.lcsEndpoints.ciexyzGreen = {1 << 28, 1 << 29, 1 << 26};
             cs.lcsEndpoints.ciexyzBlue = {1 << 27, 1 << 26, 1 << 29};
             cs.lcsGammaRed = cs.lcsGammaGreen = 0x23333;
             // Red and green keep 0x23333, about 2.2 in 16.16, so a check that looked at the first
             // gamma alone would miss this zero.
             cs.lcsGammaBlue = 0;
         }},
        {"calibrated, zero endpoints",
         [](LOGCOLORSPACEA& cs) {
             cs.lcsCSType = LCS_CALIBRATED_RGB;
             // Valid gammas for all three channels keep this row from being refused for the reason
             // the previous one tests.
             cs.lcsGammaRed = cs.lcsGammaGreen = cs.lcsGammaBlue = 0x23333;
         }},
    };
    for (const Row& row : rows) {
        // A fresh record for each row, or the damage of one row would carry into the next.
        LOGCOLORSPACEA cs = SrgbColorSpace();
        row.spoil(cs);
        // Every row expects the same error code, so a value left from the row before would hide a
        // create that fails without setting one.
        SetLastError(0);
        EXPECT_EQ(Module().create(&cs, cmyk.get(), nullptr), nullptr) << row.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << row.what;
    }
    LOGCOLORSPACEA cs = SrgbColorSpace();
    SetLastError(0);
    EXPECT_EQ(Module().create(nullptr, cmyk.get(), nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    // The destination is required, while the third argument may be null: the other tests create
    // working transforms without a target.
    EXPECT_EQ(Module().create(&cs, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Each row makes one of the three profiles unusable (destination, target or source file) and keeps
// the others good. The error must tell a file that is absent from one that is present but no
// profile.
TEST(DavadurCreate, ProfilesThatCannotBeUsedFailWithTheirReason) {
    zz::TempDir dir;
    zz::WriteFile(dir / "empty.icc", std::vector<uint8_t>());
    // 512 bytes are more than the 128 of an ICC header, so this file is refused for what it holds
    // and not for being too short, as empty.icc is.
    zz::WriteFile(dir / "text.icc", std::string(512, 'x'));
    // A well-formed header and an empty tag table: lcms2 opens it, but it
    // holds no way from the connection space to CMYK.
    zz::ProfileBuilder bare;
    // The offsets are those of the ICC header, with big-endian fields: version at 8, device class
    // at 12, color space at 16, connection space at 20 and the file signature at 36.
    zz::PutBE32(bare.header, 12, 0x70727472);  // 'prtr'
    zz::PutBE32(bare.header, 16, 0x434D594B);  // 'CMYK'
    zz::PutBE32(bare.header, 20, 0x4C616220);  // 'Lab '
    // Version 2.1, with the major number in the top byte and the minor in the next half byte.
    zz::PutBE32(bare.header, 8, 0x02100000);
    zz::PutBE32(bare.header, 36, 0x61637370);  // 'acsp'
    zz::WriteFile(dir / "bare.icc", bare.Build());
    mkdir((dir / "folder.icc").c_str(), 0700);

    const std::string good = zz::System32("color/default_cmyk.icc");
    // This path is never written, so it stays absent for the destination, target and source rows
    // alike.
    const std::string missing = dir / "missing.icc";
    struct Row {
        const char* what;
        std::string dest;
        std::string target;  // empty: none
        std::string sourceFile;
        DWORD error;
    };
    // The directory row expects access denied because that is what Windows gives for opening a
    // directory as an ordinary file. An empty sourceFile means the built-in sRGB source, so those
    // rows fail on the destination or target alone.
    const Row rows[] = {
        {"destination missing", missing, "", "", ERROR_FILE_NOT_FOUND},
        {"destination empty", dir / "empty.icc", "", "", ERROR_INVALID_PROFILE},
        {"destination not a profile", dir / "text.icc", "", "", ERROR_INVALID_PROFILE},
        {"destination without tags", dir / "bare.icc", "", "", ERROR_INVALID_PROFILE},
        {"destination a directory", dir / "folder.icc", "", "", ERROR_ACCESS_DENIED},
        {"target missing", good, missing, "", ERROR_FILE_NOT_FOUND},
        {"target not a profile", good, dir / "text.icc", "", ERROR_INVALID_PROFILE},
        {"source file missing", good, "", zz::WinPath(missing), ERROR_FILE_NOT_FOUND},
        {"source bare name not in color/", good, "", "no-such-profile.icc", ERROR_FILE_NOT_FOUND},
        {"source file not a profile", good, "", zz::WinPath(dir / "text.icc"), ERROR_INVALID_PROFILE},
    };
    for (const Row& row : rows) {
        auto dest = zz::ProfileHandle::StandIn(row.dest);
        auto target = zz::ProfileHandle::StandIn(row.target);
        LOGCOLORSPACEA cs = row.sourceFile.empty() ? SrgbColorSpace() : zz::FileSpace(row.sourceFile);
        SetLastError(0);
        // An empty target path must become a null argument. Passing the handle made from the empty
        // string would ask for a target profile where the row wants none.
        EXPECT_EQ(Module().create(&cs, dest.get(), row.target.empty() ? nullptr : target.get()), nullptr) << row.what;
        EXPECT_EQ(GetLastError(), row.error) << row.what;
    }
}

TEST(DavadurCreate, IntentsMatchLcms2) {
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::RefProfile srgb(cmsCreate_sRGBProfile());
    zz::RefProfile press(zz::System32("color/default_cmyk.icc"));
    const std::vector<COLOR> colors = zz::RgbGrid(5);
    // Filled in the order of kIntentPairs, so the same index fits both. The ASSERT in the loop
    // leaves the test before a gap could shift them, which the comparison by index after the loop
    // relies on.
    std::vector<std::vector<COLOR>> results;
    for (const auto& row : zz::kIntentPairs) {
        zz::Xform xform(SrgbColorSpace(row.gamutMatch), cmyk.get());
        ASSERT_TRUE(xform) << row.gamutMatch;
        results.push_back(ToCmyk(xform.get(), colors));
        const auto expected = zz::Reference(srgb.profile, kColorRgb, press.profile, TYPE_CMYK_16, row.intent,
                                            colors.data(), colors.size(), 8);
        // A CMYK COLOR is four 16-bit words, hence 4 * colors.size(). The limit of 1 is one step
        // in 65535, room for rounding only.
        EXPECT_LE(zz::MaxWordDifference(results.back().data(), expected.data(), 4 * colors.size()), 1)
            << "gamut match " << row.gamutMatch;
    }
    // This profile has one table for the three others, but absolute and
    // relative (kIntentPairs[3] and [1]) differ.
    EXPECT_GT(zz::MaxWordDifference(results[1].data(), results[3].data(), 4 * colors.size()), 256);
}

// A CMYK output profile whose BToA0/1/2 tables each give one constant
// color, 0x1000 * (table + 1) in every channel, so the table used shows.
void WriteIntentProfile(const std::string& path) {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    // For a version 2 profile lcms2 writes the pipelines as 16-bit lookup tables, which hold the
    // constants exactly.
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const cmsTagSignature tags[3] = {cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag};
    for (int table = 0; table < 3; ++table) {
        // Two grid points on each of three Lab axes give 8 nodes, with four CMYK words each.
        cmsUInt16Number grid[8 * 4];
        // With all nodes equal, interpolation gives the constant for any input: 0x1000 for table
        // 0, 0x2000 for table 1 and 0x3000 for table 2.
        for (cmsUInt16Number& v : grid) v = static_cast<cmsUInt16Number>(0x1000 * (table + 1));
        cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 4);
        // The pipeline takes over the stage, so the stage is not freed on its own.
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 3, 4, grid));
        cmsWriteTag(p, tags[table], lut);
        // cmsWriteTag keeps a copy, so the pipeline can go before the profile is saved.
        cmsPipelineFree(lut);
    }
    // An input direction too, which lcms2 wants of a complete profile.
    cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 4, 3);
    // Four CMYK axes of two points give 16 nodes with three Lab words each. Zeros will do, since
    // the profile is used only as a destination.
    cmsUInt16Number grid[16 * 3] = {};
    cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, grid));
    cmsWriteTag(p, cmsSigAToB0Tag, a2b);
    cmsPipelineFree(a2b);
    EXPECT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
    cmsCloseProfile(p);
}

TEST(DavadurCreate, GamutMatchPicksTheProfileTable) {
    zz::TempDir dir;
    WriteIntentProfile(dir / "intents.icc");
    auto dest = zz::ProfileHandle::StandIn(dir / "intents.icc");
    // There is no table for absolute colorimetric; lcms2 uses the relative one, BToA1, and so the
    // last row expects 0x2000 again.
    const struct {
        LONG gamutMatch;
        WORD expected;  // perceptual table 0, relative 1, saturation 2
    } rows[] = {{LCS_GM_IMAGES, 0x1000},
                {LCS_GM_GRAPHICS, 0x2000},
                {LCS_GM_BUSINESS, 0x3000},
                {LCS_GM_ABS_COLORIMETRIC, 0x2000}};
    for (const auto& row : rows) {
        zz::Xform xform(SrgbColorSpace(row.gamutMatch), dest.get());
        ASSERT_TRUE(xform) << row.gamutMatch;
        // Any input would do, as the tables are constant.
        const auto out = ToCmyk(xform.get(), {zz::Rgb(0x8000, 0x4000, 0x2000)});
        // Cyan and black are the first and last channels, so a result with shifted or missing
        // words shows too.
        EXPECT_EQ(out[0].cmyk.cyan, row.expected) << row.gamutMatch;
        EXPECT_EQ(out[0].cmyk.black, row.expected) << row.gamutMatch;
    }
}

TEST(DavadurCreate, SourceIsTheBuiltInSrgbOrTheFileNamed) {
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::RefProfile press(zz::System32("color/default_cmyk.icc"));
    zz::RefProfile builtIn(cmsCreate_sRGBProfile());
    zz::RefProfile adobe("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    const std::vector<COLOR> colors = zz::RgbGrid(4);
    LOGCOLORSPACEA windows = SrgbColorSpace();
    windows.lcsCSType = LCS_WINDOWS_COLOR_SPACE;
    // A file name wins over the type.
    LOGCOLORSPACEA adobeByPath = zz::FileSpace(zz::WinPath("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
    // Were the type to win, this row would give built-in sRGB colors and miss the Adobe RGB
    // reference.
    adobeByPath.lcsCSType = LCS_sRGB;
    // The rows only borrow the reference handles; the RefProfile objects above own them and must
    // outlive the loop.
    const struct {
        const char* what;
        LOGCOLORSPACEA cs;
        cmsHPROFILE reference;
    } rows[] = {
        {"LCS_sRGB", SrgbColorSpace(), builtIn.profile},
        {"LCS_WINDOWS_COLOR_SPACE", windows, builtIn.profile},
        {"file by path", adobeByPath, adobe.profile},
    };
    for (const auto& row : rows) {
        zz::Xform xform(row.cs, cmyk.get());
        ASSERT_TRUE(xform) << row.what;
        const auto got = ToCmyk(xform.get(), colors);
        const auto expected = zz::Reference(row.reference, kColorRgb, press.profile, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                            colors.data(), colors.size(), 8);
        EXPECT_LE(zz::MaxWordDifference(got.data(), expected.data(), 4 * colors.size()), 1) << row.what;
    }

    // A bare name is a file in the system directory's color/.
    zz::Xform bare(zz::FileSpace("sRGB.icc"), cmyk.get());
    ASSERT_TRUE(bare);
    zz::RefProfile bundled(zz::System32("color/sRGB.icc"));
    const auto got = ToCmyk(bare.get(), colors);
    const auto expected = zz::Reference(bundled.profile, kColorRgb, press.profile, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                        colors.data(), colors.size(), 8);
    EXPECT_LE(zz::MaxWordDifference(got.data(), expected.data(), 4 * colors.size()), 1);
}

// The same color space is described twice, as a module record and as an lcms2 profile, and the two
// must agree closely.
TEST(DavadurCreate, CalibratedRgbUsesEndpointsAndGammas) {
    // Adobe RGB (1998) primaries, D65 white, gamma 2.2, given as the XYZ of
    // each primary at full drive (2.30 fixed point) and 16.16 gammas; the
    // white is their sum.
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    // The third numbers are luminances that add up to 1, the Y of white. They scale the endpoints;
    // the lcms2 profile takes its balance from the white point instead.
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 0.297361}, {0.21, 0.71, 0.627355}, {0.15, 0.06, 0.075285}};
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_GRAPHICS);
    cs.lcsCSType = LCS_CALIBRATED_RGB;
    CIEXYZ* endpoints[3] = {&cs.lcsEndpoints.ciexyzRed, &cs.lcsEndpoints.ciexyzGreen, &cs.lcsEndpoints.ciexyzBlue};
    const cmsCIExyY* xyY[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
    for (int i = 0; i < 3; ++i) {
        cmsCIEXYZ xyz;
        // For red, Y stays 0.297361 and X is 0.64 / 0.33 * 0.297361, about 0.5767. The cast below
        // then cuts Y * 2^30 to 319288942.
        cmsxyY2XYZ(&xyz, xyY[i]);
        *endpoints[i] = CIEXYZ{static_cast<FXPT2DOT30>(xyz.X * (1 << 30)), static_cast<FXPT2DOT30>(xyz.Y * (1 << 30)),
                               static_cast<FXPT2DOT30>(xyz.Z * (1 << 30))};
    }
    // 2.2 * 65536 is 144179.2; adding 0.5 before the cast rounds to nearest and gives 144179, or
    // 0x23333.
    cs.lcsGammaRed = cs.lcsGammaGreen = cs.lcsGammaBlue = static_cast<DWORD>(2.2 * 65536 + 0.5);

    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    zz::RefProfile calibrated(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile holds its own copies of the curve, which stood for all three channels and is
    // freed once.
    cmsFreeToneCurve(gamma);
    zz::RefProfile press(zz::System32("color/default_cmyk.icc"));

    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::Xform xform(cs, cmyk.get());
    ASSERT_TRUE(xform);
    const std::vector<COLOR> colors = zz::RgbGrid(5);
    const auto got = ToCmyk(xform.get(), colors);
    const auto expected = zz::Reference(calibrated.profile, kColorRgb, press.profile, TYPE_CMYK_16,
                                        INTENT_RELATIVE_COLORIMETRIC, colors.data(), colors.size(), 8);
    // The fixed-point endpoints round the primaries a little.
    EXPECT_LE(zz::MaxWordDifference(got.data(), expected.data(), 4 * colors.size()), 64);
    // And the result is not plain sRGB's.
    zz::Xform srgb(SrgbColorSpace(LCS_GM_GRAPHICS), cmyk.get());
    const auto plain = ToCmyk(srgb.get(), colors);
    // The bound lies far above the 64 allowed against the reference, so a module that ignored the
    // endpoints and gammas could not pass both checks.
    EXPECT_GT(zz::MaxWordDifference(got.data(), plain.data(), 4 * colors.size()), 1000);
}

}  // namespace

// A handle that is no live transform (deleted already, a profile handle
// passed by mistake, NULL) is refused by every entry point with
// ERROR_INVALID_HANDLE, and nothing is written. The deleted one had its
// one-color Lab-to-CMYK road made, which answers without any other check.
TEST(DavadurHandles, DeadOrForeignHandlesAreRefusedByEveryEntry) {
    auto cmyk = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    LOGCOLORSPACEA cs = SrgbColorSpace();
    HCMTRANSFORM deleted = Module().create(&cs, cmyk.get(), nullptr);
    ASSERT_NE(deleted, nullptr);
    COLOR in = zz::IccLab(50, 10, -10);
    COLOR out{};
    ASSERT_TRUE(Module().lab2cmyk(deleted, &in, 1, COLOR_Lab, &out, COLOR_CMYK));
    // The same single color again, so the deletion comes after both a first and a repeated use.
    ASSERT_TRUE(Module().lab2cmyk(deleted, &in, 1, COLOR_Lab, &out, COLOR_CMYK));
    // From here on only the value of the handle is used, to show that it no longer names a
    // transform.
    ASSERT_TRUE(Module().remove(deleted));

    const struct {
        const char* what;
        HCMTRANSFORM handle;
    } handles[] = {{"deleted", deleted}, {"profile handle", static_cast<HCMTRANSFORM>(cmyk.get())}, {"NULL", nullptr}};
    for (const auto& h : handles) {
        // The entry is called while the arguments are evaluated, so its error code and buffer are
        // final when this body reads them. A failed ASSERT leaves only the lambda, and the
        // remaining entries are still tried.
        const auto refused = [&h](const char* entry, BOOL result, const void* written, size_t bytes) {
            EXPECT_FALSE(result) << h.what << ", " << entry;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << h.what << ", " << entry;
            const auto* b = static_cast<const uint8_t*>(written);
            for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(b[i], 0xA5) << h.what << ", " << entry;
        };
        // Two slots for one color: the pattern check covers the second as well, which catches
        // writing past the count.
        COLOR colors[2];
        uint8_t bytes[16];
        std::memset(colors, 0xA5, sizeof colors);
        SetLastError(0);
        refused("CMTranslateColors", Module().colors(h.handle, &in, 1, COLOR_RGB, colors, COLOR_CMYK), colors,
                sizeof colors);
        SetLastError(0);
        // The buffer is not refilled, because the check just made requires that the pattern is
        // still whole.
        refused("CMLab2CMYK", Module().lab2cmyk(h.handle, &in, 1, COLOR_Lab, colors, COLOR_CMYK), colors,
                sizeof colors);
        std::memset(bytes, 0xA5, sizeof bytes);
        SetLastError(0);
        refused("CMCheckColors", Module().check(h.handle, &in, 1, COLOR_RGB, bytes), bytes, sizeof bytes);
        const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
        SetLastError(0);
        // Two RGB triplets would become two CMYK quads, 8 of the 16 bytes, so half the buffer
        // guards against writing too far.
        refused("CMTranslateRGBs",
                Module().rgbs(h.handle, const_cast<uint8_t*>(rgb), BM_RGBTRIPLETS, 2, 1, 0, bytes, BM_CMYKQUADS, 0,
                              nullptr, 0),
                bytes, sizeof bytes);
        SetLastError(0);
        // Deleting has no output, so the length of 0 skips the pattern check. For the deleted
        // handle this is a second deletion, which must fail like the rest.
        refused("CMDeleteTransform", Module().remove(h.handle), nullptr, 0);
    }
}
