#include "formats/tool_error.h"

#include <cstring>

ToolError::ToolError(const std::string& context_, const std::string& message_)
    : std::runtime_error(context_ + ": " + message_), context(context_), message(message_) {}

void Fail(const std::string& context, const std::string& message) { throw ToolError(context, message); }

void FailErrno(const std::string& context, int errnoValue) {
    std::string text = std::strerror(errnoValue);
    // "No such file or directory" reads as the rest of the line does.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    throw ToolError(context, text);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }
