// Profile handles through the exports: name resolution, open failures and
// their last errors, GetColorProfileFromHandle, and the record's layout.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "profile_test_util.h"
#include "test_hooks.h"
#include "win32.h"
#include "zz_test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD kUntouched = 12345;

HPROFILE OpenWith(DWORD type, const char* name, DWORD access = PROFILE_READ, DWORD share = 1, DWORD creation = 3) {
    PROFILE profile{type, const_cast<char*>(name), 0};
    return OpenColorProfileA(&profile, access, share, creation);
}

class CwdGuard {
public:
    explicit CwdGuard(const std::string& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~CwdGuard() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// A bare name is put behind the system directory and "color", each followed
// by the platform's separator ('\' in the Windows DLL, '/' on Linux); a name
// with a backslash or a forward slash anywhere is used as it is.
TEST(ProfileHandle, ResolvesNames) {
    zz::SystemDir system;
    zz::TempDir cwd;
    fs::create_directories(system.color() + "/sub");
    fs::create_directories(cwd / "rel");
    zz::WriteFile(system.color() + "/a.icc", std::string("x"));
    zz::WriteFile(system.color() + "/sub/b.icc", std::string("x"));
    zz::WriteFile(cwd / "rel/c.icc", std::string("x"));
    CwdGuard inCwd(cwd.path());

    const std::string colorDir = system.resolvedColor();
    const std::string absolute = zz::WinPath(system.color() + "/a.icc");
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"a.icc", colorDir + "a.icc"},
        {absolute, absolute},
        {"rel\\c.icc", "rel\\c.icc"},  // relative, kept relative
        {"rel/c.icc", "rel/c.icc"},
        {"./rel/c.icc", "./rel/c.icc"},
        {system.color() + "/sub/b.icc", system.color() + "/sub/b.icc"},
        {"", colorDir},                                              // the color directory itself, which exists
        {zz::WinPath(system.color()), zz::WinPath(system.color())},  // a directory passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        SetLastError(kUntouched);
        zz::ProfileHandle h(OpenWith(PROFILE_FILENAME, c.name.c_str()));
        ASSERT_NE(h.get(), nullptr) << "last error " << GetLastError();
        EXPECT_EQ(zz::HandlePath(h.get()), c.path);
        EXPECT_EQ(GetLastError(), kUntouched);
    }
}

// Builds a file whose full path is exactly `length` bytes under `base`.
std::string PathOfLength(const std::string& base, size_t length) {
    const size_t rest = length - base.size() - 1;  // after "base/"
    const size_t fileName = 40;
    const std::string dir = base + "/" + std::string(rest - fileName - 1, 'd');
    fs::create_directories(dir);
    const std::string path = dir + "/" + std::string(fileName, 'f');
    zz::WriteFile(path, std::string("x"));
    EXPECT_EQ(path.size(), length);
    return path;
}

TEST(ProfileHandle, OpenFailuresSetTheirLastError) {
    zz::SystemDir system;
    zz::WriteFile(system.color() + "/plain.icc", std::string("x"));
    const std::string long259 = zz::WinPath(PathOfLength(system / "p259", 259));
    const std::string long260 = zz::WinPath(PathOfLength(system / "p260", 260));
    // Bare names whose resolved path is 259 and 260 bytes.
    const size_t bareRoom = 259 - (system.path().size() + 7);
    const std::string bare259(bareRoom, 'b');
    const std::string bare260(bareRoom + 1, 'b');
    zz::WriteFile(system.color() + "/" + bare259, std::string("x"));
    zz::WriteFile(system.color() + "/" + bare260, std::string("x"));
    const std::string throughFile = zz::WinPath(system.color() + "/plain.icc/x.icc");

    const struct {
        const char* what;
        bool nullDescriptor;
        DWORD type;
        const char* name;
        DWORD error;  // 0: the open succeeds
    } cases[] = {
        {"no descriptor", true, PROFILE_FILENAME, "plain.icc", 0x80070057},
        {"memory buffer", false, PROFILE_MEMBUFFER, "plain.icc", 50},
        {"type 0", false, 0, "plain.icc", 50},
        {"type 3", false, 3, "plain.icc", 50},
        {"no name", false, PROFILE_FILENAME, nullptr, 0x80070057},
        {"missing file", false, PROFILE_FILENAME, "missing.icc", 2},
        {"path through a file", false, PROFILE_FILENAME, throughFile.c_str(), 3},
        {"path of 259 bytes", false, PROFILE_FILENAME, long259.c_str(), 0},
        {"path of 260 bytes", false, PROFILE_FILENAME, long260.c_str(), 206},
        {"bare name resolving to 259 bytes", false, PROFILE_FILENAME, bare259.c_str(), 0},
        {"bare name resolving to 260 bytes", false, PROFILE_FILENAME, bare260.c_str(), 206},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(kUntouched);
        const long liveBefore = ZzTestHeapLiveBlocks();
        PROFILE profile{c.type, const_cast<char*>(c.name), 0};
        HPROFILE h = OpenColorProfileA(c.nullDescriptor ? nullptr : &profile, 0, 0, 0);
        HPROFILE w = OpenColorProfileW(c.nullDescriptor ? nullptr : &profile, 0, 0, 0);
        if (c.error == 0) {
            EXPECT_NE(h, nullptr);
            EXPECT_NE(w, nullptr);
            EXPECT_EQ(GetLastError(), kUntouched);
            EXPECT_EQ(zz::HandlePath(h), zz::HandlePath(w));
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(w, nullptr);
            EXPECT_EQ(GetLastError(), c.error);
            // Nothing is left allocated by a failed open.
            EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
        }
        CloseColorProfile(h);
        CloseColorProfile(w);
    }
}

TEST(ProfileHandle, SystemDirectoryTooLongForAPath) {
    zz::SystemDir system;
    const std::string tooLong = "/" + std::string(300, 's');
    zz::EnvGuard env("ZIZAVAZ_SYSTEM_DIR", tooLong.c_str());
    SetLastError(kUntouched);
    EXPECT_EQ(OpenWith(PROFILE_FILENAME, "a.icc"), nullptr);
    EXPECT_EQ(GetLastError(), 206u);
}

// The name is scanned for its NUL over MAX_PATH bytes at most: a name of
// MAX_PATH characters that runs into an unmapped page is over-long (206),
// never read past; one character fewer is read whole.
TEST(ProfileHandle, NameScanStopsAtMaxPath) {
    zz::SystemDir system;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    char* const end = static_cast<char*>(pages) + page;  // the first byte that cannot be read

    const struct {
        const char* what;
        size_t length;  // characters before the page end; a NUL ends those shorter than MAX_PATH
        char first;     // '\\' makes it a path, 'a' a bare name
        DWORD error;
    } cases[] = {
        {"bare name without a NUL", MAX_PATH, 'a', ERROR_FILENAME_EXCED_RANGE},
        {"path without a NUL", MAX_PATH, '\\', ERROR_FILENAME_EXCED_RANGE},
        {"path of 259 characters and its NUL", MAX_PATH - 1, '\\', ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool terminated = c.length < MAX_PATH;
        char* name = end - c.length - (terminated ? 1 : 0);
        for (size_t i = 0; i < c.length; ++i) name[i] = i % 64 == 0 ? '\\' : 'n';  // short components
        name[0] = c.first;
        if (terminated) name[c.length] = '\0';
        SetLastError(kUntouched);
        EXPECT_EQ(OpenWith(PROFILE_FILENAME, name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    munmap(pages, 2 * page);
}

TEST(ProfileHandle, RecordAllocationFailure) {
    zz::SystemDir system;
    zz::WriteFile(system.color() + "/a.icc", std::string("x"));
    const long liveBefore = ZzTestHeapLiveBlocks();
    ZzTestHeapFailAt(1);
    HPROFILE h = OpenWith(PROFILE_FILENAME, "a.icc");
    const DWORD error = GetLastError();
    ZzTestHeapFailAt(0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(error, 0x8007000Eu);
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBefore);
}

// The handle is the address of the path, followed by the three access
// arguments as given; a module that receives the handle relies on this.
TEST(ProfileHandle, RecordLayout) {
    zz::SystemDir system;
    zz::WriteFile(system.color() + "/a.icc", std::string("x"));
    zz::ProfileHandle h(OpenWith(PROFILE_FILENAME, "a.icc", 0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4));
    ASSERT_NE(h.get(), nullptr);
    const char* record = static_cast<const char*>(h.get());
    EXPECT_EQ(std::string(record), system.resolvedColor() + "a.icc");
    DWORD fields[3];
    std::memcpy(fields, record + 260, sizeof fields);
    EXPECT_EQ(fields[0], 0xA1A2A3A4u);
    EXPECT_EQ(fields[1], 0xB1B2B3B4u);
    EXPECT_EQ(fields[2], 0xC1C2C3C4u);
}

TEST(ProfileHandle, HandlesAreIndependent) {
    zz::SystemDir system;
    zz::WriteFile(system.color() + "/a.icc", std::string("x"));
    HPROFILE first = OpenWith(PROFILE_FILENAME, "a.icc");
    zz::ProfileHandle second(OpenWith(PROFILE_FILENAME, "a.icc"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_NE(first, second.get());
    SetLastError(kUntouched);
    EXPECT_EQ(CloseColorProfile(first), TRUE);
    EXPECT_EQ(CloseColorProfile(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), kUntouched);
    EXPECT_EQ(zz::HandlePath(second.get()), system.resolvedColor() + "a.icc");
}

// The size is the path's length without its NUL; the path is copied only
// into a buffer larger than that, and only then is the result 1.
TEST(ProfileHandle, GetColorProfileFromHandle) {
    zz::SystemDir system;
    zz::WriteFile(system.color() + "/a.icc", std::string("x"));
    zz::ProfileHandle h(OpenWith(PROFILE_FILENAME, "a.icc"));
    ASSERT_NE(h.get(), nullptr);
    const std::string path = system.resolvedColor() + "a.icc";
    const DWORD length = static_cast<DWORD>(path.size());
    constexpr char kPattern = '\x5A';
    constexpr DWORD kSizePattern = 0xCDCDCDCD;

    const struct {
        const char* what;
        bool nullHandle;
        bool nullBuffer;
        bool nullSize;
        DWORD size;
        BOOL result;
        bool copied;
        DWORD sizeAfter;
    } cases[] = {
        {"room for the NUL", false, false, false, length + 1, TRUE, true, length},
        {"huge size", false, false, false, 0xFFFFFFFF, TRUE, true, length},
        {"exactly the length", false, false, false, length, FALSE, false, length},
        {"zero size", false, false, false, 0, FALSE, false, length},
        {"no buffer", false, true, false, 1000, FALSE, false, length},
        {"no handle", true, false, false, kSizePattern, FALSE, false, kSizePattern},
        {"no size", false, false, true, 0, FALSE, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(MAX_PATH + 16, kPattern);
        DWORD size = c.size;
        SetLastError(kUntouched);
        const BOOL result = GetColorProfileFromHandle(c.nullHandle ? nullptr : h.get(),
                                                      c.nullBuffer ? nullptr : reinterpret_cast<PBYTE>(buffer.data()),
                                                      c.nullSize ? nullptr : &size);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(GetLastError(), kUntouched);
        if (!c.nullSize) {
            EXPECT_EQ(size, c.sizeAfter);
        }
        const size_t written = c.copied ? path.size() + 1 : 0;
        if (c.copied) {
            EXPECT_EQ(std::string(buffer.data()), path);
        }
        // Nothing beyond the path and its NUL is written.
        for (size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kPattern) << "byte " << i;
    }
    // On Linux the path reported is one that a program knowing nothing of
    // Windows names can open, as a caller passing it on to Little CMS does.
    if (!ZZ_AGAINST_WINDOWS_DLL) {
        char reported[MAX_PATH];
        DWORD size = sizeof reported;
        GetColorProfileFromHandle(h.get(), reinterpret_cast<PBYTE>(reported), &size);
        FILE* file = std::fopen(reported, "rb");
        EXPECT_NE(file, nullptr) << reported;
        if (file != nullptr) std::fclose(file);
    }
}

}  // namespace
