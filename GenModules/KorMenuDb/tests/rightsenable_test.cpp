// Rights and the enabled flag along a command path on the store: which ids
// are written in which order, the cascade of a stored disabled command, the
// answers of the writers and an abort in the middle.
#include "MenuDbFixture.h"

#include <functional>

namespace {

using Lines = std::vector<std::string>;
using Ids = std::vector<int32_t>;

// A (constant) > B > C > D, all disabled, in application 7.
constexpr int32_t A = 200, B = 201, C = 202, D = 203;

// Several tests run a table of cases on one fixture, so the path is built by Reset, which can be
// called again before each case, and SetUp only does it the first time.
class MenuDbPath : public MenuDb {
protected:
    void SetUp() override
    {
        MenuDb::SetUp();
        if (!HasFatalFailure())
            Reset(false);
    }

    // The path as above; user 42 holds rights on B, C and D when asked.
    void Reset(bool withRights)
    {
        // Each row is deleted by its key and then inserted anew, so it does not matter what an
        // earlier case left behind. On the first run there is nothing to delete.
        QuietReads quiet;
        RdzTable cmds(&readerDesc_, "COMMANDS");
        cmds.DefinePrimaryKey();
        struct Row {
            int32_t id, parent;
            const char* name;
            // In the mask, 2 marks a constant command and 1 an enabled one. A starts with 2 and
            // has 3 once it is enabled; the others go from 0 to 1.
            int16_t mask;
        } rows[] = {{A, 0, "A", 2}, {B, A, "B", 0}, {C, B, "C", 0}, {D, C, "D", 0}};
        for (const Row& r : rows) {
            cmds.ClearRecBuffer();
            cmds.FieldByName("CMD_ID").SetLong(r.id);
            cmds.DelRec(false);
            // The remaining fields are filled only after the delete, which needs just the key.
            // CMD_ID is still in the buffer from above and goes into the insert.
            cmds.FieldByName("APP_ID").SetLong(7);
            cmds.FieldByName("CMD_CMD_ID").SetLong(r.parent);
            cmds.FieldByName("CMD_NAME").SetString(std::string("Name ") + r.name);
            cmds.FieldByName("CMD_SHORTNAME").SetString(r.name);
            cmds.FieldByName("ICO_ID").SetLong(-1);
            cmds.FieldByName("MON_ID").SetLong(-1);
            cmds.FieldByName("CMD_ORDER").SetLong(1);
            cmds.FieldByName("CMD_ENABLED").SetShort(r.mask);
            cmds.NewRec();
        }
        RdzTable rights(&readerDesc_, "RIGHTS");
        rights.DefinePrimaryKey();
        // A is included so that a right left on it by an earlier case is removed. It never gets
        // one here, because a constant command needs none.
        for (int32_t id : {A, B, C, D}) {
            rights.ClearRecBuffer();
            rights.FieldByName("APP_ID").SetLong(7);
            rights.FieldByName("APU_ID").SetLong(42);
            rights.FieldByName("CMD_ID").SetLong(id);
            rights.DelRec(false);
            if (withRights && id != A)
                rights.NewRec();
        }
    }

    // The commands of the path that user 42 holds rights on.
    Ids RightsOnPath()
    {
        // The ids come out in path order, A to D, and not in the order in which the rights were
        // written, so the expected lists can be written from the top down.
        Ids out;
        for (int32_t id : {A, B, C, D}) {
            QuietReads quiet;
            RdzTable t(&readerDesc_, "RIGHTS");
            t.FieldByName("CMD_ID").SetLong(id);
            // The search goes by command alone and also returns rows of other users, so those of
            // user 42 are picked out in the loop.
            if (t.FindList("CMD_ID", 5))
                while (t.NextInList())
                    if (t.FieldByName("APU_ID").AsLong() == 42)
                        out.push_back(id);
        }
        return out;
    }

    // The flags are read from the store as text, in the order A to D, independently of what the
    // handler has in memory.
    std::vector<std::string> Masks()
    {
        std::vector<std::string> out;
        for (int32_t id : {A, B, C, D})
            out.push_back(RowText("COMMANDS", "CMD_ID", id, "CMD_ENABLED"));
        return out;
    }

    // Rights inserted (R+) and deleted (R-), commands rewritten (C), by CMD_ID.
    void Watch(CallRecorder& rec, Lines& written)
    {
        // The hook runs ahead of the client call and returns nullopt, which lets the call go on as
        // usual. It keeps a reference to written, so that list has to outlive the recorder.
        rec.before = [this, &written](const RecordedCall& c) -> std::optional<int32_t> {
            auto id = [&](const char* table) {
                int32_t v = 0;
                // The id is taken from the record passed to the call, so the entry shows which row
                // is really being written.
                app_.GetFieldBytes(c.record, &v, table, "CMD_ID");
                return std::to_string(v);
            };
            if (c.table == "RIGHTS" && c.label == "NewRec_20")
                written.push_back("R+" + id("RIGHTS"));
            else if (c.table == "RIGHTS" && c.label == "DelRec_20")
                written.push_back("R-" + id("RIGHTS"));
            else if (c.table == "COMMANDS" && c.label == "ModRec_20")
                written.push_back("C" + id("COMMANDS"));
            return std::nullopt;
        };
    }
};

// Opening a path works upwards: a command is of use only if those above it are open too.
// Withdrawing and disabling work downwards, so the commands above keep what they have.
TEST_F(MenuDbPath, GrantingAndEnablingOpenThePathWithdrawingTakesTheSubTree)
{
    using Call = std::function<bool(MenuItemDbHandler&)>;
    struct Case {
        const char* what;
        bool withRights;
        Call call;
        // The order of the writes is checked. Granting C gives R+201 before R+202, from the top
        // down, whereas SetCommandsEnabled with {D, C, D} follows its list: C203, then C202,
        // without the second D and without any parent.
        Lines written;
        Ids rights;
        std::vector<std::string> masks;  // A, B, C, D afterwards
    } cases[] = {
        {"grant C", false, [](MenuItemDbHandler& h) { return h.SetCommandRight(C, true, false); },
         {"R+201", "R+202"}, {B, C}, {"2", "0", "0", "0"}},
        {"withdraw C", true, [](MenuItemDbHandler& h) { return h.SetCommandRight(C, false, false); },
         {"R-202", "R-203"}, {B}, {"2", "0", "0", "0"}},
        {"grant A and C with sub-trees", false,
         [](MenuItemDbHandler& h) { return h.SetCommandRights(std::vector<int>{A, C}, true, true); },
         {"R+201", "R+202", "R+203"}, {B, C, D}, {"2", "0", "0", "0"}},
        {"enable C", false, [](MenuItemDbHandler& h) { return h.EnableCommand(C, true, false, false); },
         {"C201", "C202"}, {}, {"2", "1", "1", "0"}},
        {"enable the list of C", false,
         [](MenuItemDbHandler& h) { return h.EnableCommands(std::vector<int>{C}, true, false, false); },
         {"C200", "C201", "C202"}, {}, {"3", "1", "1", "0"}},
        {"disable B, dropping rights", true,
         [](MenuItemDbHandler& h) { return h.EnableCommand(B, false, false, true); },
         {"R-201", "R-202", "R-203"}, {}, {"2", "0", "0", "0"}},
        {"grant a command not in the tree", false,
         [](MenuItemDbHandler& h) { return RaisedArgs([&] { h.SetCommandRight(999, true, false); }).code == 900; },
         {}, {}, {"2", "0", "0", "0"}},
        {"enable by entry point", false,
         [](MenuItemDbHandler& h) { return h.EnableEntryPoint("a.b", true, true, false); },
         {"C201", "C202", "C203"}, {}, {"2", "1", "1", "1"}},
        {"enable by entry points", false,
         [](MenuItemDbHandler& h) {
             // The path A.B.C leads to C. As with EnableCommands, the constant A is rewritten too
             // and its mask goes from 2 to 3, while EnableCommand on the single C leaves A alone.
             // Names are matched without regard to case, as "a.b" in the case before shows.
             return h.EnableEntryPoints(std::vector<std::string>{"A.B.C"}, true, false, false);
         },
         {"C200", "C201", "C202"}, {}, {"3", "1", "1", "0"}},
        {"each id of the list once", false,
         [](MenuItemDbHandler& h) { return h.SetCommandsEnabled(std::vector<int>{D, C, D}, true, false); },
         {"C203", "C202"}, {}, {"2", "0", "1", "1"}},
        {"grant by entry points, one missing, strict", false,
         [](MenuItemDbHandler& h) {
             // A.X is missing, and the strict flag turns the answer into false. The rights for
             // A.B.C are written all the same, so false does not mean here that nothing was
             // changed.
             return !h.SetEntryPointRights(std::vector<std::string>{"A.B.C", "A.X"}, true, false, false, true);
         },
         {"R+201", "R+202"}, {B, C}, {"2", "0", "0", "0"}},
        {"enable entry points, one missing", false,
         [](MenuItemDbHandler& h) {
             // Enabling is stricter than granting: one missing path and nothing is written, not
             // even for A.B, which exists.
             return !h.EnableEntryPoints(std::vector<std::string>{"A.B", "A.X"}, true, false, false);
         },
         {}, {}, {"2", "0", "0", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(c.withRights);
        // The handler is built after Reset, since it loads the tree and the rights of user 42 when
        // it opens and would otherwise work on the rows of the previous case.
        MenuItemDbHandler h(&app_, 7, 42, "");
        Lines written;
        {
            CallRecorder rec(app_);
            Watch(rec, written);
            // A case passes when its function returns true, so those that expect a refusal negate
            // the answer or compare the error code themselves.
            EXPECT_TRUE(c.call(h));
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(RightsOnPath(), c.rights);
        EXPECT_EQ(Masks(), c.masks);
    }
}

TEST_F(MenuDbPath, UsableMeansEnabledAndConstantOrGranted)
{
    Reset(true);
    MenuItemDbHandler anonymous(&app_, 7, -1, "");
    // Enabling D through the list also enables A, B and C above it. The handler has no user, so
    // rights are now the only thing that B, C and D lack.
    ASSERT_TRUE(anonymous.EnableCommands(std::vector<int>{D}, true, false, false));
    // A is usable without a right because it is constant.
    EXPECT_TRUE(anonymous.IsEnabled(anonymous.FindItem(A, false)));
    for (int32_t id : {B, C, D})
        EXPECT_FALSE(anonymous.IsEnabled(anonymous.FindItem(id, false))) << id;
    EXPECT_FALSE(anonymous.IsEnabled(nullptr));

    // This handler is opened after the enabling and so loads the flags as the other one stored
    // them.
    MenuItemDbHandler user(&app_, 7, 42, "");
    for (int32_t id : {A, B, C, D})
        EXPECT_TRUE(user.IsEnabled(user.FindItem(id, false))) << id;
    EXPECT_TRUE(user.IsCommandEnabled(D));
    ASSERT_TRUE(user.SetCommandRight(D, false, false));
    // D is still enabled and so are the commands above it. Losing the right alone makes it
    // unusable, and the check by path agrees with the one by id.
    EXPECT_FALSE(user.IsEntryPointEnabled("A.B.C.D"));
}

TEST_F(MenuDbPath, ARightsHandlerThatIsNotLoadedWritesNothing)
{
    MenuItemDbHandler h(&app_, 7, 42, "");
    // Default construction attaches no database and loads nothing, so the calls below have to
    // answer false before they reach the client.
    UserRightDbHndlr closed;
    CallRecorder rec(app_);
    EXPECT_FALSE(h.SetCommandRight(closed, C, true, false));
    EXPECT_FALSE(h.SetCommandRights(closed, std::vector<int>{C}, true, false));
    EXPECT_FALSE(h.SetEntryPointRight(closed, "A.B", true, false, false));
    // Here the loaded handler of h is used, and the reason is another one: the path A.X does not
    // exist. It too is noticed before a transaction is begun.
    EXPECT_FALSE(h.SetEntryPointRight("A.X", true, false, false));
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(MenuDbPath, StoringADisabledCommandDropsTheRightsOfItsSubTree)
{
    struct Case {
        const char* what;
        // Enabling D first opens the whole path, so that the following disable finds B enabled and
        // has to rewrite it. If B is disabled already, it is not rewritten, and all three rights
        // stay.
        bool enabledFirst;
        std::function<void(MenuItemDbHandler&)> call;
        Ids rights;
    } cases[] = {
        // The rewrite of B stores it disabled: its sub-tree loses its rights.
        {"disable an enabled command, keeping rights", true,
         [](MenuItemDbHandler& h) { EXPECT_TRUE(h.EnableCommand(B, false, false, false)); }, {}},
        {"disable a disabled command, keeping rights", false,
         [](MenuItemDbHandler& h) { EXPECT_TRUE(h.EnableCommand(B, false, false, false)); }, {B, C, D}},
        {"rewrite a disabled command", false,
         [](MenuItemDbHandler& h) {
             // A copy is changed and handed to UpdateCommand. C is disabled before and after, and
             // just storing it again takes the rights of C and D, while B above it keeps its own.
             MenuItemRec c = *h.FindItem(C, false);
             c.cmd_name = "Renamed";
             EXPECT_TRUE(h.UpdateCommand(c, true, true, false));
         },
         {B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(true);
        MenuItemDbHandler h(&app_, 7, 42, "");
        if (c.enabledFirst) {
            ASSERT_TRUE(h.EnableCommands(std::vector<int>{D}, true, false, false));
        }
        c.call(h);
        EXPECT_EQ(RightsOnPath(), c.rights);
        // Disabling goes down from B, so A keeps the 3 it got when the path was enabled.
        EXPECT_EQ(Masks(), (std::vector<std::string>{c.enabledFirst ? "3" : "2", "0", "0", "0"}));
        // The tree in memory has to agree with the stored masks.
        for (int32_t id : {B, C, D})
            EXPECT_FALSE(h.FindItem(id, false)->enabled) << id;
    }
}

TEST_F(MenuDbPath, AFailedRewriteAbortsTheWholeWrite)
{
    Reset(true);
    MenuItemDbHandler h(&app_, 7, 42, "");
    ASSERT_TRUE(h.EnableCommands(std::vector<int>{D}, true, false, false));
    auto before = Dump();
    // The fault is set only now, because the enabling above rewrites commands too and would
    // otherwise run into it.
    SetFault("ModRec_20", 10017, 2);
    CallRecorder rec(app_);
    EXPECT_EQ(RaisedArgs([&] { h.EnableCommand(B, false, false, true); }).code, 10017);
    SetFault("ModRec_20", 0);
    Lines ends;
    // Only the first and the last transaction line matter: the write begins its own transaction
    // and ends it with 0, an abort, where a commit would show 1.
    for (const std::string& l : rec.Lines())
        if (l.find("Transaction") != std::string::npos)
            ends.push_back(l);
    EXPECT_EQ(ends.front(), "BeginTransaction_16 R_WRITE");
    EXPECT_EQ(ends.back(), "EndTransaction_8 0");
    // The call was also to drop rights, so the comparison of the whole dump shows that neither
    // flags nor rights keep a part of the failed write.
    EXPECT_EQ(Dump(), before);
}

}  // namespace
