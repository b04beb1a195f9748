// What the convert command line says, and the jobs it makes of it: one
// input and the name it is written to each. Shared by the command's files
// (convert*.cpp).
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_OPTIONS_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/image.h"
#include "support/color_controls.h"
#include "support/profile_chain.h"

struct ConvertOptions {
    std::vector<std::string> files;  // IN OUT, or the inputs with --output
    std::string outDir;
    std::string format;
    std::string to;
    std::string from;
    std::string intent = "perceptual";
    std::string proof;
    std::string check;
    ColorControls controls;
    ChainOptions chain;
    std::string compression = "deflate";
    unsigned depth = 0;  // 0: as the input (8 for JPEG output)
    uint64_t maxPixels = kDefaultMaxPixels;
    unsigned jobs = 0;  // files at once; 0: the cores
    bool quiet = false;
    bool verbose = false;
    bool flatten = false;  // alpha composited onto white, not kept
};

// One input and the name it is written to.
struct Job {
    std::string in;
    std::string out;
    Format format = Format::Unknown;
};

#endif
