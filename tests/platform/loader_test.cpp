// LoadLibraryA, GetProcAddress and FreeLibrary of the Linux platform layer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_module.h"
#include "win32.h"
#include "zz_test_support.h"

namespace {

namespace fs = std::filesystem;

// The probe: a fake module lacking CMCreateTransformA, which no other test
// of this executable loads. Copied as "zzprobe.so", a bare "zzprobe" finds it
// with the suffix appended.
const std::string kProbe = zz::FakePath("fake_no_create");

// The probe's state as a test sees it through its own handle.
LONG Loads(HMODULE module) { return zz::ProcOf<FakeCmmLoadsFn>(module, "FakeCmmLoads")(); }
LONG& Mark(HMODULE module) { return zz::ProcOf<FakeCmmGetRecordFn>(module, "FakeCmmGetRecord")()->mark; }

// Where a name is looked for, and what a file found there that is not a
// loadable library does. Files named in `files` are put in the system
// directory: "probe" is a copy of the probe module, anything else is text
// written as is.
TEST(LoadLibraryA, ResolvesNamesAndReportsFailures) {
    const std::string elfHeaderOnly = std::string(
                                          "\x7f"
                                          "ELF",
                                          4) +
                                      std::string(60, '\0');
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, std::string>> files;
        const char* name;
        DWORD error;  // 0: loads
    } rows[] = {
        {"bare name, .so appended", {{"zzprobe.so", "probe"}}, "zzprobe", 0},
        {"bare name with the suffix", {{"zzprobe.so", "probe"}}, "zzprobe.so", 0},
        {"bare name as given, no suffix needed", {{"zzprobe", "probe"}}, "zzprobe", 0},
        {"an extension stops the suffix", {{"zzprobe.v1.so", "probe"}}, "zzprobe.v1", ERROR_MOD_NOT_FOUND},
        {"missing everywhere", {}, "zz-no-such-module", ERROR_MOD_NOT_FOUND},
        {"text named .so", {{"x.so", "not a library\n"}}, "x.so", 193},
        {"text found as given hides the .so", {{"zzprobe", "text"}, {"zzprobe.so", "probe"}}, "zzprobe", 193},
        {"ELF magic but no library", {{"bad.so", elfHeaderOnly}}, "bad", ERROR_MOD_NOT_FOUND},
        {"a directory is not a module", {{"dir.so/", ""}}, "dir.so", ERROR_MOD_NOT_FOUND},
        {"dlopen's own search after the system directory", {}, "libm.so.6", 0},
        {"empty name", {}, "", ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zz::SystemDir system;
        for (const auto& [file, content] : row.files) {
            const std::string path = system / file;
            if (path.back() == '/')
                fs::create_directory(path);
            else if (content == "probe")
                fs::copy_file(kProbe, path);
            else
                zz::WriteFile(path, content);
        }
        SetLastError(4242);
        HMODULE module = LoadLibraryA(row.name);
        if (row.error == 0) {
            ASSERT_NE(module, nullptr) << dlerror();
            EXPECT_EQ(GetLastError(), 4242u) << "success sets no error";
            EXPECT_TRUE(FreeLibrary(module));
        } else {
            EXPECT_EQ(module, nullptr);
            EXPECT_EQ(GetLastError(), row.error);
            if (module != nullptr) FreeLibrary(module);
        }
    }
}

TEST(LoadLibraryA, TakesPathsWithEitherSeparator) {
    zz::SystemDir system;  // empty: a path must not depend on it
    for (const std::string& name : {kProbe, zz::WinPath(kProbe)}) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibraryA(name.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_NE(zz::ProcOf<FakeCmmLoadsFn>(module, "FakeCmmLoads"), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
    // A path is opened as given, then with ".so" when its file name has no
    // extension (as Windows appends ".dll"), and nowhere else.
    const std::string withoutSuffix = kProbe.substr(0, kProbe.size() - 3);
    HMODULE suffixed = LoadLibraryA(withoutSuffix.c_str());
    ASSERT_NE(suffixed, nullptr);
    EXPECT_TRUE(FreeLibrary(suffixed));
    zz::TempDir dir;
    fs::copy_file(kProbe, dir / "probe.v1.so");
    EXPECT_EQ(LoadLibraryA((dir / "probe.v1").c_str()), nullptr) << "an extension stops the suffix";
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    fs::copy_file(kProbe, system / "elsewhere.so");
    EXPECT_EQ(LoadLibraryA((dir / "elsewhere").c_str()), nullptr) << "no search beyond the path";
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    zz::WriteFile(dir / "text.so", "plain text\n");
    EXPECT_EQ(LoadLibraryA(zz::WinPath(dir / "text.so").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), 193u);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Each load takes a reference and each free drops one: the module stays,
// with its state, until the last free, and a later load starts it afresh.
TEST(LoadLibraryA, LoadsAndFreesPair) {
    ASSERT_FALSE(zz::IsLoaded(kProbe));
    HMODULE first = LoadLibraryA(kProbe.c_str());
    HMODULE second = LoadLibraryA(kProbe.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(second, first);
    Mark(first) = 7;
    EXPECT_EQ(Loads(first), 1);

    EXPECT_TRUE(FreeLibrary(first));
    ASSERT_TRUE(zz::IsLoaded(kProbe));
    EXPECT_EQ(Mark(second), 7);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_FALSE(zz::IsLoaded(kProbe));

    HMODULE again = LoadLibraryA(kProbe.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Mark(again), 0);
    EXPECT_EQ(Loads(again), 1);
    EXPECT_TRUE(FreeLibrary(again));

    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GetProcAddress, FindsExportsAndRefusesTheRest) {
    HMODULE module = LoadLibraryA(kProbe.c_str());
    ASSERT_NE(module, nullptr);
    Mark(module) = 31;
    EXPECT_EQ(Mark(module), 31);

    struct Row {
        const char* what;
        HMODULE module;
        const char* name;
        DWORD error;
    } rows[] = {
        {"missing export", module, "CMCreateTransformA", ERROR_PROC_NOT_FOUND},
        {"name differs in case", module, "fakecmmgetrecord", ERROR_PROC_NOT_FOUND},
        {"an ordinal, never read as a name", module, reinterpret_cast<const char*>(uintptr_t{3}), ERROR_PROC_NOT_FOUND},
        {"null name", module, nullptr, ERROR_INVALID_PARAMETER},
        {"null module", nullptr, "FakeCmmGetRecord", ERROR_INVALID_HANDLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(row.module, row.name), nullptr);
        EXPECT_EQ(GetLastError(), row.error);
    }
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
