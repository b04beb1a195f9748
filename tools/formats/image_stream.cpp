#include "formats/image_stream.h"

#include <algorithm>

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
