// zizavaz lab2cmyk: the library's Lab-to-CMYK cache seen through --stats,
// whose module calls the counting module zzcount counts.
#include <gtest/gtest.h>

#include "tool_fixture.h"

namespace {

using zz::Matches;
using zz::ParseRows;
using zz::RunTool;

TEST(ToolLab2Cmyk, RepeatedColorsCostNoModuleCalls) {
    const std::string input = "50 0 0\n62.5 -20 35\n50 0 0\n# again\n50, 0, 0\n62.5 -20 35\n10 5 5\n";
    const zz::ToolRun run = RunTool({"lab2cmyk", "--to", "default_cmyk.icc", "--stats"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Matches(run.err, "colors: 6\ndistinct colors: 3\ncache hits: 3\nmodule calls: 3\n")) << run.err;
    const auto rows = ParseRows(run.out);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], rows[2]);
    EXPECT_EQ(rows[1], rows[4]);

    // One color from the command line: the library's own answer.
    const zz::ToolRun one = RunTool({"lab2cmyk", "62.5", "-20", "35", "--to", "default_cmyk.icc"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(ParseRows(one.out)[0], rows[1]);
}

}  // namespace
