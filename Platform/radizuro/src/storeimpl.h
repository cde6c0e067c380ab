// Store operations shared by the C++ API and the exports.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model.h"
#include "sql.h"

namespace rdz {

inline constexpr int64_t kFormatVersion = 1;
inline constexpr int32_t kSysdb = 19;
inline constexpr int32_t kFirstUserNumber = 20;

void InitStoreSchema(Conn& c);
void InitLockSchema(Conn& c);
// RDZ_E_STORE when the file is not a store of a known format.
void CheckFormat(Conn& c);

// The model of database `number`, or null when the store has none.
std::shared_ptr<DbModel> LoadModel(Conn& c, int32_t number);
// Number of the database named `name` (ignoring case), or 0.
int32_t FindDatabase(Conn& c, const std::string& name);
int32_t NextFreeNumber(Conn& c);

// Loads a schema or row file (see Store::Load); `number` overrides the
// file's number when not 0. Answers the database number.
int32_t LoadDatabase(Conn& c, const schema::Database& file, int32_t number = 0);
// Creates an empty database (no tables) with its TABLESPACE row.
int32_t CreateEmptyDatabase(Conn& c, const std::string& name, int32_t number);
// Removes a database: its tables, dictionary, TABLESPACE and catalogue rows.
void DropDatabase(Conn& c, const DbModel& m);

// Named counters.
int32_t NextCounter(Conn& c, const std::string& name);
void RaiseCounter(Conn& c, const std::string& name, int64_t value);

// Sets the change time of a database to now.
void Touch(Conn& c, int32_t number);

using NamedValue = std::variant<int64_t, std::string>;
// Inserts a row into a SYSDB table by field names (fields it lacks are
// skipped; a missing table is skipped).
void InsertNamed(Conn& c, const DbModel& m, const std::string& table,
                 const std::map<std::string, NamedValue>& values);

struct Account {
  std::string name;
  std::string hash;
  bool enabled = true;
  bool admin = false;
};
std::optional<Account> FindAccount(Conn& c, const std::string& name);

int64_t NowSeconds();

}  // namespace rdz
