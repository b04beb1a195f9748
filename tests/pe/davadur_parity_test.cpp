// davadur.dll's colors through ZIZAVAZ.dll against Little CMS on Linux, the
// same 2.19.1 the DLL links, over dense grids and every intent: within one
// 16-bit step. The largest difference is printed and recorded
// (max_difference in the test's XML output).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "davadur_fixture.h"
#include "hosts/srgb_color_space.h"
#include "zz_test_support.h"

namespace {

TEST(DavadurParity, DllColorsMatchLcms2WithinOneStep) {
    zz::EnvGuard systemDir{"ZIZAVAZ_SYSTEM_DIR", nullptr};
    zz::EnvGuard registry{"ZIZAVAZ_REGISTRY", nullptr};
    zz::RefProfile srgb{cmsCreate_sRGBProfile()};
    zz::RefProfile lab{cmsCreateLab4Profile(nullptr)};
    zz::RefProfile press{zz::System32("color/default_cmyk.icc")};
    zz::ProfileHandle profile(zz::OpenProfile("default_cmyk.icc"));
    ASSERT_NE(profile.get(), nullptr) << GetLastError();

    const std::vector<COLOR> rgb = zz::RgbGrid(17);
    std::vector<COLOR> labs;
    for (int l = 0; l <= 100; l += 10)
        for (int a = -120; a <= 120; a += 20)
            for (int b = -120; b <= 120; b += 20) labs.push_back(zz::IccLab(l, a, b));

    int worstRgb = 0, worstLab = 0;
    for (const auto& i : zz::kIntentPairs) {
        SCOPED_TRACE(i.intent);
        LOGCOLORSPACEA cs = SrgbColorSpace(i.gamutMatch);
        HTRANSFORM transform = CreateColorTransformA(&cs, profile.get(), nullptr, 0);
        ASSERT_NE(transform, nullptr) << GetLastError();
        std::vector<COLOR> out(std::max(rgb.size(), labs.size()));
        ASSERT_TRUE(TranslateColors(transform, const_cast<COLOR*>(rgb.data()), static_cast<DWORD>(rgb.size()),
                                    COLOR_RGB, out.data(), COLOR_CMYK));
        const auto wantRgb = zz::Reference(srgb.profile, TYPE_RGB_16 | EXTRA_SH(1), press.profile, TYPE_CMYK_16,
                                           i.intent, rgb.data(), rgb.size(), 8);
        worstRgb = std::max(worstRgb, zz::MaxWordDifference(out.data(), wantRgb.data(), 4 * rgb.size()));
        ASSERT_TRUE(TranslateLab2Cmyk(transform, labs.data(), static_cast<DWORD>(labs.size()), COLOR_Lab, out.data(),
                                      COLOR_CMYK));
        const auto wantLab = zz::Reference(lab.profile, TYPE_Lab_16 | EXTRA_SH(1), press.profile, TYPE_CMYK_16,
                                           i.intent, labs.data(), labs.size(), 8);
        worstLab = std::max(worstLab, zz::MaxWordDifference(out.data(), wantLab.data(), 4 * labs.size()));
        DeleteColorTransform(transform);
    }
    printf("largest difference in 16-bit steps: sRGB->CMYK %d, Lab->CMYK %d (%zu and %zu colors, 4 intents)\n",
           worstRgb, worstLab, rgb.size(), labs.size());
    RecordProperty("max_difference", std::max(worstRgb, worstLab));
    EXPECT_LE(worstRgb, 1);
    EXPECT_LE(worstLab, 1);
}

}  // namespace
