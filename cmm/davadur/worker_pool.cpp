// One bitmap at a time is split over the pool; a second caller meanwhile
// translates on its own thread, with the same result.
#include "worker_pool.h"

#include <new>

namespace {

// A bitmap is cut into at most this many chunks (100 when the caller wants
// progress, 16 per thread otherwise).
constexpr uint64_t kMaxChunks = 256;

struct Job {
    RowsFunction rows;
    const void* context;
    uint64_t height;
    uint64_t chunkRows;
    uint64_t chunks;
    std::atomic<uint64_t> next;   // the next chunk to take
    std::atomic<uint64_t> limit;  // chunks from here on wait until progress is reported
    std::atomic<bool> stop;
    std::atomic<bool> done[kMaxChunks];
};

struct Pool {
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE work;      // workers wait here for a job
    CONDITION_VARIABLE finished;  // the caller waits here for chunks and for workers to leave
    CONDITION_VARIABLE window;    // workers wait here for the caller to report progress
    Job* job;                     // NULL between bitmaps
    uint64_t generation;          // counts jobs, so a worker joins each once
    DWORD busy;                   // workers inside the current job
    DWORD threads;                // workers
    DWORD process;                // the process the workers were started in
    bool inUse;
};

// Takes chunks until none is left or the job is stopped.
void WorkOn(Pool* pool, Job* job) {
    for (;;) {
        if (job->stop.load(std::memory_order_relaxed)) return;
        const uint64_t chunk = job->next.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= job->chunks) return;
        if (chunk >= job->limit.load(std::memory_order_acquire)) {
            // Too far ahead of the progress reported: a FALSE from the
            // callback must find little work done past the rows it saw.
            EnterCriticalSection(&pool->lock);
            while (chunk >= job->limit.load(std::memory_order_acquire) && !job->stop.load(std::memory_order_relaxed)) {
                SleepConditionVariableCS(&pool->window, &pool->lock, INFINITE);
            }
            LeaveCriticalSection(&pool->lock);
            if (job->stop.load(std::memory_order_relaxed)) return;
        }
        const uint64_t first = chunk * job->chunkRows;
        const uint64_t count = job->height - first < job->chunkRows ? job->height - first : job->chunkRows;
        job->rows(job->context, first, count);
        job->done[chunk].store(true, std::memory_order_release);
        EnterCriticalSection(&pool->lock);
        WakeAllConditionVariable(&pool->finished);
        LeaveCriticalSection(&pool->lock);
    }
}

DWORD WINAPI Worker(LPVOID parameter) {
    auto* pool = static_cast<Pool*>(parameter);
    uint64_t seen = 0;
    EnterCriticalSection(&pool->lock);
    for (;;) {
        while (pool->job == nullptr || pool->generation == seen) {
            SleepConditionVariableCS(&pool->work, &pool->lock, INFINITE);
        }
        seen = pool->generation;
        Job* job = pool->job;
        ++pool->busy;
        LeaveCriticalSection(&pool->lock);
        WorkOn(pool, job);
        EnterCriticalSection(&pool->lock);
        --pool->busy;
        WakeAllConditionVariable(&pool->finished);
    }
    return 0;
}

DWORD CoreCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

// A pool of the threads ZIZAVAZ_THREADS or the core count asks for; NULL
// when that is one.
Pool* MakePool() {
    char text[16];
    const DWORD length = GetEnvironmentVariableA("ZIZAVAZ_THREADS", text, sizeof text);
    const DWORD threads = BitmapThreadsFrom(length > 0 && length < sizeof text ? text : nullptr, CoreCount());
    if (threads <= 1) return nullptr;
    auto* made = new (std::nothrow) Pool{};
    if (made == nullptr) return nullptr;
    made->process = GetCurrentProcessId();
    InitializeCriticalSection(&made->lock);
    InitializeConditionVariable(&made->work);
    InitializeConditionVariable(&made->finished);
    InitializeConditionVariable(&made->window);
    for (DWORD i = 0; i < threads; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, Worker, made, 0, nullptr);
        if (thread == nullptr) break;
        CloseHandle(thread);
        ++made->threads;
    }
    return made;
}

// Made on first use and never freed: its threads live as long as the
// process (the module is kept loaded for them, see SharedContext). NULL
// when splitting is off, and in a fork()ed child of the process that made
// it: the child has the pool's memory but none of its threads (nor, if a
// bitmap was being split at the fork, a lock it can take), so its bitmaps
// are translated on the calling thread.
Pool* ThePool() {
    static Pool* const pool = [] {
        // An unset variable is reported as an error (203), and starting a
        // thread may leave one: neither is the caller's.
        const DWORD callerError = GetLastError();
        Pool* made = MakePool();
        SetLastError(callerError);
        return made;
    }();
    if (pool != nullptr && pool->process != GetCurrentProcessId()) return nullptr;
    return pool;
}

}  // namespace

DWORD BitmapThreadsFrom(const char* text, DWORD cores) {
    const DWORD fallback = cores == 0 ? 1 : cores < kMaxBitmapThreads ? cores : kMaxBitmapThreads;
    if (text == nullptr || text[0] < '1' || text[0] > '9' || text[1] != '\0') {
        // One digit, 1 to 9; 9 is out of range like anything longer.
        return fallback;
    }
    const DWORD value = static_cast<DWORD>(text[0] - '0');
    return value <= kMaxBitmapThreads ? value : fallback;
}

DWORD BitmapThreads() {
    Pool* pool = ThePool();
    return pool != nullptr && pool->threads > 1 ? pool->threads : 1;
}

bool RunInBands(RowsFunction rows, const void* rowsContext, uint64_t height, uint64_t chunkRows,
                ProgressFunction progress, void* progressContext, bool* ran) {
    *ran = false;
    Pool* pool = ThePool();
    if (pool == nullptr || pool->threads <= 1 || chunkRows == 0) return false;
    const uint64_t chunks = (height + chunkRows - 1) / chunkRows;
    if (chunks < 2 || chunks > kMaxChunks) return false;
    auto* job = new (std::nothrow) Job{};
    if (job == nullptr) return false;
    EnterCriticalSection(&pool->lock);
    const bool free = !pool->inUse;
    pool->inUse = true;
    LeaveCriticalSection(&pool->lock);
    if (!free) {
        delete job;
        return false;
    }
    *ran = true;
    job->rows = rows;
    job->context = rowsContext;
    job->height = height;
    job->chunkRows = chunkRows;
    job->chunks = chunks;

    // With a callback, workers keep within a few chunks per thread of the
    // rows reported, so progress comes in small steps and a stop is prompt.
    const uint64_t window = uint64_t{pool->threads} * 2;
    job->limit.store(progress != nullptr && window < chunks ? window : chunks, std::memory_order_relaxed);

    EnterCriticalSection(&pool->lock);
    pool->job = job;
    ++pool->generation;
    WakeAllConditionVariable(&pool->work);
    LeaveCriticalSection(&pool->lock);

    // The caller only waits and reports the rows done from the top as they
    // grow: its thread stays free for the callback.
    bool result = true;
    uint64_t reported = 0;
    while (reported < chunks) {
        EnterCriticalSection(&pool->lock);
        while (!job->done[reported].load(std::memory_order_acquire)) {
            SleepConditionVariableCS(&pool->finished, &pool->lock, INFINITE);
        }
        LeaveCriticalSection(&pool->lock);
        while (reported < chunks && job->done[reported].load(std::memory_order_acquire)) ++reported;
        if (progress == nullptr) continue;
        if (!progress(progressContext, reported == chunks ? height : reported * chunkRows)) {
            result = false;
            break;
        }
        EnterCriticalSection(&pool->lock);
        job->limit.store(reported + window, std::memory_order_release);
        WakeAllConditionVariable(&pool->window);
        LeaveCriticalSection(&pool->lock);
    }

    // No worker joins once the job is withdrawn; those inside finish their
    // chunk (a stopped job gives them no more) and leave.
    EnterCriticalSection(&pool->lock);
    if (!result) {
        job->stop.store(true, std::memory_order_relaxed);
        WakeAllConditionVariable(&pool->window);
    }
    pool->job = nullptr;
    while (pool->busy != 0) SleepConditionVariableCS(&pool->finished, &pool->lock, INFINITE);
    pool->inUse = false;
    LeaveCriticalSection(&pool->lock);
    delete job;
    return result;
}

uint64_t EvenChunk(uint64_t items, DWORD threads) {
    const uint64_t chunks = uint64_t{threads} * 16;
    return (items + chunks - 1) / chunks;
}

bool RunSplit(RowsFunction rows, const void* context, uint64_t items) {
    if (items < kParallelPixels) return false;
    const DWORD threads = BitmapThreads();
    if (threads <= 1) return false;
    bool ran = false;
    RunInBands(rows, context, items, EvenChunk(items, threads), nullptr, nullptr, &ran);
    return ran;
}
