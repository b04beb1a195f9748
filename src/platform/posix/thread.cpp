// Threads, critical sections and condition variables over pthreads.
#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "thread_handle.h"
#include "win32.h"

namespace {

// The pthread objects are built in place inside the opaque bytes, so one larger than the 64 bytes
// there would overwrite whatever follows the record.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION), "a mutex fits a CRITICAL_SECTION");
static_assert(sizeof(pthread_cond_t) <= sizeof(CONDITION_VARIABLE), "a condition fits a CONDITION_VARIABLE");

pthread_mutex_t* Mutex(LPCRITICAL_SECTION section) { return reinterpret_cast<pthread_mutex_t*>(section->opaque); }
pthread_cond_t* Condition(PCONDITION_VARIABLE variable) { return reinterpret_cast<pthread_cond_t*>(variable->opaque); }

// Carries both of CreateThread's arguments through the single pointer pthread_create passes on.
struct Start {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

// Owns the Start record once the thread exists. It copies and frees the record before calling the
// routine, which may run as long as the process does. The routine's DWORD result is dropped, as
// nobody can join a detached thread.
void* Run(void* argument) {
    const Start start = *static_cast<Start*>(argument);
    delete static_cast<Start*>(argument);
    start.routine(start.parameter);
    return nullptr;
}

}  // namespace

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                               LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
    if (lpStartAddress == nullptr || dwCreationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* start = new (std::nothrow) Start{lpStartAddress, lpParameter};
    if (start == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Zero keeps the default stack size of pthreads.
    if (dwStackSize != 0) pthread_attr_setstacksize(&attributes, dwStackSize);
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, Run, start);
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        // Run never started, so the record still belongs to this function.
        delete start;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lpThreadId != nullptr) *lpThreadId = 0;
    return ZzThreadHandle();
}

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_init(Mutex(lpCriticalSection), nullptr);
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_lock(Mutex(lpCriticalSection));
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_unlock(Mutex(lpCriticalSection));
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    pthread_mutex_destroy(Mutex(lpCriticalSection));
}

extern "C" void InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
    pthread_cond_init(Condition(ConditionVariable), nullptr);
}

extern "C" BOOL SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable, LPCRITICAL_SECTION CriticalSection,
                                         DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        pthread_cond_wait(Condition(ConditionVariable), Mutex(CriticalSection));
        return TRUE;
    }
    // pthread_cond_timedwait takes an absolute deadline, on CLOCK_REALTIME for a condition
    // initialised with null attributes, so the timeout is added to that clock's present time.
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += dwMilliseconds / 1000;
    until.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    // Both parts are below one second, so one carry is enough: 2700 ms added at 500000000 ns gives
    // 2 s and 1200000000 ns, which becomes 3 s and 200000000 ns. An uncarried value would be
    // refused as invalid.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    if (pthread_cond_timedwait(Condition(ConditionVariable), Mutex(CriticalSection), &until) == ETIMEDOUT) {
        SetLastError(1460);  // ERROR_TIMEOUT
        return FALSE;
    }
    // TRUE does not prove a wake-up call, since pthreads may wake spuriously: the caller, holding
    // the section again, must recheck its condition.
    return TRUE;
}

extern "C" void WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
    pthread_cond_broadcast(Condition(ConditionVariable));
}
