// Images as the convert command moves them: packed rows of interleaved
// samples, 8 or 16 bits (16-bit samples in this machine's byte order, as
// the library's 16-bit bitmap formats take them), with the ICC profile the
// file carried. Readers and writers per format fail through ToolError.
#ifndef ZIZAVAZ_TOOLS_IMAGE_H
#define ZIZAVAZ_TOOLS_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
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

// The file formats, by what a file starts with or what an output name ends in.
enum class Format { Png, Tiff, Jpeg, Netpbm, Unknown };

Format FormatOfName(const std::string& path);
const char* FormatName(Format format);

// Whether `format` can hold images of `space` (and, for Netpbm, a name
// ending in .ppm holds RGB only); *holds lists what it can hold.
bool FormatHolds(Format format, const std::string& path, Space space, std::string* holds);

// Reads any supported image; `path` names it in messages.
Image ReadImage(const std::string& path);

// Writes `image` to `file` (a temporary name) in `format`; `shown` names
// the output in messages. The image's icc bytes are embedded where the
// format can carry them.
void WriteImage(const Image& image, Format format, const std::string& file, const std::string& shown,
                bool lzw = false);

// Per-format readers (the file is open at its start) and writers.
Image ReadPng(const std::string& path);
Image ReadTiff(const std::string& path);
Image ReadJpeg(const std::string& path);
Image ReadNetpbm(const std::string& path);
void WritePng(const Image& image, const std::string& file, const std::string& shown);
void WriteTiff(const Image& image, const std::string& file, const std::string& shown, bool lzw);
void WriteJpeg(const Image& image, const std::string& file, const std::string& shown);
void WriteNetpbm(const Image& image, const std::string& file, const std::string& shown, bool pam);

#endif
