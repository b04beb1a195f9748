#include "commands/convert/convert_file.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands/convert/convert_alpha.h"
#include "commands/convert/convert_ink.h"
#include "commands/convert/convert_rows.h"
#include "commands/convert/convert_sources.h"
#include "formats/bands_ahead.h"
#include "formats/image.h"
#include "support/errors.h"
#include "support/progress.h"
#include "support/temp_files.h"

namespace {

// The notes a source calls for: sRGB assumed (unless quiet), or with
// --verbose the input's source and destination.
void TellSource(const ConvertOptions& o, const Job& job, const Source& source, Reporter* reporter) {
    if (source.assumed && !o.quiet && !o.verbose) {
        reporter->Line("zizavaz: note: " + Quoted(job.in) +
                       " has no embedded profile: converting it as sRGB "
                       "(--from names another)");
    }
    if (o.verbose) {
        reporter->Line(Quoted(job.in) + ": from " + source.told + " to " + Quoted(o.to.empty() ? o.chain.link : o.to) +
                       " into " + Quoted(job.out));
    }
}

// The transforms of one file: into the destination (shared by the files
// of its source) and, for a proof's gamut mask, into the proofed device.
struct FileTransforms {
    std::shared_ptr<const Transform> convert;
    // A proof's gamut is the proofed device's: the colors are checked by a
    // transform into it.
    std::optional<Transform> press;
    std::string checked;  // the profile the mask checks against
    // With an ink limit, the conversion without it: the mask also marks
    // what the limit takes ink from.
    std::unique_ptr<Transform> unlimited;
    double inkLimit = 0;

    HTRANSFORM check() const { return press ? press->handle() : convert->handle(); }
};

// Makes `made`'s transforms for `source` (Transform cannot move).
void MakeTransforms(Plan& plan, const Source& source, const Image& in, bool mask, FileTransforms* made) {
    const ConvertOptions& o = plan.o;
    const std::string context = "cannot make a transform from " + source.shown + " to " + Quoted(plan.dest.argument());
    if (plan.chain && plan.chain->input() != Space::Other && plan.chain->input() != in.space) {
        Fail(context,
             "the image is " + std::string(SpaceName(in.space)) + ", the link takes " + SpaceName(plan.chain->input()));
    }
    CheckChainUse(o.chain, in.space, plan.outSpace, false, false, false);
    const LOGCOLORSPACEA sourceSpace = SourceColorSpace(source.libraryName, plan.gamutMatch, context);
    // Embedded profiles are told apart by their bytes, the others by name.
    made->convert = plan.TransformFrom(source.embedded ? "" : source.libraryName, source.embedded ? &in.icc : nullptr,
                                       sourceSpace, context);
    made->checked = o.to;
    if (mask && plan.proof) {
        made->press.emplace(sourceSpace, *plan.proof, nullptr,
                            "cannot make a transform from " + source.shown + " to " + Quoted(o.proof),
                            o.controls.Flags());
        made->checked = o.proof;
    }
    if (mask && plan.chain) {
        made->unlimited = plan.chain->UnlimitedFrom(sourceSpace, context, o.controls.Flags() | o.chain.Flags());
        made->inkLimit = plan.chain->inkLimit();
    }
}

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

// The writers of one file: OUT, and the --check mask when asked for.
struct FileWriters {
    Image header;
    std::unique_ptr<ImageWriter> out;
    Image maskHeader;
    std::unique_ptr<ImageWriter> mask;
};

FileWriters CreateWriters(const Plan& plan, const Job& job, const Image& in, bool flatten, const TempFile& outFile,
                          const std::optional<TempFile>& maskFile) {
    const ConvertOptions& o = plan.o;
    FileWriters writers;
    const unsigned depth = o.depth != 0 ? o.depth : job.format == Format::Jpeg ? 8 : in.bits;
    writers.header = OutputHeader(plan, in, depth, in.hasAlpha && !flatten);
    WriteOptions write;
    write.compression = o.compression == "none"  ? Compression::None
                        : o.compression == "lzw" ? Compression::Lzw
                                                 : Compression::Deflate;
    write.pool = plan.pool;
    writers.out = CreateImage(writers.header, job.format, outFile.path(), job.out, write);
    if (maskFile) {
        writers.maskHeader = ShapeOf(in);
        writers.maskHeader.space = Space::Gray;
        writers.maskHeader.bits = 8;
        writers.maskHeader.hasAlpha = false;
        writers.mask = CreateImage(writers.maskHeader, Format::Png, maskFile->path(), o.check);
    }
    return writers;
}

// Every band of `reader` translated into the writers; returns the pixels
// out of gamut (0 without a mask).
uint64_t StreamBands(ImageReader* reader, bool flatten, const FileTransforms& transforms, FileWriters* writers,
                     const std::string& to, bool bar) {
    const Image& in = reader->header();
    Progress progress("converting", bar);
    const uint32_t bandRows = BandRows(in);
    Image outBand = BandOf(writers->header, bandRows);
    Image maskBand = BandOf(writers->maskHeader, writers->mask ? bandRows : 0);
    uint64_t outside = 0;
    BandsAhead bands(reader, bandRows);
    while (Image* band = bands.Next()) {
        if (flatten) Flatten(band);
        outBand.height = band->height;
        Translate(transforms.convert->handle(), *band, &outBand, to);
        if (writers->header.hasAlpha) CopyAlpha(*band, &outBand);
        writers->out->Write(outBand);
        if (writers->mask) {
            maskBand.height = band->height;
            outside += GamutMask(transforms.check(), *band, &maskBand, transforms.checked);
            if (transforms.unlimited) {
                outside += MarkOverInkLimit(transforms.unlimited->handle(), *band, &maskBand, transforms.inkLimit, to);
            }
            writers->mask->Write(maskBand);
        }
        progress.Update(writers->out->rowsStored(), in.height);
    }
    writers->out->Finish();
    if (writers->mask) writers->mask->Finish();
    progress.Update(in.height, in.height);
    progress.Finish();
    return outside;
}

}  // namespace

void ConvertFile(Plan& plan, const Job& job, bool bar, Reporter* reporter) {
    const ConvertOptions& o = plan.o;
    TempFile outFile = TempFile::ForOutput(job.out);
    std::optional<TempFile> maskFile;
    if (!o.check.empty()) maskFile.emplace(TempFile::ForOutput(o.check));

    const std::unique_ptr<ImageReader> reader = OpenImage(job.in, o.maxPixels);
    const Image& in = reader->header();
    if (in.space == Space::Other) {
        Fail("cannot convert " + Quoted(job.in), "its color space is not gray, RGB, CMYK or CIELAB");
    }
    const bool flatten = in.hasAlpha && (o.flatten || !FormatHoldsAlpha(job.format, job.out));
    const Source source = ChooseSource(o, plan.from, in, job.in);
    TellSource(o, job, source, reporter);
    FileTransforms transforms;
    MakeTransforms(plan, source, in, maskFile.has_value(), &transforms);
    FileWriters writers = CreateWriters(plan, job, in, flatten, outFile, maskFile);

    const uint64_t outside = StreamBands(reader.get(), flatten, transforms, &writers, plan.dest.argument(), bar);
    outFile.Commit();
    if (maskFile) {
        maskFile->Commit();
        const double pixels = static_cast<double>(in.width) * in.height;
        std::printf("out of gamut: %.2f %% of the pixels (%llu of %.0f)\n",
                    100.0 * static_cast<double>(outside) / pixels, static_cast<unsigned long long>(outside), pixels);
    }
}
