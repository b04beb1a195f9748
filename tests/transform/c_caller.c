/* A C host's calls: the enum arguments are whatever 32-bit values the
 * caller has, which C passes as they are. */
#include "zizavaz.h"

BOOL ZzCTranslateColors(HTRANSFORM t, PCOLOR in, DWORD n, DWORD ctIn, PCOLOR out, DWORD ctOut) {
    return TranslateColors(t, in, n, (COLORTYPE)ctIn, out, (COLORTYPE)ctOut);
}

BOOL ZzCTranslateLab2Cmyk(HTRANSFORM t, PCOLOR in, DWORD n, DWORD ctIn, PCOLOR out, DWORD ctOut) {
    return TranslateLab2Cmyk(t, in, n, (COLORTYPE)ctIn, out, (COLORTYPE)ctOut);
}

BOOL ZzCCheckColors(HTRANSFORM t, PCOLOR in, DWORD n, DWORD ctIn, PBYTE result) {
    return CheckColors(t, in, n, (COLORTYPE)ctIn, result);
}

BOOL ZzCTranslateBitmapBits(HTRANSFORM t, PVOID src, DWORD bmIn, PVOID dest, DWORD bmOut) {
    return TranslateBitmapBits(t, src, (BMFORMAT)bmIn, 1, 1, 4, dest, (BMFORMAT)bmOut, 4, NULL, 0);
}
