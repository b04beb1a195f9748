// zizavaz verify MEASURED --profile P | A B: how far apart two sets of
// CIELAB colors are. With --profile, each patch's device values go through
// the profile (CreateColorTransformA into the bundled XYZ identity,
// TranslateColors) and are compared with the patch's measured color; with
// two files, the patches of the first are compared with those of the
// second, paired by id or by device values. ΔE76, ΔE94 and ΔE2000
// (verify/delta_e.h) with their statistics in text or JSON, the exit
// status from --tolerance, and with --report an SVG of the patches and the
// histogram (verify/verify_svg.h).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "gamut/gamut_colors.h"
#include "support/color_values.h"
#include "support/errors.h"
#include "support/library_calls.h"
#include "support/temp_files.h"
#include "verify/delta_e.h"
#include "verify/verify_patches.h"
#include "verify/verify_stats.h"
#include "verify/verify_svg.h"

namespace {

using Json = nlohmann::ordered_json;

// The patches --json and the text list as the worst.
constexpr size_t kWorstShown = 10;

// An empty profile, tolerance or report means the option was not given, and RunVerify chooses its
// path by that.
struct VerifyOptions {
    std::vector<std::string> files;
    std::string profile;
    std::string intent = "absolute";
    std::string metric = "2000";
    std::string tolerance;
    std::string report;
    bool json = false;
};

struct Metric {
    const char* name;  // as printed
    double (*delta)(const Lab&, const Lab&);
};
// The order is fixed by RunVerify, which turns --metric into an index here: 76 is 0, 94 is 1 and
// 2000 is 2. The names are also the keys of the JSON statistics.
constexpr Metric kMetrics[] = {{"dE76", DeltaE76}, {"dE94", DeltaE94}, {"dE2000", DeltaE2000}};

struct Tolerance {
    double mean = 0;
    double max = 0;
};

// The text is split at the first comma, so "2,5" means a mean of 2 and a maximum of 5, not two and
// a half. A missing comma, a part that is not a number or a negative limit is a usage error.
Tolerance ParseTolerance(const std::string& text) {
    const size_t comma = text.find(',');
    Tolerance t;
    if (comma == std::string::npos || !ParseNumber(text.substr(0, comma), &t.mean) ||
        !ParseNumber(text.substr(comma + 1), &t.max) || t.mean < 0 || t.max < 0) {
        throw UsageError("--tolerance takes MEAN,MAX, two numbers of at least 0, not " + Quoted(text));
    }
    return t;
}

// The measured patches' device values through `profileName` into CIELAB.
std::vector<Lab> PredictedLab(const PatchFile& measured, const std::string& profileName, LONG gamutMatch) {
    const Profile profile(profileName);
    const Space space = profile.dataSpace();
    if (space != Space::Rgb && space != Space::Cmyk) {
        Fail("cannot verify " + Quoted(profileName), "only RGB and CMYK profiles are verified");
    }
    // The table must carry the profile's own kind of device values; CMYK patches are not converted
    // to suit an RGB profile.
    if (measured.device != space) {
        Fail(measured.shown, std::string("the CGATS table has no ") +
                                 (space == Space::Cmyk ? "CMYK_C/M/Y/K" : "RGB_R/G/B") + " fields for the " +
                                 SpaceName(space) + " of " + Quoted(profileName));
    }
    std::vector<COLOR> colors(measured.patches.size());
    std::string why;
    for (size_t i = 0; i < colors.size(); ++i) {
        // The device values are encoded as they stand, so ReadPatches has to deliver them in the
        // scale EncodeColor takes. One patch that cannot be encoded ends the run, named by its
        // position counted from 1.
        if (!EncodeColor(space, measured.patches[i].device, &colors[i], &why)) {
            Fail(measured.shown + ", set " + std::to_string(i + 1), why);
        }
    }
    const Profile xyz(kXyzProfile);
    const std::string context = "cannot make a transform from " + Quoted(profileName) + " to CIELAB";
    const Transform transform(SourceColorSpace(LibraryName(profileName), gamutMatch, context), xyz, nullptr, context);
    // The transform ends in XYZ, not Lab, so the output is read as COLOR_XYZ and LabOf turns it
    // into CIELAB afterwards.
    const std::vector<COLOR> out = TranslateAll(transform.handle(), colors, space, COLOR_XYZ,
                                                "cannot translate colors through " + Quoted(profileName), nullptr);
    // The order of the patches is kept: RunVerify pairs result i with patch i.
    std::vector<Lab> lab;
    for (const COLOR& c : out) {
        const LabPoint p = LabOf(c);
        lab.push_back({p.L, p.a, p.b});
    }
    return lab;
}

// The sRGB of CIELAB colors, for the picture: through the library from its
// built-in Lab space to the bundled sRGB profile, relative colorimetric.
std::vector<unsigned> ScreenColors(const std::vector<Lab>& lab) {
    std::vector<COLOR> colors(lab.size());
    std::string why;
    for (size_t i = 0; i < lab.size(); ++i) {
        // Colors are clamped to the range of the Lab encoding, so a measured L of 101 is drawn as
        // 100. This touches the picture only; the differences are computed from the unclamped
        // values.
        const std::vector<double> v = {std::clamp(lab[i].L, 0.0, 100.0), std::clamp(lab[i].a, -128.0, 127.0),
                                       std::clamp(lab[i].b, -128.0, 127.0)};
        EncodeColor(Space::Lab, v, &colors[i], &why);
    }
    const Profile srgb("sRGB.icc");
    const std::string context = "cannot make a transform from CIELAB to sRGB";
    const Transform transform(SourceColorSpace("", LCS_GM_GRAPHICS, context), srgb, nullptr, context);
    const std::vector<COLOR> out = TranslateAll(transform.handle(), colors, Space::Lab, COLOR_RGB,
                                                "cannot translate colors to sRGB", nullptr);
    std::vector<unsigned> rgb;
    for (const COLOR& c : out) {
        // Scales 16 bits to 8 with rounding, as 65535 is 255 times 257: 128 gives 0, 129 gives 1
        // and 65535 gives 255.
        const auto byte = [](WORD w) { return (static_cast<unsigned>(w) + 128) / 257; };
        // The three bytes are packed with red highest, as 0xRRGGBB.
        rgb.push_back(byte(c.rgb.red) << 16 | byte(c.rgb.green) << 8 | byte(c.rgb.blue));
    }
    return rgb;
}

// Runs in a fixed order: options, patches, differences, report, then the printed result. The
// return value is the exit status, 1 when a tolerance was given and exceeded; bad input leaves by
// an exception instead.
int RunVerify(const VerifyOptions& o) {
    if (o.files.size() == 1 && o.profile.empty()) throw UsageError("one measurement file needs --profile");
    if (o.files.size() == 2 && !o.profile.empty()) throw UsageError("--profile takes one measurement file, not two");
    if (o.files.size() > 2) throw UsageError("verify compares one measurement file with a profile, or two files");
    // The length test comes first because size() - 4 would wrap around for a shorter name. The
    // comparison is case-sensitive, so "proof.SVG" is refused.
    if (!o.report.empty() && (o.report.size() < 4 || o.report.compare(o.report.size() - 4, 4, ".svg") != 0)) {
        throw UsageError("--report must end in .svg: " + Quoted(o.report));
    }
    std::optional<Tolerance> tolerance;
    if (!o.tolerance.empty()) tolerance = ParseTolerance(o.tolerance);
    // The command line admits only 76, 94 and 2000, so the last case stands for 2000.
    const size_t metric = o.metric == "76" ? 0 : o.metric == "94" ? 1 : 2;
    LONG gamutMatch = LCS_GM_ABS_COLORIMETRIC;
    IntentByName(o.intent, &gamutMatch);

    // The handlers are installed before the temporary report file is created, so that the file
    // does not exist without them.
    InstallCleanupHandlers();
    std::optional<TempFile> reportFile;
    if (!o.report.empty()) reportFile.emplace(TempFile::ForOutput(o.report));

    // Each pair's reference points at a patch, in the profile case directly into this object, so
    // it must stay alive and unchanged as long as the pairs are used.
    const PatchFile measured = ReadPatches(o.files[0]);
    std::vector<PatchPair> pairs;
    std::string matched;
    std::optional<PatchFile> other;
    if (o.profile.empty()) {
        other = ReadPatches(o.files[1]);
        pairs = MatchPatches(measured, *other, &matched);
    } else {
        const std::vector<Lab> predicted = PredictedLab(measured, o.profile, gamutMatch);
        for (size_t i = 0; i < predicted.size(); ++i) pairs.push_back({&measured.patches[i], predicted[i]});
        matched = "profile";
    }

    // Indexed by metric, then by pair. All three metrics are computed whatever --metric says,
    // since the statistics list them all.
    std::vector<std::vector<double>> deltas(std::size(kMetrics));
    for (size_t m = 0; m < std::size(kMetrics); ++m) {
        // The measured color of the first file goes first, and the order matters: dE94 takes its
        // weights from the reference's chroma, so swapping the two would change the result.
        for (const PatchPair& p : pairs) deltas[m].push_back(kMetrics[m].delta(p.reference->lab, p.sample));
    }
    std::vector<DeltaStats> stats(deltas.size());
    std::transform(deltas.begin(), deltas.end(), stats.begin(), StatsOf);
    // The order covers every pair, worst first, because the report draws them all; the printed
    // lists take only its beginning.
    const std::vector<size_t> order = Worst(deltas[metric], pairs.size());
    // Both limits are inclusive and both must hold. With 2,5, a mean of 2 and a maximum of 5 pass,
    // while a mean of 1 with a maximum of 6 fails. The unrounded values are compared, so a mean of
    // 2.004 is outside although it prints rounded to two decimals.
    const bool within = !tolerance || (stats[metric].mean <= tolerance->mean && stats[metric].max <= tolerance->max);

    if (reportFile) {
        VerifyDrawing drawing;
        drawing.title = o.files[0] + " against " + (o.profile.empty() ? o.files[1] : o.profile);
        drawing.metric = kMetrics[metric].name;
        // References and samples share one list so that a single transform serves both. With three
        // patches, rgb[0] to rgb[2] are the references and rgb[3] to rgb[5] the samples, which is
        // why the sample of swatch k is found at order.size() + k.
        std::vector<Lab> lab;
        lab.reserve(2 * order.size());
        for (size_t i : order) lab.push_back(pairs[i].reference->lab);
        for (size_t i : order) lab.push_back(pairs[i].sample);
        const std::vector<unsigned> rgb = ScreenColors(lab);
        for (size_t k = 0; k < order.size(); ++k) {
            drawing.swatches.push_back({pairs[order[k]].reference->id, rgb[k], rgb[order.size() + k],
                                        deltas[metric][order[k]]});
        }
        const std::string svg = VerifySvg(drawing);
        // The drawing goes to the temporary path, while the messages name the path the user gave.
        FILE* f = std::fopen(reportFile->path().c_str(), "wb");
        if (f == nullptr) FailErrno("cannot write " + Quoted(o.report), errno);
        const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
        // fclose is tested as well because buffered data may fail to reach the disk only then. It
        // stands first in the condition so that the file is closed even after a short write.
        if (std::fclose(f) != 0 || !written) FailErrno("cannot write " + Quoted(o.report), errno);
        // Commit comes only after a complete write and close, so an error above does not put a
        // partial drawing in place as the report.
        reportFile->Commit();
    }

    // With fewer than ten pairs the lists hold them all.
    const size_t shown = std::min(kWorstShown, order.size());
    if (o.json) {
        // The ordered JSON type keeps keys as they are inserted, so the order of these statements
        // is the order in the output.
        Json doc;
        doc["reference"] = o.files[0];
        if (o.profile.empty()) {
            doc["compared"] = o.files[1];
        } else {
            doc["profile"] = o.profile;
            doc["intent"] = o.intent;
        }
        doc["matchedBy"] = matched;
        doc["patches"] = pairs.size();
        Json statistics;
        for (size_t m = 0; m < std::size(kMetrics); ++m) {
            statistics[kMetrics[m].name] = {
                {"mean", stats[m].mean}, {"stddev", stats[m].stddev}, {"p95", stats[m].p95}, {"max", stats[m].max}};
        }
        doc["statistics"] = statistics;
        doc["metric"] = kMetrics[metric].name;
        Json worst = Json::array();
        for (size_t k = 0; k < shown; ++k) {
            const size_t i = order[k];
            const Lab& r = pairs[i].reference->lab;
            const Lab& s = pairs[i].sample;
            // Braced pairs that start with a string become an object, while the three bare numbers
            // become an array: a color is written as [L, a, b].
            Json entry = {{"id", pairs[i].reference->id},
                          {"reference", {r.L, r.a, r.b}},
                          {"compared", {s.L, s.a, s.b}}};
            for (size_t m = 0; m < std::size(kMetrics); ++m) entry[kMetrics[m].name] = deltas[m][i];
            worst.push_back(entry);
        }
        doc["worst"] = worst;
        // The tolerance key appears only when one was given, so a reader can tell "no limit set"
        // from "within the limit".
        if (tolerance) doc["tolerance"] = {{"mean", tolerance->mean}, {"max", tolerance->max}, {"within", within}};
        std::puts(doc.dump(1).c_str());
    } else {
        // The strings joined here are temporaries; they live until the printf call ends, which is
        // long enough for their c_str pointers.
        std::printf("%zu patches, %s\n", pairs.size(),
                    o.profile.empty() ? ("paired by " + matched).c_str()
                                      : ("through " + o.profile + ", " + o.intent).c_str());
        std::printf("%-8s %8s %8s %8s %8s\n", "", "mean", "std dev", "95th", "max");
        for (size_t m = 0; m < std::size(kMetrics); ++m) {
            std::printf("%-8s %8s %8s %8s %8s\n", kMetrics[m].name, FormatNumber(stats[m].mean, 2).c_str(),
                        FormatNumber(stats[m].stddev, 2).c_str(), FormatNumber(stats[m].p95, 2).c_str(),
                        FormatNumber(stats[m].max, 2).c_str());
        }
        std::printf("worst by %s:", kMetrics[metric].name);
        for (size_t k = 0; k < shown; ++k) {
            std::printf(" %s (%s)", pairs[order[k]].reference->id.c_str(),
                        FormatNumber(deltas[metric][order[k]], 2).c_str());
        }
        std::printf("\n");
        if (tolerance) {
            std::printf("%s: mean %s, max %s against the tolerance %s, %s: %s\n", kMetrics[metric].name,
                        FormatNumber(stats[metric].mean, 2).c_str(), FormatNumber(stats[metric].max, 2).c_str(),
                        FormatNumber(tolerance->mean, 2).c_str(), FormatNumber(tolerance->max, 2).c_str(),
                        within ? "within" : "outside");
        }
    }
    // The report and the printed result are finished by now, so a run outside the tolerance still
    // delivers both.
    return within ? 0 : 1;
}

}  // namespace

void AddVerifyCommand(CLI::App& app, std::vector<Command>* commands) {
    // The options are shared because parsing fills them after this function has returned; the copy
    // of the pointer in the lambda below keeps them alive until the command runs.
    auto o = std::make_shared<VerifyOptions>();
    CLI::App* sub = app.add_subcommand("verify",
                                       "compare measurements with a profile or with other measurements, in delta E");
    sub->add_option("FILES", o->files, "a CGATS measurement file (.ti3, IT8), or two to compare")->required();
    sub->add_option("--profile", o->profile, "PROFILE whose device values are compared with the measured colors");
    // The check limits the names to those in kIntentNames, so RunVerify looks up the intent
    // without testing the result.
    sub->add_option("--intent", o->intent, "rendering intent through --profile (default absolute)")
        ->check(CLI::IsMember(kIntentNames));
    sub->add_option("--metric", o->metric,
                    "the delta E of --tolerance, the worst patches and the report (default 2000)")
        ->check(CLI::IsMember({"76", "94", "2000"}));
    sub->add_option("--tolerance", o->tolerance, "exit 1 when the mean or the largest delta E is above MEAN,MAX");
    sub->add_option("--report", o->report, "write an SVG of the patches, worst first, and a histogram");
    sub->add_flag("--json", o->json, "print the statistics and the worst patches as JSON");
    sub->footer(
        "Examples:\n"
        "  zizavaz verify FOGRA39L.ti3 --profile press.icc --tolerance 2,5\n"
        "  zizavaz verify proof.ti3 press.ti3 --report proof.svg\n"
        "\n"
        "Lab comes from LAB_L/A/B, else XYZ_X/Y/Z (against D50); device values from\n"
        "CMYK_C/M/Y/K or RGB_R/G/B (percent). Two files are paired by SAMPLE_ID when\n"
        "every id of the first is in the second, else by device values; the first is\n"
        "the reference (dE94's weights are its chroma's). The standard deviation is the\n"
        "population's; the 95th percentile is the nearest rank, the smallest delta E\n"
        "that at least 95 % of the patches do not exceed.");
    commands->push_back({sub,
                         "verify MEASURED.ti3 --profile PROFILE | A.ti3 B.ti3 [--intent NAME] [--metric 76|94|2000] "
                         "[--tolerance MEAN,MAX] [--report OUT.svg] [--json]",
                         [o] { return RunVerify(*o); }});
}
