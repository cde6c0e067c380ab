/*
 * Writes and reads whole files through backslash paths and compares the outcome with a plain POSIX
 * read of the same directory, so that an error shared by reader and writer cannot hide. The
 * fixture gives each test its own temporary directory under two names, winDir for the functions
 * called and posixDir for direct checks. The three flags of the writers mean, in order: raise on
 * failure, overwrite a read-only target, create missing directories. Hex conversion in both
 * directions follows at the end, without files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <winapi/testing.h>

#include "KorBuf.h"
#include "KorExcept.h"
#include "KorFileBuf.h"
#include "KorFileUtils.h"

using namespace korutils;

namespace {

class FileBufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name into this array, so it must be modifiable and not a
        // string literal.
        char tmpl[] = "/tmp/korbufXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        posixDir = tmpl;
        winDir = GetFullPath(posixDir, true);
    }
    // Write permission comes back first, because rm cannot empty a directory that lacks it.
    void TearDown() override { std::system(("chmod -R u+w " + posixDir + "; rm -rf " + posixDir).c_str()); }
    std::string Win(const std::string& name) const { return winDir + "\\" + name; }
    // A missing file and an empty one both give an empty string.
    std::string Get(const std::string& name) const
    {
        std::ifstream in(posixDir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string posixDir, winDir;
};

const std::string kNuls("a\0b\0\0c\xff", 7);

TEST_F(FileBufTest, RoundTripKeepsNuls)
{
    const KorBuf out(kNuls.data(), static_cast<uint32_t>(kNuls.size()));
    ASSERT_TRUE(WriteBufToFile(out, Win("nuls"), true, false, false));
    EXPECT_EQ(Get("nuls"), kNuls);

    // Old content shows that a read replaces the text and does not append to it.
    std::string text = "old";
    EXPECT_TRUE(ReadFileToString(Win("nuls"), text, true));
    EXPECT_EQ(text, kNuls);
    KorBuf in;
    EXPECT_TRUE(ReadFileToBuf(Win("nuls"), in, true));
    EXPECT_TRUE(in == out);

    // A shorter write truncates what was there.
    ASSERT_TRUE(WriteStringToFile(std::string("xy\0z", 4), Win("nuls"), true, false, false));
    // Two of the four characters arrive: WriteStringToFile ends at the first NUL, while
    // WriteBufToFile wrote all seven bytes above.
    EXPECT_EQ(Get("nuls"), "xy");

    ASSERT_TRUE(WriteStringToFile("", Win("empty"), true, false, false));
    EXPECT_TRUE(ReadFileToString(Win("empty"), text, true));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(ReadFileToBuf(Win("empty"), in, true));
    EXPECT_TRUE(in.IsEmpty());
}

TEST_F(FileBufTest, MissingFileAndDirectory)
{
    std::string text = "old";
    EXPECT_FALSE(ReadFileToString(Win("missing"), text, false));
    EXPECT_EQ(text, "");

    // Code 2 is for a missing last name, code 3 for a missing directory on the way to it.
    struct Row {
        std::string path;
        int code;
    } rows[] = {{Win("missing"), 2}, {Win("nodir\\missing"), 3}};
    for (const Row& r : rows) {
        try {
            ReadFileToString(r.path, text, true);
            ADD_FAILURE() << r.path;
        } catch (const KorExceptSys& e) {
            EXPECT_EQ(e.GetErrorCode(), r.code);
            if (r.code == 2) {
                EXPECT_EQ(std::string(e.what()),
                          "The system cannot find the file specified.\r\n\r\n (" + r.path + ")");
            }
        }
    }
    KorBuf buf;
    EXPECT_FALSE(WriteBufToFile(KorBuf(std::string("x")), Win("nodir\\f"), false, false, false));
    EXPECT_FALSE(ReadFileToBuf(Win("nodir\\f"), buf, false));
}

TEST_F(FileBufTest, EmptyPathRaisesEvenWithoutTheFlag)
{
    KorBuf buf;
    std::string text;
    // The flag decides how system failures are reported; an empty path raises KorFileExcept with
    // either value.
    for (bool flag : {false, true}) {
        try {
            ReadFileToBuf("", buf, flag);
            ADD_FAILURE();
        } catch (const KorFileExcept& e) {
            EXPECT_EQ(e.GetErrorCode(), 705);
        }
        EXPECT_THROW(ReadFileToString("", text, flag), KorFileExcept);
        EXPECT_THROW(WriteStringToFile("x", "", flag, false, false), KorFileExcept);
    }
}

TEST_F(FileBufTest, MakesDirectories)
{
    EXPECT_FALSE(WriteStringToFile("deep", Win("a\\b\\c\\f.txt"), false, false, false));
    EXPECT_TRUE(WriteStringToFile("deep", Win("a\\b\\c\\f.txt"), true, false, true));
    EXPECT_TRUE(DirectoryExists(Win("a\\b\\c"), false));
    EXPECT_EQ(Get("a/b/c/f.txt"), "deep");
}

TEST_F(FileBufTest, ReadOnlyTarget)
{
    const std::string p = Win("ro");
    ASSERT_TRUE(WriteStringToFile("first", p, true, false, false));
    const FileAttr old = SetAttribute(p, 4, true, true);
    EXPECT_NE(old, 65535u);
    EXPECT_EQ(old & 4u, 0u);
    EXPECT_TRUE(IsReadOnly(p));

    EXPECT_FALSE(WriteStringToFile("second", p, false, false, false));
    try {
        WriteStringToFile("second", p, true, false, false);
        ADD_FAILURE();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 5);
    }
    EXPECT_EQ(Get("ro"), "first");

    // Overwriting also drops the read-only attribute for good, which is why the last write
    // succeeds without the flag.
    EXPECT_TRUE(WriteStringToFile("second", p, true, true, false));
    EXPECT_FALSE(IsReadOnly(p));
    EXPECT_EQ(Get("ro"), "second");
    EXPECT_TRUE(WriteStringToFile("third", p, true, false, false));
}

TEST_F(FileBufTest, FilesBeyondFourGiBAreRefused)
{
    ASSERT_TRUE(WriteStringToFile("", Win("big"), true, false, false));
    // truncate sets the length without writing data. 5 GiB is 5368709120 bytes, whose lower 32
    // bits are 1073741824: a reader that looked at them alone would take the file for 1 GiB.
    ASSERT_EQ(truncate((posixDir + "/big").c_str(), static_cast<off_t>(5ull << 30)), 0);
    KorBuf buf(std::string("keep"));
    EXPECT_FALSE(ReadFileToBuf(Win("big"), buf, false));
    // Whether the old content stays is left open; the bound shows that no large block was loaded.
    EXPECT_LT(buf.Size(), 16u);
    try {
        ReadFileToBuf(Win("big"), buf, true);
        ADD_FAILURE();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 223);
    }
}

TEST_F(FileBufTest, FailedSizeOrShortReadIsAFailure)
{
    ASSERT_TRUE(WriteStringToFile("0123456789", Win("f"), true, false, false));
    KorBuf buf;
    {
        winapi::FaultPlan plan;
        winapi::FaultPlan::Fail("GetFileSize", 1117);
        EXPECT_FALSE(ReadFileToBuf(Win("f"), buf, false));
        EXPECT_TRUE(buf.IsEmpty());
        try {
            ReadFileToBuf(Win("f"), buf, true);
            ADD_FAILURE();
        } catch (const KorExceptSys& e) {
            EXPECT_EQ(e.GetErrorCode(), 1117);
        }
    }
    // The file shrinks between the size read and the read.
    for (bool flag : {false, true}) {
        ASSERT_TRUE(WriteStringToFile("0123456789", Win("f"), true, false, false));
        winapi::FaultPlan plan;
        // The hook is used for its side effect: it cuts the file to three bytes and answers false,
        // so the fault is not applied and the real read gets 3 of the 10 bytes expected.
        winapi::FaultPlan::Fail("ReadFile", 38).When([&](std::string_view) {
            EXPECT_EQ(truncate((posixDir + "/f").c_str(), 3), 0);
            return false;
        });
        std::string text;
        if (!flag) {
            EXPECT_FALSE(ReadFileToString(Win("f"), text, false));
            EXPECT_EQ(text, "012");
            continue;
        }
        try {
            ReadFileToBuf(Win("f"), buf, true);
            ADD_FAILURE();
        } catch (const KorExceptSys& e) {
            EXPECT_EQ(e.GetErrorCode(), 38);
        }
    }
}

TEST(HexText, BytesAndDumps)
{
    const unsigned char bytes[] = {0x00, 0x7F, 0xAB};
    std::string out = "junk";
    EXPECT_EQ(BytesToHex(bytes, 3, out), "007FAB");
    EXPECT_EQ(BytesToHex(bytes, 0, out), "");
    EXPECT_EQ(TextToHex("A"), "41");
    // A KorBuf made from a std::string counts the closing NUL, hence the third byte 00.
    EXPECT_EQ(BufToHex(KorBuf(std::string("ab")), out), "616200");

    const unsigned char three[] = {1, 2, 3};
    // After a byte the separator gives way to a line break when two more digits would exceed the
    // width, indent included. With width 5 and a space, 3 + 2 fits after 01, but 6 + 2 does not
    // after 02. With indent 4 and width 4 nothing fits, so even the last byte is followed by a
    // break and a new indent.
    struct Row {
        uint32_t width;
        const char* sep;
        uint32_t indent;
        const char* dump;
    } rows[] = {
        {80, " ", 0, "01 02 03 "},
        {5, " ", 0, "01 02\r\n03 "},
        {4, " ", 4, "    01\r\n    02\r\n    03\r\n    "},
        {80, "", 2, "  010203"},
        {6, ", ", 0, "01, 02\r\n03, "},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(HexDump(three, 3, out, r.width, r.sep, r.indent), r.dump) << r.width;
        EXPECT_EQ(BufHexDump(KorBuf(reinterpret_cast<const char*>(three), 3), out, r.width, r.sep, r.indent),
                  r.dump);
    }
}

TEST(HexText, BackToBytes)
{
    EXPECT_EQ(HexToText("414243", ""), "ABC");
    EXPECT_EQ(HexToText("41 00,42", ","), std::string("A\0B", 3));
    char* data = nullptr;
    uint32_t length = 0;
    HexToBytes("0a ff", data, length, "");
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 10);
    EXPECT_EQ(static_cast<unsigned char>(data[1]), 255);
    // HexToBytes hands over a malloc block that the caller must release.
    free(data);
    EXPECT_EQ(HexToText("", ""), "");
}

}  // namespace
