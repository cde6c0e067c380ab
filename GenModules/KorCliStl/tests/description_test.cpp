/*
 * Runs DbDesc against descriptions served by a live database library, with ClientFixture supplying
 * the connection, the parsed description and the served bytes. The tests check lookups, rebuild
 * the served image byte for byte, repeat that for shipped databases, and check how library
 * statuses become return values or DbDescError.
 */
#include "ClientFixture.h"
#include "DbDescError.h"

#include <cstdlib>

namespace {

using Description = ClientFixture;

TEST_F(Description, ServedImageParsesAndBuildsBackExactly)
{
    EXPECT_EQ(desc_.GetTableId("items"), 10000);
    EXPECT_EQ(desc_.GetTableId("users"), 10002);
    EXPECT_EQ(desc_.GetFieldId("items", "code"), 1);
    EXPECT_EQ(desc_.GetFieldId("orders", "note"), 1002);
    EXPECT_EQ(desc_.GetPrimaryKey(10000), 0);
    EXPECT_STREQ(desc_.GetDbName(), "TESTDB");
    EXPECT_EQ(desc_.GetDbNumber(), 30);
    // A 4-byte field followed by one of 21 bytes.
    EXPECT_EQ(desc_.GetRecLength("users"), 4 + 21);
    std::vector<std::string> comps;
    desc_.GetKeyComponentNames(desc_.GetFieldId("items", "title_id"), comps);
    EXPECT_EQ(comps, (std::vector<std::string>{"TITLE", "ITEM_ID"}));
    EXPECT_EQ(std::string(desc_.FindCompoundKey("items", {"item_id", "title"})), "TITLE_ID");

    uint8_t* built = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(desc_.BuildImage(built, length), 0);
    std::vector<uint8_t> again(built, built + length);
    std::free(built);
    // Compared without any change of case, so the served names must already be in upper case.
    EXPECT_EQ(again, served_);
}

TEST_F(Description, ShippedDatabasesParseAndBuildBack)
{
    std::string appright = dir_ + "/appright.xml";
    // The schema has to be printed to a file and loaded before the loop can open database 20.
    std::string cmd = std::string(RADIZURO_ADMIN) + " print-schema appright > " + appright;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Admin("load " + appright);

    FunctionLoader& f = Functions();
    struct Case {
        int32_t number;
        const char* name;
        const char* table;
        const char* field;
        int32_t fieldId;
        int32_t recLength;
    } cases[] = {
        {19, "sysdb", "dbuser", "userid", 3, 69},
        {19, "sysdb", "tablespace", "dbid", 1001, 52},
        {20, "appright", "commands", "cmdunique", 1010, 161},
        {20, "appright", "icons", "ico_icon", 5003, 4137},
    };
    for (const Case& c : cases) {
        int32_t status = f.pfOpenDbExA(handler_, c.number, "", 0);
        // Status 10020 is accepted as well as 0, and the description is fetched either way.
        ASSERT_TRUE(status == 0 || status == 10020) << status;
        void* image = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(f.pfGetDbDescription(handler_, c.number, &image, &length), 0);
        // Copied first because the library's buffer goes back through pfFreePtr, while the one
        // from BuildImage is released with free.
        std::vector<uint8_t> served(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + length);
        f.pfFreePtr(image);
        DbDesc d;
        ASSERT_EQ(d.Init(served.data(), length, c.name, c.number, nullptr), 0);
        EXPECT_EQ(d.GetFieldId(c.table, c.field), c.fieldId) << c.table;
        EXPECT_EQ(d.GetRecLength(c.table), c.recLength) << c.table;
        uint8_t* built = nullptr;
        uint32_t builtLength = 0;
        ASSERT_EQ(d.BuildImage(built, builtLength), 0);
        EXPECT_EQ(std::vector<uint8_t>(built, built + builtLength), served) << c.name;
        std::free(built);
    }
}

TEST_F(Description, BlobStreamStatuses)
{
    uint32_t length = 5;
    // Pointing data at length gives both outputs known values, so the checks below can tell that
    // status 10073 returns false and leaves them untouched.
    uint8_t* data = reinterpret_cast<uint8_t*>(&length);
    SetFault("ReadBlobStream_16", 10073);
    EXPECT_FALSE(desc_.ReadBlobStream(7, &length, &data));
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(data, reinterpret_cast<uint8_t*>(&length));

    SetFault("ReadBlobStream_16", 10017);
    try {
        desc_.ReadBlobStream(7, &length, &data);
        // Without this, a call that returned normally would skip the handler and the test would
        // pass.
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrorCode(), 10017);
        // The stream number is passed on as the error's only argument.
        EXPECT_EQ(*e.GetArgs(), StrVector() << "7");
    }
    SetFault("ReadBlobStream_16", 0);
    // The library has no blob streams: its own answer is raised with the stream.
    try {
        desc_.CreateBlobStream(3, 1);
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrorCode(), 10021);
        EXPECT_EQ(*e.GetArgs(), StrVector() << "3");
    }
}

TEST_F(Description, CountryTableMissing)
{
    try {
        desc_.GetCountryTable();
        ADD_FAILURE() << "no error";
    } catch (const DbDescError& e) {
        EXPECT_EQ(e.GetErrorCode(), 10050);
        EXPECT_EQ(e.GetErrPos().line, 1123);
    }
}

}  // namespace
