// Helpers shared by the tool's commands.
#ifndef ZIZAVAZ_TOOLS_TOOL_UTIL_H
#define ZIZAVAZ_TOOLS_TOOL_UTIL_H

#include <string>

#include "hosts/srgb_color_space.h"
#include "zizavaz.h"

// The name to give the library for what the user typed. The library takes a
// name with a '\' as a path and any other as a bare name in the system color
// directory; an existing file is therefore handed over with '\' separators
// (the Linux platform maps them back), one in the current directory as
// ".\name". Anything else goes as typed.
std::string LibraryName(const std::string& argument);

#endif
