// Process-wide state of the client library: handlers, layer blocks, fault
// switch, servers and their lock files. Everything here runs under Mutex().
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model.h"
#include "sql.h"
#include "storeimpl.h"

namespace rdz {

std::recursive_mutex& Mutex();

// ---- layer blocks ----
void* NewBlock(size_t n);              // at least 1 byte, registered
bool ReleaseBlock(void* p);            // false: not a block of ours
void BlockStats(uint64_t* blocks, uint64_t* bytes);

// Owns a block until released to the caller.
class BlockGuard {
 public:
  explicit BlockGuard(void* p) : p_(p) {}
  ~BlockGuard() {
    if (p_) ReleaseBlock(p_);
  }
  void* get() const { return p_; }
  void* release() {
    void* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  void* p_;
};

// A result list grown in place and registered at the end.
class ListBuilder {
 public:
  explicit ListBuilder(size_t rl) : rl_(rl) {}
  ~ListBuilder();
  uint8_t* Next();        // room for one more record
  void Commit() { len_ += rl_; }
  size_t size() const { return len_; }
  void* Finish();         // registered block of exactly size() bytes

 private:
  size_t rl_;
  uint8_t* p_ = nullptr;
  size_t len_ = 0, cap_ = 0;
};

// ---- fault switch ----
bool FaultHit(const char* label, int32_t* status);
int32_t SetFault(const char* label, int32_t status, int32_t nth);
void ClearFaults();

// ---- identity of this process ----
struct Identity {
  std::string computer;
  int64_t pid = 0;
  int64_t start = 0;
};
const Identity& Self();
bool ProcessAlive(int64_t pid, int64_t start);

// ---- servers ----
struct Server {
  std::string dir, name, path, lockPath;
  std::unique_ptr<Conn> locks;  // dedicated connection to the lock file
  int32_t writer = 0;           // handler of this process holding the write lock
};
std::shared_ptr<Server> GetServer(const std::string& dir, const std::string& name);

// ---- handlers ----
struct Position {
  bool valid = false;
  int64_t row = 0;
  std::vector<uint8_t> rec;
};
// What a store looked like when rows were read: the process's write count
// and the header of the write-ahead log index, which every commit of any
// connection changes.
struct Stamp {
  uint64_t writes = 0;
  bool log = false;  // the header could be read
  uint8_t header[48] = {};
};

// Rows read ahead of a walk (NextRec/PrevRec, FindRecNext/FindRecPrev): a run
// of the table in the walk's order, of which `at` was answered last.
struct ReadAhead {
  int key = -2;            // the effective key it follows (-1 insertion order)
  bool ascending = true;
  Stamp stamp;
  std::vector<int64_t> rows;
  std::vector<uint8_t> recs;  // rows.size() records
  std::vector<std::string> keys;  // each row's key value as SQLite compares it
  size_t at = 0;
  bool end = false;        // nothing follows the last row
  void Drop() {
    rows.clear();
    recs.clear();
    keys.clear();
    key = -2;
  }
};

struct TableState {
  int32_t key = -1;  // descriptor of the current key, -1 none
  Position pos;
  ReadAhead ahead;
};
struct OpenDb {
  std::shared_ptr<DbModel> m;
  std::map<int, TableState> tables;
};
enum class State { Created, LoggedOn, Connected };

struct Handler {
  int32_t id = 0;
  State state = State::Created;
  std::shared_ptr<Server> server;
  std::unique_ptr<Conn> conn;
  std::string account;
  bool admin = false;
  int timeoutMs = 5000;
  std::vector<uint8_t> code;
  std::map<int32_t, OpenDb> dbs;
  bool inTx = false;
  std::set<int32_t> changed;
  std::map<int32_t, int64_t> touched;  // change time last committed per database
};

struct Cursor {
  int32_t handler = 0, db = 0, table = 0, key = -1;
  Position pos;
};
struct Bookmark {
  int32_t handler = 0, db = 0, table = 0;
  bool has = false;
  int64_t row = 0;
};

struct Registry {
  std::map<int32_t, std::unique_ptr<Handler>> handlers;
  int32_t nextHandler = 1;
  std::map<int32_t, Cursor> cursors;
  std::map<int32_t, Bookmark> bookmarks;
  int32_t nextCursor = 1, nextBookmark = 1;
};
Registry& Reg();

// ---- lock file ----
void CleanStale(Conn& l);
void RegisterHandler(Handler& h);
void UpdateHandlerDbs(Handler& h);
void UnregisterHandler(Handler& h);
// Another live handler (any process) attached to the server / with db open.
bool OtherHandlerAttached(Handler& h);
bool OtherHandlerHasDb(Handler& h, int32_t db);

}  // namespace rdz
