/*
 * Gives tests scratch directories and environment changes that are undone at scope end, reads and
 * writes fixture files, and supplies ICC profiles, either assembled in memory or real ones. A
 * built profile typically goes from ProfileBuilder through WriteFile to disk, and its name through
 * OpenProfile to the library. The environment belongs to the whole process, so guards on the same
 * variable must end in reverse order of their construction. Failures in the helpers are reported
 * as nonfatal gtest failures or empty results, so callers carry on and have to check.
 */
#include "zz_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace zz {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/zizavaz-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    path_ = buffer.data();
}

TempDir::~TempDir() {
    // Empty means mkdtemp failed and there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ec;
    // Make everything writable again so that read-only fixtures go too.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The iterator yields a directory before the next increment enters it, so an unreadable
        // one is opened up in time.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

SystemDir::SystemDir() {
    fs::create_directories(dir_.path() + "/color");
    const char* old = std::getenv("ZIZAVAZ_SYSTEM_DIR");
    hadSaved_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (hadSaved_) saved_ = old;
    setenv("ZIZAVAZ_SYSTEM_DIR", dir_.path().c_str(), 1);
}

// The body runs before dir_ is destroyed, so the variable stops naming the directory before it is
// removed.
SystemDir::~SystemDir() {
    if (hadSaved_)
        setenv("ZIZAVAZ_SYSTEM_DIR", saved_.c_str(), 1);
    else
        unsetenv("ZIZAVAZ_SYSTEM_DIR");
}

EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Keeps a variable that was unset apart from one set to the empty string.
    hadSaved_ = old != nullptr;
    if (hadSaved_) saved_ = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvGuard::~EnvGuard() {
    if (hadSaved_)
        setenv(name_.c_str(), saved_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutBE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    if (bytes.size() < offset + 4) bytes.resize(offset + 4, 0);
    bytes[offset] = static_cast<uint8_t>(value >> 24);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
    bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 3] = static_cast<uint8_t>(value);
}

ProfileBuilder& ProfileBuilder::Add(const std::string& signature, std::vector<uint8_t> data) {
    tags.push_back({signature, std::move(data)});
    return *this;
}

// Elements are packed without alignment padding. Two tags of 20 and 8 bytes put the table's end at
// 132 + 24 = 156, the elements at 156 and 176, and the file's size at 184.
std::vector<uint8_t> ProfileBuilder::Build() const {
    std::vector<uint8_t> bytes = header;
    // A longer header is cut as well as a shorter one padded, since the count must follow at 128.
    bytes.resize(128, 0);
    PutBE32(bytes, 128, static_cast<uint32_t>(tags.size()));
    size_t dataOffset = 132 + 12 * tags.size();
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t entry = 132 + 12 * i;
        bytes.resize(entry + 12, 0);
        for (size_t k = 0; k < 4; ++k) bytes[entry + k] = static_cast<uint8_t>(tags[i].signature[k]);
        PutBE32(bytes, entry + 4, static_cast<uint32_t>(dataOffset));
        PutBE32(bytes, entry + 8, static_cast<uint32_t>(tags[i].data.size()));
        dataOffset += tags[i].data.size();
    }
    for (const Tag& tag : tags) bytes.insert(bytes.end(), tag.data.begin(), tag.data.end());
    // Written last, when the full length is known; it replaces the first four bytes of the
    // caller's header.
    PutBE32(bytes, 0, static_cast<uint32_t>(bytes.size()));
    return bytes;
}

HPROFILE OpenProfile(const std::string& name) {
    // The size counts the terminating NUL.
    PROFILE profile{PROFILE_FILENAME, const_cast<char*>(name.c_str()), static_cast<DWORD>(name.size() + 1)};
    return OpenColorProfileA(&profile, PROFILE_READ, 1, 3);
}

std::string WinPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

ProfileHandle::ProfileHandle(const std::string& path, StandInTag) : standIn_(new char[MAX_PATH]()) {
    EXPECT_LT(path.size(), size_t{MAX_PATH}) << "no stand-in handle for " << path;
    std::memcpy(standIn_.get(), path.c_str(), std::min(path.size(), size_t{MAX_PATH} - 1));
}

ProfileHandle::~ProfileHandle() {
    if (handle_ != nullptr) CloseColorProfile(handle_);
}

// The text a\b"c becomes "a\\b\"c" with its outer quotes.
std::string RegString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> InstalledProfiles() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const char* dir : {"/usr/share/color/icc"}) {
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string ext = it->path().extension().string();
            // The cast matters because tolower is undefined for negative char values.
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (ext == ".icc" || ext == ".icm") found.push_back(it->path().string());
        }
    }
    // Directory order is unspecified; sorting gives tests a stable sequence.
    std::sort(found.begin(), found.end());
    return found;
}

std::string Fogra39Profile() {
    // colprof takes seconds: build trees whose test presets name one
    // directory for it (ZZ_TEST_PROFILE_CACHE) share the profile.
    const char* shared = std::getenv("ZZ_TEST_PROFILE_CACHE");
    const std::string dir = shared != nullptr && *shared != '\0' ? shared
                                                                 : std::string(ZZ_BUILD_DIR) + "/test_profiles";
    const std::string made = dir + "/FOGRA39L.icc";
    const std::string data = "/usr/share/color/icc/FOGRA39L.ti3";
    // Checked before the data, so a profile already made serves even where the characterization
    // data is absent.
    if (fs::exists(made)) return made;
    if (!fs::exists(data)) return {};
    // Made in a directory of its own and renamed into place, so that test
    // processes running at once never see half a file.
    TempDir work;
    fs::copy_file(data, work / "FOGRA39L.ti3");
    const std::string command = "cd '" + work.path() + "' && colprof -ql -ax FOGRA39L >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(work / "FOGRA39L.icc")) return {};
    fs::create_directories(fs::path(made).parent_path());
    fs::copy_file(work / "FOGRA39L.icc", work / "copy.icc");
    fs::rename(work / "copy.icc", made);
    return made;
}

}  // namespace zz
