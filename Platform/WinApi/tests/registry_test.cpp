#include "winapi/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

using namespace winapi;

namespace {

HKEY Open(const char* path, REGSAM sam = KEY_READ) {
    HKEY key = nullptr;
    EXPECT_EQ(0, RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, sam, &key)) << path;
    return key;
}

HKEY Create(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(0, RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, "", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                 nullptr, &key, disposition))
        << path;
    return key;
}

// The value's type and bytes; the answer's code in *code.
std::pair<DWORD, std::string> Query(HKEY key, const char* name, LSTATUS* code = nullptr) {
    BYTE buf[600];
    DWORD size = sizeof buf, type = 0xFFFF;
    const LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, buf, &size);
    if (code) *code = rc;
    if (rc != 0) return {0xFFFF, std::string()};
    return {type, std::string(reinterpret_cast<char*>(buf), size)};
}

void Set(HKEY key, const char* name, DWORD type, const std::string& bytes) {
    EXPECT_EQ(0, RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size())))
        << name;
}

std::vector<std::string> Subkeys(HKEY key) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[260];
        DWORD len = sizeof name;
        const LSTATUS rc = RegEnumKeyExA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        EXPECT_EQ(0, rc);
        if (rc != 0) break;
        names.emplace_back(name, len);
    }
    return names;
}

// A registry file of the test's own in a fresh directory.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kor-reg-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
        file_ = dir_ + "/registry.reg";
        reg_ = std::make_unique<ScopedRegistry>(file_);
    }
    void TearDown() override {
        reg_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void Put(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
    std::string Get() const {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string dir_, file_;
    std::unique_ptr<ScopedRegistry> reg_;
};

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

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
    HKEY key = Open("software\\forms", KEY_ALL_ACCESS);
    ExpectForms(key, "read");

    // Values enumerate in the file's order.
    char name[260];
    DWORD len = sizeof name, type = 0;
    ASSERT_EQ(0, RegEnumValueA(key, 2, name, &len, nullptr, &type, nullptr, nullptr));
    EXPECT_EQ("dw", std::string(name, len));
    EXPECT_EQ(REG_DWORD, type);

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
    HKEY key = Open("SOFTWARE\\ZUDAVEDEZOR\\TESTDB\\", KEY_ALL_ACCESS);
    EXPECT_EQ((std::pair<DWORD, std::string>{REG_SZ, std::string("local") + '\0'}), Query(key, "SERVER"));
    Set(key, "Server", REG_SZ, std::string("remote") + '\0');
    EXPECT_EQ(0, RegCloseKey(key));

    DWORD how = 0;
    key = Create("Software\\ZUDAVEDEZOR\\testdb\\\\Sub", &how);
    EXPECT_EQ(REG_CREATED_NEW_KEY, how);
    EXPECT_EQ(0, RegCloseKey(key));
    key = Create("software\\zudavedezor\\TESTDB\\SUB", &how);
    EXPECT_EQ(REG_OPENED_EXISTING_KEY, how);
    EXPECT_EQ(0, RegCloseKey(key));

    const std::string text = Get();
    EXPECT_NE(std::string::npos, text.find("[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb]\n\"server\"=\"remote\"\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb\\Sub]\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("SUB")) << text;
}
