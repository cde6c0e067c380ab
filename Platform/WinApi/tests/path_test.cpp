/*
 * Checks the translation between Windows and POSIX paths in both directions, the drive table that
 * steers it, and the calls that report or change the current directory. The fixture moves the
 * process to /tmp, so relative inputs have a known base, and ScopedDrives installs a drive table
 * for one scope. Expected lengths are written as numbers because the calls count differently:
 * without the NUL on success, with it when they report the size needed.
 */
#include "winapi/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "winapi/kernel.h"

using namespace winapi;

namespace {

// Runs each test from /tmp (C:\tmp with the tables below) and puts the process back afterwards.
class PathTest : public ::testing::Test {
protected:
    // The old directory is saved before the move, so TearDown can go back even when a test has
    // changed directory itself.
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
        saved_ = buf;
        ASSERT_EQ(0, chdir("/tmp"));
    }
    void TearDown() override { EXPECT_EQ(0, chdir(saved_.c_str())); }

private:
    std::string saved_;
};

// D: lies inside the tree of C:, so a path below it fits both drives and the choice between them
// can be tested. The tests do not create the directory, because the conversions work on the text
// alone.
const DriveTable kTwoDrives{{'C', "/"}, {'D', "/srv/kor-fixture"}};

}  // namespace

TEST_F(PathTest, InputFormsMapToPosixOrACode) {
    ScopedDrives drives(kTwoDrives);
    const std::string x256(256, 'x');
    struct Case {
        std::string in;
        std::string posix;  // empty: the call fails with code
        DWORD code;
    } cases[] = {
        {"C:\\data\\a.dbd", "/data/a.dbd", 0},
        {"c:/data/a.dbd", "/data/a.dbd", 0},
        {"D:\\a.dbd", "/srv/kor-fixture/a.dbd", 0},
        {"D:a.dbd", "/srv/kor-fixture/a.dbd", 0},  // the current directory is not on D:
        {"C:a.dbd", "/tmp/a.dbd", 0},               // it is on C:
        {"\\data\\a.dbd", "/data/a.dbd", 0},
        {"/tmp/a.dbd", "/tmp/a.dbd", 0},
        {"a.dbd", "/tmp/a.dbd", 0},
        {"sub\\a.dbd", "/tmp/sub/a.dbd", 0},
        {"sub/a.dbd", "/tmp/sub/a.dbd", 0},
        {"C:\\a\\.\\b\\\\\\c", "/a/b/c", 0},
        {"C:\\a\\..\\b", "/b", 0},
        {"D:\\..\\..\\etc", "/srv/kor-fixture/etc", 0},  // ".." stops at the drive root
        {"..\\..\\..\\x", "/x", 0},
        {"a. ", "/tmp/a. ", 0},  // trailing dots and blanks are kept
        {"C:\\" + x256, "/" + x256, 0},  // 259 characters
        {"C:\\" + x256 + "y", "", 206},  // 260
        {"\\\\srv\\share\\x", "", 53},
        {"//srv/x", "", 53},
        {"C:\\a<b", "", 123},
        {"C:\\a|b\\c", "", 123},
        {"C:\\a?b", "", 123},
        {"C:\\a*", "", 123},
        {"ab:c", "", 123},
        {"C:\\a\\b\x01", "", 123},
        {"E:\\x", "", 3},
        {"", "", 123},
    };
    for (const Case& c : cases) {
        std::string posix;
        SetLastError(0);
        const bool ok = ToPosixPath(c.in, posix);
        if (c.posix.empty()) {
            EXPECT_FALSE(ok) << c.in;
            EXPECT_EQ(c.code, GetLastError()) << c.in;
        } else {
            EXPECT_TRUE(ok) << c.in << " " << GetLastError();
            EXPECT_EQ(c.posix, posix) << c.in;
        }
    }
    std::string posix;
    // In Pattern use, * and ? are allowed in the last component. In a directory component they
    // still fail with 123.
    EXPECT_TRUE(ToPosixPath("C:\\dir\\*.t?t", posix, PathUse::Pattern));
    EXPECT_EQ("/dir/*.t?t", posix);
    EXPECT_FALSE(ToPosixPath("C:\\d*r\\x", posix, PathUse::Pattern));
    EXPECT_EQ(123u, GetLastError());
}

// The drive with the longest matching root wins: /srv/kor-fixture/a/b fits both C: and D: and
// becomes D:\a\b. A path that no drive covers fails with 3.
TEST_F(PathTest, PosixPathsTurnBackIntoWindowsForm) {
    struct Case {
        DriveTable drives;
        std::string posix;
        std::string windows;  // empty: fails with code
        DWORD code;
    } cases[] = {
        {DefaultDriveTable(), "/tmp/x", "C:\\tmp\\x", 0},
        {DefaultDriveTable(), "/", "C:\\", 0},
        {kTwoDrives, "/srv/kor-fixture/a/b", "D:\\a\\b", 0},
        {kTwoDrives, "/srv/kor-fixture", "D:\\", 0},
        {kTwoDrives, "/srv/kor-fixturex", "C:\\srv\\kor-fixturex", 0},  // on a component boundary only
        {{{'E', "/srv"}, {'F', "/srv"}}, "/srv/a", "E:\\a", 0},           // among equals the first letter
        {{{'B', "/"}, {'C', "/"}}, "/a", "C:\\a", 0},                     // ... unless C: is one of them
        {{{'D', "/data"}}, "/tmp/x", "", 3},
        {DefaultDriveTable(), "/tmp/\xE4\xB8\xAD", "", 1113},  // no place in the ANSI code page
    };
    for (const Case& c : cases) {
        // Installed anew for each row, so one row's drives do not reach the next.
        ScopedDrives drives(c.drives);
        std::string windows;
        SetLastError(0);
        const bool ok = ToWindowsPath(c.posix, windows);
        if (c.windows.empty()) {
            EXPECT_FALSE(ok) << c.posix;
            EXPECT_EQ(c.code, GetLastError()) << c.posix;
        } else {
            EXPECT_TRUE(ok) << c.posix;
            EXPECT_EQ(c.windows, windows) << c.posix;
        }
    }
}

TEST_F(PathTest, DriveTableSetting) {
    EXPECT_EQ(26u, ParseDriveTable(nullptr).size());
    // The letter d is raised to D and the trailing slash is dropped, except for the root, which
    // would otherwise be empty.
    const DriveTable two = ParseDriveTable("C=/;d=/srv/x/");
    ASSERT_EQ(2u, two.size());
    EXPECT_EQ("/", two.at('C'));
    EXPECT_EQ("/srv/x", two.at('D'));
    // One bad entry rejects the whole setting and brings back the 26 default drives, even when a
    // good entry stands before it, as in C=/;=/x.
    for (const char* bad : {"garbage", "C=relative", "C:/x", "CD=/x", "C=/;=/x"})
        EXPECT_EQ(26u, ParseDriveTable(bad).size()) << bad;
}

TEST_F(PathTest, GetFullPathNameIsLexicalAndCountsTheNul) {
    ScopedDrives drives(DefaultDriveTable());
    // The directory nothing does not have to exist, because .. is resolved in the text.
    // C:\tmp\b.txt has 12 characters, and the NUL makes 13.
    EXPECT_EQ(13u, GetFullPathNameA("nothing\\..\\b.txt", 0, nullptr, nullptr));  // C:\tmp\b.txt and the NUL
    char buf[64];
    char* name = nullptr;
    const DWORD n = GetFullPathNameA("a/../b", sizeof buf, buf, &name);
    EXPECT_EQ("C:\\tmp\\b", std::string(buf));
    EXPECT_EQ(8u, n);
    // C:\tmp\b has 8 characters, and its last component starts at index 7.
    EXPECT_EQ(buf + 7, name);
    EXPECT_EQ(9u, GetFullPathNameA("b", 8, buf, nullptr));  // one short: the size needed
    EXPECT_EQ(8u, GetFullPathNameA("b", 9, buf, nullptr));

    EXPECT_EQ(9u, GetFullPathNameA("/tmp\\x/", sizeof buf, buf, &name));
    EXPECT_EQ("C:\\tmp\\x\\", std::string(buf));  // a trailing separator stays
    // A path that ends in a separator has no file part, so the pointer set by the earlier call is
    // cleared.
    EXPECT_EQ(nullptr, name);

    SetLastError(0);
    EXPECT_EQ(0u, GetFullPathNameA("", sizeof buf, buf, nullptr));
    EXPECT_EQ(123u, GetLastError());
}

TEST_F(PathTest, CurrentDirectoryFollowsTheLayer) {
    ScopedDrives drives(DefaultDriveTable());
    char buf[PATH_MAX];
    // C:\tmp has 6 characters. The size query adds the NUL and the successful call below does not.
    EXPECT_EQ(7u, GetCurrentDirectoryA(0, nullptr));
    EXPECT_EQ(6u, GetCurrentDirectoryA(sizeof buf, buf));
    EXPECT_EQ("C:\\tmp", std::string(buf));

    char dir[] = "/tmp/kor-cwd-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    ASSERT_TRUE(SetCurrentDirectoryA(("C:\\" + std::string(dir + 1)).c_str()));
    ASSERT_GT(GetCurrentDirectoryA(sizeof buf, buf), 0u);
    EXPECT_EQ("C:\\tmp\\" + std::string(dir + 5), std::string(buf));
    std::string posix;
    // A relative path now starts from the new directory, so both calls go by the same current
    // directory.
    ASSERT_TRUE(ToPosixPath("x.dat", posix));
    EXPECT_EQ(std::string(dir) + "/x.dat", posix);

    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
    EXPECT_EQ(3u, GetCurrentDirectoryA(sizeof buf, buf));
    EXPECT_EQ("C:\\", std::string(buf));  // a drive root keeps its backslash

    // Code 2 means that just the last component is missing, 3 that a directory before it is
    // missing, and 267 that the path exists but is not a directory.
    struct Case {
        std::string path;
        DWORD code;
    } cases[] = {
        {std::string(dir) + "/missing", 2},
        {std::string(dir) + "/missing/deeper", 3},
        {"/etc/passwd", 267},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(SetCurrentDirectoryA(c.path.c_str())) << c.path;
        EXPECT_EQ(c.code, GetLastError()) << c.path;
    }
    // x.dat was translated but not created, so the directory is empty and rmdir succeeds.
    EXPECT_EQ(0, rmdir(dir));
}
