#pragma once
// The command tree of one application bound to the menu and rights
// database: opens its tables, loads commands, module names, parameters and
// icons, keeps the rights of one user, and writes commands back, each change
// inside its named transaction.
#include "MenuItemHndlr.h"
#include "RdzTable.h"
#include "UserRightDbHndlr.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class DbDesc;
class DbDescMap;
class KorBuf;
class koString;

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

    // Module names, parameters and icons: the row first, then the tree.
    // Which id of a command a field write means.
    enum class IdField { MonId, IcoId };
    int InsertModule(const std::string& name, bool throwIfNameTaken);
    bool RenameModule(int monId, const std::string& name, bool throwIfMissing, bool throwIfNameTaken,
                      bool keySelected);
    // With detaching, the commands lose the module in the same transaction.
    bool DeleteModule(int monId, bool detachCommands, bool throwIfMissing, bool keySelected);
    bool SetCommandModule(int cmdId, int monId);
    bool ClearCommandModule(int cmdId);
    MenuParamRec* InsertParameter(int cmdId, const std::string& name, const koString& value, bool throwIfExists,
                                  bool throwIfMissingCommand);
    bool SetParameterValue(int prmId, const koString& value, bool throwIfMissing, bool keySelected);
    bool SetParameterValueByName(int cmdId, const std::string& name, const koString& value, bool throwIfMissing,
                                 bool keySelected);
    bool ModifyParameter(int prmId, const std::string& name, const koString& value, bool throwIfMissing,
                         bool throwIfNameTaken, bool keySelected);
    bool ModifyParameterByName(int cmdId, const std::string& oldName, const std::string& newName,
                               const koString& value, bool throwIfMissing, bool throwIfNameTaken, bool keySelected);
    bool ModifyParameterValue(int prmId, const koString& value, bool throwIfMissing, bool keySelected);
    bool DeleteParameter(int prmId, bool throwIfMissing, bool keySelected);
    bool DeleteParameterByName(int cmdId, const std::string& name, bool throwIfMissing, bool keySelected);
    MenuIconRec* InsertIcon(const std::string& name, const KorBuf& image, bool throwIfNameTaken);
    bool ModifyIconImage(int icoId, const KorBuf& image, bool throwIfMissing, bool keySelected);
    bool ModifyIcon(int icoId, const std::string& name, const KorBuf& image, bool throwIfMissing,
                    bool throwIfNameTaken, bool keySelected);
    bool DeleteIcon(int icoId, bool detachCommands, bool throwIfMissing, bool keySelected);
    bool SetCommandIcon(int cmdId, int icoId);
    bool ClearCommandIcon(int cmdId);
    bool CollectCommandsWithField(int value, IdField field, std::vector<MenuItemRec*>& out);
    // Every command is tried; "CMD UPDATE" commits whatever the result.
    bool UpdateCommandsField(const std::vector<MenuItemRec*>& commands, int value, IdField field,
                             bool throwIfMissing, bool throwIfNameTaken);

    // Rights and the enabled flag. A command is usable when enabled and either
    // constant or granted to the user.
    bool SetEnabled(MenuItemRec* rec, bool enable, bool dropRights) override;
    bool IsEnabled(const MenuItemRec* rec) override;
    // Names per language; "" is the command's own stored name.
    bool LoadCommandNames(std::multimap<int, std::pair<std::string, std::string>>& names) override;
    bool GetCommandNames(std::map<std::string, std::string>& names, int cmdId) override;
    bool GetLanguageNames(std::map<int, std::string>& names, const std::string& language) override;
    // Granting opens the path from the top level down; withdrawing takes the sub-tree.
    virtual bool SetEntryPointRight(UserRightDbHndlr& handler, const std::string& entryPoint, bool grant,
                                    bool subTree, bool raw);
    virtual bool SetCommandRight(UserRightDbHndlr& handler, int cmdId, bool grant, bool subTree);
    virtual bool SetEntryPointRight(const std::string& entryPoint, bool grant, bool subTree, bool raw);
    virtual bool SetCommandRight(int cmdId, bool grant, bool subTree);
    virtual bool SetEntryPointRights(UserRightDbHndlr& handler, const std::vector<std::string>& entryPoints,
                                     bool grant, bool subTree, bool raw, bool strict);
    virtual bool SetCommandRights(UserRightDbHndlr& handler, const std::vector<int>& cmdIds, bool grant,
                                  bool subTree);
    virtual bool SetEntryPointRights(const std::vector<std::string>& entryPoints, bool grant, bool subTree,
                                     bool raw, bool strict);
    virtual bool SetCommandRights(const std::vector<int>& cmdIds, bool grant, bool subTree);
    virtual bool EnableEntryPoint(const std::string& entryPoint, bool enable, bool subTree, bool dropRights);
    virtual bool EnableCommand(int cmdId, bool enable, bool subTree, bool dropRights);
    virtual bool EnableEntryPoints(const std::vector<std::string>& entryPoints, bool enable, bool subTree,
                                   bool dropRights);
    virtual bool EnableCommands(const std::vector<int>& cmdIds, bool enable, bool subTree, bool dropRights);
    // Writes the enabled flag of each id once, in "R_WRITE"; true when the writes completed.
    bool SetCommandsEnabled(const std::vector<int>& cmdIds, bool enable, bool dropRights);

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
