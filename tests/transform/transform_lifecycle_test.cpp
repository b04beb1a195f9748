// CreateColorTransformA/W and DeleteColorTransform: which module is loaded,
// what it is handed, every failure with its last error, and what is released.
#include <string>

#include "test_hooks.h"
#include "transform_fixture.h"

namespace {

using zz::CmmWorld;
using zz::DestProfile;
using zz::FakeModule;
using zz::IsLoaded;
using zz::TargetProfile;

// Rows that combine a bad module with a NULL destination show which check comes first: the
// module's error wins, and ERROR_INVALID_PARAMETER appears only once a complete module has been
// loaded.
TEST(TransformLifecycle, CreationFailuresInTheOrderTested) {
    struct Row {
        const char* variant;  // installed as davadur.so; nullptr: nothing installed
        bool nullDest;
        DWORD error;
    };
    const Row rows[] = {
        {nullptr, false, ERROR_DLL_NOT_FOUND},        {nullptr, true, ERROR_DLL_NOT_FOUND},
        {"fake_no_create", false, ERROR_INVALID_DLL}, {"fake_no_create", true, ERROR_INVALID_DLL},
        {"fake_no_delete", true, ERROR_INVALID_DLL},  {"fake_no_colors", false, ERROR_INVALID_DLL},
        {"fake_no_rgbs", true, ERROR_INVALID_DLL},    {"fake_full", true, ERROR_INVALID_PARAMETER},
    };
    for (const Row& row : rows) {
        CmmWorld world;
        const std::string installed = row.variant ? world.InstallDefault(row.variant) : std::string();
        const long liveBlocks = ZzTestHeapLiveBlocks();
        SetLastError(0);
        // The NULL color space is no fault here; the argument test below creates transforms with
        // one.
        HTRANSFORM transform = CreateColorTransformA(nullptr, row.nullDest ? nullptr : DestProfile(), TargetProfile(),
                                                     0);
        const std::string what = std::string(row.variant ? row.variant : "(missing)") +
                                 (row.nullDest ? ", NULL destination" : "");
        EXPECT_EQ(transform, nullptr) << what;
        EXPECT_EQ(GetLastError(), row.error) << what;
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks) << what << ": the record is freed";
        // Without an installed module there is no path to check.
        if (row.variant) {
            EXPECT_FALSE(IsLoaded(installed)) << what << ": the module is released";
        }
    }
}

TEST(TransformLifecycle, FileThatIsNoLibraryIsNotFound) {
    CmmWorld world;
    // Puts a plain text file where the default module belongs, so the file is found but cannot be
    // loaded. The caller sees the same error as for a missing file.
    zz::WriteFile(world.systemDir() + "/davadur.so", std::string("not a shared object\n"));
    EXPECT_EQ(CreateColorTransformA(nullptr, DestProfile(), nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_NOT_FOUND)) << "every load failure is 1157";
}

TEST(TransformLifecycle, RecordAllocationFailureReleasesTheModule) {
    CmmWorld world;
    const std::string installed = world.InstallDefault("fake_full");
    const long liveBlocks = ZzTestHeapLiveBlocks();
    // Makes the first allocation after this point fail, so it is armed directly before the call.
    // It is switched off again before the assertions, which may allocate themselves.
    ZzTestHeapFailAt(1);
    HTRANSFORM transform = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    const DWORD error = GetLastError();
    ZzTestHeapFailAt(0);
    EXPECT_EQ(transform, nullptr);
    // E_OUTOFMEMORY is 0x8007000E, whose low word 0xE is the 14 of ERROR_OUTOFMEMORY; the full
    // value is expected, not the low word.
    EXPECT_EQ(error, static_cast<DWORD>(E_OUTOFMEMORY)) << "the result-code form, not 14";
    EXPECT_FALSE(IsLoaded(installed));
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks);
}

TEST(TransformLifecycle, ModuleRefusingTheTransformFailsCreation) {
    CmmWorld world;
    const std::string installed = world.InstallDefault("fake_full");
    const long liveBlocks = ZzTestHeapLiveBlocks();
    {
        // Holds a module reference of its own, which keeps the counters readable after the failed
        // call. The block ends before IsLoaded is asked, so that only a reference left by the
        // library could still keep the module loaded.
        FakeModule module(installed);
        module->createFails = 1;
        SetLastError(0);
        EXPECT_EQ(CreateColorTransformA(nullptr, DestProfile(), nullptr, 0), nullptr);
        EXPECT_EQ(GetLastError(), kFakeCmmCreateError) << "the module's own reason";
        EXPECT_EQ(module->createCalls, 1);
        EXPECT_EQ(module->deleteCalls, 0) << "there is no module transform to delete";
    }
    EXPECT_FALSE(IsLoaded(installed)) << "the library's reference is released";
    EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks);
}

// A module with CMCreateTransformFlagsA gets the caller's flags through it
// and no CMCreateTransformA call; one without it is called as before.
TEST(TransformLifecycle, ArgumentsReachTheModuleUnchangedAndFlagsOnlyThroughTheFlagsEntry) {
    // Only its address is compared, so the contents do not matter and the same structure can be
    // cast for the W calls.
    LOGCOLORSPACEA logColorSpace = {};
    struct Row {
        LPLOGCOLORSPACEA logColorSpace;
        HPROFILE target;
        DWORD flags;
        bool wide;
    };
    // Covers both entry points with a target and without, with a NULL color space, and with flags
    // from none to all bits set, so a masked bit or a swapped argument would be noticed.
    const Row rows[] = {
        {&logColorSpace, TargetProfile(), 0, false},
        {&logColorSpace, nullptr, 0, false},
        {nullptr, TargetProfile(), 0xFFFFFFFF, false},
        {&logColorSpace, TargetProfile(), 0x00000004, true},
        {&logColorSpace, nullptr, ZIZAVAZ_BLACK_POINT_COMPENSATION | ENABLE_GAMUT_CHECKING, true},
        {nullptr, nullptr, 0, true},
    };
    for (const bool takesFlags : {false, true}) {
        CmmWorld world;
        FakeModule module(world.InstallDefault(takesFlags ? "fake_flags" : "fake_full"));
        // Starts again at zero for each module, since every pass installs a fresh copy in a world
        // of its own.
        long calls = 0;
        for (const Row& row : rows) {
            const std::string what = std::string(takesFlags ? "fake_flags " : "fake_full ") + (row.wide ? "W" : "A") +
                                     " flags " + std::to_string(row.flags) + (row.target ? "" : ", NULL target") +
                                     (row.logColorSpace ? "" : ", NULL color space");
            // An arbitrary marker: if the call touched the last error even to clear it, the value
            // would no longer be there afterwards.
            SetLastError(0x5151);
            HTRANSFORM transform = row.wide
                                       ? CreateColorTransformW(reinterpret_cast<LPLOGCOLORSPACEW>(row.logColorSpace),
                                                               DestProfile(), row.target, row.flags)
                                       : CreateColorTransformA(row.logColorSpace, DestProfile(), row.target, row.flags);
            ASSERT_NE(transform, nullptr) << what;
            ++calls;
            EXPECT_EQ(GetLastError(), 0x5151u) << what << ": success sets no last error";
            // Both entries take the same first three arguments in the same order, so one set of
            // comparisons serves for either array.
            const uint64_t* args = takesFlags ? module->createFlagsArgs : module->createArgs;
            // Checked together with the next line: exactly one of the two entries is called, and
            // the other stays at zero through all rows.
            EXPECT_EQ(module->createCalls, takesFlags ? 0 : calls) << what;
            EXPECT_EQ(module->createFlagsCalls, takesFlags ? calls : 0) << what;
            EXPECT_EQ(args[0], FakeCmmArg(row.logColorSpace)) << what;
            EXPECT_EQ(args[1], FakeCmmArg(DestProfile())) << what;
            EXPECT_EQ(args[2], FakeCmmArg(row.target)) << what;
            // The plain entry has no flags parameter, so there is a fourth argument to compare
            // only here.
            if (takesFlags) {
                EXPECT_EQ(args[3], FakeCmmArg(row.flags)) << what;
            }
            EXPECT_TRUE(DeleteColorTransform(transform)) << what;
        }
    }
}

TEST(TransformLifecycle, DeleteReturnsTheModuleResultAndReleasesEverything) {
    // The value 7 tells passing the module's result through from reducing it to TRUE. FALSE shows
    // that the library lets go of its record, cache and module even when the module reports a
    // failed delete.
    for (BOOL moduleResult : {TRUE, FALSE, 7}) {
        CmmWorld world;
        const std::string installed = world.InstallDefault("fake_full");
        const long liveBlocks = ZzTestHeapLiveBlocks();
        {
            FakeModule module(installed);
            HTRANSFORM transform = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
            ASSERT_NE(transform, nullptr);
            COLOR color = zz::Lab(1, 2, 3);
            ASSERT_TRUE(TranslateLab2Cmyk(transform, &color, 1, COLOR_Lab, &color, COLOR_CMYK));  // makes the cache
            // Set only after the translation above, which has to succeed, so that the value under
            // test concerns the deletion.
            module->result = moduleResult;
            SetLastError(0x5151);
            EXPECT_EQ(DeleteColorTransform(transform), moduleResult);
            EXPECT_EQ(GetLastError(), 0x5151u) << "no last error of its own";
            // Readable after the deletion only because the FakeModule still keeps the module
            // loaded; the transform's own reference is already gone.
            EXPECT_EQ(module->deleteCalls, 1);
            EXPECT_EQ(module->deleteArgs[0], FakeCmmTransformValue(0, 1)) << "the module's own transform";
        }
        // Asked outside the block, once the FakeModule's reference is gone too.
        EXPECT_FALSE(IsLoaded(installed)) << "module result " << moduleResult;
        EXPECT_EQ(ZzTestHeapLiveBlocks(), liveBlocks) << "record and cache freed, result " << moduleResult;
    }
}

TEST(TransformLifecycle, EachTransformHoldsItsOwnModuleReference) {
    CmmWorld world;
    const std::string installed = world.InstallDefault("fake_full");
    HTRANSFORM first = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    HTRANSFORM second = CreateColorTransformA(nullptr, DestProfile(), nullptr, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Identical arguments still give two separate transforms; a shared one would be deleted twice
    // below.
    EXPECT_NE(first, second);
    // Gives back one of two references. Were the module unloaded here, the second transform would
    // be left pointing at code that is no longer mapped.
    DeleteColorTransform(first);
    EXPECT_TRUE(IsLoaded(installed)) << "the second transform still holds the module";
    DeleteColorTransform(second);
    EXPECT_FALSE(IsLoaded(installed));
}

}  // namespace
