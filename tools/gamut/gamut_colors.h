// Colors into CIELAB as the gamut command measures them: through a
// transform into the bundled XYZ identity profile, since XYZ's 16-bit
// encoding (1.15 fixed point) holds the whole of every real gamut, where
// 16-bit Lab stops at a*, b* = +-128 and would clip wide RGB spaces; Lab
// follows from XYZ against the D50 white.
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_COLORS_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_COLORS_H

#include <array>
#include <string>
#include <vector>

#include "formats/image_record.h"
#include "gamut/gamut_geometry.h"
#include "support/progress.h"
#include "zizavaz.h"

constexpr char kXyzProfile[] = "LCMSXYZI.ICM";

// A COLOR of `space` from channel values 0..1.
COLOR DeviceColor(Space space, const std::array<double, 4>& c);

// The CIELAB of an XYZ COLOR (as the transform into kXyzProfile gives it).
LabPoint LabOf(const COLOR& c);

// Translates `colors` of `in` to `outType` through `transform`, a batch at
// a time, drawing `progress` (none when null); fails with `context`.
std::vector<COLOR> TranslateAll(HTRANSFORM transform, const std::vector<COLOR>& colors, Space in, COLORTYPE outType,
                                const std::string& context, Progress* progress);

#endif
