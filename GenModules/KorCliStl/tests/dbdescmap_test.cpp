// The map of open databases against a store as a server holds it.
#include "ConnFixture.h"
#include "DbDescMap.h"

#include <gtest/gtest.h>

namespace {

using MapTest = ConnFixture;

TEST_F(MapTest, OpensEveryDatabaseOfTheTablespace)
{
    uint64_t before = OutstandingBlocks();
    DbDescMap map;
    map.SetHandler(DemoHandler());
    ASSERT_TRUE(map.OpenAllDbs(0));
    ASSERT_EQ(map.GetCount(), 2);
    const DbDesc& app = map.GetDbDescAt(0);
    EXPECT_STREQ(app.GetDbName(), "APPRIGHT");
    EXPECT_EQ(app.GetDbNumber(), 20);
    EXPECT_EQ(std::vector<int32_t>(app.version, app.version + 4), (std::vector<int32_t>{1, 0, 0, 0}));
    EXPECT_STREQ(map.GetDbDescAt(1).GetDbName(), "SYSDB");
    EXPECT_EQ(map.GetDbDescAt(1).GetDbNumber(), 19);
    Raised r = Catch([&] { map.GetDbDescAt(2); });
    EXPECT_EQ(r.code, 2000);
    EXPECT_EQ(r.args, std::vector<std::string>{"index: 2"});
    EXPECT_EQ(&map.GetDbDesc("AppRight"), &map.GetDbDescAt(0));

    SqlInfo name = map.GetDbDesc("appright").GetSqlInfo("COMMANDS", "CMD_NAME");
    EXPECT_EQ(name.sqlType, 1u);
    EXPECT_EQ(name.sqlLength, 80);
    EXPECT_EQ(name.sqlPrecision, 0);
    EXPECT_EQ(name.flag, 0);
    EXPECT_EQ(map.GetDbDesc("appright").GetSqlInfo("COMMANDS", "CMD_ID").sqlType, 8u);
    EXPECT_EQ(OutstandingBlocks(), before);
}

}  // namespace
