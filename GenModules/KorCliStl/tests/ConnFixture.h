#pragma once
// A store as a server holds it for the connection tests: SYSDB, APPRIGHT with
// its demo rows, accounts with and without "dbuser" rows, and a TABLESPACE row
// that names no database. Log-ons go through the raw entries.
#include "ClientFixture.h"
#include "RdzTable.h"
#include "TablesFixture.h"

#include "winapi/testing.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The connection's handler creation, counted where a test wraps it.
using CreateFn = decltype(FunctionLoader::pfCreateDbHandler);
inline CreateFn g_realCreate = nullptr;
inline int g_created = 0;
inline int32_t CountingCreate(int32_t* h)
{
    ++g_created;
    return g_realCreate(h);
}

class ConnFixture : public ClientFixture {
protected:
    static constexpr int32_t kSysDb = 19;
    static constexpr int32_t kAppDb = 20;
    static constexpr int32_t kOneUserId = 5;

    void SetUp() override
    {
        char tmpl[] = "/tmp/korconn-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("RADIZURO_DATA", dir_.c_str(), 1);
        Admin("init");
        ASSERT_NO_FATAL_FAILURE(PrintSchema("appright"));
        ASSERT_NO_FATAL_FAILURE(PrintSchema("appright-demo"));
        Admin("load " + dir_ + "/appright.xml " + dir_ + "/appright-demo.xml");
        const std::string it = " --iterations 1000";
        Admin("add-user DEMO DEMO 1" + it);
        Admin("add-user OFF OFF 2 --disabled" + it);
        Admin("add-account GHOST GHOST" + it);
        Admin("add-account OFFDB OFFDB" + it);
        Admin("add-dbuser OFFDB OFFDB 3 --disabled");
        Admin("add-account MIS MIS" + it);
        Admin("add-dbuser MIS OTHER 4");
        Admin("add-account ONE ONE" + it);
        Admin("add-dbuser ONE ONE " + std::to_string(kOneUserId));
        Admin("add-account ADMIN ADMIN --admin" + it);
        LoadRows("ghost.xml", R"(<database name="SYSDB"><table name="TABLESPACE">)"
                              R"(<row NAME="GHOST" DBID="77"/></table></database>)");
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(MarkOneEnabledAsText());
    }

    void TearDown() override
    {
        for (int32_t h : logons_)
            Functions().pfFreeDbHandler(h);
        logons_.clear();
        ClientFixture::TearDown();
    }

    // A rows file (or schema) loaded into the store.
    void LoadRows(const std::string& name, const std::string& xml)
    {
        std::ofstream(dir_ + "/" + name) << xml;
        Admin("load " + dir_ + "/" + name);
    }

    // A handler logged on through the raw entries; freed at tear-down.
    int32_t LogOn(const char* user, const char* password)
    {
        FunctionLoader& f = Functions();
        int32_t h = 10014;
        EXPECT_EQ(f.pfCreateDbHandler(&h), 0);
        RdzLogonRec rec{};
        rec.size = sizeof rec;
        rec.version = 4;
        std::snprintf(rec.user, sizeof rec.user, "%s", user);
        std::snprintf(rec.password, sizeof rec.password, "%s", password);
        std::snprintf(rec.server, sizeof rec.server, "%s", "local");
        EXPECT_EQ(f.pfInitUserEx(h, &rec), 0) << user;
        logons_.push_back(h);
        return h;
    }

    // The demo account logged on, as the connection leaves it after a log-on.
    int32_t DemoHandler()
    {
        if (demo_ == 10014)
            demo_ = LogOn("DEMO", "DEMO");
        return demo_;
    }

    // Blocks of the library handed out and not released.
    static uint64_t OutstandingBlocks()
    {
        auto fn = reinterpret_cast<RdzTest_OutstandingBlocks_fn>(
            reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_OutstandingBlocks")));
        uint64_t blocks = 0;
        EXPECT_NE(fn, nullptr);
        if (fn)
            fn(&blocks, nullptr);
        return blocks;
    }

    // A described database over a handler (the database opened first).
    static void DescribeRaw(int32_t h, int32_t number, const char* name, DbDesc& into, DbDesc* sysdb = nullptr)
    {
        FunctionLoader& f = Functions();
        int32_t status = f.pfOpenDbExA(h, number, "", 0);
        ASSERT_TRUE(status == 0 || status == 10020) << status;
        void* image = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(f.pfGetDbDescription(h, number, &image, &length), 0);
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        ASSERT_EQ(f.pfFreePtr(image), 0);
        ASSERT_EQ(into.Init(bytes.data(), length, name, number, sysdb), 0);
        into.SetHandler(h);
    }

    // The TestDb key with the given values in place of the machine's registry.
    void UseRegistry(const std::string& values)
    {
        registry_.reset();
        std::ofstream(dir_ + "/registry.reg") << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\software\\zudavedezor\\TestDb]\n" << values;
        registry_ = std::make_unique<winapi::ScopedRegistry>(dir_ + "/registry.reg");
    }

    int32_t demo_ = 10014;
    std::unique_ptr<winapi::ScopedRegistry> registry_;
    std::vector<int32_t> logons_;

private:
    void PrintSchema(const std::string& which)
    {
        std::string cmd = std::string(RADIZURO_ADMIN) + " print-schema " + which + " > " + dir_ + "/" + which + ".xml";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    // ONE's "dbuser" row gets ENABLED '1' (0x31), which is no enabled flag;
    // SYSDB rows are written by an admin account only.
    void MarkOneEnabledAsText()
    {
        int32_t admin = LogOn("ADMIN", "ADMIN");
        DbDesc sysdb;
        ASSERT_NO_FATAL_FAILURE(DescribeRaw(admin, kSysDb, "SYSDB", sysdb));
        RdzTable users(&sysdb, "DBUSER");
        users.FieldByName("USERID").SetLong(kOneUserId);
        ASSERT_TRUE(users.FindRec("USERID"));
        users.FieldByName("ENABLED").SetChar('1');
        ASSERT_TRUE(users.ModRec(true));
    }
};
