// The PE loader on small DLLs built for the purpose (tests/pe/dlls): mapping
// at the preferred base and elsewhere, imports by name, ordinal and data,
// forwarders, notifications in order, reference counts, the TEB, and
// damaged images refused with a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "pe_format.h"
#include "pe_loader.h"
#include "shim.h"

namespace {

// Serves both as the search path and as the prefix of file paths, so it has to be a single
// directory rather than a colon-separated list.
const std::string kFixtures = ZZ_PE_FIXTURES;
[[maybe_unused]] const int local_marker = 0;  // an address in this program, in no PE image

// zztest.dll: what probe.dll and refuse.dll report their notifications to.
std::mutex logLock;
// Guarded by logLock. Entries stand in the order the DLLs reported them, because the loader holds
// its own lock through a notification even when another thread causes it.
std::vector<int> notifications;

namespace zztest {
// DLL code calls this through its import table, hence the Windows calling convention. probe.dll's
// DllMain passes the bare reason, its TLS callback adds 100 and refuse.dll adds 200, so 101
// followed by 1 reads as a TLS callback and then DllMain, both for process attach.
ZZ_WINAPI void Record(int code) {
    std::lock_guard<std::mutex> guard(logLock);
    notifications.push_back(code);
}
int Counter = 0;
}  // namespace zztest

// Counter is listed by its address, just like a function. BindImports stores that address in
// probe.dll's import slot, so the DLL reads this very variable and not a copy.
const zzpe::NativeExport kZzTest[] = {ZZ_SHIM(zztest, Record), {"Counter", &zztest::Counter}};
ZZ_NATIVE_MODULE(zztestModule, "zztest.dll", kZzTest)

std::vector<int> TakeNotifications() {
    // Returning the log also empties it, so a check sees just what was reported since the previous
    // call.
    std::lock_guard<std::mutex> guard(logLock);
    return std::exchange(notifications, {});
}

// DllMain reasons as probe.dll records them; TLS callbacks add 100.
enum { kDetach = 0, kAttach = 1, kThreadAttach = 2, kThreadDetach = 3 };

// Outcome of one load: a null handle means failure, and then message and error hold what the
// loader reported.
struct Loaded {
    zzpe::Handle handle = nullptr;
    std::string message;
    uint32_t error = 0;
};

Loaded Load(const std::string& path, bool forceRelocation = false) {
    Loaded l;
    zzpe::LoadOptions options;
    options.forceRelocation = forceRelocation;
    l.handle = zzpe::Load(path, options, &l.message, &l.error);
    return l;
}

// A function that returns a value cannot use ASSERT, so a missing export is reported with EXPECT
// and the null pointer is still returned to the caller.
template <typename F>
F Fn(zzpe::Handle module, const char* name) {
    void* address = zzpe::Export(module, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
}

// probe.dll's and bare.dll's exports without arguments, by what they return.
using IntFn = uint32_t(ZZ_PE_WINAPI*)();
using PtrFn = void*(ZZ_PE_WINAPI*)();

// A file that cannot be opened yields an empty vector, which is why DamagedTablesAreClearErrors
// tests the size before Parse indexes into the bytes.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Damaged copies are written here; removed at exit.
std::string WriteTemp(const std::vector<uint8_t>& bytes, const std::string& name) {
    static const std::string dir = [] {
        char templ[] = "/tmp/zzpe-XXXXXX";
        const std::string made = mkdtemp(templ) != nullptr ? templ : "/tmp";
        static const std::string keep = made;
        atexit([] { std::filesystem::remove_all(keep); });
        return made;
    }();
    const std::string path = dir + "/" + name;
    std::filesystem::remove(path);  // a new file: never the identity of one loaded before
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader gets its path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

class PeLoader : public ::testing::Test {
protected:
    // EnterThread does its work on the first call of a thread and returns at once in later tests.
    // The search path is set anew because MissingDependencyOrFileIsAnError empties it, and the log
    // is drained so that leftovers of an earlier test do not count.
    void SetUp() override {
        zzpe::EnterThread();
        zzpe::SetSearchPath(kFixtures);
        TakeNotifications();
    }
};

TEST_F(PeLoader, MapsAtItsBaseOrElsewhereWithRelocationsApplied) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced elsewhere" : "at the preferred base");
        Loaded probe = Load(kFixtures + "/probe.dll", force);
        ASSERT_NE(probe.handle, nullptr) << probe.message;
        const uintptr_t base = reinterpret_cast<uintptr_t>(probe.handle);
        // The two must agree exactly when nothing was forced. The unforced pass relies on the
        // preferred range being free, since MapSections otherwise falls back to another address.
        EXPECT_EQ(base == zzpe::PreferredBase(probe.handle), !force);
        // Greeting returns a pointer stored in the image. Without relocation it would still refer
        // to the preferred base and miss the string in the forced pass.
        const auto greeting = static_cast<const char*>(Fn<PtrFn>(probe.handle, "Greeting")());
        EXPECT_STREQ(greeting, "hello from probe");
        EXPECT_GE(reinterpret_cast<uintptr_t>(greeting), base) << "the pointer was relocated into this mapping";

        // Sections carry their protections: code and constants are not writable.
        zzpe::Region code, data;
        // QueryRegion answers from the page protections derived from the section flags, so this
        // checks the loader's record of them.
        ASSERT_TRUE(zzpe::QueryRegion(reinterpret_cast<uintptr_t>(greeting), &data));
        EXPECT_EQ(data.protect, 0x02u) << "PAGE_READONLY";
        ASSERT_TRUE(zzpe::QueryRegion(reinterpret_cast<uintptr_t>(zzpe::Export(probe.handle, "Add")), &code));
        EXPECT_EQ(code.protect, 0x20u) << "PAGE_EXECUTE_READ";
        // The allocation is the start of the whole image, not of the run of equally protected
        // pages that holds the code.
        EXPECT_EQ(code.allocation, base);
        EXPECT_TRUE(zzpe::Free(probe.handle));
    }
}

TEST_F(PeLoader, BindsImportsByNameOrdinalAndData) {
    Loaded probe = Load(kFixtures + "/probe.dll");
    ASSERT_NE(probe.handle, nullptr) << probe.message;
    EXPECT_EQ(Fn<IntFn>(probe.handle, "CallFive")(), 5u) << "dep.dll's ordinal 5";
    // Set after the load on purpose: ReadCounter sees 1234 because the import slot holds the
    // variable's address, not its value at bind time.
    zztest::Counter = 1234;
    EXPECT_EQ(Fn<IntFn>(probe.handle, "ReadCounter")(), 1234u) << "zztest.dll's Counter, a data import";
    using Add = int(ZZ_PE_WINAPI*)(int, int);
    EXPECT_EQ(Fn<Add>(probe.handle, "Add")(40, 2), 42);

    // BindImports loaded dep.dll for probe.dll. Find adds no reference, so probe.dll stays its
    // sole user and there is nothing to free here.
    zzpe::Handle dep = zzpe::Find("dep.dll");
    ASSERT_NE(dep, nullptr);
    // An ordinal travels as a pointer whose value is below 0x10000, the Windows convention that
    // ExportOf uses to tell it from a name.
    EXPECT_EQ(zzpe::Export(dep, reinterpret_cast<const char*>(5)), zzpe::Export(dep, reinterpret_cast<const char*>(5)));
    EXPECT_NE(zzpe::Export(dep, reinterpret_cast<const char*>(5)), nullptr);
    EXPECT_EQ(zzpe::Export(dep, reinterpret_cast<const char*>(6)), nullptr);
    EXPECT_EQ(zzpe::Export(dep, "Five"), nullptr) << "exported without a name";
    EXPECT_EQ(zzpe::Export(probe.handle, "NoSuchExport"), nullptr);
    // The last reference to probe.dll goes here, and Release then frees its dependencies, which
    // brings dep.dll to zero as well.
    zzpe::Free(probe.handle);
    EXPECT_EQ(zzpe::Find("dep.dll"), nullptr) << "the dependency went with its last user";
}

TEST_F(PeLoader, FollowsForwardersIntoNativeModules) {
    Loaded kelmspool = Load(ZZ_PE_KELMSPOOL);
    ASSERT_NE(kelmspool.handle, nullptr) << kelmspool.message;
    zzpe::Handle advapi = zzpe::Find("ADVAPI32.dll");
    ASSERT_NE(advapi, nullptr);
    for (const char* name : {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"}) {
        // Equality with the target's own export shows that the forwarder was followed and not
        // returned as the address of its text. Two null results would also be equal, so the next
        // check is needed too.
        EXPECT_EQ(zzpe::Export(kelmspool.handle, name), zzpe::Export(advapi, name)) << name;
        EXPECT_NE(zzpe::Export(kelmspool.handle, name), nullptr) << name;
    }
    zzpe::Free(kelmspool.handle);
}

TEST_F(PeLoader, NotifiesAttachAndDetachWithReferenceCounts) {
    const std::string path = kFixtures + "/probe.dll";
    Loaded first = Load(path);
    ASSERT_NE(first.handle, nullptr) << first.message;
    // The expected values are 101 and 1. Taking the log here also clears it for the checks that
    // follow.
    EXPECT_EQ(TakeNotifications(), (std::vector<int>{100 + kAttach, kAttach})) << "TLS callbacks run before DllMain";
    Loaded second = Load(path);
    EXPECT_EQ(second.handle, first.handle);
    EXPECT_EQ(zzpe::ReferenceCount(first.handle), 2u);
    EXPECT_TRUE(TakeNotifications().empty()) << "a second load does not attach again";

    // The new thread attaches in EnterThread and detaches through the loader's pthread key
    // destructor. That destructor has run by the time join returns, so the log then holds 102, 2,
    // 103 and 3.
    std::thread([] {
        zzpe::EnterThread();  // what every entry from Linux code does
    }).join();
    EXPECT_EQ(TakeNotifications(),
              (std::vector<int>{100 + kThreadAttach, kThreadAttach, 100 + kThreadDetach, kThreadDetach}));

    // The count goes from 2 to 1, so nothing is notified and the file is still loaded. The second
    // Free reaches zero, which gives 100 and then 0.
    EXPECT_TRUE(zzpe::Free(first.handle));
    EXPECT_TRUE(TakeNotifications().empty());
    EXPECT_NE(nullptr, zzpe::LoadedFile(path));
    EXPECT_TRUE(zzpe::Free(first.handle));
    EXPECT_EQ(TakeNotifications(), (std::vector<int>{100 + kDetach, kDetach}));
    EXPECT_EQ(nullptr, zzpe::LoadedFile(path));
    // Free looks the handle up among the loaded modules before it touches anything, so a stale one
    // simply yields false.
    EXPECT_FALSE(zzpe::Free(first.handle)) << "an unloaded module is no handle";
}

TEST_F(PeLoader, RefusedAttachFailsTheLoadAfterADetach) {
    Loaded refuse = Load(kFixtures + "/refuse.dll");
    EXPECT_EQ(refuse.handle, nullptr);
    EXPECT_EQ(refuse.error, 1114u);
    // refuse.dll has no TLS callback of its own, so DllMain alone reports: 201 for the attach it
    // refuses, then 200 for the detach Release sends.
    EXPECT_EQ(TakeNotifications(), (std::vector<int>{200 + kAttach, 200 + kDetach}));
    EXPECT_EQ(nullptr, zzpe::LoadedFile(kFixtures + "/refuse.dll"));
}

TEST_F(PeLoader, GivesEachThreadItsOwnTeb) {
    Loaded probe = Load(kFixtures + "/probe.dll");
    ASSERT_NE(probe.handle, nullptr) << probe.message;
    const auto self = Fn<PtrFn>(probe.handle, "TebSelf");
    const auto stackBase = Fn<PtrFn>(probe.handle, "TebStackBase");
    using RoundTrip = uint32_t(ZZ_PE_WINAPI*)(uint32_t);
    const auto roundTrip = Fn<RoundTrip>(probe.handle, "TlsRoundTrip");
    void* const mine = self();
    EXPECT_NE(mine, nullptr);
    int local = 0;
    // The stack grows downwards on x86, so a local variable lies below the base of its stack.
    EXPECT_GT(stackBase(), static_cast<void*>(&local)) << "StackBase is the top of this thread's stack";

    void* other = nullptr;
    uint32_t otherTrip = 0;
    // EnterThread comes before any DLL function, because those read the TEB through the segment
    // register it sets up. The join makes the two results readable on this thread.
    std::thread([&] {
        zzpe::EnterThread();
        other = self();
        otherTrip = roundTrip(0xC0FFEE);
    }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, mine);
    EXPECT_EQ(otherTrip, 0xC0FFEEu);
    // Setting up another thread's TEB must leave this thread's segment register as it was.
    EXPECT_EQ(self(), mine);
    zzpe::Free(probe.handle);
}

#if defined(__x86_64__)
// x64: KERNEL32's RtlLookupFunctionEntry answers from the loaded images'
// unwind tables: the entry whose range holds the address, and the image's
// base; nothing for code outside every image.
TEST_F(PeLoader, UnwindTableEntriesAreFoundByAddress) {
    // Forcing the image away from its preferred base shows that the lookup depends on the real
    // base. The table itself holds RVAs and needs no relocation.
    Loaded probe = Load(kFixtures + "/probe.dll", /*forceRelocation=*/true);
    ASSERT_NE(probe.handle, nullptr) << probe.message;
    using Lookup = const zzpe::RuntimeFunction*(ZZ_PE_WINAPI*)(uint64_t, uint64_t*, void*);
    const auto lookup = reinterpret_cast<Lookup>(zzpe::Export(zzpe::Find("KERNEL32.dll"), "RtlLookupFunctionEntry"));
    ASSERT_NE(lookup, nullptr);
    const auto add = reinterpret_cast<uint64_t>(zzpe::Export(probe.handle, "Add"));
    uint64_t base = 0;
    // An address one byte into Add tests the range search rather than a match on the first byte.
    // The entry must still begin at Add itself.
    const zzpe::RuntimeFunction* entry = lookup(add + 1, &base, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(base, reinterpret_cast<uint64_t>(probe.handle));
    EXPECT_EQ(base + entry->BeginAddress, add) << "the entry of Add, relocated image or not";
    EXPECT_GT(entry->EndAddress, add + 1 - base);
    EXPECT_EQ(lookup(reinterpret_cast<uint64_t>(&local_marker), &base, nullptr), nullptr) << "Linux code";
    zzpe::Free(probe.handle);
}
#endif

using ProbeDeathTest = PeLoader;
TEST_F(ProbeDeathTest, ImportWithoutAShimNamesItselfAndAborts) {
    Loaded probe = Load(kFixtures + "/probe.dll");
    ASSERT_NE(probe.handle, nullptr) << probe.message;
    // The load succeeds although no shim offers Beep, since BindImports puts a stub in the slot.
    // The return type of the cast does not matter, because the stub aborts.
    const auto beep = Fn<IntFn>(probe.handle, "CallBeep");
    // EXPECT_DEATH runs the call in a child process and matches its stderr, so this process keeps
    // probe.dll loaded and frees it afterwards.
    EXPECT_DEATH(beep(), "KERNEL32.dll!Beep");
    zzpe::Free(probe.handle);
}

TEST_F(PeLoader, MissingDependencyOrFileIsAnError) {
    Loaded none = Load(kFixtures + "/no-such.dll");
    EXPECT_EQ(none.handle, nullptr);
    EXPECT_EQ(none.error, 126u);

    // probe.dll copied away from dep.dll, with no search path to find it.
    const std::string lonely = WriteTemp(ReadBytes(kFixtures + "/probe.dll"), "probe.dll");
    // With an empty search path LoadDependency looks only in the importer's directory, here the
    // temporary one, which has no dep.dll.
    zzpe::SetSearchPath("");
    Loaded probe = Load(lonely);
    EXPECT_EQ(probe.handle, nullptr);
    EXPECT_EQ(probe.error, 126u);
    EXPECT_NE(probe.message.find("dep.dll"), std::string::npos) << probe.message;
    // LoadFile lists a module before it binds the imports, so a failed binding has to take it off
    // the list again.
    EXPECT_EQ(nullptr, zzpe::LoadedFile(lonely));
}

// --- damaged images --------------------------------------------------

struct Layout {
    // File offsets of the PE signature, the optional header and the section table, used to aim the
    // damage.
    uint32_t peAt, optAt, sectionsAt;
    zzpe::FileHeader file;
    zzpe::OptionalHeader opt;
    std::vector<zzpe::SectionHeader> sections;
    // Turns an RVA into an offset in the file. With a section at RVA 0x3000 whose data starts at
    // 0x800, RVA 0x3010 gives 0x810. Zero means that no section's data holds the RVA; it cannot be
    // a table, since the DOS header lies there.
    uint32_t FileOffset(uint32_t rva) const {
        for (const auto& s : sections)
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
                return rva - s.VirtualAddress + s.PointerToRawData;
        return 0;
    }
};

// Nothing is checked here, so this is for intact files; the tests parse the good image once and
// reuse its offsets for the damaged copies.
Layout Parse(const std::vector<uint8_t>& b) {
    Layout l{};
    memcpy(&l.peAt, &b[0x3C], 4);
    memcpy(&l.file, &b[l.peAt + 4], sizeof l.file);
    l.optAt = l.peAt + 4 + sizeof l.file;
    memcpy(&l.opt, &b[l.optAt], sizeof l.opt);
    // The section table follows the optional header at the size the file states, which need not
    // equal the size of the struct.
    l.sectionsAt = l.optAt + l.file.SizeOfOptionalHeader;
    l.sections.resize(l.file.NumberOfSections);
    memcpy(l.sections.data(), &b[l.sectionsAt], l.sections.size() * sizeof(zzpe::SectionHeader));
    return l;
}

// Copies the value in host order, which matches the file because both are little-endian on x86.
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
void Put16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) { memcpy(&b[at], &v, 2); }

TEST_F(PeLoader, DamagedTablesAreClearErrors) {
    const std::vector<uint8_t> good = ReadBytes(kFixtures + "/bare.dll");
    ASSERT_GT(good.size(), 1024u);
    const Layout l = Parse(good);
    // A directory entry takes 8 bytes, address first and size after it. So dirs + 8 is the import
    // table's address, and dirs + 5 * 8 + 4 is the size of the relocation table.
    const uint32_t dirs = l.optAt + offsetof(zzpe::OptionalHeader, Directory);
    const uint32_t import = l.FileOffset(l.opt.Directory[zzpe::kDirImport].VirtualAddress);
    const uint32_t reloc = l.FileOffset(l.opt.Directory[zzpe::kDirBaseReloc].VirtualAddress);
    // A zero offset would send the damage into the DOS header, and the case would then test
    // something else.
    ASSERT_NE(import, 0u);
    ASSERT_NE(reloc, 0u);
    const uint32_t size = static_cast<uint32_t>(good.size());
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    };
    // Offsets count from the start of a structure: past the 4-byte signature the section count is
    // at 2, the optional header size at 16 and the flags at 18; a section header has its address
    // at 12 and its data pointer at 20. The XOR of the three machine values leaves the one this
    // build does not take.
    const Case cases[] = {
        {"no MZ", [](auto& b) { b[0] = 'X'; }, "no MZ signature"},
        {"PE header past the end", [&](auto& b) { Put32(b, 0x3C, size - 2); }, "PE header outside the file"},
        {"another machine",
         [&](auto& b) { Put16(b, l.peAt + 4, zzpe::Native::kMachine ^ zzpe::kMachineI386 ^ zzpe::kMachineAmd64); },
         sizeof(void*) == 8 ? "not an x64 image" : "not an i386 image"},
        {"not a DLL", [&](auto& b) { Put16(b, l.peAt + 4 + 18, 0x0102); }, "not a DLL"},
        {"directories past the optional header",
         [&](auto& b) { Put16(b, l.peAt + 4 + 16, offsetof(zzpe::OptionalHeader, Directory) + 4); },
         "data directories outside the optional header"},
        {"section table past the end", [&](auto& b) { Put16(b, l.peAt + 6, 0xFFFF); },
         "section table outside the file"},
        {"section data past the end", [&](auto& b) { Put32(b, l.sectionsAt + 20, size - 16); },
         "data outside the file"},
        {"section outside the image", [&](auto& b) { Put32(b, l.sectionsAt + 12, l.opt.SizeOfImage); },
         "outside the image"},
        {"import table outside the image", [&](auto& b) { Put32(b, dirs + 8, 0x7FFFFFF0); },
         "import table outside the image"},
        {"import name outside the image", [&](auto& b) { Put32(b, import + 12, 0xFFFFFFF0); },
         "import library name outside the image"},
        {"import thunks outside the image", [&](auto& b) { Put32(b, import, 0x7FFFFFF0); }, "import thunks"},
        {"relocation block size out of range", [&](auto& b) { Put32(b, reloc + 4, 0x7FFFFFF0); },
         "relocation block size out of range"},
        {"relocation outside the image", [&](auto& b) { Put32(b, reloc, 0x7FFFF000); }, "relocation outside the image"},
        {"relocations stripped", [&](auto& b) { Put32(b, dirs + 5 * 8 + 4, 0); }, "has no relocations"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // Relocation is forced because Relocate returns early at the preferred base, and the
        // relocation cases would then load.
        Loaded damaged = Load(WriteTemp(bytes, "bare.dll"), /*forceRelocation=*/true);
        EXPECT_EQ(damaged.handle, nullptr);
        EXPECT_EQ(damaged.error, 193u);
        // The text shows which check refused the image, so a case stopped by a different check
        // fails here.
        EXPECT_NE(damaged.message.find(c.message), std::string::npos) << damaged.message;
    }
    // The control: an undamaged copy loaded in the same way must work, so the refusals above come
    // from the damage.
    Loaded intact = Load(WriteTemp(good, "bare.dll"), true);
    ASSERT_NE(intact.handle, nullptr) << intact.message;
    EXPECT_STREQ(static_cast<const char*>(Fn<PtrFn>(intact.handle, "BareText")()), "bare");
    zzpe::Free(intact.handle);
}

// Every cut of the file and random damage to its headers and tables is
// refused or loaded, never a fault. bare.dll runs no code at load.
TEST_F(PeLoader, TruncatedOrScrambledImagesNeverFault) {
    const std::vector<uint8_t> good = ReadBytes(kFixtures + "/bare.dll");
    const Layout l = Parse(good);
    // Past the sections' data come only the COFF symbols, which are not mapped.
    size_t mapped = 0;
    for (const auto& section : l.sections)
        mapped = std::max<size_t>(mapped, section.PointerToRawData + section.SizeOfRawData);
    ASSERT_LE(mapped, good.size());
    // A cut below the end of the last section's data takes away bytes that a header or section
    // needs, so all of these loads must fail, from the empty file upwards.
    for (size_t cut = 0; cut < mapped; cut += 97) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        Loaded damaged = Load(WriteTemp(bytes, "bare.dll"), true);
        EXPECT_EQ(damaged.handle, nullptr) << "cut at " << cut;
    }
    // A fixed seed lets a failing round be repeated.
    std::mt19937 random(13);
    const uint32_t import = l.FileOffset(l.opt.Directory[zzpe::kDirImport].VirtualAddress);
    const uint32_t reloc = l.FileOffset(l.opt.Directory[zzpe::kDirBaseReloc].VirtualAddress);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 4; ++k) {
            const uint32_t regions[] = {0, import, reloc};
            // Picks a byte up to 511 past the start of the headers, the import table or the
            // relocation table. Near the end of the file that can fall outside the bytes, hence
            // the test on the next line.
            const uint32_t at = regions[random() % 3] + random() % l.opt.SizeOfHeaders % 512;
            if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(random());
        }
        // An entry point or TLS callback moved by the damage would run
        // whatever bytes it lands on, as on Windows; keep bare.dll's none.
        Put32(bytes, l.optAt + offsetof(zzpe::OptionalHeader, AddressOfEntryPoint), 0);
        // The second half of a directory entry is its size, and ReadTlsAndEntry passes over a TLS
        // directory of size zero.
        Put32(bytes, l.optAt + offsetof(zzpe::OptionalHeader, Directory) + zzpe::kDirTls * 8 + 4, 0);
        // Even rounds force relocation and odd ones try the preferred base, so damaged images are
        // loaded with and without the relocation pass.
        Loaded damaged = Load(WriteTemp(bytes, "bare.dll"), round % 2 == 0);
        if (damaged.handle != nullptr) {
            // Looks the name up to walk the export tables, which may be damaged. The result is not
            // called, since it may point anywhere in the image.
            zzpe::Export(damaged.handle, "BareText");
            zzpe::Free(damaged.handle);
        } else {
            EXPECT_FALSE(damaged.message.empty());
        }
    }
}

}  // namespace
