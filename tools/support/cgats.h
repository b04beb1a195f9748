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

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One row of a table, its words held in one string (each followed by a
// newline, which no word holds): a table of a million rows takes about
// its text's size, not a string per word. row[i] reads word i as a
// string, and assigns it.
class CgatsRow {
public:
    CgatsRow() = default;
    CgatsRow(const std::vector<std::string>& words);  // NOLINT(google-explicit-constructor): rows are built as lists

    size_t size() const;
    std::string_view word(size_t i) const;
    void set(size_t i, std::string_view word);
    void emplace_back() { words_ += '\n'; }

    // Word i, read as a string or assigned one.
    class Word {
    public:
        Word(CgatsRow* row, size_t i) : row_(row), i_(i) {}
        operator std::string() const { return std::string(row_->word(i_)); }  // NOLINT(google-explicit-constructor)
        Word& operator=(std::string_view word) {
            row_->set(i_, word);
            return *this;
        }

    private:
        CgatsRow* row_;
        size_t i_;
    };
    Word operator[](size_t i) { return {this, i}; }
    std::string operator[](size_t i) const { return std::string(word(i)); }

private:
    // The offset of word i's first byte.
    size_t Start(size_t i) const;
    std::string words_;
};

struct CgatsTable {
    // The lines before BEGIN_DATA_FORMAT and between END_DATA_FORMAT and
    // BEGIN_DATA, as written, less the two counts the writer recomputes.
    std::vector<std::string> header;
    std::vector<std::string> fields;
    std::vector<CgatsRow> rows;  // each as many words as fields
    std::string trailer;         // everything after END_DATA
};

// Whether `text` is a CGATS file: one of its lines is BEGIN_DATA_FORMAT.
bool IsCgats(const std::string& text);

// Parses `text`; fails through ToolError naming `shown` and the line.
CgatsTable ParseCgats(const std::string& text, const std::string& shown);

// Writes the file to `out` a row at a time, NUMBER_OF_FIELDS and
// NUMBER_OF_SETS as the table has them.
void WriteCgats(const CgatsTable& table, FILE* out);

// The index of `name` among the fields, or -1.
int FieldIndex(const CgatsTable& table, const std::string& name);

#endif
