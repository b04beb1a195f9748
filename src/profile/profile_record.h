// The record behind a profile handle.
#ifndef ZIZAVAZ_PROFILE_PROFILE_RECORD_H
#define ZIZAVAZ_PROFILE_PROFILE_RECORD_H

#include <cstddef>

#include "frame/live_word.h"
#include "win32.h"
#include "zizavaz.h"

// An HPROFILE is the address of this record. `path` must stay first: the
// readers pass the handle itself to CreateFileA as the file name, and a
// color management module that receives the handle reads it the same way.
// The three access arguments of the open call are kept as given and read by
// nobody; the readers open the file in a fixed mode of their own. `live`
// comes last, behind everything a module may read.
struct ProfileRecord {
    char path[MAX_PATH];  // resolved path, NUL-terminated, at most 259 bytes before the NUL
    DWORD desiredAccess;
    DWORD shareMode;
    DWORD creationMode;
    uint32_t live;  // kProfileLiveWord from the end of the open until the close
};

static_assert(offsetof(ProfileRecord, path) == 0, "the handle is the address of the path");
static_assert(sizeof(ProfileRecord::path) == 260, "path holds MAX_PATH bytes");
static_assert(offsetof(ProfileRecord, desiredAccess) == 260, "desiredAccess follows path");
static_assert(offsetof(ProfileRecord, shareMode) == 264, "shareMode follows desiredAccess");
static_assert(offsetof(ProfileRecord, creationMode) == 268, "creationMode follows shareMode");
static_assert(offsetof(ProfileRecord, live) == 272, "live follows creationMode");
static_assert(sizeof(ProfileRecord) == 276, "ProfileRecord is 276 bytes");

inline const char* ProfilePath(HPROFILE profile) { return static_cast<const ProfileRecord*>(profile)->path; }

// Whether `profile` is an open profile handle: not null, and its record
// carries the live word (see frame/live_word.h).
inline bool ProfileIsLive(HPROFILE profile) {
    return profile != nullptr && LiveWordIs(&static_cast<const ProfileRecord*>(profile)->live, kProfileLiveWord);
}

#endif
