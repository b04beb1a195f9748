// zizavaz convert IN OUT --to PROFILE: an image from its source space (the
// --from profile, else the one embedded in IN, else sRGB for RGB data) into
// the --to profile's space, through CreateColorTransformA and
// TranslateBitmapBits in the bitmap format that matches the samples; or
// many inputs into -o DIR, several files at once. The
// 16-bit CMYK samples no bitmap format holds go through TranslateColors a
// batch of rows at a time. OUT (and the --check mask) are written to
// temporary names beside them and renamed only when complete. With --proof,
// --check tests the colors against the proofed device, not the --to one.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "formats/bands_ahead.h"
#include "formats/image.h"
#include "formats/task_pool.h"
#include "support/color_controls.h"
#include "support/errors.h"
#include "support/library_calls.h"
#include "support/progress.h"
#include "support/temp_files.h"

namespace {

struct ConvertOptions {
    std::vector<std::string> files;  // IN OUT, or the inputs with --output
    std::string outDir;
    std::string format;
    std::string to;
    std::string from;
    std::string intent = "perceptual";
    std::string proof;
    std::string check;
    ColorControls controls;
    std::string compression = "deflate";
    unsigned depth = 0;  // 0: as the input (8 for JPEG output)
    uint64_t maxPixels = kDefaultMaxPixels;
    unsigned jobs = 0;  // files at once; 0: the cores
    bool quiet = false;
    bool verbose = false;
    bool flatten = false;  // alpha composited onto white, not kept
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

void Translate(HTRANSFORM transform, const Image& in, Image* out, const std::string& to) {
    const std::string context = "cannot translate the image to " + Quoted(to);
    BMFORMAT inFormat;
    BMFORMAT outFormat;
    if (BitmapFormat(in.space, in.bits, &inFormat) && BitmapFormat(out->space, out->bits, &outFormat)) {
        SetLastError(0);
        if (!TranslateBitmapBits(transform, const_cast<uint8_t*>(in.data.data()), inFormat, in.width, in.height,
                                 static_cast<DWORD>(in.rowBytes()), out->data.data(), outFormat,
                                 static_cast<DWORD>(out->rowBytes()), nullptr, 0)) {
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

// Sample i of an 8- or 16-bit row, in the row's own byte order.
uint32_t SampleAt(const uint8_t* row, size_t i, bool sixteen) {
    if (!sixteen) return row[i];
    uint16_t w = 0;
    std::memcpy(&w, row + i * 2, 2);
    return w;
}

void PutSampleAt(uint8_t* row, size_t i, bool sixteen, uint32_t v) {
    if (!sixteen) {
        row[i] = static_cast<uint8_t>(v);
        return;
    }
    const auto w = static_cast<uint16_t>(v);
    std::memcpy(row + i * 2, &w, 2);
}

// v over white by coverage a, both out of most, rounded.
uint32_t OverWhite(uint32_t v, uint32_t a, uint32_t white, uint32_t most) {
    return static_cast<uint32_t>((uint64_t{v} * a + uint64_t{white} * (most - a) + most / 2) / most);
}

// Composites the image's colors onto white (no ink for CMYK) by its alpha.
void Flatten(Image* image) {
    const bool sixteen = image->bits == 16;
    const uint32_t most = sixteen ? 65535 : 255;
    const uint32_t white = image->space == Space::Cmyk ? 0 : most;
    const unsigned channels = image->channels();
    for (uint32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->row(y);
        const uint8_t* alpha = image->alphaRow(y);
        for (uint32_t x = 0; x < image->width; ++x) {
            const uint32_t a = SampleAt(alpha, x, sixteen);
            for (unsigned c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(x) * channels + c;
                PutSampleAt(row, i, sixteen, OverWhite(SampleAt(row, i, sixteen), a, white, most));
            }
        }
    }
}

// The input's alpha into the output's, unchanged or rescaled to its bits.
void CopyAlpha(const Image& in, Image* out) {
    const size_t pixels = static_cast<size_t>(in.width) * in.height;
    if (out->bits == in.bits) {
        std::memcpy(out->alpha.data(), in.alpha.data(), pixels * (in.bits / 8));
        return;
    }
    for (size_t i = 0; i < pixels; ++i) {
        PutSampleAt(out->alpha.data(), i, out->bits == 16,
                    out->bits == 16 ? SampleAt(in.alpha.data(), i, false) * 257
                                    : (SampleAt(in.alpha.data(), i, true) + 128) / 257);
    }
}

// The source of a conversion: --from, else the embedded profile, else sRGB
// for RGB.
struct Source {
    std::string libraryName;  // empty: the built-in sRGB
    std::string shown = "sRGB";
    std::string told;                  // what --verbose says
    bool assumed = false;              // sRGB for want of a profile
    std::optional<TempFile> embedded;  // the scratch copy of an embedded profile
};

Source ChooseSource(const ConvertOptions& o, const std::optional<Profile>& from, const Image& in,
                    const std::string& inPath) {
    const std::string context = "cannot convert " + Quoted(inPath);
    Source source;
    if (from) {
        source.libraryName = LibraryName(o.from);
        source.shown = o.from;
        source.told = Quoted(o.from) + " (--from)";
        if (from->dataSpace() != in.space) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", " + Quoted(o.from) + " is " +
                              SpaceName(from->dataSpace()));
        }
    } else if (!o.from.empty()) {
        if (in.space != Space::Rgb) Fail(context, "--from srgb for a " + std::string(SpaceName(in.space)) + " image");
        source.told = "sRGB (--from)";
    } else if (!in.iccDamage.empty()) {
        Fail(context, "its embedded profile cannot be read (" + in.iccDamage + "); --from PROFILE converts it from another");
    } else if (!in.icc.empty()) {
        // The library opens profiles by file name: the embedded one goes
        // through a scratch file.
        source.embedded.emplace(TempFile::Scratch("embedded", in.icc));
        source.shown = "the profile embedded in " + Quoted(inPath);
        source.told = "the embedded profile";
        const Profile check(source.embedded->path());
        if (check.dataSpace() != in.space) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", its embedded profile " +
                              SpaceName(check.dataSpace()));
        }
        source.libraryName = LibraryName(source.embedded->path());
    } else if (in.space != Space::Rgb) {
        Fail(context, "a " + std::string(SpaceName(in.space)) + " image without an embedded profile needs --from PROFILE");
    } else {
        source.told = "sRGB, assumed (no embedded profile)";
        source.assumed = true;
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

// One file a run reads or writes, as its messages name it.
struct NamedFile {
    std::string what;  // "IN", "OUT", "the --to profile", ...
    std::string path;
};

// Refuses an output that is an input or another output, as files, not
// names: `a.png` and `./a.png` and a hard link are one file.
void CheckOutputsAreNew(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    std::vector<NamedFile> seen = inputs;
    std::vector<FileIdentity> ids;
    ids.reserve(inputs.size());
    for (const NamedFile& file : inputs) ids.push_back(IdentityOf(file.path));
    for (const NamedFile& output : outputs) {
        const FileIdentity id = IdentityOf(output.path);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) {
                throw UsageError(output.what + " " + Quoted(output.path) + " is the same file as " + seen[i].what + " " +
                                 Quoted(seen[i].path));
            }
        }
        seen.push_back(output);
        ids.push_back(id);
    }
}

// What every file of a run shares, opened and checked once before any
// file is read.
struct Plan {
    explicit Plan(const ConvertOptions& options) : o(options), dest(options.to) {
        IntentByName(o.intent, &gamutMatch);
        outSpace = dest.dataSpace();
        if (!o.proof.empty()) proof.emplace(o.proof);
        if (!o.from.empty() && o.from != "srgb") from.emplace(o.from);
        destBytes = dest.Bytes();
    }
    const ConvertOptions& o;
    LONG gamutMatch = LCS_GM_IMAGES;
    Profile dest;
    Space outSpace = Space::Rgb;
    std::optional<Profile> proof;
    std::optional<Profile> from;
    std::vector<uint8_t> destBytes;
    // The threads TIFF strips are deflated on: one pool for all the files
    // of a run; null on a single core.
    TaskPool* pool = nullptr;

    // The transform from the source `key` names (`space` its color
    // space): made once for all the files of a run that share a source
    // (sRGB assumed, one --from, the same embedded profile), since making
    // one costs more than converting a small image. Many threads translate
    // through one.
    std::shared_ptr<const Transform> TransformFrom(const std::string& key, const LOGCOLORSPACEA& space,
                                                   const std::string& context) {
        std::shared_ptr<Made> made;
        {
            const std::lock_guard<std::mutex> held(transformsLock);
            std::shared_ptr<Made>& slot = transforms[key];
            if (!slot) slot = std::make_shared<Made>();
            made = slot;
        }
        // Files of other sources make theirs meanwhile; a failure leaves
        // the slot empty for the next file of this source to try and report.
        const std::lock_guard<std::mutex> making(made->lock);
        if (!made->transform) {
            made->transform = std::make_shared<const Transform>(space, dest, proof ? &*proof : nullptr, context,
                                                                o.controls.Flags());
        }
        return made->transform;
    }
    struct Made {
        std::mutex lock;
        std::shared_ptr<const Transform> transform;
    };
    std::mutex transformsLock;
    std::map<std::string, std::shared_ptr<Made>> transforms;
};

// One input and the name it is written to.
struct Job {
    std::string in;
    std::string out;
    Format format = Format::Unknown;
};

// Messages of a run on standard error, one whole line at a time from any
// thread, the batch's progress line redrawn below them.
class Reporter {
public:
    explicit Reporter(bool bar) : bar_(bar), start_(std::chrono::steady_clock::now()) {}
    void Line(const std::string& text) {
        const std::lock_guard<std::mutex> lock(lock_);
        std::fprintf(stderr, "%s%s\n", drawn_ ? "\r\033[K" : "", text.c_str());
        drawn_ = false;
        Draw();
    }
    void Error(const ToolError& error) { Line("zizavaz: " + error.context + ": " + error.message); }
    void Progress(size_t done, size_t all) {
        const std::lock_guard<std::mutex> lock(lock_);
        done_ = done;
        all_ = all;
        Draw();
    }
    void Finish() {
        const std::lock_guard<std::mutex> lock(lock_);
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
        all_ = 0;
    }

private:
    void Draw() {
        if (!bar_ || all_ == 0) return;
        constexpr size_t kWidth = 30;
        std::string bar(kWidth, '.');
        for (size_t i = 0; i < done_ * kWidth / all_; ++i) bar[i] = '#';
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        std::fprintf(stderr, "\rconverting [%s] %3zu%%  %zu/%zu files  %.1f s", bar.c_str(), done_ * 100 / all_, done_,
                     all_, elapsed);
        std::fflush(stderr);
        drawn_ = true;
    }
    std::mutex lock_;
    bool bar_;
    bool drawn_ = false;
    size_t done_ = 0;
    size_t all_ = 0;
    std::chrono::steady_clock::time_point start_;
};

// The output's header: the input's size, resolution and orientation, the
// destination's space and profile, and the alpha kept unless flattened.
Image OutputHeader(const Plan& plan, const Image& in, unsigned depth, bool keepAlpha) {
    Image out = ShapeOf(in);
    out.space = plan.outSpace;
    out.bits = depth;
    out.hasAlpha = keepAlpha;
    out.icc = plan.destBytes;
    out.xResolution = in.xResolution;
    out.yResolution = in.yResolution;
    out.resolutionUnit = in.resolutionUnit;
    out.orientation = in.orientation;
    return out;
}

// Converts one file; fails through ToolError. With `bar` the file's own
// progress bar is drawn (a run of one file); notes go to `reporter`. The
// rows stream through in bands: read ahead on a thread of their own,
// translated here, and written as they come, the TIFF strips deflated on
// the plan's pool.
void ConvertFile(Plan& plan, const Job& job, bool bar, Reporter* reporter) {
    const ConvertOptions& o = plan.o;
    TempFile outFile = TempFile::ForOutput(job.out);
    std::optional<TempFile> maskFile;
    if (!o.check.empty()) maskFile.emplace(TempFile::ForOutput(o.check));

    const std::unique_ptr<ImageReader> reader = OpenImage(job.in, o.maxPixels);
    const Image& in = reader->header();
    if (in.space != Space::Gray && in.space != Space::Rgb && in.space != Space::Cmyk) {
        Fail("cannot convert " + Quoted(job.in), "its color space is not gray, RGB or CMYK");
    }
    const bool flatten = in.hasAlpha && (o.flatten || !FormatHoldsAlpha(job.format, job.out));

    const Source source = ChooseSource(o, plan.from, in, job.in);
    if (source.assumed && !o.quiet && !o.verbose) {
        reporter->Line("zizavaz: note: " + Quoted(job.in) + " has no embedded profile: converting it as sRGB "
                       "(--from names another)");
    }
    if (o.verbose) {
        reporter->Line(Quoted(job.in) + ": from " + source.told + " to " + Quoted(o.to) + " into " + Quoted(job.out));
    }
    const std::string context = "cannot make a transform from " + source.shown + " to " + Quoted(o.to);
    const LOGCOLORSPACEA sourceSpace = SourceColorSpace(source.libraryName, plan.gamutMatch, context);
    // Embedded profiles are told apart by their bytes, the others by name.
    const std::string sourceKey = source.embedded ? "icc " + std::string(in.icc.begin(), in.icc.end())
                                                  : "name " + source.libraryName;
    const std::shared_ptr<const Transform> made = plan.TransformFrom(sourceKey, sourceSpace, context);
    const Transform& transform = *made;
    // A proof's gamut is the proofed device's: the colors are checked by a
    // transform into it.
    std::optional<Transform> press;
    if (maskFile && plan.proof) {
        press.emplace(sourceSpace, *plan.proof, nullptr,
                      "cannot make a transform from " + source.shown + " to " + Quoted(o.proof), o.controls.Flags());
    }

    const unsigned depth = o.depth != 0 ? o.depth : job.format == Format::Jpeg ? 8 : in.bits;
    const Image outHeader = OutputHeader(plan, in, depth, in.hasAlpha && !flatten);
    WriteOptions write;
    write.compression = o.compression == "none" ? Compression::None
                        : o.compression == "lzw" ? Compression::Lzw
                                                 : Compression::Deflate;
    write.pool = plan.pool;
    const std::unique_ptr<ImageWriter> writer = CreateImage(outHeader, job.format, outFile.path(), job.out, write);
    Image maskHeader;
    std::unique_ptr<ImageWriter> maskWriter;
    if (maskFile) {
        maskHeader = ShapeOf(in);
        maskHeader.space = Space::Gray;
        maskHeader.bits = 8;
        maskHeader.hasAlpha = false;
        maskWriter = CreateImage(maskHeader, Format::Png, maskFile->path(), o.check);
    }

    Progress progress("converting", bar);
    const uint32_t bandRows = BandRows(in);
    Image outBand = BandOf(outHeader, bandRows);
    Image maskBand = BandOf(maskHeader, maskFile ? bandRows : 0);
    uint64_t outside = 0;
    BandsAhead bands(reader.get(), bandRows);
    while (Image* band = bands.Next()) {
        if (flatten) Flatten(band);
        outBand.height = band->height;
        Translate(transform.handle(), *band, &outBand, o.to);
        if (outHeader.hasAlpha) CopyAlpha(*band, &outBand);
        writer->Write(outBand);
        if (maskWriter) {
            maskBand.height = band->height;
            outside += GamutMask(press ? press->handle() : transform.handle(), *band, &maskBand,
                                 press ? o.proof : o.to);
            maskWriter->Write(maskBand);
        }
        progress.Update(writer->rowsStored(), in.height);
    }
    writer->Finish();
    if (maskWriter) maskWriter->Finish();
    progress.Update(in.height, in.height);
    progress.Finish();
    outFile.Commit();
    if (maskFile) {
        maskFile->Commit();
        const double pixels = static_cast<double>(in.width) * in.height;
        std::printf("out of gamut: %.2f %% of the pixels (%llu of %.0f)\n", 100.0 * static_cast<double>(outside) / pixels,
                    static_cast<unsigned long long>(outside), pixels);
    }
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The jobs of the command line: IN OUT, or every input into --output DIR
// under its own name, the extension replaced by --format's when given.
std::vector<Job> JobsOf(const ConvertOptions& o) {
    std::vector<Job> jobs;
    if (o.outDir.empty()) {
        if (o.files.size() != 2) {
            throw UsageError(o.files.size() < 2 ? "give IN and OUT, or inputs and -o DIR"
                                                : "several inputs go into a directory: -o DIR");
        }
        if (!o.format.empty()) throw UsageError("--format names the format of outputs written into -o DIR");
        jobs.push_back({o.files[0], o.files[1], FormatOfName(o.files[1])});
        if (jobs[0].format == Format::Unknown) {
            throw UsageError("OUT must end in .tif, .tiff, .png, .jpg, .jpeg, .pam or .ppm: " + Quoted(o.files[1]));
        }
        return jobs;
    }
    if (!o.check.empty() && o.files.size() != 1) throw UsageError("--check takes a single input");
    struct stat status {};
    if (stat(o.outDir.c_str(), &status) != 0) FailErrno("cannot write into " + Quoted(o.outDir), errno);
    if (!S_ISDIR(status.st_mode)) Fail("cannot write into " + Quoted(o.outDir), "not a directory");
    std::set<std::string> names;
    for (const std::string& in : o.files) {
        std::string name = BaseName(in);
        if (!o.format.empty()) {
            const size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.erase(dot);
            name += "." + o.format;
        }
        Job job{in, o.outDir + "/" + name, FormatOfName(name)};
        if (job.format == Format::Unknown) {
            throw UsageError("the output format is kept from the input's extension, or given by --format: " + Quoted(in));
        }
        if (!names.insert(name).second) throw UsageError("two inputs would both be written to " + Quoted(job.out));
        jobs.push_back(job);
    }
    return jobs;
}

int RunConvert(const ConvertOptions& o) {
    // Everything the command line decides is checked before any work.
    const std::vector<Job> jobs = JobsOf(o);
    if (!o.check.empty() && FormatOfName(o.check) != Format::Png) {
        throw UsageError("the --check mask is a PNG: " + Quoted(o.check));
    }
    for (const Job& job : jobs) {
        if (o.depth == 16 && job.format == Format::Jpeg) throw UsageError("JPEG holds 8-bit samples only");
    }
    Plan plan(o);
    for (const Job& job : jobs) {
        std::string holds;
        if (!FormatHolds(job.format, job.out, plan.outSpace, &holds)) {
            Fail("cannot write " + Quoted(job.out),
                 std::string(FormatName(job.format)) + " holds " + holds + ", not the " + SpaceName(plan.outSpace) +
                     " of " + Quoted(o.to) + (plan.outSpace == Space::Cmyk ? "; CMYK goes to .tif, .tiff or .pam" : ""));
        }
    }
    // An alpha channel the output cannot hold is not dropped unasked.
    for (const Job& job : jobs) {
        if (!o.flatten && !FormatHoldsAlpha(job.format, job.out) && HasAlpha(job.in)) {
            Fail("cannot write " + Quoted(job.out), std::string(FormatName(job.format)) + " holds no alpha channel, " +
                                                        Quoted(job.in) + " has one; --flatten composites it onto white");
        }
    }
    std::vector<NamedFile> inputs = {{"the --to profile", plan.dest.path()}};
    if (plan.proof) inputs.push_back({"the --proof profile", plan.proof->path()});
    if (plan.from) inputs.push_back({"the --from profile", plan.from->path()});
    for (const Job& job : jobs) inputs.push_back({"IN", job.in});
    std::vector<NamedFile> outputs;
    outputs.reserve(jobs.size() + 1);
    for (const Job& job : jobs) outputs.push_back({"OUT", job.out});
    if (!o.check.empty()) outputs.push_back({"the --check mask", o.check});
    CheckOutputsAreNew(outputs, inputs);
    InstallCleanupHandlers();

    const bool batch = !o.outDir.empty();
    const bool wanted = ProgressWanted(o.quiet);
    Reporter reporter(batch && wanted);
    const unsigned cores = UsableCores();
    // Only deflated TIFF strips go to the pool.
    const bool deflating = o.compression == "deflate" && std::any_of(jobs.begin(), jobs.end(), [](const Job& job) {
                               return job.format == Format::Tiff;
                           });
    std::optional<TaskPool> pool;
    if (cores > 1 && deflating) pool.emplace(cores);
    plan.pool = pool ? &*pool : nullptr;
    if (!batch) {
        ConvertFile(plan, jobs[0], wanted, &reporter);
        return 0;
    }
    // Files in parallel, each file's bitmap then on its own thread: the
    // module's bitmap threads are turned off before its first transform,
    // unless the user set ZIZAVAZ_THREADS.
    const size_t threads = std::min<size_t>(jobs.size(), o.jobs != 0 ? o.jobs : cores);
    if (threads > 1) setenv("ZIZAVAZ_THREADS", "1", 0);
    // The largest files first, so that the last one to start is short.
    std::vector<std::pair<off_t, size_t>> order;
    for (size_t i = 0; i < jobs.size(); ++i) {
        struct stat status {};
        order.emplace_back(stat(jobs[i].in.c_str(), &status) == 0 ? status.st_size : 0, i);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<size_t> failed{0};
    reporter.Progress(0, jobs.size());
    const auto work = [&] {
        for (size_t n; (n = next.fetch_add(1)) < jobs.size();) {
            const size_t i = order[n].second;
            try {
                ConvertFile(plan, jobs[i], false, &reporter);
            } catch (const ToolError& e) {
                reporter.Error(e);
                ++failed;
            } catch (const std::bad_alloc&) {
                reporter.Error(ToolError("cannot convert " + Quoted(jobs[i].in), "out of memory"));
                ++failed;
            } catch (const std::exception& e) {
                reporter.Error(ToolError("cannot convert " + Quoted(jobs[i].in), e.what()));
                ++failed;
            }
            reporter.Progress(++done, jobs.size());
        }
    };
    std::vector<std::thread> files;
    for (size_t t = 1; t < threads; ++t) files.emplace_back(work);
    work();
    for (std::thread& thread : files) thread.join();
    reporter.Finish();
    if (failed > 0) {
        reporter.Line("zizavaz: convert: " + std::to_string(failed.load()) + " of " + std::to_string(jobs.size()) +
                      " files failed");
        return 1;
    }
    return 0;
}

}  // namespace

void AddConvertCommand(CLI::App& app, std::vector<Command>* commands) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* sub = app.add_subcommand("convert", "convert an image into a profile's color space");
    sub->add_option("FILES", o->files,
                    "IN OUT: a PNG, TIFF, JPEG, PPM or PAM image and the output, whose extension chooses the format "
                    "(.tif .tiff .png .jpg .pam .ppm); with -o DIR, the inputs")
        ->required();
    sub->add_option("-o,--output", o->outDir, "DIR to write every input into, under its own name");
    sub->add_option("--format", o->format, "output format in DIR (default: as each input)")
        ->check(CLI::IsMember({"tif", "tiff", "png", "jpg", "jpeg", "pam", "ppm"}));
    sub->add_option("-j,--jobs", o->jobs, "files converted at once into DIR (default: the cores)")
        ->check(CLI::Range(1, 32));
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
    sub->add_option("--compression", o->compression, "TIFF compression")->check(CLI::IsMember({"deflate", "lzw", "none"}));
    sub->add_option("--max-pixels", o->maxPixels,
                    "largest IN read, in pixels (default " + std::to_string(kDefaultMaxPixels) + ")")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--flatten", o->flatten,
                  "composite an alpha channel onto white (JPEG and PPM hold none; PNG, TIFF and PAM keep it)");
    sub->add_flag("--quiet", o->quiet, "no progress bar, no note when sRGB is assumed");
    sub->add_flag("-v,--verbose", o->verbose, "a line per input naming its source and destination profiles");
    sub->footer(
        "Examples:\n"
        "  zizavaz convert photo.jpg press.tif --to default_cmyk.icc\n"
        "  zizavaz convert photo.jpg proof.png --to sRGB.icc --proof default_cmyk.icc --proof-intent absolute\n"
        "  zizavaz convert *.jpg --to default_cmyk.icc -o press --format tif");
    commands->push_back({sub,
                         "convert IN OUT | IN... -o DIR [--format EXT] [-j N]  --to PROFILE [--from PROFILE|srgb] "
                         "[--intent NAME] [--bpc] [--proof PROFILE [--proof-intent relative|absolute]] "
                         "[--check MASK.png] [--depth 8|16] [--compression deflate|lzw|none] [--max-pixels N] "
                         "[--flatten] [--quiet] [--verbose]",
                         [o] { return RunConvert(*o); }});
}
