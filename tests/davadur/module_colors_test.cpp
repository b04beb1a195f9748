// CMTranslateColors, CMLab2CMYK and CMCheckColors against lcms2 on the same
// profiles.
#include <cmath>
#include <cstring>

#include "davadur_fixture.h"

namespace {

using zz::Module;

// Runs colors through Module().colors, lab2cmyk and check and compares the results with lcms2
// transforms built from matching profiles. DavadurColors holds the transform under test next to
// the reference profiles, and Expected produces the lcms2 translation; DavadurCheck adds the same
// pairing for gamut checks. Translated words may differ from lcms2 by 1, while gamut flags and
// scores must agree exactly. Other tests cover refused arguments, arrays that overlap, and
// proofing through a third profile.
constexpr cmsUInt32Number kColorRgb = TYPE_RGB_16 | EXTRA_SH(1);
// In these formats EXTRA_SH(1) makes lcms2 skip one 16-bit word after the three channels, so a
// pixel takes 8 bytes like a COLOR and a COLOR array can be read directly.
constexpr cmsUInt32Number kColorLab = TYPE_Lab_16 | EXTRA_SH(1);
constexpr cmsUInt32Number kColorXyz = TYPE_XYZ_16 | EXTRA_SH(1);

class DavadurColors : public ::testing::Test {
protected:
    // Declared before xform, which is built from it. press opens the same profile file for the
    // lcms2 side.
    zz::ProfileHandle cmykHandle = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::RefProfile press{zz::System32("color/default_cmyk.icc")};
    zz::RefProfile srgb{cmsCreate_sRGBProfile()};
    zz::RefProfile lab{cmsCreateLab4Profile(nullptr)};
    zz::Xform xform{SrgbColorSpace(), cmykHandle.get()};

    // 16-bit Lab colors are davadur's exact values: lcms2 unoptimized.
    std::vector<COLOR> Expected(cmsHPROFILE in, cmsUInt32Number format, const std::vector<COLOR>& colors) {
        std::vector<COLOR> out(colors.size());
        const cmsUInt32Number flags = T_COLORSPACE(format) == PT_Lab ? cmsFLAGS_NOOPTIMIZE : 0;
        // The 8 is the size of an output pixel, four 16-bit inks, which is also the size of a
        // COLOR; the copy below depends on the two being equal.
        const auto bytes = zz::Reference(in, format, press.profile, TYPE_CMYK_16, INTENT_PERCEPTUAL, colors.data(),
                                         colors.size(), 8, nullptr, flags);
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return out;
    }
};

// 125 colors: five lightness values times five each for a and b, with the neutral axis and
// strongly colored points on both sides of it.
std::vector<COLOR> LabGrid() {
    std::vector<COLOR> colors;
    for (double L : {0.0, 25.0, 50.0, 75.0, 100.0}) {
        for (double a : {-100.0, -30.0, 0.0, 40.0, 110.0}) {
            for (double b : {-110.0, -20.0, 0.0, 60.0, 120.0}) colors.push_back(zz::IccLab(L, a, b));
        }
    }
    return colors;
}

TEST_F(DavadurColors, EveryInputTypeTranslatesLikeLcms2) {
    ASSERT_TRUE(xform);
    const std::vector<COLOR> rgb = zz::RgbGrid(6);
    const std::vector<COLOR> labs = LabGrid();
    std::vector<COLOR> xyz;
    for (const COLOR& c : rgb) xyz.push_back(c);  // any 16-bit triples are valid XYZ encodings
    zz::RefProfile xyzProfile(cmsCreateXYZProfile());
    // The entry point is a column too, so CMLab2CMYK goes through the same comparison as
    // CMTranslateColors. The colors are held by reference; rgb, labs and xyz have to outlive the
    // table.
    const struct {
        const char* what;
        PFN_CMTranslateColors entry;
        COLORTYPE type;
        const std::vector<COLOR>& colors;
        cmsHPROFILE reference;
        cmsUInt32Number format;
    } rows[] = {
        {"RGB", Module().colors, COLOR_RGB, rgb, srgb.profile, kColorRgb},
        {"3 channels in RGB", Module().colors, COLOR_3_CHANNEL, rgb, srgb.profile, kColorRgb},
        // Lab and XYZ inputs are what they say on this sRGB-to-CMYK
        // transform: translated from that space, the sRGB profile unused.
        {"Lab", Module().colors, COLOR_Lab, labs, lab.profile, kColorLab},
        {"XYZ", Module().colors, COLOR_XYZ, xyz, xyzProfile.profile, kColorXyz},
        {"Lab through CMLab2CMYK", Module().lab2cmyk, COLOR_Lab, labs, lab.profile, kColorLab},
    };
    for (const auto& row : rows) {
        std::vector<COLOR> out(row.colors.size());
        ASSERT_TRUE(row.entry(xform.get(), const_cast<COLOR*>(row.colors.data()), static_cast<DWORD>(out.size()),
                              row.type, out.data(), COLOR_CMYK))
            << row.what;
        const auto expected = Expected(row.reference, row.format, row.colors);
        EXPECT_LE(zz::MaxWordDifference(out.data(), expected.data(), 4 * out.size()), 1) << row.what;
    }
}

TEST_F(DavadurColors, TypesThatDoNotFitTheTransformAreRefused) {
    ASSERT_TRUE(xform);
    auto rgbHandle = zz::ProfileHandle::StandIn(zz::System32("color/sRGB.icc"));
    zz::Xform toRgb(SrgbColorSpace(), rgbHandle.get());
    ASSERT_TRUE(toRgb);
    const struct {
        const char* what;
        PFN_CMTranslateColors entry;
        HCMTRANSFORM transform;
        COLORTYPE in;
        COLORTYPE out;
    } rows[] = {
        {"RGB out of a CMYK destination", Module().colors, xform.get(), COLOR_RGB, COLOR_RGB},
        {"Lab out of a CMYK destination", Module().colors, xform.get(), COLOR_RGB, COLOR_Lab},
        {"CMYK into an RGB source", Module().colors, xform.get(), COLOR_CMYK, COLOR_CMYK},
        {"gray into an RGB source", Module().colors, xform.get(), COLOR_GRAY, COLOR_CMYK},
        {"Yxy", Module().colors, xform.get(), COLOR_Yxy, COLOR_CMYK},
        {"named", Module().colors, xform.get(), COLOR_NAMED, COLOR_CMYK},
        {"5 channels", Module().colors, xform.get(), COLOR_5_CHANNEL, COLOR_CMYK},
        {"type 0", Module().colors, xform.get(), static_cast<COLORTYPE>(0), COLOR_CMYK},
        {"type 15", Module().colors, xform.get(), COLOR_RGB, static_cast<COLORTYPE>(15)},
        {"Lab2CMYK from RGB", Module().lab2cmyk, xform.get(), COLOR_RGB, COLOR_CMYK},
        {"Lab2CMYK to RGB", Module().lab2cmyk, toRgb.get(), COLOR_Lab, COLOR_RGB},
        {"Lab2CMYK with an RGB destination", Module().lab2cmyk, toRgb.get(), COLOR_Lab, COLOR_CMYK},
    };
    for (const auto& row : rows) {
        COLOR in[2] = {zz::IccLab(50, 10, 10), zz::IccLab(60, 0, 0)};
        COLOR out[2];
        // A refused call must leave the output alone. reserved1 overlays the first four bytes of a
        // COLOR, so the marker has to read back there as 0xA5A5A5A5.
        std::memset(out, 0xA5, sizeof out);
        SetLastError(0);
        EXPECT_FALSE(row.entry(row.transform, in, 2, row.in, out, row.out)) << row.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << row.what;
        for (const COLOR& c : out) EXPECT_EQ(c.reserved.reserved1, 0xA5A5A5A5u) << row.what;
    }

    COLOR color = zz::Rgb(1, 2, 3);
    SetLastError(0);
    EXPECT_FALSE(Module().colors(xform.get(), nullptr, 1, COLOR_RGB, &color, COLOR_CMYK));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Module().check(xform.get(), &color, 1, COLOR_RGB, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A count of zero succeeds even with both array pointers null, while a null input with a count
    // of 1 is refused above.
    EXPECT_TRUE(Module().colors(xform.get(), nullptr, 0, COLOR_RGB, nullptr, COLOR_CMYK));
    EXPECT_FALSE(Module().colors(nullptr, &color, 1, COLOR_RGB, &color, COLOR_CMYK));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DavadurColors, ArraysThatShareMemoryGiveTheSameResults) {
    ASSERT_TRUE(xform);
    const std::vector<COLOR> colors = zz::RgbGrid(5);
    const size_t n = colors.size();
    const auto expected = Expected(srgb.profile, kColorRgb, colors);
    // The same array; the output one color ahead of the input; one behind.
    for (int shift : {0, 1, -1}) {
        // One spare color makes room for either shift. For -1 the input starts at index 1 and the
        // output at 0; for 1 the output ends at index n. In that last case a plain forward loop
        // would overwrite color 1 with result 0 before reading it.
        std::vector<COLOR> buffer(n + 1);
        COLOR* in = buffer.data() + (shift < 0 ? 1 : 0);
        COLOR* out = in + shift;
        std::memcpy(in, colors.data(), n * sizeof(COLOR));
        ASSERT_TRUE(Module().colors(xform.get(), in, static_cast<DWORD>(n), COLOR_RGB, out, COLOR_CMYK)) << shift;
        EXPECT_LE(zz::MaxWordDifference(out, expected.data(), 4 * n), 1) << "shift " << shift;
    }
}

TEST(DavadurProofing, TargetIsSimulatedOnTheDestination) {
    auto screen = zz::ProfileHandle::StandIn(zz::System32("color/sRGB.icc"));
    auto press = zz::ProfileHandle::StandIn(zz::System32("color/default_cmyk.icc"));
    zz::Xform plain(SrgbColorSpace(), screen.get());
    zz::Xform proof(SrgbColorSpace(), screen.get(), press.get());
    ASSERT_TRUE(plain);
    ASSERT_TRUE(proof);
    const std::vector<COLOR> colors = zz::RgbGrid(5);
    std::vector<COLOR> direct(colors.size());
    std::vector<COLOR> simulated(colors.size());
    auto* in = const_cast<COLOR*>(colors.data());
    const auto n = static_cast<DWORD>(colors.size());
    ASSERT_TRUE(Module().colors(plain.get(), in, n, COLOR_RGB, direct.data(), COLOR_RGB));
    // Compared twice below: it must be close to lcms2's soft proof, and somewhere more than 0x2000
    // (8192 of 65535) away from the unproofed result. The second comparison catches a proofing
    // profile that is ignored.
    ASSERT_TRUE(Module().colors(proof.get(), in, n, COLOR_RGB, simulated.data(), COLOR_RGB));

    zz::RefProfile srgb(cmsCreate_sRGBProfile());
    zz::RefProfile screenRef(zz::System32("color/sRGB.icc"));
    zz::RefProfile pressRef(zz::System32("color/default_cmyk.icc"));
    // cmsFLAGS_SOFTPROOFING is what makes lcms2 apply the press profile; without it the proofing
    // profile has no effect.
    const auto expected = zz::Reference(srgb.profile, kColorRgb, screenRef.profile, kColorRgb, INTENT_PERCEPTUAL,
                                        colors.data(), colors.size(), 8, pressRef.profile, cmsFLAGS_SOFTPROOFING);
    EXPECT_LE(zz::MaxWordDifference(simulated.data(), expected.data(), 4 * colors.size()), 1);
    // A saturated blue cannot be printed: the proof shows it duller.
    EXPECT_GT(zz::MaxWordDifference(simulated.data(), direct.data(), 4 * colors.size()), 0x2000);
}

class DavadurCheck : public DavadurColors {
protected:
    // lcms2's own gamut check of sRGB colors against the press profile.
    std::vector<bool> Lcms2OutOfGamut(const std::vector<COLOR>& colors) {
        // lcms2 writes these words in place of a color it finds out of gamut. Read as 16-bit Lab
        // they mean L 100 with a and b at -128, which no translated sRGB color comes near, so the
        // marker is not mistaken for a result.
        const cmsUInt16Number alarm[cmsMAXCHANNELS] = {0xFFFF, 0, 0};
        // The alarm codes belong to lcms2's default context, not to one transform, so they are set
        // before the check runs.
        cmsSetAlarmCodes(alarm);
        const auto out = zz::Reference(srgb.profile, kColorRgb, lab.profile, TYPE_Lab_16, INTENT_PERCEPTUAL,
                                       colors.data(), colors.size(), 6, press.profile, cmsFLAGS_GAMUTCHECK);
        std::vector<bool> flags;
        for (size_t i = 0; i < colors.size(); ++i) {
            uint16_t w[3];
            std::memcpy(w, out.data() + 6 * i, 6);
            flags.push_back(w[0] == 0xFFFF && w[1] == 0 && w[2] == 0);
        }
        return flags;
    }

    // Takes its own copy because the entry point wants a writable pointer. The 0xEE fill makes a
    // result that was not written count as out of gamut.
    std::vector<BYTE> Check(std::vector<COLOR> colors, COLORTYPE type = COLOR_RGB) {
        std::vector<BYTE> result(colors.size(), 0xEE);
        EXPECT_TRUE(Module().check(xform.get(), colors.data(), static_cast<DWORD>(colors.size()), type, result.data()));
        return result;
    }
};

TEST_F(DavadurCheck, OutOfGamutAsLcms2ChecksIt) {
    ASSERT_TRUE(xform);
    const std::vector<COLOR> colors = zz::RgbGrid(7);
    const auto expected = Lcms2OutOfGamut(colors);
    const auto result = Check(colors);
    size_t out = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
        EXPECT_EQ(result[i] != 0, expected[i]) << "color " << i;
        out += expected[i] ? 1 : 0;
    }
    // The grid holds both kinds.
    EXPECT_GT(out, 10u);
    EXPECT_LT(out, colors.size() - 10);
}

TEST_F(DavadurCheck, ResultGrowsWithTheDistanceOutOfGamut) {
    ASSERT_TRUE(xform);
    // From mid gray to the full sRGB blue, which is far outside the press.
    std::vector<COLOR> ramp;
    for (int i = 0; i <= 16; ++i) {
        const auto t = static_cast<WORD>(0x8000 - i * 0x800);
        // 0x7FF rather than 0x800: at i = 16 blue becomes 0x8000 + 0x7FF0 = 0xFFF0, while 16 *
        // 0x800 would give 0x10000 and wrap to 0 in a WORD. Red and green go down to exactly 0.
        ramp.push_back(zz::Rgb(t, t, static_cast<WORD>(0x8000 + i * 0x7FF)));
    }
    const auto result = Check(ramp);
    EXPECT_EQ(result.front(), 0);
    size_t first = 0;
    while (first < result.size() && result[first] == 0) ++first;
    // There are 17 results, so first is at most 14 and at least two steps follow the first color
    // outside, leaving room for the score to grow.
    ASSERT_LT(first, result.size() - 2) << "the ramp leaves the gamut";
    EXPECT_GT(result.back(), result[first] + 10);

    // Lab input, any source: neutral gray prints, a vivid green does not.
    const auto labs = Check({zz::IccLab(50, 0, 0), zz::IccLab(88, -120, 100)}, COLOR_Lab);
    EXPECT_EQ(labs[0], 0);
    EXPECT_GT(labs[1], 10);
}

TEST_F(DavadurCheck, ResultArrayLaidOverTheColors) {
    ASSERT_TRUE(xform);
    const std::vector<COLOR> colors = zz::RgbGrid(13);
    const auto expected = Check(colors);
    std::vector<COLOR> shared = colors;
    // The results fill the last eighth of the colors' bytes: written in the
    // order checked, the first results land on colors not yet read.
    BYTE* results = reinterpret_cast<BYTE*>(shared.data()) + 7 * colors.size();
    // With 80 colors, for example, the array has 640 bytes and result 0 goes to byte 560, the
    // start of color 70. The expected values come from Check, whose results lie in an array of
    // their own.
    ASSERT_TRUE(Module().check(xform.get(), shared.data(), static_cast<DWORD>(shared.size()), COLOR_RGB, results));
    EXPECT_EQ(std::vector<BYTE>(results, results + colors.size()), expected);
}

// Just outside the gamut the result is small and exact: 1 plus the whole
// units of CIE76 difference between a color and what the press makes of
// it (lcms2's gamut check deciding which colors are outside), so 0 stays
// "in gamut" and a color a fraction of a unit out reads 1.
TEST_F(DavadurCheck, ScoreIsOnePlusTheWholeDistanceOutOfGamut) {
    ASSERT_TRUE(xform);
    std::vector<COLOR> colors;
    for (int hue = 0; hue < 360; hue += 30) {
        // Steps of 0.75 are below one unit of difference, so that colors can land just past the
        // gamut edge. 0.75 is exact in binary and the sum does not drift: 134 chroma values for
        // each of 12 hues.
        for (double chroma = 0; chroma <= 100; chroma += 0.75) {
            const double h = hue * 3.14159265358979323846 / 180;
            colors.push_back(zz::IccLab(60, chroma * std::cos(h), chroma * std::sin(h)));
        }
    }
    const auto result = Check(colors, COLOR_Lab);

    const cmsUInt16Number alarm[cmsMAXCHANNELS] = {0xFFFF, 0, 0};
    cmsSetAlarmCodes(alarm);
    // Gives only lcms2's verdict, inside or outside; the distance comes from trip.
    // cmsFLAGS_NOOPTIMIZE keeps lcms2 from replacing the steps with an approximating table, which
    // matters for colors near the edge.
    cmsHTRANSFORM flag = cmsCreateProofingTransform(lab.profile, kColorLab, lab.profile, TYPE_Lab_16, press.profile,
                                                    INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                                    cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOOPTIMIZE);
    // Lab to ink and back: the first press entry serves as output, the second as input. The
    // difference between start and end is what the press changes.
    cmsHPROFILE chain[4] = {lab.profile, press.profile, press.profile, lab.profile};
    cmsHTRANSFORM trip = cmsCreateMultiprofileTransform(chain, 4, kColorLab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC,
                                                        0);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(trip, nullptr);
    size_t nearEdge = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
        cmsUInt16Number flagged[3];
        cmsUInt16Number printed[3];
        cmsDoTransform(flag, &colors[i], flagged, 1);
        cmsDoTransform(trip, &colors[i], printed, 1);
        const cmsUInt16Number wanted[3] = {colors[i].Lab.L, colors[i].Lab.a, colors[i].Lab.b};
        cmsCIELab a;
        cmsCIELab b;
        // Both sides are decoded from 16-bit words before the difference is taken, so the rounding
        // of the test color itself does not count as distance.
        cmsLabEncoded2Float(&a, wanted);
        cmsLabEncoded2Float(&b, printed);
        const double distance = cmsDeltaE(&a, &b);
        const bool outside = flagged[0] == 0xFFFF && flagged[1] == 0 && flagged[2] == 0;
        // A color inside gives 0 whatever its distance. Outside, 0.4 gives 1 and 2.7 gives 3;
        // 253.9 gives 254, and from 254 on the score stays at 255, the most a BYTE holds.
        const int want = !outside ? 0 : distance >= 254 ? 255 : 1 + static_cast<int>(std::floor(distance));
        EXPECT_EQ(result[i], want) << "color " << i << ", " << distance << " out";
        // Counts colors outside by less than two units; the check after the loop makes sure the
        // smallest scores were really exercised.
        nearEdge += outside && want <= 2;
    }
    cmsDeleteTransform(flag);
    cmsDeleteTransform(trip);
    EXPECT_GT(nearEdge, 0u) << "no color just outside";
}

}  // namespace
