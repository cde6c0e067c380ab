// In-memory model of one database as the store uses it: SQL names, columns
// and the record codec between RL-byte records and column values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "schema.h"
#include "sql.h"

namespace rdz {

enum class ColKind { Byte, Text, Raw, I16, U16, I32, U32, F32, F64 };

struct Column {
  std::string name;     // field name (upper case)
  ColKind kind = ColKind::I32;
  int32_t place = 0;    // offset in the record
  int32_t length = 0;   // bytes in the record
  int descriptor = 0;   // index in the table's descriptors
};

struct TableModel {
  std::string name;          // upper case
  std::string sqlName;       // t<N>_<NAME>, quoted-safe
  int32_t rl = 0;
  std::vector<Column> cols;
  std::vector<int> descCol;  // per descriptor: column index, or -1 for 'k'
  std::vector<std::vector<int>> descKeyCols;  // per descriptor: the columns it orders by
  int primary = -1;          // descriptor of the primary key, or -1
  std::vector<int> allCols;  // every value column, in order
  std::string colList;       // "c1","c2",...
  std::string insertSql;
  std::string selectList;    // rdz_row,"c1",...

  // Columns of a descriptor (the value field itself, or a key's components).
  const std::vector<int>& KeyCols(int descriptor) const { return descKeyCols[descriptor]; }
  int Descriptors() const { return static_cast<int>(descCol.size()); }
};

struct DbModel {
  int32_t number = 0;
  std::string name;
  std::vector<uint8_t> image;
  schema::Database db;
  std::vector<TableModel> tables;

  // Table index by name ignoring case, or -1.
  int FindTable(const std::string& name) const;
};

// Builds the model of a fully defined database (from a schema or a stored image).
std::shared_ptr<DbModel> BuildModel(const schema::Database& db, int32_t number,
                                    std::vector<uint8_t> image);
// Validates and reads a stored image (RDZ_E_STORE when it fails the checks).
std::shared_ptr<DbModel> ModelFromImage(const std::vector<uint8_t>& image,
                                        const std::string& name, int32_t number);

// Checks the values of the given columns of a record (a text without its zero
// byte, a NaN): RDZ_E_ARG.
void CheckRecord(const TableModel& t, const uint8_t* rec, const std::vector<int>& cols);
void CheckRecord(const TableModel& t, const uint8_t* rec);
// Binds the given columns of a record from parameter `first` on.
void BindCols(Stmt& s, int first, const TableModel& t, const uint8_t* rec,
              const std::vector<int>& cols);
void BindAll(Stmt& s, int first, const TableModel& t, const uint8_t* rec);
// Writes the row's columns (from result column `first` on) as a record.
void ReadRecord(const Stmt& s, int first, const TableModel& t, uint8_t* out);
// The stored form: text tails zeroed, everything else as sent.
void Normalise(const TableModel& t, uint8_t* rec);

// SQL text helpers. Column lists are quoted names.
std::string Quote(const std::string& name);
std::string ColumnsOf(const TableModel& t, const std::vector<int>& cols, const char* prefix = "");
// "(a,b) <op> (?n,?n+1)" for the columns, parameters from `first`.
std::string Compare(const TableModel& t, const std::vector<int>& cols, const char* op, int first);
std::string OrderBy(const TableModel& t, const std::vector<int>& cols, bool desc);

// Creates the SQL tables and indexes of a database.
void CreateTables(Conn& c, const DbModel& m);

// Little-endian helpers.
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace rdz
