/*
 * Keeps a server's databases, accounts, counters and parameters in one SQLite file and its locks
 * in a second file beside it. A loaded definition becomes an image stored in rdz_databases, SQL
 * tables created from the model decoded from that image, and describing rows in SYSDB, itself a
 * database of the same store. Later calls rebuild the model from the stored image, so image and
 * tables have to stay in step. The free functions work on a connection inside whatever transaction
 * the caller holds, while the Store methods check arguments and supply a transaction where none is
 * open. A Store is obtained through Create or Open.
 */
#include "store.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "radizuro.h"
#include "storeimpl.h"

namespace rdz {

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Can run again on an existing store: the tables are made only if absent, and the version row goes
// in only while rdz_format is empty, so an older version number is never overwritten.
void InitStoreSchema(Conn& c) {
  // Accounts, counters and parameters are keyed by BLOB names, which SQLite compares byte for byte
  // and never finds equal to TEXT. Lookups on them must therefore use BindBlob; a name bound as
  // text would match nothing.
  c.Exec(
      "CREATE TABLE IF NOT EXISTS rdz_format(version INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rdz_accounts(name BLOB PRIMARY KEY, hash TEXT NOT NULL,"
      " enabled INTEGER NOT NULL, admin INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rdz_databases(number INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
      " image BLOB NOT NULL, changed INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rdz_counters(name BLOB PRIMARY KEY, last INTEGER NOT NULL,"
      " db INTEGER, tbl TEXT, fld TEXT);"
      "CREATE TABLE IF NOT EXISTS rdz_params(name BLOB PRIMARY KEY, value BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS rdz_blobs(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL);");
  auto& s = c.Prep("SELECT count(*) FROM rdz_format");
  s.Step();
  int64_t n = s.Int(0);
  s.Reset();
  if (n == 0) c.Exec("INSERT INTO rdz_format VALUES(" + std::to_string(kFormatVersion) + ")");
}

// The two lock tables differ in their keys. A record lock is keyed by database, table and value
// alone, so one value has one holder. A table lock also has the holder (computer, pid, start,
// handler) in its key, so several holders can have rows for the same table, each with its own
// mode.
void InitLockSchema(Conn& c) {
  c.Exec(
      "CREATE TABLE IF NOT EXISTS rdz_handlers(computer TEXT NOT NULL, pid INTEGER NOT NULL,"
      " start INTEGER NOT NULL, handler INTEGER NOT NULL, account TEXT NOT NULL, dbs TEXT NOT NULL,"
      " PRIMARY KEY(computer, pid, start, handler));"
      "CREATE TABLE IF NOT EXISTS rdz_reclocks(db INTEGER NOT NULL, tbl INTEGER NOT NULL,"
      " value INTEGER NOT NULL, computer TEXT NOT NULL, pid INTEGER NOT NULL, start INTEGER NOT NULL,"
      " handler INTEGER NOT NULL, account TEXT NOT NULL, PRIMARY KEY(db, tbl, value));"
      "CREATE TABLE IF NOT EXISTS rdz_tablocks(db INTEGER NOT NULL, tbl INTEGER NOT NULL,"
      " mode TEXT NOT NULL, computer TEXT NOT NULL, pid INTEGER NOT NULL, start INTEGER NOT NULL,"
      " handler INTEGER NOT NULL, account TEXT NOT NULL,"
      " PRIMARY KEY(db, tbl, computer, pid, start, handler));");
}

// Any StoreError, such as the one for a missing rdz_format table, is turned into RDZ_E_STORE. Busy
// is passed on unchanged, so that a store locked for the moment is not reported as a foreign file.
void CheckFormat(Conn& c) {
  try {
    auto s = c.PrepOnce("SELECT version FROM rdz_format");
    if (!s->Step() || s->Int(0) != kFormatVersion) Fail(RDZ_E_STORE, "unknown store format");
  } catch (const StoreError& e) {
    if (e.status() == RDZ_E_BUSY) throw;
    Fail(RDZ_E_STORE, std::string("not a store: ") + e.what());
  }
}

// Decodes the stored image anew on each call and returns nullptr for an unknown number, so callers
// whose number may be absent have to test the result.
std::shared_ptr<DbModel> LoadModel(Conn& c, int32_t number) {
  auto& s = c.Prep("SELECT name, image FROM rdz_databases WHERE number=?1");
  s.Bind(1, number);
  if (!s.Step()) return nullptr;
  // Both columns are copied out before the reset, after which the statement has no current row.
  std::string name = s.Blob(0);
  std::string img = s.Blob(1);
  s.Reset();
  std::vector<uint8_t> image(img.begin(), img.end());
  return ModelFromImage(image, name, number);
}

// Returns 0 when there is no such database, which works because 0 also stands for "no number
// given" in LoadDatabase. SQLite's built-in upper() folds ASCII letters only.
int32_t FindDatabase(Conn& c, const std::string& name) {
  auto& s = c.Prep("SELECT number FROM rdz_databases WHERE upper(name)=upper(?1)");
  s.BindText(1, name);
  int32_t n = s.Step() ? static_cast<int32_t>(s.Int(0)) : 0;
  s.Reset();
  return n;
}

// Gives one more than the highest number in use, or kFirstUserNumber while only lower ones exist.
// Gaps left by dropped databases are not filled unless the highest itself was dropped.
int32_t NextFreeNumber(Conn& c) {
  auto& s = c.Prep("SELECT max(number) FROM rdz_databases");
  s.Step();
  // max() over an empty table still yields one row, holding NULL.
  int64_t n = s.Type(0) == SQLITE_NULL ? 0 : s.Int(0);
  s.Reset();
  if (n < kFirstUserNumber) return kFirstUserNumber;
  if (n >= INT32_MAX) Fail(RDZ_E_STORE, "no free database number");
  return static_cast<int32_t>(n + 1);
}

void Touch(Conn& c, int32_t number) {
  auto& s = c.Prep("UPDATE rdz_databases SET changed=?2 WHERE number=?1");
  s.Bind(1, number).Bind(2, NowSeconds());
  s.Run();
}

// Reads and then writes, so the caller must hold the write transaction; otherwise two connections
// could hand out the same number. A counter that does not exist is created and gives 1. A stored 7
// becomes 8 and 8 is returned; a stored -3 counts as 0 and gives 1. At INT32_MAX it fails without
// writing, instead of wrapping round.
int32_t NextCounter(Conn& c, const std::string& name) {
  auto& s = c.Prep("SELECT last FROM rdz_counters WHERE name=?1");
  s.BindBlob(1, name);
  int64_t last = s.Step() ? s.Int(0) : 0;
  s.Reset();
  if (last >= INT32_MAX) Fail(RDZ_E_STORE, "counter " + name + " at its maximum");
  if (last < 0) last = 0;
  auto& u = c.Prep(
      "INSERT INTO rdz_counters(name,last) VALUES(?1,?2) ON CONFLICT(name) DO UPDATE SET last=?2");
  u.BindBlob(1, name).Bind(2, last + 1);
  u.Run();
  return static_cast<int32_t>(last + 1);
}

// Only ever moves a counter up, creating it if needed. With 50 stored, a value of 20 leaves 50 and
// a value of 80 stores 80. Values are held to the range 0 to INT32_MAX, so a huge one leaves the
// counter at its maximum, where NextCounter refuses to go on.
void RaiseCounter(Conn& c, const std::string& name, int64_t value) {
  if (value > INT32_MAX) value = INT32_MAX;
  auto& u = c.Prep(
      "INSERT INTO rdz_counters(name,last) VALUES(?1,?2) ON CONFLICT(name) DO UPDATE SET "
      "last=max(last,?2)");
  u.BindBlob(1, name).Bind(2, value < 0 ? 0 : value);
  u.Run();
}

// Writes one value into a record at the column's place, in the column's own width. Integers are
// cut to that width without an error: 300 in a Byte column is stored as 44.
static void PutNamed(const TableModel& t, const Column& col, const NamedValue& v, uint8_t* rec) {
  uint8_t* p = rec + col.place;
  if (const int64_t* n = std::get_if<int64_t>(&v)) {
    switch (col.kind) {
      case ColKind::Byte:
        p[0] = static_cast<uint8_t>(*n);
        break;
      case ColKind::I16:
      case ColKind::U16:
        PutU16(p, static_cast<uint16_t>(*n));
        break;
      case ColKind::I32:
      case ColKind::U32:
        PutU32(p, static_cast<uint32_t>(*n));
        break;
      case ColKind::F32: {
        // Copied with memcpy because the column's place in the record need not be aligned for a
        // float.
        float f = static_cast<float>(*n);
        std::memcpy(p, &f, 4);
        break;
      }
      case ColKind::F64: {
        double d = static_cast<double>(*n);
        std::memcpy(p, &d, 8);
        break;
      }
      default:
        Fail(RDZ_E_ARG, "number for text field " + t.name + "." + col.name);
    }
  } else {
    const std::string& s = std::get<std::string>(v);
    // A Text column keeps one byte for the terminator, so length 20 takes at most 19 bytes; the
    // closing zero comes from the cleared record. Raw columns may be filled entirely. For the
    // numeric kinds the limit is 0, so only an empty string gets through and leaves the field
    // zero.
    size_t cap = col.kind == ColKind::Text ? static_cast<size_t>(col.length) - 1
                 : col.kind == ColKind::Raw ? static_cast<size_t>(col.length)
                                            : 0;
    // A Byte column also takes a single character, with the empty string giving 0. This has to
    // come before the length test, where the limit of 0 would reject the character.
    if (col.kind == ColKind::Byte && s.size() <= 1) {
      p[0] = s.empty() ? 0 : static_cast<uint8_t>(s[0]);
      return;
    }
    if (s.size() > cap) Fail(RDZ_E_ARG, "value too long for " + t.name + "." + col.name);
    std::memcpy(p, s.data(), s.size());
  }
}

// Inserts a row given by field names. A table the model lacks is passed over silently, and so is a
// name without a column, which lets the same catalogue code serve SYSDB definitions that leave out
// some tables or fields. Callers that need the table must check for it themselves, as AddDbUser
// does.
void InsertNamed(Conn& c, const DbModel& m, const std::string& table,
                 const std::map<std::string, NamedValue>& values) {
  int ti = m.FindTable(table);
  if (ti < 0) return;
  const TableModel& t = m.tables[static_cast<size_t>(ti)];
  // Starting from zeros gives unnamed columns their value and terminates short texts.
  std::vector<uint8_t> rec(static_cast<size_t>(t.rl), 0);
  for (const auto& [name, v] : values) {
    for (const Column& col : t.cols)
      if (schema::EqualNoCase(col.name, name)) PutNamed(t, col, v, rec.data());
  }
  auto& s = c.Prep(t.insertSql);
  BindAll(s, 1, t, rec.data());
  s.Run();
}

// Compares names exactly, unlike InsertNamed, which ignores case. Callers pass upper-case literals
// or field names that LoadDatabase stored in upper case.
static bool HasColumn(const TableModel& t, const std::string& name) {
  for (const Column& col : t.cols)
    if (col.name == name) return true;
  return false;
}

// TABLESPACE, TABLES and FIELDS rows of a new database; `src` supplies the
// declared SQL descriptions.
static void WriteCatalogue(Conn& c, const DbModel& sys, const DbModel& m, const schema::Database& src) {
  InsertNamed(c, sys, "TABLESPACE",
              {{"NAME", m.name},
               {"DBID", int64_t{m.number}},
               {"VERMAJOR", int64_t{src.version[0]}},
               {"VERMINOR", int64_t{src.version[1]}},
               {"VERSUB", int64_t{src.version[2]}},
               {"VERBUILD", int64_t{src.version[3]}}});
  for (size_t ti = 0; ti < m.tables.size(); ++ti) {
    const TableModel& t = m.tables[ti];
    // The id comes from a counter of the whole store, so it is unique across databases, and it
    // links the TABLES row to its FIELDS rows.
    int32_t tableId = NextCounter(c, "SYSDB_TABLEID");
    InsertNamed(c, sys, "TABLES", {{"ID", int64_t{m.number}}, {"TABLEID", int64_t{tableId}}, {"TABNAME", t.name}});
    const schema::Table* st = nullptr;
    int si = src.FindTable(t.name);
    if (si >= 0) st = &src.tables[static_cast<size_t>(si)];
    for (const Column& col : t.cols) {
      // Starts from the field in the model's own definition and switches to the field of the same
      // name in `src` when there is one, so every column has a description even if `src` does not
      // list it.
      const schema::Field* f = &m.db.tables[ti].fields[static_cast<size_t>(col.descriptor)];
      if (st) {
        int fi = st->FindField(col.name);
        if (fi >= 0) f = &st->fields[static_cast<size_t>(fi)];
      }
      InsertNamed(c, sys, "FIELDS",
                  {{"TABLEID", int64_t{tableId}},
                   {"TSPNAME", m.name},
                   {"TABNAME", t.name},
                   {"FLDNAME", col.name},
                   {"SQLTYPE", int64_t{f->sqlType}},
                   {"LENGTH", int64_t{f->sqlLength}},
                   {"PRECISION", int64_t{f->precision}}});
    }
  }
}

// Lifts each counter tied to this database to the highest value found in its field, so that
// numbers handed out later do not repeat loaded ones. With the counter at 100 and a loaded row
// holding 120, the next number is 121.
static void RaiseDeclaredCounters(Conn& c, const DbModel& m) {
  auto& s = c.Prep("SELECT name, tbl, fld FROM rdz_counters WHERE db=?1");
  s.Bind(1, m.number);
  // The list is read to its end first, because the loop below updates rdz_counters, the very table
  // this query scans.
  std::vector<std::array<std::string, 3>> list;
  while (s.Step()) list.push_back({s.Blob(0), s.Blob(1), s.Blob(2)});
  for (const auto& [name, tbl, fld] : list) {
    int ti = m.FindTable(tbl);
    if (ti < 0) continue;
    const TableModel& t = m.tables[static_cast<size_t>(ti)];
    if (!HasColumn(t, fld)) continue;
    auto q = c.PrepOnce("SELECT max(" + Quote(fld) + ") FROM " + Quote(t.sqlName));
    q->Step();
    // An empty table yields NULL here and a text field yields text; neither says anything about
    // the counter, so both are skipped.
    if (q->Type(0) == SQLITE_INTEGER) RaiseCounter(c, name, q->Int(0));
  }
}

// Name of the first unique key (as the schema names it) whose value the
// record repeats, or "" when none does.
static std::string RepeatedKey(Conn& c, const DbModel& m, int ti, const uint8_t* rec) {
  const TableModel& t = m.tables[static_cast<size_t>(ti)];
  const schema::Table& st = m.db.tables[static_cast<size_t>(ti)];
  for (int d = 0; d < t.Descriptors(); ++d) {
    if (!st.fields[static_cast<size_t>(d)].IsUnique()) continue;
    // Runs after the insert was refused, so the record itself is not in the table and a match is
    // some other row. Compare and BindCols both count parameters from 1 over the same key columns
    // and must stay in step.
    auto q = c.PrepOnce("SELECT 1 FROM " + Quote(t.sqlName) + " WHERE " + Compare(t, t.KeyCols(d), "=", 1) +
                        " LIMIT 1");
    BindCols(*q, 1, t, rec, t.KeyCols(d));
    if (q->Step()) return st.fields[static_cast<size_t>(d)].name;
  }
  return "";
}

// Inserts already encoded records, checking length and content before each one is bound. Rows
// ahead of a failing one are already in, so the caller's savepoint is what makes the whole set
// succeed or fail together.
static void InsertRows(Conn& c, const DbModel& m, const std::vector<schema::TableRows>& rows) {
  for (const schema::TableRows& tr : rows) {
    // The negative case is tested before the index is cast to size_t, where it would become a huge
    // number.
    if (tr.table < 0 || tr.table >= static_cast<int32_t>(m.tables.size())) Fail(RDZ_E_ARG, "row of no table");
    const TableModel& t = m.tables[static_cast<size_t>(tr.table)];
    for (size_t i = 0; i < tr.records.size(); ++i) {
      const auto& rec = tr.records[i];
      if (rec.size() != static_cast<size_t>(t.rl)) Fail(RDZ_E_ARG, "row of the wrong length");
      CheckRecord(t, rec.data());
      auto& s = c.Prep(t.insertSql);
      BindAll(s, 1, t, rec.data());
      try {
        s.Run();
      } catch (const StoreError& e) {
        // Positions run parallel to records. A duplicate is reworded only when its row has a
        // position in the source; other errors, and rows without a position, keep the original
        // error.
        if (e.status() != RDZ_DUPLICATE || i >= tr.positions.size()) throw;
        // Told at the row, in the file's names rather than the SQL ones.
        std::string key = RepeatedKey(c, m, tr.table, rec.data());
        throw schema::SchemaError(tr.positions[i], "a row of table " + t.name + " repeats the value of " +
                                                       (key.empty() ? "a unique key" : "the unique key " + key));
      }
    }
  }
}

// Does nothing for a file without blobs, so SYSDB is required only when there is something to
// record in it.
static void InsertFileBlobs(Conn& c, const schema::Database& file) {
  if (file.fileBlobs.empty()) return;
  auto sys = LoadModel(c, kSysdb);
  if (!sys) Fail(RDZ_E_NODB, "no SYSDB");
  for (const schema::FileBlob& fb : file.fileBlobs)
    InsertNamed(c, *sys, "FILEBLOBS", {{"FB_ALIAS", fb.alias}, {"FB_ID", int64_t{fb.id}}});
  Touch(c, kSysdb);
}

// Works in two ways. A file without definitions adds rows to the database it names and ignores the
// `number` argument; a file with definitions creates a new database and fails if the name or
// number is in use. Either way the number of the database is returned.
int32_t LoadDatabase(Conn& c, const schema::Database& file, int32_t number) {
  // Covers tables, catalogue, rows and counters as one unit inside the caller's transaction; an
  // exception leaves before the Release at the end, so a half-loaded database is not kept.
  Savepoint sp(c);
  int32_t result = 0;
  if (!file.HasDefinitions()) {
    schema::RequireRowsOnly(file);
    int32_t n = FindDatabase(c, file.name);
    if (n == 0) Fail(RDZ_E_NODB, "no database " + file.name);
    // A file number of 0 means none was given; any other must agree with the stored one.
    if (file.number != 0 && file.number != n) Fail(RDZ_E_ARG, "number of " + file.name + " disagrees");
    auto m = LoadModel(c, n);
    // Rows are encoded against the stored definition, since this file brings none of its own.
    auto rows = schema::EncodeAllRows(m->db, file);
    InsertRows(c, *m, rows);
    InsertFileBlobs(c, file);
    RaiseDeclaredCounters(c, *m);
    Touch(c, n);
    result = n;
  } else {
    std::string name = schema::Upper(file.name);
    if (!schema::ValidName(name)) Fail(RDZ_E_ARG, "bad database name");
    // The argument outranks the number in the file. With an argument of 0 and 40 in the file the
    // result is 40; with both 0, NextFreeNumber chooses below.
    int32_t n = number ? number : file.number;
    bool sysdb = name == "SYSDB";
    // SYSDB may come with no number or with its own, and always ends up as kSysdb. The check
    // further down keeps other databases off that number, on which the catalogue code relies.
    if (sysdb && n != 0 && n != kSysdb) Fail(RDZ_E_ARG, "SYSDB is number 19");
    if (sysdb) n = kSysdb;
    if (!sysdb && n == kSysdb) Fail(RDZ_E_ARG, "19 is SYSDB's number");
    if (FindDatabase(c, name) != 0) Fail(RDZ_E_EXISTS, "database " + name + " exists");
    if (n == 0) n = NextFreeNumber(c);
    // Zero has been replaced by now, so this catches negative numbers.
    if (n < 1) Fail(RDZ_E_ARG, "bad database number");
    {
      // Tested here, ahead of CreateTables, because the primary key of rdz_databases would object
      // only after the tables had been made.
      auto& s = c.Prep("SELECT 1 FROM rdz_databases WHERE number=?1");
      s.Bind(1, n);
      bool taken = s.Step();
      s.Reset();
      if (taken) Fail(RDZ_E_EXISTS, "database number " + std::to_string(n) + " taken");
    }
    // The image carries the number the database gets, also when the store chose it.
    schema::Database numbered = file;
    numbered.number = n;
    std::vector<uint8_t> image = schema::BuildImage(numbered);
    // Decoded from the same bytes that are stored below, so the tables created now match the model
    // LoadModel returns later.
    auto m = ModelFromImage(image, name, n);
    CreateTables(c, *m);
    auto& ins = c.Prep("INSERT INTO rdz_databases(number,name,image,changed) VALUES(?1,?2,?3,?4)");
    ins.Bind(1, n).BindText(2, name).BindBlob(3, image.data(), image.size()).Bind(4, NowSeconds());
    ins.Run();
    // SYSDB describes itself: while it is being loaded, its own model serves as the catalogue,
    // whose tables exist since CreateTables. In a store without SYSDB the catalogue step is
    // skipped.
    auto sys = sysdb ? m : LoadModel(c, kSysdb);
    if (sys) {
      WriteCatalogue(c, *sys, *m, file);
      Touch(c, kSysdb);
    }
    auto rows = schema::EncodeAllRows(file, file);
    InsertRows(c, *m, rows);
    InsertFileBlobs(c, file);
    // A counter that already exists keeps the higher of the two values but is attached to this
    // database and field. If 500 is stored and the file says 200, it stays at 500. This is how a
    // counter left behind by DropDatabase continues when its database is loaded again.
    for (const schema::Counter& k : file.counters) {
      auto& s = c.Prep(
          "INSERT INTO rdz_counters(name,last,db,tbl,fld) VALUES(?1,?2,?3,?4,?5) ON CONFLICT(name) DO "
          "UPDATE SET last=max(last,?2), db=?3, tbl=?4, fld=?5");
      s.BindBlob(1, k.name).Bind(2, k.hasLast ? k.last : 0).Bind(3, n).BindBlob(4, schema::Upper(k.table))
          .BindBlob(5, schema::Upper(k.field));
      s.Run();
    }
    // Has to follow both the rows and the counters, as it compares the one with the other.
    RaiseDeclaredCounters(c, *m);
    result = n;
  }
  sp.Release();
  return result;
}

// Registers a database without tables, so nothing is created in SQL and the catalogue gains a
// TABLESPACE row only. A number already taken is refused by the primary key at the insert.
int32_t CreateEmptyDatabase(Conn& c, const std::string& name, int32_t number) {
  schema::Database db;
  db.name = schema::Upper(name);
  db.number = number;
  Savepoint sp(c);
  if (FindDatabase(c, db.name) != 0) Fail(RDZ_E_EXISTS, "database exists");
  if (number == 0) number = NextFreeNumber(c);
  // Set before the image is built, because the image carries the number.
  db.number = number;
  std::vector<uint8_t> image = schema::BuildImage(db);
  auto& ins = c.Prep("INSERT INTO rdz_databases(number,name,image,changed) VALUES(?1,?2,?3,?4)");
  ins.Bind(1, number).BindText(2, db.name).BindBlob(3, image.data(), image.size()).Bind(4, NowSeconds());
  ins.Run();
  if (auto sys = LoadModel(c, kSysdb)) {
    auto m = ModelFromImage(image, db.name, number);
    WriteCatalogue(c, *sys, *m, db);
    Touch(c, kSysdb);
  }
  sp.Release();
  return number;
}

// Removes the SQL tables, the catalogue rows and the entry in rdz_databases under one savepoint.
// SYSDB definitions may lack columns, so the columns present decide how the catalogue rows are
// found.
void DropDatabase(Conn& c, const DbModel& m) {
  Savepoint sp(c);
  for (const TableModel& t : m.tables) c.Exec("DROP TABLE IF EXISTS " + Quote(t.sqlName));
  if (auto sys = LoadModel(c, kSysdb)) {
    // Gives the table only if it has the named field, so a non-null result below means that the
    // DELETE using that field can be prepared.
    auto col = [&](const char* table, const char* field) -> const TableModel* {
      int ti = sys->FindTable(table);
      if (ti < 0) return nullptr;
      const TableModel* t = &sys->tables[static_cast<size_t>(ti)];
      return HasColumn(*t, field) ? t : nullptr;
    };
    const TableModel* tables = col("TABLES", "ID");
    const TableModel* fields = col("FIELDS", "TSPNAME");
    const TableModel* fieldsById = col("FIELDS", "TABLEID");
    const TableModel* tablesById = col("TABLES", "TABLEID");
    // Must run before the FIELDS rows are deleted, since the subquery takes the table ids from
    // them.
    if (!tables && tablesById && fields && HasColumn(*fields, "TABLEID")) {
      // Without TABLES.ID the database's tables are known through FIELDS.
      auto s = c.PrepOnce("DELETE FROM " + Quote(tablesById->sqlName) + " WHERE \"TABLEID\" IN (SELECT \"TABLEID\" FROM " +
                          Quote(fields->sqlName) + " WHERE \"TSPNAME\"=?1)");
      s->BindBlob(1, m.name);
      s->Run();
    }
    if (fields) {
      auto s = c.PrepOnce("DELETE FROM " + Quote(fields->sqlName) + " WHERE \"TSPNAME\"=?1");
      s->BindBlob(1, m.name);
      // The reverse case: FIELDS does not name the database, so its rows are found through TABLES,
      // which is why TABLES is cleared after this.
      s->Run();
    } else if (fieldsById && tables && HasColumn(*tables, "TABLEID")) {
      auto s = c.PrepOnce("DELETE FROM " + Quote(fieldsById->sqlName) + " WHERE \"TABLEID\" IN (SELECT \"TABLEID\" FROM " +
                          Quote(tables->sqlName) + " WHERE \"ID\"=?1)");
      s->Bind(1, m.number);
      s->Run();
    }
    if (tables) {
      auto s = c.PrepOnce("DELETE FROM " + Quote(tables->sqlName) + " WHERE \"ID\"=?1");
      s->Bind(1, m.number);
      s->Run();
    }
    if (const TableModel* ts = col("TABLESPACE", "DBID")) {
      auto s = c.PrepOnce("DELETE FROM " + Quote(ts->sqlName) + " WHERE \"DBID\"=?1");
      s->Bind(1, m.number);
      s->Run();
    }
    Touch(c, kSysdb);
  }
  auto s = c.PrepOnce("DELETE FROM rdz_databases WHERE number=?1");
  s->Bind(1, m.number);
  s->Run();
  // Counters outlive the database with their last value and only lose the tie to it. A later load
  // that declares the same counter ties it again and numbering goes on from there.
  auto k = c.PrepOnce("UPDATE rdz_counters SET db=NULL WHERE db=?1");
  k->Bind(1, m.number);
  k->Run();
  sp.Release();
}

// Matches the name byte for byte, so case matters. Disabled accounts are returned too, and the
// caller has to look at `enabled`.
std::optional<Account> FindAccount(Conn& c, const std::string& name) {
  auto& s = c.Prep("SELECT hash, enabled, admin FROM rdz_accounts WHERE name=?1");
  s.BindBlob(1, name);
  if (!s.Step()) return std::nullopt;
  Account a;
  a.name = name;
  a.hash = s.Blob(0);
  a.enabled = s.Int(1) != 0;
  a.admin = s.Int(2) != 0;
  s.Reset();
  return a;
}

}  // namespace rdz

namespace rdz::store {

// A variable that is set but empty counts as unset.
std::string DataDir() {
  const char* d = std::getenv("RADIZURO_DATA");
  return d && *d ? std::string(d) : std::string(kDefaultDataDir);
}

// The name becomes part of a file name, so path separators are excluded, and a leading dot is
// refused, which also rules out "..". Create and Open call this before they build a path.
bool ValidServerName(std::string_view s) {
  if (s.empty() || s.size() > 31 || s[0] == '.') return false;
  for (char ch : s) {
    bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
              ch == '.' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// Folds ASCII letters by hand, so the file name does not depend on the locale.
static std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// Server names that differ only in case share one store: "Main" and "MAIN" both lead to
// main.sqlite.
std::string StorePath(const std::string& dir, const std::string& server) {
  return dir + "/" + Lower(server) + ".sqlite";
}
std::string LockPath(const std::string& dir, const std::string& server) {
  return dir + "/" + Lower(server) + ".locks.sqlite";
}

static std::string B64(const unsigned char* p, size_t n) {
  // Four characters for every three bytes begun, plus the terminator that EVP_EncodeBlock writes
  // but leaves out of its result. 16 bytes need 24 + 1 and 32 bytes need 44 + 1.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

// Returns false for an empty text, a length that is no multiple of four, or characters outside the
// alphabet.
static bool UnB64(const std::string& in, std::vector<unsigned char>& out) {
  if (in.empty() || in.size() % 4 != 0) return false;
  out.assign(in.size() / 4 * 3 + 1, 0);
  int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (len < 0) return false;
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here. 44
  // characters ending in one "=" decode to 33 bytes, of which 32 are real; 24 characters ending in
  // "==" give 18, of which 16 are real.
  size_t pad = 0;
  if (in.size() >= 1 && in[in.size() - 1] == '=') ++pad;
  if (in.size() >= 2 && in[in.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(len) - pad);
  return true;
}

// Writes 32 bytes, the size of a SHA-256 result, so `out` needs that much room. Both callers make
// sure that the iteration count is at least 1.
static void Pbkdf2(std::string_view password, const unsigned char* salt, size_t saltLen, int iterations,
                   unsigned char* out) {
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltLen),
                        iterations, EVP_sha256(), 32, out) != 1)
    Fail(RDZ_E_STORE, "PBKDF2 failed");
}

// The text returned carries the iteration count and salt along with the hash, so CheckPassword
// needs no other setting. The salt is fresh on each call, so hashing one password twice gives two
// different texts.
std::string HashPassword(std::string_view password, int32_t iterations) {
  if (iterations < 1) Fail(RDZ_E_ARG, "iteration count");
  unsigned char salt[16];
  if (RAND_bytes(salt, sizeof salt) != 1) Fail(RDZ_E_STORE, "no random salt");
  unsigned char hash[32];
  Pbkdf2(password, salt, sizeof salt, iterations, hash);
  std::string r = "pbkdf2-sha256$" + std::to_string(iterations) + "$" + B64(salt, sizeof salt) + "$" +
                  B64(hash, sizeof hash);
  // OPENSSL_cleanse is used because the optimiser may drop a plain memset on a buffer that is not
  // read again.
  OPENSSL_cleanse(hash, sizeof hash);
  return r;
}

// Recomputes the hash with the count and salt found in `text`. Text that does not parse gives
// false, not an exception; only a failure inside PBKDF2 throws.
bool CheckPassword(std::string_view password, const std::string& text) {
  // pbkdf2-sha256$<it>$<salt>$<hash>
  const std::string prefix = "pbkdf2-sha256$";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  size_t a = prefix.size();
  size_t b = text.find('$', a);
  if (b == std::string::npos) return false;
  size_t d = text.find('$', b + 1);
  if (d == std::string::npos) return false;
  std::string its = text.substr(a, b - a);
  // Nine digits at most keep the number within an int, so atoi cannot overflow.
  if (its.empty() || its.size() > 9) return false;
  for (char ch : its)
    if (ch < '0' || ch > '9') return false;
  int iterations = std::atoi(its.c_str());
  if (iterations < 1) return false;
  std::vector<unsigned char> salt, want;
  if (!UnB64(text.substr(b + 1, d - b - 1), salt) || !UnB64(text.substr(d + 1), want) || want.size() != 32)
    return false;
  unsigned char got[32];
  Pbkdf2(password, salt.data(), salt.size(), iterations, got);
  // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
  // how much of the hash matched.
  bool ok = CRYPTO_memcmp(got, want.data(), 32) == 0;
  OPENSSL_cleanse(got, sizeof got);
  return ok;
}

// inTx is true only between Begin and Commit or Rollback. Transactions that InTx opens for a
// single call do not set it.
struct Store::Impl {
  std::unique_ptr<Conn> conn;
  bool inTx = false;
};

static void MakeDir(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return;
  // EEXIST is accepted because another process may make the directory between the stat and the
  // mkdir. Parent directories are not created.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Fail(RDZ_E_STORE, "cannot create " + dir);
}

// Builds a complete store from the SYSDB definition and returns it opened. Unless `replace` is
// set, an existing store makes it fail before any file is touched.
std::unique_ptr<Store> Store::Create(const std::string& dir, const std::string& server, const schema::Database& sysdb,
                                     bool replace) {
  if (!ValidServerName(server)) Fail(RDZ_E_ARG, "bad server name");
  if (!schema::EqualNoCase(sysdb.name, "SYSDB")) Fail(RDZ_E_ARG, "the system database must be SYSDB");
  MakeDir(dir);
  std::string path = StorePath(dir, server);
  std::string locks = LockPath(dir, server);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!replace) Fail(RDZ_E_EXISTS, "store " + path + " exists");
  }
  // Build beside the target, then rename, so a failure leaves the old store.
  std::string tmp = path + ".new";
  // Clears what an interrupted earlier attempt may have left, which would otherwise be opened as
  // if it were the new store.
  for (const char* sfx : {"", "-wal", "-shm", "-journal"}) ::unlink((tmp + sfx).c_str());
  try {
    Conn c(tmp, true, 5000);
    c.Exec("BEGIN IMMEDIATE");
    InitStoreSchema(c);
    LoadDatabase(c, sysdb, kSysdb);
    c.Exec("COMMIT");
    // Moves everything from the write-ahead log into the main file, because the rename below
    // carries only that file. The connection closes at the end of the try block, before the files
    // are moved.
    c.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (...) {
    for (const char* sfx : {"", "-wal", "-shm", "-journal"}) ::unlink((tmp + sfx).c_str());
    throw;
  }
  for (const char* sfx : {"-wal", "-shm", "-journal"}) ::unlink((tmp + sfx).c_str());
  // SQLite finds these files by name, so a log left from the old store would be taken as belonging
  // to the new one.
  for (const char* sfx : {"-wal", "-shm"}) ::unlink((path + sfx).c_str());
  if (::rename(tmp.c_str(), path.c_str()) != 0) Fail(RDZ_E_STORE, "cannot place " + path);
  // Lock rows from the replaced store mean nothing for the new one, so the lock file is started
  // afresh.
  for (const char* sfx : {"", "-wal", "-shm"}) ::unlink((locks + sfx).c_str());
  {
    Conn l(locks, true, 5000);
    InitLockSchema(l);
  }
  return Open(dir, server);
}

// Checks the format before the store is handed out, so a foreign file fails here and not at the
// first query. A missing lock file is simply made again with empty tables.
std::unique_ptr<Store> Store::Open(const std::string& dir, const std::string& server) {
  if (!ValidServerName(server)) Fail(RDZ_E_ARG, "bad server name");
  std::unique_ptr<Store> s(new Store());
  s->impl_ = std::make_unique<Impl>();
  s->path_ = StorePath(dir, server);
  s->impl_->conn = std::make_unique<Conn>(s->path_, false, 5000);
  CheckFormat(*s->impl_->conn);
  std::string locks = LockPath(dir, server);
  struct stat st;
  if (::stat(locks.c_str(), &st) != 0) {
    Conn l(locks, true, 5000);
    InitLockSchema(l);
  }
  return s;
}

// Uses the raw call and ignores its result, since an exception must not leave a destructor.
Store::~Store() {
  if (impl_ && impl_->inTx) sqlite3_exec(impl_->conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// The connection stays owned by the Store, so the pointer is good only while the Store lives.
// Statements run through it take part in a transaction opened by Begin.
sqlite3* Store::Handle() const { return impl_->conn->raw(); }

// Transactions do not nest: a second Begin fails. IMMEDIATE takes the write lock at once, so a
// busy store shows here and not halfway through the changes.
void Store::Begin() {
  if (impl_->inTx) Fail(RDZ_TRANS_OPEN, "transaction open");
  impl_->conn->Exec("BEGIN IMMEDIATE");
  impl_->inTx = true;
}
void Store::Commit() {
  if (!impl_->inTx) Fail(RDZ_E_NOTRANS, "no transaction");
  // Cleared first because no transaction remains on either path: SQLite can leave one open when
  // COMMIT fails, for instance on busy, and the handler then rolls it back.
  impl_->inTx = false;
  try {
    impl_->conn->Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(impl_->conn->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}
// Without an open transaction this does nothing, whereas Commit fails, so it can be called freely
// when cleaning up.
void Store::Rollback() {
  if (!impl_->inTx) return;
  impl_->inTx = false;
  impl_->conn->Exec("ROLLBACK");
}

// Runs f in the open transaction, or in one of its own.
template <class F>
static void InTx(Conn& c, bool inTx, F&& f) {
  // In the caller's transaction an exception passes through without a rollback, leaving the caller
  // to decide about the earlier work.
  if (inTx) {
    f();
    return;
  }
  c.Exec("BEGIN IMMEDIATE");
  try {
    f();
    c.Exec("COMMIT");
  } catch (...) {
    sqlite3_exec(c.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Within a transaction from Begin, LoadDatabase's own savepoint confines a failed load, so the
// changes made before it can still be committed.
void Store::Load(const schema::Database& file) {
  InTx(*impl_->conn, impl_->inTx, [&] { LoadDatabase(*impl_->conn, file); });
}

void Store::AddAccount(const std::string& name, const std::string& password, bool admin, bool enabled,
                       int32_t iterations) {
  if (name.empty() || name.size() > 31 || name.find('\0') != std::string::npos) Fail(RDZ_E_ARG, "bad account name");
  if (password.empty() || password.size() > 31 || password.find('\0') != std::string::npos)
    Fail(RDZ_E_ARG, "bad password");
  // Hashing is slow by design, so it is done before InTx takes the write lock.
  std::string hash = HashPassword(password, iterations);
  InTx(*impl_->conn, impl_->inTx, [&] {
    Conn& c = *impl_->conn;
    // The check and the insert share one immediate transaction, so no other connection can add the
    // name in between.
    if (FindAccount(c, name)) Fail(RDZ_E_EXISTS, "account " + name + " exists");
    auto& s = c.Prep("INSERT INTO rdz_accounts(name,hash,enabled,admin) VALUES(?1,?2,?3,?4)");
    s.BindBlob(1, name).BindText(2, hash).Bind(3, enabled ? 1 : 0).Bind(4, admin ? 1 : 0);
    s.Run();
  });
}

// Adds a row to DBUSER in SYSDB, not to rdz_accounts. Name and password are stored just as passed,
// without hashing, and the password may be empty.
void Store::AddDbUser(const std::string& scrambledName, const std::string& scrambledPassword, bool enabled,
                      int32_t userId) {
  if (scrambledName.empty() || scrambledName.size() > 31 || scrambledPassword.size() > 31 ||
      scrambledName.find('\0') != std::string::npos || scrambledPassword.find('\0') != std::string::npos)
    Fail(RDZ_E_ARG, "bad DBUSER name or password");
  InTx(*impl_->conn, impl_->inTx, [&] {
    Conn& c = *impl_->conn;
    auto sys = LoadModel(c, kSysdb);
    if (!sys) Fail(RDZ_E_NODB, "no SYSDB");
    int ti = sys->FindTable("DBUSER");
    if (ti < 0) Fail(RDZ_E_NODB, "SYSDB has no DBUSER");
    const TableModel& t = sys->tables[static_cast<size_t>(ti)];
    // Uniqueness is checked only for columns this SYSDB has; InsertNamed likewise skips the values
    // of missing ones.
    if (HasColumn(t, "USERID")) {
      auto q = c.PrepOnce("SELECT 1 FROM " + Quote(t.sqlName) + " WHERE \"USERID\"=?1");
      q->Bind(1, userId);
      if (q->Step()) Fail(RDZ_E_EXISTS, "USERID " + std::to_string(userId) + " exists");
    }
    if (HasColumn(t, "NAME")) {
      auto q = c.PrepOnce("SELECT 1 FROM " + Quote(t.sqlName) + " WHERE \"NAME\"=?1");
      q->BindBlob(1, scrambledName);
      if (q->Step()) Fail(RDZ_E_EXISTS, "DBUSER name exists");
    }
    InsertNamed(c, *sys, "DBUSER",
                {{"NAME", scrambledName},
                 {"PSW", scrambledPassword},
                 {"ENABLED", int64_t{enabled ? 1 : 0}},
                 {"USERID", int64_t{userId}}});
    Touch(c, kSysdb);
  });
}

// Sets or replaces a parameter. An empty value is allowed, and the limit is 1 MiB (1048576 bytes).
void Store::SetParam(const std::string& name, const std::string& value) {
  if (!schema::ValidLongName(name)) Fail(RDZ_E_ARG, "bad parameter name");
  if (value.size() > (1u << 20) || value.find('\0') != std::string::npos) Fail(RDZ_E_ARG, "bad parameter value");
  InTx(*impl_->conn, impl_->inTx, [&] {
    auto& s = impl_->conn->Prep(
        "INSERT INTO rdz_params(name,value) VALUES(?1,?2) ON CONFLICT(name) DO UPDATE SET value=?2");
    s.BindBlob(1, name).BindBlob(2, value);
    s.Run();
  });
}

void Store::RaiseCounter(const std::string& name, int64_t value) {
  if (!schema::ValidLongName(name)) Fail(RDZ_E_ARG, "bad counter name");
  // The rdz:: prefix is needed because inside the class the plain name finds this method and not
  // the free function.
  InTx(*impl_->conn, impl_->inTx, [&] { rdz::RaiseCounter(*impl_->conn, name, value); });
}

// Writes control bytes and everything from 0x7F up as \xNN, so a tab inside a text becomes \x09
// and cannot split a column or line of the dump. The loop variable is unsigned so that high bytes
// do not turn negative.
static std::string Escaped(const std::string& s) {
  std::string r;
  char buf[8];
  for (unsigned char ch : s) {
    if (ch < 0x20 || ch >= 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      r += buf;
    } else {
      r += static_cast<char>(ch);
    }
  }
  return r;
}

static std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (unsigned char ch : s) {
    r += d[ch >> 4];
    r += d[ch & 15];
  }
  return r;
}

// Returns a line of column names and then one line per row, separated by tabs and in rdz_row
// order. The whole table is gathered in memory.
std::vector<std::string> Store::Dump(const std::string& database, const std::string& table) {
  Conn& c = *impl_->conn;
  int32_t n = FindDatabase(c, database);
  if (n == 0) Fail(RDZ_E_NODB, "no database " + database);
  auto m = LoadModel(c, n);
  int ti = m->FindTable(table);
  if (ti < 0) Fail(RDZ_E_NODB, "no table " + table);
  const TableModel& t = m->tables[static_cast<size_t>(ti)];
  std::vector<std::string> out;
  std::string head;
  for (size_t i = 0; i < t.cols.size(); ++i) head += (i ? "\t" : "") + t.cols[i].name;
  out.push_back(head);
  auto s = c.PrepOnce("SELECT " + t.selectList + " FROM " + Quote(t.sqlName) + " ORDER BY rdz_row");
  std::vector<uint8_t> rec(static_cast<size_t>(t.rl));
  char buf[64];
  while (s->Step()) {
    ReadRecord(*s, 1, t, rec.data());
    std::string line;
    for (size_t i = 0; i < t.cols.size(); ++i) {
      const Column& col = t.cols[i];
      if (i) line += "\t";
      // Result column 0 precedes the record's own columns, so column i is read at i + 1, matching
      // the 1 passed to ReadRecord.
      int ci = static_cast<int>(i) + 1;
      switch (col.kind) {
        case ColKind::Text:
          line += Escaped(s->Blob(ci));
          break;
        case ColKind::Raw:
          line += Hex(s->Blob(ci));
          break;
        // Taken from the record, where it is a four-byte float. Nine significant digits are enough
        // to get the same float back, as 17 are for the doubles below.
        case ColKind::F32: {
          float f;
          std::memcpy(&f, rec.data() + col.place, 4);
          std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
          line += buf;
          break;
        }
        case ColKind::F64:
          std::snprintf(buf, sizeof buf, "%.17g", s->Double(ci));
          line += buf;
          break;
        default:
          line += std::to_string(s->Int(ci));
      }
    }
    out.push_back(line);
  }
  return out;
}

// Counts the rows of every table with a query of its own, so the cost grows with the amount of
// data stored.
std::vector<DatabaseInfo> Store::Databases() {
  Conn& c = *impl_->conn;
  // The numbers are gathered first, so the listing query is finished before models are loaded and
  // tables counted.
  std::vector<int32_t> numbers;
  {
    auto s = c.PrepOnce("SELECT number FROM rdz_databases ORDER BY number");
    while (s->Step()) numbers.push_back(static_cast<int32_t>(s->Int(0)));
  }
  std::vector<DatabaseInfo> out;
  for (int32_t n : numbers) {
    auto m = LoadModel(c, n);
    DatabaseInfo d;
    d.number = n;
    d.name = m->name;
    for (const TableModel& t : m->tables) {
      auto q = c.PrepOnce("SELECT count(*) FROM " + Quote(t.sqlName));
      q->Step();
      d.tables.push_back({t.name, q->Int(0)});
    }
    out.push_back(std::move(d));
  }
  return out;
}

// Ordered by the bytes of the name, so upper case comes before lower case.
std::vector<CounterInfo> Store::Counters() {
  std::vector<CounterInfo> out;
  auto s = impl_->conn->PrepOnce("SELECT name, last FROM rdz_counters ORDER BY name");
  while (s->Step()) out.push_back({s->Blob(0), s->Int(1)});
  return out;
}

std::vector<std::string> Store::ParamNames() {
  std::vector<std::string> out;
  auto s = impl_->conn->PrepOnce("SELECT name FROM rdz_params ORDER BY name");
  while (s->Step()) out.push_back(s->Blob(0));
  return out;
}

// The password hash is left out of the query and so does not reach the caller.
std::vector<AccountInfo> Store::Accounts() {
  std::vector<AccountInfo> out;
  auto s = impl_->conn->PrepOnce("SELECT name, enabled, admin FROM rdz_accounts ORDER BY name");
  while (s->Step()) out.push_back({s->Blob(0), s->Int(1) != 0, s->Int(2) != 0});
  return out;
}

// A store without SYSDB, without DBUSER or without its NAME or USERID column gives an empty list,
// not an error.
std::vector<DbUserInfo> Store::DbUsers() {
  Conn& c = *impl_->conn;
  std::vector<DbUserInfo> out;
  auto sys = LoadModel(c, kSysdb);
  if (!sys) return out;
  int ti = sys->FindTable("DBUSER");
  if (ti < 0) return out;
  const TableModel& t = sys->tables[static_cast<size_t>(ti)];
  if (!HasColumn(t, "NAME") || !HasColumn(t, "USERID")) return out;
  // Without an ENABLED column every user counts as enabled; with it, only the value 1 does. Result
  // column 2 exists only in the second case, so it is read only then.
  bool en = HasColumn(t, "ENABLED");
  auto s = c.PrepOnce("SELECT \"USERID\", \"NAME\"" + std::string(en ? ", \"ENABLED\"" : "") + " FROM " +
                      Quote(t.sqlName) + " ORDER BY rdz_row");
  while (s->Step()) out.push_back({static_cast<int32_t>(s->Int(0)), s->Blob(1), en ? s->Int(2) == 1 : true});
  return out;
}

}  // namespace rdz::store
