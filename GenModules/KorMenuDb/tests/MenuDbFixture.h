/*
 * Builds a small menu and rights database for each test and checks afterwards that the client
 * layer gave its blocks back. SchemaOf and SeedOf produce matching XML for a variant, SetUp lets
 * the hooks edit both, loads them with the admin tool and describes the result on two handlers.
 * Tests work on the first; the second reads the tables independently, hidden from the call
 * recorder, to show what was really stored. A test class picks its schema through MenuDbOf or by
 * overriding the hooks. The rest gives tests access to a handler's tables and turns a raised error
 * into plain values.
 */
#pragma once
// A store with the rights database (the shipped schema or a variant of it)
// and a seed of two applications, a description of it on the fixture's
// handler, a second handler that only reads, and the layer's outstanding
// blocks checked against their level at the start.
#include "CallRecorder.h"
#include "ClientFixture.h"
#include "MenuItemDbHndlr.h"
#include "RdzTable.h"
#include "TablesFixture.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// SchemaOf and SeedOf both look at the variant and have to agree: a seed row may name only the
// fields and tables that the variant's schema still has.
enum class Variant { Full, NoOpt, NoAppId, UlNoApp, NoShortcut, IconLen100, IconLen5000, DupId };

// A parent of 0 marks a top-level command, and -1 in monId or icoId means no module name or no
// icon.
struct SeedCommand {
    int32_t app, id, parent;
    const char* shortName;
    int32_t order, mask, monId, icoId;
};

// Masks: 9 enabled + show_in_menu, 41 adds can_link, 73 adds is_link.
inline const std::vector<SeedCommand> kSeedCommands = {
    {7, 100, 0, "FILE", 1, 9, -1, -1},       {7, 101, 100, "OPEN", 1, 9, 9, 1},
    {7, 102, 100, "OLD", 2, 9, -1, -1},      {7, 103, 102, "SUB", 1, 9, -1, -1},
    {7, 104, 0, "FILES", 2, 41, -1, -1},     {7, 105, 100, "LNK%FILES%", 3, 73, -1, -1},
    {8, 150, 0, "FILE", 1, 9, -1, -1},       {8, 151, 0, "PAYROLL", 2, 9, -1, -1},
};

// Carries no application: it follows from the command, so 550 belongs to application 8 through
// command 150.
struct SeedParam {
    int32_t id, cmdId;
    const char *name, *value;
};
inline const std::vector<SeedParam> kSeedParams = {
    {500, 102, "MODE", "X"}, {501, 102, "PATH", "C:\\TMP"}, {502, 101, "FORMAT", "PDF"}, {550, 150, "MODE", "Y"}};

inline std::string SeedName(const std::string& shortName) { return "Name of " + shortName; }

// An image with zero bytes, bytes of 0x80 and above and a last byte not zero.
inline std::vector<uint8_t> IconPattern(uint8_t seed, size_t n = 4096)
{
    std::vector<uint8_t> b(n);
    // With seed 11 the bytes start 0, 48, 85, 122, 159 and then 0 again at index 5.
    for (size_t i = 0; i < n; ++i)
        b[i] = i % 5 == 0 ? 0 : static_cast<uint8_t>(i * 37 + seed);
    // Index 4095 is a multiple of 5 and would be zero, so the last byte is set by hand; a reader
    // that drops trailing zeros or the final byte is then told apart. n must be at least 1.
    b[n - 1] = 0xA5;
    return b;
}

// Two upper-case digits per byte, high half first, so 0xA5 gives "A5". It writes the seed's images
// and also renders the records that Dump compares.
inline std::string Hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string ShippedSchema()
{
    // Kept for the whole process, so the tool runs once and not for every test. If it gave no
    // output the text stays empty, and the next call tries again.
    static std::string text;
    if (text.empty()) {
        std::string cmd = std::string(RADIZURO_ADMIN) + " print-schema appright";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[4096];
        size_t n;
        while (p && (n = fread(buf, 1, sizeof buf, p)) > 0)
            text.append(buf, n);
        if (p)
            pclose(p);
    }
    return text;
}

// Schema edits; each must find what it changes.
class SchemaText {
public:
    explicit SchemaText(std::string text) : text_(std::move(text)) {}
    const std::string& Text() const { return text_; }

    // Changes the first match inside the table's block; a match in a later table counts as not
    // found. The assertion leaves only this method, so callers carry on and SetUp checks for the
    // failure afterwards.
    void Replace(const std::string& table, const std::string& from, const std::string& to)
    {
        auto [b, e] = Block(table);
        size_t at = text_.find(from, b);
        ASSERT_TRUE(at != std::string::npos && at < e) << table << ": " << from;
        text_.replace(at, from.size(), to);
    }
    // Drops the line of the block that holds the text.
    void DropLine(const std::string& table, const std::string& part)
    {
        auto [b, e] = Block(table);
        size_t at = text_.find(part, b);
        ASSERT_TRUE(at != std::string::npos && at < e) << table << ": " << part;
        // When no newline comes before the match, rfind gives npos and adding 1 wraps to 0, the
        // start of the text.
        size_t start = text_.rfind('\n', at) + 1;
        size_t end = text_.find('\n', at) + 1;
        text_.erase(start, end - start);
    }
    // Passing false for mustExist allows for a table that is already gone, as when a variant's
    // seed never had it.
    void DropTable(const std::string& table, bool mustExist = true)
    {
        auto [b, e] = Block(table);
        if (b == std::string::npos && !mustExist)
            return;
        ASSERT_NE(b, std::string::npos) << table;
        text_.erase(b, e - b);
        // A line elsewhere may still refer to the dropped table by a table attribute; the first
        // such line is removed too. The search runs after the erase, on the shortened text.
        size_t c = text_.find("table=\"" + table + "\"");
        if (c != std::string::npos) {
            size_t start = text_.rfind('\n', c) + 1;
            text_.erase(start, text_.find('\n', c) + 1 - start);
        }
    }

private:
    // Gives the half-open range from the table's opening line to just past the newline after its
    // closing tag, or npos twice when there is none. It depends on the exact layout: two spaces of
    // indent and name as the only attribute. SeedOf writes the same layout, so the edits work on
    // the seed as well.
    std::pair<size_t, size_t> Block(const std::string& table) const
    {
        size_t b = text_.find("  <table name=\"" + table + "\">");
        if (b == std::string::npos)
            return {std::string::npos, std::string::npos};
        size_t e = text_.find("</table>", b);
        return {b, text_.find('\n', e) + 1};
    }
    std::string text_;
};

inline std::string SchemaOf(Variant v)
{
    SchemaText s(ShippedSchema());
    switch (v) {
    case Variant::Full:
        break;
    case Variant::NoOpt:
        s.DropTable("PARAMETERS");
        s.DropTable("MODULENAMES");
        break;
    case Variant::NoAppId:
        // The field and the key that lists it have to change together, or the key would name a
        // field the table no longer has.
        s.DropLine("COMMANDS", "<field name=\"APP_ID\"");
        s.Replace("COMMANDS", "fields=\"APP_ID CMD_CMD_ID CMD_SHORTNAME\"", "fields=\"CMD_CMD_ID CMD_SHORTNAME\"");
        break;
    case Variant::UlNoApp:
        s.DropLine("RIGHTS", "<field name=\"APP_ID\"");
        s.Replace("RIGHTS", "fields=\"APP_ID APU_ID CMD_ID\"", "fields=\"APU_ID CMD_ID\"");
        // The keys APPAPU and APPROLE go along with the APP_ID field, here and for USERLINK below.
        s.DropLine("RIGHTS", "name=\"APPAPU\"");
        s.DropLine("USERLINK", "<field name=\"APP_ID\"");
        s.Replace("USERLINK", "fields=\"APP_ID APU_ID ROLE_ID\"", "fields=\"APU_ID ROLE_ID\"");
        s.DropLine("USERLINK", "name=\"APPAPU\"");
        s.DropLine("USERLINK", "name=\"APPROLE\"");
        break;
    case Variant::NoShortcut:
        s.DropLine("COMMANDS", "<field name=\"CMD_SHORTCUT\"");
        break;
    case Variant::IconLen100:
        s.Replace("ICONS", "length=\"4096\"", "length=\"100\"");
        break;
    case Variant::IconLen5000:
        s.Replace("ICONS", "length=\"4096\"", "length=\"5000\"");
        break;
    case Variant::DupId:
        // Turns the unique id keys into keys that allow duplicates. The runs of spaces are part of
        // the searched text and must match the alignment of the shipped schema.
        s.Replace("COMMANDS", "name=\"CMD_ID\"        type=\"l\" key=\"u\"", "name=\"CMD_ID\" type=\"l\" key=\"d\"");
        s.Replace("PARAMETERS", "name=\"PRM_ID\"        type=\"l\" key=\"u\"", "name=\"PRM_ID\" type=\"l\" key=\"d\"");
        break;
    }
    return s.Text();
}

inline std::string SeedOf(Variant v)
{
    bool opt = v != Variant::NoOpt, cmdApp = v != Variant::NoAppId, rightsApp = v != Variant::UlNoApp;
    // Images are cut to 100 bytes where the field holds no more. With a field of 5000 they stay at
    // 4096, so the stored image is shorter than its field.
    size_t iconLength = v == Variant::IconLen100 ? 100 : 4096;
    std::string s = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<database name=\"APPRIGHT\">\n";
    s += "  <table name=\"APPLICATION\">\n";
    // Application 9 gets no commands, icons or rights, which gives tests an application that
    // exists but is empty.
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{{7, "SALES"}, {8, "HR"}, {9, "EMPTY"}})
        s += "    <row APP_ID=\"" + std::to_string(id) + "\" APP_SHORTNAME=\"" + name + "\"/>\n";
    s += "  </table>\n  <table name=\"COMMANDS\">\n";
    std::vector<SeedCommand> commands = kSeedCommands;
    // A second row with id 100 under another short name, which only the schema with duplicate ids
    // accepts.
    if (v == Variant::DupId)
        commands.push_back({7, 100, 0, "DUP", 3, 9, -1, -1});
    // Taken by value because the short name may be replaced. CMD_NAME is built from the replaced
    // one, so it becomes "Name of HRFILE".
    for (SeedCommand c : commands) {
        // Without APP_ID the unique key spans both applications.
        if (!cmdApp && c.id == 150)
            c.shortName = "HRFILE";
        s += "    <row CMD_ID=\"" + std::to_string(c.id) + "\"";
        if (cmdApp)
            s += " APP_ID=\"" + std::to_string(c.app) + "\"";
        s += " CMD_CMD_ID=\"" + std::to_string(c.parent) + "\" CMD_NAME=\"" + SeedName(c.shortName) +
             "\" CMD_SHORTNAME=\"" + c.shortName + "\" ICO_ID=\"" + std::to_string(c.icoId) + "\" CMD_ORDER=\"" +
             std::to_string(c.order) + "\" CMD_ENABLED=\"" + std::to_string(c.mask) + "\" MON_ID=\"" +
             std::to_string(c.monId) + "\"";
        // Command 101 is the only row with a shortcut; the others leave the attribute out.
        if (c.id == 101 && v != Variant::NoShortcut)
            s += " CMD_SHORTCUT=\"Ctrl+O\"";
        s += "/>\n";
    }
    s += "  </table>\n";
    // Without these tables command 101 still carries MON_ID 9, which then points to no row.
    if (opt) {
        s += "  <table name=\"PARAMETERS\">\n";
        for (const SeedParam& p : kSeedParams)
            s += "    <row PRM_ID=\"" + std::to_string(p.id) + "\" CMD_ID=\"" + std::to_string(p.cmdId) +
                 "\" PRM_PAR_NAME=\"" + p.name + "\" PRM_PAR_VALUE=\"" + p.value + "\"/>\n";
        s += "  </table>\n  <table name=\"MODULENAMES\">\n";
        s += "    <row MON_ID=\"9\" APP_ID=\"7\" CMN_NAME=\"SALESMOD\"/>\n";
        s += "    <row MON_ID=\"8\" APP_ID=\"8\" CMN_NAME=\"HRMOD\"/>\n  </table>\n";
    }
    std::vector<uint8_t> a = IconPattern(11, iconLength), b = IconPattern(3, iconLength);
    s += "  <table name=\"ICONS\">\n";
    s += "    <row ICO_ID=\"1\" APP_ID=\"7\" ICO_NAME=\"APPICON\" ICO_ICON=\"" + Hex(a.data(), a.size()) + "\"/>\n";
    s += "    <row ICO_ID=\"2\" APP_ID=\"8\" ICO_NAME=\"HRICON\" ICO_ICON=\"" + Hex(b.data(), b.size()) + "\"/>\n";
    s += "  </table>\n  <table name=\"RIGHTS\">\n";
    std::string app = rightsApp ? " APP_ID=\"7\"" : "";
    // User 42 holds command 102 directly and gets 101 through both roles linked below, so the
    // rights add up to 101 and 102, with 101 granted twice.
    for (auto [apu, cmd] : std::vector<std::pair<int, int>>{{42, 102}, {90, 101}, {91, 101}})
        s += "    <row" + app + " APU_ID=\"" + std::to_string(apu) + "\" CMD_ID=\"" + std::to_string(cmd) + "\"/>\n";
    s += "  </table>\n  <table name=\"USERLINK\">\n";
    for (int role : {90, 91})
        s += "    <row APU_ID=\"42\" ROLE_ID=\"" + std::to_string(role) + "\"" + app + "/>\n";
    s += "  </table>\n</database>\n";
    return s;
}

// Reads of the test itself stay out of the recorder.
struct QuietReads {
    QuietReads() { CallRecorder::quiet = true; }
    ~QuietReads() { CallRecorder::quiet = false; }
};

class MenuDb : public ClientFixture {
protected:
    static constexpr int32_t kAppDb = 20;

    // The three hooks run inside SetUp in the order variant, dropped table, free edits, so
    // EditSchema sees the text with the earlier changes made.
    virtual Variant SchemaVariant() const { return Variant::Full; }
    // A table the database lacks, with its seed rows.
    virtual std::string MissingTable() const { return ""; }
    // Last changes to the schema and the seed before they are loaded.
    virtual void EditSchema(SchemaText& /*schema*/, SchemaText& /*seed*/) {}

    void SetUp() override
    {
        ClientFixture::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so the failure has
        // to be asked for here.
        if (HasFatalFailure())
            return;
        SchemaText schema(SchemaOf(SchemaVariant())), seed(SeedOf(SchemaVariant()));
        if (!MissingTable().empty()) {
            schema.DropTable(MissingTable());
            // The schema must have the table, but the seed may lack it, since some variants write
            // no rows for it.
            seed.DropTable(MissingTable(), false);
        }
        EditSchema(schema, seed);
        // Catches a failed edit before a half-changed schema is loaded.
        if (HasFatalFailure())
            return;
        // Each temporary stream closes at the end of its statement, so both files are complete on
        // disk before the admin tool reads them. The schema is loaded first because the seed needs
        // its tables.
        std::ofstream(dir_ + "/appright.xml") << schema.Text();
        std::ofstream(dir_ + "/seed.xml") << seed.Text();
        Admin("load " + dir_ + "/appright.xml");
        Admin("load " + dir_ + "/seed.xml");
        Describe(handler_, app_);
        reader_ = LogOnTest();
        Describe(reader_, readerDesc_);
        // Taken last, so whatever both handlers and descriptions hold for the whole test is part
        // of the level and not reported as left over.
        baseline_ = OutstandingBlocks();
    }

    void TearDown() override
    {
        // reader_ is still 0 when SetUp stopped early, and then there is no level to compare with.
        // The count comes before the reader is freed, because the baseline was taken with the
        // reader logged on.
        if (reader_) {
            EXPECT_EQ(OutstandingBlocks(), baseline_) << "layer blocks left outstanding";
            Functions().pfFreeDbHandler(reader_);
        }
        ClientFixture::TearDown();
    }

    // Opens the database on the handler, fetches its description and ties the description to that
    // handler. Statuses 0 and 10020 are both accepted from the open.
    void Describe(int32_t h, DbDesc& into)
    {
        FunctionLoader& f = Functions();
        int32_t status = f.pfOpenDbExA(h, kAppDb, "", 0);
        ASSERT_TRUE(status == 0 || status == 10020) << status;
        void* image = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(f.pfGetDbDescription(h, kAppDb, &image, &length), 0);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        f.pfFreePtr(image);
        ASSERT_EQ(into.Init(bytes.data(), length, "appright", kAppDb, nullptr), 0);
        into.SetHandler(h);
    }

    static uint64_t OutstandingBlocks()
    {
        // Without this export the count is 0 at the start and at the end, and the comparison in
        // TearDown holds trivially.
        auto get = reinterpret_cast<RdzTest_OutstandingBlocks_fn>(
            reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_OutstandingBlocks")));
        uint64_t blocks = 0;
        if (get)
            get(&blocks, nullptr);
        return blocks;
    }

    // Every row of the menu and rights tables, as read by the second handler.
    std::map<std::string, std::vector<std::string>> Dump()
    {
        QuietReads quiet;
        std::map<std::string, std::vector<std::string>> out;
        for (const char* name : {"RIGHTS", "USERLINK", "PARAMETERS", "COMMANDS", "ICONS", "MODULENAMES"}) {
            if (!readerDesc_.HasTable(name))
                continue;
            RdzTable t(&readerDesc_, name);
            // The entry is made before the search, so an empty table appears with no rows, while a
            // table the database lacks has no entry at all.
            std::vector<std::string>& rows = out[name];
            if (!t.FindList("", 5))
                continue;
            while (t.NextInList()) {
                // The whole record is rendered, so a change in any field or image byte shows when
                // two dumps are compared. The copy is the caller's to free.
                void* block = nullptr;
                EXPECT_TRUE(readerDesc_.CopyRecBuffer(block, name));
                rows.push_back(Hex(static_cast<uint8_t*>(block), static_cast<size_t>(readerDesc_.GetRecLength(name))));
                std::free(block);
            }
        }
        return out;
    }

    // Rows of a table whose field holds the value, read by the second handler.
    int Rows(const char* table, const char* field, int32_t value)
    {
        QuietReads quiet;
        RdzTable t(&readerDesc_, table);
        if (!t.FindList("", 5))
            return 0;
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        while (t.NextInList())
            n += t.FieldByName(field).AsLong() == value;
        return n;
    }

    // A field of one row found by a field's value (reader); "" when none.
    std::string RowText(const char* table, const char* keyField, int32_t key, const char* field)
    {
        QuietReads quiet;
        RdzTable t(&readerDesc_, table);
        if (!t.FindList("", 5))
            return "";
        // Scans in list order and returns the first match; where ids are duplicated, later rows
        // are not reached.
        while (t.NextInList())
            if (t.FieldByName(keyField).AsLong() == key)
                return t.FieldByName(field).AsString();
        return "";
    }

    // app_ works on the fixture's handler and readerDesc_ on reader_, so reading back does not
    // move the current records or lists of the tables under test.
    DbDesc app_;
    DbDesc readerDesc_;
    int32_t reader_ = 0;
    uint64_t baseline_ = 0;
};

// Fixes the variant at compile time, so a test class for another schema needs only a name, such as
// MenuDbOf<Variant::DupId>.
template <Variant V>
class MenuDbOf : public MenuDb {
protected:
    Variant SchemaVariant() const override { return V; }
};

// The handler with its tables in reach of the tests.
class Probe : public MenuItemDbHandler {
public:
    using MenuItemDbHandler::MenuItemDbHandler;
    // These return the handler's own tables, not copies: moving or filling a record here changes
    // what the handler works with.
    RdzTable& Commands() { return commandsTable; }
    RdzTable& Icons() { return iconsTable; }
    RdzTable& Parameters() { return parametersTable; }
    // The held commands in the order they were added.
    std::vector<int> InsertionOrder() const
    {
        std::vector<int> ids;
        for (const MenuItemRec* r : itemList)
            ids.push_back(r->cmd_id);
        return ids;
    }
};

// What a call raised of the argument-carrying family: code and arguments.
struct ArgRaised {
    // Stays 0 when the call raised nothing.
    int32_t code = 0;
    std::vector<std::string> args;
    std::string file;
    bool isDbError = false;
};

// Runs the call and copies out what it raised. Exceptions outside the KorExceptBaseArg family are
// not caught and reach the test.
template <typename F>
ArgRaised RaisedArgs(F&& f)
{
    ArgRaised r;
    try {
        f();
    } catch (const KorExceptBaseArg& e) {
        r.code = e.GetErrorCode();
        r.file = e.GetErrPos().file;
        // Casting the address gives null for another type instead of throwing; it works because
        // the exception is caught by reference and keeps its real type.
        r.isDbError = dynamic_cast<const DbDescError*>(&e) != nullptr;
        // The arguments may be absent, which leaves the list empty. They are copied because the
        // exception is gone once the handler ends.
        if (e.GetArgs())
            r.args.assign(e.GetArgs()->begin(), e.GetArgs()->end());
    }
    return r;
}
