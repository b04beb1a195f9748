// Windows file names on a POSIX file system: '\' separates, '/' is kept.
#ifndef ZIZAVAZ_PLATFORM_POSIX_PATH_H
#define ZIZAVAZ_PLATFORM_POSIX_PATH_H

#include <string>

std::string ZzPosixPath(const char* windowsName);

#endif
