// The counting pass-through module: every entry point counts its call and
// hands its arguments unchanged to the same entry of the default module,
// loaded through the platform loader as the library loads it. The module's
// transform is davadur's own.
#include "counting_cmm.h"

#include <atomic>

#include "win32.h"

// Before anything else includes it: the prototypes give the definitions
// below their export attribute.
#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "zizavaz_cmm.h"

#include "transform/cmm_entry_points.h"

namespace {

std::atomic<uint64_t> gTransforms, gColors, gLab2Cmyk, gRgbs, gCheck;

// Loaded on first use and kept for the process; all NULL when davadur
// cannot be loaded.
const CmmEntryPoints& Default() {
    static const CmmEntryPoints forward = [] {
        HMODULE module = LoadLibraryA("davadur");
        if (module == nullptr) return CmmEntryPoints{};
        return BindCmmEntryPoints([module](const char* name) {
            return reinterpret_cast<void*>(GetProcAddress(module, name));
        });
    }();
    return forward;
}

BOOL Missing() {
    SetLastError(ERROR_DLL_NOT_FOUND);
    return FALSE;
}

}  // namespace

extern "C" ZIZAVAZ_CMM_EXPORT CountingCmmTally CountingCmmReadTally() {
    return {gTransforms.load(), gColors.load(), gLab2Cmyk.load(), gRgbs.load(), gCheck.load()};
}

extern "C" HCMTRANSFORM WINAPI CMCreateTransformA(LPLOGCOLORSPACEA cs, HPROFILE dest, HPROFILE target) {
    ++gTransforms;
    if (Default().create == nullptr) {
        Missing();
        return nullptr;
    }
    return Default().create(cs, dest, target);
}

extern "C" HCMTRANSFORM WINAPI CMCreateTransformFlagsA(LPLOGCOLORSPACEA cs, HPROFILE dest, HPROFILE target,
                                                       DWORD flags) {
    if (Default().createFlags == nullptr) return CMCreateTransformA(cs, dest, target);
    ++gTransforms;
    return Default().createFlags(cs, dest, target, flags);
}

extern "C" HCMTRANSFORM WINAPI CMCreateMultiProfileTransform(PHPROFILE profiles, DWORD count, PDWORD intents,
                                                             DWORD intentCount, DWORD flags) {
    ++gTransforms;
    if (Default().createMulti == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return Default().createMulti(profiles, count, intents, intentCount, flags);
}

extern "C" BOOL WINAPI CMDeleteTransform(HCMTRANSFORM t) {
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
