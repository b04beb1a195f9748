// 16-bit Lab colors as lcms2 computes them without optimization, at the
// cost of a few table lookups.
//
// lcms2 evaluates an unoptimized 16-bit pipeline stage by stage in float:
// each input word w enters as w / 65535.0F, and a 16-bit CLUT stage takes
// its input back to words (_cmsQuickSaturateWord(x * 65535.0)),
// interpolates them in 16-bit arithmetic and hands w / 65535.0F on. So
// where every stage before the CLUT keeps the channels apart (curves, a
// diagonal matrix, the Lab encoding changes), the CLUT's input word is a
// function of one input word; where every stage after it does too, each
// output word is a function of one CLUT output word. Both functions are
// tabulated over the 65536 words by lcms2 itself, evaluating those stages,
// and the CLUT is interpolated with lcms2's own integer arithmetic: the
// result is lcms2's unoptimized result at every color. A pipeline with no
// CLUT is one table per output. Which input each channel depends on is
// followed through the stages (Lab to XYZ gives Y from L alone, so a gray
// profile's Y pick keeps to L); a channel that comes to depend on two (Lab
// to XYZ into an XYZ table, a matrix that mixes), a float CLUT, a second
// CLUT or any other stage leaves the transform to lcms2's own
// stage-by-stage evaluation.
#ifndef DAVADUR_EXACT_LAB_H
#define DAVADUR_EXACT_LAB_H

#include <lcms2_plugin.h>

#include "fast_kernels.h"

// The flag davadur gives a transform whose input is 16-bit Lab colors that
// are to be exact. It reaches the transform plugin (lcms2 calls no plugin
// for cmsFLAGS_NOOPTIMIZE), which replaces it with cmsFLAGS_NOOPTIMIZE
// and evaluates the pipeline as above where it can. lcms2 uses no flag in
// this bit: its own take bits 0-15 and 24-26, the grid points 16-23.
constexpr cmsUInt32Number kExactLabFlag = 0x40000000;

// The plugin's answer for a transform created with kExactLabFlag: TRUE with
// the worker, its kernel and the pipeline lcms2 would have evaluated
// (which the transform keeps) when the pipeline decomposes; otherwise FALSE
// with *flags asking lcms2 for its unoptimized evaluation. Gamut checks and
// formats other than interleaved 16-bit words in and out (3 Lab words in,
// up to 4 words out) are left to lcms2. `path` picks the rows as for the
// plugin's other kernels (the same bytes on every path).
cmsBool ExactLabFactory(_cmsTransform2Fn* xform, void** userData, _cmsFreeUserDataFn* freeUserData, cmsPipeline** lut,
                        cmsUInt32Number inputFormat, cmsUInt32Number outputFormat, cmsUInt32Number* flags,
                        KernelPath path);

// Whether the lcms2 transform evaluates 16-bit Lab with the kernel above.
bool IsExactLab(cmsHTRANSFORM xform);

// One color through the transform's kernel without lcms2's per-call set-up:
// the words cmsDoTransform writes. FALSE, with nothing written, for a
// transform without the kernel.
bool ExactLabColor(cmsHTRANSFORM xform, const void* input, void* output);

#endif
