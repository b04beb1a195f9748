// Color and bitmap translation: each export puts the module's transform in
// place of the handle and forwards every other argument unchanged (COLORTYPE
// and BMFORMAT values included, whatever 32-bit value the caller passed).
#include "transform_record.h"
#include "zizavaz.h"

extern "C" BOOL WINAPI TranslateBitmapBits(HTRANSFORM hTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                                           DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                           DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData) {
    const TransformRecord* record = LiveTransform(hTransform);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return record->cmm.rgbs(record->cmmTransform, pSrcBits, bmInput, dwWidth, dwHeight, dwInputStride, pDestBits,
                            bmOutput, dwOutputStride, pfnCallBack, ulCallbackData);
}

extern "C" BOOL WINAPI TranslateColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                                       PCOLOR paOutputColors, COLORTYPE ctOutput) {
    const TransformRecord* record = LiveTransform(hTransform);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return record->cmm.colors(record->cmmTransform, paInputColors, nColors, ctInput, paOutputColors, ctOutput);
}

extern "C" BOOL WINAPI CheckColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                                   PBYTE paResult) {
    const TransformRecord* record = LiveTransform(hTransform);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // CMCheckColors is optional: a module without it cannot check.
    if (record->cmm.check == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return record->cmm.check(record->cmmTransform, paInputColors, nColors, ctInput, paResult);
}
