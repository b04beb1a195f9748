/* inspect: open a profile, print its header and its tag table.
 *
 *   inspect [PROFILE]     (default: sRGB.icc, a bare name looked for in the
 *                          system directory's color/)
 */
#include <stdio.h>

#include "example_profiles.h"

/* Header fields keep the file's big-endian byte order. */
static unsigned long BigEndian(DWORD field) {
    const BYTE* b = (const BYTE*)&field;
    return (unsigned long)b[0] << 24 | (unsigned long)b[1] << 16 | (unsigned long)b[2] << 8 | b[3];
}

/* A signature as its four characters, in file order. */
static void PrintSignature(const char* label, DWORD field) {
    const BYTE* b = (const BYTE*)&field;
    printf("%-18s '%c%c%c%c'\n", label, b[0], b[1], b[2], b[3]);
}

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "sRGB.icc";
    HPROFILE profile = OpenProfileByName(name);
    if (profile == NULL) {
        fprintf(stderr, "inspect: cannot open %s (error %lu)\n", name, (unsigned long)GetLastError());
        return 1;
    }

    PROFILEHEADER header;
    DWORD count = 0;
    if (!GetColorProfileHeader(profile, &header) || !GetCountColorProfileElements(profile, &count)) {
        fprintf(stderr, "inspect: %s is not a readable profile (error %lu)\n", name, (unsigned long)GetLastError());
        CloseColorProfile(profile);
        return 1;
    }
    printf("%-18s %lu bytes\n", "size", BigEndian(header.phSize));
    printf("%-18s %lu.%lu\n", "version", BigEndian(header.phVersion) >> 24, BigEndian(header.phVersion) >> 20 & 0xF);
    PrintSignature("class", header.phClass);
    PrintSignature("color space", header.phDataColorSpace);
    PrintSignature("connection space", header.phConnectionSpace);
    printf("%-18s %lu\n", "rendering intent", BigEndian(header.phRenderingIntent));

    /* Tags are numbered from 1. A null buffer asks for an element's size:
     * the call then answers FALSE with the size filled in. */
    printf("%lu tags:\n", (unsigned long)count);
    for (DWORD i = 1; i <= count; ++i) {
        TAGTYPE tag = 0;
        DWORD size = 0;
        if (!GetColorProfileElementTag(profile, i, &tag)) break;
        GetColorProfileElement(profile, tag, 0, &size, NULL, NULL);
        const BYTE* s = (const BYTE*)&tag;
        printf("  %2lu  '%c%c%c%c'  %lu bytes\n", (unsigned long)i, s[0], s[1], s[2], s[3], (unsigned long)size);
    }
    CloseColorProfile(profile);
    return 0;
}
