// Colors as people type them and read them: RGB and gray 0-255, CMYK
// 0-100 %, Lab as L a b; and their 16-bit COLOR encodings.
#ifndef ZIZAVAZ_TOOLS_COLOR_VALUES_H
#define ZIZAVAZ_TOOLS_COLOR_VALUES_H

#include <cstdio>
#include <string>
#include <vector>

#include "library_calls.h"

// The channel count of a space's colors (0 for Other).
unsigned ChannelsOf(Space space);

// The numbers of one input line: space- or comma-separated, '#' to the end
// of the line a comment. Returns false on a word that is not a number;
// *bad receives it.
bool SplitNumbers(const std::string& line, std::vector<double>* numbers, std::string* bad);

// Parses one number; false for anything but a whole finite number.
bool ParseNumber(const std::string& text, double* value);

// Encodes numbers of `space` as a COLOR; false when the count or a range
// is wrong, *why saying which.
bool EncodeColor(Space space, const std::vector<double>& numbers, COLOR* color, std::string* why);

// The color as printed: RGB/gray 0-255 and Lab with two decimals, CMYK
// percent with one.
std::string FormatColor(Space space, const COLOR& color);

// Reads numbered lines from `in` until EOF, handing each color line (one
// that holds numbers) to `take` with its line number. Lines that are blank
// or only a comment are skipped.
template <typename Take>
void ForEachInputLine(FILE* in, Take take) {
    std::string line;
    unsigned long number = 0;
    int c = 0;
    while (c != EOF) {
        line.clear();
        while ((c = std::fgetc(in)) != EOF && c != '\n') line += static_cast<char>(c);
        ++number;
        if (c == EOF && line.empty()) break;
        take(line, number);
    }
}

#endif
