// A gamut mask against a press whose total ink is limited: what the limit
// takes ink from is not printed as the press would print it.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_INK_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_INK_H

#include <cstdint>
#include <string>

#include "formats/image_record.h"
#include "zizavaz.h"

// Marks 255 in `mask` (8-bit gray, the band's size) where the band's
// separation through `unlimited` (the conversion without its ink limit)
// is over `limit` percent of ink; returns the pixels it newly marked.
// Fails naming `to`.
uint64_t MarkOverInkLimit(HTRANSFORM unlimited, const Image& band, Image* mask, double limit, const std::string& to);

#endif
