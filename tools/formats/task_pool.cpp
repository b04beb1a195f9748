#include "formats/task_pool.h"

#include <sched.h>

#include <utility>

TaskPool::TaskPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

TaskPool::~TaskPool() {
    {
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
        held.unlock();
        task();
        held.lock();
    }
}

unsigned UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}
