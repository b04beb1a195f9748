// The subcommands of the zizavaz tool. Each Add*Command registers its
// options with CLI11 and a run function that main calls once the command
// line has been parsed; run returns the exit code (0 done, 1 the job
// failed) or throws ToolError (1) or UsageError (2).
#ifndef ZIZAVAZ_TOOLS_COMMANDS_COMMANDS_H
#define ZIZAVAZ_TOOLS_COMMANDS_COMMANDS_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "support/errors.h"

struct Command {
    CLI::App* app;
    const char* usage;  // the synopsis after "zizavaz "
    std::function<int()> run;
};

void AddProfileCommand(CLI::App& app, std::vector<Command>* commands);
void AddConvertCommand(CLI::App& app, std::vector<Command>* commands);
void AddTranslateCommand(CLI::App& app, std::vector<Command>* commands);
void AddLab2CmykCommand(CLI::App& app, std::vector<Command>* commands);
void AddGamutCommand(CLI::App& app, std::vector<Command>* commands);
void AddVerifyCommand(CLI::App& app, std::vector<Command>* commands);

// Prints a ToolError as the tool's one error line.
void ReportError(const ToolError& error);

#endif
