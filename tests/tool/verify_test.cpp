// zizavaz verify run as a user runs it: its statistics on files whose
// differences are known, its predictions against lcms2's own, its figures
// against argyll's colverify, its picture read back by libxml2 and drawn by
// rsvg-convert; and the color difference formulas against their published
// values.
#include <lcms2.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "verify/delta_e.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::RunTool;
using Json = nlohmann::json;

// The 34 pairs Sharma, Wu and Dalal publish with CIEDE2000 to test an
// implementation against: the hue mean and difference across the 0/360
// seam, neutrals, and the G factor near C* = 0 (pairs 9 to 16) are where
// implementations go wrong.
TEST(DeltaE, Ciede2000GivesThePublishedValuesOfAllTestPairs) {
    struct Row {
        Lab one, two;
        double de;
    };
    const Row rows[] = {
        {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
        {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
        {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
        {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
        {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
        {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
        {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
        {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
        {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
        {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
        {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
        {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
        {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
        {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
        {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
        {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
        {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
        {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
        {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
        {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
        {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
        {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
    };
    // Counted from 1, so that a failure names the pair by its place in the table.
    int pair = 0;
    for (const Row& row : rows) {
        ++pair;
        // The formula is symmetric; each order rounds to the published value.
        for (const auto& [a, b] : {std::pair{row.one, row.two}, std::pair{row.two, row.one}}) {
            const double de = DeltaE2000(a, b);
            // The published values have four decimals, so the result is rounded to four before the
            // comparison: 2.04246 becomes 2.0425. The 1e-9 only absorbs the binary representation
            // of the decimals; it is no allowance for the formula.
            EXPECT_NEAR(std::round(de * 1e4) / 1e4, row.de, 1e-9) << "pair " << pair << ": " << de;
        }
    }
}

// CIE94 with the graphic arts weights: lightness unweighted, chroma
// divided by 1 + 0.045 C*, hue by 1 + 0.015 C*, C* the reference's, so the
// order of the colors matters; CIE76 is the distance.
TEST(DeltaE, Cie94WeighsChromaAndHueByTheReferencesChroma) {
    struct Row {
        Lab reference, sample;
        double de76, de94;
    };
    // The colors are multiples of a 3-4-5 triangle: (30, 40) has chroma 50, (36, 48) has 60, and
    // they lie 10 apart. The divisors follow: 1 + 0.045 * 50 = 3.25, 1 + 0.045 * 60 = 3.7, and for
    // hue 1 + 0.015 * 50 = 1.75. (30, 40) and (40, 30) share chroma 50, so their whole distance
    // sqrt(200) is hue. The two equal neutrals have to give 0; a NaN would fail the comparison.
    const Row rows[] = {
        {{60, 30, 40}, {55, 30, 40}, 5, 5},                                       // lightness only
        {{60, 30, 40}, {60, 36, 48}, 10, 10 / 3.25},                              // chroma 50 to 60
        {{60, 36, 48}, {60, 30, 40}, 10, 10 / 3.7},                               // the same, reference chroma 60
        {{60, 30, 40}, {60, 40, 30}, std::sqrt(200.0), std::sqrt(200.0) / 1.75},  // hue only
        {{50, 0, 0}, {50, 0, 0}, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.reference.L << " " << row.reference.a << " " << row.reference.b
                                          << " / " << row.sample.L << " " << row.sample.a << " " << row.sample.b);
        EXPECT_NEAR(DeltaE76(row.reference, row.sample), row.de76, 1e-9);
        EXPECT_NEAR(DeltaE94(row.reference, row.sample), row.de94, 1e-9);
    }
}

// A .ti3 with SAMPLE_ID, CMYK and Lab fields (`xyz`: XYZ fields instead of
// Lab; no `ids`: no SAMPLE_ID).
struct Row {
    std::string id;
    // Ink in percent, 0 to 100: Ti3 prints the numbers unchanged, and lcms2's TYPE_CMYK_DBL reads
    // the same scale.
    double cmyk[4];
    // Relative to D50, the white Ti3 uses when it converts to XYZ.
    Lab lab;
};

// Builds the file as text. The field count has to agree with the format line: four inks and three
// color values make 7, SAMPLE_ID makes 8. Row order is kept, so a caller that wants another order
// shuffles the rows first.
std::string Ti3(const std::vector<Row>& rows, bool ids = true, bool xyz = false) {
    std::ostringstream t;
    t << "CTI3\n\nDESCRIPTOR \"test\"\nNUMBER_OF_FIELDS " << (ids ? 8 : 7) << "\nBEGIN_DATA_FORMAT\n"
      << (ids ? "SAMPLE_ID " : "") << "CMYK_C CMYK_M CMYK_Y CMYK_K "
      << (xyz ? "XYZ_X XYZ_Y XYZ_Z" : "LAB_L LAB_A LAB_B") << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << rows.size()
      << "\nBEGIN_DATA\n";
    // A formatted row has to fit in 255 characters, which short ids such as "P20" leave ample room
    // for.
    char line[256];
    for (const Row& r : rows) {
        double v[3] = {r.lab.L, r.lab.a, r.lab.b};
        if (xyz) {
            const cmsCIELab lab{r.lab.L, r.lab.a, r.lab.b};
            cmsCIEXYZ x;
            cmsLab2XYZ(cmsD50_XYZ(), &x, &lab);
            // lcms2 gives XYZ with the white's Y at 1, the file holds it at 100: L* 50 is Y 0.1842
            // and is written as about 18.42.
            v[0] = x.X * 100, v[1] = x.Y * 100, v[2] = x.Z * 100;
        }
        // Equal ink values come out as equal text in two files, which pairing by device values
        // builds on. Six decimals for the color keep the rounding far below the 1e-4 that the
        // statistics are checked to, also after the detour through XYZ.
        std::snprintf(line, sizeof line, "%s%s%g %g %g %g %.6f %.6f %.6f\n", ids ? r.id.c_str() : "", ids ? " " : "",
                      r.cmyk[0], r.cmyk[1], r.cmyk[2], r.cmyk[3], v[0], v[1], v[2]);
        t << line;
    }
    t << "END_DATA\n";
    return t.str();
}

// Twenty patches and their copies moved in L* by 1 to 20: ΔE76 1..20,
// mean 10.5, population standard deviation sqrt(399/12), 95th percentile
// (nearest rank 19 of 20) 19, max 20, the worst "P20".
struct Shifted {
    // Both lists are in the same order: index i holds patch P(i+1) in each.
    std::vector<Row> reference, moved;
};

Shifted ShiftedPatches() {
    Shifted s;
    for (int i = 1; i <= 20; ++i) {
        // Cyan rises from 5 to 100 while yellow falls from 95 to 0, so no two patches share a CMYK
        // and pairing without ids has one answer.
        const Row r{"P" + std::to_string(i), {5.0 * i, 0, 100 - 5.0 * i, 0}, {70, -10.0 + i, 20.0 - i}};
        s.reference.push_back(r);
        Row m = r;
        // Only L* changes, from 70 down to 69 for P1 and to 50 for P20. With a* and b* kept, ΔE76
        // is the step itself.
        m.lab.L -= i;
        s.moved.push_back(m);
    }
    return s;
}

// Runs the tool and parses its standard output. Output that is not JSON gives a discarded value
// instead of an exception, so callers first assert is_object(). The status is checked with EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
Json RunJson(const std::vector<std::string>& args) {
    const zz::ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return Json::parse(run.out, nullptr, false);
}

// The same twenty differences are expected from three forms of the second file: with ids, without
// ids, and with XYZ in place of Lab. Only the reported way of pairing may differ.
TEST(ToolVerify, TwoFilesGiveTheStatisticsOfTheirDifferencesPairedByIdElseByDeviceValues) {
    zz::TempDir dir;
    const Shifted s = ShiftedPatches();
    std::vector<Row> shuffled = s.moved;
    // Reversed, so that pairing by position would set P1 against P20 and miss the expected
    // figures.
    std::reverse(shuffled.begin(), shuffled.end());
    zz::WriteFile(dir / "a.ti3", Ti3(s.reference));
    zz::WriteFile(dir / "b.ti3", Ti3(shuffled));
    zz::WriteFile(dir / "b-noid.ti3", Ti3(shuffled, false));
    zz::WriteFile(dir / "b-xyz.ti3", Ti3(shuffled, true, true));
    struct Case {
        const char* compared;
        const char* matchedBy;
    };
    for (const Case c : {Case{"b.ti3", "id"}, Case{"b-noid.ti3", "device values"}, Case{"b-xyz.ti3", "id"}}) {
        SCOPED_TRACE(c.compared);
        const Json doc = RunJson({"verify", dir / "a.ti3", dir / c.compared, "--json", "--metric", "76"});
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc["matchedBy"], c.matchedBy);
        EXPECT_EQ(doc["patches"], 20);
        const Json& de76 = doc["statistics"]["dE76"];
        EXPECT_NEAR(de76["mean"].get<double>(), 10.5, 1e-4);
        EXPECT_NEAR(de76["stddev"].get<double>(), std::sqrt(399.0 / 12), 1e-4);
        // The tolerance tells the nearest rank from interpolation between ranks, which would give
        // 19.05 here.
        EXPECT_NEAR(de76["p95"].get<double>(), 19, 1e-4);
        EXPECT_NEAR(de76["max"].get<double>(), 20, 1e-4);
        // The list stops at ten of the twenty patches, worst first: P20 with 20 down to P11 with
        // 11.
        ASSERT_EQ(doc["worst"].size(), 10u);
        EXPECT_EQ(doc["worst"][0]["id"], "P20");
        EXPECT_EQ(doc["worst"][9]["id"], "P11");
        // ΔE2000 of a lightness difference at L* 70 (S_L 1.2135 at the mean
        // L* of 60.5 for the worst, a 20 L* step).
        const double lMean = 60.0;
        // P20 goes from L* 70 to 50, mean 60, so S_L is 1 + 0.015 * 100 / sqrt(120) = 1.1369 and
        // ΔE2000 is 20 / 1.1369 = 17.59. Its a* and b* are equal in both files, so the chroma and
        // hue terms are zero and lightness alone remains.
        const double sL = 1 + 0.015 * (lMean - 50) * (lMean - 50) / std::sqrt(20 + (lMean - 50) * (lMean - 50));
        EXPECT_NEAR(doc["worst"][0]["dE2000"].get<double>(), 20 / sL, 1e-3);
    }
    const zz::ToolRun text = RunTool({"verify", dir / "a.ti3", dir / "b.ti3"});
    // Without --tolerance the size of the differences does not affect the status, even with a
    // maximum of 20.
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(zz::Matches(text.out,
                            "20 patches, paired by id\n[^\n]*mean +std dev +95th +max\ndE76 +10\\.50 +5\\.77 "
                            "+19\\.00 +20\\.00\n"))
        << text.out;
}

// The tolerance is a pair, mean then maximum, and either one exceeded is enough for status 1. An
// argument that is not two numbers gives status 2.
TEST(ToolVerify, ToleranceSetsTheExitStatusOnTheChosenMetric) {
    zz::TempDir dir;
    const Shifted s = ShiftedPatches();
    zz::WriteFile(dir / "a.ti3", Ti3(s.reference));
    zz::WriteFile(dir / "b.ti3", Ti3(s.moved));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // With ΔE76 the mean is 10.5 and the maximum 20, so the second case fails on the mean alone
    // (10.5 over 10.4) and the third on the maximum alone (20 over 19.9).
    const Case cases[] = {
        {{"--metric", "76", "--tolerance", "10.5,20"}, 0},  // on the limits is within
        {{"--metric", "76", "--tolerance", "10.4,20"}, 1},
        {{"--metric", "76", "--tolerance", "11,19.9"}, 1},
        {{"--tolerance", "10.5,20"}, 0},  // ΔE2000 is below ΔE76 here
        {{"--tolerance", "2"}, 2},
        {{"--tolerance", "a,b"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"verify", dir / "a.ti3", dir / "b.ti3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.out << run.err;
        // The verdict line is looked for only when a comparison took place; a refused argument is
        // judged by its status.
        if (c.status != 2) {
            EXPECT_TRUE(zz::Matches(run.out, c.status == 0 ? ": within\n" : ": outside\n")) << run.out;
        }
    }
}

// lcms2's absolute colorimetric CIELAB of CMYK through `profile`.
std::vector<Lab> Lcms2Lab(const std::string& profile, const std::vector<Row>& rows) {
    cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Double formats on both sides let ink percentages go in and real L*a*b* values come out with
    // no 8- or 16-bit encoding between. Absolute colorimetric keeps the paper's own color instead
    // of mapping it to L* 100.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    std::vector<Lab> out;
    for (const Row& r : rows) {
        cmsCIELab l;
        cmsDoTransform(t, r.cmyk, &l, 1);
        out.push_back({l.L, l.a, l.b});
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(in);
    return out;
}

// With --profile the measured colors are compared with what the profile
// predicts for the patches' CMYK, absolute colorimetric by default as
// measurements are: measurements that are lcms2's own (floating-point)
// predictions differ by what the 16-bit transform's precalculated grid
// costs (up to about 0.15 on this profile), one moved patch by its move.
TEST(ToolVerify, ProfilePredictsEachPatchAsLcms2DoesAbsoluteColorimetric) {
    zz::TempDir dir;
    const std::string profile = Bundled("default_cmyk.icc");
    std::vector<Row> rows;
    int n = 0;
    for (double c : {0.0, 40.0, 100.0}) {
        for (double m : {0.0, 60.0, 100.0}) {
            // Three cyan, three magenta and two black levels give 18 patches, S1 to S18, with
            // black changing fastest and yellow fixed at 30.
            for (double k : {0.0, 50.0}) rows.push_back({"S" + std::to_string(++n), {c, m, 30, k}, {}});
        }
    }
    const std::vector<Lab> predicted = Lcms2Lab(profile, rows);
    for (size_t i = 0; i < rows.size(); ++i) rows[i].lab = predicted[i];
    // Index 7 is S8 (C 40, M 0, Y 30, K 50). It is moved after the predictions are filled in, so
    // it is the one patch that is really off.
    rows[7].lab.L += 3;
    zz::WriteFile(dir / "m.ti3", Ti3(rows));
    const Json doc = RunJson({"verify", dir / "m.ti3", "--profile", profile, "--json", "--metric", "76"});
    ASSERT_TRUE(doc.is_object());
    // No --intent was given, so this checks the default.
    EXPECT_EQ(doc["intent"], "absolute");
    EXPECT_EQ(doc["worst"][0]["id"], "S8");
    EXPECT_NEAR(doc["statistics"]["dE76"]["max"].get<double>(), 3, 0.05);
    // The second entry is the worst of the unmoved patches. The limit of 0.25 leaves room above
    // the grid's 0.15 and stays far below the move of 3.
    EXPECT_LT(doc["worst"][1]["dE76"].get<double>(), 0.25) << "the others are lcms2's colors";
    // Relative colorimetric puts the paper at L* 100: every patch moves.
    const Json relative = RunJson({"verify", dir / "m.ti3", "--profile", profile, "--json", "--metric", "76",
                                   "--intent", "relative"});
    // The second entry again, since the first could exceed the limit through S8's own move.
    EXPECT_GT(relative["worst"][1]["dE76"].get<double>(), 1.0);
}

// "Total errors (CIEDE2000):     peak = 2.369726, avg = 0.988105"
bool ColverifyTotals(const std::string& out, double* peak, double* avg) {
    std::smatch m;
    // The part before the colon is skipped whatever it says, so one pattern reads the totals of
    // both runs, with and without -k.
    const std::regex total("Total errors[^:]*: +peak = ([0-9.]+), avg = ([0-9.]+)");
    // Without a match the caller's peak and avg stay as they were, so the result has to be checked
    // before they are used.
    if (!std::regex_search(out, m, total)) return false;
    *peak = std::stod(m[1]);
    *avg = std::stod(m[2]);
    return true;
}

// Fogra's characterization data (argyll-ref) against a copy moved by up to
// a few ΔE, in reversed order: ΔE76 and ΔE2000 mean and peak as colverify
// gives them.
TEST(ToolVerify, AgreesWithArgyllsColverify) {
    const std::string fogra = "/usr/share/color/icc/FOGRA39L.ti3";
    // A missing colverify skips the test, but once it is installed, missing reference data is a
    // failure.
    if (std::system("command -v colverify >/dev/null 2>&1") != 0) GTEST_SKIP() << "colverify (argyll) is not installed";
    ASSERT_TRUE(std::filesystem::exists(fogra)) << "argyll-ref's FOGRA39L.ti3";
    zz::TempDir dir;
    // The reference file's patches (its own LAB fields), moved.
    const zz::ToolRun self = RunTool({"verify", fogra, fogra, "--json"});
    ASSERT_EQ(self.status, 0) << self.err;
    // Each patch meets its own numbers, so the maximum is exactly 0 and needs no tolerance.
    EXPECT_EQ(Json::parse(self.out)["statistics"]["dE2000"]["max"], 0.0);
    const std::vector<uint8_t> bytes = zz::ReadFileBytes(fogra);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<Row> rows;
    bool data = false;
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the line feed only; a carriage return left behind would keep the marker
        // lines from matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The whole line is compared, so BEGIN_DATA_FORMAT does not start the data and the field
        // names are not read as a patch.
        if (line == "BEGIN_DATA") {
            data = true;
        } else if (line == "END_DATA") {
            data = false;
        } else if (data) {
            std::istringstream w(line);
            Row r;
            double xyz[3];
            // Relies on the file's column order: id, CMYK, XYZ, Lab. XYZ is read only to get past
            // it, and it is not written to the moved file, where it would contradict the changed
            // Lab.
            w >> r.id >> r.cmyk[0] >> r.cmyk[1] >> r.cmyk[2] >> r.cmyk[3] >> xyz[0] >> xyz[1] >> xyz[2] >> r.lab.L >>
                r.lab.a >> r.lab.b;
            const int i = static_cast<int>(rows.size());
            // The shifts depend on the row's index, so each run makes the same file. The periods
            // 7, 5, 3 and 11 share no factor, so a combination recurs only after 1155 rows. Row 0
            // moves by -0.9, -1.4 and -1.4, a ΔE76 of 2.17; the largest possible is sqrt(0.9² +
            // 1.4² + 3.6²) = 3.97.
            r.lab.L += (i % 7 - 3) * 0.3;
            r.lab.a += (i % 5 - 2) * 0.7;
            r.lab.b -= (i % 3 - 1) * 1.1 + (i % 11 == 0 ? 2.5 : 0);
            rows.push_back(r);
        }
    }
    // Guards the parsing above: a layout it does not follow would otherwise leave a smaller
    // comparison that might still agree.
    ASSERT_EQ(rows.size(), 1617u);
    // Done after the shifts, which are tied to the original order; colverify and the tool both
    // have to find the partners again.
    std::reverse(rows.begin(), rows.end());
    zz::WriteFile(dir / "moved.ti3", Ti3(rows));
    const Json doc = RunJson({"verify", fogra, dir / "moved.ti3", "--json"});
    ASSERT_TRUE(doc.is_object());
    struct Case {
        const char* flag;
        const char* metric;
    };
    // One JSON document holds both metrics, while colverify is run once for each: plain for ΔE76,
    // with -k for CIEDE2000.
    for (const Case c : {Case{"", "dE76"}, Case{"-k", "dE2000"}}) {
        SCOPED_TRACE(c.metric);
        double peak = 0, avg = 0;
        const std::string out = zz::Capture("colverify " + std::string(c.flag) + " '" + fogra + "' '" +
                                            (dir / "moved.ti3") + "' 2>&1");
        ASSERT_TRUE(ColverifyTotals(out, &peak, &avg)) << out;
        EXPECT_NEAR(doc["statistics"][c.metric]["mean"].get<double>(), avg, 0.01);
        EXPECT_NEAR(doc["statistics"][c.metric]["max"].get<double>(), peak, 0.01);
    }
}

// Gives the number of nodes the expression selects, or -1 if it fails or yields no node set, so
// that an expected 0 cannot be met by a broken expression.
int Count(xmlDocPtr doc, const std::string& xpath) {
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // XPath 1.0 takes an unprefixed name to mean no namespace, so the SVG elements are found only
    // through a registered prefix.
    xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    const int n = result != nullptr && result->nodesetval != nullptr ? result->nodesetval->nodeNr : -1;
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return n;
}

// The attribute `name` of every element `xpath` selects, in document order.
std::vector<std::string> Attributes(xmlDocPtr doc, const std::string& xpath, const char* name) {
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathRegisterNs(context, BAD_CAST "s", BAD_CAST "http://www.w3.org/2000/svg");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context);
    std::vector<std::string> values;
    // A failed expression gives an empty list, which the callers' checks of size or content then
    // catch.
    for (int i = 0; result != nullptr && result->nodesetval != nullptr && i < result->nodesetval->nodeNr; ++i) {
        xmlChar* v = xmlGetProp(result->nodesetval->nodeTab[i], BAD_CAST name);
        // A missing attribute becomes an empty string, which keeps the list in step with the
        // elements; ids and ΔE values fetched separately can then be read by the same index.
        values.emplace_back(v != nullptr ? reinterpret_cast<const char*>(v) : "");
        // xmlGetProp returns a copy that belongs to the caller; the string above has its own by
        // now.
        xmlFree(v);
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    return values;
}

// Reads the report as XML to check its contents, then has a renderer draw it, since well-formed
// XML need not be a picture that can be drawn.
TEST(ToolVerify, ReportDrawsEveryPatchWorstFirstInItsColorsAndTheHistogram) {
    zz::TempDir dir;
    Shifted s = ShiftedPatches();
    // The first patch is sRGB's red (in the ICC's D50 CIELAB), measured and
    // compared alike.
    s.reference[0].lab = s.moved[0].lab = {54.2885, 80.8132, 69.8911};
    zz::WriteFile(dir / "a.ti3", Ti3(s.reference));
    zz::WriteFile(dir / "b.ti3", Ti3(s.moved));
    const std::string svg = dir / "report.svg";
    const zz::ToolRun run = RunTool({"verify", dir / "a.ti3", dir / "b.ti3", "--report", svg, "--metric", "76"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The exact listing also shows that no temporary file stays beside the report.
    EXPECT_EQ(zz::DirectoryNames(dir.path()), (std::vector<std::string>{"a.ti3", "b.ti3", "report.svg"}));
    const std::vector<uint8_t> bytes = zz::ReadFileBytes(svg);
    xmlDocPtr doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                  "report.svg", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << "the SVG is not well-formed XML";
    // The picture has to stand alone: no scripts, embedded images, style sheets or references.
    // Testing local-name() finds href with or without a namespace prefix.
    EXPECT_EQ(Count(doc, "//s:script | //s:image | //s:style | //@*[local-name()='href']"), 0);
    const std::vector<std::string> ids = Attributes(doc, "//s:g[@class='patch']", "data-id");
    const std::vector<std::string> des = Attributes(doc, "//s:g[@class='patch']", "data-de");
    ASSERT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), "P20");
    EXPECT_EQ(ids.back(), "P1");
    // Each value is compared with the one before it; equal neighbors are allowed.
    for (size_t i = 1; i < des.size(); ++i) EXPECT_GE(std::stod(des[i - 1]), std::stod(des[i])) << ids[i];
    // Two rectangles for the patch, one for each file's color, both red because the colors are the
    // same.
    EXPECT_EQ(Attributes(doc, "//s:g[@data-id='P1']/s:rect", "fill"), (std::vector<std::string>{"#ff0000", "#ff0000"}));
    int counted = 0;
    for (const std::string& c : Attributes(doc, "//s:rect[@class='bar']", "data-count")) counted += std::stoi(c);
    // The bars have to add up to all patches, including those at the ends, ΔE 0 and 20, which a
    // histogram's outer limits could lose.
    EXPECT_EQ(counted, 20);
    xmlFreeDoc(doc);
    ASSERT_EQ(std::system(("rsvg-convert -o '" + (dir / "report.png") + "' '" + svg + "' 2>/dev/null").c_str()), 0)
        << "rsvg-convert (librsvg2-bin) cannot draw it";
}

// Status 2 is expected where the arguments themselves do not fit together, 1 where a file cannot
// be read or used. The directory is checked once, after all the cases.
TEST(ToolVerify, RefusesWhatItCannotCompareAndLeavesNoReport) {
    zz::TempDir dir;
    const Shifted s = ShiftedPatches();
    zz::WriteFile(dir / "a.ti3", Ti3(s.reference));
    std::vector<Row> other = s.moved;
    other[3].id = "Q";
    // Both the id and the black value change (0 to 7), so P4 finds a partner neither by id nor by
    // CMYK.
    other[3].cmyk[3] = 7;
    zz::WriteFile(dir / "unpaired.ti3", Ti3(other));
    zz::WriteFile(dir / "plain.txt", "50 0 0\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        // A regular expression looked for in the error output, not the full message.
        std::string err;
    };
    const Case cases[] = {
        {{dir / "a.ti3"}, 2, "one measurement file needs --profile"},
        {{dir / "a.ti3", dir / "a.ti3", "--profile", Bundled("sRGB.icc")}, 2, "--profile takes one"},
        {{dir / "a.ti3", dir / "missing.ti3"}, 1, "cannot read '.*missing.ti3': no such file"},
        {{dir / "a.ti3", dir / "plain.txt"}, 1, "plain.txt': not a CGATS"},
        {{dir / "a.ti3", dir / "unpaired.ti3"}, 1, "patch P4 of the first file has no patch of the same CMYK"},
        {{dir / "a.ti3", "--profile", Bundled("sRGB.icc")}, 1, "no RGB_R/G/B fields for the RGB of"},
        {{dir / "a.ti3", dir / "a.ti3", "--report", dir / "r.png"}, 2, "--report must end in .svg"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A report is requested in each case, so that the final listing says something about all
        // of these refusals.
        args.insert(args.end(), {"--report", dir / "r.svg"});
        // The last case brings its own --report with a wrong suffix, so the pair just added is
        // taken off again and r.png stays the only report path.
        if (c.args.back() == dir / "r.png") args.resize(args.size() - 2);
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_TRUE(zz::Matches(run.err, c.err)) << run.err;
    }
    // Only the three input files may be there: neither r.svg nor r.png, nor a partly written file.
    EXPECT_EQ(zz::DirectoryNames(dir.path()), (std::vector<std::string>{"a.ti3", "plain.txt", "unpaired.ti3"}));
}

}  // namespace
