// Profile file reading: the header, the tag count, a tag by position, a tag's
// presence and an element's data. Each call opens the file by the handle's
// path, reads what it needs from the start, closes it and keeps nothing.
//
// File layout (all numbers unsigned 32-bit big-endian):
//   0    128 bytes      header, handed out exactly as stored
//   128  4              tag count
//   132  12 x count     tag table; entry n (from 1) at 132 + 12 x (n - 1):
//                         +0 signature, four bytes as stored, never swapped
//                         +4 element offset from the start of the file
//                         +8 element size
// The readers trust none of it: the whole table must lie inside the file,
// and so must an element before a byte of it is handed out. The file's size
// is checked before any loop over the table, so the work is bounded by what
// the file holds whatever count it claims.
#include <cstdint>
#include <cstring>

#include "profile_files.h"
#include "profile_record.h"

namespace {

constexpr DWORD kHeaderSize = 128;
constexpr DWORD kTagCountOffset = 128;
constexpr DWORD kTableOffset = 132;
constexpr DWORD kEntrySize = 12;
// Entries are read in batches of this many, so that a lookup early in the
// table reads little and a long table costs few requests. The first batch
// comes with the header and the count, in the same read.
constexpr DWORD kEntriesPerRead = 32;
constexpr DWORD kFirstRead = kTableOffset + kEntriesPerRead * kEntrySize;

// A reader's result and the last error to set just before it returns
// (0: none, the one a failed platform call left stays).
struct Outcome {
    BOOL result;
    DWORD error;
};

constexpr Outcome Succeeded() { return {TRUE, 0}; }
constexpr Outcome Failed(DWORD error) { return {FALSE, error}; }

DWORD FromBigEndian(const BYTE* p) {
    return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 |
           static_cast<DWORD>(p[3]);
}

// Closes the file without disturbing the last error, then sets the
// outcome's error if it has one.
BOOL Finish(HANDLE file, Outcome outcome) {
    const DWORD saved = GetLastError();
    CloseHandle(file);
    SetLastError(saved);
    if (outcome.error != 0) SetLastError(outcome.error);
    return outcome.result;
}

// The shared read primitives (profile_files.h), their failure as an Outcome.
bool ReadExactly(HANDLE file, void* buffer, DWORD size, Outcome* failure) {
    DWORD error = 0;
    if (ZzReadExactly(file, buffer, size, &error)) return true;
    *failure = Failed(error);
    return false;
}

bool QueryFileSize(HANDLE file, uint64_t* size, Outcome* failure) {
    DWORD error = 0;
    if (ZzQueryFileSize(file, size, &error)) return true;
    *failure = Failed(error);
    return false;
}

bool TableFits(uint64_t fileSize, DWORD count) {
    return kTableOffset + static_cast<uint64_t>(kEntrySize) * count <= fileSize;
}

// The start of the file as the table readers see it: its size, the tag
// count, and the first entries, read with the header in one request.
struct TableStart {
    uint64_t fileSize;
    DWORD count;
    DWORD entriesRead;  // entries in `bytes` from kTableOffset, at most count
    BYTE bytes[kFirstRead];
};

// Reads the header (discarded), the tag count and the first batch of
// entries, leaving the file just past them. Fails unless the whole table
// lies inside the file.
bool ReadTableStart(HANDLE file, TableStart* start, Outcome* failure) {
    if (!QueryFileSize(file, &start->fileSize, failure)) return false;
    if (start->fileSize < kTableOffset) {
        *failure = Failed(ERROR_INVALID_PROFILE);
        return false;
    }
    // As much of the first batch as the file holds: every byte asked for
    // must come.
    const DWORD first = start->fileSize < kFirstRead ? static_cast<DWORD>(start->fileSize) : kFirstRead;
    if (!ReadExactly(file, start->bytes, first, failure)) return false;
    start->count = FromBigEndian(start->bytes + kTagCountOffset);
    if (!TableFits(start->fileSize, start->count)) {
        *failure = Failed(ERROR_INVALID_PROFILE);
        return false;
    }
    const DWORD held = (first - kTableOffset) / kEntrySize;
    start->entriesRead = start->count < held ? start->count : held;
    return true;
}

// Walks the table from its first entry, no further than `entries` entries:
// those read with the header, then the rest in batches of kEntriesPerRead
// from the file (which is just past the first ones), until
// `stop(entry, n)` holds for entry n (from 1): copies that entry into
// `found`, sets *hit and reads no more. *hit stays false when no entry
// stops the walk. False, with the read's failure, when a read fails.
template <typename Stop>
bool WalkTable(HANDLE file, const TableStart& start, DWORD entries, Stop stop, BYTE (&found)[kEntrySize], bool* hit,
               Outcome* failure) {
    *hit = false;
    const auto scan = [&](const BYTE* batch, DWORD inBatch, DWORD* n) {
        for (DWORD i = 0; i < inBatch; ++i) {
            const BYTE* entry = batch + i * kEntrySize;
            if (stop(entry, ++*n)) {
                std::memcpy(found, entry, kEntrySize);
                *hit = true;
                return true;
            }
        }
        return false;
    };
    DWORD n = 0;
    const DWORD first = entries < start.entriesRead ? entries : start.entriesRead;
    if (scan(start.bytes + kTableOffset, first, &n)) return true;
    BYTE batch[kEntriesPerRead * kEntrySize];
    for (DWORD left = entries - first; left > 0;) {
        const DWORD inBatch = left < kEntriesPerRead ? left : kEntriesPerRead;
        if (!ReadExactly(file, batch, inBatch * kEntrySize, failure)) return false;
        if (scan(batch, inBatch, &n)) return true;
        left -= inBatch;
    }
    return true;
}

// The first entry whose signature is `tag` (it wins when several carry it).
bool FindEntry(HANDLE file, const TableStart& start, TAGTYPE tag, BYTE (&found)[kEntrySize], bool* hit,
               Outcome* failure) {
    const auto carriesTag = [tag](const BYTE* entry, DWORD) {
        TAGTYPE signature;
        std::memcpy(&signature, entry, sizeof signature);
        return signature == tag;
    };
    return WalkTable(file, start, start.count, carriesTag, found, hit, failure);
}

Outcome ReadHeader(HANDLE file, PPROFILEHEADER pHeader) {
    // Into scratch first: a file that ends inside the header must not leave
    // the caller's header half overwritten.
    BYTE header[kHeaderSize];
    Outcome failure{};
    if (!ReadExactly(file, header, kHeaderSize, &failure)) return failure;
    std::memcpy(pHeader, header, kHeaderSize);
    return Succeeded();
}

Outcome ReadCount(HANDLE file, PDWORD pnElementCount) {
    TableStart start;
    Outcome failure{};
    if (!ReadTableStart(file, &start, &failure)) return failure;
    *pnElementCount = start.count;
    return Succeeded();
}

Outcome ReadTagAt(HANDLE file, DWORD dwIndex, PTAGTYPE pTag) {
    TableStart start;
    Outcome failure{};
    if (!ReadTableStart(file, &start, &failure)) return failure;
    if (dwIndex == 0 || dwIndex > start.count) return Failed(0);
    BYTE entry[kEntrySize] = {};
    bool hit = false;
    const auto isEntry = [dwIndex](const BYTE*, DWORD n) { return n == dwIndex; };
    if (!WalkTable(file, start, dwIndex, isEntry, entry, &hit, &failure)) return failure;
    std::memcpy(pTag, entry, sizeof(TAGTYPE));
    return Succeeded();
}

Outcome FindTag(HANDLE file, TAGTYPE tag, PBOOL pbPresent) {
    TableStart start;
    Outcome failure{};
    if (!ReadTableStart(file, &start, &failure)) return failure;
    BYTE entry[kEntrySize];
    bool present = false;
    if (!FindEntry(file, start, tag, entry, &present, &failure)) return failure;
    *pbPresent = present ? TRUE : FALSE;
    return Succeeded();
}

// Reads only what the answer needs: the header, the count and the first
// entries in one read, further entries in batches up to the first carrying
// the tag (it wins when several do), and then, for a copy, the requested
// range of the element itself in one positioned read. The checks are those
// of the whole file in memory: the table and the element must lie inside
// the file, which must fit a DWORD.
Outcome ReadElement(HANDLE file, TAGTYPE tag, DWORD dwOffset, PDWORD pcbElement, PVOID pElement) {
    TableStart start;
    Outcome failure{};
    if (!ReadTableStart(file, &start, &failure)) return failure;
    if (start.fileSize > 0xFFFFFFFFu) return Failed(ERROR_INVALID_PROFILE);
    BYTE entry[kEntrySize];
    bool found = false;
    if (!FindEntry(file, start, tag, entry, &found, &failure)) return failure;
    if (!found) return Failed(0);

    const DWORD elementOffset = FromBigEndian(entry + 4);
    const DWORD elementSize = FromBigEndian(entry + 8);
    if (static_cast<uint64_t>(elementOffset) + elementSize > start.fileSize) return Failed(ERROR_INVALID_PROFILE);

    // A size query reports the whole element, not reduced by dwOffset, and
    // answers 0.
    if (pElement == nullptr) {
        *pcbElement = elementSize;
        return Failed(0);
    }
    // A start at or past the element's end copies nothing and succeeds.
    const DWORD available = dwOffset < elementSize ? elementSize - dwOffset : 0;
    const DWORD copy = *pcbElement < available ? *pcbElement : available;
    if (copy != 0) {
        // Inside the element, so below the file's size and 4 GiB.
        const uint64_t at = static_cast<uint64_t>(elementOffset) + dwOffset;
        DWORD error = 0;
        if (!ZzReadExactlyAt(file, at, pElement, copy, &error)) return Failed(error);
    }
    *pcbElement = copy;
    return Succeeded();
}

// A reader's handle check: FALSE, with ERROR_INVALID_HANDLE set, when the
// handle is not an open profile.
bool StillOpen(HPROFILE profile) {
    if (ProfileIsLive(profile)) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

// Every reader: a null handle (or out-pointer) answers 0 and touches
// nothing; a handle that is not an open profile answers 0 with
// ERROR_INVALID_HANDLE and touches nothing; a file that cannot be opened answers 0 and keeps the reason that
// CreateFileA left; on every later path the file is closed before returning.

extern "C" BOOL WINAPI GetColorProfileHeader(HPROFILE hProfile, PPROFILEHEADER pHeader) {
    if (hProfile == nullptr || !StillOpen(hProfile) || pHeader == nullptr) return FALSE;
    const HANDLE file = ZzOpenProfileForReading(ProfilePath(hProfile));
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    return Finish(file, ReadHeader(file, pHeader));
}

extern "C" BOOL WINAPI GetCountColorProfileElements(HPROFILE hProfile, PDWORD pnElementCount) {
    if (hProfile == nullptr || !StillOpen(hProfile) || pnElementCount == nullptr) return FALSE;
    const HANDLE file = ZzOpenProfileForReading(ProfilePath(hProfile));
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    return Finish(file, ReadCount(file, pnElementCount));
}

extern "C" BOOL WINAPI GetColorProfileElementTag(HPROFILE hProfile, DWORD dwIndex, PTAGTYPE pTag) {
    if (hProfile == nullptr || !StillOpen(hProfile) || pTag == nullptr) return FALSE;
    const HANDLE file = ZzOpenProfileForReading(ProfilePath(hProfile));
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    return Finish(file, ReadTagAt(file, dwIndex, pTag));
}

extern "C" BOOL WINAPI IsColorProfileTagPresent(HPROFILE hProfile, TAGTYPE tag, PBOOL pbPresent) {
    if (hProfile == nullptr || !StillOpen(hProfile) || pbPresent == nullptr) return FALSE;
    const HANDLE file = ZzOpenProfileForReading(ProfilePath(hProfile));
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    return Finish(file, FindTag(file, tag, pbPresent));
}

// pbReference is neither read nor written.
extern "C" BOOL WINAPI GetColorProfileElement(HPROFILE hProfile, TAGTYPE tag, DWORD dwOffset, PDWORD pcbElement,
                                              PVOID pElement, PBOOL /*pbReference*/) {
    if (hProfile == nullptr || !StillOpen(hProfile) || pcbElement == nullptr) return FALSE;
    const HANDLE file = ZzOpenProfileForReading(ProfilePath(hProfile));
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    return Finish(file, ReadElement(file, tag, dwOffset, pcbElement, pElement));
}
