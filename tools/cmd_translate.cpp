// zizavaz lab2cmyk / rgb2cmyk / convert: colors and images translated by the
// default (or selected) color management module, through the library's
// exports only. The source of rgb2cmyk and convert is sRGB; the
// destination is the profile named.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_util.h"
#include "win32.h"
#include "zizavaz.h"

namespace {

int Usage(const char* text) {
    std::fprintf(stderr, "Usage: zizavaz %s\n", text);
    return 2;
}

bool ParseNumber(const char* text, double low, double high, double* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && *value >= low && *value <= high;
}

// An open profile and a transform from sRGB to it, released together.
struct Session {
    HPROFILE profile = nullptr;
    HTRANSFORM transform = nullptr;
    ~Session() {
        if (transform != nullptr) DeleteColorTransform(transform);
        if (profile != nullptr) CloseColorProfile(profile);
    }
};

int Open(const std::string& argument, Session* session) {
    std::string name = LibraryName(argument);
    PROFILE descriptor{PROFILE_FILENAME, name.data(), static_cast<DWORD>(name.size() + 1)};
    SetLastError(0);
    session->profile = OpenColorProfileA(&descriptor, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (session->profile == nullptr) return Fail("cannot open profile", argument, GetLastError());
    LOGCOLORSPACEA cs = SrgbColorSpace(LCS_GM_IMAGES);
    SetLastError(0);
    session->transform = CreateColorTransformA(&cs, session->profile, nullptr, 0);
    if (session->transform == nullptr) return Fail("cannot make a transform to", argument, GetLastError());
    return 0;
}

void PrintCmyk(const COLOR& color) {
    const WORD w[4] = {color.cmyk.cyan, color.cmyk.magenta, color.cmyk.yellow, color.cmyk.black};
    std::printf("C %.1f%%  M %.1f%%  Y %.1f%%  K %.1f%%  (16-bit %u %u %u %u)\n", w[0] * 100.0 / 65535,
                w[1] * 100.0 / 65535, w[2] * 100.0 / 65535, w[3] * 100.0 / 65535, w[0], w[1], w[2], w[3]);
}

// Binary PPM (P6) with a maximum value of 255: header fields separated by
// white space, '#' comments to the end of a line, one white-space byte,
// then width * height R G B triplets.
bool ReadPpm(const std::string& path, DWORD* width, DWORD* height, std::vector<unsigned char>* pixels) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned long fields[3] = {};
    bool ok = std::fgetc(file) == 'P' && std::fgetc(file) == '6';
    for (int i = 0; ok && i < 3; ++i) {
        int c = std::fgetc(file);
        while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (c == '#') {
                while (c != '\n' && c != EOF) c = std::fgetc(file);
            }
            c = std::fgetc(file);
        }
        ok = c >= '0' && c <= '9';
        for (; ok && c >= '0' && c <= '9'; c = std::fgetc(file)) {
            fields[i] = fields[i] * 10 + static_cast<unsigned long>(c - '0');
            ok = fields[i] <= 65535;
        }
        ok = ok && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    }
    ok = ok && fields[0] > 0 && fields[1] > 0 && fields[2] == 255;
    if (ok) {
        *width = static_cast<DWORD>(fields[0]);
        *height = static_cast<DWORD>(fields[1]);
        pixels->resize(static_cast<size_t>(*width) * *height * 3);
        ok = std::fread(pixels->data(), 1, pixels->size(), file) == pixels->size();
    }
    std::fclose(file);
    return ok;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

int CmdLab2Cmyk(int argc, char** argv) {
    const char* usage = "lab2cmyk PROFILE L a b   (L 0..100, a and b -128..127)";
    double L = 0;
    double a = 0;
    double b = 0;
    if (argc != 5 || !ParseNumber(argv[2], 0, 100, &L) || !ParseNumber(argv[3], -128, 127, &a) ||
        !ParseNumber(argv[4], -128, 127, &b)) {
        return Usage(usage);
    }
    Session session;
    if (const int status = Open(argv[1], &session); status != 0) return status;
    // The 16-bit ICC encoding: L 0..100 over 0..0xFFFF, a and b offset by
    // 128 in units of 1/257.
    COLOR lab;
    std::memset(&lab, 0, sizeof lab);
    lab.Lab.L = static_cast<WORD>(L * 65535.0 / 100.0 + 0.5);
    lab.Lab.a = static_cast<WORD>((a + 128.0) * 257.0 + 0.5);
    lab.Lab.b = static_cast<WORD>((b + 128.0) * 257.0 + 0.5);
    COLOR cmyk;
    SetLastError(0);
    if (!TranslateLab2Cmyk(session.transform, &lab, 1, COLOR_Lab, &cmyk, COLOR_CMYK)) {
        return Fail("cannot translate to", argv[1], GetLastError());
    }
    PrintCmyk(cmyk);
    return 0;
}

int CmdRgb2Cmyk(int argc, char** argv) {
    const char* usage = "rgb2cmyk PROFILE R G B   (sRGB, 0..255 each)";
    double rgb[3] = {};
    if (argc != 5) return Usage(usage);
    for (int i = 0; i < 3; ++i) {
        if (!ParseNumber(argv[2 + i], 0, 255, &rgb[i])) return Usage(usage);
    }
    Session session;
    if (const int status = Open(argv[1], &session); status != 0) return status;
    COLOR color;
    std::memset(&color, 0, sizeof color);
    color.rgb = RGBCOLOR{static_cast<WORD>(rgb[0] * 257 + 0.5), static_cast<WORD>(rgb[1] * 257 + 0.5),
                         static_cast<WORD>(rgb[2] * 257 + 0.5)};
    COLOR cmyk;
    SetLastError(0);
    if (!TranslateColors(session.transform, &color, 1, COLOR_RGB, &cmyk, COLOR_CMYK)) {
        return Fail("cannot translate to", argv[1], GetLastError());
    }
    PrintCmyk(cmyk);
    return 0;
}

int CmdConvert(int argc, char** argv) {
    const char* usage = "convert SOURCE.ppm PROFILE OUT.pam|OUT.ppm   (sRGB image; .pam: CMYK, .ppm: RGB)";
    if (argc != 4) return Usage(usage);
    const std::string out = argv[3];
    const bool cmyk = EndsWith(out, ".pam");
    if (!cmyk && !EndsWith(out, ".ppm")) return Usage(usage);
    DWORD width = 0;
    DWORD height = 0;
    std::vector<unsigned char> pixels;
    if (!ReadPpm(argv[1], &width, &height, &pixels)) {
        std::fprintf(stderr, "zizavaz: '%s' is not a binary PPM with 8-bit samples\n", argv[1]);
        return 1;
    }
    Session session;
    if (const int status = Open(argv[2], &session); status != 0) return status;
    // PPM and PAM rows are packed: strides given, not the DIB padding.
    const DWORD outSize = cmyk ? 4 : 3;
    std::vector<unsigned char> result(static_cast<size_t>(width) * height * outSize);
    SetLastError(0);
    if (!TranslateBitmapBits(session.transform, pixels.data(), BM_BGRTRIPLETS, width, height, width * 3,
                             result.data(), cmyk ? BM_CMYKQUADS : BM_BGRTRIPLETS, width * outSize, nullptr, 0)) {
        return Fail("cannot translate the image to", argv[2], GetLastError());
    }
    FILE* file = std::fopen(out.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "zizavaz: cannot write '%s': %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    if (cmyk) {
        std::fprintf(file, "P7\nWIDTH %lu\nHEIGHT %lu\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
                     static_cast<unsigned long>(width), static_cast<unsigned long>(height));
    } else {
        std::fprintf(file, "P6\n%lu %lu\n255\n", static_cast<unsigned long>(width), static_cast<unsigned long>(height));
    }
    const bool written = std::fwrite(result.data(), 1, result.size(), file) == result.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "zizavaz: cannot write '%s'\n", out.c_str());
        return 1;
    }
    return 0;
}
