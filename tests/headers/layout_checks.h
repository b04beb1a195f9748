/* Record layouts a caller's compiler must agree on, included after the
 * header under test. Offsets and sizes of the 32-bit Windows ABI (ILP32:
 * mingw, gcc -m32), and the sizes that hold on every target. */
#include <stddef.h>

#if defined(__cplusplus)
#define ZZ_LAYOUT(cond) static_assert(cond, #cond)
#else
#define ZZ_LAYOUT(cond) _Static_assert(cond, #cond)
#endif

ZZ_LAYOUT(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4 && sizeof(WORD) == 2);
ZZ_LAYOUT(sizeof(LOGCOLORSPACEA) == 328);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsCSType) == 12);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsIntent) == 16);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsEndpoints) == 20);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsGammaRed) == 56);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsFilename) == 68);
ZZ_LAYOUT(sizeof(LOGCOLORSPACEW) == 588);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEW, lcsFilename) == 68);

#ifdef ZIZAVAZ_H
ZZ_LAYOUT(sizeof(PROFILEHEADER) == 128);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phDateTime) == 24);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phSignature) == 36);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phAttributes) == 56);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phRenderingIntent) == 64);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phIlluminant) == 68);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phCreator) == 80);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phReserved) == 84);
ZZ_LAYOUT(sizeof(COLOR) == 8);
ZZ_LAYOUT(sizeof(COLORTYPE) == 4 && sizeof(BMFORMAT) == 4);
#if defined(__i386__) || defined(_M_IX86)
ZZ_LAYOUT(sizeof(PROFILE) == 12);
ZZ_LAYOUT(offsetof(PROFILE, pProfileData) == 4);
ZZ_LAYOUT(offsetof(PROFILE, cbDataSize) == 8);
ZZ_LAYOUT(sizeof(HPROFILE) == 4 && sizeof(LPARAM) == 4);
#else
ZZ_LAYOUT(sizeof(PROFILE) == 3 * sizeof(void*));
#endif
#endif
