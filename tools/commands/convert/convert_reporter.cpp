/*
 * Keeps a progress line below the messages on standard error. Line, Progress and Finish each take
 * the lock, and Draw counts on its caller holding it.
 */
#include "commands/convert/convert_reporter.h"

#include <cstdio>

void Reporter::Line(const std::string& text) {
    const std::lock_guard<std::mutex> lock(lock_);
    std::fprintf(stderr, "%s%s\n", drawn_ ? "\r\033[K" : "", text.c_str());
    drawn_ = false;
    Draw();
}

void Reporter::Progress(size_t done, size_t all) {
    const std::lock_guard<std::mutex> lock(lock_);
    done_ = done;
    all_ = all;
    Draw();
}

void Reporter::Finish() {
    const std::lock_guard<std::mutex> lock(lock_);
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
    all_ = 0;
}

void Reporter::Draw() {
    // A zero total, as before the first Progress and after Finish, would divide by zero below.
    if (!bar_ || all_ == 0) return;
    constexpr size_t kWidth = 30;
    std::string bar(kWidth, '.');
    // Rounds down: 7 of 20 files fill 10 of 30 cells.
    for (size_t i = 0; i < done_ * kWidth / all_; ++i) bar[i] = '#';
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\rconverting [%s] %3zu%%  %zu/%zu files  %.1f s", bar.c_str(), done_ * 100 / all_, done_,
                 all_, elapsed);
    std::fflush(stderr);
    drawn_ = true;
}
