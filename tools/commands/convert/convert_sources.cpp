/*
 * Decides which profile an image's colors are read through, and words that choice for messages.
 * The branches run in order of precedence: a link that starts the chain, the --from choices, the
 * embedded profile, then assumed sRGB. Apart from the link, each choice is checked against the
 * image's color space, and a mismatch fails before any Source is returned.
 */
#include "commands/convert/convert_sources.h"

#include "support/errors.h"

Source ChooseSource(const ConvertOptions& o, const std::optional<Profile>& from, const Image& in,
                    const std::string& inPath) {
    const std::string context = "cannot convert " + Quoted(inPath);
    Source source;
    if (o.chain.LinkFirst(o.from)) {
        // The link takes the image's values as they are.
        source.shown = Quoted(o.chain.link);
        // No color space is compared here, and libraryName stays empty.
        source.told = Quoted(o.chain.link) + " (--link)";
    } else if (from) {
        source.libraryName = LibraryName(o.from);
        source.shown = o.from;
        source.told = Quoted(o.from) + " (--from)";
        // The profile is shared by the run while images differ, so the comparison is made for each
        // image.
        if (from->dataSpace() != in.space) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", " + Quoted(o.from) + " is " +
                              SpaceName(from->dataSpace()));
        }
    } else if (o.from == "lab" || (o.from.empty() && in.space == Space::Lab && in.icc.empty())) {
        // The module takes Lab input from its built-in CIELAB, whatever
        // the logical color space names.
        if (in.space != Space::Lab) {
            // Reached only with --from lab, since the other way into this branch already requires
            // a Lab image.
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", " + Quoted(o.from) + " is Lab");
        }
        source.told = o.from.empty() ? "CIELAB (a CIELAB image)" : "CIELAB (--from)";
    } else if (!o.from.empty()) {
        if (in.space != Space::Rgb) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", " + Quoted(o.from) + " is RGB");
        }
        source.told = "sRGB (--from)";
    } else if (!in.iccDamage.empty()) {
        // Tested after the --from branches, so naming a profile there gets a file with a damaged
        // one converted.
        Fail(context,
             "its embedded profile cannot be read (" + in.iccDamage + "); --from PROFILE converts it from another");
    } else if (!in.icc.empty()) {
        // The library opens profiles by file name: the embedded one goes
        // through a scratch file.
        source.embedded.emplace(TempFile::Scratch("embedded", in.icc));
        source.shown = "the profile embedded in " + Quoted(inPath);
        source.told = "the embedded profile";
        // Opened here just to learn its color space.
        const Profile check(source.embedded->path());
        if (check.dataSpace() != in.space) {
            Fail(context, "the image is " + std::string(SpaceName(in.space)) + ", its embedded profile " +
                              SpaceName(check.dataSpace()));
        }
        // The name refers to the scratch file held in source.embedded, so both travel together in
        // the returned Source.
        source.libraryName = LibraryName(source.embedded->path());
    } else if (in.space != Space::Rgb) {
        Fail(context,
             "a " + std::string(SpaceName(in.space)) + " image without an embedded profile needs --from PROFILE");
    } else {
        source.told = "sRGB, assumed (no embedded profile)";
        source.assumed = true;
    }
    return source;
}
