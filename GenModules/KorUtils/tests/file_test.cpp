/*
 * Runs the File class on real files in a scratch directory, through the winapi layer. Tests
 * prepare and inspect the files with POSIX calls and streams, so the contents are checked
 * independently of File. ReadAt, WriteAt, Append and Flush answer 0 or an error code, whereas
 * LockedRead, LockedAppend and Rewind answer a count or an offset, with kNone for failure. The
 * lock tests add a second opener, first in the same process and then in a forked one, and check
 * that File is kept out until the lock goes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <winapi/file.h>
#include <winapi/testing.h>

#include "File.h"
#include "KorExcept.h"
#include "KorFileUtils.h"

using namespace korutils;

namespace {

// The failure answer of the calls that otherwise return a count or an offset. GetSize can give the
// same number as a genuine size, as the sparse file test shows.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A scratch directory, known both by its POSIX path and its Windows form.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char tmpl[] = "/tmp/korfileXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        posixDir = tmpl;
        winDir = GetFullPath(posixDir, true);
        ASSERT_EQ(winDir.rfind("C:\\", 0), 0u) << winDir;
    }
    void TearDown() override { std::system(("chmod -R u+w " + posixDir + "; rm -rf " + posixDir).c_str()); }

    // Slashes inside the name stay as they are; a nested name needs backslashes put in by the
    // caller.
    std::string Win(const std::string& name) const { return winDir + "\\" + name; }
    std::string Posix(const std::string& name) const { return posixDir + "/" + name; }

    void Put(const std::string& name, const std::string& bytes, bool readOnly = false) const
    {
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // the file is made read-only or opened by a test.
        std::ofstream(Posix(name), std::ios::binary) << bytes;
        if (readOnly)
            chmod(Posix(name).c_str(), 0444);
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Posix(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        return stat(Posix(name).c_str(), &st) == 0;
    }

    std::string posixDir, winDir;
};

// Opens by a letter or a mode string with errors raised; answers 0 or the code.
uint32_t TryOpen(File& f, const std::string& path, const char* mode, bool letter, bool makeDirs)
{
    // A plain false answer gives 1, which no row of the mode table expects, so an open that fails
    // without raising shows up as a mismatch. The letter form has no use for makeDirs.
    try {
        bool ok = letter ? f.Open(path.c_str(), mode[0], true) : f.Open(path.c_str(), mode, makeDirs, true);
        return ok ? 0 : 1;
    } catch (const KorExceptSys& e) {
        EXPECT_FALSE(f.IsOpen());
        return static_cast<uint32_t>(e.GetErrorCode());
    }
}

// Bit flags: RW is R | W, so a single right is tested with &.
enum Access { R = 1, W = 2, RW = 3 };

struct ModeRow {
    const char* mode;
    bool letter;
    bool makeDirs;
    uint32_t absent, present, readOnly;  // 0: opens, else the error
    int64_t sizeAfter;                   // of the 5-byte file once opened, -1: not opened
    Access access;
    uint32_t second;  // a second opener asking read access, sharing read and write
};

// In mode strings 'w' insists on a new file and fails with 80 (file exists), while 'W' creates or
// empties; the single letter 'w' opens or creates and keeps the 5 bytes. A '+' after the first
// letter adds the other access, and 's' lets the second reader in, which otherwise gets 32
// (sharing violation). A string with neither a read nor a write letter is refused with 87.
const ModeRow kModes[] = {
    {"r", true, false, 2, 0, 0, 5, R, 0},
    {"w", true, false, 0, 0, 5, 5, RW, 0},
    {"rs", false, false, 2, 0, 0, 5, R, 0},
    {"rs", false, true, 3, 0, 0, 5, R, 0},  // directories only for writing
    {"Ws", false, true, 0, 0, 5, 0, W, 0},
    {"W+", false, false, 0, 0, 5, 0, RW, 32},
    {"w", false, false, 0, 80, 80, -1, W, 32},
    {"R", false, false, 0, 0, 0, 5, R, 32},
    {"ws", false, false, 0, 80, 80, -1, W, 0},
    {"w+s+", false, false, 0, 80, 80, -1, RW, 0},
    {"rW", false, false, 0, 0, 5, 0, W, 32},  // 'W' wins wherever it stands
    {"Wr", false, false, 0, 0, 5, 0, W, 32},
    {"s", false, false, 87, 87, 87, -1, R, 0},
    {"", false, false, 87, 87, 87, -1, R, 0},
};

TEST_F(FileTest, ModeTable)
{
    int n = 0;
    for (const ModeRow& row : kModes) {
        SCOPED_TRACE(std::string(row.letter ? "letter " : "string ") + "'" + row.mode + "'");
        // Gives each row files of its own, so a file emptied or created by one mode cannot affect
        // the next.
        const std::string tag = std::to_string(n++);
        // Absent; with makeDirs the directories are missing too.
        const std::string absentName = row.makeDirs ? "d" + tag + "/e/absent" : "absent" + tag;
        std::string absentWin = Win(absentName);
        for (char& c : absentWin)
            if (c == '/')
                c = '\\';
        const std::string present = "present" + tag, readOnly = "ro" + tag;
        Put(present, "hello");
        Put(readOnly, "hello", true);

        struct Case {
            std::string name, win;
            uint32_t expected;
        } cases[] = {{absentName, absentWin, row.absent}, {present, Win(present), row.present},
                     {readOnly, Win(readOnly), row.readOnly}};
        // The loop has to bind by reference: below, the address of c tells which of the three
        // starting states is running.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            File f;
            EXPECT_EQ(TryOpen(f, c.win, row.mode, row.letter, row.makeDirs), c.expected);
            EXPECT_EQ(f.IsOpen(), c.expected == 0);
            // A failed letter open keeps the name, a failed mode-string open clears it.
            EXPECT_EQ(f.GetName(), (c.expected == 0 || row.letter) ? c.win : "");
            if (c.expected != 0) {
                if (&c == &cases[0] && row.makeDirs) {
                    // A read open that fails on a missing directory must not leave even the first
                    // directory level behind.
                    EXPECT_FALSE(Exists("d" + tag));
                }
                continue;
            }
            if (&c == &cases[0]) {
                EXPECT_TRUE(Exists(c.name));
            }
            if (&c == &cases[1]) {
                // Rows with sizeAfter -1 fail to open the present file and have left through the
                // continue above, so the cast never sees a negative number.
                EXPECT_EQ(f.GetSize(true), static_cast<uint32_t>(row.sizeAfter));
            }
            File other;
            // f is still open here, which is the point: its sharing decides whether this reader
            // gets in. The reader itself shares writing, since f may hold write access.
            EXPECT_EQ(TryOpen(other, c.win, "rs+", false, false), row.second);
            char byte = 0;
            winapi::DWORD count = 0;
            // Reading a newly created, empty file still succeeds with a count of 0, so the answer
            // depends on the access right alone; 5 means access denied.
            EXPECT_EQ(f.ReadAt(&byte, 1, 0, &count, false), (row.access & R) ? 0u : 5u);
            if (&c != &cases[2]) {
                EXPECT_EQ(f.WriteAt("x", 0, 1, &count, false), (row.access & W) ? 0u : 5u);
            }
        }
    }
}

// A name refused for its length leaves no name behind: nothing is opened or
// emptied by a cut form of it, which may well name another file.
TEST_F(FileTest, LongNameIsRefusedAndLeavesNoName)
{
    const std::string name = Win(std::string(300, 'n'));
    // The longest prefix that fits a name buffer of kNameSize with its closing zero. A file of
    // exactly that name is put in place, so an open with a cut name would hit it and "W+" would
    // empty it.
    const std::string cut = name.substr(0, File::kNameSize - 1);
    const std::string cutFile = cut.substr(winDir.size() + 1);
    Put(cutFile, "keep these bytes");
    struct Row {
        const char* what;
        std::function<bool(File&)> open;
    };
    // Each row reaches the refusal by another way in. The last one has a valid file open first, so
    // its old name has to vanish as well.
    const Row rows[] = {
        {"letter constructor", [&](File& f) { f = File(name.c_str(), 'w', false); return f.IsOpen(); }},
        {"letter open w", [&](File& f) { return f.Open(name.c_str(), 'w', false); }},
        {"letter open r", [&](File& f) { return f.Open(name.c_str(), 'r', false); }},
        {"string open", [&](File& f) { return f.Open(name.c_str(), "W+", false, false); }},
        {"after an open file", [&](File& f) {
             EXPECT_TRUE(f.Open(Win("other").c_str(), 'w', false));
             return f.Open(name.c_str(), 'w', false);
         }},
    };
    for (const Row& row : rows) {
        File f;
        EXPECT_FALSE(row.open(f)) << row.what;
        // The error is read directly after the call, before another call can replace it.
        EXPECT_EQ(winapi::GetLastError(), 206u) << row.what;
        EXPECT_EQ(f.GetName(), "") << row.what;
        // Recreate works from the stored name. With none stored it has to fail instead of emptying
        // some file, and it reports 206 again.
        EXPECT_FALSE(f.Recreate()) << row.what;
        EXPECT_EQ(winapi::GetLastError(), 206u) << row.what;
        EXPECT_FALSE(f.IsOpen()) << row.what;
        EXPECT_EQ(Get(cutFile), "keep these bytes") << row.what;
        // A name given again is stored again.
        EXPECT_TRUE(f.Open(Win("again").c_str(), 'w', false)) << row.what;
        EXPECT_EQ(f.GetName(), Win("again")) << row.what;
    }
    try {
        File g(name.c_str(), 'w', true);
        FAIL();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 206);
    }
    EXPECT_EQ(Get(cutFile), "keep these bytes");
    const std::string below = Win("sub\\" + std::string(300, 'n'));
    try {
        File g(below.c_str(), "Ws", true, true);
        FAIL();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 206);
    }
    // The length has to be checked before directories are made, otherwise the refused open would
    // leave "sub" behind.
    EXPECT_FALSE(Exists("sub"));
}

TEST_F(FileTest, MissingDirectoryAndErrorText)
{
    const std::string path = Win("nodir\\x");
    try {
        File f(path.c_str(), 'r', true);
        FAIL();
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 3);
        const std::string what = e.what();
        // Only the end of the message is compared, so the wording of the system text does not
        // matter, just that the path is its argument.
        const std::string tail = " (" + path + ")";
        EXPECT_EQ(what.substr(what.size() - tail.size()), tail) << what;
    }
}

TEST_F(FileTest, ClosedFile)
{
    File f;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Flush(false), 0u);
    EXPECT_EQ(f.GetSize(false), 0u);
    // Rewind answers kNone on a closed file without raising, even with the flag set to true.
    EXPECT_EQ(f.Rewind(true), kNone);
    EXPECT_TRUE(f.Close(false));
    EXPECT_TRUE(f.Close(false));
    char buf[4];
    // Preset to 7 to show that ReadAt sets the count to zero even when it fails; 6 is the error
    // for an invalid handle.
    winapi::DWORD count = 7;
    EXPECT_EQ(f.ReadAt(buf, 4, 0, &count, false), 6u);
    EXPECT_EQ(count, 0u);
}

TEST_F(FileTest, FailedCloseKeepsHandleAndName)
{
    Put("c", "x");
    File f(Win("c").c_str(), 'r', true);
    {
        winapi::FaultPlan plan;
        // One fault for the quiet close and one for the raising close. The handle has to survive
        // both, or the file could not be closed afterwards, and the name has to survive for the
        // message.
        winapi::FaultPlan::Fail("CloseHandle", 1117).Times(2);
        EXPECT_FALSE(f.Close(false));
        EXPECT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetName(), Win("c"));
        try {
            f.Close(true);
            ADD_FAILURE();
        } catch (const KorExceptSys& e) {
            EXPECT_EQ(e.GetErrorCode(), 1117);
            EXPECT_NE(std::string(e.what()).find(Win("c")), std::string::npos);
        }
    }
    // The faults are used up, so this close succeeds, and only now is the name cleared.
    EXPECT_TRUE(f.Close(true));
    EXPECT_EQ(f.GetName(), "");
}

TEST_F(FileTest, EmptyFileAndReadsPastTheEnd)
{
    Put("empty", "");
    File e(Win("empty").c_str(), 'w', true);
    char buf[16];
    winapi::DWORD count = 9;
    EXPECT_EQ(e.ReadAt(buf, 0, 0, &count, true), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(e.Rewind(true), 0u);
    EXPECT_EQ(e.GetSize(true), 0u);

    Put("fifty", std::string(50, 'z'));
    File f(Win("fifty").c_str(), 'r', true);
    count = 9;
    // Reading past the end is no error. Offset 100 in a 50-byte file gives 0 bytes, and 10 bytes
    // asked for at offset 45 give the 5 that are left.
    EXPECT_EQ(f.ReadAt(buf, 10, 100, &count, true), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(f.ReadAt(buf, 10, 45, &count, true), 0u);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(f.Flush(false), 5u);  // nothing to flush through a read-only handle
}

TEST_F(FileTest, WritesAppendsAndRecreate)
{
    File f(Win("data").c_str(), 'w', true);
    winapi::DWORD count = 0;
    EXPECT_EQ(f.Append("abc", 3, &count, true), 0u);
    EXPECT_EQ(count, 3u);
    // "abc" with "XY" written at offset 1 becomes "aXY". The locked appends then answer the offset
    // they wrote at: 3 for "de" and 5 for "f", which makes "aXYdef".
    EXPECT_EQ(f.WriteAt("XY", 1, 2, &count, true), 0u);
    EXPECT_EQ(f.LockedAppend("de", 2), 3u);
    EXPECT_EQ(f.LockedAppend("f", 1), 5u);
    // Zeroed and two bytes longer than the content, so the 6 bytes read end in a zero for the
    // string comparison.
    char buf[8] = {};
    EXPECT_EQ(f.LockedRead(buf, 8, 0), 6u);
    EXPECT_STREQ(buf, "aXYdef");
    EXPECT_EQ(f.Flush(true), 0u);
    EXPECT_EQ(Get("data"), "aXYdef");

    // Empties the file but keeps it open under its name; it is Close that clears the name.
    EXPECT_TRUE(f.Recreate());
    EXPECT_EQ(f.GetSize(true), 0u);
    EXPECT_EQ(f.GetName(), Win("data"));
    EXPECT_TRUE(f.Close(true));
    EXPECT_EQ(f.GetName(), "");
    EXPECT_EQ(Get("data"), "");

    File moved(Win("data").c_str(), 'r', true);
    File target(std::move(moved));
    // The source must give up the handle, otherwise both objects would close it.
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(target.IsOpen());
    EXPECT_EQ(target.GetName(), Win("data"));
}

TEST_F(FileTest, LockedAppendReportsAFailedWrite)
{
    Put("ro-handle", "abc");
    File f(Win("ro-handle").c_str(), 'r', true);
    // The handle was opened for reading, so the write is refused. The failure has to come back as
    // kNone, not as an offset that looks valid.
    EXPECT_EQ(f.LockedAppend("xyz", 3), kNone);
    EXPECT_EQ(Get("ro-handle"), "abc");
}

TEST_F(FileTest, LockedAppendFollowsAWriterThatGotThereFirst)
{
    Put("log", "abc");
    File f(Win("log").c_str(), 'w', true);
    // Another writer appends between the size read and the first lock.
    winapi::FaultPlan plan;
    bool grown = false;
    // Used as a hook, not as a fault: the callback returns false, so LockFile goes ahead. The
    // growth happens once, since growing before every lock would leave the append chasing the end
    // of the file.
    winapi::FaultPlan::Fail("LockFile", 33).When([&](std::string_view) {
        if (!grown)
            std::ofstream(Posix("log"), std::ios::binary | std::ios::app) << "XYZ";
        grown = true;
        return false;
    });
    // The size read first was 3, but after the lock it is 6, so the end has to be checked again
    // under the lock. Writing at the old offset would give "abcdeZ" and damage the other writer's
    // bytes.
    EXPECT_EQ(f.LockedAppend("de", 2), 6u);
    EXPECT_EQ(Get("log"), "abcXYZde");
}

TEST_F(FileTest, SparseSizes)
{
    struct Row {
        uint64_t bytes;
        uint32_t size;
    } rows[] = {{0xFFFFFFFFull, 0xFFFFFFFFu}, {5ull << 30, 1u << 30}};
    // The first size equals the failure value of the 32-bit size call and must still pass as a
    // size. The second is 5 GiB, whose low 32 bits are 1 GiB: GetSize cuts the size, GetFullSize
    // does not.
    for (const Row& r : rows) {
        Put("sparse", "");
        // truncate extends the file without writing data, so on file systems with sparse files the
        // gigabytes take no space.
        ASSERT_EQ(truncate(Posix("sparse").c_str(), static_cast<off_t>(r.bytes)), 0);
        File f(Win("sparse").c_str(), 'r', true);
        EXPECT_EQ(f.GetSize(true), r.size);
        uint64_t full = 0;
        EXPECT_EQ(f.GetFullSize(full, true), 0u);
        EXPECT_EQ(full, r.bytes);
    }
}

// A range held by another opener keeps every transfer of the range out until
// it is released.
class LockTest : public FileTest {
protected:
    // Bytes 12 to 16 lie inside the locked 100 bytes, and so do 50 to 54, where an append would
    // land, although they are past the end of the file. 33 is the lock violation; asking for the
    // size is not held up by the lock.
    void ExpectRefused(File& f)
    {
        char buf[8] = {};
        winapi::DWORD count = 99;
        EXPECT_EQ(f.ReadAt(buf, 5, 12, &count, false), 33u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(f.LockedRead(buf, 5, 12), kNone);
        EXPECT_EQ(f.LockedAppend("abcde", 5), kNone);
        EXPECT_EQ(f.Append("abcde", 5, &count, false), 33u);
        EXPECT_EQ(f.Rewind(false), kNone);
        EXPECT_EQ(f.GetSize(true), 50u);
        try {
            f.ReadAt(buf, 5, 12, &count, true);
            ADD_FAILURE();
        } catch (const KorExceptSys& e) {
            EXPECT_EQ(e.GetErrorCode(), 33);
        }
    }
    void ExpectFree(File& f)
    {
        char buf[8] = {};
        winapi::DWORD count = 0;
        EXPECT_EQ(f.ReadAt(buf, 5, 12, &count, false), 0u);
        EXPECT_EQ(count, 5u);
        // Bytes 12 to 16 are "CDEFG".
        EXPECT_EQ(std::string(buf, 5), kBytes.substr(12, 5));
        EXPECT_EQ(f.LockedRead(buf, 5, 12), 5u);
        EXPECT_EQ(f.Rewind(true), 0u);
        // Offset 50 also shows that the refused appends left nothing in the file.
        EXPECT_EQ(f.LockedAppend("abcde", 5), 50u);
        EXPECT_EQ(Get("locked"), kBytes + "abcde");
    }
    // Opens the file beside f, so both sides have to share reading and writing. The caller owns
    // the handle returned.
    winapi::HANDLE LockThroughOwnHandle() const
    {
        winapi::HANDLE h = winapi::CreateFileA(Win("locked").c_str(), 0xC0000000u, 3, nullptr, 3, 0x80, nullptr);
        EXPECT_NE(h, winapi::INVALID_HANDLE_VALUE);
        EXPECT_TRUE(winapi::LockFile(h, 0, 0, 100, 0));
        return h;
    }
    // Fifty different characters, so a read at a wrong offset cannot match by chance.
    const std::string kBytes = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
};

TEST_F(LockTest, SecondHandle)
{
    Put("locked", kBytes);
    File f(Win("locked").c_str(), 'w', true);
    winapi::HANDLE h = LockThroughOwnHandle();
    ExpectRefused(f);
    // The range is released while h stays open, so it was the lock and not the second handle that
    // kept f out.
    EXPECT_TRUE(winapi::UnlockFile(h, 0, 0, 100, 0));
    ExpectFree(f);
    winapi::CloseHandle(h);
}

TEST_F(LockTest, ForkedProcess)
{
    Put("locked", kBytes);
    // Two pipes set the order: the child reports on ready once it holds the lock, then waits on
    // done until the parent has finished its refused calls.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        winapi::HANDLE h = winapi::CreateFileA(Win("locked").c_str(), 0xC0000000u, 3, nullptr, 3, 0x80, nullptr);
        char ok = (h != winapi::INVALID_HANDLE_VALUE && winapi::LockFile(h, 0, 0, 100, 0)) ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1 || read(done[0], &ok, 1) != 1)
            _exit(2);
        _exit(0);  // the lock goes with the process
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    File f(Win("locked").c_str(), 'w', true);
    ExpectRefused(f);
    ASSERT_EQ(write(done[1], &ok, 1), 1);
    int status = 0;
    // The lock goes with the end of the child, so the parent has to wait for that before it
    // expects the range to be free.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectFree(f);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

}  // namespace
