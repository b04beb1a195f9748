// TIFF through libtiff: gray (min-is-black or min-is-white), RGB and CMYK
// (separated, 4 inks), 8 or 16 bits, contiguous samples, in strips or
// tiles; the first extra sample kept as alpha when it is one, other extra
// samples dropped; the ICC profile is tag 34675.
// Written in strips, deflated with horizontal prediction on several threads
// (each strip a zlib stream of its own, by libdeflate, handed to libtiff
// raw, in order), or LZW with prediction, or stored as they are.
#include <tiffio.h>
#include <libdeflate.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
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

// Copies the first `keep` bytes of every `stride` bytes.
void DropExtra(const uint8_t* src, uint8_t* dst, size_t pixels, size_t keepBytes, size_t strideBytes) {
    for (size_t i = 0; i < pixels; ++i) std::memcpy(dst + i * keepBytes, src + i * strideBytes, keepBytes);
}

// Copies the sample at `offset` of every `stride` bytes.
void CopyAlpha(const uint8_t* src, uint8_t* dst, size_t pixels, size_t sampleBytes, size_t offset, size_t strideBytes) {
    for (size_t i = 0; i < pixels; ++i) std::memcpy(dst + i * sampleBytes, src + i * strideBytes + offset, sampleBytes);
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
    bool alpha = false;     // the first extra sample is alpha, kept apart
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
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    if (samples > channels && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 &&
        kinds != nullptr) {
        l.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
    }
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
                const uint8_t* src = tile.data() + r * tileWidth * l.fileStride;
                DropExtra(src, image->row(ty + r) + tx * l.keep, cols, l.keep, l.fileStride);
                if (l.alpha) {
                    const size_t sample = l.bits / 8;
                    CopyAlpha(src, image->alphaRow(ty + r) + tx * sample, cols, sample, l.keep, l.fileStride);
                }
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
        SplitRow(line.data(), l.fileStride, l.keep, image, y);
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

bool TiffHasAlpha(const std::string& path) {
    InstallHandlers();
    Tiff t;
    t.tif = TIFFOpen(path.c_str(), "r");
    if (t.tif == nullptr) return false;
    uint16_t extras = 0;
    uint16_t* kinds = nullptr;
    return TIFFGetField(t.tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && kinds != nullptr &&
           (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
}

Image ReadTiff(const std::string& path, uint64_t maxPixels) {
    const std::string context = "cannot read " + Quoted(path);
    InstallHandlers();
    Tiff t;
    t.tif = TIFFOpen(path.c_str(), "r");
    if (t.tif == nullptr) FailTiff(context, "cannot open");
    const TiffLayout layout = ReadLayout(t.tif, context);
    Image image;
    DeclareSize(&image, layout.width, layout.height, layout.space, layout.bits, maxPixels, context);
    image.hasAlpha = layout.alpha;
    CheckStoredSize(t.tif, image, context);
    if (TIFFIsTiled(t.tif)) {
        ReadTiles(t.tif, layout, &image, context);
    } else {
        ReadStrips(t.tif, layout, &image, context);
    }
    if (layout.photometric == PHOTOMETRIC_MINISWHITE) {
        for (uint8_t& b : image.data) b = static_cast<uint8_t>(~b);  // both bytes of a 16-bit sample invert alike
    }
    float xResolution = 0;
    float yResolution = 0;
    uint16_t unit = RESUNIT_INCH;
    uint16_t orientation = 0;
    if (TIFFGetField(t.tif, TIFFTAG_XRESOLUTION, &xResolution) && TIFFGetField(t.tif, TIFFTAG_YRESOLUTION, &yResolution) &&
        xResolution > 0 && yResolution > 0) {
        TIFFGetFieldDefaulted(t.tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        image.xResolution = xResolution;
        image.yResolution = yResolution;
        image.resolutionUnit = unit >= RESUNIT_NONE && unit <= RESUNIT_CENTIMETER ? unit : RESUNIT_INCH;
    }
    if (TIFFGetField(t.tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8) {
        image.orientation = orientation;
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

namespace {

// Rows per strip: about 2 MiB of samples. Deflate restarts at each strip,
// so larger strips make smaller files (of a photo, 0.2 % smaller than 256
// KiB strips); the strips of one photo are still many more than threads.
uint32_t RowsPerStrip(const Image& image) {
    const size_t rows = (size_t{2} << 20) / std::max<size_t>(1, image.rowBytes() + image.alphaRowBytes());
    return static_cast<uint32_t>(std::clamp<size_t>(rows, 1, image.height));
}

// The bytes of a row in the file: colors and alpha.
size_t FileRowBytes(const Image& image) { return image.rowBytes() + (image.hasAlpha ? image.alphaRowBytes() : 0); }

// Horizontal prediction of one row in place: each sample less the same
// sample of the pixel before it, in the samples' own width (16-bit ones in
// this machine's order, the order libtiff writes).
void Predict(uint8_t* row, const Image& image) {
    const size_t channels = image.channels() + (image.hasAlpha ? 1 : 0);
    const size_t rowBytes = FileRowBytes(image);
    if (image.bits == 8) {
        for (size_t i = rowBytes; i-- > channels;) row[i] = static_cast<uint8_t>(row[i] - row[i - channels]);
        return;
    }
    for (size_t i = rowBytes / 2; i-- > channels;) {
        uint16_t v = 0, before = 0;
        std::memcpy(&v, row + i * 2, 2);
        std::memcpy(&before, row + (i - channels) * 2, 2);
        v = static_cast<uint16_t>(v - before);
        std::memcpy(row + i * 2, &v, 2);
    }
}

// One strip as the deflate codec stores it: a zlib stream of the
// predicted rows, made by libdeflate (whole-buffer, faster than zlib for
// the same size). False when it fails.
bool DeflateStrip(const Image& image, uint32_t first, uint32_t count, int level, std::vector<uint8_t>* out) {
    const size_t rowBytes = FileRowBytes(image);
    std::vector<uint8_t> rows(rowBytes * count);
    for (uint32_t r = 0; r < count; ++r) {
        JoinRow(image, first + r, rows.data() + rowBytes * r);
        Predict(rows.data() + rowBytes * r, image);
    }
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (compressor == nullptr) return false;
    out->resize(libdeflate_zlib_compress_bound(compressor, rows.size()));
    const size_t size = libdeflate_zlib_compress(compressor, rows.data(), rows.size(), out->data(), out->size());
    libdeflate_free_compressor(compressor);
    out->resize(size);
    return size != 0;
}

// Deflates the strips on `threads` threads and writes them in order with
// TIFFWriteRawStrip, at most a few strips per thread ahead of the writer.
// Returns false when libdeflate or libtiff failed.
bool WriteDeflatedStrips(TIFF* tif, const Image& image, uint32_t rowsPerStrip, const WriteOptions& options) {
    const uint32_t strips = (image.height + rowsPerStrip - 1) / rowsPerStrip;
    const unsigned threads = std::max(1u, std::min(options.threads, strips));
    const uint32_t window = threads + 2;
    std::vector<std::vector<uint8_t>> done(strips);
    std::vector<char> ready(strips, 0);
    std::mutex lock;
    std::condition_variable changed;
    uint32_t next = 0;     // the next strip a worker takes
    uint32_t written = 0;  // strips the writer has written
    bool failed = false;
    const auto work = [&] {
        std::unique_lock<std::mutex> held(lock);
        while (!failed) {
            changed.wait(held, [&] { return failed || next >= strips || next < written + window; });
            if (failed || next >= strips) return;
            const uint32_t strip = next++;
            held.unlock();
            const uint32_t first = strip * rowsPerStrip;
            std::vector<uint8_t> out;
            const bool ok = DeflateStrip(image, first, std::min(rowsPerStrip, image.height - first), options.level, &out);
            held.lock();
            if (!ok) failed = true;
            done[strip] = std::move(out);
            ready[strip] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    // This thread writes, and compresses too when it is alone.
    bool ok = true;
    if (threads == 1) {
        std::vector<uint8_t> out;
        for (uint32_t strip = 0; ok && strip < strips; ++strip) {
            const uint32_t first = strip * rowsPerStrip;
            ok = DeflateStrip(image, first, std::min(rowsPerStrip, image.height - first), options.level, &out) &&
                 TIFFWriteRawStrip(tif, strip, out.data(), static_cast<tmsize_t>(out.size())) >= 0;
            if (options.progress) options.progress(std::min(image.height, first + rowsPerStrip), image.height);
        }
        return ok;
    }
    for (uint32_t strip = 0; strip < strips; ++strip) {
        std::vector<uint8_t> out;
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return failed || ready[strip] != 0; });
            if (failed) break;
            out = std::move(done[strip]);
        }
        ok = TIFFWriteRawStrip(tif, strip, out.data(), static_cast<tmsize_t>(out.size())) >= 0;
        const std::lock_guard<std::mutex> held(lock);
        written = strip + 1;
        if (!ok) failed = true;
        changed.notify_all();
        if (!ok) break;
        if (options.progress) options.progress(std::min<uint64_t>(image.height, uint64_t{written} * rowsPerStrip), image.height);
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        if (!ok) failed = true;
        changed.notify_all();
    }
    for (std::thread& thread : pool) thread.join();
    return ok && !failed;
}

}  // namespace

void WriteTiff(const Image& image, const std::string& file, const std::string& shown, const WriteOptions& options) {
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
    TIFFSetField(t.tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels() + (image.hasAlpha ? 1 : 0)));
    if (image.hasAlpha) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t.tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &kind);
    }
    TIFFSetField(t.tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (image.space == Space::Cmyk) TIFFSetField(t.tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(t.tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const uint16_t compression = options.compression == Compression::None  ? COMPRESSION_NONE
                                 : options.compression == Compression::Lzw ? COMPRESSION_LZW
                                                                           : COMPRESSION_ADOBE_DEFLATE;
    TIFFSetField(t.tif, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE) TIFFSetField(t.tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const uint32_t rowsPerStrip = RowsPerStrip(image);
    TIFFSetField(t.tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (image.xResolution > 0 && image.yResolution > 0) {
        TIFFSetField(t.tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.xResolution));
        TIFFSetField(t.tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.yResolution));
        TIFFSetField(t.tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(image.resolutionUnit));
    }
    if (image.orientation != 0) TIFFSetField(t.tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(image.orientation));
    if (!image.icc.empty()) {
        TIFFSetField(t.tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()), image.icc.data());
    }
    if (compression == COMPRESSION_ADOBE_DEFLATE) {
        if (!WriteDeflatedStrips(t.tif, image, rowsPerStrip, options)) FailTiff(context, "write error");
    } else if (compression == COMPRESSION_NONE) {
        // Stored as they are: each strip straight from the image's rows, or
        // joined with their alpha.
        std::vector<uint8_t> joined(image.hasAlpha ? FileRowBytes(image) * rowsPerStrip : 0);
        for (uint32_t first = 0, strip = 0; first < image.height; first += rowsPerStrip, ++strip) {
            const uint32_t rows = std::min(rowsPerStrip, image.height - first);
            uint8_t* data = const_cast<uint8_t*>(image.row(first));
            if (image.hasAlpha) {
                for (uint32_t r = 0; r < rows; ++r) JoinRow(image, first + r, joined.data() + FileRowBytes(image) * r);
                data = joined.data();
            }
            if (TIFFWriteRawStrip(t.tif, strip, data, static_cast<tmsize_t>(FileRowBytes(image) * rows)) < 0) {
                FailTiff(context, "write error");
            }
            if (options.progress) options.progress(first + rows, image.height);
        }
    } else {
        // The predictor differences the row in place: libtiff gets a copy.
        std::vector<uint8_t> row(FileRowBytes(image));
        for (uint32_t y = 0; y < image.height; ++y) {
            JoinRow(image, y, row.data());
            if (TIFFWriteScanline(t.tif, row.data(), y, 0) < 0) FailTiff(context, "write error");
            if (options.progress && (y + 1) % rowsPerStrip == 0) options.progress(y + 1, image.height);
        }
    }
    if (!TIFFWriteDirectory(t.tif)) FailTiff(context, "write error");
    TIFF* tif = t.tif;
    t.tif = nullptr;
    TIFFClose(tif);
    if (gLastError[0] != '\0') FailTiff(context, "write error");
    if (options.progress) options.progress(image.height, image.height);
}
