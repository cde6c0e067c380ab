// pelmora-bench [--commands N] [--runs R] [--data-dir DIR]
// The tool's import of N commands against the same durable inserts made
// straight on SQLite, and the start-up time up to the first database call.
#include "Spawn.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/statfs.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Works on its own copy, since it sorts. An even count gives the mean of the two middle values, so
// {10, 1, 3, 2} gives 2.5; an empty list gives 0 instead of reading out of range.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// RunChild hands the child exactly this list, so of the caller's own environment only the three
// names below get through, and only when they are set. Entries in extra come last.
std::vector<std::string> Env(const std::string& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> env = {"LANG=C", "RADIZURO_DATA=" + dir, "KOR_REGISTRY=" + dir + "/registry.reg"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "PATH"})
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A fresh demo store with its registry file in dir.
bool DemoStore(const std::string& dir)
{
    // Wiping the directory first keeps rows and counters of an earlier run out of the
    // measurements.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ChildRun r = RunChild({RADIZURO_ADMIN, {"--data-dir", dir, "demo", "--force"}, Env(dir), ""});
    // The temporary stream closes at the end of the statement, so the registry file is complete
    // before RunTool starts a child that is pointed to it.
    std::ofstream(dir + "/registry.reg") << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\DEMO]\n"
                                            "\"server\"=\"local\"\n";
    if (r.Code() != 0)
        std::fprintf(stderr, "radizuro-admin demo failed: %s\n", r.err.c_str());
    return r.Code() == 0;
}

// Zero padding gives names of equal length, so 42 becomes C0000042 and each row up to 9999999
// carries the same number of name bytes.
std::string Name(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "C%07d", i);
    return name;
}

// Gives each command one parameter, so n commands lead to n command rows and n parameter rows. For
// i = 1 the texts are "Command C0000001", "C0000001" and "VC0000001", the same ones RawInserts
// binds.
std::string Document(int n)
{
    std::string s = "<?xml version=\"1.0\"?>\n<XRM appname=\"DEMO\">\n<ADD>\n";
    for (int i = 1; i <= n; ++i)
        s += "<command path=\"\" description=\"Command " + Name(i) + "\" short_name=\"" + Name(i) + "\" order=\"" +
             std::to_string(i) +
             "\" enabled=\"true\" constant=\"false\" new_segment=\"false\" show_in_menu=\"true\" "
             "show_in_obar=\"false\" can_link=\"false\" is_link=\"false\" abstract=\"false\">"
             "<parameter name=\"P\" value=\"V" + Name(i) + "\"/></command>\n";
    return s + "</ADD>\n</XRM>\n";
}

struct Timed {
    double seconds = 0;
    ChildRun run;
};

// The time covers starting the process, reading its output to the end and reaping it, so it
// includes start-up cost that main later subtracts with a base run.
Timed RunTool(const std::string& dir, const std::string& file, const std::vector<std::string>& extra = {})
{
    Timed t;
    auto start = Clock::now();
    t.run = RunChild({PELMORA_EXE, {"DEMO/DEMO@demo", "@" + file}, Env(dir, extra), dir});
    t.seconds = Seconds(start, Clock::now());
    return t;
}

// Counts occurrences of the suffix anywhere in the text. The search resumes one character after
// the start of each hit.
size_t CountLines(const std::string& text, const std::string& suffix)
{
    size_t n = 0;
    for (size_t at = text.find(suffix); at != std::string::npos; at = text.find(suffix, at + 1))
        ++n;
    return n;
}

bool Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

int PragmaInt(sqlite3* db, const char* pragma)
{
    sqlite3_stmt* st = nullptr;
    int value = 0;
    if (sqlite3_prepare_v2(db, pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return value;
}

// The same 4N autocommit writes the tool makes, straight on SQLite.
double RawInserts(const std::string& dir, const std::string& storeFile, int n)
{
    sqlite3* store = nullptr;
    if (sqlite3_open_v2(storeFile.c_str(), &store, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    // The raw database gets the page size of the tool's store, so both sides write pages of the
    // same size. cache_size belongs to a connection, so the value read here is what a newly opened
    // connection on the store gets.
    int pageSize = PragmaInt(store, "PRAGMA page_size");
    int cacheSize = PragmaInt(store, "PRAGMA cache_size");
    std::vector<std::string> creates;
    sqlite3_stmt* st = nullptr;
    // "table" sorts after "index", so the descending order creates a table before the indexes that
    // need it. Rows without sql are the automatic indexes, which CREATE TABLE makes again by
    // itself.
    sqlite3_prepare_v2(store,
                       "SELECT sql FROM sqlite_master WHERE tbl_name IN ('t20_COMMANDS','t20_PARAMETERS') "
                       "AND sql IS NOT NULL ORDER BY type DESC",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        creates.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(store);

    // The -wal and -shm files belong to the main file, so they are removed together with it. A
    // missing file is no error for remove.
    std::string file = dir + "/raw.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file + suffix);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return -1;
    // The page size has to be set while the database is still empty and before WAL mode, because
    // SQLite cannot change it afterwards. With synchronous=FULL in WAL mode, each commit syncs the
    // log, which is the durability being measured.
    bool ok = Exec(db, "PRAGMA page_size=" + std::to_string(pageSize)) && Exec(db, "PRAGMA journal_mode=WAL") &&
              Exec(db, "PRAGMA synchronous=FULL") && Exec(db, "PRAGMA cache_size=" + std::to_string(cacheSize));
    for (const std::string& sql : creates)
        ok = ok && Exec(db, sql);
    // The counters start at 0 and are raised before they are returned, so the first id drawn is 1.
    ok = ok && Exec(db, "CREATE TABLE counters(name TEXT PRIMARY KEY, last INTEGER)") &&
         Exec(db, "INSERT INTO counters VALUES('APPRIGHT_COMMANDS',0),('APPRIGHT_PARAMETERS',0)");
    // The null start values let the finalize calls below run even when an earlier step failed and
    // nothing was prepared.
    sqlite3_stmt *draw = nullptr, *command = nullptr, *parameter = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "UPDATE counters SET last = last + 1 WHERE name = ? RETURNING last", -1, &draw,
                            nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO t20_COMMANDS(CMD_ID,APP_ID,CMD_CMD_ID,CMD_NAME,CMD_SHORTNAME,ICO_ID,"
                            "CMD_ORDER,CMD_ENABLED,MON_ID,CMD_SHORTCUT) VALUES(?,1,0,?,?,-1,?,9,-1,x'')",
                            -1, &command, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT INTO t20_PARAMETERS(PRM_ID,CMD_ID,PRM_PAR_NAME,PRM_PAR_VALUE) VALUES(?,?,?,?)",
                            -1, &parameter, nullptr) == SQLITE_OK;
    // Draws the next id from a counter, or -1 when the update gives no row. The statement is
    // stepped to its end because an autocommit write commits only when its statement finishes; the
    // reset then readies it for the next draw.
    auto next = [&](const char* counter) {
        sqlite3_bind_text(draw, 1, counter, -1, SQLITE_STATIC);
        int id = sqlite3_step(draw) == SQLITE_ROW ? sqlite3_column_int(draw, 0) : -1;
        while (sqlite3_step(draw) == SQLITE_ROW) {
        }
        sqlite3_reset(draw);
        return id;
    };
    // The clock starts after the schema and the prepared statements are ready, so only the writes
    // of the loop are timed.
    auto start = Clock::now();
    // No transaction is opened, so each pass makes four commits: counter, command, counter,
    // parameter. With n = 10000 that is 40000 commits. A failed step clears ok and ends the loop.
    for (int i = 1; ok && i <= n; ++i) {
        std::string name = Name(i), description = "Command " + name, value = "V" + name;
        int id = next("APPRIGHT_COMMANDS");
        sqlite3_bind_int(command, 1, id);
        // A reset keeps the bindings, which would then outlast the strings of this pass, so SQLite
        // is told to take its own copy.
        sqlite3_bind_blob(command, 2, description.data(), static_cast<int>(description.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(command, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(command, 4, i);
        ok = sqlite3_step(command) == SQLITE_DONE;
        sqlite3_reset(command);
        int prm = next("APPRIGHT_PARAMETERS");
        sqlite3_bind_int(parameter, 1, prm);
        sqlite3_bind_int(parameter, 2, id);
        sqlite3_bind_blob(parameter, 3, "P", 1, SQLITE_STATIC);
        sqlite3_bind_blob(parameter, 4, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        ok = ok && sqlite3_step(parameter) == SQLITE_DONE;
        sqlite3_reset(parameter);
    }
    // Taken before the connection closes, so the checkpoint that closing a WAL database can cause
    // is not counted.
    double seconds = Seconds(start, Clock::now());
    // The statements have to be finalized first, because sqlite3_close refuses a connection that
    // still has some.
    sqlite3_finalize(draw);
    sqlite3_finalize(command);
    sqlite3_finalize(parameter);
    sqlite3_close(db);
    return ok ? seconds : -1;
}

}  // namespace

// Returns 1 for bad arguments and 2 when a run or the raw inserts fail. A missed target is only
// printed and still returns 0.
int main(int argc, char** argv)
{
    int n = 10000, runs = 20;
    std::string dir = PELMORA_BENCH_DIR;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option given last without its value fails the i + 1 test and ends in the usage
        // message.
        if (a == "--commands" && i + 1 < argc)
            n = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (a == "--data-dir" && i + 1 < argc)
            dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: pelmora-bench [--commands N] [--runs R] [--data-dir DIR]\n");
            return 1;
        }
    }
    // atoi gives 0 for text that is not a number, so such values are refused here too.
    if (n < 1 || runs < 1) {
        std::fprintf(stderr, "pelmora-bench: N and R must be positive\n");
        return 1;
    }
    std::filesystem::create_directories(dir);
    // The path must exist before canonical can resolve it. It has to be absolute because RunTool
    // starts the tool in another working directory, where a relative path would point elsewhere.
    dir = std::filesystem::canonical(dir).string();
    struct statfs fs {};
    statfs(dir.c_str(), &fs);
    const bool tmpfs = fs.f_type == 0x01021994;
    std::printf("commands: %d\ndata directory: %s (file system type 0x%" PRIx64 ")\n", n, dir.c_str(),
                static_cast<uint64_t>(fs.f_type));
    if (tmpfs)
        std::printf("warning: tmpfs, where durability costs nothing\n");

    // The import fills one store, while the base and start-up runs use the other, so the imported
    // rows do not affect their times.
    const std::string runDir = dir + "/run", baseDir = dir + "/base";
    if (!DemoStore(runDir) || !DemoStore(baseDir))
        return 2;
    std::ofstream(dir + "/import.xml") << Document(n);
    std::ofstream(dir + "/empty.xml") << "<XRM appname=\"DEMO\"/>";
    Timed run = RunTool(runDir, dir + "/import.xml");
    // The exit status alone is not enough: the import counts only if one append message came for
    // each of the n commands and stderr stayed empty.
    size_t appended = CountLines(run.run.out, " node was append.\n");
    if (run.run.Code() != 0 || appended != static_cast<size_t>(n) || !run.run.err.empty()) {
        std::fprintf(stderr, "pelmora-bench: the import ended with status %d, %zu appends, stderr \"%s\"\n",
                     run.run.Code(), appended, run.run.err.c_str());
        return 2;
    }
    // A document without commands costs the start, log-on and exit but no commits, which is the
    // part to take off the import time.
    Timed base = RunTool(baseDir, dir + "/empty.xml");
    double raw = RawInserts(runDir, runDir + "/local.sqlite", n);
    if (base.run.Code() != 0 || raw < 0) {
        std::fprintf(stderr, "pelmora-bench: the base run or the raw inserts failed\n");
        return 2;
    }
    // For example, 5.2 s for the run and 0.2 s for the base leave 5.0 s of import; against 4.0 s
    // of raw inserts the ratio is 1.25, which meets the target.
    double import = run.seconds - base.seconds;
    std::printf("T_run    %.3f s (%d commits)\n", run.seconds, 4 * n);
    std::printf("T_base   %.3f s (0 commits)\n", base.seconds);
    std::printf("T_import %.3f s (%d commits)\n", import, 4 * n);
    std::printf("T_raw    %.3f s (%d commits)\n", raw, 4 * n);
    double ratio = raw > 0 ? import / raw : 0;
    std::printf("ratio T_import / T_raw = %.2f (target <= 1.5): %s\n", ratio, ratio <= 1.5 ? "met" : "NOT met");
    std::printf("T_run / T_raw = %.2f (for information)\n", raw > 0 ? run.seconds / raw : 0);
    // Linux gives ru_maxrss in KiB; the value comes from the wait4 call that reaped the import
    // run.
    std::printf("peak resident memory of the tool: %" PRId64 " KiB\n",
                static_cast<int64_t>(run.run.usage.ru_maxrss));

    std::vector<double> startup;
    for (int i = 0; i < runs; ++i) {
        Timed t = RunTool(baseDir, dir + "/empty.xml", {"RADIZURO_FAULTS=CreateDbHandler_4=10016"});
        // Only status 32 is accepted, so a run that ended in some other way cannot enter the
        // median as a start-up time.
        if (t.run.Code() != 32) {
            std::fprintf(stderr, "pelmora-bench: the start-up run ended with status %d\n", t.run.Code());
            return 2;
        }
        startup.push_back(t.seconds * 1000);
    }
    // The check for at least one run above keeps the list non-empty, which dereferencing
    // max_element below relies on.
    double median = Median(startup);
    std::printf("start-up to the first database call (upper bound, process exit included): median %.2f ms, "
                "max %.2f ms over %d runs (target: median under 20 ms): %s\n",
                median, *std::max_element(startup.begin(), startup.end()), runs, median < 20 ? "met" : "NOT met");
    return 0;
}
