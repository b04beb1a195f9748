#include "msvcrt_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zzpe {
namespace {

template <typename T>
T Take(const uint8_t*& args) {
    T value;
    memcpy(&value, args, sizeof value);
    args += (sizeof value + 3) / 4 * 4;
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

}  // namespace

std::string FormatCrt(const char* format, const uint8_t* args) {
    std::string out;
    char piece[512];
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
        std::string flags;
        while (*p != '\0' && strchr("-+ #0", *p) != nullptr) flags += *p++;
        int width = -1;
        if (*p == '*') {
            width = Take<int32_t>(args);
            if (width < 0) {
                flags += '-';
                width = -width;
            }
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            width = static_cast<int>(strtol(p, const_cast<char**>(&p), 10));
        }
        int precision = -1;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                precision = Take<int32_t>(args);
                ++p;
            } else {
                precision = static_cast<int>(strtol(p, const_cast<char**>(&p), 10));
            }
        }
        // Length: h, hh, l, ll, L, w, I, I32, I64 (msvcrt has no z, j or t).
        enum { kDefault, kShort, kChar, kLong, kLongLong, kLongDouble, kWide, k64 } length = kDefault;
        if (strncmp(p, "I64", 3) == 0) {
            length = k64;
            p += 3;
        } else if (strncmp(p, "I32", 3) == 0) {
            p += 3;
        } else if (*p == 'I') {
            ++p;  // pointer-sized: 32 bits
        } else if (p[0] == 'h' && p[1] == 'h') {
            length = kChar;
            p += 2;
        } else if (*p == 'h') {
            length = kShort;
            ++p;
        } else if (p[0] == 'l' && p[1] == 'l') {
            length = kLongLong;
            p += 2;
        } else if (*p == 'l') {
            length = kLong;
            ++p;
        } else if (*p == 'L') {
            length = kLongDouble;
            ++p;
        } else if (*p == 'w') {
            length = kWide;
            ++p;
        }
        const char conversion = *p;
        if (conversion == '\0') {
            out.append(start);
            break;
        }
        ++p;
        const bool left = flags.find('-') != std::string::npos;
        const bool zeros = flags.find('0') != std::string::npos && !left;
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        switch (conversion) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
            if (length == k64 || length == kLongLong) {
                snprintf(piece, sizeof piece, (spec + "ll" + conversion).c_str(), Take<long long>(args));
            } else {
                const char* mod = length == kShort ? "h" : length == kChar ? "hh" : "";
                snprintf(piece, sizeof piece, (spec + mod + conversion).c_str(), Take<int32_t>(args));
            }
            out += piece;
            break;
        case 'c': case 'C': {
            const uint32_t c = Take<uint32_t>(args);
            const bool wide = conversion == 'C' ? length != kShort : (length == kLong || length == kWide);
            const uint16_t w[2] = {static_cast<uint16_t>(c), 0};
            out += Pad(wide ? Narrow(w, 1) : std::string(1, static_cast<char>(c)), width, left, false);
            break;
        }
        case 's': case 'S': {
            const uint32_t at = Take<uint32_t>(args);
            const bool wide = conversion == 'S' ? length != kShort : (length == kLong || length == kWide);
            std::string text;
            if (wide) {
                text = Narrow(reinterpret_cast<const uint16_t*>(at), precision);
            } else if (at == 0) {
                text = "(null)";
            } else {
                const char* s = reinterpret_cast<const char*>(at);
                text.assign(s, precision >= 0 ? strnlen(s, static_cast<size_t>(precision)) : strlen(s));
            }
            out += Pad(text, width, left, false);
            break;
        }
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A': {
            // long double is double in msvcrt: %Lf takes 8 bytes.
            const double value = Take<double>(args);
            std::string text;
            if (std::isinf(value) || std::isnan(value)) {
                text = std::signbit(value) ? "-" : (flags.find('+') != std::string::npos ? "+" : "");
                text += std::isinf(value) ? "1.#INF" : (std::signbit(value) ? "1.#IND" : "1.#QNAN");
            } else {
                std::string bare = "%";
                for (char f : flags)
                    if (f != '-' && f != '0') bare += f;
                if (precision >= 0) bare += "." + std::to_string(precision);
                snprintf(piece, sizeof piece, (bare + conversion).c_str(), value);
                text = piece;
                if (conversion != 'f' && conversion != 'F' && conversion != 'a' && conversion != 'A') WidenExponent(text);
            }
            out += Pad(text, width, left, zeros);
            break;
        }
        case 'p':
            snprintf(piece, sizeof piece, "%08X", Take<uint32_t>(args));
            out += Pad(piece, width, left, false);
            break;
        case 'n':
            *reinterpret_cast<int32_t*>(Take<uint32_t>(args)) = static_cast<int32_t>(out.size());
            break;
        default:
            out.append(start, p);  // msvcrt prints an unknown conversion as it stands
            break;
        }
    }
    return out;
}

}  // namespace zzpe
