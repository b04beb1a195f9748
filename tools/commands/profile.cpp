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
// This file holds the command line and the run; the JSON record is made by
// profile_json, the text printed from it by profile_text.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/profile_json.h"
#include "commands/profile_text.h"
#include "support/errors.h"

namespace {

struct ProfileOptions {
    std::vector<std::string> files;
    bool json = false;
};

int RunProfile(const ProfileOptions& options) {
    int status = 0;
    Json profiles = Json::array();
    bool first = true;
    for (const std::string& file : options.files) {
        try {
            Json described = DescribeProfile(file);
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
    sub->add_option("FILE", options->files, "profile files, or bare names in the system color directory")->required();
    sub->add_flag("--json", options->json, "print one JSON document instead of text");
    sub->footer("Example:\n  zizavaz profile /usr/share/color/icc/sRGB.icc --json");
    commands->push_back({sub, "profile FILE... [--json]", [options] { return RunProfile(*options); }});
}
