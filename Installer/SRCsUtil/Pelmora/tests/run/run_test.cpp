// RunImport in the test process: every outcome's bytes and exact value, the
// document walk's edge cases and the DROP walk.
#include "DbDescError.h"
#include "PelmoraRun.h"
#include "RdzTable.h"
#include "ToolStore.h"
#include "XmlRaised.h"
#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

// Ends in CR LF itself, so the "\r\n (x)" expected after it starts with an empty line.
const std::string kT = "The specified resource type cannot be found in the image file.\r\n";

// Fills in a complete command entry whose description is the short name plus " text", so "NEW" is
// stored as "NEW text". The arguments are pasted in without escaping and must not hold quotes or
// markup; extra goes in as further attributes before the closing "/>".
std::string Cmd(const std::string& path, const std::string& shortName, const std::string& extra = "")
{
    return "<command path=\"" + path + "\" description=\"" + shortName + " text\" short_name=\"" + shortName +
           "\" order=\"1\" enabled=\"true\" constant=\"false\" new_segment=\"false\" show_in_menu=\"true\" "
           "show_in_obar=\"false\" can_link=\"false\" is_link=\"false\" abstract=\"false\"" + extra + "/>";
}

// A DROP entry needs just these two attributes. An empty path names a command at the top level.
std::string Drop(const std::string& path, const std::string& shortName)
{
    return "<command short_name=\"" + shortName + "\" path=\"" + path + "\"/>";
}

// Here value is the full number RunImport returned, for example 10014, where the process tests see
// only its low eight bits, 30.
struct Result {
    std::string out;
    int value = 0;
};

// Runs the import inside the test process. Sales wraps a body in the root element, Import writes
// the file, and Call hands writable copies of the arguments to RunImport and collects output and
// value. The store is found through the process environment and a scoped registry, which Use sets
// up, and a test may call Use again to change stores.
class Run : public ::testing::Test {
protected:
    void SetUp() override { Use(std::make_unique<ToolStore>(), ""); }

    // Takes a store of its own schema (empty: the shipped one with the test rows).
    void Use(std::unique_ptr<ToolStore> store, const std::string& schema, const std::string& rows = "")
    {
        // Ends the old registry scope before the store it was made from is destroyed by the next
        // line. Without this, the new scope further down would also be built while the old one
        // still existed.
        registry_.reset();
        store_ = std::move(store);
        // A fatal failure returns from Use alone; a test body that called it goes on.
        ASSERT_TRUE(store_->Build(schema)) << store_->failed;
        if (!rows.empty()) {
            std::ofstream(store_->dir + "/rows.xml") << rows;
            ASSERT_TRUE(store_->Admin("load " + store_->dir + "/rows.xml")) << store_->failed;
        }
        // The last argument overwrites the value left by an earlier store. The environment belongs
        // to the whole process, so two stores cannot be in use side by side.
        setenv("RADIZURO_DATA", store_->dir.c_str(), 1);
        registry_ = std::make_unique<winapi::ScopedRegistry>(store_->WriteRegistry());
        // Noted after the extra rows are loaded, so later comparisons start from the finished
        // store.
        before_ = store_->Counters();
    }

    Result Import(const std::string& xml, std::string connect = "tester/secret@testalias",
                  ImportWalk walk = ProcessXmlFile)
    {
        std::ofstream(store_->dir + "/rights.xml", std::ios::binary) << xml;
        // The full path is needed because the test process does not run in the store's directory.
        return Call(connect, "@" + store_->dir + "/rights.xml", walk);
    }

    // Both strings are taken by value because RunImport works on writable buffers and overwrites
    // the password in place, so the caller's text stays whole.
    Result Call(std::string connect, std::string file, ImportWalk walk = ProcessXmlFile)
    {
        BufferConsole out;
        Result r;
        r.value = RunImport(connect.data(), file.data(), out, walk);
        r.out = out.text;
        return r;
    }

    Result Sales(const std::string& body) { return Import("<XRM appname=\"SALES\">" + body + "</XRM>"); }

    std::unique_ptr<ToolStore> store_;
    std::unique_ptr<winapi::ScopedRegistry> registry_;
    std::map<std::string, int> before_;
};

TEST_F(Run, ValuesOfEveryOutcome)
{
    std::ofstream(store_->dir + "/rights.xml") << "<XRM appname=\"SALES\"/>";
    const std::string file = "@" + store_->dir + "/rights.xml";
    struct Case {
        const char* connect;
        std::string file;
        std::string out;
        int value;
    };
    // The first rows take the connect string apart: no "@", no "/", then an empty user name. The
    // two "@@" rows differ in the password and show that a refused log-on is reported before a bad
    // file name.
    const Case cases[] = {
        {"tester/secret@testalias", file, "", 0},
        {"tester/secret", file, "Bad connection param!", 3},
        {"tester", file, "Bad  password param!", 3},
        {"/", file, "Bad  username param!", 3},
        {"tester/secret@testalias", "@@", "Bad  filename param!", 3},
        {"tester/wrong@testalias", "@@", "Cannot create connection", 10014},
        {"tester/secret@nosuch", file, "", 10039},
        {"tester/secret@testalias", "@" + store_->dir + "/none.xml", TextOf(store_->dir + "/none.xml"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        Result r = Call(c.connect, c.file);
        // The report for the unknown alias goes on past its first lines, so only its beginning is
        // compared and the out field of that row is not used.
        if (c.value != 10039)
            EXPECT_EQ(r.out, c.out);
        else
            EXPECT_EQ(r.out.rfind(kT + "\r\n (NOSUCH)\n---", 0), 0u) << r.out;
        EXPECT_EQ(r.value, c.value);
    }

    // The walk passed in replaces ProcessXmlFile, so the empty rights.xml is never read. It throws
    // a plain int, which none of the error types match, to reach the last handler and its value
    // -2.
    Result r = Import("", "tester/secret@testalias", [](DbDescMap&, const std::string&, ConsoleOut&) -> int {
        throw 42;
    });
    EXPECT_EQ(r.out, "Unhandled exception.");
    EXPECT_EQ(r.value, -2);
    // An error whose code is 0 must still not return 0, the value of a good run; -1 is expected
    // instead. With an empty source location the report stops after the code and has no file,
    // function or line.
    r = Import("", "tester/secret@testalias", [](DbDescMap&, const std::string&, ConsoleOut&) -> int {
        throw DbDescError(0, SourceLocation(), StrVector("x"));
    });
    EXPECT_EQ(r.out, kT + "\r\n (x)\n-------------------------------------------------\n\nAdditional datas:\n"
                          "  Installer\\SRCsUtil\\Pelmora\\Pelmora, 393\n  ErrCode:\t0\n  ");
    EXPECT_EQ(r.value, -1);
}

TEST_F(Run, PasswordIsWipedFromTheArgument)
{
    std::ofstream(store_->dir + "/rights.xml") << "<XRM appname=\"SALES\"/>";
    // One log-on that succeeds and one that is refused, since the wipe must happen either way.
    for (const char* text : {"tester/secret@testalias", "tester/wrong@testalias"}) {
        std::string connect = text;
        std::string file = "@" + store_->dir + "/rights.xml";
        BufferConsole out;
        RunImport(connect.data(), file.data(), out);
        EXPECT_EQ(connect.substr(0, 7), "tester/");
        // The string keeps its length when zero bytes are written into it, so the search still
        // finds the "@" behind them.
        size_t end = connect.find('@');
        ASSERT_NE(end, std::string::npos);
        // In "tester/secret@testalias" the password starts at 7 and the "@" stands at 13, so six
        // zero bytes are expected; for "wrong" it is five.
        EXPECT_EQ(connect.substr(7, end - 7), std::string(end - 7, '\0'));
        EXPECT_EQ(connect.substr(end), "@testalias");
        EXPECT_EQ(out.text.find("secret"), std::string::npos);
    }
}

TEST_F(Run, PasswordsWithSlashesBlanksAndFormatCharacters)
{
    // A password may hold "/" and blanks (it runs to the next "@"); none of it
    // is ever a format, and all of it is wiped.
    ASSERT_TRUE(store_->Admin("add-user ODD 'P/SS W%S%N\"X' 43 --iterations 1000")) << store_->failed;
    std::ofstream(store_->dir + "/rights.xml") << "<XRM appname=\"SALES\"/>";
    struct Case {
        const char* connect;
        const char* password;
        const char* out;
        int value;
    };
    // The account was made with an upper-case password and the lower-case spelling logs on. In the
    // second row the words after the alias are ignored. The third row lacks the last two
    // characters of the password, so it is refused, and its text is wiped all the same.
    const Case cases[] = {
        {"odd/p/ss w%s%n\"x@testalias", "p/ss w%s%n\"x", "", 0},
        {"odd/p/ss w%s%n\"x@testalias more words", "p/ss w%s%n\"x", "", 0},
        {"odd/p/ss w%s%n@testalias", "p/ss w%s%n", "Cannot create connection", 10014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        std::string connect = c.connect;
        std::string file = "@" + store_->dir + "/rights.xml";
        BufferConsole out;
        EXPECT_EQ(RunImport(connect.data(), file.data(), out), c.value);
        EXPECT_EQ(out.text, c.out);
        const size_t length = std::string(c.password).size();
        // The offset 4 is the length of "odd/".
        EXPECT_EQ(connect.substr(4, length), std::string(length, '\0'));
        // The rest must be unchanged, which shows that the wipe stops exactly at the "@".
        EXPECT_EQ(connect.substr(4 + length), std::string(c.connect).substr(4 + length));
    }
}

TEST_F(Run, DocumentLevelEdges)
{
    struct Case {
        std::string xml;
        std::string out;
        int value;
    };
    const std::string name = store_->dir + "/rights.xml";
    // Nodes are matched by their value whatever their kind. A comment "XRM" ahead of the root is
    // taken for the root and has no appname; a comment, text, character reference or CDATA that
    // reads ADD counts as an ADD section and then lacks its command child. The same disguises of
    // DROP pass, as a DROP without entries has nothing to do. Positions count a tab up to column
    // 5, so after the tab the 8-character comment puts FOO at 13 and the 6-character FOO puts the
    // next node at 19.
    const Case cases[] = {
        {"<XRM appname=\"SALES\"><ADD>", TextOf(name), -1},
        {"", TextOf(name), -1},
        {"  \n", TextOf(name), -1},
        {"text <XRM appname=\"SALES\"/>", TextOf(name), -1},
        {"<XRM appname=\"A\" appname=\"B\"/>", TextOf(name), -1},
        {"<ROOT/>", TextOf("XRM node missing"), -1},
        {"<!--XRM--><XRM appname=\"SALES\"/>", TextOf("appname attribute missing"), -1},
        {"<XRM/>", TextOf("appname attribute missing"), -1},
        {"<XRM appname=\"\"/>", TextOf("appname attribute missing"), -1},
        {"<XRM appname=\"NOPE\"/>", TextOf("appname attribute missing"), -1},
        {"<XRM appname=\"sales\"/>", TextOf("appname attribute missing"), -1},
        {"<XRM appname=\"" + std::string(21, 'S') + "\"/>", TextOf("appname attribute missing"), -1},
        {"<XRM appname=\"SALES\"/>", "", 0},
        {"<XRM appname=\"SALES\">\n  hello\n\t<!--x--><FOO/><?pi x?><DROP/></XRM>",
         "Wrong command at row: 2 col: 3Wrong command at row: 3 col: 5Wrong command at row: 3 col: 13"
         "Wrong command at row: 3 col: 19",
         0},
        {"<XRM appname=\"SALES\"><!--ADD--></XRM>", TextOf("command"), -1},
        {"<XRM appname=\"SALES\">  ADD  </XRM>", TextOf("command"), -1},
        {"<XRM appname=\"SALES\">&#65;DD</XRM>", TextOf("command"), -1},
        {"<XRM appname=\"SALES\"><![CDATA[ADD]]></XRM>", TextOf("command"), -1},
        {"<XRM appname=\"SALES\"><!--DROP-->  DROP  <![CDATA[DROP]]></XRM>", "", 0},
        {"<XRM appname=\"SALES\"><ADD><item/></ADD></XRM>", TextOf("command"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        Result r = Import(c.xml);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.value, c.value);
    }
    // None of these documents, accepted or refused, may draw an id or change the number of
    // commands.
    EXPECT_EQ(store_->Counters(), before_);
    EXPECT_EQ(store_->Rows("COMMANDS").size(), 6u);
}

TEST_F(Run, DropDeletesWithRightsAndParameters)
{
    // One character longer than 32, to show that such a name is reported as not found and does not
    // end the run.
    const std::string long33(33, 'L');
    Result r = Sales("<DROP>" + Drop("FILE", "OLD") + Drop("FILE", "GONE") + Drop("NOPE", "OPEN") +
                     Drop("", "PAYROLL") + Drop("FILE", "") + Drop("FILE", "OLD") + Drop("FILE", long33) +
                     "</DROP><DROP>" + Drop("FILE", "OLD") + "</DROP>");
    // With an empty path the message shows the short name alone, while an empty short name leaves
    // the dot, as in "FILE.". PAYROLL is in the store, but under application 8, and SALES is
    // application 7. The repeated FILE.OLD is missing both within the same DROP and in the next
    // one.
    EXPECT_EQ(r.out,
              "FILE.OLD node deleted.\nNode not found: FILE.GONE; skipped.\n"
              "Node not found: NOPE.OPEN; skipped.\nNode not found: PAYROLL; skipped.\n"
              "Node not found: FILE.; skipped.\nNode not found: FILE.OLD; skipped.\n"
              "Node not found: FILE." + long33 + "; skipped.\nNode not found: FILE.OLD; skipped.\n");
    EXPECT_EQ(r.value, 0);
    std::vector<std::string> rows = store_->Rows("COMMANDS");
    // Six commands less FILE.OLD; the four names not found and the repeats removed nothing.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], CommandRow(103, 7, 102, "Sub", "SUB", 1, 9, -1));  // an orphan now
    EXPECT_TRUE(store_->Rows("PARAMETERS").empty());
    EXPECT_TRUE(store_->Rows("RIGHTS").empty());

    // Deletes a command that still has a child. Just the one row goes, and the FILE of application
    // 8 is left alone too.
    r = Sales("<DROP>" + Drop("", "FILE") + "</DROP>");
    EXPECT_EQ(r.out, "FILE node deleted.\n");
    EXPECT_EQ(store_->Rows("COMMANDS").size(), 4u);  // OPEN stays
}

TEST_F(Run, DropOfCommandsTheLoadedTreeDoesNotHold)
{
    // Added earlier in the run, dropped after re-reading the tree; then added again.
    Result r = Sales("<ADD>" + Cmd("", "NEW") + Cmd("NEW", "KID") + "</ADD><DROP>" + Drop("NEW", "KID") +
                     Drop("", "NEW") + "</DROP><DROP>" + Drop("", "NEW") + "</DROP><ADD>" + Cmd("", "NEW") +
                     "</ADD><DROP><!--x--></DROP>");
    // The last DROP holds nothing but a comment. It is read as an entry like any other child, so
    // the run ends with the missing short_name.
    EXPECT_EQ(r.out,
              "NEW node was append.\nNEW.KID node was append.\nNEW.KID node deleted.\nNEW node deleted.\n"
              "Node not found: NEW; skipped.\nNEW node was append.\n" + TextOf("short_name"));
    EXPECT_EQ(r.value, -1);
    std::vector<std::string> rows = store_->Rows("COMMANDS");
    ASSERT_EQ(rows.size(), 7u);
    // NEW and NEW.KID took the first two numbers after the counter and the second NEW took the
    // third. The numbers of deleted commands are not given out again.
    EXPECT_EQ(rows.back(), CommandRow(before_["APPRIGHT_COMMANDS"] + 3, 7, 0, "NEW text", "NEW", 1, 9, -1));

    // An entry without path ends the run; the entries before stay deleted.
    r = Sales("<DROP>" + Drop("", "NEW") + "<command short_name=\"FILE\"/></DROP>");
    EXPECT_EQ(r.out, "NEW node deleted.\n" + TextOf("path"));
    EXPECT_EQ(r.value, -1);
    // The seven rows from the first run less NEW.
    EXPECT_EQ(store_->Rows("COMMANDS").size(), 6u);
}

// Inserts a row through the admin tool (another writer) at the walk's first message.
class LateWriter : public ConsoleOut {
public:
    // Keeps a reference, so the store must outlive this object.
    explicit LateWriter(ToolStore& store) : store_(store) {}
    std::string text;

protected:
    void Write(const char* bytes, size_t length) override
    {
        // The text is still empty only at the first message. The load finishes before Write
        // returns, so the row is in the database when the walk goes on.
        if (text.empty()) {
            std::ofstream(store_.dir + "/late.xml")
                << "<database name=\"APPRIGHT\"><table name=\"COMMANDS\"><row CMD_ID=\"900\" APP_ID=\"7\" "
                   "CMD_CMD_ID=\"100\" CMD_SHORTNAME=\"LATE\"/></table></database>";
            EXPECT_TRUE(store_.Admin("load " + store_.dir + "/late.xml")) << store_.failed;
        }
        text.append(bytes, length);
    }

private:
    ToolStore& store_;
};

TEST_F(Run, DropOfACommandAnotherWriterInsertedAfterTheLoad)
{
    // LATER is no known section. It is there to cause a message, and with it the insert, before
    // the DROP is reached.
    std::ofstream(store_->dir + "/rights.xml")
        << "<XRM appname=\"SALES\"><LATER/><DROP>" + Drop("FILE", "LATE") + "</DROP></XRM>";
    std::string connect = "tester/secret@testalias";
    std::string file = "@" + store_->dir + "/rights.xml";
    LateWriter out(*store_);
    EXPECT_EQ(RunImport(connect.data(), file.data(), out), 0);
    // The opening tag is 21 characters long, which puts LATER at column 22. FILE.LATE is then
    // found and deleted although it was not there when the run began.
    EXPECT_EQ(out.text, "Wrong command at row: 1 col: 22FILE.LATE node deleted.\n");
    // Back to the six rows of the start: the late row came and went.
    EXPECT_EQ(store_->Rows("COMMANDS").size(), 6u);
}

// The shipped schema with a change, for stores the fixture cannot give.
std::string SchemaWith(const std::string& from, const std::string& to)
{
    std::string schema;
    {
        // Never built; it serves only to run the admin tool, which prints the schema.
        ToolStore probe;
        schema = probe.AdminOutput("print-schema appright");
    }
    // Replaces the first match only and returns the schema unchanged when there is none. Two empty
    // strings match at 0 and replace nothing, which is how a caller gets the plain schema.
    size_t at = schema.find(from);
    if (at != std::string::npos)
        schema.replace(at, from.size(), to);
    return schema;
}

// Cuts out one table's definition with its indent and its line end: 9 is the 8 characters of
// "</table>" plus the line feed. The table must be in the schema, as substr throws for a start
// that was not found.
std::string Block(const std::string& schema, const std::string& table)
{
    size_t begin = schema.find("  <table name=\"" + table + "\">");
    size_t end = schema.find("</table>", begin);
    return schema.substr(begin, end + 9 - begin);
}

// The least a store without the test rows needs: the application whose name the Sales documents
// give.
const char* kSalesRows =
    "<database name=\"APPRIGHT\"><table name=\"APPLICATION\"><row APP_ID=\"7\" APP_SHORTNAME=\"SALES\"/>"
    "</table></database>";

TEST_F(Run, StoresOfTheirOwnSchema)
{
    // No rights database on the server: the database error comes before the file's.
    Use(std::make_unique<ToolStore>(), "<database name=\"OTHER\"><table name=\"T\"><field name=\"A\" type=\"l\"/>"
                                       "</table></database>");
    // The file named here does not exist either, so the value shows which of the two errors is met
    // first.
    Result r = Call("tester/secret@testalias", "@" + store_->dir + "/none.xml");
    EXPECT_EQ(r.value, 2000);
    EXPECT_NE(r.out.find("\n  ErrCode:\t2000\n"), std::string::npos) << r.out;

    std::string shipped = SchemaWith("", "");
    std::string noApplication = shipped;
    // Position and length both come from the untouched copy, which still equals the text being cut
    // at this point.
    noApplication.erase(noApplication.find(Block(shipped, "APPLICATION")), Block(shipped, "APPLICATION").size());
    Use(std::make_unique<ToolStore>(), noApplication);
    r = Call("tester/secret@testalias", "@" + store_->dir + "/none.xml");
    // The database is there but lacks the APPLICATION table, and the value changes from 2000 to
    // 2002.
    EXPECT_EQ(r.value, 2002);

    std::string noParameters = shipped;
    for (const char* table : {"PARAMETERS", "MODULENAMES"}) {
        // The block is looked up anew in the text already shortened by the round before.
        std::string block = Block(noParameters, table);
        noParameters.erase(noParameters.find(block), block.size());
    }
    // Also takes out the counters from the MODULENAMES one up to, but not including, the ICONS
    // one.
    size_t counters = noParameters.find("  <counter name=\"APPRIGHT_MODULENAMES\"");
    noParameters.erase(counters, noParameters.find("  <counter name=\"APPRIGHT_ICONS\"") - counters);
    Use(std::make_unique<ToolStore>(), noParameters, kSalesRows);
    // A DROP that finds no command gets by without the two missing tables, whereas the ADD after
    // it ends with 2002.
    r = Sales("<DROP>" + Drop("", "X") + "</DROP>");
    EXPECT_EQ(r.out, "Node not found: X; skipped.\n");
    EXPECT_EQ(r.value, 0);
    r = Sales("<ADD>" + Cmd("", "X") + "</ADD>");
    EXPECT_EQ(r.value, 2002);

    // An icon image declared shorter than the model's 4096 bytes.
    Use(std::make_unique<ToolStore>(),
        SchemaWith("<field name=\"ICO_ICON\" type=\"c\" length=\"4096\"", "<field name=\"ICO_ICON\" type=\"c\" length=\"100\""),
        "<database name=\"APPRIGHT\"><table name=\"APPLICATION\"><row APP_ID=\"7\" APP_SHORTNAME=\"SALES\"/></table>"
        "<table name=\"ICONS\"><row ICO_ID=\"1\" APP_ID=\"7\" ICO_NAME=\"I\" ICO_ICON=\"A55A\"/></table></database>");
    r = Sales("<ADD>" + Cmd("", "X") + "</ADD>");
    // The message gives the size asked for, then the size declared. The icon is not part of the
    // document, yet it ends the run before the command is stored.
    EXPECT_EQ(r.out, TextOf("Reqsize/Size: 4096/100"));
    EXPECT_EQ(r.value, -1);
    EXPECT_TRUE(store_->Rows("COMMANDS").empty());
}

}  // namespace
