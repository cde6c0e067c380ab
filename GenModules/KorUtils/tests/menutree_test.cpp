/*
 * Drives a command tree through adding, changing, removing, finding, walking, clearing and
 * copying, and compares the ids or texts that come out. Commands refer to their parent by id, with
 * 0 for the top level, and a parent need not be held; much of what is tested follows from that,
 * including orphans and loops. AddSeed builds the usual tree and Walk turns a child walk into a
 * list of ids. ProbeHandler adds snapshots, a consistency check and a record of calls, so tests
 * can also show that nothing else changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "MenuTree.h"

namespace {

using Texts = std::vector<std::string>;
using IdList = std::vector<int>;

// FILE > (OPEN, OLD > SUB, LNK%FILES%), FILES (constant, can link).
void AddSeed(MenuItemHandler& h)
{
    // The arguments are id, parent, short name, order and flags. Expected lists throughout the
    // tests rest on these ids and orders, so a change here moves many results.
    h.AddItem(Cmd(100, 0, "FILE", 1), true);
    h.AddItem(Cmd(101, 100, "OPEN", 1), true);
    h.AddItem(Cmd(102, 100, "OLD", 2), true);
    h.AddItem(Cmd(103, 102, "SUB", 1), true);
    // 43 = 32 + 8 + 2 + 1: can_link, show_in_menu, constant and enabled.
    h.AddItem(Cmd(104, 0, "FILES", 2, 43), true);
    // 73 = 64 + 8 + 1: is_link, show_in_menu and enabled.
    h.AddItem(Cmd(105, 100, "LNK%FILES%", 3, 73), true);
    // Two parameters belong to OLD and one to OPEN, so a test can see that removing OLD takes its
    // own and spares the other.
    h.AddParameter(Param(500, 102, "MODE"), true);
    h.AddParameter(Param(501, 102, "PATH"), true);
    h.AddParameter(Param(502, 101, "FORMAT"), true);
}

// Works for any parent id, held or not. Unsorted results come in the order the children are filed,
// sorted ones by cmd_order.
IdList Walk(MenuItemHandler& h, int parent, bool sorted, bool recursive)
{
    std::vector<MenuItemRec*> out;
    h.CollectChildren(parent, out, sorted, recursive);
    return Ids(out);
}

// One long script: each step builds on the state left by the steps before it, so inserting or
// moving one changes the expected lists further down.
TEST(MenuTree, ScriptOfChangesThroughEveryFindAndWalk)
{
    ProbeHandler h;
    AddSeed(h);
    // Equal orders keep the order of adding.
    h.AddItem(Cmd(106, 100, "NEW", 2), true);
    // The orders are 1, 2, 2, 3. OLD and NEW tie at 2, and OLD was added first.
    EXPECT_EQ(Walk(h, 100, true, false), (IdList{101, 102, 106, 105}));
    h.AddItem(Cmd(107, 104, "SAVE", 5), true);

    // Re-parent: OPEN goes last among the children of FILES.
    MenuItemRec open = *h.FindItem(101, true);
    MenuItemRec* const openAddress = h.FindItem(101, true);
    // This edits a copy; the tree changes only when the copy goes through UpdateItem, which also
    // has to re-file the command under its new parent.
    open.cmd_cmd_id = 104;
    EXPECT_TRUE(h.UpdateItem(open, true));
    // An update writes into the record already held, so pointers that callers keep stay good.
    EXPECT_EQ(h.FindItem(101, true), openAddress);
    EXPECT_EQ(Walk(h, 104, false, false), (IdList{107, 101}));
    // Sorting puts OPEN (order 1) before SAVE (order 5), although it was filed last.
    EXPECT_EQ(Walk(h, 104, true, false), (IdList{101, 107}));

    // Rename and re-order.
    MenuItemRec old = *h.FindItem(102, true);
    // The name is stored both raw and split, and a rename has to change the two together.
    old.short_name = old.cmd_shortname = "ARCHIVE";
    EXPECT_TRUE(h.UpdateItem(old, true));
    MenuItemRec added = *h.FindItem(106, true);
    added.cmd_order = 0;
    EXPECT_TRUE(h.UpdateItem(added, true));
    // Entry points are put together from the ancestors on each call, so SUB shows its parent's new
    // name at once.
    EXPECT_EQ(h.GetEntryPoint(103, 0, true, false), "FILE.ARCHIVE.SUB");
    EXPECT_EQ(h.FindItemByEntryPoint("FILE.OLD", false, false), nullptr);
    std::vector<MenuItemRec*> named;
    EXPECT_FALSE(h.FindItemsByShortName("OLD", named));

    // Remove a parent: its child stays, filed under the removed id.
    EXPECT_TRUE(h.RemoveItem(102, true));
    // Parameter 500 goes with its command, while 502 belongs to OPEN and stays.
    EXPECT_EQ(h.FindParameter(500, false), nullptr);
    EXPECT_NE(h.FindParameter(502, false), nullptr);
    EXPECT_EQ(Walk(h, 102, false, false), (IdList{103}));
    // The error names the missing parent 102, not the command 103 that was asked about.
    EXPECT_EQ(MenuRaised([&] { h.GetEntryPoint(103, 0, false, false); }), (MenuError{900, {"102"}}));
    h.ExpectConsistent();

    // Finds.
    EXPECT_EQ(h.FindChild(100, "NEW", true, false)->cmd_id, 106);
    // With the last flag set, the name is compared in its raw form with the parameter; without it,
    // "LNK" is enough.
    EXPECT_EQ(h.FindChild(100, "LNK%FILES%", true, true)->cmd_id, 105);
    EXPECT_EQ(h.FindChild(100, "LNK", true, false)->cmd_id, 105);
    // The path is read relative to command 104, so it does not name FILES itself.
    EXPECT_EQ(h.FindItemByPath("open", 104, true, false)->cmd_id, 101);
    EXPECT_EQ(h.FindItemByEntryPoint("files.open", true, false)->cmd_id, 101);
    EXPECT_EQ(h.GetEntryPoint(101, 0, true, false), "FILES.OPEN");
    // The second argument is the ancestor to stop at, and its name is still part of the result.
    // Stopping at 104 gives "FILES.OPEN", stopping at 101 gives just "OPEN".
    EXPECT_EQ(h.GetEntryPoint(101, 104, true, false), "FILES.OPEN");
    EXPECT_EQ(h.GetEntryPoint(101, 101, true, false), "OPEN");
    EXPECT_EQ(h.GetEntryPoint(105, 0, true, true), "FILE.LNK%FILES%");
    EXPECT_TRUE(h.FindItemsByShortName("OPEN", named));
    EXPECT_EQ(Ids(named), (IdList{101}));
    MenuItemRec* found = nullptr;
    // The third argument is the command that wants the name. OPEN may keep its own name, but for
    // 999 the name is taken and found points to the holder. A free name sets found back to null.
    EXPECT_TRUE(h.IsChildNameAvailable(104, "OPEN", 101, &found));
    EXPECT_FALSE(h.IsChildNameAvailable(104, "OPEN", 999, &found));
    EXPECT_EQ(found, openAddress);
    EXPECT_TRUE(h.IsChildNameAvailable(104, "CLOSE", 999, &found));
    EXPECT_EQ(found, nullptr);

    // Walks.
    EXPECT_EQ(Walk(h, 0, false, true), (IdList{100, 105, 106, 104, 107, 101}));
    // Each parent comes before its children, and sorting applies among siblings: NEW (0) before
    // LNK (3), then FILES with OPEN (1) before SAVE (5). SUB is absent because its parent 102 is
    // gone and no walk from the top reaches it.
    EXPECT_EQ(Walk(h, 0, true, true), (IdList{100, 106, 105, 104, 101, 107}));
    // The 7 shows that ids are appended to what the vector holds, not written over it.
    IdList ids{7};
    EXPECT_TRUE(h.CollectDescendantIds(100, ids, true, true));
    EXPECT_EQ(ids, (IdList{7, 106, 105}));
    Texts entries;
    EXPECT_TRUE(h.CollectChildEntryPoints(0, entries, true, true));
    // Entry points leave out the parameter here, so LNK%FILES% appears as "FILE.LNK".
    EXPECT_EQ(entries, (Texts{"FILE", "FILE.NEW", "FILE.LNK", "FILES", "FILES.OPEN", "FILES.SAVE"}));
    entries.clear();
    EXPECT_TRUE(h.CollectChildEntryPointsByEntryPoint("files", entries, false, false, false));
    EXPECT_EQ(entries, (Texts{"FILES.SAVE", "FILES.OPEN"}));
    std::vector<MenuItemRec*> out;
    EXPECT_TRUE(h.CollectChildrenByEntryPoint("NOWHERE", out, false, false, false));
    // An entry point that cannot be resolved stands for the top level instead of giving an empty
    // result.
    EXPECT_EQ(Ids(out), (IdList{100, 104}));
    ids.clear();
    EXPECT_TRUE(h.CollectDescendantIdsByEntryPoint("FILES", ids, true, false, false));
    EXPECT_EQ(ids, (IdList{101, 107}));

    EXPECT_TRUE(h.CollectAncestors(101, out, 0, true, true));
    EXPECT_EQ(Ids(out), (IdList{104, 101}));
    // FILES has no ancestors and does not ask to be included, so the answer is false and the
    // earlier entries in out are cleared.
    EXPECT_FALSE(h.CollectAncestors(104, out, 0, false, true));
    EXPECT_TRUE(out.empty());
    ids.clear();
    EXPECT_TRUE(h.CollectAncestorIds(101, ids, 0, true, true));
    EXPECT_EQ(ids, (IdList{104, 101}));
    ids.clear();
    EXPECT_TRUE(h.CollectGrantableAncestorIds(101, ids, 0, true, true));  // FILES is constant
    // Constant commands are left out of this list, so of FILES and OPEN only OPEN remains.
    EXPECT_EQ(ids, (IdList{101}));
    // A walk into a vector that holds entries answers true without results of its own.
    out.assign(1, openAddress);
    EXPECT_TRUE(h.CollectChildren(107, out, false, true));
}

// Checks code and arguments of each error: 900 when a command or child is not held, 901 when an id
// is already taken, 903 when a path cannot be resolved. Paths are reported as the caller wrote
// them, before any change of case.
TEST(MenuTree, ErrorsCarryTheirArguments)
{
    ProbeHandler h;
    AddSeed(h);
    h.RemoveItem(102, true);  // 103 keeps a parent that is not held
    MenuItemRec missing = Cmd(999, 0, "X");
    MenuItemRec dup = Cmd(100, 0, "DUP");
    struct Case {
        const char* what;
        std::function<void()> call;
        MenuError error;
    };
    const std::vector<Case> cases = {
        {"FindItem", [&] { h.FindItem(999, true); }, {900, {"999"}}},
        {"FindItems", [&] { std::vector<MenuItemRec*> o; h.FindItems({100, 999}, o, true); }, {900, {"999"}}},
        {"UpdateItem", [&] { h.UpdateItem(missing, true); }, {900, {"999"}}},
        {"RemoveItem", [&] { h.RemoveItem(999, true); }, {900, {"999"}}},
        {"FindChild", [&] { h.FindChild(100, "NOPE", true, false); }, {900, {"100", "NOPE"}}},
        {"GetEntryPoint", [&] { h.GetEntryPoint(103, 0, false, false); }, {900, {"102"}}},
        {"AddItem", [&] { h.AddItem(dup, true); }, {901, {"DUP"}}},
        {"FindItemByEntryPoint", [&] { h.FindItemByEntryPoint("file.nope", true, false); }, {903, {"file.nope"}}},
        {"FindItemByPath", [&] { h.FindItemByPath("a.b", 100, true, false); }, {903, {"a.b"}}},
    };
    // Taken after the seed and the removal, so that the comparisons below show that neither a
    // raised error nor a quiet miss changes the tree.
    const auto before = h.Take();
    for (const Case& c : cases)
        EXPECT_EQ(MenuRaised(c.call), c.error) << c.what;
    EXPECT_EQ(h.Take(), before);

    // Without the flag the same misses answer quietly.
    std::vector<MenuItemRec*> o;
    EXPECT_EQ(h.FindItem(999, false), nullptr);
    // Ids that are not held are skipped, and one hit is enough for true.
    EXPECT_TRUE(h.FindItems({999, 101}, o, false));
    EXPECT_EQ(Ids(o), (IdList{101}));
    EXPECT_FALSE(h.UpdateItem(missing, false));
    EXPECT_FALSE(h.RemoveItem(999, false));
    EXPECT_EQ(h.AddItem(dup, false), nullptr);
    // The refused duplicate must not overwrite the command that already has the id.
    EXPECT_EQ(h.FindItem(100, true)->short_name, "FILE");
    EXPECT_EQ(h.GetEntryPoint(999, 0, false, false), "");
    EXPECT_EQ(h.Take(), before);
}

// Without raw, the text asked for is upper-cased but held names are compared as they stand. "Edit"
// becomes "EDIT" and cannot match the held "Edit", and "open" finds 9 ("OPEN"), not 8 ("Open").
// Empty parts count as names: "FILE..OPEN" goes from 1 through the unnamed 3 to 5, and "FILE."
// ends on 3.
TEST(MenuTree, EntryPointFindsTable)
{
    MenuItemHandler h;
    h.AddItem(Cmd(1, 0, "FILE"), true);
    h.AddItem(Cmd(2, 1, "OPEN"), true);
    h.AddItem(Cmd(3, 1, ""), true);
    h.AddItem(Cmd(5, 3, "OPEN"), true);
    h.AddItem(Cmd(6, 0, "Edit"), true);
    h.AddItem(Cmd(7, 1, "LNK%FILES%"), true);
    h.AddItem(Cmd(8, 0, "Open"), true);
    h.AddItem(Cmd(9, 0, "OPEN"), true);  // a sibling that differs only in case
    struct Case {
        std::string entry;
        bool raw;
        int expected;  // 0: not found
    };
    const std::vector<Case> cases = {
        {"file.open", false, 2}, {"Edit", false, 0},   {"edit", false, 0},          {"FILE..OPEN", false, 5},
        {"FILE.", false, 3},     {"FILE.LNK", false, 7}, {"file.lnk%files%", true, 7}, {"FILE.LNK", true, 0},
        {"open", false, 9},
    };
    for (const Case& c : cases) {
        const MenuItemRec* rec = h.FindItemByEntryPoint(c.entry, false, c.raw);
        EXPECT_EQ(rec ? rec->cmd_id : 0, c.expected) << c.entry;
    }
    // An empty entry point gives null and does not raise, even with the raise flag on. A default
    // MenuError is what MenuRaised returns when nothing was raised.
    EXPECT_EQ(MenuRaised([&] { EXPECT_EQ(h.FindItemByEntryPoint("", true, false), nullptr); }), MenuError{});
}

// A command survives when it and all its ancestors are constant. In the first case E is constant
// (flags 11) but goes because B above it (flags 9) is not; in the last, B goes along with its
// parent A.
TEST(MenuTree, ClearKeepingConstantCommands)
{
    struct Case {
        const char* name;
        std::vector<MenuItemRec> recs;
        IdList kept;
    };
    const std::vector<Case> cases = {
        {"constant top",
         {Cmd(1, 0, "A", 1, 11), Cmd(2, 1, "B", 1, 9), Cmd(3, 2, "E", 1, 11), Cmd(4, 0, "D", 1, 9)},
         {1}},
        {"constant chain", {Cmd(1, 0, "A", 1, 11), Cmd(2, 1, "B", 1, 11), Cmd(3, 0, "D", 1, 9)}, {1, 2}},
        {"nothing constant", {Cmd(1, 0, "A", 1, 9), Cmd(2, 1, "B", 1, 11)}, {}},
    };
    for (const Case& c : cases) {
        ProbeHandler h;
        for (const MenuItemRec& r : c.recs) {
            h.AddItem(r, true);
            // Parameter ids are ten times the command id, so the survivors can be compared with
            // the same list as the commands.
            h.AddParameter(Param(r.cmd_id * 10, r.cmd_id, "P"), true);
        }
        h.AddModuleName(9, "MOD", true);
        h.AddIcon(MenuIconRec(), true);
        // Switched on after the setup, so that calls holds nothing but what Clear does.
        h.recording = true;
        h.Clear(true);
        IdList held, params;
        for (const MenuItemRec& r : c.recs) {
            if (h.ItemExists(r.cmd_id))
                held.push_back(r.cmd_id);
            if (h.ParameterExists(r.cmd_id * 10))
                params.push_back(r.cmd_id);
        }
        EXPECT_EQ(held, c.kept) << c.name;
        EXPECT_EQ(params, c.kept) << c.name;
        EXPECT_EQ(h.IsEmpty(), c.kept.empty()) << c.name;
        // Modules and icons stay in this mode, even when no command is left.
        EXPECT_TRUE(h.ModuleExists(9)) << c.name;
        EXPECT_TRUE(h.IconExists(-1)) << c.name;
        // Removal goes through the overridable operation, one call per command.
        EXPECT_EQ(h.calls.size(), c.recs.size() - c.kept.size()) << c.name;
        for (const auto& call : h.calls)
            EXPECT_EQ(call.what, "remove");
        h.ExpectConsistent();
    }
}

TEST(MenuTree, ClearEmptiesEverythingButLanguageAndOpened)
{
    ProbeHandler h;
    AddSeed(h);
    h.AddModuleName(9, "MOD", true);
    h.AddIcon(MenuIconRec(), true);
    h.SetLanguageCode("EN");
    h.SetOpened(true);
    h.Clear(false);
    // Comparing with an empty snapshot covers all that Take records in one step; language and
    // opened state are checked separately.
    EXPECT_EQ(h.Take(), ProbeHandler::Snapshot{});
    EXPECT_EQ(h.GetLanguage(), "EN");
    EXPECT_TRUE(h.IsOpened());
    EXPECT_TRUE(h.IsEmpty());
}

// Every result of a walk over a looping chain, each record at most once.
void ExpectOnce(const IdList& ids)
{
    std::set<int> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size());
}

// Runs the climbing and descending operations over parent loops, where a walk that kept no track
// of visited records would not end. Results are checked in full where their order is fixed, and
// otherwise for repeats or an upper limit.
TEST(MenuTree, LoopingParentChainsEndEveryWalk)
{
    struct Case {
        const char* name;
        std::vector<MenuItemRec> recs;
        int start;
        int loopId;            // the id GetEntryPoint raises
        IdList ancestors;      // CollectAncestors with the command, no throw
        IdList descendants;    // sorted, recursive
    };
    // In the three-cycle the climb from 31 goes to 30, then 32, and would return to 31. Written
    // from the top down with the command last, that is 32, 30, 31. Going down from 31 reaches 32,
    // 30 and then 31 itself, the same list.
    const std::vector<Case> cases = {
        {"own parent", {Cmd(10, 10, "SELF")}, 10, 10, {10}, {10}},
        {"two-cycle", {Cmd(20, 21, "A"), Cmd(21, 20, "B")}, 20, 20, {21, 20}, {21, 20}},
        {"three-cycle below a top", {Cmd(1, 0, "TOP"), Cmd(30, 32, "A"), Cmd(31, 30, "B"), Cmd(32, 31, "C")},
         31, 31, {32, 30, 31}, {32, 30, 31}},
    };
    for (const Case& c : cases) {
        ProbeHandler h;
        for (const MenuItemRec& r : c.recs)
            h.AddItem(r, true);
        EXPECT_EQ(MenuRaised([&] { h.GetEntryPoint(c.start, 0, false, false); }), (MenuError{900, {std::to_string(c.loopId)}}))
            << c.name;
        std::vector<MenuItemRec*> out;
        // The last argument decides what a loop does: false ends the climb and keeps what was
        // found, true raises 900, as the next check shows.
        h.CollectAncestors(c.start, out, 0, true, false);
        EXPECT_EQ(Ids(out), c.ancestors) << c.name;
        EXPECT_EQ(MenuRaised([&] { h.CollectAncestors(c.start, out, 0, true, true); }).code, 900) << c.name;
        IdList ids;
        h.CollectAncestorIds(c.start, ids, 0, false, false);
        ExpectOnce(ids);
        ids.clear();
        h.CollectGrantableAncestorIds(c.start, ids, 0, true, false);
        ExpectOnce(ids);
        EXPECT_EQ(Walk(h, c.start, true, true), c.descendants) << c.name;
        ids.clear();
        h.CollectDescendantIds(c.start, ids, false, true);
        ExpectOnce(ids);
        EXPECT_EQ(ids.size(), c.descendants.size()) << c.name;
        Texts entries;
        // The ids can be listed, but a full entry point for them cannot be finished inside a loop,
        // so this form raises.
        EXPECT_EQ(MenuRaised([&] { h.CollectChildEntryPoints(c.start, entries, true, true); }).code, 900) << c.name;
        entries.clear();
        // Looping commands hang below one another and not below 0, so a walk from the top does not
        // enter the loop.
        h.CollectChildEntryPoints(0, entries, false, true);
        EXPECT_LE(entries.size(), c.recs.size()) << c.name;
        h.recording = true;
        EXPECT_TRUE(h.EnableItem(c.start, true, 1, 1, false, true));
        // The limit is loose, 5 calls for the two-cycle; it is there to catch a walk that goes
        // round again.
        EXPECT_LE(h.calls.size(), 2 * c.recs.size() + 1) << c.name;
        h.calls.clear();
        h.Clear(true);
        // Clear has to remove looping commands too, although they cannot be reached from the top
        // level.
        EXPECT_TRUE(h.IsEmpty()) << c.name;
    }
}

// Id 0 also means the top level, so a command with id 0 and parent 0 looks like its own parent. It
// must be listed once and must not send the walk round again.
TEST(MenuTree, CommandZeroUnderTheTopLevelAndAMoveBelowItsOwnDescendant)
{
    ProbeHandler h;
    h.AddItem(Cmd(0, 0, "ZERO", 1, 11), true);
    AddSeed(h);
    EXPECT_EQ(Walk(h, 0, true, true), (IdList{0, 100, 101, 102, 103, 105, 104}));
    Texts entries;
    h.CollectChildEntryPoints(0, entries, false, true);
    // ZERO plus the six commands of the seed.
    EXPECT_EQ(entries.size(), 7u);
    h.Clear(true);  // ZERO and FILES are constant tops
    // FILE is not constant, so it goes with everything below it.
    EXPECT_EQ(Walk(h, 0, false, true), (IdList{0, 104}));

    ProbeHandler m;
    AddSeed(m);
    MenuItemRec file = *m.FindItem(100, true);
    file.cmd_cmd_id = 103;  // FILE under its own grandchild SUB
    m.UpdateItem(file, true);
    // The loop is now SUB, OLD, FILE and back to SUB, and the error names 103, where the climb
    // closes.
    EXPECT_EQ(MenuRaised([&] { m.GetEntryPoint(103, 0, false, false); }), (MenuError{900, {"103"}}));
    // Stopping at OLD ends the climb before it goes round, so part of a looping chain can still be
    // named.
    EXPECT_EQ(m.GetEntryPoint(103, 102, false, false), "OLD.SUB");
    EXPECT_EQ(Walk(m, 0, false, true), (IdList{104}));
    // FILE turns up as the child of SUB, but its children are not listed a second time; LNK
    // follows as the last direct child.
    EXPECT_EQ(Walk(m, 100, true, true), (IdList{101, 102, 103, 100, 105}));
    // FILE no longer hangs from the top level, so its old entry point does not resolve.
    EXPECT_EQ(m.FindItemByEntryPoint("FILE", false, false), nullptr);
}

TEST(MenuTree, AssignmentCopiesCommandsParametersAndModules)
{
    ProbeHandler h;
    AddSeed(h);
    // Its order 0 would sort it first, so a copy that filed commands by cmd_order instead of by
    // adding would be noticed.
    h.AddItem(Cmd(50, 0, "EARLY", 0), true);  // added last, kept last
    h.AddModuleName(9, "SALESMOD", true);
    MenuIconRec icon;
    icon.ico_id = 1;
    h.AddIcon(icon, true);
    h.SetLanguageCode("DE");
    h.SetOpened(true);

    ProbeHandler copy;
    // Assignment must drop what the target held before.
    copy.AddItem(Cmd(7, 0, "GONE"), true);
    copy = h;
    auto expected = h.Take();
    // Icons are not copied, so they are taken out of the expected snapshot.
    expected.icons.clear();
    EXPECT_EQ(copy.Take(), expected);
    EXPECT_TRUE(*copy.FindItem(105, true) == *h.FindItem(105, true));
    // The records are equal but live at other addresses: each handler has its own.
    EXPECT_NE(copy.FindItem(105, true), h.FindItem(105, true));
    // Language and opened state do not travel with the copy either.
    EXPECT_EQ(copy.GetLanguage(), "");
    EXPECT_FALSE(copy.IsOpened());

    const ProbeHandler built(h);
    EXPECT_EQ(built.Take(), expected);

    const auto before = h.Take();
    ProbeHandler& same = h;
    // Since assignment replaces the target's content, assigning a handler to itself must not empty
    // it before reading from it.
    h = same;
    EXPECT_EQ(h.Take(), before);
    EXPECT_EQ(h.FindItem(102, true)->short_name, "OLD");
    h.ExpectConsistent();
}

}  // namespace
