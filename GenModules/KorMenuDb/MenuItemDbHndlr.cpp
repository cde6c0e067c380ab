/*
 * Binds an in-memory command tree to its database tables: loading reads rows into the tree, and an
 * inserted, updated or deleted command goes to its row first and to the tree afterwards. Opening
 * starts with Close, binds the tables and notes which optional tables and columns exist; those
 * flags steer the later reads and writes. Field values live in a table's record buffer, so they
 * must be set after the last step that reuses that buffer. The arguments inOuterTransaction and
 * keySelected tell a method that its caller has already set up the transaction or the key. Name
 * and id checks run against the tree, not the database.
 */
#include "MenuItemDbHndlr.h"

#include "AppRightNames.h"
#include "DbDesc.h"
#include "DbDescError.h"
#include "DbDescMap.h"
#include "KorExcept.h"
#include "MenuTransaction.h"
#include "koString.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>

using namespace appright;

namespace {

const char* const kSource = "GenModules/KorMenuDb/MenuItemDbHndlr";

// Throw sites.
constexpr int32_t kLineClosed = 118;
constexpr int32_t kLineReadIconSize = 402;
constexpr int32_t kLineWriteIconSize = 431;
constexpr int32_t kLineInsertNameTaken = 512;
constexpr int32_t kLineUpdateNameTaken = 561;
constexpr int32_t kLineUpdateMissing = 571;
constexpr int32_t kLineNoParameters = 668;
constexpr int32_t kLineParameterLoop = 689;
constexpr int32_t kLineDeleteClosed = 712;
constexpr int32_t kLineReorderCount = 790;
constexpr int32_t kLineReorderClosed = 796;

// The number is a fixed constant from the list above, not __LINE__, so an exception reports the
// same position when code around the throw moves.
SourceLocation Pos(int32_t line) { return SourceLocation(kSource, "NULL", line); }

// Refuses an ICO_ICON whose declared length is not the image size.
void CheckIconField(const RdzTable& table, int32_t line)
{
    int32_t length = table.FieldByNameConst(kIcoIcon).GetFieldDesc().length;
    // The image is moved as raw bytes of the field, so a column of another length is refused
    // before any byte is read or written.
    if (length != static_cast<int32_t>(kMenuIconSize)) {
        koString text;
        text.Format("Reqsize/Size: %u/%d", static_cast<unsigned>(kMenuIconSize), static_cast<int>(length));
        throw KorExceptBaseArg(3, Pos(line), StrVector(static_cast<const std::string&>(text)), nullptr);
    }
}

struct FreeBlock {
    // The buffer comes from CopyRecBuffer as a plain void pointer and is released with free, not
    // delete.
    void operator()(void* p) const { std::free(p); }
};

// A copy of a table's record buffer, released at the end of the scope.
std::unique_ptr<void, FreeBlock> CopyBuffer(DbDesc& db, const char* table)
{
    void* image = nullptr;
    // A refused copy and a null buffer are treated alike, so callers can use the returned pointer
    // without a test.
    if (!db.CopyRecBuffer(image, table) || !image)
        throw std::bad_alloc();
    return std::unique_ptr<void, FreeBlock>(image);
}

// A field of a table given as const, read through a copy bound to the same buffer.
RdzFld Field(const RdzTable& table, const char* name) { return table.FieldByNameConst(name); }

// The fields of a command row, each looked up by name at its first read and
// kept for the rows after it.
struct CommandFields {
    // The pointers refer to fields inside one table, so a set of them serves that table alone and
    // must not outlive its binding.
    RdzFld* id = nullptr;
    RdzFld* parent = nullptr;
    RdzFld* module = nullptr;
    RdzFld* icon = nullptr;
    RdzFld* order = nullptr;
    RdzFld* shortName = nullptr;
    RdzFld* name = nullptr;
    RdzFld* enabled = nullptr;
    RdzFld* shortcut = nullptr;
};

RdzFld& Kept(RdzTable& t, RdzFld*& slot, const char* name)
{
    // A null slot means the name has not been looked up yet. Later rows reuse the same field
    // object, which gives the current row's value because the field reads from the table's buffer.
    if (!slot)
        slot = &t.FieldByName(name);
    return *slot;
}

void ReadCommand(RdzTable& t, bool withShortcut, CommandFields& f, MenuItemRec& rec)
{
    rec.cmd_id = Kept(t, f.id, kCmdId).AsLong();
    rec.cmd_cmd_id = Kept(t, f.parent, kCmdCmdId).AsLong();
    rec.mon_id = Kept(t, f.module, kMonId).AsLong();
    rec.ico_id = Kept(t, f.icon, kIcoId).AsLong();
    rec.cmd_order = Kept(t, f.order, kCmdOrder).AsLong();
    rec.cmd_shortname = Kept(t, f.shortName, kCmdShortName).AsString();
    // The two parts are derived from the full short name here and are not columns of their own.
    // InsertCommand and UpdateCommand compare siblings by short_name, so it has to be filled for
    // each loaded record.
    SplitShortName(rec.cmd_shortname, rec.short_name, rec.short_name_param);
    rec.cmd_name = Kept(t, f.name, kCmdName).AsString();
    // The cast keeps the 16 stored bits as they are: a stored -1 goes into UnpackFlags as 65535,
    // not as a negative number.
    UnpackFlags(static_cast<uint16_t>(Kept(t, f.enabled, kCmdEnabled).AsShort()), rec);
    // Without the column the field is never looked up, and cmd_shortcut keeps the value the record
    // came with.
    if (withShortcut)
        rec.cmd_shortcut = Kept(t, f.shortcut, kCmdShortcut).AsString();
}

// The same for a parameter row, through copies as Field gives them.
struct ParamFields {
    // Held by value because the table is const; an empty optional plays the part of the null
    // pointer in CommandFields.
    std::optional<RdzFld> id, command, name, value;
};

RdzFld& Kept(const RdzTable& t, std::optional<RdzFld>& slot, const char* name)
{
    if (!slot)
        slot.emplace(t.FieldByNameConst(name));
    return *slot;
}

void ReadParam(const RdzTable& t, ParamFields& f, MenuParamRec& rec)
{
    rec.prm_id = Kept(t, f.id, kPrmId).AsLong();
    rec.cmd_id = Kept(t, f.command, kCmdId).AsLong();
    rec.prm_par_name = Kept(t, f.name, kPrmParName).AsString();
    rec.prm_par_value = Kept(t, f.value, kPrmParValue).AsString();
}

}  // namespace

MenuItemDbHandler::MenuItemDbHandler() = default;

MenuItemDbHandler::MenuItemDbHandler(const MenuItemDbHandler& other) : MenuItemHandler()
{
    try {
        // CopyFrom can throw after it has created an own database copy, and the destructor would
        // not run then, so Close releases it here.
        CopyFrom(other);
    } catch (...) {
        Close();
        throw;
    }
}

MenuItemDbHandler::MenuItemDbHandler(DbDesc* db, int appId, int userId, const std::string& language)
{
    // The result of Open is dropped, so an application without commands still gives an open
    // handler with an empty tree. The database stays the caller's, which leaves nothing to delete
    // if this throws.
    Open(db, appId, userId, language);
}

MenuItemDbHandler::MenuItemDbHandler(const DbDescMap& dbMap, int appId, int userId, const std::string& language)
{
    // No destructor runs for a constructor that throws: the own copy goes here.
    try {
        OpenByAlias(dbMap, appId, userId, language);
    } catch (...) {
        Close();
        throw;
    }
}

MenuItemDbHandler::~MenuItemDbHandler() { Close(); }

void MenuItemDbHandler::Clear(bool keepConstant)
{
    rights.Clear();
    MenuItemHandler::Clear(keepConstant);
}

DbDesc& MenuItemDbHandler::Database(int32_t line) const
{
    if (!database)
        throw DbDescError(2011, Pos(line), StrVector(), nullptr);
    return *database;
}

// ---- open, close, load ------------------------------------------------------------

void MenuItemDbHandler::OpenTables()
{
    commandsTable = RdzTable(database, kCommands);
    // The column is probed once per opening. Whether rows are selected by application, in
    // ReadTables as in GetLanguageNames, depends on this flag.
    commandsHaveAppId = commandsTable.HasField(kAppId, false);
    commandsHaveShortcut = commandsTable.HasField(kCmdShortcut, false);
    commandNamesTable = RdzTable(database, kCommandNames);
    hasModuleNames = database->HasTable(kModuleNames);
    // Databases without this table are accepted; the table object then stays unbound, and
    // hasModuleNames has to be tested before it is used.
    if (hasModuleNames) {
        moduleNamesTable = RdzTable(database, kModuleNames);
        moduleNamesTable.SetNextIdName(kCounterModuleNames);
    }
    hasParameters = database->HasTable(kParameters);
    if (hasParameters) {
        parametersTable = RdzTable(database, kParameters);
        parametersTable.SetNextIdName(kCounterParameters);
    }
    iconsTable = RdzTable(database, kIcons);
    commandsTable.SetNextIdName(kCounterCommands);
    iconsTable.SetNextIdName(kCounterIcons);
    // The rights handler is only opened here. LoadRights names the application and the user later.
    rights.Open(database, 0, -1);
    opened = true;
}

bool MenuItemDbHandler::Open(DbDesc* db, int appId, int userId, const std::string& language)
{
    // Close comes before the new pointer is stored, because it deletes an owned database and
    // resets the pointer. It also leaves ownsDatabase false, which is right for a borrowed db; the
    // caller must keep that db alive until the handler is closed.
    Close();
    database = db;
    OpenTables();
    return Load(appId, userId, language, true);
}

bool MenuItemDbHandler::OpenByAlias(const DbDescMap& dbMap, int newAppId, int userId, const std::string& language)
{
    Close();
    database = new DbDesc(dbMap.GetDbDescConst(kDatabase));
    // Set right after the allocation, so that a throw from the following steps still lets Close
    // delete the copy.
    ownsDatabase = true;
    database->RemoveOptionAll(5);
    OpenTables();
    return Load(newAppId, userId, language, newAppId != -1);
}

void MenuItemDbHandler::Close()
{
    // The tree and the rights are emptied and the tables unbound while the description still
    // exists; deleting it comes last. Open calls this first too, so it has to work on a handler
    // that was never opened.
    Clear(false);
    appId = -1;
    rights.Close();
    // Unbound tables: a write on a closed handler raises 2011 instead of
    // reaching a description that may be deleted below.
    commandsTable = RdzTable();
    commandNamesTable = RdzTable();
    moduleNamesTable = RdzTable();
    parametersTable = RdzTable();
    iconsTable = RdzTable();
    hasParameters = hasModuleNames = commandsHaveAppId = commandsHaveShortcut = false;
    opened = false;
    if (ownsDatabase)
        delete database;
    ownsDatabase = false;
    database = nullptr;
}

bool MenuItemDbHandler::Load(int newAppId, int userId, const std::string& language, bool forced)
{
    bool ok = true;
    // Without forced, -1 and the current application both mean that the tree stays as it is. A new
    // application reloads the rights as well, since they are kept per application and user.
    if (forced || (newAppId != -1 && newAppId != appId)) {
        appId = newAppId;
        ok = ReadTables();
        if (ok)
            ok = LoadRights(userId, language, true);
    }
    if (ok && (forced || (userId != -1 && userId != rights.GetUserId())))
        ok = LoadRights(userId, language, forced);
    return ok;
}

bool MenuItemDbHandler::LoadRights(int userId, const std::string& language, bool forced)
{
    // The rights are requested for the current appId, so it must be set before this call, as Load
    // does.
    if (!rights.SetAppUser(appId, userId, forced))
        return false;
    // For user -1 the language is left unchanged.
    if (userId != -1)
        MenuItemHandler::SetLanguage(language);
    return true;
}

bool MenuItemDbHandler::ReadTables()
{
    Clear(false);
    commandsTable.ResetList();
    commandNamesTable.ResetList();
    if (hasParameters)
        parametersTable.ResetList();
    iconsTable.ResetList();

    // One find per table: by APP_ID, or every row when COMMANDS has no APP_ID.
    auto find = [this](RdzTable& table) {
        if (!commandsHaveAppId)
            return table.FindList("", 5);
        // The search value is taken from the record buffer, so APP_ID is set before FindList names
        // it as the key.
        table.FieldByName(kAppId).SetLong(appId);
        return table.FindList(kAppId, 5);
    };

    if (find(iconsTable)) {
        while (iconsTable.NextInList()) {
            MenuIconRec rec;
            ReadIconRec(iconsTable, rec);
            AddIcon(rec, true);
        }
    }
    if (hasModuleNames) {
        moduleNamesTable.ResetList();
        if (find(moduleNamesTable))
            while (moduleNamesTable.NextInList())
                AddModuleName(moduleNamesTable.FieldByName(kMonId).AsLong(),
                              moduleNamesTable.FieldByName(kCmnName).AsString(), true);
    }
    bool found = find(commandsTable);
    if (found) {
        commandsTable.MoveInList(5);
        CommandFields fields;
        while (commandsTable.NextInList()) {
            MenuItemRec rec;
            ReadCommand(commandsTable, commandsHaveShortcut, fields, rec);
            if (hasParameters) {
                // Each command adds its id to the parameter table's list, so that one FindListOr
                // after the loop fetches the parameters of all commands instead of one query per
                // command.
                parametersTable.FieldByName(kCmdId).SetLong(rec.cmd_id);
                parametersTable.AppendCurrentToList();
            }
            AddItem(rec, true);
        }
    }
    if (hasParameters && parametersTable.FindListOr(kCmdId, 5)) {
        ParamFields fields;
        while (parametersTable.NextInList()) {
            MenuParamRec rec;
            ReadParam(parametersTable, fields, rec);
            AddParameter(rec, true);
        }
    }
    // Only the command search decides the result; missing icons, module names or parameters do not
    // make a load fail.
    return found;
}

MenuItemDbHandler& MenuItemDbHandler::CopyFrom(const MenuItemDbHandler& other)
{
    // Copying onto itself has to stop here, because Close would empty the source before it is
    // read.
    if (&other == this)
        return *this;
    Close();
    // The tree is copied after Close, which would otherwise clear it again. The rights are not
    // part of this copy; LoadRights has to fill them for a user.
    MenuItemHandler::operator=(other);
    // A closed source gives a closed copy.
    if (!other.database)
        return *this;
    ownsDatabase = other.ownsDatabase;
    // An owned description is duplicated, so both handlers can delete their own. A borrowed one is
    // shared, and neither deletes it.
    database = other.ownsDatabase ? new DbDesc(*other.database) : other.database;
    OpenTables();
    // Set after Close, which resets it to -1. Later writes and searches use it as the APP_ID
    // value.
    appId = other.appId;
    return *this;
}

// ---- rows and records ---------------------------------------------------------------

void MenuItemDbHandler::ReadCommandRec(MenuItemRec& rec)
{
    CommandFields fields;
    ReadCommand(commandsTable, commandsHaveShortcut, fields, rec);
}

void MenuItemDbHandler::WriteCommandRec(const MenuItemRec& rec)
{
    // Expects a cleared or fully loaded record buffer, since it sets just these columns. The
    // callers clear the buffer first, so nothing of an earlier row is written along.
    RdzTable& t = commandsTable;
    t.FieldByName(kCmdId).SetLong(rec.cmd_id);
    t.FieldByName(kCmdCmdId).SetLong(rec.cmd_cmd_id);
    if (commandsHaveAppId)
        t.FieldByName(kAppId).SetLong(appId);
    t.FieldByName(kMonId).SetLong(rec.mon_id);
    t.FieldByName(kIcoId).SetLong(rec.ico_id);
    t.FieldByName(kCmdOrder).SetLong(rec.cmd_order);
    t.FieldByName(kCmdShortName).SetString(rec.cmd_shortname);
    t.FieldByName(kCmdName).SetString(rec.cmd_name);
    // The counterpart of the unpacking in ReadCommand: the flags of the record are packed into one
    // 16-bit column.
    t.FieldByName(kCmdEnabled).SetShort(static_cast<int16_t>(PackFlags(rec)));
    if (commandsHaveShortcut)
        t.FieldByName(kCmdShortcut).SetString(rec.cmd_shortcut);
}

void MenuItemDbHandler::ReadParamRec(const RdzTable& table, MenuParamRec& rec)
{
    ParamFields fields;
    ReadParam(table, fields, rec);
}

void MenuItemDbHandler::WriteParamRec(const MenuParamRec& rec, RdzTable& table)
{
    table.FieldByName(kPrmId).SetLong(rec.prm_id);
    table.FieldByName(kCmdId).SetLong(rec.cmd_id);
    table.FieldByName(kPrmParName).SetString(rec.prm_par_name);
    table.FieldByName(kPrmParValue).SetString(rec.prm_par_value);
}

void MenuItemDbHandler::ReadIconRec(const RdzTable& table, MenuIconRec& rec)
{
    DbDesc& db = Database(kLineClosed);
    CheckIconField(table, kLineReadIconSize);
    auto image = CopyBuffer(db, kIcons);
    rec.ico_id = Field(table, kIcoId).AsLong();
    rec.ico_name = Field(table, kIcoName).AsString();
    // The bytes come from the copied ICONS buffer of the database, while id and name come from the
    // table argument, so that table has to stand on the same row.
    db.GetFieldBytes(image.get(), rec.ico_icon, kIcons, kIcoIcon);
}

void MenuItemDbHandler::WriteIconRec(const MenuIconRec& rec, RdzTable& table)
{
    DbDesc& db = Database(kLineClosed);
    CheckIconField(table, kLineWriteIconSize);
    table.FieldByName(kAppId).SetLong(appId);
    table.FieldByName(kIcoId).SetLong(rec.ico_id);
    table.FieldByName(kIcoName).SetString(rec.ico_name);
    // The copy is taken after the id and name have been set, so it contains them. The image is
    // added to the copy and the whole goes back; a copy taken earlier would put old field values
    // back.
    auto image = CopyBuffer(db, kIcons);
    db.PutFieldBytes(image.get(), rec.ico_icon, kIcons, kIcoIcon);
    db.SetRecBuffer(image.get(), kIcons);
}

// ---- command writes -----------------------------------------------------------------

MenuItemRec* MenuItemDbHandler::InsertCommand(MenuItemRec rec, bool throwIfNameTaken)
{
    MenuItemRec* found = nullptr;
    // Checked before the transaction starts, so a taken name costs neither an id nor a write.
    if (!IsChildNameAvailable(rec.cmd_cmd_id, rec.short_name, -1, &found)) {
        if (throwIfNameTaken)
            throw KorExceptBaseArg(15, Pos(kLineInsertNameTaken),
                                   StrVector(GetEntryPoint(found->cmd_id, 0, true, false)), nullptr);
        return nullptr;
    }
    MenuTransaction trans(commandsTable, kTransInsertItem);
    // The new id is drawn before FixCommandOrder, which looks the record up by id: an id not yet
    // in the tree makes it work out a position instead of taking the command for an unmoved one.
    rec.cmd_id = commandsTable.GetNextId();
    FixCommandOrder(rec);
    // FixCommandOrder may have left a sibling's row in this buffer, so it is cleared before the
    // new row is filled in.
    commandsTable.ClearRecBuffer();
    WriteCommandRec(rec);
    commandsTable.NewRec();
    trans.Commit();
    return AddItem(rec, false);
}

bool MenuItemDbHandler::UpdateCommand(MenuItemRec rec, bool throwIfMissing, bool throwIfNameTaken,
                                      bool inOuterTransaction)
{
    MenuItemRec* sibling = FindChild(rec.cmd_cmd_id, rec.short_name, false, false);
    // Finding the command itself under its own name is no conflict; only another id is.
    if (sibling && sibling->cmd_id != rec.cmd_id) {
        if (throwIfNameTaken)
            throw KorExceptBaseArg(16, Pos(kLineUpdateNameTaken),
                                   StrVector(GetEntryPoint(sibling->cmd_id, 0, true, false)), nullptr);
        return false;
    }
    MenuItemRec* stored = FindItem(rec.cmd_id, false);
    if (!stored) {
        if (throwIfMissing)
            throw KorExceptBaseArg(8, Pos(kLineUpdateMissing), StrVector("ID") << rec.cmd_id, nullptr);
        return false;
    }
    // An unchanged record counts as success without a write. A caller must therefore pass an
    // altered copy: a change made in the tree's own record would compare equal and never reach the
    // database.
    if (*stored == rec)
        return true;
    std::optional<MenuTransaction> trans;
    // Inside an outer transaction the caller must have defined the primary key of the command
    // table already, as ReorderCommands does.
    if (!inOuterTransaction) {
        trans.emplace(commandsTable, kTransUpdateItem);
        commandsTable.DefinePrimaryKey();
    }
    commandsTable.ClearRecBuffer();
    // Renumbering siblings uses the same record buffer, so it has to come before WriteCommandRec
    // fills in this command's values.
    FixCommandOrder(rec);
    WriteCommandRec(rec);
    commandsTable.ModRec(true);
    if (trans)
        trans->Commit();
    return UpdateItem(rec, false);
}

bool MenuItemDbHandler::DeleteCommand(int cmdId, bool throwIfMissing, bool inOuterTransaction)
{
    if (!FindItem(cmdId, throwIfMissing))
        return false;
    std::optional<MenuTransaction> trans;
    // Within an outer transaction the caller has to remove the rights and define both keys itself,
    // as DeleteCommands does for its whole list.
    if (!inOuterTransaction) {
        trans.emplace(commandsTable, kTransDeleteCommand);
        if (rights.IsLoaded())
            rights.DeleteCommandRights(cmdId);
        commandsTable.DefinePrimaryKey();
        if (hasParameters)
            parametersTable.DefineKey(kCmdId);
    }
    commandsTable.FieldByName(kCmdId).SetLong(cmdId);
    // Parameters go before the command row they refer to. The key for them was defined above or by
    // the caller, hence the true.
    if (hasParameters)
        DeleteCommandParameters(cmdId, true);
    bool result = false;
    // The command leaves the tree only if its row was deleted, so a failed delete leaves the tree
    // unchanged.
    if (commandsTable.DelRec(false))
        result = RemoveItem(cmdId, false);
    if (trans)
        trans->Commit();
    return result;
}

bool MenuItemDbHandler::DeleteCommandParameters(int cmdId, bool keySelected)
{
    if (!hasParameters)
        throw KorExceptBaseArg(4, Pos(kLineNoParameters), StrVector(GetEntryPoint(cmdId, 0, false, false)),
                               nullptr);
    parametersTable.FieldByName(kCmdId).SetLong(cmdId);
    if (!keySelected)
        parametersTable.DefineKey(kCmdId);

    // Each DelRec removes one row. A layer that answers success without
    // deleting would keep this loop going: past what the tree holds plus a
    // margin, the table's count bounds the rest.
    std::map<int, MenuParamRec*> held;
    GetCommandParameters(cmdId, held);
    // With 3 parameters held the limit is 1027. At the 1027th deletion the table's count is added
    // once; with a count of 50 the limit becomes 1077, and deletion 1078 throws.
    int64_t limit = static_cast<int64_t>(held.size()) + 1024;
    int64_t deleted = 0;
    bool counted = false;
    while (parametersTable.DelRec(false)) {
        if (++deleted > limit)
            throw KorExceptBaseArg(3, Pos(kLineParameterLoop), StrVector(GetEntryPoint(cmdId, 0, false, false)),
                                   nullptr);
        if (!counted && deleted == limit) {
            limit += parametersTable.GetCount();
            counted = true;
        }
    }
    return RemoveCommandParameters(cmdId);
}

bool MenuItemDbHandler::DeleteCommands(const std::vector<int>& cmdIds, bool throwIfMissing)
{
    // Starts with the given ids and appends their descendants, so that rights and rows are removed
    // for whole sub-trees.
    std::vector<int> all = cmdIds;
    for (int id : cmdIds)
        CollectDescendantIds(id, all, false, true);
    DbDesc& db = Database(kLineDeleteClosed);
    if (hasParameters)
        parametersTable.DefineKey(kCmdId);
    commandsTable.DefinePrimaryKey();
    MenuTransaction trans(db, kTransDeleteCommand);
    if (rights.IsLoaded())
        rights.DeleteCommandsRights(std::vector<int32_t>(all.begin(), all.end()));
    bool ok = true;
    for (int id : all) {
        // The result goes into a variable first, so an earlier failure does not short-circuit the
        // remaining deletions. The commit follows even if one of them returned false.
        bool deleted = DeleteCommand(id, throwIfMissing, true);
        ok = deleted && ok;
    }
    trans.Commit();
    return ok;
}

void MenuItemDbHandler::FixCommandOrder(MenuItemRec& rec)
{
    // An existing command whose order is unchanged needs no renumbering. This keeps ordinary
    // updates from touching the siblings.
    MenuItemRec* stored = FindItem(rec.cmd_id, false);
    if (stored && stored->cmd_order == rec.cmd_order)
        return;
    std::vector<MenuItemRec*> siblings;
    CollectChildren(rec.cmd_cmd_id, siblings, true, false);
    if (siblings.empty()) {
        rec.cmd_order = 1;
        return;
    }
    if (rec.cmd_order == 0) {
        // Order 0 asks for the end: after siblings 1, 2 and 3 the command gets 4. This relies on
        // the last sibling collected having the highest order.
        rec.cmd_order = siblings.back()->cmd_order + 1;
        return;
    }
    commandsTable.DefinePrimaryKey();
    MenuTransaction trans(commandsTable, kTransCommandPos);
    int n = 1;
    for (MenuItemRec* s : siblings) {
        // Leaves the wanted number free. Inserting at 2 among siblings 1, 2, 3 keeps the first at
        // 1 and moves the others to 3 and 4.
        if (rec.cmd_order == n)
            ++n;
        if (s->cmd_order != n) {
            s->cmd_order = n;
            commandsTable.FieldByName(kCmdId).SetLong(s->cmd_id);
            // The row is read before it is changed, so that ModRec writes its other columns back
            // with their present values.
            if (commandsTable.FindRec(kCmdId)) {
                commandsTable.FieldByName(kCmdOrder).SetLong(n);
                commandsTable.ModRec(false);
            }
        }
        ++n;
    }
    trans.Commit();
}

bool MenuItemDbHandler::ReorderCommands(int parentId, const std::vector<MenuItemRec*>& order, bool throwIfMismatch)
{
    std::vector<MenuItemRec*> children;
    CollectChildren(parentId, children, false, false);
    // Only the counts are compared, so the caller has to pass each child of parentId exactly once.
    if (order.size() != children.size()) {
        if (throwIfMismatch) {
            koString text;
            text.Format("%i/%i", static_cast<int>(order.size()), static_cast<int>(children.size()));
            throw KorExceptBaseArg(3, Pos(kLineReorderCount), StrVector(static_cast<const std::string&>(text)),
                                   nullptr);
        }
        return false;
    }
    MenuTransaction trans(Database(kLineReorderClosed), kTransOrderCommands);
    commandsTable.DefinePrimaryKey();
    int n = 1;
    bool ok = true;
    for (MenuItemRec* r : order) {
        // UpdateCommand compares with the record in the tree, so the new number goes into a copy;
        // set in place it would look unchanged and not be written.
        MenuItemRec copy = *r;
        copy.cmd_order = n++;
        bool written = UpdateCommand(copy, true, true, true);
        ok = written && ok;
    }
    // Unlike DeleteCommands, this ends the transaction according to ok. Missing commands and taken
    // names throw, so a false here comes from the tree update.
    trans.End(ok);
    return ok;
}

bool MenuItemDbHandler::ReorderCommandIds(int parentId, const std::vector<int>& cmdIds, bool throwIfMismatch)
{
    std::vector<MenuItemRec*> records;
    FindItems(cmdIds, records, true);
    return ReorderCommands(parentId, records, throwIfMismatch);
}
