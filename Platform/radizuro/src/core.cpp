/*
 * Supplies the shared ground under the exports: the table of blocks handed to the client, the
 * injected-fault table, the identity of this process, and the SQLite lock file that tells
 * processes which handlers are live. Blocks enter the table through NewBlock or
 * ListBuilder::Finish and leave it through ReleaseBlock. A handler is registered in its server's
 * lock file, updated there when its databases change, and unregistered at the end. Rows left by
 * dead processes are swept before a handler is registered and before other handlers are looked
 * for. The static tables have no lock of their own, so calls must be serialised.
 */
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <unordered_map>

#include "layer.h"
#include "radizuro.h"

namespace rdz {

// Recursive, so a thread that already holds it can lock it again without blocking itself.
std::recursive_mutex& Mutex() {
  static std::recursive_mutex m;
  return m;
}

Registry& Reg() {
  static Registry r;
  return r;
}

// ---- blocks -------------------------------------------------------------

namespace {
struct Blocks {
  std::unordered_map<void*, size_t> live;
  uint64_t bytes = 0;
};
Blocks& TheBlocks() {
  static Blocks b;
  return b;
}
}  // namespace

// Takes ownership of p even on failure: if the table cannot grow, the block is freed before the
// exception goes on. The byte total rises after the insert, so it stays in step with the table.
static void Register(void* p, size_t n) {
  Blocks& b = TheBlocks();
  try {
    b.live.emplace(p, n);
  } catch (...) {
    std::free(p);
    throw;
  }
  b.bytes += n;
}

void* NewBlock(size_t n) {
  // An empty answer still gets a real block with its own address, which can be released like the
  // others.
  if (n == 0) n = 1;
  if (n > UINT32_MAX) Fail(RDZ_E_NOMEM, "answer too large");
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  Register(p, n);
  return p;
}

bool ReleaseBlock(void* p) {
  Blocks& b = TheBlocks();
  auto it = b.live.find(p);
  // A pointer missing from the table, such as one already released, is reported as false and does
  // not reach free.
  if (it == b.live.end()) return false;
  b.bytes -= it->second;
  b.live.erase(it);
  std::free(p);
  return true;
}

void BlockStats(uint64_t* blocks, uint64_t* bytes) {
  Blocks& b = TheBlocks();
  if (blocks) *blocks = b.live.size();
  if (bytes) *bytes = b.bytes;
}

ListBuilder::~ListBuilder() { std::free(p_); }

// Returns room for one more row of rl_ bytes without advancing len_. Growing may move the buffer,
// so row pointers obtained earlier must not be kept. With rl_ = 100 the first call reserves 6400
// bytes, and the 65th row raises that to 12800.
uint8_t* ListBuilder::Next() {
  if (len_ + rl_ > cap_) {
    size_t want = cap_ ? cap_ * 2 : rl_ * 64;
    if (want < len_ + rl_) want = len_ + rl_;
    // Doubling is capped at the 32-bit limit, so a list is refused when its next row does not fit,
    // not when the doubled size would not.
    if (want > UINT32_MAX) want = UINT32_MAX;
    if (len_ + rl_ > want) Fail(RDZ_E_NOMEM, "answer too large");
    void* q = std::realloc(p_, want);
    // Kept apart from p_, because a failed realloc leaves the old buffer alive and the destructor
    // must still free it.
    if (!q) throw std::bad_alloc();
    p_ = static_cast<uint8_t*>(q);
    cap_ = want;
  }
  return p_ + len_;
}

void* ListBuilder::Finish() {
  void* q = len_ < cap_ ? std::realloc(p_, len_ ? len_ : 1) : p_;
  // If shrinking fails, the larger buffer is still valid and is handed out as it is.
  if (!q) q = p_;
  // Must come before Register, which frees the block when it throws; otherwise the destructor
  // would free it a second time.
  p_ = nullptr;
  Register(q, len_ ? len_ : 1);
  return q;
}

// ---- fault switch ----------------------------------------------------------

namespace {
struct Fault {
  int32_t status = 0;
  int32_t nth = 0;
  int64_t calls = 0;
};

#define RDZ_LABEL_NAME(label, params) #label,
// Generated from the export list, so a new export becomes a known label without a change here.
const char* const kLabels[] = {RDZ_EXPORTS(RDZ_LABEL_NAME)};
#undef RDZ_LABEL_NAME

bool KnownLabel(const std::string& l) {
  for (const char* k : kLabels)
    if (l == k) return true;
  return false;
}

std::map<std::string, Fault>& Faults() {
  static std::map<std::string, Fault> f;
  return f;
}
}  // namespace

bool FaultHit(const char* label, int32_t* status) {
#ifdef RADIZURO_FAULT_INJECTION
  auto& f = Faults();
  if (f.empty()) return false;
  auto it = f.find(label);
  if (it == f.end()) return false;
  Fault& x = it->second;
  // Counted on calls that do not hit as well, since nth refers to the calls made since the fault
  // was set.
  ++x.calls;
  // With nth = 3 just the third call hits; with nth = -3 calls 1 and 2 pass and the third onwards
  // hit. Widening before the negation keeps INT32_MIN from overflowing.
  bool hit = x.nth == 0 || (x.nth > 0 && x.calls == x.nth) || (x.nth < 0 && x.calls >= -static_cast<int64_t>(x.nth));
  if (hit) *status = x.status;
  return hit;
#else
  (void)label;
  (void)status;
  return false;
#endif
}

int32_t SetFault(const char* label, int32_t status, int32_t nth) {
  // A label without a zero byte in its first 64 bytes is refused before it is read as a string.
  if (!label || !std::memchr(label, 0, 64) || !KnownLabel(label)) return RDZ_E_ARG;
  if (status == 0) {
    Faults().erase(label);
    return RDZ_OK;
  }
  // Setting a label again replaces its fault and restarts the count.
  Faults()[label] = Fault{status, nth, 0};
  return RDZ_OK;
}

void ClearFaults() { Faults().clear(); }

#ifdef RADIZURO_FAULT_INJECTION
// RADIZURO_FAULTS=Label=status[@k|@k+][,...], read when the library loads.
static void ParseFaultEnv() {
  const char* env = std::getenv("RADIZURO_FAULTS");
  if (!env || !*env) return;
  std::string all(env);
  size_t start = 0;
  // The last entry sets start to size + 1, which ends the loop. "FindRec_20=10002@3+" gives status
  // 10002 and nth -3.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    std::string e = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? all.size() + 1 : comma + 1;
    if (e.empty()) continue;
    bool ok = false;
    size_t eq = e.find('=');
    if (eq != std::string::npos) {
      std::string label = e.substr(0, eq);
      std::string rest = e.substr(eq + 1);
      int32_t nth = 0;
      size_t at = rest.find('@');
      std::string st = rest.substr(0, at);
      bool good = !st.empty();
      char* end = nullptr;
      errno = 0;
      int64_t v = std::strtoll(st.c_str(), &end, 10);
      // Zero is refused because it means "no fault".
      if (!end || *end || errno || v < INT32_MIN || v > INT32_MAX || v == 0) good = false;
      if (good && at != std::string::npos) {
        std::string k = rest.substr(at + 1);
        bool from = !k.empty() && k.back() == '+';
        if (from) k.pop_back();
        errno = 0;
        int64_t kv = k.empty() ? 0 : std::strtoll(k.c_str(), &end, 10);
        if (k.empty() || *end || errno || kv < 1 || kv > INT32_MAX)
          good = false;
        else
          nth = static_cast<int32_t>(from ? -kv : kv);
      }
      if (good && KnownLabel(label)) {
        Faults()[label] = Fault{static_cast<int32_t>(v), nth, 0};
        ok = true;
      }
    }
    if (!ok) std::fprintf(stderr, "radizuro: ignored RADIZURO_FAULTS entry \"%s\"\n", e.c_str());
  }
}

namespace {
struct FaultEnvReader {
  FaultEnvReader() {
    // An exception leaving a static constructor would terminate the process during loading.
    try {
      ParseFaultEnv();
    } catch (...) {
    }
  }
} gFaultEnvReader;
}  // namespace
#endif

// ---- identity ----------------------------------------------------------------

static int64_t StartTime(int64_t pid, bool* zombie) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (!f) return -1;
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one.
  size_t p = s.rfind(')');
  if (p == std::string::npos) return -1;
  std::istringstream in(s.substr(p + 1));
  std::string field;
  // Fields after the name: state (3) ... starttime (22).
  for (int i = 3; i <= 22; ++i) {
    if (!(in >> field)) return -1;
    if (i == 3 && zombie) *zombie = field == "Z" || field == "X";
  }
  return std::strtoll(field.c_str(), nullptr, 10);
}

const Identity& Self() {
  static Identity id;
  int64_t pid = static_cast<int64_t>(::getpid());
  if (id.pid != pid) {  // also after fork
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "LOCALHOST");
    std::string h(host);
    size_t dot = h.find('.');
    if (dot != std::string::npos) h.resize(dot);
    for (char& ch : h)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // "db-host-01.local" ends up as "DB-HOST-01"; longer names are cut to 15 characters.
    if (h.size() > 15) h.resize(15);
    id.computer = h;
    id.pid = pid;
    id.start = StartTime(pid, nullptr);
  }
  return id;
}

bool ProcessAlive(int64_t pid, int64_t start) {
  if (pid <= 0) return false;
  // Signal 0 sends nothing and just tests for existence. EPERM means the process exists but
  // belongs to someone else.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  bool zombie = false;
  int64_t st = StartTime(pid, &zombie);
  // The start time tells the recorded process from a later one that was given the same pid.
  return st >= 0 && st == start && !zombie;
}

// ---- servers ----------------------------------------------------------------

std::shared_ptr<Server> GetServer(const std::string& dir, const std::string& name) {
  // Weak pointers let a server go away with its last user; the expired entry is replaced on the
  // next request.
  static std::map<std::string, std::weak_ptr<Server>> servers;
  std::string path = store::StorePath(dir, name);
  auto it = servers.find(path);
  if (it != servers.end()) {
    if (auto s = it->second.lock()) return s;
  }
  auto s = std::make_shared<Server>();
  s->dir = dir;
  s->name = name;
  s->path = path;
  s->lockPath = store::LockPath(dir, name);
  s->locks = std::make_unique<Conn>(s->lockPath, true, 5000);
  InitLockSchema(*s->locks);
  // Stored after the lock file is open and its schema set up, so a failed attempt is not cached.
  servers[path] = s;
  return s;
}

// ---- lock file: live handlers -----------------------------------------------

template <class F>
static auto LockTx(Conn& l, F&& f) {
  // Takes the write lock at the start, so no other process can write between the checks inside f
  // and the changes based on them.
  l.Exec("BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      l.Exec("COMMIT");
    } else {
      auto r = f();
      l.Exec("COMMIT");
      return r;
    }
  } catch (...) {
    // The result is ignored so that the original exception is the one that reaches the caller.
    sqlite3_exec(l.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Works in two passes: first other processes of this computer that are no longer alive, then
// handlers of this process missing from the registry. Rows of other computers are left alone,
// since their pids cannot be tested here.
void CleanStale(Conn& l) {
  const Identity& me = Self();
  std::set<std::pair<int64_t, int64_t>> owners;
  auto& s = l.Prep(
      "SELECT pid,start FROM rdz_handlers WHERE computer=?1 UNION SELECT pid,start FROM rdz_reclocks WHERE "
      "computer=?1 UNION SELECT pid,start FROM rdz_tablocks WHERE computer=?1");
  s.BindText(1, me.computer);
  while (s.Step()) owners.insert({s.Int(0), s.Int(1)});
  for (const auto& [pid, start] : owners) {
    if (pid == me.pid && start == me.start) continue;
    if (ProcessAlive(pid, start)) continue;
    for (const char* t : {"rdz_handlers", "rdz_reclocks", "rdz_tablocks"}) {
      auto& d = l.Prep(std::string("DELETE FROM ") + t + " WHERE computer=?1 AND pid=?2 AND start=?3");
      d.BindText(1, me.computer).Bind(2, pid).Bind(3, start);
      d.Run();
    }
  }
  // Entries of this process whose handler is gone: its release did not get through.
  for (const char* t : {"rdz_handlers", "rdz_reclocks", "rdz_tablocks"}) {
    auto& q = l.Prep(std::string("SELECT DISTINCT handler FROM ") + t + " WHERE computer=?1 AND pid=?2 AND start=?3");
    q.BindText(1, me.computer).Bind(2, me.pid).Bind(3, me.start);
    // Collected first, so rows are not deleted while the query is still walking the same table.
    std::vector<int64_t> gone;
    while (q.Step())
      if (!Reg().handlers.count(static_cast<int32_t>(q.Int(0)))) gone.push_back(q.Int(0));
    for (int64_t handler : gone) {
      auto& d = l.Prep(std::string("DELETE FROM ") + t + " WHERE computer=?1 AND pid=?2 AND start=?3 AND handler=?4");
      d.BindText(1, me.computer).Bind(2, me.pid).Bind(3, me.start).Bind(4, handler);
      d.Run();
    }
  }
}

// Commas on both ends make numbers match whole: databases 3 and 12 give ",3,12,", where a search
// for "%,1,%" finds nothing.
static std::string DbList(const Handler& h) {
  std::string s = ",";
  for (const auto& [n, d] : h.dbs) s += std::to_string(n) + ",";
  return s;
}

void RegisterHandler(Handler& h) {
  Conn& l = *h.server->locks;
  const Identity& me = Self();
  LockTx(l, [&] {
    // Runs before the insert, so the new row is not itself tested against the registry.
    CleanStale(l);
    auto& s = l.Prep(
        "INSERT OR REPLACE INTO rdz_handlers(computer,pid,start,handler,account,dbs) VALUES(?1,?2,?3,?4,?5,?6)");
    s.BindText(1, me.computer).Bind(2, me.pid).Bind(3, me.start).Bind(4, h.id).BindText(5, h.account)
        .BindText(6, DbList(h));
    s.Run();
  });
}

void UpdateHandlerDbs(Handler& h) {
  Conn& l = *h.server->locks;
  const Identity& me = Self();
  LockTx(l, [&] {
    auto& s = l.Prep("UPDATE rdz_handlers SET dbs=?5 WHERE computer=?1 AND pid=?2 AND start=?3 AND handler=?4");
    s.BindText(1, me.computer).Bind(2, me.pid).Bind(3, me.start).Bind(4, h.id).BindText(5, DbList(h));
    s.Run();
  });
}

// The handler's row and its record and table locks go in one transaction, so other processes do
// not see locks without their owner.
void UnregisterHandler(Handler& h) {
  Conn& l = *h.server->locks;
  const Identity& me = Self();
  LockTx(l, [&] {
    for (const char* t : {"rdz_handlers", "rdz_reclocks", "rdz_tablocks"}) {
      auto& d = l.Prep(std::string("DELETE FROM ") + t + " WHERE computer=?1 AND pid=?2 AND start=?3 AND handler=?4");
      d.BindText(1, me.computer).Bind(2, me.pid).Bind(3, me.start).Bind(4, h.id);
      d.Run();
    }
  });
}

// Any extra condition is appended as SQL text and must use ?5, which is bound just when extra is
// not empty.
static bool OtherHandler(Handler& h, const std::string& extra, int32_t db) {
  Conn& l = *h.server->locks;
  const Identity& me = Self();
  return LockTx(l, [&] {
    CleanStale(l);
    auto& s = l.Prep(
        "SELECT 1 FROM rdz_handlers WHERE NOT (computer=?1 AND pid=?2 AND start=?3 AND handler=?4)" + extra +
        " LIMIT 1");
    s.BindText(1, me.computer).Bind(2, me.pid).Bind(3, me.start).Bind(4, h.id);
    if (!extra.empty()) s.BindText(5, "%," + std::to_string(db) + ",%");
    bool found = s.Step();
    // Ends the query before LockTx commits, as stepping to a row leaves the statement active.
    s.Reset();
    return found;
  });
}

bool OtherHandlerAttached(Handler& h) { return OtherHandler(h, "", 0); }
bool OtherHandlerHasDb(Handler& h, int32_t db) { return OtherHandler(h, " AND dbs LIKE ?5", db); }

}  // namespace rdz
