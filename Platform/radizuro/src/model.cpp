/*
 * Turns a schema description into the in-memory model of a database and moves records between
 * their fixed byte layout and SQLite rows. BuildModel works out column lists and SQL text once per
 * table; the record functions then walk those columns, so place, length and kind govern both
 * binding and reading. Binding refuses nothing, so a record from a caller has to pass CheckRecord
 * first. Descriptor numbers, the positions of fields and keys in the schema, tie the model's
 * tables to the schema and name the indexes.
 */
#include "model.h"

#include <cmath>
#include <cstring>

#include "radizuro.h"

namespace rdz {

int DbModel::FindTable(const std::string& n) const {
  for (size_t i = 0; i < tables.size(); ++i)
    if (schema::EqualNoCase(tables[i].name, n)) return static_cast<int>(i);
  return -1;
}

// The name must hold no double quote itself, since none is doubled here; names that pass
// schema::ValidName have just letters, digits and underscores.
std::string Quote(const std::string& name) { return "\"" + name + "\""; }

// A one-byte 'c' is a number whether or not it is unsigned; a longer one is Raw when unsigned and
// Text otherwise. The key letter 'k' has no kind and ends in the default case, so BuildModel skips
// keys before it calls this.
static ColKind KindOf(const schema::Field& f) {
  switch (f.type) {
    case 'c':
      if (f.length == 1) return ColKind::Byte;
      return f.isUnsigned ? ColKind::Raw : ColKind::Text;
    case 's':
      return f.isUnsigned ? ColKind::U16 : ColKind::I16;
    case 'i':
    case 'l':
      return f.isUnsigned ? ColKind::U32 : ColKind::I32;
    case 'd':
      return ColKind::U32;
    case 'f':
      return ColKind::F32;
    case 'F':
      return ColKind::F64;
    default:
      Fail(RDZ_E_STORE, "unknown field type");
  }
}

std::shared_ptr<DbModel> BuildModel(const schema::Database& db, int32_t number,
                                    std::vector<uint8_t> image) {
  auto m = std::make_shared<DbModel>();
  m->number = number;
  m->name = schema::Upper(db.name);
  m->image = std::move(image);
  m->db = db;
  for (const schema::Table& st : db.tables) {
    TableModel t;
    t.name = schema::Upper(st.name);
    // The number keeps equal table names of two databases apart, as in t7_ITEM and t8_ITEM.
    t.sqlName = "t" + std::to_string(number) + "_" + t.name;
    t.rl = st.recordLength;
    for (size_t i = 0; i < st.fields.size(); ++i) {
      const schema::Field& f = st.fields[i];
      if (f.IsKey()) {
        // Keys get -1 so that descCol stays aligned with the schema's fields: value A, key K,
        // value B gives 0, -1, 1.
        t.descCol.push_back(-1);
        continue;
      }
      // The record functions use place and length as plain offsets without a test of their own, so
      // the bounds are settled here. With rl 10, place 8 and length 2 pass, while length 3 fails.
      if (f.place < 0 || f.length < 1 || f.place + f.length > t.rl)
        Fail(RDZ_E_STORE, "field outside its record");
      Column c;
      c.name = schema::Upper(f.name);
      c.kind = KindOf(f);
      c.place = f.place;
      c.length = f.length;
      c.descriptor = static_cast<int>(i);
      t.descCol.push_back(static_cast<int>(t.cols.size()));
      t.cols.push_back(c);
    }
    // A second pass, because a key may name a field declared after it and descCol must be complete
    // before components are translated from descriptor to column numbers.
    for (size_t i = 0; i < st.fields.size(); ++i) {
      const schema::Field& f = st.fields[i];
      std::vector<int> cols;
      if (f.IsKey()) {
        for (int32_t comp : f.components) {
          if (comp < 0 || comp >= static_cast<int32_t>(t.descCol.size()) || t.descCol[comp] < 0)
            Fail(RDZ_E_STORE, "key component is not a value field");
          cols.push_back(t.descCol[comp]);
        }
        if (cols.empty()) Fail(RDZ_E_STORE, "key without components");
      } else {
        cols.push_back(t.descCol[i]);
      }
      t.descKeyCols.push_back(cols);
      // The first descriptor of kind 'u' becomes the primary key, be it a value field or a key;
      // later ones just get a unique index.
      if (t.primary < 0 && f.keyKind == 'u') t.primary = static_cast<int>(i);
    }
    for (size_t i = 0; i < t.cols.size(); ++i) t.allCols.push_back(static_cast<int>(i));
    std::string list, sel = "rdz_row", params;
    for (size_t i = 0; i < t.cols.size(); ++i) {
      if (i) {
        list += ",";
        params += ",";
      }
      // For columns A and B this gives "A","B" with ?1,?2 and the select list rdz_row,"A","B".
      // BindAll therefore starts at 1 for insertSql, and a reader of selectList has to step over
      // rdz_row.
      list += Quote(t.cols[i].name);
      params += "?" + std::to_string(i + 1);
      sel += "," + Quote(t.cols[i].name);
    }
    t.colList = list;
    t.selectList = sel;
    t.insertSql = "INSERT INTO " + Quote(t.sqlName) + "(" + list + ") VALUES(" + params + ")";
    m->tables.push_back(std::move(t));
  }
  return m;
}

std::shared_ptr<DbModel> ModelFromImage(const std::vector<uint8_t>& image, const std::string& name,
                                        int32_t number) {
  std::string why;
  if (!schema::ValidateImage(image.data(), image.size(), &why))
    Fail(RDZ_E_STORE, "stored dictionary of " + name + " fails validation: " + why);
  schema::Database db;
  try {
    db = schema::ReadImage(image.data(), image.size(), name, number);
  } catch (const schema::SchemaError& e) {
    Fail(RDZ_E_STORE, std::string("stored dictionary: ") + e.what());
  }
  return BuildModel(db, number, image);
}

// Integers and raw bytes have no invalid pattern. Text needs its zero byte inside the field, so
// length 4 holds at most 3 characters. SQLite turns a bound NaN into NULL, which the NOT NULL
// columns would refuse.
static void CheckCol(const Column& c, const uint8_t* rec) {
  const uint8_t* p = rec + c.place;
  if (c.kind == ColKind::Text) {
    if (!std::memchr(p, 0, static_cast<size_t>(c.length)))
      Fail(RDZ_E_ARG, "text field " + c.name + " without its zero byte");
  } else if (c.kind == ColKind::F32) {
    float f;
    std::memcpy(&f, p, 4);
    if (std::isnan(f)) Fail(RDZ_E_ARG, "NaN in " + c.name);
  } else if (c.kind == ColKind::F64) {
    double d;
    std::memcpy(&d, p, 8);
    if (std::isnan(d)) Fail(RDZ_E_ARG, "NaN in " + c.name);
  }
}

// cols holds column numbers, not descriptors. Fields outside the list are not looked at, so a
// record with just its key fields filled can pass.
void CheckRecord(const TableModel& t, const uint8_t* rec, const std::vector<int>& cols) {
  for (int c : cols) CheckCol(t.cols[c], rec);
}

void CheckRecord(const TableModel& t, const uint8_t* rec) {
  for (const Column& c : t.cols) CheckCol(c, rec);
}

static void BindCol(Stmt& s, int i, const Column& c, const uint8_t* rec) {
  const uint8_t* p = rec + c.place;
  switch (c.kind) {
    case ColKind::Byte:
      s.Bind(i, p[0]);
      break;
    case ColKind::Text: {
      const void* z = std::memchr(p, 0, static_cast<size_t>(c.length));
      // The zero byte is not stored. With length 4, AB followed by zero binds 2 bytes; four
      // characters without a zero bind the first 3.
      size_t n = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : static_cast<size_t>(c.length - 1);
      s.BindBlob(i, p, n);
      break;
    }
    case ColKind::Raw:
      s.BindBlob(i, p, static_cast<size_t>(c.length));
      break;
    case ColKind::I16:
      // The signed cast decides how values sort in SQL: bytes FF FF bind as -1 here and as 65535
      // for U16.
      s.Bind(i, static_cast<int16_t>(GetU16(p)));
      break;
    case ColKind::U16:
      s.Bind(i, GetU16(p));
      break;
    case ColKind::I32:
      s.Bind(i, static_cast<int32_t>(GetU32(p)));
      break;
    case ColKind::U32:
      s.Bind(i, GetU32(p));
      break;
    case ColKind::F32: {
      float f;
      std::memcpy(&f, p, 4);
      s.BindDouble(i, static_cast<double>(f));
      break;
    }
    case ColKind::F64: {
      double d;
      std::memcpy(&d, p, 8);
      s.BindDouble(i, d);
      break;
    }
  }
}

// Parameters follow the order of cols, as the placeholders of Compare do, so both need the same
// cols and the same first.
void BindCols(Stmt& s, int first, const TableModel& t, const uint8_t* rec,
              const std::vector<int>& cols) {
  int i = first;
  for (int c : cols) BindCol(s, i++, t.cols[c], rec);
}

void BindAll(Stmt& s, int first, const TableModel& t, const uint8_t* rec) {
  for (size_t c = 0; c < t.cols.size(); ++c) BindCol(s, first + static_cast<int>(c), t.cols[c], rec);
}

// The result columns must come in the order of t.cols. Bytes of out that belong to no column keep
// their old content.
void ReadRecord(const Stmt& s, int first, const TableModel& t, uint8_t* out) {
  for (size_t ci = 0; ci < t.cols.size(); ++ci) {
    const Column& c = t.cols[ci];
    int col = first + static_cast<int>(ci);
    uint8_t* p = out + c.place;
    switch (c.kind) {
      case ColKind::Byte:
        p[0] = static_cast<uint8_t>(s.Int(col));
        break;
      case ColKind::Text:
      case ColKind::Raw: {
        // Text gives up one byte so that the zeroed field still ends in a zero when the stored
        // value is too long.
        size_t cap = static_cast<size_t>(c.length) - (c.kind == ColKind::Text ? 1 : 0);
        std::memset(p, 0, static_cast<size_t>(c.length));
        size_t n = s.Bytes(col);
        const void* b = s.BlobPtr(col);
        // SQLite hands out a null pointer for an empty blob; the field then stays zeroed.
        if (b) std::memcpy(p, b, n < cap ? n : cap);
        break;
      }
      case ColKind::I16:
      case ColKind::U16:
        PutU16(p, static_cast<uint16_t>(s.Int(col)));
        break;
      case ColKind::I32:
      case ColKind::U32:
        PutU32(p, static_cast<uint32_t>(s.Int(col)));
        break;
      case ColKind::F32: {
        float f = static_cast<float>(s.Double(col));
        std::memcpy(p, &f, 4);
        break;
      }
      case ColKind::F64: {
        double d = s.Double(col);
        std::memcpy(p, &d, 8);
        break;
      }
    }
  }
}

// Makes records with equal texts equal byte for byte: A B 0 x y becomes A B 0 0 0. A text without
// a zero byte is left as it is.
void Normalise(const TableModel& t, uint8_t* rec) {
  for (const Column& c : t.cols) {
    if (c.kind != ColKind::Text) continue;
    uint8_t* p = rec + c.place;
    void* z = std::memchr(p, 0, static_cast<size_t>(c.length));
    if (z) {
      uint8_t* e = static_cast<uint8_t*>(z);
      std::memset(e, 0, static_cast<size_t>(p + c.length - e));
    }
  }
}

std::string ColumnsOf(const TableModel& t, const std::vector<int>& cols, const char* prefix) {
  std::string s;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) s += ",";
    s += prefix;
    s += Quote(t.cols[cols[i]].name);
  }
  return s;
}

// SQL compares such row values from left to right, so a later column counts just where the earlier
// ones are equal.
std::string Compare(const TableModel& t, const std::vector<int>& cols, const char* op, int first) {
  std::string l = "(" + ColumnsOf(t, cols) + ")";
  std::string r = "(";
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) r += ",";
    r += "?" + std::to_string(first + static_cast<int>(i));
  }
  r += ")";
  return l + op + r;
}

// Ending on rdz_row in the same direction gives rows with equal keys a fixed order, and makes the
// descending order the exact reverse of the ascending one.
std::string OrderBy(const TableModel& t, const std::vector<int>& cols, bool desc) {
  std::string s = " ORDER BY ";
  const char* d = desc ? " DESC" : "";
  for (int c : cols) s += Quote(t.cols[c].name) + d + ",";
  s += std::string("rdz_row") + d;
  return s;
}

static const char* SqlType(ColKind k) {
  switch (k) {
    case ColKind::Text:
    case ColKind::Raw:
      return "BLOB";
    case ColKind::F32:
    case ColKind::F64:
      return "";  // no affinity: REAL values come back bit for bit
    default:
      return "INTEGER";
  }
}

void CreateTables(Conn& c, const DbModel& m) {
  for (const TableModel& t : m.tables) {
    std::string sql = "CREATE TABLE " + Quote(t.sqlName) + "(rdz_row INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const Column& col : t.cols) {
      sql += "," + Quote(col.name) + " " + SqlType(col.kind) + " NOT NULL";
    }
    sql += ")";
    c.Exec(sql);
    // The position of t inside m.tables picks its schema table, so t must stay a reference and
    // both lists must keep the same order.
    const schema::Table& st = m.db.tables[static_cast<size_t>(&t - m.tables.data())];
    for (int d = 0; d < t.Descriptors(); ++d) {
      char kind = st.fields[static_cast<size_t>(d)].keyKind;
      if (kind == 'n') continue;
      // The descriptor number makes the index name unique within the table, as in t7_ITEM_k2. Kind
      // 'n' gets no index.
      std::string idx = t.sqlName + "_k" + std::to_string(d);
      c.Exec(std::string("CREATE ") + (kind == 'u' ? "UNIQUE " : "") + "INDEX " + Quote(idx) + " ON " +
             Quote(t.sqlName) + "(" + ColumnsOf(t, t.KeyCols(d)) + ")");
    }
  }
}

}  // namespace rdz
