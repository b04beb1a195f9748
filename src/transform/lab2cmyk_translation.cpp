// TranslateLab2Cmyk: Lab colors to CMYK through the transform's cache, one
// module call per color the cache does not hold.
#include <cstdint>
#include <cstring>

#include "frame/library_heap.h"
#include "lab2cmyk_cache.h"
#include "transform_record.h"
#include "zizavaz.h"

namespace {

// Whether two arrays of `count` COLORs share any byte without being the
// same array. Exactly in place is safe as it is: each key is taken before
// the module writes its color. Any other overlap would have a result
// overwrite a Lab color not yet read.
bool OverlapsApart(const COLOR* input, const COLOR* output, DWORD count) {
    if (input == output) return false;
    const uint64_t bytes = uint64_t{count} * sizeof(COLOR);
    const uint64_t in = reinterpret_cast<uintptr_t>(input);
    const uint64_t out = reinterpret_cast<uintptr_t>(output);
    return in < out + bytes && out < in + bytes;
}

}  // namespace

extern "C" BOOL WINAPI TranslateLab2Cmyk(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                                         PCOLOR paOutputColors, COLORTYPE ctOutput) {
    TransformRecord* record = LiveTransform(hTransform);
    if (record == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Before the cache, which reads the keys and writes the results. The
    // cache is keyed on the Lab color alone, so other types are refused here,
    // on every call: a cached result must never answer them.
    if (ctInput != COLOR_Lab || ctOutput != COLOR_CMYK ||
        (nColors != 0 && (paInputColors == nullptr || paOutputColors == nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // Arrays that overlap apart are read from a copy of the input, taken
    // before anything is written; the module reads the copy too.
    PCOLOR copy = nullptr;
    if (OverlapsApart(paInputColors, paOutputColors, nColors)) {
        // More than the address space holds cannot be copied (32-bit builds).
        const uint64_t bytes = uint64_t{nColors} * sizeof(COLOR);
        if (bytes <= SIZE_MAX) copy = static_cast<PCOLOR>(ZzAlloc(static_cast<size_t>(bytes)));
        if (copy == nullptr) {
            SetLastError(ERROR_OUTOFMEMORY);
            return FALSE;
        }
        std::memcpy(copy, paInputColors, static_cast<size_t>(bytes));
        paInputColors = copy;
    }

    // Created on first use, a count of 0 included. When it cannot be
    // created (last error 14), every color still goes to the module, uncached,
    // and the next call tries again.
    if (record->lab2CmykCache == nullptr) record->lab2CmykCache = Lab2CmykCacheCreate();
    Lab2CmykCache* cache = record->lab2CmykCache;

    BOOL result = TRUE;
    if (cache != nullptr) {
        const uint8_t* const keys = cache->keys;
        const uint8_t* const values = cache->values;
        for (DWORD i = 0; i < nColors; ++i) {
            PCOLOR input = paInputColors + i;
            PCOLOR output = paOutputColors + i;
            if (Lab2CmykCacheFindIn(cache, keys, values, input, output)) [[likely]]
                continue;

            // Taken before the module runs: with the output array equal to
            // the input array the module overwrites the Lab color, and the
            // entry must be keyed on the Lab input.
            uint8_t key[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            std::memcpy(key, input, 6);
            result = record->cmm.lab2cmyk(record->cmmTransform, input, 1, ctInput, output, ctOutput);
            if (result == FALSE) break;
            Lab2CmykCacheStore(cache, key, output);
        }
    } else {
        for (DWORD i = 0; i < nColors; ++i) {
            result = record->cmm.lab2cmyk(record->cmmTransform, paInputColors + i, 1, ctInput, paOutputColors + i,
                                          ctOutput);
            if (result == FALSE) break;
        }
    }
    ZzFree(copy);
    return result;
}
