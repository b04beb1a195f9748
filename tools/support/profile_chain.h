// The options convert and translate share for going through more than a
// source and a destination: a device link, intermediate and abstract
// profiles, black preservation and an ink limit. A conversion with a link,
// a --through profile or an ink limit is one chain of profiles made by
// CreateMultiProfileTransform, in the order light travels:
//
//     source (--from), --through..., --link, destination (--to), ink limit
//
// where a --link without --from or --through starts the chain, taking the
// input's values as they are (the input's embedded profile is not used). Without any of the three the
// conversion is CreateColorTransformA's, as before.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_PROFILE_CHAIN_H
#define ZIZAVAZ_TOOLS_SUPPORT_PROFILE_CHAIN_H

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/library_calls.h"
#include "support/temp_files.h"
#include "zizavaz.h"

struct ChainOptions {
    std::string link;
    std::vector<std::string> through;
    std::string preserveBlack;  // "", "k-only" or "k-plane"
    double inkLimit = 0;        // total area coverage in percent; 0: none

    // Whether an ink limit is asked for: 400 % (four inks in full) limits
    // nothing, as for tificc -k.
    bool Limits() const { return inkLimit > 0 && inkLimit < 400; }
    // Whether the conversion is a chain (a link, a --through or an ink limit).
    bool Chained() const { return !link.empty() || !through.empty() || Limits(); }
    // Whether a --link takes the input's values as they are: no --from or
    // --through before it.
    bool LinkFirst(const std::string& from) const { return !link.empty() && from.empty() && through.empty(); }
    // The black-preservation flag asked for (0 for none).
    DWORD Flags() const;
};

// Adds --link, --through, --preserve-black and --ink-limit to `sub`.
void AddChainOptions(CLI::App* sub, ChainOptions* chain);

// Refuses, as a UsageError, what the options cannot do between an input of
// space `in` (Space::Other: not known yet) and an output of space `out`:
// black preservation but from CMYK to CMYK, an ink limit but into CMYK, a
// chain with a proof (`proof`), a gamut check (`check`) of a chain that
// ends in its link (`linkLast`: no destination).
void CheckChainUse(const ChainOptions& options, Space in, Space out, bool proof, bool check, bool linkLast);

// The profiles of a chained conversion but its source, opened once for a
// run: the --through profiles, the --link, the destination (when given) and
// the ink-limiting device link, made by lcms2 into a scratch file.
class Chain {
public:
    // Opens the chain's profiles; `dest` (null when a link ends the chain)
    // stays its caller's. `gamutMatch` (LCS_GM_*) is every step's intent.
    // With `linkFirst` the chain starts at the link, else at the source
    // given to From. Fails through ToolError (UsageError for a --link that
    // is not a device link).
    Chain(const ChainOptions& options, const Profile* dest, LONG gamutMatch, bool linkFirst);

    // The transform from `source` (its profile file, else the built-in
    // sRGB, whose place Lab colors take) through the chain. Fails with
    // `context`, in words where the spaces of neighbours do not meet.
    std::unique_ptr<Transform> From(const LOGCOLORSPACEA& source, const std::string& context, DWORD flags) const;

    // With an ink limit, the transform through the same chain without it,
    // whose separations show what the limit takes away (a gamut check
    // against the limited press: OverInkLimit); null without one.
    std::unique_ptr<Transform> UnlimitedFrom(const LOGCOLORSPACEA& source, const std::string& context,
                                             DWORD flags) const;
    double inkLimit() const { return ink_ ? inkLimit_ : 0; }

    // The space the chain gives, and the one a link applied alone takes
    // (Space::Other when the source comes first).
    Space output() const { return output_; }
    Space input() const { return input_; }

private:
    std::unique_ptr<Transform> Through(const LOGCOLORSPACEA& source, const std::string& context, DWORD flags,
                                       bool limited) const;

    std::vector<std::unique_ptr<Profile>> own_;  // --through, --link
    std::optional<TempFile> inkFile_;
    std::unique_ptr<Profile> ink_;
    double inkLimit_ = 0;
    const Profile* dest_ = nullptr;
    DWORD intent_ = INTENT_PERCEPTUAL;
    bool linkFirst_ = false;
    Space output_ = Space::Other;
    Space input_ = Space::Other;
};

// Whether a separation of `total` percent of ink (the sum of its four
// inks) is over the limit `limit` by more than a sample's rounding of each
// ink (`step` percent): the limited press cannot print it as the press
// would.
inline bool OverInkLimit(double total, double limit, double step) { return total > limit + 4 * step; }

// The transform of a conversion from `source` into `dest` through the proof
// `target`: CreateColorTransformA when `chain` is null, else the chain's.
std::unique_ptr<Transform> MakeConversion(const LOGCOLORSPACEA& source, const Profile* dest, const Profile* target,
                                          const Chain* chain, const std::string& context, DWORD flags);

#endif
