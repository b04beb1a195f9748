// An image's samples as the library's 16-bit COLORs and back. GRAYCOLOR,
// RGBCOLOR and CMYKCOLOR are 1, 3 or 4 WORDs in channel order at the start
// of a COLOR.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_IMAGE_COLORS_H
#define ZIZAVAZ_TOOLS_SUPPORT_IMAGE_COLORS_H

#include <cstdint>

#include "formats/image_record.h"
#include "zizavaz.h"

// A COLOR holding `channels` (at most 4) words, the rest zero.
COLOR ColorOfWords(const WORD* words, unsigned channels);

// Samples of row `y` as 16-bit COLORs of the image's space (8-bit samples
// scaled by 257); `colors` holds the image's width.
void RowToColors(const Image& image, uint32_t y, COLOR* colors);

// Row `y` from `colors` (16-bit words rounded to 8 bits for an 8-bit image).
void ColorsToRow(const COLOR* colors, Image* image, uint32_t y);

#endif
