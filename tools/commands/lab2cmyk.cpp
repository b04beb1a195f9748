// zizavaz lab2cmyk --to PROFILE [--stats] [L a b]: Lab colors in the
// profile's CMYK through TranslateLab2Cmyk, whose per-transform cache
// answers repeated colors without asking the module.
//
// --stats counts the module's calls instead of inferring them: the run
// selects, through SelectCMM, the pass-through module "zzcount" (built next
// to davadur, see cmm/counting/), which counts and forwards every call to
// the default module. The selection comes from a scratch registry file
// named by $ZIZAVAZ_REGISTRY for this process only.

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/lab2cmyk_stats.h"
#include "support/color_values.h"
#include "support/errors.h"
#include "support/library_calls.h"
#include "support/temp_files.h"

namespace {

// Upper bound on the colors held before a library call; input of 10000 colors that is not from a
// terminal goes out as 4096, 4096 and 1808.
constexpr size_t kBatch = 4096;

struct Lab2CmykOptions {
    std::string to;
    bool stats = false;
    std::vector<std::string> values;
};

// Collects Lab colors and translates them in batches through one transform that lasts for the
// whole run, so repeats in later batches still meet the same per-transform cache. Colors are
// printed in the order they were added. The caller must end with Flush, because a partly filled
// batch is not written on destruction.
class Lab2Cmyk {
public:
    // The destination's color space is checked before the transform is made, so a profile of
    // another space fails with its own message. dest_ is declared ahead of transform_, which means
    // the transform is destroyed first.
    Lab2Cmyk(const std::string& to, bool stats) : to_(to), stats_(stats), dest_(std::make_unique<Profile>(to)) {
        if (dest_->dataSpace() != Space::Cmyk) Fail("cannot translate to " + Quoted(to), "not a CMYK profile");
        const std::string context = "cannot make a transform to " + Quoted(to);
        transform_ = std::make_unique<Transform>(SourceColorSpace("", LCS_GM_IMAGES, context), *dest_, nullptr,
                                                 context);
    }

    void Add(const COLOR& lab) {
        pending_.push_back(lab);
        ++colors_;
        // Packs the three 16-bit channels into one key with no overlap: L 0x1234, a 0x8000, b
        // 0x8001 give 0x123480008001. The set grows with the number of distinct colors, so it is
        // filled only for --stats.
        if (stats_) distinct_.insert(uint64_t{lab.Lab.L} << 32 | uint64_t{lab.Lab.a} << 16 | lab.Lab.b);
        // The test is >= because set_batch can lower the limit while colors are already pending.
        if (pending_.size() >= batch_) Flush();
    }
    void set_batch(size_t batch) { batch_ = batch; }

    void Flush() {
        if (pending_.empty()) return;
        std::vector<COLOR> out(pending_.size());
        // Clears any earlier error code, so that the one reported below belongs to this call.
        SetLastError(0);
        if (!TranslateLab2Cmyk(transform_->handle(), pending_.data(), static_cast<DWORD>(pending_.size()), COLOR_Lab,
                               out.data(), COLOR_CMYK)) {
            FailWin32("cannot translate to " + Quoted(to_), GetLastError());
        }
        std::string text;
        for (const COLOR& c : out) text += FormatColor(Space::Cmyk, c) + '\n';
        std::fputs(text.c_str(), stdout);
        FlushStandardOutput();
        pending_.clear();
    }

    uint64_t colors() const { return colors_; }
    uint64_t distinct() const { return distinct_.size(); }

private:
    std::string to_;
    bool stats_;
    std::unique_ptr<Profile> dest_;
    std::unique_ptr<Transform> transform_;
    std::vector<COLOR> pending_;
    std::set<uint64_t> distinct_;
    uint64_t colors_ = 0;
    size_t batch_ = kBatch;
};

int RunLab2Cmyk(const Lab2CmykOptions& options) {
    std::optional<TempFile> registry;
    // The counting module has to be selected before the transform is created on the next line.
    // Being declared ahead of run, the scratch registry also outlives it.
    if (options.stats) registry.emplace(SelectCountingModule());
    Lab2Cmyk run(options.to, options.stats);
    ReadColors(
        options.values, Space::Lab,
        [&](bool terminal) {
            // With a batch of one, someone typing colors gets each answer at once instead of after
            // 4096 lines.
            if (terminal) run.set_batch(1);
        },
        [&](const COLOR& color) { run.Add(color); }, [&] { run.Flush(); });
    // Sends the last partial batch, and does nothing when none is pending. It must precede the
    // tally, or colors still waiting would be counted as cache hits.
    run.Flush();
    if (options.stats) {
        const CountingCmmTally tally = ReadTally();
        // Either kind of module call is a color the cache did not answer: 5 colors and 3 calls
        // make 2 hits. Should calls exceed colors, the unsigned difference would wrap, so 0 is
        // printed instead.
        const uint64_t calls = tally.lab2cmykCalls + tally.translateColorsCalls;
        std::fprintf(stderr, "colors: %llu\ndistinct colors: %llu\ncache hits: %llu\nmodule calls: %llu\n",
                     static_cast<unsigned long long>(run.colors()), static_cast<unsigned long long>(run.distinct()),
                     static_cast<unsigned long long>(run.colors() >= calls ? run.colors() - calls : 0),
                     static_cast<unsigned long long>(calls));
    }
    return 0;
}

}  // namespace

void AddLab2CmykCommand(CLI::App& app, std::vector<Command>* commands) {
    // The parser writes into these fields after this function has returned; the copy of the
    // pointer held by the run callback keeps them alive until then.
    auto o = std::make_shared<Lab2CmykOptions>();
    CLI::App* sub = app.add_subcommand("lab2cmyk", "Lab colors in a CMYK profile's space, through the library's cache");
    sub->add_option("--to", o->to, "the CMYK PROFILE")->required();
    sub->add_flag("--stats", o->stats,
                  "print colors, distinct colors, cache hits and module calls to standard error at the end");
    sub->add_option("L_a_b", o->values, "one color (else one per line of standard input): L 0..100, a and b -128..127");
    sub->footer(
        "Output: C M Y K in percent.\n"
        "Example:\n"
        "  zizavaz lab2cmyk --to default_cmyk.icc 62.5 -20 35\n"
        "  printf '50 0 0\\n50 0 0\\n' | zizavaz lab2cmyk --to default_cmyk.icc --stats");
    commands->push_back({sub, "lab2cmyk --to PROFILE [--stats] [L a b]", [o] { return RunLab2Cmyk(*o); }});
}
