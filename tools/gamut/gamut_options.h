// What the gamut command line says, shared by the command's files
// (gamut*.cpp).
#ifndef ZIZAVAZ_TOOLS_GAMUT_GAMUT_OPTIONS_H
#define ZIZAVAZ_TOOLS_GAMUT_GAMUT_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/image_record.h"

struct GamutOptions {
    std::vector<std::string> profiles;
    std::string out;
    std::string intent = "relative";
    std::string slices = "25,50,75";
    std::string hues;
    std::string image;
    double inkLimit = 0;  // percent; 0: read from the profile
    unsigned resolution = 32;
    unsigned threads = 0;                    // 0: the cores this process may run on
    uint64_t maxPixels = kDefaultMaxPixels;  // of the --image read
    bool json = false;
    bool quiet = false;
};

#endif
