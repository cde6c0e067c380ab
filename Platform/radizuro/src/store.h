// The store behind libradizuro: one SQLite file per server, with its lock
// file beside it. This is the C++ API the admin tool and the test fixtures
// use directly (the C exports sit on the same code).
//
// Every refusal is a StoreError carrying an RDZ_* status:
//   RDZ_E_ARG       bad argument value (name, number, password, row value)
//   RDZ_E_EXISTS    a database name or number, account, USERID or DBUSER name taken,
//                   or (Create) the store exists
//   RDZ_DUPLICATE   a row that duplicates a unique key
//   RDZ_E_NODB      no store, no such database or table
//   RDZ_E_STORE     SQLite or I/O failure, a store that fails validation
// Schema problems found while loading come as schema::SchemaError.
// A failed call inside Begin()/Commit() leaves the transaction open; the
// caller rolls it back (the destructor does so too).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "schema.h"

struct sqlite3;

namespace rdz::store {

class StoreError : public std::runtime_error {
 public:
  StoreError(int32_t status, const std::string& message);
  int32_t status() const { return status_; }

 private:
  int32_t status_;
};

inline constexpr int32_t kDefaultIterations = 200000;
inline constexpr const char* kDefaultDataDir = "/var/lib/radizuro";

// RADIZURO_DATA, else /var/lib/radizuro.
std::string DataDir();
// 1-31 bytes of A-Z a-z 0-9 _ . -, not starting with '.'.
bool ValidServerName(std::string_view server);
// <dir>/<server in lower case>.sqlite and <dir>/<server>.locks.sqlite.
std::string StorePath(const std::string& dir, const std::string& server);
std::string LockPath(const std::string& dir, const std::string& server);

// pbkdf2-sha256$<iterations>$<salt b64>$<hash b64> with a fresh 16-byte salt.
std::string HashPassword(std::string_view password, int32_t iterations);
// Constant-time check of a password against such a text; false for a malformed text.
bool CheckPassword(std::string_view password, const std::string& hash);

struct TableInfo {
  std::string name;
  int64_t rows = 0;
};
struct DatabaseInfo {
  int32_t number = 0;
  std::string name;
  std::vector<TableInfo> tables;
};
struct CounterInfo {
  std::string name;
  int64_t last = 0;
};
struct AccountInfo {
  std::string name;
  bool enabled = true;
  bool admin = false;
};
struct DbUserInfo {
  int32_t userId = 0;
  std::string name;       // as stored (scrambled)
  bool enabled = false;
};

class Store {
 public:
  // Makes <dir>/<server>.sqlite (mode 0600, dir made 0700 when missing) and
  // its lock file, holding SYSDB from `sysdb` (a fully defined schema named
  // SYSDB, number 19). An existing store is refused with RDZ_E_EXISTS unless
  // replace is true.
  static std::unique_ptr<Store> Create(const std::string& dir, const std::string& server,
                                       const schema::Database& sysdb, bool replace);
  // Opens an existing store: RDZ_E_NODB when missing, RDZ_E_STORE when its
  // format is unknown.
  static std::unique_ptr<Store> Open(const std::string& dir, const std::string& server);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Path() const { return path_; }

  // One transaction over everything below; without it each call is its own.
  void Begin();
  void Commit();
  void Rollback();

  // A fully defined database (new: tables, keys, counters, seed rows, file
  // blobs, catalogue rows in SYSDB) or rows only for an existing database.
  // Counters of the database are raised to the largest value of their field.
  void Load(const schema::Database& file);

  // Log-on account; name and password as given (the tool upper-cases them).
  void AddAccount(const std::string& name, const std::string& password, bool admin,
                  bool enabled, int32_t iterations = kDefaultIterations);
  // A DBUSER row of SYSDB from already scrambled bytes (at most 31 each).
  void AddDbUser(const std::string& scrambledName, const std::string& scrambledPassword,
                 bool enabled, int32_t userId);
  void SetParam(const std::string& name, const std::string& value);
  // Raises the named counter's last value to at least `value` (never lowers).
  void RaiseCounter(const std::string& name, int64_t value);

  // Field names line, then one line per row in insertion order, tab-separated
  // (numbers decimal, texts with \xNN escapes, raw fields hex). No newlines.
  std::vector<std::string> Dump(const std::string& database, const std::string& table);

  std::vector<DatabaseInfo> Databases();
  std::vector<CounterInfo> Counters();
  std::vector<std::string> ParamNames();
  std::vector<AccountInfo> Accounts();
  std::vector<DbUserInfo> DbUsers();

  // The store's SQLite connection (tests and the benchmark only).
  sqlite3* Handle() const;

 private:
  Store() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
};

}  // namespace rdz::store
