// The AVX-512 row evaluators: the AVX2 rows' arithmetic (one pixel a
// 32-bit lane, from its samples to its results) sixteen pixels a step, for
// three or four inputs and 8- or 16-bit samples, with either rounding of
// four inputs. Each pixel's weight is spread over its node's words by one
// word permutation,
// and the tetrahedron is chosen with mask registers. Every function carries
// its own target (AVX-512 F, BW, DQ and VL), so the file needs no special
// compiler flags; the CPU and the operating system's saving of the ZMM
// state are asked at run time. x86-64 only, as the AVX2 rows: 32-bit x86
// does not keep its stack aligned for the wide spills on every platform.
#include <cstring>

#include "fast_kernels.h"
#include "fast_kernels_rows.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start some results from a register set to
// itself (their "undefined" value), which -Wuninitialized reports in every
// caller. Clang's have no such start, and no -Wmaybe-uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <cpuid.h>
#include <immintrin.h>
#define DAVADUR_HAVE_AVX512 1
#endif

#if DAVADUR_HAVE_AVX512

namespace {

#define DAVADUR_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl")))

// Where sixteen values fall on one axis, as LocateLanes (AVX2) has it.
struct Axis16 {
    __m512i offset, step, rest;
};

DAVADUR_AVX512 inline Axis16 LocateLanes16(__m512i word, __m512i scaled, __m512i stride) {
    const __m512i n = _mm512_add_epi32(scaled, _mm512_set1_epi32(0x7FFF));
    const __m512i q = _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(n, _mm512_srli_epi32(n, 16)),
                                                         _mm512_set1_epi32(1)),
                                        16);
    const __m512i f = _mm512_add_epi32(scaled, q);
    const __mmask16 atEnd = _mm512_cmpeq_epi32_mask(word, _mm512_set1_epi32(0xFFFF));
    return Axis16{_mm512_mullo_epi32(_mm512_srli_epi32(f, 16), stride), _mm512_maskz_mov_epi32(~atEnd, stride),
                  _mm512_and_si512(f, _mm512_set1_epi32(0xFFFF))};
}

// The corners of sixteen pixels' tetrahedra (table word offsets: the lower
// plane's four, then for four inputs the upper's) and their weights, chosen
// as OrderTetra8 chooses them.
struct Tetra16 {
    __m512i corner[8];
    __m512i weight[4];  // w0..w3, each at most 0xFFFF
    __m512i line;       // four inputs: the weight towards the upper plane
};

DAVADUR_AVX512 inline void OrderTetra16(const Axis16& x, const Axis16& y, const Axis16& z, __m512i plane, Tetra16* t) {
    const __m512i hi = _mm512_max_epu32(_mm512_max_epu32(x.rest, y.rest), z.rest);
    const __m512i lo = _mm512_min_epu32(_mm512_min_epu32(x.rest, y.rest), z.rest);
    const __m512i mid = _mm512_sub_epi32(_mm512_add_epi32(_mm512_add_epi32(x.rest, y.rest), z.rest),
                                         _mm512_add_epi32(hi, lo));
    // The first of x, y, z with the largest weight, the last with the
    // smallest.
    const __m512i stepHi = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(x.rest, hi),
                                                   _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(y.rest, hi), z.step,
                                                                           y.step),
                                                   x.step);
    const __m512i stepLo = _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(z.rest, lo),
                                                   _mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(y.rest, lo), x.step,
                                                                           y.step),
                                                   z.step);
    const __m512i total = _mm512_add_epi32(_mm512_add_epi32(x.step, y.step), z.step);
    const __m512i base = _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(x.offset, y.offset), z.offset), plane);
    t->corner[0] = base;
    t->corner[1] = _mm512_add_epi32(base, stepHi);
    t->corner[2] = _mm512_add_epi32(base, _mm512_sub_epi32(total, stepLo));
    t->corner[3] = _mm512_add_epi32(base, total);
    t->weight[0] = hi;
    t->weight[1] = _mm512_sub_epi32(hi, mid);
    t->weight[2] = _mm512_sub_epi32(mid, lo);
    t->weight[3] = lo;
}

// The constants of one row, as Locator8 (AVX2) holds them.
struct Locator16 {
    __m512i at;
    __m512i scale[4];
    __m512i stride[4];
    __m128i shift[4];
    __mmask16 second[4];
    bool packed;  // pixels of their color samples alone, the first at the pixel's start
};

template <uint32_t NIn, typename In>
DAVADUR_AVX512 inline Locator16 MakeLocator16(const FastKernel& k, const RowFields& f) {
    Locator16 l;
    l.at = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                               _mm512_set1_epi32(static_cast<int>(f.inPixel))),
                            _mm512_set1_epi32(static_cast<int>(f.inFirst)));
    for (uint32_t j = 0; j < NIn; ++j) {
        const uint32_t s = NIn == 3 ? j : f.samples[j];
        l.scale[j] = _mm512_set1_epi32(static_cast<int>((sizeof(In) == 1 ? 257 : 1) * k.domain[s]));
        l.stride[j] = _mm512_set1_epi32(static_cast<int>(k.stride[s]));
        l.shift[j] = _mm_cvtsi32_si128(static_cast<int>(sizeof(In) == 1 ? 8 * s : 16 * (s & 1)));
        l.second[j] = sizeof(In) == 2 && s >= 2 ? 0xFFFF : 0;
    }
    l.packed = f.inFirst == 0 && f.inPixel == NIn * sizeof(In);
    return l;
}

// Which words of 16 packed three-word pixels (two loads, 48 words) make
// each pixel's first and second 32 bits.
struct WordPicks {
    alignas(64) uint16_t first[32];
    alignas(64) uint16_t second[32];
};
constexpr WordPicks kThreeWordPicks = [] {
    WordPicks w{};
    for (uint16_t j = 0; j < 32; ++j) {
        w.first[j] = static_cast<uint16_t>(3 * (j / 2) + j % 2);
        w.second[j] = static_cast<uint16_t>(3 * (j / 2) + 2);
    }
    return w;
}();

// The 32 bits from each pixel's first sample, and for 16-bit samples the
// 32 after them, as Locate8's gathers read them, from sixteen packed
// pixels in full-width loads and permutations (with the gathers the RGB
// rows took a third longer): nothing past the sixteenth pixel is read.
template <uint32_t NIn, typename In>
DAVADUR_AVX512 inline void LoadPacked16(const uint8_t* in, __m512i* first, __m512i* second) {
    if constexpr (sizeof(In) == 1 && NIn == 4) {
        *first = _mm512_loadu_si512(in);
    } else if constexpr (sizeof(In) == 1) {
        // Pixels 4m..4m + 3 (bytes 12m..12m + 11) into 128 bits m, then
        // each pixel's three bytes into a 32-bit lane.
        const __m512i bytes = _mm512_maskz_loadu_epi8((__mmask64{1} << 48) - 1, in);
        const __m512i lanes = _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11,
                                                                         0),
                                                       bytes);
        const __m512i spread = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,
                                                                    -1));
        *first = _mm512_shuffle_epi8(lanes, spread);
    } else if constexpr (NIn == 4) {
        const __m512i a = _mm512_loadu_si512(in);
        const __m512i b = _mm512_loadu_si512(in + 64);
        const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        *first = _mm512_permutex2var_epi32(a, even, b);
        *second = _mm512_permutex2var_epi32(a, _mm512_add_epi32(even, _mm512_set1_epi32(1)), b);
    } else {
        const __m512i a = _mm512_loadu_si512(in);
        const __m512i b = _mm512_maskz_loadu_epi16(0xFFFF, in + 64);
        *first = _mm512_permutex2var_epi16(a, _mm512_load_si512(kThreeWordPicks.first), b);
        *second = _mm512_permutex2var_epi16(a, _mm512_load_si512(kThreeWordPicks.second), b);
    }
}

// The tetrahedra of the sixteen pixels from `in`, with Locate8's loads
// (or LoadPacked16's, which read the same bits).
template <uint32_t NIn, typename In>
DAVADUR_AVX512 inline void Locate16(const Locator16& l, const uint8_t* in, Tetra16* t) {
    __m512i v[4];
    __m512i first, second;
    if (l.packed) {
        LoadPacked16<NIn, In>(in, &first, &second);
    } else {
        first = _mm512_i32gather_epi32(l.at, in, 1);
        if constexpr (sizeof(In) == 2) {
            second = _mm512_i32gather_epi32(_mm512_add_epi32(l.at, _mm512_set1_epi32(4)), in, 1);
        }
    }
    if constexpr (sizeof(In) == 1) {
        const __m512i samples = first;
        const __m512i byte = _mm512_set1_epi32(0xFF);
        for (uint32_t j = 0; j < NIn; ++j) {
            const __m512i at = NIn == 3 ? _mm512_srli_epi32(samples, 8 * j) : _mm512_srl_epi32(samples, l.shift[j]);
            v[j] = _mm512_and_si512(at, byte);
        }
    } else {
        const __m512i word = _mm512_set1_epi32(0xFFFF);
        if constexpr (NIn == 3) {
            v[0] = _mm512_and_si512(first, word);
            v[1] = _mm512_srli_epi32(first, 16);
            v[2] = _mm512_and_si512(second, word);
        } else {
            for (uint32_t j = 0; j < 4; ++j) {
                v[j] = _mm512_and_si512(_mm512_srl_epi32(_mm512_mask_blend_epi32(l.second[j], first, second),
                                                         l.shift[j]),
                                        word);
            }
        }
    }
    Axis16 axes[4];
    for (uint32_t j = 0; j < NIn; ++j) {
        const __m512i scaled = _mm512_mullo_epi32(v[j], l.scale[j]);
        const __m512i word = sizeof(In) == 1 ? _mm512_mullo_epi32(v[j], _mm512_set1_epi32(257)) : v[j];
        axes[j] = LocateLanes16(word, scaled, l.stride[j]);
    }
    if constexpr (NIn == 3) {
        OrderTetra16(axes[0], axes[1], axes[2], _mm512_setzero_si512(), t);
    } else {
        OrderTetra16(axes[0], axes[1], axes[2], axes[3].offset, t);
        for (int c = 0; c < 4; ++c) t->corner[4 + c] = _mm512_add_epi32(t->corner[c], axes[3].step);
        t->line = axes[3].rest;
    }
}

// The nodes of pixels 8 * Half.. at one corner, one a 64-bit lane, loaded
// one by one (measured on AMD family 25: a 64-bit gather of the eight made
// the whole row half as slow again, and keeping the corners in memory from
// where they are found, CMYK to CMYK an eighth slower).
template <int Half>
DAVADUR_AVX512 inline __m512i NodesOf8(const uint16_t* table, __m512i corners) {
    alignas(64) uint32_t at[16];
    _mm512_store_si512(at, corners);
    const uint32_t* a = at + 8 * Half;
    const auto node = [table](uint32_t word) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + word));
    };
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(node(a[0]), node(a[1]))),
                                                _mm_unpacklo_epi64(node(a[2]), node(a[3])), 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(node(a[4]), node(a[5]))),
                                                 _mm_unpacklo_epi64(node(a[6]), node(a[7])), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// Word j of the eight nodes of pixels 8 * Half.. is weighted by the weight
// of pixel 8 * Half + j / 4, the low word of its 32-bit lane.
template <int Half>
DAVADUR_AVX512 inline __m512i SpreadWeights16(__m512i weights) {
    alignas(64) static constexpr uint16_t kIndex[2][32] = {
        {0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6, 8, 8, 8, 8, 10, 10, 10, 10, 12, 12, 12, 12, 14, 14, 14, 14},
        {16, 16, 16, 16, 18, 18, 18, 18, 20, 20, 20, 20, 22, 22, 22, 22,
         24, 24, 24, 24, 26, 26, 26, 26, 28, 28, 28, 28, 30, 30, 30, 30},
    };
    return _mm512_permutexvar_epi16(_mm512_load_si512(kIndex[Half]), weights);
}

DAVADUR_AVX512 inline __m512i RoundTetra16(__m512i c0, __m512i sum) {
    __m512i rest = _mm512_add_epi32(sum, _mm512_set1_epi32(0x8001));
    rest = _mm512_add_epi32(rest, _mm512_srai_epi32(rest, 16));
    return _mm512_and_si512(_mm512_add_epi32(c0, _mm512_srai_epi32(rest, 16)), _mm512_set1_epi32(0xFFFF));
}

// RoundTetraFixed: the quotient formed on the magnitude, then negated where
// the dividend is negative.
DAVADUR_AVX512 inline __m512i RoundTetraFixed16(__m512i c0, __m512i sum) {
    const __m512i n = _mm512_add_epi32(sum, _mm512_set1_epi32(0x7FFF));
    const __m512i a = _mm512_abs_epi32(n);
    __m512i q = _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(a, _mm512_srli_epi32(a, 16)), _mm512_set1_epi32(1)),
                                  16);
    q = _mm512_mask_sub_epi32(q, _mm512_movepi32_mask(n), _mm512_setzero_si512(), q);
    const __m512i rounded = _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(sum, q), _mm512_set1_epi32(0x8000)),
                                              16);
    return _mm512_and_si512(_mm512_add_epi32(c0, rounded), _mm512_set1_epi32(0xFFFF));
}

DAVADUR_AVX512 inline __m512i RoundLine16(__m512i lo, __m512i hi, __m512i weight) {
    const __m512i dif = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(hi, lo), weight),
                                         _mm512_set1_epi32(0x8000));
    return _mm512_and_si512(_mm512_add_epi32(_mm512_srli_epi32(dif, 16), lo), _mm512_set1_epi32(0xFFFF));
}

DAVADUR_AVX512 inline __m512i WordsToBytes16(__m512i v) {
    const __m512i b = _mm512_add_epi32(v, _mm512_set1_epi32(128));
    return _mm512_srli_epi32(_mm512_sub_epi32(b, _mm512_srli_epi32(b, 8)), 8);
}

// One plane's results for the eight pixels 8 * Half.., from corners
// `first`..`first` + 3: the even pixels in *a, the odd ones in *b (128 bits
// each, in order), a word a 32-bit lane.
template <int Half, bool Fixed>
DAVADUR_AVX512 inline void Plane8(const uint16_t* table, const Tetra16& t, int first, __m512i* a, __m512i* b) {
    __m512i sumA = _mm512_setzero_si512();
    __m512i sumB = _mm512_setzero_si512();
    __m512i c0A = sumA, c0B = sumB;
    for (int k = 0; k < 4; ++k) {
        const __m512i nodes = NodesOf8<Half>(table, t.corner[first + k]);
        const __m512i w = SpreadWeights16<Half>(t.weight[k]);
        const __m512i lo = _mm512_mullo_epi16(nodes, w);
        const __m512i hi = _mm512_mulhi_epu16(nodes, w);
        const __m512i pa = _mm512_unpacklo_epi16(lo, hi);
        const __m512i pb = _mm512_unpackhi_epi16(lo, hi);
        if (k == 0) {
            sumA = _mm512_sub_epi32(sumA, pa);
            sumB = _mm512_sub_epi32(sumB, pb);
            c0A = _mm512_unpacklo_epi16(nodes, _mm512_setzero_si512());
            c0B = _mm512_unpackhi_epi16(nodes, _mm512_setzero_si512());
        } else {
            sumA = _mm512_add_epi32(sumA, pa);
            sumB = _mm512_add_epi32(sumB, pb);
        }
    }
    *a = Fixed ? RoundTetraFixed16(c0A, sumA) : RoundTetra16(c0A, sumA);
    *b = Fixed ? RoundTetraFixed16(c0B, sumB) : RoundTetra16(c0B, sumB);
}

// The results of the eight pixels 8 * Half.. as 32 words in pixel order
// (bytes, for 8-bit output, still one a word).
template <int Half, uint32_t NIn, typename Out, bool Fixed>
DAVADUR_AVX512 inline __m512i EightPixels(const uint16_t* table, const Tetra16& t) {
    __m512i a, b;
    Plane8<Half, Fixed>(table, t, 0, &a, &b);
    if constexpr (NIn == 4) {
        __m512i ua, ub;
        Plane8<Half, Fixed>(table, t, 4, &ua, &ub);
        const __m512i even = _mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6);
        const __m512i base = _mm512_add_epi32(even, _mm512_set1_epi32(8 * Half));
        a = RoundLine16(a, ua, _mm512_permutexvar_epi32(base, t.line));
        b = RoundLine16(b, ub, _mm512_permutexvar_epi32(_mm512_add_epi32(base, _mm512_set1_epi32(1)), t.line));
    }
    if constexpr (sizeof(Out) == 1) {
        a = WordsToBytes16(a);
        b = WordsToBytes16(b);
    }
    return _mm512_packus_epi32(a, b);
}

// Sixteen pixels' results at the row's output positions, as StoreEight
// (AVX2) puts them; three packed samples a pixel through a masked store
// that ends where the last pixel does.
template <uint32_t NOut, typename Out>
DAVADUR_AVX512 inline void StoreSixteen(const RowFields& f, uint8_t* out, __m512i low, __m512i high) {
    constexpr uint32_t kNode = 4 * sizeof(Out);
    const bool packed = f.outPixel == NOut * sizeof(Out);
    // Within each 128 bits the first three samples of every node moved
    // together, then those twelve bytes of each 128 together.
    alignas(64) static constexpr uint8_t kThree[2][16] = {{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15},
                                                          {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 6, 7, 14, 15}};
    const __m512i three =
        _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(kThree[sizeof(Out) == 1 ? 0 : 1])));
    const __m512i dwords = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
    constexpr __mmask64 k48 = (__mmask64{1} << 48) - 1;
    uint8_t results[16 * kNode];
    if constexpr (sizeof(Out) == 1) {
        // After the pack each 128 bits hold pixels 2m, 2m + 1 of low and
        // the same of high: put in order.
        const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        const __m512i bytes = _mm512_permutexvar_epi64(order, _mm512_packus_epi16(low, high));
        if (NOut == 4 && packed) {
            _mm512_storeu_si512(out, bytes);
            return;
        }
        if (NOut == 3 && packed) {
            _mm512_mask_storeu_epi8(out, k48, _mm512_permutexvar_epi32(dwords, _mm512_shuffle_epi8(bytes, three)));
            return;
        }
        _mm512_storeu_si512(results, bytes);
    } else {
        if (NOut == 4 && packed) {
            _mm512_storeu_si512(out, low);
            _mm512_storeu_si512(out + 64, high);
            return;
        }
        if (NOut == 3 && packed) {
            _mm512_mask_storeu_epi8(out, k48, _mm512_permutexvar_epi32(dwords, _mm512_shuffle_epi8(low, three)));
            _mm512_mask_storeu_epi8(out + 48, k48, _mm512_permutexvar_epi32(dwords, _mm512_shuffle_epi8(high, three)));
            return;
        }
        _mm512_storeu_si512(results, low);
        _mm512_storeu_si512(results + 64, high);
    }
    for (uint32_t j = 0; j < 16; ++j) {
        std::memcpy(out + j * f.outPixel + f.outFirst, results + j * kNode, NOut * sizeof(Out));
    }
}

// Sixteen pixels a step while a pixel is left after them; the rest (1 to
// 16) through the AVX2 row of the same rounding, which clears the upper
// register halves before its SSE2 tail. The next step is located before
// this step's nodes are gathered, as in the AVX2 rows.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
DAVADUR_AVX512 __attribute__((flatten)) void Avx512RowOf(const FastKernel& k, const uint8_t* in, uint8_t* out,
                                                         uint32_t pixels) {
    const RowFields f = FieldsOf(k);
    const uint32_t steps = pixels > 16 ? (pixels - 1) / 16 : 0;
    if (steps > 0) {
        const Locator16 l = MakeLocator16<NIn, In>(k, f);
        Tetra16 t[2];
        Locate16<NIn, In>(l, in, &t[0]);
        for (uint32_t step = 0; step < steps; ++step, in += 16 * f.inPixel, out += 16 * f.outPixel) {
            const Tetra16& now = t[step & 1];
            if (step + 1 < steps) Locate16<NIn, In>(l, in + 16 * f.inPixel, &t[(step + 1) & 1]);
            StoreSixteen<NOut, Out>(f, out, EightPixels<0, NIn, Out, Fixed>(f.table, now),
                                    EightPixels<1, NIn, Out, Fixed>(f.table, now));
        }
        _mm256_zeroupper();
    }
    const KernelRowFn rest = Fixed ? Avx2RowFixed4(NOut, sizeof(In), sizeof(Out))
                                   : Avx2Row(NIn, NOut, sizeof(In), sizeof(Out));
    rest(k, in, out, pixels - 16 * steps);
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Avx512Family {
    static constexpr KernelRowFn fn = Avx512RowOf<NIn, NOut, In, Out>;
};

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct Avx512FixedFamily {
    static constexpr KernelRowFn fn = NIn == 4 ? Avx512RowOf<4, NOut, In, Out, true> : nullptr;
};

}  // namespace

#endif  // DAVADUR_HAVE_AVX512

KernelRowFn Avx512Row(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_AVX512
    return Select<Avx512Family>(inChannels, outChannels, inBytes, outBytes);
#else
    (void)inChannels, (void)outChannels, (void)inBytes, (void)outBytes;
    return nullptr;
#endif
}

KernelRowFn Avx512RowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
#if DAVADUR_HAVE_AVX512
    return Select<Avx512FixedFamily>(4, outChannels, inBytes, outBytes);
#else
    (void)outChannels, (void)inBytes, (void)outBytes;
    return nullptr;
#endif
}

// AVX-512 F, BW, DQ and VL in CPUID leaf 7 (EBX bits 16, 17, 30, 31), and
// the operating system saving the opmask, upper-YMM and ZMM state along
// with SSE's and AVX's (XCR0 bits 1, 2, 5, 6, 7), which XGETBV reads once
// CPUID leaf 1 reports OSXSAVE (ECX bit 27).
bool CpuRunsAvx512() {
#if DAVADUR_HAVE_AVX512
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 27)) == 0) return false;
    unsigned xcr0, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    (void)xcr0High;
    if ((xcr0 & 0xE6u) != 0xE6u) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const unsigned wanted = 1u << 16 | 1u << 17 | 1u << 30 | 1u << 31;
    return (b & wanted) == wanted;
#else
    return false;
#endif
}
