// The command tree of one application in memory: commands, module names,
// parameters and icons, with the enabling, link and language services.
// Nothing here reads or writes outside memory; the database handler derives.
#pragma once

#include <cstdint>
#include <locale>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Keeps a tree of menu commands in memory, with module names, parameters and icons beside it, and
// answers queries on names, paths, links and enabled state. The free functions turn stored values
// into plain records: a flag mask becomes eight flag bytes, and a raw short name becomes a name
// and a parameter. MenuItemHandler holds those records behind raw pointers in maps keyed by id,
// and further containers index the same command and parameter records by parent, short name or
// command. Changing a key field therefore means updating each index that uses it. The virtual
// methods let a derived handler replace the updates, removals and enabled checks, while the
// lookups and tree walks are not virtual.
class KorBuf;

// A command as one row of COMMANDS holds it, with the short name split.
struct MenuItemRec {
    // As a parent id, 0 means top level, so a command stored under id 0 could not be told apart
    // from the root when its children are looked up.
    int32_t cmd_id = 0;
    int32_t cmd_cmd_id = 0;  // 0 = top level
    int32_t mon_id = -1;
    int32_t ico_id = -1;
    int32_t cmd_order = 0;
    std::string short_name;
    std::string cmd_name;
    std::string alt_name;
    // Flag bytes: set when not 0. Their order here is not the bit order of the mask.
    char constant = 0;
    char show_in_menu = 0;
    char show_in_obar = 0;
    char enabled = 0;
    char new_segment = 0;
    char can_link = 0;
    char is_link = 0;
    char abstract = 0;
    std::string extra_text1;
    std::string extra_text2;
    std::string cmd_shortcut;
    std::string short_name_param;
    // Splitting loses where the parameter stood, so this copy is what still holds the exact stored
    // text.
    std::string cmd_shortname;  // raw, as stored
};

struct MenuParamRec {
    int32_t prm_id = -1;
    int32_t cmd_id = -1;
    std::string prm_par_name;
    std::string prm_par_value;
};

constexpr uint32_t kMenuIconSize = 4096;

struct MenuIconRec {
    int32_t ico_id = -1;
    std::string ico_name;
    // Fixed-size binary data that may contain zero bytes, so handle it by kMenuIconSize and not as
    // a C string. The array lies inside the record, so each copy of a record copies all 4096
    // bytes.
    char ico_icon[kMenuIconSize] = {};
};

// Bits of CMD_ENABLED; bits 8 to 15 are never set and ignored on unpacking.
enum MenuItemFlag : uint16_t {
    // The bits combine by OR: enabled, shown in the menu and linkable is 0x01 + 0x08 + 0x20 =
    // 0x29.
    kMenuFlagEnabled = 0x01,
    kMenuFlagConstant = 0x02,
    kMenuFlagNewSegment = 0x04,
    kMenuFlagShowInMenu = 0x08,
    kMenuFlagShowInObar = 0x10,
    kMenuFlagCanLink = 0x20,
    kMenuFlagIsLink = 0x40,
    kMenuFlagAbstract = 0x80,
};

// C++ does not supply == for a plain struct, so comparing two records needs this declaration.
bool operator==(const MenuItemRec& a, const MenuItemRec& b);

// Sets the five ids and the two names; alt_name falls back to cmd_name.
void FillItemRec(MenuItemRec& rec, int cmd_id, int cmd_cmd_id, int mon_id, int ico_id, int cmd_order,
                 const std::string& cmd_shortname, const std::string& cmd_name, const std::string& alt_name);
// Works bit by bit on the low byte, so masks 0x0029 and 0x0129 give the same eight flags.
void UnpackFlags(uint16_t mask, MenuItemRec& rec);
// A flag byte of 1 and one of 2 both count as set and give the same single bit, so unpacking the
// mask again does not bring back the original byte values.
uint16_t PackFlags(const MenuItemRec& rec);
// name, name%param, name%param% or name%param%rest (short name: name + rest).
void SplitShortName(const std::string& raw, std::string& shortName, std::string& param);
std::string GetShortName(const std::string& raw);
bool HasShortNameParam(const std::string& raw);
// Not a full inverse of SplitShortName: "OPEN%7%X" and "OPENX%7" both split into "OPENX" and "7",
// so the pair no longer tells which raw form it came from.
std::string JoinShortName(const std::string& shortName, const std::string& param);

void FillParamRec(MenuParamRec& rec, int prmId, int cmdId, const std::string& name, const std::string& value);
// Id and name are stored first; an image of another size than 4096 bytes raises 3.
void FillIconRec(MenuIconRec& rec, int icoId, const std::string& name, const KorBuf& image);

class MenuItemHandler {
public:
    MenuItemHandler();
    // The maps own their records through raw pointers, so a member-by-member copy would leave two
    // handlers owning the same records. Copying has to create new records and index those.
    MenuItemHandler(const MenuItemHandler& other);
    // Commands, parameters and module names; no icons, language or opened.
    MenuItemHandler& operator=(const MenuItemHandler& other);

    // Virtual slots, in this order.
    virtual ~MenuItemHandler();
    // Virtual, while AddItem is not: a derived class that declares its own AddItem only hides the
    // base one, and a call through a MenuItemHandler reference still reaches the base version.
    virtual bool UpdateItem(const MenuItemRec& rec, bool throwIfMissing);
    virtual bool RemoveItem(int cmdId, bool throwIfMissing);
    virtual void Clear(bool keepConstant);
    virtual bool IsOpened();
    virtual bool IsEmpty();
    virtual bool AddModuleName(int monId, const std::string& name, bool throwIfExists);
    virtual bool SetModuleName(int monId, const std::string& name, bool throwIfMissing);
    virtual bool RemoveModuleName(int monId, bool throwIfMissing);
    // Returns a pointer because parameters are kept as separate records, unlike module names,
    // which are strings held directly in their map.
    virtual MenuParamRec* AddParameter(const MenuParamRec& rec, bool throwIfExists);
    virtual bool UpdateParameter(const MenuParamRec& rec, bool throwIfMissing);
    virtual bool RemoveParameter(int prmId, bool throwIfMissing);
    virtual bool RemoveCommandParameters(int cmdId);
    virtual MenuIconRec* AddIcon(const MenuIconRec& rec, bool throwIfExists);
    virtual bool UpdateIcon(const MenuIconRec& rec, bool throwIfMissing);
    virtual bool RemoveIcon(int icoId, bool throwIfMissing);
    virtual bool SetEnabled(MenuItemRec* rec, bool enable, bool dropRights);
    // A derived handler can override this answer but not GetEnabledFlag, which is not virtual, so
    // the two may differ for the same record.
    virtual bool IsEnabled(const MenuItemRec* rec);
    // The multimap allows several pairs under one command id. Read them with equal_range, as find
    // yields just one of them.
    virtual bool LoadCommandNames(std::multimap<int, std::pair<std::string, std::string>>& names);
    virtual bool GetCommandNames(std::map<std::string, std::string>& names, int cmdId);
    virtual bool GetLanguageNames(std::map<int, std::string>& names, const std::string& language);

    // Commands.
    MenuItemRec* AddItem(const MenuItemRec& rec, bool throwIfExists);
    // The record stays the property of the handler: do not delete it or keep the pointer beyond
    // the handler's life. It can be written through, but changing cmd_id, cmd_cmd_id or short_name
    // that way leaves the indexes filed under the old key.
    MenuItemRec* FindItem(int cmdId, bool throwIfMissing);
    bool ItemExists(int cmdId);
    bool FindItems(const std::vector<int>& cmdIds, std::vector<MenuItemRec*>& out, bool throwIfMissing);
    MenuItemRec* FindChild(int parentId, const std::string& name, bool throwIfMissing, bool raw);
    MenuItemRec* FindItemByPath(const std::string& path, int startParentId, bool throwIfMissing, bool raw);
    MenuItemRec* FindItemByEntryPoint(const std::string& entryPoint, bool throwIfMissing, bool raw);
    std::string GetEntryPoint(int cmdId, int stopId, bool throwIfMissing, bool raw);
    bool IsChildNameAvailable(int parentId, const std::string& shortName, int cmdId, MenuItemRec** found);
    bool FindItemsByShortName(const std::string& shortName, std::vector<MenuItemRec*>& out);

    // Walks: they append (CollectAncestors clears first) and answer whether out is not empty.
    bool CollectChildren(int parentId, std::vector<MenuItemRec*>& out, bool sorted, bool recursive);
    bool CollectChildrenByEntryPoint(const std::string& entryPoint, std::vector<MenuItemRec*>& out, bool sorted,
                                     bool recursive, bool raw);
    // The answer describes the whole vector, not this call alone. If out already holds 3 ids and
    // the parent has no children, the result is still true, so pass an empty vector when testing
    // for children.
    bool CollectDescendantIds(int parentId, std::vector<int>& out, bool sorted, bool recursive);
    bool CollectDescendantIdsByEntryPoint(const std::string& entryPoint, std::vector<int>& out, bool sorted,
                                          bool recursive, bool raw);
    bool CollectChildEntryPoints(int parentId, std::vector<std::string>& out, bool sorted, bool recursive);
    bool CollectChildEntryPointsByEntryPoint(const std::string& entryPoint, std::vector<std::string>& out,
                                             bool sorted, bool recursive, bool raw);
    // Earlier contents of out are lost, so gathering the ancestors of several commands needs a
    // separate vector for each call.
    bool CollectAncestors(int cmdId, std::vector<MenuItemRec*>& out, int stopId, bool includeSelf,
                          bool throwIfMissing);
    bool CollectAncestorIds(int cmdId, std::vector<int>& out, int stopId, bool includeSelf, bool throwIfMissing);
    bool CollectGrantableAncestorIds(int cmdId, std::vector<int>& out, int stopId, bool includeSelf,
                                     bool throwIfMissing);

    // Module names.
    std::string GetModuleName(int monId, bool throwIfMissing);
    // ModuleNameMap is keyed by id, so there is no index for a search by name.
    int FindModuleId(const std::string& name, bool throwIfMissing);
    bool GetModuleNames(std::map<int, std::string>& out);
    bool ModuleExists(int monId);
    bool ModuleNameExists(const std::string& name, int exceptMonId);

    // Parameters.
    MenuParamRec* FindParameter(int prmId, bool throwIfMissing);
    MenuParamRec* FindCommandParameter(int cmdId, const std::string& name, bool throwIfMissing);
    bool GetCommandParameters(int cmdId, std::map<int, MenuParamRec*>& out);
    // Fills out with string copies, which stay valid when parameters are later changed or removed.
    // GetCommandParameters hands out pointers to records instead.
    bool GetCommandParameterList(int cmdId, std::vector<std::pair<std::string, std::string>>& out, bool byName);
    bool ParameterExists(int prmId);
    bool CommandParameterExists(int cmdId, const std::string& name, int exceptPrmId);

    // Icons.
    MenuIconRec* FindIcon(int icoId, bool throwIfMissing);
    std::string GetIconName(int icoId, bool throwIfMissing);
    // iconsById has only the id as its key, so a name has no index of its own here.
    MenuIconRec* FindIconByName(const std::string& name, bool throwIfMissing);
    int FindIconId(const std::string& name, bool throwIfMissing);
    bool GetIcons(std::map<int, MenuIconRec*>& out);
    bool GetIconNames(std::map<int, std::string>& out);
    bool IconExists(int icoId);
    bool IconNameExists(const std::string& text, int exceptIcoId);

    // Enabled state.
    bool GetEnabledFlag(const MenuItemRec* rec);
    // A literal 0 selects this overload, while nullptr selects the one that takes a record.
    bool GetEnabledFlag(int cmdId);
    bool GetEnabledFlagByEntryPoint(const std::string& entryPoint);
    bool GetEnabledFlagByLink(const std::string& shortName);
    bool GetEnabledFlagByLinkChild(const std::string& shortName, const std::string& childName);
    bool IsCommandEnabled(int cmdId);
    bool IsEntryPointEnabled(const std::string& entryPoint);
    bool IsLinkEnabled(const std::string& shortName);
    bool IsLinkChildEnabled(const std::string& shortName, const std::string& childName);
    bool IsEnabledNonConstant(const MenuItemRec* rec);
    // With both modes 2, ResolveEnableModes gives parent 1 and child 0 for enabling, and parent 0
    // and child 1 for disabling. The child mode comes first here but second in ResolveEnableModes;
    // both are int, so a swap compiles unnoticed.
    bool EnableItem(int cmdId, bool enable, int childMode, int parentMode, bool dropRights, bool throwIfMissing);
    bool EnableItemByEntryPoint(const std::string& entryPoint, bool enable, int childMode, int parentMode,
                                bool dropRights, bool raw, bool throwIfMissing);
    // The ids are taken by value, so the list can be changed during the work without touching the
    // caller's vector.
    bool EnableItems(std::vector<int> cmdIds, bool enable, int childMode, int parentMode, bool dropRights,
                     bool throwIfMissing);
    bool EnableItemsByEntryPoint(const std::vector<std::string>& entryPoints, bool enable, int childMode,
                                 int parentMode, bool dropRights, bool raw, bool throwIfMissing);
    // Mode 2: the parent mode becomes 1 when enabling, 0 when disabling; the child mode the reverse.
    void ResolveEnableModes(bool enable, int& parentMode, int& childMode);

    // Links.
    MenuItemRec* FindLinkTarget(const std::string& shortName, bool throwIfMissing);
    int FindLinkTargetId(const std::string& shortName, bool throwIfMissing);
    MenuItemRec* FindLinkChild(const std::string& shortName, const std::string& childName, bool throwIfMissing);
    MenuItemRec* ResolveLink(int cmdId, bool throwIfMissing);
    MenuItemRec* ResolveItem(int cmdId, bool throwIfMissing);
    bool IsBrokenLink(int cmdId, bool throwIfMissing);
    // A record pointer taken before this call may refer to a command that is now gone, so look it
    // up again by id.
    void RemoveBrokenLinks();
    bool HasNonLinkNamesake(int cmdId, std::vector<MenuItemRec*>* namesakes);

    // Language.
    std::string GetLanguage();
    void SetLanguageCode(const std::string& language);
    void SetLanguage(const std::string& language);

    // Text search and further queries.
    // Which text of a record a search reads, and which flag byte a walk tests.
    using TextField = std::string MenuItemRec::*;
    using FlagField = char MenuItemRec::*;
    // The first command of the scope whose field matches; null when none.
    MenuItemRec* FindItemByText(const std::string& text, TextField field, bool sorted, int parentId, int startId,
                                bool includeStart, bool recursive, bool wildcard, bool wholeWord, bool wrap,
                                bool ignoreCase, const std::locale* loc);
    // Every match; counts (two ints, never reset) take whole-field and partial matches.
    bool FindItemsByText(const std::string& text, std::vector<MenuItemRec*>& out, TextField field, bool sorted,
                         int parentId, int startId, bool includeStart, bool recursive, bool wildcard,
                         bool wholeWord, bool wrap, bool ignoreCase, const std::locale* loc, int* counts);
    bool HasParent(int cmdId);
    bool HasChildren(int cmdId);
    bool HasChildrenOf(const std::vector<int>& cmdIds, bool all);
    bool IsDescendant(int parentId, int cmdId, bool recursive);
    bool IsDescendantOfEntryPoint(const std::string& entryPoint, int cmdId, bool recursive);
    bool GetItemPath(int cmdId, std::vector<MenuItemRec*>& out, bool throwIfMissing);
    // The member pointer lets one walk serve all eight flag bytes, for example
    // &MenuItemRec::is_link with parent 0 to start from the top level.
    bool CollectChildrenByFlag(int parentId, FlagField flag, char value, std::vector<MenuItemRec*>& out,
                               bool recursive);
    // The short name is upper-cased; exceptCmdId -1 leaves out no command.
    bool ShortNameExists(const std::string& shortName, int exceptCmdId);
    // Passing a command's own id keeps its present name from counting as a clash when it is about
    // to be renamed.
    bool ChildShortNameExists(int parentId, const std::string& shortName, int exceptCmdId);
    bool LinkNameExists(const std::string& shortName, int exceptCmdId);
    // Takes the raw short name and the packed mask, whose bits follow MenuItemFlag. The result is
    // a separate record, not one held in the tree.
    MenuItemRec MakeItemRec(int cmdId, int parentId, int monId, int icoId, int order,
                            const std::string& cmd_shortname, const std::string& cmd_name, uint16_t mask,
                            const std::string& alt_name);
    // Here the sixth argument is the short name already split, and the raw form comes ninth. The
    // eight flags follow the field order of MenuItemRec, not the bit order, and all are char, so
    // swapped arguments compile without a warning.
    MenuItemRec MakeItemRec(int cmdId, int parentId, int monId, int icoId, int order, const std::string& short_name,
                            const std::string& cmd_name, const std::string& short_name_param,
                            const std::string& cmd_shortname, char constant, char show_in_menu, char show_in_obar,
                            char enabled, char new_segment, char can_link, char is_link, char abstract,
                            const std::string& alt_name);
    // These three texts are not among the arguments of either MakeItemRec, so they are set on a
    // command by its id.
    MenuItemRec* SetItemTexts(int cmdId, const std::string& extra_text1, const std::string& extra_text2,
                              const std::string& cmd_shortcut, bool throwIfMissing);

protected:
    // A map does not free what its raw pointers refer to, so each record must be deleted once,
    // through this map. The other three command containers hold the same pointers and must drop
    // theirs too, or they are left dangling.
    std::map<int32_t, MenuItemRec*> itemsById;  // owns the records
    std::vector<MenuItemRec*> itemList;         // in the order of adding
    // Siblings share a key, so removing one command means erasing its own entry. With children 11
    // and 12 under parent 10, erase(10) would drop both.
    std::multimap<int32_t, MenuItemRec*> childrenByParent;
    // The key is a copy of the name, so renaming a command requires moving its entry. Several
    // commands may share one short name.
    std::multimap<std::string, MenuItemRec*> itemsByShortName;
    std::map<int32_t, std::string> ModuleNameMap;
    std::map<int32_t, MenuParamRec*> paramsById;  // owns the records
    // Shares its pointers with paramsById, so entries are erased here but the records are not
    // deleted through it.
    std::multimap<int32_t, MenuParamRec*> paramsByCommand;
    std::map<int32_t, MenuIconRec*> iconsById;  // owns the records
    std::string language;
    bool opened = false;

private:
    // Private, so a derived handler cannot call it and has to empty the tree through the public
    // methods.
    void ReleaseAll();
};
