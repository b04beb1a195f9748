// How a profile name becomes a file, and how a profile file is read: the
// rules the library (OpenColorProfileA and its readers) and a color
// management module (a file named in a LOGCOLORSPACEA, the paths behind the
// profile handles it receives) must apply alike, so that a name opens the
// same file whoever is given it. Header-only, on the Win32 names of win32.h
// alone, so that it builds into the library and into any module on every
// platform.
//
// Each function returns false on failure with *error set to the code to
// report: its own, or what the failed platform call left as the last error.
#ifndef ZIZAVAZ_PLATFORM_PROFILE_FILES_H
#define ZIZAVAZ_PLATFORM_PROFILE_FILES_H

#include <cstdint>
#include <cstring>

#include "win32.h"

// Whether the `length` characters of `name` are a bare name, that is, name
// a file in the system directory (a profile: in its color subdirectory)
// rather than a path of their own. Module names follow the same rule. A separator anywhere makes a path: '\\' or '/',
// which Windows accepts as well ("C:/profiles/x.icc", "./x.icc" and "/usr/share/x.icc" are paths); only a name with
// neither is bare.
inline bool ZzIsBareProfileName(const char* name, size_t length) {
    return std::memchr(name, '\\', length) == nullptr && std::memchr(name, '/', length) == nullptr;
}

// Writes the path that the NUL-terminated `name` stands for into `path`
// (MAX_PATH bytes): a path as given, a bare name after "<system>" and
// `within` (a separator, and a subdirectory with its own separator when the
// name is looked for in one). ERROR_FILENAME_EXCED_RANGE when the result,
// NUL included, would not fit. The name is read up to its NUL but never
// past MAX_PATH bytes: no caller gives a bound (OpenColorProfileA's
// cbDataSize may be 0, a LOGCOLORSPACEA's lcsFilename is a fixed field),
// and a name with no NUL within MAX_PATH bytes is over-long whatever
// follows. Sets no last error of its own on success.
inline bool ZzResolveSystemName(const char* name, const char* within, char path[MAX_PATH], DWORD* error) {
    const size_t withinLength = std::strlen(within);
    const size_t nameLength = strnlen(name, MAX_PATH);
    if (nameLength == MAX_PATH) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    if (!ZzIsBareProfileName(name, nameLength)) {
        std::memcpy(path, name, nameLength + 1);
        return true;
    }
    // GetSystemDirectoryA answers 0 on failure (with its own last error) and
    // the size it needs, NUL included, when the buffer is too small.
    const UINT systemLength = GetSystemDirectoryA(path, MAX_PATH);
    if (systemLength == 0) {
        *error = GetLastError();
        return false;
    }
    if (systemLength >= MAX_PATH || systemLength + withinLength + nameLength >= MAX_PATH) {
        *error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    // `within` with its NUL, which the name then overwrites.
    std::memcpy(path + systemLength, within, withinLength + 1);
    std::memcpy(path + systemLength + withinLength, name, nameLength + 1);
    return true;
}

// A profile name: a bare name is a file of the system directory's color
// subdirectory.
inline bool ZzResolveProfileName(const char* name, char path[MAX_PATH], DWORD* error) {
    return ZzResolveSystemName(name, "\\color\\", path, error);
}

// Opens the profile file at `path` for reading, in the one mode every reader
// uses: others may read it meanwhile, nobody may write it. The platform's
// INVALID_HANDLE_VALUE, with its last error, on failure.
inline HANDLE ZzOpenProfileForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The file's full size. A size whose low half is all ones is told from a
// failure by the last error, which is put back as it was on success.
inline bool ZzQueryFileSize(HANDLE file, uint64_t* size, DWORD* error) {
    const DWORD saved = GetLastError();
    SetLastError(ERROR_SUCCESS);
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        *error = GetLastError();
        return false;
    }
    SetLastError(saved);
    *size = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

// All `size` bytes from the file's current position: the reason ReadFile
// left when it fails, ERROR_INVALID_PROFILE when the file ends first (it
// shrank, or a size read from it promised more than it holds).
inline bool ZzReadExactly(HANDLE file, void* buffer, DWORD size, DWORD* error) {
    DWORD delivered = 0;
    if (!ReadFile(file, buffer, size, &delivered, nullptr)) {
        *error = GetLastError();
        return false;
    }
    if (delivered != size) {
        *error = ERROR_INVALID_PROFILE;
        return false;
    }
    return true;
}

// All `size` bytes from `position` in one positioned read, the file's own
// position neither used nor relied on afterwards: as ZzReadExactly, and
// ERROR_INVALID_PROFILE as well when the position is at or past the end.
inline bool ZzReadExactlyAt(HANDLE file, uint64_t position, void* buffer, DWORD size, DWORD* error) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD delivered = 0;
    if (!ReadFile(file, buffer, size, &delivered, &at)) {
        *error = GetLastError() == ERROR_HANDLE_EOF ? ERROR_INVALID_PROFILE : GetLastError();
        return false;
    }
    if (delivered != size) {
        *error = ERROR_INVALID_PROFILE;
        return false;
    }
    return true;
}

#endif
