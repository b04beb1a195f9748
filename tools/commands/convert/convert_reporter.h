// Messages of a convert run on standard error, one whole line at a time
// from any thread, the batch's progress line redrawn below them.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_REPORTER_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_REPORTER_H

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "formats/tool_error.h"

class Reporter {
public:
    // With `bar` the progress line (files done of all) is drawn.
    explicit Reporter(bool bar) : bar_(bar), start_(std::chrono::steady_clock::now()) {}
    void Line(const std::string& text);
    // The error as main prints it.
    void Error(const ToolError& error) { Line("zizavaz: " + error.context + ": " + error.message); }
    void Progress(size_t done, size_t all);
    // Ends the progress line; it is drawn no more.
    void Finish();

private:
    void Draw();
    std::mutex lock_;
    bool bar_;
    bool drawn_ = false;
    size_t done_ = 0;
    size_t all_ = 0;
    std::chrono::steady_clock::time_point start_;
};

#endif
