/* lab2cmyk: Lab colors into a printer's CMYK through TranslateLab2Cmyk,
 * which keeps a cache per transform: a color seen before is answered from
 * it without calling the module again. Use one transform per thread.
 *
 *   lab2cmyk [CMYK-PROFILE]   (default: default_cmyk.icc, bundled)
 */
#include <stdio.h>
#include <string.h>

#include "example_profiles.h"

/* COLOR_Lab in 16 bits: L 0-100 as 0-0xFFFF, a and b -128..127 around 0x8000. */
static COLOR Lab(double L, double a, double b) {
    COLOR c;
    memset(&c, 0, sizeof c);
    c.Lab.L = (WORD)(L * 655.35 + 0.5);
    c.Lab.a = (WORD)((a + 128.0) * 257.0 + 0.5);
    c.Lab.b = (WORD)((b + 128.0) * 257.0 + 0.5);
    return c;
}

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "default_cmyk.icc";
    HPROFILE printer = OpenProfileByName(name);
    if (printer == NULL) {
        fprintf(stderr, "lab2cmyk: cannot open %s (error %lu)\n", name, (unsigned long)GetLastError());
        return 1;
    }
    /* For Lab input the source space does not matter: the default module
     * takes COLOR_Lab colors straight into the printer's CMYK. The built-in
     * sRGB space is the simplest source to give; relative colorimetric. */
    LOGCOLORSPACEA srgb = SrgbSpace(LCS_GM_GRAPHICS);
    HTRANSFORM transform = CreateColorTransformA(&srgb, printer, NULL, 0);
    CloseColorProfile(printer);
    if (transform == NULL) {
        fprintf(stderr, "lab2cmyk: no transform (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }

    /* Repeated colors, as a page of text and flat fills has them. */
    COLOR in[6], out[6];
    in[0] = Lab(50, 0, 0);
    in[1] = Lab(53, 80, 67);
    in[2] = Lab(50, 0, 0);
    in[3] = Lab(100, 0, 0);
    in[4] = Lab(53, 80, 67);
    in[5] = Lab(0, 0, 0);
    if (!TranslateLab2Cmyk(transform, in, 6, COLOR_Lab, out, COLOR_CMYK)) {
        fprintf(stderr, "lab2cmyk: translation failed (error %lu)\n", (unsigned long)GetLastError());
        DeleteColorTransform(transform);
        return 1;
    }
    for (int i = 0; i < 6; ++i) {
        printf("Lab %04x %04x %04x -> CMYK %04x %04x %04x %04x\n", in[i].Lab.L, in[i].Lab.a, in[i].Lab.b,
               out[i].cmyk.cyan, out[i].cmyk.magenta, out[i].cmyk.yellow, out[i].cmyk.black);
    }
    DeleteColorTransform(transform);
    return 0;
}
