/*
 * Gives the fixed names of one database as compile-time constants, grouped by what they name, so
 * that a spelling stands in one place. There is no code here to run and no state. The constants
 * are inline, so including the header in several sources yields one object per name and needs no
 * separate definition.
 */
#pragma once
// The tables, columns, keys, id counters and named transactions of the menu
// and rights database, as the handlers name them.
namespace appright {

// The database as the description map knows it (looked up ignoring case).
inline constexpr const char* kDatabase = "AppRight";

// Tables.
inline constexpr const char* kApplication = "APPLICATION";
// These are plain character pointers. Comparing two of them with == compares addresses, so a
// comparison by content needs std::string or strcmp.
inline constexpr const char* kCommands = "COMMANDS";
inline constexpr const char* kCommandNames = "COMMANDNAMES";
inline constexpr const char* kModuleNames = "MODULENAMES";
inline constexpr const char* kParameters = "PARAMETERS";
inline constexpr const char* kIcons = "ICONS";
inline constexpr const char* kRights = "RIGHTS";
inline constexpr const char* kUserLink = "USERLINK";

// Columns.
inline constexpr const char* kAppShortName = "APP_SHORTNAME";
inline constexpr const char* kAppId = "APP_ID";
inline constexpr const char* kCmdId = "CMD_ID";
// CMD_CMD_ID and CMD_ID are two different columns, and so is CMN_CMD_ID further down. The
// constants differ by a few letters and mixing them up still compiles.
inline constexpr const char* kCmdCmdId = "CMD_CMD_ID";
inline constexpr const char* kCmdName = "CMD_NAME";
inline constexpr const char* kCmdShortName = "CMD_SHORTNAME";
inline constexpr const char* kIcoId = "ICO_ID";
inline constexpr const char* kCmdOrder = "CMD_ORDER";
inline constexpr const char* kCmdEnabled = "CMD_ENABLED";
inline constexpr const char* kMonId = "MON_ID";
inline constexpr const char* kCmdShortcut = "CMD_SHORTCUT";
inline constexpr const char* kCmnCmdId = "CMN_CMD_ID";
inline constexpr const char* kCmnName = "CMN_NAME";
inline constexpr const char* kNyvId = "NYV_ID";
inline constexpr const char* kPrmId = "PRM_ID";
inline constexpr const char* kPrmParName = "PRM_PAR_NAME";
inline constexpr const char* kPrmParValue = "PRM_PAR_VALUE";
inline constexpr const char* kIcoName = "ICO_NAME";
inline constexpr const char* kIcoIcon = "ICO_ICON";
inline constexpr const char* kApuId = "APU_ID";
inline constexpr const char* kRoleId = "ROLE_ID";

// Keys besides the single columns above.
inline constexpr const char* kKeyCmdUnique = "CMDUNIQUE";
inline constexpr const char* kKeyNyvApp = "NYV_APP";
inline constexpr const char* kKeyAppIdName = "APP_ID_NAME";
// This key and the next are written without an underscore, unlike the two before them.
inline constexpr const char* kKeyAppApu = "APPAPU";
inline constexpr const char* kKeyAppRole = "APPROLE";

// Id counters.
inline constexpr const char* kCounterCommands = "APPRIGHT_COMMANDS";
inline constexpr const char* kCounterModuleNames = "APPRIGHT_MODULENAMES";
inline constexpr const char* kCounterParameters = "APPRIGHT_PARAMETERS";
inline constexpr const char* kCounterIcons = "APPRIGHT_ICONS";

// Named transactions; "CMD UPDATE" is written with a blank.
inline constexpr const char* kTransInsertItem = "ITEM_I";
inline constexpr const char* kTransUpdateItem = "ITEM_U";
inline constexpr const char* kTransDeleteCommand = "CMD_DEL";
inline constexpr const char* kTransCommandPos = "CMD_POS";
inline constexpr const char* kTransOrderCommands = "ORD_CMD";
inline constexpr const char* kTransCommandUpdate = "CMD UPDATE";
inline constexpr const char* kTransModuleDelete = "MOD_DEL";
inline constexpr const char* kTransIconDelete = "ICO_DEL";
// R_WRITE and UR_WRITE differ by a single letter, so take care which of the two constants is used.
inline constexpr const char* kTransRights = "R_WRITE";
inline constexpr const char* kTransUserLinks = "UR_WRITE";
inline constexpr const char* kTransShortNames = "SNAMES_UPD";

}  // namespace appright
