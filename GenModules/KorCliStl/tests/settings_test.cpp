/*
 * Runs KoConn's reading, writing, listing and deleting of aliases against a registry held in a
 * text file, and compares the 251-byte logon record byte by byte. Most tests call Use with
 * registry text, which writes the file and opens a registry scope on it for KoConn to work in.
 * Expected records start from Fixed, the bytes that do not come from the key, and the key's values
 * are laid over them at their offsets. A scope is closed before the next one opens and before the
 * directory is removed.
 */
#include "KoConn.h"

#include "winapi/kernel.h"
#include "winapi/registry.h"
#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A registry file of the test's own in a fresh directory.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/koconn-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/registry.reg";
    }
    void TearDown() override
    {
        reg_.reset();
        std::filesystem::remove_all(dir_);
    }

    void Use(const std::string& text)
    {
        reg_.reset();   // one registry scope at a time
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when the scope opens it.
        std::ofstream(path_, std::ios::binary) << "REGEDIT4\n\n" << text;
        reg_ = std::make_unique<winapi::ScopedRegistry>(path_);
    }

    std::string FileText() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static std::vector<uint8_t> RecBytes(const RdzLogonRec& r)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&r);
        return std::vector<uint8_t>(p, p + sizeof r);
    }

    // What every record read from a key holds besides the key's values.
    static std::vector<uint8_t> Fixed()
    {
        std::vector<uint8_t> b(251, 0);
        // 0xFB is 251, the record's own size, and the 4 after it is the version.
        b[0] = 0xFB;
        b[4] = 4;
        char computer[16] = {};
        winapi::DWORD size = sizeof computer;
        if (winapi::GetComputerNameA(computer, &size))
            std::memcpy(&b[40], computer, std::strlen(computer));
        uint32_t pid = winapi::GetCurrentProcessId();
        std::memcpy(&b[203], &pid, 4);
        return b;
    }

    std::string dir_;
    std::string path_;
    std::unique_ptr<winapi::ScopedRegistry> reg_;
};

const char kRoot[] = "[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\";

TEST_F(SettingsTest, RecordBytesOfEveryValue)
{
    Use(std::string(kRoot) +
        "TestDb]\n\"service\"=\"svc\"\n\"server\"=\"local\"\n\"defaultuser\"=\"ANY\"\n\"openmode\"=\"rw\"\n"
        "\"useblob\"=dword:00000001\n\"timeout\"=dword:0000001e\n\"enableevents\"=dword:00000001\n"
        "\"uselock\"=dword:00000000\n\"regdbpages\"=dword:0000012c\n\"regowlpages\"=dword:00000007\n");
    KoConn c;
    RdzLogonRec rec;
    std::memset(&rec, 0xCC, sizeof rec);   // nothing stale may survive
    ASSERT_TRUE(c.ReadSettings("TESTDB", &rec));

    std::vector<uint8_t> expected = Fixed();
    auto put = [&](size_t at, const char* text) { std::memcpy(&expected[at], text, std::strlen(text)); };
    put(8, "ANY");
    put(72, "local");
    put(104, "svc");
    put(168, "rw");
    expected[200] = 1;
    expected[201] = 0;
    expected[202] = 1;
    expected[207] = 0x1E;
    // 300 pages are 0x12C, stored low byte first: 0x2C, then 0x01.
    expected[243] = 0x2C;
    expected[244] = 0x01;
    expected[247] = 7;
    EXPECT_EQ(RecBytes(rec), expected);
    EXPECT_STREQ(c.GetService(), "svc");
    EXPECT_EQ(c.GetClientModule(), "radizuro.dll");
}

TEST_F(SettingsTest, ValueForms)
{
    // A text field has 32 bytes: 31 characters and their zero fit, while 32 characters would need
    // 33 and leave the field zero.
    const std::string s31(31, 's');
    const std::string s32(32, 's');
    std::string over260;
    for (int i = 0; i < 261; ++i)
        over260 += i ? ",01" : "01";
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        std::string values;
        // Offset and expected bytes. Values are taken raw whatever their type, so the text "1"
        // puts 0x31 into useblob where a dword puts 1.
        std::vector<std::pair<size_t, Bytes>> set;   // every other byte as for an empty key
    } cases[] = {
        {"server of 31", "\"server\"=\"" + s31 + "\"\n", {{72, Bytes(31, 's')}}},
        {"server of 32", "\"server\"=\"" + s32 + "\"\n", {}},
        {"useblob dword", "\"useblob\"=dword:00000001\n", {{200, {1}}}},
        {"useblob text", "\"useblob\"=\"1\"\n", {{200, {0x31}}}},
        // a short value after a longer one: no stale bytes of the earlier read
        {"timeout of one byte", "\"useblob\"=hex:07,08,09,0a\n\"timeout\"=hex:05\n", {{200, {7}}, {207, {5, 0, 0, 0}}}},
        {"text without its zero", "\"server\"=\"abcdefgh\"\n\"openmode\"=hex:72,77\n",
         {{72, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}}, {168, {'r', 'w', 0}}}},
        {"value over 260 bytes", "\"regdbpages\"=hex(3):" + over260 + "\n", {}},
        {"no values", "", {}},
    };
    for (const Case& c : cases) {
        Use(std::string(kRoot) + "TESTDB]\n" + c.values);
        KoConn conn;
        // Left unset, so the comparison below holds only if ReadSettings fills the whole record.
        RdzLogonRec rec;
        ASSERT_TRUE(conn.ReadSettings("TESTDB", &rec)) << c.name;
        std::vector<uint8_t> expected = Fixed();
        for (const auto& [at, bytes] : c.set)
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(RecBytes(rec), expected) << c.name;
        EXPECT_EQ(conn.GetClientModule(), "radizuro.dll") << c.name;
    }
}

TEST_F(SettingsTest, AliasNamesAndClientModule)
{
    Use(std::string(kRoot) + "TestDb]\n\"service\"=\"one\"\n\"clientmodulename\"=\"other.dll\"\n" + kRoot +
        "Second]\n\"clientmodulename\"=\"\"\n");
    KoConn c;
    RdzLogonRec rec;
    EXPECT_TRUE(c.ReadSettings("TESTDB", &rec));   // any case
    EXPECT_EQ(c.GetClientModule(), "other.dll");
    EXPECT_TRUE(c.ReadSettings("second", &rec));
    EXPECT_EQ(c.GetClientModule(), "other.dll");   // an empty name changes nothing
    EXPECT_STREQ(c.GetService(), "one");           // nor does a missing service
    EXPECT_FALSE(c.ReadSettings("NOPE", &rec));
    // A failed read clears the record completely, even the size and version that a successful one
    // fills in.
    EXPECT_EQ(RecBytes(rec), std::vector<uint8_t>(251, 0));
}

TEST_F(SettingsTest, EmptyAndNestedAliasesAreNoAliases)
{
    // Both names lead to keys present in this text: the empty one to the root itself, which holds
    // scramblekey, and A\B to a nested key. They must be refused by their form, or a delete with
    // an empty name could reach the root and the aliases under it.
    const std::string text = "[HKEY_LOCAL_MACHINE\\software\\zudavedezor]\n\"scramblekey\"=\"12345678\"\n\n" +
                             std::string(kRoot) + "A\\B]\n\"server\"=\"nested\"\n";
    Use(text);
    const std::string before = FileText();
    KoConn c;
    RdzLogonRec rec{};
    for (const char* alias : {"", "A\\B"}) {
        EXPECT_FALSE(c.ReadSettings(alias, &rec)) << alias;
        EXPECT_EQ(rec.server[0], 0) << alias;
        EXPECT_FALSE(c.DeleteSettings(alias)) << alias;
        EXPECT_FALSE(c.WriteSettings(alias, &rec)) << alias;
    }
    EXPECT_EQ(FileText(), before);
}

TEST_F(SettingsTest, WriteThenReadGivesTheRecordBack)
{
    Use("");
    KoConn c;
    c.SetClientModule("radizuro_alt.dll");
    RdzLogonRec rec;
    std::memset(&rec, 0, sizeof rec);
    // every byte of the record set, texts of 31 characters
    uint8_t* p = reinterpret_cast<uint8_t*>(&rec);
    // The letters repeat after 26 bytes but the fields are 32 wide, so the texts start
    // differently: server (offset 72) with 'u', service (104) with 'a', password (211) with 'd'. A
    // value stored under the wrong name would show, and the password cannot be mistaken for
    // another text in the file.
    for (size_t i = 0; i < sizeof rec; ++i)
        p[i] = static_cast<uint8_t>('a' + i % 26);
    for (char* field : {rec.user, rec.computer, rec.server, rec.service, rec.empty, rec.openMode, rec.password})
        field[31] = 0;
    rec.size = sizeof rec;
    rec.version = 4;
    ASSERT_TRUE(c.WriteSettings("NEWALIAS", &rec));

    // A second connection has only the registry to read from, so the module name must have been
    // stored with the alias.
    KoConn d;
    RdzLogonRec back;
    ASSERT_TRUE(d.ReadSettings("newalias", &back));
    EXPECT_EQ(d.GetClientModule(), "radizuro_alt.dll");
    std::vector<uint8_t> a = RecBytes(rec);
    std::vector<uint8_t> b = RecBytes(back);
    std::vector<uint8_t> fixed = Fixed();
    // These ranges do not come back from the key: computer (40), process id (203), empty (136) and
    // password (211). They read as in Fixed, so the expected record takes them from there.
    for (auto [at, width] : {std::pair<size_t, size_t>{40, 32}, {203, 4}, {136, 32}, {211, 32}}) {
        auto from = fixed.begin() + static_cast<std::ptrdiff_t>(at);
        std::copy_n(from, width, a.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                       b.begin() + static_cast<std::ptrdiff_t>(at + width)),
                  std::vector<uint8_t>(fixed.begin() + static_cast<std::ptrdiff_t>(at),
                                       fixed.begin() + static_cast<std::ptrdiff_t>(at + width)));
    }
    EXPECT_EQ(b, a);
    // the password never reaches the file
    EXPECT_EQ(FileText().find(std::string(rec.password)), std::string::npos);
}

TEST_F(SettingsTest, AFailedWriteIsReportedAndTheOthersAreWritten)
{
    Use("");
    KoConn c;
    RdzLogonRec rec{};
    std::strcpy(rec.server, "srv");
    rec.timeout = 9;
    rec.regOwlPages = 3;
    winapi::FaultPlan plan;
    // A single value write fails and the later ones work, so a writer that gave up at the first
    // error would lose server, timeout and regowlpages.
    winapi::FaultPlan::Fail("RegSetValueExA", 5).Times(1);
    EXPECT_FALSE(c.WriteSettings("W", &rec));
    winapi::FaultPlan::Clear();
    RdzLogonRec back;
    ASSERT_TRUE(c.ReadSettings("W", &back));
    EXPECT_STREQ(back.server, "srv");
    // The braces make a copy: the macro binds its arguments by reference, which a packed field at
    // offset 207 does not allow.
    EXPECT_EQ(uint32_t{back.timeout}, 9u);
    EXPECT_EQ(uint32_t{back.regOwlPages}, 3u);
    EXPECT_EQ(FileText().find("\"service\""), std::string::npos);   // the first write failed
}

TEST_F(SettingsTest, ListingFindingAndDeleting)
{
    // Stored out of order and in mixed case. The list comes back sorted without regard to case; by
    // plain byte order alpha would follow Gamma. Delta's value begins with "local" but has 35
    // characters, so it must not match a search for the whole text.
    Use(std::string(kRoot) + "Beta]\n\"server\"=\"LOCAL\"\n" + kRoot + "alpha]\n\"server\"=\"local\"\n" + kRoot +
        "Gamma]\n\"server\"=\"other\"\n" + kRoot + "Delta]\n\"server\"=\"local" + std::string(30, 'x') + "\"\n");
    KoConn c;
    StrVector all;
    all.push_back("KEPT");
    c.GetAliases(&all);
    EXPECT_EQ(all, (StrVector() << "KEPT" << "alpha" << "Beta" << "Delta" << "Gamma"));

    StrVector local;
    c.FindAlias(&local, "SERVER", "LOCAL");
    EXPECT_EQ(local, (StrVector() << "alpha" << "Beta"));
    StrVector every;
    // An empty text matches all four aliases, though their servers differ.
    c.FindAlias(&every, "server", "");
    EXPECT_EQ(every.size(), 4u);
    StrVector none;
    c.FindAlias(&none, "nosuchvalue", "x");
    EXPECT_TRUE(none.empty());

    EXPECT_TRUE(c.DeleteSettings("GAMMA"));
    EXPECT_FALSE(c.DeleteSettings("GAMMA"));
    StrVector after;
    c.GetAliases(&after);
    EXPECT_EQ(after, (StrVector() << "alpha" << "Beta" << "Delta"));
}

TEST_F(SettingsTest, NoRegistryLeavesTheListAlone)
{
    reg_.reset();
    // The directory is fresh, so this file does not exist; listing and finding must then neither
    // clear the list nor add to it.
    reg_ = std::make_unique<winapi::ScopedRegistry>(dir_ + "/missing.reg");
    KoConn c;
    StrVector list;
    list.push_back("X");
    c.GetAliases(&list);
    c.FindAlias(&list, "server", "local");
    EXPECT_EQ(list, StrVector() << "X");
    EXPECT_FALSE(c.DeleteSettings("X"));
}

TEST_F(SettingsTest, TheDemoRegistryFile)
{
    reg_.reset();
    // This file lies in the source tree and TearDown does not remove it, so the test keeps to
    // calls that read.
    reg_ = std::make_unique<winapi::ScopedRegistry>(std::string(PELMORA_SOURCE_DIR) + "/scripts/demo-registry.reg");
    KoConn c;
    StrVector found;
    c.FindAlias(&found, "defaultuser", "demo");
    EXPECT_EQ(found, StrVector() << "DEMO");
    RdzLogonRec rec;
    ASSERT_TRUE(c.ReadSettings("DEMO", &rec));
    EXPECT_STREQ(rec.service, "local");
    EXPECT_STREQ(rec.server, "local");
    EXPECT_STREQ(rec.user, "DEMO");
    EXPECT_EQ(uint32_t{rec.timeout}, 30u);
    EXPECT_EQ(c.GetClientModule(), "radizuro.dll");
}

}  // namespace
