/*
 * Checks what a transaction promises when it commits, aborts, fails to commit, is lost to an I/O
 * error, or ends because its process or handler goes away. The fixture adds a second database to
 * the store, so one transaction can span two; most checks write through one handler and look
 * through another. Handlers share one write lock, so several tests end with a plain insert to show
 * that it was released. Counters live in the same store and roll back with the rows, which is why
 * the drawn numbers are compared too.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "fixture.h"

using namespace rdztest;

namespace {

const char* kOtherXml = R"(<database name="OTHERDB" number="21">
  <table name="NOTES">
    <field name="NOTE_ID" type="l" key="u"/>
    <field name="TEXT" type="c" length="12"/>
  </table>
</database>)";
// kOther must equal the number attribute in kOtherXml. The XML gives the table no number; the
// calls address it as 10000.
constexpr int32_t kOther = 21, tNotes = 10000;
// 4 bytes of NOTE_ID plus 12 of TEXT; the text therefore starts at offset 4 in Note.
constexpr uint32_t rlNotes = 16;

class TransactionTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Loads database 21 into the same store the handlers log on to, before any test opens it
    // through OpenDbExA_16.
    auto store = rdz::store::Store::Open(dir, "local");
    store->Load(rdz::schema::ParseSchemaText(kOtherXml, "other"));
  }

  int32_t Both() {
    int32_t h = User();
    EXPECT_EQ(OpenDbExA_16(h, kOther, "OTHERDB", 0), 0);
    return h;
  }
  static Rec Note(int32_t id) {
    Rec r(rlNotes);
    r.I32(0, id).Text(4, "n");
    return r;
  }
  // n starts at -1 so that a call that fails without setting it cannot pass for an empty table.
  int32_t Count(int32_t h, int32_t db, int32_t table) {
    int32_t n = -1;
    EXPECT_EQ(GetCount_16(h, db, table, &n), 0);
    return n;
  }
  // Writes one row with the same id to each database, so a commit or abort that reached only one
  // of them shows up as differing counts.
  void WriteBoth(int32_t h, int32_t id) {
    EXPECT_EQ(Insert(h, tCommands, Command(id, 1, 0, "T" + std::to_string(id))), 0);
    Rec n = Note(id);
    void* p = n.ptr();
    EXPECT_EQ(NewRec_20(h, kOther, tNotes, rlNotes, &p), 0);
  }
};

TEST_F(TransactionTest, CommitAndAbortAcrossDatabases) {
  int32_t a = Both(), b = Both();
  ASSERT_EQ(BeginTransaction_16(a, "CMD UPDATE", 0, 0), RDZ_OK);
  WriteBoth(a, 1);
  // Uncommitted rows are hidden from b in both databases, while a sees its own.
  EXPECT_EQ(Count(b, kApp, tCommands), 0);
  EXPECT_EQ(Count(b, kOther, tNotes), 0);
  EXPECT_EQ(Count(a, kApp, tCommands), 1);
  // Nested begin: 10023, the outer transaction stays.
  EXPECT_EQ(BeginTransaction_16(a, "R_WRITE", 0, 0), RDZ_TRANS_OPEN);
  // Another handler of this process cannot write meanwhile.
  EXPECT_EQ(Insert(b, tCommands, Command(9, 1, 0, "B")), RDZ_E_BUSY);
  EXPECT_EQ(BeginTransaction_16(b, "X", 0, 0), RDZ_E_BUSY);
  // Only 0 (abort) and 1 (commit) are accepted. The refused call leaves the transaction open, or
  // the commit on the next line would fail.
  EXPECT_EQ(EndTransaction_8(a, 2), RDZ_E_ARG);
  ASSERT_EQ(EndTransaction_8(a, 1), RDZ_OK);
  EXPECT_EQ(Count(b, kApp, tCommands), 1);
  EXPECT_EQ(Count(b, kOther, tNotes), 1);

  ASSERT_EQ(BeginTransaction_16(a, "CMD_DEL", 0, 0), RDZ_OK);
  WriteBoth(a, 2);
  int32_t id = 0;
  // Drawn inside the transaction, so the abort below takes the number back together with the rows.
  ASSERT_EQ(GetNextId_12(a, "TX_COUNTER", &id), 0);
  ASSERT_EQ(EndTransaction_8(a, 0), RDZ_OK);
  // Still the one row of the first transaction: id 2 is gone from both databases.
  EXPECT_EQ(Count(b, kApp, tCommands), 1);
  EXPECT_EQ(Count(b, kOther, tNotes), 1);
  // With no transaction open, commit and abort are refused alike.
  EXPECT_EQ(EndTransaction_8(a, 1), RDZ_E_NOTRANS);
  EXPECT_EQ(EndTransaction_8(a, 0), RDZ_E_NOTRANS);
  // An aborted draw may come back.
  int32_t again = 0;
  ASSERT_EQ(GetNextId_12(b, "TX_COUNTER", &again), 0);
  EXPECT_EQ(again, id);
}

TEST_F(TransactionTest, KeyListFindInsideATransactionLeavesItOpen) {
  int32_t a = Both(), b = Both();
  ASSERT_EQ(BeginTransaction_16(a, "CMD UPDATE", 0, 0), RDZ_OK);
  // Inserted out of order, so the result order checked below cannot come from the insertion order.
  for (int32_t id : {3, 1, 2}) WriteBoth(a, id);
  std::vector<uint8_t> keys;
  // Key 2 is given twice but its row must come back once: keys {2, 3, 2} yield rows {2, 3}.
  for (int32_t id : {2, 3, 2}) {
    // Keys are passed as whole records laid end to end. The search is on fCmdId, so the other
    // fields stay blank.
    Rec k = Command(id, 0, 0, "");
    keys.insert(keys.end(), k.b.begin(), k.b.end());
  }
  // Used in both directions: the byte length of the key records going in, that of the result
  // coming out.
  uint32_t len = static_cast<uint32_t>(keys.size());
  void* data = keys.data();
  void* result = nullptr;
  ASSERT_EQ(FindListOr_28(a, &len, &data, &result, kApp, tCommands, fCmdId), RDZ_OK);
  std::vector<int32_t> ids;
  for (auto& r : Records(result, len, rlCommands)) ids.push_back(r.GetI32(0));
  FreePtr_4(result);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3}));
  // Still the caller's transaction: its rows stay hidden from others and go on abort.
  EXPECT_EQ(Count(b, kApp, tCommands), 0);
  EXPECT_EQ(BeginTransaction_16(a, "R_WRITE", 0, 0), RDZ_TRANS_OPEN);
  ASSERT_EQ(EndTransaction_8(a, 0), RDZ_OK);
  EXPECT_EQ(Count(a, kApp, tCommands), 0);
  EXPECT_EQ(Count(b, kApp, tCommands), 0);
}

TEST_F(TransactionTest, NameRules) {
  int32_t h = User();
  EXPECT_EQ(BeginTransaction_16(h, "", 0, 0), RDZ_E_ARG);
  EXPECT_EQ(BeginTransaction_16(h, nullptr, 0, 0), RDZ_E_ARG);
  // One character too long: names of 1 to 63 characters are accepted, and a tab is refused at any
  // length.
  EXPECT_EQ(BeginTransaction_16(h, std::string(64, 'A').c_str(), 0, 0), RDZ_E_ARG);
  EXPECT_EQ(BeginTransaction_16(h, "TAB\tNAME", 0, 0), RDZ_E_ARG);
  // The accepted name comes last because it leaves a transaction open on h.
  EXPECT_EQ(BeginTransaction_16(h, std::string(63, 'A').c_str(), 0, 0), RDZ_OK);
}

// The child writes to both databases inside a transaction, reports through the pipe and then waits
// to be killed, so the transaction is certainly open when the process dies.
TEST_F(TransactionTest, KilledChildLeavesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int32_t h = 0;
    CreateDbHandler_4(&h);
    RdzLogonRec r = Logon("USER", "PW");
    // The && chain stops at the first failure, and the single byte sent to the parent says whether
    // every step worked.
    bool ok = InitUserEx_8(h, &r) == 0 && OpenDbExA_16(h, kApp, "", 0) == 0 && OpenDbExA_16(h, kOther, "", 0) == 0 &&
              BeginTransaction_16(h, "CHILD", 0, 0) == 0;
    Rec c = Command(5, 1, 0, "CHILD");
    void* p = c.ptr();
    ok = ok && NewRec_20(h, kApp, tCommands, rlCommands, &p) == 0;
    Rec n = Note(5);
    p = n.ptr();
    ok = ok && NewRec_20(h, kOther, tNotes, rlNotes, &p) == 0;
    char byte = ok ? 'y' : 'n';
    if (write(fds[1], &byte, 1) != 1) _exit(3);
    // Never returns: leaving normally could end the transaction in an orderly way, which is not
    // the case under test.
    for (;;) pause();
  }
  // The parent must drop its copy of the write end. Otherwise a child that died early would leave
  // the read below waiting forever instead of returning 0.
  close(fds[1]);
  char byte = 0;
  ASSERT_EQ(read(fds[0], &byte, 1), 1);
  close(fds[0]);
  EXPECT_EQ(byte, 'y');
  kill(pid, SIGKILL);
  int status = 0;
  // Waits until the process is really gone, and its file locks with it, before the store is
  // examined.
  waitpid(pid, &status, 0);
  int32_t h = Both();
  EXPECT_EQ(Count(h, kApp, tCommands), 0);
  EXPECT_EQ(Count(h, kOther, tNotes), 0);
  // And the write lock is free again.
  EXPECT_EQ(Insert(h, tCommands, Command(6, 1, 0, "AFTER")), 0);
}

TEST_F(TransactionTest, CountersPersist) {
  int32_t h = User();
  int32_t v = 0;
  ASSERT_EQ(GetNextId_12(h, "APPRIGHT_commands_NextID", &v), 0);
  EXPECT_EQ(v, 1);
  // Differs from the first name only in case and starts at 1 again: counter names are
  // case-sensitive.
  ASSERT_EQ(GetNextId_12(h, "APPRIGHT_COMMANDS_NextID", &v), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(GetNextId_12(h, "APPRIGHT_commands_NextID", &v), 0);
  EXPECT_EQ(v, 2);
  // The counter belongs to the store, not the handler, so a new handler goes on with 3.
  FreeDbHandler_4(h);
  h = User();
  ASSERT_EQ(GetNextId_12(h, "APPRIGHT_commands_NextID", &v), 0);
  EXPECT_EQ(v, 3);
  pid_t pid = fork();
  if (pid == 0) {
    int32_t c = 0;
    CreateDbHandler_4(&c);
    RdzLogonRec r = Logon("USER", "PW");
    int32_t x = 0;
    // The other process must draw 4, between the parent's 3 and 5. The result travels back as the
    // exit code.
    bool ok = InitUserEx_8(c, &r) == 0 && GetNextId_12(c, "APPRIGHT_commands_NextID", &x) == 0 && x == 4;
    // _exit keeps the child from returning into the test runner and running the remaining tests a
    // second time.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(GetNextId_12(h, "APPRIGHT_commands_NextID", &v), 0);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(GetNextId_12(h, "", &v), RDZ_E_ARG);
  EXPECT_EQ(GetNextId_12(h, "X", nullptr), RDZ_E_ARG);
}

TEST_F(TransactionTest, CounterAtItsMaximum) {
  {
    auto store = rdz::store::Store::Open(dir, "local");
    // One below the largest int32_t, so exactly one more number can be drawn.
    store->RaiseCounter("FULL", 2147483646);
  }
  int32_t h = User();
  int32_t v = 0;
  ASSERT_EQ(GetNextId_12(h, "FULL", &v), 0);
  EXPECT_EQ(v, 2147483647);
  // Cleared so that the last check proves the failed draw delivered no number, neither the old
  // maximum nor a wrapped negative one.
  v = 0;
  EXPECT_EQ(GetNextId_12(h, "FULL", &v), RDZ_E_STORE);
  EXPECT_EQ(v, 0);
}

TEST_F(TransactionTest, SeedRowsRaiseDeclaredCounters) {
  {
    auto store = rdz::store::Store::Open(dir, "local");
    // The row is loaded with an explicit CMD_ID of 50 and no draw. Loading must lift the table's
    // counter to 50, so the next draw gives 51 and cannot collide with the seeded row.
    store->Load(rdz::schema::ParseSchemaText(
        R"(<database name="APPRIGHT"><table name="COMMANDS"><row CMD_ID="50" APP_ID="1" CMD_SHORTNAME="S"/></table></database>)",
        "rows"));
  }
  int32_t h = User();
  int32_t v = 0;
  ASSERT_EQ(GetNextId_12(h, "APPRIGHT_COMMANDS", &v), 0);
  EXPECT_EQ(v, 51);
}

// Handler a collects one of each resource: a block, an open transaction with a row, a record lock,
// a table lock, a cursor and a bookmark. Freeing it must release all but the block, which b then
// verifies by taking or addressing the same things.
TEST_F(TransactionTest, FreeDbHandlerReleasesEverything) {
  uint64_t base = 0;
  RdzTest_OutstandingBlocks(&base, nullptr);
  int32_t a = User(), b = User();
  ASSERT_EQ(Insert(a, tCommands, Command(1, 1, 0, "ONE")), 0);
  void* block = nullptr;
  ASSERT_EQ(FirstRec_20(a, kApp, tCommands, rlCommands, &block), 0);
  ASSERT_EQ(BeginTransaction_16(a, "OPEN", 0, 0), 0);
  ASSERT_EQ(Insert(a, tCommands, Command(2, 1, 0, "TWO")), 0);
  ASSERT_EQ(LockRecord_16(a, kApp, tCommands, 7), 0);
  // Two little-endian 32-bit numbers and a mode letter, 9 bytes in all; 0x11, 0x27 reads as
  // 0x2711, which is 10001.
  uint8_t entry[9] = {20, 0, 0, 0, 0x11, 0x27, 0, 0, 'W'};  // 20, 10001, 'W'
  ASSERT_EQ(LockRecords_12(a, 9, entry), 0);
  int32_t cursor = 0, mark = 0;
  ASSERT_EQ(CursorCreate_20(a, kApp, tCommands, -1, &cursor), 0);
  ASSERT_EQ(BookmarkCreate_16(a, kApp, tCommands, &mark), 0);
  EXPECT_EQ(LockRecord_16(b, kApp, tCommands, 8), RDZ_DUPLICATE);  // table write-locked
  ASSERT_EQ(FreeDbHandler_4(a), 0);
  // Row 1 was committed on its own before the transaction began; row 2 was rolled back with it.
  EXPECT_EQ(Count(b, kApp, tCommands), 1);
  EXPECT_EQ(LockRecord_16(b, kApp, tCommands, 7), 0);
  EXPECT_EQ(LockRecords_12(b, 9, entry), 0);
  EXPECT_EQ(Insert(b, tCommands, Command(3, 1, 0, "THREE")), 0);  // write lock free
  // The numbers a received for its cursor and bookmark mean nothing any more, even to another
  // handler.
  EXPECT_EQ(CursorDrop_8(b, cursor), RDZ_E_ID);
  EXPECT_EQ(BookmarkDrop_8(b, mark), RDZ_E_ID);
  EXPECT_EQ(FreeDbHandler_4(a), RDZ_E_HANDLER);
  EXPECT_EQ(GetCount_16(a, kApp, tCommands, &mark), RDZ_E_HANDLER);
  uint32_t len = 0;
  void* locks = nullptr;
  ASSERT_EQ(GetRecLocks_12(b, &len, &locks), 0);
  auto entries = Records(locks, len, RDZ_LOCKINFO_SIZE);
  ASSERT_EQ(entries.size(), 1u);
  // The one remaining entry carries b's handler number at offset 12, so nothing of a is left in
  // the list.
  EXPECT_EQ(entries[0].GetI32(12), b);
  // The block handed out before stays valid until FreePtr.
  EXPECT_EQ(Records(block, rlCommands, rlCommands)[0].GetI32(0), 1);
  uint64_t now = 0;
  RdzTest_OutstandingBlocks(&now, nullptr);
  EXPECT_EQ(now, base);
  // Numbers are never reused and never 10014.
  int32_t c = NewHandler();
  EXPECT_GT(c, b);
}

TEST_F(TransactionTest, HandlerNumbersSkip10014) {
  std::set<int32_t> seen;
  // Creates handlers until the numbering has passed 10020 and so has crossed 10014. The round
  // limit only keeps the loop finite if it never gets there.
  for (int i = 0; i < 10100; ++i) {
    int32_t h = 0;
    ASSERT_EQ(CreateDbHandler_4(&h), 0);
    EXPECT_NE(h, RDZ_NO_HANDLER);
    EXPECT_TRUE(seen.insert(h).second);
    FreeDbHandler_4(h);
    if (h > 10020) break;
  }
}

}  // namespace

namespace {

// A write that fails in a way that makes SQLite drop the whole transaction
// (an I/O error: the file size limit is hit while pages spill).
TEST_F(TransactionTest, LostTransactionTakesNoLaterWrites) {
  int32_t b = User();
  // Runs once ending in abort and once in commit. The ids are 1 and 2 in the first round, 11 and
  // 12 in the second.
  for (uint8_t commit : {0, 1}) {
    int32_t a = User();
    ASSERT_EQ(BeginTransaction_16(a, "CMD_IMPORT", 0, 0), RDZ_OK);
    ASSERT_EQ(Insert(a, tCommands, Command(10 * commit + 1, 1, 0, "ONE")), 0);
    // 16 MiB against the 1 MiB file limit set below, so the write must fail partway.
    std::vector<uint8_t> big(16u << 20, 0x5a);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error instead.
    auto prev = signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    // Only the soft limit is lowered; the hard limit stays as it was, so the old value can be
    // restored.
    low.rlim_cur = 1u << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    int32_t id = 0;
    int32_t st = NewBlob_16(a, &id, static_cast<uint32_t>(big.size()), big.data());
    // Limit and signal handling are restored before st is checked, because a failing ASSERT leaves
    // the function at once.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, prev);
    ASSERT_NE(st, RDZ_OK);
    // Nothing after the loss may be committed on its own.
    EXPECT_EQ(Insert(a, tCommands, Command(10 * commit + 2, 1, 0, "TWO")), RDZ_E_STORE);
    // A commit has to report that the writes are lost. An abort succeeds, since discarding them is
    // what was asked. Either way the transaction is closed afterwards.
    EXPECT_EQ(EndTransaction_8(a, commit), commit ? RDZ_E_STORE : RDZ_OK);
    EXPECT_EQ(EndTransaction_8(a, 0), RDZ_E_NOTRANS);
    EXPECT_EQ(Count(b, kApp, tCommands), 0);
  }
  EXPECT_EQ(Insert(b, tCommands, Command(3, 1, 0, "AFTER")), 0);  // the write lock is free
}

}  // namespace

namespace {

// A commit that fails, for real (the file size limit stops the log) or
// injected, rolls back every write of the transaction, counters included,
// and closes it.
TEST_F(TransactionTest, FailedCommitEndsTheTransaction) {
  struct Case {
    const char* what;
    bool injected;
  };
  const Case cases[] = {{"file size limit", false}, {"injected", true}};
  int32_t b = User();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t before = 0, after = 0;
    // In the first round b draws 1 and a draws 2 inside its transaction; after the failed commit b
    // must get 2 again.
    ASSERT_EQ(GetNextId_12(b, "APPRIGHT_COMMANDS", &before), 0);
    int32_t a = User();
    ASSERT_EQ(BeginTransaction_16(a, "CMD_DEL", 0, 0), RDZ_OK);
    int32_t id = 0;
    ASSERT_EQ(GetNextId_12(a, "APPRIGHT_COMMANDS", &id), 0);
    ASSERT_EQ(Insert(a, tCommands, Command(id, 1, 0, "ONE")), 0);
    int32_t st = 0;
    if (c.injected) {
      // Makes the commit on the next line answer RDZ_E_STORE without any real I/O error.
      ASSERT_EQ(RdzTest_SetFault("EndTransaction_8", RDZ_E_STORE, 1), 0);
      st = EndTransaction_8(a, 1);
    } else {
      struct rlimit old {};
      ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
      auto prev = signal(SIGXFSZ, SIG_IGN);
      struct rlimit low = old;
      // Set only after the insert, so that the insert succeeds and the commit is the step that
      // cannot write.
      low.rlim_cur = 1;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
      st = EndTransaction_8(a, 1);
      setrlimit(RLIMIT_FSIZE, &old);
      signal(SIGXFSZ, prev);
    }
    EXPECT_EQ(st, RDZ_E_STORE);
    EXPECT_EQ(EndTransaction_8(a, 1), RDZ_E_NOTRANS);
    EXPECT_EQ(Count(b, kApp, tCommands), 0);
    ASSERT_EQ(GetNextId_12(b, "APPRIGHT_COMMANDS", &after), 0);
    EXPECT_EQ(after, before + 1);  // the transaction's number was given back
    // The write lock is free and the handler writes on its own again.
    EXPECT_EQ(Insert(a, tCommands, Command(id + 100, 1, 0, "LATER")), 0);
    Rec gone = Command(id + 100, 1, 0, "LATER");
    void* p = gone.ptr();
    // Deleting through b shows that a's row was really committed, and empties the table for the
    // zero count of the next round.
    EXPECT_EQ(DelRec_20(b, kApp, tCommands, rlCommands, &p), 0);
  }
}

}  // namespace
