/*
 * Turns finished measurements into one of three outputs. For the picture, DrawingOf copies them
 * into a GamutDrawing, GamutSvg makes the text, and the temporary file is committed once it is
 * fully written. For JSON, GamutJson builds one entry per gamut, reopening the profile to detect
 * its black point. The vectors in GamutResults run in parallel: outside matches gamuts, and
 * lightnesses and hueAngles match the outlines inside each gamut.
 */
#include "gamut/gamut_output.h"

#include <lcms2.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "support/errors.h"

namespace {

using Json = nlohmann::ordered_json;

// Rounds to two decimals, so 12.3456 becomes 12.35. Starting from Json::array() makes an empty
// outline print as [] and not as null.
Json PointsJson(const std::vector<PlotPoint>& points) {
    Json list = Json::array();
    for (const PlotPoint& p : points) list.push_back({std::round(p.x * 100) / 100, std::round(p.y * 100) / 100});
    return list;
}

Json LabJson(const LabPoint& p) {
    return {{"L", std::round(p.L * 100) / 100}, {"a", std::round(p.a * 100) / 100}, {"b", std::round(p.b * 100) / 100}};
}

// The profile's black point for `intent` (0 to 3), as black point
// compensation takes it (lcms2's detection), in CIELAB D50.
Json BlackPointJson(const Gamut& g, cmsUInt32Number intent) {
    const Profile profile(g.argument, Profile::Use::Read);
    // lcms2 needs a handle of its own, so the file is opened a second time by path. A failure here
    // gives a JSON null for the black point and does not end the run.
    cmsHPROFILE lcms = cmsOpenProfileFromFile(profile.path().c_str(), "r");
    if (lcms == nullptr) return nullptr;
    cmsCIEXYZ xyz{};
    const bool found = cmsDetectBlackPoint(&xyz, lcms, intent, 0) != 0;
    // Closed before `found` is tested, so both ways out release the handle.
    cmsCloseProfile(lcms);
    if (!found) return nullptr;
    cmsCIELab lab{};
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    return LabJson({lab.L, lab.a, lab.b});
}

// One profile's entry of the JSON document; `outside` its share of the
// image's colors, when there is an image.
Json GamutJson(const Gamut& g, const GamutResults& r, cmsUInt32Number intent, const double* outside) {
    Json p;
    p["profile"] = g.argument;
    p["description"] = g.description;
    p["space"] = SpaceName(g.space);
    if (g.space == Space::Cmyk) {
        p["inkLimit"] = g.inkLimit;
        p["blackLimit"] = g.blackLimit;
    }
    p["volume"] = std::round(g.volume);
    p["white"] = LabJson(g.white);
    // The darkest color the device makes within its ink limits, which for
    // CMYK need not be the black point that the profile maps black to.
    p["darkest"] = LabJson(g.black);
    p["blackPoint"] = BlackPointJson(g, intent);
    Json slices = Json::array();
    // Indexes g.slices by lightness, so the gamut must have been measured with outlines at these
    // same lightnesses.
    for (size_t s = 0; s < r.lightnesses.size(); ++s) {
        slices.push_back({{"L", r.lightnesses[s]}, {"outline", PointsJson(g.slices[s])}});
    }
    p["slices"] = slices;
    p["projection"] = PointsJson(g.projection);
    Json hues = Json::array();
    for (size_t h = 0; h < g.hues.size(); ++h) {
        Json entry{{"hue", r.hueAngles[h]}, {"outline", PointsJson(g.hues[h])}};
        // A gray profile has hue outlines but no cusps, so its entries go without the key. A
        // cusp's x is chroma and its y lightness.
        if (h < g.cusps.size()) {
            entry["cusp"] = {{"L", std::round(g.cusps[h].y * 100) / 100}, {"C", std::round(g.cusps[h].x * 100) / 100}};
        }
        hues.push_back(entry);
    }
    p["hues"] = hues;
    if (outside != nullptr) p["imageOutside"] = std::round(*outside * 10) / 10;
    return p;
}

// The picture's description of the run: its title, its axes' values, a
// legend line and the outlines per profile, the image's dots.
GamutDrawing DrawingOf(const GamutOptions& o, const GamutResults& r) {
    const std::string intentName = o.intent == "relative"   ? "relative colorimetric"
                                   : o.intent == "absolute" ? "absolute colorimetric"
                                                            : o.intent;
    GamutDrawing drawing;
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name; "a/b.tif" gives "b.tif".
    const std::string imageName = o.image.substr(o.image.find_last_of('/') + 1);
    drawing.title = "Gamuts in CIELAB, " + intentName + (o.image.empty() ? "" : ", with the colors of " + imageName);
    drawing.lightnesses = r.lightnesses;
    drawing.hueAngles = r.hueAngles;
    for (const Gamut& g : r.gamuts) {
        char volume[64];
        std::snprintf(volume, sizeof volume, "%.0f", g.volume);
        const std::string name = g.description.empty() ? g.argument : g.description;
        drawing.profiles.push_back({name + "  (" + SpaceName(g.space) + ", volume " + volume + ")", g.slices,
                                    g.projection, g.hues});
    }
    drawing.dots = r.dots;
    return drawing;
}

}  // namespace

void WriteGamutSvg(const GamutOptions& o, const GamutResults& results, TempFile* outFile) {
    const std::string svg = GamutSvg(DrawingOf(o, results));
    FILE* f = std::fopen(outFile->path().c_str(), "wb");
    if (f == nullptr) FailErrno("cannot write " + Quoted(o.out), errno);
    const bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    // fclose comes first in the test so that it runs even after a short write. It also flushes, so
    // a full disk may show up only here, before Commit.
    if (std::fclose(f) != 0 || !written) FailErrno("cannot write " + Quoted(o.out), errno);
    outFile->Commit();
}

void PrintGamutJson(const GamutOptions& o, const GamutResults& results) {
    Json doc;
    doc["intent"] = o.intent;
    // The ICC intents in the order of the tool's names.
    cmsUInt32Number intent = 0;
    while (intent + 1 < kIntentNames.size() && kIntentNames[intent] != o.intent) ++intent;
    Json profiles = Json::array();
    for (size_t i = 0; i < results.gamuts.size(); ++i) {
        // `outside` is indexed only when there are image colors; a null pointer leaves
        // "imageOutside" out of the entry.
        profiles.push_back(GamutJson(results.gamuts[i], results, intent,
                                     results.imageLab.empty() ? nullptr : &results.outside[i]));
    }
    doc["profiles"] = profiles;
    std::puts(doc.dump(1).c_str());
}

void PrintGamutVolumes(const GamutResults& results) {
    for (size_t i = 0; i < results.gamuts.size(); ++i) {
        const Gamut& g = results.gamuts[i];
        std::printf("%s: %.0f cubic CIELAB units", g.argument.c_str(), g.volume);
        if (!g.description.empty()) std::printf(" (%s)", g.description.c_str());
        if (g.space == Space::Cmyk) std::printf(", ink limit %.0f %%, black %.0f %%", g.inkLimit, g.blackLimit);
        // Same condition as in the JSON: without image colors, `outside` is not read.
        if (!results.imageLab.empty()) std::printf(", %.1f %% of the image's colors outside", results.outside[i]);
        std::printf("\n");
    }
}
