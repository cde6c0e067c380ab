/*
 * Checks how DbDescError maps a code to a text resource, tells errors from ordinary answers and
 * builds its message. Texts come from string resources that a test supplies, with %1 replaced by
 * an argument; socket codes combine a system text with a resource. The last socket message stays
 * in a shared buffer, so the order of those calls matters.
 */
#include "DbDescError.h"

#include "winapi/testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

using winapi::OwnModule;
using winapi::ScopedResources;

DbDescError Error(int32_t code, StrVector args = StrVector())
{
    return DbDescError(code, SourceLocation("GenModules/KorCliStl/DbDesc", "NULL", 1), args, nullptr);
}

TEST(DbDescError, TextIds)
{
    // Known codes are shifted by a fixed amount: 2003 + 20000 = 22003 and 10002 + 13000 = 23002.
    // Codes outside both ranges, such as 2046 or 10074, share text 23044.
    struct { int32_t code; uint16_t id; } cases[] = {
        {10002, 23002}, {10073, 23073}, {10000, 23000}, {2003, 22003}, {2045, 22045},
        {0, 23044},     {2046, 23044},  {9999, 23044},  {10074, 23044}, {-5, 23044}, {5000, 23044},
    };
    for (auto& c : cases)
        EXPECT_EQ(DbDescError::TextIdOf(c.code), c.id) << c.code;
}

TEST(DbDescError, IsErrorFollowsTheFixedList)
{
    std::set<int32_t> listed = {10001, 10003, 10004, 10039, 10055, 10057, 10065, 10070};
    for (int32_t c = 10006; c <= 10018; ++c)
        listed.insert(c);
    for (int32_t c = 10021; c <= 10037; ++c)
        listed.insert(c);
    for (int32_t c = 10042; c <= 10053; ++c)
        listed.insert(c);
    // 8 single codes and ranges of 13, 17 and 12 make 50, which catches a slip in the list above.
    ASSERT_EQ(listed.size(), 50u);
    for (int32_t c = 10000; c <= 10073; ++c)
        EXPECT_EQ(Error(c).IsError(), listed.count(c) != 0) << c;
    // Outside 10000 to 10073 the list does not matter: these codes count as errors, negative ones
    // included.
    for (int32_t c : {2003, 2045, 2046, 9999, 10074, -5, -20000, -20001, -20061, INT32_MIN})
        EXPECT_TRUE(Error(c).IsError()) << c;
    for (int32_t c : {0, 10002, 10005, 10020, 10038, 10040, 10054, 10067, 10068, 10069, 10073})
        EXPECT_FALSE(Error(c).IsError()) << c;
}

TEST(DbDescError, MessagesFromResources)
{
    ScopedResources res({{OwnModule(),
                          {{23038, "Missing function %1"}, {22003, "Field %1 not found"}, {24051, " (socket)"}}}});
    EXPECT_STREQ(Error(10038, StrVector() << "pfDelBlob").what(), "Missing function pfDelBlob");
    EXPECT_STREQ(Error(2003, StrVector() << "T.F").what(), "Field T.F not found");

    // A socket code is the negated system number less 10000, so -20061 stands for 10061. INT32_MIN
    // + 10000 still fits and gives -2147473648.
    EXPECT_STREQ(Error(-20061).what(),
                 "No connection could be made because the target machine actively refused it.\r\n (socket) "
                 "WSA-10061.");
    EXPECT_STREQ(Error(-29999).what(), "Unknown WSA error!  (socket) WSA-19999.");
    EXPECT_STREQ(Error(INT32_MIN).what(), "Unknown WSA error!  (socket) WSA-2147473648.");
    // The message lives in the shared buffer until the next socket message.
    EXPECT_STREQ(DbDescErrorBuffer(), "Unknown WSA error!  (socket) WSA-2147473648.");
    // A Hungarian locale gets the English text on the retry with language 0.
    EXPECT_STREQ(Error(-20061).GetMessage("HUN"),
                 "No connection could be made because the target machine actively refused it.\r\n (socket) "
                 "WSA-10061.");
}

TEST(DbDescError, EmptyTextFallsBackToTheBaseMessage)
{
    ScopedResources res({{OwnModule(), {{23002, ""}}}});
    DbDescError e = Error(10002, StrVector() << "T");
    std::string text = e.what();
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find("T"), std::string::npos);
}

}  // namespace
