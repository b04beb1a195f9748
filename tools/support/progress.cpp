/*
 * Redraws one line on standard error with a carriage return, at most once per change of whole
 * percent, and ends it with a newline when finished or destroyed.
 */
#include "support/progress.h"

#include <unistd.h>

#include <cstdio>

bool ProgressWanted(bool quiet) { return !quiet && isatty(STDERR_FILENO) != 0; }

Progress::Progress(std::string label, bool enabled, std::string unit)
    : label_(std::move(label)), enabled_(enabled), unit_(std::move(unit)), start_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { Finish(); }

void Progress::Update(unsigned long done, unsigned long all) {
    if (!enabled_ || all == 0) return;
    const int percent = static_cast<int>(done * 100 / all);
    // Rows arrive far more often than the percentage moves; `lastPercent_` starts at -1, so 0 % is
    // drawn too.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 30;
    // 50 % fills 15 of the 30 cells.
    const int filled = percent * kWidth / 100;
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = '\0';
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::fprintf(stderr, "\r%-10s [%s] %3d%%  %lu/%lu %s  %.1f s", label_.c_str(), bar, percent, done, all,
                 unit_.c_str(), elapsed);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    // Clearing `drawn_` keeps the destructor from adding a second newline after an explicit
    // Finish.
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
}
