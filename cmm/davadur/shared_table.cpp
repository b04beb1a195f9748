// One table of entries under one lock. Translations hold an entry (its
// count) and never take the lock while they run.
#include "shared_table.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "shared_context.h"
#include "win32.h"

struct SharedXform {
    XformKey key;
    cmsHTRANSFORM xform;  // NULL for a validation mark
    uint32_t info[2];
    uint32_t holders;
    uint64_t lastUse;
};

namespace {

struct Table {
    CRITICAL_SECTION lock;
    SharedXform* entries[kSharedTableBound];
    size_t count;
    uint64_t clock;
    SharedBytes* bytes;  // every contents some transform holds; unbounded, as they are held
};

// Made on first use and never freed: the module stays loaded once it has
// transforms to share (see SharedContext), and the entries with it.
Table& TheTable() {
    static Table* table = [] {
        KeepModuleLoaded();
        auto* made = new Table{};
        InitializeCriticalSection(&made->lock);
        return made;
    }();
    return *table;
}

bool SameKey(const XformKey& a, const XformKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

SharedXform* Find(Table& table, const XformKey& key) {
    for (size_t i = 0; i < table.count; ++i) {
        if (SameKey(table.entries[i]->key, key)) return table.entries[i];
    }
    return nullptr;
}

// A place for one more entry: a free one, else the one least recently
// used that nobody holds (deleted here). FALSE when all are held.
bool MakeRoom(Table& table, size_t* index) {
    if (table.count < kSharedTableBound) {
        *index = table.count++;
        return true;
    }
    size_t oldest = kSharedTableBound;
    for (size_t i = 0; i < table.count; ++i) {
        const SharedXform* entry = table.entries[i];
        if (entry->holders == 0 && (oldest == kSharedTableBound || entry->lastUse < table.entries[oldest]->lastUse)) {
            oldest = i;
        }
    }
    if (oldest == kSharedTableBound) return false;
    SharedXform* evicted = table.entries[oldest];
    if (evicted->xform != nullptr) cmsDeleteTransform(evicted->xform);
    delete evicted;
    *index = oldest;
    return true;
}

SharedXform* Insert(Table& table, const XformKey& key, cmsHTRANSFORM xform, const uint32_t info[2], uint32_t holders) {
    auto* entry = new (std::nothrow) SharedXform{key, xform, {info[0], info[1]}, holders, ++table.clock};
    if (entry == nullptr) return nullptr;
    size_t index = 0;
    if (!MakeRoom(table, &index)) {
        delete entry;
        return nullptr;
    }
    table.entries[index] = entry;
    return entry;
}

// One more holder of `entry`, now its most recent use; its transform.
void Hold(Table& table, SharedXform* entry, cmsHTRANSFORM* xform) {
    ++entry->holders;
    entry->lastUse = ++table.clock;
    *xform = entry->xform;
}

}  // namespace

SharedXform* AcquireShared(const XformKey& key, cmsHTRANSFORM* xform) {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    SharedXform* entry = Find(table, key);
    if (entry != nullptr) Hold(table, entry, xform);
    LeaveCriticalSection(&table.lock);
    return entry;
}

SharedXform* PublishShared(const XformKey& key, cmsHTRANSFORM* xform) {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    SharedXform* entry = Find(table, key);
    if (entry != nullptr) {
        cmsDeleteTransform(*xform);
        Hold(table, entry, xform);
    } else {
        const uint32_t none[2] = {0, 0};
        entry = Insert(table, key, *xform, none, 1);
    }
    LeaveCriticalSection(&table.lock);
    return entry;
}

void ReleaseShared(SharedXform* entry) {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    --entry->holders;
    LeaveCriticalSection(&table.lock);
}

bool FindValidated(const XformKey& key, uint32_t info[2]) {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    SharedXform* entry = Find(table, key);
    if (entry != nullptr) {
        entry->lastUse = ++table.clock;
        info[0] = entry->info[0];
        info[1] = entry->info[1];
    }
    LeaveCriticalSection(&table.lock);
    return entry != nullptr;
}

void MarkValidated(const XformKey& key, const uint32_t info[2]) {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    if (Find(table, key) == nullptr) Insert(table, key, nullptr, info, 0);
    LeaveCriticalSection(&table.lock);
}

size_t SharedTableSize() {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    const size_t count = table.count;
    LeaveCriticalSection(&table.lock);
    return count;
}

SharedBytes* ShareBytes(const ProfileId& id, unsigned char* data, DWORD size) {
    unsigned char* spare = data;  // freed unless it becomes the copy
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    SharedBytes* found = table.bytes;
    while (found != nullptr && std::memcmp(&found->id, &id, sizeof id) != 0) found = found->next;
    if (found != nullptr) {
        ++found->holders;
    } else {
        found = new (std::nothrow) SharedBytes{id, data, size, 1, table.bytes};
        if (found != nullptr) {
            table.bytes = found;
            spare = nullptr;
        }
    }
    LeaveCriticalSection(&table.lock);
    std::free(spare);
    return found;
}

void ReleaseBytes(SharedBytes* bytes) {
    Table& table = TheTable();
    EnterCriticalSection(&table.lock);
    const bool last = --bytes->holders == 0;
    if (last) {
        SharedBytes** link = &table.bytes;
        while (*link != bytes) link = &(*link)->next;
        *link = bytes->next;
    }
    LeaveCriticalSection(&table.lock);
    if (last) {
        std::free(bytes->data);
        delete bytes;
    }
}
