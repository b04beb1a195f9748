// The worker threads large bitmaps are translated on: made once, on first
// need, and kept for the life of the process.
#ifndef DAVADUR_WORKER_POOL_H
#define DAVADUR_WORKER_POOL_H

#include <atomic>
#include <cstdint>

#include "win32.h"

// At most this many threads work on one bitmap.
constexpr DWORD kMaxBitmapThreads = 8;

// Bitmaps of at least this many pixels, and color arrays of as many colors,
// are split over the worker threads; below it the hand-over costs more than
// the second core saves.
constexpr uint64_t kParallelPixels = 256 * 1024;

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

// Chunks of `items` rows or colors, 16 per thread: small enough that
// threads slowed by other work on the machine leave theirs to the others
// (measured: 4 per thread gave 0.72 of linear at 8 threads on a busy
// machine, 16 gave 0.85).
uint64_t EvenChunk(uint64_t items, DWORD threads);

// `items` colors (or other independent units) over the pool in EvenChunk
// chunks, with no progress: TRUE when the pool did them, FALSE (nothing
// done) when there are fewer than kParallelPixels, the pool is off or
// busy. Below kParallelPixels the pool is not even looked at.
bool RunSplit(RowsFunction rows, const void* context, uint64_t items);

#endif
