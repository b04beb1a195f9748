// Where a file's colors come from in a conversion.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_SOURCES_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_SOURCES_H

#include <optional>
#include <string>

#include "commands/convert/convert_options.h"
#include "formats/image_record.h"
#include "support/library_calls.h"
#include "support/temp_files.h"

// The source of a conversion: --from, else the embedded profile, else sRGB
// for RGB.
struct Source {
    std::string libraryName;  // empty: the built-in sRGB
    std::string shown = "sRGB";
    std::string told;                  // what --verbose says
    bool assumed = false;              // sRGB for want of a profile
    std::optional<TempFile> embedded;  // the scratch copy of an embedded profile
};

// The source of the image `in` read from `inPath`: `from` (the --from
// profile, opened once for the run), sRGB for --from srgb, the embedded
// profile, or sRGB assumed for RGB. Fails through ToolError naming the
// file when the source's space is not the image's, the embedded profile is
// damaged, or an image other than RGB has none.
Source ChooseSource(const ConvertOptions& o, const std::optional<Profile>& from, const Image& in,
                    const std::string& inPath);

#endif
