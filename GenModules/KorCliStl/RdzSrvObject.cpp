/*
 * Shares a server object among handles through one common block and drops it on the server when
 * the last counted holder lets go. Attach gives a handle its owner and a fresh block, Create fills
 * in the server id and makes the handle count, and copies of a counted handle add to the count.
 * The derived classes supply the server calls: bookmarks pass them to the owner, while cursors do
 * their work in Step by borrowing the table's current key.
 */
#include "RdzSrvObject.h"

#include "DbDesc.h"
#include "RdzCall.h"
#include "RdzTable.h"

namespace {

const char kSource[] = "GenModules/KorCliStl/RdzSrvObject";
constexpr int32_t kLineNoOwner = 61;

}  // namespace

// The block is still null here, so the Release inside Attach does not reach the pure virtual
// DropOnServer, which a base constructor must not call.
RdzSrvObject::RdzSrvObject(DbDesc* o) { Attach(o); }

RdzSrvObject::RdzSrvObject(const RdzSrvObject& other) { Share(other); }

void RdzSrvObject::Share(const RdzSrvObject& other)
{
    owner = other.owner;
    block = other.block;
    // Only holders of a created object count; a copy of an uncreated one
    // shares the block without a claim on the server object.
    counted = block && other.counted && block->count > 0;
    if (counted)
        ++block->count;
}

RdzSrvObject& RdzSrvObject::operator=(const RdzSrvObject& other)
{
    if (this == &other)
        return *this;
    // The old share goes first, while owner still points to the DbDesc that has to serve the drop.
    Release();
    Share(other);
    return *this;
}

void RdzSrvObject::Attach(DbDesc* o)
{
    // The old share is dropped through the owner that served it.
    Release();
    owner = o;
    block = std::make_shared<SrvObjectBlock>();
}

int32_t RdzSrvObject::Create()
{
    if (!block) {
        GetOwner();
        block = std::make_shared<SrvObjectBlock>();
    }
    int32_t status = CreateOnServer(*block);
    // A second Create by a counted holder adds no second claim, and a failed one leaves the count
    // as it was.
    if (status == 0 && !counted) {
        ++block->count;
        counted = true;
    }
    return status;
}

int32_t RdzSrvObject::Release()
{
    int32_t status = 0;
    if (block && counted && block->count > 0) {
        // With a holder and one copy the count goes 2, 1, 0, and the second release sends the
        // drop.
        if (--block->count == 0) {
            status = DropOnServer(block->serverId);
            // Uncounted sharers must not use the dropped id.
            block->serverId = -1;
        }
    }
    counted = false;
    block.reset();
    return status;
}

DbDesc* RdzSrvObject::GetOwner() const
{
    if (!owner)
        throw DbDescError(2011, ClientPos(kSource, kLineNoOwner), StrVector(), nullptr);
    return owner;
}

// ---- bookmarks --------------------------------------------------------------------

RdzBookmark::RdzBookmark(DbDesc* o, const std::string& table) : RdzSrvObject(o), tableName(table) {}

RdzBookmark::RdzBookmark(const RdzTable& table) : RdzSrvObject(table.GetDbDescPtr()), tableName(table.GetTableName())
{
}

RdzBookmark& RdzBookmark::operator=(const RdzBookmark& other)
{
    if (this != &other) {
        RdzSrvObject::operator=(other);
        tableName = other.tableName;
    }
    return *this;
}

RdzBookmark::~RdzBookmark()
{
    // A drop that cannot be sent (no entry, no owner) must not escape a destructor.
    try {
        Release();
    } catch (...) {
    }
}

void RdzBookmark::Attach(DbDesc* o, const std::string& table)
{
    RdzSrvObject::Attach(o);
    tableName = table;
}

int32_t RdzBookmark::CreateOnServer(SrvObjectBlock& b) { return GetOwner()->BookmarkCreate(&b.serverId, tableName); }

int32_t RdzBookmark::DropOnServer(int32_t serverId) { return GetOwner()->BookmarkDrop(serverId); }

int32_t RdzBookmark::Operation(int32_t mode)
{
    // A handle of -1 covers a bookmark that was released, not yet created or already dropped, so
    // no call is sent.
    if (GetHandle() == -1)
        return 2034;
    return GetOwner()->BookmarkOperation(GetHandle(), mode);
}

// ---- cursors ----------------------------------------------------------------------

RdzCursor::RdzCursor(DbDesc* o, const std::string& table, const std::string& key)
    : RdzSrvObject(o), keyName(key), tableName(table)
{
}

RdzCursor::RdzCursor(const RdzTable& table, const std::string& key)
    : RdzSrvObject(table.GetDbDescPtr()), keyName(key), tableName(table.GetTableName())
{
}

RdzCursor& RdzCursor::operator=(const RdzCursor& other)
{
    if (this != &other) {
        RdzSrvObject::operator=(other);
        keyName = other.keyName;
        tableName = other.tableName;
    }
    return *this;
}

RdzCursor::~RdzCursor() { Release(); }

void RdzCursor::Attach(DbDesc* o, const std::string& table, const std::string& key)
{
    RdzSrvObject::Attach(o);
    tableName = table;
    keyName = key;
}

int32_t RdzCursor::Step(int32_t mode)
{
    DbDesc* d = GetOwner();
    // The move runs under the cursor's own key; the table's previous key is then put back, so
    // stepping does not change the key that later moves use.
    std::string saved = d->GetCurrentKeyName(tableName.c_str());
    d->DefineKey(tableName.c_str(), keyName.c_str());
    bool found = d->Move(mode, tableName.c_str());
    d->DefineKey(tableName.c_str(), saved.c_str());
    return found ? 0 : 10002;
}
