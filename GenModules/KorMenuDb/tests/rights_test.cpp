// The rights handler on the database: loading a user with its roles, writes
// of rights and links, and the schema without application columns.
#include "MenuDbFixture.h"

namespace {

using Lines = std::vector<std::string>;
using MenuDbRights = MenuDb;

// RIGHTS rows (APU_ID, CMD_ID) as the second handler reads them.
std::multiset<std::pair<int32_t, int32_t>> RightRows(DbDesc& reader)
{
    // Reads through the second descriptor, so the result is what the store holds and not the cache
    // of the rights handler under test. The empty key name lists all rows, and a multiset keeps
    // doubles while ignoring their order.
    QuietReads quiet;
    std::multiset<std::pair<int32_t, int32_t>> out;
    RdzTable t(&reader, "RIGHTS");
    if (t.FindList("", 5))
        while (t.NextInList())
            out.insert({t.FieldByName("APU_ID").AsLong(), t.FieldByName("CMD_ID").AsLong()});
    return out;
}

TEST_F(MenuDbRights, SetAppUserReloadsOnlyOnChangeOrForce)
{
    UserRightDbHndlr r(&app_, 7, 42);
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_TRUE(r.HasRight(101));
    CallRecorder rec(app_);
    // With force off, -1 for both values changes nothing: no call is made and the rights of user
    // 42 stay.
    EXPECT_TRUE(r.SetAppUser(-1, -1, false));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(r.HasRight(101));
    // With force on, -1 is taken as the user. There is nothing to read for it, so the handler
    // counts as loaded without rights and again makes no call.
    EXPECT_TRUE(r.SetAppUser(7, -1, true));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(r.GetUserId(), -1);
    EXPECT_TRUE(r.IsLoaded());
    EXPECT_FALSE(r.HasRight(101));
    EXPECT_TRUE(r.SetUser(91));
    // For user 42 the right on 101 came from its roles. Loaded as the user itself, 91 owns it
    // directly, so it is no role right.
    EXPECT_EQ(r.GetRightOwner(101), 91);
    EXPECT_FALSE(r.IsRoleRight(101));
}

TEST_F(MenuDbRights, SetRightsHandlesEachCommandOnce)
{
    UserRightDbHndlr r(&app_, 7, 42);
    CallRecorder rec(app_);
    EXPECT_TRUE(r.SetRights({5, 5, 7}, true));
    // The list {5, 5, 7} leads to two searches and two inserts, because the second 5 is dropped.
    EXPECT_EQ(rec.Of("FindRec_20", "RIGHTS").size(), 2u);
    EXPECT_EQ(rec.Of("NewRec_20", "RIGHTS").size(), 2u);
    EXPECT_EQ(rec.Of("BeginTransaction_16")[0].trans, "R_WRITE");
    EXPECT_TRUE(r.HasRight(5) && r.HasRight(7));
    // The writers answer whether something changed: a right that is already there, or already
    // gone, gives false.
    EXPECT_FALSE(r.SetRights({5}, true));
    EXPECT_TRUE(r.SetRight(7, false));
    EXPECT_FALSE(r.SetRight(7, false));
    // One change in the list is enough for true. 7 was withdrawn before, so only the row of 5
    // goes, and the seeded rows remain.
    EXPECT_TRUE(r.SetRights({5, 7}, false));
    EXPECT_EQ(RightRows(readerDesc_),
              (std::multiset<std::pair<int32_t, int32_t>>{{42, 102}, {90, 101}, {91, 101}}));
    EXPECT_FALSE(r.HasRight(5));
}

TEST_F(MenuDbRights, DeletingRightsOfACommandWithoutRowsCommitsEmpty)
{
    UserRightDbHndlr r(&app_, 7, 42);
    CallRecorder rec(app_);
    EXPECT_FALSE(r.DeleteCommandRights(999));
    // Finding nothing is no error: the transaction is still ended with 1, a commit, and false only
    // says that no row was deleted.
    EXPECT_EQ(rec.Lines(), (Lines{"BeginTransaction_16 R_WRITE", "FindList_28 RIGHTS CMD_ID -> 10002",
                                  "EndTransaction_8 1"}));
    rec.calls.clear();
    // 101 has rows and 999 has none. The rows of both roles are deleted, whichever user the
    // handler was loaded for.
    EXPECT_TRUE(r.DeleteCommandsRights({101, 999}));
    EXPECT_EQ(RightRows(readerDesc_), (std::multiset<std::pair<int32_t, int32_t>>{{42, 102}}));
    // The cache is not reloaded.
    EXPECT_TRUE(r.HasRight(101));
}

TEST_F(MenuDbRights, LinksJoinTheCallersTransactionAndGoBothWays)
{
    UserRightDbHndlr user(&app_, 7, 42);
    ASSERT_TRUE(app_.BeginTransaction("R_WRITE", true));
    {
        CallRecorder rec(app_);
        EXPECT_TRUE(user.AddUserLinks({93, 90}, false));
        // The status 10023 shows that a transaction was already running. The handler then leaves
        // the end to whoever opened it, so no EndTransaction is recorded.
        EXPECT_EQ(rec.Of("BeginTransaction_16")[0].status, 10023);
        EXPECT_TRUE(rec.Of("EndTransaction_8").empty());
        // 90 is linked already, so only 93 is inserted.
        EXPECT_EQ(rec.Of("NewRec_20", "USERLINK").size(), 1u);
    }
    app_.EndTransaction(true);
    std::vector<int32_t> ids;
    // The flag gives the direction: false lists the roles of this user, true the users that have
    // this role.
    EXPECT_TRUE(user.GetLinkedIds(ids, false));
    EXPECT_EQ(ids, (std::vector<int32_t>{90, 91, 93}));

    UserRightDbHndlr role(&app_, 7, 90);
    EXPECT_TRUE(role.AddUserLink(77, true));
    EXPECT_FALSE(role.AddUserLink(77, true));
    EXPECT_TRUE(role.GetLinkedIds(ids, true));
    EXPECT_EQ(ids, (std::vector<int32_t>{42, 77}));
    EXPECT_TRUE(role.DeleteUserLinks({77, 42}, true));
    EXPECT_FALSE(role.GetLinkedIds(ids, true));
    // Deleting 93 also reloads the cache of this handler. It thereby learns that role 90 is gone,
    // which the other handler removed, and 101 now comes from role 91.
    EXPECT_TRUE(user.DeleteUserLink(93, false));
    EXPECT_TRUE(user.GetLinkedIds(ids, false));
    EXPECT_EQ(ids, (std::vector<int32_t>{91}));
    // The user's cache followed its own link writes.
    EXPECT_EQ(user.GetRightOwner(101), 91);
}

using MenuDbRightsUlNoApp = MenuDbOf<Variant::UlNoApp>;
TEST_F(MenuDbRightsUlNoApp, NoApplicationColumnIsReadOrWritten)
{
    UserRightDbHndlr r(&app_, 7, 42);
    EXPECT_FALSE(r.HasAppIdColumn());
    // The full schema gives 7 here.
    EXPECT_EQ(r.FindRight(102)->app_id, -1);
    EXPECT_TRUE(r.SetRight(5, true));
    EXPECT_TRUE(r.SetRights({6}, true));
    EXPECT_TRUE(r.AddUserLinks({93}, false));
    // InsertLink names both sides, the user first and then the role, so 94 shows up among the
    // roles of 42 below.
    EXPECT_TRUE(r.InsertLink(42, 94));
    std::vector<int32_t> ids;
    EXPECT_TRUE(r.GetLinkedIds(ids, false));
    EXPECT_EQ(ids, (std::vector<int32_t>{90, 91, 93, 94}));
    EXPECT_EQ(RightRows(readerDesc_),
              (std::multiset<std::pair<int32_t, int32_t>>{{42, 102}, {90, 101}, {91, 101}, {42, 5}, {42, 6}}));
    // The rights just written count as well as 101, which comes only through a role.
    EXPECT_TRUE(r.HasRight(5) && r.HasRight(6) && r.HasRight(101));
}

}  // namespace
