// Profile files through the platform's file calls, and the source profiles
// a LOGCOLORSPACEA describes.
#include "profile_loading.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "profile_files.h"

namespace {

// A profile bigger than this is refused before it is read.
constexpr DWORD kMaxProfileBytes = 0x7FFFFFFF;

// 2.30 fixed point to double.
double FromFixed2Dot30(FXPT2DOT30 value) { return static_cast<double>(value) / 1073741824.0; }

// An RGB profile from three primaries given as XYZ and three 16.16 gammas.
// The white is what the three primaries add up to, as at full drive.
cmsHPROFILE CalibratedRgbProfile(cmsContext context, const LOGCOLORSPACEA* cs, DWORD* error) {
    const CIEXYZ* endpoints[3] = {&cs->lcsEndpoints.ciexyzRed, &cs->lcsEndpoints.ciexyzGreen,
                                  &cs->lcsEndpoints.ciexyzBlue};
    const DWORD gammas[3] = {cs->lcsGammaRed, cs->lcsGammaGreen, cs->lcsGammaBlue};
    cmsCIEXYZ white = {0, 0, 0};
    cmsCIExyY xyY[3];
    for (int i = 0; i < 3; ++i) {
        const cmsCIEXYZ xyz = {FromFixed2Dot30(endpoints[i]->ciexyzX), FromFixed2Dot30(endpoints[i]->ciexyzY),
                               FromFixed2Dot30(endpoints[i]->ciexyzZ)};
        // A primary must have a chromaticity and a luminance; a gamma must
        // be positive.
        if (xyz.X + xyz.Y + xyz.Z <= 0 || xyz.Y <= 0 || gammas[i] == 0) {
            *error = ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        cmsXYZ2xyY(&xyY[i], &xyz);
        white.X += xyz.X;
        white.Y += xyz.Y;
        white.Z += xyz.Z;
    }
    cmsCIExyY whitePoint;
    cmsXYZ2xyY(&whitePoint, &white);
    const cmsCIExyYTRIPLE primaries = {xyY[0], xyY[1], xyY[2]};

    cmsToneCurve* curves[3] = {};
    cmsHPROFILE profile = nullptr;
    bool built = true;
    for (int i = 0; i < 3 && built; ++i) {
        curves[i] = cmsBuildGamma(context, static_cast<double>(gammas[i]) / 65536.0);
        built = curves[i] != nullptr;
    }
    if (built) profile = cmsCreateRGBProfileTHR(context, &whitePoint, &primaries, curves);
    for (cmsToneCurve* curve : curves) {
        if (curve != nullptr) cmsFreeToneCurve(curve);
    }
    if (profile == nullptr) *error = built ? ERROR_INVALID_PARAMETER : ERROR_OUTOFMEMORY;
    return profile;
}

}  // namespace

cmsHPROFILE LoadLcmsProfile(cmsContext context, const char* path, DWORD* error) {
    const HANDLE file = ZzOpenProfileForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    uint64_t size = 0;
    if (!ZzQueryFileSize(file, &size, error)) {
        CloseHandle(file);
        return nullptr;
    }
    // An ICC profile's size is a 32-bit field; an empty file is no profile.
    if (size > kMaxProfileBytes || size == 0) {
        CloseHandle(file);
        *error = ERROR_INVALID_PROFILE;
        return nullptr;
    }
    void* bytes = std::malloc(static_cast<size_t>(size));
    if (bytes == nullptr) {
        CloseHandle(file);
        *error = ERROR_OUTOFMEMORY;
        return nullptr;
    }
    const bool read = ZzReadExactly(file, bytes, static_cast<DWORD>(size), error);
    CloseHandle(file);
    cmsHPROFILE profile = nullptr;
    if (read) {
        // lcms2 keeps a copy of the block; ours is freed at once.
        profile = cmsOpenProfileFromMemTHR(context, bytes, static_cast<cmsUInt32Number>(size));
        if (profile == nullptr) *error = ERROR_INVALID_PROFILE;
    }
    std::free(bytes);
    return profile;
}

cmsHPROFILE OpenSourceProfile(cmsContext context, const LOGCOLORSPACEA* cs, DWORD* error) {
    // The name must end within its 260 bytes; nothing past the record is read.
    const void* nul = std::memchr(cs->lcsFilename, '\0', sizeof cs->lcsFilename);
    if (nul == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (cs->lcsFilename[0] != '\0') {
        char path[MAX_PATH];
        if (!ZzResolveProfileName(cs->lcsFilename, path, error)) return nullptr;
        return LoadLcmsProfile(context, path, error);
    }
    switch (cs->lcsCSType) {
    case LCS_sRGB:
    case LCS_WINDOWS_COLOR_SPACE: {
        cmsHPROFILE profile = cmsCreate_sRGBProfileTHR(context);
        if (profile == nullptr) *error = ERROR_OUTOFMEMORY;
        return profile;
    }
    case LCS_CALIBRATED_RGB:
        return CalibratedRgbProfile(context, cs, error);
    default:
        // Any other type names its profile in lcsFilename, which is empty.
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
}

bool IntentFromGamutMatch(LONG gamutMatch, cmsUInt32Number* intent) {
    switch (gamutMatch) {
    case LCS_GM_BUSINESS:
        *intent = INTENT_SATURATION;
        return true;
    case LCS_GM_GRAPHICS:
        *intent = INTENT_RELATIVE_COLORIMETRIC;
        return true;
    case LCS_GM_IMAGES:
        *intent = INTENT_PERCEPTUAL;
        return true;
    case LCS_GM_ABS_COLORIMETRIC:
        *intent = INTENT_ABSOLUTE_COLORIMETRIC;
        return true;
    default:
        return false;
    }
}
