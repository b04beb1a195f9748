#include "formats/image_stream.h"

#include <algorithm>
#include <vector>

#include "formats/big_endian.h"

namespace {

// What makes `icc` unusable as a profile, in words: shorter than its
// header's size field, or no 'acsp' signature; nullptr when it passes.
const char* ProfileDamage(const std::vector<uint8_t>& icc) {
    // The header is 128 bytes: the size at offset 0 (32 bits, big-endian),
    // 'acsp' at 36; the tag count (32 bits) follows it.
    if (icc.size() < 132) return "shorter than a profile header";
    if (BigEndian32(icc.data()) > icc.size()) return "shorter than its header says";
    if (BigEndian32(icc.data() + 36) != 0x61637370) return "not an ICC profile";
    return nullptr;
}

}  // namespace

void ImageReader::Read(Image* image, uint32_t at, uint32_t rows) {
    rows = std::min(rows, header_.height - next_);
    if (rows == 0) return;
    ReadRows(image, at, rows);
    next_ += rows;
}

void ImageReader::CheckProfile() {
    // Every format's profile gets the same check: a reader that could not
    // join the profile has said so already.
    if (!header_.icc.empty() && header_.iccDamage.empty()) {
        if (const char* damage = ProfileDamage(header_.icc)) header_.iccDamage = damage;
    }
}
