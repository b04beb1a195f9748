// Profile handles: opening a profile by file name, reporting its path and
// closing the handle. A handle holds the resolved path only; every reader
// opens the file anew.
#include <cstring>

#include "library_heap.h"
#include "profile_record.h"

namespace {

// "\color\" between the system directory and a bare name.
constexpr char kColorDirectory[] = "\\color\\";
constexpr size_t kColorDirectoryLength = sizeof(kColorDirectory) - 1;

// ResolveProfilePath's answer when the platform call already left its
// reason as the last error.
constexpr DWORD kPlatformError = 0xFFFFFFFF;

// Writes the path that `name` stands for into `path` (MAX_PATH bytes).
// A name with a backslash anywhere is a path of its own and is used as it
// is; any other name, also one with forward slashes only, lives in the
// system directory's color subdirectory. Returns 0 on success, else the
// error to report, or kPlatformError.
//
// The name is read up to its NUL but never past MAX_PATH bytes: the
// caller's cbDataSize is not a bound (callers pass 0), and a name with no
// NUL within MAX_PATH bytes is over-long whatever follows.
DWORD ResolveProfilePath(const char* name, char path[MAX_PATH]) {
    const size_t nameLength = strnlen(name, MAX_PATH);
    if (nameLength == MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (std::memchr(name, '\\', nameLength) != nullptr) {
        std::memcpy(path, name, nameLength + 1);
        return 0;
    }
    // GetSystemDirectoryA answers 0 on failure (with its own last error) and
    // the size it needs, NUL included, when the buffer is too small.
    const UINT systemLength = GetSystemDirectoryA(path, MAX_PATH);
    if (systemLength == 0) return kPlatformError;
    if (systemLength >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    if (systemLength + kColorDirectoryLength + nameLength >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(path + systemLength, kColorDirectory, kColorDirectoryLength);
    std::memcpy(path + systemLength + kColorDirectoryLength, name, nameLength + 1);
    return 0;
}

}  // namespace

extern "C" HPROFILE WINAPI OpenColorProfileA(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                             DWORD dwCreationMode) {
    if (pProfile == nullptr) {
        SetLastError(static_cast<DWORD>(E_INVALIDARG));
        return nullptr;
    }
    // Only profiles named by a file; a profile in a memory buffer is refused.
    if (pProfile->dwType != PROFILE_FILENAME) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const char* name = static_cast<const char*>(pProfile->pProfileData);
    if (name == nullptr) {
        SetLastError(static_cast<DWORD>(E_INVALIDARG));
        return nullptr;
    }

    char path[MAX_PATH];
    if (const DWORD error = ResolveProfilePath(name, path); error != 0) {
        if (error != kPlatformError) SetLastError(error);
        return nullptr;
    }
    // The path must exist; a directory passes too. Its reason for failing is
    // left as the attribute query set it.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return nullptr;

    auto* record = static_cast<ProfileRecord*>(ZzAlloc(sizeof(ProfileRecord)));
    if (record == nullptr) {
        SetLastError(static_cast<DWORD>(E_OUTOFMEMORY));
        return nullptr;
    }
    std::memcpy(record->path, path, std::strlen(path) + 1);
    record->desiredAccess = dwDesiredAccess;
    record->shareMode = dwShareMode;
    record->creationMode = dwCreationMode;
    LiveWordSet(&record->live, kProfileLiveWord);
    return record;
}

extern "C" HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                             DWORD dwCreationMode) {
    // The name is read as 8-bit characters here too; nothing is converted.
    return OpenColorProfileA(pProfile, dwDesiredAccess, dwShareMode, dwCreationMode);
}

extern "C" BOOL WINAPI CloseColorProfile(HPROFILE hProfile) {
    if (hProfile == nullptr) return FALSE;
    if (!ProfileIsLive(hProfile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* record = static_cast<ProfileRecord*>(hProfile);
    LiveWordClear(&record->live);
    ZzFree(record);
    return TRUE;
}

extern "C" BOOL WINAPI GetColorProfileFromHandle(HPROFILE hProfile, PBYTE pBuffer, PDWORD pcbSize) {
    if (hProfile == nullptr) return FALSE;
    if (!ProfileIsLive(hProfile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pcbSize == nullptr) return FALSE;
    const char* path = ProfilePath(hProfile);
    const DWORD length = static_cast<DWORD>(std::strlen(path));
    // The reported size leaves out the NUL, so a buffer of exactly that
    // size receives nothing: the caller needs one byte more.
    BOOL copied = FALSE;
    if (pBuffer != nullptr && *pcbSize > length) {
        std::memcpy(pBuffer, path, length + 1);
        copied = TRUE;
    }
    *pcbSize = length;
    return copied;
}
