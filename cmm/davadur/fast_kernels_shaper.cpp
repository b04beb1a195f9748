// The matrix-shaper kernel: its tables, filled from lcms2's optimized
// pipeline as lcms2 fills its own, and its rows (plain C, and one with the
// AVX2 target, the CPU asked at run time).
#include "fast_kernels_shaper.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define DAVADUR_SHAPER_AVX2 1
#endif

namespace {

// ---------------------------------------------------------------------------
// The tables, by lcms2's arithmetic

// A double as 1.14 fixed point, rounded half up.
int32_t ToFixed14(double x) { return static_cast<int32_t>(std::floor(x * 16384.0 + 0.5)); }

// lcms2's quick floor: the value rounded to 1/65536 by adding 1.5 * 2^36
// (so the bits below 2^-16 fall off), then the integer part of that.
int32_t QuickFloor(double value) {
    const double shifted = value + 68719476736.0 * 1.5;
    uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits)) >> 16;
}

// lcms2's saturating conversion of 0..65535.0 to a word, rounded.
uint32_t QuickSaturateWord(double d) {
    d += 0.5;
    if (d <= 0) return 0;
    if (d >= 65535.0) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint16_t>(QuickFloor(d - 32767.0)) + 32767u);
}

// Input byte to 1.14 through the first curve.
void FillFirst(int32_t table[256], const cmsToneCurve* curve) {
    for (int i = 0; i < 256; ++i) {
        const auto x = static_cast<cmsFloat32Number>(i / 255.0);
        const cmsFloat32Number y = cmsEvalToneCurveFloat(curve, x);
        table[i] = y < 131072.0 ? ToFixed14(y) : 0x7FFFFFFF;
    }
}

// 1.14 (0..16384) to the output byte through the second curve: the curve
// clipped to 0..1, as a word, as a byte.
void FillSecond(uint8_t table[kShaperSecondEntries], const cmsToneCurve* curve) {
    for (int i = 0; i < 16385; ++i) {
        const auto x = static_cast<cmsFloat32Number>(i / 16384.0);
        cmsFloat32Number v = cmsEvalToneCurveFloat(curve, x);
        if (v < 0) v = 0;
        if (v > 1.0) v = 1.0;
        table[i] = static_cast<uint8_t>(WordToByte(QuickSaturateWord(v * 65535.0)));
    }
}

// ---------------------------------------------------------------------------
// The rows

struct ShaperFields {
    uint32_t inPixel, outPixel, inFirst, outFirst;
};

// One pixel, lcms2's matrix-shaper arithmetic: the sums modulo 2^32 as
// lcms2's 32-bit ones, shifted as signed.
inline void ShaperPixel(const ShaperKernel& k, const uint8_t* src, uint8_t* dst) {
    const int32_t v[3] = {k.first[0][src[0]], k.first[1][src[1]], k.first[2][src[2]]};
    uint8_t result[3];
    for (int o = 0; o < 3; ++o) {
        uint32_t sum = static_cast<uint32_t>(k.bias[o]);
        for (int i = 0; i < 3; ++i) sum += static_cast<uint32_t>(k.matrix[o][i]) * static_cast<uint32_t>(v[i]);
        const int32_t l = static_cast<int32_t>(sum) >> 14;
        result[o] = k.second[o][l < 0 ? 0 : (l > 16384 ? 16384 : l)];
    }
    std::memcpy(dst, result, 3);
}

void PlainShaperRow(const ShaperKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const ShaperFields f{k.inPixel, k.outPixel, k.inFirst, k.outFirst};
    for (uint32_t i = 0; i < pixels; ++i, in += f.inPixel, out += f.outPixel) {
        ShaperPixel(k, in + f.inFirst, out + f.outFirst);
    }
}

#if DAVADUR_SHAPER_AVX2

#define DAVADUR_AVX2 __attribute__((target("avx2")))

// One pixel at a time, its three sums in one vector: the products of
// each input's first-table value with its matrix column, looked up
// (`products`) and added to the bias modulo 2^32 as lcms2's sums are;
// shifted, clipped, and each through its second table. Measured faster
// here than eight pixels a step with gathers (1.35 against 2.07 ms a
// megapixel): a gather costs more than the eight loads it makes.
DAVADUR_AVX2 void Avx2ShaperRow(const ShaperKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const ShaperFields f{k.inPixel, k.outPixel, k.inFirst, k.outFirst};
    const __m128i bias = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.bias));
    const __m128i top = _mm_set1_epi32(16384);
    const uint8_t* second0 = k.second[0];
    const uint8_t* second1 = k.second[1];
    const uint8_t* second2 = k.second[2];
    const auto* products = reinterpret_cast<const __m128i*>(k.products);
    for (uint32_t i = 0; i < pixels; ++i, in += f.inPixel, out += f.outPixel) {
        const uint8_t* s = in + f.inFirst;
        const __m128i a = _mm_loadu_si128(products + s[0]);
        const __m128i b = _mm_loadu_si128(products + 256 + s[1]);
        const __m128i c = _mm_loadu_si128(products + 512 + s[2]);
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(bias, a), _mm_add_epi32(b, c));
        const __m128i l = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(sum, 14), _mm_setzero_si128()), top);
        const uint8_t r = second0[_mm_cvtsi128_si32(l)];
        const uint8_t g = second1[_mm_extract_epi32(l, 1)];
        const uint8_t bl = second2[_mm_extract_epi32(l, 2)];
        uint8_t* d = out + f.outFirst;
        d[0] = r;
        d[1] = g;
        d[2] = bl;
    }
}

#endif  // DAVADUR_SHAPER_AVX2

ShaperRowFn ShaperRowFor(KernelPath path) {
#if DAVADUR_SHAPER_AVX2
    // AVX-512 has no shaper row of its own: it runs AVX2's, as Auto does.
    if ((path == KernelPath::Auto || path == KernelPath::Avx2 || path == KernelPath::Avx512) &&
        KernelPathAvailable(KernelPath::Avx2)) {
        return Avx2ShaperRow;
    }
#endif
    // SSE2 has no row of its own here: it runs the plain one.
    (void)path;
    return PlainShaperRow;
}

// The curve set of a stage of three curves, or NULL.
const _cmsStageToneCurvesData* ThreeCurves(cmsStage* stage) {
    if (stage == nullptr || cmsStageType(stage) != cmsSigCurveSetElemType) return nullptr;
    const auto* data = static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage));
    return data != nullptr && data->nCurves == 3 && data->TheCurves != nullptr ? data : nullptr;
}

}  // namespace

ShaperKernel* BuildShaperKernel(cmsContext context, cmsPipeline* optimized, cmsUInt32Number optimizedOutput,
                                const SideLayout& in, const SideLayout& out, KernelPath path) {
    // The optimizer marks the output format of its 8-bit matrix-shaper, and
    // only that; its pipeline is then the first curves, the matrix (none
    // when it is the identity, which takes another road) and the second.
    if (T_OPTIMIZED(optimizedOutput) == 0 || cmsPipelineStageCount(optimized) != 3) return nullptr;
    if (in.channels != 3 || out.channels != 3 || in.bytes != 1 || out.bytes != 1) return nullptr;
    cmsStage* first = cmsPipelineGetPtrToFirstStage(optimized);
    cmsStage* matrix = cmsStageNext(first);
    const _cmsStageToneCurvesData* curves1 = ThreeCurves(first);
    const _cmsStageToneCurvesData* curves2 = ThreeCurves(cmsStageNext(matrix));
    if (curves1 == nullptr || curves2 == nullptr || cmsStageType(matrix) != cmsSigMatrixElemType ||
        cmsStageInputChannels(matrix) != 3 || cmsStageOutputChannels(matrix) != 3) {
        return nullptr;
    }
    const auto* m = static_cast<const _cmsStageMatrixData*>(cmsStageData(matrix));
    if (m == nullptr || m->Double == nullptr) return nullptr;

    auto* k = static_cast<ShaperKernel*>(_cmsMallocZero(context, sizeof(ShaperKernel)));
    if (k == nullptr) return nullptr;
    k->row = ShaperRowFor(path);
    k->inPixel = in.pixelBytes;
    k->outPixel = out.pixelBytes;
    k->inFirst = in.first;
    k->outFirst = out.first;
    for (uint32_t c = 0; c < 3; ++c) {
        FillFirst(k->first[in.sampleOf[c]], curves1->TheCurves[c]);
        FillSecond(k->second[out.sampleOf[c]], curves2->TheCurves[c]);
    }
    for (uint32_t o = 0; o < 3; ++o) {
        const uint32_t so = out.sampleOf[o];
        const int32_t offset = m->Offset == nullptr ? 0 : ToFixed14(m->Offset[o]);
        k->bias[so] = static_cast<int32_t>(static_cast<uint32_t>(offset) + 0x2000u);
        for (uint32_t i = 0; i < 3; ++i) k->matrix[so][in.sampleOf[i]] = ToFixed14(m->Double[o * 3 + i]);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t v = 0; v < 256; ++v) {
            for (uint32_t o = 0; o < 3; ++o) {
                k->products[i][v][o] = static_cast<int32_t>(static_cast<uint32_t>(k->matrix[o][i]) *
                                                            static_cast<uint32_t>(k->first[i][v]));
            }
        }
    }
    return k;
}

void FreeShaperKernel(cmsContext context, void* kernel) { _cmsFree(context, kernel); }

void ShaperWorker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                  cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* k = static_cast<const ShaperKernel*>(_cmsGetTransformUserData(cargo));
    EachLine(*k, k->row, input, output, pixelsPerLine, lineCount, stride);
}

// ---------------------------------------------------------------------------
// 16-bit matrix-shaper pairs and chains

namespace {

// A parametric curve as a table over the float bits of its input, 256
// nodes an octave from 2^-16 to 16 and from -2^-16 to -16, interpolated
// linearly: within an octave a float's mantissa is linear in its value, so
// the nodes are evenly spaced there and a pure gamma's relative error is the
// same in every octave (below 2^-6 of a step at 1 for gamma 1/2.2). Colors
// out of the destination's gamut reach the curves outside 0..1: evaluated
// exactly there, scattered colors from ProPhoto into Adobe RGB took 1.3
// times lcms2's table. 40 KB, of which 0..1 is 16.
constexpr uint32_t kNodeShift = 23 - 8;
constexpr uint32_t kLowestBits = 0x37800000u;  // 2^-16
constexpr uint32_t kTopBits = 0x41800000u;     // 16.0
// Nodes on each side: 2^-16 up to 16, and the last again; the negative
// side follows the positive one.
constexpr uint32_t kSide = ((kTopBits - kLowestBits) >> kNodeShift) + 2;

// Most steps between the first curves and the last: matrices, and curves
// in between (a chain's middle profiles: one's output curves, then its
// input curves). Two profiles give one matrix (none when they join to the
// identity), or two when an offset (black point compensation) keeps them
// apart.
constexpr uint32_t kMaxSteps = 9;
// Most curve sets in a row after a matrix: a middle profile's two, or more
// where the matrices around a profile joined to the identity.
constexpr uint32_t kMaxJoined = 4;

// One channel's curves after a matrix, one set or several in a row, which
// lcms2 evaluates in float one after the other.
struct ChannelCurves {
    // Their first curve sampled, which lcms2 evaluates on the word nearest
    // its input (its float evaluation of a table quantizes first): the
    // result for each such word, exact: the output word for the last
    // curves, the float for the middle ones. NULL otherwise.
    const uint16_t* words;
    const float* values;
    cmsToneCurve* curves[kMaxJoined];  // copies, evaluated in turn outside the nodes
    uint32_t count;
    // Evaluated always: the nodes' few float steps off would move a later
    // sampled curve's word, and a sampled curve after the first makes
    // steps that no interpolation follows.
    bool exact;
    float zero;              // the result at 0
    uint16_t zeroWord;       // the same as an output word
    float nodes[2 * kSide];  // the result at the node floats, positive then negative
};

struct Matrix {
    double m[3][3];  // [output channel][input channel]
    double offset[3];
};

// A step: a matrix, or one set of channel curves.
struct Step {
    const Matrix* matrix;
    const ChannelCurves* curves[3];
};

constexpr uint32_t kMaxOwned = 3 + 6 * (kMaxSteps + 1);  // first tables; channel curves and their tables

}  // namespace

// Channels are the pipeline's; inSample/outSample place them in a pixel.
// Channels with the same curves share their tables.
struct Shaper16Kernel {
    void (*row)(const Shaper16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels);
    uint32_t inPixel, outPixel, inFirst, outFirst;
    uint32_t inSample[3], outSample[3];
    uint32_t steps;
    Step step[kMaxSteps];
    Matrix matrix[kMaxSteps];
    const float* first[3];  // per channel: the first curve at v / 65535, as lcms2's float evaluation gives it
    const ChannelCurves* last[3];
    // Curves alone (no matrix): per channel, the output word of each input
    // word, exact; the others unused.
    const uint16_t* direct[3];
    void* owned[kMaxOwned];  // the tables and channel curves, freed with the kernel
    uint32_t ownedCount;
    ChannelCurves* channels[3 * (kMaxSteps + 1)];  // the channel curves, whose copies are freed first
    uint32_t channelCount;
};

namespace {

// A float's bits.
inline uint32_t Bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float FromBits(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The curves evaluated in turn, as lcms2 does.
float Exact(const ChannelCurves& c, float x) {
    for (uint32_t i = 0; i < c.count; ++i) x = cmsEvalToneCurveFloat(c.curves[i], x);
    return x;
}

// The nodes interpolated at x; false outside ±2^-16..16 (0, NaN too).
inline bool FromNodes(const ChannelCurves& c, float x, float* y) {
    const uint32_t bits = Bits(x), from = (bits & 0x7FFFFFFFu) - kLowestBits;
    if (from > kTopBits - kLowestBits) return false;
    const uint32_t i = (from >> kNodeShift) + (bits >> 31) * kSide;
    const float t = static_cast<float>(from & ((1u << kNodeShift) - 1)) * (1.0f / (1u << kNodeShift));
    *y = c.nodes[i] + t * (c.nodes[i + 1] - c.nodes[i]);
    return true;
}

// The float a middle channel gives: exact from the table, or from the
// nodes (within a few float steps), or evaluated.
inline float MiddleValue(const ChannelCurves& c, float x) {
    if (c.values != nullptr) return c.values[QuickSaturateWord(static_cast<double>(x) * 65535.0)];
    float y;
    if (!c.exact && FromNodes(c, x, &y)) return y;
    if (x == 0.0f && !c.exact) return c.zero;
    return Exact(c, x);
}

// The output word of the last channel curves. Sampled, exact; else from the
// nodes, rounded in float (at most the rounding of a value within a hair of
// a half step differs), or evaluated exactly.
inline uint16_t OutputWord(const ChannelCurves& c, float x) {
    if (c.words != nullptr) return c.words[QuickSaturateWord(static_cast<double>(x) * 65535.0)];
    float y;
    if (c.exact || !FromNodes(c, x, &y)) {
        if (x == 0.0f) return c.zeroWord;
        return static_cast<uint16_t>(QuickSaturateWord(Exact(c, x) * 65535.0));
    }
    y = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
    // y is 0..1 here: adding a half and truncating rounds half up, and
    // costs less than lrint, a call without -fno-math-errno.
    return static_cast<uint16_t>(y * 65535.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

// One matrix stage as lcms2 evaluates it: the sum in double in the order
// of the inputs, the offset last, the result as a float.
inline void ApplyMatrix(const Matrix& a, float v[3]) {
    float r[3];
    for (int o = 0; o < 3; ++o) {
        double t = static_cast<double>(v[0]) * a.m[o][0];
        t += static_cast<double>(v[1]) * a.m[o][1];
        t += static_cast<double>(v[2]) * a.m[o][2];
        t += a.offset[o];
        r[o] = static_cast<float>(t);
    }
    v[0] = r[0];
    v[1] = r[1];
    v[2] = r[2];
}

inline void ApplyStep(const Step& s, float v[3]) {
    if (s.matrix != nullptr) {
        ApplyMatrix(*s.matrix, v);
        return;
    }
    v[0] = MiddleValue(*s.curves[0], v[0]);
    v[1] = MiddleValue(*s.curves[1], v[1]);
    v[2] = MiddleValue(*s.curves[2], v[2]);
}

void Shaper16Row(const Shaper16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    // Copied: the stores through byte pointers may alias the kernel.
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel, steps = k.steps;
    const uint32_t i0 = 2 * k.inSample[0], i1 = 2 * k.inSample[1], i2 = 2 * k.inSample[2];
    const uint32_t o0 = 2 * k.outSample[0], o1 = 2 * k.outSample[1], o2 = 2 * k.outSample[2];
    const float *f0 = k.first[0], *f1 = k.first[1], *f2 = k.first[2];
    const ChannelCurves &c0 = *k.last[0], &c1 = *k.last[1], &c2 = *k.last[2];
    in += k.inFirst;
    out += k.outFirst;
    for (uint32_t p = 0; p < pixels; ++p, in += inPixel, out += outPixel) {
        float v[3] = {f0[LoadWord(in + i0)], f1[LoadWord(in + i1)], f2[LoadWord(in + i2)]};
        for (uint32_t s = 0; s < steps; ++s) ApplyStep(k.step[s], v);
        const uint32_t r = OutputWord(c0, v[0]), g = OutputWord(c1, v[1]), b = OutputWord(c2, v[2]);
        StoreWord(out + o0, r);
        StoreWord(out + o1, g);
        StoreWord(out + o2, b);
    }
}

#if DAVADUR_SHAPER_AVX2

#define DAVADUR_AVX2_INLINE DAVADUR_AVX2 inline __attribute__((always_inline))

// QuickSaturateWord on x * 65535 in double, lane by lane, into `at`: the
// sum clipped to 0..65535 as its comparisons clip it, then floored from
// 32768 below (the same rounding to 2^-16 as from 32767, and in range for
// 65535).
DAVADUR_AVX2_INLINE void WordsAt(__m256 x, int32_t at[8]) {
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m128 part = h == 0 ? _mm256_castps256_ps128(x) : _mm256_extractf128_ps(x, 1);
        __m256d d = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(part), _mm256_set1_pd(65535.0)), _mm256_set1_pd(0.5));
        d = _mm256_min_pd(_mm256_max_pd(d, _mm256_setzero_pd()), _mm256_set1_pd(65535.0));
        d = _mm256_add_pd(_mm256_sub_pd(d, _mm256_set1_pd(32768.0)), _mm256_set1_pd(68719476736.0 * 1.5));
        halves[h] = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(d), low));
    }
    const __m256i index = _mm256_add_epi32(_mm256_srai_epi32(_mm256_set_m128i(halves[1], halves[0]), 16),
                                           _mm256_set1_epi32(32768));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), index);
}

// The nodes interpolated lane by lane as FromNodes does; `inside` and
// `zero` mark the lanes in ±2^-16..16 and at 0.
DAVADUR_AVX2_INLINE __m256 FromNodes8(const ChannelCurves& c, __m256 x, __m256* inside, __m256* zero) {
    const __m256i bits = _mm256_castps_si256(x);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF)));
    *inside = _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0f / 65536), _CMP_GE_OQ),
                            _mm256_cmp_ps(magnitude, _mm256_set1_ps(16.0f), _CMP_LE_OQ));
    *zero = _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_EQ_OQ);
    const __m256i from = _mm256_and_si256(_mm256_sub_epi32(_mm256_castps_si256(magnitude),
                                                           _mm256_set1_epi32(static_cast<int>(kLowestBits))),
                                          _mm256_castps_si256(*inside));
    const __m256i side = _mm256_and_si256(_mm256_srai_epi32(bits, 31), _mm256_set1_epi32(static_cast<int>(kSide)));
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_add_epi32(_mm256_srli_epi32(from, kNodeShift), side));
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(from, _mm256_set1_epi32((1 << kNodeShift) - 1))),
                                   _mm256_set1_ps(1.0f / (1u << kNodeShift)));
    const float* n = c.nodes;
    const __m256 n0 = _mm256_setr_ps(n[at[0]], n[at[1]], n[at[2]], n[at[3]], n[at[4]], n[at[5]], n[at[6]], n[at[7]]);
    const __m256 n1 = _mm256_setr_ps(n[at[0] + 1], n[at[1] + 1], n[at[2] + 1], n[at[3] + 1], n[at[4] + 1], n[at[5] + 1],
                                     n[at[6] + 1], n[at[7] + 1]);
    return _mm256_add_ps(n0, _mm256_mul_ps(t, _mm256_sub_ps(n1, n0)));
}

// The lanes neither in the nodes nor 0, one at a time through `one`.
template <typename Lane, typename Vector, typename One>
DAVADUR_AVX2_INLINE Vector Others(const ChannelCurves& c, __m256 x, __m256 inside, __m256 zero, Vector v, One one) {
    const int others = ~_mm256_movemask_ps(_mm256_or_ps(inside, zero)) & 0xFF;
    if (others == 0) return v;
    alignas(32) float xs[8];
    alignas(32) Lane vs[8];
    _mm256_store_ps(xs, x);
    std::memcpy(vs, &v, sizeof vs);
    for (int j = 0; j < 8; ++j) {
        if ((others >> j & 1) != 0) vs[j] = one(c, xs[j]);
    }
    std::memcpy(&v, vs, sizeof v);
    return v;
}

// Eight lanes of MiddleValue.
DAVADUR_AVX2_INLINE __m256 MiddleValues8(const ChannelCurves& c, __m256 x) {
    if (c.values != nullptr) {
        alignas(32) int32_t at[8];
        WordsAt(x, at);
        const float* w = c.values;
        return _mm256_setr_ps(w[at[0]], w[at[1]], w[at[2]], w[at[3]], w[at[4]], w[at[5]], w[at[6]], w[at[7]]);
    }
    __m256 inside, zero;
    __m256 y = FromNodes8(c, x, &inside, &zero);
    if (c.exact) inside = zero = _mm256_setzero_ps();
    y = _mm256_blendv_ps(y, _mm256_set1_ps(c.zero), zero);
    return Others<float>(c, x, inside, zero, y, [](const ChannelCurves& cc, float xx) { return Exact(cc, xx); });
}

// Eight lanes of OutputWord, as 32-bit integers.
DAVADUR_AVX2_INLINE __m256i OutputWords8(const ChannelCurves& c, __m256 x) {
    if (c.words != nullptr) {
        alignas(32) int32_t at[8];
        WordsAt(x, at);
        const uint16_t* w = c.words;
        return _mm256_setr_epi32(w[at[0]], w[at[1]], w[at[2]], w[at[3]], w[at[4]], w[at[5]], w[at[6]], w[at[7]]);
    }
    __m256 inside, zero;
    __m256 y = FromNodes8(c, x, &inside, &zero);
    if (c.exact) inside = zero = _mm256_setzero_ps();
    y = _mm256_min_ps(_mm256_max_ps(y, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    __m256i words = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(y, _mm256_set1_ps(65535.0f)),
                                                      _mm256_set1_ps(0.5f)));
    words = _mm256_blendv_epi8(words, _mm256_set1_epi32(c.zeroWord), _mm256_castps_si256(zero));
    return Others<int32_t>(c, x, inside, zero, words,
                           [](const ChannelCurves& cc, float xx) { return static_cast<int32_t>(OutputWord(cc, xx)); });
}

// One matrix stage on eight pixels, four in double at a time, as
// ApplyMatrix sums them.
DAVADUR_AVX2_INLINE void ApplyMatrix8(const Matrix& a, __m256 v[3]) {
    __m256d lo[3], hi[3];
    for (int i = 0; i < 3; ++i) {
        lo[i] = _mm256_cvtps_pd(_mm256_castps256_ps128(v[i]));
        hi[i] = _mm256_cvtps_pd(_mm256_extractf128_ps(v[i], 1));
    }
    for (int o = 0; o < 3; ++o) {
        __m128 r[2];
        for (int h = 0; h < 2; ++h) {
            const __m256d* in = h == 0 ? lo : hi;
            __m256d t = _mm256_mul_pd(in[0], _mm256_set1_pd(a.m[o][0]));
            t = _mm256_add_pd(t, _mm256_mul_pd(in[1], _mm256_set1_pd(a.m[o][1])));
            t = _mm256_add_pd(t, _mm256_mul_pd(in[2], _mm256_set1_pd(a.m[o][2])));
            t = _mm256_add_pd(t, _mm256_set1_pd(a.offset[o]));
            r[h] = _mm256_cvtpd_ps(t);
        }
        v[o] = _mm256_set_m128(r[1], r[0]);
    }
}

// Eight pixels a step: the matrices and the curves' arithmetic eight lanes
// wide, the rest of the row plain; the plain row's words. The table values
// are loaded one by one into the vectors: gathers took 6.9 ms a megapixel
// here where the loads take 4.5.
DAVADUR_AVX2 void Avx2Shaper16Row(const Shaper16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel, steps = k.steps;
    const uint32_t o0 = 2 * k.outSample[0], o1 = 2 * k.outSample[1], o2 = 2 * k.outSample[2];
    const ChannelCurves &c0 = *k.last[0], &c1 = *k.last[1], &c2 = *k.last[2];
    const uint8_t* src = in + k.inFirst;
    uint8_t* dst = out + k.outFirst;
    uint32_t p = 0;
    for (; p + 8 <= pixels; p += 8, src += 8 * inPixel, dst += 8 * outPixel) {
        __m256 v[3];
        for (int c = 0; c < 3; ++c) {
            const uint8_t* q = src + 2 * k.inSample[c];
            const float* f = k.first[c];
            v[c] = _mm256_setr_ps(f[LoadWord(q)], f[LoadWord(q + inPixel)], f[LoadWord(q + 2 * inPixel)],
                                  f[LoadWord(q + 3 * inPixel)], f[LoadWord(q + 4 * inPixel)],
                                  f[LoadWord(q + 5 * inPixel)], f[LoadWord(q + 6 * inPixel)],
                                  f[LoadWord(q + 7 * inPixel)]);
        }
        for (uint32_t s = 0; s < steps; ++s) {
            const Step& st = k.step[s];
            if (st.matrix != nullptr) {
                ApplyMatrix8(*st.matrix, v);
            } else {
                for (int c = 0; c < 3; ++c) v[c] = MiddleValues8(*st.curves[c], v[c]);
            }
        }
        alignas(32) int32_t w[3][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(w[0]), OutputWords8(c0, v[0]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w[1]), OutputWords8(c1, v[1]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(w[2]), OutputWords8(c2, v[2]));
        for (uint32_t j = 0; j < 8; ++j) {
            uint8_t* d = dst + j * outPixel;
            StoreWord(d + o0, w[0][j]);
            StoreWord(d + o1, w[1][j]);
            StoreWord(d + o2, w[2][j]);
        }
    }
    if (p < pixels) Shaper16Row(k, in + p * inPixel, out + p * outPixel, pixels - p);
}

#endif  // DAVADUR_SHAPER_AVX2

// Curves alone: a table lookup a sample.
void Shaper16DirectRow(const Shaper16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel;
    const uint32_t i0 = 2 * k.inSample[0], i1 = 2 * k.inSample[1], i2 = 2 * k.inSample[2];
    const uint32_t o0 = 2 * k.outSample[0], o1 = 2 * k.outSample[1], o2 = 2 * k.outSample[2];
    const uint16_t *d0 = k.direct[0], *d1 = k.direct[1], *d2 = k.direct[2];
    in += k.inFirst;
    out += k.outFirst;
    for (uint32_t p = 0; p < pixels; ++p, in += inPixel, out += outPixel) {
        const uint32_t r = d0[LoadWord(in + i0)], g = d1[LoadWord(in + i1)], b = d2[LoadWord(in + i2)];
        StoreWord(out + o0, r);
        StoreWord(out + o1, g);
        StoreWord(out + o2, b);
    }
}

// Whether two curves are the same function: the same parametric type and
// parameters, or the same table (a multi-segment curve only as itself).
bool SameCurve(const cmsToneCurve* a, const cmsToneCurve* b) {
    if (a == b) return true;
    if (cmsIsToneCurveMultisegment(a) || cmsIsToneCurveMultisegment(b)) return false;
    const cmsInt32Number type = cmsGetToneCurveParametricType(a);
    if (type != cmsGetToneCurveParametricType(b)) return false;
    if (type != 0) {
        // lcms2 2.14 gives a parametric curve's parameters, newer releases
        // its segment.
#if LCMS_VERSION >= 2160
        const cmsCurveSegment *sa = cmsGetToneCurveSegment(0, a), *sb = cmsGetToneCurveSegment(0, b);
        const cmsFloat64Number* pa = sa == nullptr ? nullptr : sa->Params;
        const cmsFloat64Number* pb = sb == nullptr ? nullptr : sb->Params;
#else
        const cmsFloat64Number *pa = cmsGetToneCurveParams(a), *pb = cmsGetToneCurveParams(b);
#endif
        if (pa == nullptr || pb == nullptr) return false;
        for (int i = 0; i < 10; ++i) {
            if (pa[i] != pb[i]) return false;
        }
        return true;
    }
    const cmsUInt32Number n = cmsGetToneCurveEstimatedTableEntries(a);
    return n == cmsGetToneCurveEstimatedTableEntries(b) &&
           std::memcmp(cmsGetToneCurveEstimatedTable(a), cmsGetToneCurveEstimatedTable(b), n * sizeof(uint16_t)) == 0;
}

bool Sampled(const cmsToneCurve* curve) {
    return cmsGetToneCurveParametricType(curve) == 0 && !cmsIsToneCurveMultisegment(curve);
}

// The curve sets of a stretch of a pipeline, and each channel's curves in
// them.
struct CurveRun {
    const _cmsStageToneCurvesData* sets[kMaxJoined + 1];  // the first curves and the last may join too
    uint32_t count;
    cmsToneCurve* Curve(uint32_t set, uint32_t channel) const { return sets[set]->TheCurves[channel]; }
    // Whether channels a and b have the same curves all along.
    bool Same(uint32_t a, uint32_t b) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (!SameCurve(Curve(i, a), Curve(i, b))) return false;
        }
        return true;
    }
    // The channel's curves in turn on x, as lcms2 evaluates them.
    float Eval(uint32_t channel, float x) const {
        for (uint32_t i = 0; i < count; ++i) x = cmsEvalToneCurveFloat(Curve(i, channel), x);
        return x;
    }
};

// The kernel under construction: allocations recorded so that a failure
// part way frees them all with the kernel.
struct Builder {
    cmsContext context;
    Shaper16Kernel* k;
    void* Take(size_t bytes) {
        if (k->ownedCount == kMaxOwned) return nullptr;
        void* p = _cmsMallocZero(context, static_cast<cmsUInt32Number>(bytes));
        if (p != nullptr) k->owned[k->ownedCount++] = p;
        return p;
    }
};

// One channel's curves after a matrix, for the middle (floats) or the end
// (words); NULL on no memory.
ChannelCurves* BuildCurves(Builder* b, const CurveRun& run, uint32_t channel, bool last, bool sampledLater) {
    auto* c = static_cast<ChannelCurves*>(b->Take(sizeof(ChannelCurves)));
    if (c == nullptr) return nullptr;
    b->k->channels[b->k->channelCount++] = c;
    c->count = run.count;
    for (uint32_t i = 0; i < run.count; ++i) {
        // A copy: the pipeline's curves go with it.
        c->curves[i] = cmsDupToneCurve(run.Curve(i, channel));
        if (c->curves[i] == nullptr) return nullptr;
    }
    if (Sampled(run.Curve(0, channel))) {
        // lcms2 quantizes the input to the word w, which is also what it
        // makes of w / 65535: the curves on that are exact.
        if (last) {
            auto* words = static_cast<uint16_t*>(b->Take(65536 * sizeof(uint16_t)));
            if (words == nullptr) return nullptr;
            for (uint32_t w = 0; w < 65536; ++w) {
                const float y = run.Eval(channel, static_cast<cmsFloat32Number>(w) / 65535.0F);
                words[w] = static_cast<uint16_t>(QuickSaturateWord(y * 65535.0));
            }
            c->words = words;
        } else {
            auto* values = static_cast<float*>(b->Take(65536 * sizeof(float)));
            if (values == nullptr) return nullptr;
            for (uint32_t w = 0; w < 65536; ++w)
                values[w] = run.Eval(channel, static_cast<cmsFloat32Number>(w) / 65535.0F);
            c->values = values;
        }
        return c;
    }
    c->exact = sampledLater;
    for (uint32_t i = 1; i < run.count; ++i) c->exact = c->exact || Sampled(run.Curve(i, channel));
    for (uint32_t i = 0; i + 1 < kSide; ++i) {
        const float x = FromBits(kLowestBits + (i << kNodeShift));
        c->nodes[i] = run.Eval(channel, x);
        c->nodes[kSide + i] = run.Eval(channel, -x);
    }
    c->nodes[kSide - 1] = c->nodes[kSide - 2];
    c->nodes[2 * kSide - 1] = c->nodes[2 * kSide - 2];
    c->zero = run.Eval(channel, 0.0f);
    c->zeroWord = static_cast<uint16_t>(QuickSaturateWord(c->zero * 65535.0));
    return c;
}

// The three channels' curves of a run, channels with the same curves
// sharing theirs.
bool BuildChannels(Builder* b, const CurveRun& run, bool last, bool sampledLater, const ChannelCurves* out[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        out[c] = nullptr;
        for (uint32_t e = 0; e < c && out[c] == nullptr; ++e) {
            if (run.Same(e, c)) out[c] = out[e];
        }
        if (out[c] == nullptr && (out[c] = BuildCurves(b, run, c, last, sampledLater)) == nullptr) return false;
    }
    return true;
}

void Place(Shaper16Kernel* k, const SideLayout& in, const SideLayout& out) {
    k->inPixel = in.pixelBytes;
    k->outPixel = out.pixelBytes;
    k->inFirst = in.first;
    k->outFirst = out.first;
    for (uint32_t c = 0; c < 3; ++c) {
        k->inSample[c] = in.sampleOf[c];
        k->outSample[c] = out.sampleOf[c];
    }
}

// Curves alone, the matrices having joined to the identity: each channel's
// output word a function of its input word, tabulated exactly. False, for
// lcms2's own identity, when every channel is within 2 steps of it (one
// profile on both sides): lcms2 finds such curves linear and copies the
// words, which is what a caller of a profile into itself wants.
bool FillDirect(Builder* b, const CurveRun& run) {
    bool nearIdentity = true;
    for (uint32_t c = 0; c < 3; ++c) {
        auto* table = static_cast<uint16_t*>(b->Take(65536 * sizeof(uint16_t)));
        if (table == nullptr) return false;
        for (uint32_t w = 0; w < 65536; ++w) {
            const float y = run.Eval(c, static_cast<cmsFloat32Number>(w) / 65535.0F);
            table[w] = static_cast<uint16_t>(QuickSaturateWord(y * 65535.0));
            nearIdentity = nearIdentity && (table[w] > w ? table[w] - w : w - table[w]) <= 2;
        }
        b->k->direct[c] = table;
    }
    return !nearIdentity;
}

// Whether a sampled curve comes at `s` or after it.
bool SampledAfter(cmsStage* s) {
    for (; s != nullptr; s = cmsStageNext(s)) {
        const _cmsStageToneCurvesData* set = ThreeCurves(s);
        for (uint32_t c = 0; set != nullptr && c < 3; ++c) {
            if (Sampled(set->TheCurves[c])) return true;
        }
    }
    return false;
}

// The kernel's steps and tables from the stages after the first curves:
// matrices and runs of curve sets, a run last.
bool Fill(Builder* b, const _cmsStageToneCurvesData* firstCurves, cmsStage* s) {
    Shaper16Kernel* k = b->k;
    CurveRun run{{}, 0};
    for (; s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) == cmsSigMatrixElemType) {
            if (run.count != 0) {
                if (k->steps == kMaxSteps) return false;
                Step& st = k->step[k->steps++];
                if (!BuildChannels(b, run, false, SampledAfter(s), st.curves)) return false;
                run.count = 0;
            }
            const auto* d = static_cast<const _cmsStageMatrixData*>(cmsStageData(s));
            if (k->steps == kMaxSteps || cmsStageInputChannels(s) != 3 || cmsStageOutputChannels(s) != 3 ||
                d == nullptr || d->Double == nullptr) {
                return false;
            }
            Matrix& m = k->matrix[k->steps];
            for (uint32_t o = 0; o < 3; ++o) {
                m.offset[o] = d->Offset == nullptr ? 0.0 : d->Offset[o];
                for (uint32_t i = 0; i < 3; ++i) m.m[o][i] = d->Double[o * 3 + i];
            }
            k->step[k->steps++].matrix = &m;
            continue;
        }
        const _cmsStageToneCurvesData* set = ThreeCurves(s);
        if (set == nullptr || run.count == kMaxJoined) return false;
        for (uint32_t c = 0; c < 3; ++c) {
            if (cmsIsToneCurveMultisegment(set->TheCurves[c])) return false;
        }
        run.sets[run.count++] = set;
    }
    if (run.count == 0) return false;
    if (k->steps == 0) {
        // The first curves join the run: each channel's words from its
        // words.
        CurveRun all{{firstCurves}, 1};
        for (uint32_t i = 0; i < run.count; ++i) all.sets[all.count++] = run.sets[i];
        return FillDirect(b, all);
    }
    if (!BuildChannels(b, run, true, false, k->last)) return false;
    for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t e = 0; e < c && k->first[c] == nullptr; ++e) {
            if (SameCurve(firstCurves->TheCurves[e], firstCurves->TheCurves[c])) k->first[c] = k->first[e];
        }
        if (k->first[c] != nullptr) continue;
        auto* table = static_cast<float*>(b->Take(65536 * sizeof(float)));
        if (table == nullptr) return false;
        for (uint32_t v = 0; v < 65536; ++v) {
            table[v] = cmsEvalToneCurveFloat(firstCurves->TheCurves[c], static_cast<cmsFloat32Number>(v) / 65535.0F);
        }
        k->first[c] = table;
    }
    return true;
}

}  // namespace

Shaper16Kernel* BuildShaper16Kernel(cmsContext context, cmsPipeline* linked, const SideLayout& in,
                                    const SideLayout& out, KernelPath path) {
    if (in.channels != 3 || out.channels != 3 || in.bytes != 2 || out.bytes != 2) return nullptr;
    for (cmsStage* s = cmsPipelineGetPtrToFirstStage(linked); s != nullptr; s = cmsStageNext(s)) {
        if (cmsStageType(s) != cmsSigCurveSetElemType && cmsStageType(s) != cmsSigMatrixElemType) return nullptr;
    }
    // The pipeline the unoptimized transform evaluates: the linked one with
    // identities taken out and adjacent matrices without offsets joined,
    // which lcms2 does even when told not to optimize.
    cmsPipeline* lut = cmsPipelineDup(linked);
    if (lut == nullptr) return nullptr;
    cmsUInt32Number inputFormat = TYPE_RGB_16, outputFormat = TYPE_RGB_16, flags = cmsFLAGS_NOOPTIMIZE;
    _cmsOptimizePipeline(context, &lut, INTENT_PERCEPTUAL, &inputFormat, &outputFormat, &flags);

    // Curves, then matrices and curves, curves last.
    cmsStage* first = cmsPipelineGetPtrToFirstStage(lut);
    const _cmsStageToneCurvesData* curves1 = ThreeCurves(first);
    auto* k = curves1 == nullptr ? nullptr
                                 : static_cast<Shaper16Kernel*>(_cmsMallocZero(context, sizeof(Shaper16Kernel)));
    if (k == nullptr) {
        cmsPipelineFree(lut);
        return nullptr;
    }
    Place(k, in, out);
    Builder b{context, k};
    const bool built = Fill(&b, curves1, cmsStageNext(first));
    cmsPipelineFree(lut);
    if (!built) {
        FreeShaper16Kernel(context, k);
        return nullptr;
    }
    k->row = k->steps == 0 ? Shaper16DirectRow : Shaper16Row;
#if DAVADUR_SHAPER_AVX2
    if (k->steps != 0 && (path == KernelPath::Auto || path == KernelPath::Avx2 || path == KernelPath::Avx512) &&
        KernelPathAvailable(KernelPath::Avx2)) {
        k->row = Avx2Shaper16Row;
    }
#endif
    (void)path;
    return k;
}

void FreeShaper16Kernel(cmsContext context, void* kernel) {
    auto* k = static_cast<Shaper16Kernel*>(kernel);
    for (uint32_t i = 0; i < k->channelCount; ++i) {
        for (cmsToneCurve* curve : k->channels[i]->curves) {
            if (curve != nullptr) cmsFreeToneCurve(curve);
        }
    }
    for (uint32_t i = 0; i < k->ownedCount; ++i) _cmsFree(context, k->owned[i]);
    _cmsFree(context, k);
}

void Shaper16Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                    cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* k = static_cast<const Shaper16Kernel*>(_cmsGetTransformUserData(cargo));
    EachLine(*k, k->row, input, output, pixelsPerLine, lineCount, stride);
}
