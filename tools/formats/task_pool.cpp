/*
 * Worker threads share one locked queue, sleeping on a condition variable until a task or the
 * closing flag appears. RunEach spreads a loop over them by queueing helpers that, like the
 * caller, draw indices from one atomic counter.
 */
#include "formats/task_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <utility>

TaskPool::TaskPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TaskPool::~TaskPool() {
    {
        // Set under the lock, so a worker between testing the condition and sleeping cannot miss
        // the wakeup.
        const std::lock_guard<std::mutex> held(lock_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void TaskPool::Submit(std::function<void()> task) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
}

void TaskPool::Work() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        changed_.wait(held, [&] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // closing, nothing left
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked while the task runs, so other threads can take tasks and the task itself may
        // call Submit.
        held.unlock();
        task();
        held.lock();
    }
}

void RunEach(TaskPool* pool, size_t count, const std::function<void(size_t)>& task) {
    std::atomic<size_t> next{0};
    auto drain = [&] {
        for (size_t i = next++; i < count; i = next++) task(i);
    };
    // The caller works too: 3 indices on 8 threads need only 2 helpers.
    const size_t helpers = pool == nullptr || count < 2 ? 0 : std::min<size_t>(pool->threads(), count - 1);
    std::mutex lock;
    std::condition_variable finished;
    size_t running = helpers;
    for (size_t h = 0; h < helpers; ++h) {
        pool->Submit([&] {
            drain();
            // Notified under the lock: the waiter may return, and these
            // locals go, as soon as it sees the count reach 0.
            const std::lock_guard<std::mutex> held(lock);
            if (--running == 0) finished.notify_one();
        });
    }
    drain();
    std::unique_lock<std::mutex> held(lock);
    // Helpers still queued must run as well, even with no index left, since they refer to these
    // locals.
    finished.wait(held, [&] { return running == 0; });
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}
