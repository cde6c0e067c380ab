// Opening and loading the command tree: the client calls a load makes, the
// tree and rights it gives on the shipped schema and its variants, and the
// icon image through the record buffer.
#include "MenuDbFixture.h"

#include <algorithm>
#include <cstring>

namespace {

using Lines = std::vector<std::string>;

// The order matters: PARAMETERS is searched with a list of command ids, so COMMANDS has to be read
// before it. A find that returns rows is followed by the FreePtr that gives its result back.
const Lines kLoadCalls = {
    "FindList_28 ICONS APP_ID",      "FreePtr_4", "FindList_28 MODULENAMES APP_ID", "FreePtr_4",
    "FindList_28 COMMANDS APP_ID",   "FreePtr_4", "FindListOr_28 PARAMETERS CMD_ID", "FreePtr_4"};

// Takes the first list by value and appends to that copy, so the shared kLoadCalls stays unchanged
// and calls can be nested.
Lines Join(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

using MenuDbOpenFull = MenuDb;

TEST_F(MenuDbOpenFull, LoadMakesOneFindPerTableAndNothingElse)
{
    Probe h;
    {
        // The recorder lives only in this block, so that it covers the Open and nothing of the
        // checks that follow.
        CallRecorder rec(app_);
        EXPECT_TRUE(h.Open(&app_, 7, -1, ""));
        EXPECT_EQ(rec.Lines(), kLoadCalls);
        // The key list holds one record per loaded command.
        ASSERT_EQ(rec.Of("FindListOr_28").size(), 1u);
        EXPECT_EQ(rec.Of("FindListOr_28")[0].length, 6u * static_cast<uint32_t>(app_.GetRecLength("PARAMETERS")));
    }
    EXPECT_FALSE(h.IsEmpty());
    EXPECT_EQ(h.InsertionOrder(), (std::vector<int>{100, 101, 102, 103, 104, 105}));
    EXPECT_NE(h.FindIcon(1, false), nullptr);
    // Icon 2 and module name 8 are in the store but not under application 7. A missing icon gives
    // a null pointer, a missing module name an empty string.
    EXPECT_EQ(h.FindIcon(2, false), nullptr);
    EXPECT_EQ(h.GetModuleName(9, false), "SALESMOD");
    EXPECT_EQ(h.GetModuleName(8, false), "");
    // With user -1 the rights handler counts as loaded but holds no right, and the call list above
    // shows that neither USERLINK nor RIGHTS was read for it.
    EXPECT_TRUE(h.GetRightsHandler().IsLoaded());
    EXPECT_FALSE(h.GetRightsHandler().HasRight(102));
    h.Close();
    // After Close the number of blocks still held must be back at the fixture's baseline, so a
    // result list or record copy that was not freed fails here.
    EXPECT_EQ(OutstandingBlocks(), baseline_);
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_EQ(h.GetDatabase(), nullptr);
}

TEST_F(MenuDbOpenFull, UserRightsAreLoadedTwiceAndRolesOwnTheirRights)
{
    MenuItemDbHandler h;
    CallRecorder rec(app_);
    EXPECT_TRUE(h.Open(&app_, 7, 42, ""));
    // Each load of a user's rights applies the language: the stored names are read.
    const Lines rights = {"FindList_28 USERLINK APPAPU", "FreePtr_4", "FindListOr_28 RIGHTS APPAPU", "FreePtr_4",
                          "FindList_28 COMMANDS APP_ID", "FreePtr_4"};
    // The eight lines of the table load are followed by the six lines of a rights load, twice, so
    // 20 lines in all. A change that saves one of the two rights loads has to change this list.
    EXPECT_EQ(rec.Lines(), Join(Join(kLoadCalls, rights), rights));
    // The key list has three records: user 42 itself and its two roles, 90 and 91.
    for (const RecordedCall& c : rec.Of("FindListOr_28", "RIGHTS"))
        EXPECT_EQ(c.length, 3u * static_cast<uint32_t>(app_.GetRecLength("RIGHTS")));
    UserRightDbHndlr& r = h.GetRightsHandler();
    // Command 101 is granted to both roles and 102 to the user directly. The owner reported for
    // 101 is role 90, for 102 the user.
    EXPECT_EQ(r.GetRightOwner(101), 90);
    EXPECT_EQ(r.GetRightOwner(102), 42);
    EXPECT_EQ(r.FindRight(102)->app_id, 7);
    std::vector<int32_t> ids;
    EXPECT_TRUE(r.GetCommandIds(ids, false));
    // 101 comes in through two roles but is listed once.
    EXPECT_EQ(ids, (std::vector<int32_t>{101, 102}));
}

TEST_F(MenuDbOpenFull, AnApplicationWithoutCommandsLoadsNoRights)
{
    MenuItemDbHandler h;
    CallRecorder rec(app_);
    EXPECT_FALSE(h.Open(&app_, 9, -1, ""));
    // A find that ends with 10002 has no result to give back, so no FreePtr follows. The empty
    // tables do not stop the load: the remaining ones are still asked, and the answer false comes
    // at the end.
    EXPECT_EQ(rec.Lines(), (Lines{"FindList_28 ICONS APP_ID -> 10002", "FindList_28 MODULENAMES APP_ID -> 10002",
                                  "FindList_28 COMMANDS APP_ID -> 10002",
                                  "FindListOr_28 PARAMETERS CMD_ID -> 10002"}));
    // With no commands the key list has zero records, and the PARAMETERS find is made all the
    // same.
    EXPECT_EQ(rec.Of("FindListOr_28")[0].length, 0u);
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_FALSE(h.GetRightsHandler().IsLoaded());
}

TEST_F(MenuDbOpenFull, TreeHoldsTheSeedAndWritesItsRowsBackUnchanged)
{
    Probe h(&app_, 7, -1, "");
    for (const SeedCommand& c : kSeedCommands) {
        MenuItemRec* r = h.FindItem(c.id, false);
        // The seed also has commands of other applications. These must be absent from the tree,
        // and there are no fields to compare for them.
        if (c.app != 7) {
            EXPECT_EQ(r, nullptr) << c.id;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.id;
        EXPECT_EQ(r->cmd_cmd_id, c.parent);
        EXPECT_EQ(r->cmd_shortname, c.shortName);
        EXPECT_EQ(r->cmd_order, c.order);
        // The flags are kept as separate members in the tree. Packing them again and comparing
        // with the stored mask checks them all in one value.
        EXPECT_EQ(PackFlags(*r), c.mask);
        EXPECT_EQ(r->mon_id, c.monId);
        EXPECT_EQ(r->ico_id, c.icoId);
        EXPECT_EQ(r->cmd_name, SeedName(c.shortName));
        EXPECT_EQ(r->cmd_shortcut, c.id == 101 ? "Ctrl+O" : "");
        EXPECT_TRUE(r->alt_name.empty() && r->extra_text1.empty() && r->extra_text2.empty());
    }
    // Insertion order under the parent, as the rows came.
    std::vector<MenuItemRec*> children;
    h.CollectChildren(100, children, false, false);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->cmd_id, 101);
    EXPECT_EQ(children[2]->cmd_id, 105);
    MenuItemRec* link = h.FindItem(105, false);
    // The stored text LNK%FILES% is split at the percent signs into the name LNK and the parameter
    // FILES, while cmd_shortname keeps the whole text, as the loop above has checked.
    EXPECT_EQ(link->short_name, "LNK");
    EXPECT_EQ(link->short_name_param, "FILES");
    std::vector<std::pair<std::string, std::string>> params;
    EXPECT_TRUE(h.GetCommandParameterList(102, params, false));
    EXPECT_EQ(params, (std::vector<std::pair<std::string, std::string>>{{"MODE", "X"}, {"PATH", "C:\\TMP"}}));
    // Parameter 550 is in the store but belongs to no command of application 7, so the search by
    // command ids does not bring it in.
    EXPECT_EQ(h.FindParameter(550, false), nullptr);

    // Each stored row comes back byte for byte from its record.
    RdzTable& t = h.Commands();
    // These two rows carry the special cases: 101 has a shortcut, and 105 a short name with a
    // parameter that has to be put together again.
    for (int id : {101, 105}) {
        t.ClearRecBuffer();
        t.FieldByName("CMD_ID").SetLong(id);
        ASSERT_TRUE(t.FindRec("CMD_ID"));
        void* stored = nullptr;
        // CopyRecBuffer hands back a block that belongs to the caller, hence the std::free calls
        // at the end of the loop.
        ASSERT_TRUE(app_.CopyRecBuffer(stored, "COMMANDS"));
        // The buffer still holds the row just found. Without this clear, a field that
        // WriteCommandRec leaves out would keep its right value and the comparison would pass.
        t.ClearRecBuffer();
        h.WriteCommandRec(*h.FindItem(id, false));
        void* written = nullptr;
        ASSERT_TRUE(app_.CopyRecBuffer(written, "COMMANDS"));
        size_t rl = static_cast<size_t>(app_.GetRecLength("COMMANDS"));
        // The whole record length is compared, so bytes outside the field values count as well.
        // The hex text makes a difference readable in the failure message.
        EXPECT_EQ(Hex(static_cast<uint8_t*>(written), rl), Hex(static_cast<uint8_t*>(stored), rl)) << id;
        std::free(stored);
        std::free(written);
    }
}

TEST_F(MenuDbOpenFull, OpenAgainRereadsEverything)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    // Both changes touch only the tree in memory. The stored rows stay, which is why the second
    // Open can bring command 101 and the name SALESMOD back.
    h.RemoveItem(101, true);
    h.SetModuleName(9, "CHANGED", true);
    {
        // Another handler adds a command meanwhile.
        QuietReads quiet;
        RdzTable t(&readerDesc_, "COMMANDS");
        t.FieldByName("CMD_ID").SetLong(106);
        t.FieldByName("APP_ID").SetLong(7);
        t.FieldByName("CMD_SHORTNAME").SetString("LATE");
        t.FieldByName("CMD_ORDER").SetLong(3);
        t.NewRec();
    }
    // A loaded tree does not follow the store: 106 is there already but appears only after the
    // next Open.
    EXPECT_EQ(h.FindItem(106, false), nullptr);
    EXPECT_TRUE(h.Open(&app_, 7, -1, ""));
    ASSERT_NE(h.FindItem(101, false), nullptr);
    ASSERT_NE(h.FindItem(106, false), nullptr);
    EXPECT_EQ(h.FindItem(106, false)->short_name, "LATE");
    EXPECT_EQ(h.GetModuleName(9, false), "SALESMOD");
    std::map<int, MenuParamRec*> params;
    // The parameters of 101 were in the tree that the second Open replaced, so they have to be
    // read again together with the command.
    EXPECT_TRUE(h.GetCommandParameters(101, params));
}

TEST_F(MenuDbOpenFull, IconImageRoundTrip)
{
    // Two different patterns are used so that the image read back for icon 3 cannot be mistaken
    // for the seeded one of icon 1.
    const std::vector<uint8_t> seeded = IconPattern(11);
    const std::vector<uint8_t> image = IconPattern(200);
    {
        Probe h(&app_, 7, -1, "");
        MenuIconRec* icon = h.FindIcon(1, false);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->ico_name, "APPICON");
        // An image is raw data that may contain zero bytes, so it is compared over its fixed
        // length of 4096 and not as text.
        EXPECT_EQ(std::memcmp(icon->ico_icon, seeded.data(), 4096), 0);

        MenuIconRec rec;
        rec.ico_id = 3;
        rec.ico_name = "NEWICON";
        std::memcpy(rec.ico_icon, image.data(), image.size());
        h.Icons().ClearRecBuffer();
        // WriteIconRec only fills the record buffer. NewRec stores the row, so the clear, the
        // write and the insert have to come in this order.
        h.WriteIconRec(rec, h.Icons());
        h.Icons().NewRec();
    }
    // A fresh handler is used because the first one's tree never received the icon: the row was
    // written past it, directly through the table.
    MenuItemDbHandler again(&app_, 7, -1, "");
    MenuIconRec* back = again.FindIcon(3, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ico_name, "NEWICON");
    EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(back->ico_icon), 4096), Hex(image.data(), image.size()));
}

// ---- variants --------------------------------------------------------------------

using MenuDbOpenNoAppId = MenuDbOf<Variant::NoAppId>;
TEST_F(MenuDbOpenNoAppId, EveryRowIsTheOneApplicationsTree)
{
    MenuItemDbHandler h;
    CallRecorder rec(app_);
    EXPECT_TRUE(h.Open(&app_, 7, -1, ""));
    EXPECT_FALSE(h.CommandsHaveAppId());
    // Without the column there is nothing to select by, so the three tables are read whole with
    // GetAllRec. PARAMETERS is still searched by command id.
    EXPECT_EQ(rec.Lines(), (Lines{"GetAllRec_20 ICONS", "FreePtr_4", "GetAllRec_20 MODULENAMES", "FreePtr_4",
                                  "GetAllRec_20 COMMANDS", "FreePtr_4", "FindListOr_28 PARAMETERS CMD_ID",
                                  "FreePtr_4"}));
    // Eight ids instead of six: commands 150 and 151 of application 8 are now part of the tree.
    EXPECT_EQ(rec.Of("FindListOr_28")[0].length, 8u * static_cast<uint32_t>(app_.GetRecLength("PARAMETERS")));
    // The command, parameter, icon and module name checked here are ones that a load with
    // application columns leaves out for application 7.
    EXPECT_NE(h.FindItem(151, false), nullptr);
    EXPECT_NE(h.FindParameter(550, false), nullptr);
    EXPECT_NE(h.FindIcon(2, false), nullptr);
    EXPECT_EQ(h.GetModuleName(8, false), "HRMOD");
}

using MenuDbOpenNoOpt = MenuDbOf<Variant::NoOpt>;
TEST_F(MenuDbOpenNoOpt, CommandsAndIconsLoadWithoutTheOptionalTables)
{
    MenuItemDbHandler h;
    CallRecorder rec(app_);
    EXPECT_TRUE(h.Open(&app_, 7, -1, ""));
    EXPECT_FALSE(h.HasParameters());
    EXPECT_FALSE(h.HasModuleNames());
    // No find is made for PARAMETERS or MODULENAMES. The load skips the two tables instead of
    // trying them and handling an error.
    EXPECT_EQ(rec.Lines(), (Lines{"FindList_28 ICONS APP_ID", "FreePtr_4", "FindList_28 COMMANDS APP_ID", "FreePtr_4"}));
    EXPECT_NE(h.FindItem(105, false), nullptr);
    EXPECT_EQ(h.GetModuleName(9, false), "");
}

using MenuDbOpenUlNoApp = MenuDbOf<Variant::UlNoApp>;
TEST_F(MenuDbOpenUlNoApp, RightsAreReadWithoutApplication)
{
    MenuItemDbHandler h;
    CallRecorder rec(app_);
    EXPECT_TRUE(h.Open(&app_, 7, 42, ""));
    EXPECT_FALSE(h.GetRightsHandler().HasAppIdColumn());
    // Each load of a user's rights applies the language: the stored names are read.
    const Lines rights = {"FindList_28 USERLINK APU_ID", "FreePtr_4", "FindListOr_28 RIGHTS APU_ID", "FreePtr_4",
                          "FindList_28 COMMANDS APP_ID", "FreePtr_4"};
    // The searches go by APU_ID alone instead of the combined APPAPU, but their number and order
    // are the same as with the full schema.
    EXPECT_EQ(rec.Lines(), Join(Join(kLoadCalls, rights), rights));
    ASSERT_NE(h.GetRightsHandler().FindRight(101), nullptr);
    // Without the column a right has no application to report, so app_id is -1, where the full
    // schema gives 7.
    EXPECT_EQ(h.GetRightsHandler().FindRight(101)->app_id, -1);
    EXPECT_EQ(h.GetRightsHandler().GetRightOwner(101), 90);
}

using MenuDbOpenNoShortcut = MenuDbOf<Variant::NoShortcut>;
TEST_F(MenuDbOpenNoShortcut, ShortcutIsNeitherReadNorWritten)
{
    Probe h(&app_, 7, -1, "");
    // This is a copy, so the shortcut set below does not change the command in the tree.
    MenuItemRec rec = *h.FindItem(101, false);
    EXPECT_EQ(rec.cmd_shortcut, "");
    rec.cmd_shortcut = "Ctrl+X";
    h.Commands().ClearRecBuffer();
    h.WriteCommandRec(rec);  // no such field: would raise 2003
    // The short name in the buffer shows that the record was written and that only the shortcut
    // was left out.
    EXPECT_EQ(h.Commands().FieldByName("CMD_SHORTNAME").AsString(), "OPEN");
}

using MenuDbOpenDupId = MenuDbOf<Variant::DupId>;
TEST_F(MenuDbOpenDupId, DuplicateIdStopsTheLoadWithAPartTree)
{
    MenuItemDbHandler h;
    ArgRaised r = RaisedArgs([&] { h.Open(&app_, 7, -1, ""); });
    EXPECT_EQ(r.code, 901);
    EXPECT_EQ(r.args, (std::vector<std::string>{"DUP"}));
    // The load stops inside COMMANDS. Command 105 is already in the tree by then, but PARAMETERS
    // comes later, so 102 is without the parameters it has in a full load.
    EXPECT_NE(h.FindItem(105, false), nullptr);
    std::map<int, MenuParamRec*> params;
    EXPECT_FALSE(h.GetCommandParameters(102, params));
}

// The base class depends on V, so its members are not found by a plain name lookup inside the
// template. That is why app_ is written as this->app_.
template <Variant V, int Length>
class IconLength : public MenuDbOf<V> {
protected:
    void Check()
    {
        // For a length of 100 the text is "Reqsize/Size: 4096/100": first the size the code needs,
        // then the size the schema gives.
        const std::string expected = "Reqsize/Size: 4096/" + std::to_string(Length);
        Probe h;
        ArgRaised r = RaisedArgs([&] { h.Open(&this->app_, 7, -1, ""); });
        EXPECT_EQ(r.code, 3);
        // The refusal comes from the handler itself and not from the database layer, so isDbError
        // is false although it happens during a load.
        EXPECT_FALSE(r.isDbError);
        EXPECT_EQ(r.args, (std::vector<std::string>{expected}));
        EXPECT_EQ(r.file, "GenModules/KorMenuDb/MenuItemDbHndlr");
        EXPECT_EQ(h.FindIcon(1, false), nullptr);

        // Neither direction copies a byte or sets a field.
        MenuIconRec rec;
        rec.ico_id = 77;
        rec.ico_name = "KEEP";
        // A known byte fills the image, so that a copy, even a partial one, shows in the count at
        // the end.
        std::memset(rec.ico_icon, 0x5A, sizeof rec.ico_icon);
        h.Icons().ClearRecBuffer();
        // The buffer holds another name than rec. If WriteIconRec set the name before it checked
        // the length, BUFFER would turn into KEEP and the two record copies would differ.
        h.Icons().FieldByName("ICO_NAME").SetString("BUFFER");
        void* before = nullptr;
        ASSERT_TRUE(this->app_.CopyRecBuffer(before, "ICONS"));
        EXPECT_EQ(RaisedArgs([&] { h.WriteIconRec(rec, h.Icons()); }).args, (std::vector<std::string>{expected}));
        void* after = nullptr;
        ASSERT_TRUE(this->app_.CopyRecBuffer(after, "ICONS"));
        size_t rl = static_cast<size_t>(this->app_.GetRecLength("ICONS"));
        EXPECT_EQ(std::memcmp(before, after, rl), 0);
        std::free(before);
        std::free(after);
        // Reading is refused in the same way. The record must keep its id, its name and all 4096
        // marker bytes, so the length check has to come before the first assignment.
        EXPECT_EQ(RaisedArgs([&] { h.ReadIconRec(h.Icons(), rec); }).code, 3);
        EXPECT_EQ(rec.ico_id, 77);
        EXPECT_EQ(rec.ico_name, "KEEP");
        EXPECT_EQ(std::count(rec.ico_icon, rec.ico_icon + sizeof rec.ico_icon, 0x5A), 4096);
    }
};

using MenuDbIconLength100 = IconLength<Variant::IconLen100, 100>;
// With a field of 100 bytes a copy of 4096 would run past its end.
TEST_F(MenuDbIconLength100, ShortFieldIsRefusedBeforeAnyCopy) { Check(); }
using MenuDbIconLength5000 = IconLength<Variant::IconLen5000, 5000>;
// A field of 5000 bytes would have room for the image but is refused too: the length has to match
// exactly, not just suffice.
TEST_F(MenuDbIconLength5000, LongFieldIsRefusedBeforeAnyCopy) { Check(); }

// A required table missing: the open stops with the table layer's 2002.
template <const char* Table>
class OpenWithout : public MenuDb {
protected:
    // The table is a template argument, so one class serves all the cases, and each alias below
    // gives a fixture that lacks a different table.
    std::string MissingTable() const override { return Table; }
    void Check()
    {
        MenuItemDbHandler h;
        ArgRaised r = RaisedArgs([&] { h.Open(&this->app_, 7, -1, ""); });
        EXPECT_EQ(r.code, 2002);
        EXPECT_TRUE(r.isDbError);
        // No command is left behind, not even when RIGHTS or USERLINK is missing, whose finds come
        // after the one on COMMANDS in a load.
        EXPECT_TRUE(h.IsEmpty());
    }
};

// A string literal cannot be a template argument. Named arrays at namespace scope can, because
// their address is a constant.
constexpr char kCommandNames[] = "COMMANDNAMES", kIcons[] = "ICONS", kRights[] = "RIGHTS", kUserLink[] = "USERLINK";
using MenuDbOpenWithoutCommandNames = OpenWithout<kCommandNames>;
TEST_F(MenuDbOpenWithoutCommandNames, Fails) { Check(); }
using MenuDbOpenWithoutIcons = OpenWithout<kIcons>;
TEST_F(MenuDbOpenWithoutIcons, Fails) { Check(); }
using MenuDbOpenWithoutRights = OpenWithout<kRights>;
TEST_F(MenuDbOpenWithoutRights, Fails) { Check(); }
using MenuDbOpenWithoutUserLink = OpenWithout<kUserLink>;
TEST_F(MenuDbOpenWithoutUserLink, Fails) { Check(); }

}  // namespace
