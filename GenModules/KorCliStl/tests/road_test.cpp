// The road the menu model and the import tool take through the table layer,
// end to end on the shipped rights database.
#include "ClientFixture.h"
#include "DbDescError.h"
#include "RdzTable.h"

#include <cstdlib>
#include <memory>
#include <set>

namespace {

// Adds a second description, app_, for database 20 on the fixture's handler. SetUp loads the
// schema, opens the database, initialises app_ from its image and stores application 7, so the
// tests can rely on that row. The helpers follow the steps of the tools: inserting a command with
// a drawn id, counting rows, and deleting a command with all that hangs on it.
class Road : public ClientFixture {
protected:
    static constexpr int32_t kAppDb = 20;

    void SetUp() override
    {
        ClientFixture::SetUp();
        // A fatal failure in the base only ends the base's own SetUp, so it has to be asked for
        // here before the handler is used.
        if (HasFatalFailure())
            return;
        std::string appright = dir_ + "/appright.xml";
        std::string cmd = std::string(RADIZURO_ADMIN) + " print-schema appright > " + appright;
        // The schema text is written to a file in the test's directory first, because the load
        // command below takes a file name.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Admin("load " + appright);

        FunctionLoader& f = Functions();
        int32_t status = f.pfOpenDbExA(handler_, kAppDb, "", 0);
        // Status 10020 is accepted as well as 0; the description can be fetched after either.
        ASSERT_TRUE(status == 0 || status == 10020) << status;
        void* image = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(f.pfGetDbDescription(handler_, kAppDb, &image, &length), 0);
        // The image belongs to the library and is released on the next line, so the bytes are
        // copied first and Init works on the copy.
        appImage_.assign(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        f.pfFreePtr(image);
        ASSERT_EQ(app_.Init(appImage_.data(), length, "appright", kAppDb, nullptr), 0);
        // Binds the description to the handler that opened the database; the tables built on app_
        // work through it.
        app_.SetHandler(handler_);

        RdzTable application(&app_, "APPLICATION");
        application.FieldByName("APP_ID").SetLong(kAppId);
        application.FieldByName("APP_SHORTNAME").SetString("DEMOAPP");
        application.NewRec();
    }

    // One command row as the import tool writes it; answers the drawn id.
    int32_t InsertCommand(RdzTable& commands, int32_t parent, const std::string& shortName, int order)
    {
        // Clearing first keeps values of an earlier command out of the fields that are not set
        // below.
        commands.ClearRecBuffer();
        // The name of the counter has to be set before an id is drawn from it.
        commands.SetNextIdName("APPRIGHT_COMMANDS");
        int32_t id = commands.GetNextId();
        commands.FieldByName("cmd_id").SetLong(id);
        commands.FieldByName("app_id").SetLong(kAppId);
        // Callers pass 0 for a command at the top level, otherwise the id drawn for the parent.
        commands.FieldByName("cmd_cmd_id").SetLong(parent);
        commands.FieldByName("cmd_name").SetString(shortName + " command");
        commands.FieldByName("cmd_shortname").SetString(shortName);
        commands.FieldByName("ico_id").SetLong(-1);
        commands.FieldByName("cmd_order").SetString(std::to_string(order));
        commands.FieldByName("cmd_enabled").SetShort(1 | 8);
        commands.FieldByName("mon_id").SetLong(-1);
        // A refused row raises here, so the id is returned only for a row that was stored.
        commands.NewRec();
        return id;
    }

    // Finds the rows by the given key and counts them by stepping through the list; a find without
    // a hit counts as 0. It works on app_, so it replaces the list and the buffer that other
    // tables on app_ use for the same table. Do not call it while such a list is being walked.
    int Rows(const char* table, const char* key, int32_t value)
    {
        RdzTable t(&app_, table);
        t.FieldByName(key).SetLong(value);
        if (!t.FindList(key, 5))
            return 0;
        int n = 0;
        while (t.NextInList())
            ++n;
        return n;
    }

    // Deletes a command with its rights and parameters inside "CMD_DEL".
    bool DeleteCommand(RdzTable& commands, RdzTable& parameters, RdzTable& rights, int32_t cmdId)
    {
        // begun tells whether this call opened the transaction. Only then is it ended below, so a
        // transaction opened by a caller stays in the caller's hands. If the start itself raises,
        // the try block is not entered and there is nothing to undo.
        bool begun = commands.BeginTransaction("CMD_DEL", false);
        try {
            // A transaction is already open, so this nested start has to answer false, and no
            // matching end follows.
            bool rightsBegun = app_.BeginTransaction("R_WRITE", false);
            EXPECT_FALSE(rightsBegun);
            rights.FieldByName("CMD_ID").SetLong(cmdId);
            if (rights.FindList("CMD_ID", 5))
                while (rights.NextInList())
                    rights.DelRec(false);
            // DelRec goes by the current key: one command by its primary key, but parameters by
            // the command they belong to.
            commands.DefinePrimaryKey();
            parameters.DefineKey("CMD_ID");
            commands.FieldByName("CMD_ID").SetLong(cmdId);
            parameters.FieldByName("CMD_ID").SetLong(cmdId);
            // Each call takes away one parameter with this command id, and false means that none
            // is left. Another failure raises and leaves the loop through the catch block.
            while (parameters.DelRec(false)) {
            }
            bool deleted = commands.DelRec(false);
            if (begun)
                commands.EndTransaction(true);
            return deleted;
        } catch (...) {
            // The transaction is aborted before the error goes on, so the caller gets the original
            // error and finds the earlier deletes undone.
            if (begun)
                commands.EndTransaction(false);
            throw;
        }
    }

    static constexpr int32_t kAppId = 7;
    // Declared before app_ and therefore destroyed after it, so the bytes outlive the description
    // initialised from them.
    std::vector<uint8_t> appImage_;
    DbDesc app_;
};

TEST_F(Road, FindInsertReadAndDeleteCommands)
{
    // The tool works on its own copy of the description, without option 5.
    DbDesc copy(app_);
    copy.RemoveOptionAll(5);
    EXPECT_TRUE(copy.HasTable("PARAMETERS"));
    EXPECT_TRUE(copy.HasTable("modulenames"));

    RdzTable application(&copy, "APPLICATION");
    application.DefineKey("APP_SHORTNAME");
    application.FieldByName("APP_SHORTNAME").SetString("DEMOAPP");
    // Searches by the key defined above with the value in the buffer. A hit loads the whole row,
    // which is why APP_ID can be read next.
    ASSERT_TRUE(application.FindRec(5));
    EXPECT_EQ(application.FieldByName("APP_ID").AsLong(), kAppId);
    application.ClearRecBuffer();
    application.FieldByName("APP_SHORTNAME").SetString("NONE");
    EXPECT_FALSE(application.FindRec("APP_SHORTNAME", 5));
    // A miss leaves the search value in the buffer, so a caller can go on to insert with it.
    EXPECT_EQ(application.FieldByName("APP_SHORTNAME").AsString(), "NONE");

    // Tables rebound the way the handler holds them.
    RdzTable commands, parameters, moduleNames, rights;
    commands = RdzTable(&copy, "COMMANDS");
    parameters = RdzTable(&copy, "parameters");
    moduleNames = RdzTable(&copy, "modulenames");
    rights = RdzTable(&copy, "RIGHTS");
    EXPECT_TRUE(commands.HasField("APP_ID", false));
    EXPECT_TRUE(commands.HasField("CMD_SHORTCUT", false));

    // A module name: not found, so inserted with its own id.
    moduleNames.FieldByName("cmn_name").SetString("editor");
    moduleNames.FieldByName("app_id").SetLong(kAppId);
    ASSERT_FALSE(moduleNames.FindRec("APP_ID_NAME", 5));
    moduleNames.SetNextIdName("APPRIGHT_MODULENAMES");
    int32_t monId = moduleNames.GetNextId();
    // The name and the application are still in the buffer after the miss; only the id is missing
    // for a complete row.
    moduleNames.FieldByName("mon_id").SetLong(monId);
    moduleNames.NewRec();
    // Cleared so that mon_id has to come from the stored row.
    moduleNames.ClearRecBuffer();
    moduleNames.FieldByName("cmn_name").SetString("editor");
    moduleNames.FieldByName("app_id").SetLong(kAppId);
    ASSERT_TRUE(moduleNames.FindRec("APP_ID_NAME", 5));
    EXPECT_EQ(moduleNames.FieldByName("mon_id").AsLong(), monId);

    int32_t file = InsertCommand(commands, 0, "FILE", 1);
    int32_t open = InsertCommand(commands, file, "OPEN", 1);
    int32_t save = InsertCommand(commands, file, "SAVE", 2);
    EXPECT_NE(file, open);
    EXPECT_NE(open, save);
    // NewRec leaves the inserted row in the buffer.
    EXPECT_EQ(commands.FieldByName("CMD_ID").AsLong(), save);

    // The same short name under the same parent is refused, the buffer kept.
    Thrown dup = RaisedBy([&] { InsertCommand(commands, file, "OPEN", 3); });
    EXPECT_EQ(dup.code, 10005);
    EXPECT_EQ(commands.FieldByName("CMD_SHORTNAME").AsString(), "OPEN");
    EXPECT_EQ(commands.FieldByName("CMD_ORDER").AsLong(), 3);
    // The same short name under another parent is taken.
    InsertCommand(commands, 0, "OPEN", 2);

    // Set once for three ids: clearing the buffer between the rows does not forget the counter
    // name.
    parameters.SetNextIdName("APPRIGHT_PARAMETERS");
    for (const char* name : {"mode", "path"}) {
        parameters.ClearRecBuffer();
        parameters.FieldByName("prm_id").SetLong(parameters.GetNextId());
        parameters.FieldByName("cmd_id").SetLong(open);
        parameters.FieldByName("prm_par_name").SetString(name);
        parameters.FieldByName("prm_par_value").SetString(std::string(name) + "=1");
        parameters.NewRec();
    }
    parameters.ClearRecBuffer();
    parameters.FieldByName("prm_id").SetLong(parameters.GetNextId());
    parameters.FieldByName("cmd_id").SetLong(save);
    parameters.FieldByName("prm_par_name").SetString("ask");
    parameters.NewRec();
    for (int32_t apu : {1, 2}) {
        rights.ClearRecBuffer();
        rights.FieldByName("APP_ID").SetLong(kAppId);
        rights.FieldByName("APU_ID").SetLong(apu);
        rights.FieldByName("CMD_ID").SetLong(open);
        rights.NewRec();
    }
    // Only the command changes. The application and user 2 are still in the buffer from the last
    // pass of the loop, so this stores a right of user 2 on SAVE.
    rights.FieldByName("CMD_ID").SetLong(save);
    rights.NewRec();

    // A dotted path resolved part by part on the unique key.
    commands.ClearRecBuffer();
    commands.FieldByName("app_id").SetLong(kAppId);
    commands.FieldByName("cmd_cmd_id").SetLong(0);
    commands.FieldByName("cmd_shortname").SetString("FILE");
    ASSERT_TRUE(commands.FindRec("CMDUNIQUE"));
    EXPECT_EQ(commands.FieldByName("cmd_id").AsLong(), file);
    // The found row for FILE is in the buffer, application included, so the next part of the path
    // needs only the parent and the short name.
    commands.FieldByName("cmd_cmd_id").SetLong(file);
    commands.FieldByName("cmd_shortname").SetString("OPEN");
    ASSERT_TRUE(commands.FindRec("CMDUNIQUE"));
    EXPECT_EQ(commands.FieldByName("cmd_id").AsLong(), open);
    commands.FieldByName("cmd_shortname").SetString("CLOSE");
    // The parent is still FILE from the row just found, and there is no CLOSE below it.
    EXPECT_FALSE(commands.FindRec("CMDUNIQUE"));

    // Every command of the application, then their parameters in one find.
    commands.ResetList();
    // The parameter list has to be empty here, because the loop below collects search records in
    // it.
    parameters.ResetList();
    commands.FieldByName("APP_ID").SetLong(kAppId);
    ASSERT_TRUE(commands.FindList("APP_ID", 5));
    // Mode 5 puts the position before the first record, so the first NextInList gives record 0 and
    // none is skipped.
    commands.MoveInList(5);
    std::set<int32_t> ids;
    while (commands.NextInList()) {
        ids.insert(commands.FieldByName("CMD_ID").AsLong());
        parameters.FieldByName("CMD_ID").SetLong(commands.FieldByName("CMD_ID").AsLong());
        // Each append stores the buffer with one command id as a search record.
        parameters.AppendCurrentToList();
    }
    // FILE, OPEN and SAVE plus the OPEN at the top level make four; the refused duplicate is not
    // among them.
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(ids.count(file) && ids.count(open) && ids.count(save));
    // One find takes all collected records and returns the rows that match any of them, and the
    // result takes their place in the list. OPEN has two parameters and SAVE one, so open appears
    // twice among the owners.
    ASSERT_TRUE(parameters.FindListOr("CMD_ID", 5));
    std::multiset<int32_t> owners;
    while (parameters.NextInList())
        owners.insert(parameters.FieldByName("CMD_ID").AsLong());
    EXPECT_EQ(owners, (std::multiset<int32_t>{open, open, save}));
    ASSERT_TRUE(commands.FindList("", 5));
    EXPECT_EQ(commands.GetListCount(), 4);

    // Deleting OPEN takes its rights and parameters and nothing else.
    EXPECT_TRUE(DeleteCommand(commands, parameters, rights, open));
    // The counting goes through app_ while the deletion ran on the copy, so the rows are read back
    // through another description.
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", open), 0);
    EXPECT_EQ(Rows("PARAMETERS", "CMD_ID", open), 0);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", open), 0);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", save), 1);
    EXPECT_EQ(Rows("PARAMETERS", "CMD_ID", save), 1);
    EXPECT_EQ(Rows("COMMANDS", "APP_ID", kAppId), 3);
    // The transaction is closed: a new one begins.
    EXPECT_TRUE(copy.BeginTransaction("CHECK", true));
    copy.EndTransaction(true);
    // A command already gone: nothing deleted, and still committed.
    EXPECT_FALSE(DeleteCommand(commands, parameters, rights, open));
}

TEST_F(Road, FailureInsideDeletionLeavesEveryRow)
{
    // The tables sit directly on app_, so Rows() works in the same buffers. DeleteCommand sets its
    // keys and search values again on each call and does not depend on what Rows() left there.
    RdzTable commands(&app_, "COMMANDS"), parameters(&app_, "PARAMETERS"), rights(&app_, "RIGHTS");
    int32_t cmd = InsertCommand(commands, 0, "EDIT", 1);
    parameters.SetNextIdName("APPRIGHT_PARAMETERS");
    for (int i = 0; i < 2; ++i) {
        parameters.ClearRecBuffer();
        parameters.FieldByName("PRM_ID").SetLong(parameters.GetNextId());
        parameters.FieldByName("CMD_ID").SetLong(cmd);
        parameters.FieldByName("PRM_PAR_NAME").SetString("p" + std::to_string(i));
        parameters.NewRec();
    }
    for (int32_t apu : {1, 2}) {
        rights.FieldByName("APP_ID").SetLong(kAppId);
        rights.FieldByName("APU_ID").SetLong(apu);
        rights.FieldByName("CMD_ID").SetLong(cmd);
        rights.NewRec();
    }

    // Each DelRec of the deletion in turn fails: rights, rights, parameter,
    // parameter, the command row.
    for (int nth = 1; nth <= 5; ++nth) {
        // The third argument says which call fails. With nth = 3 both rights are already deleted
        // when the first parameter fails, and the abort has to bring them back.
        SetFault("DelRec_20", 10001, nth);
        Thrown t = RaisedBy([&] { DeleteCommand(commands, parameters, rights, cmd); });
        // Code 0 takes the fault away, so the calls that follow run normally.
        SetFault("DelRec_20", 0);
        EXPECT_EQ(t.code, 10001) << nth;
        EXPECT_EQ(Rows("RIGHTS", "CMD_ID", cmd), 2) << nth;
        EXPECT_EQ(Rows("PARAMETERS", "CMD_ID", cmd), 2) << nth;
        EXPECT_EQ(Rows("COMMANDS", "CMD_ID", cmd), 1) << nth;
        // The answer true shows that the failed deletion closed its transaction; with one still
        // open it would be false.
        EXPECT_TRUE(app_.BeginTransaction("CHECK", true)) << nth;
        app_.EndTransaction(true);
    }

    // A failing transaction start writes nothing and is raised.
    SetFault("BeginTransaction_16", 10001);
    // The start is raised before the try block of DeleteCommand, so neither a commit nor an abort
    // follows and the row is still there.
    Thrown t = RaisedBy([&] { DeleteCommand(commands, parameters, rights, cmd); });
    SetFault("BeginTransaction_16", 0);
    EXPECT_EQ(t.code, 10001);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", cmd), 1);

    // The same deletion succeeds once the faults are gone, so the failed attempts left nothing
    // behind that blocks it.
    EXPECT_TRUE(DeleteCommand(commands, parameters, rights, cmd));
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", cmd), 0);
    EXPECT_EQ(Rows("PARAMETERS", "CMD_ID", cmd), 0);
    EXPECT_EQ(Rows("COMMANDS", "CMD_ID", cmd), 0);
}

TEST_F(Road, IconImageThroughTheRecordBuffer)
{
    // Names as the menu model holds them, in strings.
    const std::string icons = "ICONS", image = "ICO_ICON";
    ASSERT_TRUE(app_.HasTable(icons));
    RdzTable table(&app_, icons);
    std::vector<uint8_t> bytes(4096);
    // Each seventh byte is 0, the very first included, and the others run between 5 and 255: index
    // 1 gives 254, index 250 gives 5. A copy that treated the image as text would stop at the
    // first zero and fail the comparison.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? 0 : 255 - i % 251);
    // PutFieldBytes and GetFieldBytes get only pointers here and no length, so the vectors must be
    // exactly as long as the field.
    ASSERT_EQ(table.FieldByName(image).GetFieldDesc().length, 4096);

    table.ClearRecBuffer();
    table.FieldByName("APP_ID").SetLong(kAppId);
    table.FieldByName("ICO_ID").SetLong(1);
    table.FieldByName("ICO_NAME").SetString("open");
    void* block = nullptr;
    // The block is a copy of the buffer with the fields set so far, and the caller has to release
    // it with free. The image is written into the copy, which then goes back as the buffer that
    // NewRec stores.
    ASSERT_TRUE(app_.CopyRecBuffer(icons, block));
    app_.PutFieldBytes(block, bytes.data(), icons, image);
    EXPECT_TRUE(app_.SetRecBuffer(block, icons));
    std::free(block);
    table.NewRec();

    // Cleared so that name and image have to come from the database.
    table.ClearRecBuffer();
    table.FieldByName("APP_ID").SetLong(kAppId);
    ASSERT_TRUE(table.FindList("APP_ID", 5));
    ASSERT_TRUE(table.NextInList());
    EXPECT_EQ(table.FieldByName("ICO_NAME").AsString(), "open");
    block = nullptr;
    ASSERT_TRUE(app_.CopyRecBuffer(icons, block));
    std::vector<uint8_t> back(4096);
    app_.GetFieldBytes(block, back.data(), icons, image);
    std::free(block);
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(table.NextInList());
}

TEST_F(Road, RightsOfAUserAndItsRolesThenTheirDeletion)
{
    RdzTable rights(&app_, "RIGHTS"), links(&app_, "USERLINK");
    ASSERT_TRUE(links.HasField("APP_ID", false));
    for (int32_t role : {200, 201}) {
        links.FieldByName("APP_ID").SetLong(kAppId);
        links.FieldByName("APU_ID").SetLong(100);
        links.FieldByName("ROLE_ID").SetLong(role);
        links.DefinePrimaryKey();
        ASSERT_FALSE(links.FindRec(5));
        links.FieldByName("APP_ID").SetLong(kAppId);
        links.FieldByName("APU_ID").SetLong(100);
        links.FieldByName("ROLE_ID").SetLong(role);
        links.NewRec();
    }
    struct Grant {
        // User 100 holds a right of its own, roles 200 and 201 both grant command 2, and 999
        // belongs to neither.
        int32_t apu, cmd;
    } grants[] = {{100, 1}, {200, 2}, {201, 2}, {201, 3}, {999, 4}, {999, 1}};
    for (const Grant& g : grants) {
        rights.FieldByName("APP_ID").SetLong(kAppId);
        rights.FieldByName("APU_ID").SetLong(g.apu);
        rights.FieldByName("CMD_ID").SetLong(g.cmd);
        rights.NewRec();
    }

    // The user's roles, then the rights of the user and the roles in one find.
    std::set<int32_t> owners{100};
    links.FieldByName("APU_ID").SetLong(100);
    links.FieldByName("APP_ID").SetLong(kAppId);
    if (links.FindList("APPAPU", 5))
        while (links.NextInList())
            owners.insert(links.FieldByName("ROLE_ID").AsLong());
    EXPECT_EQ(owners, (std::set<int32_t>{100, 200, 201}));
    rights.ResetList();
    rights.FieldByName("APP_ID").SetLong(kAppId);
    for (int32_t id : owners) {
        // Only the owner changes between the appends; the application set above stays in the
        // buffer and goes into each search record.
        rights.FieldByName("APU_ID").SetLong(id);
        rights.AppendCurrentToList();
    }
    ASSERT_TRUE(rights.FindListOr("APPAPU", 5));
    std::multiset<int32_t> cmds;
    while (rights.NextInList())
        cmds.insert(rights.FieldByName("CMD_ID").AsLong());
    // The find returns rows, not distinct commands, so 2 appears once for each role. The rights of
    // 999 are left out.
    EXPECT_EQ(cmds, (std::multiset<int32_t>{1, 2, 2, 3}));

    // The members of a role.
    links.FieldByName("APP_ID").SetLong(kAppId);
    links.FieldByName("ROLE_ID").SetLong(201);
    ASSERT_TRUE(links.FindList("APPROLE", 5));
    ASSERT_TRUE(links.NextInList());
    EXPECT_EQ(links.FieldByName("APU_ID").AsLong(), 100);

    // The rights of several commands, deleted inside an outer transaction
    // that a failure aborts, then for good.
    auto deleteRights = [&](std::vector<int32_t> ids) {
        // The same pattern as in DeleteCommand: the transaction is ended only where it was begun,
        // and an error aborts it before going on.
        bool begun = app_.BeginTransaction("CMD_DEL", false);
        try {
            EXPECT_FALSE(app_.BeginTransaction("R_WRITE", false));
            // Starts an empty key list, so the search records are not mixed with the result of the
            // find above.
            rights.BeginKeyList();
            rights.DefineKey("CMD_ID");
            for (int32_t id : ids) {
                rights.FieldByName("CMD_ID").SetLong(id);
                rights.AppendCurrentToList();
            }
            if (rights.FindListOr("CMD_ID", 5))
                while (rights.NextInList())
                    rights.DelRec(false);
            if (begun)
                app_.EndTransaction(true);
        } catch (...) {
            if (begun)
                app_.EndTransaction(false);
            throw;
        }
    };
    // Commands 1 and 2 have two rights each, so four deletes are due. The third one fails after
    // two have gone through, and the counts of 2 and 2 show that both came back.
    SetFault("DelRec_20", 10017, 3);
    EXPECT_EQ(RaisedBy([&] { deleteRights({1, 2}); }).code, 10017);
    SetFault("DelRec_20", 0);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 1), 2);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 2), 2);
    deleteRights({1, 2});
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 1), 0);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 2), 0);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 3), 1);
    EXPECT_EQ(Rows("RIGHTS", "CMD_ID", 4), 1);
}

TEST_F(Road, OrderUpdatesOnTheHandlersOwnCopy)
{
    auto owned = std::make_unique<DbDesc>(app_);
    owned->RemoveOptionAll(5);
    // The table holds a plain pointer to the copy and does not own it, so it must be let go before
    // the copy is destroyed.
    RdzTable commands(owned.get(), "COMMANDS");
    int32_t a = InsertCommand(commands, 0, "A", 1);
    int32_t b = InsertCommand(commands, 0, "B", 2);
    int32_t c = InsertCommand(commands, 0, "C", 3);

    // B moves to the end: C is renumbered through a find on CMD_ID.
    EXPECT_TRUE(commands.BeginTransaction("CMD_POS", false));
    commands.DefinePrimaryKey();
    commands.FieldByName("CMD_ID").SetLong(c);
    ASSERT_TRUE(commands.FindRec("CMD_ID"));
    // The find has loaded C's whole row, so only the order differs when it is written back.
    commands.FieldByName("CMD_ORDER").SetLong(2);
    EXPECT_TRUE(commands.ModRec(false));
    commands.EndTransaction(true);
    EXPECT_TRUE(commands.BeginTransaction("ITEM_U", false));
    commands.DefinePrimaryKey();
    // B is written without being read first. Clearing the buffer removes C's values, so the fields
    // set below are the only ones carried over.
    commands.ClearRecBuffer();
    commands.FieldByName("CMD_ID").SetLong(b);
    commands.FieldByName("APP_ID").SetLong(kAppId);
    commands.FieldByName("CMD_SHORTNAME").SetString("B");
    commands.FieldByName("CMD_ORDER").SetLong(3);
    EXPECT_TRUE(commands.ModRec(true));
    commands.EndTransaction(true);

    commands.FieldByName("CMD_ID").SetLong(4711);
    // No command has this id. With true the missing row raises 10002, with false the same call
    // only answers false.
    EXPECT_EQ(RaisedBy([&] { commands.ModRec(true); }).code, 10002);
    EXPECT_FALSE(commands.ModRec(false));

    // The copy goes; a table on the source still reads the rows.
    commands = RdzTable();
    owned.reset();
    RdzTable again(&app_, "COMMANDS");
    again.FieldByName("APP_ID").SetLong(kAppId);
    ASSERT_TRUE(again.FindList("APP_ID", 5));
    again.SortList("CMD_ORDER", false, true);
    std::vector<int32_t> order;
    while (again.NextInList())
        order.push_back(again.FieldByName("CMD_ID").AsLong());
    // The stored order values are A 1, C 2 and B 3, so sorting by CMD_ORDER gives a, c, b and
    // shows that both updates were kept.
    EXPECT_EQ(order, (std::vector<int32_t>{a, c, b}));
}

}  // namespace
