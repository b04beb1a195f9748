// Threads that run tasks in the order they are given: the TIFF writer's
// strips, of one file or of every file of a batch; the gamut command's
// sampling, casting and outlines.
#ifndef ZIZAVAZ_TOOLS_FORMATS_TASK_POOL_H
#define ZIZAVAZ_TOOLS_FORMATS_TASK_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TaskPool {
public:
    explicit TaskPool(unsigned threads);
    // Runs the tasks given so far, then joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    // Runs `task` on one of the threads; it must not throw.
    void Submit(std::function<void()> task);

private:
    void Work();
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// Runs task(0) to task(count - 1) on the pool's threads and the calling
// one, each index once, in no set order, and returns when all have run;
// on the calling thread alone, in order, when `pool` is null. `task` must
// not throw.
void RunEach(TaskPool* pool, size_t count, const std::function<void(size_t)>& task);

// The cores this process may run on (its CPU affinity), at least 1.
unsigned UsableCores();

#endif
