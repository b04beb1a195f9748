/* convert: a small sRGB bitmap into the CMYK of a printer profile, with a
 * progress callback, through the default module.
 *
 *   convert [CMYK-PROFILE]   (default: default_cmyk.icc, bundled)
 */
#include <stdio.h>

#include "example_profiles.h"

enum { kWidth = 64, kHeight = 48 };

/* Called by the module as rows are done; FALSE would stop the conversion
 * (TranslateBitmapBits then fails with ERROR_CANCELLED). */
static BOOL WINAPI Progress(ULONG rows, ULONG done, LPARAM data) {
    ULONG* calls = (ULONG*)data;
    ++*calls;
    if (done == rows) printf("progress: %lu of %lu rows\n", (unsigned long)done, (unsigned long)rows);
    return TRUE;
}

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "default_cmyk.icc";
    HPROFILE printer = OpenProfileByName(name);
    if (printer == NULL) {
        fprintf(stderr, "convert: cannot open %s (error %lu)\n", name, (unsigned long)GetLastError());
        return 1;
    }

    /* The source: the built-in sRGB space (no file), perceptual intent. */
    LOGCOLORSPACEA srgb = SrgbSpace(LCS_GM_IMAGES);
    HTRANSFORM transform = CreateColorTransformA(&srgb, printer, NULL, 0);
    CloseColorProfile(printer); /* the transform does not need the handle */
    if (transform == NULL) {
        fprintf(stderr, "convert: no transform (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }

    /* A horizontal red ramp over a vertical blue one, 3 bytes a pixel in the
     * order of a Windows RGBTRIPLE (blue, green, red: BM_RGBTRIPLETS; red
     * first would be BM_BGRTRIPLETS), rows padded to 4 bytes as in a DIB;
     * CMYK out, 4 bytes a pixel. */
    static BYTE rgb[kHeight][(kWidth * 3 + 3) & ~3];
    static BYTE cmyk[kHeight][kWidth * 4];
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            rgb[y][3 * x] = (BYTE)(255 * y / (kHeight - 1));
            rgb[y][3 * x + 1] = 0;
            rgb[y][3 * x + 2] = (BYTE)(255 * x / (kWidth - 1));
        }
    }
    ULONG calls = 0;
    BOOL ok = TranslateBitmapBits(transform, rgb, BM_RGBTRIPLETS, kWidth, kHeight, sizeof rgb[0], cmyk, BM_CMYKQUADS,
                                  sizeof cmyk[0], Progress, (LPARAM)&calls);
    if (!ok) {
        fprintf(stderr, "convert: translation failed (error %lu)\n", (unsigned long)GetLastError());
        DeleteColorTransform(transform);
        return 1;
    }
    const BYTE* red = cmyk[0] + 4 * (kWidth - 1);
    printf("callbacks: %lu\n", (unsigned long)calls);
    printf("pure red -> C %u M %u Y %u K %u (of 255)\n", red[0], red[1], red[2], red[3]);
    DeleteColorTransform(transform);
    return 0;
}
