// msvcrt's printf conversions, rendered with glibc: the DLL's format string
// and argument words in, the text msvcrt would produce out.
#ifndef ZZ_PE_MSVCRT_FORMAT_H
#define ZZ_PE_MSVCRT_FORMAT_H

#include <cstdint>
#include <string>

namespace zzpe {

// `args` points at the first argument slot (msvcrt's va_list: 4-byte words
// on x86, 8-byte slots on x64).
std::string FormatCrt(const char* format, const uint8_t* args);

}  // namespace zzpe

#endif
