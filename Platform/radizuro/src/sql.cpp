/*
 * Runs SQLite connections, prepared statements and savepoints, turning SQLite failures into
 * StoreError exceptions. Conn opens and configures the database, then hands out statements, either
 * cached by their SQL text or one-off. Savepoint sends its opening and its release through
 * Conn::Exec, so a failure there throws as well.
 */
#include "sql.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "radizuro.h"

namespace rdz {

store::StoreError::StoreError(int32_t status, const std::string& message)
    : std::runtime_error(message), status_(status) {}

void Fail(int32_t status, const std::string& message) { throw StoreError(status, message); }

int32_t StatusOf(int rc) {
  // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff gives 19,
  // SQLITE_CONSTRAINT. The full rc is still needed below to tell duplicates from other constraint
  // failures.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RDZ_E_BUSY;
    case SQLITE_NOMEM:
      return RDZ_E_NOMEM;
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY ? RDZ_DUPLICATE
                                                                                  : RDZ_E_STORE;
    default:
      return RDZ_E_STORE;
  }
}

bool Stmt::Step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Code and message are taken before the reset, which ends the failed execution and leaves the
  // statement reusable.
  int ext = sqlite3_extended_errcode(sqlite3_db_handle(s_));
  std::string msg = sqlite3_errmsg(sqlite3_db_handle(s_));
  sqlite3_reset(s_);
  Fail(StatusOf(ext), msg);
}

Conn::Conn(const std::string& path, bool create, int timeoutMs) {
  if (!create) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(RDZ_E_NODB, "no store " + path);
  } else {
    // Created with mode 0600 before SQLite sees it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) Fail(RDZ_E_STORE, "cannot create " + path);
    ::close(fd);
  }
  // NOMUTEX means two threads must not use this connection at the same time.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "cannot open";
    sqlite3_close(db_);
    db_ = nullptr;
    Fail(rc == SQLITE_NOMEM ? RDZ_E_NOMEM : RDZ_E_STORE, msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  SetTimeout(timeoutMs);
  // A throwing constructor never reaches ~Conn, so the handle is closed here.
  try {
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA foreign_keys=OFF");
    Exec("PRAGMA temp_store=MEMORY");
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Conn::~Conn() {
  // Finalizes the cached statements while the connection is still open.
  cache_.clear();
  if (db_) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
  }
}

void Conn::SetTimeout(int timeoutMs) { sqlite3_busy_timeout(db_, timeoutMs); }

void Conn::Exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : "sqlite failure";
    sqlite3_free(err);
    Fail(StatusOf(sqlite3_extended_errcode(db_)), msg);
  }
}

Stmt& Conn::Prep(const std::string& sql) {
  auto it = cache_.find(sql);
  // Equal text shares one Stmt, so preparing it again ends a read still in progress on it.
  if (it != cache_.end()) return it->second->Reset();
  auto s = PrepOnce(sql);
  Stmt& r = *s;
  cache_.emplace(sql, std::move(s));
  return r;
}

std::unique_ptr<Stmt> Conn::PrepOnce(const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    // A table that is gone (dropped by another handler) reads as no database.
    if (msg.find("no such table") != std::string::npos) Fail(RDZ_E_NODB, msg);
    Fail(StatusOf(rc), msg);
  }
  return std::make_unique<Stmt>(s);
}

Savepoint::Savepoint(Conn& c) : c_(c) { c_.Exec("SAVEPOINT rdz_op"); }
Savepoint::~Savepoint() {
  if (!done_) {
    // ROLLBACK TO undoes the work but keeps the savepoint open; RELEASE then removes it. Raw calls
    // ignore errors, since a destructor must not throw.
    sqlite3_exec(c_.raw(), "ROLLBACK TO rdz_op", nullptr, nullptr, nullptr);
    sqlite3_exec(c_.raw(), "RELEASE rdz_op", nullptr, nullptr, nullptr);
  }
}
void Savepoint::Release() {
  c_.Exec("RELEASE rdz_op");
  // Reached only if RELEASE succeeded; otherwise the destructor still rolls back.
  done_ = true;
}

}  // namespace rdz
