// Hooks of the Linux platform layer that tests use to reach failure paths.
// Not part of the Win32 subset; the library itself never calls them.
#ifndef ZIZAVAZ_PLATFORM_POSIX_TEST_HOOKS_H
#define ZIZAVAZ_PLATFORM_POSIX_TEST_HOOKS_H

#include <stddef.h>

#define ZZ_TEST_HOOK extern "C" __attribute__((visibility("default")))

// Make the nth HeapAlloc from now fail (1 = the next one), on any thread;
// 0 turns the hook off. The hook fires once.
ZZ_TEST_HOOK void ZzTestHeapFailAt(unsigned long n);
// HeapAlloc calls made so far, failed ones included.
ZZ_TEST_HOOK unsigned long ZzTestHeapAllocCalls(void);
// Blocks allocated and not yet freed, over all heaps.
ZZ_TEST_HOOK long ZzTestHeapLiveBlocks(void);

#endif
