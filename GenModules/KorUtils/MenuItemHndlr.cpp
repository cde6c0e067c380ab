/*
 * Keeps a tree of menu commands in memory, together with module names, command parameters and
 * icons. The maps by id own the records, while the list and the indexes by parent, short name and
 * command hold pointers to the same records, so the add, update and remove methods must change
 * them together. Parent id 0 is the root; dotted entry points are resolved from there one level at
 * a time and rebuilt by climbing the parent ids. Links find their target by short name, and
 * changes of the enabled state of stored commands pass through SetEnabled.
 */
#include "MenuItemHndlr.h"
#include "MenuItemHndlrWalk.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "KorBuf.h"
#include "KorChar.h"
#include "KorExcept.h"
#include "KorSplit.h"

namespace {

const char kSource[] = "GenModules\\KorUtils\\MenuItemHndlr";

// One line per throw site.
constexpr int32_t kLineFindItem = 210;
constexpr int32_t kLineUpdateItem = 240;
constexpr int32_t kLineRemoveItem = 270;
constexpr int32_t kLineAddItem = 300;
constexpr int32_t kLineFindChild = 330;
constexpr int32_t kLineFindItemByPath = 360;
constexpr int32_t kLineEntryPointAncestor = 390;
constexpr int32_t kLineEntryPointCycle = 391;
constexpr int32_t kLineAncestorCycle = 420;
constexpr int32_t kLineAddModuleName = 510;
constexpr int32_t kLineSetModuleName = 520;
constexpr int32_t kLineRemoveModuleName = 530;
constexpr int32_t kLineGetModuleName = 540;
constexpr int32_t kLineFindModuleId = 550;
constexpr int32_t kLineAddParameter = 610;
constexpr int32_t kLineUpdateParameter = 620;
constexpr int32_t kLineRemoveParameter = 630;
constexpr int32_t kLineFindParameter = 640;
constexpr int32_t kLineFindCommandParameter = 650;
constexpr int32_t kLineAddIcon = 710;
constexpr int32_t kLineUpdateIcon = 720;
constexpr int32_t kLineRemoveIcon = 730;
constexpr int32_t kLineFindIcon = 740;
constexpr int32_t kLineFindIconByName = 750;
constexpr int32_t kLineFillIconRec = 760;
constexpr int32_t kLineEnableItem = 810;
constexpr int32_t kLineEnableItems = 820;
constexpr int32_t kLineEnableItemByEntryPoint = 830;
constexpr int32_t kLineEnableItemsByEntryPoint = 840;
constexpr int32_t kLineFindLinkTarget = 910;
constexpr int32_t kLineResolveLink = 920;

// By their use below, 900 stands for a missing command, 901 for a duplicate one, 902 for a link
// name without a target and 903 for an unresolved path. 904 and 905 are a missing and a duplicate
// module, 906 and 907 the same for parameters, 908 and 909 for icons.
[[noreturn]] void Raise(int32_t code, int32_t line, const StrVector& args)
{
    throw KorExceptMenu(code, SourceLocation(kSource, "NULL", line), args);
}

StrVector ForId(int cmdId)
{
    return StrVector("for ID: " + std::to_string(cmdId));
}

// Removes the one entry of a multimap under key that refers to value.
template <class Map, class Key, class Value>
void EraseEntry(Map& map, const Key& key, Value value)
{
    auto [from, to] = map.equal_range(key);
    for (auto it = from; it != to; ++it) {
        if (it->second == value) {
            map.erase(it);
            return;
        }
    }
}

// The sort is stable: commands with equal cmd_order keep the order in which the index lists them.
void SortByOrder(std::vector<MenuItemRec*>& list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const MenuItemRec* a, const MenuItemRec* b) { return a->cmd_order < b->cmd_order; });
}

}  // namespace

// ---- Records ----

bool operator==(const MenuItemRec& a, const MenuItemRec& b)
{
    return a.cmd_id == b.cmd_id && a.cmd_cmd_id == b.cmd_cmd_id && a.mon_id == b.mon_id && a.ico_id == b.ico_id &&
           a.cmd_order == b.cmd_order && a.short_name == b.short_name && a.cmd_name == b.cmd_name &&
           a.alt_name == b.alt_name && a.constant == b.constant && a.show_in_menu == b.show_in_menu &&
           a.show_in_obar == b.show_in_obar && a.enabled == b.enabled && a.new_segment == b.new_segment &&
           a.can_link == b.can_link && a.is_link == b.is_link && a.abstract == b.abstract &&
           a.extra_text1 == b.extra_text1 && a.extra_text2 == b.extra_text2 && a.cmd_shortcut == b.cmd_shortcut &&
           a.short_name_param == b.short_name_param && a.cmd_shortname == b.cmd_shortname;
}

// Fills only the raw cmd_shortname. The flags, short_name and short_name_param keep what rec held,
// so they have to be set separately, for instance with UnpackFlags and SplitShortName. An empty
// alt_name is replaced by cmd_name.
void FillItemRec(MenuItemRec& rec, int cmd_id, int cmd_cmd_id, int mon_id, int ico_id, int cmd_order,
                 const std::string& cmd_shortname, const std::string& cmd_name, const std::string& alt_name)
{
    rec.cmd_id = cmd_id;
    rec.cmd_cmd_id = cmd_cmd_id;
    rec.mon_id = mon_id;
    rec.ico_id = ico_id;
    rec.cmd_order = cmd_order;
    rec.cmd_shortname = cmd_shortname;
    rec.cmd_name = cmd_name;
    rec.alt_name = alt_name.empty() ? cmd_name : alt_name;
}

// Each flag field becomes exactly 0 or 1, and bits without a field are ignored. PackFlags
// therefore gives back the known bits only.
void UnpackFlags(uint16_t mask, MenuItemRec& rec)
{
    rec.enabled = (mask & kMenuFlagEnabled) ? 1 : 0;
    rec.constant = (mask & kMenuFlagConstant) ? 1 : 0;
    rec.new_segment = (mask & kMenuFlagNewSegment) ? 1 : 0;
    rec.show_in_menu = (mask & kMenuFlagShowInMenu) ? 1 : 0;
    rec.show_in_obar = (mask & kMenuFlagShowInObar) ? 1 : 0;
    rec.can_link = (mask & kMenuFlagCanLink) ? 1 : 0;
    rec.is_link = (mask & kMenuFlagIsLink) ? 1 : 0;
    rec.abstract = (mask & kMenuFlagAbstract) ? 1 : 0;
}

// A nonzero field counts as set, whatever its value, so the result does not depend on the fields
// being exactly 1.
uint16_t PackFlags(const MenuItemRec& rec)
{
    uint16_t mask = 0;
    if (rec.enabled)
        mask |= kMenuFlagEnabled;
    if (rec.constant)
        mask |= kMenuFlagConstant;
    if (rec.new_segment)
        mask |= kMenuFlagNewSegment;
    if (rec.show_in_menu)
        mask |= kMenuFlagShowInMenu;
    if (rec.show_in_obar)
        mask |= kMenuFlagShowInObar;
    if (rec.can_link)
        mask |= kMenuFlagCanLink;
    if (rec.is_link)
        mask |= kMenuFlagIsLink;
    if (rec.abstract)
        mask |= kMenuFlagAbstract;
    return mask;
}

// Separates the part between the first two percent signs from the rest. "Open%File%Now" gives the
// name "OpenNow" and the parameter "File"; "Open%File" has no closing sign, so the parameter runs
// to the end.
void SplitShortName(const std::string& raw, std::string& shortName, std::string& param)
{
    const size_t p1 = raw.find('%');
    if (p1 == std::string::npos) {
        shortName = raw;
        param.clear();
        return;
    }
    std::string name = raw.substr(0, p1);
    size_t p2 = std::string::npos;
    // When the percent sign is the last character there is nothing left to search; p2 then becomes
    // the size, and the parameter is the empty string.
    if (p1 + 1 < raw.size())
        p2 = raw.find('%', p1 + 1);
    if (p2 != std::string::npos)
        name += raw.substr(p2 + 1);
    else
        p2 = raw.size();
    // The parameter is cut out before shortName is written, so a caller may pass the same string
    // as raw and shortName.
    param = raw.substr(p1 + 1, p2 - p1 - 1);
    shortName = std::move(name);
}

std::string GetShortName(const std::string& raw)
{
    std::string name, param;
    SplitShortName(raw, name, param);
    return name;
}

bool HasShortNameParam(const std::string& raw)
{
    return raw.find('%') != std::string::npos;
}

// The parameter goes to the end: "OpenNow" and "File" give "OpenNow%File". That splits into the
// same two parts again, but a parameter that once stood in the middle does not return to its
// place.
std::string JoinShortName(const std::string& shortName, const std::string& param)
{
    return param.empty() ? shortName : shortName + "%" + param;
}

void FillParamRec(MenuParamRec& rec, int prmId, int cmdId, const std::string& name, const std::string& value)
{
    rec.prm_id = prmId;
    rec.cmd_id = cmdId;
    rec.prm_par_name = name;
    rec.prm_par_value = value;
}

void FillIconRec(MenuIconRec& rec, int icoId, const std::string& name, const KorBuf& image)
{
    rec.ico_id = icoId;
    rec.ico_name = name;
    // The size must match exactly before the copy, which moves a fixed number of bytes: a shorter
    // image would be read past its end, and a longer one would be cut. The exception text names
    // the required and the actual size.
    if (image.Size() != kMenuIconSize) {
        throw KorExceptBaseArg(3, SourceLocation(kSource, "NULL", kLineFillIconRec),
                               StrVector("Reqsize/Size: " + std::to_string(kMenuIconSize) + "/" +
                                         std::to_string(image.Size())));
    }
    std::memcpy(rec.ico_icon, image.Data(), kMenuIconSize);
}

// ---- Construction ----

MenuItemHandler::MenuItemHandler() = default;

// The members start out empty, so the assignment has nothing to free and only does the copying.
MenuItemHandler::MenuItemHandler(const MenuItemHandler& other)
{
    *this = other;
}

// Builds separate records through AddItem and AddParameter, so that the indexes point to this
// object's copies and never into other. Commands are added in the order of the other's itemList,
// which keeps the order of siblings added under one parent.
MenuItemHandler& MenuItemHandler::operator=(const MenuItemHandler& other)
{
    // Needed because Clear would otherwise delete the very records about to be copied.
    if (this == &other)
        return *this;
    Clear(false);
    for (const MenuItemRec* rec : other.itemList)
        AddItem(*rec, true);
    for (const auto& [prmId, prm] : other.paramsById)
        AddParameter(*prm, true);
    ModuleNameMap = other.ModuleNameMap;
    return *this;
}

MenuItemHandler::~MenuItemHandler()
{
    // The qualified name fixes the call to this class's Clear, which frees the records that the id
    // maps own.
    MenuItemHandler::Clear(false);
}

void MenuItemHandler::ReleaseAll()
{
    // Records are deleted through the id maps alone, where each appears once; the other containers
    // repeat the same pointers and are just emptied. Nothing may read those between the deletes
    // and the clears.
    for (auto& [id, rec] : itemsById)
        delete rec;
    for (auto& [id, prm] : paramsById)
        delete prm;
    for (auto& [id, icon] : iconsById)
        delete icon;
    itemsById.clear();
    itemList.clear();
    childrenByParent.clear();
    itemsByShortName.clear();
    ModuleNameMap.clear();
    paramsById.clear();
    paramsByCommand.clear();
    iconsById.clear();
}

// ---- Commands ----

MenuItemRec* MenuItemHandler::AddItem(const MenuItemRec& rec, bool throwIfExists)
{
    // One search serves both purposes: it shows whether the id is taken and gives the place for
    // the insertion. With ids 10, 20 and 30, adding 25 stops at 30 and uses that as the hint.
    auto at = itemsById.lower_bound(rec.cmd_id);
    if (at != itemsById.end() && at->first == rec.cmd_id) {
        if (throwIfExists)
            Raise(901, kLineAddItem, StrVector(rec.short_name));
        return nullptr;
    }
    auto copy = std::make_unique<MenuItemRec>(rec);
    MenuItemRec* p = copy.get();
    auto byId = itemsById.emplace_hint(at, p->cmd_id, p);
    // Each nested level undoes the insertions made before it, so a failure at any step leaves no
    // container pointing to the copy that unique_ptr then frees.
    try {
        itemList.push_back(p);
        try {
            // Loads come parent by parent: at the end is where most go, after their equals.
            auto byParent = childrenByParent.emplace_hint(childrenByParent.end(), p->cmd_cmd_id, p);
            try {
                itemsByShortName.emplace(p->short_name, p);
            } catch (...) {
                childrenByParent.erase(byParent);
                throw;
            }
        } catch (...) {
            itemList.pop_back();
            throw;
        }
    } catch (...) {
        itemsById.erase(byId);
        throw;
    }
    // Ownership passes to the map only now, when nothing that can throw is left.
    return copy.release();
}

// Replaces the contents of the stored record and keeps its address, so pointers handed out earlier
// stay valid. Moves and renames are found by comparing with the stored record; a parent or short
// name changed directly in that record before the call is not noticed, and the indexes keep the
// old key.
bool MenuItemHandler::UpdateItem(const MenuItemRec& rec, bool throwIfMissing)
{
    MenuItemRec* stored = FindItem(rec.cmd_id, false);
    if (stored == nullptr) {
        if (throwIfMissing)
            Raise(900, kLineUpdateItem, StrVector(rec.cmd_id));
        return false;
    }
    MenuItemRec copy(rec);  // rec may be the stored record itself
    // New index entries first, so that a failure leaves the old ones in place.
    const bool moved = stored->cmd_cmd_id != copy.cmd_cmd_id;
    const bool renamed = stored->short_name != copy.short_name;
    // Remembers the new parent entry, so that a failure while adding the new short name can take
    // exactly that entry out again.
    std::multimap<int32_t, MenuItemRec*>::iterator byParent;
    if (moved)
        byParent = childrenByParent.emplace(copy.cmd_cmd_id, stored);
    if (renamed) {
        try {
            itemsByShortName.emplace(copy.short_name, stored);
        } catch (...) {
            if (moved)
                childrenByParent.erase(byParent);
            throw;
        }
    }
    // The old entries are looked up under the old parent and name, so this has to happen before
    // the record is overwritten.
    if (moved)
        EraseEntry(childrenByParent, stored->cmd_cmd_id, stored);
    if (renamed)
        EraseEntry(itemsByShortName, stored->short_name, stored);
    *stored = std::move(copy);
    // The flag is already 0 at this point; the call reports the disabled state through SetEnabled
    // with dropRights set, a value that this class's SetEnabled ignores.
    if (!stored->enabled)
        SetEnabled(stored, false, true);
    return true;
}

// Takes the command out of all four containers and drops its parameters. Its children stay, still
// indexed under the removed id, so a caller that wants the whole branch gone must remove them as
// well.
bool MenuItemHandler::RemoveItem(int cmdId, bool throwIfMissing)
{
    auto it = itemsById.find(cmdId);
    if (it == itemsById.end()) {
        if (throwIfMissing)
            Raise(900, kLineRemoveItem, StrVector(cmdId));
        return false;
    }
    // Holds the record until the function ends, because the steps below still read its parent id,
    // its short name and its address.
    std::unique_ptr<MenuItemRec> rec(it->second);
    itemsById.erase(it);
    EraseEntry(childrenByParent, rec->cmd_cmd_id, rec.get());
    EraseEntry(itemsByShortName, rec->short_name, rec.get());
    auto pos = std::find(itemList.begin(), itemList.end(), rec.get());
    if (pos != itemList.end())
        itemList.erase(pos);
    RemoveCommandParameters(cmdId);
    return true;
}

// With keepConstant, a command survives only if it and all its ancestors up to the root are
// constant. If 10 and its child 11 are constant, both stay; if 20 is not constant, its constant
// child 21 goes with it. Icons and module names are untouched in this mode.
void MenuItemHandler::Clear(bool keepConstant)
{
    if (!keepConstant) {
        ReleaseAll();
        return;
    }
    std::set<const MenuItemRec*> keep;
    std::vector<int32_t> pending{0};
    while (!pending.empty()) {
        const int32_t parent = pending.back();
        pending.pop_back();
        auto [from, to] = childrenByParent.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            // A command is followed only when it is new to the set, so a loop in the parent ids
            // cannot keep the walk going.
            if (it->second->constant && keep.insert(it->second).second)
                pending.push_back(it->second->cmd_id);
        }
    }
    // The ids are gathered first because RemoveItem erases from the map that this loop walks
    // through.
    std::vector<int32_t> doomed;
    for (const auto& [id, rec] : itemsById) {
        if (keep.count(rec) == 0)
            doomed.push_back(id);
    }
    for (int32_t id : doomed)
        RemoveItem(id, false);
}

bool MenuItemHandler::IsOpened()
{
    return opened;
}

bool MenuItemHandler::IsEmpty()
{
    return itemsById.empty();
}

// The returned record belongs to the handler. Its fields may be read freely, but its id, parent
// and short name are index keys and must not be edited through this pointer.
MenuItemRec* MenuItemHandler::FindItem(int cmdId, bool throwIfMissing)
{
    auto it = itemsById.find(cmdId);
    if (it != itemsById.end())
        return it->second;
    if (throwIfMissing)
        Raise(900, kLineFindItem, StrVector(cmdId));
    return nullptr;
}

bool MenuItemHandler::ItemExists(int cmdId)
{
    return itemsById.count(cmdId) != 0;
}

// Replaces out and keeps the order of cmdIds, repeated ids included. Without throwIfMissing
// unknown ids are skipped, and the result is true when at least one was found.
bool MenuItemHandler::FindItems(const std::vector<int>& cmdIds, std::vector<MenuItemRec*>& out, bool throwIfMissing)
{
    out.clear();
    for (int id : cmdIds) {
        if (MenuItemRec* rec = FindItem(id, throwIfMissing))
            out.push_back(rec);
    }
    return !out.empty();
}

// Goes through the children of one parent and returns the first whose name is equal, case
// included. With raw the name is compared with cmd_shortname, parameter and all, so "Open%File"
// matches only in raw mode a command whose short_name is "Open".
MenuItemRec* MenuItemHandler::FindChild(int parentId, const std::string& name, bool throwIfMissing, bool raw)
{
    auto [from, to] = childrenByParent.equal_range(parentId);
    for (auto it = from; it != to; ++it) {
        if ((raw ? it->second->cmd_shortname : it->second->short_name) == name)
            return it->second;
    }
    if (throwIfMissing)
        Raise(900, kLineFindChild, StrVector() << parentId << name);
    return nullptr;
}

MenuItemRec* MenuItemHandler::FindItemByPath(const std::string& path, int startParentId, bool throwIfMissing,
                                             bool raw)
{
    StrVector parts;
    korutils::Split(path, parts, '.', true);
    int parent = startParentId;
    MenuItemRec* result = nullptr;
    // Each part is looked up among the children of the previous hit. "File.Open" from parent 0
    // finds "File", say id 10, and then "Open" under 10. When Split yields no parts, the loop does
    // not run and the result is null without an error.
    for (const std::string& part : parts) {
        result = FindChild(parent, part, false, raw);
        if (result == nullptr) {
            // FindChild is told not to raise, so that the error can name the whole path instead of
            // the one part that failed.
            if (throwIfMissing)
                Raise(903, kLineFindItemByPath, StrVector(path));
            return nullptr;
        }
        parent = result->cmd_id;
    }
    return result;
}

MenuItemRec* MenuItemHandler::FindItemByEntryPoint(const std::string& entryPoint, bool throwIfMissing, bool raw)
{
    return FindItemByPath(entryPoint, 0, throwIfMissing, raw);
}

// Climbs from the command to the root and puts each parent's name in front. For 12 "Open" under 10
// "File" under 1 "Main" the result is "Main.File.Open"; with stopId 10 it is "File.Open", the stop
// command included.
std::string MenuItemHandler::GetEntryPoint(int cmdId, int stopId, bool throwIfMissing, bool raw)
{
    if (cmdId == 0)
        return "";
    MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    if (rec == nullptr)
        return "";
    std::string text = raw ? rec->cmd_shortname : rec->short_name;
    std::set<const MenuItemRec*> seen{rec};
    while (rec->cmd_cmd_id != 0 && rec->cmd_id != stopId) {
        const int32_t parentId = rec->cmd_cmd_id;
        rec = FindItem(parentId, false);
        // throwIfMissing covers only the starting command. A parent that cannot be found is an
        // error in both modes, since the path would be incomplete.
        if (rec == nullptr)
            Raise(900, kLineEntryPointAncestor, StrVector(parentId));
        // A looping chain ends as if the parent met again were missing.
        if (!seen.insert(rec).second)
            Raise(900, kLineEntryPointCycle, StrVector(parentId));
        text = (raw ? rec->cmd_shortname : rec->short_name) + "." + text;
    }
    return text;
}

// A name is free when no child has it or when the child found is cmdId itself, so a command can be
// checked against its own present name while it is being edited.
bool MenuItemHandler::IsChildNameAvailable(int parentId, const std::string& shortName, int cmdId,
                                           MenuItemRec** found)
{
    MenuItemRec* child = FindChild(parentId, shortName, false, false);
    if (found != nullptr)
        *found = child;
    return child == nullptr || child->cmd_id == cmdId;
}

bool MenuItemHandler::FindItemsByShortName(const std::string& shortName, std::vector<MenuItemRec*>& out)
{
    out.clear();
    auto [from, to] = itemsByShortName.equal_range(shortName);
    for (auto it = from; it != to; ++it)
        out.push_back(it->second);
    return !out.empty();
}

// ---- Walks ----

bool MenuItemHandler::CollectChildren(int parentId, std::vector<MenuItemRec*>& out, bool sorted, bool recursive)
{
    // Lists one level. The single-level case uses it directly, and the deep walk receives it as
    // the source of children, so both follow the same order.
    auto childrenOf = [&](int32_t parent) {
        std::vector<MenuItemRec*> list;
        auto [from, to] = childrenByParent.equal_range(parent);
        for (auto it = from; it != to; ++it)
            list.push_back(it->second);
        if (sorted)
            SortByOrder(list);
        return list;
    };
    if (!recursive) {
        std::vector<MenuItemRec*> list = childrenOf(parentId);
        out.insert(out.end(), list.begin(), list.end());
        return !out.empty();
    }
    menuwalk::PreOrder(parentId, true, childrenOf, out);
    return !out.empty();
}

bool MenuItemHandler::CollectChildrenByEntryPoint(const std::string& entryPoint, std::vector<MenuItemRec*>& out,
                                                  bool sorted, bool recursive, bool raw)
{
    const MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw);
    // A path that is not found counts as parent 0, so the call then collects from the top level
    // instead of returning nothing.
    return CollectChildren(rec ? rec->cmd_id : 0, out, sorted, recursive);
}

bool MenuItemHandler::CollectDescendantIds(int parentId, std::vector<int>& out, bool sorted, bool recursive)
{
    std::vector<MenuItemRec*> list;
    CollectChildren(parentId, list, sorted, recursive);
    for (const MenuItemRec* rec : list)
        out.push_back(rec->cmd_id);
    return !out.empty();
}

bool MenuItemHandler::CollectDescendantIdsByEntryPoint(const std::string& entryPoint, std::vector<int>& out,
                                                       bool sorted, bool recursive, bool raw)
{
    const MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw);
    // As with the records, an unresolved path leads to the ids below the root.
    return CollectDescendantIds(rec ? rec->cmd_id : 0, out, sorted, recursive);
}

bool MenuItemHandler::CollectChildEntryPoints(int parentId, std::vector<std::string>& out, bool sorted,
                                              bool recursive)
{
    // A nonzero parent must exist: its own entry point is the prefix of all results, and a missing
    // one raises even though this function has no flag for it.
    const std::string prefix = parentId != 0 ? GetEntryPoint(parentId, 0, true, false) : "";
    auto join = [](const std::string& head, const std::string& name) {
        return head.empty() ? name : head + "." + name;
    };
    std::set<const MenuItemRec*> given;
    // Each waiting command carries the path of its parent, so its entry point is joined once and
    // need not be rebuilt by climbing.
    struct Pending {
        MenuItemRec* rec;
        std::string prefix;
    };
    std::vector<Pending> stack;
    auto push = [&](int32_t parent, const std::string& head) {
        std::vector<MenuItemRec*> list;
        CollectChildren(parent, list, sorted, false);
        // The list is pushed in reverse because the stack hands back the last entry first. With
        // children A and B, A is popped first and its child X lands above B, which gives A, A.X,
        // B.
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            stack.push_back({*it, head});
    };
    push(parentId, prefix);
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        // A command already given out is skipped, which ends the walk when the parent ids form a
        // loop.
        if (!given.insert(next.rec).second)
            continue;
        std::string entry = join(next.prefix, next.rec->short_name);
        out.push_back(entry);
        if (recursive)
            push(next.rec->cmd_id, entry);
    }
    return !out.empty();
}

bool MenuItemHandler::CollectChildEntryPointsByEntryPoint(const std::string& entryPoint,
                                                          std::vector<std::string>& out, bool sorted,
                                                          bool recursive, bool raw)
{
    const MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw);
    return CollectChildEntryPoints(rec ? rec->cmd_id : 0, out, sorted, recursive);
}

// Replaces out with the chain from the top level down. For 12 under 10 under 1 with includeSelf
// the result is 1, 10, 12; with stopId 10 it is 10, 12. Starting at stopId itself gives no
// ancestors.
bool MenuItemHandler::CollectAncestors(int cmdId, std::vector<MenuItemRec*>& out, int stopId, bool includeSelf,
                                       bool throwIfMissing)
{
    out.clear();
    if (cmdId == 0)
        return false;
    MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    std::vector<MenuItemRec*> upward;  // the command first, the top level last
    std::set<const MenuItemRec*> seen;
    if (rec != nullptr) {
        seen.insert(rec);
        if (includeSelf)
            upward.push_back(rec);
    }
    while (rec != nullptr && rec->cmd_cmd_id != 0 && rec->cmd_id != stopId) {
        const int32_t parentId = rec->cmd_cmd_id;
        // Here throwIfMissing applies to the ancestors too. Without it a gap in the chain just
        // ends the climb, and the part found so far is returned.
        rec = FindItem(parentId, throwIfMissing);
        if (rec == nullptr)
            break;
        // A looping chain ends as at a missing parent.
        if (!seen.insert(rec).second) {
            if (throwIfMissing)
                Raise(900, kLineAncestorCycle, StrVector(parentId));
            break;
        }
        upward.push_back(rec);
    }
    out.assign(upward.rbegin(), upward.rend());
    return !out.empty();
}

bool MenuItemHandler::CollectAncestorIds(int cmdId, std::vector<int>& out, int stopId, bool includeSelf,
                                         bool throwIfMissing)
{
    std::vector<MenuItemRec*> list;
    CollectAncestors(cmdId, list, stopId, includeSelf, throwIfMissing);
    // The chain is gathered in a local list because CollectAncestors clears its output, while this
    // function adds to what out already holds.
    for (const MenuItemRec* rec : list)
        out.push_back(rec->cmd_id);
    return !out.empty();
}

bool MenuItemHandler::CollectGrantableAncestorIds(int cmdId, std::vector<int>& out, int stopId, bool includeSelf,
                                                  bool throwIfMissing)
{
    std::vector<MenuItemRec*> list;
    CollectAncestors(cmdId, list, stopId, includeSelf, throwIfMissing);
    for (const MenuItemRec* rec : list) {
        // Constant commands are left out of the ids, but they do not end the chain: their own
        // ancestors are still considered.
        if (!rec->constant)
            out.push_back(rec->cmd_id);
    }
    return !out.empty();
}

// ---- Module names ----

bool MenuItemHandler::AddModuleName(int monId, const std::string& name, bool throwIfExists)
{
    if (ModuleNameMap.count(monId) != 0) {
        if (throwIfExists)
            Raise(905, kLineAddModuleName, StrVector() << monId << name);
        return false;
    }
    ModuleNameMap.emplace(monId, name);
    return true;
}

bool MenuItemHandler::SetModuleName(int monId, const std::string& name, bool throwIfMissing)
{
    auto it = ModuleNameMap.find(monId);
    if (it == ModuleNameMap.end()) {
        if (throwIfMissing)
            Raise(904, kLineSetModuleName, StrVector(monId));
        return false;
    }
    it->second = name;
    return true;
}

bool MenuItemHandler::RemoveModuleName(int monId, bool throwIfMissing)
{
    if (ModuleNameMap.erase(monId) == 0) {
        if (throwIfMissing)
            Raise(904, kLineRemoveModuleName, StrVector(monId));
        return false;
    }
    return true;
}

std::string MenuItemHandler::GetModuleName(int monId, bool throwIfMissing)
{
    // -1 means no module and gives an empty name without an error, even with throwIfMissing.
    // FindModuleId returns the same value when it finds nothing, so the two calls can be chained.
    if (monId == -1)
        return "";
    auto it = ModuleNameMap.find(monId);
    if (it != ModuleNameMap.end())
        return it->second;
    if (throwIfMissing)
        Raise(904, kLineGetModuleName, StrVector(monId));
    return "";
}

int MenuItemHandler::FindModuleId(const std::string& name, bool throwIfMissing)
{
    // The map is searched by value in ascending id order, so if two modules share a name, the
    // lower id is returned.
    for (const auto& [id, text] : ModuleNameMap) {
        if (text == name)
            return id;
    }
    if (throwIfMissing)
        Raise(904, kLineFindModuleId, StrVector(name));
    return -1;
}

bool MenuItemHandler::GetModuleNames(std::map<int, std::string>& out)
{
    out = ModuleNameMap;
    return !out.empty();
}

bool MenuItemHandler::ModuleExists(int monId)
{
    return ModuleNameMap.count(monId) != 0;
}

// exceptMonId leaves one module out of the comparison, so that renaming a module to the name it
// already has is not reported as a clash.
bool MenuItemHandler::ModuleNameExists(const std::string& name, int exceptMonId)
{
    for (const auto& [id, text] : ModuleNameMap) {
        if (id != exceptMonId && text == name)
            return true;
    }
    return false;
}

// ---- Parameters ----

MenuParamRec* MenuItemHandler::AddParameter(const MenuParamRec& rec, bool throwIfExists)
{
    auto at = paramsById.lower_bound(rec.prm_id);
    if (at != paramsById.end() && at->first == rec.prm_id) {
        if (throwIfExists)
            Raise(907, kLineAddParameter, StrVector(rec.prm_par_name));
        return nullptr;
    }
    auto copy = std::make_unique<MenuParamRec>(rec);
    auto byId = paramsById.emplace_hint(at, copy->prm_id, copy.get());
    try {
        paramsByCommand.emplace_hint(paramsByCommand.end(), copy->cmd_id, copy.get());
    } catch (...) {
        paramsById.erase(byId);
        throw;
    }
    return copy.release();
}

bool MenuItemHandler::UpdateParameter(const MenuParamRec& rec, bool throwIfMissing)
{
    MenuParamRec* stored = FindParameter(rec.prm_id, false);
    if (stored == nullptr) {
        if (throwIfMissing)
            Raise(906, kLineUpdateParameter, StrVector(rec.prm_id));
        return false;
    }
    // The copy is made before anything changes, so rec may be the stored record, and a failed copy
    // leaves both indexes as they were.
    MenuParamRec copy(rec);
    if (stored->cmd_id != copy.cmd_id) {
        // The entry under the new command is added before the old one goes. If the insertion
        // throws, the parameter is still filed under its former command.
        paramsByCommand.emplace(copy.cmd_id, stored);
        EraseEntry(paramsByCommand, stored->cmd_id, stored);
    }
    *stored = std::move(copy);
    return true;
}

bool MenuItemHandler::RemoveParameter(int prmId, bool throwIfMissing)
{
    auto it = paramsById.find(prmId);
    if (it == paramsById.end()) {
        if (throwIfMissing)
            Raise(906, kLineRemoveParameter, StrVector(prmId));
        return false;
    }
    std::unique_ptr<MenuParamRec> rec(it->second);
    paramsById.erase(it);
    EraseEntry(paramsByCommand, rec->cmd_id, rec.get());
    return true;
}

bool MenuItemHandler::RemoveCommandParameters(int cmdId)
{
    auto [from, to] = paramsByCommand.equal_range(cmdId);
    if (from == to)
        return false;
    // The parameter id is read before the record is deleted. The entries of paramsByCommand are
    // left with dead pointers until the range is erased below, which uses only the positions and
    // not the records.
    for (auto it = from; it != to; ++it) {
        paramsById.erase(it->second->prm_id);
        delete it->second;
    }
    paramsByCommand.erase(from, to);
    return true;
}

MenuParamRec* MenuItemHandler::FindParameter(int prmId, bool throwIfMissing)
{
    // -1 stands for no parameter and gives null without an error, even with throwIfMissing.
    if (prmId == -1)
        return nullptr;
    auto it = paramsById.find(prmId);
    if (it != paramsById.end())
        return it->second;
    if (throwIfMissing)
        Raise(906, kLineFindParameter, StrVector(prmId));
    return nullptr;
}

MenuParamRec* MenuItemHandler::FindCommandParameter(int cmdId, const std::string& name, bool throwIfMissing)
{
    // The wanted name is upper-cased but the stored one is compared as it is, so the lookup
    // depends on parameter names being stored in upper case.
    const std::string upper = korutils::ToUpper(name);
    auto [from, to] = paramsByCommand.equal_range(cmdId);
    for (auto it = from; it != to; ++it) {
        if (it->second->prm_par_name == upper)
            return it->second;
    }
    if (throwIfMissing)
        Raise(906, kLineFindCommandParameter, StrVector(upper));
    return nullptr;
}

bool MenuItemHandler::GetCommandParameters(int cmdId, std::map<int, MenuParamRec*>& out)
{
    out.clear();
    auto [from, to] = paramsByCommand.equal_range(cmdId);
    // The result is keyed and therefore sorted by parameter id. The records still belong to the
    // handler and must not be deleted by the caller.
    for (auto it = from; it != to; ++it)
        out.emplace(it->second->prm_id, it->second);
    return !out.empty();
}

bool MenuItemHandler::GetCommandParameterList(int cmdId, std::vector<std::pair<std::string, std::string>>& out,
                                              bool byName)
{
    out.clear();
    auto [from, to] = paramsByCommand.equal_range(cmdId);
    if (!byName) {
        for (auto it = from; it != to; ++it)
            out.emplace_back(it->second->prm_par_name, it->second->prm_par_value);
        return !out.empty();
    }
    std::map<std::string, std::string> named;
    // try_emplace keeps the first value of a repeated name, and the map sorts by name. The pairs
    // (B,1), (A,2), (B,3) come out as (A,2), (B,1), where the plain mode returns all three in
    // index order.
    for (auto it = from; it != to; ++it)
        named.try_emplace(it->second->prm_par_name, it->second->prm_par_value);
    out.assign(named.begin(), named.end());
    return !out.empty();
}

bool MenuItemHandler::ParameterExists(int prmId)
{
    return paramsById.count(prmId) != 0;
}

// Compares the name exactly as given, without the upper-casing of FindCommandParameter, so callers
// pass it as it would be stored. exceptPrmId leaves out the parameter being edited.
bool MenuItemHandler::CommandParameterExists(int cmdId, const std::string& name, int exceptPrmId)
{
    auto [from, to] = paramsByCommand.equal_range(cmdId);
    for (auto it = from; it != to; ++it) {
        if (it->second->prm_id != exceptPrmId && it->second->prm_par_name == name)
            return true;
    }
    return false;
}

// ---- Icons ----

MenuIconRec* MenuItemHandler::AddIcon(const MenuIconRec& rec, bool throwIfExists)
{
    if (iconsById.count(rec.ico_id) != 0) {
        if (throwIfExists)
            Raise(909, kLineAddIcon, StrVector(rec.ico_name));
        return nullptr;
    }
    // If the map insertion throws, unique_ptr frees the copy; only after it succeeds does the map
    // own the record.
    auto copy = std::make_unique<MenuIconRec>(rec);
    iconsById.emplace(copy->ico_id, copy.get());
    return copy.release();
}

bool MenuItemHandler::UpdateIcon(const MenuIconRec& rec, bool throwIfMissing)
{
    auto it = iconsById.find(rec.ico_id);
    if (it == iconsById.end()) {
        if (throwIfMissing)
            Raise(908, kLineUpdateIcon, StrVector(rec.ico_id));
        return false;
    }
    // Assigning through a finished copy means that a failure while copying leaves the stored icon
    // whole. Updating an icon from its own stored record has nothing to do.
    if (it->second != &rec) {
        MenuIconRec copy(rec);
        *it->second = std::move(copy);
    }
    return true;
}

// Only the icon goes. Commands that name this icon keep their ico_id, which then no longer finds a
// record.
bool MenuItemHandler::RemoveIcon(int icoId, bool throwIfMissing)
{
    auto it = iconsById.find(icoId);
    if (it == iconsById.end()) {
        if (throwIfMissing)
            Raise(908, kLineRemoveIcon, StrVector(icoId));
        return false;
    }
    delete it->second;
    iconsById.erase(it);
    return true;
}

MenuIconRec* MenuItemHandler::FindIcon(int icoId, bool throwIfMissing)
{
    auto it = iconsById.find(icoId);
    if (it != iconsById.end())
        return it->second;
    if (throwIfMissing)
        Raise(908, kLineFindIcon, StrVector(icoId));
    return nullptr;
}

std::string MenuItemHandler::GetIconName(int icoId, bool throwIfMissing)
{
    const MenuIconRec* icon = FindIcon(icoId, throwIfMissing);
    return icon ? icon->ico_name : "";
}

MenuIconRec* MenuItemHandler::FindIconByName(const std::string& name, bool throwIfMissing)
{
    // As with parameters, only the wanted name is upper-cased, so icon names are expected to be
    // stored in upper case. Of several equal names, the icon listed first in iconsById is
    // returned.
    const std::string upper = korutils::ToUpper(name);
    for (const auto& [id, icon] : iconsById) {
        if (icon->ico_name == upper)
            return icon;
    }
    if (throwIfMissing)
        Raise(908, kLineFindIconByName, StrVector() << "MenuIcon" << upper);
    return nullptr;
}

int MenuItemHandler::FindIconId(const std::string& name, bool throwIfMissing)
{
    const MenuIconRec* icon = FindIconByName(name, throwIfMissing);
    // -1 is the answer for no icon, so a caller can tell it from a found id only if -1 is never
    // used for an icon.
    return icon ? icon->ico_id : -1;
}

bool MenuItemHandler::GetIcons(std::map<int, MenuIconRec*>& out)
{
    out.clear();
    out.insert(iconsById.begin(), iconsById.end());
    return !out.empty();
}

bool MenuItemHandler::GetIconNames(std::map<int, std::string>& out)
{
    out.clear();
    for (const auto& [id, icon] : iconsById)
        out.emplace(id, icon->ico_name);
    return !out.empty();
}

bool MenuItemHandler::IconExists(int icoId)
{
    return iconsById.count(icoId) != 0;
}

// The text is compared as given, and exceptIcoId leaves out the icon being edited so that it does
// not clash with itself.
bool MenuItemHandler::IconNameExists(const std::string& text, int exceptIcoId)
{
    for (const auto& [id, icon] : iconsById) {
        if (id != exceptIcoId && icon->ico_name == text)
            return true;
    }
    return false;
}

// ---- Enabled state ----

bool MenuItemHandler::SetEnabled(MenuItemRec* rec, bool enable, bool /*dropRights*/)
{
    if (rec == nullptr)
        return false;
    rec->enabled = enable ? 1 : 0;
    return true;
}

bool MenuItemHandler::IsEnabled(const MenuItemRec* rec)
{
    return rec != nullptr && rec->enabled != 0;
}

// Gives the same answer as IsEnabled: the stored flag, with null as disabled. The GetEnabledFlag
// queries go through this function and the Is...Enabled queries through IsEnabled, so a change to
// one does not reach the other group.
bool MenuItemHandler::GetEnabledFlag(const MenuItemRec* rec)
{
    return rec != nullptr && rec->enabled != 0;
}

bool MenuItemHandler::GetEnabledFlag(int cmdId)
{
    // An unknown id reaches the check as null, so the result false does not tell a missing command
    // from a disabled one.
    return GetEnabledFlag(FindItem(cmdId, false));
}

bool MenuItemHandler::GetEnabledFlagByEntryPoint(const std::string& entryPoint)
{
    return GetEnabledFlag(FindItemByEntryPoint(entryPoint, false, false));
}

bool MenuItemHandler::GetEnabledFlagByLink(const std::string& shortName)
{
    return GetEnabledFlag(FindLinkTarget(shortName, false));
}

bool MenuItemHandler::GetEnabledFlagByLinkChild(const std::string& shortName, const std::string& childName)
{
    return GetEnabledFlag(FindLinkChild(shortName, childName, false));
}

bool MenuItemHandler::IsCommandEnabled(int cmdId)
{
    return IsEnabled(FindItem(cmdId, false));
}

bool MenuItemHandler::IsEntryPointEnabled(const std::string& entryPoint)
{
    return IsEnabled(FindItemByEntryPoint(entryPoint, false, false));
}

bool MenuItemHandler::IsLinkEnabled(const std::string& shortName)
{
    return IsEnabled(FindLinkTarget(shortName, false));
}

bool MenuItemHandler::IsLinkChildEnabled(const std::string& shortName, const std::string& childName)
{
    return IsEnabled(FindLinkChild(shortName, childName, false));
}

bool MenuItemHandler::IsEnabledNonConstant(const MenuItemRec* rec)
{
    return rec != nullptr && rec->enabled != 0 && rec->constant == 0;
}

// Mode 2 means the default for the direction. Enabling then takes the ancestors along and leaves
// the children alone (parent 1, child 0); disabling does the reverse (parent 0, child 1). Other
// values pass through unchanged.
void MenuItemHandler::ResolveEnableModes(bool enable, int& parentMode, int& childMode)
{
    if (parentMode == 2)
        parentMode = enable ? 1 : 0;
    if (childMode == 2)
        childMode = enable ? 0 : 1;
}

// With default modes and the chain 1, 10, 12, 13, enabling 12 also enables 1 and 10, so that it
// can be reached; disabling 10 also disables 12 and 13. Ancestors are never disabled.
bool MenuItemHandler::EnableItem(int cmdId, bool enable, int childMode, int parentMode, bool dropRights,
                                 bool throwIfMissing)
{
    if (!ItemExists(cmdId)) {
        if (throwIfMissing)
            Raise(900, kLineEnableItem, ForId(cmdId));
        return false;
    }
    ResolveEnableModes(enable, parentMode, childMode);
    std::vector<MenuItemRec*> list;
    // The ancestors must come first: CollectAncestors clears the list, while CollectChildren adds
    // to it. In the other order the children would be lost.
    if (enable && parentMode != 0)
        CollectAncestors(cmdId, list, 0, true, false);
    // Disabling always reaches the direct children, even with childMode 0. Only childMode 1 goes
    // through the whole branch.
    if (!enable || childMode != 0)
        CollectChildren(cmdId, list, true, childMode == 1);
    for (MenuItemRec* rec : list)
        SetEnabled(rec, enable, dropRights);
    SetEnabled(FindItem(cmdId, true), enable, dropRights);
    return true;
}

bool MenuItemHandler::EnableItemByEntryPoint(const std::string& entryPoint, bool enable, int childMode,
                                             int parentMode, bool dropRights, bool raw, bool throwIfMissing)
{
    const MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw);
    if (rec == nullptr) {
        if (throwIfMissing)
            Raise(903, kLineEnableItemByEntryPoint, StrVector("for ItemEntryPoint: " + entryPoint));
        return false;
    }
    return EnableItem(rec->cmd_id, enable, childMode, parentMode, dropRights, throwIfMissing);
}

bool MenuItemHandler::EnableItems(std::vector<int> cmdIds, bool enable, int childMode, int parentMode,
                                  bool dropRights, bool throwIfMissing)
{
    // The modes are settled once, since the direction is the same for all ids.
    ResolveEnableModes(enable, parentMode, childMode);
    std::vector<MenuItemRec*> list;
    for (int id : cmdIds) {
        MenuItemRec* rec = FindItem(id, false);
        if (rec == nullptr) {
            if (throwIfMissing)
                Raise(900, kLineEnableItems, ForId(id));
            continue;
        }
        if (enable && parentMode != 0) {
            // A separate list is needed because CollectAncestors clears its output and would
            // discard what earlier ids have gathered.
            std::vector<MenuItemRec*> ancestors;
            CollectAncestors(id, ancestors, 0, false, false);
            list.insert(list.end(), ancestors.begin(), ancestors.end());
        }
        list.push_back(rec);
        if (!enable || childMode != 0)
            CollectChildren(id, list, true, childMode == 1);
    }
    // Flags change only after all ids have been looked up, so an error for a missing id leaves
    // every command as it was. A command gathered twice is simply set twice.
    for (MenuItemRec* rec : list)
        SetEnabled(rec, enable, dropRights);
    return true;
}

bool MenuItemHandler::EnableItemsByEntryPoint(const std::vector<std::string>& entryPoints, bool enable,
                                              int childMode, int parentMode, bool dropRights, bool raw,
                                              bool throwIfMissing)
{
    // The paths are turned into ids before EnableItems runs, so an unresolved path that raises
    // does so before any flag has changed.
    std::vector<int> ids;
    for (const std::string& entryPoint : entryPoints) {
        const MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, raw);
        if (rec == nullptr) {
            if (throwIfMissing)
                Raise(903, kLineEnableItemsByEntryPoint, StrVector("for ItemEntryPoint: " + entryPoint));
            continue;
        }
        ids.push_back(rec->cmd_id);
    }
    return EnableItems(ids, enable, childMode, parentMode, dropRights, throwIfMissing);
}

// ---- Links ----

MenuItemRec* MenuItemHandler::FindLinkTarget(const std::string& shortName, bool throwIfMissing)
{
    auto [from, to] = itemsByShortName.equal_range(shortName);
    for (auto it = from; it != to; ++it) {
        if (it->second->can_link)
            return it->second;
    }
    if (throwIfMissing)
        Raise(902, kLineFindLinkTarget, StrVector(shortName));
    return nullptr;
}

int MenuItemHandler::FindLinkTargetId(const std::string& shortName, bool throwIfMissing)
{
    const MenuItemRec* rec = FindLinkTarget(shortName, throwIfMissing);
    return rec ? rec->cmd_id : -1;
}

MenuItemRec* MenuItemHandler::FindLinkChild(const std::string& shortName, const std::string& childName,
                                            bool throwIfMissing)
{
    const MenuItemRec* target = FindLinkTarget(shortName, throwIfMissing);
    if (target == nullptr)
        return nullptr;
    return FindChild(target->cmd_id, childName, true, false);
}

// The parameter part of a link's short name is the short name of its target: a link stored as
// "Lnk%Print" looks for a linkable command called "Print". The function does not check is_link
// itself; ResolveItem does that before calling.
MenuItemRec* MenuItemHandler::ResolveLink(int cmdId, bool throwIfMissing)
{
    const MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    if (rec == nullptr)
        return nullptr;
    std::vector<MenuItemRec*> namesakes;
    FindItemsByShortName(rec->short_name_param, namesakes);
    for (MenuItemRec* candidate : namesakes) {
        if (candidate->can_link)
            return candidate;
    }
    // The error names the link's own short name, not the target name that could not be found.
    if (throwIfMissing)
        Raise(900, kLineResolveLink, StrVector(rec->short_name));
    return nullptr;
}

MenuItemRec* MenuItemHandler::ResolveItem(int cmdId, bool throwIfMissing)
{
    MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    if (rec == nullptr)
        return nullptr;
    if (!rec->is_link)
        return rec;
    // Only one step is taken: if the target is a link as well, it is returned as it is and not
    // followed.
    return ResolveLink(cmdId, throwIfMissing);
}

// A command that does not exist counts as broken. With throwIfMissing both a missing command and
// an unresolved target raise, so true can only be returned without it.
bool MenuItemHandler::IsBrokenLink(int cmdId, bool throwIfMissing)
{
    const MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    if (rec == nullptr)
        return true;
    if (!rec->is_link)
        return false;
    return ResolveLink(cmdId, throwIfMissing) == nullptr;
}

void MenuItemHandler::RemoveBrokenLinks()
{
    // All links are judged against the complete tree before the first removal, which also keeps
    // the map unchanged while it is being walked.
    std::vector<int32_t> broken;
    for (const auto& [id, rec] : itemsById) {
        if (rec->is_link && ResolveLink(id, false) == nullptr)
            broken.push_back(id);
    }
    for (int32_t id : broken)
        RemoveItem(id, false);
}

// Tells whether a linkable command shares its short name with another command that is not a link.
// cmdId must exist, or error 900 is raised. If the command is not linkable, namesakes is left
// untouched; otherwise it receives the whole group, the command itself included.
bool MenuItemHandler::HasNonLinkNamesake(int cmdId, std::vector<MenuItemRec*>* namesakes)
{
    const MenuItemRec* rec = FindItem(cmdId, true);
    if (!rec->can_link)
        return false;
    std::vector<MenuItemRec*> found;
    FindItemsByShortName(rec->short_name, found);
    if (namesakes != nullptr)
        *namesakes = found;
    for (const MenuItemRec* other : found) {
        if (other != rec && !other->is_link)
            return true;
    }
    return false;
}

// ---- Language ----

std::string MenuItemHandler::GetLanguage()
{
    return language;
}

// Changes the code alone and leaves the command names in the language they are in; SetLanguage is
// the call that also replaces them.
void MenuItemHandler::SetLanguageCode(const std::string& code)
{
    language = code;
}

void MenuItemHandler::SetLanguage(const std::string& code)
{
    language = code;
    std::map<int, std::string> names;
    // When no names are supplied, the code has already changed and the old command names stay.
    if (!GetLanguageNames(names, language))
        return;
    for (const auto& [id, name] : names) {
        // Only the display name is replaced. Short names remain, so the indexes and the entry
        // points hold in every language; ids without a command are skipped.
        if (MenuItemRec* rec = FindItem(id, false))
            rec->cmd_name = name;
    }
}

bool MenuItemHandler::LoadCommandNames(std::multimap<int, std::pair<std::string, std::string>>& /*names*/)
{
    return false;
}

bool MenuItemHandler::GetCommandNames(std::map<std::string, std::string>& /*names*/, int /*cmdId*/)
{
    return false;
}

// Supplies no names. The result false tells SetLanguage to keep the present ones.
bool MenuItemHandler::GetLanguageNames(std::map<int, std::string>& /*names*/, const std::string& /*language*/)
{
    return false;
}
