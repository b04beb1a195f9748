// The logical color space record of the built-in sRGB space, as a caller of
// CreateColorTransformA fills it in: shared by the hosts built from this tree
// (the tool, the tests and the benchmarks), none of which the library needs.
#ifndef ZIZAVAZ_HOSTS_SRGB_COLOR_SPACE_H
#define ZIZAVAZ_HOSTS_SRGB_COLOR_SPACE_H

#include <cstring>

#include "zizavaz.h"

// 'PSOC', version 0x400, the record's own size, LCS_sRGB, the given LCS_GM_*
// intent; every other field zero.
inline LOGCOLORSPACEA SrgbColorSpace(LONG intent = LCS_GM_IMAGES) {
    LOGCOLORSPACEA cs;
    std::memset(&cs, 0, sizeof cs);
    cs.lcsSignature = LCS_SIGNATURE;
    cs.lcsVersion = 0x400;
    cs.lcsSize = sizeof cs;
    cs.lcsCSType = LCS_sRGB;
    cs.lcsIntent = intent;
    return cs;
}

#endif
