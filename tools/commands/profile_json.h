// A profile as the profile command reports it: a JSON record of its path,
// every header field decoded, and its tag table (index, signature, offset,
// size, type, and the text of text elements). The text form is printed
// from it (profile_text.h).
#ifndef ZIZAVAZ_TOOLS_COMMANDS_PROFILE_JSON_H
#define ZIZAVAZ_TOOLS_COMMANDS_PROFILE_JSON_H

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// The profile `argument` (a path or a bare name) as JSON. Where the file's
// own tag table disagrees with the exports a warning goes to standard
// error. Fails through ToolError.
Json DescribeProfile(const std::string& argument);

#endif
