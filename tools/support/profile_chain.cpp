/*
 * Turns the chain options into one multi-profile transform. A Chain opens the --through profiles
 * and then the link, in the order colors pass them, and checks at construction that neighbouring
 * spaces meet, with Lab standing in for the source. From and UnlimitedFrom later put the real
 * source in front, walk the spaces again and pass the handles to a Transform. The destination is
 * held as a plain pointer, so its owner must outlive the Chain.
 */
#include "support/profile_chain.h"

#include <lcms2.h>

#include <cstring>

#include "support/errors.h"

namespace {

// Header fields: class at byte 12, data space at 16, PCS field at 20.
std::string Field(const Profile& profile, size_t offset) {
    // All four bytes are kept, padding blank included, so callers compare with "RGB " or "Lab ",
    // not the trimmed form.
    return std::string(reinterpret_cast<const char*>(&profile.header()) + offset, 4);
}

// For these classes the field at byte 20 is the space they give, so Walk takes them from byte 16
// to byte 20 whatever comes before.
bool JoinsSpaces(const Profile& profile) {
    const std::string cls = Field(profile, 12);
    return cls == "link" || cls == "abst";
}

bool IsPcs(const std::string& space) { return space == "Lab " || space == "XYZ "; }

std::string Trimmed(std::string space) {
    while (!space.empty() && space.back() == ' ') space.pop_back();
    return space;
}

// XYZ and any unlisted signature come out as Space::Other.
Space SpaceOf(const std::string& signature) {
    if (signature == "GRAY") return Space::Gray;
    if (signature == "RGB ") return Space::Rgb;
    if (signature == "CMYK") return Space::Cmyk;
    if (signature == "Lab ") return Space::Lab;
    return Space::Other;
}

// Walks the chain's spaces as CreateMultiProfileTransform takes them: the
// first profile (and every device link and abstract profile) from its data
// space to its PCS field's, a later device profile from the PCS to its data
// space when the space before is a PCS, else from its data space to the
// PCS. `current` is the space the chain starts from, empty when the first
// profile starts it. Returns the space the chain gives; fails with
// `context` naming the pair that does not meet.
std::string Walk(const std::vector<const Profile*>& profiles, std::string current, const std::string& context) {
    for (size_t i = 0; i < profiles.size(); ++i) {
        const Profile& p = *profiles[i];
        const std::string space = Field(p, 16);
        const std::string pcs = Field(p, 20);
        // Example: sRGB starts the chain and leaves its PCS in `current`, so a CMYK printer
        // profile after it takes its PCS and gives CMYK. After a link that gives CMYK, `current`
        // is no PCS, and the same printer profile runs from CMYK to its PCS.
        const bool fromData = current.empty() || JoinsSpaces(p) || !IsPcs(current);
        const std::string takes = fromData ? space : pcs;
        // Lab and XYZ meet each other; device spaces must match exactly. An empty `current`
        // accepts whatever the first profile takes, so a failure at index 0 needs a starting space
        // from the caller.
        const bool meet = current.empty() || takes == current || (IsPcs(takes) && IsPcs(current));
        if (!meet) {
            Fail(context,
                 "the spaces do not meet: " +
                     (i == 0 ? std::string("the source gives ") : Quoted(profiles[i - 1]->argument()) + " gives ") +
                     Trimmed(current) + ", " + Quoted(p.argument()) + " takes " + Trimmed(takes));
        }
        current = fromData ? pcs : space;
    }
    return current;
}

// The INTENT_* value of the tool's LCS_GM_* one.
DWORD IntentOf(LONG gamutMatch) {
    // LCS_GM_IMAGES, like any value not listed, falls to perceptual.
    switch (gamutMatch) {
    case LCS_GM_GRAPHICS:
        return INTENT_RELATIVE_COLORIMETRIC;
    case LCS_GM_BUSINESS:
        return INTENT_SATURATION;
    case LCS_GM_ABS_COLORIMETRIC:
        return INTENT_ABSOLUTE_COLORIMETRIC;
    default:
        return INTENT_PERCEPTUAL;
    }
}

// The profile a logical color space names: its file, else the built-in
// sRGB as the system directory's sRGB.icc.
std::string SourceName(const LOGCOLORSPACEA& source) {
    return source.lcsFilename[0] != '\0' ? std::string(source.lcsFilename) : std::string("sRGB.icc");
}

}  // namespace

DWORD ChainOptions::Flags() const {
    if (preserveBlack == "k-only") return ZIZAVAZ_PRESERVE_K_ONLY;
    if (preserveBlack == "k-plane") return ZIZAVAZ_PRESERVE_K_PLANE;
    return 0;
}

void AddChainOptions(CLI::App* sub, ChainOptions* chain) {
    sub->add_option("--link", chain->link,
                    "device LINK.icc to apply: first (without --from or --through, to the input's values as they "
                    "are), or after --from and before --to where the spaces meet");
    sub->add_option("--through", chain->through,
                    "abstract or intermediate PROFILE the colors go through after the source (repeatable, in order)")
        ->take_last()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    sub->add_option("--preserve-black", chain->preserveBlack,
                    "CMYK to CMYK: keep a gray of K alone as K alone (k-only) or the whole K plane (k-plane)")
        ->check(CLI::IsMember({"k-only", "k-plane"}));
    // The range excludes 0, which leaves 0 to mean that no limit was given. 400 is accepted, but
    // Limits() then reports none.
    sub->add_option("--ink-limit", chain->inkLimit,
                    "into CMYK: the most total ink, in PERCENT of one ink (1 to 400; 400: no limit)")
        ->check(CLI::Range(1.0, 400.0));
}

// `linkFirst` requires a link and no --through profiles, since the front of own_ is then read as
// the link. If a step throws, the profiles already in own_ are closed by their owners.
Chain::Chain(const ChainOptions& options, const Profile* dest, LONG gamutMatch, bool linkFirst)
    : dest_(dest), intent_(IntentOf(gamutMatch)), linkFirst_(linkFirst) {
    for (const std::string& name : options.through) own_.push_back(std::make_unique<Profile>(name));
    if (!options.link.empty()) {
        // Opened for reading because Profile refuses a device link under Use::Transform; the class
        // is checked here instead.
        own_.push_back(std::make_unique<Profile>(options.link, Profile::Use::Read));
        if (Field(*own_.back(), 12) != "link") {
            throw UsageError("--link takes a device link profile; " + Quoted(options.link) +
                             " is not one (--through takes other profiles)");
        }
    }
    std::vector<const Profile*> profiles;
    for (const auto& p : own_) profiles.push_back(p.get());
    if (dest_ != nullptr) profiles.push_back(dest_);
    if (linkFirst) input_ = own_.front()->dataSpace();
    // Unless the link comes first, a device source has handed on the PCS.
    output_ = SpaceOf(Walk(profiles, linkFirst ? "" : "Lab ", "cannot join the profiles"));
    // This link is kept out of own_ and of the walk above: it takes and gives CMYK, so output_
    // stays as computed.
    if (options.Limits()) {
        // lcms2's ink-limiting device link (as tificc -k appends it): CMYK
        // to CMYK, sampled into its own table.
        cmsHPROFILE link = cmsCreateInkLimitingDeviceLink(cmsSigCmykData, options.inkLimit);
        cmsUInt32Number size = 0;
        std::vector<uint8_t> bytes;
        // The first save, with a null buffer, yields the size; the second fills the buffer resized
        // in between. The link is closed before the result is tested, so a failure does not leak
        // it.
        const bool saved = link != nullptr && cmsSaveProfileToMem(link, nullptr, &size) && size > 0 &&
                           (bytes.resize(size), cmsSaveProfileToMem(link, bytes.data(), &size));
        if (link != nullptr) cmsCloseProfile(link);
        if (!saved) Fail("cannot limit the ink", "lcms2 made no ink-limiting device link");
        // Profile opens by name, so the bytes go through a file. inkFile_ is declared before ink_,
        // so on destruction the profile is closed before its file's owner goes.
        inkFile_.emplace(TempFile::Scratch("inklimit", bytes));
        ink_ = std::make_unique<Profile>(inkFile_->path(), Profile::Use::Read);
        inkLimit_ = options.inkLimit;
    }
}

std::unique_ptr<Transform> Chain::From(const LOGCOLORSPACEA& source, const std::string& context, DWORD flags) const {
    return Through(source, context, flags, true);
}

std::unique_ptr<Transform> Chain::UnlimitedFrom(const LOGCOLORSPACEA& source, const std::string& context,
                                                DWORD flags) const {
    return ink_ ? Through(source, context, flags, false) : nullptr;
}

// Both public builders come here and differ in whether the ink-limiting link is appended. With
// linkFirst_, `source` is ignored.
std::unique_ptr<Transform> Chain::Through(const LOGCOLORSPACEA& source, const std::string& context, DWORD flags,
                                          bool limited) const {
    // Closed when this returns, after the transform has been created from its handle.
    std::optional<Profile> first;
    std::vector<const Profile*> profiles;
    if (!linkFirst_) {
        first.emplace(SourceName(source));
        profiles.push_back(&*first);
    }
    for (const auto& p : own_) profiles.push_back(p.get());
    if (dest_ != nullptr) profiles.push_back(dest_);
    // Starts from the source's own data space, where the constructor assumed Lab, and reports a
    // mismatch under the caller's context. The resulting space is not needed here.
    Walk(profiles, "", context);
    if (ink_ && limited) profiles.push_back(ink_.get());
    std::vector<HPROFILE> handles;
    handles.reserve(profiles.size());
    for (const Profile* p : profiles) handles.push_back(p->handle());
    return std::make_unique<Transform>(handles, intent_, flags, context);
}

// With a chain, `dest` and `target` are ignored, as the chain holds its own destination. Without
// one, `dest` must not be null.
std::unique_ptr<Transform> MakeConversion(const LOGCOLORSPACEA& source, const Profile* dest, const Profile* target,
                                          const Chain* chain, const std::string& context, DWORD flags) {
    if (chain != nullptr) return chain->From(source, context, flags);
    return std::make_unique<Transform>(source, *dest, target, context, flags);
}

void CheckChainUse(const ChainOptions& options, Space in, Space out, bool proof, bool check, bool linkLast) {
    if (proof && options.Chained()) {
        throw UsageError("--proof is not supported with --link, --through or --ink-limit");
    }
    if (check && linkLast) {
        throw UsageError(
            "--check needs a --to profile: a chain that ends in a device link has no gamut to check against");
    }
    // An input of Space::Other passes, so black preservation is settled here only once the input's
    // space is known.
    if (!options.preserveBlack.empty() && (out != Space::Cmyk || (in != Space::Other && in != Space::Cmyk))) {
        throw UsageError("--preserve-black keeps the black of CMYK converted into CMYK; this conversion is from " +
                         std::string(in == Space::Other ? "its source" : SpaceName(in)) + " into " + SpaceName(out));
    }
    // Tests the number itself and not Limits(), so even 400, which limits nothing, is refused for
    // an RGB output.
    if (options.inkLimit > 0 && out != Space::Cmyk) {
        throw UsageError("--ink-limit limits the total ink of a conversion into CMYK, not into " +
                         std::string(SpaceName(out)));
    }
}
