// The parts of the PE/COFF image format the loader reads, for 32-bit x86
// images (PE32) and x64 images (PE32+), with the field offsets the format
// fixes. The loader takes the images of its own architecture: `Native`
// below.
#ifndef ZZ_PE_FORMAT_H
#define ZZ_PE_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace zzpe {

constexpr uint16_t kDosMagic = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x4550;  // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kOptionalMagicPe32 = 0x010B;
constexpr uint16_t kOptionalMagicPe32Plus = 0x020B;
constexpr uint16_t kFileDll = 0x2000;
constexpr uint16_t kFileRelocsStripped = 0x0001;

enum DirectoryIndex : unsigned {
    kDirExport = 0,
    kDirImport = 1,
    kDirException = 3,
    kDirBaseReloc = 5,
    kDirTls = 9,
    kDirectoryCount = 16
};

constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

constexpr uint16_t kRelAbsolute = 0;
constexpr uint16_t kRelHighLow = 3;  // a 32-bit address (PE32)
constexpr uint16_t kRelDir64 = 10;   // a 64-bit address (PE32+)

struct DosHeader {
    uint16_t e_magic;
    uint16_t unused[29];
    uint32_t e_lfanew;  // offset 0x3C
};
static_assert(offsetof(DosHeader, e_lfanew) == 0x3C);

struct FileHeader {
    uint16_t Machine;
    uint16_t NumberOfSections;
    uint32_t TimeDateStamp;
    uint32_t PointerToSymbolTable;
    uint32_t NumberOfSymbols;
    uint16_t SizeOfOptionalHeader;
    uint16_t Characteristics;
};
static_assert(sizeof(FileHeader) == 20);

struct DataDirectory {
    uint32_t VirtualAddress;
    uint32_t Size;
};

struct OptionalHeader32 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion, MinorLinkerVersion;
    uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode, BaseOfData;
    uint32_t ImageBase;
    uint32_t SectionAlignment, FileAlignment;
    uint16_t OsVersion[2], ImageVersion[2], SubsystemVersion[2];
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem, DllCharacteristics;
    uint32_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    DataDirectory Directory[kDirectoryCount];
};
static_assert(offsetof(OptionalHeader32, ImageBase) == 28);
static_assert(offsetof(OptionalHeader32, Directory) == 96);
static_assert(sizeof(OptionalHeader32) == 224);

// PE32+: no BaseOfData, a 64-bit ImageBase, 64-bit stack and heap sizes.
struct OptionalHeader64 {
    uint16_t Magic;
    uint8_t MajorLinkerVersion, MinorLinkerVersion;
    uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData;
    uint32_t AddressOfEntryPoint;
    uint32_t BaseOfCode;
    uint64_t ImageBase;
    uint32_t SectionAlignment, FileAlignment;
    uint16_t OsVersion[2], ImageVersion[2], SubsystemVersion[2];
    uint32_t Win32VersionValue;
    uint32_t SizeOfImage;
    uint32_t SizeOfHeaders;
    uint32_t CheckSum;
    uint16_t Subsystem, DllCharacteristics;
    uint64_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit;
    uint32_t LoaderFlags;
    uint32_t NumberOfRvaAndSizes;
    DataDirectory Directory[kDirectoryCount];
};
static_assert(offsetof(OptionalHeader64, ImageBase) == 24);
static_assert(offsetof(OptionalHeader64, Directory) == 112);
static_assert(sizeof(OptionalHeader64) == 240);

struct SectionHeader {
    char Name[8];
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t SizeOfRawData;
    uint32_t PointerToRawData;
    uint32_t PointerToRelocations, PointerToLinenumbers;
    uint16_t NumberOfRelocations, NumberOfLinenumbers;
    uint32_t Characteristics;
};
static_assert(sizeof(SectionHeader) == 40);

struct ExportDirectory {
    uint32_t Characteristics, TimeDateStamp;
    uint16_t MajorVersion, MinorVersion;
    uint32_t Name;
    uint32_t Base;
    uint32_t NumberOfFunctions;
    uint32_t NumberOfNames;
    uint32_t AddressOfFunctions;
    uint32_t AddressOfNames;
    uint32_t AddressOfNameOrdinals;
};
static_assert(sizeof(ExportDirectory) == 40);

struct ImportDescriptor {
    uint32_t OriginalFirstThunk;
    uint32_t TimeDateStamp;
    uint32_t ForwarderChain;
    uint32_t Name;
    uint32_t FirstThunk;
};
static_assert(sizeof(ImportDescriptor) == 20);

struct BaseRelocationBlock {
    uint32_t VirtualAddress;
    uint32_t SizeOfBlock;
};

struct TlsDirectory32 {
    uint32_t StartAddressOfRawData;
    uint32_t EndAddressOfRawData;
    uint32_t AddressOfIndex;
    uint32_t AddressOfCallBacks;
    uint32_t SizeOfZeroFill;
    uint32_t Characteristics;
};
static_assert(sizeof(TlsDirectory32) == 24);

// PE32+: the same fields, the four addresses 64 bits wide.
struct TlsDirectory64 {
    uint64_t StartAddressOfRawData;
    uint64_t EndAddressOfRawData;
    uint64_t AddressOfIndex;
    uint64_t AddressOfCallBacks;
    uint32_t SizeOfZeroFill;
    uint32_t Characteristics;
};
static_assert(sizeof(TlsDirectory64) == 40);

// An entry of the x64 unwind table (the exception directory, .pdata): the
// RVAs of a function's first and past-the-last byte and of its unwind
// information.
struct RuntimeFunction {
    uint32_t BeginAddress;
    uint32_t EndAddress;
    uint32_t UnwindData;
};
static_assert(sizeof(RuntimeFunction) == 12);

// The images of this process's architecture: import thunks and TLS
// addresses are pointer-sized; an import by ordinal sets the thunk's top bit.
#if defined(__x86_64__)
struct Native {
    static constexpr uint16_t kMachine = kMachineAmd64;
    static constexpr uint16_t kMagic = kOptionalMagicPe32Plus;
    static constexpr uint16_t kRelocation = kRelDir64;
    static constexpr const char* kName = "x64";
    using OptionalHeader = OptionalHeader64;
    using TlsDirectory = TlsDirectory64;
    using Thunk = uint64_t;
};
#else
struct Native {
    static constexpr uint16_t kMachine = kMachineI386;
    static constexpr uint16_t kMagic = kOptionalMagicPe32;
    static constexpr uint16_t kRelocation = kRelHighLow;
    static constexpr const char* kName = "i386";
    using OptionalHeader = OptionalHeader32;
    using TlsDirectory = TlsDirectory32;
    using Thunk = uint32_t;
};
#endif
static_assert(sizeof(Native::Thunk) == sizeof(void*));
constexpr Native::Thunk kOrdinalFlag = Native::Thunk{1} << (8 * sizeof(Native::Thunk) - 1);
using OptionalHeader = Native::OptionalHeader;

}  // namespace zzpe

#endif
