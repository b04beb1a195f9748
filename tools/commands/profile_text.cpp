/*
 * Turns the JSON record of a profile into the text shown to the user. The header fields come first
 * as aligned label and value lines, then the tag table with one row per tag. Signatures pass
 * through lookup tables that add a plain word where one is known. Nothing is read from the profile
 * itself, so the keys and value types used here must match those that DescribeProfile writes.
 */
#include "commands/profile_text.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

namespace {

// Pairs a four-character signature with its word. Short signatures keep their trailing spaces, as
// in "Lab ", because the lookup compares whole strings.
struct Word {
    const char* signature;
    const char* word;
};

constexpr Word kClasses[] = {
    {"scnr", "input"},       {"mntr", "display"},  {"prtr", "output"},      {"link", "device link"},
    {"spac", "color space"}, {"abst", "abstract"}, {"nmcl", "named color"},
};

constexpr Word kColorSpaces[] = {
    {"XYZ ", "XYZ"},       {"Lab ", "Lab"},       {"Luv ", "Luv"},       {"YCbr", "YCbCr"},     {"Yxy ", "Yxy"},
    {"RGB ", "RGB"},       {"GRAY", "gray"},      {"HSV ", "HSV"},       {"HLS ", "HLS"},       {"CMYK", "CMYK"},
    {"CMY ", "CMY"},       {"2CLR", "2 colors"},  {"3CLR", "3 colors"},  {"4CLR", "4 colors"},  {"5CLR", "5 colors"},
    {"6CLR", "6 colors"},  {"7CLR", "7 colors"},  {"8CLR", "8 colors"},  {"9CLR", "9 colors"},  {"ACLR", "10 colors"},
    {"BCLR", "11 colors"}, {"CCLR", "12 colors"}, {"DCLR", "13 colors"}, {"ECLR", "14 colors"}, {"FCLR", "15 colors"},
};

// Quotes a signature and adds its word if the table has one: "mntr" gives 'mntr' (display), and an
// unlisted "abcd" gives 'abcd'. An empty string, which stands for four zero bytes, gives none.
// Unprintable signatures arrive as ten characters of hexadecimal and are left unquoted, which is
// what the length test tells apart.
std::string Described(const Json& signature, const Word* words, size_t count) {
    const std::string s = signature.get<std::string>();
    if (s.empty()) return "none";
    for (size_t i = 0; i < count; ++i) {
        if (s == words[i].signature) return "'" + s + "' (" + words[i].word + ")";
    }
    return s.size() == 4 ? "'" + s + "'" : s;
}

// A color space by its word alone ("CMYK", "3 colors"), else its signature.
std::string SpaceWord(const Json& signature) {
    const std::string s = signature.get<std::string>();
    for (const Word& word : kColorSpaces) {
        if (s == word.signature) return word.word;
    }
    return "'" + s + "'";
}

// With a count of 0 the lookup loop never runs, so the null table is not touched.
std::string Sig(const Json& signature) { return Described(signature, nullptr, 0); }

std::string Yes(const Json& value) { return value.get<bool>() ? "yes" : "no"; }

}  // namespace

// The record is const, so operator[] cannot add a missing key and must not be given one. That is
// why the optional "embedded" and "text" keys are tested with contains first.
std::string PrintedText(const Json& profile) {
    std::string out;
    char line[512];
    // Pads the label to 18 characters so that values line up. Callers may pass the shared line
    // buffer as the value: it is copied into a temporary string before line is overwritten here.
    auto field = [&](const char* label, const std::string& value) {
        std::snprintf(line, sizeof line, "%-18s %s\n", label, value.c_str());
        out += line;
    };
    const Json& h = profile["header"];
    field("Profile:", profile["path"].get<std::string>() + (profile.contains("embedded") ? " (embedded)" : ""));
    field("Size:", std::to_string(h["size"].get<uint32_t>()) + " bytes");
    field("Preferred CMM:", Sig(h["cmm"]));
    field("Version:", h["version"].get<std::string>());
    field("Class:", Described(h["class"], kClasses, std::size(kClasses)));
    field("Color space:", Described(h["colorSpace"], kColorSpaces, std::size(kColorSpaces)));
    field("PCS:", Described(h["pcs"], kColorSpaces, std::size(kColorSpaces)));
    // A device link's PCS field holds the space it converts into.
    if (h["class"].get<std::string>() == "link") {
        // For a link profile with "RGB " and "CMYK" this prints RGB to CMYK.
        field("Links:", SpaceWord(h["colorSpace"]) + " to " + SpaceWord(h["pcs"]));
    }
    std::string date = h["dateTime"].get<std::string>();
    // Replaces the T between date and time: 2024-05-01T12:30:00 becomes 2024-05-01 12:30:00.
    date[10] = ' ';
    field("Date/time:", date);
    field("File signature:", Sig(h["signature"]));
    field("Platform:", Sig(h["platform"]));
    const Json& flags = h["flags"];
    std::snprintf(line, sizeof line, "0x%08X (embedded: %s, independent: %s)", flags["value"].get<uint32_t>(),
                  Yes(flags["embedded"]).c_str(), Yes(flags["independent"]).c_str());
    field("Flags:", line);
    field("Manufacturer:", Sig(h["manufacturer"]));
    field("Model:", Sig(h["model"]));
    const Json& a = h["attributes"];
    // A clear bit is printed as its opposite, not left out, so a value with the low four bits
    // clear reads reflective, glossy, positive, color.
    field("Attributes:", a["value"].get<std::string>() + " (" +
                             (a["transparency"].get<bool>() ? "transparency" : "reflective") + ", " +
                             (a["matte"].get<bool>() ? "matte" : "glossy") + ", " +
                             (a["negative"].get<bool>() ? "negative" : "positive") + ", " +
                             (a["blackAndWhite"].get<bool>() ? "black and white" : "color") + ")");
    const Json& intent = h["renderingIntent"];
    field("Rendering intent:",
          std::to_string(intent["value"].get<uint32_t>()) + " (" + intent["name"].get<std::string>() + ")");
    const Json& w = h["illuminant"];
    std::snprintf(line, sizeof line, "X=%.4f Y=%.4f Z=%.4f", w["X"].get<double>(), w["Y"].get<double>(),
                  w["Z"].get<double>());
    field("Illuminant:", line);
    field("Creator:", Sig(h["creator"]));
    field("Profile ID:", h["profileId"].get<std::string>());
    const Json& tags = profile["tags"];
    field("Tags:", std::to_string(tags.size()));
    if (!tags.empty()) {
        // The column widths here repeat those of the row format below; change both together to
        // keep the table aligned.
        std::snprintf(line, sizeof line, "%4s  %-9s %10s %10s  %-6s  %s\n", "#", "Signature", "Offset", "Size", "Type",
                      "Text");
        out += line;
    }
    for (const Json& tag : tags) {
        // The offset is null when the file is too short to hold this tag's entry; a question mark
        // then fills the column.
        const std::string offset = tag["offset"].is_null() ? "?" : std::to_string(tag["offset"].get<uint32_t>());
        std::snprintf(line, sizeof line, "%4u  %-9s %10s %10u  %-6s", tag["index"].get<unsigned>(),
                      Sig(tag["signature"]).c_str(), offset.c_str(), tag["size"].get<unsigned>(),
                      Sig(tag["type"]).c_str());
        out += line;
        // Text is appended straight to the output, so its length is not bounded by the line
        // buffer. The two spaces match the gap before the Text heading.
        if (tag.contains("text")) out += "  " + tag["text"].get<std::string>();
        out += "\n";
    }
    return out;
}
