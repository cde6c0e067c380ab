/*
 * Drives the Reg* calls against a registry kept as REGEDIT4 text in a temporary file, and in one
 * test against a store held in memory. The fixture gives each test a fresh directory and installs
 * a ScopedRegistry on its file. Tests plant text with Put, act through handles from Open and
 * Create, and judge the outcome by further calls or by the raw text from Get. A handle is expected
 * to follow changes made to the file after it was opened, which is why damage, repair and deletion
 * by another process are checked on keys opened earlier.
 */
#include "winapi/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

using namespace winapi;

namespace {

// A failed open is recorded without ending the test, and the caller then gets whatever the call
// left in key, which starts as null. The caller has to close the handle.
HKEY Open(const char* path, REGSAM sam = KEY_READ) {
    HKEY key = nullptr;
    EXPECT_EQ(0, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, sam, &key)) << path;
    return key;
}

// Missing parents are made along the way, so "software\\zudavedezor\\A" can be created in an empty
// registry with one call. Full access lets the caller set values through the handle at once. A
// null disposition means the caller does not care whether the key was new.
HKEY Create(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(0, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                 &key, disposition))
        << path;
    return key;
}

// The value's type and bytes; the answer's code in *code.
std::pair<DWORD, std::string> Query(HKEY key, const char* name, LSTATUS* code = nullptr) {
    // Larger than any value the tests read through this helper, so ERROR_MORE_DATA does not come
    // into play here; the size limits have a test of their own.
    BYTE buf[600];
    DWORD size = sizeof buf, type = 0xFFFF;
    const LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, buf, &size);
    if (code) *code = rc;
    // The type 0xFFFF keeps a failed query apart from a value that is really empty: REG_NONE
    // without bytes comes back as {REG_NONE, ""} and would otherwise look much the same.
    if (rc != 0) return {0xFFFF, std::string()};
    // Built from the returned size and not up to the first zero, so terminators and inner zeros
    // take part in comparisons: "local" comes back as six bytes.
    return {type, std::string(reinterpret_cast<char*>(buf), size)};
}

// The bytes are passed on exactly as given. For REG_SZ the caller appends the '\0' itself, because
// the terminator counts as part of the value's size.
void Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    EXPECT_EQ(0, RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())))
        << name;
}

std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[260];
        // The length is the buffer's size on the way in and the name's length on the way out, so
        // it must be set again for each index.
        DWORD len = sizeof name;
        const LSTATUS rc = RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(0, rc);
        // An error that does not depend on the index, such as a file that does not parse, would
        // come back for each i, and without this break the loop would not end.
        if (rc != 0) break;
        names.emplace_back(name, len);
    }
    return names;
}

// A registry file of the test's own in a fresh directory.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/kor-reg-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
        file_ = dir_ + "/registry.reg";
        // Only the path is handed over. The file does not exist until a test calls Put or a Reg*
        // call writes, and one test relies on starting without it.
        reg_ = std::make_unique<ScopedRegistry>(file_);
    }
    void TearDown() override {
        // The registry is taken down before its directory is removed. The error_code overload of
        // remove_all keeps a failed cleanup from throwing out of TearDown.
        reg_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end
    // of the statement and the next Reg* call sees the complete text. Binary mode keeps "\r\n" and
    // "\n" as written.
    void Put(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    // A file that is missing reads as an empty string, with no failure reported here.
    std::string Get() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_, file_;
    std::unique_ptr<ScopedRegistry> reg_;
};

// Takes numbers so that zeros and bytes above 127 can be listed plainly; a literal passed as a C
// string would stop at the first zero. Bytes({1, 0xff, 0}) has length 3.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// Spellings the reader must accept: a root name in lower case, "\r\n" mixed with "\n", blanks
// around a name and its "=", short and upper-case dwords, an empty hex list, hex lists continued
// over lines by a backslash, "@" for the default value, and a name holding a raw byte above 127.
// Entries must stay in step with EveryFormValues, and "dw" must stay third for the enumeration
// check.
const char kEveryForm[] =
    "\r\n"
    "REGEDIT4\r\n"
    "\r\n"
    "; a comment that a write drops\r\n"
    "[hkey_local_machine\\Software\\Forms]\r\n"
    "\"text\"=\"C:\\\\dir\\\\ \\\"q\\\" \\n\"\r\n"
    "\"empty\"=\"\"\r\n"
    "  \"dw\" = dword:1e\r\n"
    "\"max\"=dword:FFFFFFFF\r\n"
    "\"bin\"=hex:01,ff,00\r\n"
    "\"none\"=hex(0):\r\n"
    "\"expand\"=hex(2):25,41,25,00\r\n"
    "\"multi\"=hex(7):61,00,62,00,00\r\n"
    "@=\"default\"\r\n"
    "\"long\"=hex:00,01,02,03,\\\r\n"
    "    04,05,\\\n"
    "  06\r\n"
    "\"\xF5r\\\\\\\"\"=hex(4):2c,01,00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Empty]\r\n";

struct Form {
    const char* name;
    DWORD type;
    std::string bytes;
};

const std::vector<Form>& EveryFormValues() {
    // What each entry above must read as. Quoted text gains a terminating zero, while hex(2) and
    // hex(7) spell out their own: 25,41,25,00 is "%A%" and its zero. A dword is stored low byte
    // first, so dword:1e gives 1e 00 00 00, and hex(4) gives a REG_DWORD too. The name "" stands
    // for "@". In "text", only the backslash and the quote are unescaped, so \n stays two
    // characters.
    static const std::vector<Form> forms = {
        {"text", REG_SZ, std::string("C:\\dir\\ \"q\" \\n") + '\0'},
        {"empty", REG_SZ, Bytes({0})},
        {"dw", REG_DWORD, Bytes({0x1e, 0, 0, 0})},
        {"max", REG_DWORD, Bytes({0xff, 0xff, 0xff, 0xff})},
        {"bin", REG_BINARY, Bytes({1, 0xff, 0})},
        {"none", REG_NONE, ""},
        {"expand", REG_EXPAND_SZ, std::string("%A%") + '\0'},
        {"multi", REG_MULTI_SZ, Bytes({'a', 0, 'b', 0, 0})},
        {"", REG_SZ, std::string("default") + '\0'},
        {"long", REG_BINARY, Bytes({0, 1, 2, 3, 4, 5, 6})},
        {"\xF5r\\\"", REG_DWORD, Bytes({0x2c, 1, 0, 0})},
    };
    return forms;
}

// Run once on the original text and once on the rewritten one, so a form that is read correctly
// but written wrongly fails in the second pass; "when" tells the two apart in the output.
void ExpectForms(HKEY key, const char* when) {
    for (const Form& f : EveryFormValues()) {
        LSTATUS rc = -1;
        const auto [type, bytes] = Query(key, f.name, &rc);
        EXPECT_EQ(0, rc) << when << " " << f.name;
        EXPECT_EQ(f.type, type) << when << " " << f.name;
        EXPECT_EQ(f.bytes, bytes) << when << " " << f.name;
    }
}

}  // namespace

TEST_F(RegistryTest, EveryValueFormIsReadAndWrittenBackWithTheSameMeaning) {
    Put(kEveryForm);
    // The path is given in lower case although the file says "Software\\Forms". Full access is
    // needed for the Set further down.
    HKEY key = Open("software\\forms", KEY_ALL_ACCESS);
    ExpectForms(key, "read");

    // Values enumerate in the file's order.
    char name[260];
    DWORD len = sizeof name, type = 0;
    // Index 2 is the third entry of the file, "dw", which would not come third if values were
    // sorted by name. The data pointers are null, as only name and type are asked for.
    ASSERT_EQ(0, RegEnumValueA(key, 2, name, &len, nullptr, &type, nullptr, nullptr));
    EXPECT_EQ("dw", std::string(name, len));
    EXPECT_EQ(REG_DWORD, type);

    // One added value makes the store write the whole file anew, in its own normal form. The
    // checks below pin that form: header and blank line first, no comments, "\n" as the line end,
    // the root name in capitals, dwords padded to eight digits, and keys without values kept.
    Set(key, "added", REG_SZ, std::string("new") + '\0');
    const std::string written = Get();
    EXPECT_EQ(0u, written.rfind("REGEDIT4\n\n", 0)) << written;
    EXPECT_EQ(std::string::npos, written.find("comment"));
    EXPECT_EQ(std::string::npos, written.find('\r'));
    EXPECT_NE(std::string::npos, written.find("\n[HKEY_LOCAL_MACHINE\\Software\\Empty]\n"));
    EXPECT_NE(std::string::npos, written.find("\n\"dw\"=dword:0000001e\n"));
    EXPECT_NE(std::string::npos, written.find("\n\"added\"=\"new\"\n"));
    EXPECT_EQ(0, RegCloseKey(key));

    // The written file, read by a store that never saw the original, holds the same values.
    auto fresh = NewFileRegistry(file_);
    // Takes over from the fixture's registry until the end of the test, so the calls below are
    // answered by a store that knows nothing but the file.
    ScopedRegistry scope(*fresh);
    key = Open("SOFTWARE\\FORMS");
    ExpectForms(key, "rewritten");
    EXPECT_EQ((std::pair<DWORD, std::string>{REG_SZ, std::string("new") + '\0'}), Query(key, "added"));
    EXPECT_EQ(0, RegCloseKey(key));
    key = Open("Software\\Empty");
    EXPECT_EQ(0, RegCloseKey(key));
}

TEST_F(RegistryTest, NamesMatchInAnyCaseAndKeepTheirCase) {
    Put("REGEDIT4\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb]\n\"server\"=\"local\"\n");
    // A marker that must survive to the end of the test, through calls that succeed and one that
    // fails.
    SetLastError(77);
    // The trailing backslash is ignored, just as the doubled one in the Create below counts as a
    // single separator.
    HKEY key = Open("SOFTWARE\\ZUDAVEDEZOR\\TESTDB\\", KEY_ALL_ACCESS);
    EXPECT_EQ((std::pair<DWORD, std::string>{REG_SZ, std::string("local") + '\0'}), Query(key, "SERVER"));
    // Setting "Server" replaces the data of the existing "server" and adds no second value; the
    // name keeps the spelling it was first stored with.
    Set(key, "Server", REG_SZ, std::string("remote") + '\0');
    EXPECT_EQ(0, RegCloseKey(key));

    DWORD how = 0;
    key = Create("Software\\ZUDAVEDEZOR\\testdb\\\\Sub", &how);
    EXPECT_EQ(REG_CREATED_NEW_KEY, how);
    EXPECT_EQ(0, RegCloseKey(key));
    // Differs from the key just created only in case, so it must open that key and report so in
    // the disposition.
    key = Create("software\\zudavedezor\\TESTDB\\SUB", &how);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, how);
    EXPECT_EQ(0, RegCloseKey(key));

    const std::string text = Get();
    // Three paths in other spellings have been used by now, yet the file keeps the original one.
    // The new key is written below the stored parent name, as "TestDb\\Sub", not below the
    // "testdb" it was created through.
    EXPECT_NE(std::string::npos,
              text.find("[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb]\n\"server\"=\"remote\"\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb\\Sub]\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("SUB")) << text;
    HKEY missing = nullptr;
    // 2 is ERROR_FILE_NOT_FOUND. The code is the return value, as the Reg* calls do not report
    // through GetLastError.
    EXPECT_EQ(2, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "nope", 0, KEY_READ, &missing));
    EXPECT_EQ(77u, GetLastError()) << "the Reg* calls leave the last error alone";
}

TEST(RegistryMemory, AStoreInMemoryServesTheSameCallsAndTouchesNoFile) {
    auto store =
        NewMemoryRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb]\n\"timeout\"=dword:1e\n");
    ScopedRegistry scope(*store);
    HKEY key = Open("software\\zudavedezor\\TESTDB", KEY_ALL_ACCESS);
    EXPECT_EQ((std::pair<DWORD, std::string>{REG_DWORD, Bytes({0x1e, 0, 0, 0})}), Query(key, "TIMEOUT"));
    Set(key, "server", REG_SZ, std::string("local") + '\0');
    EXPECT_EQ(0, RegCloseKey(key));
    // The source text names only the full path to TestDb, yet the key above it can be opened and
    // lists its child: parents come into being with the keys below them.
    key = Open("software\\zudavedezor");
    EXPECT_EQ((std::vector<std::string>{"TestDb"}), Subkeys(key));
    EXPECT_EQ(0, RegCloseKey(key));
    std::shared_ptr<const RegKeyNode> root;
    // Reads the tree from the store itself, which shows that the value set through the handle has
    // reached it.
    ASSERT_EQ(0u, store->Read(root));
    // The parents that were only implied get headers of their own in the text, and a blank line
    // follows each key. The added "server" comes after the older "timeout".
    EXPECT_EQ(
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software]\n\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor]\n\n"
        "[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb]\n\"timeout\"=dword:0000001e\n\"server\"=\"local\"\n\n",
        RegistryText(*root));

    // Bad text does not make the creation fail. The error shows when a call needs the tree, as
    // ERROR_BADDB (1009), the same answer a damaged file gives.
    auto corrupt = NewMemoryRegistry("not a registry");
    ScopedRegistry bad(*corrupt);
    HKEY none = nullptr;
    EXPECT_EQ(1009, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &none));
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndMissingKeysAndValuesAnswer2) {
    HKEY key = nullptr;
    EXPECT_EQ(2, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\zudavedezor", 0, KEY_READ, &key));
    EXPECT_EQ(nullptr, key);
    EXPECT_TRUE(Subkeys(HKEY_LOCAL_MACHINE).empty());
    // The open and the enumeration above have found nothing to read, and neither may create the
    // file; the Create that follows does.
    EXPECT_FALSE(std::filesystem::exists(file_));

    key = Create("software\\zudavedezor\\A");
    ASSERT_NE(nullptr, key);
    EXPECT_TRUE(std::filesystem::exists(file_));
    // The calls are kept as lambdas so that each runs inside the loop and a failure is printed
    // with its label. Missing keys and missing values share one answer, whether they are opened,
    // queried or deleted.
    struct Case {
        const char* what;
        std::function<LSTATUS()> call;
    } cases[] = {
        {"open below",
         [&] {
             HKEY k;
             return RegOpenKeyExA(key, "B", 0, KEY_READ, &k);
         }},
        {"open sibling",
         [&] {
             HKEY k;
             return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\x", 0, KEY_READ, &k);
         }},
        {"query",
         [&] {
             DWORD size = 0;
             return RegQueryValueExA(key, "server", nullptr, nullptr, nullptr, &size);
         }},
        {"query default", [&] { return RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"delete value", [&] { return RegDeleteValueA(key, "server"); }},
        {"delete key", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\zudavedezor\\B"); }},
    };
    for (const Case& c : cases) EXPECT_EQ(2, c.call()) << c.what;
    EXPECT_EQ(0, RegCloseKey(key));
}

TEST_F(RegistryTest, ValueFitsItsBufferUpTo260Bytes) {
    HKEY key = Create("software\\zudavedezor\\A");
    // 259 letters and the terminator make 260 bytes, exactly the buffer used below; "over" has one
    // letter more and needs 261.
    Set(key, "fits", REG_SZ, std::string(259, 'a') + '\0');
    Set(key, "over", REG_SZ, std::string(260, 'b') + '\0');
    for (const auto& [name, stored, code] :
         {std::tuple{"fits", 260u, 0}, std::tuple{"over", 261u, static_cast<int>(ERROR_MORE_DATA)}}) {
        BYTE buf[260];
        // The filler shows whether the call touched the buffer: 'a' must replace it when the value
        // fits, and 'x' must remain when it does not.
        std::memset(buf, 'x', sizeof buf);
        DWORD size = sizeof buf, type = 0;
        EXPECT_EQ(code, RegQueryValueExA(key, name, nullptr, &type, buf, &size)) << name;
        // The size is reported in both cases, so after ERROR_MORE_DATA the caller knows that 261
        // bytes are needed.
        EXPECT_EQ(stored, size) << name;
        EXPECT_EQ(REG_SZ, type) << name;
        EXPECT_EQ(code == 0 ? 'a' : 'x', buf[0]) << name;  // nothing written on 234
        DWORD asked = 0;
        // With a null data pointer the call only reports the size, and it succeeds even for the
        // value that did not fit the buffer.
        EXPECT_EQ(0, RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &asked)) << name;
        EXPECT_EQ(stored, asked) << name;
    }
    EXPECT_EQ(0, RegCloseKey(key));
}

TEST_F(RegistryTest, SubkeysEnumerateByUpperCaseNameThen259) {
    // Created out of order and in mixed case on purpose. Comparing raw bytes would put "Beta" and
    // "Gamma" ahead of "alpha", since capitals come first in ASCII.
    for (const char* name : {"Beta", "alpha", "Gamma"})
        EXPECT_EQ(0, RegCloseKey(Create((std::string("p\\") + name).c_str())));
    HKEY key = Open("P");
    EXPECT_EQ((std::vector<std::string>{"alpha", "Beta", "Gamma"}), Subkeys(key));

    char name[260];
    DWORD len = 5;  // "alpha" needs 6
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_MORE_DATA),
              RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr));
    // The length counts the terminator on input but not on output: 6 goes in and 5 comes back.
    len = 6;
    EXPECT_EQ(0, RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(5u, len);
    len = sizeof name;
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS),
              RegEnumKeyExA(key, 3, name, &len, nullptr, nullptr, nullptr, nullptr));
    // The order is taken afresh: a key added later takes its place.
    EXPECT_EQ(0, RegCloseKey(Create("p\\ALPHA2")));
    // "ALPHA2" is longer than "alpha" but otherwise equal in upper case, so it goes right behind
    // it and moves "Beta" from index 1 to 2. An index therefore names the same key only as long as
    // no key is added or removed.
    EXPECT_EQ((std::vector<std::string>{"alpha", "ALPHA2", "Beta", "Gamma"}), Subkeys(key));
    EXPECT_EQ(0, RegCloseKey(key));
}

TEST_F(RegistryTest, AFileThatDoesNotParseMakesEveryCallAnswer1009UntilRepaired) {
    const std::string good = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=\"x\"\n";
    // Each text breaks one rule of the format: the header must come before everything but blank
    // lines, the root must be HKEY_LOCAL_MACHINE, the deletion forms "[-" and "=-" are not
    // accepted, a value needs a key above it, a dword has one to eight digits, and quotes,
    // brackets and hex lists must be complete.
    const char* bad[] = {
        "REGEDIT5\n[HKEY_LOCAL_MACHINE\\k]\n",
        "; comment first\nREGEDIT4\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\k]\n",
        "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\k]\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=-\n",
        "REGEDIT4\n\"v\"=\"before any key\"\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=\"unclosed\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=\"x\" trailing\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=dword:123456789\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=dword:\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=hex:1,2g\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=hex:01,\\\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=hex(x):01\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\nnot a value\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k\n",
    };
    Put(good);
    HKEY opened = Open("k", KEY_ALL_ACCESS);  // opened before the damage
    for (const char* text : bad) {
        Put(text);
        BYTE b[8];
        DWORD size = sizeof b, len = sizeof b;
        char name[8];
        HKEY key = nullptr;
        // The calls run while this array is filled, in the order listed, and their codes are
        // compared afterwards. They cover reading, writing and deleting, through the root and
        // through a handle opened while the file was still good.
        const std::pair<const char*, LSTATUS> calls[] = {
            {"open", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &key)},
            {"create", RegCreateKeyExA(HKEY_LOCAL_MACHINE, "new", 0, "", 0, KEY_WRITE, nullptr, &key, nullptr)},
            {"query", RegQueryValueExA(opened, "v", nullptr, nullptr, b, &size)},
            {"set", RegSetValueExA(opened, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2)},
            {"enum keys", RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, name, &len, nullptr, nullptr, nullptr, nullptr)},
            {"enum values", RegEnumValueA(opened, 0, name, &len, nullptr, nullptr, nullptr, nullptr)},
            {"delete value", RegDeleteValueA(opened, "v")},
            {"delete key", RegDeleteKeyA(HKEY_LOCAL_MACHINE, "k")},
        };
        for (const auto& [what, code] : calls)
            EXPECT_EQ(static_cast<LSTATUS>(ERROR_BADDB), code) << what << " " << text;
        // A write that went ahead from an empty tree would destroy a file that could still be
        // repaired by hand, so the damaged text must stay byte for byte.
        EXPECT_EQ(text, Get()) << "nothing written";
    }
    // Once the text is good again the old handle works without being reopened, so an error must
    // not leave it unusable.
    Put(good);
    EXPECT_EQ((std::pair<DWORD, std::string>{REG_SZ, std::string("x") + '\0'}), Query(opened, "v"));
    EXPECT_EQ(0, RegCloseKey(opened));
}

TEST_F(RegistryTest, TwoProcessesSettingValuesAtOnceLoseNone) {
    // The key is made before the fork, so both children open the same existing key and compete
    // only over its values.
    EXPECT_EQ(0, RegCloseKey(Create("software\\race")));
    constexpr int kValues = 100;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each set reads, changes and rewrites the same file. Without a lock between processes,
        // one child would write back a tree lacking the value the other had just added.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            HKEY key = nullptr;
            // The child collects its result in a flag and hands it over as its exit code, since a
            // failed EXPECT in a child would not reach the parent's test result.
            int failed = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\race", 0, KEY_ALL_ACCESS, &key) != 0;
            for (int i = 0; i < kValues && !failed; ++i) {
                const std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
                // The child's number goes into the thousands, so p1_7 holds 1007 and p0_7 holds 7,
                // and a value stored under the wrong name is noticed.
                const DWORD v = static_cast<DWORD>(c * 1000 + i);
                failed = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != 0;
            }
            // Leaves without returning into the test framework, whose TearDown would remove the
            // directory while the other child still uses it.
            _exit(failed);
        }
    }
    // Both children must have ended before the values are counted, or a late write would look like
    // a lost one.
    for (pid_t child : children) {
        int status = -1;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = Open("software\\race");
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kValues; ++i) {
            const std::string name = "p" + std::to_string(c) + "_" + std::to_string(i);
            const DWORD v = static_cast<DWORD>(c * 1000 + i);
            EXPECT_EQ((std::pair<DWORD, std::string>{REG_DWORD, std::string(reinterpret_cast<const char*>(&v), 4)}),
                      Query(key, name.c_str()))
                << name;
        }
    EXPECT_EQ(0, RegCloseKey(key));
    // Only the registry and its lock file may remain. Any other name, such as that of a temporary
    // file left by a write, fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_TRUE(entry.path().filename() == "registry.reg" || entry.path().filename() == "registry.reg.lock")
            << "left behind: " << entry.path();
}

TEST_F(RegistryTest, HandlesAccessAndDeletionCodes) {
    HKEY parent = Create("software\\zudavedezor");
    // This handle and readOnly refer to the same key, so deleting the key must be noticed through
    // both.
    HKEY alias = Create("software\\zudavedezor\\TESTDB");
    HKEY readOnly = Open("software\\zudavedezor\\TESTDB", KEY_READ);
    HKEY closed = Open("software");
    ASSERT_EQ(0, RegCloseKey(closed));
    // A predefined root other than HKEY_LOCAL_MACHINE. It answers 6, ERROR_INVALID_HANDLE, just as
    // a handle that has been closed does.
    HKEY other = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
    const DWORD one = 1;
    const BYTE* data = reinterpret_cast<const BYTE*>(&one);
    HKEY out = nullptr;
    DWORD size = 0;
    // The cases form one sequence and must keep their order. The parent cannot be deleted while
    // TESTDB exists (5), TESTDB then goes, later use of its handles gives 1018, and only then is
    // the parent listed empty and deleted.
    struct Case {
        const char* what;
        std::function<LSTATUS()> call;
        DWORD code;
    } cases[] = {
        {"open on a closed key", [&] { return RegOpenKeyExA(closed, "", 0, KEY_READ, &out); }, 6},
        {"open on another root", [&] { return RegOpenKeyExA(other, "software", 0, KEY_READ, &out); }, 6},
        {"close twice", [&] { return RegCloseKey(closed); }, 6},
        {"set without KEY_SET_VALUE", [&] { return RegSetValueExA(readOnly, "v", 0, REG_DWORD, data, 4); }, 5},
        {"volatile key",
         [&] {
             return RegCreateKeyExA(HKEY_LOCAL_MACHINE, "v", 0, "", REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &out,
                                    nullptr);
         },
         87},
        {"line break in a value name", [&] { return RegSetValueExA(alias, "a\nb", 0, REG_DWORD, data, 4); }, 87},
        {"line break in a key name",
         [&] { return RegCreateKeyExA(parent, "a\rb", 0, "", 0, KEY_WRITE, nullptr, &out, nullptr); }, 87},
        {"delete a key with subkeys", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\zudavedezor"); }, 5},
        {"delete the root", [&] { return RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""); }, 5},
        {"delete the alias", [&] { return RegDeleteKeyA(parent, "testdb"); }, 0},
        {"delete it again", [&] { return RegDeleteKeyA(parent, "TESTDB"); }, 2},
        {"query the deleted key", [&] { return RegQueryValueExA(readOnly, "v", nullptr, nullptr, nullptr, &size); },
         1018},
        {"set on the deleted key", [&] { return RegSetValueExA(alias, "v", 0, REG_DWORD, data, 4); }, 1018},
        {"open below the deleted key", [&] { return RegOpenKeyExA(alias, "", 0, KEY_READ, &out); }, 1018},
        {"close the deleted key", [&] { return RegCloseKey(alias); }, 0},
        {"the parent is listed empty",
         [&] {
             char n[8];
             DWORD l = 8;
             return RegEnumKeyExA(parent, 0, n, &l, nullptr, nullptr, nullptr, nullptr);
         },
         259},
        {"delete the parent through itself", [&] { return RegDeleteKeyA(parent, ""); }, 0},
        {"enumerate the deleted parent",
         [&] {
             char n[8];
             DWORD l = 8;
             return RegEnumKeyExA(parent, 0, n, &l, nullptr, nullptr, nullptr, nullptr);
         },
         1018},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<LSTATUS>(c.code), c.call()) << c.what;
    // A handle to a deleted key still has to be closed, and closing it succeeds; so does closing
    // the predefined root, which was not opened by the test.
    EXPECT_EQ(0, RegCloseKey(readOnly));
    EXPECT_EQ(0, RegCloseKey(parent));
    EXPECT_EQ(0, RegCloseKey(HKEY_LOCAL_MACHINE));
}

TEST_F(RegistryTest, AKeyDeletedByAnotherProcessAnswers1018) {
    HKEY key = Create("software\\gone");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child works on the same file through the registry it inherited, and exits at once with 0
    // if the deletion succeeded.
    if (child == 0) _exit(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "software\\gone") != 0);
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The value "v" was not set at any time, yet the answer is 1018 and not 2: the deleted key is
    // noticed before the value is looked up.
    EXPECT_EQ(static_cast<LSTATUS>(ERROR_KEY_DELETED), RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, RegCloseKey(key));
}

TEST_F(RegistryTest, EveryCallAnswersThePlannedFaultAndLeavesTheLastError) {
    Put("REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=dword:1\n[HKEY_LOCAL_MACHINE\\k\\s]\n");
    HKEY key = Open("k", KEY_ALL_ACCESS);
    HKEY out = nullptr;
    char name[16];
    DWORD len = sizeof name, size = 4, value = 0;
    // The names are the strings by which a FaultPlan picks its call, so each must match the
    // function in its lambda.
    const struct {
        const char* function;
        std::function<LSTATUS()> call;
    } calls[] = {
        {"RegOpenKeyExA", [&] { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "k", 0, KEY_READ, &out); }},
        {"RegCreateKeyExA", [&] { return RegCreateKeyExA(key, "n", 0, "", 0, KEY_WRITE, nullptr, &out, nullptr); }},
        {"RegQueryValueExA",
         [&] { return RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size); }},
        {"RegSetValueExA", [&] { return RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4); }},
        {"RegEnumKeyExA", [&] { return RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr); }},
        {"RegEnumValueA", [&] { return RegEnumValueA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr); }},
        {"RegDeleteValueA", [&] { return RegDeleteValueA(key, "v"); }},
        {"RegDeleteKeyA", [&] { return RegDeleteKeyA(key, "s"); }},
        {"RegCloseKey", [&] { return RegCloseKey(key); }},
    };
    const std::string before = Get();
    for (const auto& c : calls) {
        // A new plan for each round, limited to one call, so no fault carries over to the next
        // function.
        FaultPlan plan;
        FaultPlan::Fail(c.function, ERROR_CANTWRITE).Times(1);
        SetLastError(77);
        EXPECT_EQ(static_cast<LSTATUS>(ERROR_CANTWRITE), c.call()) << c.function;
        EXPECT_EQ(77u, GetLastError()) << c.function;
    }
    // The unchanged text proves that a faulted set, create or delete was not carried out. The
    // faulted RegCloseKey left the handle open as well, which the calls below rely on.
    EXPECT_EQ(before, Get());
    // The predicate sees the value name.
    FaultPlan plan;
    // Without Times the fault is limited by the predicate alone: "timeout" is refused with 5,
    // while "server" goes through on the same handle.
    FaultPlan::Fail("RegSetValueExA", ERROR_ACCESS_DENIED).When([](std::string_view n) { return n == "timeout"; });
    EXPECT_EQ(5, RegSetValueExA(key, "timeout", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4));
    EXPECT_EQ(0, RegSetValueExA(key, "server", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4));
    EXPECT_EQ(0, RegCloseKey(key));
}

TEST_F(RegistryTest, AReadOnlyFileCanBeReadButNotWritten) {
    const std::string text = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\k]\n\"v\"=\"x\"\n";
    Put(text);
    ASSERT_EQ(0, chmod(file_.c_str(), 0444));
    // Opening with full access succeeds although the file cannot be written; the refusal comes
    // with the first call that has to write, as ERROR_ACCESS_DENIED (5).
    HKEY key = Open("k", KEY_ALL_ACCESS);
    EXPECT_EQ((std::pair<DWORD, std::string>{REG_SZ, std::string("x") + '\0'}), Query(key, "v"));
    EXPECT_EQ(5, RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2));
    HKEY created = nullptr;
    EXPECT_EQ(5, RegCreateKeyExA(key, "n", 0, "", 0, KEY_WRITE, nullptr, &created, nullptr));
    // The refused set and create must leave the text as it was.
    EXPECT_EQ(text, Get());
    EXPECT_EQ(0, RegCloseKey(key));
}
