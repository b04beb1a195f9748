#include "registry_parse.h"

#include <cstdint>
#include <unordered_map>

namespace {

constexpr std::string_view kHeaders[] = {"Windows Registry Editor Version 5.00", "REGEDIT4"};
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

std::string_view Trim(std::string_view s) {
    s = TrimLeft(s);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && ZzRegNameEqual(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lines of the text, LF or CR LF terminated; the last may lack its LF.
struct LineReader {
    std::string_view rest;

    bool Next(std::string_view* line) {
        if (rest.empty()) return false;
        const size_t end = rest.find('\n');
        *line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
        return true;
    }
};

// A quoted name or string at the front of *s: '"', characters with "\\"
// and "\"" escaped, '"'. Advances *s past the closing quote.
bool ParseQuoted(std::string_view* s, std::string* out) {
    if (s->empty() || s->front() != '"') return false;
    out->clear();
    for (size_t i = 1; i < s->size(); ++i) {
        const char c = (*s)[i];
        if (c == '"') {
            s->remove_prefix(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s->size()) return false;
            const char escaped = (*s)[++i];
            if (escaped != '\\' && escaped != '"') return false;
            out->push_back(escaped);
        } else {
            out->push_back(c);
        }
    }
    return false;  // no closing quote on the line
}

// 1 to 8 hex digits at the front of *s, as a 32-bit value.
bool ParseHex32(std::string_view* s, DWORD* value) {
    size_t digits = 0;
    uint32_t v = 0;
    while (digits < s->size() && HexDigit((*s)[digits]) >= 0) {
        if (digits == 8) return false;
        v = v << 4 | static_cast<uint32_t>(HexDigit((*s)[digits]));
        ++digits;
    }
    if (digits == 0) return false;
    s->remove_prefix(digits);
    *value = v;
    return true;
}

// The bytes of a hex: or hex(t): value: two-digit bytes separated by
// commas; a line may end in "\" after a comma and go on in the next line.
bool ParseHexBytes(std::string_view rest, LineReader* lines, std::vector<BYTE>* out) {
    out->clear();
    bool expectByte = true;  // at the start, or just after a comma
    for (;;) {
        rest = Trim(rest);
        if (rest.empty()) return out->empty() || !expectByte;
        if (rest == "\\") {
            if (!expectByte || !lines->Next(&rest)) return false;
            continue;
        }
        if (!expectByte || rest.size() < 2 || HexDigit(rest[0]) < 0 || HexDigit(rest[1]) < 0) return false;
        out->push_back(static_cast<BYTE>(HexDigit(rest[0]) << 4 | HexDigit(rest[1])));
        rest = TrimLeft(rest.substr(2));
        expectByte = !rest.empty() && rest.front() == ',';
        if (expectByte)
            rest.remove_prefix(1);
        else if (!rest.empty())
            return false;
    }
}

// "ROOT\a\b": a known root, then components that are not empty.
bool ValidKeyPath(std::string_view path) {
    const size_t slash = path.find('\\');
    const std::string_view root = path.substr(0, slash);
    bool knownRoot = false;
    for (std::string_view name : kZzRegRootNames) knownRoot = knownRoot || ZzRegNameEqual(root, name);
    if (!knownRoot) return false;
    if (slash == std::string_view::npos) return true;
    std::string_view rest = path.substr(slash + 1);
    for (;;) {
        const size_t next = rest.find('\\');
        if (next == 0 || rest.empty()) return false;
        if (next == std::string_view::npos) return true;
        rest.remove_prefix(next + 1);
    }
}

// One value line, with any continuation lines it takes.
bool ParseValue(std::string_view line, LineReader* lines, ZzRegValue* value) {
    if (line.front() == '@') {
        value->name.clear();
        line.remove_prefix(1);
    } else if (!ParseQuoted(&line, &value->name)) {
        return false;
    }
    line = TrimLeft(line);
    if (line.empty() || line.front() != '=') return false;
    line = TrimLeft(line.substr(1));

    if (!line.empty() && line.front() == '"') {
        std::string text;
        if (!ParseQuoted(&line, &text) || !Trim(line).empty()) return false;
        value->type = REG_SZ;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    if (StartsWithNoCase(line, "dword:")) {
        line.remove_prefix(6);
        DWORD v = 0;
        if (!ParseHex32(&line, &v) || !Trim(line).empty()) return false;
        value->type = REG_DWORD;
        value->data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
        return true;
    }
    if (StartsWithNoCase(line, "hex:")) {
        value->type = REG_BINARY;
        return ParseHexBytes(line.substr(4), lines, &value->data);
    }
    if (StartsWithNoCase(line, "hex(")) {
        line.remove_prefix(4);
        if (!ParseHex32(&line, &value->type) || line.substr(0, 2) != "):") return false;
        return ParseHexBytes(line.substr(2), lines, &value->data);
    }
    return false;  // "-" (a deletion) and anything unknown
}

std::string LowerName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

// Stores a value of the wanted key, replacing the data of one named the
// same. `index` maps each stored name, lowered, to its position in
// *values, so that a whole parse stays linear in the text however many
// values the key has.
void StoreValue(ZzRegValue&& value, std::vector<ZzRegValue>* values, std::unordered_map<std::string, size_t>* index) {
    const auto [slot, added] = index->try_emplace(LowerName(value.name), values->size());
    if (!added) {
        ZzRegValue& existing = (*values)[slot->second];
        existing.type = value.type;
        existing.data = std::move(value.data);
        return;
    }
    values->push_back(std::move(value));
}

}  // namespace

bool ZzRegNameEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool ZzRegParse(std::string_view text, std::string_view keyPath, bool* keyExists, std::vector<ZzRegValue>* values) {
    *keyExists = false;
    values->clear();
    if (text.find('\0') != std::string_view::npos) return false;
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());

    LineReader lines{text};
    std::string_view line;
    if (!lines.Next(&line)) return false;
    bool headerKnown = false;
    for (std::string_view header : kHeaders) headerKnown = headerKnown || Trim(line) == header;
    if (!headerKnown) return false;

    bool inSection = false;  // any section seen yet
    bool inWanted = false;   // the current section is keyPath
    ZzRegValue value;
    std::unordered_map<std::string, size_t> index;
    while (lines.Next(&line)) {
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return false;
            const std::string_view path = line.substr(1, line.size() - 2);
            if (!ValidKeyPath(path)) return false;  // "[-KEY]" included
            inSection = true;
            inWanted = ZzRegNameEqual(path, keyPath);
            if (inWanted ||
                (path.size() > keyPath.size() && path[keyPath.size()] == '\\' && StartsWithNoCase(path, keyPath))) {
                *keyExists = true;
            }
            continue;
        }
        if (!inSection || !ParseValue(line, &lines, &value)) return false;
        if (inWanted) StoreValue(std::move(value), values, &index);
    }
    return true;
}
