// System directory and version information.
//
// The system directory is $ZIZAVAZ_SYSTEM_DIR when set, else the directory
// fixed when the build was configured; it is read at every call, so a test
// or a host can point the library at another tree while it runs.
#include <cstdlib>
#include <cstring>

#include "win32.h"

#ifndef ZIZAVAZ_DEFAULT_SYSTEM_DIR
#error "ZIZAVAZ_DEFAULT_SYSTEM_DIR must be set by the build"
#endif

extern "C" UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    const char* dir = std::getenv("ZIZAVAZ_SYSTEM_DIR");
    if (dir == nullptr || dir[0] == '\0') dir = ZIZAVAZ_DEFAULT_SYSTEM_DIR;
    size_t length = std::strlen(dir);
    // Windows gives the directory without a trailing separator.
    while (length > 1 && (dir[length - 1] == '/' || dir[length - 1] == '\\')) --length;
    if (length >= 0xFFFFFFFFu) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // Too small: nothing copied, the size needed (NUL included) returned.
    if (lpBuffer == nullptr || uSize <= length) return static_cast<UINT>(length + 1);
    std::memcpy(lpBuffer, dir, length);
    lpBuffer[length] = '\0';
    return static_cast<UINT>(length);
}

extern "C" BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (info == nullptr ||
        (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    if (const char* id = std::getenv("ZIZAVAZ_PLATFORM_ID"); id != nullptr && id[0] != '\0') {
        platformId = static_cast<DWORD>(std::strtoul(id, nullptr, 0));
    }
    const DWORD size = info->dwOSVersionInfoSize;
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = platformId;
    return TRUE;
}
