/*
 * Chooses a format and hands the work to that format's own reader or writer. Inputs are recognized
 * by their first bytes, outputs by the format the caller passes. OpenImage probes the file, opens
 * the matching reader and has it check the embedded profile; ReadImage builds on it and collects
 * the rows band by band. Memory failures on the reading path become messages that name the file.
 */
#include "formats/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "formats/format_files.h"
#include "formats/image_formats.h"
#include "formats/tool_error.h"

namespace {

// Ignores ASCII case in `text` alone, so `suffix` must be given in lower case: "PHOTO.PNG" ends
// with ".png".
bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[text.size() - n + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
    }
    return true;
}

}  // namespace

Format FormatOfName(const std::string& path) {
    if (EndsWith(path, ".png")) return Format::Png;
    if (EndsWith(path, ".tif") || EndsWith(path, ".tiff")) return Format::Tiff;
    if (EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")) return Format::Jpeg;
    if (EndsWith(path, ".pam") || EndsWith(path, ".ppm")) return Format::Netpbm;
    return Format::Unknown;
}

const char* FormatName(Format format) {
    switch (format) {
    case Format::Png:
        return "PNG";
    case Format::Tiff:
        return "TIFF";
    case Format::Jpeg:
        return "JPEG";
    case Format::Netpbm:
        return "PPM/PAM";
    case Format::Unknown:
        break;
    }
    return "unknown";
}

// *holds is set on every path, also when the answer is true, so a caller can use it in a message
// either way.
bool FormatHolds(Format format, const std::string& path, Space space, std::string* holds) {
    switch (format) {
    case Format::Tiff:
        *holds = "gray, RGB, CMYK or CIELAB";
        return space == Space::Gray || space == Space::Rgb || space == Space::Cmyk || space == Space::Lab;
    case Format::Netpbm:
        if (EndsWith(path, ".ppm")) {
            *holds = "RGB";
            return space == Space::Rgb;
        }
        *holds = "gray, RGB or CMYK";
        return space == Space::Gray || space == Space::Rgb || space == Space::Cmyk;
    case Format::Png:
        *holds = "gray or RGB";
        return space == Space::Gray || space == Space::Rgb;
    case Format::Jpeg:
        *holds = "gray, RGB or CMYK";
        return space == Space::Gray || space == Space::Rgb || space == Space::Cmyk;
    case Format::Unknown:
        break;
    }
    *holds = "nothing";
    return false;
}

bool FormatHoldsAlpha(Format format, const std::string& path) {
    return format == Format::Png || format == Format::Tiff || (format == Format::Netpbm && !EndsWith(path, ".ppm"));
}

bool HasAlpha(const std::string& path) {
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (file.f == nullptr) return false;
    uint8_t head[64] = {};
    const size_t got = std::fread(head, 1, sizeof head, file.f);
    // 33 bytes are the 8-byte PNG signature and the whole IHDR chunk: length 4, type 4, data 13
    // and CRC 4.
    if (got >= 33 && std::memcmp(head, "\x89PNG", 4) == 0) return PngHasAlpha(file.f);
    if (got >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0))
        return TiffHasAlpha(path);
    if (got >= 2 && head[0] == 'P' && head[1] == '7') return PamHasAlpha(file.f);
    return false;
}

namespace {

// The handle opened here serves the probe alone. Each reader opens `path` again for itself, and
// this handle closes on return.
std::unique_ptr<ImageReader> OpenByMagic(const std::string& path, uint64_t maxPixels) {
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (file.f == nullptr) FailErrno("cannot read " + Quoted(path), errno);
    uint8_t magic[4] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, file.f);
    // `got` is tested before the bytes, so a file shorter than a signature falls through to the
    // failure at the end.
    if (got >= 4 && std::memcmp(magic, "\x89PNG", 4) == 0) return OpenPng(path, maxPixels);
    if (got >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0)) {
        return OpenTiff(path, maxPixels);
    }
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return OpenJpeg(path, maxPixels);
    if (got >= 2 && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6' || magic[1] == '7')) {
        return OpenNetpbm(path, maxPixels);
    }
    Fail("cannot read " + Quoted(path), "not a PNG, TIFF, JPEG, PPM or PAM image");
}

// Runs `read`, turning a failure to find memory into a message naming the
// file.
template <typename Read>
auto WithMemoryChecked(const std::string& path, Read read) {
    // Vectors throw length_error when asked for more elements than they can ever hold, and
    // bad_alloc when the memory is not there. Other exceptions, ToolError among them, pass through
    // unchanged.
    try {
        return read();
    } catch (const std::bad_alloc&) {
        Fail("cannot read " + Quoted(path), "not enough memory for the image");
    } catch (const std::length_error&) {
        Fail("cannot read " + Quoted(path), "the image is too large for this machine");
    }
}

}  // namespace

std::unique_ptr<ImageReader> OpenImage(const std::string& path, uint64_t maxPixels) {
    return WithMemoryChecked(path, [&] {
        std::unique_ptr<ImageReader> reader = OpenByMagic(path, maxPixels);
        reader->CheckProfile();
        return reader;
    });
}

Image ReadImage(const std::string& path, uint64_t maxPixels) {
    std::unique_ptr<ImageReader> reader = OpenImage(path, maxPixels);
    return WithMemoryChecked(path, [&] {
        Image image = reader->header();
        const uint32_t band = BandRows(image);
        // An image 4000 pixels wide has bands of 262 rows; at 600 rows high it is read as 262, 262
        // and 76.
        for (uint32_t y = 0; y < image.height; y += band) {
            const uint32_t rows = std::min(band, image.height - y);
            // Storage grows just ahead of the rows being read, so a file that declares a huge
            // image but fails early does not cost the memory of all of it.
            GrowRows(&image, y + rows);
            reader->Read(&image, y, rows);
        }
        return image;
    });
}

std::unique_ptr<ImageWriter> CreateImage(const Image& header, Format format, const std::string& file,
                                         const std::string& shown, const WriteOptions& options) {
    switch (format) {
    case Format::Png:
        return CreatePng(header, file, shown);
    case Format::Tiff:
        return CreateTiff(header, file, shown, options);
    case Format::Jpeg:
        return CreateJpeg(header, file, shown);
    case Format::Netpbm:
        // The last argument chooses PAM over PPM. It goes by `shown`, because `file` is a
        // temporary name: "out.pam" gives true, while "out.ppm" or a name with no Netpbm ending
        // gives false.
        return CreateNetpbm(header, file, shown, FormatOfName(shown) == Format::Netpbm && !EndsWith(shown, ".ppm"));
    case Format::Unknown:
        break;
    }
    Fail("cannot write " + Quoted(shown), "unknown format");
}
