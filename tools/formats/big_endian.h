// Big-endian fields, as ICC profiles and PNG chunks store them.
#ifndef ZIZAVAZ_TOOLS_FORMATS_BIG_ENDIAN_H
#define ZIZAVAZ_TOOLS_FORMATS_BIG_ENDIAN_H

#include <cstdint>

inline uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline unsigned BigEndian16(const uint8_t* p) { return unsigned{p[0]} << 8 | p[1]; }

#endif
