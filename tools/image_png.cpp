// PNG through libpng: any PNG read as 8- or 16-bit gray or RGB (palettes
// expanded, 16-bit samples swapped to this machine's order) with its alpha
// (a tRNS chunk's transparency as alpha), its iCCP profile kept; gray or
// RGB, with or without alpha, written with the profile as iCCP; pHYs
// carries the resolution and an eXIf chunk the orientation.
// libpng reports errors by longjmp: the code between setjmp and the end of
// the call holds no object with a destructor. The pixels' size is checked
// against the limit and the file's size before rows are read, and memory
// grows with the rows that arrive.
#include <png.h>

#include <bit>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "errors.h"
#include "image_formats.h"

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
    bool srgb = false;  // an sRGB chunk, which makes libpng drop a later iCCP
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

// Reads the rows into `image` (its size declared), growing it as they
// arrive; an interlaced image's passes each cover every row, so it is
// sized whole first.
// With alpha, rows arrive interleaved and are split into the image (an
// interlaced one through a buffer of the whole image, which every pass
// revisits). `interleaved` is owned by the caller: nothing here may have a
// destructor.
bool ReadRows(PngReader* r, Image* image, bool interlaced, std::vector<uint8_t>* interleaved) {
    png_structp png = r->png;
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    const int passes = interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    const size_t stride = image->bytesPerPixel() + (image->hasAlpha ? image->bits / 8 : 0);
    const size_t fileRow = stride * image->width;
    if (interlaced) GrowRows(image, image->height);
    if (image->hasAlpha) interleaved->resize(fileRow * (interlaced ? image->height : 1));
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < image->height; ++y) {
            GrowRows(image, y + 1);
            if (!image->hasAlpha) {
                png_read_row(png, image->row(y), nullptr);
                continue;
            }
            uint8_t* row = interleaved->data() + (interlaced ? fileRow * y : 0);
            png_read_row(png, row, nullptr);
            if (!interlaced) SplitRow(row, stride, image->bytesPerPixel(), image, y);
        }
    }
    if (interlaced && image->hasAlpha) {
        for (uint32_t y = 0; y < image->height; ++y) {
            SplitRow(interleaved->data() + fileRow * y, stride, image->bytesPerPixel(), image, y);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// Deflate gives at most 1032 bytes for one: the most pixel data a file of
// `bytes` can hold.
constexpr uint64_t kDeflateMostRatio = 1032;

// `row` (the caller's: nothing here may have a destructor) holds a row as
// the file stores it, `exif` the eXIf chunk written for an orientation.
bool Encode(FILE* file, const Image& image, PngError* error, std::vector<uint8_t>* row, std::vector<uint8_t>* exif) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Set between setjmp and a possible longjmp: volatile keeps its value.
    volatile bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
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
        if (image.orientation != 0) {
            png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif->size()), exif->data());
        }
        png_write_info(png, info);
        if (image.bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
        for (uint32_t y = 0; y < image.height; ++y) {
            JoinRow(image, y, row->data());
            png_write_row(png, row->data());
        }
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok;
}

}  // namespace

Image ReadPng(const std::string& path, uint64_t maxPixels) {
    const std::string context = "cannot read " + Quoted(path);
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (file.f == nullptr) FailErrno(context, errno);
    Image image;
    PngError error;
    PngReader reader;
    PngHeader header;
    if (!ReadHeader(&reader, file.f, &header, &image, &error)) Fail(context, std::string("PNG: ") + error.message);
    DeclareSize(&image, header.width, header.height, header.space, header.bits, maxPixels, context);
    image.hasAlpha = header.alpha;
    CheckFileHolds(fileno(file.f), 0, header.leastData / kDeflateMostRatio, image, context);
    std::vector<uint8_t> interleaved;
    if (!ReadRows(&reader, &image, header.interlaced, &interleaved)) Fail(context, std::string("PNG: ") + error.message);
    if (image.icc.empty() && error.iccWarning[0] != '\0' && !header.srgb) image.iccDamage = error.iccWarning;
    return image;
}

void WritePng(const Image& image, const std::string& file, const std::string& shown) {
    const std::string context = "cannot write " + Quoted(shown);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) FailErrno(context, errno);
    PngError error;
    std::vector<uint8_t> row(image.rowBytes() + (image.hasAlpha ? image.alphaRowBytes() : 0));
    std::vector<uint8_t> exif = ExifWithOrientation(image.orientation);
    const bool ok = Encode(out, image, &error, &row, &exif);
    const bool closed = std::fclose(out) == 0;
    if (!ok) Fail(context, std::string("PNG: ") + error.message);
    if (!closed) FailErrno(context, errno);
}
