// TIFF through libtiff: gray (min-is-black or min-is-white), RGB and CMYK
// (separated, 4 inks), 8 or 16 bits, contiguous samples, in strips or
// tiles; extra samples (alpha) dropped; the ICC profile is tag 34675.
// Written with deflate (or LZW) compression and horizontal prediction.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "image_formats.h"

namespace {

// libtiff reports through process-wide handlers; the last message is kept
// for the error line.
thread_local char gLastError[256];

void OnError(const char*, const char* format, va_list args) {
    std::vsnprintf(gLastError, sizeof gLastError, format, args);
}

// Warnings pass (unknown private tags are common), except those for data
// that could not be read: libtiff drops such a tag, the embedded profile
// among them, and carries on.
void OnWarning(const char*, const char* format, va_list args) {
    char message[sizeof gLastError];
    std::vsnprintf(message, sizeof message, format, args);
    if (std::strstr(message, "IO error") != nullptr) std::memcpy(gLastError, message, sizeof message);
}

struct Tiff {
    TIFF* tif = nullptr;
    ~Tiff() {
        if (tif != nullptr) TIFFClose(tif);
    }
};

[[noreturn]] void FailTiff(const std::string& context, const char* what) {
    Fail(context, std::string("TIFF: ") + (gLastError[0] != '\0' ? gLastError : what));
}

void InstallHandlers() {
    TIFFSetErrorHandler(OnError);
    TIFFSetWarningHandler(OnWarning);
    gLastError[0] = '\0';
}

// Copies `samples` of the first `keep` of every `stride` samples.
void DropExtra(const uint8_t* src, uint8_t* dst, size_t pixels, size_t keepBytes, size_t strideBytes) {
    for (size_t i = 0; i < pixels; ++i) std::memcpy(dst + i * keepBytes, src + i * strideBytes, keepBytes);
}

constexpr uint16_t kMostSamples = 32;

// What the directory says of the pixels, checked to be what the reader
// takes.
struct TiffLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t photometric = 0;
    Space space = Space::Other;
    size_t fileStride = 0;  // bytes per pixel in the file, extra samples included
    size_t keep = 0;        // bytes per pixel kept
};

TiffLayout ReadLayout(TIFF* tif, const std::string& context) {
    TiffLayout l;
    uint16_t samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) Fail(context, "TIFF without a photometric tag");

    unsigned channels = 0;
    if (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) {
        l.space = Space::Gray;
        channels = 1;
    } else if (l.photometric == PHOTOMETRIC_RGB) {
        l.space = Space::Rgb;
        channels = 3;
    } else if (l.photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK) {
        l.space = Space::Cmyk;
        channels = 4;
    }
    if (l.space == Space::Other) {
        Fail(context, "TIFF photometric " + std::to_string(l.photometric) + " is not gray, RGB or CMYK");
    }
    if (l.bits != 8 && l.bits != 16) Fail(context, "TIFF with " + std::to_string(l.bits) + "-bit samples (8 or 16 are read)");
    if (format != SAMPLEFORMAT_UINT) Fail(context, "TIFF samples are not unsigned integers");
    if (samples < channels) Fail(context, "TIFF has too few samples per pixel for its photometric");
    if (planar != PLANARCONFIG_CONTIG && samples > 1) Fail(context, "TIFF samples are not contiguous");
    // Each row is read through a buffer of the file's samples: extra
    // samples beyond these would size it from the header alone.
    if (samples > kMostSamples) {
        Fail(context, "TIFF with " + std::to_string(samples) + " samples per pixel (at most " +
                          std::to_string(kMostSamples) + " are read)");
    }
    const size_t bytes = l.bits / 8;
    l.fileStride = samples * bytes;
    l.keep = channels * bytes;
    return l;
}

void ReadTiles(TIFF* tif, const TiffLayout& l, Image* image, const std::string& context) {
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tif);
    // A tile holds no more pixels than the image or a megapixel, whichever
    // is more: its buffer is sized before any data is read.
    const uint64_t tilePixels = uint64_t{tileWidth} * tileHeight;
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 ||
        static_cast<uint64_t>(tileSize) < tilePixels * l.fileStride ||
        tilePixels > std::max(uint64_t{l.width} * l.height, uint64_t{1} << 20)) {
        Fail(context, "TIFF tiles of a bad size");
    }
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (uint32_t ty = 0; ty < l.height; ty += tileHeight) {
        for (uint32_t tx = 0; tx < l.width; tx += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) FailTiff(context, "damaged tile");
            const uint32_t rows = std::min(tileHeight, l.height - ty);
            GrowRows(image, ty + rows);
            const uint32_t cols = std::min(tileWidth, l.width - tx);
            for (uint32_t r = 0; r < rows; ++r) {
                DropExtra(tile.data() + r * tileWidth * l.fileStride, image->row(ty + r) + tx * l.keep, cols, l.keep,
                          l.fileStride);
            }
        }
    }
}

void ReadStrips(TIFF* tif, const TiffLayout& l, Image* image, const std::string& context) {
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0 || static_cast<uint64_t>(lineSize) < uint64_t{l.width} * l.fileStride) {
        Fail(context, "TIFF rows of a bad size");
    }
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (uint32_t y = 0; y < l.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) FailTiff(context, "damaged or truncated data");
        GrowRows(image, y + 1);
        DropExtra(line.data(), image->row(y), l.width, l.keep, l.fileStride);
    }
}

// Uncompressed samples are stored as they are: the file must hold every
// row of strips, and every tile but the last (some writers cut it short).
void CheckStoredSize(TIFF* tif, const Image& image, const std::string& context) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE) return;
    uint64_t least = static_cast<uint64_t>(TIFFScanlineSize64(tif)) * image.height;
    if (TIFFIsTiled(tif)) {
        const uint64_t tiles = TIFFNumberOfTiles(tif);
        least = tiles == 0 ? 0 : (tiles - 1) * static_cast<uint64_t>(TIFFTileSize64(tif));
    }
    CheckFileHolds(TIFFFileno(tif), 0, least, image, context);
}

}  // namespace

Image ReadTiff(const std::string& path, uint64_t maxPixels) {
    const std::string context = "cannot read " + Quoted(path);
    InstallHandlers();
    Tiff t;
    t.tif = TIFFOpen(path.c_str(), "r");
    if (t.tif == nullptr) FailTiff(context, "cannot open");
    const TiffLayout layout = ReadLayout(t.tif, context);
    Image image;
    DeclareSize(&image, layout.width, layout.height, layout.space, layout.bits, maxPixels, context);
    CheckStoredSize(t.tif, image, context);
    if (TIFFIsTiled(t.tif)) {
        ReadTiles(t.tif, layout, &image, context);
    } else {
        ReadStrips(t.tif, layout, &image, context);
    }
    if (layout.photometric == PHOTOMETRIC_MINISWHITE) {
        for (uint8_t& b : image.data) b = static_cast<uint8_t>(~b);  // both bytes of a 16-bit sample invert alike
    }
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc != nullptr) {
        image.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
    }
    // libtiff carries on past some damage: any error it reported fails the
    // read.
    if (gLastError[0] != '\0') FailTiff(context, "damaged file");
    return image;
}

void WriteTiff(const Image& image, const std::string& file, const std::string& shown, bool lzw) {
    const std::string context = "cannot write " + Quoted(shown);
    InstallHandlers();
    Tiff t;
    t.tif = TIFFOpen(file.c_str(), "w");
    if (t.tif == nullptr) FailTiff(context, "cannot create");
    const uint16_t photometric = image.space == Space::Gray  ? PHOTOMETRIC_MINISBLACK
                                 : image.space == Space::Cmyk ? PHOTOMETRIC_SEPARATED
                                                              : PHOTOMETRIC_RGB;
    TIFFSetField(t.tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(t.tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(t.tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.bits));
    TIFFSetField(t.tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels()));
    TIFFSetField(t.tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (image.space == Space::Cmyk) TIFFSetField(t.tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(t.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t.tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t.tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t.tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.tif, 0));
    if (!image.icc.empty()) {
        TIFFSetField(t.tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()), image.icc.data());
    }
    // The predictor differences the row in place: libtiff gets a copy.
    std::vector<uint8_t> row(image.rowBytes());
    for (uint32_t y = 0; y < image.height; ++y) {
        std::memcpy(row.data(), image.row(y), row.size());
        if (TIFFWriteScanline(t.tif, row.data(), y, 0) < 0) FailTiff(context, "write error");
    }
    if (!TIFFWriteDirectory(t.tif)) FailTiff(context, "write error");
    TIFF* tif = t.tif;
    t.tif = nullptr;
    TIFFClose(tif);
    if (gLastError[0] != '\0') FailTiff(context, "write error");
}
