// davadur's own per-row workers for lcms2 transforms, installed as an lcms2
// transform plugin in davadur's contexts.
//
// For interleaved 8-bit or 16-bit pixels with 3 or 4 color channels in and 3
// or 4 out (RGB, CMYK, Lab... with any extra channels, which are skipped and
// left as they are), the plugin lets lcms2 build the optimized pipeline it
// would build anyway. When that pipeline is lcms2's resampled CLUT alone, the
// transform's per-row worker becomes ours: the same grid, evaluated a whole
// row at a time with lcms2's own integer tetrahedral arithmetic, so results
// are lcms2's. 8-bit RGB to 8-bit RGB that lcms2 makes its matrix-shaper
// gets davadur's rows of the same integer arithmetic, and 16-bit RGB to
// 16-bit RGB through matrix-shaper profiles rows of the profiles' own curves
// and matrices (fast_kernels_shaper.h); other 16-bit RGB to 16-bit RGB asked
// for lcms2's prelinearized table gets rows of that table's words
// (fast_kernels_prelin16.h). Every other transform (named colors, more channels, floats,
// gamut checks, planar or byte-swapped data, pipelines that are no single
// CLUT) is left to lcms2 untouched.
#ifndef DAVADUR_FAST_KERNELS_H
#define DAVADUR_FAST_KERNELS_H

#include <lcms2_plugin.h>

#include <cstdint>

// Which row evaluation a plugin installs. Auto takes, of the rows the CPU
// runs, the one measured fastest: AVX-512, else AVX2, else SSE2 (every CLUT
// shape has a row on each); the others exist so the paths can be compared
// with each other. The 8-bit matrix-shaper has an AVX2 row only, which Auto
// and Avx2 take (the other paths run its plain row).
enum class KernelPath { Auto, PlainC, Sse2, Avx2, Avx512 };

// Whether this build and CPU can run `path` (PlainC and Auto always).
bool KernelPathAvailable(KernelPath path);

// The plugin chain for cmsCreateContext or cmsPluginTHR; NULL when the path
// is not available. The chain is static and never freed.
void* FastKernelPlugin(KernelPath path = KernelPath::Auto);

// The chain davadur's shared context is created with: FastKernelPlugin(Auto).
void* DavadurKernelPlugins();

// The creation flags a transform in a context with the plugin needs, given
// the intent lcms2 builds its pipeline for last (the intent of a plain
// transform, the proofing intent of a proofing one). A transform plugin is
// not told the intent, and lcms2 leaves the white point of its CLUT as
// computed only for absolute colorimetric: for that intent the flag that
// says so is passed explicitly. The result is what lcms2 builds without it.
inline cmsUInt32Number FastKernelFlags(cmsUInt32Number lastIntent) {
    return lastIntent == INTENT_ABSOLUTE_COLORIMETRIC ? cmsFLAGS_NOWHITEONWHITEFIXUP : 0;
}

// The body of a transform worker whose kernel evaluates whole rows: each of
// lcms2's lines in turn, by the strides lcms2 hands over.
template <typename Kernel, typename Row>
inline void EachLine(const Kernel& kernel, Row row, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                     cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (cmsUInt32Number line = 0; line < lineCount; ++line) {
        row(kernel, in, out, pixelsPerLine);
        in += stride->BytesPerLineIn;
        out += stride->BytesPerLineOut;
    }
}

#endif
