// Log-on end to end against the client library: settings, refusals, raised
// failures, the dialog flow and the user check.
#include "ConnFixture.h"
#include "KoConn.h"
#include "Scrambler.h"

#include "winapi/registry.h"
#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each accented letter is one byte here, while RefusalOnTheTerminal expects the same letter as two
// bytes. A hex escape swallows every hex digit after it, so a text where a letter from a to f
// follows the escape has to be split into two literals.
const std::string kMsgPassword = "Nem megfelel\xF5 jelsz\xF3!";
const std::string kMsgUnknown = "Ismeretlen felhaszn\xE1l\xF3n\xE9v!";
const std::string kMsgDisabled = "A felhaszn\xE1l\xF3 tiltott!";
const std::string kDashes = "\r\n------\r\n";

// ---- wrapping entries -------------------------------------------------------------

using FreeFn = decltype(FunctionLoader::pfFreeDbHandler);
using InitFn = decltype(FunctionLoader::pfInitUserEx);

// SetUp fills this before a test body swaps in CountingFree. Filled later, it could hold
// CountingFree itself, and the forwarding call would recurse without end.
FreeFn g_realFree = nullptr;
// Handlers in the order they were given back. Tests clear it just before the step they measure, so
// its size tells how many handlers that step released.
std::vector<int32_t> g_freed;
int32_t CountingFree(int32_t h)
{
    // Logged before forwarding, so a release that the library answers with an error still counts.
    g_freed.push_back(h);
    return g_realFree(h);
}

InitFn g_realInit = nullptr;
// Holds the last record sent through RecordingInit. SetUp does not reset it, so it means something
// only after a log-on in the same test.
RdzLogonRec g_sent{};
int32_t RecordingInit(int32_t h, const RdzLogonRec* rec)
{
    // A full copy and not the pointer: Logon checks that the connection's own record has a zeroed
    // password afterwards, so the password sent can be compared only from a copy taken during the
    // call.
    g_sent = *rec;
    return g_realInit(h, rec);
}

// ---- a scripted log-on dialog -----------------------------------------------------

struct Prompt {
    // What Execute returns for this prompt; false is a cancel. The other fields are copied into
    // the dialog in both cases.
    bool confirm;
    std::string user, password, database;
};

// One entry for each expected prompt. Entries are picked by g_prompts and not removed, so a new
// script within a test needs g_prompts set back to 0.
std::vector<Prompt> g_script;
// Counts calls of Execute, including those past the end of the script. One confirmed entry that is
// refused therefore gives 2: the entry itself, then the cancel.
int g_prompts = 0;
// Counts dialog objects, not prompts. Two prompts with one dialog show that a retry uses the same
// object again.
int g_dialogs = 0;

// Plays the user's part. The setters keep what the connection presets, Execute overwrites it with
// the next script entry, and the getters hand that back to the log-on.
class ScriptedDialog : public LogonDialog {
public:
    ScriptedDialog() { ++g_dialogs; }
    void SetDatabases(const StrVector& names) override { databases = names; }
    void SetDatabase(const std::string& name) override { database = name; }
    void SetUser(const std::string& name) override { user = name; }
    void SetPassword(const std::string& text) override { password = text; }
    void SetCaptions(const char*, const char*, const char*, const char*, const char*, const char* t,
                     bool) override
    {
        title = t;
    }
    bool Execute() override
    {
        // The counter moves before the range check, so the call that finds the script used up is
        // counted too.
        size_t at = static_cast<size_t>(g_prompts++);
        // Past the end the dialog cancels. This is what ends the retry loop after a refusal; a
        // true here would prompt forever.
        if (at >= g_script.size())
            return false;
        const Prompt& p = g_script[at];
        user = p.user;
        password = p.password;
        database = p.database;
        return p.confirm;
    }
    std::string GetUser() const override { return user; }
    std::string GetPassword() const override { return password; }
    std::string GetDatabase() const override { return database; }

    std::string user, password, database, title;
    StrVector databases;
};

LogonDialog* MakeScripted() { return new ScriptedDialog(); }

int g_callbacks = 0;
void CountCallback() { ++g_callbacks; }

// ---- fixture ----------------------------------------------------------------------

class KoConnTest : public ConnFixture {
protected:
    void SetUp() override
    {
        ConnFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before its registry and function table are used.
        if (HasFatalFailure())
            return;
        // Shared settings that the aliases fall back on. The timeout is hexadecimal: 0x1e is the
        // 30 that LogonEndToEnd finds in the record sent.
        UseRegistry("\"server\"=\"local\"\n\"service\"=\"svc\"\n\"timeout\"=dword:0000001e\n");
        // The counters and the script are globals shared by all tests in the process, so each test
        // starts by clearing what an earlier one left.
        g_freed.clear();
        g_created = 0;
        g_prompts = 0;
        g_dialogs = 0;
        g_callbacks = 0;
        g_script.clear();
        // The library's own entries are read here, before a test replaces any of them, because the
        // wrappers forward to these pointers.
        g_realFree = Functions().pfFreeDbHandler;
        g_realCreate = Functions().pfCreateDbHandler;
        g_realInit = Functions().pfInitUserEx;
        // The factory is static and tests replace it, so the previous one is kept for TearDown to
        // put back.
        savedFactory_ = KoConn::dialogFactory;
        Rerecord();
    }

    void TearDown() override
    {
        // Has to come before the reset on the next step: the texts live in the recorder, and
        // without one BoxTexts returns an empty list and nothing would be checked.
        CheckNoSecrets();
        recorder_.reset();
        // The dialog is static like the factory, so one left by a test that ended early would
        // otherwise reach the next test.
        KoConn::DeleteDialog();
        KoConn::dialogFactory = savedFactory_;
        registry_.reset();
        ConnFixture::TearDown();
    }

    // A value under software\zudavedezor (sub "" is the key itself).
    static void SetRegistryBytes(const std::string& sub, const char* name, winapi::DWORD type, const void* data,
                                 winapi::DWORD size)
    {
        using namespace winapi;
        // With sub "BadServer" this gives software\zudavedezor\BadServer, the key for the settings
        // of that alias alone.
        std::string path = "software\\zudavedezor" + (sub.empty() ? std::string() : "\\" + sub);
        HKEY key = nullptr;
        DWORD disposition = 0;
        // Opens the key if it is there and creates it if not, so other values under it stay. A
        // failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, "", 0, KEY_WRITE | KEY_READ, nullptr, &key,
                                  &disposition),
                  0);
        // An expectation and not an assertion, so that the key is still closed when the write
        // fails.
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
        RegCloseKey(key);
    }
    static void SetRegistryValue(const std::string& sub, const char* name, const std::string& text)
    {
        // The size of a REG_SZ value includes its closing zero, hence the extra byte.
        SetRegistryBytes(sub, name, winapi::REG_SZ, text.c_str(), static_cast<winapi::DWORD>(text.size() + 1));
    }
    static void SetRegistryDword(const std::string& sub, const char* name, uint32_t value)
    {
        SetRegistryBytes(sub, name, winapi::REG_DWORD, &value, sizeof value);
    }

    static void ClearFaults()
    {
        // This entry exists for tests and is looked up by name in the loaded module each time, so
        // it follows the module the function table currently uses.
        auto clear = reinterpret_cast<RdzTest_ClearFaults_fn>(
            reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_ClearFaults")));
        // Calling a missing entry would crash the whole run; the assertion turns that into a
        // failure of this test.
        ASSERT_NE(clear, nullptr);
        clear();
    }

    // The usual way to log on in this suite. It fills the optional arguments with null and checks
    // the password buffer after both success and refusal. When Connect raises, the exception
    // passes straight through and that check is not reached.
    static bool Logon(KoConn& c, const std::string& alias, const std::string& user, const std::string& password,
                      bool useDialog = false, const std::string& code = "")
    {
        bool r = c.Connect(alias, user, password, useDialog, code, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, true, nullptr);
        // All 32 bytes are compared, since a zero in the first byte alone would make the text look
        // empty while the rest of the password stayed in memory.
        EXPECT_EQ(std::vector<char>(c.GetLogonRec().password, c.GetLogonRec().password + 32),
                  std::vector<char>(32, 0));
        return r;
    }

    // No text a user may see carries a password of the suite.
    void CheckNoSecrets() const
    {
        // The search is case-sensitive. It works with the upper-case words in kSecrets because the
        // log-on turns the typed password into upper case.
        for (const std::string& text : BoxTexts())
            for (const char* secret : kSecrets)
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }

    // A fresh recorder; what the last one saw is checked first.
    void Rerecord()
    {
        CheckNoSecrets();
        // Destroyed first on purpose. Assigning the new recorder directly would construct it while
        // the old one still exists and then destroy the old one last.
        recorder_.reset();
        recorder_ = std::make_unique<winapi::UiRecorder>();
    }

    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> r;
        // No recorder exists before the first Rerecord and after RefusalOnTheTerminal drops it;
        // both count as no boxes.
        if (!recorder_)
            return r;
        for (const auto& b : recorder_->Boxes())
            r.push_back(b.text);
        return r;
    }

    // Raised by a log-on: the code, line and arguments, and no password in any text.
    template <typename F>
    Raised RaisedByLogon(F&& f)
    {
        // If f raises nothing, this comes back as constructed. An exception of a type not caught
        // below passes on to the test.
        Raised r;
        try {
            // Handlers are tried in order: a DbDescError yields its list of arguments, and what is
            // not one reaches the second handler, which stores its added text as the single
            // argument.
            f();
        } catch (const DbDescError& e) {
            r.code = e.GetErrorCode();
            r.line = e.GetErrPos().line;
            r.file = e.GetErrPos().file;
            // The cast is needed because GetArgs is called on an exception caught as const. A null
            // list leaves args empty.
            StrVector* args = const_cast<DbDescError&>(e).GetArgs();
            if (args)
                r.args.assign(args->begin(), args->end());
            for (const char* secret : kSecrets)
                EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
        } catch (const KorExceptBase& e) {
            r.code = e.GetErrorCode();
            r.line = e.GetErrPos().line;
            r.file = e.GetErrPos().file;
            // A null text becomes an empty string, so args has exactly one entry on this path.
            r.args.push_back(e.GetAddText() ? e.GetAddText() : "");
        }
        for (const std::string& a : r.args)
            for (const char* secret : kSecrets)
                EXPECT_EQ(a.find(secret), std::string::npos) << a;
        return r;
    }

    static constexpr const char* kSecrets[] = {"SECRETPW", "BADPASSWD"};

    // Collects message boxes while it exists. Without it a box goes to the terminal, which
    // RefusalOnTheTerminal relies on.
    std::unique_ptr<winapi::UiRecorder> recorder_;
    KoConn::DialogFactory savedFactory_ = KoConn::dialogFactory;   // also when SetUp skips
};

// ---- log-on -----------------------------------------------------------------------

TEST_F(KoConnTest, LogonEndToEnd)
{
    ScopedEntry<InitFn> init(Functions().pfInitUserEx, &RecordingInit);
    // Taken before the connection exists and compared after its scope has closed, so everything
    // the log-on and the destructor handle has to balance out.
    uint64_t blocksBefore = OutstandingBlocks();
    {
        KoConn c;
        ASSERT_TRUE(Logon(c, "testdb", "demo", "demo"));
        // 10014 is the handler value of a connection that is not logged on; the refusal tests
        // expect it again after a failure.
        EXPECT_NE(c.GetHandler(), 10014);
        EXPECT_TRUE(c.IsConnected());
        EXPECT_EQ(c.GetUserId(), 1);
        // User, password and alias were passed in lower case and come back in upper case.
        EXPECT_STREQ(c.GetUser(), "DEMO");
        EXPECT_STREQ(c.GetAlias(), "TESTDB");
        EXPECT_STREQ(c.GetServer(), "local");
        EXPECT_STREQ(c.GetService(), "svc");
        EXPECT_STREQ(g_sent.user, "DEMO");
        EXPECT_STREQ(g_sent.password, "DEMO");
        EXPECT_EQ(uint32_t{g_sent.timeout}, 30u);
        EXPECT_TRUE(recorder_->Boxes().empty());
        EXPECT_EQ(c.GetDatabases().GetDbDesc("SYSDB").GetDbNumber(), 19);
        EXPECT_STREQ(c.GetUserName(1), "DEMO");
        // An id without a user gives an empty string and not null, so callers can use the result
        // as text directly.
        EXPECT_STREQ(c.GetUserName(99), "");
        EXPECT_EQ(c.GetLogonMessage(9), "");

        // the handler is the library's: it opens a database
        EXPECT_EQ(Functions().pfOpenDbExA(c.GetHandler(), 20, "", 0), 0);
    }
    EXPECT_EQ(OutstandingBlocks(), blocksBefore);
}

TEST_F(KoConnTest, LibraryRefusalsShowOneBox)
{
    struct Case {
        std::string user;
        const char* password;
        std::string text;
    } cases[] = {
        {"nobody", "x", kMsgUnknown + kDashes + "NOBODY/***@TESTDB"},
        {"demo", "badpasswd", kMsgPassword + kDashes + "DEMO/***@TESTDB"},
        {"off", "off", kMsgDisabled + kDashes + "OFF/***@TESTDB"},
        {"off", "badpasswd", kMsgPassword + kDashes + "OFF/***@TESTDB"},   // the password is checked first
        {std::string(31, 'u'), "x", kMsgUnknown + kDashes + std::string(31, 'U') + "/***@TESTDB"},
    };
    // Each refusal happens after a handler was created, so exactly one release is expected in
    // every case.
    ScopedEntry<FreeFn> free(Functions().pfFreeDbHandler, &CountingFree);
    for (const Case& c : cases) {
        // A new recorder for each case, so that the count of one box below belongs to this case
        // alone. The last case has a user of 31 characters, the longest that still reaches the
        // library.
        Rerecord();
        g_freed.clear();
        KoConn conn;
        EXPECT_FALSE(Logon(conn, "testdb", c.user, c.password)) << c.user;
        std::vector<winapi::RecordedBox> boxes = recorder_->Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.user;
        const winapi::RecordedBox& box = boxes[0];
        EXPECT_EQ(box.caption, "");
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.type, 0x40000u);
        EXPECT_EQ(box.answer, 1);
        EXPECT_EQ(conn.GetHandler(), 10014);
        EXPECT_FALSE(conn.IsConnected());
        EXPECT_STREQ(conn.GetAlias(), "");
        EXPECT_EQ(g_freed.size(), 1u) << c.user;
    }
}

TEST_F(KoConnTest, FaultedLogonAnswersAsTheLibraryWould)
{
    struct Case {
        int32_t status;
        const std::string* message;
    } cases[] = {{10014, &kMsgUnknown}, {10068, &kMsgPassword}, {10067, &kMsgDisabled}};
    for (const Case& c : cases) {
        Rerecord();
        // The credentials are right and would pass without the fault, so the message shown can
        // come only from the status the library answers.
        SetFault("InitUserEx_8", c.status, 1);
        KoConn conn;
        EXPECT_FALSE(Logon(conn, "testdb", "demo", "demo"));
        ASSERT_EQ(recorder_->Boxes().size(), 1u);
        EXPECT_EQ(recorder_->Boxes()[0].text, *c.message + kDashes + "DEMO/***@TESTDB");
        EXPECT_EQ(conn.GetHandler(), 10014);
        EXPECT_STREQ(conn.GetAlias(), "");
    }
}

TEST_F(KoConnTest, UserTableRefusalsWithoutTheDialog)
{
    ScopedEntry<FreeFn> free(Functions().pfFreeDbHandler, &CountingFree);
    // These accounts pass the library's own check and are refused afterwards by the user table.
    // Without the dialog that refusal is silent: false, no user id and the handler released.
    for (const char* user : {"ghost", "offdb", "mis", "one"}) {
        g_freed.clear();
        KoConn c;
        EXPECT_FALSE(Logon(c, "testdb", user, user)) << user;
        EXPECT_EQ(c.GetHandler(), 10014) << user;
        EXPECT_EQ(c.GetUserId(), -1) << user;
        EXPECT_EQ(g_freed.size(), 1u) << user;
    }
    EXPECT_TRUE(recorder_->Boxes().empty());
}

TEST_F(KoConnTest, UserTableRefusalsWithTheDialog)
{
    Admin("add-account LONGPW LONGPW --iterations 1000");
    // The stored password is the typed one plus a letter. A comparison that stopped at the end of
    // LONGPW would let the user in, so the case proves that the length counts as well.
    Admin("add-dbuser LONGPW LONGPWX 6");
    KoConn::dialogFactory = &MakeScripted;
    struct Case {
        const char* user;
        const char* password;
        const std::string* message;
    } cases[] = {
        {"GHOST", "GHOST", &kMsgUnknown},
        {"OFFDB", "OFFDB", &kMsgDisabled},
        {"MIS", "MIS", &kMsgPassword},
        {"ONE", "ONE", &kMsgDisabled},           // '1' is not the byte 1
        {"LONGPW", "LONGPW", &kMsgPassword},     // stored: the scrambled password and more
    };
    for (const Case& c : cases) {
        Rerecord();
        g_prompts = 0;
        // One confirmed prompt is refused by the user table, the log-on asks again, and the
        // used-up script cancels. That makes two prompts, one box and a result of false.
        g_script = {{true, c.user, c.password, "TESTDB"}};   // then the script cancels
        KoConn conn;
        EXPECT_FALSE(Logon(conn, "testdb", "", "", true)) << c.user;
        EXPECT_EQ(g_prompts, 2) << c.user;
        ASSERT_EQ(recorder_->Boxes().size(), 1u) << c.user;
        EXPECT_EQ(recorder_->Boxes()[0].text, *c.message + kDashes + c.user + "/***@TESTDB");
        // The shared dialog has to be gone once the log-on ends, also when it ends by a cancel.
        EXPECT_EQ(KoConn::dialog, nullptr);
    }
}

TEST_F(KoConnTest, CheckUserOnALoggedOnConnection)
{
    KoConn c;
    ASSERT_TRUE(Logon(c, "testdb", "demo", "demo"));
    // The order of checks differs from the library's. OFFDB with a wrong password is reported as
    // disabled here, while the library reports the password first. DEMOX and DEM show that a
    // longer and a shorter password both fail.
    struct Case {
        const char* user;
        const char* password;
        const std::string* message;   // null: accepted
    } cases[] = {
        {"DEMO", "DEMO", nullptr},
        {"OFFDB", "BADPASSWD", &kMsgDisabled},
        {"DEMO", "DEMOX", &kMsgPassword},
        {"DEMO", "DEM", &kMsgPassword},
        {"NOBODY", "X", &kMsgUnknown},
    };
    for (const Case& k : cases) {
        // The flag changes only whether a box appears; the answer has to be the same with and
        // without it.
        for (bool boxes : {false, true}) {
            Rerecord();
            EXPECT_EQ(c.CheckUser(k.user, k.password, boxes), k.message == nullptr) << k.user << k.password;
            if (!k.message || !boxes) {
                EXPECT_TRUE(recorder_->Boxes().empty());
                continue;
            }
            ASSERT_EQ(recorder_->Boxes().size(), 1u);
            EXPECT_EQ(recorder_->Boxes()[0].text, *k.message + kDashes + k.user + "/***@TESTDB");
        }
    }
    // Checking other users must leave the connection's own user as it was.
    EXPECT_EQ(c.GetUserId(), 1);
}

TEST_F(KoConnTest, RaisedFailures)
{
    ScopedEntry<FreeFn> free(Functions().pfFreeDbHandler, &CountingFree);
    SetRegistryValue("BadServer", "server", "../x");
    struct Case {
        const char* name;
        const char* alias;
        const char* password;
        const char* faultLabel;
        // The status the library is made to answer. It is not always the code raised: a 10010 from
        // opening SYSDB comes out as 10004, while 10016 and 10017 come through unchanged.
        int32_t fault;
        std::string code;
        int32_t expected;
        std::vector<std::string> args;
        // The source line in KoConn where the error is raised. Moving code there shifts these
        // numbers, and they have to be updated with it.
        int32_t line;
        // Zero when the log-on fails before a handler exists, as with missing settings or a failed
        // CreateDbHandler; one for every later failure.
        size_t freed;
    } cases[] = {
        {"no settings", "nope", "secretpw", nullptr, 0, "", 10039, {"NOPE"}, 510, 0},
        {"InitUserEx", "testdb", "secretpw", "InitUserEx_8", 10017, "", 10017, {"TESTDB", "InitUserEx"}, 542, 1},
        {"CreateDbHandler", "testdb", "secretpw", "CreateDbHandler_4", 10016, "", 10016,
         {"TESTDB", "CreateDbHandler"}, 530, 0},
        {"bad server", "badserver", "secretpw", nullptr, 0, "", 10001, {"BADSERVER", "InitUserEx"}, 542, 1},
        {"SYSDB", "testdb", "demo", "OpenDbExA_16", 10010, "", 10004, {"TESTDB", "OpenTablespace: SYSDB"}, 571, 1},
        {"SetCode", "testdb", "demo", nullptr, 0, std::string(256, 'c'), 10001, {"TESTDB", "SetCode"}, 567, 1},
    };
    for (const Case& c : cases) {
        g_freed.clear();
        if (c.faultLabel)
            SetFault(c.faultLabel, c.fault);
        KoConn conn;
        Raised r = RaisedByLogon([&] { Logon(conn, c.alias, "demo", c.password, false, c.code); });
        // Done before the checks, so a fault set for this case cannot reach the next one even if
        // it was not used up.
        ClearFaults();
        EXPECT_EQ(r.code, c.expected) << c.name;
        EXPECT_EQ(r.args, c.args) << c.name;
        EXPECT_EQ(r.line, c.line) << c.name;
        EXPECT_EQ(r.file, "GenModules/KorCliStl/KoConn") << c.name;
        EXPECT_EQ(g_freed.size(), c.freed) << c.name;
        EXPECT_FALSE(conn.IsConnected()) << c.name;
        EXPECT_EQ(conn.GetHandler(), 10014) << c.name;
    }
    // These failures are reported by the exception alone; a box as well would tell the user twice.
    EXPECT_TRUE(recorder_->Boxes().empty());
}

TEST_F(KoConnTest, RefusalOnTheTerminal)
{
    // With the recorder gone the box is written to the terminal, which the next object redirects
    // into out.
    recorder_.reset();
    std::string out;
    {
        winapi::ScopedTerminal terminal(out);
        KoConn c;
        EXPECT_FALSE(Logon(c, "testdb", "nobody", "secretpw"));
    }
    // On the terminal the bytes become UTF-8, the line ends lose their carriage return and the
    // button is written as text. The exact comparison also shows that the password appears as
    // stars.
    EXPECT_EQ(out, "Ismeretlen felhaszn\xC3\xA1l\xC3\xB3n\xC3\xA9v!\n------\nNOBODY/***@TESTDB\n[*OK]\n");
}

TEST_F(KoConnTest, MissingEntries)
{
    auto& f = Functions();
    // One connection serves all blocks below, so each failed log-on also has to leave it fit for
    // the next.
    KoConn c;
    {
        // settings first: no client call before them
        ScopedEntry<CreateFn> none(f.pfCreateDbHandler, nullptr);
        // An alias without settings gives 10039 although the entry is missing too. Only an alias
        // with settings gets as far as the 10038 for the entry.
        EXPECT_EQ(RaisedByLogon([&] { Logon(c, "nope", "demo", "demo"); }).code, 10039);
        Raised r = RaisedByLogon([&] { Logon(c, "testdb", "demo", "demo"); });
        EXPECT_EQ(r.code, 10038);
        EXPECT_EQ(r.args, std::vector<std::string>{"pfCreateDbHandler"});
        EXPECT_EQ(r.line, 526);
    }
    {
        ScopedEntry<InitFn> none(f.pfInitUserEx, nullptr);
        ScopedEntry<CreateFn> count(f.pfCreateDbHandler, &CountingCreate);
        Raised r = RaisedByLogon([&] { Logon(c, "testdb", "demo", "demo"); });
        EXPECT_EQ(r.args, std::vector<std::string>{"pfInitUserEx"});
        EXPECT_EQ(r.line, 527);
        // Both entries are checked before the first call. Otherwise a handler would have been
        // created that the log-on could not use.
        EXPECT_EQ(g_created, 0);
    }
    {
        // a refusal shows its box before the missing entry is found
        ScopedEntry<FreeFn> none(f.pfFreeDbHandler, nullptr);
        Raised r = RaisedByLogon([&] { Logon(c, "testdb", "nobody", "x"); });
        EXPECT_EQ(r.args, std::vector<std::string>{"pfFreeDbHandler"});
        EXPECT_EQ(r.line, 549);
        EXPECT_EQ(recorder_->Boxes().size(), 1u);
        r = RaisedByLogon([&] { Logon(c, "testdb", "ghost", "ghost"); });
        EXPECT_EQ(r.args, std::vector<std::string>{"pfFreeDbHandler"});
        EXPECT_EQ(r.line, 578);
        // Still the one box from the call before: ghost is refused by the user table, and without
        // the dialog that shows none.
        EXPECT_EQ(recorder_->Boxes().size(), 1u);
    }
    {
        // an empty code never asks for SetCode
        ScopedEntry<decltype(FunctionLoader::pfSetCode)> none(f.pfSetCode, nullptr);
        EXPECT_TRUE(Logon(c, "testdb", "demo", "demo"));
        Raised r = RaisedByLogon([&] { Logon(c, "testdb", "demo", "demo", false, "abc"); });
        EXPECT_EQ(r.args, std::vector<std::string>{"pfSetCode"});
        EXPECT_EQ(r.line, 564);
        // The connection was logged on before this attempt. A failed new log-on does not bring the
        // old one back.
        EXPECT_FALSE(c.IsConnected());
    }
    {
        // The log-on has to succeed while the entry is still there; it is taken away only for the
        // Disconnect.
        ASSERT_TRUE(Logon(c, "testdb", "demo", "demo", false, "abc"));
        ScopedEntry<FreeFn> none(f.pfFreeDbHandler, nullptr);
        c.Disconnect();   // never throws
        EXPECT_FALSE(c.IsConnected());
        EXPECT_EQ(c.GetHandler(), 10014);
    }
}

TEST_F(KoConnTest, LongUserOrPasswordIsRefusedBeforeAnyCall)
{
    // With this entry missing, an attempt to create a handler would raise 10038. A plain false
    // therefore proves that the length was checked first.
    ScopedEntry<CreateFn> none(Functions().pfCreateDbHandler, nullptr);
    struct Case {
        std::string user, password;
        const std::string* message;
    } cases[] = {
        {std::string(32, 'u'), "x", &kMsgUnknown},
        {"demo", "SECRETPW" + std::string(24, 'p'), &kMsgPassword},
        {std::string(40, 'u'), "SECRETPW" + std::string(30, 'p'), &kMsgUnknown},   // the user first
    };
    for (const Case& c : cases) {
        Rerecord();
        KoConn conn;
        EXPECT_FALSE(Logon(conn, "testdb", c.user, c.password));
        ASSERT_EQ(recorder_->Boxes().size(), 1u);
        EXPECT_EQ(recorder_->Boxes()[0].text.substr(0, c.message->size()), *c.message);
        EXPECT_EQ(conn.GetHandler(), 10014);
    }
}

TEST_F(KoConnTest, CopiesAndAssignment)
{
    ScopedEntry<FreeFn> free(Functions().pfFreeDbHandler, &CountingFree);
    KoConn a;
    ASSERT_TRUE(Logon(a, "testdb", "demo", "demo"));
    int32_t copied = 0;
    {
        KoConn copy(a);
        ASSERT_TRUE(copy.IsConnected());
        copied = copy.GetHandler();
        // A copy logs on with a handler of its own. With a shared one, destroying the copy would
        // cut off the original.
        EXPECT_NE(copied, a.GetHandler());
        EXPECT_STREQ(copy.GetUserName(1), "DEMO");
        // Cleared as the last step before the copy goes out of scope, so the list holds only what
        // its destructor releases.
        g_freed.clear();
    }
    // the copy freed only its own handler
    EXPECT_EQ(g_freed, std::vector<int32_t>{copied});
    EXPECT_TRUE(a.IsConnected());
    EXPECT_STREQ(a.GetUserName(1), "DEMO");

    // a copy keeps the log-on messages
    KoConn fresh;
    KoConn copyOfFresh(fresh);
    EXPECT_FALSE(Logon(copyOfFresh, "testdb", "nobody", "x"));
    ASSERT_EQ(recorder_->Boxes().size(), 1u);
    EXPECT_EQ(recorder_->Boxes()[0].text.substr(0, kMsgUnknown.size()), kMsgUnknown);

    // assigned from a connection that then goes: no dangling table
    KoConn b;
    {
        KoConn gone;
        ASSERT_TRUE(Logon(gone, "testdb", "demo", "demo"));
        gone.Disconnect();
        b = gone;
    }
    // The source had already given up its table, so the assigned connection has to raise 10015 and
    // not read through an old pointer.
    EXPECT_EQ(RaisedByLogon([&] { b.GetUserName(1); }).code, 10015);

    // Reconnect to itself: the same user and alias over a new handler
    int32_t before = a.GetHandler();
    // Source and target are the same object, so user and alias have to survive the closing of the
    // old connection. The handler is noted beforehand to show that a new one was made.
    ASSERT_TRUE(a.Reconnect(a, false));
    EXPECT_NE(a.GetHandler(), before);
    EXPECT_STREQ(a.GetUser(), "DEMO");
    EXPECT_STREQ(a.GetAlias(), "TESTDB");
}

TEST_F(KoConnTest, DestructorWithoutLogonMakesNoCall)
{
    FunctionLoader& f = Functions();
    // Kept because the table is emptied below and later tests in this process need it filled again
    // from the same module.
    winapi::HMODULE module = f.module;
    {
        KoConn c;
        // Emptied while the connection is alive, so a destructor that called an entry without a
        // log-on would go through a null pointer.
        f.Clear();
    }
    f.ResolveAll(module);
    f.module = module;
    EXPECT_NE(f.pfFreeDbHandler, nullptr);
}

// ---- dialog flow ------------------------------------------------------------------

TEST_F(KoConnTest, DialogFlow)
{
    KoConn::dialogFactory = &MakeScripted;
    ScopedEntry<CreateFn> count(Functions().pfCreateDbHandler, &CountingCreate);
    {
        // cancel at once: no settings read (the alias has none), no client call
        g_script = {{false, "DEMO", "DEMO", "NOPE"}};
        KoConn c;
        EXPECT_FALSE(Logon(c, "nope", "demo", "demo", true));
        EXPECT_EQ(g_created, 0);
        EXPECT_EQ(KoConn::dialog, nullptr);
    }
    {
        // wrong password, then the right one; the callback runs once
        Rerecord();
        // Second block of the same test: SetUp has not run again, so the counters are reset by
        // hand along with the new script.
        g_prompts = 0;
        g_dialogs = 0;
        g_script = {{true, "demo", "badpasswd", "testdb"}, {true, "demo", "demo", "testdb"}};
        KoConn c;
        c.SetCallback(&CountCallback);
        // Called directly because Logon has no parameter for the title, which is found again as
        // log-on message 8.
        EXPECT_TRUE(c.Connect("testdb", "", "", true, "", nullptr, nullptr, nullptr, nullptr, nullptr, "Title",
                              true, nullptr));
        EXPECT_EQ(g_prompts, 2);
        EXPECT_EQ(g_dialogs, 1);
        // Two attempts but one call: the refused attempt does not run the callback.
        EXPECT_EQ(g_callbacks, 1);
        ASSERT_EQ(recorder_->Boxes().size(), 1u);
        EXPECT_EQ(recorder_->Boxes()[0].text, kMsgPassword + kDashes + "DEMO/***@TESTDB");
        EXPECT_EQ(KoConn::dialog, nullptr);
        EXPECT_EQ(c.GetUserId(), 1);
        EXPECT_EQ(c.GetLogonMessage(8), "Title");
    }
    {
        // a user the table refuses: box, then the prompt again
        Rerecord();
        g_prompts = 0;
        g_script = {{true, "ghost", "ghost", "testdb"}, {true, "demo", "demo", "testdb"}};
        KoConn c;
        EXPECT_TRUE(Logon(c, "testdb", "", "", true));
        EXPECT_EQ(g_prompts, 2);
        ASSERT_EQ(recorder_->Boxes().size(), 1u);
        EXPECT_EQ(recorder_->Boxes()[0].text, kMsgUnknown + kDashes + "GHOST/***@TESTDB");
    }
}

TEST_F(KoConnTest, TheStandInDialogCancels)
{
    // The factory is left at its default in this test. Nobody answers its dialog, so the log-on
    // ends before a handler is created.
    ScopedEntry<CreateFn> count(Functions().pfCreateDbHandler, &CountingCreate);
    KoConn c;
    EXPECT_FALSE(Logon(c, "testdb", "demo", "demo", true));
    EXPECT_EQ(g_created, 0);
    EXPECT_EQ(KoConn::dialog, nullptr);
}

TEST_F(KoConnTest, DialogFlowWithTheLogonDialog)
{
    using winapi::DialogStep;
    ScopedEntry<CreateFn> count(Functions().pfCreateDbHandler, &CountingCreate);
    {
        // A wrong password: the refusal box, then the dialog again with what was typed last.
        std::string userShown, passwordShown, databaseShown;
        // Only the password is typed. User and database are preset from the arguments of the
        // log-on, and the test reads them back in the second run.
        winapi::DialogScript first{DialogStep::Type(986, "badpasswd"), DialogStep::Click(winapi::IDOK)};
        // Inspects before it types, so it sees what the refused attempt left in the fields: 985 is
        // the user, 986 the password and 987 the database.
        winapi::DialogScript second{DialogStep::Inspect([&](winapi::HWND d) {
                                        char text[64] = {};
                                        winapi::GetWindowTextA(winapi::GetDlgItem(d, 985), text, sizeof text);
                                        userShown = text;
                                        winapi::GetWindowTextA(winapi::GetDlgItem(d, 986), text, sizeof text);
                                        passwordShown = text;
                                        winapi::GetWindowTextA(winapi::GetDlgItem(d, 987), text, sizeof text);
                                        databaseShown = text;
                                    }),
                                    DialogStep::Type(986, "demo"), DialogStep::Click(winapi::IDOK)};
        KoConn c;
        EXPECT_TRUE(Logon(c, "testdb", "demo", "", true));
        EXPECT_TRUE(first.Taken() && second.Taken());
        EXPECT_EQ(userShown, "DEMO");
        // Typed in lower case and shown again in upper case: the dialog is refilled with the
        // converted text.
        EXPECT_EQ(passwordShown, "BADPASSWD");
        EXPECT_EQ(databaseShown, "TESTDB");
        ASSERT_EQ(recorder_->Boxes().size(), 1u);
        EXPECT_EQ(recorder_->Boxes()[0].text, kMsgPassword + kDashes + "DEMO/***@TESTDB");
        EXPECT_EQ(KoConn::dialog, nullptr);
        EXPECT_EQ(c.GetUserId(), 1);
        // One handler for each attempt; the refused one is not used again.
        EXPECT_EQ(g_created, 2);
        const auto runs = recorder_->Dialogs();
        ASSERT_EQ(runs.size(), 2u);
        for (const auto& run : runs) {
            EXPECT_FALSE(run.forced);
            for (const auto& control : run.controls) {
                EXPECT_EQ(control.text.find("BADPASSWD"), std::string::npos) << control.id;
                // The password field reads back as plain text inside the dialog, but the recorder
                // has to see only stars. The check for a non-empty text keeps an empty field from
                // passing as masked.
                if (control.id == 986) {
                    EXPECT_FALSE(control.text.empty());
                    EXPECT_EQ(control.text.find_first_not_of('*'), std::string::npos) << control.text;
                }
            }
        }
    }
    {
        // Cancel at once: the alias's settings are never read, the library never called.
        Rerecord();
        // The block before left 2 here, so it has to go back to 0 for the check below to mean
        // anything.
        g_created = 0;
        winapi::DialogScript cancel{DialogStep::Escape()};
        KoConn c;
        EXPECT_FALSE(Logon(c, "nope", "demo", "demo", true));
        EXPECT_TRUE(cancel.Taken());
        EXPECT_EQ(g_created, 0);
        EXPECT_TRUE(recorder_->Boxes().empty());
    }
    {
        // Without a script, as in production: false at once.
        Rerecord();
        KoConn c;
        EXPECT_FALSE(Logon(c, "testdb", "demo", "demo", true));
        EXPECT_EQ(g_created, 0);
        ASSERT_EQ(recorder_->Dialogs().size(), 1u);
        EXPECT_FALSE(recorder_->Dialogs()[0].forced);
        EXPECT_EQ(KoConn::dialog, nullptr);
    }
}

// ---- the scramble key -------------------------------------------------------------

TEST_F(KoConnTest, SiteScrambleKey)
{
    // Creates a user whose table rows are scrambled with this key, next to the existing users
    // whose rows use the built-in one.
    Admin("add-user SITE SITE 50 --iterations 1000 --scramble-key 90817263");
    {
        KoConn c;
        EXPECT_FALSE(Logon(c, "testdb", "site", "site"));   // rows of another key
    }
    SetRegistryValue("", "scramblekey", "90817263");
    {
        KoConn c;
        ASSERT_TRUE(Logon(c, "testdb", "site", "site"));
        EXPECT_EQ(c.GetUserId(), 50);
        EXPECT_STREQ(c.GetUserName(50), "SITE");
        // One key applies to the whole table, so setting the site key locks out the users stored
        // under the other.
        EXPECT_FALSE(Logon(c, "testdb", "demo", "demo"));   // rows of the built-in key
    }
    // a key that is no key: nobody passes, nobody has a name
    KoConn c;
    // Logged on once while the key is good. The loop then changes the setting under the live
    // connection, which shows that CheckUser and GetUserName read the key anew on each call.
    ASSERT_TRUE(Logon(c, "testdb", "site", "site"));
    for (const std::string& bad : {std::string(), std::string("9081726a"), std::string(256, '1')}) {
        SetRegistryValue("", "scramblekey", bad);
        // Boxes are asked for, yet none may appear: a key that cannot be used refuses without a
        // message, as the last check of the test confirms.
        EXPECT_FALSE(c.CheckUser("SITE", "SITE", true)) << bad;
        EXPECT_STREQ(c.GetUserName(50), "") << bad;
    }
    // The same digits as a number instead of text. The value type has to match, so this is no key
    // either.
    SetRegistryDword("", "scramblekey", 90817263);
    EXPECT_FALSE(c.CheckUser("SITE", "SITE", true));
    EXPECT_TRUE(recorder_->Boxes().empty());
}

}  // namespace

TEST_F(KoConnTest, StoredNameTooLongForTheBufferGivesNoName)
{
    // a server whose SYSDB holds names of 48 bytes
    std::string cmd = std::string(RADIZURO_ADMIN) +
                      " print-schema sysdb | sed 's/\"NAME\"    type=\"c\" length=\"32\"/\"NAME\" type=\"c\" length=\"48\"/'" +
                      " > " + dir_ + "/wide.xml";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // sed succeeds even when its pattern matches nothing, so the widened length is looked for
    // separately. Otherwise a changed schema layout would leave the test running on the old size.
    ASSERT_EQ(std::system(("grep -q 'length=\"48\"' " + dir_ + "/wide.xml").c_str()), 0);
    Admin("--server wide init --sysdb " + dir_ + "/wide.xml");
    Admin("--server wide add-account ADMIN ADMIN --admin --iterations 1000");
    Admin("--server wide add-user V V 7 --iterations 1000");
    SetRegistryValue("Wide", "server", "wide");
    {
        FunctionLoader& f = Functions();
        int32_t h = 10014;
        ASSERT_EQ(f.pfCreateDbHandler(&h), 0);
        // Noted in the fixture's list right after creation, before an assertion further down can
        // end the test.
        logons_.push_back(h);
        RdzLogonRec rec{};
        rec.size = sizeof rec;
        rec.version = 4;
        std::strcpy(rec.user, "ADMIN");
        std::strcpy(rec.password, "ADMIN");
        std::strcpy(rec.server, "wide");
        ASSERT_EQ(f.pfInitUserEx(h, &rec), 0);
        DbDesc sysdb;
        // A fatal failure inside the helper returns only from the helper; this wrapper makes it
        // end the test too.
        ASSERT_NO_FATAL_FAILURE(DescribeRaw(h, kSysDb, "SYSDB", sysdb));
        RdzTable users(&sysdb, "DBUSER");
        // Both names fit the 48-byte column. The 40 letters exceed the connection's name buffer,
        // and the 31 letters are the longest that fit it with a closing zero.
        for (auto [id, length] : {std::pair<int32_t, size_t>{8, 40}, {9, 31}}) {
            std::string name(length, 'N');
            // Scrambled in place, since the table stores names in that form and GetUserName turns
            // them back.
            Scrambler().Scramble(static_cast<uint32_t>(name.size()), reinterpret_cast<uint8_t*>(name.data()));
            users.ClearRecBuffer();
            users.FieldByName("NAME").SetString(name);
            users.FieldByName("PSW").SetString("P");
            // The byte 1, not the character '1', which UserTableRefusalsWithTheDialog shows to
            // count as disabled.
            users.FieldByName("ENABLED").SetChar(1);
            users.FieldByName("USERID").SetLong(id);
            users.NewRec();
        }
    }
    KoConn c;
    ASSERT_TRUE(Logon(c, "wide", "v", "v"));
    EXPECT_STREQ(c.GetUserName(8), "");   // never a cut name
    EXPECT_EQ(std::string(c.GetUserName(9)), std::string(31, 'N'));
    EXPECT_STREQ(c.GetUserName(7), "V");
}

// ---- the client module (process-wide: each case in a child process) --------------

class KoConnModuleChild : public KoConnTest {
protected:
    void SetUp() override
    {
        // In a normal run the case is skipped, because switching the client module would change it
        // for every later test in the process.
        if (!std::getenv("KOCONN_MODULE_CASE"))
            GTEST_SKIP() << "run by KoConnModule.SwitchInChildProcesses";
        KoConnTest::SetUp();
    }
};

TEST_F(KoConnModuleChild, Case)
{
    // Cannot be null here: SetUp skips the test when the variable is not set.
    const std::string which = std::getenv("KOCONN_MODULE_CASE");
    FunctionLoader& f = Functions();
    winapi::HMODULE original = f.module;
    KoConn c;
    if (which == "default") {
        SetRegistryValue("TestDb", "clientmodulename", "RADIZURO.DLL");
        winapi::FaultPlan plan;
        // Loading is made to fail, so the log-on succeeds only if it sees that the module named is
        // already in use. The upper-case spelling shows that case does not matter for this.
        winapi::FaultPlan::Fail("LoadLibraryA", 126);
        EXPECT_TRUE(Logon(c, "testdb", "demo", "demo"));
        EXPECT_EQ(f.module, original);
    } else if (which == "alt") {
        SetRegistryValue("TestDb", "clientmodulename", "radizuro_alt.dll");
        ASSERT_TRUE(Logon(c, "testdb", "demo", "demo"));
        EXPECT_NE(f.module, original);
        std::string alt = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                          "/../lib/libradizuro_alt.so";
        // RTLD_NOLOAD gives a handle only for a library that is already loaded, so a result proves
        // that the log-on loaded it. The call also adds a reference, which the dlclose below
        // returns.
        void* handle = dlopen(alt.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        // The module alone is not enough: the function table must have been filled again from the
        // new library.
        EXPECT_EQ(reinterpret_cast<void*>(f.pfCreateDbHandler), dlsym(handle, "CreateDbHandler_4"));
        dlclose(handle);
        EXPECT_EQ(c.GetUserId(), 1);
    } else if (which == "cwd" || which == "up") {
        // Two names that must not be loaded: this one leaves the library directory by a relative
        // path, and the other names a file found only in the current directory.
        std::string name = "..\\lib\\radizuro_alt.dll";
        if (which == "cwd") {
            std::string lib = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                              "/../lib/libradizuro.so";
            // A real library is placed there, so the refusal comes from where it lies and not from
            // a missing file.
            std::filesystem::copy_file(lib, dir_ + "/libradizuro_cwd.so");
            ASSERT_EQ(chdir(dir_.c_str()), 0);
            name = "radizuro_cwd.dll";
        }
        SetRegistryValue("TestDb", "clientmodulename", name);
        ScopedEntry<CreateFn> count(f.pfCreateDbHandler, &CountingCreate);
        try {
            Logon(c, "testdb", "demo", "demo");
            ADD_FAILURE() << "no exception";
        } catch (const DbDescError&) {
            // Caught apart from the base handler because a client error would be the wrong kind
            // here, even if its code happened to match.
            ADD_FAILURE() << "a client error";
        } catch (const KorExceptBase& e) {
            EXPECT_EQ(e.GetErrorCode(), 21);
            EXPECT_STREQ(e.GetAddText(), name.c_str());
            EXPECT_EQ(e.GetErrPos().line, 517);
        }
        EXPECT_EQ(g_created, 0);
        // A refused name leaves the old module in place, so other connections keep working.
        EXPECT_EQ(f.module, original);
    } else {
        // A misspelt case name fails instead of passing with nothing tested.
        ADD_FAILURE() << "unknown case " << which;
    }
}

TEST(KoConnModule, SwitchInChildProcesses)
{
    // Resolved here and not in the command, where /proc/self would mean the shell or the program
    // it starts.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* which : {"default", "alt", "cwd", "up"}) {
        // The filter selects only the child case, so the child does not run this test and start
        // children of its own. Its output is dropped; to see why a case fails, run the binary by
        // hand with the variable set.
        std::string cmd = std::string("KOCONN_MODULE_CASE=") + which + " " + self +
                          " --gtest_filter=KoConnModuleChild.Case >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << which;
    }
}
