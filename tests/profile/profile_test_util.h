// Helpers shared by the profile tests.
#ifndef ZZ_TESTS_PROFILE_TEST_UTIL_H
#define ZZ_TESTS_PROFILE_TEST_UTIL_H

#include <dirent.h>

#include <string>

#include "zizavaz.h"

namespace zz {

// Open file descriptors of this process, to see that a call left none open.
inline int OpenFdCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// The path a handle reports, or "<none>".
inline std::string HandlePath(HPROFILE handle) {
    char buffer[MAX_PATH + 1] = {};
    DWORD size = sizeof buffer;
    if (!GetColorProfileFromHandle(handle, reinterpret_cast<PBYTE>(buffer), &size)) return "<none>";
    return buffer;
}

}  // namespace zz

#endif
