// zizavaz convert's image readers on hostile files built byte by byte:
// huge declared sizes, data cut short, damaged embedded profiles.
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::ColorFixture;
using zz::kPhoto;
using zz::Matches;
using zz::RunTool;

// Hostile images, built byte by byte: small files that declare huge sizes,
// data cut short. Each fails at once, naming the file, with an address
// space far below what the declared size would take (a reader that sized
// memory from the header says "out of memory" instead), and leaves nothing.
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Put32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// An 8-bit PNG (color type 0 gray or 2 RGB) whose IDAT holds `rows` rows of
// mid gray, with `before` chunks ahead of it.
std::vector<uint8_t> PngFile(uint32_t width, uint32_t height, int colorType, uint32_t rows,
                             const std::vector<std::pair<const char*, std::vector<uint8_t>>>& before = {}) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(colorType), 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    for (const auto& [type, data] : before) PngChunk(png, type, data);
    const size_t row = 1 + static_cast<size_t>(width) * (colorType == 2 ? 3 : 1);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < rows; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), row - 1, 0x80);
    }
    PngChunk(png, "IDAT", Deflate(raw));
    PngChunk(png, "IEND", {});
    return png;
}

// An interlaced 1-bit palette PNG of `size` x `size` pixels, its one color
// transparent (so read as 8-bit RGB and alpha), an `unknown` chunk of
// `pad` bytes ahead of an IDAT that holds `data` (zlib-wrapped).
std::vector<uint8_t> InterlacedBilevelPng(uint32_t size, uint32_t pad, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, size);
    Put32(ihdr, size);
    ihdr.insert(ihdr.end(), {1, 3, 0, 0, 1});
    PngChunk(png, "IHDR", ihdr);
    PngChunk(png, "PLTE", std::vector<uint8_t>(6));
    PngChunk(png, "tRNS", {0});
    PngChunk(png, "zzZz", std::vector<uint8_t>(pad));
    PngChunk(png, "IDAT", data);
    PngChunk(png, "IEND", {});
    return png;
}

// A little-endian 8-bit gray TIFF of one strip holding `strip` (deflated
// rows, or stored ones with `compression` 1).
std::vector<uint8_t> GrayTiff(uint32_t width, uint32_t height, uint16_t compression,
                              const std::vector<uint8_t>& strip) {
    std::vector<uint8_t> tif = {'I', 'I', 42, 0};
    auto le = [&tif](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tif.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(static_cast<uint32_t>(8 + strip.size()), 4);
    tif.insert(tif.end(), strip.begin(), strip.end());
    const uint32_t entries[][3] = {
        {256, 4, width},       {257, 4, height}, {258, 3, 8},
        {259, 3, compression}, {262, 3, 1},      {273, 4, 8},
        {277, 3, 1},           {278, 4, height}, {279, 4, static_cast<uint32_t>(strip.size())}};
    le(std::size(entries), 2);
    for (const auto& e : entries) {
        le(e[0], 2);
        le(e[1], 2);
        le(1, 4);
        le(e[2], 4);  // a SHORT value sits in the low half, little-endian
    }
    le(0, 4);
    return tif;
}

// A little-endian TIFF of `size` x `size` pixels of `samples` samples
// (RGB, a fourth unassociated alpha) of `bits` bits, in one deflated tile
// of the same size holding `tile`.
std::vector<uint8_t> OneTileTiff(uint32_t size, uint16_t samples, uint16_t bits, const std::vector<uint8_t>& tile) {
    std::vector<uint8_t> tif = {'I', 'I', 42, 0};
    auto le = [&tif](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tif.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(static_cast<uint32_t>(8 + tile.size()), 4);
    tif.insert(tif.end(), tile.begin(), tile.end());
    const uint32_t entries[][3] = {{256, 4, size},
                                   {257, 4, size},
                                   {258, 3, bits},
                                   {259, 3, 8},
                                   {262, 3, 2},
                                   {277, 3, samples},
                                   {284, 3, 1},
                                   {322, 4, size},
                                   {323, 4, size},
                                   {324, 4, 8},
                                   {325, 4, static_cast<uint32_t>(tile.size())},
                                   {338, 3, 2}};
    const size_t count = samples == 4 ? std::size(entries) : std::size(entries) - 1;
    le(static_cast<uint32_t>(count), 2);
    for (size_t i = 0; i < count; ++i) {
        le(entries[i][0], 2);
        le(entries[i][1], 2);
        le(1, 4);
        le(entries[i][2], 4);
    }
    le(0, 4);
    return tif;
}

// A JPEG's SOF0/SOF2 dimensions replaced by `size` x `size`.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, uint16_t size) {
    for (size_t i = 2; i + 9 < jpeg.size() && jpeg[i] == 0xFF;) {
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xC0 || marker == 0xC2) {
            for (size_t at : {i + 5, i + 7}) {
                jpeg[at] = static_cast<uint8_t>(size >> 8);
                jpeg[at + 1] = static_cast<uint8_t>(size);
            }
            return jpeg;
        }
        i += 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    ADD_FAILURE() << "no SOF marker";
    return jpeg;
}

TEST(ToolReaders, HugeDeclaredSizesAndCutDataFailFast) {
    const std::string kGray = "/usr/share/color/icc/ghostscript/default_gray.icc";
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    zz::WritePng(dir / "small.png", ColorFixture(16, 16));
    ASSERT_EQ(RunTool({"convert", dir / "small.png", dir / "small.jpg", "--to", "sRGB.icc"}).status, 0);
    const std::vector<uint8_t> photo = zz::ReadFileBytes(kPhoto);
    std::vector<uint8_t> cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 3 / 10));
    cut.insert(cut.end(), {0xFF, 0xD9});
    zz::WriteFile(dir / "huge.pgm", std::string("P5\n30000 30000\n255\n"));
    zz::WriteFile(dir / "huge.png", PngFile(30000, 30000, 0, 4));
    zz::WriteFile(dir / "padded.png", PngFile(30000, 30000, 0, 4, {{"zzZz", std::vector<uint8_t>(1 << 20)}}));
    zz::WriteFile(dir / "huge.tif", GrayTiff(30000, 30000, 8, Deflate(std::vector<uint8_t>(4 * 30000, 0x80))));
    zz::WriteFile(dir / "stored.tif", GrayTiff(30000, 30000, 1, std::vector<uint8_t>(4 * 30000, 0x80)));
    // Interlaced, so held whole, and large enough by its file size: an IDAT
    // holding nothing, and one that runs out in the first pass, allocate
    // nothing of the 1.2 GB image it declares.
    zz::WriteFile(dir / "interlaced.png", InterlacedBilevelPng(17000, 37000, Deflate({})));
    std::vector<uint8_t> stored = {0x78, 0x01};  // zlib, then a final stored block of 36000 zero bytes
    stored.insert(stored.end(), {1, 0xA0, 0x8C, 0x5F, 0x73});
    stored.resize(stored.size() + 36000, 0);
    zz::WriteFile(dir / "pass.png", InterlacedBilevelPng(17000, 0, stored));
    // A row wider than its strip's bytes can inflate to.
    zz::WriteFile(dir / "wide.tif", GrayTiff(900000000, 1, 8, Deflate(std::vector<uint8_t>(4096, 0x80))));
    // One tile as large as the image, whose few hundred bytes inflate to a
    // few of its rows: its buffer is not made before they are.
    zz::WriteFile(dir / "tile.tif", OneTileTiff(16384, 3, 8, Deflate(std::vector<uint8_t>(4 * 16384 * 3))));
    zz::WriteFile(dir / "tile16.tif", OneTileTiff(15808, 4, 16, Deflate(std::vector<uint8_t>(100))));
    zz::WriteFile(dir / "huge.jpg", WithJpegSize(zz::ReadFileBytes(dir / "small.jpg"), 40000));
    // Within what its bytes could hold, so its data runs out at a marker.
    zz::WriteFile(dir / "wide.jpg", WithJpegSize(zz::ReadFileBytes(dir / "small.jpg"), 512));
    zz::WriteFile(dir / "cut.jpg", cut);
    struct Row {
        const char* file;
        const char* message;
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"huge.pgm", "the file is too small to hold 30000 x 30000 pixels", {}},
        {"huge.png", "the file is too small to hold 30000 x 30000 pixels", {}},
        {"padded.png", "PNG: ", {"--from", kGray}},
        {"huge.tif", "TIFF: ", {"--from", kGray}},
        {"stored.tif", "the file is too small to hold 30000 x 30000 pixels", {}},
        {"interlaced.png", "its image data, [0-9]+ bytes, cannot hold 17000 x 17000 pixels", {}},
        {"pass.png", "PNG: ", {}},
        {"wide.tif",
         "TIFF: strip 0 of [0-9]+ stored bytes cannot hold the 900000000 bytes of its pixels",
         {"--from", kGray}},
        {"tile.tif", "TIFF: tile 0 of [0-9]+ stored bytes cannot hold the 805306368 bytes of its pixels", {}},
        {"tile16.tif", "TIFF: tile 0 of [0-9]+ stored bytes cannot hold the 1999142912 bytes of its pixels", {}},
        {"huge.jpg", "the file is too small to hold 40000 x 40000 pixels", {"--max-pixels", "2000000000"}},
        {"wide.jpg", "JPEG: .*premature end", {}},
        {"cut.jpg", "JPEG: .*premature end", {}},
        {"small.png",
         "the image is 16 x 16 pixels, more than the limit of 255 \\(--max-pixels raises it\\)",
         {"--max-pixels", "255"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<std::string> args = {"convert", dir / row.file,     outDir + "/out.tif",
                                         "--to",    "default_cmyk.icc", "--quiet"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        // The gray images' data is read after their profile is checked.
        if (std::find(args.begin(), args.end(), "--from") == args.end())
            args.insert(args.end(), {"--from", "sRGB.icc"});
        const zz::ToolRun run = zz::RunToolWithAddressLimit(args, uint64_t{256} << 20);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Matches(run.err,
                            std::string("^zizavaz: cannot read '[^']*") + row.file + "': " + row.message + "[^\n]*\n$"))
            << run.err;
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{});
    }
    // The limit is the most pixels taken, not fewer.
    EXPECT_EQ(
        RunTool({"convert", dir / "small.png", outDir + "/out.tif", "--to", "sRGB.icc", "--max-pixels", "256"}).status,
        0);
}

// A tile may reach past the image, here one tile of more than a megapixel
// for an image of 60000 pixels: the pixels read are those of the same
// image in strips, and a tile row beyond the pixel limit is refused in
// words.
TEST(ToolReaders, TilesLargerThanTheImageAreRead) {
    zz::TempDir dir;
    const zz::Pixels image = ColorFixture(300, 200);
    zz::WriteTiff(dir / "tiled.tif", image, 1088);
    zz::WriteTiff(dir / "strips.tif", image, 0);
    for (const char* name : {"tiled", "strips"}) {
        const zz::ToolRun run = RunTool({"convert", dir / (std::string(name) + ".tif"),
                                         dir / (std::string(name) + ".png"), "--to", "sRGB.icc", "--quiet"});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
    }
    EXPECT_EQ(zz::ReadPng(dir / "tiled.png").data, zz::ReadPng(dir / "strips.png").data);
    const zz::ToolRun limited = RunTool({"convert", dir / "tiled.tif", dir / "out.png", "--to", "sRGB.icc",
                                         "--max-pixels", "1000000"});
    EXPECT_EQ(limited.status, 1);
    EXPECT_TRUE(Matches(limited.err,
                        "TIFF tiles of 1088 x 1088 pixels, 1 across: more than the limit of 1000000 "
                        "pixels \\(--max-pixels raises it\\)"))
        << limited.err;
}

// An interlaced PNG, whose passes each cover the whole image, reads as the
// same image written plainly: gray, RGB and alpha, 8 and 16 bits, sizes
// that leave some passes empty.
TEST(ToolReaders, InterlacedPngReadsAsPlain) {
    zz::TempDir dir;
    struct Case {
        uint32_t width, height;
        unsigned bits;
        bool alpha;
    };
    const Case cases[] = {{37, 23, 8, true}, {37, 23, 16, false}, {3, 9, 16, true}, {2, 2, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.bits) +
                     (c.alpha ? " bits with alpha" : " bits"));
        zz::Pixels image = ColorFixture(c.width, c.height, c.bits);
        if (c.alpha) {
            const size_t sample = c.bits / 8;
            std::vector<uint8_t> data;
            for (size_t i = 0; i < size_t{c.width} * c.height; ++i) {
                data.insert(data.end(), image.data.begin() + static_cast<long>(i * 3 * sample),
                            image.data.begin() + static_cast<long>((i + 1) * 3 * sample));
                data.insert(data.end(), sample, static_cast<uint8_t>(i * 37));
            }
            image.data = data;
            image.channels = 4;
        }
        zz::WritePng(dir / "plain.png", image);
        image.interlaced = true;
        zz::WritePng(dir / "interlaced.png", image);
        for (const char* name : {"plain", "interlaced"}) {
            const std::string in = dir / (std::string(name) + ".png");
            ASSERT_EQ(RunTool({"convert", in, in + ".tif", "--to", "sRGB.icc", "--quiet"}).status, 0);
        }
        EXPECT_EQ(zz::ReadTiff(dir / "interlaced.png.tif").data, zz::ReadTiff(dir / "plain.png.tif").data);
    }
}

// A profile embedded but damaged is not replaced by sRGB without a word:
// the run fails naming the file, in every format, and --from overrides.
TEST(ToolReaders, DamagedEmbeddedProfileIsAnErrorUnlessFromIsGiven) {
    zz::TempDir dir;
    std::vector<uint8_t> profile = zz::ReadFileBytes(Bundled("sRGB.icc"));
    std::vector<uint8_t> longer = profile;
    zz::PutBE32(longer, 0, static_cast<uint32_t>(profile.size() + 4));  // the size field 4 bytes too big
    std::vector<uint8_t> iccp = {'i', 'c', 'c', 0, 0};
    const std::vector<uint8_t> packed = Deflate(longer);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    zz::WriteFile(dir / "iccp.png", PngFile(8, 8, 2, 8, {{"iCCP", iccp}}));

    zz::WritePng(dir / "good.png", ColorFixture(8, 8));
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "chunks.jpg", "--to", "sRGB.icc"}).status, 0);
    std::vector<uint8_t> jpeg = zz::ReadFileBytes(dir / "chunks.jpg");
    const auto tag = std::search(jpeg.begin(), jpeg.end(), "ICC_PROFILE", "ICC_PROFILE" + 11);
    ASSERT_NE(tag, jpeg.end());
    tag[12] = 2;  // chunk 2 of 1
    tag[13] = 1;
    zz::WriteFile(dir / "chunks.jpg", jpeg);

    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "tag.tif", "--to", "sRGB.icc"}).status, 0);
    std::vector<uint8_t> tiff = zz::ReadFileBytes(dir / "tag.tif");
    const auto at = std::search(tiff.begin(), tiff.end(), profile.begin(), profile.begin() + 40);
    ASSERT_NE(at, tiff.end());
    std::copy(longer.begin(), longer.begin() + 4, at);
    zz::WriteFile(dir / "tag.tif", tiff);

    // Whole by its size, but its tag table runs past its end: the library
    // refuses the transform, naming the file all the same.
    std::vector<uint8_t> table = zz::ReadFileBytes(dir / "tag.tif");
    const auto start = std::search(table.begin(), table.end(), longer.begin(), longer.begin() + 40);
    std::copy(profile.begin(), profile.begin() + 4, start);
    zz::PutBE32(table, static_cast<size_t>(start - table.begin()) + 128, 0x10000);
    zz::WriteFile(dir / "table.tif", table);

    const std::string unreadable = "': its embedded profile cannot be read \\([^\n]+\\); --from PROFILE";
    const std::pair<const char*, std::string> rows[] = {
        {"iccp.png", "^zizavaz: cannot convert '[^']*iccp\\.png" + unreadable},
        {"chunks.jpg", "^zizavaz: cannot convert '[^']*chunks\\.jpg" + unreadable},
        {"tag.tif", "^zizavaz: cannot convert '[^']*tag\\.tif" + unreadable},
        {"table.tif",
         "^zizavaz: cannot make a transform from the profile embedded in '[^']*table\\.tif' to "
         "'default_cmyk\\.icc': not a valid ICC profile \\(error 2011\\)\n$"},
    };
    for (const auto& [file, message] : rows) {
        SCOPED_TRACE(file);
        const zz::ToolRun run = RunTool({"convert", dir / file, dir / "out.tif", "--to", "default_cmyk.icc"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Matches(run.err, message)) << run.err;
        EXPECT_EQ(access((dir / "out.tif").c_str(), F_OK), -1);
        const zz::ToolRun from = RunTool({"convert", dir / file, dir / "out.tif", "--to", "default_cmyk.icc", "--from",
                                          "sRGB.icc"});
        EXPECT_EQ(from.status, 0) << from.err;
        unlink((dir / "out.tif").c_str());
    }
}

}  // namespace
