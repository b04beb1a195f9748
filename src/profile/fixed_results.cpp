// Operations the library does not carry out: device-link profiles,
// PostScript Level 2 resources, profile validation and profile editing.
// They exist so that the interface is complete. Each answers its fixed
// result at once: no argument is read, no pointer written, no file opened,
// nothing allocated and no last error set.
#include "zizavaz.h"

extern "C" BOOL WINAPI CreateDeviceLinkProfile(PHPROFILE /*pahProfiles*/, DWORD /*nProfiles*/, PDWORD /*padwIntent*/,
                                               DWORD /*nIntents*/, DWORD /*dwFlags*/, PBYTE* /*pProfileData*/,
                                               DWORD /*indexPreferredCMM*/) {
    return FALSE;
}

extern "C" BOOL WINAPI GetPS2ColorRenderingDictionary(HPROFILE /*hProfile*/, DWORD /*dwIntent*/, PBYTE /*pBuffer*/,
                                                      PDWORD /*pcbSize*/, PBOOL /*pbBinary*/) {
    return FALSE;
}

extern "C" BOOL WINAPI GetPS2ColorRenderingIntent(HPROFILE /*hProfile*/, DWORD /*dwIntent*/, PBYTE /*pBuffer*/,
                                                  PDWORD /*pcbSize*/) {
    return FALSE;
}

extern "C" BOOL WINAPI GetPS2ColorSpaceArray(HPROFILE /*hProfile*/, DWORD /*dwIntent*/, DWORD /*dwCSAType*/,
                                             PBYTE /*pBuffer*/, PDWORD /*pcbSize*/, PBOOL /*pbBinary*/) {
    return FALSE;
}

// Answers TRUE without a verdict: the caller's flag keeps its value.
extern "C" BOOL WINAPI IsColorProfileValid(HPROFILE /*hProfile*/, PBOOL /*pbValid*/) { return TRUE; }

extern "C" BOOL WINAPI SetColorProfileElement(HPROFILE /*hProfile*/, TAGTYPE /*tag*/, DWORD /*dwOffset*/,
                                              PDWORD /*pcbElement*/, PVOID /*pElement*/) {
    return FALSE;
}

extern "C" BOOL WINAPI SetColorProfileElementReference(HPROFILE /*hProfile*/, TAGTYPE /*newTag*/, TAGTYPE /*refTag*/) {
    return FALSE;
}

extern "C" BOOL WINAPI SetColorProfileElementSize(HPROFILE /*hProfile*/, TAGTYPE /*tag*/, DWORD /*cbElement*/) {
    return FALSE;
}

extern "C" BOOL WINAPI SetColorProfileHeader(HPROFILE /*hProfile*/, PPROFILEHEADER /*pHeader*/) { return FALSE; }
