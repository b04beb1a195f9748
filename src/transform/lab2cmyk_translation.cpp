// TranslateLab2Cmyk: Lab colors to CMYK through the transform's cache, one
// module call per color the cache does not hold.
#include <cstring>

#include "lab2cmyk_cache.h"
#include "transform_record.h"
#include "zizavaz.h"

extern "C" BOOL WINAPI TranslateLab2Cmyk(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors,
                                         COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput) {
    if (hTransform == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* record = static_cast<TransformRecord*>(hTransform);

    // Created on first use, a count of 0 included. When it cannot be
    // created (last error 14), every color still goes to the module, uncached,
    // and the next call tries again.
    if (record->lab2CmykCache == nullptr) record->lab2CmykCache = Lab2CmykCacheCreate();
    Lab2CmykCache* cache = record->lab2CmykCache;

    BOOL result = TRUE;
    for (DWORD i = 0; i < nColors; ++i) {
        PCOLOR input = paInputColors + i;
        PCOLOR output = paOutputColors + i;
        if (cache != nullptr && Lab2CmykCacheFind(cache, input, output)) continue;

        // Taken before the module runs: with the output array equal to the
        // input array the module overwrites the Lab color, and the entry must
        // be keyed on the Lab input.
        uint8_t key[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(key, input, 6);

        result = record->lab2Cmyk(record->cmmTransform, input, 1, ctInput, output, ctOutput);
        if (result == FALSE) return FALSE;
        if (cache != nullptr) Lab2CmykCacheStore(cache, key, output);
    }
    return result;
}
