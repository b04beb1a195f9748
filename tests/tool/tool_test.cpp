// The zizavaz tool run as a user runs it: its JSON against the files' own
// tag tables, its images against lcms2 on the same pixels, its color
// commands against the library's own calls, and its failures: exit code,
// message, and no output file left behind.
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ref_profile.h"
#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Pixels;
using zz::RefProfile;
using zz::RunTool;

// The photo is 8-bit RGB with no embedded profile. The tests lean on that: the tool's note about
// assuming sRGB is compared word for word, and lcms2's built-in sRGB profile stands as the source
// in the expected values.
const std::string kPhoto = "/usr/share/backgrounds/mate/nature/FreshFlower.jpg";
// Stands for any source that is not sRGB: embedded in a PNG it shows whether the tool took the tag
// or fell back to its default.
const std::string kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// The tool gets the bare name, such as "default_cmyk.icc", and finds the profile itself, while
// lcms2 and ReadFileBytes need a path. Both must end at the same file, or the comparisons of
// pixels and of embedded bytes mean nothing.
std::string Bundled(const char* name) { return std::string(ZZ_SYSTEM32_DIR) + "/color/" + name; }

// The search may hit anywhere in the text, so a pattern that must cover the whole message carries
// its own ^ and $. A dot does not match a line break in this regex grammar, which is why patterns
// that span lines write \n or [^]*.
bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

// lcms2's answer for `pixels` packed pixels: the oracle of every image test.
std::vector<uint8_t> Reference(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat,
                               const std::vector<uint8_t>& pixels, size_t count, cmsHPROFILE proof = nullptr) {
    // The intents here are the tool's defaults, perceptual for the conversion and relative
    // colorimetric for the proof, so tests that pass no intent can compare with this directly.
    // lcms2 ignores the proof profile unless cmsFLAGS_SOFTPROOFING is set.
    cmsHTRANSFORM xform =
        proof != nullptr ? cmsCreateProofingTransform(in, inFormat, out, outFormat, proof, INTENT_PERCEPTUAL,
                                                      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING)
                         : cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL, 0);
    // The size comes from the output format alone: TYPE_CMYK_16 has 4 channels of 2 bytes, so each
    // pixel takes 8 bytes. Rows are packed, which lets the whole image go through as one run of
    // pixels.
    std::vector<uint8_t> result(count * T_CHANNELS(outFormat) * T_BYTES(outFormat));
    // The count is in pixels, not bytes; `pixels` must hold at least `count` of them in the input
    // format.
    cmsDoTransform(xform, pixels.data(), result.data(), static_cast<cmsUInt32Number>(count));
    cmsDeleteTransform(xform);
    return result;
}

// The largest difference between samples of two buffers of 8- or 16-bit samples.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned bits) {
    // Buffers of different size give 1048576, more than two 16-bit samples can ever differ by, so
    // a wrong image size or channel count fails each "at most one step" check instead of reading
    // past the shorter buffer.
    if (a.size() != b.size()) return 1 << 20;
    int worst = 0;
    // Steps one sample at a time, 1 byte for 8 bits and 2 for 16. Whole words have to be compared:
    // 0x0100 and 0x00FF are one step apart, yet their single bytes differ by 1 and by 255.
    for (size_t i = 0; i < a.size(); i += bits / 8) {
        int x = a[i];
        int y = b[i];
        if (bits == 16) {
            uint16_t u = 0, v = 0;
            std::memcpy(&u, &a[i], 2);
            std::memcpy(&v, &b[i], 2);
            x = u;
            y = v;
        }
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

// Saturated and mid colors, every pixel different: shows intents, proofs
// and source profiles apart.
Pixels ColorFixture(uint32_t width, uint32_t height, unsigned bits = 8) {
    // `photometric` is set to 0 and the members after it keep their defaults, so the image starts
    // with no profile, no resolution and no orientation; a test adds what it needs.
    Pixels p{width, height, 3, bits, {}, {}, 0};
    p.data.resize(static_cast<size_t>(width) * height * 3 * (bits / 8));
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Red runs from 0 to 65535 across the width, green down the height, and blue jumps
            // about. Width and height must both be at least 2, since each is divided by its value
            // less one. With width 64, the pixel at x = 1, y = 0 has red 65535 / 63 = 1040 and
            // blue 7 * 997 = 6979.
            const unsigned v[3] = {x * 65535 / (width - 1), y * 65535 / (height - 1), (x * 7 + y * 13) * 997 % 65536};
            for (int c = 0; c < 3; ++c) {
                // `i` counts samples, not bytes, so the 16-bit branch doubles it for its byte
                // offset.
                const size_t i = (static_cast<size_t>(y) * width + x) * 3 + c;
                if (bits == 16) {
                    const uint16_t w = static_cast<uint16_t>(v[c]);
                    std::memcpy(&p.data[i * 2], &w, 2);
                } else {
                    // Keeping the high byte makes the 8-bit fixture the same picture as the 16-bit
                    // one of its size: 1040 becomes 4, 65535 becomes 255.
                    p.data[i] = static_cast<uint8_t>(v[c] >> 8);
                }
            }
        }
    }
    return p;
}

// All installed profiles go through a single run, so this also checks that the JSON list has one
// entry per argument, in the order of the arguments. Expected values are read straight from the
// files' bytes, without a profile library in between.
TEST(ToolProfile, JsonTagsMatchEveryInstalledProfilesOwnTagTable) {
    const std::vector<std::string> profiles = zz::InstalledProfiles();
    ASSERT_FALSE(profiles.empty()) << "icc-profiles-free is not installed";
    std::vector<std::string> args = {"profile", "--json"};
    args.insert(args.end(), profiles.begin(), profiles.end());
    const zz::ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no warnings on well-formed profiles";
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    ASSERT_EQ(doc["profiles"].size(), profiles.size());
    for (size_t i = 0; i < profiles.size(); ++i) {
        const nlohmann::json& p = doc["profiles"][i];
        SCOPED_TRACE(profiles[i]);
        const std::vector<uint8_t> file = zz::ReadFileBytes(profiles[i]);
        EXPECT_EQ(p["path"], profiles[i]);
        // An ICC file starts with its own size as a big-endian 32-bit number; the same reader
        // serves the tag table below.
        EXPECT_EQ(p["header"]["size"], zz::GetBE32(file.data()));
        EXPECT_EQ(p["header"]["signature"], "acsp");
        // The tag count follows the 128-byte header, and the entries of 12 bytes follow the count
        // at 132. The second entry (t = 1) therefore has its signature at 144, its offset at 148
        // and its size at 152. A wrong count ends the test here, before the loop would index tags
        // the JSON does not have.
        const uint32_t count = zz::GetBE32(file.data() + 128);
        ASSERT_EQ(p["tags"].size(), count);
        for (uint32_t t = 0; t < count; ++t) {
            const uint8_t* entry = file.data() + 132 + 12 * t;
            const nlohmann::json& tag = p["tags"][t];
            // The tool numbers tags from 1, the loop from 0.
            EXPECT_EQ(tag["index"], t + 1);
            EXPECT_EQ(tag["signature"], std::string(reinterpret_cast<const char*>(entry), 4)) << "tag " << t + 1;
            EXPECT_EQ(tag["offset"], zz::GetBE32(entry + 4)) << "tag " << t + 1;
            EXPECT_EQ(tag["size"], zz::GetBE32(entry + 8)) << "tag " << t + 1;
            const uint32_t offset = zz::GetBE32(entry + 4);
            // A tag's type is not in the table: it is the first four bytes of the tag's data, so
            // the entry's offset has to be followed to find it.
            EXPECT_EQ(tag["type"], std::string(reinterpret_cast<const char*>(&file[offset]), 4)) << "tag " << t + 1;
        }
    }
}

TEST(ToolProfile, DecodesDescriptionAndCopyrightText) {
    const zz::ToolRun run = RunTool({"profile", Bundled("sRGB.icc"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Collects the tags the tool gave a "text" member, keyed by signature, so the checks do not
    // depend on the order of the tags in the profile.
    std::map<std::string, std::string> texts;
    const nlohmann::json doc = nlohmann::json::parse(run.out);
    for (const auto& tag : doc["profiles"][0]["tags"]) {
        if (tag.contains("text")) texts[tag["signature"].get<std::string>()] = tag["text"].get<std::string>();
    }
    EXPECT_EQ(texts["desc"], "sRGB");
    EXPECT_EQ(texts["cprt"], "no copyright, use freely");
    // The white point holds numbers, so it must have no text. count() is used because indexing the
    // map with a missing key would insert it.
    EXPECT_EQ(texts.count("wtpt"), 0u);
}

// The photo as JPEG and as a PNG of the same pixels, into the bundled CMYK
// profile: lcms2 on the decoded pixels agrees within one step, and the TIFF
// is what print tools expect.
TEST(ToolConvert, PhotoIntoCmykTiffMatchesLcms2) {
    // A missing package fails the test with its name rather than skipping it, so a machine without
    // the photo cannot look like a pass.
    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    zz::TempDir dir;
    const Pixels photo = zz::ReadJpeg(kPhoto);
    zz::WritePng(dir / "photo.png", photo);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile press(Bundled("default_cmyk.icc"));
    const size_t count = static_cast<size_t>(photo.width) * photo.height;
    // One expected result serves both inputs, because the PNG is written without loss from the
    // pixels decoded from the JPEG. For the JPEG input this also means that the tool has to decode
    // to the same pixels as the fixture's reader.
    const std::vector<uint8_t> want = Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, photo.data, count);
    for (const std::string& in : {kPhoto, dir / "photo.png"}) {
        SCOPED_TRACE(in);
        const zz::ToolRun run = RunTool({"convert", in, dir / "press.tif", "--to", "default_cmyk.icc"});
        ASSERT_EQ(run.status, 0) << run.err;
        // Compared whole, so one extra byte on standard error, such as a stray progress line or a
        // library's warning, fails the test.
        EXPECT_EQ(run.err, "zizavaz: note: '" + in + "' has no embedded profile: converting it as sRGB (--from names another)\n")
            << "no progress bar when standard error is not a terminal, only the note";
        const Pixels tiff = zz::ReadTiff(dir / "press.tif");
        EXPECT_EQ(tiff.photometric, 5) << "separated";
        EXPECT_EQ(tiff.channels, 4u);
        EXPECT_EQ(tiff.bits, 8u);
        // The embedded profile must be the bundled file byte for byte, not one written anew with
        // the same content.
        EXPECT_EQ(tiff.icc, zz::ReadFileBytes(Bundled("default_cmyk.icc")));
        EXPECT_LE(MaxDifference(tiff.data, want, 8), 1);
    }
}

// Every compression holds the same pixels, in several strips (the deflated
// ones made on several threads, written in order), 8 and 16 bits.
TEST(ToolConvert, TiffCompressionsHoldTheSamePixels) {
    zz::TempDir dir;
    struct Case {
        const char* to;
        unsigned bits;
    };
    // The two cases cover 4-channel 8-bit and 3-channel 16-bit output, 4 and 6 bytes a pixel, or
    // about 5.0 and 7.6 million bytes for 900 x 1400 pixels. That is large enough for each file to
    // be cut into several strips, as checked below.
    for (const Case& c : {Case{"default_cmyk.icc", 8}, Case{"sRGB.icc", 16}}) {
        SCOPED_TRACE(c.to);
        zz::WritePng(dir / "in.png", ColorFixture(900, 1400, c.bits));
        std::vector<Pixels> read;
        for (const char* compression : {"none", "deflate", "lzw"}) {
            SCOPED_TRACE(compression);
            const std::string out = dir / (std::string(compression) + ".tif");
            // Naming the source with --from keeps all three runs on the same transform, so a
            // difference between the files can come from the compression alone.
            const zz::ToolRun run = RunTool({"convert", dir / "in.png", out, "--to", c.to, "--from", "srgb", "--compression", compression});
            ASSERT_EQ(run.status, 0) << run.err;
            read.push_back(zz::ReadTiff(out));
            EXPECT_GT(read.back().strips, 1u);
            EXPECT_EQ(read.back().bits, c.bits);
        }
        // These are the values of the TIFF compression tag, in the order of the loop above. They
        // prove that the option reached the file; without them three uncompressed files would also
        // hold equal pixels.
        EXPECT_EQ(read[0].compression, 1);  // none
        EXPECT_EQ(read[1].compression, 8);  // deflate
        EXPECT_EQ(read[2].compression, 5);  // LZW
        EXPECT_EQ(read[0].data, read[1].data);
        EXPECT_EQ(read[0].data, read[2].data);
        // An uncompressed file cannot be smaller than its samples, and the deflated one has to be.
        // LZW gets no size check, as only its tag and its pixels are looked at.
        EXPECT_GE(zz::ReadFileBytes(dir / "none.tif").size(), read[0].data.size());
        EXPECT_LT(zz::ReadFileBytes(dir / "deflate.tif").size(), read[0].data.size());
    }
}

// An image of more rows than a band (about a megapixel) streams through
// in several, cut across strips, tiles and alpha rows elsewhere: each
// comes out as one conversion of the whole image gives it.
TEST(ToolConvert, BandsStreamedThroughThreadsConvertAsOneWhole) {
    zz::TempDir dir;
    // 1100 x 1000 is 1,100,000 pixels, just over a megapixel even when that is counted as
    // 1,048,576, so the image does not fit one band.
    constexpr uint32_t kWidth = 1100, kHeight = 1000;
    constexpr size_t kCount = size_t{kWidth} * kHeight;
    const Pixels rgb = ColorFixture(kWidth, kHeight);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile press(Bundled("default_cmyk.icc"));
    RefProfile screen(Bundled("sRGB.icc"));
    // Computed in a single lcms2 call over the whole image. A band converted twice, left out or
    // written in the wrong place then shows as a large difference. It serves the striped and the
    // alpha conversions alike.
    const std::vector<uint8_t> cmykWanted = Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, rgb.data, kCount);

    // First leg: RGB strips in, CMYK strips out. The TIFF carries no profile, so the tool takes it
    // as sRGB, which is what the expected values assume.
    zz::WriteRgbTiff(dir / "striped.tif", rgb);
    ASSERT_EQ(RunTool({"convert", dir / "striped.tif", dir / "cmyk.tif", "--to", "default_cmyk.icc", "--quiet"}).status, 0);
    const Pixels cmyk = zz::ReadTiff(dir / "cmyk.tif");
    EXPECT_GT(cmyk.strips, 2u);
    EXPECT_LE(MaxDifference(cmyk.data, cmykWanted, 8), 1);

    // Second leg: the CMYK the tool has just written goes back in as tiles. Its expected values
    // are computed from these same pixels, not from `cmykWanted`, so a rounding step from the
    // first leg does not count against the second.
    Pixels tiled = cmyk;
    tiled.icc = zz::ReadFileBytes(Bundled("default_cmyk.icc"));
    zz::WriteTiledCmykTiff(dir / "tiled.tif", tiled);
    ASSERT_EQ(RunTool({"convert", dir / "tiled.tif", dir / "rgb.png", "--to", "sRGB.icc"}).status, 0);
    EXPECT_LE(MaxDifference(zz::ReadPng(dir / "rgb.png").data,
                            Reference(press.profile, TYPE_CMYK_8, screen.profile, TYPE_RGB_8, cmyk.data, kCount), 8),
              1);

    // Third leg: the same colors with an alpha channel. The alpha climbs by 7 a row and wraps at
    // 256, so pixel 1100, the first of row 1, has 7 * 1100 / 1100 = 7. Rows put in the wrong order
    // by the bands would show in the alpha as well as in the colors.
    Pixels rgba{kWidth, kHeight, 4, 8, {}, {}, 0};
    for (size_t i = 0; i < kCount; ++i) {
        rgba.data.insert(rgba.data.end(), rgb.data.begin() + static_cast<long>(i * 3), rgb.data.begin() + static_cast<long>(i * 3 + 3));
        rgba.data.push_back(static_cast<uint8_t>(i * 7 / kWidth));
    }
    zz::WritePng(dir / "alpha.png", rgba);
    ASSERT_EQ(RunTool({"convert", dir / "alpha.png", dir / "alpha.tif", "--to", "default_cmyk.icc", "--quiet"}).status, 0);
    const Pixels kept = zz::ReadTiff(dir / "alpha.tif");
    // Four inks and the alpha. This has to stop the test when it fails, as the loop below steps
    // through the pixels five bytes at a time.
    ASSERT_EQ(kept.channels, 5u);
    std::vector<uint8_t> colors, alpha, alphaWanted;
    for (size_t i = 0; i < kCount; ++i) {
        colors.insert(colors.end(), kept.data.begin() + static_cast<long>(i * 5), kept.data.begin() + static_cast<long>(i * 5 + 4));
        alpha.push_back(kept.data[i * 5 + 4]);
        alphaWanted.push_back(rgba.data[i * 4 + 3]);
    }
    // Colors may be one step off lcms2, but the alpha has to be exact, since it is carried over
    // and not converted.
    EXPECT_LE(MaxDifference(colors, cmykWanted, 8), 1);
    EXPECT_EQ(alpha, alphaWanted);
}

// 16-bit samples stay 16-bit both ways, including CMYK, which no bitmap
// format of the library holds at 16 bits.
TEST(ToolConvert, SixteenBitTiffRoundTripKeepsSixteenBits) {
    zz::TempDir dir;
    const Pixels in = ColorFixture(64, 16, 16);
    zz::WritePng(dir / "in16.png", in);
    const size_t count = 64 * 16;
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile press(Bundled("default_cmyk.icc"));
    RefProfile screen(Bundled("sRGB.icc"));

    ASSERT_EQ(RunTool({"convert", dir / "in16.png", dir / "cmyk16.tif", "--to", "default_cmyk.icc"}).status, 0);
    const Pixels cmyk = zz::ReadTiff(dir / "cmyk16.tif");
    ASSERT_EQ(cmyk.bits, 16u);
    // One step here is 1 in 65535, so a result that passed through 8 bits anywhere would be far
    // outside it.
    EXPECT_LE(MaxDifference(cmyk.data, Reference(srgb.profile, TYPE_RGB_16, press.profile, TYPE_CMYK_16, in.data, count), 16), 1);

    // No --from is needed on the way back: the first run embedded the CMYK profile in its output,
    // and a CMYK image without one would be refused.
    const zz::ToolRun back = RunTool({"convert", dir / "cmyk16.tif", dir / "rgb16.tif", "--to", "sRGB.icc"});
    ASSERT_EQ(back.status, 0) << back.err;
    const Pixels rgb = zz::ReadTiff(dir / "rgb16.tif");
    ASSERT_EQ(rgb.bits, 16u);
    EXPECT_LE(MaxDifference(rgb.data, Reference(press.profile, TYPE_CMYK_16, screen.profile, TYPE_RGB_16, cmyk.data, count), 16), 1);
    // An 8-bit value b widened to 16 bits is b * 257 (0xAB becomes 0xABAB), so a sample that 257
    // does not divide needed more than 8 bits to exist.
    size_t fine = 0;  // samples an 8-bit path could not have produced
    for (size_t i = 0; i < rgb.data.size(); i += 2) {
        uint16_t v = 0;
        std::memcpy(&v, &rgb.data[i], 2);
        fine += v % 257 != 0;
    }
    // The size is in bytes: 64 * 16 * 3 samples take 6144, and a quarter of that is 1536, so more
    // than half of the 3072 samples must be fine ones. A plain "some" would let a mostly 8-bit
    // result through.
    EXPECT_GT(fine, rgb.data.size() / 4);

    // The other direction: a 16-bit input is narrowed when --depth asks for it.
    ASSERT_EQ(RunTool({"convert", dir / "rgb16.tif", dir / "rgb8.png", "--to", "sRGB.icc", "--depth", "8"}).status, 0);
    EXPECT_EQ(zz::ReadPng(dir / "rgb8.png").bits, 8u);
}

TEST(ToolConvert, ProofShowsThePressOnTheScreen) {
    zz::TempDir dir;
    const Pixels in = ColorFixture(32, 32);
    zz::WritePng(dir / "in.png", in);
    // The same conversion without the proof is the baseline. The proof has to differ from it
    // clearly, by more than 20 of 255 in some sample, and also match lcms2; a --proof that was
    // ignored would fail both checks.
    ASSERT_EQ(RunTool({"convert", dir / "in.png", dir / "plain.png", "--to", "sRGB.icc"}).status, 0);
    const zz::ToolRun run =
        RunTool({"convert", dir / "in.png", dir / "proof.png", "--to", "sRGB.icc", "--proof", "default_cmyk.icc"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Pixels plain = zz::ReadPng(dir / "plain.png");
    const Pixels proof = zz::ReadPng(dir / "proof.png");
    EXPECT_GT(MaxDifference(plain.data, proof.data, 8), 20);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile screen(Bundled("sRGB.icc"));
    RefProfile press(Bundled("default_cmyk.icc"));
    EXPECT_LE(MaxDifference(proof.data, Reference(srgb.profile, TYPE_RGB_8, screen.profile, TYPE_RGB_8, in.data, 32 * 32, press.profile), 8),
              1);
    // A proof is made of screen colors, so the profile to embed is the screen's and not that of
    // the simulated press.
    EXPECT_EQ(proof.icc, zz::ReadFileBytes(Bundled("sRGB.icc"))) << "the --to profile is embedded";
    // The JPEG is checked for its profile only, as its lossy samples could not be held to one
    // step.
    ASSERT_EQ(RunTool({"convert", dir / "in.png", dir / "proof.jpg", "--to", "sRGB.icc", "--proof", "default_cmyk.icc"})
                  .status,
              0);
    EXPECT_EQ(zz::ReadJpeg(dir / "proof.jpg").icc, zz::ReadFileBytes(Bundled("sRGB.icc"))) << "in APP2";
}

// The input is built so that the answer is known per pixel: one row that must be entirely
// printable and one that must not be. The tool takes the untagged PNG as sRGB.
TEST(ToolConvert, CheckMaskMarksWhatThePressCannotPrint) {
    zz::TempDir dir;
    // Row 0: a gray ramp from the press's darkest printable gray to white;
    // row 1: saturated sRGB green.
    Pixels in{192, 2, 3, 8, std::vector<uint8_t>(192 * 2 * 3), {}, 0};
    // Equal bytes in all three channels make a gray, from 64 at x = 0 to 255 at x = 191. The green
    // row starts at pixel 192, the width of the image.
    for (uint32_t x = 0; x < 192; ++x) {
        std::memset(&in.data[x * 3], static_cast<int>(64 + x), 3);
        const uint8_t green[3] = {0, 255, 0};
        std::memcpy(&in.data[(192 + x) * 3], green, 3);
    }
    zz::WritePng(dir / "in.png", in);
    const zz::ToolRun run =
        RunTool({"convert", dir / "in.png", dir / "press.tif", "--to", "default_cmyk.icc", "--check", dir / "mask.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 192 of the 384 pixels are green, which gives exactly 50.00 %. The figure goes to standard
    // output, so it can be read apart from the notes and errors.
    EXPECT_TRUE(Matches(run.out, "out of gamut: 50\\.00 %")) << run.out;
    const Pixels mask = zz::ReadPng(dir / "mask.png");
    // The mask is a gray image of one byte per pixel, 0 for printable and 255 for out of gamut.
    // The size of a pixel is settled first because the loop indexes the data by pixel.
    ASSERT_EQ(mask.channels, 1u);
    ASSERT_EQ(mask.bits, 8u);
    for (uint32_t x = 0; x < 192; ++x) {
        EXPECT_EQ(mask.data[x], 0) << "gray " << 64 + x;
        EXPECT_EQ(mask.data[192 + x], 255) << "green at " << x;
    }
}

// With --proof, --check measures the proofed press, not the screen the
// proof is shown on: the same half of the pixels as a separation.
TEST(ToolConvert, CheckInAProofMeasuresTheProofedPress) {
    zz::TempDir dir;
    // The grays here run from 128 to 191, over a green row as before. If the check measured the
    // sRGB destination, its own green would count as in gamut and the share would be 0 % instead
    // of 50 %.
    Pixels in{64, 2, 3, 8, std::vector<uint8_t>(64 * 2 * 3), {}, 0};
    for (uint32_t x = 0; x < 64; ++x) {
        std::memset(&in.data[x * 3], static_cast<int>(128 + x), 3);
        const uint8_t green[3] = {0, 255, 0};
        std::memcpy(&in.data[(64 + x) * 3], green, 3);
    }
    zz::WritePng(dir / "in.png", in);
    // The proof intent changes how the press is shown, not what it can print, so both runs have to
    // give the same share and the same mask. The files are overwritten by the second run.
    for (const char* proofIntent : {"relative", "absolute"}) {
        const zz::ToolRun run = RunTool({"convert", dir / "in.png", dir / "proof.png", "--to", "sRGB.icc", "--proof",
                                         "default_cmyk.icc", "--proof-intent", proofIntent, "--check",
                                         dir / "mask.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Matches(run.out, "out of gamut: 50\\.00 %")) << proofIntent << ": " << run.out;
        const Pixels mask = zz::ReadPng(dir / "mask.png");
        for (uint32_t x = 0; x < 64; ++x) {
            EXPECT_EQ(mask.data[x], 0) << "gray " << 128 + x;
            EXPECT_EQ(mask.data[64 + x], 255) << "green at " << x;
        }
    }
}

// What a press operator compares with: tificc on the same 8-bit photo (no
// embedded profile, so sRGB on both sides) with black point compensation,
// and a proof whose paper is shown as printed (tificc -m3).
TEST(ToolConvert, BpcAndAbsoluteProofAreTificcs) {
    // Both the photo and the tificc program must be there; a missing one stops the test with the
    // name of its package.
    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    ASSERT_EQ(access("/usr/bin/tificc", X_OK), 0) << "liblcms2-utils is not installed";
    zz::TempDir dir;
    zz::WriteRgbTiff(dir / "photo.tif", zz::ReadJpeg(kPhoto));
    const std::string press = Bundled("default_cmyk.icc");
    const std::string screen = Bundled("sRGB.icc");
    // Each row states one conversion twice, in the options of the tool and in those of tificc: -t
    // is the rendering intent, -p the proofed press, -m the proof intent and -b black point
    // compensation. A new row has to keep the two sides in step, and an intent left out on our
    // side means perceptual, -t0.
    const struct {
        const char* what;
        std::vector<std::string> ours;
        std::string tificc;
    } rows[] = {
        {"separation, relative, BPC",
         {"--to", "default_cmyk.icc", "--intent", "relative", "--bpc"},
         "-o" + press + " -t1 -b"},
        {"separation, perceptual, BPC", {"--to", "default_cmyk.icc", "--bpc"}, "-o" + press + " -t0 -b"},
        {"proof, absolute", {"--to", "sRGB.icc", "--proof", "default_cmyk.icc", "--proof-intent", "absolute"},
         "-o" + screen + " -t0 -p" + press + " -m3"},
        {"proof, relative, BPC", {"--to", "sRGB.icc", "--intent", "relative", "--proof", "default_cmyk.icc", "--bpc"},
         "-o" + screen + " -t1 -p" + press + " -m1 -b"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"convert", dir / "photo.tif", dir / "ours.tif"};
        args.insert(args.end(), row.ours.begin(), row.ours.end());
        const zz::ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << row.what << ": " << run.err;
        // -n makes tificc ignore an embedded profile, so it works from its own default source. The
        // temporary paths are quoted for the shell, and its chatter is thrown away because the
        // exit code is what counts.
        const std::string command = "/usr/bin/tificc -n " + row.tificc + " '" + (dir / "photo.tif") + "' '" +
                                    (dir / "theirs.tif") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Pixels ours = zz::ReadTiff(dir / "ours.tif");
        const Pixels theirs = zz::ReadTiff(dir / "theirs.tif");
        ASSERT_EQ(ours.channels, theirs.channels) << row.what;
        // No difference at all is allowed, where the comparisons with Reference() leave one step.
        // Channel counts are compared first so that a mismatch is reported as such.
        EXPECT_EQ(MaxDifference(ours.data, theirs.data, 8), 0) << row.what;
    }
}

// An RGB image tagged Adobe RGB converts from Adobe RGB, not sRGB; --from
// overrides what is embedded.
TEST(ToolConvert, UsesTheEmbeddedSourceProfile) {
    ASSERT_EQ(access(kAdobeRgb.c_str(), R_OK), 0) << "colord-data is not installed";
    zz::TempDir dir;
    Pixels in = ColorFixture(32, 16);
    // The pixels stay the same and only the tag is added, so what changes between the runs below
    // is the profile the numbers are read in.
    in.icc = zz::ReadFileBytes(kAdobeRgb);
    zz::WritePng(dir / "adobe.png", in);
    // One file is converted twice, once by its tag and once with --from. Each result is held to a
    // different lcms2 source, so a tool that mixed up the two would fail both comparisons.
    ASSERT_EQ(RunTool({"convert", dir / "adobe.png", dir / "a.tif", "--to", "default_cmyk.icc"}).status, 0);
    ASSERT_EQ(RunTool({"convert", dir / "adobe.png", dir / "s.tif", "--to", "default_cmyk.icc", "--from", "srgb"}).status,
              0);
    RefProfile adobe(kAdobeRgb);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile press(Bundled("default_cmyk.icc"));
    EXPECT_LE(MaxDifference(zz::ReadTiff(dir / "a.tif").data,
                            Reference(adobe.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, in.data, 32 * 16), 8),
              1);
    EXPECT_LE(MaxDifference(zz::ReadTiff(dir / "s.tif").data,
                            Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, in.data, 32 * 16), 8),
              1);
}

// CMYK pixels as a PAM with --from, a tiled TIFF and an Adobe CMYK JPEG
// with the profile embedded: each converts as lcms2 converts the pixels the
// file holds.
TEST(ToolConvert, ReadsPamTiledTiffAndCmykJpeg) {
    zz::TempDir dir;
    // 40 x 24 is not a multiple of the 16 x 16 tile either way (2.5 by 1.5 tiles), so the tiled
    // file has partly filled tiles at its right and bottom edges.
    Pixels cmyk{40, 24, 4, 8, std::vector<uint8_t>(40 * 24 * 4), zz::ReadFileBytes(Bundled("default_cmyk.icc")), 0};
    // A row is 160 bytes, and the second term shifts each row by another 11. Row 1 starts with
    // (160 * 37 + 11) % 256 = 43 where row 0 starts with 0, so a tile or row put in the wrong
    // place changes the result.
    for (size_t i = 0; i < cmyk.data.size(); ++i) cmyk.data[i] = static_cast<uint8_t>((i * 37 + i / 160 * 11) % 256);
    // The text header ends with ENDHDR and a line break, and the samples follow at once. PAM has
    // no place for a profile here, which is why its row below passes --from.
    std::string pam = "P7\nWIDTH 40\nHEIGHT 24\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    pam.append(cmyk.data.begin(), cmyk.data.end());
    zz::WriteFile(dir / "in.pam", pam);
    zz::WriteTiledCmykTiff(dir / "in.tif", cmyk);
    zz::WriteAdobeCmykJpeg(dir / "in.jpg", cmyk);
    RefProfile press(Bundled("default_cmyk.icc"));
    RefProfile screen(Bundled("sRGB.icc"));
    struct Row {
        std::string in;
        std::vector<std::string> extra;
        std::vector<uint8_t> pixels;  // what the file holds
    };
    // The PAM and the TIFF give back the bytes put in. JPEG is lossy, so its expected pixels are
    // those decoded from the file just written, with the inverted samples turned back.
    const Row rows[] = {
        {dir / "in.pam", {"--from", "default_cmyk.icc"}, cmyk.data},
        {dir / "in.tif", {}, cmyk.data},
        {dir / "in.jpg", {}, zz::ReadJpeg(dir / "in.jpg", true).data},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        std::vector<std::string> args = {"convert", row.in, dir / "out.png", "--to", "sRGB.icc"};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const zz::ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_LE(MaxDifference(zz::ReadPng(dir / "out.png").data,
                                Reference(press.profile, TYPE_CMYK_8, screen.profile, TYPE_RGB_8, row.pixels, 40 * 24), 8),
                  1);
    }
}

// A 16-bit gray image from a gray profile into sRGB, through the 16-bit
// gray bitmap format.
TEST(ToolConvert, GrayFromItsProfile) {
    // The gray profile is passed by --from because the PNG carries none, and a gray image without
    // a profile is refused.
    const std::string grayProfile = "/usr/share/color/icc/Gray.icc";
    zz::TempDir dir;
    Pixels gray{256, 2, 1, 16, std::vector<uint8_t>(256 * 2 * 2), {}, 0};
    for (uint16_t i = 0; i < 512; ++i) {
        // The 512 values go from 37 to 65445 in steps of 128. Their low bytes are 37 or 165 and
        // never 0, so a path through 8 bits would lose part of each of them.
        const uint16_t v = static_cast<uint16_t>(i * 128 + 37);
        std::memcpy(&gray.data[i * 2u], &v, 2);
    }
    zz::WritePng(dir / "gray.png", gray);
    const zz::ToolRun run = RunTool({"convert", dir / "gray.png", dir / "rgb.tif", "--to", "sRGB.icc", "--from", grayProfile});
    ASSERT_EQ(run.status, 0) << run.err;
    RefProfile source(grayProfile);
    RefProfile screen(Bundled("sRGB.icc"));
    const Pixels rgb = zz::ReadTiff(dir / "rgb.tif");
    // Without --depth the output keeps the 16 bits of the input.
    EXPECT_EQ(rgb.bits, 16u);
    EXPECT_LE(MaxDifference(rgb.data, Reference(source.profile, TYPE_GRAY_16, screen.profile, TYPE_RGB_16, gray.data, 512), 16), 1);
}

// Pixels with one more channel, last: an alpha that differs from pixel to
// pixel, 0 and full included.
Pixels WithAlpha(const Pixels& colors) {
    // Copies the size and depth, then rebuilds the samples; `channels` is raised before the
    // offsets are computed with it. `colors` itself stays as it is, so a test can write both
    // versions and compare them.
    Pixels p = colors;
    p.channels = colors.channels + 1;
    const size_t sample = colors.bits / 8;
    const size_t pixels = static_cast<size_t>(colors.width) * colors.height;
    p.data.assign(pixels * p.channels * sample, 0);
    for (size_t i = 0; i < pixels; ++i) {
        // The color bytes are copied as they are, under clear pixels too. An output that
        // multiplied colors by alpha, or cleared those under alpha 0, would therefore differ from
        // the version without alpha.
        std::memcpy(&p.data[i * p.channels * sample], &colors.data[i * colors.channels * sample], colors.channels * sample);
        // Pixel 0 is clear, pixel 1 opaque, pixel 2 has 2 * 7919 = 15838, and so on with a period
        // of 7 for the two extremes. An 8-bit image stores the high byte, so 15838 becomes 61 and
        // 65535 becomes 255.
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
    // Undoes WithAlpha() for any channel count, working in bytes: 16-bit RGB with alpha has 6
    // color bytes and then 2 of alpha in each pixel. The color half has the layout of the same
    // image without alpha, so the two can be compared directly.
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
    // The first match is the header's own, since the header comes before the samples; 7 is the
    // length of "ENDHDR\n", so `end` is where the samples begin.
    const size_t end = text.find("ENDHDR\n") + 7;
    Pixels p;
    std::istringstream header(text.substr(0, end));
    // Reads the header word by word. Words that are no known key, such as P7, TUPLTYPE and its
    // value, just pass by, and a known key takes the next word as its number.
    for (std::string key; header >> key;) {
        if (key == "WIDTH") header >> p.width;
        if (key == "HEIGHT") header >> p.height;
        if (key == "DEPTH") header >> p.channels;
        if (key == "MAXVAL") {
            unsigned maxval = 0;
            header >> maxval;
            // PAM says nothing of bits, only of the largest sample: 255 means one byte each, and
            // the other depth the tool writes takes two.
            p.bits = maxval == 255 ? 8 : 16;
        }
    }
    p.data.assign(file.begin() + static_cast<long>(end), file.end());
    // PAM stores 16-bit samples with the high byte first; swapping each pair gives the native
    // words of a little-endian machine, the form the other readers return. The `i + 1` test keeps
    // an odd last byte from being read past.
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
    // `from` holds the options an input needs before it can be converted at all: the gray one
    // names its profile, while the RGB ones are taken as sRGB.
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
        // The alpha is compared with the one built here, not with one read back from the PNG, so
        // the fixture's writer is tested along the way.
        const auto want = SplitAlpha(withAlpha);
        // The same pixels through a TIFF and a PAM the tool wrote: its
        // readers take alpha as its writers store it.
        for (const char* ext : {"tif", "pam"}) {
            SCOPED_TRACE(input.name + " to ." + ext);
            std::vector<std::string> base = {"--to", "sRGB.icc", "--quiet"};
            base.insert(base.end(), input.from.begin(), input.from.end());
            // Both runs of a pair share the same options, so the two outputs differ in nothing but
            // the alpha channel.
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
            // The gray input too comes out as RGB, because --to names an RGB profile: 4 channels
            // with alpha and 3 without.
            ASSERT_EQ(got.channels, plain.channels + 1);
            const auto split = SplitAlpha(got);
            EXPECT_EQ(split.second, want.second) << "alpha unchanged";
            // Exact equality is fair here, unlike against lcms2: both sides come from the tool,
            // and an alpha beside the colors must not change how they are converted.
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
    ASSERT_EQ(RunTool({"convert", dir / "half.png", flat, "--to", "sRGB.icc", "--from", "srgb", "--flatten"}).status, 0);
    const std::vector<uint8_t> bytes = zz::ReadFileBytes(flat);
    ASSERT_GE(bytes.size(), 6u);
    // The samples of a PPM are at the end of the file, so the last 6 bytes are the 2 pixels of 3
    // channels and the header needs no parsing. The conversion may move a channel by one step,
    // hence 254 and 1.
    const std::vector<uint8_t> pixels(bytes.end() - 6, bytes.end());
    for (int c = 0; c < 3; ++c) EXPECT_GE(pixels[static_cast<size_t>(c)], 254) << "white";
    for (int c = 3; c < 6; ++c) EXPECT_LE(pixels[static_cast<size_t>(c)], 1) << "black";
}

// 300 dpi and an orientation survive every format that holds them, however
// many conversions apart: JPEG (JFIF density, EXIF), PNG (pHYs, eXIf) and
// TIFF, checked by libtiff and libjpeg.
TEST(ToolConvert, ResolutionAndOrientationKept) {
    zz::TempDir dir;
    // 300 dpi and orientation 6 are both unlike what a file without them would suggest, so a value
    // that was lost and filled in by default does not pass.
    Pixels start = ColorFixture(16, 8);
    start.dpi = 300;
    start.orientation = 6;
    zz::WritePng(dir / "start.png", start);
    // Each name in a chain is made from the one before it, and its last extension picks the
    // format. Names are not shared between chains, so no step reads a file that another chain
    // wrote. Every chain ends in a TIFF, the format from which both values are read back.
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
            const zz::ToolRun run = RunTool({"convert", dir / chain[i - 1], dir / chain[i], "--to", "sRGB.icc", "--from", "srgb"});
            ASSERT_EQ(run.status, 0) << run.err;
            // The density is checked at each JPEG on the way, so a loss is pinned to the step
            // where it happens rather than seen at the end of the chain.
            if (chain[i].ends_with(".jpg")) {
                EXPECT_EQ(zz::ReadJpeg(dir / chain[i]).dpi, 300) << chain[i];
            }
        }
        const Pixels end = zz::ReadTiff(dir / chain.back());
        // PNG counts whole pixels per meter: 300 dpi is 11811.02, stored as 11811, which reads
        // back as 299.9994. The tolerance covers that rounding.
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
    const zz::ToolRun oddRun = RunTool({"convert", dir / "odd.jpg", dir / "odd.tif", "--to", "sRGB.icc", "--from", "srgb"});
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
    // One PNG carries a profile and one does not; together with --from, --verbose and --quiet they
    // give the cases below.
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
    // The last member is the whole of standard error, not a part of it. With --verbose the assumed
    // sRGB is told in the line that names the profiles, and the note is not printed as well.
    // Naming the source with --from leaves nothing assumed, so that silences the note too.
    const Row rows[] = {
        {"tagged.png", {"-v"}, "'" + dir / "tagged.png" + "': from the embedded profile" + to},
        {"tagged.png", {"--verbose", "--from", kAdobeRgb}, "'" + dir / "tagged.png" + "': from '" + kAdobeRgb + "' (--from)" + to},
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
    // The start of the PNG signature is enough for the file to be taken as a PNG, and what follows
    // breaks it. The failure therefore comes from the PNG reader, as the message below requires.
    zz::WriteFile(dir / "c.png", std::string("\x89PNG not really"));
    zz::WritePng(dir / "d.png", ColorFixture(50, 20));
    // Files of other sources than a, b and d's sRGB assumed, each made
    // with its own transform.
    Pixels adobe = ColorFixture(50, 20);
    adobe.icc = zz::ReadFileBytes(kAdobeRgb);
    zz::WritePng(dir / "e.png", adobe);
    Pixels press = ColorFixture(50, 20);
    // Carries sRGB as an embedded profile, so in this batch one input has it by its tag and others
    // have it assumed.
    press.icc = zz::ReadFileBytes(Bundled("sRGB.icc"));
    zz::WritePng(dir / "f.png", press);
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    // Three jobs for six files, so files share threads and a job has to go from one source profile
    // to another without keeping the earlier transform.
    std::vector<std::string> args = {"convert", "--to", "default_cmyk.icc", "-o", outDir, "--format", "tif", "-j", "3"};
    for (const std::string& n : names) args.push_back(dir / (n + ".png"));
    const zz::ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    // The leading line break asks that the message start a line of its own after an earlier one;
    // messages of several threads must not run into each other.
    EXPECT_TRUE(Matches(run.err, "\nzizavaz: cannot read '[^']*c\\.png': PNG: [^\n]*\n")) << run.err;
    // The count is the last thing printed, and the exit code is 1 even though five files were
    // written.
    EXPECT_TRUE(Matches(run.err, "zizavaz: convert: 1 of 6 files failed\n$")) << run.err;
    // Checks both sides at once: the good files are all there, and the damaged one left neither an
    // output nor a temporary file.
    EXPECT_EQ(zz::DirectoryNames(outDir), (std::vector<std::string>{"a.tif", "b.tif", "d.tif", "e.tif", "f.tif"}));
    for (const char* n : {"a", "b", "d", "e", "f"}) {
        SCOPED_TRACE(n);
        const std::string alone = dir / (std::string(n) + ".tif");
        ASSERT_EQ(RunTool({"convert", dir / (std::string(n) + ".png"), alone, "--to", "default_cmyk.icc", "--quiet"}).status, 0);
        // Whole files are compared, not just pixels, so neither the number of threads nor the
        // order in which jobs finish may show in the output.
        EXPECT_EQ(zz::ReadFileBytes(outDir + "/" + n + ".tif"), zz::ReadFileBytes(alone));
    }

    // Names kept with their extension; one progress line for the batch.
    const std::string kept = dir / "kept";
    mkdir(kept.c_str(), 0755);
    const zz::ToolRun shown = zz::RunToolOnTerminal(
        {"convert", dir / "a.png", dir / "d.png", "--to", "sRGB.icc", "--output", kept, "--from", "srgb"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(zz::DirectoryNames(kept), (std::vector<std::string>{"a.png", "d.png"}));
    // Each update starts with a carriage return and draws over the last one. The terminal turns
    // the final line break into a carriage return and a line break, which is why \r is optional
    // before it. The batch counts files where a single conversion counts rows.
    EXPECT_TRUE(Matches(shown.err, "(\rconverting \\[[#.]+\\] +[0-9]+%  [0-2]/2 files  [0-9.]+ s)+\r?\n$")) << shown.err;
    EXPECT_TRUE(Matches(shown.err, "100%  2/2 files")) << shown.err;

    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // Mistakes in how the command is put together: each must end with exit code 2. The message is
    // a pattern, so a row may give just the part that matters.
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
    // A destination that turns out not to be a directory is found on the disk, not in the
    // arguments, so the exit code is 1 and not 2.
    const zz::ToolRun notDir = RunTool({"convert", dir / "a.png", "-o", dir / "a.png", "--to", "default_cmyk.icc"});
    EXPECT_EQ(notDir.status, 1);
    EXPECT_TRUE(Matches(notDir.err, "^zizavaz: cannot write into '[^']*a\\.png': not a directory\n$")) << notDir.err;
    // The list is the one from the first batch: the refused commands that named this directory
    // added nothing to it.
    EXPECT_EQ(zz::DirectoryNames(outDir), (std::vector<std::string>{"a.tif", "b.tif", "d.tif", "e.tif", "f.tif"}));
}

// On a terminal one bar covers reading, converting and writing: it shows
// 100 % once, when the file is complete; --quiet and a pipe show nothing.
TEST(ToolConvert, ProgressBarOnlyOnATerminal) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", ColorFixture(64, 300));
    const std::vector<std::string> args = {"convert", dir / "in.png", dir / "out.tif", "--to", "default_cmyk.icc"};
    const zz::ToolRun shown = zz::RunToolOnTerminal(args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The bar counts the 300 rows of the image. Anything else printed during the run breaks the
    // pattern, as it covers the text up to its end.
    EXPECT_TRUE(Matches(shown.err, "(\rconverting \\[[#.]+\\] +[0-9]+%  [0-9]+/300 rows  [0-9.]+ s)+\r?\n$"))
        << shown.err;
    EXPECT_TRUE(Matches(shown.err, "100%  300/300 rows  [0-9.]+ s\r?\n$")) << shown.err;
    // The first and the last "100%" being at the same place means there is exactly one. A bar that
    // ran to the end for reading and again for writing would show two.
    EXPECT_EQ(shown.err.find("100%"), shown.err.rfind("100%")) << shown.err;
    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    const zz::ToolRun silent = zz::RunToolOnTerminal(quiet);
    ASSERT_EQ(silent.status, 0) << silent.err;
    EXPECT_EQ(silent.err, "");
}

// Each line gives one row, even an empty one, so a row's index is the line's index. Reading stops
// at the first word that is not a number: "0.0 0.0 0.0 100.0  in gamut" gives four values and
// drops the text.
std::vector<std::vector<double>> ParseRows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        double v = 0;
        while (words >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

// The tool's percentages and gamut flags against TranslateColors and
// CheckColors called here on the same transform.
TEST(ToolTranslate, AgreesWithTranslateColorsAndCheckColors) {
    // Every component is a multiple of 257, so dividing gives a whole 8-bit value: 32896, 16448
    // and 8224 become 128, 64 and 32. The tool, reading 0 to 255, and the library, taking 0 to
    // 65535, then start from the same color.
    const std::vector<std::array<WORD, 3>> rgb = {{0, 0, 0}, {65535, 65535, 65535}, {0, 65535, 0}, {32896, 16448, 8224},
                                                  {65535, 0, 0}};
    std::string input = "# r g b\n";
    // Uses a comma after the first number and a plain space after the second, so both separators
    // are covered, as the heading covers comment lines.
    for (const auto& c : rgb) input += std::to_string(c[0] / 257) + ", " + std::to_string(c[1] / 257) + " " + std::to_string(c[2] / 257) + "\n";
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
    // The results are already in `out` and `gamut`, so the transform and then the profile it was
    // made from can be released before the comparison.
    DeleteColorTransform(t);
    CloseColorProfile(press);

    // ParseRows() drops the words after the numbers, so the lines are kept as text too for the
    // gamut verdict.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> l;
        std::istringstream s(run.out);
        for (std::string line; std::getline(s, line);) l.push_back(line);
        return l;
    }();
    for (size_t i = 0; i < rgb.size(); ++i) {
        const WORD w[4] = {out[i].cmyk.cyan, out[i].cmyk.magenta, out[i].cmyk.yellow, out[i].cmyk.black};
        ASSERT_GE(rows[i].size(), 4u) << lines[i];
        // Dividing by 655.35 turns 0 to 65535 into percent. Inks are printed with one decimal, so
        // the text may be off by half of that, 0.05, and the last 0.001 is room for floating
        // point.
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[i][c], w[c] / 655.35, 0.051) << lines[i];
        // The library gives 0 for a printable color and another value for one that is not; the
        // line has to carry the matching words.
        EXPECT_EQ(lines[i].find(gamut[i] == 0 ? "in gamut" : "out of gamut") != std::string::npos, true) << lines[i];
    }
}

// The two named spaces: lab as a source needs no profile, as a
// destination it is the bundled Lab identity profile.
TEST(ToolTranslate, LabAndSrgbByName) {
    const zz::ToolRun run = RunTool({"translate", "--from", "srgb", "--to", "lab", "255", "255", "255"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compared as text, so the two decimals and the sign count as well: a "-0.00" would fail.
    EXPECT_EQ(run.out, "100.00 0.00 0.00\n");
    const zz::ToolRun back = RunTool({"translate", "--from", "lab", "--to", "srgb"}, "100 0 0\n0 0 0\n");
    ASSERT_EQ(back.status, 0) << back.err;
    const auto rows = ParseRows(back.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(back.out.substr(0, back.out.find('\n')), "255.00 255.00 255.00") << "paper white is the screen's white";
    // Black is allowed to be 2 of 255 off, while white has to be exact.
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
    // The library's own answer for black, without compensation at index 0 and with it at index 1;
    // the second loop uses the same index for the tool's runs.
    COLOR ink[2] = {};
    for (int bpc = 0; bpc < 2; ++bpc) {
        HTRANSFORM t = CreateColorTransformA(&cs, press, nullptr, bpc ? ZIZAVAZ_BLACK_POINT_COMPENSATION : 0);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(TranslateColors(t, &black, 1, COLOR_RGB, &ink[bpc], COLOR_CMYK));
        DeleteColorTransform(t);
    }
    CloseColorProfile(press);
    // Makes sure the flag matters for this color and profile. If both inks were equal, the loop
    // below would pass even with a --bpc that did nothing.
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

    // Source and destination are the same space, so any change in the numbers is the work of the
    // proofed press.
    const std::vector<std::string> proof = {"translate", "--from", "srgb", "--to", "srgb", "--proof", "default_cmyk.icc"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = proof;
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args);
    };
    const zz::ToolRun relative = with({"255", "255", "255"});
    const zz::ToolRun absolute = with({"--proof-intent", "absolute", "255", "255", "255"});
    ASSERT_EQ(relative.status, 0) << relative.err;
    ASSERT_EQ(absolute.status, 0) << absolute.err;
    // Relative intent maps the paper to the screen's white, so white stays 255. Absolute intent
    // keeps the color of the paper, so the same input must come out different.
    EXPECT_EQ(relative.out, "255.00 255.00 255.00\n");
    EXPECT_NE(absolute.out, relative.out) << "the press's paper as printed";
    // This green is a color of the destination itself, so it can be out of gamut only when the
    // press is what the check tests.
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
    // The rows without --precision fix the defaults: two decimals for Lab and one for inks. In the
    // CGATS row the RGB fields are written in percent, so the input 255 appears as 100.0.
    const Row rows[] = {
        {{"--to", "lab", "255", "255", "255"}, "^100.00 0.00 0.00\n$"},
        {{"--to", "lab", "--precision", "0", "255", "255", "255"}, "^100 0 0\n$"},
        {{"--to", "lab", "--precision", "4", "255", "255", "255"}, "^100.0000 0.0000 0.0000\n$"},
        {{"--to", "default_cmyk.icc", "0", "0", "0"}, "^[0-9]+\\.[0-9] [0-9]+\\.[0-9] [0-9]+\\.[0-9] [0-9]+\\.[0-9]\n$"},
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
    // The chart is laid out awkwardly on purpose of the test: the field names run over two lines,
    // a comment stands between two sets, and set 3 starts on the line of set 2 and ends on the
    // next. A reader that took one line for one set would fail on it.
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
    // The same three colors as plain lines, which are tested against the library elsewhere. Inks
    // in lines have one decimal by default and those in a table two, so --precision 2 is what
    // makes the digits comparable.
    const zz::ToolRun lines = RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc", "--check",
                                       "--precision", "2"},
                                      "95.0 -0.5 2.0\n50 0 0\n30 60 -70\n");
    ASSERT_EQ(lines.status, 0) << lines.err;
    const auto expected = ParseRows(lines.out);
    ASSERT_EQ(expected.size(), 3u);
    // Layout is made regular on the way out: field names on one line and one set per line. The
    // count goes from 5 to 10 for four inks and the gamut flag. The comment on the first line is
    // expected back, and so is the text after END_DATA.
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
    // The original values must come back as written, "95.0" and "50" alike, and not reformatted to
    // the precision of the new fields.
    const char* ids[] = {"1 \"A 1\" 95.0 -0.5 2.0", "2 \"A 2\" 50 0 0", "3 \"A 3\" 30 60 -70"};
    const std::vector<std::string> outLines = [&] {
        std::vector<std::string> l;
        std::istringstream s(lines.out);
        for (std::string line; std::getline(s, line);) l.push_back(line);
        return l;
    }();
    for (int i = 0; i < 3; ++i) {
        // "c m y k  in gamut" or "... out of gamut (n)" as CGATS numbers.
        const std::string& line = outLines[static_cast<size_t>(i)];
        const size_t open = line.find('(');
        // A line ends in "in gamut" or in "out of gamut (7)"; the table wants a plain number, so
        // the first gives 0 and the second the 7 between its parentheses. The ink values are what
        // stands before the double space.
        const std::string flag = open == std::string::npos ? "0" : line.substr(open + 1, line.find(')') - open - 1);
        want += std::string(ids[i]) + " " + line.substr(0, line.find("  ")) + " " + flag + "\n";
    }
    want += "END_DATA\nCAL\n";
    EXPECT_EQ(run.out, want);

    // Back to Lab: the LAB fields are the destination's and are set in place.
    const zz::ToolRun back = RunTool({"translate", "--from", "default_cmyk.icc", "--to", "lab"}, run.out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(Matches(back.out, "\nSAMPLE_ID SAMPLE_LOC LAB_L LAB_A LAB_B CMYK_C CMYK_M CMYK_Y CMYK_K OUT_OF_GAMUT\n"))
        << back.out;
    // The way through the press and back is not exact, so L may be anything from 50 to 59 and a
    // and b must stay below 10 in size.
    EXPECT_TRUE(Matches(back.out, "\n2 \"A 2\" 5[0-9]\\.[0-9]{2} -?[0-9]\\.[0-9]{2} -?[0-9]\\.[0-9]{2} ")) << back.out;

    // A press characterization as distributed: every set translated, the
    // CMYK fields it already has set in place.
    const std::vector<uint8_t> fogra = zz::ReadFileBytes("/usr/share/color/icc/FOGRA39L.ti3");
    const zz::ToolRun press =
        RunTool({"translate", "--from", "lab", "--to", "default_cmyk.icc"}, std::string(fogra.begin(), fogra.end()));
    ASSERT_EQ(press.status, 0) << press.err;
    // The field count stays at the table's own 11, since the inks replace the values already
    // there. The last row is then its number 1617 and 10 values, which is what the pattern below
    // counts.
    EXPECT_NE(press.out.find("\nNUMBER_OF_FIELDS 11\n"), std::string::npos);
    EXPECT_NE(press.out.find("\nNUMBER_OF_SETS 1617\n"), std::string::npos);
    const size_t last = press.out.rfind("\n1617 ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_TRUE(Matches(press.out.substr(last), "^\n1617( -?[0-9]+\\.[0-9]+){10}\nEND_DATA\n$")) << press.out.substr(last);
}

TEST(ToolLab2Cmyk, RepeatedColorsCostNoModuleCalls) {
    // Six colors, of which three are distinct: 50 0 0 comes three times, once with commas, and
    // 62.5 -20 35 twice. That leaves 6 - 3 = 3 answers for the cache and 3 calls. The comment line
    // is not counted.
    const std::string input = "50 0 0\n62.5 -20 35\n50 0 0\n# again\n50, 0, 0\n62.5 -20 35\n10 5 5\n";
    const zz::ToolRun run = RunTool({"lab2cmyk", "--to", "default_cmyk.icc", "--stats"}, input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Matches(run.err, "colors: 6\ndistinct colors: 3\ncache hits: 3\nmodule calls: 3\n")) << run.err;
    const auto rows = ParseRows(run.out);
    ASSERT_EQ(rows.size(), 6u);
    // Repeated colors have to give the same inks whether they were computed or taken from the
    // cache.
    EXPECT_EQ(rows[0], rows[2]);
    EXPECT_EQ(rows[1], rows[4]);

    // One color from the command line: the library's own answer.
    const zz::ToolRun one = RunTool({"lab2cmyk", "62.5", "-20", "35", "--to", "default_cmyk.icc"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(ParseRows(one.out)[0], rows[1]);
}

// Every way a run can go wrong: its exit code, its one message, nothing on
// standard output, and the existing OUT untouched with nothing beside it.
TEST(ToolErrors, BadInputFailsCleanly) {
    zz::TempDir dir;
    const std::string outDir = dir / "out";
    mkdir(outDir.c_str(), 0755);
    // The OUT of most rows below. It exists beforehand, so a run that opened its output too early
    // would damage it, and one that left a temporary file would add a name beside it.
    const std::string keep = outDir + "/keep.tif";
    zz::WriteFile(keep, std::string("the user's file"));
    zz::WritePng(dir / "good.png", ColorFixture(64, 64));
    zz::WriteFile(dir / "text.txt", std::string("not an image, not a profile\n"));
    zz::WritePng(dir / "gray.png", Pixels{4, 4, 1, 8, std::vector<uint8_t>(16, 128), {}, 0});
    // A valid CMYK image, 2 pixels of 4 bytes, that carries no profile; the row using it must fail
    // for the profile and not for the data.
    std::string pam = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n";
    pam += std::string(8, '\x40');
    zz::WriteFile(dir / "cmyk.pam", pam);
    zz::WriteFile(dir / "nodepth.pam", std::string("P7\nWIDTH 2\nHEIGHT 1\nDEPTH \nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n"));
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "good.tif", "--to", "sRGB.icc"}).status, 0);
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "good.jpg", "--to", "sRGB.icc"}).status, 0);
    // Half of a file the tool can read still has an intact start, so the format is recognized and
    // the error has to come from that format's reader.
    for (const char* ext : {"png", "tif", "jpg"}) {
        const std::vector<uint8_t> whole = zz::ReadFileBytes(dir / (std::string("good.") + ext));
        zz::WriteFile(dir / (std::string("cut.") + ext), std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
    }
    // A device link's header: RGB to CMYK, no tags.
    std::vector<uint8_t> link(132, 0);
    // The size 132, an empty field, version 4.2, the class "link", then the two color spaces at
    // bytes 16 and 20. The "acsp" signature at byte 36 is what marks the file as a profile.
    const uint8_t head[] = {0, 0, 0, 132, 0, 0, 0, 0, 4, 0x20, 0, 0, 'l', 'i', 'n', 'k', 'R', 'G', 'B', ' ', 'C', 'M', 'Y', 'K'};
    std::memcpy(link.data(), head, sizeof head);
    std::memcpy(link.data() + 36, "acsp", 4);
    zz::WriteFile(dir / "link.icc", link);
    const std::string cmyk = "default_cmyk.icc";
    // `status` is 1 for something wrong with a file, a profile or the data read, and 2 for a wrong
    // command line, which also prints the usage. The same bad number is thus 2 as an argument and
    // 1 on standard input.
    struct Row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Row rows[] = {
        {"missing file", {"convert", dir / "none.png", keep, "--to", cmyk}, 1,
         "^zizavaz: cannot read '[^']*none\\.png': no such file or directory\n$"},
        {"not an image", {"convert", dir / "text.txt", keep, "--to", cmyk}, 1, "not a PNG, TIFF, JPEG, PPM or PAM image"},
        {"truncated PNG", {"convert", dir / "cut.png", keep, "--to", cmyk}, 1, "cut\\.png': PNG: "},
        {"truncated TIFF", {"convert", dir / "cut.tif", keep, "--to", cmyk}, 1, "cut\\.tif': TIFF: "},
        {"truncated JPEG", {"convert", dir / "cut.jpg", keep, "--to", cmyk}, 1, "cut\\.jpg': JPEG: "},
        {"not a profile", {"convert", dir / "good.png", keep, "--to", dir / "text.txt"}, 1,
         "^zizavaz: cannot open profile '[^']*text\\.txt': "},
        {"missing profile", {"convert", dir / "good.png", keep, "--to", "none.icc"}, 1,
         "^zizavaz: cannot open profile 'none\\.icc': the file does not exist \\(error 2\\)\n$"},
        {"directory as a profile", {"convert", dir / "good.png", keep, "--to", outDir}, 1,
         "^zizavaz: cannot open profile '[^']*out': is a directory\n$"},
        {"directory as a source profile", {"translate", "--from", dir.path(), "--to", cmyk, "1", "2", "3"}, 1,
         "^zizavaz: cannot open profile '[^']*': is a directory\n$"},
        {"device link", {"convert", dir / "good.png", keep, "--to", dir / "link.icc"}, 1,
         "^zizavaz: cannot open profile '[^']*link\\.icc': a device link profile; device links are not supported here"},
        {"profile of a non-profile", {"profile", dir / "text.txt"}, 1, "^zizavaz: cannot open profile '[^']*text\\.txt'"},
        {"PAM field without a value", {"convert", dir / "nodepth.pam", keep, "--to", cmyk}, 1,
         "^zizavaz: cannot read '[^']*nodepth\\.pam': bad PAM header field 'DEPTH '\n$"},
        {"CMYK without a profile", {"convert", dir / "cmyk.pam", keep, "--to", "sRGB.icc"}, 1,
         "a CMYK image without an embedded profile needs --from PROFILE"},
        {"gray without a profile", {"convert", dir / "gray.png", keep, "--to", cmyk}, 1,
         "a gray image without an embedded profile needs --from PROFILE"},
        {"source profile of another space", {"convert", dir / "good.png", keep, "--to", cmyk, "--from", cmyk}, 1,
         "the image is RGB, 'default_cmyk\\.icc' is CMYK"},
        {"CMYK into PNG", {"convert", dir / "good.png", outDir + "/x.png", "--to", cmyk}, 1,
         "PNG holds gray or RGB, not the CMYK of 'default_cmyk\\.icc'; CMYK goes to \\.tif, \\.tiff or \\.pam"},
        {"unwritable OUT directory", {"convert", dir / "good.png", outDir + "/no/x.tif", "--to", cmyk}, 1,
         "^zizavaz: cannot write '[^']*no/x\\.tif': no such file or directory\n$"},
        {"bad number", {"translate", "--from", "srgb", "--to", "srgb", "1", "x", "3"}, 2,
         "^zizavaz: translate: 'x' is not a number\nUsage: zizavaz translate "},
        {"number out of range", {"lab2cmyk", "--to", cmyk, "50", "0", "200"}, 2, "Usage: zizavaz lab2cmyk "},
        {"bad line on standard input", {"translate", "--from", "lab", "--to", cmyk}, 1,
         "^zizavaz: standard input, line 1: 'five' is not a number\n$"},
        {"CGATS without the source's fields", {"translate", "--from", "srgb", "--to", cmyk}, 1,
         "^zizavaz: standard input: the CGATS table has no RGB_R field for the RGB of 'srgb'\n$"},
        {"CGATS row short of its fields", {"translate", "--from", "lab", "--to", cmyk}, 1,
         "^zizavaz: standard input, line 7: a row of 2 values for 3 fields\n$"},
        {"CGATS value out of range", {"translate", "--from", "lab", "--to", cmyk, "--precision", "1"}, 1,
         "^zizavaz: standard input, set 1: Lab values lie in "},
        {"bad depth", {"convert", dir / "good.png", keep, "--to", cmyk, "--depth", "12"}, 2, "Usage: zizavaz convert "},
        {"proof intent without a proof", {"convert", dir / "good.png", keep, "--to", cmyk, "--proof-intent", "absolute"},
         2, "--proof-intent requires --proof\nUsage: zizavaz convert "},
        {"unknown proof intent",
         {"translate", "--from", "srgb", "--to", "srgb", "--proof", cmyk, "--proof-intent", "perceptual", "1", "2", "3"},
         2, "Usage: zizavaz translate "},
        {"unknown option", {"convert", dir / "good.png", keep, "--to", cmyk, "--frob"}, 2, "--frob.*\nUsage: zizavaz convert "},
        {"missing argument", {"convert", dir / "good.png", "--to", cmyk}, 2, "OUT.*\nUsage: zizavaz convert "},
        {"unknown command", {"frobnicate"}, 2, "^zizavaz: unknown command 'frobnicate'\nUsage: "},
        {"unknown extension", {"convert", dir / "good.png", outDir + "/x.bmp", "--to", cmyk}, 2, "Usage: zizavaz convert "},
    };
    // Standard input per row: a bad line, or the CGATS table a row names.
    const auto input = [](const std::string& what) -> std::string {
        const std::string head = "CGATS.17\nBEGIN_DATA_FORMAT\nLAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
        if (what == "CGATS without the source's fields") return head + "50 0 0\nEND_DATA\n";
        if (what == "CGATS row short of its fields") return head + "50 0 0\n50 0\nEND_DATA\n";
        if (what == "CGATS value out of range") return head + "150 0 0\nEND_DATA\n";
        return "five 5 5\n";
    };
    // All rows share one directory and one kept file, and both are checked after each run, so the
    // row that leaves something behind is the one reported.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const zz::ToolRun run = RunTool(row.args, input(row.what));
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_TRUE(Matches(run.err, row.message)) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{"keep.tif"});
        EXPECT_EQ(zz::ReadFileBytes(keep).size(), std::string("the user's file").size());
    }
    // The profile command still shows a device link.
    const zz::ToolRun shown = RunTool({"profile", dir / "link.icc"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Matches(shown.out, "link")) << shown.out;
}

// Hostile images, built byte by byte: small files that declare huge sizes,
// data cut short. Each fails at once, naming the file, with an address
// space far below what the declared size would take (a reader that sized
// memory from the header says "out of memory" instead), and leaves nothing.
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
    // High byte first, the order PNG uses for its numbers: 132 becomes 0, 0, 0, 132.
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    // `size` goes in as the room available, the upper bound for this input, and comes back as the
    // length really used; the buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, while the checksum covers the type and the data. `start`
    // is taken after the length for that reason. The checksum has to be right, or a reader would
    // stop there and not reach the fault under test.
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
    // Bit depth 8, the color type, then 0 for the compression, the filter method and no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(colorType), 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    for (const auto& [type, data] : before) PngChunk(png, type, data);
    // Each row has one filter byte ahead of its samples: 30001 bytes for 30000 gray pixels.
    const size_t row = 1 + static_cast<size_t>(width) * (colorType == 2 ? 3 : 1);
    std::vector<uint8_t> raw;
    // `rows` may be less than `height`; the image is then well formed but its data ends early. The
    // byte 0 in front says that the row is not filtered.
    for (uint32_t y = 0; y < rows; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), row - 1, 0x80);
    }
    PngChunk(png, "IDAT", Deflate(raw));
    PngChunk(png, "IEND", {});
    return png;
}

// A little-endian 8-bit gray TIFF of one strip holding `strip` (deflated
// rows, or stored ones with `compression` 1).
std::vector<uint8_t> GrayTiff(uint32_t width, uint32_t height, uint16_t compression, const std::vector<uint8_t>& strip) {
    std::vector<uint8_t> tif = {'I', 'I', 42, 0};
    auto le = [&tif](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) tif.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // The strip comes right after the 8-byte header and the directory after the strip, so a strip
    // of 120000 bytes puts the directory at 120008.
    le(static_cast<uint32_t>(8 + strip.size()), 4);
    tif.insert(tif.end(), strip.begin(), strip.end());
    // Each entry is a tag, its type (3 for 16 bits, 4 for 32) and its value, and TIFF wants them
    // in rising order of tag. The strip offset 8 matches the layout above, and rows per strip
    // equal to the height make it a single strip, however little data it has.
    const uint32_t entries[][3] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},   {259, 3, compression},
                                   {262, 3, 1},     {273, 4, 8},      {277, 3, 1},   {278, 4, height},
                                   {279, 4, static_cast<uint32_t>(strip.size())}};
    le(std::size(entries), 2);
    for (const auto& e : entries) {
        le(e[0], 2);
        le(e[1], 2);
        le(1, 4);
        le(e[2], 4);  // a SHORT value sits in the low half, little-endian
    }
    // Ends the list: there is no further directory.
    le(0, 4);
    return tif;
}

// A JPEG's SOF0/SOF2 dimensions replaced by `size` x `size`.
std::vector<uint8_t> WithJpegSize(std::vector<uint8_t> jpeg, uint16_t size) {
    // Walks the segments from byte 2, after the start marker, and stops at the first byte that
    // does not begin a marker. The bound keeps the size fields, up to `i + 8`, inside the buffer.
    for (size_t i = 2; i + 9 < jpeg.size() && jpeg[i] == 0xFF;) {
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xC0 || marker == 0xC2) {
            // After the marker come a length of 2 bytes and a precision of 1, so the height is at
            // `i + 5` and the width at `i + 7`, both with the high byte first.
            for (size_t at : {i + 5, i + 7}) {
                jpeg[at] = static_cast<uint8_t>(size >> 8);
                jpeg[at + 1] = static_cast<uint8_t>(size);
            }
            return jpeg;
        }
        // A segment's length includes its own two bytes but not the marker. One of length 16 at
        // byte 2 is followed by the next at 2 + 2 + 16 = 20.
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
    // The first three tenths of the photo, closed with an end marker: the file ends as a JPEG
    // should, yet most of its rows are missing.
    std::vector<uint8_t> cut(photo.begin(), photo.begin() + static_cast<long>(photo.size() * 3 / 10));
    cut.insert(cut.end(), {0xFF, 0xD9});
    // Just a header: 900 million pixels are declared and not one byte of them follows.
    zz::WriteFile(dir / "huge.pgm", std::string("P5\n30000 30000\n255\n"));
    zz::WriteFile(dir / "huge.png", PngFile(30000, 30000, 0, 4));
    // A 1 MiB chunk makes the file big enough that its size alone does not rule the image out,
    // since deflate can shrink even data about a thousandfold. The reader then has to go on and
    // find for itself that the rows run out.
    zz::WriteFile(dir / "padded.png", PngFile(30000, 30000, 0, 4, {{"zzZz", std::vector<uint8_t>(1 << 20)}}));
    zz::WriteFile(dir / "huge.tif", GrayTiff(30000, 30000, 8, Deflate(std::vector<uint8_t>(4 * 30000, 0x80))));
    zz::WriteFile(dir / "stored.tif", GrayTiff(30000, 30000, 1, std::vector<uint8_t>(4 * 30000, 0x80)));
    // 40000 x 40000 is 1.6 billion pixels, so its row raises --max-pixels to 2 billion; otherwise
    // the pixel limit would answer before the file's size does.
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
        {"huge.jpg", "the file is too small to hold 40000 x 40000 pixels", {"--max-pixels", "2000000000"}},
        {"wide.jpg", "JPEG: .*premature end", {}},
        {"cut.jpg", "JPEG: .*premature end", {}},
        {"small.png", "the image is 16 x 16 pixels, more than the limit of 255 \\(--max-pixels raises it\\)",
         {"--max-pixels", "255"}},
    };
    // The loop leaves the same output name each time, so a file left by one row would be seen at
    // once by its directory check.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<std::string> args = {"convert", dir / row.file, outDir + "/out.tif", "--to", "default_cmyk.icc",
                                         "--quiet"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        // The gray images' data is read after their profile is checked.
        if (std::find(args.begin(), args.end(), "--from") == args.end()) args.insert(args.end(), {"--from", "sRGB.icc"});
        // 256 MiB, while the gray images declare 900 million bytes. Memory sized from the header
        // would not fit, and the message would then be another one.
        const zz::ToolRun run = zz::RunToolWithAddressLimit(args, uint64_t{256} << 20);
        EXPECT_EQ(run.status, 1);
        // The pattern runs from the start to a single line break at the end, so a library's own
        // warning next to the message fails the row.
        EXPECT_TRUE(Matches(run.err, std::string("^zizavaz: cannot read '[^']*") + row.file + "': " + row.message +
                                         "[^\n]*\n$"))
            << run.err;
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{});
    }
    // The limit is the most pixels taken, not fewer.
    EXPECT_EQ(RunTool({"convert", dir / "small.png", outDir + "/out.tif", "--to", "sRGB.icc", "--max-pixels", "256"})
                  .status,
              0);
}

// A profile embedded but damaged is not replaced by sRGB without a word:
// the run fails naming the file, in every format, and --from overrides.
TEST(ToolReaders, DamagedEmbeddedProfileIsAnErrorUnlessFromIsGiven) {
    zz::TempDir dir;
    std::vector<uint8_t> profile = zz::ReadFileBytes(Bundled("sRGB.icc"));
    std::vector<uint8_t> longer = profile;
    zz::PutBE32(longer, 0, static_cast<uint32_t>(profile.size() + 4));  // the size field 4 bytes too big
    // A profile name and its closing zero, then 0 for the compression method; the deflated profile
    // follows.
    std::vector<uint8_t> iccp = {'i', 'c', 'c', 0, 0};
    const std::vector<uint8_t> packed = Deflate(longer);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    zz::WriteFile(dir / "iccp.png", PngFile(8, 8, 2, 8, {{"iCCP", iccp}}));

    zz::WritePng(dir / "good.png", ColorFixture(8, 8));
    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "chunks.jpg", "--to", "sRGB.icc"}).status, 0);
    std::vector<uint8_t> jpeg = zz::ReadFileBytes(dir / "chunks.jpg");
    // In a JPEG the 11 letters of ICC_PROFILE and a zero are followed by the chunk's number and
    // the number of chunks, at offsets 12 and 13 from the name.
    const auto tag = std::search(jpeg.begin(), jpeg.end(), "ICC_PROFILE", "ICC_PROFILE" + 11);
    ASSERT_NE(tag, jpeg.end());
    tag[12] = 2;  // chunk 2 of 1
    tag[13] = 1;
    zz::WriteFile(dir / "chunks.jpg", jpeg);

    ASSERT_EQ(RunTool({"convert", dir / "good.png", dir / "tag.tif", "--to", "sRGB.icc"}).status, 0);
    std::vector<uint8_t> tiff = zz::ReadFileBytes(dir / "tag.tif");
    // The first 40 bytes of the profile are enough to find it in the TIFF, where it lies as it is.
    // Only its size field, the first 4 bytes, is replaced, so the rest of the file keeps its
    // layout.
    const auto at = std::search(tiff.begin(), tiff.end(), profile.begin(), profile.begin() + 40);
    ASSERT_NE(at, tiff.end());
    std::copy(longer.begin(), longer.begin() + 4, at);
    zz::WriteFile(dir / "tag.tif", tiff);

    // Whole by its size, but its tag table runs past its end: the library
    // refuses the transform, naming the file all the same.
    std::vector<uint8_t> table = zz::ReadFileBytes(dir / "tag.tif");
    // tag.tif already has the wrong size field, so the search goes by the start of `longer`. The
    // right size is put back first, and then the tag count at byte 128 is set to 65536, which
    // would need 786432 bytes of table.
    const auto start = std::search(table.begin(), table.end(), longer.begin(), longer.begin() + 40);
    std::copy(profile.begin(), profile.begin() + 4, start);
    zz::PutBE32(table, static_cast<size_t>(start - table.begin()) + 128, 0x10000);
    zz::WriteFile(dir / "table.tif", table);

    // The first three are refused as the profile is read from the image. The fourth passes that
    // step and is refused by the library, so its message names the transform and an error number
    // instead.
    const std::string unreadable = "': its embedded profile cannot be read \\([^\n]+\\); --from PROFILE";
    const std::pair<const char*, std::string> rows[] = {
        {"iccp.png", "^zizavaz: cannot convert '[^']*iccp\\.png" + unreadable},
        {"chunks.jpg", "^zizavaz: cannot convert '[^']*chunks\\.jpg" + unreadable},
        {"tag.tif", "^zizavaz: cannot convert '[^']*tag\\.tif" + unreadable},
        {"table.tif", "^zizavaz: cannot make a transform from the profile embedded in '[^']*table\\.tif' to "
                      "'default_cmyk\\.icc': not a valid ICC profile \\(error 2011\\)\n$"},
    };
    for (const auto& [file, message] : rows) {
        SCOPED_TRACE(file);
        const zz::ToolRun run = RunTool({"convert", dir / file, dir / "out.tif", "--to", "default_cmyk.icc"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Matches(run.err, message)) << run.err;
        EXPECT_EQ(access((dir / "out.tif").c_str(), F_OK), -1);
        // The same file with --from must convert, which shows that the damage is in the profile
        // and not in the image.
        const zz::ToolRun from =
            RunTool({"convert", dir / file, dir / "out.tif", "--to", "default_cmyk.icc", "--from", "sRGB.icc"});
        EXPECT_EQ(from.status, 0) << from.err;
        // The output is removed so that the next file's check for its absence starts from nothing.
        unlink((dir / "out.tif").c_str());
    }
}

// An output that is an input or the other output, by file, not name, is
// refused before anything is written.
TEST(ToolConvert, RefusesAnOutputThatIsAnInputOrTheOtherOutput) {
    zz::TempDir dir;
    zz::WritePng(dir / "in.png", ColorFixture(8, 8));
    const std::vector<uint8_t> in = zz::ReadFileBytes(dir / "in.png");
    // A hard link: another name for the same file, which comparing paths, even resolved ones,
    // would not reveal.
    ASSERT_EQ(link((dir / "in.png").c_str(), (dir / "link.png").c_str()), 0);
    zz::WriteFile(dir / "to.icc", zz::ReadFileBytes(Bundled("sRGB.icc")));
    mkdir((dir / "sub").c_str(), 0755);
    struct Row {
        std::vector<std::string> args;
        const char* message;
    };
    // The arguments go between IN and --to. The last row has no message because it must succeed:
    // to.icc.png merely starts like the name of the profile and is another file.
    const Row rows[] = {
        {{dir / "out.png", "--check", dir / "out.png"}, "the --check mask '[^']*out\\.png' is the same file as OUT"},
        {{dir / "out.png", "--check", dir / "sub/../out.png"}, "the --check mask '[^']*sub/\\.\\./out\\.png' is the same file as OUT"},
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
        // Both the content of IN and the list of names are checked, since a refusal that came
        // after the output was opened could have emptied the one or added to the other.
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
    // Asked of the directory itself, as the limit depends on the file system.
    const long limit = pathconf(out.c_str(), _PC_NAME_MAX);
    // Lengths around the point where a suffix for a temporary name no longer fits, and the limit
    // itself. With a limit of 255 they are 239, 240, 254 and 255.
    for (const long length : {limit - 16, limit - 15, limit - 1, limit}) {
        SCOPED_TRACE(length);
        // The 4 taken off are for ".png", so the whole name has exactly `length` characters. The
        // mask's name is as long and has another letter, so both temporary names meet the limit in
        // one run.
        const std::string name = std::string(static_cast<size_t>(length) - 4, 'a') + ".png";
        const zz::ToolRun run = RunTool({"convert", dir / "in.png", out + "/" + name, "--to", "sRGB.icc", "--check",
                                         out + "/" + std::string(static_cast<size_t>(length) - 4, 'm') + ".png"});
        EXPECT_EQ(run.status, 0) << run.err;
        // Two names, the output and the mask: nothing temporary is left, and neither has replaced
        // the other.
        EXPECT_EQ(zz::DirectoryNames(out).size(), 2u);
        EXPECT_EQ(zz::ReadPng(out + "/" + name).width, 8u);
        for (const std::string& n : zz::DirectoryNames(out)) unlink((out + "/" + n).c_str());
    }
}

// Interrupted while waiting for its input (a FIFO nobody writes), the tool
// dies of the signal with its temporary outputs gone and OUT untouched.
TEST(ToolErrors, SignalLeavesNoPartialOutput) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        zz::TempDir dir;
        const std::string outDir = dir / "out";
        mkdir(outDir.c_str(), 0755);
        zz::WriteFile(outDir + "/keep.tif", std::string("the user's file"));
        // Opening a FIFO to read waits until somebody opens it to write. Nobody does, so the tool
        // is held at a known point, with its outputs prepared, for as long as the test needs.
        ASSERT_EQ(mkfifo((dir / "in.ppm").c_str(), 0600), 0);
        const int pid = zz::StartTool(
            {"convert", dir / "in.ppm", outDir + "/keep.tif", "--to", "default_cmyk.icc", "--check", outDir + "/m.png"});
        // Waits up to 500 times 10 ms, or 5 seconds, for three names: the kept file and the
        // temporary files of OUT and of the mask. A signal sent sooner could arrive before they
        // exist, and the cleanup would not be tested.
        for (int i = 0; i < 500 && zz::DirectoryNames(outDir).size() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(zz::DirectoryNames(outDir).size(), 3u) << "both temporary files exist before the input is read";
        kill(pid, sig);
        const zz::ToolRun run = zz::WaitTool(pid);
        // The tool must end by the signal itself and not with an exit code, so that a shell or a
        // script that started it can tell it was interrupted.
        EXPECT_EQ(run.signal, sig);
        EXPECT_EQ(zz::DirectoryNames(outDir), std::vector<std::string>{"keep.tif"});
        EXPECT_EQ(zz::ReadFileBytes(outDir + "/keep.tif").size(), std::string("the user's file").size());
    }
}

TEST(ToolUsage, HelpAndVersion) {
    struct Row {
        std::vector<std::string> args;
        std::string out;
    };
    // Help is an answer and not an error, so it goes to standard output with exit code 0, whereas
    // the usage shown after a mistake goes to standard error with 2. The help patterns ask for
    // headings and option names, not the full text, so wording can change without touching the
    // test.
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
