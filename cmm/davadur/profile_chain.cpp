// A chain's profiles: their spaces walked from the headers read at
// creation, and the chain's identity.
#include "profile_chain.h"

#define XXH_INLINE_ALL  // header only, as in profile_loading.cpp
#include <xxhash.h>

namespace {

// A big-endian header field of the bytes read.
uint32_t Field(const SharedBytes* bytes, uint32_t offset) {
    const unsigned char* p = bytes->data + offset;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool IsPcs(uint32_t space) { return space == cmsSigXYZData || space == cmsSigLabData; }

bool SpacesMeet(uint32_t leaving, uint32_t entering) {
    if (leaving == entering || (IsPcs(leaving) && IsPcs(entering))) return true;
    return (leaving == cmsSigCmykData && entering == cmsSig4colorData) ||
           (leaving == cmsSig4colorData && entering == cmsSigCmykData);
}

// The seed of a chain's identity: no profile kind's (profile_loading.cpp
// seeds those from 0x5A5A0000).
constexpr uint64_t kChainSeed = 0x5A5A0100u;

}  // namespace

bool WalkChain(ProfileChain* chain, cmsColorSpaceSignature* input, cmsColorSpaceSignature* output, DWORD* error) {
    // Header offsets: 12 class, 16 data space, 20 PCS field.
    constexpr uint32_t kHeaderBytes = 128;
    uint32_t current = 0;
    chain->gamutStep = chain->length;
    for (uint32_t i = 0; i < chain->length; ++i) {
        const SharedBytes* bytes = chain->steps[i].bytes;
        if (bytes == nullptr || bytes->size < kHeaderBytes) {
            *error = ERROR_INVALID_PROFILE;
            return false;
        }
        const uint32_t cls = Field(bytes, 12);
        const uint32_t space = Field(bytes, 16);
        const uint32_t pcs = Field(bytes, 20);
        const bool joinsSpaces = cls == cmsSigLinkClass || cls == cmsSigAbstractClass;
        if (i == 0) {
            current = space;
            *input = static_cast<cmsColorSpaceSignature>(space);
            chain->firstJoinsSpaces = joinsSpaces;
        }
        const bool fromDevice = joinsSpaces || i == 0 || !IsPcs(current);
        const uint32_t entering = fromDevice ? space : pcs;
        if (!SpacesMeet(current, entering)) {
            *error = ERROR_INVALID_PROFILE;
            return false;
        }
        if (!fromDevice) chain->gamutStep = i;
        current = fromDevice ? pcs : space;
    }
    *output = static_cast<cmsColorSpaceSignature>(current);
    return true;
}

ProfileId ChainId(const ProfileChain& chain) {
    // Each step as its contents' identity and its intent, no padding.
    struct Step {
        uint64_t low;
        uint64_t high;
        uint64_t intent;
    } steps[kMaxChainSteps] = {};
    for (uint32_t i = 0; i < chain.length; ++i) {
        steps[i] = Step{chain.steps[i].id.low, chain.steps[i].id.high, chain.intents[i]};
    }
    const XXH128_hash_t hash = XXH3_128bits_withSeed(steps, chain.length * sizeof(Step), kChainSeed);
    return ProfileId{hash.low64, hash.high64};
}

void ReleaseChain(ProfileChain* chain) {
    for (uint32_t i = 0; i < chain->length; ++i) ReleaseProfile(&chain->steps[i]);
    chain->length = 0;
}
