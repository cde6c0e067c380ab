// Schema and row files (XML), the description image and its checks.
#include "schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

namespace rdz::schema {

namespace {

// An empty file name stands for a stored image, which has no source file. Other errors read like
// items.xml:3:5: message.
std::string FormatWhat(const Position& pos, const std::string& message) {
  std::string s = pos.file.empty() ? std::string("<image>") : pos.file;
  s += ':' + std::to_string(pos.line) + ':' + std::to_string(pos.column) + ": " + message;
  return s;
}

[[noreturn]] void Fail(const Position& pos, const std::string& message) { throw SchemaError(pos, message); }

Position At(const std::string& file, const TiXmlBase* node) { return Position{file, node->Row(), node->Column()}; }

// --- little-endian writers and readers -----------------------------------------

void Put16(std::vector<uint8_t>& out, size_t at, int32_t v) {
  // Writes in place, so out must already reach at + 2. The cast keeps the low 16 bits: 300 becomes
  // 2C 01. Values above 32767 would come back negative from Get16.
  uint16_t u = static_cast<uint16_t>(v);
  out[at] = static_cast<uint8_t>(u & 0xFF);
  out[at + 1] = static_cast<uint8_t>(u >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t u) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

// Builds the unsigned value first and then copies its bits into a signed one, so FF FF reads as
// -1. CheckImage relies on that sign to refuse counts with the top bit set.
int16_t Get16(const uint8_t* p) {
  uint16_t u = static_cast<uint16_t>(p[0] | (p[1] << 8));
  int16_t v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}


// --- small text helpers ---------------------------------------------------------

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs a character that passed IsHexDigit; anything else falls into the last line and yields a
// meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool HasHexPrefix(std::string_view s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

// Decimal (optionally negative) or 0x hex; false when it is neither or too large.
bool ParseInteger(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  std::from_chars_result r;
  // from_chars takes no 0x prefix, so the digits start at b + 2. Testing them beforehand also
  // refuses a bare 0x and forms such as 0x-5.
  if (HasHexPrefix(s)) {
    if (s.size() == 2 || !std::all_of(b + 2, e, IsHexDigit)) return false;
    uint64_t u = 0;
    r = std::from_chars(b + 2, e, u, 16);
    // The hex value is read unsigned, so one above the int64_t maximum, such as
    // 0x8000000000000000, is refused here instead of turning negative in the cast.
    if (r.ec != std::errc() || r.ptr != e || u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  // One leading minus is allowed; a plus sign, blanks and a minus without digits are refused.
  const char* digits = (*b == '-') ? b + 1 : b;
  if (digits == e || !std::all_of(digits, e, [](char c) { return c >= '0' && c <= '9'; })) return false;
  // On overflow from_chars reports an error and leaves out unchanged.
  r = std::from_chars(b, e, out, 10);
  return r.ec == std::errc() && r.ptr == e;
}

bool ParseIntIn(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
  // out is also written when the number parses but misses the range, so callers may use it just
  // after a true answer.
  return ParseInteger(s, out) && out >= lo && out <= hi;
}

// Error texts show at most this much of a value taken from the file.
constexpr size_t kShownBytes = 80;

// A name or value of the file for an error text: cut after kShownBytes, with
// its length.
std::string Shown(std::string_view s) {
  if (s.size() <= kShownBytes) return std::string(s);
  return std::string(s.substr(0, kShownBytes)) + "... (" + std::to_string(s.size()) + " bytes)";
}

// Cuts like Shown, but closes the quotes before the length, so the byte count cannot be taken for
// part of the value.
std::string Quote(std::string_view s) {
  if (s.size() <= kShownBytes) return "\"" + std::string(s) + "\"";
  return "\"" + std::string(s.substr(0, kShownBytes)) + "...\" (" + std::to_string(s.size()) + " bytes)";
}

// 0 means that the letter alone fixes no size: 'c' carries its own length and 'k' occupies no
// record bytes.
int32_t TypeSize(char type) {
  switch (type) {
    case 's': return 2;
    case 'i': case 'l': case 'd': case 'f': return 4;
    case 'F': return 8;
    default: return 0;
  }
}

// Needs type, length and the unsigned and blob marks to be set already. A given SQL type is kept,
// but sqlLength is worked out in either case: a text of length 10 gets 9, since its zero byte does
// not count.
void ResolveSqlDefaults(Field& f, bool sqlTypeGiven) {
  if (!sqlTypeGiven) {
    switch (f.type) {
      case 'c': f.sqlType = f.length == 1 ? kSqlInteger : kSqlText; break;
      case 's': case 'i': f.sqlType = kSqlInteger; break;
      case 'l': f.sqlType = f.blob ? kSqlBlob : kSqlInteger; break;
      case 'd': f.sqlType = kSqlAddress; break;
      case 'f': case 'F': f.sqlType = kSqlReal; break;
      default: f.sqlType = 0; break;
    }
  }
  if (f.IsText()) f.sqlLength = f.length - 1;
  else if (f.IsRaw()) f.sqlLength = f.length;
  else f.sqlLength = 0;
}

// --- the XML reader -------------------------------------------------------------

class Reader {
 public:
  // The name is stored before any parsing because error positions take it from db_.file.
  explicit Reader(std::string file) { db_.file = std::move(file); }

  // Takes the file's bytes; they are released once parsed.
  Database Read(std::string&& text) {
    // The parser takes a C string and would stop at a zero byte, silently dropping what follows
    // it.
    if (size_t at = text.find('\0'); at != std::string::npos) Fail(OffsetPos(text, at), "the file holds a zero byte");
    // The parser recurses once per level: a deep file must not reach it.
    size_t deep = 0;
    if (NestingDepth(text, kMaxNesting, &deep) > kMaxNesting)
      Fail(OffsetPos(text, deep), "elements nest deeper than " + std::to_string(kMaxNesting) + " levels");
    // A multi-byte sequence cut by the end makes the parser step past the
    // terminator; it lands on this padding.
    text.append(4, '\0');
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    // Swapping with an empty string gives the buffer back; clear() would keep it allocated while
    // the tree is being read.
    std::string().swap(text);
    if (doc.Error()) {
      Fail(Position{db_.file, doc.ErrorRow(), doc.ErrorCol()},
           std::string("not well-formed XML: ") + (doc.ErrorDesc() ? doc.ErrorDesc() : "parse error"));
    }
    const TiXmlElement* root = nullptr;
    // TinyXML lets several nodes stand at the top level, so the rule of one root element is
    // enforced here. Declarations and comments may surround it.
    for (const TiXmlNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
      if (n->ToDeclaration() || n->ToComment()) continue;
      const TiXmlElement* e = n->ToElement();
      if (!e) Fail(At(db_.file, n), "unexpected content outside the <database> element");
      if (root) Fail(At(db_.file, e), "a second root element <" + Shown(e->Value()) + ">");
      root = e;
    }
    if (!root) Fail(Position{db_.file, 1, 1}, "no <database> element");
    ReadDatabase(root);
    // Moves the result out of the member, which leaves the Reader empty: one Reader serves one
    // Read.
    return std::move(db_);
  }

 private:
  Database db_;

  Position Pos(const TiXmlBase* n) const { return At(db_.file, n); }

  // 1-based line and column (in bytes) of a byte offset.
  Position OffsetPos(const std::string& text, size_t at) const {
    Position pos{db_.file, 1, 1};
    size_t lineStart = 0;
    for (size_t i = 0; i < at; ++i)
      if (text[i] == '\n') {
        ++pos.line;
        lineStart = i + 1;
      }
    pos.column = static_cast<int>(at - lineStart + 1);
    return pos;
  }

  // Refuses attributes not in the list; answers the attribute with that name or null.
  void CheckAttributes(const TiXmlElement* e, std::initializer_list<const char*> allowed) {
    // Names are compared with case, so Name is unknown where name is allowed. The first unknown
    // attribute ends the reading.
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      bool ok = false;
      for (const char* name : allowed) ok = ok || std::strcmp(name, a->Name()) == 0;
      if (!ok) Fail(Pos(a), "unknown attribute " + Quote(a->Name()) + " of <" + Shown(e->Value()) + ">");
    }
  }

  static const TiXmlAttribute* Attr(const TiXmlElement* e, const char* name) {
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
      if (std::strcmp(a->Name(), name) == 0) return a;
    return nullptr;
  }

  const TiXmlAttribute* Required(const TiXmlElement* e, const char* name) {
    const TiXmlAttribute* a = Attr(e, name);
    if (!a) Fail(Pos(e), "<" + Shown(e->Value()) + "> needs the attribute \"" + name + "\"");
    return a;
  }

  // Answers the name in upper case, so that names stored from the file have one form however they
  // were written.
  std::string Name(const TiXmlAttribute* a, const char* what) {
    std::string v = a->ValueStr();
    if (!ValidName(v)) Fail(Pos(a), std::string("bad ") + what + " name " + Quote(v) +
                                        " (1-31 of A-Z a-z 0-9 _, not starting with a digit)");
    return Upper(v);
  }

  // A missing attribute counts as 0; other spellings, such as true or an empty value, are refused.
  bool Flag(const TiXmlAttribute* a) {
    if (!a) return false;
    if (a->ValueStr() == "1") return true;
    if (a->ValueStr() == "0") return false;
    Fail(Pos(a), Quote(a->Name()) + " must be 0 or 1");
  }

  // Stray text between elements would otherwise go unnoticed, because the loops over child
  // elements step over it. Comments are allowed.
  void CheckOnlyElements(const TiXmlElement* e) {
    for (const TiXmlNode* n = e->FirstChild(); n; n = n->NextSibling()) {
      if (n->ToComment() || n->ToElement()) continue;
      Fail(Pos(n), "unexpected content in <" + Shown(e->Value()) + ">");
    }
  }

  void ReadDatabase(const TiXmlElement* e) {
    db_.pos = Pos(e);
    if (std::strcmp(e->Value(), "database") != 0)
      Fail(Pos(e), "the root element must be <database>, not <" + Shown(e->Value()) + ">");
    CheckAttributes(e, {"name", "number", "version"});
    db_.name = Name(Required(e, "name"), "database");
    if (const TiXmlAttribute* a = Attr(e, "number")) {
      int64_t n = 0;
      if (!ParseIntIn(a->ValueStr(), 1, std::numeric_limits<int32_t>::max(), n))
        Fail(Pos(a), "bad database number " + Quote(a->ValueStr()) + " (1-2147483647)");
      db_.number = static_cast<int32_t>(n);
      // The name and the number 19 belong together in both directions. The test runs just when a
      // number is given, so SYSDB without one passes.
      if (db_.number == kSysdbNumber && db_.name != "SYSDB") Fail(Pos(a), "number 19 belongs to SYSDB");
      if (db_.number != kSysdbNumber && db_.name == "SYSDB") Fail(Pos(a), "SYSDB has the number 19");
    }
    if (const TiXmlAttribute* a = Attr(e, "version")) ReadVersion(a);
    CheckOnlyElements(e);
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
      std::string tag = c->Value();
      if (tag == "table") ReadTable(c);
      else if (tag == "counter") ReadCounter(c);
      else if (tag == "fileblob") ReadFileBlob(c);
      else Fail(Pos(c), "unknown element <" + Shown(tag) + "> in <database>");
    }
    // Runs after the last child because a counter may stand before the table it names.
    Finish();
  }

  void ReadVersion(const TiXmlAttribute* a) {
    const std::string& v = a->ValueStr();
    int32_t parts[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      size_t dot = v.find('.', start);
      // The first three parts must be followed by a dot and the fourth must not: 1.2.3 fails at
      // the third part and 1.2.3.4.5 at the fourth.
      if ((i < 3) != (dot != std::string::npos)) Fail(Pos(a), "bad version " + Quote(v) + " (major.minor.sub.build)");
      std::string_view part(v.data() + start, (i < 3 ? dot : v.size()) - start);
      int64_t n = 0;
      // ParseInteger also takes hex and a minus sign. The range test would stop -1 but not -0,
      // hence the separate test of the first character.
      if (part.empty() || HasHexPrefix(part) || part[0] == '-' ||
          !ParseIntIn(part, 0, std::numeric_limits<int32_t>::max(), n))
        Fail(Pos(a), "bad version " + Quote(v) + " (major.minor.sub.build)");
      parts[i] = static_cast<int32_t>(n);
      // After the fourth part dot is npos and this wraps to 0, but the loop ends and start is not
      // used again.
      start = dot + 1;
    }
    std::copy(std::begin(parts), std::end(parts), db_.version);
    db_.hasVersion = true;
  }

  void ReadTable(const TiXmlElement* e) {
    CheckAttributes(e, {"name"});
    Table t;
    t.pos = Pos(e);
    t.name = Name(Required(e, "name"), "table");
    if (db_.FindTable(t.name) >= 0) Fail(t.pos, "a second table named " + t.name);
    // Tested before the table is added, so the thousandth still passes and the next one fails.
    if (db_.tables.size() >= static_cast<size_t>(kMaxTables)) Fail(t.pos, "more than 1000 tables");
    CheckOnlyElements(e);
    // Key components may name fields declared after the key: resolved below.
    std::vector<std::pair<const TiXmlAttribute*, std::vector<std::string>>> keyParts;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
      std::string tag = c->Value();
      if (tag == "field") {
        ReadField(c, t);
      } else if (tag == "key") {
        // ReadKey adds the key to t.fields and answers its component names, so keyParts keeps the
        // order in which the keys stand in t.fields.
        keyParts.emplace_back(ReadKey(c, t));
      } else if (tag == "row") {
        ReadRow(c, t);
      } else {
        Fail(Pos(c), "unknown element <" + Shown(tag) + "> in <table>");
      }
      if (t.fields.size() > static_cast<size_t>(kMaxDescriptors))
        Fail(Pos(c), "table " + t.name + " has more than 1000 fields and keys");
    }
    // Pairs the n-th key of t.fields with the n-th entry of keyParts; this holds as long as both
    // grow together in the loop above.
    size_t k = 0;
    for (Field& f : t.fields) {
      if (!f.IsKey()) continue;
      const auto& [attr, names] = keyParts[k++];
      for (const std::string& n : names) {
        // Components are positions in t.fields, keys included. With ID, then key K over "NAME ID",
        // then NAME, K gets 2, 0. The order is kept, since it is the sort order of the key.
        int32_t at = t.FindField(n);
        if (at < 0 || t.fields[at].IsKey())
          Fail(Pos(attr), "key " + f.name + ": " + Quote(n) + " is not a value field of table " + t.name);
        if (std::find(f.components.begin(), f.components.end(), at) != f.components.end())
          Fail(Pos(attr), "key " + f.name + " names " + Upper(n) + " twice");
        f.components.push_back(at);
      }
    }
    // A table with nothing but rows stays undefined; it stands for a table that exists already and
    // whose layout comes from elsewhere.
    t.defined = !t.fields.empty();
    if (t.defined && std::none_of(t.fields.begin(), t.fields.end(), [](const Field& f) { return f.IsValue(); }))
      Fail(t.pos, "table " + t.name + " has no value field");
    db_.tables.push_back(std::move(t));
  }

  // Value fields and keys share one set of names, because FindField searches both.
  void CheckNewName(const Table& t, const std::string& name, const TiXmlElement* e) {
    if (t.FindField(name) >= 0) Fail(Pos(e), "table " + t.name + " has a second field or key named " + name);
  }

  void NoContent(const TiXmlElement* e) {
    // Even a comment inside counts as content here, unlike in CheckOnlyElements.
    if (e->FirstChild()) Fail(Pos(e->FirstChild()), "<" + Shown(e->Value()) + "> has no content");
  }

  void ReadField(const TiXmlElement* e, Table& t) {
    CheckAttributes(e, {"name", "type", "length", "key", "unsigned", "blob", "sqltype", "precision"});
    NoContent(e);
    Field f;
    f.pos = Pos(e);
    f.name = Name(Required(e, "name"), "field");
    CheckNewName(t, f.name, e);
    const TiXmlAttribute* type = Required(e, "type");
    const std::string& tv = type->ValueStr();
    // The size test comes first, so tv[0] exists when it is looked up. The letter k is not in the
    // list: keys come from <key> elements.
    if (tv.size() != 1 || std::string_view("csilfFd").find(tv[0]) == std::string_view::npos)
      Fail(Pos(type), "bad type " + Quote(tv) + " of field " + f.name + " (one of c s i l f F d)");
    f.type = tv[0];
    const TiXmlAttribute* length = Attr(e, "length");
    if (f.type == 'c') {
      if (!length) Fail(f.pos, "field " + f.name + " of type c needs a length");
      int64_t n = 0;
      if (!ParseIntIn(length->ValueStr(), 1, kMaxCharLength, n))
        Fail(Pos(length), "bad length " + Quote(length->ValueStr()) + " of field " + f.name + " (1-32000)");
      f.length = static_cast<int32_t>(n);
    } else {
      f.length = TypeSize(f.type);
      int64_t n = 0;
      // The type fixes the size, so a length is optional and must agree when given: type s takes 2
      // and refuses 4.
      if (length && (!ParseInteger(length->ValueStr(), n) || n != f.length))
        Fail(Pos(length), "field " + f.name + " of type " + tv + " has the length " + std::to_string(f.length));
    }
    if (const TiXmlAttribute* k = Attr(e, "key")) {
      const std::string& kv = k->ValueStr();
      if (kv != "n" && kv != "u" && kv != "d") Fail(Pos(k), "bad key kind " + Quote(kv) + " (n, u or d)");
      f.keyKind = kv[0];
    }
    if (const TiXmlAttribute* u = Attr(e, "unsigned")) {
      f.isUnsigned = Flag(u);
      if (f.isUnsigned && std::string_view("csil").find(f.type) == std::string_view::npos)
        Fail(Pos(u), "unsigned is only for types c, s, i and l");
    }
    if (const TiXmlAttribute* b = Attr(e, "blob")) {
      f.blob = Flag(b);
      if (f.blob && f.type != 'l') Fail(Pos(b), "blob is only for type l");
    }
    // Keeps a given sqltype of 0 apart from a missing one, which gets its default from the field
    // type.
    bool sqlTypeGiven = false;
    if (const TiXmlAttribute* s = Attr(e, "sqltype")) {
      int64_t n = 0;
      if (!ParseIntIn(s->ValueStr(), 0, std::numeric_limits<int32_t>::max(), n))
        Fail(Pos(s), "bad sqltype " + Quote(s->ValueStr()));
      f.sqlType = static_cast<int32_t>(n);
      sqlTypeGiven = true;
    }
    if (const TiXmlAttribute* p = Attr(e, "precision")) {
      int64_t n = 0;
      if (!ParseIntIn(p->ValueStr(), 0, std::numeric_limits<int16_t>::max(), n))
        Fail(Pos(p), "bad precision " + Quote(p->ValueStr()));
      f.precision = static_cast<int32_t>(n);
    }
    ResolveSqlDefaults(f, sqlTypeGiven);
    // Fields are packed in the order of declaration without alignment gaps. A 'c' of length 10, an
    // 's' and an 'i' get places 0, 10 and 12, and the record is 16 bytes long. Moving a field in
    // the file therefore changes the layout.
    f.place = t.recordLength;
    if (static_cast<int64_t>(t.recordLength) + f.length > kMaxRecordLength)
      Fail(f.pos, "table " + t.name + " is longer than " + std::to_string(kMaxRecordLength) + " bytes");
    t.recordLength += f.length;
    t.fields.push_back(std::move(f));
  }

  // A key takes a descriptor number but no record bytes, so recordLength stays as it is. Its
  // components stay empty until ReadTable resolves the names; the attribute is answered along with
  // them to give those errors a position.
  std::pair<const TiXmlAttribute*, std::vector<std::string>> ReadKey(const TiXmlElement* e, Table& t) {
    CheckAttributes(e, {"name", "kind", "fields"});
    NoContent(e);
    Field f;
    f.pos = Pos(e);
    f.type = 'k';
    f.length = 0;
    f.name = Name(Required(e, "name"), "key");
    CheckNewName(t, f.name, e);
    const TiXmlAttribute* kind = Required(e, "kind");
    if (kind->ValueStr() != "u" && kind->ValueStr() != "d")
      Fail(Pos(kind), "bad key kind " + Quote(kind->ValueStr()) + " (u or d)");
    f.keyKind = kind->ValueStr()[0];
    const TiXmlAttribute* fields = Required(e, "fields");
    std::vector<std::string> names;
    // Splits at runs of white space. A comma is no separator: it stays part of the name, which
    // then matches no field.
    std::istringstream in(fields->ValueStr());
    for (std::string n; in >> n;) names.push_back(n);
    if (names.empty()) Fail(Pos(fields), "key " + f.name + " names no field");
    t.fields.push_back(std::move(f));
    return {fields, std::move(names)};
  }

  // Keeps names and values as text, because fields may follow later in the file or belong to a
  // table that exists already. EncodeRow does the checking once the layout is known.
  void ReadRow(const TiXmlElement* e, Table& t) {
    NoContent(e);
    Row r;
    r.pos = Pos(e);
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
      // Compared without case, since ID and id would name the same field.
      for (const RowValue& v : r.values)
        if (EqualNoCase(v.field, a->Name())) Fail(Pos(a), "field " + Shown(Upper(a->Name())) + " given twice");
      r.values.push_back(RowValue{a->Name(), a->ValueStr(), Pos(a)});
    }
    t.rows.push_back(std::move(r));
  }

  void ReadCounter(const TiXmlElement* e) {
    CheckAttributes(e, {"name", "table", "field", "last"});
    NoContent(e);
    Counter c;
    c.pos = Pos(e);
    const TiXmlAttribute* name = Required(e, "name");
    c.name = name->ValueStr();
    if (!ValidLongName(c.name)) Fail(Pos(name), "bad counter name " + Quote(c.name) + " (1-63 printable bytes)");
    // Counter names keep their case, unlike table and field names, so the search for a second one
    // has to ignore it.
    for (const Counter& o : db_.counters)
      if (EqualNoCase(o.name, c.name)) Fail(Pos(name), "a second counter named " + c.name);
    c.table = Name(Required(e, "table"), "table");
    c.field = Name(Required(e, "field"), "field");
    if (const TiXmlAttribute* last = Attr(e, "last")) {
      if (!ParseIntIn(last->ValueStr(), 0, std::numeric_limits<int32_t>::max(), c.last))
        Fail(Pos(last), "bad last value " + Quote(last->ValueStr()) + " (0-2147483647)");
      // Tells a given last value of 0 from a missing one.
      c.hasLast = true;
    }
    db_.counters.push_back(std::move(c));
  }

  void ReadFileBlob(const TiXmlElement* e) {
    CheckAttributes(e, {"alias", "id"});
    NoContent(e);
    FileBlob b;
    b.pos = Pos(e);
    const TiXmlAttribute* alias = Required(e, "alias");
    b.alias = alias->ValueStr();
    // ValidLongName allows 63 bytes, so the tighter limit of 31 is tested separately.
    if (b.alias.empty() || b.alias.size() > 31 || !ValidLongName(b.alias))
      Fail(Pos(alias), "bad file blob alias " + Quote(b.alias) + " (1-31 printable bytes)");
    for (const FileBlob& o : db_.fileBlobs)
      if (EqualNoCase(o.alias, b.alias)) Fail(Pos(alias), "a second file blob " + Quote(b.alias));
    const TiXmlAttribute* id = Required(e, "id");
    int64_t n = 0;
    if (!ParseIntIn(id->ValueStr(), 1, std::numeric_limits<int32_t>::max(), n))
      Fail(Pos(id), "bad file blob id " + Quote(id->ValueStr()) + " (1-2147483647)");
    b.id = static_cast<int32_t>(n);
    db_.fileBlobs.push_back(std::move(b));
  }

  void Finish() {
    // Past this point the file has to define its whole database: tables need fields and counters
    // need a matching field. The closing call encodes the rows against the file's own tables and
    // drops the result, so a bad value is reported while reading.
    if (!db_.HasDefinitions()) return;  // rows for an existing database: checked by the store
    size_t descriptors = 0, keyDescs = 0;
    for (const Table& t : db_.tables) {
      if (!t.defined) Fail(t.pos, "table " + t.name + " has no fields");
      descriptors += t.fields.size();
      for (const Field& f : t.fields) keyDescs += f.components.size();
    }
    // The image stores these totals as signed 16-bit counts, so 32767 is the most it can hold.
    if (descriptors > 32767) Fail(db_.pos, "more than 32767 fields and keys in the database");
    if (keyDescs > 32767) Fail(db_.pos, "more than 32767 key components in the database");
    for (const Counter& c : db_.counters) {
      int32_t ti = db_.FindTable(c.table);
      if (ti < 0) Fail(c.pos, "counter " + c.name + ": no table " + c.table);
      const Table& t = db_.tables[ti];
      int32_t fi = t.FindField(c.field);
      if (fi < 0 || t.fields[fi].IsKey()) Fail(c.pos, "counter " + c.name + ": no field " + c.table + "." + c.field);
      char type = t.fields[fi].type;
      if (type != 's' && type != 'i' && type != 'l' && type != 'd')
        Fail(c.pos, "counter " + c.name + ": " + c.table + "." + c.field + " is not an integer field");
    }
    (void)EncodeAllRows(db_, db_);
  }
};

// --- row values -----------------------------------------------------------------

void EncodeValue(const Field& f, const RowValue& v, uint8_t* out) {
  // out must point to f.length bytes already set to zero, since short texts and raw values write
  // just their own bytes. EncodeRow provides that. bad() throws, so the code after a failed test
  // does not run.
  const std::string& s = v.text;
  auto bad = [&](const std::string& why) {
    Fail(v.pos, "value " + Quote(s) + " does not fit field " + f.name + ": " + why);
  };
  if (f.type == 'c') {
    if (f.IsChar()) {
      if (s.empty()) { out[0] = 0; return; }
      // A single character stands for its own byte, so "5" stores 0x35, while "0x5" in the next
      // case stores 5.
      if (s.size() == 1) { out[0] = static_cast<uint8_t>(s[0]); return; }
      if (HasHexPrefix(s) && s.size() <= 4 && s.size() > 2 && std::all_of(s.begin() + 2, s.end(), IsHexDigit)) {
        out[0] = static_cast<uint8_t>(s.size() == 3 ? HexValue(s[2]) : HexValue(s[2]) * 16 + HexValue(s[3]));
        return;
      }
      bad("one character, 0xNN or empty");
    }
    if (f.IsRaw()) {
      std::string_view h(s);
      // The prefix is optional. In a 4-byte field 0A1B gives 0A 1B 00 00, an empty value leaves
      // zeros, and 0A1 fails for its odd digit count.
      if (HasHexPrefix(h)) h.remove_prefix(2);
      if (h.size() % 2 != 0 || !std::all_of(h.begin(), h.end(), IsHexDigit)) bad("an even number of hex digits");
      if (h.size() / 2 > static_cast<size_t>(f.length)) bad("more than " + std::to_string(f.length) + " bytes");
      for (size_t i = 0; i < h.size() / 2; ++i)
        out[i] = static_cast<uint8_t>(HexValue(h[2 * i]) * 16 + HexValue(h[2 * i + 1]));
      return;
    }
    if (s.find('\0') != std::string::npos) bad("a zero byte");
    // One byte is held back so that the text keeps its closing zero, which is already in the
    // buffer.
    if (s.size() > static_cast<size_t>(f.length - 1)) bad("longer than " + std::to_string(f.length - 1) + " bytes");
    std::memcpy(out, s.data(), s.size());
    return;
  }
  if (f.IsFloat()) {
    double d = 0;
    const char* b = s.data();
    const char* e = s.data() + s.size();
    // from_chars ignores the locale, so the decimal sign is a point. Comparing r.ptr with e
    // refuses leftovers such as 1.5x. Infinity is accepted, NaN is not.
    auto r = std::from_chars(b, e, d, std::chars_format::general);
    if (s.empty() || r.ec != std::errc() || r.ptr != e || std::isnan(d)) bad("not a number");
    if (f.type == 'f') {
      // A finite double beyond the float range, such as 1e39, has to be stopped before the cast,
      // whose result would be undefined. Infinity converts cleanly and is let through.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) bad("out of range");
      float x = static_cast<float>(d);
      // Going through the integer bits makes the byte order little-endian whatever the host uses.
      uint32_t u;
      std::memcpy(&u, &x, 4);
      for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
    } else {
      uint64_t u;
      std::memcpy(&u, &d, 8);
      for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
    }
    return;
  }
  int64_t n = 0;
  if (!ParseInteger(s, n)) bad("not a number");
  int64_t lo, hi;
  // Type 'd' is unsigned by nature and needs no mark.
  bool unsignedValue = f.isUnsigned || f.type == 'd';
  if (f.type == 's') {
    lo = unsignedValue ? 0 : std::numeric_limits<int16_t>::min();
    hi = unsignedValue ? std::numeric_limits<uint16_t>::max() : std::numeric_limits<int16_t>::max();
  } else {
    lo = unsignedValue ? 0 : std::numeric_limits<int32_t>::min();
    hi = unsignedValue ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<int32_t>::max();
  }
  // n, lo and hi are 64 bits wide, so -1 for an unsigned field is refused here and does not wrap
  // to 4294967295.
  if (n < lo || n > hi) bad("out of range " + std::to_string(lo) + ".." + std::to_string(hi));
  uint64_t u = static_cast<uint64_t>(n);
  // Writes the low f.length bytes of the two's complement form: -2 in an 's' field becomes FE FF.
  for (int i = 0; i < f.length; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

// The base class is built before the members, so FormatWhat reads pos before it is moved into
// pos_. what() carries the location, message_ the bare text.
SchemaError::SchemaError(Position pos, const std::string& message)
    : std::runtime_error(FormatWhat(pos, message)), pos_(std::move(pos)), message_(message) {}

// Finds keys as well as value fields; callers that need a value field have to test IsKey on the
// result.
int32_t Table::FindField(std::string_view name) const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (EqualNoCase(fields[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

// The first descriptor of kind 'u' wins, whether field or key. BuildModel picks its primary key by
// the same rule.
int32_t Table::PrimaryKey() const {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].keyKind == 'u') return static_cast<int32_t>(i);
  return -1;
}

int32_t Database::FindTable(std::string_view name) const {
  for (size_t i = 0; i < tables.size(); ++i)
    if (EqualNoCase(tables[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

// A counter counts as a definition even without a table that has fields; a version or a file blob
// does not.
bool Database::HasDefinitions() const {
  return !counters.empty() || std::any_of(tables.begin(), tables.end(), [](const Table& t) { return t.defined; });
}

Database ParseSchemaText(std::string_view text, const std::string& sourceName) {
  // Works on a copy, because Read pads the text and then releases it.
  return Reader(sourceName).Read(std::string(text));
}

Database ParseSchemaFile(const std::string& path) {
  // Not blocking on a FIFO or a device: only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Position 0:0 marks errors that concern the file as a whole and no place in it.
  if (fd < 0) Fail(Position{path, 0, 0}, "cannot open the file");
  // Closes the descriptor on each way out, including the exceptions thrown by Fail and by the
  // reader.
  struct FdGuard {
    int fd;
    ~FdGuard() { ::close(fd); }
  } guard{fd};
  struct stat st;
  // Asks the open descriptor, not the path, so the type check concerns the very file that is read
  // below.
  if (::fstat(fd, &st) != 0) Fail(Position{path, 0, 0}, "cannot read the file");
  if (!S_ISREG(st.st_mode)) Fail(Position{path, 0, 0}, "not a regular file");
  std::string text;
  // Leaves room for the padding Read appends, so a file that does not grow meanwhile fits without
  // a second allocation.
  text.reserve(static_cast<size_t>(st.st_size) + 5);
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the call is
    // repeated. The loop trusts the end of the file, not st_size.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(Position{path, 0, 0}, "cannot read the file");
    if (n == 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return Reader(path).Read(std::move(text));
}

void RequireRowsOnly(const Database& file) {
  const std::string exists = "database " + file.name + " exists: a file may only add rows to it";
  for (const Table& t : file.tables)
    if (t.defined) Fail(t.fields.front().pos, exists);
  if (!file.counters.empty()) Fail(file.counters.front().pos, exists);
  if (file.hasVersion) Fail(file.pos, exists + " (no version)");
}

std::vector<uint8_t> EncodeRow(const Table& table, const Row& row) {
  // Fields the row does not name stay zero, which reads as the number 0 or an empty text.
  std::vector<uint8_t> record(static_cast<size_t>(table.recordLength), 0);
  std::vector<bool> seen(table.fields.size(), false);
  for (const RowValue& v : row.values) {
    int32_t at = table.FindField(v.field);
    if (at < 0 || table.fields[at].IsKey())
      Fail(v.pos, "table " + table.name + " has no field " + Quote(v.field));
    // Tracks resolved field numbers, so two spellings of one name are caught here too.
    if (seen[at]) Fail(v.pos, "field " + table.fields[at].name + " given twice");
    seen[at] = true;
    const Field& f = table.fields[at];
    EncodeValue(f, v, record.data() + f.place);
  }
  return record;
}

// target supplies the layout and file the rows; Finish passes the same database for both. The
// first bad row throws, so a caller gets the rows of the whole file or none.
std::vector<TableRows> EncodeAllRows(const Database& target, const Database& file) {
  if (!EqualNoCase(target.name, file.name))
    Fail(file.pos, "the file names database " + file.name + ", not " + target.name);
  // Numbers are compared when both are set; 0 on either side skips the test.
  if (file.number != 0 && target.number != 0 && file.number != target.number)
    Fail(file.pos, "database " + target.name + " has the number " + std::to_string(target.number) + ", not " +
                       std::to_string(file.number));
  std::vector<TableRows> out;
  for (const Table& t : file.tables) {
    int32_t at = target.FindTable(t.name);
    if (at < 0) Fail(t.pos, "database " + target.name + " has no table " + t.name);
    TableRows rows;
    // The index refers to target's tables, which may stand in another order than the file's.
    // records and positions run in parallel, so an error in storing record i can be traced to its
    // line.
    rows.table = at;
    rows.records.reserve(t.rows.size());
    for (const Row& r : t.rows) {
      rows.records.push_back(EncodeRow(target.tables[at], r));
      rows.positions.push_back(r.pos);
    }
    out.push_back(std::move(rows));
  }
  return out;
}

// --- description image ------------------------------------------------------------

std::vector<uint8_t> BuildImage(const Database& db) {
  // Totals come first because the place of each section depends on the sizes of those before it. A
  // name costs one byte more than its text, for the newline.
  size_t nFields = 0, nKeys = 0, textBytes = 0;
  for (const Table& t : db.tables) {
    if (!t.defined) Fail(t.pos, "table " + t.name + " has no fields");
    nFields += t.fields.size();
    textBytes += t.name.size() + 1;
    for (const Field& f : t.fields) {
      nKeys += f.components.size();
      textBytes += f.name.size() + 1;
    }
  }
  if (db.tables.size() > static_cast<size_t>(kMaxTables) || nFields > 32767 || nKeys > 32767)
    Fail(db.pos, "database " + db.name + " is too large for an image");
  const size_t nTables = db.tables.size();
  // Sections follow one another: file records, table records, field records, key records, names.
  // Sets, members and sorts are not written; their counts stay 0 from the zero-filled buffer, so
  // CheckImage computes the same offsets.
  const size_t fileAt = kHeaderSize;
  const size_t tableAt = fileAt + kFileDescSize * nTables;
  const size_t fieldAt = tableAt + kTableDescSize * nTables;
  const size_t keyAt = fieldAt + kFieldDescSize * nFields;
  const size_t namesAt = keyAt + kKeyDescSize * nKeys;
  std::vector<uint8_t> img(namesAt + textBytes, 0);

  std::memcpy(img.data(), "RDZ1", 4);
  Put16(img, 8, static_cast<int32_t>(nTables));
  Put16(img, 10, static_cast<int32_t>(nTables));
  Put16(img, 12, static_cast<int32_t>(nFields));
  Put16(img, 20, static_cast<int32_t>(nKeys));

  // g and k number fields and key components across the whole database, not per table; text is the
  // write position among the names.
  size_t g = 0, k = 0, text = namesAt;
  for (size_t ti = 0; ti < nTables; ++ti) {
    const Table& t = db.tables[ti];
    std::string fileName = db.name + "." + t.name;
    // Two names of 31 characters and the dot make 63 bytes. Cutting at 49 leaves byte 49 zero, and
    // CheckImage looks for a zero in the first 50.
    if (fileName.size() > 49) fileName.resize(49);
    size_t fd = fileAt + kFileDescSize * ti;
    std::memcpy(img.data() + fd, fileName.data(), fileName.size());
    img[fd + 51] = 'd';
    Put32(img, fd + 52, static_cast<uint32_t>(db.number));
    Put16(img, fd + 56, static_cast<int32_t>(ti));

    size_t td = tableAt + kTableDescSize * ti;
    // Offsets in the image count from kDataStart, while Field::place counts from 0; ReadImage
    // subtracts the start again.
    Put16(img, td + 2, kDataStart + t.recordLength);
    Put16(img, td + 4, kDataStart);
    Put16(img, td + 6, static_cast<int32_t>(g));

    // Components are relative to their table, the image wants database-wide numbers: in a table
    // whose fields start at 12, component 2 becomes 14.
    const size_t first = g;
    for (const Field& f : t.fields) {
      size_t at = fieldAt + kFieldDescSize * g;
      img[at] = static_cast<uint8_t>(f.keyKind);
      img[at + 1] = static_cast<uint8_t>(f.type);
      Put16(img, at + 2, f.IsKey() ? 0 : f.length);
      // For a key this slot holds the number of its first key record, so it has to be written
      // before the loop below advances k.
      Put16(img, at + 14, f.IsKey() ? static_cast<int32_t>(k) : kDataStart + f.place);
      Put16(img, at + 16, static_cast<int32_t>(ti));
      Put16(img, at + 18, f.isUnsigned ? kUnsignedFlag : 0);
      for (int32_t c : f.components) {
        size_t kd = keyAt + kKeyDescSize * k++;
        // A key record names its owner and then the component. No length is stored: readers go on
        // until the owner changes, so the records of one key must stay together.
        Put16(img, kd, static_cast<int32_t>(g));
        Put16(img, kd + 2, static_cast<int32_t>(first + static_cast<size_t>(c)));
      }
      ++g;
    }
    std::string name = Upper(t.name);
    std::memcpy(img.data() + text, name.data(), name.size());
    text += name.size();
    img[text++] = '\n';
  }
  // Field names go in a loop of their own because the reader expects the table names first and
  // then the field names, in descriptor order.
  for (const Table& t : db.tables) {
    for (const Field& f : t.fields) {
      std::string name = Upper(f.name);
      std::memcpy(img.data() + text, name.data(), name.size());
      text += name.size();
      img[text++] = '\n';
    }
  }
  return img;
}

namespace {

// CheckImage fills in the counts, offsets and names, and ReadImage uses them. They may be relied
// on just after CheckImage answered an empty string, since a refused image leaves them half
// filled.
struct ImageView {
  int32_t files = 0, tables = 0, fields = 0, sets = 0, members = 0, sorts = 0, keys = 0;
  size_t fileAt = 0, tableAt = 0, fieldAt = 0, keyAt = 0, namesAt = 0;
  std::vector<std::string> tableNames, fieldNames;
};

// Answers "" when the image passes, else the reason.
std::string CheckImage(const uint8_t* data, size_t length, ImageView& v) {
  if (!data) return "no image";
  if (length < kHeaderSize) return "shorter than its header";
  int32_t counts[7];
  // The seven counts are read in the order in which they are assigned below. A negative one must
  // go before the sums, where the cast to size_t would make it huge.
  for (int i = 0; i < 7; ++i) {
    counts[i] = Get16(data + 8 + 2 * i);
    if (counts[i] < 0) return "a negative count in the header";
  }
  v.files = counts[0]; v.tables = counts[1]; v.fields = counts[2];
  v.sets = counts[3]; v.members = counts[4]; v.sorts = counts[5]; v.keys = counts[6];
  if (v.tables > kMaxTables) return "more than 1000 tables";
  if (v.files != v.tables) return "not one data file per table";
  v.fileAt = kHeaderSize;
  v.tableAt = v.fileAt + kFileDescSize * static_cast<size_t>(v.files);
  v.fieldAt = v.tableAt + kTableDescSize * static_cast<size_t>(v.tables);
  size_t setAt = v.fieldAt + kFieldDescSize * static_cast<size_t>(v.fields);
  // Set, member and sort records are stepped over without a look at their content; they matter
  // here just for the place of the key records.
  v.keyAt = setAt + kSetDescSize * static_cast<size_t>(v.sets) + kMemberDescSize * static_cast<size_t>(v.members) +
            kSortDescSize * static_cast<size_t>(v.sorts);
  v.namesAt = v.keyAt + kKeyDescSize * static_cast<size_t>(v.keys);
  // From here on the fixed-size records are known to lie inside the buffer, so they are read
  // without further length tests. Numbers found inside them still have to be checked before use as
  // an index.
  if (v.namesAt > length) return "shorter than its header announces";

  // Names: one line per table, then one per field; the last may end the image.
  size_t at = v.namesAt;
  // Answers false when no byte is left. A line without a newline runs to the end of the image, and
  // an empty line gives an empty name, which ValidName refuses.
  auto readName = [&](std::string& out) {
    if (at >= length) return false;
    const uint8_t* nl = static_cast<const uint8_t*>(std::memchr(data + at, '\n', length - at));
    size_t end = nl ? static_cast<size_t>(nl - data) : length;
    out.assign(reinterpret_cast<const char*>(data + at), end - at);
    at = nl ? end + 1 : length;
    return true;
  };
  v.tableNames.resize(static_cast<size_t>(v.tables));
  v.fieldNames.resize(static_cast<size_t>(v.fields));
  for (auto& n : v.tableNames)
    if (!readName(n)) return "names missing";
  for (auto& n : v.fieldNames)
    if (!readName(n)) return "names missing";
  if (at != length) return "bytes after the names";
  // Names must already be in upper case, as BuildImage writes them; lower case is refused, not
  // converted.
  for (const auto* list : {&v.tableNames, &v.fieldNames})
    for (const std::string& n : *list)
      if (!ValidName(n) || n != Upper(n)) return "bad name \"" + n + "\"";
  for (int32_t i = 0; i < v.tables; ++i)
    for (int32_t j = 0; j < i; ++j)
      if (EqualNoCase(v.tableNames[i], v.tableNames[j])) return "two tables named " + v.tableNames[i];

  for (int32_t i = 0; i < v.files; ++i) {
    const uint8_t* fd = data + v.fileAt + kFileDescSize * static_cast<size_t>(i);
    // File record i has to belong to table i, so the two lists run in step.
    if (fd[51] != 'd' || Get16(fd + 56) != i) return "file record " + std::to_string(i) + " is not a data file of its table";
    if (std::memchr(fd, 0, 50) == nullptr) return "file record " + std::to_string(i) + " has no zero byte in its name";
  }

  // Marks the key records claimed by some key, so that leftovers can be found at the end.
  std::vector<bool> keyUsed(static_cast<size_t>(v.keys), false);
  int32_t next = 0;  // first field not yet claimed by a table
  for (int32_t t = 0; t < v.tables; ++t) {
    const uint8_t* td = data + v.tableAt + kTableDescSize * static_cast<size_t>(t);
    int32_t recEnd = Get16(td + 2), dataStart = Get16(td + 4), first = Get16(td + 6);
    const std::string& tn = v.tableNames[t];
    if (dataStart < 0 || dataStart > recEnd) return "table " + tn + ": bad record bounds";
    if (recEnd - dataStart > kMaxRecordLength) return "table " + tn + ": record too long";
    // Field ranges of the tables must join without gap or overlap: if table 0 owns fields 0 to 2,
    // table 1 has to start at 3.
    if (first != next) return "table " + tn + ": fields out of order";
    // The run ends at the first field that names another table, so no count per table is stored. A
    // table without fields gives an empty run.
    int32_t end = first;
    while (end < v.fields && Get16(data + v.fieldAt + kFieldDescSize * static_cast<size_t>(end) + 16) == t) ++end;
    if (end - first > kMaxDescriptors) return "table " + tn + ": more than 1000 fields";
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (int32_t g = first; g < end; ++g) {
      const uint8_t* f = data + v.fieldAt + kFieldDescSize * static_cast<size_t>(g);
      const std::string& fname = v.fieldNames[g];
      char kind = static_cast<char>(f[0]), type = static_cast<char>(f[1]);
      int32_t len = Get16(f + 2), off = Get16(f + 14), flags = Get16(f + 18);
      // Names have to be unique within their table, keys included; another table may use the same
      // name.
      for (int32_t h = first; h < g; ++h)
        if (EqualNoCase(v.fieldNames[h], fname)) return "table " + tn + ": two fields named " + fname;
      if (std::string_view("csilfFdk").find(type) == std::string_view::npos || type == '\0')
        return "field " + fname + ": bad type letter";
      if (kind != 'n' && kind != 'u' && kind != 'd') return "field " + fname + ": bad key kind";
      if (flags != 0 && (flags != kUnsignedFlag || std::string_view("csil").find(type) == std::string_view::npos))
        return "field " + fname + ": bad flags";
      if (type == 'k') {
        if (len != 0 || kind == 'n') return "key " + fname + ": bad length or kind";
        if (off < 0 || off >= v.keys) return "key " + fname + ": no components";
        std::vector<int32_t> comps;
        for (int32_t k = off; k < v.keys; ++k) {
          const uint8_t* kd = data + v.keyAt + kKeyDescSize * static_cast<size_t>(k);
          // The key's run of components ends where a record names another owner.
          if (Get16(kd) != g) break;
          int32_t c = Get16(kd + 2);
          // The range test must come before the next read, which uses c to index the field
          // records.
          if (c < first || c >= end) return "key " + fname + ": a component outside its table";
          char ctype = static_cast<char>(data[v.fieldAt + kFieldDescSize * static_cast<size_t>(c) + 1]);
          if (ctype == 'k') return "key " + fname + ": a component that is a key";
          if (std::find(comps.begin(), comps.end(), c) != comps.end()) return "key " + fname + ": a component twice";
          if (keyUsed[k]) return "key " + fname + ": shared components";
          keyUsed[k] = true;
          comps.push_back(c);
        }
        // Happens when off points at a record owned by a different key.
        if (comps.empty()) return "key " + fname + ": no components";
        continue;
      }
      int32_t want = type == 'c' ? len : TypeSize(type);
      if (type == 'c' ? (len < 1 || len > kMaxCharLength) : len != want) return "field " + fname + ": bad length";
      // Both bounds matter: the start keeps the later subtraction of dataStart from going
      // negative, the end keeps the field inside the record.
      if (off < dataStart || off + len > recEnd) return "field " + fname + ": outside its record";
      spans.emplace_back(off, off + len);
    }
    // Once sorted by start, comparing neighbours is enough. 8-10 and 10-12 just touch and pass;
    // 8-12 and 10-14 overlap. Gaps between fields are allowed.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i].first < spans[i - 1].second) return "table " + tn + ": overlapping fields";
    next = end;
  }
  // Fields remain when their table number is out of range or comes out of turn.
  if (next != v.fields) return "fields of no table";
  if (std::find(keyUsed.begin(), keyUsed.end(), false) != keyUsed.end()) return "key components of no key";
  return "";
}

}  // namespace

bool ValidateImage(const uint8_t* data, size_t length, std::string* why) {
  ImageView v;
  std::string reason = CheckImage(data, length, v);
  // why is overwritten on success too, with an empty string; a null pointer means the caller wants
  // no reason.
  if (why) *why = reason;
  return reason.empty();
}

Database ReadImage(const uint8_t* data, size_t length, const std::string& name, int32_t number) {
  ImageView v;
  // The check is repeated here, since the loops below use numbers from the image as offsets and
  // depend on it. The empty position makes the error name the image as its source.
  std::string reason = CheckImage(data, length, v);
  if (!reason.empty()) Fail(Position{}, "stored dictionary of " + name + ": " + reason);
  Database db;
  db.name = Upper(name);
  db.number = number;
  for (int32_t t = 0; t < v.tables; ++t) {
    const uint8_t* td = data + v.tableAt + kTableDescSize * static_cast<size_t>(t);
    int32_t recEnd = Get16(td + 2), dataStart = Get16(td + 4), first = Get16(td + 6);
    Table table;
    table.name = v.tableNames[t];
    table.recordLength = recEnd - dataStart;
    table.defined = true;
    // Uses the same end of run as CheckImage, so a table gets exactly the fields counted for it
    // there.
    for (int32_t g = first; g < v.fields && Get16(data + v.fieldAt + kFieldDescSize * static_cast<size_t>(g) + 16) == t; ++g) {
      const uint8_t* f = data + v.fieldAt + kFieldDescSize * static_cast<size_t>(g);
      Field field;
      field.name = v.fieldNames[g];
      field.keyKind = static_cast<char>(f[0]);
      field.type = static_cast<char>(f[1]);
      field.length = Get16(f + 2);
      field.isUnsigned = Get16(f + 18) == kUnsignedFlag;
      if (field.IsKey()) {
        for (int32_t k = Get16(f + 14); k < v.keys; ++k) {
          const uint8_t* kd = data + v.keyAt + kKeyDescSize * static_cast<size_t>(k);
          if (Get16(kd) != g) break;
          // Turns the database-wide field number back into one relative to the table: 14 in a
          // table starting at 12 becomes 2.
          field.components.push_back(Get16(kd + 2) - first);
        }
      } else {
        field.place = Get16(f + 14) - dataStart;
      }
      // The image holds no SQL type, so the default is derived, after type, length and the
      // unsigned mark are known.
      ResolveSqlDefaults(field, false);
      table.fields.push_back(std::move(field));
    }
    db.tables.push_back(std::move(table));
  }
  // Rows, counters, version and file blobs are not part of the image, so this database carries
  // definitions of tables alone.
  return db;
}

// --- scrambler ---------------------------------------------------------------------

bool ValidScrambleKey(std::string_view key) {
  return !key.empty() && key.size() <= 255 && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {
void Rotate(uint8_t* bytes, size_t length, std::string_view key, bool right) {
  // Leaves the bytes as they are and keeps the modulo below from dividing by zero.
  if (key.empty()) return;
  for (size_t i = 0; i < length; ++i) {
    // The key repeats over the bytes: with a key of 3 digits, byte 3 uses digit 0 again.
    int d = static_cast<int>(static_cast<signed char>(key[i % key.size()])) - '0';
    if (d <= 0) continue;
    // Digit 8 makes a full turn and changes nothing, 9 acts like 1. Turned right by 1, 0x81
    // becomes 0xC0, and turning left by 1 restores 0x81.
    unsigned r = static_cast<unsigned>(d) % 8;
    unsigned b = bytes[i];
    if (r) b = right ? ((b >> r) | (b << (8 - r))) : ((b << r) | (b >> (8 - r)));
    bytes[i] = static_cast<uint8_t>(b & 0xFF);
  }
}
}  // namespace

// Works in place and starts at the first key digit, so Unscramble needs the same key and the same
// start. A buffer handled in pieces matches the whole just when the pieces begin at multiples of
// the key length.
void Scramble(uint8_t* bytes, size_t length, std::string_view key) { Rotate(bytes, length, key, true); }
void Unscramble(uint8_t* bytes, size_t length, std::string_view key) { Rotate(bytes, length, key, false); }

std::string Scrambled(std::string_view text, std::string_view key) {
  std::string s(text);
  Scramble(reinterpret_cast<uint8_t*>(s.data()), s.size(), key);
  return s;
}

std::string Unscrambled(std::string_view text, std::string_view key) {
  std::string s(text);
  Unscramble(reinterpret_cast<uint8_t*>(s.data()), s.size(), key);
  return s;
}

// --- names ---------------------------------------------------------------------------

bool ValidName(std::string_view name) {
  // The length is tested before name[0] is read. Letters are ASCII ranges, so the answer does not
  // depend on the locale.
  if (name.empty() || name.size() > 31 || (name[0] >= '0' && name[0] <= '9')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool ValidLongName(std::string_view name) {
  // Unlike ValidName this allows blanks, punctuation and a leading digit, so such names are not
  // fit as identifiers.
  return !name.empty() && name.size() <= 63 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

std::string Upper(std::string_view text) {
  std::string s(text);
  // Changes ASCII letters alone; bytes of multi-byte characters stay as they are and the length is
  // kept.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Gives the same answer as comparing the Upper forms, without building two strings. Accented
// letters in different case count as different.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace rdz::schema
