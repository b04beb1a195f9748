// zizavaz profile FILE... [--json]: each profile's header, every field
// decoded, and its tag table. Header, tag count, signatures, sizes and
// element bytes come from the library's exports; the header arrives as
// stored, so its multi-byte fields are big-endian here.
//
// No export reports where an element lies in the file, so the tag table's
// offsets are read from the file's own 12-byte entries (signature, offset,
// size at 132 + 12 * i); a disagreement with the exports is warned about.
// The text of desc/cprt/dmnd/dmdd ('desc', 'mluc' or 'text' elements) is
// decoded by lcms2, which knows those types.
//
// An image (PNG, TIFF, JPEG, PPM/PAM) stands for the profile embedded in
// it, read from a scratch file; --extract writes that profile out.
//
// This file holds the command line and the run; the JSON record is made by
// profile_json, the text printed from it by profile_text.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/profile_json.h"
#include "commands/profile_text.h"
#include "formats/image.h"
#include "support/errors.h"
#include "support/temp_files.h"

namespace {

struct ProfileOptions {
    std::vector<std::string> files;
    bool json = false;
    std::string extract;
};

// The profile embedded in the image `file`, or nothing when `file` is no
// image this tool reads; fails naming the image when it has none, or one
// that cannot be used.
std::optional<std::vector<uint8_t>> EmbeddedProfile(const std::string& file) {
    std::unique_ptr<ImageReader> reader;
    try {
        reader = OpenImage(file);
    } catch (const ToolError&) {
        return std::nullopt;
    }
    const Image& image = reader->header();
    if (!image.iccDamage.empty()) Fail("cannot read the profile embedded in " + Quoted(file), image.iccDamage);
    if (image.icc.empty()) Fail(Quoted(file), "the image has no embedded profile");
    return image.icc;
}

// A profile file, or the profile embedded in an image (through a scratch
// file, as the library opens profiles by name) with "embedded" set; *bytes
// receives an embedded profile's bytes.
Json Describe(const std::string& file, std::vector<uint8_t>* bytes) {
    try {
        return DescribeProfile(file);
    } catch (const ToolError&) {
        const std::optional<std::vector<uint8_t>> icc = EmbeddedProfile(file);
        if (!icc) throw;
        const TempFile scratch = TempFile::Scratch("embedded", *icc);
        Json described = DescribeProfile(scratch.path());
        described["path"] = file;
        described["embedded"] = true;
        *bytes = *icc;
        return described;
    }
}

// Writes the profile embedded in `image` to `out`, whole or not at all.
void Extract(const std::string& image, const std::vector<uint8_t>& bytes, const std::string& out) {
    if (bytes.empty()) Fail("cannot extract a profile from " + Quoted(image), "it is a profile, not an image");
    TempFile file = TempFile::ForOutput(out);
    FILE* f = std::fopen(file.path().c_str(), "wb");
    if (f == nullptr) FailErrno("cannot write " + Quoted(out), errno);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) FailErrno("cannot write " + Quoted(out), errno);
    file.Commit();
}

int RunProfile(const ProfileOptions& options) {
    if (!options.extract.empty() && options.files.size() != 1) throw UsageError("--extract takes one IMAGE");
    InstallCleanupHandlers();
    int status = 0;
    Json profiles = Json::array();
    bool first = true;
    for (const std::string& file : options.files) {
        try {
            std::vector<uint8_t> embedded;
            Json described = Describe(file, &embedded);
            if (!options.extract.empty()) Extract(file, embedded, options.extract);
            if (options.json) {
                profiles.push_back(std::move(described));
            } else {
                std::fputs(((first ? "" : "\n") + PrintedText(described)).c_str(), stdout);
                first = false;
            }
        } catch (const ToolError& error) {
            ReportError(error);
            status = 1;
        }
    }
    // A file name need not be UTF-8; JSON text must be.
    if (options.json && !profiles.empty()) {
        std::puts(Json{{"profiles", profiles}}.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    }
    return status;
}

}  // namespace

void AddProfileCommand(CLI::App& app, std::vector<Command>* commands) {
    auto options = std::make_shared<ProfileOptions>();
    CLI::App* sub = app.add_subcommand("profile", "print profiles' header fields and tag tables");
    sub->add_option("FILE", options->files,
                    "profile files, bare names in the system color directory, or images with an embedded profile")
        ->required();
    sub->add_flag("--json", options->json, "print one JSON document instead of text");
    sub->add_option("--extract", options->extract, "write the profile embedded in the one IMAGE given to OUT.icc");
    sub->footer(
        "Example:\n  zizavaz profile /usr/share/color/icc/sRGB.icc --json\n"
        "  zizavaz profile photo.jpg --extract photo.icc");
    commands->push_back({sub, "profile FILE... [--json] [--extract OUT.icc]",
                         [options] { return RunProfile(*options); }});
}
