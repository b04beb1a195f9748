/*
 * Keeps one private heap behind a file-local handle; allocating and freeing use it unchecked, so
 * creation must succeed first.
 */
#include "frame/library_heap.h"

#include "win32.h"

namespace {
HANDLE libraryHeap = nullptr;
}

bool ZzLibraryHeapCreate() {
    if (libraryHeap == nullptr) libraryHeap = HeapCreate(0, 0, 0);
    return libraryHeap != nullptr;
}

void ZzLibraryHeapDestroy() {
    if (libraryHeap != nullptr) HeapDestroy(libraryHeap);
    // Nulling the handle makes a repeated destroy do nothing and lets a later create build a new
    // heap.
    libraryHeap = nullptr;
}

static void* Allocate(size_t size, DWORD flags) {
    // Keep the caller's last error: HeapAlloc may set one of its own.
    const DWORD saved = GetLastError();
    void* block = HeapAlloc(libraryHeap, flags, size);
    SetLastError(saved);
    return block;
}

void* ZzAlloc(size_t size) { return Allocate(size, 0); }

void* ZzAllocZeroed(size_t size) { return Allocate(size, HEAP_ZERO_MEMORY); }

void ZzFree(void* block) {
    if (block == nullptr) return;
    // Freeing during cleanup must not replace an error already set.
    const DWORD saved = GetLastError();
    HeapFree(libraryHeap, 0, block);
    SetLastError(saved);
}
