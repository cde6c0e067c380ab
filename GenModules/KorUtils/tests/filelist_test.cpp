/*
 * Checks directory listing, single-entry lookup, path splitting, size totals and file-time
 * conversion through the korutils functions. ListingFs fills the same small tree before each of
 * its tests, and the expected lists rely on that tree, its byte counts and its name order. The
 * listing calls append to a container owned by the caller, which Paths reduces to full paths so
 * that one comparison covers both content and order. The tests without the fixture build find data
 * or file times by hand. The time tests set up a DateEnvironment first, and the listing one also
 * sets the clock and resets the zone record before it reads anything.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <utime.h>

#include "DateFixture.h"
#include "FileFixture.h"
#include "KorDateWin32.h"
#include "KorExcept.h"
#include "KorFileUtils.h"
#include "Raised.h"
#include "winapi/testing.h"

using namespace korutils;

namespace {

// D:\t: a.txt, b.log, lnk (a link to D:\keep, which holds k.txt), sub\c.txt,
// sub2\ (empty), x.txt\ (a directory holding y.log).
class ListingFs : public DriveFixture {
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base version has to be run by hand,
        // ahead of the inherited helpers used below.
        DriveFixture::SetUp();
        // The lengths matter: a.txt holds 4 bytes, b.log 2, and c.txt and y.log one each. The
        // record and DirectorySize checks count on these numbers.
        Put("t\\a.txt", "aaaa");
        Put("t\\b.log", "bb");
        Put("keep\\k.txt", "k");
        Link("keep", "t\\lnk");
        Put("t\\sub\\c.txt", "c");
        Dir("t\\sub2");
        Put("t\\x.txt\\y.log", "y");
    }
    static std::vector<std::string> Paths(const FileInfoList& records)
    {
        std::vector<std::string> out;
        for (const FileInfoRec& r : records)
            out.push_back(r.fullPath);
        return out;
    }
};

using Names = std::vector<std::string>;

TEST_F(ListingFs, ListFilesTable)
{
    struct Row {
        const char* directory;
        const char* mask;
        bool recursive, withDirectories;
        Names appended;
        bool result;
    } rows[] = {
        {"D:\\t", "*.txt", true, false, {"D:\\t\\a.txt", "D:\\t\\sub\\c.txt"}, true},
        {"D:\\t", "*.txt", true, true, {"D:\\t\\a.txt", "D:\\t\\x.txt", "D:\\t\\sub\\c.txt"}, true},
        {"D:\\t\\", "*.*", false, false, {"D:\\t\\a.txt", "D:\\t\\b.log", "D:\\t\\lnk"}, true},
        {"D:\\t", "*.log", true, false, {"D:\\t\\b.log", "D:\\t\\x.txt\\y.log"}, true},
        {"D:\\t", "*.LOG", false, false, {"D:\\t\\b.log"}, true},
        {"D:\\t", "c.*", false, false, {}, false},
        {"D:\\t", "c.*", true, false, {"D:\\t\\sub\\c.txt"}, true},
        {"D:\\t\\sub2", "*.*", true, true, {}, false},
        {"D:\\missing", "*.*", true, true, {}, false},
        {"", "*.*", false, false, {}, false},
    };
    for (const Row& r : rows) {
        FileInfoList records;
        EXPECT_EQ(ListFiles(r.directory, r.mask, records, r.recursive, r.withDirectories), r.result)
            << r.directory << " " << r.mask;
        // Both sides are vectors, so a change in listing order fails here as well as a missing or
        // extra entry.
        EXPECT_EQ(Paths(records), r.appended) << r.directory << " " << r.mask;
    }
}

TEST_F(ListingFs, RecordsAndAppending)
{
    FileInfoList records;
    ASSERT_TRUE(ListFiles("D:\\t", "*.*", records, false, true));
    Names names;
    for (const FileInfoRec& r : records)
        names.push_back(r.name);
    EXPECT_EQ(names, (Names{"a.txt", "b.log", "lnk", "sub", "sub2", "x.txt"}));
    EXPECT_EQ(records[0].size.low, 4u);
    EXPECT_EQ(records[0].size.high, 0u);
    EXPECT_EQ(records[0].attributes, kFileAttrArchive);
    EXPECT_EQ(records[2].attributes & kFileAttrDirectory, 0u);  // the link is a plain entry
    EXPECT_EQ(records[3].attributes, kFileAttrDirectory);
    EXPECT_EQ(records[3].size.low, 0u);

    // Appended, never cleared; `found` counts what the deque held before.
    FileInfoList held(1);
    // held starts with one default record, so the call reports true although sub2 adds nothing.
    // The table above lists the same directory into an empty container and gets false.
    EXPECT_TRUE(ListFiles("D:\\t\\sub2", "*.*", held));
    EXPECT_EQ(held.size(), 1u);
    EXPECT_TRUE(ListFiles("D:\\t\\sub", "*.*", held));
    // The leading empty string is the path of that default record, still in front.
    EXPECT_EQ(Paths(held), (Names{"", "D:\\t\\sub\\c.txt"}));

    FileInfoList dirs;
    EXPECT_TRUE(ListDirectories("D:\\t", "*.*", dirs));
    // lnk is left out although it points at a directory, because its record carries no directory
    // attribute.
    EXPECT_EQ(Paths(dirs), (Names{"D:\\t\\sub", "D:\\t\\sub2", "D:\\t\\x.txt"}));
    dirs.clear();
    EXPECT_TRUE(ListDirectories("D:\\t\\sub", "*.*", dirs));  // found "." and ".." only
    EXPECT_TRUE(dirs.empty());
    EXPECT_FALSE(ListDirectories("D:\\missing", "*.*", dirs));

    // The path variants append too, so the entry put in beforehand has to stay first.
    PathList paths{"before"};
    EXPECT_TRUE(ListFilePaths("D:\\t", "*.txt", paths, true));
    EXPECT_EQ(Names(paths.begin(), paths.end()), (Names{"before", "D:\\t\\a.txt", "D:\\t\\sub\\c.txt"}));
    paths.clear();
    EXPECT_TRUE(ListDirectoryPaths("D:\\t", "s*", paths));
    EXPECT_EQ(Names(paths.begin(), paths.end()), (Names{"D:\\t\\sub", "D:\\t\\sub2"}));
}

TEST_F(ListingFs, Names)
{
    PathList names;
    // Unlike the record listings, ListNames takes the mask as part of the path and keeps the dot
    // entries. The drive root below has none to report.
    EXPECT_TRUE(ListNames("D:\\t\\*", names));
    EXPECT_EQ(Names(names.begin(), names.end()),
              (Names{".", "..", "a.txt", "b.log", "lnk", "sub", "sub2", "x.txt"}));
    names.clear();
    EXPECT_TRUE(ListNames("D:\\*", names));
    EXPECT_EQ(Names(names.begin(), names.end()), (Names{"keep", "t"}));
    EXPECT_FALSE(ListNames("D:\\t\\none*", names));

    // Only the last component is judged, so D:\t\.. counts as a dot entry. A leading dot alone is
    // not enough: ... and .x are ordinary names.
    struct Row {
        const char* name;
        bool notDot;
    } rows[] = {{".", false}, {"..", false}, {"D:\\t\\..", false}, {"...", true}, {".x", true}, {"a", true}};
    for (const Row& r : rows)
        EXPECT_EQ(IsNotDotEntry(r.name), r.notDot) << r.name;
}

TEST_F(ListingFs, InfoExistenceAndSizes)
{
    FileInfoRec info;
    ASSERT_TRUE(GetFileInfo("D:\\t\\a.txt", info));
    EXPECT_EQ(info.name, "a.txt");
    EXPECT_EQ(info.fullPath, "D:\\t\\a.txt");
    // Attributes use the library's own bits, not the Win32 ones: 16 is archive and 1, checked
    // below, is directory.
    EXPECT_EQ(info.attributes, 16u);
    // The trailing backslash is dropped for the lookup and does not come back in fullPath.
    ASSERT_TRUE(GetFileInfo("D:\\t\\sub\\", info));
    EXPECT_EQ(info.fullPath, "D:\\t\\sub");
    EXPECT_EQ(info.attributes, 1u);
    ASSERT_TRUE(GetFileInfo("D:\\t\\*.log", info));  // the first match
    EXPECT_EQ(info.name, "b.log");
    EXPECT_FALSE(GetFileInfo("D:\\t\\missing", info));
    EXPECT_EQ(info.name, "b.log");  // unchanged

    EXPECT_EQ(FileNameOf("D:\\t\\a.txt", false), "a");
    // FileNameOf looks at the disk: an existing directory has no file name part, while new.txt,
    // which does not exist, is taken as a file name.
    EXPECT_EQ(FileNameOf("D:\\t\\sub", true), "");
    EXPECT_EQ(FileNameOf("D:\\t\\new.txt", true), "new.txt");
    EXPECT_EQ(FileNameOf("D:\\t\\", true), "");
    EXPECT_EQ(DirectoryOf("D:\\t\\a.txt", true, false), "D:\\t\\");
    // An existing directory is its own directory part. When the directory does not exist, as in
    // the next check, the answer is empty.
    EXPECT_EQ(DirectoryOf("D:\\t\\sub", false, false), "D:\\t\\sub");
    EXPECT_EQ(DirectoryOf("D:\\gone\\a.txt", true, false), "");

    // A link adds the length of its target text, not the size of what it points to, hence the
    // P("keep") term. The recursive total adds one byte each for c.txt and y.log; k.txt is not
    // counted because the link is not followed.
    EXPECT_EQ(DirectorySize("D:\\t", false).low, 4u + 2u + static_cast<uint32_t>(P("keep").size()));
    EXPECT_EQ(DirectorySize("D:\\t", true).low, 4u + 2u + P("keep").size() + 1u + 1u);

    FileInfoList files;
    ListFiles("D:\\t", "*.txt", files, true);
    std::string first;
    EXPECT_TRUE(FilesExistIn(files, "D:\\t\\sub", "", false, &first));
    EXPECT_EQ(first, "D:\\t\\sub\\c.txt");
    // With the fourth argument true every listed file must be in the directory, and a.txt is not
    // in sub. With false, one hit is enough and its path goes to first.
    EXPECT_FALSE(FilesExistIn(files, "D:\\t\\sub", "", true, nullptr));
    EXPECT_FALSE(FilesExistIn(files, "D:\\t", "", true, nullptr));
    EXPECT_TRUE(FilesExistIn(files, "D:\\t", "", false, &first));
    EXPECT_EQ(first, "D:\\t\\a.txt");
    // Only the file name of an entry is used, and a given extension replaces its own: q\b.txt is
    // looked up as D:\t\b.log.
    EXPECT_TRUE(FilesExistIn(PathList{"q\\b.txt", "a.txt"}, "D:\\t", "log", false, &first));
    EXPECT_EQ(first, "D:\\t\\b.log");
    EXPECT_FALSE(FilesExistIn(PathList{"x\\q.txt"}, "D:\\t", "", false, nullptr));
    // An empty list satisfies the demand for all files but not the demand for at least one.
    EXPECT_TRUE(FilesExistIn(PathList{}, "D:\\t", "", true, nullptr));
    EXPECT_FALSE(FilesExistIn(PathList{}, "D:\\t", "", false, nullptr));
}

// date is another name for lastWrite inside the same record, as the address check shows. A copy
// therefore has to tie date to its own lastWrite; one still tied to the source would follow later
// changes there, or dangle once the source is gone.
TEST(FileInfo, RecordsCopyTheirOwnDate)
{
    winapi::WIN32_FIND_DATAA data{};
    data.ftLastWriteTime = winapi::FileTimeOf(2021, 1, 15, 12, 0, 0);
    data.nFileSizeLow = 5;
    data.nFileSizeHigh = 2;
    data.dwFileAttributes = 0x21;  // archive, read-only
    std::snprintf(data.cFileName, sizeof data.cFileName, "%s", "a.txt");
    FileInfoRec source = MakeFileInfo("D:\\t\\", data);
    EXPECT_EQ(source.fullPath, "D:\\t\\a.txt");
    // 0x20 maps to 16 and 0x01 to 4, which makes 20.
    EXPECT_EQ(source.attributes, 20u);
    EXPECT_EQ(source.size.low, 5u);
    EXPECT_EQ(source.size.high, 2u);
    EXPECT_EQ(&source.date, &source.lastWrite);

    FileInfoRec copy(source);
    FileInfoRec assigned;
    assigned = source;
    FileInfoRec moved(std::move(copy));
    // copy has been moved from by now and must still have its own date with the value intact.
    for (FileInfoRec* r : {&copy, &assigned, &moved}) {
        EXPECT_EQ(&r->date, &r->lastWrite);
        EXPECT_EQ(r->date.ToDouble(), 20210115120000.0);
    }
    // Changing the source afterwards exposes any record whose date still refers to it.
    source.lastWrite = korDate::KorDateTime(2022, 2, 2, 2, 2, 2, false);
    EXPECT_EQ(assigned.date.ToDouble(), 20210115120000.0);
    EXPECT_EQ(moved.date.ToDouble(), 20210115120000.0);

    // Many records copied and reassigned: each keeps naming its own date.
    FileInfoList many(1000, source);
    FileInfoList other;
    other = many;
    many.assign(10, assigned);
    // Inserting in the middle shifts existing records by assignment as well as construction. Index
    // 500 then holds the 2021 record and 501 one of the 2022 records that were there before.
    other.insert(other.begin() + 500, moved);
    for (const FileInfoRec& r : other)
        ASSERT_EQ(&r.date, &r.lastWrite);
    EXPECT_EQ(other[500].date.ToDouble(), 20210115120000.0);
    EXPECT_EQ(other[501].date.ToDouble(), 20220202020202.0);
}

// The stored value is the file's UTC; only reading it local applies the zone,
// and then with the bias of the file's own date, whatever the date today.
TEST_F(ListingFs, FileTimesAcrossDaylightSaving)
{
    DateEnvironment env({winapi::LocaleEnUs(), winapi::LocaleEnGb()}, 0x0409, std::string(kCet));
    struct stat st {};
    ASSERT_EQ(stat(P("t\\a.txt").c_str(), &st), 0);
    struct File {
        const char* name;
        time_t mtime;
        double stored;
        int16_t localHour;
    } files[] = {
        {"t\\a.txt", 1610712000, 20210115120000.0, 13},  // 2021-01-15 12:00:00 UTC, CET
        {"t\\b.log", 1626350400, 20210715120000.0, 14},  // 2021-07-15 12:00:00 UTC, CEST
    };
    for (const File& f : files) {
        const struct timespec times[2] = {{f.mtime, 0}, {f.mtime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, P(f.name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    // July and January put today on either side of the daylight saving change, so in each pass one
    // of the two files has a bias different from the current one.
    for (int clockMonth : {7, 1}) {
        winapi::ScopedClock clock(winapi::FileTimeOf(2021, clockMonth, 1, 10, 0, 0));
        // The reset comes after the clock is set and before the listing, so that no zone record
        // from the previous pass is used.
        korutils::ResetTimeZoneRec();
        FileInfoList records;
        ASSERT_TRUE(ListFiles("D:\\t", "*.*", records, false, false));
        ASSERT_GE(records.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(files[i].name) + " clock month " + std::to_string(clockMonth));
            // The listing is in name order, so records 0 and 1 are a.txt and b.log, matching
            // files.
            const FileInfoRec& r = records[i];
            EXPECT_EQ(r.lastWrite.ToDouble(false), files[i].stored);
            // Noon UTC is 13 in January, one hour ahead, and 14 in July, two hours ahead.
            EXPECT_EQ(r.date.GetHour(true), files[i].localHour);
            EXPECT_EQ(r.lastWrite.GetHour(false), 12);
            winapi::FILETIME want;
            korDate::TimeTToFileTime(files[i].mtime, &want);
            const winapi::FILETIME back = DateTimeToFileTime(r.lastWrite);
            EXPECT_EQ(back.dwLowDateTime, want.dwLowDateTime);
            EXPECT_EQ(back.dwHighDateTime, want.dwHighDateTime);
        }
    }
}

winapi::FILETIME Later(const winapi::FILETIME& ft, uint64_t ticks)
{
    // The halves are joined before adding so that a carry out of the low part reaches the high
    // part. A tick is 100 nanoseconds, so the 9999999 used below stays one tick short of a full
    // second.
    const uint64_t t = (uint64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime) + ticks;
    return {static_cast<winapi::DWORD>(t & 0xFFFFFFFFu), static_cast<winapi::DWORD>(t >> 32)};
}

TEST(FileTimes, ConversionsAndTheirErrors)
{
    DateEnvironment env({winapi::LocaleEnUs(), winapi::LocaleEnGb()}, 0x0409, std::string(kCet));
    // Whole seconds come back exactly; milliseconds are dropped.
    struct Row {
        winapi::FILETIME in;
        double stored;
        winapi::FILETIME back;
    } rows[] = {
        {winapi::FileTimeOf(2021, 3, 28, 1, 30, 0), 20210328013000.0, winapi::FileTimeOf(2021, 3, 28, 1, 30, 0)},
        {winapi::FileTimeOf(1601, 1, 1, 0, 0, 0), 16010101000000.0, winapi::FileTimeOf(1601, 1, 1, 0, 0, 0)},
        {winapi::FileTimeOf(9999, 12, 31, 23, 59, 59), 99991231235959.0,
         winapi::FileTimeOf(9999, 12, 31, 23, 59, 59)},
        {Later(winapi::FileTimeOf(2021, 10, 31, 2, 30, 0), 9999999), 20211031023000.0,
         winapi::FileTimeOf(2021, 10, 31, 2, 30, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.stored));
        const korDate::KorDateTime v = FileTimeToDateTime(r.in);
        EXPECT_EQ(v.ToDouble(false), r.stored);
        const winapi::FILETIME back = DateTimeToFileTime(v);
        EXPECT_EQ(back.dwLowDateTime, r.back.dwLowDateTime);
        EXPECT_EQ(back.dwHighDateTime, r.back.dwHighDateTime);
    }

    // A default date-time has no moment to convert and is refused with 87, the Windows code for an
    // invalid parameter.
    auto null = Raised<KorExceptSys>([] { DateTimeToFileTime(korDate::KorDateTime()); });
    ASSERT_TRUE(null);
    EXPECT_EQ(null->GetErrorCode(), 87);
    EXPECT_TRUE(Args(*null).empty());

    // A file time the system cannot break down; the breakdown failing with
    // another code; a year the date-time class cannot hold.
    auto huge = Raised<KorExceptSys>([] { FileTimeToDateTime({0, 0x80000000u}); });
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->GetErrorCode(), 87);
    EXPECT_TRUE(Args(*huge).empty());
    {
        winapi::FaultPlan plan;
        // The planned failure covers one call and uses code 5, so the check shows that the
        // system's code is passed on instead of a fixed 87.
        winapi::FaultPlan::Fail("FileTimeToSystemTime", 5).Times(1);
        auto refused = Raised<KorExceptSys>([] { FileTimeToDateTime(winapi::FileTimeOf(2021, 1, 1, 0, 0, 0)); });
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->GetErrorCode(), 5);
        EXPECT_EQ(refused->GetErrPos().file, "GenModules\\KorUtils\\File");
    }
    // The date-time class's own refusal passes through.
    EXPECT_TRUE(Raised<korDate::KorExceptDateTime>(
        [] { FileTimeToDateTime(winapi::FileTimeOf(10000, 1, 1, 0, 0, 0)); }));
}

}  // namespace
