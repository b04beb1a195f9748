// 8-bit RGB to 8-bit RGB between two matrix-shaper profiles: lcms2's own
// integer evaluation (its optimizer's matrix-shaper) in davadur's rows.
//
// lcms2 turns such a pair into per-channel curves, one 3x3 matrix with an
// offset, and per-channel curves, and evaluates them through tables: the
// first curves from each input byte to a 1.14 fixed-point value (256
// entries), the matrix in 1.14 fixed point rounded and clipped to 0..16384,
// the second curves from that to the output byte (16385 entries). The kernel
// fills the same tables from the same curves by the same arithmetic, so its
// bytes are lcms2's, and evaluates them a row at a time (plain C, or with
// the three sums of a pixel in one vector where the CPU has AVX2).
#ifndef DAVADUR_FAST_KERNELS_SHAPER_H
#define DAVADUR_FAST_KERNELS_SHAPER_H

#include <lcms2_plugin.h>

#include <cstdint>

#include "fast_kernels.h"
#include "fast_kernels_rows.h"

// lcms2's own pipeline optimizer: exported by every lcms2 2.x library
// (2.14 and 2.19 alike) for plugins, but declared only in its internal
// header.
extern "C" cmsBool CMSEXPORT _cmsOptimizePipeline(cmsContext ContextID, cmsPipeline** PtrLut, cmsUInt32Number Intent,
                                                  cmsUInt32Number* InputFormat, cmsUInt32Number* OutputFormat,
                                                  cmsUInt32Number* dwFlags);

struct ShaperKernel;
using ShaperRowFn = void (*)(const ShaperKernel& k, const uint8_t* in, uint8_t* out, uint32_t pixels);

// Entries of a second table: the 1.14 values 0..16384.
constexpr uint32_t kShaperSecondEntries = 16385;

// Samples are counted in the caller's pixel order, as in FastKernel: the
// tables and the matrix are permuted to it at creation.
struct ShaperKernel {
    ShaperRowFn row;
    uint32_t inPixel, outPixel;  // bytes from one pixel to the next
    uint32_t inFirst, outFirst;  // byte offset of the first color sample
    int32_t first[3][256];       // per input sample: byte to 1.14
    int32_t matrix[3][3];        // [output sample][input sample], 1.14
    int32_t bias[4];             // per output sample: the offset in 1.14 plus 0x2000, lcms2's rounding; 0
    // matrix[o][i] * first[i][v] modulo 2^32 at [i][v][o] (the fourth 0):
    // one input value's share of the three sums.
    int32_t products[3][256][4];
    uint8_t second[3][kShaperSecondEntries];  // per output sample: 1.14 (0..16384) to byte
};

// The kernel for an 8-bit pipeline that lcms2's optimizer made a
// matrix-shaper (`optimizedOutput` is the output format it returned, which
// says so), laid out as `in` and `out` (3 channels, 8-bit); NULL when the
// pipeline is not one, or on no memory. Allocated in `context`; freed with
// FreeShaperKernel.
ShaperKernel* BuildShaperKernel(cmsContext context, cmsPipeline* optimized, cmsUInt32Number optimizedOutput,
                                const SideLayout& in, const SideLayout& out, KernelPath path);
void FreeShaperKernel(cmsContext context, void* kernel);

// The transform worker for a ShaperKernel.
void ShaperWorker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                  cmsUInt32Number lineCount, const cmsStride* stride);

// 16-bit RGB to 16-bit RGB between matrix-shaper profiles, two or a chain:
// lcms2's unoptimized evaluation, the pipeline it evaluates (the linked one
// with adjacent matrices joined) in its arithmetic. The first curves are
// exact 65536-entry tables of lcms2's float results; the matrices are summed
// in double as lcms2 sums them, a float between two. Curves after a matrix
// (a chain's middle profile gives two sets in a row, evaluated one after
// the other) whose first curve is sampled, which lcms2 evaluates on the word
// nearest its input, are an exact table of 65536 results (output words at
// the end, floats in the middle); parametric ones a table of 256 nodes an
// octave over ±2^-16..16, interpolated, evaluated exactly elsewhere, and
// everywhere in the middle of a chain with sampled curves after them. Curves
// alone are an exact table of output words a channel. Channels with the
// same curves share their tables. The AVX2 row, eight pixels a step, gives
// the plain row's words. NULL when the pipeline is not curves, 3x3 matrices
// and curves (none multi-segment), has more than 9 matrices and curve runs
// after its first curves, or on no memory. 256 KB a distinct first curve,
// 128 or 256 KB a distinct sampled curve run after a matrix, 40 KB a
// parametric one.
struct Shaper16Kernel;
Shaper16Kernel* BuildShaper16Kernel(cmsContext context, cmsPipeline* linked, const SideLayout& in,
                                    const SideLayout& out, KernelPath path);
void FreeShaper16Kernel(cmsContext context, void* kernel);
void Shaper16Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                    cmsUInt32Number lineCount, const cmsStride* stride);

#endif
