// The exported functions of libradizuro.so.
#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "layer.h"
#include "radizuro.h"

namespace rdz {
namespace {

// The limits in this block count different things: kMaxBlob and kMaxParam are bytes of one value,
// kMaxKeyList is the bytes of a whole key list, kMaxHandlers counts live handlers and
// kMaxLockEntries counts entries. Each limit but kMaxHandlers is inclusive, so a blob of exactly
// 67,108,864 bytes is accepted and one byte more is refused.
constexpr uint32_t kMaxBlob = 64u << 20;
constexpr uint32_t kMaxParam = 1u << 20;
constexpr uint64_t kMaxKeyList = 1ull << 30;
// Compared with the size of the handler map before a new one is added, so freeing a handler makes
// room again. Handler numbers themselves are not given out a second time.
constexpr size_t kMaxHandlers = 4096;
constexpr size_t kMaxLockEntries = 1024;

// Runs one export: fault switch, the process-wide lock, every exception
// turned into a status.
// Counts the calls that may change a store, so rows read ahead are dropped
// after any write of any handler of the process.
uint64_t& Writes() {
  // One counter for the whole process, held in a function so that it exists before its first use.
  // Run raises it, TakeStamp copies it and Unchanged compares it, each under the process-wide
  // lock, so it needs no atomic type. It is compared for equality alone; the count itself has no
  // meaning.
  static uint64_t n = 0;
  return n;
}
// While this is off, TakeStamp marks its stamps as unusable and Unchanged answers false, so a walk
// reads one row per step from the store. The answers must be the same either way.
bool& ReadAheadOn() {
  static bool on = true;
  return on;
}

// F is the body of the export and G runs when the fault switch fires in its place. The lock is
// taken inside the try, so that even a failure to lock becomes a status: the function is noexcept,
// and an exception leaving it would end the process instead of reaching a C caller.
template <class F, class G>
int32_t Run(const char* label, F&& f, G&& onFault, bool reads = false) noexcept {
  try {
    std::lock_guard<std::recursive_mutex> g(Mutex());
    // Counted before the body runs and also when the body then fails or refuses. A count too many
    // costs one fresh read of rows, whereas a write left uncounted would let a walk answer from
    // rows that are out of date.
    if (!reads) ++Writes();
    int32_t st = 0;
    // On a hit the body does not run at all. The onFault callback lets an export imitate the side
    // effects of a real failure, which EndTransaction_8 uses to end its transaction.
    if (FaultHit(label, &st)) {
      onFault();
      return st;
    }
    return f();
  } catch (const StoreError& e) {
    return e.status();
  } catch (const schema::SchemaError&) {
    return RDZ_E_ARG;
  } catch (const std::bad_alloc&) {
    return RDZ_E_NOMEM;
  } catch (...) {
    return RDZ_E_STORE;
  }
}
// For the exports whose injected failure has no side effect to imitate.
template <class F>
int32_t Run(const char* label, F&& f) noexcept {
  return Run(label, std::forward<F>(f), [] {});
}
// An export that only reads.
template <class F>
int32_t RunRead(const char* label, F&& f) noexcept {
  // Leaves the write counter alone, so rows read ahead survive the call. A body run through here
  // must therefore not change rows of the store; one that does belongs in Run.
  return Run(label, std::forward<F>(f), [] {}, true);
}

// A text argument read with a bound: at most `limit` bytes and its zero;
// nothing past the zero byte is read.
std::string Text(const char* p, size_t limit, bool allowEmpty = true) {
  if (!p) Fail(RDZ_E_ARG, "null text");
  // Looking at one byte more than the limit tells a text that just fits from one that is too long.
  // With a limit of 31, a text of 31 characters gives n = 31 and passes, while 32 bytes without a
  // zero give n = 32 and are refused.
  size_t n = strnlen(p, limit + 1);
  if (n > limit) Fail(RDZ_E_ARG, "text without its zero byte within its limit");
  if (!allowEmpty && n == 0) Fail(RDZ_E_ARG, "empty text");
  return std::string(p, n);
}

// The registry holds handlers through owning pointers, so the reference stays good while other
// handlers are added, until FreeHandler erases this one. RDZ_NO_HANDLER is refused like a number
// that was not given out.
Handler& Find(int32_t h) {
  auto& r = Reg();
  auto it = r.handlers.find(h);
  if (h == RDZ_NO_HANDLER || it == r.handlers.end()) Fail(RDZ_E_HANDLER, "unknown handler");
  return *it->second;
}

// Stricter than Attached: a handler that came in through Connect_8 has a store but no account, and
// is refused here with RDZ_E_STATE.
Handler& Logged(int32_t h) {
  Handler& x = Find(h);
  if (x.state != State::LoggedOn) Fail(RDZ_E_STATE, "not logged on");
  return x;
}

// Accepts logged-on and connected handlers alike, for the exports that need an open store but not
// an account. What the caller may do there is settled separately, by NeedAuthority or by an
// account check.
Handler& Attached(int32_t h) {
  Handler& x = Find(h);
  if (x.state == State::Created) Fail(RDZ_E_STATE, "not attached");
  return x;
}

void NeedPtr(const void* p) {
  if (!p) Fail(RDZ_E_ARG, "null pointer");
}

// Authority: an admin account, or a connected handler of the store's owner or root.
bool HasAuthority(const Handler& h) {
  // With a log-on the account alone decides: a process running as root gains nothing from that
  // when its account is not an admin.
  if (h.state == State::LoggedOn) return h.admin;
  if (h.state == State::Connected) {
    // A connected handler has no account, so the user the process runs as is compared with the
    // owner of the store file. The file is looked up at each call, and a failing lookup counts as
    // no authority.
    uid_t uid = ::geteuid();
    if (uid == 0) return true;
    struct stat st;
    return ::stat(h.server->path.c_str(), &st) == 0 && st.st_uid == uid;
  }
  return false;
}
void NeedAuthority(const Handler& h) {
  if (!HasAuthority(h)) Fail(RDZ_E_DENIED, "not authorised");
}

// ---- write scope ----------------------------------------------------------
void BeginWrite(Handler& h) {
  Server& s = *h.server;
  // The holder must come back through an export to end its transaction, and it cannot while this
  // call has the process-wide lock. Waiting for SQLite's lock would thus be waiting for something
  // that cannot happen, so the call is refused at once. A writer of 0 means that no handler has a
  // named transaction open.
  if (s.writer != 0 && s.writer != h.id) Fail(RDZ_E_BUSY, "another handler of this process holds the write lock");
  // IMMEDIATE takes the write lock at the start. The checks made inside the transaction, such as
  // whether a name exists, then still hold when the write that depends on them runs.
  h.conn->Exec("BEGIN IMMEDIATE");
}

// Runs f as part of H's transaction, or as a transaction of its own.
// `db` (0: none) gets its change time set on commit.
template <class F>
auto Write(Handler& h, int32_t db, F&& f) {
  // Inside a named transaction nothing is committed here. The database number is noted in
  // h.changed, and EndTransaction_8 sets the change times at the end. An exception passes straight
  // through without a rollback, so the earlier writes of the transaction stay pending until the
  // caller commits or aborts.
  if (h.inTx) {
    // An I/O error or a full disk makes SQLite drop the whole transaction;
    // a write after that would commit on its own and outlive the abort.
    if (sqlite3_get_autocommit(h.conn->raw())) Fail(RDZ_E_STORE, "the transaction was lost to an earlier failure");
    // A body without a result can refuse only by throwing, so its plain return counts as a change.
    // A body with a result counts as one only when that result is RDZ_OK.
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (db) h.changed.insert(db);
      return;
    } else {
      auto r = f();
      if (db && r == RDZ_OK) h.changed.insert(db);
      return r;
    }
  }
  BeginWrite(h);
  // A change time this handler committed in this same second is still right.
  int64_t now = db ? NowSeconds() : 0;
  // If db 7 was stamped at second 1000 and is written again within that second, the stored time is
  // already right and the extra update is skipped. Testing db first keeps an entry for number 0
  // out of h.touched.
  bool touch = db && h.touched[db] != now;
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (touch) Touch(*h.conn, db);
      h.conn->Exec("COMMIT");
      // Remembered only after the COMMIT. Noted earlier, a failed commit would leave h.touched
      // claiming a change time the store does not have, and the next write in that second would
      // skip setting it.
      if (touch) h.touched[db] = now;
    } else {
      // Some bodies return a value and not a status, such as a counter or a row number. They are
      // called with db 0, so touch is already false and the comparison with RDZ_OK has no effect
      // on them.
      auto r = f();
      // A write that answered a refusal changed nothing.
      if (r != RDZ_OK) touch = false;
      if (touch) Touch(*h.conn, db);
      // A refusal is committed too. The body changed nothing in that case, and the COMMIT merely
      // ends the transaction and gives up the write lock.
      h.conn->Exec("COMMIT");
      if (touch) h.touched[db] = now;
      return r;
    }
  } catch (...) {
    // Run on the raw connection with its result ignored: SQLite may have rolled back by itself
    // already, and a second error must not replace the one being rethrown.
    sqlite3_exec(h.conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Rolls back and closes H's named transaction.
void AbortTransaction(Handler& h) {
  // The handler's own record of the transaction is cleared whatever ROLLBACK answers, since SQLite
  // may have dropped the transaction earlier. Giving up server->writer lets the other handlers of
  // the process write again, and clearing h.changed keeps these databases from getting a new
  // change time later.
  h.inTx = false;
  if (h.server->writer == h.id) h.server->writer = 0;
  sqlite3_exec(h.conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  h.changed.clear();
}

// ---- database and table lookups --------------------------------------------
OpenDb& Db(Handler& h, int32_t n) {
  auto it = h.dbs.find(n);
  if (it == h.dbs.end()) Fail(RDZ_E_NOTOPEN, "database not open");
  return it->second;
}

// Table ids start at 10000, so id 10003 is index 3 of the model. The subtraction is done in 64
// bits because an id near INT32_MIN would overflow in 32.
int TableIndex(const OpenDb& d, int32_t t) {
  int64_t i = static_cast<int64_t>(t) - 10000;
  if (i < 0 || i >= static_cast<int64_t>(d.m->tables.size())) Fail(RDZ_E_ID, "unknown table id");
  return static_cast<int>(i);
}

// Descriptor of key/field id K of table ti (a value field or compound key).
int Descriptor(const TableModel& t, int ti, int32_t k) {
  // Each table has a block of 1000 ids. For table index 3 the base is 3000, so id 3002 is
  // descriptor 2, while 2999 gives -1 and is refused. An id past the table's last descriptor is
  // refused as well, so a caller cannot name a key of one table on another.
  int64_t base = static_cast<int64_t>(ti) * 1000;
  int64_t d = static_cast<int64_t>(k) - base;
  if (k < 0 || d < 0 || d >= t.Descriptors()) Fail(RDZ_E_ID, "unknown field or key id");
  return static_cast<int>(d);
}

// What a table call works on, gathered by the D-checks. The pointers are borrowed from the handler
// and its open database and serve for the current call only, as closing or dropping the database
// invalidates them.
struct Target {
  Handler* h;
  OpenDb* d;
  const TableModel* t;
  int ti;
  TableState* ts;
};

// The D-checks: N open on H, T of N, RL the table's.
Target DCheck(Handler& h, int32_t n, int32_t t, uint32_t rl) {
  OpenDb& d = Db(h, n);
  int ti = TableIndex(d, t);
  const TableModel& tm = d.m->tables[static_cast<size_t>(ti)];
  // The record length decides how many bytes are copied from and to the caller's buffer. A caller
  // built for another layout is therefore stopped here, before its buffer is touched.
  if (rl != static_cast<uint32_t>(tm.rl)) Fail(RDZ_E_ARG, "record length is not the table's");
  return {&h, &d, &tm, ti, &d.tables[ti]};
}

// For the exports that take no record length, or that get it through a pointer and compare it
// themselves.
Target DCheckNoRl(Handler& h, int32_t n, int32_t t) {
  OpenDb& d = Db(h, n);
  int ti = TableIndex(d, t);
  return {&h, &d, &d.m->tables[static_cast<size_t>(ti)], ti, &d.tables[ti]};
}

// Effective key: the columns it matches on and the columns it orders by.
struct KeySpec {
  // Both pointers lead into the table model or to kNoCols, so a KeySpec must not outlive the
  // model. The two lists are the same when there is a key and differ only without one.
  const std::vector<int>* match;
  const std::vector<int>* order;
  int id;  // descriptor, or -1 for all fields in insertion order
};
// Has static lifetime because Spec hands out its address.
const std::vector<int> kNoCols;
// An explicit descriptor comes first, then the table's primary key. With neither, records are
// matched on all value fields and ordered by insertion, and id is -1, which FindOne takes as the
// sign not to keep rows read ahead.
KeySpec Spec(const TableModel& t, int descriptor) {
  int d = descriptor >= 0 ? descriptor : t.primary;
  if (d >= 0) return {&t.KeyCols(d), &t.KeyCols(d), d};
  return {&t.allCols, &kNoCols, -1};  // all value fields, insertion order
}
KeySpec Effective(const Target& x) { return Spec(*x.t, x.ts->key); }

// Statement kinds of the keyed cache.
enum Op { kStepNext, kStepPrev, kFirst, kLast, kEqual, kGreater1, kLess1, kByRow, kListEq, kListGt, kListLt,
          // The kind, the table and the key descriptor together name a statement in the cache, and
          // the SQL text is built by the callback given with them. Two different texts must
          // therefore not share a kind for the same table and descriptor, or one call would run
          // the other's statement.
          kUpdate, kDelete, kCount, kAll, kBetween, kInsert, kAheadNext, kAheadPrev, kAheadGreater, kAheadLess };

std::string From(const TableModel& t) { return " FROM " + Quote(t.sqlName); }

// Reads the one row the statement gives into `rec`; false when none.
bool One(Stmt& s, const TableModel& t, std::vector<uint8_t>& rec, int64_t* row) {
  if (!s.Step()) return false;
  // Cleared first, so that bytes of the record which no column covers come out as zero and not as
  // leftovers. Column 0 of the result is the row number and the record's columns follow from 1,
  // the order in which selectList gives them.
  rec.assign(static_cast<size_t>(t.rl), 0);
  *row = s.Int(0);
  ReadRecord(s, 1, t, rec.data());
  // The statement is shared and kept for later calls. Resetting it here ends its read at once,
  // where a statement left halfway would hold a read transaction open between calls.
  s.Reset();
  return true;
}

// Takes over the bytes by swapping, so the caller's vector has the old position afterwards and
// must not be used as the record any more. Copy the record out before calling this.
void SetPos(Position& p, int64_t row, std::vector<uint8_t>&& rec) {
  p.valid = true;
  p.row = row;
  p.rec.swap(rec);
}

// Row after/before position p along spec (order columns, then insertion).
bool Step(Conn& c, const TableModel& t, const KeySpec& k, const Position& p, bool next,
          std::vector<uint8_t>& rec, int64_t* row) {
  const std::vector<int>& cols = *k.order;
  Stmt& s = c.PrepFor(&t, next ? kStepNext : kStepPrev, k.id, [&] {
    // Compares whole rows of values. For key columns a and b the condition is
    // (a,b,rdz_row)>(?1,?2,?3); without a key it is (rdz_row)>(?1). The row number breaks ties, so
    // rows with equal keys are neither skipped nor repeated. The row at p need not exist any more,
    // since its remembered values are enough to go on from.
    std::string lhs = "(" + ColumnsOf(t, cols) + (cols.empty() ? "" : ",") + "rdz_row)";
    std::string rhs = "(";
    // Runs to cols.size() inclusive, because the row number needs one parameter more than there
    // are columns.
    for (size_t i = 0; i <= cols.size(); ++i) rhs += (i ? ",?" : "?") + std::to_string(i + 1);
    rhs += ")";
    return "SELECT " + t.selectList + From(t) + " WHERE " + lhs + (next ? ">" : "<") + rhs +
           OrderBy(t, cols, !next) + " LIMIT 1";
  });
  BindCols(s, 1, t, p.rec.data(), cols);
  s.Bind(static_cast<int>(cols.size()) + 1, p.row);
  return One(s, t, rec, row);
}

// The last row is found as the first one of the reversed order, so both directions read a single
// row.
bool Edge(Conn& c, const TableModel& t, const KeySpec& k, bool first, std::vector<uint8_t>& rec, int64_t* row) {
  Stmt& s = c.PrepFor(&t, first ? kFirst : kLast, k.id,
                      [&] { return "SELECT " + t.selectList + From(t) + OrderBy(t, *k.order, !first) + " LIMIT 1"; });
  return One(s, t, rec, row);
}

// First row whose key value equals that of the record.
bool Equal(Conn& c, const TableModel& t, const KeySpec& k, const uint8_t* key, std::vector<uint8_t>& rec,
           int64_t* row) {
  const std::vector<int>& match = *k.match;
  Stmt& s = c.PrepFor(&t, kEqual, k.id, [&] {
    // Where several rows share the key value, the one with the lowest row number is taken.
    // WriteRec finds its row here too, so changing or deleting by a key that is not unique acts on
    // that same row.
    return "SELECT " + t.selectList + From(t) + " WHERE " + Compare(t, match, "=", 1) + " ORDER BY rdz_row LIMIT 1";
  });
  BindCols(s, 1, t, key, match);
  return One(s, t, rec, row);
}

// Answers false when the row is gone. The SQL does not depend on a key, hence the fixed 0 as its
// descriptor.
bool ByRow(Conn& c, const TableModel& t, int64_t id, std::vector<uint8_t>& rec) {
  Stmt& s = c.PrepFor(&t, kByRow, 0, [&] { return "SELECT " + t.selectList + From(t) + " WHERE rdz_row=?1"; });
  s.Bind(1, id);
  int64_t row;
  return One(s, t, rec, &row);
}

// Guards the writes to the SYSDB tables alone; reading them asks for no more than a log-on.
void CheckSysdbWrite(const Target& x) {
  if (x.d->m->number == kSysdb && !x.h->admin) Fail(RDZ_E_DENIED, "SYSDB needs authority");
}

// Whether reading a row writes every byte of the record, so that the record
// needs no clearing first.
bool ColumnsFill(const TableModel& t) {
  // Marks each byte of the record that some column writes. With a record length of 8, an I32 at
  // place 0 and a U16 at place 4, bytes 6 and 7 stay unmarked, the answer is false and the list
  // functions clear each record before filling it.
  std::vector<bool> seen(static_cast<size_t>(t.rl), false);
  for (const Column& c : t.cols) {
    int32_t w = c.length;
    // The declared length counts for Text and Raw only; the other kinds have a fixed width, set in
    // the switch.
    switch (c.kind) {
      case ColKind::Byte:
        w = 1;
        break;
      case ColKind::I16:
      case ColKind::U16:
        w = 2;
        break;
      case ColKind::I32:
      case ColKind::U32:
      case ColKind::F32:
        w = 4;
        break;
      case ColKind::F64:
        w = 8;
        break;
      case ColKind::Text:
      case ColKind::Raw:
        break;
    }
    for (int32_t i = std::max<int32_t>(c.place, 0); i < c.place + w && i < t.rl; ++i)
      seen[static_cast<size_t>(i)] = true;
  }
  return std::find(seen.begin(), seen.end(), false) == seen.end();
}

// Appends the statement's rows; clear zeroes each record first where the
// columns leave gaps.
void AppendRows(Stmt& s, const TableModel& t, bool clear, ListBuilder& lb) {
  // A record is committed to the list only after ReadRecord has filled it, so a failure in the
  // middle of a row does not add a half-written one.
  while (s.Step()) {
    uint8_t* p = lb.Next();
    if (clear) std::memset(p, 0, static_cast<size_t>(t.rl));
    ReadRecord(s, 1, t, p);
    lb.Commit();
  }
}

// Hands the collected rows over as a new block.
int32_t FinishList(ListBuilder& lb, uint32_t* length, void** result) {
  // An empty answer is RDZ_NOT_FOUND with both outputs left as they were, so the caller has no
  // block to free in that case.
  if (lb.size() == 0) return RDZ_NOT_FOUND;
  if (lb.size() > UINT32_MAX) Fail(RDZ_E_NOMEM, "answer too large");
  // The size is taken before Finish gives the block away. The outputs are set last, when nothing
  // can fail any more.
  uint32_t n = static_cast<uint32_t>(lb.size());
  *result = lb.Finish();
  *length = n;
  return RDZ_OK;
}

// Collects the statement's rows into a new block.
int32_t Collect(Stmt& s, const TableModel& t, uint32_t* length, void** result) {
  // The builder owns the rows until FinishList hands them over. An error while reading throws past
  // it and leaves the caller's outputs untouched.
  ListBuilder lb(static_cast<size_t>(t.rl));
  AppendRows(s, t, !ColumnsFill(t), lb);
  return FinishList(lb, length, result);
}

// ---- navigation and finds ---------------------------------------------------
//
// A walk reads ahead: a step from the row it answered last reads a run of the
// rows that follow, and the next steps are answered from that run while the
// store is as it was when it was read (no write by any handler of the process,
// no commit by any connection). Every run is read in a read transaction of its
// own, so no snapshot is held between calls.
enum class Nav { First, Prev, Next, Last };

// The first bound is the size of a run once a walk has shown itself to be one; the other two cap
// how far runs grow, in rows and in bytes. NextRunSize combines them.
constexpr size_t kFirstRun = 16, kMostRunRows = 256, kMostRunBytes = 64u << 10;

// The header of the write-ahead log index as the connection maps it.
bool LogHeader(Conn& c, uint8_t* out) {
  // Every commit to a store in write-ahead mode changes this header, which the connections of all
  // processes share in memory. Comparing two copies of it therefore shows a foreign commit without
  // running a query. Without a mapped region the answer is false, and rows read ahead are not
  // reused.
  const volatile void* region = c.LogIndex();
  if (!region) return false;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  std::memcpy(out, const_cast<const void*>(region), sizeof Stamp::header);
  return true;
}

// Must be called before the rows are read. A commit that falls between the two then makes the
// stamp look old and costs a fresh read; a stamp taken afterwards would pass rows from before that
// commit as current.
Stamp TakeStamp(Handler& h) {
  Stamp s;
  s.writes = Writes();
  s.log = ReadAheadOn() && LogHeader(*h.conn, s.header);
  return s;
}

// The counter covers writes through this process, even those not yet committed, and the log header
// covers commits by others. A stamp taken without a log header proves nothing and is treated as
// changed.
bool Unchanged(Handler& h, const Stamp& s) {
  if (!s.log || s.writes != Writes() || !ReadAheadOn()) return false;
  uint8_t now[sizeof s.header];
  return LogHeader(*h.conn, now) && std::memcmp(now, s.header, sizeof now) == 0;
}

// Records lie end to end in one buffer: with a record length of 100, row 3 starts at byte 300. The
// pointer is lost when the run is dropped or refilled.
const uint8_t* RunRec(const ReadAhead& a, size_t i, const TableModel& t) {
  return a.recs.data() + i * static_cast<size_t>(t.rl);
}

// Whether p stands on the row the run answered last.
bool OnRun(const ReadAhead& a, const KeySpec& k, bool ascending, const Position& p, const TableModel& t) {
  // The row number alone is not enough. ReadCurrentRec_20 may have refreshed the bytes of the
  // position on the same row, and its key may then have another value than the run was read with.
  // The key and the direction must match too, since a run read ascending cannot answer a step
  // back.
  return a.key == k.id && a.ascending == ascending && a.at < a.rows.size() && p.valid && a.rows[a.at] == p.row &&
         p.rec.size() == static_cast<size_t>(t.rl) && std::memcmp(p.rec.data(), RunRec(a, a.at, t), p.rec.size()) == 0;
}

// Rows for the next run: more each time a run was used up, one after a miss.
size_t NextRunSize(const ReadAhead& a, const TableModel& t, bool usedUp) {
  // A step that could not use the run reads a single row, so calls that jump about do not pay for
  // rows they will not ask for.
  if (!usedUp) return 1;
  // With records of 100 bytes, 65536 / 100 = 655 is cut to 256 rows; with 8192 bytes the quotient
  // 8 is raised to 16. A walk from FirstRec_20 over the 100-byte records thus reads runs of 1, 16,
  // 32, 64, 128 and then 256 rows.
  size_t most = std::clamp<size_t>(kMostRunBytes / static_cast<size_t>(t.rl), kFirstRun, kMostRunRows);
  return std::clamp<size_t>(2 * a.rows.size(), kFirstRun, most);
}

// Key values in a form where equal means equal to SQLite: integers, reals
// (integral ones as integers, so 1 = 1.0 and -0.0 = 0), blobs and texts by
// their bytes.
void PutInt(std::string& k, int64_t v) {
  k += 'i';
  k.append(reinterpret_cast<const char*>(&v), sizeof v);
}
void PutReal(std::string& k, double d) {
  // The range check keeps the cast within 64 bits, where a larger double would be undefined. A NaN
  // is not equal to its truncated self and so stays in the 'r' form.
  if (d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return PutInt(k, static_cast<int64_t>(d));
  k += 'r';
  k.append(reinterpret_cast<const char*>(&d), sizeof d);
}
// The length goes in front of the bytes so that neighbouring columns cannot run together: "ab"
// followed by "c" and "a" followed by "bc" have the same letters but give different keys.
void PutBytes(std::string& k, char tag, const void* p, size_t n) {
  k += tag;
  uint64_t len = n;
  k.append(reinterpret_cast<const char*>(&len), sizeof len);
  if (n) k.append(static_cast<const char*>(p), n);
}

// The key of a result row (columns from 1 on, as selectList gives them).
std::string RowKey(const Stmt& s, const std::vector<int>& cols) {
  std::string k;
  for (int c : cols) {
    // Column 0 of the result is the row number, so table column c is result column c + 1.
    int col = c + 1;
    switch (s.Type(col)) {
      case SQLITE_INTEGER: PutInt(k, s.Int(col)); break;
      case SQLITE_FLOAT: PutReal(k, s.Double(col)); break;
      case SQLITE_TEXT: PutBytes(k, 't', sqlite3_column_text(s.raw(), col), s.Bytes(col)); break;
      case SQLITE_BLOB: PutBytes(k, 'b', s.BlobPtr(col), s.Bytes(col)); break;
      // A null gives a bare 'n', and RecordKey makes neither that tag nor 't'. A row holding
      // either does not match a caller's record, and the next find reads from the store again.
      default: k += 'n';
    }
  }
  return k;
}

// The key of a record as it is bound.
std::string RecordKey(const TableModel& t, const std::vector<int>& cols, const uint8_t* rec) {
  std::string k;
  for (int ci : cols) {
    const Column& c = t.cols[static_cast<size_t>(ci)];
    const uint8_t* p = rec + c.place;
    switch (c.kind) {
      case ColKind::Byte: PutInt(k, p[0]); break;
      // Tagged 'b' because a text field is bound as its bytes. It counts up to its first zero
      // byte, or to one byte short of the field when there is none: an 8-byte field with "AB", a
      // zero and leftovers gives two bytes, so the leftovers do not affect the comparison.
      case ColKind::Text: {
        const void* z = std::memchr(p, 0, static_cast<size_t>(c.length));
        size_t n = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : static_cast<size_t>(c.length - 1);
        PutBytes(k, 'b', p, n);
        break;
      }
      case ColKind::Raw: PutBytes(k, 'b', p, static_cast<size_t>(c.length)); break;
      case ColKind::I16: PutInt(k, static_cast<int16_t>(GetU16(p))); break;
      case ColKind::U16: PutInt(k, GetU16(p)); break;
      case ColKind::I32: PutInt(k, static_cast<int32_t>(GetU32(p))); break;
      case ColKind::U32: PutInt(k, GetU32(p)); break;
      // Widened to double, the form in which SQLite keeps reals, so a record's float and the value
      // read back give the same key. The copy through memcpy is needed because a field may lie at
      // an unaligned place.
      case ColKind::F32: {
        float f;
        std::memcpy(&f, p, 4);
        PutReal(k, static_cast<double>(f));
        break;
      }
      case ColKind::F64: {
        double d;
        std::memcpy(&d, p, 8);
        PutReal(k, d);
        break;
      }
    }
  }
  return k;
}

// Reads up to n rows of the statement (bound but for its last parameter, the
// limit) as the new run. False when there are none.
bool ReadRun(Stmt& s, int limitParam, size_t n, const TableModel& t, const KeySpec& k, bool ascending,
             const Stamp& stamp, ReadAhead& a, bool withKeys) {
  // The old run goes first, so a caller must work out n from it beforehand, as NextRunSize does. A
  // failure or an empty result then leaves no run at all, not a mixture of old and new rows.
  a.Drop();
  s.Bind(limitParam, static_cast<int64_t>(n));
  const size_t rl = static_cast<size_t>(t.rl);
  try {
    while (a.rows.size() < n && s.Step()) {
      a.rows.push_back(s.Int(0));
      // Growing the buffer may move it, so the pointer to the new record is taken after the
      // resize.
      a.recs.resize(a.recs.size() + rl);
      uint8_t* p = a.recs.data() + a.recs.size() - rl;
      std::memset(p, 0, rl);
      ReadRecord(s, 1, t, p);
      if (withKeys) a.keys.push_back(RowKey(s, *k.order));
    }
  } catch (...) {
    // The vectors may have different lengths at this point, which the rest of the code does not
    // expect of a run, so the half-read one is thrown away.
    a.Drop();
    throw;
  }
  // Ends the read transaction of this run. Without it a run cut off by its limit would keep its
  // snapshot open until the statement is used again.
  s.Reset();
  if (a.rows.empty()) {
    a.Drop();
    return false;
  }
  a.key = k.id;
  a.ascending = ascending;
  a.stamp = stamp;
  a.at = 0;
  // Fewer rows than asked for means the table ended there: 10 rows for a limit of 16 set end, and
  // the step past the tenth is answered without a query. Exactly 16 rows leave it false, and one
  // more read finds out.
  a.end = a.rows.size() < n;
  return true;
}

// The rows after (before) position p along k, as Step orders them.
bool ReadStepRun(Handler& h, const TableModel& t, const KeySpec& k, const Position& p, bool next, size_t n,
                 ReadAhead& a) {
  // Taken ahead of the query, the order TakeStamp depends on.
  Stamp stamp = TakeStamp(h);
  const std::vector<int>& cols = *k.order;
  Stmt& s = h.conn->PrepFor(&t, next ? kAheadNext : kAheadPrev, k.id, [&] {
    std::string lhs = "(" + ColumnsOf(t, cols) + (cols.empty() ? "" : ",") + "rdz_row)";
    std::string rhs = "(";
    for (size_t i = 0; i <= cols.size(); ++i) rhs += (i ? ",?" : "?") + std::to_string(i + 1);
    rhs += ")";
    // The limit is a parameter, so runs of different sizes share one prepared statement. With two
    // key columns, ?1 and ?2 are the key values, ?3 is the row number and ?4 is the limit.
    return "SELECT " + t.selectList + From(t) + " WHERE " + lhs + (next ? ">" : "<") + rhs +
           OrderBy(t, cols, !next) + " LIMIT ?" + std::to_string(cols.size() + 2);
  });
  BindCols(s, 1, t, p.rec.data(), cols);
  s.Bind(static_cast<int>(cols.size()) + 1, p.row);
  return ReadRun(s, static_cast<int>(cols.size()) + 2, n, t, k, next, stamp, a, false);
}

// The rows whose key is above (below) that of the record, as FindRecNext orders them.
bool ReadKeyRun(Handler& h, const TableModel& t, const KeySpec& k, const uint8_t* key, bool next, size_t n,
                ReadAhead& a) {
  Stamp stamp = TakeStamp(h);
  // Without a key there are no order columns, so all value fields are compared while the rows
  // still come in insertion order. Unlike ReadStepRun, the row number takes no part in the
  // comparison, so other rows with the same key value as the record are passed over.
  const std::vector<int>& cols = k.order->empty() ? *k.match : *k.order;
  Stmt& s = h.conn->PrepFor(&t, next ? kAheadGreater : kAheadLess, k.id, [&] {
    return "SELECT " + t.selectList + From(t) + " WHERE " + Compare(t, cols, next ? ">" : "<", 1) +
           OrderBy(t, *k.order, !next) + " LIMIT ?" + std::to_string(cols.size() + 1);
  });
  BindCols(s, 1, t, key, cols);
  // The keys of the rows are kept as well, since FindOne recognises its place in a run by key
  // value and not by row number.
  return ReadRun(s, static_cast<int>(cols.size()) + 1, n, t, k, next, stamp, a, true);
}

// Answers the run's row `at`: its record goes to a new block (or into the
// caller's) and becomes the position.
void AnswerFromRun(const Target& x, ReadAhead& a, void* into, void** out) {
  const size_t rl = static_cast<size_t>(x.t->rl);
  const uint8_t* rec = RunRec(a, a.at, *x.t);
  // The new block is allocated before the position moves, so running out of memory leaves the
  // table standing where it was. The guard frees the block if the copying after it throws.
  if (out) {
    BlockGuard b(NewBlock(rl));
    std::memcpy(b.get(), rec, rl);
    x.ts->pos.valid = true;
    x.ts->pos.row = a.rows[a.at];
    x.ts->pos.rec.assign(rec, rec + rl);
    *out = b.release();
  } else {
    // Writes a full record over the caller's buffer, whose length the D-check has compared with
    // the table's by then.
    std::memcpy(into, rec, rl);
    x.ts->pos.valid = true;
    x.ts->pos.row = a.rows[a.at];
    x.ts->pos.rec.assign(rec, rec + rl);
  }
}

// First and Last read the edge of the table afresh, while Next and Prev go on from the position.
// RDZ_NOT_FOUND leaves the position unchanged: after NextRec_20 has failed on the last row,
// PrevRec_20 answers the row before it.
int32_t Navigate(int32_t H, int32_t N, int32_t T, uint32_t RL, void** out, Nav how) {
  Handler& h = Logged(H);
  NeedPtr(out);
  Target x = DCheck(h, N, T, RL);
  KeySpec k = Effective(x);
  ReadAhead& a = x.ts->ahead;
  const bool ascending = how == Nav::First || how == Nav::Next;
  if (how == Nav::First || how == Nav::Last) {
    Stamp stamp = TakeStamp(h);
    std::vector<uint8_t> rec;
    int64_t row = 0;
    if (!Edge(*h.conn, *x.t, k, how == Nav::First, rec, &row)) {
      a.Drop();
      return RDZ_NOT_FOUND;
    }
    // A run of one row, from which the walk reads ahead.
    a.Drop();
    // The record is copied into the run, as AnswerFromRun takes what it answers from there. The
    // end flag stays false because one row read at the edge says nothing about what follows it.
    a.key = k.id;
    a.ascending = ascending;
    a.stamp = stamp;
    a.rows.assign(1, row);
    a.recs = rec;
    a.at = 0;
    a.end = false;
    AnswerFromRun(x, a, nullptr, out);
    return RDZ_OK;
  }
  // Without a FirstRec_20, LastRec_20 or a find before it there is nothing to step from.
  if (!x.ts->pos.valid) return RDZ_NOT_FOUND;
  bool usedUp = false;
  // Both conditions are needed: the position must still be the row the run answered last, and the
  // store must be as it was when the run was read. If either fails, the step queries the store
  // from the remembered position.
  if (OnRun(a, k, ascending, x.ts->pos, *x.t) && Unchanged(h, a.stamp)) {
    if (a.at + 1 < a.rows.size()) {
      ++a.at;
      AnswerFromRun(x, a, nullptr, out);
      return RDZ_OK;
    }
    // The run ended because the table did, and the store has not changed since, so the answer is
    // known without a query.
    if (a.end) return RDZ_NOT_FOUND;
    usedUp = true;
  }
  Position from = x.ts->pos;
  // NextRunSize is an argument and so looks at the old run before ReadStepRun drops it. Swapping
  // that order would make the doubling start over at each run.
  if (!ReadStepRun(h, *x.t, k, from, ascending, NextRunSize(a, *x.t, usedUp), a)) return RDZ_NOT_FOUND;
  AnswerFromRun(x, a, nullptr, out);
  return RDZ_OK;
}

enum class FindMode { Equal, Next, Prev };

// The record is both input and output: its key fields say what to look for, and the row found is
// written over it. On RDZ_NOT_FOUND the caller's bytes and the table's position are as before.
int32_t FindOne(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec, FindMode mode) {
  Handler& h = Logged(H);
  NeedPtr(rec);
  NeedPtr(*rec);
  Target x = DCheck(h, N, T, RL);
  const uint8_t* in = static_cast<const uint8_t*>(*rec);
  KeySpec k = Effective(x);
  // Just the columns that are matched on are checked, so the other fields of the caller's record
  // may hold anything.
  CheckRecord(*x.t, in, *k.match);
  if (mode == FindMode::Equal) {
    std::vector<uint8_t> out;
    int64_t row = 0;
    if (!Equal(*h.conn, *x.t, k, in, out, &row)) return RDZ_NOT_FOUND;
    std::memcpy(*rec, out.data(), out.size());
    // The copy to the caller comes before this, since SetPos takes the bytes away. The run is left
    // alone; if the position has moved off it, OnRun turns it down at the next step.
    SetPos(x.ts->pos, row, std::move(out));
    return RDZ_OK;
  }
  const bool next = mode == FindMode::Next;
  ReadAhead& a = x.ts->ahead;
  // Read ahead along a key only: without one the rows come in insertion order,
  // not in the order of the values compared.
  bool usedUp = false;
  // Runs read by NextRec/PrevRec carry no keys and are read again.
  if (k.id >= 0 && a.key == k.id && a.ascending == next && a.at < a.rows.size() && a.keys.size() == a.rows.size() &&
      a.keys[a.at] == RecordKey(*x.t, *k.order, in) && Unchanged(h, a.stamp)) {
    // The first row of the run past the key value of the row answered last.
    size_t i = a.at + 1;
    while (i < a.rows.size() && a.keys[i] == a.keys[a.at]) ++i;
    // With keys 5, 5, 7 and the first row answered last, i passes the second 5 and stops at 7, as
    // the query with ">" would. With 5, 5 alone i reaches the end of the run, and unless the table
    // ended there too, a larger run is read.
    if (i < a.rows.size()) {
      a.at = i;
      AnswerFromRun(x, a, *rec, nullptr);
      return RDZ_OK;
    }
    if (a.end) return RDZ_NOT_FOUND;
    usedUp = true;
  }
  // A copy of the search values, taken because the caller's buffer is overwritten with the answer
  // further on.
  std::vector<uint8_t> key(in, in + x.t->rl);
  // The value of n is computed while the old run is still there. Without a key a single row is
  // read.
  size_t n = k.id >= 0 ? NextRunSize(a, *x.t, usedUp) : 1;
  if (!ReadKeyRun(h, *x.t, k, key.data(), next, n, a)) return RDZ_NOT_FOUND;
  AnswerFromRun(x, a, *rec, nullptr);
  // Dropped after its one row was copied out. Its rows are in insertion order, so what follows in
  // it is not what follows in the order of the values compared.
  if (k.id < 0) a.Drop();
  return RDZ_OK;
}

enum class ListOp { Equal, Greater, Less };

// The key is the one named by K, not the one set with DefineKey_16, and the table's position is
// neither used nor moved. On input *length is the record length; on success it is replaced with
// the length of the answer.
int32_t FindListOp(int32_t H, uint32_t* length, void** rec, void** result, int32_t N, int32_t T, int32_t K,
                   ListOp op) {
  Handler& h = Logged(H);
  NeedPtr(length);
  NeedPtr(rec);
  NeedPtr(*rec);
  NeedPtr(result);
  Target x = DCheckNoRl(h, N, T);
  int d = Descriptor(*x.t, x.ti, K);
  if (*length != static_cast<uint32_t>(x.t->rl)) Fail(RDZ_E_ARG, "record length is not the table's");
  const std::vector<int>& cols = x.t->KeyCols(d);
  const uint8_t* in = static_cast<const uint8_t*>(*rec);
  CheckRecord(*x.t, in, cols);
  const char* rel = op == ListOp::Equal ? "=" : op == ListOp::Greater ? ">" : "<";
  // The rows of all three forms come in ascending key order. FindLess_28 thus starts with the
  // smallest key, where FindRecPrev_20 starts with the nearest one below.
  Stmt& s = h.conn->PrepFor(x.t, op == ListOp::Equal ? kListEq : op == ListOp::Greater ? kListGt : kListLt, d, [&] {
    return "SELECT " + x.t->selectList + From(*x.t) + " WHERE " + Compare(*x.t, cols, rel, 1) +
           OrderBy(*x.t, cols, false);
  });
  BindCols(s, 1, *x.t, in, cols);
  return Collect(s, *x.t, length, result);
}

// ---- record writes -----------------------------------------------------------
int32_t WriteRec(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec, char what) {
  Handler& h = Logged(H);
  NeedPtr(rec);
  NeedPtr(*rec);
  Target x = DCheck(h, N, T, RL);
  const TableModel& t = *x.t;
  // All the work is done on a copy, so a refused or failed write leaves the caller's record as it
  // was passed in.
  std::vector<uint8_t> in(static_cast<const uint8_t*>(*rec), static_cast<const uint8_t*>(*rec) + t.rl);
  // For 'm' and 'd' this key finds the row. Since an update is found by the same values it then
  // writes, it cannot change the columns of that key; to change those, another key has to be
  // selected first. A table without a key matches on all fields.
  KeySpec k = Effective(x);
  // A delete needs valid key fields only. An insert or update stores the whole record, so there
  // each field is checked.
  if (what == 'd')
    CheckRecord(t, in.data(), *k.match);
  else
    CheckRecord(t, in.data());
  CheckSysdbWrite(x);
  // Done before the row is looked up, so the search and the stored values use the same form of the
  // record. The caller gets this form back after an insert or update.
  Normalise(t, in.data());
  int64_t row = 0;
  std::vector<uint8_t> old;
  // The position and the caller's buffer change only once the write is committed
  // (or part of the open transaction).
  int32_t st = Write(h, N, [&]() -> int32_t {
    if (what == 'n') {
      Stmt& s = h.conn->PrepFor(&t, kInsert, 0, [&] { return t.insertSql; });
      BindAll(s, 1, t, in.data());
      s.Run();
      row = h.conn->LastRow();
    } else {
      // A missing row is a plain result and not an exception. Write then ends its own transaction
      // without setting a change time.
      if (!Equal(*h.conn, t, k, in.data(), old, &row)) return RDZ_NOT_FOUND;
      if (what == 'm') {
        Stmt& s = h.conn->PrepFor(&t, kUpdate, 0, [&] {
          std::string sets;
          for (size_t i = 0; i < t.cols.size(); ++i)
            sets += (i ? "," : "") + Quote(t.cols[i].name) + "=?" + std::to_string(i + 1);
          // The values take the first parameters and the row number the one after them: with three
          // columns, ?1 to ?3 are set and ?4 picks the row. Updating by row number changes one row
          // even where the key has duplicates.
          return "UPDATE " + Quote(t.sqlName) + " SET " + sets + " WHERE rdz_row=?" + std::to_string(t.cols.size() + 1);
        });
        BindAll(s, 1, t, in.data());
        s.Bind(static_cast<int>(t.cols.size()) + 1, row);
        s.Run();
      } else {
        Stmt& s = h.conn->PrepFor(&t, kDelete, 0, [&] { return "DELETE" + From(t) + " WHERE rdz_row=?1"; });
        s.Bind(1, row);
        s.Run();
      }
    }
    return RDZ_OK;
  });
  if (st != RDZ_OK) return st;
  if (what == 'd') {
    // After a delete the position keeps the number and the old bytes of the deleted row.
    // NextRec_20 and PrevRec_20 go on from those values, so a loop can delete and step without
    // losing its place.
    SetPos(x.ts->pos, row, std::move(old));
  } else {
    std::memcpy(*rec, in.data(), in.size());
    x.ts->pos.valid = true;
    x.ts->pos.row = row;
    x.ts->pos.rec.swap(in);
  }
  return RDZ_OK;
}

// ---- log-on ------------------------------------------------------------------
struct Logon {
  std::string user, server;
  std::string_view password;  // into the wiped copy of the record, so no other copy exists
  uint32_t timeout = 0;
};

// A field of 32 bytes holds at most 31 characters, as the zero must lie inside it. The search is
// bounded, so a field without one does not run on into its neighbour.
std::string Field32(const uint8_t* p) {
  const void* z = std::memchr(p, 0, 32);
  if (!z) Fail(RDZ_E_ARG, "log-on field without its zero byte");
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const uint8_t*>(z) - p));
}

// An empty name stands for "local". The check matters because the name becomes part of a file path
// in Attach.
std::string ServerName(const std::string& s) {
  std::string name = s.empty() ? "local" : s;
  if (!store::ValidServerName(name)) Fail(RDZ_E_ARG, "bad server name");
  return name;
}

// The connection is opened and its format checked before the handler is changed, so a failure in
// here leaves the handler as it was. A later failure of the caller has to be undone with Detach.
void Attach(Handler& h, const std::string& server, int timeoutMs) {
  std::string dir = store::DataDir();
  std::string path = store::StorePath(dir, server);
  auto conn = std::make_unique<Conn>(path, false, timeoutMs);
  CheckFormat(*conn);
  auto srv = GetServer(dir, server);
  h.conn = std::move(conn);
  h.server = srv;
  h.timeoutMs = timeoutMs;
}

// Undoes Attach after a log-on or connect that went wrong, so that the handler can be tried again
// while it is still in state Created.
void Detach(Handler& h) {
  h.conn.reset();
  h.server.reset();
}

// Checks user/password against the accounts: 0, 10014, 10068, 10067.
int32_t CheckAccount(Conn& c, const std::string& user, std::string_view password, Account* out) {
  auto acc = FindAccount(c, user);
  if (!acc) {
    // Same work as a wrong password, so timing does not tell them apart.
    std::string model;
    {
      auto& s = c.Prep("SELECT hash FROM rdz_accounts LIMIT 1");
      if (s.Step()) model = s.Blob(0);
      s.Reset();
    }
    // The second part of a stored hash is its iteration count. From "pbkdf2-sha256$5000$..." a is
    // the first '$', b the second, and its becomes "5000". With no account in the store, or a hash
    // without two '$', 1000 is used.
    size_t a = model.find('$');
    size_t b = a == std::string::npos ? a : model.find('$', a + 1);
    std::string its = b == std::string::npos ? "1000" : model.substr(a + 1, b - a - 1);
    // The result is ignored; the call is made for the time it takes.
    store::CheckPassword(password, "pbkdf2-sha256$" + its +
                                       "$AAAAAAAAAAAAAAAAAAAAAA==$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
    return RDZ_UNKNOWN_USER;
  }
  if (!store::CheckPassword(password, acc->hash)) return RDZ_BAD_PASSWORD;
  // Checked after the password, so the answer that an account is disabled goes only to a caller
  // who knows its password.
  if (!acc->enabled) return RDZ_USER_DISABLED;
  *out = *acc;
  return RDZ_OK;
}

// ---- lock-file helpers ---------------------------------------------------------
template <class F>
auto LockTx(Conn& l, F&& f) {
  // Checking for a holder and adding an entry happen under one write lock, so two processes cannot
  // both find a lock free and take it. A refusal returned by f is committed as well, which keeps
  // what CleanStale did; an exception undoes everything.
  l.Exec("BEGIN IMMEDIATE");
  try {
    auto r = f();
    l.Exec("COMMIT");
    return r;
  } catch (...) {
    sqlite3_exec(l.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Expects the columns computer, pid, start and handler one after another from col, the order the
// lock queries select them in. A pid can be given out again by the system, so the start value must
// match too, and the handler number tells apart two handlers of one process.
bool Mine(const Stmt& s, int col, const Handler& h) {
  const Identity& me = Self();
  return s.Blob(col) == me.computer && s.Int(col + 1) == me.pid && s.Int(col + 2) == me.start &&
         s.Int(col + 3) == h.id;
}

// Another handler's 'W'/'X' table lock on (n, t)?
bool TableWriteLocked(Conn& l, const Handler& h, int32_t n, int32_t t, const char* modes) {
  // The modes are pasted into the SQL as a quoted list, so they must be literals of this code and
  // must not come from a caller's data.
  auto& s = l.Prep(std::string("SELECT computer,pid,start,handler FROM rdz_tablocks WHERE db=?1 AND tbl=?2 AND "
                               "mode IN (") + modes + ")");
  s.Bind(1, n).Bind(2, t);
  bool other = false;
  // Reads on to the end instead of stopping at the first foreign lock, which leaves the statement
  // finished and not halfway through its rows.
  while (s.Step())
    if (!Mine(s, 0, h)) other = true;
  return other;
}

// Works in any state: a handler that did not log on has no server and skips those steps. The order
// matters, because the transaction must be rolled back while the connection exists, and the last
// erase destroys h itself.
int32_t FreeHandler(Handler& h) {
  if (h.inTx) {
    sqlite3_exec(h.conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    h.inTx = false;
  }
  if (h.server && h.server->writer == h.id) h.server->writer = 0;
  if (h.server) {
    try {
      UnregisterHandler(h);
    } catch (...) {
      // Entries left behind are stale once this process ends.
    }
  }
  auto& r = Reg();
  // Cursors and bookmarks of all handlers share one registry, so those of this handler are picked
  // out by its number. Left behind, they would refer to a handler that no longer exists.
  for (auto it = r.cursors.begin(); it != r.cursors.end();)
    it = it->second.handler == h.id ? r.cursors.erase(it) : std::next(it);
  for (auto it = r.bookmarks.begin(); it != r.bookmarks.end();)
    it = it->second.handler == h.id ? r.bookmarks.erase(it) : std::next(it);
  r.handlers.erase(h.id);
  return RDZ_OK;
}

// The result has 16 characters for a four-digit year, with neither colon nor space, so it fits a
// file name and sorts by time. It is exact to the second only, and ArchiveDb_4 adds a number when
// two archives fall into the same one.
std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Copies database `from` into `to` with the backup API.
void Backup(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) Fail(StatusOf(sqlite3_extended_errcode(to)), sqlite3_errmsg(to));
  // The -1 copies all pages in one step, so there is no loop, and a lock in the way is reported as
  // a failure without another attempt. Finish runs before the result is looked at, so the backup
  // object is released either way.
  int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) Fail(StatusOf(rc), "backup failed");
}

std::string ArchiveDir(const Handler& h) { return h.server->dir + "/archive"; }

// Changes ASCII letters alone and so does not depend on the locale. Making an archive and checking
// its name on restore both use it, so the two agree.
std::string LowerName(const Handler& h) {
  std::string s = h.server->name;
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

int32_t ParseNumber(const std::string& s) {
  // Ten digits give at most 9,999,999,999, which fits 64 bits, so the loop cannot overflow and the
  // range check comes after it. "0000000012" is accepted as 12; "0", a sign or a space is refused.
  if (s.empty() || s.size() > 10) Fail(RDZ_E_ARG, "bad database number");
  int64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') Fail(RDZ_E_ARG, "bad database number");
    v = v * 10 + (ch - '0');
  }
  if (v < 1 || v > INT32_MAX || v == kSysdb) Fail(RDZ_E_ARG, "bad database number");
  return static_cast<int32_t>(v);
}

void CheckDbName(const std::string& name) {
  if (!schema::ValidName(name)) Fail(RDZ_E_ARG, "bad database name");
}

}  // namespace
}  // namespace rdz

using namespace rdz;

// The body is taken as variable arguments because it contains commas. It becomes a lambda, so a
// return in it ends the body and gives the status to Run, which does the rest. The label is turned
// into the text that the fault switch compares.
#define RDZ_RUN(label, ...) return Run(#label, [&]() -> int32_t { __VA_ARGS__ })
// The same for bodies that do not write to the store; see RunRead for what that changes.
#define RDZ_READ(label, ...) return RunRead(#label, [&]() -> int32_t { __VA_ARGS__ })

extern "C" {

// ---- handlers, blocks, log-on --------------------------------------------------

int32_t FreePtr_4(void* block) {
  // Null counts as nothing to free and is no error. The call is run as a read on purpose: a walk
  // frees the record of each step, and counting that as a write would throw away the rows read
  // ahead every time.
  RDZ_READ(FreePtr_4, {
    if (!block) return RDZ_OK;
    return ReleaseBlock(block) ? RDZ_OK : RDZ_E_ARG;
  });
}

int32_t CreateDbHandler_4(int32_t* handler) {
  // Numbers go upward and are not used again after a handler is freed, so an old number cannot
  // reach a newer handler. RDZ_NO_HANDLER is stepped over and INT32_MAX is not given out, which
  // also keeps the increment from overflowing.
  RDZ_RUN(CreateDbHandler_4, {
    NeedPtr(handler);
    auto& r = Reg();
    if (r.handlers.size() >= kMaxHandlers) return RDZ_E_NOMEM;
    if (r.nextHandler == RDZ_NO_HANDLER) ++r.nextHandler;
    if (r.nextHandler == INT32_MAX) return RDZ_E_NOMEM;
    auto h = std::make_unique<Handler>();
    h->id = r.nextHandler++;
    int32_t id = h->id;
    r.handlers.emplace(id, std::move(h));
    *handler = id;
    return RDZ_OK;
  });
}

int32_t InitUserEx_8(int32_t H, const RdzLogonRec* rec) {
  // The six fields at offsets 8 to 168 must each contain their zero byte, though only the user at
  // 8 and the server at 72 are used. The timeout at 207 is in seconds: 0 becomes 5, and 1000 is
  // cut to 600, which is 600,000 ms. After a failure the handler stays in state Created.
  RDZ_RUN(InitUserEx_8, {
    Handler& h = Find(H);
    if (h.state != State::Created) return RDZ_E_STATE;
    NeedPtr(rec);
    // The size comes first: a shorter record must not be read past its end.
    uint8_t size[4];
    std::memcpy(size, rec, sizeof size);
    if (GetU32(size) != RDZ_LOGONREC_SIZE) return RDZ_E_ARG;
    uint8_t raw[RDZ_LOGONREC_SIZE];
    std::memcpy(raw, rec, sizeof raw);
    struct Wipe {
      uint8_t* p;
      // Runs on every way out, including exceptions, and clears the record with the password that
      // l.password points into. OPENSSL_cleanse is used because a plain memset of a buffer about
      // to go out of scope may be optimised away.
      ~Wipe() { OPENSSL_cleanse(p, RDZ_LOGONREC_SIZE); }
    } wipe{raw};
    Logon l;
    for (size_t off : {8u, 40u, 72u, 104u, 136u, 168u}) Field32(raw + off);
    l.user = Field32(raw + 8);
    l.server = Field32(raw + 72);
    if (!std::memchr(raw + 211, 0, 32)) return RDZ_E_ARG;
    l.password = std::string_view(reinterpret_cast<const char*>(raw + 211));
    l.timeout = GetU32(raw + 207);
    std::string server = ServerName(l.server);
    uint32_t secs = l.timeout == 0 ? 5 : std::min<uint32_t>(l.timeout, 600);
    Attach(h, server, static_cast<int>(secs * 1000));
    Account acc;
    int32_t st;
    try {
      // The account is looked up in the store being logged on to, so the handler has to be
      // attached before anyone is authenticated. Each failure from here on must detach it again.
      st = CheckAccount(*h.conn, l.user, l.password, &acc);
    } catch (...) {
      Detach(h);
      throw;
    }
    if (st != RDZ_OK) {
      Detach(h);
      return st;
    }
    h.account = acc.name;
    h.admin = acc.admin;
    try {
      // The handler becomes LoggedOn only after this has worked, so a handler that counts as
      // logged on has been registered.
      RegisterHandler(h);
    } catch (...) {
      Detach(h);
      throw;
    }
    h.state = State::LoggedOn;
    return RDZ_OK;
  });
}

int32_t SetCode_12(int32_t H, uint32_t length, const uint8_t* code) {
  // The bytes are copied into the handler, at most 255 of them. A length of 0 clears what was
  // there, and the pointer may be null in that case only.
  RDZ_RUN(SetCode_12, {
    Handler& h = Logged(H);
    if (length > 255 || (!code && length > 0)) return RDZ_E_ARG;
    h.code.assign(code, code + length);
    return RDZ_OK;
  });
}

int32_t FreeDbHandler_4(int32_t H) {
  // Uses Find and not Logged, so a handler can be freed in any state. A named transaction still
  // open is rolled back, not committed.
  RDZ_RUN(FreeDbHandler_4, { return FreeHandler(Find(H)); });
}

int32_t Connect_8(int32_t T, const char* server) {
  // Attaches without an account, with a fixed timeout of 5000 ms. The state Connected passes
  // Attached but not Logged, so such a handler can reach the exports that use Attached and no
  // record calls. An empty server name means "local", while a null one is refused.
  RDZ_RUN(Connect_8, {
    Handler& h = Find(T);
    if (h.state != State::Created) return RDZ_E_STATE;
    std::string s = ServerName(Text(server, 31));
    Attach(h, s, 5000);
    try {
      RegisterHandler(h);
    } catch (...) {
      Detach(h);
      throw;
    }
    h.state = State::Connected;
    return RDZ_OK;
  });
}

// ---- administration -------------------------------------------------------------

int32_t ArchiveDb_4(int32_t H) {
  // The archive is created empty with mode 0600 and O_EXCL before SQLite opens it, so it has
  // narrow permissions from the start and does not replace a file that appeared meanwhile. EEXIST
  // from mkdir is accepted, as another process may have made the folder in between. If the copy
  // fails, the file is removed again.
  RDZ_RUN(ArchiveDb_4, {
    Handler& h = Logged(H);
    NeedAuthority(h);
    std::string dir = ArchiveDir(h);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      Fail(RDZ_E_STORE, "cannot create the archive folder");
    std::string base = dir + "/" + LowerName(h) + "-" + UtcStamp();
    std::string path = base + ".sqlite";
    for (int i = 1; ::stat(path.c_str(), &st) == 0; ++i) path = base + "-" + std::to_string(i) + ".sqlite";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Fail(RDZ_E_STORE, "cannot create the archive");
    ::close(fd);
    try {
      // A connection of its own reads the store, so the archive holds committed data only and
      // leaves out what the handler's open transaction has written.
      Conn src(h.server->path, false, h.timeoutMs);
      sqlite3* dst = nullptr;
      if (sqlite3_open_v2(path.c_str(), &dst, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite may return a connection even when opening fails, and it has to be closed all the
        // same; closing a null one does nothing.
        sqlite3_close(dst);
        Fail(RDZ_E_STORE, "cannot open the archive");
      }
      try {
        Backup(src.raw(), dst);
        // The copy takes over the write-ahead mode of the store. Switching it to DELETE makes the
        // archive a single file that needs no log beside it.
        sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
      } catch (...) {
        sqlite3_close(dst);
        throw;
      }
      sqlite3_close(dst);
    } catch (...) {
      ::unlink(path.c_str());
      throw;
    }
    return RDZ_OK;
  });
}

int32_t RestoreArchive_8(int32_t H, const char* name) {
  // The name must begin with the lower-case server name and "-" and end in ".sqlite", contain no
  // "/" and not start with a dot. It therefore stays within the archive folder and belongs to this
  // server. The restore is refused during a named transaction or while another handler, of this
  // process or another, uses the store.
  RDZ_RUN(RestoreArchive_8, {
    Handler& h = Logged(H);
    if (h.inTx) return RDZ_E_STATE;
    std::string n = Text(name, 255, false);
    std::string prefix = LowerName(h) + "-";
    if (n.find('/') != std::string::npos || n[0] == '.' || n.compare(0, prefix.size(), prefix) != 0 ||
        n.size() < prefix.size() + 7 || n.compare(n.size() - 7, 7, ".sqlite") != 0)
      return RDZ_E_ARG;
    NeedAuthority(h);
    std::string path = ArchiveDir(h) + "/" + n;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return RDZ_NOT_FOUND;
    if (OtherHandlerAttached(h)) return RDZ_E_BUSY;
    for (auto& [id, other] : Reg().handlers)
      if (other.get() != &h && other->server == h.server) return RDZ_E_BUSY;
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(path.c_str(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(src);
      return RDZ_E_ARG;
    }
    try {
      {
        // Must be a store before it replaces one.
        sqlite3_stmt* s = nullptr;
        // The file must have the format table with the version this code knows. This is read from
        // the archive itself, before the first page of the store is overwritten.
        bool ok = sqlite3_prepare_v2(src, "SELECT version FROM rdz_format", -1, &s, nullptr) == SQLITE_OK &&
                  sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) == kFormatVersion;
        sqlite3_finalize(s);
        if (!ok) Fail(RDZ_E_ARG, "not an archive of a store");
      }
      // The cached statements belong to the database about to be replaced through this same
      // connection, so they go before the copy begins.
      h.conn->DropCache();
      Backup(src, h.conn->raw());
    } catch (...) {
      sqlite3_close(src);
      throw;
    }
    sqlite3_close(src);
    h.conn->Exec("PRAGMA journal_mode=WAL");
    h.touched.clear();  // the restored change times are the archive's
    for (auto& [num, d] : h.dbs) {
      // The schema may have changed with the restore, so each open database gets its model loaded
      // again by number. Where none is found it keeps the one it had.
      auto m = LoadModel(*h.conn, num);
      if (m) d.m = m;
    }
    return RDZ_OK;
  });
}

int32_t CreateDatabase_16(int32_t T, const char* name, const char* number, const char* schemaPath) {
  // An empty schema path makes an empty database; otherwise the file's name must equal the given
  // one. The number may come from the argument, from the file or from neither, and two different
  // ones are refused. The file is parsed before the write begins, so the store is not locked while
  // that goes on.
  RDZ_RUN(CreateDatabase_16, {
    Handler& h = Attached(T);
    std::string n = schema::Upper(Text(name, 31, false));
    std::string num = Text(number, 10);
    std::string path = Text(schemaPath, 4095);
    CheckDbName(n);
    int32_t wanted = num.empty() ? 0 : ParseNumber(num);
    NeedAuthority(h);
    if (path.empty()) {
      return Write(h, 0, [&]() -> int32_t {
        // Name and number are looked up inside the write transaction. Checked before it, they
        // could be taken by another process between the check and the creation.
        if (FindDatabase(*h.conn, n) != 0) return RDZ_E_EXISTS;
        if (wanted) {
          auto m = LoadModel(*h.conn, wanted);
          if (m) return RDZ_E_EXISTS;
        }
        CreateEmptyDatabase(*h.conn, n, wanted);
        return RDZ_OK;
      });
    }
    schema::Database file = schema::ParseSchemaFile(path);
    if (!schema::EqualNoCase(file.name, n)) return RDZ_E_ARG;
    if (!file.HasDefinitions()) return RDZ_E_ARG;
    if (file.number != 0 && wanted != 0 && file.number != wanted) return RDZ_E_ARG;
    if (file.number == kSysdb || schema::EqualNoCase(n, "SYSDB")) return RDZ_E_ARG;
    return Write(h, 0, [&]() -> int32_t {
      if (FindDatabase(*h.conn, n) != 0) return RDZ_E_EXISTS;
      // The argument wins over the file: "12" with a file that gives no number makes 12, and an
      // empty argument with a file number of 30 makes 30. If both are 0, LoadDatabase gets 0.
      int32_t target = wanted ? wanted : file.number;
      if (target && LoadModel(*h.conn, target)) return RDZ_E_EXISTS;
      try {
        LoadDatabase(*h.conn, file, target);
      } catch (const StoreError& e) {
        // Seed rows that repeat a unique key: the schema is malformed; 10005 means a record write.
        if (e.status() == RDZ_DUPLICATE) Fail(RDZ_E_ARG, e.what());
        throw;
      }
      return RDZ_OK;
    });
  });
}

int32_t DropDatabase_8(int32_t H, const char* name) {
  // Only the calling handler may have the database open. Both the lock file and the handlers of
  // this process are asked, and SYSDB is refused outright. The model is loaded first because
  // DropDatabase needs it to know the tables.
  RDZ_RUN(DropDatabase_8, {
    Handler& h = Logged(H);
    std::string n = Text(name, 31, false);
    NeedAuthority(h);
    int32_t num = FindDatabase(*h.conn, n);
    if (num == 0) return RDZ_E_NODB;
    if (num == kSysdb) return RDZ_E_DENIED;
    if (OtherHandlerHasDb(h, num)) return RDZ_E_BUSY;
    for (auto& [id, other] : Reg().handlers)
      if (other.get() != &h && other->server == h.server && other->dbs.count(num)) return RDZ_E_BUSY;
    auto m = LoadModel(*h.conn, num);
    if (!m) return RDZ_E_NODB;
    Write(h, 0, [&] { DropDatabase(*h.conn, *m); });
    h.dbs.erase(num);
    h.conn->DropCache();
    auto& r = Reg();
    for (auto it = r.cursors.begin(); it != r.cursors.end();)
      it = it->second.handler == h.id && it->second.db == num ? r.cursors.erase(it) : std::next(it);
    try {
      // A failure here is swallowed because the drop itself has worked, and reporting an error
      // would tell the caller otherwise.
      UpdateHandlerDbs(h);
    } catch (...) {
    }
    return RDZ_OK;
  });
}

int32_t CreateTablespace_8(int32_t H, const char* name) {
  // Makes the same empty database as CreateDatabase_16 with neither number nor schema, but needs a
  // log-on where that one accepts a connected handler.
  RDZ_RUN(CreateTablespace_8, {
    Handler& h = Logged(H);
    std::string n = schema::Upper(Text(name, 31, false));
    CheckDbName(n);
    NeedAuthority(h);
    return Write(h, 0, [&]() -> int32_t {
      if (FindDatabase(*h.conn, n) != 0) return RDZ_E_EXISTS;
      CreateEmptyDatabase(*h.conn, n, 0);
      return RDZ_OK;
    });
  });
}

// The number -1 rebuilds the indexes of the whole store. For one database the tables are done in a
// single transaction, so a failure on a later table also undoes the earlier ones unless a named
// transaction is open.
static int32_t ReindexAll(Handler& h, int32_t number) {
  NeedAuthority(h);
  if (number == -1) {
    Write(h, 0, [&] { h.conn->Exec("REINDEX"); });
    return RDZ_OK;
  }
  auto m = LoadModel(*h.conn, number);
  if (!m) return RDZ_E_NODB;
  Write(h, 0, [&] {
    for (const TableModel& t : m->tables) h.conn->Exec("REINDEX " + Quote(t.sqlName));
  });
  return RDZ_OK;
}

int32_t Reindex_8(int32_t H, int32_t number) {
  RDZ_RUN(Reindex_8, { return ReindexAll(Logged(H), number); });
}

int32_t Reindex_4(int32_t H) {
  RDZ_RUN(Reindex_4, { return ReindexAll(Logged(H), -1); });
}

int32_t GetServiceNames_16(int32_t H, char** data, uint32_t* size, int32_t* count) {
  // Works without a handler when H is RDZ_NO_HANDLER; another number must exist. The answer is the
  // sorted names, each with its zero byte: "a" and "bc" give a size of 5 and a count of 2. When
  // there are none, or the folder cannot be opened, the status is RDZ_OK with a null pointer and
  // zeros.
  RDZ_RUN(GetServiceNames_16, {
    if (H != RDZ_NO_HANDLER) Find(H);
    NeedPtr(data);
    NeedPtr(size);
    NeedPtr(count);
    std::vector<std::string> names;
    std::string dir = store::DataDir();
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string f = e->d_name;
        const std::string sfx = ".sqlite", lsfx = ".locks.sqlite";
        if (f.size() <= sfx.size() || f.compare(f.size() - sfx.size(), sfx.size(), sfx) != 0) continue;
        // Lock files also end in ".sqlite" and pass the test above, so they are taken out here:
        // "local.sqlite" gives "local", and "local.locks.sqlite" gives nothing.
        if (f.size() >= lsfx.size() && f.compare(f.size() - lsfx.size(), lsfx.size(), lsfx) == 0) continue;
        std::string n = f.substr(0, f.size() - sfx.size());
        if (store::ValidServerName(n)) names.push_back(n);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
      *data = nullptr;
      *size = 0;
      *count = 0;
      return RDZ_OK;
    }
    std::string all;
    for (const auto& n : names) all += n + '\0';
    BlockGuard b(NewBlock(all.size()));
    std::memcpy(b.get(), all.data(), all.size());
    *size = static_cast<uint32_t>(all.size());
    *count = static_cast<int32_t>(names.size());
    *data = static_cast<char*>(b.release());
    return RDZ_OK;
  });
}

int32_t RestoreTimestamps_16(int32_t T, const char* service, const char* user, const char* password) {
  // What counts is the account named in the call, not the handler's own, so a handler that is
  // merely connected can do this with an admin's name and password. The service text is checked
  // for its bound and not used further. The password copy is cleared on leaving.
  RDZ_RUN(RestoreTimestamps_16, {
    Handler& h = Attached(T);
    Text(service, 31);
    std::string u = Text(user, 31, false);
    std::string p = Text(password, 31);
    struct Wipe {
      std::string& s;
      ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
    } wipe{p};
    Account acc;
    int32_t st = CheckAccount(*h.conn, u, p, &acc);
    if (st != RDZ_OK) return st;
    if (!acc.admin) return RDZ_E_DENIED;
    Write(h, 0, [&] {
      // There is no WHERE, so all databases of the store get the same change time.
      auto& s = h.conn->Prep("UPDATE rdz_databases SET changed=?1");
      s.Bind(1, NowSeconds());
      s.Run();
    });
    return RDZ_OK;
  });
}

int32_t GetV3FileInfo_24(int32_t T, const char* service, const void* entry, uint32_t* v1, uint32_t* v2,
                         uint32_t* v3) {
  // The entry must have a 'd' at byte 51, followed by the database number at 52 and the table
  // index at 56. The index counts from 0 and is not a table id. The outputs are the row count, the
  // record length and the change time of the whole database, which need not be open on the
  // handler.
  RDZ_RUN(GetV3FileInfo_24, {
    Handler& h = Attached(T);
    Text(service, 31);
    NeedPtr(entry);
    NeedPtr(v1);
    NeedPtr(v2);
    NeedPtr(v3);
    uint8_t fd[RDZ_FILEDESC_SIZE];
    std::memcpy(fd, entry, sizeof fd);
    if (fd[51] != 'd') return RDZ_E_ARG;
    int32_t num = static_cast<int32_t>(GetU32(fd + 52));
    int16_t ti = static_cast<int16_t>(GetU16(fd + 56));
    auto m = LoadModel(*h.conn, num);
    if (!m) return RDZ_E_NODB;
    if (ti < 0 || ti >= static_cast<int>(m->tables.size())) return RDZ_E_ID;
    const TableModel& t = m->tables[static_cast<size_t>(ti)];
    auto& c = h.conn->Prep("SELECT count(*)" + From(t));
    c.Step();
    int64_t rows = c.Int(0);
    c.Reset();
    auto& s = h.conn->Prep("SELECT changed FROM rdz_databases WHERE number=?1");
    s.Bind(1, num);
    int64_t changed = s.Step() ? s.Int(0) : 0;
    s.Reset();
    *v1 = static_cast<uint32_t>(rows);
    *v2 = static_cast<uint32_t>(t.rl);
    *v3 = static_cast<uint32_t>(changed);
    return RDZ_OK;
  });
}

int32_t GetAllBinaryDescriptor_16(int32_t T, const char* service, void** data, uint32_t* size) {
  // The block starts with a 4-byte count. Each database follows with its name in a field of fixed
  // size, a 4-byte image length and the image itself. The place of the count is reserved first and
  // filled after the loop, when the number is known.
  RDZ_RUN(GetAllBinaryDescriptor_16, {
    Handler& h = Attached(T);
    Text(service, 31);
    NeedPtr(data);
    NeedPtr(size);
    std::vector<uint8_t> out(4, 0);
    uint32_t count = 0;
    auto s = h.conn->PrepOnce("SELECT name, image FROM rdz_databases ORDER BY number");
    while (s->Step()) {
      std::string name = schema::Upper(s->Blob(0));
      std::string img = s->Blob(1);
      size_t at = out.size();
      out.resize(at + RDZ_DESCRIPTOR_NAME_SIZE + 4 + img.size(), 0);
      // At most one byte less than the field is copied into space that resize has zeroed, so a
      // long name is cut and still ends in a zero byte.
      std::memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), RDZ_DESCRIPTOR_NAME_SIZE - 1));
      PutU32(out.data() + at + RDZ_DESCRIPTOR_NAME_SIZE, static_cast<uint32_t>(img.size()));
      std::memcpy(out.data() + at + RDZ_DESCRIPTOR_NAME_SIZE + 4, img.data(), img.size());
      ++count;
      // Tested while the buffer grows, as the caller's size output has 32 bits and the total could
      // not be expressed in it.
      if (out.size() > UINT32_MAX) return RDZ_E_NOMEM;
    }
    PutU32(out.data(), count);
    BlockGuard b(NewBlock(out.size()));
    std::memcpy(b.get(), out.data(), out.size());
    *size = static_cast<uint32_t>(out.size());
    *data = b.release();
    return RDZ_OK;
  });
}

// ---- databases ---------------------------------------------------------------------

int32_t OpenDbExA_16(int32_t H, int32_t N, const char* name, uint8_t flag) {
  // An empty name opens by number alone; otherwise the name must match it regardless of case.
  // Opening a second time answers RDZ_ALREADY_OPEN and keeps the positions and selected keys of
  // the first opening.
  RDZ_RUN(OpenDbExA_16, {
    Handler& h = Logged(H);
    std::string n = Text(name, 31);
    if (flag != 0) return RDZ_E_ARG;
    auto it = h.dbs.find(N);
    if (it != h.dbs.end()) {
      if (!n.empty() && !schema::EqualNoCase(n, it->second.m->name)) return RDZ_E_NODB;
      return RDZ_ALREADY_OPEN;
    }
    auto m = LoadModel(*h.conn, N);
    if (!m) return RDZ_E_NODB;
    if (!n.empty() && !schema::EqualNoCase(n, m->name)) return RDZ_E_NODB;
    OpenDb d;
    d.m = m;
    h.dbs.emplace(N, std::move(d));
    try {
      // The database is added to the handler before the registration, and taken out again if that
      // fails, so the two do not disagree about what is open.
      UpdateHandlerDbs(h);
    } catch (...) {
      h.dbs.erase(N);
      throw;
    }
    return RDZ_OK;
  });
}

int32_t GetDbDescription_16(int32_t H, int32_t N, void** image, uint32_t* length) {
  // The image comes from the model loaded at opening, while the query makes sure that the store
  // still has the database. The caller gets a copy in a block of its own.
  RDZ_RUN(GetDbDescription_16, {
    Handler& h = Logged(H);
    NeedPtr(image);
    NeedPtr(length);
    OpenDb& d = Db(h, N);
    auto& s = h.conn->Prep("SELECT 1 FROM rdz_databases WHERE number=?1");
    s.Bind(1, N);
    bool there = s.Step();
    s.Reset();
    if (!there) return RDZ_E_NODB;
    const auto& img = d.m->image;
    BlockGuard b(NewBlock(img.size()));
    std::memcpy(b.get(), img.data(), img.size());
    *length = static_cast<uint32_t>(img.size());
    *image = b.release();
    return RDZ_OK;
  });
}

// ---- transactions ---------------------------------------------------------------------

int32_t BeginTransaction_16(int32_t H, const char* name, int32_t reserved1, int32_t reserved2) {
  (void)reserved1;
  (void)reserved2;
  // The name has to be valid but is not kept. The transaction is recorded only after BeginWrite
  // has succeeded, so a busy store leaves the handler without one. From then on Write joins in
  // instead of committing by itself, and server->writer makes the other handlers of this process
  // fail at once.
  RDZ_RUN(BeginTransaction_16, {
    Handler& h = Logged(H);
    std::string n = Text(name, 63, false);
    if (!schema::ValidLongName(n)) return RDZ_E_ARG;
    if (h.inTx) return RDZ_TRANS_OPEN;
    BeginWrite(h);
    h.inTx = true;
    h.changed.clear();
    h.server->writer = h.id;
    return RDZ_OK;
  });
}

int32_t EndTransaction_8(int32_t H, uint8_t commit) {
  return Run(
      "EndTransaction_8",
      [&]() -> int32_t {
        Handler& h = Logged(H);
        if (commit > 1) return RDZ_E_ARG;
        if (!h.inTx) return RDZ_E_NOTRANS;
        if (commit == 0) {
          AbortTransaction(h);
          return RDZ_OK;
        }
        try {
          // SQLite switches autocommit back on when it has ended the transaction by itself.
          // Without this check, Touch would write outside a transaction and set change times for
          // writes that were lost.
          if (sqlite3_get_autocommit(h.conn->raw())) Fail(RDZ_E_STORE, "the transaction was lost");
          // The change times are written inside the transaction they describe, so both reach the
          // store together or not at all.
          for (int32_t db : h.changed) Touch(*h.conn, db);
          h.conn->Exec("COMMIT");
        } catch (...) {
          // A commit that fails ends the transaction too, and the caller need not abort it.
          // Whatever went wrong, the answer is RDZ_E_STORE.
          AbortTransaction(h);
          return RDZ_E_STORE;
        }
        h.inTx = false;
        if (h.server->writer == h.id) h.server->writer = 0;
        h.changed.clear();
        return RDZ_OK;
      },
      [&] {
        // An injected failure of a commit ends the transaction as a real one does.
        auto& r = Reg();
        auto it = r.handlers.find(H);
        // Only an injected commit failure ends the transaction. For an abort, or a commit value
        // the body would refuse, the transaction stays open. The handler is looked up by hand
        // because Find throws on an unknown one.
        if (commit != 1 || H == RDZ_NO_HANDLER || it == r.handlers.end()) return;
        Handler& h = *it->second;
        if (h.state == State::LoggedOn && h.inTx) AbortTransaction(h);
      });
}

// ---- server parameters, counters, blobs ---------------------------------------------

int32_t GetServerParam_12(int32_t H, const char* name, char** text) {
  // The value is stored without a zero byte, so the block is one byte longer and gets one at its
  // end. The caller's pointer is set last and stays as it was when the parameter does not exist.
  RDZ_READ(GetServerParam_12, {
    Handler& h = Logged(H);
    std::string n = Text(name, 63, false);
    if (!schema::ValidLongName(n)) return RDZ_E_ARG;
    NeedPtr(text);
    auto& s = h.conn->Prep("SELECT value FROM rdz_params WHERE name=?1");
    s.BindBlob(1, n);
    if (!s.Step()) return RDZ_NOT_FOUND;
    size_t len = s.Bytes(0);
    BlockGuard b(NewBlock(len + 1));
    if (len) std::memcpy(b.get(), s.BlobPtr(0), len);
    static_cast<char*>(b.get())[len] = 0;
    s.Reset();
    *text = static_cast<char*>(b.release());
    return RDZ_OK;
  });
}

int32_t SetServerParam_12(int32_t H, const char* name, const char* value) {
  // Inserts the parameter or replaces its value in one statement. Reading needs just a log-on, but
  // writing needs authority. The value may be empty and has at most 1,048,576 bytes before its
  // zero.
  RDZ_RUN(SetServerParam_12, {
    Handler& h = Logged(H);
    std::string n = Text(name, 63, false);
    if (!schema::ValidLongName(n)) return RDZ_E_ARG;
    std::string v = Text(value, kMaxParam);
    NeedAuthority(h);
    Write(h, 0, [&] {
      auto& s = h.conn->Prep(
          "INSERT INTO rdz_params(name,value) VALUES(?1,?2) ON CONFLICT(name) DO UPDATE SET value=?2");
      s.BindBlob(1, n).BindBlob(2, v);
      s.Run();
    });
    return RDZ_OK;
  });
}

int32_t GetNextId_12(int32_t H, const char* name, int32_t* id) {
  // The output is written only after the counter has been advanced and the write has ended, so a
  // failure leaves *id as it was.
  RDZ_RUN(GetNextId_12, {
    Handler& h = Logged(H);
    std::string n = Text(name, 63, false);
    if (!schema::ValidLongName(n)) return RDZ_E_ARG;
    NeedPtr(id);
    int32_t v = Write(h, 0, [&] { return NextCounter(*h.conn, n); });
    *id = v;
    return RDZ_OK;
  });
}

int32_t FindBlob_16(int32_t H, int32_t id, uint32_t* length, void** data) {
  // Ids start at 1, so a smaller one is answered without a query. A blob of zero bytes exists and
  // gives RDZ_OK with a length of 0, which differs from RDZ_NOT_FOUND.
  RDZ_READ(FindBlob_16, {
    Handler& h = Logged(H);
    NeedPtr(length);
    NeedPtr(data);
    if (id < 1) return RDZ_NOT_FOUND;
    auto& s = h.conn->Prep("SELECT data FROM rdz_blobs WHERE id=?1");
    s.Bind(1, id);
    if (!s.Step()) return RDZ_NOT_FOUND;
    size_t len = s.Bytes(0);
    BlockGuard b(NewBlock(len));
    if (len) std::memcpy(b.get(), s.BlobPtr(0), len);
    s.Reset();
    *length = static_cast<uint32_t>(len);
    *data = b.release();
    return RDZ_OK;
  });
}

int32_t NewBlob_16(int32_t H, int32_t* id, uint32_t length, const void* bytes) {
  RDZ_RUN(NewBlob_16, {
    Handler& h = Logged(H);
    NeedPtr(id);
    if ((!bytes && length > 0) || length > kMaxBlob) return RDZ_E_ARG;
    int64_t row = Write(h, 0, [&] {
      auto& s = h.conn->Prep("INSERT INTO rdz_blobs(data) VALUES(?1)");
      s.BindBlob(1, bytes, length);
      s.Run();
      int64_t r = h.conn->LastRow();
      // The row number serves as the id and has 64 bits, while the caller's output has 32.
      // Throwing inside the write takes the inserted row back when the write has its own
      // transaction.
      if (r > INT32_MAX) Fail(RDZ_E_STORE, "blob ids exhausted");
      return r;
    });
    *id = static_cast<int32_t>(row);
    return RDZ_OK;
  });
}

int32_t DelBlob_8(int32_t H, int32_t id) {
  RDZ_RUN(DelBlob_8, {
    Handler& h = Logged(H);
    if (id < 1) return RDZ_NOT_FOUND;
    return Write(h, 0, [&]() -> int32_t {
      auto& s = h.conn->Prep("DELETE FROM rdz_blobs WHERE id=?1");
      s.Bind(1, id);
      s.Run();
      // The number of deleted rows tells whether the blob existed, which saves a query before the
      // delete.
      return h.conn->Changes() ? RDZ_OK : RDZ_NOT_FOUND;
    });
  });
}

// ---- records --------------------------------------------------------------------------

int32_t FindRecNext_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec) {
  // This find and the two after it search from the key values in the caller's record, not from the
  // table's position, and make the row they find the new position. A following NextRec_20 then
  // goes on from there.
  RDZ_READ(FindRecNext_20, { return FindOne(H, N, T, RL, rec, FindMode::Next); });
}
int32_t FindRecPrev_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec) {
  RDZ_READ(FindRecPrev_20, { return FindOne(H, N, T, RL, rec, FindMode::Prev); });
}
int32_t FindRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec) {
  RDZ_READ(FindRec_20, { return FindOne(H, N, T, RL, rec, FindMode::Equal); });
}

int32_t ReadCurrentRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** out) {
  // Reads the row again by its number, so a change made since is seen; the remembered bytes are
  // refreshed with it. A deleted row gives RDZ_NOT_FOUND, yet the position remains, and stepping
  // from it still works.
  RDZ_READ(ReadCurrentRec_20, {
    Handler& h = Logged(H);
    NeedPtr(out);
    Target x = DCheck(h, N, T, RL);
    if (!x.ts->pos.valid) return RDZ_NOT_FOUND;
    std::vector<uint8_t> rec;
    if (!ByRow(*h.conn, *x.t, x.ts->pos.row, rec)) return RDZ_NOT_FOUND;
    BlockGuard b(NewBlock(rec.size()));
    std::memcpy(b.get(), rec.data(), rec.size());
    x.ts->pos.rec = rec;
    *out = b.release();
    return RDZ_OK;
  });
}

int32_t FirstRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** out) {
  RDZ_READ(FirstRec_20, { return Navigate(H, N, T, RL, out, Nav::First); });
}
int32_t PrevRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** out) {
  RDZ_READ(PrevRec_20, { return Navigate(H, N, T, RL, out, Nav::Prev); });
}
int32_t NextRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** out) {
  RDZ_READ(NextRec_20, { return Navigate(H, N, T, RL, out, Nav::Next); });
}
int32_t LastRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** out) {
  RDZ_READ(LastRec_20, { return Navigate(H, N, T, RL, out, Nav::Last); });
}

int32_t DefineKey_16(int32_t H, int32_t N, int32_t T, int32_t K) {
  // With -1 the table goes back to its primary key, or to insertion order if it has none. The run
  // read ahead needs no dropping, as OnRun and FindOne compare its key with the current one.
  RDZ_READ(DefineKey_16, {
    Handler& h = Logged(H);
    Target x = DCheckNoRl(h, N, T);
    int d = K == -1 ? -1 : Descriptor(*x.t, x.ti, K);
    x.ts->key = d;
    // The position stays on its row; its key values come from the row's bytes.
    return RDZ_OK;
  });
}

int32_t NewRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec) {
  RDZ_RUN(NewRec_20, { return WriteRec(H, N, T, RL, rec, 'n'); });
}
int32_t ModRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec) {
  RDZ_RUN(ModRec_20, { return WriteRec(H, N, T, RL, rec, 'm'); });
}
int32_t DelRec_20(int32_t H, int32_t N, int32_t T, uint32_t RL, void** rec) {
  RDZ_RUN(DelRec_20, { return WriteRec(H, N, T, RL, rec, 'd'); });
}

int32_t TruncateFile_12(int32_t H, int32_t N, int32_t T) {
  // A table number of -1 is an argument error here, not an unknown id. The delete has no condition
  // and sets the change time even if the table was empty already.
  RDZ_RUN(TruncateFile_12, {
    Handler& h = Logged(H);
    if (T == -1) return RDZ_E_ARG;
    Target x = DCheckNoRl(h, N, T);
    CheckSysdbWrite(x);
    Write(h, N, [&] { h.conn->Exec("DELETE" + From(*x.t)); });
    return RDZ_OK;
  });
}

int32_t GetCount_16(int32_t H, int32_t N, int32_t T, int32_t* count) {
  // Counts above 2,147,483,647 are reported as that number, since a plain cast would turn them
  // negative.
  RDZ_READ(GetCount_16, {
    Handler& h = Logged(H);
    NeedPtr(count);
    Target x = DCheckNoRl(h, N, T);
    auto& s = h.conn->PrepFor(x.t, kCount, 0, [&] { return "SELECT count(*)" + From(*x.t); });
    s.Step();
    int64_t n = s.Int(0);
    s.Reset();
    *count = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    return RDZ_OK;
  });
}

int32_t FindList_28(int32_t H, uint32_t* length, void** rec, void** result, int32_t N, int32_t T, int32_t K) {
  RDZ_READ(FindList_28, { return FindListOp(H, length, rec, result, N, T, K, ListOp::Equal); });
}
int32_t FindGreater_28(int32_t H, uint32_t* length, void** rec, void** result, int32_t N, int32_t T,
                       int32_t K) {
  RDZ_READ(FindGreater_28, { return FindListOp(H, length, rec, result, N, T, K, ListOp::Greater); });
}
int32_t FindLess_28(int32_t H, uint32_t* length, void** rec, void** result, int32_t N, int32_t T, int32_t K) {
  RDZ_READ(FindLess_28, { return FindListOp(H, length, rec, result, N, T, K, ListOp::Less); });
}

int32_t GetAllRec_20(int32_t H, int32_t N, int32_t T, uint32_t* length, void** result) {
  // Rows come in insertion order whatever key is selected. The length is output only, so no record
  // length is compared, and an empty table gives RDZ_NOT_FOUND.
  RDZ_READ(GetAllRec_20, {
    Handler& h = Logged(H);
    NeedPtr(length);
    NeedPtr(result);
    Target x = DCheckNoRl(h, N, T);
    Stmt& s = h.conn->PrepFor(x.t, kAll, 0, [&] { return "SELECT " + x.t->selectList + From(*x.t) + " ORDER BY rdz_row"; });
    return Collect(s, *x.t, length, result);
  });
}

namespace {

// Tells FindListOr_28 that nothing was done and the general way has to be taken. It must stay
// different from the statuses IntKeysFind can return.
constexpr int32_t kNotIntKey = INT32_MIN;

// Keys of one integer column are sorted and bound in batches to "IN (?,...)":
// batches of ascending, distinct values give their rows already in key order,
// then row order, with no key table to fill and empty. Other keys: kNotIntKey.
int32_t IntKeysFind(Handler& h, const TableModel& t, int col, const uint8_t* keys, size_t m, uint32_t* length,
                    void** result) {
  const Column& c = t.cols[static_cast<size_t>(col)];
  const size_t rl = static_cast<size_t>(t.rl);
  std::vector<int64_t> v(m);
  for (size_t i = 0; i < m; ++i) {
    const uint8_t* p = keys + i * rl + c.place;
    switch (c.kind) {
      case ColKind::Byte:
        v[i] = p[0];
        break;
      case ColKind::I16:
        // The cast keeps the sign: the bytes FF FF are -1 in an I16 column and 65535 in a U16 one.
        // Mixing up the two would look for a value that the column does not hold.
        v[i] = static_cast<int16_t>(GetU16(p));
        break;
      case ColKind::U16:
        v[i] = GetU16(p);
        break;
      case ColKind::I32:
        v[i] = static_cast<int32_t>(GetU32(p));
        break;
      case ColKind::U32:
        v[i] = GetU32(p);
        break;
      default:
        return kNotIntKey;
    }
  }
  // Sorting puts equal values side by side for unique to remove, so 7, 3, 7 becomes 3, 7. Both
  // steps are needed: unsorted batches would break the order of the answer, and a repeated value
  // falling into two batches would list its rows twice.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  const std::vector<int> one{col};
  auto sql = [&](size_t n) {
    std::string q = "SELECT " + t.selectList + From(t) + " WHERE " + Quote(c.name) + " IN (";
    for (size_t i = 0; i < n; ++i) q += (i ? ",?" : "?") + std::to_string(i + 1);
    return q + ")" + OrderBy(t, one, false);
  };
  constexpr size_t kBatch = 512;
  ListBuilder lb(rl);
  const bool clear = !ColumnsFill(t);
  // The batches bound the number of parameters in a statement. With 1200 distinct values they have
  // 512, 512 and 176, and the first two share one SQL text. As the values ascend from batch to
  // batch, joining the results keeps the order.
  for (size_t i = 0; i < v.size();) {
    const size_t n = std::min(kBatch, v.size() - i);
    Stmt& s = h.conn->Prep(sql(n));
    s.Reset();
    for (size_t j = 0; j < n; ++j) s.Bind(static_cast<int>(j + 1), v[i + j]);
    i += n;
    AppendRows(s, t, clear, lb);
  }
  return FinishList(lb, length, result);
}

}  // namespace

int32_t FindListOr_28(int32_t H, uint32_t* length, void** data, void** result, int32_t N, int32_t T,
                      int32_t K) {
  // Here *length is the size of the key list in bytes on input: with a record length of 100, 300
  // means three whole records, and 250 is refused. An empty list finds nothing. A row that matches
  // several of the keys is listed once. The call is not run as a read, because it fills a
  // temporary table.
  RDZ_RUN(FindListOr_28, {
    Handler& h = Logged(H);
    NeedPtr(length);
    NeedPtr(data);
    NeedPtr(result);
    if (*length > 0 && !*data) return RDZ_E_ARG;
    if (*length > kMaxKeyList) return RDZ_E_ARG;
    Target x = DCheckNoRl(h, N, T);
    int d = Descriptor(*x.t, x.ti, K);
    size_t rl = static_cast<size_t>(x.t->rl);
    if (*length % rl != 0) return RDZ_E_ARG;
    size_t m = *length / rl;
    const std::vector<int>& cols = x.t->KeyCols(d);
    const uint8_t* keys = static_cast<const uint8_t*>(*data);
    for (size_t i = 0; i < m; ++i) CheckRecord(*x.t, keys + i * rl, cols);
    if (m == 0) return RDZ_NOT_FOUND;
    if (cols.size() == 1) {
      // A key of one integer column is answered without the temporary table. The outputs have not
      // been touched when kNotIntKey comes back.
      int32_t r = IntKeysFind(h, *x.t, cols[0], keys, m, length, result);
      if (r != kNotIntKey) return r;
    }
    std::string tmp = "rdz_keys" + std::to_string(cols.size());
    std::string kc, qs;
    for (size_t i = 0; i < cols.size(); ++i) {
      // For two columns this gives "k0,k1" and "?1,?2". The temporary table is named after its
      // number of columns, so keys of different widths on one connection do not meet in the same
      // table.
      kc += (i ? ",k" : "k") + std::to_string(i);
      qs += (i ? ",?" : "?") + std::to_string(i + 1);
    }
    h.conn->Exec("CREATE TEMP TABLE IF NOT EXISTS " + tmp + "(" + kc + ")");
    struct Clear {
      Conn& c;
      std::string t;
      ~Clear() {
        // Exceptions stop here, because one leaving a destructor while another is on its way would
        // end the process. Rows that remain are removed by the delete before the next use.
        try {
          c.Exec("DELETE FROM temp." + t);
        } catch (...) {
        }
      }
    } clear{*h.conn, tmp};
    h.conn->Exec("DELETE FROM temp." + tmp);
    // One transaction for all the keys: alone, each insert commits by itself.
    // Many keys to a statement, the rest one by one.
    {
      Savepoint sp(*h.conn);
      const size_t n = cols.size(), many = std::max<size_t>(1, 256 / std::max<size_t>(n, 1));
      size_t i = 0;
      if (m >= many && many > 1) {
        // Builds one INSERT for many keys. With three columns, many is 256 / 3 = 85 rows with 255
        // parameters, and the second row starts at ?4. For 200 keys it runs twice, and the
        // remaining 30 go in one at a time.
        std::string rows;
        for (size_t r = 0; r < many; ++r) {
          rows += r ? ",(" : "(";
          for (size_t c = 0; c < n; ++c) rows += (c ? ",?" : "?") + std::to_string(r * n + c + 1);
          rows += ")";
        }
        Stmt& ins = h.conn->Prep("INSERT INTO temp." + tmp + " VALUES" + rows);
        for (; i + many <= m; i += many) {
          // A statement must be reset before new values can be bound to it, so this comes ahead of
          // the binding in each round.
          ins.Reset();
          for (size_t r = 0; r < many; ++r)
            BindCols(ins, static_cast<int>(r * n + 1), *x.t, keys + (i + r) * rl, cols);
          ins.Run();
        }
      }
      Stmt& ins = h.conn->Prep("INSERT INTO temp." + tmp + " VALUES(" + qs + ")");
      for (; i < m; ++i) {
        ins.Reset();
        BindCols(ins, 1, *x.t, keys + i * rl, cols);
        ins.Run();
      }
      sp.Release();
    }
    Stmt& s = h.conn->Prep("SELECT " + x.t->selectList + From(*x.t) + " WHERE (" + ColumnsOf(*x.t, cols) +
                           ") IN (SELECT " + kc + " FROM temp." + tmp + ")" + OrderBy(*x.t, cols, false));
    return Collect(s, *x.t, length, result);
  });
}

int32_t FindBetween_32(int32_t H, int32_t N, int32_t T, const void* lower, const void* upper, void** result,
                       int32_t K, uint32_t* length) {
  // Both ends are included, and a lower record above the upper one finds nothing. With two key
  // columns the lower values are ?1 and ?2 and the upper ones ?3 and ?4. *length is the record
  // length on input and the length of the answer afterwards.
  RDZ_READ(FindBetween_32, {
    Handler& h = Logged(H);
    NeedPtr(lower);
    NeedPtr(upper);
    NeedPtr(result);
    NeedPtr(length);
    Target x = DCheckNoRl(h, N, T);
    int d = Descriptor(*x.t, x.ti, K);
    if (*length != static_cast<uint32_t>(x.t->rl)) return RDZ_E_ARG;
    const std::vector<int>& cols = x.t->KeyCols(d);
    const uint8_t* lo = static_cast<const uint8_t*>(lower);
    const uint8_t* hi = static_cast<const uint8_t*>(upper);
    CheckRecord(*x.t, lo, cols);
    CheckRecord(*x.t, hi, cols);
    int n = static_cast<int>(cols.size());
    Stmt& s = h.conn->Prep("SELECT " + x.t->selectList + From(*x.t) + " WHERE " + Compare(*x.t, cols, ">=", 1) +
                           " AND " + Compare(*x.t, cols, "<=", n + 1) + OrderBy(*x.t, cols, false));
    BindCols(s, 1, *x.t, lo, cols);
    BindCols(s, n + 1, *x.t, hi, cols);
    return Collect(s, *x.t, length, result);
  });
}

// ---- cursors and bookmarks ---------------------------------------------------------------

int32_t CursorCreate_20(int32_t H, int32_t N, int32_t T, int32_t K, int32_t* id) {
  // With K = -1 the cursor takes the key selected on the table at this moment, and a later
  // DefineKey_16 does not change it. The cursor has its own position, apart from the table's, and
  // stands on no row until its first or last row is asked for.
  RDZ_RUN(CursorCreate_20, {
    Handler& h = Logged(H);
    NeedPtr(id);
    Target x = DCheckNoRl(h, N, T);
    int d = K == -1 ? x.ts->key : Descriptor(*x.t, x.ti, K);
    auto& r = Reg();
    if (r.nextCursor == INT32_MAX) return RDZ_E_NOMEM;
    Cursor c;
    c.handler = H;
    c.db = N;
    c.table = T;
    c.key = d;
    int32_t cid = r.nextCursor++;
    r.cursors.emplace(cid, std::move(c));
    *id = cid;
    return RDZ_OK;
  });
}

int32_t CursorDrop_8(int32_t H, int32_t id) {
  // A cursor of another handler is answered like one that does not exist, so a handler cannot drop
  // what is not its own.
  RDZ_RUN(CursorDrop_8, {
    Logged(H);
    auto& r = Reg();
    auto it = r.cursors.find(id);
    if (it == r.cursors.end() || it->second.handler != H) return RDZ_E_ID;
    r.cursors.erase(it);
    return RDZ_OK;
  });
}

int32_t CursorOperation_20(int32_t H, int32_t id, int32_t mode, uint32_t RL, void* rec) {
  // Mode 0 is the first row, 1 the previous, 2 the next, 3 the last, and 4 reads the current row
  // again. The database and table are checked each time, since the database may no longer be open.
  // On RDZ_NOT_FOUND neither the buffer nor the cursor changes, and the table's own position is
  // not involved at all.
  RDZ_RUN(CursorOperation_20, {
    Handler& h = Logged(H);
    if (mode < 0 || mode > 4) return RDZ_E_ARG;
    NeedPtr(rec);
    auto& r = Reg();
    auto it = r.cursors.find(id);
    if (it == r.cursors.end() || it->second.handler != H) return RDZ_E_ID;
    Cursor& c = it->second;
    Target x = DCheck(h, c.db, c.table, RL);
    KeySpec k = Spec(*x.t, c.key);
    std::vector<uint8_t> out;
    int64_t row = 0;
    bool ok = false;
    switch (mode) {
      case 0:
        ok = Edge(*h.conn, *x.t, k, true, out, &row);
        break;
      case 3:
        ok = Edge(*h.conn, *x.t, k, false, out, &row);
        break;
      case 1:
      case 2:
        // The steps query the store one row at a time; rows read ahead belong to the table's walk
        // and are not used here. A cursor without a position finds nothing.
        ok = c.pos.valid && Step(*h.conn, *x.t, k, c.pos, mode == 2, out, &row);
        break;
      case 4:
        ok = c.pos.valid && ByRow(*h.conn, *x.t, c.pos.row, out);
        // ByRow takes the row number and does not return one, so it is set here for the SetPos
        // below.
        row = c.pos.row;
        break;
    }
    if (!ok) return RDZ_NOT_FOUND;
    std::memcpy(rec, out.data(), out.size());
    SetPos(c.pos, row, std::move(out));
    return RDZ_OK;
  });
}

int32_t BookmarkCreate_16(int32_t H, int32_t N, int32_t T, int32_t* id) {
  // Remembers the row number and not the record, so going back later shows the row as it is then.
  // If the table has no position, the bookmark is still created, but has is false and going to it
  // finds nothing.
  RDZ_RUN(BookmarkCreate_16, {
    Handler& h = Logged(H);
    NeedPtr(id);
    Target x = DCheckNoRl(h, N, T);
    auto& r = Reg();
    if (r.nextBookmark == INT32_MAX) return RDZ_E_NOMEM;
    Bookmark b;
    b.handler = H;
    b.db = N;
    b.table = T;
    b.has = x.ts->pos.valid;
    b.row = x.ts->pos.row;
    int32_t bid = r.nextBookmark++;
    r.bookmarks.emplace(bid, b);
    *id = bid;
    return RDZ_OK;
  });
}

int32_t BookmarkDrop_8(int32_t H, int32_t id) {
  RDZ_RUN(BookmarkDrop_8, {
    Logged(H);
    auto& r = Reg();
    auto it = r.bookmarks.find(id);
    if (it == r.bookmarks.end() || it->second.handler != H) return RDZ_E_ID;
    r.bookmarks.erase(it);
    return RDZ_OK;
  });
}

int32_t BookmarkOperation_12(int32_t H, int32_t id, int32_t mode) {
  // Mode 0 moves the bookmark to the table's current row and mode 1 moves the table to the
  // bookmark. A row deleted in the meantime gives RDZ_NOT_FOUND and leaves the table's position
  // where it was.
  RDZ_RUN(BookmarkOperation_12, {
    Handler& h = Logged(H);
    if (mode != 0 && mode != 1) return RDZ_E_ARG;
    auto& r = Reg();
    auto it = r.bookmarks.find(id);
    if (it == r.bookmarks.end() || it->second.handler != H) return RDZ_E_ID;
    Bookmark& b = it->second;
    Target x = DCheckNoRl(h, b.db, b.table);
    if (mode == 0) {
      b.has = x.ts->pos.valid;
      b.row = x.ts->pos.row;
      return RDZ_OK;
    }
    if (!b.has) return RDZ_NOT_FOUND;
    std::vector<uint8_t> rec;
    if (!ByRow(*h.conn, *x.t, b.row, rec)) return RDZ_NOT_FOUND;
    SetPos(x.ts->pos, b.row, std::move(rec));
    return RDZ_OK;
  });
}

// ---- locks ----------------------------------------------------------------------------------

int32_t LockRecord_16(int32_t H, int32_t N, int32_t T, int32_t value) {
  // These locks are entries in the lock store; WriteRec does not look at them, so they work
  // between callers that ask for them. The value is the caller's own number for a record and is
  // not compared with the rows of the table. RDZ_DUPLICATE means here that another handler is in
  // the way.
  RDZ_RUN(LockRecord_16, {
    Handler& h = Logged(H);
    DCheckNoRl(h, N, T);
    Conn& l = *h.server->locks;
    const Identity& me = Self();
    return LockTx(l, [&]() -> int32_t {
      // Comes first, so that an entry whose process has ended does not refuse a lock or show up as
      // a holder.
      CleanStale(l);
      if (TableWriteLocked(l, h, N, T, "'W','X'")) return RDZ_DUPLICATE;
      auto& s = l.Prep("SELECT computer,pid,start,handler FROM rdz_reclocks WHERE db=?1 AND tbl=?2 AND value=?3");
      s.Bind(1, N).Bind(2, T).Bind(3, value);
      if (s.Step()) {
        bool mine = Mine(s, 0, h);
        s.Reset();
        // Locking the same value again is accepted and adds no second entry. The lock is not
        // counted, and one unlock frees it however often it was taken.
        return mine ? RDZ_OK : RDZ_DUPLICATE;
      }
      auto& i = l.Prep(
          "INSERT INTO rdz_reclocks(db,tbl,value,computer,pid,start,handler,account) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
      i.Bind(1, N).Bind(2, T).Bind(3, value).BindText(4, me.computer).Bind(5, me.pid).Bind(6, me.start)
          .Bind(7, h.id).BindText(8, h.account);
      i.Run();
      return RDZ_OK;
    });
  });
}

int32_t UnlockRecord_16(int32_t H, int32_t N, int32_t T, int32_t value) {
  // Tells three cases apart: RDZ_NOT_FOUND when nobody has the lock, RDZ_DUPLICATE when another
  // handler has it, and RDZ_OK after the handler's own entry is removed. Nobody can free the lock
  // of another handler this way.
  RDZ_RUN(UnlockRecord_16, {
    Handler& h = Logged(H);
    DCheckNoRl(h, N, T);
    Conn& l = *h.server->locks;
    return LockTx(l, [&]() -> int32_t {
      CleanStale(l);
      auto& s = l.Prep("SELECT computer,pid,start,handler FROM rdz_reclocks WHERE db=?1 AND tbl=?2 AND value=?3");
      s.Bind(1, N).Bind(2, T).Bind(3, value);
      if (!s.Step()) return RDZ_NOT_FOUND;
      bool mine = Mine(s, 0, h);
      s.Reset();
      if (!mine) return RDZ_DUPLICATE;
      auto& d = l.Prep("DELETE FROM rdz_reclocks WHERE db=?1 AND tbl=?2 AND value=?3");
      d.Bind(1, N).Bind(2, T).Bind(3, value);
      d.Run();
      return RDZ_OK;
    });
  });
}

int32_t WhoMadeLock_20(int32_t H, int32_t N, int32_t T, int32_t value, char* holder) {
  // The holder is written as account@computer:pid, cut to one byte less than the buffer, with the
  // rest filled with zeros so that it ends in one. The buffer must have RDZ_HOLDER_SIZE bytes. An
  // empty text stands for no lock, which a real holder cannot give because of the "@" and ":".
  RDZ_RUN(WhoMadeLock_20, {
    Handler& h = Logged(H);
    NeedPtr(holder);
    DCheckNoRl(h, N, T);
    Conn& l = *h.server->locks;
    std::string text = LockTx(l, [&]() -> std::string {
      CleanStale(l);
      auto& s = l.Prep("SELECT account,computer,pid FROM rdz_reclocks WHERE db=?1 AND tbl=?2 AND value=?3");
      s.Bind(1, N).Bind(2, T).Bind(3, value);
      if (!s.Step()) return std::string();
      std::string r = s.Blob(0) + "@" + s.Blob(1) + ":" + std::to_string(s.Int(2));
      s.Reset();
      return r;
    });
    if (text.empty()) return RDZ_NOT_FOUND;
    if (text.size() > RDZ_HOLDER_SIZE - 1) text.resize(RDZ_HOLDER_SIZE - 1);
    std::memset(holder, 0, RDZ_HOLDER_SIZE);
    std::memcpy(holder, text.data(), text.size());
    return RDZ_OK;
  });
}

int32_t GetRecLocks_12(int32_t H, uint32_t* length, void** data) {
  // Lists the record locks of all handlers, not just the caller's, ordered by database, table and
  // value. When there are none the answer is RDZ_OK with a null pointer and length 0, unlike the
  // record lists, which answer RDZ_NOT_FOUND.
  RDZ_RUN(GetRecLocks_12, {
    Handler& h = Logged(H);
    NeedPtr(length);
    NeedPtr(data);
    Conn& l = *h.server->locks;
    std::vector<uint8_t> out = LockTx(l, [&] {
      CleanStale(l);
      std::vector<uint8_t> v;
      auto& s = l.Prep("SELECT db,tbl,value,handler,pid,account FROM rdz_reclocks ORDER BY db,tbl,value");
      while (s.Step()) {
        uint8_t r[RDZ_LOCKINFO_SIZE] = {0};
        PutU32(r, static_cast<uint32_t>(s.Int(0)));
        PutU32(r + 4, static_cast<uint32_t>(s.Int(1)));
        PutU32(r + 8, static_cast<uint32_t>(s.Int(2)));
        PutU32(r + 12, static_cast<uint32_t>(s.Int(3)));
        PutU32(r + 16, static_cast<uint32_t>(s.Int(4)));
        std::string a = s.Blob(5);
        // At most seven bytes of the account name are copied into the zeroed entry, so a longer
        // name is cut.
        std::memcpy(r + 20, a.data(), std::min<size_t>(a.size(), 7));
        v.insert(v.end(), r, r + sizeof r);
      }
      return v;
    });
    if (out.empty()) {
      *length = 0;
      *data = nullptr;
      return RDZ_OK;
    }
    if (out.size() > UINT32_MAX) return RDZ_E_NOMEM;
    BlockGuard b(NewBlock(out.size()));
    std::memcpy(b.get(), out.data(), out.size());
    *length = static_cast<uint32_t>(out.size());
    *data = b.release();
    return RDZ_OK;
  });
}

int32_t LockRecords_12(int32_t H, uint32_t length, const void* entries) {
  // The list is taken as a whole: entries are parsed and their tables checked before the lock
  // store is touched, then conflicts are looked for, and only after that is a lock changed. An
  // RDZ_DUPLICATE therefore means that no table lock of the handler has changed.
  RDZ_RUN(LockRecords_12, {
    Handler& h = Logged(H);
    if (length == 0 || length % RDZ_LOCKENTRY_SIZE != 0 || length > RDZ_LOCKENTRY_SIZE * kMaxLockEntries)
      return RDZ_E_ARG;
    NeedPtr(entries);
    struct E {
      int32_t db, tbl;
      char mode;
    };
    std::vector<E> list;
    const uint8_t* p = static_cast<const uint8_t*>(entries);
    for (uint32_t i = 0; i < length / RDZ_LOCKENTRY_SIZE; ++i, p += RDZ_LOCKENTRY_SIZE) {
      char m = static_cast<char>(p[8]);
      // Lower-case letters are accepted, and X is stored as W, so the two request the same lock.
      if (m >= 'a' && m <= 'z') m = static_cast<char>(m - 'a' + 'A');
      if (m != 'R' && m != 'W' && m != 'X' && m != 'U') return RDZ_E_ARG;
      list.push_back({static_cast<int32_t>(GetU32(p)), static_cast<int32_t>(GetU32(p + 4)), m == 'X' ? 'W' : m});
    }
    for (const E& e : list) DCheckNoRl(h, e.db, e.tbl);
    Conn& l = *h.server->locks;
    const Identity& me = Self();
    return LockTx(l, [&]() -> int32_t {
      CleanStale(l);
      for (const E& e : list) {
        if (e.mode == 'U') continue;
        // A write lock conflicts with another handler's lock of either kind, a read lock only with
        // a write lock, so several handlers can read together. The handler's own locks do not
        // count, which lets it change from one mode to the other.
        if (TableWriteLocked(l, h, e.db, e.tbl, e.mode == 'W' ? "'R','W','X'" : "'W','X'")) return RDZ_DUPLICATE;
        // A write lock on the table is refused as well while another handler has a single record
        // of it locked. LockRecord_16 makes the opposite check, so the two kinds of lock respect
        // each other.
        if (e.mode == 'W') {
          auto& s = l.Prep("SELECT computer,pid,start,handler FROM rdz_reclocks WHERE db=?1 AND tbl=?2");
          s.Bind(1, e.db).Bind(2, e.tbl);
          bool other = false;
          while (s.Step())
            if (!Mine(s, 0, h)) other = true;
          if (other) return RDZ_DUPLICATE;
        }
      }
      for (const E& e : list) {
        // The handler's old lock on the table goes before the new one is added, so it has at most
        // one per table and a new mode replaces the old. If a list names a table twice, the later
        // entry wins.
        auto& d = l.Prep(
            "DELETE FROM rdz_tablocks WHERE db=?1 AND tbl=?2 AND computer=?3 AND pid=?4 AND start=?5 AND "
            "handler=?6");
        d.Bind(1, e.db).Bind(2, e.tbl).BindText(3, me.computer).Bind(4, me.pid).Bind(5, me.start).Bind(6, h.id);
        d.Run();
        // U is a release and ends here. Releasing a table that was not locked is no error.
        if (e.mode == 'U') continue;
        auto& i = l.Prep(
            "INSERT INTO rdz_tablocks(db,tbl,mode,computer,pid,start,handler,account) "
            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
        i.Bind(1, e.db).Bind(2, e.tbl).BindText(3, std::string(1, e.mode)).BindText(4, me.computer)
            .Bind(5, me.pid).Bind(6, me.start).Bind(7, h.id).BindText(8, h.account);
        i.Run();
      }
      return RDZ_OK;
    });
  });
}

// ---- exports without a modelled meaning --------------------------------------------------

#define RDZ_UNMODELLED(label, params)                             \
  int32_t label params {                                          \
    RDZ_RUN(label, { return RDZ_E_UNSUPPORTED; });                \
  }

// Each of these checks neither its handler nor its arguments and answers RDZ_E_UNSUPPORTED. They
// still go through Run, so an injected fault can replace that answer and the call counts as a
// possible write. The parameter lists are part of the exported interface and must be kept.
RDZ_UNMODELLED(StepToRelative_16, (int32_t, uintptr_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(SetEventPtr_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(SetEventCookie_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(SqlGetResult_24, (int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(SqlGetResultText_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(CloseDb_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(OpenDbEx_12, (int32_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(GetKorVersion_12, (int32_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(AddToTransaction_12, (int32_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(FindData_28, (int32_t, uint32_t*, void**, int32_t, int32_t, int32_t, uint8_t))
RDZ_UNMODELLED(WriteData_24, (int32_t, int32_t, int32_t*, int32_t, int32_t, uint8_t))
RDZ_UNMODELLED(GetServerTime_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(GetStatuses_12, (int32_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(EngineStatistic_16, (int32_t, uintptr_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(KillUser_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(GetMaxuser_4, (int32_t))
RDZ_UNMODELLED(GetCompanyDataFile_12, (int32_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(GetConditionedCount_32,
               (int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(SqlOperation_12, (int32_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(Restructure_16, (int32_t, uintptr_t, uintptr_t, uintptr_t))
RDZ_UNMODELLED(SetUserInfo_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(ServerLog_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(CreateBlobStream_12, (int32_t, int32_t, int32_t))
RDZ_UNMODELLED(WriteBlobStream_16, (int32_t, int32_t, int32_t, int32_t))
RDZ_UNMODELLED(ReadBlobStream_16, (int32_t, int32_t, uint32_t*, void**))
RDZ_UNMODELLED(CloseBlobStream_12, (int32_t, int32_t, uint8_t))
RDZ_UNMODELLED(DestroyBlobStream_8, (int32_t, int32_t))
RDZ_UNMODELLED(GetUserInfo_8, (int32_t, uintptr_t))
RDZ_UNMODELLED(WriteDbLog_20, (int32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t))

// ---- test controls ------------------------------------------------------------------------

#ifdef RADIZURO_FAULT_INJECTION
int32_t RdzTest_SetFault(const char* label, int32_t status, int32_t nthCall) {
  // The test controls do not go through Run: they must not trigger the faults they set up, nor
  // count as a write that would drop rows read ahead. They take the same lock themselves, as the
  // state they change is shared by the whole process.
  try {
    std::lock_guard<std::recursive_mutex> g(Mutex());
    return SetFault(label, status, nthCall);
  } catch (...) {
    return RDZ_E_STORE;
  }
}

int32_t RdzTest_ClearFaults(void) {
  try {
    std::lock_guard<std::recursive_mutex> g(Mutex());
    ClearFaults();
    return RDZ_OK;
  } catch (...) {
    return RDZ_E_STORE;
  }
}

int32_t RdzTest_OutstandingBlocks(uint64_t* blocks, uint64_t* bytes) {
  try {
    std::lock_guard<std::recursive_mutex> g(Mutex());
    BlockStats(blocks, bytes);
    return RDZ_OK;
  } catch (...) {
    return RDZ_E_STORE;
  }
}

int32_t RdzTest_ReadAhead(int32_t on) {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  // The old setting is returned so that a test can put it back. The switch takes effect at once:
  // turned off, runs already read are refused by Unchanged, and stamps taken from then on stay
  // unusable even after it is turned on again.
  int32_t was = ReadAheadOn() ? 1 : 0;
  ReadAheadOn() = on != 0;
  return was;
}
#endif

}  // extern "C"
