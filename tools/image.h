// Image files as the commands see them: the format by a file's first bytes
// or an output's name, and reading and writing through the format's reader
// and writer (image_formats.h). Failures go through ToolError.
#ifndef ZIZAVAZ_TOOLS_IMAGE_H
#define ZIZAVAZ_TOOLS_IMAGE_H

#include <string>

#include "image_record.h"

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

// Reads any supported image of at most `maxPixels` pixels; every failure
// names `path` and says in words what is wrong. An embedded profile that
// cannot be used is no failure here: iccDamage says why, and the command
// decides (a --from profile stands in for it).
Image ReadImage(const std::string& path, uint64_t maxPixels = kDefaultMaxPixels);

// Writes `image` to `file` (a temporary name) in `format`; `shown` names
// the output in messages. The image's icc bytes are embedded where the
// format can carry them.
void WriteImage(const Image& image, Format format, const std::string& file, const std::string& shown,
                const WriteOptions& options = {});

#endif
