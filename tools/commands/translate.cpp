// zizavaz translate --from X --to Y [VALUES...]: color values through
// TranslateColors (and CheckColors with --check), one color from the
// command line or one per line of standard input, in batches; or a CGATS
// table on standard input, written back with the translated fields. With
// --proof, --check tests the colors against the proofed device.
//
// This file holds the command line and the run; the colors go through the
// library in translator, the CGATS tables are translate_cgats.
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/translate_cgats.h"
#include "commands/translate_options.h"
#include "commands/translator.h"
#include "support/cgats.h"
#include "support/color_controls.h"
#include "support/color_values.h"
#include "support/errors.h"
#include "support/library_calls.h"

namespace {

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
        // The input's fields are appended by PutColors, the output's after them.
        table.fields = {"SAMPLE_ID"};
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
            options.values, translator.input(),
            [&](bool terminal) {
                if (terminal) translator.set_batch(1);
            },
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
    sub->add_option("--from", o->from, "source: PROFILE, srgb or lab (not needed before a --link)");
    sub->add_option("--to", o->to, "destination: PROFILE, srgb or lab (not needed after a --link)");
    sub->add_option("--intent", o->intent, "rendering intent")->check(CLI::IsMember(kIntentNames));
    CLI::Option* proof = sub->add_option("--proof", o->proof, "PROFILE of the device to simulate on the destination");
    AddColorControls(sub, proof, &o->controls);
    AddChainOptions(sub, &o->chain);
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
        "  zizavaz translate --from fogra39.icc --to default_cmyk.icc --preserve-black k-only 0 0 0 100\n"
        "  zizavaz translate --from lab --to default_cmyk.icc --ink-limit 260 50 -60 -40\n"
        "\n"
        "A CGATS table (BEGIN_DATA_FORMAT, BEGIN_DATA) on standard input is read from its\n"
        "LAB_L/A/B, RGB_R/G/B (percent) or CMYK_C/M/Y/K fields and written back with the\n"
        "destination's fields added (OUT_OF_GAMUT with --check); other fields,\n"
        "keywords and comments are kept. A table that holds the destination's fields\n"
        "already (measured, or the values a chart was printed from), or XYZ_* for a Lab\n"
        "destination, gets the predictions as PREDICTED_LAB_L... fields of their own.");
    commands->push_back(
        {sub,
         "translate --from PROFILE|srgb|lab --to PROFILE|srgb|lab [--intent NAME] [--bpc] "
         "[--proof PROFILE [--proof-intent relative|absolute]] [--link LINK.icc] [--through PROFILE]... "
         "[--preserve-black k-only|k-plane] [--ink-limit PERCENT] [--check] [--precision N] [--cgats] "
         "[VALUES...]",
         [o] { return RunTranslate(*o); }});
}
