/*
 * Holds the layout of one database in parallel lists and answers look-ups by name, id or position.
 * Init fills it from a binary image through ParseImage, which changes nothing until ValidateImage
 * has accepted the counts, offsets and field groups that the look-ups rely on; BuildImage writes
 * the lists back in the same order. Ids are computed from positions: a table id is 10000 plus the
 * table's index, a field id is that index times 1000 plus the field's place in its table. Plain
 * name look-ups return -1 for an unknown name, while description and checked calls raise
 * DbDescError. File blob ids are found through a replaceable look-up and cached.
 */
#include "DbStruct.h"

#include "CountryTable.h"
#include "DbDescError.h"
#include "winapi/crt.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kSource[] = "GenModules/KorCliStl/DbStruct";

// Lines of the throw sites that have no fixed line of their own.
constexpr int32_t kLinePrimaryKeyDesc = 520;
constexpr int32_t kLineFieldLength = 640;
constexpr int32_t kLineUniqueKey = 660;
constexpr int32_t kLineCompoundKey = 680;
constexpr int32_t kLineKeyFieldNames = 800;

// Marked as not returning, so callers can go on after a failed check without a return of their
// own.
[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, SourceLocation(kSource, "NULL", line), args, nullptr);
}

[[noreturn]] void RaiseAt(int32_t code, const SourceLocation& pos, const StrVector& args)
{
    throw DbDescError(code, pos, args, nullptr);
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A null b compares as an empty string.
bool EqualNoCase(const std::string& a, const char* b) { return winapi::crt::_stricmp(a.c_str(), b ? b : "") == 0; }

std::string Arg(const std::string& name, const char* literal, int64_t value)
{
    return name + literal + std::to_string(value);
}

// Image records lie at arbitrary byte positions, so they are copied out instead of being read
// through a cast pointer. T must be plain data, and the caller has to know that sizeof(T) bytes
// are there.
template <typename T>
T ReadRecord(const uint8_t* p)
{
    T r;
    std::memcpy(&r, p, sizeof r);
    return r;
}

}  // namespace

// The SYSDB look-up of the database map (DbDescMap.cpp): the slot's default,
// set at compile time so that no start-up object is needed.
bool LookUpFileBlobInSysdb(const char* alias, DbDesc& description, int32_t& fbId);

namespace {

constinit DbStruct::FileBlobLookup gFileBlobLookup = &LookUpFileBlobInSysdb;

DbStruct::FileBlobLookup& FileBlobLookupSlot() { return gFileBlobLookup; }

}  // namespace

// Changes ASCII letters alone, so the result does not depend on the locale. Null gives an empty
// string.
std::string UpperName(const char* name)
{
    std::string r = name ? name : "";
    for (char& c : r)
        c = AsciiUpper(c);
    return r;
}

DbStruct::DbStruct() = default;

// The members are default-built first, then assignment does the work, so the list of copied
// members is kept in one place.
DbStruct::DbStruct(const DbStruct& other) { *this = other; }

// A new member has to be added to the list below by hand. keyNameResult is left out: it just holds
// the last answer of FindCompoundKey.
DbStruct& DbStruct::operator=(const DbStruct& other)
{
    // Needed because Clear would empty the source before it is copied.
    if (this == &other)
        return *this;
    Clear();
    header = other.header;
    files = other.files;
    tables = other.tables;
    fields = other.fields;
    keys = other.keys;
    sets = other.sets;
    members = other.members;
    sorts = other.sorts;
    tableNames = other.tableNames;
    fieldNames = other.fieldNames;
    sqlInfos = other.sqlInfos;
    number = other.number;
    name = other.name;
    fileBlobIds = other.fileBlobIds;
    countryTable = other.countryTable;
    return *this;
}

DbStruct::~DbStruct() { Clear(); }

// Leaves the header and the country table as they are. Assignment and ParseImage set the header
// right afterwards, and the country table outlives the loading of a new image.
void DbStruct::Clear()
{
    files.clear();
    tables.clear();
    fields.clear();
    keys.clear();
    sets.clear();
    members.clear();
    sorts.clear();
    tableNames.clear();
    fieldNames.clear();
    sqlInfos.clear();
    fileBlobIds.clear();
    name.clear();
    number = -1;
}

// Replaces the three lists together, because their counts in the header are set together. The
// counts are 16 bits wide, so a list must not exceed 32767 entries.
void DbStruct::SetSetRecords(std::vector<SetDesc> s, std::vector<MemberDesc> m, std::vector<SortDesc> o)
{
    sets = std::move(s);
    members = std::move(m);
    sorts = std::move(o);
    // The header announces what the structure holds, so a built image parses back.
    header.setCount = static_cast<int16_t>(sets.size());
    header.memberCount = static_cast<int16_t>(members.size());
    header.sortCount = static_cast<int16_t>(sorts.size());
}

// Raises 10050 instead of returning null, so callers need no check. The table still belongs to
// this structure and must not be deleted.
CountryTable* DbStruct::GetCountryTable()
{
    if (!countryTable)
        Raise(10050, 1123, StrVector() << "GetCountryTable::CTableP ");
    return countryTable.get();
}

const CountryTable* DbStruct::GetCountryTable() const
{
    if (!countryTable)
        Raise(10050, 1132, StrVector() << "GetCountryTable::CTableP ");
    return countryTable.get();
}

// ---- tables -----------------------------------------------------------------

int32_t DbStruct::GetTableId(const char* table) const
{
    // Lengths and first letters settle most names before the full comparison,
    // which ignores the case of ASCII letters only.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Null is looked up like an empty name.
    const char* t = table ? table : "";
    const size_t length = std::strlen(t);
    const char first = lower(t[0]);
    for (size_t i = 0; i < tableNames.size(); ++i) {
        const std::string& name = tableNames[i];
        // strlen on the stored name stops at a null byte, just as the comparison does, so a name
        // read from an image with such a byte inside is judged by the same part in both tests.
        if (lower(name.c_str()[0]) == first && std::strlen(name.c_str()) == length && EqualNoCase(name, t))
            return static_cast<int32_t>(10000 + i);
    }
    return -1;
}

std::string DbStruct::GetTableName(int32_t tableId) const
{
    // Taken in 64 bits, since subtracting 10000 from a very small 32-bit id would overflow.
    int64_t i = static_cast<int64_t>(tableId) - 10000;
    if (i < 0 || i >= static_cast<int64_t>(tableNames.size()))
        return "";
    return tableNames[static_cast<size_t>(i)];
}

// Takes a position, not a table id. Both lists are checked because names and records are stored
// separately.
TableDesc DbStruct::GetTableDescAt(int16_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= tableNames.size() ||
        static_cast<size_t>(index) >= tables.size())
        Raise(2002, 453, StrVector() << Arg(name, " offset: ", index));
    return tables[static_cast<size_t>(index)];
}

TableDesc DbStruct::GetTableDesc(int32_t tableId) const
{
    int64_t i = static_cast<int64_t>(tableId) - 10000;
    // Checked before the cast to 16 bits. Id 75536 gives 65536, which the cast would turn into 0
    // and so into the first table.
    if (i < INT16_MIN || i > INT16_MAX)
        Raise(2002, 453, StrVector() << Arg(name, " offset: ", i));
    return GetTableDescAt(static_cast<int16_t>(i));
}

// An unknown name becomes id -1, position -10001, and GetTableDescAt refuses it. The error is
// raised again with the same code but with the caller's table name, which says more than an
// offset.
TableDesc DbStruct::GetTableDescByName(const char* table) const
{
    try {
        return GetTableDesc(GetTableId(table));
    } catch (const DbDescError& e) {
        throw DbDescError(e.GetErrorCode(), SourceLocation(), StrVector() << (table ? table : ""), nullptr);
    }
}

// Counts the data part of a record, from dataStart to recEnd: with 8 and 108 the result is 100.
int32_t DbStruct::GetRecLength(const char* table) const
{
    TableDesc td = GetTableDescByName(table);
    return td.recEnd - td.dataStart;
}

// The position comes from the caller, so the error points at the place that asked for the table.
int32_t DbStruct::GetTableIdChecked(const char* table, const SourceLocation& pos) const
{
    int32_t id = GetTableId(table);
    if (id < 0)
        RaiseAt(2002, pos, StrVector() << (table ? table : ""));
    return id;
}

FileDesc DbStruct::GetFileDesc(int16_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= files.size())
        Raise(2001, 416, StrVector() << Arg(name, " ID: ", index));
    return files[static_cast<size_t>(index)];
}

// The first field of the table with key kind 'u' is the primary key; -1 means there is none or the
// table is unknown. For table index 2 and its fourth field, p is 3 and the id is 2003.
int32_t DbStruct::GetPrimaryKey(int32_t tableId) const
{
    int64_t i = static_cast<int64_t>(tableId) - 10000;
    if (i < 0 || i >= static_cast<int64_t>(tables.size()))
        return -1;
    int32_t p = 0;
    // Fields of one table lie next to each other, so the walk ends at the first field of another
    // table. A negative start is read as 0 to keep the index valid.
    for (size_t g = static_cast<size_t>(tables[i].firstField < 0 ? 0 : tables[i].firstField);
         g < fields.size() && fields[g].table == i; ++g, ++p)
        if (fields[g].keyKind == 'u')
            return static_cast<int32_t>(i * 1000 + p);
    return -1;
}

int32_t DbStruct::GetPrimaryKeyByName(const char* table) const { return GetPrimaryKey(GetTableId(table)); }

FieldDesc DbStruct::GetPrimaryKeyDesc(const char* table) const
{
    int32_t id = GetPrimaryKeyByName(table);
    if (id < 0)
        Raise(2003, kLinePrimaryKeyDesc, StrVector() << Arg(name, ".fld: ", -1));
    return GetFieldDesc(id);
}

// Without all, the fields of type 'g' and 'k' are left out, the grouped fields and compound keys.
// An unknown table gives an empty list, not an error.
void DbStruct::GetTableFieldDescs(int32_t tableId, std::vector<FieldDesc>& out, bool all) const
{
    out.clear();
    int64_t i = static_cast<int64_t>(tableId) - 10000;
    if (i < 0 || i >= static_cast<int64_t>(tables.size()) || tables[i].firstField < 0)
        return;
    for (size_t g = static_cast<size_t>(tables[i].firstField); g < fields.size() && fields[g].table == i; ++g)
        if (all || (fields[g].type != 'g' && fields[g].type != 'k'))
            out.push_back(fields[g]);
}

// Uses the same filter and order as GetTableFieldDescs, so for the same value of all the two lists
// match entry by entry. Change both together.
void DbStruct::GetTableFieldNames(int32_t tableId, std::vector<std::string>& out, bool all) const
{
    out.clear();
    int64_t i = static_cast<int64_t>(tableId) - 10000;
    if (i < 0 || i >= static_cast<int64_t>(tables.size()) || tables[i].firstField < 0)
        return;
    for (size_t g = static_cast<size_t>(tables[i].firstField);
         g < fields.size() && g < fieldNames.size() && fields[g].table == i; ++g)
        if (all || (fields[g].type != 'g' && fields[g].type != 'k'))
            out.push_back(fieldNames[g]);
}

// An unknown name arrives as id -1, fails the range check and leaves out empty.
void DbStruct::GetTableFieldDescs(const char* table, std::vector<FieldDesc>& out, bool all) const
{
    GetTableFieldDescs(GetTableId(table), out, all);
}

void DbStruct::GetTableFieldNames(const char* table, std::vector<std::string>& out, bool all) const
{
    GetTableFieldNames(GetTableId(table), out, all);
}

// ---- fields -----------------------------------------------------------------

int32_t DbStruct::GetFieldId(const char* table, const char* field) const
{
    // An unknown table and an unknown field both give -1, so a caller that must tell them apart
    // checks the table first, as GetIds does.
    int32_t tid = GetTableId(table);
    if (tid < 0)
        return -1;
    int32_t i = tid - 10000;
    if (static_cast<size_t>(i) >= tables.size() || tables[i].firstField < 0)
        return -1;
    // p counts within the table while g runs over the whole field list; p makes up the last three
    // digits of the id.
    int32_t p = 0;
    for (size_t g = static_cast<size_t>(tables[i].firstField);
         g < fields.size() && g < fieldNames.size() && fields[g].table == i; ++g, ++p)
        if (EqualNoCase(fieldNames[g], field))
            return i * 1000 + p;
    return -1;
}

// The index of a field id in the field table, or -1. The position is checked
// against the whole field table, not the table's own fields.
int32_t DbStruct::FieldIndex(int32_t fieldId, int lineTable, int lineField) const
{
    // The two line arguments choose the behaviour: 0 returns -1 quietly, another number raises
    // 2003 at that line. There is one for each check, so the error shows which of them failed.
    int32_t i = fieldId / 1000;
    if (i < 0 || static_cast<size_t>(i) >= tables.size()) {
        if (lineTable)
            Raise(2003, lineTable, StrVector() << Arg(name, ".fld: ", fieldId));
        return -1;
    }
    // Turns the id back into a list index: id 2003 in a table whose fields start at 40 gives 3 +
    // 40 = 43.
    int64_t g = static_cast<int64_t>(fieldId) - static_cast<int64_t>(i) * 1000 + tables[i].firstField;
    if (g < 0 || g >= static_cast<int64_t>(fields.size())) {
        if (lineField)
            Raise(2003, lineField, StrVector() << Arg(name, ".fld: ", fieldId));
        return -1;
    }
    return static_cast<int32_t>(g);
}

// An unknown id gives an empty name and leaves tableName unwritten.
std::string DbStruct::GetFieldName(int32_t fieldId, std::string* tableName) const
{
    int32_t g = FieldIndex(fieldId, 0, 0);
    if (g < 0 || static_cast<size_t>(g) >= fieldNames.size())
        return "";
    if (tableName)
        *tableName = GetTableName(10000 + fields[g].table);
    return fieldNames[g];
}

// Both line numbers are set, so FieldIndex raises on a bad id and no -1 reaches the subscript.
FieldDesc DbStruct::GetFieldDesc(int32_t fieldId) const { return fields[FieldIndex(fieldId, 465, 470)]; }

// Takes a position in the whole field list, not a field id.
FieldDesc DbStruct::GetFieldDescAt(int16_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= fields.size())
        Raise(2003, 480, StrVector() << Arg(name, ".fldoffset: ", index));
    return fields[static_cast<size_t>(index)];
}

FieldDesc DbStruct::GetFieldDescByName(const char* table, const char* field) const
{
    int32_t id = GetFieldId(table, field);
    if (id < 0)
        Raise(2003, 493, StrVector() << (table ? table : "") << (field ? field : ""));
    return GetFieldDesc(id);
}

int32_t DbStruct::GetFieldIdChecked(const char* table, const char* field, const SourceLocation& pos) const
{
    int32_t id = GetFieldId(table, field);
    if (id < 0)
        RaiseAt(2003, pos, StrVector() << (table ? table : "") << (field ? field : ""));
    return id;
}

// The table is checked on its own first, so an unknown table is reported as 2002 and not as the
// missing field 2003.
std::pair<int32_t, int32_t> DbStruct::GetIds(const char* table, const char* field,
                                             const SourceLocation& pos) const
{
    int32_t tid = GetTableId(table);
    if (tid < 0)
        RaiseAt(2002, pos, StrVector() << (table ? table : ""));
    int32_t fid = GetFieldId(table, field);
    if (fid < 0)
        RaiseAt(2003, pos, StrVector() << (table ? table : "") << (field ? field : ""));
    return {tid, fid};
}

// Can leave out the byte for the closing zero of a text field: a 'c' field of length 21 gives 20.
// Length 1 stays 1, and 'c' fields flagged unsigned keep their full length, as do all other types.
int32_t DbStruct::GetFieldLength(const char* table, const char* field, bool withoutTerminator) const
{
    int32_t id = GetFieldId(table, field);
    if (id < 0)
        Raise(2003, kLineFieldLength, StrVector() << (table ? table : "") << (field ? field : ""));
    FieldDesc fd = GetFieldDesc(id);
    if (withoutTerminator && fd.type == 'c' && fd.length > 1 && !(fd.flags & kFieldUnsigned))
        return fd.length - 1;
    return fd.length;
}

// A null or empty field name is a plain no; a name that is given but unknown raises 2003.
bool DbStruct::IsUniqueKey(const char* table, const char* field) const
{
    if (!field || !*field)
        return false;
    int32_t id = GetFieldId(table, field);
    if (id < 0)
        Raise(2003, kLineUniqueKey, StrVector() << (table ? table : "") << field);
    return GetFieldDesc(id).keyKind == 'u';
}

bool DbStruct::IsCompoundKey(const char* table, const char* field) const
{
    int32_t id = GetFieldId(table, field);
    if (id < 0)
        Raise(2003, kLineCompoundKey, StrVector() << (table ? table : "") << (field ? field : ""));
    return GetFieldDesc(id).type == 'k';
}

bool DbStruct::IsCompoundKeyId(int32_t fieldId) const { return GetFieldDesc(fieldId).type == 'k'; }

SqlInfo DbStruct::GetSqlInfo(int32_t fieldId) const
{
    int32_t i = fieldId / 1000;
    if (i < 0 || static_cast<size_t>(i) >= tables.size())
        Raise(2003, 1032, StrVector() << Arg(name, ".fld: ", fieldId));
    int64_t g = static_cast<int64_t>(fieldId) - static_cast<int64_t>(i) * 1000 + tables[i].firstField;
    // Checked against sqlInfos and not against the field list, which is why FieldIndex is not used
    // here. ParseImage adds one entry per field, so after loading both have the same length.
    if (g < 0 || g >= static_cast<int64_t>(sqlInfos.size()))
        Raise(2003, 1037, StrVector());
    return sqlInfos[static_cast<size_t>(g)];
}

SqlInfo DbStruct::GetSqlInfoByName(const char* table, const char* field) const
{
    int32_t id = GetFieldId(table, field);
    if (id < 0)
        Raise(2003, 1050, StrVector() << (table ? table : "") << (field ? field : ""));
    return GetSqlInfo(id);
}

// Returns string literals, so the pointer stays valid and must not be freed. An unknown type gives
// an empty string.
const char* DbStruct::GetTypeName(char type)
{
    switch (type) {
    case 'c': return "DB_CHARACTER";
    case 's': return "DB_SHORTINT";
    case 'i': return "DB_REGINT";
    case 'l': return "DB_LONGINT";
    case 'f': return "DB_FLOAT";
    case 'F': return "DB_DOUBLE";
    case 'd': return "DB_DBADDR";
    case 'g': return "DB_GROUPED";
    case 'k': return "DB_COMKEY";
    default: return "";
    }
}

// ---- keys -------------------------------------------------------------------

void DbStruct::GetKeyComponents(int32_t fieldId, std::vector<KeyDesc>& out) const
{
    // A field that is no compound key, or an unknown id, leaves the list empty without an error.
    out.clear();
    int32_t g0 = FieldIndex(fieldId, 0, 0);
    if (g0 < 0)
        return;
    const FieldDesc& fd = fields[g0];
    if (fd.type != 'k' || fd.table < 0 || static_cast<size_t>(fd.table) >= tables.size())
        return;
    // Key records name their owner by its index in the field list, so the id is converted first:
    // 2003 with a table start of 40 gives 43.
    int64_t g = fieldId % 1000 + tables[fd.table].firstField;
    // For type 'k' the offset is not a byte position but the index of the key's first record. Its
    // components follow one another until keyField names another field.
    for (int64_t k = fd.offset; k >= 0 && k < static_cast<int64_t>(keys.size()) && keys[k].keyField == g; ++k)
        out.push_back(keys[k]);
}

// All or nothing: one component outside the field list empties the result, so a caller does not
// work with part of a key.
void DbStruct::GetKeyComponentDescs(int32_t fieldId, std::vector<FieldDesc>& out) const
{
    out.clear();
    std::vector<KeyDesc> comps;
    GetKeyComponents(fieldId, comps);
    for (const KeyDesc& k : comps) {
        if (k.component < 0 || static_cast<size_t>(k.component) >= fields.size()) {
            out.clear();
            return;
        }
        out.push_back(fields[k.component]);
    }
}

// Names are added behind what out already holds, so pass an empty list. A component without a name
// empties it completely.
void DbStruct::GetKeyComponentNames(int32_t fieldId, std::vector<std::string>& out) const
{
    std::vector<KeyDesc> comps;
    GetKeyComponents(fieldId, comps);
    for (const KeyDesc& k : comps) {
        if (k.component < 0 || static_cast<size_t>(k.component) >= fieldNames.size()) {
            out.clear();
            return;
        }
        out.push_back(fieldNames[k.component]);
    }
}

void DbStruct::GetKeyComponentNamesByName(const char* table, const char* key, std::vector<std::string>& out) const
{
    int32_t id = GetFieldId(table, key);
    if (id < 0)
        Raise(2003, 755, StrVector() << (table ? table : "") << (key ? key : ""));
    GetKeyComponentNames(id, out);
}

// Compares case exactly. Names read from an image are stored in upper case, so field has to be in
// upper case too; null matches nothing.
bool DbStruct::IsKeyComponent(int32_t keyFieldId, const char* field) const
{
    if (GetFieldDesc(keyFieldId).type != 'k')
        return false;
    std::vector<std::string> names;
    GetKeyComponentNames(keyFieldId, names);
    for (const std::string& n : names)
        if (field && n == field)
            return true;
    return false;
}

bool DbStruct::IsKeyComponentByName(const char* table, const char* key, const char* field) const
{
    int32_t id = GetFieldId(table, key);
    if (id < 0)
        return false;
    return IsKeyComponent(id, field);
}

// Gives the columns behind a key: the components of a compound key, or the name itself, spelt as
// the caller wrote it, for a simple one.
void DbStruct::GetKeyFieldNames(const char* table, const char* key, std::vector<std::string>& out) const
{
    int32_t id = GetFieldId(table, key);
    if (id < 0)
        Raise(2003, kLineKeyFieldNames, StrVector() << Arg(name, ".fld: ", -1));
    if (GetFieldDesc(id).type == 'k')
        GetKeyComponentNames(id, out);
    else
        out.push_back(key ? key : "");
}

// Finds the compound key made of exactly these columns, in whatever order they are given. The
// pointer refers to keyNameResult and holds until the next call changes it; an empty string means
// no match.
const char* DbStruct::FindCompoundKey(const char* table, const std::vector<std::string>& columns)
{
    std::vector<FieldDesc> descs;
    std::vector<std::string> names;
    // Both lists are read with all set, as compound keys would be filtered out otherwise, and with
    // the same value so that index f means the same field in both.
    GetTableFieldDescs(table, descs, true);
    GetTableFieldNames(table, names, true);
    std::vector<std::string> wanted;
    // The component names are compared exactly below, so the columns are brought to the upper case
    // of the stored names.
    for (const std::string& c : columns)
        wanted.push_back(UpperName(c));
    keyNameResult.clear();
    for (size_t f = 0; f < descs.size() && f < names.size(); ++f) {
        if (descs[f].type != 'k')
            continue;
        std::vector<std::string> comps;
        GetKeyComponentNamesByName(table, names[f].c_str(), comps);
        // With equal counts and one component used up per column, finding every column means that
        // no component is left over.
        if (comps.size() != wanted.size())
            continue;
        // Each column takes one component of its own, so a repeated column
        // cannot stand for two different components.
        std::vector<bool> used(comps.size(), false);
        bool all = true;
        for (const std::string& w : wanted) {
            bool found = false;
            for (size_t k = 0; k < comps.size(); ++k)
                if (!used[k] && comps[k] == w) {
                    used[k] = found = true;
                    break;
                }
            if (!found) {
                all = false;
                break;
            }
        }
        if (all) {
            // If several keys have the same columns, the first in field order wins.
            keyNameResult = names[f];
            break;
        }
    }
    return keyNameResult.c_str();
}

// ---- file blobs -------------------------------------------------------------

void DbStruct::SetFileBlobLookup(FileBlobLookup lookup) { FileBlobLookupSlot() = lookup; }

// There is one slot for the whole program, so a changed look-up applies to every DbStruct.
DbStruct::FileBlobLookup DbStruct::GetFileBlobLookup() { return FileBlobLookupSlot(); }

// Looks in the cache first, under the upper-case alias, so spellings that differ in case share one
// entry. Failures are not cached, and the next call asks the look-up again.
int32_t DbStruct::GetFileBlobId(const char* alias, bool mustExist, DbDesc& description)
{
    std::string key = UpperName(alias);
    auto it = fileBlobIds.find(key);
    if (it != fileBlobIds.end())
        return it->second;
    int32_t id = -1;
    // A null look-up is allowed and counts as not found.
    FileBlobLookup lookup = FileBlobLookupSlot();
    // The lookup may describe SYSDB again and refill this very structure.
    bool found = lookup && lookup(alias ? alias : "", description, id);
    if (!found) {
        if (mustExist)
            Raise(2003, 1080, StrVector() << std::string("SYS.FILEBLOBS.FB_ALIAS: ") + (alias ? alias : ""));
        return -1;
    }
    // Stored by key in a fresh access, since the look-up may have cleared the map and so made the
    // earlier iterator invalid.
    fileBlobIds[key] = id;
    return id;
}

// ---- image ------------------------------------------------------------------

namespace {

constexpr uint32_t kHeader = sizeof(DbdHeader);
// Keeps a field's place within 0 to 999. A place of 1000 in table 1 would give id 2000, which
// already belongs to table 2.
constexpr int32_t kMaxFieldsPerTable = 1000;

}  // namespace

// Checks an image without changing anything. The look-ups index by values from the image, so a
// rule loosened here needs a new check there.
bool DbStruct::ValidateImage(const void* data, uint32_t length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || length < kHeader)
        return false;
    DbdHeader h = ReadRecord<DbdHeader>(bytes);
    // The counts are signed; a negative one would spoil the offsets below.
    if (h.fileCount < 0 || h.tableCount < 0 || h.fieldCount < 0 || h.setCount < 0 || h.memberCount < 0 ||
        h.sortCount < 0 || h.keyCount < 0)
        return false;
    // Computed in 64 bits so that the sums cannot wrap around. The record sizes are written as
    // numbers and have to agree with the structures that ParseImage reads.
    uint64_t tablesAt = kHeader + 60ull * h.fileCount;
    uint64_t fieldsAt = tablesAt + 12ull * h.tableCount;
    uint64_t keysAt = fieldsAt + 20ull * h.fieldCount + 12ull * h.setCount + 8ull * h.memberCount + 4ull * h.sortCount;
    uint64_t namesAt = keysAt + 8ull * h.keyCount;
    // Has to come before the loops, which read records on the strength of it.
    if (namesAt > length)
        return false;

    std::vector<int32_t> groupStart(static_cast<size_t>(h.tableCount), -1);
    std::vector<int32_t> groupSize(static_cast<size_t>(h.tableCount), 0);
    int32_t lastTable = -1;
    for (int32_t j = 0; j < h.fieldCount; ++j) {
        FieldDesc f = ReadRecord<FieldDesc>(bytes + fieldsAt + 20ull * j);
        // Table numbers must not go down from one field to the next. This keeps each table's
        // fields together, which every walk over a table depends on; tables without fields may be
        // skipped.
        if (f.table < 0 || f.table >= h.tableCount || f.table < lastTable)
            return false;
        if (f.table != lastTable) {
            groupStart[f.table] = j;
            lastTable = f.table;
        }
        if (++groupSize[f.table] > kMaxFieldsPerTable)
            return false;
        if (f.type == 'k') {
            // For a compound key the offset is an index into the key records, so it is checked
            // against their count and the byte checks below are passed over.
            if (f.offset < 0 || f.offset >= h.keyCount)
                return false;
            continue;
        }
        TableDesc t = ReadRecord<TableDesc>(bytes + tablesAt + 12ull * f.table);
        // Field offsets count from the start of the record, so dataStart is taken off first. With
        // data from 8 to 108, a field at 100 of length 8 ends at 100 of 100 and passes; length 9
        // is refused.
        int32_t place = f.offset - t.dataStart;
        if (f.length < 0 || place < 0 || place + f.length > t.recEnd - t.dataStart)
            return false;
    }
    for (int32_t i = 0; i < h.tableCount; ++i) {
        TableDesc t = ReadRecord<TableDesc>(bytes + tablesAt + 12ull * i);
        if (t.dataStart < 0 || t.dataStart > t.recEnd)
            return false;
        // A table with fields must point at the first of its group. One without fields may hold
        // any start from 0 to the field count, the count itself included.
        if (groupStart[i] >= 0 ? t.firstField != groupStart[i] : (t.firstField < 0 || t.firstField > h.fieldCount))
            return false;
    }
    uint64_t place = namesAt;
    // There must be one line per table and per field. The last may lack its line end: "A" and "B"
    // in three bytes move place to 2 and then to 3, the end, and both count.
    for (int32_t n = 0; n < h.tableCount + h.fieldCount; ++n) {
        if (place >= length)
            return false;
        const void* nl = std::memchr(bytes + place, '\n', length - place);
        place = nl ? static_cast<uint64_t>(static_cast<const uint8_t*>(nl) - bytes) + 1 : length;
    }
    return true;
}

// Reads one name and moves place past its line end, so calls in a row give the names in order.
// Names are turned to upper case here, which the exact comparisons elsewhere rely on.
void DbStruct::ReadImageLine(const uint8_t* bytes, uint32_t length, uint32_t& place, std::string& line)
{
    line.clear();
    uint32_t start = place;
    while (place < length && bytes[place] != '\n')
        ++place;
    line.assign(reinterpret_cast<const char*>(bytes + start), place - start);
    if (place < length)
        ++place;
    for (char& c : line)
        c = AsciiUpper(c);
}

bool DbStruct::ParseImage(const void* data, uint32_t length)
{
    // A rejected image changes nothing.
    if (!ValidateImage(data, length))
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Also resets the name and number, so Init sets them after parsing, not before.
    Clear();
    header = ReadRecord<DbdHeader>(bytes);
    uint32_t p = kHeader;
    // Moves p on by the size of each record read. The calls below must keep the order of the
    // image, with the keys last, and p then stands at the first name.
    auto readAll = [&](auto& list, int16_t count) {
        using T = typename std::remove_reference_t<decltype(list)>::value_type;
        list.reserve(static_cast<size_t>(count));
        for (int16_t i = 0; i < count; ++i, p += sizeof(T))
            list.push_back(ReadRecord<T>(bytes + p));
    };
    readAll(files, header.fileCount);
    readAll(tables, header.tableCount);
    readAll(fields, header.fieldCount);
    readAll(sets, header.setCount);
    readAll(members, header.memberCount);
    readAll(sorts, header.sortCount);
    readAll(keys, header.keyCount);
    std::string line;
    for (int16_t i = 0; i < header.tableCount; ++i) {
        ReadImageLine(bytes, length, p, line);
        tableNames.push_back(line);
    }
    // Every field also gets an empty SqlInfo, which keeps that list as long as the field list.
    for (int16_t i = 0; i < header.fieldCount; ++i) {
        ReadImageLine(bytes, length, p, line);
        fieldNames.push_back(line);
        sqlInfos.push_back(SqlInfo{});
    }
    return true;
}

// Returns 10011 for a rejected image and then keeps the layout, name and number it had; 0 means
// success.
int32_t DbStruct::Init(const void* bytes, uint32_t length, const std::string& dbName, int32_t dbNumber)
{
    if (!ParseImage(bytes, length))
        return 10011;
    number = dbNumber;
    name = UpperName(dbName);
    return 0;
}

// The caller receives a malloc block and has to release it with free.
int32_t DbStruct::BuildImage(uint8_t*& data, uint32_t& length) const
{
    std::string tableText, fieldText;
    for (const std::string& n : tableNames)
        tableText += n + "\n";
    for (const std::string& n : fieldNames)
        fieldText += n + "\n";
    // These sizes must match the structures written below, since the copy does no bounds check of
    // its own.
    size_t total = kHeader + 60 * files.size() + 12 * tables.size() + 20 * fields.size() + 12 * sets.size() +
                   8 * members.size() + 4 * sorts.size() + 8 * keys.size() + tableText.size() + fieldText.size();
    uint8_t* out = static_cast<uint8_t*>(std::malloc(total ? total : 1));
    if (!out)
        throw std::bad_alloc();
    uint8_t* p = out;
    // An empty list may give a null data pointer, which must not go to memcpy even for zero bytes.
    auto put = [&p](const void* src, size_t n) {
        if (n)
            std::memcpy(p, src, n);
        p += n;
    };
    // The header is written as stored, not counted again, so its counts have to match the lists by
    // now.
    put(&header, sizeof header);
    put(files.data(), files.size() * sizeof(FileDesc));
    put(tables.data(), tables.size() * sizeof(TableDesc));
    put(fields.data(), fields.size() * sizeof(FieldDesc));
    // Set, member and sort records in their place, so every built image parses back.
    put(sets.data(), sets.size() * sizeof(SetDesc));
    put(members.data(), members.size() * sizeof(MemberDesc));
    put(sorts.data(), sorts.size() * sizeof(SortDesc));
    put(keys.data(), keys.size() * sizeof(KeyDesc));
    put(tableText.data(), tableText.size());
    put(fieldText.data(), fieldText.size());
    // The results are set at the very end, so a failed allocation leaves the caller's variables
    // alone.
    data = out;
    length = static_cast<uint32_t>(total);
    return 0;
}
