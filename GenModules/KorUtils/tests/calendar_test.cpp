/*
 * Checks date validation, shifting, differences and day-of-year conversion on packed decimal
 * values: a date is the number YYYYMMDD and a time HHMMSS, so 90500 is 09:05:00 and 10101 is 1
 * January of year 1. Most checks run a table of cases through one loop, with SCOPED_TRACE naming
 * the failing row. Calls expected to fail go through Raised, and the error code and the formatted
 * argument are then compared. Those argument texts depend on locale settings, which come from the
 * DatesTest fixture or from a DateEnvironment made inside the test.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "DateFixture.h"
#include "Raised.h"

using namespace korDate;

TEST(Calendar, LeapYearsAndNumbers) {
    // 1900 is divisible by 100 but not by 400, so it is no leap year; 2000 is one, and so is year
    // 0.
    const std::pair<int16_t, bool> years[] = {{1900, false}, {2000, true}, {2023, false}, {2024, true}, {0, true}};
    for (auto [year, leap] : years) EXPECT_EQ(IsLeapYear(year), leap) << year;
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    // A month outside the calendar gives 0 days and raises nothing.
    EXPECT_EQ(DaysInMonth(2021, 13), 0);
    // Centuries end with their round year: 2000 still belongs to the 20th.
    EXPECT_EQ(CenturyOf(2000), 20);
    EXPECT_EQ(ClampDay(KorDateDataType(20210231, 0)), 28);

    // The number is YYYYMMDDHHMMSS in a double, which holds 14 digits exactly. The lowest accepted
    // moment is 10101000000, midnight of 1 January of year 1, and the number just below is
    // refused. 99991231235960 fails for its second 60, and 20210225 fails because a date without
    // the time digits is far too small. Zero passes as the empty value.
    const std::pair<double, bool> numbers[] = {{10100999999.0, false},  {10101000000.0, true}, {99991231235959.0, true},
                                               {99991231235960.0, false}, {20210225.0, false},  {0.0, true}};
    for (auto [number, ok] : numbers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ValidateDateTimeNumber(number, false), ok);
        // The same number goes through both modes: with false the result is returned, with true a
        // bad number raises 650.
        auto e = Raised<KorExceptDateTime>([&] { ValidateDateTimeNumber(number, true); });
        EXPECT_EQ(e.has_value(), !ok);
        if (e) {
            EXPECT_EQ(e->GetErrorCode(), 650);
        }
    }
}

// Runs each date once without and once with raising, so that both modes must agree on what is
// valid. Codes 653, 654 and 655 stand for a bad year, month and day.
TEST_F(DatesTest, ValidationCodesAndArguments) {
    struct Case {
        int16_t y, m, d;
        int32_t code;  // 0: valid
        std::string argument;
    };
    // The all-zero date is valid, yet year 0 with a real month and day is not. In 2021/0/0 both
    // month and day are wrong and 654 is expected, so the month is judged before the day. The
    // argument shows a two-digit year, which is why years 10000 and 0 both read 1/1/00.
    const Case cases[] = {
        {0, 0, 0, 0, ""},           {2021, 2, 28, 0, ""},         {2021, 0, 0, 654, "0/0/21"},
        {2021, 2, 29, 655, "2/29/21"}, {10000, 1, 1, 653, "1/1/00"}, {0, 1, 1, 653, "1/1/00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "/" + std::to_string(c.m) + "/" + std::to_string(c.d));
        EXPECT_EQ(ValidateDate(c.y, c.m, c.d, false), c.code == 0);
        auto e = Raised<KorExceptDateTime>([&] { ValidateDate(c.y, c.m, c.d, true); });
        ASSERT_EQ(e.has_value(), c.code != 0);
        if (!e) continue;
        EXPECT_EQ(e->GetErrorCode(), c.code);
        EXPECT_EQ(e->GetErrPos().file, "");
        EXPECT_EQ(Args(*e), std::vector<std::string>{c.argument});
    }
    EXPECT_TRUE(ValidateTime(23, 59, 59, true));
    EXPECT_FALSE(ValidateTime(0, 60, 0, false));
    KorDateDataType r(20200101, 1);
    // With checking on, 29 February 2021 is refused and the old date must stay in r; a partly
    // written date would show up in the next line.
    EXPECT_FALSE(SetDate(r, 2021, 2, 29, true, false));
    EXPECT_EQ(r.date, 20200101);
    EXPECT_TRUE(SetDate(r, 2021, 2, 29, false, false));  // unchecked
    EXPECT_EQ(r.date, 20210229);
    // 2024 is a leap year, so the leap field must be 1 along with the new date.
    EXPECT_TRUE(SetDateValue(r, 20240229));
    EXPECT_EQ(r.leap, 1);
}

// The error argument is the rejected time in the locale's long time format. The US English data is
// changed to a 24-hour pattern here, so that hour 24 appears as typed. The environment object has
// to stay alive while the calls run.
TEST(Calendar, TimeArgumentUsesTheLongTimeFormat) {
    winapi::LocaleData data = winapi::LocaleEnUs();
    data.texts[winapi::LOCALE_STIMEFORMAT] = "HH:mm:ss";
    DateEnvironment env({data}, 0x0409);
    const std::pair<int16_t, int32_t> cases[] = {{24, 656}};
    for (auto [hour, code] : cases) {
        auto e = Raised<KorExceptDateTime>([&] { ValidateTime(hour, 0, 0, true); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), code);
        EXPECT_EQ(Args(*e), std::vector<std::string>{"24:00:00"});
    }
    // Minutes and hours are padded to two digits, and the bad second 60 is shown as it is, not
    // carried into the minute.
    auto e = Raised<KorExceptDateTime>([] { ValidateTime(1, 2, 60, true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 658);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"01:02:60"});
}

// Each row starts from a packed date and time, applies one shift and compares both fields. The
// rows cover carries over month, year and midnight, negative counts, and dates that do not exist
// in the calendar.
TEST(Calendar, Shifts) {
    using Op = std::function<void(KorDateTimeDataType&)>;
    struct Case {
        const char* what;
        int32_t date, time;
        Op op;
        int32_t wantDate, wantTime;
    };
    // Month and year shifts leave the day alone: 31 January plus one month is 20210231. Day shifts
    // do normalize: 20210231 counts as 3 March, so one day more is 20210304. SubMinutes 70 from
    // 10:05:00 gives 08:55:00, stored as 85500. From 1 January year 1 to 31 December 9999 there
    // are 3652058 days. A thousand years from March 2000 hold 242 leap days, hence 365242. A count
    // of zero keeps even the impossible 20210229.
    const Case cases[] = {
        {"AddMonths 18", 20210615, 0, [](auto& r) { AddMonths(r, 18); }, 20221215, 0},
        {"AddMonths 7", 20210615, 0, [](auto& r) { AddMonths(r, 7); }, 20220115, 0},
        {"AddMonths 6", 20210615, 0, [](auto& r) { AddMonths(r, 6); }, 20211215, 0},
        {"Dec + 12", 20211215, 0, [](auto& r) { AddMonths(r, 12); }, 20221215, 0},
        {"SubMonths 3", 20210315, 0, [](auto& r) { SubMonths(r, 3); }, 20201215, 0},
        {"SubMonths 15", 20210315, 0, [](auto& r) { SubMonths(r, 15); }, 20191215, 0},
        {"SubMonths -2", 20210315, 0, [](auto& r) { SubMonths(r, -2); }, 20210515, 0},
        {"no clamp", 20200229, 0, [](auto& r) { AddYears(r, 1); }, 20210229, 0},
        {"Jan 31 + 1 month", 20210131, 0, [](auto& r) { AddMonths(r, 1); }, 20210231, 0},
        {"AddDays 1 leap", 20200228, 0, [](auto& r) { AddDays(r, 1); }, 20200229, 0},
        {"AddDays year end", 20211231, 0, [](auto& r) { AddDays(r, 1); }, 20220101, 0},
        {"AddDays from beyond month", 20210231, 0, [](auto& r) { AddDays(r, 1); }, 20210304, 0},
        {"AddDays -3", 20210305, 0, [](auto& r) { AddDays(r, -3); }, 20210302, 0},
        {"SubDays 5", 20210305, 0, [](auto& r) { SubDays(r, 5); }, 20210228, 0},
        {"SubDays 33", 20210305, 0, [](auto& r) { SubDays(r, 33); }, 20210131, 0},
        {"SubDays 62", 20210305, 0, [](auto& r) { SubDays(r, 62); }, 20210102, 0},
        {"SubDays 5 leap", 20200305, 0, [](auto& r) { SubDays(r, 5); }, 20200229, 0},
        {"SubDays 1 year start", 20210101, 0, [](auto& r) { SubDays(r, 1); }, 20201231, 0},
        {"null + days", 0, 0, [](auto& r) { AddDays(r, 1); }, 101, 0},
        {"SubMinutes 60", 20210101, 100500, [](auto& r) { SubMinutes(r, 60); }, 20210101, 90500},
        {"SubMinutes 120", 20210101, 100500, [](auto& r) { SubMinutes(r, 120); }, 20210101, 80500},
        {"SubMinutes 70", 20210101, 100500, [](auto& r) { SubMinutes(r, 70); }, 20210101, 85500},
        {"SubHours 1", 20210101, 3000, [](auto& r) { SubHours(r, 1); }, 20201231, 233000},
        {"SubHours 24", 20210101, 3000, [](auto& r) { SubHours(r, 24); }, 20201231, 3000},
        {"SubHours 25", 20210101, 3000, [](auto& r) { SubHours(r, 25); }, 20201230, 233000},
        {"AddSeconds 3600", 20210101, 3000, [](auto& r) { AddSeconds(r, 3600); }, 20210101, 13000},
        {"AddMinutes over midnight", 20211231, 233000, [](auto& r) { AddMinutes(r, 60); }, 20220101, 3000},
        {"AddHours -1", 20210101, 3000, [](auto& r) { AddHours(r, -1); }, 20201231, 233000},
        {"SubSeconds 61", 20210101, 0, [](auto& r) { SubSeconds(r, 61); }, 20201231, 235859},
        {"AddDays whole calendar", 10101, 0, [](auto& r) { AddDays(r, 3652058); }, 99991231, 0},
        {"SubDays whole calendar", 99991231, 0, [](auto& r) { SubDays(r, 3652058); }, 10101, 0},
        {"AddDays 1000 years", 20000301, 0, [](auto& r) { AddDays(r, 365242); }, 30000301, 0},
        {"zero changes nothing", 20210229, 0, [](auto& r) { AddYears(r, 0); }, 20210229, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorDateTimeDataType r(c.date, c.time, 0);
        c.op(r);
        EXPECT_EQ(r.date, c.wantDate);
        EXPECT_EQ(r.time, c.wantTime);
    }
    // The leap field starts as 0 and must follow the year: 2021 + 3 = 2024 turns it to 1.
    KorDateDataType leap(20210101, 0);
    AddYears(leap, 3);
    EXPECT_EQ(leap.leap, 1);
}

// The extreme counts go through 64-bit intermediates (UBSan watches).
TEST(Calendar, ExtremeCountsDoNotOverflow) {
    using Op = std::function<void(KorDateTimeDataType&, int32_t)>;
    const Op ops[] = {
        [](auto& r, int32_t n) { AddYears(r, n); },   [](auto& r, int32_t n) { SubYears(r, n); },
        [](auto& r, int32_t n) { AddMonths(r, n); },  [](auto& r, int32_t n) { SubMonths(r, n); },
        [](auto& r, int32_t n) { AddDays(r, n); },    [](auto& r, int32_t n) { SubDays(r, n); },
        [](auto& r, int32_t n) { AddHours(r, n); },   [](auto& r, int32_t n) { SubHours(r, n); },
        [](auto& r, int32_t n) { AddMinutes(r, n); }, [](auto& r, int32_t n) { SubMinutes(r, n); },
        [](auto& r, int32_t n) { AddSeconds(r, n); }, [](auto& r, int32_t n) { SubSeconds(r, n); },
    };
    for (const Op& op : ops) {
        // INT32_MIN has no positive counterpart in 32 bits, so a subtraction that merely negated
        // its count as int32_t would overflow.
        for (int32_t n : {INT32_MAX, -INT32_MAX, INT32_MIN}) {
            KorDateTimeDataType r(20210615, 123456, 0);
            op(r, n);
            int16_t h, mi, s;
            // The resulting date is left unchecked, as such counts can leave the calendar; the
            // time must still split into valid parts.
            EXPECT_TRUE(SplitTime(r, h, mi, s));
        }
    }
    KorDateTimeDataType r(20210615, 0, 0);
    // 2147483647 minutes are 1491308 days and 127 minutes, so the time becomes 02:07:00, stored as
    // 20700.
    AddMinutes(r, INT32_MAX);  // 4083 years on
    EXPECT_EQ(r.date, 61040708);
    EXPECT_EQ(r.time, 20700);
}

// Differences are second argument minus first, negative when the second is earlier. Months and
// years count calendar steps and ignore the day: 31 December to 1 January is one month and one
// year, and 15 January 2020 to 1 January 2021 is 12 months.
TEST(Calendar, Differences) {
    EXPECT_EQ(MonthsBetween(KorDateDataType(20201231), KorDateDataType(20210101)), 1);
    EXPECT_EQ(MonthsBetween(KorDateDataType(20210101), KorDateDataType(20201231)), -1);
    EXPECT_EQ(MonthsBetween(KorDateDataType(20200115), KorDateDataType(20210101)), 12);
    EXPECT_EQ(YearsBetween(KorDateDataType(20201231), KorDateDataType(20210101)), 1);
    EXPECT_EQ(DaysBetween(KorDateDataType(20201231), KorDateDataType(20210101)), 1);
    // 365 days of 2019 plus 366 of 2020.
    EXPECT_EQ(DaysBetween(KorDateDataType(20190101), KorDateDataType(20210101)), 731);
    EXPECT_EQ(DaysBetween(KorDateDataType(20210301), KorDateDataType(20210115)), -45);
    EXPECT_EQ(DaysBetween(KorDateDataType(10101), KorDateDataType(99991231)), 3652058);

    struct Case {
        KorDateTimeDataType a, b;
        int64_t days, hours, minutes, seconds;
    };
    // Units count the boundaries crossed, not full units elapsed: 10:59:59 to 11:00:00 is one
    // second, yet also one minute and one hour. From 12:00:10 to 12:00:50 no minute boundary is
    // crossed, so minutes are 0. Swapping the ends flips every sign. The last row needs
    // 315537811200 seconds, which do not fit in 32 bits.
    const Case cases[] = {
        {{20210101, 105959}, {20210101, 110000}, 0, 1, 1, 1},
        {{20210101, 230000}, {20210102, 10000}, 1, 2, 120, 7200},
        {{20210101, 120010}, {20210101, 120050}, 0, 0, 0, 40},
        {{20210102, 10000}, {20210101, 230000}, -1, -2, -120, -7200},
        {{19000101, 0}, {20000101, 0}, 36524, 876576, 52594560, 3155673600},
        {{10101, 0}, {99991231, 0}, 3652058, 87649392, 5258963520, 315537811200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a.date) + " " + std::to_string(c.a.time));
        EXPECT_EQ(DaysBetween(c.a, c.b), c.days);
        EXPECT_EQ(HoursBetween(c.a, c.b), c.hours);
        EXPECT_EQ(MinutesBetween(c.a, c.b), c.minutes);
        EXPECT_EQ(SecondsBetween(c.a, c.b), c.seconds);
    }
}

TEST_F(DatesTest, DayOfYear) {
    EXPECT_EQ(DayOfYear(2020, 12, 31), 366);
    // 31 days of January plus 25 of February.
    EXPECT_EQ(DayOfYearOf(KorDateDataType(20210225)), 56);
    // Day 60 is 31 + 29, so in a leap year it falls on 29 February; the leap field is filled too.
    KorDateDataType r = DateFromDayOfYear(2020, 60);
    EXPECT_EQ(r.date, 20200229);
    EXPECT_EQ(r.leap, 1);
    EXPECT_EQ(DateFromDayOfYear(2021, 365).date, 20211231);
    // 366 is one too many for 2021, which has 365 days. Zero and negative days are refused the
    // same way, with year and day in the argument.
    for (int16_t day : {int16_t{366}, int16_t{0}, int16_t{-5}}) {
        auto e = Raised<KorExceptDateTime>([&] { DateFromDayOfYear(2021, day); });
        ASSERT_TRUE(e.has_value()) << day;
        EXPECT_EQ(e->GetErrorCode(), 655);
        EXPECT_EQ(Args(*e), std::vector<std::string>{"2021, " + std::to_string(day)});
    }
}
