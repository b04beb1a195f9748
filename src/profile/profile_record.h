// The record behind a profile handle.
#ifndef ZIZAVAZ_PROFILE_PROFILE_RECORD_H
#define ZIZAVAZ_PROFILE_PROFILE_RECORD_H

#include <cstddef>
#include <cstdint>

#include "frame/live_word.h"
#include "win32.h"
#include "zizavaz.h"

// An HPROFILE is the address of this record. `path` must stay first: a color
// management module receives the handle and reads it as the address of the
// NUL-terminated path (davadur's CMCreateTransformA does, and so may any
// registered module). The three access arguments of the open call are kept
// as given and read by nobody; the readers open the file in a fixed mode of
// their own. Nothing outside the core sees the rest of the record.
struct ProfileRecord {
    char path[MAX_PATH];  // resolved path, NUL-terminated, at most 259 bytes before the NUL
    DWORD desiredAccess;
    DWORD shareMode;
    DWORD creationMode;
    uint32_t live;  // kProfileLiveWord from the end of the open until the close
};

static_assert(offsetof(ProfileRecord, path) == 0, "modules read the handle as the address of the path");
static_assert(offsetof(ProfileRecord, live) == kLiveWordOffset, "every record keeps its live word at one offset");

inline const char* ProfilePath(HPROFILE profile) { return static_cast<const ProfileRecord*>(profile)->path; }

// Whether `profile` is an open profile handle: not null, and its record
// carries the live word (see frame/live_word.h).
inline bool ProfileIsLive(HPROFILE profile) {
    return profile != nullptr && LiveWordIs(&static_cast<const ProfileRecord*>(profile)->live, kProfileLiveWord);
}

#endif
