// Helpers shared by the profile tests.
#ifndef ZZ_TESTS_PROFILE_TEST_UTIL_H
#define ZZ_TESTS_PROFILE_TEST_UTIL_H

#include <dirent.h>

#include <string>

#include "zizavaz.h"

namespace zz {

// The name a host gives for a file it already has a path to: with '\' as
// the separator the library takes it as a path, not as a bare name.
inline std::string WinPath(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// A profile handle closed at the end of the scope.
class ProfileHandle {
public:
    explicit ProfileHandle(HPROFILE handle) : handle_(handle) {}
    ~ProfileHandle() {
        if (handle_ != nullptr) CloseColorProfile(handle_);
    }
    ProfileHandle(const ProfileHandle&) = delete;
    ProfileHandle& operator=(const ProfileHandle&) = delete;
    HPROFILE get() const { return handle_; }

private:
    HPROFILE handle_;
};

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
