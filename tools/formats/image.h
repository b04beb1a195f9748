// Image files as the commands see them: the format by a file's first bytes
// or an output's name, and reading and writing through the format's reader
// and writer (image_formats.h, which this dispatch includes and which
// includes nothing of it). Failures go through ToolError.
#ifndef ZIZAVAZ_TOOLS_FORMATS_IMAGE_H
#define ZIZAVAZ_TOOLS_FORMATS_IMAGE_H

#include <memory>
#include <string>

#include "formats/image_record.h"
#include "formats/image_stream.h"

// The file formats, by what a file starts with or what an output name ends in.
enum class Format { Png, Tiff, Jpeg, Netpbm, Unknown };

Format FormatOfName(const std::string& path);
const char* FormatName(Format format);

// Whether `format` can hold images of `space` (and, for Netpbm, a name
// ending in .ppm holds RGB only); *holds lists what it can hold.
bool FormatHolds(Format format, const std::string& path, Space space, std::string* holds);

// Whether `format` (named `path`) stores an alpha channel: PNG, TIFF and
// PAM do, JPEG and PPM do not.
bool FormatHoldsAlpha(Format format, const std::string& path);

// Whether the image file at `path` has an alpha channel, from its header
// alone (PNG color type or tRNS, TIFF extra samples, PAM tuple type);
// false when it cannot tell, and reading then says what is wrong.
bool HasAlpha(const std::string& path);

// Opens any supported image of at most `maxPixels` pixels, reading its
// header; every failure names `path` and says in words what is wrong. An
// embedded profile that cannot be used is no failure here: iccDamage says
// why, and the command decides (a --from profile stands in for it).
std::unique_ptr<ImageReader> OpenImage(const std::string& path, uint64_t maxPixels = kDefaultMaxPixels);

// Creates `file` (a temporary name) for an image like `header` (its size,
// samples, alpha, profile, resolution and orientation) in `format`; `shown`
// names the output in messages. The header's icc bytes are embedded where
// the format can carry them.
std::unique_ptr<ImageWriter> CreateImage(const Image& header, Format format, const std::string& file,
                                         const std::string& shown, const WriteOptions& options = {});

// A whole image, read through the above.
Image ReadImage(const std::string& path, uint64_t maxPixels = kDefaultMaxPixels);

#endif
