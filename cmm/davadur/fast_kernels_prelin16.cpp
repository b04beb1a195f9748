// The prelinearized 16-bit RGB kernel: its tables, made from lcms2's
// optimized pipeline, and its row.
#include "fast_kernels_prelin16.h"

#include <cstring>

// Channels are lcms2's; inSample/outSample place them in a pixel.
struct Prelin16Kernel {
    uint32_t inPixel, outPixel, inFirst, outFirst;
    uint32_t inSample[3], outSample[3];
    const uint16_t* pre[3];   // per input channel: the input curve's word of each word
    const uint16_t* post[3];  // per output channel, the same; all NULL when there are no output curves
    // The grid as davadur's CLUT rows take it: 16-bit RGB in lcms2's order,
    // out in the caller's layout (without output curves) or in lcms2's
    // order, in place (with them).
    FastKernel grid;
    void* owned[7];  // the tables, freed with the kernel
    uint32_t ownedCount;
};

namespace {

// Pixels a row takes through the input curves at a time, into a buffer the
// grid's row reads: the input curves for all of them first, then the grid,
// so that a row in place reads each pixel before it is written.
constexpr uint32_t kChunk = 256;

void Prelin16Row(const Prelin16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    // Copied: the stores through byte pointers may alias the kernel.
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel;
    const uint32_t i0 = 2 * k.inSample[0], i1 = 2 * k.inSample[1], i2 = 2 * k.inSample[2];
    const uint32_t o0 = 2 * k.outSample[0], o1 = 2 * k.outSample[1], o2 = 2 * k.outSample[2];
    const uint16_t *pre0 = k.pre[0], *pre1 = k.pre[1], *pre2 = k.pre[2];
    const uint16_t *post0 = k.post[0], *post1 = k.post[1], *post2 = k.post[2];
    alignas(16) uint16_t words[3 * kChunk];
    auto* buffer = reinterpret_cast<uint8_t*>(words);
    in += k.inFirst;
    for (uint32_t done = 0; done < pixels;) {
        const uint32_t n = pixels - done < kChunk ? pixels - done : kChunk;
        for (uint32_t p = 0; p < n; ++p, in += inPixel) {
            words[3 * p] = pre0[LoadWord(in + i0)];
            words[3 * p + 1] = pre1[LoadWord(in + i1)];
            words[3 * p + 2] = pre2[LoadWord(in + i2)];
        }
        if (post0 == nullptr) {
            k.grid.row(k.grid, buffer, out, n);
            out += size_t{n} * outPixel;
        } else {
            k.grid.row(k.grid, buffer, buffer, n);
            uint8_t* at = out + k.outFirst;
            for (uint32_t p = 0; p < n; ++p, at += outPixel) {
                StoreWord(at + o0, post0[words[3 * p]]);
                StoreWord(at + o1, post1[words[3 * p + 1]]);
                StoreWord(at + o2, post2[words[3 * p + 2]]);
            }
            out += size_t{n} * outPixel;
        }
        done += n;
    }
}

// The three curves of a curve-set stage, or NULL.
const _cmsStageToneCurvesData* CurvesOf(cmsStage* s) {
    if (s == nullptr || cmsStageType(s) != cmsSigCurveSetElemType) return nullptr;
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(s));
    return data != nullptr && data->nCurves == 3 ? data : nullptr;
}

// A curve's word at every word, as lcms2's 16-bit evaluation gives it, in a
// table of the kernel's; `identity` says whether it is v itself everywhere.
uint16_t* CurveTable(cmsContext context, Prelin16Kernel* k, const cmsToneCurve* curve, bool* identity) {
    auto* t = static_cast<uint16_t*>(_cmsMalloc(context, 65536 * sizeof(uint16_t)));
    if (t == nullptr) return nullptr;
    k->owned[k->ownedCount++] = t;
    *identity = true;
    for (uint32_t v = 0; v < 65536; ++v) {
        t[v] = curve == nullptr ? static_cast<uint16_t>(v) : cmsEvalToneCurve16(curve, static_cast<cmsUInt16Number>(v));
        *identity = *identity && t[v] == v;
    }
    return t;
}

// The grid's kernel: its table with three words a node, in the order the
// grid's row writes them (`outSample`), and its axes. The rows read four
// words a node and write the three of three outputs: the fourth, the next
// node's first (a zero word after the last), is read and never written.
bool MakeGrid(cmsContext context, Prelin16Kernel* k, const _cmsStageCLutData* clut, const uint32_t outSample[3],
              KernelPath path) {
    const cmsInterpParams* p = clut->Params;
    uint64_t nodes = 1;
    for (uint32_t i = 0; i < 3; ++i) nodes *= p->nSamples[i];
    if (nodes * 3 > clut->nEntries) return false;
    auto* t = static_cast<uint16_t*>(_cmsMallocZero(context,
                                                    static_cast<cmsUInt32Number>((nodes * 3 + 1) * sizeof(uint16_t))));
    if (t == nullptr) return false;
    k->owned[k->ownedCount++] = t;
    for (uint64_t n = 0; n < nodes; ++n) {
        for (uint32_t c = 0; c < 3; ++c) t[n * 3 + outSample[c]] = clut->Tab.T[n * 3 + c];
    }
    FastKernel& g = k->grid;
    // The widest row the path and the CPU run: AVX-512's sixteen pixels a
    // step, AVX2's eight, SSE2's one, plain C's.
    KernelRowFn row = nullptr;
    if ((path == KernelPath::Auto || path == KernelPath::Avx512) && KernelPathAvailable(KernelPath::Avx512)) {
        row = Avx512Row(3, 3, 2, 2);
    }
    if (row == nullptr && (path == KernelPath::Auto || path == KernelPath::Avx2 || path == KernelPath::Avx512) &&
        KernelPathAvailable(KernelPath::Avx2)) {
        row = Avx2Row(3, 3, 2, 2);
    }
    if (row == nullptr && path != KernelPath::PlainC && KernelPathAvailable(KernelPath::Sse2)) {
        row = Sse2Row(3, 3, 2, 2);
    }
    g.row = row != nullptr ? row : PlainRow(3, 3, 2, 2);
    g.pixel = PlainPixel(3, 3, 2, 2);
    g.inChannels = g.outChannels = 3;
    g.inPixel = 6;
    g.inFirst = 0;
    // lcms2's input c steps through the table by opta[2 - c] words.
    for (uint32_t c = 0; c < 3; ++c) {
        g.stride[c] = p->opta[2 - c];
        g.domain[c] = p->Domain[c];
        g.cellSamples[c] = c;
    }
    g.table = t;
    return true;
}

bool Fill(cmsContext context, Prelin16Kernel* k, cmsPipeline* optimized, const SideLayout& out, KernelPath path) {
    cmsStage* s = cmsPipelineGetPtrToFirstStage(optimized);
    const _cmsStageToneCurvesData* before = CurvesOf(s);
    if (before != nullptr) s = cmsStageNext(s);
    if (s == nullptr || cmsStageType(s) != cmsSigCLutElemType) return false;
    const auto* clut = static_cast<const _cmsStageCLutData*>(cmsStageData(s));
    s = cmsStageNext(s);
    const _cmsStageToneCurvesData* after = CurvesOf(s);
    if (after != nullptr) s = cmsStageNext(s);
    if (s != nullptr) return false;
    if (clut == nullptr || clut->HasFloatValues || clut->Tab.T == nullptr || clut->Params == nullptr) return false;
    const cmsInterpParams* p = clut->Params;
    if (p->nInputs != 3 || p->nOutputs != 3) return false;
    for (uint32_t i = 0; i < 3; ++i) {
        // Grids lcms2 builds run from 2 to 255 points an axis.
        if (p->nSamples[i] < 2 || p->nSamples[i] > 255 || p->Domain[i] != p->nSamples[i] - 1) return false;
    }
    for (uint32_t c = 0; c < 3; ++c) {
        bool identity = false;
        k->pre[c] = CurveTable(context, k, before == nullptr ? nullptr : before->TheCurves[c], &identity);
        if (k->pre[c] == nullptr) return false;
    }
    bool noPost = true;
    for (uint32_t c = 0; after != nullptr && c < 3; ++c) {
        bool identity = false;
        k->post[c] = CurveTable(context, k, after->TheCurves[c], &identity);
        if (k->post[c] == nullptr) return false;
        noPost = noPost && identity;
    }
    // Without output curves (or with identities) the grid's row writes the
    // caller's pixels; with them, lcms2's order into the buffer.
    static const uint32_t kInOrder[3] = {0, 1, 2};
    if (noPost) k->post[0] = k->post[1] = k->post[2] = nullptr;
    if (!MakeGrid(context, k, clut, noPost ? out.sampleOf : kInOrder, path)) return false;
    k->grid.outPixel = noPost ? out.pixelBytes : 6;
    k->grid.outFirst = noPost ? out.first : 0;
    return true;
}

// Whether the kernel's row gives the pipeline's own 16-bit words (the
// evaluation lcms2's optimizer installed, PrelinEval16 or the grid's
// interpolation) in the caller's layouts, on a lattice of dark words, grid
// nodes and between: a pipeline whose 16-bit evaluation is anything else
// (left unoptimized, an interpolation plugin's) is not this kernel's.
bool SameWords(cmsContext context, const Prelin16Kernel& k, cmsPipeline* optimized) {
    static const uint16_t kLevels[] = {0,     1,     2,     15,    16,    255,   256,   1024,  4095,
                                       4096,  8191,  12345, 16384, 20000, 24575, 32767, 32768, 40000,
                                       45056, 49151, 53248, 57343, 61440, 63487, 65279, 65534, 65535};
    constexpr uint32_t kCount = sizeof kLevels / sizeof kLevels[0];
    constexpr uint32_t kPixels = kCount * kCount * kCount;
    auto* in = static_cast<uint8_t*>(_cmsMallocZero(context, kPixels * (k.inPixel + k.outPixel)));
    if (in == nullptr) return false;
    uint8_t* out = in + size_t{kPixels} * k.inPixel;
    for (uint32_t i = 0; i < kPixels; ++i) {
        const uint16_t rgb[3] = {kLevels[i / (kCount * kCount)], kLevels[i / kCount % kCount], kLevels[i % kCount]};
        for (uint32_t c = 0; c < 3; ++c) StoreWord(in + i * k.inPixel + k.inFirst + 2 * k.inSample[c], rgb[c]);
    }
    Prelin16Row(k, in, out, kPixels);
    bool same = true;
    for (uint32_t i = 0; same && i < kPixels; ++i) {
        const uint16_t rgb[3] = {kLevels[i / (kCount * kCount)], kLevels[i / kCount % kCount], kLevels[i % kCount]};
        cmsUInt16Number want[3];
        cmsPipelineEval16(rgb, want, optimized);
        for (uint32_t c = 0; c < 3; ++c) {
            same = same && LoadWord(out + i * k.outPixel + k.outFirst + 2 * k.outSample[c]) == want[c];
        }
    }
    _cmsFree(context, in);
    return same;
}

}  // namespace

Prelin16Kernel* BuildPrelin16Kernel(cmsContext context, cmsPipeline* optimized, const SideLayout& in,
                                    const SideLayout& out, KernelPath path) {
    if (in.channels != 3 || out.channels != 3 || in.bytes != 2 || out.bytes != 2) return nullptr;
    if (cmsPipelineInputChannels(optimized) != 3 || cmsPipelineOutputChannels(optimized) != 3) return nullptr;
    auto* k = static_cast<Prelin16Kernel*>(_cmsMallocZero(context, sizeof(Prelin16Kernel)));
    if (k == nullptr) return nullptr;
    k->inPixel = in.pixelBytes;
    k->outPixel = out.pixelBytes;
    k->inFirst = in.first;
    k->outFirst = out.first;
    for (uint32_t c = 0; c < 3; ++c) {
        k->inSample[c] = in.sampleOf[c];
        k->outSample[c] = out.sampleOf[c];
    }
    if (!Fill(context, k, optimized, out, path) || !SameWords(context, *k, optimized)) {
        FreePrelin16Kernel(context, k);
        return nullptr;
    }
    return k;
}

void FreePrelin16Kernel(cmsContext context, void* kernel) {
    auto* k = static_cast<Prelin16Kernel*>(kernel);
    for (uint32_t i = 0; i < k->ownedCount; ++i) _cmsFree(context, k->owned[i]);
    _cmsFree(context, k);
}

void Prelin16Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                    cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* k = static_cast<const Prelin16Kernel*>(_cmsGetTransformUserData(cargo));
    EachLine(*k, Prelin16Row, input, output, pixelsPerLine, lineCount, stride);
}
