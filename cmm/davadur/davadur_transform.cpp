// CMCreateTransformA, CMCreateTransformFlagsA, CMCreateMultiProfileTransform
// and CMDeleteTransform.
#include <lcms2_plugin.h>  // _cmsLCMScolorSpace

#include <cstring>
#include <initializer_list>
#include <new>

#include "davadur_transform.h"
#include "shared_context.h"
#include "win32.h"

#define ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
#include "zizavaz_cmm.h"

namespace {

void Destroy(DavadurTransform* t) {
    ReleaseSlots(t);
    for (ProfileRef* ref : {&t->source, &t->dest, &t->target}) ReleaseProfile(ref);
    ReleaseChain(&t->chain);
    DeleteCriticalSection(&t->creationLock);
    delete t;
}

HCMTRANSFORM Fail(DavadurTransform* t, DWORD error) {
    if (t != nullptr) Destroy(t);
    SetLastError(error);
    return nullptr;
}

// The spaces that the transform's lcms2 transforms take and give, each
// one lcms2 knows and a COLOR can carry; FALSE with ERROR_INVALID_PROFILE
// otherwise.
bool SetSpaces(DavadurTransform* t, uint32_t source, uint32_t dest, DWORD* error) {
    // A space that names no space lies outside the enum's range and must
    // not be kept (or loaded) as one.
    PixelLayout layout;
    for (uint32_t space : {source, dest}) {
        const auto signature = static_cast<cmsColorSpaceSignature>(space);
        if (_cmsLCMScolorSpace(signature) == 0 || !SpaceLayout(signature, &layout)) {
            *error = ERROR_INVALID_PROFILE;
            return false;
        }
    }
    t->sourceSpace = static_cast<cmsColorSpaceSignature>(source);
    t->destSpace = static_cast<cmsColorSpaceSignature>(dest);
    return true;
}

// Validate for a chain: its spaces from its headers, and whether lcms2 can
// join its profiles, found as for two.
bool ValidateChain(DavadurTransform* t, const XformKey& mark, DWORD* error) {
    cmsColorSpaceSignature input{};
    cmsColorSpaceSignature output{};
    if (!WalkChain(&t->chain, &input, &output, error)) return false;
    if (!SetSpaces(t, input, output, error)) return false;
    uint32_t spaces[2] = {static_cast<uint32_t>(input), static_cast<uint32_t>(output)};
    if (FindValidated(mark, spaces)) return true;
    PixelLayout in;
    PixelLayout out;
    SpaceLayout(t->sourceSpace, &in);
    SpaceLayout(t->destSpace, &out);
    cmsHTRANSFORM check = BuildXform(t, XformKind::Translate, in.format, out.format,
                                     cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE, error);
    if (check == nullptr) return false;
    cmsDeleteTransform(check);
    MarkValidated(mark, spaces);
    return true;
}

// Whether lcms2 can join the profiles, found without building an optimized
// transform: from the table when the same contents were joined before,
// else by a COLOR-to-COLOR transform built without optimization (it reads
// and checks every tag a translation needs, and is deleted at once). Sets
// the two spaces.
bool Validate(DavadurTransform* t, DWORD* error) {
    const XformKey mark = KeyFor(t, kValidatedKind, 0, 0);
    uint32_t spaces[2] = {};
    if (t->chain.length != 0) return ValidateChain(t, mark, error);
    if (!FindValidated(mark, spaces)) {
        // The spaces come from the headers; one that names no space lies
        // outside the enum's range and must not be kept (or loaded) as one,
        // so such a profile is refused.
        cmsContext context = SharedContext();
        if (context == nullptr) {
            *error = ERROR_OUTOFMEMORY;
            return false;
        }
        PixelLayout in;
        PixelLayout out;
        {
            cmsHPROFILE source = OpenProfile(context, t->source, &t->colorSpace, error);
            if (source == nullptr) return false;
            spaces[0] = static_cast<cmsUInt32Number>(cmsGetColorSpace(source));
            cmsCloseProfile(source);
            cmsHPROFILE dest = OpenProfile(context, t->dest, &t->colorSpace, error);
            if (dest == nullptr) return false;
            spaces[1] = static_cast<cmsUInt32Number>(cmsGetColorSpace(dest));
            cmsCloseProfile(dest);
        }
        for (uint32_t space : spaces) {
            if (_cmsLCMScolorSpace(static_cast<cmsColorSpaceSignature>(space)) == 0) {
                *error = ERROR_INVALID_PROFILE;
                return false;
            }
        }
        t->sourceSpace = static_cast<cmsColorSpaceSignature>(spaces[0]);
        t->destSpace = static_cast<cmsColorSpaceSignature>(spaces[1]);
        if (!SpaceLayout(t->sourceSpace, &in) || !SpaceLayout(t->destSpace, &out)) {
            *error = ERROR_INVALID_PROFILE;
            return false;
        }
        cmsHTRANSFORM check = BuildXform(t, XformKind::Translate, in.format, out.format,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE, error);
        if (check == nullptr) return false;
        cmsDeleteTransform(check);
        MarkValidated(mark, spaces);
        return true;
    }
    t->sourceSpace = static_cast<cmsColorSpaceSignature>(spaces[0]);
    t->destSpace = static_cast<cmsColorSpaceSignature>(spaces[1]);
    return true;
}

// A zeroed transform taking `flags`, its creation lock ready; null when it
// cannot be allocated.
DavadurTransform* NewTransform(DWORD flags) {
    auto* t = new (std::nothrow) DavadurTransform{};
    if (t == nullptr) return nullptr;
    InitializeCriticalSection(&t->creationLock);
    t->flags = flags & kHonouredFlags;
    return t;
}

// Hands out `t`, whose profiles are identified: profiles lcms2 cannot join
// (no output direction, mismatched spaces, damaged tags) fail here and not
// at the first translation. On success the caller's last error is put back.
HCMTRANSFORM Publish(DavadurTransform* t, DWORD callerError) {
    DWORD error = ERROR_INVALID_PROFILE;
    if (!Validate(t, &error)) return Fail(t, error);
    ComputeColorLayouts(t->sourceSpace, t->destSpace, &t->colors);
    SetLive(t, true);
    SetLastError(callerError);
    return t;
}

HCMTRANSFORM Create(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile, HPROFILE hTargetProfile, DWORD flags) {
    // The record must be a whole LOGCOLORSPACEA: its file name is its last
    // member.
    if (pLogColorSpace == nullptr || hDestProfile == nullptr || pLogColorSpace->lcsSignature != LCS_SIGNATURE ||
        pLogColorSpace->lcsSize < sizeof(LOGCOLORSPACEA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    cmsUInt32Number intent = 0;
    if (!IntentFromGamutMatch(pLogColorSpace->lcsIntent, &intent) ||
        (flags & kBlackPreservation) == kBlackPreservation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The files are opened and read, lcms2's context may be made: calls
    // that may set a last error of their own when they succeed, which is
    // not the caller's.
    const DWORD callerError = GetLastError();

    DavadurTransform* t = NewTransform(flags);
    if (t == nullptr) return Fail(nullptr, ERROR_OUTOFMEMORY);
    t->intent = intent;
    std::memcpy(&t->colorSpace, pLogColorSpace, sizeof t->colorSpace);

    DWORD error = ERROR_INVALID_PROFILE;
    // A profile handle is the address of its NUL-terminated full path.
    if (!IdentifyFile(static_cast<const char*>(hDestProfile), &t->dest, &error)) return Fail(t, error);
    if (hTargetProfile != nullptr && !IdentifyFile(static_cast<const char*>(hTargetProfile), &t->target, &error)) {
        return Fail(t, error);
    }
    if (!IdentifySource(&t->colorSpace, &t->source, &error)) return Fail(t, error);
    return Publish(t, callerError);
}

}  // namespace

extern "C" HCMTRANSFORM WINAPI CMCreateTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                  HPROFILE hTargetProfile) {
    return Create(pLogColorSpace, hDestProfile, hTargetProfile, 0);
}

extern "C" HCMTRANSFORM WINAPI CMCreateTransformFlagsA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                       HPROFILE hTargetProfile, DWORD dwFlags) {
    return Create(pLogColorSpace, hDestProfile, hTargetProfile, dwFlags);
}

extern "C" HCMTRANSFORM WINAPI CMCreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntents,
                                                             DWORD nIntents, DWORD dwFlags) {
    // The library checks these before it calls; a host calling the module
    // directly gets the same refusals. A handle is taken for the address of
    // its path, as in CMCreateTransformA.
    bool refused = pahProfiles == nullptr || nProfiles == 0 || nProfiles > kMaxChainSteps || padwIntents == nullptr ||
                   (nIntents != 1 && nIntents != nProfiles) || (dwFlags & kBlackPreservation) == kBlackPreservation;
    for (DWORD i = 0; !refused && i < nProfiles; ++i) refused = pahProfiles[i] == nullptr;
    for (DWORD i = 0; !refused && i < nIntents; ++i) refused = padwIntents[i] > INTENT_ABSOLUTE_COLORIMETRIC;
    if (refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DWORD callerError = GetLastError();

    DavadurTransform* t = NewTransform(dwFlags);
    if (t == nullptr) return Fail(nullptr, ERROR_OUTOFMEMORY);
    DWORD error = ERROR_INVALID_PROFILE;
    for (DWORD i = 0; i < nProfiles; ++i) {
        if (!IdentifyFile(static_cast<const char*>(pahProfiles[i]), &t->chain.steps[i], &error)) return Fail(t, error);
        t->chain.intents[i] = padwIntents[nIntents == 1 ? 0 : i];
        t->chain.length = i + 1;
    }
    t->chain.id = ChainId(t->chain);
    t->intent = t->chain.intents[nProfiles - 1];
    return Publish(t, callerError);
}

extern "C" BOOL WINAPI CMDeleteTransform(HCMTRANSFORM hcmTransform) {
    DavadurTransform* t = LiveTransform(hcmTransform);
    if (t == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    SetLive(t, false);
    Destroy(t);
    return TRUE;
}
