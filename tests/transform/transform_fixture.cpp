/*
 * Gives each test a registry file of its own, named by an environment variable, and copies fake
 * modules into its system directory. The constructor sets the variable before it clears the
 * selection, because the selecting call must read this registry and not another. Register and
 * WriteRegistryRaw build .reg text and end in WriteRegistryText, so each write replaces the whole
 * file.
 */
#include "transform_fixture.h"

#include <filesystem>

namespace zz {

CmmWorld::CmmWorld() {
    registryPath_ = registryDir_ / "registry.reg";
    WriteRegistryRaw({});
    registryGuard_ = std::make_unique<zz::EnvGuard>("ZIZAVAZ_REGISTRY", registryPath_.c_str());
    ClearSelection();
    // Opened now, so that no test counts their records as its own.
    DestProfile();
    TargetProfile();
}

// The selection outlives this object, so it is cleared while the guard still names this registry;
// the members go after this body.
CmmWorld::~CmmWorld() { ClearSelection(); }

std::string CmmWorld::Install(const std::string& variant, const std::string& name) {
    const std::string target = system_ / name;
    std::filesystem::copy_file(FakePath(variant), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

void CmmWorld::WriteRegistryText(const std::string& text) { zz::WriteFile(registryPath_, text); }

void CmmWorld::WriteRegistryRaw(const std::vector<std::pair<std::string, std::string>>& values,
                                const std::string& platformWord) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\" +
                       platformWord + "\\CurrentVersion\\ICM\\ICMatchers]\r\n";
    for (const auto& [name, data] : values) {
        text += (name == "@" ? std::string("@") : RegString(name)) + "=" + data + "\r\n";
    }
    WriteRegistryText(text);
}

void CmmWorld::Register(const std::vector<std::pair<std::string, std::string>>& modules,
                        const std::string& platformWord) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [id, path] : modules) values.emplace_back(id, RegString(path));
    WriteRegistryRaw(values, platformWord);
}

void CmmWorld::ClearSelection() {
    zz::EnvGuard platform("ZIZAVAZ_PLATFORM_ID", "2");
    // SelectCMM(0) works through the default value, so one is there for the call and gone
    // afterwards.
    WriteRegistryRaw({{"@", RegString("unused")}});
    EXPECT_EQ(SelectCMM(0), TRUE) << "cannot empty the selection";
    WriteRegistryRaw({});
}

DWORD CmmId(const char* id) {
    DWORD value = 0;
    // The first character goes into the lowest byte, and a short id leaves the upper bytes 0: "ab"
    // gives 0x6261. The cast keeps characters above 0x7F from sign-extending.
    for (int i = 0; i < 4 && id[i] != '\0'; ++i) value |= DWORD{static_cast<uint8_t>(id[i])} << (8 * i);
    return value;
}

// Open handles on directories (a path that exists is all a handle needs),
// opened once and kept for the process.
HPROFILE DestProfile() {
    static const HPROFILE profile = zz::OpenProfile("\\tmp");
    return profile;
}

HPROFILE TargetProfile() {
    static const HPROFILE profile = zz::OpenProfile("\\");
    return profile;
}

}  // namespace zz
