// Thin RAII layer over SQLite for the store.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "store.h"

namespace rdz {

using store::StoreError;

[[noreturn]] void Fail(int32_t status, const std::string& message = std::string());

// One prepared statement; reset on every Run/first Step.
class Stmt {
 public:
  explicit Stmt(sqlite3_stmt* s) : s_(s) {}
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& Reset() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    return *this;
  }
  Stmt& Bind(int i, int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& BindDouble(int i, double v) {
    sqlite3_bind_double(s_, i, v);
    return *this;
  }
  Stmt& BindBlob(int i, const void* p, size_t n) {
    // A zero-length blob, never NULL.
    if (n == 0)
      sqlite3_bind_zeroblob(s_, i, 0);
    else
      sqlite3_bind_blob64(s_, i, p, n, SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, std::string_view v) { return BindBlob(i, v.data(), v.size()); }
  Stmt& BindText(int i, std::string_view v) {
    sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
  }
  Stmt& BindValue(int i, const sqlite3_value* v) {
    sqlite3_bind_value(s_, i, v);
    return *this;
  }
  // true: a row; false: done. Failures throw (constraint: RDZ_DUPLICATE).
  bool Step();
  void Run() {
    while (Step()) {
    }
    sqlite3_reset(s_);
  }
  int64_t Int(int c) const { return sqlite3_column_int64(s_, c); }
  double Double(int c) const { return sqlite3_column_double(s_, c); }
  int Type(int c) const { return sqlite3_column_type(s_, c); }
  std::string Blob(int c) const {
    const void* p = sqlite3_column_blob(s_, c);
    int n = sqlite3_column_bytes(s_, c);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  const void* BlobPtr(int c) const { return sqlite3_column_blob(s_, c); }
  size_t Bytes(int c) const { return static_cast<size_t>(sqlite3_column_bytes(s_, c)); }
  sqlite3_value* Value(int c) const { return sqlite3_column_value(s_, c); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// Maps an SQLite result code to a status: busy -> RDZ_E_BUSY, full/nomem ->
// RDZ_E_NOMEM or RDZ_E_STORE, constraint unique -> RDZ_DUPLICATE.
int32_t StatusOf(int rc);

class Conn {
 public:
  // Opens an existing file read-write (never creates it unless create).
  Conn(const std::string& path, bool create, int timeoutMs);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void Exec(const std::string& sql);
  // Cached statement, reset and unbound.
  Stmt& Prep(const std::string& sql);
  // One-off statement.
  std::unique_ptr<Stmt> PrepOnce(const std::string& sql);
  void SetTimeout(int timeoutMs);
  bool InTransaction() const { return !sqlite3_get_autocommit(db_); }
  sqlite3* raw() const { return db_; }
  // The first region of the WAL index as this connection maps it (null
  // while it has none). It stays mapped until the connection closes.
  const volatile void* LogIndex() {
    if (index_) return index_;
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods ||
        f->pMethods->iVersion < 2 || !f->pMethods->xShmMap)
      return nullptr;
    volatile void* region = nullptr;
    if (f->pMethods->xShmMap(f, 0, 32768, 0, &region) == SQLITE_OK) index_ = region;
    return index_;
  }
  int64_t LastRow() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }
  void DropCache() {
    keyed_.clear();
    cache_.clear();
  }
  // Cached statement found by (owner, op, sub) without building its text.
  template <class F>
  Stmt& PrepFor(const void* owner, int op, int sub, F&& build) {
    auto k = std::make_tuple(owner, op, sub);
    auto it = keyed_.find(k);
    if (it != keyed_.end()) return it->second->Reset();
    Stmt& s = Prep(build());
    keyed_[k] = &s;
    return s;
  }

 private:
  sqlite3* db_ = nullptr;
  const volatile void* index_ = nullptr;
  std::map<std::string, std::unique_ptr<Stmt>> cache_;
  std::map<std::tuple<const void*, int, int>, Stmt*> keyed_;
};

// Savepoint guard: rolls back unless released.
class Savepoint {
 public:
  explicit Savepoint(Conn& c);
  ~Savepoint();
  void Release();

 private:
  Conn& c_;
  bool done_ = false;
};

}  // namespace rdz
