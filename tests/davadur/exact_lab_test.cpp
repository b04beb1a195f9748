// 16-bit Lab through the plugin's exact evaluation (kExactLabFlag) against
// lcms2 unoptimized in a plain context: the same bytes, padding untouched,
// on a lattice of the encodings' ends and on random colors, for real
// profiles and for small ones built here, and which of them the kernel
// takes (the others stay lcms2's own evaluation).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "exact_lab.h"
#include "fast_kernels.h"
#include "zz_test_support.h"

namespace {

constexpr cmsUInt32Number kLabColor = TYPE_Lab_16 | EXTRA_SH(1);  // a COLOR's Lab words and padding

void Silent(cmsContext, cmsUInt32Number, const char*) {}

struct Context {
    cmsContext ctx;
    explicit Context(void* plugin) : ctx(cmsCreateContext(plugin, nullptr)) { cmsSetLogErrorHandlerTHR(ctx, Silent); }
    ~Context() { cmsDeleteContext(ctx); }
};

// Every value on each axis: L 0 and 100 and a, b -128 and +127.996 (the
// 16-bit encodings' ends), a and b 0 (0x8080), both sides of the middle and
// of 0xFF00 (L 100 and a, b 127 in the older encoding).
std::vector<uint16_t> LabColors() {
    const uint16_t ends[] = {0x0000, 0x0001, 0x7FFF, 0x8000, 0x8080, 0xFEFF, 0xFF00, 0xFFFE, 0xFFFF};
    std::vector<uint16_t> words;
    for (uint16_t L : ends) {
        for (uint16_t a : ends) {
            for (uint16_t b : ends) words.insert(words.end(), {L, a, b, 0});
        }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        words.insert(words.end(), {static_cast<uint16_t>(random()), static_cast<uint16_t>(random()),
                                   static_cast<uint16_t>(random()), 0});
    }
    return words;
}

// An output profile whose B2A0 is `lut` (Lab PCS, version 4: lutBtoAType),
// written to memory and read back as a file would be.
cmsHPROFILE OutputProfile(cmsContext ctx, cmsColorSpaceSignature space, cmsPipeline* lut, bool link = false) {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(ctx);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, link ? cmsSigLinkClass : cmsSigOutputClass);
    cmsSetColorSpace(p, link ? cmsSigLabData : space);
    cmsSetPCS(p, link ? space : cmsSigLabData);
    cmsWriteTag(p, link ? cmsSigAToB0Tag : cmsSigBToA0Tag, lut);
    if (!link) cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    cmsPipelineFree(lut);
    return cmsOpenProfileFromMemTHR(ctx, bytes.data(), size);
}

// Curves, a 3x3 matrix and curves (a B2A's; none for a device link's A2B),
// a CLUT of 9 points an axis into channels that each depend on all three
// inputs, curves.
cmsPipeline* PressLut(cmsContext ctx, const double* matrix, uint32_t outputs = 4) {
    cmsPipeline* lut = cmsPipelineAlloc(ctx, 3, outputs);
    cmsToneCurve* gamma = cmsBuildGamma(ctx, 1.8);
    cmsToneCurve* bent[3] = {gamma, gamma, gamma};
    cmsToneCurve* out[4] = {gamma, gamma, gamma, gamma};
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, bent));
    if (matrix != nullptr) {
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(ctx, 3, 3, matrix, nullptr));
        cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(ctx, 3, nullptr));
    }
    cmsStage* clut = cmsStageAllocCLut16bit(ctx, 9, 3, outputs, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            const uint32_t n = *static_cast<uint32_t*>(cargo);
            for (uint32_t o = 0; o < n; ++o) {
                out[o] = static_cast<cmsUInt16Number>((in[0] * (o + 1) + in[1] * 3 + in[2] * (5 - o)) / 9 % 65536);
            }
            return TRUE;
        },
        &outputs, 0);
    cmsPipelineInsertStage(lut, cmsAT_END, clut);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(ctx, outputs, out));
    cmsFreeToneCurve(gamma);
    return lut;
}

constexpr double kDiagonal[9] = {0.9, 0, 0, 0, 1.05, 0, 0, 0, 0.8};
constexpr double kMixing[9] = {0.9, 0.1, 0, 0, 1, 0, 0.05, 0, 0.95};

const std::string kIcc = "/usr/share/color/icc/";

struct Row {
    const char* what;
    // The output profile in `ctx` (NULL: the test is skipped).
    std::function<cmsHPROFILE(cmsContext ctx)> open;
    cmsUInt32Number outFormat;
    cmsUInt32Number intent;
    cmsUInt32Number flags;
    bool kernel;  // whether the plugin's evaluation takes it
};

cmsHPROFILE File(cmsContext ctx, const std::string& path) { return cmsOpenProfileFromFileTHR(ctx, path.c_str(), "r"); }

TEST(ExactLab, SameBytesAsLcms2UnoptimizedOnEveryRoad) {
    constexpr cmsUInt32Number kCmyk = TYPE_CMYK_16;
    constexpr cmsUInt32Number kGray = TYPE_GRAY_16 | EXTRA_SH(3);
    constexpr cmsUInt32Number kBpc = cmsFLAGS_BLACKPOINTCOMPENSATION;
    const std::string fogra = zz::Fogra39Profile();
    const Row rows[] = {
        // Lab PCS, lut16: curves, trilinear CLUT, curves.
        {"default_cmyk perceptual", [](cmsContext c) { return File(c, kIcc + "ghostscript/default_cmyk.icc"); }, kCmyk,
         INTENT_PERCEPTUAL, 0, true},
        {"default_cmyk saturation", [](cmsContext c) { return File(c, kIcc + "ghostscript/default_cmyk.icc"); }, kCmyk,
         INTENT_SATURATION, 0, true},
        // Black point compensation and the absolute intent go through XYZ
        // (Lab to XYZ, a scaling, XYZ to Lab) before the profile.
        {"default_cmyk relative + BPC", [](cmsContext c) { return File(c, kIcc + "ghostscript/default_cmyk.icc"); },
         kCmyk, INTENT_RELATIVE_COLORIMETRIC, kBpc, false},
        {"default_cmyk absolute", [](cmsContext c) { return File(c, kIcc + "ghostscript/default_cmyk.icc"); }, kCmyk,
         INTENT_ABSOLUTE_COLORIMETRIC, 0, false},
        // XYZ PCS: Lab to XYZ mixes L with a and with b before the CLUT.
        {"ps_cmyk perceptual", [](cmsContext c) { return File(c, kIcc + "ghostscript/ps_cmyk.icc"); }, kCmyk,
         INTENT_PERCEPTUAL, 0, false},
        {"FOGRA39 (XYZ PCS) relative", [&fogra](cmsContext c) { return fogra.empty() ? nullptr : File(c, fogra); },
         kCmyk, INTENT_RELATIVE_COLORIMETRIC, 0, false},
        // Gray: L picked by a matrix (Lab PCS), or Y of Lab to XYZ, which
        // is L's alone (XYZ PCS); then the inverse TRC. No CLUT.
        {"Gray-CIE_L", [](cmsContext c) { return File(c, kIcc + "Gray-CIE_L.icc"); }, kGray, INTENT_PERCEPTUAL, 0,
         true},
        {"default_gray", [](cmsContext c) { return File(c, kIcc + "ghostscript/default_gray.icc"); }, kGray,
         INTENT_RELATIVE_COLORIMETRIC, 0, true},
        // Built here (version 4, relative: lcms2 gives a version 4
        // profile's perceptual intent a black point scaling in XYZ): a
        // matrix that scales each channel keeps them apart, one that mixes
        // them does not.
        {"B2A with a diagonal matrix",
         [](cmsContext c) { return OutputProfile(c, cmsSigCmykData, PressLut(c, kDiagonal)); }, kCmyk,
         INTENT_RELATIVE_COLORIMETRIC, 0, true},
        {"B2A with a mixing matrix",
         [](cmsContext c) { return OutputProfile(c, cmsSigCmykData, PressLut(c, kMixing)); }, kCmyk,
         INTENT_RELATIVE_COLORIMETRIC, 0, false},
        // A Lab to CMYK device link: its CLUT is tetrahedral (the PCS side
        // is CMYK).
        {"Lab to CMYK device link",
         [](cmsContext c) { return OutputProfile(c, cmsSigCmykData, PressLut(c, nullptr), true); }, kCmyk,
         INTENT_PERCEPTUAL, 0, true},
        // Three outputs: the CLUT read with the kernel's own counts.
        {"Lab to RGB device link",
         [](cmsContext c) { return OutputProfile(c, cmsSigRgbData, PressLut(c, nullptr, 3), true); },
         TYPE_RGB_16 | EXTRA_SH(1), INTENT_PERCEPTUAL, 0, true},
    };
    const std::vector<uint16_t> colors = LabColors();
    const auto count = static_cast<cmsUInt32Number>(colors.size() / 4);
    Context plugin(FastKernelPlugin());
    Context plain(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        cmsHPROFILE out = row.open(plugin.ctx);
        cmsHPROFILE ref = row.open(plain.ctx);
        if (out == nullptr || ref == nullptr) {
            ADD_FAILURE() << "no profile";
            continue;
        }
        const bool link = cmsGetDeviceClass(out) == cmsSigLinkClass;
        cmsHPROFILE lab = cmsCreateLab4ProfileTHR(plugin.ctx, nullptr);
        cmsHPROFILE refLab = cmsCreateLab4ProfileTHR(plain.ctx, nullptr);
        cmsHPROFILE chain[2] = {lab, out};
        cmsHPROFILE refChain[2] = {refLab, ref};
        const cmsUInt32Number n = link ? 1 : 2;
        cmsHTRANSFORM exact = cmsCreateMultiprofileTransformTHR(plugin.ctx, chain + 2 - n, n, kLabColor, row.outFormat,
                                                                row.intent, row.flags | kExactLabFlag);
        cmsHTRANSFORM want = cmsCreateMultiprofileTransformTHR(plain.ctx, refChain + 2 - n, n, kLabColor, row.outFormat,
                                                               row.intent, row.flags | cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(exact, nullptr);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(IsExactLab(exact), row.kernel);
        // The padding after the channels is left as it was.
        std::vector<uint16_t> ours(4 * count, 0xA5A5), theirs(4 * count, 0xA5A5);
        cmsDoTransform(exact, colors.data(), ours.data(), count);
        cmsDoTransform(want, colors.data(), theirs.data(), count);
        for (cmsUInt32Number i = 0; i < count; ++i) {
            if (std::memcmp(&ours[4 * i], &theirs[4 * i], 8) != 0) {
                ADD_FAILURE() << "Lab " << colors[4 * i] << "/" << colors[4 * i + 1] << "/" << colors[4 * i + 2] << ": "
                              << ours[4 * i] << "," << ours[4 * i + 1] << "," << ours[4 * i + 2] << ","
                              << ours[4 * i + 3] << " for " << theirs[4 * i] << "," << theirs[4 * i + 1] << ","
                              << theirs[4 * i + 2] << "," << theirs[4 * i + 3];
                break;
            }
        }
        // One color at a time, as CMLab2CMYK's misses take it.
        if (IsExactLab(exact)) {
            for (cmsUInt32Number i = 0; i < count; i += 97) {
                uint16_t one[4] = {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5};
                ASSERT_TRUE(ExactLabColor(exact, &colors[4 * i], one));
                ASSERT_EQ(std::memcmp(one, &theirs[4 * i], 8), 0) << "color " << i;
            }
        }
        cmsDeleteTransform(exact);
        cmsDeleteTransform(want);
        for (cmsHPROFILE p : {lab, refLab, out, ref}) cmsCloseProfile(p);
    }
}

// Each row the plugin can install for a trilinear CMYK CLUT (the plain
// one, SSE2's, and the same arithmetic built for AVX2, which Auto takes
// where it runs), whole rows and one color at a time.
TEST(ExactLab, EveryPathGivesTheSameBytes) {
    const std::vector<uint16_t> colors = LabColors();
    const auto count = static_cast<cmsUInt32Number>(colors.size() / 4);
    Context plain(nullptr);
    cmsHPROFILE refLab = cmsCreateLab4ProfileTHR(plain.ctx, nullptr);
    cmsHPROFILE ref = File(plain.ctx, kIcc + "ghostscript/default_cmyk.icc");
    ASSERT_NE(ref, nullptr);
    cmsHTRANSFORM want = cmsCreateTransformTHR(plain.ctx, refLab, kLabColor, ref, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                               cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(want, nullptr);
    std::vector<uint16_t> theirs(4 * count, 0xA5A5);
    cmsDoTransform(want, colors.data(), theirs.data(), count);
    for (KernelPath path : {KernelPath::PlainC, KernelPath::Sse2, KernelPath::Avx2}) {
        if (!KernelPathAvailable(path)) continue;
        SCOPED_TRACE(static_cast<int>(path));
        Context plugin(FastKernelPlugin(path));
        cmsHPROFILE lab = cmsCreateLab4ProfileTHR(plugin.ctx, nullptr);
        cmsHPROFILE press = File(plugin.ctx, kIcc + "ghostscript/default_cmyk.icc");
        cmsHTRANSFORM exact = cmsCreateTransformTHR(plugin.ctx, lab, kLabColor, press, TYPE_CMYK_16, INTENT_PERCEPTUAL,
                                                    kExactLabFlag);
        ASSERT_NE(exact, nullptr);
        EXPECT_TRUE(IsExactLab(exact));
        std::vector<uint16_t> ours(4 * count, 0xA5A5);
        cmsDoTransform(exact, colors.data(), ours.data(), count);
        EXPECT_EQ(ours, theirs);
        for (cmsUInt32Number i = 0; i < count; i += 97) {
            uint16_t one[4] = {0xA5A5, 0xA5A5, 0xA5A5, 0xA5A5};
            ASSERT_TRUE(ExactLabColor(exact, &colors[4 * i], one));
            ASSERT_EQ(std::memcmp(one, &theirs[4 * i], 8), 0) << "color " << i;
        }
        cmsDeleteTransform(exact);
        cmsCloseProfile(press);
        cmsCloseProfile(lab);
    }
    cmsDeleteTransform(want);
    cmsCloseProfile(ref);
    cmsCloseProfile(refLab);
}

// The flag asks for exactness whatever the plugin does with it: a gamut
// check and a float output stay lcms2's, unoptimized, and the flag itself
// never reaches lcms2.
TEST(ExactLab, WhatTheKernelLeavesIsLcms2Unoptimized) {
    Context plugin(FastKernelPlugin());
    cmsHPROFILE lab = cmsCreateLab4ProfileTHR(plugin.ctx, nullptr);
    cmsHPROFILE press = File(plugin.ctx, kIcc + "ghostscript/default_cmyk.icc");
    ASSERT_NE(press, nullptr);
    const std::vector<uint16_t> colors = LabColors();
    const auto count = static_cast<cmsUInt32Number>(colors.size() / 4);

    cmsHTRANSFORM floats = cmsCreateTransformTHR(plugin.ctx, lab, kLabColor, press, TYPE_CMYK_FLT, INTENT_PERCEPTUAL,
                                                 kExactLabFlag);
    cmsHTRANSFORM floatsWant = cmsCreateTransformTHR(plugin.ctx, lab, kLabColor, press, TYPE_CMYK_FLT,
                                                     INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(floats, nullptr);
    EXPECT_FALSE(IsExactLab(floats));
    EXPECT_EQ(_cmsGetTransformFlags(static_cast<struct _cmstransform_struct*>(floats)) & kExactLabFlag, 0u);
    std::vector<float> ours(4 * count), theirs(4 * count);
    cmsDoTransform(floats, colors.data(), ours.data(), count);
    cmsDoTransform(floatsWant, colors.data(), theirs.data(), count);
    EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), ours.size() * sizeof(float)), 0);
    cmsDeleteTransform(floats);
    cmsDeleteTransform(floatsWant);

    cmsHTRANSFORM gamut = cmsCreateProofingTransformTHR(plugin.ctx, lab, kLabColor, lab, kLabColor, press,
                                                        INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                                        cmsFLAGS_GAMUTCHECK | kExactLabFlag);
    cmsHTRANSFORM gamutWant = cmsCreateProofingTransformTHR(plugin.ctx, lab, kLabColor, lab, kLabColor, press,
                                                            INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                                            cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(gamut, nullptr);
    EXPECT_FALSE(IsExactLab(gamut));
    std::vector<uint16_t> flagged(4 * count), flaggedWant(4 * count);
    cmsDoTransform(gamut, colors.data(), flagged.data(), count);
    cmsDoTransform(gamutWant, colors.data(), flaggedWant.data(), count);
    EXPECT_EQ(flagged, flaggedWant);
    cmsDeleteTransform(gamut);
    cmsDeleteTransform(gamutWant);
    cmsCloseProfile(press);
    cmsCloseProfile(lab);
}

}  // namespace
