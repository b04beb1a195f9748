// Text put into the self-contained SVG pictures the tool writes (gamut,
// verify): XML 1.0 character data and attribute values.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_XML_TEXT_H
#define ZIZAVAZ_TOOLS_SUPPORT_XML_TEXT_H

#include <string>

// `text` with &, <, > and " escaped and the control characters XML 1.0
// text cannot hold (all below 0x20 but the tab) left out.
std::string XmlEscaped(const std::string& text);

#endif
