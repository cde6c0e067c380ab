// Transactions, server parameters, raw data, record locks, id counters,
// record counts and the bookmark and cursor calls of a description.
#include "DbDesc.h"

#include "RdzCall.h"

#include <cstring>

namespace {

// The numbers below run from 3401 under this source name. The record-write code raises under the
// same name with numbers from 3501, so a new throw site needs a number that neither range uses.
const char kSource[] = "GenModules/KorCliStl/DbDesc";

// One line per throw site.
constexpr int32_t kLineBeginEntry = 3401;
constexpr int32_t kLineBegin = 3402;
constexpr int32_t kLineEndEntry = 3403;
constexpr int32_t kLineEnd = 3404;
constexpr int32_t kLineParamEntry = 3405;
constexpr int32_t kLineParam = 3406;
constexpr int32_t kLineFindDataEntry = 3407;
constexpr int32_t kLineFindDataKind = 3408;
constexpr int32_t kLineFindData = 3409;
constexpr int32_t kLineFindDataRoom = 3410;
constexpr int32_t kLineFindDataFree = 3411;
constexpr int32_t kLineWriteDataEntry = 3412;
constexpr int32_t kLineWriteDataKind = 3413;
constexpr int32_t kLineWriteData = 3414;
constexpr int32_t kLineLockEntry = 3415;
constexpr int32_t kLineLock = 3416;
constexpr int32_t kLineUnlockEntry = 3417;
constexpr int32_t kLineUnlock = 3418;
constexpr int32_t kLineWhoEntry = 3419;
constexpr int32_t kLineWho = 3420;
constexpr int32_t kLineLockListEntry = 3421;
constexpr int32_t kLineLockListFree = 3422;
constexpr int32_t kLineLockList = 3423;
constexpr int32_t kLineNextIdEntry = 3424;
constexpr int32_t kLineNextId = 3425;
constexpr int32_t kLineCountEntry = 3426;
constexpr int32_t kLineCountTable = 3427;
constexpr int32_t kLineCount = 3428;
constexpr int32_t kLineBookmarkCreateEntry = 3429;
constexpr int32_t kLineBookmarkCreateTable = 3430;
constexpr int32_t kLineBookmarkDropEntry = 3431;
constexpr int32_t kLineBookmarkOpEntry = 3432;
constexpr int32_t kLineCursorCreateEntry = 3433;
constexpr int32_t kLineCursorCreateTable = 3434;
constexpr int32_t kLineCursorCreateKey = 3435;
constexpr int32_t kLineCursorDropEntry = 3436;
constexpr int32_t kLineCursorOpEntry = 3437;
constexpr int32_t kLineCursorOpTable = 3438;
constexpr int32_t kLineCursorOp = 3439;

// Error positions carry one of the fixed numbers above, not a real source line, so moving code
// does not change what an error reports.
SourceLocation Pos(int32_t line) { return ClientPos(kSource, line); }

}  // namespace

// Returns true on status 0. Status 10023 comes back as a plain false when flag is false; with flag
// set it is raised like any other failure, so such a caller need not test the result for it.
bool DbDesc::BeginTransaction(const std::string& name, bool flag)
{
    auto fn = NeedEntry(Functions().pfBeginTransaction, "pfBeginTransaction", Pos(kLineBeginEntry));
    int32_t status = fn(handler, name.c_str(), 0, 0);
    if (status == 0)
        return true;
    if (status == 10023 && !flag)
        return false;
    RaiseStatus(status, Pos(kLineBegin), StrVector() << name);
    return false;
}

void DbDesc::EndTransaction(bool commit)
{
    auto fn = NeedEntry(Functions().pfEndTransaction, "pfEndTransaction", Pos(kLineEndEntry));
    CheckStatus(fn(handler, static_cast<uint8_t>(commit ? 1 : 0)), Pos(kLineEnd), StrVector());
}

void DbDesc::SetServerParam(const char* name, const char* value)
{
    auto fn = NeedEntry(Functions().pfSetServerParam, "pfSetServerParam", Pos(kLineParamEntry));
    // The null check covers just the error argument. The library receives both pointers exactly as
    // the caller gave them.
    CheckStatus(fn(handler, name, value), Pos(kLineParam), StrVector() << (name ? name : ""));
}

// Fetches a block that the library allocates, copies it into the caller's buffer and gives the
// block back. The length is not reported, so when the data is shorter than the buffer the bytes
// after it keep their old content.
void DbDesc::FindData(int32_t a, int32_t b, void* buffer, uint32_t capacity, uint8_t kind, int32_t number)
{
    auto fn = NeedEntry(Functions().pfFindData, "pfFindData", Pos(kLineFindDataEntry));
    // Kind 2 needs an explicit number: -1 would otherwise be replaced by the current database
    // number on the next step, so it is refused with 2001 before the library is called.
    if (kind == 2 && number == -1)
        RaiseStatus(2001, Pos(kLineFindDataKind), StrVector() << "-1");
    // -1 stands for the current database. Error texts below use number and not n, so they show
    // what the caller passed, -1 included.
    int32_t n = number == -1 ? GetDbNumber() : number;
    uint32_t length = 0;
    void* data = nullptr;
    // Note the order: b goes before a in the library call.
    int32_t status = fn(handler, &length, &data, b, a, n, kind);
    if (status != 0)
        RaiseStatus(status, Pos(kLineFindData), StrVector() << std::to_string(number));
    // The caller's buffer takes nothing it has no room for.
    if (length > capacity || (length && !buffer)) {
        // The block has to go back before the raise, because the raise leaves the function. With
        // length 12 and capacity 8, the block is released, 2040 is raised and the buffer stays
        // untouched.
        ReleaseBlock(data, Pos(kLineFindDataFree));
        RaiseStatus(2040, Pos(kLineFindDataRoom), StrVector() << std::to_string(number));
    }
    // An empty result skips the copy, which also keeps null pointers away from memcpy.
    if (length && data)
        std::memcpy(buffer, data, length);
    ReleaseBlock(data, Pos(kLineFindDataFree));
}

// Follows the same number rule as FindData: -1 means the current database, and kind 2 refuses it.
// The address passed for a is that of the local parameter, so anything the library stores there is
// not seen by the caller.
void DbDesc::WriteData(int32_t a, int32_t b, int32_t c, uint8_t kind, int32_t number)
{
    auto fn = NeedEntry(Functions().pfWriteData, "pfWriteData", Pos(kLineWriteDataEntry));
    if (kind == 2 && number == -1)
        RaiseStatus(2001, Pos(kLineWriteDataKind), StrVector() << "-1");
    int32_t n = number == -1 ? GetDbNumber() : number;
    CheckStatus(fn(handler, b, &a, c, n, kind), Pos(kLineWriteData), StrVector() << std::to_string(number));
}

// Status 10005 means that the lock is already held: the method then asks WhoMadeLock for the
// holder and returns false. On success holder is not touched, so read it only after a false
// result.
bool DbDesc::LockRecord(const std::string& table, int32_t value, std::string& holder)
{
    auto fn = NeedEntry(Functions().pfLockRecord, "pfLockRecord", Pos(kLineLockEntry));
    int32_t status = fn(handler, GetDbNumber(), GetTableId(table.c_str()), value);
    if (status == 0)
        return true;
    if (status == 10005) {
        // The result is not checked. If the lock is gone by the time of this second call,
        // WhoMadeLock leaves holder as it was and the caller still gets false.
        WhoMadeLock(table, value, holder);
        return false;
    }
    RaiseStatus(status, Pos(kLineLock), StrVector() << table);
    return false;
}

// Status 10002 gives false without an error, so releasing a lock that is not there can be told
// apart from a real failure, which is raised.
bool DbDesc::UnlockRecord(const std::string& table, int32_t value)
{
    auto fn = NeedEntry(Functions().pfUnlockRecord, "pfUnlockRecord", Pos(kLineUnlockEntry));
    int32_t status = fn(handler, GetDbNumber(), GetTableId(table.c_str()), value);
    if (status == 0)
        return true;
    if (status == 10002)
        return false;
    RaiseStatus(status, Pos(kLineUnlock), StrVector() << table);
    return false;
}

// Returns false on 10002 and leaves holder alone; holder is assigned on status 0 and in no other
// case.
bool DbDesc::WhoMadeLock(const std::string& table, int32_t value, std::string& holder)
{
    auto fn = NeedEntry(Functions().pfWhoMadeLock, "pfWhoMadeLock", Pos(kLineWhoEntry));
    // Zero-filled, so a call that succeeds without writing anything gives an empty holder.
    char buffer[32] = {};
    int32_t status = fn(handler, GetDbNumber(), GetTableId(table.c_str()), value, buffer);
    if (status == 10002)
        return false;
    if (status != 0)
        RaiseStatus(status, Pos(kLineWho), StrVector() << table);
    // At most 31 bytes, whatever the library left in the buffer.
    holder.assign(buffer, strnlen(buffer, sizeof buffer - 1));
    return true;
}

// Appends to out without clearing it, so a caller that wants just the current locks passes an
// empty list.
void DbDesc::GetLockList(std::vector<LockListRecord>& out)
{
    auto fn = NeedEntry(Functions().pfGetLockList, "pfGetLockList", Pos(kLineLockListEntry));
    // The free function is asked for before the call that allocates. If it is missing, that shows
    // while there is no block to give back yet.
    NeedEntry(Functions().pfFreePtr, "pfFreePtr", Pos(kLineLockListFree));
    uint32_t length = 0;
    void* data = nullptr;
    CheckStatus(fn(handler, &length, &data), Pos(kLineLockList), StrVector());
    if (data) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // Whole records are counted; the division drops a tail shorter than one record. The loop
        // steps by the size of the bytes member, so that member has to stay the whole of
        // LockListRecord.
        size_t count = length / sizeof(LockListRecord);
        out.reserve(out.size() + count);
        for (size_t i = 0; i < count; ++i) {
            LockListRecord r;
            // Copying bytes avoids any demand on the alignment of the library's block.
            std::memcpy(r.bytes, p + i * sizeof r.bytes, sizeof r.bytes);
            out.push_back(r);
        }
    }
    ReleaseBlock(data, Pos(kLineLockListFree));
}

int32_t DbDesc::GetNextId(const std::string& name)
{
    auto fn = NeedEntry(Functions().pfGetNextId, "pfGetNextId", Pos(kLineNextIdEntry));
    int32_t id = 0;
    CheckStatus(fn(handler, name.c_str(), &id), Pos(kLineNextId), StrVector() << name);
    return id;
}

// Status 10002 counts as an empty table and gives 0, while an unknown table is an error, so 0 does
// not hide a misspelt name.
int32_t DbDesc::GetCount(const std::string& table)
{
    auto fn = NeedEntry(Functions().pfGetCount, "pfGetCount", Pos(kLineCountEntry));
    int32_t t = GetTableId(table.c_str());
    if (t < 0)
        RaiseStatus(2002, Pos(kLineCountTable), StrVector() << table);
    int32_t count = 0;
    int32_t status = fn(handler, GetDbNumber(), t, &count);
    if (status == 10002)
        return 0;
    CheckStatus(status, Pos(kLineCount), StrVector() << table);
    return count;
}

// ---- bookmarks and cursors --------------------------------------------------------

int32_t DbDesc::BookmarkCreate(int32_t* id, const std::string& table)
{
    // Bookmark calls hand the library's status back for the caller to check. What is raised here
    // is an unknown table, found before the library is reached.
    auto fn = NeedEntry(Functions().pfBookmarkCreate, "pfBookmarkCreate", Pos(kLineBookmarkCreateEntry));
    // Preset before the table check can raise, so the caller does not mistake a leftover value for
    // a new bookmark. A null id is passed on to the library as it is.
    if (id)
        *id = -1;
    int32_t t = GetTableId(table.c_str());
    if (t < 0)
        RaiseStatus(2002, Pos(kLineBookmarkCreateTable), StrVector() << table);
    return fn(handler, GetDbNumber(), t, id);
}

// The status is returned unchecked; nothing is raised for a failed drop.
int32_t DbDesc::BookmarkDrop(int32_t id)
{
    return NeedEntry(Functions().pfBookmarkDrop, "pfBookmarkDrop", Pos(kLineBookmarkDropEntry))(handler, id);
}

int32_t DbDesc::BookmarkOperation(int32_t id, int32_t mode)
{
    return NeedEntry(Functions().pfBookmarkOperation, "pfBookmarkOperation", Pos(kLineBookmarkOpEntry))(handler,
                                                                                                       id, mode);
}

// Creates a cursor over table, along key if one is named, and returns the library's status for the
// caller to check. Unknown tables and keys are raised as 2002 and 2003.
int32_t DbDesc::CursorCreate(int32_t* id, const std::string& table, const std::string& key)
{
    auto fn = NeedEntry(Functions().pfCursorCreate, "pfCursorCreate", Pos(kLineCursorCreateEntry));
    if (id)
        *id = -1;
    int32_t t = GetTableId(table.c_str());
    if (t < 0)
        RaiseStatus(2002, Pos(kLineCursorCreateTable), StrVector() << table);
    // An empty key name sends -1 as the field id. A name that does not resolve is raised below,
    // since its own -1 would otherwise look the same as no key.
    int32_t k = -1;
    if (!key.empty()) {
        k = GetFieldId(table.c_str(), key.c_str());
        if (k < 0)
            RaiseStatus(2003, Pos(kLineCursorCreateKey), StrVector() << table << key);
    }
    return fn(handler, GetDbNumber(), t, k, id);
}

int32_t DbDesc::CursorDrop(int32_t id)
{
    return NeedEntry(Functions().pfCursorDrop, "pfCursorDrop", Pos(kLineCursorDropEntry))(handler, id);
}

// Moves or reads through a cursor and makes the result the table's current record. True means a
// record was stored, false means status 10002, and other statuses are raised.
bool DbDesc::CursorOperation(int32_t id, const std::string& table, int32_t mode)
{
    auto fn = NeedEntry(Functions().pfCursorOperation, "pfCursorOperation", Pos(kLineCursorOpEntry));
    int32_t index = TableIndex(table.c_str());
    if (index < 0)
        RaiseStatus(2002, Pos(kLineCursorOpTable), StrVector() << table);
    // The library works on a copy, so a failed call cannot leave the table's record buffer half
    // written.
    std::vector<uint8_t> copy(recBuffers[index]);
    int32_t status = fn(handler, id, mode, static_cast<uint32_t>(copy.size()), copy.data());
    if (status == 0) {
        StoreRecList(index, copy.data(), static_cast<uint32_t>(copy.size()));
        return true;
    }
    if (status == 10002) {
        // In modes 0 and 3 a miss also empties the record buffer and the current list. In other
        // modes, such as 1, both stay as they were and the caller sees just false.
        if (mode == 0 || mode == 3) {
            ClearRecBuffer(table.c_str());
            ResetRecList(index);
        }
        return false;
    }
    RaiseStatus(status, Pos(kLineCursorOp), StrVector() << table);
    return false;
}
