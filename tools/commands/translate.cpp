// zizavaz translate --from X --to Y [VALUES...]: color values through
// TranslateColors (and CheckColors with --check), one color from the
// command line or one per line of standard input, in batches; or a CGATS
// table on standard input, written back with the translated fields. With
// --proof, --check tests the colors against the proofed device.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/cgats.h"
#include "support/color_controls.h"
#include "support/color_values.h"
#include "support/errors.h"
#include "support/library_calls.h"

namespace {

// Colors per library call when reading a stream that is not a terminal; a
// terminal gets each answer as soon as its line is typed.
constexpr size_t kBatch = 4096;

struct TranslateOptions {
    std::string from;
    std::string to;
    std::string intent = "perceptual";
    std::string proof;
    bool check = false;
    ColorControls controls;
    int precision = -1;  // decimals; -1: each space's default
    bool cgats = false;  // CGATS output for plain input
    std::vector<std::string> values;
};

bool Is(const std::string& text, const char* word) { return text == word; }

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
            const Profile source(o.from);
            in_ = source.dataSpace();
            sourceName = LibraryName(o.from);
        }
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
            checker_ = std::make_unique<Transform>(
                source, *proof_, nullptr, "cannot make a transform from " + Quoted(o.from) + " to " + Quoted(o.proof),
                o.controls.Flags());
            checked_ = o.proof;
        }
    }

    Space input() const { return in_; }

    void Add(const COLOR& color) {
        pending_.push_back(color);
        if (pending_.size() >= batch_) Flush();
    }
    void set_batch(size_t batch) { batch_ = batch; }

    // Translates and prints what is pending.
    void Flush() {
        if (pending_.empty()) return;
        std::vector<COLOR> out;
        std::vector<BYTE> gamut;
        Convert(pending_, &out, &gamut);
        std::string text;
        for (size_t i = 0; i < out.size(); ++i) {
            text += FormatColor(out_, out[i], decimals_);
            if (check_) text += gamut[i] == 0 ? "  in gamut" : "  out of gamut (" + std::to_string(gamut[i]) + ")";
            text += '\n';
        }
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        pending_.clear();
    }

    // The colors translated, and with --check their CheckColors results.
    void Convert(const std::vector<COLOR>& in, std::vector<COLOR>* out, std::vector<BYTE>* gamut) const {
        out->assign(in.size(), COLOR{});
        gamut->assign(in.size(), 0);
        for (size_t at = 0; at < in.size(); at += kBatch) {
            const auto count = static_cast<DWORD>(std::min(kBatch, in.size() - at));
            SetLastError(0);
            if (!TranslateColors(transform_->handle(), const_cast<COLOR*>(in.data() + at), count, ColorTypeOf(in_),
                                 out->data() + at, ColorTypeOf(out_))) {
                FailWin32("cannot translate colors to " + Quoted(to_), GetLastError());
            }
            SetLastError(0);
            const HTRANSFORM checker = checker_ ? checker_->handle() : transform_->handle();
            if (check_ && !CheckColors(checker, const_cast<COLOR*>(in.data() + at), count, ColorTypeOf(in_),
                                       gamut->data() + at)) {
                FailWin32("cannot check colors against " + Quoted(checker_ ? checked_ : to_), GetLastError());
            }
        }
    }

    Space output() const { return out_; }
    bool check() const { return check_; }
    void set_decimals(int decimals) { decimals_ = decimals; }

private:
    static std::string DestinationName(const std::string& to) {
        if (Is(to, "srgb")) return "sRGB.icc";
        if (Is(to, "lab")) return "LCMSLABI.ICM";
        return to;
    }

    Space in_ = Space::Rgb;
    Space out_ = Space::Rgb;
    std::unique_ptr<Profile> dest_;
    std::unique_ptr<Profile> proof_;
    std::unique_ptr<Transform> transform_;
    std::unique_ptr<Transform> checker_;  // into the --proof device, for --check
    std::string checked_;
    std::vector<COLOR> pending_;
    size_t batch_ = kBatch;
    bool check_ = false;
    int decimals_ = -1;
    std::string to_;
};

// The CGATS fields of a space's numbers and the factor from the tool's
// scale to the file's: RGB in CGATS files is percent, as argyll writes it.
struct CgatsFields {
    std::vector<std::string> names;
    double scale = 1.0;
};

CgatsFields FieldsOf(Space space) {
    switch (space) {
    case Space::Rgb:
        return {{"RGB_R", "RGB_G", "RGB_B"}, 100.0 / 255.0};
    case Space::Cmyk:
        return {{"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}, 1.0};
    case Space::Lab:
        return {{"LAB_L", "LAB_A", "LAB_B"}, 1.0};
    case Space::Gray:
    case Space::Other:
        break;
    }
    return {};
}

// Sets the output fields of every row (appended when the table lacks them)
// to the translated colors.
void PutColors(CgatsTable* table, Space space, const std::vector<COLOR>& colors, int decimals,
               const std::vector<BYTE>* gamut) {
    const CgatsFields fields = FieldsOf(space);
    std::vector<std::string> names = fields.names;
    if (gamut != nullptr) names.emplace_back("OUT_OF_GAMUT");
    std::vector<size_t> at;
    for (const std::string& name : names) {
        int i = FieldIndex(*table, name);
        if (i < 0) {
            table->fields.push_back(name);
            for (std::vector<std::string>& row : table->rows) row.emplace_back();
            i = static_cast<int>(table->fields.size() - 1);
        }
        at.push_back(static_cast<size_t>(i));
    }
    const int places = decimals >= 0 ? decimals : std::max(2, DefaultDecimals(space));
    for (size_t r = 0; r < colors.size(); ++r) {
        const std::vector<double> numbers = ColorNumbers(space, colors[r]);
        for (size_t c = 0; c < numbers.size(); ++c) {
            table->rows[r][at[c]] = FormatNumber(numbers[c] * fields.scale, places);
        }
        if (gamut != nullptr) table->rows[r][at.back()] = std::to_string((*gamut)[r]);
    }
}

// Translates the table's colors (one per row), sets the destination's
// fields and prints the table.
void TranslateIntoTable(const Translator& translator, const std::vector<COLOR>& colors, int decimals,
                        CgatsTable* table) {
    std::vector<COLOR> out;
    std::vector<BYTE> gamut;
    translator.Convert(colors, &out, &gamut);
    PutColors(table, translator.output(), out, decimals, translator.check() ? &gamut : nullptr);
    const std::string text = FormatCgats(*table);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void TranslateCgats(Translator& translator, CgatsTable table, const TranslateOptions& o) {
    const std::string shown = "standard input";
    const Space in = translator.input();
    const CgatsFields fields = FieldsOf(in);
    if (fields.names.empty() || FieldsOf(translator.output()).names.empty()) {
        Fail(shown, "CGATS data holds RGB, CMYK or Lab colors, not " + std::string(SpaceName(fields.names.empty() ? in : translator.output())));
    }
    std::vector<size_t> at;
    for (const std::string& name : fields.names) {
        const int i = FieldIndex(table, name);
        if (i < 0) Fail(shown, "the CGATS table has no " + name + " field for the " + SpaceName(in) + " of " + Quoted(o.from));
        at.push_back(static_cast<size_t>(i));
    }
    std::vector<COLOR> colors(table.rows.size());
    std::vector<double> numbers(at.size());
    std::string why;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        for (size_t c = 0; c < at.size(); ++c) {
            const std::string& word = table.rows[r][at[c]];
            if (!ParseNumber(word, &numbers[c])) {
                Fail(shown + ", set " + std::to_string(r + 1), Quoted(word) + " is not a number");
            }
            numbers[c] /= fields.scale;
        }
        if (!EncodeColor(in, numbers, &colors[r], &why)) {
            if (fields.scale != 1.0) why = "RGB values in CGATS lie in 0..100";
            Fail(shown + ", set " + std::to_string(r + 1), why);
        }
    }
    TranslateIntoTable(translator, colors, o.precision, &table);
}

int RunTranslate(const TranslateOptions& options) {
    Translator translator(options);
    translator.set_decimals(options.precision);
    std::string cgats;
    if (options.cgats) {
        // Plain input written as a new CGATS table: a sample number, the
        // input colors and the output colors.
        if (FieldsOf(translator.input()).names.empty() || FieldsOf(translator.output()).names.empty()) {
            throw UsageError("--cgats writes RGB, CMYK or Lab colors");
        }
        CgatsTable table;
        table.header = {"CGATS.17", "ORIGINATOR \"zizavaz\""};
        table.fields = {"SAMPLE_ID"};
        for (const std::string& name : FieldsOf(translator.input()).names) table.fields.push_back(name);
        std::vector<COLOR> colors;
        ReadColors(
            options.values, translator.input(), [](bool) {}, [&](const COLOR& color) { colors.push_back(color); },
            [] {}, &cgats);
        if (cgats.empty()) {
            for (size_t i = 0; i < colors.size(); ++i) {
                std::vector<std::string> row = {std::to_string(i + 1)};
                row.resize(table.fields.size());
                table.rows.push_back(row);
            }
            PutColors(&table, translator.input(), colors, options.precision, nullptr);
            TranslateIntoTable(translator, colors, options.precision, &table);
            return 0;
        }
    } else {
        ReadColors(
            options.values, translator.input(), [&](bool terminal) { if (terminal) translator.set_batch(1); },
            [&](const COLOR& color) { translator.Add(color); }, [&] { translator.Flush(); }, &cgats);
        translator.Flush();
    }
    if (!cgats.empty()) TranslateCgats(translator, ParseCgats(cgats, "standard input"), options);
    return 0;
}

}  // namespace

void AddTranslateCommand(CLI::App& app, std::vector<Command>* commands) {
    auto o = std::make_shared<TranslateOptions>();
    CLI::App* sub = app.add_subcommand("translate", "translate color values between profiles, srgb and lab");
    sub->add_option("--from", o->from, "source: PROFILE, srgb or lab")->required();
    sub->add_option("--to", o->to, "destination: PROFILE, srgb or lab")->required();
    sub->add_option("--intent", o->intent, "rendering intent")->check(CLI::IsMember(kIntentNames));
    CLI::Option* proof = sub->add_option("--proof", o->proof, "PROFILE of the device to simulate on the destination");
    AddColorControls(sub, proof, &o->controls);
    sub->add_flag("--check", o->check,
                  "add whether the destination (the --proof device, when given) can reproduce each color");
    sub->add_option("--precision", o->precision, "decimals of every printed number (default: 2, CMYK 1)")
        ->check(CLI::Range(0, 6));
    sub->add_flag("--cgats", o->cgats,
                  "write a CGATS table (a CGATS table on standard input is always written back as one)");
    sub->add_option("VALUES", o->values,
                    "one color (else one per line of standard input): RGB and gray 0-255, CMYK 0-100 %, Lab L a b");
    sub->footer(
        "Example:\n"
        "  zizavaz translate --from srgb --to default_cmyk.icc 255 128 0\n"
        "  printf '50 0 0\\n75, 20, -30\\n' | zizavaz translate --from lab --to srgb --check\n"
        "  zizavaz translate --from lab --to default_cmyk.icc < chart.ti3 > chart-cmyk.ti3\n"
        "\n"
        "A CGATS table (BEGIN_DATA_FORMAT, BEGIN_DATA) on standard input is read from its\n"
        "LAB_L/A/B, RGB_R/G/B (percent) or CMYK_C/M/Y/K fields and written back with the\n"
        "destination's fields set or added (OUT_OF_GAMUT with --check); other fields,\n"
        "keywords and comments are kept.");
    commands->push_back({sub,
                         "translate --from PROFILE|srgb|lab --to PROFILE|srgb|lab [--intent NAME] [--bpc] "
                         "[--proof PROFILE [--proof-intent relative|absolute]] [--check] [--precision N] [--cgats] "
                         "[VALUES...]",
                         [o] { return RunTranslate(*o); }});
}
