// The profiles a transform is made from: their contents, what identifies
// them, and opening them with lcms2 when a transform must be built.
#ifndef DAVADUR_PROFILE_LOADING_H
#define DAVADUR_PROFILE_LOADING_H

#include <lcms2.h>

#include "shared_table.h"
#include "win32.h"

// Where a profile comes from.
enum class ProfileKind : uint32_t {
    None,           // no profile (no proofing target)
    File,           // a profile file, as read at creation
    Srgb,           // the built-in sRGB
    CalibratedRgb,  // made from the endpoints and gammas of a LOGCOLORSPACEA
};

// A transform's profiles are what they were when it was made: a file is
// read once, at creation, and every lcms2 profile of it is opened from the
// bytes read then (which are also the bytes hashed for `id`), never from
// the file again. Deleting, truncating or replacing the file later changes
// nothing for the transform.
struct ProfileRef {
    ProfileKind kind;
    ProfileId id;
    SharedBytes* bytes;  // File: its contents, one hold (released by ReleaseProfile)
};

// Identifies the profile file at `path` (a full path): reads it whole, once,
// hashes what was read and keeps it in `ref` (shared with every other
// holder of the same contents). FALSE with *error set: the file call's own
// code when the file cannot be opened or read, ERROR_INVALID_PROFILE for an
// empty file, one of 2 GiB or more, or one that ends before its size,
// ERROR_OUTOFMEMORY when its contents cannot be held.
bool IdentifyFile(const char* path, ProfileRef* ref, DWORD* error);

// Identifies the source profile a logical color space describes: the file
// it names (a bare name lives in the system's color directory), the
// built-in sRGB, or an RGB profile made from its endpoints and gammas.
// FALSE with *error set (ERROR_INVALID_PARAMETER for a record that
// describes none of these, else as IdentifyFile).
bool IdentifySource(const LOGCOLORSPACEA* colorSpace, ProfileRef* ref, DWORD* error);

// Lets go of what `ref` holds; `ref` is of kind None afterwards.
void ReleaseProfile(ProfileRef* ref);

// Opens `ref` with lcms2 in `context`: a file from the bytes kept at its
// identification. NULL with *error set: ERROR_INVALID_PROFILE when lcms2
// refuses the contents, ERROR_OUTOFMEMORY, or ERROR_INVALID_PARAMETER for
// a calibrated record lcms2 cannot make a profile of.
cmsHPROFILE OpenProfile(cmsContext context, const ProfileRef& ref, const LOGCOLORSPACEA* colorSpace, DWORD* error);

// lcms2's intent for the record's lcsIntent; FALSE for an unknown value.
bool IntentFromGamutMatch(LONG gamutMatch, cmsUInt32Number* intent);

#endif
