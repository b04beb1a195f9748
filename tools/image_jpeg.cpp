// JPEG through libjpeg-turbo: gray, YCbCr/RGB and CMYK/YCCK read (CMYK as
// Adobe applications store it, inverted, is turned back), the ICC profile
// joined from its APP2 ICC_PROFILE chunks; gray or RGB written at quality
// 92 with the profile in APP2. libjpeg reports errors by longjmp: the code
// between setjmp and the end of the call holds no object with a destructor.
// A file that ends early is an error, not the gray fill libjpeg warns about.
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors.h"
#include "image_formats.h"

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// Warnings pass, except the one for data that ends early.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) OnError(info);
}

bool Decode(FILE* file, Image* image, ErrorManager* error, bool* tooBig) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error->base);
    error->base.error_exit = OnError;
    error->base.emit_message = OnMessage;
    std::strcpy(error->message, "damaged JPEG data");
    // Set between setjmp and a possible longjmp: volatile keeps its value.
    volatile bool ok = false;
    if (setjmp(error->jump) == 0) {
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&info, TRUE);
        JOCTET* icc = nullptr;
        unsigned int iccSize = 0;
        if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
            image->icc.assign(icc, icc + iccSize);
            std::free(icc);
        }
        Space space = Space::Rgb;
        if (info.jpeg_color_space == JCS_GRAYSCALE) {
            info.out_color_space = JCS_GRAYSCALE;
            space = Space::Gray;
        } else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
            info.out_color_space = JCS_CMYK;
            space = Space::Cmyk;
        } else {
            info.out_color_space = JCS_RGB;
        }
        jpeg_start_decompress(&info);
        if (!AllocatePixels(image, info.output_width, info.output_height, space, 8) ||
            static_cast<unsigned>(info.output_components) != image->channels()) {
            *tooBig = true;
        } else {
            while (info.output_scanline < info.output_height) {
                JSAMPROW row = image->row(info.output_scanline);
                jpeg_read_scanlines(&info, &row, 1);
            }
            jpeg_finish_decompress(&info);
            // Adobe's CMYK JPEGs hold 255 for no ink.
            if (space == Space::Cmyk && info.saw_Adobe_marker) {
                for (uint8_t& b : image->data) b = static_cast<uint8_t>(255 - b);
            }
            ok = true;
        }
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

bool Encode(FILE* file, const Image& image, ErrorManager* error) {
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&error->base);
    error->base.error_exit = OnError;
    std::strcpy(error->message, "JPEG encoder failed");
    volatile bool ok = false;
    if (setjmp(error->jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = image.width;
        info.image_height = image.height;
        info.input_components = static_cast<int>(image.channels());
        info.in_color_space = image.space == Space::Gray ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 92, TRUE);
        jpeg_start_compress(&info, TRUE);
        if (!image.icc.empty()) {
            jpeg_write_icc_profile(&info, image.icc.data(), static_cast<unsigned int>(image.icc.size()));
        }
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(image.row(info.next_scanline));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        ok = true;
    }
    jpeg_destroy_compress(&info);
    return ok;
}

}  // namespace

Image ReadJpeg(const std::string& path) {
    const std::string context = "cannot read " + Quoted(path);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) FailErrno(context, errno);
    Image image;
    ErrorManager error;
    bool tooBig = false;
    const bool ok = Decode(file, &image, &error, &tooBig);
    std::fclose(file);
    if (tooBig) Fail(context, "the image is too large");
    if (!ok) Fail(context, std::string("JPEG: ") + error.message);
    return image;
}

void WriteJpeg(const Image& image, const std::string& file, const std::string& shown) {
    const std::string context = "cannot write " + Quoted(shown);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) FailErrno(context, errno);
    ErrorManager error;
    const bool ok = Encode(out, image, &error);
    const bool closed = std::fclose(out) == 0;
    if (!ok) Fail(context, std::string("JPEG: ") + error.message);
    if (!closed) FailErrno(context, errno);
}
