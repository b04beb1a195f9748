// The image record the readers fill and the writers take: packed rows of
// interleaved samples, 8 or 16 bits (16-bit samples in this machine's byte
// order, as the library's 16-bit bitmap formats take them), with the ICC
// profile the file carried. It calls nothing of the formats: the readers
// and writers (image_formats.h) use it, and the dispatch by format
// (image.h) uses them.
#ifndef ZIZAVAZ_TOOLS_IMAGE_RECORD_H
#define ZIZAVAZ_TOOLS_IMAGE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "library_calls.h"

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    Space space = Space::Rgb;  // Gray, Rgb or Cmyk
    unsigned bits = 8;         // 8 or 16
    std::vector<uint8_t> data;
    std::vector<uint8_t> icc;  // the embedded profile; empty when none

    unsigned channels() const;
    size_t bytesPerPixel() const { return channels() * (bits / 8); }
    size_t rowBytes() const { return static_cast<size_t>(width) * bytesPerPixel(); }
    uint8_t* row(uint32_t y) { return data.data() + rowBytes() * y; }
    const uint8_t* row(uint32_t y) const { return data.data() + rowBytes() * y; }
};

// Sizes the pixel buffer for width x height pixels of `channels` samples
// of `bits` bits, refusing (false) sizes whose rows or total overflow what
// the library's DWORD strides or this machine's memory can address.
bool AllocatePixels(Image* image, uint64_t width, uint64_t height, Space space, unsigned bits);

#endif
