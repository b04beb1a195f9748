// A minimal color management module for the reliability tests: the six
// entry points, and counters a test reads through RelCmmState to tell
// whether a failed creation left a module transform behind. Built a second
// time with REL_CMM_WITHOUT_RGBS, lacking a required entry point.
#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "rel_cmm.h"

#include <cstdint>

namespace {
RelCmmCounters counters;
}

extern "C" ZIZAVAZ_CMM_EXPORT RelCmmCounters* RelCmmState() {
    return &counters;
}

HCMTRANSFORM WINAPI CMCreateTransformA(LPLOGCOLORSPACEA, HPROFILE, HPROFILE) {
    ++counters.created;
    ++counters.live;
    return reinterpret_cast<HCMTRANSFORM>(uintptr_t{0x7000} + static_cast<uintptr_t>(counters.created));
}

BOOL WINAPI CMDeleteTransform(HCMTRANSFORM) {
    --counters.live;
    return TRUE;
}

// CMYK from Lab, a fixed rule a test can predict: C = L, M = a, Y = b,
// K = 0x4B4B.
static void Convert(const COLOR* in, COLOR* out) {
    const LABCOLOR lab = in->Lab;
    out->cmyk.cyan = lab.L;
    out->cmyk.magenta = lab.a;
    out->cmyk.yellow = lab.b;
    out->cmyk.black = 0x4B4B;
}

BOOL WINAPI CMTranslateColors(HCMTRANSFORM, PCOLOR in, DWORD n, COLORTYPE, PCOLOR out, COLORTYPE) {
    for (DWORD i = 0; i < n; ++i) Convert(in + i, out + i);
    return TRUE;
}

#ifndef REL_CMM_WITHOUT_RGBS
BOOL WINAPI CMTranslateRGBs(HCMTRANSFORM, PVOID, BMFORMAT, DWORD, DWORD, DWORD, PVOID, BMFORMAT, DWORD, PBMCALLBACKFN,
                            LPARAM) {
    return TRUE;
}
#endif

BOOL WINAPI CMLab2CMYK(HCMTRANSFORM, PCOLOR in, DWORD n, COLORTYPE, PCOLOR out, COLORTYPE) {
    ++counters.lab2CmykCalls;
    for (DWORD i = 0; i < n; ++i) Convert(in + i, out + i);
    return TRUE;
}

BOOL WINAPI CMCheckColors(HCMTRANSFORM, PCOLOR, DWORD n, COLORTYPE, PBYTE result) {
    for (DWORD i = 0; i < n; ++i) result[i] = 0;
    return TRUE;
}
