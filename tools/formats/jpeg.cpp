// JPEG through libjpeg-turbo: gray, YCbCr/RGB and CMYK/YCCK read (CMYK as
// Adobe applications store it, inverted, is turned back), the ICC profile
// joined from its APP2 ICC_PROFILE chunks; gray, RGB or CMYK written at
// quality 92 with the profile in APP2 (CMYK as Photoshop writes it: the
// Adobe APP14 marker, transform 0, and inverted samples). The JFIF density is the resolution both
// ways; an APP1 Exif orientation is read and written (the rows are not
// turned). libjpeg reports errors by longjmp: the code
// between setjmp and the end of the call holds no object with a destructor.
// A file that ends early is an error, not the gray fill libjpeg warns
// about. Rows are decoded and encoded a band at a time (a progressive
// file's coefficients are held by libjpeg whole, as its scans require).
#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/exif.h"
#include "formats/format_files.h"
#include "formats/image_formats.h"
#include "formats/tool_error.h"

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

// Starts decoding: checks that the decoder gives the declared image.
bool Start(JpegReader* r, const Image& header) {
    j_decompress_ptr info = &r->info;
    if (setjmp(r->error.jump) != 0) return false;
    jpeg_start_decompress(info);
    if (info->output_width != header.width || info->output_height != header.height ||
        static_cast<unsigned>(info->output_components) != header.channels()) {
        std::strcpy(r->error.message, "the decoder's output is not the declared image");
        return false;
    }
    return true;
}

// Decodes the next `rows` rows into `image` from row `at`, and the end of
// the file after the last.
bool ReadSome(JpegReader* r, Image* image, uint32_t at, uint32_t rows, bool last) {
    j_decompress_ptr info = &r->info;
    if (setjmp(r->error.jump) != 0) return false;
    for (uint32_t y = at; y < at + rows;) {
        JSAMPROW row = image->row(y);
        y += jpeg_read_scanlines(info, &row, 1);
    }
    if (last) jpeg_finish_decompress(info);
    return true;
}

class JpegImageReader final : public ImageReader {
public:
    void Open(const std::string& path, uint64_t maxPixels);

private:
    void ReadRows(Image* image, uint32_t at, uint32_t rows) override;
    std::string context_;
    File file_;
    JpegReader reader_;
};

void JpegImageReader::Open(const std::string& path, uint64_t maxPixels) {
    context_ = "cannot read " + Quoted(path);
    file_.f = std::fopen(path.c_str(), "rb");
    if (file_.f == nullptr) FailErrno(context_, errno);
    bool iccDamaged = false;
    if (!ReadHeader(&reader_, file_.f, &header_, &iccDamaged)) {
        Fail(context_, std::string("JPEG: ") + reader_.error.message);
    }
    DeclareSize(&header_, reader_.info.output_width, reader_.info.output_height, header_.space, 8, maxPixels, context_);
    CheckFileHolds(fileno(file_.f), 0, LeastBytes(&reader_.info), header_, context_);
    if (iccDamaged) header_.iccDamage = "its ICC_PROFILE chunks do not make one whole profile";
}

void JpegImageReader::ReadRows(Image* image, uint32_t at, uint32_t rows) {
    if (next_ == 0 && !Start(&reader_, header_)) Fail(context_, std::string("JPEG: ") + reader_.error.message);
    if (!ReadSome(&reader_, image, at, rows, next_ + rows == header_.height)) {
        Fail(context_, std::string("JPEG: ") + reader_.error.message);
    }
    // Adobe's CMYK JPEGs hold 255 for no ink.
    if (header_.space == Space::Cmyk && reader_.info.saw_Adobe_marker) {
        uint8_t* p = image->row(at);
        for (size_t i = 0; i < header_.rowBytes() * rows; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
    }
}

// Starts the file in Create, writes rows in Write and ends it in Finish,
// each libjpeg call between a setjmp and the end of its function, which
// holds no object with a destructor.
class JpegImageWriter final : public ImageWriter {
public:
    ~JpegImageWriter() override {
        if (created_) jpeg_destroy_compress(&info_);
    }
    void Create(const Image& header, const std::string& file, const std::string& shown);
    void Finish() override;

private:
    void WriteRows(const Image& band) override;
    bool Begin(const Image& image);
    bool EncodeRows(const Image& band);
    JSAMPROW InvertedInks(const Image& band, uint32_t y);
    bool End();
    std::string context_;
    File out_;
    jpeg_compress_struct info_{};
    ErrorManager error_{};
    bool created_ = false;
    std::vector<uint8_t> exif_;      // "Exif\0\0" and the TIFF structure of an orientation
    std::vector<uint8_t> inverted_;  // a CMYK row being written
};

void JpegImageWriter::Create(const Image& header, const std::string& file, const std::string& shown) {
    context_ = "cannot write " + Quoted(shown);
    out_.f = std::fopen(file.c_str(), "wb");
    if (out_.f == nullptr) FailErrno(context_, errno);
    exif_.assign({'E', 'x', 'i', 'f', 0, 0});
    const std::vector<uint8_t> tiff = ExifWithOrientation(header.orientation);
    exif_.insert(exif_.end(), tiff.begin(), tiff.end());
    if (!Begin(header)) Fail(context_, std::string("JPEG: ") + error_.message);
}

bool JpegImageWriter::Begin(const Image& image) {
    info_.err = jpeg_std_error(&error_.base);
    error_.base.error_exit = OnError;
    std::strcpy(error_.message, "JPEG encoder failed");
    if (setjmp(error_.jump) != 0) return false;
    jpeg_create_compress(&info_);
    created_ = true;
    jpeg_stdio_dest(&info_, out_.f);
    info_.image_width = image.width;
    info_.image_height = image.height;
    info_.input_components = static_cast<int>(image.channels());
    info_.in_color_space = image.space == Space::Gray ? JCS_GRAYSCALE : image.space == Space::Cmyk ? JCS_CMYK : JCS_RGB;
    // For CMYK, libjpeg's defaults store the four channels as they come
    // (no YCCK) and write the Adobe APP14 marker with transform 0.
    jpeg_set_defaults(&info_);
    jpeg_set_quality(&info_, 92, TRUE);
    if (image.xResolution > 0 && image.yResolution > 0 && image.xResolution < 65536 && image.yResolution < 65536) {
        info_.density_unit = static_cast<UINT8>(image.resolutionUnit - 1);
        info_.X_density = static_cast<UINT16>(std::lround(image.xResolution));
        info_.Y_density = static_cast<UINT16>(std::lround(image.yResolution));
    }
    jpeg_start_compress(&info_, TRUE);
    // APP1 "Exif\0\0" and the TIFF structure, after the JFIF APP0.
    if (image.orientation != 0) {
        jpeg_write_marker(&info_, JPEG_APP0 + 1, exif_.data(), static_cast<unsigned int>(exif_.size()));
    }
    if (!image.icc.empty())
        jpeg_write_icc_profile(&info_, image.icc.data(), static_cast<unsigned int>(image.icc.size()));
    return true;
}

bool JpegImageWriter::EncodeRows(const Image& band) {
    if (setjmp(error_.jump) != 0) return false;
    for (uint32_t y = 0; y < band.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(band.row(y));
        if (band.space == Space::Cmyk) row = InvertedInks(band, y);
        jpeg_write_scanlines(&info_, &row, 1);
    }
    return true;
}

// A CMYK row as Adobe's applications store it beside their APP14 marker,
// and as this reader, Pillow, ImageMagick and libvips read it back: each
// sample 255 minus the ink, 255 for none.
JSAMPROW JpegImageWriter::InvertedInks(const Image& band, uint32_t y) {
    inverted_.resize(band.rowBytes());
    const uint8_t* inks = band.row(y);
    for (size_t i = 0; i < inverted_.size(); ++i) inverted_[i] = static_cast<uint8_t>(255 - inks[i]);
    return inverted_.data();
}

bool JpegImageWriter::End() {
    if (setjmp(error_.jump) != 0) return false;
    jpeg_finish_compress(&info_);
    return true;
}

void JpegImageWriter::WriteRows(const Image& band) {
    if (!EncodeRows(band)) Fail(context_, std::string("JPEG: ") + error_.message);
}

void JpegImageWriter::Finish() {
    if (!End()) Fail(context_, std::string("JPEG: ") + error_.message);
    out_.Close(context_);
}

}  // namespace

std::unique_ptr<ImageReader> OpenJpeg(const std::string& path, uint64_t maxPixels) {
    return Opened<JpegImageReader>(path, maxPixels);
}

std::unique_ptr<ImageWriter> CreateJpeg(const Image& header, const std::string& file, const std::string& shown) {
    return Created<JpegImageWriter>(header, file, shown);
}
