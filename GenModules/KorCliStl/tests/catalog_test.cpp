// SQL descriptions and file-blob ids from SYSDB's catalogue, and ".dbd"
// dictionary files.
#include "ConnFixture.h"
#include "DbDescMap.h"
#include "winapi/file.h"
#include "winapi/path.h"
#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

// Fixture for tests against a store made by the admin tool. Its helpers rebuild that store with a
// changed SYSDB, take a description's binary image and open a map on the store.
class CatalogTest : public ConnFixture {
protected:
    // The store made again with the shipped SYSDB less one line of its schema.
    void StoreWithSysdbLacking(const std::string& line)
    {
        std::string path = dir_ + "/sysdb.xml";
        std::string cmd = std::string(RADIZURO_ADMIN) + " print-schema sysdb > " + path;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string schema = Read(path);
        // The line is searched as exact text, blanks included. If the shipped schema is spaced
        // differently, the test stops here instead of running with nothing removed.
        size_t at = schema.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        schema.erase(at, line.size());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the admin tool reads it.
        std::ofstream(path, std::ios::binary) << schema;
        Admin("init --force --sysdb " + path);
        // The forced init starts the store afresh, so the APPRIGHT dictionary and the user have to
        // be put in again.
        Admin("load " + dir_ + "/appright.xml");
        Admin("add-user DEMO DEMO 1 --iterations 1000");
    }

    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // BuildImage hands over an allocated block. The bytes are copied into a vector so the block
    // can be freed here.
    static std::vector<uint8_t> Image(const DbDesc& d)
    {
        uint8_t* data = nullptr;
        uint32_t length = 0;
        d.BuildImage(data, length);
        std::vector<uint8_t> bytes(data, data + length);
        std::free(data);
        return bytes;
    }

    // Names of all entries in out_, as a set because directory order is not fixed. Comparing the
    // full set also shows files left over from a write.
    std::set<std::string> Listing() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(out_))
            names.insert(e.path().filename().string());
        return names;
    }

    // ASSERT ends only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Open(DbDescMap& map)
    {
        map.SetHandler(DemoHandler());
        ASSERT_TRUE(map.OpenAllDbs(0));
    }

    // Output folder, filled in by DbdFileTest::SetUp; it stays empty in tests that use CatalogTest
    // directly.
    std::string out_;
};

TEST_F(CatalogTest, SqlTypesFlagsAndLengths)
{
    LoadRows("sqlt.xml", R"(<database name="SQLT" number="41"><table name="T">)"
                         R"(<field name="A" type="l" key="u" sqltype="260"/>)"
                         R"(<field name="B" type="c" length="11" precision="3"/>)"
                         R"(<field name="C" type="l" blob="1"/></table></database>)");
    DbDescMap map;
    ASSERT_NO_FATAL_FAILURE(Open(map));
    const DbDesc& d = map.GetDbDesc("SQLT");
    struct Case {
        const char* field;
        uint32_t type;
        int16_t length, precision;
        uint8_t flag;
    };
    // Expected type, length, precision and flag. A's sqltype 260 arrives as type 4 with flag 1.
    // B's length 11 arrives as 10, its precision 3 unchanged. C names no sqltype and gets type 4,
    // and its blob mark does not set the flag.
    const Case cases[] = {{"A", 4, 0, 0, 1}, {"B", 1, 10, 3, 0}, {"C", 4, 0, 0, 0}};
    for (const Case& c : cases) {
        SqlInfo s = d.GetSqlInfo("T", c.field);
        EXPECT_EQ(std::vector<int32_t>({int32_t(s.sqlType), s.sqlLength, s.sqlPrecision, s.flag}),
                  std::vector<int32_t>({int32_t(c.type), c.length, c.precision, c.flag}))
            << c.field;
    }
}

TEST_F(CatalogTest, RowsNamingFieldsTheStructureLacksChangeNothing)
{
    DbDescMap map;
    ASSERT_NO_FATAL_FAILURE(Open(map));
    DbDesc sysdb = map.GetDbDesc("SYSDB");
    LoadRows("logo.xml", R"(<database name="SYSDB"><fileblob alias="logo" id="5"/></database>)");
    // SYSDB's tables under APPRIGHT's number: every catalogue row of
    // APPRIGHT names a table this structure lacks.
    std::vector<uint8_t> image = Image(sysdb);
    DbDesc d;
    // The image holds SYSDB's tables, but number 20 selects APPRIGHT's catalogue rows. Init still
    // returns 0, and the rows that fit no table are passed over.
    ASSERT_EQ(d.Init(image.data(), static_cast<uint32_t>(image.size()), "appright", 20, &sysdb), 0);
    for (const SqlInfo& s : d.GetStruct()->SqlInfos())
        EXPECT_EQ(std::vector<int32_t>({int32_t(s.sqlType), s.sqlLength, s.sqlPrecision, s.flag}),
                  std::vector<int32_t>({0, 0, 0, 0}));
    // The row was loaded after the map was opened, so the 5 is read from the store through sysdb.
    // The alias "logo" is found as "LOGO", so case does not matter.
    EXPECT_EQ(d.GetFileBlobId("LOGO", true), 5);
}

TEST_F(CatalogTest, TablesWithoutIdListFieldsByTablespaceName)
{
    ASSERT_NO_FATAL_FAILURE(StoreWithSysdbLacking(R"(<field name="ID"      type="l" key="d"/>)"));
    LoadRows("logo.xml", R"(<database name="SYSDB"><fileblob alias="logo" id="5"/></database>)");
    DbDescMap map;
    ASSERT_NO_FATAL_FAILURE(Open(map));
    // The SQL description still arrives although the ID line is gone from the schema: type 1 with
    // length 80.
    SqlInfo s = map.GetDbDesc("APPRIGHT").GetSqlInfo("COMMANDS", "CMD_NAME");
    EXPECT_EQ(s.sqlType, 1u);
    EXPECT_EQ(s.sqlLength, 80);

    // A number TABLESPACE does not know: no SQL step, the file blobs still.
    DbDesc sysdb = map.GetDbDesc("SYSDB");
    std::vector<uint8_t> image = Image(map.GetDbDesc("APPRIGHT"));
    DbDesc d;
    ASSERT_EQ(d.Init(image.data(), static_cast<uint32_t>(image.size()), "other", 99, &sysdb), 0);
    // Type 0 is what a field keeps when no catalogue row describes it; the same field had type 1
    // under APPRIGHT's own number.
    EXPECT_EQ(d.GetSqlInfo("COMMANDS", "CMD_NAME").sqlType, 0u);
    EXPECT_EQ(d.GetFileBlobId("Logo", true), 5);
}

TEST_F(CatalogTest, FieldsWithoutPrecisionRaiseOutOfTheOpening)
{
    ASSERT_NO_FATAL_FAILURE(StoreWithSysdbLacking(R"(<field name="PRECISION" type="s"/>)"));
    // Taken before the map exists, so anything the two failed openings leave held shows up as a
    // difference at the end.
    uint64_t before = OutstandingBlocks();
    DbDescMap map;
    map.SetHandler(DemoHandler());
    Raised r = Catch([&] { map.OpenAllDbs(0); });
    EXPECT_EQ(r.code, 2003);
    // The same map is used again after the failed opening. The single open raises the same code,
    // and APPRIGHT must not stay behind half opened.
    r = Catch([&] { map.OpenDb("APPRIGHT", 20, 0, false); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_FALSE(map.HasDb("APPRIGHT"));
    EXPECT_EQ(OutstandingBlocks(), before);
}

// Adds an output folder inside the store's directory and an open map, whose descriptions the tests
// write out and compare.
class DbdFileTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        if (HasFatalFailure())
            return;
        out_ = dir_ + "/out";
        std::filesystem::create_directory(out_);
        ASSERT_NO_FATAL_FAILURE(Open(map_));
    }

    // The closing slash is part of the prefix: with it, APPRIGHT ends up as APPRIGHT.dbd inside
    // out_.
    std::string Prefix() const { return out_ + "/"; }

    DbDescMap map_;
};

// Compares table and field names in order, the number of keys, record lengths, ids, and the
// database's number and name. The loop looks up b by a's names, which is enough once the name
// lists are equal.
void ExpectSameDictionary(const DbDesc& a, const DbDesc& b)
{
    std::vector<std::string> ta, tb, fa, fb;
    a.GetTableNames(ta);
    b.GetTableNames(tb);
    a.GetFieldNames(fa);
    b.GetFieldNames(fb);
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(fa, fb);
    EXPECT_EQ(a.GetStruct()->Keys().size(), b.GetStruct()->Keys().size());
    for (const std::string& t : ta) {
        EXPECT_EQ(a.GetRecLength(t.c_str()), b.GetRecLength(t.c_str())) << t;
        EXPECT_EQ(a.GetTableId(t.c_str()), b.GetTableId(t.c_str())) << t;
        std::vector<std::string> names;
        a.GetTableFieldNames(t.c_str(), names, true);
        for (const std::string& f : names)
            EXPECT_EQ(a.GetFieldId(t.c_str(), f.c_str()), b.GetFieldId(t.c_str(), f.c_str())) << t << "." << f;
    }
    EXPECT_EQ(a.GetDbNumber(), b.GetDbNumber());
    EXPECT_STREQ(a.GetDbName(), b.GetDbName());
}

TEST_F(DbdFileTest, WrittenAndReadBack)
{
    const DbDesc& app = map_.GetDbDesc("APPRIGHT");
    ASSERT_EQ(app.WriteDbd(Prefix().c_str()), 0);
    std::string path = out_ + "/APPRIGHT.dbd";
    std::vector<uint8_t> image = Image(app);
    // The file is the image byte for byte, with nothing added before or after it.
    EXPECT_EQ(Read(path), std::string(image.begin(), image.end()));
    EXPECT_EQ(Listing(), std::set<std::string>{"APPRIGHT.dbd"});

    DbDesc loaded;
    // Name and number are given by the caller. The name is passed in lower case and still compares
    // equal to APPRIGHT below.
    ASSERT_EQ(loaded.LoadDbdFile(path.c_str(), "appright", 20), 0);
    ExpectSameDictionary(app, loaded);

    // A second write replaces the file.
    DbStruct other;
    ASSERT_EQ(map_.GetDbDesc("SYSDB").WriteDbd(Prefix().c_str()), 0);
    // SYSDB's content is loaded under the name APPRIGHT, so the next write targets APPRIGHT.dbd.
    // The equal bytes at the end show that the old content was replaced and that the given name is
    // not part of the file.
    ASSERT_EQ(other.LoadDbdFile((out_ + "/SYSDB.dbd").c_str(), "APPRIGHT", 20), 0);
    EXPECT_STREQ(other.GetName(), "APPRIGHT");
    ASSERT_EQ(other.WriteDbd(Prefix().c_str()), 0);
    EXPECT_EQ(Read(path), Read(out_ + "/SYSDB.dbd"));
}

TEST_F(DbdFileTest, AFailedWriteKeepsTheOldFile)
{
    const DbDesc& app = map_.GetDbDesc("APPRIGHT");
    const DbDesc& sysdb = map_.GetDbDesc("SYSDB");
    std::string path = out_ + "/APPRIGHT.dbd";
    ASSERT_EQ(app.WriteDbd(Prefix().c_str()), 0);
    std::string before = Read(path);
    {
        // Each plan lives in its own block, so the write fault is over before the move fault is
        // set. The first fails while the bytes are written, the second while the finished file is
        // moved over the old one.
        winapi::FaultPlan plan;
        winapi::FaultPlan::Fail("WriteFile", 112).Times(1);
        EXPECT_EQ(app.WriteDbd(Prefix().c_str()), 10006);
    }
    {
        winapi::FaultPlan plan;
        winapi::FaultPlan::Fail("MoveFileExA", 5).Times(1);
        EXPECT_EQ(app.WriteDbd(Prefix().c_str()), 10006);
    }
    EXPECT_EQ(Read(path), before);
    // Neither failure leaves a partly written file beside the old one.
    EXPECT_EQ(Listing(), std::set<std::string>{"APPRIGHT.dbd"});

    // A read-only file stays as it is; so does a folder that is not there.
    ASSERT_EQ(sysdb.WriteDbd(Prefix().c_str()), 0);
    std::string sysPath = out_ + "/SYSDB.dbd";
    std::string sysBefore = Read(sysPath);
    ASSERT_TRUE(winapi::SetFileAttributesA(sysPath.c_str(), winapi::FILE_ATTRIBUTE_READONLY));
    DbStruct renamed;
    // APPRIGHT's content under the name SYSDB: the write aims at the read-only file with different
    // bytes, so a replacement would show.
    ASSERT_EQ(renamed.LoadDbdFile(path.c_str(), "SYSDB", 19), 0);
    EXPECT_EQ(renamed.WriteDbd(Prefix().c_str()), 10006);
    EXPECT_EQ(Read(sysPath), sysBefore);
    EXPECT_EQ(Listing(), (std::set<std::string>{"APPRIGHT.dbd", "SYSDB.dbd"}));
    EXPECT_EQ(app.WriteDbd((out_ + "/none/").c_str()), 10006);
}

TEST_F(DbdFileTest, NamesThatWouldLeaveTheFolderWriteNothing)
{
    std::string path = out_ + "/APPRIGHT.dbd";
    ASSERT_EQ(map_.GetDbDesc("APPRIGHT").WriteDbd(Prefix().c_str()), 0);
    // The empty name, the two dot names, both kinds of slash, and control characters up to 0x1f,
    // the last one before the blank. Loading accepts each name; the write refuses it with 10006.
    const char* names[] = {"", ".", "..", "../X", "a/b", "a\\b", "a\nb", "a\x1f"};
    for (const char* name : names) {
        DbStruct s;
        ASSERT_EQ(s.LoadDbdFile(path.c_str(), name, 20), 0);
        EXPECT_EQ(s.WriteDbd(Prefix().c_str()), 10006) << name;
    }
    EXPECT_EQ(Listing(), std::set<std::string>{"APPRIGHT.dbd"});
    // With the prefix in front, "../X" would have landed here, one level above out_.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/X.dbd"));
    // A cleared structure holds no records its header still counts.
    DbStruct cleared;
    ASSERT_EQ(cleared.LoadDbdFile(path.c_str(), "C", 20), 0);
    cleared.Clear();
    EXPECT_EQ(cleared.WriteDbd(Prefix().c_str()), 10006);
    EXPECT_EQ(Listing(), std::set<std::string>{"APPRIGHT.dbd"});
}

TEST_F(DbdFileTest, FilesThatDoNotReadChangeNothing)
{
    const DbDesc& app = map_.GetDbDesc("APPRIGHT");
    ASSERT_EQ(app.WriteDbd(Prefix().c_str()), 0);
    std::string whole = Read(out_ + "/APPRIGHT.dbd");
    DbdHeader h = app.GetHeader();
    // Offset of a cut inside the field records: the header, 60 bytes for each file record and 12
    // for each table record come first, and 30 more bytes reach into the fields.
    size_t inFields = sizeof(DbdHeader) + 60u * h.fileCount + 12u * h.tableCount + 30;
    // Writes the file and returns its path, so the files come into being while the case table is
    // built.
    auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(out_ + "/" + name, std::ios::binary) << bytes;
        return out_ + "/" + name;
    };
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", out_ + "/none.dbd"},
        {"empty", put("empty.dbd", "")},
        {"cut in the field records", put("cut.dbd", whole.substr(0, inFields))},
        {"short header", put("short.dbd", whole.substr(0, 21))},
        {"a directory", out_},
    };
    for (const Case& c : cases) {
        // A copy of a full dictionary: after the failed load it must still match the original,
        // with nothing taken from the bad file.
        DbDesc d = app;
        EXPECT_EQ(d.LoadDbdFile(c.path.c_str(), "x", 1), 10011) << c.what;
        ExpectSameDictionary(d, app);
        DbStruct s;
        ASSERT_EQ(s.LoadDbdFile((out_ + "/APPRIGHT.dbd").c_str(), "KEEP", 7), 0);
        EXPECT_EQ(s.LoadDbdFile(c.path.c_str(), "x", 1), 10011) << c.what;
        // The name "x" passed to the failed load must not replace the old one either.
        EXPECT_STREQ(s.GetName(), "KEEP");
        EXPECT_EQ(s.TableCount(), static_cast<size_t>(h.tableCount));
    }

    // A header alone is a dictionary without tables.
    DbDesc bare;
    // All counts in a header of zeros are 0, so no records are expected after it and the load
    // succeeds.
    EXPECT_EQ(bare.LoadDbdFile(put("header.dbd", std::string(sizeof(DbdHeader), '\0')).c_str(), "bare", 3), 0);
    EXPECT_EQ(bare.GetStruct()->TableCount(), 0u);
    EXPECT_STREQ(bare.GetDbName(), "BARE");
}

TEST_F(DbdFileTest, APrefixWithADriveLetter)
{
    // Drive D stands for dir_ during this test, so "D:\out\" is the folder that Listing reads.
    winapi::ScopedDrives drives({{'D', dir_}});
    ASSERT_EQ(map_.GetDbDesc("SYSDB").WriteDbd("D:\\out\\"), 0);
    EXPECT_EQ(Listing(), std::set<std::string>{"SYSDB.dbd"});
}

}  // namespace
