// The gamut command's picture: a self-contained SVG (no scripts, no
// external fonts or images) with an a*b* plot of each profile's outlines at
// the chosen lightnesses and projected, and a lightness-chroma plot per hue.
// Every outline is one <polygon> whose class ("slice", "projection", "hue")
// and data-profile, data-L, data-hue attributes say what it draws.
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_SVG_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_SVG_H

#include <string>
#include <vector>

#include "gamut/gamut_geometry.h"

struct GamutDrawing {
    struct Profile {
        std::string label;                           // the legend's words
        std::vector<std::vector<PlotPoint>> slices;  // (a*, b*) per lightness
        std::vector<PlotPoint> projection;           // (a*, b*)
        std::vector<std::vector<PlotPoint>> hues;    // (C*, L*) per hue
    };
    struct Dot {
        PlotPoint ab;
        unsigned rgb = 0;  // 0xRRGGBB
    };
    std::string title;
    std::vector<double> lightnesses;
    std::vector<double> hueAngles;  // degrees
    std::vector<Profile> profiles;
    std::vector<Dot> dots;  // an image's colors, drawn under the outlines
};

std::string GamutSvg(const GamutDrawing& drawing);

#endif
