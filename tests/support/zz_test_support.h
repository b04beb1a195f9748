// Shared test helpers: temporary trees, files, environment guards, profile
// handles, and a builder for small ICC profile files.
#ifndef ZZ_TEST_SUPPORT_H
#define ZZ_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_order.h"
#include "hosts/srgb_color_space.h"
#include "win32.h"
#include "zizavaz.h"

namespace zz {

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A temporary system directory with a color/ subdirectory, installed as
// ZIZAVAZ_SYSTEM_DIR for the guard's lifetime.
class SystemDir {
public:
    SystemDir();
    ~SystemDir();
    const std::string& path() const { return dir_.path(); }
    std::string color() const { return dir_.path() + "/color"; }
    // What the library under test puts before a bare profile name:
    // "<system>\color\" in the Windows DLL (the PE harness, where
    // ZZ_AGAINST_WINDOWS_DLL is 1), "<system>/color/" on Linux.
    std::string resolvedColor() const {
        const char separator = ZZ_AGAINST_WINDOWS_DLL ? '\\' : '/';
        return dir_.path() + separator + "color" + separator;
    }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    std::string saved_;
    bool hadSaved_;
};

// Sets (or with nullptr unsets) an environment variable; restores it.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    std::string name_;
    std::string saved_;
    bool hadSaved_;
};

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteFile(const std::string& path, const std::string& text);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Writes `value` big-endian at `offset`, growing `bytes` to hold it.
void PutBE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// The TAGTYPE callers use for a four-character signature in file order:
// Sig("desc") == 0x63736564.
constexpr TAGTYPE Sig(const char s[5]) {
    return static_cast<TAGTYPE>(static_cast<uint8_t>(s[0])) | static_cast<TAGTYPE>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<TAGTYPE>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<TAGTYPE>(static_cast<uint8_t>(s[3])) << 24;
}

// Builds a profile file: a 128-byte header, the tag count, the tag table and
// the elements laid out after the table in the order added.
struct ProfileBuilder {
    struct Tag {
        std::string signature;  // four characters, file order
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> header = std::vector<uint8_t>(128, 0);
    std::vector<Tag> tags;

    ProfileBuilder& Add(const std::string& signature, std::vector<uint8_t> data);
    std::vector<uint8_t> Build() const;
};

// Opens a profile by name through OpenColorProfileA with read access.
HPROFILE OpenProfile(const std::string& name);

// The name a host gives for a file it has a path to: with '\' as the
// separator the library takes it as a path, not as a bare name (the platform
// layer reads '\' as '/').
std::string WinPath(std::string path);

// A profile handle held for one scope, in one of two forms:
// - adopted from the library (OpenColorProfileA and the like; nullptr
//   allowed), closed at scope end;
// - ProfileHandle::StandIn(path): what the library hands a module as a
//   profile handle, the address of a MAX_PATH buffer that starts with the
//   NUL-terminated path, made without asking the library, so the path may
//   name a file the library would refuse or that does not exist.
class ProfileHandle {
public:
    explicit ProfileHandle(HPROFILE opened) : handle_(opened) {}
    static ProfileHandle StandIn(const std::string& path) { return ProfileHandle(path, StandInTag{}); }
    ~ProfileHandle();
    ProfileHandle(const ProfileHandle&) = delete;
    ProfileHandle& operator=(const ProfileHandle&) = delete;
    HPROFILE get() const { return standIn_ != nullptr ? standIn_.get() : handle_; }

private:
    struct StandInTag {};
    ProfileHandle(const std::string& path, StandInTag);
    HPROFILE handle_ = nullptr;
    std::unique_ptr<char[]> standIn_;
};

// A .reg string literal for `text`: quotes, with '\' and '"' escaped.
std::string RegString(const std::string& text);

// The address of the export `name` of a loaded module as a function of type
// F (nullptr when missing).
template <typename F>
F ProcOf(HMODULE module, const char* name) {
    // Through void (*)(), the cast the compiler accepts between unrelated
    // function types.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// Real profiles installed on the machine (icc-profiles-free and others);
// empty when none are found.
std::vector<std::string> InstalledProfiles();

// A FOGRA39 press profile made by argyll's colprof from Debian's
// characterization data (argyll-ref), once per build tree, or once for
// every tree whose test preset sets ZZ_TEST_PROFILE_CACHE (all do): later
// runs find it made. Empty when the data or the tool is missing.
std::string Fogra39Profile();

}  // namespace zz

#endif
