// The module's own transform: what CMCreateTransformA hands back.
#ifndef DAVADUR_TRANSFORM_H
#define DAVADUR_TRANSFORM_H

#include <lcms2.h>

#include <atomic>
#include <cstdint>

#include "color_layouts.h"
#include "profile_loading.h"
#include "win32.h"
#include "xform_slots.h"

struct DavadurTransform {
    ProfileRef source;
    ProfileRef dest;
    ProfileRef target;            // kind None unless proofing
    LOGCOLORSPACEA colorSpace;    // the caller's record, for a calibrated source
    cmsColorSpaceSignature sourceSpace;
    cmsColorSpaceSignature destSpace;
    cmsUInt32Number intent;       // lcms2 intent
    ColorLayouts colors;
    CRITICAL_SECTION creationLock;
    std::atomic<uint32_t> slotCount;
    XformSlot slots[kXformSlots];
    // The slot's transform CMLab2CMYK uses, once it is made: its one-color
    // calls go straight to lcms2.
    std::atomic<cmsHTRANSFORM> labToCmyk;
};

#endif
