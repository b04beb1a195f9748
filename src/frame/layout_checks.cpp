// Compile-time checks of the interface's record layouts. Hosts built for the
// platform's ICM interface, and color management modules, pass these
// records by address with the 32-bit Windows layout, so a wrong width or
// order here is a silent memory fault there. The library's own records
// (profile, transform, cache) are opaque to them; the one layout fact a
// module relies on, a profile handle being the address of its path, is
// checked next to ProfileRecord. This file holds no code.
#include <cstddef>

#include "win32.h"
#include "zizavaz.h"
#include "zizavaz_cmm.h"

namespace {

constexpr bool kIlp32 = sizeof(void*) == 4;

// Scalars: the Win32 ABI fixes these whatever the host's `long` is.
static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4);
static_assert(sizeof(BOOL) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4);
static_assert(sizeof(TAGTYPE) == 4);
static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
static_assert(sizeof(COLORTYPE) == 4 && sizeof(BMFORMAT) == 4, "enums are passed as 32-bit arguments");

// PROFILE: dwType (4), pProfileData (address), cbDataSize (4).
static_assert(offsetof(PROFILE, dwType) == 0);
static_assert(offsetof(PROFILE, pProfileData) == sizeof(void*));
static_assert(offsetof(PROFILE, cbDataSize) == 2 * sizeof(void*));
static_assert(!kIlp32 || sizeof(PROFILE) == 12, "PROFILE is 12 bytes on 32-bit Windows");

// PROFILEHEADER: the 128-byte ICC header, copied byte for byte.
static_assert(sizeof(PROFILEHEADER) == 128);
static_assert(offsetof(PROFILEHEADER, phSize) == 0);
static_assert(offsetof(PROFILEHEADER, phClass) == 12);
static_assert(offsetof(PROFILEHEADER, phDateTime) == 24);
static_assert(offsetof(PROFILEHEADER, phSignature) == 36);
static_assert(offsetof(PROFILEHEADER, phRenderingIntent) == 64);
static_assert(offsetof(PROFILEHEADER, phIlluminant) == 68);
static_assert(offsetof(PROFILEHEADER, phCreator) == 80);
static_assert(offsetof(PROFILEHEADER, phReserved) == 84);

// COLOR: 8 bytes, arrays advance by 8; Lab is three words at 0, 2, 4.
static_assert(sizeof(COLOR) == 8);
static_assert(sizeof(LABCOLOR) == 6 && sizeof(CMYKCOLOR) == 8);
static_assert(offsetof(LABCOLOR, L) == 0 && offsetof(LABCOLOR, a) == 2 && offsetof(LABCOLOR, b) == 4);

// LOGCOLORSPACEA: 5 × 4 bytes, 36 bytes of endpoints at 20, three gammas at
// 56, the 260-byte file name at 68: 328 bytes on every target.
static_assert(sizeof(LOGCOLORSPACEA) == 328);
static_assert(offsetof(LOGCOLORSPACEA, lcsEndpoints) == 20);
static_assert(offsetof(LOGCOLORSPACEA, lcsGammaRed) == 56);
static_assert(offsetof(LOGCOLORSPACEA, lcsFilename) == 68);
static_assert(sizeof(LOGCOLORSPACEW) == 588);

}  // namespace
