// The program killed mid-import: every printed append is stored, the store is
// sound, and the counters hand out no committed id twice.
#include "Spawn.h"
#include "ToolStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <set>

namespace {

// An empty field in the middle is kept, but one after a final tab is not, so a row with an empty
// last column comes back one field shorter.
std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> f;
    std::istringstream in(row);
    std::string part;
    while (std::getline(in, part, '\t'))
        f.push_back(part);
    return f;
}

// Names are padded to four digits, so K0001 has order 1. Each command carries one parameter, which
// makes every append touch two tables.
std::string Commands(int from, int to)
{
    std::string s = "<XRM appname=\"SALES\"><ADD>";
    char name[16];
    for (int i = from; i <= to; ++i) {
        std::snprintf(name, sizeof name, "K%04d", i);
        s += "<command path=\"\" description=\"D" + std::string(name) + "\" short_name=\"" + name +
             "\" order=\"" + std::to_string(i) +
             "\" enabled=\"true\" constant=\"false\" new_segment=\"false\" show_in_menu=\"true\" "
             "show_in_obar=\"false\" can_link=\"false\" is_link=\"false\" abstract=\"false\">"
             "<parameter name=\"P\" value=\"" + name + "\"/></command>";
    }
    return s + "</ADD></XRM>";
}

class Killed : public ::testing::TestWithParam<int> {};

TEST_P(Killed, EveryPrintedAppendIsStored)
{
    const int k = GetParam();
    ToolStore store;
    ASSERT_TRUE(store.Build()) << store.failed;
    store.WriteRegistry();
    std::ofstream(store.dir + "/all.xml") << Commands(1, 3000);

    Child child({PELMORA_EXE, {"tester/secret@testalias", "@all.xml"}, store.Env(), store.dir});
    ASSERT_GT(child.pid(), 0);
    const std::string append = " node was append.\n";
    size_t seen = 0;
    // The count starts over after each read, because a message may arrive in two pieces and is
    // found only once it is whole. The loop also ends when Pump() returns false.
    while (seen < static_cast<size_t>(k) && child.Pump()) {
        seen = 0;
        for (size_t at = child.run.out.find(append); at != std::string::npos;
             at = child.run.out.find(append, at + 1))
            ++seen;
    }
    // SIGKILL cannot be handled, so the program gets no chance to clean up. It may have gone past
    // k by now, hence the lower bound on the printed names below.
    kill(child.pid(), SIGKILL);
    ChildRun& r = child.Finish();
    ASSERT_TRUE(r.KilledBy(SIGKILL)) << r.status;
    EXPECT_EQ(r.err, "");

    std::set<std::string> printed;
    std::istringstream lines(r.out);
    std::string line;
    // A last line cut off by the kill sets eof and is left out. The newline is already gone, so 17
    // characters are taken off the end, which leaves "K0001".
    while (std::getline(lines, line))
        if (!lines.eof() && line.size() > append.size() - 1)
            printed.insert(line.substr(0, line.size() - (append.size() - 1)));
    EXPECT_GE(printed.size(), static_cast<size_t>(k));

    std::map<std::string, std::vector<std::string>> stored;  // short name -> row
    int highest = 0;
    std::set<std::string> commandIds;
    for (const std::string& row : store.Rows("COMMANDS")) {
        std::vector<std::string> f = Fields(row);
        commandIds.insert(f[0]);
        if (f[4][0] == 'K') {
            stored[f[4]] = f;
            highest = std::max(highest, std::atoi(f[0].c_str()));
        }
    }
    // Checked in one direction only: a command may be stored without its message having been
    // printed.
    for (const std::string& name : printed) {
        ASSERT_TRUE(stored.count(name)) << name;
        const auto& f = stored[name];
        EXPECT_EQ(f[1], "7");
        EXPECT_EQ(f[2], "0");
        EXPECT_EQ(f[3], "D" + name);
        EXPECT_EQ(f[6], std::to_string(std::atoi(name.c_str() + 1)));
        EXPECT_EQ(f[7], "9");
    }
    std::set<std::string> withParameter;
    for (const std::string& row : store.Rows("PARAMETERS")) {
        std::vector<std::string> f = Fields(row);
        EXPECT_TRUE(commandIds.count(f[1])) << row;
        withParameter.insert(f[1]);
    }
    for (const auto& [name, f] : stored) {
        // Only the command with the highest id may lack its parameter; each earlier one must have
        // it.
        if (std::atoi(f[0].c_str()) != highest) {
            EXPECT_TRUE(withParameter.count(f[0])) << name;
        }
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((store.dir + "/local.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The check gives a single row "ok" for a sound database. The statement is finalized before
    // the close, which would otherwise be refused.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);

    // One new command: its id is above every stored one.
    std::ofstream(store.dir + "/one.xml") << Commands(9999, 9999);
    ChildRun one = RunChild({PELMORA_EXE, {"tester/secret@testalias", "@one.xml"}, store.Env(), store.dir});
    EXPECT_EQ(one.Code(), 0);
    EXPECT_EQ(one.out, "K9999 node was append.\n");
    std::vector<std::string> last = Fields(store.Rows("COMMANDS").back());
    EXPECT_EQ(last[4], "K9999");
    // A counter that had fallen behind the stored rows would hand out an id already in use.
    EXPECT_GT(std::atoi(last[0].c_str()), highest);

    // The whole file again: the stored ones exist, the rest are appended.
    ChildRun again = RunChild({PELMORA_EXE, {"tester/secret@testalias", "@all.xml"}, store.Env(), store.dir});
    EXPECT_EQ(again.Code(), 0);
    std::string expected;
    char name[16];
    for (int i = 1; i <= 3000; ++i) {
        std::snprintf(name, sizeof name, "K%04d", i);
        // Names are looked up in the rows read right after the kill, so commands stored but never
        // printed must also be reported as existing.
        expected += stored.count(name) ? "Node exist: " + std::string(name) + "; skipped.\n"
                                       : std::string(name) + " node was append.\n";
    }
    EXPECT_EQ(again.out, expected);
}

// Early, middle and late in the import, all well below 3000 so that work is left when the signal
// arrives.
INSTANTIATE_TEST_SUITE_P(KillPoints, Killed, ::testing::Values(1, 700, 2000));

}  // namespace
