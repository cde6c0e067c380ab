// Database definitions of the store: the model read from XML schema and row
// files, the description image built from it, the image checks, the record
// encoding of seed rows, and the "dbuser" name scrambler.
//
// Build: schema.cpp belongs to the store's internal static library; it needs
// PkgConfig::TINYXML (and nothing else beyond the C++ standard library).
//
// Typical use by the store:
//   new database:   db = ParseSchemaFile(path);  (or ParseSchemaText)
//                   image = BuildImage(db);
//                   rows  = EncodeAllRows(db, db);
//   rows for an existing database:
//                   RequireRowsOnly(file);
//                   target = ReadImage(stored image, name, number);
//                   rows   = EncodeAllRows(target, file);
//   opening a stored dictionary: ValidateImage() first, then ReadImage().
// Every refusal is a SchemaError carrying file, line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "schema_scramblekey.h"

namespace rdz::schema {

// Start of the data part of every record in our images. Deliberately not 0,
// so an "offset - dataStart" slip in a reader shows at once.
inline constexpr int32_t kDataStart = 8;
inline constexpr int32_t kMaxTables = 1000;          // tables per database
inline constexpr int32_t kMaxDescriptors = 1000;     // field descriptors per table
inline constexpr int32_t kMaxRecordLength = 32767 - kDataStart;
inline constexpr int32_t kMaxCharLength = 32000;
inline constexpr int32_t kSysdbNumber = 19;
inline constexpr uint16_t kUnsignedFlag = 4;

// Sizes of the dictionary records in an image.
inline constexpr size_t kHeaderSize = 22;
inline constexpr size_t kFileDescSize = 60;
inline constexpr size_t kTableDescSize = 12;
inline constexpr size_t kFieldDescSize = 20;
inline constexpr size_t kSetDescSize = 12;
inline constexpr size_t kMemberDescSize = 8;
inline constexpr size_t kSortDescSize = 4;
inline constexpr size_t kKeyDescSize = 8;

// Default SQL types written to SYSDB's FIELDS.
inline constexpr int32_t kSqlText = 1;     // texts and raw fields
inline constexpr int32_t kSqlReal = 2;     // f, F
inline constexpr int32_t kSqlBlob = 4;     // an l declared blob="1"
inline constexpr int32_t kSqlInteger = 8;  // s, i, l, one-byte c
inline constexpr int32_t kSqlAddress = 0;  // d

// Where something was found: file name as given to the parser, 1-based line
// and column (0 when unknown, e.g. for an image).
struct Position {
  std::string file;
  int line = 0;
  int column = 0;
};

// A refused schema, row file or image. what() is "file:line:column: message".
class SchemaError : public std::runtime_error {
 public:
  SchemaError(Position pos, const std::string& message);
  const Position& pos() const { return pos_; }
  const std::string& message() const { return message_; }

 private:
  Position pos_;
  std::string message_;
};

// One descriptor of a table: a value field or a compound key ('k').
struct Field {
  std::string name;             // upper case
  char type = 'c';              // c s i l f F d, or k
  char keyKind = 'n';           // 'n' no key, 'u' unique, 'd' not unique
  int32_t length = 0;           // bytes (c includes the zero byte); 0 for k
  int32_t place = -1;           // offset in the record (image offset - kDataStart); -1 for k
  bool isUnsigned = false;      // flag 4: unsigned number, or raw bytes for c longer than 1
  bool blob = false;            // an l holding a blob id
  int32_t sqlType = 0;          // FIELDS.SQLTYPE (declared, else the default)
  int32_t sqlLength = 0;        // FIELDS.LENGTH: length - 1 for texts, length for raw, else 0
  int32_t precision = 0;        // FIELDS.PRECISION
  std::vector<int32_t> components;  // k: positions of the component value fields in Table::fields
  Position pos;

  bool IsKey() const { return type == 'k'; }
  bool IsValue() const { return type != 'k'; }
  bool IsChar() const { return type == 'c' && length == 1; }          // one byte
  bool IsText() const { return type == 'c' && length > 1 && !isUnsigned; }
  bool IsRaw() const { return type == 'c' && length > 1 && isUnsigned; }
  bool IsFloat() const { return type == 'f' || type == 'F'; }
  bool IsUnique() const { return keyKind == 'u'; }
};

// One attribute of a <row>: field name as written, value text as the file's bytes.
struct RowValue {
  std::string field;
  std::string text;
  Position pos;
};

struct Row {
  std::vector<RowValue> values;
  Position pos;
};

struct Table {
  std::string name;             // upper case
  std::vector<Field> fields;    // value fields and compound keys in declaration order
  int32_t recordLength = 0;     // RL: sum of the value fields' lengths
  bool defined = false;         // false: the file only adds rows to this table
  std::vector<Row> rows;
  Position pos;

  // Position in fields of the descriptor with that name (ignoring case), or -1.
  int32_t FindField(std::string_view name) const;
  // Position of the first descriptor of key kind 'u' (simple or compound), or -1.
  int32_t PrimaryKey() const;
};

struct Counter {
  std::string name;             // as written (counters are matched byte for byte)
  std::string table;            // upper case
  std::string field;            // upper case
  bool hasLast = false;
  int64_t last = 0;
  Position pos;
};

struct FileBlob {
  std::string alias;            // as written; at most 31 bytes
  int32_t id = 0;
  Position pos;
};

struct Database {
  std::string file;             // source name used in positions
  std::string name;             // upper case
  int32_t number = 0;           // 0 when the file gives none
  bool hasVersion = false;
  int32_t version[4] = {0, 0, 0, 0};  // major, minor, sub, build
  std::vector<Table> tables;
  std::vector<Counter> counters;
  std::vector<FileBlob> fileBlobs;
  Position pos;                 // of the <database> element

  // Index in tables (ignoring case), or -1. The table id is 10000 + index.
  int32_t FindTable(std::string_view name) const;
  // Whether the file defines anything (tables with fields or keys, counters).
  // A file without definitions only adds rows (and file blobs).
  bool HasDefinitions() const;
};

// Parse a schema or row file. A file that defines tables must define every
// table it names; a file that defines none only adds rows. Everything that can
// be checked without the store is checked here (names, limits, types, keys,
// counters, row values against the file's own definitions).
Database ParseSchemaFile(const std::string& path);
Database ParseSchemaText(std::string_view text, const std::string& sourceName);

// Elements may nest this deep in a schema or row file.
inline constexpr int32_t kMaxNesting = 256;

// The deepest element nesting the XML parser would build from text, counted
// from the bytes alone; never less than the parser builds. Counting ends at
// the first element deeper than limit, whose byte offset goes to *deepAt
// (else text.size()).
int32_t NestingDepth(const std::string& text, int32_t limit, size_t* deepAt);

// Throws at the offending element when the file defines tables, keys or
// counters or carries a version: what a file may do to an existing database.
void RequireRowsOnly(const Database& file);

// The description image of a fully defined database.
std::vector<uint8_t> BuildImage(const Database& db);

// The checks every stored dictionary must pass before it is used. On failure
// answers false and, when why is given, a short reason.
bool ValidateImage(const uint8_t* data, size_t length, std::string* why = nullptr);

// The tables of a valid image (no rows, SQL types from the defaults). Throws
// SchemaError (position without file) when the image fails ValidateImage.
Database ReadImage(const uint8_t* data, size_t length, const std::string& name, int32_t number);

// Seed rows of one table encoded as RL-byte records.
struct TableRows {
  int32_t table = 0;            // index in target.tables
  std::vector<std::vector<uint8_t>> records;
  std::vector<Position> positions;  // of each record's <row>
};

// Encodes every row of file against target's tables (target may be file itself).
// Unknown tables, unknown or repeated field names and values that do not fit
// throw SchemaError at their position. The number of file, when given, must
// equal target's.
std::vector<TableRows> EncodeAllRows(const Database& target, const Database& file);
std::vector<uint8_t> EncodeRow(const Table& table, const Row& row);

// --- "dbuser" name scrambler -------------------------------------------------
// The key is a setting (registry value scramblekey); this is its default.
inline constexpr const char* kDefaultScrambleKey = RDZ_DEFAULT_SCRAMBLE_KEY;

// Whether key is one or more decimal digits (and not longer than 255).
bool ValidScrambleKey(std::string_view key);
// Rotates byte i right by (key[i % keylen] - '0') bits; Unscramble rotates left.
void Scramble(uint8_t* bytes, size_t length, std::string_view key);
void Unscramble(uint8_t* bytes, size_t length, std::string_view key);
std::string Scrambled(std::string_view text, std::string_view key = kDefaultScrambleKey);
std::string Unscrambled(std::string_view text, std::string_view key = kDefaultScrambleKey);

// --- names --------------------------------------------------------------------
// 1-31 bytes of A-Z a-z 0-9 _, not starting with a digit.
bool ValidName(std::string_view name);
// 1-63 bytes of 0x20-0x7E (counter, parameter and transaction names).
bool ValidLongName(std::string_view name);
// ASCII upper case.
std::string Upper(std::string_view text);
bool EqualNoCase(std::string_view a, std::string_view b);

}  // namespace rdz::schema
