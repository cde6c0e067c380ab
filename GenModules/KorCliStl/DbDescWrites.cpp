// Record writes of a description, the blob writes a table defers until its
// next record write, and aggregates over a table's current list.
#include "DbDesc.h"

#include "KorCliStl/rdzfld.h"
#include "RdzCall.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace {

const char kSource[] = "GenModules/KorCliStl/DbDesc";

constexpr int32_t kLineNewEntry = 3501;
constexpr int32_t kLineNewTable = 3502;
constexpr int32_t kLineNew = 3503;
constexpr int32_t kLineModEntry = 3504;
constexpr int32_t kLineModTable = 3505;
constexpr int32_t kLineModNoKey = 3506;
constexpr int32_t kLineMod = 3507;
constexpr int32_t kLineTruncEntry = 3508;
constexpr int32_t kLineTruncTable = 3509;
constexpr int32_t kLineTrunc = 3510;
constexpr int32_t kLineAggTable = 3511;
constexpr int32_t kLineAggField = 3512;
constexpr int32_t kLineAggMode = 3513;

SourceLocation Pos(int32_t line) { return ClientPos(kSource, line); }

// Blob ids a flush replaced or removed; they are deleted on the server only
// once the record that no longer names them has been written.
using StaleBlobs = std::vector<int32_t>;

// Carries out the queued blob writes and removals of one table, in queue order, and takes the
// finished entries out. With a stale list, replaced ids are collected for later deletion; without
// one, the blob calls deal with the old blob themselves.
void RunFlush(DbDesc& d, const std::string& table, StaleBlobs* stale)
{
    if (d.blobQueue.empty())
        return;
    // The comparison with queue entries below is exact, so an entry has to be queued under the
    // upper-case table name to be found.
    const std::string t = UpperName(table);
    auto entry = d.tableEntries.find(t);
    KoSet<int32_t> saved;
    // Option 6 is out of the table's set while the blob calls run. The whole set is saved, not
    // just this one option.
    if (entry != d.tableEntries.end()) {
        saved = entry->second.options;
        entry->second.options.erase(6);
    }
    // Puts the options back on every way out, exceptions included. It looks the table up again
    // instead of keeping an iterator, and it refers to t and saved, which must therefore be
    // declared before it.
    struct Restore {
        DbDesc& d;
        const std::string& t;
        const KoSet<int32_t>& saved;
        bool had;
        ~Restore()
        {
            auto it = d.tableEntries.find(t);
            if (had && it != d.tableEntries.end())
                it->second.options = saved;
        }
    } restore{d, t, saved, entry != d.tableEntries.end()};

    size_t i = 0;
    while (i < d.blobQueue.size()) {
        BlobEntry& e = d.blobQueue[i];
        if (e.table != t) {
            ++i;
            continue;
        }
        if (stale && (e.flags == 4 || e.flags == 1)) {
            RdzFld field(&d, t.c_str(), e.field.c_str(), false);
            // The old id has to be read before the write or the -1 below takes its place in the
            // field.
            int32_t old = field.AsLong();
            if (e.flags == 4)
                d.WriteBlobField(t.c_str(), e.field.c_str(), reinterpret_cast<const uint8_t*>(e.data.Data()), e.data.Size(), false);
            else
                field.SetLong(-1);
            // -1 marks a field without a blob, so there is nothing to delete later.
            if (old != -1)
                stale->push_back(old);
        } else if (e.flags == 1) {
            d.DeleteBlobField(t.c_str(), e.field.c_str());
        } else {
            // The last argument is true just for flag 4 without a stale list. With a list, flag 4
            // took the first branch and passed false, because the old id was collected there.
            d.WriteBlobField(t.c_str(), e.field.c_str(), reinterpret_cast<const uint8_t*>(e.data.Data()), e.data.Size(), e.flags == 4);
        }
        // The entry goes after its call succeeded, so an exception leaves it queued. i stays put
        // because the next entry moves into its place: for tables A, B, A and a flush of A, i is
        // 0, 0, then 1, and B remains.
        d.blobQueue.erase(d.blobQueue.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Call this once the record write has succeeded; before that the stored record still names these
// blobs. The ids are cleared, so a second call does nothing.
void DropStale(DbDesc& d, StaleBlobs& stale)
{
    for (int32_t id : stale)
        d.DelBlob(&id);
    stale.clear();
}

// Gives the library call a malloc block of its own, freed by free. An empty buffer still asks for
// one byte, since malloc(0) may return null and would look like a lack of memory.
std::unique_ptr<uint8_t, decltype(&std::free)> CopyOf(const std::vector<uint8_t>& buffer)
{
    std::unique_ptr<uint8_t, decltype(&std::free)> copy(
        static_cast<uint8_t*>(std::malloc(buffer.empty() ? 1 : buffer.size())), &std::free);
    if (!copy)
        throw std::bad_alloc();
    if (!buffer.empty())
        std::memcpy(copy.get(), buffer.data(), buffer.size());
    return copy;
}

}  // namespace

// Inserts the table's buffer as a new record. The order matters: flush the blobs, copy the buffer,
// write, take the result back, and delete the old blobs last.
void DbDesc::NewRec(const std::string& table)
{
    auto fn = NeedEntry(Functions().pfNewRec, "pfNewRec", Pos(kLineNewEntry));
    int32_t index = TableIndex(table.c_str());
    if (index < 0)
        RaiseStatus(2002, Pos(kLineNewTable), StrVector() << table);
    StaleBlobs stale;
    // Runs before the copy is made, so the record sent carries the blob ids that the flush has
    // set.
    RunFlush(*this, table, &stale);
    std::vector<uint8_t>& buffer = recBuffers[index];
    auto copy = CopyOf(buffer);
    // The library gets the address of this pointer and may point it at another block. The result
    // is read from there, or from the copy if it comes back null; copy frees its own block either
    // way.
    void* place = copy.get();
    int32_t status = fn(handler, GetDbNumber(), 10000 + index, static_cast<uint32_t>(buffer.size()), &place);
    CheckStatus(status, Pos(kLineNew), StrVector() << table);
    if (!buffer.empty())
        std::memcpy(buffer.data(), place ? place : copy.get(), buffer.size());
    // A raised status leaves the method earlier, so a failed insert deletes no old blob.
    DropStale(*this, stale);
}

namespace {

// Shared body of ModRec and DelRec. With mustExist false, status 10002 returns false instead of
// being raised.
bool WriteExisting(DbDesc& d, const std::string& table, bool mustExist, bool modify)
{
    FunctionLoader& f = Functions();
    auto fn = modify ? f.pfModRec : f.pfDelRec;
    NeedEntry(fn, modify ? "pfModRec" : "pfDelRec", Pos(kLineModEntry));
    const std::string t = UpperName(table);
    int32_t index = d.TableIndex(t.c_str());
    if (index < 0)
        RaiseStatus(2002, Pos(kLineModTable), StrVector() << t);
    // A table without an entry gets an empty one here and so has no option 0.
    KoSet<int32_t> options = d.tableEntries[t].options;
    // Taken before DefinePrimaryKey changes the current key, so that the caller's key can be set
    // again after the write.
    std::string previousKey = d.GetCurrentKeyName(t.c_str());
    const bool uniqueFirst = options.count(0) != 0;
    if (uniqueFirst && !d.DefinePrimaryKey(t.c_str()))
        RaiseStatus(10028, Pos(kLineModNoKey), StrVector() << t);

    StaleBlobs stale;
    RunFlush(d, t, &stale);
    std::vector<uint8_t>& buffer = d.recBuffers[index];
    int32_t status;
    {
        auto copy = CopyOf(buffer);
        void* place = copy.get();
        status = fn(d.handler, d.GetDbNumber(), 10000 + index, static_cast<uint32_t>(buffer.size()), &place);
        // A delete copies nothing back, so the buffer still holds the deleted record afterwards.
        if (status == 0 && modify && !buffer.empty())
            std::memcpy(buffer.data(), place ? place : copy.get(), buffer.size());
    }
    // The key is restored after failed writes too, so this has to come before the status is raised
    // or returned.
    if (uniqueFirst) {
        // A failed write reports itself, not a failed restore of the key.
        try {
            d.DefineKey(t.c_str(), previousKey.c_str());
        } catch (...) {
            if (status == 0)
                throw;
        }
    }
    if (status == 0) {
        DropStale(d, stale);
        return true;
    }
    if (status == 10002 && !mustExist)
        return false;
    RaiseStatus(status, Pos(kLineMod), StrVector() << t);
    return false;
}

}  // namespace

bool DbDesc::ModRec(const std::string& table, bool mustExist) { return WriteExisting(*this, table, mustExist, true); }

bool DbDesc::DelRec(const std::string& table, bool mustExist) { return WriteExisting(*this, table, mustExist, false); }

// Writes the whole current record of the field's table, not just this field. A missing record
// gives false; a field that is not bound raises 2010.
bool RdzFld::ModRec()
{
    if (!IsBound())
        throw DbDescError(2010, ClientPos("GenModules/KorCliStl/RdzFld", 139), StrVector() << tableName << fieldName,
                          nullptr);
    return desc->ModRec(tableName, false);
}

void DbDesc::TruncateFile(const std::string& table)
{
    auto fn = NeedEntry(Functions().pfTruncateFile, "pfTruncateFile", Pos(kLineTruncEntry));
    const std::string t = UpperName(table);
    // An empty name skips the look-up and sends -1 to the library. A name that is not empty but
    // unknown is raised, so a typing error cannot turn into that -1.
    int32_t id = -1;
    if (!t.empty()) {
        id = GetTableId(t.c_str());
        if (id < 0)
            RaiseStatus(2002, Pos(kLineTruncTable), StrVector() << t);
    }
    CheckStatus(fn(handler, GetDbNumber(), id), Pos(kLineTrunc), StrVector() << t);
}

// Keeps one entry per table and field: a second call for the same pair updates the entry instead
// of adding another.
bool DbDesc::QueueBlobWrite(const std::string& table, const std::string& field, const void* data, uint32_t size,
                            int32_t kind)
{
    BlobEntry* entry = nullptr;
    for (BlobEntry& e : blobQueue)
        if (e.table == table && e.field == field) {
            entry = &e;
            break;
        }
    if (!entry) {
        blobQueue.push_back(BlobEntry{0, table, field, KorBuf()});
        entry = &blobQueue.back();
    }
    // A write that follows a queued removal becomes flag 4: kind 1 and then kind 2 leaves 4, which
    // tells the flush that there is an old blob to replace.
    if (kind == 2)
        entry->flags = entry->flags == 1 ? 4 : 2;
    else
        entry->flags = static_cast<uint8_t>(kind);
    if (data && size)
        entry->data.Assign(static_cast<const char*>(data), size);
    return true;
}

void DbDesc::FlushDeferredBlobs(const std::string& table)
{
    StaleBlobs stale;
    RunFlush(*this, table, &stale);
    DropStale(*this, stale);
}

// Works on the records already in the table's current list, without a server call of its own. Mode
// 0 counts, 1 sums, 2 averages, 3 takes the largest and 4 the smallest value; the result is text.
std::string DbDesc::Aggregate(const std::string& table, const std::string& field, int32_t mode)
{
    int32_t index = TableIndex(table.c_str());
    if (index < 0)
        RaiseStatus(2002, Pos(kLineAggTable), StrVector() << table);
    // The name * is accepted for counting alone; in other modes it is looked up as a field.
    const bool countOnly = mode == 0 && field == "*";
    int32_t fieldId = -1;
    if (!countOnly) {
        fieldId = GetFieldId(table.c_str(), field.c_str());
        if (fieldId < 0)
            RaiseStatus(2003, Pos(kLineAggField), StrVector() << table << field);
    }
    if (mode < 0 || mode > 4)
        RaiseStatus(2007, Pos(kLineAggMode), StrVector() << table);
    const RecList& list = GetList(index);
    // A list with no record length counts as empty, which avoids a division by zero. A size of 120
    // with records of 40 gives 3.
    const uint32_t count = list.recLength ? list.size / list.recLength : 0;
    char text[64];
    if (mode == 0) {
        return std::to_string(count);  // what "%ld" writes
    }
    // Covers modes 1 to 4. It also keeps the average from dividing by zero and the first load
    // below from reading an empty list.
    if (count == 0)
        return "0";
    const int32_t offset = GetFieldOffsetById(10000 + index, fieldId);
    FieldDesc fd = GetFieldDesc(fieldId);
    // One byte longer than the field and zero-filled. load copies one byte less than this size, so
    // the last zero stays and ends a text value that fills the whole field.
    std::vector<uint8_t> bytes(static_cast<size_t>(fd.length > 0 ? fd.length : 0) + 1, 0);
    auto load = [&](RdzFld& into, uint32_t i) {
        std::memcpy(bytes.data(), list.data + static_cast<size_t>(i) * list.recLength + offset, bytes.size() - 1);
        into.SetValue(bytes.data());
    };
    RdzFld value(this, table.c_str(), field.c_str(), true);
    if (mode == 1 || mode == 2) {
        double sum = 0;
        for (uint32_t i = 0; i < count; ++i) {
            load(value, i);
            sum += value.AsDouble();
        }
        // %g keeps six significant digits, so a sum of 1234567 comes out as 1.23457e+06.
        std::snprintf(text, sizeof text, "%g", mode == 1 ? sum : sum / static_cast<double>(count));
        return text;
    }
    RdzFld best(this, table.c_str(), field.c_str(), true);
    load(best, 0);
    // Starts at 1 because best already holds record 0. Among equal values the earlier record
    // stays.
    for (uint32_t i = 1; i < count; ++i) {
        load(value, i);
        if (mode == 3 ? best < value : best > value)
            best = value;
    }
    return best.AsString();
}
