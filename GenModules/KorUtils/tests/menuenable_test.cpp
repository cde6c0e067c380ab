/*
 * Covers switching commands on and off, following links from one command to another, and replacing
 * command names by language. The probe handler records calls that reach overridable methods, so
 * tests check which commands were touched, in what order and how often, besides the resulting
 * state. Modes passed with a call decide how far a change spreads to parents and children, and
 * fixtures add their commands before recording starts. Lookups that miss either raise an error or
 * return an empty result, depending on a flag in the call.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MenuTree.h"

namespace {

using Names = std::vector<std::string>;

// A > B > E; E has E1 (order 2) and E2 (order 1); E2 has E21.
class Enabling : public ::testing::Test {
protected:
    void SetUp() override
    {
        // E1 is added before E2 but has the higher order number, so call lists show that children
        // are visited by order number, not by id or time of adding.
        const std::vector<MenuItemRec> recs = {Cmd(1, 0, "A"), Cmd(2, 1, "B"),      Cmd(3, 2, "E"),
                                               Cmd(4, 3, "E1", 2), Cmd(5, 3, "E2", 1), Cmd(6, 5, "E21")};
        for (const MenuItemRec& r : recs)
            h.AddItem(r, true);
        // Switched on after the commands are added, so the record starts with the calls a test
        // makes.
        h.recording = true;
    }
    // The commands SetEnabled was called for, by short name; every call with the given state.
    Names Calls(bool enable)
    {
        Names names;
        for (const auto& c : h.calls) {
            EXPECT_EQ(c.what, enable ? "enable" : "disable");
            EXPECT_TRUE(c.flag);  // dropRights passed on
            names.push_back(h.FindItem(c.cmdId, true)->short_name);
        }
        // Emptied on each use, so every expectation sees only the calls made since the previous
        // one.
        h.calls.clear();
        return names;
    }
    ProbeHandler h;
};

TEST_F(Enabling, EnableItemOrderTable)
{
    struct Case {
        bool enable;
        int parentMode, childMode;
        Names calls;
    };
    // Enabling with parent mode 1 walks down from the top to E and then sets E once more. Child
    // mode 1 takes the whole subtree, each child followed by its own children, before E; mode 3
    // takes direct children only. Disabling always includes at least the direct children and
    // leaves the parents alone, even with parent mode 1.
    const std::vector<Case> cases = {
        {true, 1, 0, {"A", "B", "E", "E"}},
        {true, 2, 0, {"A", "B", "E", "E"}},
        {true, 0, 1, {"E2", "E21", "E1", "E"}},
        {true, 0, 2, {"E"}},
        {true, 0, 3, {"E2", "E1", "E"}},
        {true, 1, 1, {"A", "B", "E", "E2", "E21", "E1", "E"}},
        {false, 1, 0, {"E2", "E1", "E"}},
        {false, 0, 2, {"E2", "E21", "E1", "E"}},
        {false, 1, 1, {"E2", "E21", "E1", "E"}},
    };
    for (const Case& c : cases) {
        // The call takes the child mode before the parent mode, the reverse of the order in the
        // table.
        EXPECT_TRUE(h.EnableItem(3, c.enable, c.childMode, c.parentMode, true, true));
        EXPECT_EQ(Calls(c.enable), c.calls) << c.enable << " parent " << c.parentMode << " child " << c.childMode;
    }
}

TEST_F(Enabling, StateFollowsTheCalls)
{
    // Child mode 0 still disables the direct child 3, but not 5, which sits one level deeper.
    EXPECT_TRUE(h.EnableItem(2, false, 0, 0, true, true));
    EXPECT_FALSE(h.GetEnabledFlag(2));
    EXPECT_FALSE(h.GetEnabledFlag(3));
    EXPECT_TRUE(h.GetEnabledFlag(5));  // grandchildren keep their state
    EXPECT_TRUE(h.GetEnabledFlag(1));
    h.calls.clear();
    EXPECT_TRUE(h.EnableItemByEntryPoint("a.b", true, 1, 0, true, false, true));
    // The lower-case path finds "A.B". Child mode 1 lists all below B, with E ahead of its own
    // children, and B itself last.
    EXPECT_EQ(Calls(true), (Names{"E", "E2", "E21", "E1", "B"}));
    EXPECT_TRUE(h.IsEntryPointEnabled("A.B.E"));
    EXPECT_FALSE(h.EnableItemByEntryPoint("A.X", true, 0, 0, true, false, false));
    EXPECT_EQ(MenuRaised([&] { h.EnableItemByEntryPoint("A.X", true, 0, 0, true, false, true); }),
              (MenuError{903, {"for ItemEntryPoint: A.X"}}));
    EXPECT_FALSE(h.EnableItem(99, true, 0, 0, true, false));
    EXPECT_EQ(MenuRaised([&] { h.EnableItem(99, true, 0, 0, true, true); }), (MenuError{900, {"for ID: 99"}}));
    // A command that is not found causes no SetEnabled call, whether the miss raises or returns
    // false.
    EXPECT_TRUE(h.calls.empty());
}

TEST_F(Enabling, EnableItemsListsAndMissingIds)
{
    EXPECT_TRUE(h.EnableItems({3, 2}, true, 0, 1, true, true));
    // Each id brings its ancestors from the top and then itself: 3 gives A, B, E and 2 gives A, B.
    // Unlike EnableItem with the same modes, E is set once, and ancestors shared by two ids are
    // repeated.
    EXPECT_EQ(Calls(true), (Names{"A", "B", "E", "A", "B"}));
    EXPECT_TRUE(h.EnableItems({1, 5}, true, 0, 1, true, true));  // a top-level command has no ancestors
    EXPECT_EQ(Calls(true), (Names{"A", "A", "B", "E", "E2"}));

    EXPECT_TRUE(h.EnableItems({2, 999}, false, 0, 0, true, false));
    // With the flag off the unknown id is skipped and the rest is done. B comes before its child
    // here, whereas EnableItem disables the children first.
    EXPECT_EQ(Calls(false), (Names{"B", "E"}));
    EXPECT_EQ(MenuRaised([&] { h.EnableItems({2, 999}, false, 0, 0, true, true); }),
              (MenuError{900, {"for ID: 999"}}));
    // All ids are looked up before anything is changed, so command 2 is untouched although it
    // precedes the missing 999.
    EXPECT_TRUE(h.calls.empty());

    EXPECT_TRUE(h.EnableItemsByEntryPoint({"A.B", "A.NONE"}, true, 0, 0, true, false, false));
    EXPECT_EQ(Calls(true), (Names{"B"}));
    EXPECT_EQ(MenuRaised([&] { h.EnableItemsByEntryPoint({"A.B", "A.NONE"}, true, 0, 0, true, false, true); }),
              (MenuError{903, {"for ItemEntryPoint: A.NONE"}}));
    EXPECT_TRUE(h.calls.empty());
}

TEST_F(Enabling, ResolveEnableModesTable)
{
    struct Case {
        bool enable;
        int parentIn, childIn, parentOut, childOut;
    };
    // Mode 2 depends on the direction: enabling turns it into 1 for parents and 0 for children,
    // disabling into 0 and 1. Other values, such as 5, pass through unchanged.
    for (const Case& c : std::vector<Case>{{true, 2, 2, 1, 0}, {false, 2, 2, 0, 1}, {true, 3, 1, 3, 1}, {false, 0, 5, 0, 5}}) {
        int parent = c.parentIn, child = c.childIn;
        h.ResolveEnableModes(c.enable, parent, child);
        EXPECT_EQ(parent, c.parentOut);
        EXPECT_EQ(child, c.childOut);
    }
}

TEST_F(Enabling, UpdateOfADisabledRecordDisablesThroughTheOverride)
{
    MenuItemRec e = *h.FindItem(3, true);
    e.cmd_name = "renamed";
    EXPECT_TRUE(h.UpdateItem(e, true));
    // An update that leaves the command enabled makes no SetEnabled call; only the change to
    // disabled below makes one, for the command itself and not for its children.
    EXPECT_TRUE(h.calls.empty());
    e.enabled = 0;
    EXPECT_TRUE(h.UpdateItem(e, true));
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0], (ProbeHandler::Call{"disable", 3, true}));
}

TEST(MenuEnabled, QueriesGoThroughTheOverridableTest)
{
    // Refuses every command, so an answer of true below can only come from the stored flag and not
    // from this override.
    struct Denying : MenuItemHandler {
        bool IsEnabled(const MenuItemRec*) override { return false; }
    } h;
    h.AddItem(Cmd(1, 0, "FILES", 1, 41), true);
    h.AddItem(Cmd(2, 1, "OPEN", 1, 9), true);
    h.AddItem(Cmd(3, 0, "FIXED", 1, 11), true);
    EXPECT_TRUE(h.GetEnabledFlag(2));
    EXPECT_TRUE(h.GetEnabledFlagByEntryPoint("FILES.OPEN"));
    EXPECT_TRUE(h.GetEnabledFlagByLink("FILES"));
    EXPECT_TRUE(h.GetEnabledFlagByLinkChild("FILES", "OPEN"));
    EXPECT_FALSE(h.GetEnabledFlag(99));
    EXPECT_FALSE(h.IsCommandEnabled(2));
    EXPECT_FALSE(h.IsEntryPointEnabled("FILES.OPEN"));
    EXPECT_FALSE(h.IsLinkEnabled("FILES"));
    EXPECT_FALSE(h.IsLinkChildEnabled("FILES", "OPEN"));
    // Reads past the override as well: it is true for command 2 although IsEnabled refuses it, and
    // false for command 3 and for null.
    EXPECT_TRUE(h.IsEnabledNonConstant(h.FindItem(2, true)));
    EXPECT_FALSE(h.IsEnabledNonConstant(h.FindItem(3, true)));
    EXPECT_FALSE(h.IsEnabledNonConstant(nullptr));
    MenuItemHandler plain;
    EXPECT_FALSE(plain.SetEnabled(nullptr, true, false));
    EXPECT_FALSE(plain.IsEnabled(nullptr));
}

// FILES without can_link, then FILES with it (child X); a link to FILES; a link to
// NONE with a child and a parameter.
class Links : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.AddItem(Cmd(1, 0, "FILES", 1, 9), true);
        h.AddItem(Cmd(2, 0, "FILES", 2, 41), true);
        h.AddItem(Cmd(3, 0, "LNK%FILES%", 3, 73), true);
        h.AddItem(Cmd(4, 0, "LNK2%NONE%", 4, 73), true);
        h.AddItem(Cmd(5, 4, "CHILD"), true);
        h.AddItem(Cmd(6, 2, "X"), true);
        h.AddItem(Cmd(7, 0, "PLAIN%FILES%", 5, 9), true);  // names a target but is no link
        h.AddParameter(Param(40, 4, "P"), true);
    }
    ProbeHandler h;
};

TEST_F(Links, ResolutionPassesOverNamesakesWithoutCanLink)
{
    EXPECT_EQ(h.FindLinkTarget("FILES", true)->cmd_id, 2);
    EXPECT_EQ(h.FindLinkTargetId("NONE", false), -1);
    // The name between the percent signs is the target: "LNK%FILES%" leads to "FILES", and of the
    // two commands with that name to 2, the one that can be linked to.
    EXPECT_EQ(h.ResolveLink(3, true)->cmd_id, 2);
    EXPECT_EQ(h.ResolveLink(7, true)->cmd_id, 2);  // the flag of the link is not looked at
    EXPECT_EQ(h.ResolveItem(3, true)->cmd_id, 2);
    // ResolveItem does look at the link flag, so command 7 resolves to itself, while the real link
    // 3 leads to its target.
    EXPECT_EQ(h.ResolveItem(7, true)->cmd_id, 7);
    EXPECT_EQ(h.ResolveItem(99, false), nullptr);
    EXPECT_EQ(h.FindLinkChild("FILES", "X", true)->cmd_id, 6);
    EXPECT_EQ(h.FindLinkChild("NONE", "X", false), nullptr);

    struct Case {
        int cmdId;
        bool broken;
    };
    // A command that is no link is not broken, even if its name holds a target; an id that is not
    // held counts as broken.
    for (const Case& c : std::vector<Case>{{1, false}, {2, false}, {3, false}, {4, true}, {7, false}, {99, true}})
        EXPECT_EQ(h.IsBrokenLink(c.cmdId, false), c.broken) << c.cmdId;

    struct ErrorCase {
        const char* what;
        std::function<void()> call;
        MenuError error;
    };
    // A broken link is reported by its own name without the target part, a missing one by its id.
    // FindLinkChild raises for a missing child even with its flag off, giving the target's id and
    // the child name; with the flag off, a missing target returns null instead.
    const std::vector<ErrorCase> errors = {
        {"FindLinkTarget", [&] { h.FindLinkTarget("NONE", true); }, {902, {"NONE"}}},
        {"ResolveLink broken", [&] { h.ResolveLink(4, true); }, {900, {"LNK2"}}},
        {"ResolveLink missing", [&] { h.ResolveLink(99, true); }, {900, {"99"}}},
        {"FindLinkChild", [&] { h.FindLinkChild("FILES", "NOPE", false); }, {900, {"2", "NOPE"}}},
        {"HasNonLinkNamesake", [&] { h.HasNonLinkNamesake(99, nullptr); }, {900, {"99"}}},
    };
    for (const ErrorCase& c : errors)
        EXPECT_EQ(MenuRaised(c.call), c.error) << c.what;
}

TEST_F(Links, NamesakesOfALinkTarget)
{
    std::vector<MenuItemRec*> namesakes;
    EXPECT_TRUE(h.HasNonLinkNamesake(2, &namesakes));
    // The list includes the command asked about. It is filled afresh on each call, so after
    // command 1 is removed it holds 2 alone.
    EXPECT_EQ(Ids(namesakes), (std::vector<int>{1, 2}));
    EXPECT_FALSE(h.HasNonLinkNamesake(1, nullptr));  // no can_link
    h.RemoveItem(1, true);
    EXPECT_FALSE(h.HasNonLinkNamesake(2, &namesakes));
    EXPECT_EQ(Ids(namesakes), (std::vector<int>{2}));
}

TEST_F(Links, RemoveBrokenLinksKeepsTheChildren)
{
    h.recording = true;
    h.RemoveBrokenLinks();
    ASSERT_EQ(h.calls.size(), 1u);
    // Just the link without a target goes, and its parameter 40 with it; link 3 still has a target
    // and stays.
    EXPECT_EQ(h.calls[0], (ProbeHandler::Call{"remove", 4, false}));
    EXPECT_FALSE(h.ItemExists(4));
    EXPECT_FALSE(h.ParameterExists(40));
    EXPECT_TRUE(h.ItemExists(5));
    std::vector<MenuItemRec*> children;
    // Children are found by their parent id, so command 5 is still listed under 4 although 4 is
    // gone.
    EXPECT_TRUE(h.CollectChildren(4, children, false, false));
    EXPECT_EQ(Ids(children), (std::vector<int>{5}));
    EXPECT_TRUE(h.ItemExists(3));
    h.ExpectConsistent();
}

// Supplies names for "DE" only and notes each code asked for, so a test can tell how often the
// names were requested.
struct Translated : ProbeHandler {
    std::vector<std::string> asked;
    bool GetLanguageNames(std::map<int, std::string>& names, const std::string& code) override
    {
        asked.push_back(code);
        if (code != "DE")
            return false;
        // Ids 3 and 999 are not held by the test's handler and must be passed over without
        // creating commands.
        names = {{1, "Datei"}, {3, "Neu"}, {999, "Niemand"}};
        return true;
    }
};

TEST(MenuLanguage, SetLanguageReplacesNamesOfHeldCommands)
{
    Translated h;
    h.AddItem(Cmd(1, 0, "FILE"), true);
    h.AddItem(Cmd(2, 1, "OPEN"), true);
    const auto before = h.Take();
    h.SetLanguage("DE");
    EXPECT_EQ(h.asked, (std::vector<std::string>{"DE"}));
    EXPECT_EQ(h.GetLanguage(), "DE");
    EXPECT_EQ(h.FindItem(1, true)->cmd_name, "Datei");
    EXPECT_EQ(h.FindItem(1, true)->short_name, "FILE");
    EXPECT_EQ(h.FindItem(2, true)->cmd_name, "OPEN name");
    EXPECT_FALSE(h.ItemExists(3));
    // Only the display name changes; the short names, which paths and links are found by, stay as
    // they were.
    EXPECT_EQ(h.Take(), before);
    h.SetLanguage("FR");  // no names: nothing changes but the code
    EXPECT_EQ(h.GetLanguage(), "FR");
    EXPECT_EQ(h.FindItem(1, true)->cmd_name, "Datei");

    // The base handler supplies no names of its own, so setting a language there changes the code
    // and leaves the names.
    MenuItemHandler plain;
    plain.AddItem(Cmd(1, 0, "FILE"), true);
    plain.SetLanguage("EN");
    EXPECT_EQ(plain.GetLanguage(), "EN");
    EXPECT_EQ(plain.FindItem(1, true)->cmd_name, "FILE name");
    std::multimap<int, std::pair<std::string, std::string>> all;
    std::map<std::string, std::string> one;
    EXPECT_FALSE(plain.LoadCommandNames(all));
    EXPECT_FALSE(plain.GetCommandNames(one, 1));
    plain.SetLanguageCode("DE");
    EXPECT_EQ(plain.GetLanguage(), "DE");
}

}  // namespace
