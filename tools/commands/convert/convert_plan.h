// What every file of a convert run shares: the profiles, opened and checked
// once before any file is read, the transforms made once per source, and
// the pool TIFF strips are deflated on.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_PLAN_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_PLAN_H

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/convert/convert_options.h"
#include "formats/task_pool.h"
#include "support/library_calls.h"

// The profile of --to lab.
constexpr char kLabProfile[] = "LCMSLABI.ICM";

struct Plan {
    explicit Plan(const ConvertOptions& options);
    const ConvertOptions& o;
    LONG gamutMatch = LCS_GM_IMAGES;
    Profile dest;
    Space outSpace = Space::Rgb;
    std::optional<Profile> proof;
    std::optional<Profile> from;
    // The profiles a --link, --through or --ink-limit adds; none without.
    std::optional<Chain> chain;
    std::vector<uint8_t> destBytes;
    // The threads TIFF strips are deflated on: one pool for all the files
    // of a run; null on a single core.
    TaskPool* pool = nullptr;

    // The transform from a source (`space` its color space): `name` the
    // profile's name (sRGB assumed, or --from), or with `embedded` the
    // embedded profile's bytes, which tell such sources apart. Made once
    // for the files of a run that share a source, since making one costs
    // more than converting a small image, and kept while it is one of the
    // kKeptSources used last: files of one profile each keep a few
    // transforms, not one apiece (a file being converted holds its own to
    // the end). Many threads translate through one.
    std::shared_ptr<const Transform> TransformFrom(const std::string& name, const std::vector<uint8_t>* embedded,
                                                   const LOGCOLORSPACEA& space, const std::string& context);
    static constexpr size_t kKeptSources = 8;
    struct Made {
        std::string name;
        size_t hash = 0;                // of the embedded bytes
        std::vector<uint8_t> embedded;  // compared once the hash matches
        std::mutex lock;
        std::shared_ptr<const Transform> transform;
    };
    std::mutex transformsLock;
    std::list<std::shared_ptr<Made>> transforms;  // the one used last first
};

#endif
