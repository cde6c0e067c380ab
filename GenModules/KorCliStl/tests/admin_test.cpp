// The server's administration through a connection, against the client
// library's store: the calls on the connection's handler, those on a
// temporary handler, the blocks they read and what they release.
#include "AdminBlocks.h"
#include "ConnFixture.h"
#include "KoConn.h"
#include "TRdzLogin.h"

#include "winapi/registry.h"
#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The source name a raised error must carry; ExpectRaised compares it whenever an error is
// expected.
const char kSource[] = "GenModules/KorCliStl/KoConn";

// ---- wrapping entries -------------------------------------------------------------

using FreeFn = decltype(FunctionLoader::pfFreeDbHandler);
using FreePtrFn = decltype(FunctionLoader::pfFreePtr);
using DescribeFn = decltype(FunctionLoader::pfGetAllBinaryDescriptor);
using ServicesFn = decltype(FunctionLoader::pfGetServiceNames);
using FileInfoFn = decltype(FunctionLoader::pfGetV3FileInfo);

// The real entry, saved by SetUp before a wrapper goes into the table. The wrapper must forward
// here: going through the table again would call itself.
FreeFn g_realFree = nullptr;
int g_freed = 0;
int32_t CountingFree(int32_t h)
{
    // Counted before forwarding, so an attempt that the library answers with an error status
    // counts too.
    ++g_freed;
    return g_realFree(h);
}

FileInfoFn g_realFileInfo = nullptr;
int g_fileInfoCalls = 0;
// Same result as the real entry, with a count; a count of 0 shows that a block was rejected before
// a file was asked about.
int32_t CountingFileInfo(int32_t h, const char* service, const void* entry, uint32_t* a, uint32_t* b, uint32_t* c)
{
    ++g_fileInfoCalls;
    return g_realFileInfo(h, service, entry, a, b, c);
}
// Stands for a failure in the middle of the walk, when a handler and a descriptor block are both
// held.
int32_t ThrowingFileInfo(int32_t, const char*, const void*, uint32_t*, uint32_t*, uint32_t*)
{
    throw std::runtime_error("walk");
}

// Blocks of the test in place of the library's: the store's own block,
// changed; FreePtr releases them and passes the library's on.
FreePtrFn g_realFreePtr = nullptr;
// Blocks handed out by TestBlock and not yet released. A test expects it to be empty after a call,
// and TearDown frees what is left.
std::set<void*> g_testBlocks;
int g_testBlocksFreed = 0;
// Erasing doubles as the ownership test: a pointer found in the set came from malloc here and goes
// to std::free, while another one belongs to the library. A second release of the same test block
// is no longer found and would be passed on to the library.
int32_t TestFreePtr(void* p)
{
    if (g_testBlocks.erase(p)) {
        std::free(p);
        ++g_testBlocksFreed;
        return 0;
    }
    return g_realFreePtr(p);
}

// Copies the bytes into a malloc block of exactly their size, so a read beyond the size given
// leaves the allocation. Empty input still gets one byte, which keeps the pointer usable as a
// block that must be released. The caller of the replaced entry owns it and gives it back through
// TestFreePtr.
void* TestBlock(const std::vector<uint8_t>& bytes)
{
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    g_testBlocks.insert(block);
    return block;
}

DescribeFn g_realDescribe = nullptr;
// Edits the descriptor block in place, resizing included. It must be set before ChangedDescribe
// runs, since calling an empty std::function throws.
std::function<void(std::vector<uint8_t>&)> g_changeBlock;
// Fetches the store's own block, lets g_changeBlock edit a copy and returns that copy as a test
// block. TestFreePtr has to be installed along with it, because the library did not allocate what
// the caller receives. A failing status is passed on with the outputs untouched.
int32_t ChangedDescribe(int32_t h, const char* service, void** data, uint32_t* size)
{
    void* real = nullptr;
    uint32_t length = 0;
    int32_t status = g_realDescribe(h, service, &real, &length);
    if (status != 0)
        return status;
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(real), static_cast<uint8_t*>(real) + length);
    // The library's block is released as soon as it is copied, so the test block is the one thing
    // left for the caller to free.
    g_realFreePtr(real);
    g_changeBlock(bytes);
    *data = TestBlock(bytes);
    *size = static_cast<uint32_t>(bytes.size());
    return 0;
}

// What ChangedServices answers. Size and count are set apart from the bytes so that they can
// contradict them.
struct ServiceBlock {
    std::vector<uint8_t> bytes;
    uint32_t size;
    int32_t count;
    bool nullData;
};
ServicesFn g_realServices = nullptr;
ServiceBlock g_serviceBlock;
// Asks the library first, so a failing status still comes through, then discards its block and
// answers with g_serviceBlock. With nullData no block is allocated, and none is expected to be
// released.
int32_t ChangedServices(int32_t h, char** data, uint32_t* size, int32_t* count)
{
    char* real = nullptr;
    uint32_t length = 0;
    int32_t n = 0;
    int32_t status = g_realServices(h, &real, &length, &n);
    if (status != 0)
        return status;
    g_realFreePtr(real);
    *data = g_serviceBlock.nullData ? nullptr : static_cast<char*>(TestBlock(g_serviceBlock.bytes));
    *size = g_serviceBlock.size;
    *count = g_serviceBlock.count;
    return 0;
}

// ---- the descriptor block's layout ------------------------------------------------

struct BlockDb {
    // Offsets are counted from the start of the whole block, so they can index the vector
    // directly.
    size_t nameAt;
    size_t lengthAt;
    size_t imageAt;
    uint32_t length;
};

// Walks a 4-byte count followed by one record per database: 260 bytes of name, 4 bytes of image
// length, then the image. The first name is at 4, its length at 264 and its image at 268; an image
// of 1000 bytes puts the next name at 1268. Nothing is checked against the block's size, so call
// it before damaging the block.
std::vector<BlockDb> Layout(const std::vector<uint8_t>& b)
{
    std::vector<BlockDb> r;
    uint32_t count = 0;
    std::memcpy(&count, b.data(), 4);
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        BlockDb d{at, at + 260, at + 264, 0};
        std::memcpy(&d.length, b.data() + d.lengthAt, 4);
        r.push_back(d);
        at = d.imageAt + d.length;
    }
    return r;
}

// Overwrites four bytes in the host's byte order, as Layout reads them; the block must already
// reach to at + 4.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Byte 51 of the i-th file entry of a database's image.
size_t KindAt(const BlockDb& d, size_t i) { return d.imageAt + 22 + 60 * i + 51; }

// ---- a scripted log-on dialog -----------------------------------------------------

struct Answer {
    bool confirm;
    std::string user, password, database;
};
// Starts out as a cancelled dialog; a test sets it before the call that opens one.
Answer g_answer{false, "", "", ""};
// What the connection handed to the dialog. It is kept outside the dialog because the tests look
// at it after the connection has let go of the dialog object.
struct Given {
    std::string user, password, database, title, userLabel;
    StrVector databases;
    bool databaseBoxEnabled = false;
    int executed = 0;
} g_given;

// Setters write to g_given and getters read from g_answer, with no link between the two. A value
// that comes back from a call is thus the scripted answer, not an echo of what was passed in.
class ScriptedDialog : public LogonDialog {
public:
    void SetDatabases(const StrVector& names) override { g_given.databases = names; }
    void SetDatabase(const std::string& name) override { g_given.database = name; }
    void SetUser(const std::string& name) override { g_given.user = name; }
    void SetPassword(const std::string& text) override { g_given.password = text; }
    void SetCaptions(const char* userLabel, const char*, const char*, const char*, const char*, const char* title,
                     bool enabled) override
    {
        // The user label and the title are kept; the four captions between them are ignored.
        g_given.userLabel = userLabel;
        g_given.title = title;
        g_given.databaseBoxEnabled = enabled;
    }
    bool Execute() override
    {
        // Executions are counted because a dialog that was created and filled need not have been
        // shown.
        ++g_given.executed;
        return g_answer.confirm;
    }
    std::string GetUser() const override { return g_answer.user; }
    std::string GetPassword() const override { return g_answer.password; }
    std::string GetDatabase() const override { return g_answer.database; }
};
// Matches KoConn::dialogFactory. The new object passes to the connection, and the tests expect
// KoConn::dialog to be null again after a call.
LogonDialog* MakeScripted() { return new ScriptedDialog(); }

// The tables of the store's two databases, in block and table order.
struct TableRow {
    const char* entryName;
    // Passed to pfGetCount, and also expected in bytes 52 to 55 of the table's file entry.
    int32_t db;
    int32_t tableId;
    // Compared with value 1 of the table's file information.
    uint32_t rl;
};
// Rows 0 to 4 belong to SYSDB and rows 5 to 12 to APPRIGHT. NamesOf and several expectations
// address rows by index, so a row added in between shifts them.
const TableRow kTables[] = {
    {"SYSDB.DBUSER", 19, 10000, 69},           {"SYSDB.TABLESPACE", 19, 10001, 52},
    {"SYSDB.TABLES", 19, 10002, 40},           {"SYSDB.FIELDS", 19, 10003, 108},
    {"SYSDB.FILEBLOBS", 19, 10004, 36},        {"APPRIGHT.APPLICATION", 20, 10000, 25},
    {"APPRIGHT.COMMANDS", 20, 10001, 161},     {"APPRIGHT.COMMANDNAMES", 20, 10002, 98},
    {"APPRIGHT.MODULENAMES", 20, 10003, 89},   {"APPRIGHT.PARAMETERS", 20, 10004, 297},
    {"APPRIGHT.ICONS", 20, 10005, 4137},       {"APPRIGHT.RIGHTS", 20, 10006, 12},
    {"APPRIGHT.USERLINK", 20, 10007, 12},
};
constexpr size_t kTableCount = sizeof kTables / sizeof kTables[0];

// The name occupies at most the first 50 bytes of the entry. The bound matters for a name that
// fills them, as it has no closing zero there.
std::string EntryName(const DataFileInfo& info)
{
    return std::string(reinterpret_cast<const char*>(info.entry), strnlen(reinterpret_cast<const char*>(info.entry), 50));
}

// A start other than 0 skips elements the list held before the call under test.
std::vector<std::string> Names(const std::vector<DataFileInfo>& list, size_t from = 0)
{
    std::vector<std::string> r;
    for (size_t i = from; i < list.size(); ++i)
        r.push_back(EntryName(list[i]));
    return r;
}

// Expected names by row index of kTables, for walks that leave some tables out.
std::vector<std::string> NamesOf(std::initializer_list<size_t> rows)
{
    std::vector<std::string> r;
    for (size_t i : rows)
        r.push_back(kTables[i].entryName);
    return r;
}

std::vector<std::string> AllNames()
{
    std::vector<std::string> r;
    for (const TableRow& t : kTables)
        r.push_back(t.entryName);
    return r;
}

// ---- fixture ----------------------------------------------------------------------

class AdminTest : public ConnFixture {
protected:
    void SetUp() override
    {
        ConnFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // asked for here before its results are used.
        if (HasFatalFailure())
            return;
        // ADMIN also passes the connection's own user check.
        Admin("add-dbuser ADMIN ADMIN 9");
        // No live handler but the connection's own.
        for (int32_t h : logons_)
            Functions().pfFreeDbHandler(h);
        // These handlers have just been freed, so their numbers must not stay in the list as live
        // ones.
        logons_.clear();
        // The settings behind the alias testdb: the tests later expect \"svc\" from GetService and
        // reach the store named \"local\".
        UseRegistry("\"server\"=\"local\"\n\"service\"=\"svc\"\n");
        // Notes message boxes and dialogs, which lets a test assert that none appeared or how many
        // did.
        recorder_ = std::make_unique<winapi::UiRecorder>();
        FunctionLoader& f = Functions();
        // The real entries are taken while the table is still unwrapped. Saved later, a wrapper
        // could end up forwarding to itself.
        g_realFree = f.pfFreeDbHandler;
        g_realCreate = f.pfCreateDbHandler;
        g_realFreePtr = f.pfFreePtr;
        g_realDescribe = f.pfGetAllBinaryDescriptor;
        g_realServices = f.pfGetServiceNames;
        g_realFileInfo = f.pfGetV3FileInfo;
        // The counters are process-wide, so a value left by the preceding test would spoil this
        // one's expectations.
        g_freed = g_created = g_fileInfoCalls = g_testBlocksFreed = 0;
        g_testBlocks.clear();
        g_answer = Answer{false, "", "", ""};
        g_given = Given{};
        savedFactory_ = KoConn::dialogFactory;
    }

    void TearDown() override
    {
        // KoConn's dialog and its factory are static, so both would leak into the next test. The
        // dialog goes first, while the factory is still the one the test used.
        KoConn::DeleteDialog();
        KoConn::dialogFactory = savedFactory_;
        // Blocks left by a test that failed halfway; after a passing one the set is already empty.
        for (void* p : g_testBlocks)
            std::free(p);
        g_testBlocks.clear();
        recorder_.reset();
        registry_.reset();
        ConnFixture::TearDown();
    }

    // Connects to the alias testdb with fixed settings, leaving the account as the one thing that
    // differs between tests.
    static bool Logon(KoConn& c, const char* user, const char* password)
    {
        return c.Connect("testdb", user, password, false, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         true, nullptr);
    }

    // The store's databases as the command-line tool sees them, which is independent of the
    // connection under test. Error output is merged in, and a tool that can't be started gives an
    // empty text. A database name is searched as tab, name, line feed, so that a longer name
    // containing it does not match.
    std::string AdminList()
    {
        std::string cmd = std::string(RADIZURO_ADMIN) + " --data-dir " + dir_ + " list 2>&1";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p)
            return out;
        char buffer[4096];
        size_t n = 0;
        // Appends by byte count, since fread adds no closing zero; a return of 0 ends the loop.
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
        return out;
    }

    // Compares code, position and arguments of a caught error. Code 0 means that nothing was
    // raised; the source name is then left out. The position tells apart checks that raise the
    // same code, such as 10038 for several missing entries.
    static void ExpectRaised(const Raised& r, int32_t code, int32_t line, std::vector<std::string> args,
                             const std::string& what)
    {
        EXPECT_EQ(r.code, code) << what;
        EXPECT_EQ(r.line, line) << what;
        EXPECT_EQ(r.args, args) << what;
        if (code != 0) {
            EXPECT_EQ(r.file, kSource) << what;
        }
    }

    // The file state of the alias's server, read by a connection of its own.
    std::vector<DataFileInfo> FileInfo()
    {
        // A separate connection keeps the one under test free of side effects such as a changed
        // service.
        KoConn c;
        std::vector<DataFileInfo> list;
        c.GetV3FileInfo("testdb", &list);
        return list;
    }

    std::unique_ptr<winapi::UiRecorder> recorder_;
    KoConn::DialogFactory savedFactory_ = KoConn::dialogFactory;   // also when SetUp skips
};

// ---- calls on the connection's handler --------------------------------------------

TEST_F(AdminTest, WithoutLogonNothingIsCalled)
{
    // Each of these entries would now answer 10017. The 10014 expected below therefore shows that
    // the connection refused before reaching the library. Both forms of Reindex are armed because
    // the value picks between them.
    for (const char* label : {"ArchiveDb_4", "RestoreArchive_8", "DropDatabase_8", "CreateTablespace_8",
                              "Reindex_4", "Reindex_8"})
        SetFault(label, 10017);
    KoConn c;
    // One call per member that needs a log-on; Reindex appears twice, once for each form, and both
    // raise from the same check.
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t line;
    } cases[] = {
        {"ArchiveDb", [&] { c.ArchiveDb(); }, 668},
        {"RestoreArchive", [&] { c.RestoreArchive("local-x.sqlite"); }, 682},
        {"DropDatabase", [&] { c.DropDatabase("APPRIGHT"); }, 719},
        {"CreateTablespace", [&] { c.CreateTablespace("EXTRA"); }, 732},
        {"Reindex", [&] { c.Reindex(-1); }, 745},
        {"Reindex 19", [&] { c.Reindex(19); }, 745},
    };
    for (const Case& k : cases)
        ExpectRaised(Catch(k.call), 10014, k.line, {}, k.what);

    // The service names need no log-on: the library is asked with no handler.
    StrVector names;
    // An entry from before the call, to show that names are appended and the list isn't cleared.
    names.push_back("X");
    c.GetServiceNames(&names);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), (std::vector<std::string>{"X", "local"}));
}

// Runs the five operations as an administrator and checks their effect through AdminList, not just
// through their return values. The steps build on each other: the archive is taken before EXTRA
// exists, so restoring it must make EXTRA vanish again.
TEST_F(AdminTest, ArchiveRestoreCreateDropAndReindex)
{
    KoConn c;
    // Without a log-on the later calls would all raise, so the test stops here.
    ASSERT_TRUE(Logon(c, "admin", "admin"));
    EXPECT_TRUE(c.ArchiveDb());
    std::vector<std::string> archives;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/archive"))
        archives.push_back(e.path().filename().string());
    ASSERT_EQ(archives.size(), 1u);
    // rfind with start 0 can match at the beginning only, which makes it a prefix test: the
    // archive is named after the server.
    EXPECT_EQ(archives[0].rfind("local-", 0), 0u) << archives[0];

    c.CreateTablespace("EXTRA");
    EXPECT_NE(AdminList().find("\tEXTRA\n"), std::string::npos);
    EXPECT_TRUE(c.RestoreArchive(archives[0].c_str()));   // back to the archived content
    EXPECT_EQ(AdminList().find("\tEXTRA\n"), std::string::npos);

    // The restore removed EXTRA, so it is created anew to give DropDatabase something to drop.
    c.CreateTablespace("EXTRA");
    EXPECT_NE(AdminList().find("\tEXTRA\n"), std::string::npos);
    c.DropDatabase("EXTRA");
    EXPECT_EQ(AdminList().find("\tEXTRA\n"), std::string::npos);

    // -1 takes the form without a database and 19 names SYSDB; both must get through for an
    // administrator.
    EXPECT_NO_THROW(c.Reindex(-1));
    EXPECT_NO_THROW(c.Reindex(19));

    // Even an administrator can't drop SYSDB. A null archive name is reported as an empty
    // argument, and an unknown database with its own code, 10010.
    ExpectRaised(Catch([&] { c.DropDatabase("SYSDB"); }), 10022, 724, {"SYSDB"}, "SYSDB");
    ExpectRaised(Catch([&] { c.RestoreArchive(nullptr); }), 10001, 688, {""}, "null name");
    ExpectRaised(Catch([&] { c.DropDatabase("NOSUCH"); }), 10010, 724, {"NOSUCH"}, "no such");
    // The refused drop must have left SYSDB in place.
    EXPECT_NE(AdminList().find("\tSYSDB\n"), std::string::npos);
}

// The account demo may log on but not administer. The store answers 10022 to each call, and the
// errors differ in position and arguments.
TEST_F(AdminTest, WithoutAuthorityTheLibrarysRefusalIsRaised)
{
    // Taken before the calls and compared at the end, to show that no refused call changed the
    // store.
    std::string before = AdminList();
    KoConn c;
    ASSERT_TRUE(Logon(c, "demo", "demo"));
    ExpectRaised(Catch([&] { c.ArchiveDb(); }), 10022, 674, {"TESTDB", "ArchiveDb"}, "ArchiveDb");
    ExpectRaised(Catch([&] { c.DropDatabase("APPRIGHT"); }), 10022, 724, {"APPRIGHT"}, "DropDatabase");
    ExpectRaised(Catch([&] { c.CreateTablespace("EXTRA"); }), 10022, 737, {}, "CreateTablespace");
    ExpectRaised(Catch([&] { c.Reindex(-1); }), 10022, 752, {}, "Reindex");
    ExpectRaised(Catch([&] { c.Reindex(20); }), 10022, 752, {}, "Reindex 20");
    // A refusal is an error of the call, not of the connection, which stays usable.
    EXPECT_TRUE(c.IsConnected());
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/archive"));
    EXPECT_EQ(AdminList(), before);
}

// Reindex has two library entries, and the value and the entries present decide between them. -1
// prefers the one-argument form and falls back to the two-argument form; a database number needs
// the two-argument form. If no suitable entry exists, 10038 is raised.
TEST_F(AdminTest, ReindexPicksItsForm)
{
    KoConn c;
    ASSERT_TRUE(Logon(c, "admin", "admin"));
    // A fault on the one-argument form shows where it ran; the two-argument
    // form reaches the store, which knows no database 5.
    SetFault("Reindex_4", 10030);
    FunctionLoader& f = Functions();
    // For example, with both entries -1 gives the injected 10030 and 5 gives the store's 10010.
    // With the two-argument entry alone, -1 succeeds, because that form carries no fault.
    struct Case {
        bool one, two;
        int32_t value;
        int32_t code, line;
    } cases[] = {
        {true, true, -1, 10030, 752},  {true, true, 5, 10010, 752},   {true, false, -1, 10030, 752},
        {true, false, 5, 10038, 748},  {false, true, -1, 0, 0},       {false, false, -1, 10038, 748},
        {false, false, 5, 10038, 748}, {false, true, 19, 0, 0},
    };
    for (const Case& k : cases) {
        // An entry is either replaced by itself, which changes nothing, or cleared for this pass;
        // the holders put it back before the next case.
        ScopedEntry<decltype(f.pfReindex1)> one(f.pfReindex1, k.one ? f.pfReindex1 : nullptr);
        ScopedEntry<decltype(f.pfReindex2)> two(f.pfReindex2, k.two ? f.pfReindex2 : nullptr);
        std::string what = std::to_string(k.one) + std::to_string(k.two) + " " + std::to_string(k.value);
        Raised r = Catch([&] { c.Reindex(k.value); });
        EXPECT_EQ(r.code, k.code) << what;
        EXPECT_EQ(r.line, k.line) << what;
        // The missing entry is reported under the common name pfReindex, whichever form was
        // needed.
        if (k.code == 10038) {
            EXPECT_EQ(r.args, std::vector<std::string>{"pfReindex"}) << what;
        }
    }

    // CanReindex must agree with the choice above: with a value it needs the two-argument entry,
    // without one either entry will do.
    struct Can {
        bool one, two, withValue, without;
    } cans[] = {{true, true, true, true}, {true, false, false, true}, {false, true, true, true},
                {false, false, false, false}};
    // This connection has not logged on, so the answers can't depend on a session.
    KoConn idle;
    for (const Can& k : cans) {
        ScopedEntry<decltype(f.pfReindex1)> one(f.pfReindex1, k.one ? f.pfReindex1 : nullptr);
        ScopedEntry<decltype(f.pfReindex2)> two(f.pfReindex2, k.two ? f.pfReindex2 : nullptr);
        EXPECT_EQ(idle.CanReindex(true), k.withValue) << k.one << k.two;
        EXPECT_EQ(idle.CanReindex(false), k.without) << k.one << k.two;
    }
}

// Goes through the normal answer, three failures and an empty data directory. The list keeps its
// contents throughout: success appends to it and failure leaves it as it was.
TEST_F(AdminTest, ServiceNames)
{
    Admin("--server other init");
    KoConn c;
    // Compared again after the call, which must have returned the library's block.
    uint64_t blocks = OutstandingBlocks();
    StrVector names;
    names.push_back("X");
    ExpectRaised(Catch([&] { c.GetServiceNames(&names); }), 0, 0, {}, "two stores");
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"X", "local", "other"}));
    EXPECT_EQ(OutstandingBlocks(), blocks);

    FunctionLoader& f = Functions();
    {
        // The armed fault shows the order of checks: had the library been asked, 10017 would
        // appear. Getting 10038 means that the missing pfFreePtr was noticed first, before a block
        // existed that could not be released.
        SetFault("GetServiceNames_16", 10017);
        ScopedEntry<FreePtrFn> none(f.pfFreePtr, nullptr);
        ExpectRaised(Catch([&] { c.GetServiceNames(&names); }), 10038, 782, {"pfFreePtr"}, "no FreePtr");
    }
    // The entry is back and the fault still armed, so this time the library is asked and its
    // status is raised.
    ExpectRaised(Catch([&] { c.GetServiceNames(&names); }), 10017, 772, {}, "status");
    {
        ScopedEntry<ServicesFn> none(f.pfGetServiceNames, nullptr);
        ExpectRaised(Catch([&] { c.GetServiceNames(&names); }), 10038, 769, {"pfGetServiceNames"}, "no entry");
    }
    // X, local and other from the first call; the three failed calls added nothing.
    EXPECT_EQ(names.size(), 3u);
    SetFault("GetServiceNames_16", 0);

    // An empty data directory: count 0, no block.
    char tmpl[] = "/tmp/koadmin-empty-XXXXXX";
    // mkdtemp fills in the name in place, which is why the template is a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    setenv("RADIZURO_DATA", tmpl, 1);
    StrVector empty;
    empty.push_back("X");
    c.GetServiceNames(&empty);
    // Put back before the check, so that a failing expectation can't leave later calls on the
    // removed directory.
    setenv("RADIZURO_DATA", dir_.c_str(), 1);
    std::filesystem::remove_all(tmpl);
    EXPECT_EQ(std::vector<std::string>(empty.begin(), empty.end()), std::vector<std::string>{"X"});
}

// The answer is a run of zero-terminated texts with a size and a count, and the three need not
// agree. A mismatch must raise 10011 without a read beyond the size, and the block must be
// released either way.
TEST_F(AdminTest, ServiceNameBlocksAreReadWithinTheirSize)
{
    // The cases give std::string an explicit length, since a plain literal would end at its first
    // embedded zero.
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // In \"size short of the zero\" the block holds 6 bytes but 5 are announced, so \"cd\" has no
    // zero within the size. In \"fewer texts than count\" two texts stand against a count of 3. A
    // count of -1 is taken like 0.
    struct Case {
        const char* what;
        ServiceBlock block;
        std::vector<std::string> appended;   // empty with malformed
        bool malformed;
    } cases[] = {
        {"two texts", {text(std::string("ab\0cd\0", 6)), 6, 2, false}, {"ab", "cd"}, false},
        {"count 0, no data", {{}, 0, 0, true}, {}, false},
        {"count -1", {text(std::string("ab\0", 3)), 3, -1, false}, {}, false},
        {"last text without its zero", {text(std::string("ab\0cd", 5)), 5, 2, false}, {}, true},
        {"size short of the zero", {text(std::string("ab\0cd\0", 6)), 5, 2, false}, {}, true},
        {"fewer texts than count", {text(std::string("ab\0cd\0", 6)), 6, 3, false}, {}, true},
        {"no data with a count", {{}, 0, 1, true}, {}, true},
        {"size 0 with a count", {text(std::string("a", 1)), 0, 1, false}, {}, true},
    };
    // The two replacements belong together: the blocks made by ChangedServices can't be released
    // by the library's own pfFreePtr.
    FunctionLoader& f = Functions();
    ScopedEntry<ServicesFn> services(f.pfGetServiceNames, &ChangedServices);
    ScopedEntry<FreePtrFn> freePtr(f.pfFreePtr, &TestFreePtr);
    KoConn c;
    for (const Case& k : cases) {
        g_serviceBlock = k.block;
        g_testBlocksFreed = 0;
        StrVector names;
        names.push_back("X");
        Raised r = Catch([&] { c.GetServiceNames(&names); });
        std::vector<std::string> expected{"X"};
        // A malformed block contributes nothing, not even \"ab\" where that text is complete; the
        // list must still hold X alone.
        if (k.malformed)
            EXPECT_EQ(r.code, 10011) << k.what;
        else
            EXPECT_EQ(r.code, 0) << k.what;
        EXPECT_TRUE(r.args.empty()) << k.what;
        expected.insert(expected.end(), k.appended.begin(), k.appended.end());
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()), expected) << k.what;
        // A null pointer is no block, so no release is counted for it; a real block must go back
        // exactly once.
        EXPECT_EQ(g_testBlocksFreed, k.block.nullData ? 0 : 1) << k.what;
        EXPECT_TRUE(g_testBlocks.empty()) << k.what;
    }
}

// ---- calls on a temporary handler -------------------------------------------------

TEST_F(AdminTest, CreateDatabase)
{
    const std::string schema = dir_ + "/testdb2.xml";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // CreateDatabase reads the file. T1 gets two rows and T2 stays empty.
    std::ofstream(schema) << R"(<database name="TESTDB2" number="40"><table name="T1">)"
                             R"(<field name="ID" type="l" key="u"/><row ID="1"/><row ID="2"/></table>)"
                             R"(<table name="T2"><field name="V" type="s"/></table></database>)";
    FunctionLoader& f = Functions();
    ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
    ScopedEntry<CreateFn> create(f.pfCreateDbHandler, &CountingCreate);
    KoConn c;
    // The connection is not logged on: the call makes a handler of its own and has to free it
    // again.
    c.CreateDatabase("local", "TESTDB2", "", schema);
    // Checked before FileInfo runs, because that call frees a handler through the same counter.
    EXPECT_EQ(g_freed, 1);
    std::vector<DataFileInfo> list = FileInfo();
    // The store's 13 tables plus T1 and T2, with the new database at the end. The row count of T1
    // is value 0, and value 1 of T2 comes from its single 's' field.
    ASSERT_EQ(list.size(), kTableCount + 2);
    EXPECT_EQ(EntryName(list[kTableCount]), "TESTDB2.T1");
    EXPECT_EQ(DataFileValue(list[kTableCount], 0), 2u);
    EXPECT_EQ(DataFileValue(list[kTableCount + 1], 1), 2u);

    // The freed count follows how far the call got: no handler was obtained in \"handler
    // refused\", so there is nothing to free, while the other failures come after that point and
    // must release it.
    struct Case {
        const char* what;
        std::string server;
        const char* fault;
        int32_t code, line;
        std::vector<std::string> args;
        int freed;
    } cases[] = {
        {"again", "local", nullptr, 10012, 711, {"local::TESTDB2"}, 1},
        {"no such server", "nosuch", nullptr, 10010, 706, {}, 1},
        {"handler refused", "local", "CreateDbHandler_4", 10016, 702, {}, 0},
        {"refused", "local", "CreateDatabase_16", 10022, 711, {"local::TESTDB2"}, 1},
    };
    for (const Case& k : cases) {
        g_freed = 0;
        // Cases without a fault provoke the error through the store itself; the others inject the
        // very code they expect.
        if (k.fault)
            SetFault(k.fault, k.code);
        ExpectRaised(Catch([&] { c.CreateDatabase(k.server, "TESTDB2", "", schema); }), k.code, k.line, k.args,
                     k.what);
        EXPECT_EQ(g_freed, k.freed) << k.what;
        // Disarmed at once, or the next case would run into this one's fault.
        if (k.fault)
            SetFault(k.fault, 0);
    }
}

// A call that needs several entries must find them all before using the first. Otherwise it could
// create a handler and then have no means of freeing it. Each pass clears one entry and expects
// the error to name it.
TEST_F(AdminTest, TemporaryHandlerCallsTestEveryEntryFirst)
{
    FunctionLoader& f = Functions();
    KoConn c;
    using Call = std::function<void()>;
    struct Entry {
        const char* member;
        // Clears the entry and returns a holder; the entry comes back when the holder is
        // destroyed.
        std::function<std::shared_ptr<void>()> clear;
    };
    // Clears one entry of the table for as long as the holder lives.
    auto clearer = [](auto& entry) {
        // The reference leads to the function table itself, not to a copy, so clearing it affects
        // the connection's next call.
        return [&entry]() {
            auto saved = entry;
            entry = nullptr;
            // A shared_ptr runs its deleter even for a null pointer, unlike a unique_ptr, and so
            // can serve as a plain action at scope end.
            return std::shared_ptr<void>(nullptr, [&entry, saved](void*) { entry = saved; });
        };
    };
    // The entries stand in the order in which the call checks them, and firstLine is the position
    // of the first check. Entry i is expected at firstLine + i: pfFreePtr, number 5 of
    // GetV3FileInfo, gives 872 + 5 = 877. Reordering the entries breaks this.
    struct Group {
        const char* what;
        Call call;
        int32_t firstLine;
        std::vector<Entry> entries;
    } groups[] = {
        {"CreateDatabase", [&] { c.CreateDatabase("local", "TESTDB2", "", ""); }, 695,
         {{"pfCreateDbHandler", clearer(f.pfCreateDbHandler)}, {"pfConnect", clearer(f.pfConnect)},
          {"pfCreateDatabase", clearer(f.pfCreateDatabase)}, {"pfFreeDbHandler", clearer(f.pfFreeDbHandler)}}},
        {"RestoreTimestamps", [&] { c.RestoreTimestamps("testdb", "ADMIN", "ADMIN", false, true); }, 791,
         {{"pfCreateDbHandler", clearer(f.pfCreateDbHandler)}, {"pfConnect", clearer(f.pfConnect)},
          {"pfRestoreTimestamps", clearer(f.pfRestoreTimestamps)},
          {"pfFreeDbHandler", clearer(f.pfFreeDbHandler)}}},
        {"GetV3FileInfo",
         [&] {
             std::vector<DataFileInfo> list;
             c.GetV3FileInfo("testdb", &list);
         },
         872,
         {{"pfCreateDbHandler", clearer(f.pfCreateDbHandler)}, {"pfConnect", clearer(f.pfConnect)},
          {"pfGetV3FileInfo", clearer(f.pfGetV3FileInfo)}, {"pfFreeDbHandler", clearer(f.pfFreeDbHandler)},
          {"pfGetAllBinaryDescriptor", clearer(f.pfGetAllBinaryDescriptor)}, {"pfFreePtr", clearer(f.pfFreePtr)}}},
    };
    // Had a check come too late, one of these entries would be reached and answer 10017 in place
    // of the expected 10038. Handler creation has no fault, as g_created watches it.
    for (const char* label : {"Connect_8", "CreateDatabase_16", "RestoreTimestamps_16", "GetAllBinaryDescriptor_16",
                              "GetV3FileInfo_24", "FreeDbHandler_4"})
        SetFault(label, 10017);
    for (const Group& g : groups) {
        for (size_t i = 0; i < g.entries.size(); ++i) {
            // Declared before the counting wrapper and thus destroyed after it, so replacements
            // are undone in reverse order.
            auto held = g.entries[i].clear();
            // The counters stand in for every entry but the cleared one.
            g_created = 0;
            std::unique_ptr<ScopedEntry<CreateFn>> counting;
            // Wrapping a cleared entry would make it non-null again and hide the very gap under
            // test.
            if (f.pfCreateDbHandler)
                counting = std::make_unique<ScopedEntry<CreateFn>>(f.pfCreateDbHandler, &CountingCreate);
            std::string what = std::string(g.what) + " " + g.entries[i].member;
            ExpectRaised(Catch(g.call), 10038, g.firstLine + static_cast<int32_t>(i), {g.entries[i].member}, what);
            EXPECT_EQ(g_created, 0) << what;
        }
    }
}

// Follows the two alias-based calls through their stages: settings, handler, connect, block. The
// created and freed counts show where each one stopped and that a handler once obtained is given
// back.
TEST_F(AdminTest, TemporaryHandlerStatuses)
{
    FunctionLoader& f = Functions();
    ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
    ScopedEntry<CreateFn> create(f.pfCreateDbHandler, &CountingCreate);
    KoConn c;
    std::vector<DataFileInfo> list;
    // Missing settings stop the call before a handler is asked for, giving 0 and 0. A refused
    // handler counts as 1 created, since the attempt is counted, but 0 freed. From connect onward
    // both are 1.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* fault;
        int32_t code, line;
        std::vector<std::string> args;
        int created, freed;
    } cases[] = {
        {"timestamps, no settings", [&] { c.RestoreTimestamps("nope", "ADMIN", "ADMIN", false, true); }, nullptr,
         10039, 801, {"nope"}, 0, 0},
        {"timestamps, handler", [&] { c.RestoreTimestamps("testdb", "ADMIN", "ADMIN", false, true); },
         "CreateDbHandler_4", 10016, 815, {"testdb"}, 1, 0},
        {"timestamps, connect", [&] { c.RestoreTimestamps("testdb", "ADMIN", "ADMIN", false, true); }, "Connect_8",
         10017, 819, {"testdb"}, 1, 1},
        {"file info, no settings", [&] { c.GetV3FileInfo("nope", &list); }, nullptr, 10039, 879, {"nope"}, 0, 0},
        {"file info, handler", [&] { c.GetV3FileInfo("testdb", &list); }, "CreateDbHandler_4", 10016, 883,
         {"testdb"}, 1, 0},
        {"file info, connect", [&] { c.GetV3FileInfo("testdb", &list); }, "Connect_8", 10017, 887, {"testdb"}, 1,
         1},
        {"file info, block", [&] { c.GetV3FileInfo("testdb", &list); }, "GetAllBinaryDescriptor_16", -20061, 891,
         {"testdb"}, 1, 1},
    };
    for (const Case& k : cases) {
        g_created = g_freed = 0;
        if (k.fault)
            SetFault(k.fault, k.code);
        ExpectRaised(Catch(k.call), k.code, k.line, k.args, k.what);
        EXPECT_EQ(g_created, k.created) << k.what;
        EXPECT_EQ(g_freed, k.freed) << k.what;
        if (k.fault)
            SetFault(k.fault, 0);
    }
    // One list served all the file information cases, so this shows that none of the failures
    // appended to it.
    EXPECT_TRUE(list.empty());
}

// RestoreTimestamps must give each file of the store a newer stamp. The second half tries accounts
// that are refused and checks that the error is raised without a message box.
TEST_F(AdminTest, RestoreTimestamps)
{
    std::vector<DataFileInfo> before = FileInfo();
    ASSERT_EQ(before.size(), kTableCount);
    // Value 2 is the stamp in whole seconds; the newest one decides how long to wait.
    uint32_t latest = 0;
    for (const DataFileInfo& i : before)
        latest = std::max(latest, DataFileValue(i, 2));
    // Stamps made within the same second would be equal, and the strict comparison below would
    // fail. The loop waits until the clock has passed the newest stamp.
    while (static_cast<uint32_t>(std::time(nullptr)) <= latest)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    FunctionLoader& f = Functions();
    ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
    ScopedEntry<CreateFn> create(f.pfCreateDbHandler, &CountingCreate);
    KoConn c;
    uint32_t start = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_TRUE(c.RestoreTimestamps("testdb", "ADMIN", "ADMIN", false, true));
    EXPECT_EQ(g_created, 1);
    EXPECT_EQ(g_freed, 1);
    // The service name comes from the alias's registry settings and is kept by the connection.
    EXPECT_STREQ(c.GetService(), "svc");
    std::vector<DataFileInfo> after = FileInfo();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_GT(DataFileValue(after[i], 2), DataFileValue(before[i], 2)) << EntryName(after[i]);
        EXPECT_GE(DataFileValue(after[i], 2), start) << EntryName(after[i]);
    }

    // Refusals of the account are raised, never shown; no text holds the password.
    struct Case {
        // The password counts by case: ADMIN with \"admin\" is refused, though \"ADMIN\" worked
        // above. DEMO gets past the password check and then lacks the authority, hence 10022.
        const char* user;
        const char* password;
        int32_t code;
    } cases[] = {{"ADMIN", "admin", 10068}, {"ADMIN", "BADPASSWD", 10068}, {"DEMO", "DEMO", 10022},
                 {"NOBODY", "BADPASSWD", 10014}};
    for (const Case& k : cases) {
        g_created = g_freed = 0;
        Raised r;
        // Caught by hand because the text of the exception is examined too. If nothing is thrown,
        // r keeps its initial state and the comparison below fails.
        try {
            c.RestoreTimestamps("testdb", k.user, k.password, false, true);
        } catch (const DbDescError& e) {
            r.code = e.GetErrorCode();
            r.line = e.GetErrPos().line;
            r.file = e.GetErrPos().file;
            r.args.assign(e.GetArgs()->begin(), e.GetArgs()->end());
            EXPECT_EQ(std::string(e.what()).find(k.password), std::string::npos) << e.what();
        }
        ExpectRaised(r, k.code, 824, {"testdb"}, k.user);
        EXPECT_EQ(g_created, 1) << k.user;
        EXPECT_EQ(g_freed, 1) << k.user;
    }
    // Covers the successful call as well as the four refusals.
    EXPECT_TRUE(recorder_->Boxes().empty());
}

// With the fourth argument true the dialog supplies the account. The test covers what the dialog
// is given, what a cancel leaves alone, and how the answers travel on.
TEST_F(AdminTest, RestoreTimestampsAsksTheDialog)
{
    // Takes the place of the real dialog; TearDown puts the saved factory back.
    KoConn::dialogFactory = &MakeScripted;
    KoConn c;
    // Message 3 must arrive as the user label and message 8 as the title.
    c.SetLogonMessage(3, "User:");
    c.SetLogonMessage(8, "Time stamps");

    // Cancelled: the settings are never read (an empty registry would raise).
    registry_.reset();
    {
        winapi::ScopedRegistry empty(dir_ + "/none.reg");
        EXPECT_FALSE(c.RestoreTimestamps("testdb", "admin", "x", true, false));
    }
    // The same registry file as before, needed from here on to look up testdb.
    registry_ = std::make_unique<winapi::ScopedRegistry>(dir_ + "/registry.reg");
    EXPECT_EQ(g_given.executed, 1);
    EXPECT_EQ(KoConn::dialog, nullptr);
    // Alias and user reach the dialog as passed; upper case comes later, with the confirmed
    // answers.
    EXPECT_EQ(g_given.database, "testdb");
    EXPECT_EQ(g_given.user, "admin");
    EXPECT_EQ(g_given.userLabel, "User:");
    EXPECT_EQ(g_given.title, "Time stamps");
    // The last argument was false, so the database box is disabled and no names are offered.
    EXPECT_FALSE(g_given.databaseBoxEnabled);
    EXPECT_TRUE(g_given.databases.empty());

    // Confirmed in lower case: the values go out upper-cased.
    g_answer = Answer{true, "admin", "admin", "testdb"};
    // The alias passed in merely fills the box: the answer \"testdb\" decides where the call goes.
    // Success also proves the change to upper case, since the store refuses \"admin\" as ADMIN's
    // password.
    EXPECT_TRUE(c.RestoreTimestamps("other", "", "", true, true));
    EXPECT_EQ(KoConn::dialog, nullptr);
    EXPECT_EQ(g_given.database, "other");
    EXPECT_EQ(std::vector<std::string>(g_given.databases.begin(), g_given.databases.end()),
              std::vector<std::string>{"TestDb"});

    // The dialog's values come back through the pointers.
    std::string alias = "a", user = "u", password = "p";
    // Names given by the caller are offered in place of the registry's aliases.
    StrVector offered;
    offered.push_back("ONE");
    offered.push_back("TWO");
    // Mixed case on purpose: \"two\", \"Neo\" and \"Pw\" must come back as TWO, NEO and PW.
    g_answer = Answer{true, "Neo", "Pw", "two"};
    EXPECT_TRUE(c.RestoreTimestampsLogon(&alias, &user, &password, true, &offered));
    EXPECT_EQ(alias, "TWO");
    EXPECT_EQ(user, "NEO");
    EXPECT_EQ(password, "PW");
    EXPECT_EQ(std::vector<std::string>(g_given.databases.begin(), g_given.databases.end()),
              (std::vector<std::string>{"ONE", "TWO"}));
    EXPECT_EQ(g_given.password, "p");
    EXPECT_EQ(KoConn::dialog, nullptr);
    // The other answers remain, so a call that copied them despite the cancel would still be told
    // apart by its result.
    g_answer.confirm = false;
    EXPECT_FALSE(c.RestoreTimestampsLogon(&alias, &user, &password, true, &offered));
    EXPECT_EQ(alias, "TWO");
    EXPECT_EQ(KoConn::dialog, nullptr);
}

TEST_F(AdminTest, TheLogonDialogAsksForTheAccount)
{
    using winapi::DialogStep;
    KoConn c;
    {
        // Typed in lower case; the dialog sends upper case, as the store holds it.
        winapi::DialogScript s{DialogStep::Type(TRdzLogin::kUser, "admin"),
                               DialogStep::Type(TRdzLogin::kPassword, "admin"), DialogStep::Click(winapi::IDOK)};
        EXPECT_TRUE(c.RestoreTimestamps("testdb", "", "", true, true));
    }
    EXPECT_EQ(KoConn::dialog, nullptr);
    {
        // Escape after typing: what was entered must not be used.
        winapi::DialogScript s{DialogStep::Type(TRdzLogin::kUser, "admin"), DialogStep::Escape()};
        EXPECT_FALSE(c.RestoreTimestamps("testdb", "", "", true, true));
    }
    EXPECT_EQ(KoConn::dialog, nullptr);
    std::string alias = "testdb", user = "demo", password = "x";
    {
        // Just the password is typed, so DEMO in the result comes from the user name passed in.
        // The typed text replaces the old \"x\": the result is PW, not XPW.
        winapi::DialogScript s{DialogStep::Type(TRdzLogin::kPassword, "pw"), DialogStep::Click(winapi::IDOK)};
        EXPECT_TRUE(c.RestoreTimestampsLogon(&alias, &user, &password, false, nullptr));
    }
    EXPECT_EQ(alias, "TESTDB");
    EXPECT_EQ(user, "DEMO");
    EXPECT_EQ(password, "PW");
    EXPECT_EQ(KoConn::dialog, nullptr);
    // One for each script, so none of the calls opened an extra dialog.
    ASSERT_EQ(recorder_->Dialogs().size(), 3u);
}

// With nobody to answer it, the dialog counts as cancelled: both forms return false, even with a
// valid account passed in, and the alias is not upper-cased.
TEST_F(AdminTest, WithoutAScriptTheAskingFormsAnswerFalse)
{
    KoConn c;
    std::string alias = "testdb", user = "ADMIN", password = "ADMIN";
    EXPECT_FALSE(c.RestoreTimestamps(alias, user, password, true, true));
    EXPECT_FALSE(c.RestoreTimestampsLogon(&alias, &user, &password, true, nullptr));
    EXPECT_EQ(alias, "testdb");
    EXPECT_EQ(KoConn::dialog, nullptr);
}

// Compares the file information with what the library reports directly: row counts through a
// second handler, the rest against kTables.
TEST_F(AdminTest, FileInfoOfTheStore)
{
    FunctionLoader& f = Functions();
    // pfGetCount needs a handler with the database open, so this one opens both, 19 and 20. It
    // stays apart from the handler that GetV3FileInfo makes.
    int32_t demo = LogOn("DEMO", "DEMO");
    ASSERT_EQ(f.pfOpenDbExA(demo, 19, "", 0), 0);
    ASSERT_EQ(f.pfOpenDbExA(demo, 20, "", 0), 0);
    // Taken after the log-on and the opens, so that blocks they may hold don't enter the
    // comparison.
    uint64_t blocks = OutstandingBlocks();
    std::vector<DataFileInfo> list;
    uint8_t marker[60] = {'M'};
    // An element from before the call; it must stay at index 0 with its values, and the files
    // follow from index 1.
    list.push_back(MakeDataFileInfo(marker, 1, 2, 3));
    {
        ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
        KoConn c;
        c.GetV3FileInfo("testdb", &list);
        EXPECT_STREQ(c.GetService(), "svc");
    }
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(OutstandingBlocks(), blocks);
    ASSERT_EQ(list.size(), kTableCount + 1);
    EXPECT_EQ(DataFileValue(list[0], 2), 3u);
    EXPECT_EQ(Names(list, 1), AllNames());
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    for (size_t i = 0; i < kTableCount; ++i) {
        const DataFileInfo& info = list[i + 1];
        const TableRow& t = kTables[i];
        int32_t rows = -1;
        ASSERT_EQ(f.pfGetCount(demo, t.db, t.tableId, &rows), 0);
        EXPECT_EQ(info.entry[51], 'd');
        int32_t number = 0;
        // Copied bytewise, because the entry is a byte array and promises no alignment for an
        // int32_t.
        std::memcpy(&number, info.entry + 52, 4);
        EXPECT_EQ(number, t.db) << t.entryName;
        EXPECT_EQ(DataFileValue(info, 0), static_cast<uint32_t>(rows)) << t.entryName;
        EXPECT_EQ(DataFileValue(info, 1), t.rl) << t.entryName;
        // Index 1 is the first file of SYSDB and index 6 the first of APPRIGHT, after the marker.
        // Files of the same database share one stamp.
        EXPECT_EQ(DataFileValue(info, 2), DataFileValue(list[t.db == 19 ? 1 : 6], 2)) << t.entryName;
        EXPECT_GT(DataFileValue(info, 2), 0u);
        EXPECT_LE(DataFileValue(info, 2), now);
    }
    // The descriptor block was used for the walk alone: its tables must not show up in the
    // description that DbDesc gives.
    EXPECT_FALSE(DbDesc().HasTable("DBUSER"));
}

// Edits the descriptor block and checks which files are still reported. Entries of another kind
// are skipped one by one, while an unreadable image costs the files of its own database and no
// others.
TEST_F(AdminTest, FileInfoWalksWhatTheBlockHolds)
{
    FunctionLoader& f = Functions();
    ScopedEntry<DescribeFn> describe(f.pfGetAllBinaryDescriptor, &ChangedDescribe);
    ScopedEntry<FreePtrFn> freePtr(f.pfFreePtr, &TestFreePtr);
    ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::vector<std::string> names;
    } cases[] = {
        {"the store's own", [](std::vector<uint8_t>&) {}, AllNames()},
        {"two entries of other kinds",
         [](std::vector<uint8_t>& b) {
             // Entry 1 of SYSDB is row 1 of kTables and entry 0 of APPRIGHT is row 5, the two rows
             // missing from the expected names.
             std::vector<BlockDb> d = Layout(b);
             b[KindAt(d[0], 1)] = 'x';
             b[KindAt(d[1], 0)] = 's';
         },
         NamesOf({0, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12})},
        {"SYSDB's image refused",
         [](std::vector<uint8_t>& b) { b[Layout(b)[0].imageAt + 9] = 0xFF; },
         NamesOf({5, 6, 7, 8, 9, 10, 11, 12})},
        {"APPRIGHT's image refused",
         [](std::vector<uint8_t>& b) { b[Layout(b)[1].imageAt + 9] = 0xFF; }, NamesOf({0, 1, 2, 3, 4})},
    };
    KoConn c;
    for (const Case& k : cases) {
        g_changeBlock = k.change;
        g_freed = g_testBlocksFreed = 0;
        std::vector<DataFileInfo> list;
        c.GetV3FileInfo("testdb", &list);
        EXPECT_EQ(Names(list), k.names) << k.what;
        EXPECT_EQ(g_testBlocksFreed, 1) << k.what;
        EXPECT_EQ(g_freed, 1) << k.what;
    }

    // A failing call for one file is recorded in its element.
    g_changeBlock = [](std::vector<uint8_t>&) {};
    // The third argument makes the second call fail, so element 1 is hit and element 2 is normal
    // again. The failed element stays in the list with 10011 in value 0, not the injected 10017,
    // and zeros in the other two values.
    SetFault("GetV3FileInfo_24", 10017, 2);
    std::vector<DataFileInfo> list;
    c.GetV3FileInfo("testdb", &list);
    ASSERT_EQ(Names(list), AllNames());
    for (int32_t v = 0; v < 3; ++v)
        EXPECT_EQ(DataFileValue(list[1], v), v == 0 ? 10011u : 0u);
    EXPECT_EQ(DataFileValue(list[2], 1), kTables[2].rl);
}

// A malformed block must be rejected as a whole: 10011, no file asked about, nothing appended,
// block and handler released. A count of 0 is valid and gives an empty result, even with bytes
// after it.
TEST_F(AdminTest, MalformedDescriptorBlocks)
{
    FunctionLoader& f = Functions();
    ScopedEntry<DescribeFn> describe(f.pfGetAllBinaryDescriptor, &ChangedDescribe);
    ScopedEntry<FreePtrFn> freePtr(f.pfFreePtr, &TestFreePtr);
    ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
    ScopedEntry<FileInfoFn> fileInfo(f.pfGetV3FileInfo, &CountingFileInfo);
    // In the wrapping case the first image starts at 268 with a length of 4294967095. Their 32-bit
    // sum wraps to 67, which looks like a place inside the block, so an end check by plain
    // addition would let it through.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        bool malformed;
    } cases[] = {
        {"count 0, size 4", [](std::vector<uint8_t>& b) { b.assign(4, 0); }, false},
        {"count 0, bytes after it", [](std::vector<uint8_t>& b) { PutU32(b, 0, 0); }, false},
        {"size 3", [](std::vector<uint8_t>& b) { b.resize(3); }, true},
        {"size 0", [](std::vector<uint8_t>& b) { b.clear(); }, true},
        {"count 3, room for two", [](std::vector<uint8_t>& b) { PutU32(b, 0, 3); }, true},
        {"a count no size can hold", [](std::vector<uint8_t>& b) { PutU32(b, 0, 0xFFFFFFFFu); }, true},
        {"a name without its zero",
         [](std::vector<uint8_t>& b) { std::memset(b.data() + Layout(b)[1].nameAt, 'N', 260); }, true},
        {"an image past the end",
         [](std::vector<uint8_t>& b) {
             // Raising the last image's length by one moves its end just beyond the block, the
             // smallest overrun there is.
             BlockDb last = Layout(b)[1];
             PutU32(b, last.lengthAt, last.length + 1);
         },
         true},
        {"lengths that wrap when added",
         [](std::vector<uint8_t>& b) { PutU32(b, Layout(b)[0].lengthAt, 0xFFFFFFFFu - 200); }, true},
        {"the block cut inside a name", [](std::vector<uint8_t>& b) { b.resize(Layout(b)[1].nameAt + 100); }, true},
    };
    KoConn c;
    for (const Case& k : cases) {
        g_changeBlock = k.change;
        g_freed = g_testBlocksFreed = g_fileInfoCalls = 0;
        // One element from before, so that both an append and a clear would show in the size.
        std::vector<DataFileInfo> list(1);
        Raised r = Catch([&] { c.GetV3FileInfo("testdb", &list); });
        // The error's own position is passed as the expected one, so it is not compared: the cases
        // fail at different checks and just the code and the argument matter.
        if (k.malformed)
            ExpectRaised(r, 10011, r.line, {"testdb"}, k.what);
        else
            EXPECT_EQ(r.code, 0) << k.what;
        EXPECT_EQ(list.size(), 1u) << k.what;
        // The whole block has to be checked before the first file call. A case such as the cut in
        // the second name has an intact first database, and even that one must not be walked.
        EXPECT_EQ(g_fileInfoCalls, 0) << k.what;
        EXPECT_EQ(g_testBlocksFreed, 1) << k.what;
        EXPECT_EQ(g_freed, 1) << k.what;
    }
}

// An exception that is not the library's own error type must pass through GetV3FileInfo unchanged,
// with the handler and the block released on the way and the caller's list untouched.
TEST_F(AdminTest, AnExceptionInTheWalkReleasesEverything)
{
    FunctionLoader& f = Functions();
    ScopedEntry<FreeFn> free(f.pfFreeDbHandler, &CountingFree);
    ScopedEntry<FileInfoFn> fileInfo(f.pfGetV3FileInfo, &ThrowingFileInfo);
    uint64_t blocks = OutstandingBlocks();
    KoConn c;
    std::vector<DataFileInfo> list;
    EXPECT_THROW(c.GetV3FileInfo("testdb", &list), std::runtime_error);
    EXPECT_EQ(OutstandingBlocks(), blocks);
    EXPECT_EQ(g_freed, 1);
    EXPECT_TRUE(list.empty());
}

// Shared by the three stubs below; each test block resets it before building its guards.
int g_guardCalls = 0;
int32_t FreeCounted(int32_t)
{
    ++g_guardCalls;
    return 0;
}
int32_t FreeRaising(int32_t)
{
    // Counted before throwing, so that the attempt itself is visible.
    ++g_guardCalls;
    throw std::runtime_error("free");
}
int32_t FreePtrCounted(void*)
{
    ++g_guardCalls;
    return 0;
}

// Tests the two guards directly, with stubs for the library, so it needs no store or fixture. A
// release must happen at most once and must not let an exception out, since the destructor may run
// while another one is in flight.
TEST(AdminGuards, ReleaseOnceAndNeverRaise)
{
    struct Case {
        const char* what;
        RdzFreeDbHandler_4_fn free;
        int calls;
    } cases[] = {{"frees", &FreeCounted, 1}, {"a raising entry", &FreeRaising, 1}, {"no entry", nullptr, 0}};
    for (const Case& k : cases) {
        g_guardCalls = 0;
        {
            // The stubs ignore the handler, so 7 is an arbitrary value.
            TempHandlerGuard guard(k.free, 7);
            EXPECT_NO_THROW(guard.Release()) << k.what;
            // A second release, followed by the destructor's: the count must stay at 1. For the
            // raising stub this means that a failed attempt is not repeated either.
            guard.Release();
        }
        EXPECT_EQ(g_guardCalls, k.calls) << k.what;
    }
    g_guardCalls = 0;
    {
        // A guard that was never given a block must not call the entry; the one that holds a block
        // calls it when the scope ends. Together that makes 1.
        LayerBlockGuard none(&FreePtrCounted);
        LayerBlockGuard held(&FreePtrCounted);
        int block = 0;
        // The address of a local is fine here because the stub counts and does not free.
        held.Hold(&block);
    }
    EXPECT_EQ(g_guardCalls, 1);
}

// ---- a client module without the export (process-wide: in a child process) -------

class AdminModuleChild : public AdminTest {
protected:
    void SetUp() override
    {
        // In a normal run the variable is unset and the case is skipped, which keeps the module
        // switch out of this process. TearDown still runs after a skip.
        if (!std::getenv("KOADMIN_MODULE_CASE"))
            GTEST_SKIP() << "run by AdminModule.SwitchInAChildProcess";
        AdminTest::SetUp();
    }
};

TEST_F(AdminModuleChild, Case)
{
    // Names another client module, which the next call on the connection has to switch to.
    UseRegistry("\"server\"=\"local\"\n\"clientmodulename\"=\"radizuro_noadmin.dll\"\n");
    KoConn c;
    // The third of this call's checks, 791 + 2 = 793, as the new module provides the entries
    // before it but not this one.
    ExpectRaised(Catch([&] { c.RestoreTimestamps("testdb", "ADMIN", "ADMIN", false, true); }), 10038, 793,
                 {"pfRestoreTimestamps"}, "switched");
    std::string path = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                       "/../lib/libradizuro_noadmin.so";
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so a non-null
    // result proves that the switch took place.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    // The module's own call counter; 0 means that none of its counted entries ran before the
    // missing one was reported.
    auto calls = reinterpret_cast<int32_t (*)()>(dlsym(module, "NoAdminModule_Calls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 0);
    EXPECT_NE(Functions().pfCreateDbHandler, nullptr);
    // Gives back the reference that dlopen added, without ending the connection's own use of the
    // module.
    dlclose(module);
}

// Runs the case above in a fresh copy of this test program, because a module switch applies to the
// whole process and would affect the tests that follow.
TEST(AdminModule, SwitchInAChildProcess)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char out[] = "/tmp/koadmin-child-XXXXXX";
    int fd = mkstemp(out);
    ASSERT_GE(fd, 0);
    // mkstemp is used for the unique name; the shell opens the file again by itself.
    close(fd);
    std::string cmd =
        "KOADMIN_MODULE_CASE=1 " + self + " --gtest_filter=AdminModuleChild.Case >" + out + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The output is already in memory, so the file can go before the check, which prints the text
    // if it fails.
    std::remove(out);
    // Exit status 0 is not enough: a skipped case, or a filter that matches nothing, ends with 0
    // as well. This text appears only if one test ran and passed.
    EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
}

}  // namespace
