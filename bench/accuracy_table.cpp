// The accuracy table of 16-bit Lab input: for each CMYK profile, intent and
// black point compensation, the ink ZIZAVAZ (through its exports, davadur as
// the module) gives paper white (Lab 100/0/0), the cyan of Lab 0/0/0, and
// the largest difference from lcms2 unoptimized over Lab lattices of 33
// points (on the table's nodes) and 32 (between them), next to the same
// figures for lcms2's default precalculated table (what davadur gave Lab
// before it evaluated Lab exactly). Then 16-bit RGB into RGB the same way
// (a 65-point lattice and a dark one), in 16-bit steps and 8-bit levels,
// next to lcms2's default and prelinearized tables, and pairs with a LUT
// profile (tests/support/lut_rgb_profile.h), where ZIZAVAZ gives lcms2's
// prelinearized words. Not a timing:
//   build/host/bin/accuracy_table [CMYK profile...]
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lut_rgb_profile.h"
#include "zizavaz.h"
#include "zz_test_support.h"

namespace {

// The result of one Compare. All three start at zero, so two equal lists leave them there, and the
// "yes" of the last table in main rests on samplesOff being exactly 0.
struct Stats {
    int maxSteps = 0;
    int maxLevels = 0;
    // Counts channel values, not colors: an RGB color that is off in all three channels adds 3.
    size_t samplesOff = 0;
};

// Reads each COLOR as a row of WORDs and looks at the first `channels` of them: 4 for CMYK, 3 for
// RGB, where the unused fourth word must not count. The loop runs over the size of `a`, so `b`
// must be at least as long; main passes lists made from the same colors.
Stats Compare(const std::vector<COLOR>& a, const std::vector<COLOR>& b, int channels) {
    Stats s;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto* x = reinterpret_cast<const WORD*>(&a[i]);
        const auto* y = reinterpret_cast<const WORD*>(&b[i]);
        for (int c = 0; c < channels; ++c) {
            // The WORDs are promoted to int before the subtraction, so a negative difference does
            // not wrap and abs sees the true distance.
            s.maxSteps = std::max(s.maxSteps, std::abs(x[c] - y[c]));
            s.samplesOff += x[c] != y[c] ? 1 : 0;
            // Each value is rounded to its nearest 8-bit level before the difference is taken, 257
            // steps to a level: 128 gives 256 / 257 = 0 and 129 gives 257 / 257 = 1. A single step
            // across such a border therefore counts as a whole level, while a larger error inside
            // one level counts as none.
            s.maxLevels = std::max(s.maxLevels, std::abs((x[c] + 128) / 257 - (y[c] + 128) / 257));
        }
    }
    return s;
}

// Builds all steps^3 combinations with the first channel outermost, so point (i, j, k) sits at
// index i * steps * steps + j * steps + k. The red primary's index in main depends on this order.
// `steps` must be at least 2, as the spacing divides by steps - 1.
std::vector<COLOR> Lattice(int steps, bool rgb) {
    std::vector<COLOR> colors;
    // Spreads 0 to 0xFFFF evenly and rounds down, with both ends exact: of 33 steps, i = 16 gives
    // 16 * 65535 / 32 = 32767 and i = 32 gives 65535.
    const auto at = [steps](int i) { return static_cast<WORD>(i * 0xFFFF / (steps - 1)); };
    for (int i = 0; i < steps; ++i) {
        for (int j = 0; j < steps; ++j) {
            for (int k = 0; k < steps; ++k) {
                COLOR c;
                // Clears the whole union, as the three channels set below leave its fourth word
                // untouched.
                std::memset(&c, 0, sizeof c);
                if (rgb) {
                    c.rgb = RGBCOLOR{at(i), at(j), at(k)};
                } else {
                    c.Lab = LABCOLOR{at(i), at(j), at(k)};
                }
                colors.push_back(c);
            }
        }
    }
    return colors;
}

// RGB on every power of two below 4096 and its neighbours, then 33 even
// steps, on each channel: the dark and the dark saturated colors, where the
// output curves are steepest.
std::vector<COLOR> DarkLattice() {
    // The powers 1 to 2048 give 12 * 3 = 36 levels and the even steps 33 more, 69 in all. Repeats
    // stay in (1 and 2 come from both p = 1 and p = 2), so some colors occur more than once and
    // weigh more in samplesOff.
    std::vector<WORD> levels;
    for (int p = 1; p < 4096; p *= 2) {
        for (int v : {p - 1, p, p + 1}) levels.push_back(static_cast<WORD>(v));
    }
    for (int i = 0; i <= 32; ++i) levels.push_back(static_cast<WORD>(i * 65535 / 32));
    std::vector<COLOR> colors;
    for (WORD r : levels) {
        for (WORD g : levels) {
            for (WORD b : levels) {
                COLOR c;
                std::memset(&c, 0, sizeof c);
                c.rgb = RGBCOLOR{r, g, b};
                colors.push_back(c);
            }
        }
    }
    return colors;
}

// Converts `colors` through a transform made for this call alone. The result has the size of the
// input and starts at zero, so callers can index and compare it even when lcms2 cannot create the
// transform. Both formats must take four 16-bit words a pixel, the layout of COLOR: CMYK does by
// itself, Lab and RGB need EXTRA_SH(1).
std::vector<COLOR> Lcms2(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat,
                         cmsUInt32Number intent, cmsUInt32Number flags, const std::vector<COLOR>& colors) {
    std::vector<COLOR> result(colors.size());
    std::memset(result.data(), 0, result.size() * sizeof(COLOR));
    cmsHTRANSFORM xform = cmsCreateTransform(in, inFormat, out, outFormat, intent, flags);
    if (xform == nullptr) return result;
    cmsDoTransform(xform, colors.data(), result.data(), static_cast<cmsUInt32Number>(colors.size()));
    cmsDeleteTransform(xform);
    return result;
}

// Through the library: CreateColorTransformA with `flags`, TranslateColors.
bool Zizavaz(HPROFILE dest, LONG gamutMatch, DWORD flags, COLORTYPE in, COLORTYPE out, const std::vector<COLOR>& colors,
             std::vector<COLOR>* result) {
    // The source space is sRGB even when the input is Lab; there the `in` type handed to
    // TranslateColors says how the colors are to be read.
    LOGCOLORSPACEA cs = SrgbColorSpace(gamutMatch);
    HTRANSFORM t = CreateColorTransformA(&cs, dest, nullptr, flags);
    if (t == nullptr) return false;
    // Sized before the call, since TranslateColors writes through the bare pointer. When no
    // transform could be created, `result` is left as the caller passed it.
    result->assign(colors.size(), COLOR{});
    const BOOL done = TranslateColors(t, const_cast<COLOR*>(colors.data()), static_cast<DWORD>(colors.size()), in,
                                      result->data(), out);
    DeleteColorTransform(t);
    return done != FALSE;
}

// The largest single ink, not the sum of the four: inks of 0, 3, 0 and 1 give 3. For paper white
// it shows any tint, whichever channel carries it.
int MaxInk(const COLOR& c) { return std::max({c.cmyk.cyan, c.cmyk.magenta, c.cmyk.yellow, c.cmyk.black}); }

// Pairs each gamut match value of the library with the lcms2 intent it is measured against. The
// two must name the same intent, or the error columns would show the difference between intents
// instead of the loss of accuracy.
constexpr struct {
    const char* name;
    LONG gamutMatch;
    cmsUInt32Number intent;
} kIntents[] = {{"perceptual", LCS_GM_IMAGES, INTENT_PERCEPTUAL},
                {"relative", LCS_GM_GRAPHICS, INTENT_RELATIVE_COLORIMETRIC},
                {"saturation", LCS_GM_BUSINESS, INTENT_SATURATION},
                {"absolute", LCS_GM_ABS_COLORIMETRIC, INTENT_ABSOLUTE_COLORIMETRIC}};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> profiles = {std::string(ZZ_SYSTEM32_DIR) + "/color/default_cmyk.icc",
                                         "/usr/share/color/icc/ghostscript/ps_cmyk.icc",
                                         "/usr/share/color/icc/ghostscript/gray_to_k.icc"};
    // Profiles named on the command line replace the default list; they do not add to it. They
    // affect only the CMYK table.
    if (argc > 1) profiles.assign(argv + 1, argv + argc);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    std::vector<COLOR> colors = Lattice(33, false);
    const std::vector<COLOR> between = Lattice(32, false);
    colors.insert(colors.end(), between.begin(), between.end());
    // The lattices hold neither 100/0/0 nor 0/0/0 (a and b zero are 0x8080):
    // they come last.
    COLOR paper;
    std::memset(&paper, 0, sizeof paper);
    // In the 16-bit encoding of the version 4 Lab profile, L 100 is 0xFFFF and a or b zero is
    // 0x8080. Black below is copied from this color, so it keeps the neutral a and b.
    paper.Lab = LABCOLOR{0xFFFF, 0x8080, 0x8080};
    COLOR black = paper;
    black.Lab.L = 0;
    // Order matters: the printing below takes black as the element before the last and paper as
    // the last. The list then holds 33^3 + 32^3 + 2 = 68,707 colors.
    colors.push_back(black);
    colors.push_back(paper);

    std::printf(
        "16-bit Lab to CMYK in 16-bit steps: the most ink at Lab 100/0/0, the cyan of Lab 0/0/0, the\n"
        "largest error against lcms2 unoptimized over the 33^3 and 32^3 lattices\n");
    std::printf("%-16s %-10s %-3s | %-5s %-5s | %-24s | %-24s\n", "profile", "intent", "BPC", "exact", "",
                "lcms2 table: white C max", "ZIZAVAZ: white C max");
    for (const std::string& path : profiles) {
        cmsHPROFILE press = cmsOpenProfileFromFile(path.c_str(), "r");
        // The same file is opened twice, once for lcms2 by its host path and once for the library
        // through WinPath, so both sides work from the same profile data.
        HPROFILE dest = zz::OpenProfile(zz::WinPath(path));
        if (press == nullptr || dest == nullptr) {
            std::printf("%s: cannot open\n", path.c_str());
            continue;
        }
        const std::string shown = path.substr(path.find_last_of('/') + 1);
        for (const auto& intent : kIntents) {
            for (int bpc = 0; bpc < 2; ++bpc) {
                const cmsUInt32Number extra = bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0;
                // cmsFLAGS_NOOPTIMIZE keeps lcms2 from folding the profiles' steps into a table;
                // this is the reference for both Compare calls below. The second call differs only
                // in lacking that flag, so its error is that of the optimization alone.
                const auto exact = Lcms2(lab, TYPE_Lab_16 | EXTRA_SH(1), press, TYPE_CMYK_16, intent.intent,
                                         cmsFLAGS_NOOPTIMIZE | extra, colors);
                const auto table = Lcms2(lab, TYPE_Lab_16 | EXTRA_SH(1), press, TYPE_CMYK_16, intent.intent, extra,
                                         colors);
                std::vector<COLOR> ours;
                if (!Zizavaz(dest, intent.gamutMatch, bpc ? ZIZAVAZ_BLACK_POINT_COMPENSATION : 0, COLOR_Lab, COLOR_CMYK,
                             colors, &ours)) {
                    std::printf("%s %s: no transform (%u)\n", shown.c_str(), intent.name,
                                static_cast<unsigned>(GetLastError()));
                    continue;
                }
                const Stats before = Compare(table, exact, 4);
                const Stats after = Compare(ours, exact, 4);
                // Black, the element before the last; back() in the lines below is paper white.
                const COLOR& k = exact[exact.size() - 2];
                std::printf("%-16s %-10s %-3s | %5d %5d | %5d %6d %6d       | %5d %6d %6d\n", shown.c_str(),
                            intent.name, bpc ? "yes" : "no", MaxInk(exact.back()), k.cmyk.cyan, MaxInk(table.back()),
                            table[table.size() - 2].cmyk.cyan, before.maxSteps, MaxInk(ours.back()),
                            ours[ours.size() - 2].cmyk.cyan, after.maxSteps);
            }
        }
        CloseColorProfile(dest);
        cmsCloseProfile(press);
    }

    std::printf(
        "\n16-bit sRGB to RGB, relative; error against lcms2 unoptimized over a 65^3 lattice and a dark one\n"
        "(69^3: each power of two below 4096 and its neighbours, then 33 even steps): 16-bit steps / 8-bit\n"
        "levels, and how many samples are off at all\n");
    std::printf("%-20s | %-14s | %-20s | %-22s | red primary (ZIZAVAZ / exact)\n", "destination", "lcms2 table",
                "lcms2 prelinearized", "ZIZAVAZ");
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The 65-point lattice must come first, as the index of the red primary counts from the start
    // of the list. With the dark lattice it makes 65^3 + 69^3 = 274,625 + 328,509 = 603,134
    // colors.
    std::vector<COLOR> rgbs = Lattice(65, true);
    const std::vector<COLOR> dark = DarkLattice();
    rgbs.insert(rgbs.end(), dark.begin(), dark.end());
    const std::string colord = "/usr/share/color/icc/colord/";
    for (const std::string& path :
         {std::string(ZZ_SYSTEM32_DIR) + "/color/sRGB.icc", colord + "AdobeRGB1998.icc", colord + "ProPhotoRGB.icc",
          colord + "Rec709.icc", colord + "AppleRGB.icc", colord + "WideGamutRGB.icc"}) {
        cmsHPROFILE screen = cmsOpenProfileFromFile(path.c_str(), "r");
        HPROFILE dest = zz::OpenProfile(zz::WinPath(path));
        // A destination that cannot be opened is left out without a message, so the table may have
        // fewer rows than the list has paths.
        if (screen == nullptr || dest == nullptr) continue;
        const auto exact = Lcms2(srgb, TYPE_RGB_16 | EXTRA_SH(1), screen, TYPE_RGB_16 | EXTRA_SH(1),
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE, rgbs);
        const auto table = Lcms2(srgb, TYPE_RGB_16 | EXTRA_SH(1), screen, TYPE_RGB_16 | EXTRA_SH(1),
                                 INTENT_RELATIVE_COLORIMETRIC, 0, rgbs);
        const auto prelinearized = Lcms2(srgb, TYPE_RGB_16 | EXTRA_SH(1), screen, TYPE_RGB_16 | EXTRA_SH(1),
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_CLUT_PRE_LINEARIZATION, rgbs);
        std::vector<COLOR> ours;
        // Flags 0 and the relative intent match the lcms2 calls above, which also run without
        // black point compensation.
        if (!Zizavaz(dest, LCS_GM_GRAPHICS, 0, COLOR_RGB, COLOR_RGB, rgbs, &ours)) continue;
        const Stats before = Compare(table, exact, 3);
        const Stats pre = Compare(prelinearized, exact, 3);
        const Stats after = Compare(ours, exact, 3);
        // The red primary is the lattice's (64, 0, 0): index 64 * 65 * 65.
        const size_t red = 64 * 65 * 65;
        std::printf("%-20s | %5d / %2d     | %5d / %2d %7zu | %5d / %2d %9zu | %04X/%04X/%04X / %04X/%04X/%04X\n",
                    path.substr(path.find_last_of('/') + 1).c_str(), before.maxSteps, before.maxLevels, pre.maxSteps,
                    pre.maxLevels, pre.samplesOff, after.maxSteps, after.maxLevels, after.samplesOff, ours[red].rgb.red,
                    ours[red].rgb.green, ours[red].rgb.blue, exact[red].rgb.red, exact[red].rgb.green,
                    exact[red].rgb.blue);
        CloseColorProfile(dest);
        cmsCloseProfile(screen);
    }
    std::printf("(%zu colors, %zu samples)\n", rgbs.size(), 3 * rgbs.size());

    // Pairs with the LUT profile (tests/support/lut_rgb_profile.h) on one
    // side or both, where davadur evaluates lcms2's prelinearized table, next
    // to the same table on a 65-point grid.
    const std::string lutPath = zz::LutRgbProfile();
    std::printf(
        "\n16-bit RGB to RGB with a LUT profile (LutRGB), relative; error against lcms2 unoptimized over the same "
        "lattices:\n16-bit steps / 8-bit levels, and how many samples are off at all\n");
    std::printf("%-32s | %-20s | %-20s | %-20s | %-20s | ZIZAVAZ = prelinearized\n", "pair", "lcms2 table",
                "lcms2 prelinearized", "prelinearized, 65", "ZIZAVAZ");
    const std::string srgbIcc = std::string(ZZ_SYSTEM32_DIR) + "/color/sRGB.icc";
    const struct {
        std::string in, out;
    } lutPairs[] = {{srgbIcc, lutPath},
                    {lutPath, colord + "AdobeRGB1998.icc"},
                    {lutPath, srgbIcc},
                    {colord + "ProPhotoRGB.icc", lutPath},
                    {lutPath, lutPath}};
    for (const auto& pair : lutPairs) {
        cmsHPROFILE from = cmsOpenProfileFromFile(pair.in.c_str(), "r");
        cmsHPROFILE to = cmsOpenProfileFromFile(pair.out.c_str(), "r");
        HPROFILE dest = zz::OpenProfile(zz::WinPath(pair.out));
        if (lutPath.empty() || from == nullptr || to == nullptr || dest == nullptr) continue;
        // Fixes profiles, formats, intent and colors, so that the runs of a pair differ in their
        // flags alone. It holds `from` and `to` by reference and must be called before they are
        // closed.
        const auto run = [&](cmsUInt32Number flags) {
            return Lcms2(from, TYPE_RGB_16 | EXTRA_SH(1), to, TYPE_RGB_16 | EXTRA_SH(1), INTENT_RELATIVE_COLORIMETRIC,
                         flags, rgbs);
        };
        const auto exact = run(cmsFLAGS_NOOPTIMIZE);
        const auto prelinearized = run(cmsFLAGS_CLUT_PRE_LINEARIZATION);
        const Stats table = Compare(run(0), exact, 3);
        const Stats pre = Compare(prelinearized, exact, 3);
        // The grid size travels in the flags word beside the prelinearization bit; comparing this
        // figure with `pre` shows how much of the error comes from the grid spacing.
        const Stats fine = Compare(run(cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_GRIDPOINTS(65)), exact, 3);
        LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_GRAPHICS);
        const std::string source = zz::WinPath(pair.in);
        // Names the source profile in the color space, in place of plain sRGB. The copy stops one
        // byte short of the field and brings no terminator, so the string ends on what
        // SrgbColorSpace left there.
        std::memcpy(cs.lcsFilename, source.c_str(), std::min(source.size(), sizeof cs.lcsFilename - 1));
        HTRANSFORM t = CreateColorTransformA(&cs, dest, nullptr, 0);
        // Filled with zeros up front, so the Compare below has a full list to read even if the
        // translation fails; the last column then says "failed".
        std::vector<COLOR> ours(rgbs.size(), COLOR{});
        const bool done = t != nullptr &&
                          TranslateColors(t, const_cast<COLOR*>(rgbs.data()), static_cast<DWORD>(rgbs.size()),
                                          COLOR_RGB, ours.data(), COLOR_RGB) != FALSE;
        if (t != nullptr) DeleteColorTransform(t);
        const Stats after = Compare(ours, exact, 3);
        const std::string name = pair.in.substr(pair.in.find_last_of('/') + 1) + " -> " +
                                 pair.out.substr(pair.out.find_last_of('/') + 1);
        std::printf("%-32s | %5d / %3d %8zu | %5d / %3d %8zu | %5d / %3d %8zu | %5d / %3d %8zu | %s\n", name.c_str(),
                    table.maxSteps, table.maxLevels, table.samplesOff, pre.maxSteps, pre.maxLevels, pre.samplesOff,
                    fine.maxSteps, fine.maxLevels, fine.samplesOff, after.maxSteps, after.maxLevels, after.samplesOff,
                    !done ? "failed" : (Compare(ours, prelinearized, 3).samplesOff == 0 ? "yes" : "no"));
        CloseColorProfile(dest);
        cmsCloseProfile(from);
        cmsCloseProfile(to);
    }
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return 0;
}
