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

// LabOf for many colors, given as their 16-bit X, Y and Z: the cube root of
// each channel's share of the white is looked up, worked out once for
// every value up to the largest of that channel, and the CIELAB is LabOf's
// bit for bit.
class XyzToLab {
public:
    using Xyz = std::array<WORD, 3>;
    // Tables for the values 0 to largest[i] of channel i.
    explicit XyzToLab(const Xyz& largest);
    // Requires each channel within its table.
    LabPoint operator()(const Xyz& xyz) const;

private:
    std::array<std::vector<double>, 3> f_;
};

// Translates `colors` of `in` to `outType` through `transform`, a batch at
// a time, drawing `progress` (none when null); fails with `context`.
std::vector<COLOR> TranslateAll(HTRANSFORM transform, const std::vector<COLOR>& colors, Space in, COLORTYPE outType,
                                const std::string& context, Progress* progress);

#endif
