/*
 * Checks how the library's entry points are looked up, cleared and reported when absent, and how
 * blocks and locale errors are handled around them. Functions() is one table for the whole
 * process, so a test that empties an entry puts it back, while the load and unload tests use a
 * FunctionLoader of their own. To see a start without the library, the program copies itself into
 * an empty folder and runs a single test there.
 */
#include "DbDesc.h"
#include "DbDescError.h"
#include "FunctionLoader.h"
#include "RdzCall.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Run by the test below from a copy of this program in a folder without the library.
TEST(FunctionLoaderAbsent, NothingLoadedNothingReported)
{
    // The next test sets this variable for its child process. In a normal run the library is
    // present and the expectations below would fail.
    if (!std::getenv("KORCLISTL_NO_LIBRARY"))
        GTEST_SKIP() << "run from a folder without the library";
    EXPECT_FALSE(Functions().IsLoaded());
    EXPECT_EQ(Functions().pfCreateDbHandler, nullptr);
}

TEST(FunctionLoader, NoLibraryFoundIsNoError)
{
    char tmpl[] = "/tmp/korclistl-nolib-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // The link /proc/self/exe leads to the running program, whatever path it was started by.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::copy_file(self, dir + "/bin/t");
    std::string cmd = "KORCLISTL_NO_LIBRARY=1 " + dir +
                      "/bin/t --gtest_filter=FunctionLoaderAbsent.* >/dev/null 2>&1";
    // The result is 0 only if the child ran and its test passed. The child's output is discarded,
    // so its failure shows up here alone.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::remove_all(dir);
}

TEST(FunctionLoader, TheProcessWideTableResolvesEveryEntry)
{
    FunctionLoader& f = Functions();
    ASSERT_TRUE(f.IsLoaded());
    int missing = 0;
// The entry list is a macro that applies its argument to each entry, so a new entry is checked
// here without further edits. Every missing one is reported by name.
#define FL_CHECK(member, exportName, bytes) \
    if (!f.member) {                         \
        ++missing;                           \
        ADD_FAILURE() << #member;            \
    }
    FUNCTION_LOADER_ENTRIES(FL_CHECK)
#undef FL_CHECK
    EXPECT_EQ(missing, 0);
    // The two Reindex forms are two different labels.
    EXPECT_NE(reinterpret_cast<void*>(f.pfReindex1), reinterpret_cast<void*>(f.pfReindex2));
    // ... and each member holds its own form.
    void* lib = dlopen("libradizuro.so", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process.
    // The handle counts as a reference and is given back with dlclose.
    ASSERT_NE(lib, nullptr);
    // The digit in the member name is not the one in the label: pfReindex2 belongs to Reindex_8
    // and pfReindex1 to Reindex_4.
    EXPECT_EQ(reinterpret_cast<void*>(f.pfReindex2), dlsym(lib, "Reindex_8"));
    EXPECT_EQ(reinterpret_cast<void*>(f.pfReindex1), dlsym(lib, "Reindex_4"));
    EXPECT_EQ(reinterpret_cast<void*>(f.pfGetLockList), dlsym(lib, "GetRecLocks_12"));
    dlclose(lib);
}

TEST(FunctionLoader, LoadUnloadClear)
{
    // Passing false leaves the table empty until Load is called.
    FunctionLoader own(false);
    EXPECT_FALSE(own.IsLoaded());
    EXPECT_EQ(own.pfFreePtr, nullptr);
    own.Unload();  // without a module only clears
    own.Load();
    ASSERT_TRUE(own.IsLoaded());
    EXPECT_NE(own.pfGetLockList, nullptr);
    own.Unload();
    EXPECT_FALSE(own.IsLoaded());
    EXPECT_EQ(own.pfGetLockList, nullptr);
    int left = 0;
// Adds one for each entry that is still set after Unload.
#define FL_LEFT(member, exportName, bytes) left += own.member != nullptr;
    FUNCTION_LOADER_ENTRIES(FL_LEFT)
#undef FL_LEFT
    EXPECT_EQ(left, 0);
    own.Unload();
}

// Entries taken from a module it did not load: not loaded, and nothing released.
TEST(FunctionLoader, ResolvedFromAnotherModule)
{
    {
        // Destroyed at the end of this inner scope, before dlopen asks whether the library is
        // still in the process.
        FunctionLoader other(false);
        other.ResolveAll(Functions().module);
        EXPECT_FALSE(other.IsLoaded());
        EXPECT_EQ(other.pfReindex1, Functions().pfReindex1);
    }
    void* lib = dlopen("libradizuro.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(lib, nullptr);
    if (lib)
        dlclose(lib);
}

// A cleared entry makes its wrapper raise 10038 with the member name.
TEST(FunctionLoader, MissingEntryRaises10038)
{
    FunctionLoader& f = Functions();
    auto saved = f.pfCreateBlobStream;
    f.pfCreateBlobStream = nullptr;
    // This description was never opened; the missing entry is reported before that could matter.
    DbDesc d;
    try {
        d.CreateBlobStream(1, 2);
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrorCode(), 10038);
        ASSERT_EQ(e.GetArgs()->size(), 1u);
        EXPECT_EQ((*e.GetArgs())[0], "pfCreateBlobStream");
    }
    f.pfCreateBlobStream = saved;

    auto savedFree = f.pfFreePtr;
    f.pfFreePtr = nullptr;
    try {
        uint32_t n = 0;
        uint8_t* p = nullptr;
        // Reading depends on the release entry as well, and it is that entry the error names.
        d.ReadBlobStream(1, &n, &p);
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrorCode(), 10038);
        EXPECT_EQ((*e.GetArgs())[0], "pfFreePtr");
    }
    f.pfFreePtr = savedFree;
}

// A length without a library block gives zero bytes, not whatever the heap held.
TEST(FunctionLoader, ATakenBlockWithoutLibraryBytesIsZero)
{
    // Leaves a freed block of the same size full of 0xAA. The allocator is likely to hand it out
    // again, so bytes left unset would show.
    void* used = std::malloc(256);
    std::memset(used, 0xAA, 256);
    std::free(used);
    uint8_t* copy = TakeBlock(nullptr, 256, ClientPos("GenModules/KorCliStl/DbDesc", 1));
    int dirty = 0;
    for (int i = 0; i < 256; ++i)
        dirty += copy[i] != 0;
    EXPECT_EQ(dirty, 0);
    // The block comes from malloc and belongs to the caller.
    std::free(copy);
}

TEST(FunctionLoader, SetLocaleFailureRaisesCodeZero)
{
    try {
        FunctionLoader::SetLocale("no-such-locale.XYZ");
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrorCode(), 0);
        EXPECT_TRUE(e.GetArgs()->empty());
    }
    // The locale named C exists on every system, so this call has to succeed after the failed one.
    EXPECT_STREQ(FunctionLoader::SetLocale("C"), "C");
}

}  // namespace
