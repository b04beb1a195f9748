// What the row evaluators of fast_kernels share: the kernel record a
// transform keeps, and lcms2's integer interpolation arithmetic per pixel.
#ifndef DAVADUR_FAST_KERNELS_ROWS_H
#define DAVADUR_FAST_KERNELS_ROWS_H

#include <cstdint>
#include <cstring>

// Where the color samples of one side sit in a pixel, by lcms2's rules for
// interleaved data (extra channels before or after, reversed order, first
// channel moved last).
struct SideLayout {
    uint32_t channels;
    uint32_t bytes;        // per sample: 1 or 2
    uint32_t pixelBytes;   // color and extra samples
    uint32_t first;        // byte offset of the first color sample
    uint32_t sampleOf[4];  // sample position of lcms2 channel c, counted from `first`
};

struct FastKernel;
using KernelRowFn = void (*)(const FastKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels);
// One pixel alone (a single color asked for): the row's arithmetic without
// its loop and set-up.
using KernelPixelFn = void (*)(const FastKernel& k, const uint8_t* in, uint8_t* out);

// Where a value falls on one grid axis: the offset of its lower node, the
// offset from there to the next node (0 at the axis' end, as lcms2 has it)
// and the fractional weight 0..0xFFFF, all in table words.
struct AxisStep {
    uint32_t offset;
    uint32_t step;
    uint32_t rest;
};

// One transform's kernel. Samples are counted in the order they sit in the
// caller's pixel, not in lcms2's channel order: the axis tables and the
// table's output channels are permuted to match once, at creation.
struct FastKernel {
    KernelRowFn row;
    KernelPixelFn pixel;
    uint32_t inChannels;   // 3 or 4
    uint32_t outChannels;  // 3 or 4
    uint32_t inPixel;      // bytes from one pixel to the next
    uint32_t outPixel;
    uint32_t inFirst;  // byte offset of the first color sample in a pixel
    uint32_t outFirst;
    // Where the three inputs of the tetrahedron sit, then (four inputs) the
    // one lcms2 interpolates linearly between two tetrahedral results: its
    // first input channel.
    uint32_t cellSamples[4];
    uint32_t stride[4];     // table words from one node to the next, per sample
    uint32_t domain[4];     // grid points - 1, per sample
    AxisStep axis[4][256];  // per sample, for 8-bit input
    // Four words a node, in the output sample order (unused words zero):
    // lcms2's own table where it is laid out so, else a copy.
    const uint16_t* table;
};

// Where a 16-bit value falls on an axis, by lcms2's fixed-point rule.
inline AxisStep LocateWord(uint32_t v, uint32_t domain, uint32_t stride) {
    const uint32_t a = v * domain;  // at most 0xFFFF * 254
    const uint32_t f = a + (a + 0x7FFF) / 0xFFFF;
    return AxisStep{(f >> 16) * stride, v == 0xFFFF ? 0 : stride, f & 0xFFFF};
}

// The tetrahedron a point falls in, from the three axis steps: its corners
// are base, base + o1, base + o2, base + o3, and lcms2's
//   c1*rx + c2*ry + c3*rz
// (differences along the path of decreasing weights) equals
//   w1*P1 + w2*P2 + w3*P3 - w0*P0.
// In that form equal weights need no tie rule: a corner whose weight is
// zero does not count, and which of two equal axes is taken first changes
// nothing.
struct Tetra {
    uint32_t o1, o2, o3;
    uint32_t w0, w1, w2, w3;
};

inline Tetra OrderTetra(const AxisStep& a, const AxisStep& b, const AxisStep& c) {
    // Weight and step as one key: the largest and smallest key give the
    // largest and smallest weight with the step of an axis that has it
    // (which one, among equal weights, does not matter), without branches.
    const uint64_t ka = static_cast<uint64_t>(a.rest) << 32 | a.step;
    const uint64_t kb = static_cast<uint64_t>(b.rest) << 32 | b.step;
    const uint64_t kc = static_cast<uint64_t>(c.rest) << 32 | c.step;
    const uint64_t kab = ka > kb ? ka : kb, lab = ka < kb ? ka : kb;
    const uint64_t kHi = kab > kc ? kab : kc, kLo = lab < kc ? lab : kc;
    const auto hi = static_cast<uint32_t>(kHi >> 32), lo = static_cast<uint32_t>(kLo >> 32);
    const uint32_t mid = a.rest + b.rest + c.rest - hi - lo;
    const uint32_t total = a.step + b.step + c.step;
    return Tetra{static_cast<uint32_t>(kHi), total - static_cast<uint32_t>(kLo), total, hi, hi - mid, mid - lo, lo};
}

// A kernel's fields as a row reads them: copied once, since the row's
// stores through byte pointers may alias the kernel.
struct RowFields {
    uint32_t inPixel, outPixel, inFirst, outFirst;
    uint32_t samples[4];
    const uint16_t* table;
};

// A word at a byte address. Pixels are read and written a word at a time:
// three words stored and read back as one (or the other way round) wait for
// the stores to reach the cache.
inline uint32_t LoadWord(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void StoreWord(uint8_t* p, uint32_t w) {
    const auto v = static_cast<uint16_t>(w);
    std::memcpy(p, &v, sizeof v);
}

inline RowFields FieldsOf(const FastKernel& k) {
    return RowFields{k.inPixel,
                     k.outPixel,
                     k.inFirst,
                     k.outFirst,
                     {k.cellSamples[0], k.cellSamples[1], k.cellSamples[2], k.cellSamples[3]},
                     k.table};
}

// Where sample `s` of a pixel falls on its axis.
template <typename Sample>
inline AxisStep LocateSample(const FastKernel& k, uint32_t s, const uint8_t* src) {
    if constexpr (sizeof(Sample) == 1) {
        return k.axis[s][src[s]];
    } else {
        uint16_t v;
        std::memcpy(&v, src + 2 * s, sizeof v);
        return LocateWord(v, k.domain[s], k.stride[s]);
    }
}

// The grid cell of one pixel: the first corner of its tetrahedron (on
// the lower plane, for four inputs), the tetrahedron, and the step and
// weight to the upper plane (four inputs; zero otherwise).
struct Cell {
    const uint16_t* p;
    Tetra t;
    AxisStep line;
};

// Always inlined: out of line (GCC's choice for 16-bit samples), the call
// and the cell it returns through memory cost as much as the lookup.
template <uint32_t NIn, typename Sample>
inline __attribute__((always_inline)) Cell LocateCell(const FastKernel& k, const uint16_t* table,
                                                      const uint32_t samples[4], const uint8_t* src) {
    // Three inputs take samples 0, 1, 2 in any order: constants the
    // compiler folds into the table addresses.
    const AxisStep a = LocateSample<Sample>(k, NIn == 3 ? 0 : samples[0], src);
    const AxisStep b = LocateSample<Sample>(k, NIn == 3 ? 1 : samples[1], src);
    const AxisStep c = LocateSample<Sample>(k, NIn == 3 ? 2 : samples[2], src);
    Cell cell{table + a.offset + b.offset + c.offset, OrderTetra(a, b, c), AxisStep{0, 0, 0}};
    if constexpr (NIn == 4) {
        cell.line = LocateSample<Sample>(k, samples[3], src);
        cell.p += cell.line.offset;
    }
    return cell;
}

// lcms2's rounding of the weighted sum onto the lower corner, in unsigned
// arithmetic where it would overflow: c0 + ((Rest + (Rest >> 16)) >> 16)
// with Rest = sum + 0x8001, truncated to 16 bits.
inline uint32_t RoundTetra(uint32_t c0, uint32_t sum) {
    const uint32_t rest = sum + 0x8001u;
    const uint32_t t = rest + static_cast<uint32_t>(static_cast<int32_t>(rest) >> 16);
    return (c0 + static_cast<uint32_t>(static_cast<int32_t>(t) >> 16)) & 0xFFFFu;
}

// The rounding of lcms2 releases (2.14 among them) whose four-input
// interpolation still rounds each plane's sum through the fixed-point
// domain: c0 + ROUND_FIXED_TO_INT(_cmsToFixedDomain(Rest)) in 32-bit
// signed arithmetic, which wraps as lcms2's does on the CPUs it runs on.
inline uint32_t RoundTetraFixed(uint32_t c0, uint32_t sum) {
    const auto n = static_cast<int32_t>(sum + 0x7FFFu);
    const uint32_t fixed = sum + static_cast<uint32_t>(n / 0xFFFF);
    const auto rounded = static_cast<int32_t>(fixed + 0x8000u) >> 16;
    return (c0 + static_cast<uint32_t>(rounded)) & 0xFFFFu;
}

// lcms2's linear step between two 16-bit values with weight 0..0xFFFF.
inline uint32_t RoundLine(uint32_t lo, uint32_t hi, uint32_t weight) {
    return ((((hi - lo) * weight + 0x8000u) >> 16) + lo) & 0xFFFFu;
}

// lcms2's 16-bit to 8-bit rounding.
inline uint32_t WordToByte(uint32_t v) { return (v * 65281u + 8388608u) >> 24; }

// Every shape and sample size of one evaluator family: Family<NIn, NOut,
// In, Out>::fn for 3 or 4 channels and 8- or 16-bit samples.
template <template <uint32_t, uint32_t, typename, typename> class Family>
auto Select(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
    using Fn = decltype(+Family<3, 3, uint8_t, uint8_t>::fn);
    const uint32_t key = (inChannels == 4) << 3 | (outChannels == 4) << 2 | (inBytes == 2) << 1 | (outBytes == 2);
    static constexpr Fn kFns[16] = {
        Family<3, 3, uint8_t, uint8_t>::fn,  Family<3, 3, uint8_t, uint16_t>::fn,
        Family<3, 3, uint16_t, uint8_t>::fn, Family<3, 3, uint16_t, uint16_t>::fn,
        Family<3, 4, uint8_t, uint8_t>::fn,  Family<3, 4, uint8_t, uint16_t>::fn,
        Family<3, 4, uint16_t, uint8_t>::fn, Family<3, 4, uint16_t, uint16_t>::fn,
        Family<4, 3, uint8_t, uint8_t>::fn,  Family<4, 3, uint8_t, uint16_t>::fn,
        Family<4, 3, uint16_t, uint8_t>::fn, Family<4, 3, uint16_t, uint16_t>::fn,
        Family<4, 4, uint8_t, uint8_t>::fn,  Family<4, 4, uint8_t, uint16_t>::fn,
        Family<4, 4, uint16_t, uint8_t>::fn, Family<4, 4, uint16_t, uint16_t>::fn,
    };
    return kFns[key];
}

// The row evaluators: plain C for every shape and sample size, and the
// vector ones where built (NULL when not): SSE2 one pixel at a time, AVX2
// eight pixels a step and AVX-512 sixteen (x86-64 only), for every shape.
// The wide rows have no single pixel: one pixel fills no wider register,
// SSE2's serves.
KernelRowFn PlainRow(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelRowFn Sse2Row(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelRowFn Avx2Row(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelRowFn Avx512Row(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelPixelFn PlainPixel(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
// Four inputs with RoundTetraFixed for each plane, on every path (NULL
// when not built).
KernelRowFn PlainRowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelPixelFn PlainPixelFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelRowFn Sse2RowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelRowFn Avx2RowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelRowFn Avx512RowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelPixelFn Sse2PixelFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);
KernelPixelFn Sse2Pixel(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes);

// Whether the CPU has AVX-512 F, BW, DQ and VL and the operating system
// saves the ZMM state (false where the AVX-512 rows are not built).
bool CpuRunsAvx512();

#endif
