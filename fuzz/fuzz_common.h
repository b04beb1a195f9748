// Shared pieces of the fuzz targets: a private system directory and the
// little-endian/big-endian readers of the input bytes.
#ifndef ZZ_FUZZ_COMMON_H
#define ZZ_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zzfuzz {

// A system directory of the fuzz process's own (with color/), installed as
// ZIZAVAZ_SYSTEM_DIR, so bare profile names and the registry file resolve
// into it and nothing of the build's system32 is touched.
inline const std::string& SystemDir() {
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

inline uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Stops the fuzzer with a message: a finding that is not a memory fault.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz oracle: %s\n", what);
    std::abort();
}

}  // namespace zzfuzz

#endif
