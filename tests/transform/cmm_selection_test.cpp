// SelectCMM and the ICMatchers lookup behind it, seen through which module a
// later CreateColorTransformA loads.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "transform_fixture.h"

namespace {

using zz::CmmId;
using zz::CmmWorld;
using zz::DestProfile;
using zz::FakeModule;
using zz::RegString;

// Creates and deletes one transform; returns how many transforms `module`
// was asked for meanwhile.
long CreationsOn(FakeModule& module) {
    // Only the difference counts, so a test can call this repeatedly on one module without
    // resetting its counter. A result of 1 means this module served the creation; 0 means another
    // one did or the creation failed.
    const long before = module->createCalls;
    HTRANSFORM transform = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    // EXPECT rather than ASSERT: gtest's fatal assertions return without a value, which a function
    // returning long can't do. Hence the null check before the delete.
    EXPECT_NE(transform, nullptr) << "last error " << GetLastError();
    if (transform != nullptr) DeleteColorTransform(transform);
    return module->createCalls - before;
}

// Produces the byte list of the registry's hex(n) notation: "nn" becomes "6e,6e", with no
// terminator added.
std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would make c >> 4 index in front of the digits table.
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ',';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(SelectCmm, AcceptsOnlyWhatTheRegistryNamesAsAString) {
    CmmWorld world;
    const std::string name259(259, 'n');
    const std::string name260(260, 'n');
    world.WriteRegistryRaw({
        {"abcd", RegString("/modules/abcd.so")},
        {"x", RegString("/modules/x.so")},
        {"a", RegString("/modules/a.so")},
        {"gone", RegString("/no/such/module.so")},
        {"dw", "dword:00000001"},
        {"bin", "hex:2f,61,00"},
        {"nt", "hex(1):2f,61,62"},                // a string stored without its NUL
        {"ex", "hex(2):2f,61,00"},                // REG_EXPAND_SZ, NUL-terminated
        {"l259", RegString(name259)},             // 259 characters and the NUL: 260 bytes
        {"l260", RegString(name260)},             // 261 bytes: does not fit
        {"b260", "hex(1):" + HexBytes(name260)},  // exactly 260 bytes, no NUL in them
    });
    struct Row {
        DWORD argument;
        BOOL expected;
        const char* what;
    };
    const Row rows[] = {
        {0x64636261, TRUE, "least significant byte first: abcd"},
        {CmmId("abcd"), TRUE, "abcd"},
        {0x61626364, FALSE, "dcba is not registered"},
        {0xFFFF0078, TRUE, "x: bytes beyond the first zero byte play no part"},
        {0x00630061, TRUE, "a, not a\\0c"},
        {CmmId("miss"), FALSE, "no value"},
        {CmmId("gone"), TRUE, "a value naming a missing file is a registration"},
        {CmmId("dw"), FALSE, "REG_DWORD is no module name"},
        {CmmId("bin"), FALSE, "REG_BINARY is no module name"},
        {CmmId("nt"), FALSE, "string without NUL"},
        {CmmId("ex"), TRUE, "REG_EXPAND_SZ"},
        {CmmId("l259"), TRUE, "259 characters fit"},
        {CmmId("l260"), FALSE, "260 characters do not"},
        {CmmId("b260"), FALSE, "260 bytes without a NUL"},
        {0, FALSE, "empty identifier and no default value"},
    };
    for (const Row& row : rows) {
        SetLastError(0x5151);
        EXPECT_EQ(SelectCMM(row.argument), row.expected) << row.what;
        EXPECT_EQ(GetLastError(), 0x5151u) << row.what << ": SelectCMM sets no last error";
    }
}

// The selection persists between calls, and each step starts from what the previous one left, so
// the order of the steps matters.
TEST(SelectCmm, SelectionChoosesTheModuleOfLaterTransforms) {
    CmmWorld world;
    FakeModule byDefault(world.InstallDefault("fake_full"));
    // Copies of one fake under different paths: each has its own call count, which tells the
    // modules apart although they behave alike.
    const std::string pathA = world.Install("fake_full", "a.so");
    const std::string pathX = world.Install("fake_full", "x.so");
    FakeModule moduleA(pathA);
    FakeModule moduleX(pathX);
    world.Register({{"abcd", pathA}, {"x", pathX}, {"gone", "/no/such/module.so"}});

    EXPECT_EQ(CreationsOn(byDefault), 1) << "empty selection: davadur";

    ASSERT_TRUE(SelectCMM(0x64636261));
    EXPECT_EQ(CreationsOn(moduleA), 1);

    EXPECT_FALSE(SelectCMM(CmmId("miss")));
    EXPECT_EQ(CreationsOn(moduleA), 1) << "a refused selection keeps the previous one";

    ASSERT_TRUE(SelectCMM(0xFFFF0078));
    EXPECT_EQ(CreationsOn(moduleX), 1) << "one-character identifier; upper bytes not recorded";

    // The registry is read again at every creation.
    world.Register({{"abcd", pathA}});
    SetLastError(0x5151);
    // "x" is still selected here, but the new registry contents no longer hold it. Creation then
    // falls back to the default module instead of failing.
    EXPECT_EQ(CreationsOn(byDefault), 1) << "selection removed from the registry: davadur";
    EXPECT_EQ(GetLastError(), 0x5151u) << "the fallback is no error";

    // An empty identifier selects the key's default value: back to davadur.
    world.WriteRegistryRaw({{"@", RegString(pathX)}, {"abcd", RegString(pathA)}});
    // Selecting "abcd" first gives the next call something to undo. The leftover "x" is
    // unregistered and would lead to the default module anyway, proving nothing about the empty
    // identifier.
    ASSERT_TRUE(SelectCMM(CmmId("abcd")));
    // Succeeds because the key now has a default value; without one, the same argument is refused.
    ASSERT_TRUE(SelectCMM(0));
    EXPECT_EQ(CreationsOn(byDefault), 1) << "empty selection again";
    // The 1 is the creation made while "x" was selected. Loading the path in the default value
    // would have made it 2.
    EXPECT_EQ(moduleX->createCalls, 1) << "the default value's data is not loaded";
}

TEST(SelectCmm, SelectedMissingFileFailsAtCreation) {
    CmmWorld world;
    // With a working default installed, a wrong fallback would return a transform. Only a missing
    // registry value falls back; a value whose file is missing makes creation fail.
    world.InstallDefault("fake_full");
    world.Register({{"gone", "/no/such/module.so"}});
    ASSERT_TRUE(SelectCMM(CmmId("gone")));
    EXPECT_EQ(CreateColorTransformA(nullptr, DestProfile(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
}

TEST(SelectCmm, PlatformIdChoosesTheKey) {
    CmmWorld world;
    FakeModule byDefault(world.InstallDefault("fake_full"));
    const std::string pathA = world.Install("fake_full", "a.so");
    FakeModule moduleA(pathA);

    {
        // The override lasts until the end of this block; the checks after it depend on platform 2
        // being in effect again.
        zz::EnvGuard platform("ZIZAVAZ_PLATFORM_ID", "1");
        world.Register({{"abcd", pathA}}, "Windows NT");
        EXPECT_FALSE(SelectCMM(CmmId("abcd"))) << "platform 1 reads the Windows key";
        world.Register({{"abcd", pathA}}, "Windows");
        EXPECT_TRUE(SelectCMM(CmmId("abcd")));
        EXPECT_EQ(CreationsOn(moduleA), 1);
    }
    world.Register({{"abcd", pathA}}, "Windows NT");
    ASSERT_TRUE(SelectCMM(CmmId("abcd"))) << "platform 2 reads the Windows NT key";
    // "abcd" stays selected and registered under Windows NT throughout the loop, so reaching the
    // default module shows that these platforms consult neither key.
    for (const char* id : {"0", "3"}) {
        zz::EnvGuard platform("ZIZAVAZ_PLATFORM_ID", id);
        EXPECT_FALSE(SelectCMM(CmmId("abcd"))) << "platform " << id;
        EXPECT_EQ(CreationsOn(byDefault), 1) << "platform " << id << ": always the default module";
    }
}

TEST(SelectCmm, EmptySelectionDoesNotReadTheRegistry) {
    CmmWorld world;
    FakeModule byDefault(world.InstallDefault("fake_full"));
    world.WriteRegistryText("this is not a registry file\n");
    SetLastError(0x5151);
    EXPECT_EQ(CreationsOn(byDefault), 1);
    EXPECT_EQ(GetLastError(), 0x5151u);
    // Selecting does read the registry, which shows that the malformed text would have been
    // noticed had the creation above looked at it.
    EXPECT_FALSE(SelectCMM(CmmId("abcd"))) << "a malformed registry names nothing";
    world.WriteRegistryRaw({});
}

// A bare module name (the default "davadur", a registered value without a
// directory) is loaded from the system directory by its full path, and
// from nowhere else: modules of those names planted in the current
// directory and in the directories the loader searches (LD_LIBRARY_PATH and
// PATH, and the PE loader's ZZ_PE_PATH in the win32 build) are never
// loaded. The dynamic loader reads LD_LIBRARY_PATH when a process starts,
// so the check runs in a fresh process: PlantedChild below, in this
// executable, run in the planted directory with the planted path.
const char* const kPlantedNames[] = {"davadur", "davadur.so", "davadur.dll", "planted", "planted.so", "planted.dll"};
// Serves two purposes: its presence tells PlantedChild to run, and its value carries the two
// planted directories, separated by a newline.
constexpr char kChildVariable[] = "ZZ_PLANTED_CHILD";

std::string WithPrefix(const std::string& dir, const char* variable) {
    const char* old = std::getenv(variable);
    // An unset or empty variable yields the directory alone, since a trailing ':' would add an
    // empty entry, which these searches take as the current directory.
    return old == nullptr || old[0] == '\0' ? dir : dir + ":" + old;
}

TEST(ModuleSearch, BareNamesComeFromTheSystemDirectoryOnly) {
    CmmWorld world;
    world.Register({{"plnt", "planted"}});
    zz::TempDir current, onPath;
    for (const char* name : kPlantedNames) {
        // The planted files are working modules, so a search that reached one would load it and be
        // noticed.
        std::filesystem::copy_file(zz::FakePath("fake_full"), current / name);
        std::filesystem::copy_file(zz::FakePath("fake_full"), onPath / name);
    }
    const std::string planted = current.path() + "\n" + onPath.path();
    const std::string libraryPath = WithPrefix(onPath.path(), "LD_LIBRARY_PATH");
    const std::string path = WithPrefix(onPath.path(), "PATH");
    const std::string pePath = WithPrefix(onPath.path(), "ZZ_PE_PATH");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // _exit skips the atexit handlers and stdio buffers copied from the parent. 126 marks a
        // failed chdir and 127 a failed exec; either fails the parent's status check.
        if (chdir(current.path().c_str()) != 0) _exit(126);
        setenv("LD_LIBRARY_PATH", libraryPath.c_str(), 1);
        setenv("PATH", path.c_str(), 1);
        setenv("ZZ_PE_PATH", pePath.c_str(), 1);
        setenv(kChildVariable, planted.c_str(), 1);
        // Names the running executable independently of the current directory, which has just
        // changed.
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=ModuleSearch.PlantedChild";
        char* argv[] = {self, filter, nullptr};
        execv(self, argv);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // An exit status exists only after a normal exit, so death by a signal has to be ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the planted modules' child failed (its output is above)";
}

TEST(ModuleSearch, PlantedChild) {
    const char* planted = std::getenv(kChildVariable);
    if (planted == nullptr) GTEST_SKIP() << "run by BareNamesComeFromTheSystemDirectoryOnly";
    std::vector<std::string> plantedFiles;
    const std::string dirs(planted);
    for (const std::string& dir : {dirs.substr(0, dirs.find('\n')), dirs.substr(dirs.find('\n') + 1)}) {
        for (const char* name : kPlantedNames) plantedFiles.push_back(dir + "/" + name);
    }
    auto noPlantedLoaded = [&] {
        for (const std::string& file : plantedFiles) EXPECT_FALSE(zz::IsLoaded(file)) << file;
    };
    const std::string system = std::getenv("ZIZAVAZ_SYSTEM_DIR");

    // The default module, then a registered bare name: nothing loads while
    // the system directory has no such file, and then the system's copy.
    struct Step {
        const char* what;
        DWORD selection;
        const char* file;
    };
    for (const Step& step :
         {Step{"default", 0, "davadur.so"}, Step{"registered bare name", CmmId("plnt"), "planted.so"}}) {
        SCOPED_TRACE(step.what);
        if (step.selection != 0) {
            ASSERT_TRUE(SelectCMM(step.selection));
        }
        SetLastError(0);
        EXPECT_EQ(CreateColorTransformA(nullptr, DestProfile(), nullptr, 0), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND));
        noPlantedLoaded();

        std::filesystem::copy_file(zz::FakePath("fake_full"), system + "/" + step.file);
        HTRANSFORM transform = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
        ASSERT_NE(transform, nullptr) << "last error " << GetLastError();
        EXPECT_TRUE(zz::IsLoaded(system + "/" + step.file));
        noPlantedLoaded();
        DeleteColorTransform(transform);
    }
}

}  // namespace
