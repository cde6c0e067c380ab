// Writes of module names, parameters and icons, and the detaching of the
// commands that refer to a deleted module name or icon.
#include "MenuItemDbHndlr.h"

#include "AppRightNames.h"
#include "DbDesc.h"
#include "KorBuf.h"
#include "KorChar.h"
#include "KorExcept.h"
#include "MenuTransaction.h"
#include "koString.h"

#include <optional>

using namespace appright;

namespace {

const char* const kSource = "GenModules/KorMenuDb/MenuItemDbHndlr";

// Positions handed to SourceLocation by the raises below. They are fixed numbers and do not follow
// the text, so moving code leaves the reported position unchanged.
constexpr int32_t kLineInsertModuleTable = 1210;
constexpr int32_t kLineInsertModuleName = 1216;
constexpr int32_t kLineRenameModuleTable = 1240;
constexpr int32_t kLineRenameModuleMissing = 1246;
constexpr int32_t kLineRenameModuleName = 1252;
constexpr int32_t kLineDeleteModuleTable = 1280;
constexpr int32_t kLineDeleteModuleMissing = 1284;
constexpr int32_t kLineInsertParameterTable = 1320;
constexpr int32_t kLineInsertParameterName = 1326;
constexpr int32_t kLineParameterTable = 1350;
constexpr int32_t kLineParameterMissing = 1354;
constexpr int32_t kLineModifyParameterName = 1390;
constexpr int32_t kLineInsertIconName = 1430;
constexpr int32_t kLineIconMissing = 1450;
constexpr int32_t kLineModifyIconName = 1456;
constexpr int32_t kLineDeleteIconMissing = 1490;
constexpr int32_t kLineCommandsFieldClosed = 1520;

// Codes raised here are 4 when a table is absent, 8 when an id is not found, and 15 or 16 when a
// name is taken. Since the call does not return, the code after a check may rely on it.
[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw KorExceptBaseArg(code, SourceLocation(kSource, "NULL", line), args, nullptr);
}

// Returns a reference, so one call serves both to compare the id and to overwrite it in the
// record.
int32_t& IdOf(MenuItemRec& rec, MenuItemDbHandler::IdField field)
{
    return field == MenuItemDbHandler::IdField::MonId ? rec.mon_id : rec.ico_id;
}

// Deletes the row of one module name or icon. With detaching, the commands
// that refer to it get -1 first, in one transaction with the deletion.
template <class RemoveFromTree>
bool DeleteDetaching(MenuItemDbHandler& h, RdzTable& table, const char* keyField, int id,
                     MenuItemDbHandler::IdField field, const char* transName, bool detach, bool keySelected,
                     RemoveFromTree removeFromTree)
{
    // With keySelected the caller has already chosen the primary key on this table, which saves
    // selecting it again for a series of deletions.
    if (!keySelected)
        table.DefinePrimaryKey();
    table.FieldByName(keyField).SetLong(id);
    // Stays empty without detaching; the deletion then runs outside any transaction begun here.
    std::optional<MenuTransaction> trans;
    if (detach) {
        trans.emplace(table, transName);
        // The commands are gathered before the first one is changed, because the search goes by
        // the very field that the update overwrites. If commands 3 and 5 use icon 7, both get -1
        // before row 7 is deleted.
        std::vector<MenuItemRec*> commands;
        if (h.CollectCommandsWithField(id, field, commands))
            h.UpdateCommandsField(commands, -1, field, true, true);
    }
    // The order matters: when no row was deleted, the right side is not evaluated and the tree
    // keeps its entry.
    bool result = table.DelRec(false) && removeFromTree();
    // A false result aborts, so the command rows set to -1 are not kept for a module name or icon
    // that still exists. If the transaction was joined, its owner decides instead. An exception
    // above skips this and leaves the abort to the destructor.
    if (trans)
        trans->End(result);
    return result;
}

// The tree follows only a row that was rewritten.
bool RewriteParameter(MenuItemDbHandler& h, RdzTable& table, const MenuParamRec& rec, bool keySelected)
{
    // Empties the buffer so that the row is built from rec alone, with no values left from an
    // earlier record.
    table.ClearRecBuffer();
    if (!keySelected)
        table.DefinePrimaryKey();
    h.WriteParamRec(rec, table);
    return table.ModRec(false) && h.UpdateParameter(rec, true);
}

// Works as RewriteParameter does: if ModRec reports false, the icon in the tree is left as it was.
bool RewriteIcon(MenuItemDbHandler& h, RdzTable& table, const MenuIconRec& rec, bool keySelected)
{
    table.ClearRecBuffer();
    if (!keySelected)
        table.DefinePrimaryKey();
    h.WriteIconRec(rec, table);
    return table.ModRec(false) && h.UpdateIcon(rec, true);
}

}  // namespace

// ---- module names --------------------------------------------------------------------

int MenuItemDbHandler::InsertModule(const std::string& name, bool throwIfNameTaken)
{
    // Checked before any table access, since a database may lack the module name table.
    if (!hasModuleNames)
        Raise(4, kLineInsertModuleTable, StrVector(name));
    // Names are compared and stored in upper case, so "Sales" clashes with an existing "SALES".
    std::string upper = korutils::ToUpper(name);
    // No module is exempt from the comparison, hence -1 in place of an id.
    if (ModuleNameExists(upper, -1)) {
        if (throwIfNameTaken)
            Raise(16, kLineInsertModuleName, StrVector("Name") << upper);
        return -1;
    }
    int32_t monId = moduleNamesTable.GetNextId();
    // Nothing of an earlier row may reach the new one, APP_ID least of all.
    moduleNamesTable.ClearRecBuffer();
    moduleNamesTable.FieldByName(kMonId).SetLong(monId);
    if (commandsHaveAppId)
        moduleNamesTable.FieldByName(kAppId).SetLong(appId);
    moduleNamesTable.FieldByName(kCmnName).SetString(upper);
    // The row is written before the tree learns the name; if the write throws, no module without a
    // row remains in memory.
    moduleNamesTable.NewRec();
    AddModuleName(monId, upper, true);
    return monId;
}

// Returns true when the module already has the name or both row and tree were changed. Without the
// throw flags, a missing module and a taken name both give false and cannot be told apart.
bool MenuItemDbHandler::RenameModule(int monId, const std::string& name, bool throwIfMissing, bool throwIfNameTaken,
                                     bool keySelected)
{
    if (!hasModuleNames)
        Raise(4, kLineRenameModuleTable, StrVector(monId) << name);
    std::string upper = korutils::ToUpper(name);
    std::string old = GetModuleName(monId, false);
    // An empty name counts as a missing module, as the lookup was asked not to throw.
    if (old.empty()) {
        if (throwIfMissing)
            Raise(8, kLineRenameModuleMissing, StrVector("MonId") << monId);
        return false;
    }
    // Differences in case alone end here: renaming "SALES" to "sales" succeeds without a write.
    if (upper == old)
        return true;
    if (ModuleNameExists(upper, monId)) {
        if (throwIfNameTaken)
            Raise(16, kLineRenameModuleName, StrVector("Name") << upper);
        return false;
    }
    if (!keySelected)
        moduleNamesTable.DefinePrimaryKey();
    moduleNamesTable.FieldByName(kAppId).SetLong(appId);
    moduleNamesTable.FieldByName(kMonId).SetLong(monId);
    moduleNamesTable.FieldByName(kCmnName).SetString(upper);
    // If the row was not rewritten, the tree keeps the old name and both still agree.
    if (!moduleNamesTable.ModRec(false))
        return false;
    return SetModuleName(monId, upper, true);
}

// With detachCommands the commands of this module get -1 in the same transaction; without it they
// keep the id of the deleted module.
bool MenuItemDbHandler::DeleteModule(int monId, bool detachCommands, bool throwIfMissing, bool keySelected)
{
    if (!hasModuleNames)
        Raise(4, kLineDeleteModuleTable, StrVector(monId));
    if (!ModuleExists(monId)) {
        if (throwIfMissing)
            Raise(8, kLineDeleteModuleMissing, StrVector("MonId") << monId);
        return false;
    }
    return DeleteDetaching(*this, moduleNamesTable, kMonId, monId, IdField::MonId, kTransModuleDelete,
                           detachCommands, keySelected, [&] { return RemoveModuleName(monId, false); });
}

// Changes only the record in memory and writes no row. UpdateCommandsField is the way to change
// the table as well.
bool MenuItemDbHandler::SetCommandModule(int cmdId, int monId)
{
    // The lookup is told to throw for an unknown command, so its result is used without a null
    // check.
    FindItem(cmdId, true)->mon_id = monId;
    return true;
}

bool MenuItemDbHandler::ClearCommandModule(int cmdId) { return SetCommandModule(cmdId, -1); }

// ---- parameters ----------------------------------------------------------------------

MenuParamRec* MenuItemDbHandler::InsertParameter(int cmdId, const std::string& name, const koString& value,
                                                 bool throwIfExists, bool throwIfMissingCommand)
{
    // With throwIfMissingCommand false, an unknown command does not stop the insert; it only
    // leaves the entry point in the error arguments empty.
    MenuItemRec* command = FindItem(cmdId, throwIfMissingCommand);
    // Deferred in a lambda because the entry point is needed only when an error is raised.
    auto where = [&] { return command ? GetEntryPoint(cmdId, 0, true, false) : std::string(); };
    if (!hasParameters)
        Raise(4, kLineInsertParameterTable, StrVector(where()));
    if (CommandParameterExists(cmdId, name, -1)) {
        if (throwIfExists)
            Raise(15, kLineInsertParameterName, StrVector(where()));
        return nullptr;
    }
    MenuParamRec rec;
    // The new id is taken into rec first, so that the row and the tree entry are built from the
    // same record.
    FillParamRec(rec, parametersTable.GetNextId(), cmdId, name, value);
    parametersTable.ClearRecBuffer();
    WriteParamRec(rec, parametersTable);
    parametersTable.NewRec();
    return AddParameter(rec, false);
}

namespace {

// The parameter to rewrite, after the table-presence and id checks.
MenuParamRec* ParameterToWrite(MenuItemDbHandler& h, int prmId, bool throwIfMissing)
{
    if (!h.HasParameters())
        Raise(4, kLineParameterTable, StrVector());
    // Looked up without throwing, so that the error raised here carries the parameter id and this
    // file's position.
    MenuParamRec* prm = h.FindParameter(prmId, false);
    if (!prm && throwIfMissing)
        Raise(8, kLineParameterMissing, StrVector("PrmId") << prmId);
    return prm;
}

}  // namespace

// Differs from ModifyParameterValue in that an equal value returns true without touching the
// table.
bool MenuItemDbHandler::SetParameterValue(int prmId, const koString& value, bool throwIfMissing, bool keySelected)
{
    MenuParamRec* prm = ParameterToWrite(*this, prmId, throwIfMissing);
    if (!prm)
        return false;
    if (prm->prm_par_value == value)
        return true;
    // The parameter was found above, so the second lookup need not throw.
    return ModifyParameterValue(prmId, value, false, keySelected);
}

bool MenuItemDbHandler::ModifyParameterValue(int prmId, const koString& value, bool throwIfMissing,
                                             bool keySelected)
{
    MenuParamRec* prm = ParameterToWrite(*this, prmId, throwIfMissing);
    if (!prm)
        return false;
    // The change is made on a copy. The record in the tree must keep its old value until
    // RewriteParameter has written the row.
    MenuParamRec copy = *prm;
    copy.prm_par_value = value;
    return RewriteParameter(*this, parametersTable, copy, keySelected);
}

// Sets name and value together. The name need only be unique within the parameter's own command,
// so two commands may each have a parameter of the same name.
bool MenuItemDbHandler::ModifyParameter(int prmId, const std::string& name, const koString& value,
                                        bool throwIfMissing, bool throwIfNameTaken, bool keySelected)
{
    MenuParamRec* prm = ParameterToWrite(*this, prmId, throwIfMissing);
    if (!prm)
        return false;
    // Keeping its own name is no clash.
    if (CommandParameterExists(prm->cmd_id, name, prmId)) {
        if (throwIfNameTaken)
            Raise(15, kLineModifyParameterName, StrVector("Name") << name);
        return false;
    }
    MenuParamRec copy = *prm;
    copy.prm_par_name = name;
    copy.prm_par_value = value;
    return RewriteParameter(*this, parametersTable, copy, keySelected);
}

// The name serves only to find the id, and the write then goes through SetParameterValue,
// including its shortcut for an equal value. A null result ends the call with false.
bool MenuItemDbHandler::SetParameterValueByName(int cmdId, const std::string& name, const koString& value,
                                                bool throwIfMissing, bool keySelected)
{
    MenuParamRec* prm = FindCommandParameter(cmdId, name, throwIfMissing);
    return prm && SetParameterValue(prm->prm_id, value, false, keySelected);
}

bool MenuItemDbHandler::ModifyParameterByName(int cmdId, const std::string& oldName, const std::string& newName,
                                              const koString& value, bool throwIfMissing, bool throwIfNameTaken,
                                              bool keySelected)
{
    MenuParamRec* prm = FindCommandParameter(cmdId, oldName, throwIfMissing);
    // The old name has done its work once the id is known; the clash check in ModifyParameter
    // concerns newName alone.
    return prm && ModifyParameter(prm->prm_id, newName, value, false, throwIfNameTaken, keySelected);
}

bool MenuItemDbHandler::DeleteParameter(int prmId, bool throwIfMissing, bool keySelected)
{
    if (!hasParameters)
        Raise(4, kLineParameterTable, StrVector());
    // Must precede the deletion: an id unknown to the tree returns false or raises without
    // reaching the table.
    if (!FindParameter(prmId, throwIfMissing))
        return false;
    if (!keySelected)
        parametersTable.DefinePrimaryKey();
    parametersTable.FieldByName(kPrmId).SetLong(prmId);
    // The tree entry goes only after its row has gone.
    return parametersTable.DelRec(false) && RemoveParameter(prmId, false);
}

bool MenuItemDbHandler::DeleteParameterByName(int cmdId, const std::string& name, bool throwIfMissing,
                                              bool keySelected)
{
    MenuParamRec* prm = FindCommandParameter(cmdId, name, throwIfMissing);
    return prm && DeleteParameter(prm->prm_id, throwIfMissing, keySelected);
}

// ---- icons ---------------------------------------------------------------------------

MenuIconRec* MenuItemDbHandler::InsertIcon(const std::string& name, const KorBuf& image, bool throwIfNameTaken)
{
    // An existing name yields null or error 15, before an id is drawn for the new icon.
    if (FindIconByName(name, false)) {
        if (throwIfNameTaken)
            Raise(15, kLineInsertIconName, StrVector(name));
        return nullptr;
    }
    MenuIconRec rec;
    FillIconRec(rec, iconsTable.GetNextId(), name, image);
    iconsTable.ClearRecBuffer();
    WriteIconRec(rec, iconsTable);
    iconsTable.NewRec();
    // Hands back the tree's record, not the local rec, which ends with this call.
    return AddIcon(rec, false);
}

namespace {

MenuIconRec* IconToWrite(MenuItemDbHandler& h, int icoId, bool throwIfMissing)
{
    MenuIconRec* icon = h.FindIcon(icoId, false);
    if (!icon && throwIfMissing)
        Raise(8, kLineIconMissing, StrVector("IcoId") << icoId);
    return icon;
}

}  // namespace

bool MenuItemDbHandler::ModifyIcon(int icoId, const std::string& name, const KorBuf& image, bool throwIfMissing,
                                   bool throwIfNameTaken, bool keySelected)
{
    MenuIconRec* icon = IconToWrite(*this, icoId, throwIfMissing);
    if (!icon)
        return false;
    // Taken only by another icon, compared as the find by name compares.
    std::string upper = korutils::ToUpper(name);
    // The icon's own entry is skipped. If icon 7 is named SAVE, icon 7 may be given "save" again,
    // while icon 9 asking for "save" gets false or error 15. Stored names are compared as they
    // stand, so this relies on their being in upper case.
    for (const auto& [id, other] : iconsById) {
        if (id != icoId && other->ico_name == upper) {
            if (throwIfNameTaken)
                Raise(15, kLineModifyIconName, StrVector("Name") << name);
            return false;
        }
    }
    // Starting from a copy keeps fields that FillIconRec may not set, and leaves the tree
    // untouched until the row is written.
    MenuIconRec copy = *icon;
    FillIconRec(copy, icoId, name, image);
    return RewriteIcon(*this, iconsTable, copy, keySelected);
}

bool MenuItemDbHandler::ModifyIconImage(int icoId, const KorBuf& image, bool throwIfMissing, bool keySelected)
{
    MenuIconRec* icon = IconToWrite(*this, icoId, throwIfMissing);
    if (!icon)
        return false;
    // The name stays what it is, in the row and in the tree.
    MenuIconRec copy = *icon;
    // Passing the current name makes a clash check needless here.
    FillIconRec(copy, icoId, icon->ico_name, image);
    return RewriteIcon(*this, iconsTable, copy, keySelected);
}

// Follows DeleteModule, with the icon id as the field to detach. The existence check comes first,
// so no command is changed for an unknown icon.
bool MenuItemDbHandler::DeleteIcon(int icoId, bool detachCommands, bool throwIfMissing, bool keySelected)
{
    if (!IconExists(icoId)) {
        if (throwIfMissing)
            Raise(8, kLineDeleteIconMissing, StrVector("IcoId") << icoId);
        return false;
    }
    return DeleteDetaching(*this, iconsTable, kIcoId, icoId, IdField::IcoId, kTransIconDelete, detachCommands,
                           keySelected, [&] { return RemoveIcon(icoId, false); });
}

// Like SetCommandModule, this alters the record in memory only and throws for an unknown command.
bool MenuItemDbHandler::SetCommandIcon(int cmdId, int icoId)
{
    FindItem(cmdId, true)->ico_id = icoId;
    return true;
}

bool MenuItemDbHandler::ClearCommandIcon(int cmdId) { return SetCommandIcon(cmdId, -1); }

// ---- commands by module or icon ------------------------------------------------------

bool MenuItemDbHandler::CollectCommandsWithField(int value, IdField field, std::vector<MenuItemRec*>& out)
{
    // Matches are appended to out without clearing it, and the result tells whether out holds
    // anything, so pass an empty vector. The pointers refer to the tree's own records.
    for (const auto& [id, rec] : itemsById)
        if (IdOf(*rec, field) == value)
            out.push_back(rec);
    return !out.empty();
}

// Writes one id into several commands under one transaction. The result is false if any single
// update reported false.
bool MenuItemDbHandler::UpdateCommandsField(const std::vector<MenuItemRec*>& commands, int value, IdField field,
                                            bool throwIfMissing, bool throwIfNameTaken)
{
    DbDesc& db = Database(kLineCommandsFieldClosed);
    bool ok = true;
    // Selected once for the whole loop; the last argument of UpdateCommand tells it that the key
    // is in place.
    commandsTable.DefinePrimaryKey();
    // Called from DeleteDetaching, this finds a transaction already open and joins it, so the
    // Commit below then leaves the ending to that caller.
    MenuTransaction trans(db, kTransCommandUpdate);
    for (const MenuItemRec* rec : commands) {
        // UpdateCommand receives a changed copy, because the record in the tree still has to show
        // the old state.
        MenuItemRec copy = *rec;
        // A command that already holds the value costs no write and does not affect the result.
        if (IdOf(copy, field) == value)
            continue;
        IdOf(copy, field) = value;
        // The update runs before its result is combined with ok, so one failure does not keep the
        // remaining commands from being tried.
        bool written = UpdateCommand(copy, throwIfMissing, throwIfNameTaken, true);
        ok = written && ok;
    }
    // Reached even when ok is false: updates that succeeded are kept. Only an exception in the
    // loop skips it and lets the destructor abort.
    trans.Commit();
    return ok;
}
