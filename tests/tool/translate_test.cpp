// zizavaz translate against the library's own TranslateColors and
// CheckColors on the same transform, its named spaces, its decimals, and
// CGATS tables in and out.
#include <array>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Matches;
using zz::ParseRows;
using zz::RunTool;

// The tool's percentages and gamut flags against TranslateColors and
// CheckColors called here on the same transform.
TEST(ToolTranslate, AgreesWithTranslateColorsAndCheckColors) {
    const std::vector<std::array<WORD, 3>> rgb = {
        {0, 0, 0}, {65535, 65535, 65535}, {0, 65535, 0}, {32896, 16448, 8224}, {65535, 0, 0}};
    std::string input = "# r g b\n";
    for (const auto& c : rgb)
        input += std::to_string(c[0] / 257) + ", " + std::to_string(c[1] / 257) + " " + std::to_string(c[2] / 257) +
                 "\n";
    const zz::ToolRun run = RunTool({"translate", "--from", "srgb", "--to", "default_cmyk.icc", "--check"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = ParseRows(run.out);
    ASSERT_EQ(rows.size(), rgb.size()) << run.out;

    HPROFILE press = zz::OpenProfile("default_cmyk.icc");
    ASSERT_NE(press, nullptr);
    LOGCOLORSPACEA cs = SrgbColorSpace();
    HTRANSFORM t = CreateColorTransformA(&cs, press, nullptr, 0);
    ASSERT_NE(t, nullptr);
    std::vector<COLOR> in(rgb.size());
    std::vector<COLOR> out(rgb.size());
    std::vector<BYTE> gamut(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) in[i].rgb = RGBCOLOR{rgb[i][0], rgb[i][1], rgb[i][2]};
    ASSERT_TRUE(TranslateColors(t, in.data(), static_cast<DWORD>(in.size()), COLOR_RGB, out.data(), COLOR_CMYK));
    ASSERT_TRUE(CheckColors(t, in.data(), static_cast<DWORD>(in.size()), COLOR_RGB, gamut.data()));
    DeleteColorTransform(t);
    CloseColorProfile(press);

    const std::vector<std::string> lines = [&] {
        std::vector<std::string> l;
        std::istringstream s(run.out);
        for (std::string line; std::getline(s, line);) l.push_back(line);
        return l;
    }();
    for (size_t i = 0; i < rgb.size(); ++i) {
        const WORD w[4] = {out[i].cmyk.cyan, out[i].cmyk.magenta, out[i].cmyk.yellow, out[i].cmyk.black};
        ASSERT_GE(rows[i].size(), 4u) << lines[i];
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[i][c], w[c] / 655.35, 0.051) << lines[i];
        // The score said in words: 1 plus the whole CIE76 difference.
        const std::string n = std::to_string(gamut[i]);
        const std::string said = gamut[i] == 0 ? "  in gamut$"
                                               : "  out of gamut \\(score " + n + ": " + std::to_string(gamut[i] - 1) +
                                                     " to " + n + " dE76 from its reproduction\\)$";
        EXPECT_TRUE(Matches(lines[i], said)) << lines[i];
    }
}

// The two named spaces: lab as a source needs no profile, as a
// destination it is the bundled Lab identity profile.
TEST(ToolTranslate, LabAndSrgbByName) {
    const zz::ToolRun run = RunTool({"translate", "--from", "srgb", "--to", "lab", "255", "255", "255"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "100.00 0.00 0.00\n");
    const zz::ToolRun back = RunTool({"translate", "--from", "lab", "--to", "srgb"}, "100 0 0\n0 0 0\n");
    ASSERT_EQ(back.status, 0) << back.err;
    const auto rows = ParseRows(back.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(back.out.substr(0, back.out.find('\n')), "255.00 255.00 255.00") << "paper white is the screen's white";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows[1][c], 0, 2) << back.out;
}

// translate takes convert's color controls: --bpc and --proof-intent reach
// the transform (the library's own answer with the same flags), and --check
// in a proof tests the proofed press.
TEST(ToolTranslate, TakesTheColorControls) {
    HPROFILE press = zz::OpenProfile("default_cmyk.icc");
    ASSERT_NE(press, nullptr);
    LOGCOLORSPACEA cs = SrgbColorSpace();
    COLOR black = {};
    COLOR ink[2] = {};
    for (int bpc = 0; bpc < 2; ++bpc) {
        HTRANSFORM t = CreateColorTransformA(&cs, press, nullptr, bpc ? ZIZAVAZ_BLACK_POINT_COMPENSATION : 0);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(TranslateColors(t, &black, 1, COLOR_RGB, &ink[bpc], COLOR_CMYK));
        DeleteColorTransform(t);
    }
    CloseColorProfile(press);
    EXPECT_NE(std::memcmp(&ink[0], &ink[1], sizeof(COLOR)), 0) << "compensation moves black";
    for (int bpc = 0; bpc < 2; ++bpc) {
        std::vector<std::string> args = {"translate", "--from", "srgb", "--to", "default_cmyk.icc", "0", "0", "0"};
        if (bpc) args.push_back("--bpc");
        const zz::ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = ParseRows(run.out);
        ASSERT_EQ(rows.size(), 1u);
        const WORD w[4] = {ink[bpc].cmyk.cyan, ink[bpc].cmyk.magenta, ink[bpc].cmyk.yellow, ink[bpc].cmyk.black};
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[0][c], w[c] / 655.35, 0.051) << run.out;
    }

    const std::vector<std::string> proof = {"translate", "--from",          "srgb", "--to", "srgb",
                                            "--proof",   "default_cmyk.icc"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = proof;
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    };
    const zz::ToolRun relative = with({"255", "255", "255"});
    const zz::ToolRun absolute = with({"--proof-intent", "absolute", "255", "255", "255"});
    ASSERT_EQ(relative.status, 0) << relative.err;
    ASSERT_EQ(absolute.status, 0) << absolute.err;
    EXPECT_EQ(relative.out, "255.00 255.00 255.00\n");
    EXPECT_NE(absolute.out, relative.out) << "the press's paper as printed";
    const zz::ToolRun checked = with({"--check", "0", "255", "0"});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_TRUE(Matches(checked.out, "out of gamut")) << "sRGB green does not print: " << checked.out;
}

// --precision sets the decimals of every number, in lines and in CGATS.
TEST(ToolTranslate, PrecisionSetsTheDecimals) {
    struct Row {
        std::vector<std::string> args;
        const char* out;
    };
    const Row rows[] = {
        {{"--to", "lab", "255", "255", "255"}, "^100.00 0.00 0.00\n$"},
        {{"--to", "lab", "--precision", "0", "255", "255", "255"}, "^100 0 0\n$"},
        {{"--to", "lab", "--precision", "4", "255", "255", "255"}, "^100.0000 0.0000 0.0000\n$"},
        {{"--to", "default_cmyk.icc", "0", "0", "0"},
         "^[0-9]+\\.[0-9] [0-9]+\\.[0-9] [0-9]+\\.[0-9] [0-9]+\\.[0-9]\n$"},
        {{"--to", "default_cmyk.icc", "--precision", "3", "0", "0", "0"},
         "^[0-9]+\\.[0-9]{3} [0-9]+\\.[0-9]{3} [0-9]+\\.[0-9]{3} [0-9]+\\.[0-9]{3}\n$"},
        {{"--to", "lab", "--precision", "1", "--cgats", "255", "255", "255"},
         "\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n[^]*BEGIN_DATA\n1 100.0 100.0 100.0 100.0 0.0 0.0\nEND_DATA\n$"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"translate", "--from", "srgb"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Matches(run.out, row.out)) << row.args[1] << " " << row.args[2] << "\n" << run.out;
    }
}

// A measured chart through the tool in one command: its Lab fields
// translated as the plain lines are, its other fields, keywords and
// comments kept, the CMYK fields appended; a second pass back to Lab sets
// the existing LAB fields in place.
TEST(ToolTranslate, CgatsTableInAndOut) {
    const std::string chart =
        "CTI3   # from the chart reader\n"
        "DESCRIPTOR \"Argyll Calibration Target chart information 3\"\n"
        "KEYWORD \"SAMPLE_LOC\"\n"
        "NUMBER_OF_FIELDS 5\n"
        "BEGIN_DATA_FORMAT\n"
        "SAMPLE_ID SAMPLE_LOC LAB_L LAB_A\n"
        "LAB_B\n"
        "END_DATA_FORMAT\n"
        "NUMBER_OF_SETS 3\n"
        "BEGIN_DATA\n"
        "1 \"A 1\" 95.0 -0.5 2.0\n"
        "# a comment between sets\n"
        "2 \"A 2\" 50 0 0 3 \"A 3\"\n"
        "30 60 -70\n"
        "END_DATA\n"
        "CAL\n";
    const zz::ToolRun run = RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc", "--check"}, chart);
    ASSERT_EQ(run.status, 0) << run.err;
    const zz::ToolRun lines = RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc", "--check",
                                       "--precision", "2"},
                                      "95.0 -0.5 2.0\n50 0 0\n30 60 -70\n");
    ASSERT_EQ(lines.status, 0) << lines.err;
    const auto expected = ParseRows(lines.out);
    ASSERT_EQ(expected.size(), 3u);
    std::string want =
        "CTI3   # from the chart reader\n"
        "DESCRIPTOR \"Argyll Calibration Target chart information 3\"\n"
        "KEYWORD \"SAMPLE_LOC\"\n"
        "NUMBER_OF_FIELDS 10\n"
        "BEGIN_DATA_FORMAT\n"
        "SAMPLE_ID SAMPLE_LOC LAB_L LAB_A LAB_B CMYK_C CMYK_M CMYK_Y CMYK_K OUT_OF_GAMUT\n"
        "END_DATA_FORMAT\n"
        "NUMBER_OF_SETS 3\n"
        "BEGIN_DATA\n";
    const char* ids[] = {"1 \"A 1\" 95.0 -0.5 2.0", "2 \"A 2\" 50 0 0", "3 \"A 3\" 30 60 -70"};
    const std::vector<std::string> outLines = [&] {
        std::vector<std::string> l;
        std::istringstream s(lines.out);
        for (std::string line; std::getline(s, line);) l.push_back(line);
        return l;
    }();
    for (int i = 0; i < 3; ++i) {
        // "c m y k  in gamut" or "... out of gamut (score n: ...)" as CGATS numbers.
        const std::string& line = outLines[static_cast<size_t>(i)];
        const size_t open = line.find("(score ");
        const std::string flag = open == std::string::npos ? "0" : line.substr(open + 7, line.find(':') - open - 7);
        want += std::string(ids[i]) + " " + line.substr(0, line.find("  ")) + " " + flag + "\n";
    }
    want += "END_DATA\nCAL\n";
    EXPECT_EQ(run.out, want);

    // Back to Lab: the table's LAB fields are kept as read, the round trip
    // gets fields of its own.
    const zz::ToolRun back = RunTool({"translate", "--from", "default_cmyk.icc", "--to", "lab"}, run.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(Matches(back.out,
                        "\nSAMPLE_ID SAMPLE_LOC LAB_L LAB_A LAB_B CMYK_C CMYK_M CMYK_Y CMYK_K OUT_OF_GAMUT "
                        "PREDICTED_LAB_L PREDICTED_LAB_A PREDICTED_LAB_B\n"))
        << back.out;
    EXPECT_TRUE(Matches(back.out,
                        "\n2 \"A 2\" 50 0 0 [^\n]* 5[0-9]\\.[0-9]{2} -?[0-9]\\.[0-9]{2} -?[0-9]\\.[0-9]{2}\n"))
        << back.out;

    // A press characterization as distributed: every set translated, the
    // CMYK values it was printed from kept, the predictions beside them.
    const std::vector<uint8_t> fogra = zz::ReadFileBytes("/usr/share/color/icc/FOGRA39L.ti3");
    const zz::ToolRun press = RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc"},
                                      std::string(fogra.begin(), fogra.end()));
    ASSERT_EQ(press.status, 0) << press.err;
    EXPECT_NE(press.out.find("\nNUMBER_OF_FIELDS 15\n"), std::string::npos);
    EXPECT_NE(press.out.find("\nNUMBER_OF_SETS 1617\n"), std::string::npos);
    const size_t last = press.out.rfind("\n1617 ");
    ASSERT_NE(last, std::string::npos);
    const auto words = [](const std::string& text, size_t at) {
        std::istringstream row(text.substr(at, text.find('\n', at + 1) - at));
        std::vector<std::string> w;
        for (std::string word; row >> word;) w.push_back(word);
        return w;
    };
    const std::string source(fogra.begin(), fogra.end());
    const std::vector<std::string> read = words(source, source.rfind("\n1617 "));
    const std::vector<std::string> written = words(press.out, last);
    ASSERT_EQ(written.size(), read.size() + 4);
    EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 11), read);
    EXPECT_TRUE(Matches(press.out.substr(last), "^\n1617 [^\n]*( -?[0-9]+\\.[0-9]+){4}\nEND_DATA\n$"))
        << press.out.substr(last);
}

// A chart's device values with what was measured on the print: the
// predictions never take a measured field's place nor sit under Lab's names
// beside a measured XYZ; they get PREDICTED_ fields, declared, and every
// field read stays as it was. A table without the destination's fields
// gets them under their own names.
TEST(ToolTranslate, MeasurementsKeptApartFromPredictions) {
    const std::string cmyk = "CMYK_C CMYK_M CMYK_Y CMYK_K";
    const std::string devices[] = {"0 0 0 0", "100 0 0 0", "20 40 60 10"};
    const std::string measured[] = {"84.48 87.62 74.57 95.00 0.00 -2.00", "16.75 24.86 57.12 57.00 -37.00 -50.00",
                                    "38.00 35.01 16.02 65.74 12.03 22.26"};
    struct Row {
        const char* what;
        std::string fields;  // after SAMPLE_ID and CMYK
        size_t measuredFrom, measuredWords;
        std::string added;
    };
    const Row rows[] = {
        {"XYZ and Lab measured", "XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B", 0, 6,
         "PREDICTED_LAB_L PREDICTED_LAB_A PREDICTED_LAB_B"},
        {"XYZ measured", "XYZ_X XYZ_Y XYZ_Z", 0, 3, "PREDICTED_LAB_L PREDICTED_LAB_A PREDICTED_LAB_B"},
        {"Lab measured", "LAB_L LAB_A LAB_B", 3, 3, "PREDICTED_LAB_L PREDICTED_LAB_A PREDICTED_LAB_B"},
        {"device values alone", "", 0, 0, "LAB_L LAB_A LAB_B"},
    };
    std::string lines;
    for (const std::string& d : devices) lines += d + "\n";
    const zz::ToolRun plain = RunTool({"translate", "--from", "default_cmyk.icc", "--to", "lab"}, lines);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> predicted;
    {
        std::istringstream s(plain.out);
        for (std::string line; std::getline(s, line);) predicted.push_back(line);
    }
    ASSERT_EQ(predicted.size(), 3u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string fields = "SAMPLE_ID " + cmyk + (row.fields.empty() ? "" : " " + row.fields);
        std::string table = "CTI3\nBEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nBEGIN_DATA\n";
        std::vector<std::string> read;
        for (size_t i = 0; i < 3; ++i) {
            std::istringstream words(measured[i]);
            std::vector<std::string> w;
            for (std::string word; words >> word;) w.push_back(word);
            std::string values;
            for (size_t k = row.measuredFrom; k < row.measuredFrom + row.measuredWords; ++k) values += " " + w[k];
            read.push_back(std::to_string(i + 1) + " " + devices[i] + values);
            table += read.back() + "\n";
        }
        table += "END_DATA\n";
        const zz::ToolRun run = RunTool({"translate", "--from", "default_cmyk.icc", "--to", "lab"}, table);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Matches(run.out, "\nBEGIN_DATA_FORMAT\n" + fields + " " + row.added + "\nEND_DATA_FORMAT\n"))
            << run.out;
        const bool own = row.added.rfind("PREDICTED_", 0) == 0;
        EXPECT_EQ(Matches(run.out,
                          "\nKEYWORD \"PREDICTED_LAB_L\"\nKEYWORD \"PREDICTED_LAB_A\"\nKEYWORD "
                          "\"PREDICTED_LAB_B\"\n"),
                  own)
            << run.out;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(Matches(run.out, "\n" + read[i] + " " + predicted[i] + "\n")) << run.out;
        }
    }
}

// A CGATS table is held a row to a string and written a row at a time: a
// table of 200000 sets (4.8 MB) takes a few times its size, not some twenty,
// and every set comes out translated.
TEST(ToolTranslate, LargeCgatsTableHeldCompactly) {
    std::string table = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    constexpr unsigned kSets = 200000;
    for (unsigned i = 1; i <= kSets; ++i) {
        char row[64];
        std::snprintf(row, sizeof row, "%u %u.%02u %u.%02u %u.%02u\n", i, i % 100, i % 97, i * 7 % 100, i % 89,
                      i * 13 % 100, i % 83);
        table += row;
    }
    table += "END_DATA\n";
    const std::vector<std::string> args = {"translate", "--from", "srgb", "--to", "default_cmyk.icc"};
    const zz::ToolRun run = RunTool(args, table);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\nNUMBER_OF_SETS 200000\n"), std::string::npos);
    const size_t last = run.out.rfind("\n200000 ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_TRUE(Matches(run.out.substr(last), "^\n200000( -?[0-9]+\\.[0-9]+){7}\nEND_DATA\n$")) << run.out.substr(last);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const zz::ToolRun small = RunTool(args, "10 20 30\n");
    EXPECT_LT(run.peakBytes, small.peakBytes + 10 * table.size())
        << (run.peakBytes >> 20) << " MB for a table of " << (table.size() >> 20) << " MB";
#endif
}

}  // namespace
