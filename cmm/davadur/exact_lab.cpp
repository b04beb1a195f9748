// 16-bit Lab evaluated exactly: the stage list checked, the per-channel
// stages tabulated by lcms2, the CLUT interpolated as lcms2 does.
#include "exact_lab.h"

#include <cstdint>
#include <cstring>

#include "fast_kernels.h"
#include "fast_kernels_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DAVADUR_EXACT_SSE2 1
#define DAVADUR_SSE2 __attribute__((target("sse2")))
// The same row built for AVX2 (x86-64 only, as davadur's other AVX2 rows):
// the SSE2 arithmetic in the three-operand VEX forms, which need no copies
// of the registers the destructive two-operand forms overwrite, and with
// one-instruction word broadcasts.
#if defined(__x86_64__)
#define DAVADUR_EXACT_AVX2 1
#define DAVADUR_AVX2 __attribute__((target("avx2")))
#endif
#endif

// lcms2's own entry points for plugins, exported by every lcms2 2.x library
// but declared only in its internal header: the pipeline's preparation
// (as for fast_kernels_plugin.cpp) and the interpolation routines it picks.
extern "C" cmsBool CMSEXPORT _cmsOptimizePipeline(cmsContext ContextID, cmsPipeline** PtrLut, cmsUInt32Number Intent,
                                                  cmsUInt32Number* InputFormat, cmsUInt32Number* OutputFormat,
                                                  cmsUInt32Number* dwFlags);
extern "C" cmsInterpParams* CMSEXPORT _cmsComputeInterpParams(cmsContext ContextID, cmsUInt32Number nSamples,
                                                              cmsUInt32Number InputChan, cmsUInt32Number OutputChan,
                                                              const void* Table, cmsUInt32Number dwFlags);
extern "C" void CMSEXPORT _cmsFreeInterpParams(cmsInterpParams* p);

namespace {

constexpr uint32_t kWords = 65536;
constexpr uint32_t kMaxOutputs = 4;  // words a COLOR holds
constexpr uint32_t kMaxClutOutputs = 8;

// Which pipeline input a channel between two stages is a function of.
constexpr int kConstant = -1;  // of none
constexpr int kMixed = -2;     // of more than one

int Join(int a, int b) {
    if (a == kConstant) return b;
    if (b == kConstant || a == b) return a;
    return kMixed;
}

// What one stage does to the channels' sources; FALSE for a stage that is
// not known to keep them apart as far as this follows. `src` holds the
// stage's inputs and receives its outputs.
bool FollowStage(const cmsStage* stage, int src[kMaxClutOutputs]) {
    const cmsUInt32Number in = cmsStageInputChannels(stage);
    const cmsUInt32Number out = cmsStageOutputChannels(stage);
    if (in > kMaxClutOutputs || out > kMaxClutOutputs) return false;
    switch (static_cast<uint32_t>(cmsStageType(stage))) {
    case cmsSigCurveSetElemType:
    case cmsSigClipNegativesElemType:
    // The Lab encoding changes scale each channel (a diagonal matrix or
    // three curves), as do the float PCS normalisations.
    case cmsSigLabV2toV4:
    case cmsSigLabV4toV2:
    case cmsSigLab2FloatPCS:
    case cmsSigFloatPCS2Lab:
    case cmsSigXYZ2FloatPCS:
    case cmsSigFloatPCS2XYZ:
        return in == out;
    case cmsSigMatrixElemType: {
        // Out[i] = sum of In[j] * Double[i * in + j], plus Offset[i]: a zero
        // coefficient adds nothing, whatever the (finite) input.
        const auto* m = static_cast<const _cmsStageMatrixData*>(cmsStageData(stage));
        if (m == nullptr || m->Double == nullptr) return false;
        int next[kMaxClutOutputs] = {kConstant, kConstant, kConstant, kConstant,
                                     kConstant, kConstant, kConstant, kConstant};
        for (cmsUInt32Number i = 0; i < out; ++i) {
            next[i] = kConstant;
            for (cmsUInt32Number j = 0; j < in; ++j) {
                if (m->Double[i * in + j] != 0.0) next[i] = Join(next[i], src[j]);
            }
        }
        std::memcpy(src, next, sizeof next);
        return true;
    }
    case cmsSigLab2XYZElemType: {
        // Y from L alone; X from L and a, Z from L and b.
        if (in != 3 || out != 3) return false;
        const int x = Join(src[0], src[1]), y = src[0], z = Join(src[0], src[2]);
        src[0] = x;
        src[1] = y;
        src[2] = z;
        return true;
    }
    case cmsSigXYZ2LabElemType: {
        // L from Y alone; a from X and Y, b from Y and Z.
        if (in != 3 || out != 3) return false;
        const int l = src[1], a = Join(src[0], src[1]), b = Join(src[1], src[2]);
        src[0] = l;
        src[1] = a;
        src[2] = b;
        return true;
    }
    default:
        return false;
    }
}

bool Separated(const int src[], uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (src[i] == kMixed) return false;
    }
    return true;
}

// The interpolation lcms2 picks for a 16-bit CLUT of three inputs with
// these flags, in this context.
_cmsInterpFn16 Interpolation16(cmsContext context, uint32_t outputs, cmsUInt32Number flags) {
    static const cmsUInt16Number kZeros[8 * kMaxClutOutputs] = {};
    cmsInterpParams* p = _cmsComputeInterpParams(context, 2, 3, outputs, kZeros, CMS_LERP_FLAGS_16BITS | flags);
    if (p == nullptr) return nullptr;
    const _cmsInterpFn16 fn = p->Interpolation.Lerp16;
    _cmsFreeInterpParams(p);
    return fn;
}

struct ExactKernel;
using ExactPixelFn = void (*)(const ExactKernel& k, const uint8_t* in, uint8_t* out);
using ExactRowFn = void (*)(const ExactKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels);

// One transform's evaluation. Tables are 65536 words, or NULL where the
// function is the identity.
// What the kernel's first eight bytes hold: no other user data of
// davadur's plugin starts so (the others start with a function pointer or
// with pixel sizes), which tells IsExactLab the kernel from them.
constexpr uint64_t kExactTag = 0x45584143544C4142u;  // "EXACTLAB"

struct ExactKernel {
    uint64_t tag;
    ExactPixelFn pixel;
    ExactRowFn row;
    uint32_t inPixel;  // bytes from one color to the next
    uint32_t outPixel;
    uint32_t outputs;      // words written a color
    uint32_t clutOutputs;  // words the CLUT gives (the three Lab words without one)
    // Where the CLUT's input c falls on its axis for each value of Lab word
    // preFrom[c]: node << 17 | (1 << 16 at the last word) | weight.
    const uint32_t* cells[3];
    uint32_t preFrom[3];
    // The profile's grid, lcms2's table of clutOutputs words a node: its
    // stride in words and points - 1 per input.
    const uint16_t* table;
    uint32_t stride[3];
    uint32_t domain[3];
    // Output o is post[o] (never NULL) of the CLUT's word postFrom[o] (of
    // the Lab word, without a CLUT).
    const uint16_t* post[kMaxOutputs];
    uint32_t postFrom[kMaxOutputs];
};

// The axis step of a cell entry on an axis of `stride` words a node.
inline AxisStep Place(uint32_t cell, uint32_t stride) {
    return AxisStep{(cell >> 17) * stride, stride & (((cell >> 16) & 1) - 1), cell & 0xFFFF};
}

inline uint16_t Lookup(const uint16_t* table, uint32_t word) {
    return table != nullptr ? table[word] : static_cast<uint16_t>(word);
}

// lcms2's TetrahedralInterp16 for NC output words a node (0: the kernel's
// count), through the tetrahedron as the row kernels order it.
template <uint32_t NC>
inline void Tetrahedral(const ExactKernel& k, const AxisStep s[3], uint32_t v[kMaxClutOutputs]) {
    const uint32_t n = NC != 0 ? NC : k.clutOutputs;
    const uint16_t* p = k.table + s[0].offset + s[1].offset + s[2].offset;
    const Tetra t = OrderTetra(s[0], s[1], s[2]);
    for (uint32_t ch = 0; ch < n; ++ch) {
        const uint32_t c0 = p[ch];
        const uint32_t sum = t.w1 * p[t.o1 + ch] + t.w2 * p[t.o2 + ch] + t.w3 * p[t.o3 + ch] - t.w0 * c0;
        v[ch] = RoundTetra(c0, sum);
    }
}

// lcms2's TrilinearInterp16 (which it gives the CLUTs of profiles whose PCS
// is Lab): along the first input, then the second, then the third, each
// step rounded to a word.
template <uint32_t NC>
inline void Trilinear(const ExactKernel& k, const AxisStep s[3], uint32_t v[kMaxClutOutputs]) {
    const uint32_t n = NC != 0 ? NC : k.clutOutputs;
    const uint16_t* p = k.table + s[0].offset + s[1].offset + s[2].offset;
    const uint32_t x = s[0].step, y = s[1].step, z = s[2].step;
    for (uint32_t ch = 0; ch < n; ++ch) {
        const uint16_t* c = p + ch;
        const uint32_t x00 = RoundLine(c[0], c[x], s[0].rest);
        const uint32_t x01 = RoundLine(c[z], c[x + z], s[0].rest);
        const uint32_t x10 = RoundLine(c[y], c[x + y], s[0].rest);
        const uint32_t x11 = RoundLine(c[y + z], c[x + y + z], s[0].rest);
        const uint32_t xy0 = RoundLine(x00, x10, s[1].rest);
        const uint32_t xy1 = RoundLine(x01, x11, s[1].rest);
        v[ch] = RoundLine(xy0, xy1, s[2].rest);
    }
}

enum class Clut { None, Tetrahedral, Trilinear };

// One color. NC and NO: the CLUT's words and the words written, or 0 for
// the kernel's counts.
template <Clut C, uint32_t NC, uint32_t NO>
inline void PixelAt(const ExactKernel& k, const uint8_t* in, uint8_t* out) {
    uint16_t lab[3];
    std::memcpy(lab, in, sizeof lab);
    uint32_t v[kMaxClutOutputs];
    if constexpr (C == Clut::None) {
        for (uint32_t c = 0; c < 3; ++c) v[c] = lab[c];
    } else {
        AxisStep s[3];
        for (uint32_t c = 0; c < 3; ++c) s[c] = Place(k.cells[c][lab[k.preFrom[c]]], k.stride[c]);
        if constexpr (C == Clut::Tetrahedral) {
            Tetrahedral<NC>(k, s, v);
        } else {
            Trilinear<NC>(k, s, v);
        }
    }
    const uint32_t n = NO != 0 ? NO : k.outputs;
    for (uint32_t o = 0; o < n; ++o) {
        const uint16_t w = k.post[o][v[k.postFrom[o]]];
        std::memcpy(out + 2 * o, &w, sizeof w);
    }
}

template <Clut C, uint32_t NC, uint32_t NO>
void PixelOf(const ExactKernel& k, const uint8_t* in, uint8_t* out) {
    PixelAt<C, NC, NO>(k, in, out);
}

template <Clut C, uint32_t NC, uint32_t NO>
void RowOf(const ExactKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    for (uint32_t i = 0; i < pixels; ++i, in += k.inPixel, out += k.outPixel) PixelAt<C, NC, NO>(k, in, out);
}

#if DAVADUR_EXACT_SSE2

// RoundLine on eight words with one weight: the products h * r and l * r
// from their 16-bit halves, and of their difference plus 0x8000 the bits
// 16-31, which are lcms2's wrapped signed result's low word.
DAVADUR_SSE2 inline __attribute__((always_inline)) __m128i RoundLineSse2(__m128i l, __m128i h, __m128i r) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i ph = _mm_mulhi_epu16(h, r), pl = _mm_mullo_epi16(h, r);
    const __m128i qh = _mm_mulhi_epu16(l, r), ql = _mm_mullo_epi16(l, r);
    // Low halves: pl + 0x8000 carries where pl's top bit is set, and
    // (pl + 0x8000) mod 2^16 < ql borrows (an unsigned compare, as a
    // signed one of both sides with the top bit flipped).
    const __m128i carry = _mm_srli_epi16(pl, 15);
    const __m128i borrow = _mm_cmplt_epi16(pl, _mm_xor_si128(ql, bias));
    const __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(ph, qh), carry), borrow);
    return _mm_add_epi16(l, high);
}

DAVADUR_SSE2 inline __attribute__((always_inline)) __m128i Nodes(const uint16_t* a, const uint16_t* b) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
}

// What the SSE2 rows read of a kernel, copied once: the stores through byte
// pointers may alias the kernel.
struct Sse2Fields {
    const uint32_t* cells[3];
    uint32_t stride[3];
    const uint16_t* table;
    const uint16_t* post[4];
};

inline Sse2Fields FieldsOf(const ExactKernel& k) {
    return Sse2Fields{{k.cells[0], k.cells[1], k.cells[2]},
                      {k.stride[0], k.stride[1], k.stride[2]},
                      k.table,
                      {k.post[0], k.post[1], k.post[2], k.post[3]}};
}

// Trilinear for four words a node from the first corner p, x, y and z
// words a step along the three inputs, with the weights in the low words of
// wx, wy and wz (the axis entries), CLUT word o through its table as output
// o: the four steps along the first input two nodes at a time, then the
// second, then the third. Always inlined, so that each row's target (SSE2
// or AVX2) encodes it.
DAVADUR_SSE2 inline __attribute__((always_inline)) void CornersSse2(const Sse2Fields& f, const uint16_t* p, uint32_t x,
                                                                    uint32_t y, uint32_t z, uint32_t wx, uint32_t wy,
                                                                    uint32_t wz, uint8_t* out) {
    const __m128i rx = _mm_set1_epi16(static_cast<short>(wx));
    const __m128i ry = _mm_set1_epi16(static_cast<short>(wy));
    const __m128i rz = _mm_set1_epi16(static_cast<short>(wz));
    const __m128i x0 = RoundLineSse2(Nodes(p, p + z), Nodes(p + x, p + x + z), rx);                  // x00 | x01
    const __m128i x1 = RoundLineSse2(Nodes(p + y, p + y + z), Nodes(p + x + y, p + x + y + z), rx);  // x10 | x11
    const __m128i xy = RoundLineSse2(x0, x1, ry);                                                    // xy0 | xy1
    const __m128i xyz = RoundLineSse2(xy, _mm_unpackhi_epi64(xy, xy), rz);
    StoreWord(out, f.post[0][_mm_extract_epi16(xyz, 0)]);
    StoreWord(out + 2, f.post[1][_mm_extract_epi16(xyz, 1)]);
    StoreWord(out + 4, f.post[2][_mm_extract_epi16(xyz, 2)]);
    StoreWord(out + 6, f.post[3][_mm_extract_epi16(xyz, 3)]);
}

// One color, Lab word c into the CLUT's input c.
DAVADUR_SSE2 inline __attribute__((always_inline)) void PixelSse2(const Sse2Fields& f, const uint8_t* in,
                                                                  uint8_t* out) {
    const uint32_t cx = f.cells[0][LoadWord(in)], cy = f.cells[1][LoadWord(in + 2)], cz = f.cells[2][LoadWord(in + 4)];
    const uint16_t* p = f.table + (cx >> 17) * f.stride[0] + (cy >> 17) * f.stride[1] + (cz >> 17) * f.stride[2];
    // A word at the end of its axis (bit 16 of its entry) steps nowhere
    // along it, since no node follows the last: every other color steps a
    // whole node along each input, by the strides the loop keeps at hand.
    if (((cx | cy | cz) & 0x10000) == 0) [[likely]] {
        CornersSse2(f, p, f.stride[0], f.stride[1], f.stride[2], cx, cy, cz, out);
    } else {
        CornersSse2(f, p, Place(cx, f.stride[0]).step, Place(cy, f.stride[1]).step, Place(cz, f.stride[2]).step, cx, cy,
                    cz, out);
    }
}

DAVADUR_SSE2 void PixelOfSse2(const ExactKernel& k, const uint8_t* in, uint8_t* out) {
    PixelSse2(FieldsOf(k), in, out);
}

DAVADUR_SSE2 inline __attribute__((always_inline)) void RowSse2(const ExactKernel& k, const uint8_t* in, uint8_t* out,
                                                                uint32_t pixels) {
    const Sse2Fields f = FieldsOf(k);
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel;
    // The axis entries of the colors a few ahead are asked for early: each
    // color's lookups wait on one another, the next colors' need not wait.
    constexpr uint32_t kAhead = 4;
    uint32_t i = 0;
    for (; i + kAhead < pixels; ++i, in += inPixel, out += outPixel) {
        const uint8_t* next = in + kAhead * inPixel;
        for (uint32_t c = 0; c < 3; ++c)
            _mm_prefetch(reinterpret_cast<const char*>(f.cells[c] + LoadWord(next + 2 * c)), _MM_HINT_T0);
        PixelSse2(f, in, out);
    }
    for (; i < pixels; ++i, in += inPixel, out += outPixel) PixelSse2(f, in, out);
}

DAVADUR_SSE2 void RowOfSse2(const ExactKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    RowSse2(k, in, out, pixels);
}

#if DAVADUR_EXACT_AVX2
DAVADUR_AVX2 void PixelOfAvx2(const ExactKernel& k, const uint8_t* in, uint8_t* out) {
    PixelSse2(FieldsOf(k), in, out);
}

DAVADUR_AVX2 void RowOfAvx2(const ExactKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    RowSse2(k, in, out, pixels);
}
#endif

#endif

// The evaluators for one shape on `path`: the CMYK and RGB CLUTs written
// out whole, every other count read from the kernel.
template <Clut C>
void Choose(ExactKernel* k, KernelPath path) {
    const uint32_t nc = k->clutOutputs, no = k->outputs;
#if DAVADUR_EXACT_SSE2
    const bool inOrder = k->preFrom[0] == 0 && k->preFrom[1] == 1 && k->preFrom[2] == 2 && k->postFrom[0] == 0 &&
                         k->postFrom[1] == 1 && k->postFrom[2] == 2 && k->postFrom[3] == 3;
    const bool simd = C == Clut::Trilinear && nc == 4 && no == 4 && inOrder;
#if DAVADUR_EXACT_AVX2
    if (simd && path != KernelPath::PlainC && path != KernelPath::Sse2 && KernelPathAvailable(KernelPath::Avx2)) {
        k->pixel = PixelOfAvx2;
        k->row = RowOfAvx2;
        return;
    }
#endif
    if (simd && path != KernelPath::PlainC && KernelPathAvailable(KernelPath::Sse2)) {
        k->pixel = PixelOfSse2;
        k->row = RowOfSse2;
        return;
    }
#else
    (void)path;  // one row for every path
#endif
    if (C != Clut::None && nc == 4 && no == 4) {
        k->pixel = PixelOf<C, 4, 4>;
        k->row = RowOf<C, 4, 4>;
    } else if (C != Clut::None && nc == 3 && no == 3) {
        k->pixel = PixelOf<C, 3, 3>;
        k->row = RowOf<C, 3, 3>;
    } else {
        k->pixel = PixelOf<C, 0, 0>;
        k->row = RowOf<C, 0, 0>;
    }
}

void Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
            cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* k = static_cast<const ExactKernel*>(_cmsGetTransformUserData(cargo));
    EachLine(*k, k->row, input, output, pixelsPerLine, lineCount, stride);
}

void FreeKernel(cmsContext context, void* data) { _cmsFree(context, data); }

// Interleaved 16-bit words with the color first and any extra words after
// it, in channel order: the COLOR layouts.
bool PlainWords(cmsUInt32Number format, uint32_t channels) {
    return T_CHANNELS(format) == channels && T_BYTES(format) == 2 && !T_PLANAR(format) && !T_FLAVOR(format) &&
           !T_ENDIAN16(format) && !T_PREMUL(format) && !T_FLOAT(format) && !T_DOSWAP(format) && !T_SWAPFIRST(format);
}

// The stages [first, end) as a pipeline of their own; NULL when there are
// none or memory runs out.
cmsPipeline* Part(cmsContext context, cmsStage* first, const cmsStage* end) {
    if (first == end) return nullptr;
    cmsStage* last = first;
    while (cmsStageNext(last) != end) last = cmsStageNext(last);
    cmsPipeline* part = cmsPipelineAlloc(context, cmsStageInputChannels(first), cmsStageOutputChannels(last));
    if (part == nullptr) return nullptr;
    for (cmsStage* s = first; s != end; s = cmsStageNext(s)) {
        cmsStage* copy = cmsStageDup(s);
        if (copy == nullptr || !cmsPipelineInsertStage(part, cmsAT_END, copy)) {
            if (copy != nullptr) cmsStageFree(copy);
            cmsPipelineFree(part);
            return nullptr;
        }
    }
    return part;
}

// Tabulates `part` over every word, each of its inputs given the same word
// (each output kept is a function of one input, so what the others hold
// does not reach it): tables[o] receives output o, or stays NULL where
// output o is the word it was given.
void Tabulate(const cmsPipeline* part, uint32_t outputs, uint16_t* space, const uint16_t* tables[]) {
    cmsUInt16Number in[kMaxClutOutputs];
    cmsUInt16Number out[kMaxClutOutputs];
    for (uint32_t o = 0; o < outputs; ++o) tables[o] = nullptr;
    if (part == nullptr) return;  // no stages: every word as it is
    bool identity[kMaxClutOutputs];
    for (uint32_t o = 0; o < outputs; ++o) identity[o] = true;
    for (uint32_t w = 0; w < kWords; ++w) {
        for (uint16_t& x : in) x = static_cast<cmsUInt16Number>(w);
        cmsPipelineEval16(in, out, part);
        for (uint32_t o = 0; o < outputs; ++o) {
            space[o * kWords + w] = out[o];
            identity[o] = identity[o] && out[o] == w;
        }
    }
    for (uint32_t o = 0; o < outputs; ++o) {
        if (!identity[o]) tables[o] = space + o * kWords;
    }
}

// Points tables[i] at an earlier table with the same contents, if there is
// one: channels given the same curve then read one table, which leaves the
// cache room for the rest.
template <typename Word>
void ShareEqual(const Word* tables[], uint32_t i) {
    for (uint32_t j = 0; j < i; ++j) {
        if (std::memcmp(tables[j], tables[i], kWords * sizeof(Word)) == 0) {
            tables[i] = tables[j];
            return;
        }
    }
}

// What the checks of the stage list find: the CLUT (NULL without one) and
// the sources of its inputs and of the pipeline's outputs.
struct Decomposition {
    cmsStage* clut = nullptr;
    Clut kind = Clut::None;
    uint32_t preFrom[3] = {};
    uint32_t postFrom[kMaxOutputs] = {};
};

bool Decompose(cmsContext context, cmsPipeline* lut, uint32_t outputs, Decomposition* d) {
    int src[kMaxClutOutputs];
    for (int i = 0; i < static_cast<int>(kMaxClutOutputs); ++i) src[i] = i < 3 ? i : kConstant;
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(lut); s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) != cmsSigCLutElemType) {
            if (!FollowStage(s, src)) return false;
            continue;
        }
        // One 16-bit CLUT of three inputs, every input a function of one
        // Lab word, interpolated by lcms2's own routines.
        const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(s));
        if (d->clut != nullptr || data == nullptr || data->HasFloatValues || data->Tab.T == nullptr ||
            data->Params == nullptr) {
            return false;
        }
        const cmsInterpParams* p = data->Params;
        if (p->nInputs != 3 || p->nOutputs == 0 || p->nOutputs > kMaxClutOutputs || !Separated(src, 3)) return false;
        for (uint32_t c = 0; c < 3; ++c) {
            // Grids run from 2 to 255 points an axis.
            if (p->nSamples[c] < 2 || p->nSamples[c] > 255 || p->Domain[c] != p->nSamples[c] - 1) return false;
        }
        if (p->Interpolation.Lerp16 == Interpolation16(context, p->nOutputs, 0)) {
            d->kind = Clut::Tetrahedral;
        } else if (p->Interpolation.Lerp16 == Interpolation16(context, p->nOutputs, CMS_LERP_FLAGS_TRILINEAR)) {
            d->kind = Clut::Trilinear;
        } else {
            return false;
        }
        for (uint32_t c = 0; c < 3; ++c) d->preFrom[c] = src[c] == kConstant ? 0 : static_cast<uint32_t>(src[c]);
        d->clut = s;
        for (int i = 0; i < static_cast<int>(kMaxClutOutputs); ++i) src[i] = i;
    }
    if (!Separated(src, outputs)) return false;
    for (uint32_t o = 0; o < outputs; ++o) d->postFrom[o] = src[o] == kConstant ? 0 : static_cast<uint32_t>(src[o]);
    return true;
}

// The kernel for the prepared pipeline `lut`, or NULL.
ExactKernel* BuildKernel(cmsContext context, cmsPipeline* lut, cmsUInt32Number inputFormat,
                         cmsUInt32Number outputFormat, KernelPath path) {
    const uint32_t outputs = cmsPipelineOutputChannels(lut);
    if (cmsPipelineInputChannels(lut) != 3 || outputs == 0 || outputs > kMaxOutputs) return nullptr;
    Decomposition d;
    if (!Decompose(context, lut, outputs, &d)) return nullptr;

    const uint32_t axes = d.clut != nullptr ? 3 : 0;
    const size_t cellBytes = size_t{axes} * kWords * sizeof(uint32_t);
    // The outputs' tables, where the CLUT's input words are tabulated first.
    const size_t tables = outputs > axes ? outputs : axes;
    const size_t size = sizeof(ExactKernel) + cellBytes + tables * kWords * sizeof(uint16_t);
    auto* block = static_cast<uint8_t*>(_cmsMallocZero(context, static_cast<cmsUInt32Number>(size)));
    if (block == nullptr) return nullptr;
    auto* k = reinterpret_cast<ExactKernel*>(block);
    k->tag = kExactTag;
    auto* cells = reinterpret_cast<uint32_t*>(block + sizeof(ExactKernel));
    auto* space = reinterpret_cast<uint16_t*>(block + sizeof(ExactKernel) + cellBytes);
    k->inPixel = (3 + T_EXTRA(inputFormat)) * 2;
    k->outPixel = (outputs + T_EXTRA(outputFormat)) * 2;
    k->outputs = outputs;
    for (uint32_t o = 0; o < outputs; ++o) k->postFrom[o] = d.postFrom[o];

    cmsStage* first = cmsPipelineGetPtrToFirstStage(lut);
    cmsPipeline* before = nullptr;
    cmsPipeline* after = nullptr;
    bool made = true;
    if (d.clut == nullptr) {
        k->clutOutputs = 3;
        made = (after = Part(context, first, nullptr)) != nullptr;
    } else {
        const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(d.clut));
        const cmsInterpParams* p = data->Params;
        k->clutOutputs = p->nOutputs;
        k->table = data->Tab.T;
        // lcms2's input c steps through the table by opta[2 - c] words.
        for (uint32_t c = 0; c < 3; ++c) {
            k->stride[c] = p->opta[2 - c];
            k->domain[c] = p->Domain[c];
            k->preFrom[c] = d.preFrom[c];
        }
        if (first != d.clut) made = (before = Part(context, first, d.clut)) != nullptr;
        if (made && cmsStageNext(d.clut) != nullptr) {
            made = (after = Part(context, cmsStageNext(d.clut), nullptr)) != nullptr;
        }
    }
    if (made && axes != 0) {
        // The CLUT's input words, tabulated where the outputs' tables go
        // (not yet made), then placed on the axes.
        const uint16_t* pre[3];
        Tabulate(before, 3, space, pre);
        for (uint32_t c = 0; c < 3; ++c) {
            k->cells[c] = cells + c * kWords;
            for (uint32_t w = 0; w < kWords; ++w) {
                const uint32_t v = Lookup(pre[c], w);
                const AxisStep a = LocateWord(v, k->domain[c], 1);
                cells[c * kWords + w] = a.offset << 17 | (v == 0xFFFF ? 0x10000u : 0) | a.rest;
            }
            ShareEqual(k->cells, c);
        }
    }
    if (made) {
        // Every output gets its table, the identity's too: the rows then
        // look each word up without asking whether to.
        Tabulate(after, outputs, space, k->post);
        for (uint32_t o = 0; o < outputs; ++o) {
            if (k->post[o] == nullptr) {
                for (uint32_t w = 0; w < kWords; ++w) space[o * kWords + w] = static_cast<uint16_t>(w);
                k->post[o] = space + o * kWords;
            }
            ShareEqual(k->post, o);
        }
    }
    if (before != nullptr) cmsPipelineFree(before);
    if (after != nullptr) cmsPipelineFree(after);
    if (!made) {
        _cmsFree(context, block);
        return nullptr;
    }
    if (d.kind == Clut::None) {
        Choose<Clut::None>(k, path);
    } else if (d.kind == Clut::Tetrahedral) {
        Choose<Clut::Tetrahedral>(k, path);
    } else {
        Choose<Clut::Trilinear>(k, path);
    }
    return k;
}

}  // namespace

cmsBool ExactLabFactory(_cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData, cmsPipeline** lut,
                        cmsUInt32Number inputFormat, cmsUInt32Number outputFormat, cmsUInt32Number* flags,
                        KernelPath path) {
    *flags = (*flags & ~kExactLabFlag) | cmsFLAGS_NOOPTIMIZE;
    constexpr cmsUInt32Number kLeftToLcms = cmsFLAGS_GAMUTCHECK | cmsFLAGS_NULLTRANSFORM | cmsFLAGS_COPY_ALPHA;
    if ((*flags & kLeftToLcms) != 0 || T_COLORSPACE(inputFormat) != PT_Lab || !PlainWords(inputFormat, 3)) {
        return FALSE;
    }
    const uint32_t outputs = T_CHANNELS(outputFormat);
    if (outputs == 0 || outputs > kMaxOutputs || !PlainWords(outputFormat, outputs)) return FALSE;

    // The pipeline lcms2 evaluates: the linked one with the identities and
    // pairs that undo each other taken out and adjacent matrices joined,
    // which lcms2's preparation does under cmsFLAGS_NOOPTIMIZE too.
    cmsPipeline* prepared = cmsPipelineDup(*lut);
    if (prepared == nullptr) return FALSE;
    const cmsContext context = cmsGetPipelineContextID(prepared);
    cmsUInt32Number optInput = inputFormat;
    cmsUInt32Number optOutput = outputFormat;
    cmsUInt32Number optFlags = *flags;
    _cmsOptimizePipeline(context, &prepared, INTENT_PERCEPTUAL, &optInput, &optOutput, &optFlags);
    ExactKernel* k = cmsPipelineStageCount(prepared) != 0
                         ? BuildKernel(context, prepared, inputFormat, outputFormat, path)
                         : nullptr;
    if (k == nullptr) {
        cmsPipelineFree(prepared);
        return FALSE;
    }
    // The transform keeps the prepared pipeline, which holds the CLUT the
    // kernel reads, and frees it just before the kernel.
    cmsPipelineFree(*lut);
    *lut = prepared;
    *xform = Worker;
    *userData = k;
    *freeUserData = FreeKernel;
    return TRUE;
}

namespace {

const ExactKernel* KernelOf(cmsHTRANSFORM xform) {
    const void* data = _cmsGetTransformUserData(static_cast<struct _cmstransform_struct*>(xform));
    uint64_t tag = 0;
    if (data != nullptr) std::memcpy(&tag, data, sizeof tag);
    return tag == kExactTag ? static_cast<const ExactKernel*>(data) : nullptr;
}

}  // namespace

bool IsExactLab(cmsHTRANSFORM xform) { return KernelOf(xform) != nullptr; }

bool ExactLabColor(cmsHTRANSFORM xform, const void* input, void* output) {
    const ExactKernel* k = KernelOf(xform);
    if (k == nullptr) return false;
    k->pixel(*k, static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output));
    return true;
}
