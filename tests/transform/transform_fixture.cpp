#include "transform_fixture.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace zzt {

std::string FakePath(const std::string& variant) { return std::string(FAKE_CMM_DIR) + "/" + variant + ".so"; }

bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD takes a reference when the library is there; give it back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

FakeModule::FakeModule(const std::string& path) {
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
        ADD_FAILURE() << "cannot load " << path;
        return;
    }
    auto getRecord = reinterpret_cast<FakeCmmGetRecordFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(handle_, "FakeCmmGetRecord")));
    auto reset = reinterpret_cast<FakeCmmResetFn>(reinterpret_cast<void (*)()>(GetProcAddress(handle_, "FakeCmmReset")));
    if (getRecord == nullptr || reset == nullptr) {
        ADD_FAILURE() << path << " is no recording fake";
        return;
    }
    reset();
    record_ = getRecord();
}

FakeModule::~FakeModule() {
    if (handle_ != nullptr) FreeLibrary(handle_);
}

CmmWorld::CmmWorld() {
    registryPath_ = registryDir_ / "registry.reg";
    WriteRegistryRaw({});
    registryGuard_ = std::make_unique<zz::EnvGuard>("ZIZAVAZ_REGISTRY", registryPath_.c_str());
    ClearSelection();
    // Opened now, so that no test counts their records as its own.
    DestProfile();
    TargetProfile();
}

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
    WriteRegistryRaw({{"@", RegString("unused")}});
    EXPECT_EQ(SelectCMM(0), TRUE) << "cannot empty the selection";
    WriteRegistryRaw({});
}

std::string RegString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

DWORD CmmId(const char* id) {
    DWORD value = 0;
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

COLOR Lab(uint16_t l, uint16_t a, uint16_t b, uint16_t tail) {
    COLOR c;
    std::memset(&c, 0, sizeof c);
    c.Lab.L = l;
    c.Lab.a = a;
    c.Lab.b = b;
    std::memcpy(reinterpret_cast<uint8_t*>(&c) + 6, &tail, 2);
    return c;
}

COLOR FakeResult(const COLOR& input, uint16_t tag) {
    COLOR out;
    FakeCmmLab2Cmyk(&input, &out, tag);
    return out;
}

bool SameColor(const COLOR& x, const COLOR& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace zzt
