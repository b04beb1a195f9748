// The transform plugin: which transforms get a kernel, and how it is built
// from lcms2's optimized pipeline. The rows it installs are in
// fast_kernels_plain.cpp and fast_kernels_simd.cpp, fast_kernels_shaper.cpp
// and fast_kernels_prelin16.cpp.
#include "fast_kernels.h"

#include "exact_lab.h"
#include "fast_kernels_prelin16.h"
#include "fast_kernels_rows.h"
#include "fast_kernels_shaper.h"

namespace {

// ---------------------------------------------------------------------------
// Pixel layouts

bool MeasureLayout(cmsUInt32Number format, bool output, SideLayout* side) {
    // Planar, min-is-white, byte-swapped, premultiplied and float data are
    // lcms2's to unpack.
    if (T_PLANAR(format) || T_FLAVOR(format) || T_ENDIAN16(format) || T_PREMUL(format) || T_FLOAT(format)) {
        return false;
    }
    const uint32_t channels = T_CHANNELS(format);
    const uint32_t bytes = T_BYTES(format);
    const uint32_t extra = T_EXTRA(format);
    if ((channels != 3 && channels != 4) || (bytes != 1 && bytes != 2)) return false;
    const bool doSwap = T_DOSWAP(format) != 0;
    const bool swapFirst = T_SWAPFIRST(format) != 0;
    const bool extraFirst = doSwap != swapFirst;

    side->channels = channels;
    side->bytes = bytes;
    side->pixelBytes = (channels + extra) * bytes;
    side->first = extraFirst ? extra * bytes : 0;
    // Sample i carries channel (doSwap ? n-1-i : i); with no extra channel
    // to swap, SWAPFIRST rotates the channels by one on top of that.
    uint32_t channelAt[4];
    for (uint32_t i = 0; i < channels; ++i) channelAt[i] = doSwap ? channels - 1 - i : i;
    const bool rotate = extra == 0 && swapFirst;
    for (uint32_t i = 0; i < channels; ++i) {
        if (!rotate) {
            side->sampleOf[channelAt[i]] = i;
        } else if (output) {
            // Packing writes the last sample first and shifts the rest on.
            side->sampleOf[channelAt[i]] = (i + 1) % channels;
        } else {
            // Unpacking moves what came first to the last channel.
            side->sampleOf[(channelAt[i] + channels - 1) % channels] = i;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Building a kernel from lcms2's pipeline

void FreeKernel(cmsContext context, void* data) { _cmsFree(context, data); }

// The interpolation routine lcms2 picks for a 16-bit CLUT of `inputs`
// inputs in this context: a CLUT evaluated by anything else (an
// interpolation plugin) is not one this kernel reproduces.
_cmsInterpFn16 DefaultInterpolation(cmsContext context, uint32_t inputs, uint32_t outputs) {
    cmsStage* probe = cmsStageAllocCLut16bit(context, 2, inputs, outputs, nullptr);
    if (probe == nullptr) return nullptr;
    const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(probe));
    _cmsInterpFn16 fn = data->Params->Interpolation.Lerp16;
    cmsStageFree(probe);
    return fn;
}

// Whether lcms2's four-input interpolation rounds each plane as
// RoundTetraFixed (lcms2 2.14 does; newer releases round as the three-input
// one, RoundTetra). Asked of lcms2 itself, once: a 2-point grid whose nodes
// are 61 where the second input is 1 and 0 elsewhere, at 49956 on that
// input and 0 on the others, where the two roundings give 47 and 46.
bool FourInputsRoundFixed(cmsContext context) {
    static const bool fixed = [context] {
        cmsUInt16Number nodes[16];
        for (uint32_t n = 0; n < 16; ++n) nodes[n] = (n & 4) != 0 ? 61 : 0;
        cmsStage* probe = cmsStageAllocCLut16bit(context, 2, 4, 1, nodes);
        if (probe == nullptr) return false;
        const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(probe));
        const cmsUInt16Number in[4] = {0, 49956, 0, 0};
        cmsUInt16Number out[1] = {0};
        data->Params->Interpolation.Lerp16(in, out, data->Params);
        cmsStageFree(probe);
        return out[0] == RoundTetraFixed(0, 61u * 49957u);
    }();
    return fixed;
}

// The single 16-bit CLUT stage of an optimized pipeline, or NULL.
const _cmsStageCLutData* SoleClut(cmsPipeline* lut, const SideLayout& in, const SideLayout& out) {
    if (cmsPipelineStageCount(lut) != 1) return nullptr;
    cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut);
    if (cmsStageType(stage) != cmsSigCLutElemType) return nullptr;
    const auto* clut = static_cast<const _cmsStageCLutData*>(cmsStageData(stage));
    if (clut == nullptr || clut->HasFloatValues || clut->Tab.T == nullptr || clut->Params == nullptr) return nullptr;
    const cmsInterpParams* p = clut->Params;
    if (p->nInputs != in.channels || p->nOutputs != out.channels) return nullptr;
    for (uint32_t i = 0; i < p->nInputs; ++i) {
        // Grids lcms2 builds run from 2 to 255 points an axis.
        if (p->nSamples[i] < 2 || p->nSamples[i] > 255 || p->Domain[i] != p->nSamples[i] - 1) return nullptr;
    }
    if (p->Interpolation.Lerp16 != DefaultInterpolation(cmsGetPipelineContextID(lut), p->nInputs, p->nOutputs)) {
        return nullptr;
    }
    return clut;
}

// Whether the rows can read lcms2's table as it is: four output words a
// node, already in the caller's sample order (CMYK out, as lcms2 packs it).
bool SharesTable(const SideLayout& out) {
    if (out.channels != 4) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (out.sampleOf[c] != c) return false;
    }
    return true;
}

// The kernel for a CLUT: axis tables, and either lcms2's table itself or a
// four-word-a-node copy of it in the output order, one block in the
// context's allocator.
//
// lcms2's table is the optimized pipeline's, which the factory hands to the
// transform as its own: the transform frees that pipeline in
// cmsDeleteTransform, just before it frees the kernel, and never replaces
// it in between, so the table lives as long as the kernel. The rows read a
// node's four words with unaligned loads, so the table needs no alignment
// beyond its words'.
FastKernel* BuildKernel(cmsContext context, const _cmsStageCLutData* clut, const SideLayout& in, const SideLayout& out,
                        KernelRowFn row, KernelPixelFn pixel) {
    const cmsInterpParams* p = clut->Params;
    const uint32_t nIn = p->nInputs;
    const uint32_t nOut = p->nOutputs;
    uint64_t nodes = 1;
    for (uint32_t i = 0; i < nIn; ++i) nodes *= p->nSamples[i];
    if (nodes * nOut > clut->nEntries) return nullptr;
    const bool shared = SharesTable(out);
    // A copied table starts on a 16-byte boundary after the record.
    const uint64_t head = (sizeof(FastKernel) + 15) & ~static_cast<uint64_t>(15);
    const uint64_t size = shared ? sizeof(FastKernel) : head + nodes * 4 * sizeof(uint16_t) + 16;
    if (size > UINT32_MAX) return nullptr;
    auto* block = static_cast<uint8_t*>(_cmsMallocZero(context, static_cast<cmsUInt32Number>(size)));
    if (block == nullptr) return nullptr;
    auto* k = reinterpret_cast<FastKernel*>(block);

    k->row = row;
    k->pixel = pixel;
    k->inChannels = nIn;
    k->outChannels = nOut;
    k->inPixel = in.pixelBytes;
    k->outPixel = out.pixelBytes;
    k->inFirst = in.first;
    k->outFirst = out.first;

    // lcms2's input c steps through the table by opta[nIn - 1 - c] words of
    // nOut; here a node is four words.
    for (uint32_t c = 0; c < nIn; ++c) {
        const uint32_t s = in.sampleOf[c];
        k->stride[s] = p->opta[nIn - 1 - c] / nOut * 4;
        k->domain[s] = p->Domain[c];
        for (uint32_t v = 0; v < 256; ++v) {
            k->axis[s][v] = LocateWord(v * 257u, k->domain[s], k->stride[s]);
        }
    }
    // Three inputs enter the tetrahedron alike; of four, lcms2's first is
    // the linear one.
    for (uint32_t c = 0; c < 3; ++c) k->cellSamples[c] = nIn == 3 ? c : in.sampleOf[c + 1];
    k->cellSamples[3] = in.sampleOf[0];

    if (shared) {
        k->table = clut->Tab.T;
        return k;
    }
    const uintptr_t tableAt = (reinterpret_cast<uintptr_t>(block) + head + 15) & ~static_cast<uintptr_t>(15);
    auto* table = reinterpret_cast<uint16_t*>(tableAt);
    for (uint64_t n = 0; n < nodes; ++n) {
        for (uint32_t c = 0; c < nOut; ++c) table[n * 4 + out.sampleOf[c]] = clut->Tab.T[n * nOut + c];
    }
    k->table = table;
    return k;
}

// A family's evaluators for one transform: its rows, and its single pixel.
struct Evaluators {
    KernelRowFn row;
    KernelPixelFn pixel;
};

// The row of one vector path for the shape, with the four-input rounding
// of the linked lcms2; NULL where the CPU or the build lacks the path.
KernelRowFn VectorRow(KernelPath path, bool fixed, uint32_t ni, uint32_t no, uint32_t bi, uint32_t bo) {
    if (!KernelPathAvailable(path)) return nullptr;
    switch (path) {
    case KernelPath::Sse2:
        return fixed ? Sse2RowFixed4(no, bi, bo) : Sse2Row(ni, no, bi, bo);
    case KernelPath::Avx2:
        return fixed ? Avx2RowFixed4(no, bi, bo) : Avx2Row(ni, no, bi, bo);
    case KernelPath::Avx512:
        return fixed ? Avx512RowFixed4(no, bi, bo) : Avx512Row(ni, no, bi, bo);
    case KernelPath::Auto:
    case KernelPath::PlainC:
        break;
    }
    return nullptr;
}

Evaluators EvaluatorsFor(KernelPath path, const SideLayout& in, const SideLayout& out, cmsContext context) {
    const uint32_t ni = in.channels, no = out.channels, bi = in.bytes, bo = out.bytes;
    // Four inputs under an lcms2 that rounds them the older way: the rows
    // with that rounding on every path, so that results stay lcms2's.
    const bool fixed = ni == 4 && FourInputsRoundFixed(context);
    // Auto: the widest the CPU runs (AVX-512 measured faster than AVX2 on
    // every shape, AVX2 than SSE2; bench/README.md). A path the CPU or the
    // build lacks gives way to the next narrower one.
    const KernelPath widest = path == KernelPath::Auto ? KernelPath::Avx512 : path;
    KernelRowFn row = nullptr;
    if (widest == KernelPath::Avx512) row = VectorRow(KernelPath::Avx512, fixed, ni, no, bi, bo);
    if (row == nullptr && (widest == KernelPath::Avx512 || widest == KernelPath::Avx2)) {
        row = VectorRow(KernelPath::Avx2, fixed, ni, no, bi, bo);
    }
    if (row == nullptr && widest != KernelPath::PlainC) row = VectorRow(KernelPath::Sse2, fixed, ni, no, bi, bo);
    if (row == nullptr) {
        return fixed ? Evaluators{PlainRowFixed4(no, bi, bo), PlainPixelFixed4(no, bi, bo)}
                     : Evaluators{PlainRow(ni, no, bi, bo), PlainPixel(ni, no, bi, bo)};
    }
    return Evaluators{row, fixed ? Sse2PixelFixed4(no, bi, bo) : Sse2Pixel(ni, no, bi, bo)};
}

void Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
            cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* k = static_cast<const FastKernel*>(_cmsGetTransformUserData(cargo));
    // A single color (each new one TranslateLab2Cmyk asks for) skips the
    // row's set-up.
    if (pixelsPerLine == 1 && lineCount == 1) {
        k->pixel(*k, static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output));
        return;
    }
    EachLine(*k, k->row, input, output, pixelsPerLine, lineCount, stride);
}

// Two matrix-shaper profiles, 8-bit RGB to 8-bit RGB: the kernel for what
// lcms2's optimizer makes of the pipeline, which lcms2 keeps as the
// transform's own. A pipeline with a stage other than curves and matrices
// is never a matrix-shaper, and is not optimized twice to find that out.
cmsBool ShaperFactory(KernelPath path, _cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData,
                      cmsPipeline** lut, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat,
                      cmsUInt32Number flags, const SideLayout& in, const SideLayout& out) {
    if (in.channels != 3 || out.channels != 3 || out.bytes != 1) return FALSE;
    if (cmsPipelineInputChannels(*lut) != 3 || cmsPipelineOutputChannels(*lut) != 3) return FALSE;
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(*lut); s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) != cmsSigCurveSetElemType && cmsStageType(s) != cmsSigMatrixElemType) return FALSE;
    }
    cmsPipeline* optimized = cmsPipelineDup(*lut);
    if (optimized == nullptr) return FALSE;
    const cmsContext context = cmsGetPipelineContextID(*lut);
    ShaperKernel* k = nullptr;
    if (_cmsOptimizePipeline(context, &optimized, INTENT_PERCEPTUAL, &inputFormat, &outputFormat, &flags)) {
        k = BuildShaperKernel(context, optimized, outputFormat, in, out, path);
    }
    if (k == nullptr) {
        cmsPipelineFree(optimized);
        return FALSE;
    }
    cmsPipelineFree(*lut);
    *lut = optimized;
    *xform = ShaperWorker;
    *userData = k;
    *freeUserData = FreeShaperKernel;
    return TRUE;
}

// 16-bit RGB to RGB with the prelinearized table: the kernel for what
// lcms2's optimizer makes of the pipeline, kept as the transform's own.
cmsBool Prelin16Factory(KernelPath path, _cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData,
                        cmsPipeline** lut, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat,
                        cmsUInt32Number flags, const SideLayout& in, const SideLayout& out) {
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(*lut); s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) == cmsSigNamedColorElemType) return FALSE;
    }
    cmsPipeline* optimized = cmsPipelineDup(*lut);
    if (optimized == nullptr) return FALSE;
    const cmsContext context = cmsGetPipelineContextID(*lut);
    Prelin16Kernel* k = nullptr;
    if (_cmsOptimizePipeline(context, &optimized, INTENT_PERCEPTUAL, &inputFormat, &outputFormat, &flags)) {
        k = BuildPrelin16Kernel(context, optimized, in, out, path);
    }
    if (k == nullptr) {
        cmsPipelineFree(optimized);
        return FALSE;
    }
    cmsPipelineFree(*lut);
    *lut = optimized;
    *xform = Prelin16Worker;
    *userData = k;
    *freeUserData = FreePrelin16Kernel;
    return TRUE;
}

// The factory: lcms2 offers every transform it builds in the context,
// with the pipeline it has linked but not optimized yet.
cmsBool Factory(KernelPath path, _cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData,
                cmsPipeline** lut, cmsUInt32Number* inputFormat, cmsUInt32Number* outputFormat,
                cmsUInt32Number* flags) {
    constexpr cmsUInt32Number kLeftToLcms = cmsFLAGS_GAMUTCHECK | cmsFLAGS_NULLTRANSFORM | cmsFLAGS_COPY_ALPHA |
                                            cmsFLAGS_NOOPTIMIZE | cmsFLAGS_CLUT_PRE_LINEARIZATION |
                                            cmsFLAGS_CLUT_POST_LINEARIZATION;
    if (lut == nullptr || *lut == nullptr) return FALSE;
    if ((*flags & kExactLabFlag) != 0) {
        return ExactLabFactory(xform, userData, freeUserData, lut, *inputFormat, *outputFormat, flags, path);
    }
    SideLayout in;
    SideLayout out;
    if (!MeasureLayout(*inputFormat, false, &in) || !MeasureLayout(*outputFormat, true, &out)) return FALSE;
    // 16-bit RGB to RGB through matrix-shaper profiles, two or a chain: the
    // kernel of the profiles' own curves and matrices, the unoptimized
    // result or within a step or two of it, where lcms2's prelinearized
    // table, which the caller may have asked for (davadur does, for RGB into
    // RGB), is hundreds of steps off.
    if ((*flags & kLeftToLcms & ~static_cast<cmsUInt32Number>(cmsFLAGS_CLUT_PRE_LINEARIZATION)) == 0 && in.bytes == 2 &&
        T_COLORSPACE(*inputFormat) == PT_RGB && T_COLORSPACE(*outputFormat) == PT_RGB) {
        Shaper16Kernel* k16 = BuildShaper16Kernel(cmsGetPipelineContextID(*lut), *lut, in, out, path);
        if (k16 != nullptr) {
            *xform = Shaper16Worker;
            *userData = k16;
            *freeUserData = FreeShaper16Kernel;
            return TRUE;
        }
    }
    // 16-bit RGB to RGB through other profiles (a LUT on either side), with
    // the prelinearized table asked for: lcms2's own words, a row at a time.
    constexpr cmsUInt32Number kPrelinearized = cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_CLUT_POST_LINEARIZATION;
    if ((*flags & kLeftToLcms & ~kPrelinearized) == 0 && (*flags & cmsFLAGS_CLUT_PRE_LINEARIZATION) != 0 &&
        in.bytes == 2 && out.bytes == 2 && T_COLORSPACE(*inputFormat) == PT_RGB &&
        T_COLORSPACE(*outputFormat) == PT_RGB) {
        return Prelin16Factory(path, xform, userData, freeUserData, lut, *inputFormat, *outputFormat, *flags, in, out);
    }
    if ((*flags & kLeftToLcms) != 0) return FALSE;
    // 8-bit RGB to RGB becomes lcms2's matrix-shaper or prelinearized
    // evaluation, never a lone CLUT: the matrix-shaper is evaluated here,
    // the rest left to lcms2.
    if (in.bytes == 1 && T_COLORSPACE(*inputFormat) == PT_RGB && T_COLORSPACE(*outputFormat) == PT_RGB) {
        return ShaperFactory(path, xform, userData, freeUserData, lut, *inputFormat, *outputFormat, *flags, in, out);
    }
    if (cmsPipelineInputChannels(*lut) != in.channels || cmsPipelineOutputChannels(*lut) != out.channels) {
        return FALSE;
    }
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(*lut); s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) == cmsSigNamedColorElemType) return FALSE;
    }

    // lcms2 optimizes a copy exactly as it would the pipeline itself (the
    // intent only decides the white fix, which the flags carry; see
    // FastKernelFlags). When the result is not a CLUT this kernel
    // evaluates, lcms2 goes on with the untouched original.
    cmsPipeline* optimized = cmsPipelineDup(*lut);
    if (optimized == nullptr) return FALSE;
    cmsUInt32Number optInput = *inputFormat;
    cmsUInt32Number optOutput = *outputFormat;
    cmsUInt32Number optFlags = *flags;
    const cmsContext context = cmsGetPipelineContextID(*lut);
    FastKernel* k = nullptr;
    if (_cmsOptimizePipeline(context, &optimized, INTENT_PERCEPTUAL, &optInput, &optOutput, &optFlags)) {
        const _cmsStageCLutData* clut = SoleClut(optimized, in, out);
        if (clut != nullptr) {
            const Evaluators e = EvaluatorsFor(path, in, out, context);
            k = BuildKernel(context, clut, in, out, e.row, e.pixel);
        }
    }
    if (k == nullptr) {
        cmsPipelineFree(optimized);
        return FALSE;
    }
    // lcms2 keeps the optimized pipeline as the transform's own (it
    // evaluates it for single colors it caches) and frees it with it.
    cmsPipelineFree(*lut);
    *lut = optimized;
    *xform = Worker;
    *userData = k;
    *freeUserData = FreeKernel;
    return TRUE;
}

template <KernelPath P>
cmsBool FactoryFor(_cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData, cmsPipeline** lut,
                   cmsUInt32Number* inputFormat, cmsUInt32Number* outputFormat, cmsUInt32Number* flags) {
    return Factory(P, xform, userData, freeUserData, lut, inputFormat, outputFormat, flags);
}

// lcms2 links registered plugins into each context it creates with them
// through `Next`, and reads them only; 2080 is the version that hands the
// factory whole rows with strides.
template <KernelPath P>
cmsPluginTransform gPlugin = {{cmsPluginMagicNumber, 2080, cmsPluginTransformSig, nullptr}, {.xform = FactoryFor<P>}};

}  // namespace

void* FastKernelPlugin(KernelPath path) {
    if (!KernelPathAvailable(path)) return nullptr;
    switch (path) {
    case KernelPath::Auto:
        return &gPlugin<KernelPath::Auto>;
    case KernelPath::PlainC:
        return &gPlugin<KernelPath::PlainC>;
    case KernelPath::Sse2:
        return &gPlugin<KernelPath::Sse2>;
    case KernelPath::Avx2:
        return &gPlugin<KernelPath::Avx2>;
    case KernelPath::Avx512:
        return &gPlugin<KernelPath::Avx512>;
    }
    return nullptr;
}

void* DavadurKernelPlugins() { return FastKernelPlugin(KernelPath::Auto); }
