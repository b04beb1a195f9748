// zizavaz gamut PROFILE... [-o OUT.svg]: each profile's device surface (the
// RGB cube's faces; for CMYK the CMY cube at each level of black, cut by
// the ink limits) translated to Lab through CreateColorTransformA to the
// bundled XYZ profile and TranslateColors, turned into a body in CIELAB
// (gamut_geometry.h) and drawn (gamut_svg.h): outlines at lightness slices,
// projected onto a*b*, and per hue in the lightness-chroma plane; with the
// body's volume in cubic CIELAB units printed, or all of it as JSON.
//
// This file holds the command line and the run; in gamut/, the colors into
// CIELAB are gamut_colors, one profile's measurement gamut_measure, an
// image's colors gamut_image, the SVG, JSON and text gamut_output.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "gamut/gamut_colors.h"
#include "gamut/gamut_image.h"
#include "gamut/gamut_measure.h"
#include "gamut/gamut_options.h"
#include "gamut/gamut_output.h"
#include "support/color_values.h"
#include "support/errors.h"
#include "support/library_calls.h"
#include "support/temp_files.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The comma-separated numbers of an option, each within [low, high].
std::vector<double> NumberList(const std::string& text, const char* option, double low, double high) {
    std::vector<double> numbers;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        word.erase(0, word.find_first_not_of(" \t"));
        word.erase(word.find_last_not_of(" \t") + 1);
        double value = 0;
        if (!word.empty()) {
            if (!ParseNumber(word, &value) || value < low || value > high) {
                char range[64];
                std::snprintf(range, sizeof range, "%g to %g", low, high);
                throw UsageError(std::string(option) + " takes numbers from " + range + ", not " + Quoted(word));
            }
            numbers.push_back(value);
        }
        start = end + 1;
    }
    if (numbers.empty()) throw UsageError(std::string(option) + " needs at least one number");
    return numbers;
}

double HueOf(const LabPoint& p) {
    double h = std::atan2(p.b, p.a) * 180 / kPi;
    return h < 0 ? h + 360 : h;
}

// Measures every profile into `r`. Without --hues, the hue panels follow
// the first profile with primaries: its primaries' and secondaries' hues.
void MeasureAll(const GamutOptions& o, LONG gamutMatch, const Profile& xyz,
                std::optional<std::vector<double>> hueAngles, GamutResults* r) {
    std::vector<Gamut>& gamuts = r->gamuts;
    for (const std::string& argument : o.profiles) CheckSampling(argument, o);
    for (const std::string& argument : o.profiles) {
        gamuts.push_back(MeasureGamut(argument, o, gamutMatch, xyz, r->lightnesses, hueAngles ? &*hueAngles : nullptr));
        if (!hueAngles && !gamuts.back().primaries.empty()) {
            std::vector<double> angles;
            for (const LabPoint& p : gamuts.back().primaries) angles.push_back(std::round(HueOf(p)));
            hueAngles = angles;
            // The profiles before this one (gray) get their axis per hue.
            for (Gamut& g : gamuts) {
                if (g.hues.empty() && (!o.out.empty() || o.json)) AddHueOutlines(angles, &g);
            }
        }
    }
    r->hueAngles = hueAngles ? *hueAngles : std::vector<double>{};
}

// The --image colors and, per gamut, the percentage of them outside it.
void MeasureImage(const GamutOptions& o, LONG gamutMatch, const Profile& xyz, GamutResults* r) {
    if (!o.image.empty()) r->dots = ImageDots(o.image, gamutMatch, xyz, o.maxPixels, &r->imageLab);
    const std::vector<LabPoint>& imageLab = r->imageLab;
    for (const Gamut& g : r->gamuts) {
        size_t count = 0;
        for (const LabPoint& p : imageLab) count += g.body && !g.body->Inside(p, 0.5);
        if (!g.body) count = imageLab.size();
        r->outside.push_back(imageLab.empty()
                                 ? 0
                                 : 100.0 * static_cast<double>(count) / static_cast<double>(imageLab.size()));
    }
}

int RunGamut(const GamutOptions& o) {
    LONG gamutMatch = LCS_GM_GRAPHICS;
    IntentByName(o.intent, &gamutMatch);
    GamutResults results;
    results.lightnesses = NumberList(o.slices, "--slices", 0, 100);
    std::optional<std::vector<double>> hueAngles;
    if (!o.hues.empty()) hueAngles = NumberList(o.hues, "--hues", 0, 360);
    if (!o.out.empty() && (o.out.size() < 4 || o.out.compare(o.out.size() - 4, 4, ".svg") != 0)) {
        throw UsageError("OUT must end in .svg: " + Quoted(o.out));
    }
    if (o.resolution < 4 || o.resolution > 256) throw UsageError("--resolution takes 4 to 256 steps");
    // CLI11's range check lets NaN through (it compares false both ways).
    if (std::isnan(o.inkLimit)) throw UsageError("--ink-limit takes 1 to 400 percent, not nan");

    std::optional<TempFile> outFile;
    if (!o.out.empty()) outFile.emplace(TempFile::ForOutput(o.out));
    const Profile xyz(kXyzProfile);
    MeasureAll(o, gamutMatch, xyz, hueAngles, &results);
    MeasureImage(o, gamutMatch, xyz, &results);
    if (outFile) WriteGamutSvg(o, results, &*outFile);
    if (o.json) {
        PrintGamutJson(o, results);
    } else {
        PrintGamutVolumes(results);
    }
    return 0;
}

}  // namespace

void AddGamutCommand(CLI::App& app, std::vector<Command>* commands) {
    auto o = std::make_shared<GamutOptions>();
    CLI::App* sub = app.add_subcommand("gamut", "draw profiles' gamuts in CIELAB as an SVG and measure their volume");
    sub->add_option("PROFILE", o->profiles, "RGB, CMYK or gray profiles (input, display, output or color space)")
        ->required();
    sub->add_option("-o,--output", o->out, "the SVG picture to write (without it, only the volumes are printed)");
    sub->add_option("--intent", o->intent, "rendering intent (default relative)")->check(CLI::IsMember(kIntentNames));
    sub->add_option("--slices", o->slices, "L* of the a*b* outlines, comma-separated (default 25,50,75)");
    sub->add_option("--hues", o->hues,
                    "hue angles of the L*-C* outlines, comma-separated (default: the first profile's primaries and "
                    "secondaries)");
    sub->add_option("--ink-limit", o->inkLimit, "total CMYK ink limit in percent (default: the profile's own)")
        ->check(CLI::Range(1.0, 400.0));
    sub->add_option("--image", o->image, "add the colors of this PNG, TIFF, JPEG or Netpbm image as points");
    sub->add_option("--max-pixels", o->maxPixels,
                    "largest IMAGE read, in pixels (default " + std::to_string(kDefaultMaxPixels) + ")")
        ->check(CLI::PositiveNumber);
    sub->add_option("--resolution", o->resolution, "grid steps along each device edge (default 32)");
    sub->add_option("-j,--threads", o->threads, "threads a gamut is measured on (default: the cores)")
        ->check(CLI::Range(1, 256));
    sub->add_flag("--json", o->json, "print volumes, outlines and cusps as JSON");
    sub->add_flag("--quiet", o->quiet, "no progress bar");
    sub->footer(
        "Examples:\n"
        "  zizavaz gamut sRGB.icc default_cmyk.icc -o gamuts.svg\n"
        "  zizavaz gamut --image photo.jpg default_cmyk.icc -o photo.svg --slices 30,60,90");
    commands->push_back(
        {sub,
         "gamut PROFILE... [-o OUT.svg] [--intent NAME] [--slices L1,L2,...] [--hues H1,H2,...] "
         "[--ink-limit PERCENT] [--image IMAGE] [--max-pixels N] [--resolution N] [-j N] [--json] [--quiet]",
         [o] { return RunGamut(*o); }});
}
