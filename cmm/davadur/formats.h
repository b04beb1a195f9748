// How the caller's color and bitmap layouts map onto lcms2 pixel formats.
#ifndef DAVADUR_FORMATS_H
#define DAVADUR_FORMATS_H

#include <lcms2.h>

#include <cstring>

#include "zizavaz.h"

// The value of an enum argument as the caller passed it. COLORTYPE and
// BMFORMAT arrive from C callers as plain 32-bit values, possibly outside
// the enum's range, which C++ must not load as the enum type itself.
template <typename Enum>
DWORD RawArgument(const Enum* argument) {
    static_assert(sizeof(Enum) == sizeof(DWORD), "32-bit enum arguments");
    DWORD value;
    std::memcpy(&value, argument, sizeof value);
    return value;
}

// One side of a translation: the lcms2 format of the caller's data and the
// color space it carries.
struct PixelLayout {
    cmsUInt32Number format;        // lcms2 pixel format
    cmsColorSpaceSignature space;  // the space the data is in
    cmsUInt32Number bytesPerPixel;
};

// The COLOR layout of `type` for data in `space` (the profile's own space):
// FALSE when the type cannot carry that space's colors. A COLOR is always 8
// bytes; the channels take the first bytes (16-bit words, or bytes for the
// 5 to 8 channel types) and the rest is padding lcms2 skips.
bool ColorLayout(DWORD type, cmsColorSpaceSignature space, PixelLayout* layout);

// The COLOR layout that carries every channel of `space`: 16-bit words up
// to four channels, bytes for five to eight. FALSE beyond eight.
bool SpaceLayout(cmsColorSpaceSignature space, PixelLayout* layout);

// The space a device-independent COLORTYPE stands for whatever the profile
// (Lab, XYZ); 0 for the other types.
cmsColorSpaceSignature DeviceIndependentSpace(DWORD type);

// The layout of a bitmap format; FALSE for a format not handled.
bool BitmapLayout(DWORD format, PixelLayout* layout);

#endif
