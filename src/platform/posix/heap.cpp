// Private heaps over the C allocator.
//
// Each block carries a header that links it into its heap, so that
// HeapDestroy releases whatever is still allocated, as it does on Windows.
// A heap's list is guarded by its own mutex; blocks are independent of one
// another, so many threads may allocate and free at once.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "heap_test_counters.h"
#include "win32.h"

namespace {

struct Heap;

struct alignas(16) BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    Heap* heap;
    size_t size;
};

struct Heap {
    std::mutex lock;
    BlockHeader* first = nullptr;
};

}  // namespace

// Defined by the test library only (heap_test_counters.h); null elsewhere.
extern "C" __attribute__((weak)) ZwHeapTestCounters zwHeapTestCounters;

namespace {

ZwHeapTestCounters* TestCounters() { return &zwHeapTestCounters; }

bool InjectedFailure() {
    ZwHeapTestCounters* counters = TestCounters();
    if (counters == nullptr) return false;
    counters->allocCalls.fetch_add(1, std::memory_order_relaxed);
    unsigned long left = counters->failCountdown.load(std::memory_order_relaxed);
    while (left != 0) {
        if (counters->failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 1;
    }
    return false;
}

void CountLiveBlocks(long delta) {
    if (ZwHeapTestCounters* counters = TestCounters()) counters->liveBlocks.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace

extern "C" HANDLE HeapCreate(DWORD /*flOptions*/, SIZE_T /*dwInitialSize*/, SIZE_T /*dwMaximumSize*/) {
    Heap* heap = new (std::nothrow) Heap;
    if (heap == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return heap;
}

extern "C" BOOL HeapDestroy(HANDLE hHeap) {
    auto* heap = static_cast<Heap*>(hHeap);
    if (heap == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    BlockHeader* block = heap->first;
    while (block != nullptr) {
        BlockHeader* next = block->next;
        std::free(block);
        CountLiveBlocks(-1);
        block = next;
    }
    delete heap;
    return TRUE;
}

extern "C" LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    auto* heap = static_cast<Heap*>(hHeap);
    if (heap == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (InjectedFailure() || dwBytes > SIZE_MAX - sizeof(BlockHeader)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + dwBytes));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    block->heap = heap;
    block->size = dwBytes;
    block->prev = nullptr;
    {
        std::lock_guard<std::mutex> guard(heap->lock);
        block->next = heap->first;
        if (heap->first != nullptr) heap->first->prev = block;
        heap->first = block;
    }
    CountLiveBlocks(1);
    void* memory = block + 1;
    if ((dwFlags & HEAP_ZERO_MEMORY) != 0) std::memset(memory, 0, dwBytes);
    return memory;
}

extern "C" BOOL HeapFree(HANDLE hHeap, DWORD /*dwFlags*/, LPVOID lpMem) {
    auto* heap = static_cast<Heap*>(hHeap);
    if (lpMem == nullptr) return TRUE;
    BlockHeader* block = static_cast<BlockHeader*>(lpMem) - 1;
    if (heap == nullptr || block->heap != heap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(heap->lock);
        if (block->prev != nullptr)
            block->prev->next = block->next;
        else
            heap->first = block->next;
        if (block->next != nullptr) block->next->prev = block->prev;
    }
    block->heap = nullptr;
    std::free(block);
    CountLiveBlocks(-1);
    return TRUE;
}
