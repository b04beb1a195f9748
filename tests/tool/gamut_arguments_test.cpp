// gamut's numeric options refused in words before any measurement, NaN
// included (which compares false against either end of a range).
#include <gtest/gtest.h>

#include "tool_fixture.h"

namespace {

using zz::Matches;
using zz::RunTool;

// Each row is appended to the same command line, so the rows differ in nothing but the option
// under test. Status 2 is the exit code of a usage error, which sets these apart from runs that
// fail with 1.
TEST(ToolGamutArguments, NumbersOutsideTheirRangeAreUsageErrors) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } rows[] = {
        {{"--ink-limit", "nan"}, "^zizavaz: gamut: --ink-limit takes 1 to 400 percent, not nan\n"},
        {{"--ink-limit", "0"}, "^zizavaz: gamut: --ink-limit: Value 0 not in range"},
        {{"--slices", "nan"}, "^zizavaz: gamut: --slices takes numbers from 0 to 100, not 'nan'\n"},
        {{"--hues", "10,361"}, "^zizavaz: gamut: --hues takes numbers from 0 to 360, not '361'\n"},
        {{"--resolution", "3"}, "^zizavaz: gamut: --resolution takes 4 to 256 steps\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"gamut", "default_cmyk.icc", "--quiet"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        SCOPED_TRACE(row.args[0] + " " + row.args[1]);
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 2);
        // The pattern only has to be found at the start of the message. More text may follow it,
        // and the row for 0 stops in the middle of a line because its pattern has no newline.
        EXPECT_TRUE(Matches(run.err, row.message)) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
