/*
 * Loads PE DLLs into a Linux process and runs them as Windows would. LoadFile drives a load: Map
 * checks, places and relocates the image, BindImports loads the dependencies and fills the import
 * slots, and then come TLS, page protections and the attach. Modules are counted in one registry,
 * and the last Free hands a module to Release, which undoes those steps. A single recursive lock
 * covers the registry, the thread list and the notifications. A thread has to pass through
 * EnterThread before it runs DLL code; ThreadExit later detaches it.
 */
#include "pe_loader.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "pe_format.h"
#include "teb.h"

namespace zzpe {
namespace {

// Section addresses, recorded protections and mprotect ranges are all counted in pages of this
// size.
constexpr uint32_t kPage = 4096;
// TLS indexes of modules loaded at the same time.
constexpr uint32_t kTlsIndexes = 64;
// Windows' own ERROR_* numbers, handed back through the error pointer of a load.
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorBadExeFormat = 193;
constexpr uint32_t kErrorDllInitFailed = 1114;

constexpr uint32_t kDllProcessDetach = 0, kDllProcessAttach = 1, kDllThreadAttach = 2, kDllThreadDetach = 3;

// PAGE_* values VirtualQuery reports.
constexpr uint32_t kPageNoAccess = 0x01, kPageReadOnly = 0x02, kPageReadWrite = 0x04, kPageExecute = 0x10,
                   kPageExecuteRead = 0x20, kPageExecuteReadWrite = 0x40;

using EntryPoint = int(ZZ_PE_WINAPI*)(void* module, uint32_t reason, void* reserved);
using TlsCallback = void(ZZ_PE_WINAPI*)(void* module, uint32_t reason, void* reserved);

// One loaded DLL. Callers know it by its base address, while device and inode identify its file
// however the path was spelled. The registry lists it from before its imports are bound until
// Release deletes it.
struct PeModule {
    std::string path;
    std::string name;  // file name, for LoadLibraryA of a bare name and GetModuleHandleA
    dev_t device = 0;
    ino_t inode = 0;
    uint8_t* base = nullptr;
    uint32_t size = 0;
    uintptr_t preferredBase = 0;
    // One for each load and one for each entry in another module's dependencies. Free releases the
    // module when the count reaches zero.
    unsigned references = 0;
    EntryPoint entry = nullptr;
    std::vector<uintptr_t> tlsCallbacks;  // VAs, relocated
    bool hasTls = false;
    // Means something only while hasTls is set; otherwise it is 0, an index that may belong to
    // another module.
    uint32_t tlsIndex = 0;
    // Addresses in the mapped image, not RVAs: the initial TLS data to copy for each thread, and
    // the variable that receives the index.
    uintptr_t tlsStart = 0, tlsEnd = 0, tlsIndexAddress = 0;
    uint32_t tlsZeroFill = 0;
    // Each entry owns one reference. A library named by two import descriptors is listed twice and
    // freed twice.
    std::vector<Handle> dependencies;
    // Filled from the section flags and updated by ProtectRegion, so QueryRegion can answer
    // without asking the kernel.
    std::vector<uint32_t> pageProtect;  // PAGE_* per page
    // Set just before the attach callbacks run. Thread notifications and the detach in Release
    // depend on it, so a module that failed earlier hears nothing.
    bool attached = false;
    // Once set it stays set, and Free no longer counts this module down.
    bool pinned = false;
};

struct Registry {
    // It is recursive because LoadFile runs again for dependencies while it is held, and because a
    // DllMain may itself load or free modules on the same thread.
    std::recursive_mutex lock;  // the loader lock: held through every notification
    std::vector<const NativeModule*> natives;
    std::vector<PeModule*> modules;  // in load order
    std::string searchPath;
    bool tlsIndexUsed[kTlsIndexes] = {};  // freed at unload for the next module
};

// Built on first use, so a call made during the static initialization of another file finds it
// ready.
Registry& R() {
    static Registry* registry = new Registry;  // lives to the end: threads detach during exit
    return *registry;
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 0x7F can be.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Accepts both kinds of slash, so "C:\dir\a.dll" gives "a.dll". A path without a slash comes back
// whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares the handle without following it, so a stale or foreign handle just yields nullptr. The
// caller holds the registry lock.
PeModule* FindPe(Handle handle) {
    for (PeModule* m : R().modules)
        if (m->base == handle) return m;
    return nullptr;
}

// A native module's handle is the address of its NativeModule, and a PE module's is its image
// base, so one handle type serves both.
const NativeModule* FindNative(Handle handle) {
    for (const NativeModule* n : R().natives)
        if (n == handle) return n;
    return nullptr;
}

const NativeModule* FindNativeByName(const std::string& name) {
    std::string wanted = Lower(name);
    // A name without a dot gets the default extension: "advapi32" becomes "advapi32.dll" and
    // matches "ADVAPI32.dll".
    if (wanted.find('.') == std::string::npos) wanted += ".dll";
    for (const NativeModule* n : R().natives)
        if (Lower(n->name) == wanted) return n;
    return nullptr;
}

// --- per-thread state -------------------------------------------------

struct ThreadState {
    // A mapping of its own, not part of this struct, because it has to outlive the struct when the
    // thread ends.
    Teb* teb = nullptr;
    // TEB.ThreadLocalStoragePointer points here: a fixed array, so that it
    // never moves under DLL code of the thread while another thread loads
    // a module and hands this thread a block.
    void* tlsBlocks[kTlsIndexes] = {};
};

// Non-null marks a thread that has been through EnterThread.
thread_local ThreadState* currentThread = nullptr;
// The key exists for its destructor: pthreads calls ThreadExit with the stored state when the
// thread ends.
pthread_key_t threadKey;
std::once_flag threadKeyOnce;

// TLS callbacks come before the entry point for every reason. The entry point's result is dropped
// here, so LoadFile makes the process attach calls itself, where a zero result has to fail the
// load.
void Notify(PeModule* m, uint32_t reason) {
    for (uintptr_t callback : m->tlsCallbacks) reinterpret_cast<TlsCallback>(callback)(m->base, reason, nullptr);
    if (m->entry != nullptr) m->entry(m->base, reason, nullptr);
}

void GiveTlsBlock(ThreadState* thread, PeModule* m) {
    if (!m->hasTls) return;
    const uintptr_t data = m->tlsEnd - m->tlsStart;
    // The block is the initial data followed by zeros. With 24 bytes of data and a zero fill of 8
    // it asks for 33; the extra byte keeps the size above zero, so a null result can only mean
    // that memory ran out.
    auto* block = static_cast<uint8_t*>(calloc(1, data + m->tlsZeroFill + 1));
    if (block == nullptr) abort();
    if (data != 0) memcpy(block, reinterpret_cast<const void*>(m->tlsStart), data);
    thread->tlsBlocks[m->tlsIndex] = block;
}

// Without the hasTls test this would free the block at index 0, which may be another module's. The
// slot is cleared because the index is handed out again.
void DropTlsBlock(ThreadState* thread, PeModule* m) {
    if (!m->hasTls) return;
    free(thread->tlsBlocks[m->tlsIndex]);
    thread->tlsBlocks[m->tlsIndex] = nullptr;
}

// Guarded by the registry lock, and like the registry not destroyed, since threads may still
// detach while the process exits.
std::vector<ThreadState*>& Threads() {
    static auto* threads = new std::vector<ThreadState*>;
    return *threads;
}

void ThreadExit(void* state) {
    auto* thread = static_cast<ThreadState*>(state);
    {
        std::lock_guard<std::recursive_mutex> guard(R().lock);
        // Set again so that a detach callback that comes back into EnterThread finds this state
        // and does not build a second one.
        currentThread = thread;
        // Modules hear of the detach in reverse load order. A module's block is freed after its
        // own notification, as its code may still use its thread-local data there.
        for (auto it = R().modules.rbegin(); it != R().modules.rend(); ++it) {
            if ((*it)->attached) Notify(*it, kDllThreadDetach);
            DropTlsBlock(thread, *it);
        }
        // Off the list before the state is deleted; otherwise the next module with TLS would store
        // a block into freed memory.
        auto& threads = Threads();
        threads.erase(std::remove(threads.begin(), threads.end(), thread), threads.end());
    }
    currentThread = nullptr;
    // The TEB stays mapped: %fs (%gs) still selects it until the thread is gone.
    delete thread;
}

}  // namespace

// Gives the calling thread a TEB and the TLS blocks of the loaded modules, then tells those
// modules about it. Later calls on the same thread return at once.
void EnterThread() {
    // A thread started by pthread_create inherits its creator's %fs and
    // thread-area entries: until its first call here it would see its
    // creator's TEB.
    if (currentThread != nullptr) return;
    std::call_once(threadKeyOnce, [] { pthread_key_create(&threadKey, ThreadExit); });
    auto* thread = new ThreadState;
    void* page = mmap(nullptr, sizeof(Teb), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) abort();
    thread->teb = static_cast<Teb*>(page);
    // The TEB receives the address of the block array, so the thread state has to exist first and
    // must not move afterwards.
    InitTeb(thread->teb, reinterpret_cast<uintptr_t>(thread->tlsBlocks));
    // Comes before any notification, because DLL code reads the TEB through the segment register.
    InstallTeb(thread->teb);
    // Also set before the notifications: a DllMain that calls back into the loader then returns
    // early from EnterThread.
    currentThread = thread;
    pthread_setspecific(threadKey, thread);

    // Joining the thread list and walking the modules happen under one hold of the lock. A module
    // loaded on another thread is therefore either in this walk or finds the thread in the list
    // and gives it a block, with none missed or given twice.
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Threads().push_back(thread);
    for (PeModule* m : R().modules) {
        GiveTlsBlock(thread, m);
        if (m->attached) Notify(m, kDllThreadAttach);
    }
}

// Keeps the pointer and uses it as the module's handle, so the object has to last as long as the
// process.
void RegisterNativeModule(const NativeModule* module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    R().natives.push_back(module);
}

// Directories separated by colons. LoadDependency tries them after the importer's own directory;
// LoadByName takes its own list instead.
void SetSearchPath(const std::string& directories) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    R().searchPath = directories;
}

namespace {

// --- image checks -----------------------------------------------------

// The raw file with bounds-checked views.
struct File {
    std::vector<uint8_t> bytes;
    // Subtracts instead of adding, so huge values cannot wrap. With 100 bytes, offset 96 and
    // length 4 pass, length 5 fails, and offset 101 fails before the subtraction.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    }
};

// An image being loaded: every RVA the tables hold is checked against the
// image size before it is followed.
struct Image {
    uint8_t* base;
    uint32_t size;
    // Takes 64-bit values so that callers can pass sums and products that would overflow 32 bits.
    bool Has(uint64_t rva, uint64_t length) const { return rva <= size && length <= size - rva; }
    // Does no checking of its own: a range has to pass Has first.
    template <typename T>
    T* At(uint32_t rva) const {
        return reinterpret_cast<T*>(base + rva);
    }
    // A NUL-terminated string inside the image, or nullptr.
    const char* String(uint32_t rva) const {
        if (!Has(rva, 1)) return nullptr;
        // Looks for the NUL no further than the end of the image, so text that runs up to the end
        // unterminated counts as no string.
        const void* end = memchr(base + rva, 0, size - rva);
        return end == nullptr ? nullptr : reinterpret_cast<const char*>(base + rva);
    }
};

// Writes through the caller's pointers, so both must be valid. It keeps a copy of the path, which
// lets it report after the module is deleted.
struct Failure {
    std::string* message;
    uint32_t* error;
    std::string path;
    // Returns nullptr so that a caller can fail in one statement; functions returning bool append
    // ", false". The file name goes in front, and a dependency's message gets the importer's name
    // too, as in "probe.dll: dep.dll: not found".
    Handle Fail(uint32_t code, const std::string& what) {
        *message = BaseName(path) + ": " + what;
        *error = code;
        return nullptr;
    }
};

uint32_t PageProtect(uint32_t characteristics) {
    const bool x = characteristics & kSectionExecute, r = characteristics & kSectionRead,
               w = characteristics & kSectionWrite;
    // Execute is decided first, then write, then read. Read with execute gives 0x20; a writable
    // section gives 0x04 even without the read flag, as there is no write-only protection.
    if (x) return w ? kPageExecuteReadWrite : (r ? kPageExecuteRead : kPageExecute);
    if (w) return kPageReadWrite;
    return r ? kPageReadOnly : kPageNoAccess;
}

int PosixProtect(uint32_t protect) {
    switch (protect) {
    case kPageReadOnly:
        return PROT_READ;
    case kPageReadWrite:
        return PROT_READ | PROT_WRITE;
    case kPageExecute:
        return PROT_EXEC;
    case kPageExecuteRead:
        return PROT_READ | PROT_EXEC;
    case kPageExecuteReadWrite:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    // The image is a private mapping, so the two copy-on-write kinds can be plain writable pages.
    case 0x08:
        return PROT_READ | PROT_WRITE;  // PAGE_WRITECOPY
    case 0x80:
        return PROT_READ | PROT_WRITE | PROT_EXEC;  // PAGE_EXECUTE_WRITECOPY
    default:
        // Reached by kPageNoAccess and by unknown values alike; ProtectRegion tells the two apart.
        return PROT_NONE;
    }
}

void Unmap(PeModule* m) {
    if (m->base != nullptr) munmap(m->base, m->size);
    m->base = nullptr;
}

void* ExportOf(const NativeModule* n, const char* name) {
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) return nullptr;  // native modules export by name only
    // Export names are compared with case, unlike module names.
    for (size_t i = 0; i < n->count; ++i)
        if (strcmp(n->exports[i].name, name) == 0) return n->exports[i].address;
    return nullptr;
}

// Declared early because the calls form a ring: a forwarder or an import loads a module, and
// loading one binds imports again.
Handle LoadDependency(const std::string& name, const std::string& importerDir, std::string* message, uint32_t* error);

// The export `name` (or ordinal) of a PE module. A forwarder ("DLL.Name"
// or "DLL.#7") loads its target, which stays referenced by `m`.
void* ExportOf(PeModule* m, const char* name, int depth = 0) {
    const Image image{m->base, m->size};
    auto* nt = image.At<OptionalHeader>(image.At<DosHeader>(0)->e_lfanew + 4 + sizeof(FileHeader));
    const DataDirectory dir = nt->Directory[kDirExport];
    // The mapped header is the file's own, without the clearing ReadHeaders does in its copy, so
    // the directory count has to be tested here.
    if (nt->NumberOfRvaAndSizes <= kDirExport || dir.Size < sizeof(ExportDirectory) ||
        !image.Has(dir.VirtualAddress, dir.Size))
        return nullptr;
    const auto* exports = image.At<ExportDirectory>(dir.VirtualAddress);
    // The product is taken in 64 bits; in 32 bits a count of 0x40000001 would wrap to 4 bytes and
    // pass.
    if (!image.Has(exports->AddressOfFunctions, uint64_t{exports->NumberOfFunctions} * 4)) return nullptr;
    const auto* functions = image.At<uint32_t>(exports->AddressOfFunctions);
    // Stays at this value when nothing matches, and then fails the range test below.
    uint32_t index = UINT32_MAX;
    if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
        const uint32_t ordinal = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
        // Ordinals count from Base: with a Base of 5, ordinal 5 is index 0. A smaller ordinal
        // leaves the index unset.
        if (ordinal >= exports->Base) index = ordinal - exports->Base;
    } else {
        if (!image.Has(exports->AddressOfNames, uint64_t{exports->NumberOfNames} * 4) ||
            !image.Has(exports->AddressOfNameOrdinals, uint64_t{exports->NumberOfNames} * 2))
            return nullptr;
        const auto* names = image.At<uint32_t>(exports->AddressOfNames);
        const auto* ordinals = image.At<uint16_t>(exports->AddressOfNameOrdinals);
        // A linear search, so the result does not depend on the name table being sorted.
        for (uint32_t i = 0; i < exports->NumberOfNames; ++i) {
            const char* candidate = image.String(names[i]);
            if (candidate != nullptr && strcmp(candidate, name) == 0) {
                // The ordinal table holds indexes into the function table with Base already taken
                // off.
                index = ordinals[i];
                break;
            }
        }
    }
    // A zero RVA marks an unused ordinal, which counts as not exported.
    if (index >= exports->NumberOfFunctions || functions[index] == 0 || !image.Has(functions[index], 1)) return nullptr;
    const uint32_t rva = functions[index];
    // The position decides the kind. With a directory of 0x200 bytes at 0x5000, RVA 0x1010 is the
    // export itself, while 0x5180 lies inside and is a forwarder's text.
    if (rva < dir.VirtualAddress || rva >= dir.VirtualAddress + dir.Size) return m->base + rva;

    // A forwarder: the RVA names a string inside the export directory.
    const char* forward = image.String(rva);
    // The depth limit ends a ring of forwarders that lead to one another.
    if (forward == nullptr || depth > 8) return nullptr;
    // Splits at the last dot, so a module name may contain dots itself.
    const char* dot = strrchr(forward, '.');
    if (dot == nullptr || dot == forward || dot[1] == '\0') return nullptr;
    const std::string target(forward, dot);
    std::string message;
    uint32_t error = 0;
    const std::string dir0 = m->path.substr(0, m->path.find_last_of('/') + 1);
    Handle module = LoadDependency(target, dir0, &message, &error);
    if (module == nullptr) return nullptr;
    // The target stays loaded while `m` is; one reference is enough.
    if (std::find(m->dependencies.begin(), m->dependencies.end(), module) != m->dependencies.end()) {
        // LoadDependency took another reference to a module that is already held, so the extra one
        // is given back.
        Free(module);
    } else {
        m->dependencies.push_back(module);
    }
    // After "#" comes an ordinal: "#7" becomes the pointer value 7, which the lookup tells from a
    // name because it is below 0x10000.
    const char* symbol = dot + 1;
    if (symbol[0] == '#')
        symbol = reinterpret_cast<const char*>(static_cast<uintptr_t>(strtoul(symbol + 1, nullptr, 10)));
    if (const NativeModule* n = FindNative(module)) return ExportOf(n, symbol);
    return ExportOf(FindPe(module), symbol, depth + 1);
}

// The file details come from the same open descriptor as the bytes, so the recorded identity
// belongs to what was read. Anything but a regular file fails.
bool ReadWholeFile(const std::string& path, File* file, struct stat* st) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fstat(fd, st) == 0 && S_ISREG(st->st_mode);
    if (ok) {
        file->bytes.resize(static_cast<size_t>(st->st_size));
        size_t done = 0;
        while (ok && done < file->bytes.size()) {
            const ssize_t got = read(fd, file->bytes.data() + done, file->bytes.size() - done);
            // A read may deliver less than asked, hence the loop. Zero means that the file ended
            // before its stated size, and it fails like an error.
            ok = got > 0;
            if (ok) done += static_cast<size_t>(got);
        }
    }
    close(fd);
    return ok;
}

// What Map reads from the file before it maps anything: the file and
// optional headers and the section table, each checked against the file.
struct Headers {
    // Copies rather than pointers into the file, so alignment does not matter and absent
    // directories can be cleared.
    FileHeader file;
    OptionalHeader optional;
    std::vector<SectionHeader> sections;
};

// The order of the checks matters: each one covers the bytes that the following steps read.
bool ReadHeaders(const File& file, Headers* h, Failure& f) {
    auto fail = [&](const char* what) { return f.Fail(kErrorBadExeFormat, what), false; };
    if (!file.Has(0, sizeof(DosHeader))) return fail("shorter than a DOS header");
    DosHeader dos;
    memcpy(&dos, file.bytes.data(), sizeof dos);
    if (dos.e_magic != kDosMagic) return fail("no MZ signature");
    if (!file.Has(dos.e_lfanew, 4 + sizeof(FileHeader))) return fail("PE header outside the file");
    uint32_t signature;
    FileHeader& fh = h->file;
    memcpy(&signature, &file.bytes[dos.e_lfanew], 4);
    memcpy(&fh, &file.bytes[dos.e_lfanew + 4], sizeof fh);
    if (signature != kPeSignature) return fail("no PE signature");
    if (fh.Machine != Native::kMachine)
        return f.Fail(kErrorBadExeFormat, std::string("not an ") + Native::kName + " image"), false;
    if (!(fh.Characteristics & kFileDll)) return fail("not a DLL");
    const uint64_t optAt = uint64_t{dos.e_lfanew} + 4 + sizeof(FileHeader);
    if (fh.SizeOfOptionalHeader < offsetof(OptionalHeader, Directory) || !file.Has(optAt, fh.SizeOfOptionalHeader))
        return fail("optional header outside the file");
    OptionalHeader& opt = h->optional;
    // Cleared first, because the file's header may be shorter than the struct and the rest must
    // read as zero.
    opt = OptionalHeader{};
    memcpy(&opt, &file.bytes[optAt], std::min<size_t>(fh.SizeOfOptionalHeader, sizeof opt));
    if (opt.Magic != Native::kMagic)
        return fail(Native::kMagic == kOptionalMagicPe32 ? "not a PE32 optional header"
                                                         : "not a PE32+ optional header");
    // Counts above 16 are cut to 16. In PE32+ the table begins at 112, so 16 entries need an
    // optional header of 240 bytes.
    const uint32_t directories = std::min<uint32_t>(opt.NumberOfRvaAndSizes, kDirectoryCount);
    if (offsetof(OptionalHeader, Directory) + uint64_t{directories} * sizeof(DataDirectory) > fh.SizeOfOptionalHeader)
        return fail("data directories outside the optional header");
    // Entries beyond the stated count become zero, so later steps can take a size of zero to mean
    // that the table is absent.
    for (uint32_t i = directories; i < kDirectoryCount; ++i) opt.Directory[i] = DataDirectory{};
    // Protections apply to whole pages, so sections have to start on page boundaries.
    if (opt.SectionAlignment < kPage || opt.SectionAlignment % kPage != 0 || opt.ImageBase % kPage != 0)
        return fail("section alignment or image base not page-aligned");
    // The limit of 1 GiB also keeps the 32-bit rounding to whole pages from overflowing.
    if (opt.SizeOfImage == 0 || opt.SizeOfImage > (1u << 30)) return fail("image size out of range");
    const uint64_t sectionsAt = optAt + fh.SizeOfOptionalHeader;
    const uint64_t sectionsSize = uint64_t{fh.NumberOfSections} * sizeof(SectionHeader);
    if (fh.NumberOfSections == 0 || !file.Has(sectionsAt, sectionsSize)) return fail("section table outside the file");
    // MapSections copies SizeOfHeaders bytes, and ExportOf, BindImports and FunctionEntry read the
    // headers again from memory, so all of them must lie in that part.
    if (opt.SizeOfHeaders > opt.SizeOfImage || !file.Has(0, opt.SizeOfHeaders) ||
        sectionsAt + sectionsSize > opt.SizeOfHeaders)
        return fail("headers larger than the file or the image");
    h->sections.resize(fh.NumberOfSections);
    memcpy(h->sections.data(), &file.bytes[sectionsAt], sectionsSize);
    for (const SectionHeader& s : h->sections) {
        // The larger of the two sizes counts, held in 64 bits so that adding the address cannot
        // wrap.
        const uint64_t span = std::max(s.VirtualSize, s.SizeOfRawData);
        // A name of exactly eight characters has no NUL, so its length has to be bounded.
        const std::string name(s.Name, strnlen(s.Name, 8));
        if (s.VirtualAddress % kPage != 0 || s.VirtualAddress < opt.SizeOfHeaders ||
            s.VirtualAddress + span > opt.SizeOfImage)
            return f.Fail(kErrorBadExeFormat, "section " + name + " outside the image"), false;
        // A section without file data may carry any pointer, since nothing is copied for it.
        if (s.SizeOfRawData != 0 && !file.Has(s.PointerToRawData, s.SizeOfRawData))
            return f.Fail(kErrorBadExeFormat, "section " + name + " data outside the file"), false;
    }
    return true;
}

// The image in memory, at the preferred base when it is free (and not
// refused), with its headers and section data copied in; nullptr when no
// memory is left.
PeModule* MapSections(const std::string& path, const File& file, const struct stat& st, const Headers& h,
                      const LoadOptions& options) {
    // Rounds up to whole pages: 0x5001 becomes 0x6000.
    const uint32_t size = (h.optional.SizeOfImage + kPage - 1) / kPage * kPage;
    void* at = MAP_FAILED;
    if (!options.forceRelocation) {
        void* const preferred = reinterpret_cast<void*>(h.optional.ImageBase);
        // MAP_FIXED_NOREPLACE fails where plain MAP_FIXED would replace whatever is mapped there.
        // The memory stays writable until ApplyProtection, as sections, relocations and imports
        // are still to be written.
        at = mmap(preferred, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (at != MAP_FAILED && at != preferred) {
            munmap(at, size);  // a kernel without MAP_FIXED_NOREPLACE took it as a hint
            at = MAP_FAILED;
        }
    }
    if (at == MAP_FAILED) at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    auto* m = new PeModule;
    m->path = path;
    m->name = BaseName(path);
    m->device = st.st_dev;
    m->inode = st.st_ino;
    m->base = static_cast<uint8_t*>(at);
    m->size = size;
    m->preferredBase = h.optional.ImageBase;
    memcpy(m->base, file.bytes.data(), h.optional.SizeOfHeaders);
    for (const SectionHeader& s : h.sections) {
        // File data is often padded past the section's real size. With VirtualSize 0x123 and 0x200
        // bytes in the file, 0x123 are copied; where VirtualSize is the larger, the rest stays
        // zero from the fresh mapping.
        const uint32_t raw = s.VirtualSize != 0 ? std::min(s.SizeOfRawData, s.VirtualSize) : s.SizeOfRawData;
        if (raw != 0) memcpy(m->base + s.VirtualAddress, &file.bytes[s.PointerToRawData], raw);
    }
    // Page protections, recorded now, applied after the imports are bound.
    m->pageProtect.assign(size / kPage, kPageReadOnly);
    for (const SectionHeader& s : h.sections) {
        const uint32_t span = std::max(s.VirtualSize, s.SizeOfRawData);
        // The end is rounded up: a span of 0x1001 bytes at 0x2000 covers pages 2 and 3. Headers
        // and gaps keep the read-only default.
        for (uint32_t p = s.VirtualAddress / kPage; p < (s.VirtualAddress + span + kPage - 1) / kPage; ++p)
            m->pageProtect[p] = PageProtect(s.Characteristics);
    }
    return m;
}

// Base relocations, when the image is not at its preferred base: HIGHLOW
// (32-bit addresses) in PE32, DIR64 (64-bit) in PE32+.
bool Relocate(PeModule* m, const Headers& h, Failure& f) {
    const Image image{m->base, m->size};
    using Address = Native::Thunk;  // pointer-sized
    // Unsigned arithmetic makes a move downwards work too. In 32 bits, from 0x10000000 to
    // 0x0F000000 the delta is 0xFF000000, and adding it wraps to the right address.
    const Address delta = static_cast<Address>(reinterpret_cast<uintptr_t>(m->base) - h.optional.ImageBase);
    const DataDirectory relocs = h.optional.Directory[kDirBaseReloc];
    if (delta == 0) return true;
    auto fail = [&](const std::string& what) { return f.Fail(kErrorBadExeFormat, what), false; };
    if ((h.file.Characteristics & kFileRelocsStripped) || relocs.Size == 0)
        return fail("preferred base taken and the image has no relocations");
    if (!image.Has(relocs.VirtualAddress, relocs.Size)) return fail("relocation table outside the image");
    for (uint32_t offset = 0; offset + sizeof(BaseRelocationBlock) <= relocs.Size;) {
        BaseRelocationBlock block;
        memcpy(&block, m->base + relocs.VirtualAddress + offset, sizeof block);
        // The lower bound guarantees that the loop advances, and the upper one keeps the entries
        // inside the table.
        if (block.SizeOfBlock < sizeof block || block.SizeOfBlock > relocs.Size - offset || block.SizeOfBlock % 2)
            return fail("relocation block size out of range");
        const auto* entries = reinterpret_cast<const uint16_t*>(m->base + relocs.VirtualAddress + offset +
                                                                sizeof block);
        for (uint32_t i = 0; i < (block.SizeOfBlock - sizeof block) / 2; ++i) {
            // The top 4 bits are the type and the low 12 an offset in the block's page: entry
            // 0x3024 in a block at 0x2000 is type 3 at RVA 0x2024.
            const uint16_t type = entries[i] >> 12;
            const uint32_t rva = block.VirtualAddress + (entries[i] & 0x0FFF);
            // Entries of this type are padding that fills up a block.
            if (type == kRelAbsolute) continue;
            if (type != Native::kRelocation) return fail("relocation type " + std::to_string(type) + " unsupported");
            if (!image.Has(rva, sizeof(Address))) return fail("relocation outside the image");
            Address value;
            // Copied bytewise because the address to patch need not be aligned.
            memcpy(&value, m->base + rva, sizeof value);
            value += delta;
            memcpy(m->base + rva, &value, sizeof value);
        }
        offset += block.SizeOfBlock;
    }
    return true;
}

// The TLS directory (the template and callbacks, with relocated addresses)
// and the entry point.
bool ReadTlsAndEntry(PeModule* m, const Headers& h, Failure& f) {
    const Image image{m->base, m->size};
    auto fail = [&](const char* what) { return f.Fail(kErrorBadExeFormat, what), false; };
    const DataDirectory tls = h.optional.Directory[kDirTls];
    if (tls.Size != 0) {
        using TlsDirectory = Native::TlsDirectory;
        if (tls.Size < sizeof(TlsDirectory) || !image.Has(tls.VirtualAddress, sizeof(TlsDirectory)))
            return fail("TLS directory outside the image");
        const auto* t = image.At<TlsDirectory>(tls.VirtualAddress);
        const uintptr_t lo = reinterpret_cast<uintptr_t>(m->base);
        // Turns an address into an RVA for the check. Testing against the base first keeps the
        // subtraction from wrapping.
        auto inside = [&](uintptr_t va, uint64_t length) { return va >= lo && image.Has(va - lo, length); };
        if (t->EndAddressOfRawData < t->StartAddressOfRawData ||
            (t->StartAddressOfRawData != 0 &&
             !inside(t->StartAddressOfRawData, t->EndAddressOfRawData - t->StartAddressOfRawData)) ||
            !inside(t->AddressOfIndex, 4) || t->SizeOfZeroFill > (1u << 24))
            return fail("TLS directory fields outside the image");
        m->hasTls = true;
        m->tlsStart = t->StartAddressOfRawData;
        m->tlsEnd = t->EndAddressOfRawData;
        m->tlsZeroFill = t->SizeOfZeroFill;
        m->tlsIndexAddress = t->AddressOfIndex;
        if (t->AddressOfCallBacks != 0) {
            // The list ends at a null entry and has no stored length, so each slot is checked
            // before it is read.
            for (uintptr_t va = t->AddressOfCallBacks;; va += sizeof(uintptr_t)) {
                if (!inside(va, sizeof(uintptr_t))) return fail("TLS callback list outside the image");
                uintptr_t callback;
                memcpy(&callback, reinterpret_cast<void*>(va), sizeof callback);
                if (callback == 0) break;
                if (!inside(callback, 1)) return fail("TLS callback outside the image");
                m->tlsCallbacks.push_back(callback);
            }
        }
    }
    // Zero is valid and means that the DLL has no entry point to call.
    if (h.optional.AddressOfEntryPoint != 0) {
        if (!image.Has(h.optional.AddressOfEntryPoint, 1)) return fail("entry point outside the image");
        m->entry = reinterpret_cast<EntryPoint>(m->base + h.optional.AddressOfEntryPoint);
    }
    return true;
}

// The checked headers, the mapped image, its relocations, its TLS
// directory and entry point: a module not yet bound or attached.
Handle Map(const std::string& path, const File& file, const struct stat& st, const LoadOptions& options, Failure& f) {
    Headers h;
    if (!ReadHeaders(file, &h, f)) return nullptr;
    PeModule* m = MapSections(path, file, st, h, options);
    if (m == nullptr)
        return f.Fail(8,
                      "cannot map " + std::to_string((h.optional.SizeOfImage + kPage - 1) / kPage * kPage) + " bytes");
    // The module is not registered and holds no dependencies yet, so unmapping and deleting it is
    // enough; Release is not needed.
    if (!Relocate(m, h, f) || !ReadTlsAndEntry(m, h, f)) {
        Unmap(m);
        delete m;
        return nullptr;
    }
    // Returns the PeModule itself as the handle, not the image base. LoadFile casts it back, and
    // it must not reach other callers.
    return m;
}

// Resolves each imported library and writes the addresses into the import slots. When it fails
// halfway, the dependencies recorded so far stay in the module, and Release frees them.
bool BindImports(PeModule* m, Failure& f) {
    const Image image{m->base, m->size};
    auto* opt = image.At<OptionalHeader>(image.At<DosHeader>(0)->e_lfanew + 4 + sizeof(FileHeader));
    const DataDirectory dir = opt->NumberOfRvaAndSizes > kDirImport ? opt->Directory[kDirImport] : DataDirectory{};
    if (dir.Size == 0) return true;
    // For a path without a slash, npos + 1 is 0 and the directory is empty, so names are looked up
    // relative to the current directory.
    const std::string importerDir = m->path.substr(0, m->path.find_last_of('/') + 1);
    // The table ends at a descriptor whose Name and FirstThunk are zero, not at the directory's
    // size, so each one is checked before it is read.
    for (uint32_t at = dir.VirtualAddress;; at += sizeof(ImportDescriptor)) {
        if (!image.Has(at, sizeof(ImportDescriptor)))
            return f.Fail(kErrorBadExeFormat, "import table outside the image"), false;
        const ImportDescriptor d = *image.At<ImportDescriptor>(at);
        if (d.Name == 0 && d.FirstThunk == 0) break;
        const char* library = image.String(d.Name);
        if (library == nullptr) return f.Fail(kErrorBadExeFormat, "import library name outside the image"), false;
        std::string message;
        uint32_t error = 0;
        Handle dependency = LoadDependency(library, importerDir, &message, &error);
        if (dependency == nullptr) return f.Fail(error, message), false;
        // Recorded before the thunks are looked at, so that a failure below gives this reference
        // back.
        m->dependencies.push_back(dependency);
        const NativeModule* native = FindNative(dependency);
        // Without a separate lookup table, the slots themselves hold the names. That works because
        // a slot is read before it is overwritten.
        const uint32_t lookup = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
        using Thunk = Native::Thunk;
        for (uint32_t i = 0;; ++i) {
            if (!image.Has(lookup + uint64_t{i} * sizeof(Thunk), sizeof(Thunk)) ||
                !image.Has(d.FirstThunk + uint64_t{i} * sizeof(Thunk), sizeof(Thunk)))
                return f.Fail(kErrorBadExeFormat, std::string("import thunks of ") + library + " outside the image"),
                       false;
            const Thunk thunk = *image.At<Thunk>(static_cast<uint32_t>(lookup + i * sizeof(Thunk)));
            if (thunk == 0) break;
            std::string symbol;
            const char* key;
            // The top bit marks an ordinal: on x64, 0x8000000000000005 gives key 5 and the text
            // "#5".
            if (thunk & kOrdinalFlag) {
                key = reinterpret_cast<const char*>(static_cast<uintptr_t>(thunk & 0xFFFF));
                symbol = "#" + std::to_string(thunk & 0xFFFF);
            } else {
                const char* name = image.String(static_cast<uint32_t>(thunk) + 2);  // after the 16-bit hint
                if (name == nullptr)
                    return f.Fail(kErrorBadExeFormat,
                                  std::string("import name from ") + library + " outside the image"),
                           false;
                key = name;
                symbol = name;
            }
            void* address = native != nullptr ? ExportOf(native, key) : ExportOf(FindPe(dependency), key);
            if (address == nullptr) {
                // A PE dependency without the export refuses the load. A native module gets a stub
                // that aborts when called, so a DLL can still load if it merely lists a function
                // no shim has.
                if (native == nullptr)
                    return f.Fail(kErrorProcNotFound, std::string(library) + " has no export " + symbol), false;
                address = MissingImportStub(library, symbol);
            }
            *image.At<Thunk>(static_cast<uint32_t>(d.FirstThunk +
                                                   i * sizeof(Thunk))) = reinterpret_cast<Thunk>(address);
        }
    }
    return true;
}

// Joins neighbouring pages of equal protection into one mprotect call: read-only, execute,
// execute, read-write takes three calls. It must run after the imports and the TLS index are
// written, as those places may become read-only.
void ApplyProtection(PeModule* m) {
    for (uint32_t p = 0; p < m->pageProtect.size();) {
        uint32_t q = p;
        while (q < m->pageProtect.size() && m->pageProtect[q] == m->pageProtect[p]) ++q;
        mprotect(m->base + p * kPage, (q - p) * kPage, PosixProtect(m->pageProtect[p]));
        p = q;
    }
}

void Release(PeModule* m) {
    if (m->attached) {
        // Cleared before the notification, so that the module cannot be told of its detach twice.
        m->attached = false;
        Notify(m, kDllProcessDetach);
    }
    // After the detach, whose code may still use its thread-local data, and before the index is
    // offered to another module.
    for (ThreadState* thread : Threads()) DropTlsBlock(thread, m);
    if (m->hasTls) R().tlsIndexUsed[m->tlsIndex] = false;
    auto& modules = R().modules;
    // Off the list before the dependencies are freed, so that nothing run by their detach can find
    // this module by handle or name.
    modules.erase(std::remove(modules.begin(), modules.end(), m), modules.end());
    // Dependencies go after the module's own detach, newest first.
    for (auto it = m->dependencies.rbegin(); it != m->dependencies.rend(); ++it) Free(*it);
    Unmap(m);
    delete m;
}

Handle LoadFile(const std::string& path, const LoadOptions& options, std::string* message, uint32_t* error) {
    // Comes before the lock and the load, so that this thread is in the list when the new module
    // hands out TLS blocks.
    EnterThread();
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    Failure f{message, error, path};
    File file;
    struct stat st;
    if (!ReadWholeFile(path, &file, &st)) return f.Fail(kErrorModNotFound, "cannot read the file");
    for (PeModule* m : R().modules) {
        // The same file under another path, or through a link, is the same module: it gains a
        // reference, and the options have no effect.
        if (m->device == st.st_dev && m->inode == st.st_ino) {
            ++m->references;
            return m->base;
        }
    }
    Handle mapped = Map(path, file, st, options, f);
    if (mapped == nullptr) return nullptr;
    auto* m = static_cast<PeModule*>(mapped);
    m->references = 1;
    R().modules.push_back(m);  // visible before its imports, so a cycle ends here
    // Kept aside so that a Release after a failed binding does not drop blocks or free an index
    // this module was not given.
    const bool hasTls = m->hasTls;
    m->hasTls = false;  // no index, no blocks until the imports are bound
    if (!BindImports(m, f)) {
        Release(m);
        return nullptr;
    }
    m->hasTls = hasTls;
    if (m->hasTls) {
        // Takes the lowest free index.
        uint32_t index = 0;
        while (index < kTlsIndexes && R().tlsIndexUsed[index]) ++index;
        if (index == kTlsIndexes) {
            // No index was assigned, so Release must skip the TLS steps.
            m->hasTls = false;
            Release(m);
            return f.Fail(8, "out of TLS indexes");
        }
        R().tlsIndexUsed[index] = true;
        m->tlsIndex = index;
        // The DLL's code reads its index from this variable. The write has to precede
        // ApplyProtection and the first callback.
        memcpy(reinterpret_cast<void*>(m->tlsIndexAddress), &m->tlsIndex, 4);
        // Serves the threads that already exist; threads that come later get their block in
        // EnterThread.
        for (ThreadState* thread : Threads()) GiveTlsBlock(thread, m);
    }
    ApplyProtection(m);
    // Set before the calls, so that a refused attach still gets its detach from Release.
    m->attached = true;
    for (uintptr_t callback : m->tlsCallbacks)
        reinterpret_cast<TlsCallback>(callback)(m->base, kDllProcessAttach, nullptr);
    if (m->entry != nullptr && m->entry(m->base, kDllProcessAttach, nullptr) == 0) {
        Release(m);  // the refused attach is followed by the detach, as Windows does
        return f.Fail(kErrorDllInitFailed, "the entry point refused DLL_PROCESS_ATTACH");
    }
    return m->base;
}

// Native modules win, then a loaded module with the same file name, whatever its directory, then
// the importer's directory and the search path. A PE result carries a new reference that the
// caller must give back; a native one is not counted.
Handle LoadDependency(const std::string& name, const std::string& importerDir, std::string* message, uint32_t* error) {
    if (const NativeModule* n = FindNativeByName(name)) return const_cast<NativeModule*>(n);
    const std::string lower = Lower(name);
    for (PeModule* m : R().modules) {
        if (Lower(m->name) == lower) {
            ++m->references;
            return m->base;
        }
    }
    std::vector<std::string> dirs{importerDir};
    const std::string& path = R().searchPath;
    for (size_t at = 0; at <= path.size();) {
        const size_t colon = std::min(path.find(':', at), path.size());
        // Empty parts are skipped: "/a::/b" adds "/a/" and "/b/", and an empty path adds nothing.
        if (colon > at) dirs.push_back(path.substr(at, colon - at) + "/");
        at = colon + 1;
    }
    for (const std::string& dir : dirs) {
        struct stat st;
        // The first directory that has the name decides. If that file fails to load, its error is
        // returned and later directories are not tried.
        if (stat((dir + name).c_str(), &st) == 0) return LoadFile(dir + name, LoadOptions{}, message, error);
    }
    *message = name + ": not found (needed by a module in " + importerDir + ")";
    *error = kErrorModNotFound;
    return nullptr;
}

}  // namespace

Handle Load(const std::string& path, const LoadOptions& options, std::string* message, uint32_t* error) {
    return LoadFile(path, options, message, error);
}

Handle LoadByName(const char* name, const std::string& directories, std::string* message, uint32_t* error) {
    EnterThread();
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    std::string text(name);
    if (text.find_first_of("/\\") != std::string::npos) {
        // A path as given, then, when its file name has no extension, with
        // ".dll" (as Windows appends it) and with the platform layer's ".so".
        std::replace(text.begin(), text.end(), '\\', '/');
        // Searches from the last slash on, so dots in directory names do not count:
        // "../plugins/audio" has no extension.
        if (text.find('.', text.rfind('/')) == std::string::npos) {
            for (const char* suffix : {"", ".dll", ".so"}) {
                struct stat st;
                if (stat((text + suffix).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    return LoadFile(text + suffix, LoadOptions{}, message, error);
                }
            }
        }
        // Also reached when none of the suffixes matched, and LoadFile then reports the path as
        // given.
        return LoadFile(text, LoadOptions{}, message, error);
    }
    if (const NativeModule* n = FindNativeByName(text)) return const_cast<NativeModule*>(n);
    const bool hasExtension = text.find('.') != std::string::npos;
    // "foo" is tried as "foo", "foo.dll" and "foo.so", first among the loaded modules and then on
    // disk.
    std::vector<std::string> candidates{text};
    if (!hasExtension) {
        candidates.push_back(text + ".dll");
        candidates.push_back(text + ".so");
    }
    for (const std::string& candidate : candidates) {
        const std::string lower = Lower(candidate);
        for (PeModule* m : R().modules) {
            if (Lower(m->name) == lower) {
                ++m->references;
                return m->base;
            }
        }
    }
    const std::string& path = directories;
    for (size_t at = 0; at <= path.size();) {
        const size_t colon = std::min(path.find(':', at), path.size());
        const std::string dir = path.substr(at, colon - at);
        at = colon + 1;
        if (dir.empty()) continue;
        // The directories form the outer loop, so any candidate in an earlier directory beats all
        // of them in a later one.
        for (const std::string& candidate : candidates) {
            struct stat st;
            // The first file found ends the search, loadable or not.
            if (stat((dir + "/" + candidate).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                return LoadFile(dir + "/" + candidate, LoadOptions{}, message, error);
        }
    }
    *message = text + ": not found";
    *error = kErrorModNotFound;
    return nullptr;
}

// Native modules are not counted, so freeing one succeeds without effect. An unknown handle gives
// false.
bool Free(Handle module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    if (FindNative(module) != nullptr) return true;
    PeModule* m = FindPe(module);
    if (m == nullptr) return false;
    if (!m->pinned && --m->references == 0) Release(m);
    return true;
}

void* Export(Handle module, const char* name) {
    // Needed even for a lookup, because a forwarder can load a module and add to the dependencies.
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    if (const NativeModule* n = FindNative(module)) return ExportOf(n, name);
    PeModule* m = FindPe(module);
    return m == nullptr ? nullptr : ExportOf(m, name);
}

// Adds no reference, so the handle is good only as long as somebody else keeps the module loaded.
Handle Find(const char* name) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    if (const NativeModule* n = FindNativeByName(name)) return const_cast<NativeModule*>(n);
    std::string lower = Lower(BaseName(name));
    for (PeModule* m : R().modules) {
        std::string mine = Lower(m->name);
        if (mine == lower || mine == lower + ".dll") return m->base;
    }
    return nullptr;
}

Handle ModuleAt(const void* address, bool pin) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    const auto at = reinterpret_cast<uintptr_t>(address);
    for (PeModule* m : R().modules) {
        const auto lo = reinterpret_cast<uintptr_t>(m->base);
        // Compares the distance from the base, which avoids computing an end address. Pinning
        // takes no reference; it makes Free leave the module loaded.
        if (at >= lo && at - lo < m->size) {
            if (pin) m->pinned = true;
            return m->base;
        }
    }
    return nullptr;
}

Handle LoadedFile(const std::string& path) {
    struct stat st;
    // Goes by file identity and not by the path text, so any path to the same file finds the
    // module.
    if (stat(path.c_str(), &st) != 0) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    for (PeModule* m : R().modules)
        if (m->device == st.st_dev && m->inode == st.st_ino) return m->base;
    return nullptr;
}

bool IsModule(Handle module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    return FindNative(module) != nullptr || FindPe(module) != nullptr;
}

unsigned ReferenceCount(Handle module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    PeModule* m = FindPe(module);
    // Zero stands for native modules as well as unknown handles.
    return m == nullptr ? 0 : m->references;
}

uintptr_t PreferredBase(Handle module) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    PeModule* m = FindPe(module);
    return m == nullptr ? 0 : m->preferredBase;
}

bool QueryRegion(uintptr_t address, Region* region) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    for (PeModule* m : R().modules) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(m->base);
        if (address < lo || address - lo >= m->size) continue;
        // The region starts at the page of the address and runs forward over equal protections. It
        // is not extended backward, so an address in the middle of a section gives just the part
        // from there.
        uint32_t first = static_cast<uint32_t>((address - lo) / kPage), last = first;
        while (last + 1 < m->pageProtect.size() && m->pageProtect[last + 1] == m->pageProtect[first]) ++last;
        *region = Region{lo + first * kPage, lo, (last - first + 1) * kPage, m->pageProtect[first]};
        return true;
    }
    return false;
}

bool ProtectRegion(uintptr_t address, size_t size, uint32_t protect, uint32_t* old) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    for (PeModule* m : R().modules) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(m->base);
        // The whole range has to lie inside one image; the size is compared with what is left
        // after the address.
        if (address < lo || address - lo >= m->size || size > m->size - (address - lo)) continue;
        const auto first = static_cast<uint32_t>((address - lo) / kPage);
        // Rounds up, so 0x20 bytes at offset 0x1FF0 touch pages 1 and 2. A size of zero still
        // counts as one page through the max below.
        const auto end = static_cast<uint32_t>((address - lo + size + kPage - 1) / kPage);
        // PosixProtect maps unknown values to PROT_NONE, so anything but a real kPageNoAccess is
        // turned down before a page changes.
        if (PosixProtect(protect) == PROT_NONE && protect != kPageNoAccess) return false;
        // The kernel goes first and the record follows, so a refused change leaves pageProtect as
        // it was. The old value reported is that of the first page.
        if (mprotect(m->base + first * kPage, (std::max(end, first + 1) - first) * kPage, PosixProtect(protect)) != 0)
            return false;
        *old = m->pageProtect[first];
        for (uint32_t p = first; p < std::max(end, first + 1); ++p) m->pageProtect[p] = protect;
        return true;
    }
    return false;
}

const RuntimeFunction* FunctionEntry(uintptr_t pc, uintptr_t* imageBase) {
    std::lock_guard<std::recursive_mutex> guard(R().lock);
    for (PeModule* m : R().modules) {
        const uintptr_t lo = reinterpret_cast<uintptr_t>(m->base);
        if (pc < lo || pc - lo >= m->size) continue;
        const Image image{m->base, m->size};
        auto* opt = image.At<OptionalHeader>(image.At<DosHeader>(0)->e_lfanew + 4 + sizeof(FileHeader));
        if (opt->NumberOfRvaAndSizes <= kDirException) return nullptr;
        const DataDirectory dir = opt->Directory[kDirException];
        if (!image.Has(dir.VirtualAddress, dir.Size)) return nullptr;
        const auto* first = image.At<RuntimeFunction>(dir.VirtualAddress);
        const auto* last = first + dir.Size / sizeof(RuntimeFunction);
        const auto rva = static_cast<uint32_t>(pc - lo);
        // Finds the first entry that begins after the address, so the one before it is the
        // candidate; this needs a table sorted by BeginAddress. With entries at 0x1000 and 0x1040,
        // RVA 0x1050 picks the second, and the EndAddress test then rejects a gap between
        // functions.
        const auto* at = std::upper_bound(first, last, rva,
                                          [](uint32_t v, const RuntimeFunction& e) { return v < e.BeginAddress; });
        if (at == first || rva >= (at - 1)->EndAddress) return nullptr;
        *imageBase = lo;
        return at - 1;
    }
    return nullptr;
}

// Builds a small piece of code that reports "library!name" and aborts, and returns its address for
// the import slot.
void* MissingImportStub(const std::string& library, const std::string& name) {
    static std::mutex lock;
    static uint8_t* page = nullptr;
    // Starts as if a page were full, so the first call maps one. A page holds 128 stubs of 32
    // bytes.
    static uint32_t used = kPage;
    std::lock_guard<std::mutex> guard(lock);
    constexpr uint32_t kStub = 32;
    if (used + kStub > kPage) {
        page = static_cast<uint8_t*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE | PROT_EXEC,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (page == MAP_FAILED) abort();
        used = 0;
    }
    // Not freed, because the generated code holds its address for as long as the process runs.
    const char* message = strdup((library + "!" + name).c_str());
    uint8_t* stub = page + used;
    used += kStub;
    // The plus turns the lambda into a plain function pointer. It has the Windows calling
    // convention, so on x64 the stub passes the message in rcx.
    auto report = +[](const char* what) ZZ_PE_WINAPI __attribute__((noreturn)) {
        fprintf(stderr, "pe loader: called %s, an import no shim provides\n", what);
        abort();
    };
    const auto messageAt = reinterpret_cast<uintptr_t>(message), reportAt = reinterpret_cast<uintptr_t>(report);
#if defined(__x86_64__)
    // mov rcx, message; mov rax, report; sub rsp, 40 (shadow space, and
    // the stack 16-byte aligned again); call rax
    const uint8_t code[] = {0x48, 0xB9, 0, 0, 0, 0, 0, 0,    0,    0,    0x48, 0xB8, 0,
                            0,    0,    0, 0, 0, 0, 0, 0x48, 0x83, 0xEC, 0x28, 0xFF, 0xD0};
    memcpy(stub, code, sizeof code);
    // The two addresses replace the zero bytes after the 2-byte opcodes at 0 and 10. The whole
    // sequence takes 26 of the 32 bytes.
    memcpy(stub + 2, &messageAt, 8);
    memcpy(stub + 12, &reportAt, 8);
#else
    // push offset message; mov eax, report; call eax
    stub[0] = 0x68;
    // The message address is the operand of the push at byte 0 and the report address that of the
    // mov at byte 5, 12 bytes in all with the call.
    memcpy(stub + 1, &messageAt, 4);
    stub[5] = 0xB8;
    memcpy(stub + 6, &reportAt, 4);
    stub[10] = 0xFF;
    stub[11] = 0xD0;
#endif
    return stub;
}

}  // namespace zzpe
