/*
 * Gives the tests two routes to the same colors: the transform under test, reached through entry
 * points bound from davadur.so, and a fresh lcms2 transform as the reference. FileSpace builds the
 * record an Xform is created from, while Rgb, IccLab and RgbGrid make the input colors.
 * MaxWordDifference then reduces two output buffers to one number that a test can hold against a
 * tolerance.
 */
#include "davadur_fixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zz {

const CmmEntryPoints& Module() {
    // The library handle is never closed, so the bound pointers stay valid until the process ends.
    static const CmmEntryPoints entries = [] {
        void* module = dlopen((std::string(ZZ_SYSTEM32_DIR) + "/davadur.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            ADD_FAILURE() << "cannot load davadur.so: " << dlerror();
            std::abort();
        }
        return BindCmmEntryPoints([module](const char* name) { return dlsym(module, name); });
    }();
    return entries;
}

std::string System32(const std::string& relative) { return std::string(ZZ_SYSTEM32_DIR) + "/" + relative; }

LOGCOLORSPACEA FileSpace(const std::string& name, LONG intent) {
    LOGCOLORSPACEA cs = SrgbColorSpace(intent);
    cs.lcsCSType = 0x434D594B;  // 'CMYK': any type other than the three built in
    EXPECT_LT(name.size(), sizeof cs.lcsFilename);
    // EXPECT_LT reports an over-long name but does not stop, so the copy is bounded as well. The
    // terminating zero is not copied; it has to be in the field already.
    std::memcpy(cs.lcsFilename, name.c_str(), std::min(name.size(), sizeof cs.lcsFilename - 1));
    return cs;
}

Xform::Xform(LOGCOLORSPACEA cs, HPROFILE dest, HPROFILE target, DWORD flags)
    : handle_(flags == 0 ? Module().create(&cs, dest, target) : Module().createFlags(&cs, dest, target, flags)) {}

Xform::~Xform() {
    if (handle_ != nullptr) {
        EXPECT_TRUE(Module().remove(handle_));
    }
}

std::vector<uint8_t> Reference(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat,
                               cmsUInt32Number intent, const void* pixels, size_t count, size_t outBytesPerPixel,
                               cmsHPROFILE proof, cmsUInt32Number flags, cmsUInt32Number proofIntent) {
    // lcms2 applies `proof` only when `flags` holds cmsFLAGS_SOFTPROOFING or cmsFLAGS_GAMUTCHECK.
    cmsHTRANSFORM xform = proof != nullptr ? cmsCreateProofingTransform(in, inFormat, out, outFormat, proof, intent,
                                                                        proofIntent, flags)
                                           : cmsCreateTransform(in, inFormat, out, outFormat, intent, flags);
    // Sized before the null check, so a caller can still index the full, zeroed buffer after a
    // failure.
    std::vector<uint8_t> result(count * outBytesPerPixel, 0);
    if (xform == nullptr) {
        ADD_FAILURE() << "lcms2 refused the reference transform";
        return result;
    }
    cmsDoTransform(xform, pixels, result.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(xform);
    return result;
}

COLOR Rgb(WORD r, WORD g, WORD b) {
    COLOR c;
    std::memset(&c, 0, sizeof c);
    c.rgb = RGBCOLOR{r, g, b};
    return c;
}

COLOR IccLab(double L, double a, double b) {
    const cmsCIELab lab = {L, a, b};
    cmsUInt16Number encoded[3];
    // The v4 encoding: L 100 gives 0xFFFF, and a or b 0 gives 0x8080.
    cmsFloat2LabEncoded(encoded, &lab);
    COLOR c;
    std::memset(&c, 0, sizeof c);
    c.Lab = LABCOLOR{encoded[0], encoded[1], encoded[2]};
    return c;
}

std::vector<COLOR> RgbGrid(int steps) {
    std::vector<COLOR> colors;
    for (int r = 0; r < steps; ++r) {
        for (int g = 0; g < steps; ++g) {
            for (int b = 0; b < steps; ++b) {
                // Needs at least 2 steps, or the division is by zero. With 3 steps the values are
                // 0, 32767 and 65535.
                auto v = [steps](int i) { return static_cast<WORD>(i * 0xFFFF / (steps - 1)); };
                colors.push_back(Rgb(v(r), v(g), v(b)));
            }
        }
    }
    return colors;
}

int MaxWordDifference(const void* a, const void* b, size_t words) {
    int worst = 0;
    for (size_t i = 0; i < words; ++i) {
        uint16_t x;
        uint16_t y;
        // Copying bytes lets the buffers have any alignment.
        std::memcpy(&x, static_cast<const uint8_t*>(a) + 2 * i, 2);
        std::memcpy(&y, static_cast<const uint8_t*>(b) + 2 * i, 2);
        worst = std::max(worst, std::abs(static_cast<int>(x) - static_cast<int>(y)));
    }
    return worst;
}

}  // namespace zz
