// The convert command's progress bar: drawn on standard error when it is a
// terminal and --quiet is not given, from the TranslateBitmapBits callback
// (rows done of all rows) or the tool's own batches.
#ifndef ZIZAVAZ_TOOLS_PROGRESS_H
#define ZIZAVAZ_TOOLS_PROGRESS_H

#include <chrono>
#include <string>

#include "zizavaz.h"

class Progress {
public:
    // `unit` names what Update counts ("rows", "colors").
    Progress(std::string label, bool enabled, std::string unit = "rows");
    ~Progress();
    void Update(unsigned long done, unsigned long all);
    // Starts the next stage of the job on the same line: "reading",
    // "converting", "writing".
    void Stage(std::string label);
    // Ends the bar's line.
    void Finish();

    // A PBMCALLBACKFN whose data is a Progress*; never asks to stop.
    static BOOL WINAPI Callback(ULONG all, ULONG done, LPARAM data);

private:
    std::string label_;
    bool enabled_;
    std::string unit_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point start_;
};

// Whether a bar would be shown: standard error is a terminal and not quiet.
bool ProgressWanted(bool quiet);

#endif
