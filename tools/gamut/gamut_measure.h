// One profile's gamut as the gamut command measures it: its device surface
// sampled into CIELAB, the body it bounds (gamut/gamut_geometry.h), the
// body's volume and its outlines.
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_MEASURE_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_MEASURE_H

#include <memory>
#include <string>
#include <vector>

#include "formats/image_record.h"
#include "gamut/gamut_geometry.h"
#include "gamut/gamut_options.h"
#include "support/library_calls.h"

// One profile's gamut, measured and outlined.
struct Gamut {
    std::string argument;
    std::string description;
    Space space = Space::Rgb;
    double inkLimit = 0;    // percent, CMYK only
    double blackLimit = 0;  // percent, CMYK only
    double volume = 0;
    LabPoint white, black;
    std::vector<std::vector<PlotPoint>> slices;
    std::vector<PlotPoint> projection;
    std::vector<std::vector<PlotPoint>> hues;
    std::vector<PlotPoint> cusps;       // (C*, L*) per hue
    std::vector<LabPoint> primaries;    // R, Y, G, C, B, M (none for gray)
    std::unique_ptr<RadialGamut> body;  // none for gray
    std::vector<LabPoint> ramp;         // gray only
};

// The most device colors one gamut is sampled in: about 25 bytes each
// while it is measured (each color's 16-bit XYZ, and the CIELAB and the
// triangles of those near the body's surface), so at most some 100 MB.
// RGB's six faces stay below it at every --resolution; CMYK's cube at up
// to 129 levels of black up to --resolution 70.
constexpr uint64_t kMostSampledColors = 4000000;

// Fails through ToolError, before anything is sampled, when the profile
// `argument` would take more than kMostSampledColors at o.resolution, or
// has no device gamut of its own.
void CheckSampling(const std::string& argument, const GamutOptions& o);

// Measures the gamut of the profile `argument` through transforms into
// `xyz`: its volume, and with an SVG or JSON asked for its outlines at
// `lightnesses` and, when `hueAngles` is given, at those hues. Fails
// through ToolError for a profile without a device gamut of its own. The
// work runs on o.threads threads, and the result is the same on any number.
Gamut MeasureGamut(const std::string& argument, const GamutOptions& o, LONG gamutMatch, const Profile& xyz,
                   const std::vector<double>& lightnesses, const std::vector<double>* hueAngles);

// The lightness-chroma outline at each hue, and its cusp (the point of
// most chroma); the gray axis for a gray profile.
void AddHueOutlines(const std::vector<double>& angles, Gamut* g);

#endif
