#include "msvcrt_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zzpe {
namespace {

// An argument's slot: 4-byte words on x86, 8-byte slots on x64, where
// every argument of up to 8 bytes takes one slot.
constexpr size_t kSlot = sizeof(void*);

template <typename T>
T Take(const uint8_t*& args) {
    T value;
    memcpy(&value, args, sizeof value);
    args += (sizeof value + kSlot - 1) / kSlot * kSlot;
    return value;
}

// 16-bit wide characters as msvcrt's "C" locale converts them: 0-255 to
// the byte of that value; the conversion ends at the first one beyond.
std::string Narrow(const uint16_t* s, long limit) {
    std::string out;
    if (s == nullptr) return "(null)";
    for (long i = 0; s[i] != 0 && s[i] <= 0xFF && (limit < 0 || i < limit); ++i) out += static_cast<char>(s[i]);
    return out;
}

std::string Pad(std::string text, int width, bool left, bool zeros) {
    if (width <= 0 || static_cast<int>(text.size()) >= width) return text;
    const size_t fill = static_cast<size_t>(width) - text.size();
    if (left) return text + std::string(fill, ' ');
    if (zeros) {
        const size_t at = (!text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) ? 1 : 0;
        return text.insert(at, fill, '0');
    }
    return std::string(fill, ' ') + text;
}

// msvcrt writes at least three exponent digits: 1.000000e+001.
void WidenExponent(std::string& text) {
    const size_t e = text.find_first_of("eE");
    if (e == std::string::npos || e + 1 >= text.size()) return;
    const size_t digits = text.size() - (e + 2);
    if (digits < 3) text.insert(e + 2, 3 - digits, '0');
}

// One conversion specification after its '%': flags, width, precision
// (either may come from the arguments, '*'), length and conversion.
struct Spec {
    // Length: h, hh, l, ll, L, w, I, I32, I64 (msvcrt has no z, j or t).
    enum Length { kDefault, kShort, kChar, kLong, kLongLong, kLongDouble, kWide, k64 };
    std::string flags;
    int width = -1;
    int precision = -1;
    Length length = kDefault;
    char conversion = '\0';
    bool left = false, zeros = false;
    bool Has(char flag) const { return flags.find(flag) != std::string::npos; }
    // The flags, width and precision as glibc's printf takes them.
    std::string Prefix() const {
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        return spec;
    }
    // Whether %c or %s takes a 16-bit character: %C and %S unless h, %c and %s with l or w.
    bool Wide() const {
        return conversion == 'C' || conversion == 'S' ? length != kShort : (length == kLong || length == kWide);
    }
};

// Reads the conversion directive at `p` (just after '%'), taking '*' values from
// `args`; returns the position after the conversion character, which is
// '\0' when the format ends inside the directive.
const char* ParseSpec(const char* p, const uint8_t*& args, Spec* spec) {
    while (*p != '\0' && strchr("-+ #0", *p) != nullptr) spec->flags += *p++;
    if (*p == '*') {
        spec->width = Take<int32_t>(args);
        if (spec->width < 0) {
            spec->flags += '-';
            spec->width = -spec->width;
        }
        ++p;
    } else if (*p >= '0' && *p <= '9') {
        spec->width = static_cast<int>(strtol(p, const_cast<char**>(&p), 10));
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            spec->precision = Take<int32_t>(args);
            ++p;
        } else {
            spec->precision = static_cast<int>(strtol(p, const_cast<char**>(&p), 10));
        }
    }
    static constexpr struct {
        const char* text;
        Spec::Length length;
    } kLengths[] = {{"I64", Spec::k64},
                    {"I32", Spec::kDefault},
                    {"I", kSlot == 8 ? Spec::k64 : Spec::kDefault} /* pointer-sized */,
                    {"hh", Spec::kChar},
                    {"h", Spec::kShort},
                    {"ll", Spec::kLongLong},
                    {"l", Spec::kLong},
                    {"L", Spec::kLongDouble},
                    {"w", Spec::kWide}};
    for (const auto& l : kLengths) {
        const size_t n = strlen(l.text);
        if (strncmp(p, l.text, n) == 0) {
            spec->length = l.length;
            p += n;
            break;
        }
    }
    spec->conversion = *p;
    if (*p == '\0') return p;
    spec->left = spec->Has('-');
    spec->zeros = spec->Has('0') && !spec->left;
    return p + 1;
}

std::string FormatInteger(const Spec& spec, const uint8_t*& args) {
    char piece[512];
    if (spec.length == Spec::k64 || spec.length == Spec::kLongLong) {
        snprintf(piece, sizeof piece, (spec.Prefix() + "ll" + spec.conversion).c_str(), Take<long long>(args));
    } else {
        const char* mod = spec.length == Spec::kShort ? "h" : spec.length == Spec::kChar ? "hh" : "";
        snprintf(piece, sizeof piece, (spec.Prefix() + mod + spec.conversion).c_str(), Take<int32_t>(args));
    }
    return piece;
}

std::string FormatText(const Spec& spec, const uint8_t*& args) {
    if (spec.conversion == 'c' || spec.conversion == 'C') {
        const uint32_t c = Take<uint32_t>(args);
        const uint16_t w[2] = {static_cast<uint16_t>(c), 0};
        return Pad(spec.Wide() ? Narrow(w, 1) : std::string(1, static_cast<char>(c)), spec.width, spec.left, false);
    }
    const uintptr_t at = Take<uintptr_t>(args);
    std::string text;
    if (spec.Wide()) {
        text = Narrow(reinterpret_cast<const uint16_t*>(at), spec.precision);
    } else if (at == 0) {
        text = "(null)";
    } else {
        const char* s = reinterpret_cast<const char*>(at);
        text.assign(s, spec.precision >= 0 ? strnlen(s, static_cast<size_t>(spec.precision)) : strlen(s));
    }
    return Pad(text, spec.width, spec.left, false);
}

// long double is double in msvcrt: %Lf takes 8 bytes. Infinities and NaNs
// are spelled msvcrt's way, exponents with three digits.
std::string FormatFloat(const Spec& spec, const uint8_t*& args) {
    const double value = Take<double>(args);
    std::string text;
    if (std::isinf(value) || std::isnan(value)) {
        text = std::signbit(value) ? "-" : (spec.Has('+') ? "+" : "");
        text += std::isinf(value) ? "1.#INF" : (std::signbit(value) ? "1.#IND" : "1.#QNAN");
    } else {
        std::string bare = "%";
        for (char f : spec.flags)
            if (f != '-' && f != '0') bare += f;
        if (spec.precision >= 0) bare += "." + std::to_string(spec.precision);
        char piece[512];
        snprintf(piece, sizeof piece, (bare + spec.conversion).c_str(), value);
        text = piece;
        if (strchr("fFaA", spec.conversion) == nullptr) WidenExponent(text);
    }
    return Pad(text, spec.width, spec.left, spec.zeros);
}

}  // namespace

std::string FormatCrt(const char* format, const uint8_t* args) {
    std::string out;
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Spec spec;
        p = ParseSpec(p, args, &spec);
        if (spec.conversion == '\0') {
            out.append(start);
            break;
        }
        switch (spec.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            out += FormatInteger(spec, args);
            break;
        case 'c':
        case 'C':
        case 's':
        case 'S':
            out += FormatText(spec, args);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            out += FormatFloat(spec, args);
            break;
        case 'p': {
            char piece[24];
            snprintf(piece, sizeof piece, "%0*llX", static_cast<int>(2 * kSlot),
                     static_cast<unsigned long long>(Take<uintptr_t>(args)));
            out += Pad(piece, spec.width, spec.left, false);
            break;
        }
        case 'n':
            *reinterpret_cast<int32_t*>(Take<uintptr_t>(args)) = static_cast<int32_t>(out.size());
            break;
        default:
            out.append(start, p);  // msvcrt prints an unknown conversion as it stands
            break;
        }
    }
    return out;
}

}  // namespace zzpe
