// The process-wide table of built lcms2 transforms, shared by every module
// transform made from the same profile contents, and of those contents.
#ifndef DAVADUR_SHARED_TABLE_H
#define DAVADUR_SHARED_TABLE_H

#include <lcms2.h>

#include <cstddef>
#include <cstdint>

#include "win32.h"

// What a profile contains: the XXH3-128 hash, seeded by the profile's kind,
// of its file or of the record
// that describes a built-in profile. Zero for no profile.
struct ProfileId {
    uint64_t low;
    uint64_t high;
};

// Everything a built transform's results depend on. Compared as bytes, so
// made with every byte set (value-initialised, no padding).
struct XformKey {
    ProfileId source;
    ProfileId dest;
    ProfileId target;
    uint32_t intent;
    uint32_t kind;  // XformKind, or kValidatedKind
    uint32_t inputFormat;
    uint32_t outputFormat;
    uint32_t flags;   // the caller's flags that change the arithmetic (ArithmeticFlags)
    uint32_t unused;  // zero: keeps the key free of padding
};
static_assert(sizeof(XformKey) == 72, "XformKey has no padding");

// The kind of an entry that holds no transform: the profiles of the key
// were joined once (their spaces are in the entry's info), so a later
// creation from the same contents need not open them again.
constexpr uint32_t kValidatedKind = 0xFFFFFFFF;

// At most this many entries; the least recently used entry nobody holds
// gives way to a new one.
constexpr size_t kSharedTableBound = 16;

struct SharedXform;

// The entry for `key`, one more holder counted, with its transform in
// *xform; NULL when there is none.
SharedXform* AcquireShared(const XformKey& key, cmsHTRANSFORM* xform);

// Enters `*xform`, built for `key`, and returns its entry, held once. When
// another thread entered the key first, `*xform` is deleted and replaced by
// the entry's. NULL when every entry is held: the caller keeps `*xform`.
SharedXform* PublishShared(const XformKey& key, cmsHTRANSFORM* xform);

// Drops one holder; the entry stays until it gives way to a newer one.
void ReleaseShared(SharedXform* entry);

// Validation marks: whether the key's profiles were joined before, and the
// two words recorded then.
bool FindValidated(const XformKey& key, uint32_t info[2]);
void MarkValidated(const XformKey& key, const uint32_t info[2]);

// How many entries the table holds now (for tests and benchmarks).
size_t SharedTableSize();

// A profile file's contents as read when a transform was made from it: one
// copy per distinct contents, held by every transform made from them and
// freed with the last. Never written once shared.
struct SharedBytes {
    ProfileId id;
    unsigned char* data;  // malloc'ed
    DWORD size;
    uint32_t holders;
    SharedBytes* next;
};

// The table's copy of the contents `id` identifies, one more holder
// counted. `data` (malloc'ed, `size` bytes) is taken over: it becomes the
// copy, or is freed when the table has one already. NULL, with `data`
// freed, when no entry can be made.
SharedBytes* ShareBytes(const ProfileId& id, unsigned char* data, DWORD size);

// Drops one holder; the last one frees the copy.
void ReleaseBytes(SharedBytes* bytes);

#endif
