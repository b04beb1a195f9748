// The lcms2 transforms a module transform uses: found in its slots, in the
// shared table, or built on first use from the profiles as they were when
// the transform was made.
#include "xform_slots.h"

#include <initializer_list>

#include "davadur_transform.h"
#include "exact_lab.h"
#include "fast_kernels.h"
#include "shared_context.h"

namespace {

// The profiles one build needs, opened in the shared context and closed
// when the build is done: a built transform keeps what it needs.
struct OpenedProfiles {
    cmsHPROFILE source = nullptr;
    cmsHPROFILE dest = nullptr;
    cmsHPROFILE target = nullptr;
    cmsHPROFILE lab = nullptr;
    cmsHPROFILE xyz = nullptr;
    ~OpenedProfiles() {
        for (cmsHPROFILE profile : {source, dest, target, lab, xyz}) {
            if (profile != nullptr) cmsCloseProfile(profile);
        }
    }
};

bool Open(cmsContext context, const DavadurTransform* t, const ProfileRef& ref, cmsHPROFILE* profile, DWORD* error) {
    *profile = OpenProfile(context, ref, &t->colorSpace, error);
    return *profile != nullptr;
}

cmsHTRANSFORM FindInSlots(const DavadurTransform* t, uint32_t count, XformKind kind, cmsUInt32Number inputFormat,
                          cmsUInt32Number outputFormat) {
    for (uint32_t i = 0; i < count; ++i) {
        const XformSlot& slot = t->slots[i];
        if (slot.kind == kind && slot.inputFormat == inputFormat && slot.outputFormat == outputFormat) {
            return slot.xform;
        }
    }
    return nullptr;
}

// Lets go of one lcms2 transform: back to the shared table when it came
// from there, else deleted.
void Drop(cmsHTRANSFORM xform, SharedXform* entry) {
    if (entry != nullptr) {
        ReleaseShared(entry);
    } else {
        cmsDeleteTransform(xform);
    }
}

// Whether the input format is the 16-bit Lab of COLOR arrays. Such colors
// are exact values a caller asks about one by one (TranslateLab2Cmyk's
// misses, TranslateColors, CheckColors): lcms2's precalculated table misses
// paper white and black by several 16-bit steps, so their transforms are
// evaluated through the profiles' own stages instead.
bool ExactLabInput(cmsUInt32Number inputFormat) {
    return T_COLORSPACE(inputFormat) == PT_Lab && T_BYTES(inputFormat) == 2 && T_FLOAT(inputFormat) == 0;
}

// Whether 16-bit RGB goes to RGB: lcms2's table alone, sampled evenly,
// misses the steep start of the RGB curves by up to 4 8-bit levels in the
// dark (sRGB to Adobe RGB); with the curves taken out in front of the table
// the error is at most one level. Press profiles, and proofs through them,
// are left alone: their tables get worse when the front curves are taken
// out.
bool PrelinearizedRgb(cmsUInt32Number inputFormat, cmsUInt32Number outputFormat) {
    return T_COLORSPACE(inputFormat) == PT_RGB && T_BYTES(inputFormat) == 2 && T_FLOAT(inputFormat) == 0 &&
           T_COLORSPACE(outputFormat) == PT_RGB;
}

// The profiles of one chain build, closed when the build is done.
struct OpenedChain {
    // A gamut check joins the steps up to its profile, that profile twice
    // and Lab: at most every step and three more.
    cmsHPROFILE profiles[kMaxChainSteps + 3] = {};
    uint32_t count = 0;
    cmsHPROFILE lab = nullptr;
    cmsHPROFILE xyz = nullptr;
    ~OpenedChain() {
        for (uint32_t i = 0; i < count; ++i) {
            if (profiles[i] != nullptr && profiles[i] != lab && profiles[i] != xyz) cmsCloseProfile(profiles[i]);
        }
        if (lab != nullptr) cmsCloseProfile(lab);
        if (xyz != nullptr) cmsCloseProfile(xyz);
    }
};

// BuildXform for a chain. Each kind joins the chain as the two-profile
// transform joins its source and destination, the chain's steps standing
// for the source (those up to its gamut profile, for the gamut check's
// kinds) and its last step, or its gamut profile, for the destination:
// - Translate: every step, each with its intent (the black-preserving one
//   when asked), black point compensation on every step when asked;
// - ToLab: the steps before the gamut profile, then Lab with that
//   profile's intent;
// - GamutFlag: those steps, the gamut profile twice (with its intent, then
//   relative colorimetric) and Lab, checked against the gamut profile at
//   its place, as lcms2's proofing transform does for two profiles;
// - RoundTrip: Lab through the gamut profile and back.
// Lab or XYZ input outside the chain's own space takes the first step's
// place, as it takes the source's; a chain that starts with a device link
// or an abstract profile has no such place (ERROR_INVALID_PARAMETER).
cmsHTRANSFORM BuildChainXform(cmsContext context, const DavadurTransform* t, XformKind kind,
                              cmsUInt32Number inputFormat, cmsUInt32Number outputFormat, cmsUInt32Number flags,
                              DWORD* error) {
    const ProfileChain& chain = t->chain;
    const uint32_t gamut = chain.gamutStep;
    if (kind != XformKind::Translate && gamut == chain.length) {
        *error = ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    const cmsUInt32Number inputType = T_COLORSPACE(inputFormat);
    const bool builtInLab = kind != XformKind::RoundTrip && inputType == PT_Lab && t->sourceSpace != cmsSigLabData;
    const bool builtInXyz = kind != XformKind::RoundTrip && inputType == PT_XYZ && t->sourceSpace != cmsSigXYZData;
    if ((builtInLab || builtInXyz) && chain.firstJoinsSpaces) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    OpenedChain p;
    if ((p.lab = cmsCreateLab4ProfileTHR(context, nullptr)) == nullptr ||
        (builtInXyz && (p.xyz = cmsCreateXYZProfileTHR(context)) == nullptr)) {
        *error = ERROR_OUTOFMEMORY;
        return nullptr;
    }
    const cmsUInt32Number asked = ArithmeticFlags(t, kind);
    const bool bpc = (asked & ZIZAVAZ_BLACK_POINT_COMPENSATION) != 0;
    if (bpc) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (kind != XformKind::RoundTrip && ExactLabInput(inputFormat)) flags |= kExactLabFlag;
    if (kind == XformKind::Translate && PrelinearizedRgb(inputFormat, outputFormat)) {
        flags |= cmsFLAGS_CLUT_PRE_LINEARIZATION;
    }

    cmsUInt32Number intents[kMaxChainSteps + 3] = {};
    cmsBool compensate[kMaxChainSteps + 3] = {};
    cmsFloat64Number adaptation[kMaxChainSteps + 3] = {};
    const auto add = [&](cmsHPROFILE profile, cmsUInt32Number intent, bool withBpc) {
        p.profiles[p.count] = profile;
        intents[p.count] = intent;
        compensate[p.count] = withBpc ? TRUE : FALSE;
        adaptation[p.count] = cmsSetAdaptationStateTHR(context, -1);  // a negative state reads it
        ++p.count;
    };
    // The chain's steps [0, end), opened from the bytes read at creation.
    const auto addSteps = [&](uint32_t end, bool translation) {
        for (uint32_t i = 0; i < end; ++i) {
            cmsHPROFILE profile = nullptr;
            if (i == 0 && builtInLab) {
                profile = p.lab;
            } else if (i == 0 && builtInXyz) {
                profile = p.xyz;
            } else if ((profile = OpenProfile(context, chain.steps[i], &t->colorSpace, error)) == nullptr) {
                return false;
            }
            add(profile, translation ? TranslationIntent(chain.intents[i], asked) : chain.intents[i], bpc);
        }
        return true;
    };
    const auto openGamut = [&](cmsHPROFILE* profile) {
        *profile = OpenProfile(context, chain.steps[gamut], &t->colorSpace, error);
        return *profile != nullptr;
    };

    cmsHTRANSFORM xform = nullptr;
    cmsHPROFILE gamutProfile = nullptr;
    switch (kind) {
    case XformKind::Translate:
        if (!addSteps(chain.length, true)) return nullptr;
        xform = cmsCreateExtendedTransform(context, p.count, p.profiles, compensate, intents, adaptation, nullptr, 0,
                                           inputFormat, outputFormat, flags | FastKernelFlags(intents[p.count - 1]));
        break;
    case XformKind::ToLab:
        if (!addSteps(gamut, false)) return nullptr;
        add(p.lab, chain.intents[gamut], bpc);
        xform = cmsCreateExtendedTransform(context, p.count, p.profiles, compensate, intents, adaptation, nullptr, 0,
                                           inputFormat, outputFormat, flags | FastKernelFlags(intents[p.count - 1]));
        break;
    case XformKind::GamutFlag:
        if (!addSteps(gamut, false) || !openGamut(&gamutProfile)) return nullptr;
        add(gamutProfile, chain.intents[gamut], bpc);
        add(gamutProfile, INTENT_RELATIVE_COLORIMETRIC, false);
        add(p.lab, INTENT_RELATIVE_COLORIMETRIC, false);
        xform = cmsCreateExtendedTransform(context, p.count, p.profiles, compensate, intents, adaptation, gamutProfile,
                                           gamut, inputFormat, outputFormat, flags | cmsFLAGS_GAMUTCHECK);
        // The profile stands twice in the array: closed once.
        p.profiles[p.count - 2] = nullptr;
        break;
    case XformKind::RoundTrip: {
        if (!openGamut(&gamutProfile)) return nullptr;
        add(gamutProfile, INTENT_RELATIVE_COLORIMETRIC, false);
        cmsHPROFILE roundTrip[4] = {p.lab, gamutProfile, gamutProfile, p.lab};
        xform = cmsCreateMultiprofileTransformTHR(context, roundTrip, 4, inputFormat, outputFormat,
                                                  INTENT_RELATIVE_COLORIMETRIC,
                                                  flags | FastKernelFlags(INTENT_RELATIVE_COLORIMETRIC));
        break;
    }
    }
    if (xform == nullptr) *error = ERROR_INVALID_PROFILE;
    return xform;
}

}  // namespace

cmsUInt32Number ArithmeticFlags(const DavadurTransform* t, XformKind kind) {
    if (kind != XformKind::Translate) return 0;
    cmsUInt32Number flags = t->flags;
    const bool proofing = t->target.kind != ProfileKind::None;
    if (!proofing) flags &= ~static_cast<cmsUInt32Number>(ZIZAVAZ_PROOF_ABSOLUTE);
    if (proofing || t->sourceSpace != cmsSigCmykData || t->destSpace != cmsSigCmykData) {
        flags &= ~static_cast<cmsUInt32Number>(kBlackPreservation);
    }
    return flags;
}

cmsUInt32Number TranslationIntent(cmsUInt32Number intent, cmsUInt32Number asked) {
    if (intent > INTENT_SATURATION) return intent;
    if ((asked & ZIZAVAZ_PRESERVE_K_ONLY) != 0) return INTENT_PRESERVE_K_ONLY_PERCEPTUAL + intent;
    if ((asked & ZIZAVAZ_PRESERVE_K_PLANE) != 0) return INTENT_PRESERVE_K_PLANE_PERCEPTUAL + intent;
    return intent;
}

XformKey KeyFor(const DavadurTransform* t, uint32_t kind, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat) {
    XformKey key{};
    if (t->chain.length != 0) {
        // The chain's identity carries its profiles and intents.
        key.source = t->chain.id;
    } else {
        key.source = t->source.id;
        key.dest = t->dest.id;
        key.target = t->target.id;
        key.intent = t->intent;
    }
    key.kind = kind;
    key.inputFormat = inputFormat;
    key.outputFormat = outputFormat;
    key.flags = kind == kValidatedKind ? 0 : ArithmeticFlags(t, static_cast<XformKind>(kind));
    return key;
}

cmsHTRANSFORM BuildXform(const DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat,
                         cmsUInt32Number outputFormat, cmsUInt32Number flags, DWORD* error) {
    cmsContext context = SharedContext();
    if (context == nullptr) {
        *error = ERROR_OUTOFMEMORY;
        return nullptr;
    }
    if (t->chain.length != 0) return BuildChainXform(context, t, kind, inputFormat, outputFormat, flags, error);
    OpenedProfiles p;
    // The input profile follows from the input format's space: Lab or XYZ
    // data that is not in the source's space comes from the built-in one.
    const cmsUInt32Number inputType = T_COLORSPACE(inputFormat);
    const bool builtInLab = kind == XformKind::RoundTrip || (inputType == PT_Lab && t->sourceSpace != cmsSigLabData);
    const bool builtInXyz = kind != XformKind::RoundTrip && inputType == PT_XYZ && t->sourceSpace != cmsSigXYZData;
    cmsHPROFILE* input = &p.source;
    if (builtInLab) input = &p.lab;
    if (builtInXyz) input = &p.xyz;
    if (!builtInLab && !builtInXyz && !Open(context, t, t->source, &p.source, error)) return nullptr;
    const bool needsLab = builtInLab || kind == XformKind::GamutFlag || kind == XformKind::ToLab;
    if (needsLab && (p.lab = cmsCreateLab4ProfileTHR(context, nullptr)) == nullptr) {
        *error = ERROR_OUTOFMEMORY;
        return nullptr;
    }
    if (builtInXyz && (p.xyz = cmsCreateXYZProfileTHR(context)) == nullptr) {
        *error = ERROR_OUTOFMEMORY;
        return nullptr;
    }
    if (kind != XformKind::ToLab && !Open(context, t, t->dest, &p.dest, error)) return nullptr;
    const bool proofing = kind == XformKind::Translate && t->target.kind != ProfileKind::None;
    if (proofing && !Open(context, t, t->target, &p.target, error)) return nullptr;

    const cmsUInt32Number asked = ArithmeticFlags(t, kind);
    if ((asked & ZIZAVAZ_BLACK_POINT_COMPENSATION) != 0) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (kind != XformKind::RoundTrip && ExactLabInput(inputFormat)) flags |= kExactLabFlag;
    if (kind == XformKind::Translate && !proofing && PrelinearizedRgb(inputFormat, outputFormat)) {
        flags |= cmsFLAGS_CLUT_PRE_LINEARIZATION;
    }
    cmsHTRANSFORM xform = nullptr;
    switch (kind) {
    case XformKind::Translate:
        if (proofing) {
            // The target is simulated on the destination; the simulated
            // colors reach the destination relative to its white, or with
            // the target's paper as it is (absolute).
            const cmsUInt32Number proofIntent = (asked & ZIZAVAZ_PROOF_ABSOLUTE) != 0 ? INTENT_ABSOLUTE_COLORIMETRIC
                                                                                      : INTENT_RELATIVE_COLORIMETRIC;
            xform = cmsCreateProofingTransformTHR(context, *input, inputFormat, p.dest, outputFormat, p.target,
                                                  t->intent, proofIntent,
                                                  cmsFLAGS_SOFTPROOFING | flags | FastKernelFlags(proofIntent));
        } else {
            const cmsUInt32Number intent = TranslationIntent(t->intent, asked);
            xform = cmsCreateTransformTHR(context, *input, inputFormat, p.dest, outputFormat, intent,
                                          flags | FastKernelFlags(intent));
        }
        break;
    case XformKind::GamutFlag:
        xform = cmsCreateProofingTransformTHR(context, *input, inputFormat, p.lab, outputFormat, p.dest, t->intent,
                                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_GAMUTCHECK | flags);
        break;
    case XformKind::ToLab:
        xform = cmsCreateTransformTHR(context, *input, inputFormat, p.lab, outputFormat, t->intent,
                                      flags | FastKernelFlags(t->intent));
        break;
    case XformKind::RoundTrip: {
        cmsHPROFILE chain[4] = {p.lab, p.dest, p.dest, p.lab};
        xform = cmsCreateMultiprofileTransformTHR(context, chain, 4, inputFormat, outputFormat,
                                                  INTENT_RELATIVE_COLORIMETRIC,
                                                  flags | FastKernelFlags(INTENT_RELATIVE_COLORIMETRIC));
        break;
    }
    }
    if (xform == nullptr) *error = ERROR_INVALID_PROFILE;
    return xform;
}

bool AcquireXform(DavadurTransform* t, XformKind kind, cmsUInt32Number inputFormat, cmsUInt32Number outputFormat,
                  XformLease* lease, DWORD* error) {
    *lease = XformLease{nullptr, nullptr, false};
    lease->xform = FindInSlots(t, t->slotCount.load(std::memory_order_acquire), kind, inputFormat, outputFormat);
    if (lease->xform != nullptr) return true;

    // One filling at a time per transform; translations on slots already
    // filled go on meanwhile. What the platform calls below leave as the
    // last error when they succeed is not the caller's.
    const DWORD callerError = GetLastError();
    EnterCriticalSection(&t->creationLock);
    const uint32_t count = t->slotCount.load(std::memory_order_relaxed);
    lease->xform = FindInSlots(t, count, kind, inputFormat, outputFormat);
    if (lease->xform == nullptr) {
        const XformKey key = KeyFor(t, static_cast<uint32_t>(kind), inputFormat, outputFormat);
        lease->entry = AcquireShared(key, &lease->xform);
        if (lease->entry == nullptr) {
            lease->xform = BuildXform(t, kind, inputFormat, outputFormat, 0, error);
            if (lease->xform != nullptr) lease->entry = PublishShared(key, &lease->xform);
        }
        if (lease->xform != nullptr && count < kXformSlots) {
            t->slots[count] = XformSlot{kind, inputFormat, outputFormat, lease->xform, lease->entry};
            t->slotCount.store(count + 1, std::memory_order_release);
            lease->entry = nullptr;
        } else if (lease->xform != nullptr) {
            lease->transient = true;
        }
    }
    LeaveCriticalSection(&t->creationLock);
    if (lease->xform == nullptr) return false;
    SetLastError(callerError);
    return true;
}

void ReleaseXform(const XformLease& lease) {
    if (lease.transient) Drop(lease.xform, lease.entry);
}

void ReleaseSlots(DavadurTransform* t) {
    const uint32_t count = t->slotCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) Drop(t->slots[i].xform, t->slots[i].entry);
}
