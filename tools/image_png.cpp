// PNG through libpng: any PNG read as 8- or 16-bit gray or RGB (palettes
// expanded, alpha dropped, 16-bit samples swapped to this machine's order),
// its iCCP profile kept; gray or RGB written with the profile as iCCP.
// libpng reports errors by longjmp: the code between setjmp and the end of
// the call holds no object with a destructor.
#include <png.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"
#include "image_formats.h"

namespace {

struct PngError {
    char message[256] = "damaged PNG data";
};

void OnError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Returns false with error->message set when libpng gives up.
bool Decode(FILE* file, Image* image, PngError* error, bool* tooBig) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep>* rows = new std::vector<png_bytep>();
    // Set between setjmp and a possible longjmp: volatile keeps its value.
    volatile bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        const int colorType = png_get_color_type(png, info);
        png_set_expand(png);         // palette to RGB, low-bit gray to 8 bits
        png_set_strip_alpha(png);
        if (png_get_bit_depth(png, info) == 16 && std::endian::native == std::endian::little) png_set_swap(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profileSize = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &profileSize) != 0 && profile != nullptr) {
            image->icc.assign(profile, profile + profileSize);
        }
        const Space space = (colorType & PNG_COLOR_MASK_COLOR) != 0 ? Space::Rgb : Space::Gray;
        const unsigned bits = png_get_bit_depth(png, info) == 16 ? 16 : 8;
        if (!AllocatePixels(image, png_get_image_width(png, info), png_get_image_height(png, info), space, bits)) {
            *tooBig = true;
        } else {
            rows->resize(image->height);
            for (uint32_t y = 0; y < image->height; ++y) (*rows)[y] = image->row(y);
            png_read_image(png, rows->data());
            png_read_end(png, nullptr);
            ok = true;
        }
    }
    delete rows;
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    return ok;
}

bool Encode(FILE* file, const Image& image, PngError* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnError, OnWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Set between setjmp and a possible longjmp: volatile keeps its value.
    volatile bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, image.width, image.height, static_cast<int>(image.bits),
                     image.space == Space::Gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!image.icc.empty()) {
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, image.icc.data(),
                         static_cast<png_uint_32>(image.icc.size()));
        }
        png_write_info(png, info);
        if (image.bits == 16 && std::endian::native == std::endian::little) png_set_swap(png);
        for (uint32_t y = 0; y < image.height; ++y) png_write_row(png, const_cast<png_bytep>(image.row(y)));
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return ok;
}

}  // namespace

Image ReadPng(const std::string& path) {
    const std::string context = "cannot read " + Quoted(path);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) FailErrno(context, errno);
    Image image;
    PngError error;
    bool tooBig = false;
    const bool ok = Decode(file, &image, &error, &tooBig);
    std::fclose(file);
    if (tooBig) Fail(context, "the image is too large");
    if (!ok) Fail(context, std::string("PNG: ") + error.message);
    return image;
}

void WritePng(const Image& image, const std::string& file, const std::string& shown) {
    const std::string context = "cannot write " + Quoted(shown);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) FailErrno(context, errno);
    PngError error;
    const bool ok = Encode(out, image, &error);
    const bool closed = std::fclose(out) == 0;
    if (!ok) Fail(context, std::string("PNG: ") + error.message);
    if (!closed) FailErrno(context, errno);
}
