// Reading and writing the 32-bit fields of profile and module files, for the
// tests and the fuzz targets alike (header-only: the fuzz targets link no
// test support).
#ifndef ZZ_BYTE_ORDER_H
#define ZZ_BYTE_ORDER_H

#include <cstdint>

namespace zz {

inline uint32_t GetBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace zz

#endif
