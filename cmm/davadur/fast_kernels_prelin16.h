// 16-bit RGB to 16-bit RGB through lcms2's prelinearized table: the
// pipeline lcms2's optimizer makes of a pair with LUT profiles (A2B or B2A
// grids on either side) when asked for cmsFLAGS_CLUT_PRE_LINEARIZATION,
// input curves, one 16-bit grid, output curves where it keeps them, in
// lcms2's own integer arithmetic a row at a time.
//
// Each curve is a table of 65536 words, the curve evaluated at every input
// word as lcms2 evaluates it (its 16-bit interpolation); missing input curves
// are an identity table, identity output curves none. The input curves take
// a row's pixels into a buffer of 16-bit RGB, a chunk at a time, which
// davadur's 16-bit CLUT row (AVX2's, SSE2's or plain C's) interpolates from
// a copy of lcms2's table, its words in the output order, into the caller's
// pixels or, with output curves, back into the buffer. The words are lcms2's
// prelinearized transform's, which the kernel checks on a probe lattice when
// it is built.
#ifndef DAVADUR_FAST_KERNELS_PRELIN16_H
#define DAVADUR_FAST_KERNELS_PRELIN16_H

#include <lcms2_plugin.h>

#include "fast_kernels.h"
#include "fast_kernels_rows.h"

struct Prelin16Kernel;

// The kernel for the pipeline lcms2's optimizer made (`optimized`, which the
// transform keeps), laid out as `in` and `out` (3 channels, 16-bit); NULL
// when it is not curves, a 3-input 3-output 16-bit grid with lcms2's default
// interpolation and curves (either set may be missing), when its words are
// not the kernel's, or on no memory. Allocated in `context`: 128 KB a
// curve, 6 bytes a grid node.
Prelin16Kernel* BuildPrelin16Kernel(cmsContext context, cmsPipeline* optimized, const SideLayout& in,
                                    const SideLayout& out, KernelPath path);
void FreePrelin16Kernel(cmsContext context, void* kernel);
void Prelin16Worker(struct _cmstransform_struct* cargo, const void* input, void* output, cmsUInt32Number pixelsPerLine,
                    cmsUInt32Number lineCount, const cmsStride* stride);

#endif
