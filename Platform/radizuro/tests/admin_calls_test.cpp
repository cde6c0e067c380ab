/*
 * Drives the exports that create, drop, archive and restore databases and those for descriptors,
 * blobs, parameters, cursors and bookmarks, and compares the returned statuses with exact values.
 * Three kinds of handler take part: one that is only connected, one logged on through Admin() and
 * one through User(), so that rights can be told apart. Calls within a test build on the store
 * left by earlier ones, so their order matters. Blocks handed out by the library are copied into
 * vectors or compared before FreePtr_4 releases them. Where a change time must be recognisable,
 * the test writes it straight into the SQLite file.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "fixture.h"

using namespace rdztest;

namespace {

// Helpers on top of StoreTest, whose directory dir holds both the stores and the input files
// written here.
class AdminCallsTest : public StoreTest {
 protected:
  // Gives a handler connected through the empty service name with no account logged on. The check
  // is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  int32_t Connected() {
    int32_t h = NewHandler();
    EXPECT_EQ(Connect_8(h, ""), RDZ_OK);
    return h;
  }
  // The stream is a temporary, so it is flushed and closed at the end of its statement and the
  // file is complete before the path is handed to the library.
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // Looks a row up by the name at offset 0 of an otherwise unfilled 52-byte record. Only RDZ_OK
  // counts as true, so a failed lookup also reads as "no row".
  bool TablespaceRow(int32_t h, const std::string& name) {
    Rec ts(52);
    ts.Text(0, name);
    void* p = ts.ptr();
    return FindRec_20(h, kSys, 10001, 52, &p) == RDZ_OK;
  }
};

// Files the XML parser must never see: nesting deep enough to overflow its
// stack, and anything that is not a regular file (a FIFO would block).
TEST_F(AdminCallsTest, SchemaFilesRefusedBeforeParsing) {
  int32_t t = Connected();
  // Builds one complete small table and then levels - 2 nested table elements: deep(257, true)
  // opens 255 inside the database element, deep(256, true) 254. With closed false the end tags are
  // left out, which makes the text malformed as well as deep.
  auto deep = [](int levels, bool closed) {
    std::string s = "<database name=\"DEEP\"><table name=\"T\"><field name=\"A\" type=\"l\"/></table>";
    for (int i = 2; i < levels; ++i) s += "<table>";
    if (closed)
      for (int i = 2; i < levels; ++i) s += "</table>";
    return s + (closed ? "</database>" : "");
  };
  const std::string fifo = dir + "/fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string paths[] = {WriteFile("deep.xml", deep(50000, true)), WriteFile("open.xml", deep(50000, false)),
                               WriteFile("edge.xml", deep(257, true)), dir, fifo, "/dev/null"};
  // The name passed equals the one in the generated files, because a mismatch would give RDZ_E_ARG
  // too and hide the reason for the refusal.
  for (const std::string& path : paths) EXPECT_EQ(CreateDatabase_16(t, "DEEP", "", path.c_str()), RDZ_E_ARG) << path;
  // Number 20 is taken by APPRIGHT, so 21 is where DEEP would have landed. Neither the database
  // nor its TABLESPACE row may remain after the refusals.
  int32_t a = Admin();
  EXPECT_EQ(OpenDbExA_16(a, 21, "DEEP", 0), RDZ_E_NODB);
  EXPECT_FALSE(TablespaceRow(a, "DEEP"));
  // One level less gets past the scan (and is refused for what it holds).
  const std::string fits = WriteFile("fits.xml", deep(256, true));
  // Calls the parser directly, since the export answers RDZ_E_ARG for both kinds of refusal and
  // only the exception text tells them apart. Returning without an exception is a failure too.
  try {
    rdz::schema::ParseSchemaFile(fits);
    ADD_FAILURE();
  } catch (const rdz::schema::SchemaError& e) {
    EXPECT_EQ(std::string(e.what()).find("nest deeper"), std::string::npos) << e.what();
  }
}

TEST_F(AdminCallsTest, CreateAndDropDatabases) {
  int32_t t = Connected();  // the store's owner may administer through a connected handler
  // The rows run in order against one store: "newdb" is refused only because NEWDB was made just
  // before, which also shows that case is ignored. Number 20 is taken and gives RDZ_E_EXISTS,
  // while 19, the number of SYSDB, is a bad argument.
  struct Case {
    const char* name;
    const char* number;
    int32_t expected;
  } cases[] = {
      {"NEWDB", "", RDZ_OK},      {"newdb", "", RDZ_E_EXISTS}, {"OTHER", "20", RDZ_E_EXISTS},
      {"OTHER", "19", RDZ_E_ARG}, {"1ABC", "", RDZ_E_ARG},     {"A-B", "", RDZ_E_ARG},
      {"", "", RDZ_E_ARG},        {"OTHER", "x1", RDZ_E_ARG},  {"NUMBERED", "40", RDZ_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(CreateDatabase_16(t, c.name, c.number, ""), c.expected) << c.name;

  std::string good = WriteFile("s.xml", R"(<database name="FROMFILE" number="50">
  <table name="ITEMS"><field name="ITEM_ID" type="l" key="u"/><row ITEM_ID="7"/></table></database>)");
  std::string bad = WriteFile("bad.xml", "<database name=\"BROKEN\"><table name=\"T\">");
  // The name argument must match the name in the file.
  EXPECT_EQ(CreateDatabase_16(t, "OTHERNAME", "", good.c_str()), RDZ_E_ARG);
  EXPECT_EQ(CreateDatabase_16(t, "BROKEN", "", bad.c_str()), RDZ_E_ARG);
  // Seed rows that repeat a unique key make a malformed schema, not a 10005.
  std::string twice = WriteFile("twice.xml", R"(<database name="TWICE">
  <table name="ITEMS"><field name="ITEM_ID" type="l" key="u"/><row ITEM_ID="7"/><row ITEM_ID="7"/></table></database>)");
  EXPECT_EQ(CreateDatabase_16(t, "TWICE", "", twice.c_str()), RDZ_E_ARG);
  // The file says 50, so an explicit 51 contradicts it and is refused. The empty number in the
  // next call accepts the file's own.
  EXPECT_EQ(CreateDatabase_16(t, "FROMFILE", "51", good.c_str()), RDZ_E_ARG);
  EXPECT_EQ(CreateDatabase_16(t, "FROMFILE", "", good.c_str()), RDZ_OK);

  int32_t a = Admin(), u = User();
  // An account without admin rights is refused, although the handler with no log-on was allowed to
  // create databases above.
  EXPECT_EQ(CreateDatabase_16(u, "DENIED", "", ""), RDZ_E_DENIED);
  EXPECT_EQ(CreateTablespace_8(u, "DENIED"), RDZ_E_DENIED);
  ASSERT_EQ(CreateTablespace_8(a, "SPACE"), RDZ_OK);
  EXPECT_EQ(CreateTablespace_8(a, "space"), RDZ_E_EXISTS);
  EXPECT_TRUE(TablespaceRow(a, "FROMFILE"));
  EXPECT_TRUE(TablespaceRow(a, "SPACE"));
  // The new number follows the highest one in use: 41 to 49 are free between NUMBERED and
  // FROMFILE, yet SPACE gets 51.
  EXPECT_EQ(OpenDbExA_16(a, 51, "SPACE", 0), RDZ_OK);  // next free number after 50

  // Reads the seed row back by its key 7 to show that the file's rows were loaded, not just its
  // tables.
  ASSERT_EQ(OpenDbExA_16(a, 50, "FROMFILE", 0), RDZ_OK);
  Rec item(4);
  void* p = item.ptr();
  item.I32(0, 7);
  EXPECT_EQ(FindRec_20(a, 50, 10000, 4, &p), RDZ_OK);

  EXPECT_EQ(DropDatabase_8(a, "SYSDB"), RDZ_E_DENIED);
  EXPECT_EQ(DropDatabase_8(u, "NEWDB"), RDZ_E_DENIED);
  EXPECT_EQ(DropDatabase_8(a, "NOSUCH"), RDZ_E_NODB);
  EXPECT_EQ(DropDatabase_8(a, "APPRIGHT"), RDZ_E_BUSY);  // open on u
  // Handler a has had this database open since the lookup above. Its own open does not block the
  // drop, whereas an open on another handler gives RDZ_E_BUSY.
  EXPECT_EQ(DropDatabase_8(a, "fromfile"), RDZ_OK);
  EXPECT_EQ(OpenDbExA_16(a, 50, "", 0), RDZ_E_NODB);
  EXPECT_FALSE(TablespaceRow(a, "FROMFILE"));
  // Creating it from the same file again needs both the name and number 50 to have been released
  // by the drop.
  EXPECT_EQ(CreateDatabase_16(t, "FROMFILE", "", good.c_str()), RDZ_OK);  // and again

  EXPECT_EQ(Reindex_8(a, kApp), RDZ_OK);
  EXPECT_EQ(Reindex_8(a, 77), RDZ_E_NODB);
  // -1 is accepted although it is no database number, unlike the unknown 77.
  EXPECT_EQ(Reindex_8(a, -1), RDZ_OK);
  EXPECT_EQ(Reindex_4(a), RDZ_OK);
  EXPECT_EQ(Reindex_4(u), RDZ_E_DENIED);
}

TEST_F(AdminCallsTest, DescriptorsAndFileInfo) {
  int32_t t = Connected();
  void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(GetAllBinaryDescriptor_16(t, "", &data, &size), RDZ_OK);
  // Copied out before the block is released, so the checks below never touch freed memory.
  std::vector<uint8_t> b(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  FreePtr_4(data);
  ASSERT_GE(b.size(), 4u);
  Rec head(4);
  std::memcpy(head.b.data(), b.data(), 4);
  EXPECT_EQ(head.GetI32(0), 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[4]), "SYSDB");
  uint32_t len0 = 0;
  std::memcpy(&len0, &b[4 + 260], 4);
  // After the 4-byte count, an entry is a 260-byte name, a 4-byte length and that many bytes. With
  // len0 = 100 the second entry would start at 4 + 260 + 4 + 100 = 368; the next check makes sure
  // its 264 header bytes fit.
  size_t second = 4 + 260 + 4 + len0;
  ASSERT_LT(second + 264, b.size());
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[second]), "APPRIGHT");

  int32_t h = User();
  ASSERT_EQ(Insert(h, tCommands, Command(1, 1, 0, "A")), 0);
  ASSERT_EQ(Insert(h, tCommands, Command(2, 1, 0, "B")), 0);
  void* img = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(GetDbDescription_16(h, kApp, &img, &len), 0);
  // The image has 22 leading bytes followed by 60-byte table entries, so the second table's entry
  // is bytes 82 to 141.
  std::vector<uint8_t> entry(static_cast<uint8_t*>(img) + 22 + 60, static_cast<uint8_t*>(img) + 22 + 120);
  FreePtr_4(img);
  uint32_t v1 = 0, v2 = 0, v3 = 0;
  ASSERT_EQ(GetV3FileInfo_24(t, "svc", entry.data(), &v1, &v2, &v3), RDZ_OK);
  // The three results are the row count (two inserts above), the record length and the change time
  // in Unix seconds. The time is checked only against a lower bound because it comes from the
  // clock.
  EXPECT_EQ(v1, 2u);
  EXPECT_EQ(v2, rlCommands);
  EXPECT_GT(v3, 1600000000u);
  // Byte 56 selects the table and byte 52 the database. The bad table stays in place for the
  // second call, which still answers RDZ_E_NODB, so the database is checked first.
  entry[56] = 77;
  EXPECT_EQ(GetV3FileInfo_24(t, "svc", entry.data(), &v1, &v2, &v3), RDZ_E_ID);
  entry[52] = 99;
  EXPECT_EQ(GetV3FileInfo_24(t, "svc", entry.data(), &v1, &v2, &v3), RDZ_E_NODB);
  // Forty characters are refused as a service name, while "svc" passed above even though the store
  // is called local.
  std::string longService(40, 's');
  EXPECT_EQ(GetV3FileInfo_24(t, longService.c_str(), entry.data(), &v1, &v2, &v3), RDZ_E_ARG);
}

// A write that is refused changes nothing, not even the change time (v3).
TEST_F(AdminCallsTest, RefusedWritesKeepTheChangeTime) {
  int32_t h = User();
  // Fetches a fresh image at each call and passes its second table entry on, so the result
  // reflects the store at that moment.
  auto changeTime = [&] {
    void* img = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(GetDbDescription_16(h, kApp, &img, &len), 0);
    std::vector<uint8_t> entry(static_cast<uint8_t*>(img) + 22 + 60, static_cast<uint8_t*>(img) + 22 + 120);
    FreePtr_4(img);
    uint32_t v1 = 0, v2 = 0, v3 = 0;
    EXPECT_EQ(GetV3FileInfo_24(h, "", entry.data(), &v1, &v2, &v3), 0);
    return v3;
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/local.sqlite").c_str(), &db), SQLITE_OK);
  // Plants a time the clock cannot produce. With real times, a wrong update within the same second
  // would go unnoticed.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE rdz_databases SET changed=1000", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  Rec missing = Command(77, 1, 0, "X");
  void* p = missing.ptr();
  EXPECT_EQ(DelRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_NOT_FOUND);
  EXPECT_EQ(ModRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_NOT_FOUND);
  // The same refusal inside a transaction: ending it must not stamp the database when nothing was
  // changed.
  ASSERT_EQ(BeginTransaction_16(h, "MISS", 0, 0), 0);
  EXPECT_EQ(DelRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_NOT_FOUND);
  ASSERT_EQ(EndTransaction_8(h, 1), 0);
  EXPECT_EQ(changeTime(), 1000u);
  // The counter-check: a write that succeeds does move the time away from 1000.
  ASSERT_EQ(Insert(h, tCommands, Command(1, 1, 0, "A")), 0);
  EXPECT_GT(changeTime(), 1000u);
}

TEST_F(AdminCallsTest, ServiceNamesAndTimestamps) {
  // Created as "Second" but listed as "second", because the file name is put in lower case. The
  // lock file beside it must not be counted as a service.
  rdz::store::Store::Create(dir, "Second", rdz::schema::ParseSchemaText(kSysdbXml, "sysdb"), false);
  char* names = nullptr;
  uint32_t size = 0;
  int32_t count = 0;
  ASSERT_EQ(GetServiceNames_16(RDZ_NO_HANDLER, &names, &size, &count), RDZ_OK);
  ASSERT_EQ(count, 2);
  // The length is given because the text contains zero bytes: 5 + 1 + 6 + 1 = 13. Without it the
  // string would end after "local".
  EXPECT_EQ(std::string(names, size), std::string("local\0second\0", 13));
  FreePtr_4(names);
  EXPECT_EQ(GetServiceNames_16(555555, &names, &size, &count), RDZ_E_HANDLER);

  int32_t t = Connected();
  // The account passed in the call is what counts, as the handler itself has no log-on. An empty
  // service name is accepted, a null one is refused even with valid credentials.
  EXPECT_EQ(RestoreTimestamps_16(t, "", "NOBODY", "X"), RDZ_UNKNOWN_USER);
  EXPECT_EQ(RestoreTimestamps_16(t, "", "ADMIN", "WRONG"), RDZ_BAD_PASSWORD);
  EXPECT_EQ(RestoreTimestamps_16(t, "", "USER", "PW"), RDZ_E_DENIED);
  EXPECT_EQ(RestoreTimestamps_16(t, "", "OFF", "PW"), RDZ_USER_DISABLED);
  EXPECT_EQ(RestoreTimestamps_16(t, "", "ADMIN", "SECRET"), RDZ_OK);
  EXPECT_EQ(RestoreTimestamps_16(t, nullptr, "ADMIN", "SECRET"), RDZ_E_ARG);
}

TEST_F(AdminCallsTest, ArchiveAndRestore) {
  int32_t a = Admin();
  ASSERT_EQ(Insert(a, tCommands, Command(1, 1, 0, "KEEP")), 0);
  ASSERT_EQ(ArchiveDb_4(a), RDZ_OK);
  std::string archive;
  // One archive has been made so far, so the loop leaves its name in archive.
  for (auto& e : std::filesystem::directory_iterator(dir + "/archive")) archive = e.path().filename().string();
  ASSERT_EQ(archive.rfind("local-", 0), 0u) << archive;
  // Exactly mode 0600: the mask covers all permission bits, so an extra group or other bit fails
  // the comparison.
  EXPECT_EQ(std::filesystem::status(dir + "/archive/" + archive).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(Insert(a, tCommands, Command(2, 1, 0, "LATER")), 0);
  int32_t u = User();
  EXPECT_EQ(RestoreArchive_8(u, archive.c_str()), RDZ_E_DENIED);
  // The second handler u keeps the store in use, so even the administrator cannot restore until u
  // is freed.
  EXPECT_EQ(RestoreArchive_8(a, archive.c_str()), RDZ_E_BUSY);
  FreeDbHandler_4(u);
  // A name with a path, a leading dot or another server's prefix is a bad argument. A well-formed
  // name for this server with no file behind it is merely not found.
  struct Case {
    const char* name;
    int32_t expected;
  } cases[] = {{"", RDZ_E_ARG},
               {"../local.sqlite", RDZ_E_ARG},
               {".hidden", RDZ_E_ARG},
               {"other-20260101T000000Z.sqlite", RDZ_E_ARG},
               {"local-19990101T000000Z.sqlite", RDZ_NOT_FOUND}};
  for (const auto& c : cases) EXPECT_EQ(RestoreArchive_8(a, c.name), c.expected) << c.name;
  ASSERT_EQ(BeginTransaction_16(a, "T", 0, 0), 0);
  EXPECT_EQ(RestoreArchive_8(a, archive.c_str()), RDZ_E_STATE);
  EXPECT_EQ(RestoreArchive_8(a, ""), RDZ_E_STATE);  // the state is checked before the name
  ASSERT_EQ(EndTransaction_8(a, 0), 0);
  // The archive's change times are old; the next write after the restore sets them anew.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir + "/archive/" + archive).c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE rdz_databases SET changed=1000", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  ASSERT_EQ(RestoreArchive_8(a, archive.c_str()), RDZ_OK);
  int32_t n = 0;
  ASSERT_EQ(GetCount_16(a, kApp, tCommands, &n), 0);
  // Only KEEP is left; LATER was inserted after the archive was made. Handler a goes on working
  // with the database without opening it again.
  EXPECT_EQ(n, 1);
  ASSERT_EQ(Insert(a, tCommands, Command(3, 1, 0, "AFTER")), 0);
  void* img = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(GetDbDescription_16(a, kApp, &img, &len), 0);
  std::vector<uint8_t> entry(static_cast<uint8_t*>(img) + 22 + 60, static_cast<uint8_t*>(img) + 22 + 120);
  FreePtr_4(img);
  uint32_t v1 = 0, v2 = 0, v3 = 0;
  ASSERT_EQ(GetV3FileInfo_24(a, "", entry.data(), &v1, &v2, &v3), 0);
  EXPECT_GT(v3, 1000u);
}

TEST_F(AdminCallsTest, BlobsAndParameters) {
  int32_t u = User(), a = Admin();
  int32_t id = 0, id2 = 0;
  const char bytes[] = "blob bytes";
  // sizeof counts the terminating zero, so 11 bytes are stored and must come back.
  ASSERT_EQ(NewBlob_16(u, &id, sizeof bytes, bytes), RDZ_OK);
  EXPECT_GE(id, 1);
  // A null pointer is accepted when the length is 0. The empty blob gets its own number, is found
  // with length 0 and its block is released as usual.
  ASSERT_EQ(NewBlob_16(u, &id2, 0, nullptr), RDZ_OK);
  EXPECT_GT(id2, id);
  // Starts at a value no blob here has, so the check shows that the call really set the length.
  uint32_t len = 99;
  void* data = nullptr;
  ASSERT_EQ(FindBlob_16(u, id, &len, &data), RDZ_OK);
  EXPECT_EQ(len, sizeof bytes);
  EXPECT_EQ(std::memcmp(data, bytes, len), 0);
  FreePtr_4(data);
  ASSERT_EQ(FindBlob_16(u, id2, &len, &data), RDZ_OK);
  EXPECT_EQ(len, 0u);
  FreePtr_4(data);
  EXPECT_EQ(DelBlob_8(u, id), RDZ_OK);
  EXPECT_EQ(DelBlob_8(u, id), RDZ_NOT_FOUND);
  EXPECT_EQ(FindBlob_16(u, id, &len, &data), RDZ_NOT_FOUND);
  EXPECT_EQ(FindBlob_16(u, -3, &len, &data), RDZ_NOT_FOUND);

  char* text = nullptr;
  EXPECT_EQ(GetServerParam_12(u, "country_table", &text), RDZ_NOT_FOUND);
  EXPECT_EQ(text, nullptr);
  ASSERT_EQ(SetServerParam_12(a, "country_table", "abc"), RDZ_OK);
  // An empty value is stored and found again, which differs from an absent parameter: that answers
  // RDZ_NOT_FOUND and leaves the pointer null.
  ASSERT_EQ(SetServerParam_12(a, "EMPTY", ""), RDZ_OK);
  ASSERT_EQ(GetServerParam_12(u, "country_table", &text), RDZ_OK);
  EXPECT_STREQ(text, "abc");
  FreePtr_4(text);
  ASSERT_EQ(GetServerParam_12(u, "EMPTY", &text), RDZ_OK);
  EXPECT_STREQ(text, "");
  FreePtr_4(text);
  // The limit is 1 MiB without the terminating zero: 1048577 characters are refused, 1048576 are
  // stored.
  std::string huge((1u << 20) + 1, 'v');
  EXPECT_EQ(SetServerParam_12(a, "BIG", huge.c_str()), RDZ_E_ARG);
  huge.pop_back();
  EXPECT_EQ(SetServerParam_12(a, "BIG", huge.c_str()), RDZ_OK);
}

TEST_F(AdminCallsTest, CursorsAndBookmarks) {
  int32_t h = User();
  // CMD_IDs 3, 1 and 2 get the second values 7, 9 and 8, so ordering by fCmdAppId gives 3, 2, 1,
  // which differs from both insertion and CMD_ID order.
  for (int32_t id : {3, 1, 2}) ASSERT_EQ(Insert(h, tCommands, Command(id, 10 - id, 0, "C" + std::to_string(id))), 0);
  int32_t cur = 0;
  ASSERT_EQ(CursorCreate_20(h, kApp, tCommands, fCmdAppId, &cur), RDZ_OK);
  Rec r(rlCommands);
  std::vector<int32_t> seen;
  // Mode 0 reads the first row and mode 2 the following ones; the loop ends at the first status
  // other than RDZ_OK.
  for (int32_t mode = 0; CursorOperation_20(h, cur, mode, rlCommands, r.ptr()) == RDZ_OK; mode = 2)
    seen.push_back(r.GetI32(0));
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1}));
  ASSERT_EQ(CursorOperation_20(h, cur, 4, rlCommands, r.ptr()), RDZ_OK);
  EXPECT_EQ(r.GetI32(0), 1);
  EXPECT_EQ(CursorOperation_20(h, cur, 0, rlCommands - 1, r.ptr()), RDZ_E_ARG);
  // The cursor does not move the table's current record (the last insert, CMD_ID 2).
  void* out = nullptr;
  // From current record 2 the next one is 3. Had the cursor moved the position to its last row,
  // CMD_ID 1, the answer would be 2.
  ASSERT_EQ(NextRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  EXPECT_EQ(Records(out, rlCommands, rlCommands)[0].GetI32(0), 3);
  EXPECT_EQ(CursorDrop_8(h, cur), RDZ_OK);
  EXPECT_EQ(CursorDrop_8(h, cur), RDZ_E_ID);

  ASSERT_EQ(FirstRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);  // CMD_ID 1
  FreePtr_4(out);
  int32_t mark = 0;
  ASSERT_EQ(BookmarkCreate_16(h, kApp, tCommands, &mark), RDZ_OK);
  ASSERT_EQ(LastRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  FreePtr_4(out);
  // Mode 1 makes the marked record current again after LastRec_20 has moved away from it.
  ASSERT_EQ(BookmarkOperation_12(h, mark, 1), RDZ_OK);
  ASSERT_EQ(ReadCurrentRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  EXPECT_EQ(Records(out, rlCommands, rlCommands)[0].GetI32(0), 1);
  Rec del = Command(1, 0, 0, "");
  void* p = del.ptr();
  ASSERT_EQ(DelRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);
  // Deleting the record does not remove the bookmark: using it answers RDZ_NOT_FOUND and it can
  // still be dropped. Only after the drop is its number unknown.
  EXPECT_EQ(BookmarkOperation_12(h, mark, 1), RDZ_NOT_FOUND);
  EXPECT_EQ(BookmarkDrop_8(h, mark), RDZ_OK);
  EXPECT_EQ(BookmarkOperation_12(h, mark, 0), RDZ_E_ID);
}

}  // namespace

// A database that takes its number from the store carries that number in its
// data-file records, so the file information of its tables can be read.
TEST_F(AdminCallsTest, NumberTakenFromTheStoreIsInTheImage) {
  int32_t t = Connected();
  std::string file = WriteFile("nonum.xml", R"(<database name="NONUM">
  <table name="ITEMS"><field name="ITEM_ID" type="l" key="u"/><row ITEM_ID="7"/></table></database>)");
  ASSERT_EQ(CreateDatabase_16(t, "NONUM", "", file.c_str()), RDZ_OK);
  int32_t a = Admin();
  int32_t n = 0;
  // The call does not report the number it chose, so candidates are tried until one opens under
  // this name.
  for (int32_t candidate = 20; candidate < 100 && n == 0; ++candidate)
    if (OpenDbExA_16(a, candidate, "NONUM", 0) == RDZ_OK) n = candidate;
  ASSERT_NE(n, 0);
  void* img = nullptr;
  uint32_t len = 0;
  ASSERT_EQ(GetDbDescription_16(a, n, &img, &len), 0);
  // The database has a single table, so its entry is the first one, bytes 22 to 81. It is passed
  // on unchanged, and a wrong database number in it would make the lookup fail.
  std::vector<uint8_t> entry(static_cast<uint8_t*>(img) + 22, static_cast<uint8_t*>(img) + 22 + 60);
  FreePtr_4(img);
  uint32_t v1 = 0, v2 = 0, v3 = 0;
  EXPECT_EQ(GetV3FileInfo_24(t, "svc", entry.data(), &v1, &v2, &v3), RDZ_OK);
  EXPECT_EQ(v1, 1u);
}
