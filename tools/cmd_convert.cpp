// zizavaz convert IN OUT --to PROFILE: an image from its source space (the
// --from profile, else the one embedded in IN, else sRGB for RGB data) into
// the --to profile's space, through CreateColorTransformA and
// TranslateBitmapBits in the bitmap format that matches the samples. The
// 16-bit CMYK samples no bitmap format holds go through TranslateColors a
// batch of rows at a time. OUT (and the --check mask) are written to
// temporary names beside them and renamed only when complete. With --proof,
// --check tests the colors against the proofed device, not the --to one.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "color_controls.h"
#include "commands.h"
#include "errors.h"
#include "image.h"
#include "library_calls.h"
#include "progress.h"
#include "temp_files.h"
#include "tool_util.h"

namespace {

struct ConvertOptions {
    std::string in;
    std::string out;
    std::string to;
    std::string from;
    std::string intent = "perceptual";
    std::string proof;
    std::string check;
    ColorControls controls;
    std::string compression = "deflate";
    unsigned depth = 0;  // 0: as the input (8 for JPEG output)
    uint64_t maxPixels = kDefaultMaxPixels;
    bool quiet = false;
};

// The bitmap format for samples of `space` at `bits`; false where the
// library has none (16-bit CMYK).
bool BitmapFormat(Space space, unsigned bits, BMFORMAT* format) {
    switch (space) {
    case Space::Gray:
        *format = bits == 16 ? BM_16b_GRAY : BM_GRAY;
        return true;
    case Space::Rgb:
        // BM_BGRTRIPLETS holds red first, as files store RGB.
        *format = bits == 16 ? BM_16b_RGB : BM_BGRTRIPLETS;
        return true;
    case Space::Cmyk:
        *format = BM_CMYKQUADS;
        return bits == 8;
    case Space::Lab:
    case Space::Other:
        break;
    }
    return false;
}

// Samples of row `y` as 16-bit COLORs of the image's space.
void RowToColors(const Image& image, uint32_t y, COLOR* colors) {
    const uint8_t* row = image.row(y);
    const unsigned channels = image.channels();
    for (uint32_t x = 0; x < image.width; ++x) {
        WORD w[4] = {};
        for (unsigned c = 0; c < channels; ++c) {
            if (image.bits == 16) {
                std::memcpy(&w[c], row + (static_cast<size_t>(x) * channels + c) * 2, 2);
            } else {
                w[c] = static_cast<WORD>(row[static_cast<size_t>(x) * channels + c] * 257);
            }
        }
        std::memset(&colors[x], 0, sizeof(COLOR));
        // GRAYCOLOR, RGBCOLOR and CMYKCOLOR are 1, 3 or 4 words in order.
        std::memcpy(&colors[x], w, channels * sizeof(WORD));
    }
}

void ColorsToRow(const COLOR* colors, Image* image, uint32_t y) {
    uint8_t* row = image->row(y);
    const unsigned channels = image->channels();
    for (uint32_t x = 0; x < image->width; ++x) {
        WORD w[4] = {};
        std::memcpy(w, &colors[x], channels * sizeof(WORD));
        for (unsigned c = 0; c < channels; ++c) {
            if (image->bits == 16) {
                std::memcpy(row + (static_cast<size_t>(x) * channels + c) * 2, &w[c], 2);
            } else {
                row[static_cast<size_t>(x) * channels + c] = static_cast<uint8_t>((w[c] + 128) / 257);
            }
        }
    }
}

// Rows per TranslateColors/CheckColors call: about a million pixels.
uint32_t RowsPerBatch(const Image& image) {
    const uint64_t rows = (uint64_t{1} << 20) / image.width;
    return static_cast<uint32_t>(rows == 0 ? 1 : rows > image.height ? image.height : rows);
}

// Calls use(y, rows, colors, count) for each batch of rows of `in`, the
// rows' samples as `count` 16-bit COLORs.
template <typename Use>
void ForEachBatch(const Image& in, Use use) {
    const uint32_t batch = RowsPerBatch(in);
    std::vector<COLOR> colors(static_cast<size_t>(in.width) * batch);
    for (uint32_t y = 0; y < in.height; y += batch) {
        const uint32_t rows = std::min(batch, in.height - y);
        for (uint32_t r = 0; r < rows; ++r) RowToColors(in, y + r, colors.data() + static_cast<size_t>(r) * in.width);
        use(y, rows, colors.data(), static_cast<DWORD>(rows) * in.width);
    }
}

void Translate(HTRANSFORM transform, const Image& in, Image* out, Progress* progress, const std::string& to) {
    const std::string context = "cannot translate the image to " + Quoted(to);
    BMFORMAT inFormat;
    BMFORMAT outFormat;
    if (BitmapFormat(in.space, in.bits, &inFormat) && BitmapFormat(out->space, out->bits, &outFormat)) {
        SetLastError(0);
        if (!TranslateBitmapBits(transform, const_cast<uint8_t*>(in.data.data()), inFormat, in.width, in.height,
                                 static_cast<DWORD>(in.rowBytes()), out->data.data(), outFormat,
                                 static_cast<DWORD>(out->rowBytes()), Progress::Callback,
                                 reinterpret_cast<LPARAM>(progress))) {
            FailWin32(context, GetLastError());
        }
        return;
    }
    std::vector<COLOR> dst(static_cast<size_t>(in.width) * RowsPerBatch(in));
    ForEachBatch(in, [&](uint32_t y, uint32_t rows, COLOR* src, DWORD count) {
        SetLastError(0);
        if (!TranslateColors(transform, src, count, ColorTypeOf(in.space), dst.data(), ColorTypeOf(out->space))) {
            FailWin32(context, GetLastError());
        }
        for (uint32_t r = 0; r < rows; ++r) ColorsToRow(dst.data() + static_cast<size_t>(r) * in.width, out, y + r);
        progress->Update(y + rows, in.height);
    });
}

// The gamut mask: 0 where the destination reproduces the color, 255 where
// CheckColors says it cannot. Returns the count of out-of-gamut pixels.
uint64_t GamutMask(HTRANSFORM transform, const Image& in, Image* mask, const std::string& to) {
    std::vector<BYTE> result(static_cast<size_t>(in.width) * RowsPerBatch(in));
    uint64_t outside = 0;
    ForEachBatch(in, [&](uint32_t y, uint32_t, COLOR* src, DWORD count) {
        SetLastError(0);
        if (!CheckColors(transform, src, count, ColorTypeOf(in.space), result.data())) {
            FailWin32("cannot check the image against " + Quoted(to), GetLastError());
        }
        uint8_t* m = mask->row(y);
        for (DWORD i = 0; i < count; ++i) {
            m[i] = result[i] == 0 ? 0 : 255;
            outside += result[i] != 0;
        }
    });
    return outside;
}

// The source of a conversion: --from, else the embedded profile, else sRGB
// for RGB.
struct Source {
    std::string libraryName;  // empty: the built-in sRGB
    std::string shown = "sRGB";
    std::optional<TempFile> embedded;  // the scratch copy of an embedded profile
};

Source ChooseSource(const ConvertOptions& o, const std::optional<Profile>& from, const Image& in) {
    const std::string context = "cannot convert " + Quoted(o.in);
    Source source;
    if (from) {
        source.libraryName = LibraryName(o.from);
        source.shown = o.from;
        if (from->dataSpace() != in.space) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", " + Quoted(o.from) + " is " +
                              SpaceName(from->dataSpace()));
        }
    } else if (!o.from.empty()) {
        if (in.space != Space::Rgb) Fail(context, "--from srgb for a " + std::string(SpaceName(in.space)) + " image");
    } else if (!in.iccDamage.empty()) {
        Fail(context, "its embedded profile cannot be read (" + in.iccDamage + "); --from PROFILE converts it from another");
    } else if (!in.icc.empty()) {
        // The library opens profiles by file name: the embedded one goes
        // through a scratch file.
        source.embedded.emplace(TempFile::Scratch("embedded", in.icc));
        source.shown = "the profile embedded in " + Quoted(o.in);
        const Profile check(source.embedded->path());
        if (check.dataSpace() != in.space) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", its embedded profile " +
                              SpaceName(check.dataSpace()));
        }
        source.libraryName = LibraryName(source.embedded->path());
    } else if (in.space != Space::Rgb) {
        Fail(context, "a " + std::string(SpaceName(in.space)) + " image without an embedded profile needs --from PROFILE");
    }
    return source;
}

// Which file a name is: the device and inode of the file, or, for a name
// not yet made, of its directory with the last component.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // set for a file that does not exist yet
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    id.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (stat(dir.c_str(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
    } else {
        id.name = path;  // no directory: the output fails to open later; the name alone tells it apart
    }
    return id;
}

// Refuses an output that is an input or the other output, as files, not
// names: `a.png` and `./a.png` and a hard link are one file.
void CheckOutputsAreNew(const ConvertOptions& o, const std::vector<std::pair<std::string, std::string>>& inputs) {
    std::vector<std::pair<std::string, std::string>> outputs = {{"OUT", o.out}};
    if (!o.check.empty()) outputs.emplace_back("the --check mask", o.check);
    for (size_t i = 0; i < outputs.size(); ++i) {
        const FileIdentity id = IdentityOf(outputs[i].second);
        std::vector<std::pair<std::string, std::string>> others = inputs;
        others.insert(others.end(), outputs.begin(), outputs.begin() + static_cast<long>(i));
        for (const auto& [what, path] : others) {
            if (IdentityOf(path) == id) {
                throw UsageError(outputs[i].first + " " + Quoted(outputs[i].second) + " is the same file as " + what +
                                 " " + Quoted(path));
            }
        }
    }
}

// Writes the converted image and the mask to their temporary names, then
// renames both: neither final name changes unless both are complete.
void WriteOutputs(const ConvertOptions& o, Format outFormat, const Image& out, TempFile* outFile, const Image* mask,
                  TempFile* maskFile) {
    WriteImage(out, outFormat, outFile->path(), o.out, o.compression == "lzw");
    if (maskFile != nullptr) WriteImage(*mask, Format::Png, maskFile->path(), o.check);
    outFile->Commit();
    if (maskFile != nullptr) maskFile->Commit();
}

int RunConvert(const ConvertOptions& o) {
    // Everything the command line decides is checked before any work.
    const Format outFormat = FormatOfName(o.out);
    if (outFormat == Format::Unknown) {
        throw UsageError("OUT must end in .tif, .tiff, .png, .jpg, .jpeg, .pam or .ppm: " + Quoted(o.out));
    }
    if (!o.check.empty() && FormatOfName(o.check) != Format::Png) {
        throw UsageError("the --check mask is a PNG: " + Quoted(o.check));
    }
    if (o.depth == 16 && outFormat == Format::Jpeg) throw UsageError("JPEG holds 8-bit samples only");
    LONG gamutMatch = LCS_GM_IMAGES;
    IntentByName(o.intent, &gamutMatch);

    const Profile dest(o.to);
    const Space outSpace = dest.dataSpace();
    std::string holds;
    if (!FormatHolds(outFormat, o.out, outSpace, &holds)) {
        Fail("cannot write " + Quoted(o.out), std::string(FormatName(outFormat)) + " holds " + holds + ", not the " +
                                                  SpaceName(outSpace) + " of " + Quoted(o.to) +
                                                  (outSpace == Space::Cmyk ? "; CMYK goes to .tif, .tiff or .pam" : ""));
    }
    std::optional<Profile> proof;
    if (!o.proof.empty()) proof.emplace(o.proof);
    std::optional<Profile> from;
    if (!o.from.empty() && o.from != "srgb") from.emplace(o.from);

    std::vector<std::pair<std::string, std::string>> inputs = {{"IN", o.in}, {"the --to profile", dest.path()}};
    if (proof) inputs.emplace_back("the --proof profile", proof->path());
    if (from) inputs.emplace_back("the --from profile", from->path());
    CheckOutputsAreNew(o, inputs);

    InstallCleanupHandlers();
    TempFile outFile = TempFile::ForOutput(o.out);
    std::optional<TempFile> maskFile;
    if (!o.check.empty()) maskFile.emplace(TempFile::ForOutput(o.check));

    const Image in = ReadImage(o.in, o.maxPixels);
    if (in.space != Space::Gray && in.space != Space::Rgb && in.space != Space::Cmyk) {
        Fail("cannot convert " + Quoted(o.in), "its color space is not gray, RGB or CMYK");
    }
    const Source source = ChooseSource(o, from, in);
    const std::string context = "cannot make a transform from " + source.shown + " to " + Quoted(o.to);
    const LOGCOLORSPACEA sourceSpace = SourceColorSpace(source.libraryName, gamutMatch, context);
    const Transform transform(sourceSpace, dest, proof ? &*proof : nullptr, context, o.controls.Flags());

    Image out;
    const unsigned depth = o.depth != 0 ? o.depth : outFormat == Format::Jpeg ? 8 : in.bits;
    if (!AllocatePixels(&out, in.width, in.height, outSpace, depth)) Fail("cannot convert " + Quoted(o.in), "the image is too large");
    {
        Progress progress("converting", ProgressWanted(o.quiet));
        Translate(transform.handle(), in, &out, &progress, o.to);
    }
    out.icc = dest.Bytes();

    uint64_t outside = 0;
    Image mask;
    if (maskFile) {
        if (!AllocatePixels(&mask, in.width, in.height, Space::Gray, 8)) Fail("cannot write " + Quoted(o.check), "too large");
        // A proof's gamut is the proofed device's: the colors are checked
        // by a transform into it.
        if (proof) {
            const Transform press(sourceSpace, *proof, nullptr,
                                  "cannot make a transform from " + source.shown + " to " + Quoted(o.proof),
                                  o.controls.Flags());
            outside = GamutMask(press.handle(), in, &mask, o.proof);
        } else {
            outside = GamutMask(transform.handle(), in, &mask, o.to);
        }
    }

    WriteOutputs(o, outFormat, out, &outFile, maskFile ? &mask : nullptr, maskFile ? &*maskFile : nullptr);
    if (maskFile) {
        const double pixels = static_cast<double>(in.width) * in.height;
        std::printf("out of gamut: %.2f %% of the pixels (%llu of %.0f)\n", 100.0 * static_cast<double>(outside) / pixels,
                    static_cast<unsigned long long>(outside), pixels);
    }
    return 0;
}

}  // namespace

void AddConvertCommand(CLI::App& app, std::vector<Command>* commands) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand("convert", "convert an image into a profile's color space");
    sub->add_option("IN", o->in, "PNG, TIFF, JPEG, PPM or PAM image")->required();
    sub->add_option("OUT", o->out, "output image; its extension chooses the format: .tif .tiff .png .jpg .pam .ppm")
        ->required();
    sub->add_option("--to", o->to, "destination PROFILE")->required();
    sub->add_option("--from", o->from, "source PROFILE or srgb (default: the profile embedded in IN, else sRGB)");
    sub->add_option("--intent", o->intent, "rendering intent")->check(CLI::IsMember(kIntentNames));
    CLI::Option* proof =
        sub->add_option("--proof", o->proof, "PROFILE of the device whose rendering OUT shows in the --to space");
    AddColorControls(sub, proof, &o->controls);
    sub->add_option("--check", o->check,
                    "write an 8-bit gray PNG mask: 255 where --to (the --proof device, when given) cannot reproduce "
                    "the color");
    sub->add_option("--depth", o->depth, "bits per output sample (default: as IN)")->check(CLI::IsMember({8, 16}));
    sub->add_option("--compression", o->compression, "TIFF compression")->check(CLI::IsMember({"deflate", "lzw"}));
    sub->add_option("--max-pixels", o->maxPixels,
                    "largest IN read, in pixels (default " + std::to_string(kDefaultMaxPixels) + ")")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--quiet", o->quiet, "no progress bar");
    sub->footer(
        "Examples:\n"
        "  zizavaz convert photo.jpg press.tif --to default_cmyk.icc\n"
        "  zizavaz convert photo.jpg proof.png --to sRGB.icc --proof default_cmyk.icc --proof-intent absolute");
    commands->push_back({sub,
                         "convert IN OUT --to PROFILE [--from PROFILE|srgb] [--intent NAME] [--bpc] "
                         "[--proof PROFILE [--proof-intent relative|absolute]] [--check MASK.png] [--depth 8|16] "
                         "[--compression deflate|lzw] [--max-pixels N] [--quiet]",
                         [o] { return RunConvert(*o); }});
}
