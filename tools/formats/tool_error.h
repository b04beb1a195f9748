// The tool's one error type, thrown by the image formats and the commands
// alike and printed by main as one line:
//
//     zizavaz: CONTEXT: MESSAGE
//
// Exit code 1. The library's Win32 codes get their words and number on the
// tool's side (support/errors.h).
#ifndef ZIZAVAZ_TOOLS_FORMATS_TOOL_ERROR_H
#define ZIZAVAZ_TOOLS_FORMATS_TOOL_ERROR_H

#include <stdexcept>
#include <string>

struct ToolError : std::runtime_error {
    ToolError(const std::string& context, const std::string& message);
    std::string context;
    std::string message;
};

// A tool-side failure: CONTEXT: MESSAGE.
[[noreturn]] void Fail(const std::string& context, const std::string& message);

// A failed C library call: CONTEXT: strerror(errno).
[[noreturn]] void FailErrno(const std::string& context, int errnoValue);

// 'text', as the tool quotes file names in messages.
std::string Quoted(const std::string& text);

#endif
