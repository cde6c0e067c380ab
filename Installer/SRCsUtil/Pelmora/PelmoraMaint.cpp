/*
 * Repairs the short names in COMMANDS and finds menu entries that are visible under a hidden
 * parent. UpdateShortNames first reads every row into memory with a copy of its record, then sorts
 * the rows into sibling groups and writes back just the changed ones in one transaction.
 * CollectVisibilityConflicts walks the menu tree with its own stack and puts its findings into the
 * caller's map.
 */
#include "PelmoraMaint.h"

#include "AppRightNames.h"
#include "DbDesc.h"
#include "KorExcept.h"
#include "MenuItemHndlr.h"
#include "MenuTransaction.h"
#include "PelmoraReport.h"
#include "RdzTable.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <tuple>
#include <vector>

using namespace appright;

namespace {

constexpr int32_t kLineNoFreeShortName = 412;

// The record copies are released with free, not delete, so they must come from malloc or its
// relatives.
struct FreeBlock {
    void operator()(void* p) const { std::free(p); }
};

// One row of COMMANDS with its whole record, rewritten from this copy.
struct ShortNameRow {
    int32_t app = 0, parent = 0, id = 0;
    std::string stored, name;
    std::unique_ptr<void, FreeBlock> image;
};

// Upper-casing has to come before MakeShortName, which drops small letters. With width 8, "Import
// data" becomes "IMPORTDATA" and is cut to "IMPORTDA"; a name with no usable character becomes
// "_".
std::string DerivedShortName(const std::string& name, size_t width)
{
    std::string text = name;
    // Only a to z matter: every byte from 128 up is dropped next.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    MakeShortName(text);
    if (text.size() >= width)
        text.resize(width);
    // A second empty name would have no last character to replace.
    if (text.empty())
        text.assign(1, '_');
    return text;
}

}  // namespace

// Small letters are dropped, not converted: "New_Item 2" gives "N_I2".
std::string MakeShortName(std::string& text)
{
    std::string kept;
    for (char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_')
            kept += c;
    text = kept;
    return text;
}

void UpdateShortNames(DbDesc* desc)
{
    RdzTable commands(desc, kCommands);
    RdzFld& shortName = commands.FieldByName(kCmdShortName);
    int length = shortName.GetFieldDesc().length;
    // One byte of the field length is not available for text, so a length of 9 allows 8
    // characters.
    size_t width = length > 1 ? static_cast<size_t>(length - 1) : 0;
    // Without an application column every row gets application 0, and the parent alone separates
    // the groups.
    bool hasAppId = commands.HasField(kAppId, false);

    std::vector<ShortNameRow> rows;
    if (commands.FindList("", 5)) {
        while (commands.NextInList()) {
            ShortNameRow row;
            row.app = hasAppId ? commands.FieldByName(kAppId).AsLong() : 0;
            row.parent = commands.FieldByName(kCmdCmdId).AsLong();
            row.id = commands.FieldByName(kCmdId).AsLong();
            row.stored = shortName.AsString();
            row.name = commands.FieldByName(kCmdName).AsString();
            void* image = nullptr;
            if (!desc->CopyRecBuffer(image, kCommands) || !image)
                throw std::bad_alloc();
            // From here the row owns the block, so it is freed even if a later row throws.
            row.image.reset(image);
            rows.push_back(std::move(row));
        }
    }
    // Siblings share the application and the parent; the first one keeps its name.
    std::stable_sort(rows.begin(), rows.end(), [](const ShortNameRow& a, const ShortNameRow& b) {
        // The id comes last in the order, so among equal names the row with the lowest CMD_ID is
        // the one that keeps its name.
        return std::tie(a.app, a.parent, a.id) < std::tie(b.app, b.parent, b.id);
    });
    commands.DefinePrimaryKey();

    MenuTransaction trans(commands, kTransShortNames);
    for (size_t first = 0; first < rows.size();) {
        size_t end = first;
        while (end < rows.size() && rows[end].app == rows[first].app && rows[end].parent == rows[first].parent)
            ++end;
        std::multiset<std::string> later;  // the names the following siblings hold now
        for (size_t i = first; i < end; ++i)
            later.insert(rows[i].stored);
        std::set<std::string> ended;  // the names the earlier siblings ended with
        auto taken = [&](const std::string& n) { return ended.count(n) != 0 || later.count(n) != 0; };

        for (size_t i = first; i < end; ++i) {
            ShortNameRow& row = rows[i];
            // Erasing through the iterator removes one entry; erasing by value would also remove
            // the equal names of later siblings. The find cannot fail, because the loop above
            // inserted every stored name of the group.
            later.erase(later.find(row.stored));
            std::string name = row.stored;
            bool changed = name.empty();
            if (changed)
                name = DerivedShortName(row.name, width);
            // A stored name yields only to an earlier sibling; a new one also to a later one.
            if (changed ? taken(name) : ended.count(name) != 0) {
                changed = true;
                std::string base = name;
                // Replaces the last character with "1", "2" and so on up to byte 255, 207 tries in
                // all, so the length never grows. Siblings "OPEN", "OPEN" and an empty one named
                // "Open" end as "OPEN", "OPE1" and "OPE2".
                for (int n = 1;; ++n) {
                    if (48 + n > 255)
                        throw KorExceptBaseArg(15, SourceLocation(kPelmoraSource, "NULL", kLineNoFreeShortName),
                                               StrVector(row.id) << base, nullptr);
                    name.back() = static_cast<char>(48 + n);
                    if (!taken(name))
                        break;
                }
            }
            if (changed) {
                // The saved record goes back into the buffer first, so that the row's other fields
                // are written with their own values and not those of the row last read.
                desc->SetRecBuffer(row.image.get(), kCommands);
                shortName.SetString(name);
                commands.ModRec(false);
            }
            ended.insert(name);
        }
        first = end;
    }
    // Reached only when every group got its names; an exception above leaves without committing.
    trans.Commit();
}

bool IsCommandsEmpty(DbDesc* desc)
{
    RdzTable commands(desc, "commands");
    return commands.GetCount() == 0;
}

// The result is in the map; the return value is true with or without conflicts.
bool CheckMenuVisibility(MenuItemHandler& tree, std::map<int, short>& conflicts)
{
    CollectVisibilityConflicts(tree, conflicts, nullptr);
    return true;
}

bool CollectVisibilityConflicts(MenuItemHandler& tree, std::map<int, short>& conflicts, MenuItemRec* parent)
{
    // Depth first without recursion: a child's entry goes in before those
    // found below it. A record is entered once, so looping chains end.
    struct Level {
        MenuItemRec* parent;
        std::vector<MenuItemRec*> children;
        size_t next = 0;
    };
    std::set<const MenuItemRec*> entered{parent};
    std::vector<Level> stack;
    auto enter = [&](MenuItemRec* p) {
        Level level{p, {}};
        tree.CollectChildren(p ? p->cmd_id : 0, level.children, false, false);
        stack.push_back(std::move(level));
    };
    enter(parent);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.children.size()) {
            stack.pop_back();
            continue;
        }
        // `next` moves on before enter is called, because its push_back can move the stack's
        // elements and leave `level` dangling.
        MenuItemRec* child = level.children[level.next++];
        if (const MenuItemRec* p = level.parent) {
            short flags = 0;
            if (child->show_in_menu && !p->show_in_menu)
                flags |= 1;
            if (child->show_in_obar && !p->show_in_obar)
                flags |= 2;
            // A child in both places under a parent shown only in the menu gets 2, and the parent
            // gets 66. Children of the root have no parent record and are not compared.
            if (flags) {
                conflicts.emplace(child->cmd_id, flags);
                conflicts.emplace(p->cmd_id, static_cast<short>(flags + 64));
            }
        }
        if (entered.insert(child).second)
            enter(child);
    }
    return true;
}
