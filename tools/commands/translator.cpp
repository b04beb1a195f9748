/*
 * Builds the transforms for one translate run and sends colors through them in batches. The
 * constructor settles the input and output spaces first, then makes the main transform and, for
 * --check, the extra ones that judge the gamut. Add and Flush queue colors and print them as text,
 * while Convert does the library calls and also serves the CGATS tables directly. Queued colors
 * that do not fill a batch are printed only by a Flush, so the caller needs one after the last
 * Add.
 */
#include "commands/translator.h"

#include <algorithm>
#include <cstdio>

#include "support/color_values.h"
#include "support/errors.h"
#include "support/temp_files.h"

namespace {

bool Is(const std::string& text, const char* word) { return text == word; }

// davadur's CheckColors score in words: 1 plus the whole CIE76 difference
// between the color and what the device reproduces of it, 255 at 254 and
// beyond.
std::string GamutScoreText(BYTE score) {
    // Score 3 reads as 2 to 3 dE76. Flush handles 0 as in gamut before calling this, so the lower
    // bound does not go below 0.
    const std::string n = std::to_string(score);
    if (score == 255) return "score 255: 254 dE76 or more from its reproduction";
    return "score " + n + ": " + std::to_string(score - 1) + " to " + n + " dE76 from its reproduction";
}

}  // namespace

Translator::Translator(const TranslateOptions& o) {
    LONG gamutMatch = LCS_GM_IMAGES;
    IntentByName(o.intent, &gamutMatch);
    // Lab input comes from the module's built-in Lab space whatever the
    // logical color space names, so "lab" needs no profile.
    std::string sourceName;
    const bool linkFirst = o.chain.LinkFirst(o.from);
    if (o.from.empty() && !linkFirst) throw UsageError("--from is required (or a --link applied first)");
    if (o.to.empty() && o.chain.link.empty()) throw UsageError("--to is required (or a --link applied last)");
    // A link that comes first fixes the input space by its own data space. As with srgb and lab,
    // sourceName then stays empty; only a source profile fills it.
    if (linkFirst) {
        in_ = Profile(o.chain.link, Profile::Use::Read).dataSpace();
    } else if (Is(o.from, "srgb")) {
        in_ = Space::Rgb;
    } else if (Is(o.from, "lab")) {
        in_ = Space::Lab;
    } else {
        const Profile source(o.from);
        in_ = source.dataSpace();
        sourceName = LibraryName(o.from);
    }
    if (ChannelsOf(in_) == 0) Fail("cannot translate from " + Quoted(o.from), "its color space is not supported");
    if (!o.to.empty()) {
        dest_ = std::make_unique<Profile>(o.to);
        out_ = dest_->dataSpace();
    }
    // The chain's output replaces the destination's space, and is the sole source of it when there
    // is no --to. This must precede the check of out_ below.
    if (o.chain.Chained()) {
        chain_ = std::make_unique<Chain>(o.chain, dest_.get(), gamutMatch, linkFirst);
        out_ = chain_->output();
    }
    const std::string to = o.to.empty() ? o.chain.link : o.to;
    if (ChannelsOf(out_) == 0) Fail("cannot translate to " + Quoted(to), "its color space is not supported");
    CheckChainUse(o.chain, in_, out_, !o.proof.empty(), o.check, o.to.empty());
    if (!o.proof.empty()) proof_ = std::make_unique<Profile>(o.proof);
    const std::string context = "cannot make a transform from " + Quoted(linkFirst ? o.chain.link : o.from) + " to " +
                                Quoted(to);
    const LOGCOLORSPACEA source = SourceColorSpace(sourceName, gamutMatch, context);
    transform_ = MakeConversion(source, dest_.get(), proof_.get(), chain_.get(), context,
                                o.controls.Flags() | o.chain.Flags());
    check_ = o.check;
    to_ = to;
    // A limited press cannot print what the limit takes ink from.
    if (check_ && chain_) unlimited_ = chain_->UnlimitedFrom(source, context, o.controls.Flags() | o.chain.Flags());
    inkLimit_ = chain_ ? chain_->inkLimit() : 0;
    // A proof's gamut is the proofed device's.
    if (check_ && proof_) {
        checker_ = std::make_unique<Transform>(source, *proof_, nullptr,
                                               "cannot make a transform from " + Quoted(o.from) + " to " +
                                                   Quoted(o.proof),
                                               o.controls.Flags());
        checked_ = o.proof;
    }
}

// The whole batch is built as one string and flushed at once, so a reader at a terminal or pipe
// gets complete lines. The queue is emptied only after printing.
void Translator::Flush() {
    if (pending_.empty()) return;
    std::vector<COLOR> out;
    std::vector<BYTE> gamut;
    Convert(pending_, &out, &gamut);
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        text += FormatColor(out_, out[i], decimals_);
        if (check_) text += gamut[i] == 0 ? "  in gamut" : "  out of gamut (" + GamutScoreText(gamut[i]) + ")";
        text += '\n';
    }
    std::fputs(text.c_str(), stdout);
    FlushStandardOutput();
    pending_.clear();
}

void Translator::Convert(const std::vector<COLOR>& in, std::vector<COLOR>* out, std::vector<BYTE>* gamut) const {
    out->assign(in.size(), COLOR{});
    gamut->assign(in.size(), 0);
    // The results are sized up front and filled in place: 10000 colors go as calls of 4096, 4096
    // and 1808, each writing at its own offset.
    for (size_t at = 0; at < in.size(); at += kTranslatorBatch) {
        const auto count = static_cast<DWORD>(std::min(kTranslatorBatch, in.size() - at));
        // The last error is cleared so that a failure is not reported with a code left over from
        // an earlier call.
        SetLastError(0);
        if (!TranslateColors(transform_->handle(), const_cast<COLOR*>(in.data() + at), count, ColorTypeOf(in_),
                             out->data() + at, ColorTypeOf(out_))) {
            FailWin32("cannot translate colors to " + Quoted(to_), GetLastError());
        }
        SetLastError(0);
        const HTRANSFORM checker = checker_ ? checker_->handle() : transform_->handle();
        // The check takes the input colors, not the translated ones, since the score compares a
        // color with its reproduction.
        if (check_ &&
            !CheckColors(checker, const_cast<COLOR*>(in.data() + at), count, ColorTypeOf(in_), gamut->data() + at)) {
            FailWin32("cannot check colors against " + Quoted(checker_ ? checked_ : to_), GetLastError());
        }
        // This follows CheckColors because it overwrites scores: a color over the ink limit
        // becomes 255 even if the device's gamut holds it.
        if (check_ && unlimited_) MarkOverInkLimit(in.data() + at, count, gamut->data() + at);
    }
}

void Translator::MarkOverInkLimit(const COLOR* in, DWORD count, BYTE* gamut) const {
    std::vector<COLOR> separations(count);
    SetLastError(0);
    if (!TranslateColors(unlimited_->handle(), const_cast<COLOR*>(in), count, ColorTypeOf(in_), separations.data(),
                         COLOR_CMYK)) {
        FailWin32("cannot translate colors to " + Quoted(to_), GetLastError());
    }
    for (DWORD i = 0; i < count; ++i) {
        const CMYKCOLOR& c = separations[i].cmyk;
        // A full channel is 65535, or 100 percent, so two full inks and two empty ones total 200.
        // The last argument below is one such 16-bit step in percent.
        const double total = (c.cyan + c.magenta + c.yellow + c.black) * 100.0 / 65535.0;
        if (OverInkLimit(total, inkLimit_, 100.0 / 65535.0)) gamut[i] = 255;
    }
}
