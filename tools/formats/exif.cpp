#include "formats/exif.h"

unsigned ExifOrientation(const uint8_t* exif, size_t size) {
    // "II" or "MM", 42, then the offset of IFD0: a 16-bit count of 12-byte
    // entries (tag, type, count, value), 0x0112 the orientation, a SHORT.
    if (size < 8) return 0;
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 0;
    const auto get16 = [&](size_t at) -> unsigned {
        return little ? exif[at] | exif[at + 1] << 8 : exif[at] << 8 | exif[at + 1];
    };
    const auto get32 = [&](size_t at) -> uint64_t {
        return little ? get16(at) | uint64_t{get16(at + 2)} << 16 : uint64_t{get16(at)} << 16 | get16(at + 2);
    };
    const uint64_t ifd = get32(4);
    if (ifd + 2 > size) return 0;
    const unsigned count = get16(static_cast<size_t>(ifd));
    for (unsigned i = 0; i < count; ++i) {
        const uint64_t entry = ifd + 2 + uint64_t{i} * 12;
        if (entry + 12 > size) return 0;
        const auto at = static_cast<size_t>(entry);
        if (get16(at) == 0x0112 && get16(at + 2) == 3) {
            const unsigned value = get16(at + 8);
            return value >= 1 && value <= 8 ? value : 0;
        }
    }
    return 0;
}

std::vector<uint8_t> ExifWithOrientation(unsigned orientation) {
    const auto o = static_cast<uint8_t>(orientation);
    return {'I',  'I',  42, 0, 8, 0, 0, 0,              // header, IFD0 at 8
            1,    0,                                    // one entry
            0x12, 0x01, 3,  0, 1, 0, 0, 0, o, 0, 0, 0,  // orientation, SHORT, 1
            0,    0,    0,  0};                         // no next IFD
}
