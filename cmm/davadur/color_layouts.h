// The layouts of the COLORTYPEs for one transform, worked out once from its
// two spaces: for each type, the layout of colors of that type as input
// (from the source space, or Lab or XYZ) and as output (in the destination
// space).
#ifndef DAVADUR_COLOR_LAYOUTS_H
#define DAVADUR_COLOR_LAYOUTS_H

#include <lcms2.h>

#include <cstdint>

#include "formats.h"

constexpr uint32_t kColorTypes = 12;  // COLOR_GRAY (1) ... COLOR_NAMED (11), 0 unused
struct ColorLayouts {
    bool inputFits[kColorTypes];
    bool outputFits[kColorTypes];
    PixelLayout input[kColorTypes];
    PixelLayout output[kColorTypes];
};

// Fills `c` for a transform from `sourceSpace` to `destSpace`.
void ComputeColorLayouts(cmsColorSpaceSignature sourceSpace, cmsColorSpaceSignature destSpace, ColorLayouts* c);

// Where the input of a translation comes from: the transform's source space
// when `input` is in it, else the device-independent space it is in (Lab,
// XYZ). FALSE when neither.
bool InputLayoutForColor(const ColorLayouts& c, DWORD type, PixelLayout* input);
// The output layout of `type` in the destination space; FALSE when the type
// cannot carry it.
bool OutputLayoutForColor(const ColorLayouts& c, DWORD type, PixelLayout* output);

#endif
