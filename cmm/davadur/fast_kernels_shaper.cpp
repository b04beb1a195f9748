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
    if ((path == KernelPath::Auto || path == KernelPath::Avx2) && KernelPathAvailable(KernelPath::Avx2)) {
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
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (cmsUInt32Number line = 0; line < lineCount; ++line) {
        k->row(*k, in, out, pixelsPerLine);
        in += stride->BytesPerLineIn;
        out += stride->BytesPerLineOut;
    }
}

// ---------------------------------------------------------------------------
// 16-bit matrix-shaper pairs

namespace {

// An output curve from a table over 0..1 in steps of 2^-16, and one over
// 0..2^-10 in steps of 2^-22: a parametric curve's slope grows without
// bound towards 0 (a pure gamma's inverse), and the coarse table's linear
// steps would be steps off below 2^-10. Below 2^-16, and outside 0..1, the
// curve is evaluated exactly; 0 itself (black) has its word.
constexpr float kDarkFrom = 1.0f / 1024;
constexpr float kExactBelow = 1.0f / 65536;

struct OutputCurve {
    cmsToneCurve* curve;   // a copy, evaluated exactly outside the tables
    float samples[65538];  // the curve at i / 2^16, and the last again
    float dark[4098];      // the curve at i / 2^22, and the last again
    uint16_t zero;         // the word at 0
};

}  // namespace

struct Shaper16Kernel {
    uint32_t inPixel, outPixel, inFirst, outFirst;
    float first[3][65536];  // per input sample: the first curve at v / 65535
    double matrix[3][3];    // [output sample][input sample]: the matrices joined
    double offset[3];       // per output sample
    OutputCurve second[3];  // per output sample
};

namespace {

// The output word of one output sample, by lcms2's float pipeline: from
// the table where it is as good (rounded in float: at most the rounding of
// a value within a hair of a half step differs), else evaluated.
inline uint16_t OutputWord(const OutputCurve& c, float x) {
    float y;
    if (x >= kDarkFrom && x <= 1.0f) {
        const float at = x * 65536.0f;
        const auto i = static_cast<uint32_t>(at);
        y = c.samples[i] + (at - static_cast<float>(i)) * (c.samples[i + 1] - c.samples[i]);
    } else if (x >= kExactBelow && x < kDarkFrom) {
        const float at = x * 4194304.0f;
        const auto i = static_cast<uint32_t>(at);
        y = c.dark[i] + (at - static_cast<float>(i)) * (c.dark[i + 1] - c.dark[i]);
    } else if (x == 0.0f) {
        return c.zero;
    } else {
        return static_cast<uint16_t>(QuickSaturateWord(cmsEvalToneCurveFloat(c.curve, x) * 65535.0));
    }
    y = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
    // y is 0..1 here: adding a half and truncating rounds half up, and
    // costs less than lrint, a call without -fno-math-errno.
    return static_cast<uint16_t>(y * 65535.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

void Shaper16Row(const Shaper16Kernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    // Copied: the stores through byte pointers may alias the kernel.
    float m[3][3], off[3];
    for (int o = 0; o < 3; ++o) {
        off[o] = static_cast<float>(k.offset[o]);
        for (int i = 0; i < 3; ++i) m[o][i] = static_cast<float>(k.matrix[o][i]);
    }
    const uint32_t inPixel = k.inPixel, outPixel = k.outPixel;
    in += k.inFirst;
    out += k.outFirst;
    for (uint32_t p = 0; p < pixels; ++p, in += inPixel, out += outPixel) {
        uint16_t words[3];
        std::memcpy(words, in, sizeof words);
        const float v0 = k.first[0][words[0]], v1 = k.first[1][words[1]], v2 = k.first[2][words[2]];
        for (int o = 0; o < 3; ++o) {
            words[o] = OutputWord(k.second[o], v0 * m[o][0] + v1 * m[o][1] + v2 * m[o][2] + off[o]);
        }
        std::memcpy(out, words, sizeof words);
    }
}

}  // namespace

Shaper16Kernel* BuildShaper16Kernel(cmsContext context, cmsPipeline* linked, const SideLayout& in,
                                    const SideLayout& out) {
    if (in.channels != 3 || out.channels != 3 || in.bytes != 2 || out.bytes != 2) return nullptr;
    // Curves, one or more 3x3 matrices, curves; nothing else.
    cmsStage* first = cmsPipelineGetPtrToFirstStage(linked);
    const _cmsStageToneCurvesData* curves1 = ThreeCurves(first);
    if (curves1 == nullptr) return nullptr;
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double off[3] = {0, 0, 0};
    cmsStage* s = cmsStageNext(first);
    uint32_t matrices = 0;
    for (; s != nullptr && cmsStageType(s) == cmsSigMatrixElemType; s = cmsStageNext(s), ++matrices) {
        if (cmsStageInputChannels(s) != 3 || cmsStageOutputChannels(s) != 3) return nullptr;
        const auto* d = static_cast<const _cmsStageMatrixData*>(cmsStageData(s));
        if (d == nullptr || d->Double == nullptr) return nullptr;
        double nm[3][3], no[3];
        for (int i = 0; i < 3; ++i) {
            no[i] = d->Offset == nullptr ? 0 : d->Offset[i];
            for (int j = 0; j < 3; ++j) {
                nm[i][j] = 0;
                for (int t = 0; t < 3; ++t) nm[i][j] += d->Double[i * 3 + t] * m[t][j];
                no[i] += d->Double[i * 3 + j] * off[j];
            }
        }
        std::memcpy(m, nm, sizeof m);
        std::memcpy(off, no, sizeof off);
    }
    const _cmsStageToneCurvesData* curves2 = ThreeCurves(s);
    if (matrices == 0 || curves2 == nullptr || cmsStageNext(s) != nullptr) return nullptr;
    for (uint32_t c = 0; c < 3; ++c) {
        if (cmsGetToneCurveParametricType(curves2->TheCurves[c]) == 0) return nullptr;
    }

    auto* k = static_cast<Shaper16Kernel*>(_cmsMallocZero(context, sizeof(Shaper16Kernel)));
    if (k == nullptr) return nullptr;
    k->inPixel = in.pixelBytes;
    k->outPixel = out.pixelBytes;
    k->inFirst = in.first;
    k->outFirst = out.first;
    for (uint32_t c = 0; c < 3; ++c) {
        float* table = k->first[in.sampleOf[c]];
        for (uint32_t v = 0; v < 65536; ++v) {
            table[v] = cmsEvalToneCurveFloat(curves1->TheCurves[c], static_cast<cmsFloat32Number>(v) / 65535.0F);
        }
        OutputCurve& oc = k->second[out.sampleOf[c]];
        oc.curve = cmsDupToneCurve(curves2->TheCurves[c]);
        if (oc.curve == nullptr) {
            FreeShaper16Kernel(context, k);
            return nullptr;
        }
        for (uint32_t i = 0; i <= 65536; ++i) {
            oc.samples[i] = cmsEvalToneCurveFloat(oc.curve, static_cast<cmsFloat32Number>(i / 65536.0));
        }
        oc.samples[65537] = oc.samples[65536];
        for (uint32_t i = 0; i <= 4096; ++i) {
            oc.dark[i] = cmsEvalToneCurveFloat(oc.curve, static_cast<cmsFloat32Number>(i / 4194304.0));
        }
        oc.dark[4097] = oc.dark[4096];
        oc.zero = static_cast<uint16_t>(QuickSaturateWord(cmsEvalToneCurveFloat(oc.curve, 0.0f) * 65535.0));
    }
    for (uint32_t o = 0; o < 3; ++o) {
        k->offset[out.sampleOf[o]] = off[o];
        for (uint32_t i = 0; i < 3; ++i) k->matrix[out.sampleOf[o]][in.sampleOf[i]] = m[o][i];
    }
    return k;
}

void FreeShaper16Kernel(cmsContext context, void* kernel) {
    auto* k = static_cast<Shaper16Kernel*>(kernel);
    for (const OutputCurve& c : k->second) {
        if (c.curve != nullptr) cmsFreeToneCurve(c.curve);
    }
    _cmsFree(context, k);
}

void Shaper16Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                    cmsUInt32Number lineCount, const cmsStride* stride) {
    const auto* k = static_cast<const Shaper16Kernel*>(_cmsGetTransformUserData(cargo));
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    for (cmsUInt32Number line = 0; line < lineCount; ++line) {
        Shaper16Row(*k, in, out, pixelsPerLine);
        in += stride->BytesPerLineIn;
        out += stride->BytesPerLineOut;
    }
}
