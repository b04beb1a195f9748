// A fake color management module. One source, built into several modules by
// compile-time switches (the variants are listed in tests/support/CMakeLists.txt):
//   FAKE_CMM_NO_CREATE, FAKE_CMM_NO_DELETE, FAKE_CMM_NO_COLORS,
//   FAKE_CMM_NO_RGBS, FAKE_CMM_NO_LAB2CMYK, FAKE_CMM_NO_CHECK
//     leave that entry point out;
//   FAKE_CMM_CREATE_FLAGS  adds CMCreateTransformFlagsA, which records its
//                    four arguments and answers as CMCreateTransformA does;
//   FAKE_CMM_CREATE_MULTI  adds CMCreateMultiProfileTransform, which records
//                    its five arguments and answers as CMCreateTransformA does;
//   FAKE_CMM_TAG=n   the tag mixed into every translated color;
//   FAKE_CMM_SHARED  entries record nothing and read no knobs, so one module
//                    may serve many threads at once.
// Every variant exports the record's three functions (fake_cmm.h).
#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "fake_cmm.h"

#include <atomic>
#include <cstring>

#include "win32.h"

#ifndef FAKE_CMM_TAG
#define FAKE_CMM_TAG 0
#endif

#define FAKE_EXPORT extern "C" ZIZAVAZ_CMM_EXPORT
// Parameters the shared variants neither record nor read.
#define FAKE_UNUSED [[maybe_unused]]

namespace {

// Fresh with every load of the module: constant-initialised static data.
FakeCmmRecord record;
// Atomic although one load runs the initialisation once: threads that load
// and unload the module in turn reach these same bytes, ordered by the
// platform loader's own lock, which a race detector does not see.
std::atomic<LONG> loads{0};

// Counts the runs of this instance's static initialisation, which the
// platform's loader starts once per real load.
struct LoadCounter {
    LoadCounter() { ++loads; }
} loadCounter;

template <typename T>
uint64_t Arg(T value) {
    return FakeCmmArg(value);
}

#ifdef FAKE_CMM_SHARED
#define FAKE_RECORD(counter, args, ...) (void)0
#define FAKE_RESULT TRUE
#else
#define FAKE_RECORD(counter, args, ...)                  \
    do {                                                 \
        ++record.counter;                                \
        const uint64_t values[] = {__VA_ARGS__};         \
        std::memcpy(record.args, values, sizeof values); \
    } while (0)
#define FAKE_RESULT record.result
#endif

// What the two color entries answer: the fake's arithmetic on every color
// when the result is nonzero, no output otherwise.
[[maybe_unused]] BOOL Translate(PCOLOR inputs, DWORD count, PCOLOR outputs) {
    const BOOL result = FAKE_RESULT;
    if (result) {
        for (DWORD i = 0; i < count; ++i) FakeCmmLab2Cmyk(inputs + i, outputs + i, FAKE_CMM_TAG);
    }
    return result;
}

}  // namespace

FAKE_EXPORT FakeCmmRecord* WINAPI FakeCmmGetRecord() { return &record; }

FAKE_EXPORT void WINAPI FakeCmmReset() { record = FakeCmmRecord{}; }

FAKE_EXPORT LONG WINAPI FakeCmmLoads() { return loads.load(); }

#ifndef FAKE_CMM_NO_CREATE
HCMTRANSFORM WINAPI CMCreateTransformA(FAKE_UNUSED LPLOGCOLORSPACEA pLogColorSpace, FAKE_UNUSED HPROFILE hDestProfile,
                                       FAKE_UNUSED HPROFILE hTargetProfile) {
#ifdef FAKE_CMM_SHARED
    return reinterpret_cast<HCMTRANSFORM>(FakeCmmTransformValue(FAKE_CMM_TAG, 1));
#else
    FAKE_RECORD(createCalls, createArgs, Arg(pLogColorSpace), Arg(hDestProfile), Arg(hTargetProfile));
    if (record.createFails) {
        SetLastError(kFakeCmmCreateError);
        return nullptr;
    }
    return reinterpret_cast<HCMTRANSFORM>(FakeCmmTransformValue(FAKE_CMM_TAG, record.createCalls));
#endif
}
#endif

#ifdef FAKE_CMM_CREATE_FLAGS
HCMTRANSFORM WINAPI CMCreateTransformFlagsA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                            HPROFILE hTargetProfile, DWORD dwFlags) {
    FAKE_RECORD(createFlagsCalls, createFlagsArgs, Arg(pLogColorSpace), Arg(hDestProfile), Arg(hTargetProfile),
                Arg(dwFlags));
    if (record.createFails) {
        SetLastError(kFakeCmmCreateError);
        return nullptr;
    }
    return reinterpret_cast<HCMTRANSFORM>(FakeCmmTransformValue(FAKE_CMM_TAG, record.createFlagsCalls));
}
#endif

#ifdef FAKE_CMM_CREATE_MULTI
HCMTRANSFORM WINAPI CMCreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntents,
                                                  DWORD nIntents, DWORD dwFlags) {
    FAKE_RECORD(createMultiCalls, createMultiArgs, Arg(pahProfiles), Arg(nProfiles), Arg(padwIntents), Arg(nIntents),
                Arg(dwFlags));
    if (record.createFails) {
        SetLastError(kFakeCmmCreateError);
        return nullptr;
    }
    return reinterpret_cast<HCMTRANSFORM>(FakeCmmTransformValue(FAKE_CMM_TAG, record.createMultiCalls));
}
#endif

#ifndef FAKE_CMM_NO_DELETE
BOOL WINAPI CMDeleteTransform(FAKE_UNUSED HCMTRANSFORM hcmTransform) {
    FAKE_RECORD(deleteCalls, deleteArgs, Arg(hcmTransform));
    return FAKE_RESULT;
}
#endif

#ifndef FAKE_CMM_NO_COLORS
BOOL WINAPI CMTranslateColors(FAKE_UNUSED HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors,
                              FAKE_UNUSED COLORTYPE ctInput, PCOLOR paOutputColors, FAKE_UNUSED COLORTYPE ctOutput) {
    FAKE_RECORD(translateColorsCalls, translateColorsArgs, Arg(hcmTransform), Arg(paInputColors), Arg(nColors),
                Arg(ctInput), Arg(paOutputColors), Arg(ctOutput));
    return Translate(paInputColors, nColors, paOutputColors);
}
#endif

#ifndef FAKE_CMM_NO_RGBS
BOOL WINAPI CMTranslateRGBs(FAKE_UNUSED HCMTRANSFORM hcmTransform, FAKE_UNUSED PVOID pSrcBits,
                            FAKE_UNUSED BMFORMAT bmInput, FAKE_UNUSED DWORD dwWidth, FAKE_UNUSED DWORD dwHeight,
                            FAKE_UNUSED DWORD dwInputStride, FAKE_UNUSED PVOID pDestBits, FAKE_UNUSED BMFORMAT bmOutput,
                            FAKE_UNUSED DWORD dwOutputStride, FAKE_UNUSED PBMCALLBACKFN pfnCallBack,
                            FAKE_UNUSED LPARAM ulCallbackData) {
    FAKE_RECORD(translateRgbsCalls, translateRgbsArgs, Arg(hcmTransform), Arg(pSrcBits), Arg(bmInput), Arg(dwWidth),
                Arg(dwHeight), Arg(dwInputStride), Arg(pDestBits), Arg(bmOutput), Arg(dwOutputStride), Arg(pfnCallBack),
                Arg(ulCallbackData));
    return FAKE_RESULT;
}
#endif

#ifndef FAKE_CMM_NO_LAB2CMYK
BOOL WINAPI CMLab2CMYK(FAKE_UNUSED HCMTRANSFORM hcmTransform, PCOLOR pInputColor, DWORD nColors,
                       FAKE_UNUSED COLORTYPE ctInput, PCOLOR pOutputColor, FAKE_UNUSED COLORTYPE ctOutput) {
    FAKE_RECORD(lab2CmykCalls, lab2CmykArgs, Arg(hcmTransform), Arg(pInputColor), Arg(nColors), Arg(ctInput),
                Arg(pOutputColor), Arg(ctOutput));
#ifndef FAKE_CMM_SHARED
    if (record.failLab2CmykAt != 0 && record.lab2CmykCalls == record.failLab2CmykAt) return FALSE;
#endif
    return Translate(pInputColor, nColors, pOutputColor);
}
#endif

#ifndef FAKE_CMM_NO_CHECK
BOOL WINAPI CMCheckColors(FAKE_UNUSED HCMTRANSFORM hcmTransform, FAKE_UNUSED PCOLOR paInputColors,
                          FAKE_UNUSED DWORD nColors, FAKE_UNUSED COLORTYPE ctInput, FAKE_UNUSED PBYTE paResult) {
    FAKE_RECORD(checkColorsCalls, checkColorsArgs, Arg(hcmTransform), Arg(paInputColors), Arg(nColors), Arg(ctInput),
                Arg(paResult));
    return FAKE_RESULT;
}
#endif
