#include "support/cgats.h"

#include <sstream>

#include "support/errors.h"

namespace {

// The words of one line: quoted strings whole (quotes kept), '#' outside
// quotes to the end of the line a comment. False for an unclosed quote.
bool Words(const std::string& line, std::vector<std::string>* words) {
    words->clear();
    size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos) return false;
            words->push_back(line.substr(at, close + 1 - at));
            at = close + 1;
        } else {
            const size_t end = line.find_first_of(" \t\r#", at);
            const size_t stop = end == std::string::npos ? line.size() : end;
            words->push_back(line.substr(at, stop - at));
            at = stop;
        }
    }
    return true;
}

}  // namespace

bool IsCgats(const std::string& text) {
    std::istringstream lines(text);
    std::vector<std::string> words;
    for (std::string line; std::getline(lines, line);) {
        if (Words(line, &words) && words.size() == 1 && words[0] == "BEGIN_DATA_FORMAT") return true;
    }
    return false;
}

CgatsTable ParseCgats(const std::string& text, const std::string& shown) {
    enum class Part { Header, Format, Data, Trailer };
    CgatsTable table;
    Part part = Part::Header;
    std::istringstream lines(text);
    std::vector<std::string> words;
    std::vector<std::string> values;
    unsigned long number = 0;
    unsigned long rowLine = 0;
    bool sawFormat = false;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        const std::string where = shown + ", line " + std::to_string(number);
        if (part == Part::Trailer) {
            table.trailer += line + '\n';
            continue;
        }
        if (!Words(line, &words)) Fail(where, "a quoted string does not end");
        const std::string first = words.empty() ? "" : words[0];
        switch (part) {
        case Part::Header:
            if (first == "BEGIN_DATA_FORMAT") {
                if (sawFormat) Fail(where, "a second BEGIN_DATA_FORMAT");
                part = Part::Format;
                sawFormat = true;
            } else if (first == "BEGIN_DATA") {
                if (!sawFormat) Fail(where, "BEGIN_DATA before BEGIN_DATA_FORMAT");
                part = Part::Data;
            } else if (first != "NUMBER_OF_FIELDS" && first != "NUMBER_OF_SETS") {
                table.header.push_back(line);
            }
            break;
        case Part::Format:
            for (const std::string& w : words) {
                if (w == "END_DATA_FORMAT") {
                    part = Part::Header;
                    break;
                }
                table.fields.push_back(w);
            }
            break;
        case Part::Data:
            if (first == "END_DATA") {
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
                if (w == "END_DATA") Fail(where, "END_DATA after a value on its line");
                if (values.empty()) rowLine = number;
                values.push_back(w);
                if (values.size() == table.fields.size()) {
                    table.rows.push_back(values);
                    values.clear();
                }
            }
            break;
        case Part::Trailer:
            break;
        }
    }
    if (!sawFormat) Fail(shown, "no BEGIN_DATA_FORMAT");
    if (part == Part::Format) Fail(shown, "BEGIN_DATA_FORMAT without END_DATA_FORMAT");
    if (table.fields.empty()) Fail(shown, "the data format names no fields");
    if (part != Part::Trailer) Fail(shown, "no END_DATA");
    return table;
}

std::string FormatCgats(const CgatsTable& table) {
    std::string text;
    for (const std::string& line : table.header) text += line + '\n';
    text += "NUMBER_OF_FIELDS " + std::to_string(table.fields.size()) + "\nBEGIN_DATA_FORMAT\n";
    for (size_t i = 0; i < table.fields.size(); ++i) text += (i == 0 ? "" : " ") + table.fields[i];
    text += "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " + std::to_string(table.rows.size()) + "\nBEGIN_DATA\n";
    for (const std::vector<std::string>& row : table.rows) {
        for (size_t i = 0; i < row.size(); ++i) text += (i == 0 ? "" : " ") + row[i];
        text += '\n';
    }
    text += "END_DATA\n";
    return text + table.trailer;
}

int FieldIndex(const CgatsTable& table, const std::string& name) {
    for (size_t i = 0; i < table.fields.size(); ++i) {
        if (table.fields[i] == name) return static_cast<int>(i);
    }
    return -1;
}
