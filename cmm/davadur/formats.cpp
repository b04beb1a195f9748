// COLORTYPE and BMFORMAT to lcms2 pixel formats.
#include "formats.h"

namespace {

// lcms2's pixel type for a profile space; PT_ANY where it has none, which
// lcms2 accepts for any space.
cmsUInt32Number PixelType(cmsColorSpaceSignature space) {
    const int type = _cmsLCMScolorSpace(space);
    return type > 0 ? static_cast<cmsUInt32Number>(type) : PT_ANY;
}

// Whether a COLORTYPE can hold colors of `space`; `channels` receives the
// channel count, `bytes` the bytes per channel.
bool TypeFits(DWORD type, cmsColorSpaceSignature space, cmsUInt32Number* channels, cmsUInt32Number* bytes) {
    const cmsUInt32Number spaceChannels = cmsChannelsOf(space);
    *bytes = 2;
    switch (type) {
    case COLOR_GRAY:
        *channels = 1;
        return space == cmsSigGrayData;
    case COLOR_RGB:
        *channels = 3;
        return space == cmsSigRgbData;
    case COLOR_XYZ:
        *channels = 3;
        return space == cmsSigXYZData;
    case COLOR_Yxy:
        *channels = 3;
        return space == cmsSigYxyData;
    case COLOR_Lab:
        *channels = 3;
        return space == cmsSigLabData;
    case COLOR_CMYK:
        *channels = 4;
        return space == cmsSigCmykData;
    case COLOR_3_CHANNEL:
        *channels = 3;
        return spaceChannels == 3;
    case COLOR_5_CHANNEL:
    case COLOR_6_CHANNEL:
    case COLOR_7_CHANNEL:
    case COLOR_8_CHANNEL:
        // The platform stores five to eight channels as bytes.
        *channels = static_cast<cmsUInt32Number>(type - COLOR_5_CHANNEL) + 5;
        *bytes = 1;
        return spaceChannels == *channels;
    case COLOR_NAMED:
    default:
        // Named colors index a named-color profile; nothing here translates
        // them.
        return false;
    }
}

// `channels` channels of `bytes` each in one 8-byte COLOR.
void FillColorLayout(cmsColorSpaceSignature space, cmsUInt32Number channels, cmsUInt32Number bytes,
                     PixelLayout* layout) {
    const cmsUInt32Number extra = (sizeof(COLOR) - channels * bytes) / bytes;
    // BYTES_SH(2) is lcms2's 16-bit; BYTES_SH(1) its 8-bit.
    layout->format = COLORSPACE_SH(PixelType(space)) | CHANNELS_SH(channels) | BYTES_SH(bytes) | EXTRA_SH(extra);
    layout->space = space;
    layout->bytesPerPixel = sizeof(COLOR);
}

}  // namespace

bool ColorLayout(DWORD type, cmsColorSpaceSignature space, PixelLayout* layout) {
    cmsUInt32Number channels = 0;
    cmsUInt32Number bytes = 0;
    if (!TypeFits(type, space, &channels, &bytes)) return false;
    FillColorLayout(space, channels, bytes, layout);
    return true;
}

bool SpaceLayout(cmsColorSpaceSignature space, PixelLayout* layout) {
    const cmsUInt32Number channels = cmsChannelsOf(space);
    if (channels == 0 || channels > 8) return false;
    FillColorLayout(space, channels, channels <= 4 ? 2 : 1, layout);
    return true;
}

cmsColorSpaceSignature DeviceIndependentSpace(DWORD type) {
    if (type == COLOR_Lab) return cmsSigLabData;
    if (type == COLOR_XYZ) return cmsSigXYZData;
    return static_cast<cmsColorSpaceSignature>(0);
}

bool BitmapLayout(DWORD format, PixelLayout* layout) {
    // The byte orders are those of the platform's structures: an RGBTRIPLE
    // and an RGBQUAD hold blue first, as in a DIB; the "BGR" names hold red
    // first. 16-bit formats are words in RGBCOLOR order, native byte order.
    struct Row {
        DWORD format;
        cmsUInt32Number lcmsFormat;
        cmsColorSpaceSignature space;
        cmsUInt32Number bytesPerPixel;
    };
    static constexpr Row kRows[] = {
        {BM_RGBTRIPLETS, TYPE_BGR_8, cmsSigRgbData, 3},  // B G R
        {BM_BGRTRIPLETS, TYPE_RGB_8, cmsSigRgbData, 3},  // R G B
        {BM_xRGBQUADS, TYPE_BGRA_8, cmsSigRgbData, 4},   // B G R x
        {BM_xBGRQUADS, TYPE_RGBA_8, cmsSigRgbData, 4},   // R G B x
        {BM_CMYKQUADS, TYPE_CMYK_8, cmsSigCmykData, 4},  // C M Y K
        {BM_KYMCQUADS, TYPE_KYMC_8, cmsSigCmykData, 4},  // K Y M C
        {BM_GRAY, TYPE_GRAY_8, cmsSigGrayData, 1},
        {BM_16b_RGB, TYPE_RGB_16, cmsSigRgbData, 6},  // R G B words
        {BM_16b_GRAY, TYPE_GRAY_16, cmsSigGrayData, 2},
        {BM_LabTRIPLETS, TYPE_Lab_8, cmsSigLabData, 3},  // L 0-255 for 0-100; a, b offset by 128
    };
    for (const Row& row : kRows) {
        if (row.format == format) {
            *layout = PixelLayout{row.lcmsFormat, row.space, row.bytesPerPixel};
            return true;
        }
    }
    return false;
}
