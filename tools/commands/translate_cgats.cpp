/*
 * Turns CGATS tables into translated tables and prints them on standard output. TranslateCgats
 * takes colors from the columns of a table already parsed, TranslateIntoTable runs them through
 * the Translator, and PutColors places the results in the table before it is written. Plain input
 * enters at PutColors, for its own colors, and then at TranslateIntoTable. Color i belongs to row
 * i all the way, so rows must not be added, dropped or reordered in between. FieldsOf gives the
 * column names and scale for both reading and writing.
 */
#include "commands/translate_cgats.h"

#include <algorithm>
#include <cstdio>

#include "support/color_values.h"
#include "support/errors.h"

// Multiplying by the scale gives the file's number and dividing gives the tool's: RGB 51 is
// written as 20, and 20 is read back as 51. Callers test for empty names before they reach
// PutColors, which needs at least one.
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

namespace {

constexpr char kPredicted[] = "PREDICTED_";

bool HasField(const CgatsTable& table, const std::string& name) { return FieldIndex(table, name) >= 0; }

// The names the predicted colors of `space` take. A table may hold those
// fields already, measured (LAB_*) or as the device values a chart was
// printed from (CMYK_*): a prediction never takes a measured field's place,
// nor sits under measurement names beside a measurement of the same color
// by another name (Lab beside XYZ_*). Such predictions get fields of their
// own, PREDICTED_ before the space's names, declared in the header, and
// every field read stays as it was.
std::vector<std::string> PredictionNames(CgatsTable* table, const std::vector<std::string>& own) {
    // A table with PREDICTED_LAB_L keeps to the prefixed names even when it has no plain LAB_L, so
    // a second prediction does not start another set of columns.
    bool taken = HasField(*table, kPredicted + own[0]);
    for (const std::string& name : own) taken = taken || HasField(*table, name);
    if (own[0] == "LAB_L") taken = taken || HasField(*table, "XYZ_X") || HasField(*table, "XYZ_Y");
    if (!taken) return own;
    std::vector<std::string> names;
    for (const std::string& name : own) {
        names.push_back(kPredicted + name);
        if (!HasField(*table, names.back())) table->header.push_back("KEYWORD \"" + names.back() + "\"");
    }
    return names;
}

}  // namespace

void PutColors(CgatsTable* table, Space space, const std::vector<COLOR>& colors, int decimals,
               const std::vector<BYTE>* gamut) {
    const CgatsFields fields = FieldsOf(space);
    std::vector<std::string> names = PredictionNames(table, fields.names);
    if (gamut != nullptr) names.emplace_back("OUT_OF_GAMUT");
    std::vector<size_t> at;
    for (const std::string& name : names) {
        int i = FieldIndex(*table, name);
        if (i < 0) {
            table->fields.push_back(name);
            // Every row grows by an empty cell together with the field list, so a field's index is
            // valid in each row before the colors are filled in.
            for (CgatsRow& row : table->rows) row.emplace_back();
            i = static_cast<int>(table->fields.size() - 1);
        }
        at.push_back(static_cast<size_t>(i));
    }
    // With no precision given, a table gets at least two decimals, even where the space's own
    // default is lower.
    const int places = decimals >= 0 ? decimals : std::max(2, DefaultDecimals(space));
    for (size_t r = 0; r < colors.size(); ++r) {
        const std::vector<double> numbers = ColorNumbers(space, colors[r]);
        for (size_t c = 0; c < numbers.size(); ++c) {
            table->rows[r][at[c]] = FormatNumber(numbers[c] * fields.scale, places);
        }
        // OUT_OF_GAMUT was added to the names last, so its column is the last entry of the index
        // list; the entries before it follow the order of the color's numbers.
        if (gamut != nullptr) table->rows[r][at.back()] = std::to_string((*gamut)[r]);
    }
}

void TranslateIntoTable(const Translator& translator, const std::vector<COLOR>& colors, int decimals,
                        CgatsTable* table) {
    std::vector<COLOR> out;
    std::vector<BYTE> gamut;
    translator.Convert(colors, &out, &gamut);
    // Convert fills the gamut list with zeros even without --check, so the column is left out by
    // passing null, not by testing the list.
    PutColors(table, translator.output(), out, decimals, translator.check() ? &gamut : nullptr);
    WriteCgats(*table, stdout);
}

void TranslateCgats(Translator& translator, CgatsTable table, const TranslateOptions& o) {
    const std::string shown = "standard input";
    const Space in = translator.input();
    const CgatsFields fields = FieldsOf(in);
    // Both spaces are tested before any row is read, and the message names the input space first
    // when neither has fields.
    if (fields.names.empty() || FieldsOf(translator.output()).names.empty()) {
        Fail(shown, "CGATS data holds RGB, CMYK or Lab colors, not " +
                        std::string(SpaceName(fields.names.empty() ? in : translator.output())));
    }
    std::vector<size_t> at;
    for (const std::string& name : fields.names) {
        const int i = FieldIndex(table, name);
        if (i < 0)
            Fail(shown, "the CGATS table has no " + name + " field for the " + SpaceName(in) + " of " + Quoted(o.from));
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
            // Only RGB has a scale other than 1. Its numbers were divided to 0..255 for
            // EncodeColor, so the message is replaced by one in the file's percent: a 120 in the
            // table has become 306 by then.
            if (fields.scale != 1.0) why = "RGB values in CGATS lie in 0..100";
            Fail(shown + ", set " + std::to_string(r + 1), why);
        }
    }
    TranslateIntoTable(translator, colors, o.precision, &table);
}
