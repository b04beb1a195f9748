// Scaffolding for the davadur tests: the built module's entry points,
// color-space records, module transforms, and lcms2 as the reference engine
// on the same profiles.
#ifndef ZZ_DAVADUR_FIXTURE_H
#define ZZ_DAVADUR_FIXTURE_H

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ref_profile.h"
#include "transform/cmm_entry_points.h"
#include "win32.h"
#include "zizavaz_cmm.h"
#include "zz_test_support.h"

namespace zz {

// The entry points of the built davadur.so, loaded once per process.
const CmmEntryPoints& Module();

// A file of the build's system directory ("color/sRGB.icc").
std::string System32(const std::string& relative);

// A record naming a profile file in lcsFilename.
LOGCOLORSPACEA FileSpace(const std::string& name, LONG intent = LCS_GM_IMAGES);

// A module transform deleted at scope end: made by CMCreateTransformA, or
// by CMCreateTransformFlagsA when `flags` are given.
class Xform {
public:
    Xform(LOGCOLORSPACEA cs, HPROFILE dest, HPROFILE target = nullptr, DWORD flags = 0);
    ~Xform();
    Xform(const Xform&) = delete;
    Xform& operator=(const Xform&) = delete;
    HCMTRANSFORM get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HCMTRANSFORM handle_;
};

// Runs `count` pixels through a fresh lcms2 transform and returns the
// output bytes.
std::vector<uint8_t> Reference(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat,
                               cmsUInt32Number intent, const void* pixels, size_t count, size_t outBytesPerPixel,
                               cmsHPROFILE proof = nullptr, cmsUInt32Number flags = 0,
                               cmsUInt32Number proofIntent = INTENT_RELATIVE_COLORIMETRIC);

// COLORs from 16-bit channel values, the unused words zero.
COLOR Rgb(WORD r, WORD g, WORD b);
COLOR IccLab(double L, double a, double b);  // ICC 16-bit encoding
// Each LCS_GM_* intent of a color space record and the lcms2 intent whose
// colors davadur must give for it.
struct IntentPair {
    LONG gamutMatch;
    cmsUInt32Number intent;
};
inline constexpr IntentPair kIntentPairs[] = {{LCS_GM_BUSINESS, INTENT_SATURATION},
                                              {LCS_GM_GRAPHICS, INTENT_RELATIVE_COLORIMETRIC},
                                              {LCS_GM_IMAGES, INTENT_PERCEPTUAL},
                                              {LCS_GM_ABS_COLORIMETRIC, INTENT_ABSOLUTE_COLORIMETRIC}};

// A grid of RGB colors over the cube, `steps` values per channel.
std::vector<COLOR> RgbGrid(int steps);

// The largest difference between two arrays of 16-bit words.
int MaxWordDifference(const void* a, const void* b, size_t words);

}  // namespace zz

#endif
