// Fuzz target: transform creation on arbitrary profile bytes through the
// library's exports, with the default module davadur (lcms2) doing the
// work, then every translation call and the deletion.
//
// Input: a 4-byte control block, then the profile file's bytes.
//   0  lcsIntent: 1, 2, 4 or 8 by the low two bits; 0x80 set: the raw byte
//   1  source color space: 0 sRGB, 1 the fuzzed file named in lcsFilename,
//      2 calibrated RGB with endpoints and gammas from the file's first
//      48 bytes, 3 any lcsCSType taken from the file's first 4 bytes
//   2  bit 0: the fuzzed file is the destination profile (else the bundled
//      sRGB profile is); bit 1: it is also the target profile; bit 7: the
//      check call (below) is made, else it is skipped
//   3  low nibble: input COLORTYPE; high nibble: the one translation call
//      made (colors, check, Lab to CMYK, bitmap to RGB, bitmap to CMYK,
//      none); the output COLORTYPE comes from bits 2-5 of byte 0
// Shorter inputs are padded with zeros.
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "zizavaz.h"

namespace {

constexpr LONG kIntents[] = {LCS_GM_BUSINESS, LCS_GM_GRAPHICS, LCS_GM_IMAGES, LCS_GM_ABS_COLORIMETRIC};

HPROFILE Open(const char* name) {
    PROFILE profile{PROFILE_FILENAME, const_cast<char*>(name), static_cast<DWORD>(std::strlen(name) + 1)};
    return OpenColorProfileA(&profile, PROFILE_READ, 0, 3);
}

// The system directory: the build's davadur.so and bundled sRGB profile
// linked into the fuzzer's own directory, where the fuzzed file goes too.
const std::string& Prepare() {
    static const std::string dir = [] {
        const std::string& d = zz::FuzzSystemDir();
        const std::string system32 = ZZ_FUZZ_SYSTEM32_DIR;
        if (std::system(("ln -sf '" + system32 + "/davadur.so' '" + d + "/davadur.so' && ln -sf '" + system32 +
                         "/color/sRGB.icc' '" + d + "/color/other.icc'")
                            .c_str()) != 0)
            std::abort();
        // No registry: the selection stays empty and davadur is used.
        setenv("ZIZAVAZ_REGISTRY", (d + "/no-registry.reg").c_str(), 1);
        // The fuzzer's own reference keeps the instrumented module loaded
        // when DeleteColorTransform releases the library's: libFuzzer reads
        // its coverage counters after every run, and they must not vanish.
        if (dlopen((d + "/davadur.so").c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) std::abort();
        return d;
    }();
    return dir;
}

// One translation call per run (each may make the module build an lcms2
// transform of its own, the costly part): `which` picks it.
void Translate(HTRANSFORM t, unsigned which, COLORTYPE input, COLORTYPE output, bool gamutCheck) {
    COLOR in[4], out[4];
    for (int i = 0; i < 4; ++i) {
        in[i].cmyk = {static_cast<WORD>(0x1111 * i), static_cast<WORD>(0xFFFF - 0x2222 * i), 0x8000,
                      static_cast<WORD>(0x3333 * i)};
    }
    // A 4 x 2 RGB bitmap, rows padded to 4 bytes; room for 16 bytes a pixel.
    BYTE source[2 * 12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<BYTE> dest(2 * 4 * 16);
    BYTE result[4];
    switch (which % 6) {
    case 0:
        TranslateColors(t, in, 4, input, out, output);
        break;
    case 1:
        // Only with bit 7 of byte 2 set: davadur builds an lcms2 gamut
        // check for it, which costs as much as a dozen other runs (more,
        // instrumented), and would otherwise take most of a campaign.
        if (gamutCheck) CheckColors(t, in, 4, input, result);
        break;
    case 2:
        TranslateLab2Cmyk(t, in, 4, COLOR_Lab, out, COLOR_CMYK);
        break;
    case 3:
        TranslateBitmapBits(t, source, BM_RGBTRIPLETS, 4, 2, 12, dest.data(), BM_xRGBQUADS, 16, nullptr, 0);
        break;
    case 4:
        TranslateBitmapBits(t, source, BM_RGBTRIPLETS, 4, 2, 12, dest.data(), BM_CMYKQUADS, 16, nullptr, 0);
        break;
    default:
        break;  // creation and deletion only
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kControl = 4;
    uint8_t control[kControl] = {};
    std::memcpy(control, data, size < kControl ? size : kControl);
    const uint8_t* file = size > kControl ? data + kControl : data + size;
    const size_t fileSize = size > kControl ? size - kControl : 0;

    const std::string& dir = Prepare();
    zz::WriteWhole(dir + "/color/fuzz.icc", file, fileSize);

    LOGCOLORSPACEA space;
    std::memset(&space, 0, sizeof space);
    space.lcsSignature = LCS_SIGNATURE;
    space.lcsSize = sizeof space;
    space.lcsIntent = (control[0] & 0x80) != 0 ? control[0] : kIntents[control[0] & 3];
    switch (control[1] & 3) {
    case 0:
        space.lcsCSType = LCS_sRGB;
        break;
    case 1:
        space.lcsCSType = LCS_CALIBRATED_RGB;
        std::strcpy(space.lcsFilename, "fuzz.icc");
        break;
    case 2: {
        space.lcsCSType = LCS_CALIBRATED_RGB;
        uint8_t fields[48] = {};
        std::memcpy(fields, file, fileSize < sizeof fields ? fileSize : sizeof fields);
        std::memcpy(&space.lcsEndpoints, fields, sizeof space.lcsEndpoints);
        std::memcpy(&space.lcsGammaRed, fields + 36, 12);
        break;
    }
    default:
        space.lcsCSType = fileSize >= 4 ? static_cast<LCSCSTYPE>(zz::GetLE32(file)) : 0;
        break;
    }

    HPROFILE fuzzed = Open("fuzz.icc");
    HPROFILE other = Open("other.icc");
    if (fuzzed == nullptr || other == nullptr) zz::Fail("open: existing file refused");
    HPROFILE dest = (control[2] & 1) != 0 ? fuzzed : other;
    HPROFILE target = (control[2] & 2) != 0 ? fuzzed : nullptr;

    HTRANSFORM t = CreateColorTransformA(&space, dest, target, 0);
    if (t != nullptr) {
        const auto type = [](unsigned v) { return static_cast<COLORTYPE>(v % 12 + 1); };
        Translate(t, control[3] >> 4, type(control[3] & 15), type(control[0] >> 2), (control[2] & 0x80) != 0);
        if (DeleteColorTransform(t) == FALSE) zz::Fail("delete: refused a transform it made");
    }
    CloseColorProfile(fuzzed);
    CloseColorProfile(other);
    return 0;
}
