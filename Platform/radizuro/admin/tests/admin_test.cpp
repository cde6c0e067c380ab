// radizuro-admin, run in-process against a store in a temporary directory.
#include "admin.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "radizuro.h"
#include "store.h"

namespace {

// What one run of the tool left behind: its exit code and the complete text of both streams.
struct Result {
  int code;
  std::string out, err;
};

// Gives each test an empty directory of its own and runs the tool there through Run. No server is
// named by default, so the store is local.sqlite in that directory, which Query then reads
// directly and ServerParam through the client calls.
class AdminTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/rdz-admin-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Puts --data-dir in front of the arguments, which works because options may precede the
  // command. With an empty list the run still has no command. A "-" password finds the end of
  // input unless the caller supplies a line.
  Result Admin(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--data-dir", dir_});
    std::ostringstream out, err;
    std::istringstream in(input);
    int code = rdz::admin::Run(args, out, err, in);
    return {code, out.str(), err.str()};
  }

  // A failed ASSERT leaves this helper, not the test that called it, so the test goes on and
  // reports further failures.
  void Init() {
    Result r = Admin({"init"});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  // Sends the shipped schema through print-schema, a file and load, so tests that start here also
  // cover that round trip.
  void InitAppright() {
    Init();
    Result r = Admin({"load", Write("a.xml", ShippedAppright())});
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // Helpers that return a value use EXPECT, because the ASSERT macros need a function returning
  // void.
  std::string ShippedAppright() {
    Result r = Admin({"print-schema", "appright"});
    EXPECT_EQ(r.code, 0);
    return r.out;
  }

  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is used. Binary mode keeps the bytes as given, and an existing file of that name is
    // overwritten.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Rows of a query on the store file, columns joined by '|', blobs in hex.
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Read-only, so a query can neither create a missing store nor change the one under test.
    EXPECT_EQ(sqlite3_open_v2((dir_ + "/local.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // When the statement could not be prepared, st is null and the result is simply empty.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += '|';
        if (sqlite3_column_type(st, i) == SQLITE_BLOB) {
          const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
          // Room for two digits and the terminating zero.
          char hex[4];
          for (int k = 0; k < sqlite3_column_bytes(st, i); ++k) {
            snprintf(hex, sizeof hex, "%02X", p[k]);
            row += hex;
          }
        } else {
          row += reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        }
      }
      rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  // A parameter as a logged-on program reads it (account READER/PW).
  std::string ServerParam(const char* name) {
    // Points the client library at the store of this test; the variable is removed again at the
    // end so that it does not reach later tests. The caller must have added the account READER
    // with password PW, or the logon fails.
    EXPECT_EQ(setenv("RADIZURO_DATA", dir_.c_str(), 1), 0);
    int32_t h = 0;
    EXPECT_EQ(CreateDbHandler_4(&h), RDZ_OK);
    RdzLogonRec rec;
    // The record is cleared before its size and the two names are filled in, so the remaining
    // fields are zero.
    std::memset(&rec, 0, sizeof rec);
    rec.size = RDZ_LOGONREC_SIZE;
    std::snprintf(rec.user, sizeof rec.user, "READER");
    std::snprintf(rec.password, sizeof rec.password, "PW");
    EXPECT_EQ(InitUserEx_8(h, &rec), RDZ_OK);
    char* text = nullptr;
    // Stays in place when the parameter cannot be read, so the caller's comparison fails with a
    // clear text.
    std::string value = "<absent>";
    // Copies the text before its buffer is released below.
    if (GetServerParam_12(h, name, &text) == RDZ_OK) value = text;
    FreePtr_4(text);
    FreeDbHandler_4(h);
    unsetenv("RADIZURO_DATA");
    return value;
  }

  // Serves as a snapshot of the store: databases with row counts, counters, parameter names and
  // users. Comparing it before and after a command shows whether anything visible changed, but not
  // whether a value inside a row did.
  std::string Listing() {
    Result r = Admin({"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }

  std::string dir_;
};

// Each file must be refused with exit 2 and a message that starts with its path, line and column,
// while the store stays as it was.
TEST_F(AdminTest, MalformedFilesExitTwoWithThePositionAndChangeNothing) {
  InitAppright();
  const std::string before = Listing();
  struct Case {
    const char* what;
    std::string text;
    std::string where;  // expected start of the message after the file name
  };
  // Lines and columns count from 1: in the second case the attribute owner starts at column 32.
  // Cases ending in a bare ": " fix the position and leave the wording open. Field and database
  // names match without regard to case, so "a" repeats "A" and "appright" is taken. In the
  // compound case the pairs (2,1) and (2,3) differ, so Pair holds, and BC over B alone is what the
  // second row breaks.
  std::vector<Case> cases = {
      {"not well formed", "<database name=\"X\" number=\"30\">\n<table name=\"T\">\n</database>\n", ":3:1: not well-formed"},
      {"unknown attribute", "<database name=\"X\" number=\"30\" owner=\"me\"/>\n", ":1:32: unknown attribute"},
      {"duplicate field", "<database name=\"X\">\n<table name=\"T\">\n<field name=\"A\" type=\"l\"/>\n<field name=\"a\" type=\"l\"/>\n</table>\n</database>\n", ":4:1: table T has a second"},
      {"row does not fit", "<database name=\"X\">\n<table name=\"T\">\n<field name=\"A\" type=\"s\"/>\n<row A=\"99999\"/>\n</table>\n</database>\n", ":4:6: value"},
      {"number taken", "<database name=\"OTHER\" number=\"20\">\n<table name=\"T\"><field name=\"A\" type=\"l\"/></table>\n</database>\n", ":1:1: "},
      {"name taken", "<database name=\"appright\" number=\"31\">\n<table name=\"T\"><field name=\"A\" type=\"l\"/></table>\n</database>\n", ":1:1: "},
      {"definition for an existing database", "<database name=\"APPRIGHT\">\n<table name=\"NEW\">\n<field name=\"A\" type=\"l\"/>\n</table>\n</database>\n", ":1:1: database APPRIGHT exists"},
      {"rows for a missing table", "<database name=\"APPRIGHT\">\n<table name=\"NOPE\">\n<row A=\"1\"/>\n</table>\n</database>\n", ":2:1: "},
      {"row for a missing field", "<database name=\"APPRIGHT\">\n<table name=\"APPLICATION\">\n<row APP_ID=\"5\" COLOUR=\"red\"/>\n</table>\n</database>\n", ":3:17: "},
      {"rows for a missing database", "<database name=\"NODB\">\n<table name=\"T\">\n<row A=\"1\"/>\n</table>\n</database>\n", ":1:1: "},
      {"seed rows repeating a key", "<database name=\"X\">\n<table name=\"t\">\n<field name=\"a\" type=\"l\" key=\"u\"/>\n<row A=\"1\"/>\n  <row a=\"1\"/>\n</table>\n</database>\n", ":5:3: a row of table T repeats the value of the unique key A"},
      {"seed rows repeating a compound key", "<database name=\"X\">\n<table name=\"T\">\n<field name=\"A\" type=\"l\" key=\"u\"/>\n<field name=\"B\" type=\"l\"/>\n<key name=\"Pair\" kind=\"u\" fields=\"B A\"/>\n<key name=\"BC\" kind=\"u\" fields=\"B\"/>\n<row A=\"1\" B=\"2\"/><row A=\"3\" B=\"2\"/>\n</table>\n</database>\n", ":7:19: a row of table T repeats the value of the unique key BC"},
      {"rows for a database repeating a key", "<database name=\"APPRIGHT\">\n<table name=\"APPLICATION\">\n<row APP_ID=\"7\" APP_SHORTNAME=\"DEMO\"/>\n<row APP_ID=\"8\" APP_SHORTNAME=\"DEMO\"/>\n</table>\n</database>\n", ":4:1: a row of table APPLICATION repeats the value of the unique key APP_SHORTNAME"},
  };
  // The database element is level 1, so table number 256 is level 257, the first one too deep.
  // Each tag has 7 characters, which puts it at column 255 * 7 + 1 = 1786.
  std::string deep = "<database name=\"X\">\n";
  for (int i = 1; i < 50000; ++i) deep += "<table>";
  cases.push_back({"50000 levels, never closed", deep, ":2:1786: elements nest deeper than 256 levels"});
  // The same text with its tables closed must give the same error, as the limit is hit long before
  // the closing tags.
  for (int i = 1; i < 50000; ++i) deep += "</table>";
  cases.push_back({"50000 levels", deep + "\n</database>\n", ":2:1786: elements nest deeper than 256 levels"});
  for (const Case& c : cases) {
    std::string path = Write("bad.xml", c.text);
    Result r = Admin({"load", path});
    EXPECT_EQ(r.code, 2) << c.what << ": " << r.err;
    // A find from the back limited to position 0 tests for a prefix, so nothing may be printed
    // before the path.
    EXPECT_EQ(r.err.rfind(path + c.where, 0), 0u) << c.what << ": " << r.err;
    EXPECT_EQ(Listing(), before) << c.what;
  }
  // A directory and a device exist but cannot be parsed as files. As no text was read, the
  // position is 0:0.
  for (const std::string& path : {dir_, std::string("/dev/null")}) {
    Result r = Admin({"load", path});
    EXPECT_EQ(r.code, 2) << path;
    EXPECT_EQ(r.err, path + ":0:0: not a regular file\n");
  }
  EXPECT_EQ(Listing(), before);
}

// Runs a load whose last file fails in the store, then one whose last file does not parse, and
// finally one that succeeds, all from the same starting point.
TEST_F(AdminTest, LoadOfTwoFilesIsAllOrNothing) {
  InitAppright();
  const std::string before = Listing();
  // Valid on its own, so its database would appear in the listing if a failed load left anything
  // behind.
  std::string good = Write("good.xml",
                           "<database name=\"EXTRA\" number=\"40\">\n<table name=\"T\">\n"
                           "<field name=\"A\" type=\"l\" key=\"u\"/>\n<row A=\"1\"/>\n</table>\n"
                           "<counter name=\"EXTRA_T\" table=\"T\" field=\"A\"/>\n</database>\n");
  // Parses, but duplicates the unique APP_SHORTNAME of the store's row.
  std::string rows1 = Write("rows1.xml",
                            "<database name=\"APPRIGHT\">\n<table name=\"APPLICATION\">\n"
                            "<row APP_ID=\"1\" APP_SHORTNAME=\"DEMO\"/>\n</table>\n</database>\n");
  // APP_ID differs from that of rows1, so the repeated APP_SHORTNAME is the one conflict.
  std::string rows2 = Write("rows2.xml",
                            "<database name=\"APPRIGHT\">\n<table name=\"APPLICATION\">\n"
                            "<row APP_ID=\"2\" APP_SHORTNAME=\"DEMO\"/>\n</table>\n</database>\n");
  Result r = Admin({"load", good, rows1, rows2});
  EXPECT_EQ(r.code, 2) << r.err;
  // The message must name the file that failed, not the ones loaded before it.
  EXPECT_NE(r.err.find("rows2.xml"), std::string::npos) << r.err;
  EXPECT_EQ(Listing(), before);
  // The table name is made of t, the database number and the table's own name. Zero rows shows
  // that the row of rows1 was taken back.
  EXPECT_EQ(Query("SELECT count(*) FROM t20_APPLICATION"), std::vector<std::string>{"0"});

  // A second file that does not parse: nothing of the first is loaded either.
  r = Admin({"load", good, Write("broken.xml", "<database name=\"APPRIGHT\">\n<table")});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(Listing(), before);

  // The same two files load once the faulty one is gone, which shows that they were not the cause
  // of the failures above.
  r = Admin({"load", good, rows1});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(Listing(), before);
  // The character field comes back as a blob: 44454D4F is DEMO in hex.
  EXPECT_EQ(Query("SELECT APP_ID, APP_SHORTNAME FROM t20_APPLICATION"), std::vector<std::string>{"1|44454D4F"});
}

// Compares the stored bytes themselves, with the key taken from a separate option, an inline
// option and the environment.
TEST_F(AdminTest, AddDbUserWritesScrambledBytes) {
  Init();
  Result r = Admin({"add-dbuser", "ab", "-", "7", "--scramble-key", "12345678"}, "secret1\n");
  ASSERT_EQ(r.code, 0) << r.err;
  // The password typed on standard input must not be echoed in the success message.
  EXPECT_EQ(r.out.find("SECRET1"), std::string::npos);
  r = Admin({"add-dbuser", "ADMIN", "x", "8", "--disabled", "--scramble-key=12345678"});
  ASSERT_EQ(r.code, 0) << r.err;
  // No --scramble-key follows, so this key is used. It is removed after the run, and a later call
  // without the option falls back to the built-in key.
  ASSERT_EQ(setenv("RADIZURO_SCRAMBLE_KEY", "90817263", 1), 0);
  r = Admin({"add-dbuser", "admin", "y", "9"});
  unsetenv("RADIZURO_SCRAMBLE_KEY");
  ASSERT_EQ(r.code, 0) << r.err;
  // Scrambling keeps the length: AB gives two bytes and SECRET1 seven. ADMIN is stored twice
  // because different keys give different bytes, which leaves the name unique. The typeof column
  // checks that ENABLED is kept as an integer.
  EXPECT_EQ(Query("SELECT USERID, NAME, PSW, typeof(ENABLED), ENABLED FROM t19_DBUSER ORDER BY USERID"),
            (std::vector<std::string>{"7|A090|A95168252A5162|integer|1", "8|A011A99472|2C|integer|0",
                                      "9|A0444DA49C|AC|integer|1"}));

  // Duplicates of USERID or of the scrambled name are refused.
  EXPECT_EQ(Admin({"add-dbuser", "OTHER", "x", "7"}).code, 2);
  // The key has to be the one used for "ab" above; with another the bytes would differ and the
  // name would not count as taken. USERID 10 is free, so the name alone causes the refusal.
  EXPECT_EQ(Admin({"add-dbuser", "AB", "x", "10", "--scramble-key", "12345678"}).code, 2);
  EXPECT_EQ(Query("SELECT count(*) FROM t19_DBUSER"), std::vector<std::string>{"3"});
}

// Checks which exit code each kind of mistake gets, and that none of them alters the store.
TEST_F(AdminTest, RefusesBadArguments) {
  Init();
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Grouped by exit code. Names and passwords of 32 bytes are one over the limit. A known option
  // on the wrong command is 1 even though init would fail with 3 here, because options are checked
  // first. The last case is 2 and not 3 because load parses its files before it opens the store.
  const std::vector<Case> cases = {
      {{}, 1},
      {{"frobnicate"}, 1},
      {{"add-user", "A", "B"}, 1},
      {{"dump", "SYSDB"}, 1},
      {{"init", "--iterations", "5"}, 1},
      {{"add-user", "", "PW", "1"}, 2},
      {{"add-user", std::string(32, 'U'), "PW", "1"}, 2},
      {{"add-user", "U", std::string(32, 'P'), "1"}, 2},
      {{"add-user", "U", "PW", "1x"}, 2},
      {{"add-account", "U", "PW", "--iterations", "0"}, 2},
      {{"add-dbuser", "U", "PW", "1", "--scramble-key", "12ab"}, 2},
      {{"--server", "../x", "list"}, 2},
      {{"set-param", "", "v"}, 2},
      {{"dump", "SYSDB", "NOPE"}, 2},
      {{"dump", "NODB", "T"}, 2},
      {{"print-schema", "other"}, 2},
      {{"init"}, 3},
      {{"--server", "elsewhere", "list"}, 3},
      {{"--server", "elsewhere", "load", "/nonexistent.xml"}, 2},
  };
  const std::string before = Listing();
  for (const Case& c : cases) {
    Result r = Admin(c.args);
    // Joins the arguments so that a failure shows which case it belongs to.
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.code, c.code) << shown << r.err;
    // A refusal must also say something, not just return its code.
    EXPECT_FALSE(r.err.empty()) << shown;
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(AdminTest, AddUserMakesAccountAndDbUser) {
  Init();
  Result r = Admin({"add-user", "joe", "-", "12", "--iterations", "1000"}, "pw\n");
  ASSERT_EQ(r.code, 0) << r.err;
  // USERID 13 is free, so the refusal comes from the account name, which matches once it is in
  // upper case.
  EXPECT_EQ(Admin({"add-user", "JOE", "x", "13", "--iterations", "1000"}).code, 2);  // account taken
  // After "--" the password --pw is an argument and not an unknown option; the real option has to
  // stand before it.
  EXPECT_EQ(Admin({"add-account", "--iterations", "1000", "--", "ann", "--pw"}).code, 0);
  std::string list = Listing();
  // ANN was added last but is listed first.
  EXPECT_NE(list.find("accounts:\n  ANN\tenabled\n  JOE\tenabled\n"), std::string::npos) << list;
  EXPECT_NE(list.find("dbusers:\n  12\tJOE\tenabled\n"), std::string::npos) << list;
  // The listing must not show how a password is stored.
  EXPECT_EQ(list.find("pbkdf2"), std::string::npos);
}

TEST_F(AdminTest, DumpPrintsRowsAsText) {
  Init();
  std::string file = Write("d.xml",
                           "<database name=\"D\" number=\"33\">\n<table name=\"T\">\n"
                           "<field name=\"N\" type=\"l\"/><field name=\"U\" type=\"l\" unsigned=\"1\"/>"
                           "<field name=\"TXT\" type=\"c\" length=\"8\"/><field name=\"RAW\" type=\"c\" length=\"3\" unsigned=\"1\"/>"
                           "<field name=\"E\" type=\"c\" length=\"1\"/>\n"
                           "<row N=\"-5\" U=\"4294967295\" TXT=\"a&#9;b&#127;\" RAW=\"0aff\" E=\"0x01\"/>\n"
                           "<row N=\"7\" TXT=\"plain\"/>\n</table>\n</database>\n");
  // The file defines the names in upper case, and the dump below asks for them in lower case.
  ASSERT_EQ(Admin({"load", file}).code, 0);
  Result r = Admin({"dump", "d", "t"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Control bytes are escaped, so the tab inside TXT cannot be taken for a column separator. RAW
  // was given two of its three bytes and is filled up with zero. U prints as the largest unsigned
  // 32-bit number and not as -1. The text stops before the value of E, which is left unchecked.
  const std::string want = "N\tU\tTXT\tRAW\tE\n-5\t4294967295\ta\\x09b\\x7F\t0AFF00\t";
  EXPECT_EQ(r.out.substr(0, want.size()), want) << r.out;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // The header and two rows.
  ASSERT_EQ(got.size(), 3u) << r.out;
  // Fields missing from a row read as zero: U becomes 0 and RAW three zero bytes.
  EXPECT_EQ(got[2].rfind("7\t0\tplain\t000000\t", 0), 0u) << got[2];
}

// A counter has to stay at or above the highest value in its field, or the next number drawn from
// it could repeat a key.
TEST_F(AdminTest, CountersRiseAboveSeedRows) {
  Init();
  std::string file = Write("c.xml",
                           "<database name=\"C\" number=\"34\">\n<table name=\"T\">\n"
                           "<field name=\"ID\" type=\"l\" key=\"u\"/>\n<row ID=\"5\"/><row ID=\"17\"/>\n</table>\n"
                           "<counter name=\"C_T\" table=\"T\" field=\"ID\"/>\n"
                           "<counter name=\"C_LAST\" table=\"T\" field=\"ID\" last=\"100\"/>\n</database>\n");
  ASSERT_EQ(Admin({"load", file}).code, 0);
  // Names an existing database without a number or fields, so it just adds a row.
  std::string more = Write("m.xml", "<database name=\"C\">\n<table name=\"T\"><row ID=\"40\"/></table>\n</database>\n");
  ASSERT_EQ(Admin({"load", more}).code, 0);
  std::string list = Listing();
  // The seed rows reach 17 and the second load raises the counter to 40. C_LAST starts at 100,
  // above both, and must not be lowered.
  EXPECT_NE(list.find("  C_T\t40\n"), std::string::npos) << list;
  EXPECT_NE(list.find("  C_LAST\t100\n"), std::string::npos) << list;
}

TEST_F(AdminTest, InitTakesASysdbOfTheCallersOwn) {
  // A SYSDB whose TABLES has no ID and which has no DBUSER.
  std::string variant = Write("sys.xml",
                              "<database name=\"SYSDB\" number=\"19\">\n"
                              "<table name=\"TABLESPACE\"><field name=\"NAME\" type=\"c\" length=\"40\" key=\"u\"/>"
                              "<field name=\"DBID\" type=\"l\" key=\"u\"/><field name=\"VERMAJOR\" type=\"l\"/>"
                              "<field name=\"VERMINOR\" type=\"l\"/><field name=\"VERSUB\" type=\"l\"/><field name=\"VERBUILD\" type=\"l\"/></table>\n"
                              "<table name=\"TABLES\"><field name=\"TABLEID\" type=\"l\" key=\"u\"/><field name=\"TABNAME\" type=\"c\" length=\"32\"/></table>\n"
                              "<table name=\"FIELDS\"><field name=\"TABLEID\" type=\"l\" key=\"d\"/><field name=\"TSPNAME\" type=\"c\" length=\"32\" key=\"d\"/>"
                              "<field name=\"TABNAME\" type=\"c\" length=\"32\"/><field name=\"FLDNAME\" type=\"c\" length=\"32\"/>"
                              "<field name=\"SQLTYPE\" type=\"l\"/><field name=\"LENGTH\" type=\"s\"/></table>\n"
                              "<table name=\"FILEBLOBS\"><field name=\"FB_ALIAS\" type=\"c\" length=\"32\" key=\"u\"/><field name=\"FB_ID\" type=\"l\"/></table>\n"
                              "<counter name=\"SYSDB_TABLEID\" table=\"TABLES\" field=\"TABLEID\"/>\n</database>\n");
  Result r = Admin({"init", "--sysdb", variant});
  ASSERT_EQ(r.code, 0) << r.err;
  // The header alone is compared: two names of seven letters, a tab and a newline make 16
  // characters.
  EXPECT_EQ(Admin({"dump", "SYSDB", "TABLES"}).out.substr(0, 16), "TABLEID\tTABNAME\n");
  // The file is valid but describes APPRIGHT, so it is refused before --force can replace the
  // store.
  r = Admin({"init", "--force", "--sysdb", Write("a.xml", ShippedAppright())});
  EXPECT_EQ(r.code, 2) << r.err;
  // TABLES holds one row for each of the four tables of the variant, so this count identifies the
  // first store.
  EXPECT_NE(Listing().find("TABLES\t4 rows"), std::string::npos);  // the store stayed as it was
}

TEST_F(AdminTest, SetParamTakesAFileAsItIs) {
  Init();
  // The explicit length covers all bytes: 6 + 2 + 6 + 2 = 16. The mix of CRLF, a control byte and
  // a byte above 0x7F would show any conversion on the way in or out.
  std::string file = Write("ct.bin", std::string("line 1\r\nline 2\x01\xE1", 16));
  Result r = Admin({"set-param", "country_table", "--file", file});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Admin({"set-param", "motto", "some text"}).code, 0);
  // ServerParam logs on with this account.
  ASSERT_EQ(Admin({"add-account", "READER", "PW", "--iterations", "1000"}).code, 0);
  EXPECT_EQ(ServerParam("country_table"), std::string("line 1\r\nline 2\x01\xE1", 16));
  EXPECT_EQ(ServerParam("motto"), "some text");
  EXPECT_NE(Listing().find("parameters:\n  country_table\n  motto\n"), std::string::npos) << Listing();
  // The length 3 is needed to carry the zero byte into the file; built from the literal alone, the
  // string would end after "a".
  EXPECT_EQ(Admin({"set-param", "x", "--file", Write("z.bin", std::string("a\0b", 3))}).code, 2);
}

TEST_F(AdminTest, DemoRefusesToReplaceWithoutForce) {
  Result r = Admin({"demo"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(dir_ + "/local.sqlite"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DEMO"), std::string::npos);
  EXPECT_NE(r.out.find("demo-only"), std::string::npos);
  EXPECT_NE(r.out.find("SYSDB 19, APPRIGHT 20"), std::string::npos);
  EXPECT_EQ(Query("SELECT APP_ID, APP_SHORTNAME FROM t20_APPLICATION"), std::vector<std::string>{"1|44454D4F"});
  // Refused as a store failure, since the store made above is in the way.
  EXPECT_EQ(Admin({"demo"}).code, 3);
  EXPECT_EQ(Admin({"demo", "--force"}).code, 0);
  Result d = Admin({"dump", "APPRIGHT", "APPLICATION"});
  // One row and not two shows that --force started from an empty store instead of loading the rows
  // again.
  EXPECT_EQ(d.out, "APP_ID\tAPP_SHORTNAME\n1\tDEMO\n");
}

}  // namespace
