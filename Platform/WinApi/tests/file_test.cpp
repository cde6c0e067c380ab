/*
 * Runs the Win32 file functions on real files in a temporary directory and checks return value,
 * last error and what is left on disk. Files are mostly prepared and inspected with plain POSIX or
 * stream calls, while the calls under test go through drive C:, so W and P name one file from the
 * two sides. Many checks seed the last error first, to tell a call that sets it from one that
 * leaves it alone. Several case tables are scripts: their rows share files or a handle and must
 * stay in order.
 */
#include "winapi/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "winapi/codepage.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

using namespace winapi;

namespace {

// A fresh directory per test, named through drive C: of the default table.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array, not a pointer to a literal.
        char dir[] = "/tmp/kor-file-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        posix_ = dir;
        // substr(5) drops the leading "/tmp/": "/tmp/kor-file-abc123" becomes
        // "C:\tmp\kor-file-abc123". The template above must therefore stay directly under /tmp.
        win_ = "C:\\tmp\\" + posix_.substr(5);
    }
    void TearDown() override {
        // With an error_code, trouble during removal is reported in ec instead of thrown, so it is
        // ignored here. Removal is by POSIX rules, where a read-only file can be unlinked from a
        // writable directory, so tests may leave such files behind.
        std::error_code ec;
        std::filesystem::remove_all(posix_, ec);
    }
    // Subdirectories inside a name need the separator of the side in use: W("n\\g.txt") and
    // P("n/g.txt") are the same file.
    std::string W(const std::string& name) const { return win_ + "\\" + name; }
    std::string P(const std::string& name) const { return posix_ + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement. The bytes are in the
        // file, and no descriptor is left open, before the next line of a test runs. An existing
        // file is replaced.
        std::ofstream(P(name), std::ios::binary) << bytes;
    }
    // A missing file also gives an empty string, so comparing with "" does not prove that the file
    // exists.
    std::string Get(const std::string& name) const {
        std::ifstream in(P(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // By default opens an existing file and shares reading and writing, but not deletion. The
    // caller owns the handle and has to close it.
    HANDLE Open(const std::string& name, DWORD access, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE,
                DWORD disposition = OPEN_EXISTING) const {
        return CreateFileA(W(name).c_str(), access, share, nullptr, disposition, 0x10000020, nullptr);
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the drive table
    // covers the whole test body.
    ScopedDrives drives_{DefaultDriveTable()};
    std::string posix_, win_;
};

constexpr DWORD RW = GENERIC_READ | GENERIC_WRITE;
// Same value as the default share of Open, spelled out where a test has to pass the disposition
// that follows it.
constexpr DWORD SRW = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

// Root passes the kernel's permission checks whatever the mode bits say. When the test runs as
// root, the refusals below can only come from the layer's own check of the attribute.
TEST_F(FileTest, ReadOnlyIsRefusedEvenForRoot) {
    Put("ro.txt", "keep");
    ASSERT_TRUE(SetFileAttributesA(W("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // The archive bit is masked out, so this looks at the read-only bit without depending on what
    // the call did to the archive bit.
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(W("ro.txt").c_str()) & ~FILE_ATTRIBUTE_ARCHIVE);
    struct stat st {};
    ASSERT_EQ(0, stat(P("ro.txt").c_str(), &st));
    // The attribute is kept in the file mode: none of the owner, group and other write bits may
    // remain.
    EXPECT_EQ(0u, st.st_mode & 0222);

    Put("src.txt", "other");
    // Each call would succeed on a writable ro.txt: the copy source exists and the copy's last
    // argument, 0, permits overwriting. "create always" asks for read access only, so what is
    // refused there is replacing the content, not the access.
    struct Case {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"write open", [&] { return Open("ro.txt", GENERIC_WRITE) != INVALID_HANDLE_VALUE; }},
        {"read-write open", [&] { return Open("ro.txt", RW, SRW, OPEN_ALWAYS) != INVALID_HANDLE_VALUE; }},
        {"create always", [&] { return Open("ro.txt", GENERIC_READ, SRW, CREATE_ALWAYS) != INVALID_HANDLE_VALUE; }},
        {"truncate", [&] { return Open("ro.txt", GENERIC_WRITE, SRW, TRUNCATE_EXISTING) != INVALID_HANDLE_VALUE; }},
        {"delete", [&] { return DeleteFileA(W("ro.txt").c_str()) != 0; }},
        {"copy onto", [&] { return CopyFileA(W("src.txt").c_str(), W("ro.txt").c_str(), 0) != 0; }},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(5u, GetLastError()) << c.what;
    }
    // Shows that the refusals came before any truncation or overwriting, not after it.
    EXPECT_EQ("keep", Get("ro.txt"));

    HANDLE h = Open("ro.txt", GENERIC_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_TRUE(CloseHandle(h));

    // Setting the archive bit alone drops read-only, after which the write open and the delete
    // that failed above go through.
    ASSERT_TRUE(SetFileAttributesA(W("ro.txt").c_str(), FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(W("ro.txt").c_str()));
    h = Open("ro.txt", GENERIC_WRITE);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    EXPECT_TRUE(DeleteFileA(W("ro.txt").c_str()));
}

TEST_F(FileTest, Dispositions) {
    Put("old.txt", "12345");
    // The rows on old.txt share one file, so CREATE_ALWAYS, which empties it, comes after those
    // expecting "12345". An expected 0xAAAA means the last error was left alone. OPEN_ALWAYS and
    // CREATE_ALWAYS do set it on success: 183 if the file was there, 0 if it was created. A
    // missing file gives 2, a missing parent directory 3. Dispositions 0 and 6 lie just outside
    // the valid range, and truncating without write access is refused as 87.
    struct Case {
        const char* name;
        DWORD access, disposition;
        bool opens;
        DWORD lastError;
        const char* contentAfter;  // of the file named, null: not checked
    } cases[] = {
        {"old.txt", RW, CREATE_NEW, false, 80, "12345"},
        {"new1.txt", RW, CREATE_NEW, true, 0xAAAA, ""},
        {"old.txt", RW, OPEN_ALWAYS, true, 183, "12345"},
        {"new2.txt", RW, OPEN_ALWAYS, true, 0, ""},
        {"old.txt", RW, OPEN_EXISTING, true, 0xAAAA, "12345"},
        {"missing.txt", GENERIC_READ, OPEN_EXISTING, false, 2, nullptr},
        {"nodir\\missing.txt", GENERIC_READ, OPEN_EXISTING, false, 3, nullptr},
        {"old.txt", GENERIC_READ, TRUNCATE_EXISTING, false, 87, "12345"},
        {"old.txt", RW, 0, false, 87, "12345"},
        {"old.txt", RW, 6, false, 87, "12345"},
        {"old.txt", RW, CREATE_ALWAYS, true, 183, ""},
        {"new3.txt", RW, CREATE_ALWAYS, true, 0, ""},
        {".", GENERIC_READ, OPEN_EXISTING, false, 5, nullptr},  // a directory
    };
    for (const Case& c : cases) {
        SetLastError(0xAAAA);
        HANDLE h = Open(c.name, c.access, SRW, c.disposition);
        EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE) << c.name << " " << c.disposition;
        EXPECT_EQ(c.lastError, GetLastError()) << c.name << " " << c.disposition;
        // Closed only after the last error has been checked, since CloseHandle may change it.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (c.contentAfter) {
            EXPECT_EQ(c.contentAfter, Get(c.name)) << c.name << " " << c.disposition;
        }
    }
}

TEST_F(FileTest, ShareConflicts) {
    Put("s.txt", "x");
    // Sharing is checked both ways: the second access must be allowed by the first share, and the
    // first access by the second share. In the third row the first handle allows the reader, but
    // the reader shares only reading while the first handle can write, so it conflicts. An open
    // with access 0 takes no part in this and succeeds even against share 0.
    struct Case {
        DWORD access1, share1, access2, share2;
        bool conflict;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, SRW, true},   // first does not share writing
        {RW, SRW, GENERIC_READ, FILE_SHARE_READ, true},              // second does not let the writer stay
        {RW, SRW, RW, SRW, false},
        {GENERIC_READ, 0, GENERIC_READ, SRW, true},
        {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},  // "Ws" then "rs"
        {RW, 0, 0, 0, false},                                        // attributes only
    };
    for (const Case& c : cases) {
        HANDLE a = Open("s.txt", c.access1, c.share1);
        // From the second case on, this also shows that closing the earlier handles released their
        // access and share modes.
        ASSERT_NE(INVALID_HANDLE_VALUE, a);
        SetLastError(0);
        HANDLE b = Open("s.txt", c.access2, c.share2);
        EXPECT_EQ(c.conflict, b == INVALID_HANDLE_VALUE) << c.access1 << "/" << c.share1 << " " << c.access2 << "/" << c.share2;
        if (c.conflict) {
            EXPECT_EQ(32u, GetLastError());
        } else {
            CloseHandle(b);
        }
        CloseHandle(a);
    }

    // Deleting and renaming need every open handle to share deletion. This one shares only
    // reading, so both fail with 32 and s.txt keeps its name for the next step.
    HANDLE h = Open("s.txt", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_FALSE(DeleteFileA(W("s.txt").c_str()));
    EXPECT_EQ(32u, GetLastError());
    EXPECT_FALSE(MoveFileA(W("s.txt").c_str(), W("t.txt").c_str()));
    EXPECT_EQ(32u, GetLastError());
    CloseHandle(h);
    h = Open("s.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    // With deletion shared, the file can be deleted while the handle is still open, and that
    // handle still has to be closed.
    EXPECT_TRUE(DeleteFileA(W("s.txt").c_str()));
    CloseHandle(h);
}

// POSIX record locks belong to a process and do not clash between two descriptors of the same
// process. Here two handles of one process must exclude each other, so ownership has to be tracked
// per handle.
TEST_F(FileTest, LockThroughASecondHandle) {
    Put("l.dat", std::string(100, 'a'));
    HANDLE h1 = Open("l.dat", RW);
    HANDLE h2 = Open("l.dat", RW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h1);
    ASSERT_NE(INVALID_HANDLE_VALUE, h2);
    // The arguments are offset low and high, then length low and high: this locks bytes 10 to 29.
    ASSERT_TRUE(LockFile(h1, 10, 0, 20, 0));

    char buf[40] = {};
    // Starts at 99 so that the 0 expected after the refused read shows that the call wrote the
    // count itself.
    DWORD n = 99;
    // Bytes 25 to 34 overlap the lock in 25 to 29, and a partial overlap is enough to refuse.
    EXPECT_FALSE(LockFile(h2, 25, 0, 10, 0));
    EXPECT_EQ(33u, GetLastError());
    EXPECT_FALSE(ReadFile(h2, buf, 15, &n, nullptr));  // bytes 0-14 reach into the lock
    EXPECT_EQ(33u, GetLastError());
    EXPECT_EQ(0u, n);
    // Moving the pointer into a locked range is allowed; only the transfer is checked. The write
    // would touch bytes 12 and 13.
    EXPECT_EQ(12u, SetFilePointer(h2, 12, nullptr, FILE_BEGIN));
    EXPECT_FALSE(WriteFile(h2, "zz", 2, &n, nullptr));
    EXPECT_EQ(33u, GetLastError());
    EXPECT_EQ(0u, SetFilePointer(h2, 0, nullptr, FILE_BEGIN));
    EXPECT_TRUE(ReadFile(h2, buf, 10, &n, nullptr));  // bytes 0-9 are free
    EXPECT_EQ(10u, n);

    // The owner is not stopped by its own lock, but cannot take an overlapping one.
    SetFilePointer(h1, 10, nullptr, FILE_BEGIN);
    EXPECT_TRUE(ReadFile(h1, buf, 20, &n, nullptr));
    EXPECT_EQ(20u, n);
    // Bytes 29 to 33 share just byte 29 with the handle's own lock. The next call starts at 30,
    // the first byte after it.
    EXPECT_FALSE(LockFile(h1, 29, 0, 5, 0));
    EXPECT_EQ(33u, GetLastError());
    EXPECT_TRUE(LockFile(h1, 30, 0, 5, 0));  // adjacent is fine
    EXPECT_TRUE(LockFile(h1, 15, 0, 0, 0));  // zero length locks nothing
    EXPECT_TRUE(UnlockFile(h1, 15, 0, 0, 0));

    EXPECT_FALSE(UnlockFile(h1, 10, 0, 5, 0));  // only the exact range
    EXPECT_EQ(158u, GetLastError());
    EXPECT_TRUE(UnlockFile(h1, 10, 0, 20, 0));
    SetFilePointer(h2, 0, nullptr, FILE_BEGIN);
    // The same 15-byte read that failed with 33 while bytes 10 to 29 were locked. The count of 15
    // shows that it crosses the former boundary.
    EXPECT_TRUE(ReadFile(h2, buf, 15, &n, nullptr));
    EXPECT_EQ(15u, n);
    EXPECT_TRUE(LockFile(h2, 10, 0, 20, 0));

    // Readers in one process exclude each other too.
    HANDLE r1 = Open("l.dat", GENERIC_READ, SRW);
    HANDLE r2 = Open("l.dat", GENERIC_READ, SRW);
    // Bytes 50 to 59 are clear of the locks still held by h1 and h2. The second request, 55 to 64,
    // overlaps them in 55 to 59. Both handles have read access only, which is enough to take a
    // lock.
    EXPECT_TRUE(LockFile(r1, 50, 0, 10, 0));
    EXPECT_FALSE(LockFile(r2, 55, 0, 10, 0));
    EXPECT_EQ(33u, GetLastError());
    // Locks are still held at this point; closing must succeed without unlocking first.
    for (HANDLE h : {h1, h2, r1, r2}) EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileTest, LockHeldByAnotherProcess) {
    Put("p.dat", std::string(100, 'a'));
    HANDLE h = Open("p.dat", RW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Two pipes set the order: the child reports on "locked" once it has tried its lock, and the
    // parent lets it finish through "done".
    int locked[2], done[2];
    ASSERT_EQ(0, pipe(locked));
    ASSERT_EQ(0, pipe(done));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own handle instead of using the inherited h, so the lock belongs to
        // a separate open in a separate process.
        HANDLE c = Open("p.dat", RW);
        const char ok = (c != INVALID_HANDLE_VALUE && LockFile(c, 0, 0, 10, 0)) ? 'y' : 'n';
        (void)!write(locked[1], &ok, 1);
        char go;
        (void)!read(done[0], &go, 1);
        // _exit ends the child without running exit handlers or the rest of the test program. The
        // lock is neither unlocked nor closed, so its release depends on the process ending.
        _exit(0);
    }
    char ok = 0;
    // Blocks until the child has tried to lock, so the checks below cannot run too early. An 'n'
    // stops the test, as they would mean nothing without the lock.
    ASSERT_EQ(1, read(locked[0], &ok, 1));
    ASSERT_EQ('y', ok);
    char buf[10];
    DWORD n = 7;
    EXPECT_FALSE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(33u, GetLastError());
    EXPECT_EQ(0u, n);
    // Byte 5 lies inside the child's range of 0 to 9, while byte 10, tried next, is the first one
    // after it.
    EXPECT_FALSE(LockFile(h, 5, 0, 1, 0));
    EXPECT_EQ(33u, GetLastError());
    EXPECT_TRUE(LockFile(h, 10, 0, 1, 0));

    ASSERT_EQ(1, write(done[1], "x", 1));
    int status = 0;
    // Waiting for the exit matters: the lock disappears with the process, so a retry before that
    // could still be refused.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(ReadFile(h, buf, 10, &n, nullptr));
    EXPECT_EQ(10u, n);
    // Takes the whole range the child had. The handle already holds byte 10, which only touches
    // this range and does not overlap it.
    EXPECT_TRUE(LockFile(h, 0, 0, 10, 0));
    EXPECT_TRUE(CloseHandle(h));
    for (int fd : {locked[0], locked[1], done[0], done[1]}) close(fd);
}

TEST_F(FileTest, SizesPositionsAndHandles) {
    Put("z.dat", "");
    HANDLE h = Open("z.dat", RW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_GE(reinterpret_cast<uintptr_t>(h), 0x100u);
    // A successful GetFileSize has to reset the last error to 0, because callers need it to
    // recognise the size 0xFFFFFFFF as valid. The seed shows that the reset takes place.
    SetLastError(99);
    EXPECT_EQ(0u, GetFileSize(h, nullptr));
    EXPECT_EQ(0u, GetLastError());
    EXPECT_TRUE(LockFile(h, 0, 0, 0, 0));  // rewinding an empty file locks its size, 0
    EXPECT_TRUE(UnlockFile(h, 0, 0, 0, 0));

    // Exactly 0xFFFFFFFF bytes: a valid size, told apart from failure by the last error.
    ASSERT_EQ(0, truncate(P("z.dat").c_str(), off_t{0xFFFFFFFF}));
    SetLastError(99);
    EXPECT_EQ(0xFFFFFFFFu, GetFileSize(h, nullptr));
    EXPECT_EQ(0u, GetLastError());
    // 0x140000000 is 1 * 2^32 + 0x40000000, hence a high half of 1 and a low half of 0x40000000.
    ASSERT_EQ(0, truncate(P("z.dat").c_str(), off_t{0x140000000}));
    DWORD high = 0;
    EXPECT_EQ(0x40000000u, GetFileSize(h, &high));
    EXPECT_EQ(1u, high);

    // One handle runs through all rows, so each starts where the last success left it. From 10,
    // moving by -20 would give -10: refused with 131, and the position stays 10, as the next row
    // shows by reaching 15. Without a high half, the new position must fit below 0xFFFFFFFF: -2
    // from the start is taken as unsigned 0xFFFFFFFE and accepted.
    struct Case {
        LONG distance;
        DWORD method;
        DWORD result;
        DWORD error;  // 0: success
    } cases[] = {
        {10, FILE_BEGIN, 10, 0},
        {-20, FILE_CURRENT, 0xFFFFFFFF, 131},
        {5, FILE_CURRENT, 15, 0},
        {-1, FILE_BEGIN, 0xFFFFFFFF, 87},   // 0xFFFFFFFF from the start: the failure value
        {-2, FILE_BEGIN, 0xFFFFFFFE, 0},
        {0, FILE_END, 0xFFFFFFFF, 87},      // beyond 4 GiB without a high half
        {0, 3, 0xFFFFFFFF, 87},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.result, SetFilePointer(h, c.distance, nullptr, c.method)) << c.distance << " " << c.method;
        EXPECT_EQ(c.error, GetLastError()) << c.distance << " " << c.method;
    }
    LONG hi = 1;
    SetLastError(99);
    // With a high half the low result may equal the failure value, so the last error of 0 is what
    // marks success. The position is past the end of the file, which is allowed.
    EXPECT_EQ(0xFFFFFFFFu, SetFilePointer(h, -1, &hi, FILE_BEGIN));  // 0x1FFFFFFFF
    EXPECT_EQ(0u, GetLastError());
    EXPECT_EQ(1, hi);
    LARGE_INTEGER pos{};
    LARGE_INTEGER zero{};
    // A move by zero from the current position reads that position back in full 64 bits.
    EXPECT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_CURRENT));
    EXPECT_EQ(int64_t{0x1FFFFFFFF}, pos.QuadPart);

    EXPECT_TRUE(CloseHandle(h));
    // The calls still use the old value of h. Each lambda turns its function's own failure value
    // into false, so one loop can check them all for error 6.
    struct Closed {
        const char* what;
        std::function<bool()> call;
    } closed[] = {
        {"close", [&] { return CloseHandle(h) != 0; }},
        {"size", [&] { return GetFileSize(h, nullptr) != 0xFFFFFFFF; }},
        {"read", [&] { char b; DWORD n; return ReadFile(h, &b, 1, &n, nullptr) != 0; }},
        {"lock", [&] { return LockFile(h, 0, 0, 1, 0) != 0; }},
        {"flush", [&] { return FlushFileBuffers(h) != 0; }},
    };
    for (const Closed& c : closed) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(6u, GetLastError()) << c.what;
    }
    // Opened right after the close, when a reused value would be most likely. If values came back,
    // a stale handle could reach another file.
    HANDLE again = Open("z.dat", GENERIC_READ);
    EXPECT_NE(h, again);  // never reused
    DWORD n = 0;
    // This handle was opened for reading only. Flushing needs write access just as writing does,
    // so both give 5.
    EXPECT_FALSE(WriteFile(again, "x", 1, &n, nullptr));
    EXPECT_EQ(5u, GetLastError());
    EXPECT_FALSE(FlushFileBuffers(again));
    EXPECT_EQ(5u, GetLastError());
    CloseHandle(again);
}

TEST_F(FileTest, TransfersRoundTrip) {
    HANDLE h = Open("t.dat", RW, SRW, CREATE_NEW);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The explicit length keeps the zero bytes; built from the literal alone, the string would end
    // after "a".
    const std::string data("a\0b\0c", 5);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, data.data(), 5, &n, nullptr));
    EXPECT_EQ(5u, n);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_EQ(0u, SetFilePointer(h, 0, nullptr, FILE_BEGIN));
    char buf[16];
    // The buffer is larger than the file, so the read succeeds with a short count, and only the
    // first n bytes of buf are meaningful.
    ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(data, std::string(buf, n));
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, 0 bytes
    EXPECT_EQ(0u, n);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(FileTest, ListingOrderAndSkippedNames) {
    // Created out of order, so the sorted result has to come from the listing. The names with a
    // colon, a backslash and non-ASCII bytes exist on disk but are absent from every expected list
    // below.
    for (const char* f : {"b.txt", "A.TXT", "c.dat", ".hidden", "x:y", "\xE4\xB8\xAD.txt", "back\\slash", "noext"})
        Put(f, "1234");
    ASSERT_EQ(0, mkdir(P("sub").c_str(), 0777));

    // Returns the matching names and passes back the code that ended the search: that of
    // FindFirstFileA if nothing could be opened, otherwise that of the last FindNextFileA, 18 in
    // the cases below.
    auto list = [&](const std::string& pattern, DWORD& error) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA d;
        SetLastError(0);
        HANDLE h = FindFirstFileA(W(pattern).c_str(), &d);
        if (h == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return names;
        }
        // FindFirstFileA has already filled d with the first match, so the name is stored before
        // the search moves on.
        do names.push_back(d.cFileName);
        while (FindNextFileA(h, &d));
        // Read before FindClose, which may change the last error. The second FindClose must fail
        // because the first one ended the handle.
        error = GetLastError();
        EXPECT_TRUE(FindClose(h));
        EXPECT_FALSE(FindClose(h));
        return names;
    };
    using V = std::vector<std::string>;
    // "*.*" also matches names without a dot, and "noext.*" matches "noext" itself. Wildcard
    // patterns ignore case: "*.TxT" finds both A.TXT and b.txt. An existing directory without a
    // match gives 2, a missing directory 3.
    struct Case {
        std::string pattern;
        V names;
        DWORD error;
    } cases[] = {
        {"*", {".", "..", ".hidden", "A.TXT", "b.txt", "c.dat", "noext", "sub"}, 18},
        {"*.*", {".", "..", ".hidden", "A.TXT", "b.txt", "c.dat", "noext", "sub"}, 18},
        {"*.TxT", {"A.TXT", "b.txt"}, 18},
        {"noext.*", {"noext"}, 18},
        {"?.dat", {"c.dat"}, 18},
        {"*.zzz", {}, 2},
        {"b.txt", {"b.txt"}, 18},
        {"B.TXT", {}, 2},  // a name without wildcards is looked up in its exact case
        {"nodir\\*", {}, 3},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(c.names, list(c.pattern, error)) << c.pattern;
        EXPECT_EQ(c.error, error) << c.pattern;
    }

    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(W("*").c_str(), &d);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // Looking up an absent name inserts a zeroed entry, so a file missing from the listing shows
    // up below as a failed attribute check.
    std::map<std::string, WIN32_FIND_DATAA> byName;
    do byName[d.cFileName] = d;
    while (FindNextFileA(h, &d));
    FindClose(h);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, byName["sub"].dwFileAttributes);
    EXPECT_EQ(0u, byName["sub"].nFileSizeLow);
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, byName[".hidden"].dwFileAttributes);
    EXPECT_EQ(4u, byName["b.txt"].nFileSizeLow);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    const uint64_t write = (uint64_t{byName["b.txt"].ftLastWriteTime.dwHighDateTime} << 32) |
                           byName["b.txt"].ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(write, uint64_t{116444736000000000});

    h = FindFirstFileA("C:\\*", &d);  // a drive root has no "." and ".."
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_NE(std::string("."), d.cFileName);
    FindClose(h);
}

TEST_F(FileTest, Attributes) {
    Put("a.txt", "x");
    Put(".dot", "x");
    ASSERT_EQ(0, mkdir(P("d").c_str(), 0777));
    // The starting state: a new file has just the archive bit, a directory does not have it, and a
    // leading dot adds hidden.
    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(W("a.txt").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(W("d").c_str()));
    EXPECT_EQ(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(W(".dot").c_str()));
    SetLastError(0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(W("missing").c_str()));
    EXPECT_EQ(2u, GetLastError());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(W("missing\\x").c_str()));
    EXPECT_EQ(3u, GetLastError());

    // Hidden comes from the name and cannot be changed.
    EXPECT_FALSE(SetFileAttributesA(W("a.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(50u, GetLastError());
    EXPECT_FALSE(SetFileAttributesA(W(".dot").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(50u, GetLastError());
    EXPECT_TRUE(SetFileAttributesA(W(".dot").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    // A creating open over a dot file is not refused.
    HANDLE h = Open(".dot", RW, SRW, CREATE_ALWAYS);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);

    // System and a cleared archive bit live in a user extended attribute, where the file system has them.
    uint8_t probe = 0;
    // Tries the file system directly, as support for user attributes depends on where /tmp is
    // mounted. Without it, setting the system attribute must fail with 50, and the rest of the
    // test is skipped.
    const bool xattrs = setxattr(P("a.txt").c_str(), "user.kor.probe", &probe, 1, 0) == 0;
    if (!xattrs) {
        EXPECT_FALSE(SetFileAttributesA(W("a.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
        EXPECT_EQ(50u, GetLastError());
        return;
    }
    removexattr(P("a.txt").c_str(), "user.kor.probe");
    // Leaving the archive bit out of the request clears it, which the exact comparison on the next
    // line confirms.
    ASSERT_TRUE(SetFileAttributesA(W("a.txt").c_str(), FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(FILE_ATTRIBUTE_SYSTEM, GetFileAttributesA(W("a.txt").c_str()));
    h = Open("a.txt", GENERIC_WRITE);  // opening for writing sets the archive bit again
    CloseHandle(h);
    EXPECT_EQ(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, GetFileAttributesA(W("a.txt").c_str()));
    ASSERT_TRUE(SetFileAttributesA(W("a.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    // The source is read-only and has no archive bit. The copy must inherit system and read-only
    // but have archive set.
    ASSERT_TRUE(CopyFileA(W("a.txt").c_str(), W("copy.txt").c_str(), 1));  // carries the byte, archive set
    EXPECT_EQ(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
              GetFileAttributesA(W("copy.txt").c_str()));
    // Read-only also protects a directory from removal. Passing 0 clears it again, and the same
    // RemoveDirectoryA call then succeeds.
    ASSERT_TRUE(SetFileAttributesA(W("d").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, GetFileAttributesA(W("d").c_str()));
    EXPECT_FALSE(RemoveDirectoryA(W("d").c_str()));
    EXPECT_EQ(5u, GetLastError());
    ASSERT_TRUE(SetFileAttributesA(W("d").c_str(), 0));
    EXPECT_TRUE(RemoveDirectoryA(W("d").c_str()));
}

TEST_F(FileTest, DirectoriesCopiesAndMoves) {
    Put("f.txt", "content");
    // The rows build on each other: "n" is created, then receives g.txt, which makes the second
    // copy, the rmdir and the first move fail. The successful move takes f.txt away, so the last
    // row finds no source. An expected error of 0 also means that the call has to succeed.
    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        {"mkdir", [&] { return CreateDirectoryA(W("n").c_str(), nullptr) != 0; }, 0},
        {"mkdir again", [&] { return CreateDirectoryA(W("n").c_str(), nullptr) != 0; }, 183},
        {"mkdir no parent", [&] { return CreateDirectoryA(W("x\\y").c_str(), nullptr) != 0; }, 3},
        {"copy", [&] { return CopyFileA(W("f.txt").c_str(), W("n\\g.txt").c_str(), 1) != 0; }, 0},
        {"copy exists", [&] { return CopyFileA(W("f.txt").c_str(), W("n\\g.txt").c_str(), 1) != 0; }, 80},
        {"copy onto itself", [&] { return CopyFileA(W("f.txt").c_str(), W("f.txt").c_str(), 0) != 0; }, 32},
        {"copy missing", [&] { return CopyFileA(W("none").c_str(), W("n\\h").c_str(), 0) != 0; }, 2},
        {"rmdir not empty", [&] { return RemoveDirectoryA(W("n").c_str()) != 0; }, 145},
        {"rmdir a file", [&] { return RemoveDirectoryA(W("f.txt").c_str()) != 0; }, 267},
        {"delete a directory", [&] { return DeleteFileA(W("n").c_str()) != 0; }, 5},
        {"delete missing", [&] { return DeleteFileA(W("none").c_str()) != 0; }, 2},
        {"move onto existing", [&] { return MoveFileA(W("f.txt").c_str(), W("n\\g.txt").c_str()) != 0; }, 183},
        {"move", [&] { return MoveFileA(W("f.txt").c_str(), W("n\\m.txt").c_str()) != 0; }, 0},
        {"move missing", [&] { return MoveFileA(W("f.txt").c_str(), W("n\\z.txt").c_str()) != 0; }, 2},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.error == 0, c.call()) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    // Both files hold the text of f.txt, one by copy and one by move, and only the move removed
    // the source.
    EXPECT_EQ("content", Get("n/g.txt"));
    EXPECT_EQ("content", Get("n/m.txt"));
    EXPECT_FALSE(std::filesystem::exists(P("f.txt")));

    char cwd[PATH_MAX];
    // The working directory belongs to the whole process, so it is saved here and restored before
    // the directory is removed and other tests run.
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, mkdir(P("here").c_str(), 0777));
    ASSERT_EQ(0, chdir(P("here").c_str()));
    // The directory is empty, so the refusal with 32 is due only to its being the current
    // directory. After the chdir back, the same call succeeds.
    EXPECT_FALSE(RemoveDirectoryA(W("here").c_str()));
    EXPECT_EQ(32u, GetLastError());
    ASSERT_EQ(0, chdir(cwd));
    EXPECT_TRUE(RemoveDirectoryA(W("here").c_str()));
}

TEST_F(FileTest, TempPathAndNames) {
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because setenv and unsetenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    char buf[MAX_PATH];
    struct Case {
        const char* tmpdir;  // null: unset
        std::string expected;
    } cases[] = {{nullptr, "C:\\tmp\\"}, {"/var/tmp", "C:\\var\\tmp\\"}, {"relative", "C:\\tmp\\"}};
    for (const Case& c : cases) {
        if (c.tmpdir) setenv("TMPDIR", c.tmpdir, 1);
        else unsetenv("TMPDIR");
        // The size query counts the terminating zero and the filling call does not: for "C:\tmp\"
        // the results are 8 and then 7.
        EXPECT_EQ(c.expected.size() + 1, GetTempPathA(0, nullptr));
        EXPECT_EQ(c.expected.size(), GetTempPathA(sizeof buf, buf));
        EXPECT_EQ(c.expected, std::string(buf));
    }
    // A variable that was unset is unset again, not left as an empty string.
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");

    // With number 0 the function picks one itself, creates the file and returns the number. Only
    // the first three characters of the prefix are used, so "korx" gives "kor".
    const UINT n = GetTempFileNameA(win_.c_str(), "korx", 0, buf);
    ASSERT_NE(0u, n);
    char expected[16];
    std::snprintf(expected, sizeof expected, "\\kor%04X.TMP", n);
    // W and P add their own separator, so expected + 1 skips the backslash at the front of the
    // formatted name.
    EXPECT_EQ(W(expected + 1), std::string(buf));
    EXPECT_TRUE(std::filesystem::exists(P(expected + 1)));
    // A number other than 0 is used as given and padded to four hex digits: 0x12 becomes "0012".
    EXPECT_EQ(0x12u, GetTempFileNameA(win_.c_str(), "k", 0x12, buf));
    EXPECT_EQ(W("k0012.TMP"), std::string(buf));
    EXPECT_EQ(0u, GetTempFileNameA(W("none").c_str(), "k", 0, buf));
    EXPECT_EQ(3u, GetLastError());

    ULARGE_INTEGER avail{}, total{}, free{};
    EXPECT_TRUE(GetDiskFreeSpaceExA(win_.c_str(), &avail, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_FALSE(GetDiskFreeSpaceExA(W("none").c_str(), &avail, &total, &free));
    EXPECT_EQ(3u, GetLastError());
}

TEST_F(FileTest, ErrnoMap) {
    Put("f", "");
    // The path matters for ENOENT, where an existing parent gives 2 and a missing one 3. The flag
    // turns EEXIST from 80 into 183, the two codes the tests above expect from a copy and from a
    // directory creation.
    struct Case {
        int err;
        std::string path;
        bool already;
        DWORD code;
    } cases[] = {
        {ENOENT, P("missing"), false, 2},  {ENOENT, P("none/missing"), false, 3}, {ENOTDIR, "", false, 3},
        {EMFILE, "", false, 4},            {EACCES, "", false, 5},               {EPERM, "", false, 5},
        {EISDIR, "", false, 5},            {EBADF, "", false, 6},                {ENOMEM, "", false, 8},
        {EXDEV, "", false, 17},            {EROFS, "", false, 19},               {ETXTBSY, "", false, 32},
        {EAGAIN, "", false, 33},           {EDEADLK, "", false, 33},             {ENOTSUP, "", false, 50},
        {EEXIST, "", false, 80},           {EEXIST, "", true, 183},              {EINVAL, "", false, 87},
        {ENOSPC, "", false, 112},          {EDQUOT, "", false, 112},             {ENOTEMPTY, "", false, 145},
        {EBUSY, "", false, 170},           {ENAMETOOLONG, "", false, 206},       {EFBIG, "", false, 223},
        {EIO, "", false, 1117},            {ELOOP, "", false, 1921},             {E2BIG, "", false, 31},
    };
    for (const Case& c : cases) EXPECT_EQ(c.code, ErrorFromErrno(c.err, c.path, c.already)) << c.err;
}

TEST_F(FileTest, FaultPlanComesFirst) {
    Put("a.dbd", "x");
    FaultPlan plan;
    // The file exists and could be opened, so the failure below can only come from this rule. It
    // fires once, and only for paths ending in "a.dbd"; the size test keeps substr from getting a
    // wrapped-around start on a shorter path.
    FaultPlan::Fail("CreateFileA", ERROR_SHARING_VIOLATION).Times(1).When([](std::string_view path) {
        return path.size() >= 5 && path.substr(path.size() - 5) == "a.dbd";
    });
    // This rule has no count limit. Its condition receives the code page as decimal text, so the
    // CP_UTF8 call at the end is not affected.
    FaultPlan::Fail("MultiByteToWideChar", ERROR_NO_UNICODE_TRANSLATION).When([](std::string_view cp) {
        return cp == "1250";
    });
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, Open("a.dbd", GENERIC_READ));
    EXPECT_EQ(32u, GetLastError());
    HANDLE h = Open("a.dbd", GENERIC_READ);  // once only
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
    EXPECT_EQ(0, MultiByteToWideChar(1250, 0, "a", 1, nullptr, 0));
    EXPECT_EQ(1113u, GetLastError());
    EXPECT_EQ(1, MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 0));
}

TEST_F(FileTest, MoveAcrossFileSystemsCopiesFilesOnly) {
    char other[] = "/dev/shm/kor-move-XXXXXX";
    struct stat a {}, b {};
    if (mkdtemp(other) == nullptr) GTEST_SKIP() << "no second file system";
    // Moving within one file system would be a plain rename and prove nothing here. The second
    // directory is removed before skipping, because TearDown knows only about posix_.
    if (stat(posix_.c_str(), &a) != 0 || stat(other, &b) != 0 || a.st_dev == b.st_dev) {
        rmdir(other);
        GTEST_SKIP() << "no second file system";
    }
    // The result mixes separators, as in "C:/dev/shm/...\m.txt", and is used as a drive path all
    // the same.
    const std::string target = std::string("C:") + other + "\\m.txt";
    Put("m.txt", "moved");
    // Sets a mode to recognise later. A rename cannot cross file systems, so the file has to be
    // created anew, and the mode check below shows that its permissions were carried over.
    ASSERT_EQ(0, chmod(P("m.txt").c_str(), 0640));
    EXPECT_TRUE(MoveFileA(W("m.txt").c_str(), target.c_str()));
    EXPECT_FALSE(std::filesystem::exists(P("m.txt")));
    std::ifstream in(std::string(other) + "/m.txt");
    EXPECT_EQ("moved", std::string(std::istreambuf_iterator<char>(in), {}));
    struct stat st {};
    ASSERT_EQ(0, stat((std::string(other) + "/m.txt").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);

    ASSERT_EQ(0, mkdir(P("d").c_str(), 0777));
    // A directory is refused with 17, the code that EXDEV maps to, instead of being copied as a
    // tree.
    EXPECT_FALSE(MoveFileA(W("d").c_str(), (std::string("C:") + other + "\\d").c_str()));
    EXPECT_EQ(17u, GetLastError());
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
}

TEST_F(FileTest, MoveReplacingAnExistingFile) {
    Put("new.txt", "new");
    Put("old.txt", "old");
    Put("ro.txt", "ro");
    Put("held.txt", "held");
    ASSERT_EQ(0, mkdir(P("d").c_str(), 0777));
    ASSERT_TRUE(SetFileAttributesA(W("ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    // Kept open, without sharing deletion, through the whole table, so that held.txt cannot be
    // replaced.
    HANDLE held = Open("held.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    auto move = [&](const char* from, const char* to, DWORD flags) {
        return MoveFileExA(W(from).c_str(), W(to).c_str(), flags) != 0;
    };
    // The refused rows come first and must leave new.txt in place for "replace", which puts it
    // over old.txt. The last row then moves that result to a name not yet taken, showing that the
    // replace flag does not require an existing target. In the end only d/fresh.txt holds "new".
    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        {"no flag onto existing", [&] { return move("new.txt", "old.txt", 0); }, 183},
        {"flag not modelled", [&] { return move("new.txt", "old.txt", 2); }, 87},
        {"read-only target", [&] { return move("new.txt", "ro.txt", MOVEFILE_REPLACE_EXISTING); }, 5},
        {"directory target", [&] { return move("new.txt", "d", MOVEFILE_REPLACE_EXISTING); }, 5},
        {"open target", [&] { return move("new.txt", "held.txt", MOVEFILE_REPLACE_EXISTING); }, 32},
        {"missing source", [&] { return move("none.txt", "old.txt", MOVEFILE_REPLACE_EXISTING); }, 2},
        {"replace", [&] { return move("new.txt", "old.txt", MOVEFILE_REPLACE_EXISTING); }, 0},
        {"new name", [&] { return move("old.txt", "d\\fresh.txt", MOVEFILE_REPLACE_EXISTING); }, 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.error == 0, c.call()) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    // Released before the fault check, so that an open handle cannot be what makes the last move
    // fail.
    CloseHandle(held);
    EXPECT_EQ("new", Get("d/fresh.txt"));
    EXPECT_EQ("ro", Get("ro.txt"));
    EXPECT_EQ("held", Get("held.txt"));
    EXPECT_FALSE(std::filesystem::exists(P("new.txt")));
    EXPECT_FALSE(std::filesystem::exists(P("old.txt")));

    FaultPlan plan;
    FaultPlan::Fail("MoveFileExA", 1117).Times(1);
    // Without the rule this move would succeed, as the source is closed and the target does not
    // exist. The content check shows that the injected failure came before any change.
    EXPECT_FALSE(move("held.txt", "ro2.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(1117u, GetLastError());
    EXPECT_EQ("held", Get("held.txt"));
}

TEST_F(FileTest, SameFileQuery) {
    Put("a.txt", "one");
    Put("b.txt", "two");
    // A hard link makes h.txt a second name of the same inode, so the link count becomes 2. The
    // symlink further down points back to the test directory and gives a third route to a.txt.
    ASSERT_EQ(0, link(P("a.txt").c_str(), P("h.txt").c_str()));
    ASSERT_EQ(0, mkdir(P("d").c_str(), 0777));
    ASSERT_EQ(0, symlink(posix_.c_str(), P("d/up").c_str()));
    struct Id {
        bool ok;
        DWORD serial, high, low, links;
    };
    // Takes a full path and opens it with access 0, enough to ask for information without asking
    // to read or write.
    auto query = [&](const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(INVALID_HANDLE_VALUE, h) << path;
        BY_HANDLE_FILE_INFORMATION info{};
        // The braces matter: a braced list is evaluated left to right, so the call fills info
        // before the later fields are read from it.
        Id id{GetFileInformationByHandle(h, &info) != 0, info.dwVolumeSerialNumber, info.nFileIndexHigh,
              info.nFileIndexLow, info.nNumberOfLinks};
        CloseHandle(h);
        return id;
    };
    const Id a = query(W("a.txt"));
    ASSERT_TRUE(a.ok);
    EXPECT_NE(0u, a.serial);
    EXPECT_EQ(2u, a.links);
    struct stat st {};
    ASSERT_EQ(0, stat(P("a.txt").c_str(), &st));
    // The two halves of the file index form the inode number, with the high half in the upper 32
    // bits.
    EXPECT_EQ(static_cast<uint64_t>(st.st_ino), (uint64_t{a.high} << 32) | a.low);
    for (const std::string& same : {W("h.txt"), W("d\\up\\a.txt"), W("d\\..\\a.txt")}) {
        const Id s = query(same);
        EXPECT_TRUE(s.ok && s.serial == a.serial && s.high == a.high && s.low == a.low) << same;
    }
    const Id b = query(W("b.txt"));
    // Two files on one volume share the serial and differ in the index, so identity needs both
    // values compared.
    EXPECT_TRUE(b.ok && b.serial == a.serial && (b.high != a.high || b.low != a.low));

    // Sizes and times come from the handle's file; a read handle answers as well as access 0.
    HANDLE h = Open("b.txt", GENERIC_READ);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(3u, info.nFileSizeLow);
    EXPECT_EQ(0u, info.nFileSizeHigh);
    EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, info.dwFileAttributes);
    EXPECT_FALSE(GetFileInformationByHandle(h, nullptr));
    EXPECT_EQ(87u, GetLastError());
    CloseHandle(h);
    EXPECT_FALSE(GetFileInformationByHandle(h, &info));
    EXPECT_EQ(6u, GetLastError());
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(W("*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    // A search handle is open and valid, but not of the right kind, and gets the same 6 as a
    // closed one.
    EXPECT_FALSE(GetFileInformationByHandle(find, &info));
    EXPECT_EQ(6u, GetLastError());
    FindClose(find);
}

TEST_F(FileTest, SameFileQueryTellsDevicesApart) {
    // Needs two mounted file systems. If /tmp and /dev/shm are on the same device, there is
    // nothing to tell apart.
    struct stat here {}, shm {};
    if (stat(posix_.c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    char dir[] = "/dev/shm/kor-file-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string other = std::string(dir) + "/x";
    std::ofstream(other) << "x";
    Put("a.txt", "a");
    // Replaces the fixture's table for the rest of this test with one that has only C:, mapped to
    // the root. The path in other is passed without a drive letter.
    ScopedDrives drives({{'C', "/"}});
    // Return values are not checked: info starts zeroed, so a failed query should give serial 0,
    // which the checks below reject.
    auto serial = [](const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return info.dwVolumeSerialNumber;
    };
    const DWORD s1 = serial(W("a.txt"));
    const DWORD s2 = serial(other);
    std::filesystem::remove_all(dir);
    EXPECT_NE(0u, s1);
    EXPECT_NE(0u, s2);
    // Inode numbers are unique only within a file system, so files on two devices can share an
    // index. Different serials are what keeps them from being taken for the same file.
    EXPECT_NE(s1, s2);
}
