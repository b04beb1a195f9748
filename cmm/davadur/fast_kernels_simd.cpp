// The SSE2 and AVX2 row evaluators: the plain C rows' arithmetic with the
// four words of a node in 32-bit lanes (AVX2: two pixels, or the two planes
// of a four-input pixel, a register). Products of two 16-bit words are
// formed whole from their low and high halves, so every sum is the same
// modulo 2^32 as lcms2's and the results are the plain rows' bit for bit.
// Each function carries its own target, so the file needs no special
// compiler flags; the CPU is asked at run time. 32-bit x86 gets SSE2 only:
// its stack is not kept aligned for 32-byte spills on every platform.
#include <cstring>

#include "fast_kernels.h"
#include "fast_kernels_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define DAVADUR_HAVE_SSE2 1
#if defined(__x86_64__)
#define DAVADUR_HAVE_AVX2 1
#endif
#endif

namespace {

#if DAVADUR_HAVE_SSE2

#define DAVADUR_SSE2 __attribute__((target("sse2")))

DAVADUR_SSE2 inline __m128i LoadNode(const uint16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Eight 16-bit words times eight weights, as eight whole 32-bit products.
DAVADUR_SSE2 inline void Products(__m128i words, __m128i weights, __m128i* low, __m128i* high) {
    const __m128i lo = _mm_mullo_epi16(words, weights);
    const __m128i hi = _mm_mulhi_epu16(words, weights);
    *low = _mm_unpacklo_epi16(lo, hi);
    *high = _mm_unpackhi_epi16(lo, hi);
}

// The four weights of a tetrahedron as [w0 x4 | w1 x4] and [w2 x4 | w3 x4].
DAVADUR_SSE2 inline void TetraWeights(const Tetra& t, __m128i* wa, __m128i* wb) {
    const __m128i w = _mm_set_epi32(0, 0, static_cast<int>(t.w2 | t.w3 << 16), static_cast<int>(t.w0 | t.w1 << 16));
    const __m128i pairs = _mm_unpacklo_epi16(w, w);
    *wa = _mm_unpacklo_epi32(pairs, pairs);
    *wb = _mm_unpackhi_epi32(pairs, pairs);
}

// RoundTetra over four words.
DAVADUR_SSE2 inline __m128i RoundTetraSse2(__m128i c0, __m128i sum) {
    __m128i rest = _mm_add_epi32(sum, _mm_set1_epi32(0x8001));
    rest = _mm_add_epi32(rest, _mm_srai_epi32(rest, 16));
    return _mm_and_si128(_mm_add_epi32(c0, _mm_srai_epi32(rest, 16)), _mm_set1_epi32(0xFFFF));
}

DAVADUR_SSE2 inline __m128i TetraSse2(const uint16_t* p, const Tetra& t) {
    const __m128i p0 = LoadNode(p);
    __m128i wa, wb;
    TetraWeights(t, &wa, &wb);
    __m128i q0, q1, q2, q3;
    Products(_mm_unpacklo_epi64(p0, LoadNode(p + t.o1)), wa, &q0, &q1);
    Products(_mm_unpacklo_epi64(LoadNode(p + t.o2), LoadNode(p + t.o3)), wb, &q2, &q3);
    const __m128i sum = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(q1, q2), q3), q0);
    return RoundTetraSse2(_mm_unpacklo_epi16(p0, _mm_setzero_si128()), sum);
}

// Four 32-bit lanes of at most 0xFFFF as words, twice: [a | b].
DAVADUR_SSE2 inline __m128i PackWords(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(0x8000);
    return _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)), _mm_set1_epi16(-0x8000));
}

// RoundLine over four words: (hi - lo) * w is hi * w - lo * w modulo 2^32.
DAVADUR_SSE2 inline __m128i RoundLineSse2(__m128i lo, __m128i hi, uint32_t weight) {
    __m128i qlo, qhi;
    Products(PackWords(lo, hi), _mm_set1_epi16(static_cast<short>(weight)), &qlo, &qhi);
    const __m128i dif = _mm_add_epi32(_mm_sub_epi32(qhi, qlo), _mm_set1_epi32(0x8000));
    return _mm_and_si128(_mm_add_epi32(_mm_srli_epi32(dif, 16), lo), _mm_set1_epi32(0xFFFF));
}

// WordToByte over four words, as (t - (t >> 8)) >> 8 with t = v + 128:
// the same byte for every v from 0 to 0xFFFF, in fewer steps.
DAVADUR_SSE2 inline __m128i WordsToBytes(__m128i v) {
    const __m128i t = _mm_add_epi32(v, _mm_set1_epi32(128));
    return _mm_srli_epi32(_mm_sub_epi32(t, _mm_srli_epi32(t, 8)), 8);
}

template <typename Sample, uint32_t N>
DAVADUR_SSE2 inline void StoreSse2(uint8_t* dst, __m128i v) {
    if constexpr (sizeof(Sample) == 1) {
        const __m128i b = WordsToBytes(v);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(b, b), _mm_setzero_si128());
        const auto bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(dst, &bytes, N);
    } else {
        uint16_t words[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), PackWords(v, v));
        std::memcpy(dst, words, 2 * N);
    }
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
DAVADUR_SSE2 inline void Sse2PixelAt(const FastKernel& k, const RowFields& f, const uint8_t* in, uint8_t* out) {
    const Cell cell = LocateCell<NIn, In>(k, f.table, f.samples, in + f.inFirst);
    __m128i v = TetraSse2(cell.p, cell.t);
    if constexpr (NIn == 4) v = RoundLineSse2(v, TetraSse2(cell.p + cell.line.step, cell.t), cell.line.rest);
    StoreSse2<Out, NOut>(out + f.outFirst, v);
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
DAVADUR_SSE2 void Sse2RowOf(const FastKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const RowFields f = FieldsOf(k);
    for (uint32_t i = 0; i < pixels; ++i, in += f.inPixel, out += f.outPixel) {
        Sse2PixelAt<NIn, NOut, In, Out>(k, f, in, out);
    }
}

// Everything a pixel calls inlined: no call, no spilled cell.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
DAVADUR_SSE2 __attribute__((flatten)) void Sse2PixelOf(const FastKernel& k, const uint8_t* in, uint8_t* out) {
    Sse2PixelAt<NIn, NOut, In, Out>(k, FieldsOf(k), in, out);
}

#if DAVADUR_HAVE_AVX2

#define DAVADUR_AVX2 __attribute__((target("avx2")))

DAVADUR_AVX2 inline __m256i Join(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

DAVADUR_AVX2 inline void Products256(__m256i words, __m256i weights, __m256i* low, __m256i* high) {
    const __m256i lo = _mm256_mullo_epi16(words, weights);
    const __m256i hi = _mm256_mulhi_epu16(words, weights);
    *low = _mm256_unpacklo_epi16(lo, hi);
    *high = _mm256_unpackhi_epi16(lo, hi);
}

// Two tetrahedra at once, one in each 128-bit lane: corners p[0..3] of the
// first, r[0..3] of the second, weights [w0 w0 w0 w0 w1 w1 w1 w1] and
// [w2.. w3..] of each.
DAVADUR_AVX2 inline __m256i TetraPairAvx2(const uint16_t* const p[4], const uint16_t* const r[4], __m256i wa,
                                          __m256i wb) {
    const __m128i p0 = LoadNode(p[0]);
    const __m128i r0 = LoadNode(r[0]);
    const __m256i a = Join(_mm_unpacklo_epi64(p0, LoadNode(p[1])), _mm_unpacklo_epi64(r0, LoadNode(r[1])));
    const __m256i b = Join(_mm_unpacklo_epi64(LoadNode(p[2]), LoadNode(p[3])),
                           _mm_unpacklo_epi64(LoadNode(r[2]), LoadNode(r[3])));
    __m256i q0, q1, q2, q3;
    Products256(a, wa, &q0, &q1);
    Products256(b, wb, &q2, &q3);
    const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(q1, q2), q3), q0);
    __m256i rest = _mm256_add_epi32(sum, _mm256_set1_epi32(0x8001));
    rest = _mm256_add_epi32(rest, _mm256_srai_epi32(rest, 16));
    const __m256i c0 = _mm256_cvtepu16_epi32(_mm_unpacklo_epi64(p0, r0));
    return _mm256_and_si256(_mm256_add_epi32(c0, _mm256_srai_epi32(rest, 16)), _mm256_set1_epi32(0xFFFF));
}

DAVADUR_AVX2 inline void Weights256(const Tetra& s, const Tetra& t, __m256i* wa, __m256i* wb) {
    __m128i sa, sb, ta, tb;
    TetraWeights(s, &sa, &sb);
    TetraWeights(t, &ta, &tb);
    *wa = Join(sa, ta);
    *wb = Join(sb, tb);
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
DAVADUR_AVX2 void Avx2RowOf(const FastKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const RowFields f = FieldsOf(k);
    uint32_t i = 0;
    if constexpr (NIn == 3) {
        // Two pixels a step.
        for (; i + 2 <= pixels; i += 2, in += 2 * f.inPixel, out += 2 * f.outPixel) {
            const uint8_t* src0 = in + f.inFirst;
            const uint8_t* src1 = src0 + f.inPixel;
            const Cell cs = LocateCell<NIn, In>(k, f.table, f.samples, src0);
            const Cell ct = LocateCell<NIn, In>(k, f.table, f.samples, src1);
            const Tetra& s = cs.t;
            const Tetra& t = ct.t;
            const uint16_t* const ps[4] = {cs.p, cs.p + s.o1, cs.p + s.o2, cs.p + s.o3};
            const uint16_t* const pt[4] = {ct.p, ct.p + t.o1, ct.p + t.o2, ct.p + t.o3};
            __m256i wa, wb;
            Weights256(s, t, &wa, &wb);
            const __m256i v = TetraPairAvx2(ps, pt, wa, wb);
            StoreSse2<Out, NOut>(out + f.outFirst, _mm256_castsi256_si128(v));
            StoreSse2<Out, NOut>(out + f.outPixel + f.outFirst, _mm256_extracti128_si256(v, 1));
        }
        Sse2RowOf<NIn, NOut, In, Out>(k, in, out, pixels - i);
    } else {
        // One pixel a step: its two planes side by side.
        for (; i < pixels; ++i, in += f.inPixel, out += f.outPixel) {
            const uint8_t* src = in + f.inFirst;
            const Cell cell = LocateCell<NIn, In>(k, f.table, f.samples, src);
            const Tetra& t = cell.t;
            const uint16_t* p = cell.p;
            const uint16_t* q = p + cell.line.step;
            const uint16_t* const cp[4] = {p, p + t.o1, p + t.o2, p + t.o3};
            const uint16_t* const cq[4] = {q, q + t.o1, q + t.o2, q + t.o3};
            __m128i wa, wb;
            TetraWeights(t, &wa, &wb);
            const __m256i v = TetraPairAvx2(cp, cq, _mm256_broadcastsi128_si256(wa), _mm256_broadcastsi128_si256(wb));
            StoreSse2<Out, NOut>(out + f.outFirst,
                                 RoundLineSse2(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1), cell.line.rest));
        }
    }
}

#endif  // DAVADUR_HAVE_AVX2

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Sse2Family {
    static constexpr KernelRowFn fn = Sse2RowOf<NIn, NOut, In, Out>;
};

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Sse2PixelFamily {
    static constexpr KernelPixelFn fn = Sse2PixelOf<NIn, NOut, In, Out>;
};

#if DAVADUR_HAVE_AVX2
template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Avx2Family {
    static constexpr KernelRowFn fn = Avx2RowOf<NIn, NOut, In, Out>;
};
#endif

#endif  // DAVADUR_HAVE_SSE2

}  // namespace

KernelRowFn Sse2Row(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_SSE2
    return Select<Sse2Family>(inChannels, outChannels, inBytes, outBytes);
#else
    (void)inChannels, (void)outChannels, (void)inBytes, (void)outBytes;
    return nullptr;
#endif
}

KernelPixelFn Sse2Pixel(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_SSE2
    return Select<Sse2PixelFamily>(inChannels, outChannels, inBytes, outBytes);
#else
    (void)inChannels, (void)outChannels, (void)inBytes, (void)outBytes;
    return nullptr;
#endif
}

KernelRowFn Avx2Row(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_AVX2
    return Select<Avx2Family>(inChannels, outChannels, inBytes, outBytes);
#else
    (void)inChannels, (void)outChannels, (void)inBytes, (void)outBytes;
    return nullptr;
#endif
}

bool KernelPathAvailable(KernelPath path) {
    switch (path) {
    case KernelPath::Auto:
    case KernelPath::PlainC:
        return true;
    case KernelPath::Sse2:
#if DAVADUR_HAVE_SSE2
        __builtin_cpu_init();  // may run before the constructors that would do it
        return __builtin_cpu_supports("sse2");
#else
        return false;
#endif
    case KernelPath::Avx2:
#if DAVADUR_HAVE_AVX2
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}
