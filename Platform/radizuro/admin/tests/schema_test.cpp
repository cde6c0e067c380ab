// Schema files, the description image and the scrambler.
#include "schema.h"
#include "shipped.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <map>
#include <string>
#include <vector>

using namespace rdz::schema;

namespace {

// ADD_FAILURE is used because GoogleTest's fatal macros only work in functions returning void. The
// caller goes on with an empty text after the failure has been recorded.
std::string ShippedText(std::string_view name) {
  for (const auto& f : rdz::admin::Shipped())
    if (f.name == name) return std::string(f.text);
  ADD_FAILURE() << "no shipped file " << name;
  return {};
}

// Builds the number from its low byte first, whatever the host's byte order; the bytes FF FF give
// -1. The checked at() throws when an image is too short, instead of reading past its end.
int16_t I16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)));
}
int32_t I32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
                              (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24));
}

// A reader of the image written from the record layouts, independent of the
// code under test.
struct ImgField { char kind, type; int16_t length, offset, table, flags; std::string name; };
// Joins a table's own entry with that of its data file. recEnd and dataStart are byte positions in
// the record, and first is the global index of the table's first field.
struct ImgTable { int16_t recEnd, dataStart, first; std::string name; std::string file; char fileKind; int32_t number; int16_t fileTable; };
struct Img {
  // Entry counts in the order the sections follow the header: files of 60 bytes, tables of 12,
  // fields of 20, three kinds of 12, 8 and 4 bytes that are skipped here, and key entries of 8.
  int16_t counts[7];
  std::vector<ImgTable> tables;
  std::vector<ImgField> fields;
  // Each pair holds two global field indices, first that of the compound key and then that of one
  // component.
  std::vector<std::pair<int16_t, int16_t>> keys;

  // An id is the table's index times 1000 plus the field's position in the table: position 9 of
  // table 1 gives 1009. A table's fields stand together, so the walk ends at the first field that
  // belongs to another table. An unknown name gives -1.
  int32_t FieldId(const std::string& table, const std::string& field) const {
    for (size_t t = 0; t < tables.size(); ++t) {
      if (tables[t].name != table) continue;
      for (size_t g = tables[t].first, p = 0; g < fields.size() && fields[g].table == static_cast<int16_t>(t); ++g, ++p)
        if (fields[g].name == field) return static_cast<int32_t>(t * 1000 + p);
    }
    return -1;
  }
  // The record length leaves out the bytes before dataStart: a record that ends at 33 with its
  // data from 8 has the length 25.
  int32_t RL(const std::string& table) const {
    for (const auto& t : tables)
      if (t.name == table) return t.recEnd - t.dataStart;
    return -1;
  }
  // Component names of the compound key at global index g.
  std::vector<std::string> Components(size_t g) const {
    // For a compound key, offset is no byte position but the index of its first key entry. The
    // chain runs on as long as the entries name this key, so its length is stored nowhere.
    std::vector<std::string> out;
    for (size_t k = static_cast<size_t>(fields[g].offset); k < keys.size() && keys[k].first == static_cast<int16_t>(g); ++k)
      out.push_back(fields[static_cast<size_t>(keys[k].second)].name);
    return out;
  }
};

// One cursor, at, moves through the sections in file order. Every section must be passed by its
// full size, even when its content is ignored, or all that follows is read from the wrong place.
Img ReadImg(const std::vector<uint8_t>& b) {
  Img img;
  for (int i = 0; i < 7; ++i) img.counts[i] = I16(b, 8 + 2 * i);
  size_t at = 22;
  // The tables are made before the file entries are read, because file i is stored with table i.
  // More files than tables would make at() throw.
  img.tables.resize(static_cast<size_t>(img.counts[1]));
  for (int i = 0; i < img.counts[0]; ++i, at += 60) {
    auto& t = img.tables.at(static_cast<size_t>(i));
    // The file name is read up to its zero byte; the kind, number and table index follow at the
    // set offsets 51, 52 and 56.
    t.file = reinterpret_cast<const char*>(&b.at(at));
    t.fileKind = static_cast<char>(b.at(at + 51));
    t.number = I32(b, at + 52);
    t.fileTable = I16(b, at + 56);
  }
  for (auto& t : img.tables) {
    t.recEnd = I16(b, at + 2);
    t.dataStart = I16(b, at + 4);
    t.first = I16(b, at + 6);
    at += 12;
  }
  for (int i = 0; i < img.counts[2]; ++i, at += 20)
    img.fields.push_back({static_cast<char>(b.at(at)), static_cast<char>(b.at(at + 1)), I16(b, at + 2),
                          I16(b, at + 14), I16(b, at + 16), I16(b, at + 18), ""});
  // The three skipped sections still take up room between the fields and the key entries, so the
  // cursor has to pass them.
  at += 12 * img.counts[3] + 8 * img.counts[4] + 4 * img.counts[5];
  for (int i = 0; i < img.counts[6]; ++i, at += 8) img.keys.emplace_back(I16(b, at), I16(b, at + 2));
  // Names stand at the end, one per line. The lambda moves the shared cursor past the newline, so
  // calls have to come in file order: first the tables, then the fields.
  auto line = [&]() {
    std::string s;
    while (at < b.size() && b[at] != '\n') s += static_cast<char>(b[at++]);
    ++at;
    return s;
  };
  for (auto& t : img.tables) t.name = line();
  for (auto& f : img.fields) f.name = line();
  // The names must use up the image exactly; a wrong count or entry size anywhere before would
  // leave the cursor short of the end or past it.
  EXPECT_EQ(at, b.size());
  return img;
}

std::string Xml(const std::string& body) { return "<database name=\"TESTDB\" number=\"30\">\n" + body + "</database>\n"; }

}  // namespace

// Follows the shipped schema through parser, image builder and the reader above, so that its
// record lengths and field ids are compared with numbers written down here, not with values taken
// from the code under test.
TEST(ShippedSchema, ApprightGivesTheRecordLengthsAndIds) {
  Database db = ParseSchemaText(ShippedText("appright"), "appright.xml");
  EXPECT_EQ(db.name, "APPRIGHT");
  EXPECT_EQ(db.number, 20);
  EXPECT_EQ(std::vector<int32_t>(db.version, db.version + 4), (std::vector<int32_t>{1, 0, 0, 0}));
  std::vector<uint8_t> bytes = BuildImage(db);
  ASSERT_TRUE(ValidateImage(bytes.data(), bytes.size()));
  Img img = ReadImg(bytes);

  const std::map<std::string, int32_t> rl = {{"APPLICATION", 25}, {"COMMANDS", 161}, {"COMMANDNAMES", 98},
                                             {"MODULENAMES", 89}, {"PARAMETERS", 297}, {"ICONS", 4137},
                                             {"RIGHTS", 12},      {"USERLINK", 12}};
  ASSERT_EQ(img.tables.size(), rl.size());
  for (const auto& [name, length] : rl) EXPECT_EQ(img.RL(name), length) << name;
  EXPECT_EQ(img.tables[1].name, "COMMANDS");
  // COMMANDS is table 1, so its ids start at 1000. The compound key CMDUNIQUE gets the next id
  // after the last value field, which means that adding or moving a field would change the ids
  // after it.
  EXPECT_EQ(img.FieldId("COMMANDS", "CMD_ID"), 1000);
  EXPECT_EQ(img.FieldId("COMMANDS", "CMD_SHORTCUT"), 1009);
  EXPECT_EQ(img.FieldId("COMMANDS", "CMDUNIQUE"), 1010);
  EXPECT_EQ(img.FieldId("ICONS", "ICO_ICON"), 5003);
  EXPECT_EQ(img.FieldId("USERLINK", "APPROLE"), 7005);

  // Header: one data file per table, no sets, members or sorts.
  EXPECT_EQ(std::memcmp(bytes.data(), "RDZ1\0\0\0\0", 8), 0);
  EXPECT_EQ(img.counts[0], 8);
  EXPECT_EQ(img.counts[3] + img.counts[4] + img.counts[5], 0);
  for (size_t t = 0; t < img.tables.size(); ++t) {
    EXPECT_EQ(img.tables[t].dataStart, 8);
    EXPECT_EQ(img.tables[t].fileKind, 'd');
    EXPECT_EQ(img.tables[t].number, 20);
    // File and table indices agree because each table has a data file of its own, named after the
    // database and the table.
    EXPECT_EQ(img.tables[t].fileTable, static_cast<int16_t>(t));
    EXPECT_EQ(img.tables[t].file, "APPRIGHT." + img.tables[t].name);
  }

  // COMMANDS: places in declaration order from dataStart, the key's chain.
  const ImgField& shortname = img.fields[static_cast<size_t>(img.tables[1].first + 4)];
  EXPECT_EQ(shortname.name, "CMD_SHORTNAME");
  // The 8 is dataStart, so offsets in the image count from the start of the record. This one is
  // 101, which in a data buffer is 101 - 8 = 93.
  EXPECT_EQ(shortname.offset, 8 + 4 + 4 + 4 + 81);
  EXPECT_EQ(shortname.length, 33);
  // Positions within a table become global indices by adding the table's first.
  const size_t cmdunique = static_cast<size_t>(img.tables[1].first + 10);
  EXPECT_EQ(img.fields[cmdunique].type, 'k');
  EXPECT_EQ(img.fields[cmdunique].kind, 'u');
  // A compound key has no bytes of its own in the record, so its length is 0 and the type k marks
  // it.
  EXPECT_EQ(img.fields[cmdunique].length, 0);
  EXPECT_EQ(img.Components(cmdunique), (std::vector<std::string>{"APP_ID", "CMD_CMD_ID", "CMD_SHORTNAME"}));
  // RIGHTS has no unique simple field: its compound key comes first among the 'u's.
  const size_t rightsPk = static_cast<size_t>(img.tables[6].first + 3);
  EXPECT_EQ(img.fields[rightsPk].name, "RIGHTS_PK");
  EXPECT_EQ(img.Components(rightsPk), (std::vector<std::string>{"APP_ID", "APU_ID", "CMD_ID"}));
  // The icon is raw bytes: flag 4.
  EXPECT_EQ(img.fields[static_cast<size_t>(img.tables[5].first + 3)].flags, 4);

  const Table& commands = db.tables[1];
  // PrimaryKey gives a position within the table. COMMANDS has its unique number at 0; in RIGHTS
  // three value fields come first, so the compound key is at 3.
  EXPECT_EQ(commands.PrimaryKey(), 0);
  EXPECT_EQ(db.tables[6].PrimaryKey(), 3);
  ASSERT_EQ(db.counters.size(), 4u);
  EXPECT_EQ(db.counters[0].name, "APPRIGHT_COMMANDS");
  EXPECT_EQ(db.counters[0].field, "CMD_ID");
}

// Here the order of the tables is checked as well as their lengths, which is why the expected
// values are in a vector and not in a map.
TEST(ShippedSchema, SysdbGivesTheCatalogueTables) {
  Database db = ParseSchemaText(ShippedText("sysdb"), "sysdb.xml");
  EXPECT_EQ(db.number, 19);
  std::vector<uint8_t> bytes = BuildImage(db);
  ASSERT_TRUE(ValidateImage(bytes.data(), bytes.size()));
  Img img = ReadImg(bytes);
  const std::vector<std::pair<std::string, int32_t>> rl = {
      {"DBUSER", 69}, {"TABLESPACE", 52}, {"TABLES", 40}, {"FIELDS", 108}, {"FILEBLOBS", 36}};
  ASSERT_EQ(img.tables.size(), rl.size());
  for (size_t i = 0; i < rl.size(); ++i) {
    EXPECT_EQ(img.tables[i].name, rl[i].first);
    EXPECT_EQ(img.RL(rl[i].first), rl[i].second);
  }
  // Every field found by key has a key kind other than 'n'.
  for (auto [t, f] : std::vector<std::pair<const char*, const char*>>{
           {"DBUSER", "NAME"}, {"DBUSER", "USERID"}, {"TABLESPACE", "NAME"}, {"TABLESPACE", "DBID"},
           {"FILEBLOBS", "FB_ALIAS"}, {"TABLES", "ID"}, {"FIELDS", "TABLEID"}, {"FIELDS", "TSPNAME"}}) {
    int32_t id = img.FieldId(t, f);
    ASSERT_GE(id, 0) << t << "." << f;
    // Takes the id apart again: 4002 would be position 2 of table 4, added to that table's first
    // field to get the global index.
    EXPECT_NE(img.fields[static_cast<size_t>(img.tables[id / 1000].first + id % 1000)].kind, 'n') << t << "." << f;
  }
  const Field& enabled = db.tables[0].fields[2];
  EXPECT_TRUE(enabled.IsChar());
  EXPECT_EQ(enabled.sqlType, kSqlInteger);  // a one-byte c must not be SQL type 1
  ASSERT_EQ(db.counters.size(), 1u);
  EXPECT_EQ(db.counters[0].name, "SYSDB_TABLEID");
}

// A rows-only file says nothing about types or lengths; the layout comes from the appright schema,
// and the rows file supplies the values.
TEST(ShippedSchema, DemoRowsFitAppright) {
  Database appright = ParseSchemaText(ShippedText("appright"), "appright.xml");
  Database rows = ParseSchemaText(ShippedText("appright-demo"), "appright-demo-rows.xml");
  EXPECT_FALSE(rows.HasDefinitions());
  RequireRowsOnly(rows);
  std::vector<TableRows> encoded = EncodeAllRows(appright, rows);
  ASSERT_EQ(encoded.size(), 1u);
  EXPECT_EQ(encoded[0].table, 0);
  ASSERT_EQ(encoded[0].records.size(), 1u);
  // The record is 25 bytes, with id 1 in the low byte of the first number, the name from offset 4
  // and zeros up to the end.
  std::vector<uint8_t> want(25, 0);
  want[0] = 1;
  std::memcpy(want.data() + 4, "DEMO", 4);
  EXPECT_EQ(encoded[0].records[0], want);
}

// The file uses lower-case names on purpose: parsing turns them into upper case, which the checks
// on T and B show.
TEST(SchemaText, SqlDefaultsAndOverrides) {
  Database db = ParseSchemaText(Xml(R"(<table name="t">
  <field name="a" type="c" length="1"/><field name="b" type="c" length="21"/>
  <field name="c" type="c" length="16" unsigned="1"/><field name="d" type="d"/>
  <field name="e" type="F" length="8"/><field name="f" type="l" blob="1"/>
  <field name="g" type="s" sqltype="300" precision="2"/><field name="h" type="i" unsigned="1"/>
</table>)"), "t.xml");
  const auto& f = db.tables[0].fields;
  EXPECT_EQ(db.tables[0].name, "T");
  EXPECT_EQ(f[1].name, "B");
  std::vector<std::tuple<int32_t, int32_t, int32_t>> got;
  for (const Field& x : f) got.emplace_back(x.sqlType, x.sqlLength, x.precision);
  // Each triple is SQL type, SQL length and precision. Text b of 21 bytes gets the length 20, as
  // one byte is kept for the closing zero, while the raw field c keeps all 16. Field g would get
  // its type from s, but its own attributes give 300 and 2.
  EXPECT_EQ(got, (std::vector<std::tuple<int32_t, int32_t, int32_t>>{
                     {8, 0, 0}, {1, 20, 0}, {1, 16, 0}, {0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {300, 0, 2}, {8, 0, 0}}));
  EXPECT_EQ(db.tables[0].recordLength, 1 + 21 + 16 + 4 + 8 + 4 + 2 + 4);
  // Fields follow each other without padding: 1 + 21 + 16 = 38 is the place of the fourth field,
  // although that is no multiple of 4.
  EXPECT_EQ(f[3].place, 38);
}

// One bad file with the place and a part of the message its error must have. Lines and columns
// count from 1.
struct Refusal {
  const char* what;
  std::string text;
  int line, column;
  const char* message;  // part of the message
};

class SchemaRefusal : public testing::TestWithParam<Refusal> {};

// Runs once for each Refusal in the list below. The position is compared exactly, the message only
// in part.
TEST_P(SchemaRefusal, GivesThePosition) {
  const Refusal& r = GetParam();
  try {
    Database db = ParseSchemaText(r.text, "bad.xml");
    FAIL() << "accepted: " << r.what;
  } catch (const SchemaError& e) {
    EXPECT_EQ(e.pos().file, "bad.xml");
    EXPECT_EQ(e.pos().line, r.line) << e.what();
    EXPECT_EQ(e.pos().column, r.column) << e.what();
    EXPECT_NE(e.message().find(r.message), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("bad.xml:" + std::to_string(r.line) + ":" + std::to_string(r.column) + ": ", 0), 0u);
  }
}

const std::string kT = "<table name=\"T\">\n";  // line 2

// An error about an attribute points at the attribute, one about something missing at the element.
// In a field line indented by two, the element is at column 3, name at 3 + 7 = 10, type at 19 and
// the next attribute at 28. The longest record is 32759 bytes because with the 8 bytes before the
// data it ends at 32767, the largest 16-bit number; 32000 + 760 is one too many. A text of length
// 4 holds 3 bytes and a zero.
INSTANTIATE_TEST_SUITE_P(
    Files, SchemaRefusal,
    testing::Values(
        Refusal{"not well formed", Xml(kT + "  <field name=\"A\" type=\"l\">\n</table>\n"), 4, 1, "not well-formed"},
        Refusal{"unknown element", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <index name=\"X\"/>\n</table>\n"), 4, 3, "unknown element <index>"},
        Refusal{"unknown attribute", Xml(kT + "  <field name=\"A\" type=\"l\" size=\"4\"/>\n</table>\n"), 3, 28, "unknown attribute \"size\""},
        Refusal{"root", "<?xml version=\"1.0\"?>\n<schema name=\"X\"/>\n", 2, 1, "root element"},
        Refusal{"text content", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  hello\n</table>\n"), 4, 3, "unexpected content"},
        Refusal{"duplicate table", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n</table>\n<table name=\"t\">\n  <field name=\"A\" type=\"l\"/>\n</table>\n"), 5, 1, "second table"},
        Refusal{"duplicate field", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <field name=\"a\" type=\"s\"/>\n</table>\n"), 4, 3, "second field or key named A"},
        Refusal{"key named as a field", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <key name=\"a\" kind=\"u\" fields=\"A\"/>\n</table>\n"), 4, 3, "second field or key"},
        Refusal{"bad type", Xml(kT + "  <field name=\"A\" type=\"g\"/>\n</table>\n"), 3, 19, "bad type"},
        Refusal{"c without length", Xml(kT + "  <field name=\"A\" type=\"c\"/>\n</table>\n"), 3, 3, "needs a length"},
        Refusal{"c length 0", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"0\"/>\n</table>\n"), 3, 28, "bad length"},
        Refusal{"c length 32001", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"32001\"/>\n</table>\n"), 3, 28, "bad length"},
        Refusal{"l length 2", Xml(kT + "  <field name=\"A\" type=\"l\" length=\"2\"/>\n</table>\n"), 3, 28, "has the length 4"},
        Refusal{"key kind", Xml(kT + "  <field name=\"A\" type=\"l\" key=\"x\"/>\n</table>\n"), 3, 28, "bad key kind"},
        Refusal{"unsigned on d", Xml(kT + "  <field name=\"A\" type=\"d\" unsigned=\"1\"/>\n</table>\n"), 3, 28, "unsigned is only"},
        Refusal{"blob on s", Xml(kT + "  <field name=\"A\" type=\"s\" blob=\"1\"/>\n</table>\n"), 3, 28, "blob is only"},
        Refusal{"component unknown", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <key name=\"K\" kind=\"u\" fields=\"A B\"/>\n</table>\n"), 4, 26, "\"B\" is not a value field"},
        Refusal{"component is a key", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <key name=\"K\" kind=\"d\" fields=\"A\"/>\n  <key name=\"L\" kind=\"d\" fields=\"K\"/>\n</table>\n"), 5, 26, "not a value field"},
        Refusal{"component twice", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <key name=\"K\" kind=\"d\" fields=\"A a\"/>\n</table>\n"), 4, 26, "twice"},
        Refusal{"key kind n", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <key name=\"K\" kind=\"n\" fields=\"A\"/>\n</table>\n"), 4, 17, "bad key kind"},
        Refusal{"name with a dash", Xml(kT + "  <field name=\"A-B\" type=\"l\"/>\n</table>\n"), 3, 10, "bad field name"},
        Refusal{"name from a digit", Xml(kT + "  <field name=\"1A\" type=\"l\"/>\n</table>\n"), 3, 10, "bad field name"},
        Refusal{"name of 32 bytes", Xml(kT + "  <field name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\" type=\"l\"/>\n</table>\n"), 3, 10, "bad field name"},
        Refusal{"number 19 not SYSDB", "<database name=\"OTHER\" number=\"19\"/>", 1, 24, "belongs to SYSDB"},
        Refusal{"SYSDB not 19", "<database name=\"sysdb\" number=\"20\"/>", 1, 24, "SYSDB has the number 19"},
        Refusal{"number 0", "<database name=\"X\" number=\"0\"/>", 1, 20, "bad database number"},
        Refusal{"bad version", "<database name=\"X\" version=\"1.0.0\"/>", 1, 20, "bad version"},
        Refusal{"record too long", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"32000\"/>\n  <field name=\"B\" type=\"c\" length=\"760\"/>\n</table>\n"), 4, 3, "longer than 32759"},
        Refusal{"table without fields", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n</table>\n<table name=\"U\">\n  <row A=\"1\"/>\n</table>\n"), 5, 1, "has no fields"},
        Refusal{"counter naming no field", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n</table>\n<counter name=\"C\" table=\"T\" field=\"B\"/>\n"), 5, 1, "no field T.B"},
        Refusal{"counter on a text", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"5\"/>\n</table>\n<counter name=\"C\" table=\"T\" field=\"A\"/>\n"), 5, 1, "not an integer field"},
        Refusal{"counter name", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n</table>\n<counter name=\"\" table=\"T\" field=\"A\"/>\n"), 5, 10, "bad counter name"},
        Refusal{"row text too long", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"4\"/>\n  <row A=\"ABCD\"/>\n</table>\n"), 4, 8, "longer than 3 bytes"},
        Refusal{"row short out of range", Xml(kT + "  <field name=\"A\" type=\"s\"/>\n  <row A=\"32768\"/>\n</table>\n"), 4, 8, "out of range"},
        Refusal{"row unsigned negative", Xml(kT + "  <field name=\"A\" type=\"l\" unsigned=\"1\"/>\n  <row A=\"-1\"/>\n</table>\n"), 4, 8, "out of range"},
        Refusal{"row not a number", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <row A=\"12x\"/>\n</table>\n"), 4, 8, "not a number"},
        Refusal{"row NaN", Xml(kT + "  <field name=\"A\" type=\"F\"/>\n  <row A=\"nan\"/>\n</table>\n"), 4, 8, "not a number"},
        Refusal{"row unknown field", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <row A=\"1\" B=\"2\"/>\n</table>\n"), 4, 14, "no field \"B\""},
        Refusal{"row field twice", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <row A=\"1\" a=\"2\"/>\n</table>\n"), 4, 14, "given twice"},
        Refusal{"row one byte", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"1\"/>\n  <row A=\"12\"/>\n</table>\n"), 4, 8, "one character"},
        Refusal{"row raw odd", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"2\" unsigned=\"1\"/>\n  <row A=\"abc\"/>\n</table>\n"), 4, 8, "even number"},
        Refusal{"row raw too long", Xml(kT + "  <field name=\"A\" type=\"c\" length=\"2\" unsigned=\"1\"/>\n  <row A=\"0x010203\"/>\n</table>\n"), 4, 8, "more than 2 bytes"},
        Refusal{"row value for a key", Xml(kT + "  <field name=\"A\" type=\"l\"/>\n  <key name=\"K\" kind=\"u\" fields=\"A\"/>\n  <row K=\"1\"/>\n</table>\n"), 5, 8, "no field \"K\""},
        Refusal{"fileblob id", Xml("<fileblob alias=\"X\" id=\"0\"/>\n"), 2, 21, "bad file blob id"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "l length 2"
      // becomes l_length_2. The names must stay distinct after this change, or the suite cannot be
      // registered. The cast is needed because isalnum is undefined for negative characters.
      std::string n;
      for (char c : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// Gives one value of each form, most of them at the edge of their range, and compares the whole
// record, so that a wrong place or byte order shows as well.
TEST(SchemaRows, ValuesBecomeRecordBytes) {
  Database db = ParseSchemaText(Xml(R"(<table name="T">
  <field name="S" type="s"/><field name="U" type="l" unsigned="1"/><field name="E" type="c" length="1"/>
  <field name="X" type="c" length="6"/><field name="R" type="c" length="4" unsigned="1"/>
  <field name="F" type="f"/><field name="H" type="l"/>
  <row s="-2" U="0xFFFFFFFF" E="0x01" X="AB" R="0aFF" F="1.5" H="-2147483648"/>
  <row/>
</table>)"), "t.xml");
  // The same file defines the table and has the rows, so it serves as both the dictionary and the
  // source.
  std::vector<TableRows> rows = EncodeAllRows(db, db);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].records.size(), 2u);
  // Low bytes come first: -2 is FE FF, and -2147483648 is 00 00 00 80. The float 1.5 is 3FC00000,
  // stored as 00 00 C0 3F. The text AB is filled with zeros to 6 bytes and the raw value 0aFF to
  // 4. In all that is 2 + 4 + 1 + 6 + 4 + 4 + 4 = 25 bytes.
  const std::vector<uint8_t> want = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 'A', 'B', 0, 0, 0, 0,
                                     0x0A, 0xFF, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(rows[0].records[0], want);
  // Fields a row does not name stay zero, so a row without attributes is a valid record of 25
  // zeros.
  EXPECT_EQ(rows[0].records[1], std::vector<uint8_t>(want.size(), 0));
}

// Goes from schema to image and back, then encodes rows with the result, as for a database whose
// schema file is no longer at hand.
TEST(SchemaRows, RowsOnlyFileAgainstAStoredDictionary) {
  Database appright = ParseSchemaText(ShippedText("appright"), "appright.xml");
  std::vector<uint8_t> image = BuildImage(appright);
  // The database name and number are passed in beside the image; the name comes back in upper
  // case.
  Database stored = ReadImage(image.data(), image.size(), "appright", 20);
  EXPECT_EQ(stored.name, "APPRIGHT");
  ASSERT_EQ(stored.tables.size(), appright.tables.size());
  for (size_t t = 0; t < stored.tables.size(); ++t) {
    EXPECT_EQ(stored.tables[t].recordLength, appright.tables[t].recordLength);
    ASSERT_EQ(stored.tables[t].fields.size(), appright.tables[t].fields.size());
    for (size_t f = 0; f < stored.tables[t].fields.size(); ++f) {
      const Field& a = stored.tables[t].fields[f];
      const Field& b = appright.tables[t].fields[f];
      // std::tie compares the members in one step. The SQL attributes are not among them, so this
      // says nothing about whether they survive the image.
      EXPECT_EQ(std::tie(a.name, a.type, a.keyKind, a.length, a.place, a.isUnsigned, a.components),
                std::tie(b.name, b.type, b.keyKind, b.length, b.place, b.isUnsigned, b.components));
    }
  }
  Database rows = ParseSchemaText(Xml(""), "r.xml");  // no tables at all
  EXPECT_FALSE(rows.HasDefinitions());

  // Table and field names are written partly in lower case, and the rows must still find table 5
  // of the dictionary.
  Database icons = ParseSchemaText(
      "<database name=\"appright\" number=\"20\">\n<table name=\"icons\">\n<row ICO_ID=\"7\" ico_icon=\"0x0102\"/>\n</table>\n</database>",
      "r.xml");
  std::vector<TableRows> enc = EncodeAllRows(stored, icons);
  ASSERT_EQ(enc.size(), 1u);
  EXPECT_EQ(enc[0].table, 5);
  EXPECT_EQ(enc[0].records[0].size(), 4137u);
  EXPECT_EQ(enc[0].records[0][0], 7);
  // The raw value 0x0102 lies at place 41 in written order, 01 and then 02, not turned round like
  // a number.
  EXPECT_EQ(enc[0].records[0][41], 1);
  EXPECT_EQ(enc[0].records[0][42], 2);

  // Takes a text through the three steps for adding rows: parse, refuse definitions, encode. The
  // first error ends the chain, and its full text is returned, or "accepted" if there was none.
  auto refusal = [&](const std::string& text) -> std::string {
    try {
      Database f = ParseSchemaText(text, "r.xml");
      RequireRowsOnly(f);
      EncodeAllRows(stored, f);
    } catch (const SchemaError& e) {
      return e.what();
    }
    return "accepted";
  };
  EXPECT_EQ(refusal("<database name=\"APPRIGHT\">\n<table name=\"NOPE\"><row/></table>\n</database>"),
            "r.xml:2:1: database APPRIGHT has no table NOPE");
  // The number may be left out, as the other texts here do, but when given it must match the
  // dictionary.
  EXPECT_EQ(refusal("<database name=\"APPRIGHT\" number=\"21\"/>"), "r.xml:1:1: database APPRIGHT has the number 20, not 21");
  EXPECT_EQ(refusal("<database name=\"APPRIGHT\">\n<table name=\"X\">\n<field name=\"A\" type=\"l\"/></table></database>"),
            "r.xml:3:1: database APPRIGHT exists: a file may only add rows to it");
  EXPECT_EQ(refusal("<database name=\"APPRIGHT\">\n<table name=\"ICONS\">\n<row ICO_ID=\"x\"/></table></database>"),
            "r.xml:3:6: value \"x\" does not fit field ICO_ID: not a number");
}

namespace {
// A small image with all that the damage cases need: two tables, a simple key and a compound key.
// The global field indices are A 0, B 1, K 2 and C 3, so the key entries are (2, 1) and (2, 0).
std::vector<uint8_t> SmallImage() {
  Database db = ParseSchemaText(Xml(R"(<table name="T"><field name="A" type="l" key="u"/><field name="B" type="c" length="5"/>
  <key name="K" kind="d" fields="B A"/></table><table name="U"><field name="C" type="s"/></table>)"), "t.xml");
  return BuildImage(db);
}
}  // namespace

TEST(ImageCheck, RefusesDamagedImages) {
  const std::vector<uint8_t> good = SmallImage();
  // The undamaged image has to pass first, or the refusals below would prove nothing.
  ASSERT_TRUE(ValidateImage(good.data(), good.size()));
  // Layout: header 22, 2 files (120), 2 tables (24) at 142, 4 fields (80) at 166, 2 keys at 246, names at 262.
  ASSERT_EQ(good.size(), 262u + 2 + 2 + 2 + 2 + 2 + 2);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each change is meant to break one rule. T's record runs from 8 to 17: A takes 8 to 11 and B's
  // 5 bytes start at 12. Moved to 13, B would end at 18, outside the record; moved to 10, it would
  // lie over A. Byte 12 of the header is the field count, and FF FF there reads as -1. Key K has
  // two entries from index 0, so offset 9 points past them. The names start at 262 with two bytes
  // each, which makes 266 the name of A.
  const std::vector<Case> cases = {
      {"truncated", [](auto& b) { b.resize(200); }},
      {"header only", [](auto& b) { b.resize(21); }},
      {"negative count", [](auto& b) { b[12] = 0xFF; b[13] = 0xFF; }},
      {"more fields announced", [](auto& b) { b[12] = 5; }},
      {"dataStart above recEnd", [](auto& b) { b[142 + 4] = 0x40; }},
      {"field outside its record", [](auto& b) { b[166 + 20 + 14] = 13; }},
      {"overlapping fields", [](auto& b) { b[166 + 20 + 14] = 10; }},
      {"bad length for l", [](auto& b) { b[166 + 2] = 2; }},
      {"type g", [](auto& b) { b[166 + 20 + 1] = 'g'; }},
      {"flag on d", [](auto& b) { b[166 + 1] = 'd'; b[166 + 18] = 4; }},
      {"broken key chain", [](auto& b) { b[246] = 0; }},
      {"component of another table", [](auto& b) { b[246 + 2] = 3; }},
      {"key offset out of range", [](auto& b) { b[166 + 40 + 14] = 9; }},
      {"field of a later table claimed", [](auto& b) { b[166 + 16] = 1; }},
      {"firstField out of order", [](auto& b) { b[154 + 6] = 2; }},
      {"lower-case name", [](auto& b) { b[262] = 't'; }},
      {"duplicate field name", [](auto& b) { b[266] = 'B'; }},
      {"trailing bytes", [](auto& b) { b.push_back('X'); }},
      {"file kind", [](auto& b) { b[22 + 51] = 'x'; }},
  };
  for (const Case& c : cases) {
    // Every case damages a new copy, so no damage carries over to the next one.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    std::string why;
    EXPECT_FALSE(ValidateImage(bad.data(), bad.size(), &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    // ReadImage must refuse the same images with an exception, so a caller that skips
    // ValidateImage still gets no Database from them.
    EXPECT_THROW(ReadImage(bad.data(), bad.size(), "X", 30), SchemaError) << c.what;
  }
}

// Without tables the image is only the 22-byte header, and that must count as valid, both for the
// check and for reading back.
TEST(ImageCheck, EmptyDatabaseImage) {
  Database db = ParseSchemaText("<database name=\"EMPTY\" number=\"21\"/>", "e.xml");
  std::vector<uint8_t> image = BuildImage(db);
  EXPECT_EQ(image.size(), 22u);
  EXPECT_TRUE(ValidateImage(image.data(), image.size()));
  EXPECT_TRUE(ReadImage(image.data(), image.size(), "EMPTY", 21).tables.empty());
}

// The expected bytes are written out because scrambled names are stored and searched for in that
// form; a change that still reversed correctly could no longer find existing records.
TEST(Scrambler, TestVectors) {
  struct V { const char* key; const char* text; std::vector<uint8_t> bytes; };
  for (const V& v : std::vector<V>{{"12345678", "AB", {0xA0, 0x90}},
                                   {"12345678", "ADMIN", {0xA0, 0x11, 0xA9, 0x94, 0x72}},
                                   {"12345678", "SECRET1", {0xA9, 0x51, 0x68, 0x25, 0x2A, 0x51, 0x62}},
                                   {"90817263", "ADMIN", {0xA0, 0x44, 0x4D, 0xA4, 0x9C}}}) {
    std::string s = Scrambled(v.text, v.key);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.end()), v.bytes) << v.key << " " << v.text;
    EXPECT_EQ(Unscrambled(s, v.key), v.text);
  }
  // All 256 byte values, zero included, must survive the way there and back with the default key,
  // so the functions may not stop at a zero byte.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(Unscrambled(Scrambled(all)), all);
  EXPECT_EQ(Scrambled("\xFF", "1"), "\xFF");
  EXPECT_TRUE(ValidScrambleKey(kDefaultScrambleKey));
  EXPECT_EQ(std::strlen(kDefaultScrambleKey), 8u);
  // A letter among the digits and an empty key are both refused.
  EXPECT_FALSE(ValidScrambleKey("12a4"));
  EXPECT_FALSE(ValidScrambleKey(""));
}

// The declared encoding makes TinyXML work byte by byte, so the byte E1 stays as it is and the
// reference &#237; becomes the single byte ED. In UTF-8 mode the reference would become two bytes.
TEST(SchemaRows, TextsAreTheFilesBytes) {
  Database db = ParseSchemaText(
      "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<database name=\"X\" number=\"30\"><table name=\"T\">"
      "<field name=\"A\" type=\"c\" length=\"6\"/><row A=\"\xE1rv&#237;\"/><row A=\"a b&amp;\"/></table></database>",
      "t.xml");
  std::vector<TableRows> rows = EncodeAllRows(db, db);
  ASSERT_EQ(rows[0].records.size(), 2u);
  EXPECT_EQ(rows[0].records[0], (std::vector<uint8_t>{0xE1, 'r', 'v', 0xED, 0, 0}));
  // The blank inside the value is kept, &amp; counts as the one byte it stands for, and two zeros
  // fill the field up to 6.
  EXPECT_EQ(rows[0].records[1], (std::vector<uint8_t>{'a', ' ', 'b', '&', 0, 0}));
}
