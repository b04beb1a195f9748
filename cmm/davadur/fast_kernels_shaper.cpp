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
