#include "tool_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

std::string LibraryName(const std::string& argument) {
    struct stat st {};
    if (stat(argument.c_str(), &st) != 0) return argument;
    std::string name = argument;
    bool hasSeparator = false;
    for (char& c : name) {
        if (c == '/') c = '\\';
        hasSeparator = hasSeparator || c == '\\';
    }
    return hasSeparator ? name : ".\\" + name;
}

LOGCOLORSPACEA SrgbColorSpace(LONG intent) {
    LOGCOLORSPACEA cs;
    std::memset(&cs, 0, sizeof cs);
    cs.lcsSignature = LCS_SIGNATURE;
    cs.lcsVersion = 0x400;
    cs.lcsSize = sizeof cs;
    cs.lcsCSType = LCS_sRGB;
    cs.lcsIntent = intent;
    return cs;
}
