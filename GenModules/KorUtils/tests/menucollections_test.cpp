/*
 * Checks how the menu handler keeps module names, command parameters and icons: lookups by id and
 * name, additions, updates, removals and listings. Most tests start from the small data set of the
 * Collections fixture, and Take and ExpectConsistent on the probe handler compare or verify its
 * state. Many of the calls end in a flag that selects how a miss or duplicate is reported: true
 * raises an error with a code and arguments, false returns null, -1, false or an empty string.
 * Either way the stored data has to stay as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KorBuf.h"
#include "MenuTree.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

MenuIconRec Icon(int id, const std::string& name)
{
    MenuIconRec icon;
    icon.ico_id = id;
    icon.ico_name = name;
    // The first image byte follows the id, so icons with different ids differ in their image as
    // well as in their name.
    icon.ico_icon[0] = static_cast<char>(id);
    return icon;
}

// Holds the data the rules depend on: parameters 500 and 501 differ in name only by case, module 9
// is added before 3 so that sorting by id is visible, and one icon name is lower case.
class Collections : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.AddItem(Cmd(7, 0, "CMD"), true);
        h.AddModuleName(9, "Sales", true);
        h.AddModuleName(3, "HR", true);
        h.AddParameter(Param(500, 7, "PATH", "C:\\TMP"), true);
        h.AddParameter(Param(501, 7, "path", "lower"), true);
        h.AddParameter(Param(502, 8, "MODE"), true);  // of a command that is not held
        h.AddIcon(Icon(1, "APPICON"), true);
        h.AddIcon(Icon(2, "other"), true);
    }
    ProbeHandler h;
};

TEST_F(Collections, CaseAndMinusOneRules)
{
    EXPECT_EQ(h.FindModuleId("SALES", false), -1);
    EXPECT_EQ(h.FindModuleId("Sales", false), 9);
    // The second argument is an id to leave out of the search, and -1 leaves out none. "HR"
    // belongs to module 3, so leaving out 3 finds nothing.
    EXPECT_TRUE(h.ModuleNameExists("HR", -1));
    EXPECT_FALSE(h.ModuleNameExists("HR", 3));
    EXPECT_FALSE(h.ModuleNameExists("hr", -1));

    // The lookup upper-cases the name it is given, so "path" and "Path" both find "PATH", 500, and
    // not the lower-case 501. CommandParameterExists compares exactly: "path" is 501 alone, so
    // leaving out 501 gives false.
    EXPECT_EQ(h.FindCommandParameter(7, "path", true)->prm_id, 500);
    EXPECT_EQ(h.FindCommandParameter(7, "Path", true)->prm_id, 500);
    EXPECT_TRUE(h.CommandParameterExists(7, "path", 500));
    EXPECT_FALSE(h.CommandParameterExists(7, "path", 501));
    EXPECT_FALSE(h.CommandParameterExists(7, "Path", -1));
    EXPECT_NE(h.FindParameter(502, true), nullptr);

    // For modules and parameters -1 means no reference and raises nothing even with the flag set.
    // FindIcon makes no such exception and raises 908.
    EXPECT_EQ(h.GetModuleName(-1, true), "");
    EXPECT_EQ(h.FindParameter(-1, true), nullptr);
    EXPECT_EQ(MenuRaised([&] { h.FindIcon(-1, true); }), (MenuError{908, {"-1"}}));
    EXPECT_EQ(h.GetIconName(-1, false), "");

    EXPECT_EQ(h.FindIconByName("appicon", true)->ico_id, 1);
    EXPECT_EQ(h.FindIconId("OTHER", false), -1);  // the stored name is lower case
    EXPECT_TRUE(h.IconNameExists("other", -1));
    EXPECT_FALSE(h.IconNameExists("other", 2));
    EXPECT_FALSE(h.IconNameExists("OTHER", -1));
}

TEST_F(Collections, MissesAndDuplicatesTable)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        MenuError error;
    };
    // The expected arguments show what is reported: an unknown id as text, a duplicate parameter
    // or icon by the name being added, and a name lookup in the upper-cased form it searched with,
    // "NOPE". Module id -2 raises here, although -1 does not.
    const std::vector<Case> cases = {
        {"AddModuleName", [&] { h.AddModuleName(9, "X", true); }, {905, {"9", "X"}}},
        {"SetModuleName", [&] { h.SetModuleName(4, "X", true); }, {904, {"4"}}},
        {"RemoveModuleName", [&] { h.RemoveModuleName(4, true); }, {904, {"4"}}},
        {"GetModuleName", [&] { h.GetModuleName(-2, true); }, {904, {"-2"}}},
        {"FindModuleId", [&] { h.FindModuleId("SALES", true); }, {904, {"SALES"}}},
        {"AddParameter", [&] { h.AddParameter(Param(500, 7, "DUP"), true); }, {907, {"DUP"}}},
        {"UpdateParameter", [&] { h.UpdateParameter(Param(599, 7, "X"), true); }, {906, {"599"}}},
        {"RemoveParameter", [&] { h.RemoveParameter(599, true); }, {906, {"599"}}},
        {"FindParameter", [&] { h.FindParameter(599, true); }, {906, {"599"}}},
        {"FindCommandParameter", [&] { h.FindCommandParameter(7, "nope", true); }, {906, {"NOPE"}}},
        {"AddIcon", [&] { h.AddIcon(Icon(1, "DUPICON"), true); }, {909, {"DUPICON"}}},
        {"UpdateIcon", [&] { h.UpdateIcon(Icon(5, "X"), true); }, {908, {"5"}}},
        {"RemoveIcon", [&] { h.RemoveIcon(5, true); }, {908, {"5"}}},
        {"FindIcon", [&] { h.FindIcon(5, true); }, {908, {"5"}}},
        {"GetIconName", [&] { h.GetIconName(5, true); }, {908, {"5"}}},
        {"FindIconByName", [&] { h.FindIconByName("nope", true); }, {908, {"MenuIcon", "NOPE"}}},
        {"FindIconId", [&] { h.FindIconId("nope", true); }, {908, {"MenuIcon", "NOPE"}}},
    };
    const auto before = h.Take();
    for (const Case& c : cases)
        EXPECT_EQ(MenuRaised(c.call), c.error) << c.what;
    EXPECT_EQ(h.Take(), before);

    // The same kinds of misses with the flag off: only the return value tells, and the record
    // already held under a duplicate id is kept.
    EXPECT_FALSE(h.AddModuleName(9, "X", false));
    EXPECT_EQ(h.GetModuleName(9, false), "Sales");
    EXPECT_FALSE(h.SetModuleName(4, "X", false));
    EXPECT_EQ(h.GetModuleName(4, false), "");
    EXPECT_EQ(h.AddParameter(Param(500, 7, "DUP"), false), nullptr);
    EXPECT_EQ(h.FindParameter(500, true)->prm_par_name, "PATH");
    EXPECT_EQ(h.AddIcon(Icon(1, "DUPICON"), false), nullptr);
    EXPECT_EQ(h.FindIconId("nope", false), -1);
    EXPECT_EQ(h.Take(), before);
}

TEST_F(Collections, ParameterMovesAndRemovals)
{
    h.AddParameter(Param(503, 8, "LATE"), true);
    MenuParamRec moved = *h.FindParameter(500, true);
    // An update has to write into the existing record, since pointers handed out earlier must stay
    // valid.
    MenuParamRec* const address = h.FindParameter(500, true);
    moved.cmd_id = 8;
    moved.prm_par_value = "D:\\";
    EXPECT_TRUE(h.UpdateParameter(moved, true));
    EXPECT_EQ(h.FindParameter(500, true), address);
    Pairs list;
    EXPECT_TRUE(h.GetCommandParameterList(8, list, false));
    // A parameter moved to another command goes to the end of that command's list, after "MODE"
    // and "LATE", although its id is the lowest.
    EXPECT_EQ(list, (Pairs{{"MODE", "v"}, {"LATE", "v"}, {"PATH", "D:\\"}}));
    h.ExpectConsistent();

    EXPECT_TRUE(h.RemoveCommandParameters(8));
    // The second call finds nothing left and answers false. Parameter 500 went with the first,
    // because by then it belonged to command 8.
    EXPECT_FALSE(h.RemoveCommandParameters(8));
    for (int id : {500, 502, 503})
        EXPECT_EQ(h.FindParameter(id, false), nullptr);
    EXPECT_NE(h.FindParameter(501, false), nullptr);
    EXPECT_TRUE(h.RemoveParameter(501, true));
    std::map<int, MenuParamRec*> byId;
    // Command 7 has none left: 500 moved away and 501 was removed.
    EXPECT_FALSE(h.GetCommandParameters(7, byId));
    h.ExpectConsistent();
}

TEST_F(Collections, ParameterListByNameTakesTheFirstOfEachName)
{
    ProbeHandler p;
    p.AddParameter(Param(10, 1, "B", "first"), true);
    p.AddParameter(Param(5, 1, "A", "a"), true);
    p.AddParameter(Param(7, 1, "B", "second"), true);
    Pairs list;
    EXPECT_TRUE(p.GetCommandParameterList(1, list, true));
    // With the last argument true the list is sorted by name and holds one entry per name, the one
    // added first: "B" gives "first" from id 10, not the value of the lower id 7. With false it
    // keeps the order of adding, duplicates included.
    EXPECT_EQ(list, (Pairs{{"A", "a"}, {"B", "first"}}));
    EXPECT_TRUE(p.GetCommandParameterList(1, list, false));
    EXPECT_EQ(list, (Pairs{{"B", "first"}, {"A", "a"}, {"B", "second"}}));
    EXPECT_EQ(p.FindCommandParameter(1, "b", true)->prm_id, 10);
    std::map<int, MenuParamRec*> byId;
    EXPECT_TRUE(p.GetCommandParameters(1, byId));
    EXPECT_EQ(byId.size(), 3u);
    EXPECT_EQ(byId.begin()->first, 5);
    EXPECT_FALSE(p.GetCommandParameterList(2, list, true));
    // A command without parameters also empties the list, which still held three entries from
    // before.
    EXPECT_TRUE(list.empty());
}

TEST_F(Collections, FillIconRecTakesExactly4096Bytes)
{
    for (uint32_t size : {4095u, 4096u, 4097u}) {
        MenuIconRec rec;
        // A known filler makes untouched bytes recognisable when the image is refused.
        std::memset(rec.ico_icon, 0x5A, kMenuIconSize);
        KorBuf image;
        for (uint32_t i = 0; i < size; ++i) {
            // The pattern repeats after 251 bytes, not 256, so data shifted by a 256-byte block
            // would not match.
            const char b = static_cast<char>(i % 251);
            image.Append(&b, 1);
        }
        auto e = Raised<KorExceptBaseArg>([&] { FillIconRec(rec, 4, "NEWICON", image); });
        // The id and name are set even when the image has the wrong size; the image bytes alone
        // stay untouched.
        EXPECT_EQ(rec.ico_id, 4);
        EXPECT_EQ(rec.ico_name, "NEWICON");
        if (size == kMenuIconSize) {
            EXPECT_FALSE(e);
            EXPECT_EQ(std::memcmp(rec.ico_icon, image.Data(), kMenuIconSize), 0);
            continue;
        }
        ASSERT_TRUE(e) << size;
        EXPECT_EQ(e->GetErrorCode(), 3);
        EXPECT_EQ(Args(*e), (std::vector<std::string>{"Reqsize/Size: 4096/" + std::to_string(size)}));
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\MenuItemHndlr");
        for (char b : rec.ico_icon)
            ASSERT_EQ(b, 0x5A) << size;
    }
}

TEST_F(Collections, IconsAndModuleNamesCopiesAndRemovals)
{
    MenuItemRec withIcon = Cmd(8, 0, "PIC");
    withIcon.ico_id = 1;
    h.AddItem(withIcon, true);
    MenuIconRec changed = Icon(1, "RENAMED");
    // The last byte is set so that a copy stopping short of the full image would show.
    changed.ico_icon[kMenuIconSize - 1] = 'z';
    MenuIconRec* const address = h.FindIcon(1, true);
    EXPECT_TRUE(h.UpdateIcon(changed, true));
    // The record keeps its address, so a pointer taken before the update sees the new name and
    // image.
    EXPECT_EQ(h.FindIcon(1, true), address);
    EXPECT_EQ(address->ico_icon[kMenuIconSize - 1], 'z');
    std::map<int, std::string> names;
    EXPECT_TRUE(h.GetIconNames(names));
    EXPECT_EQ(names, (std::map<int, std::string>{{1, "RENAMED"}, {2, "other"}}));
    std::map<int, MenuIconRec*> icons;
    EXPECT_TRUE(h.GetIcons(icons));
    EXPECT_EQ(icons.at(1), address);

    EXPECT_TRUE(h.RemoveIcon(1, true));
    EXPECT_FALSE(h.IconExists(1));
    EXPECT_EQ(h.FindItem(8, true)->ico_id, 1);  // commands keep their reference

    EXPECT_TRUE(h.SetModuleName(9, "SALESMOD", true));
    std::map<int, std::string> modules;
    EXPECT_TRUE(h.GetModuleNames(modules));
    EXPECT_EQ(modules, (std::map<int, std::string>{{3, "HR"}, {9, "SALESMOD"}}));
    EXPECT_TRUE(h.RemoveModuleName(3, true));
    EXPECT_FALSE(h.ModuleExists(3));
    EXPECT_EQ(h.FindModuleId("SALESMOD", true), 9);
}

}  // namespace
