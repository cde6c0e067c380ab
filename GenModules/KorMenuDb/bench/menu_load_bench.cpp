// menu-load-bench: an application's commands, parameters, module names and
// icons loaded through MenuItemDbHandler::Open, against the same rows read
// with SQLite straight from the store file into the same records. Prints
// both times and their ratio, the growth of the load time between two sizes,
// the peak resident growth per command and the layer blocks left after Close.
#include "AppRightNames.h"
#include "DbDesc.h"
#include "FunctionLoader.h"
#include "MenuItemDbHndlr.h"
#include "RdzTable.h"
#include "winapi/kernel.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cinttypes>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The raw SELECTs below spell this number into their table names (t20_COMMANDS), so the two have
// to change together.
constexpr int32_t kAppDb = 20;
constexpr int32_t kApp = 7, kOtherApp = 8;
// kModules and kIconRows are also part of the row count that Measure expects, and kChildren is the
// number of top-level commands it checks for.
constexpr int32_t kChildren = 50, kModules = 100, kIconRows = 100;

[[noreturn]] void Die(const std::string& what) { throw std::runtime_error(what); }

// Zero is the one status taken as success; anything else ends the run through Die, with the call
// named in the message.
void Check(int32_t status, const char* call)
{
    if (status != 0)
        Die(std::string(call) + " answered " + std::to_string(status));
}

void Run(const std::string& cmd)
{
    // Nonzero covers both a shell that could not start and a command that exited with an error.
    if (std::system(cmd.c_str()) != 0)
        Die("failed: " + cmd);
}

double Seconds(const std::function<void()>& f)
{
    // The steady clock is not moved by adjustments of the system time, so a duration cannot come
    // out negative.
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of five warm runs (one run before them warms the caches).
double Median(const std::function<void()>& f)
{
    f();
    std::vector<double> t;
    for (int i = 0; i < 5; ++i)
        t.push_back(Seconds(f));
    std::sort(t.begin(), t.end());
    // The middle of the five sorted times: 5, 1, 3, 2, 4 gives 3. One slow run at either end does
    // not shift it, as it would shift a mean.
    return t[2];
}

// kB of a line of /proc/self/status.
int64_t StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The key must stand at the start of the line and carries its colon. The number is parsed
    // right after it: atoll skips the blanks and stops at the unit, so "VmRSS:   5120 kB" gives
    // 5120. No matching line gives 0.
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}

// On Linux, writing 5 here sets the peak (VmHWM) back to the current resident size. The temporary
// stream closes at the end of the statement, so the reset has happened when the function returns.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The export is looked up by name at run time instead of being linked. When the library does not
// have it, the count reads as 0.
uint64_t OutstandingBlocks()
{
    auto get = reinterpret_cast<RdzTest_OutstandingBlocks_fn>(
        reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_OutstandingBlocks")));
    uint64_t blocks = 0;
    if (get)
        get(&blocks, nullptr);
    return blocks;
}

// One store with the rights database and the rows of both applications.
class Store {
public:
    // The steps depend on each other: the store is made, the printed schema is loaded into it, the
    // account is added, and only then can the handler log on, open the database and fetch its
    // description. Fill needs that description and its handler, and the search for the store file
    // comes last.
    explicit Store(int32_t commands) : commands_(commands)
    {
        char tmpl[] = "/tmp/menu-load-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, which is why the template is a
        // writable array and not a literal.
        if (!mkdtemp(tmpl))
            Die("no temporary directory");
        dir_ = tmpl;
        // Set before this constructor reaches the client library; the admin tool gets the same
        // directory through --data-dir.
        setenv("RADIZURO_DATA", dir_.c_str(), 1);
        Admin("init");
        Run(std::string(RADIZURO_ADMIN) + " print-schema appright > " + dir_ + "/appright.xml");
        Admin("load " + dir_ + "/appright.xml");
        Admin("add-account BENCH BENCH --iterations 1");

        FunctionLoader& f = Functions();
        if (!f.IsLoaded())
            Die("the client library is not loaded");
        Check(f.pfCreateDbHandler(&handler_), "CreateDbHandler");
        RdzLogonRec rec{};
        rec.size = sizeof rec;
        rec.version = 4;
        std::strcpy(rec.user, "BENCH");
        std::strcpy(rec.password, "BENCH");
        Check(f.pfInitUserEx(handler_, &rec), "InitUserEx");
        Check(f.pfOpenDbExA(handler_, kAppDb, "", 0), "OpenDbExA");
        void* image = nullptr;
        uint32_t length = 0;
        Check(f.pfGetDbDescription(handler_, kAppDb, &image, &length), "GetDbDescription");
        // The description is copied out so that the library's block can go back at once through
        // pfFreePtr, the library's own release call.
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        f.pfFreePtr(image);
        Check(desc_.Init(bytes.data(), length, "appright", kAppDb, nullptr), "Init");
        desc_.SetHandler(handler_);
        Fill();
        // Takes a name that ends in .sqlite and has something before it; the size test also keeps
        // the subtraction from wrapping. SQLite's side files such as x.sqlite-wal fail the ending,
        // and names with .locks. are passed over.
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            std::string name = e.path().filename().string();
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".sqlite") == 0 &&
                name.find(".locks.") == std::string::npos)
                file_ = e.path().string();
        }
        if (file_.empty())
            Die("no store file in " + dir_);
    }
    ~Store()
    {
        // A handler of 0 was never created. It is freed first, so the library has let go of the
        // store before its directory is deleted.
        if (handler_)
            Functions().pfFreeDbHandler(handler_);
        std::filesystem::remove_all(dir_);
    }

    DbDesc& Desc() { return desc_; }
    const std::string& File() const { return file_; }

private:
    void Admin(const std::string& args)
    {
        Run(std::string(RADIZURO_ADMIN) + " --data-dir " + dir_ + " " + args + " >/dev/null");
    }

    // The rows through the layer, in one named transaction.
    void Fill()
    {
        using namespace appright;
        RdzTable application(&desc_, kApplication), commands(&desc_, kCommands), params(&desc_, kParameters),
            modules(&desc_, kModuleNames), icons(&desc_, kIcons);
        // One transaction around all rows spares a commit for each of them, which would dominate
        // the set-up at 100000 commands.
        if (!desc_.BeginTransaction("BENCH_FILL", true))
            Die("no transaction");
        for (int32_t app : {kApp, kOtherApp}) {
            application.ClearRecBuffer();
            application.FieldByName(kAppId).SetLong(app);
            application.FieldByName(kAppShortName).SetString("APP" + std::to_string(app));
            application.NewRec();
        }
        // Adds count commands with ids from first upwards and one parameter for each, whose PRM_ID
        // equals the command's id. Measure relies on this pairing when it expects two rows per
        // command.
        auto addCommands = [&](int32_t app, int32_t first, int32_t count) {
            for (int32_t i = 1; i <= count; ++i) {
                // No command has more than kChildren children.
                int32_t parent = i <= kChildren ? 0 : first + (i - 1) / kChildren - 1;
                // The first 50 commands hang under 0, and each later block of 50 under the next
                // command in turn. With first = 1, commands 51 to 100 get parent 1 and 101 to 150
                // get parent 2. A parent's id is always lower than its child's, so parents are
                // written first.
                int32_t id = first + i - 1;
                commands.ClearRecBuffer();
                commands.FieldByName(kCmdId).SetLong(id);
                commands.FieldByName(kAppId).SetLong(app);
                commands.FieldByName(kCmdCmdId).SetLong(parent);
                commands.FieldByName(kCmdName).SetString("Command number " + std::to_string(id));
                commands.FieldByName(kCmdShortName).SetString("C" + std::to_string(i));
                // Cycles through the icon ids 1 to 100: i = 99 gives 100 and i = 100 gives 1
                // again. The other application owns no icons and gets -1.
                commands.FieldByName(kIcoId).SetLong(app == kApp ? 1 + i % kIconRows : -1);
                // Restarts at 1 with each block of 50, in step with the parent formula, so
                // siblings hold the orders 1 to 50 without repeats: i = 50 gives 50, i = 51 gives
                // 1.
                commands.FieldByName(kCmdOrder).SetLong((i - 1) % kChildren + 1);
                commands.FieldByName(kCmdEnabled).SetShort(9);
                commands.FieldByName(kMonId).SetLong(app == kApp ? 1 + i % kModules : -1);
                commands.NewRec();
                params.ClearRecBuffer();
                params.FieldByName(kPrmId).SetLong(id);
                params.FieldByName(kCmdId).SetLong(id);
                params.FieldByName(kPrmParName).SetString("MODE");
                params.FieldByName(kPrmParValue).SetString("value of " + std::to_string(id));
                params.NewRec();
            }
        };
        addCommands(kApp, 1, commands_);
        // The second application's ids follow on from the first's, so they do not collide. It gets
        // a tenth as many commands, at least one: 100000 commands are followed by 100001 to
        // 110000, and 4 by the single id 5. Both loads have to filter these rows out.
        addCommands(kOtherApp, commands_ + 1, std::max(commands_ / 10, 1));
        std::vector<uint8_t> image(kMenuIconSize);
        for (int32_t i = 1; i <= kModules; ++i) {
            modules.ClearRecBuffer();
            modules.FieldByName(kMonId).SetLong(i);
            modules.FieldByName(kAppId).SetLong(kApp);
            modules.FieldByName(kCmnName).SetString("MODULE" + std::to_string(i));
            modules.NewRec();
        }
        for (int32_t i = 1; i <= kIconRows; ++i) {
            // The cast keeps the low byte, and adding i makes the images of different icons
            // differ.
            for (size_t b = 0; b < image.size(); ++b)
                image[b] = static_cast<uint8_t>(b * 31 + static_cast<size_t>(i));
            icons.ClearRecBuffer();
            icons.FieldByName(kIcoId).SetLong(i);
            icons.FieldByName(kAppId).SetLong(kApp);
            icons.FieldByName(kIcoName).SetString("ICON" + std::to_string(i));
            void* rec = nullptr;
            // The image goes in as raw bytes: the current record is copied, patched and set back.
            // This has to come after the other fields are set, since the copy carries them, and
            // before NewRec writes the record. The copy is the caller's to free.
            if (!desc_.CopyRecBuffer(rec, kIcons))
                Die("no memory");
            desc_.PutFieldBytes(rec, image.data(), kIcons, kIcoIcon);
            desc_.SetRecBuffer(rec, kIcons);
            std::free(rec);
            icons.NewRec();
        }
        // Ends the transaction with the commit flag set; the raw reader uses a connection of its
        // own and can see committed rows only.
        desc_.EndTransaction(true);
    }

    int32_t commands_;
    std::string dir_, file_;
    int32_t handler_ = 0;
    DbDesc desc_;
};

// The same rows read with SQLite into the same records, held by id.
struct RawTree {
    std::map<int32_t, std::unique_ptr<MenuItemRec>> items;
    std::map<int32_t, std::unique_ptr<MenuParamRec>> params;
    std::map<int32_t, std::unique_ptr<MenuIconRec>> icons;
    std::map<int32_t, std::string> modules;
};

// Holds one connection and four prepared statements for its lifetime, so that opening and
// preparing stay outside the timed runs and Read measures stepping and record building alone.
class RawReader {
public:
    explicit RawReader(const std::string& file)
    {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            Die("sqlite3_open_v2: " + file);
        // Read fetches these columns by position, 0 to 8, so a change to the select list has to be
        // carried over there. The same holds for the three statements below.
        commands_ = Prepare(
            "SELECT CMD_ID, CMD_CMD_ID, MON_ID, ICO_ID, CMD_ORDER, CMD_SHORTNAME, CMD_NAME, CMD_ENABLED, "
            "CMD_SHORTCUT FROM t20_COMMANDS WHERE APP_ID = ?1 ORDER BY rdz_row");
        // A parameter's application is found through its command; the join is what leaves out the
        // parameters of the other application.
        params_ = Prepare(
            "SELECT p.PRM_ID, p.CMD_ID, p.PRM_PAR_NAME, p.PRM_PAR_VALUE FROM t20_PARAMETERS p "
            "JOIN t20_COMMANDS c ON p.CMD_ID = c.CMD_ID WHERE c.APP_ID = ?1 ORDER BY p.rdz_row");
        icons_ = Prepare("SELECT ICO_ID, ICO_NAME, ICO_ICON FROM t20_ICONS WHERE APP_ID = ?1 ORDER BY rdz_row");
        modules_ = Prepare("SELECT MON_ID, CMN_NAME FROM t20_MODULENAMES WHERE APP_ID = ?1 ORDER BY rdz_row");
    }
    ~RawReader()
    {
        // Every statement is finalized before the close, because sqlite3_close refuses a
        // connection that still has statements. Finalizing a null statement does nothing.
        for (sqlite3_stmt* s : {commands_, params_, icons_, modules_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    size_t Read(int32_t app)
    {
        // The tree is local, so releasing all the records on return is part of the measured time.
        RawTree tree;
        for (sqlite3_stmt* s : {commands_, params_, icons_, modules_}) {
            // A statement that has been stepped must be reset before it takes a new binding; this
            // is what lets Read run again on the same statements.
            sqlite3_reset(s);
            sqlite3_bind_int(s, 1, app);
        }
        while (sqlite3_step(icons_) == SQLITE_ROW) {
            auto r = std::make_unique<MenuIconRec>();
            r->ico_id = sqlite3_column_int(icons_, 0);
            r->ico_name = Text(icons_, 1);
            // The pointer is fetched before the length, the order SQLite asks for. The length is
            // then cut to the record's fixed image size, so a longer blob cannot run past
            // ico_icon, and an empty blob gives a null pointer and no copy.
            const void* b = sqlite3_column_blob(icons_, 2);
            size_t n = std::min<size_t>(static_cast<size_t>(sqlite3_column_bytes(icons_, 2)), kMenuIconSize);
            if (b && n)
                std::memcpy(r->ico_icon, b, n);
            // std::move only casts here, so r->ico_id can still be read in the same call. A second
            // row with the same id would not be added and would be missing from the returned
            // count.
            tree.icons.emplace(r->ico_id, std::move(r));
        }
        while (sqlite3_step(modules_) == SQLITE_ROW)
            tree.modules.emplace(sqlite3_column_int(modules_, 0), Text(modules_, 1));
        while (sqlite3_step(commands_) == SQLITE_ROW) {
            auto r = std::make_unique<MenuItemRec>();
            r->cmd_id = sqlite3_column_int(commands_, 0);
            r->cmd_cmd_id = sqlite3_column_int(commands_, 1);
            r->mon_id = sqlite3_column_int(commands_, 2);
            r->ico_id = sqlite3_column_int(commands_, 3);
            r->cmd_order = sqlite3_column_int(commands_, 4);
            r->cmd_shortname = Text(commands_, 5);
            // The split names and the unpacked flags are not columns; deriving them here keeps
            // that work inside the raw time too.
            SplitShortName(r->cmd_shortname, r->short_name, r->short_name_param);
            r->cmd_name = Text(commands_, 6);
            UnpackFlags(static_cast<uint16_t>(sqlite3_column_int(commands_, 7)), *r);
            r->cmd_shortcut = Text(commands_, 8);
            tree.items.emplace(r->cmd_id, std::move(r));
        }
        while (sqlite3_step(params_) == SQLITE_ROW) {
            auto r = std::make_unique<MenuParamRec>();
            r->prm_id = sqlite3_column_int(params_, 0);
            r->cmd_id = sqlite3_column_int(params_, 1);
            r->prm_par_name = Text(params_, 2);
            r->prm_par_value = Text(params_, 3);
            tree.params.emplace(r->prm_id, std::move(r));
        }
        return tree.items.size() + tree.params.size() + tree.icons.size() + tree.modules.size();
    }

private:
    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
            Die(std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db_));
        return s;
    }
    // Reads the stored bytes and cuts them at the first zero byte, so "AB" followed by two zeros
    // gives "AB". NULL and empty values both come back as a null pointer and give an empty string.
    static std::string Text(sqlite3_stmt* s, int column)
    {
        const char* p = static_cast<const char*>(sqlite3_column_blob(s, column));
        int n = sqlite3_column_bytes(s, column);
        std::string text(p ? p : "", p ? static_cast<size_t>(n) : 0);
        size_t zero = text.find('\0');
        if (zero != std::string::npos)
            text.resize(zero);
        return text;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt *commands_ = nullptr, *params_ = nullptr, *icons_ = nullptr, *modules_ = nullptr;
};

// Times are in seconds and memory in kB; the defaults stand for nothing measured.
struct Result {
    double open = 0, raw = 0;
    double kbPerCommand = 0;
    uint64_t blocksAfterClose = 0;
};

// Builds a fresh store of the given size and measures memory first, on a single load, then time.
// The checks on the way throw, so a load that read the wrong rows gives no figures.
Result Measure(int32_t commands)
{
    Store store(commands);
    Result r;
    {
        // Peak resident growth of one load, the store and its rows built already.
        int64_t before = StatusKb("VmRSS:");
        // The order matters: the current size is noted, the peak is brought down to it, and then
        // the load runs. Otherwise the higher peak from building the store would be counted as the
        // load's.
        ResetPeak();
        MenuItemDbHandler h;
        if (!h.Open(&store.Desc(), kApp, -1, ""))
            Die("the application has no commands");
        int64_t peak = StatusKb("VmHWM:");
        // The difference is held at 0, since the resident size can also shrink between the two
        // readings.
        r.kbPerCommand = static_cast<double>(std::max<int64_t>(peak - before, 0)) / commands;
        std::vector<MenuItemRec*> top;
        h.CollectChildren(0, top, false, false);
        // Commands under parent 0 are the first 50, or all of them when there are fewer: 25
        // commands give 25, 100000 give 50.
        if (top.size() != static_cast<size_t>(std::min(commands, kChildren)))
            Die("the loaded tree does not match the rows");
        h.Close();
        // Counted after Close and while the handler still exists, so it shows what Close itself
        // leaves behind.
        r.blocksAfterClose = OutstandingBlocks();
    }
    MenuItemDbHandler h;
    // The same handler is opened again in each run without a Close between, so replacing the
    // previous load counts towards the time.
    r.open = Median([&] { h.Open(&store.Desc(), kApp, -1, ""); });
    h.Close();
    RawReader raw(store.File());
    size_t rows = 0;
    r.raw = Median([&] { rows = raw.Read(kApp); });
    // Commands and parameters count once each, plus 100 modules and 100 icons: 100000 commands
    // make 200200 rows. A row lost in Fill or taken from the other application shows up here.
    if (rows != static_cast<size_t>(2 * commands + kModules + kIconRows))
        Die("the raw read does not match the rows: " + std::to_string(rows));
    return r;
}

}  // namespace

// Exits with 2 on wrong arguments and with 1 on an exception or on blocks left after Close. The
// ratio and the quotient are printed but do not change the exit code.
int main(int argc, char** argv)
{
    int32_t commands = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--commands") == 0 && i + 1 < argc) {
            // Text that is not a number becomes 0 and is turned away by the minimum below.
            commands = std::atoi(argv[++i]);
        } else {
            std::printf("usage: menu-load-bench [--commands N]\n");
            return 2;
        }
    }
    // Below 4 the quarter size would be 0, and Measure divides by its count.
    if (commands < 4) {
        std::printf("--commands takes a count of at least 4\n");
        return 2;
    }
    try {
        int32_t small = commands / 4;
        Result a = Measure(small), b = Measure(commands);
        double ratio = b.raw > 0 ? b.open / b.raw : 1.0;
        // Between the sizes the count grows fourfold, so linear work gives about 4. For n log n
        // from 25000 to 100000 it is about 4.5, which leaves some room below the limit of 5.
        double quotient = a.open > 0 ? b.open / a.open : 1.0;
        std::printf("%d commands: Open %.3f s, raw SQLite %.3f s (median of 5)\n", commands, b.open, b.raw);
        std::printf("ratio Open/raw: %.2f (%s the 2x target)\n", ratio, ratio <= 2.0 ? "within" : "above");
        std::printf("Open %d commands %.3f s, %d commands %.3f s: quotient %.2f (%s, limit 5 for n log n)\n",
                    small, a.open, commands, b.open, quotient,
                    quotient <= 5.0 ? "O(n log n) or better" : "worse than n log n");
        std::printf("peak resident growth per command: %.2f kB at %d, %.2f kB at %d\n", a.kbPerCommand, small,
                    b.kbPerCommand, commands);
        std::printf("layer blocks outstanding after Close: %" PRIu64 " and %" PRIu64 "\n", a.blocksAfterClose,
                    b.blocksAfterClose);
        if (a.blocksAfterClose != 0 || b.blocksAfterClose != 0)
            return 1;
    } catch (const std::exception& e) {
        std::printf("menu-load-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
