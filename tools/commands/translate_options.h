// What the translate command line says, shared by the command's files
// (translate*.cpp, translator.cpp).
#ifndef ZIZAVAZ_TOOLS_COMMANDS_TRANSLATE_OPTIONS_H
#define ZIZAVAZ_TOOLS_COMMANDS_TRANSLATE_OPTIONS_H

#include <string>
#include <vector>

#include "support/color_controls.h"
#include "support/profile_chain.h"

struct TranslateOptions {
    std::string from;
    std::string to;
    std::string intent = "perceptual";
    std::string proof;
    bool check = false;
    ColorControls controls;
    ChainOptions chain;
    int precision = -1;  // decimals; -1: each space's default
    bool cgats = false;  // CGATS output for plain input
    std::vector<std::string> values;
};

#endif
