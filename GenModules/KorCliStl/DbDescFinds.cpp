// Finds of a description: single records by the current key and lists by a
// key field, stored in the table's result list.
#include "DbDesc.h"

#include "KorCliStl/rdzfld.h"
#include "RdzCall.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char kSource[] = "GenModules/KorCliStl/DbDesc";

// Position numbers for errors. Both the single and the list finds share theirs, so the table name
// in the arguments tells the calls apart.
constexpr int32_t kLineSingleEntry = 3301;
constexpr int32_t kLineSingleTable = 3302;
constexpr int32_t kLineSingle = 3303;
constexpr int32_t kLineListEntry = 3304;
constexpr int32_t kLineListTable = 3305;
constexpr int32_t kLineListKey = 3306;
constexpr int32_t kLineList = 3307;
constexpr int32_t kLineBetweenShort = 3309;

SourceLocation Pos(int32_t line) { return ClientPos(kSource, line); }

// A block of the library, released on every path.
struct ClientBlock {
    void* p = nullptr;
    ~ClientBlock()
    {
        // The entry is tested again because a destructor must not throw; ListFind has already
        // demanded it before it makes a call.
        if (p && Functions().pfFreePtr)
            Functions().pfFreePtr(p);
    }
};

// Selects the library function and how its input is built. AllRec is the odd one: it reads every
// record and filters them here.
enum class ListKind { List, ListOr, Greater, Less, AllRec, Between };

}  // namespace

// ---- single-record finds -----------------------------------------------------------

namespace {
enum class SingleKind { Rec, Next, Prev };
}

// Searches with the contents of the table's record buffer as input. With replace, the found record
// becomes the whole result list and is loaded into the buffer; without it, the record is only
// added to the list.
static bool SingleFind(DbDesc& d, const std::string& table, SingleKind kind, bool replace)
{
    FunctionLoader& f = Functions();
    const char* member = kind == SingleKind::Rec ? "pfFindRec" : kind == SingleKind::Next ? "pfFindRecNext" : "pfFindRecPrev";
    auto fn = kind == SingleKind::Rec ? f.pfFindRec : kind == SingleKind::Next ? f.pfFindRecNext : f.pfFindRecPrev;
    NeedEntry(fn, member, Pos(kLineSingleEntry));
    std::string t = UpperName(table);
    // One index serves the record buffers, the result lists and the key list marks; the library
    // knows the same table as 10000 plus that index.
    int32_t index = d.TableIndex(t.c_str());
    if (index < 0)
        RaiseStatus(2002, Pos(kLineSingleTable), StrVector() << t);
    std::vector<uint8_t>& buffer = d.recBuffers[index];
    uint32_t rl = static_cast<uint32_t>(buffer.size());
    // The library writes the found record into our copy in place.
    std::unique_ptr<uint8_t, decltype(&std::free)> copy(static_cast<uint8_t*>(std::malloc(rl ? rl : 1)), &std::free);
    // malloc(0) may answer null, so a zero length asks for one byte and null here can only mean
    // that memory ran out.
    if (!copy)
        throw std::bad_alloc();
    if (rl)
        std::memcpy(copy.get(), buffer.data(), rl);
    void* place = copy.get();
    int32_t status = fn(d.handler, d.GetDbNumber(), 10000 + index, rl, &place);
    // The table leaves key list mode whatever the status was.
    d.keyListTables.erase(index);
    if (status == 0) {
        // The library gets the address of the pointer and may change it, so the record is read
        // from where it points now; the copy is used if it was set to null.
        const void* found = place ? place : copy.get();
        if (replace) {
            d.StoreRecList(index, found, rl);
            // Must follow StoreRecList, because mode 0 clears the buffer and refills it from the
            // first record of the list.
            d.MoveInList(0, t.c_str());
        } else {
            d.AppendToRecList(index, found, rl);
        }
        return true;
    }
    // After a failed replacing find, only tables with option 5 lose their buffer. The others keep
    // the values they searched with, so the caller can change them and search again.
    if (replace) {
        auto it = d.tableEntries.find(t);
        if (it != d.tableEntries.end() && it->second.options.count(5))
            std::fill(buffer.begin(), buffer.end(), 0);
    }
    // Append finds reset the list here too, whereas ListAnswer keeps it when an append finds
    // nothing.
    d.ResetRecList(index);
    if (status == 10002)
        return false;
    RaiseStatus(status, Pos(kLineSingle), StrVector() << t);
    return false;
}

// Searches along the key set last by DefineKey.
bool DbDesc::FindRec(const std::string& table) { return SingleFind(*this, table, SingleKind::Rec, true); }
// The key stays current after the call, so later finds without a key argument follow it too. An
// empty key selects field -1, which means no key field.
bool DbDesc::FindRec(const std::string& table, const std::string& key)
{
    DefineKey(table.c_str(), key.c_str());
    return FindRec(table);
}
bool DbDesc::FindRecAppend(const std::string& table) { return SingleFind(*this, table, SingleKind::Rec, false); }
bool DbDesc::FindRecAppend(const std::string& table, const std::string& key)
{
    DefineKey(table.c_str(), key.c_str());
    return FindRecAppend(table);
}
bool DbDesc::FindRecNext(const std::string& table) { return SingleFind(*this, table, SingleKind::Next, true); }
bool DbDesc::FindRecNext(const std::string& table, const std::string& key)
{
    DefineKey(table.c_str(), key.c_str());
    return FindRecNext(table);
}
bool DbDesc::FindRecNextAppend(const std::string& table) { return SingleFind(*this, table, SingleKind::Next, false); }
bool DbDesc::FindRecNextAppend(const std::string& table, const std::string& key)
{
    DefineKey(table.c_str(), key.c_str());
    return FindRecNextAppend(table);
}
bool DbDesc::FindRecPrev(const std::string& table) { return SingleFind(*this, table, SingleKind::Prev, true); }
bool DbDesc::FindRecPrev(const std::string& table, const std::string& key)
{
    DefineKey(table.c_str(), key.c_str());
    return FindRecPrev(table);
}
bool DbDesc::FindRecPrevAppend(const std::string& table) { return SingleFind(*this, table, SingleKind::Prev, false); }
bool DbDesc::FindRecPrevAppend(const std::string& table, const std::string& key)
{
    DefineKey(table.c_str(), key.c_str());
    return FindRecPrevAppend(table);
}

// Lets a caller find out beforehand whether the library offers this function, which the FindListOr
// methods demand through NeedEntry.
bool DbDesc::HasFindListOr() const { return Functions().pfFindListOr != nullptr; }

// ---- list finds ---------------------------------------------------------------------

namespace {

// Stores an answer of the library by the common rules of the list finds.
bool ListAnswer(DbDesc& d, int32_t index, const std::string& table, const std::string& key, int32_t status,
                ClientBlock& result, uint32_t length, int32_t mode, bool replace)
{
    // A null block is stored as a list of length 0 and still counts as success. The mode matters
    // only with replace, where it chooses the record to load.
    if (status == 0) {
        if (replace) {
            d.StoreRecList(index, result.p, result.p ? length : 0);
            d.MoveInList(mode, table.c_str());
        } else if (result.p && length) {
            d.AppendToRecList(index, result.p, length);
        }
        return true;
    }
    // An append that finds nothing must keep the records collected so far, so neither list nor
    // buffer is touched.
    if (status == 10002 && !replace)
        return false;
    // On any other failure the list and the buffer are both emptied before the error is raised, so
    // the table shows no stale record afterwards.
    d.ResetRecList(index);
    std::fill(d.recBuffers[index].begin(), d.recBuffers[index].end(), 0);
    if (status == 10002)
        return false;
    RaiseStatus(status, Pos(kLineList), StrVector() << table << key);
    return false;
}

// Runs every list find in the same order: test the library entries, resolve table and key field,
// build the input for the kind, call, then hand the block to ListAnswer. Only a successful AllRec
// stores its own result.
bool ListFind(DbDesc& d, const std::string& table, const std::string& key, int32_t mode, bool replace, ListKind kind)
{
    FunctionLoader& f = Functions();
    const SourceLocation entryPos = Pos(kLineListEntry);
    // Entries are tested before any list or buffer changes, so a missing function leaves the table
    // as it was. List and ListOr also demand pfGetAllRec, which serves them when the key is empty.
    switch (kind) {
    case ListKind::List:
        NeedEntry(f.pfFindList, "pfFindList", entryPos);
        NeedEntry(f.pfFreePtr, "pfFreePtr", entryPos);
        NeedEntry(f.pfGetAllRec, "pfGetAllRec", entryPos);
        break;
    case ListKind::ListOr:
        NeedEntry(f.pfFindListOr, "pfFindListOr", entryPos);
        NeedEntry(f.pfFreePtr, "pfFreePtr", entryPos);
        NeedEntry(f.pfGetAllRec, "pfGetAllRec", entryPos);
        break;
    case ListKind::Between:
        NeedEntry(f.pfFindBetween, "pfFindBetween", entryPos);
        NeedEntry(f.pfFreePtr, "pfFreePtr", entryPos);
        break;
    case ListKind::Greater:
        NeedEntry(f.pfFindGreater, "pfFindGreater", entryPos);
        NeedEntry(f.pfFreePtr, "pfFreePtr", entryPos);   // a block it answers must go back
        break;
    case ListKind::Less:
        NeedEntry(f.pfFindLess, "pfFindLess", entryPos);
        NeedEntry(f.pfFreePtr, "pfFreePtr", entryPos);   // a block it answers must go back
        break;
    case ListKind::AllRec:
        NeedEntry(f.pfGetAllRec, "pfGetAllRec", entryPos);
        NeedEntry(f.pfFreePtr, "pfFreePtr", entryPos);   // a block it answers must go back
        break;
    }
    int32_t index = d.TableIndex(table.c_str());
    if (index < 0)
        RaiseStatus(2002, Pos(kLineListTable), StrVector() << table);
    const int32_t n = d.GetDbNumber();
    const int32_t t = 10000 + index;
    std::vector<uint8_t>& buffer = d.recBuffers[index];
    const uint32_t rl = static_cast<uint32_t>(buffer.size());

    // Greater, Less and Between cannot work without a key field, so an empty key leaves k at -1
    // and raises 2003. List and ListOr accept it and read the whole table; AllRec leaves the check
    // to RdzFld.
    bool keyNeeded = kind == ListKind::Greater || kind == ListKind::Less || kind == ListKind::Between;
    int32_t k = -1;
    if (kind != ListKind::AllRec && (keyNeeded || !key.empty())) {
        k = key.empty() ? -1 : d.GetFieldId(table.c_str(), key.c_str());
        if (k < 0)
            RaiseStatus(2003, Pos(kLineListKey), StrVector() << table << key);
    }

    ClientBlock result;
    // Goes in as the length of one record, or of the whole list for ListOr, and comes back as the
    // byte count of the result.
    uint32_t length = rl;
    int32_t status = 0;

    if (kind == ListKind::AllRec) {
        // The field constructor refuses an empty or unknown key field.
        RdzFld keyField(&d, table.c_str(), key.c_str(), false);
        // Must be read before the loop, which overwrites the buffer that holds it.
        std::string value = keyField.AsString();
        status = f.pfGetAllRec(d.handler, n, t, &length, &result.p);
        d.keyListTables.erase(index);
        if (status != 0)
            return ListAnswer(d, index, table, key, status, result, length, mode, replace);
        // Counts whole records only: 250 bytes at a record length of 100 give 2. A record length
        // of 0 gives none and avoids the division.
        uint32_t count = rl ? length / rl : 0;
        // Sized for the case where every record is kept, so the loop needs no further check.
        std::unique_ptr<uint8_t, decltype(&std::free)> kept(static_cast<uint8_t*>(std::malloc(length ? length : 1)),
                                                             &std::free);
        if (!kept)
            throw std::bad_alloc();
        uint32_t keptBytes = 0;
        const uint8_t* records = static_cast<const uint8_t*>(result.p);
        for (uint32_t i = 0; i < count; ++i) {
            // The field object compares against the table's record buffer, so each record has to
            // pass through it. Records equal to the saved value are dropped.
            std::memcpy(buffer.data(), records + static_cast<size_t>(i) * rl, rl);
            if (keyField != value) {
                std::memcpy(kept.get() + keptBytes, buffer.data(), rl);
                keptBytes += rl;
            }
        }
        if (replace) {
            d.StoreRecList(index, kept.get(), keptBytes);
            // Also replaces what the loop left in the record buffer.
            d.MoveInList(mode, table.c_str());
        } else if (keptBytes) {
            d.AppendToRecList(index, kept.get(), keptBytes);
        }
        // Answers true even if the filter dropped every record, as the read itself succeeded.
        return true;
    }

    if ((kind == ListKind::List || kind == ListKind::ListOr) && key.empty()) {
        status = f.pfGetAllRec(d.handler, n, t, &length, &result.p);
    } else if (kind == ListKind::ListOr) {
        // The present list is part of the query: its records and byte length go to the library
        // with the key field. The pointer is a local copy, so the call cannot change the list's
        // own.
        RecList& current = d.GetList(index);
        void* data = current.data;
        length = current.size;
        status = f.pfFindListOr(d.handler, &length, &data, &result.p, n, t, k);
    } else if (kind == ListKind::Between) {
        RecList& current = d.GetList(index);
        // The first two records of the list are the two ends of the search. At a record length of
        // 100, a list of 200 bytes passes offsets 0 and 100, while 150 bytes raise 2039.
        if (current.size < 2 * current.recLength || current.recLength == 0)
            RaiseStatus(2039, Pos(kLineBetweenShort), StrVector() << table << key);
        length = current.recLength;
        status = f.pfFindBetween(d.handler, n, t, current.data, current.data + current.recLength, &result.p, k,
                                 &length);
    } else {
        // Greater and Less drop the old list before the call; List keeps it until ListAnswer
        // decides.
        if (kind == ListKind::Greater || kind == ListKind::Less)
            d.ResetRecList(index);
        std::unique_ptr<uint8_t, decltype(&std::free)> copy(static_cast<uint8_t*>(std::malloc(rl ? rl : 1)),
                                                            &std::free);
        if (!copy)
            throw std::bad_alloc();
        // The library is given a copy, so its writes cannot reach the table's own record buffer.
        if (rl)
            std::memcpy(copy.get(), buffer.data(), rl);
        void* rec = copy.get();
        auto fn = kind == ListKind::List ? f.pfFindList : kind == ListKind::Greater ? f.pfFindGreater : f.pfFindLess;
        status = fn(d.handler, &length, &rec, &result.p, n, t, k);
    }
    // Comes after the call but before ListAnswer, which may raise, so key list mode ends on
    // failure as well.
    d.keyListTables.erase(index);
    return ListAnswer(d, index, table, key, status, result, length, mode, replace);
}

}  // namespace

// The mode goes to MoveInList after a successful find: 0 loads the first record, 3 the last, and 5
// stands before the first with an empty buffer, ready for NextInList.
bool DbDesc::FindList(const std::string& table, const std::string& key, int32_t mode)
{
    return ListFind(*this, table, key, mode, true, ListKind::List);
}
bool DbDesc::FindListAppend(const std::string& table, const std::string& key)
{
    // Mode 5 is only a filler here, since the append path never moves the position.
    return ListFind(*this, table, key, 5, false, ListKind::List);
}
bool DbDesc::FindListOr(const std::string& table, const std::string& key, int32_t mode)
{
    return ListFind(*this, table, key, mode, true, ListKind::ListOr);
}
bool DbDesc::FindListOrAppend(const std::string& table, const std::string& key)
{
    return ListFind(*this, table, key, 5, false, ListKind::ListOr);
}
bool DbDesc::FindGreater(const std::string& table, const std::string& key, int32_t mode)
{
    return ListFind(*this, table, key, mode, true, ListKind::Greater);
}
bool DbDesc::FindGreaterAppend(const std::string& table, const std::string& key)
{
    return ListFind(*this, table, key, 5, false, ListKind::Greater);
}
bool DbDesc::FindLess(const std::string& table, const std::string& key, int32_t mode)
{
    return ListFind(*this, table, key, mode, true, ListKind::Less);
}
bool DbDesc::FindLessAppend(const std::string& table, const std::string& key)
{
    return ListFind(*this, table, key, 5, false, ListKind::Less);
}
// Keeps only records whose key field differs from the value in the record buffer at the time of
// the call, not every record of the table.
bool DbDesc::GetAllRec(const std::string& table, const std::string& key, int32_t mode)
{
    return ListFind(*this, table, key, mode, true, ListKind::AllRec);
}
bool DbDesc::GetAllRecAppend(const std::string& table, const std::string& key)
{
    return ListFind(*this, table, key, 5, false, ListKind::AllRec);
}
// The caller first puts the two end records into the list, for example with two calls of
// AppendCurrentToList. A successful find then replaces them with its result.
bool DbDesc::FindBetween(const std::string& table, const std::string& key, int32_t mode)
{
    return ListFind(*this, table, key, mode, true, ListKind::Between);
}
bool DbDesc::FindBetweenAppend(const std::string& table, const std::string& key)
{
    return ListFind(*this, table, key, 5, false, ListKind::Between);
}
