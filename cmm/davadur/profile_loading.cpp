// Profile files through the platform's file calls, their content hashes,
// and the source profiles a LOGCOLORSPACEA describes.
#include "profile_loading.h"

#include <lcms2_plugin.h>  // the I/O handler record

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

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

// Profiles are read in pieces of this size: lcms2 asks for a few bytes at
// a time (one number, one table entry), which would otherwise be one file
// call each.
constexpr DWORD kReadBuffer = 16384;

// Each kind of profile hashes under a seed of its own, so that no file's
// contents share an identity with a built-in profile's description (a file
// holding exactly those bytes is still a file).
uint64_t HashSeed(ProfileKind kind) { return 0x5A5A0000u + static_cast<uint64_t>(kind); }

ProfileId HashBytes(ProfileKind kind, const void* bytes, size_t size) {
    const XXH128_hash_t hash = XXH3_128bits_withSeed(bytes, size, HashSeed(kind));
    return ProfileId{hash.low64, hash.high64};
}

// Opens the file at `path`, reads it once for its hash and leaves it
// positioned at its start.
bool OpenAndHash(const char* path, HANDLE* opened, DWORD* size, ProfileId* id, DWORD* error) {
    HANDLE file = ZzOpenProfileForReading(path);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    uint64_t fileSize = 0;
    if (!ZzQueryFileSize(file, &fileSize, error)) {
        CloseHandle(file);
        return false;
    }
    // An ICC profile's size is a 32-bit field; an empty file is no profile.
    if (fileSize > kMaxProfileBytes || fileSize == 0) {
        CloseHandle(file);
        *error = ERROR_INVALID_PROFILE;
        return false;
    }
    const auto low = static_cast<DWORD>(fileSize);
    XXH3_state_t* state = XXH3_createState();
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(kReadBuffer * 4));
    if (state == nullptr || buffer == nullptr || XXH3_128bits_reset_withSeed(state, HashSeed(ProfileKind::File)) != XXH_OK) {
        XXH3_freeState(state);
        std::free(buffer);
        CloseHandle(file);
        *error = ERROR_OUTOFMEMORY;
        return false;
    }
    DWORD done = 0;
    bool ok = true;
    while (ok && done < low) {
        const DWORD want = low - done < kReadBuffer * 4 ? low - done : kReadBuffer * 4;
        // A file that shrank since the size query fails as an invalid profile.
        ok = ZzReadExactly(file, buffer, want, error);
        if (ok) {
            XXH3_128bits_update(state, buffer, want);
            done += want;
        }
    }
    const XXH128_hash_t hash = XXH3_128bits_digest(state);
    XXH3_freeState(state);
    std::free(buffer);
    if (ok && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        *error = GetLastError();
        ok = false;
    }
    if (!ok) {
        CloseHandle(file);
        return false;
    }
    *opened = file;
    *size = low;
    *id = ProfileId{hash.low64, hash.high64};
    return true;
}

// lcms2's view of an open profile file: the handle and one buffer of it.
struct FileReader {
    cmsIOHANDLER io;  // first: lcms2 hands back its address
    HANDLE file;
    DWORD position;     // where lcms2 reads next
    DWORD bufferStart;  // file offset of buffer[0]
    DWORD bufferLength;
    bool* closed;  // set when lcms2 closes the reader (while it is opening)
    unsigned char buffer[kReadBuffer];
};

FileReader* Reader(cmsIOHANDLER* io) { return reinterpret_cast<FileReader*>(io); }

bool ReadAt(FileReader* reader, DWORD offset, void* into, DWORD bytes, DWORD* got) {
    return SetFilePointer(reader->file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(reader->file, into, bytes, got, nullptr);
}

cmsUInt32Number ReaderRead(cmsIOHANDLER* io, void* buffer, cmsUInt32Number size, cmsUInt32Number count) {
    FileReader* reader = Reader(io);
    const uint64_t bytes = uint64_t{size} * count;
    if (bytes == 0) return count;
    if (reader->position + bytes > io->ReportedSize) return 0;
    const DWORD length = static_cast<DWORD>(bytes);
    auto* out = static_cast<unsigned char*>(buffer);
    const bool buffered = reader->position >= reader->bufferStart &&
                          reader->position + bytes <= uint64_t{reader->bufferStart} + reader->bufferLength;
    if (!buffered) {
        DWORD got = 0;
        if (length >= kReadBuffer) {
            // Large pieces (tables, curves) go straight into lcms2's memory.
            if (!ReadAt(reader, reader->position, out, length, &got) || got != length) return 0;
            reader->position += length;
            return count;
        }
        const DWORD left = io->ReportedSize - reader->position;
        const DWORD want = left < kReadBuffer ? left : kReadBuffer;
        if (!ReadAt(reader, reader->position, reader->buffer, want, &got) || got < length) {
            reader->bufferLength = 0;
            return 0;
        }
        reader->bufferStart = reader->position;
        reader->bufferLength = got;
    }
    std::memcpy(out, reader->buffer + (reader->position - reader->bufferStart), length);
    reader->position += length;
    return count;
}

cmsBool ReaderSeek(cmsIOHANDLER* io, cmsUInt32Number offset) {
    if (offset > io->ReportedSize) return FALSE;
    Reader(io)->position = offset;
    return TRUE;
}

cmsUInt32Number ReaderTell(cmsIOHANDLER* io) { return Reader(io)->position; }

cmsBool ReaderWrite(cmsIOHANDLER*, cmsUInt32Number, const void*) { return FALSE; }

cmsBool ReaderClose(cmsIOHANDLER* io) {
    FileReader* reader = Reader(io);
    if (reader->closed != nullptr) *reader->closed = true;
    CloseHandle(reader->file);
    delete reader;
    return TRUE;
}

// lcms2 over an open file; the handle is closed with the profile, or here
// when lcms2 refuses the file.
cmsHPROFILE OpenFromHandle(cmsContext context, HANDLE file, DWORD size, DWORD* error) {
    auto* reader = new (std::nothrow) FileReader{};
    if (reader == nullptr) {
        CloseHandle(file);
        *error = ERROR_OUTOFMEMORY;
        return nullptr;
    }
    reader->file = file;
    cmsIOHANDLER& io = reader->io;
    io.stream = reader;
    io.ContextID = context;
    io.ReportedSize = size;
    io.Read = ReaderRead;
    io.Seek = ReaderSeek;
    io.Close = ReaderClose;
    io.Tell = ReaderTell;
    io.Write = ReaderWrite;
    // lcms2 closes the handler itself when it refuses the contents, but not
    // when it cannot allocate its profile record.
    bool closed = false;
    reader->closed = &closed;
    cmsHPROFILE profile = cmsOpenProfileFromIOhandlerTHR(context, &io);
    if (profile != nullptr) {
        reader->closed = nullptr;
        return profile;
    }
    *error = closed ? ERROR_INVALID_PROFILE : ERROR_OUTOFMEMORY;
    if (!closed) ReaderClose(&io);
    return nullptr;
}

}  // namespace

bool IdentifyFile(const char* path, ProfileRef* ref, DWORD* error) {
    if (std::memchr(path, '\0', MAX_PATH) == nullptr) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD size = 0;
    if (!OpenAndHash(path, &file, &size, &ref->id, error)) return false;
    CloseHandle(file);
    ref->kind = ProfileKind::File;
    std::memcpy(ref->path, path, std::strlen(path) + 1);
    return true;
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

cmsHPROFILE OpenProfile(cmsContext context, const ProfileRef& ref, const LOGCOLORSPACEA* cs, bool* changed,
                        DWORD* error) {
    *changed = false;
    cmsHPROFILE profile = nullptr;
    switch (ref.kind) {
    case ProfileKind::None:
        return nullptr;
    case ProfileKind::File: {
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD size = 0;
        ProfileId id{};
        if (!OpenAndHash(ref.path, &file, &size, &id, error)) return nullptr;
        *changed = std::memcmp(&id, &ref.id, sizeof id) != 0;
        return OpenFromHandle(context, file, size, error);
    }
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
