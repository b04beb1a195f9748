// Reading a registry held in the text form that the Windows registry editor
// exports (.reg files).
//
// Accepted:
//   - first line "Windows Registry Editor Version 5.00" or "REGEDIT4",
//     optionally after a UTF-8 byte order mark (EF BB BF); 8-bit text only
//     (a UTF-16 export does not match the header and is refused);
//   - lines ending in LF or CR LF; blank lines; lines whose first non-blank
//     character is ';' (comments);
//   - sections "[ROOT\key\...]" where ROOT is HKEY_LOCAL_MACHINE,
//     HKEY_CURRENT_USER, HKEY_CLASSES_ROOT or HKEY_USERS, with no empty
//     component;
//   - values "name"=..., and @=... for the default (unnamed) value; in a
//     quoted name or string '\' escapes only '\' and '"';
//   - data "text" (REG_SZ, stored with its terminating NUL), dword:hhhhhhhh
//     (REG_DWORD, 1 to 8 hex digits, stored little-endian), hex:bb,bb,...
//     (REG_BINARY) and hex(t):bb,... (type t, in hex; the bytes kept as
//     written, so a hex(2) string stays UTF-16LE), where a line may end in
//     "\" after a comma to continue on the next one.
// Section and value names compare case-insensitively (ASCII letters). A key
// named twice gathers the values of both sections; a value named twice
// keeps the later data.
//
// Everything else makes the whole file malformed, deletions ("[-KEY]",
// "name"=-) included: the file is the registry's content, not a patch to
// apply to one.
#ifndef ZIZAVAZ_PLATFORM_POSIX_REGISTRY_PARSE_H
#define ZIZAVAZ_PLATFORM_POSIX_REGISTRY_PARSE_H

#include <string>
#include <string_view>
#include <vector>

#include "win32.h"

// The predefined roots, by value from HKEY_CLASSES_ROOT (0x80000000) to
// HKEY_USERS (0x80000003): the roots a key path may start with.
inline constexpr std::string_view kZzRegRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                                       "HKEY_USERS"};

struct ZzRegValue {
    std::string name;  // "" is the default value
    DWORD type;
    std::vector<BYTE> data;
};

// Whether two key paths or value names are equal, ASCII case ignored.
bool ZzRegNameEqual(std::string_view a, std::string_view b);

// Parses the whole text. On success returns true, sets *keyExists when a
// section names keyPath ("ROOT\a\b") or a key below it, and fills *values
// with keyPath's values. Returns false when any line is malformed.
bool ZzRegParse(std::string_view text, std::string_view keyPath, bool* keyExists, std::vector<ZzRegValue>* values);

#endif
