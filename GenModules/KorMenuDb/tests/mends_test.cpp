// Closed handlers, copies, own descriptions and the bounds the writers keep
// on a description or a layer that does not behave.
#include "DbDescMap.h"
#include "MenuDbFixture.h"

#include <functional>

namespace {

using Lines = std::vector<std::string>;
using MenuDbMends = MenuDb;

// Returns the distinct pairs of two integer columns. A set hides duplicates, so a caller that must
// rule out double rows also compares a row count. When the search finds nothing the loop is
// skipped and the set is empty.
std::set<std::pair<int32_t, int32_t>> Pairs(DbDesc& reader, const char* table, const char* a, const char* b)
{
    QuietReads quiet;
    std::set<std::pair<int32_t, int32_t>> out;
    RdzTable t(&reader, table);
    if (t.FindList("", 5))
        while (t.NextInList())
            out.insert({t.FieldByName(a).AsLong(), t.FieldByName(b).AsLong()});
    return out;
}

TEST_F(MenuDbMends, RightWritesKeepTheirKeysUnderOption5)
{
    // The menu handler opens its rights on the caller's description, which
    // clears the record buffer after a failed find.
    MenuItemDbHandler h(&app_, 7, 42, "");
    UserRightDbHndlr& r = h.GetRightsHandler();
    EXPECT_TRUE(r.SetRight(5, true));
    EXPECT_TRUE(r.SetRights({6, 7}, true));
    EXPECT_TRUE(r.InsertLink(42, 95));
    EXPECT_TRUE(r.AddUserLinks({96, 97}, false));
    auto rights = Pairs(readerDesc_, "RIGHTS", "APU_ID", "CMD_ID");
    EXPECT_EQ(rights, (std::set<std::pair<int32_t, int32_t>>{{42, 102}, {90, 101}, {91, 101}, {42, 5}, {42, 6}, {42, 7}}));
    // Three of the six pairs come from the seed and three from the calls above: 5 alone, then 6
    // and 7. The count by APP_ID closes what the set leaves open: a row written with a cleared
    // APP_ID, or a pair stored twice, would give the same set but another count.
    EXPECT_EQ(Rows("RIGHTS", "APP_ID", 7), 6);
    auto links = Pairs(readerDesc_, "USERLINK", "APU_ID", "ROLE_ID");
    EXPECT_EQ(links, (std::set<std::pair<int32_t, int32_t>>{{42, 90}, {42, 91}, {42, 95}, {42, 96}, {42, 97}}));
    EXPECT_EQ(Rows("USERLINK", "APP_ID", 7), 5);
    EXPECT_TRUE(r.HasRight(6));
}

TEST_F(MenuDbMends, WritesOnAClosedHandlerRaise2011AndTouchNothing)
{
    Probe opened(&app_, 7, 42, "");
    opened.Close();
    EXPECT_EQ(opened.GetRightsHandler().GetDatabase(), nullptr);
    EXPECT_FALSE(opened.IsOpened());
    Probe never;
    // A handler whose own description went with Close.
    DbDescMap map;
    map.InsertDb(app_);
    Probe aliased(map, 7, -1, "");
    aliased.Close();
    // The three handlers are closed in different ways: opened on the caller's description and then
    // closed, built without being opened, and opened by alias and then closed.
    for (Probe* h : {&opened, &never, &aliased}) {
        UserRightDbHndlr& r = h->GetRightsHandler();
        MenuItemRec rec;
        rec.short_name = rec.cmd_shortname = "NEW";
        MenuIconRec icon;
        // The lambdas hold h, r, rec and icon by reference, so they must run within this pass of
        // the loop. DeleteCommands and ReorderCommands get empty lists and still have to raise, so
        // the check for a closed handler must come before an early return for an empty list.
        std::vector<std::function<void()>> writes = {
            [&] { h->InsertCommand(rec, true); },
            [&] { h->DeleteCommands({}, true); },
            [&] { h->ReorderCommands(0, {}, true); },
            [&] { h->WriteIconRec(icon, h->Icons()); },
            [&] { r.SetRight(5, true); },
            [&] { r.SetRights({5}, true); },
            [&] { r.DeleteCommandRights(102); },
            [&] { r.DeleteCommandsRights({102}); },
            [&] { r.InsertLink(42, 93); },
            [&] { r.AddUserLinks({93}, false); },
        };
        CallRecorder calls(app_);
        for (size_t i = 0; i < writes.size(); ++i) {
            ArgRaised e = RaisedArgs(writes[i]);
            EXPECT_EQ(e.code, 2011) << i;
            EXPECT_TRUE(e.isDbError) << i;
        }
        EXPECT_TRUE(calls.calls.empty());
        // A single deletion with these flags answers false on a closed handler instead of raising
        // 2011.
        EXPECT_FALSE(h->DeleteCommand(102, false, false));
    }
}

TEST_F(MenuDbMends, CopiesOfClosedAndOfOwningHandlers)
{
    MenuItemDbHandler closed;
    MenuItemDbHandler copyOfClosed(closed);
    EXPECT_EQ(copyOfClosed.GetDatabase(), nullptr);
    EXPECT_EQ(copyOfClosed.GetAppId(), -1);
    EXPECT_FALSE(copyOfClosed.IsOpened());

    // A handler opened by alias works on its own copy, without option 5.
    DbDescMap map;
    map.InsertDb(app_);
    MenuItemDbHandler source(map, 7, -1, "");
    ASSERT_NE(source.GetDatabase(), nullptr);
    EXPECT_NE(source.GetDatabase(), &map.GetDbDescConst("APPRIGHT"));
    // Option 5 is missing here but still set in the map's description, so dropping it must act on
    // the handler's copy alone.
    EXPECT_EQ(source.GetDatabase()->GetTableOptions("RIGHTS").count(5), 0u);
    EXPECT_EQ(map.GetDbDescConst("AppRight").GetTableOptions("RIGHTS").count(5), 1u);
    EXPECT_NE(source.FindItem(105, false), nullptr);
    {
        // The copy gets a description of its own and the commands, but not the icons: icon 1 is
        // found in source further down and not here. Dropping the copy's description must leave
        // source usable, which the deletion after this block checks.
        MenuItemDbHandler copy(source);
        EXPECT_NE(copy.GetDatabase(), source.GetDatabase());
        EXPECT_EQ(copy.GetAppId(), 7);
        EXPECT_NE(copy.FindItem(105, false), nullptr);
        EXPECT_EQ(copy.FindIcon(1, false), nullptr);
        copy = closed;
        EXPECT_EQ(copy.GetDatabase(), nullptr);
    }
    EXPECT_TRUE(source.DeleteCommand(105, false, false));
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 105), 0);

    // Self-assignment keeps the tree and the description.
    MenuItemDbHandler& same = source;
    DbDesc* db = source.GetDatabase();
    // Source owns its description here, so an assignment that released the target before reading
    // the other side would lose both the description and the tree.
    source = same;
    EXPECT_EQ(source.GetDatabase(), db);
    EXPECT_NE(source.FindItem(101, false), nullptr);
    EXPECT_NE(source.FindIcon(1, false), nullptr);

    // A map without the rights database: 2000, and the handler stays closed.
    DbDescMap empty;
    MenuItemDbHandler none;
    EXPECT_EQ(RaisedArgs([&] { none.OpenByAlias(empty, 7, -1, ""); }).code, 2000);
    EXPECT_EQ(none.GetDatabase(), nullptr);
    UserRightDbHndlr rights;
    EXPECT_EQ(RaisedArgs([&] { rights.OpenByAlias(empty, 7, 42); }).code, 2000);
    EXPECT_EQ(rights.GetDatabase(), nullptr);
    UserRightDbHndlr aliased(map, 7, 42);
    EXPECT_EQ(aliased.GetRightOwner(101), 90);
}

TEST_F(MenuDbMends, ParameterDeletionStopsWhenTheLayerDeletesNothing)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    auto before = Dump();
    CallRecorder rec(app_);
    // Answers 0 for a parameter deletion while the row stays, so a loop that waits for the rows to
    // go would not end by itself. An empty result lets the other calls through.
    rec.before = [](const RecordedCall& c) -> std::optional<int32_t> {
        if (c.label == "DelRec_20" && c.table == "PARAMETERS")
            return 0;
        return std::nullopt;
    };
    ArgRaised r = RaisedArgs([&] { h.DeleteCommand(102, false, false); });
    EXPECT_EQ(r.code, 3);
    EXPECT_FALSE(r.isDbError);
    // The sum is 1031 attempts against a single count of the table, so the count is not repeated
    // for each attempt.
    EXPECT_EQ(r.args, (std::vector<std::string>{"FILE.OLD"}));
    // The two the tree holds, the margin, then the four rows the table counts.
    EXPECT_EQ(rec.Of("DelRec_20", "PARAMETERS").size(), 2u + 1024u + 4u + 1u);
    EXPECT_EQ(rec.Of("GetCount_16", "PARAMETERS").size(), 1u);
    ASSERT_EQ(rec.Of("EndTransaction_8").size(), 1u);
    EXPECT_EQ(rec.Of("EndTransaction_8")[0].commit, 0);
    rec.before = nullptr;
    EXPECT_EQ(Dump(), before);
    EXPECT_NE(h.FindItem(102, false), nullptr);
}

using MenuDbMendsDupId = MenuDbOf<Variant::DupId>;
TEST_F(MenuDbMendsDupId, AFailedLoadInTheConstructorReleasesItsOwnDescription)
{
    DbDescMap map;
    map.InsertDb(app_);
    // C++ does not run the destructor of an object whose constructor throws, so the description
    // made for the alias has to be released on the way out.
    EXPECT_EQ(RaisedArgs([&] { MenuItemDbHandler h(map, 7, -1, ""); }).code, 901);
    // The caller's description on its own stays in use.
    MenuItemDbHandler h;
    EXPECT_EQ(RaisedArgs([&] { h.Open(&app_, 7, -1, ""); }).code, 901);
    EXPECT_EQ(h.GetDatabase(), &app_);
}

}  // namespace
