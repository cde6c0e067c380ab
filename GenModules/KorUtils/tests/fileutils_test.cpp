/*
 * Checks path text helpers, attribute mapping, existence tests and directory creation. The
 * PathText and Attributes tests need no files of their own. FsTest makes a temporary directory for
 * each test and keeps two names for it: posixDir for setting up and inspecting through the host,
 * and winDir for the calls under test. Failures are often checked twice, once with the raise flag
 * off for the quiet result and once with it on for the exception and its code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "KorExcept.h"
#include "KorFileUtils.h"

using namespace korutils;

namespace {

TEST(PathText, Backslashes)
{
    struct Row {
        const char *in, *added, *removed;
    } rows[] = {
        {"", "", ""},
        {"D:\\x\\", "D:\\x\\", "D:\\x"},
        {"D:\\x", "D:\\x\\", "D:\\x"},
        {"D:\\x\\\\", "D:\\x\\\\", "D:\\x\\"},
        {"a/b", "a/b\\", "a/b"},
    };
    // At most one backslash is added or removed, so a doubled one loses only its last. A forward
    // slash is not treated as a separator.
    for (const Row& r : rows) {
        EXPECT_EQ(AddBackslash(r.in), r.added) << r.in;
        EXPECT_EQ(RemoveBackslash(r.in), r.removed) << r.in;
    }
}

TEST(PathText, DirectoryPartRaw)
{
    struct Row {
        const char* in;
        bool withBackslash;
        const char* out;
    } rows[] = {
        {"D:\\a\\b.txt", true, "D:\\a\\"}, {"D:\\a\\b.txt", false, "D:\\a"}, {"b.txt", false, "."},
        {"b.txt", true, ".\\"},            {"D:name.txt", true, "D:"},         {"D:name.txt", false, "D"},
    };
    // Without a directory the answer is the current one, written as a dot. For D:name.txt the part
    // ends at the colon, and asking for no trailing separator cuts even that, leaving D.
    for (const Row& r : rows)
        EXPECT_EQ(DirectoryPart(r.in, r.withBackslash, true), r.out) << r.in;
}

TEST(PathText, AbsoluteOrRelative)
{
    struct Row {
        const char* in;
        bool absolute;
    } rows[] = {{"\\\\srv\\x", true}, {"\\x", false}, {"C:\\x", true}, {"C:x", true},
                {"x", false},         {"", false},    {"/tmp/x", false}};
    // A drive letter is enough to be absolute, even in C:x, while a single leading backslash is
    // not because it names no drive.
    for (const Row& r : rows) {
        EXPECT_EQ(IsAbsolutePath(r.in, true), r.absolute) << r.in;
        EXPECT_EQ(IsRelativePath(r.in, true), !r.absolute) << r.in;
    }
    // A colon after more than one letter is malformed: quietly not absolute here, error 714 when
    // raising is on.
    EXPECT_FALSE(IsAbsolutePath("ab:c", false));
    try {
        IsRelativePath("ab:c", true);
        FAIL();
    } catch (const KorFileExcept& e) {
        EXPECT_EQ(e.GetErrorCode(), 714);
    }
    EXPECT_THROW(DirectoryPart("ab:c\\d", true, false), KorFileExcept);
}

TEST(PathText, NextPathPrefix)
{
    struct Row {
        const char* path;
        std::vector<std::string> prefixes;
    } rows[] = {
        {"D:\\a\\b\\c", {"D:\\a", "D:\\a\\b"}},
        {"\\a\\b", {}},  // a leading backslash gives no prefix at position 0
        {"a\\b\\", {"a", "a\\b"}},
        {"abc", {}},
    };
    for (const Row& r : rows) {
        size_t pos = 0;
        std::vector<std::string> got;
        // An empty prefix is the only end signal, so the loop must test it before storing.
        for (std::string p = NextPathPrefix(r.path, pos); !p.empty(); p = NextPathPrefix(r.path, pos))
            got.push_back(p);
        EXPECT_EQ(got, r.prefixes) << r.path;
    }
    // Starting at the very end of the text is allowed and leaves the position alone.
    size_t pos = 4;
    EXPECT_EQ(NextPathPrefix("D:\\a", pos), "");
    EXPECT_EQ(pos, 4u);
}

TEST(PathText, FullPathAndCurrentDirectory)
{
    const std::string cwd = CurrentDirectory(true);
    ASSERT_EQ(cwd.rfind("C:\\", 0), 0u) << cwd;
    // The dots are resolved as text, so the directory named before them need not exist.
    EXPECT_EQ(GetFullPath("nothing-here/../b", true), AddBackslash(cwd) + "b");
    // The host root appears as drive C:.
    EXPECT_EQ(GetFullPath("/tmp/a", true), "C:\\tmp\\a");
    // With the last flag false the dot from the raw form is resolved to the full current
    // directory.
    EXPECT_EQ(DirectoryPart("b.txt", false, false), cwd);
    EXPECT_EQ(DirectoryPart("b.txt", true, false), AddBackslash(cwd));

    EXPECT_EQ(GetFullPath("", false), "");
    try {
        GetFullPath("", true);
        FAIL();
    } catch (const KorFileExcept& e) {
        EXPECT_EQ(e.GetErrorCode(), 705);
    }
}

TEST(Attributes, Mapping)
{
    struct Row {
        uint32_t win32;
        FileAttr attr;
    } rows[] = {{0x10, 1}, {0x02, 2}, {0x01, 4}, {0x04, 8}, {0x20, 16}, {0x37, 31}, {0x80, 0}, {0x1FF, 31}};
    // Only five Win32 bits have a counterpart, together 0x37, which maps to 1+2+4+8+16 = 31. Other
    // bits are lost on the way in, so the way back is compared against the masked value.
    for (const Row& r : rows) {
        EXPECT_EQ(Win32ToFileAttr(r.win32), r.attr) << r.win32;
        EXPECT_EQ(FileAttrToWin32(r.attr), r.win32 & 0x37u) << r.attr;
    }
    // The Win32 value for invalid attributes becomes 65535, the failure value that GetAttributes
    // returns.
    EXPECT_EQ(Win32ToFileAttr(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(FileAttrToWin32(0xFFE0u), 0u);
}

class FsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char tmpl[] = "/tmp/korutilXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        posixDir = tmpl;
        winDir = GetFullPath(posixDir, true);
    }
    // Write permission is restored first, because rm cannot empty a directory that lacks it.
    void TearDown() override { std::system(("chmod -R u+w " + posixDir + "; rm -rf " + posixDir).c_str()); }
    std::string Win(const std::string& name) const { return winDir + "\\" + name; }
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // return.
    void Put(const std::string& name) const { std::ofstream(posixDir + "/" + name) << "x"; }

    std::string posixDir, winDir;
};

TEST_F(FsTest, ReadOnlyThroughSetAttribute)
{
    Put("f");
    const std::string p = Win("f");
    const FileAttr before = GetAttributes(p, true);
    ASSERT_NE(before, 65535u);
    EXPECT_EQ(before & 4u, 0u);
    EXPECT_FALSE(IsReadOnly(p));

    // SetAttribute returns the attributes from before the change, so the new state has to be read
    // separately.
    EXPECT_EQ(SetAttribute(p, 4, true, true), before);
    EXPECT_TRUE(IsReadOnly(p));
    // One matching bit is enough: only 4 was set here, not 8.
    EXPECT_TRUE(HasAttribute(p, 4 | 8));
    struct stat st;
    ASSERT_EQ(stat((posixDir + "/f").c_str(), &st), 0);
    // Read-only has to clear the write bits of owner, group and others alike.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // The directory bit cannot be set on a file: nothing changes.
    EXPECT_EQ(SetAttribute(p, 1, true, true), before | 4);
    EXPECT_EQ(GetAttributes(p, true), before | 4);

    EXPECT_EQ(SetAttribute(p, 4, false, true), before | 4);
    EXPECT_FALSE(IsReadOnly(p));
}

TEST_F(FsTest, MissingPath)
{
    const std::string p = Win("missing");
    EXPECT_EQ(GetAttributes(p, false), 65535u);
    EXPECT_EQ(SetAttribute(p, 4, true, false), 65535u);
    // The failure value 65535 has all the bits in 31 set, so a missing path must be caught before
    // the mask is applied.
    EXPECT_FALSE(HasAttribute(p, 31));
    EXPECT_FALSE(IsReadOnly(p));
    try {
        SetAttribute(p, 4, true, true);
        FAIL();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 2);
    }
}

TEST_F(FsTest, Existence)
{
    Put("file");
    ASSERT_EQ(mkdir((posixDir + "/dir").c_str(), 0777), 0);
    struct Row {
        std::string path;
        bool file, dir;
    } rows[] = {
        {Win("file"), true, false},    {Win("dir"), true, true}, {Win("dir\\"), true, true},
        {Win("missing"), false, false}, {winDir, true, true},     {"", false, false},
    };
    for (const Row& r : rows) {
        // FileExists accepts directories as well, while DirectoryExists rejects plain files.
        EXPECT_EQ(FileExists(r.path, false), r.file) << r.path;
        EXPECT_EQ(DirectoryExists(r.path, false), r.dir) << r.path;
    }
    try {
        FileExists(Win("missing\\"), true);
        FAIL();
    } catch (const KorFileExcept& e) {
        EXPECT_EQ(e.GetErrorCode(), 705);
        // The closing bracket right after the name shows that the trailing backslash was removed
        // before the path went into the message.
        EXPECT_NE(std::string(e.what()).find(Win("missing") + ")"), std::string::npos) << e.what();
    }
    EXPECT_THROW(DirectoryExists(Win("file"), true), KorFileExcept);
}

TEST_F(FsTest, MakeDirectories)
{
    const std::string chain = Win("x\\y\\z");
    EXPECT_TRUE(MakeDirectories(chain, true));
    EXPECT_TRUE(DirectoryExists(Win("x\\y"), false));
    EXPECT_TRUE(DirectoryExists(chain, false));
    EXPECT_TRUE(MakeDirectories(chain + "\\", true));  // exists already
    EXPECT_FALSE(MakeDirectories("", true));

    // MakeDirectory treats an existing directory as a failure, code 183, whereas MakeDirectories
    // above accepts it.
    EXPECT_FALSE(MakeDirectory(chain, false));
    try {
        MakeDirectory(chain, true);
        FAIL();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 183);
    }

    // A file in the way: the directory below it cannot be made.
    Put("plain");
    EXPECT_FALSE(MakeDirectories(Win("plain\\sub\\deeper"), false));
    try {
        MakeDirectories(Win("plain\\sub\\deeper"), true);
        FAIL();
    } catch (const KorFileExcept& e) {
        EXPECT_EQ(e.GetErrorCode(), 709);
        // The message has to contain plain\sub, the first level that cannot be made because plain
        // is a file.
        EXPECT_NE(std::string(e.what()).find(Win("plain\\sub")), std::string::npos) << e.what();
    }
}

}  // namespace
