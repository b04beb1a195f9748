/*
 * Converts one image row at a time between packed 8-bit or 16-bit samples and the library's
 * COLORs, going through four WORDs on the stack, so an image may have at most 4 channels. Samples
 * are copied bytewise, which asks no alignment of the row.
 */
#include "support/image_colors.h"

#include <cstddef>
#include <cstring>

COLOR ColorOfWords(const WORD* words, unsigned channels) {
    COLOR color{};
    std::memcpy(&color, words, channels * sizeof(WORD));
    return color;
}

void RowToColors(const Image& image, uint32_t y, COLOR* colors) {
    const uint8_t* row = image.row(y);
    const unsigned channels = image.channels();
    for (uint32_t x = 0; x < image.width; ++x) {
        WORD w[4] = {};
        for (unsigned c = 0; c < channels; ++c) {
            if (image.bits == 16) {
                std::memcpy(&w[c], row + (static_cast<size_t>(x) * channels + c) * 2, 2);
            } else {
                // 257 spreads 0..255 over the whole 16-bit range: 255 * 257 = 65535.
                w[c] = static_cast<WORD>(row[static_cast<size_t>(x) * channels + c] * 257);
            }
        }
        colors[x] = ColorOfWords(w, channels);
    }
}

void ColorsToRow(const COLOR* colors, Image* image, uint32_t y) {
    uint8_t* row = image->row(y);
    const unsigned channels = image->channels();
    for (uint32_t x = 0; x < image->width; ++x) {
        WORD w[4] = {};
        std::memcpy(w, &colors[x], channels * sizeof(WORD));
        for (unsigned c = 0; c < channels; ++c) {
            if (image->bits == 16) {
                std::memcpy(row + (static_cast<size_t>(x) * channels + c) * 2, &w[c], 2);
            } else {
                // Adding 128 rounds to nearest: 128 gives 0, 129 gives 1. The sum is an int, so
                // 65535 + 128 does not wrap and gives 255.
                row[static_cast<size_t>(x) * channels + c] = static_cast<uint8_t>((w[c] + 128) / 257);
            }
        }
    }
}
