/*
 * Turns an argument that stat finds, file or directory, into a backslash path: a/b.icc becomes
 * a\b.icc, b.icc becomes .\b.icc.
 */
#include "tool_util.h"

#include <sys/stat.h>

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
