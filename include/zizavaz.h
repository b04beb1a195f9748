/* ZIZAVAZ: the ICM interface of ZIZAVAZ.dll and the types it uses.
 *
 * 27 exports, all __stdcall on 32-bit Windows. A profile handle is the
 * address of a record whose first member is the profile's resolved path (a
 * bare name completed as <system directory>\color\NAME, any name with a
 * '\' or '/' kept as given, relative ones included); a transform handle is
 * the address of a record holding the loaded color management module and
 * its entry points. All color arithmetic is done by the module (see
 * zizavaz_cmm.h).
 */
#ifndef ZIZAVAZ_H
#define ZIZAVAZ_H

#include "zizavaz_types.h"

/* The project's version, written only here: CMakeLists.txt reads these
 * three lines for project(VERSION), from which the DLLs' VERSIONINFO, the
 * Linux libraries' file names (libzizavaz.so.MAJOR.MINOR.PATCH; the
 * SONAME's number is the ABI's, ZIZAVAZ_SOVERSION), pkg-config, the CMake
 * package, the zip's name and the man page take it; the tool reads these
 * macros. Plain integers, for #if. */
#define ZIZAVAZ_VERSION_MAJOR 0
#define ZIZAVAZ_VERSION_MINOR 1
#define ZIZAVAZ_VERSION_PATCH 0

#if defined(_WIN32)
#define ZIZAVAZ_EXPORT
#else
#define ZIZAVAZ_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef HANDLE HPROFILE;
typedef HPROFILE* PHPROFILE;
typedef HANDLE HTRANSFORM;

/* A tag signature: the four bytes as stored in the file, read as one
 * little-endian 32-bit value ('desc' in the file is 0x63736564). */
typedef DWORD TAGTYPE;
typedef TAGTYPE* PTAGTYPE;

/* PROFILE.dwType. OpenColorProfileA/W open files only: PROFILE_MEMBUFFER
 * is refused with ERROR_NOT_SUPPORTED. */
#define PROFILE_FILENAME 1
#define PROFILE_MEMBUFFER 2

/* Access modes of OpenColorProfileA (the profile is only ever read). */
#define PROFILE_READ 1
#define PROFILE_READWRITE 2

/* Rendering intents, as a profile header's phRenderingIntent and
 * GetPS2ColorRenderingDictionary/Intent take them. A LOGCOLORSPACEA's
 * lcsIntent takes the LCS_GM_* values instead (LCS_GM_IMAGES: perceptual,
 * LCS_GM_GRAPHICS: relative colorimetric, LCS_GM_BUSINESS: saturation,
 * LCS_GM_ABS_COLORIMETRIC: absolute colorimetric). */
#define INTENT_PERCEPTUAL 0
#define INTENT_RELATIVE_COLORIMETRIC 1
#define INTENT_SATURATION 2
#define INTENT_ABSOLUTE_COLORIMETRIC 3

/* indexPreferredCMM of CreateMultiProfileTransform: no profile's module is
 * preferred. */
#define INDEX_DONT_CARE 0

/* The most profiles CreateMultiProfileTransform joins in one chain. A
 * transform keeps every profile's contents from its creation, and a press
 * workflow joins a handful (a source, an abstract or two, a device link, a
 * destination): 16 leaves room for that and bounds what one transform
 * holds. */
#define ZIZAVAZ_MAX_CHAIN_PROFILES 16

/* dwFlags of CreateColorTransformA/W and CreateMultiProfileTransform. The
 * library accepts any value and passes it, unchanged, to a module that
 * exports CMCreateTransformFlagsA or CMCreateMultiProfileTransform (see
 * zizavaz_cmm.h); a module without the first receives no flags from
 * CreateColorTransformA/W. The
 * flags of the interface below change nothing in davadur. */
#define PROOF_MODE 0x00000001
#define NORMAL_MODE 0x00000002
#define BEST_MODE 0x00000003
#define ENABLE_GAMUT_CHECKING 0x00010000
#define USE_RELATIVE_COLORIMETRIC 0x00020000
#define FAST_TRANSLATE 0x00040000

/* This library's own flags, in the top byte, which the interface's callers
 * leave clear. davadur honours them in its translations (CheckColors
 * ignores both); other bits of the top byte are ignored.
 * ZIZAVAZ_BLACK_POINT_COMPENSATION: the source's black is mapped to the
 *   destination's, in a proof the source's to the target's (the step from
 *   the target to the destination has none), in every intent but absolute
 *   colorimetric, as Little CMS's black point compensation does.
 * ZIZAVAZ_PROOF_ABSOLUTE: a proof shows the target's paper as the target
 *   prints it (absolute colorimetric from the target to the destination);
 *   without it the target's white becomes the destination's (relative).
 *   Without a target profile it changes nothing. */
#define ZIZAVAZ_BLACK_POINT_COMPENSATION 0x01000000
#define ZIZAVAZ_PROOF_ABSOLUTE 0x02000000
/* Black preservation, for a transform or chain from CMYK to CMYK without a
 * proofing target; on every other transform they change nothing. With both
 * set, davadur refuses the transform (ERROR_INVALID_PARAMETER).
 * ZIZAVAZ_PRESERVE_K_ONLY: a gray made of K alone (0/0/0/k) stays K alone;
 *   every other color is converted as the intent has it.
 * ZIZAVAZ_PRESERVE_K_PLANE: the K channel is kept as it is and C, M and Y
 *   are made to match the color as well as they can around it.
 * Both apply to the perceptual, relative colorimetric and saturation
 *   intents; absolute colorimetric has no black-preserving form and is
 *   left as it is. */
#define ZIZAVAZ_PRESERVE_K_ONLY 0x04000000
#define ZIZAVAZ_PRESERVE_K_PLANE 0x08000000

typedef struct tagPROFILE {
    DWORD dwType;       /* PROFILE_FILENAME */
    PVOID pProfileData; /* NUL-terminated 8-bit file name, read up to 260 bytes */
    DWORD cbDataSize;   /* not read */
} PROFILE, *PPROFILE;

/* The 128-byte ICC header exactly as stored: every multi-byte field keeps
 * the file's big-endian byte order. */
typedef struct tagPROFILEHEADER {
    DWORD phSize;            /*   0 */
    DWORD phCMMType;         /*   4 */
    DWORD phVersion;         /*   8 */
    DWORD phClass;           /*  12 */
    DWORD phDataColorSpace;  /*  16 */
    DWORD phConnectionSpace; /*  20 */
    DWORD phDateTime[3];     /*  24 */
    DWORD phSignature;       /*  36 'acsp' */
    DWORD phPlatform;        /*  40 */
    DWORD phProfileFlags;    /*  44 */
    DWORD phManufacturer;    /*  48 */
    DWORD phModel;           /*  52 */
    DWORD phAttributes[2];   /*  56 */
    DWORD phRenderingIntent; /*  64 */
    CIEXYZ phIlluminant;     /*  68 */
    DWORD phCreator;         /*  80 */
    BYTE phReserved[44];     /*  84 */
} PROFILEHEADER, *PPROFILEHEADER;

/* Colors: 16 bits per channel, except the 5-8 channel form (bytes); one
 * record a line, which clang-format would spread. */
/* clang-format off */
typedef struct tagGRAYCOLOR { WORD gray; } GRAYCOLOR;
typedef struct tagRGBCOLOR { WORD red, green, blue; } RGBCOLOR;
typedef struct tagCMYKCOLOR { WORD cyan, magenta, yellow, black; } CMYKCOLOR;
typedef struct tagXYZCOLOR { WORD X, Y, Z; } XYZCOLOR;
typedef struct tagYxyCOLOR { WORD Y, x, y; } YxyCOLOR;
typedef struct tagLABCOLOR { WORD L, a, b; } LABCOLOR;
typedef struct tagGENERIC3CHANNEL { WORD ch1, ch2, ch3; } GENERIC3CHANNEL;
typedef struct tagNAMEDCOLOR { DWORD dwIndex; } NAMEDCOLOR;
typedef struct tagHiFiCOLOR { BYTE channel[8]; } HiFiCOLOR;
/* clang-format on */

/* 8 bytes; arrays of COLOR advance by 8 bytes on every target. */
typedef union tagCOLOR {
    GRAYCOLOR gray;
    RGBCOLOR rgb;
    CMYKCOLOR cmyk;
    XYZCOLOR XYZ;
    YxyCOLOR Yxy;
    LABCOLOR Lab;
    GENERIC3CHANNEL gen3ch;
    NAMEDCOLOR named;
    HiFiCOLOR hifi;
    struct {
        DWORD reserved1;
        DWORD reserved2;
    } reserved;
} COLOR, *PCOLOR, *LPCOLOR;

/* C callers pass these as plain 32-bit values, any value included. C++ sees
 * them with a fixed underlying type, so that every such value is one the
 * enum can hold and the library forwards it unchanged (an enum without one
 * only holds the values its enumerators span). */
#ifdef __cplusplus
#define ZIZAVAZ_ENUM32 enum : DWORD
#else
#define ZIZAVAZ_ENUM32 enum
#endif

/* clang-format reads ZIZAVAZ_ENUM32 { ... } as a braced list. */
/* clang-format off */
typedef ZIZAVAZ_ENUM32 {
    COLOR_GRAY = 1,
    COLOR_RGB,
    COLOR_XYZ,
    COLOR_Yxy,
    COLOR_Lab,
    COLOR_3_CHANNEL,
    COLOR_CMYK,
    COLOR_5_CHANNEL,
    COLOR_6_CHANNEL,
    COLOR_7_CHANNEL,
    COLOR_8_CHANNEL,
    COLOR_NAMED
} COLORTYPE, *PCOLORTYPE;

typedef ZIZAVAZ_ENUM32 {
    BM_RGBTRIPLETS = 0x0002,
    BM_BGRTRIPLETS = 0x0004,
    BM_xRGBQUADS = 0x0008,
    BM_16b_RGB = 0x000A,
    BM_xBGRQUADS = 0x0010,
    BM_CMYKQUADS = 0x0020,
    BM_LabTRIPLETS = 0x0203,
    BM_GRAY = 0x0209,
    BM_KYMCQUADS = 0x0305,
    BM_16b_GRAY = 0x0505
} BMFORMAT, *PBMFORMAT;
/* clang-format on */

/* Progress callback of TranslateBitmapBits: rows in all, rows done, the
 * caller's data. FALSE asks the module to stop. */
typedef BOOL(WINAPI* PBMCALLBACKFN)(ULONG ulMax, ULONG ulCurrent, LPARAM ulCallbackData);

/* Export ordinals 1-26 follow the byte-wise order of these names;
 * CreateMultiProfileTransform, added since, has ordinal 27. What each
 * answers and which last error it leaves: docs/api.md.
 *
 * Nine exports do not carry out their operation and answer a fixed result
 * at once, reading no argument and setting no last error:
 * CreateDeviceLinkProfile, GetPS2ColorRenderingDictionary,
 * GetPS2ColorRenderingIntent, GetPS2ColorSpaceArray and the four
 * SetColorProfile* answer FALSE; IsColorProfileValid answers TRUE and does
 * not write *pbValid.
 *
 * CreateColorTransformA/W accept any dwFlags and pass it on unchanged to a
 * module that exports CMCreateTransformFlagsA; a module without it is asked
 * through CMCreateTransformA and gets no flags (see the dwFlags above).
 *
 * The W entry points convert nothing: OpenColorProfileW reads
 * pProfileData as 8-bit text, as OpenColorProfileA does, and
 * CreateColorTransformW hands the module its LOGCOLORSPACEW as it is, to be
 * read as a LOGCOLORSPACEA (docs/api.md, "The W entry points"). */
ZIZAVAZ_EXPORT BOOL WINAPI CheckColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors, COLORTYPE ctInput,
                                       PBYTE paResult);
ZIZAVAZ_EXPORT BOOL WINAPI CloseColorProfile(HPROFILE hProfile);
ZIZAVAZ_EXPORT HTRANSFORM WINAPI CreateColorTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                       HPROFILE hTargetProfile, DWORD dwFlags);
ZIZAVAZ_EXPORT HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile,
                                                       HPROFILE hTargetProfile, DWORD dwFlags);
ZIZAVAZ_EXPORT BOOL WINAPI CreateDeviceLinkProfile(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntent,
                                                   DWORD nIntents, DWORD dwFlags, PBYTE* pProfileData,
                                                   DWORD indexPreferredCMM);
ZIZAVAZ_EXPORT BOOL WINAPI DeleteColorTransform(HTRANSFORM hTransform);
/* A transform through 1 to ZIZAVAZ_MAX_CHAIN_PROFILES open profiles, in the
 * order light travels (device, abstract and PCS profiles, device links),
 * each step meeting the space its neighbour leaves. padwIntent holds
 * nIntents INTENT_* values: one for every step, or one per profile.
 * dwFlags as CreateColorTransformA's. indexPreferredCMM: INDEX_DONT_CARE,
 * or 1..nProfiles to ask for the module registered for that profile's
 * header CMM field. The module must export CMCreateMultiProfileTransform
 * (zizavaz_cmm.h). NULL on failure, with the reason as the last error
 * (docs/api.md). */
ZIZAVAZ_EXPORT HTRANSFORM WINAPI CreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles, PDWORD padwIntent,
                                                             DWORD nIntents, DWORD dwFlags, DWORD indexPreferredCMM);
ZIZAVAZ_EXPORT BOOL WINAPI GetColorProfileElement(HPROFILE hProfile, TAGTYPE tag, DWORD dwOffset, PDWORD pcbElement,
                                                  PVOID pElement, PBOOL pbReference);
ZIZAVAZ_EXPORT BOOL WINAPI GetColorProfileElementTag(HPROFILE hProfile, DWORD dwIndex, PTAGTYPE pTag);
ZIZAVAZ_EXPORT BOOL WINAPI GetColorProfileFromHandle(HPROFILE hProfile, PBYTE pBuffer, PDWORD pcbSize);
ZIZAVAZ_EXPORT BOOL WINAPI GetColorProfileHeader(HPROFILE hProfile, PPROFILEHEADER pHeader);
ZIZAVAZ_EXPORT BOOL WINAPI GetCountColorProfileElements(HPROFILE hProfile, PDWORD pnElementCount);
ZIZAVAZ_EXPORT BOOL WINAPI GetPS2ColorRenderingDictionary(HPROFILE hProfile, DWORD dwIntent, PBYTE pBuffer,
                                                          PDWORD pcbSize, PBOOL pbBinary);
ZIZAVAZ_EXPORT BOOL WINAPI GetPS2ColorRenderingIntent(HPROFILE hProfile, DWORD dwIntent, PBYTE pBuffer, PDWORD pcbSize);
ZIZAVAZ_EXPORT BOOL WINAPI GetPS2ColorSpaceArray(HPROFILE hProfile, DWORD dwIntent, DWORD dwCSAType, PBYTE pBuffer,
                                                 PDWORD pcbSize, PBOOL pbBinary);
ZIZAVAZ_EXPORT BOOL WINAPI IsColorProfileTagPresent(HPROFILE hProfile, TAGTYPE tag, PBOOL pbPresent);
ZIZAVAZ_EXPORT BOOL WINAPI IsColorProfileValid(HPROFILE hProfile, PBOOL pbValid);
ZIZAVAZ_EXPORT HPROFILE WINAPI OpenColorProfileA(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                                 DWORD dwCreationMode);
ZIZAVAZ_EXPORT HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                                 DWORD dwCreationMode);
ZIZAVAZ_EXPORT BOOL WINAPI SelectCMM(DWORD dwCMType);
ZIZAVAZ_EXPORT BOOL WINAPI SetColorProfileElement(HPROFILE hProfile, TAGTYPE tag, DWORD dwOffset, PDWORD pcbElement,
                                                  PVOID pElement);
ZIZAVAZ_EXPORT BOOL WINAPI SetColorProfileElementReference(HPROFILE hProfile, TAGTYPE newTag, TAGTYPE refTag);
ZIZAVAZ_EXPORT BOOL WINAPI SetColorProfileElementSize(HPROFILE hProfile, TAGTYPE tag, DWORD cbElement);
ZIZAVAZ_EXPORT BOOL WINAPI SetColorProfileHeader(HPROFILE hProfile, PPROFILEHEADER pHeader);
ZIZAVAZ_EXPORT BOOL WINAPI TranslateBitmapBits(HTRANSFORM hTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                                               DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                               DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData);
ZIZAVAZ_EXPORT BOOL WINAPI TranslateColors(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors,
                                           COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput);
ZIZAVAZ_EXPORT BOOL WINAPI TranslateLab2Cmyk(HTRANSFORM hTransform, PCOLOR paInputColors, DWORD nColors,
                                             COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(PROFILEHEADER) == 128, "PROFILEHEADER is the 128-byte ICC header");
static_assert(sizeof(COLOR) == 8, "COLOR arrays advance by 8 bytes");
#endif

#endif /* ZIZAVAZ_H */
