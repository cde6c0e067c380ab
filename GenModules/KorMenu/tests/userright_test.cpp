/*
 * Checks the rights handler through its public calls, with a derived Probe that reads the sizes of
 * its two protected maps. The tests fill a handler with rights of user 42, some direct and some
 * through roles 90 and 91, and then follow both maps through adding, refusing, removing, clearing
 * and copying. Errors are caught with Raised and compared by code, position and arguments.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "Raised.h"
#include "UserRightHndlr.h"

namespace {

// The user holds the right directly when user and owner are equal; other owners count as roles.
UserRightRec Right(int32_t cmd, int32_t user, int32_t owner, int32_t app = 7)
{
    UserRightRec rec;
    rec.cmd_id = cmd;
    rec.user_id = user;
    rec.owner_id = owner;
    rec.app_id = app;
    return rec;
}

// A handler that shows its role index.
struct Probe : UserRightHndlr {
    // The two sizes differ by the number of direct rights, which shows whether both maps were kept
    // in step.
    size_t RoleEntries() const { return rightsByOwner.size(); }
    size_t Records() const { return rightsByCommand.size(); }
};

TEST(UserRight, NewRecordAndHandler)
{
    const UserRightRec rec;
    EXPECT_EQ(rec.cmd_id, -1);
    EXPECT_EQ(rec.user_id, -1);
    EXPECT_EQ(rec.owner_id, -1);
    EXPECT_EQ(rec.app_id, -1);
    UserRightHndlr h;
    EXPECT_EQ(h.GetUserId(), -1);
    // The handler starts with application 0, while a new record starts with -1.
    EXPECT_EQ(h.GetAppId(), 0);
    h.Clear();  // nothing to clear
    // -1 is the command id of an unset record and must not pass for a right in an empty handler.
    EXPECT_FALSE(h.HasRight(-1));
}

TEST(UserRight, DirectAndRoleRights)
{
    Probe h;
    h.SetUserId(42);
    h.SetAppId(7);
    // The commands are added as 102, 101, 103, so the rising order expected below comes from the
    // handler and not from the calls.
    ASSERT_NE(h.AddRight(Right(102, 42, 42), true), nullptr);
    ASSERT_NE(h.AddRight(Right(101, 42, 90), true), nullptr);
    ASSERT_NE(h.AddRight(Right(103, 42, 90), true), nullptr);
    struct Case {
        int32_t cmd;
        bool has, role;
        int32_t owner;
    };
    // One direct right, one role right and one command without a right. The last must give false
    // and -1 and not fail.
    for (const Case& c : std::vector<Case>{{102, true, false, 42}, {101, true, true, 90}, {999, false, false, -1}}) {
        EXPECT_EQ(h.HasRight(c.cmd), c.has) << c.cmd;
        EXPECT_EQ(h.FindRight(c.cmd) != nullptr, c.has) << c.cmd;
        EXPECT_EQ(h.IsRoleRight(c.cmd), c.role) << c.cmd;
        EXPECT_EQ(h.GetRightOwner(c.cmd), c.owner) << c.cmd;
    }
    EXPECT_FALSE(h.HasOwner(42));  // direct rights are not filed by owner
    EXPECT_TRUE(h.HasOwner(90));
    EXPECT_EQ(h.RoleEntries(), 2u);

    // The 5 is a leftover that must vanish; it would remain if the call merely added to the
    // container.
    std::set<int32_t> ids{5};
    EXPECT_TRUE(h.GetCommandIds(ids, false));
    EXPECT_EQ(ids, (std::set<int32_t>{101, 102, 103}));
    std::vector<int32_t> list{5};
    EXPECT_TRUE(h.GetCommandIds(list, true));
    EXPECT_EQ(list, (std::vector<int32_t>{102}));

    // Removing one of two role rights leaves the other filed under the role.
    EXPECT_TRUE(h.RemoveRight(101, true));
    EXPECT_TRUE(h.HasOwner(90));
    EXPECT_TRUE(h.HasRight(103));
    EXPECT_EQ(h.RoleEntries(), 1u);
    // This was the last right of role 90, so the role has to vanish from the index as well.
    EXPECT_TRUE(h.RemoveRight(103, false));
    EXPECT_FALSE(h.HasOwner(90));
    EXPECT_TRUE(h.RemoveRight(102, false));
    // The list still holds 102 from the call above, so this also proves that an empty result
    // clears it.
    EXPECT_FALSE(h.GetCommandIds(list, true));
    EXPECT_TRUE(list.empty());
}

TEST(UserRight, FirstRightWinsAndMissesRaise)
{
    Probe h;
    ASSERT_NE(h.AddRight(Right(101, 42, 90), false), nullptr);
    // The refused right must not reach the owner index either, otherwise HasOwner(91) would be
    // true for a role that grants nothing.
    EXPECT_EQ(h.AddRight(Right(101, 42, 91), false), nullptr);
    EXPECT_EQ(h.GetRightOwner(101), 90);
    EXPECT_FALSE(h.HasOwner(91));

    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code, line;
    };
    // Both calls run twice, here and in the argument checks below. That works because a call that
    // raises leaves the handler unchanged. 98 and 114 are the fixed positions the handler reports.
    const std::vector<Case> cases = {
        {"AddRight", [&] { h.AddRight(Right(101, 42, 91), true); }, 15, 98},
        {"RemoveRight", [&] { h.RemoveRight(555, true); }, 8, 114},
    };
    for (const Case& c : cases) {
        auto e = Raised<KorExceptBaseArg>(c.call);
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->GetErrorCode(), c.code) << c.what;
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorMenu\\UserRightHndlr") << c.what;
        EXPECT_EQ(e->GetErrPos().function, "NULL") << c.what;
        EXPECT_EQ(e->GetErrPos().line, c.line) << c.what;
        EXPECT_EQ(e->GetAddText(), std::string()) << c.what;
    }
    EXPECT_EQ(Args(*Raised<KorExceptBaseArg>(cases[0].call)), (std::vector<std::string>{"101"}));
    EXPECT_EQ(Args(*Raised<KorExceptBaseArg>(cases[1].call)), (std::vector<std::string>{"555"}));
    // The failed calls left the one record and its one index entry as they were.
    EXPECT_EQ(h.Records(), 1u);
    EXPECT_EQ(h.RoleEntries(), 1u);
    EXPECT_FALSE(h.RemoveRight(555, false));
}

TEST(UserRight, OnlyRoleRightsCannotAnswerDirectIds)
{
    UserRightHndlr h;
    h.AddRight(Right(1, 42, 90), true);
    h.AddRight(Right(2, 42, 91), true);
    std::set<int32_t> ids;
    // Two rights exist, but both come from roles, so the direct list is empty and the answer is
    // false.
    EXPECT_FALSE(h.GetCommandIds(ids, true));
    EXPECT_TRUE(ids.empty());
}

TEST(UserRight, ClearEmptiesAndCopiesAreIndependent)
{
    // Counts the calls of Clear to show whether the override is reached.
    struct Counting : UserRightHndlr {
        int clears = 0;
        void Clear() override
        {
            ++clears;
            UserRightHndlr::Clear();
        }
    };
    Counting h;
    h.SetUserId(42);
    h.AddRight(Right(1, 42, 90), true);
    h.AddRight(Right(2, 42, 42), true);

    UserRightHndlr copy(h);
    UserRightHndlr& base = h;
    // The call goes through a base reference, so the counter rises just when Clear is virtual.
    base.Clear();
    EXPECT_EQ(h.clears, 1);
    EXPECT_FALSE(h.HasRight(1));
    EXPECT_FALSE(h.HasOwner(90));
    EXPECT_EQ(h.GetUserId(), 42);  // the ids stay
    // The copy was made before the clear. Had it shared the records, these lookups would read
    // freed memory.
    EXPECT_TRUE(copy.HasRight(1));
    EXPECT_TRUE(copy.HasOwner(90));
    EXPECT_NE(copy.FindRight(2), nullptr);
    EXPECT_EQ(copy.GetUserId(), 42);

    UserRightHndlr& same = copy;
    // Assigns the object to itself; its rights must survive although an assignment first frees the
    // old ones.
    copy = same;
    EXPECT_TRUE(copy.HasRight(2));
    UserRightHndlr other;
    other = copy;
    EXPECT_TRUE(other.IsRoleRight(1));
    // The addresses must differ, because each handler deletes its own records when it is
    // destroyed.
    EXPECT_NE(other.FindRight(1), copy.FindRight(1));
}

}  // namespace
