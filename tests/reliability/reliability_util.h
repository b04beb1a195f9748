// Scaffolding of the reliability tests: a system directory with the test
// module installed as the default module, and a few profile helpers.
#ifndef ZZ_RELIABILITY_UTIL_H
#define ZZ_RELIABILITY_UTIL_H

#include <cstdint>
#include <string>
#include <vector>

#include "fake_module.h"
#include "zz_test_support.h"

namespace zz {

// A temporary system directory (ZIZAVAZ_SYSTEM_DIR) whose default module
// davadur.so is a fresh copy of the fake module fake_full, and a registry file
// (ZIZAVAZ_REGISTRY) that a test may write.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const zz::SystemDir& system() const { return system_; }
    const std::string& modulePath() const { return module_; }
    const std::string& registryPath() const { return registry_; }

    // Whether the installed module is loaded in the process now.
    bool ModuleLoaded() const;
    // The loaded module's record (fresh when the module is loaded anew); the
    // module must be loaded.
    FakeCmmRecord& Record() const;

    // Writes `name` into the color directory and opens it by its bare name.
    HPROFILE WriteAndOpen(const std::string& name, const std::vector<uint8_t>& bytes) const;
    // Writes the registry with the ICMatchers key under "Windows NT" holding
    // `valueLines` (each "name"=data as in a .reg file).
    void WriteRegistry(const std::vector<std::string>& valueLines) const;

private:
    zz::SystemDir system_;
    std::string module_;
    std::string registry_;
    zz::EnvGuard registryGuard_;
};

// A small valid profile: header, and tags desc (40 bytes), cprt (17 bytes)
// and wtpt (20 bytes), each element's bytes distinct.
std::vector<uint8_t> SmallProfile();

}  // namespace zz

#endif
