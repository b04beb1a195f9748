/*
 * Sizes, allocates and rearranges the rows of an Image. DeclareSize settles the dimensions and
 * empties the buffers, and GrowRows then extends them as rows arrive; BandOf, ShapeOf and BandRows
 * serve work done a band at a time. Color and alpha lie in separate buffers, so SplitRow and
 * JoinRow convert from and to rows that interleave them.
 */
#include "formats/image_record.h"

#include <algorithm>
#include <cstring>

#include "formats/tool_error.h"

const char* SpaceName(Space space) {
    switch (space) {
    case Space::Gray:
        return "gray";
    case Space::Rgb:
        return "RGB";
    case Space::Cmyk:
        return "CMYK";
    case Space::Lab:
        return "Lab";
    case Space::Other:
        break;
    }
    return "other";
}

unsigned Image::channels() const { return space == Space::Gray ? 1 : space == Space::Cmyk ? 4 : 3; }

namespace {

// The row size in bytes, or 0 for sizes refused.
uint64_t CheckedRowBytes(const Image& image, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0 || width > UINT32_MAX || height > UINT32_MAX) return 0;
    // Each factor is at most 2^32 and a pixel at most 8 bytes: the row fits
    // 64 bits, and the total is checked by division.
    const uint64_t row = width * image.bytesPerPixel();
    // A row must also fit 32 bits: 600,000,000 pixels of 8 bytes make 4,800,000,000 bytes and are
    // refused.
    if (row > UINT32_MAX || height > SIZE_MAX / row) return 0;
    return row;
}

}  // namespace

void DeclareSize(Image* image, uint64_t width, uint64_t height, Space space, unsigned bits, uint64_t maxPixels,
                 const std::string& context) {
    // Set before the check, which needs them for the bytes per pixel.
    image->space = space;
    image->bits = bits;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (CheckedRowBytes(*image, width, height) == 0) Fail(context, "image size " + size + " is out of range");
    // Both factors are below 2^32: the product fits 64 bits.
    if (width * height > maxPixels) {
        Fail(context, "the image is " + size + " pixels, more than the limit of " + std::to_string(maxPixels) +
                          " (--max-pixels raises it)");
    }
    image->width = static_cast<uint32_t>(width);
    image->height = static_cast<uint32_t>(height);
    image->data.clear();
    image->alpha.clear();
}

void GrowRows(Image* image, uint32_t rows) {
    const size_t rowBytes = image->rowBytes();
    rows = std::min(rows, image->height);
    // Divides by the row size, so DeclareSize must have accepted the image first.
    const size_t have = image->data.size() / rowBytes;
    if (rows <= have) return;
    // At least a MiB's worth of rows at a time; DeclareSize checked that
    // height * rowBytes fits.
    const size_t step = std::max<size_t>(have, ((size_t{1} << 20) + rowBytes - 1) / rowBytes);
    // Growth at least doubles, up to the height, to keep copying down. With 12,000-byte rows the
    // least step is 88 rows: a first request for 10 gives 88, one for 89 then gives 176.
    const size_t next = std::min<size_t>(image->height, std::max<size_t>(rows, have + step));
    // reserve first: resize alone may double the capacity past the height.
    image->data.reserve(next * rowBytes);
    image->data.resize(next * rowBytes);
    if (image->hasAlpha) {
        image->alpha.reserve(next * image->alphaRowBytes());
        image->alpha.resize(next * image->alphaRowBytes());
    }
}

Image BandOf(const Image& header, uint32_t rows) {
    Image band;
    band.width = header.width;
    band.height = rows;
    band.space = header.space;
    band.bits = header.bits;
    band.hasAlpha = header.hasAlpha;
    band.associatedAlpha = header.associatedAlpha;
    band.data.assign(band.rowBytes() * rows, 0);
    if (band.hasAlpha) band.alpha.assign(band.alphaRowBytes() * rows, 0);
    return band;
}

Image ShapeOf(const Image& image) {
    Image shape = BandOf(image, 0);
    // BandOf was asked for 0 rows, so no pixels are allocated; the true height is put back
    // afterwards.
    shape.height = image.height;
    return shape;
}

uint32_t BandRows(const Image& header) {
    // About 2^20 pixels a band: a width of 4000 gives 262 rows. Wider than 2^20 gives 0, which the
    // clamp raises to 1.
    const uint64_t rows = (uint64_t{1} << 20) / std::max<uint32_t>(1, header.width);
    return static_cast<uint32_t>(std::clamp<uint64_t>(rows, 1, std::max<uint32_t>(1, header.height)));
}

// `strideBytes` is the step between source pixels and `alphaOffset` the place of alpha within one:
// 4 and 3 for 8-bit RGBA. Row `y` must already be allocated.
void SplitRow(const uint8_t* src, size_t strideBytes, size_t alphaOffset, Image* image, uint32_t y) {
    const size_t colorBytes = image->bytesPerPixel();
    const size_t sampleBytes = image->bits / 8;
    uint8_t* colors = image->row(y);
    for (uint32_t x = 0; x < image->width; ++x) std::memcpy(colors + x * colorBytes, src + x * strideBytes, colorBytes);
    if (!image->hasAlpha) return;
    uint8_t* alpha = image->alphaRow(y);
    for (uint32_t x = 0; x < image->width; ++x) {
        std::memcpy(alpha + x * sampleBytes, src + x * strideBytes + alphaOffset, sampleBytes);
    }
}

// `out` must have room for the joined row. With alpha, a 16-bit RGB pixel takes 6 + 2 = 8 bytes,
// its alpha last.
void JoinRow(const Image& image, uint32_t y, uint8_t* out) {
    const size_t colorBytes = image.bytesPerPixel();
    if (!image.hasAlpha) {
        std::memcpy(out, image.row(y), image.rowBytes());
        return;
    }
    const size_t sampleBytes = image.bits / 8;
    const size_t stride = colorBytes + sampleBytes;
    const uint8_t* colors = image.row(y);
    const uint8_t* alpha = image.alphaRow(y);
    for (uint32_t x = 0; x < image.width; ++x) {
        std::memcpy(out + x * stride, colors + x * colorBytes, colorBytes);
        std::memcpy(out + x * stride + colorBytes, alpha + x * sampleBytes, sampleBytes);
    }
}
