/*
 * Tests the groundwork of file operations: formatting and summing 64-bit sizes, erasing one file,
 * and the checks for writability, free space and temporary names. CheckFs works on a D: drive
 * whose files are also reachable directly through P, so a probe that leaves something behind shows
 * up. Raised runs a call and hands back the exception it threw, if any, and Args gives that
 * exception's arguments as text. Conditions the disk cannot easily supply, such as write-protected
 * media, come from FaultPlan rules.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

#include <winapi/testing.h>

#include "FileFixture.h"
#include "KorExcept.h"
#include "KorFileUtils.h"
#include "Raised.h"

using namespace korutils;
using winapi::FaultPlan;

namespace {

using Texts = std::vector<std::string>;

TEST(SizeText, Table)
{
    // Kilobytes are cut, not rounded, and gigabytes appear once there is at least one: 4 GiB and
    // 5220 bytes give 4 Gb + 5 Kb. The upper half counts units of 4 GiB, so 0x3FFFFFFF is its last
    // value whose gigabytes, 4 * 0x3FFFFFFF + 3 = 4294967295, still fit 32 bits; 0x40000000 raises
    // error 12.
    struct Row {
        uint32_t low, high;
        const char* text;
    } rows[] = {
        {0, 0, "0 Kb"},
        {1023, 0, "0 Kb"},
        {1536, 0, "1 Kb"},
        {0x40000000u, 0, "1 Gb + 0 Kb"},
        {0xC0000000u, 0, "3 Gb + 0 Kb"},
        {0xFFFFFFFFu, 0, "3 Gb + 1048575 Kb"},
        {5220, 1, "4 Gb + 5 Kb"},
        {0, 0x20000000u, "2147483648 Gb + 0 Kb"},
        {0xFFFFFFFFu, 0x3FFFFFFFu, "4294967295 Gb + 1048575 Kb"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FormatSize(koLongLong(r.low, r.high)), r.text) << r.low << " " << r.high;

    auto e = Raised([] { FormatSize(koLongLong(0, 0x40000000u)); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 12);
    EXPECT_EQ(Args(*e), (Texts{"1073741824", "0"}));
}

TEST(SizeText, TotalSizeOverflowIsRaised)
{
    FileInfoList records(2);
    records[0].size = koLongLong(0, 0xFFFFFFFFu);
    records[1].size = koLongLong(0, 1);
    // The sum of the upper halves, 4294967295 + 1, does not fit 32 bits. Both halves come back as
    // arguments, and the error position names koLongLong, not TotalSize.
    auto e = Raised([&] { TotalSize(records); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 12);
    EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\koLongLong");
    EXPECT_EQ(e->GetErrPos().line, 64);
    EXPECT_EQ(Args(*e), (Texts{"4294967295", "1"}));
}

class CheckFs : public DriveFixture {
protected:
    // Every name directly in a directory of the fixture.
    Texts Names(const std::string& dir) const
    {
        Texts out;
        for (const auto& e : std::filesystem::directory_iterator(P(dir)))
            out.push_back(e.path().filename().string());
        // Directory order is not defined, so the names are sorted for comparison.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(CheckFs, EraseFile)
{
    // A file that is already gone counts as erased, even when errors are to be raised.
    EXPECT_TRUE(EraseFile("D:\\missing.txt", false, true));
    Put("ro.txt");
    ASSERT_NE(SetAttribute("D:\\ro.txt", kFileAttrReadOnly, true, true), kFileAttrInvalid);
    EXPECT_FALSE(EraseFile("D:\\ro.txt", false, false));
    // The closing backslash is cut off the name, as the argument of the exception shows.
    auto e = Raised<KorFileExcept>([] { EraseFile("D:\\ro.txt\\", false, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 708);
    EXPECT_EQ(Args(*e), Texts{"D:\\ro.txt"});
    EXPECT_TRUE(Exists("ro.txt"));
    EXPECT_TRUE(EraseFile("D:\\ro.txt", true, true));
    EXPECT_FALSE(Exists("ro.txt"));
}

TEST_F(CheckFs, WritableDirectoryLeavesEveryFileAlone)
{
    Dir("w");
    EXPECT_TRUE(IsWritableDir("D:\\w"));
    EXPECT_TRUE(Names("w").empty());
    EXPECT_FALSE(IsWritableDir("D:\\missing"));

    // A user's file of the test name keeps its content.
    Put("w\\korWTest.tmp", "keep");
    EXPECT_TRUE(IsWritableDir("D:\\w\\"));
    EXPECT_EQ(Get("w\\korWTest.tmp"), "keep");
    EXPECT_EQ(Names("w"), Texts{"korWTest.tmp"});

    // A link of that name: neither the link nor the file it names is touched.
    std::filesystem::remove(P("w\\korWTest.tmp"));
    Put("outside.txt", "outside");
    Link("outside.txt", "w\\korWTest.tmp");
    // Opening through the link with truncation would empty outside.txt.
    EXPECT_TRUE(IsWritableDir("D:\\w"));
    EXPECT_EQ(Get("outside.txt"), "outside");
    EXPECT_TRUE(std::filesystem::is_symlink(P("w\\korWTest.tmp")));
    EXPECT_EQ(Names("w"), Texts{"korWTest.tmp"});

    // Read-only media.
    std::filesystem::remove(P("w\\korWTest.tmp"));
    FaultPlan plan;
    // 19 is the Windows error code for write-protected media.
    FaultPlan::Fail("CreateFileA", 19);
    EXPECT_FALSE(IsWritableDir("D:\\w"));
    EXPECT_TRUE(Names("w").empty());
}

TEST_F(CheckFs, TempNames)
{
    const char* tmpdir = std::getenv("TMPDIR");
    // A copy is kept because the pointer from getenv may not outlive the change of the
    // environment.
    const std::optional<std::string> saved = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    unsetenv("TMPDIR");
    EXPECT_EQ(TempDirectory(true), "C:\\tmp\\");
    const std::string name = MakeTempFileName("abc", "log", true, true, false);
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(C:\\tmp\\abc[0-9A-F]{4}\.log)"))) << name;
    EXPECT_FALSE(FileExists(name, false));
    // GetTempFileNameA reserves its name by creating a .TMP file; giving the name another
    // extension must not leave that file behind.
    EXPECT_FALSE(FileExists(ChangeExtension(name, "TMP"), false));
    if (saved)
        setenv("TMPDIR", saved->c_str(), 1);

    // Restores the old current directory on leaving the test, also through a failed assertion, and
    // before the fixture is torn down.
    struct Back {
        std::string dir;
        ~Back() { ChangeCurrentDirectory(dir, false); }
    } back{ChangeCurrentDirectory("D:\\", true)};
    const std::string here = MakeTempFileName("x", "", false, false, true);
    EXPECT_TRUE(std::regex_match(here, std::regex(R"(D:\\x[0-9A-F]{4}\.TMP)"))) << here;
    EXPECT_TRUE(Names("").empty());

    FaultPlan plan;
    auto rule = FaultPlan::Fail("GetTempFileNameA", 80);
    EXPECT_EQ(MakeTempFileName("abc", "log", false, true, false), "");
    EXPECT_EQ(rule.Fired(), 1);
    auto e = Raised<KorExceptSys>([] { MakeTempFileName("abc", "log", false, true, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 80);
    EXPECT_TRUE(Args(*e).empty());
}

TEST_F(CheckFs, DiskSpace)
{
    EXPECT_GT(GetDiskFreeSpace64("D:\\").high + GetDiskFreeSpace64("D:\\").low, 0u);
    // Nonzero start values prove that a failed query writes zeros.
    koLongLong avail(1, 1), total(1, 1);
    FaultPlan plan;
    FaultPlan::Fail("GetDiskFreeSpaceExA", 3);
    GetDiskSpace("D:\\", &avail, &total, nullptr);
    EXPECT_TRUE(avail == koLongLong(0, 0));
    EXPECT_TRUE(total == koLongLong(0, 0));
    EXPECT_TRUE(GetDiskFreeSpace64("D:\\") == koLongLong(0, 0));
}

TEST_F(CheckFs, CopyPossible)
{
    // 3072 bytes are the 3 Kb expected in the out-of-space arguments below.
    Put("t\\src.bin", std::string(3072, 'x'));
    Dir("t\\dst");
    CheckCopyPossible("D:\\t\\src.bin", "D:\\t\\dst\\", false);

    auto missing = Raised<KorFileExcept>([] { CheckCopyPossible("D:\\t\\none", "D:\\t\\dst\\", false); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetErrorCode(), 705);
    EXPECT_EQ(Args(*missing), Texts{"D:\\t\\none"});

    {
        FaultPlan plan;
        Texts tested;
        // Answering true lets the fault happen, after the path was noted; the list later proves
        // that there was one probe per call.
        FaultPlan::Fail("CreateFileA", 19).When([&](std::string_view path) {
            tested.emplace_back(path);
            return true;
        });
        auto refused = Raised<KorFileExcept>([] { CheckCopyPossible("D:\\t\\src.bin", "D:\\t\\dst\\", false); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->GetErrorCode(), 707);
        EXPECT_EQ(Args(*refused), Texts{"D:\\t\\dst\\"});
        // A destination without trailing backslash names the directory that would hold it.
        refused = Raised<KorFileExcept>([] { CheckCopyPossible("D:\\t\\src.bin", "D:\\target", false); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(Args(*refused), Texts{"D:\\"});
        EXPECT_EQ(tested, (Texts{"D:\\t\\dst\\korWTest.tmp", "D:\\korWTest.tmp"}));
    }
    {
        FaultPlan plan;
        // A failed query counts as zero free bytes, so a copy of more than zero bytes is refused.
        FaultPlan::Fail("GetDiskFreeSpaceExA", 3);
        auto full = Raised<KorFileExcept>([] { CheckCopyPossible("D:\\t\\src.bin", "D:\\t\\dst\\", false); });
        ASSERT_TRUE(full);
        EXPECT_EQ(full->GetErrorCode(), 706);
        EXPECT_EQ(Args(*full), (Texts{"D:\\t\\dst\\", "3 Kb", "0 Kb"}));
        // Nothing to copy fits anywhere.
        CheckCopyPossible(FileInfoList(), "D:\\t\\dst\\");
        // A directory counts its own files, or its whole tree.
        Put("t\\tree\\sub\\deep.bin", std::string(4096, 'y'));
        // The tree holds 1024 bytes at the top and 4096 below: 1 Kb without subdirectories, 5120
        // bytes or 5 Kb with them.
        Put("t\\tree\\top.bin", std::string(1024, 'z'));
        full = Raised<KorFileExcept>([] { CheckCopyPossible("D:\\t\\tree\\", "D:\\t\\dst\\", false); });
        ASSERT_TRUE(full);
        EXPECT_EQ(Args(*full)[1], "1 Kb");
        full = Raised<KorFileExcept>([] { CheckCopyPossible("D:\\t\\tree", "D:\\t\\dst\\", true); });
        ASSERT_TRUE(full);
        EXPECT_EQ(Args(*full)[1], "5 Kb");
    }
    EXPECT_TRUE(Names("t\\dst").empty());
}

}  // namespace
