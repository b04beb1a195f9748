// The progress bar of the tool's long commands: drawn on standard error
// when it is a terminal and --quiet is not given, from what the command
// counts (convert: rows stored in the output; gamut: colors measured).
#ifndef ZIZAVAZ_TOOLS_SUPPORT_PROGRESS_H
#define ZIZAVAZ_TOOLS_SUPPORT_PROGRESS_H

#include <chrono>
#include <string>

class Progress {
public:
    // `unit` names what Update counts ("rows", "colors").
    Progress(std::string label, bool enabled, std::string unit = "rows");
    ~Progress();
    void Update(unsigned long done, unsigned long all);
    // Ends the bar's line.
    void Finish();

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
