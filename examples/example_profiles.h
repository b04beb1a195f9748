/* The two things every example does first: open a profile by its name, and
 * describe the built-in sRGB space as a transform's source. */
#ifndef ZIZAVAZ_EXAMPLE_PROFILES_H
#define ZIZAVAZ_EXAMPLE_PROFILES_H

#include <string.h>

#include "zizavaz.h"

/* A path (it holds '/' or '\'), or a bare name looked for in the system
 * directory's color/ ("sRGB.icc", "default_cmyk.icc" are bundled). NULL,
 * with the reason in GetLastError(), when it cannot be opened. */
static inline HPROFILE OpenProfileByName(const char* name) {
    PROFILE file;
    file.dwType = PROFILE_FILENAME;
    file.pProfileData = (PVOID)name;
    file.cbDataSize = (DWORD)strlen(name) + 1;
    return OpenColorProfileA(&file, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

/* The built-in sRGB space (no file) with an LCS_GM_* intent. The
 * ZIZAVAZ_LCS_* names are LCS_SIGNATURE and LCS_sRGB as plain integers,
 * which windows.h spells as multi-character constants (-Wmultichar). */
static inline LOGCOLORSPACEA SrgbSpace(LONG intent) {
    LOGCOLORSPACEA srgb;
    memset(&srgb, 0, sizeof srgb);
    srgb.lcsSignature = ZIZAVAZ_LCS_SIGNATURE;
    srgb.lcsVersion = 0x400;
    srgb.lcsSize = sizeof srgb;
    srgb.lcsCSType = ZIZAVAZ_LCS_sRGB;
    srgb.lcsIntent = intent;
    return srgb;
}

#endif
