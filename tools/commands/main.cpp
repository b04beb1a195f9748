// zizavaz: a command-line host of the library. It reaches profiles and
// transforms through the exports only, as any other host does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/errors.h"
#include "support/temp_files.h"
#include "zizavaz.h"

// The version, from the library header's numbers.
#define ZZ_TEXT(x) #x
#define ZZ_NUMBER(x) ZZ_TEXT(x)
#define ZZ_VERSION \
    ZZ_NUMBER(ZIZAVAZ_VERSION_MAJOR) "." ZZ_NUMBER(ZIZAVAZ_VERSION_MINOR) "." ZZ_NUMBER(ZIZAVAZ_VERSION_PATCH)

void ReportError(const ToolError& error) {
    std::fprintf(stderr, "zizavaz: %s: %s\n", error.context.c_str(), error.message.c_str());
}

namespace {

constexpr char kProfileNote[] =
    "A PROFILE is a path to an ICC profile, or a bare name looked for in the\n"
    "system directory's color/ subdirectory ($ZIZAVAZ_SYSTEM_DIR when set), as\n"
    "the library does (--to default_cmyk.icc). Every command also takes the\n"
    "built-in names srgb (sRGB.icc) and lab (LCMSLABI.ICM, CIE Lab D50); a file\n"
    "of either name is given as ./srgb.\n"
    "\n"
    "Exit codes: 0 done, 1 the job failed, 2 wrong usage.\n"
    "Run 'zizavaz COMMAND --help' for a command's options; see also zizavaz(1).";

// The command a parse error belongs to: the deepest subcommand parsed so far.
const Command* ParsedCommand(const CLI::App& app, const std::vector<Command>& commands) {
    for (const Command& command : commands) {
        if (command.app->parsed()) return &command;
    }
    (void)app;
    return nullptr;
}

int UsageFailure(const std::string& what, const Command* command) {
    if (command != nullptr) {
        std::fprintf(stderr, "zizavaz: %s: %s\nUsage: zizavaz %s\nRun 'zizavaz %s --help' for more.\n",
                     command->app->get_name().c_str(), what.c_str(), command->usage, command->app->get_name().c_str());
    } else {
        std::fprintf(stderr,
                     "zizavaz: %s\nUsage: zizavaz COMMAND [OPTIONS] [ARGUMENTS]\n"
                     "Commands: profile, convert, translate, lab2cmyk, gamut, verify. Run 'zizavaz --help' for more.\n",
                     what.c_str());
    }
    return 2;
}

}  // namespace

// What may escape is CLI11's construction error for a mistake in the tool's
// own option table, before any argument is read: std::terminate is right.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    InstallCleanupHandlers();
    CLI::App app{"zizavaz: ICC profiles, colors and images through the ZIZAVAZ color library", "zizavaz"};
    app.set_version_flag("--version", "zizavaz " ZZ_VERSION);
    app.require_subcommand(1);
    app.footer(kProfileNote);
    std::vector<Command> commands;
    AddProfileCommand(app, &commands);
    AddConvertCommand(app, &commands);
    AddTranslateCommand(app, &commands);
    AddLab2CmykCommand(app, &commands);
    AddGamutCommand(app, &commands);
    AddVerifyCommand(app, &commands);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    // "zizavaz help" is "zizavaz --help"; a first word that names no
    // command is reported as such, not as a stray argument.
    if (!arguments.empty() && arguments[0] == "help") arguments[0] = "--help";
    if (!arguments.empty() && arguments[0][0] != '-') {
        bool known = false;
        for (const Command& command : commands) known = known || command.app->get_name() == arguments[0];
        if (!known) return UsageFailure("unknown command '" + arguments[0] + "'", nullptr);
    }
    std::reverse(arguments.begin(), arguments.end());  // CLI11 takes the vector's last element first
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageFailure(e.what(), ParsedCommand(app, commands));
    }
    const Command* command = ParsedCommand(app, commands);
    if (command == nullptr) return UsageFailure("no command given", nullptr);
    try {
        const int status = command->run();
        FlushStandardOutput();
        return status;
    } catch (const UsageError& e) {
        return UsageFailure(e.what(), command);
    } catch (const ToolError& e) {
        ReportError(e);
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zizavaz: %s: out of memory\n", command->app->get_name().c_str());
        return 1;
    } catch (const std::exception& e) {
        // A library the tool uses gave up in its own words.
        std::fprintf(stderr, "zizavaz: %s: %s\n", command->app->get_name().c_str(), e.what());
        return 1;
    }
}
