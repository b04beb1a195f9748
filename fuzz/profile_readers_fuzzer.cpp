// Fuzz target: the five profile readers on arbitrary file contents with
// arbitrary arguments.
//
// Input: a 16-byte control block, then the profile file's bytes.
//   0      flags: bit 0 null handle; bit 1 null element buffer (size query);
//          bit 2 take the tag from the file's own table (entry chosen by
//          bytes 1-4), else bytes 1-4 are the tag itself
//   1..4   tag, or entry number when bit 2 is set (LE)
//   5..8   dwIndex for GetColorProfileElementTag (LE)
//   9..12  dwOffset for GetColorProfileElement (LE)
//   13..14 room in the caller's element buffer (LE, 0-65535)
//   15     unused
// Shorter inputs are padded with zeros.
//
// Besides the sanitizers' checks, tests/support/profile_oracle.h holds
// each reader to what it may hand out.
#include <cstring>

#include "fuzz_common.h"
#include "profile_oracle.h"
#include "zizavaz.h"

namespace {

constexpr size_t kControl = 16;

void Expect(const char* broken) {
    if (broken != nullptr) zz::Fail(broken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t control[kControl] = {};
    std::memcpy(control, data, size < kControl ? size : kControl);
    const uint8_t* file = size > kControl ? data + kControl : data + size;
    const size_t fileSize = size > kControl ? size - kControl : 0;

    const std::string& dir = zz::FuzzSystemDir();
    zz::WriteWhole(dir + "/color/fuzz.icc", file, fileSize);
    char name[] = "fuzz.icc";
    PROFILE profile{PROFILE_FILENAME, name, sizeof name};
    HPROFILE opened = OpenColorProfileA(&profile, PROFILE_READ, 0, 3);
    if (opened == nullptr) zz::Fail("open: existing file refused");
    HPROFILE h = (control[0] & 1) != 0 ? nullptr : opened;

    const zz::Table table = zz::ReadTable(file, fileSize);
    TAGTYPE tag = zz::GetLE32(control + 1);
    if ((control[0] & 4) != 0 && !table.entries.empty()) tag = table.entries[tag % table.entries.size()].signature;
    const DWORD index = zz::GetLE32(control + 5);
    const DWORD offset = zz::GetLE32(control + 9);
    const DWORD room = DWORD{control[13]} | DWORD{control[14]} << 8;
    const DWORD last = table.entries.empty() ? 1 : static_cast<DWORD>(table.entries.size());

    Expect(zz::CheckHeader(h, file, fileSize));
    Expect(zz::CheckCount(h, table));
    Expect(zz::CheckTagAt(h, table, index));
    Expect(zz::CheckTagAt(h, table, last));
    Expect(zz::CheckPresent(h, table, tag));
    Expect(zz::CheckElement(h, file, fileSize, table, tag, offset, room, (control[0] & 2) != 0));

    if (CloseColorProfile(opened) != 1) zz::Fail("close failed");
    return 0;
}
