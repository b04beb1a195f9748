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
#include <lcms2.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "formats/big_endian.h"
#include "support/errors.h"
#include "support/library_calls.h"

namespace {

using Json = nlohmann::ordered_json;

// Four signature bytes in file order: the characters when printable
// (trailing spaces kept), "" when all zero, else hexadecimal.
std::string SignatureText(const uint8_t* p) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return "";
    bool printable = true;
    for (int i = 0; i < 4; ++i) printable = printable && p[i] >= 0x20 && p[i] <= 0x7E;
    if (printable) return std::string(reinterpret_cast<const char*>(p), 4);
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", BigEndian32(p));
    return hex;
}

std::string SignatureOfTag(TAGTYPE tag) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                              static_cast<uint8_t>(tag >> 16), static_cast<uint8_t>(tag >> 24)};
    return SignatureText(bytes);
}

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

constexpr const char* kIntentWords[] = {"perceptual", "relative colorimetric", "saturation",
                                        "absolute colorimetric"};

template <size_t N>
const char* Lookup(const uint8_t* p, const Word (&words)[N]) {
    for (const Word& w : words) {
        if (std::memcmp(p, w.signature, 4) == 0) return w.word;
    }
    return nullptr;
}

// s15Fixed16Number: a signed 32-bit value in units of 1/65536.
double S15Fixed16(const uint8_t* p) { return static_cast<int32_t>(BigEndian32(p)) / 65536.0; }

// The header, every field, as JSON; the text form is printed from it.
Json DecodeHeader(const uint8_t* h) {
    char text[64];
    Json header;
    header["size"] = BigEndian32(h + 0);
    header["cmm"] = SignatureText(h + 4);
    std::snprintf(text, sizeof text, "%u.%u.%u", h[8], static_cast<unsigned>(h[9] >> 4), static_cast<unsigned>(h[9] & 0x0F));
    header["version"] = text;
    header["class"] = SignatureText(h + 12);
    header["colorSpace"] = SignatureText(h + 16);
    header["pcs"] = SignatureText(h + 20);
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", BigEndian16(h + 24), BigEndian16(h + 26),
                  BigEndian16(h + 28), BigEndian16(h + 30), BigEndian16(h + 32), BigEndian16(h + 34));
    header["dateTime"] = text;
    header["signature"] = SignatureText(h + 36);
    header["platform"] = SignatureText(h + 40);
    // Flags: bit 0 embedded in a file, bit 1 not usable apart from it.
    const uint32_t flags = BigEndian32(h + 44);
    header["flags"] = {{"value", flags}, {"embedded", (flags & 1) != 0}, {"independent", (flags & 2) == 0}};
    header["manufacturer"] = SignatureText(h + 48);
    header["model"] = SignatureText(h + 52);
    // Attributes: 64 bits; bits 0-3 transparency, matte, negative,
    // black and white.
    const uint64_t attributes = static_cast<uint64_t>(BigEndian32(h + 56)) << 32 | BigEndian32(h + 60);
    std::snprintf(text, sizeof text, "0x%016" PRIX64, attributes);
    header["attributes"] = {{"value", text},
                            {"transparency", (attributes & 1) != 0},
                            {"matte", (attributes & 2) != 0},
                            {"negative", (attributes & 4) != 0},
                            {"blackAndWhite", (attributes & 8) != 0}};
    const uint32_t intent = BigEndian32(h + 64) & 0xFFFF;
    header["renderingIntent"] = {{"value", intent}, {"name", intent < 4 ? kIntentWords[intent] : "unknown"}};
    header["illuminant"] = {{"X", S15Fixed16(h + 68)}, {"Y", S15Fixed16(h + 72)}, {"Z", S15Fixed16(h + 76)}};
    header["creator"] = SignatureText(h + 80);
    std::string id;
    for (int i = 84; i < 100; ++i) {
        std::snprintf(text, sizeof text, "%02x", h[i]);
        id += text;
    }
    header["profileId"] = id;
    return header;
}

std::string Utf8(const std::wstring& wide) {
    std::string out;
    for (const wchar_t wc : wide) {
        // A negative wchar_t becomes a value past U+10FFFF, dropped as any such is.
        const auto c = static_cast<uint32_t>(wc);  // NOLINT(bugprone-signed-char-misuse)
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;  // a lone surrogate is no character
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// lcms2 reports what it cannot decode through its handler; the text is
// then simply absent.
void SilentLcmsErrors(cmsContext, cmsUInt32Number, const char*) {}

struct LcmsProfile {
    cmsHPROFILE profile = nullptr;
    ~LcmsProfile() {
        if (profile != nullptr) cmsCloseProfile(profile);
    }
};

// The text of a desc/cprt/dmnd/dmdd element whose type lcms2 decodes into a
// multi-localized string ('desc', 'mluc', 'text'); English when present.
bool ElementText(cmsHPROFILE profile, const std::string& signature, const std::string& type, std::string* text) {
    static const char* const kTextTags[] = {"desc", "cprt", "dmnd", "dmdd"};
    static const char* const kTextTypes[] = {"desc", "mluc", "text"};
    bool tagWanted = false;
    bool typeKnown = false;
    for (const char* t : kTextTags) tagWanted = tagWanted || signature == t;
    for (const char* t : kTextTypes) typeKnown = typeKnown || type == t;
    if (profile == nullptr || !tagWanted || !typeKnown) return false;
    const auto* s = reinterpret_cast<const uint8_t*>(signature.data());
    const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, static_cast<cmsTagSignature>(BigEndian32(s))));
    if (mlu == nullptr) return false;
    const cmsUInt32Number bytes = cmsMLUgetWide(mlu, "en", "US", nullptr, 0);
    if (bytes == 0) return false;
    std::wstring wide(bytes / sizeof(wchar_t), L'\0');
    cmsMLUgetWide(mlu, "en", "US", wide.data(), bytes);
    while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    *text = Utf8(wide);
    return true;
}

void Warn(const std::string& argument, const std::string& message) {
    std::fprintf(stderr, "zizavaz: warning: %s: %s\n", Quoted(argument).c_str(), message.c_str());
}

// The type signature of element `tag` of `size` bytes (its first four
// bytes); empty when it has none.
std::string ElementType(const Profile& profile, TAGTYPE tag, DWORD size) {
    uint8_t typeBytes[4] = {};
    DWORD typeSize = size < 4 ? size : 4;
    BOOL reference = FALSE;
    if (typeSize == 4 && GetColorProfileElement(profile.handle(), tag, 0, &typeSize, typeBytes, &reference)) {
        return SignatureText(typeBytes);
    }
    return "";
}

// The file's own tag table entry `index` (from 1) into `entry`: its
// offset, and a warning where it disagrees with what the library said
// (`signature`, `size`). `tags` are the entries before it.
void CompareFileEntry(const std::string& argument, const std::vector<uint8_t>& file, DWORD index,
                      const std::string& signature, DWORD size, const Json& tags, Json* entry) {
    const size_t at = 132 + 12 * static_cast<size_t>(index - 1);
    if (at + 12 > file.size()) {
        (*entry)["offset"] = nullptr;
        return;
    }
    (*entry)["offset"] = BigEndian32(file.data() + at + 4);
    const std::string fileSignature = SignatureText(file.data() + at);
    const uint32_t fileSize = BigEndian32(file.data() + at + 8);
    // A repeated signature's later entries measure the first one's
    // element through the export; only a different signature, or a
    // different size of a first occurrence, is a disagreement.
    bool firstOccurrence = true;
    for (DWORD earlier = 1; earlier < index && firstOccurrence; ++earlier) {
        firstOccurrence = tags[earlier - 1]["signature"] != signature;
    }
    if (fileSignature != signature || (firstOccurrence && fileSize != size)) {
        Warn(argument, "tag " + std::to_string(index) + ": the file's entry says '" + fileSignature + "' " +
                           std::to_string(fileSize) + " bytes, the library '" + signature + "' " +
                           std::to_string(size) + " bytes");
    }
}

// Tag `index` (from 1) as JSON: index, signature, offset, size, type and,
// for text elements, the text. Fails with `context`.
Json DescribeTag(const Profile& profile, const std::string& argument, const std::vector<uint8_t>& file,
                 cmsHPROFILE lcms, DWORD index, const Json& tags, const std::string& context) {
    TAGTYPE tag = 0;
    SetLastError(0);
    if (!GetColorProfileElementTag(profile.handle(), index, &tag)) {
        FailWin32(context + " (tag " + std::to_string(index) + ")", GetLastError());
    }
    const std::string signature = SignatureOfTag(tag);
    // The size query answers 0 when it succeeds too; a failure is told
    // by its last error. A signature that occurs twice measures the
    // first entry's element.
    DWORD size = 0;
    SetLastError(0);
    GetColorProfileElement(profile.handle(), tag, 0, &size, nullptr, nullptr);
    if (GetLastError() != 0) FailWin32(context + " (tag " + signature + ")", GetLastError());
    const std::string type = ElementType(profile, tag, size);

    Json entry;
    entry["index"] = index;
    entry["signature"] = signature;
    CompareFileEntry(argument, file, index, signature, size, tags, &entry);
    entry["size"] = size;
    entry["type"] = type;
    std::string text;
    if (ElementText(lcms, signature, type, &text)) entry["text"] = text;
    return entry;
}

// One profile as JSON: path, header, tags. Fails through ToolError.
Json DescribeProfile(const std::string& argument) {
    const Profile profile(argument, Profile::Use::Read);
    const auto* h = reinterpret_cast<const uint8_t*>(&profile.header());
    const std::vector<uint8_t> file = profile.Bytes();
    Json result;
    result["path"] = argument;
    result["header"] = DecodeHeader(h);

    const std::string context = "cannot read the tag table of " + Quoted(argument);
    DWORD count = 0;
    SetLastError(0);
    if (!GetCountColorProfileElements(profile.handle(), &count)) FailWin32(context, GetLastError());
    const uint32_t fileCount = file.size() >= 132 ? BigEndian32(file.data() + 128) : 0;
    if (fileCount != count) {
        Warn(argument, "the file's tag table holds " + std::to_string(fileCount) + " entries, the library reports " +
                           std::to_string(count));
    }

    LcmsProfile lcms;
    cmsSetLogErrorHandler(SilentLcmsErrors);
    lcms.profile = cmsOpenProfileFromMem(file.data(), static_cast<cmsUInt32Number>(file.size()));
    Json tags = Json::array();
    for (DWORD index = 1; index <= count; ++index) {
        tags.push_back(DescribeTag(profile, argument, file, lcms.profile, index, tags, context));
    }
    result["tags"] = tags;
    return result;
}

std::string Described(const Json& signature, const Word* words, size_t count) {
    const std::string s = signature.get<std::string>();
    if (s.empty()) return "none";
    for (size_t i = 0; i < count; ++i) {
        if (s == words[i].signature) return "'" + s + "' (" + words[i].word + ")";
    }
    return s.size() == 4 ? "'" + s + "'" : s;
}

std::string Sig(const Json& signature) { return Described(signature, nullptr, 0); }

std::string Yes(const Json& value) { return value.get<bool>() ? "yes" : "no"; }

std::string PrintedText(const Json& profile) {
    std::string out;
    char line[512];
    auto field = [&](const char* label, const std::string& value) {
        std::snprintf(line, sizeof line, "%-18s %s\n", label, value.c_str());
        out += line;
    };
    const Json& h = profile["header"];
    field("Profile:", profile["path"].get<std::string>());
    field("Size:", std::to_string(h["size"].get<uint32_t>()) + " bytes");
    field("Preferred CMM:", Sig(h["cmm"]));
    field("Version:", h["version"].get<std::string>());
    field("Class:", Described(h["class"], kClasses, std::size(kClasses)));
    field("Color space:", Described(h["colorSpace"], kColorSpaces, std::size(kColorSpaces)));
    field("PCS:", Described(h["pcs"], kColorSpaces, std::size(kColorSpaces)));
    std::string date = h["dateTime"].get<std::string>();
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
    field("Attributes:", a["value"].get<std::string>() + " (" + (a["transparency"].get<bool>() ? "transparency" : "reflective") +
                             ", " + (a["matte"].get<bool>() ? "matte" : "glossy") + ", " +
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
        std::snprintf(line, sizeof line, "%4s  %-9s %10s %10s  %-6s  %s\n", "#", "Signature", "Offset", "Size", "Type",
                      "Text");
        out += line;
    }
    for (const Json& tag : tags) {
        const std::string offset = tag["offset"].is_null() ? "?" : std::to_string(tag["offset"].get<uint32_t>());
        std::snprintf(line, sizeof line, "%4u  %-9s %10s %10u  %-6s", tag["index"].get<unsigned>(),
                      Sig(tag["signature"]).c_str(), offset.c_str(), tag["size"].get<unsigned>(),
                      Sig(tag["type"]).c_str());
        out += line;
        if (tag.contains("text")) out += "  " + tag["text"].get<std::string>();
        out += "\n";
    }
    return out;
}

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
    sub->add_option("FILE", options->files, "profile files, or bare names in the system color directory")
        ->required();
    sub->add_flag("--json", options->json, "print one JSON document instead of text");
    sub->footer("Example:\n  zizavaz profile /usr/share/color/icc/sRGB.icc --json");
    commands->push_back({sub, "profile FILE... [--json]", [options] { return RunProfile(*options); }});
}
