// radizuro-bench: the client library against raw SQLite doing the same work
// on the same table (the PARAMETERS layout), with the same file settings.
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "radizuro.h"
#include "schema.h"
#include "shipped.h"
#include "store.h"

namespace {

// The field order and lengths here fix the record layout. The offsets and kRL below, and the
// columns and two indexes that Raw creates, repeat it by hand, so a change to a field has to be
// made in all of them.
constexpr const char* kSchema =
    "<database name=\"BENCH\" number=\"21\">"
    "<table name=\"PARAMETERS\">"
    "<field name=\"PRM_ID\" type=\"l\" key=\"u\"/>"
    "<field name=\"CMD_ID\" type=\"l\" key=\"d\"/>"
    "<field name=\"PRM_PAR_NAME\" type=\"c\" length=\"33\"/>"
    "<field name=\"PRM_PAR_VALUE\" type=\"c\" length=\"256\"/>"
    "</table></database>";
constexpr int32_t kDb = 21;
constexpr int32_t kTable = 10000;
constexpr int32_t kCmdIdKey = 1;   // field id of CMD_ID
// Two 4-byte integers, then the name and the value: 297 bytes. The name starts at 8 and the value
// at 8 + 33 = 41, with no padding between fields.
constexpr uint32_t kRL = 4 + 4 + 33 + 256;
constexpr size_t kNameAt = 8, kValueAt = 41;
constexpr int32_t kRowsPerCommand = 10;

// The exception unwinds through Run, so Raw and Layer close their handles on the way, and main
// turns it into a message and exit code 1.
[[noreturn]] void Die(const std::string& what) { throw std::runtime_error(what); }

// Any status but RDZ_OK is fatal. Callers for which RDZ_NOT_FOUND is an ordinary answer test for
// it before they come here.
void Check(int32_t status, const char* call) {
  if (status != RDZ_OK) Die(std::string(call) + " answered " + std::to_string(status));
}

// The steady clock is not moved by changes to the system time, so a difference cannot come out
// negative.
double Seconds(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Goes through memcpy, so the byte pointer needs no particular alignment; the integer is stored in
// the machine's own byte order.
void Put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t Get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The record of row i: its id, its command, a name and a value of some length.
std::vector<uint8_t> Record(int32_t id) {
  // The zero fill ends both texts. The longest name or value built here stays well below 33 and
  // 256 bytes, so a terminating zero remains after each. Example: id 125 gives command 12, the
  // name PARAM_125 and a value ending in 125 % 120 = 5 x characters. Ids must not be negative,
  // because the remainder becomes a string length.
  std::vector<uint8_t> r(kRL, 0);
  Put32(r.data(), id);
  Put32(r.data() + 4, id / kRowsPerCommand);
  std::string name = "PARAM_" + std::to_string(id);
  std::string value = "value of parameter " + std::to_string(id) + " " + std::string(static_cast<size_t>(id % 120), 'x');
  std::memcpy(r.data() + kNameAt, name.data(), name.size());
  std::memcpy(r.data() + kValueAt, value.data(), value.size());
  return r;
}

// Length up to the first zero byte, or max when the field is full and has none. PARAM_125 in its
// 33-byte field gives 9.
size_t TextLength(const uint8_t* p, size_t max) {
  const void* z = std::memchr(p, 0, max);
  return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : max;
}

// --- raw SQLite, as an application using it directly would -------------------

class Raw {
 public:
  explicit Raw(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      Die("cannot open " + path);
    // With a write-ahead log and synchronous=FULL, SQLite syncs the log at each commit. That makes
    // a commit the expensive part of a lone insert and spreads its cost when many rows share a
    // transaction.
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    // There is no IF NOT EXISTS, so the file must be new; Run removes any leftover before
    // constructing this class.
    Exec("CREATE TABLE p(rdz_row INTEGER PRIMARY KEY AUTOINCREMENT, PRM_ID INTEGER NOT NULL, CMD_ID INTEGER NOT NULL,"
         " PRM_PAR_NAME BLOB NOT NULL, PRM_PAR_VALUE BLOB NOT NULL)");
    Exec("CREATE UNIQUE INDEX p_k0 ON p(PRM_ID)");
    Exec("CREATE INDEX p_k1 ON p(CMD_ID)");
    // The statements are compiled once and reused, so the timed work is binding and stepping, not
    // parsing SQL. Each use must end in a reset before the next bind.
    insert_ = Prepare("INSERT INTO p(PRM_ID, CMD_ID, PRM_PAR_NAME, PRM_PAR_VALUE) VALUES(?,?,?,?)");
    find_ = Prepare("SELECT PRM_ID, CMD_ID, PRM_PAR_NAME, PRM_PAR_VALUE FROM p WHERE PRM_ID=? ORDER BY rdz_row LIMIT 1");
    all_ = Prepare("SELECT PRM_ID, CMD_ID, PRM_PAR_NAME, PRM_PAR_VALUE FROM p ORDER BY rdz_row");
    list_ = Prepare("SELECT PRM_ID, CMD_ID, PRM_PAR_NAME, PRM_PAR_VALUE FROM p WHERE CMD_ID=? ORDER BY rdz_row");
    walk_ = Prepare("SELECT PRM_ID, CMD_ID, PRM_PAR_NAME, PRM_PAR_VALUE FROM p ORDER BY PRM_ID, rdz_row");
    delete_ = Prepare("DELETE FROM p WHERE PRM_ID=?");
  }
  ~Raw() {
    // Statements go before the connection: sqlite3_close refuses with SQLITE_BUSY while one is
    // still open. Finalizing a null pointer does nothing.
    for (sqlite3_stmt* s : {insert_, find_, all_, list_, walk_, delete_}) sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before it is freed, since SQLite allocated it and Die does not
      // return.
      std::string m = err ? err : "?";
      sqlite3_free(err);
      Die(std::string(sql) + ": " + m);
    }
  }

  void Insert(const uint8_t* rec) {
    sqlite3_bind_int64(insert_, 1, Get32(rec));
    sqlite3_bind_int64(insert_, 2, Get32(rec + 4));
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the bytes, so rec has to stay
    // unchanged until the step is over. Only the text before the first zero is stored; Fill puts
    // the padding back.
    sqlite3_bind_blob(insert_, 3, rec + kNameAt, static_cast<int>(TextLength(rec + kNameAt, 33)), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 4, rec + kValueAt, static_cast<int>(TextLength(rec + kValueAt, 256)), SQLITE_STATIC);
    int rc = sqlite3_step(insert_);
    // Reset comes before the error check so that the statement can be bound again. A repeated
    // PRM_ID violates the unique index and ends in Die.
    sqlite3_reset(insert_);
    if (rc != SQLITE_DONE) Die(std::string("raw insert: ") + sqlite3_errmsg(db_));
  }

  bool Find(int32_t id, uint8_t* rec) {
    sqlite3_bind_int64(find_, 1, id);
    bool found = sqlite3_step(find_) == SQLITE_ROW;
    if (found) Fill(find_, rec);
    sqlite3_reset(find_);
    return found;
  }

  size_t All(std::vector<uint8_t>& block) { return Collect(all_, block); }

  // One cursor along PRM_ID, each row into rec.
  size_t Walk(uint8_t* rec) {
    size_t rows = 0;
    while (sqlite3_step(walk_) == SQLITE_ROW) {
      Fill(walk_, rec);
      ++rows;
    }
    // Rewinds the statement for the next round; until it is reset, an unfinished read would also
    // hold its snapshot of the database.
    sqlite3_reset(walk_);
    return rows;
  }

  void Delete(int32_t id) {
    sqlite3_bind_int64(delete_, 1, id);
    int rc = sqlite3_step(delete_);
    sqlite3_reset(delete_);
    // A DELETE that matches no row still ends with SQLITE_DONE, so the change count is what proves
    // that exactly one row went.
    if (rc != SQLITE_DONE || sqlite3_changes(db_) != 1) Die("raw delete missed its row");
  }

  size_t List(int32_t cmd, std::vector<uint8_t>& block) {
    sqlite3_bind_int64(list_, 1, cmd);
    return Collect(list_, block);
  }

 private:
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Die(std::string(sql) + ": " + sqlite3_errmsg(db_));
    return s;
  }

  static void Fill(sqlite3_stmt* s, uint8_t* rec) {
    // Clears what an earlier row left in rec, because a shorter text overwrites only part of its
    // field.
    std::memset(rec, 0, kRL);
    Put32(rec, static_cast<int32_t>(sqlite3_column_int64(s, 0)));
    Put32(rec + 4, static_cast<int32_t>(sqlite3_column_int64(s, 1)));
    // One byte less than the field, 32 of 33 and 255 of 256, so a zero always follows the text.
    // The length test also matters: SQLite returns a null pointer for an empty blob.
    size_t n = std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(s, 2)), 32);
    if (n) std::memcpy(rec + kNameAt, sqlite3_column_blob(s, 2), n);
    n = std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(s, 3)), 255);
    if (n) std::memcpy(rec + kValueAt, sqlite3_column_blob(s, 3), n);
  }

  // Runs a bound statement to its end and packs the rows back to back in block, kRL bytes each,
  // replacing the old content. Returns the row count.
  static size_t Collect(sqlite3_stmt* s, std::vector<uint8_t>& block) {
    block.clear();
    size_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      block.resize(block.size() + kRL);
      // The address is taken after the resize, which may have moved the whole buffer.
      Fill(s, block.data() + block.size() - kRL);
      ++rows;
    }
    sqlite3_reset(s);
    return rows;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *find_ = nullptr, *all_ = nullptr, *list_ = nullptr, *walk_ = nullptr,
               *delete_ = nullptr;
};

// --- the layer -------------------------------------------------------------------

class Layer {
 public:
  // The order is fixed: the handler is created first, the logon fills it with a session, and the
  // database is opened through it. The user and password must match the account that Run adds to
  // the store.
  explicit Layer(const std::string& server) {
    Check(CreateDbHandler_4(&h_), "CreateDbHandler");
    RdzLogonRec rec;
    std::memset(&rec, 0, sizeof rec);
    rec.size = RDZ_LOGONREC_SIZE;
    rec.version = 4;
    // snprintf cuts text that is too long and still terminates it, so the fixed-size fields cannot
    // be overrun.
    std::snprintf(rec.user, sizeof rec.user, "%s", "BENCH");
    std::snprintf(rec.server, sizeof rec.server, "%s", server.c_str());
    std::snprintf(rec.password, sizeof rec.password, "%s", "BENCH");
    rec.timeout = 30;
    Check(InitUserEx_8(h_, &rec), "InitUserEx");
    Check(OpenDbExA_16(h_, kDb, "BENCH", 0), "OpenDbExA");
  }
  ~Layer() { FreeDbHandler_4(h_); }

  void Insert(uint8_t* rec) {
    void* p = rec;
    Check(NewRec_20(h_, kDb, kTable, kRL, &p), "NewRec");
  }
  bool Find(uint8_t* rec) {
    void* p = rec;
    // The key travels in the record itself: the caller sets PRM_ID and leaves the rest zero.
    int32_t s = FindRec_20(h_, kDb, kTable, kRL, &p);
    if (s == RDZ_NOT_FOUND) return false;
    Check(s, "FindRec");
    return true;
  }
  size_t All() {
    // The call reports the answer's size in bytes, so the row count is the length divided by kRL.
    // The block belongs to the caller and is given back here, which puts the release inside the
    // timed work.
    uint32_t length = 0;
    void* block = nullptr;
    Check(GetAllRec_20(h_, kDb, kTable, &length, &block), "GetAllRec");
    Check(FreePtr_4(block), "FreePtr");
    return length / kRL;
  }
  // Keeps the block until Release, for the memory lines.
  void* AllKept(uint32_t& length) {
    void* block = nullptr;
    Check(GetAllRec_20(h_, kDb, kTable, &length, &block), "GetAllRec");
    return block;
  }
  size_t List(uint8_t* rec) {
    // length works both ways: it goes in as the size of the key record and comes back as the size
    // of the whole answer. The record carries the wanted CMD_ID at offset 4.
    uint32_t length = kRL;
    void* p = rec;
    void* block = nullptr;
    int32_t s = FindList_28(h_, &length, &p, &block, kDb, kTable, kCmdIdKey);
    if (s == RDZ_NOT_FOUND) return 0;
    Check(s, "FindList");
    Check(FreePtr_4(block), "FreePtr");
    return length / kRL;
  }
  // FirstRec, then NextRec to the end, along the primary key.
  size_t Walk() {
    void* block = nullptr;
    size_t rows = 0;
    int32_t s = FirstRec_20(h_, kDb, kTable, kRL, &block);
    // Each step hands out a new block, which must be freed before the pointer is overwritten.
    // RDZ_NOT_FOUND is the normal end, also for an empty table, where the count stays 0; any other
    // status is an error.
    while (s == RDZ_OK) {
      ++rows;
      Check(FreePtr_4(block), "FreePtr");
      s = NextRec_20(h_, kDb, kTable, kRL, &block);
    }
    if (s != RDZ_NOT_FOUND) Check(s, "NextRec");
    return rows;
  }
  void Delete(uint8_t* rec) {
    void* p = rec;
    Check(DelRec_20(h_, kDb, kTable, kRL, &p), "DelRec");
  }
  void Begin() { Check(BeginTransaction_16(h_, "BENCH INSERT", 0, 0), "BeginTransaction"); }
  void Commit() { Check(EndTransaction_8(h_, 1), "EndTransaction"); }

 private:
  int32_t h_ = 0;
};

// Reads one figure from a line such as "VmRSS:   1234 kB". The key must include the colon; atoll
// skips the blanks after it and stops before the unit. Returns -1 when the file or the line is
// missing.
int64_t StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n);
  return -1;
}

// Peak resident growth while f runs, in bytes (0 when /proc cannot say).
int64_t PeakGrowth(const std::function<void()>& f) {
  malloc_trim(0);  // freed pages of earlier answers must not hide the growth
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current size
  // The base is read after the trim and the peak reset and before f, so the difference covers f
  // alone. A base of 50000 and a peak of 80000 KiB give 30000 * 1024 = 30720000 bytes.
  int64_t base = StatusKiB("VmRSS:");
  f();
  int64_t peak = StatusKiB("VmHWM:");
  if (base < 0 || peak < 0) return 0;
  return std::max<int64_t>(0, peak - base) * 1024;
}

struct Options {
  int32_t records = 100000;
  int32_t rounds = 5;
  std::string dataDir;
};

// Each option needs a value after it; an unknown word or an option at the very end makes the parse
// fail.
bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--records" || a == "--data-dir" || a == "--rounds") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--data-dir") {
        o.dataDir = v;
        continue;
      }
      char* end = nullptr;
      int64_t n = std::strtoll(v.c_str(), &end, 10);
      // Rejects trailing characters as in 12x. An empty value parses as 0 and fails the lower
      // bound, and an overflowing one is clamped by strtoll and fails the upper. The limits also
      // keep all ids of a run, about 1.03 billion at most, within int32_t.
      if (*end != '\0' || n < 1 || n > (a == "--rounds" ? 99 : 10000000)) return false;
      (a == "--rounds" ? o.rounds : o.records) = static_cast<int32_t>(n);
    } else {
      return false;
    }
  }
  return true;
}

int Run(const Options& o) {
  const std::string dir = o.dataDir;
  const std::string server = "bench";
  const int32_t n = o.records;
  std::filesystem::create_directories(dir);
  const std::string rawPath = dir + "/bench-raw.sqlite";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(rawPath + suffix);

  {
    std::string_view sysdbText;
    for (const auto& f : rdz::admin::Shipped())
      if (f.name == "sysdb") sysdbText = f.text;
    // This block builds the layer's database: the system schema, the benchmark table and the
    // account. The store variable leaves scope before the Layer logs on to the same server name.
    auto store = rdz::store::Store::Create(dir, server, rdz::schema::ParseSchemaText(sysdbText, "sysdb.xml"), true);
    store->Begin();
    store->Load(rdz::schema::ParseSchemaText(kSchema, "bench.xml"));
    store->AddAccount("BENCH", "BENCH", false, true, 1000);
    store->Commit();
  }
  // Names the directory in which the store was just created, and must be set before the Layer is
  // constructed.
  if (setenv("RADIZURO_DATA", dir.c_str(), 1) != 0) Die("setenv");

  uint64_t blocks0 = 0, bytes0 = 0;
  // Baseline for the leak check at the end, taken before the Layer exists.
  Check(RdzTest_OutstandingBlocks(&blocks0, &bytes0), "RdzTest_OutstandingBlocks");

  {
    // Both objects live only in this scope, so their handles are closed before the blocks are
    // counted again and the raw files are removed.
    Layer layer(server);
    Raw raw(rawPath);
    // Without a transaction every insert waits for the disk: at most 1000 of them.
    const int32_t single = std::min<int32_t>(n, 1000);
    // Ids are handed out once and not reused, even after their rows are deleted, so the unique key
    // cannot collide between steps or rounds.
    int32_t nextId = 1;
    std::vector<uint8_t> buf(kRL);
    // The fixed seed gives the same sequence of random picks in each run with the same options.
    std::mt19937 rng(4711);

    // One operation: its name, then the layer's and the raw side's timed work
    // for round r. Each round runs them in the other order.
    struct Op {
      std::string name;
      std::vector<double> ratios;
    };
    std::vector<Op> ops;
    auto time = [&](size_t index, const std::string& name, int round, const std::function<void()>& onLayer,
                    const std::function<void()>& onRaw) {
      // An entry is added the first time its index is seen, so the first round must use the
      // indexes in rising order from 0. Later rounds only add ratios.
      if (ops.size() <= index) ops.push_back({name, {}});
      double l = 0, r = 0;
      if (round % 2 == 0) {
        l = Seconds(onLayer);
        r = Seconds(onRaw);
      } else {
        r = Seconds(onRaw);
        l = Seconds(onLayer);
      }
      ops[index].ratios.push_back(r > 0 ? l / r : 0);
      std::printf("round %d  %-38s layer %9.3f s   raw %9.3f s   ratio %6.2f\n", round + 1, name.c_str(), l, r,
                  r > 0 ? l / r : 0.0);
    };

    for (int round = 0; round < o.rounds; ++round) {
      // 1. Inserts, each its own transaction.
      std::vector<std::vector<uint8_t>> recs;
      for (int32_t i = 0; i < single; ++i) recs.push_back(Record(nextId++));
      // Both sides insert the same records, which keeps the two tables equal; the answer checks
      // further down depend on that.
      time(0, std::to_string(single) + " inserts, no transaction", round,
           [&] { for (auto& x : recs) layer.Insert(x.data()); },
           [&] { for (auto& x : recs) raw.Insert(x.data()); });

      // 2. N inserts in one transaction (deleted again in 7).
      recs.clear();
      // These records stay in recs until step 7, which reads from them the ids to delete.
      for (int32_t i = 0; i < n; ++i) recs.push_back(Record(nextId++));
      time(1, std::to_string(n) + " inserts, one transaction", round,
           [&] {
             layer.Begin();
             for (auto& x : recs) layer.Insert(x.data());
             layer.Commit();
           },
           [&] {
             raw.Exec("BEGIN");
             for (auto& x : recs) raw.Insert(x.data());
             raw.Exec("COMMIT");
           });

      // 3. Finds by the unique key in random order.
      std::vector<int32_t> ids(static_cast<size_t>(n));
      // Picks from 1 to nextId - 1, including ids deleted in earlier rounds. With the defaults all
      // 101000 ids exist in round 1, while in round 2 only 102000 of 202000 do, so about half the
      // finds miss.
      for (auto& id : ids) id = static_cast<int32_t>(rng() % static_cast<uint32_t>(nextId - 1)) + 1;
      size_t found[2] = {0, 0};
      auto find = [&](bool onLayer) {
        for (int32_t id : ids) {
          // buf is both key and answer, so the previous row is wiped before the next id goes in.
          std::fill(buf.begin(), buf.end(), 0);
          Put32(buf.data(), id);
          found[onLayer] += onLayer ? layer.Find(buf.data()) : raw.Find(id, buf.data());
        }
      };
      time(2, std::to_string(n) + " finds by PRM_ID", round, [&] { find(true); }, [&] { find(false); });
      // Equal counts show that both sides did the same work; zero hits would make the timing
      // meaningless.
      if (found[0] != found[1] || found[0] == 0) Die("the finds gave different answers");

      // 4. The ordered walk over every row.
      size_t rows = 0, rawRows = 0;
      time(3, "walk along PRM_ID, every row", round, [&] { rows = layer.Walk(); },
           [&] { rawRows = raw.Walk(buf.data()); });
      if (rows != rawRows || rows == 0) Die("the walks gave different row counts");

      // 5. Every row at once.
      std::vector<uint8_t> block;
      size_t all = 0, rawAll = 0;
      time(4, "GetAllRec of every row", round, [&] { all = layer.All(); }, [&] { rawAll = raw.All(block); });
      if (all != rawAll) Die("GetAllRec gave a wrong row count");
      // Assigning an empty vector gives the memory of the whole-table copy back, which clear()
      // would not do.
      block = std::vector<uint8_t>();

      // 6. Lists on the non-unique CMD_ID.
      const int32_t commands = (nextId - 1) / kRowsPerCommand;
      // One list per ten records, held between 1 and 10000: the default 100000 records give 10000
      // lists, and 5 records still give 1.
      std::vector<int32_t> cmds(static_cast<size_t>(std::min(std::max(n / kRowsPerCommand, 1), 10000)));
      for (auto& c : cmds) c = static_cast<int32_t>(rng() % static_cast<uint32_t>(commands + 1));
      size_t listed = 0;
      auto list = [&](bool onLayer) {
        for (int32_t c : cmds) {
          std::fill(buf.begin(), buf.end(), 0);
          Put32(buf.data() + 4, c);
          listed += onLayer ? layer.List(buf.data()) : raw.List(c, block);
        }
      };
      time(5, "FindList on CMD_ID, " + std::to_string(cmds.size()) + " lists", round, [&] { list(true); },
           [&] { list(false); });

      // 7. The rows of 2 deleted by the unique key, in one transaction.
      auto erase = [&](bool onLayer) {
        if (onLayer) layer.Begin(); else raw.Exec("BEGIN");
        for (auto& x : recs) {
          if (onLayer) {
            std::fill(buf.begin(), buf.end(), 0);
            Put32(buf.data(), Get32(x.data()));
            layer.Delete(buf.data());
          } else {
            std::fill(buf.begin(), buf.end(), 0);
            Put32(buf.data(), Get32(x.data()));
            raw.Delete(Get32(buf.data()));
          }
        }
        if (onLayer) layer.Commit(); else raw.Exec("COMMIT");
      };
      time(6, std::to_string(n) + " deletes, one transaction", round, [&] { erase(true); }, [&] { erase(false); });
    }

    std::printf("median of %d rounds:\n", o.rounds);
    bool allWithin = true;
    for (Op& op : ops) {
      std::sort(op.ratios.begin(), op.ratios.end());
      size_t m = op.ratios.size();
      // The ratios are sorted, so an odd count takes the middle one and an even count the mean of
      // the middle two: 1.2, 1.5, 1.9 and 2.4 give 1.7. There is at least one round, so the list
      // is not empty.
      double median = m % 2 ? op.ratios[m / 2] : (op.ratios[m / 2 - 1] + op.ratios[m / 2]) / 2;
      // The verdict is only printed; it does not change the exit code.
      allWithin = allWithin && median <= 2.0;
      std::printf("verdict %-38s %s (median ratio %.2f)\n", (op.name + ":").c_str(),
                  median <= 2.0 ? "within 2x of raw SQLite" : "NOT within 2x of raw SQLite", median);
    }
    std::printf("verdict all operations: %s\n", allWithin ? "within 2x of raw SQLite" : "NOT all within 2x of raw SQLite");
    // Rows now in the layer's table: each round leaves its single inserts behind. With the
    // defaults that is 5000, then 105000 after the first grow and 405000 after the second.
    int32_t present = o.rounds * single;
    // Adds rows on the layer's side only, so from here on the two tables differ and can no longer
    // be compared.
    auto grow = [&](int32_t count) {
      layer.Begin();
      for (int32_t i = 0; i < count; ++i) {
        auto x = Record(nextId++);
        layer.Insert(x.data());
      }
      layer.Commit();
      present += count;
    };

    // Memory: GetAllRec at N and, after 3N more rows, at 4N.
    auto memoryLine = [&](int32_t count) {
      uint32_t length = 0;
      void* kept = nullptr;
      // The block is kept past the measurement and freed afterwards, so the release is not part of
      // the measured call.
      int64_t grow = PeakGrowth([&] { kept = layer.AllKept(length); });
      Check(FreePtr_4(kept), "FreePtr");
      std::printf("memory GetAllRec of %d rows: peak resident growth %" PRId64 " bytes, %.1f bytes per record (record %u)\n",
                  count, grow, count ? static_cast<double>(grow) / count : 0.0, kRL);
    };
    grow(n);
    memoryLine(present);
    grow(3 * n);
    memoryLine(present);
  }

  uint64_t blocks = 0, bytes = 0;
  Check(RdzTest_OutstandingBlocks(&blocks, &bytes), "RdzTest_OutstandingBlocks");
  std::printf("outstanding layer blocks: %" PRIu64 " (%" PRIu64 " bytes)\n", blocks - blocks0, bytes - bytes0);
  // The Layer is gone by now, so a count that differs from the baseline means a block was handed
  // out and not returned. This makes the run fail.
  if (blocks != blocks0) {
    std::fprintf(stderr, "radizuro-bench: layer blocks left outstanding\n");
    return 1;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(rawPath + suffix);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Large answers come from mmap and go back on release, so each memory line
  // measures its own answer.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr, "usage: radizuro-bench [--records N] [--rounds R] [--data-dir DIR]\n");
    return 1;
  }
  bool temporary = o.dataDir.empty();
  if (temporary) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; otherwise /tmp is used.
    std::string t = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/radizuro-bench-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, zero-terminated
    // copy.
    std::vector<char> name(t.begin(), t.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
      std::perror("radizuro-bench: mkdtemp");
      return 1;
    }
    o.dataDir = name.data();
  }
  int rc = 1;
  try {
    rc = Run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "radizuro-bench: %s\n", e.what());
    rc = 1;
  }
  if (temporary) {
    std::error_code ec;
    // Reached after a failed run too, since the exception is caught above. The error_code form
    // keeps a failed cleanup from throwing and leaves the exit code as it was. A directory given
    // by the user is not removed.
    std::filesystem::remove_all(o.dataDir, ec);
  }
  return rc;
}
