// The readers and writers of each file format, on the image record. The
// tool's commands reach them through the dispatch in image.h.
#ifndef ZIZAVAZ_TOOLS_IMAGE_FORMATS_H
#define ZIZAVAZ_TOOLS_IMAGE_FORMATS_H

#include <cstdio>
#include <string>

#include "image_record.h"

// A stdio file closed with its owner.
struct File {
    FILE* f = nullptr;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (f != nullptr) std::fclose(f);
    }
};

// Fails (ToolError with `context`) when the regular file open as `fd` has
// fewer than `least` bytes past `offset`: it cannot hold the pixels
// `image` declares. Files of unknown size (pipes) pass.
void CheckFileHolds(int fd, uint64_t offset, uint64_t least, const Image& image, const std::string& context);

// Each reader opens `path` and fails through ToolError naming it, also for
// images of more than `maxPixels` pixels. A damaged embedded profile is not
// a failure here: the reader leaves its words in iccDamage.
Image ReadPng(const std::string& path, uint64_t maxPixels);
Image ReadTiff(const std::string& path, uint64_t maxPixels);
Image ReadJpeg(const std::string& path, uint64_t maxPixels);
Image ReadNetpbm(const std::string& path, uint64_t maxPixels);

// Whether a TIFF's first directory has an alpha extra sample.
bool TiffHasAlpha(const std::string& path);

// Each writer creates `file`; `shown` names the output in messages.
void WritePng(const Image& image, const std::string& file, const std::string& shown);
void WriteTiff(const Image& image, const std::string& file, const std::string& shown, const WriteOptions& options);
void WriteJpeg(const Image& image, const std::string& file, const std::string& shown);
void WriteNetpbm(const Image& image, const std::string& file, const std::string& shown, bool pam);

#endif
