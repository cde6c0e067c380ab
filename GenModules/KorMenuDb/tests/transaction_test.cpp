// The rule every writer follows for its named transaction.
#include "AppRightNames.h"
#include "MenuDbFixture.h"
#include "MenuTransaction.h"

#include <stdexcept>

namespace {

using Lines = std::vector<std::string>;
using MenuDbTransactions = MenuDb;

// A type of its own, so the catch below takes only the body's exception; a database error raised
// by MenuTransaction would escape it and fail the test.
struct Failure : std::runtime_error {
    Failure() : std::runtime_error("body failed") {}
};

// Each case runs a body inside MenuTransaction and compares the recorded calls. With none open,
// the object ends its transaction once, with 1 after Commit and 0 otherwise; when the begin
// answers 10023 it has joined the outer one and makes no end call.
TEST_F(MenuDbTransactions, BeganOnlyEndsWhatItBegan)
{
    enum Body { kReturns, kThrows, kResultFalse };
    struct Case {
        const char* what;
        bool outerOpen;
        Body body;
        Lines calls;
        bool failurePasses;
    } cases[] = {
        {"commit", false, kReturns, {"BeginTransaction_16 ITEM_I", "EndTransaction_8 1"}, false},
        {"abort on throw", false, kThrows, {"BeginTransaction_16 ITEM_I", "EndTransaction_8 0"}, true},
        {"result false", false, kResultFalse, {"BeginTransaction_16 ITEM_I", "EndTransaction_8 0"}, false},
        {"joined, returns", true, kReturns, {"BeginTransaction_16 ITEM_I -> 10023"}, false},
        {"joined, throws", true, kThrows, {"BeginTransaction_16 ITEM_I -> 10023"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the recorder exists, so OUTER is missing from the expected calls.
        if (c.outerOpen) {
            ASSERT_TRUE(app_.BeginTransaction("OUTER", true));
        }
        CallRecorder rec(app_);
        bool passed = false;
        try {
            // t lives inside the try block: its destructor has run, and its abort is recorded,
            // before the handler is entered and the calls are compared.
            MenuTransaction t(app_, appright::kTransInsertItem);
            EXPECT_EQ(t.Begun(), !c.outerOpen);
            if (c.body == kThrows)
                throw Failure();
            if (c.body == kResultFalse)
                t.End(false);
            else
                t.Commit();
        } catch (const Failure&) {
            passed = true;
        }
        EXPECT_EQ(passed, c.failurePasses);
        EXPECT_EQ(rec.Lines(), c.calls);
        if (c.outerOpen) {
            // The outer transaction is still open, and only its owner ends it.
            EXPECT_FALSE(app_.BeginTransaction("CHECK", false));
            // Leaves nothing open, or the next case could not begin OUTER.
            app_.EndTransaction(false);
        }
    }
}

TEST_F(MenuDbTransactions, FailingBeginWritesNothing)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    // Unlike 10023, which means joining, 10024 is a failed begin: it is raised unchanged, and no
    // delete or end call follows.
    SetFault("BeginTransaction_16", 10024, 1);
    ArgRaised r = RaisedArgs([&] { h.DeleteCommand(102, false, false); });
    EXPECT_EQ(r.code, 10024);
    EXPECT_EQ(rec.Lines({"DefineKey_16"}), (Lines{"BeginTransaction_16 CMD_DEL -> 10024"}));
    EXPECT_NE(h.FindItem(102, false), nullptr);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 102), 1);
}

TEST_F(MenuDbTransactions, FailingEndIsRaisedOnceOrGivesWayToTheFirstFailure)
{
    // A failing abort while the body's exception passes: that exception goes on.
    {
        CallRecorder rec(app_);
        SetFault("EndTransaction_8", 10017, 1);
        EXPECT_THROW(
            {
                MenuTransaction t(app_, appright::kTransRights);
                throw Failure();
            },
            Failure);
        EXPECT_EQ(rec.Lines(), (Lines{"BeginTransaction_16 R_WRITE", "EndTransaction_8 0 -> 10017"}));
    }
    app_.EndTransaction(false);  // the injected answer left it open

    // A failing commit is raised, and nothing ends it a second time.
    {
        CallRecorder rec(app_);
        SetFault("EndTransaction_8", 10017, 1);
        ArgRaised r = RaisedArgs([&] {
            MenuTransaction t(app_, appright::kTransRights);
            // Commit throws and t is destroyed after that; the single end call recorded below
            // shows that the destructor does not add an abort.
            t.Commit();
        });
        EXPECT_EQ(r.code, 10017);
        EXPECT_EQ(rec.Lines(), (Lines{"BeginTransaction_16 R_WRITE", "EndTransaction_8 1 -> 10017"}));
    }
    // A failed commit has closed the transaction already.
    EXPECT_EQ(RaisedArgs([&] { app_.EndTransaction(false); }).code, 10018);
}

}  // namespace
