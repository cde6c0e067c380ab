// Writes of module names, parameters and icons on the store, the detaching
// of commands when a module name or icon goes, and the variants without the
// optional tables or without COMMANDS.APP_ID.
#include "MenuDbFixture.h"

#include "KorBuf.h"
#include "koString.h"

#include <cstring>
#include <functional>

namespace {

using Lines = std::vector<std::string>;
using MenuDbModuleIcon = MenuDb;

// Deletes one row behind the handler's back.
void DeleteRow(DbDesc& reader, const char* table, const char* field, int32_t id)
{
    QuietReads quiet;
    RdzTable t(&reader, table);
    t.DefinePrimaryKey();
    t.FieldByName(field).SetLong(id);
    ASSERT_TRUE(t.DelRec(false)) << table << " " << id;
}

// Builds an image from a seed, so different seeds can stand for old and new icons. The default of
// 4096 bytes is the size InsertIcon asks for; another n gives an image it must refuse.
KorBuf Image(uint8_t seed, size_t n = 4096)
{
    std::vector<uint8_t> b = IconPattern(seed, n);
    return KorBuf(reinterpret_cast<const char*>(b.data()), static_cast<uint32_t>(b.size()));
}

// The size is compared first, which keeps memcmp from reading past the end of a shorter buffer.
bool SameImage(const MenuIconRec& rec, const KorBuf& image)
{
    return image.Size() == kMenuIconSize && std::memcmp(rec.ico_icon, image.Data(), kMenuIconSize) == 0;
}

// Only the record writes and the transactions.
Lines Writes(const CallRecorder& rec)
{
    Lines out;
    // GetNextId_12 is not filtered out, so drawing an id shows up in the expected lists although
    // it writes no record.
    for (const std::string& l : rec.Lines({"DefineKey_16", "FreePtr_4", "FindRec_20"}))
        out.push_back(l);
    return out;
}

TEST_F(MenuDbModuleIcon, ModuleNamesAreStoredUpperCaseOnce)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    int monId = h.InsertModule("sales", false);
    ASSERT_GT(monId, 0);
    EXPECT_EQ(RowText("MODULENAMES", "MON_ID", monId, "CMN_NAME"), "SALES");
    EXPECT_EQ(RowText("MODULENAMES", "MON_ID", monId, "APP_ID"), "7");
    EXPECT_EQ(h.GetModuleName(monId, false), "SALES");
    // The name is upper-cased before the comparison, so "Sales" meets the stored "SALES". The last
    // argument chooses the answer to a duplicate: -1 when false, error 16 with the upper-cased
    // name when true.
    EXPECT_EQ(h.InsertModule("Sales", false), -1);
    ArgRaised r = RaisedArgs([&] { h.InsertModule("Sales", true); });
    EXPECT_EQ(r.code, 16);
    EXPECT_EQ(r.args, (Lines{"Name", "SALES"}));
    EXPECT_EQ(r.file, "GenModules/KorMenuDb/MenuItemDbHndlr");

    // Renaming to its own name in another case writes nothing.
    {
        CallRecorder rec(app_);
        EXPECT_TRUE(h.RenameModule(monId, "Sales", true, true, false));
        EXPECT_TRUE(rec.calls.empty());
    }
    EXPECT_TRUE(h.RenameModule(monId, "crm", true, true, false));
    EXPECT_EQ(RowText("MODULENAMES", "MON_ID", monId, "CMN_NAME"), "CRM");
    // SALESMOD belongs to another module of the seed, so this rename is refused, unlike the one to
    // the module's own name.
    EXPECT_EQ(RaisedArgs([&] { h.RenameModule(monId, "salesmod", true, true, false); }).args,
              (Lines{"Name", "SALESMOD"}));
    // The first of the three flags decides about an unknown id: false returns false, true raises
    // with the id.
    EXPECT_FALSE(h.RenameModule(4711, "X", false, true, false));
    EXPECT_EQ(RaisedArgs([&] { h.RenameModule(4711, "X", true, true, false); }).args, (Lines{"MonId", "4711"}));

    // Gone behind the handler's back: false, the tree keeps its name.
    DeleteRow(readerDesc_, "MODULENAMES", "MON_ID", monId);
    // The rename has to reach the table first and change the tree only after a row was rewritten,
    // otherwise the tree would now say OTHER.
    EXPECT_FALSE(h.RenameModule(monId, "other", true, true, false));
    EXPECT_EQ(h.GetModuleName(monId, false), "CRM");
}

using MenuDbModuleNoAppId = MenuDbOf<Variant::NoAppId>;
TEST_F(MenuDbModuleNoAppId, ANewModuleRowTakesNothingOfAnEarlierRow)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    // A rename leaves APP_ID 7 in the buffer.
    ASSERT_TRUE(h.RenameModule(9, "SALESMOD2", true, true, false));
    int monId = h.InsertModule("new", true);
    // MODULENAMES still has its APP_ID column in this variant, but the new row must not inherit
    // the 7 that the rename left behind. It reads 0, while row 9 keeps its own 7.
    EXPECT_EQ(RowText("MODULENAMES", "MON_ID", monId, "APP_ID"), "0");
    EXPECT_EQ(RowText("MODULENAMES", "MON_ID", 9, "APP_ID"), "7");
}

TEST_F(MenuDbModuleIcon, ParameterValuesFollowTheRow)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    {
        CallRecorder rec(app_);
        // Parameter 500 already holds "X", so the call succeeds from the tree alone, without a
        // single call to the layer. The change to "Y" below does reach the table.
        EXPECT_TRUE(h.SetParameterValue(500, koString("X"), true, false));
        EXPECT_TRUE(rec.calls.empty());
    }
    EXPECT_TRUE(h.SetParameterValue(500, koString("Y"), true, false));
    EXPECT_EQ(RowText("PARAMETERS", "PRM_ID", 500, "PRM_PAR_VALUE"), "Y");
    EXPECT_EQ(h.FindParameter(500, false)->prm_par_value, "Y");
    // The name is looked up within command 102 regardless of case: "path" leads to row 501.
    EXPECT_TRUE(h.SetParameterValueByName(102, "path", koString("D:\\"), true, false));
    EXPECT_EQ(RowText("PARAMETERS", "PRM_ID", 501, "PRM_PAR_VALUE"), "D:\\");
    EXPECT_EQ(RaisedArgs([&] { h.SetParameterValue(4711, koString("Y"), true, false); }).args,
              (Lines{"PrmId", "4711"}));

    // A row gone behind the handler's back: false, and the tree keeps the old value.
    DeleteRow(readerDesc_, "PARAMETERS", "PRM_ID", 500);
    EXPECT_FALSE(h.SetParameterValue(500, koString("Z"), true, false));
    EXPECT_EQ(h.FindParameter(500, false)->prm_par_value, "Y");
    EXPECT_FALSE(h.ModifyParameterValue(500, koString("Z"), true, false));
    EXPECT_EQ(h.FindParameter(500, false)->prm_par_value, "Y");
    EXPECT_FALSE(h.DeleteParameter(500, true, false));
    EXPECT_NE(h.FindParameter(500, false), nullptr);
}

TEST_F(MenuDbModuleIcon, ModifyingAParameterMayKeepItsNameButNotTakeAnother)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    // The check for a taken name must leave out the parameter itself, or a new value under the old
    // name would be refused. One ModRec writes it.
    EXPECT_TRUE(h.ModifyParameter(500, "MODE", koString("Z"), true, true, false));
    EXPECT_EQ(Writes(rec), (Lines{"ModRec_20 PARAMETERS"}));
    EXPECT_EQ(RowText("PARAMETERS", "PRM_ID", 500, "PRM_PAR_VALUE"), "Z");
    EXPECT_EQ(h.FindParameter(500, false)->prm_par_value, "Z");

    rec.calls.clear();
    // PATH is held by parameter 501 of the same command. The second flag picks between false and
    // error 15, and both refusals come from the tree before the layer is called.
    EXPECT_FALSE(h.ModifyParameter(500, "PATH", koString("Z"), true, false, false));
    ArgRaised r = RaisedArgs([&] { h.ModifyParameter(500, "PATH", koString("Z"), true, true, false); });
    EXPECT_EQ(r.code, 15);
    EXPECT_EQ(r.args, (Lines{"Name", "PATH"}));
    EXPECT_TRUE(rec.calls.empty());

    // By name: the old name is upper-cased for the find; another command's name is free.
    EXPECT_TRUE(h.ModifyParameterByName(102, "mode", "FORMAT", koString("Q"), true, true, false));
    EXPECT_EQ(RowText("PARAMETERS", "PRM_ID", 500, "PRM_PAR_NAME"), "FORMAT");
    // The rename to FORMAT succeeded, so "mode" no longer leads to a parameter of command 102.
    // Here the first flag decides: false returns false, true raises 906.
    EXPECT_FALSE(h.ModifyParameterByName(102, "mode", "M", koString("Q"), false, true, false));
    EXPECT_EQ(RaisedArgs([&] { h.ModifyParameterByName(102, "mode", "M", koString("Q"), true, true, false); }).code,
              906);
}

TEST_F(MenuDbModuleIcon, InsertingAndDeletingParameters)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    MenuParamRec* p = h.InsertParameter(103, "LEVEL", koString("2"), true, true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RowText("PARAMETERS", "PRM_ID", p->prm_id, "PRM_PAR_VALUE"), "2");
    EXPECT_EQ(RowText("PARAMETERS", "PRM_ID", p->prm_id, "CMD_ID"), "103");
    // LEVEL is taken in command 103 by the insert above: null without raising, error 15 with it.
    // The arguments then carry the command's path, not the pair of label and name that
    // ModifyParameter reports under the same code.
    EXPECT_EQ(h.InsertParameter(103, "LEVEL", koString("3"), false, true), nullptr);
    ArgRaised r = RaisedArgs([&] { h.InsertParameter(103, "LEVEL", koString("3"), true, true); });
    EXPECT_EQ(r.code, 15);
    EXPECT_EQ(r.args, (Lines{"FILE.OLD.SUB"}));
    EXPECT_EQ(RaisedArgs([&] { h.InsertParameter(4711, "X", koString(""), true, true); }).code, 900);
    // A command not in the tree is taken when not refused.
    ASSERT_NE(h.InsertParameter(4711, "X", koString(""), true, false), nullptr);

    // The id is saved first because p points to a record of the tree, which goes with the
    // deletion; p must not be read after it.
    int prmId = p->prm_id;
    EXPECT_TRUE(h.DeleteParameterByName(103, "level", true, false));
    EXPECT_EQ(Rows("PARAMETERS", "PRM_ID", prmId), 0);
    EXPECT_EQ(h.FindParameter(prmId, false), nullptr);
    EXPECT_EQ(RaisedArgs([&] { h.DeleteParameter(prmId, true, false); }).code, 906);
}

using MenuDbModuleIconNoOpt = MenuDbOf<Variant::NoOpt>;
// Each writer must raise 4 even with its flags set to false, since those flags cover unknown ids
// and taken names, not a missing table. The check also has to come before the first call to the
// layer, as the recorder stays empty.
TEST_F(MenuDbModuleIconNoOpt, WritersOfMissingTablesRaise4)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    struct Case {
        const char* what;
        std::function<void()> call;
        Lines args;
    } cases[] = {
        {"insert module", [&] { h.InsertModule("m", false); }, {"m"}},
        {"rename module", [&] { h.RenameModule(9, "m", false, false, false); }, {"9", "m"}},
        {"delete module", [&] { h.DeleteModule(9, true, false, false); }, {"9"}},
        {"insert parameter", [&] { h.InsertParameter(102, "P", koString(""), false, false); }, {"FILE.OLD"}},
        {"parameter of no command", [&] { h.InsertParameter(4711, "P", koString(""), false, false); }, {""}},
        {"set value", [&] { h.SetParameterValue(500, koString(""), false, false); }, {}},
        {"modify", [&] { h.ModifyParameter(500, "P", koString(""), false, false, false); }, {}},
        {"modify value", [&] { h.ModifyParameterValue(500, koString(""), false, false); }, {}},
        {"delete parameter", [&] { h.DeleteParameter(500, false, false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArgRaised r = RaisedArgs(c.call);
        EXPECT_EQ(r.code, 4);
        EXPECT_FALSE(r.isDbError);
        EXPECT_EQ(r.args, c.args);
    }
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(MenuDbModuleIcon, IconWrites)
{
    Probe h(&app_, 7, -1, "");
    // A short image: the id is drawn, nothing is written.
    {
        CallRecorder rec(app_);
        // One byte short of the required size, which gives the argument 4096/4095. The size is
        // checked only after the id is drawn, so a refused image still uses up an id.
        ArgRaised r = RaisedArgs([&] { h.InsertIcon("PRINT", Image(5, 4095), true); });
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.args, (Lines{"Reqsize/Size: 4096/4095"}));
        EXPECT_EQ(Writes(rec), (Lines{"GetNextId_12 APPRIGHT_ICONS"}));
    }
    MenuIconRec* print = h.InsertIcon("PRINT", Image(5), true);
    ASSERT_NE(print, nullptr);
    int printId = print->ico_id;
    EXPECT_EQ(RowText("ICONS", "ICO_ID", printId, "ICO_NAME"), "PRINT");
    // Icon names are compared without regard to case but, unlike module names, reported as the
    // caller typed them: the error carries "print".
    EXPECT_EQ(h.InsertIcon("print", Image(5), false), nullptr);
    EXPECT_EQ(RaisedArgs([&] { h.InsertIcon("print", Image(5), true); }).args, (Lines{"print"}));

    // Keeping its name: rewritten, the tree holds the new image.
    KorBuf fresh = Image(77);
    // APPICON is the icon's own name and does not count as taken. The refused renames to "print"
    // below must leave this image in place, which the fresh load further down confirms.
    EXPECT_TRUE(h.ModifyIcon(1, "APPICON", fresh, true, true, false));
    ASSERT_NE(h.FindIcon(1, false), nullptr);
    EXPECT_TRUE(SameImage(*h.FindIcon(1, false), fresh));
    EXPECT_FALSE(h.ModifyIcon(1, "print", fresh, true, false, false));
    EXPECT_EQ(RaisedArgs([&] { h.ModifyIcon(1, "print", fresh, true, true, false); }).args,
              (Lines{"Name", "print"}));
    EXPECT_EQ(RaisedArgs([&] { h.ModifyIcon(4711, "X", fresh, true, true, false); }).args,
              (Lines{"IcoId", "4711"}));

    // A new image keeps the name in the table and in the tree.
    KorBuf other = Image(99);
    EXPECT_TRUE(h.ModifyIconImage(printId, other, true, false));
    EXPECT_EQ(RowText("ICONS", "ICO_ID", printId, "ICO_NAME"), "PRINT");
    EXPECT_EQ(h.GetIconName(printId, false), "PRINT");
    EXPECT_TRUE(SameImage(*h.FindIcon(printId, false), other));
    {
        // Read back through a fresh load.
        MenuItemDbHandler g(&readerDesc_, 7, -1, "");
        // The new handler reads the icons from the table, so this compares the stored bytes, while
        // the checks on h compare only what its tree holds.
        ASSERT_NE(g.FindIcon(printId, false), nullptr);
        EXPECT_TRUE(SameImage(*g.FindIcon(printId, false), other));
        EXPECT_TRUE(SameImage(*g.FindIcon(1, false), fresh));
    }

    // The row gone behind the handler's back: false, the tree unchanged.
    DeleteRow(readerDesc_, "ICONS", "ICO_ID", printId);
    EXPECT_FALSE(h.ModifyIconImage(printId, fresh, true, false));
    EXPECT_TRUE(SameImage(*h.FindIcon(printId, false), other));
    EXPECT_FALSE(h.ModifyIcon(printId, "PRINT", fresh, true, true, false));
    EXPECT_TRUE(SameImage(*h.FindIcon(printId, false), other));
}

// Detaching, the same for module names and icons.
struct Detach {
    const char* what;
    const char* table;
    const char* column;
    const char* trans;
    int32_t id;
    MenuItemDbHandler::IdField field;
    bool (MenuItemDbHandler::*remove)(int, bool, bool, bool);
    bool (MenuItemDbHandler::*exists)(int);
};
// The exists pointers are taken from MenuItemHandler and converted to pointers into the derived
// MenuItemDbHandler, which C++ does implicitly in this direction only.
const Detach kDetach[] = {
    {"module", "MODULENAMES", "MON_ID", "MOD_DEL", 9, MenuItemDbHandler::IdField::MonId,
     &MenuItemDbHandler::DeleteModule, &MenuItemHandler::ModuleExists},
    {"icon", "ICONS", "ICO_ID", "ICO_DEL", 1, MenuItemDbHandler::IdField::IcoId, &MenuItemDbHandler::DeleteIcon,
     &MenuItemHandler::IconExists},
};

// Any field other than MonId is read as the icon id, so a third kind in the table would need a
// branch of its own here.
int32_t IdIn(const MenuItemRec& rec, const Detach& d)
{
    return d.field == MenuItemDbHandler::IdField::MonId ? rec.mon_id : rec.ico_id;
}

// Holds the steps that the module and icon tests share. Both Detaches and Aborts begin with Share,
// so two commands carry the id and a deletion has to rewrite more than one row.
class MenuDbDetach : public MenuDb {
protected:
    // Command 102 takes the id that 101 holds in the seed.
    void Share(MenuItemDbHandler& h, const Detach& d)
    {
        std::vector<MenuItemRec*> one{h.FindItem(102, false)};
        ASSERT_TRUE(h.UpdateCommandsField(one, d.id, d.field, true, true));
        ASSERT_EQ(RowText("COMMANDS", "CMD_ID", 102, d.column), std::to_string(d.id));
    }
    void Detaches(const Detach& d);
    void Aborts(const Detach& d);
};

// Follows a successful deletion: both commands are rewritten to -1 in table and tree, then the row
// goes. A second deletion finds nothing and gives false or error 8, depending on the raising flag.
void MenuDbDetach::Detaches(const Detach& d)
{
    {
        MenuItemDbHandler h(&app_, 7, -1, "");
        Share(h, d);
        std::vector<MenuItemRec*> using_;
        EXPECT_TRUE(h.CollectCommandsWithField(d.id, d.field, using_));
        EXPECT_EQ(using_.size(), 2u);
        {
            CallRecorder rec(app_);
            EXPECT_TRUE((h.*d.remove)(d.id, true, true, false));
            // The command update opens a transaction inside the open one and gets 10023, which it
            // must accept as "already running". Just one EndTransaction follows, after DelRec, so
            // the inner update leaves the commit to the outer deletion. Ending it earlier would
            // commit the rewrites without the deletion.
            EXPECT_EQ(Writes(rec), (Lines{std::string("BeginTransaction_16 ") + d.trans,
                                          "BeginTransaction_16 CMD UPDATE -> 10023", "ModRec_20 COMMANDS",
                                          "ModRec_20 COMMANDS", std::string("DelRec_20 ") + d.table,
                                          "EndTransaction_8 1"}));
        }
        for (int32_t cmd : {101, 102}) {
            EXPECT_EQ(RowText("COMMANDS", "CMD_ID", cmd, d.column), "-1") << cmd;
            EXPECT_EQ(IdIn(*h.FindItem(cmd, false), d), -1) << cmd;
        }
        EXPECT_EQ(Rows(d.table, d.column, d.id), 0);
        EXPECT_FALSE((h.*d.exists)(d.id));
        EXPECT_FALSE((h.*d.remove)(d.id, true, false, false));
        EXPECT_EQ(RaisedArgs([&] { (h.*d.remove)(d.id, true, true, false); }).code, 8);
    }
}

// Follows two failures inside the transaction, one while the commands are rewritten and one when
// the row itself is missing. In both the table must end up exactly as before.
void MenuDbDetach::Aborts(const Detach& d)
{
    {
        MenuItemDbHandler h(&app_, 7, -1, "");
        Share(h, d);
        auto before = Dump();
        // The second command's rewrite fails: the table stays as it was.
        SetFault("ModRec_20", 10017, 2);
        EXPECT_EQ(RaisedArgs([&] { (h.*d.remove)(d.id, true, true, false); }).code, 10017);
        SetFault("ModRec_20", 0);
        EXPECT_EQ(Dump(), before);

        // The row gone behind the handler's back: false, the commands keep the id in the table.
        MenuItemDbHandler g(&app_, 7, -1, "");
        DeleteRow(readerDesc_, d.table, d.column, d.id);
        before = Dump();
        EXPECT_FALSE((g.*d.remove)(d.id, true, true, false));
        EXPECT_EQ(Dump(), before);
        for (int32_t cmd : {101, 102}) {
            EXPECT_EQ(RowText("COMMANDS", "CMD_ID", cmd, d.column), std::to_string(d.id)) << cmd;
            // The tree was already set to -1 by the rewrite, and rolling back the table does not
            // bring the id back there.
            EXPECT_EQ(IdIn(*g.FindItem(cmd, false), d), -1) << cmd;
        }
        EXPECT_TRUE((g.*d.exists)(d.id));
    }
}

TEST_F(MenuDbDetach, DeletingAModuleDetachesItsCommandsInOneTransaction) { Detaches(kDetach[0]); }
TEST_F(MenuDbDetach, DeletingAnIconDetachesItsCommandsInOneTransaction) { Detaches(kDetach[1]); }
TEST_F(MenuDbDetach, AGoneModuleRowOrAFailedRewriteAbortsTheDetaching) { Aborts(kDetach[0]); }
TEST_F(MenuDbDetach, AGoneIconRowOrAFailedRewriteAbortsTheDetaching) { Aborts(kDetach[1]); }

TEST_F(MenuDbDetach, WithoutDetachingTheCommandsKeepTheDeletedId)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    CallRecorder rec(app_);
    // With the first flag false there is no rewrite and so no transaction, just the one DelRec.
    // Command 101 keeps pointing to 9 in table and tree.
    EXPECT_TRUE(h.DeleteModule(9, false, true, false));
    EXPECT_EQ(Writes(rec), (Lines{"DelRec_20 MODULENAMES"}));
    EXPECT_EQ(RowText("COMMANDS", "CMD_ID", 101, "MON_ID"), "9");
    EXPECT_EQ(h.FindItem(101, false)->mon_id, 9);
    // ClearCommandIcon changes the tree alone: the record says -1 while the row still holds icon
    // 1.
    EXPECT_TRUE(h.ClearCommandIcon(101));
    EXPECT_EQ(h.FindItem(101, false)->ico_id, -1);
    EXPECT_EQ(RowText("COMMANDS", "CMD_ID", 101, "ICO_ID"), "1");
    EXPECT_EQ(RaisedArgs([&] { h.SetCommandModule(4711, 3); }).code, 900);
}

TEST_F(MenuDbDetach, FieldUpdatesCommitTheCommandsThatWereWritten)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    // A copy, so the new id and names do not touch command 103 in the tree. No command has the id
    // 4711, which makes this entry the one that fails in the middle of the list.
    MenuItemRec stranger = *h.FindItem(103, false);
    stranger.cmd_id = 4711;
    stranger.short_name = stranger.cmd_shortname = "STRANGER";
    std::vector<MenuItemRec*> list{h.FindItem(101, false), &stranger, h.FindItem(102, false)};
    CallRecorder rec(app_);
    // The result is false because of the stranger, yet the loop goes on and the change to 102 is
    // committed. The single ModRec belongs to 102; the stranger is turned away before a write.
    EXPECT_FALSE(h.UpdateCommandsField(list, 1, MenuItemDbHandler::IdField::IcoId, false, true));
    // 101 holds icon 1 already and is skipped.
    EXPECT_EQ(Writes(rec), (Lines{"BeginTransaction_16 CMD UPDATE", "ModRec_20 COMMANDS", "EndTransaction_8 1"}));
    EXPECT_EQ(RowText("COMMANDS", "CMD_ID", 102, "ICO_ID"), "1");
    // With the raising flag set, the same unknown command ends the call with an error that names
    // its id.
    EXPECT_EQ(RaisedArgs([&] { h.UpdateCommandsField(list, 2, MenuItemDbHandler::IdField::IcoId, true, true); })
                  .args,
              (Lines{"ID", "4711"}));
}

}  // namespace
