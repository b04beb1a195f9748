// What zizavaz convert keeps, says and writes besides the colors: alpha,
// resolution and orientation, the profiles it names, batches into a
// directory, the progress bar, and outputs that would overwrite an input.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::ColorFixture;
using zz::kAdobeRgb;
using zz::Matches;
using zz::Pixels;
using zz::RunTool;

// Pixels with one more channel, last: an alpha that differs from pixel to
// pixel, 0 and full included.
Pixels WithAlpha(const Pixels& colors) {
    Pixels p = colors;
    p.channels = colors.channels + 1;
    const size_t sample = colors.bits / 8;
    const size_t pixels = static_cast<size_t>(colors.width) * colors.height;
    p.data.assign(pixels * p.channels * sample, 0);
    for (size_t i = 0; i < pixels; ++i) {
        std::memcpy(&p.data[i * p.channels * sample], &colors.data[i * colors.channels * sample],
                    colors.channels * sample);
        const uint16_t a = static_cast<uint16_t>(i % 7 == 0 ? 0 : i % 7 == 1 ? 65535 : (i * 7919) % 65536);
        if (sample == 2) {
            std::memcpy(&p.data[(i * p.channels + colors.channels) * 2], &a, 2);
        } else {
            p.data[i * p.channels + colors.channels] = static_cast<uint8_t>(a >> 8);
        }
    }
    return p;
}

// The colors and the alpha of pixels whose last channel is alpha.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> SplitAlpha(const Pixels& p) {
    const size_t sample = p.bits / 8;
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    const size_t colors = (p.channels - 1) * sample;
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> split;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* px = &p.data[i * p.channels * sample];
        split.first.insert(split.first.end(), px, px + colors);
        split.second.insert(split.second.end(), px + colors, px + colors + sample);
    }
    return split;
}

// A PAM's samples (native order) and depth.
Pixels ReadPam(const std::string& path) {
    const std::vector<uint8_t> file = zz::ReadFileBytes(path);
    const std::string text(file.begin(), file.end());
    const size_t end = text.find("ENDHDR\n") + 7;
    Pixels p;
    std::istringstream header(text.substr(0, end));
    for (std::string key; header >> key;) {
        if (key == "WIDTH") header >> p.width;
        if (key == "HEIGHT") header >> p.height;
        if (key == "DEPTH") header >> p.channels;
        if (key == "MAXVAL") {
            unsigned maxval = 0;
            header >> maxval;
            p.bits = maxval == 255 ? 8 : 16;
        }
    }
    p.data.assign(file.begin() + static_cast<long>(end), file.end());
    for (size_t i = 0; p.bits == 16 && i + 1 < p.data.size(); i += 2) std::swap(p.data[i], p.data[i + 1]);
    return p;
}

// Alpha comes through unchanged where the output holds it, beside the
// colors a conversion without alpha gives; JPEG and PPM are refused before
// any output exists, unless --flatten composites onto white.
TEST(ToolConvert, AlphaKeptOrRefused) {
    zz::TempDir dir;
    const std::string gray = "/usr/share/color/icc/Gray.icc";
    Pixels grayColors{20, 10, 1, 8, std::vector<uint8_t>(200), {}, 0};
    for (size_t i = 0; i < grayColors.data.size(); ++i) grayColors.data[i] = static_cast<uint8_t>(i * 5);
    struct Input {
        std::string name;
        Pixels colors;
        std::vector<std::string> from;
    };
    const Input inputs[] = {
        {"ga8", grayColors, {"--from", gray}},
        {"rgba8", ColorFixture(24, 12), {}},
        {"rgba16", ColorFixture(24, 12, 16), {}},
    };
    for (const Input& input : inputs) {
        const Pixels withAlpha = WithAlpha(input.colors);
        zz::WritePng(dir / (input.name + ".png"), withAlpha);
        zz::WritePng(dir / (input.name + "-plain.png"), input.colors);
        const auto want = SplitAlpha(withAlpha);
        // The same pixels through a TIFF and a PAM the tool wrote: its
        // readers take alpha as its writers store it.
        for (const char* ext : {"tif", "pam"}) {
            SCOPED_TRACE(input.name + " to ." + ext);
            std::vector<std::string> base = {"--to", "sRGB.icc", "--quiet"};
            base.insert(base.end(), input.from.begin(), input.from.end());
            const auto convert = [&](const std::string& in, const std::string& out) {
                std::vector<std::string> args = {"convert", dir / in, dir / out};
                args.insert(args.end(), base.begin(), base.end());
                return RunTool(args);
            };
            const std::string out = input.name + "." + ext;
            ASSERT_EQ(convert(input.name + ".png", out).status, 0);
            ASSERT_EQ(convert(input.name + "-plain.png", input.name + "-plain." + ext).status, 0);
            const auto read = [&](const std::string& name) {
                return std::string(ext) == "tif" ? zz::ReadTiff(dir / name) : ReadPam(dir / name);
            };
            const Pixels got = read(out);
            const Pixels plain = read(input.name + "-plain." + ext);
            ASSERT_EQ(got.channels, plain.channels + 1);
            const auto split = SplitAlpha(got);
            EXPECT_EQ(split.second, want.second) << "alpha unchanged";
            EXPECT_EQ(split.first, plain.data) << "colors as without alpha";
            // Read back and written as PNG, from the sRGB the output is in.
            ASSERT_EQ(RunTool({"convert", dir / out, dir / (out + ".png"), "--to", "sRGB.icc", "--quiet"}).status, 0);
            const Pixels png = zz::ReadPng(dir / (out + ".png"));
            EXPECT_EQ(png.channels, 4u);
            EXPECT_EQ(SplitAlpha(png).second, want.second);
        }
    }

    // Outputs without alpha: refused, naming --flatten; flattened on white.
    const std::string outDir = dir / "flat";
    mkdir(outDir.c_str(), 0755);
    for (const char* ext : {"jpg", "ppm"}) {
        SCOPED_TRACE(ext);
        const std::string out = outDir + "/x." + ext;
        const zz::ToolRun refused = RunTool({"convert", dir / "rgba8.png", out, "--to", "sRGB.icc"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(Matches(refused.err, "^zizavaz: cannot write '[^']*x\\." + std::string(ext) +
                                             "': [A-Z/]+ holds no alpha channel, '[^']*rgba8\\.png' has one; "
                                             "--flatten composites it onto white\n$"))
            << refused.err;
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{});
    }
    // White under clear pixels, the colors under opaque ones.
    Pixels half{2, 1, 4, 8, {0, 0, 0, 0, 0, 0, 0, 255}, {}, 0};
    zz::WritePng(dir / "half.png", half);
    const std::string flat = outDir + "/flat.ppm";
    ASSERT_EQ(RunTool({"convert", dir / "half.png", flat, "--to", "sRGB.icc", "--from", "srgb", "--flatten"}).status,
              0);
    const std::vector<uint8_t> bytes = zz::ReadFileBytes(flat);
    ASSERT_GE(bytes.size(), 6u);
    const std::vector<uint8_t> pixels(bytes.end() - 6, bytes.end());
    for (int c = 0; c < 3; ++c) EXPECT_GE(pixels[static_cast<size_t>(c)], 254) << "white";
    for (int c = 3; c < 6; ++c) EXPECT_LE(pixels[static_cast<size_t>(c)], 1) << "black";
}

// A TIFF whose colors are stored multiplied by their alpha (ExtraSamples
// 1, associated): 50 % gray at 50 % coverage is stored as 64 at 128. The
// colors are made straight as they are read, so they convert and composite
// as colors (on white, 191), PNG and PAM carry them straight, and a TIFF
// stores them associated again, in strips as in tiles.
TEST(ToolConvert, AssociatedAlphaIsStraightenedAndKept) {
    zz::TempDir dir;
    const Pixels stored{3, 1, 4, 8, {64, 64, 64, 128, 200, 100, 50, 255, 0, 0, 0, 0}, {}, 0};
    zz::WriteTiff(dir / "strips.tif", stored, 0, 1);
    zz::WriteTiff(dir / "tiles.tif", stored, 16, 1);
    cmsHPROFILE srgb = cmsOpenProfileFromFile(Bundled("sRGB.icc").c_str(), "r");
    cmsHPROFILE adobe = cmsOpenProfileFromFile(kAdobeRgb.c_str(), "r");
    const std::vector<uint8_t> straight = {128, 128, 128, 200, 100, 50};
    const std::vector<uint8_t> inAdobe = zz::Reference(srgb, TYPE_RGB_8, adobe, TYPE_RGB_8, straight, 2);
    cmsCloseProfile(srgb);
    cmsCloseProfile(adobe);
    struct Row {
        const char* out;
        std::string to;
        bool flatten;
        std::vector<uint8_t> want;  // the output's samples, colors then alpha per pixel
        uint16_t extraSample;       // a TIFF's ExtraSamples
    };
    const Row rows[] = {
        {"out.png", "sRGB.icc", false, {128, 128, 128, 128, 200, 100, 50, 255, 0, 0, 0, 0}, 0},
        {"out.pam", "sRGB.icc", false, {128, 128, 128, 128, 200, 100, 50, 255, 0, 0, 0, 0}, 0},
        {"out.tif", "sRGB.icc", false, {64, 64, 64, 128, 200, 100, 50, 255, 0, 0, 0, 0}, 1},
        {"flat.ppm", "sRGB.icc", true, {191, 191, 191, 200, 100, 50, 255, 255, 255}, 0},
        {"adobe.png",
         kAdobeRgb,
         false,
         {inAdobe[0], inAdobe[1], inAdobe[2], 128, inAdobe[3], inAdobe[4], inAdobe[5], 255, 0, 0, 0, 0},
         0},
    };
    for (const char* input : {"strips.tif", "tiles.tif"}) {
        for (const Row& row : rows) {
            // Tiles are made straight as strips are: two outputs show it.
            if (std::string(input) == "tiles.tif" && &row != &rows[0] && &row != &rows[2]) continue;
            SCOPED_TRACE(std::string(input) + " to " + row.out);
            std::vector<std::string> args = {"convert", dir / input, dir / row.out, "--to", row.to, "--from", "srgb"};
            if (row.flatten) args.push_back("--flatten");
            const zz::ToolRun run = RunTool(args);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string ext = std::string(row.out).substr(std::string(row.out).size() - 3);
            std::vector<uint8_t> got;
            if (ext == "png") got = zz::ReadPng(dir / row.out).data;
            if (ext == "pam") got = ReadPam(dir / row.out).data;
            if (ext == "ppm") {
                const std::vector<uint8_t> bytes = zz::ReadFileBytes(dir / row.out);
                got.assign(bytes.end() - 9, bytes.end());
            }
            if (ext == "tif") {
                const Pixels tiff = zz::ReadTiff(dir / row.out);
                EXPECT_EQ(tiff.extraSample, row.extraSample);
                got = tiff.data;
            }
            ASSERT_EQ(got.size(), row.want.size());
            EXPECT_LE(zz::MaxDifference(got, row.want, 8), 1);
        }
    }
    // The associated TIFF written reads back straight.
    ASSERT_EQ(RunTool({"convert", dir / "out.tif", dir / "back.png", "--to", "sRGB.icc", "--from", "srgb"}).status, 0);
    EXPECT_LE(zz::MaxDifference(zz::ReadPng(dir / "back.png").data, rows[0].want, 8), 1);
}

// 300 dpi and an orientation survive every format that holds them, however
// many conversions apart: JPEG (JFIF density, EXIF), PNG (pHYs, eXIf) and
// TIFF, checked by libtiff and libjpeg.
TEST(ToolConvert, ResolutionAndOrientationKept) {
    zz::TempDir dir;
    Pixels start = ColorFixture(16, 8);
    start.dpi = 300;
    start.orientation = 6;
    zz::WritePng(dir / "start.png", start);
    const std::vector<std::vector<std::string>> chains = {
        {"start.png", "a.tif"},
        {"start.png", "b.jpg", "b.tif"},
        {"start.png", "c.png", "c.jpg", "c.png2.png", "c.tif"},
        {"start.png", "d.tif", "d.png", "d.tif2.tif"},
        {"start.png", "e.jpg", "e.jpg2.jpg", "e.tif"},
    };
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain[1]);
        for (size_t i = 1; i < chain.size(); ++i) {
            const zz::ToolRun run = RunTool({"convert", dir / chain[i - 1], dir / chain[i], "--to", "sRGB.icc",
                                             "--from", "srgb"});
            ASSERT_EQ(run.status, 0) << run.err;
            if (chain[i].ends_with(".jpg")) {
                EXPECT_EQ(zz::ReadJpeg(dir / chain[i]).dpi, 300) << chain[i];
            }
        }
        const Pixels end = zz::ReadTiff(dir / chain.back());
        EXPECT_NEAR(end.dpi, 300, 0.01);
        EXPECT_EQ(end.orientation, 6u);
    }
    // A JFIF density in no unit JFIF defines (here 255) says nothing: the
    // image converts, and no resolution is carried into the TIFF.
    std::vector<uint8_t> odd = zz::ReadFileBytes(dir / "b.jpg");
    ASSERT_GT(odd.size(), 14u);
    ASSERT_EQ(std::string(odd.begin() + 6, odd.begin() + 10), "JFIF");
    odd[13] = 0xFF;
    zz::WriteFile(dir / "odd.jpg", odd);
    const zz::ToolRun oddRun = RunTool({"convert", dir / "odd.jpg", dir / "odd.tif", "--to", "sRGB.icc", "--from",
                                        "srgb"});
    ASSERT_EQ(oddRun.status, 0) << oddRun.err;
    EXPECT_NE(zz::ReadTiff(dir / "odd.tif").dpi, 300);
    // A camera's photo: its 72 dpi and its EXIF orientation.
    const std::string storm = "/usr/share/backgrounds/mate/nature/Storm.jpg";
    ASSERT_EQ(RunTool({"convert", storm, dir / "storm.tif", "--to", "default_cmyk.icc", "--quiet"}).status, 0);
    const Pixels tiff = zz::ReadTiff(dir / "storm.tif");
    EXPECT_EQ(tiff.dpi, 72);
    EXPECT_EQ(tiff.orientation, 1u);
}

// --verbose names the source each input was converted from and the
// destination; assuming sRGB is noted unless --quiet.
TEST(ToolConvert, SaysWhichProfilesItUsed) {
    zz::TempDir dir;
    Pixels tagged = ColorFixture(8, 8);
    tagged.icc = zz::ReadFileBytes(kAdobeRgb);
    zz::WritePng(dir / "tagged.png", tagged);
    zz::WritePng(dir / "plain.png", ColorFixture(8, 8));
    const std::string note = "zizavaz: note: '" + dir / "plain.png" +
                             "' has no embedded profile: converting it as sRGB (--from names another)\n";
    struct Row {
        std::string in;
        std::vector<std::string> options;
        std::string err;
    };
    const std::string out = dir / "out.tif";
    const std::string to = " to 'default_cmyk.icc' into '" + out + "'\n";
    const Row rows[] = {
        {"tagged.png", {"-v"}, "'" + dir / "tagged.png" + "': from the embedded profile" + to},
        {"tagged.png",
         {"--verbose", "--from", kAdobeRgb},
         "'" + dir / "tagged.png" + "': from '" + kAdobeRgb + "' (--from)" + to},
        {"plain.png", {"--verbose"}, "'" + dir / "plain.png" + "': from sRGB, assumed (no embedded profile)" + to},
        {"plain.png", {"--verbose", "--from", "srgb"}, "'" + dir / "plain.png" + "': from sRGB (--from)" + to},
        {"plain.png", {}, note},
        {"plain.png", {"--from", "srgb"}, ""},
        {"plain.png", {"--quiet"}, ""},
        {"tagged.png", {}, ""},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"convert", dir / row.in, out, "--to", "default_cmyk.icc"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, row.err) << row.in << " " << (row.options.empty() ? "" : row.options[0]);
    }
}

// Many inputs into a directory, several at once: each output is the file a
// run of its own writes, names kept (the extension --format's), a damaged
// input named and counted while the others are still written.
TEST(ToolConvert, BatchIntoADirectoryOnSeveralThreads) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    zz::WritePng(dir / "a.png", ColorFixture(40, 30));
    zz::WritePng(dir / "b.png", ColorFixture(30, 40, 16));
    zz::WriteFile(dir / "c.png", std::string("\x89PNG not really"));
    zz::WritePng(dir / "d.png", ColorFixture(50, 20));
    // Files of other sources than a, b and d's sRGB assumed, each made
    // with its own transform.
    Pixels adobe = ColorFixture(50, 20);
    adobe.icc = zz::ReadFileBytes(kAdobeRgb);
    zz::WritePng(dir / "e.png", adobe);
    Pixels press = ColorFixture(50, 20);
    press.icc = zz::ReadFileBytes(Bundled("sRGB.icc"));
    zz::WritePng(dir / "f.png", press);
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    std::vector<std::string> args = {"convert", "--to", "default_cmyk.icc", "-o", outDir, "--format", "tif", "-j", "3"};
    for (const std::string& n : names) args.push_back(dir / (n + ".png"));
    const zz::ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Matches(run.err, "\nzizavaz: cannot read '[^']*c\\.png': PNG: [^\n]*\n")) << run.err;
    EXPECT_TRUE(Matches(run.err, "zizavaz: convert: 1 of 6 files failed\n$")) << run.err;
    EXPECT_EQ(zz::DirectoryNames(outDir), (std::vector<std::string>{"a.tif", "b.tif", "d.tif", "e.tif", "f.tif"}));
    for (const char* n : {"a", "b", "d", "e", "f"}) {
        SCOPED_TRACE(n);
        const std::string alone = dir / (std::string(n) + ".tif");
        ASSERT_EQ(
            RunTool({"convert", dir / (std::string(n) + ".png"), alone, "--to", "default_cmyk.icc", "--quiet"}).status,
            0);
        EXPECT_EQ(zz::ReadFileBytes(outDir + "/" + n + ".tif"), zz::ReadFileBytes(alone));
    }

    // Names kept with their extension; one progress line for the batch.
    const std::string kept = dir / "kept";
    mkdir(kept.c_str(), 0755);
    const zz::ToolRun shown = zz::RunToolOnTerminal({"convert", dir / "a.png", dir / "d.png", "--to", "sRGB.icc",
                                                     "--output", kept, "--from", "srgb"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(zz::DirectoryNames(kept), (std::vector<std::string>{"a.png", "d.png"}));
    EXPECT_TRUE(Matches(shown.err, "(\rconverting \\[[#.]+\\] +[0-9]+%  [0-2]/2 files  [0-9.]+ s)+\r?\n$"))
        << shown.err;
    EXPECT_TRUE(Matches(shown.err, "100%  2/2 files")) << shown.err;

    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        {{dir / "a.png", dir / "d.png", dir / "x.tif"}, "several inputs go into a directory: -o DIR"},
        {{dir / "a.png", dir / "x.tif", "--format", "png"}, "--format names the format of outputs written into -o DIR"},
        {{dir / "a.png", dir / "a.png", "-o", outDir}, "two inputs would both be written to '[^']*out/a\\.png'"},
        {{dir / "a.png", "-o", outDir, "--format", "bmp"}, "--format"},
        {{dir / "a.png", dir / "d.png", "-o", outDir, "--check", dir / "m.png"}, "--check takes a single input"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> a = {"convert", "--to", "default_cmyk.icc"};
        a.insert(a.end(), row.args.begin(), row.args.end());
        const zz::ToolRun bad = RunTool(a);
        EXPECT_EQ(bad.status, 2) << bad.err;
        EXPECT_TRUE(Matches(bad.err, row.message)) << bad.err;
    }
    const zz::ToolRun notDir = RunTool({"convert", dir / "a.png", "-o", dir / "a.png", "--to", "default_cmyk.icc"});
    EXPECT_EQ(notDir.status, 1);
    EXPECT_TRUE(Matches(notDir.err, "^zizavaz: cannot write into '[^']*a\\.png': not a directory\n$")) << notDir.err;
    EXPECT_EQ(zz::DirectoryNames(outDir), (std::vector<std::string>{"a.tif", "b.tif", "d.tif", "e.tif", "f.tif"}));
}

// A batch keeps the transforms of the few sources it used last, not one
// per file: files that each embed a profile of their own (2 MB apiece,
// sRGB with a private tag) take no more memory by the forty than by the
// eight.
TEST(ToolConvert, BatchOfDistinctProfilesKeepsAFewTransforms) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own memory hides the tool's";
#endif
    zz::TempDir dir;
    std::vector<std::string> files;
    for (uint32_t i = 0; i < 40; ++i) {
        cmsHPROFILE profile = cmsCreate_sRGBProfile();
        std::vector<uint8_t> tag(2 << 20);
        std::memcpy(tag.data(), &i, sizeof i);
        cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x7A7A7A7A), tag.data(),
                       static_cast<cmsUInt32Number>(tag.size()));
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(profile, nullptr, &size);
        Pixels image = ColorFixture(16, 16);
        image.icc.resize(size);
        cmsSaveProfileToMem(profile, image.icc.data(), &size);
        cmsCloseProfile(profile);
        files.push_back(dir / ("f" + std::to_string(i) + ".png"));
        zz::WritePng(files.back(), image);
    }
    const auto peak = [&](size_t count) {
        const std::string out = dir / ("out" + std::to_string(count));
        mkdir(out.c_str(), 0755);
        std::vector<std::string> args = {"convert", "--to", "default_cmyk.icc", "-o", out, "--format", "tif",
                                         "-j",      "1"};
        args.insert(args.end(), files.begin(), files.begin() + static_cast<long>(count));
        const zz::ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(zz::DirectoryNames(out).size(), count);
        return run.peakBytes;
    };
    const uint64_t eight = peak(8);
    const uint64_t forty = peak(40);
    EXPECT_LT(forty, eight + (uint64_t{32} << 20))
        << "8 files: " << (eight >> 20) << " MB, 40: " << (forty >> 20) << " MB";
}

// On a terminal one bar covers reading, converting and writing: it shows
// 100 % once, when the file is complete; --quiet and a pipe show nothing.
TEST(ToolConvert, ProgressBarOnlyOnATerminal) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", ColorFixture(64, 300));
    const std::vector<std::string> args = {"convert", dir / "in.png", dir / "out.tif", "--to", "default_cmyk.icc"};
    const zz::ToolRun shown = zz::RunToolOnTerminal(args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Matches(shown.err, "(\rconverting \\[[#.]+\\] +[0-9]+%  [0-9]+/300 rows  [0-9.]+ s)+\r?\n$"))
        << shown.err;
    EXPECT_TRUE(Matches(shown.err, "100%  300/300 rows  [0-9.]+ s\r?\n$")) << shown.err;
    EXPECT_EQ(shown.err.find("100%"), shown.err.rfind("100%")) << shown.err;
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    const zz::ToolRun silent = zz::RunToolOnTerminal(quiet);
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.err, "");
}

// An output that is an input or the other output, by file, not name, is
// refused before anything is written.
TEST(ToolConvert, RefusesAnOutputThatIsAnInputOrTheOtherOutput) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", ColorFixture(8, 8));
    const std::vector<uint8_t> in = zz::ReadFileBytes(dir / "in.png");
    ASSERT_EQ(link((dir / "in.png").c_str(), (dir / "link.png").c_str()), 0);
    zz::WriteFile(dir / "to.icc", zz::ReadFileBytes(Bundled("sRGB.icc")));
    mkdir((dir / "sub").c_str(), 0755);
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        {{dir / "out.png", "--check", dir / "out.png"}, "the --check mask '[^']*out\\.png' is the same file as OUT"},
        {{dir / "out.png", "--check", dir / "sub/../out.png"},
         "the --check mask '[^']*sub/\\.\\./out\\.png' is the same file as OUT"},
        {{dir / "out.png", "--check", dir / "in.png"}, "the --check mask '[^']*in\\.png' is the same file as IN"},
        {{dir / "in.png"}, "OUT '[^']*in\\.png' is the same file as IN"},
        {{dir / "link.png"}, "OUT '[^']*link\\.png' is the same file as IN"},
        {{dir / "sub/../in.png"}, "OUT '[^']*sub/\\.\\./in\\.png' is the same file as IN"},
        {{dir / "out.png", "--check", dir / "to.icc.png"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        std::vector<std::string> args = {"convert", dir / "in.png"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        args.insert(args.end(), {"--to", dir / "to.icc"});
        const zz::ToolRun run = RunTool(args);
        if (row.message == nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            unlink((dir / "out.png").c_str());
            unlink((dir / "to.icc.png").c_str());
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Matches(run.err, std::string("^zizavaz: convert: ") + row.message)) << run.err;
        EXPECT_EQ(zz::ReadFileBytes(dir / "in.png"), in);
        EXPECT_EQ(zz::DirectoryNames(dir.path()), (std::vector<std::string>{"in.png", "link.png", "sub", "to.icc"}));
    }
    // A profile is an input too.
    zz::WriteFile(dir / "profile.tif", zz::ReadFileBytes(Bundled("sRGB.icc")));
    const zz::ToolRun run = RunTool({"convert", dir / "in.png", dir / "profile.tif", "--to", dir / "profile.tif"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Matches(run.err, "OUT '[^']*profile\\.tif' is the same file as the --to profile")) << run.err;
    EXPECT_EQ(zz::ReadFileBytes(dir / "profile.tif"), zz::ReadFileBytes(Bundled("sRGB.icc")));
}

// The temporary name beside OUT fits the directory's name limit however
// long OUT's own name is.
TEST(ToolConvert, OutputNamesUpToTheNameLimit) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", ColorFixture(8, 8));
    const std::string out = dir / "out";
    mkdir(out.c_str(), 0755);
    const long limit = pathconf(out.c_str(), _PC_NAME_MAX);
    for (const long length : {limit - 16, limit - 15, limit - 1, limit}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'a') + ".png";
        const zz::ToolRun run = RunTool({"convert", dir / "in.png", out + "/" + name, "--to", "sRGB.icc", "--check",
                                         out + "/" + std::string(static_cast<size_t>(length) - 4, 'm') + ".png"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(zz::DirectoryNames(out).size(), 2u);
        EXPECT_EQ(zz::ReadPng(out + "/" + name).width, 8u);
        for (const std::string& n : zz::DirectoryNames(out)) unlink((out + "/" + n).c_str());
    }
}

}  // namespace
