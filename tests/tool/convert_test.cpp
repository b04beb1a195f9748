// zizavaz convert's pixels: each image, format and color control against
// lcms2 on the same pixels (tificc's own output for black point
// compensation and proofs), read back with libpng, libtiff and libjpeg.
#include <lcms2.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "ref_profile.h"
#include "tool_fixture.h"
#include "zz_test_support.h"

namespace {

using zz::Bundled;
using zz::ColorFixture;
using zz::kAdobeRgb;
using zz::kPhoto;
using zz::Matches;
using zz::MaxDifference;
using zz::Pixels;
using zz::Reference;
using zz::RefProfile;
using zz::RunTool;

// The photo as JPEG and as a PNG of the same pixels, into the bundled CMYK
// profile: lcms2 on the decoded pixels agrees within one step, and the TIFF
// is what print tools expect.
TEST(ToolConvert, PhotoIntoCmykTiffMatchesLcms2) {
    // A missing photo fails the test instead of skipping it, so a machine without the package
    // cannot pass unnoticed.
    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    zz::TempDir dir;
    const Pixels photo = zz::ReadJpeg(kPhoto);
    // PNG is lossless, so this file holds exactly the samples ReadJpeg decoded, and the one
    // reference below serves both inputs.
    zz::WritePng(dir / "photo.png", photo);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile press(Bundled("default_cmyk.icc"));
    const size_t count = static_cast<size_t>(photo.width) * photo.height;
    const std::vector<uint8_t> want = Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, photo.data,
                                                count);
    // Both rounds write the same press.tif, so each output has to be read and checked before the
    // next run replaces it.
    for (const std::string& in : {kPhoto, dir / "photo.png"}) {
        SCOPED_TRACE(in);
        const zz::ToolRun run = RunTool({"convert", in, dir / "press.tif", "--to", "default_cmyk.icc"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err,
                  "zizavaz: note: '" + in + "' has no embedded profile: converting it as sRGB (--from names another)\n")
            << "no progress bar when standard error is not a terminal, only the note";
        const Pixels tiff = zz::ReadTiff(dir / "press.tif");
        EXPECT_EQ(tiff.photometric, 5) << "separated";
        EXPECT_EQ(tiff.channels, 4u);
        EXPECT_EQ(tiff.bits, 8u);
        // The embedded profile is compared byte for byte with the bundled file, not just for being
        // a CMYK profile.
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
    // No --depth is passed, so bits is both the depth of the PNG written here and the depth each
    // TIFF must come out with.
    for (const Case& c : {Case{"default_cmyk.icc", 8}, Case{"sRGB.icc", 16}}) {
        SCOPED_TRACE(c.to);
        zz::WritePng(dir / "in.png", ColorFixture(900, 1400, c.bits));
        // Filled in the order of the compression list, which the checks after the loop rely on: 0
        // is none, 1 deflate, 2 LZW.
        std::vector<Pixels> read;
        for (const char* compression : {"none", "deflate", "lzw"}) {
            SCOPED_TRACE(compression);
            const std::string out = dir / (std::string(compression) + ".tif");
            const zz::ToolRun run = RunTool({"convert", dir / "in.png", out, "--to", c.to, "--from", "srgb",
                                             "--compression", compression});
            ASSERT_EQ(run.status, 0) << run.err;
            read.push_back(zz::ReadTiff(out));
            // With a single strip, strips written in the wrong order could not show, and the
            // comparisons below would prove less.
            EXPECT_GT(read.back().strips, 1u);
            EXPECT_EQ(read.back().bits, c.bits);
        }
        EXPECT_EQ(read[0].compression, 1);  // none
        EXPECT_EQ(read[1].compression, 8);  // deflate
        EXPECT_EQ(read[2].compression, 5);  // LZW
        // All three methods are lossless and start from the same conversion, so the decoded
        // samples must be equal, with no tolerance.
        EXPECT_EQ(read[0].data, read[1].data);
        EXPECT_EQ(read[0].data, read[2].data);
        // An uncompressed file is at least as large as its samples: 900 * 1400 * 4 = 5,040,000
        // bytes for 8-bit CMYK, 900 * 1400 * 3 * 2 = 7,560,000 for 16-bit RGB. A file only
        // labelled as uncompressed would fall short. Deflate must go below that figure; the size
        // LZW reaches is not checked.
        EXPECT_GE(zz::ReadFileBytes(dir / "none.tif").size(), read[0].data.size());
        EXPECT_LT(zz::ReadFileBytes(dir / "deflate.tif").size(), read[0].data.size());
    }
}

// An image of more rows than a band (about a megapixel) streams through
// in several, cut across strips, tiles and alpha rows elsewhere: each
// comes out as one conversion of the whole image gives it.
TEST(ToolConvert, BandsStreamedThroughThreadsConvertAsOneWhole) {
    zz::TempDir dir;
    // 1100 * 1000 is 1,100,000 pixels, just over a megapixel, so the image does not fit in one
    // band. Smaller dimensions could turn this into a single-band test that still passes.
    constexpr uint32_t kWidth = 1100, kHeight = 1000;
    constexpr size_t kCount = size_t{kWidth} * kHeight;
    const Pixels rgb = ColorFixture(kWidth, kHeight);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile press(Bundled("default_cmyk.icc"));
    RefProfile screen(Bundled("sRGB.icc"));
    // Computed in one call over the whole image and used twice: for the striped TIFF and for the
    // colors of the image with alpha.
    const std::vector<uint8_t> cmykWanted = Reference(srgb.profile, TYPE_RGB_8, press.profile, TYPE_CMYK_8, rgb.data,
                                                      kCount);

    zz::WriteRgbTiff(dir / "striped.tif", rgb);
    ASSERT_EQ(RunTool({"convert", dir / "striped.tif", dir / "cmyk.tif", "--to", "default_cmyk.icc", "--quiet"}).status,
              0);
    const Pixels cmyk = zz::ReadTiff(dir / "cmyk.tif");
    EXPECT_GT(cmyk.strips, 2u);
    EXPECT_LE(MaxDifference(cmyk.data, cmykWanted, 8), 1);

    // The tiled input reuses the CMYK samples the tool has just written. The profile is set
    // explicitly because the next run has no --from and must find its source in the file.
    Pixels tiled = cmyk;
    tiled.icc = zz::ReadFileBytes(Bundled("default_cmyk.icc"));
    zz::WriteTiledCmykTiff(dir / "tiled.tif", tiled);
    ASSERT_EQ(RunTool({"convert", dir / "tiled.tif", dir / "rgb.png", "--to", "sRGB.icc"}).status, 0);
    // The reference starts from cmyk.data, the samples actually stored in the tiles, not from the
    // first RGB image. The rounding of the first conversion therefore does not add to the
    // tolerance of the second.
    EXPECT_LE(MaxDifference(zz::ReadPng(dir / "rgb.png").data,
                            Reference(press.profile, TYPE_CMYK_8, screen.profile, TYPE_RGB_8, cmyk.data, kCount), 8),
              1);

    // The same colors as rgb with a fourth channel, so cmykWanted stays valid for this image too.
    Pixels rgba{kWidth, kHeight, 4, 8, {}, {}, 0};
    for (size_t i = 0; i < kCount; ++i) {
        rgba.data.insert(rgba.data.end(), rgb.data.begin() + static_cast<long>(i * 3),
                         rgb.data.begin() + static_cast<long>(i * 3 + 3));
        // Alpha starts each row at 7 times the row number and climbs by 6 across it, modulo 256:
        // row 0 runs from 0 to 6, row 1 from 7 to 13, and row 37 starts at 259 - 256 = 3. Rows
        // repeat only after 256, so alpha attached to a neighboring row or a wrongly cut band
        // shows up in the comparison.
        rgba.data.push_back(static_cast<uint8_t>(i * 7 / kWidth));
    }
    zz::WritePng(dir / "alpha.png", rgba);
    ASSERT_EQ(RunTool({"convert", dir / "alpha.png", dir / "alpha.tif", "--to", "default_cmyk.icc", "--quiet"}).status,
              0);
    const Pixels kept = zz::ReadTiff(dir / "alpha.tif");
    // Four inks and alpha. The split below steps by five samples, so any other layout has to stop
    // the test here.
    ASSERT_EQ(kept.channels, 5u);
    std::vector<uint8_t> colors, alpha, alphaWanted;
    for (size_t i = 0; i < kCount; ++i) {
        colors.insert(colors.end(), kept.data.begin() + static_cast<long>(i * 5),
                      kept.data.begin() + static_cast<long>(i * 5 + 4));
        alpha.push_back(kept.data[i * 5 + 4]);
        alphaWanted.push_back(rgba.data[i * 4 + 3]);
    }
    // Colors may be off by one rounding step, and they are held to the reference made without
    // alpha, so coverage must not scale the inks. Alpha goes through no color conversion and must
    // match exactly.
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
    // The comparison is made at 16 bits, where neighboring 8-bit levels lie 257 apart, so a
    // tolerance of 1 leaves no room for a detour through 8 bits.
    EXPECT_LE(MaxDifference(cmyk.data,
                            Reference(srgb.profile, TYPE_RGB_16, press.profile, TYPE_CMYK_16, in.data, count), 16),
              1);

    // There is no --from here: the CMYK source profile has to come from the TIFF that the first
    // run wrote.
    const zz::ToolRun back = RunTool({"convert", dir / "cmyk16.tif", dir / "rgb16.tif", "--to", "sRGB.icc"});
    ASSERT_EQ(back.status, 0) << back.err;
    const Pixels rgb = zz::ReadTiff(dir / "rgb16.tif");
    ASSERT_EQ(rgb.bits, 16u);
    EXPECT_LE(MaxDifference(rgb.data,
                            Reference(press.profile, TYPE_CMYK_16, screen.profile, TYPE_RGB_16, cmyk.data, count), 16),
              1);
    // An 8-bit value b widened to 16 bits is b * 257, as 128 becomes 32896 (0x8080), so a
    // remainder after dividing by 257 means the sample carries finer detail.
    size_t fine = 0;  // samples an 8-bit path could not have produced
    for (size_t i = 0; i < rgb.data.size(); i += 2) {
        uint16_t v = 0;
        // The samples sit in a byte vector, so they are copied out rather than read through a cast
        // pointer, which could break alignment and aliasing rules.
        std::memcpy(&v, &rgb.data[i], 2);
        fine += v % 257 != 0;
    }
    // size() counts bytes, two per sample, so a quarter of it is half the samples: 64 * 16 * 3 =
    // 3072 samples in 6144 bytes, of which more than 1536 must be fine. Some can be multiples of
    // 257 by chance, so not all are required.
    EXPECT_GT(fine, rgb.data.size() / 4);

    ASSERT_EQ(RunTool({"convert", dir / "rgb16.tif", dir / "rgb8.png", "--to", "sRGB.icc", "--depth", "8"}).status, 0);
    EXPECT_EQ(zz::ReadPng(dir / "rgb8.png").bits, 8u);
}

// A proof stays in the color space of --to and only looks like the press. It is therefore compared
// with a plain conversion, with lcms2's own proofing, and with the profile it should embed.
TEST(ToolConvert, ProofShowsThePressOnTheScreen) {
    zz::TempDir dir;
    const Pixels in = ColorFixture(32, 32);
    zz::WritePng(dir / "in.png", in);
    ASSERT_EQ(RunTool({"convert", dir / "in.png", dir / "plain.png", "--to", "sRGB.icc"}).status, 0);
    const zz::ToolRun run = RunTool({"convert", dir / "in.png", dir / "proof.png", "--to", "sRGB.icc", "--proof",
                                     "default_cmyk.icc"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Pixels plain = zz::ReadPng(dir / "plain.png");
    const Pixels proof = zz::ReadPng(dir / "proof.png");
    // This shows that the fixture holds colors the press changes clearly. Without it, a proof that
    // did nothing could agree with a reference that hardly differs from the plain conversion.
    EXPECT_GT(MaxDifference(plain.data, proof.data, 8), 20);
    RefProfile srgb(cmsCreate_sRGBProfile());
    RefProfile screen(Bundled("sRGB.icc"));
    RefProfile press(Bundled("default_cmyk.icc"));
    // The press passed as the last argument turns the reference into a proof: sRGB to the screen
    // by way of the press.
    EXPECT_LE(MaxDifference(proof.data,
                            Reference(srgb.profile, TYPE_RGB_8, screen.profile, TYPE_RGB_8, in.data, 32 * 32,
                                      press.profile),
                            8),
              1);
    EXPECT_EQ(proof.icc, zz::ReadFileBytes(Bundled("sRGB.icc"))) << "the --to profile is embedded";
    // Only the embedded profile is checked for JPEG, because its lossy compression would blur a
    // comparison of pixels.
    ASSERT_EQ(RunTool({"convert", dir / "in.png", dir / "proof.jpg", "--to", "sRGB.icc", "--proof", "default_cmyk.icc"})
                  .status,
              0);
    EXPECT_EQ(zz::ReadJpeg(dir / "proof.jpg").icc, zz::ReadFileBytes(Bundled("sRGB.icc"))) << "in APP2";
}

// --check writes a gray mask beside the normal output, 0 where the press can print the color and
// 255 where it cannot, and reports the share of such pixels on standard output.
TEST(ToolConvert, CheckMaskMarksWhatThePressCannotPrint) {
    zz::TempDir dir;
    // Row 0: a gray ramp from the press's darkest printable gray to white;
    // row 1: saturated sRGB green.
    Pixels in{192, 2, 3, 8, std::vector<uint8_t>(192 * 2 * 3), {}, 0};
    // Pixel x of row 0 starts at byte x * 3 and pixel x of row 1 at (192 + x) * 3. memset gives
    // the three channels one value, 64 + x, so the ramp runs from 64 to 255.
    for (uint32_t x = 0; x < 192; ++x) {
        std::memset(&in.data[x * 3], static_cast<int>(64 + x), 3);
        const uint8_t green[3] = {0, 255, 0};
        std::memcpy(&in.data[(192 + x) * 3], green, 3);
    }
    zz::WritePng(dir / "in.png", in);
    const zz::ToolRun run = RunTool({"convert", dir / "in.png", dir / "press.tif", "--to", "default_cmyk.icc",
                                     "--check", dir / "mask.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The green row is 192 of 384 pixels, exactly half, so one gray marked wrongly or one green
    // missed would change the printed figure.
    EXPECT_TRUE(Matches(run.out, "out of gamut: 50\\.00 %")) << run.out;
    const Pixels mask = zz::ReadPng(dir / "mask.png");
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
    Pixels in{64, 2, 3, 8, std::vector<uint8_t>(64 * 2 * 3), {}, 0};
    // The grays here run from 128 to 191, and the second row starts at pixel 64.
    for (uint32_t x = 0; x < 64; ++x) {
        std::memset(&in.data[x * 3], static_cast<int>(128 + x), 3);
        const uint8_t green[3] = {0, 255, 0};
        std::memcpy(&in.data[(64 + x) * 3], green, 3);
    }
    zz::WritePng(dir / "in.png", in);
    // The intent decides how the proof looks, not what the press can print, so both rounds must
    // give the same mask and percentage.
    for (const char* proofIntent : {"relative", "absolute"}) {
        const zz::ToolRun run = RunTool({"convert", dir / "in.png", dir / "proof.png", "--to", "sRGB.icc", "--proof",
                                         "default_cmyk.icc", "--proof-intent", proofIntent, "--check",
                                         dir / "mask.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        // 64 of 128 pixels are green. Measured against the sRGB screen, that green would be in
        // gamut and the share would not reach half.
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
    ASSERT_EQ(access(kPhoto.c_str(), R_OK), 0) << "mate-backgrounds is not installed";
    ASSERT_EQ(access("/usr/bin/tificc", X_OK), 0) << "liblcms2-utils is not installed";
    zz::TempDir dir;
    // Both programs read this one TIFF of decoded pixels, so differences between JPEG decoders
    // cannot enter the comparison.
    zz::WriteRgbTiff(dir / "photo.tif", zz::ReadJpeg(kPhoto));
    const std::string press = Bundled("default_cmyk.icc");
    const std::string screen = Bundled("sRGB.icc");
    // Each row pairs the tool's options with tificc's: -t is the intent and -m the proof's intent,
    // with 0 perceptual, 1 relative and 3 absolute. Rows without --intent are paired with -t0 and
    // the one proof without --proof-intent with -m1, so the table also pins the tool's defaults.
    const struct {
        const char* what;
        std::vector<std::string> ours;
        std::string tificc;
    } rows[] = {
        {"separation, relative, BPC",
         {"--to", "default_cmyk.icc", "--intent", "relative", "--bpc"},
         "-o" + press + " -t1 -b"},
        {"separation, perceptual, BPC", {"--to", "default_cmyk.icc", "--bpc"}, "-o" + press + " -t0 -b"},
        {"proof, absolute",
         {"--to", "sRGB.icc", "--proof", "default_cmyk.icc", "--proof-intent", "absolute"},
         "-o" + screen + " -t0 -p" + press + " -m3"},
        {"proof, relative, BPC",
         {"--to", "sRGB.icc", "--intent", "relative", "--proof", "default_cmyk.icc", "--bpc"},
         "-o" + screen + " -t1 -p" + press + " -m1 -b"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {"convert", dir / "photo.tif", dir / "ours.tif"};
        args.insert(args.end(), row.ours.begin(), row.ours.end());
        const zz::ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << row.what << ": " << run.err;
        const std::string command = "/usr/bin/tificc -n " + row.tificc + " '" + (dir / "photo.tif") + "' '" +
                                    (dir / "theirs.tif") + "' >/dev/null 2>&1";
        // tificc's output is discarded, so the failure message prints the command for running it
        // by hand.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const Pixels ours = zz::ReadTiff(dir / "ours.tif");
        const Pixels theirs = zz::ReadTiff(dir / "theirs.tif");
        ASSERT_EQ(ours.channels, theirs.channels) << row.what;
        // No rounding step is allowed here, unlike in the comparisons with Reference: the samples
        // must be identical to tificc's.
        EXPECT_EQ(MaxDifference(ours.data, theirs.data, 8), 0) << row.what;
    }
}

// An RGB image tagged Adobe RGB converts from Adobe RGB, not sRGB; --from
// overrides what is embedded.
TEST(ToolConvert, UsesTheEmbeddedSourceProfile) {
    ASSERT_EQ(access(kAdobeRgb.c_str(), R_OK), 0) << "colord-data is not installed";
    zz::TempDir dir;
    Pixels in = ColorFixture(32, 16);
    in.icc = zz::ReadFileBytes(kAdobeRgb);
    zz::WritePng(dir / "adobe.png", in);
    ASSERT_EQ(RunTool({"convert", dir / "adobe.png", dir / "a.tif", "--to", "default_cmyk.icc"}).status, 0);
    // The same tagged file again. Each output is held to the reference of its own source, so
    // ignoring the tag fails the first check and ignoring --from the second.
    ASSERT_EQ(
        RunTool({"convert", dir / "adobe.png", dir / "s.tif", "--to", "default_cmyk.icc", "--from", "srgb"}).status, 0);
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
    Pixels cmyk{40, 24, 4, 8, std::vector<uint8_t>(40 * 24 * 4), zz::ReadFileBytes(Bundled("default_cmyk.icc")), 0};
    // A row is 40 * 4 = 160 bytes. Neighboring samples differ by 37 and each row starts 43 higher
    // than the last, modulo 256 (byte 160 gives 5920 + 11 = 5931, which is 43), so swapped
    // channels, rows or tiles change the result.
    for (size_t i = 0; i < cmyk.data.size(); ++i) cmyk.data[i] = static_cast<uint8_t>((i * 37 + i / 160 * 11) % 256);
    // The header must agree with the dimensions of cmyk. MAXVAL 255 means one byte per sample, so
    // exactly 3840 bytes follow ENDHDR.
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
    // The files must already exist, because the JPEG's row reads its own back: JPEG is lossy, so
    // its reference is what the file decodes to, not cmyk.data. Only the PAM gets --from; the
    // other two have to supply the source through their embedded profile.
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
                                Reference(press.profile, TYPE_CMYK_8, screen.profile, TYPE_RGB_8, row.pixels, 40 * 24),
                                8),
                  1);
    }
}

// A 16-bit gray image from a gray profile into sRGB, through the 16-bit
// gray bitmap format.
TEST(ToolConvert, GrayFromItsProfile) {
    const std::string grayProfile = "/usr/share/color/icc/Gray.icc";
    zz::TempDir dir;
    Pixels gray{256, 2, 1, 16, std::vector<uint8_t>(256 * 2 * 2), {}, 0};
    for (uint16_t i = 0; i < 512; ++i) {
        // Values run from 37 to 511 * 128 + 37 = 65445, which still fits 16 bits. Steps of 128 are
        // about half an 8-bit level, so losing the low byte would show.
        const uint16_t v = static_cast<uint16_t>(i * 128 + 37);
        std::memcpy(&gray.data[i * 2u], &v, 2);
    }
    zz::WritePng(dir / "gray.png", gray);
    const zz::ToolRun run = RunTool({"convert", dir / "gray.png", dir / "rgb.tif", "--to", "sRGB.icc", "--from",
                                     grayProfile});
    ASSERT_EQ(run.status, 0) << run.err;
    RefProfile source(grayProfile);
    RefProfile screen(Bundled("sRGB.icc"));
    const Pixels rgb = zz::ReadTiff(dir / "rgb.tif");
    // Without --depth the output keeps the input's 16 bits, even though one channel becomes three.
    EXPECT_EQ(rgb.bits, 16u);
    EXPECT_LE(MaxDifference(rgb.data,
                            Reference(source.profile, TYPE_GRAY_16, screen.profile, TYPE_RGB_16, gray.data, 512), 16),
              1);
}

}  // namespace
