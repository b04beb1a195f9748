// Fuzz target: the tool's CGATS reader (tools/support/cgats.cpp), as
// translate reads measurement files, on arbitrary text.
//
// Input: the file's bytes, parsed when IsCgats takes them for a table, as
// translate does.
//
// Besides the sanitizers' checks: a table the reader accepts has a row of
// exactly as many words as fields, and goes round trip: written back by
// WriteCgats and read again, it is the same fields, rows and trailer. A
// refusal is a ToolError; any other exception escapes as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/tool_error.h"
#include "fuzz_common.h"
#include "support/cgats.h"

namespace {

// The table as WriteCgats writes it.
std::string Written(const CgatsTable& table) {
    char* bytes = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&bytes, &length);
    if (out == nullptr) zz::Fail("open_memstream");
    WriteCgats(table, out);
    std::fclose(out);
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}

bool SameRow(const CgatsRow& a, const CgatsRow& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a.word(i) != b.word(i)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // translate parses only what IsCgats takes for a table.
    if (!IsCgats(text)) return 0;
    CgatsTable table;
    try {
        table = ParseCgats(text, "in.ti3");
    } catch (const ToolError&) {
        return 0;
    }
    if (table.fields.empty()) zz::Fail("a table without fields");
    for (const CgatsRow& row : table.rows) {
        if (row.size() != table.fields.size()) zz::Fail("a row of another width than the fields");
    }
    for (size_t i = 0; i < table.fields.size(); ++i) {
        if (FieldIndex(table, table.fields[i]) > static_cast<int>(i))
            zz::Fail("FieldIndex past the field's first place");
    }
    const std::string written = Written(table);
    CgatsTable back;
    try {
        back = ParseCgats(written, "out.ti3");
    } catch (const ToolError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        zz::Fail("a table written by WriteCgats does not read back");
    }
    if (back.fields != table.fields) zz::Fail("the fields changed through WriteCgats");
    for (size_t i = 0; i < table.rows.size(); ++i) {
        if (i >= back.rows.size() || !SameRow(back.rows[i], table.rows[i])) {
            std::fprintf(stderr, "row %zu of %zu (%zu read back) begins '%s'\n", i, table.rows.size(), back.rows.size(),
                         std::string(table.rows[i].word(0)).c_str());
            zz::Fail("the rows changed through WriteCgats");
        }
    }
    if (back.rows.size() != table.rows.size()) zz::Fail("rows added through WriteCgats");
    if (back.trailer != table.trailer) zz::Fail("the trailer changed through WriteCgats");
    return 0;
}
