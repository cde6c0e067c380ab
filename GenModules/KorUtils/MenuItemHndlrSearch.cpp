// Text search over the commands of a scope, relationship tests, duplicate
// checks of short names and records built from loose fields.
#include "MenuItemHndlr.h"
#include "MenuItemHndlrWalk.h"

#include <algorithm>
#include <set>

#include "KorChar.h"
#include "KorHexText.h"

namespace {

std::string Upper(const std::string& text, const std::locale* loc)
{
    return loc ? korutils::ToUpperLoc(text, loc) : korutils::ToUpper(text);
}

// Holds the sought text and the options of one search and serves as a predicate over single
// fields. Without wildcard the text must stand at the beginning of the field: "Open" matches "Open
// file" and "Opening", but not "Reopen". With wholeWord "Opening" drops out too, because no space
// follows the prefix.
struct TextMatch {
    TextMatch(const std::string& text, bool wildcard, bool wholeWord, bool ignoreCase, const std::locale* loc)
        : t(ignoreCase ? Upper(text, loc) : text), wildcard(wildcard), wholeWord(wholeWord), ignoreCase(ignoreCase),
          loc(loc)
    {
    }
    std::string t;  // upper-cased once when the case does not count
    bool wildcard, wholeWord, ignoreCase;
    const std::locale* loc;

    bool operator()(const std::string& field) const
    {
        std::string f = ignoreCase ? Upper(field, loc) : field;
        // With wildcard set, WildcardMatch alone decides and wholeWord has no effect.
        if (wildcard)
            return korutils::WildcardMatch(t, f);
        size_t len = t.size();
        // Compares no more than len characters of the field, which makes this a prefix test. An
        // empty t passes for every field, unless wholeWord asks for an empty field or one that
        // begins with a space.
        if (f.compare(0, len, t) != 0 || f.size() < len)
            return false;
        return !wholeWord || f.size() == len || korutils::IsSpace(f, len, 1, loc);
    }
    bool Whole(const std::string& field) const { return t == (ignoreCase ? Upper(field, loc) : field); }
};

// The candidates and the passes of one search: [first, size) and then, with
// wrap and a start among the candidates, [0, first).
struct SearchPlan {
    std::vector<MenuItemRec*> candidates;
    size_t first = 0;
    bool second = false;
};

// Settles the scope and the start before any text is compared. Unusable ids are dropped, not
// reported: an unknown parentId becomes 0, and a startId that is unknown or outside the given
// parent becomes 0, which means starting at the first candidate.
SearchPlan PlanSearch(MenuItemHandler& h, int parentId, int startId, bool includeStart, bool sorted,
                             bool recursive, bool wrap)
{
    SearchPlan plan;
    if (startId != 0 &&
        (!h.ItemExists(startId) || (parentId != 0 && !h.IsDescendant(parentId, startId, recursive))))
        startId = 0;
    if (parentId != 0 && !h.ItemExists(parentId))
        parentId = 0;
    h.CollectChildren(parentId, plan.candidates, sorted, recursive);
    if (startId == 0)
        return plan;
    auto it = std::find_if(plan.candidates.begin(), plan.candidates.end(),
                           [&](const MenuItemRec* r) { return r->cmd_id == startId; });
    if (it == plan.candidates.end()) {
        // Held but out of reach of the scope: nothing is found.
        plan.first = plan.candidates.size();
        return plan;
    }
    // With five candidates and the start at index 2, first is 2 when the start is included and 3
    // when it is not. In the second case a wrapped search visits 3, 4, 0, 1, 2, so the start
    // itself is tried last and can still be the result.
    plan.first = static_cast<size_t>(it - plan.candidates.begin()) + (includeStart ? 0 : 1);
    plan.second = wrap;
    return plan;
}

}  // namespace

// Runs the plan from PlanSearch and stops at the first match, so the order of the candidates
// decides among several. field is a pointer to member that selects the string to compare. The
// result is null when no pass finds a match.
MenuItemRec* MenuItemHandler::FindItemByText(const std::string& text, TextField field, bool sorted, int parentId,
                                             int startId, bool includeStart, bool recursive, bool wildcard,
                                             bool wholeWord, bool wrap, bool ignoreCase, const std::locale* loc)
{
    SearchPlan plan = PlanSearch(*this, parentId, startId, includeStart, sorted, recursive, wrap);
    TextMatch match{text, wildcard, wholeWord, ignoreCase, loc};
    for (size_t i = plan.first; i < plan.candidates.size(); ++i)
        if (match(plan.candidates[i]->*field))
            return plan.candidates[i];
    if (plan.second)
        for (size_t i = 0; i < plan.first && i < plan.candidates.size(); ++i)
            if (match(plan.candidates[i]->*field))
                return plan.candidates[i];
    return nullptr;
}

bool MenuItemHandler::FindItemsByText(const std::string& text, std::vector<MenuItemRec*>& out, TextField field,
                                      bool sorted, int parentId, int startId, bool includeStart, bool recursive,
                                      bool wildcard, bool wholeWord, bool wrap, bool ignoreCase,
                                      const std::locale* loc, int* counts)
{
    out.clear();
    SearchPlan plan = PlanSearch(*this, parentId, startId, includeStart, sorted, recursive, wrap);
    TextMatch match{text, wildcard, wholeWord, ignoreCase, loc};
    auto examine = [&](MenuItemRec* rec) {
        if (!match(rec->*field))
            return;
        out.push_back(rec);
        // counts must point to two ints: [0] grows for fields equal to the text, [1] for the other
        // matches. They are added to and not reset here, so the caller sets the starting values.
        if (counts)
            ++counts[match.Whole(rec->*field) ? 0 : 1];
    };
    for (size_t i = plan.first; i < plan.candidates.size(); ++i)
        examine(plan.candidates[i]);
    if (plan.second)
        for (size_t i = 0; i < plan.first && i < plan.candidates.size(); ++i)
            examine(plan.candidates[i]);
    return !out.empty();
}

// Looks at the stored parent id alone; the parent itself need not be held, whereas GetItemPath
// ends its chain at such a gap.
bool MenuItemHandler::HasParent(int cmdId)
{
    MenuItemRec* rec = FindItem(cmdId, false);
    return rec && rec->cmd_cmd_id != 0;
}

// childrenByParent is keyed by parent id, so this is also true for an id that is not held itself
// but is named as parent by an entry.
bool MenuItemHandler::HasChildren(int cmdId)
{
    return childrenByParent.count(cmdId) != 0;
}

// For an empty list the answer is true with all set and false without it.
bool MenuItemHandler::HasChildrenOf(const std::vector<int>& cmdIds, bool all)
{
    if (all)
        return std::all_of(cmdIds.begin(), cmdIds.end(), [this](int id) { return HasChildren(id); });
    return std::any_of(cmdIds.begin(), cmdIds.end(), [this](int id) { return HasChildren(id); });
}

// Collects the children anew on each call and scans them, so the cost grows with the subtree. With
// recursive false just the direct children count.
bool MenuItemHandler::IsDescendant(int parentId, int cmdId, bool recursive)
{
    std::vector<MenuItemRec*> children;
    CollectChildren(parentId, children, false, recursive);
    return std::any_of(children.begin(), children.end(), [cmdId](const MenuItemRec* r) { return r->cmd_id == cmdId; });
}

bool MenuItemHandler::IsDescendantOfEntryPoint(const std::string& entryPoint, int cmdId, bool recursive)
{
    MenuItemRec* rec = FindItemByEntryPoint(entryPoint, false, false);
    return rec && IsDescendant(rec->cmd_id, cmdId, recursive);
}

// Gives the chain from the topmost held ancestor down to the command, so the last element is the
// record of cmdId. When the command is missing and nothing is thrown, out keeps its former
// contents.
bool MenuItemHandler::GetItemPath(int cmdId, std::vector<MenuItemRec*>& out, bool throwIfMissing)
{
    MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    if (!rec)
        return false;
    out.clear();
    std::set<const MenuItemRec*> seen{rec};
    std::vector<MenuItemRec*> path{rec};
    // Up to the first parent that is not held; a looping chain ends where it closes.
    while (MenuItemRec* parent = FindItem(path.back()->cmd_cmd_id, false)) {
        if (!seen.insert(parent).second)
            break;
        path.push_back(parent);
    }
    // path was built upwards: for command 3 under 2 under 1 it is 3, 2, 1, and the reverse copy
    // hands out 1, 2, 3.
    out.assign(path.rbegin(), path.rend());
    return true;
}

bool MenuItemHandler::CollectChildrenByFlag(int parentId, FlagField flag, char value, std::vector<MenuItemRec*>& out,
                                            bool recursive)
{
    // Matching children only: nothing below a child that does not match.
    auto matching = [&](int32_t parent) {
        std::vector<MenuItemRec*> list;
        auto [from, to] = childrenByParent.equal_range(parent);
        for (auto it = from; it != to; ++it)
            if (it->second->*flag == value)
                list.push_back(it->second);
        return list;
    };
    menuwalk::PreOrder(parentId, recursive, matching, out);
    return !out.empty();
}

// exceptCmdId leaves one record out of the test, so a command that is being changed does not count
// as its own duplicate.
bool MenuItemHandler::ShortNameExists(const std::string& shortName, int exceptCmdId)
{
    auto [from, to] = itemsByShortName.equal_range(korutils::ToUpper(shortName));
    return std::any_of(from, to, [exceptCmdId](const auto& e) { return e.second->cmd_id != exceptCmdId; });
}

// Narrower than ShortNameExists: it scans just the direct children of one parent. The field is
// compared with the upper-cased name as it stands, so a match depends on short_name being held in
// upper case.
bool MenuItemHandler::ChildShortNameExists(int parentId, const std::string& shortName, int exceptCmdId)
{
    std::string upper = korutils::ToUpper(shortName);
    auto [from, to] = childrenByParent.equal_range(parentId);
    return std::any_of(from, to, [&](const auto& e) {
        return e.second->short_name == upper && e.second->cmd_id != exceptCmdId;
    });
}

// A name counts as taken here when another record with a nonzero can_link has it; records with
// can_link at 0 are passed over.
bool MenuItemHandler::LinkNameExists(const std::string& shortName, int exceptCmdId)
{
    auto [from, to] = itemsByShortName.equal_range(korutils::ToUpper(shortName));
    return std::any_of(from, to, [exceptCmdId](const auto& e) {
        return e.second->can_link != 0 && e.second->cmd_id != exceptCmdId;
    });
}

namespace {

// Carries the three texts over from the held record, because the MakeItemRec overloads have no
// parameters for them; without this, rebuilding a held command would lose them. For a new id the
// fields of rec stay as they are.
void TakeHeldTexts(MenuItemRec& rec, const MenuItemRec* held)
{
    if (!held)
        return;
    rec.extra_text1 = held->extra_text1;
    rec.extra_text2 = held->extra_text2;
    rec.cmd_shortcut = held->cmd_shortcut;
}

}  // namespace

// Builds a record from a combined short name and a packed mask, which SplitShortName and
// UnpackFlags take apart. The result is returned by value and is not put into the handler here.
MenuItemRec MenuItemHandler::MakeItemRec(int cmdId, int parentId, int monId, int icoId, int order,
                                         const std::string& cmd_shortname, const std::string& cmd_name,
                                         uint16_t mask, const std::string& alt_name)
{
    MenuItemRec rec;
    FillItemRec(rec, cmdId, parentId, monId, icoId, order, cmd_shortname, cmd_name, alt_name);
    SplitShortName(cmd_shortname, rec.short_name, rec.short_name_param);
    UnpackFlags(mask, rec);
    TakeHeldTexts(rec, FindItem(cmdId, false));
    return rec;
}

MenuItemRec MenuItemHandler::MakeItemRec(int cmdId, int parentId, int monId, int icoId, int order,
                                         const std::string& short_name, const std::string& cmd_name,
                                         const std::string& short_name_param, const std::string& cmd_shortname,
                                         char constant, char show_in_menu, char show_in_obar, char enabled,
                                         char new_segment, char can_link, char is_link, char abstract,
                                         const std::string& alt_name)
{
    MenuItemRec rec;
    FillItemRec(rec, cmdId, parentId, monId, icoId, order, cmd_shortname, cmd_name, alt_name);
    // Without its short name a record could be neither found nor placed by it.
    rec.short_name = short_name;
    rec.short_name_param = short_name_param;
    rec.constant = constant;
    rec.show_in_menu = show_in_menu;
    rec.show_in_obar = show_in_obar;
    rec.enabled = enabled;
    rec.new_segment = new_segment;
    rec.can_link = can_link;
    rec.is_link = is_link;
    rec.abstract = abstract;
    TakeHeldTexts(rec, FindItem(cmdId, false));
    return rec;
}

// Changes the held record in place and overwrites all three texts, so an empty argument clears its
// text. Returns null when the command is missing and throwIfMissing is false.
MenuItemRec* MenuItemHandler::SetItemTexts(int cmdId, const std::string& extra_text1, const std::string& extra_text2,
                                           const std::string& cmd_shortcut, bool throwIfMissing)
{
    MenuItemRec* rec = FindItem(cmdId, throwIfMissing);
    if (rec) {
        rec->extra_text1 = extra_text1;
        rec->extra_text2 = extra_text2;
        rec->cmd_shortcut = cmd_shortcut;
    }
    return rec;
}
