// Text search with its scope, start and wrap; the relationship and
// duplicate-name queries; records built from loose fields.
#include "MenuTree.h"

namespace {

// kNone stands both for "no start given" and for "nothing found", because 0 is not the id of a
// command in this fixture.
enum : int { kNone = 0, kOpen = 1, kClose = 2, kOptions = 3, kExit = 4, kSub = 5 };

// Gives each test a fresh tree with OPEN, CLOSE, OPTIONS and EXIT at the top level and SUB below
// CLOSE. The order of adding matters: searches that begin after a start command depend on which
// commands follow it.
class MenuSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const MenuItemRec& r : {Cmd(kOpen, 0, "OPEN"), Cmd(kClose, 0, "CLOSE"), Cmd(kOptions, 0, "OPTIONS"),
                                     Cmd(kExit, 0, "EXIT"), Cmd(kSub, kClose, "SUB")})
            tree.AddItem(r, true);
    }
    MenuItemHandler tree;
};

// Runs each case through both search forms, with the scope at the top level and no recursion.
// Plain text matches as a prefix: "OP" finds OPEN, but as a whole word it finds nothing. With a
// start, the search begins behind it, so "OP" from CLOSE finds OPTIONS. From OPTIONS it finds
// nothing, unless wrap carries it round to OPEN or includeStart lets OPTIONS itself count.
TEST_F(MenuSearch, FindsByPrefixWordPatternCaseAndStart)
{
    struct Case {
        const char* text;
        bool wildcard, wholeWord, ignoreCase, wrap, includeStart;
        int start, found;
    } cases[] = {
        {"OP", false, false, false, false, false, kNone, kOpen},
        {"OP", false, true, false, false, false, kNone, kNone},
        {"open", false, false, true, false, false, kNone, kOpen},
        {"open", false, false, false, false, false, kNone, kNone},
        {"O*S", true, false, false, false, false, kNone, kOptions},
        {"?PEN", true, false, false, false, false, kNone, kOpen},
        {"?pen", true, false, true, false, false, kNone, kOpen},
        {"OP", false, false, false, false, false, kClose, kOptions},
        {"OP", false, false, false, false, false, kOptions, kNone},
        {"OP", false, false, false, true, false, kOptions, kOpen},
        {"OP", false, false, false, false, true, kOptions, kOptions},
        // The start is the last candidate: the second pass still runs.
        {"OP", false, false, false, true, false, kExit, kOpen},
        {"EX", false, false, false, true, false, kExit, kExit},
        // Held, but deeper than the scope reaches.
        {"OP", false, false, false, false, false, kSub, kNone},
        {"OP", false, false, false, true, false, kSub, kNone},
        // A start that is not held is dropped.
        {"OP", false, false, false, false, false, 999, kOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
        // The literal false after includeStart is the recursive switch. It keeps SUB out of reach,
        // which is why a start at kSub finds nothing even with wrap on.
        MenuItemRec* r = tree.FindItemByText(c.text, &MenuItemRec::short_name, false, 0, c.start, c.includeStart,
                                             false, c.wildcard, c.wholeWord, c.wrap, c.ignoreCase, nullptr);
        EXPECT_EQ(r ? r->cmd_id : kNone, c.found);
        // The null entry checks that the list form empties its output first. If it stayed, all[0]
        // would be null and reading its id would crash.
        std::vector<MenuItemRec*> all{nullptr};
        tree.FindItemsByText(c.text, all, &MenuItemRec::short_name, false, 0, c.start, c.includeStart, false,
                             c.wildcard, c.wholeWord, c.wrap, c.ignoreCase, nullptr, nullptr);
        // The first entry of the list must be the command the single form returned, so both forms
        // have to agree on start and wrap.
        EXPECT_EQ(all.empty() ? kNone : all[0]->cmd_id, c.found);
    }
}

// Covers what the list form returns beyond its first hit, and how the parent argument limits the
// search.
TEST_F(MenuSearch, ListFormWrapsAlwaysAndScopesBelowAParent)
{
    std::vector<MenuItemRec*> out;
    // Every command holding an O, starting after OPTIONS: EXIT has none, then the wrap.
    EXPECT_TRUE(tree.FindItemsByText("*O*", out, &MenuItemRec::short_name, false, 0, kOptions, false, true, true,
                                     false, true, false, nullptr, nullptr));
    // OPTIONS is the start and was not to be included, yet the wrapped pass ends on it, so it
    // comes last.
    EXPECT_EQ(Ids(out), (std::vector<int>{kOpen, kClose, kOptions}));
    // Recursive scope: SUB is reached; a start outside the given parent is dropped.
    EXPECT_TRUE(tree.FindItemsByText("S", out, &MenuItemRec::short_name, false, 0, 0, false, true, false, false,
                                     false, false, nullptr, nullptr));
    // CLOSE also holds an S, but without wildcards the text has to match from the beginning of the
    // name.
    EXPECT_EQ(Ids(out), (std::vector<int>{kSub}));
    EXPECT_TRUE(tree.FindItemsByText("S", out, &MenuItemRec::short_name, false, kClose, kOpen, false, false, false,
                                     false, false, false, nullptr, nullptr));
    // OPEN is held but does not lie below CLOSE, so the search runs from the first child as if no
    // start were given.
    EXPECT_EQ(Ids(out), (std::vector<int>{kSub}));
    // A parent that is not held stands for the top level.
    EXPECT_NE(tree.FindItemByText("EXIT", &MenuItemRec::short_name, false, 777, 0, false, false, false, false, false,
                                  false, nullptr),
              nullptr);
}

// The last argument points to two counters: [0] counts names equal to the text, [1] names that
// hold it as one word among others. "OPEN" is whole, "OPEN FILE" is partial, and "OPENED" is no
// match because the word runs on.
TEST(MenuSearchCounts, WholeWordCountsWholeAndPartialMatchesWithoutReset)
{
    MenuItemHandler tree;
    tree.AddItem(Cmd(1, 0, "OPEN"), true);
    tree.AddItem(Cmd(2, 0, "OPEN FILE"), true);
    tree.AddItem(Cmd(3, 0, "OPENED"), true);
    // The search adds to these and does not zero them, so a caller has to initialise them.
    int counts[2] = {0, 0};
    std::vector<MenuItemRec*> out;
    EXPECT_TRUE(tree.FindItemsByText("OPEN", out, &MenuItemRec::short_name, false, 0, 0, false, false, false, true,
                                     false, false, nullptr, counts));
    EXPECT_EQ(Ids(out), (std::vector<int>{1, 2}));
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    // The same two commands match again without regard to case, so each counter goes from 1 to 2.
    tree.FindItemsByText("open", out, &MenuItemRec::short_name, false, 0, 0, false, false, false, true, false, true,
                         nullptr, counts);
    EXPECT_EQ(counts[0], 2);
    EXPECT_EQ(counts[1], 2);
    // Another field: the names read "OPEN FILE name" and so on.
    EXPECT_EQ(tree.FindItemByText("OPENED n", &MenuItemRec::cmd_name, false, 0, 0, false, false, false, false, false,
                                  false, nullptr)->cmd_id,
              3);
}

// Uses the fixture's tree first, then adds a command whose parent is not held to show how paths
// and child lookups cope with the gap.
TEST_F(MenuSearch, RelationshipQueries)
{
    // The flag chooses between "at least one has children" (false) and "all have children" (true).
    // For an empty list the first is false and the second true. Of OPEN and CLOSE, CLOSE alone has
    // a child, so that pair gives the opposite answers.
    EXPECT_FALSE(tree.HasChildrenOf({}, false));
    EXPECT_TRUE(tree.HasChildrenOf({}, true));
    EXPECT_TRUE(tree.HasChildrenOf({kOpen, kClose}, false));
    EXPECT_FALSE(tree.HasChildrenOf({kOpen, kClose}, true));
    EXPECT_TRUE(tree.HasParent(kSub));
    // CLOSE sits under id 0, the top level, which does not count as a parent.
    EXPECT_FALSE(tree.HasParent(kClose));
    EXPECT_TRUE(tree.IsDescendantOfEntryPoint("close", kSub, false));
    EXPECT_FALSE(tree.IsDescendantOfEntryPoint("OPEN", kSub, true));

    // The parent is not held: the command alone; not held itself: out untouched.
    tree.AddItem(Cmd(20, 99, "ORPHAN"), true);
    tree.AddItem(Cmd(21, 20, "LEAF"), true);
    std::vector<MenuItemRec*> path;
    EXPECT_TRUE(tree.GetItemPath(21, path, false));
    // Paths run from the topmost held ancestor down to the command. The unknown parent 99 ends the
    // climb without an error.
    EXPECT_EQ(Ids(path), (std::vector<int>{20, 21}));
    // Removing 20 does not remove or re-parent LEAF, which goes on naming 20 as its parent.
    tree.RemoveItem(20, true);
    EXPECT_TRUE(tree.GetItemPath(21, path, false));
    EXPECT_EQ(Ids(path), (std::vector<int>{21}));
    EXPECT_FALSE(tree.GetItemPath(20, path, false));
    EXPECT_EQ(Ids(path), (std::vector<int>{21}));
    EXPECT_EQ(MenuRaised([&] { tree.GetItemPath(20, path, true); }).code, 900);
    // Children are looked up by the parent id they carry, so 20 still has one although it is no
    // longer held itself.
    EXPECT_TRUE(tree.HasChildren(20));
}

// The text asked for is upper-cased before comparing. The id is a command to leave out, so that
// one being edited does not clash with itself; -1 leaves out none.
TEST(MenuQueries, DuplicateNamesUpperCaseAndLeaveOutTheCommandItself)
{
    MenuItemHandler tree;
    tree.AddItem(Cmd(12, 0, "OPEN"), true);
    // 41 = 32 + 8 + 1: can_link, show_in_menu and enabled. The link name queries look at can_link
    // commands, so FILES is found there and OPEN is not.
    tree.AddItem(Cmd(13, 0, "FILES", 1, 41), true);  // can_link
    EXPECT_FALSE(tree.ShortNameExists("open", 12));
    EXPECT_TRUE(tree.ShortNameExists("open", -1));
    EXPECT_FALSE(tree.ChildShortNameExists(13, "open", -1));
    EXPECT_TRUE(tree.ChildShortNameExists(0, "open", 13));
    EXPECT_TRUE(tree.LinkNameExists("files", -1));
    EXPECT_FALSE(tree.LinkNameExists("open", -1));
    tree.AddItem(Cmd(30, 13, "OPEN"), true);
    // Leaving out 12 no longer helps, since 30 now carries the same name under another parent.
    EXPECT_TRUE(tree.ShortNameExists("open", 12));
}

// A child that fails the test is skipped together with everything below it. E is constant but
// hangs below B, which is not, so the walk from the top yields A and F alone.
TEST(MenuQueries, FlagWalkStopsBelowAChildThatDoesNotMatch)
{
    MenuItemHandler tree;
    // 11 = enabled, constant, show_in_menu; 9 = not constant.
    tree.AddItem(Cmd(1, 0, "A", 1, 11), true);
    tree.AddItem(Cmd(2, 1, "B", 1, 9), true);
    tree.AddItem(Cmd(3, 2, "E", 1, 11), true);
    tree.AddItem(Cmd(4, 1, "F", 2, 11), true);
    tree.AddItem(Cmd(5, 0, "D", 2, 9), true);
    std::vector<MenuItemRec*> out;
    EXPECT_TRUE(tree.CollectChildrenByFlag(0, &MenuItemRec::constant, 1, out, true));
    EXPECT_EQ(Ids(out), (std::vector<int>{1, 4}));
    out.clear();
    EXPECT_TRUE(tree.CollectChildrenByFlag(0, &MenuItemRec::constant, 0, out, false));
    EXPECT_EQ(Ids(out), (std::vector<int>{5}));
}

// AddItem accepts parent ids that form a loop, so each walk has to notice a record it has already
// seen. In the two-cycle, going down from 20 reaches 21, then 20 itself, and ends there.
TEST(MenuQueries, SearchesAndFlagWalksEndOnLoopingParentChains)
{
    using IdList = std::vector<int>;
    struct Case {
        const char* name;
        std::vector<MenuItemRec> recs;
        int scope;       // the parent searched below, recursively
        IdList below;    // each record once, in pre-order
        IdList path;     // GetItemPath of the scope
    } cases[] = {
        {"own parent", {Cmd(10, 10, "SELF")}, 10, {10}, {10}},
        {"two-cycle", {Cmd(20, 21, "A"), Cmd(21, 20, "B")}, 20, {21, 20}, {21, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuItemHandler tree;
        for (const MenuItemRec& r : c.recs)
            tree.AddItem(r, true);
        std::vector<MenuItemRec*> out;
        EXPECT_TRUE(tree.CollectChildrenByFlag(c.scope, &MenuItemRec::enabled, 1, out, true));
        EXPECT_EQ(Ids(out), c.below);
        EXPECT_TRUE(tree.FindItemsByText("*", out, &MenuItemRec::short_name, false, c.scope, 0, false, true, true,
                                         false, false, false, nullptr, nullptr));
        EXPECT_EQ(Ids(out), c.below);
        // Wrapping from the last one found comes round to the first.
        MenuItemRec* next = tree.FindItemByText("*", &MenuItemRec::short_name, false, c.scope, c.below.back(), false,
                                                true, true, false, true, false, nullptr);
        // Stops here on a miss, as the next line reads through the pointer.
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->cmd_id, c.below.front());
        // Inside a loop a command is its own descendant.
        EXPECT_TRUE(tree.IsDescendant(c.scope, c.scope, true));
        EXPECT_TRUE(tree.GetItemPath(c.scope, out, false));
        EXPECT_EQ(Ids(out), c.path);
    }
}

// MakeItemRec has a form that takes the flags as one mask and a form that takes them one by one.
// Both look up the id in the tree and carry over the extra texts and shortcut when it is held.
TEST(MenuQueries, RecordsFromLooseFieldsKeepTheHeldTexts)
{
    MenuItemHandler tree;
    tree.AddItem(Cmd(7, 0, "OPEN"), true);
    // Later expectations need these texts, so a failure ends the test. An id that is not held
    // gives null.
    ASSERT_NE(tree.SetItemTexts(7, "x1", "x2", "Ctrl+O", false), nullptr);
    EXPECT_EQ(tree.SetItemTexts(8, "x1", "x2", "", false), nullptr);

    // 0x43 = 64 + 2 + 1: is_link, constant and enabled. This form splits the raw short name
    // itself, and the empty last argument makes alt_name fall back to "Link".
    MenuItemRec a = tree.MakeItemRec(7, 0, 3, 4, 2, "LNK%FILES%", "Link", 0x43, "");
    EXPECT_EQ(a.short_name, "LNK");
    EXPECT_EQ(a.short_name_param, "FILES");
    EXPECT_EQ(a.alt_name, "Link");
    EXPECT_TRUE(a.enabled && a.constant && a.is_link && !a.can_link);
    EXPECT_EQ(a.extra_text1 + a.extra_text2 + a.cmd_shortcut, "x1x2Ctrl+O");

    MenuItemRec b = tree.MakeItemRec(9, 7, -1, -1, 1, "SAVE", "Save", "P", "SAVE%P", 0, 1, 0, 1, 0, 0, 0, 0, "Alt");
    EXPECT_EQ(b.short_name, "SAVE");
    EXPECT_EQ(b.short_name_param, "P");
    EXPECT_EQ(b.cmd_shortname, "SAVE%P");
    EXPECT_EQ(b.alt_name, "Alt");
    // The second and fourth loose flags are set and pack to 9 = 1 + 8, enabled and show_in_menu.
    // The arguments are therefore not in bit order, which would have given 2 + 8 = 10.
    EXPECT_EQ(PackFlags(b), 9);
    // Id 9 is not held yet, so there are no texts to carry over.
    EXPECT_TRUE(b.extra_text1.empty());
    // Placed by its short name.
    tree.AddItem(b, true);
    // The path uses "SAVE", not the raw "SAVE%P" that the record also carries.
    EXPECT_EQ(tree.FindItemByEntryPoint("OPEN.SAVE", false, false), tree.FindItem(9, false));
}

}  // namespace
