// The tool's one error path. Every failure, from the library or from the
// tool's own file and image handling, is thrown as a ToolError and printed
// by main as one line:
//
//     zizavaz: CONTEXT: MESSAGE (error N)
//
// where "(error N)" appears when the failure is a Win32 error code set by
// the library, the platform layer or the module. Exit code 1.
#ifndef ZIZAVAZ_TOOLS_ERRORS_H
#define ZIZAVAZ_TOOLS_ERRORS_H

#include <stdexcept>
#include <string>

#include "zizavaz.h"

struct ToolError : std::runtime_error {
    ToolError(const std::string& context, const std::string& message);
    std::string context;
    std::string message;
};

// Wrong usage found after the command line was parsed (a bad number among
// the VALUES, a --depth the output cannot take): exit code 2 with the
// command's usage line.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The words for a Win32 error code, from the table of the codes the
// library, its platform layer and the default module set; other codes get
// a generic text.
std::string Win32ErrorText(DWORD code);

// A tool-side failure: CONTEXT: MESSAGE.
[[noreturn]] void Fail(const std::string& context, const std::string& message);

// A library failure: CONTEXT: the code's text (error N).
[[noreturn]] void FailWin32(const std::string& context, DWORD code);

// A failed C library call: CONTEXT: strerror(errno).
[[noreturn]] void FailErrno(const std::string& context, int errnoValue);

// 'text', as the tool quotes file names in messages.
std::string Quoted(const std::string& text);

#endif
