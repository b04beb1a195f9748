// The checks of a profile chain before CreateMultiProfileTransform loads a
// module.
#include "profile_chain.h"

#include <cstring>

#include "profile/profile_record.h"

namespace {

// A four-character signature as a header field holds it: the bytes in file
// order, read as one DWORD of the machine's order.
DWORD Signature(const char (&text)[5]) {
    DWORD value;
    std::memcpy(&value, text, sizeof value);
    return value;
}

bool IsPcs(DWORD space) { return space == Signature("XYZ ") || space == Signature("Lab "); }

// Whether data in `leaving` may enter a profile whose input side is
// `entering`.
bool SpacesMeet(DWORD leaving, DWORD entering) {
    if (leaving == entering) return true;
    if (IsPcs(leaving) && IsPcs(entering)) return true;
    const DWORD cmyk = Signature("CMYK");
    const DWORD fourColour = Signature("4CLR");
    return (leaving == cmyk && entering == fourColour) || (leaving == fourColour && entering == cmyk);
}

// Walks the chain as the comment of CheckProfileChain has it.
bool ChainMeets(const PROFILEHEADER* headers, DWORD count) {
    DWORD current = headers[0].phDataColorSpace;
    for (DWORD i = 0; i < count; ++i) {
        const PROFILEHEADER& h = headers[i];
        const bool joinsSpaces = h.phClass == Signature("link") || h.phClass == Signature("abst");
        const bool fromDevice = joinsSpaces || i == 0 || !IsPcs(current);
        const DWORD entering = fromDevice ? h.phDataColorSpace : h.phConnectionSpace;
        if (!SpacesMeet(current, entering)) return false;
        current = fromDevice ? h.phConnectionSpace : h.phDataColorSpace;
    }
    return true;
}

}  // namespace

bool CheckProfileChain(const HPROFILE* profiles, DWORD count, const DWORD* intents, DWORD intentCount, DWORD preferred,
                       char cmmId[5], DWORD* error) {
    cmmId[0] = '\0';
    if (profiles == nullptr || count == 0 || count > ZIZAVAZ_MAX_CHAIN_PROFILES) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!ProfileIsLive(profiles[i])) {
            *error = ERROR_INVALID_HANDLE;
            return false;
        }
    }
    if (intents == nullptr || (intentCount != 1 && intentCount != count)) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    for (DWORD i = 0; i < intentCount; ++i) {
        if (intents[i] > INTENT_ABSOLUTE_COLORIMETRIC) {
            *error = ERROR_INVALID_PARAMETER;
            return false;
        }
    }
    if (preferred > count) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }

    // The header reader answers FALSE, or ERROR_OPEN_FAILED as its result,
    // with the open's reason as the last error; a read that succeeds
    // leaves the caller's.
    const DWORD callerError = GetLastError();
    PROFILEHEADER headers[ZIZAVAZ_MAX_CHAIN_PROFILES];
    for (DWORD i = 0; i < count; ++i) {
        SetLastError(ERROR_SUCCESS);
        if (GetColorProfileHeader(profiles[i], &headers[i]) != TRUE) {
            *error = GetLastError() != ERROR_SUCCESS ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_PROFILE);
            return false;
        }
    }
    SetLastError(callerError);
    if (!ChainMeets(headers, count)) {
        *error = ERROR_INVALID_PROFILE;
        return false;
    }
    if (preferred != INDEX_DONT_CARE) {
        // The identifier ends at the field's first zero byte, as SelectCMM's
        // does; a zero field prefers nothing.
        std::memcpy(cmmId, &headers[preferred - 1].phCMMType, 4);
        cmmId[4] = '\0';
    }
    return true;
}
