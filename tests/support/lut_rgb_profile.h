// An RGB display profile whose A2B0 and B2A0 are LUTs (curves and grids,
// Lab as the connection space), made with lcms2 from Adobe RGB's primaries
// and a 2.2 gamma: the kind of profile a LUT-based characterization gives,
// where no Debian RGB profile has one. For the targets that link lcms2.
//
// The A2B0: the gamma curves, a 17-point grid of the linear primaries into
// Lab, identity curves. The B2A0: identity curves, a 33-point grid of Lab
// into the linear primaries (clipped to 0..1), the inverse gamma curves. Made
// once per build tree (ZZ_BUILD_DIR) and found there later.
#ifndef ZZ_LUT_RGB_PROFILE_H
#define ZZ_LUT_RGB_PROFILE_H

#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace zz {

namespace lut_rgb {

// The grids are sampled through a float transform of the linear-light
// matrix profile: RGB to Lab for the A2B0, Lab to RGB for the B2A0.
struct Sampling {
    cmsHTRANSFORM xform;
};

// Lab in a v4 LUT: L / 100 and (a or b + 128) / 255 of the full scale.
// The grids hold words (an ICC LUT's grid is 8 or 16 bits): v / 65535.
inline cmsUInt16Number Word(double v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return static_cast<cmsUInt16Number>(v * 65535.0 + 0.5);
}

inline cmsInt32Number RgbToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* s = static_cast<const Sampling*>(cargo);
    const cmsFloat64Number rgb[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
    cmsCIELab lab;
    cmsDoTransform(s->xform, rgb, &lab, 1);
    out[0] = Word(lab.L / 100.0);
    out[1] = Word((lab.a + 128.0) / 255.0);
    out[2] = Word((lab.b + 128.0) / 255.0);
    return TRUE;
}

inline cmsInt32Number LabToRgb(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    const auto* s = static_cast<const Sampling*>(cargo);
    const cmsCIELab lab{in[0] / 65535.0 * 100.0, in[1] / 65535.0 * 255.0 - 128.0, in[2] / 65535.0 * 255.0 - 128.0};
    cmsFloat64Number rgb[3];
    cmsDoTransform(s->xform, &lab, rgb, 1);
    for (int c = 0; c < 3; ++c) out[c] = Word(rgb[c]);
    return TRUE;
}

// Curves, a grid of `points` sampled by `sampler`, curves.
inline cmsPipeline* LutOf(cmsToneCurve* before, cmsToneCurve* after, cmsUInt32Number points, cmsSAMPLER16 sampler,
                          Sampling* sampling) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsToneCurve* b[3] = {before, before, before};
    cmsToneCurve* a[3] = {after, after, after};
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, points, 3, 3, nullptr);
    if (lut == nullptr || grid == nullptr || !cmsStageSampleCLut16bit(grid, sampler, sampling, 0) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, b)) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, grid) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, a))) {
        if (lut != nullptr) cmsPipelineFree(lut);
        return nullptr;
    }
    return lut;
}

inline bool Write(const std::string& path) {
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE adobe{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* inverse = cmsReverseToneCurve(gamma);
    cmsToneCurve* linear3[3] = {linear, linear, linear};
    cmsHPROFILE matrix = cmsCreateRGBProfile(&d65, &adobe, linear3);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    Sampling toLab{cmsCreateTransform(matrix, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    Sampling toRgb{cmsCreateTransform(lab, TYPE_Lab_DBL, matrix, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsPipeline* a2b = LutOf(gamma, linear, 17, RgbToLab, &toLab);
    cmsPipeline* b2a = LutOf(linear, inverse, 33, LabToRgb, &toRgb);

    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    bool ok = p != nullptr && a2b != nullptr && b2a != nullptr;
    if (ok) {
        cmsSetProfileVersion(p, 4.3);
        cmsSetDeviceClass(p, cmsSigDisplayClass);
        cmsSetColorSpace(p, cmsSigRgbData);
        cmsSetPCS(p, cmsSigLabData);
        cmsMLU* desc = cmsMLUalloc(nullptr, 1);
        cmsMLUsetASCII(desc, "en", "US", "ZIZAVAZ LUT RGB");
        ok = cmsWriteTag(p, cmsSigProfileDescriptionTag, desc) &&
             cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) && cmsWriteTag(p, cmsSigAToB0Tag, a2b) &&
             cmsWriteTag(p, cmsSigBToA0Tag, b2a) && cmsSaveProfileToFile(p, path.c_str());
        cmsMLUfree(desc);
    }
    if (p != nullptr) cmsCloseProfile(p);
    if (a2b != nullptr) cmsPipelineFree(a2b);
    if (b2a != nullptr) cmsPipelineFree(b2a);
    cmsDeleteTransform(toLab.xform);
    cmsDeleteTransform(toRgb.xform);
    cmsCloseProfile(matrix);
    cmsCloseProfile(lab);
    cmsFreeToneCurve(linear);
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(inverse);
    return ok;
}

}  // namespace lut_rgb

// The profile's path, made in `dir` (the build tree by default) unless it
// is there; empty when it cannot be written. Written under a name of its own
// and renamed into place, so that test processes running at once never see
// half a file.
inline std::string LutRgbProfile(const std::string& dir = std::string(ZZ_BUILD_DIR) + "/test_profiles") {
    const std::string made = dir + "/LutRGB.icc";
    if (std::filesystem::exists(made)) return made;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::string part = made + "." + std::to_string(getpid());
    if (!lut_rgb::Write(part)) return {};
    std::filesystem::rename(part, made, error);
    return error ? std::string() : made;
}

}  // namespace zz

#endif
