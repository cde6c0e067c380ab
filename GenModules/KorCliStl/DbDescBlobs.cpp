// Blobs of a description: by id, and by the blob column of a record buffer.
// A table with option 6 queues its column writes until its next record write.
#include "DbDesc.h"

#include "RdzCall.h"
#include "KorCliStl/rdzfld.h"

#include <cstdlib>
#include <cstring>

namespace {

// Errors raised here carry this label instead of a real file name, together with one of the
// numbers below.
const char kSource[] = "GenModules/KorCliStl/DbDesc";

// Position numbers reported with errors. Fetch and Store take them as parameters, so an error
// names the public method that was called and not the shared helper.
constexpr int32_t kLineFindEntry = 884;
constexpr int32_t kLineFindFree = 892;
constexpr int32_t kLineFindStatus = 905;
constexpr int32_t kLineReadEntry = 918;
constexpr int32_t kLineReadFree = 923;
constexpr int32_t kLineReadStatus = 929;
constexpr int32_t kLineNewEntry = 939;
constexpr int32_t kLineNewStatus = 945;
constexpr int32_t kLineNewBufEntry = 955;
constexpr int32_t kLineNewBufStatus = 961;
constexpr int32_t kLineDelEntry = 971;
constexpr int32_t kLineDelStatus = 980;

SourceLocation At(int32_t line) { return ClientPos(kSource, line); }

StrVector IdArg(int32_t id) { return StrVector() << ("ID: " + std::to_string(id)); }

// The lookup is exact, so the name must already be in upper case. An unknown table ends in
// ThrowKoMapExcept and does not count as a table without options.
const KoSet<int32_t>& OptionsOf(const DbDesc& d, const std::string& upperTable)
{
    auto it = d.tableEntries.find(upperTable);
    if (it == d.tableEntries.end())
        ThrowKoMapExcept();
    return it->second.options;
}

// The blob's bytes in a malloc block of the caller; false for 10002.
bool Fetch(int32_t handler, int32_t id, uint8_t** data, uint32_t* length, int32_t entryLine, int32_t freeLine,
           int32_t statusLine)
{
    auto find = NeedEntry(Functions().pfFindBlob, "pfFindBlob", At(entryLine));
    // FreePtr is tested before the call, so a block is never left unreleased.
    NeedEntry(Functions().pfFreePtr, "pfFreePtr", At(freeLine));
    uint32_t n = 0;
    void* block = nullptr;
    int32_t status = find(handler, id, &n, &block);
    // Not found returns before data or length is written, so the caller's variables keep their old
    // values.
    if (status == 10002)
        return false;
    CheckStatus(status, At(statusLine), IdArg(id));
    uint8_t* copy = TakeBlock(block, n, At(freeLine));
    if (length)
        *length = n;
    // A caller may pass null for data to learn only the length or whether the blob exists; the
    // copy is then freed here.
    if (data)
        *data = copy;
    else
        std::free(copy);
    return true;
}

// The new blob is stored before the old one goes, so a failed store loses
// nothing.
bool Store(DbDesc& d, int32_t* id, const void* bytes, uint32_t length, bool replace, int32_t entryLine,
           int32_t statusLine)
{
    // A delete that cannot be made must stop the write before anything is stored.
    if (replace && *id != -1)
        NeedEntry(Functions().pfDelBlob, "pfDelBlob", At(kLineDelEntry));
    auto create = NeedEntry(Functions().pfNewBlob, "pfNewBlob", At(entryLine));
    // The call works on a local id, so *id still names the old blob if CheckStatus raises.
    int32_t newId = *id;
    CheckStatus(create(d.handler, &newId, length, bytes), At(statusLine), IdArg(newId));
    // The old id is saved because DelBlob sets the id it is given to -1. With *id 7 and new id 9,
    // *id becomes 9, then DelBlob removes 7 and resets only old. Its false answer for a blob
    // already gone is ignored, and without replace the old blob stays stored.
    int32_t old = *id;
    *id = newId;
    if (replace)
        d.DelBlob(&old);
    return true;
}

}  // namespace

// An id of -1 means no blob and answers false without touching the library. On success the caller
// owns *data and releases it with std::free.
bool DbDesc::FindBlob(int32_t id, uint8_t** data, uint32_t* length)
{
    if (id == -1)
        return false;
    return Fetch(handler, id, data, length, kLineFindEntry, kLineFindFree, kLineFindStatus);
}

bool DbDesc::ReadBlob(int32_t id, KorBuf& out)
{
    if (id == -1)
        return false;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!Fetch(handler, id, &data, &length, kLineReadEntry, kLineReadFree, kLineReadStatus))
        return false;
    out.Assign(reinterpret_cast<const char*>(data), length);
    std::free(data);
    return true;
}

bool DbDesc::NewBlob(int32_t* id, const void* bytes, uint32_t length, bool replace)
{
    return Store(*this, id, bytes, length, replace, kLineNewEntry, kLineNewStatus);
}

bool DbDesc::NewBlobFromBuf(int32_t* id, const KorBuf& buffer, bool replace)
{
    return Store(*this, id, buffer.Data(), buffer.Size(), replace, kLineNewBufEntry, kLineNewBufStatus);
}

// Success sets *id to -1, so a second call with the same variable does nothing and answers true.
// Status 10002 answers false and leaves the id as it was.
bool DbDesc::DelBlob(int32_t* id)
{
    if (*id == -1)
        return true;
    auto del = NeedEntry(Functions().pfDelBlob, "pfDelBlob", At(kLineDelEntry));
    int32_t status = del(handler, *id);
    if (status == 10002)
        return false;
    CheckStatus(status, At(kLineDelStatus), IdArg(*id));
    *id = -1;
    return true;
}

// The column holds only the blob's id; the bytes are fetched separately through it.
bool DbDesc::ReadBlobField(const char* table, const char* field, uint8_t** data, uint32_t* length)
{
    RdzFld f(this, UpperName(table).c_str(), field);
    return FindBlob(f.AsLong(), data, length);
}

bool DbDesc::WriteBlobField(const char* table, const char* field, const void* bytes, uint32_t length, bool replace)
{
    const std::string t = UpperName(table);
    // Queued writes leave the column in the record buffer unchanged here. Code 4 stands for a
    // write with replace, 2 for one without.
    if (OptionsOf(*this, t).Contains(6))
        return QueueBlobWrite(t, field ? field : "", bytes, length, replace ? 4 : 2);
    RdzFld f(this, t.c_str(), field);
    int32_t id = f.AsLong();
    bool ok = NewBlob(&id, bytes, length, replace);
    // Only the record buffer receives the new id; the record itself is not written here. If
    // NewBlob raises, the column keeps the old id.
    f.SetLong(id);
    return ok;
}

bool DbDesc::DeleteBlobField(const char* table, const char* field)
{
    const std::string t = UpperName(table);
    // Code 1 queues a delete, which carries no bytes.
    if (OptionsOf(*this, t).Contains(6))
        return QueueBlobWrite(t, field ? field : "", nullptr, 0, 1);
    RdzFld f(this, t.c_str(), field);
    int32_t id = f.AsLong();
    bool ok = DelBlob(&id);
    // After a delete this stores -1. If the blob was not found, DelBlob left the id alone and the
    // same value goes back.
    f.SetLong(id);
    return ok;
}
