// JPEG through libjpeg-turbo: gray, YCbCr/RGB and CMYK/YCCK read (CMYK as
// Adobe applications store it, inverted, is turned back), the ICC profile
// joined from its APP2 ICC_PROFILE chunks; gray or RGB written at quality
// 92 with the profile in APP2. The JFIF density is the resolution both
// ways; an APP1 Exif orientation is read and written (the rows are not
// turned). libjpeg reports errors by longjmp: the code
// between setjmp and the end of the call holds no object with a destructor.
// A file that ends early is an error, not the gray fill libjpeg warns
// about; memory grows with the rows decoded.
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// Warnings pass, except those for data that ends early: the end of the
// file, or a marker (an end-of-image put back after a cut) where entropy-
// coded data should go on. libjpeg fills what is missing with gray.
// A progressive file must start each component with its DC scan: one that
// does not is damaged, and would escape the bound of LeastBytes.
void OnMessage(j_common_ptr info, int level) {
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_BOGUS_PROGRESSION)) {
        OnError(info);
    }
}

// The least bytes of Huffman-coded data that hold the image: every scan
// that carries DC coefficients spends at least a bit on each block of its
// components, and some scan carries a component's DC first. The smallest
// component has a 1/(Hmax Vmax) share of the blocks. 0 for arithmetic
// coding, which can spend less.
uint64_t LeastBytes(j_decompress_ptr info) {
    if (info->arith_code) return 0;
    unsigned smallest = 16;
    for (int c = 0; c < info->num_components; ++c) {
        smallest = std::min<unsigned>(smallest, static_cast<unsigned>(info->comp_info[c].h_samp_factor *
                                                                      info->comp_info[c].v_samp_factor));
    }
    const uint64_t blocks = (uint64_t{info->image_width} / 8) * (info->image_height / 8);
    return blocks * smallest / (static_cast<uint64_t>(info->max_h_samp_factor) * info->max_v_samp_factor) / 8;
}

struct JpegReader {
    jpeg_decompress_struct info{};
    ErrorManager error;
    ~JpegReader() { jpeg_destroy_decompress(&info); }  // safe on a struct never created: its mem is null
};

// Whether an APP2 marker holds a chunk of an ICC profile.
bool HasIccChunk(j_decompress_ptr info) {
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= 12 && std::memcmp(m->data, "ICC_PROFILE", 12) == 0) {
            return true;
        }
    }
    return false;
}

// Reads the header, the profile (to image->icc) and the image's space.
// False with the message set when libjpeg gives up.
bool ReadHeader(JpegReader* r, FILE* file, Image* image, bool* iccDamaged) {
    r->info.err = jpeg_std_error(&r->error.base);
    r->error.base.error_exit = OnError;
    r->error.base.emit_message = OnMessage;
    std::strcpy(r->error.message, "damaged JPEG data");
    j_decompress_ptr info = &r->info;
    if (setjmp(r->error.jump) != 0) return false;
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(info, TRUE);
    // JFIF's density: unit 0 an aspect ratio, 1 per inch, 2 per centimeter;
    // a density in any other unit says nothing and is not carried on.
    if (info->saw_JFIF_marker && info->density_unit <= 2 && info->X_density > 0 && info->Y_density > 0) {
        image->xResolution = info->X_density;
        image->yResolution = info->Y_density;
        image->resolutionUnit = info->density_unit + 1u;
    }
    for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            image->orientation = ExifOrientation(m->data + 6, m->data_length - 6);
        }
    }
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(info, &icc, &iccSize)) {
        image->icc.assign(icc, icc + iccSize);
        std::free(icc);
    } else {
        *iccDamaged = HasIccChunk(info);
    }
    image->space = Space::Rgb;
    if (info->jpeg_color_space == JCS_GRAYSCALE) {
        info->out_color_space = JCS_GRAYSCALE;
        image->space = Space::Gray;
    } else if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
        info->out_color_space = JCS_CMYK;
        image->space = Space::Cmyk;
    } else {
        info->out_color_space = JCS_RGB;
    }
    jpeg_calc_output_dimensions(info);
    return true;
}

// Decodes into `image` (its size declared), growing it as rows arrive.
bool ReadRows(JpegReader* r, Image* image) {
    j_decompress_ptr info = &r->info;
    if (setjmp(r->error.jump) != 0) return false;
    jpeg_start_decompress(info);
    if (info->output_width != image->width || info->output_height != image->height ||
        static_cast<unsigned>(info->output_components) != image->channels()) {
        std::strcpy(r->error.message, "the decoder's output is not the declared image");
        return false;
    }
    while (info->output_scanline < info->output_height) {
        GrowRows(image, info->output_scanline + 1);
        JSAMPROW row = image->row(info->output_scanline);
        jpeg_read_scanlines(info, &row, 1);
    }
    jpeg_finish_decompress(info);
    // Adobe's CMYK JPEGs hold 255 for no ink.
    if (image->space == Space::Cmyk && info->saw_Adobe_marker) {
        for (uint8_t& b : image->data) b = static_cast<uint8_t>(255 - b);
    }
    return true;
}

// `exif` (the caller's: nothing here may have a destructor) has six bytes
// free before the TIFF structure of the orientation.
bool Encode(FILE* file, const Image& image, ErrorManager* error, std::vector<uint8_t>* exif) {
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
        if (image.xResolution > 0 && image.yResolution > 0 && image.xResolution < 65536 && image.yResolution < 65536) {
            info.density_unit = static_cast<UINT8>(image.resolutionUnit - 1);
            info.X_density = static_cast<UINT16>(std::lround(image.xResolution));
            info.Y_density = static_cast<UINT16>(std::lround(image.yResolution));
        }
        jpeg_start_compress(&info, TRUE);
        if (image.orientation != 0) {
            // APP1 "Exif\0\0" and the TIFF structure, after the JFIF APP0.
            std::memcpy(exif->data(), "Exif\0\0", 6);
            jpeg_write_marker(&info, JPEG_APP0 + 1, exif->data(), static_cast<unsigned int>(exif->size()));
        }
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

Image ReadJpeg(const std::string& path, uint64_t maxPixels) {
    const std::string context = "cannot read " + Quoted(path);
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (file.f == nullptr) FailErrno(context, errno);
    Image image;
    JpegReader reader;
    bool iccDamaged = false;
    if (!ReadHeader(&reader, file.f, &image, &iccDamaged)) Fail(context, std::string("JPEG: ") + reader.error.message);
    DeclareSize(&image, reader.info.output_width, reader.info.output_height, image.space, 8, maxPixels, context);
    CheckFileHolds(fileno(file.f), 0, LeastBytes(&reader.info), image, context);
    if (!ReadRows(&reader, &image)) Fail(context, std::string("JPEG: ") + reader.error.message);
    if (iccDamaged) image.iccDamage = "its ICC_PROFILE chunks do not make one whole profile";
    return image;
}

void WriteJpeg(const Image& image, const std::string& file, const std::string& shown) {
    const std::string context = "cannot write " + Quoted(shown);
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) FailErrno(context, errno);
    ErrorManager error;
    std::vector<uint8_t> exif(6);
    const std::vector<uint8_t> tiff = ExifWithOrientation(image.orientation);
    exif.insert(exif.end(), tiff.begin(), tiff.end());
    const bool ok = Encode(out, image, &error, &exif);
    const bool closed = std::fclose(out) == 0;
    if (!ok) Fail(context, std::string("JPEG: ") + error.message);
    if (!closed) FailErrno(context, errno);
}
