// The library's exports as the tool's commands use them: profiles opened by
// what the user typed, logical color spaces for the source, transforms, all
// released by their owners and failing through the one error path.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_LIBRARY_CALLS_H
#define ZIZAVAZ_TOOLS_SUPPORT_LIBRARY_CALLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/image_record.h"
#include "zizavaz.h"

// An open profile; what the user typed is kept for messages.
class Profile {
public:
    // What a profile is opened for: reading its contents (a device link
    // included), or being a transform's source, destination or proof.
    enum class Use { Read, Transform };

    // Opens `argument` (a path, a bare name in the system color directory,
    // or a built-in name) for reading. Fails with "cannot open profile 'x'"
    // for a directory or a file that is not a profile and, for a transform,
    // with "cannot use profile 'x'" for a device link or a named color
    // profile.
    explicit Profile(const std::string& argument, Use use = Use::Transform);
    ~Profile();
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;

    HPROFILE handle() const { return handle_; }
    const std::string& argument() const { return argument_; }
    // The header as stored in the file.
    const PROFILEHEADER& header() const { return header_; }
    Space dataSpace() const;
    // The file the library opened, as a path for this system.
    std::string path() const;
    // The profile file's bytes, for embedding in an output image.
    std::vector<uint8_t> Bytes() const;

private:
    std::string argument_;
    HPROFILE handle_ = nullptr;
    PROFILEHEADER header_{};
};

// The rendering intents by the tool's names, as LCS_GM_* values.
// Returns false for an unknown name.
bool IntentByName(const std::string& name, LONG* gamutMatch);
extern const std::vector<std::string> kIntentNames;

// The profiles every command knows by name: "srgb" is the system color
// directory's sRGB.icc, "lab" its LCMSLABI.ICM (CIELAB, D50). The name wins
// over a file of that name, which is then given as "./srgb". Returns the
// bare file name, or nullptr for any other argument.
const char* BuiltInProfileFile(const std::string& argument);

// The name to give the library for what the user typed: a built-in name's
// file (above), else as follows. The library takes a
// name with a '\' as a path and any other as a bare name in the system color
// directory; an existing file is therefore handed over with '\' separators
// (the Linux platform maps them back), one in the current directory as
// ".\name". Anything else goes as typed.
std::string LibraryName(const std::string& argument);

// A source logical color space: the built-in sRGB when `libraryName` is
// empty, else the profile file `libraryName` (a name as LibraryName gives it).
LOGCOLORSPACEA SourceColorSpace(const std::string& libraryName, LONG gamutMatch, const std::string& context);

// A transform, deleted with its owner.
class Transform {
public:
    // CreateColorTransformA(source, dest, target, flags); fails with `context`.
    Transform(LOGCOLORSPACEA source, const Profile& dest, const Profile* target, const std::string& context,
              DWORD flags = 0);
    // CreateMultiProfileTransform(profiles, intent for every step, flags);
    // fails with `context`.
    Transform(std::vector<HPROFILE> profiles, DWORD intent, DWORD flags, const std::string& context);
    ~Transform();
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    HTRANSFORM handle() const { return handle_; }

private:
    HTRANSFORM handle_ = nullptr;
};

// The COLORTYPE of colors in `space` (COLOR_GRAY, COLOR_RGB, COLOR_CMYK,
// COLOR_Lab).
COLORTYPE ColorTypeOf(Space space);

#endif
