/*
 * Builds a fresh store for each test, logs on to it and describes its database, so that tests
 * start from known rows and leave nothing behind. SetUp runs the admin tool to create, load and
 * give an account to the store, then goes through the function table in a fixed order: create a
 * handler, log on, open the database, fetch its image. The image is turned into desc_, which
 * shares handler_ with the raw calls. Free helpers below capture errors, alter a field's SQL
 * description and insert rows through the same description.
 */
#pragma once
// A temporary store with a test database, logged on through the raw entries
// of the function table, and a description built from its image.
#include "DbDesc.h"
#include "FunctionLoader.h"
#include "winapi/kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// AMOUNT and AMOUNT_U of the first row have the same 32 bits, all set, so signed and unsigned
// reading can be told apart: -1 against 4294967295.
inline const char* kTestSchema = R"(<?xml version="1.0" encoding="windows-1250"?>
<database name="TESTDB" number="30" version="1.2.3.4">
  <table name="ITEMS">
    <field name="ITEM_ID" type="l" key="u"/>
    <field name="CODE" type="c" length="1"/>
    <field name="TITLE" type="c" length="21" key="d"/>
    <field name="QTY" type="s"/>
    <field name="COUNT" type="i"/>
    <field name="AMOUNT" type="l"/>
    <field name="AMOUNT_U" type="l" unsigned="1"/>
    <field name="RATE" type="f"/>
    <field name="PRICE" type="F"/>
    <field name="ADDR" type="d"/>
    <field name="PICTURE" type="l" blob="1"/>
    <key name="TITLE_ID" kind="u" fields="TITLE ITEM_ID"/>
    <row ITEM_ID="1" CODE="A" TITLE="first" QTY="3" AMOUNT="-1" AMOUNT_U="4294967295" PRICE="1.5"/>
    <row ITEM_ID="2" CODE="0x42" TITLE="second" QTY="-2"/>
  </table>
  <table name="ORDERS">
    <field name="ORDER_ID" type="l" key="u"/>
    <field name="ITEM_ID" type="l" key="d"/>
    <field name="NOTE" type="c" length="41"/>
    <row ORDER_ID="10" ITEM_ID="1" NOTE="one"/>
  </table>
  <table name="USERS">
    <field name="ID" type="l" key="u"/>
    <field name="NAME" type="c" length="21"/>
  </table>
  <counter name="TESTDB_ITEMS_NextID" table="ITEMS" field="ITEM_ID"/>
</database>
)";

class ClientFixture : public ::testing::Test {
protected:
    static constexpr int32_t kDb = 30;

    void SetUp() override
    {
        char tmpl[] = "/tmp/korclistl-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("RADIZURO_DATA", dir_.c_str(), 1);
        std::ofstream(dir_ + "/test.xml") << kTestSchema;
        Admin("init");
        Admin("load " + dir_ + "/test.xml");
        Admin("add-account TEST TEST --iterations 1");

        FunctionLoader& f = Functions();
        ASSERT_TRUE(f.IsLoaded());
        ASSERT_EQ(f.pfCreateDbHandler(&handler_), 0);
        RdzLogonRec rec{};
        rec.size = sizeof rec;
        rec.version = 4;
        std::strcpy(rec.user, "TEST");
        std::strcpy(rec.password, "TEST");
        ASSERT_EQ(f.pfInitUserEx(handler_, &rec), 0);
        ASSERT_EQ(f.pfOpenDbExA(handler_, kDb, "", 0), 0);
        void* image = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(f.pfGetDbDescription(handler_, kDb, &image, &length), 0);
        // Copied before the library's block is released, and held as a member so that a test can
        // still examine the served bytes after SetUp.
        served_.assign(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        ASSERT_EQ(f.pfFreePtr(image), 0);
        // The name is given in lower case although the schema says TESTDB; Init is expected to
        // accept it.
        ASSERT_EQ(desc_.Init(served_.data(), length, "testdb", kDb, nullptr), 0);
        desc_.SetHandler(handler_);
    }

    void TearDown() override
    {
        // Faults are cleared first, so that one left by a test does not affect the calls that
        // follow. A library without this export is simply passed over, whereas SetFault fails the
        // test.
        if (auto clear = reinterpret_cast<RdzTest_ClearFaults_fn>(
                reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_ClearFaults"))))
            clear();
        // Zero means that no handler was created here, as when SetUp stopped early or a derived
        // fixture replaced it without calling this one; TearDown runs in both cases.
        if (handler_)
            Functions().pfFreeDbHandler(handler_);
        std::filesystem::remove_all(dir_);
    }

    // The assertion leaves only this function, not its caller. A caller that must not continue has
    // to ask HasFatalFailure(), as TablesFixture does after the base SetUp.
    void Admin(const std::string& args)
    {
        std::string cmd = std::string(RADIZURO_ADMIN) + " --data-dir " + dir_ + " " + args + " >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // The library's fault switch: the export answers status on its next calls.
    static void SetFault(const char* label, int32_t status, int32_t nthCall = 0)
    {
        auto set = reinterpret_cast<RdzTest_SetFault_fn>(
            reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_SetFault")));
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set(label, status, nthCall), 0);
    }

    std::string dir_;
    int32_t handler_ = 0;
    std::vector<uint8_t> served_;
    DbDesc desc_;
};

// ---- helpers of the field, list, option and blob tests ------------------------

#include "DbDescError.h"

#include <vector>

// What a call raised as DbDescError: code 0 when it raised nothing.
struct Thrown {
    int32_t code = 0;
    std::string file;
    int32_t line = 0;
    std::vector<std::string> args;
};

template <typename F>
Thrown RaisedBy(F&& f)
{
    Thrown r;
    try {
        // Exceptions of other types are not caught here and pass on to the test. The details are
        // copied out because the exception object ends with its handler; absent arguments leave
        // args empty.
        f();
    } catch (const DbDescError& e) {
        r.code = e.GetErrorCode();
        r.file = e.GetErrPos().file;
        r.line = e.GetErrPos().line;
        if (e.GetArgs())
            r.args.assign(e.GetArgs()->begin(), e.GetArgs()->end());
    }
    return r;
}

// The SQL description of one field, as the catalogue would give it; fields
// built afterwards copy it.
inline void SetFieldSql(DbDesc& d, const char* table, const char* field, uint32_t sqlType, int16_t sqlLength,
                        int16_t precision = 0)
{
    int32_t id = d.GetFieldId(table, field);
    ASSERT_GE(id, 0) << field;
    // A field id holds the table in its thousands and the field's position in the rest: 1002 means
    // field 2 of table 10001. Adding that table's firstField gives the index into the list of SQL
    // descriptions shared by all tables.
    size_t g = static_cast<size_t>(id % 1000 + d.GetTableDesc(10000 + id / 1000).firstField);
    ASSERT_LT(g, d.GetStruct()->SqlInfos().size());
    SqlInfo& s = d.GetStruct()->SqlInfos()[g];
    s.sqlType = sqlType;
    s.sqlLength = sqlLength;
    s.sqlPrecision = precision;
}

// Inserts the table's record buffer as a new row through the raw entry.
inline void InsertRow(DbDesc& d, const char* table)
{
    void* block = nullptr;
    ASSERT_TRUE(d.CopyRecBuffer(block, table));
    int32_t status = Functions().pfNewRec(d.GetHandler(), d.GetDbNumber(), d.GetTableId(table),
                                          static_cast<uint32_t>(d.GetRecLength(table)), &block);
    // Freed before the status is checked, because a failing ASSERT returns at once and would leave
    // the block allocated.
    std::free(block);
    ASSERT_EQ(status, 0) << table;
}
