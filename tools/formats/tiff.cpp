// TIFF through libtiff: gray (min-is-black or min-is-white), RGB, CMYK
// (separated, 4 inks) and CIELAB (photometric CIELab or ICCLab), 8 or 16
// bits, contiguous samples, in strips or tiles; the first extra sample kept
// as alpha when it is one (associated alpha's colors made straight, and
// premultiplied again when written), other extra samples dropped; the ICC
// profile is tag 34675.
// Read a row (or a row of tiles) at a time. Written in strips as the rows
// arrive, deflated with horizontal prediction on a pool's threads (each
// strip a zlib stream of its own, by libdeflate, handed to libtiff raw, in
// order), or LZW with prediction, or stored as they are.
#include <libdeflate.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "formats/format_files.h"
#include "formats/image_formats.h"
#include "formats/task_pool.h"
#include "formats/tool_error.h"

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

// Sample i of 8- or 16-bit samples, and setting it.
uint32_t SampleAt(const uint8_t* samples, size_t i, unsigned bits) {
    if (bits == 8) return samples[i];
    uint16_t w = 0;
    std::memcpy(&w, samples + i * 2, 2);
    return w;
}
void PutSample(uint8_t* samples, size_t i, unsigned bits, uint32_t v) {
    if (bits == 8) {
        samples[i] = static_cast<uint8_t>(v);
        return;
    }
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(samples + i * 2, &w, 2);
}

// Associated alpha: the colors of rows `at` to at + rows - 1, stored
// multiplied by their alpha, made straight (rounded, at most full scale; a
// transparent pixel's colors are 0).
void Unpremultiply(Image* image, uint32_t at, uint32_t rows) {
    const uint32_t most = image->bits == 16 ? 65535 : 255;
    const unsigned channels = image->channels();
    for (uint32_t y = at; y < at + rows; ++y) {
        uint8_t* colors = image->row(y);
        const uint8_t* alpha = image->alphaRow(y);
        for (uint32_t x = 0; x < image->width; ++x) {
            const uint64_t a = SampleAt(alpha, x, image->bits);
            if (a == most) continue;
            for (unsigned c = 0; c < channels; ++c) {
                const size_t i = size_t{x} * channels + c;
                const uint64_t v = a == 0 ? 0 : (SampleAt(colors, i, image->bits) * uint64_t{most} + a / 2) / a;
                PutSample(colors, i, image->bits, static_cast<uint32_t>(std::min<uint64_t>(v, most)));
            }
        }
    }
}

// A row as the file stores it (colors, then alpha, per pixel) with its
// straight colors multiplied by their alpha, rounded.
void Premultiply(uint8_t* row, uint32_t width, unsigned channels, unsigned bits) {
    const uint64_t most = bits == 16 ? 65535 : 255;
    for (uint32_t x = 0; x < width; ++x) {
        const size_t first = size_t{x} * (channels + 1);
        const uint64_t a = SampleAt(row, first + channels, bits);
        if (a == most) continue;
        for (unsigned c = 0; c < channels; ++c) {
            PutSample(row, first + c, bits,
                      static_cast<uint32_t>((SampleAt(row, first + c, bits) * a + most / 2) / most));
        }
    }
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
    size_t fileStride = 0;    // bytes per pixel in the file, extra samples included
    size_t keep = 0;          // bytes per pixel kept
    bool alpha = false;       // the first extra sample is alpha, kept apart
    bool associated = false;  // and the colors are stored multiplied by it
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
    } else if (l.photometric == PHOTOMETRIC_CIELAB || l.photometric == PHOTOMETRIC_ICCLAB) {
        l.space = Space::Lab;
        channels = 3;
    }
    if (l.space == Space::Other) {
        Fail(context, "TIFF photometric " + std::to_string(l.photometric) + " is not gray, RGB, CMYK or CIELAB");
    }
    if (l.bits != 8 && l.bits != 16)
        Fail(context, "TIFF with " + std::to_string(l.bits) + "-bit samples (8 or 16 are read)");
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
        l.associated = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return l;
}

// Uncompressed strips are stored as they are: the file must hold every
// row. Tiles are checked one by one as they are read (TileBacked).
void CheckStoredSize(TIFF* tif, const Image& image, const std::string& context) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_NONE || TIFFIsTiled(tif)) return;
    const uint64_t least = static_cast<uint64_t>(TIFFScanlineSize64(tif)) * image.height;
    CheckFileHolds(TIFFFileno(tif), 0, least, image, context);
}

// CIELAB samples as the two photometrics store them, and as the image
// record holds them: the ICC's encodings, which the library's Lab bitmaps
// and colors take.
//
//            8 bits                        16 bits
//   record   L*255/100, a+128, b+128       L*65535/100, (a+128)*257, (b+128)*257
//   CIELab   L*255/100, a, b signed        L*65535/100, a*256, b*256 signed
//   ICCLab   L*255/100, a+128, b+128       L*65280/100, (a+128)*256, (b+128)*256
//
// 8-bit ICCLab is the record's; 8-bit CIELab differs in the sign bit of a
// and b. In 16 bits ICCLab is the ICC's version 2 encoding, 0xFF00 for
// L 100 and a+128 in steps of 1/256.

// 16-bit ICC version 2 to version 4: times 257/256, rounded.
uint16_t LabV2ToV4(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, (v * 257 + 128) >> 8)); }
uint16_t LabV4ToV2(uint32_t v) { return static_cast<uint16_t>((v * 256 + 128) / 257); }

// `pixels` pixels of `stride` samples, the first three CIELAB, from the
// file's `photometric` to the record's encoding (`toRecord`) or back.
void RecodeLab(uint8_t* samples, size_t pixels, size_t stride, unsigned bits, uint16_t photometric, bool toRecord) {
    if (bits == 8) {
        if (photometric != PHOTOMETRIC_CIELAB) return;
        for (size_t i = 0; i < pixels; ++i) {
            samples[i * stride + 1] ^= 0x80;
            samples[i * stride + 2] ^= 0x80;
        }
        return;
    }
    for (size_t i = 0; i < pixels; ++i) {
        uint16_t v[3];
        std::memcpy(v, samples + i * stride * 2, sizeof v);
        for (int c = 0; c < 3; ++c) {
            if (photometric == PHOTOMETRIC_ICCLAB) {
                v[c] = toRecord ? LabV2ToV4(v[c]) : LabV4ToV2(v[c]);
            } else if (c > 0) {
                // Signed a*256 is the version 2 value less 0x8000.
                v[c] = toRecord ? LabV2ToV4(v[c] ^ 0x8000u) : static_cast<uint16_t>(LabV4ToV2(v[c]) ^ 0x8000u);
            }
        }
        std::memcpy(samples + i * stride * 2, v, sizeof v);
    }
}

// The most bytes one stored byte of `compression` decodes to, or 0 where
// no bound is known (JPEG, LZMA, ZSTD and the rest): stored, one; PackBits,
// 128 from a run of 2 bytes; LZW, a string of at most 4096 bytes from a
// code of at least 9 bits; deflate, 258 bytes from a match of 2 bits.
uint64_t MostDecodedPerByte(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 1;
    case COMPRESSION_PACKBITS:
        return 64;
    case COMPRESSION_LZW:
        return 4096;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    default:
        return 0;
    }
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

namespace {

class TiffImageReader final : public ImageReader {
public:
    void Open(const std::string& path, uint64_t maxPixels);

private:
    void ReadRows(Image* image, uint32_t at, uint32_t rows) override;
    void ReadTileRow(uint32_t top);
    void CheckBacked(const char* kind, uint32_t strile, uint64_t bytes) const;
    std::string context_;
    Tiff t_;
    TiffLayout layout_;
    uint16_t compression_ = COMPRESSION_NONE;
    uint64_t fileSize_ = 0;      // 0 when unknown (not a regular file)
    std::vector<uint8_t> line_;  // a row of the file's samples (strips)
    // Tiled files are read a row of tiles at a time: the tiles across
    // from tileTop_, decoded, each buffer made only once its stored bytes
    // are known to hold what it decodes to.
    uint32_t tileWidth_ = 0;
    uint32_t tileHeight_ = 0;
    std::vector<std::vector<uint8_t>> tiles_;
    uint32_t tileTop_ = 0;
    bool tileRowRead_ = false;
};

void TiffImageReader::Open(const std::string& path, uint64_t maxPixels) {
    context_ = "cannot read " + Quoted(path);
    const std::string& context = context_;
    InstallHandlers();
    // Read, not mapped: a mapped file's pages would stay in memory as the
    // rows are read.
    t_.tif = TIFFOpen(path.c_str(), "rm");
    if (t_.tif == nullptr) FailTiff(context, "cannot open");
    TIFF* tif = t_.tif;
    layout_ = ReadLayout(tif, context);
    const TiffLayout& l = layout_;
    Image& image = header_;
    DeclareSize(&image, l.width, l.height, l.space, l.bits, maxPixels, context);
    image.hasAlpha = l.alpha;
    image.associatedAlpha = l.associated;
    CheckStoredSize(tif, image, context);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression_);
    struct stat st {};
    if (fstat(TIFFFileno(tif), &st) == 0 && S_ISREG(st.st_mode)) fileSize_ = static_cast<uint64_t>(st.st_size);
    if (TIFFIsTiled(tif)) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight_);
        const uint64_t tileSize = TIFFTileSize64(tif);
        const uint64_t tilePixels = uint64_t{tileWidth_} * tileHeight_;
        if (tileWidth_ == 0 || tileHeight_ == 0 || tileSize == 0 || tileSize < tilePixels * l.fileStride) {
            Fail(context, "TIFF tiles of a bad size");
        }
        // A tile may reach past the image (a single tile larger than it is
        // valid), but the row of tiles held at once is a band of decoded
        // pixels: it keeps to the pixel limit.
        const uint64_t across = (uint64_t{l.width} + tileWidth_ - 1) / tileWidth_;
        if (tilePixels > maxPixels / across) {
            Fail(context, "TIFF tiles of " + std::to_string(tileWidth_) + " x " + std::to_string(tileHeight_) +
                              " pixels, " + std::to_string(across) + " across: more than the limit of " +
                              std::to_string(maxPixels) + " pixels (--max-pixels raises it)");
        }
        tiles_.resize(static_cast<size_t>(across));
    } else {
        const tmsize_t lineSize = TIFFScanlineSize(tif);
        if (lineSize <= 0 || static_cast<uint64_t>(lineSize) < uint64_t{l.width} * l.fileStride) {
            Fail(context, "TIFF rows of a bad size");
        }
        // Stored strips are checked against the file's size above; a
        // compressed first strip must be able to inflate to its rows before
        // a row of the width it declares is made.
        if (compression_ != COMPRESSION_NONE) {
            uint32_t stripRows = l.height;
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &stripRows);
            CheckBacked("strip", 0,
                        uint64_t{std::min(std::max(stripRows, 1u), l.height)} * static_cast<uint64_t>(lineSize));
        }
        line_.resize(static_cast<size_t>(lineSize));
    }
    float xResolution = 0;
    float yResolution = 0;
    uint16_t unit = RESUNIT_INCH;
    uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution) &&
        xResolution > 0 && yResolution > 0) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        image.xResolution = xResolution;
        image.yResolution = yResolution;
        image.resolutionUnit = unit >= RESUNIT_NONE && unit <= RESUNIT_CENTIMETER ? unit : RESUNIT_INCH;
    }
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8) {
        image.orientation = orientation;
    }
    uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc != nullptr) {
        image.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
    }
    // libtiff carries on past some damage: any error it reported fails the
    // read.
    if (gLastError[0] != '\0') FailTiff(context, "damaged file");
}

// Fails unless the stored bytes of tile or strip `strile` (`kind` names
// which) lie in the file and can decode to the `bytes` its pixels take: a
// small file declaring a huge tile, or rows of a huge width, is refused
// before that memory is asked for.
void TiffImageReader::CheckBacked(const char* kind, uint32_t strile, uint64_t bytes) const {
    const std::string named = std::string("TIFF: ") + kind + " " + std::to_string(strile);
    const uint64_t offset = TIFFGetStrileOffset(t_.tif, strile);
    const uint64_t stored = TIFFGetStrileByteCount(t_.tif, strile);
    if (fileSize_ != 0 && (offset > fileSize_ || stored > fileSize_ - offset)) {
        Fail(context_, named + " lies past the end of the file");
    }
    const uint64_t most = MostDecodedPerByte(compression_);
    // A deflate stream's header and final block add a few bytes.
    const uint64_t slack = most > 1 ? most : 0;
    if (most != 0 && stored < UINT64_MAX / most && bytes > stored * most + slack) {
        Fail(context_, named + " of " + std::to_string(stored) + " stored bytes cannot hold the " +
                           std::to_string(bytes) + " bytes of its pixels");
    }
}

// Decodes the tiles across from image row `top`.
void TiffImageReader::ReadTileRow(uint32_t top) {
    const TiffLayout& l = layout_;
    const auto tileSize = static_cast<uint64_t>(TIFFTileSize64(t_.tif));
    tileTop_ = top;
    tileRowRead_ = true;
    for (uint32_t tx = 0, i = 0; tx < l.width; tx += tileWidth_, ++i) {
        const uint32_t tile = TIFFComputeTile(t_.tif, tx, top, 0, 0);
        CheckBacked("tile", tile, tileSize);
        std::vector<uint8_t>& buffer = tiles_[i];
        buffer.resize(static_cast<size_t>(tileSize));
        if (TIFFReadEncodedTile(t_.tif, tile, buffer.data(), static_cast<tmsize_t>(tileSize)) < 0) {
            FailTiff(context_, "damaged tile");
        }
    }
}

void TiffImageReader::ReadRows(Image* image, uint32_t at, uint32_t rows) {
    const TiffLayout& l = layout_;
    const size_t sample = l.bits / 8;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t y = next_ + r;
        if (tileHeight_ == 0) {
            if (TIFFReadScanline(t_.tif, line_.data(), y, 0) < 0) FailTiff(context_, "damaged or truncated data");
            SplitRow(line_.data(), l.fileStride, l.keep, image, at + r);
            continue;
        }
        if (!tileRowRead_ || y >= tileTop_ + tileHeight_) ReadTileRow(y - y % tileHeight_);
        const size_t inTile = size_t{y - tileTop_} * tileWidth_ * l.fileStride;
        for (uint32_t tx = 0, i = 0; tx < l.width; tx += tileWidth_, ++i) {
            const uint8_t* src = tiles_[i].data() + inTile;
            const uint32_t cols = std::min(tileWidth_, l.width - tx);
            DropExtra(src, image->row(at + r) + size_t{tx} * l.keep, cols, l.keep, l.fileStride);
            if (l.alpha)
                CopyAlpha(src, image->alphaRow(at + r) + size_t{tx} * sample, cols, sample, l.keep, l.fileStride);
        }
    }
    if (l.space == Space::Lab) {
        RecodeLab(image->row(at), size_t{header_.width} * rows, 3, l.bits, l.photometric, true);
    }
    if (l.photometric == PHOTOMETRIC_MINISWHITE) {
        // Both bytes of a 16-bit sample invert alike.
        uint8_t* p = image->row(at);
        for (size_t i = 0; i < header_.rowBytes() * rows; ++i) p[i] = static_cast<uint8_t>(~p[i]);
    }
    if (l.associated) Unpremultiply(image, at, rows);
    if (gLastError[0] != '\0') FailTiff(context_, "damaged file");
}

}  // namespace

std::unique_ptr<ImageReader> OpenTiff(const std::string& path, uint64_t maxPixels) {
    return Opened<TiffImageReader>(path, maxPixels);
}

namespace {

// Rows per strip: about a MiB of samples. Deflate restarts at each strip,
// so larger strips make smaller files (of a photo, 0.2 % smaller than 256
// KiB strips); the strips of one photo are still many more than threads,
// and the strips in flight few enough that memory stays low.
uint32_t RowsPerStrip(const Image& image) {
    const size_t rows = (size_t{1} << 20) / std::max<size_t>(1, image.rowBytes() + image.alphaRowBytes());
    return static_cast<uint32_t>(std::clamp<size_t>(rows, 1, image.height));
}

// The bytes of a row in the file: colors and alpha.
size_t FileRowBytes(const Image& image) { return image.rowBytes() + (image.hasAlpha ? image.alphaRowBytes() : 0); }

// Horizontal prediction of one row of `rowBytes` bytes in place: each
// sample less the same sample of the pixel before it (of `samples`
// samples), in the samples' own width (16-bit ones in this machine's
// order, the order libtiff writes).
void Predict(uint8_t* row, size_t rowBytes, size_t samples, unsigned bits) {
    if (bits == 8) {
        for (size_t i = rowBytes; i-- > samples;) row[i] = static_cast<uint8_t>(row[i] - row[i - samples]);
        return;
    }
    for (size_t i = rowBytes / 2; i-- > samples;) {
        uint16_t v = 0, before = 0;
        std::memcpy(&v, row + i * 2, 2);
        std::memcpy(&before, row + (i - samples) * 2, 2);
        v = static_cast<uint16_t>(v - before);
        std::memcpy(row + i * 2, &v, 2);
    }
}

// A strip of the file: its rows as stored, and, deflated, the zlib stream
// the codec stores (sized for the worst case, unwritten past its size, so
// that only the bytes made take memory).
struct Strip {
    std::vector<uint8_t> rows;
    size_t rowsSize = 0;  // bytes of rows in use: a whole strip but the last
    std::unique_ptr<uint8_t[]> packed;
    size_t packedCapacity = 0;
    size_t packedSize = 0;  // 0 when deflating failed
    bool done = false;
};

class TiffImageWriter final : public ImageWriter {
public:
    ~TiffImageWriter() override;
    void Create(const Image& header, const std::string& file, const std::string& shown, const WriteOptions& options);
    uint32_t rowsStored() const override {
        return compression_ == COMPRESSION_ADOBE_DEFLATE ? std::min(header_.height, stripsWritten_ * rowsPerStrip_)
                                                         : rowsGiven_;
    }
    void Finish() override;

private:
    void WriteRows(const Image& band) override;
    void EmitStrip();
    void Deflate(Strip* strip) const;
    void WriteOldest();
    void WriteRaw(const uint8_t* data, size_t size);
    // A joined row of CIELAB in the file's encoding; other rows as they are.
    void StoredLab(uint8_t* row) const {
        if (header_.space != Space::Lab) return;
        RecodeLab(row, header_.width, header_.channels() + (header_.hasAlpha ? 1 : 0), header_.bits, PHOTOMETRIC_CIELAB,
                  false);
    }
    std::string context_;
    Tiff t_;
    Image header_;  // without rows
    WriteOptions options_;
    uint16_t compression_ = COMPRESSION_NONE;
    size_t fileRow_ = 0;
    uint32_t rowsPerStrip_ = 1;
    uint32_t rowsDone_ = 0;
    uint32_t stripsWritten_ = 0;
    std::unique_ptr<Strip> filling_;              // the strip rows are joined into
    std::deque<std::unique_ptr<Strip>> pending_;  // strips being deflated, in file order
    std::vector<std::unique_ptr<Strip>> spare_;   // written strips, their buffers reused
    size_t window_ = 1;                           // most strips pending
    std::mutex lock_;
    std::condition_variable deflated_;
};

TiffImageWriter::~TiffImageWriter() {
    // A failed write leaves strips on the pool's threads, which use this.
    std::unique_lock<std::mutex> held(lock_);
    deflated_.wait(held, [&] {
        return std::all_of(pending_.begin(), pending_.end(), [](const std::unique_ptr<Strip>& s) { return s->done; });
    });
}

void TiffImageWriter::Create(const Image& image, const std::string& file, const std::string& shown,
                             const WriteOptions& options) {
    context_ = "cannot write " + Quoted(shown);
    header_ = ShapeOf(image);
    options_ = options;
    InstallHandlers();
    t_.tif = TIFFOpen(file.c_str(), "w");
    if (t_.tif == nullptr) FailTiff(context_, "cannot create");
    TIFF* tif = t_.tif;
    // CIELAB goes out as photometric CIELab, as tificc writes it in 8 bits
    // and image editors at both depths.
    const uint16_t photometric = image.space == Space::Gray   ? PHOTOMETRIC_MINISBLACK
                                 : image.space == Space::Cmyk ? PHOTOMETRIC_SEPARATED
                                 : image.space == Space::Lab  ? PHOTOMETRIC_CIELAB
                                                              : PHOTOMETRIC_RGB;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(image.bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(image.channels() + (image.hasAlpha ? 1 : 0)));
    if (image.hasAlpha) {
        const uint16_t kind = image.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &kind);
    }
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (image.space == Space::Cmyk) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    compression_ = options.compression == Compression::None  ? COMPRESSION_NONE
                   : options.compression == Compression::Lzw ? COMPRESSION_LZW
                                                             : COMPRESSION_ADOBE_DEFLATE;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression_);
    if (compression_ != COMPRESSION_NONE) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    rowsPerStrip_ = RowsPerStrip(image);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_);
    if (image.xResolution > 0 && image.yResolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.xResolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.yResolution));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(image.resolutionUnit));
    }
    if (image.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(image.orientation));
    if (!image.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()), image.icc.data());
    fileRow_ = FileRowBytes(image);
    filling_ = std::make_unique<Strip>();
    filling_->rows.resize(fileRow_ * (compression_ == COMPRESSION_LZW ? 1 : rowsPerStrip_));
    // A few strips a thread ahead of the one written, to keep every thread
    // busy while the writer waits for the oldest.
    if (options.pool != nullptr) window_ = std::min<size_t>(options.pool->threads(), 8) + 2;
}

void TiffImageWriter::WriteRows(const Image& band) {
    for (uint32_t y = 0; y < band.height && rowsDone_ < header_.height; ++y) {
        if (compression_ == COMPRESSION_LZW) {
            // The codec predicts the row in place: it gets a copy.
            JoinRow(band, y, filling_->rows.data());
            if (header_.hasAlpha && header_.associatedAlpha)
                Premultiply(filling_->rows.data(), header_.width, header_.channels(), header_.bits);
            StoredLab(filling_->rows.data());
            if (TIFFWriteScanline(t_.tif, filling_->rows.data(), rowsDone_++, 0) < 0) FailTiff(context_, "write error");
            continue;
        }
        const uint32_t inStrip = rowsDone_ % rowsPerStrip_;
        JoinRow(band, y, filling_->rows.data() + fileRow_ * inStrip);
        if (header_.hasAlpha && header_.associatedAlpha)
            Premultiply(filling_->rows.data() + fileRow_ * inStrip, header_.width, header_.channels(), header_.bits);
        StoredLab(filling_->rows.data() + fileRow_ * inStrip);
        ++rowsDone_;
        if (inStrip + 1 == rowsPerStrip_ || rowsDone_ == header_.height) {
            filling_->rowsSize = fileRow_ * (inStrip + 1);
            EmitStrip();
        }
    }
}

void TiffImageWriter::WriteRaw(const uint8_t* data, size_t size) {
    if (TIFFWriteRawStrip(t_.tif, stripsWritten_++, const_cast<uint8_t*>(data), static_cast<tmsize_t>(size)) < 0) {
        FailTiff(context_, "write error");
    }
}

// This thread's compressor at `level`, made once: its tables are large,
// and a pool's threads deflate strip after strip, file after file.
libdeflate_compressor* CompressorAt(int level) {
    struct Held {
        libdeflate_compressor* compressor = nullptr;
        int level = -1;
        ~Held() {
            if (compressor != nullptr) libdeflate_free_compressor(compressor);
        }
    };
    thread_local Held held;
    if (held.level != level || held.compressor == nullptr) {
        if (held.compressor != nullptr) libdeflate_free_compressor(held.compressor);
        held.compressor = libdeflate_alloc_compressor(level);
        held.level = level;
    }
    return held.compressor;
}

void TiffImageWriter::Deflate(Strip* strip) const {
    const size_t samples = header_.channels() + (header_.hasAlpha ? 1 : 0);
    for (size_t at = 0; at < strip->rowsSize; at += fileRow_)
        Predict(strip->rows.data() + at, fileRow_, samples, header_.bits);
    strip->packedSize = 0;
    libdeflate_compressor* compressor = CompressorAt(options_.level);
    if (compressor == nullptr) return;
    const size_t bound = libdeflate_zlib_compress_bound(compressor, strip->rowsSize);
    if (strip->packedCapacity < bound) {
        strip->packed.reset(new (std::nothrow) uint8_t[bound]);
        strip->packedCapacity = strip->packed != nullptr ? bound : 0;
    }
    if (strip->packed != nullptr) {
        strip->packedSize = libdeflate_zlib_compress(compressor, strip->rows.data(), strip->rowsSize,
                                                     strip->packed.get(), bound);
    }
}

void TiffImageWriter::EmitStrip() {
    std::unique_ptr<Strip> strip = std::move(filling_);
    strip->done = false;
    if (spare_.empty()) {
        filling_ = std::make_unique<Strip>();
        filling_->rows.resize(strip->rows.size());
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    if (compression_ == COMPRESSION_NONE) {
        WriteRaw(strip->rows.data(), strip->rowsSize);
        spare_.push_back(std::move(strip));
        return;
    }
    if (options_.pool == nullptr) {
        Deflate(strip.get());
        strip->done = true;
        pending_.push_back(std::move(strip));
        WriteOldest();
        return;
    }
    while (pending_.size() >= window_) WriteOldest();
    Strip* handed = strip.get();
    {
        const std::lock_guard<std::mutex> held(lock_);
        pending_.push_back(std::move(strip));
    }
    options_.pool->Submit([this, handed] {
        Deflate(handed);
        const std::lock_guard<std::mutex> held(lock_);
        handed->done = true;
        deflated_.notify_all();
    });
}

void TiffImageWriter::WriteOldest() {
    std::unique_ptr<Strip> strip;
    {
        std::unique_lock<std::mutex> held(lock_);
        deflated_.wait(held, [&] { return pending_.front()->done; });
        strip = std::move(pending_.front());
        pending_.pop_front();
    }
    if (strip->packedSize == 0) Fail(context_, "TIFF: deflate failed");
    WriteRaw(strip->packed.get(), strip->packedSize);
    spare_.push_back(std::move(strip));
}

void TiffImageWriter::Finish() {
    while (!pending_.empty()) WriteOldest();
    if (!TIFFWriteDirectory(t_.tif)) FailTiff(context_, "write error");
    TIFF* tif = t_.tif;
    t_.tif = nullptr;
    TIFFClose(tif);
    if (gLastError[0] != '\0') FailTiff(context_, "write error");
}

}  // namespace

std::unique_ptr<ImageWriter> CreateTiff(const Image& header, const std::string& file, const std::string& shown,
                                        const WriteOptions& options) {
    return Created<TiffImageWriter>(header, file, shown, options);
}
