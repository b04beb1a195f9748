#include "commands/profile_json.h"

#include <lcms2.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/big_endian.h"
#include "support/errors.h"
#include "support/library_calls.h"
#include "support/utf8.h"

namespace {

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

constexpr const char* kIntentWords[] = {"perceptual", "relative colorimetric", "saturation", "absolute colorimetric"};

// s15Fixed16Number: a signed 32-bit value in units of 1/65536.
double S15Fixed16(const uint8_t* p) { return static_cast<int32_t>(BigEndian32(p)) / 65536.0; }

// The header, every field, as JSON; the text form is printed from it.
Json DecodeHeader(const uint8_t* h) {
    char text[64];
    Json header;
    header["size"] = BigEndian32(h + 0);
    header["cmm"] = SignatureText(h + 4);
    std::snprintf(text, sizeof text, "%u.%u.%u", h[8], static_cast<unsigned>(h[9] >> 4),
                  static_cast<unsigned>(h[9] & 0x0F));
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

// The UTF-8 of a wide string; lone surrogates and values past U+10FFFF
// are dropped.
std::string Utf8(const std::wstring& wide) {
    std::string out;
    for (const wchar_t wc : wide) {
        // A negative wchar_t becomes a value past U+10FFFF, dropped as any such is.
        const auto c = static_cast<uint32_t>(wc);  // NOLINT(bugprone-signed-char-misuse)
        if (c >= 0xD800 && c <= 0xDFFF) continue;  // a lone surrogate is no character
        AppendUtf8(c, &out);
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

// A named color element ('ncl2') in words: how many colors, and the first
// few names (prefix and suffix included, as the profile spells them).
bool NamedColorText(cmsHPROFILE profile, const std::string& signature, const std::string& type, std::string* text) {
    if (profile == nullptr || signature != "ncl2" || type != "ncl2") return false;
    const auto* list = static_cast<const cmsNAMEDCOLORLIST*>(cmsReadTag(profile, cmsSigNamedColor2Tag));
    if (list == nullptr) return false;
    const cmsUInt32Number count = cmsNamedColorCount(list);
    constexpr cmsUInt32Number kShown = 4;
    *text = std::to_string(count) + (count == 1 ? " named color" : " named colors");
    for (cmsUInt32Number i = 0; i < count && i < kShown; ++i) {
        char name[cmsMAX_PATH] = {};
        char prefix[33] = {};
        char suffix[33] = {};
        cmsNamedColorInfo(list, i, name, prefix, suffix, nullptr, nullptr);
        *text += (i == 0 ? ": " : ", ") + std::string(prefix) + name + suffix;
    }
    if (count > kShown) *text += ", ...";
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
// for text and named color elements, the text. Fails with `context`.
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
    if (ElementText(lcms, signature, type, &text) || NamedColorText(lcms, signature, type, &text)) {
        entry["text"] = text;
    }
    return entry;
}

}  // namespace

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
