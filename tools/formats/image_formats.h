// The readers and writers of each file format, on the image record and
// the streaming classes of image_stream.h. The tool's commands reach them
// through the dispatch of image.h; nothing here includes that header.
#ifndef ZIZAVAZ_TOOLS_FORMATS_IMAGE_FORMATS_H
#define ZIZAVAZ_TOOLS_FORMATS_IMAGE_FORMATS_H

#include <cstdint>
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

// Whether a TIFF's first directory has an alpha extra sample.
bool TiffHasAlpha(const std::string& path);

// Each writer creates `file` for images like `header`; `shown` names the
// output in messages.
std::unique_ptr<ImageWriter> CreatePng(const Image& header, const std::string& file, const std::string& shown);
std::unique_ptr<ImageWriter> CreateTiff(const Image& header, const std::string& file, const std::string& shown,
                                        const WriteOptions& options);
std::unique_ptr<ImageWriter> CreateJpeg(const Image& header, const std::string& file, const std::string& shown);
std::unique_ptr<ImageWriter> CreateNetpbm(const Image& header, const std::string& file, const std::string& shown,
                                          bool pam);

#endif
