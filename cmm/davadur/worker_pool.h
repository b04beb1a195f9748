// The worker threads large bitmaps are translated on: made once, on first
// need, and kept for the life of the process.
#ifndef DAVADUR_WORKER_POOL_H
#define DAVADUR_WORKER_POOL_H

#include <atomic>
#include <cstdint>

#include "win32.h"

// At most this many threads work on one bitmap.
constexpr DWORD kMaxBitmapThreads = 8;

// The threads a bitmap is split over: ZIZAVAZ_THREADS when it is a whole
// number from 1 to kMaxBitmapThreads (1 turns splitting off), else the
// core count, at most kMaxBitmapThreads. `text` is the variable's value or
// NULL when unset.
DWORD BitmapThreadsFrom(const char* text, DWORD cores);

// Rows [first, first + count) of one bitmap; called on several threads at
// once for disjoint rows.
using RowsFunction = void (*)(const void* context, uint64_t first, uint64_t count);

// Progress, from the caller's thread only: rows done so far, in row order.
// FALSE stops every band.
using ProgressFunction = bool (*)(void* context, uint64_t rowsDone);

// Translates `height` rows in chunks of `chunkRows` spread over the pool's
// threads while the calling thread waits. `progress` (may be NULL) is
// called on the calling thread each time the rows done from the top grow by
// whole chunks, and last with `height`. Returns FALSE when `progress` stopped it; either way
// no thread works on the bitmap any more when it returns. FALSE with
// *ran == false when the pool is off or busy with another bitmap: the
// caller translates on its own.
bool RunInBands(RowsFunction rows, const void* rowsContext, uint64_t height, uint64_t chunkRows,
                ProgressFunction progress, void* progressContext, bool* ran);

// How many threads RunInBands works with; 1 when it does not split.
DWORD BitmapThreads();

#endif
