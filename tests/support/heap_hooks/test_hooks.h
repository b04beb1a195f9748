// The heap counters that tests use to reach failure paths and to find
// leaks. Not in libzwin32.so: the test library tests/support/heap_hooks
// defines the record libzwin32.so's heap counts into
// (src/platform/posix/heap_test_counters.h) and these functions over it.
#ifndef ZIZAVAZ_TESTS_SUPPORT_TEST_HOOKS_H
#define ZIZAVAZ_TESTS_SUPPORT_TEST_HOOKS_H

#include "heap_test_counters.h"

#define ZZ_TEST_HOOK extern "C" __attribute__((visibility("default")))

// Make the nth HeapAlloc from now fail (1 = the next one), on any thread;
// 0 turns the hook off. The hook fires once.
ZZ_TEST_HOOK void ZzTestHeapFailAt(unsigned long n);
// HeapAlloc calls made so far, failed ones included.
ZZ_TEST_HOOK unsigned long ZzTestHeapAllocCalls(void);
// Blocks allocated and not yet freed, over all heaps.
ZZ_TEST_HOOK long ZzTestHeapLiveBlocks(void);

#endif
