// The tool's help and version.
#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Matches;
using zz::RunTool;

TEST(ToolUsage, HelpAndVersion) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    const Row rows[] = {
        {{"--help"}, "profile.*\n.*convert.*\n.*translate.*\n.*lab2cmyk"},
        {{"help"}, "Usage: zizavaz"},
        // The numbers of the library header, which the build takes its version from.
        {{"--version"}, "^zizavaz " + std::to_string(ZIZAVAZ_VERSION_MAJOR) + "\\." + std::to_string(ZIZAVAZ_VERSION_MINOR) +
                            "\\." + std::to_string(ZIZAVAZ_VERSION_PATCH) + "\n$"},
        {{"profile", "--help"}, "Usage: zizavaz profile [^]*Example:\n  zizavaz profile"},
        {{"convert", "--help"}, "Usage: zizavaz convert [^]*--proof[^]*--max-pixels[^]*Examples?:\n  zizavaz convert"},
        {{"translate", "--help"}, "Usage: zizavaz translate [^]*Example:\n  zizavaz translate"},
        {{"lab2cmyk", "--help"}, "Usage: zizavaz lab2cmyk [^]*Example:\n  zizavaz lab2cmyk"},
    };
    for (const Row& row : rows) {
        const zz::ToolRun run = RunTool(row.args);
        EXPECT_EQ(run.status, 0) << row.args[0];
        EXPECT_TRUE(Matches(run.out, row.out)) << run.out;
    }
}

}  // namespace
