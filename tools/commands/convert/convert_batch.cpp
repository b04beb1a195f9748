#include "commands/convert/convert_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "commands/convert/convert_file.h"
#include "formats/tool_error.h"

namespace {

// The jobs' indexes, the largest input first, so that the last one to
// start is short.
std::vector<size_t> LargestFirst(const std::vector<Job>& jobs) {
    std::vector<std::pair<off_t, size_t>> order;
    for (size_t i = 0; i < jobs.size(); ++i) {
        struct stat status {};
        order.emplace_back(stat(jobs[i].in.c_str(), &status) == 0 ? status.st_size : 0, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<size_t> indexes;
    indexes.reserve(order.size());
    for (const auto& entry : order) indexes.push_back(entry.second);
    return indexes;
}

// Converts one job of a batch; false when it failed, reported.
bool ConvertReported(Plan& plan, const Job& job, Reporter* reporter) {
    try {
        ConvertFile(plan, job, false, reporter);
        return true;
    } catch (const ToolError& e) {
        reporter->Error(e);
    } catch (const std::bad_alloc&) {
        reporter->Error(ToolError("cannot convert " + Quoted(job.in), "out of memory"));
    } catch (const std::exception& e) {
        reporter->Error(ToolError("cannot convert " + Quoted(job.in), e.what()));
    }
    return false;
}

}  // namespace

int ConvertBatch(Plan& plan, const std::vector<Job>& jobs, size_t threads, Reporter* reporter) {
    // Files in parallel, each file's bitmap then on its own thread: the
    // module's bitmap threads are turned off before its first transform,
    // unless the user set ZIZAVAZ_THREADS.
    if (threads > 1) setenv("ZIZAVAZ_THREADS", "1", 0);
    const std::vector<size_t> order = LargestFirst(jobs);
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<size_t> failed{0};
    reporter->Progress(0, jobs.size());
    const auto work = [&] {
        for (size_t n; (n = next.fetch_add(1)) < jobs.size();) {
            if (!ConvertReported(plan, jobs[order[n]], reporter)) ++failed;
            reporter->Progress(++done, jobs.size());
        }
    };
    std::vector<std::thread> files;
    for (size_t t = 1; t < threads; ++t) files.emplace_back(work);
    work();
    for (std::thread& thread : files) thread.join();
    reporter->Finish();
    if (failed > 0) {
        reporter->Line("zizavaz: convert: " + std::to_string(failed.load()) + " of " + std::to_string(jobs.size()) +
                       " files failed");
        return 1;
    }
    return 0;
}
