// zizavaz profile FILE: the header fields decoded and the tag table, all
// read through the library's exports. The header arrives as stored in the
// file, so every multi-byte field is big-endian here.
//
// No export gives a tag's offset in the file, so the table shows each
// entry's position, signature and element size only.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "tool_util.h"
#include "win32.h"
#include "zizavaz.h"

namespace {

// Opens one profile through the library and prints its header as labelled lines, followed by a
// table of its tags. CmdProfile owns the handle and closes it whatever PrintProfile returns, so
// the printing code can leave early on a failed read. The helpers work on raw header bytes at
// fixed offsets, turning them into numbers, signatures and words independently of the host's byte
// order. Failures carry the last error, which is cleared before the calls whose error is reported.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

unsigned BigEndian16(const uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// Four signature bytes in file order: 'abcd' when printable, "none" when
// all zero, else hexadecimal.
std::string Signature(const uint8_t* p) {
    // Tested first, since zero bytes are not printable and would otherwise come out as 0x00000000.
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return "none";
    bool printable = true;
    // The range includes the space, so padded signatures such as 'Lab ' count as text and the
    // quotes make the padding visible.
    for (int i = 0; i < 4; ++i) printable = printable && p[i] >= 0x20 && p[i] <= 0x7E;
    // The length is given because the four bytes have no terminator after them.
    if (printable) return "'" + std::string(reinterpret_cast<const char*>(p), 4) + "'";
    // Two characters for 0x, eight digits and the terminator.
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", BigEndian32(p));
    return hex;
}

// A TAGTYPE carries the first file byte in its lowest bits, so the bytes are taken out from the
// low end: 0x64636261 gives 61 62 63 64 and prints as 'abcd'.
std::string SignatureOfTag(TAGTYPE tag) {
    uint8_t bytes[4] = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag >> 16),
                        static_cast<uint8_t>(tag >> 24)};
    return Signature(bytes);
}

// The signature needs all four characters, padding included: "XYZ" without its space would compare
// its terminator with the file's space and never match.
struct Word {
    const char* signature;
    const char* word;
};

// Returns the word of the first matching entry, or null, which callers must handle.
const char* Lookup(const uint8_t* p, const Word* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        bool same = true;
        // The cast keeps the comparison right where char is signed.
        for (int k = 0; k < 4; ++k) same = same && p[k] == static_cast<uint8_t>(words[i].signature[k]);
        if (same) return words[i].word;
    }
    return nullptr;
}

const Word kClasses[] = {
    {"scnr", "input"},      {"mntr", "display"}, {"prtr", "output"},      {"link", "device link"},
    {"spac", "color space"}, {"abst", "abstract"}, {"nmcl", "named color"},
};

// Serves both the color space and the PCS line. In the CLR entries the first character is the
// channel count as a hexadecimal digit, so ACLR is 10 and FCLR is 15.
const Word kColorSpaces[] = {
    {"XYZ ", "XYZ"},      {"Lab ", "Lab"},      {"Luv ", "Luv"},      {"YCbr", "YCbCr"},    {"Yxy ", "Yxy"},
    {"RGB ", "RGB"},      {"GRAY", "gray"},     {"HSV ", "HSV"},      {"HLS ", "HLS"},      {"CMYK", "CMYK"},
    {"CMY ", "CMY"},      {"2CLR", "2 colors"}, {"3CLR", "3 colors"}, {"4CLR", "4 colors"}, {"5CLR", "5 colors"},
    {"6CLR", "6 colors"}, {"7CLR", "7 colors"}, {"8CLR", "8 colors"}, {"9CLR", "9 colors"}, {"ACLR", "10 colors"},
    {"BCLR", "11 colors"}, {"CCLR", "12 colors"}, {"DCLR", "13 colors"}, {"ECLR", "14 colors"}, {"FCLR", "15 colors"},
};

// N is deduced from the table, so adding an entry needs no change here. A signature without a word
// is printed alone.
template <size_t N>
std::string Described(const uint8_t* p, const Word (&words)[N]) {
    const char* word = Lookup(p, words, N);
    return word != nullptr ? Signature(p) + " (" + word + ")" : Signature(p);
}

const char* IntentName(uint32_t intent) {
    switch (intent) {
    case 0:
        return "perceptual";
    case 1:
        return "relative colorimetric";
    case 2:
        return "saturation";
    case 3:
        return "absolute colorimetric";
    default:
        return "unknown";
    }
}

// s15Fixed16Number: a signed 32-bit value in units of 1/65536.
double S15Fixed16(const uint8_t* p) { return static_cast<int32_t>(BigEndian32(p)) / 65536.0; }

// The longest label, "Rendering intent:", has 17 characters, so 18 columns keep the values
// aligned.
void Field(const char* label, const std::string& value) { std::printf("%-18s %s\n", label, value.c_str()); }

// Leaves the handle open for the caller. Lines already printed stay on the output when a later
// read fails.
int PrintProfile(HPROFILE profile, const std::string& argument) {
    PROFILEHEADER header;
    SetLastError(0);
    if (!GetColorProfileHeader(profile, &header)) return Fail("cannot read the header of", argument, GetLastError());
    // Viewed as bytes because reading the structure's integer fields directly would give swapped
    // values on a little-endian host.
    const auto* h = reinterpret_cast<const uint8_t*>(&header);

    // Zero-filled, so the path line is empty if the call writes nothing.
    char buffer[MAX_PATH + 1] = {};
    DWORD pathSize = sizeof buffer;
    GetColorProfileFromHandle(profile, reinterpret_cast<PBYTE>(buffer), &pathSize);
    char text[128];

    Field("Profile:", argument);
    Field("Path:", buffer);  // as the library resolved it
    Field("Size:", std::to_string(BigEndian32(h + 0)) + " bytes");
    Field("Preferred CMM:", Signature(h + 4));
    // The minor and bugfix numbers share one byte, a nibble each: 04 30 prints as 4.3.0.
    std::snprintf(text, sizeof text, "%u.%u.%u", h[8], h[9] >> 4, h[9] & 0x0F);
    Field("Version:", text);
    Field("Class:", Described(h + 12, kClasses));
    Field("Color space:", Described(h + 16, kColorSpaces));
    Field("PCS:", Described(h + 20, kColorSpaces));
    // The intent sits in the low 16 bits; the mask drops the upper half.
    const uint32_t intent = BigEndian32(h + 64) & 0xFFFF;
    Field("Rendering intent:", std::to_string(intent) + " (" + IntentName(intent) + ")");
    Field("Creator:", Signature(h + 80));
    // The six numbers are printed as stored, without a range check, so a zeroed field shows as
    // 0000-00-00 00:00:00.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", BigEndian16(h + 24), BigEndian16(h + 26),
                  BigEndian16(h + 28), BigEndian16(h + 30), BigEndian16(h + 32), BigEndian16(h + 34));
    Field("Date/time:", text);
    // For example, 00 00 F6 D6 is 63190 / 65536 and prints as 0.9642.
    std::snprintf(text, sizeof text, "X=%.4f Y=%.4f Z=%.4f", S15Fixed16(h + 68), S15Fixed16(h + 72),
                  S15Fixed16(h + 76));
    Field("Illuminant:", text);
    Field("File signature:", Signature(h + 36));
    Field("Platform:", Signature(h + 40));
    std::snprintf(text, sizeof text, "0x%08X", BigEndian32(h + 44));
    Field("Flags:", text);
    Field("Manufacturer:", Signature(h + 48));
    Field("Model:", Signature(h + 52));

    DWORD count = 0;
    SetLastError(0);
    if (!GetCountColorProfileElements(profile, &count)) {
        return Fail("cannot read the tag count of", argument, GetLastError());
    }
    Field("Tags:", std::to_string(count));
    if (count != 0) std::printf("%6s  %-10s  %10s\n", "#", "Signature", "Size");
    // Tag indexes start at 1 and include the count itself.
    for (DWORD index = 1; index <= count; ++index) {
        TAGTYPE tag = 0;
        SetLastError(0);
        // A tag that cannot be read ends the command, whereas a failed size query below only marks
        // its own row.
        if (!GetColorProfileElementTag(profile, index, &tag)) {
            return Fail(("cannot read tag " + std::to_string(index) + " of").c_str(), argument, GetLastError());
        }
        // The size query answers 0 when it succeeds too; a failure is told by
        // its last error. With a signature that occurs twice the first
        // entry's element is the one measured.
        DWORD size = 0;
        // Without this reset, an error left by an earlier call would appear as the size of a good
        // tag.
        SetLastError(0);
        GetColorProfileElement(profile, tag, 0, &size, nullptr, nullptr);
        const DWORD error = GetLastError();
        const std::string sizeText = error == 0 ? std::to_string(size) : "error " + std::to_string(error);
        std::printf("%6lu  %-10s  %10s\n", static_cast<unsigned long>(index), SignatureOfTag(tag).c_str(),
                    sizeText.c_str());
    }
    return 0;
}

}  // namespace

// The command's own name is argv[0], so a count of 2 means exactly one FILE.
int CmdProfile(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: zizavaz profile FILE\n");
        return 2;
    }
    const std::string argument = argv[1];
    const std::string name = LibraryName(argument);
    std::vector<char> nameBytes(name.begin(), name.end());
    // Added before data() is taken below, since growing the vector may move its bytes. The size
    // passed includes this terminator: a.icc counts as 6.
    nameBytes.push_back('\0');
    PROFILE descriptor{PROFILE_FILENAME, nameBytes.data(), static_cast<DWORD>(nameBytes.size())};
    SetLastError(0);
    // OPEN_EXISTING makes a missing file an error instead of creating one.
    HPROFILE profile = OpenColorProfileA(&descriptor, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (profile == nullptr) return Fail("cannot open profile", argument, GetLastError());
    const int status = PrintProfile(profile, argument);
    CloseColorProfile(profile);
    return status;
}
