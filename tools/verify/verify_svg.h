// The verify command's picture: a self-contained SVG (no scripts, no
// external fonts or images): a histogram of the differences, each bar a
// <rect class="bar"> with data-from, data-to and data-count; below it every
// patch, worst first, as two swatches, the reference (measured) on the left
// and the compared color on the right, each patch a <g class="patch"> with
// data-id and data-de (two decimals).
#ifndef ZIZAVAZ_TOOLS_VERIFY_VERIFY_SVG_H
#define ZIZAVAZ_TOOLS_VERIFY_VERIFY_SVG_H

#include <string>
#include <vector>

struct VerifyDrawing {
    struct Swatch {
        std::string id;
        unsigned reference = 0;  // 0xRRGGBB
        unsigned sample = 0;
        double deltaE = 0;
    };
    std::string title;
    std::string metric;            // "dE2000"
    std::vector<Swatch> swatches;  // worst first
};

std::string VerifySvg(const VerifyDrawing& drawing);

#endif
