/*
 * Reads the name a profile gives itself in two steps: ask for the element's size, then copy it
 * into a buffer and decode one of two layouts by its leading signature. The ASCII layout is copied
 * byte by byte, while the multilingual one first picks a record and then turns its UTF-16 into
 * UTF-8. Any other signature yields an empty string.
 */
#include "support/profile_description.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/big_endian.h"
#include "support/utf8.h"

std::string Description(const Profile& profile) {
    constexpr TAGTYPE kDesc = 0x63736564;  // 'desc' in file order, read little-endian
    DWORD size = 0;
    // With no buffer the call is expected to fail and only report the size, so success here counts
    // as no description. Below 12 bytes the count at byte 8 would not fit.
    if (GetColorProfileElement(profile.handle(), kDesc, 0, &size, nullptr, nullptr) || size < 12 || size > 1 << 20) {
        return "";
    }
    std::vector<uint8_t> e(size);
    SetLastError(0);
    if (!GetColorProfileElement(profile.handle(), kDesc, 0, &size, e.data(), nullptr)) return "";
    e.resize(size);
    std::string text;
    if (std::memcmp(e.data(), "desc", 4) == 0) {
        const uint32_t count = BigEndian32(&e[8]);
        for (uint32_t i = 0; i < count && 12 + i < e.size() && e[12 + i] != 0; ++i)
            text += static_cast<char>(e[12 + i]);
    } else if (std::memcmp(e.data(), "mluc", 4) == 0 && e.size() >= 16) {
        const uint32_t records = BigEndian32(&e[8]);
        const uint32_t recordSize = BigEndian32(&e[12]);
        size_t chosen = 16;
        // The scan stops at the first English record; without one, `chosen` stays at 16, the first
        // record. With 12-byte records, record 1 starts at byte 28.
        for (uint32_t r = 0; r < records && 16 + static_cast<size_t>(r) * recordSize + 12 <= e.size(); ++r) {
            if (std::memcmp(&e[16 + static_cast<size_t>(r) * recordSize], "en", 2) == 0) {
                chosen = 16 + static_cast<size_t>(r) * recordSize;
                break;
            }
        }
        if (records == 0 || chosen + 12 > e.size()) return "";
        const uint32_t length = BigEndian32(&e[chosen + 4]);
        const uint32_t offset = BigEndian32(&e[chosen + 8]);
        // The 64-bit index keeps offset + length from wrapping. An odd last byte is dropped:
        // length 5 gives two units.
        for (uint64_t i = offset; i + 1 < uint64_t{offset} + length && i + 1 < e.size(); i += 2) {
            const unsigned c = BigEndian16(&e[i]);
            if (c == 0) break;
            // UTF-8 of the Basic Multilingual Plane; a surrogate becomes '?'.
            if (c >= 0xD800 && c < 0xE000) {
                text += '?';
            } else {
                AppendUtf8(c, &text);
            }
        }
    }
    return text;
}
