/* Compile-time checks of the interface's record layouts, in C (C11) and
 * C++: compiled into the library on every target (layout_checks.cpp) and,
 * by the public-header test, after each public header with every caller's
 * compiler (C and C++, LP64, ILP32, mingw for x86 and x64, with and without
 * windows.h). Hosts built for the platform's ICM interface, and color
 * management modules, pass these records by address with the Windows
 * layout of their architecture (ILP32 on x86, LLP64 on x64), so a wrong
 * width or order here is a silent memory fault there. Include after
 * zizavaz.h (or zizavaz_types.h alone, for the Win32 records only). */
#ifndef ZIZAVAZ_FRAME_LAYOUT_CHECKS_H
#define ZIZAVAZ_FRAME_LAYOUT_CHECKS_H

#include <stddef.h>

#if defined(__cplusplus)
#define ZZ_LAYOUT(cond) static_assert(cond, #cond)
#else
#define ZZ_LAYOUT(cond) _Static_assert(cond, #cond)
#endif

/* Scalars: the Win32 ABI fixes these whatever the host's `long` is. */
ZZ_LAYOUT(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4);
ZZ_LAYOUT(sizeof(BOOL) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
ZZ_LAYOUT(sizeof(HANDLE) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
ZZ_LAYOUT(sizeof(ULONG_PTR) == sizeof(void*) && sizeof(SIZE_T) == sizeof(void*));

/* LOGCOLORSPACEA: 5 x 4 bytes, 36 bytes of endpoints at 20, three gammas at
 * 56, the 260-byte file name at 68: 328 bytes on every target; the W record
 * differs from offset 68 only (520 bytes of WCHAR). */
ZZ_LAYOUT(sizeof(LOGCOLORSPACEA) == 328);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsCSType) == 12);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsIntent) == 16);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsEndpoints) == 20);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsGammaRed) == 56);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEA, lcsFilename) == 68);
ZZ_LAYOUT(sizeof(LOGCOLORSPACEW) == 588);
ZZ_LAYOUT(offsetof(LOGCOLORSPACEW, lcsFilename) == 68);

#ifdef ZIZAVAZ_H
ZZ_LAYOUT(sizeof(TAGTYPE) == 4);
/* Enums are passed as 32-bit arguments. */
ZZ_LAYOUT(sizeof(COLORTYPE) == 4 && sizeof(BMFORMAT) == 4);

/* PROFILE: dwType (4), pProfileData (an address, aligned to its width),
 * cbDataSize (4): 12 bytes on 32-bit Windows; on x64 the address is at 8,
 * the size at 16, and the record 24 bytes with its tail padding. */
ZZ_LAYOUT(offsetof(PROFILE, dwType) == 0);
ZZ_LAYOUT(offsetof(PROFILE, pProfileData) == sizeof(void*));
ZZ_LAYOUT(offsetof(PROFILE, cbDataSize) == 2 * sizeof(void*));
ZZ_LAYOUT(sizeof(void*) != 4 || sizeof(PROFILE) == 12);
ZZ_LAYOUT(sizeof(void*) != 8 ||
          (offsetof(PROFILE, pProfileData) == 8 && offsetof(PROFILE, cbDataSize) == 16 && sizeof(PROFILE) == 24));

/* PROFILEHEADER: the 128-byte ICC header, copied byte for byte. */
ZZ_LAYOUT(sizeof(PROFILEHEADER) == 128);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phSize) == 0);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phClass) == 12);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phDateTime) == 24);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phSignature) == 36);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phAttributes) == 56);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phRenderingIntent) == 64);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phIlluminant) == 68);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phCreator) == 80);
ZZ_LAYOUT(offsetof(PROFILEHEADER, phReserved) == 84);

/* COLOR: 8 bytes, arrays advance by 8; Lab is three words at 0, 2, 4. */
ZZ_LAYOUT(sizeof(COLOR) == 8);
ZZ_LAYOUT(sizeof(LABCOLOR) == 6 && sizeof(CMYKCOLOR) == 8);
ZZ_LAYOUT(offsetof(LABCOLOR, L) == 0 && offsetof(LABCOLOR, a) == 2 && offsetof(LABCOLOR, b) == 4);
#endif

#endif
