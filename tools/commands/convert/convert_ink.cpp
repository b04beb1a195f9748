/*
 * Separates a band to 8-bit CMYK without the ink limit, then totals each pixel's four inks to add
 * to an existing mask.
 */
#include "commands/convert/convert_ink.h"

#include "commands/convert/convert_rows.h"
#include "support/profile_chain.h"

uint64_t MarkOverInkLimit(HTRANSFORM unlimited, const Image& band, Image* mask, double limit, const std::string& to) {
    Image separation;
    separation.width = band.width;
    separation.height = band.height;
    separation.space = Space::Cmyk;
    separation.bits = 8;
    separation.data.resize(separation.rowBytes() * separation.height);
    Translate(unlimited, band, &separation, to);
    uint64_t marked = 0;
    const size_t pixels = static_cast<size_t>(band.width) * band.height;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* inks = separation.data.data() + 4 * i;
        // An ink of 255 is 100 percent: 255, 255, 128 and 0 total about 250.2.
        const double total = (inks[0] + inks[1] + inks[2] + inks[3]) * 100.0 / 255.0;
        // Pixels already marked are skipped, so none is counted twice.
        if (mask->data[i] == 0 && OverInkLimit(total, limit, 100.0 / 255.0)) {
            mask->data[i] = 255;
            ++marked;
        }
    }
    return marked;
}
