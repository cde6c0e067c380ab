/*
 * Keeps the rights of one user in two maps over the same heap records. The map by command owns the
 * records and decides whether a right exists; the map by owner is an index that holds just the
 * rights whose owner differs from the user. AddRight and RemoveRight change both maps together,
 * and FreeRights empties both, so neither may be changed alone. Copying goes through AddRight and
 * gives each handler records of its own.
 */
#include "UserRightHndlr.h"

#include <memory>

#include "KorExcept.h"

namespace {

// This path and the two line values below are reported as the error position and compared by the
// tests. They are fixed values and do not follow the code when it moves.
const char kSource[] = "GenModules\\KorMenu\\UserRightHndlr";
constexpr int32_t kLineAddRight = 98;
constexpr int32_t kLineRemoveRight = 114;

[[noreturn]] void Raise(int32_t code, int32_t line, int32_t cmdId)
{
    throw KorExceptBaseArg(code, SourceLocation(kSource, "NULL", line), StrVector(cmdId));
}

}  // namespace

UserRightHndlr::UserRightHndlr() = default;

UserRightHndlr::UserRightHndlr(const UserRightHndlr& other) : userId(other.userId), appId(other.appId)
{
    CopyRights(other);
}

UserRightHndlr& UserRightHndlr::operator=(const UserRightHndlr& other)
{
    // Without this check FreeRights would delete the very records that are to be copied.
    if (this == &other)
        return *this;
    FreeRights();
    userId = other.userId;
    appId = other.appId;
    CopyRights(other);
    return *this;
}

UserRightHndlr::~UserRightHndlr()
{
    FreeRights();
}

void UserRightHndlr::Clear()
{
    FreeRights();
}

void UserRightHndlr::CopyRights(const UserRightHndlr& other)
{
    try {
        for (const auto& [cmdId, rec] : other.rightsByCommand)
            AddRight(*rec, false);
    } catch (...) {
        // When the copy constructor fails, the destructor does not run for the object, so the
        // records copied so far have to be freed here.
        FreeRights();
        throw;
    }
}

void UserRightHndlr::FreeRights()
{
    for (auto& [cmdId, rec] : rightsByCommand)
        delete rec;
    // Both maps now hold dangling pointers and must be emptied together. The user and application
    // ids stay.
    rightsByCommand.clear();
    rightsByOwner.clear();
}

bool UserRightHndlr::HasRight(int32_t cmdId) const
{
    return rightsByCommand.count(cmdId) != 0;
}

UserRightRec* UserRightHndlr::FindRight(int32_t cmdId) const
{
    auto it = rightsByCommand.find(cmdId);
    return it == rightsByCommand.end() ? nullptr : it->second;
}

bool UserRightHndlr::IsRoleRight(int32_t cmdId) const
{
    const UserRightRec* rec = FindRight(cmdId);
    return rec != nullptr && rec->owner_id != rec->user_id;
}

int32_t UserRightHndlr::GetRightOwner(int32_t cmdId) const
{
    const UserRightRec* rec = FindRight(cmdId);
    // A record with an unset owner also gives -1, so HasRight is the way to tell whether the right
    // exists.
    return rec ? rec->owner_id : -1;
}

bool UserRightHndlr::HasOwner(int32_t ownerId) const
{
    return rightsByOwner.count(ownerId) != 0;
}

UserRightRec* UserRightHndlr::AddRight(const UserRightRec& rec, bool throwIfExists)
{
    if (rightsByCommand.count(rec.cmd_id) != 0) {
        if (throwIfExists)
            Raise(15, kLineAddRight, rec.cmd_id);
        return nullptr;
    }
    // The smart pointer keeps ownership until both maps hold the record, so a failing insert frees
    // it.
    auto copy = std::make_unique<UserRightRec>(rec);
    auto pos = rightsByCommand.emplace(copy->cmd_id, copy.get()).first;
    // Owner 90 for user 42 is a role right and gets indexed; owner 42 for user 42 is a direct
    // right and does not.
    if (copy->owner_id != copy->user_id) {
        try {
            rightsByOwner.emplace(copy->owner_id, copy.get());
        } catch (...) {
            // The record is about to be freed, so its entry must go or the map would keep a
            // dangling pointer.
            rightsByCommand.erase(pos);
            throw;
        }
    }
    return copy.release();
}

bool UserRightHndlr::RemoveRight(int32_t cmdId, bool throwIfMissing)
{
    auto it = rightsByCommand.find(cmdId);
    if (it == rightsByCommand.end()) {
        if (throwIfMissing)
            Raise(8, kLineRemoveRight, cmdId);
        return false;
    }
    UserRightRec* rec = it->second;
    // One role can grant many commands, so the entry is found by its pointer and not by the owner
    // alone. A direct right has no entry and nothing is erased. The owner must still be the one
    // the record was filed under.
    auto [from, to] = rightsByOwner.equal_range(rec->owner_id);
    for (auto o = from; o != to; ++o) {
        if (o->second == rec) {
            rightsByOwner.erase(o);
            break;
        }
    }
    rightsByCommand.erase(it);
    delete rec;
    return true;
}

bool UserRightHndlr::GetCommandIds(std::set<int32_t>& out, bool directOnly) const
{
    // Earlier content is dropped, so false means that no command matched.
    out.clear();
    for (const auto& [cmdId, rec] : rightsByCommand) {
        if (!directOnly || rec->owner_id == rec->user_id)
            out.insert(cmdId);
    }
    return !out.empty();
}

bool UserRightHndlr::GetCommandIds(std::vector<int32_t>& out, bool directOnly) const
{
    // The same ids in the same rising order as the set form.
    std::set<int32_t> ids;
    GetCommandIds(ids, directOnly);
    out.assign(ids.begin(), ids.end());
    return !out.empty();
}
