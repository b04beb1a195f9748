// The SSE2 and AVX2 row evaluators: the plain C rows' arithmetic with the
// four words of a node in 32-bit lanes (SSE2: one pixel at a time), or with
// one pixel a 32-bit lane (AVX2: eight pixels a step, from their samples to
// their results, for three 8-bit inputs and 8-bit outputs). Products of two
// 16-bit words are formed whole from their low and high halves, so every
// sum is the same modulo 2^32 as lcms2's and the results are the plain
// rows' bit for bit. Each function carries its own target, so the file
// needs no special compiler flags; the CPU is asked at run time. 32-bit x86
// gets SSE2 only: its stack is not kept aligned for 32-byte spills on every
// platform.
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

DAVADUR_SSE2 inline __m128i LoadNode(const uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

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

// RoundTetraFixed over four words: the sum's division by 0xFFFF (toward
// zero, as C divides) done on its magnitude, (a + (a >> 16) + 1) >> 16
// being a / 0xFFFF for every a up to 2^31.
DAVADUR_SSE2 inline __m128i RoundTetraFixedSse2(__m128i c0, __m128i sum) {
    const __m128i n = _mm_add_epi32(sum, _mm_set1_epi32(0x7FFF));
    const __m128i sign = _mm_srai_epi32(n, 31);
    const __m128i a = _mm_sub_epi32(_mm_xor_si128(n, sign), sign);
    __m128i q = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(a, _mm_srli_epi32(a, 16)), _mm_set1_epi32(1)), 16);
    q = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
    const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(sum, q), _mm_set1_epi32(0x8000)), 16);
    return _mm_and_si128(_mm_add_epi32(c0, rounded), _mm_set1_epi32(0xFFFF));
}

template <bool Fixed = false>
DAVADUR_SSE2 inline __m128i TetraSse2(const uint16_t* p, const Tetra& t) {
    const __m128i p0 = LoadNode(p);
    __m128i wa, wb;
    TetraWeights(t, &wa, &wb);
    __m128i q0, q1, q2, q3;
    Products(_mm_unpacklo_epi64(p0, LoadNode(p + t.o1)), wa, &q0, &q1);
    Products(_mm_unpacklo_epi64(LoadNode(p + t.o2), LoadNode(p + t.o3)), wb, &q2, &q3);
    const __m128i sum = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(q1, q2), q3), q0);
    const __m128i c0 = _mm_unpacklo_epi16(p0, _mm_setzero_si128());
    return Fixed ? RoundTetraFixedSse2(c0, sum) : RoundTetraSse2(c0, sum);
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

template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
DAVADUR_SSE2 inline void Sse2PixelAt(const FastKernel& k, const RowFields& f, const uint8_t* in, uint8_t* out) {
    const Cell cell = LocateCell<NIn, In>(k, f.table, f.samples, in + f.inFirst);
    __m128i v = TetraSse2<Fixed>(cell.p, cell.t);
    if constexpr (NIn == 4) {
        v = RoundLineSse2(v, TetraSse2<Fixed>(cell.p + cell.line.step, cell.t), cell.line.rest);
    }
    StoreSse2<Out, NOut>(out + f.outFirst, v);
}

// Flattened, as the wide rows are: with this many rows in the file GCC
// stops inlining the pixel's helpers into them on its own (SSE2's CMYK row
// took a fifth longer).
template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
DAVADUR_SSE2 __attribute__((flatten)) void Sse2RowOf(const FastKernel& k, const uint8_t* in, uint8_t* out,
                                                     uint32_t pixels) {
    const RowFields f = FieldsOf(k);
    for (uint32_t i = 0; i < pixels; ++i, in += f.inPixel, out += f.outPixel) {
        Sse2PixelAt<NIn, NOut, In, Out, Fixed>(k, f, in, out);
    }
}

// Everything a pixel calls inlined: no call, no spilled cell.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
DAVADUR_SSE2 __attribute__((flatten)) void Sse2PixelOf(const FastKernel& k, const uint8_t* in, uint8_t* out) {
    Sse2PixelAt<NIn, NOut, In, Out, Fixed>(k, FieldsOf(k), in, out);
}

#if DAVADUR_HAVE_AVX2

#define DAVADUR_AVX2 __attribute__((target("avx2")))

// Where eight values fall on one axis, by LocateWord's rule: the node
// offset, the step to the next node and the weight, in 32-bit lanes. `word`
// is the 16-bit value (an 8-bit one times 257), `scaled` that times the
// domain, below 0xFFFF * 255. The division by 0xFFFF is
// (n + (n >> 16) + 1) >> 16, the same quotient for every n below
// 2^24 + 2^15, which n = scaled + 0x7FFF stays under.
struct Axis8 {
    __m256i offset, step, rest;
};

DAVADUR_AVX2 inline Axis8 LocateLanes(__m256i word, __m256i scaled, __m256i stride) {
    const __m256i n = _mm256_add_epi32(scaled, _mm256_set1_epi32(0x7FFF));
    const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(n, _mm256_srli_epi32(n, 16)),
                                                         _mm256_set1_epi32(1)),
                                        16);
    const __m256i f = _mm256_add_epi32(scaled, q);
    const __m256i atEnd = _mm256_cmpeq_epi32(word, _mm256_set1_epi32(0xFFFF));
    return Axis8{_mm256_mullo_epi32(_mm256_srli_epi32(f, 16), stride), _mm256_andnot_si256(atEnd, stride),
                 _mm256_and_si256(f, _mm256_set1_epi32(0xFFFF))};
}

// `a` where `select` is set, else `b`.
DAVADUR_AVX2 inline __m256i Pick(__m256i select, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, select); }

// The four corners of eight pixels' tetrahedra (as table word offsets,
// kept in memory for the loads that take them) and their weights,
// OrderTetra's choice made per lane: the largest weight's axis is the first
// of x, y, z that has it, the smallest's the last, so the two differ even
// when all three weights are equal (which of two equal axes is taken
// changes nothing, see OrderTetra).
struct Tetra8 {
    uint32_t corner[8][8];  // the lower plane's four corners, then (four inputs) the upper's
    __m256i weight[4];      // w0..w3, each at most 0xFFFF
    __m256i line;           // four inputs: the weight towards the upper plane
};

// `plane` is the offset of the lower plane (four inputs; zero for three).
DAVADUR_AVX2 inline void OrderTetra8(const Axis8& x, const Axis8& y, const Axis8& z, __m256i plane, Tetra8* t) {
    const __m256i hi = _mm256_max_epu32(_mm256_max_epu32(x.rest, y.rest), z.rest);
    const __m256i lo = _mm256_min_epu32(_mm256_min_epu32(x.rest, y.rest), z.rest);
    const __m256i mid = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(x.rest, y.rest), z.rest),
                                         _mm256_add_epi32(hi, lo));
    const __m256i stepHi = Pick(_mm256_cmpeq_epi32(x.rest, hi), x.step,
                                Pick(_mm256_cmpeq_epi32(y.rest, hi), y.step, z.step));
    const __m256i stepLo = Pick(_mm256_cmpeq_epi32(z.rest, lo), z.step,
                                Pick(_mm256_cmpeq_epi32(y.rest, lo), y.step, x.step));
    const __m256i total = _mm256_add_epi32(_mm256_add_epi32(x.step, y.step), z.step);
    const __m256i base = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(x.offset, y.offset), z.offset), plane);
    const __m256i corners[4] = {base, _mm256_add_epi32(base, stepHi),
                                _mm256_add_epi32(base, _mm256_sub_epi32(total, stepLo)), _mm256_add_epi32(base, total)};
    for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(t->corner[k]), corners[k]);
    t->weight[0] = hi;
    t->weight[1] = _mm256_sub_epi32(hi, mid);
    t->weight[2] = _mm256_sub_epi32(mid, lo);
    t->weight[3] = lo;
}

// The constants of one row. Axes 0-2 are the tetrahedron's, axis 3 (four
// inputs) the linear one; three inputs take samples 0, 1, 2 in that order,
// four the samples the kernel's cellSamples name.
struct Locator8 {
    __m256i at;        // byte offset of each lane's first sample from the step's first pixel
    __m256i scale[4];  // domain, times 257 for 8-bit samples
    __m256i stride[4];
    __m128i shift[4];   // four inputs: the axis' sample's bit offset in its 32-bit load
    __m256i second[4];  // four 16-bit inputs: all ones where that load is the second one
    bool packed;        // pixels of their color samples alone, the first at the pixel's start
};

template <uint32_t NIn, typename In>
DAVADUR_AVX2 inline Locator8 MakeLocator8(const FastKernel& k, const RowFields& f) {
    Locator8 l;
    l.at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                               _mm256_set1_epi32(static_cast<int>(f.inPixel))),
                            _mm256_set1_epi32(static_cast<int>(f.inFirst)));
    for (uint32_t j = 0; j < NIn; ++j) {
        const uint32_t s = NIn == 3 ? j : f.samples[j];
        l.scale[j] = _mm256_set1_epi32(static_cast<int>((sizeof(In) == 1 ? 257 : 1) * k.domain[s]));
        l.stride[j] = _mm256_set1_epi32(static_cast<int>(k.stride[s]));
        l.shift[j] = _mm_cvtsi32_si128(static_cast<int>(sizeof(In) == 1 ? 8 * s : 16 * (s & 1)));
        l.second[j] = _mm256_set1_epi32(sizeof(In) == 2 && s >= 2 ? -1 : 0);
    }
    // Three 16-bit samples a pixel span the 128-bit lanes unevenly: they
    // keep the gathers.
    l.packed = f.inFirst == 0 && f.inPixel == NIn * sizeof(In) && !(NIn == 3 && sizeof(In) == 2);
    return l;
}

// The bits Locate8's gathers read, from eight packed pixels of three 8-bit
// or four 8- or 16-bit samples in plain loads and shuffles (the gathers are
// slow on some CPUs: with them AMD family 25 took 2.8 ms for the AVX2 RGB
// row's megapixel against 2.2, and 5.6 for CMYK16 against 4.4): nothing
// past the eighth pixel is read.
template <uint32_t NIn, typename In>
DAVADUR_AVX2 inline void LoadPacked8(const uint8_t* in, __m256i* first, __m256i* second) {
    if constexpr (sizeof(In) == 1 && NIn == 4) {
        *first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    } else if constexpr (sizeof(In) == 1) {
        // Bytes 0-15 and 8-23: pixels 0-3 from the start of the low 128
        // bits, 4-7 from the fifth byte of the high.
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8)), 1);
        *first = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5,
                                                             6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1));
    } else {
        // Pixels 0-3 and 4-7, then the first and second 32 bits of each,
        // in order.
        const __m256 a = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
        const __m256 b = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)));
        *first = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), 0xD8);
        *second = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD)), 0xD8);
    }
}

// The tetrahedra of the eight pixels from `in` (and, for four inputs, the
// corners on the upper plane and the weight towards it). Each pixel's
// samples are read in 32-bit loads: for three inputs they take a byte
// (8-bit samples) or a word (16-bit) past them.
template <uint32_t NIn, typename In>
DAVADUR_AVX2 inline void Locate8(const Locator8& l, const uint8_t* in, Tetra8* t) {
    const auto* base = reinterpret_cast<const int*>(in);
    __m256i v[4];
    __m256i first, second;
    if (l.packed) {
        LoadPacked8<NIn, In>(in, &first, &second);
    } else {
        first = _mm256_i32gather_epi32(base, l.at, 1);
        if constexpr (sizeof(In) == 2) {
            second = _mm256_i32gather_epi32(base, _mm256_add_epi32(l.at, _mm256_set1_epi32(4)), 1);
        }
    }
    if constexpr (sizeof(In) == 1) {
        const __m256i samples = first;
        const __m256i byte = _mm256_set1_epi32(0xFF);
        for (uint32_t j = 0; j < NIn; ++j) {
            const __m256i at = NIn == 3 ? _mm256_srli_epi32(samples, static_cast<int>(8 * j))
                                        : _mm256_srl_epi32(samples, l.shift[j]);
            v[j] = _mm256_and_si256(at, byte);
        }
    } else {
        const __m256i word = _mm256_set1_epi32(0xFFFF);
        if constexpr (NIn == 3) {
            v[0] = _mm256_and_si256(first, word);
            v[1] = _mm256_srli_epi32(first, 16);
            v[2] = _mm256_and_si256(second, word);
        } else {
            for (uint32_t j = 0; j < 4; ++j) {
                v[j] = _mm256_and_si256(_mm256_srl_epi32(Pick(l.second[j], second, first), l.shift[j]), word);
            }
        }
    }
    Axis8 axes[4];
    for (uint32_t j = 0; j < NIn; ++j) {
        const __m256i scaled = _mm256_mullo_epi32(v[j], l.scale[j]);
        const __m256i word = sizeof(In) == 1 ? _mm256_mullo_epi32(v[j], _mm256_set1_epi32(257)) : v[j];
        axes[j] = LocateLanes(word, scaled, l.stride[j]);
    }
    if constexpr (NIn == 3) {
        OrderTetra8(axes[0], axes[1], axes[2], _mm256_setzero_si256(), t);
    } else {
        OrderTetra8(axes[0], axes[1], axes[2], axes[3].offset, t);
        for (int c = 0; c < 4; ++c) {
            const __m256i lower = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t->corner[c]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t->corner[4 + c]), _mm256_add_epi32(lower, axes[3].step));
        }
        t->line = axes[3].rest;
    }
}

// Four pixels' nodes of corner k, one a 64-bit lane: pixels 0-3 (half 0)
// or 4-7. Loaded one by one: measured faster here than a gather.
template <int Half>
DAVADUR_AVX2 inline __m256i NodesOf(const uint16_t* table, const uint32_t corner[8]) {
    const __m128i a = _mm_unpacklo_epi64(LoadNode(table + corner[4 * Half]), LoadNode(table + corner[4 * Half + 1]));
    const __m128i b = _mm_unpacklo_epi64(LoadNode(table + corner[4 * Half + 2]),
                                         LoadNode(table + corner[4 * Half + 3]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Four pixels' weights, each pixel's repeated over its node's four words.
template <int Half>
DAVADUR_AVX2 inline __m256i SpreadWeights(__m256i weights) {
    const __m128i four = Half == 0 ? _mm256_castsi256_si128(weights) : _mm256_extracti128_si256(weights, 1);
    const __m256i repeat = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1, 0, 1, 8,
                                            9, 8, 9, 8, 9, 8, 9);
    return _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(four), repeat);
}

// RoundTetra over eight words.
DAVADUR_AVX2 inline __m256i RoundTetra8(__m256i c0, __m256i sum) {
    __m256i rest = _mm256_add_epi32(sum, _mm256_set1_epi32(0x8001));
    rest = _mm256_add_epi32(rest, _mm256_srai_epi32(rest, 16));
    return _mm256_and_si256(_mm256_add_epi32(c0, _mm256_srai_epi32(rest, 16)), _mm256_set1_epi32(0xFFFF));
}

// RoundTetraFixed over eight words, as RoundTetraFixedSse2 has it: the
// quotient formed on the magnitude, then given the dividend's sign.
DAVADUR_AVX2 inline __m256i RoundTetraFixed8(__m256i c0, __m256i sum) {
    const __m256i n = _mm256_add_epi32(sum, _mm256_set1_epi32(0x7FFF));
    const __m256i a = _mm256_abs_epi32(n);
    const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(a, _mm256_srli_epi32(a, 16)),
                                                         _mm256_set1_epi32(1)),
                                        16);
    const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(sum, _mm256_sign_epi32(q, n)),
                                                               _mm256_set1_epi32(0x8000)),
                                              16);
    return _mm256_and_si256(_mm256_add_epi32(c0, rounded), _mm256_set1_epi32(0xFFFF));
}

// RoundLine over eight words: (hi - lo) * w modulo 2^32, as the plain row
// forms it in unsigned arithmetic.
DAVADUR_AVX2 inline __m256i RoundLine8(__m256i lo, __m256i hi, __m256i weight) {
    const __m256i dif = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(hi, lo), weight),
                                         _mm256_set1_epi32(0x8000));
    return _mm256_and_si256(_mm256_add_epi32(_mm256_srli_epi32(dif, 16), lo), _mm256_set1_epi32(0xFFFF));
}

// WordToByte over eight words, as WordsToBytes has it.
DAVADUR_AVX2 inline __m256i WordsToBytes8(__m256i v) {
    const __m256i b = _mm256_add_epi32(v, _mm256_set1_epi32(128));
    return _mm256_srli_epi32(_mm256_sub_epi32(b, _mm256_srli_epi32(b, 8)), 8);
}

// One plane's results for four pixels, from corners `first`..`first` + 3:
// pixels 0 and 2 of the four in *a, 1 and 3 in *b, a word a 32-bit lane.
// Sums are formed modulo 2^32 from whole 32-bit products, as in the SSE2
// rows.
template <int Half, bool Fixed>
DAVADUR_AVX2 inline void Plane4(const uint16_t* table, const Tetra8& t, int first, __m256i* a, __m256i* b) {
    __m256i sumA = _mm256_setzero_si256();
    __m256i sumB = _mm256_setzero_si256();
    __m256i c0A = sumA, c0B = sumB;
    for (int k = 0; k < 4; ++k) {
        const __m256i nodes = NodesOf<Half>(table, t.corner[first + k]);
        const __m256i w = SpreadWeights<Half>(t.weight[k]);
        const __m256i lo = _mm256_mullo_epi16(nodes, w);
        const __m256i hi = _mm256_mulhi_epu16(nodes, w);
        const __m256i pa = _mm256_unpacklo_epi16(lo, hi);
        const __m256i pb = _mm256_unpackhi_epi16(lo, hi);
        if (k == 0) {
            sumA = _mm256_sub_epi32(sumA, pa);
            sumB = _mm256_sub_epi32(sumB, pb);
            c0A = _mm256_unpacklo_epi16(nodes, _mm256_setzero_si256());
            c0B = _mm256_unpackhi_epi16(nodes, _mm256_setzero_si256());
        } else {
            sumA = _mm256_add_epi32(sumA, pa);
            sumB = _mm256_add_epi32(sumB, pb);
        }
    }
    *a = Fixed ? RoundTetraFixed8(c0A, sumA) : RoundTetra8(c0A, sumA);
    *b = Fixed ? RoundTetraFixed8(c0B, sumB) : RoundTetra8(c0B, sumB);
}

// The results of four pixels as 16 words (bytes, for 8-bit output, still
// one a word): pixels 0 and 1 in the low 128 bits, 2 and 3 in the high.
// Four inputs: both planes, and the line between them with each pixel's
// weight spread over the lanes of its words.
template <int Half, uint32_t NIn, typename Out, bool Fixed>
DAVADUR_AVX2 inline __m256i FourPixels(const uint16_t* table, const Tetra8& t) {
    __m256i a, b;
    Plane4<Half, Fixed>(table, t, 0, &a, &b);
    if constexpr (NIn == 4) {
        __m256i ua, ub;
        Plane4<Half, Fixed>(table, t, 4, &ua, &ub);
        const __m256i lineA = _mm256_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2);
        const __m256i half = _mm256_set1_epi32(4 * Half);
        const __m256i wa = _mm256_permutevar8x32_epi32(t.line, _mm256_add_epi32(lineA, half));
        const __m256i wb = _mm256_permutevar8x32_epi32(t.line,
                                                       _mm256_add_epi32(lineA, _mm256_set1_epi32(4 * Half + 1)));
        a = RoundLine8(a, ua, wa);
        b = RoundLine8(b, ub, wb);
    }
    if constexpr (sizeof(Out) == 1) {
        a = WordsToBytes8(a);
        b = WordsToBytes8(b);
    }
    return _mm256_packus_epi32(a, b);
}

// Eight pixels' results from two FourPixels, each the first NOut samples
// of its node, at the row's output positions (the extra channels between
// them left as they are). Pixels of exactly NOut samples are stored whole;
// three samples a pixel through 16- and 8-byte stores that end where the
// eighth pixel does.
template <uint32_t NOut, typename Out>
DAVADUR_AVX2 inline void StoreEight(const RowFields& f, uint8_t* out, __m256i low, __m256i high) {
    constexpr uint32_t kNode = 4 * sizeof(Out);  // bytes of four samples
    constexpr uint32_t kPacked = NOut * sizeof(Out);
    const bool packed = f.outPixel == kPacked;
    // Within each 128 bits: the first three samples of each node, moved
    // together (12 bytes), then the rest.
    const __m256i three = sizeof(Out) == 1 ? _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15, 0,
                                                              1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15)
                                           : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15, 0,
                                                              1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15);
    const __m256i dwords = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    uint8_t results[8 * kNode];
    if constexpr (sizeof(Out) == 1) {
        // Pixels 0 1 4 5 | 2 3 6 7 after the pack, put in order.
        const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(low, high), order);
        if (NOut == 4 && packed) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
            return;
        }
        if (NOut == 3 && packed) {
            const __m256i rgb = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, three), dwords);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(rgb));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(rgb, 1));
            return;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(results), bytes);
    } else {
        if (NOut == 4 && packed) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
            return;
        }
        if (NOut == 3 && packed) {
            const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(low, three), dwords);
            const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(high, three), dwords);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(a));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(a, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_castsi256_si128(b));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(b, 1));
            return;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(results), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(results + 32), high);
    }
    for (uint32_t j = 0; j < 8; ++j) {
        std::memcpy(out + j * f.outPixel + f.outFirst, results + j * kNode, NOut * sizeof(Out));
    }
}

// Eight pixels a step, every lane one pixel from its input samples to its
// results. The steps stop while a pixel is left after them (what each
// sample load of three inputs reads past a pixel is that one's); the rest
// go through the SSE2 row of the same rounding. The next step's pixels are
// located before this step's nodes are loaded, so that the two chains
// overlap.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
DAVADUR_AVX2 __attribute__((flatten)) void Avx2RowOf(const FastKernel& k, const uint8_t* in, uint8_t* out,
                                                     uint32_t pixels) {
    const RowFields f = FieldsOf(k);
    const Locator8 l = MakeLocator8<NIn, In>(k, f);
    const uint32_t steps = pixels > 8 ? (pixels - 1) / 8 : 0;
    Tetra8 t[2];
    if (steps > 0) Locate8<NIn, In>(l, in, &t[0]);
    for (uint32_t step = 0; step < steps; ++step, in += 8 * f.inPixel, out += 8 * f.outPixel) {
        const Tetra8& now = t[step & 1];
        if (step + 1 < steps) Locate8<NIn, In>(l, in + 8 * f.inPixel, &t[(step + 1) & 1]);
        StoreEight<NOut, Out>(f, out, FourPixels<0, NIn, Out, Fixed>(f.table, now),
                              FourPixels<1, NIn, Out, Fixed>(f.table, now));
    }
    // The upper halves cleared before SSE2 code runs: GCC leaves them set
    // on the way from the loop to the tail call, and legacy SSE code after
    // that ran at a third of its speed (measured: the CMYK rows, after
    // an RGB bitmap in the same process).
    _mm256_zeroupper();
    Sse2RowOf<NIn, NOut, In, Out, Fixed>(k, in, out, pixels - 8 * steps);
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

// The four-input rows with the older rounding; no three-input ones.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Sse2FixedFamily {
    static constexpr KernelRowFn fn = NIn == 4 ? Sse2RowOf<4, NOut, In, Out, true> : nullptr;
};

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Sse2PixelFixedFamily {
    static constexpr KernelPixelFn fn = NIn == 4 ? Sse2PixelOf<4, NOut, In, Out, true> : nullptr;
};

#if DAVADUR_HAVE_AVX2
template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Avx2Family {
    static constexpr KernelRowFn fn = Avx2RowOf<NIn, NOut, In, Out>;
};

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Avx2FixedFamily {
    static constexpr KernelRowFn fn = NIn == 4 ? Avx2RowOf<4, NOut, In, Out, true> : nullptr;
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

KernelRowFn Sse2RowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_SSE2
    return Select<Sse2FixedFamily>(4, outChannels, inBytes, outBytes);
#else
    (void)outChannels, (void)inBytes, (void)outBytes;
    return nullptr;
#endif
}

KernelPixelFn Sse2PixelFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_SSE2
    return Select<Sse2PixelFixedFamily>(4, outChannels, inBytes, outBytes);
#else
    (void)outChannels, (void)inBytes, (void)outBytes;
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

KernelRowFn Avx2RowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_AVX2
    return Select<Avx2FixedFamily>(4, outChannels, inBytes, outBytes);
#else
    (void)outChannels, (void)inBytes, (void)outBytes;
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
    case KernelPath::Avx512: {
        static const bool runs = CpuRunsAvx512();
        return runs;
    }
    }
    return false;
}
