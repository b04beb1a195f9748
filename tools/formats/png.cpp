// PNG through libpng: any PNG read as 8- or 16-bit gray or RGB (palettes
// expanded, 16-bit samples swapped to this machine's order) with its alpha
// (a tRNS chunk's transparency as alpha), its iCCP profile kept; gray or
// RGB, with or without alpha, written with the profile as iCCP; pHYs
// carries the resolution and an eXIf chunk the orientation.
// libpng reports errors by longjmp: the code between setjmp and the end of
// the call holds no object with a destructor. The pixels' size is checked
// against the limit and the file's size before rows are read. Rows are
// read and written a band at a time, except an interlaced image's, whose
// passes each cover the whole image: it is read whole first, its rows made
// as the passes reach them, once its image data can inflate to them.
#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/big_endian.h"
#include "formats/exif.h"
#include "formats/format_files.h"
#include "formats/image_formats.h"
#include "formats/tool_error.h"

namespace {

struct PngError {
    char message[256] = "damaged PNG data";
    char iccWarning[256] = "";  // libpng's words when it dropped an iCCP chunk
};

void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings pass, but libpng drops a damaged iCCP chunk with one ("iCCP:
// ..."): it is kept to say why the profile is missing.
void OnWarning(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    if (std::strncmp(message, "iCCP", 4) == 0 && error->iccWarning[0] == '\0') {
        std::snprintf(error->iccWarning, sizeof error->iccWarning, "%s", message);
    }
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

// What the header says, and the least the pixels inflate to: every row of
// the file's samples without its filter byte.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    Space space = Space::Rgb;
    unsigned bits = 8;
    bool interlaced = false;
    bool srgb = false;   // an sRGB chunk, which makes libpng drop a later iCCP
    bool alpha = false;  // an alpha channel, or transparency expanded to one
    uint64_t leastData = 0;
};

// Reads up to the pixels and sets the transforms to 8- or 16-bit gray or
// RGB; the profile goes to image->icc. False with error->message set when
// libpng gives up.
bool ReadHeader(PngReader* r, FILE* file, PngHeader* header, Image* image, PngError* error) {
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
    if (r->png == nullptr) return false;
    r->info = png_create_info_struct(r->png);
    if (r->info == nullptr) return false;
    png_structp png = r->png;
    png_infop info = r->info;
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->leastData = uint64_t{header->height} *
                        (uint64_t{header->width} * png_get_bit_depth(png, info) * png_get_channels(png, info) / 8);
    header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    header->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    header->alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, low-bit gray to 8 bits, tRNS to alpha
    if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_uint_32 xPerMeter = 0;
    png_uint_32 yPerMeter = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(png, info, &xPerMeter, &yPerMeter, &unit) != 0 && xPerMeter > 0 && yPerMeter > 0) {
        // Per meter in the file; per inch as layout programs show it, a
        // whole number of dots per inch kept whole.
        const auto perInch = [](png_uint_32 perMeter) {
            const double dpi = perMeter * 0.0254;
            return std::fabs(dpi - std::round(dpi)) < 0.01 ? std::round(dpi) : dpi;
        };
        image->xResolution = unit == PNG_RESOLUTION_METER ? perInch(xPerMeter) : xPerMeter;
        image->yResolution = unit == PNG_RESOLUTION_METER ? perInch(yPerMeter) : yPerMeter;
        image->resolutionUnit = unit == PNG_RESOLUTION_METER ? 2 : 1;
    }
    png_uint_32 exifSize = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exifSize, &exif) != 0 && exif != nullptr) {
        image->orientation = ExifOrientation(exif, exifSize);
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) != 0 && profile != nullptr) {
        image->icc.assign(profile, profile + profileSize);
    }
    header->space = (colorType & PNG_COLOR_MASK_COLOR) != 0 ? Space::Rgb : Space::Gray;
    header->bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    return true;
}

// An interlaced image's rows as the file's samples (alpha interleaved),
// ordered by the first of the seven passes that reaches them: rows 0 mod 8
// (passes 1, 2 and 4), 4 mod 8 (pass 3), 2 mod 4 (pass 5), the odd ones
// (pass 7). Each pass reads the rows from the top, so the rows held grow
// with the rows decoded, pass after pass, never ahead of them.
struct InterlacedRows {
    size_t fileRow = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;

    size_t Slot(uint32_t y) const {
        const size_t group0 = (size_t{height} + 7) / 8;
        const size_t group1 = (size_t{height} + 3) / 8;
        const size_t group2 = (size_t{height} + 1) / 4;
        if (y % 8 == 0) return y / 8;
        if (y % 8 == 4) return group0 + y / 8;
        if (y % 4 == 2) return group0 + group1 + y / 4;
        return group0 + group1 + group2 + y / 2;
    }
    // Row y, made (zero) with those before it in the order above.
    uint8_t* Reach(uint32_t y) {
        const size_t need = (Slot(y) + 1) * fileRow;
        if (bytes.size() < need) {
            if (bytes.capacity() < need)
                bytes.reserve(std::min(std::max(need, bytes.capacity() * 2), fileRow * height));
            bytes.resize(need);
        }
        return bytes.data() + Slot(y) * fileRow;
    }
};

// Reads the passes of an interlaced image into `rows` (sized by the
// caller, who owns it: nothing here may have a destructor).
bool ReadInterlaced(PngReader* r, uint32_t height, InterlacedRows* rows) {
    png_structp png = r->png;
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
        for (uint32_t y = 0; y < height; ++y) {
            // libpng leaves the rows a pass does not reach untouched.
            png_read_row(png, PNG_ROW_IN_INTERLACE_PASS(y, pass) ? rows->Reach(y) : nullptr, nullptr);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// The bytes of the IDAT chunks of the PNG file open as `file`, from its
// start to IEND or its end; the file position is kept.
uint64_t ImageDataBytes(FILE* file) {
    const long at = std::ftell(file);
    uint64_t total = 0;
    long chunk = 8;
    uint8_t head[8];
    while (std::fseek(file, chunk, SEEK_SET) == 0 && std::fread(head, 1, 8, file) == 8) {
        const uint32_t length = BigEndian32(head);
        if (std::memcmp(head + 4, "IEND", 4) == 0) break;
        if (std::memcmp(head + 4, "IDAT", 4) == 0) total += length;
        chunk += 12 + static_cast<long>(length);
    }
    std::fseek(file, at, SEEK_SET);
    return total;
}

// Reads the next `rows` rows of a non-interlaced image into `image` from
// row `at`, and the end of the file after the last; with alpha each row
// goes through `interleaved`, a row of the file's samples.
bool ReadSome(PngReader* r, Image* image, uint32_t at, uint32_t rows, bool last, std::vector<uint8_t>* interleaved) {
    png_structp png = r->png;
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    const size_t stride = image->bytesPerPixel() + (image->hasAlpha ? image->bits / 8 : 0);
    for (uint32_t y = at; y < at + rows; ++y) {
        if (!image->hasAlpha) {
            png_read_row(png, image->row(y), nullptr);
            continue;
        }
        png_read_row(png, interleaved->data(), nullptr);
        SplitRow(interleaved->data(), stride, image->bytesPerPixel(), image, y);
    }
    if (last) png_read_end(png, nullptr);
    return true;
}

// Deflate gives at most 1032 bytes for one: the most pixel data a file of
// `bytes` can hold.
constexpr uint64_t kDeflateMostRatio = 1032;

class PngImageReader final : public ImageReader {
public:
    void Open(const std::string& path, uint64_t maxPixels);

private:
    void ReadRows(Image* image, uint32_t at, uint32_t rows) override;
    std::string context_;
    File file_;
    PngError error_;
    PngReader reader_;
    PngHeader png_;
    std::vector<uint8_t> interleaved_;
    InterlacedRows passes_;  // an interlaced image, read whole for its first rows
};

void PngImageReader::Open(const std::string& path, uint64_t maxPixels) {
    context_ = "cannot read " + Quoted(path);
    file_.f = std::fopen(path.c_str(), "rb");
    if (file_.f == nullptr) FailErrno(context_, errno);
    if (!ReadHeader(&reader_, file_.f, &png_, &header_, &error_)) Fail(context_, std::string("PNG: ") + error_.message);
    DeclareSize(&header_, png_.width, png_.height, png_.space, png_.bits, maxPixels, context_);
    header_.hasAlpha = png_.alpha;
    CheckFileHolds(fileno(file_.f), 0, png_.leastData / kDeflateMostRatio, header_, context_);
    // An interlaced image is held whole: its image data must be able to
    // inflate to it before any of it is made.
    if (png_.interlaced) {
        const uint64_t stored = ImageDataBytes(file_.f);
        if (stored < png_.leastData / kDeflateMostRatio) {
            Fail(context_, "its image data, " + std::to_string(stored) + " bytes, cannot hold " +
                               std::to_string(png_.width) + " x " + std::to_string(png_.height) + " pixels");
        }
    }
    // libpng drops a damaged iCCP while it reads the header.
    if (header_.icc.empty() && error_.iccWarning[0] != '\0' && !png_.srgb) header_.iccDamage = error_.iccWarning;
    if (header_.hasAlpha && !png_.interlaced)
        interleaved_.resize((header_.bytesPerPixel() + header_.bits / 8) * header_.width);
}

void PngImageReader::ReadRows(Image* image, uint32_t at, uint32_t rows) {
    if (!png_.interlaced) {
        if (!ReadSome(&reader_, image, at, rows, next_ + rows == header_.height, &interleaved_)) {
            Fail(context_, std::string("PNG: ") + error_.message);
        }
        return;
    }
    if (next_ == 0) {
        passes_.fileRow = (header_.bytesPerPixel() + (header_.hasAlpha ? header_.bits / 8 : 0)) * header_.width;
        passes_.height = header_.height;
        if (!ReadInterlaced(&reader_, header_.height, &passes_)) Fail(context_, std::string("PNG: ") + error_.message);
    }
    const size_t stride = passes_.fileRow / header_.width;
    for (uint32_t r = 0; r < rows; ++r) {
        SplitRow(passes_.bytes.data() + passes_.Slot(next_ + r) * passes_.fileRow, stride, header_.bytesPerPixel(),
                 image, at + r);
    }
    if (next_ + rows == header_.height) passes_.bytes = {};
}

// Writes the header in Create, rows in Write, the end in Finish: each
// libpng call between a setjmp and the end of its function, which holds no
// object with a destructor.
class PngImageWriter final : public ImageWriter {
public:
    ~PngImageWriter() override {
        if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
    }
    void Create(const Image& header, const std::string& file, const std::string& shown);
    void Finish() override;

private:
    void WriteRows(const Image& band) override;
    bool Begin(const Image& image);
    bool EncodeRows(const Image& band);
    bool End();
    std::string context_;
    File out_;
    PngError error_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<uint8_t> row_;   // a row as the file stores it
    std::vector<uint8_t> exif_;  // the eXIf chunk of an orientation
};

void PngImageWriter::Create(const Image& header, const std::string& file, const std::string& shown) {
    context_ = "cannot write " + Quoted(shown);
    out_.f = std::fopen(file.c_str(), "wb");
    if (out_.f == nullptr) FailErrno(context_, errno);
    row_.resize(header.rowBytes() + (header.hasAlpha ? header.alphaRowBytes() : 0));
    exif_ = ExifWithOrientation(header.orientation);
    if (!Begin(header)) Fail(context_, std::string("PNG: ") + error_.message);
}

bool PngImageWriter::Begin(const Image& image) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error_, OnError, OnWarning);
    if (png_ == nullptr) return false;
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr || setjmp(png_jmpbuf(png_)) != 0) return false;
    png_structp png = png_;
    png_infop info = info_;
    png_init_io(png, out_.f);
    const int colorType = (image.space == Space::Gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB) |
                          (image.hasAlpha ? PNG_COLOR_MASK_ALPHA : 0);
    png_set_IHDR(png, info, image.width, image.height, static_cast<int>(image.bits), colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!image.icc.empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, image.icc.data(),
                     static_cast<png_uint_32>(image.icc.size()));
    }
    if (image.xResolution > 0 && image.yResolution > 0) {
        const bool perInch = image.resolutionUnit == 2;
        const double scale = perInch ? 1 / 0.0254 : image.resolutionUnit == 3 ? 100.0 : 1.0;
        png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(image.xResolution * scale)),
                     static_cast<png_uint_32>(std::lround(image.yResolution * scale)),
                     image.resolutionUnit == 1 ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
    }
    if (image.orientation != 0) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif_.size()), exif_.data());
    png_write_info(png, info);
    if (image.bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    return true;
}

bool PngImageWriter::EncodeRows(const Image& band) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    for (uint32_t y = 0; y < band.height; ++y) {
        JoinRow(band, y, row_.data());
        png_write_row(png_, row_.data());
    }
    return true;
}

bool PngImageWriter::End() {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_write_end(png_, info_);
    return true;
}

void PngImageWriter::WriteRows(const Image& band) {
    if (!EncodeRows(band)) Fail(context_, std::string("PNG: ") + error_.message);
}

void PngImageWriter::Finish() {
    if (!End()) Fail(context_, std::string("PNG: ") + error_.message);
    png_destroy_write_struct(&png_, &info_);
    png_ = nullptr;
    out_.Close(context_);
}

}  // namespace

bool PngHasAlpha(FILE* file) {
    // IHDR's color type at byte 25 (8 signature bytes, the chunk's length
    // and type, width and height, bit depth).
    uint8_t colorType = 0;
    if (std::fseek(file, 25, SEEK_SET) != 0 || std::fread(&colorType, 1, 1, file) != 1) return false;
    if (colorType == 4 || colorType == 6) return true;
    long at = 8;
    uint8_t chunk[8];
    while (std::fseek(file, at, SEEK_SET) == 0 && std::fread(chunk, 1, 8, file) == 8) {
        if (std::memcmp(chunk + 4, "tRNS", 4) == 0) return true;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) return false;
        at += 12 + static_cast<long>(BigEndian32(chunk));
    }
    return false;
}

std::unique_ptr<ImageReader> OpenPng(const std::string& path, uint64_t maxPixels) {
    return Opened<PngImageReader>(path, maxPixels);
}

std::unique_ptr<ImageWriter> CreatePng(const Image& header, const std::string& file, const std::string& shown) {
    return Created<PngImageWriter>(header, file, shown);
}
