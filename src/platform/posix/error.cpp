// Thread last error. One value per thread, shared by every library that
// links libzwin32.so, as KERNEL32.dll's is on Windows.
#include "win32.h"

namespace {
thread_local DWORD threadLastError = ERROR_SUCCESS;
}

extern "C" void SetLastError(DWORD dwErrCode) { threadLastError = dwErrCode; }

extern "C" DWORD GetLastError(void) { return threadLastError; }
