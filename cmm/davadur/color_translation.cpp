// CMTranslateColors, CMLab2CMYK and CMCheckColors: arrays of 8-byte COLORs.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "buffer_overlap.h"
#include "davadur_transform.h"
#include "exact_lab.h"
#include "win32.h"
#include "worker_pool.h"

#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "zizavaz_cmm.h"

namespace {

// The argument checks every entry makes; the transform, or NULL with the
// last error set.
DavadurTransform* CheckArrays(HCMTRANSFORM transform, const void* input, DWORD count, const void* output) {
    DavadurTransform* t = LiveTransform(transform);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // count * 8 bytes must be addressable (a 32-bit size_t ends at 4 GiB).
    if (count != 0 && (input == nullptr || output == nullptr || uint64_t{count} > uint64_t{SIZE_MAX / sizeof(COLOR)})) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return t;
}

struct ColorRun {
    cmsHTRANSFORM xform;
    const COLOR* input;
    COLOR* output;
};

void ColorsOfRun(const void* context, uint64_t first, uint64_t count) {
    const auto* run = static_cast<const ColorRun*>(context);
    cmsDoTransform(run->xform, run->input + first, run->output + first, static_cast<cmsUInt32Number>(count));
}

// The colors over the worker threads when there are enough of them, else
// on this thread. Each color's result depends on that color alone, so the
// split changes no byte. The size is tested here first so that a call of a
// few colors costs nothing more than the translation.
void DoColors(cmsHTRANSFORM xform, const COLOR* input, COLOR* output, DWORD count) {
    if (count >= kParallelPixels) {
        const ColorRun run{xform, input, output};
        if (RunSplit(ColorsOfRun, &run, count)) return;
    }
    cmsDoTransform(xform, input, output, count);
}

// Runs `count` colors through an lcms2 transform. The same array for input
// and output is translated in place, color by color (each chunk of a split
// reads its colors before it writes them); arrays that overlap otherwise
// are read from a copy, so that no input is overwritten before it is read.
BOOL RunColors(cmsHTRANSFORM xform, const COLOR* input, COLOR* output, DWORD count) {
    const size_t bytes = static_cast<size_t>(count) * sizeof(COLOR);
    if (input != output && BuffersOverlap(input, bytes, output, bytes)) {
        auto* copy = static_cast<COLOR*>(std::malloc(bytes));
        if (copy == nullptr) {
            SetLastError(ERROR_OUTOFMEMORY);
            return FALSE;
        }
        std::memcpy(copy, input, bytes);
        DoColors(xform, copy, output, count);
        std::free(copy);
        return TRUE;
    }
    DoColors(xform, input, output, count);
    return TRUE;
}

// `stable`, when given, receives the lcms2 transform when it stays with the
// module transform for its life (a slot's), else NULL.
BOOL Translate(DavadurTransform* t, PCOLOR input, DWORD count, DWORD inputType, PCOLOR output, DWORD outputType,
               cmsHTRANSFORM* stable = nullptr) {
    PixelLayout in;
    PixelLayout out;
    if (!InputLayoutForColor(t->colors, inputType, &in) || !OutputLayoutForColor(t->colors, outputType, &out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (count == 0) return TRUE;
    XformLease lease;
    DWORD error = ERROR_INVALID_PROFILE;
    if (!AcquireXform(t, XformKind::Translate, in.format, out.format, &lease, &error)) {
        SetLastError(error);
        return FALSE;
    }
    const BOOL done = RunColors(lease.xform, input, output, count);
    if (stable != nullptr) *stable = lease.transient ? nullptr : lease.xform;
    ReleaseXform(lease);
    return done;
}

// The result byte for a color the gamut check refused: one plus the color
// difference (CIE76) between the color and what the destination makes of
// it, so that it grows with the distance out of gamut; at most 255.
BYTE OutOfGamutScore(const cmsUInt16Number lab[3], const cmsUInt16Number printed[3]) {
    cmsCIELab wanted;
    cmsCIELab got;
    cmsLabEncoded2Float(&wanted, lab);
    cmsLabEncoded2Float(&got, printed);
    const double distance = cmsDeltaE(&wanted, &got);
    if (!(distance < 254.0)) return 255;
    return static_cast<BYTE>(1 + static_cast<int>(std::floor(distance)));
}

// Colors are checked in batches of this many, through fixed buffers.
constexpr DWORD kCheckBatch = 256;

// Whether a color is in gamut is lcms2's gamut check against the
// destination; how far out it is, the round trip through it.
struct CheckRun {
    cmsHTRANSFORM flag;
    cmsHTRANSFORM toLab;
    cmsHTRANSFORM roundTrip;
    const COLOR* colors;
    BYTE* result;
};

void CheckRange(const void* context, uint64_t first, uint64_t count) {
    const auto* run = static_cast<const CheckRun*>(context);
    cmsUInt16Number flagged[kCheckBatch][3];
    cmsUInt16Number lab[kCheckBatch][3];
    cmsUInt16Number printed[kCheckBatch][3];
    for (uint64_t at = first; at < first + count; at += kCheckBatch) {
        const auto n = static_cast<DWORD>(first + count - at < kCheckBatch ? first + count - at : kCheckBatch);
        const COLOR* colors = run->colors + at;
        cmsDoTransform(run->flag, colors, flagged, n);
        cmsDoTransform(run->toLab, colors, lab, n);
        cmsDoTransform(run->roundTrip, lab, printed, n);
        for (DWORD i = 0; i < n; ++i) {
            const bool alarm = flagged[i][0] == 0xFFFF && flagged[i][1] == 0 && flagged[i][2] == 0;
            run->result[at + i] = alarm ? OutOfGamutScore(lab[i], printed[i]) : 0;
        }
    }
}

}  // namespace

extern "C" BOOL WINAPI CMTranslateColors(HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors,
                                         COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput) {
    DavadurTransform* t = CheckArrays(hcmTransform, paInputColors, nColors, paOutputColors);
    if (t == nullptr) return FALSE;
    return Translate(t, paInputColors, nColors, RawArgument(&ctInput), paOutputColors, RawArgument(&ctOutput));
}

extern "C" BOOL WINAPI CMLab2CMYK(HCMTRANSFORM hcmTransform, PCOLOR pInputColor, DWORD nColors, COLORTYPE ctInput,
                                  PCOLOR pOutputColor, COLORTYPE ctOutput) {
    DavadurTransform* t = LiveTransform(hcmTransform);
    const DWORD inputType = RawArgument(&ctInput);
    const DWORD outputType = RawArgument(&ctOutput);
    // The library asks for one color at a time, for each color its cache
    // misses: once the Lab-to-CMYK transform is made, such a call is one
    // lcms2 call and nothing more.
    if (t != nullptr && nColors == 1 && pInputColor != nullptr && pOutputColor != nullptr && inputType == COLOR_Lab &&
        outputType == COLOR_CMYK) {
        cmsHTRANSFORM ready = t->labToCmyk.load(std::memory_order_acquire);
        if (ready != nullptr &&
            (pInputColor == pOutputColor || !BuffersOverlap(pInputColor, sizeof(COLOR), pOutputColor, sizeof(COLOR)))) {
            if (!ExactLabColor(ready, pInputColor, pOutputColor)) cmsDoTransform(ready, pInputColor, pOutputColor, 1);
            return TRUE;
        }
    }
    if (CheckArrays(hcmTransform, pInputColor, nColors, pOutputColor) == nullptr) return FALSE;
    if (inputType != COLOR_Lab || outputType != COLOR_CMYK || t->destSpace != cmsSigCmykData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    cmsHTRANSFORM stable = nullptr;
    const BOOL done = Translate(t, pInputColor, nColors, inputType, pOutputColor, outputType, &stable);
    if (done && stable != nullptr) t->labToCmyk.store(stable, std::memory_order_release);
    return done;
}

extern "C" BOOL WINAPI CMCheckColors(HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                                     PBYTE paResult) {
    DavadurTransform* t = CheckArrays(hcmTransform, paInputColors, nColors, paResult);
    if (t == nullptr) return FALSE;
    PixelLayout in;
    if (!InputLayoutForColor(t->colors, RawArgument(&ctInput), &in)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (nColors == 0) return TRUE;

    XformLease leases[3] = {};
    DWORD error = ERROR_INVALID_PROFILE;
    const bool acquired = AcquireXform(t, XformKind::GamutFlag, in.format, TYPE_Lab_16, &leases[0], &error) &&
                          AcquireXform(t, XformKind::ToLab, in.format, TYPE_Lab_16, &leases[1], &error) &&
                          AcquireXform(t, XformKind::RoundTrip, TYPE_Lab_16, TYPE_Lab_16, &leases[2], &error);
    cmsHTRANSFORM flag = acquired ? leases[0].xform : nullptr;
    cmsHTRANSFORM toLab = acquired ? leases[1].xform : nullptr;
    cmsHTRANSFORM roundTrip = acquired ? leases[2].xform : nullptr;
    // A result array laid over the colors would overwrite colors not yet
    // read: the colors are then read from a copy.
    const size_t colorBytes = static_cast<size_t>(nColors) * sizeof(COLOR);
    const bool overlaid = BuffersOverlap(paInputColors, colorBytes, paResult, nColors);
    PCOLOR source = paInputColors;
    if (overlaid && flag != nullptr && toLab != nullptr && roundTrip != nullptr) {
        source = static_cast<PCOLOR>(std::malloc(colorBytes));
        if (source != nullptr) std::memcpy(source, paInputColors, colorBytes);
    }
    BOOL result = TRUE;
    if (flag == nullptr || toLab == nullptr || roundTrip == nullptr) {
        result = FALSE;
    } else if (source == nullptr) {
        result = FALSE;
        error = ERROR_OUTOFMEMORY;
    } else {
        // A split over the worker threads checks the same colors in the
        // same batches' arithmetic: each result is its color's alone.
        const CheckRun run{flag, toLab, roundTrip, source, paResult};
        if (!RunSplit(CheckRange, &run, nColors)) CheckRange(&run, 0, nColors);
    }
    if (source != paInputColors) std::free(source);
    for (const XformLease& lease : leases) {
        if (lease.xform != nullptr) ReleaseXform(lease);
    }
    if (!result) SetLastError(error);
    return result;
}
