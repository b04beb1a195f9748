// errno values turned into the Win32 codes that GetLastError reports.
#ifndef ZIZAVAZ_PLATFORM_POSIX_ERRNO_MAP_H
#define ZIZAVAZ_PLATFORM_POSIX_ERRNO_MAP_H

#include "win32.h"

DWORD ZzWin32ErrorFromErrno(int err);

#endif
