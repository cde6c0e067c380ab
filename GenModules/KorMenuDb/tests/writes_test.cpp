// Command writes: the deletion the import tool makes, aborts on injected
// faults, sibling orders, updates, reorders and writers inside the caller's
// transaction.
#include "MenuDbFixture.h"

#include <algorithm>

namespace {

using Lines = std::vector<std::string>;
using MenuDbWrites = MenuDb;

// Transactions and record writes only.
Lines Writing(const CallRecorder& rec)
{
    Lines out;
    // The labels passed to Lines are left out, and the prefix test drops the FindRec lookups, so
    // the expected lists hold begins, ends, id requests and record writes.
    for (const std::string& l : rec.Lines({"DefineKey_16", "FreePtr_4"}))
        if (l.rfind("FindRec", 0) != 0)
            out.push_back(l);
    return out;
}

int32_t CmdIdOf(const DbDesc& d, const void* record)
{
    int32_t id = 0;
    d.GetFieldBytes(record, &id, "COMMANDS", "CMD_ID");
    return id;
}

// Builds the input for InsertCommand. cmd_id stays unset because the insert assigns it, and an
// order of 0 asks for the place after the last sibling.
MenuItemRec NewCommand(int32_t parent, const std::string& name, int32_t order)
{
    MenuItemRec r;
    r.cmd_cmd_id = parent;
    r.cmd_shortname = r.short_name = name;
    r.cmd_name = name;
    r.cmd_order = order;
    r.enabled = 1;
    return r;
}

// Deletes one command without its sub-tree: rights, parameters and the command row go in one
// transaction, while the child 103 keeps its row.
TEST_F(MenuDbWrites, DeleteCommandOnTheToolsRoad)
{
    MenuItemDbHandler h;
    ASSERT_TRUE(h.Open(&app_, 7, -1, ""));
    auto before = Dump();
    {
        CallRecorder rec(app_);
        EXPECT_TRUE(h.DeleteCommand(102, false, false));
        // The rights deletion begins R_WRITE itself, gets 10023 and joins CMD_DEL. Parameters are
        // deleted until a call answers 10002: two rows go, the third call finds none, and that
        // answer ends the loop without failing the deletion.
        EXPECT_EQ(rec.Lines({"DefineKey_16", "FreePtr_4"}),
                  (Lines{"BeginTransaction_16 CMD_DEL", "BeginTransaction_16 R_WRITE -> 10023",
                         "FindList_28 RIGHTS CMD_ID", "DelRec_20 RIGHTS", "DelRec_20 PARAMETERS",
                         "DelRec_20 PARAMETERS", "DelRec_20 PARAMETERS -> 10002", "DelRec_20 COMMANDS",
                         "EndTransaction_8 1"}));
    }
    auto after = Dump();
    for (const char* t : {"USERLINK", "ICONS", "MODULENAMES"})
        EXPECT_EQ(after[t], before[t]) << t;
    // Every row left must match one from before, so rows were removed but none changed; the
    // siblings of 102 are not renumbered.
    for (const char* t : {"RIGHTS", "PARAMETERS", "COMMANDS"})
        for (const std::string& row : after[t])
            EXPECT_NE(std::find(before[t].begin(), before[t].end(), row), before[t].end()) << t;
    EXPECT_EQ(after["RIGHTS"].size(), 2u);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 102), 0);
    EXPECT_EQ(after["PARAMETERS"].size(), 2u);
    EXPECT_EQ(Rows("PARAMETERS", "PRM_ID", 502), 1);
    EXPECT_EQ(Rows("PARAMETERS", "PRM_ID", 550), 1);
    EXPECT_EQ(after["COMMANDS"].size(), 7u);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 102), 0);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 103), 1);
    EXPECT_EQ(h.FindItem(102, false), nullptr);
    std::vector<MenuItemRec*> children;
    h.CollectChildren(102, children, false, false);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->cmd_id, 103);

    // Not in the tree: nothing written.
    CallRecorder rec(app_);
    // The second argument decides about a command that is not held: false gives a false result,
    // true raises 900. Database errors are raised even with false, as the fault tests below show.
    EXPECT_FALSE(h.DeleteCommand(102, false, false));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(RaisedArgs([&] { h.DeleteCommand(4711, true, false); }).code, 900);
}

// A copied handler shares the database but not the loaded rights, so its deletion searches no
// RIGHTS and leaves the row of 102 behind. The trees are separate too: the source keeps its own
// 102.
TEST_F(MenuDbWrites, DeletionThroughACopyLeavesTheRightsAndAGoneRowStillCommits)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    MenuItemDbHandler copy(h);
    EXPECT_EQ(copy.GetDatabase(), &app_);
    EXPECT_FALSE(copy.GetRightsHandler().IsLoaded());
    {
        CallRecorder rec(app_);
        EXPECT_TRUE(copy.DeleteCommand(102, false, false));
        EXPECT_TRUE(rec.Of("FindList_28", "RIGHTS").empty());
    }
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 102), 1);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 102), 0);

    // The source still holds 102, whose row is gone now.
    CallRecorder rec(app_);
    // The command row is gone, so the answer is false, yet the transaction commits: the rights row
    // the copy left is deleted here. The tree keeps 102 but has lost its parameters.
    EXPECT_FALSE(h.DeleteCommand(102, false, false));
    EXPECT_EQ(rec.Of("EndTransaction_8").size(), 1u);
    EXPECT_EQ(rec.Of("EndTransaction_8")[0].commit, 1);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 102), 0);
    ASSERT_NE(h.FindItem(102, false), nullptr);
    std::map<int, MenuParamRec*> params;
    EXPECT_FALSE(h.GetCommandParameters(102, params));
}

TEST_F(MenuDbWrites, FailedWriteAbortsAndLeavesTheDatabase)
{
    struct Case {
        const char* what;
        const char* label;
        const char* table;
        int nth;  // which call of label on table fails
    } cases[] = {
        {"delete", "DelRec_20", "COMMANDS", 1},
        {"insert", "NewRec_20", "COMMANDS", 1},
        {"reorder", "ModRec_20", "COMMANDS", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new handler for each case, since an abort restores the tables but not the tree.
        MenuItemDbHandler h(&app_, 7, -1, "");
        auto before = Dump();
        CallRecorder rec(app_);
        int seen = 0;
        // Arms the fault just before the wanted call. SetFault goes by label alone, and a deletion
        // calls DelRec_20 on RIGHTS and PARAMETERS before it reaches COMMANDS. Returning nullopt
        // lets the call proceed.
        rec.before = [&](const RecordedCall& call) -> std::optional<int32_t> {
            if (call.label == c.label && call.table == c.table && ++seen == c.nth)
                SetFault(c.label, 10017, 1);
            return std::nullopt;
        };
        ArgRaised r = RaisedArgs([&] {
            if (std::string(c.what) == "delete")
                h.DeleteCommand(102, false, false);
            else if (std::string(c.what) == "insert")
                h.InsertCommand(NewCommand(100, "NEW", 2), true);
            else
                h.ReorderCommandIds(100, {105, 101, 102}, true);
        });
        EXPECT_EQ(r.code, 10017);
        EXPECT_TRUE(r.isDbError);
        ASSERT_EQ(rec.Of("EndTransaction_8").size(), 1u);
        EXPECT_EQ(rec.Of("EndTransaction_8")[0].commit, 0);
        rec.before = nullptr;
        EXPECT_EQ(Dump(), before);
    }
}

TEST_F(MenuDbWrites, AbortKeepsTheTreeChangesMadeBefore)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    // The fifth DelRec_20 is the one on COMMANDS: one call for RIGHTS, two parameter rows, the
    // 10002 answer, then the command. By then the tree has dropped the parameters, and the abort
    // does not bring them back.
    SetFault("DelRec_20", 10017, 5);
    EXPECT_EQ(RaisedArgs([&] { h.DeleteCommand(102, false, false); }).code, 10017);
    ASSERT_NE(h.FindItem(102, false), nullptr);
    std::map<int, MenuParamRec*> params;
    EXPECT_FALSE(h.GetCommandParameters(102, params));

    // A short name too long for its column: 2040, no row, orders in the table kept.
    SetFault("DelRec_20", 0);
    MenuItemDbHandler g(&app_, 7, -1, "");
    CallRecorder rec(app_);
    // Order 2 among 101, 102 and 105 moves 102 from 2 to 3 and 105 from 3 to 4 before the new row
    // is written, so the failure comes after two writes. The abort puts the rows back; the tree
    // stays at 3.
    ArgRaised r = RaisedArgs([&] { g.InsertCommand(NewCommand(100, std::string(40, 'N'), 2), true); });
    EXPECT_EQ(r.code, 2040);
    EXPECT_EQ(Writing(rec), (Lines{"BeginTransaction_16 ITEM_I", "GetNextId_12 APPRIGHT_COMMANDS",
                                   "BeginTransaction_16 CMD_POS -> 10023", "ModRec_20 COMMANDS",
                                   "ModRec_20 COMMANDS", "EndTransaction_8 0"}));
    EXPECT_EQ(RowText("COMMANDS", "CMD_ID", 102, "CMD_ORDER"), "2");
    EXPECT_EQ(g.FindItem(102, false)->cmd_order, 3);
    EXPECT_EQ(Rows("COMMANDS", "APP_ID", 7), 6);
}

// Siblings at or after the wanted order move up by one before the new row is written; 101 at order
// 1 is not touched.
TEST_F(MenuDbWrites, InsertMakesRoomAmongTheSiblings)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    MenuItemRec* added = h.InsertCommand(NewCommand(100, "NEW", 2), true);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(Writing(rec), (Lines{"BeginTransaction_16 ITEM_I", "GetNextId_12 APPRIGHT_COMMANDS",
                                   "BeginTransaction_16 CMD_POS -> 10023", "ModRec_20 COMMANDS",
                                   "ModRec_20 COMMANDS", "NewRec_20 COMMANDS", "EndTransaction_8 1"}));
    struct Order {
        int32_t id, order;
    } expected[] = {{101, 1}, {102, 3}, {105, 4}, {added->cmd_id, 2}};
    for (const Order& o : expected) {
        EXPECT_EQ(h.FindItem(o.id, false)->cmd_order, o.order) << o.id;
        EXPECT_EQ(RowText("COMMANDS", "CMD_ID", o.id, "CMD_ORDER"), std::to_string(o.order)) << o.id;
    }
    EXPECT_GT(added->cmd_id, 151);
    // NewCommand sets no application, so the handler fills in its own, 7.
    EXPECT_EQ(RowText("COMMANDS", "CMD_ID", added->cmd_id, "APP_ID"), "7");

    // Order 0 goes after the last sibling; the first child gets 1.
    rec.calls.clear();
    // The siblings hold 1 to 4 now, so LAST becomes 5. CHILD asks for 5, but 103 has no children
    // and it gets 1. Neither insert moves a sibling, which is why the two begins are both ITEM_I
    // and no CMD_POS appears.
    MenuItemRec* last = h.InsertCommand(NewCommand(100, "LAST", 0), true);
    EXPECT_EQ(last->cmd_order, 5);
    MenuItemRec* first = h.InsertCommand(NewCommand(103, "CHILD", 5), true);
    EXPECT_EQ(first->cmd_order, 1);
    EXPECT_EQ(rec.Of("BeginTransaction_16").size(), 2u);
    EXPECT_EQ(RowText("COMMANDS", "CMD_ID", first->cmd_id, "CMD_ORDER"), "1");

    // A name a sibling bears: nothing written.
    rec.calls.clear();
    // Names are compared before the transaction begins. The flag turns the null result into error
    // 15, whose argument is the full path of the clashing name.
    EXPECT_EQ(h.InsertCommand(NewCommand(100, "OPEN", 0), false), nullptr);
    ArgRaised r = RaisedArgs([&] { h.InsertCommand(NewCommand(100, "OPEN", 0), true); });
    EXPECT_EQ(r.code, 15);
    EXPECT_EQ(r.args, (std::vector<std::string>{"FILE.OPEN"}));
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(MenuDbWrites, UpdateMovesACommandAmongItsSiblings)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    std::map<std::string, int32_t> ids;
    for (const char* n : {"P", "X", "Q", "R"})
        ids[n] = h.InsertCommand(NewCommand(104, n, 0), true)->cmd_id;
    CallRecorder rec(app_);
    MenuItemRec x = *h.FindItem(ids["X"], false);
    // The four commands start at 1 to 4. Moving X from 2 to 4 pushes R from 4 to 5 and writes X; P
    // and Q keep 1 and 3, so place 2 stays empty and two ModRec_20 calls are enough.
    x.cmd_order = 4;
    EXPECT_TRUE(h.UpdateCommand(x, true, true, false));
    EXPECT_EQ(Writing(rec), (Lines{"BeginTransaction_16 ITEM_U", "BeginTransaction_16 CMD_POS -> 10023",
                                   "ModRec_20 COMMANDS", "ModRec_20 COMMANDS", "EndTransaction_8 1"}));
    for (auto [name, order] : std::vector<std::pair<std::string, int>>{{"P", 1}, {"Q", 3}, {"X", 4}, {"R", 5}}) {
        EXPECT_EQ(h.FindItem(ids[name], false)->cmd_order, order) << name;
        EXPECT_EQ(RowText("COMMANDS", "CMD_ID", ids[name], "CMD_ORDER"), std::to_string(order)) << name;
    }

    // Equal to the tree: nothing begun, nothing written.
    rec.calls.clear();
    EXPECT_TRUE(h.UpdateCommand(*h.FindItem(101, false), true, true, false));
    EXPECT_TRUE(rec.calls.empty());

    // A sibling's name, a command not held.
    MenuItemRec clash = *h.FindItem(ids["Q"], false);
    clash.short_name = clash.cmd_shortname = "P";
    EXPECT_FALSE(h.UpdateCommand(clash, true, false, false));
    ArgRaised r = RaisedArgs([&] { h.UpdateCommand(clash, true, true, false); });
    EXPECT_EQ(r.code, 16);
    EXPECT_EQ(r.args, (std::vector<std::string>{"FILES.P"}));
    MenuItemRec missing = NewCommand(0, "NONE", 1);
    missing.cmd_id = 4711;
    // Each failure has its own flag: with the first off, an id not held gives false though the
    // second is on; the second decides whether a clashing name raises 16.
    EXPECT_FALSE(h.UpdateCommand(missing, false, true, false));
    r = RaisedArgs([&] { h.UpdateCommand(missing, true, true, false); });
    EXPECT_EQ(r.code, 8);
    EXPECT_EQ(r.args, (std::vector<std::string>{"ID", "4711"}));
    EXPECT_TRUE(rec.calls.empty());
}

// A parent's row goes before those of its children: 100 first, and 102 ahead of its child 103. All
// five share one CMD_DEL, and a single R_WRITE begin covers their rights.
TEST_F(MenuDbWrites, DeleteCommandsTakesTheSubTreeParentsFirst)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    std::vector<int32_t> order;
    rec.before = [&](const RecordedCall& c) -> std::optional<int32_t> {
        if (c.label == "DelRec_20" && c.table == "COMMANDS")
            order.push_back(CmdIdOf(app_, c.record));
        return std::nullopt;
    };
    EXPECT_TRUE(h.DeleteCommands({100}, false));
    EXPECT_EQ(order, (std::vector<int32_t>{100, 101, 102, 103, 105}));
    Lines trans;
    for (const std::string& l : rec.Lines())
        if (l.find("Transaction") != std::string::npos)
            trans.push_back(l);
    EXPECT_EQ(trans, (Lines{"BeginTransaction_16 CMD_DEL", "BeginTransaction_16 R_WRITE -> 10023",
                            "EndTransaction_8 1"}));
    EXPECT_EQ(Rows("COMMANDS", "APP_ID", 7), 1);
    EXPECT_EQ(Rows("RIGHTS", "APP_ID", 7), 0);
    EXPECT_EQ(Rows("PARAMETERS", "CMD_ID", 101), 0);
    EXPECT_EQ(Rows("PARAMETERS", "CMD_ID", 150), 1);

    // A command listed twice: the rest is deleted and committed, the answer false.
    MenuItemDbHandler g(&app_, 8, -1, "");
    EXPECT_FALSE(g.DeleteCommands({150, 150}, false));
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 150), 0);
}

TEST_F(MenuDbWrites, ReorderWritesTheNewOrderInOneTransaction)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    // The list has to name every child of 100. Two ids for three children are refused before any
    // begin, and the error's argument gives both numbers as 2/3.
    EXPECT_FALSE(h.ReorderCommandIds(100, {105, 101}, false));
    ArgRaised r = RaisedArgs([&] { h.ReorderCommandIds(100, {105, 101}, true); });
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.args, (std::vector<std::string>{"2/3"}));
    EXPECT_TRUE(rec.calls.empty());

    // Giving 105 order 1 makes the others move up: 101 ends at 2 and 102 at 3, already the wanted
    // places, so four writes under one CMD_POS suffice.
    EXPECT_TRUE(h.ReorderCommandIds(100, {105, 101, 102}, true));
    // LNK's place: the three siblings renumbered, then LNK itself.
    EXPECT_EQ(Writing(rec), (Lines{"BeginTransaction_16 ORD_CMD", "BeginTransaction_16 CMD_POS -> 10023",
                                   "ModRec_20 COMMANDS", "ModRec_20 COMMANDS", "ModRec_20 COMMANDS",
                                   "ModRec_20 COMMANDS", "EndTransaction_8 1"}));
    for (auto [id, order] : std::vector<std::pair<int, int>>{{105, 1}, {101, 2}, {102, 3}}) {
        EXPECT_EQ(h.FindItem(id, false)->cmd_order, order) << id;
        EXPECT_EQ(RowText("COMMANDS", "CMD_ID", id, "CMD_ORDER"), std::to_string(order)) << id;
    }
}

// None of the writers may end a transaction it only joined. If one committed by itself, the final
// abort of OUTER could not bring back the first dump.
TEST_F(MenuDbWrites, WritersJoinTheCallersTransaction)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    auto before = Dump();
    ASSERT_TRUE(app_.BeginTransaction("OUTER", true));
    {
        CallRecorder rec(app_);
        MenuItemRec* added = h.InsertCommand(NewCommand(100, "NEW", 1), true);
        ASSERT_NE(added, nullptr);
        MenuItemRec moved = *added;
        moved.cmd_order = 3;
        EXPECT_TRUE(h.UpdateCommand(moved, true, true, false));
        EXPECT_TRUE(h.ReorderCommandIds(100, {105, 101, 102, added->cmd_id}, true));
        EXPECT_TRUE(h.DeleteCommand(101, false, false));
        EXPECT_TRUE(h.DeleteCommands({104}, false));
        EXPECT_TRUE(h.GetRightsHandler().DeleteCommandRights(102));
        EXPECT_TRUE(rec.Of("EndTransaction_8").empty());
        for (const RecordedCall& c : rec.Of("BeginTransaction_16"))
            EXPECT_EQ(c.status, 10023) << c.trans;
        // Keeps the loop above from passing on an empty list.
        EXPECT_GE(rec.Of("BeginTransaction_16").size(), 7u);
    }
    app_.EndTransaction(false);
    EXPECT_EQ(Dump(), before);
}

using MenuDbWritesNoOpt = MenuDbOf<Variant::NoOpt>;
TEST_F(MenuDbWritesNoOpt, DeletionWithoutParameterTable)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    // Called directly, the parameter deletion raises 4 even with false; DeleteCommand leaves that
    // step out and still removes the rights and the command row.
    ArgRaised r = RaisedArgs([&] { h.DeleteCommandParameters(103, false); });
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.args, (std::vector<std::string>{"FILE.OLD.SUB"}));
    CallRecorder rec(app_);
    EXPECT_TRUE(h.DeleteCommand(102, false, false));
    EXPECT_TRUE(rec.Of("DelRec_20", "PARAMETERS").empty());
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 102), 0);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", 102), 0);
}

}  // namespace
