// Per-table options, sorting, key questions, values and searches in the
// current list of a table. Nothing here calls the client library, except
// DefinePrimaryKey through DefineKey.
#include "DbDescLists.h"

#include "RdzCall.h"
#include "KorCliStl/rdzfld.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

using namespace dbdesc_detail;

namespace {

// Exceptions from here carry the name of DbDesc as a whole; the numbers from 3201 to 3206 tell the
// places apart.
const char kSource[] = "GenModules/KorCliStl/DbDesc";

constexpr int32_t kLineSortTable = 3201;
constexpr int32_t kLineSortField = 3202;
constexpr int32_t kLineSortFieldName = 3203;
constexpr int32_t kLineFindTable = 3204;
constexpr int32_t kLineFindMultiTable = 3205;
constexpr int32_t kLineRemoveTable = 3206;

[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, ClientPos(kSource, line), args, nullptr);
}

// Constructing a std::string from a null pointer is undefined, so null becomes the empty text.
std::string Text(const char* s) { return s ? s : ""; }

// Finds the entry under the upper-case name. An unknown table ends in ThrowKoMapExcept rather than
// in a new entry, so a misspelt name cannot add options for a table that does not exist.
NameEntry& EntryOf(std::map<std::string, NameEntry>& entries, const char* table)
{
    auto it = entries.find(UpperName(table));
    if (it == entries.end())
        ThrowKoMapExcept();
    return it->second;
}

const NameEntry& EntryOf(const std::map<std::string, NameEntry>& entries, const char* table)
{
    auto it = entries.find(UpperName(table));
    if (it == entries.end())
        ThrowKoMapExcept();
    return it->second;
}

}  // namespace

// ---- option sets ----------------------------------------------------------------

void DbDesc::AddTableOption(const char* table, int32_t option) { EntryOf(tableEntries, table).options.Add(option); }

void DbDesc::RemoveTableOption(const char* table, int32_t option)
{
    EntryOf(tableEntries, table).options.Remove(option);
}

void DbDesc::AddTableOptions(const char* table, const KoSet<int32_t>& options)
{
    EntryOf(tableEntries, table).options.AddAll(options);
}

void DbDesc::RemoveTableOptions(const char* table, const KoSet<int32_t>& options)
{
    EntryOf(tableEntries, table).options.RemoveAll(options);
}

void DbDesc::SetTableOptions(const char* table, const KoSet<int32_t>& options)
{
    // The copy is made before the entry is touched, so a failure while copying or finding the
    // table leaves the old set in place.
    KoSet<int32_t> copy = options;
    EntryOf(tableEntries, table).options = std::move(copy);
}

void DbDesc::AddOptionAll(int32_t option)
{
    // The names come from the shared structure, the entries from this description. A listed table
    // without an entry throws in mid-loop, and the tables before it keep the change.
    for (const std::string& t : structure->TableNameList())
        AddTableOption(t.c_str(), option);
}

void DbDesc::RemoveOptionAll(int32_t option)
{
    for (const std::string& t : structure->TableNameList())
        RemoveTableOption(t.c_str(), option);
}

void DbDesc::AddOptionsAll(const KoSet<int32_t>& options)
{
    const KoSet<int32_t> copy = options;   // the argument may be a table's own set
    for (const std::string& t : structure->TableNameList())
        AddTableOptions(t.c_str(), copy);
}

void DbDesc::RemoveOptionsAll(const KoSet<int32_t>& options)
{
    const KoSet<int32_t> copy = options;
    for (const std::string& t : structure->TableNameList())
        RemoveTableOptions(t.c_str(), copy);
}

void DbDesc::SetOptionsAll(const KoSet<int32_t>& options)
{
    const KoSet<int32_t> copy = options;
    for (const std::string& t : structure->TableNameList())
        SetTableOptions(t.c_str(), copy);
}

KoSet<int32_t> DbDesc::GetTableOptions(const char* table) const { return EntryOf(tableEntries, table).options; }

// ---- sorting --------------------------------------------------------------------

void DbDesc::SortList(const char* table, const char* field, bool descending)
{
    // An empty or null field repeats the last sort of this table, using the field name saved at
    // the end of the previous call.
    std::string name = Text(field);
    if (name.empty())
        name = EntryOf(tableEntries, table).sortField;
    name = UpperName(name.c_str());
    int32_t i = IndexOrRaise(*this, table, kLineSortTable);
    // The field is checked before the list is touched, so an unknown one raises 2003 with the
    // order unchanged.
    int32_t fid = structure->GetFieldId(table, name.c_str());
    if (fid == -1)
        Raise(2003, kLineSortField, StrVector() << Text(table) << name);

    RecList& l = GetList(i);
    const int32_t count = CountOfList(l);
    if (count > 0) {
        // One detached value per record, then a stable sort of the indices.
        std::vector<RdzFld> values;
        values.reserve(static_cast<size_t>(count));
        for (int32_t r = 0; r < count; ++r) {
            // Field texts are read from the table's record buffer, so each record has to pass
            // through it. This overwrites the current record, which is why the buffer is filled
            // again after the sort.
            LoadRecord(*this, i, r);
            RdzFld v(this, table, name.c_str(), true);
            v.SetString(GetFieldText(fid));
            values.push_back(std::move(v));
        }
        const char type = values[0].GetFieldDesc().type;
        // Only the two floating types need numbers of their own: NaN compares false with
        // everything, which would break the consistent order that stable_sort requires.
        const bool floating = type == 'F' || type == 'f';
        std::vector<double> numbers;
        if (floating)
            for (RdzFld& v : values)
                numbers.push_back(type == 'F' ? v.AsDouble() : static_cast<double>(v.AsFloat()));
        std::vector<int32_t> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            if (floating) {
                // NaN after every number and equal to other NaNs.
                double x = numbers[static_cast<size_t>(a)];
                double y = numbers[static_cast<size_t>(b)];
                bool nx = std::isnan(x);
                bool ny = std::isnan(y);
                // With x NaN and y 2 this gives false, and with x 2 and y NaN true, so 2 comes
                // first. Two NaNs give false both ways and count as equal.
                if (nx || ny)
                    return !nx && ny;
                return x < y;
            }
            return values[static_cast<size_t>(a)] < values[static_cast<size_t>(b)];
        });
        // Reversing the finished order also reverses equal records and puts NaNs first. Keys 5, 5,
        // 7 sort to indices 0, 1, 2 and come out as 2, 1, 0, so the second 5 precedes the first.
        if (descending)
            std::reverse(order.begin(), order.end());
        const size_t rl = l.recLength;
        // The records are gathered in a separate block, because writing them straight into the
        // list would overwrite records still to be copied. With order 2, 0, 1 and a length of 16,
        // the bytes at offset 32 go to offset 0 first.
        std::vector<uint8_t> block(static_cast<size_t>(count) * rl);
        for (size_t r = 0; r < order.size(); ++r)
            std::memcpy(block.data() + r * rl, l.data + static_cast<size_t>(order[r]) * rl, rl);
        // Bytes after the last whole record stay where they are.
        std::memcpy(l.data, block.data(), block.size());
    }
    // The position is kept as an index and does not follow its record: after the sort the buffer
    // holds whatever record now stands there. Without a valid position, or with an empty list, it
    // is cleared.
    if (l.position >= 0 && l.position < count)
        LoadRecord(*this, i, l.position);
    else
        ClearBuffer(*this, i);
    // Saved even when the list was empty, so a later call without a field can sort the records
    // loaded since then.
    auto it = tableEntries.find(UpperName(table));
    if (it != tableEntries.end())
        it->second.sortField = name;
}

std::string DbDesc::GetSortField(const char* table) const
{
    const std::string t = UpperName(table);
    // Looks the entry up directly instead of through EntryOf, so an unknown table raises 2002 with
    // its name.
    auto it = tableEntries.find(t);
    if (it == tableEntries.end())
        Raise(2002, kLineSortFieldName, StrVector() << t);
    return it->second.sortField;
}

// ---- keys -----------------------------------------------------------------------

std::string DbDesc::GetPrimaryKeyName(const char* table) const
{
    int32_t id = structure->GetPrimaryKey(GetTableId(table));
    // A table without a primary key gives an empty name, which DefinePrimaryKey takes as its sign
    // to do nothing.
    return id == -1 ? std::string() : structure->GetFieldName(id, nullptr);
}

bool DbDesc::DefinePrimaryKey(const char* table)
{
    std::string key = GetPrimaryKeyName(table);
    if (key.empty())
        return false;
    DefineKey(table, key.c_str());
    return true;
}

FieldDesc DbDesc::GetPrimaryKeyDesc(const char* table) const { return structure->GetPrimaryKeyDesc(table); }

bool DbDesc::IsPrimaryKeyField(const char* table, const char* field) const
{
    int32_t id = structure->GetPrimaryKey(GetTableId(table));
    FieldDesc fd = structure->GetFieldDesc(id);
    // A key of type 'k' is made of several fields, and each of its components counts as a primary
    // key field. A plain key is compared with its exact name, including case, and a null field
    // does not match.
    if (fd.type == 'k')
        return IsKeyComponent(id, field);
    return field && structure->GetFieldName(id, nullptr) == field;
}

bool DbDesc::IsCompoundKey(const char* table, const char* key) const { return structure->IsCompoundKey(table, key); }

bool DbDesc::IsCompoundKeyId(int32_t fieldId) const { return structure->IsCompoundKeyId(fieldId); }

bool DbDesc::IsKeyComponent(int32_t keyId, const char* field) const { return structure->IsKeyComponent(keyId, field); }

bool DbDesc::IsKeyField(const char* table, const char* key, const char* field) const
{
    // An unknown key gives false instead of raising. Table and field are put into upper case here,
    // the key is passed on as written.
    int32_t id = structure->GetFieldId(UpperName(table).c_str(), key);
    if (id == -1)
        return false;
    return IsKeyComponent(id, UpperName(field).c_str());
}

void DbDesc::GetKeyFields(const char* table, const char* key, std::vector<std::string>& list) const
{
    int32_t id = structure->GetFieldId(table, key);
    // A key that is not of type 'k' is its own single field, so its name is added as the caller
    // wrote it.
    if (structure->GetFieldDesc(id).type != 'k') {
        list.push_back(Text(key));
        return;
    }
    // The component names are gathered separately and then appended, so what the caller's list
    // already holds stays in front.
    std::vector<std::string> names;
    structure->GetKeyComponentNames(id, names);
    list.insert(list.end(), names.begin(), names.end());
}

// ---- values and searches --------------------------------------------------------

void DbDesc::GetFieldValues(const char* table, const std::vector<std::string>& fields,
                            std::vector<std::string>& values) const
{
    // The values replace the old content and match the fields by index. They come from the record
    // now in the table's buffer, so the wanted record must have been loaded before.
    values.clear();
    for (const std::string& f : fields)
        values.push_back(GetFieldText(table, f.c_str()));
}

int32_t DbDesc::FindInList(const char* table, const char* field, const std::string& value, int32_t start)
{
    return FindInListMulti(table, {{Text(field), value}}, start);
}

int32_t DbDesc::FindInListMulti(const char* table, const std::vector<std::pair<std::string, std::string>>& pairs,
                                int32_t start)
{
    // A negative start is answered before the table is looked up, so even an unknown table gives
    // -1 and the buffer stays as it is.
    if (start < 0)
        return -1;
    // The position number tells a search for one pair from one for several, since FindInList also
    // ends up here.
    int32_t i = IndexOrRaise(*this, table, pairs.size() == 1 ? kLineFindTable : kLineFindMultiTable);
    // Happens before the range test, so an empty list or a start beyond the last record leaves the
    // buffer zeroed.
    ClearBuffer(*this, i);
    const RecList& l = GetList(i);
    const int32_t count = CountOfList(l);
    if (count == 0 || start >= count)
        return -1;
    // The wanted fields are detached and hold the values sought; the bound ones read the record
    // buffer. Both are built once, and each LoadRecord in the loop changes what the bound fields
    // show. Comparing fields rather than texts lets the field type decide what is equal.
    std::vector<RdzFld> wanted;
    std::vector<RdzFld> bound;
    for (const auto& p : pairs) {
        RdzFld w(this, table, p.first.c_str(), true);
        w.SetString(p.second);
        wanted.push_back(std::move(w));
        bound.emplace_back(this, table, p.first.c_str());
    }
    int32_t found = -1;
    for (int32_t r = start; r < count && found == -1; ++r) {
        LoadRecord(*this, i, r);
        // A record matches only if all pairs do, and the first difference ends the comparison.
        // With an empty list of pairs nothing can differ, so the record at start is the result.
        bool match = true;
        for (size_t k = 0; k < wanted.size() && match; ++k)
            match = wanted[k] == bound[k];
        if (match)
            found = r;
    }
    // The search went through the record buffer, so the current record is put back. The position
    // itself does not move; making the hit current is left to LocateInList and LocateInListMulti.
    if (l.position >= 0 && l.position < count)
        LoadRecord(*this, i, l.position);
    return found;
}

bool DbDesc::LocateInList(const char* table, const char* field, const std::string& value, int32_t start)
{
    int32_t r = FindInList(table, field, value, start);
    // Without a hit the list position stays where it was.
    if (r == -1)
        return false;
    SetListPos(table, r);
    return true;
}

bool DbDesc::LocateInListMulti(const char* table, const std::vector<std::pair<std::string, std::string>>& pairs,
                               int32_t start)
{
    int32_t r = FindInListMulti(table, pairs, start);
    if (r == -1)
        return false;
    SetListPos(table, r);
    return true;
}

// ---- removals -------------------------------------------------------------------

bool DbDesc::RemoveFromList(const char* table, int32_t index)
{
    if (index < 0)
        return false;
    int32_t i = IndexOrRaise(*this, table, kLineRemoveTable);
    RecList& l = GetList(i);
    // Counts whole records, so an index that would fall into leftover bytes at the end is refused.
    const int32_t n = CountOfList(l);
    if (l.size == 0 || index >= n)
        return false;
    const size_t rl = l.recLength;
    if (n == 1) {
        // The list owns its data, which must come from the malloc family to be freed here.
        // Pointer, size and capacity are reset together so that no later call uses the released
        // memory.
        std::free(l.data);
        l.data = nullptr;
        l.size = 0;
        l.capacity = 0;
    } else {
        // Source and target overlap, hence memmove. With 5 records of 10 bytes and index 1, the 30
        // bytes from offset 20 move to offset 10 and the size becomes 40. For the last record
        // nothing moves and only the size shrinks.
        std::memmove(l.data + static_cast<size_t>(index) * rl, l.data + static_cast<size_t>(index + 1) * rl,
                     static_cast<size_t>(n - 1 - index) * rl);
        // The capacity stays, as the memory is not reallocated. Bytes behind the last whole record
        // no longer count afterwards.
        l.size = static_cast<uint32_t>(static_cast<size_t>(n - 1) * rl);
    }
    const int32_t m = n - 1;
    if (m == 0)
        ClearBuffer(*this, i);
    else if (l.position == m)
        LoadRecord(*this, i, m - 1);
    else if (l.position == index)
        LoadRecord(*this, i, index);
    if (l.position > m)
        l.position = m;
    else if (l.position > index && l.position < m)
        --l.position;
    return true;
}

int32_t DbDesc::RemoveFromListByValue(const char* table, const char* field, const std::string& value, int32_t start)
{
    int32_t r = FindInList(table, field, value, start);
    if (r == -1)
        return -1;
    // The result is the index the record had before its removal, which is where its successor now
    // stands.
    RemoveFromList(table, r);
    return r;
}

int32_t DbDesc::RemoveAllFromListByValue(const char* table, const char* field, const std::string& value,
                                         int32_t start)
{
    int32_t r = FindInList(table, field, value, start);
    while (r != -1) {
        RemoveFromList(table, r);
        // The search goes on at r, not r + 1, because the next record has moved into the gap.
        // Removing B from A, B, B, C hits index 1 twice and leaves A, C; a search from 2 would
        // have missed the second B.
        r = FindInList(table, field, value, r);
    }
    return r;
}
