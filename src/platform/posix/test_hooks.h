// The heap counters that tests use to reach failure paths and to find
// leaks. Not part of the Win32 subset, and not in libzwin32.so: the test
// library tests/support/heap_hooks defines the record and the functions;
// libzwin32.so only refers to the record weakly, so in any other process it
// is absent and HeapAlloc counts nothing.
#ifndef ZIZAVAZ_PLATFORM_POSIX_TEST_HOOKS_H
#define ZIZAVAZ_PLATFORM_POSIX_TEST_HOOKS_H

#include <atomic>

struct ZwHeapTestCounters {
    // The nth HeapAlloc from now fails (1 = the next one); 0 = none.
    std::atomic<unsigned long> failCountdown{0};
    // HeapAlloc calls made so far, failed ones included.
    std::atomic<unsigned long> allocCalls{0};
    // Blocks allocated and not yet freed, over all heaps.
    std::atomic<long> liveBlocks{0};
};

#define ZZ_TEST_HOOK extern "C" __attribute__((visibility("default")))

// Make the nth HeapAlloc from now fail (1 = the next one), on any thread;
// 0 turns the hook off. The hook fires once.
ZZ_TEST_HOOK void ZzTestHeapFailAt(unsigned long n);
// HeapAlloc calls made so far, failed ones included.
ZZ_TEST_HOOK unsigned long ZzTestHeapAllocCalls(void);
// Blocks allocated and not yet freed, over all heaps.
ZZ_TEST_HOOK long ZzTestHeapLiveBlocks(void);

#endif
