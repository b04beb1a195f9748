// CMCreateTransformA and CMDeleteTransform, and the lcms2 transforms a
// module transform makes as it is used.
#include <lcms2_plugin.h>  // lcms2's own mutex, the same on every platform

#include <cstring>
#include <new>

#include "davadur_transform.h"
#include "fast_kernels.h"
#include "profile_loading.h"
#include "win32.h"

#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "zizavaz_cmm.h"

namespace {

// The alarm a gamut-checking transform writes for a color the destination
// cannot reach: Lab L = 100, a = b = -128 in the 16-bit encoding, which no
// real color translates to.
constexpr cmsUInt16Number kGamutAlarm[cmsMAXCHANNELS] = {0xFFFF, 0x0000, 0x0000};

// lcms2 reports what it refuses through the context's handler; the caller
// learns it from the result, and nothing is printed.
void SilentErrorHandler(cmsContext, cmsUInt32Number, const char*) {}

void CloseIfOpen(cmsHPROFILE profile) {
    if (profile != nullptr) cmsCloseProfile(profile);
}

void Destroy(DavadurTransform* t) {
    const uint32_t count = t->slotCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) cmsDeleteTransform(t->slots[i].xform);
    CloseIfOpen(t->source);
    CloseIfOpen(t->dest);
    CloseIfOpen(t->target);
    CloseIfOpen(t->lab);
    CloseIfOpen(t->xyz);
    if (t->creationLock != nullptr) _cmsDestroyMutex(t->context, t->creationLock);
    if (t->context != nullptr) cmsDeleteContext(t->context);
    delete t;
}

HCMTRANSFORM Fail(DavadurTransform* t, DWORD error) {
    if (t != nullptr) Destroy(t);
    SetLastError(error);
    return nullptr;
}

cmsHTRANSFORM MakeXform(DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat,
                        cmsUInt32Number outputFormat) {
    // The input profile follows from the input format's space: Lab or XYZ
    // data that is not in the source's space comes from the built-in one.
    cmsHPROFILE input = t->source;
    const cmsUInt32Number inputType = T_COLORSPACE(inputFormat);
    if (inputType == PT_Lab && t->sourceSpace != cmsSigLabData) input = t->lab;
    if (inputType == PT_XYZ && t->sourceSpace != cmsSigXYZData) input = t->xyz;

    switch (kind) {
    case XformKind::Translate:
        if (t->target != nullptr) {
            // The target is simulated on the destination; the simulated
            // colors reach the destination relative to its white.
            return cmsCreateProofingTransformTHR(t->context, input, inputFormat, t->dest, outputFormat, t->target,
                                                 t->intent, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_SOFTPROOFING | FastKernelFlags(INTENT_RELATIVE_COLORIMETRIC));
        }
        return cmsCreateTransformTHR(t->context, input, inputFormat, t->dest, outputFormat, t->intent,
                                     FastKernelFlags(t->intent));
    case XformKind::GamutFlag:
        return cmsCreateProofingTransformTHR(t->context, input, inputFormat, t->lab, outputFormat, t->dest, t->intent,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_GAMUTCHECK);
    case XformKind::ToLab:
        return cmsCreateTransformTHR(t->context, input, inputFormat, t->lab, outputFormat, t->intent,
                                     FastKernelFlags(t->intent));
    case XformKind::RoundTrip: {
        cmsHPROFILE chain[4] = {t->lab, t->dest, t->dest, t->lab};
        return cmsCreateMultiprofileTransformTHR(t->context, chain, 4, inputFormat, outputFormat,
                                                 INTENT_RELATIVE_COLORIMETRIC,
                                                 FastKernelFlags(INTENT_RELATIVE_COLORIMETRIC));
    }
    }
    return nullptr;
}

cmsHTRANSFORM FindXform(const DavadurTransform* t, uint32_t count, XformKind kind, cmsUInt32Number inputFormat,
                        cmsUInt32Number outputFormat) {
    for (uint32_t i = 0; i < count; ++i) {
        const XformSlot& slot = t->slots[i];
        if (slot.kind == kind && slot.inputFormat == inputFormat && slot.outputFormat == outputFormat) {
            return slot.xform;
        }
    }
    return nullptr;
}

}  // namespace

bool InputLayoutForColor(const DavadurTransform* t, DWORD type, PixelLayout* input) {
    if (ColorLayout(type, t->sourceSpace, input)) return true;
    const cmsColorSpaceSignature independent = DeviceIndependentSpace(type);
    return independent != 0 && ColorLayout(type, independent, input);
}

cmsHTRANSFORM AcquireXform(DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat,
                           cmsUInt32Number outputFormat, bool* transient) {
    *transient = false;
    cmsHTRANSFORM found =
        FindXform(t, t->slotCount.load(std::memory_order_acquire), kind, inputFormat, outputFormat);
    if (found != nullptr) return found;

    // lcms2 reads profile tags on creation, so creations are one at a time;
    // translations on transforms already made go on meanwhile.
    if (!_cmsLockMutex(t->context, t->creationLock)) return nullptr;
    const uint32_t count = t->slotCount.load(std::memory_order_relaxed);
    found = FindXform(t, count, kind, inputFormat, outputFormat);
    if (found == nullptr) {
        found = MakeXform(t, kind, inputFormat, outputFormat);
        if (found != nullptr && count < kXformSlots) {
            t->slots[count] = XformSlot{kind, inputFormat, outputFormat, found};
            t->slotCount.store(count + 1, std::memory_order_release);
        } else if (found != nullptr) {
            *transient = true;
        }
    }
    _cmsUnlockMutex(t->context, t->creationLock);
    return found;
}

extern "C" HCMTRANSFORM WINAPI CMCreateTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                  HPROFILE hTargetProfile) {
    // The record must be a whole LOGCOLORSPACEA: its file name is its last
    // member.
    if (pLogColorSpace == nullptr || hDestProfile == nullptr || pLogColorSpace->lcsSignature != LCS_SIGNATURE ||
        pLogColorSpace->lcsSize < sizeof(LOGCOLORSPACEA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    cmsUInt32Number intent = 0;
    if (!IntentFromGamutMatch(pLogColorSpace->lcsIntent, &intent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    auto* t = new (std::nothrow) DavadurTransform{};
    if (t == nullptr) return Fail(nullptr, ERROR_OUTOFMEMORY);
    t->intent = intent;
    // The context carries davadur's own row kernels (fast_kernels.h): every
    // transform made in it with FastKernelFlags gets them where they apply.
    t->context = cmsCreateContext(FastKernelPlugin(), t);
    if (t->context == nullptr) return Fail(t, ERROR_OUTOFMEMORY);
    cmsSetLogErrorHandlerTHR(t->context, SilentErrorHandler);
    cmsSetAlarmCodesTHR(t->context, kGamutAlarm);
    t->creationLock = _cmsCreateMutex(t->context);
    if (t->creationLock == nullptr) return Fail(t, ERROR_OUTOFMEMORY);

    DWORD error = ERROR_INVALID_PROFILE;
    // A profile handle is the address of its NUL-terminated full path.
    t->dest = OpenProfileFile(t->context, static_cast<const char*>(hDestProfile), &error);
    if (t->dest == nullptr) return Fail(t, error);
    if (hTargetProfile != nullptr) {
        t->target = OpenProfileFile(t->context, static_cast<const char*>(hTargetProfile), &error);
        if (t->target == nullptr) return Fail(t, error);
    }
    t->source = OpenSourceProfile(t->context, pLogColorSpace, &error);
    if (t->source == nullptr) return Fail(t, error);
    t->lab = cmsCreateLab4ProfileTHR(t->context, nullptr);
    t->xyz = cmsCreateXYZProfileTHR(t->context);
    if (t->lab == nullptr || t->xyz == nullptr) return Fail(t, ERROR_OUTOFMEMORY);
    // The color space is a header field taken as stored: a value that names
    // no space lies outside the enum's range and must not be kept (or
    // loaded) as one, so such a profile is refused here.
    const auto sourceSpace = static_cast<cmsUInt32Number>(cmsGetColorSpace(t->source));
    const auto destSpace = static_cast<cmsUInt32Number>(cmsGetColorSpace(t->dest));
    if (_cmsLCMScolorSpace(static_cast<cmsColorSpaceSignature>(sourceSpace)) == 0 ||
        _cmsLCMScolorSpace(static_cast<cmsColorSpaceSignature>(destSpace)) == 0) {
        return Fail(t, ERROR_INVALID_PROFILE);
    }
    t->sourceSpace = static_cast<cmsColorSpaceSignature>(sourceSpace);
    t->destSpace = static_cast<cmsColorSpaceSignature>(destSpace);

    // The COLOR-to-COLOR transform is made now, so that profiles lcms2
    // cannot join (no output direction, mismatched spaces, damaged tags)
    // fail here and not at the first translation.
    PixelLayout in;
    PixelLayout out;
    bool transient = false;
    if (!SpaceLayout(t->sourceSpace, &in) || !SpaceLayout(t->destSpace, &out)) return Fail(t, ERROR_INVALID_PROFILE);
    if (AcquireXform(t, XformKind::Translate, in.format, out.format, &transient) == nullptr) {
        return Fail(t, ERROR_INVALID_PROFILE);
    }
    return t;
}

extern "C" BOOL WINAPI CMDeleteTransform(HCMTRANSFORM hcmTransform) {
    if (hcmTransform == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Destroy(static_cast<DavadurTransform*>(hcmTransform));
    return TRUE;
}
