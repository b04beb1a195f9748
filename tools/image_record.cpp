#include "image_record.h"

unsigned Image::channels() const { return space == Space::Gray ? 1 : space == Space::Cmyk ? 4 : 3; }

bool AllocatePixels(Image* image, uint64_t width, uint64_t height, Space space, unsigned bits) {
    image->space = space;
    image->bits = bits;
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return false;
    // Each factor is at most 2^32 and a pixel at most 8 bytes: the row fits
    // 64 bits, and the total is checked by division.
    const uint64_t row = width * image->bytesPerPixel();
    if (row > UINT32_MAX || height > SIZE_MAX / row) return false;
    image->width = static_cast<uint32_t>(width);
    image->height = static_cast<uint32_t>(height);
    image->data.assign(static_cast<size_t>(row * height), 0);
    return true;
}
