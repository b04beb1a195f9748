// The lcms2 transforms a module transform uses: found in its slots, in the
// shared table, or built from the profiles on first use.
#ifndef DAVADUR_XFORM_SLOTS_H
#define DAVADUR_XFORM_SLOTS_H

#include <lcms2.h>

#include <cstdint>

#include "shared_table.h"
#include "win32.h"

struct DavadurTransform;

// The lcms2 transforms one module transform needs, each made on first use
// for one pair of pixel formats.
enum class XformKind : uint32_t {
    Translate,  // input space -> destination (through the target when proofing)
    GamutFlag,  // input space -> Lab, alarm codes where the destination cannot print the color
    ToLab,      // input space -> Lab
    RoundTrip,  // Lab -> destination -> Lab
};

// One lcms2 transform a module transform uses: held in the shared table
// (`entry`), or its own when the table had no room (`entry` NULL; deleted
// with the transform).
struct XformSlot {
    XformKind kind;
    cmsUInt32Number inputFormat;
    cmsUInt32Number outputFormat;
    cmsHTRANSFORM xform;
    SharedXform* entry;
};

// Slots are filled in order and published by the transform's `slotCount`
// (release on store, acquire on load): a reader scans [0, slotCount)
// without a lock and sees each slot complete. Filling happens under the
// transform's `creationLock` only.
constexpr uint32_t kXformSlots = 32;

// An lcms2 transform for one call. `transient`: made or held for this call
// only (every slot was taken); ReleaseXform lets it go.
struct XformLease {
    cmsHTRANSFORM xform;
    SharedXform* entry;
    bool transient;
};

// The lcms2 transform of `kind` between the two formats: the slot's, the
// shared table's, or built now from the profiles as they were at creation.
// FALSE with *error set when lcms2 refuses the transform or memory runs out.
bool AcquireXform(DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat,
                  XformLease* lease, DWORD* error);

// Releases what AcquireXform handed out for one call.
void ReleaseXform(const XformLease& lease);

// Releases every filled slot of a transform that is being deleted: the
// shared table's entries go back to it, the transform's own are deleted.
void ReleaseSlots(DavadurTransform* t);

// The caller's flags (ZIZAVAZ_*, already limited to kHonouredFlags) that
// change what a transform of `kind` computes: for a translation, black
// point compensation, the absolute proof only with a target, black
// preservation only from CMYK to CMYK without one; none for the gamut
// check's transforms. They are part of the transform's key.
cmsUInt32Number ArithmeticFlags(const DavadurTransform* t, XformKind kind);

// lcms2's intent for a translation with `intent` (0 to 3) and the flags
// ArithmeticFlags gives: the black-preserving form of the perceptual,
// relative colorimetric and saturation intents when one is asked
// (INTENT_PRESERVE_K_ONLY_* 10-12, INTENT_PRESERVE_K_PLANE_* 13-15), else
// `intent`.
cmsUInt32Number TranslationIntent(cmsUInt32Number intent, cmsUInt32Number asked);

// The key of a transform of `kind` between the two formats; with
// kValidatedKind and zero formats, the key of the transform's validation mark.
XformKey KeyFor(const DavadurTransform* t, uint32_t kind, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat);

// Builds the lcms2 transform of `kind` in the shared context from the
// transform's profiles (a file from the contents read at creation), opened
// now and closed again. `flags` (lcms2's) are added to those the
// transform's ArithmeticFlags ask for; a transform whose input is 16-bit Lab
// is built without lcms2's optimization, exact at every color.
cmsHTRANSFORM BuildXform(const DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat,
                         cmsUInt32Number outputFormat, cmsUInt32Number flags, DWORD* error);

#endif
