// The plain C row evaluators, written for the compiler to vectorise across
// the four output words of a node: the rows of every CPU, and the single
// pixels where there is no SSE2.
#include <cstring>

#include "fast_kernels_rows.h"

namespace {

// Works out all four words of a node even for three outputs, since nodes are four words apart;
// StoreWords drops the spare one.
template <bool Fixed>
inline void TetraWords(const uint16_t* p, const Tetra& t, uint32_t v[4]) {
#pragma GCC unroll 4
    for (uint32_t ch = 0; ch < 4; ++ch) {
        const uint32_t c0 = p[ch];
        // The sum may be negative and then wraps in uint32_t; the rounding reads it back as
        // signed. With w0 = 0x8000, c0 = 1000 and the other corners 0, RoundTetra gives 500.
        const uint32_t sum = t.w1 * p[t.o1 + ch] + t.w2 * p[t.o2 + ch] + t.w3 * p[t.o3 + ch] - t.w0 * c0;
        v[ch] = Fixed ? RoundTetraFixed(c0, sum) : RoundTetra(c0, sum);
    }
}

template <typename Sample, uint32_t N>
void StoreWords(uint8_t* dst, const uint32_t v[4]) {
    if constexpr (sizeof(Sample) == 1) {
#pragma GCC unroll 4
        for (uint32_t ch = 0; ch < N; ++ch) dst[ch] = static_cast<uint8_t>(WordToByte(v[ch]));
    } else {
#pragma GCC unroll 4
        for (uint32_t ch = 0; ch < N; ++ch) {
            const auto w = static_cast<uint16_t>(v[ch]);
            // Copied bytewise because nothing here guarantees that the caller's 16-bit samples are
            // aligned.
            std::memcpy(dst + 2 * ch, &w, sizeof w);
        }
    }
}

// Only the color samples are written, from outFirst on, so extra channels in the output pixel keep
// their bytes.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
inline void PlainPixelAt(const FastKernel& k, const RowFields& f, const uint8_t* in, uint8_t* out) {
    const Cell cell = LocateCell<NIn, In>(k, f.table, f.samples, in + f.inFirst);
    uint32_t v[4];
    TetraWords<Fixed>(cell.p, cell.t, v);
    if constexpr (NIn == 4) {
        uint32_t hi[4];
        // The upper plane reuses the same tetrahedron, shifted by one step of the linear axis. At
        // input 0xFFFF that step is 0, so this reads the lower plane again and stays inside the
        // table.
        TetraWords<Fixed>(cell.p + cell.line.step, cell.t, hi);
#pragma GCC unroll 4
        // Both planes are already rounded to 16 bits here; blending before rounding could change
        // the last bit. A falling pair works through wraparound: 300 and 100 at weight 0x8000 give
        // 200.
        for (uint32_t ch = 0; ch < 4; ++ch) v[ch] = RoundLine(v[ch], hi[ch], cell.line.rest);
    }
    StoreWords<Out, NOut>(out + f.outFirst, v);
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
void PlainRowOf(const FastKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels) {
    const RowFields f = FieldsOf(k);
    for (uint32_t i = 0; i < pixels; ++i, in += f.inPixel, out += f.outPixel) {
        PlainPixelAt<NIn, NOut, In, Out, Fixed>(k, f, in, out);
    }
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out, bool Fixed = false>
__attribute__((flatten)) void PlainPixelOf(const FastKernel& k, const uint8_t* in, uint8_t* out) {
    PlainPixelAt<NIn, NOut, In, Out, Fixed>(k, FieldsOf(k), in, out);
}

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct PlainFamily {
    static constexpr KernelRowFn fn = PlainRowOf<NIn, NOut, In, Out>;
};

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct PlainPixelFamily {
    static constexpr KernelPixelFn fn = PlainPixelOf<NIn, NOut, In, Out>;
};

// The four-input rows with the older rounding; no three-input ones.
template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct PlainFixedFamily {
    // Select fills its table for three inputs too, so those entries need a value: null.
    static constexpr KernelRowFn fn = NIn == 4 ? PlainRowOf<4, NOut, In, Out, true> : nullptr;
};

template <uint32_t NIn, uint32_t NOut, typename In, typename Out>
struct PlainPixelFixedFamily {
    static constexpr KernelPixelFn fn = NIn == 4 ? PlainPixelOf<4, NOut, In, Out, true> : nullptr;
};

}  // namespace

// Select takes any channel count but 4 as 3, and any sample size but 2 as 1, so callers must check
// the shape first, as MeasureLayout does.
KernelRowFn PlainRow(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
    return Select<PlainFamily>(inChannels, outChannels, inBytes, outBytes);
}

KernelPixelFn PlainPixel(uint32_t inChannels, uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
    return Select<PlainPixelFamily>(inChannels, outChannels, inBytes, outBytes);
}

// Passing 4 as the input count keeps the lookup off the family's null entries.
KernelRowFn PlainRowFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
    return Select<PlainFixedFamily>(4, outChannels, inBytes, outBytes);
}

KernelPixelFn PlainPixelFixed4(uint32_t outChannels, uint32_t inBytes, uint32_t outBytes) {
    return Select<PlainPixelFixedFamily>(4, outChannels, inBytes, outBytes);
}
