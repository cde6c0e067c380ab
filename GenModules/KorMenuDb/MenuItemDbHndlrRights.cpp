// Rights of users on commands and the enabled flag in COMMANDS, both along
// the command path; command names per language.
#include "MenuItemDbHndlr.h"

#include "AppRightNames.h"
#include "DbDesc.h"
#include "KorExcept.h"
#include "MenuTransaction.h"

#include <set>

using namespace appright;

namespace {

constexpr int32_t kLineEnableClosed = 1610;

// Granting or enabling one command, step 2 and 3 after its ancestors.
void AddSelfAndSubTree(MenuItemHandler& tree, int cmdId, bool subTree, std::vector<int>& ids)
{
    ids.push_back(cmdId);
    if (subTree)
        tree.CollectDescendantIds(cmdId, ids, false, true);
}

// The ids one command's grant or enable opens: the path above it that is
// not constant, itself, and its sub-tree when asked. A withdrawal or a
// disabling takes the command and its whole sub-tree.
std::vector<int> OneCommandIds(MenuItemHandler& tree, int cmdId, bool openPath, bool subTree)
{
    std::vector<int> ids;
    if (openPath) {
        // For a command C below B below A, a grant lists C and those of A and B that are not
        // constant; siblings along the path stay out.
        tree.CollectGrantableAncestorIds(cmdId, ids, 0, true, true);
        AddSelfAndSubTree(tree, cmdId, subTree, ids);
    } else {
        // The literal true overrides subTree, so nothing below a closed command stays open.
        AddSelfAndSubTree(tree, cmdId, true, ids);
    }
    return ids;
}

std::vector<int32_t> AsIds(const std::vector<int>& ids) { return std::vector<int32_t>(ids.begin(), ids.end()); }

}  // namespace

// ---- enabled state -------------------------------------------------------------------

bool MenuItemDbHandler::IsEnabled(const MenuItemRec* rec)
{
    if (!MenuItemHandler::IsEnabled(rec))
        return false;
    if (rec->constant)
        return true;
    // Without a loaded user only constant commands are usable, because no right can be looked up.
    return rights.GetUserId() != -1 && rights.HasRight(rec->cmd_id);
}

bool MenuItemDbHandler::SetEnabled(MenuItemRec* rec, bool enable, bool dropRights)
{
    // The false limits enabling to the path and the command. Disabling still reaches the whole
    // sub-tree, as OneCommandIds decides.
    if (rec)
        EnableCommand(rec->cmd_id, enable, false, dropRights);
    return MenuItemHandler::SetEnabled(rec, enable, dropRights);
}

bool MenuItemDbHandler::SetCommandsEnabled(const std::vector<int>& cmdIds, bool enable, bool dropRights)
{
    MenuTransaction trans(Database(kLineEnableClosed), kTransRights);
    // Runs over the full list before the loop skips anything, so commands that are already
    // disabled lose their rights too.
    if (!enable && dropRights)
        rights.DeleteCommandsRights(AsIds(cmdIds));
    // Needed because UpdateCommand is called as part of an outer transaction and then defines no
    // key itself.
    commandsTable.DefinePrimaryKey();
    std::set<int> done;
    bool ok = true;
    for (int id : cmdIds) {
        // Commands with common ancestors put the same id in the list several times; only its first
        // occurrence is handled.
        if (!done.insert(id).second)
            continue;
        MenuItemRec* rec = FindItem(id, false);
        // Unknown ids and commands already in the wanted state are passed over without affecting
        // the result.
        if (!rec || (rec->enabled != 0) == enable)
            continue;
        // The flag is changed in a copy, since UpdateCommand writes nothing when the record equals
        // the one in the tree.
        MenuItemRec copy = *rec;
        copy.enabled = enable ? 1 : 0;
        bool written = UpdateCommand(copy, true, true, true);
        ok = written && ok;
    }
    // Commits even if an update returned false; only an exception skips this line.
    trans.Commit();
    return ok;
}

bool MenuItemDbHandler::EnableCommand(int cmdId, bool enable, bool subTree, bool dropRights)
{
    return SetCommandsEnabled(OneCommandIds(*this, cmdId, enable, subTree), enable, dropRights);
}

bool MenuItemDbHandler::EnableCommands(const std::vector<int>& cmdIds, bool enable, bool subTree, bool dropRights)
{
    std::vector<int> ids;
    for (int id : cmdIds) {
        if (enable)
            CollectAncestorIds(id, ids, 0, false, true);
        // Disabling takes the sub-tree whatever subTree says. The collected list may contain
        // repeats, which SetCommandsEnabled filters out.
        AddSelfAndSubTree(*this, id, subTree || !enable, ids);
    }
    return SetCommandsEnabled(ids, enable, dropRights);
}

bool MenuItemDbHandler::EnableEntryPoint(const std::string& entryPoint, bool enable, bool subTree, bool dropRights)
{
    MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, false);
    return rec && EnableCommand(rec->cmd_id, enable, subTree, dropRights);
}

bool MenuItemDbHandler::EnableEntryPoints(const std::vector<std::string>& entryPoints, bool enable, bool subTree,
                                          bool dropRights)
{
    std::vector<int> ids;
    for (const std::string& entryPoint : entryPoints) {
        MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, false);
        // All entry points are resolved before anything is written, so one unknown entry leaves
        // every command unchanged.
        if (!rec)
            return false;
        ids.push_back(rec->cmd_id);
    }
    return EnableCommands(ids, enable, subTree, dropRights);
}

// ---- rights --------------------------------------------------------------------------

bool MenuItemDbHandler::SetCommandRight(UserRightDbHndlr& handler, int cmdId, bool grant, bool subTree)
{
    // The handler may belong to another user than the one in rights; the tree supplies only the
    // ids. Without loaded rights nothing is changed.
    if (!handler.IsLoaded())
        return false;
    return handler.SetRights(AsIds(OneCommandIds(*this, cmdId, grant, subTree)), grant);
}

bool MenuItemDbHandler::SetCommandRights(UserRightDbHndlr& handler, const std::vector<int>& cmdIds, bool grant,
                                         bool subTree)
{
    if (!handler.IsLoaded())
        return false;
    std::vector<int> ids;
    for (int id : cmdIds) {
        if (!grant) {
            AddSelfAndSubTree(*this, id, true, ids);
            continue;
        }
        CollectGrantableAncestorIds(id, ids, 0, false, true);
        // A constant command needs no right, as IsEnabled accepts it without one, but its
        // ancestors and sub-tree are still collected. FindItem is asked to throw for an unknown
        // id, so its result can be used directly.
        if (!FindItem(id, true)->constant)
            ids.push_back(id);
        if (subTree)
            CollectDescendantIds(id, ids, false, true);
    }
    return handler.SetRights(AsIds(ids), grant);
}

bool MenuItemDbHandler::SetEntryPointRight(UserRightDbHndlr& handler, const std::string& entryPoint, bool grant,
                                           bool subTree, bool raw)
{
    MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw);
    return rec && SetCommandRight(handler, rec->cmd_id, grant, subTree);
}

bool MenuItemDbHandler::SetEntryPointRights(UserRightDbHndlr& handler, const std::vector<std::string>& entryPoints,
                                            bool grant, bool subTree, bool raw, bool strict)
{
    std::vector<int> ids;
    bool missing = false;
    for (const std::string& entryPoint : entryPoints) {
        if (MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw))
            ids.push_back(rec->cmd_id);
        else
            missing = true;
    }
    bool result = SetCommandRights(handler, ids, grant, subTree);
    // Known entry points are processed even when others are missing. With two of three found,
    // those two are changed, and strict then turns the result into false.
    return result && !(strict && missing);
}

bool MenuItemDbHandler::SetEntryPointRight(const std::string& entryPoint, bool grant, bool subTree, bool raw)
{
    // The overloads without a handler work on the handler's own rights, so they return false until
    // LoadRights has loaded a user.
    return SetEntryPointRight(rights, entryPoint, grant, subTree, raw);
}

bool MenuItemDbHandler::SetCommandRight(int cmdId, bool grant, bool subTree)
{
    return SetCommandRight(rights, cmdId, grant, subTree);
}

bool MenuItemDbHandler::SetEntryPointRights(const std::vector<std::string>& entryPoints, bool grant, bool subTree,
                                            bool raw, bool strict)
{
    return SetEntryPointRights(rights, entryPoints, grant, subTree, raw, strict);
}

bool MenuItemDbHandler::SetCommandRights(const std::vector<int>& cmdIds, bool grant, bool subTree)
{
    return SetCommandRights(rights, cmdIds, grant, subTree);
}

// ---- names per language --------------------------------------------------------------

bool MenuItemDbHandler::LoadCommandNames(std::multimap<int, std::pair<std::string, std::string>>& names)
{
    names.clear();
    RdzTable& t = commandNamesTable;
    t.ResetList();
    t.ClearRecBuffer();
    // The ids of all commands in the tree are gathered first, so one search fetches their names in
    // every language. The multimap keeps several languages per command.
    for (const auto& entry : itemsById) {
        t.FieldByName(kCmnCmdId).SetLong(entry.first);
        t.AppendCurrentToList();
    }
    if (t.FindListOr(kCmnCmdId, 5))
        while (t.NextInList())
            names.emplace(t.FieldByName(kCmnCmdId).AsLong(),
                          std::make_pair(t.FieldByName(kNyvId).AsString(), t.FieldByName(kCmnName).AsString()));
    return !names.empty();
}

bool MenuItemDbHandler::GetCommandNames(std::map<std::string, std::string>& names, int cmdId)
{
    commandsTable.FieldByName(kCmdId).SetLong(cmdId);
    // The command's own name goes in first under the empty language. Since emplace does not
    // replace an existing key, a later row cannot displace it. The map is not cleared here, so
    // entries the caller passed in remain and count for the result.
    if (commandsTable.FindRec(kCmdId, 5))
        names.emplace("", commandsTable.FieldByName(kCmdName).AsString());
    RdzTable& t = commandNamesTable;
    t.ResetList();
    t.ClearRecBuffer();
    t.FieldByName(kCmnCmdId).SetLong(cmdId);
    if (t.FindList(kCmnCmdId, 5))
        while (t.NextInList())
            names.emplace(t.FieldByName(kNyvId).AsString(), t.FieldByName(kCmnName).AsString());
    return !names.empty();
}

bool MenuItemDbHandler::GetLanguageNames(std::map<int, std::string>& names, const std::string& language)
{
    bool own = language.empty();
    // An empty language reads the names stored with the commands themselves, any other one the
    // table of translated names. The key and both field names below have to follow the same
    // choice.
    RdzTable& t = own ? commandsTable : commandNamesTable;
    t.ResetList();
    t.ClearRecBuffer();
    std::string key;
    if (!own)
        t.FieldByName(kNyvId).SetString(language);
    if (commandsHaveAppId) {
        // The application narrows the search in either table, so its value is set next to the
        // language before the combined key is used.
        t.FieldByName(kAppId).SetLong(appId);
        key = own ? kAppId : kKeyNyvApp;
    } else {
        key = own ? "" : kNyvId;
    }
    const char* idField = own ? kCmdId : kCmnCmdId;
    const char* nameField = own ? kCmdName : kCmnName;
    if (t.FindList(key, 5))
        while (t.NextInList()) {
            int32_t id = t.FieldByName(idField).AsLong();
            // Rows of commands that are not in the loaded tree are left out. If an id comes twice,
            // the first name found stays.
            if (ItemExists(id))
                names.emplace(id, t.FieldByName(nameField).AsString());
        }
    return !names.empty();
}
