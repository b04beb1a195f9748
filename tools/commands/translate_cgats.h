// The translate command's CGATS tables: a table read on standard input
// written back with the destination's fields, or plain input written as a
// new table.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_TRANSLATE_CGATS_H
#define ZIZAVAZ_TOOLS_COMMANDS_TRANSLATE_CGATS_H

#include <string>
#include <vector>

#include "commands/translate_options.h"
#include "commands/translator.h"
#include "support/cgats.h"

// The CGATS fields of a space's numbers and the factor from the tool's
// scale to the file's: RGB in CGATS files is percent, as argyll writes it.
struct CgatsFields {
    std::vector<std::string> names;
    double scale = 1.0;
};

// The fields of `space`'s colors; none for gray and other spaces.
CgatsFields FieldsOf(Space space);

// Writes `colors` into every row as the fields of `space`, appended when
// the table lacks them, else as PREDICTED_ fields of their own (the table's
// fields are never overwritten), with OUT_OF_GAMUT from `gamut` when given.
void PutColors(CgatsTable* table, Space space, const std::vector<COLOR>& colors, int decimals,
               const std::vector<BYTE>* gamut);

// Translates the table's colors (one per row), sets the destination's
// fields and prints the table.
void TranslateIntoTable(const Translator& translator, const std::vector<COLOR>& colors, int decimals,
                        CgatsTable* table);

// Reads the input's colors from `table`'s fields, translates them and
// prints the table with the destination's; fails through ToolError naming
// standard input and the set.
void TranslateCgats(Translator& translator, CgatsTable table, const TranslateOptions& o);

#endif
