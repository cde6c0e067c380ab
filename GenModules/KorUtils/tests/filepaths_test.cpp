/*
 * Checks the functions that take paths apart, compare them and move them to another base, mostly
 * through tables of input and expected text. The PathText tests work on strings alone. PathFs adds
 * a drive with real entries for the functions whose answer depends on what exists, and its last
 * test moves the process's current directory and puts it back.
 */
#include <gtest/gtest.h>

#include "FileFixture.h"
#include "KorExcept.h"
#include "KorFileUtils.h"
#include "Raised.h"

using namespace korutils;

namespace {

TEST(PathText, SeparatorsNamesAndExtensions)
{
    // A bare drive counts as ending with a separator, since a name can follow the colon directly.
    EXPECT_TRUE(EndsWithSeparator("D:"));
    EXPECT_TRUE(EndsWithSeparator("D:\\x\\"));
    EXPECT_FALSE(EndsWithSeparator("D:\\x"));
    EXPECT_FALSE(EndsWithSeparator(""));
    EXPECT_TRUE(NotEndsWithSeparator(""));
    EXPECT_FALSE(NotEndsWithSeparator("D:"));

    struct Name {
        const char* path;
        bool withExtension;
        const char* name;
    } names[] = {
        {"D:\\dir\\name.txt", false, "name"}, {"name.txt", false, "name"}, {"D:name.txt", true, "name.txt"},
        {"D:x", true, "x"},                   {"D:\\dir\\", true, ""},     {"D:\\d.x\\f", false, "f"},
        {"a.tar.gz", false, "a.tar"},
    };
    // The name starts after the last backslash or colon, and only the last extension is cut, so
    // a.tar.gz gives a.tar. A dot in a directory name, as in D:\d.x\f, is ignored.
    for (const Name& n : names)
        EXPECT_EQ(FileNamePart(n.path, n.withExtension), n.name) << n.path;

    struct Ext {
        const char* path;
        bool withDot;
        const char* ext;
    } exts[] = {{"D:\\dir.old\\file", true, ""}, {"a.tar.gz", false, "gz"}, {"a.tar.gz", true, ".gz"},
                {"D:\\x\\.profile", false, "profile"}, {"noext", true, ""}};
    for (const Ext& e : exts)
        EXPECT_EQ(ExtensionOf(e.path, e.withDot), e.ext) << e.path;

    struct Change {
        const char *path, *ext, *out;
    } changes[] = {
        {"a.txt", "bak", "a.bak"},       {"a.txt", ".bak", "a.bak"},
        {"a.txt", "", "a"},              {"a.txt", ".", "a"},
        {"a", "log", "a.log"},           {"D:\\d.x\\f", "log", "D:\\d.x\\f.log"},
        {"D:\\d\\f.txt\\", "log", "D:\\d\\f.log"}, {"D:\\x\\.profile", "", "D:\\x\\"},
        {"a.tar.gz", "zip", "a.tar.zip"},
    };
    for (const Change& c : changes)
        EXPECT_EQ(ChangeExtension(c.path, c.ext), c.out) << c.path << " " << c.ext;
}

TEST(PathText, SubPaths)
{
    struct Row {
        const char *parent, *child;
        bool sub;
    } rows[] = {
        {"C:\\base", "C:\\base\\x", true},     {"C:\\base\\", "C:\\base\\x", true},
        {"C:\\base", "C:\\base2\\x", false},   {"C:\\base\\", "C:\\base\\..\\x", false},
        {"a", "c\\d", false},                  {"a", "a\\d", true},
        {"C:\\base", "C:\\base", false},       {"C:\\base", "C:\\base\\", true},
        {"C:\\Base", "C:\\base\\x", false},    {"C:\\base\\.\\", "C:\\base\\x\\..\\y", true},
        {"C:\\", "C:\\x", true},
    };
    // Whole components are compared, with case, after dots are resolved: base2 is not below base,
    // and C:\base\..\x is really C:\x. The base itself counts as below only when written with a
    // trailing backslash.
    for (const Row& r : rows)
        EXPECT_EQ(IsSubPath(r.parent, r.child), r.sub) << r.parent << " / " << r.child;
}

TEST(PathText, Rebase)
{
    struct Row {
        const char* path;
        const char* out;  // null: 714 with the base and the path's directory
    } rows[] = {
        {"D:\\src\\a\\b\\", "E:\\dst\\a\\b\\"},
        {"D:\\src\\a\\b\\f.txt", "E:\\dst\\a\\b\\"},
        {"D:\\src\\", "E:\\dst\\"},
        {"D:\\", nullptr},
        {"D:\\other\\", nullptr},
        {"D:\\srcx\\", nullptr},
    };
    for (const Row& r : rows) {
        if (r.out) {
            // The result is a directory: the part below the old base is kept and a file name such
            // as f.txt is dropped.
            EXPECT_EQ(RebasePath("D:\\src\\", "E:\\dst\\", r.path, true), r.out) << r.path;
            continue;
        }
        auto e = Raised<KorFileExcept>([&] { RebasePath("D:\\src\\", "E:\\dst\\", r.path, true); });
        ASSERT_TRUE(e) << r.path;
        EXPECT_EQ(e->GetErrorCode(), 714);
        EXPECT_EQ(Args(*e), (std::vector<std::string>{"D:\\src\\", DirectoryPart(r.path, true, true)}));
    }
    // Without trailing backslashes the bases would name their parents.
    EXPECT_EQ(RebaseDirectoryPath("D:\\src", "E:\\dst", "D:\\src\\a\\", true), "E:\\dst\\a\\");
    // Here D:\src is read as an entry src in D:\, and E:\dst likewise in E:\, so the part carried
    // over is src\a\.
    EXPECT_EQ(RebasePath("D:\\src", "E:\\dst", "D:\\src\\a\\", true), "E:\\src\\a\\");
}

TEST(PathText, PrefixPositions)
{
    size_t pos = 0;
    const std::string path = "D:\\a\\b\\c";
    EXPECT_EQ(NextPathPrefix(path, pos), "D:\\a");
    // The position ends up one past the backslash that closed the prefix: that one is at index 4,
    // so the next search starts at 5. When no backslash is left, it stays put.
    EXPECT_EQ(pos, 5u);
    EXPECT_EQ(NextPathPrefix(path, pos), "D:\\a\\b");
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(NextPathPrefix(path, pos), "");
    EXPECT_EQ(pos, 7u);
}

class PathFs : public DriveFixture {};

TEST_F(PathFs, ResolveAndKinds)
{
    Put("t\\a.txt");
    Dir("t\\sub");
    // A base that is a file stands for its directory, while an existing directory is used as it
    // is. An absolute second path wins over the base.
    EXPECT_EQ(ResolvePath("D:\\t\\a.txt", "x.log"), "D:\\t\\x.log");
    EXPECT_EQ(ResolvePath("D:\\t\\a.txt", "D:\\y"), "D:\\y");
    EXPECT_EQ(ResolvePath("D:\\t\\sub", "x.log"), "D:\\t\\sub\\x.log");
    EXPECT_EQ(ResolvePath("D:\\t\\sub\\", "x.log"), "D:\\t\\sub\\x.log");

    EXPECT_TRUE(IsDirectory("D:\\t\\sub"));
    EXPECT_FALSE(IsFile("D:\\t\\sub"));
    EXPECT_TRUE(IsFile("D:\\t\\a.txt"));
    // IsFile only means not a directory, so a missing path passes.
    EXPECT_TRUE(IsFile("D:\\t\\missing"));
    EXPECT_FALSE(IsDirectory("D:\\t\\missing"));
}

TEST_F(PathFs, ChangeCurrentDirectory)
{
    Dir("t\\sub");
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end for the tests that follow.
    const std::string start = CurrentDirectory(true);
    EXPECT_EQ(ChangeCurrentDirectory("D:\\t\\sub", true), start);
    EXPECT_EQ(CurrentDirectory(true), "D:\\t\\sub");
    EXPECT_EQ(GetFullPath("x.txt", true), "D:\\t\\sub\\x.txt");

    auto e = Raised<KorExceptSys>([] { ChangeCurrentDirectory("D:\\t\\missing", true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 2);
    EXPECT_TRUE(Args(*e).empty());
    EXPECT_EQ(CurrentDirectory(true), "D:\\t\\sub");
    // Without the raise flag a failed change still returns the current directory, so the return
    // value alone does not show whether the move happened.
    EXPECT_EQ(ChangeCurrentDirectory("D:\\t\\missing", false), "D:\\t\\sub");
    EXPECT_EQ(CurrentDirectory(true), "D:\\t\\sub");

    EXPECT_EQ(ChangeCurrentDirectory(start, true), "D:\\t\\sub");
    EXPECT_EQ(CurrentDirectory(true), start);
}

}  // namespace
