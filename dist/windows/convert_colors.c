/* convert_colors: three sRGB colors into the CMYK of a printer profile,
 * through ZIZAVAZ.dll and its default module davadur.dll.
 *
 *   convert_colors PROFILE.icc
 *
 * PROFILE.icc is a full path, or a bare name looked for in the system
 * directory's color\ (C:\Windows\System32\color\default_cmyk.icc).
 *
 * Build with mingw-w64 (example_profiles.h is beside it):
 *   i686-w64-mingw32-gcc -Iinclude examples/convert_colors.c lib/ZIZAVAZ.dll.a -o convert_colors.exe
 * or with MSVC, clang-cl or lld-link, with the shipped import library:
 *   cl /Iinclude examples\convert_colors.c lib\ZIZAVAZ.lib
 */
#include <stdio.h>
#include <string.h>

#include "example_profiles.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: convert_colors PROFILE.icc\n");
        return 2;
    }

    HPROFILE printer = OpenProfileByName(argv[1]);
    if (printer == NULL) {
        fprintf(stderr, "convert_colors: cannot open %s (error %lu)\n", argv[1], (unsigned long)GetLastError());
        return 1;
    }

    /* The source: the built-in sRGB space, perceptual rendering. */
    LOGCOLORSPACEA srgb = SrgbSpace(LCS_GM_IMAGES);
    HTRANSFORM transform = CreateColorTransformA(&srgb, printer, NULL, 0);
    if (transform == NULL) {
        fprintf(stderr, "convert_colors: no transform (error %lu)\n", (unsigned long)GetLastError());
        CloseColorProfile(printer);
        return 1;
    }

    /* 16 bits per channel: red, mid gray, white. */
    COLOR in[3], out[3];
    memset(in, 0, sizeof in);
    in[0].rgb.red = 0xFFFF;
    in[1].rgb.red = in[1].rgb.green = in[1].rgb.blue = 0x8000;
    in[2].rgb.red = in[2].rgb.green = in[2].rgb.blue = 0xFFFF;
    int status = 0;
    if (TranslateColors(transform, in, 3, COLOR_RGB, out, COLOR_CMYK)) {
        for (int i = 0; i < 3; ++i) {
            printf("RGB %04x %04x %04x -> CMYK %04x %04x %04x %04x\n", in[i].rgb.red, in[i].rgb.green, in[i].rgb.blue,
                   out[i].cmyk.cyan, out[i].cmyk.magenta, out[i].cmyk.yellow, out[i].cmyk.black);
        }
    } else {
        fprintf(stderr, "convert_colors: translation failed (error %lu)\n", (unsigned long)GetLastError());
        status = 1;
    }
    DeleteColorTransform(transform);
    CloseColorProfile(printer);
    return status;
}
