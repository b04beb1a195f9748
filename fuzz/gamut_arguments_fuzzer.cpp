// Fuzz target: the gamut command's command line (tools/commands/gamut.cpp),
// parsed in-process by the command's own CLI11 options and run up to the
// measurement: the --slices and --hues lists, --ink-limit, --resolution and
// --intent.
//
// Input: the arguments after "gamut", one per line. -o/--output is left
// out (it creates the output's temporary), and a profile argument is added
// at the end so that every command line reaches the measurement.
//
// The measurement is this file's: MeasureGamut stops the run by throwing
// what it was given, and the options must then be within their documented
// ranges: the slices' lightness 0 to 100, hues 0 to 360 (all finite, at
// least one slice), the ink limit 0 (the profile's own) or 1 to 400, the
// resolution 4 to 256. A refusal is a CLI11 parse error or a UsageError;
// any other exception escapes as a finding.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "fuzz_common.h"
#include "gamut/gamut_image.h"
#include "gamut/gamut_measure.h"
#include "gamut/gamut_output.h"

namespace {

// What the run hands to the measurement.
struct Measured {
    GamutOptions options;
    LONG gamutMatch;
    std::vector<double> lightnesses;
    std::vector<double> hues;
    bool hasHues;
};

bool Within(const std::vector<double>& values, double low, double high) {
    for (double v : values) {
        if (!std::isfinite(v) || v < low || v > high) return false;
    }
    return true;
}

// Whether `word` names -o or --output, alone, with its value, or among
// grouped short flags.
bool NamesOutput(const std::string& word) {
    if (word.rfind("--", 0) == 0) return word.rfind("--o", 0) == 0;
    return word.size() > 1 && word[0] == '-' && word.find('o') != std::string::npos;
}

}  // namespace

Gamut MeasureGamut(const std::string&, const GamutOptions& o, LONG gamutMatch, const Profile&,
                   const std::vector<double>& lightnesses, const std::vector<double>* hueAngles) {
    throw Measured{o, gamutMatch, lightnesses, hueAngles ? *hueAngles : std::vector<double>{}, hueAngles != nullptr};
}
void AddHueOutlines(const std::vector<double>&, Gamut*) { zz::Fail("hue outlines before a measurement"); }
// The sampling's bound is the measurement's: what it refuses is not an
// argument's range.
void CheckSampling(const std::string&, const GamutOptions&) {}
std::vector<GamutDrawing::Dot> ImageDots(const std::string&, LONG, const Profile&, uint64_t, std::vector<LabPoint>*) {
    zz::Fail("image colors before a measurement");
}
void WriteGamutSvg(const GamutOptions&, const GamutResults&, TempFile*) { zz::Fail("a picture before a measurement"); }
void PrintGamutJson(const GamutOptions&, const GamutResults&) { zz::Fail("JSON before a measurement"); }
void PrintGamutVolumes(const GamutResults&) { zz::Fail("volumes before a measurement"); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The run opens the bundled XYZ profile by its bare name.
    setenv("ZIZAVAZ_SYSTEM_DIR", ZZ_FUZZ_SYSTEM_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"zizavaz", "gamut"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        if (NamesOutput(words.back())) return 0;
        at = end + 1;
    }
    words.emplace_back("sRGB.icc");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());

    CLI::App app("zizavaz");
    app.require_subcommand(1);
    std::vector<Command> commands;
    AddGamutCommand(app, &commands);
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError&) {
        return 0;
    }
    try {
        commands.front().run();
        zz::Fail("the run ended without measuring");
    } catch (const UsageError&) {
        return 0;
    } catch (const Measured& m) {
        if (m.lightnesses.empty() || !Within(m.lightnesses, 0, 100)) zz::Fail("a slice outside 0 to 100");
        if (m.hasHues && (m.hues.empty() || !Within(m.hues, 0, 360))) zz::Fail("a hue outside 0 to 360");
        const double ink = m.options.inkLimit;
        if (ink != 0 && !(ink >= 1 && ink <= 400)) zz::Fail("an ink limit outside 1 to 400");
        if (m.options.resolution < 4 || m.options.resolution > 256) zz::Fail("a resolution outside 4 to 256");
        bool known = false;
        for (const std::string& name : kIntentNames) known |= name == m.options.intent;
        if (!known) zz::Fail("an intent of no known name");
    }
    return 0;
}
