#pragma once
// The client fixture with a second test database for the table layer, a
// second log-on and helpers to catch errors and to stand in for entries.
#include "ClientFixture.h"
#include "DbDescError.h"

#include <functional>
#include <string>
#include <vector>

inline const char* kTablesSchema = R"(<?xml version="1.0" encoding="windows-1250"?>
<database name="TDB" number="31" version="1.0.0.0">
  <table name="ITEMS">
    <field name="CODE" type="c" length="21" key="u"/>
    <field name="QTY" type="l"/>
    <field name="FLAG" type="c" length="1"/>
  </table>
  <table name="NAMES">
    <field name="ID" type="l" key="u"/>
    <field name="NAME" type="c" length="21" key="d"/>
    <field name="CODE" type="c" length="11"/>
    <field name="AMOUNT" type="l"/>
    <row ID="1" NAME="ABC" CODE="c1" AMOUNT="2"/>
    <row ID="2" NAME="abc" CODE="c2" AMOUNT="7"/>
    <row ID="3" NAME="XYZ" CODE="c3" AMOUNT="7"/>
    <row ID="4" NAME="MNO" CODE="c4" AMOUNT="5"/>
  </table>
  <table name="NOKEY">
    <field name="VAL" type="l" key="d"/>
  </table>
  <table name="PAIRS">
    <field name="ID" type="l" key="d"/>
    <field name="A" type="l"/>
    <field name="B" type="l"/>
    <key name="AB" kind="u" fields="B A"/>
  </table>
  <table name="BLOBS">
    <field name="ID" type="l" key="u"/>
    <field name="PIC" type="l" blob="1"/>
    <field name="TAG" type="l" key="d"/>
  </table>
</database>
)";

// What a call raised: code, line, arguments and source path (code 0: nothing).
struct Raised {
    int32_t code = 0;
    int32_t line = 0;
    std::vector<std::string> args;
    std::string file;
};

inline Raised Catch(const std::function<void()>& f)
{
    Raised r;
    try {
        f();
    } catch (const DbDescError& e) {
        r.code = e.GetErrorCode();
        r.line = e.GetErrPos().line;
        r.file = e.GetErrPos().file;
        if (e.GetArgs())
            r.args.assign(e.GetArgs()->begin(), e.GetArgs()->end());
    }
    return r;
}

// Puts another function in place of an entry of the function table for the
// scope (null clears the entry).
template <typename Entry>
class ScopedEntry {
public:
    ScopedEntry(Entry& entry, Entry replacement) : entry_(entry), saved_(entry) { entry_ = replacement; }
    ~ScopedEntry() { entry_ = saved_; }
    ScopedEntry(const ScopedEntry&) = delete;
    ScopedEntry& operator=(const ScopedEntry&) = delete;

private:
    Entry& entry_;
    Entry saved_;
};

// A new handler logged on as the test account.
inline int32_t LogOnTest()
{
    FunctionLoader& f = Functions();
    int32_t h = 0;
    EXPECT_EQ(f.pfCreateDbHandler(&h), 0);
    RdzLogonRec rec{};
    rec.size = sizeof rec;
    rec.version = 4;
    std::strcpy(rec.user, "TEST");
    std::strcpy(rec.password, "TEST");
    EXPECT_EQ(f.pfInitUserEx(h, &rec), 0);
    return h;
}

class TablesFixture : public ClientFixture {
protected:
    static constexpr int32_t kTdb = 31;

    void SetUp() override
    {
        ClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::ofstream(dir_ + "/tables.xml") << kTablesSchema;
        Admin("load " + dir_ + "/tables.xml");
        ASSERT_EQ(Functions().pfOpenDbExA(handler_, kTdb, "", 0), 0);
        Describe(handler_, tdesc_);
    }

    void TearDown() override
    {
        for (int32_t h : others_)
            Functions().pfFreeDbHandler(h);
        ClientFixture::TearDown();
    }

    // The test database described over a handler.
    void Describe(int32_t h, DbDesc& into)
    {
        void* image = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(Functions().pfGetDbDescription(h, kTdb, &image, &length), 0);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        ASSERT_EQ(Functions().pfFreePtr(image), 0);
        ASSERT_EQ(into.Init(bytes.data(), length, "TDB", kTdb, nullptr), 0);
        into.SetHandler(h);
    }

    // A second log-on of the same account, with the test database open.
    int32_t LogOnAgain()
    {
        int32_t h = LogOnTest();
        EXPECT_EQ(Functions().pfOpenDbExA(h, kTdb, "", 0), 0);
        others_.push_back(h);
        return h;
    }

    // Rows of a table counted through the raw entries.
    int32_t RawCount(const char* table)
    {
        int32_t n = -1;
        EXPECT_EQ(Functions().pfGetCount(handler_, kTdb, tdesc_.GetTableId(table), &n), 0);
        return n;
    }

    std::string Text(const char* table, const char* field) { return tdesc_.GetFieldText(table, field); }
    void Set(const char* table, const char* field, const std::string& v)
    {
        ASSERT_TRUE(tdesc_.SetFieldText(v, table, field));
    }

    DbDesc tdesc_;
    std::vector<int32_t> others_;
};
