// What every format's reader and writer shares: a stdio file closed with
// its owner, the check that a file can hold the pixels it declares, and
// the construction of a reader or writer behind the streaming classes.
#ifndef ZIZAVAZ_TOOLS_FORMATS_FORMAT_FILES_H
#define ZIZAVAZ_TOOLS_FORMATS_FORMAT_FILES_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/image_record.h"
#include "formats/image_stream.h"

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

#endif
