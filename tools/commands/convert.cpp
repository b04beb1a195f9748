// zizavaz convert IN OUT --to PROFILE: an image from its source space (the
// --from profile, else the one embedded in IN, else sRGB for RGB data) into
// the --to profile's space, through CreateColorTransformA and
// TranslateBitmapBits in the bitmap format that matches the samples; or
// many inputs into -o DIR, several files at once. The
// 16-bit CMYK samples no bitmap format holds go through TranslateColors a
// batch of rows at a time. OUT (and the --check mask) are written to
// temporary names beside them and renamed only when complete. With --proof,
// --check tests the colors against the proofed device, not the --to one.
//
// This file holds the options and the checks of the command line; in
// convert/, a run's shared state is convert_plan, a source convert_sources,
// one file convert_file (with convert_rows and convert_alpha), the batch
// convert_batch.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/convert/convert_batch.h"
#include "commands/convert/convert_file.h"
#include "commands/convert/convert_options.h"
#include "commands/convert/convert_plan.h"
#include "commands/convert/convert_reporter.h"
#include "formats/image.h"
#include "formats/task_pool.h"
#include "support/errors.h"
#include "support/file_identity.h"
#include "support/library_calls.h"
#include "support/progress.h"
#include "support/temp_files.h"

namespace {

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
            throw UsageError("the output format is kept from the input's extension, or given by --format: " +
                             Quoted(in));
        }
        if (!names.insert(name).second) throw UsageError("two inputs would both be written to " + Quoted(job.out));
        jobs.push_back(job);
    }
    return jobs;
}

// Fails when an output's format cannot hold the destination's space, or
// would drop an alpha channel unasked.
void CheckFormatsHold(const ConvertOptions& o, const Plan& plan, const std::vector<Job>& jobs) {
    for (const Job& job : jobs) {
        std::string holds;
        if (!FormatHolds(job.format, job.out, plan.outSpace, &holds)) {
            Fail("cannot write " + Quoted(job.out),
                 std::string(FormatName(job.format)) + " holds " + holds + ", not the " + SpaceName(plan.outSpace) +
                     " of " + Quoted(o.to.empty() ? plan.dest.argument() : o.to) +
                     (plan.outSpace == Space::Cmyk ? "; CMYK goes to .tif, .tiff, .jpg or .pam" : ""));
        }
    }
    // An alpha channel the output cannot hold is not dropped unasked.
    for (const Job& job : jobs) {
        if (!o.flatten && !FormatHoldsAlpha(job.format, job.out) && HasAlpha(job.in)) {
            Fail("cannot write " + Quoted(job.out), std::string(FormatName(job.format)) + " holds no alpha channel, " +
                                                        Quoted(job.in) +
                                                        " has one; --flatten composites it onto white");
        }
    }
}

// Refuses an output that is one of the run's inputs (profiles included)
// or another output.
void CheckOutputsAreNew(const ConvertOptions& o, const Plan& plan, const std::vector<Job>& jobs) {
    std::vector<NamedFile> inputs = {{"the --to profile", plan.dest.path()}};
    if (plan.proof) inputs.push_back({"the --proof profile", plan.proof->path()});
    if (plan.from) inputs.push_back({"the --from profile", plan.from->path()});
    if (!o.chain.link.empty()) inputs.push_back({"the --link profile", o.chain.link});
    for (const std::string& through : o.chain.through) inputs.push_back({"a --through profile", through});
    for (const Job& job : jobs) inputs.push_back({"IN", job.in});
    std::vector<NamedFile> outputs;
    outputs.reserve(jobs.size() + 1);
    for (const Job& job : jobs) outputs.push_back({"OUT", job.out});
    if (!o.check.empty()) outputs.push_back({"the --check mask", o.check});
    CheckOutputsAreNew(outputs, inputs);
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
    if (o.to.empty() && o.chain.link.empty()) throw UsageError("--to is required (or a --link applied alone)");
    Plan plan(o);
    CheckChainUse(o.chain,
                  plan.from    ? plan.from->dataSpace()
                  : plan.chain ? plan.chain->input()
                               : Space::Other,
                  plan.outSpace, plan.proof.has_value(), !o.check.empty(), o.to.empty());
    CheckFormatsHold(o, plan, jobs);
    CheckOutputsAreNew(o, plan, jobs);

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
    return ConvertBatch(plan, jobs, std::min<size_t>(jobs.size(), o.jobs != 0 ? o.jobs : cores), &reporter);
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
    sub->add_option("--to", o->to,
                    "destination PROFILE, or lab for a CIELAB TIFF (not needed after a --link that gives the "
                    "output's space)");
    sub->add_option("--from", o->from,
                    "source PROFILE, srgb or lab (default: the profile embedded in IN, else sRGB, or CIELAB for a "
                    "CIELAB TIFF)");
    sub->add_option("--intent", o->intent, "rendering intent")->check(CLI::IsMember(kIntentNames));
    CLI::Option* proof = sub->add_option("--proof", o->proof,
                                         "PROFILE of the device whose rendering OUT shows in the --to space");
    AddColorControls(sub, proof, &o->controls);
    AddChainOptions(sub, &o->chain);
    sub->add_option("--check", o->check,
                    "write an 8-bit gray PNG mask: 255 where --to (the --proof device, when given) cannot reproduce "
                    "the color");
    sub->add_option("--depth", o->depth, "bits per output sample (default: as IN)")->check(CLI::IsMember({8, 16}));
    sub->add_option("--compression", o->compression, "TIFF compression")
        ->check(CLI::IsMember({"deflate", "lzw", "none"}));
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
        "  zizavaz convert *.jpg --to default_cmyk.icc -o press --format tif\n"
        "  zizavaz convert photo.tif press.tif --link vendor-link.icc\n"
        "  zizavaz convert photo.jpg press.tif --to default_cmyk.icc --through warmer.icc --ink-limit 260\n"
        "  zizavaz convert fogra.tif swop.tif --from fogra39.icc --to default_cmyk.icc --preserve-black k-only");
    commands->push_back(
        {sub,
         "convert IN OUT | IN... -o DIR [--format EXT] [-j N]  --to PROFILE|lab [--from PROFILE|srgb|lab] "
         "[--intent NAME] [--bpc] [--proof PROFILE [--proof-intent relative|absolute]] "
         "[--link LINK.icc] [--through PROFILE]... [--preserve-black k-only|k-plane] "
         "[--ink-limit PERCENT] [--check MASK.png] [--depth 8|16] [--compression deflate|lzw|none] [--max-pixels N] "
         "[--flatten] [--quiet] [--verbose]",
         [o] { return RunConvert(*o); }});
}
