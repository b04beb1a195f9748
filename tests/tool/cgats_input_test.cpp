// translate reading CGATS tables: RGB fields are percentages (as argyll's
// .ti1 and .ti3 write them), not the 0..255 of plain lines; a table is only
// read if it can be written back as it was read.
#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Matches;
using zz::ParseRows;
using zz::RunTool;

std::string RgbTable(const std::vector<std::string>& rows) {
    std::string text = "CTI1\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    for (const std::string& row : rows) text += row + "\n";
    return text + "END_DATA\n";
}

// The Lab of each set, from the last three numbers of its row.
std::vector<std::vector<double>> LabOfSets(const std::string& table) {
    std::vector<std::vector<double>> labs;
    const size_t begin = table.find("\nBEGIN_DATA\n");
    const size_t end = table.find("\nEND_DATA\n");
    if (begin == std::string::npos || end == std::string::npos) return labs;
    for (const std::vector<double>& row : ParseRows(table.substr(begin + 12, end + 1 - (begin + 12)))) {
        if (row.size() >= 3) labs.emplace_back(row.end() - 3, row.end());
    }
    return labs;
}

TEST(ToolCgatsInput, RgbFieldsArePercentages) {
    const zz::ToolRun table = RunTool({"translate", "--from", "srgb", "--to", "lab", "--precision", "3"},
                                      RgbTable({"1 100 0 50", "2 25.5 12.34 0", "3 0 100 100", "4 40 40 40"}));
    ASSERT_EQ(table.status, 0) << table.err;
    const zz::ToolRun lines = RunTool({"translate", "--from", "srgb", "--to", "lab", "--precision", "3"},
                                      "255 0 127.5\n65.025 31.467 0\n0 255 255\n102 102 102\n");
    ASSERT_EQ(lines.status, 0) << lines.err;
    const auto got = LabOfSets(table.out);
    const auto want = ParseRows(lines.out);
    ASSERT_EQ(got.size(), 4u) << table.out;
    ASSERT_EQ(want.size(), 4u) << lines.out;
    for (size_t i = 0; i < want.size(); ++i) {
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], want[i][c], 0.0015) << "set " << i + 1 << " " << c;
    }

    const zz::ToolRun over = RunTool({"translate", "--from", "srgb", "--to", "lab"},
                                     RgbTable({"1 100 0 50", "2 101 0 0"}));
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(Matches(over.err, "^zizavaz: standard input, set 2: RGB values in CGATS lie in 0\\.\\.100\n$"))
        << over.err;
}

// A row that goes on after END_DATA would, written back one set a line,
// begin with END_DATA and end the table there: such a table is refused,
// naming the line.
TEST(ToolCgatsInput, EndDataAfterAValueIsRefused) {
    const zz::ToolRun run =
        RunTool({"translate", "--from", "lab", "--to", "srgb"},
                "CTI3\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n"
                "1 50 0 0 END_DATA 60 0 0\n2 70 0 0\nEND_DATA\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Matches(run.err, "^zizavaz: standard input, line 6: END_DATA after a value on its line\n$")) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
