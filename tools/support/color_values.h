// Colors as people type them and read them: RGB and gray 0-255, CMYK
// 0-100 %, Lab as L a b; and their 16-bit COLOR encodings.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_COLOR_VALUES_H
#define ZIZAVAZ_TOOLS_SUPPORT_COLOR_VALUES_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/library_calls.h"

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

// The numbers of a color in the scales EncodeColor takes.
std::vector<double> ColorNumbers(Space space, const COLOR& color);

// The color as printed: RGB/gray 0-255 and Lab with two decimals, CMYK
// percent with one, or every number with `decimals` decimals when it is
// not negative.
std::string FormatColor(Space space, const COLOR& color, int decimals = -1);

// The decimals FormatColor gives a space's numbers by default.
int DefaultDecimals(Space space);

// `value` with `decimals` decimals, "-0.00" printed as "0.00".
std::string FormatNumber(double value, int decimals);

// Hands every color of a run to `add`: the VALUES of the command line when
// given (a bad one is a UsageError), else one color per line of standard
// input until its end, skipping blank and comment lines. A bad line fails
// with its number, after `flush` has printed the colors before it.
// `interactive` is told whether standard input is a terminal, so that a
// command can answer each line as it is typed instead of in batches.
// With `cgats`, standard input whose first line of content begins with a
// word that is not a number and that holds a CGATS table is read whole
// into *cgats instead, and nothing is added.
void ReadColors(const std::vector<std::string>& values, Space space, const std::function<void(bool)>& interactive,
                const std::function<void(const COLOR&)>& add, const std::function<void()>& flush,
                std::string* cgats = nullptr);

#endif
