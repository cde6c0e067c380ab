// The built program on a test store, started as a detached child: its bytes
// on standard output, its status, an empty standard error, and the rows.
#include "Spawn.h"
#include "ToolStore.h"
#include "XmlRaised.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Opening text of the database errors expected below. It ends in CR LF itself, so an expectation
// that goes on with "\r\n (NOSUCH)" holds an empty line between the two.
const std::string kT = "The specified resource type cannot be found in the image file.\r\n";

// Reads in binary so that line ends reach the program unchanged. A file that cannot be opened
// gives an empty string, so a missing golden.xml would show up as wrong program output and not as
// a read error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a store of its own. SetUp builds it, writes its registry and notes the counters;
// Import then puts rights.xml into the store's directory and goes through Run, which hands that
// same directory to the child, so the relative "@rights.xml" names the file just written.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so no test runs on a
        // half-built store.
        ASSERT_TRUE(store_.Build()) << store_.failed;
        store_.WriteRegistry();
        // Taken before the program runs, because the ids expected later are counted up from these
        // values.
        before_ = store_.Counters();
    }

    ChildRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 const std::string& exe = PELMORA_EXE)
    {
        ChildRun r = RunChild({exe, args, store_.Env(env), store_.dir});
        // This function returns a value, so a fatal ASSERT would not compile here. The check
        // therefore only records a failure, and the caller still gets the result to compare.
        EXPECT_EQ(r.err, "");
        return r;
    }

    ChildRun Import(const std::string& xml, const std::vector<std::string>& env = {})
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child starts.
        std::ofstream(store_.dir + "/rights.xml", std::ios::binary) << xml;
        return Run({"tester/secret@testalias", "@rights.xml"}, env);
    }

    // operator[] adds a zero entry for a name the map lacks, so a misspelt counter name reads as 0
    // and also changes before_ for a later comparison of the whole map.
    int C() { return before_["APPRIGHT_COMMANDS"]; }
    int P() { return before_["APPRIGHT_PARAMETERS"]; }
    int M() { return before_["APPRIGHT_MODULENAMES"]; }

    ToolStore store_;
    std::map<std::string, int> before_;
};

TEST_F(Program, GoldenRun)
{
    ChildRun r = Import(ReadFile(PELMORA_TEST_DATA "/golden.xml"));
    // The wrong-command message carries no line end, so the first "node was append" follows it on
    // the same line. The other messages end in a line feed.
    EXPECT_EQ(r.out,
              "Wrong command at row: 3 col: 3STATS node was append.\nSTATS.MONTHLY node was append.\n"
              "Node exist: FILE.OPEN; skipped.\nFILE.OLD node deleted.\nNode not found: FILE.GONE; skipped.\n");
    EXPECT_EQ(r.Code(), 0);
    const int c = C(), p = P(), m = M();
    // The store starts with six commands; two are added and FILE.OLD is deleted, which leaves
    // seven. Row 103 still names 102 as its parent although no row 102 is left, and MONTHLY names
    // c + 1, the id STATS has just been given.
    EXPECT_EQ(store_.Rows("COMMANDS"),
              (std::vector<std::string>{
                  CommandRow(100, 7, 0, "File", "FILE", 1, 9, -1),
                  CommandRow(101, 7, 100, "Open", "OPEN", 1, 9, -1),
                  CommandRow(103, 7, 102, "Sub", "SUB", 1, 9, -1),
                  CommandRow(150, 8, 0, "File", "FILE", 1, 9, -1),
                  CommandRow(151, 8, 0, "Payroll", "PAYROLL", 2, 9, -1),
                  CommandRow(c + 1, 7, 0, "Statistics", "STATS", 3, 9, -1),
                  CommandRow(c + 2, 7, c + 1, "Monthly figures", "MONTHLY", 1, 29, m + 1),
              }));
    // The new module takes id m + 1, the number that the MONTHLY row above carries in its last
    // field.
    EXPECT_EQ(store_.Rows("MODULENAMES"), (std::vector<std::string>{std::to_string(m + 1) + "\t7\tSTATMOD"}));
    const std::string id = std::to_string(c + 2);
    EXPECT_EQ(store_.Rows("PARAMETERS"),
              (std::vector<std::string>{std::to_string(p + 1) + "\t" + id + "\tPERIOD\tM",
                                        std::to_string(p + 2) + "\t" + id + "\tFORMAT\tPDF"}));
    // The store starts with one right, which goes away together with FILE.OLD.
    EXPECT_TRUE(store_.Rows("RIGHTS").empty());
    auto after = store_.Counters();
    // The highest new command id is c + 2 but the counter stands at c + 3, so one number is drawn
    // without leaving a row. The other two counters move by exactly the rows added.
    EXPECT_EQ(after["APPRIGHT_COMMANDS"], c + 3);
    EXPECT_EQ(after["APPRIGHT_PARAMETERS"], p + 2);
    EXPECT_EQ(after["APPRIGHT_MODULENAMES"], m + 1);
}

TEST_F(Program, CommandLine)
{
    // The text is compared whole, so its spelling and spacing are part of the check.
    const std::string usage =
        "How to use:\n\nPelmora [connect_string] @file\n   connect_string = user/password@connection\n"
        "   user:      user name\n   password:  password\n   conection: database alias\n"
        "   file:      xml file to process.\n\nExample:\n   quorvex demo/mango@DEMO @rights.xml\n";
    // None, one and three arguments: the counts on either side of the two that a normal run takes.
    const std::vector<std::vector<std::string>> wrongCounts = {{}, {"tester/secret@testalias"},
                                                                {"a", "b", "c"}};
    std::string nowhere = store_.dir + "/nowhere";
    for (const auto& args : wrongCounts) {
        // Calls RunChild directly, since Run would supply the store's own environment. Data
        // directory and registry point at a path that does not exist, and the check after the loop
        // shows that printing the usage did not create it.
        ChildRun r = RunChild({PELMORA_EXE, args,
                               {"LANG=C", "RADIZURO_DATA=" + nowhere, "KOR_REGISTRY=" + nowhere + "/r.reg"},
                               store_.dir});
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.Code(), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    // The last two rows share the empty file name "@" and differ in the password. The wrong
    // password is what gets reported, so the log-on is tried before the file name is judged.
    const Case cases[] = {
        {{"u/p", "@rights.xml"}, "Bad connection param!", 3},
        {{"tester/secret@testalias", "@"}, "Bad  filename param!", 3},
        {{"tester/wrong@testalias", "@"}, "Cannot create connection", 30},
    };
    for (const Case& c : cases) {
        ChildRun r = Run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.Code(), c.status);
    }
}

TEST_F(Program, RefusedLogOn)
{
    ASSERT_TRUE(store_.Admin("add-user OFF OFFPW 43 --disabled --iterations 1000"));
    std::ofstream(store_.dir + "/rights.xml") << "<XRM appname=\"SALES\"/>";
    // The elements are spelt as std::string because the loop deduces one element type for the
    // braced list. The four refusals (wrong password, unknown user, disabled account with its own
    // password, 32-character user name) must look alike from outside.
    for (const std::string& connect : {std::string("tester/wrong@testalias"), std::string("nobody/x@testalias"),
                                       std::string("off/offpw@testalias"),
                                       std::string(32, 'u') + "/secret@testalias"}) {
        ChildRun r = Run({connect, "@rights.xml"});
        EXPECT_EQ(r.out, "Cannot create connection") << connect;
        // A process status keeps the low eight bits of the returned value: 10014 - 39 * 256 = 30.
        EXPECT_EQ(r.Code(), 30) << connect;
    }
}

TEST_F(Program, ClientLayerErrorsByteForByte)
{
    std::ofstream(store_.dir + "/rights.xml") << "<XRM appname=\"SALES\"/>";
    ChildRun r = Run({"tester/secret@nosuch", "@rights.xml"});
    // The alias is reported in upper case, though it was given as "nosuch".
    EXPECT_EQ(r.out, kT + "\r\n (NOSUCH)\n-------------------------------------------------\n\n"
                          "Additional datas:\n  Installer\\SRCsUtil\\Pelmora\\Pelmora, 393\n"
                          "  ErrCode:\t10039\n  file\tGenModules/KorCliStl/KoConn\n  function\tNULL\n"
                          "  line\t510");
    // 10039 - 39 * 256 = 55.
    EXPECT_EQ(r.Code(), 55);

    // A copy of the program where no client library is found next to it.
    std::string alone = store_.dir + "/alone/bin";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(PELMORA_EXE, alone + "/pelmora");
    // Arguments, environment and store are the same as in a normal run, so the place of the
    // executable is the one thing that differs.
    r = Run({"tester/secret@testalias", "@rights.xml"}, {}, alone + "/pelmora");
    EXPECT_EQ(r.out, kT + "\r\n (pfCreateDbHandler)\n-------------------------------------------------\n\n"
                          "Additional datas:\n  Installer\\SRCsUtil\\Pelmora\\Pelmora, 393\n"
                          "  ErrCode:\t10038\n  file\tGenModules/KorCliStl/KoConn\n  function\tNULL\n"
                          "  line\t526");
    EXPECT_EQ(r.Code(), 54);
}

TEST_F(Program, DocumentErrorsEndWithTheirText)
{
    struct Case {
        std::string file;
        std::string content;  // not written when empty
        std::string argument;
    };
    std::string dir = store_.dir;
    // A plain open of a FIFO for reading waits for a writer, so a program that did not look at the
    // file type first would hang here instead of ending with an error.
    mkfifo((dir + "/fifo").c_str(), 0600);
    std::filesystem::create_directory(dir + "/adir");
    std::string deep, open;
    // Both texts open 40000 elements, but only deep is closed again, so nesting is tested with
    // well-formed and with unfinished input.
    for (int i = 0; i < 40000; ++i)
        deep += "<a>", open += "<a>";
    for (int i = 0; i < 40000; ++i)
        deep += "</a>";
    const Case cases[] = {
        {"nofile.xml", "", "nofile.xml"},
        {"noxrm.xml", "<ROOT/>", "XRM node missing"},
        {"nope.xml", "<XRM appname=\"NOPE\"/>", "appname attribute missing"},
        {"novalue.xml",
         "<XRM appname=\"SALES\"><ADD><command path=\"\" description=\"d\" short_name=\"N\" order=\"1\" "
         "enabled=\"true\" constant=\"false\" new_segment=\"false\" show_in_menu=\"true\" show_in_obar=\"false\" "
         "can_link=\"false\" is_link=\"false\" abstract=\"false\"><parameter name=\"A\"/></command></ADD></XRM>",
         "value"},
        {"deep.xml", deep, "deep.xml"},
        {"open.xml", open, "open.xml"},
        {"adir", "", "adir"},
        {"fifo", "", "fifo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.content.empty())
            std::ofstream(dir + "/" + c.file, std::ios::binary) << c.content;
        ChildRun r = Run({"tester/secret@testalias", "@" + c.file});
        EXPECT_EQ(r.out, TextOf(c.argument));
        // The run returns -1, of which the process status keeps 255.
        EXPECT_EQ(r.Code(), 255);
    }
    // One check after the loop covers all cases together. Even novalue.xml, which fails inside an
    // ADD entry, has drawn no id and added no row.
    EXPECT_EQ(store_.Counters(), before_);
    EXPECT_EQ(store_.Rows("COMMANDS").size(), 6u);
}

TEST_F(Program, DatabaseFailuresMidWay)
{
    const std::string golden = ReadFile(PELMORA_TEST_DATA "/golden.xml");
    const std::string lead = "Wrong command at row: 3 col: 3STATS node was append.\n";
    struct Case {
        const char* fault;
        // Output expected ahead of the error text.
        std::string before;
        size_t commands;     // COMMANDS rows afterwards
        size_t parameters;   // PARAMETERS rows afterwards
        size_t modules;
        size_t rights;
    };
    // What was written before the fault stays. From 6 commands, 1 parameter and 1 right, the
    // second case keeps STATS alone (7 commands), while the third has both new commands and both
    // new parameters (8 and 3) and still holds FILE.OLD with its right.
    const Case cases[] = {
        {"NewRec_20=10028@5", lead + "STATS.MONTHLY node was append.\n", 8, 2, 1, 1},
        {"GetNextId_12=10028@3", lead, 7, 1, 0, 1},
        {"DelRec_20=10028@4", lead + "STATS.MONTHLY node was append.\nNode exist: FILE.OPEN; skipped.\n", 8, 3, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A fresh store for each case, used instead of the fixture's, because a failed run leaves
        // its partial rows behind.
        ToolStore store;
        ASSERT_TRUE(store.Build()) << store.failed;
        store.WriteRegistry();
        std::ofstream(store.dir + "/rights.xml") << golden;
        ChildRun r = RunChild({PELMORA_EXE, {"tester/secret@testalias", "@rights.xml"},
                               store.Env({std::string("RADIZURO_FAULTS=") + c.fault}), store.dir});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.Code(), 44);
        std::string head = c.before + kT;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
        // Stops after the directory part of the file, since what follows depends on the call that
        // failed.
        const std::string report =
            "\n-------------------------------------------------\n\nAdditional datas:\n"
            "  Installer\\SRCsUtil\\Pelmora\\Pelmora, 393\n  ErrCode:\t10028\n  file\tGenModules/KorCliStl/";
        size_t at = r.out.find("\n---");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at, report.size()), report);
        size_t line = r.out.rfind("\n  line\t");
        ASSERT_NE(line, std::string::npos);
        // The offset 8 is the length of the searched text: line feed, two blanks, "line" and a
        // tab. atoi gives 0 where no digits follow, so a positive result shows that a line number
        // was printed.
        EXPECT_GT(std::atoi(r.out.c_str() + line + 8), 0);
        EXPECT_EQ(store.Rows("COMMANDS").size(), c.commands);
        EXPECT_EQ(store.Rows("PARAMETERS").size(), c.parameters);
        EXPECT_EQ(store.Rows("MODULENAMES").size(), c.modules);
        EXPECT_EQ(store.Rows("RIGHTS").size(), c.rights);
    }
}

}  // namespace
