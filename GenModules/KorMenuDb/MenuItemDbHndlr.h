#pragma once
// The command tree of one application bound to the menu and rights
// database: opens its tables, loads commands, module names, parameters and
// icons, keeps the rights of one user, and writes commands back, each change
// inside its named transaction.
#include "MenuItemHndlr.h"
#include "RdzTable.h"
#include "UserRightDbHndlr.h"

#include <cstdint>
#include <string>
#include <vector>

class DbDesc;
class DbDescMap;

class MenuItemDbHandler : public MenuItemHandler {
public:
    MenuItemDbHandler();
    MenuItemDbHandler(const MenuItemDbHandler& other);
    MenuItemDbHandler(DbDesc* db, int appId, int userId, const std::string& language);
    MenuItemDbHandler(const DbDescMap& dbMap, int appId, int userId, const std::string& language);
    MenuItemDbHandler& operator=(const MenuItemDbHandler& other) { return CopyFrom(other); }
    ~MenuItemDbHandler() override;

    // Empties the rights cache, then the tree.
    void Clear(bool keepConstant) override;

    // Works on db without owning it; answers what Load answers.
    bool Open(DbDesc* db, int appId, int userId, const std::string& language);
    // Works on an own copy of the map's rights database, without option 5;
    // loads only for an application other than -1.
    bool OpenByAlias(const DbDescMap& dbMap, int appId, int userId, const std::string& language);
    void Close();
    bool Load(int appId, int userId, const std::string& language, bool forced);
    bool LoadRights(int userId, const std::string& language, bool forced);
    // The application's rows into the tree; false when it has no command row.
    bool ReadTables();
    MenuItemDbHandler& CopyFrom(const MenuItemDbHandler& other);

    // Rows and records; the handler passes its own tables.
    void ReadCommandRec(MenuItemRec& rec);
    void WriteCommandRec(const MenuItemRec& rec);
    void ReadParamRec(const RdzTable& table, MenuParamRec& rec);
    void WriteParamRec(const MenuParamRec& rec, RdzTable& table);
    void ReadIconRec(const RdzTable& table, MenuIconRec& rec);
    void WriteIconRec(const MenuIconRec& rec, RdzTable& table);

    bool HasParameters() const { return hasParameters; }
    bool HasModuleNames() const { return hasModuleNames; }
    bool CommandsHaveAppId() const { return commandsHaveAppId; }
    int GetAppId() const { return appId; }
    void SetAppId(int id) { appId = id; }
    UserRightDbHndlr& GetRightsHandler() { return rights; }
    DbDesc* GetDatabase() const { return database; }

    // Command writes.
    MenuItemRec* InsertCommand(MenuItemRec rec, bool throwIfNameTaken);
    bool UpdateCommand(MenuItemRec rec, bool throwIfMissing, bool throwIfNameTaken, bool inOuterTransaction);
    bool DeleteCommand(int cmdId, bool throwIfMissing, bool inOuterTransaction);
    bool DeleteCommands(const std::vector<int>& cmdIds, bool throwIfMissing);
    bool DeleteCommandParameters(int cmdId, bool keySelected);
    void FixCommandOrder(MenuItemRec& rec);
    bool ReorderCommands(int parentId, const std::vector<MenuItemRec*>& order, bool throwIfMismatch);
    bool ReorderCommandIds(int parentId, const std::vector<int>& cmdIds, bool throwIfMismatch);

protected:
    void OpenTables();
    // The description, or 2011 at the given line when the handler is closed.
    DbDesc& Database(int32_t line) const;

    DbDesc* database = nullptr;
    bool ownsDatabase = false;
    RdzTable commandsTable;
    RdzTable commandNamesTable;
    RdzTable moduleNamesTable;
    RdzTable parametersTable;
    RdzTable iconsTable;
    bool hasParameters = false;
    bool hasModuleNames = false;
    bool commandsHaveAppId = false;
    bool commandsHaveShortcut = false;
    UserRightDbHndlr rights;
    int appId = -1;
};
