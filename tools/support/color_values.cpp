/*
 * Converts colors between typed numbers, 16-bit COLOR values and printed text. Input runs through
 * SplitNumbers and ParseNumber to EncodeColor, which checks count and range before scaling; output
 * runs through ColorNumbers, which undoes that scaling, and FormatColor. ReadColors drives the
 * input side for a whole command and hands each color to the caller's callbacks. The scale factors
 * in EncodeColor and ColorNumbers must change together, or a color would not print as it was
 * typed.
 */
#include "support/color_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "support/cgats.h"
#include "support/errors.h"

unsigned ChannelsOf(Space space) {
    switch (space) {
    case Space::Gray:
        return 1;
    case Space::Rgb:
    case Space::Lab:
        return 3;
    case Space::Cmyk:
        return 4;
    case Space::Other:
        break;
    }
    return 0;
}

bool ParseNumber(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod reports overflow through errno but never clears it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, which rejects "12x"; isfinite rejects "inf"
    // and "nan", which strtod accepts.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(*value);
}

bool SplitNumbers(const std::string& line, std::vector<double>* numbers, std::string* bad) {
    numbers->clear();
    // Without a '#', find gives npos and substr keeps the whole line.
    const std::string body = line.substr(0, line.find('#'));
    size_t at = 0;
    while (at < body.size()) {
        // Blanks and commas are skipped in runs, so "1, 2" and "1,,2" both give two numbers. A
        // line of separators alone gives none and still succeeds.
        const size_t start = body.find_first_not_of(" \t\r,", at);
        if (start == std::string::npos) break;
        size_t end = body.find_first_of(" \t\r,", start);
        if (end == std::string::npos) end = body.size();
        const std::string word = body.substr(start, end - start);
        double value = 0;
        if (!ParseNumber(word, &value)) {
            *bad = word;
            return false;
        }
        numbers->push_back(value);
        at = end;
    }
    return true;
}

namespace {

// Rounds to nearest instead of truncating. The caller checks the range first, so the result fits a
// WORD: 255 * 257 and 100 * 655.35 both come to 65535.
WORD Scaled(double value, double scale) { return static_cast<WORD>(std::lround(value * scale)); }

}  // namespace

bool EncodeColor(Space space, const std::vector<double>& v, COLOR* color, std::string* why) {
    // Clears the whole COLOR, so the channels a space does not use are zero, and so is the color
    // after a failure.
    std::memset(color, 0, sizeof *color);
    const unsigned channels = ChannelsOf(space);
    if (v.size() != channels) {
        *why = std::string(SpaceName(space)) + " takes " + std::to_string(channels) + " numbers, not " +
               std::to_string(v.size());
        return false;
    }
    auto inRange = [&](double low, double high, const char* range) {
        for (double x : v) {
            if (x < low || x > high) {
                *why = std::string(SpaceName(space)) + " values lie in " + range;
                return false;
            }
        }
        return true;
    };
    switch (space) {
    case Space::Gray:
        if (!inRange(0, 255, "0..255")) return false;
        color->gray.gray = Scaled(v[0], 257.0);
        return true;
    case Space::Rgb:
        if (!inRange(0, 255, "0..255")) return false;
        color->rgb = RGBCOLOR{Scaled(v[0], 257.0), Scaled(v[1], 257.0), Scaled(v[2], 257.0)};
        return true;
    case Space::Cmyk:
        if (!inRange(0, 100, "0..100 %")) return false;
        color->cmyk = CMYKCOLOR{Scaled(v[0], 655.35), Scaled(v[1], 655.35), Scaled(v[2], 655.35), Scaled(v[3], 655.35)};
        return true;
    case Space::Lab:
        // The 16-bit ICC encoding: L 0..100 over 0..0xFFFF, a and b offset
        // by 128 in units of 1/257.
        if (v[0] < 0 || v[0] > 100 || v[1] < -128 || v[1] > 127 || v[2] < -128 || v[2] > 127) {
            *why = "Lab values lie in L 0..100, a and b -128..127";
            return false;
        }
        // Lab 100 0 0 becomes 65535, 32896, 32896: a zero a or b is (0 + 128) * 257. The upper
        // limit of 127 gives 255 * 257 = 65535.
        color->Lab = LABCOLOR{Scaled(v[0], 655.35), Scaled(v[1] + 128.0, 257.0), Scaled(v[2] + 128.0, 257.0)};
        return true;
    case Space::Other:
        break;
    }
    *why = "colors of this space cannot be typed";
    return false;
}

std::vector<double> ColorNumbers(Space space, const COLOR& color) {
    switch (space) {
    case Space::Gray:
        return {color.gray.gray / 257.0};
    case Space::Rgb:
        return {color.rgb.red / 257.0, color.rgb.green / 257.0, color.rgb.blue / 257.0};
    case Space::Cmyk:
        return {color.cmyk.cyan / 655.35, color.cmyk.magenta / 655.35, color.cmyk.yellow / 655.35,
                color.cmyk.black / 655.35};
    case Space::Lab:
        // The offset comes off after the division, the reverse of EncodeColor: 32896 / 257 - 128
        // is 0.
        return {color.Lab.L / 655.35, color.Lab.a / 257.0 - 128.0, color.Lab.b / 257.0 - 128.0};
    case Space::Other:
        break;
    }
    return {};
}

int DefaultDecimals(Space space) { return space == Space::Cmyk ? 1 : 2; }

std::string FormatNumber(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // A value that rounds to zero from below prints without its sign.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
    return text;
}

std::string FormatColor(Space space, const COLOR& color, int decimals) {
    // Zero is a valid request for whole numbers; only a negative count selects the default.
    const int places = decimals >= 0 ? decimals : DefaultDecimals(space);
    std::string text;
    for (double v : ColorNumbers(space, color)) {
        if (!text.empty()) text += ' ';
        text += FormatNumber(v, places);
    }
    return text;
}

// `add` gets a reference to one COLOR that is reused for the next line, so a callback that keeps a
// color must copy it. `flush` is called only before a failure; at the normal end of input the
// caller prints whatever it still holds.
void ReadColors(const std::vector<std::string>& values, Space space, const std::function<void(bool)>& interactive,
                const std::function<void(const COLOR&)>& add, const std::function<void()>& flush, std::string* cgats) {
    std::vector<double> numbers;
    std::string bad;
    std::string why;
    COLOR color;
    if (!values.empty()) {
        // Joined into one line so that separate arguments and one quoted argument, `50 0 0` or
        // `"50 0 0"`, are read alike.
        std::string joined;
        for (const std::string& v : values) joined += v + " ";
        if (!SplitNumbers(joined, &numbers, &bad)) throw UsageError("'" + bad + "' is not a number");
        if (!EncodeColor(space, numbers, &color, &why)) throw UsageError(why);
        add(color);
        return;
    }
    // Called once before the first line is read, and not at all when the values came from the
    // command line.
    interactive(isatty(STDIN_FILENO) != 0);
    std::string line;
    int c = 0;
    bool first = true;
    // `c` keeps the character that ended the line. A last line without a newline is therefore
    // still handled before the EOF ends the loop.
    for (unsigned long number = 1; c != EOF; ++number) {
        line.clear();
        while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
        const std::string where = "standard input, line " + std::to_string(number);
        if (!SplitNumbers(line, &numbers, &bad)) {
            // Only tried before any numbers were seen, since a run that has already added colors
            // cannot become a table.
            if (first && cgats != nullptr) {
                // A keyword first: a CGATS file, if the rest makes one.
                std::string text = line + '\n';
                while ((c = std::fgetc(stdin)) != EOF) text += static_cast<char>(c);
                if (IsCgats(text)) {
                    *cgats = text;
                    return;
                }
            }
            // Colors before the bad line are printed first, so their output is not lost when Fail
            // throws.
            flush();
            Fail(where, "'" + bad + "' is not a number");
        }
        // Blank and comment lines leave `first` set, so a CGATS file may begin with them.
        if (!numbers.empty()) first = false;
        if (numbers.empty()) continue;
        if (!EncodeColor(space, numbers, &color, &why)) {
            flush();
            Fail(where, why);
        }
        add(color);
    }
}
