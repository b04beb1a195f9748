// Shared test helpers: temporary trees, files, environment guards and a
// builder for small ICC profile files.
#ifndef ZZ_TEST_SUPPORT_H
#define ZZ_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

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

// Big-endian helpers for profile bytes.
void PutBE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
uint32_t GetBE32(const uint8_t* p);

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

// The built-in sRGB logical color space ('PSOC', version 0x400, LCS_sRGB)
// with the given LCS_GM_* intent.
LOGCOLORSPACEA SrgbColorSpace(LONG intent = LCS_GM_IMAGES);

// Opens a profile by name through OpenColorProfileA with read access.
HPROFILE OpenProfile(const std::string& name);

// Real profiles installed on the machine (icc-profiles-free and others);
// empty when none are found.
std::vector<std::string> InstalledProfiles();

}  // namespace zz

#endif
