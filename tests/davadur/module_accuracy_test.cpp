// What davadur computes for the colors a press cares about, against lcms2
// called directly with the same flags: paper white, black, the primaries and
// a Lab lattice through the bundled CMYK profile and Debian's, every intent,
// with and without black point compensation, and proofs.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "davadur_fixture.h"

namespace {

using zz::IntentPair;
using zz::kIntentPairs;
using zz::Module;

constexpr cmsUInt32Number kColorRgb = TYPE_RGB_16 | EXTRA_SH(1);
constexpr cmsUInt32Number kColorLab = TYPE_Lab_16 | EXTRA_SH(1);
constexpr cmsUInt32Number kColorCmyk = TYPE_CMYK_16;

// The bundled press profile and the CMYK output profiles Debian ships
// (libgs-common).
std::vector<std::string> CmykProfiles() {
    return {zz::System32("color/default_cmyk.icc"), "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
            "/usr/share/color/icc/ghostscript/gray_to_k.icc"};
}

cmsUInt32Number Lcms2Flags(DWORD flags) {
    return (flags & ZIZAVAZ_BLACK_POINT_COMPENSATION) != 0 ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
}

std::string Describe(const std::string& profile, const IntentPair& intent, DWORD flags) {
    return profile + ", intent " + std::to_string(intent.intent) + ", flags " + std::to_string(flags);
}

std::vector<COLOR> LabLattice(int steps) {
    std::vector<COLOR> colors;
    for (int l = 0; l < steps; ++l) {
        for (int a = 0; a < steps; ++a) {
            for (int b = 0; b < steps; ++b) {
                COLOR c;
                std::memset(&c, 0, sizeof c);
                const auto at = [steps](int i) { return static_cast<WORD>(i * 0xFFFF / (steps - 1)); };
                c.Lab.L = at(l);
                c.Lab.a = at(a);
                c.Lab.b = at(b);
                colors.push_back(c);
            }
        }
    }
    return colors;
}

// Lab colors (16-bit, what TranslateColors and TranslateLab2Cmyk's misses
// pass) are evaluated through the profiles' own stages: identical to lcms2
// unoptimized over a 33-point lattice, and paper white is no ink at all
// where the profile says so.
TEST(DavadurAccuracy, LabInputIsTheProfilesOwnArithmetic) {
    zz::RefProfile lab(cmsCreateLab4Profile(nullptr));
    const std::vector<COLOR> lattice = LabLattice(33);
    const COLOR paper = zz::IccLab(100, 0, 0);
    for (const std::string& path : CmykProfiles()) {
        auto handle = zz::ProfileHandle::StandIn(path);
        zz::RefProfile press(path);
        for (const IntentPair& intent : kIntentPairs) {
            for (DWORD flags : {DWORD{0}, DWORD{ZIZAVAZ_BLACK_POINT_COMPENSATION}}) {
                const std::string what = Describe(path, intent, flags);
                LOGCOLORSPACEA cs = SrgbColorSpace(intent.gamutMatch);
                zz::Xform xform(cs, handle.get(), nullptr, flags);
                ASSERT_TRUE(xform) << what;
                std::vector<COLOR> out(lattice.size());
                ASSERT_TRUE(Module().colors(xform.get(), const_cast<COLOR*>(lattice.data()),
                                            static_cast<DWORD>(lattice.size()), COLOR_Lab, out.data(), COLOR_CMYK))
                    << what;
                const auto want = zz::Reference(lab.profile, kColorLab, press.profile, kColorCmyk, intent.intent,
                                                lattice.data(), lattice.size(), 8, nullptr,
                                                cmsFLAGS_NOOPTIMIZE | Lcms2Flags(flags));
                EXPECT_EQ(zz::MaxWordDifference(out.data(), want.data(), 4 * out.size()), 0) << what;

                COLOR ink;
                ASSERT_TRUE(Module().lab2cmyk(xform.get(), const_cast<COLOR*>(&paper), 1, COLOR_Lab, &ink, COLOR_CMYK))
                    << what;
                if (intent.intent != INTENT_ABSOLUTE_COLORIMETRIC) {
                    EXPECT_EQ(ink.cmyk.cyan | ink.cmyk.magenta | ink.cmyk.yellow | ink.cmyk.black, 0)
                        << what << ": paper white takes no ink";
                }
            }
        }
    }
}

// White, black and the primaries both ways through each press profile:
// within one 16-bit step of lcms2 with the same intent and flags for 16-bit
// RGB and CMYK colors (davadur's row kernel evaluates lcms2's table),
// identical for an 8-bit bitmap. Black point compensation changes the answer for some color
// of every profile, so the two transforms, made from the same contents, do
// not share a table. Every other bit of the flags is ignored.
TEST(DavadurAccuracy, PrimariesMatchLcms2WithTheSameFlags) {
    constexpr DWORD kUnknownBits = ~DWORD{ZIZAVAZ_BLACK_POINT_COMPENSATION | ZIZAVAZ_PROOF_ABSOLUTE |
                                          ZIZAVAZ_PRESERVE_K_ONLY | ZIZAVAZ_PRESERVE_K_PLANE};
    zz::RefProfile srgb(cmsCreate_sRGBProfile());
    auto srgbHandle = zz::ProfileHandle::StandIn(zz::System32("color/sRGB.icc"));
    zz::RefProfile srgbFile(zz::System32("color/sRGB.icc"));
    std::vector<COLOR> rgb;
    for (int i = 0; i < 8; ++i) {
        rgb.push_back(zz::Rgb(i & 1 ? 0xFFFF : 0, i & 2 ? 0xFFFF : 0, i & 4 ? 0xFFFF : 0));
    }
    std::vector<COLOR> cmyk;
    for (int i = 0; i < 16; ++i) {
        COLOR c;
        std::memset(&c, 0, sizeof c);
        c.cmyk = CMYKCOLOR{static_cast<WORD>(i & 1 ? 0xFFFF : 0), static_cast<WORD>(i & 2 ? 0xFFFF : 0),
                           static_cast<WORD>(i & 4 ? 0xFFFF : 0), static_cast<WORD>(i & 8 ? 0xFFFF : 0)};
        cmyk.push_back(c);
    }
    for (const std::string& path : CmykProfiles()) {
        auto handle = zz::ProfileHandle::StandIn(path);
        zz::RefProfile press(path);
        for (const IntentPair& intent : kIntentPairs) {
            std::vector<COLOR> withoutBpc;
            for (DWORD flags : {DWORD{0}, DWORD{ZIZAVAZ_BLACK_POINT_COMPENSATION}, kUnknownBits}) {
                const std::string what = Describe(path, intent, flags);
                zz::Xform toPress(SrgbColorSpace(intent.gamutMatch), handle.get(), nullptr, flags);
                zz::Xform fromPress(zz::FileSpace(path, intent.gamutMatch), srgbHandle.get(), nullptr, flags);
                ASSERT_TRUE(toPress && fromPress) << what;
                std::vector<COLOR> inks(rgb.size());
                std::vector<COLOR> screen(cmyk.size());
                ASSERT_TRUE(Module().colors(toPress.get(), rgb.data(), static_cast<DWORD>(rgb.size()), COLOR_RGB,
                                            inks.data(), COLOR_CMYK));
                ASSERT_TRUE(Module().colors(fromPress.get(), cmyk.data(), static_cast<DWORD>(cmyk.size()), COLOR_CMYK,
                                            screen.data(), COLOR_RGB));
                const auto wantInks = zz::Reference(srgb.profile, kColorRgb, press.profile, kColorCmyk, intent.intent,
                                                    rgb.data(), rgb.size(), 8, nullptr, Lcms2Flags(flags));
                const auto wantScreen = zz::Reference(press.profile, kColorCmyk, srgbFile.profile, kColorRgb,
                                                      intent.intent, cmyk.data(), cmyk.size(), 8, nullptr,
                                                      Lcms2Flags(flags));
                EXPECT_LE(zz::MaxWordDifference(inks.data(), wantInks.data(), 4 * inks.size()), 1) << what;
                EXPECT_LE(zz::MaxWordDifference(screen.data(), wantScreen.data(), 4 * screen.size()), 1) << what;

                // The same primaries as an 8-bit bitmap (BM_BGRTRIPLETS is
                // red first): identical to lcms2.
                std::vector<uint8_t> pixels;
                for (const COLOR& c : rgb) {
                    pixels.insert(pixels.end(),
                                  {static_cast<uint8_t>(c.rgb.red >> 8), static_cast<uint8_t>(c.rgb.green >> 8),
                                   static_cast<uint8_t>(c.rgb.blue >> 8)});
                }
                std::vector<uint8_t> quads(4 * rgb.size());
                ASSERT_TRUE(Module().rgbs(toPress.get(), pixels.data(), BM_BGRTRIPLETS, static_cast<DWORD>(rgb.size()),
                                          1, 0, quads.data(), BM_CMYKQUADS, 0, nullptr, 0));
                EXPECT_EQ(quads, zz::Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, intent.intent,
                                               pixels.data(), rgb.size(), 4, nullptr, Lcms2Flags(flags)))
                    << what << ", 8-bit bitmap";
                if (flags == 0) {
                    withoutBpc = inks;
                } else if (flags == ZIZAVAZ_BLACK_POINT_COMPENSATION && intent.intent == INTENT_RELATIVE_COLORIMETRIC) {
                    EXPECT_GT(zz::MaxWordDifference(inks.data(), withoutBpc.data(), 4 * inks.size()), 1)
                        << what << ": compensation moves black";
                }
            }
        }
    }
}

// A proof of the press on sRGB, relative (the press's paper becomes the
// screen's white) and absolute (the paper as printed, as tificc -m3 shows
// it), with and without compensation, against lcms2's proofing transform.
TEST(DavadurAccuracy, ProofsMatchLcms2InBothProofingIntents) {
    zz::RefProfile srgb(cmsCreate_sRGBProfile());
    zz::RefProfile srgbFile(zz::System32("color/sRGB.icc"));
    auto srgbHandle = zz::ProfileHandle::StandIn(zz::System32("color/sRGB.icc"));
    const std::vector<COLOR> grid = zz::RgbGrid(9);
    std::vector<COLOR> rgbOut[2];
    for (const std::string& path : CmykProfiles()) {
        auto pressHandle = zz::ProfileHandle::StandIn(path);
        zz::RefProfile press(path);
        for (DWORD flags :
             {DWORD{0}, DWORD{ZIZAVAZ_PROOF_ABSOLUTE}, DWORD{ZIZAVAZ_PROOF_ABSOLUTE | ZIZAVAZ_BLACK_POINT_COMPENSATION},
              DWORD{ZIZAVAZ_BLACK_POINT_COMPENSATION}}) {
            const bool absolute = (flags & ZIZAVAZ_PROOF_ABSOLUTE) != 0;
            const std::string what = path + " proof" + (absolute ? " absolute" : " relative") +
                                     ((flags & ZIZAVAZ_BLACK_POINT_COMPENSATION) != 0 ? ", BPC" : "");
            zz::Xform proof(SrgbColorSpace(LCS_GM_IMAGES), srgbHandle.get(), pressHandle.get(), flags);
            ASSERT_TRUE(proof) << what;
            std::vector<COLOR> out(grid.size());
            ASSERT_TRUE(Module().colors(proof.get(), const_cast<COLOR*>(grid.data()), static_cast<DWORD>(grid.size()),
                                        COLOR_RGB, out.data(), COLOR_RGB));
            const auto want = zz::Reference(srgb.profile, kColorRgb, srgbFile.profile, kColorRgb, INTENT_PERCEPTUAL,
                                            grid.data(), grid.size(), 8, press.profile,
                                            cmsFLAGS_SOFTPROOFING | Lcms2Flags(flags),
                                            absolute ? INTENT_ABSOLUTE_COLORIMETRIC : INTENT_RELATIVE_COLORIMETRIC);
            EXPECT_LE(zz::MaxWordDifference(out.data(), want.data(), 4 * out.size()), 1) << what;
            if ((flags & ZIZAVAZ_BLACK_POINT_COMPENSATION) == 0) rgbOut[absolute] = out;
        }
        // The grid's last color is white: the absolute proof shows the
        // press's paper, not the screen's white.
        const COLOR& relativeWhite = rgbOut[0].back();
        const COLOR& paperWhite = rgbOut[1].back();
        EXPECT_NE(std::memcmp(&relativeWhite, &paperWhite, sizeof(COLOR)), 0) << path;
    }
}

// 16-bit RGB into RGB between matrix-shaper profiles: within 2 16-bit
// steps of lcms2 unoptimized over a 65-point lattice, and into a profile
// with sampled curves (sRGB.icc, Rec709.icc) its very words: their output
// tables are exact, and a word off at the table's input would be up to 13
// off in the dark. lcms2's default table is off by up to 4 8-bit levels in
// the dark greens of sRGB to Adobe RGB, its prelinearized one by up to 194
// steps into sRGB.icc.
TEST(DavadurAccuracy, SixteenBitRgbToRgbIsWithinTwoSteps) {
    zz::RefProfile srgb(cmsCreate_sRGBProfile());
    std::vector<COLOR> lattice;
    for (int r = 0; r < 65; ++r) {
        for (int g = 0; g < 65; ++g) {
            for (int b = 0; b < 65; ++b) {
                const auto at = [](int i) { return static_cast<WORD>(i * 0xFFFF / 64); };
                lattice.push_back(zz::Rgb(at(r), at(g), at(b)));
            }
        }
    }
    const std::string colord = "/usr/share/color/icc/colord/";
    const struct {
        std::string path;
        int steps;
    } cases[] = {{zz::System32("color/sRGB.icc"), 0},
                 {colord + "AdobeRGB1998.icc", 2},
                 {colord + "ProPhotoRGB.icc", 2},
                 {colord + "Rec709.icc", 0}};
    for (const auto& [path, steps] : cases) {
        auto handle = zz::ProfileHandle::StandIn(path);
        zz::RefProfile dest(path);
        zz::Xform xform(SrgbColorSpace(LCS_GM_GRAPHICS), handle.get());
        ASSERT_TRUE(xform) << path;
        std::vector<COLOR> out(lattice.size());
        ASSERT_TRUE(Module().colors(xform.get(), lattice.data(), static_cast<DWORD>(lattice.size()), COLOR_RGB,
                                    out.data(), COLOR_RGB));
        const auto exact = zz::Reference(srgb.profile, kColorRgb, dest.profile, kColorRgb, INTENT_RELATIVE_COLORIMETRIC,
                                         lattice.data(), lattice.size(), 8, nullptr, cmsFLAGS_NOOPTIMIZE);
        EXPECT_LE(zz::MaxWordDifference(out.data(), exact.data(), 4 * out.size()), steps) << path;
        int levels = 0;
        const auto* got = reinterpret_cast<const WORD*>(out.data());
        const auto* want = reinterpret_cast<const WORD*>(exact.data());
        for (size_t i = 0; i < 4 * out.size(); ++i) {
            levels = std::max(levels, std::abs((got[i] + 128) / 257 - (want[i] + 128) / 257));
        }
        EXPECT_LE(levels, 1) << path << ": 8-bit levels from the profiles' own arithmetic";
    }
}

}  // namespace
