// What every file of a convert run shares: the profiles, opened and checked
// once before any file is read, the transforms made once per source, and
// the pool TIFF strips are deflated on.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_PLAN_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_PLAN_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/convert/convert_options.h"
#include "formats/task_pool.h"
#include "support/library_calls.h"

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

    // The transform from the source `key` names (`space` its color
    // space): made once for all the files of a run that share a source
    // (sRGB assumed, one --from, the same embedded profile), since making
    // one costs more than converting a small image. Many threads translate
    // through one.
    std::shared_ptr<const Transform> TransformFrom(const std::string& key, const LOGCOLORSPACEA& space,
                                                   const std::string& context);
    struct Made {
        std::mutex lock;
        std::shared_ptr<const Transform> transform;
    };
    std::mutex transformsLock;
    std::map<std::string, std::shared_ptr<Made>> transforms;
};

#endif
