// convert's samples where no color transform decides them: alpha carried
// across --depth, --flatten's compositing (onto white, onto paper for
// CMYK) and the 16-to-8-bit rounding of the CMYK colors TranslateColors
// gives. sRGB into itself is the identity at 8 and 16 bits, so the RGB
// rows show these numbers exactly; PAM holds every case.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::RunTool;

// One row of samples, in order, at 8 or 16 bits.
struct PamRow {
    std::string tuple;  // RGB_ALPHA, CMYK_ALPHA, CMYK, ...
    unsigned depth = 0;
    unsigned bits = 8;
    std::vector<unsigned> samples;
};

void WritePam(const std::string& path, const PamRow& row) {
    const size_t width = row.samples.size() / row.depth;
    std::string text = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT 1\nDEPTH " + std::to_string(row.depth) +
                       "\nMAXVAL " + (row.bits == 16 ? "65535" : "255") + "\nTUPLTYPE " + row.tuple + "\nENDHDR\n";
    for (unsigned s : row.samples) {
        if (row.bits == 16) text += static_cast<char>(s >> 8);
        text += static_cast<char>(s & 0xFF);
    }
    zz::WriteFile(path, text);
}

PamRow ReadPam(const std::string& path) {
    const std::vector<uint8_t> file = zz::ReadFileBytes(path);
    const std::string text(file.begin(), file.end());
    const size_t end = text.find("ENDHDR\n") + 7;
    PamRow row;
    std::istringstream header(text.substr(0, end));
    for (std::string key; header >> key;) {
        if (key == "DEPTH") header >> row.depth;
        if (key == "TUPLTYPE") header >> row.tuple;
        if (key == "MAXVAL") {
            unsigned maxval = 0;
            header >> maxval;
            row.bits = maxval == 65535 ? 16 : 8;
        }
    }
    for (size_t i = end; i < file.size(); i += row.bits / 8) {
        row.samples.push_back(row.bits == 16 ? unsigned{file[i]} << 8 | file[i + 1] : file[i]);
    }
    return row;
}

// Sample `channel` of every pixel.
std::vector<unsigned> Channel(const PamRow& row, unsigned channel) {
    std::vector<unsigned> values;
    for (size_t i = channel; i < row.samples.size(); i += row.depth) values.push_back(row.samples[i]);
    return values;
}

zz::ToolRun Convert(const std::string& in, const std::string& out, const std::string& profile,
                    std::vector<std::string> more) {
    std::vector<std::string> args = {"convert", in, out, "--from", profile, "--to", profile, "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args);
}

// Alpha goes to the output's depth: 8 to 16 bits by 257, 16 to 8 rounded
// to the nearest (200 of 65535 is 1 of 255, not 0).
TEST(ToolConvertAlpha, AlphaCarriedAcrossDepths) {
    zz::TempDir dir;
    const struct {
        const char* what;
        unsigned bits;
        const char* depth;
        std::vector<unsigned> alpha;
        std::vector<unsigned> want;
    } rows[] = {
        {"16 to 8 bits", 16, "8", {0, 128, 129, 200, 32767, 32768, 65406, 65535}, {0, 0, 1, 1, 127, 128, 254, 255}},
        {"8 to 16 bits", 8, "16", {0, 1, 128, 254, 255}, {0, 257, 32896, 65278, 65535}},
        {"16 bits kept", 16, "16", {0, 1, 200, 65534}, {0, 1, 200, 65534}},
        {"8 bits kept", 8, "8", {0, 1, 254, 255}, {0, 1, 254, 255}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PamRow in{"RGB_ALPHA", 4, row.bits, {}};
        for (size_t i = 0; i < row.alpha.size(); ++i) {
            const unsigned color = static_cast<unsigned>(i * 37) % (row.bits == 16 ? 65536 : 256);
            in.samples.insert(in.samples.end(), {color, color / 2, color / 3, row.alpha[i]});
        }
        WritePam(dir / "in.pam", in);
        const zz::ToolRun run = Convert(dir / "in.pam", dir / "out.pam", "sRGB.icc", {"--depth", row.depth});
        ASSERT_EQ(run.status, 0) << run.err;
        const PamRow out = ReadPam(dir / "out.pam");
        EXPECT_EQ(out.tuple, "RGB_ALPHA");
        EXPECT_EQ(out.bits, std::string(row.depth) == "16" ? 16u : 8u);
        ASSERT_EQ(out.depth, 4u);
        EXPECT_EQ(Channel(out, 3), row.want);
    }
}

// --flatten puts each color over white by its coverage, rounded to the
// nearest: for RGB white is full scale, for CMYK it is the paper, no ink,
// so a clear pixel prints nothing whatever its colors say.
TEST(ToolConvertAlpha, FlattenCompositesOverWhiteOrPaper) {
    zz::TempDir dir;
    for (unsigned bits : {8u, 16u}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const unsigned most = bits == 16 ? 65535 : 255;
        // Colors and coverages whose products fall on every fraction.
        PamRow rgb{"RGB_ALPHA", 4, bits, {}};
        std::vector<unsigned> want;
        for (unsigned i = 0; i < 64; ++i) {
            const unsigned v = i * 101 * most / 6363 % (most + 1);
            const unsigned a = i * 53 * most / 3339 % (most + 1);
            rgb.samples.insert(rgb.samples.end(), {v, most - v, v / 2, a});
            for (unsigned c : {v, most - v, v / 2}) {
                want.push_back(static_cast<unsigned>(
                    std::lround((static_cast<double>(c) * a + static_cast<double>(most) * (most - a)) / most)));
            }
        }
        WritePam(dir / "rgba.pam", rgb);
        ASSERT_EQ(Convert(dir / "rgba.pam", dir / "rgb.pam", "sRGB.icc", {"--flatten"}).status, 0);
        const PamRow flat = ReadPam(dir / "rgb.pam");
        EXPECT_EQ(flat.tuple, "RGB");
        // The built-in sRGB and sRGB.icc differ in the last bits of their
        // primaries, which lcms2's unoptimized arithmetic shows in 16 bits as
        // a step or two here and there.
        const unsigned steps = bits == 16 ? 2 : 0;
        ASSERT_EQ(flat.samples.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const unsigned got = flat.samples[i];
            EXPECT_LE(got > want[i] ? got - want[i] : want[i] - got, steps) << "sample " << i;
        }

        // CMYK: clear pixels of heavy ink, then partial coverages, against
        // the same press converting the flattened inks without alpha.
        PamRow cmyk{"CMYK_ALPHA", 5, bits, {}};
        PamRow flattened{"CMYK", 4, bits, {}};
        for (unsigned i = 0; i < 32; ++i) {
            const unsigned a = i < 4 ? 0 : i * 97 * most / 3007 % (most + 1);
            const unsigned inks[4] = {most - i, most / 2 + i, most / 3, most / (i + 1)};
            for (unsigned ink : inks) {
                cmyk.samples.push_back(ink);
                flattened.samples.push_back(static_cast<unsigned>(std::lround(static_cast<double>(ink) * a / most)));
            }
            cmyk.samples.push_back(a);
        }
        WritePam(dir / "cmyka.pam", cmyk);
        WritePam(dir / "inks.pam", flattened);
        ASSERT_EQ(Convert(dir / "cmyka.pam", dir / "cmyk.pam", "default_cmyk.icc", {"--flatten"}).status, 0);
        ASSERT_EQ(Convert(dir / "inks.pam", dir / "inks-out.pam", "default_cmyk.icc", {}).status, 0);
        const PamRow printed = ReadPam(dir / "cmyk.pam");
        EXPECT_EQ(printed.tuple, "CMYK");
        ASSERT_EQ(printed.samples.size(), 32u * 4);
        EXPECT_EQ(std::vector<unsigned>(printed.samples.begin(), printed.samples.begin() + 16),
                  std::vector<unsigned>(16, 0))
            << "clear pixels print no ink";
        EXPECT_EQ(printed.samples, ReadPam(dir / "inks-out.pam").samples);
    }
}

// 16-bit CMYK has no bitmap format: it goes through TranslateColors, whose
// 16-bit results an 8-bit output rounds to the nearest, as the 16-bit
// output of the same conversion shows.
TEST(ToolConvertAlpha, SixteenBitCmykRoundsToEightBits) {
    zz::TempDir dir;
    PamRow in{"CMYK", 4, 16, {}};
    for (unsigned i = 0; i < 256; ++i) {
        in.samples.insert(in.samples.end(), {i * 257 % 65536, i * 4099 % 65536, i * 7919 % 65536, i * 331 % 65536});
    }
    WritePam(dir / "in.pam", in);
    ASSERT_EQ(Convert(dir / "in.pam", dir / "out16.pam", "default_cmyk.icc", {"--depth", "16"}).status, 0);
    ASSERT_EQ(Convert(dir / "in.pam", dir / "out8.pam", "default_cmyk.icc", {"--depth", "8"}).status, 0);
    const PamRow wide = ReadPam(dir / "out16.pam");
    const PamRow narrow = ReadPam(dir / "out8.pam");
    ASSERT_EQ(wide.bits, 16u);
    ASSERT_EQ(narrow.bits, 8u);
    ASSERT_EQ(narrow.samples.size(), wide.samples.size());
    size_t differing = 0;
    for (size_t i = 0; i < wide.samples.size(); ++i) {
        const auto want = static_cast<unsigned>(std::lround(wide.samples[i] / 257.0));
        differing += narrow.samples[i] != want;
        if (narrow.samples[i] != want && differing <= 5) {
            ADD_FAILURE() << "sample " << i << ": " << wide.samples[i] << " of 65535 gave " << narrow.samples[i];
        }
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
