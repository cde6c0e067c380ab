// korclistl-bench: inserts rows into a table of a temporary store, finds each
// by its unique key, lists all and deletes them, once through RdzTable and
// once through the raw entries of the function table, over several rounds,
// and prints each round's ratio and their median.
#include "DbDesc.h"
#include "DbDescError.h"
#include "FunctionLoader.h"
#include "RdzTable.h"

#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// ID carries the unique key that the finds and deletes go by, so no two rows in the table may
// share an ID; each measuring function therefore empties the table before it returns.
const char kSchema[] = R"(<?xml version="1.0" encoding="windows-1250"?>
<database name="BENCHDB" number="40" version="1.0.0.0">
  <table name="ROWS">
    <field name="ID" type="l" key="u"/>
    <field name="GRP" type="l" key="d"/>
    <field name="NAME" type="c" length="33"/>
    <field name="VALUE" type="c" length="81"/>
  </table>
</database>
)";
constexpr int32_t kDb = 40;

[[noreturn]] void Die(const std::string& what) { throw std::runtime_error(what); }

// Turns any nonzero status into an exception that carries the entry's name. The stack then unwinds
// through Run, whose local objects release the handler and the directory.
void Check(int32_t status, const char* call)
{
    if (status != 0)
        Die(std::string(call) + " answered " + std::to_string(status));
}

struct Times {
    double insert = 0, find = 0, list = 0, remove = 0;
    double Total() const { return insert + find + list + remove; }
};

double Seconds(const std::function<void()>& f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string Name(int32_t i) { return "ROW_" + std::to_string(i); }
// The tail varies with i: row 49 gets "value 49" and 49 letters, 57 characters in all, while row
// 50 gets "value 50" alone. Even a ten-digit i gives at most 6 + 10 + 49 = 65 characters, which
// fits the 81 bytes of VALUE with its terminator.
std::string Value(int32_t i) { return "value " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'v'); }

// ---- through the table layer --------------------------------------------------------

Times ThroughTables(DbDesc& desc, int32_t rows)
{
    Times t;
    RdzTable table(&desc, "rows");
    // The fields are looked up once, before any clock starts, just as the raw side resolves its
    // offsets beforehand. The timed loops then work on the table's record buffer through these
    // references.
    RdzFld& id = table.FieldByName("ID");
    RdzFld& grp = table.FieldByName("GRP");
    RdzFld& name = table.FieldByName("NAME");
    RdzFld& value = table.FieldByName("VALUE");
    t.insert = Seconds([&] {
        table.BeginTransaction("BENCH", false);
        for (int32_t i = 1; i <= rows; ++i) {
            // Empties the buffer so that nothing of the previous row is carried into the next; the
            // raw loop does the same with std::fill.
            table.ClearRecBuffer();
            id.SetLong(i);
            grp.SetLong(i % 10);
            name.SetString(Name(i));
            value.SetString(Value(i));
            table.NewRec();
        }
        table.EndTransaction(true);
    });
    t.find = Seconds([&] {
        table.DefineKey("id");
        for (int32_t i = 1; i <= rows; ++i) {
            id.SetLong(i);
            // Comparing the name proves that the row was really delivered: at i = 2 the buffer
            // still holds ROW_1 until the find refills it, so a find that merely reported success
            // would be caught.
            if (!table.FindRec(0) || name.AsString() != Name(i))
                Die("table find of row " + std::to_string(i));
        }
    });
    t.list = Seconds([&] {
        if (!table.FindList("", 5))
            Die("table list");
        int32_t seen = 0;
        while (table.NextInList())
            ++seen;
        if (seen != rows)
            Die("table list saw " + std::to_string(seen));
    });
    // Deleting every row is also what lets the next run insert IDs 1 to rows again without meeting
    // the unique key.
    t.remove = Seconds([&] {
        table.BeginTransaction("BENCH", false);
        for (int32_t i = 1; i <= rows; ++i) {
            id.SetLong(i);
            if (!table.DelRec(true))
                Die("table delete");
        }
        table.EndTransaction(true);
    });
    // The list belongs to desc, which outlives this table object, so it is dropped here, outside
    // the timed parts, and does not stay for the next round.
    table.ResetList();
    return t;
}

// ---- through the raw entries ------------------------------------------------------------

Times ThroughEntries(DbDesc& desc, int32_t rows)
{
    FunctionLoader& f = Functions();
    const int32_t h = desc.GetHandler();
    const int32_t n = desc.GetDbNumber();
    const int32_t tid = desc.GetTableId("ROWS");
    const uint32_t rl = static_cast<uint32_t>(desc.GetRecLength("ROWS"));
    // The key is chosen by the field's id, whereas the record bytes are reached by offset; the two
    // numbers are not interchangeable.
    const int32_t idKey = desc.GetFieldId("ROWS", "ID");
    const int32_t offId = desc.GetFieldOffset("ROWS", "ID");
    const int32_t offGrp = desc.GetFieldOffset("ROWS", "GRP");
    const int32_t offName = desc.GetFieldOffset("ROWS", "NAME");
    const int32_t offValue = desc.GetFieldOffset("ROWS", "VALUE");
    std::vector<uint8_t> rec(rl);
    auto put32 = [&](int32_t off, int32_t v) { std::memcpy(rec.data() + off, &v, 4); };
    // Copies the terminator as well and checks no bounds, so a text must be shorter than its
    // field: 33 bytes for NAME, 81 for VALUE. Longer texts from Name or Value would run into the
    // next field or past the record.
    auto putText = [&](int32_t off, const std::string& s) { std::memcpy(rec.data() + off, s.c_str(), s.size() + 1); };
    Times t;
    t.insert = Seconds([&] {
        Check(f.pfBeginTransaction(h, "BENCH", 0, 0), "BeginTransaction");
        for (int32_t i = 1; i <= rows; ++i) {
            std::fill(rec.begin(), rec.end(), 0);
            put32(offId, i);
            put32(offGrp, i % 10);
            putText(offName, Name(i));
            putText(offValue, Value(i));
            // The entry receives the address of p, so the answer is read back through p rather
            // than through copy. Allocating and copying a record for each call is part of the time
            // measured for the raw side.
            std::vector<uint8_t> copy(rec);
            void* p = copy.data();
            Check(f.pfNewRec(h, n, tid, rl, &p), "NewRec");
            std::memcpy(rec.data(), p, rl);
        }
        Check(f.pfEndTransaction(h, 1), "EndTransaction");
    });
    t.find = Seconds([&] {
        // Selects the key for the finds below, which fill in only ID; the rest of the record is
        // left over from the row before.
        Check(f.pfDefineKey(h, n, tid, idKey), "DefineKey");
        for (int32_t i = 1; i <= rows; ++i) {
            put32(offId, i);
            std::vector<uint8_t> copy(rec);
            void* p = copy.data();
            Check(f.pfFindRec(h, n, tid, rl, &p), "FindRec");
            std::memcpy(rec.data(), p, rl);
            if (std::string(reinterpret_cast<const char*>(rec.data() + offName)) != Name(i))
                Die("raw find of row " + std::to_string(i));
        }
    });
    t.list = Seconds([&] {
        // Goes in as the length of one record and is used afterwards as the byte count of the
        // whole result.
        uint32_t length = rl;
        void* result = nullptr;
        Check(f.pfGetAllRec(h, n, tid, &length, &result), "GetAllRec");
        // The rows are copied out first because the result block is the library's and goes back
        // through pfFreePtr.
        std::vector<uint8_t> list(static_cast<uint8_t*>(result), static_cast<uint8_t*>(result) + length);
        f.pfFreePtr(result);
        int32_t seen = 0;
        // Steps one record at a time and stops when less than a whole record remains. Copying each
        // into rec makes the walk touch every row's bytes instead of just dividing the length.
        for (uint32_t at = 0; at + rl <= list.size(); at += rl) {
            std::memcpy(rec.data(), list.data() + at, rl);
            ++seen;
        }
        if (seen != rows)
            Die("raw list saw " + std::to_string(seen));
    });
    t.remove = Seconds([&] {
        Check(f.pfBeginTransaction(h, "BENCH", 0, 0), "BeginTransaction");
        for (int32_t i = 1; i <= rows; ++i) {
            put32(offId, i);
            std::vector<uint8_t> copy(rec);
            void* p = copy.data();
            Check(f.pfDelRec(h, n, tid, rl, &p), "DelRec");
        }
        Check(f.pfEndTransaction(h, 1), "EndTransaction");
    });
    return t;
}

// Heap bytes that a replacing list find of every row keeps: the list's block,
// and what the allocator reports (0 where a sanitizer's allocator reports nothing).
std::pair<size_t, size_t> ListMemory(DbDesc& desc, int32_t rows)
{
    RdzTable table(&desc, "ROWS");
    table.BeginTransaction("BENCH", false);
    for (int32_t i = 1; i <= rows; ++i) {
        table.ClearRecBuffer();
        table.FieldByName("ID").SetLong(i);
        table.NewRec();
    }
    table.EndTransaction(true);
    // Drops any list still held, so that the first heap reading does not already include a list
    // block.
    table.ResetList();
    size_t before = mallinfo2().uordblks;
    table.FindList("", 5);
    size_t after = mallinfo2().uordblks;
    // The capacity has to be read before ResetList gives the list up.
    size_t block = desc.GetList(desc.TableIndex("ROWS")).capacity;
    table.ResetList();
    // Empties the table for the next call, which inserts from ID 1 again.
    table.TruncateFile();
    // Both readings are unsigned, so a heap that shrank, say from 1000 to 900 bytes, is reported
    // as 0 instead of wrapping to a huge number.
    return {block, after > before ? after - before : 0};
}

void Admin(const std::string& dir, const std::string& args)
{
    // The shell splits args at blanks, so one string can hold a command and its operands. Only
    // standard output is discarded; error messages of the tool still appear.
    std::string cmd = std::string(RADIZURO_ADMIN) + " --data-dir " + dir + " " + args + " >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        Die("admin: " + args);
}

void Print(const char* label, const Times& t)
{
    std::printf("%-8s insert %8.3f s  find %8.3f s  list %8.3f s  delete %8.3f s  total %8.3f s\n", label, t.insert,
                t.find, t.list, t.remove, t.Total());
}

int Run(int32_t rows, int32_t repeat)
{
    char tmpl[] = "/tmp/korclistl-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        Die("no temporary directory");
    const std::string dir = tmpl;
    // Declared before the handler guard below and therefore destroyed after it: the handler is
    // freed while the store's directory still exists, also when an exception ends the run.
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    setenv("RADIZURO_DATA", dir.c_str(), 1);
    // The unnamed stream is closed at the end of this statement, so the schema is completely
    // written before the load command reads it.
    std::ofstream(dir + "/bench.xml") << kSchema;
    Admin(dir, "init");
    Admin(dir, "load " + dir + "/bench.xml");
    Admin(dir, "add-account BENCH BENCH --iterations 1");

    FunctionLoader& f = Functions();
    if (!f.IsLoaded())
        Die("the client library is not loaded");
    int32_t h = 0;
    Check(f.pfCreateDbHandler(&h), "CreateDbHandler");
    struct Handler {
        int32_t h;
        ~Handler() { Functions().pfFreeDbHandler(h); }
    } handler{h};
    // Zeroes the whole record first; only the size, version and the two account fields are then
    // filled.
    RdzLogonRec rec{};
    rec.size = sizeof rec;
    rec.version = 4;
    std::strcpy(rec.user, "BENCH");
    std::strcpy(rec.password, "BENCH");
    Check(f.pfInitUserEx(h, &rec), "InitUserEx");
    Check(f.pfOpenDbExA(h, kDb, "", 0), "OpenDbExA");
    void* image = nullptr;
    uint32_t length = 0;
    Check(f.pfGetDbDescription(h, kDb, &image, &length), "GetDbDescription");
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
    f.pfFreePtr(image);
    DbDesc desc;
    Check(desc.Init(bytes.data(), length, "BENCHDB", kDb, nullptr), "Init");
    desc.SetHandler(h);

    // One run is too short to judge alone: the rounds alternate which side
    // goes first, and the verdict takes the median ratio.
    std::printf("%d rows, %d rounds\n", rows, repeat);
    std::vector<double> ratios;
    for (int round = 0; round < repeat; ++round) {
        Times t, r;
        if (round % 2 == 0) {
            t = ThroughTables(desc, rows);
            r = ThroughEntries(desc, rows);
        } else {
            r = ThroughEntries(desc, rows);
            t = ThroughTables(desc, rows);
        }
        std::printf("round %d\n", round + 1);
        Print("raw", r);
        Print("tables", t);
        // Above 1 the table layer is slower: 2.6 s against 2.0 s gives 1.3. A raw total of zero
        // counts as 1.0 to avoid dividing by it.
        double ratio = r.Total() > 0 ? t.Total() / r.Total() : 1.0;
        std::printf("round %d ratio tables/raw: %.3f\n", round + 1, ratio);
        ratios.push_back(ratio);
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t m = ratios.size();
    // Five rounds take the sorted entry 2; four take the mean of entries 1 and 2. At least one
    // round is needed, which main makes sure of.
    double median = m % 2 ? ratios[m / 2] : (ratios[m / 2 - 1] + ratios[m / 2]) / 2;
    // The verdict is only printed; a ratio above the target still ends with exit code 0.
    std::printf("median ratio tables/raw: %.3f (%s the 1.30 target)\n", median, median <= 1.30 ? "within" : "above");

    const uint32_t rl = static_cast<uint32_t>(desc.GetRecLength("ROWS"));
    // With a single row, half would be zero, so it is raised to 1 and both measurements then use
    // the same count.
    const int32_t halfRows = std::max(rows / 2, 1);
    auto half = ListMemory(desc, halfRows);
    auto full = ListMemory(desc, rows);
    std::printf("list memory (record length %u): %d rows %zu bytes (heap %zu), %d rows %zu bytes (heap %zu)\n", rl,
                halfRows, half.first, half.second, rows, full.first, full.second);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t rows = 10000, repeat = 5;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails the i + 1 test and ends in the usage line.
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else {
            std::printf("usage: korclistl-bench [--rows N] [--repeat N]\n");
            return 2;
        }
    }
    // Also refuses values that are not numbers, since atoi turns them into 0.
    if (rows < 1 || repeat < 1 || repeat > 99) {
        std::printf("--rows takes a positive count, --repeat 1-99\n");
        return 2;
    }
    try {
        return Run(rows, repeat);
    } catch (const DbDescError& e) {
        std::printf("database error %d\n", e.GetErrorCode());
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
    }
    return 1;
}
