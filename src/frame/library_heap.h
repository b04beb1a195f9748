// The library's own heap: every record and SelectedCmmId come from it.
// Created at process attach, destroyed at process detach; whatever is still
// allocated then goes with it.
#ifndef ZIZAVAZ_FRAME_LIBRARY_HEAP_H
#define ZIZAVAZ_FRAME_LIBRARY_HEAP_H

#include <stddef.h>

bool ZzLibraryHeapCreate();
void ZzLibraryHeapDestroy();

// A block of at least `size` bytes, not zeroed, or nullptr. Sets no last
// error: each caller reports its own.
void* ZzAlloc(size_t size);
void* ZzAllocZeroed(size_t size);
void ZzFree(void* block);

#endif
