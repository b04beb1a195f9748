#include "tool_util.h"

#include <sys/stat.h>

#include <cstdio>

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

int Fail(const char* what, const std::string& argument, DWORD error) {
    std::fprintf(stderr, "zizavaz: %s '%s' (Win32 error %lu)\n", what, argument.c_str(),
                 static_cast<unsigned long>(error));
    return 1;
}
