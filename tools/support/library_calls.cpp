#include "support/library_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "hosts/srgb_color_space.h"
#include "support/errors.h"

namespace {

// The color space a logical color space has when lcsFilename names its
// profile: the profile is linked, not described by the record's fields.
constexpr LONG kProfileLinked = 0x4C494E4B;  // 'LINK'

// The space named by a header color space signature (bytes in file order).
Space SpaceOfSignature(const uint8_t* s) {
    if (std::memcmp(s, "GRAY", 4) == 0) return Space::Gray;
    if (std::memcmp(s, "RGB ", 4) == 0) return Space::Rgb;
    if (std::memcmp(s, "CMYK", 4) == 0) return Space::Cmyk;
    if (std::memcmp(s, "Lab ", 4) == 0) return Space::Lab;
    return Space::Other;
}

}  // namespace

const char* BuiltInProfileFile(const std::string& argument) {
    if (argument == "srgb") return "sRGB.icc";
    if (argument == "lab") return "LCMSLABI.ICM";
    return nullptr;
}

std::string LibraryName(const std::string& argument) {
    if (const char* file = BuiltInProfileFile(argument)) return file;
    struct stat st {};
    if (stat(argument.c_str(), &st) != 0) return argument;
    std::string name = argument;
    bool hasSeparator = false;
    for (char& c : name) {
        if (c == '/') c = '\\';
        hasSeparator = hasSeparator || c == '\\';
    }
    return hasSeparator ? name : ".\\" + name;
}

Profile::Profile(const std::string& argument, Use use) : argument_(argument) {
    const std::string context = "cannot open profile " + Quoted(argument);
    // The library answers a directory as a file it may not open; the user
    // needs to hear what the name is.
    struct stat status {};
    if (stat(argument.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) Fail(context, "is a directory");
    std::string name = LibraryName(argument);
    PROFILE descriptor{PROFILE_FILENAME, name.data(), static_cast<DWORD>(name.size() + 1)};
    SetLastError(0);
    handle_ = OpenColorProfileA(&descriptor, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (handle_ == nullptr) FailWin32(context, GetLastError());
    SetLastError(0);
    if (!GetColorProfileHeader(handle_, &header_)) {
        const DWORD error = GetLastError();
        CloseColorProfile(handle_);
        FailWin32(context, error);
    }
    // The library opens any file with a readable header; an ICC profile
    // carries 'acsp' at byte 36.
    if (std::memcmp(reinterpret_cast<const uint8_t*>(&header_) + 36, "acsp", 4) != 0) {
        CloseColorProfile(handle_);
        Fail(context, "not an ICC profile (no 'acsp' signature at byte 36)");
    }
    // The tool builds transforms from a source and a destination device or
    // color space: a device link joins two devices in one table, and comes
    // into a chain by --link only; a named color profile holds a list of
    // colors, no device.
    const auto* deviceClass = reinterpret_cast<const uint8_t*>(&header_) + 12;
    if (use == Use::Transform && std::memcmp(deviceClass, "link", 4) == 0) {
        CloseColorProfile(handle_);
        Fail("cannot use profile " + Quoted(argument),
             "a device link profile, which is no source or destination of its own (convert and translate apply "
             "one with --link)");
    }
    if (use == Use::Transform && std::memcmp(deviceClass, "nmcl", 4) == 0) {
        CloseColorProfile(handle_);
        Fail("cannot use profile " + Quoted(argument),
             "it is a named color profile, and named color profiles are not supported for transforms ('zizavaz "
             "profile' lists its colors)");
    }
}

Profile::~Profile() { CloseColorProfile(handle_); }

Space Profile::dataSpace() const { return SpaceOfSignature(reinterpret_cast<const uint8_t*>(&header_) + 16); }

std::string Profile::path() const {
    char buffer[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    SetLastError(0);
    if (!GetColorProfileFromHandle(handle_, reinterpret_cast<PBYTE>(buffer), &size)) {
        FailWin32("cannot read the file name of profile " + Quoted(argument_), GetLastError());
    }
    // The library's names use '\'; this system's file calls want '/'.
    std::string path = buffer;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::vector<uint8_t> Profile::Bytes() const {
    const std::string file = path();
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) FailErrno("cannot read profile " + Quoted(argument_), errno);
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) Fail("cannot read profile " + Quoted(argument_), "read error");
    return bytes;
}

const std::vector<std::string> kIntentNames = {"perceptual", "relative", "saturation", "absolute"};

bool IntentByName(const std::string& name, LONG* gamutMatch) {
    // LCS_GM_* as the module maps them to ICC intents.
    static constexpr LONG kValues[] = {LCS_GM_IMAGES, LCS_GM_GRAPHICS, LCS_GM_BUSINESS, LCS_GM_ABS_COLORIMETRIC};
    for (size_t i = 0; i < kIntentNames.size(); ++i) {
        if (kIntentNames[i] == name) {
            *gamutMatch = kValues[i];
            return true;
        }
    }
    return false;
}

LOGCOLORSPACEA SourceColorSpace(const std::string& libraryName, LONG gamutMatch, const std::string& context) {
    LOGCOLORSPACEA cs = SrgbColorSpace(gamutMatch);
    if (!libraryName.empty()) {
        if (libraryName.size() >= sizeof cs.lcsFilename) Fail(context, "the profile's file name is too long");
        cs.lcsCSType = kProfileLinked;
        std::memcpy(cs.lcsFilename, libraryName.c_str(), libraryName.size() + 1);
    }
    return cs;
}

Transform::Transform(LOGCOLORSPACEA source, const Profile& dest, const Profile* target, const std::string& context,
                     DWORD flags) {
    SetLastError(0);
    handle_ = CreateColorTransformA(&source, dest.handle(), target != nullptr ? target->handle() : nullptr, flags);
    if (handle_ == nullptr) FailWin32(context, GetLastError());
}

Transform::Transform(std::vector<HPROFILE> profiles, DWORD intent, DWORD flags, const std::string& context) {
    SetLastError(0);
    handle_ = CreateMultiProfileTransform(profiles.data(), static_cast<DWORD>(profiles.size()), &intent, 1, flags,
                                          INDEX_DONT_CARE);
    if (handle_ == nullptr) FailWin32(context, GetLastError());
}

Transform::~Transform() { DeleteColorTransform(handle_); }

COLORTYPE ColorTypeOf(Space space) {
    switch (space) {
    case Space::Gray:
        return COLOR_GRAY;
    case Space::Cmyk:
        return COLOR_CMYK;
    case Space::Lab:
        return COLOR_Lab;
    case Space::Rgb:
    case Space::Other:
        break;
    }
    return COLOR_RGB;
}
