#include "reliability_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "win32.h"

namespace zz {

World::World()
    : module_(system_ / "davadur.so"),
      registry_(system_ / "registry.reg"),
      registryGuard_("ZIZAVAZ_REGISTRY", registry_.c_str()) {
    std::filesystem::copy_file(FakePath("fake_full"), module_);
    // A test before may have left a selection behind: the empty identifier
    // selects the default module when the key has a default value.
    WriteRegistry({"@=\"davadur\""});
    EXPECT_EQ(SelectCMM(0), TRUE);
    std::filesystem::remove(registry_);
}

World::~World() = default;

bool World::ModuleLoaded() const { return IsLoaded(module_); }

FakeCmmRecord& World::Record() const {
    // No reference of the test's own is kept: the module must stay loaded
    // only as long as the library holds it.
    FakeCmmRecord* record = LoadedFakeRecord(module_);
    if (record == nullptr) {
        ADD_FAILURE() << "module not loaded";
        static FakeCmmRecord none;
        return none;
    }
    return *record;
}

HPROFILE World::WriteAndOpen(const std::string& name, const std::vector<uint8_t>& bytes) const {
    zz::WriteFile(system_.color() + "/" + name, bytes);
    return zz::OpenProfile(name);
}

void World::WriteRegistry(const std::vector<std::string>& valueLines) const {
    std::string text =
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers]\n";
    for (const std::string& line : valueLines) text += line + "\n";
    zz::WriteFile(registry_, text);
}

std::vector<uint8_t> SmallProfile() {
    auto bytes = [](uint8_t first, size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
        return v;
    };
    zz::ProfileBuilder b;
    b.header[36] = 'a', b.header[37] = 'c', b.header[38] = 's', b.header[39] = 'p';
    b.Add("desc", bytes(0x10, 40)).Add("cprt", bytes(0x60, 17)).Add("wtpt", bytes(0x90, 20));
    return b.Build();
}

}  // namespace zz
