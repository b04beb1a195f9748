// Profile handles: opening a profile by file name, reporting its path and
// closing the handle. A handle holds the resolved path only; every reader
// opens the file anew.
#include <cstring>

#include "frame/library_heap.h"
#include "profile_files.h"
#include "profile_record.h"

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
    if (DWORD error = 0; !ZzResolveProfileName(name, path, &error)) {
        SetLastError(error);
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
