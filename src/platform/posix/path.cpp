/*
 * Copies a name, turning each '\' into '/': "a\b" gives "a/b".
 */
#include "path.h"

std::string ZzPosixPath(const char* windowsName) {
    std::string path(windowsName);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}
