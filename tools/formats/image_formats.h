// The readers and writers of each file format, on the image record and
// the streaming classes of image_stream.h. The tool's commands reach them
// through the dispatch of image.h; nothing here includes that header.
#ifndef ZIZAVAZ_TOOLS_FORMATS_IMAGE_FORMATS_H
#define ZIZAVAZ_TOOLS_FORMATS_IMAGE_FORMATS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/image_record.h"
#include "formats/image_stream.h"

// Each reader opens `path` and fails through ToolError naming it, also for
// images of more than `maxPixels` pixels. A damaged embedded profile is not
// a failure here: the reader leaves its words in the header's iccDamage.
std::unique_ptr<ImageReader> OpenPng(const std::string& path, uint64_t maxPixels);
std::unique_ptr<ImageReader> OpenTiff(const std::string& path, uint64_t maxPixels);
std::unique_ptr<ImageReader> OpenJpeg(const std::string& path, uint64_t maxPixels);
std::unique_ptr<ImageReader> OpenNetpbm(const std::string& path, uint64_t maxPixels);

// Whether an image has an alpha channel, from its header alone: a TIFF's
// first directory an alpha extra sample; a PNG's IHDR color type (4 gray,
// 6 RGB with alpha) or a tRNS chunk before the first IDAT; a PAM's
// TUPLTYPE, within its first few kilobytes, ending in _ALPHA. The PNG and
// PAM checks read the open `file` (at least a PNG signature and IHDR long)
// from wherever it stands.
bool TiffHasAlpha(const std::string& path);
bool PngHasAlpha(FILE* file);
bool PamHasAlpha(FILE* file);

// Each writer creates `file` for images like `header`; `shown` names the
// output in messages.
std::unique_ptr<ImageWriter> CreatePng(const Image& header, const std::string& file, const std::string& shown);
std::unique_ptr<ImageWriter> CreateTiff(const Image& header, const std::string& file, const std::string& shown,
                                        const WriteOptions& options);
std::unique_ptr<ImageWriter> CreateJpeg(const Image& header, const std::string& file, const std::string& shown);
std::unique_ptr<ImageWriter> CreateNetpbm(const Image& header, const std::string& file, const std::string& shown,
                                          bool pam);

#endif
