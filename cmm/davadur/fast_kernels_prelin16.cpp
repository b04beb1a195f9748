// The prelinearized 16-bit RGB kernel: its tables, made from lcms2's
// optimized pipeline, and its row.
#include "fast_kernels_prelin16.h"

#include <cstring>

// Channels are lcms2's; inSample/outSample place them in a pixel.
struct Prelin16Kernel {
    uint32_t inPixel, outPixel, inFirst, outFirst;
    uint32_t inSample[3], outSample[3];
    uint32_t domain[3];       // grid points - 1, per input channel
    uint32_t stride[3];       // table words from one node to the next, per input channel
    const uint16_t* pre[3];   // per input channel: the input curve's word of each word
    const uint16_t* post[3];  // per output channel, the same; all NULL when there are no output curves
    const uint16_t* table;    // four words a node, the fourth zero
    void* owned[7];           // the tables, freed with the kernel
    uint32_t ownedCount;
};

namespace {

inline uint32_t LoadWord(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void StoreWord(uint8_t* p, uint32_t w) {
    const auto v = static_cast<uint16_t>(w);
    std::memcpy(p, &v, sizeof v);
}

// One color in lcms2's channel order: PrelinEval16's words, the input
// curves, the grid's tetrahedral interpolation (TetrahedralInterp16), the
// output curves.
template <bool Post>
inline __attribute__((always_inline)) void Words(const Prelin16Kernel& k, const uint32_t in[3], uint32_t out[3]) {
    const AxisStep a = LocateWord(k.pre[0][in[0]], k.domain[0], k.stride[0]);
    const AxisStep b = LocateWord(k.pre[1][in[1]], k.domain[1], k.stride[1]);
    const AxisStep c = LocateWord(k.pre[2][in[2]], k.domain[2], k.stride[2]);
    const uint16_t* p = k.table + a.offset + b.offset + c.offset;
    const Tetra t = OrderTetra(a, b, c);
    uint32_t v[4];
#pragma GCC unroll 4
    for (uint32_t ch = 0; ch < 4; ++ch) {
        const uint32_t c0 = p[ch];
        const uint32_t sum = t.w1 * p[t.o1 + ch] + t.w2 * p[t.o2 + ch] + t.w3 * p[t.o3 + ch] - t.w0 * c0;
        v[ch] = RoundTetra(c0, sum);
    }
    for (uint32_t ch = 0; ch < 3; ++ch) out[ch] = Post ? k.post[ch][v[ch]] : v[ch];
}

template <bool Post>
void RowOf(const Prelin16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    // Copied: the stores through byte pointers may alias the kernel.
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel;
    const uint32_t i0 = 2 * k.inSample[0], i1 = 2 * k.inSample[1], i2 = 2 * k.inSample[2];
    const uint32_t o0 = 2 * k.outSample[0], o1 = 2 * k.outSample[1], o2 = 2 * k.outSample[2];
    in += k.inFirst;
    out += k.outFirst;
    for (uint32_t p = 0; p < pixels; ++p, in += inPixel, out += outPixel) {
        const uint32_t w[3] = {LoadWord(in + i0), LoadWord(in + i1), LoadWord(in + i2)};
        uint32_t r[3];
        Words<Post>(k, w, r);
        StoreWord(out + o0, r[0]);
        StoreWord(out + o1, r[1]);
        StoreWord(out + o2, r[2]);
    }
}

void Evaluate(const Prelin16Kernel& k, const uint32_t in[3], uint32_t out[3]) {
    if (k.post[0] != nullptr) {
        Words<true>(k, in, out);
    } else {
        Words<false>(k, in, out);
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

// The grid's table with four words a node, in the kernel's.
bool CopyTable(cmsContext context, Prelin16Kernel* k, const _cmsStageCLutData* clut) {
    const cmsInterpParams* p = clut->Params;
    uint64_t nodes = 1;
    for (uint32_t i = 0; i < 3; ++i) nodes *= p->nSamples[i];
    if (nodes * 3 > clut->nEntries) return false;
    auto* t = static_cast<uint16_t*>(_cmsMallocZero(context,
                                                    static_cast<cmsUInt32Number>(nodes * 4 * sizeof(uint16_t))));
    if (t == nullptr) return false;
    k->owned[k->ownedCount++] = t;
    for (uint64_t n = 0; n < nodes; ++n) {
        for (uint32_t c = 0; c < 3; ++c) t[n * 4 + c] = clut->Tab.T[n * 3 + c];
    }
    // lcms2's input c steps through the table by opta[2 - c] words of 3.
    for (uint32_t c = 0; c < 3; ++c) {
        k->stride[c] = p->opta[2 - c] / 3 * 4;
        k->domain[c] = p->Domain[c];
    }
    k->table = t;
    return true;
}

bool Fill(cmsContext context, Prelin16Kernel* k, cmsPipeline* optimized) {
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
    if (!CopyTable(context, k, clut)) return false;
    for (uint32_t c = 0; c < 3; ++c) {
        bool identity = false;
        k->pre[c] = CurveTable(context, k, before == nullptr ? nullptr : before->TheCurves[c], &identity);
        if (k->pre[c] == nullptr) return false;
    }
    if (after == nullptr) return true;
    bool allIdentity = true;
    for (uint32_t c = 0; c < 3; ++c) {
        bool identity = false;
        k->post[c] = CurveTable(context, k, after->TheCurves[c], &identity);
        if (k->post[c] == nullptr) return false;
        allIdentity = allIdentity && identity;
    }
    if (allIdentity) k->post[0] = k->post[1] = k->post[2] = nullptr;
    return true;
}

// Whether the kernel gives the pipeline's own 16-bit words (the evaluation
// lcms2's optimizer installed, PrelinEval16 or the grid's interpolation) on
// a lattice of every grid node's neighbourhood and the dark words: a
// pipeline whose 16-bit evaluation is anything else (left unoptimized, an
// interpolation plugin's) is not this kernel's.
bool SameWords(const Prelin16Kernel& k, cmsPipeline* optimized) {
    static const uint32_t kLevels[] = {0,     1,     2,     15,    16,    255,   256,   1024,  4095,
                                       4096,  8191,  12345, 16384, 20000, 24575, 32767, 32768, 40000,
                                       45056, 49151, 53248, 57343, 61440, 63487, 65279, 65534, 65535};
    for (uint32_t r : kLevels) {
        for (uint32_t g : kLevels) {
            for (uint32_t b : kLevels) {
                const uint32_t in[3] = {r, g, b};
                uint32_t got[3];
                Evaluate(k, in, got);
                const cmsUInt16Number words[3] = {static_cast<cmsUInt16Number>(r), static_cast<cmsUInt16Number>(g),
                                                  static_cast<cmsUInt16Number>(b)};
                cmsUInt16Number want[3];
                cmsPipelineEval16(words, want, optimized);
                if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) return false;
            }
        }
    }
    return true;
}

}  // namespace

Prelin16Kernel* BuildPrelin16Kernel(cmsContext context, cmsPipeline* optimized, const SideLayout& in,
                                    const SideLayout& out) {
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
    if (!Fill(context, k, optimized) || !SameWords(*k, optimized)) {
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
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    const auto row = k->post[0] != nullptr ? RowOf<true> : RowOf<false>;
    for (cmsUInt32Number line = 0; line < lineCount; ++line) {
        row(*k, in, out, pixelsPerLine);
        in += stride->BytesPerLineIn;
        out += stride->BytesPerLineOut;
    }
}
