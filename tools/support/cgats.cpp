/*
 * Parses CGATS text into a CgatsTable and writes such a table back. ParseCgats goes through the
 * text once, line by line: ForEachLine cuts the lines, Words cuts each line into words, and a
 * state variable decides whether they are header, field names, data or trailer. Rows end up as
 * CgatsRow, whose words share one newline-separated string and are found by scanning it.
 * WriteCgats emits the same parts in order and takes both counts from the table, so fields and
 * rows may be changed between reading and writing.
 */
#include "support/cgats.h"

#include <algorithm>

#include "support/errors.h"

namespace {

// Calls `each` with every line of `text`, without its newline; a last
// line without one counts.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    for (size_t at = 0; at < text.size();) {
        // find gives npos on a last line without a newline, and min turns that into the end of the
        // text. `at` then moves past the end and the loop stops. A text that ends in a newline
        // yields no extra empty line.
        const size_t end = std::min(text.find('\n', at), text.size());
        // A false return from `each` ends the walk early, which IsCgats uses once it has its
        // answer.
        if (!each(text.substr(at, end - at))) return;
        at = end + 1;
    }
}

// The words of one line: quoted strings whole (quotes kept), '#' outside
// quotes to the end of the line a comment. False for an unclosed quote.
bool Words(std::string_view line, std::vector<std::string>* words) {
    words->clear();
    size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // The search starts after the opening quote, and a '#' or blank before the closing one
            // stays part of the word. There is no escape character: the next quote always ends the
            // string.
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos) return false;
            words->emplace_back(line.substr(at, close + 1 - at));
            at = close + 1;
        } else {
            // A '#' ends a bare word even without a blank before it: `12#x` gives the word 12, and
            // the rest is dropped as a comment. A quote inside a bare word is an ordinary
            // character.
            const size_t end = line.find_first_of(" \t\r#", at);
            const size_t stop = end == std::string::npos ? line.size() : end;
            words->emplace_back(line.substr(at, stop - at));
            at = stop;
        }
    }
    return true;
}

}  // namespace

// Every word gets its newline, the last one too. size, Start, word and set all rely on that
// terminator.
CgatsRow::CgatsRow(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        words_ += w;
        words_ += '\n';
    }
}

// Counts terminators, so an empty word still counts. It scans the whole row on each call, so loops
// should keep the result.
size_t CgatsRow::size() const { return static_cast<size_t>(std::count(words_.begin(), words_.end(), '\n')); }

// Skips i terminators from the front, so the cost grows with i. `i` must be less than size();
// nothing here checks it.
size_t CgatsRow::Start(size_t i) const {
    size_t at = 0;
    for (size_t n = 0; n < i; ++n) at = words_.find('\n', at) + 1;
    return at;
}

// The view points into words_, so a later set or emplace_back on the row can invalidate it.
std::string_view CgatsRow::word(size_t i) const {
    const size_t start = Start(i);
    return std::string_view(words_).substr(start, words_.find('\n', start) - start);
}

// Replaces only the text before the terminator, so the new word may be longer or shorter than the
// old one. It must not contain a newline, which would count as one more word.
void CgatsRow::set(size_t i, std::string_view word) {
    const size_t start = Start(i);
    words_.replace(start, words_.find('\n', start) - start, word);
}

bool IsCgats(const std::string& text) {
    std::vector<std::string> words;
    bool found = false;
    ForEachLine(text, [&](std::string_view line) {
        // A line with an unclosed quote counts as no match instead of an error, since the text may
        // turn out not to be CGATS at all.
        found = Words(line, &words) && words.size() == 1 && words[0] == "BEGIN_DATA_FORMAT";
        return !found;
    });
    return found;
}

CgatsTable ParseCgats(const std::string& text, const std::string& shown) {
    enum class Part { Header, Format, Data, Trailer };
    CgatsTable table;
    Part part = Part::Header;
    std::vector<std::string> words;
    std::vector<std::string> values;
    unsigned long number = 0;
    unsigned long rowLine = 0;
    bool sawFormat = false;
    ForEachLine(text, [&](std::string_view line) {
        ++number;
        // Tested before Words runs, so text after the table is kept as it is and an unclosed quote
        // there is no error.
        if (part == Part::Trailer) {
            table.trailer += line;
            table.trailer += '\n';
            return true;
        }
        if (!Words(line, &words)) Fail(shown + ", line " + std::to_string(number), "a quoted string does not end");
        const std::string first = words.empty() ? "" : words[0];
        switch (part) {
        case Part::Header:
            if (first == "BEGIN_DATA_FORMAT") {
                if (sawFormat) Fail(shown + ", line " + std::to_string(number), "a second BEGIN_DATA_FORMAT");
                part = Part::Format;
                sawFormat = true;
            } else if (first == "BEGIN_DATA") {
                if (!sawFormat) Fail(shown + ", line " + std::to_string(number), "BEGIN_DATA before BEGIN_DATA_FORMAT");
                part = Part::Data;
            } else if (first != "NUMBER_OF_FIELDS" && first != "NUMBER_OF_SETS") {
                table.header.emplace_back(line);
            }
            break;
        case Part::Format:
            for (const std::string& w : words) {
                if (w == "END_DATA_FORMAT") {
                    // Back to Header, since keyword lines may also stand between the format and
                    // the data.
                    part = Part::Header;
                    break;
                }
                table.fields.push_back(w);
            }
            break;
        case Part::Data:
            if (first == "END_DATA") {
                // Values left over here mean the last row is short. The message names the line
                // where that row began, not the END_DATA line.
                if (!values.empty()) {
                    Fail(shown + ", line " + std::to_string(rowLine),
                         "a row of " + std::to_string(values.size()) + " values for " +
                             std::to_string(table.fields.size()) + " fields");
                }
                part = Part::Trailer;
                break;
            }
            for (const std::string& w : words) {
                // Written back, a row beginning with it would end the table.
                if (w == "END_DATA")
                    Fail(shown + ", line " + std::to_string(number), "END_DATA after a value on its line");
                if (values.empty()) rowLine = number;
                values.push_back(w);
                // Rows are cut by count, not by line. With 4 fields, a line of 3 values followed
                // by a line of 5 gives two rows, and a row may span several lines.
                if (values.size() == table.fields.size()) {
                    table.rows.push_back(values);
                    values.clear();
                }
            }
            break;
        case Part::Trailer:
            break;
        }
        return true;
    });
    // These checks run from the most basic omission onward, so that the message names the first
    // thing wrong with the file.
    if (!sawFormat) Fail(shown, "no BEGIN_DATA_FORMAT");
    if (part == Part::Format) Fail(shown, "BEGIN_DATA_FORMAT without END_DATA_FORMAT");
    if (table.fields.empty()) Fail(shown, "the data format names no fields");
    if (part != Part::Trailer) Fail(shown, "no END_DATA");
    return table;
}

void WriteCgats(const CgatsTable& table, FILE* out) {
    std::string text;
    for (const std::string& line : table.header) text += line + '\n';
    text += "NUMBER_OF_FIELDS " + std::to_string(table.fields.size()) + "\nBEGIN_DATA_FORMAT\n";
    for (size_t i = 0; i < table.fields.size(); ++i) text += (i == 0 ? "" : " ") + table.fields[i];
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(table.rows.size()) + "\nBEGIN_DATA\n";
    std::fwrite(text.data(), 1, text.size(), out);
    // One buffer is reused for each row, so memory use stays near the size of one row however long
    // the table is.
    for (const CgatsRow& row : table.rows) {
        text.clear();
        for (size_t i = 0, n = row.size(); i < n; ++i) {
            if (i > 0) text += ' ';
            text += row.word(i);
        }
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), out);
    }
    text = "END_DATA\n" + table.trailer;
    std::fwrite(text.data(), 1, text.size(), out);
}

// The comparison is exact and case-sensitive, and the first of two equal names wins.
int FieldIndex(const CgatsTable& table, const std::string& name) {
    for (size_t i = 0; i < table.fields.size(); ++i) {
        if (table.fields[i] == name) return static_cast<int>(i);
    }
    return -1;
}
