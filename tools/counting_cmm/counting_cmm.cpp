// The counting pass-through module: every entry point counts its call and
// hands its arguments unchanged to the same entry of the default module,
// loaded through the platform loader as the library loads it. The module's
// transform is davadur's own.
#include "counting_cmm.h"

#include <atomic>

#include "win32.h"

#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "zizavaz_cmm.h"

namespace {

// Pointers to the default module's entries. One stays null when the module does not load or lacks
// that name, and each exported function tests its own pointer before calling through it.
struct Forward {
    PFN_CMCreateTransformA create = nullptr;
    PFN_CMDeleteTransform remove = nullptr;
    PFN_CMTranslateColors colors = nullptr;
    PFN_CMTranslateRGBs rgbs = nullptr;
    PFN_CMLab2CMYK lab2cmyk = nullptr;
    PFN_CMCheckColors check = nullptr;
};

// Counts of calls, not of colors or pixels: one CMTranslateColors call with n = 1000 adds 1. They
// are atomic, so calls from several threads at once lose no increments.
std::atomic<uint64_t> gTransforms, gColors, gLab2Cmyk, gRgbs, gCheck;

// An absent name gives a null address, which stays null through both casts.
template <typename F>
F Entry(HMODULE module, const char* name) {
    // Through void*: a FARPROC is cast to the entry's own signature.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loaded on first use and kept for the process.
const Forward& Default() {
    // A function-local static is initialized once, even when several threads arrive together. A
    // failed load is kept too: later calls see the null pointers and do not try again.
    static const Forward forward = [] {
        Forward f;
        HMODULE module = LoadLibraryA("davadur");
        if (module == nullptr) return f;
        f.create = Entry<PFN_CMCreateTransformA>(module, "CMCreateTransformA");
        f.remove = Entry<PFN_CMDeleteTransform>(module, "CMDeleteTransform");
        f.colors = Entry<PFN_CMTranslateColors>(module, "CMTranslateColors");
        f.rgbs = Entry<PFN_CMTranslateRGBs>(module, "CMTranslateRGBs");
        f.lab2cmyk = Entry<PFN_CMLab2CMYK>(module, "CMLab2CMYK");
        f.check = Entry<PFN_CMCheckColors>(module, "CMCheckColors");
        return f;
    }();
    return forward;
}

// Returns FALSE so that it can stand as the result of the BOOL entries; the error code tells the
// caller why.
BOOL Missing() {
    SetLastError(ERROR_DLL_NOT_FOUND);
    return FALSE;
}

}  // namespace

extern "C" ZIZAVAZ_CMM_EXPORT CountingCmmTally CountingCmmReadTally() {
    // The five loads are separate, so a tally taken while other threads call may mix slightly
    // different moments.
    return {gTransforms.load(), gColors.load(), gLab2Cmyk.load(), gRgbs.load(), gCheck.load()};
}

extern "C" HCMTRANSFORM WINAPI CMCreateTransformA(LPLOGCOLORSPACEA cs, HPROFILE dest, HPROFILE target) {
    // Counted before the pointer is tested, so calls that fail are in the tally as well.
    ++gTransforms;
    if (Default().create == nullptr) {
        Missing();
        return nullptr;
    }
    return Default().create(cs, dest, target);
}

extern "C" BOOL WINAPI CMDeleteTransform(HCMTRANSFORM t) {
    // gTransforms is not lowered here: it counts creations asked for, not transforms alive.
    return Default().remove != nullptr ? Default().remove(t) : Missing();
}

extern "C" BOOL WINAPI CMTranslateColors(HCMTRANSFORM t, PCOLOR in, DWORD n, COLORTYPE ctIn, PCOLOR out,
                                         COLORTYPE ctOut) {
    ++gColors;
    return Default().colors != nullptr ? Default().colors(t, in, n, ctIn, out, ctOut) : Missing();
}

extern "C" BOOL WINAPI CMTranslateRGBs(HCMTRANSFORM t, PVOID src, BMFORMAT bmIn, DWORD width, DWORD height,
                                       DWORD inStride, PVOID dst, BMFORMAT bmOut, DWORD outStride,
                                       PBMCALLBACKFN callback, LPARAM data) {
    ++gRgbs;
    return Default().rgbs != nullptr
               ? Default().rgbs(t, src, bmIn, width, height, inStride, dst, bmOut, outStride, callback, data)
               : Missing();
}

extern "C" BOOL WINAPI CMLab2CMYK(HCMTRANSFORM t, PCOLOR in, DWORD n, COLORTYPE ctIn, PCOLOR out, COLORTYPE ctOut) {
    ++gLab2Cmyk;
    return Default().lab2cmyk != nullptr ? Default().lab2cmyk(t, in, n, ctIn, out, ctOut) : Missing();
}

extern "C" BOOL WINAPI CMCheckColors(HCMTRANSFORM t, PCOLOR in, DWORD n, COLORTYPE ctIn, PBYTE result) {
    ++gCheck;
    return Default().check != nullptr ? Default().check(t, in, n, ctIn, result) : Missing();
}
