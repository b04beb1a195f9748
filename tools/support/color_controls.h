// The color controls convert and translate share: black point compensation
// and the proofing intent, passed to CreateColorTransformA as this
// library's flags (zizavaz.h).
#ifndef ZIZAVAZ_TOOLS_SUPPORT_COLOR_CONTROLS_H
#define ZIZAVAZ_TOOLS_SUPPORT_COLOR_CONTROLS_H

#include <CLI/CLI.hpp>
#include <string>

#include "zizavaz.h"

struct ColorControls {
    bool bpc = false;
    std::string proofIntent = "relative";

    // The dwFlags they ask for.
    DWORD Flags() const;
};

// Adds --bpc and --proof-intent to `sub`; --proof-intent needs `proof`
// (the command's --proof option).
void AddColorControls(CLI::App* sub, CLI::Option* proof, ColorControls* controls);

#endif
