// Netpbm images: binary PGM (P5), PPM (P6) and PAM (P7), 8-bit (maximum
// value 255) or 16-bit (65535, samples big-endian in the file). PNM headers
// are white-space-separated decimal fields with '#' comments to the end of
// a line, then exactly one white-space byte before the samples; a PAM
// header is "KEYWORD value" lines up to ENDHDR. Every size is checked
// before memory is sized from it, and against what the file holds. PAM
// tuple types ending in _ALPHA carry an alpha sample after the colors.
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/format_files.h"
#include "formats/image_formats.h"
#include "formats/tool_error.h"

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// One decimal header field of a PNM header, at most 2^32 - 1.
bool ReadField(FILE* f, uint64_t* value) {
    int c = std::fgetc(f);
    while (c == '#' || IsSpace(c)) {
        if (c == '#') {
            while (c != '\n' && c != EOF) c = std::fgetc(f);
        }
        c = std::fgetc(f);
    }
    if (c < '0' || c > '9') return false;
    *value = 0;
    for (; c >= '0' && c <= '9'; c = std::fgetc(f)) {
        *value = *value * 10 + static_cast<uint64_t>(c - '0');
        if (*value > UINT32_MAX) return false;
    }
    // The single white-space byte that ends the field.
    return IsSpace(c);
}

// A PAM header line without its newline; false at EOF.
bool ReadLine(FILE* f, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
        line->push_back(static_cast<char>(c));
        if (line->size() > 4096) return false;
    }
    return c != EOF;
}

bool ParseUnsigned(const std::string& text, uint64_t* value) {
    if (text.empty() || text.size() > 10) return false;
    *value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        *value = *value * 10 + static_cast<uint64_t>(c - '0');
    }
    return *value <= UINT32_MAX;
}

// 16-bit samples between the file's big-endian order and this machine's.
void Swap16(uint8_t* samples, size_t bytes) {
    if constexpr (std::endian::native == std::endian::big) return;  // the file's order already
    for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(samples[i], samples[i + 1]);
}

class NetpbmReader final : public ImageReader {
public:
    void Open(const std::string& path, uint64_t maxPixels);

private:
    void ReadRows(Image* image, uint32_t at, uint32_t rows) override;
    std::string context_;
    File file_;
    std::vector<uint8_t> row_;  // a row of the file, alpha interleaved
};

// What a PNM or PAM header declares.
struct PnmHeader {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t depth = 0;
    uint64_t maxval = 0;
    Space space = Space::Rgb;
    bool alpha = false;
};

// The space of a PAM tuple type (GRAYSCALE, RGB, CMYK, each with or
// without _ALPHA) of `header`'s depth, and whether it has alpha.
void PamSpace(const std::string& tupleType, const std::string& context, PnmHeader* header) {
    const std::string kSuffix = "_ALPHA";
    std::string colors = tupleType;
    if (colors.size() > kSuffix.size() &&
        colors.compare(colors.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
        colors.resize(colors.size() - kSuffix.size());
        header->alpha = true;
    }
    const uint64_t colorDepth = header->depth - (header->alpha ? 1 : 0);
    if (colors == "GRAYSCALE" && colorDepth == 1) {
        header->space = Space::Gray;
    } else if (colors == "RGB" && colorDepth == 3) {
        header->space = Space::Rgb;
    } else if (colors == "CMYK" && colorDepth == 4) {
        header->space = Space::Cmyk;
    } else {
        Fail(context, "PAM tuple type '" + tupleType + "' of depth " + std::to_string(header->depth) +
                          " is not GRAYSCALE, RGB or CMYK, with or without _ALPHA");
    }
}

// The "KEYWORD value" lines of a PAM header after "P7", up to ENDHDR.
void ReadPamHeader(FILE* f, const std::string& context, PnmHeader* header) {
    std::string line;
    if (!ReadLine(f, &line) || !line.empty()) Fail(context, "bad PAM header");
    std::string tupleType;
    bool ended = false;
    while (!ended && ReadLine(f, &line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space_at = line.find(' ');
        const std::string key = line.substr(0, space_at);
        const size_t value_at = space_at == std::string::npos ? space_at : line.find_first_not_of(' ', space_at);
        const std::string value = value_at == std::string::npos ? "" : line.substr(value_at);
        bool ok = true;
        if (key == "ENDHDR") {
            ended = true;
        } else if (key == "WIDTH") {
            ok = ParseUnsigned(value, &header->width);
        } else if (key == "HEIGHT") {
            ok = ParseUnsigned(value, &header->height);
        } else if (key == "DEPTH") {
            ok = ParseUnsigned(value, &header->depth);
        } else if (key == "MAXVAL") {
            ok = ParseUnsigned(value, &header->maxval);
        } else if (key == "TUPLTYPE") {
            tupleType = value;
        }
        if (!ok) Fail(context, "bad PAM header field '" + line + "'");
    }
    if (!ended) Fail(context, "the PAM header does not end");
    PamSpace(tupleType, context, header);
}

void NetpbmReader::Open(const std::string& path, uint64_t maxPixels) {
    const std::string context = "cannot read " + Quoted(path);
    context_ = context;
    file_.f = std::fopen(path.c_str(), "rb");
    if (file_.f == nullptr) FailErrno(context, errno);
    FILE* f = file_.f;
    const int p = std::fgetc(f);
    const int kind = std::fgetc(f);
    if (p != 'P' || (kind != '5' && kind != '6' && kind != '7')) Fail(context, "not a binary PGM, PPM or PAM file");

    PnmHeader declared;
    declared.depth = kind == '5' ? 1 : 3;
    declared.space = kind == '5' ? Space::Gray : Space::Rgb;
    if (kind == '7') {
        ReadPamHeader(f, context, &declared);
    } else if (!ReadField(f, &declared.width) || !ReadField(f, &declared.height) || !ReadField(f, &declared.maxval)) {
        Fail(context, "bad PNM header");
    }
    const uint64_t maxval = declared.maxval;
    if (maxval != 255 && maxval != 65535)
        Fail(context, "maximum value " + std::to_string(maxval) + " is not 255 or 65535");
    Image& image = header_;
    DeclareSize(&image, declared.width, declared.height, declared.space, maxval == 255 ? 8 : 16, maxPixels, context);
    image.hasAlpha = declared.alpha;
    const size_t fileRow = image.rowBytes() + (declared.alpha ? image.alphaRowBytes() : 0);
    // The samples are stored as they are: a file shorter than they need is
    // refused before any memory is sized for them.
    const long at = std::ftell(f);
    CheckFileHolds(fileno(f), at < 0 ? 0 : static_cast<uint64_t>(at), uint64_t{fileRow} * image.height, image, context);
    row_.resize(declared.alpha ? fileRow : 0);
}

void NetpbmReader::ReadRows(Image* image, uint32_t at, uint32_t rows) {
    const Image& h = header_;
    if (h.hasAlpha) {
        for (uint32_t r = 0; r < rows; ++r) {
            if (std::fread(row_.data(), 1, row_.size(), file_.f) != row_.size()) {
                Fail(context_, "the file ends before its pixels do");
            }
            SplitRow(row_.data(), h.bytesPerPixel() + h.bits / 8, h.bytesPerPixel(), image, at + r);
        }
    } else if (std::fread(image->row(at), h.rowBytes(), rows, file_.f) != rows) {
        Fail(context_, "the file ends before its pixels do");
    }
    if (h.bits == 16) {
        Swap16(image->row(at), h.rowBytes() * rows);
        if (h.hasAlpha) Swap16(image->alphaRow(at), h.alphaRowBytes() * rows);
    }
}

class NetpbmWriter final : public ImageWriter {
public:
    void Create(const Image& header, const std::string& file, const std::string& shown, bool pam);
    void Finish() override;

private:
    void WriteRows(const Image& band) override;
    std::string context_;
    File out_;
    std::vector<uint8_t> row_;  // a row as the file stores it
};

void NetpbmWriter::Create(const Image& image, const std::string& file, const std::string& shown, bool pam) {
    context_ = "cannot write " + Quoted(shown);
    out_.f = std::fopen(file.c_str(), "wb");
    if (out_.f == nullptr) FailErrno(context_, errno);
    const unsigned maxval = image.bits == 16 ? 65535 : 255;
    int printed = 0;
    if (pam) {
        const char* tuple = image.space == Space::Gray ? "GRAYSCALE" : image.space == Space::Cmyk ? "CMYK" : "RGB";
        printed = std::fprintf(out_.f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL %u\nTUPLTYPE %s%s\nENDHDR\n",
                               image.width, image.height, image.channels() + (image.hasAlpha ? 1 : 0), maxval, tuple,
                               image.hasAlpha ? "_ALPHA" : "");
    } else {
        printed = std::fprintf(out_.f, "P6\n%u %u\n%u\n", image.width, image.height, maxval);
    }
    if (printed < 0) FailErrno(context_, errno);
    row_.resize(image.bits == 16 || image.hasAlpha ? image.rowBytes() + (image.hasAlpha ? image.alphaRowBytes() : 0)
                                                   : 0);
}

void NetpbmWriter::WriteRows(const Image& band) {
    if (row_.empty()) {
        if (std::fwrite(band.data.data(), band.rowBytes(), band.height, out_.f) != band.height)
            FailErrno(context_, errno != 0 ? errno : EIO);
        return;
    }
    // Samples are big-endian in the file, alpha after each pixel's colors.
    for (uint32_t y = 0; y < band.height; ++y) {
        JoinRow(band, y, row_.data());
        if (band.bits == 16) Swap16(row_.data(), row_.size());
        if (std::fwrite(row_.data(), 1, row_.size(), out_.f) != row_.size())
            FailErrno(context_, errno != 0 ? errno : EIO);
    }
}

void NetpbmWriter::Finish() { out_.Close(context_); }

}  // namespace

bool PamHasAlpha(FILE* file) {
    char text[4096] = {};
    std::rewind(file);
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    const std::string header(text, n);
    const size_t end = header.find("ENDHDR");
    const size_t tuple = header.find("TUPLTYPE");
    if (tuple == std::string::npos || tuple > end) return false;
    const size_t eol = header.find('\n', tuple);
    return header.substr(tuple, eol - tuple).find("_ALPHA") != std::string::npos;
}

std::unique_ptr<ImageReader> OpenNetpbm(const std::string& path, uint64_t maxPixels) {
    return Opened<NetpbmReader>(path, maxPixels);
}

std::unique_ptr<ImageWriter> CreateNetpbm(const Image& header, const std::string& file, const std::string& shown,
                                          bool pam) {
    return Created<NetpbmWriter>(header, file, shown, pam);
}
