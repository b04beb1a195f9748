// 16-bit Lab colors through the library's exports with davadur: the bytes
// of lcms2 unoptimized on Debian's lcms2, whichever road the transform
// takes (the module's own tables, or lcms2's stage-by-stage evaluation),
// through TranslateColors and through TranslateLab2Cmyk's misses and hits.
// Not in the PE suites: davadur.dll carries another lcms2 release, whose
// float pipeline may differ in the last step.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "davadur_fixture.h"

namespace {

// The lattice of the encodings' ends (L 0 and 100, a and b -128 and
// +127.996, a and b 0 at 0x8080, both sides of the middle and of 0xFF00),
// then random colors.
std::vector<COLOR> LabColors() {
    const WORD ends[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8080, 0xFEFF, 0xFF00, 0xFFFE, 0xFFFF};
    std::vector<COLOR> colors;
    COLOR c;
    std::memset(&c, 0, sizeof c);
    for (WORD L : ends) {
        for (WORD a : ends) {
            for (WORD b : ends) {
                c.Lab = LABCOLOR{L, a, b};
                colors.push_back(c);
            }
        }
    }
    std::mt19937 random(11);
    for (int i = 0; i < 5000; ++i) {
        c.Lab = LABCOLOR{static_cast<WORD>(random()), static_cast<WORD>(random()), static_cast<WORD>(random())};
        colors.push_back(c);
    }
    return colors;
}

TEST(ExactLabExports, TranslateColorsAndLab2CmykGiveLcms2UnoptimizedBytes) {
    const std::string press = zz::System32("color/default_cmyk.icc");
    const std::string fogra = zz::Fogra39Profile();
    ASSERT_FALSE(fogra.empty()) << "colprof could not make FOGRA39";
    const struct {
        const char* what;
        std::string path;
        LONG gamutMatch;
        cmsUInt32Number intent;
        DWORD flags;
        bool chain;  // made by CreateMultiProfileTransform from sRGB and the press
    } rows[] = {
        // The module's tables (curves, CLUT, curves).
        {"default_cmyk perceptual", press, LCS_GM_IMAGES, INTENT_PERCEPTUAL, 0, false},
        {"sRGB, default_cmyk relative chain", press, LCS_GM_GRAPHICS, INTENT_RELATIVE_COLORIMETRIC, 0, true},
        // lcms2's evaluation: through XYZ before the profile.
        {"default_cmyk relative with BPC", press, LCS_GM_GRAPHICS, INTENT_RELATIVE_COLORIMETRIC,
         ZIZAVAZ_BLACK_POINT_COMPENSATION, false},
        {"FOGRA39 (XYZ PCS) perceptual", fogra, LCS_GM_IMAGES, INTENT_PERCEPTUAL, 0, false},
    };
    const std::vector<COLOR> labs = LabColors();
    zz::RefProfile lab(cmsCreateLab4Profile(nullptr));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        zz::RefProfile dest(row.path);
        const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | (row.flags != 0 ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
        const auto want = zz::Reference(lab.profile, TYPE_Lab_16 | EXTRA_SH(1), dest.profile, TYPE_CMYK_16, row.intent,
                                        labs.data(), labs.size(), 8, nullptr, flags);

        HPROFILE handle = zz::OpenProfile(zz::WinPath(row.path));
        ASSERT_NE(handle, nullptr);
        HTRANSFORM transform = nullptr;
        if (row.chain) {
            HPROFILE srgb = zz::OpenProfile("sRGB.icc");
            ASSERT_NE(srgb, nullptr);
            HPROFILE handles[2] = {srgb, handle};
            DWORD intents[1] = {row.intent};
            transform = CreateMultiProfileTransform(handles, 2, intents, 1, row.flags, 0);
            CloseColorProfile(srgb);
        } else {
            LOGCOLORSPACEA cs = SrgbColorSpace(row.gamutMatch);
            transform = CreateColorTransformA(&cs, handle, nullptr, row.flags);
        }
        ASSERT_NE(transform, nullptr) << GetLastError();
        std::vector<COLOR> colors(labs.size());
        ASSERT_TRUE(TranslateColors(transform, const_cast<COLOR*>(labs.data()), static_cast<DWORD>(labs.size()),
                                    COLOR_Lab, colors.data(), COLOR_CMYK));
        // Misses, then the same colors again from the cache.
        std::vector<COLOR> misses(labs.size()), hits(labs.size());
        ASSERT_TRUE(TranslateLab2Cmyk(transform, const_cast<COLOR*>(labs.data()), static_cast<DWORD>(labs.size()),
                                      COLOR_Lab, misses.data(), COLOR_CMYK));
        ASSERT_TRUE(TranslateLab2Cmyk(transform, const_cast<COLOR*>(labs.data()), static_cast<DWORD>(labs.size()),
                                      COLOR_Lab, hits.data(), COLOR_CMYK));
        for (const auto* got : {&colors, &misses, &hits}) {
            for (size_t i = 0; i < labs.size(); ++i) {
                if (std::memcmp(&(*got)[i].cmyk, &want[8 * i], sizeof(CMYKCOLOR)) != 0) {
                    ADD_FAILURE() << (got == &colors   ? "TranslateColors"
                                      : got == &misses ? "misses"
                                                       : "hits")
                                  << ": Lab " << labs[i].Lab.L << "/" << labs[i].Lab.a << "/" << labs[i].Lab.b;
                    break;
                }
            }
        }
        EXPECT_TRUE(DeleteColorTransform(transform));
        CloseColorProfile(handle);
    }
}

}  // namespace
