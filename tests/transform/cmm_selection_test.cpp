// SelectCMM and the ICMatchers lookup behind it, seen through which module a
// later CreateColorTransformA loads.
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
    const long before = module->createCalls;
    HTRANSFORM transform = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    EXPECT_NE(transform, nullptr) << "last error " << GetLastError();
    if (transform != nullptr) DeleteColorTransform(transform);
    return module->createCalls - before;
}

std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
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
        {"nt", "hex(1):2f,61,62"},         // a string stored without its NUL
        {"ex", "hex(2):2f,61,00"},         // REG_EXPAND_SZ, NUL-terminated
        {"l259", RegString(name259)},      // 259 characters and the NUL: 260 bytes
        {"l260", RegString(name260)},      // 261 bytes: does not fit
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

TEST(SelectCmm, SelectionChoosesTheModuleOfLaterTransforms) {
    CmmWorld world;
    FakeModule byDefault(world.InstallDefault("fake_full"));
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
    EXPECT_EQ(CreationsOn(byDefault), 1) << "selection removed from the registry: davadur";
    EXPECT_EQ(GetLastError(), 0x5151u) << "the fallback is no error";

    // An empty identifier selects the key's default value: back to davadur.
    world.WriteRegistryRaw({{"@", RegString(pathX)}, {"abcd", RegString(pathA)}});
    ASSERT_TRUE(SelectCMM(CmmId("abcd")));
    ASSERT_TRUE(SelectCMM(0));
    EXPECT_EQ(CreationsOn(byDefault), 1) << "empty selection again";
    EXPECT_EQ(moduleX->createCalls, 1) << "the default value's data is not loaded";
}

TEST(SelectCmm, SelectedMissingFileFailsAtCreation) {
    CmmWorld world;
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
        zz::EnvGuard platform("ZIZAVAZ_PLATFORM_ID", "1");
        world.Register({{"abcd", pathA}}, "Windows NT");
        EXPECT_FALSE(SelectCMM(CmmId("abcd"))) << "platform 1 reads the Windows key";
        world.Register({{"abcd", pathA}}, "Windows");
        EXPECT_TRUE(SelectCMM(CmmId("abcd")));
        EXPECT_EQ(CreationsOn(moduleA), 1);
    }
    world.Register({{"abcd", pathA}}, "Windows NT");
    ASSERT_TRUE(SelectCMM(CmmId("abcd"))) << "platform 2 reads the Windows NT key";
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
    EXPECT_FALSE(SelectCMM(CmmId("abcd"))) << "a malformed registry names nothing";
    world.WriteRegistryRaw({});
}

}  // namespace
