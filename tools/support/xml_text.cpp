/*
 * Copies text byte by byte, replacing markup characters with entities.
 */
#include "support/xml_text.h"

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // Without the unsigned cast, UTF-8 bytes from 0x80 up could compare as negative and be
            // dropped.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}
