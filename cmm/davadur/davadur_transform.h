// The module's own transform: what CMCreateTransformA (and
// CMCreateTransformFlagsA, CMCreateMultiProfileTransform) hands back.
#ifndef DAVADUR_TRANSFORM_H
#define DAVADUR_TRANSFORM_H

#include <lcms2.h>

#include <atomic>
#include <cstdint>

#include "color_layouts.h"
#include "profile_chain.h"
#include "profile_loading.h"
#include "win32.h"
#include "xform_slots.h"
#include "zizavaz.h"

// The live word a DavadurTransform carries from the moment it is complete
// until just before it is freed, when it is cleared. Every entry point that
// takes a transform reads it first and refuses a handle whose record does
// not carry it (deleted already, or no transform at all) with
// ERROR_INVALID_HANDLE, touching nothing else. Its first byte is zero
// (bytes 00 'D' 'V' 'T'), so it never lies within the text of a
// NUL-terminated path, such as the one a profile handle points to.
constexpr uint32_t kDavadurLiveWord = 0x54564400;

// The bits of CreateColorTransformA's dwFlags davadur acts on (zizavaz.h);
// every other bit is ignored.
constexpr DWORD kHonouredFlags = ZIZAVAZ_BLACK_POINT_COMPENSATION | ZIZAVAZ_PROOF_ABSOLUTE | ZIZAVAZ_PRESERVE_K_ONLY |
                                 ZIZAVAZ_PRESERVE_K_PLANE;
constexpr DWORD kBlackPreservation = ZIZAVAZ_PRESERVE_K_ONLY | ZIZAVAZ_PRESERVE_K_PLANE;

// A transform is made either from a source and a destination (through a
// target when proofing), or from a chain, when `chain.length` is not zero
// and the three are of kind None.
struct DavadurTransform {
    uint32_t live;  // kDavadurLiveWord while the handle is valid
    ProfileRef source;
    ProfileRef dest;
    ProfileRef target;  // kind None unless proofing
    ProfileChain chain;
    LOGCOLORSPACEA colorSpace;  // the caller's record, for a calibrated source
    cmsColorSpaceSignature sourceSpace;
    cmsColorSpaceSignature destSpace;
    cmsUInt32Number intent;  // lcms2 intent (a chain's are its own)
    cmsUInt32Number flags;   // the caller's ZIZAVAZ_* flags that davadur honours (kHonouredFlags)
    ColorLayouts colors;
    CRITICAL_SECTION creationLock;
    std::atomic<uint32_t> slotCount;
    XformSlot slots[kXformSlots];
    // The slot's transform CMLab2CMYK uses, once it is made: its one-color
    // calls go straight to lcms2.
    std::atomic<cmsHTRANSFORM> labToCmyk;
};

// The transform behind `handle` (an HCMTRANSFORM), or NULL when the handle is NULL or its
// record does not carry the live word. A deleted transform's record is
// memory given back to the heap, so the word is read without the address
// sanitizer's check, through volatile (the compiler must not assume the
// word from what this code stored in it). It cannot guard an address that
// is not mapped at all, nor a block the heap has handed out again as
// another transform.
__attribute__((no_sanitize("address"))) inline DavadurTransform* LiveTransform(void* handle) {
    auto* t = static_cast<DavadurTransform*>(handle);
    if (t == nullptr || *static_cast<const volatile uint32_t*>(&t->live) != kDavadurLiveWord) return nullptr;
    return t;
}

inline void SetLive(DavadurTransform* t, bool live) {
    *static_cast<volatile uint32_t*>(&t->live) = live ? kDavadurLiveWord : 0;
}

#endif
