// The maintenance functions: short names filled and made unique among
// siblings on the store, the empty-table test, and the visibility check of a
// command tree.
#include "MenuDbFixture.h"
#include "PelmoraMaint.h"

#include <set>

namespace {

using Lines = std::vector<std::string>;

struct Row {
    int32_t id, app, parent;
    std::string shortName, name;
};

// Rows 1, 2, 3 ... under parent 5 of application 7 unless given.
std::vector<Row> Siblings(const std::vector<std::pair<std::string, std::string>>& names)
{
    std::vector<Row> rows;
    int32_t id = 1;
    // An empty name stands for "same as the short name"; ids follow list order.
    for (const auto& [shortName, name] : names)
        rows.push_back({id++, 7, 5, shortName, name.empty() ? shortName : name});
    return rows;
}

struct Case {
    const char* what;
    std::vector<Row> rows;
    Lines after;  // short names by ascending CMD_ID
};

// COMMANDS with a short name of width 8 and no seed rows; CMDUNIQUE as shipped or a plain key.
template <bool Unique, Variant V = Variant::Full>
class ShortNameDb : public MenuDbOf<V> {
protected:
    // Length 9 leaves 8 usable characters, so cutting shows up with short texts. The unique key
    // has to go where a test inserts siblings that share a short name, since it would reject them.
    void EditSchema(SchemaText& schema, SchemaText& seed) override
    {
        schema.Replace("COMMANDS", "name=\"CMD_SHORTNAME\" type=\"c\" length=\"33\"",
                       "name=\"CMD_SHORTNAME\" type=\"c\" length=\"9\"");
        if (!Unique)
            schema.Replace("COMMANDS", "name=\"CMDUNIQUE\" kind=\"u\"", "name=\"CMDUNIQUE\" kind=\"d\"");
        seed.DropTable("COMMANDS");
    }

    void Insert(const std::vector<Row>& rows)
    {
        QuietReads quiet;
        RdzTable t(&this->readerDesc_, "COMMANDS");
        // The NoAppId variant has no APP_ID column, so the field may be set only if it exists.
        bool app = t.HasField("APP_ID", false);
        for (const Row& r : rows) {
            t.ClearRecBuffer();
            t.FieldByName("CMD_ID").SetLong(r.id);
            if (app)
                t.FieldByName("APP_ID").SetLong(r.app);
            t.FieldByName("CMD_CMD_ID").SetLong(r.parent);
            t.FieldByName("CMD_NAME").SetString(r.name);
            t.FieldByName("CMD_SHORTNAME").SetString(r.shortName);
            t.FieldByName("ICO_ID").SetLong(-1);
            t.FieldByName("MON_ID").SetLong(-1);
            t.FieldByName("CMD_ORDER").SetLong(r.id);
            t.FieldByName("CMD_ENABLED").SetShort(9);
            t.NewRec();
        }
    }

    void RemoveAll()
    {
        QuietReads quiet;
        RdzTable t(&this->readerDesc_, "COMMANDS");
        // Ids are gathered first and deleted afterwards, so the list is not changed while it is
        // being walked.
        std::vector<int32_t> ids;
        if (t.FindList("", 5))
            while (t.NextInList())
                ids.push_back(t.FieldByName("CMD_ID").AsLong());
        t.DefinePrimaryKey();
        for (int32_t id : ids) {
            t.FieldByName("CMD_ID").SetLong(id);
            t.DelRec(true);
        }
    }

    // Short names by CMD_ID, and no two siblings sharing one.
    std::map<int32_t, std::string> ShortNames()
    {
        QuietReads quiet;
        RdzTable t(&this->readerDesc_, "COMMANDS");
        bool app = t.HasField("APP_ID", false);
        std::map<int32_t, std::string> out;
        std::set<std::tuple<int32_t, int32_t, std::string>> seen;
        if (t.FindList("", 5))
            while (t.NextInList()) {
                std::string s = t.FieldByName("CMD_SHORTNAME").AsString();
                out[t.FieldByName("CMD_ID").AsLong()] = s;
                // Without APP_ID the key holds 0 for every row, so siblings are told apart by
                // parent alone. The map returned is ordered by CMD_ID, which RunCases relies on
                // for its expected lists.
                auto key = std::make_tuple(app ? t.FieldByName("APP_ID").AsLong() : 0,
                                           t.FieldByName("CMD_CMD_ID").AsLong(), s);
                EXPECT_TRUE(seen.insert(key).second) << "two siblings hold " << s;
            }
        return out;
    }

    // Each case on a table that holds only its own rows.
    void RunCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The cases share one table, so rows of the case before would join the siblings of the
            // next.
            RemoveAll();
            Insert(c.rows);
            EXPECT_NO_THROW(UpdateShortNames(&this->app_));
            Lines after;
            for (const auto& [id, s] : ShortNames())
                after.push_back(s);
            EXPECT_EQ(after, c.after);
        }
    }
};

using ShortNamesUnique = ShortNameDb<true>;
using ShortNamesPlain = ShortNameDb<false>;

// The first holder keeps its name, and later ones get their last character replaced, counting up
// from "1": three times EDIT gives EDIT, EDI1, EDI2. If a later sibling already holds EDI1, the
// second row goes straight to EDI2. Names that yield no usable character become "_", and a second
// such row "1".
TEST_F(ShortNamesPlain, DuplicatesTakeTheNextFreeLastCharacter)
{
    std::vector<Case> cases = {
        {"three alike", Siblings({{"EDIT", ""}, {"EDIT", ""}, {"EDIT", ""}}), {"EDIT", "EDI1", "EDI2"}},
        {"a later sibling holds the first free name", Siblings({{"EDIT", ""}, {"EDIT", ""}, {"EDI1", ""}}),
         {"EDIT", "EDI2", "EDI1"}},
        {"names without a letter", Siblings({{"", "--"}, {"", "**"}}), {"_", "1"}},
        {"the stored form with a parameter", Siblings({{"L%P%", ""}, {"L%P%", ""}}), {"L%P%", "L%P1"}},
        {"other parents", {{1, 7, 5, "EDIT", "a"}, {2, 7, 6, "EDIT", "b"}, {3, 8, 5, "EDIT", "c"}},
         {"EDIT", "EDIT", "EDIT"}},
    };
    RunCases(cases);
}

// A stored name outranks a derived one even when its row comes later: row 1 derives EDIT from
// "Edit", finds it held by row 2 and takes EDI1. "Open file now" loses its blanks and is cut after
// 8 characters.
TEST_F(ShortNamesUnique, NewNamesGiveWayToStoredOnesAndApplicationsStayApart)
{
    std::vector<Case> cases = {
        {"a derived name a later sibling holds", Siblings({{"", "Edit"}, {"EDIT", ""}}), {"EDI1", "EDIT"}},
        {"derived, upper-cased and cut", Siblings({{"", "Open file now"}}), {"OPENFILE"}},
        {"bytes from 128 up are dropped", Siblings({{"", "\xC4nderung 2"}}), {"NDERUNG2"}},
        {"the top level of two applications", {{1, 7, 0, "FILE", "File"}, {2, 8, 0, "FILE", "File"}},
         {"FILE", "FILE"}},
    };
    RunCases(cases);
}

TEST_F(ShortNamesUnique, AnEmptyTableCommitsAnEmptyTransaction)
{
    CallRecorder rec(app_);
    UpdateShortNames(&app_);
    Lines trans;
    // Only transaction calls and rewrites are kept, so the expected pair also shows that no row
    // was rewritten.
    for (const std::string& l : rec.Lines())
        if (l.find("Transaction") != std::string::npos || l.rfind("ModRec", 0) == 0)
            trans.push_back(l);
    EXPECT_EQ(trans, (Lines{"BeginTransaction_16 SNAMES_UPD", "EndTransaction_8 1"}));
    EXPECT_TRUE(IsCommandsEmpty(&app_));
    Insert(Siblings({{"A", ""}}));
    EXPECT_FALSE(IsCommandsEmpty(&app_));
}

TEST_F(ShortNamesPlain, AFailedRunLeavesEveryRowAsItWas)
{
    // X, then "1" on to chr(255) but X itself: the 208th row finds no name.
    std::vector<std::pair<std::string, std::string>> xs(209, {"X", ""});
    Insert(Siblings(xs));
    auto before = Dump();
    ArgRaised r = RaisedArgs([&] { UpdateShortNames(&app_); });
    EXPECT_EQ(r.code, 15);
    EXPECT_FALSE(r.isDbError);
    // The arguments give the id of the row that found no name and the short name it started from.
    EXPECT_EQ(r.args, (Lines{"208", "X"}));
    EXPECT_EQ(r.file, "Installer\\SRCsUtil\\Pelmora\\Pelmora");
    EXPECT_EQ(Dump(), before);

    // A failing rewrite in the middle.
    RemoveAll();
    Insert(Siblings({{"EDIT", ""}, {"EDIT", ""}, {"EDIT", ""}}));
    before = Dump();
    SetFault("ModRec_20", 10017, 2);
    // The database code comes through unchanged, and renames done before the failure are taken
    // back with it.
    EXPECT_EQ(RaisedArgs([&] { UpdateShortNames(&app_); }).code, 10017);
    SetFault("ModRec_20", 0);
    EXPECT_EQ(Dump(), before);
}

using ShortNamesNoAppId = ShortNameDb<true, Variant::NoAppId>;
TEST_F(ShortNamesNoAppId, WithoutApplicationsTheParentAloneGroups)
{
    // Rows 1 and 2 share parent 0, so the name derived for row 1 yields to FILE and becomes FIL1.
    // Row 3 is under parent 4, where FILE is free.
    Insert({{1, 0, 0, "", "File"}, {2, 0, 0, "FILE", "File"}, {3, 0, 4, "", "File"}});
    UpdateShortNames(&app_);
    EXPECT_EQ(ShortNames(), (std::map<int32_t, std::string>{{1, "FIL1"}, {2, "FILE"}, {3, "FILE"}}));
}

// Lower-case letters are dropped here, not converted, so a caller that wants them kept must
// upper-case first. The argument is changed in place and equals the result.
TEST(MakeShortName, KeepsDigitsCapitalsAndUnderscore)
{
    std::string text = "Open_File 2\xC4!";
    EXPECT_EQ(MakeShortName(text), "O_F2");
    EXPECT_EQ(text, "O_F2");
}

MenuItemRec Menu(int id, int parent, bool menu, bool obar)
{
    MenuItemRec r;
    r.cmd_id = id;
    r.cmd_cmd_id = parent;
    r.short_name = r.cmd_shortname = "C" + std::to_string(id);
    r.show_in_menu = menu;
    r.show_in_obar = obar;
    return r;
}

TEST(MenuVisibility, ShownEntriesUnderAHiddenParent)
{
    MenuItemHandler tree;
    for (const MenuItemRec& r : {
             Menu(1, 0, false, false),  // hidden top-level menu
             Menu(2, 1, true, false),   // shown under it
             Menu(3, 2, true, true),    // in the object bar under 2, which is not
             Menu(4, 1, false, true),   // 1 has its value already
             Menu(5, 0, true, true),    // shown, with a shown child
             Menu(6, 5, true, true),
         })
        tree.AddItem(r, true);
    std::map<int, short> conflicts{{6, 7}};
    EXPECT_TRUE(CheckMenuVisibility(tree, conflicts));
    // A shown entry under a parent that is not shown gets 1 for the menu or 2 for the object bar,
    // and the parent gets 64 plus that value. Item 2 gives itself 1 and item 1 65. Item 3 then
    // gets 2, but item 2 keeps its 1, as a value already present is not replaced; the 7 set
    // beforehand for item 6 stays for the same reason.
    EXPECT_EQ(conflicts, (std::map<int, short>{{1, 65}, {2, 1}, {3, 2}, {4, 2}, {6, 7}}));

    conflicts.clear();
    // Starting at item 2 leaves its own place under item 1 out, so it is free to take 64 + 2 = 66
    // from item 3.
    EXPECT_TRUE(CollectVisibilityConflicts(tree, conflicts, tree.FindItem(2, false)));
    EXPECT_EQ(conflicts, (std::map<int, short>{{2, 66}, {3, 2}}));
}

}  // namespace
