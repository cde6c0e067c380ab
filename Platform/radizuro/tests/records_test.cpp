/*
 * Checks the record calls: inserting, changing and deleting rows, list searches by key, and moving
 * through a table. Each test starts with a logged-on USER handler and fills tables with rows from
 * small builders, then compares the answer with values worked out by hand or by a simple model in
 * the test. Three rules recur: equal keys come back in insertion order, a search without a hit
 * answers RDZ_NOT_FOUND, and a refused write leaves the stored rows alone. The position in a table
 * belongs to the handler and carries over from call to call.
 */
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "fixture.h"

using namespace rdztest;

namespace {

class RecordsTest : public StoreTest {
 protected:
  int32_t h = 0;
  // The base SetUp has to run first, since User() needs the store and its accounts.
  void SetUp() override {
    StoreTest::SetUp();
    h = User();
  }

  // FindList-family answer as the values of one int field.
  std::vector<int32_t> Ints(int32_t rc, void* result, uint32_t len, uint32_t rl, size_t off) {
    std::vector<int32_t> v;
    // A failed call becomes a one-element list with the negated status, so a table of cases can
    // hold rows and statuses in the same column: no hit is {-RDZ_NOT_FOUND}.
    if (rc != RDZ_OK) return {-rc};
    for (auto& r : Records(result, len, rl)) v.push_back(r.GetI32(off));
    return v;
  }

  // The compound key AB has no bytes of its own, so F follows B directly at offset 24.
  Rec Order(int32_t s, uint32_t u, const std::string& txt, int32_t a, int32_t b, double f = 0) {
    Rec r(rlOrders);
    r.I32(0, s).U32(4, u).Text(8, txt).I32(16, a).I32(20, b).F64(24, f);
    return r;
  }
};

TEST_F(RecordsTest, UniqueKeys) {
  ASSERT_EQ(Insert(h, tCommands, Command(1, 1, 0, "FILE")), RDZ_OK);
  EXPECT_EQ(Insert(h, tCommands, Command(1, 1, 0, "OTHER")), RDZ_DUPLICATE);  // CMD_ID
  // CMDUNIQUE covers APP_ID, CMD_CMD_ID and CMD_SHORTNAME. The first case repeats (1, 0, FILE)
  // under a new CMD_ID and is refused; each later case differs from it in one component, the last
  // just by the case of the letters.
  struct Case {
    Rec rec;
    int32_t expected;
  } cases[] = {
      {Command(2, 1, 0, "FILE"), RDZ_DUPLICATE},
      {Command(3, 2, 0, "FILE"), RDZ_OK},
      {Command(4, 1, 5, "FILE"), RDZ_OK},
      {Command(5, 1, 0, "FILE2"), RDZ_OK},
      {Command(6, 1, 0, "file"), RDZ_OK},
  };
  for (auto& c : cases) EXPECT_EQ(Insert(h, tCommands, c.rec), c.expected) << c.rec.GetI32(0);
  // Bytes after the zero byte do not count.
  Rec tail = Command(7, 9, 0, "AB");
  // "AB" takes 93 and 94 and its zero byte 95, so 96 is the first byte that must not count.
  tail.b[93 + 3] = 'Q';
  Rec tail2 = Command(8, 9, 0, "AB");
  tail2.b[93 + 3] = 'Z';
  // Called directly and not through Insert, which would hide the written-back buffer in its own
  // copy.
  void* tp = tail.ptr();
  EXPECT_EQ(NewRec_20(h, kApp, tCommands, rlCommands, &tp), RDZ_OK);
  EXPECT_EQ(tail.b[93 + 3], 0) << "stored form written back";
  // The CMD_ID 8 is new, so the refusal comes from CMDUNIQUE: after the zero byte the two names
  // differ, but they compare as equal.
  EXPECT_EQ(Insert(h, tCommands, tail2), RDZ_DUPLICATE);

  // ModRec onto an existing CMDUNIQUE value leaves the row unchanged.
  Rec mod = Command(5, 1, 0, "FILE");
  // No key has been defined, so ModRec_20 finds the row by CMD_ID 5. The new name would make it
  // (1, 0, FILE), which row 1 already holds.
  void* p = mod.ptr();
  EXPECT_EQ(ModRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_DUPLICATE);
  Rec probe = Command(5, 0, 0, "");
  p = probe.ptr();
  ASSERT_EQ(FindRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);
  EXPECT_EQ(probe.GetText(93), "FILE2");
}

TEST_F(RecordsTest, FindOrderAndInclusivity) {
  // S: -1, 1, 1, 5; U: 0xFFFFFFFF, 1, 2, 3; TXT byte order.
  ASSERT_EQ(Insert(h, tOrders, Order(1, 1, "ABC", 1, 2)), 0);
  // The byte 0xE1 lies above 'z' (0x7A) only if text bytes are compared as unsigned.
  ASSERT_EQ(Insert(h, tOrders, Order(-1, 0xFFFFFFFFu, "\xE1", 1, 1)), 0);
  ASSERT_EQ(Insert(h, tOrders, Order(5, 2, "z", 0, 9)), 0);
  ASSERT_EQ(Insert(h, tOrders, Order(1, 3, "AB", 2, 0)), 0);
  // Expected lists hold S values. For "compound by components" the probe is (A, B) = (0, 5): (0,
  // 9) is greater through B, then follow (1, 1), (1, 2) and (2, 0), which gives S 5, -1, 1, 1. A
  // comparison of each field alone would miss (1, 1).
  struct Case {
    const char* name;
    int which;  // 0 list, 1 greater, 2 less
    int32_t key;
    Rec probe;
    std::vector<int32_t> s;  // S values of the answer, or {-status}
  } cases[] = {
      {"equal, ties in insertion order", 0, fOrdS, Order(1, 0, "", 0, 0), {1, 1}},
      {"greater excludes", 1, fOrdS, Order(1, 0, "", 0, 0), {5}},
      {"less excludes", 2, fOrdS, Order(1, 0, "", 0, 0), {-1}},
      {"signed -1 < 1", 2, fOrdS, Order(0, 0, "", 0, 0), {-1}},
      {"unsigned 0xFFFFFFFF > 1", 1, fOrdU, Order(0, 1, "", 0, 0), {5, 1, -1}},
      {"text: AB before ABC, 0xE1 after z", 1, fOrdTxt, Order(0, 0, "A", 0, 0), {1, 1, 5, -1}},
      {"compound by components", 1, fOrdAB, Order(0, 0, "", 0, 5), {5, -1, 1, 1}},
      {"empty answer", 1, fOrdS, Order(5, 0, "", 0, 0), {-RDZ_NOT_FOUND}},
  };
  for (auto& c : cases) {
    // Set again for each case, because a call replaces it with the length of its answer.
    uint32_t len = rlOrders;
    void* p = c.probe.ptr();
    void* result = nullptr;
    int32_t rc = c.which == 0   ? FindList_28(h, &len, &p, &result, kApp, tOrders, c.key)
                 : c.which == 1 ? FindGreater_28(h, &len, &p, &result, kApp, tOrders, c.key)
                                : FindLess_28(h, &len, &p, &result, kApp, tOrders, c.key);
    EXPECT_EQ(Ints(rc, result, len, rlOrders, 0), c.s) << c.name;
    if (rc != RDZ_OK) {
      EXPECT_EQ(result, nullptr) << c.name;
    }
  }
  // FindBetween includes both bounds; lower > upper gives 10002.
  Rec lo = Order(-1, 0, "", 0, 0), hi = Order(1, 0, "", 0, 0);
  uint32_t len = rlOrders;
  void* result = nullptr;
  int32_t rc = FindBetween_32(h, kApp, tOrders, lo.ptr(), hi.ptr(), &result, fOrdS, &len);
  EXPECT_EQ(Ints(rc, result, len, rlOrders, 0), (std::vector<int32_t>{-1, 1, 1}));
  len = rlOrders;
  EXPECT_EQ(FindBetween_32(h, kApp, tOrders, hi.ptr(), lo.ptr(), &result, fOrdS, &len), RDZ_NOT_FOUND);
  // GetAllRec in insertion order.
  rc = GetAllRec_20(h, kApp, tOrders, &len, &result);
  EXPECT_EQ(Ints(rc, result, len, rlOrders, 0), (std::vector<int32_t>{1, -1, 5, 1}));
  // FindListOr: each row once, in K order; an empty key list answers 10002.
  std::vector<uint8_t> keys;
  // 5 and 1 are asked for twice. The answer still has four rows: -1, the two with 1 in insertion
  // order, and 5.
  for (int32_t s : {5, 1, 5, -1, 1}) {
    Rec k = Order(s, 0, "", 0, 0);
    keys.insert(keys.end(), k.b.begin(), k.b.end());
  }
  len = static_cast<uint32_t>(keys.size());
  void* data = keys.data();
  rc = FindListOr_28(h, &len, &data, &result, kApp, tOrders, fOrdS);
  EXPECT_EQ(Ints(rc, result, len, rlOrders, 0), (std::vector<int32_t>{-1, 1, 1, 5}));
  len = 0;
  data = nullptr;
  EXPECT_EQ(FindListOr_28(h, &len, &data, &result, kApp, tOrders, fOrdS), RDZ_NOT_FOUND);
  // The key list must be a whole number of records: 33 bytes is not a multiple of 32.
  len = rlOrders + 1;
  data = keys.data();
  EXPECT_EQ(FindListOr_28(h, &len, &data, &result, kApp, tOrders, fOrdS), RDZ_E_ARG);
  // An empty table answers 10002 on every list.
  EXPECT_EQ(GetAllRec_20(h, kApp, tRights, &len, &result), RDZ_NOT_FOUND);
}

// The expected answer is computed by a plain scan over the inserted rows and compared with one
// FindListOr_28 call per kind of key.
TEST_F(RecordsTest, LongKeyListsAnswerEachRowOnceInKeyOrder) {
  struct Row {
    int32_t s, a, b;
    uint32_t u;
  };
  std::vector<Row> rows;
  for (int32_t r = 0; r < 300; ++r) {
    // S runs from -10 to 39, each value six times, so every single key has ties. U is the row
    // number and serves to identify the row in the answer.
    rows.push_back({(r * 37) % 50 - 10, r % 9, r % 4, static_cast<uint32_t>(r)});
    ASSERT_EQ(Insert(h, tOrders, Order(rows.back().s, rows.back().u, "", rows.back().a, rows.back().b)), 0);
  }
  // Lists longer than any batch of keys, with repeats and keys nothing matches.
  struct Case {
    const char* name;
    int32_t key;
    std::function<std::pair<int32_t, int32_t>(int32_t)> keyOf;  // k -> key value(s)
    std::function<std::pair<int32_t, int32_t>(const Row&)> rowKey;
  } cases[] = {
      {"single", fOrdS, [](int32_t k) { return std::make_pair(2 * ((k * 13) % 31) - 10, 0); },
       [](const Row& r) { return std::make_pair(r.s, 0); }},
      {"compound", fOrdAB, [](int32_t k) { return std::make_pair(k % 11, 2 * (k % 2)); },
       [](const Row& r) { return std::make_pair(r.a, r.b); }},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> keys;
    std::set<std::pair<int32_t, int32_t>> wanted;
    // 700 keys hold just 31 different single values or 22 pairs, so most are repeats that must not
    // repeat rows.
    for (int32_t k = 0; k < 700; ++k) {
      auto v = c.keyOf(k);
      wanted.insert(v);
      Rec rec = c.key == fOrdS ? Order(v.first, 0, "", 0, 0) : Order(0, 0, "", v.first, v.second);
      keys.insert(keys.end(), rec.b.begin(), rec.b.end());
    }
    std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> expected;
    for (const Row& r : rows)
      if (wanted.count(c.rowKey(r))) expected.push_back({c.rowKey(r), static_cast<int32_t>(r.u)});
    // The rows are still in insertion order here, and a stable sort by key keeps that order among
    // equal keys, just as the store has to.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<int32_t> ids;
    for (auto& e : expected) ids.push_back(e.second);
    uint32_t len = static_cast<uint32_t>(keys.size());
    void* data = keys.data();
    void* result = nullptr;
    int32_t rc = FindListOr_28(h, &len, &data, &result, kApp, tOrders, c.key);
    // Offset 4 is U, the row number.
    EXPECT_EQ(Ints(rc, result, len, rlOrders, 4), ids) << c.name;
    if (rc == RDZ_OK) FreePtr_4(result);
  }
}

TEST_F(RecordsTest, ManyDistinctIntegerKeysAnswerInKeyThenInsertionOrder) {
  // More distinct values than go to one statement; S has ties, U values lie
  // above INT32_MAX so that their order is the unsigned one.
  struct Row {
    int32_t s;
    uint32_t u;
  };
  std::vector<Row> rows;
  for (int32_t r = 0; r < 1300; ++r) {
    // S takes 1100 values from -550 to 549, so 200 of them occur twice. U falls in steps of 5 from
    // 0xFFFFFFFF without repeats; the lowest is 4294967295 - 6495 = 4294960800. The row number
    // goes into A.
    rows.push_back({(r * 7919) % 1100 - 550, 0xFFFFFFFFu - static_cast<uint32_t>((r * 7919) % 1300) * 5});
    ASSERT_EQ(Insert(h, tOrders, Order(rows.back().s, rows.back().u, "", r, 0)), 0);
  }
  for (bool bySigned : {true, false}) {
    std::vector<uint8_t> keys;
    // 64-bit values hold both the signed and the unsigned key, so one comparison sorts either kind
    // by its true value.
    std::set<int64_t> wanted;
    for (int32_t k = 0; k < 3000; ++k) {
      // k * 31 modulo 1500 reaches every step from 0 to 1499 twice in 3000 keys. Signed keys thus
      // run from -700 to 799 and cover all values of S, with keys left over at both ends.
      int32_t step = (k * 31) % 1500;
      int64_t v = bySigned ? step - 700 : static_cast<int64_t>(0xFFFFFFFFu - static_cast<uint32_t>(step) * 5);
      wanted.insert(v);
      Rec rec = bySigned ? Order(static_cast<int32_t>(v), 0, "", 0, 0) : Order(0, static_cast<uint32_t>(v), "", 0, 0);
      keys.insert(keys.end(), rec.b.begin(), rec.b.end());
    }
    std::vector<std::pair<int64_t, int32_t>> expected;
    for (size_t r = 0; r < rows.size(); ++r) {
      int64_t v = bySigned ? rows[r].s : static_cast<int64_t>(rows[r].u);
      if (wanted.count(v)) expected.push_back({v, static_cast<int32_t>(r)});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<int32_t> ids;
    for (auto& e : expected) ids.push_back(e.second);
    // Makes sure that the answer itself is long; a slip in the formulas above could otherwise
    // leave a test that compares little.
    ASSERT_GT(ids.size(), 1000u);
    uint32_t len = static_cast<uint32_t>(keys.size());
    void* data = keys.data();
    void* result = nullptr;
    int32_t rc = FindListOr_28(h, &len, &data, &result, kApp, tOrders, bySigned ? fOrdS : fOrdU);
    // Offset 16 is A, the row number, which shows the order among rows with equal S.
    EXPECT_EQ(Ints(rc, result, len, rlOrders, 16), ids) << (bySigned ? "signed" : "unsigned");
    if (rc == RDZ_OK) FreePtr_4(result);
  }
}

TEST_F(RecordsTest, Navigation) {
  // Inserted out of order so that key order and insertion order differ. Without a defined key the
  // walk goes by CMD_ID.
  for (int32_t id : {30, 10, 20}) ASSERT_EQ(Insert(h, tCommands, Command(id, 1, 0, "C" + std::to_string(id))), 0);
  void* out = nullptr;
  std::vector<int32_t> seen;
  ASSERT_EQ(FirstRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  do {
    // Each call hands out a new block, and Records releases it after copying.
    seen.push_back(Records(out, rlCommands, rlCommands)[0].GetI32(0));
  } while (NextRec_20(h, kApp, tCommands, rlCommands, &out) == RDZ_OK);
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 30}));
  // At the end the current record stays: PrevRec gives 20.
  ASSERT_EQ(PrevRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  EXPECT_EQ(Records(out, rlCommands, rlCommands)[0].GetI32(0), 20);
  // FindRecNext / FindRecPrev.
  Rec probe = Command(15, 0, 0, "");
  void* p = probe.ptr();
  ASSERT_EQ(FindRecNext_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);
  EXPECT_EQ(probe.GetI32(0), 20);
  probe = Command(15, 0, 0, "");
  // The assignment above may have replaced the buffer, so the pointer is taken again.
  p = probe.ptr();
  ASSERT_EQ(FindRecPrev_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);
  EXPECT_EQ(probe.GetI32(0), 10);
  // DelRec leaves the position at the deleted row: NextRec gives the row after it.
  probe = Command(20, 0, 0, "");
  p = probe.ptr();
  ASSERT_EQ(DelRec_20(h, kApp, tCommands, rlCommands, &p), RDZ_OK);
  EXPECT_EQ(ReadCurrentRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_NOT_FOUND);
  ASSERT_EQ(NextRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  EXPECT_EQ(Records(out, rlCommands, rlCommands)[0].GetI32(0), 30);
  // Another key order: APP_ID, then insertion.
  ASSERT_EQ(DefineKey_16(h, kApp, tCommands, fCmdAppId), RDZ_OK);
  // 1011 is one past CMDUNIQUE, the last descriptor of COMMANDS, and 2000 belongs to PARAMETERS.
  EXPECT_EQ(DefineKey_16(h, kApp, tCommands, 1011), RDZ_E_ID);
  EXPECT_EQ(DefineKey_16(h, kApp, tCommands, 2000), RDZ_E_ID);
  // Rows 30 and 10 remain, both with APP_ID 1. Insertion order decides between them, so the last
  // is 10, where CMD_ID order would give 30.
  ASSERT_EQ(LastRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  EXPECT_EQ(Records(out, rlCommands, rlCommands)[0].GetI32(0), 10);
  int32_t n = -1;
  EXPECT_EQ(GetCount_16(h, kApp, tCommands, &n), RDZ_OK);
  EXPECT_EQ(n, 2);
}

TEST_F(RecordsTest, OneRowPerWrite) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Insert(h, tParameters, Parameter(100 + i, 5)), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Insert(h, tParameters, Parameter(200 + i, 6)), 0);
  // From here ModRec_20 and DelRec_20 look for their row by CMD_ID, which several rows share.
  ASSERT_EQ(DefineKey_16(h, kApp, tParameters, fPrmCmdId), 0);
  // ModRec on a non-unique key rewrites one row: the first by insertion.
  Rec m = Parameter(100, 5, "CHANGED");
  void* p = m.ptr();
  ASSERT_EQ(ModRec_20(h, kApp, tParameters, rlParameters, &p), RDZ_OK);
  uint32_t len = rlParameters;
  void* result = nullptr;
  Rec probe = Parameter(0, 5);
  p = probe.ptr();
  ASSERT_EQ(FindList_28(h, &len, &p, &result, kApp, tParameters, fPrmCmdId), RDZ_OK);
  int changed = 0;
  for (auto& r : Records(result, len, rlParameters)) changed += r.GetText(8) == "CHANGED";
  EXPECT_EQ(changed, 1);
  std::vector<int32_t> deleted;
  for (;;) {
    // PRM_ID 0 matches no row, so the deletion can rest on CMD_ID alone.
    Rec d = Parameter(0, 5);
    p = d.ptr();
    int32_t rc = DelRec_20(h, kApp, tParameters, rlParameters, &p);
    if (rc != RDZ_OK) {
      EXPECT_EQ(rc, RDZ_NOT_FOUND);
      break;
    }
    deleted.push_back(0);
    // Ends the loop if DelRec_20 kept answering RDZ_OK without removing anything.
    ASSERT_LE(deleted.size(), 5u);
  }
  EXPECT_EQ(deleted.size(), 5u);
  int32_t n = 0;
  EXPECT_EQ(GetCount_16(h, kApp, tParameters, &n), 0);
  // The two rows with CMD_ID 6 are untouched.
  EXPECT_EQ(n, 2);
}

// A write whose commit fails (an I/O error) neither moves the current record
// nor rewrites the caller's buffer: the row it names was never stored.
TEST_F(RecordsTest, FailedCommitKeepsTheCurrentRecord) {
  // This insert makes row 1 the current record of h, which the last check expects to find again.
  ASSERT_EQ(Insert(h, tCommands, Command(1, 1, 0, "ONE")), RDZ_OK);
  Rec two = Command(2, 1, 0, "TWO");
  // "TWO" and its zero byte take 93 to 96, so the 29 bytes from 97 to 125 are filled. A rewritten
  // buffer would have zeros there and differ from the copy.
  std::memset(two.b.data() + 93 + 4, 'x', 33 - 4);  // a text tail the stored form zeroes
  Rec sent = two;
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto prev = signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = old;
  // Store writes beyond the first byte now fail; SIGXFSZ is ignored so that this comes back as an
  // error instead of ending the process.
  low.rlim_cur = 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  void* p = two.ptr();
  int32_t st = NewRec_20(h, kApp, tCommands, rlCommands, &p);
  // Restored before the first assertion, which may leave the test, and before the insert below,
  // which has to succeed.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, prev);
  ASSERT_EQ(st, RDZ_E_STORE);
  EXPECT_EQ(two.b, sent.b);
  int32_t b = User();
  // Another handler stores a row after the failed write. The current record of h must still be row
  // 1 and not this later row.
  ASSERT_EQ(Insert(b, tCommands, Command(3, 1, 0, "THREE")), RDZ_OK);
  void* out = nullptr;
  ASSERT_EQ(ReadCurrentRec_20(h, kApp, tCommands, rlCommands, &out), RDZ_OK);
  EXPECT_EQ(Records(out, rlCommands, rlCommands)[0].GetI32(0), 1);
}

// The rights of one command are listed by CMD_ID and deleted one by one
// without a key defined: each DelRec removes the row the buffer holds.
TEST_F(RecordsTest, ListThenDeleteWithoutKey) {
  for (int32_t apu : {1, 2, 3}) {
    ASSERT_EQ(Insert(h, tRights, Right(1, apu, 7)), 0);
    ASSERT_EQ(Insert(h, tRights, Right(1, apu, 8)), 0);
  }
  uint32_t len = rlRights;
  void* result = nullptr;
  Rec probe = Right(0, 0, 7);
  void* p = probe.ptr();
  ASSERT_EQ(FindList_28(h, &len, &p, &result, kApp, tRights, fRightsCmdId), RDZ_OK);
  // Records has copied the rows out, so deleting does not disturb the list being walked. Each
  // buffer holds a full row, which tells apart the three rows sharing CMD_ID 7.
  for (auto& r : Records(result, len, rlRights)) {
    void* q = r.ptr();
    EXPECT_EQ(DelRec_20(h, kApp, tRights, rlRights, &q), RDZ_OK);
  }
  len = 0;
  ASSERT_EQ(GetAllRec_20(h, kApp, tRights, &len, &result), RDZ_OK);
  auto rest = Records(result, len, rlRights);
  ASSERT_EQ(rest.size(), 3u);
  for (auto& r : rest) EXPECT_EQ(r.GetI32(8), 8);
}

TEST_F(RecordsTest, ValuesComeBackBitForBit) {
  ASSERT_EQ(Insert(h, tOrders, Order(1, 0, "", 0, 0, -0.0)), 0);
  ASSERT_EQ(Insert(h, tOrders, Order(2, 0, "", 0, 0, 1.0)), 0);
  EXPECT_EQ(Insert(h, tOrders, Order(3, 0, "", 0, 0, std::nan(""))), RDZ_E_ARG);
  Rec bad = Order(4, 0, "", 0, 0);
  // All eight bytes of TXT are filled, leaving no room for the zero byte.
  std::memset(bad.b.data() + 8, 'x', 8);  // text without its zero byte
  EXPECT_EQ(Insert(h, tOrders, bad), RDZ_E_ARG);
  uint32_t len = 0;
  void* result = nullptr;
  ASSERT_EQ(GetAllRec_20(h, kApp, tOrders, &len, &result), 0);
  auto rows = Records(result, len, rlOrders);
  // The NaN and the unterminated text were refused and left no row behind.
  ASSERT_EQ(rows.size(), 2u);
  double d;
  std::memcpy(&d, rows[0].b.data() + 24, 8);
  // -0.0 == 0.0 is true, so only the sign bit shows whether the value came back unchanged.
  EXPECT_TRUE(std::signbit(d));
  std::memcpy(&d, rows[1].b.data() + 24, 8);
  EXPECT_EQ(d, 1.0);
}

TEST_F(RecordsTest, SysdbWritesNeedAuthority) {
  // A DBUSER record is 32 + 32 + 1 + 4 = 69 bytes, with USERID at 65. In database 19 the id 10000
  // means DBUSER, not APPLICATION.
  Rec u(69);
  u.Text(0, "X").I32(65, 77);
  void* p = u.ptr();
  EXPECT_EQ(NewRec_20(h, kSys, 10000, 69, &p), RDZ_E_DENIED);
  EXPECT_EQ(TruncateFile_12(h, kSys, 10000), RDZ_E_DENIED);
  int32_t a = Admin();
  EXPECT_EQ(NewRec_20(a, kSys, 10000, 69, &p), RDZ_OK);
  // TruncateFile_12 answers RDZ_E_ARG to table -1, where FindRec_20 and LockRecord_16 answer
  // RDZ_E_ID.
  EXPECT_EQ(TruncateFile_12(h, kApp, -1), RDZ_E_ARG);
  // The same USER handler may empty a table of APPRIGHT; the refusal above concerns SYSDB.
  EXPECT_EQ(TruncateFile_12(h, kApp, tCommands), RDZ_OK);
}

}  // namespace
