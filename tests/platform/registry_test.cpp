// RegOpenKeyExA, RegQueryValueExA and RegCloseKey over a .reg text file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "win32.h"
#include "zz_test_support.h"

namespace {

// Ends in a newline so that section text can follow directly. A row that checks another header or
// line ending spells out its own first line instead.
const std::string kV5 = "Windows Registry Editor Version 5.00\n";
const char* const kIcmKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers";
// The same key as kIcmKey, written as a section line with its root and brackets. The two must stay
// in step: if only one changed, lookups of kIcmKey would fail with ERROR_FILE_NOT_FOUND.
const std::string kIcmSection =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\n";

// Copies by the string's length, not up to a NUL, because string data is compared with its
// terminator. Callers whose literals hold a NUL therefore pass the length: std::string("new\0", 4)
// gives four bytes.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A registry file of the test's own, named by ZIZAVAZ_REGISTRY.
class RegistryFile {
public:
    // Sets only the variable and creates no file, so a test that reads before its first Write sees
    // a missing registry.
    RegistryFile() : env_("ZIZAVAZ_REGISTRY", (dir_ / "test.reg").c_str()) {}
    std::string path() const { return dir_ / "test.reg"; }
    void Write(const std::string& text) const { zz::WriteFile(path(), text); }

private:
    // Must stay declared before env_, whose initializer builds the file's path from it. Members
    // are destroyed in reverse order, so the environment guard ends before the directory does.
    zz::TempDir dir_;
    zz::EnvGuard env_;
};

// The outcome of one Read. A status of -1 means the call was never made, so a row that expects the
// open to fail lists -1 for its query. The type keeps 0xFFFFFFFF unless a query stores one.
struct Lookup {
    LONG open = -1;
    LONG query = -1;
    DWORD type = 0xFFFFFFFF;
    std::vector<uint8_t> data;
};

// Opens HKEY_LOCAL_MACHINE\subKey and reads one value into a 260-byte
// buffer, as the library's module lookup does.
Lookup Read(const char* subKey, const char* valueName) {
    Lookup result;
    HKEY key = nullptr;
    result.open = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key);
    if (result.open != ERROR_SUCCESS) {
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot be used in a function that returns a Lookup.
        EXPECT_EQ(key, nullptr) << "a failed open hands out no key";
        return result;
    }
    uint8_t buffer[260];
    // Goes in as the buffer's capacity and comes back as the number of bytes of data, terminator
    // included.
    DWORD size = sizeof buffer;
    result.query = RegQueryValueExA(key, valueName, nullptr, &result.type, buffer, &size);
    // On any other status the data stays empty, so bytes of the uninitialized buffer never reach a
    // comparison.
    if (result.query == ERROR_SUCCESS) result.data.assign(buffer, buffer + size);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    return result;
}

TEST(Registry, ReadsEveryValueForm) {
    // Marks a row whose key opens but lacks the value. It stands in the type column, where no row
    // uses it as a real type.
    constexpr DWORD kNoValue = 0xFFFFFFFF;  // the query finds nothing
    // The eight bytes that hex(2):64,00,61,00,76,00,00,00 spells: "dav" in little-endian UTF-16
    // and a two-byte terminator. The length is explicit because the constructor would otherwise
    // stop at the first NUL.
    const std::string utf16Name = std::string("d\0a\0v\0\0\0", 8);
    struct Row {
        const char* what;
        std::string file;
        const char* subKey;
        const char* value;
        DWORD type;
        // The raw bytes expected: a string with its NUL, a dword in little-endian order. So
        // dword:0000002a becomes 2a 00 00 00, and DEADBEEF becomes ef be ad de.
        std::vector<uint8_t> data;
    } rows[] = {
        {"string", kV5 + kIcmSection + "\"abcd\"=\"zzcmm.so\"\n", kIcmKey, "abcd", REG_SZ,
         Bytes(std::string("zzcmm.so\0", 9))},
        {"REGEDIT4 header", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"x\"\n", "A", "v", REG_SZ, {'x', 0}},
        {"UTF-8 BOM and CR LF",
         "\xEF\xBB\xBF"
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"v\"=\"x\"\r\n",
         "A",
         "v",
         REG_SZ,
         {'x', 0}},
        {"escapes in name and data", kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"q\\\"n\\\\\"=\"C:\\\\cmm\\\\\\\"x\\\".dll\"\n",
         "A", "q\"n\\", REG_SZ, Bytes(std::string("C:\\cmm\\\"x\".dll\0", 15))},
        {"empty string", kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"\"\n", "A", "v", REG_SZ, {0}},
        {"default value, NULL name", kV5 + "[HKEY_LOCAL_MACHINE\\A]\n@=\"davadur\"\n", "A", nullptr, REG_SZ,
         Bytes(std::string("davadur\0", 8))},
        {"default value, empty name", kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"\"=\"d\"\n", "A", "", REG_SZ, {'d', 0}},
        {"dword", kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:0000002a\n", "A", "n", REG_DWORD, {0x2a, 0, 0, 0}},
        {"short dword, upper case",
         kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"n\"=dword:DEADBEEF\n",
         "A",
         "n",
         REG_DWORD,
         {0xef, 0xbe, 0xad, 0xde}},
        {"hex with continuation",
         kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"b\"=hex:01,02,\\\n  ff,\\\n  00\n",
         "A",
         "b",
         REG_BINARY,
         {1, 2, 0xff, 0}},
        {"hex(2) keeps its UTF-16 bytes", kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"e\"=hex(2):64,00,61,00,76,00,00,00\n", "A",
         "e", REG_EXPAND_SZ, Bytes(utf16Name)},
        {"hex(b) type in hex, empty hex(0)",
         kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"q\"=hex(b):01\n\"z\"=hex(0):\n",
         "A",
         "z",
         REG_NONE,
         {}},
        {"comments, blanks, indents",
         kV5 + "; top\n\n  [HKEY_LOCAL_MACHINE\\A]  \n\t; inner\n  \"v\" = \"x\"  \n\n",
         "A",
         "v",
         REG_SZ,
         {'x', 0}},
        {"key and value names ignore case",
         kV5 +
             "[hkey_local_machine\\software\\microsoft\\WINDOWS NT\\currentversion\\icm\\icmatchers]\n\"AbCd\"=\"m\"\n",
         kIcmKey,
         "aBcD",
         REG_SZ,
         {'m', 0}},
        {"a key named twice gathers both, later value wins",
         kV5 +
             "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"old\"\n[HKEY_USERS\\A]\n\"w\"=\"other root\"\n[HKEY_LOCAL_MACHINE\\a]\n\"V\"=\"new\"\n\"w\"=\"y\"\n",
         "A", "v", REG_SZ, Bytes(std::string("new\0", 4))},
        {"values of another root are not ours",
         kV5 + "[HKEY_USERS\\A]\n\"w\"=\"x\"\n[HKEY_LOCAL_MACHINE\\A]\n",
         "A",
         "w",
         kNoValue,
         {}},
    };
    RegistryFile registry;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row replaces the one file. That works because an open reads the file anew, so
        // nothing of the previous row remains.
        registry.Write(row.file);
        const Lookup got = Read(row.subKey, row.value);
        // Holds for the kNoValue row too: its section [HKEY_LOCAL_MACHINE\A] has no values, yet
        // naming it is enough to make the key exist.
        ASSERT_EQ(got.open, ERROR_SUCCESS);
        if (row.type == kNoValue) {
            EXPECT_EQ(got.query, ERROR_FILE_NOT_FOUND);
            continue;
        }
        ASSERT_EQ(got.query, ERROR_SUCCESS);
        EXPECT_EQ(got.type, row.type);
        // Compares length as well as content. For the empty hex(0) value the size comes back as 0,
        // and the data must be an empty vector.
        EXPECT_EQ(got.data, row.data);
    }
}

// A key of many values, as a hostile or careless file has them: every value
// is found with its own data, and a later line naming a value again (in
// another case) replaces its data in place.
TEST(Registry, KeyOfManyValues) {
    // The names run from v0 to v59999, which makes v60000 the first one missing. A reader that
    // compared each new name with all earlier ones would need about 1.8 billion comparisons for
    // this file.
    constexpr int kValues = 60000;
    std::string file = kV5 + kIcmSection;
    for (int i = 0; i < kValues; ++i) file += "\"v" + std::to_string(i) + "\"=\"m" + std::to_string(i) + "\"\n";
    // Names v0 again in upper case, so the lookup of "v0" must give "again" and no longer "m0".
    file += "\"V0\"=\"again\"\n";
    RegistryFile registry;
    registry.Write(file);
    // The replaced first value, its neighbour, one from the middle and the last. The last is asked
    // for in upper case, though the file has it in lower case.
    const struct {
        std::string value;
        std::string data;
    } rows[] = {{"v0", "again"}, {"v1", "m1"}, {"v30000", "m30000"}, {"V59999", "m59999"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // Every Read opens the key afresh, so the whole file is parsed once for each row and once
        // more for the missing name below.
        const Lookup got = Read(kIcmKey, row.value.c_str());
        ASSERT_EQ(got.query, ERROR_SUCCESS);
        // The rows leave out the terminator that is part of the stored string, so it is added
        // here: "m1" is compared as three bytes.
        EXPECT_EQ(got.data, Bytes(row.data + std::string(1, '\0')));
    }
    EXPECT_EQ(Read(kIcmKey, "v60000").query, ERROR_FILE_NOT_FOUND);
}

TEST(Registry, FindsKeysOnlyWhereTheFileNamesThem) {
    // The only value is "abcd". The rows ask for "abc" and "abcde" as well, so a match on a prefix
    // in either direction would show.
    const std::string file = kV5 + kIcmSection + "\"abcd\"=\"m\"\n";
    struct Row {
        const char* subKey;
        const char* value;
        LONG open;
        LONG query;
    } rows[] = {
        {kIcmKey, "abcd", ERROR_SUCCESS, ERROR_SUCCESS},
        {kIcmKey, "abc", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {kIcmKey, "abcde", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {kIcmKey, nullptr, ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
        {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\ICMatchers", "abcd", ERROR_FILE_NOT_FOUND, -1},
        {"SOFTWARE\\Microsoft", "abcd", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},  // a parent exists
        {"SOFTWARE\\Micro", "abcd", ERROR_FILE_NOT_FOUND, -1},                 // a prefix is no parent
        {"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers\\x", "abcd", ERROR_FILE_NOT_FOUND, -1},
        {"SOFTWARE\\\\Microsoft", "abcd", ERROR_FILE_NOT_FOUND, -1},
        {nullptr, "abcd", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},  // the root itself
        {"", "abcd", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
    };
    RegistryFile registry;
    registry.Write(file);
    for (const Row& row : rows) {
        // A std::string must not be built from a null pointer, so null names are replaced in the
        // trace text. Read itself still gets the null.
        SCOPED_TRACE(std::string(row.subKey ? row.subKey : "(null)") + " / " + (row.value ? row.value : "(null)"));
        const Lookup got = Read(row.subKey, row.value);
        // EXPECT lets the remaining rows run after a mismatch. Where the open fails, the query is
        // compared with the untouched -1.
        EXPECT_EQ(got.open, row.open);
        EXPECT_EQ(got.query, row.query);
    }
}

// One bad line anywhere, in the key asked for or not, spoils the file.
TEST(Registry, RefusesMalformedFiles) {
    // Ends inside key B, so a value line that a row appends lands in B, while the test asks for A.
    // An error in a key nobody asked for must still make the open fail.
    const std::string good = "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"x\"\n[HKEY_LOCAL_MACHINE\\B]\n";
    struct Row {
        const char* what;
        std::string file;
    } rows[] = {
        {"empty file", ""},
        {"no header", good},
        {"wrong version", "Windows Registry Editor Version 4.00\n" + good},
        {"header not on the first line", "\n" + kV5 + good},
        {"UTF-16 export", std::string("\xFF\xFEW\0i\0n\0\n\0", 10)},
        {"value before any section", kV5 + "\"v\"=\"x\"\n" + good},
        {"abbreviated root", kV5 + good + "[HKLM\\C]\n"},
        {"unknown root", kV5 + good + "[HKEY_CURRENT_CONFIG\\C]\n"},
        {"empty key component", kV5 + good + "[HKEY_LOCAL_MACHINE\\\\C]\n"},
        {"trailing separator", kV5 + good + "[HKEY_LOCAL_MACHINE\\C\\]\n"},
        {"section not closed", kV5 + good + "[HKEY_LOCAL_MACHINE\\C\n"},
        {"key deletion", kV5 + good + "[-HKEY_LOCAL_MACHINE\\C]\n"},
        {"value deletion", kV5 + good + "\"w\"=-\n"},
        {"string not closed", kV5 + good + "\"w\"=\"x\n"},
        {"name not closed", kV5 + good + "\"w=\"x\"\n"},
        {"unknown escape", kV5 + good + "\"w\"=\"a\\nb\"\n"},
        {"text after a string", kV5 + good + "\"w\"=\"x\" ; note\n"},
        {"no '='", kV5 + good + "\"w\" \"x\"\n"},
        {"bare word", kV5 + good + "w=x\n"},
        {"dword of nine digits", kV5 + good + "\"w\"=dword:000000001\n"},
        {"dword not hex", kV5 + good + "\"w\"=dword:0000002g\n"},
        {"empty dword", kV5 + good + "\"w\"=dword:\n"},
        {"hex byte of one digit", kV5 + good + "\"w\"=hex:1,02\n"},
        {"hex bytes without commas", kV5 + good + "\"w\"=hex:01 02\n"},
        {"hex ends in a comma", kV5 + good + "\"w\"=hex:01,\n"},
        {"continuation without a comma", kV5 + good + "\"w\"=hex:01\\\n  02\n"},
        {"continuation at end of file", kV5 + good + "\"w\"=hex:01,\\\n"},
        {"continuation into a blank line", kV5 + good + "\"w\"=hex:01,\\\n\n\"x\"=\"y\"\n"},
        {"hex( without type", kV5 + good + "\"w\"=hex():01\n"},
        {"unknown data form", kV5 + good + "\"w\"=qword:01\n"},
        {"NUL byte in the text", kV5 + good + std::string("\"w\"=\"a\0b\"\n", 10)},
    };
    RegistryFile registry;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        registry.Write(row.file);
        const Lookup got = Read("A", "v");
        EXPECT_EQ(got.open, ERROR_BADDB);
        HKEY root = nullptr;
        // A null subkey asks for the root, which opens even when there is no file at all. Its
        // failure here shows that a malformed file is not treated as a missing one.
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_BADDB) << "even the root";
    }
    // The control case: the same text that most rows extend loads by itself, so their failures
    // come from what each row adds.
    registry.Write(kV5 + good);
    EXPECT_EQ(Read("A", "v").query, ERROR_SUCCESS) << "the good part alone is fine";
}

TEST(Registry, TellsAMissingFileFromAnUnreadableOne) {
    RegistryFile registry;
    // Missing: no key below a root exists, the roots themselves do.
    EXPECT_EQ(Read("A", "v").open, ERROR_FILE_NOT_FOUND);
    // The root opens without a file and behaves as an empty key: the open succeeds and the query
    // finds nothing.
    const Lookup root = Read(nullptr, "v");
    EXPECT_EQ(root.open, ERROR_SUCCESS);
    EXPECT_EQ(root.query, ERROR_FILE_NOT_FOUND);

    // Something exists at the path but cannot be read as a file, which must give ERROR_BADDB and
    // not ERROR_FILE_NOT_FOUND.
    std::filesystem::create_directory(registry.path());
    EXPECT_EQ(Read("A", "v").open, ERROR_BADDB) << "a directory";
    // The directory has to go before a file of the same name can be written below.
    std::filesystem::remove(registry.path());

    std::string huge = kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"x\"\n";
    // Pads with newlines, which are valid blank lines, so the text stays well formed and only its
    // size of 16,777,217 bytes can be the reason for refusal.
    huge.resize(16 * 1024 * 1024 + 1, '\n');
    registry.Write(huge);
    EXPECT_EQ(Read("A", "v").open, ERROR_BADDB) << "over 16 MiB";
    // Drops one newline. The limit is inclusive: 16,777,216 bytes still load.
    huge.resize(16 * 1024 * 1024);
    registry.Write(huge);
    EXPECT_EQ(Read("A", "v").query, ERROR_SUCCESS) << "16 MiB exactly";
}

TEST(Registry, ReportsSizesAndShortBuffers) {
    RegistryFile registry;
    // "module.so" is nine characters and takes ten bytes with its NUL; "e" has no data at all. The
    // sizes below rest on these two.
    registry.Write(kV5 + "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"module.so\"\n\"e\"=hex:\n");
    HKEY key = nullptr;
    // Opened directly and not through Read, because the queries below vary the buffer, size and
    // type arguments on one key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, &key), ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS) << "size query";
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, DWORD{REG_SZ});

    char buffer[16];
    // A known fill makes any write visible: bytes that a query leaves alone still read '#'.
    std::memset(buffer, '#', sizeof buffer);
    // One byte short: the nine characters would fit, but not the terminator. The query must refuse
    // and not cut the string.
    size = 9;
    // Reset so that finding REG_SZ afterwards proves that the refused query stored the type too.
    type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u) << "the size needed";
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(16, '#')) << "nothing copied";

    // An exact fit succeeds. Ten bytes are written and the last six of the sixteen keep their '#'.
    size = 10;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("module.so\0######", 16));

    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "e", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS)
        << "empty data fits a buffer of 0";
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS) << "existence only";

    // A buffer without a size has no known capacity, so it is refused, unlike the call above that
    // passes neither.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);
    DWORD reserved = 0;
    // The reserved argument must be a null pointer. A pointer to a zero is refused as well.
    EXPECT_EQ(RegQueryValueExA(key, "v", &reserved, nullptr, nullptr, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(Registry, ChecksHandlesAndLeavesTheLastErrorAlone) {
    RegistryFile registry;
    registry.Write(kV5 +
                   "[HKEY_LOCAL_MACHINE]\n\"top\"=\"t\"\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"a\"\n"
                   "[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=\"b\"\n");
    // An arbitrary marker that must survive all the failing calls up to the GetLastError check
    // below.
    SetLastError(4242);
    // Starts as a non-null value, so the null check in the loop proves that a failing open clears
    // the caller's handle and does not merely leave it alone.
    HKEY key = reinterpret_cast<HKEY>(uintptr_t{1});
    // Past the roots, zero- and (as a 64-bit caller's LONG constant) sign-extended.
    const HKEY badRoots[] = {nullptr, reinterpret_cast<HKEY>(uintptr_t{0x80000004}),
                             reinterpret_cast<HKEY>(uintptr_t{0x80000005}), reinterpret_cast<HKEY>(uintptr_t{42}),
                             reinterpret_cast<HKEY>(static_cast<uintptr_t>(static_cast<LONG>(0x80000004)))};
    for (HKEY bad : badRoots) {
        EXPECT_EQ(RegOpenKeyExA(bad, "A", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegQueryValueExA(bad, "v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    }
    // Memory that is no key record.
    alignas(16) unsigned char notAKey[64] = {};
    // The address is valid and aligned, so unlike the small numbers above, this handle has to be
    // refused for what it points to.
    EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(notAKey), "v", nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(notAKey)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), 4242u) << "the registry reports by its result only";

    // Keys below an open key, the same key again, a root queried directly.
    HKEY a = nullptr, b = nullptr, same = nullptr;
    // Asked for as "a" though the file says A, since key names ignore case on this path too.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a", 0, KEY_READ, &a), ERROR_SUCCESS);
    // The name is taken relative to the open key, so this reaches HKEY_LOCAL_MACHINE\A\B, whose v
    // is "b" where A's is "a".
    ASSERT_EQ(RegOpenKeyExA(a, "B", 0, KEY_READ, &b), ERROR_SUCCESS);
    // An empty subkey opens the same key once more. The result is a handle to be closed on its
    // own, as the loop at the end does.
    ASSERT_EQ(RegOpenKeyExA(a, "", 0, KEY_READ, &same), ERROR_SUCCESS);
    char data[8];
    DWORD size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(b, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "b");
    // The query before stored the data's length, 2 for "b" and its NUL, so the capacity must be
    // restored before the next one.
    size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(same, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "a");
    size = sizeof data;
    // A root can be queried without being opened first. Its values come from the section that
    // names the root alone.
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "top", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(data, "t");
    // Each root has its own values: "top" belongs to HKEY_LOCAL_MACHINE and must not show up here.
    EXPECT_EQ(RegQueryValueExA(HKEY_USERS, "top", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // HKEY_LOCAL_MACHINE is sign-extended where handles are 64 bits; the
    // zero-extended 0x80000002 names the same root.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), static_cast<uintptr_t>(static_cast<LONG>(0x80000002)));
    size = sizeof data;
    EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(uintptr_t{0x80000002}), "top", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    for (HKEY k : {b, same, a}) EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS) << "closing a root is harmless";
}

// Every open reads the file again; an open key keeps what it read.
TEST(Registry, RereadsTheFileAtEveryOpen) {
    RegistryFile registry;
    registry.Write(kV5 + kIcmSection + "\"abcd\"=\"first.so\"\n");
    HKEY before = nullptr;
    // Stays open across both rewrites and the removal of the file, and is closed last.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kIcmKey, 0, KEY_READ, &before), ERROR_SUCCESS);

    registry.Write(kV5 + kIcmSection + "\"abcd\"=\"second.so\"\n");
    EXPECT_EQ(Read(kIcmKey, "abcd").data, Bytes(std::string("second.so\0", 10)));
    char data[32];
    DWORD size = sizeof data;
    // Queried after the rewrite, yet it gives the old "first.so", while the fresh open above
    // already saw "second.so".
    EXPECT_EQ(RegQueryValueExA(before, "abcd", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
    EXPECT_STREQ(data, "first.so");

    // The section remains without its value, so the key opens and only the query fails. Once the
    // file is removed, the open itself fails.
    registry.Write(kV5 + kIcmSection);
    EXPECT_EQ(Read(kIcmKey, "abcd").query, ERROR_FILE_NOT_FOUND) << "value removed";
    std::filesystem::remove(registry.path());
    EXPECT_EQ(Read(kIcmKey, "abcd").open, ERROR_FILE_NOT_FOUND) << "file removed";
    EXPECT_EQ(RegCloseKey(before), ERROR_SUCCESS);
}

TEST(Registry, ReadsRegistryRegInTheSystemDirectoryByDefault) {
    // The default location applies only while the variable is unset, so a setting inherited from
    // the environment must not reach this test.
    zz::EnvGuard unset("ZIZAVAZ_REGISTRY", nullptr);
    zz::SystemDir system;
    // The system directory has no registry.reg yet, which counts as a missing file and not as a
    // damaged one.
    EXPECT_EQ(Read(kIcmKey, "abcd").open, ERROR_FILE_NOT_FOUND);
    zz::WriteFile(system / "registry.reg", kV5 + kIcmSection + "\"abcd\"=\"sys.so\"\n");
    EXPECT_EQ(Read(kIcmKey, "abcd").data, Bytes(std::string("sys.so\0", 7)));
    {
        // Set to an empty string for this block only. Were that taken as a path, the value just
        // written to registry.reg would not be found.
        zz::EnvGuard empty("ZIZAVAZ_REGISTRY", "");
        EXPECT_EQ(Read(kIcmKey, "abcd").query, ERROR_SUCCESS) << "an empty setting counts as unset";
    }
}

// Handles share nothing: threads opening, reading and closing at once all
// see the file's content (run under the thread sanitizer preset too).
TEST(Registry, ServesThreadsIndependently) {
    RegistryFile registry;
    registry.Write(kV5 + kIcmSection + "\"abcd\"=\"m.so\"\n\"n\"=dword:00000007\n");
    std::vector<std::thread> threads;
    // One counter for each thread, allocated before any thread starts. Each thread writes only its
    // own element, so no lock is needed.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value, since the loop changes t while earlier threads are still
        // running.
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 200; ++i) {
                HKEY key = nullptr;
                // Threads report failure by stopping early, which leaves their count below 200 for
                // the check after the join.
                if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kIcmKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
                char data[8] = {};
                DWORD size = sizeof data;
                // Odd rounds read the string and even rounds the dword, so each thread makes 100
                // reads of either type.
                const LONG status = RegQueryValueExA(key, (i & 1) ? "abcd" : "n", nullptr, nullptr,
                                                     reinterpret_cast<BYTE*>(data), &size);
                // Closed before the result is judged, so the early return below leaves no key
                // open.
                RegCloseKey(key);
                // The dword 7 is stored as 07 00 00 00, so its first byte and the returned size of
                // 4 are checked.
                const bool ok = (i & 1) ? std::string(data) == "m.so" : data[0] == 7 && size == 4;
                if (status != ERROR_SUCCESS || !ok) return;
                ++good[t];
            }
        });
    }
    // The counters may be read only after every thread has finished.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 200));
}

}  // namespace
