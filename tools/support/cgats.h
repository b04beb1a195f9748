// CGATS text files as measurement tools and argyll write them (.ti1,
// .ti3, IT8 reference files): a file identifier line and keyword lines,
// then a table
//
//     NUMBER_OF_FIELDS 4
//     BEGIN_DATA_FORMAT
//     SAMPLE_ID LAB_L LAB_A LAB_B
//     END_DATA_FORMAT
//     NUMBER_OF_SETS 2
//     BEGIN_DATA
//     A1 95.1 -0.5 2.3
//     A2 50.0 0 0
//     END_DATA
//
// with white-space-separated words, "quoted strings" kept as one word and
// '#' comments to the end of a line. Only the first table is read; what
// follows its END_DATA is kept as text.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_CGATS_H
#define ZIZAVAZ_TOOLS_SUPPORT_CGATS_H

#include <string>
#include <vector>

struct CgatsTable {
    // The lines before BEGIN_DATA_FORMAT and between END_DATA_FORMAT and
    // BEGIN_DATA, as written, less the two counts the writer recomputes.
    std::vector<std::string> header;
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;  // each as many words as fields
    std::string trailer;                         // everything after END_DATA
};

// Whether `text` is a CGATS file: one of its lines is BEGIN_DATA_FORMAT.
bool IsCgats(const std::string& text);

// Parses `text`; fails through ToolError naming `shown` and the line.
CgatsTable ParseCgats(const std::string& text, const std::string& shown);

// The file, NUMBER_OF_FIELDS and NUMBER_OF_SETS as the table has them.
std::string FormatCgats(const CgatsTable& table);

// The index of `name` among the fields, or -1.
int FieldIndex(const CgatsTable& table, const std::string& name);

#endif
