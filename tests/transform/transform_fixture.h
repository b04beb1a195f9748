// Test scaffolding for the transform exports: fake modules installed into a
// temporary system directory, and a temporary ICMatchers registry.
#ifndef ZZ_TRANSFORM_FIXTURE_H
#define ZZ_TRANSFORM_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_module.h"
#include "win32.h"
#include "zz_test_support.h"

namespace zz {

// One test's world: a system directory, a registry file named by
// ZIZAVAZ_REGISTRY, and an empty selection.
class CmmWorld {
public:
    CmmWorld();
    ~CmmWorld();

    const std::string& systemDir() const { return system_.path(); }

    // Copies the fake `variant` into the system directory as `name` (a new
    // file, so a library of its own in the process); returns its path.
    std::string Install(const std::string& variant, const std::string& name);
    // Installs `variant` as the default module, davadur.so.
    std::string InstallDefault(const std::string& variant) { return Install(variant, "davadur.so"); }

    // Writes the ICMatchers key under `platformWord` with one line per value:
    // each pair is a value name ("@" for the default value) and the text
    // right of '=' as it stands in the .reg file.
    void WriteRegistryRaw(const std::vector<std::pair<std::string, std::string>>& values,
                          const std::string& platformWord = "Windows NT");
    // Registers string values: identifier -> module path.
    void Register(const std::vector<std::pair<std::string, std::string>>& modules,
                  const std::string& platformWord = "Windows NT");
    void WriteRegistryText(const std::string& text);

    // Empties SelectedCmmId (through a default value and SelectCMM(0)),
    // leaving an empty registry behind.
    void ClearSelection();

private:
    zz::SystemDir system_;
    zz::TempDir registryDir_;
    std::string registryPath_;
    std::unique_ptr<zz::EnvGuard> registryGuard_;
};

// An identifier as SelectCMM takes it: "abcd" -> 0x64636261.
DWORD CmmId(const char* id);

// Open profile handles for a destination and a target, distinct. The
// library only checks that they are open; the module receives the address.
HPROFILE DestProfile();
HPROFILE TargetProfile();

}  // namespace zz

#endif
