// A band's rows through the library: translated into the destination's
// samples, and checked against a device's gamut. The samples go as a
// bitmap where the library has a bitmap format for them, else (16-bit
// CMYK) as COLORs a batch of rows at a time.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_ROWS_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_ROWS_H

#include <cstdint>
#include <string>

#include "formats/image_record.h"
#include "zizavaz.h"

// The rows of `in` into those of `out` (of the same size, in the
// transform's destination space and out's bits); fails naming `to`.
void Translate(HTRANSFORM transform, const Image& in, Image* out, const std::string& to);

// The gamut mask: 0 where the destination reproduces the color, 255 where
// CheckColors says it cannot. Returns the count of out-of-gamut pixels.
uint64_t GamutMask(HTRANSFORM transform, const Image& in, Image* mask, const std::string& to);

#endif
