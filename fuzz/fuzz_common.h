// Shared pieces of the fuzz targets: a private system directory, writing the
// input to a file, and stopping on a finding.
#ifndef ZZ_FUZZ_COMMON_H
#define ZZ_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "byte_order.h"

namespace zz {

// A system directory of the fuzz process's own (with color/), installed as
// ZIZAVAZ_SYSTEM_DIR, so bare profile names and the registry file resolve
// into it and nothing of the build's system32 is touched.
inline const std::string& FuzzSystemDir() {
    static const std::string dir = [] {
        char pattern[] = "/tmp/zz-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        std::string path(made);
        if (std::system(("mkdir -p '" + path + "/color'").c_str()) != 0) std::abort();
        setenv("ZIZAVAZ_SYSTEM_DIR", path.c_str(), 1);
        return path;
    }();
    return dir;
}

inline void WriteWhole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Stops the fuzzer with a message: a finding that is not a memory fault.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what);
    std::abort();
}

}  // namespace zz

#endif
