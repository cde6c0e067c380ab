/*
 * Exercises the menu record structs and the free functions around them, without a command tree. A
 * short name travels as one raw text such as "LNK%FILE", which SplitShortName and JoinShortName
 * convert to and from a name plus a parameter. The one-byte flags convert to and from a bit mask
 * through PackFlags and UnpackFlags. FillItemRec writes ids and names into an existing record but
 * does not split the short name, so tests that need short_name set it by hand. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MenuItemHndlr.h"

namespace {

TEST(MenuRecords, SplitShortNameTable)
{
    struct Case {
        std::string raw, name, param;
    };
    // The text between the first two percent signs is the parameter, and whatever follows the
    // second is glued back onto the name. "A%B%E%D" gives parameter "B" and name "A" + "E%D", so a
    // third percent sign stays in the name. "A%%B" has an empty parameter and the name "AB".
    const std::vector<Case> cases = {
        {"", "", ""},          {"FILE", "FILE", ""},     {"LNK%FILE", "LNK", "FILE"}, {"LNK%FILE%", "LNK", "FILE"},
        {"A%B%E", "AE", "B"},  {"A%B%E%D", "AE%D", "B"}, {"A%", "A", ""},             {"%", "", ""},
        {"A%%B", "AB", ""},    {"%B%", "", "B"},
    };
    for (const Case& c : cases) {
        // Non-empty seeds show that both outputs are overwritten, even when the result is empty.
        std::string name = "stale", param = "stale";
        SplitShortName(c.raw, name, param);
        EXPECT_EQ(name, c.name) << c.raw;
        EXPECT_EQ(param, c.param) << c.raw;
        EXPECT_EQ(GetShortName(c.raw), c.name) << c.raw;
        EXPECT_EQ(HasShortNameParam(c.raw), c.raw.find('%') != std::string::npos) << c.raw;
    }
}

TEST(MenuRecords, JoinAddsNoClosingPercentAndSplitsBack)
{
    EXPECT_EQ(JoinShortName("AE", "B"), "AE%B");
    EXPECT_EQ(JoinShortName("AE", ""), "AE");
    // The pair with an empty name joins to "%P", which must split back to an empty name and
    // parameter "P".
    for (const auto& [name, param] : std::vector<std::pair<std::string, std::string>>{{"AE", "B"}, {"X", ""}, {"", "P"}}) {
        std::string n, p;
        SplitShortName(JoinShortName(name, param), n, p);
        EXPECT_EQ(n, name);
        EXPECT_EQ(p, param);
    }
}

TEST(MenuRecords, FlagBitsTable)
{
    // A pointer to member ties each flag to its bit, so one loop can set, pack and unpack them
    // all.
    struct Case {
        char MenuItemRec::*flag;
        uint16_t bit;
    };
    const std::vector<Case> cases = {
        {&MenuItemRec::enabled, 1},       {&MenuItemRec::constant, 2},  {&MenuItemRec::new_segment, 4},
        {&MenuItemRec::show_in_menu, 8},  {&MenuItemRec::show_in_obar, 16}, {&MenuItemRec::can_link, 32},
        {&MenuItemRec::is_link, 64},      {&MenuItemRec::abstract, 128},
    };
    MenuItemRec all;
    for (const Case& c : cases) {
        MenuItemRec one;
        one.*c.flag = 1;
        EXPECT_EQ(PackFlags(one), c.bit);
        all.*c.flag = 2;  // any non-zero byte counts as set
        MenuItemRec unpacked;
        // Unpacking a single bit must write 1 to its own flag and 0 to the other seven, which the
        // inner loop checks.
        UnpackFlags(c.bit, unpacked);
        for (const Case& other : cases)
            EXPECT_EQ(unpacked.*other.flag, other.bit == c.bit ? 1 : 0);
    }
    EXPECT_EQ(PackFlags(all), 255);

    MenuItemRec rec;
    // Set everything first; otherwise the clearing done by the next call could not be told from
    // the zero defaults.
    UnpackFlags(255, rec);
    UnpackFlags(256, rec);  // high bits carry nothing and clear everything else
    EXPECT_EQ(PackFlags(rec), 0);
    UnpackFlags(3, rec);
    EXPECT_EQ(rec.enabled, 1);
    EXPECT_EQ(rec.constant, 1);
    EXPECT_EQ(PackFlags(rec), 3);
}

TEST(MenuRecords, NewRecordsHoldTheirDefaults)
{
    const MenuItemRec rec;
    EXPECT_EQ(rec.cmd_id, 0);
    EXPECT_EQ(rec.cmd_cmd_id, 0);
    EXPECT_EQ(rec.mon_id, -1);
    EXPECT_EQ(rec.ico_id, -1);
    EXPECT_EQ(PackFlags(rec), 0);
    const MenuParamRec prm;
    EXPECT_EQ(prm.prm_id, -1);
    EXPECT_EQ(prm.cmd_id, -1);
    const MenuIconRec icon;
    EXPECT_EQ(icon.ico_id, -1);
    EXPECT_EQ(sizeof icon.ico_icon, 4096u);
    // ASSERT stops at the first non-zero byte instead of reporting thousands of failures.
    for (char b : icon.ico_icon)
        ASSERT_EQ(b, 0);
}

TEST(MenuRecords, IconCopyTakesTheWholeImage)
{
    MenuIconRec icon;
    icon.ico_id = 3;
    // The pattern holds a zero byte early on: i = 73 gives 73 * 7 + 1 = 512, which is 0 as a char.
    // A copy that stopped at a zero, as for a string, would lose the rest of the image.
    for (uint32_t i = 0; i < kMenuIconSize; ++i)
        icon.ico_icon[i] = static_cast<char>(i * 7 + 1);
    MenuIconRec copy;
    copy = icon;
    EXPECT_EQ(std::memcmp(copy.ico_icon, icon.ico_icon, kMenuIconSize), 0);
    const MenuIconRec built(icon);
    EXPECT_EQ(built.ico_icon[kMenuIconSize - 1], icon.ico_icon[kMenuIconSize - 1]);
}

TEST(MenuRecords, FillItemRecSetsOnlyIdsAndNames)
{
    MenuItemRec rec;
    rec.short_name = "KEEP";
    rec.enabled = 1;
    // Five different numbers expose swapped arguments. The raw "LNK%X" is stored as given, so
    // short_name_param stays empty below.
    FillItemRec(rec, 5, 4, 3, 2, 1, "LNK%X", "Name", "");
    EXPECT_EQ(rec.cmd_id, 5);
    EXPECT_EQ(rec.cmd_cmd_id, 4);
    EXPECT_EQ(rec.mon_id, 3);
    EXPECT_EQ(rec.ico_id, 2);
    EXPECT_EQ(rec.cmd_order, 1);
    EXPECT_EQ(rec.cmd_shortname, "LNK%X");
    EXPECT_EQ(rec.alt_name, "Name");  // empty alternative name takes the name
    EXPECT_EQ(rec.short_name, "KEEP");
    EXPECT_EQ(rec.short_name_param, "");
    EXPECT_EQ(rec.enabled, 1);
    FillItemRec(rec, 5, 4, 3, 2, 1, "LNK%X", "Name", "Alt");
    EXPECT_EQ(rec.alt_name, "Alt");
}

TEST(MenuRecords, EqualityComparesEveryFieldExactly)
{
    MenuItemRec base;
    // The empty last argument makes alt_name "Open", so the change to "Open " further down differs
    // by a trailing space alone.
    FillItemRec(base, 1, 0, -1, -1, 1, "OPEN", "Open", "");
    base.short_name = "OPEN";
    EXPECT_TRUE(base == MenuItemRec(base));

    // Each change touches one field of a fresh copy, so a field left out of operator== shows up by
    // its index. A new field in MenuItemRec needs an entry here.
    const std::vector<std::function<void(MenuItemRec&)>> changes = {
        [](MenuItemRec& r) { r.cmd_id = 2; },          [](MenuItemRec& r) { r.cmd_cmd_id = 2; },
        [](MenuItemRec& r) { r.mon_id = 2; },          [](MenuItemRec& r) { r.ico_id = 2; },
        [](MenuItemRec& r) { r.cmd_order = 2; },       [](MenuItemRec& r) { r.short_name = "open"; },
        [](MenuItemRec& r) { r.cmd_name = "OPEN"; },   [](MenuItemRec& r) { r.alt_name = "Open "; },
        [](MenuItemRec& r) { r.constant = 1; },        [](MenuItemRec& r) { r.show_in_menu = 1; },
        [](MenuItemRec& r) { r.show_in_obar = 1; },    [](MenuItemRec& r) { r.enabled = 1; },
        [](MenuItemRec& r) { r.new_segment = 1; },     [](MenuItemRec& r) { r.can_link = 1; },
        [](MenuItemRec& r) { r.is_link = 1; },         [](MenuItemRec& r) { r.abstract = 1; },
        [](MenuItemRec& r) { r.extra_text1 = "x"; },   [](MenuItemRec& r) { r.extra_text2 = "x"; },
        [](MenuItemRec& r) { r.cmd_shortcut = "x"; },  [](MenuItemRec& r) { r.short_name_param = "x"; },
        [](MenuItemRec& r) { r.cmd_shortname = "Open"; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        MenuItemRec other = base;
        changes[i](other);
        EXPECT_FALSE(base == other) << "change " << i;
    }
    // Flag bytes compare as stored, not as set or clear.
    MenuItemRec one = base, two = base;
    one.enabled = 1;
    two.enabled = 2;
    // PackFlags would give 1 for both records, yet they are unequal.
    EXPECT_FALSE(one == two);
}

}  // namespace
