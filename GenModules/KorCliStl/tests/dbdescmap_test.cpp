// The map of open databases against a store as a server holds it.
#include "ConnFixture.h"
#include "DbDescMap.h"

#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>

namespace {

using MapTest = ConnFixture;

// The value ResolveName gives for a part that is absent from the name or was not found.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Counts the calls of an entry and passes them on to the library.
int gDescribes = 0;
// Holds the library's own entry while the counting one is installed. It has to be set before
// CountingDescribe can be called.
RdzGetDbDescription_16_fn gRealDescribe = nullptr;
int32_t CountingDescribe(int32_t h, int32_t n, void** image, uint32_t* length)
{
    ++gDescribes;
    return gRealDescribe(h, n, image, length);
}

int gFinds = 0;
RdzFindRec_20_fn gRealFind = nullptr;
int32_t CountingFind(int32_t h, int32_t n, int32_t t, uint32_t rl, void** rec)
{
    ++gFinds;
    return gRealFind(h, n, t, rl, rec);
}

// What LockRecords sent, passed on to the library.
std::vector<uint8_t> gSentLocks;
int gLockCalls = 0;
RdzLockRecords_12_fn gRealLocks = nullptr;
int32_t RecordingLocks(int32_t h, uint32_t length, const void* entries)
{
    ++gLockCalls;
    const uint8_t* p = static_cast<const uint8_t*>(entries);
    // With a null list the range is empty, whatever length says. The bytes are copied because the
    // list belongs to the caller.
    gSentLocks.assign(p, p + (p ? length : 0));
    return gRealLocks(h, length, entries);
}

// Puts counting functions in place of two client entries, so that a block of calls can be shown to
// need no trip to the library. The counters are global and start again at 0 with each object.
class CountedCalls {
public:
    CountedCalls()
        : describe_(Functions().pfGetDbDescription, &CountingDescribe), find_(Functions().pfFindRec, &CountingFind)
    {
        gDescribes = gFinds = 0;
    }

private:
    // Members are initialised in the order of their declaration, so this one stores the library's
    // entries before describe_ and find_ replace them. Declared last, it would store the counting
    // functions, which would then call themselves without end.
    struct Saved {
        Saved()
        {
            gRealDescribe = Functions().pfGetDbDescription;
            gRealFind = Functions().pfFindRec;
        }
    } saved_;
    ScopedEntry<RdzGetDbDescription_16_fn> describe_;
    ScopedEntry<RdzFindRec_20_fn> find_;
};

class RecordedLocks {
public:
    RecordedLocks() : entry_(Functions().pfLockRecords, &RecordingLocks)
    {
        gSentLocks.clear();
        gLockCalls = 0;
    }

private:
    // Has to stay declared before entry_, for the same reason as in CountedCalls: the library's
    // function must be stored before it is replaced.
    struct Saved {
        Saved() { gRealLocks = Functions().pfLockRecords; }
    } saved_;
    ScopedEntry<RdzLockRecords_12_fn> entry_;
};

TEST_F(MapTest, OpensEveryDatabaseOfTheTablespace)
{
    // The number of library blocks not yet given back. Finding the same number at the end shows
    // that opening released what it took.
    uint64_t before = OutstandingBlocks();
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    // SYSDB and APPRIGHT; the row GHOST/77 names no database and is skipped.
    ASSERT_EQ(map.GetCount(), 2);
    // Positions follow the names in order, so APPRIGHT comes before SYSDB although SYSDB is opened
    // first.
    const DbDesc& app = map.GetDbDescAt(0);
    EXPECT_STREQ(app.GetDbName(), "APPRIGHT");
    EXPECT_EQ(app.GetDbNumber(), 20);
    EXPECT_EQ(std::vector<int32_t>(app.version, app.version + 4), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_STREQ(map.GetDbDescAt(1).GetDbName(), "SYSDB");
    EXPECT_EQ(map.GetDbDescAt(1).GetDbNumber(), 19);
    for (int32_t position : {2, -1}) {
        Raised r = Catch([&] { map.GetDbDescAt(position); });
        EXPECT_EQ(r.code, 2000);
        EXPECT_EQ(r.args, std::vector<std::string>{"index: " + std::to_string(position)});
    }
    // Comparing addresses shows that the lookup ignores case and returns the map's own
    // description, not a copy.
    EXPECT_EQ(&map.GetDbDesc("AppRight"), &map.GetDbDescAt(0));
    EXPECT_TRUE(map.HasDb("appright"));
    EXPECT_TRUE(map.HasTable("AppRight", "commands"));
    EXPECT_FALSE(map.HasTable("SYSDB", "commands"));
    EXPECT_EQ(Catch([&] { map.GetDbDesc("GHOST"); }).args, std::vector<std::string>{"GHOST"});

    SqlInfo name = map.GetDbDesc("appright").GetSqlInfo("COMMANDS", "CMD_NAME");
    EXPECT_EQ(name.sqlType, 1u);
    EXPECT_EQ(name.sqlLength, 80);
    EXPECT_EQ(name.sqlPrecision, 0);
    EXPECT_EQ(name.flag, 0);
    EXPECT_EQ(map.GetDbDesc("appright").GetSqlInfo("COMMANDS", "CMD_ID").sqlType, 8u);
    EXPECT_EQ(OutstandingBlocks(), before);
}

TEST_F(MapTest, FileBlobIdsFromTheCatalogueAndFromSysdb)
{
    LoadRows("logo.xml", R"(<database name="SYSDB"><fileblob alias="logo" id="5"/></database>)");
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    DbDesc& app = map.GetDbDesc("APPRIGHT");
    {
        // The alias was loaded before the databases were opened, so the structure's catalogue
        // already has it and either spelling is answered without a client call.
        CountedCalls calls;
        EXPECT_EQ(app.GetFileBlobId("Logo", true), 5);
        EXPECT_EQ(app.GetFileBlobId("LOGO", true), 5);
        EXPECT_EQ(gDescribes + gFinds, 0);
    }

    // This alias arrives after the opening, so the first lookup has to go to SYSDB. Its answer is
    // remembered, and the second one needs no client call.
    LoadRows("late.xml", R"(<database name="SYSDB"><fileblob alias="Late" id="9"/></database>)");
    {
        CountedCalls calls;
        EXPECT_EQ(app.GetFileBlobId("Late", false), 9);
        EXPECT_GT(gDescribes, 0);   // SYSDB described by a map of its own
        gDescribes = gFinds = 0;
        EXPECT_EQ(app.GetFileBlobId("late", true), 9);
        EXPECT_EQ(gDescribes + gFinds, 0);
    }

    // The second argument decides what an unknown alias does: false answers -1, true raises 2003.
    EXPECT_EQ(app.GetFileBlobId("x", false), -1);
    Raised r = Catch([&] { app.GetFileBlobId("x", true); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.args, std::vector<std::string>{"SYS.FILEBLOBS.FB_ALIAS: x"});
    EXPECT_EQ(r.line, 1080);
    // A failed lookup is not remembered, so an alias added later can still be found.
    EXPECT_EQ(app.GetStruct()->FileBlobIds().count("X"), 0u);
    // The collation share of the look-up's own map stays with SYSDB's structure.
    EXPECT_NO_THROW(map.GetDbDesc("SYSDB").GetCountryTable()->HasEntries());
}

TEST_F(MapTest, OpeningAnswers)
{
    uint64_t before = OutstandingBlocks();
    {
        // Not open on the server yet: described after OpenDbExA.
        DbDescMap map;
        map.SetHandler(LogOn("DEMO", "DEMO"));
        EXPECT_TRUE(map.OpenDb("SYSDB", 19, 0, false));
        EXPECT_TRUE(map.HasDb("SYSDB"));
        // Already open on the server: OpenDbExA answers 10020.
        SetFault("GetDbDescription_16", 10004, 1);
        // The first request for the description gets 10004, the opening then answers 10020, and
        // since the fault applies once, the repeated request succeeds.
        EXPECT_TRUE(map.OpenDb("SYSDB", 19, 0, false));
    }
    {
        DbDescMap map;
        map.SetHandler(LogOn("DEMO", "DEMO"));
        // Opening APPRIGHT by itself needs SYSDB in the same map. Without it the error names
        // SYSDB, nothing is inserted and the blocks taken so far go back.
        Raised r = Catch([&] { map.OpenDb("APPRIGHT", 20, 0, false); });
        EXPECT_EQ(r.code, 2000);
        EXPECT_EQ(r.args, std::vector<std::string>{"SYSDB"});
        EXPECT_EQ(r.file, "GenModules/KorCliStl/DbDescMap");
        EXPECT_EQ(map.GetCount(), 0);
        EXPECT_EQ(OutstandingBlocks(), before);

        r = Catch([&] { map.OpenTablespace("NOPE", 99, 0, false); });
        EXPECT_EQ(r.code, 10010);
        EXPECT_EQ(r.args, std::vector<std::string>{"NOPE"});
        // With true as the last argument a database that cannot be found gives false instead of
        // raising 10010.
        EXPECT_FALSE(map.OpenTablespace("NOPE", 99, 0, true));
        // A name in TABLESPACE takes its number from there.
        EXPECT_TRUE(map.OpenTablespace("appright", 99, 0, false));
        EXPECT_EQ(map.GetDbDesc("APPRIGHT").GetDbNumber(), 20);
    }
    {
        DbDescMap map;
        map.SetHandler(LogOn("DEMO", "DEMO"));
        // The fault strikes after SYSDB has been opened. The call answers false, but SYSDB stays
        // in the map.
        SetFault("GetAllRec_20", 10002, 1);
        EXPECT_FALSE(map.OpenAllDbs(0));
        EXPECT_EQ(map.GetCount(), 1);
        EXPECT_TRUE(map.HasDb("SYSDB"));
    }
    {
        DbDescMap map;
        map.SetHandler(LogOn("DEMO", "DEMO"));
        SetFault("GetDbDescription_16", 10017, 1);
        // The quiet form does not cover 10017, which is raised despite the true; a 10010 from the
        // opening is turned into false.
        Raised r = Catch([&] { map.OpenDb("SYSDB", 19, 0, true); });
        EXPECT_EQ(r.code, 10017);
        EXPECT_EQ(r.args, std::vector<std::string>{"SYSDB"});
        SetFault("OpenDbExA_16", 10010, 1);
        EXPECT_FALSE(map.OpenDb("SYSDB", 19, 0, true));
    }
    EXPECT_EQ(OutstandingBlocks(), before);
}

TEST_F(MapTest, AFailedVersionStepIsShownAndTheDescriptionStillInserted)
{
    // The error the version find raises, taken first on a description of its own.
    DbDesc sysdb;
    // An ASSERT inside a helper only leaves the helper, so the wrapper is needed to end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(DescribeRaw(DemoHandler(), 19, "SYSDB", sysdb));
    // The fault is used up by one find, so it is set again before the map makes its own.
    SetFault("FindRec_20", 10017, 1);
    std::string what;
    int32_t findLine = 0;
    try {
        RdzTable spaces(&sysdb, "tablespace");
        spaces.FieldByName("name").SetString("SYSDB");
        spaces.FindRec("name");
    } catch (const DbDescError& e) {
        what = e.what();
        // The box shown later has to report this same line, which is why the error is first raised
        // here directly.
        findLine = e.GetErrPos().line;
    }
    ASSERT_FALSE(what.empty());

    winapi::UiRecorder recorder;
    DbDescMap map;
    map.SetHandler(DemoHandler());
    SetFault("FindRec_20", 10017, 1);
    EXPECT_TRUE(map.OpenDb("SYSDB", 19, 0, false));
    std::vector<winapi::RecordedBox> boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error occured:");
    EXPECT_EQ(boxes[0].type, 0x40000u);
    // The box carries at most the first 512 characters of the message, followed by a divider and
    // the details.
    std::string head = what.substr(0, 512) + "\r\n------\r\n";
    ASSERT_EQ(boxes[0].text.substr(0, head.size()), head);
    std::string details = boxes[0].text.substr(head.size());
    std::smatch m;
    // The first line number, the map's own, may be any digits. The captured one must be the line
    // at which the find raised its error.
    ASSERT_TRUE(std::regex_match(details, m,
                                 std::regex("Additional datas:\r\n  GenModules/KorCliStl/DbDescMap, [0-9]+\r\n"
                                            "  ErrCode:      10017\r\n  file  GenModules/KorCliStl/DbDesc\r\n"
                                            "  function      NULL\r\n  line  ([0-9]+)")))
        << details;
    EXPECT_EQ(m[1].str(), std::to_string(findLine));
    const DbDesc& inserted = map.GetDbDesc("SYSDB");
    // -1 in all four places means that no version was read.
    EXPECT_EQ(std::vector<int32_t>(inserted.version, inserted.version + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
    // The structure got no collation table from this map.
    EXPECT_EQ(Catch([&] { inserted.GetCountryTable(); }).code, 10050);
}

TEST_F(MapTest, ADescriptionAgainRebuildsTheSharedStructure)
{
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    // This copy shares the structure with the map's entry, so it shows whether reopening rebuilds
    // that structure or replaces it.
    DbDesc older = map.GetDbDesc("APPRIGHT");
    LoadRows("icon.xml", R"(<database name="SYSDB"><fileblob alias="icon" id="3"/></database>)");
    // Opening under another spelling replaces the existing entry: the count stays 2, and the
    // structure keeps its address with new contents.
    ASSERT_TRUE(map.OpenDb("appright", 20, 0, false));
    EXPECT_EQ(map.GetCount(), 2);
    EXPECT_EQ(map.GetDbDesc("APPRIGHT").GetStruct(), older.GetStruct());
    // The older copy reads the new catalogue without a client call.
    CountedCalls calls;
    EXPECT_EQ(older.GetFileBlobId("ICON", true), 3);
    EXPECT_EQ(gDescribes + gFinds, 0);

    // A second map over the same handler shares the structures.
    DbDescMap second;
    second.SetHandler(DemoHandler());
    // OpenTablespace works on a map without SYSDB, where OpenDb alone raises 2000.
    ASSERT_TRUE(second.OpenTablespace("APPRIGHT", 20, 0, false));
    EXPECT_EQ(second.GetDbDesc("APPRIGHT").GetStruct(), older.GetStruct());
}

TEST_F(MapTest, TransactionsAndServerParameters)
{
    DbDescMap map;
    map.SetHandler(DemoHandler());
    EXPECT_TRUE(map.BeginTransaction("T1", true));
    // The second argument chooses between a false answer and a raised 10023 when a transaction is
    // already open.
    EXPECT_FALSE(map.BeginTransaction("T2", false));   // one is open
    Raised r = Catch([&] { map.BeginTransaction("T2", true); });
    EXPECT_EQ(r.code, 10023);
    EXPECT_EQ(r.args, std::vector<std::string>{"T2"});
    EXPECT_NO_THROW(map.EndTransaction(true));
    r = Catch([&] { map.EndTransaction(true); });   // none open
    EXPECT_EQ(r.code, 10018);
    EXPECT_TRUE(r.args.empty());

    r = Catch([&] { map.SetServerParam("p", "v"); });
    EXPECT_EQ(r.code, 10022);
    EXPECT_EQ(r.args, std::vector<std::string>{"p"});

    std::string value = "stale";
    // The output is emptied even though the parameter does not exist.
    EXPECT_FALSE(map.GetServerParam("nothing", value, false));
    EXPECT_EQ(value, "");
    EXPECT_EQ(Catch([&] { map.GetServerParam("nothing", value, true); }).code, 10002);
    Admin("set-param greeting hello");
    EXPECT_TRUE(map.GetServerParam("greeting", value, true));
    EXPECT_EQ(value, "hello");

    ScopedEntry<RdzBeginTransaction_16_fn> cleared(Functions().pfBeginTransaction, nullptr);
    // A missing entry is raised even with false, which otherwise asks for a plain answer. The
    // error names the entry.
    r = Catch([&] { map.BeginTransaction("T3", false); });
    EXPECT_EQ(r.code, 10038);
    EXPECT_EQ(r.args, std::vector<std::string>{"pfBeginTransaction"});
}

// A block the library would hand out could not go back without FreePtr: the
// entry is asked for first, and nothing is described or read.
TEST_F(MapTest, NoBlockIsTakenWithoutTheEntryThatReleasesIt)
{
    Admin("set-param greeting hello");
    uint64_t before = OutstandingBlocks();
    DbDescMap map;
    map.SetHandler(DemoHandler());
    // The entry is cleared only after SetHandler, because that call itself reads a server
    // parameter.
    ScopedEntry<RdzFreePtr_4_fn> none(Functions().pfFreePtr, nullptr);
    std::string value = "stale";
    struct Case {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"OpenDb", [&] { map.OpenDb("SYSDB", 19, 0, false); }},
        {"DescribeDb", [&] { map.DescribeDb(19, "SYSDB"); }},
        {"GetServerParam", [&] { map.GetServerParam("greeting", value, true); }},
    };
    // All three calls have to fail in the same way, naming the missing entry and leaving the
    // number of outstanding blocks alone.
    for (const Case& c : cases) {
        Raised r = Catch(c.call);
        EXPECT_EQ(r.code, 10038) << c.name;
        EXPECT_EQ(r.args, std::vector<std::string>{"pfFreePtr"}) << c.name;
        EXPECT_EQ(OutstandingBlocks(), before) << c.name;
    }
    EXPECT_EQ(map.GetCount(), 0);
    // Here the text is untouched, unlike for an unknown parameter: the entry is checked before the
    // output is written.
    EXPECT_EQ(value, "stale");
}

struct LockCase {
    const char* mode;
    // The mode byte expected in the list that reaches the library. An empty mode goes out as 0.
    uint8_t sent;
    int32_t code;          // raised by LockRecords
    bool othersRefused;    // another handler's record lock on COMMANDS
};

TEST_F(MapTest, TableLocksByDottedName)
{
    const LockCase cases[] = {
        {"W", 'W', 0, true},   {"X", 'X', 0, true}, {"x", 'x', 0, true},
        {"R", 'R', 0, false},  {"", 0, 10001, false}, {"Q", 'Q', 10001, false},
    };
    int32_t other = LogOn("DEMO", "DEMO");
    // The second handler opens APPRIGHT, number 20, so that it can try a record lock there.
    ASSERT_EQ(Functions().pfOpenDbExA(other, 20, "", 0), 0);
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.mode);
        DbDescMap map;
        map.SetHandler(LogOn("DEMO", "DEMO"));
        ASSERT_TRUE(map.OpenAllDbs(0));
        RecordedLocks recorded;
        Raised r = Catch([&] { map.LockRecords({{"commands", c.mode}}); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.args.empty());
        // Nine bytes are two four-byte numbers and one mode byte, so LockEntry must have no
        // padding. The list arrives even for a mode that is refused: the map passes "Q" and "x" on
        // unchanged, and the refusal is the library's.
        ASSERT_EQ(gSentLocks.size(), 9u);
        LockEntry e;
        std::memcpy(&e, gSentLocks.data(), sizeof e);
        EXPECT_EQ(e.database, 20u);
        EXPECT_EQ(e.table, 10001u);
        EXPECT_EQ(e.mode, c.sent);
        int32_t status = Functions().pfLockRecord(other, 20, 10001, 1);
        // 10005 means that the record is held by another handler. Only the exclusive modes W, X
        // and x lead to it; R lets the lock through, and the refused modes leave no table lock
        // behind.
        EXPECT_EQ(status, c.othersRefused ? 10005 : 0);
        // The lock is given back only if it was obtained, so that it does not reach into the next
        // case.
        if (status == 0)
            Functions().pfUnlockRecord(other, 20, 10001, 1);
        // Every case logs on anew. Freeing the handler ends its table lock, which would otherwise
        // refuse the record lock of the cases that follow.
        Functions().pfFreeDbHandler(map.GetHandler());
    }
}

TEST_F(MapTest, LockNamesThatDoNotResolveSendNothing)
{
    // Gives a second database a table called COMMANDS, so that the name without a database becomes
    // ambiguous.
    LoadRows("second.xml", R"(<database name="SECOND" number="40"><table name="COMMANDS">)"
                           R"(<field name="ID" type="l" key="u"/></table></database>)");
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    ASSERT_EQ(map.GetCount(), 3);
    struct Case {
        const char* name;
        int32_t code;
        const char* arg;
    };
    // 2019 stands for a wrong number of parts, 2042 for a table found in several databases, 2002
    // for an unknown table and 2000 for an unknown database. The last three report the name in
    // capitals.
    const Case cases[] = {
        {"APPRIGHT.COMMANDS.X", 2019, "APPRIGHT.COMMANDS.X"},
        {"", 2019, ""},
        {"COMMANDS", 2042, "COMMANDS"},   // in APPRIGHT and in SECOND
        {"nope", 2002, "NOPE"},
        {"appright.nope", 2002, "APPRIGHT.NOPE"},
        {"nodb.commands", 2000, "NODB.COMMANDS"},
    };
    RecordedLocks recorded;
    for (const Case& c : cases) {
        // A good entry first: the list is sent whole or not at all.
        Raised r = Catch([&] { map.LockRecords({{"APPRIGHT.RIGHTS", "W"}, {c.name, "W"}}); });
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.args, std::vector<std::string>{c.arg}) << c.name;
    }
    EXPECT_EQ(gLockCalls, 0);
    uint32_t number = 0, table = 0;
    // Empty parts between dots are dropped, so this means SECOND.COMMANDS. It is the first table
    // there, hence 10000, while the one in APPRIGHT is 10001.
    map.MakeLockEntry(".second..commands.", number, table);
    EXPECT_EQ(number, 40u);
    EXPECT_EQ(table, 10000u);

    int32_t count = 0;
    number = 0;
    // Two matches end the walk; the last database visited answers.
    EXPECT_EQ(map.FindTableInAllDbs("commands", count, number), 10000u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(number, 40u);
}

TEST_F(MapTest, DottedNames)
{
    std::vector<std::string> parts;
    DbDescMap::TokenizeName(".a..b.", parts);
    EXPECT_EQ(parts, (std::vector<std::string>{"A", "B"}));
    // A name made of dots has no parts and leaves the vector as it was, so the two from the
    // previous call remain.
    DbDescMap::TokenizeName("...", parts);
    EXPECT_EQ(parts.size(), 2u);

    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    struct Resolved {
        const char* name;
        uint32_t number, table, field;
    };
    // Two parts may mean table and field or database and table, and both readings occur here. An
    // unknown table in a known database keeps the number 20 when two parts are given, but with
    // three parts nothing is filled in. Field 1003 is table position 1 times 1000 plus field
    // position 3.
    const Resolved resolved[] = {
        {"COMMANDS.CMD_ID", 20, 10001, 1000},
        {"commands", 20, 10001, kNone},
        {"APPRIGHT.COMMANDS", 20, 10001, kNone},
        {"appright.nope", 20, kNone, kNone},
        {"APPRIGHT.COMMANDS.CMD_NAME", 20, 10001, 1003},
        {"APPRIGHT.NOPE.CMD_NAME", kNone, kNone, kNone},
        {"COMMANDS.NOPE", 20, 10001, kNone},
        {"NOPE.CMD_ID", kNone, kNone, kNone},
        {"a.b.c.d", kNone, kNone, kNone},
    };
    for (const Resolved& c : resolved) {
        // Starting at 0 shows that parts without a match are actively set to kNone rather than
        // left alone.
        uint32_t n = 0, t = 0, f = 0;
        map.ResolveName(c.name, n, t, f);
        EXPECT_EQ(std::vector<uint32_t>({n, t, f}), std::vector<uint32_t>({c.number, c.table, c.field})) << c.name;
    }

    struct Split {
        const char* name;
        const char *db, *table, *field;
    };
    // "-" marks an output that is not written. A single name goes to the table with its spelling
    // kept, longer ones are put in capitals. The first of two parts is a database only if the map
    // holds one of that name; three parts are split without looking anything up.
    const Split splits[] = {
        {"commands", "-", "commands", "-"},
        {"appright.commands", "APPRIGHT", "COMMANDS", "-"},
        {"commands.cmd_id", "-", "COMMANDS", "CMD_ID"},
        {"a.b.c", "A", "B", "C"},
        {"a.b.c.d", "-", "-", "-"},
    };
    for (const Split& c : splits) {
        std::string db = "-", table = "-", field = "-";
        map.SplitName(c.name, db, table, field);
        EXPECT_EQ(std::vector<std::string>({db, table, field}), std::vector<std::string>({c.db, c.table, c.field}))
            << c.name;
    }
}

TEST_F(MapTest, CollationTableOutlivesTheMapsThatLoadedIt)
{
    Admin("set-param country_table ignorecase");
    DbDesc app;
    // Allocated on the heap so that the map can be destroyed while app and copy are still in use.
    DbDescMap* source = new DbDescMap;
    source->SetHandler(DemoHandler());
    // SetHandler has already read the parameter, so the comparison works before any database is
    // open.
    EXPECT_EQ(source->GetCountryTable().Compare("ABC", "abc", 3), 0);
    ASSERT_TRUE(source->OpenAllDbs(0));
    app = source->GetDbDesc("APPRIGHT");
    DbDescMap copy;
    copy = *source;
    // The copied map has a collation table of its own, at another address, so it does not depend
    // on source.
    EXPECT_NE(&copy.GetCountryTable(), &source->GetCountryTable());
    delete source;
    ASSERT_NE(app.GetCountryTable(), nullptr);
    // The structure behind app keeps the collation table alive after the map that loaded it is
    // gone.
    EXPECT_EQ(app.GetCountryTable()->Compare("ABC", "abc", 3), 0);
    EXPECT_EQ(copy.GetCountryTable().Compare("ABC", "abc", 3), 0);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetHandler(), DemoHandler());

    // Without the parameter the table stays as it was.
    DbDescMap plain;
    plain.SetHandler(DemoHandler());
    // The first SetHandler loaded the table. The second one meets a failing read, raises nothing
    // and keeps what was there.
    SetFault("GetServerParam_12", 10017, 1);
    plain.SetHandler(DemoHandler());
    EXPECT_EQ(plain.GetCountryTable().Compare("ABC", "abc", 3), 0);
}

TEST_F(MapTest, ADatabaseWithoutItsTablespaceRowKeepsNoVersion)
{
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    uint8_t* image = nullptr;
    uint32_t length = 0;
    // The image is handed over as a malloc block, which the caller has to free.
    map.GetDbDesc("APPRIGHT").BuildImage(image, length);
    EXPECT_TRUE(map.AddDb(image, length, "spare", 20));
    EXPECT_FALSE(map.AddDb(image, 21, "short", 20));   // a rejected image inserts nothing
    std::free(image);
    const DbDesc& spare = map.GetDbDesc("SPARE");
    // The number 20 belongs to APPRIGHT, but there is no row named SPARE, so the version stays at
    // -1.
    EXPECT_EQ(std::vector<int32_t>(spare.version, spare.version + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(spare.GetDbNumber(), 20);
    EXPECT_EQ(spare.GetHandler(), DemoHandler());
    EXPECT_EQ(map.GetCount(), 3);
    DbDesc copy = spare;
    EXPECT_TRUE(map.InsertDb(copy));   // replaces the entry of that name
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_FALSE(map.HasDb("SHORT"));
}

TEST_F(MapTest, OptionsOfEveryDatabase)
{
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    // Each call returns the map, so they can be chained. What remains is exactly 6, in both
    // databases.
    map.AddOptionAll(6).RemoveOptionAll(5);
    EXPECT_EQ(map.GetDbDesc("APPRIGHT").GetTableOptions("COMMANDS"), KoSet<int32_t>({6}));
    EXPECT_EQ(map.GetDbDesc("SYSDB").GetTableOptions("DBUSER"), KoSet<int32_t>({6}));
    // Replaces the options, which drops the 6 from before: {0, 5} without 0 and with 6 added again
    // gives {5, 6}.
    map.SetOptionsAll(KoSet<int32_t>({0, 5}));
    map.RemoveOptionsAll(KoSet<int32_t>({0}));
    map.AddOptionsAll(KoSet<int32_t>({6}));
    EXPECT_EQ(map.GetDbDesc("SYSDB").GetTableOptions("FIELDS"), KoSet<int32_t>({5, 6}));
    EXPECT_TRUE(map.RemoveDb("sysdb"));
    EXPECT_FALSE(map.RemoveDb("sysdb"));
    EXPECT_EQ(map.GetCount(), 1);
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0);
}

}  // namespace
