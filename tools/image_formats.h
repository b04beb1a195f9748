// The readers and writers of each file format, on the image record and
// the streaming classes of image.h. The tool's commands reach them through
// the dispatch there.
#ifndef ZIZAVAZ_TOOLS_IMAGE_FORMATS_H
#define ZIZAVAZ_TOOLS_IMAGE_FORMATS_H

#include <cstdio>
#include <memory>
#include <string>

#include "image.h"

// A stdio file closed with its owner.
struct File {
    FILE* f = nullptr;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (f != nullptr) std::fclose(f);
    }
    // Closes a file written: fails (ToolError with `context`) when what
    // stdio still held could not be written.
    void Close(const std::string& context);
};

// A format's reader opened on `path`, or its writer created: the class's
// Open or Create with the arguments given.
template <typename Reader>
std::unique_ptr<ImageReader> Opened(const std::string& path, uint64_t maxPixels) {
    auto reader = std::make_unique<Reader>();
    reader->Open(path, maxPixels);
    return reader;
}
template <typename Writer, typename... Arguments>
std::unique_ptr<ImageWriter> Created(const Arguments&... arguments) {
    auto writer = std::make_unique<Writer>();
    writer->Create(arguments...);
    return writer;
}

// Fails (ToolError with `context`) when the regular file open as `fd` has
// fewer than `least` bytes past `offset`: it cannot hold the pixels
// `image` declares. Files of unknown size (pipes) pass.
void CheckFileHolds(int fd, uint64_t offset, uint64_t least, const Image& image, const std::string& context);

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
