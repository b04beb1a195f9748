// Running the zizavaz tool as a subprocess, and small image files written
// and read with the same libraries a user's other tools use.
#ifndef ZZ_TOOL_FIXTURE_H
#define ZZ_TOOL_FIXTURE_H

#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zz {

struct ToolRun {
    int status = -1;  // exit code; -1 when killed
    int signal = 0;   // the signal that ended it, else 0
    std::string out;
    std::string err;
    uint64_t peakBytes = 0;  // the most memory it held resident
};

// Runs the tool with `arguments`, standard input from `input`.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input = "");

// Runs the tool with its address space limited to `bytes` (not under the
// sanitizers, which reserve more than any limit): a run that sizes memory
// from what a file declares then fails for want of it.
ToolRun RunToolWithAddressLimit(const std::vector<std::string>& arguments, uint64_t bytes);

// Runs the tool with its standard error on a pseudo-terminal; run.err is
// what the terminal received.
ToolRun RunToolOnTerminal(const std::vector<std::string>& arguments);

// Starts the tool without waiting; returns its process id.
int StartTool(const std::vector<std::string>& arguments);
// Waits for a started tool.
ToolRun WaitTool(int pid);

// Decoded pixels: packed rows, 8-bit bytes or native 16-bit words (as bytes).
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 0;
    unsigned bits = 8;
    std::vector<uint8_t> data;
    std::vector<uint8_t> icc;
    uint16_t photometric = 0;  // TIFF only
    uint16_t compression = 0;  // TIFF only
    uint32_t strips = 0;       // TIFF only
    uint16_t extraSample = 0;  // TIFF only: the first ExtraSamples value (1 associated alpha, 2 unassociated)
    // Dots per inch both ways (0: none), and the TIFF/EXIF orientation (0:
    // none): written to PNG (pHYs, eXIf), read from TIFF and JPEG (density).
    double dpi = 0;
    unsigned orientation = 0;
    bool interlaced = false;  // PNG only: written Adam7-interlaced
};

// 1 to 4 channels: gray, gray and alpha, RGB, RGB and alpha.
void WritePng(const std::string& path, const Pixels& image);
Pixels ReadPng(const std::string& path);
// A PNG of `width` x `height` black pixels stored as 1-bit palette indexes:
// a few kilobytes for an image that reads as hundreds of megabytes of RGB.
void WriteBlackPng(const std::string& path, uint32_t width, uint32_t height);
Pixels ReadTiff(const std::string& path);
// RGB, or with `cmyk` CMYK with Adobe's inverted samples turned back.
Pixels ReadJpeg(const std::string& path, bool cmyk = false);

// A striped 8-bit RGB TIFF without a profile.
void WriteRgbTiff(const std::string& path, const Pixels& image);
// A tiled (16 x 16) 8-bit CMYK TIFF with `icc` as tag 34675.
void WriteTiledCmykTiff(const std::string& path, const Pixels& image);
// A deflated TIFF of 8-bit gray, RGB, or RGB with an alpha of TIFF's
// ExtraSamples kind `extraSample` (1 associated, 2 unassociated), by the
// image's 1, 3 or 4 channels; in tiles of `tile` x `tile` pixels (a
// multiple of 16, which may reach past the image), or in strips with 0.
void WriteTiff(const std::string& path, const Pixels& image, uint32_t tile, uint16_t extraSample = 2);
// A CMYK JPEG as Adobe applications write it: an Adobe marker and inverted
// samples; `icc` in APP2 chunks.
void WriteAdobeCmykJpeg(const std::string& path, const Pixels& image);

// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

// The photo the image tests convert (mate-backgrounds) and colord's Adobe
// RGB profile, as Debian installs them.
inline const std::string kPhoto = "/usr/share/backgrounds/mate/nature/FreshFlower.jpg";
inline const std::string kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// A bundled profile in the build tree's system directory.
std::string Bundled(const char* name);

// Whether the ECMAScript `pattern` matches somewhere in `text`.
bool Matches(const std::string& text, const std::string& pattern);

// lcms2's answer for `pixels` packed pixels: the oracle of every image test.
std::vector<uint8_t> Reference(cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat,
                               const std::vector<uint8_t>& pixels, size_t count, cmsHPROFILE proof = nullptr);

// The largest difference between samples of two buffers of 8- or 16-bit samples.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, unsigned bits);

// Saturated and mid colors, every pixel different: shows intents, proofs
// and source profiles apart.
Pixels ColorFixture(uint32_t width, uint32_t height, unsigned bits = 8);

// The numbers on each line of the tool's output.
std::vector<std::vector<double>> ParseRows(const std::string& text);

// What a shell command (another program: colverify, Pillow, ImageMagick)
// writes to its standard output; empty when it cannot be started.
std::string Capture(const std::string& command);

}  // namespace zz

#endif
