// The record behind an HTRANSFORM.
#ifndef ZIZAVAZ_TRANSFORM_TRANSFORM_RECORD_H
#define ZIZAVAZ_TRANSFORM_TRANSFORM_RECORD_H

#include <cstddef>
#include <cstdint>

#include "frame/live_word.h"
#include "transform/cmm_entry_points.h"
#include "win32.h"
#include "zizavaz_cmm.h"

struct Lab2CmykCache;

// Callers and modules hold only the record's address, so nothing outside the
// core depends on its layout. The record is zeroed before any field is
// filled; a record handed to a caller always has cmmModule, the module's
// remove, colors, rgbs and lab2cmyk entries (CMLab2CMYK, else
// CMTranslateColors), and the live word.
struct TransformRecord {
    HMODULE cmmModule;             // the loaded module, released at deletion
    HCMTRANSFORM cmmTransform;     // the module's own transform
    Lab2CmykCache* lab2CmykCache;  // created by the first TranslateLab2Cmyk
    CmmEntryPoints cmm;            // the module's entry points; check may be null
    // Unused: puts the live word where a profile record has its own (see
    // frame/live_word.h), after the addresses above.
    unsigned char unused[kLiveWordOffset - 3 * sizeof(void*) - sizeof(CmmEntryPoints)];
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
