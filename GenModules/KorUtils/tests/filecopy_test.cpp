/*
 * Runs copies, moves and deletions on a temporary D: drive and then checks which contents are
 * where, above all that a refused or failed operation loses nothing. A table drives five
 * operations through the overwrite modes against four kinds of target; later tests build on a
 * small tree, t, and cover whole directories, links, open files and a second file system. Results
 * arrive in two ways: as a bool, or as an exception that Raised catches and whose code and
 * arguments are compared. FaultPlan rules make chosen system calls fail for as long as the plan
 * object lives.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <winapi/testing.h>

#include "File.h"
#include "FileFixture.h"
#include "KorExcept.h"
#include "KorFileUtils.h"
#include "Raised.h"

using namespace korutils;
using winapi::FaultPlan;

namespace {

using Texts = std::vector<std::string>;

class CopyFs : public DriveFixture {
protected:
    // A fatal assertion leaves just this helper, not the test that called it.
    void ReadOnly(const std::string& name) const
    {
        ASSERT_NE(SetAttribute("D:\\" + name, kFileAttrReadOnly, true, true), kFileAttrInvalid);
    }
    // Every file below a fixture directory, relative to it, sorted.
    Texts Files(const std::string& dir) const
    {
        Texts out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(P(dir))) {
            // is_directory follows links, so without the second test a link to a directory would
            // be missing from the list. Real directories are left out, which is why tests look for
            // empty ones with Exists.
            if (!e.is_directory() || e.is_symlink())
                out.push_back(e.path().lexically_relative(P(dir)).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// What stands at the target before the call; Source means that source and target are one file.
enum class Target { Absent, Present, ReadOnly, Source };
// Kept and KeptTrue both leave the files alone and differ in the result, false or true. Raised
// stands for an exception that comes even when throwOnError is false.
enum class Outcome { Moved, Copied, Kept, KeptTrue, Raised };

// D:\s\a.txt ("src") onto D:\d\a.txt ("old"); with Target::Source the target is D:\s\a.txt itself.
TEST_F(CopyFs, OverwriteModes)
{
    using Op = std::function<bool(int mode, bool throwOnError, bool self)>;
    const Op moveOne = [](int m, bool t, bool self) {
        return MoveOneFile("D:\\s\\a.txt", self ? "D:\\s\\a.txt" : "D:\\d\\a.txt", m, t);
    };
    const Op copyInto = [](int m, bool t, bool self) {
        return CopyFileInto("D:\\s\\a.txt", self ? "D:\\s" : "D:\\d", "", m, t);
    };
    // CopyFiles and MoveFiles get no throwOnError, so both passes of the loop must end alike for
    // them.
    const Op copyFiles = [](int m, bool, bool self) {
        return CopyFiles("D:\\s", self ? "D:\\s" : "D:\\d", "*.*", "", m, false);
    };
    const Op moveFiles = [](int m, bool, bool self) {
        return MoveFiles("D:\\s", self ? "D:\\s" : "D:\\d", "*.*", "", m, false);
    };
    const Op moveInto = [](int m, bool t, bool self) {
        return MoveFileInto("D:\\s\\a.txt", self ? "D:\\s" : "D:\\d", "", m, t);
    };
    using O = Outcome;
    using T = Target;
    // Modes 0 and 1 leave an existing target, 2 replaces an ordinary one and 3 a read-only one
    // too. In the bulk functions 0 and 1 differ: 0 raises 704 on an existing target, 1 skips it
    // and still answers true. The out-of-range values 7 and 9 act like 1. A read-only target in
    // mode 2 is where the functions part: MoveOneFile answers false or raises 708 as asked,
    // CopyFiles answers false, and the others raise 708 regardless.
    struct Row {
        const char* name;
        const Op* op;
        std::vector<int> modes;
        T target;
        O outcome;
        int code;           // the code of O::Raised
        int codeWithThrow;  // what throwOnError raises instead of a false result (0: none)
    } rows[] = {
        {"MoveOneFile", &moveOne, {0, 1, 7}, T::Absent, O::Moved, 0, 0},
        {"MoveOneFile", &moveOne, {0, 1, 7}, T::Present, O::Kept, 0, 0},
        {"MoveOneFile", &moveOne, {0, 1, 7}, T::ReadOnly, O::Kept, 0, 0},
        {"MoveOneFile", &moveOne, {0, 1, 7}, T::Source, O::Kept, 0, 0},
        {"MoveOneFile", &moveOne, {2, 3}, T::Absent, O::Moved, 0, 0},
        {"MoveOneFile", &moveOne, {2, 3}, T::Present, O::Moved, 0, 0},
        {"MoveOneFile", &moveOne, {2}, T::ReadOnly, O::Kept, 0, 708},
        {"MoveOneFile", &moveOne, {3}, T::ReadOnly, O::Moved, 0, 0},
        {"MoveOneFile", &moveOne, {2, 3}, T::Source, O::Kept, 0, 32},
        {"MoveFileInto", &moveInto, {0, 1}, T::Present, O::Kept, 0, 0},
        {"MoveFileInto", &moveInto, {2}, T::ReadOnly, O::Raised, 708, 0},
        {"MoveFileInto", &moveInto, {3}, T::ReadOnly, O::Moved, 0, 0},
        {"MoveFileInto", &moveInto, {3}, T::Source, O::Kept, 0, 32},
        {"CopyFileInto", &copyInto, {0, 1}, T::Absent, O::Copied, 0, 0},
        {"CopyFileInto", &copyInto, {0, 1}, T::Present, O::Kept, 0, 0},
        {"CopyFileInto", &copyInto, {0, 1}, T::ReadOnly, O::Kept, 0, 0},
        {"CopyFileInto", &copyInto, {0, 1}, T::Source, O::Kept, 0, 0},
        {"CopyFileInto", &copyInto, {2, 3}, T::Absent, O::Copied, 0, 0},
        {"CopyFileInto", &copyInto, {2, 3}, T::Present, O::Copied, 0, 0},
        {"CopyFileInto", &copyInto, {2}, T::ReadOnly, O::Raised, 708, 0},
        {"CopyFileInto", &copyInto, {3}, T::ReadOnly, O::Copied, 0, 0},
        {"CopyFileInto", &copyInto, {2, 3}, T::Source, O::Kept, 0, 32},
        {"CopyFiles", &copyFiles, {0}, T::Absent, O::Copied, 0, 0},
        {"CopyFiles", &copyFiles, {0}, T::Present, O::Raised, 704, 0},
        {"CopyFiles", &copyFiles, {0}, T::ReadOnly, O::Raised, 704, 0},
        {"CopyFiles", &copyFiles, {0}, T::Source, O::Raised, 704, 0},
        {"CopyFiles", &copyFiles, {1, 9}, T::Absent, O::Copied, 0, 0},
        {"CopyFiles", &copyFiles, {1, 9}, T::Present, O::KeptTrue, 0, 0},
        {"CopyFiles", &copyFiles, {1, 9}, T::ReadOnly, O::KeptTrue, 0, 0},
        {"CopyFiles", &copyFiles, {1, 9}, T::Source, O::KeptTrue, 0, 0},
        {"CopyFiles", &copyFiles, {2, 3}, T::Absent, O::Copied, 0, 0},
        {"CopyFiles", &copyFiles, {2, 3}, T::Present, O::Copied, 0, 0},
        {"CopyFiles", &copyFiles, {2}, T::ReadOnly, O::Kept, 0, 0},
        {"CopyFiles", &copyFiles, {3}, T::ReadOnly, O::Copied, 0, 0},
        {"CopyFiles", &copyFiles, {2, 3}, T::Source, O::Kept, 0, 0},
        {"MoveFiles", &moveFiles, {0}, T::Present, O::Raised, 704, 0},
        {"MoveFiles", &moveFiles, {1}, T::Present, O::KeptTrue, 0, 0},
        {"MoveFiles", &moveFiles, {2}, T::Absent, O::Moved, 0, 0},
        {"MoveFiles", &moveFiles, {2}, T::Present, O::Moved, 0, 0},
        {"MoveFiles", &moveFiles, {2}, T::ReadOnly, O::Raised, 708, 0},
        {"MoveFiles", &moveFiles, {3}, T::ReadOnly, O::Moved, 0, 0},
        {"MoveFiles", &moveFiles, {2, 3}, T::Source, O::Kept, 0, 0},
    };
    const std::string target = "d\\a.txt";
    for (const Row& r : rows) {
        for (int mode : r.modes) {
            for (bool throwOnError : {false, true}) {
                const std::string what = std::string(r.name) + " mode " + std::to_string(mode) + " target " +
                                         std::to_string(static_cast<int>(r.target)) +
                                         (throwOnError ? " throwing" : "");
                // Each combination starts from a fresh tree, since the one before may have moved
                // the source. The chmod comes before d is removed because a read-only target may
                // be left over in it.
                std::filesystem::remove_all(P("s"));
                std::system(("chmod -R u+w " + P("d") + " 2>/dev/null").c_str());
                std::filesystem::remove_all(P("d"));
                Put("s\\a.txt", "src");
                Dir("d");
                if (r.target == T::Present || r.target == T::ReadOnly)
                    Put(target, "old");
                if (r.target == T::ReadOnly)
                    ReadOnly(target);
                const bool self = r.target == T::Source;
                const std::string oldTarget = self ? "src" : (r.target == T::Absent ? "" : "old");

                // The MoveOneFile row for mode 2 and a read-only target has outcome Kept and
                // codeWithThrow 708: the first pass expects code 0 and a false result, the second
                // expects 708.
                const int expectCode = r.outcome == O::Raised ? r.code : (throwOnError ? r.codeWithThrow : 0);
                std::optional<bool> result;
                auto e = Raised<KorExceptBaseArg>([&] { result = (*r.op)(mode, throwOnError, self); });
                if (expectCode) {
                    ASSERT_TRUE(e) << what;
                    EXPECT_EQ(e->GetErrorCode(), expectCode) << what;
                } else {
                    ASSERT_FALSE(e) << what << ": " << e->what();
                }
                // An expected exception counts as kept too: the source must be whole and the
                // target as before.
                const bool kept = r.outcome == O::Kept || r.outcome == O::KeptTrue || expectCode;
                if (!expectCode) {
                    EXPECT_EQ(*result, !kept || r.outcome == O::KeptTrue) << what;
                }
                if (kept) {
                    EXPECT_EQ(Get("s\\a.txt"), "src") << what;
                    if (!self) {
                        EXPECT_EQ(Get(target), oldTarget) << what;
                    }
                } else {
                    EXPECT_EQ(Exists("s\\a.txt"), r.outcome == O::Copied) << what;
                    EXPECT_EQ(Get(target), "src") << what;
                }
            }
        }
    }
}

TEST_F(CopyFs, TheSameFileUnderAnotherNameIsNeverDeleted)
{
    Put("t\\a.txt", "a");
    Put("t\\b.txt", "b");
    Put("t\\sub\\c.txt", "c");
    // Modes 2 and 3 replace existing targets, so here a copy that deleted the target first would
    // destroy its own source.
    EXPECT_FALSE(CopyFiles("D:\\t", "D:\\t", "*.*", "", 2, false));
    EXPECT_FALSE(CopyFiles("D:\\t\\", "D:\\t", "*.*", "", 3, true));
    EXPECT_EQ(Get("t\\a.txt"), "a");
    EXPECT_EQ(Get("t\\b.txt"), "b");
    EXPECT_EQ(Get("t\\sub\\c.txt"), "c");

    // ld is a second path to the same directory and h.txt a second name for a.txt. Comparing path
    // strings would miss both, so the identity of the file has to be looked up.
    ASSERT_EQ(symlink(P("t").c_str(), P("ld").c_str()), 0);
    ASSERT_EQ(link(P("t\\a.txt").c_str(), P("t\\h.txt").c_str()), 0);
    // Error 32 is the Windows sharing violation. Its arguments are the full source and target
    // paths, the target put together from directory and name with one backslash, whether or not
    // the directory ended in one.
    struct Row {
        std::function<bool()> call;
        Texts args;
    } rows[] = {
        {[] { return CopyFileInto("D:\\t\\a.txt", "D:\\t", "", 3, true); }, {"D:\\t\\a.txt", "D:\\t\\a.txt"}},
        {[] { return CopyFileInto("D:\\ld\\a.txt", "D:\\t", "", 3, true); }, {"D:\\ld\\a.txt", "D:\\t\\a.txt"}},
        {[] { return CopyFileAs("D:\\t\\a.txt", "D:\\t", "h.txt", 3, true); }, {"D:\\t\\a.txt", "D:\\t\\h.txt"}},
        {[] { return MoveOneFile("D:\\t\\a.txt", "D:\\t\\h.txt", 2, true); }, {"D:\\t\\a.txt", "D:\\t\\h.txt"}},
        {[] { return MoveFileInto("D:\\ld\\a.txt", "D:\\t\\", "", 3, true); }, {"D:\\ld\\a.txt", "D:\\t\\a.txt"}},
    };
    for (const Row& r : rows) {
        auto e = Raised<KorExceptSys>(r.call);
        ASSERT_TRUE(e) << r.args[0];
        EXPECT_EQ(e->GetErrorCode(), 32);
        EXPECT_EQ(Args(*e), r.args);
    }
    EXPECT_FALSE(MoveOneFile("D:\\t\\a.txt", "D:\\t\\h.txt", 3, false));
    EXPECT_EQ(Get("t\\a.txt"), "a");
    EXPECT_EQ(Get("t\\h.txt"), "a");
    // A hard link is one file under two names: the bulk copy skips it as a failure.
    Dir("u");
    ASSERT_EQ(link(P("t\\b.txt").c_str(), P("u\\b.txt").c_str()), 0);
    EXPECT_FALSE(CopyFiles("D:\\t", "D:\\u", "*.*", "", 3, false));
    EXPECT_EQ(Get("u\\b.txt"), "b");
    // The result is false because of b.txt, yet a.txt was copied.
    EXPECT_EQ(Get("u\\a.txt"), "a");
}

// D:\t: a.txt, b.txt, sub\c.txt, sub2\ (empty).
class TreeFs : public CopyFs {
protected:
    void SetUp() override
    {
        CopyFs::SetUp();
        Put("t\\a.txt", "a");
        Put("t\\b.txt", "b");
        Put("t\\sub\\c.txt", "c");
        Dir("t\\sub2");
    }
};

TEST_F(TreeFs, MoveDirectory)
{
    Dir("dst");
    // The directory itself moves, so its files arrive below dst\t. sub2 is empty and cannot appear
    // in the list of files.
    EXPECT_TRUE(MoveDirectory("D:\\t", "D:\\dst", true, 2));
    EXPECT_FALSE(Exists("t"));
    EXPECT_EQ(Files("dst"), (Texts{"t/a.txt", "t/b.txt", "t/sub/c.txt"}));
    EXPECT_EQ(Get("dst\\t\\sub\\c.txt"), "c");
}

TEST_F(TreeFs, MoveDirectoryKeepsWhatDidNotMove)
{
    Put("dst\\t\\a.txt", "mine");
    // Mode 1 keeps the existing dst\t\a.txt, so the source a.txt stays behind and the result is
    // false. The rest moves, and source directories that end up empty are removed, sub2 among
    // them, while t stays because it still holds a.txt.
    EXPECT_FALSE(MoveDirectory("D:\\t\\", "D:\\dst\\", true, 1));
    EXPECT_EQ(Files("t"), Texts{"a.txt"});
    EXPECT_EQ(Get("t\\a.txt"), "a");
    EXPECT_EQ(Get("dst\\t\\a.txt"), "mine");
    EXPECT_EQ(Files("dst"), (Texts{"t/a.txt", "t/b.txt", "t/sub/c.txt"}));
    EXPECT_FALSE(Exists("t\\sub"));
    EXPECT_FALSE(Exists("t\\sub2"));
}

TEST_F(TreeFs, MoveDirectoryNotRecursive)
{
    Dir("dst");
    // Without recursion c.txt stays, which makes the move incomplete and the result false; sub2
    // goes because it is empty.
    EXPECT_FALSE(MoveDirectory("D:\\t", "D:\\dst", false, 2));
    EXPECT_EQ(Files("t"), Texts{"sub/c.txt"});
    EXPECT_FALSE(Exists("t\\sub2"));
    EXPECT_EQ(Files("dst"), (Texts{"t/a.txt", "t/b.txt"}));
}

TEST_F(TreeFs, MoveDirectoryIntoItselfChangesNothing)
{
    // Both targets, D:\t\sub\t and D:\t\t, would lie inside the tree being moved; the refusal
    // comes before D:\t\sub\t is created.
    EXPECT_FALSE(MoveDirectory("D:\\t", "D:\\t\\sub", true, 2));
    EXPECT_FALSE(MoveDirectory("D:\\t", "D:\\t", true, 2));
    EXPECT_EQ(Files("t"), (Texts{"a.txt", "b.txt", "sub/c.txt"}));
    EXPECT_FALSE(Exists("t\\sub\\t"));
    EXPECT_TRUE(Exists("t\\sub2"));

    // An empty source moves nothing and keeps the directory it made.
    Dir("dst");
    EXPECT_FALSE(MoveDirectory("D:\\t\\sub2", "D:\\dst", true, 2));
    EXPECT_TRUE(Exists("t\\sub2"));
    EXPECT_TRUE(Exists("dst\\sub2"));
}

TEST_F(TreeFs, CopyDirectory)
{
    Dir("dst");
    EXPECT_TRUE(CopyDirectory("D:\\t", "D:\\dst", true, 0));
    EXPECT_EQ(Files("dst"), (Texts{"t/a.txt", "t/b.txt", "t/sub/c.txt"}));
    EXPECT_FALSE(Exists("dst\\t\\sub2"));  // empty directories are not copied
    EXPECT_EQ(Files("t"), (Texts{"a.txt", "b.txt", "sub/c.txt"}));

    // Into its own subtree: the listing is taken before the first copy.
    EXPECT_TRUE(CopyDirectory("D:\\t", "D:\\t\\sub", true, 0));
    EXPECT_EQ(Files("t\\sub\\t"), (Texts{"a.txt", "b.txt", "sub/c.txt"}));

    auto e = Raised<KorFileExcept>([] { CopyDirectory("D:\\t\\a.txt", "D:\\dst", true, 0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 711);
    EXPECT_EQ(Args(*e), Texts{"D:\\t\\a.txt\\"});
}

TEST_F(TreeFs, BulkResultsAndTargets)
{
    Dir("dst");
    {
        FaultPlan plan;
        // The first copy passes, the second, b.txt, fails once and the third works again: one
        // failure makes the result false but does not end the run.
        FaultPlan::Fail("CopyFileA", 5).After(1).Times(1);
        EXPECT_FALSE(CopyFiles("D:\\t", "D:\\dst", "*.*", "", 2, true));
    }
    EXPECT_EQ(Files("dst"), (Texts{"a.txt", "sub/c.txt"}));
    std::filesystem::remove_all(P("dst"));

    // Mode 0 looks at the real targets.
    Put("dst\\c.txt", "other");
    EXPECT_TRUE(CopyFiles("D:\\t", "D:\\dst", "*.*", "", 0, true));
    EXPECT_EQ(Get("dst\\c.txt"), "other");
    EXPECT_EQ(Get("dst\\sub\\c.txt"), "c");
    std::filesystem::remove_all(P("dst"));
    Put("dst\\sub\\c.txt", "other");
    // The conflict lies in the last file of the run, yet neither a.txt nor b.txt has been copied:
    // mode 0 looks at the targets before the first copy.
    auto e = Raised<KorFileExcept>([] { CopyFiles("D:\\t", "D:\\dst", "*.*", "", 0, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 704);
    EXPECT_EQ(Args(*e), Texts{"D:\\dst\\sub\\c.txt"});
    EXPECT_EQ(Files("dst"), Texts{"sub/c.txt"});
    // Without recursion sub\c.txt is not part of the run, so its existing target raises nothing.
    e = Raised<KorFileExcept>([] { CopyFiles("D:\\t", "D:\\dst", "*.txt", "log", 0, false); });
    EXPECT_FALSE(e);
    e = Raised<KorFileExcept>([] { CopyFiles("D:\\t", "D:\\dst", "c.*", "txt", 0, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(Args(*e), Texts{"D:\\dst\\sub\\c.txt"});
    std::filesystem::remove_all(P("dst"));

    // The source directory without trailing backslash.
    Dir("dst");
    EXPECT_TRUE(CopyFiles("D:\\t", "D:\\dst", "*.*", "", 2, true));
    EXPECT_EQ(Files("dst"), (Texts{"a.txt", "b.txt", "sub/c.txt"}));
    // A destination that does not exist yet is not writable: nothing moves.
    e = Raised<KorFileExcept>([] { MoveFiles("D:\\t", "D:\\dst\\moved", "*.txt", "bak", 2, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 707);
    EXPECT_EQ(Files("t"), (Texts{"a.txt", "b.txt", "sub/c.txt"}));
}

TEST_F(TreeFs, MovesAnswerFalseWhenAnyFailed)
{
    Dir("dst");
    {
        FaultPlan plan;
        // The first move, a.txt, fails; the others are still made.
        FaultPlan::Fail("MoveFileA", 5).Times(1);
        EXPECT_FALSE(MoveFiles("D:\\t", "D:\\dst", "*.*", "", 2, true));
    }
    EXPECT_EQ(Files("dst"), (Texts{"b.txt", "sub/c.txt"}));
    EXPECT_EQ(Files("t"), Texts{"a.txt"});  // emptied subdirectories stay
    EXPECT_TRUE(Exists("t\\sub"));
}

TEST_F(TreeFs, Erase)
{
    ReadOnly("t\\b.txt");
    // The read-only b.txt stops the run in the middle: a.txt before it is already gone, and
    // sub\c.txt is untouched.
    auto e = Raised<KorFileExcept>([] { EraseFiles("D:\\t", "*.*", false, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 708);
    EXPECT_EQ(Args(*e), Texts{"D:\\t\\b.txt"});
    EXPECT_FALSE(Exists("t\\a.txt"));
    EXPECT_TRUE(Exists("t\\b.txt"));
    EXPECT_TRUE(Exists("t\\sub\\c.txt"));

    // The argument comes back without the closing backslash. Neither this call nor the next
    // removes a file, as the list after them shows.
    e = Raised<KorFileExcept>([] { EraseDirectory("D:\\t\\", false, false, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 710);
    EXPECT_EQ(Args(*e), Texts{"D:\\t"});
    EXPECT_FALSE(EraseDirectory("D:\\t", false, true, false));
    EXPECT_EQ(Files("t"), (Texts{"b.txt", "sub/c.txt"}));

    e = Raised<KorFileExcept>([] { EraseFiles("D:\\missing", "*.*", true, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 705);
    // No match is a success, unlike a missing directory, which raises 705.
    EXPECT_TRUE(EraseFiles("D:\\t", "none*", true, true));

    // A mask erases matching directories whole; a link is removed, never followed.
    Put("t\\x.txt\\y.log", "y");
    Put("keep\\k.txt", "k");
    Link("keep", "t\\lnk");
    // With the third argument true the read-only b.txt goes too. The mask is held against the
    // entries of D:\t itself: x.txt matches and goes with y.log inside, while sub does not match,
    // so c.txt in it stays.
    EXPECT_TRUE(EraseFiles("D:\\t", "*.txt", true, true));
    EXPECT_EQ(Files("t"), (Texts{"lnk", "sub/c.txt"}));
    EXPECT_TRUE(EraseDirectoryTree("D:\\t", true, true, true));
    EXPECT_FALSE(Exists("t"));
    EXPECT_EQ(Get("keep\\k.txt"), "k");
    // The tree is gone, and erasing it again raises 705 rather than counting as done.
    e = Raised<KorFileExcept>([] { EraseDirectoryTree("D:\\t", true, true, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 705);
}

TEST_F(TreeFs, CheckedForms)
{
    Dir("dst");
    // 712 refuses a directory as the file to move; with no free space the same call below ends
    // with 706 instead, which fixes the order of the two tests.
    auto e = Raised<KorFileExcept>([] { MoveFileIntoChecked("D:\\t\\sub\\", "D:\\dst", "", 2, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 712);
    EXPECT_EQ(Args(*e), Texts{"D:\\t\\sub"});
    {
        // The space test comes first.
        FaultPlan plan;
        FaultPlan::Fail("GetDiskFreeSpaceExA", 3);
        e = Raised<KorFileExcept>([] { MoveFileIntoChecked("D:\\t\\sub", "D:\\dst", "", 2, true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetErrorCode(), 706);
        // Even a move inside one directory has to pass the space test.
        e = Raised<KorFileExcept>([] { MoveFileChecked("D:\\t\\a.txt", "D:\\t\\z.txt", 2, true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetErrorCode(), 706);
    }
    EXPECT_TRUE(CopyFileAsChecked("D:\\t\\a.txt", "D:\\dst", "z.txt", 2, true));
    // A closing backslash on the file name is tolerated, and the extension bak turns a.txt into
    // a.bak.
    EXPECT_TRUE(CopyFileIntoChecked("D:\\t\\a.txt\\", "D:\\dst", "bak", 2, true));
    EXPECT_TRUE(MoveFileIntoChecked("D:\\t\\b.txt", "D:\\dst", "", 2, true));
    // a.txt is moved last, since both copies above need it as their source.
    EXPECT_TRUE(MoveFileChecked("D:\\t\\a.txt", "D:\\dst\\y.txt", 2, true));
    EXPECT_EQ(Files("dst"), (Texts{"a.bak", "b.txt", "y.txt", "z.txt"}));
}

TEST_F(TreeFs, OpenFileSharing)
{
    {
        File f("D:\\t\\a.txt", 'r', true);
        ASSERT_TRUE(f.IsOpen());
        // While the file is open for reading, deleting it raises 708 and moving it 32, but copying
        // still works.
        auto e = Raised<KorFileExcept>([] { EraseFile("D:\\t\\a.txt", false, true); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->GetErrorCode(), 708);
        auto s = Raised<KorExceptSys>([] { MoveOneFile("D:\\t\\a.txt", "D:\\t\\z.txt", 2, true); });
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetErrorCode(), 32);
        EXPECT_EQ(Args(*s), (Texts{"D:\\t\\a.txt", "D:\\t\\z.txt"}));
        EXPECT_EQ(Get("t\\a.txt"), "a");
        EXPECT_TRUE(CopyFileInto("D:\\t\\a.txt", "D:\\t\\sub", "", 2, true));
        f.Close(true);
    }
    EXPECT_TRUE(MoveOneFile("D:\\t\\a.txt", "D:\\t\\z.txt", 2, true));
    EXPECT_TRUE(EraseFile("D:\\t\\z.txt", false, true));
    EXPECT_EQ(Files("t"), (Texts{"b.txt", "sub/a.txt", "sub/c.txt"}));
}

TEST_F(TreeFs, MoveToAnotherFileSystem)
{
    struct stat here {}, shm {};
    // A rename works inside one file system only; with equal device numbers the move would not
    // have to copy, and the test would prove nothing.
    if (stat(root.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    char tmpl[] = "/dev/shm/korfilesXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string other = tmpl;
    winapi::ScopedDrives drives({{'C', "/"}, {'D', root}, {'E', other}});
    // Unusual permissions and an old time, so that a plain copy with default values would be
    // noticed.
    ASSERT_EQ(chmod(P("t\\a.txt").c_str(), 0640), 0);
    struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, P("t\\a.txt").c_str(), times, 0), 0);

    EXPECT_TRUE(MoveOneFile("D:\\t\\a.txt", "E:\\a.txt", 2, true));
    struct stat moved {};
    ASSERT_EQ(stat((other + "/a.txt").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 07777, 0640u);
    EXPECT_EQ(moved.st_mtim.tv_sec, 1600000000);
    EXPECT_FALSE(Exists("t\\a.txt"));
    std::ifstream in(other + "/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a");

    auto e = Raised<KorExceptSys>([] { MoveOneFile("D:\\t\\sub", "E:\\sub", 2, true); });
    // The second directory is not part of the fixture, so it is removed here, before the next
    // assertion can end the test.
    std::filesystem::remove_all(other);
    ASSERT_TRUE(e);
    // Error 17 is the Windows code for a move to a different device: the file was carried across,
    // the directory is refused.
    EXPECT_EQ(e->GetErrorCode(), 17);
    EXPECT_EQ(Get("t\\sub\\c.txt"), "c");
}

// Every file's content below the fixture's D:\t, sorted: nothing may be lost.
TEST_F(TreeFs, ATargetThatIsAListedSourceIsNeverReplaced)
{
    Put("t\\c.txt", "top");
    // Contents are compared without their names, because a move may change where a file lies but
    // must not lose its text. The four texts differ, so they can be told apart.
    const auto contents = [&] {
        Texts out;
        for (const std::string& f : Files("t"))
            out.push_back(Get("t\\" + f));
        std::sort(out.begin(), out.end());
        return out;
    };
    const Texts before = contents();
    struct Row {
        bool move;
        int mode;
    } rows[] = {{false, 2}, {false, 3}, {true, 2}, {true, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.move ? "move" : "copy") + " mode " + std::to_string(r.mode));
        // t\c.txt goes to t\sub\c.txt, a source not yet handled.
        EXPECT_FALSE(r.move ? MoveFiles("D:\\t", "D:\\t\\sub", "*.*", "", r.mode, true)
                            : CopyFiles("D:\\t", "D:\\t\\sub", "*.*", "", r.mode, true));
        Texts after = contents();
        // A copy adds texts, so the two lists need not be equal; it is enough that the old texts
        // are all found.
        for (const std::string& c : before)
            EXPECT_TRUE(std::find(after.begin(), after.end(), c) != after.end()) << "lost: " << c;
        EXPECT_EQ(Get("t\\c.txt"), "top");
        std::filesystem::remove_all(P("t"));
        Put("t\\a.txt", "a");
        Put("t\\b.txt", "b");
        Put("t\\c.txt", "top");
        Put("t\\sub\\c.txt", "c");
    }

    // Two files given one target name: the second never replaces the first one moved.
    Put("t\\a.log", "alog");
    Dir("dst");
    // a.log and a.txt would both become a.bak. a.log comes first, and although mode 2 may replace
    // targets, a.txt stays where it is and the result is false.
    EXPECT_FALSE(MoveFiles("D:\\t", "D:\\dst", "a.*", "bak", 2, false));
    EXPECT_EQ(Get("dst\\a.bak"), "alog");
    EXPECT_EQ(Get("t\\a.txt"), "a");
}

TEST_F(TreeFs, ErasingALinkedDirectoryRemovesOnlyTheLink)
{
    Put("keep\\k.txt", "k");
    // The second path ends in a backslash; a POSIX path with a closing slash would lead through
    // the link to the directory behind it.
    const std::function<bool()> calls[] = {
        [] { return EraseDirectoryTree("D:\\t\\lnk", true, true, true); },
        [] { return EraseDirectory("D:\\t\\lnk\\", true, true, false); },
    };
    for (const auto& call : calls) {
        Link("keep", "t\\lnk");
        EXPECT_TRUE(call());
        EXPECT_FALSE(Exists("t\\lnk"));
        EXPECT_EQ(Get("keep\\k.txt"), "k");
    }
}

// A target is never deleted for a move or copy that cannot happen.
TEST_F(TreeFs, NoTargetIsDeletedForAMissingOrUnopenableSource)
{
    ASSERT_EQ(symlink(P("t").c_str(), P("ld").c_str()), 0);
    // If source and target cannot be compared, they are taken for one and the same file: the
    // injected error is 5, yet the code reported is 32. A missing source is reported as 2.
    struct Row {
        const char* what;
        const char* fault;  // CreateFileA fails: the source cannot be told apart from the target
        std::function<bool(bool)> call;
        int code;
        Texts args;
    } rows[] = {
        {"missing", nullptr, [](bool t) { return MoveOneFile("D:\\t\\none.txt", "D:\\t\\a.txt", 2, t); }, 2,
         {"D:\\t\\none.txt", "D:\\t\\a.txt"}},
        {"missing", nullptr, [](bool t) { return MoveFileInto("D:\\t\\sub\\a.txt", "D:\\t", "", 3, t); }, 2,
         {"D:\\t\\sub\\a.txt", "D:\\t\\a.txt"}},
        {"missing", nullptr, [](bool t) { return CopyFileAs("D:\\t\\none.txt", "D:\\t", "a.txt", 3, t); }, 2,
         {"D:\\t\\none.txt", "D:\\t\\a.txt"}},
        {"linked", "CreateFileA", [](bool t) { return MoveOneFile("D:\\ld\\a.txt", "D:\\t\\a.txt", 2, t); }, 32,
         {"D:\\ld\\a.txt", "D:\\t\\a.txt"}},
        {"linked", "CreateFileA", [](bool t) { return CopyFileInto("D:\\ld\\a.txt", "D:\\t", "", 3, t); }, 32,
         {"D:\\ld\\a.txt", "D:\\t\\a.txt"}},
        {"linked", "GetFileInformationByHandle",
         [](bool t) { return MoveFileInto("D:\\ld\\a.txt", "D:\\t", "", 3, t); }, 32,
         {"D:\\ld\\a.txt", "D:\\t\\a.txt"}},
    };
    for (const Row& r : rows) {
        for (bool throwOnError : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + " " + r.args[0] + (throwOnError ? " throwing" : ""));
            // Only rows with a fault get a plan; it ends right after the call, so the checks run
            // without it.
            std::optional<winapi::FaultPlan> plan;
            if (r.fault) {
                plan.emplace();
                FaultPlan::Fail(r.fault, 5);
            }
            std::optional<bool> result;
            auto e = Raised<KorExceptSys>([&] { result = r.call(throwOnError); });
            plan.reset();
            if (throwOnError) {
                ASSERT_TRUE(e);
                EXPECT_EQ(e->GetErrorCode(), r.code);
                EXPECT_EQ(Args(*e), r.args);
            } else {
                ASSERT_FALSE(e) << e->what();
                EXPECT_FALSE(*result);
            }
            // Whatever the reason for the refusal and however it is reported, the target's content
            // stays.
            EXPECT_EQ(Get("t\\a.txt"), "a");
        }
    }
}

}  // namespace
