// zizavaz translate --from X --to Y [VALUES...]: color values through
// TranslateColors (and CheckColors with --check), one color from the
// command line or one per line of standard input, in batches. With --proof,
// --check tests the colors against the proofed device.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "color_values.h"
#include "color_controls.h"
#include "commands.h"
#include "errors.h"
#include "library_calls.h"
#include "tool_util.h"

namespace {

// Colors per library call when reading a stream that is not a terminal; a
// terminal gets each answer as soon as its line is typed.
constexpr size_t kBatch = 4096;

// CLI11 fills this while parsing, through the field references AddTranslateCommand registers. An
// empty proof means that no device is proofed.
struct TranslateOptions {
    std::string from;
    std::string to;
    std::string intent = "perceptual";
    std::string proof;
    bool check = false;
    ColorControls controls;
    std::vector<std::string> values;
};

bool Is(const std::string& text, const char* word) { return text == word; }

// The constructor settles both color spaces and makes every transform, Add queues colors and Flush
// translates and prints them in the order they came. Destruction doesn't flush, so the caller must
// call Flush after the last Add or the queued colors are lost.
class Translator {
public:
    explicit Translator(const TranslateOptions& o) {
        LONG gamutMatch = LCS_GM_IMAGES;
        IntentByName(o.intent, &gamutMatch);
        // Lab input comes from the module's built-in Lab space whatever the
        // logical color space names, so "lab" needs no profile.
        std::string sourceName;
        if (Is(o.from, "srgb")) {
            in_ = Space::Rgb;
        } else if (Is(o.from, "lab")) {
            in_ = Space::Lab;
        } else {
            // Opened just to learn its data space and closed at the end of this branch; the
            // transform gets the source by the name in sourceName, which stays empty for srgb and
            // lab.
            const Profile source(o.from);
            in_ = source.dataSpace();
            sourceName = LibraryName(o.from);
        }
        // Must come before the transforms are made: in_ also picks the color type that Flush
        // passes to the library.
        if (ChannelsOf(in_) == 0) Fail("cannot translate from " + Quoted(o.from), "its color space is not supported");
        dest_ = std::make_unique<Profile>(DestinationName(o.to));
        out_ = dest_->dataSpace();
        if (ChannelsOf(out_) == 0) Fail("cannot translate to " + Quoted(o.to), "its color space is not supported");
        if (!o.proof.empty()) proof_ = std::make_unique<Profile>(o.proof);
        const std::string context = "cannot make a transform from " + Quoted(o.from) + " to " + Quoted(o.to);
        const LOGCOLORSPACEA source = SourceColorSpace(sourceName, gamutMatch, context);
        transform_ = std::make_unique<Transform>(source, *dest_, proof_.get(), context, o.controls.Flags());
        check_ = o.check;
        to_ = o.to;
        // A proof's gamut is the proofed device's.
        if (check_ && proof_) {
            // Goes from the same source straight into the proofed device, with no proof of its
            // own. Without --proof checker_ stays null, and Flush checks with transform_ instead.
            checker_ = std::make_unique<Transform>(
                source, *proof_, nullptr, "cannot make a transform from " + Quoted(o.from) + " to " + Quoted(o.proof),
                o.controls.Flags());
            checked_ = o.proof;
        }
    }

    Space input() const { return in_; }

    void Add(const COLOR& color) {
        pending_.push_back(color);
        // The comparison is >= because set_batch can lower the limit beneath what is already
        // queued; the next Add then still flushes. With a batch of 1 every color is printed as it
        // is added.
        if (pending_.size() >= batch_) Flush();
    }
    void set_batch(size_t batch) { batch_ = batch; }

    // Translates and prints what is pending.
    void Flush() {
        // Lets RunTranslate flush unconditionally at the end, even when the last Add has just
        // emptied the queue, without a library call for zero colors.
        if (pending_.empty()) return;
        std::vector<COLOR> out(pending_.size());
        const auto count = static_cast<DWORD>(pending_.size());
        // Clears any older error code, so that the one reported after a failure can't be left over
        // from an earlier call.
        SetLastError(0);
        if (!TranslateColors(transform_->handle(), pending_.data(), count, ColorTypeOf(in_), out.data(),
                             ColorTypeOf(out_))) {
            FailWin32("cannot translate colors to " + Quoted(to_), GetLastError());
        }
        // One result byte per color, in the order of pending_; read only with --check.
        std::vector<BYTE> gamut(pending_.size());
        SetLastError(0);
        const HTRANSFORM checker = checker_ ? checker_->handle() : transform_->handle();
        // The source colors are checked, not the translated ones, hence the type of in_. Without
        // --check the && skips the call.
        if (check_ && !CheckColors(checker, pending_.data(), count, ColorTypeOf(in_), gamut.data())) {
            FailWin32("cannot check colors against " + Quoted(checker_ ? checked_ : to_), GetLastError());
        }
        // Output is gathered only once both library calls have succeeded, so a failing batch
        // prints none of its lines, though earlier batches are already out.
        std::string text;
        for (size_t i = 0; i < out.size(); ++i) {
            text += FormatColor(out_, out[i]);
            // Zero is in gamut; any other byte is shown as a number, so 255 prints "out of gamut
            // (255)".
            if (check_) text += gamut[i] == 0 ? "  in gamut" : "  out of gamut (" + std::to_string(gamut[i]) + ")";
            text += '\n';
        }
        std::fputs(text.c_str(), stdout);
        // Standard output into a pipe is normally block-buffered; flushing hands each batch to the
        // reader at once.
        std::fflush(stdout);
        pending_.clear();
    }

private:
    // The match is exact and case-sensitive: "sRGB" is taken as a profile name, not as the word
    // srgb.
    static std::string DestinationName(const std::string& to) {
        if (Is(to, "srgb")) return "sRGB.icc";
        if (Is(to, "lab")) return "LCMSLABI.ICM";
        return to;
    }

    Space in_ = Space::Rgb;
    Space out_ = Space::Rgb;
    // Members are destroyed in reverse order, so declaring the profiles first keeps them alive
    // until the transforms made from them are gone.
    std::unique_ptr<Profile> dest_;
    std::unique_ptr<Profile> proof_;
    std::unique_ptr<Transform> transform_;
    std::unique_ptr<Transform> checker_;  // into the --proof device, for --check
    std::string checked_;
    std::vector<COLOR> pending_;
    size_t batch_ = kBatch;
    bool check_ = false;
    std::string to_;
};

int RunTranslate(const TranslateOptions& options) {
    Translator translator(options);
    ReadColors(
        options.values, translator.input(), [&](bool terminal) { if (terminal) translator.set_batch(1); },
        [&](const COLOR& color) { translator.Add(color); }, [&] { translator.Flush(); });
    // Prints the remainder that never filled a batch: of 5000 colors added at the default size,
    // Add flushes 4096 and up to 904 are left for here.
    translator.Flush();
    return 0;
}

}  // namespace

void AddTranslateCommand(CLI::App& app, std::vector<Command>* commands) {
    // Shared because parsing and the run both happen after this function returns; the copy
    // captured by the run function keeps the fields CLI11 writes to alive.
    auto o = std::make_shared<TranslateOptions>();
    CLI::App* sub = app.add_subcommand("translate", "translate color values between profiles, srgb and lab");
    sub->add_option("--from", o->from, "source: PROFILE, srgb or lab")->required();
    sub->add_option("--to", o->to, "destination: PROFILE, srgb or lab")->required();
    sub->add_option("--intent", o->intent, "rendering intent")->check(CLI::IsMember(kIntentNames));
    CLI::Option* proof = sub->add_option("--proof", o->proof, "PROFILE of the device to simulate on the destination");
    AddColorControls(sub, proof, &o->controls);
    sub->add_flag("--check", o->check,
                  "add whether the destination (the --proof device, when given) can reproduce each color");
    sub->add_option("VALUES", o->values,
                    "one color (else one per line of standard input): RGB and gray 0-255, CMYK 0-100 %, Lab L a b");
    sub->footer(
        "Example:\n"
        "  zizavaz translate --from srgb --to default_cmyk.icc 255 128 0\n"
        "  printf '50 0 0\\n75, 20, -30\\n' | zizavaz translate --from lab --to srgb --check");
    commands->push_back({sub,
                         "translate --from PROFILE|srgb|lab --to PROFILE|srgb|lab [--intent NAME] [--bpc] "
                         "[--proof PROFILE [--proof-intent relative|absolute]] [--check] [VALUES...]",
                         [o] { return RunTranslate(*o); }});
}
