/* Win32 scalar and record types, constants, error codes and the last-error
 * functions used with the ZIZAVAZ interface.
 *
 * On Windows the types and GetLastError/SetLastError come from <windows.h>
 * (KERNEL32), which may be included before or after this header; only what
 * it lacks is defined here. Elsewhere they are declared here with the widths
 * the 32-bit Windows ABI gives them: BOOL, LONG and DWORD are 32 bits
 * whatever the host's `long` is, handles and LPARAM are pointer-sized; and
 * GetLastError/SetLastError come from the platform library (libzwin32), one
 * last error per thread shared by the library, its modules and the caller.
 */
#ifndef ZIZAVAZ_TYPES_H
#define ZIZAVAZ_TYPES_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else /* !_WIN32 */

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define CALLBACK

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef char CHAR;
typedef uint16_t WCHAR;
typedef uint32_t UINT;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef BOOL* PBOOL;
typedef LONG* PLONG;
typedef intptr_t LPARAM;
typedef uintptr_t WPARAM;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t SIZE_T;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef struct ZzModule* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct ZzKey* HKEY;
typedef HKEY* PHKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef intptr_t (*FARPROC)(void);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

/* 2.30 fixed point, as in a CIEXYZ endpoint. */
typedef LONG FXPT2DOT30;
typedef LONG LCSCSTYPE;
typedef LONG LCSGAMUTMATCH;

typedef struct tagCIEXYZ {
    FXPT2DOT30 ciexyzX;
    FXPT2DOT30 ciexyzY;
    FXPT2DOT30 ciexyzZ;
} CIEXYZ;

typedef struct tagCIEXYZTRIPLE {
    CIEXYZ ciexyzRed;
    CIEXYZ ciexyzGreen;
    CIEXYZ ciexyzBlue;
} CIEXYZTRIPLE;

/* Logical color space, 328 bytes: five 32-bit fields, 36 bytes of
 * endpoints, three 16.16 gammas, then a 260-byte file name. */
typedef struct tagLOGCOLORSPACEA {
    DWORD lcsSignature;
    DWORD lcsVersion;
    DWORD lcsSize;
    LCSCSTYPE lcsCSType;
    LCSGAMUTMATCH lcsIntent;
    CIEXYZTRIPLE lcsEndpoints;
    DWORD lcsGammaRed;
    DWORD lcsGammaGreen;
    DWORD lcsGammaBlue;
    CHAR lcsFilename[MAX_PATH];
} LOGCOLORSPACEA, *LPLOGCOLORSPACEA;

typedef struct tagLOGCOLORSPACEW {
    DWORD lcsSignature;
    DWORD lcsVersion;
    DWORD lcsSize;
    LCSCSTYPE lcsCSType;
    LCSGAMUTMATCH lcsIntent;
    CIEXYZTRIPLE lcsEndpoints;
    DWORD lcsGammaRed;
    DWORD lcsGammaGreen;
    DWORD lcsGammaBlue;
    WCHAR lcsFilename[MAX_PATH];
} LOGCOLORSPACEW, *LPLOGCOLORSPACEW;

#define LCS_SIGNATURE ZIZAVAZ_LCS_SIGNATURE
#define LCS_CALIBRATED_RGB 0x00000000L
#define LCS_sRGB ZIZAVAZ_LCS_sRGB
#define LCS_WINDOWS_COLOR_SPACE ZIZAVAZ_LCS_WINDOWS_COLOR_SPACE
#define LCS_GM_BUSINESS 0x00000001L
#define LCS_GM_GRAPHICS 0x00000002L
#define LCS_GM_IMAGES 0x00000004L
#define LCS_GM_ABS_COLORIMETRIC 0x00000008L

#ifdef __cplusplus
extern "C" {
#endif
/* The calling thread's last error, as the exports leave it. */
__attribute__((visibility("default"))) DWORD GetLastError(void);
__attribute__((visibility("default"))) void SetLastError(DWORD dwErrCode);
#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */

/* The LOGCOLORSPACEA codes that windows.h spells as multi-character
 * constants ('PSOC', 'sRGB', 'Win '), which -Wmultichar warns about in any
 * program that uses them: the same values as plain integers, on every
 * platform, for code built with -Werror. */
#define ZIZAVAZ_LCS_SIGNATURE 0x50534F43L
#define ZIZAVAZ_LCS_sRGB 0x73524742L
#define ZIZAVAZ_LCS_WINDOWS_COLOR_SPACE 0x57696E20L

/* Last-error values the library, the platform layer and the default module
 * set (see docs/api.md for which call sets which). Two have the form of a
 * result code (HRESULT) and are last-error values all the same: E_INVALIDARG
 * and E_OUTOFMEMORY are signed LONGs, as windows.h defines them (whichever
 * header comes first, a program sees one type), while GetLastError returns
 * a DWORD, so compare through a cast, which -Wsign-compare accepts:
 *     if (GetLastError() == (DWORD)E_INVALIDARG) ...   */
#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3L
#endif
#ifndef ERROR_TOO_MANY_OPEN_FILES
#define ERROR_TOO_MANY_OPEN_FILES 4L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_OUTOFMEMORY
#define ERROR_OUTOFMEMORY 14L
#endif
#ifndef ERROR_WRITE_PROTECT
#define ERROR_WRITE_PROTECT 19L
#endif
#ifndef ERROR_SHARING_VIOLATION
#define ERROR_SHARING_VIOLATION 32L
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
/* Neither returned nor set by this library: a profile reader whose file
 * cannot be opened answers FALSE with the open's own reason as the last
 * error. Defined for callers that test for it. */
#ifndef ERROR_OPEN_FAILED
#define ERROR_OPEN_FAILED 110L
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L
#endif
#ifndef ERROR_INVALID_DLL
#define ERROR_INVALID_DLL 1154L
#endif
#ifndef ERROR_DLL_NOT_FOUND
#define ERROR_DLL_NOT_FOUND 1157L
#endif
#ifndef ERROR_CANCELLED
#define ERROR_CANCELLED 1223L
#endif
#ifndef ERROR_INVALID_PROFILE
#define ERROR_INVALID_PROFILE 2011L
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((LONG)0x8007000EL)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((LONG)0x80070057L)
#endif

/* Share modes and creation dispositions, as OpenColorProfileA takes them. */
#ifndef FILE_SHARE_READ
#define FILE_SHARE_READ 0x00000001
#endif
#ifndef FILE_SHARE_WRITE
#define FILE_SHARE_WRITE 0x00000002
#endif
#ifndef CREATE_NEW
#define CREATE_NEW 1
#endif
#ifndef CREATE_ALWAYS
#define CREATE_ALWAYS 2
#endif
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3
#endif
#ifndef OPEN_ALWAYS
#define OPEN_ALWAYS 4
#endif
#ifndef TRUNCATE_EXISTING
#define TRUNCATE_EXISTING 5
#endif

#ifdef __cplusplus
static_assert(sizeof(DWORD) == 4 && sizeof(BOOL) == 4 && sizeof(LONG) == 4, "Win32 scalar widths");
static_assert(sizeof(LOGCOLORSPACEA) == 328, "LOGCOLORSPACEA is 328 bytes");
#endif

#endif /* ZIZAVAZ_TYPES_H */
