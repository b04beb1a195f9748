// Fuzz target: the zizavaz tool's image readers (PNG, TIFF, JPEG, PGM, PPM,
// PAM, with their embedded profiles) on arbitrary file contents.
//
// Input: the image file's bytes, as the tool reads them from disk.
//
// Besides the sanitizers' checks, an image a reader accepts goes round
// trip: written in every format that holds it and read back, it must come
// back as it was (the same pixels in the lossless formats, the same size
// and space through JPEG, the same profile wherever the format carries
// one). Readers and writers stream: the image is read again, and written,
// in bands of a few rows (as many as the input's first byte says), and
// must be the image read whole. A refusal is a ToolError; any other
// exception escapes as a finding.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "formats/image.h"
#include "formats/tool_error.h"
#include "fuzz_common.h"

namespace {

// Small enough for fast runs, large enough that inputs reach the limit.
constexpr uint64_t kMaxPixels = uint64_t{1} << 18;

constexpr char kInput[] = "in";

// The formats of the round trip, each through its own scratch file.
struct Target {
    Format format;
    const char* name;
    bool lossless;
    bool carriesProfile;
};
constexpr Target kTargets[] = {
    {Format::Tiff, "rt.tif", true, true},
    {Format::Netpbm, "rt.pam", true, false},
    {Format::Png, "rt.png", true, true},
    {Format::Jpeg, "rt.jpg", false, true},
};

const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(shm) + "/zz-images-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

// At exit: the scratch files and their directory.
void RemoveScratch() {
    unlink((ScratchDir() + "/" + kInput).c_str());
    for (const Target& t : kTargets) unlink((ScratchDir() + "/" + t.name).c_str());
    rmdir(ScratchDir().c_str());
}

bool SameRecord(const Image& a, const Image& b, bool pixels) {
    return a.width == b.width && a.height == b.height && a.space == b.space && a.bits == b.bits &&
           (!pixels || (a.data == b.data && a.hasAlpha == b.hasAlpha && a.alpha == b.alpha));
}

// Rows per band of the streamed reads and writes, from the input.
uint32_t gBandRows = 1;

// The image at `path` read a band at a time.
Image ReadInBands(const std::string& path) {
    const std::unique_ptr<ImageReader> reader = OpenImage(path, kMaxPixels);
    Image image = reader->header();
    GrowRows(&image, image.height);
    for (uint32_t y = 0; y < image.height; y += gBandRows) reader->Read(&image, y, gBandRows);
    return image;
}

// `image` written a band at a time.
void WriteInBands(const Image& image, Format format, const std::string& path) {
    const std::unique_ptr<ImageWriter> writer = CreateImage(image, format, path, path);
    for (uint32_t y = 0; y < image.height; y += gBandRows) {
        Image band = BandOf(image, std::min(gBandRows, image.height - y));
        std::memcpy(band.data.data(), image.row(y), band.data.size());
        if (image.hasAlpha) std::memcpy(band.alpha.data(), image.alphaRow(y), band.alpha.size());
        writer->Write(band);
    }
    writer->Finish();
}

// Writes `image` as `format` and reads it back; false when the writer
// refused (a profile that libpng will not embed).
bool RoundTrip(const Image& image, Format format, const char* name, Image* back) {
    const std::string path = ScratchDir() + "/" + name;
    try {
        WriteInBands(image, format, path);
    } catch (const ToolError&) {
        unlink(path.c_str());
        return false;
    }
    try {
        *back = ReadImage(path, kMaxPixels);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        zz::Fail("an image written by the tool does not read back");
    }
    unlink(path.c_str());
    return true;
}

void CheckRoundTrips(Image image) {
    if (image.data.size() != image.rowBytes() * image.height) zz::Fail("the pixel buffer is not the image's size");
    if (image.bits != 8 && image.bits != 16) zz::Fail("samples of neither 8 nor 16 bits");
    if (image.hasAlpha && image.alpha.size() != image.alphaRowBytes() * image.height) {
        zz::Fail("the alpha buffer is not the image's size");
    }
    // The tool never embeds a profile it could not read.
    if (!image.iccDamage.empty()) image.icc.clear();
    for (const Target& t : kTargets) {
        std::string holds;
        if (!FormatHolds(t.format, t.name, image.space, &holds)) continue;
        if (t.format == Format::Jpeg && image.bits != 8) continue;
        Image back;
        bool embedded = !image.icc.empty();
        if (!RoundTrip(image, t.format, t.name, &back)) {
            // Only a profile may make a writer refuse an image it holds.
            Image bare = image;
            bare.icc.clear();
            embedded = false;
            if (!RoundTrip(bare, t.format, t.name, &back)) zz::Fail("a writer refused an image its format holds");
        }
        const char* broken = !SameRecord(image, back, t.lossless)                    ? "the image changed"
                             : t.carriesProfile && embedded && back.icc != image.icc ? "the embedded profile changed"
                             : (!t.carriesProfile || !embedded) && !back.icc.empty() ? "a profile appeared"
                                                                                     : nullptr;
        if (broken != nullptr) zz::Fail((std::string(broken) + " through " + t.name).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ScratchDir();
    std::atexit(RemoveScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = ScratchDir() + "/" + kInput;
    zz::WriteWhole(path, data, size);
    Image image;
    try {
        image = ReadImage(path, kMaxPixels);
    } catch (const ToolError&) {
        return 0;
    }
    gBandRows = size > 0 ? 1 + data[0] % 5 : 1;
    Image banded;
    try {
        banded = ReadInBands(path);
    } catch (const ToolError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        zz::Fail("an image read whole fails to read in bands");
    }
    if (!SameRecord(image, banded, true) || banded.icc != image.icc) zz::Fail("an image read in bands differs");
    CheckRoundTrips(std::move(image));
    return 0;
}
