// The profiles of a chain (CMCreateMultiProfileTransform): what it holds,
// the spaces it joins, and what identifies what it computes.
#ifndef DAVADUR_PROFILE_CHAIN_H
#define DAVADUR_PROFILE_CHAIN_H

#include <lcms2.h>

#include <cstdint>

#include "profile_loading.h"
#include "win32.h"
#include "zizavaz.h"

constexpr uint32_t kMaxChainSteps = ZIZAVAZ_MAX_CHAIN_PROFILES;

// A chain's profiles in the order light travels, each read once at creation
// (as every profile of a transform is) with its intent. A transform made
// from two profiles has none (`length` 0).
struct ProfileChain {
    uint32_t length;
    // The last profile taken from the PCS to its device space, whose gamut
    // CMCheckColors checks against; `length` when the chain has none.
    uint32_t gamutStep;
    // Whether the first profile is a device link or an abstract profile: Lab
    // or XYZ data cannot then stand for its input.
    bool firstJoinsSpaces;
    // What the chain computes: every profile's contents and intent, in
    // order, hashed under a seed of their own.
    ProfileId id;
    ProfileRef steps[kMaxChainSteps];
    cmsUInt32Number intents[kMaxChainSteps];  // INTENT_* (0 to 3)
};

// Walks the headers of the chain's profiles (the bytes read at creation):
// the first is taken from its device space to the PCS, a device link or an
// abstract profile from its data space to its PCS field's space, a later
// device profile from the PCS to its device space when the space before it
// is a PCS and from its device space otherwise. Sets `gamutStep` and
// `firstJoinsSpaces` and the spaces the chain takes and gives. FALSE with
// ERROR_INVALID_PROFILE when a profile is shorter than its header or
// neighbours' spaces do not meet (XYZ and Lab meet, as do CMYK and 4CLR).
bool WalkChain(ProfileChain* chain, cmsColorSpaceSignature* input, cmsColorSpaceSignature* output, DWORD* error);

// The chain's identity (for `id`), once its steps and intents are set.
ProfileId ChainId(const ProfileChain& chain);

// Lets go of every profile the chain holds.
void ReleaseChain(ProfileChain* chain);

#endif
