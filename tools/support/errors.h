// The tool's failures that come from the library: every failure is a
// ToolError (formats/tool_error.h), printed by main as one line
//
//     zizavaz: CONTEXT: MESSAGE (error N)
//
// where "(error N)" appears when the failure is a Win32 error code set by
// the library, the platform layer or the module. Wrong usage is a
// UsageError, exit code 2.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_ERRORS_H
#define ZIZAVAZ_TOOLS_SUPPORT_ERRORS_H

#include <stdexcept>
#include <string>

#include "formats/tool_error.h"
#include "zizavaz.h"

// Wrong usage found after the command line was parsed (a bad number among
// the VALUES, a --depth the output cannot take): exit code 2 with the
// command's usage line.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A library failure: CONTEXT: the code's words (error N). The words come
// from the table of the codes the library, its platform layer and the
// default module set; other codes get a generic text.
[[noreturn]] void FailWin32(const std::string& context, DWORD code);

#endif
