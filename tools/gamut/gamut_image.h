// An image's colors as the gamut command draws them: points in CIELAB,
// dots of their sRGB color on the a*b* plot.
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_IMAGE_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "gamut/gamut_geometry.h"
#include "gamut/gamut_svg.h"
#include "support/library_calls.h"

// The colors of the image at `path` (from its embedded profile, else sRGB
// for RGB) in Lab, through `xyz`, and in sRGB for their dots, thinned: one
// color per cell of a coarse device grid, then one per 2-unit Lab cell,
// then evenly down to a few thousand. The points go to `labPoints`. The
// image is read a band at a time, and refused above `maxPixels` pixels.
// Fails through ToolError naming the image.
std::vector<GamutDrawing::Dot> ImageDots(const std::string& path, LONG gamutMatch, const Profile& xyz,
                                         uint64_t maxPixels, std::vector<LabPoint>* labPoints);

#endif
