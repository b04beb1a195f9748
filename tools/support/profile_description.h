// The words a profile describes itself with.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_PROFILE_DESCRIPTION_H
#define ZIZAVAZ_TOOLS_SUPPORT_PROFILE_DESCRIPTION_H

#include <string>

#include "support/library_calls.h"

// The text of the profile's 'desc' element: a textDescriptionType's ASCII
// (count at byte 8, text from 12) or a multiLocalizedUnicodeType's first
// (else English) record of big-endian UTF-16 (records from byte 16: language
// 2, country 2, length 4, offset 4). Empty when there is none.
std::string Description(const Profile& profile);

#endif
