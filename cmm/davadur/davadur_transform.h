// The module's own transform: what CMCreateTransformA hands back.
#ifndef DAVADUR_TRANSFORM_H
#define DAVADUR_TRANSFORM_H

#include <lcms2.h>

#include <atomic>
#include <cstdint>

#include "formats.h"
#include "profile_loading.h"
#include "shared_table.h"
#include "win32.h"

// The lcms2 transforms one module transform needs, each made on first use
// for one pair of pixel formats.
enum class XformKind : uint32_t {
    Translate,  // input space -> destination (through the target when proofing)
    GamutFlag,  // input space -> Lab, alarm codes where the destination cannot print the color
    ToLab,      // input space -> Lab
    RoundTrip,  // Lab -> destination -> Lab
};

// One lcms2 transform a module transform uses: held in the shared table
// (`entry`), or its own when the table had no room or the profile files
// changed before it was built (`entry` NULL; deleted with the transform).
struct XformSlot {
    XformKind kind;
    cmsUInt32Number inputFormat;
    cmsUInt32Number outputFormat;
    cmsHTRANSFORM xform;
    SharedXform* entry;
};

// Slots are filled in order and published by `slotCount` (release on
// store, acquire on load): a reader scans [0, slotCount) without a lock and
// sees each slot complete. Filling happens under `creationLock` only.
constexpr uint32_t kXformSlots = 32;

// The layouts of the COLORTYPEs, worked out once per transform: for each
// type, the layout of colors of that type as input (from the source space,
// or Lab or XYZ) and as output (in the destination space).
constexpr uint32_t kColorTypes = 12;  // COLOR_GRAY (1) ... COLOR_NAMED (11), 0 unused
struct ColorLayouts {
    bool inputFits[kColorTypes];
    bool outputFits[kColorTypes];
    PixelLayout input[kColorTypes];
    PixelLayout output[kColorTypes];
};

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

// Where the input of a translation comes from: the transform's source space
// when `input` is in it, else the device-independent space it is in (Lab,
// XYZ). FALSE when neither.
bool InputLayoutForColor(const DavadurTransform* t, DWORD type, PixelLayout* input);
// The output layout of `type` in the destination space; FALSE when the type
// cannot carry it.
bool OutputLayoutForColor(const DavadurTransform* t, DWORD type, PixelLayout* output);
// Fills t->colors from the two spaces.
void ComputeColorLayouts(DavadurTransform* t);

// An lcms2 transform for one call. `transient`: made or held for this call
// only (every slot was taken); ReleaseXform lets it go.
struct XformLease {
    cmsHTRANSFORM xform;
    SharedXform* entry;
    bool transient;
};

// The lcms2 transform of `kind` between the two formats: the slot's, the
// shared table's, or built now from the profiles. FALSE with *error set when
// the profiles cannot be opened or lcms2 refuses the transform.
bool AcquireXform(DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat,
                  XformLease* lease, DWORD* error);

// Releases what AcquireXform handed out for one call.
void ReleaseXform(const XformLease& lease);

// The key of a transform of `kind` between the two formats; with
// kValidatedKind and zero formats, the key of the transform's validation mark.
XformKey KeyFor(const DavadurTransform* t, uint32_t kind, cmsUInt32Number inputFormat,
                cmsUInt32Number outputFormat);

// Builds the lcms2 transform of `kind` in `context` from the profiles,
// opened now and closed again. *changed when a profile file no longer holds
// what the transform was made from. `flags` are added to lcms2's.
cmsHTRANSFORM BuildXform(const DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat,
                         cmsUInt32Number outputFormat, cmsUInt32Number flags, bool* changed, DWORD* error);

#endif
