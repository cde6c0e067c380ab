#pragma once
// Maintenance beside the import run: short names of COMMANDS filled from the
// names and made unique among siblings, whether COMMANDS is empty, and menu
// entries shown under a parent that is not.
#include <map>
#include <string>

class DbDesc;
class MenuItemHandler;
struct MenuItemRec;

// Keeps 0-9, A-Z and "_" of the text, in order; stores the result back and returns it.
std::string MakeShortName(std::string& text);

// Fills empty short names from CMD_NAME and renames later duplicates among the
// rows of one parent of one application, in "SNAMES_UPD". When no name is free
// for a row, KorExceptBaseArg 15 (CMD_ID, name) and nothing stays written.
void UpdateShortNames(DbDesc* desc);

bool IsCommandsEmpty(DbDesc* desc);

// Visibility flags by CMD_ID: 1 shown in the menu, 2 in the object bar, while
// the parent is not; 64 added for that parent. An id keeps its first value.
bool CheckMenuVisibility(MenuItemHandler& tree, std::map<int, short>& conflicts);
// The same below parent (the whole tree for null).
bool CollectVisibilityConflicts(MenuItemHandler& tree, std::map<int, short>& conflicts, MenuItemRec* parent);
