/* The entry points a color management module exports for ZIZAVAZ.
 *
 * A module is a shared library (a DLL on Windows) exporting these names,
 * undecorated, __stdcall on 32-bit Windows. CMCreateTransformA,
 * CMDeleteTransform, CMTranslateColors and CMTranslateRGBs are required;
 * CMLab2CMYK and CMCheckColors are optional. Without CMLab2CMYK the library
 * calls CMTranslateColors in its place, one color at a time.
 *
 * CMCreateTransformFlagsA is optional too: a module that exports it is
 * asked for its transforms through it, with the dwFlags of
 * CreateColorTransformA/W unchanged as its fourth argument, and
 * CMCreateTransformA is not called (it stays required). A module without it
 * gets CMCreateTransformA and no flags.
 *
 * CMCreateMultiProfileTransform is optional as well: CreateMultiProfileTransform
 * hands it the caller's array of 1 to ZIZAVAZ_MAX_CHAIN_PROFILES open
 * profile handles, in the order light travels, the intents (nIntents is 1,
 * one intent for every step, or nProfiles, one per profile, each an
 * INTENT_* value) and dwFlags, all unchanged, once the library has checked
 * them and that the spaces of neighbouring profiles meet. Whether the
 * profiles can be joined beyond that (their tags, their intents) is the
 * module's to say. Without it, CreateMultiProfileTransform fails with
 * ERROR_NOT_SUPPORTED. The transform it returns serves every translation
 * entry: its input is the first profile's space, its output the last's.
 *
 * Profile handles are the addresses of the library's profile records; the
 * first member of each is the profile's NUL-terminated path (the system
 * directory's file for a bare name, else the name as the caller gave it), so
 * a module may read the handle as `const char *`.
 *
 * CMTranslateRGBs takes 11 arguments: the module's transform, then the ten
 * arguments that follow the handle in TranslateBitmapBits, unchanged.
 */
#ifndef ZIZAVAZ_CMM_H
#define ZIZAVAZ_CMM_H

#include "zizavaz.h"

#if defined(_WIN32)
#define ZIZAVAZ_CMM_EXPORT __declspec(dllexport)
#else
#define ZIZAVAZ_CMM_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module's own transform: opaque to the library, passed back as given. */
typedef HANDLE HCMTRANSFORM;

typedef HCMTRANSFORM(WINAPI* PFN_CMCreateTransformA)(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                     HPROFILE hTargetProfile);
typedef HCMTRANSFORM(WINAPI* PFN_CMCreateTransformFlagsA)(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                          HPROFILE hTargetProfile, DWORD dwFlags);
typedef HCMTRANSFORM(WINAPI* PFN_CMCreateMultiProfileTransform)(PHPROFILE pahProfiles, DWORD nProfiles,
                                                                PDWORD padwIntents, DWORD nIntents, DWORD dwFlags);
typedef BOOL(WINAPI* PFN_CMDeleteTransform)(HCMTRANSFORM hcmTransform);
typedef BOOL(WINAPI* PFN_CMTranslateColors)(HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors,
                                            COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput);
typedef BOOL(WINAPI* PFN_CMTranslateRGBs)(HCMTRANSFORM hcmTransform, PVOID pSrcBits, BMFORMAT bmInput, DWORD dwWidth,
                                          DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                          DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack, LPARAM ulCallbackData);
typedef BOOL(WINAPI* PFN_CMLab2CMYK)(HCMTRANSFORM hcmTransform, PCOLOR pInputColor, DWORD nColors, COLORTYPE ctInput,
                                     PCOLOR pOutputColor, COLORTYPE ctOutput);
typedef BOOL(WINAPI* PFN_CMCheckColors)(HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors,
                                        COLORTYPE ctInput, PBYTE paResult);

#ifdef ZIZAVAZ_CMM_DECLARE_ENTRY_POINTS
/* Prototypes for a module's own implementation. */
ZIZAVAZ_CMM_EXPORT HCMTRANSFORM WINAPI CMCreateTransformA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                          HPROFILE hTargetProfile);
ZIZAVAZ_CMM_EXPORT HCMTRANSFORM WINAPI CMCreateTransformFlagsA(LPLOGCOLORSPACEA pLogColorSpace, HPROFILE hDestProfile,
                                                               HPROFILE hTargetProfile, DWORD dwFlags);
ZIZAVAZ_CMM_EXPORT HCMTRANSFORM WINAPI CMCreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles,
                                                                     PDWORD padwIntents, DWORD nIntents, DWORD dwFlags);
ZIZAVAZ_CMM_EXPORT BOOL WINAPI CMDeleteTransform(HCMTRANSFORM hcmTransform);
ZIZAVAZ_CMM_EXPORT BOOL WINAPI CMTranslateColors(HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors,
                                                 COLORTYPE ctInput, PCOLOR paOutputColors, COLORTYPE ctOutput);
ZIZAVAZ_CMM_EXPORT BOOL WINAPI CMTranslateRGBs(HCMTRANSFORM hcmTransform, PVOID pSrcBits, BMFORMAT bmInput,
                                               DWORD dwWidth, DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits,
                                               BMFORMAT bmOutput, DWORD dwOutputStride, PBMCALLBACKFN pfnCallBack,
                                               LPARAM ulCallbackData);
ZIZAVAZ_CMM_EXPORT BOOL WINAPI CMLab2CMYK(HCMTRANSFORM hcmTransform, PCOLOR pInputColor, DWORD nColors,
                                          COLORTYPE ctInput, PCOLOR pOutputColor, COLORTYPE ctOutput);
ZIZAVAZ_CMM_EXPORT BOOL WINAPI CMCheckColors(HCMTRANSFORM hcmTransform, PCOLOR paInputColors, DWORD nColors,
                                             COLORTYPE ctInput, PBYTE paResult);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZIZAVAZ_CMM_H */
