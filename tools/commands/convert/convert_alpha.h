// An image's alpha as convert keeps it or does away with it.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_ALPHA_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_ALPHA_H

#include "formats/image_record.h"

// Composites the image's colors onto white (no ink for CMYK) by its alpha.
void Flatten(Image* image);

// The input's alpha into the output's, unchanged or rescaled to its bits.
void CopyAlpha(const Image& in, Image* out);

#endif
