// The rights of one user in one application, cached in memory: which
// commands the user may use and through whom (the user or one of its roles).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

struct UserRightRec {
    int32_t cmd_id = -1;
    int32_t user_id = -1;
    int32_t owner_id = -1;  // the user itself, or the role that grants the right
    int32_t app_id = -1;    // -1 when the rows carry no application
};

class UserRightHndlr {
public:
    UserRightHndlr();
    UserRightHndlr(const UserRightHndlr& other);  // copies the records
    UserRightHndlr& operator=(const UserRightHndlr& other);

    // Virtual slots, in this order.
    virtual ~UserRightHndlr();
    virtual void Clear();

    void FreeRights();
    bool HasRight(int32_t cmdId) const;
    UserRightRec* FindRight(int32_t cmdId) const;
    bool IsRoleRight(int32_t cmdId) const;
    int32_t GetRightOwner(int32_t cmdId) const;
    bool HasOwner(int32_t ownerId) const;
    // The first right of a command stays; a second raises 15 or answers null.
    UserRightRec* AddRight(const UserRightRec& rec, bool throwIfExists);
    bool RemoveRight(int32_t cmdId, bool throwIfMissing);
    bool GetCommandIds(std::set<int32_t>& out, bool directOnly) const;
    bool GetCommandIds(std::vector<int32_t>& out, bool directOnly) const;

    int32_t GetUserId() const { return userId; }
    void SetUserId(int32_t id) { userId = id; }
    int32_t GetAppId() const { return appId; }
    void SetAppId(int32_t id) { appId = id; }

protected:
    int32_t userId = -1;
    int32_t appId = 0;
    std::map<int32_t, UserRightRec*> rightsByCommand;       // owns the records
    std::multimap<int32_t, UserRightRec*> rightsByOwner;    // role rights only

private:
    void CopyRights(const UserRightHndlr& other);
};
