// The handle CreateThread returns. The threads are detached (nobody waits
// for them), so the handle carries nothing and CloseHandle only accepts it;
// it is negative, where no file handle (descriptor plus one) ever is.
#ifndef ZIZAVAZ_POSIX_THREAD_HANDLE_H
#define ZIZAVAZ_POSIX_THREAD_HANDLE_H

#include <cstdint>

#include "win32.h"

inline HANDLE ZzThreadHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }

#endif
