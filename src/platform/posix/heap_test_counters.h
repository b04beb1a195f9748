// What libzwin32.so's heap counts when a test process asks it to: the
// record is defined by the test library tests/support/heap_hooks (whose
// test_hooks.h is the tests' side), and libzwin32.so refers to it only
// weakly, so in any other process it is absent and HeapAlloc counts nothing.
// Not part of the Win32 subset.
#ifndef ZIZAVAZ_PLATFORM_POSIX_HEAP_TEST_COUNTERS_H
#define ZIZAVAZ_PLATFORM_POSIX_HEAP_TEST_COUNTERS_H

#include <atomic>

struct ZwHeapTestCounters {
    // The nth HeapAlloc from now fails (1 = the next one); 0 = none.
    std::atomic<unsigned long> failCountdown{0};
    // HeapAlloc calls made so far, failed ones included.
    std::atomic<unsigned long> allocCalls{0};
    // Blocks allocated and not yet freed, over all heaps.
    std::atomic<long> liveBlocks{0};
};

#endif
