// The module's own transform: what CMCreateTransformA hands back.
#ifndef DAVADUR_TRANSFORM_H
#define DAVADUR_TRANSFORM_H

#include <lcms2.h>

#include <atomic>
#include <cstdint>

#include "formats.h"

// The lcms2 transforms one module transform needs, each made on first use
// for one pair of pixel formats.
enum class XformKind : uint32_t {
    Translate,  // input space -> destination (through the target when proofing)
    GamutFlag,  // input space -> Lab, alarm codes where the destination cannot print the color
    ToLab,      // input space -> Lab
    RoundTrip,  // Lab -> destination -> Lab
};

struct XformSlot {
    XformKind kind;
    cmsUInt32Number inputFormat;
    cmsUInt32Number outputFormat;
    cmsHTRANSFORM xform;
};

// Slots are filled in order and published by `slotCount` (release on
// store, acquire on load): a reader scans [0, slotCount) without a lock and
// sees each slot complete. Filling happens under `creationLock` only.
constexpr uint32_t kXformSlots = 32;

struct DavadurTransform {
    cmsContext context;  // own context: error handler and alarm codes are per transform
    void* creationLock;  // an lcms2 mutex
    cmsHPROFILE source;
    cmsHPROFILE dest;
    cmsHPROFILE target;  // NULL unless proofing
    cmsHPROFILE lab;     // D50 Lab (v4 encoding), for Lab input and gamut checks
    cmsHPROFILE xyz;     // for XYZ input
    cmsColorSpaceSignature sourceSpace;
    cmsColorSpaceSignature destSpace;
    cmsUInt32Number intent;  // lcms2 intent
    std::atomic<uint32_t> slotCount;
    XformSlot slots[kXformSlots];
};

// Where the input of a translation comes from: the transform's source space
// when `input` is in it, else the device-independent space it is in (Lab,
// XYZ). FALSE when neither.
bool InputLayoutForColor(const DavadurTransform* t, DWORD type, PixelLayout* input);

// The lcms2 transform of `kind` between the two formats, made on first use.
// NULL when lcms2 refuses it. When every slot is taken the transform is
// made for this call only and *transient is set: the caller deletes it.
cmsHTRANSFORM AcquireXform(DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat,
                           cmsUInt32Number outputFormat, bool* transient);

// Releases what AcquireXform handed out for one call.
inline void ReleaseXform(cmsHTRANSFORM xform, bool transient) {
    if (transient) cmsDeleteTransform(xform);
}

#endif
