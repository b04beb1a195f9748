// The heap's test counters (test_hooks.h): defined here, in a library only
// the tests link, so that libzwin32.so's weak reference finds them in a test
// process and nowhere else.
#include "test_hooks.h"

extern "C" __attribute__((visibility("default"))) ZwHeapTestCounters zwHeapTestCounters;
ZwHeapTestCounters zwHeapTestCounters;

void ZzTestHeapFailAt(unsigned long n) { zwHeapTestCounters.failCountdown.store(n, std::memory_order_relaxed); }

unsigned long ZzTestHeapAllocCalls(void) { return zwHeapTestCounters.allocCalls.load(std::memory_order_relaxed); }

long ZzTestHeapLiveBlocks(void) { return zwHeapTestCounters.liveBlocks.load(std::memory_order_relaxed); }
