// The profile command's text form of a profile, from its JSON record
// (profile_json.h): a line per header field, signatures named in words, then
// a row per tag.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_PROFILE_TEXT_H
#define ZIZAVAZ_TOOLS_COMMANDS_PROFILE_TEXT_H

#include <string>

#include "commands/profile_json.h"

std::string PrintedText(const Json& profile);

#endif
