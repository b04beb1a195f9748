/*
 * Turns Win32 error codes into ToolError exceptions that a user can read. FailWin32 looks the code
 * up in a fixed table and throws the caller's context with the text and the number, so it does not
 * return. The number is kept because a code without a table entry has only a general text.
 */
#include "support/errors.h"

#include <cstdio>

namespace {

// Pairs a code with a phrase that FailWin32 follows with the number, so a phrase has no final
// period.
struct ErrorText {
    DWORD code;
    const char* text;
};

// Every code the library, libzwin32/libkelmspool and davadur set, in the
// words a user needs.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_FILE_NOT_FOUND, "the file does not exist"},
    {ERROR_PATH_NOT_FOUND, "the directory does not exist"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "permission denied"},
    {ERROR_INVALID_HANDLE, "invalid handle"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_OUTOFMEMORY, "out of memory"},
    {ERROR_WRITE_PROTECT, "the medium is read-only"},
    {ERROR_SHARING_VIOLATION, "the file is in use"},
    {ERROR_NOT_SUPPORTED, "not supported"},
    {ERROR_INVALID_PARAMETER, "invalid parameter"},
    {ERROR_INSUFFICIENT_BUFFER, "the buffer is too small"},
    {ERROR_INVALID_NAME, "invalid file name"},
    {ERROR_MOD_NOT_FOUND, "the module does not exist"},
    {ERROR_PROC_NOT_FOUND, "the module lacks an entry point"},
    {ERROR_FILENAME_EXCED_RANGE, "the file name is too long"},
    {ERROR_MORE_DATA, "more data is available"},
    {ERROR_BADDB, "the registry file is damaged"},
    {ERROR_INVALID_DLL, "the color module lacks a required entry point"},
    {ERROR_DLL_NOT_FOUND, "the color module cannot be loaded"},
    {ERROR_CANCELLED, "cancelled"},
    {ERROR_INVALID_PROFILE, "not a valid ICC profile"},
    {static_cast<DWORD>(E_OUTOFMEMORY), "out of memory"},
    {static_cast<DWORD>(E_INVALIDARG), "invalid argument"},
};

// A linear search in which the first entry wins. Zero gets its own text, for a call that failed
// without setting an error.
std::string Win32ErrorText(DWORD code) {
    for (const ErrorText& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    return code == 0 ? "failed without an error code" : "unknown error";
}

}  // namespace

void FailWin32(const std::string& context, DWORD code) {
    char number[32];
    // HRESULT-form codes read better in hexadecimal.
    if (code >= 0x80000000u) {
        // E_INVALIDARG prints as "invalid argument (error 0x80070057)", while ERROR_FILE_NOT_FOUND
        // prints as "the file does not exist (error 2)".
        std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
    } else {
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(code));
    }
    throw ToolError(context, Win32ErrorText(code) + " (error " + number + ")");
}
