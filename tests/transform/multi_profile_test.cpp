// CreateMultiProfileTransform through the fake modules: which chains the
// library lets through to the module and which it refuses, every failure
// with its last error and nothing kept, what the module is handed, and the
// module the preferred profile's CMM field selects.
#include <filesystem>
#include <string>
#include <vector>

#include "test_hooks.h"
#include "transform_fixture.h"

namespace {

using zz::CmmWorld;
using zz::FakeModule;
using zz::IsLoaded;

// A profile file that is a header and an empty tag table: all the library
// reads of a chain's profiles.
struct Shape {
    // Each field must hold at least four characters, because HeaderOnly copies exactly four;
    // shorter signatures are padded with spaces, as in "RGB ".
    const char* cls;    // 'mntr', 'prtr', 'link', 'abst', ...
    const char* space;  // data space (a device link's input)
    const char* pcs;    // PCS field (a device link's output)
};

// Patches the header fields of a built profile in place, so its size and remaining fields stay as
// the builder made them. The put helper copies four bytes whatever they are, zeros included, so a
// cmm argument needs four readable characters; that is why the default spells out its zeros.
std::vector<uint8_t> HeaderOnly(const Shape& shape, const char* cmm = "\0\0\0\0") {
    zz::ProfileBuilder builder;
    std::vector<uint8_t> bytes = builder.Build();
    const auto put = [&bytes](size_t at, const char* text) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(text[i]);
    };
    // These are the ICC header offsets: CMM type at 4, class at 12, data space at 16, PCS at 20
    // and the 'acsp' file signature at 36.
    put(4, cmm);
    put(12, shape.cls);
    put(16, shape.space);
    put(20, shape.pcs);
    put(36, "acsp");
    return bytes;
}

// The display's PCS is XYZ and the CMYK printer's is Lab. The tests below expect the two to be
// accepted side by side, so a PCS join does not need equal signatures.
constexpr Shape kRgbDisplay{"mntr", "RGB ", "XYZ "};
constexpr Shape kCmykPrinter{"prtr", "CMYK", "Lab "};
constexpr Shape kRgbPrinterLab{"prtr", "RGB ", "Lab "};
constexpr Shape kAbstractLab{"abst", "Lab ", "Lab "};
constexpr Shape kLinkRgbToCmyk{"link", "RGB ", "CMYK"};
constexpr Shape kLinkCmykToCmyk{"link", "CMYK", "CMYK"};
// Ends in the generic four-colour signature, which the accepted chains place in front of a CMYK
// profile: 4CLR output has to be taken as CMYK input.
constexpr Shape kLinkRgbToFourColour{"link", "RGB ", "4CLR"};
constexpr Shape kGrayDisplay{"mntr", "GRAY", "XYZ "};

// Open handles on header-only files of the given shapes, closed at the end.
class Chain {
public:
    Chain(const zz::TempDir& dir, const std::vector<Shape>& shapes, const char* cmm = "\0\0\0\0") {
        // Shared by all Chain objects, so file names do not repeat even when several chains write
        // to the same directory; a repeated name would overwrite a file another chain has open.
        static int files = 0;
        for (size_t i = 0; i < shapes.size(); ++i) {
            const std::string path = dir / ("p" + std::to_string(files++) + ".icc");
            zz::WriteFile(path, HeaderOnly(shapes[i], cmm));
            paths_.push_back(path);
            handles_.push_back(zz::OpenProfile(zz::WinPath(path)));
            // A failed open is reported but its null handle is still stored, which keeps handles_
            // and paths_ at the same indexes as shapes. ASSERT_NE cannot be used here, since it
            // returns from the function and a constructor does not allow that.
            EXPECT_NE(handles_.back(), nullptr) << path;
        }
    }
    // Skips null entries, so a test that closes one of the handles itself must null that slot
    // afterwards, or it would be closed a second time here.
    ~Chain() {
        for (HPROFILE h : handles_) {
            if (h != nullptr) CloseColorProfile(h);
        }
    }
    // Points into the vector itself. Nothing is added after construction, so the address stays
    // valid for the Chain's lifetime and can be compared with what the module receives.
    HPROFILE* data() { return handles_.data(); }
    DWORD size() const { return static_cast<DWORD>(handles_.size()); }
    HPROFILE& operator[](size_t i) { return handles_[i]; }
    const std::string& path(size_t i) const { return paths_[i]; }

private:
    std::vector<std::string> paths_;
    std::vector<HPROFILE> handles_;
};

TEST(MultiProfileTransform, FailuresLeaveNothingBehind) {
    // Declared before the chains so that it is destroyed after them, once their handles on the
    // files inside are closed.
    zz::TempDir dir;
    Chain pair(dir, {kRgbDisplay, kCmykPrinter});
    Chain gone(dir, {kRgbDisplay, kCmykPrinter});
    // The handle was opened while the file existed and stays open. The row expects
    // ERROR_FILE_NOT_FOUND, so creation has to go back to the file and not rely on the handle
    // alone.
    std::filesystem::remove(gone.path(1));
    // Repeats one valid handle, so the count is the only thing wrong with this array.
    std::vector<HPROFILE> tooMany(ZIZAVAZ_MAX_CHAIN_PROFILES + 1, pair[0]);
    HPROFILE withNull[2] = {pair[0], nullptr};
    // The first four mismatched joins: here the display ends in the PCS while the link wants CMYK.
    // Next, a link ends in CMYK and an RGB display follows. Then RGB to PCS to CMYK meets an
    // abstract profile that wants Lab. Last, gray to PCS to RGB meets a CMYK link, so the first
    // join is good and only the second is wrong.
    Chain linkAfterPcs(dir, {kRgbDisplay, kLinkCmykToCmyk});
    Chain deviceAfterLink(dir, {kLinkRgbToCmyk, kRgbDisplay});
    Chain abstractAfterDevice(dir, {kRgbDisplay, kCmykPrinter, kAbstractLab});
    Chain grayIntoLink(dir, {kGrayDisplay, kRgbDisplay, kLinkCmykToCmyk});
    DWORD intents[3] = {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION};
    // Intents run from 0 to 3, so 4 is the first value out of range. It stands second and the row
    // passes a count of 2, so checking the first entry alone would miss it.
    DWORD badIntent[2] = {INTENT_PERCEPTUAL, 4};
    // Closed after every other open (CmmWorld's own profiles included), so
    // that no later open is given its record again.
    zz::DestProfile();
    zz::TargetProfile();
    Chain closed(dir, {kRgbDisplay, kCmykPrinter});
    CloseColorProfile(closed[1]);
    // Copies the closed handle's value before the next line nulls it in the Chain. The row needs
    // the stale value, while the destructor needs the null so as not to close it again.
    HPROFILE closedHandles[2] = {closed[0], closed[1]};
    closed[1] = nullptr;

    struct Row {
        const char* what;
        const char* variant;  // installed as davadur.so; nullptr: nothing installed
        HPROFILE* profiles;
        DWORD count;
        DWORD* intents;
        DWORD intentCount;
        // Counted from 1, with 0 as INDEX_DONT_CARE. For two profiles 1 and 2 are valid, so the
        // row that passes 3 is just past the end.
        DWORD preferred;
        DWORD error;
        bool createFails = false;  // the module refuses
        bool heapFails = false;    // the record cannot be allocated
    };
    // Apart from what its name says, a row's call is well formed, so the expected error has a
    // single cause.
    const Row rows[] = {
        {"no profile array", "fake_multi", nullptr, 2, intents, 1, 0, ERROR_INVALID_PARAMETER},
        {"no profile", "fake_multi", pair.data(), 0, intents, 1, 0, ERROR_INVALID_PARAMETER},
        {"one profile too many", "fake_multi", tooMany.data(), ZIZAVAZ_MAX_CHAIN_PROFILES + 1, intents, 1, 0,
         ERROR_INVALID_PARAMETER},
        {"a null handle", "fake_multi", withNull, 2, intents, 1, 0, ERROR_INVALID_HANDLE},
        {"a closed handle", "fake_multi", closedHandles, 2, intents, 1, 0, ERROR_INVALID_HANDLE},
        {"no intents", "fake_multi", pair.data(), 2, nullptr, 1, 0, ERROR_INVALID_PARAMETER},
        {"no intent count", "fake_multi", pair.data(), 2, intents, 0, 0, ERROR_INVALID_PARAMETER},
        {"three intents for two profiles", "fake_multi", pair.data(), 2, intents, 3, 0, ERROR_INVALID_PARAMETER},
        {"intent 4", "fake_multi", pair.data(), 2, badIntent, 2, 0, ERROR_INVALID_PARAMETER},
        {"preferred index past the profiles", "fake_multi", pair.data(), 2, intents, 1, 3, ERROR_INVALID_PARAMETER},
        {"a profile file gone", "fake_multi", gone.data(), 2, intents, 1, 0, ERROR_FILE_NOT_FOUND},
        {"a device link after the PCS", "fake_multi", linkAfterPcs.data(), 2, intents, 2, 0, ERROR_INVALID_PROFILE},
        {"an RGB profile after CMYK", "fake_multi", deviceAfterLink.data(), 2, intents, 1, 0, ERROR_INVALID_PROFILE},
        {"an abstract profile after CMYK", "fake_multi", abstractAfterDevice.data(), 3, intents, 3, 0,
         ERROR_INVALID_PROFILE},
        {"a CMYK device link after RGB, third", "fake_multi", grayIntoLink.data(), 3, intents, 1, 0,
         ERROR_INVALID_PROFILE},
        {"no module", nullptr, pair.data(), 2, intents, 1, 0, ERROR_DLL_NOT_FOUND},
        {"a module lacking a required entry", "fake_no_create", pair.data(), 2, intents, 1, 0, ERROR_INVALID_DLL},
        {"a module without chains", "fake_full", pair.data(), 2, intents, 1, 0, ERROR_NOT_SUPPORTED},
        {"the module refuses", "fake_multi", pair.data(), 2, intents, 1, 0, kFakeCmmCreateError, true},
        {"no record", "fake_multi", pair.data(), 2, intents, 1, 0, static_cast<DWORD>(E_OUTOFMEMORY), false, true},
    };
    for (const Row& row : rows) {
        CmmWorld world;
        const std::string installed = row.variant != nullptr ? world.InstallDefault(row.variant) : std::string();
        // Taken after the world is set up, so that only blocks left over from the call itself can
        // change the count.
        const long liveBlocks = ZzTestHeapLiveBlocks();
        {
            // Lives in an inner block because it keeps the module loaded for as long as it exists;
            // the IsLoaded check below is meaningful only once it is gone.
            std::unique_ptr<FakeModule> module;
            if (row.createFails) {
                module = std::make_unique<FakeModule>(installed);
                (*module)->createFails = 1;
            }
            SetLastError(0);
            // Armed as the last step before the call, so that the failing allocation is one the
            // library makes and not one of the test's own.
            if (row.heapFails) ZzTestHeapFailAt(1);
            HTRANSFORM transform = CreateMultiProfileTransform(row.profiles, row.count, row.intents, row.intentCount, 0,
                                                               row.preferred);
            // Read at once, before the heap hook is reset or an assertion runs, since either could
            // change the last error.
            const DWORD error = GetLastError();
            ZzTestHeapFailAt(0);
            EXPECT_EQ(transform, nullptr) << row.what;
            EXPECT_EQ(error, row.error) << row.what;
            if (module != nullptr) {
                EXPECT_EQ((*module)->createMultiCalls, 1) << row.what;
                EXPECT_EQ((*module)->deleteCalls, 0) << row.what << ": there is no module transform to delete";
            }
        }
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks) << row.what << ": nothing kept";
        // The row with nothing installed has no path to ask about.
        if (row.variant != nullptr) {
            EXPECT_FALSE(IsLoaded(installed)) << row.what << ": the module is released";
        }
    }
}

// Chains whose spaces meet reach the module, with the caller's arguments
// unchanged, and the transform they make is handed out and deleted as any.
TEST(MultiProfileTransform, ChainsThatMeetReachTheModuleUnchanged) {
    zz::TempDir dir;
    // Each join meets either in the PCS or in a device space. For example, CMYK printer, RGB
    // printer, RGB display runs CMYK to Lab, Lab to RGB, RGB to XYZ. The first chain is a lone
    // link with no join at all, and the last has exactly the maximum length, the counterpart of
    // the refused chain that is one longer.
    const std::vector<std::vector<Shape>> chains = {
        {kLinkRgbToCmyk},
        {kRgbDisplay, kCmykPrinter},
        {kRgbDisplay, kAbstractLab, kCmykPrinter},
        {kRgbDisplay, kCmykPrinter, kLinkCmykToCmyk},
        {kLinkRgbToCmyk, kLinkCmykToCmyk},
        {kLinkRgbToFourColour, kCmykPrinter, kRgbPrinterLab},
        {kCmykPrinter, kRgbPrinterLab, kRgbDisplay},
        {kAbstractLab, kCmykPrinter},
        std::vector<Shape>(ZIZAVAZ_MAX_CHAIN_PROFILES, kAbstractLab),
    };
    CmmWorld world;
    FakeModule module(world.InstallDefault("fake_multi"));
    // Runs on over all chains, because the module stays loaded through the FakeModule and its
    // counters are not reset between transforms.
    LONG calls = 0;
    for (const auto& shapes : chains) {
        Chain chain(dir, shapes);
        std::vector<DWORD> intents(chain.size(), INTENT_SATURATION);
        // One intent for the whole chain, or one per profile. For a chain of one profile both
        // counts are 1, and the case simply runs twice.
        for (const DWORD intentCount : {DWORD{1}, chain.size()}) {
            const std::string what = std::to_string(chain.size()) + " profiles, " + std::to_string(intentCount) +
                                     " intents, first " + shapes[0].cls;
            // High bits plus the intent count make a value that differs between the two calls: two
            // profiles with two intents give 0xFF000002. Masked or stale flags would show up in
            // the comparison.
            const DWORD flags = 0xFF000000u | intentCount;
            SetLastError(0x5151);
            HTRANSFORM transform = CreateMultiProfileTransform(chain.data(), chain.size(), intents.data(), intentCount,
                                                               flags, 0);
            ASSERT_NE(transform, nullptr) << what << ": error " << GetLastError();
            EXPECT_EQ(GetLastError(), 0x5151u) << what << ": success sets no last error";
            ++calls;
            EXPECT_EQ(module->createMultiCalls, calls) << what;
            EXPECT_EQ(module->createCalls, 0) << what;
            // Arrays are compared by address, so the caller's own pointers must arrive and not
            // copies. The preferred index is not among the five arguments.
            const uint64_t expected[5] = {FakeCmmArg(chain.data()), FakeCmmArg(chain.size()),
                                          FakeCmmArg(intents.data()), FakeCmmArg(intentCount), FakeCmmArg(flags)};
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(module->createMultiArgs[i], expected[i]) << what << ", argument " << i;

            COLOR color = zz::Lab(10, 20, 30);
            COLOR out{};
            EXPECT_TRUE(TranslateColors(transform, &color, 1, COLOR_Lab, &out, COLOR_CMYK)) << what;
            // The module must be given the transform it made itself in this call, numbered by
            // calls, and not the HTRANSFORM the caller holds.
            EXPECT_EQ(module->translateColorsArgs[0], FakeCmmTransformValue(0, calls)) << what;
            EXPECT_TRUE(DeleteColorTransform(transform)) << what;
            EXPECT_EQ(module->deleteArgs[0], FakeCmmTransformValue(0, calls)) << what;
        }
    }
}

// indexPreferredCMM asks for the module registered for that profile's CMM
// field; an identifier the registry does not know, or a zero field, leaves
// the choice to the selection, as INDEX_DONT_CARE does.
TEST(MultiProfileTransform, PreferredProfileChoosesTheModule) {
    zz::TempDir dir;
    CmmWorld world;
    // Both files are the same fake under different names, so only the path tells which one was
    // chosen.
    const std::string fallback = world.InstallDefault("fake_multi");
    const std::string preferred = world.Install("fake_multi", "preferred.so");
    world.Register({{"zzpf", preferred}});
    Chain chain(dir, {kRgbDisplay, kCmykPrinter});
    Chain known(dir, {kLinkCmykToCmyk}, "zzpf");
    Chain unknown(dir, {kLinkCmykToCmyk}, "zzun");
    // Borrows handles the three chains own and close. The spaces meet, RGB to PCS to CMYK and then
    // a CMYK link, so the outcome depends on the module choice alone.
    HPROFILE mixed[3] = {chain[0], chain[1], known[0]};
    HPROFILE mixedUnknown[3] = {chain[0], chain[1], unknown[0]};
    DWORD intent = INTENT_PERCEPTUAL;
    struct Row {
        HPROFILE* profiles;
        DWORD preferredIndex;
        const std::string* loaded;
    };
    // Index 3 is the third profile, the one carrying zzpf or zzun. Index 1 is the display, whose
    // CMM field is zero.
    const Row rows[] = {
        {mixed, 3, &preferred},
        {mixed, INDEX_DONT_CARE, &fallback},
        {mixed, 1, &fallback},
        {mixedUnknown, 3, &fallback},
    };
    for (const Row& row : rows) {
        const std::string what = "index " + std::to_string(row.preferredIndex) +
                                 (row.profiles == mixed ? " of a chain with zzpf" : " of a chain with zzun");
        HTRANSFORM transform = CreateMultiProfileTransform(row.profiles, 3, &intent, 1, 0, row.preferredIndex);
        ASSERT_NE(transform, nullptr) << what << ": error " << GetLastError();
        EXPECT_TRUE(IsLoaded(*row.loaded)) << what;
        const std::string& other = row.loaded == &preferred ? fallback : preferred;
        EXPECT_FALSE(IsLoaded(other)) << what;
        // Must happen before the next row: the first row loads the preferred module, and the
        // second expects it not to be loaded.
        DeleteColorTransform(transform);
    }
}

}  // namespace
