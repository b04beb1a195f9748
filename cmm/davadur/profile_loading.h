// The profiles a transform is made from: what identifies their contents,
// and opening them with lcms2 when a transform must be built.
#ifndef DAVADUR_PROFILE_LOADING_H
#define DAVADUR_PROFILE_LOADING_H

#include <lcms2.h>

#include "shared_table.h"
#include "win32.h"

// Where a profile comes from.
enum class ProfileKind : uint32_t {
    None,           // no profile (no proofing target)
    File,           // the file at `path`
    Srgb,           // the built-in sRGB
    CalibratedRgb,  // made from the endpoints and gammas of a LOGCOLORSPACEA
};

struct ProfileRef {
    ProfileKind kind;
    ProfileId id;         // the contents, as last identified
    char path[MAX_PATH];  // File: the full path
};

// Identifies the profile file at `path` (a full path): reads it once for
// its hash. FALSE with *error set: the file call's own code when the file
// cannot be opened or read, ERROR_INVALID_PROFILE for an empty file or one
// of 2 GiB or more.
bool IdentifyFile(const char* path, ProfileRef* ref, DWORD* error);

// Identifies the source profile a logical color space describes: the file
// it names (a bare name lives in the system's color directory), the
// built-in sRGB, or an RGB profile made from its endpoints and gammas.
// FALSE with *error set (ERROR_INVALID_PARAMETER for a record that
// describes none of these, else as IdentifyFile).
bool IdentifySource(const LOGCOLORSPACEA* colorSpace, ProfileRef* ref, DWORD* error);

// Opens `ref` with lcms2 in `context`: a file is read as lcms2 asks for its
// parts, not copied into memory, and hashed again on the way; *changed is
// set when its contents are no longer those `ref` identified. NULL with
// *error set as IdentifyFile, or ERROR_INVALID_PROFILE when lcms2 refuses
// the contents, or ERROR_OUTOFMEMORY.
cmsHPROFILE OpenProfile(cmsContext context, const ProfileRef& ref, const LOGCOLORSPACEA* colorSpace, bool* changed,
                        DWORD* error);

// lcms2's intent for the record's lcsIntent; FALSE for an unknown value.
bool IntentFromGamutMatch(LONG gamutMatch, cmsUInt32Number* intent);

#endif
