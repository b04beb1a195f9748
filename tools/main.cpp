// zizavaz: a command-line host of the library. It reaches profiles and
// transforms through the exports only, as any other host does.
#include <cstdio>
#include <cstring>

#include "commands.h"

#ifndef ZIZAVAZ_VERSION
// ZIZAVAZ_VERSION has to be a string literal when the build defines it, since --version prints it
// through %s.
#define ZIZAVAZ_VERSION "unknown"
#endif

namespace {

// One row of the command table. PrintUsage reads the three strings and main matches `name` and
// calls `run`, so a new command needs only a new row here.
struct Command {
    const char* name;
    // Takes its arguments as a main of its own would, and its return value becomes the exit code
    // of the process.
    int (*run)(int argc, char** argv);
    const char* arguments;
    const char* summary;
};

const Command kCommands[] = {
    {"profile", CmdProfile, "FILE", "print a profile's header fields and its tag table"},
    {"lab2cmyk", CmdLab2Cmyk, "FILE L a b", "one Lab color in FILE's CMYK (percent and 16-bit)"},
    {"rgb2cmyk", CmdRgb2Cmyk, "FILE R G B", "one sRGB color (0-255) in FILE's CMYK"},
    {"convert", CmdConvert, "IN FILE OUT", "an sRGB PPM image IN into FILE's CMYK (OUT.pam) or RGB (OUT.ppm)"},
};

// Goes to standard output when help is asked for and to standard error after wrong usage, so the
// caller picks the stream.
void PrintUsage(FILE* out) {
    std::fprintf(out, "Usage: zizavaz COMMAND [ARGUMENTS]\n\nCommands:\n");
    for (const Command& command : kCommands) {
        char synopsis[64];
        // Joined first so that name and arguments are padded as one column. The longest synopsis
        // now, "convert IN FILE OUT", has 19 characters and fits the 20-wide column; a longer one
        // would push its summary out of line.
        std::snprintf(synopsis, sizeof synopsis, "%s %s", command.name, command.arguments);
        std::fprintf(out, "  %-20s %s\n", synopsis, command.summary);
    }
    std::fprintf(out,
                 "  %-20s print this text\n"
                 "  %-20s print the version\n"
                 "\n"
                 "FILE is a path to a profile file. A name that is not an existing file is\n"
                 "looked for in the system directory's color subdirectory, as the library\n"
                 "does with a bare name (the system directory is $ZIZAVAZ_SYSTEM_DIR when\n"
                 "set). An existing file is handed to the library with '\\' separators, which\n"
                 "it takes as a path of its own.\n"
                 "\n"
                 "Exit codes: 0 done, 1 the library reported an error (its Win32 error number\n"
                 "is printed), 2 wrong usage.\n",
                 "help", "--version");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "help") == 0 || std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
        PrintUsage(stdout);
        return 0;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("zizavaz %s\n", ZIZAVAZ_VERSION);
        return 0;
    }
    for (const Command& command : kCommands) {
        // Drops the program name, so argv[0] is the command. For `zizavaz profile a.icc` the
        // command gets argc 2 and finds the file in argv[1].
        if (std::strcmp(name, command.name) == 0) return command.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "zizavaz: unknown command '%s'\n\n", name);
    PrintUsage(stderr);
    return 2;
}
