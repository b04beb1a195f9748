// The arguments of CreateMultiProfileTransform that the library checks
// before it loads a module: the profile array, the intents, the preferred
// module's index, and whether the spaces of neighbouring profiles meet.
#ifndef ZIZAVAZ_TRANSFORM_PROFILE_CHAIN_H
#define ZIZAVAZ_TRANSFORM_PROFILE_CHAIN_H

#include "win32.h"
#include "zizavaz.h"

// Checks, in this order, stopping at the first failure:
// - `profiles` is not null and `count` is 1 to ZIZAVAZ_MAX_CHAIN_PROFILES,
//   else ERROR_INVALID_PARAMETER;
// - every handle is an open profile (not null), else ERROR_INVALID_HANDLE;
// - `intents` is not null, `intentCount` is 1 or `count`, and every intent
//   is an INTENT_* value (0 to 3), else ERROR_INVALID_PARAMETER;
// - `preferred` is INDEX_DONT_CARE or 1 to `count`, else
//   ERROR_INVALID_PARAMETER;
// - every profile's header can be read, else the reader's error;
// - each profile takes the space the one before it leaves, else
//   ERROR_INVALID_PROFILE.
// Each profile is taken in the direction its place gives it: the first as
// an input profile (device to PCS) unless it is a device link or an
// abstract profile, each later one from the PCS to its device space when
// the space before it is a PCS (XYZ or Lab) and from its device space to
// the PCS otherwise; a device link or an abstract profile always from its
// data space to its PCS field's space. XYZ and Lab meet each other (one
// is computed from the other), and so do CMYK and four-colour data
// ('CMYK', '4CLR'). Whether the profiles carry the tags those directions
// need, or the intents, is left to the module.
// On success `cmmId` holds the preferred profile's header CMM field (bytes
// 4 to 7, in file order) as a NUL-terminated identifier, empty for
// INDEX_DONT_CARE, and the last error is as it was.
bool CheckProfileChain(const HPROFILE* profiles, DWORD count, const DWORD* intents, DWORD intentCount, DWORD preferred,
                       char cmmId[5], DWORD* error);

#endif
