#pragma once
// The rights cache bound to the menu and rights database: loads the rights
// of one user and of the user's roles from RIGHTS and USERLINK, and writes
// rights and user-role links.
#include "RdzTable.h"
#include "UserRightHndlr.h"

#include <cstdint>
#include <set>
#include <vector>

class DbDesc;
class DbDescMap;

class UserRightDbHndlr : public UserRightHndlr {
public:
    UserRightDbHndlr();
    UserRightDbHndlr(DbDesc* db, int32_t appId, int32_t userId);
    UserRightDbHndlr(const DbDescMap& dbMap, int32_t appId, int32_t userId);
    ~UserRightDbHndlr() override;
    UserRightDbHndlr(const UserRightDbHndlr&) = delete;
    UserRightDbHndlr& operator=(const UserRightDbHndlr&) = delete;

    // Empties the cache and marks it not loaded.
    void Clear() override;
    void Close();
    // Works on db as its owner set it up, without owning it.
    bool Open(DbDesc* db, int32_t appId, int32_t userId);
    // Works on an own copy of the map's rights database, without option 5.
    bool OpenByAlias(const DbDescMap& dbMap, int32_t appId, int32_t userId);
    void OpenTables();
    // -1 keeps an id unless forced; reloads when something changed or forced.
    bool SetAppUser(int32_t appId, int32_t userId, bool forced);
    bool SetUser(int32_t userId);
    bool LoadRights();

    bool IsLoaded() const { return loaded; }
    bool HasAppIdColumn() const { return hasAppId; }
    DbDesc* GetDatabase() const { return database; }

    // Rights of the handler's own id.
    bool SetRight(int32_t cmdId, bool grant);
    bool SetRights(const std::vector<int32_t>& cmdIds, bool grant);
    bool DeleteCommandRights(int32_t cmdId);
    bool DeleteCommandsRights(const std::vector<int32_t>& cmdIds);

    // Links: asRole false, the handler's user joins or leaves the roles
    // given; true, the users given join or leave the handler's role.
    bool AddUserLink(int32_t otherId, bool asRole);
    bool DeleteUserLink(int32_t otherId, bool asRole);
    bool InsertLink(int32_t apuId, int32_t roleId);
    bool RemoveLink(int32_t apuId, int32_t roleId);
    bool AddUserLinks(const std::vector<int32_t>& ids, bool asRole);
    bool DeleteUserLinks(const std::vector<int32_t>& ids, bool asRole);
    bool GetLinkedIds(std::vector<int32_t>& out, bool asRole);

protected:
    void ReadRights(const std::set<int32_t>& ownerIds);
    // The description, or 2011 at the given line when the handler is closed.
    DbDesc& Database(int32_t line) const;
    // The key fields of one RIGHTS row of the handler's id.
    void SetRightKey(int32_t cmdId);
    // The key fields of one USERLINK row.
    void SetLinkKey(int32_t apuId, int32_t roleId);
    bool WriteLinks(const std::vector<int32_t>& ids, bool asRole, bool insert);

    DbDesc* database = nullptr;
    bool ownsDatabase = false;
    bool loaded = false;
    bool hasAppId = false;
    RdzTable rightsTable;
    RdzTable userLinkTable;
};
