// System directory and version information.
//
// The system directory is $ZIZAVAZ_SYSTEM_DIR when set, else the directory
// fixed when the build was configured: the build tree's system32/ while
// libzwin32.so runs from the build tree, the installed share/zizavaz/ once it
// is installed (found from the library's own directory, as lib/../share/). The environment is read at every call, so a
// test or a host can point the library at another tree while it runs; where this library was loaded from cannot change,
// so that is worked out once.
#include <dlfcn.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win32.h"

#if !defined(ZIZAVAZ_DEFAULT_SYSTEM_DIR) || !defined(ZIZAVAZ_BUILD_LIB_DIR) || \
    !defined(ZIZAVAZ_INSTALLED_SYSTEM_DIR) || !defined(ZIZAVAZ_INSTALLED_SYSTEM_DIR_FROM_LIB)
#error \
    "ZIZAVAZ_DEFAULT_SYSTEM_DIR, ZIZAVAZ_BUILD_LIB_DIR and ZIZAVAZ_INSTALLED_SYSTEM_DIR(_FROM_LIB) must be set by the build"
#endif

namespace {

// The directory this library was loaded from, resolved; empty if unknown.
std::string LoadedFromDirectory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&GetSystemDirectoryA), &info) == 0 || info.dli_fname == nullptr) return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return {};
    std::string path(resolved);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool SameDirectory(const std::string& a, const char* b) {
    char resolved[PATH_MAX];
    return !a.empty() && realpath(b, resolved) != nullptr && a == resolved;
}

// The build tree's system directory while this library runs from the build
// tree; else the installed tree's, found from where this library is (so an
// installed tree may be moved as a whole), or at the configured prefix when
// that is unknown. Worked out once and never freed: GetSystemDirectoryA may
// be called until the process ends.
const char* DefaultSystemDirectory() {
    static const char* const directory = [] {
        const std::string loaded = LoadedFromDirectory();
        if (SameDirectory(loaded, ZIZAVAZ_BUILD_LIB_DIR)) return static_cast<const char*>(ZIZAVAZ_DEFAULT_SYSTEM_DIR);
        if (loaded.empty()) return static_cast<const char*>(ZIZAVAZ_INSTALLED_SYSTEM_DIR);
        const std::string installed = loaded + "/" + ZIZAVAZ_INSTALLED_SYSTEM_DIR_FROM_LIB;
        char* kept = static_cast<char*>(std::malloc(installed.size() + 1));
        if (kept == nullptr) return static_cast<const char*>(ZIZAVAZ_INSTALLED_SYSTEM_DIR);
        std::memcpy(kept, installed.c_str(), installed.size() + 1);
        return static_cast<const char*>(kept);
    }();
    return directory;
}

}  // namespace

extern "C" UINT GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    const char* dir = getenv("ZIZAVAZ_SYSTEM_DIR");
    if (dir == nullptr || dir[0] == '\0') dir = DefaultSystemDirectory();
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
    if (info == nullptr || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                            info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    if (const char* id = getenv("ZIZAVAZ_PLATFORM_ID"); id != nullptr && id[0] != '\0') {
        platformId = static_cast<DWORD>(strtoul(id, nullptr, 0));
    }
    const DWORD size = info->dwOSVersionInfoSize;
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = platformId;
    return TRUE;
}

extern "C" void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
    std::memset(lpSystemInfo, 0, sizeof *lpSystemInfo);
    // The processors this process may run on, as nproc counts them: a
    // process confined by taskset or a container's cpuset sizes its thread
    // pools to what it has.
    cpu_set_t affinity;
    CPU_ZERO(&affinity);
    const long processors = sched_getaffinity(0, sizeof affinity, &affinity) == 0 && CPU_COUNT(&affinity) > 0
                                ? CPU_COUNT(&affinity)
                                : sysconf(_SC_NPROCESSORS_ONLN);
    const long page = sysconf(_SC_PAGESIZE);
    lpSystemInfo->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    lpSystemInfo->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    lpSystemInfo->dwAllocationGranularity = 65536;
}

extern "C" DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

extern "C" DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
    const char* value = lpName != nullptr ? getenv(lpName) : nullptr;
    if (value == nullptr) {
        SetLastError(203);  // ERROR_ENVVAR_NOT_FOUND
        return 0;
    }
    // As on Windows: the length without the NUL when it fits, else the
    // size needed with the NUL.
    const size_t length = std::strlen(value);
    if (lpBuffer == nullptr || length >= nSize) return static_cast<DWORD>(length + 1);
    std::memcpy(lpBuffer, value, length + 1);
    return static_cast<DWORD>(length);
}
