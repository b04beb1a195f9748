// Hostile environments: a registry file that is missing, empty, garbage,
// huge or full of values no module name can be; module files that are no
// shared library; a system directory that is a file; paths at the 260-byte
// limit; profile files that change or vanish under an open handle, and
// directories where a profile should be. Each gives a clear failure (or,
// where the input is merely unusual, the right result) and nothing crashes.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "reliability_util.h"
#include "test_hooks.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kSentinel = 0x5EED;
constexpr DWORD kAbcd = 0x64636261;  // "abcd"

// A directory under `base` whose path with `leaf` appended is exactly
// `length` bytes long.
std::string PathOfLength(const std::string& base, const std::string& leaf, size_t length) {
    std::string dir = base;
    while (dir.size() + 1 + leaf.size() < length) {
        // Bytes of "/component" still to add; never leave exactly 1, which
        // no component can fill.
        const size_t room = length - dir.size() - 1 - leaf.size();
        const size_t part = room > 101 ? (room == 102 ? 99 : 100) : room - 1;
        dir += "/" + std::string(part, 'd');
    }
    fs::create_directories(dir);
    EXPECT_EQ(dir.size() + 1 + leaf.size(), length) << "no path of that length under " << base;
    return dir + "/" + leaf;
}

// How far into an ELF file the segments the loader maps reach: the largest
// end of a PT_LOAD entry's bytes in the file.
template <typename Ehdr, typename Phdr>
size_t LoadedExtent(const std::vector<uint8_t>& elf) {
    Ehdr header;
    std::memcpy(&header, elf.data(), sizeof header);
    size_t end = 0;
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Phdr entry;
        std::memcpy(&entry, elf.data() + header.e_phoff + i * header.e_phentsize, sizeof entry);
        if (entry.p_type == PT_LOAD) end = std::max(end, static_cast<size_t>(entry.p_offset + entry.p_filesz));
    }
    return end;
}

class Hostile : public testing::Test {
protected:
    zz::World world;
    HPROFILE profile = world.WriteAndOpen("small.icc", zz::SmallProfile());
    std::string other = world.system() / "other.so";  // a second module, registered as abcd

    void SetUp() override { fs::copy_file(zz::FakePath("fake_full"), other); }
    void TearDown() override { CloseColorProfile(profile); }

    // Creates and deletes a transform; returns whether it worked and which
    // module made it ("davadur", "other", or "").
    std::string TransformBy() {
        LOGCOLORSPACEA space{};
        const long before = world.ModuleLoaded() ? world.Record().createCalls : 0;
        HTRANSFORM t = CreateColorTransformA(&space, profile, nullptr, 0);
        if (t == nullptr) return "";
        const bool byDefault = world.ModuleLoaded() && world.Record().createCalls == before + 1;
        EXPECT_EQ(DeleteColorTransform(t), TRUE);
        return byDefault ? "davadur" : "other";
    }
};

// A selection made on a good registry, then the registry turned hostile: the
// lookup fails cleanly, SelectCMM answers 0 and keeps the old selection, and
// transforms fall back to the default module with no error.
TEST_F(Hostile, RegistryContents) {
    std::mt19937 random(2011);
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    const std::string head =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\n";
    std::string longComments;
    while (longComments.size() < 10 * 1024 * 1024) longComments += "; " + std::string(97, 'c') + "\n";
    struct Case {
        const char* name;
        std::string text;  // "" with `remove`: no file at all
        bool remove;
        BOOL selects;  // SelectCMM("abcd") on it
    };
    const Case cases[] = {
        {"missing file", "", true, FALSE},
        {"empty file", "", false, FALSE},
        {"binary garbage", garbage, false, FALSE},
        {"garbage after a good header", head + garbage, false, FALSE},
        {"NUL bytes in a line", head + std::string("\"abcd\"=\"x\0y\"\n", 14), false, FALSE},
        {"UTF-16 export", std::string("\xFF\xFEW\0i\0n\0", 8), false, FALSE},
        {"value of 300 characters", head + "\"abcd\"=\"" + std::string(300, 'm') + "\"\n", false, FALSE},
        {"value of 260 characters", head + "\"abcd\"=\"" + std::string(260, 'm') + "\"\n", false, FALSE},
        {"binary value without NUL", head + "\"abcd\"=hex:61,62,63\n", false, FALSE},
        {"string type without NUL", head + "\"abcd\"=hex(1):61,62,63\n", false, FALSE},
        {"dword value", head + "\"abcd\"=dword:0000002a\n", false, FALSE},
        {"multi-string value", head + "\"abcd\"=hex(7):61,00,00,00\n", false, FALSE},
        {"empty value", head + "\"abcd\"=hex:\n", false, FALSE},
        {"key without values", head, false, FALSE},
        {"value under another platform",
         std::string("REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows"
                     "\\CurrentVersion\\ICM\\ICMatchers]\n\"abcd\"=\"x\"\n"),
         false, FALSE},
        {"10 MB of comments, then a bad line", head + longComments + "\"abcd\"\n", false, FALSE},
        {"10 MB of comments, then the value",
         head + longComments + "\"abcd\"=" + zz::RegString(zz::WinPath(other)) + "\n", false, TRUE},
        {"17 MB file", head + longComments + longComments.substr(0, 7 * 1024 * 1024) + "\"abcd\"=\"x\"\n", false,
         FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.WriteRegistry({"\"abcd\"=" + zz::RegString(zz::WinPath(other))});
        ASSERT_EQ(SelectCMM(kAbcd), TRUE);
        EXPECT_EQ(TransformBy(), "other");
        if (c.remove) {
            fs::remove(world.registryPath());
        } else {
            zz::WriteFile(world.registryPath(), c.text);
        }
        SetLastError(kSentinel);
        EXPECT_EQ(SelectCMM(kAbcd), c.selects);
        EXPECT_EQ(GetLastError(), kSentinel) << "SelectCMM set a last error";
        SetLastError(kSentinel);
        EXPECT_EQ(TransformBy(), c.selects ? "other" : "davadur");
        EXPECT_EQ(GetLastError(), kSentinel) << "the fallback to the default module set a last error";
    }
}

// A module name of 259 bytes (the most the 260-byte buffer holds) is found
// and loaded; one of 260 is no registration.
TEST_F(Hostile, ModuleNameAtTheLimit) {
    const std::string at259 = PathOfLength(world.system().path(), "m.so", 259);
    fs::copy_file(zz::FakePath("fake_full"), at259);
    world.WriteRegistry({"\"abcd\"=" + zz::RegString(zz::WinPath(at259)),
                         "\"abce\"=" + zz::RegString(zz::WinPath(at259) + "x")});
    EXPECT_EQ(SelectCMM(kAbcd), TRUE);
    LOGCOLORSPACEA space{};
    HTRANSFORM t = CreateColorTransformA(&space, profile, nullptr, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DeleteColorTransform(t), TRUE);
    EXPECT_EQ(SelectCMM(0x65636261), FALSE);  // "abce": 260 bytes with its NUL is too long
}

// Module files that are not a loadable module: a text file, a cut-off ELF
// file, a directory, an empty file. Creation fails with 1157 and leaves
// nothing allocated; a module without the required entry points gives 1154.
TEST_F(Hostile, ModuleFiles) {
    const std::vector<uint8_t> elf = zz::ReadFileBytes(zz::FakePath("fake_full"));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        DWORD error;
    };
    const Case cases[] = {
        {"text file", [](const std::string& p) { zz::WriteFile(p, std::string("not a library\n")); }, 1157},
        {"empty file", [](const std::string& p) { zz::WriteFile(p, std::string()); }, 1157},
        {"ELF cut at 64 bytes",
         [&](const std::string& p) { zz::WriteFile(p, std::vector<uint8_t>(elf.begin(), elf.begin() + 64)); }, 1157},
        // Halfway into what the loader maps: debug information after it
        // may make the file much longer.
        {"ELF cut in half",
         [&](const std::string& p) {
             const size_t loaded = elf[EI_CLASS] == ELFCLASS64 ? LoadedExtent<Elf64_Ehdr, Elf64_Phdr>(elf)
                                                               : LoadedExtent<Elf32_Ehdr, Elf32_Phdr>(elf);
             zz::WriteFile(p, std::vector<uint8_t>(elf.begin(), elf.begin() + static_cast<ptrdiff_t>(loaded / 2)));
         },
         1157},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, 1157},
        {"a module without CMTranslateRGBs",
         [](const std::string& p) { fs::copy_file(zz::FakePath("fake_no_rgbs"), p); }, 1154},
    };
    const long liveBefore = ZzTestHeapLiveBlocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = world.system() / "bad";
        fs::remove_all(bad);
        fs::create_directory(bad);
        c.make(bad + "/davadur.so");
        zz::EnvGuard sys("ZIZAVAZ_SYSTEM_DIR", bad.c_str());
        LOGCOLORSPACEA space{};
        SetLastError(kSentinel);
        EXPECT_EQ(CreateColorTransformA(&space, profile, nullptr, 0), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
    }
}

// ZIZAVAZ_SYSTEM_DIR names a file: bare names resolve to nothing, the
// default module and the registry are not found, nothing crashes.
TEST_F(Hostile, SystemDirectoryIsAFile) {
    const std::string file = world.system() / "plain";
    zz::WriteFile(file, std::string("x"));
    zz::EnvGuard sys("ZIZAVAZ_SYSTEM_DIR", file.c_str());
    zz::EnvGuard reg("ZIZAVAZ_REGISTRY", nullptr);
    SetLastError(kSentinel);
    EXPECT_EQ(zz::OpenProfile("small.icc"), nullptr);
    EXPECT_NE(GetLastError(), kSentinel) << "no reason given";
    EXPECT_EQ(SelectCMM(kAbcd), FALSE);
    LOGCOLORSPACEA space{};
    EXPECT_EQ(CreateColorTransformA(&space, profile, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), 1157u);
    // A path of its own still works.
    HPROFILE h = zz::OpenProfile(zz::WinPath(world.system().color() + "/small.icc"));
    EXPECT_NE(h, nullptr);
    CloseColorProfile(h);
}

// Resolved paths of 259 bytes fit ProfileRecord.path; 260 do not.
TEST_F(Hostile, ProfilePathsAtTheLimit) {
    const std::vector<uint8_t> bytes = zz::SmallProfile();
    for (size_t length : {259, 260}) {
        SCOPED_TRACE(testing::Message() << length << " bytes");
        // A path of its own (it holds a backslash).
        const std::string full = PathOfLength(world.system() / "p" + std::to_string(length), "f.icc", length);
        zz::WriteFile(full, bytes);
        // A bare name (one long file name), behind "<system>\color\".
        const std::string prefix = world.system().path() + "\\color\\";
        const std::string bare = std::string(length - prefix.size() - 4, 'g') + ".icc";
        zz::WriteFile(world.system().color() + "/" + bare, bytes);
        ASSERT_EQ(prefix.size() + bare.size(), length);
        for (const std::string& name : {zz::WinPath(full), bare}) {
            SetLastError(kSentinel);
            HPROFILE h = zz::OpenProfile(name);
            if (length == 259) {
                ASSERT_NE(h, nullptr) << name;
                char path[MAX_PATH];
                DWORD size = sizeof path;
                GetColorProfileFromHandle(h, reinterpret_cast<PBYTE>(path), &size);
                EXPECT_EQ(size, 259u);
                DWORD count = 0;
                EXPECT_EQ(GetCountColorProfileElements(h, &count), TRUE);
                EXPECT_EQ(count, 3u);
                CloseColorProfile(h);
            } else {
                EXPECT_EQ(h, nullptr);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
            }
        }
    }
}

// The five readers on a handle whose file no longer holds a profile: each
// answers 0 and writes nothing.
void ExpectReadersFail(HPROFILE h) {
    PROFILEHEADER header;
    std::memset(&header, 0xA5, sizeof header);
    DWORD count = 77, cb = 16;
    TAGTYPE tag = 77;
    BOOL present = 77;
    uint8_t buffer[16];
    std::memset(buffer, 0xA5, sizeof buffer);
    EXPECT_EQ(GetColorProfileHeader(h, &header), FALSE);
    EXPECT_EQ(GetCountColorProfileElements(h, &count), FALSE);
    EXPECT_EQ(GetColorProfileElementTag(h, 1, &tag), FALSE);
    EXPECT_EQ(IsColorProfileTagPresent(h, zz::Sig("desc"), &present), FALSE);
    EXPECT_EQ(GetColorProfileElement(h, zz::Sig("desc"), 0, &cb, buffer, nullptr), FALSE);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(tag, 77u);
    EXPECT_EQ(present, 77);
    EXPECT_EQ(cb, 16u);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xA5);
    for (size_t i = 0; i < sizeof header; ++i) ASSERT_EQ(reinterpret_cast<uint8_t*>(&header)[i], 0xA5);
}

// The file behind an open handle is deleted, replaced by another profile, by
// a directory, by an empty file and by a symbolic link loop; each reader
// sees the file as it is at its own call.
TEST_F(Hostile, ProfileFileChangesUnderTheHandle) {
    const std::string path = world.system().color() + "/small.icc";
    DWORD count = 0;
    ASSERT_EQ(GetCountColorProfileElements(profile, &count), TRUE);
    EXPECT_EQ(count, 3u);

    fs::remove(path);
    ExpectReadersFail(profile);

    zz::ProfileBuilder two;
    two.Add("A2B0", {1, 2, 3, 4}).Add("B2A0", {5, 6});
    zz::WriteFile(path, two.Build());
    EXPECT_EQ(GetCountColorProfileElements(profile, &count), TRUE);
    EXPECT_EQ(count, 2u);
    BOOL present = 0;
    EXPECT_EQ(IsColorProfileTagPresent(profile, zz::Sig("desc"), &present), TRUE);
    EXPECT_EQ(present, FALSE);

    fs::remove(path);
    fs::create_directory(path);
    ExpectReadersFail(profile);
    fs::remove(path);

    zz::WriteFile(path, std::string());
    ExpectReadersFail(profile);
    fs::remove(path);

    ASSERT_EQ(symlink("small.icc", path.c_str()), 0);
    ExpectReadersFail(profile);
    fs::remove(path);

    // The module receives the handle unchanged and the library does not
    // look into the file: creation still works.
    LOGCOLORSPACEA space{};
    HTRANSFORM t = CreateColorTransformA(&space, profile, nullptr, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DeleteColorTransform(t), TRUE);

    zz::WriteFile(path, zz::SmallProfile());
    EXPECT_EQ(GetCountColorProfileElements(profile, &count), TRUE);
    EXPECT_EQ(count, 3u);
}

// A directory where a profile is expected: the empty name (the color
// directory itself) and a directory by path pass the existence check, and
// then every reader fails cleanly.
TEST_F(Hostile, DirectoryAsProfile) {
    fs::create_directory(world.system().color() + "/dir.icc");
    for (const std::string& name : {std::string(), std::string("dir.icc"), zz::WinPath(world.system().color())}) {
        SCOPED_TRACE("name \"" + name + "\"");
        HPROFILE h = zz::OpenProfile(name);
        ASSERT_NE(h, nullptr);
        ExpectReadersFail(h);
        CloseColorProfile(h);
    }
}

// The default module the build bundles (davadur on lcms2), where present,
// given profiles that are no profile: it refuses them, nothing crashes.
TEST_F(Hostile, BundledModuleOnBadProfiles) {
    const std::string bundled = std::string(ZZ_SYSTEM32_DIR) + "/davadur.so";
    if (!fs::exists(bundled)) GTEST_SKIP() << "no bundled default module in " << ZZ_SYSTEM32_DIR;
    fs::remove(world.modulePath());
    fs::copy_file(bundled, world.modulePath());
    fs::create_directory(world.system().color() + "/dir.icc");
    zz::WriteFile(world.system().color() + "/empty.icc", std::string());
    zz::WriteFile(world.system().color() + "/text.icc", std::string("not a profile"));
    const std::vector<uint8_t> srgb = zz::ReadFileBytes(std::string(ZZ_SYSTEM32_DIR) + "/color/sRGB.icc");
    std::vector<uint8_t> cut(srgb.begin(), srgb.begin() + static_cast<ptrdiff_t>(srgb.size() / 2));
    zz::WriteFile(world.system().color() + "/cut.icc", cut);
    // Header fields no color space or connection space has (a fuzz finding:
    // the value was kept in an enum that cannot hold it).
    std::vector<uint8_t> space16 = srgb, space20 = srgb;
    zz::PutBE32(space16, 16, 0xA4524159);
    zz::PutBE32(space20, 20, 0xFFFFFFFF);
    zz::WriteFile(world.system().color() + "/space16.icc", space16);
    zz::WriteFile(world.system().color() + "/space20.icc", space20);
    HPROFILE good = zz::OpenProfile(zz::WinPath(std::string(ZZ_SYSTEM32_DIR) + "/color/sRGB.icc"));
    ASSERT_NE(good, nullptr);
    for (const char* name :
         {"dir.icc", "empty.icc", "text.icc", "cut.icc", "small.icc", "space16.icc", "space20.icc"}) {
        HPROFILE h = zz::OpenProfile(name);
        ASSERT_NE(h, nullptr);
        // The file as destination and target, then as the logical color
        // space's own profile (lcsFilename).
        for (bool asSource : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (asSource ? " as source" : " as destination"));
            LOGCOLORSPACEA space{};
            space.lcsSignature = LCS_SIGNATURE;
            space.lcsSize = sizeof space;
            space.lcsIntent = LCS_GM_IMAGES;
            space.lcsCSType = asSource ? LCS_CALIBRATED_RGB : LCS_sRGB;
            if (asSource) std::strcpy(space.lcsFilename, name);
            const long liveBefore = ZzTestHeapLiveBlocks();
            HTRANSFORM t = CreateColorTransformA(&space, asSource ? good : h, asSource ? nullptr : h, 0);
            if (t != nullptr) {
                // Whatever the module made of it, it must translate and delete.
                COLOR in[2]{}, out[2]{};
                TranslateColors(t, in, 2, COLOR_RGB, out, COLOR_RGB);
                EXPECT_EQ(DeleteColorTransform(t), TRUE);
            }
            EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
        }
        CloseColorProfile(h);
    }
    CloseColorProfile(good);
}

// A module file may end where its last loaded segment does (what follows,
// section headers and debug information, stripped off): it loads. A byte
// less and the loader would map past the end of the file: refused first.
TEST_F(Hostile, ModuleEndingWithItsLastSegment) {
    const std::vector<uint8_t> elf = zz::ReadFileBytes(zz::FakePath("fake_full"));
    if (elf.size() < SELFMAG || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0) GTEST_SKIP() << "not an ELF module";
    const size_t loaded = elf[EI_CLASS] == ELFCLASS64 ? LoadedExtent<Elf64_Ehdr, Elf64_Phdr>(elf)
                                                      : LoadedExtent<Elf32_Ehdr, Elf32_Phdr>(elf);
    ASSERT_LT(loaded, elf.size()) << "nothing follows the segments";
    const struct {
        const char* what;
        size_t size;
        bool loads;
    } rows[] = {{"ending with its last segment", loaded, true}, {"a byte short of it", loaded - 1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string dir = world.system() / (row.loads ? "whole" : "short");
        fs::create_directory(dir);
        zz::WriteFile(dir + "/davadur.so",
                      std::vector<uint8_t>(elf.begin(), elf.begin() + static_cast<ptrdiff_t>(row.size)));
        zz::EnvGuard sys("ZIZAVAZ_SYSTEM_DIR", dir.c_str());
        LOGCOLORSPACEA space{};
        SetLastError(kSentinel);
        HTRANSFORM t = CreateColorTransformA(&space, profile, nullptr, 0);
        EXPECT_EQ(t != nullptr, row.loads);
        if (t != nullptr) {
            EXPECT_EQ(DeleteColorTransform(t), TRUE);
        } else {
            EXPECT_EQ(GetLastError(), 1157u);
        }
    }
}

}  // namespace
