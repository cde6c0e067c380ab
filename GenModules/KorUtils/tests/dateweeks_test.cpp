/*
 * Checks weekday numbers, week numbers, the first date of a week, and day and month names. A mode
 * picks the day that starts the week: 0 Monday, 1 Sunday, 2 the system locale, 3 the user locale.
 * A rule picks week 1: 0 the week holding 1 January, 1 the first full week, 2 the first with at
 * least four days, while 3 and 4 ask the locales.
 */
#include <string>
#include <vector>

#include "DateFixture.h"
#include "Raised.h"

using namespace korDate;

TEST_F(DatesTest, Weekdays) {
    struct Case {
        int32_t date;
        // Weekdays run from 1 to 7 in both countings, so a Sunday is 7 in the first and 1 in the
        // second.
        int16_t monday, sunday;
    };
    const Case cases[] = {
        {18000101, 3, 4}, {20210225, 4, 5}, {17991231, 2, 3}, {10101, 1, 2}, {99991231, 5, 6}, {20210228, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(DayOfWeekMonday(KorDateDataType(c.date)), c.monday);
        EXPECT_EQ(DayOfWeek(KorDateDataType(c.date), 0), c.monday);
        EXPECT_EQ(DayOfWeek(KorDateDataType(c.date), 1), c.sunday);
        // The system default is en-US, whose week starts on Sunday.
        EXPECT_EQ(DayOfWeek(KorDateDataType(c.date), 2), c.sunday);
        EXPECT_EQ(DayOfWeekSunday(KorDateDataType(c.date)), c.sunday);
    }
    // An invalid date gives -1 whatever the mode, even for 9, which is no known mode.
    for (int32_t mode : {0, 1, 2, 3, 9}) EXPECT_EQ(DayOfWeek(KorDateDataType(20210230), mode), -1);
    // 1 January 2021 is a Friday, so its week began on Monday of the year before.
    EXPECT_EQ(FirstDayOfWeek(KorDateDataType(20210101), 0).date, 20201228);
}

TEST(Weeks, UserLocaleStartsTheWeek) {
    DateEnvironment env({winapi::LocaleEnUs(), winapi::LocaleHuHu()}, 0x040E);  // Monday first
    // The user locale is Hungarian while the system locale stays en-US, so modes 3 and 2 number
    // the same Sunday differently.
    EXPECT_EQ(DayOfWeek(KorDateDataType(20210228), 3), 7);
    EXPECT_EQ(DayOfWeek(KorDateDataType(20210228), 2), 1);
}

TEST_F(DatesTest, WeekNumbersOfTheYearEnds) {
    struct Case {
        int16_t year;
        int16_t first[2][3], last[2][3];  // [mode][rule]
    };
    // The days before the first week count as week 0. In 2015, 1 January is a Thursday: four days
    // remain in a Monday week, so rule 2 calls it week 1, but a Sunday week has just three left
    // and gives 0.
    const Case cases[] = {
        {2018, {{1, 1, 1}, {1, 0, 1}}, {{53, 53, 53}, {53, 52, 53}}},
        {2019, {{1, 0, 1}, {1, 0, 1}}, {{53, 52, 53}, {53, 52, 53}}},
        {2020, {{1, 0, 1}, {1, 0, 1}}, {{53, 52, 53}, {53, 52, 53}}},
        {2015, {{1, 0, 1}, {1, 0, 0}}, {{53, 52, 53}, {53, 52, 52}}},
        {2021, {{1, 0, 0}, {1, 0, 0}}, {{53, 52, 52}, {53, 52, 52}}},
        {2022, {{1, 0, 0}, {1, 0, 0}}, {{53, 52, 52}, {53, 52, 52}}},
        {2017, {{1, 0, 0}, {1, 1, 1}}, {{53, 52, 52}, {53, 53, 53}}},
    };
    for (const Case& c : cases) {
        for (int32_t mode = 0; mode < 2; ++mode) {
            for (int32_t rule = 0; rule < 3; ++rule) {
                SCOPED_TRACE(std::to_string(c.year) + " mode " + std::to_string(mode) + " rule " +
                             std::to_string(rule));
                EXPECT_EQ(WeekOfYear(KorDateDataType(c.year * 10000 + 101), rule, mode), c.first[mode][rule]);
                EXPECT_EQ(WeekOfYear(KorDateDataType(c.year * 10000 + 1231), rule, mode), c.last[mode][rule]);
            }
        }
    }
    // This Monday belongs to week 1 of 2025 under ISO 8601, but the numbering here stays within
    // the date's own year and counts on to 53.
    EXPECT_EQ(WeekOfYear(KorDateDataType(20241230), 2, 0), 53);
    EXPECT_EQ(WeekOfYear(KorDateDataType(20210104), 0, 0), 2);
    EXPECT_EQ(WeekOfYear(KorDateDataType(20210104), 2, 0), 1);
    // 3 January 2021 is a Sunday before the first full week, hence week 0.
    EXPECT_EQ(WeekOfYear(KorDateDataType(20210103), 1, 0), 0);
    // Rules 3 and 4 follow the locales, whose rule is 2.
    EXPECT_EQ(WeekOfYear(KorDateDataType(20211231), 3, 0), 52);
    EXPECT_EQ(WeekOfYear(KorDateDataType(20211231), 4, 0), 52);
}

TEST_F(DatesTest, DateOfWeekAndItsErrors) {
    KorDateDataType out(11111111);
    // Under rule 2 week 1 starts on 4 January, under rule 0 on the Monday before 1 January. Week 0
    // of rule 2 is the week just before its week 1, so it gives that same Monday.
    ASSERT_TRUE(DateOfWeek(out, 2021, 1, 2, 0, true, true));
    EXPECT_EQ(out.date, 20210104);
    ASSERT_TRUE(DateOfWeek(out, 2021, 1, 0, 0, true, true));
    EXPECT_EQ(out.date, 20201228);
    ASSERT_TRUE(DateOfWeek(out, 2021, 0, 2, 0, true, true));
    EXPECT_EQ(out.date, 20201228);

    // Under rule 2 the year 2021 ends in week 52, so week 53 is refused.
    auto e = Raised<KorExceptDateTime>([&] { DateOfWeek(out, 2021, 53, 2, 0, false, true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 664);
    EXPECT_EQ(e->GetErrPos().file, "");
    EXPECT_EQ(Args(*e), std::vector<std::string>{"2021: (0-0): 52"});
    EXPECT_FALSE(DateOfWeek(out, 2021, 53, 2, 0, false, false));
    EXPECT_FALSE(DateOfWeek(out, 2021, 0, 0, 0, true, false));  // below week 1 of rule 0
    // The refused requests left the earlier result in place.
    EXPECT_EQ(out.date, 20201228);

    for (int32_t rule : {5, -1}) {
        // A rule outside 0 to 4 raises even though the last argument is false.
        auto bad = Raised([&] { FirstWeekCounts(rule, 0, false); });
        ASSERT_TRUE(bad.has_value());
        EXPECT_EQ(bad->GetErrorCode(), 18);
        EXPECT_EQ(bad->GetErrPos().file, "GenModules\\KorUtils\\KorDateUtils");
        EXPECT_EQ(bad->GetErrPos().line, 1825);
        EXPECT_EQ(Args(*bad), std::vector<std::string>{"FirstWeek (0-4): " + std::to_string(rule)});
    }
}

TEST_F(DatesTest, DayAndMonthNames) {
    EXPECT_EQ(DayName(KorDateDataType(20210225), true), "Thursday");
    EXPECT_EQ(DayName(KorDateDataType(20210301), false), "Mon");
    // Invalid and null dates give an empty name instead of an error.
    EXPECT_EQ(DayName(KorDateDataType(20210230), true), "");
    EXPECT_EQ(MonthName(KorDateDataType(20210225), true), "February");
    EXPECT_EQ(MonthName(KorDateDataType(20210225), false), "Feb");
    EXPECT_EQ(MonthName(KorDateDataType(0), true), "");
}
