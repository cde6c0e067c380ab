/*
 * Runs the tool's document import in process on arbitrary bytes and aborts on any outcome outside
 * a known list. LLVMFuzzerInitialize has to run once first: it builds a private store with the
 * admin program, logs on, opens the table descriptions and records the store's state. Each input
 * then goes two ways: its scanned depth is compared with the tree TinyXML builds, and the import
 * walks it inside an outer transaction that is ended without commit. The connection and
 * descriptions are shared by all inputs, so a periodic comparison with the recorded state shows
 * whether anything leaked through.
 */
#include "FuzzWalk.h"

#include "DbDesc.h"
#include "DbDescError.h"
#include "DbDescMap.h"
#include "KoConn.h"
#include "KorExcept.h"
#include "PelmoraRun.h"
#include "PelmoraXml.h"

#include <sqlite3.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string gDir;
// The connection and the map are made once at set-up and kept for the life of the process.
KoConn* gConn = nullptr;
DbDescMap* gMap = nullptr;
std::string gSeed;
size_t gInputs = 0;
size_t gMessages = 0;

// Aborting is what makes libFuzzer report the current input as a crash. It also skips the atexit
// handler, so the private directory stays behind for inspection.
[[noreturn]] void Fail(const char* what, const std::string& detail = "")
{
    std::fprintf(stderr, "pelmora-fuzz-walk: %s %s\n", what, detail.c_str());
    std::abort();
}

// The command goes through the shell with its stdout dropped; stderr stays visible next to the
// failure message.
void Admin(const std::string& args)
{
    std::string cmd = std::string(RADIZURO_ADMIN) + " --data-dir " + gDir + " " + args + " >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        Fail("set-up failed:", cmd);
}

// Row counts and counters of the store, read beside the tool's connection.
std::string StoreState()
{
    // A separate connection sees only committed data, so a change shows up here only if it
    // outlived the abort of the outer transaction.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((gDir + "/local.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail("cannot read the store");
    std::string state;
    const char* queries[] = {
        "SELECT 'C', COUNT(*) FROM t20_COMMANDS",    "SELECT 'P', COUNT(*) FROM t20_PARAMETERS",
        "SELECT 'M', COUNT(*) FROM t20_MODULENAMES", "SELECT 'R', COUNT(*) FROM t20_RIGHTS",
        "SELECT * FROM rdz_counters ORDER BY 1",
    };
    // Builds one text with a line per row and tabs between columns, such as "C", a tab and the
    // count. NULL becomes an empty field. The counters are sorted by their first column so that
    // equal states give equal texts.
    for (const char* q : queries) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) != SQLITE_OK)
            Fail("cannot query the store:", q);
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                state += t ? reinterpret_cast<const char*>(t) : "";
                state += i + 1 < sqlite3_column_count(st) ? "\t" : "\n";
            }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return state;
}

bool EndsWith(const std::string& s, const char* tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The range is half open, and an empty range is not a number.
bool IsNumber(const std::string& s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Each write of the walk is one whole message of a known form.
class CheckingSink : public ConsoleOut {
protected:
    void Write(const char* bytes, size_t length) override
    {
        std::string m(bytes, length);
        ++gMessages;
        const std::string wrong = "Wrong command at row: ";
        if (m.rfind(wrong, 0) == 0) {
            // The text " col: " is six characters long, so the second number starts at col + 6 and
            // must reach the end of the message. "Wrong command at row: 12 col: 5" passes; with a
            // trailing line end it would fail.
            size_t col = m.find(" col: ");
            if (col != std::string::npos && IsNumber(m, wrong.size(), col) && IsNumber(m, col + 6, m.size()))
                return;
        } else if (EndsWith(m, " node was append.\n") || EndsWith(m, " node deleted.\n")) {
            return;
        } else if ((m.rfind("Node exist: ", 0) == 0 || m.rfind("Node not found: ", 0) == 0) &&
                   EndsWith(m, "; skipped.\n")) {
            return;
        }
        Fail("unexpected output:", m);
    }
};

// Deepest element level of a (possibly partial) tree, without recursion.
size_t TreeDepth(TiXmlNode* root)
{
    size_t deepest = 0;
    std::vector<std::pair<TiXmlNode*, size_t>> stack = {{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        for (TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) {
            // Only elements add a level: in <a><b>x</b></a>, a is at 1, b at 2 and the text x
            // stays at 2.
            size_t d = c->ToElement() ? depth + 1 : depth;
            if (d > deepest)
                deepest = d;
            stack.emplace_back(c, d);
        }
    }
    return deepest;
}

}  // namespace

size_t PelmoraFuzzMessages() { return gMessages; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/pelmora-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl then holds the real name.
    if (!mkdtemp(tmpl.data()))
        Fail("no private directory");
    gDir = tmpl;
    std::atexit([] { std::filesystem::remove_all(gDir); });
    Admin("init");
    std::string schema = gDir + "/appright.xml";
    if (std::system((std::string(RADIZURO_ADMIN) + " print-schema appright > " + schema).c_str()) != 0)
        Fail("no schema");
    Admin("load " + schema + " " + PELMORA_TEST_DATA "/fixture-rows.xml");
    Admin("add-user TESTER SECRET 42 --iterations 1000");
    std::ofstream(gDir + "/registry.reg")
        << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TESTALIAS]\n\"server\"=\"local\"\n";
    // The admin calls got the directory by option; this process gets it through its environment,
    // set before the log-on.
    setenv("RADIZURO_DATA", gDir.c_str(), 1);
    setenv("KOR_REGISTRY", (gDir + "/registry.reg").c_str(), 1);

    gConn = new KoConn;
    if (!gConn->Connect("TESTALIAS", "TESTER", "SECRET", false, "", nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, true, nullptr))
        Fail("log-on refused");
    gMap = new DbDescMap;
    gMap->SetHandler(gConn->GetHandler());
    gMap->OpenAllDbs(0);
    // Recorded after the log-on, so whatever the set-up itself wrote counts as part of the seed
    // state.
    gSeed = StoreState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = gDir + "/input.xml";
    {
        // The inner block closes the stream, so the bytes are in the file before the import opens
        // it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string text = ParserText(std::string(reinterpret_cast<const char*>(data), size));
    size_t scanned = ScanElementDepth(text.data(), text.size());
    // TinyXML parses nested elements by recursion, so text scanned as deeper than the limit is not
    // parsed here.
    if (scanned <= kMaxElementDepth) {
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        size_t built = TreeDepth(&doc);
        if (built > scanned)
            Fail("the depth scan counted fewer levels than the parser built:",
                 std::to_string(scanned) + " < " + std::to_string(built));
    }

    DbDesc& appright = gMap->GetDbDesc("appright");
    if (!appright.BeginTransaction("FUZZ", true))
        Fail("no outer transaction");
    CheckingSink sink;
    try {
        ProcessXmlFileOn(appright, file, sink);
    } catch (const KorExceptXML& e) {
        int code = e.GetErrorCode();
        // The loader reports its failures as 750, so malformed input is a normal outcome and not a
        // finding.
        if (code != 750 && code != 753 && code != 754)
            Fail("unexpected XML error", std::to_string(code));
    } catch (const DbDescError&) {
    } catch (const KorExceptBaseArg& e) {
        if (e.GetErrorCode() != 3)
            Fail("unexpected error:", e.what());
    } catch (const std::exception& e) {
        Fail("unexpected exception:", e.what());
    }
    // Each accepted exception ends in its handler, so control gets here and the transaction is
    // closed before the next input opens one.
    appright.EndTransaction(false);

    // The comparison opens a second connection and runs five queries, so it is done once per 1000
    // inputs. A failure may therefore come from any input since the last comparison.
    if (++gInputs % 1000 == 0 && StoreState() != gSeed)
        Fail("the store left its seed state");
    return 0;
}
