// Profile files through the platform's file calls, their content hashes,
// and the source profiles a LOGCOLORSPACEA describes.
#include "profile_loading.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "profile_files.h"

#define XXH_INLINE_ALL  // header only, so every build (the Windows one too) needs no library
#include <xxhash.h>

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

// Each kind of profile hashes under a seed of its own, so that no file's
// contents share an identity with a built-in profile's description (a file
// holding exactly those bytes is still a file).
uint64_t HashSeed(ProfileKind kind) { return 0x5A5A0000u + static_cast<uint64_t>(kind); }

ProfileId HashBytes(ProfileKind kind, const void* bytes, size_t size) {
    const XXH128_hash_t hash = XXH3_128bits_withSeed(bytes, size, HashSeed(kind));
    return ProfileId{hash.low64, hash.high64};
}

// A file is read in pieces of at most this size, whatever the platform's
// limit on one read.
constexpr DWORD kReadPiece = 1 << 20;

// Reads the whole file at `path` into memory of its own (malloc'ed, for the
// caller to free). The file is closed again before this returns.
bool ReadWholeFile(const char* path, unsigned char** contents, DWORD* size, DWORD* error) {
    HANDLE file = ZzOpenProfileForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    uint64_t fileSize = 0;
    bool ok = ZzQueryFileSize(file, &fileSize, error);
    // An ICC profile's size is a 32-bit field; an empty file is no profile.
    if (ok && (fileSize > kMaxProfileBytes || fileSize == 0)) {
        *error = ERROR_INVALID_PROFILE;
        ok = false;
    }
    const auto length = static_cast<DWORD>(fileSize);
    unsigned char* buffer = ok ? static_cast<unsigned char*>(std::malloc(length)) : nullptr;
    if (ok && buffer == nullptr) {
        *error = ERROR_OUTOFMEMORY;
        ok = false;
    }
    for (DWORD done = 0; ok && done < length;) {
        const DWORD want = length - done < kReadPiece ? length - done : kReadPiece;
        // A file that shrank since the size query fails as an invalid profile.
        ok = ZzReadExactly(file, buffer + done, want, error);
        done += want;
    }
    CloseHandle(file);
    if (!ok) {
        std::free(buffer);
        return false;
    }
    *contents = buffer;
    *size = length;
    return true;
}

}  // namespace

bool IdentifyFile(const char* path, ProfileRef* ref, DWORD* error) {
    if (std::memchr(path, '\0', MAX_PATH) == nullptr) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    unsigned char* contents = nullptr;
    DWORD size = 0;
    if (!ReadWholeFile(path, &contents, &size, error)) return false;
    // What is hashed is what lcms2 will parse: the one copy read.
    const ProfileId id = HashBytes(ProfileKind::File, contents, size);
    SharedBytes* bytes = ShareBytes(id, contents, size);
    if (bytes == nullptr) {
        *error = ERROR_OUTOFMEMORY;
        return false;
    }
    *ref = ProfileRef{ProfileKind::File, id, bytes};
    return true;
}

void ReleaseProfile(ProfileRef* ref) {
    if (ref->bytes != nullptr) ReleaseBytes(ref->bytes);
    *ref = ProfileRef{};
}

bool IdentifySource(const LOGCOLORSPACEA* cs, ProfileRef* ref, DWORD* error) {
    // The name must end within its 260 bytes; nothing past the record is read.
    const void* nul = std::memchr(cs->lcsFilename, '\0', sizeof cs->lcsFilename);
    if (nul == nullptr) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (cs->lcsFilename[0] != '\0') {
        char path[MAX_PATH];
        if (!ZzResolveProfileName(cs->lcsFilename, path, error)) return false;
        return IdentifyFile(path, ref, error);
    }
    switch (cs->lcsCSType) {
    case LCS_sRGB:
    case LCS_WINDOWS_COLOR_SPACE: {
        constexpr char kTag[] = "built-in sRGB";
        ref->kind = ProfileKind::Srgb;
        ref->id = HashBytes(ProfileKind::Srgb, kTag, sizeof kTag);
        return true;
    }
    case LCS_CALIBRATED_RGB: {
        // What the profile is made from, after a tag.
        struct {
            char tag[16];
            CIEXYZTRIPLE endpoints;
            DWORD gammas[3];
        } made = {};
        std::memcpy(made.tag, "calibrated RGB", 15);
        made.endpoints = cs->lcsEndpoints;
        made.gammas[0] = cs->lcsGammaRed;
        made.gammas[1] = cs->lcsGammaGreen;
        made.gammas[2] = cs->lcsGammaBlue;
        ref->kind = ProfileKind::CalibratedRgb;
        ref->id = HashBytes(ProfileKind::CalibratedRgb, &made, sizeof made);
        return true;
    }
    default:
        // Any other type names its profile in lcsFilename, which is empty.
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
}

cmsHPROFILE OpenProfile(cmsContext context, const ProfileRef& ref, const LOGCOLORSPACEA* cs, DWORD* error) {
    cmsHPROFILE profile = nullptr;
    switch (ref.kind) {
    case ProfileKind::None:
        return nullptr;
    case ProfileKind::File:
        // lcms2 reads its own copy of the bytes, freed when the profile is
        // closed; the shared bytes are never written.
        profile = cmsOpenProfileFromMemTHR(context, ref.bytes->data, ref.bytes->size);
        if (profile == nullptr) *error = ERROR_INVALID_PROFILE;
        return profile;
    case ProfileKind::Srgb:
        profile = cmsCreate_sRGBProfileTHR(context);
        if (profile == nullptr) *error = ERROR_OUTOFMEMORY;
        return profile;
    case ProfileKind::CalibratedRgb:
        return CalibratedRgbProfile(context, cs, error);
    }
    return nullptr;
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
