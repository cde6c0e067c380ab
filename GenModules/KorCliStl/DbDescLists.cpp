// Result lists and key lists of a description, the record buffer that
// follows their position, and navigation along the server's current key.
#include "DbDescLists.h"

#include "RdzCall.h"
#include "winapi/crt.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The same label is used by the blob and find methods, so the number beside it is what identifies
// the throw site.
const char kSource[] = "GenModules/KorCliStl/DbDesc";

// Throw sites, one constant each.
constexpr int32_t kLineListCount = 3101;
constexpr int32_t kLineListPos = 3102;
constexpr int32_t kLineSetListPos = 3103;
constexpr int32_t kLineMoveInList = 3104;
constexpr int32_t kLineMoveInListMode = 3105;
constexpr int32_t kLineNextInList = 3106;
constexpr int32_t kLineReadCurrent = 3107;
constexpr int32_t kLineReadCurrentEntry = 3108;
constexpr int32_t kLineReadCurrentStatus = 3109;
constexpr int32_t kLineMove = 3110;
constexpr int32_t kLineMoveMode = 3111;
constexpr int32_t kLineMoveEntry = 3112;
constexpr int32_t kLineMoveStatus = 3113;
constexpr int32_t kLineDefineKey = 3114;
constexpr int32_t kLineDefineKeyField = 3115;
constexpr int32_t kLineDefineKeyKind = 3116;
constexpr int32_t kLineDefineKeyEntry = 3117;
constexpr int32_t kLineDefineKeyStatus = 3118;
constexpr int32_t kLineCurrentKeyName = 3119;
constexpr int32_t kLineBeginKeyList = 3120;
constexpr int32_t kLineKeyListMode = 3121;
constexpr int32_t kLineValuesField = 3122;
constexpr int32_t kLineColumnsField = 3123;
constexpr int32_t kLineUpdateList = 3124;
constexpr int32_t kLineUpdateListMissing = 3125;
constexpr int32_t kLineCheckImage = 3126;

// Being noreturn, it lets the switch defaults below end without a break and tells the compiler
// that no path continues after it.
[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw DbDescError(code, ClientPos(kSource, line), args, nullptr);
}

// Building a std::string from a null pointer is undefined, so null names become empty in error
// arguments.
std::string Text(const char* s) { return s ? s : ""; }

// A list whose record length is still 0 counts as empty, which also avoids dividing by zero. An
// incomplete record at the end is not counted.
int32_t CountOf(const RecList& l) { return l.recLength ? static_cast<int32_t>(l.size / l.recLength) : 0; }

}  // namespace

namespace dbdesc_detail {

// The line is the caller's constant, so error 2002 points to the method that was given the unknown
// table.
int32_t IndexOrRaise(const DbDesc& d, const char* table, int32_t line)
{
    int32_t i = d.TableIndex(table);
    if (i < 0)
        Raise(2002, line, StrVector() << Text(table));
    return i;
}

// Zeroes the bytes but keeps the size, because the buffer's size serves as the record length in
// calls to the library.
void ClearBuffer(DbDesc& d, int32_t index)
{
    std::vector<uint8_t>& b = d.recBuffers[static_cast<size_t>(index)];
    std::fill(b.begin(), b.end(), 0);
}

// Does not check the position; the caller must have made sure that it is at least 0 and below the
// count. Position 2 at a record length of 100 copies from offset 200, and the smaller of the two
// lengths limits the copy.
void LoadRecord(DbDesc& d, int32_t index, int32_t position)
{
    const RecList& l = d.GetList(index);
    std::vector<uint8_t>& b = d.recBuffers[static_cast<size_t>(index)];
    size_t n = std::min<size_t>(b.size(), l.recLength);
    if (n)
        std::memcpy(b.data(), l.data + static_cast<size_t>(position) * l.recLength, n);
}

// Makes the count available under dbdesc_detail, since CountOf is visible only in its own source
// file.
int32_t CountOfList(const RecList& l) { return CountOf(l); }

}  // namespace dbdesc_detail

using namespace dbdesc_detail;

// ---- positions in the current list ----------------------------------------------

bool DbDesc::ResetList(const char* table)
{
    // Here an unknown table simply answers false, unlike in the other list methods, which raise
    // 2002.
    int32_t i = TableIndex(table);
    if (i < 0)
        return false;
    ResetRecList(i);
    return true;
}

int32_t DbDesc::GetListCount(const char* table) const
{
    return CountOf(GetList(IndexOrRaise(*this, table, kLineListCount)));
}

int32_t DbDesc::GetListPos(const char* table) const
{
    return GetList(IndexOrRaise(*this, table, kLineListPos)).position;
}

// Position -1 is valid and means before the first record, with an empty buffer. A refused position
// changes neither the list nor the buffer, whereas MoveInList clears the buffer before it checks.
bool DbDesc::SetListPos(const char* table, int32_t position)
{
    if (position < -1)
        return false;
    int32_t i = IndexOrRaise(*this, table, kLineSetListPos);
    RecList& l = GetList(i);
    if (position >= CountOf(l))
        return false;
    l.position = position;
    if (position == -1)
        ClearBuffer(*this, i);
    else
        LoadRecord(*this, i, position);
    return true;
}

bool DbDesc::MoveInList(int32_t mode, const char* table)
{
    int32_t i = IndexOrRaise(*this, table, kLineMoveInList);
    // Cleared before anything can fail, so after a false answer the buffer holds zeros and not the
    // previous record.
    ClearBuffer(*this, i);
    RecList& l = GetList(i);
    // An empty list answers false before the mode is looked at, so an invalid mode raises 2005
    // only when there are records.
    if (l.size == 0)
        return false;
    const int32_t count = CountOf(l);
    switch (mode) {
    case 0:
        l.position = 0;
        break;
    case 1:
        // At the first record or before it there is nothing earlier; the position stays where it
        // is.
        if (l.position < 1)
            return false;
        --l.position;
        break;
    case 2:
        // With 3 records, position 2 is the last one, so the move fails and the position stays 2.
        if (l.position >= count - 1)
            return false;
        ++l.position;
        break;
    case 3:
        l.position = count - 1;
        break;
    case 5:
        // The buffer stays empty on purpose: the next NextInList moves from -1 to record 0.
        l.position = -1;
        return true;
    default:
        Raise(2005, kLineMoveInListMode, StrVector() << Text(table));
    }
    // Still needed after the switch, because NextInList can leave the position beyond the end.
    // With 3 records and position 5, mode 1 steps to 4, which is no record.
    if (l.position < 0 || l.position >= count)
        return false;
    LoadRecord(*this, i, l.position);
    return true;
}

// Together with mode 5 of MoveInList it forms the usual loop: start at -1, then call until it
// answers false. Unlike mode 2, it moves the position even when no record follows, so with 3
// records the failing call leaves it at 3.
bool DbDesc::NextInList(const char* table)
{
    int32_t i = IndexOrRaise(*this, table, kLineNextInList);
    ClearBuffer(*this, i);
    RecList& l = GetList(i);
    // Past the end it keeps counting, up to the largest position.
    if (l.position < INT32_MAX)
        ++l.position;
    if (l.position >= CountOf(l))
        return false;
    LoadRecord(*this, i, l.position);
    return true;
}

// The reverse of LoadRecord: changes made in the record buffer are copied back over the current
// list record. Only memory changes; nothing is sent to the library.
bool DbDesc::UpdateListRec(const char* table, bool mustExist)
{
    int32_t i = IndexOrRaise(*this, table, kLineUpdateList);
    RecList& l = GetList(i);
    // Covers position -1 as well as one that has run past the end, where there is no record to
    // overwrite.
    if (l.position < 0 || l.position >= CountOf(l)) {
        if (mustExist)
            Raise(10002, kLineUpdateListMissing, StrVector() << Text(table));
        return false;
    }
    const std::vector<uint8_t>& b = recBuffers[static_cast<size_t>(i)];
    size_t n = std::min<size_t>(b.size(), l.recLength);
    if (n)
        std::memcpy(l.data + static_cast<size_t>(l.position) * l.recLength, b.data(), n);
    return true;
}

bool DbDesc::RemoveCurrentFromList(const char* table) { return RemoveFromList(table, GetListPos(table)); }

// ---- the server's current key ---------------------------------------------------

bool DbDesc::ReadCurrentRec(const char* table, bool mustExist)
{
    // Reads into the record buffer only. The result list, its position and key list mode stay as
    // they are, which is the difference from Move with mode 4.
    int32_t i = IndexOrRaise(*this, table, kLineReadCurrent);
    auto read = NeedEntry(Functions().pfReadCurrentRec, "pfReadCurrentRec", ClientPos(kSource, kLineReadCurrentEntry));
    NeedEntry(Functions().pfFreePtr, "pfFreePtr", ClientPos(kSource, kLineReadCurrentEntry));
    std::vector<uint8_t>& b = recBuffers[static_cast<size_t>(i)];
    void* record = nullptr;
    int32_t status = read(handler, structure->GetNumber(), 10000 + i, static_cast<uint32_t>(b.size()), &record);
    // Without mustExist a missing record is a normal answer and the buffer keeps its contents.
    if (status == 10002 && !mustExist)
        return false;
    CheckStatus(status, ClientPos(kSource, kLineReadCurrentStatus), StrVector() << Text(table));
    // Copies exactly the length that was passed to the call, and must come before the block is
    // released.
    if (record && !b.empty())
        std::memcpy(b.data(), record, b.size());
    ReleaseBlock(record, ClientPos(kSource, kLineReadCurrentEntry));
    return true;
}

bool DbDesc::Move(int32_t mode, const char* table)
{
    int32_t i = IndexOrRaise(*this, table, kLineMove);
    // Happens before the mode is checked, so even a call that raises 2005 ends key list mode.
    keyListTables.erase(i);
    FunctionLoader& f = Functions();
    RdzFirstRec_20_fn call = nullptr;
    const char* member = nullptr;
    // All five functions share one signature, so the mode only selects the pointer, and the name
    // for an error message, while the call below stays the same.
    switch (mode) {
    case 0:
        call = f.pfFirstRec, member = "pfFirstRec";
        break;
    case 1:
        call = f.pfPrevRec, member = "pfPrevRec";
        break;
    case 2:
        call = f.pfNextRec, member = "pfNextRec";
        break;
    case 3:
        call = f.pfLastRec, member = "pfLastRec";
        break;
    case 4:
        call = f.pfReadCurrentRec, member = "pfReadCurrentRec";
        break;
    default:
        Raise(2005, kLineMoveMode, StrVector() << Text(table));
    }
    NeedEntry(call, member, ClientPos(kSource, kLineMoveEntry));
    NeedEntry(f.pfFreePtr, "pfFreePtr", ClientPos(kSource, kLineMoveEntry));
    const uint32_t rl = static_cast<uint32_t>(recBuffers[static_cast<size_t>(i)].size());
    void* record = nullptr;
    int32_t status = call(handler, structure->GetNumber(), 10000 + i, rl, &record);
    if (status == 10002) {
        // Without a first or last record there is nothing to show, so list and buffer are emptied.
        // For the other modes they stay, so a loop that runs off the end still has its last
        // record.
        if (mode == 0 || mode == 3) {
            ClearBuffer(*this, i);
            ResetRecList(i);
        }
        return false;
    }
    CheckStatus(status, ClientPos(kSource, kLineMoveStatus), StrVector() << Text(table));
    // The block belongs to the library, so it has to go back even when storing the record throws.
    try {
        StoreRecList(i, record, rl);
    } catch (...) {
        ReleaseBlock(record, ClientPos(kSource, kLineMoveEntry));
        throw;
    }
    ReleaseBlock(record, ClientPos(kSource, kLineMoveEntry));
    // The list now holds just this record, and mode 0 loads it into the record buffer.
    MoveInList(0, table);
    return true;
}

// The key is defined anew on each call and remains the current one for later calls of Move.
bool DbDesc::MoveWithKey(int32_t mode, const char* key, const char* table)
{
    DefineKey(table, key);
    return Move(mode, table);
}

void DbDesc::DefineKey(const char* table, const char* key)
{
    int32_t i = IndexOrRaise(*this, table, kLineDefineKey);
    // A null or empty key is sent as -1, meaning no key field.
    int32_t k = -1;
    if (key && *key) {
        k = structure->GetFieldId(table, key);
        if (k == -1)
            Raise(2003, kLineDefineKeyField, StrVector() << Text(table) << Text(key));
        // A field of kind 'n' cannot serve as a key and is refused before the library is asked.
        if (structure->GetFieldDesc(k).keyKind == 'n')
            Raise(2009, kLineDefineKeyKind, StrVector() << Text(table) << Text(key));
    }
    auto define = NeedEntry(Functions().pfDefineKey, "pfDefineKey", ClientPos(kSource, kLineDefineKeyEntry));
    CheckStatus(define(handler, structure->GetNumber(), 10000 + i, k), ClientPos(kSource, kLineDefineKeyStatus),
                StrVector() << (Text(table) + "." + Text(key)));
    // Recorded only after CheckStatus has accepted the answer, so GetCurrentKeyName does not
    // report a key that was refused.
    auto it = tableEntries.find(UpperName(table));
    if (it != tableEntries.end())
        it->second.currentKey = k;
}

std::string DbDesc::GetCurrentKeyName(const char* table) const
{
    const std::string t = UpperName(table);
    auto it = tableEntries.find(t);
    if (it == tableEntries.end())
        Raise(2002, kLineCurrentKeyName, StrVector() << t);
    // No key field is defined, which is a normal state and gives an empty name.
    if (it->second.currentKey == -1)
        return "";
    return structure->GetFieldName(it->second.currentKey, nullptr);
}

// ---- key lists ------------------------------------------------------------------

void DbDesc::BeginKeyList(const char* table)
{
    // Marks the table and resets its list, so the key list starts without earlier records.
    // SetKeyListMode changes only the mark.
    int32_t i = IndexOrRaise(*this, table, kLineBeginKeyList);
    keyListTables.insert(i);
    ResetRecList(i);
}

void DbDesc::SetKeyListMode(const char* table, bool on)
{
    int32_t i = IndexOrRaise(*this, table, kLineKeyListMode);
    if (on)
        keyListTables.insert(i);
    else
        keyListTables.erase(i);
}

bool DbDesc::SetKeyListMode(int32_t tableId, bool on)
{
    // Table ids start at 10000, so 10003 means index 3. The subtraction is done in 64 bits because
    // a very low id would overflow 32. Unknown ids answer false and do not raise.
    int64_t i = static_cast<int64_t>(tableId) - 10000;
    if (i < 0 || i >= static_cast<int64_t>(resultLists.size()))
        return false;
    if (on)
        keyListTables.insert(static_cast<int32_t>(i));
    else
        keyListTables.erase(static_cast<int32_t>(i));
    return true;
}

// ---- list records from the buffer and from texts --------------------------------

void DbDesc::AppendCurrentToList(const char* table)
{
    structure->GetTableDescByName(table);
    int32_t i = IndexOrRaise(*this, table, kLineListCount);
    const std::vector<uint8_t>& b = recBuffers[static_cast<size_t>(i)];
    // Adds the whole record buffer as one record; this method itself does not move the list
    // position.
    AppendToRecList(i, b.data(), static_cast<uint32_t>(b.size()));
}

namespace {

// Sets one field of a zero-filled record from text, as the record buffer's
// text setter does.
void PutText(const DbDesc& d, const DbStruct& s, uint8_t* record, size_t rl, int32_t tableId, int32_t fieldId,
             const std::string& text, int32_t line)
{
    FieldDesc fd = s.GetFieldDesc(fieldId);
    // Fields of these two types are not set from text and keep the zeros of the new record.
    if (fd.type == 'g' || fd.type == 'k')
        return;
    int32_t offset = d.GetFieldOffsetById(tableId, fieldId);
    // The record is one slice of a larger block, so a value that runs over its end would overwrite
    // the next record. At a record length of 100, offset 96 with 8 bytes reaches 104 and raises
    // 2003.
    if (offset < 0 || fd.length < 0 || static_cast<size_t>(offset) + FieldValueBytes(fd) > rl) {
        std::string tableName;
        std::string fieldName = s.GetFieldName(fieldId, &tableName);
        Raise(2003, line, StrVector() << tableName << fieldName);
    }
    d.TextToField(record + offset, text, fieldId);
}

}  // namespace

bool DbDesc::AppendListFromValues(const char* table, const char* field, const std::vector<std::string>& values)
{
    GetFieldOffset(table, field);
    int32_t i = IndexOrRaise(*this, table, kLineValuesField);
    int32_t fid = structure->GetFieldId(table, field);
    if (values.empty())
        return false;
    const size_t rl = recBuffers[static_cast<size_t>(i)].size();
    // One record per value, zero in every other field. The records are finished here and appended
    // in one step, so an error in any value leaves the list as it was.
    std::vector<uint8_t> block(rl * values.size(), 0);
    for (size_t r = 0; r < values.size(); ++r)
        PutText(*this, *structure, block.data() + r * rl, rl, 10000 + i, fid, values[r], kLineValuesField);
    AppendToRecList(i, block.data(), static_cast<uint32_t>(block.size()));
    return true;
}

bool DbDesc::AppendListFromColumns(const char* table, const std::map<std::string, std::vector<std::string>>& columns)
{
    structure->GetTableDescByName(table);
    if (columns.empty())
        return false;
    int32_t i = IndexOrRaise(*this, table, kLineColumnsField);
    std::vector<int32_t> ids;
    // Resolves every field name before any text is converted. The ids are collected in the map's
    // order, which the filling loop relies on when it pairs ids[c] with a column.
    for (const auto& column : columns) {
        int32_t fid = structure->GetFieldId(table, column.first.c_str());
        if (fid == -1)
            Raise(2003, kLineColumnsField, StrVector() << Text(table) << column.first);
        ids.push_back(fid);
    }
    const size_t rows = columns.begin()->second.size();
    // Columns of unequal length cannot form complete records, so the call answers false with the
    // list unchanged.
    for (const auto& column : columns)
        if (column.second.size() != rows)
            return false;
    if (rows == 0)
        return false;
    const size_t rl = recBuffers[static_cast<size_t>(i)].size();
    // Each column fills one field across all records: 2 columns of 3 values make 3 records with
    // two fields set and the rest zero.
    std::vector<uint8_t> block(rl * rows, 0);
    size_t c = 0;
    for (const auto& column : columns) {
        for (size_t r = 0; r < rows; ++r)
            PutText(*this, *structure, block.data() + r * rl, rl, 10000 + i, ids[c], column.second[r],
                    kLineColumnsField);
        ++c;
    }
    AppendToRecList(i, block.data(), static_cast<uint32_t>(block.size()));
    return true;
}

// ---- ids, version, image --------------------------------------------------------

int32_t DbDesc::TableIdOrThrow(const char* table, const SourceLocation& location) const
{
    return structure->GetTableIdChecked(table, location);
}

int32_t DbDesc::FieldIdOrThrow(const char* table, const char* field, const SourceLocation& location) const
{
    return structure->GetFieldIdChecked(table, field, location);
}

std::pair<int32_t, int32_t> DbDesc::GetIds(const char* table, const char* field,
                                           const SourceLocation& location) const
{
    return structure->GetIds(table, field, location);
}

void DbDesc::SetVersion(int32_t major, int32_t minor, int32_t sub, int32_t build)
{
    version[0] = major;
    version[1] = minor;
    version[2] = sub;
    version[3] = build;
}

void DbDesc::CheckImage() const
{
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // The image is built only for its status. The data is freed before the status is tested, so it
    // does not leak when Raise throws, and freeing a null pointer does nothing.
    int32_t status = structure->BuildImage(data, length);
    std::free(data);
    if (status != 0)
        Raise(status, kLineCheckImage, StrVector() << structure->GetName());
}
