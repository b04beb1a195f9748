// Text the tool decodes from profiles, written out as UTF-8.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_UTF8_H
#define ZIZAVAZ_TOOLS_SUPPORT_UTF8_H

#include <cstdint>
#include <string>

// Appends the UTF-8 bytes of the code point `c`, which is below U+110000
// and no surrogate (the caller decides what those become); nothing past
// U+10FFFF.
void AppendUtf8(uint32_t c, std::string* out);

#endif
