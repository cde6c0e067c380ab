/*
 * Keeps the command rights of one user in memory and writes rights and role links to their tables.
 * Opening binds two tables to a database description and passes the ids to SetAppUser, which loads
 * when they change. A load gathers the user and the linked roles as owners, then reads the rights
 * of these owners. Writers of the user's rights and links change the tables first and reload if
 * rights were loaded before. The flag hasAppId decides whether keys include the application id.
 */
#include "UserRightDbHndlr.h"

#include "AppRightNames.h"
#include "DbDesc.h"
#include "DbDescError.h"
#include "DbDescMap.h"
#include "MenuTransaction.h"

using namespace appright;

namespace {

const char* const kSource = "GenModules/KorMenuDb/UserRightDbHndlr";

// Throw sites of a closed handler (2011).
constexpr int32_t kLineClosedLoad = 131;
constexpr int32_t kLineClosedRight = 212;
constexpr int32_t kLineClosedRights = 240;
constexpr int32_t kLineClosedCommandRights = 281;
constexpr int32_t kLineClosedCommandsRights = 305;
constexpr int32_t kLineClosedLink = 337;
constexpr int32_t kLineClosedLinks = 372;
constexpr int32_t kLineClosedLinkedIds = 410;

}  // namespace

UserRightDbHndlr::UserRightDbHndlr() = default;

UserRightDbHndlr::UserRightDbHndlr(DbDesc* db, int32_t appId, int32_t userId) { Open(db, appId, userId); }

UserRightDbHndlr::UserRightDbHndlr(const DbDescMap& dbMap, int32_t appId, int32_t userId)
{
    // No destructor runs for a constructor that throws: the own copy goes here.
    try {
        OpenByAlias(dbMap, appId, userId);
    } catch (...) {
        Close();
        throw;
    }
}

UserRightDbHndlr::~UserRightDbHndlr() { Close(); }

// Resetting the flag also keeps later writers from reloading, until LoadRights sets it again.
void UserRightDbHndlr::Clear()
{
    UserRightHndlr::Clear();
    loaded = false;
}

// Deletes the description only if OpenByAlias made it. Afterwards the pointer is null and the flag
// false, so a second call, such as the destructor's, deletes nothing.
void UserRightDbHndlr::Close()
{
    Clear();
    // The tables must not keep pointing at a description that may go now.
    rightsTable = RdzTable();
    userLinkTable = RdzTable();
    hasAppId = false;
    if (ownsDatabase)
        delete database;
    database = nullptr;
    ownsDatabase = false;
}

// The description remains the caller's and must outlive its use here, as Close has just reset
// ownsDatabase.
bool UserRightDbHndlr::Open(DbDesc* db, int32_t appId, int32_t userId)
{
    Close();
    database = db;
    OpenTables();
    return SetAppUser(appId, userId, false);
}

bool UserRightDbHndlr::OpenByAlias(const DbDescMap& dbMap, int32_t appId, int32_t userId)
{
    Close();
    // A private copy, so that removing the option below does not alter the description held in the
    // map.
    database = new DbDesc(dbMap.GetDbDescConst(kDatabase));
    // Set at once, so that Close frees the copy even if a later step throws.
    ownsDatabase = true;
    database->RemoveOptionAll(5);
    OpenTables();
    return SetAppUser(appId, userId, false);
}

void UserRightDbHndlr::OpenTables()
{
    rightsTable = RdzTable(database, kRights);
    userLinkTable = RdzTable(database, kUserLink);
    // Only the link table is asked, yet the answer governs the keys of the rights table too; both
    // must have the column or both lack it.
    hasAppId = userLinkTable.HasField(kAppId, false);
}

DbDesc& UserRightDbHndlr::Database(int32_t line) const
{
    if (!database)
        throw DbDescError(2011, SourceLocation(kSource, "NULL", line), StrVector(), nullptr);
    return *database;
}

// An id of -1 means "keep the current one", except that forced also sets the user to -1. With user
// 7 current, (-1, 7, false) returns true without reading, while (-1, -1, true) ends with no user
// and an empty, loaded set.
bool UserRightDbHndlr::SetAppUser(int32_t appId, int32_t userId, bool forced)
{
    bool changed = forced;
    if (appId != -1 && appId != GetAppId()) {
        SetAppId(appId);
        changed = true;
    }
    if ((userId != -1 && userId != GetUserId()) || forced) {
        SetUserId(userId);
        changed = true;
    }
    return changed ? LoadRights() : true;
}

bool UserRightDbHndlr::SetUser(int32_t userId) { return SetAppUser(GetAppId(), userId, false); }

bool UserRightDbHndlr::LoadRights()
{
    Clear();
    // No user is a valid state with no rights, and it needs no open database.
    if (GetUserId() == -1) {
        loaded = true;
        return true;
    }
    Database(kLineClosedLoad);
    // A set, so an owner reached twice is read once. User 7 linked to roles 3 and 9 gives 3, 7 and
    // 9. Links are followed one step only: roles linked to role 3 are not looked up.
    std::set<int32_t> owners;
    userLinkTable.FieldByName(kApuId).SetLong(GetUserId());
    bool found;
    if (hasAppId) {
        userLinkTable.FieldByName(kAppId).SetLong(GetAppId());
        found = userLinkTable.FindList(kKeyAppApu, 5);
    } else {
        found = userLinkTable.FindList(kApuId, 5);
    }
    // The user's own rights count even when no link was found.
    owners.insert(GetUserId());
    while (found && userLinkTable.NextInList())
        owners.insert(userLinkTable.FieldByName(kRoleId).AsLong());
    loaded = true;
    ReadRights(owners);
    return true;
}

void UserRightDbHndlr::ReadRights(const std::set<int32_t>& ownerIds)
{
    rightsTable.ResetList();
    if (hasAppId)
        rightsTable.FieldByName(kAppId).SetLong(GetAppId());
    // Only the owner id changes between entries; the application id set above stays in the buffer
    // for the whole list.
    for (int32_t id : ownerIds) {
        rightsTable.FieldByName(kApuId).SetLong(id);
        rightsTable.AppendCurrentToList();
    }
    if (!rightsTable.FindListOr(hasAppId ? kKeyAppApu : kApuId, 5))
        return;
    while (rightsTable.NextInList()) {
        UserRightRec rec;
        rec.cmd_id = rightsTable.FieldByName(kCmdId).AsLong();
        // Rights from roles are also filed under the loaded user; owner_id keeps whose row granted
        // them.
        rec.user_id = GetUserId();
        rec.owner_id = rightsTable.FieldByName(kApuId).AsLong();
        rec.app_id = hasAppId ? rightsTable.FieldByName(kAppId).AsLong() : -1;
        AddRight(rec, false);
    }
}

void UserRightDbHndlr::SetRightKey(int32_t cmdId)
{
    if (hasAppId)
        rightsTable.FieldByName(kAppId).SetLong(GetAppId());
    rightsTable.FieldByName(kApuId).SetLong(GetUserId());
    rightsTable.FieldByName(kCmdId).SetLong(cmdId);
}

// The result tells whether the table changed: granting a right that exists gives false, as does
// revoking one when DelRec finds no row to delete.
bool UserRightDbHndlr::SetRight(int32_t cmdId, bool grant)
{
    Database(kLineClosedRight);
    SetRightKey(cmdId);
    rightsTable.DefinePrimaryKey();
    bool result = false;
    if (grant) {
        if (!rightsTable.FindRec(5)) {
            // A failed find may have cleared the buffer (option 5).
            SetRightKey(cmdId);
            rightsTable.NewRec();
            result = true;
        }
    } else {
        result = rightsTable.DelRec(false);
    }
    // Read again from the tables, because a command revoked from the user may still be granted by
    // a role.
    if (loaded)
        LoadRights();
    return result;
}

// Like SetRight for a list, but in one transaction: an exception on a later id aborts the earlier
// writes as well. True means at least one row was added or deleted.
bool UserRightDbHndlr::SetRights(const std::vector<int32_t>& cmdIds, bool grant)
{
    MenuTransaction trans(Database(kLineClosedRights), kTransRights);
    rightsTable.DefinePrimaryKey();
    std::set<int32_t> handled;
    bool any = false;
    for (int32_t id : cmdIds) {
        // Repeated ids are passed over, so 4, 4, 6 handles 4 once and then 6.
        if (!handled.insert(id).second)
            continue;
        SetRightKey(id);
        if (grant) {
            if (!rightsTable.FindRec(5)) {
                SetRightKey(id);
                rightsTable.NewRec();
                any = true;
            }
        } else if (rightsTable.DelRec(false)) {
            any = true;
        }
    }
    // Committed before the reload, which therefore reads the finished state.
    trans.Commit();
    if (loaded)
        LoadRights();
    return any;
}

// The search key is the command alone, so the rows of other users, roles and applications go too,
// not just those of the loaded user.
bool UserRightDbHndlr::DeleteCommandRights(int32_t cmdId)
{
    MenuTransaction trans(Database(kLineClosedCommandRights), kTransRights);
    rightsTable.FieldByName(kCmdId).SetLong(cmdId);
    bool result = false;
    if (rightsTable.FindList(kCmdId, 5)) {
        result = true;
        while (rightsTable.NextInList())
            rightsTable.DelRec(false);
    }
    trans.Commit();
    return result;
}

// Has the reach of DeleteCommandRights, but finds the rows of several commands through one
// combined list instead of one search per command.
bool UserRightDbHndlr::DeleteCommandsRights(const std::vector<int32_t>& cmdIds)
{
    MenuTransaction trans(Database(kLineClosedCommandsRights), kTransRights);
    rightsTable.BeginKeyList();
    rightsTable.DefineKey(kCmdId);
    for (int32_t id : cmdIds) {
        rightsTable.FieldByName(kCmdId).SetLong(id);
        rightsTable.AppendCurrentToList();
    }
    bool result = false;
    if (rightsTable.FindListOr(kCmdId, 5)) {
        result = true;
        while (rightsTable.NextInList())
            rightsTable.DelRec(false);
    }
    trans.Commit();
    return result;
}

void UserRightDbHndlr::SetLinkKey(int32_t apuId, int32_t roleId)
{
    if (hasAppId)
        userLinkTable.FieldByName(kAppId).SetLong(GetAppId());
    userLinkTable.FieldByName(kApuId).SetLong(apuId);
    userLinkTable.FieldByName(kRoleId).SetLong(roleId);
}

// The flag asRole says which side the loaded user takes. With user 7 and otherId 9, true writes
// the pair apu 9, role 7, and false writes apu 7, role 9.
bool UserRightDbHndlr::AddUserLink(int32_t otherId, bool asRole)
{
    return asRole ? InsertLink(otherId, GetUserId()) : InsertLink(GetUserId(), otherId);
}

bool UserRightDbHndlr::DeleteUserLink(int32_t otherId, bool asRole)
{
    return asRole ? RemoveLink(otherId, GetUserId()) : RemoveLink(GetUserId(), otherId);
}

// An existing link is left alone and gives false. The key is set again after the find for the
// reason given in SetRight.
bool UserRightDbHndlr::InsertLink(int32_t apuId, int32_t roleId)
{
    Database(kLineClosedLink);
    SetLinkKey(apuId, roleId);
    userLinkTable.DefinePrimaryKey();
    bool result = false;
    if (!userLinkTable.FindRec(5)) {
        SetLinkKey(apuId, roleId);
        userLinkTable.NewRec();
        result = true;
    }
    // A new link can bring in the rights of another owner, so the loaded set is rebuilt.
    if (loaded)
        LoadRights();
    return result;
}

bool UserRightDbHndlr::RemoveLink(int32_t apuId, int32_t roleId)
{
    Database(kLineClosedLink);
    SetLinkKey(apuId, roleId);
    userLinkTable.DefinePrimaryKey();
    bool result = userLinkTable.DelRec(false);
    if (loaded)
        LoadRights();
    return result;
}

// Serves both adding and deleting, with the pair ordered by asRole as in AddUserLink. The whole
// list is one transaction, and the rights are reloaded once at the end, not per link.
bool UserRightDbHndlr::WriteLinks(const std::vector<int32_t>& ids, bool asRole, bool insert)
{
    MenuTransaction trans(Database(kLineClosedLinks), kTransUserLinks);
    userLinkTable.DefinePrimaryKey();
    bool any = false;
    for (int32_t id : ids) {
        int32_t apu = asRole ? id : GetUserId();
        int32_t role = asRole ? GetUserId() : id;
        SetLinkKey(apu, role);
        if (insert) {
            if (!userLinkTable.FindRec(5)) {
                SetLinkKey(apu, role);
                userLinkTable.NewRec();
                any = true;
            }
        } else if (userLinkTable.DelRec(false)) {
            any = true;
        }
    }
    trans.Commit();
    if (loaded)
        LoadRights();
    return any;
}

bool UserRightDbHndlr::AddUserLinks(const std::vector<int32_t>& ids, bool asRole)
{
    return WriteLinks(ids, asRole, true);
}

bool UserRightDbHndlr::DeleteUserLinks(const std::vector<int32_t>& ids, bool asRole)
{
    return WriteLinks(ids, asRole, false);
}

// Reads the link table directly, so it does not depend on loaded rights. With asRole it returns
// those linked to the user as their role, otherwise the user's own roles; no match gives false and
// an empty out.
bool UserRightDbHndlr::GetLinkedIds(std::vector<int32_t>& out, bool asRole)
{
    out.clear();
    Database(kLineClosedLinkedIds);
    const char* keyField = asRole ? kRoleId : kApuId;
    const char* resultField = asRole ? kApuId : kRoleId;
    // Without the application column the field name itself serves as the key name; with it, a
    // combined key is chosen below.
    const char* key = keyField;
    if (hasAppId) {
        userLinkTable.FieldByName(kAppId).SetLong(GetAppId());
        key = asRole ? kKeyAppRole : kKeyAppApu;
    }
    userLinkTable.FieldByName(keyField).SetLong(GetUserId());
    if (userLinkTable.FindList(key, 5))
        while (userLinkTable.NextInList())
            out.push_back(userLinkTable.FieldByName(resultField).AsLong());
    return !out.empty();
}
