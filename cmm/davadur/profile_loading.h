// Opening the profiles a transform is made from.
#ifndef DAVADUR_PROFILE_LOADING_H
#define DAVADUR_PROFILE_LOADING_H

#include <lcms2.h>

#include "win32.h"

// Reads the profile file at `path` through the platform's file calls, as the
// library's readers do (profile_files.h), and opens it with lcms2. NULL on failure with *error set: the file call's own
// code when the file cannot be opened or read, ERROR_INVALID_PROFILE when
// lcms2 refuses its contents, ERROR_OUTOFMEMORY.
cmsHPROFILE LoadLcmsProfile(cmsContext context, const char* path, DWORD* error);

// The source profile a logical color space describes: the file it names,
// the built-in sRGB, or an RGB profile made from its endpoints and gammas.
// NULL with *error set (ERROR_INVALID_PARAMETER for a record that describes
// none of these, else as LoadLcmsProfile).
cmsHPROFILE OpenSourceProfile(cmsContext context, const LOGCOLORSPACEA* colorSpace, DWORD* error);

// lcms2's intent for the record's lcsIntent; FALSE for an unknown value.
bool IntentFromGamutMatch(LONG gamutMatch, cmsUInt32Number* intent);

#endif
