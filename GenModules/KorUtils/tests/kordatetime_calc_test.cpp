/*
 * Checks how KorDateTime calculates: shifts by one unit, adding and subtracting date-shaped
 * amounts, differences between two values, and calendar questions such as the week or day of the
 * year. Values are built from packed decimal numbers, and results are mostly compared as the text
 * that Stored gives. The tests keep different kinds of failure apart: a false return that leaves
 * the value alone, an answer of -1, and a raised KorExceptDateTime whose code and arguments are
 * checked. ZoneScope blocks repeat some calls one hour east of UTC to show which answers follow
 * local time.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "DateClasses.h"

using namespace korDate;

namespace {

// Dates are packed as yyyymmdd and times as hhmmss, so 10101 means 0001-01-01 and 3000 means
// 00:30:00. Leading zeros have to be left off, because C++ would read 003000 as an octal number.
KorDateTime At(int32_t date, int32_t time) { return KorDateTime(KorDateTimeDataType(D(date), time)); }

}  // namespace

TEST_F(ClassesTest, DateTimeShifts) {
    using Op = std::function<bool(KorDateTime&)>;
    struct Case {
        const char* what;
        int32_t date, time;
        Op op;
        bool accepted;
        std::string want;  // when accepted
    };
    // Month and year shifts clamp to the last day of the target month: 2021-01-31 plus one month
    // is 2021-02-28. The accepted range runs from 0001-01-01 to 9999-12-31. From June 2021, 24240
    // months back is 2020 years and lands in year 1, while 24263 months goes past it. INT32_MAX
    // seconds are 24855 days and 03:14:07, hence 2089-01-19. The INT32_MIN rows matter because
    // negating that number does not fit in 32 bits.
    const Case cases[] = {
        {"AddYears(1)", 20200229, 100000, [](auto& v) { return v.AddYears(1); }, true, "20210228 100000"},
        {"SubYears(4)", 20200229, 100000, [](auto& v) { return v.SubYears(4); }, true, "20160229 100000"},
        {"AddMonths(1)", 20210131, 0, [](auto& v) { return v.AddMonths(1); }, true, "20210228 000000"},
        {"AddMonths(-1)", 20210331, 0, [](auto& v) { return v.AddMonths(-1); }, true, "20210228 000000"},
        {"SubHours(1)", 20210101, 3000, [](auto& v) { return v.SubHours(1); }, true, "20201231 233000"},
        {"AddSeconds(3600)", 20210101, 3000, [](auto& v) { return v.AddSeconds(3600); }, true, "20210101 013000"},
        {"AddMinutes(-31)", 20210101, 3000, [](auto& v) { return v.AddMinutes(-31); }, true, "20201231 235900"},
        {"AddHours(1) at the end", 99991231, 220000, [](auto& v) { return v.AddHours(1); }, true,
         "99991231 230000"},
        {"SubMonths(24240)", 20210615, 0, [](auto& v) { return v.SubMonths(24240); }, true, "00010615 000000"},
        {"AddYears(1) at 9998", 99981231, 0, [](auto& v) { return v.AddYears(1); }, true, "99991231 000000"},
        {"AddSeconds(INT32_MAX)", 20210101, 0, [](auto& v) { return v.AddSeconds(INT32_MAX); }, true,
         "20890119 031407"},
        // Refused: the result would leave the calendar.
        {"AddMonths(12)", 99990615, 0, [](auto& v) { return v.AddMonths(12); }, false, ""},
        {"AddMonths(6)", 99990715, 0, [](auto& v) { return v.AddMonths(6); }, false, ""},
        {"AddHours(1)", 99991231, 230000, [](auto& v) { return v.AddHours(1); }, false, ""},
        {"AddYears(1)", 99990301, 0, [](auto& v) { return v.AddYears(1); }, false, ""},
        {"SubYears(1)", 10601, 0, [](auto& v) { return v.SubYears(1); }, false, ""},
        {"SubSeconds(1)", 10101, 0, [](auto& v) { return v.SubSeconds(1); }, false, ""},
        {"SubDays(1)", 10101, 0, [](auto& v) { return v.SubDays(1); }, false, ""},
        {"AddDays(-1)", 10101, 0, [](auto& v) { return v.AddDays(-1); }, false, ""},
        {"SubMonths(1)", 10115, 0, [](auto& v) { return v.SubMonths(1); }, false, ""},
        {"SubMonths(24263)", 20210615, 0, [](auto& v) { return v.SubMonths(24263); }, false, ""},
        {"AddMonths(-24263)", 20210615, 0, [](auto& v) { return v.AddMonths(-24263); }, false, ""},
        {"AddDays(INT32_MAX)", 20210615, 0, [](auto& v) { return v.AddDays(INT32_MAX); }, false, ""},
        {"SubDays(INT32_MIN)", 20210615, 0, [](auto& v) { return v.SubDays(INT32_MIN); }, false, ""},
        {"SubHours(INT32_MIN)", 20210615, 0, [](auto& v) { return v.SubHours(INT32_MIN); }, false, ""},
        {"SubMinutes(INT32_MAX)", 20210615, 0, [](auto& v) { return v.SubMinutes(INT32_MAX); }, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched<KorDateTime> v(KorDateTimeDataType(D(c.date), c.time));
        const std::string before = Stored(v);
        // Cleared after construction so that the count covers the shift alone.
        v.changes = 0;
        EXPECT_EQ(c.op(v), c.accepted);
        EXPECT_EQ(Stored(v), c.accepted ? c.want : before);
        // An accepted shift reports one change however many fields it moves, and a refused one
        // reports none.
        EXPECT_EQ(v.changes, c.accepted ? 1 : 0);
    }
}

TEST_F(ClassesTest, DateTimeAmountsAndComparisons) {
    KorDateTime v = At(20210131, 100000);
    // The amount is read field by field as 1 year, 1 month, 1 day and 01:01:01. 2021-01-31 becomes
    // day 32 of February 2022, which rolls over to 4 March. Subtracting the same amount gives 3
    // February and not 31 January, so the two operators are not inverses.
    v += At(10101, 10101);
    EXPECT_EQ(Stored(v), "20220304 110101");
    v -= At(10101, 10101);
    EXPECT_EQ(Stored(v), "20210203 100000");
    const KorDateTime start = At(20200131, 0);
    // Here the amount is one month with no days. Unlike += above, binary + lets the day 31 stand
    // in February, so the sum can be a date that does not exist; taking the month off again
    // restores the start.
    const KorDateTime sum = start + At(100, 0);
    EXPECT_EQ(Stored(sum), "20200231 000000");  // no clamping
    EXPECT_EQ(Stored(start), "20200131 000000");
    EXPECT_EQ(Stored(sum - At(100, 0)), "20200131 000000");

    // The third argument is the leap flag, and equality ignores it.
    const KorDateTime leap(KorDateTimeDataType(20200229, 0, 1)), plain(KorDateTimeDataType(20200229, 0, 0));
    EXPECT_TRUE(leap == plain);
    EXPECT_TRUE(KorDateTime() < At(10101, 0));
    const KorDateTime a = At(20210101, 100000), b = At(20210101, 100001);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b && !(a == b));
    EXPECT_FALSE(a > b || a >= b);
}

TEST_F(ClassesTest, DateTimeDifferences) {
    const KorDateTime a = At(20201231, 233000), b = At(20210101, 3000);
    // Days, months and years count calendar steps and not elapsed time: one hour across New Year
    // gives 1 for each of them.
    EXPECT_EQ(DaysBetween(a, b), 1);
    EXPECT_EQ(YearsBetween(a, b), 1);
    EXPECT_EQ(MonthsBetween(a, b), 1);
    EXPECT_EQ(HoursBetween(a, b), 1);
    EXPECT_EQ(HoursBetween(b, a), -1);
    EXPECT_EQ(MinutesBetween(a, b), 60);
    const KorDateTime y1900 = At(19000101, 0), y2000 = At(20000101, 0);
    // The century has 36524 days, as 1900 was not a leap year, and 36524 * 86400 is 3155673600.
    // That is beyond 32 bits, so the result has to be 64-bit.
    EXPECT_EQ(SecondsBetween(y1900, y2000), int64_t{3155673600});
    EXPECT_EQ(SecondsBetween(y2000, y1900), -int64_t{3155673600});
    // The full range is 3652059 days of 1440 minutes. The last minute is incomplete and is
    // dropped, which gives one less than the product.
    EXPECT_EQ(MinutesBetween(At(10101, 0), At(99991231, 235959)), int64_t{5258964959});
    {
        // POSIX zone strings count westwards, so -1 means one hour ahead of UTC. The values become
        // 00:30 and 01:30 of the same local day.
        ZoneScope east(std::string("<+01>-1"));
        EXPECT_EQ(DaysBetween(a, b), 0);  // both on 1 January local time
        EXPECT_EQ(HoursBetween(a, b), 1);
    }

    Unreadable<KorDateTime> first(KorDateTimeDataType(20200101, 0, 1)), second(KorDateTimeDataType(20200202, 0, 1));
    // The exception names the date of the operand that could not be read. When neither can be
    // read, the first argument of the call is the one reported.
    const std::pair<std::function<void()>, std::string> raising[] = {
        {[&] { DaysBetween(first, b); }, "20200101"},
        {[&] { HoursBetween(b, second); }, "20200202"},
        {[&] { SecondsBetween(second, first); }, "20200202"},
    };
    for (const auto& [call, argument] : raising) {
        auto e = Raised<KorExceptDateTime>(call);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 651);
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateTime");
        EXPECT_EQ(Args(*e), std::vector<std::string>{argument});
    }
}

TEST_F(ClassesTest, DateTimeCalendarQueries) {
    {
        ZoneScope east(std::string("<+01>-1"));
        EXPECT_FALSE(At(20201231, 233000).IsLeapYear(true));  // 2021 locally
        EXPECT_TRUE(At(20201231, 233000).IsLeapYear(false));
        EXPECT_TRUE(At(20200601, 0).IsLeapYear(true));
    }
    // A century ends with its round year, so 2000 still belongs to the 20th. Null answers 0.
    EXPECT_EQ(At(20000101, 0).GetCentury(), 20);
    EXPECT_EQ(KorDateTime().GetCentury(), 0);
    EXPECT_EQ(At(20200215, 0).GetDaysInMonth(false), 29);
    EXPECT_EQ(At(20201231, 0).GetDayOfYear(), 366);
    EXPECT_EQ(At(20210225, 0).GetDayOfWeek(0), 4);
    // 30 February yields -1 here and does not raise.
    EXPECT_EQ(At(20210230, 0).GetDayOfWeek(0), -1);
    EXPECT_EQ(At(20211231, 0).GetWeekOfYear(2, 0), 52);
    // 1 January 2021 was a Friday, so its week starts on Monday in the previous year. The time of
    // day is kept.
    const KorDateTime first = At(20210101, 120000).GetFirstDayOfWeek(0);
    EXPECT_EQ(Stored(first), "20201228 120000");

    KorDateTime v = At(20200229, 101010);
    // Week 1 of 2021 starts on Monday 4 January under these settings, and the days before it form
    // week 0. The time is reset to midnight.
    EXPECT_TRUE(v.SetYearWeekDay(2021, 1, 1, 2, 0, false));
    EXPECT_EQ(Stored(v), "20210104 000000");
    EXPECT_TRUE(v.SetYearWeekDay(2021, 0, 5, 2, 0, false));
    EXPECT_EQ(Stored(v), "20210101 000000");
    // Monday of week 0 would be 2020-12-28, outside the requested year, so the call is refused and
    // the value stays. The same call with true as last argument raises 653.
    EXPECT_FALSE(v.SetYearWeekDay(2021, 0, 1, 2, 0, false));
    EXPECT_EQ(Stored(v), "20210101 000000");
    auto outside = Raised<KorExceptDateTime>([&] { v.SetYearWeekDay(2021, 0, 1, 2, 0, true); });
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->GetErrorCode(), 653);
    EXPECT_EQ(outside->GetErrPos().file, "");
    EXPECT_EQ(Args(*outside), std::vector<std::string>{"Year/Week/Day: Date (1/0: 2020.12.28)"});
    // A weekday outside 1 to 7 raises even though the last argument is false.
    auto weekday = Raised<KorExceptDateTime>([&] { v.SetYearWeekDay(2021, 1, 8, 2, 0, false); });
    ASSERT_TRUE(weekday.has_value());
    EXPECT_EQ(weekday->GetErrorCode(), 665);
    EXPECT_EQ(Args(*weekday), std::vector<std::string>{"(1-7): 8"});

    v = At(20210301, 101010);
    // Day 60 of a leap year is 31 + 29, so 29 February. The time is kept and the leap flag is set
    // along with the date.
    v.SetDayOfYear(2020, 60);
    EXPECT_EQ(Stored(v), "20200229 101010");
    EXPECT_EQ(v.GetData(false).leap, 1);
    auto beyond = Raised<KorExceptDateTime>([&] { v.SetDayOfYear(2021, 366); });
    ASSERT_TRUE(beyond.has_value());
    EXPECT_EQ(beyond->GetErrorCode(), 655);

    Unreadable<KorDateTime> hidden(KorDateTimeDataType(20210225, 0, 0));
    // These queries raise when the value can't be read, whereas GetDayOfWeek and GetCentury still
    // answer, as DateTimeHooks shows.
    const std::function<void()> raising[] = {
        [&] { hidden.GetDayOfYear(); },
        [&] { hidden.GetWeekOfYear(2, 0); },
        [&] { hidden.GetFirstDayOfWeek(0); },
    };
    for (const auto& call : raising) {
        auto e = Raised<KorExceptDateTime>(call);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 651);
        EXPECT_EQ(Args(*e), std::vector<std::string>{"20210225"});
    }
}
