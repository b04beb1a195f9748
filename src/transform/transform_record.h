// The record behind an HTRANSFORM.
#ifndef ZIZAVAZ_TRANSFORM_TRANSFORM_RECORD_H
#define ZIZAVAZ_TRANSFORM_TRANSFORM_RECORD_H

#include <cstddef>
#include <cstdint>

#include "frame/live_word.h"
#include "win32.h"
#include "zizavaz_cmm.h"

struct Lab2CmykCache;

// Callers and modules hold only the record's address, so nothing outside the
// core depends on its layout. The record is zeroed before any field is
// filled; a record handed to a caller always has cmmModule, deleteTransform,
// translateColors, translateRgbs and lab2Cmyk set, and the live word.
struct TransformRecord {
    HMODULE cmmModule;                      // the loaded module, released at deletion
    HCMTRANSFORM cmmTransform;              // the module's own transform
    Lab2CmykCache* lab2CmykCache;           // created by the first TranslateLab2Cmyk
    PFN_CMDeleteTransform deleteTransform;  // CMDeleteTransform
    PFN_CMTranslateColors translateColors;  // CMTranslateColors
    PFN_CMTranslateRGBs translateRgbs;      // CMTranslateRGBs
    PFN_CMLab2CMYK lab2Cmyk;                // CMLab2CMYK, else CMTranslateColors
    PFN_CMCheckColors checkColors;          // CMCheckColors, or null
    // Unused: puts the live word where a profile record has its own (see
    // frame/live_word.h), after the eight addresses above.
    unsigned char unused[kLiveWordOffset - 8 * sizeof(void*)];
    uint32_t live;  // kTransformLiveWord from creation until deletion
};
static_assert(offsetof(TransformRecord, live) == kLiveWordOffset, "every record keeps its live word at one offset");

// The record behind `transform` when it is a live transform handle, else
// null (see frame/live_word.h).
inline TransformRecord* LiveTransform(HTRANSFORM transform) {
    auto* record = static_cast<TransformRecord*>(transform);
    if (record == nullptr || !LiveWordIs(&record->live, kTransformLiveWord)) return nullptr;
    return record;
}

#endif
