/*
 * Exercises the loading of the time zone record, the daylight transition rules and the conversions
 * between local time and UTC. Dates are packed as yyyymmdd and times as hhmmss integers, so
 * 20210328 with 20000 is 28 March 2021, 02:00:00. The fixture sets up locales, zone and a fixed
 * clock; a test then either takes a private record through Zone() or works with the shared one
 * behind GetTimeZoneRec(), which EnsureTimeZone fills. Once loaded, the shared record stays for
 * the run, so the order of loads and injected faults inside a test matters.
 */
#include <string>
#include <vector>

#include "DateFixture.h"
#include "KorDateWin32.h"
#include "Raised.h"

using namespace korDate;

namespace {

// Members are built in declaration order, so the environment stands before the clock is fixed at 1
// May 2021, midnight, and outlives it on teardown.
struct ZoneTest : ::testing::Test {
    ZoneTest() : clock_(winapi::FileTimeOf(2021, 5, 1, 0, 0, 0)) {}
    DateEnvironment env_{{winapi::LocaleEnUs(), winapi::LocaleEnGb()}, 0x0409, std::string(kCet)};
    winapi::ScopedClock clock_;

    // Fills a private record and leaves the shared one alone. The check is an EXPECT because the
    // ASSERT macros return without a value and so do not compile in a function that returns one.
    static TimeZoneRec Zone() {
        TimeZoneRec zone;
        EXPECT_TRUE(LoadTimeZone(zone, true));
        return zone;
    }
};

// No zero padding: 01:00:00 reads as "10000", 00:30:00 as "3000" and midnight as "0".
std::string Text(const KorDateTimeDataType& v) { return std::to_string(v.date) + " " + std::to_string(v.time); }

}  // namespace

TEST_F(ZoneTest, LoadsTheZoneOnce) {
    const TimeZoneRec zone = Zone();
    // The bias is what has to be added to local time to reach UTC, in minutes. The daylight bias
    // comes on top of it: -60 in winter, -60 + -60 = -120 in summer.
    EXPECT_EQ(zone.bias, -60);
    EXPECT_EQ(zone.daylightBias, -60);
    EXPECT_EQ(zone.standardName, "CET");
    EXPECT_EQ(zone.daylightName, "CEST");
    EXPECT_EQ(zone.loaded, 1);

    EXPECT_FALSE(GetTimeZoneRec()->loaded);
    EnsureTimeZone(true);
    EXPECT_EQ(GetTimeZoneRec()->standardName, "CET");
    {
        winapi::ScopedTimeZone other(std::string("UTC0"));
        EnsureTimeZone(true);
        EXPECT_EQ(GetTimeZoneRec()->standardName, "CET");  // kept for the run
    }
}

TEST_F(ZoneTest, FailedLoadRaisesOrRetries) {
    winapi::FaultPlan plan;
    // Two faults for two loads: the first is used up by EnsureTimeZone(true), which raises, the
    // second by LoadTimeZone(record, false), which just returns false.
    winapi::FaultPlan::Fail("GetTimeZoneInformation", 1450).Times(2);
    auto e = Raised<KorExceptSys>([] { EnsureTimeZone(true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 1450);
    EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateWin32");
    EXPECT_EQ(e->GetErrPos().line, 110);
    EXPECT_TRUE(Args(*e).empty());
    TimeZoneRec record;
    // A value no load would give here, to show that a failed load leaves the caller's record as it
    // was.
    record.bias = 5;
    EXPECT_FALSE(LoadTimeZone(record, false));
    EXPECT_EQ(record.bias, 5);
    EXPECT_FALSE(GetTimeZoneRec()->loaded);
    EnsureTimeZone(false);  // the plan is spent: this load succeeds
    EXPECT_TRUE(GetTimeZoneRec()->loaded);

    winapi::FaultPlan::Fail("GetTimeZoneInformation", 1450).Times(1);
    // The odd start values reveal a write: neither failing call below may touch the outputs, so
    // start still reads "1 1" after both.
    KorDateTimeDataType start(1, 1), end(2, 2);
    auto t = Raised<KorExceptSys>([&] { GetDstTransitions(2021, &start, &end, true); });
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->GetErrPos().line, 135);
    winapi::FaultPlan::Fail("GetTimeZoneInformation", 1450).Times(1);
    EXPECT_FALSE(GetDstTransitions(2021, &start, &end, false));
    EXPECT_EQ(Text(start), "1 1");
    // Without the rules the bias alone applies.
    winapi::FaultPlan::Fail("GetTimeZoneInformation", 1450).Times(1);
    // Noon less the plain 60 minutes is 11:00. With the daylight rules in force the same July noon
    // would give 10:00.
    EXPECT_EQ(Text(LocalToUtc(KorDateTimeDataType(20210701, 120000), *GetTimeZoneRec(), false)), "20210701 110000");
}

TEST_F(ZoneTest, TransitionRules) {
    // A rule is a SYSTEMTIME with year 0: month, weekday counted from Sunday as 0, then the
    // occurrence in the month, where 5 means the last, then the time of day.
    struct Case {
        uint16_t year;
        winapi::SYSTEMTIME rule;
        int32_t date, time;
    };
    // {0, 3, 0, 2, 2, ...} asks for the second Sunday in March at 02:00; the Sundays of March 2021
    // are 7, 14, 21 and 28, hence 14. February 2015 has just four Sundays, so occurrence 5 has to
    // fall back to the 22nd. The year 1500 follows the Gregorian calendar carried backwards, which
    // gives it the weekdays of 1900.
    const Case cases[] = {
        {2021, {0, 3, 0, 5, 2, 0, 0, 0}, 20210328, 20000},   {2021, {0, 10, 0, 5, 3, 0, 0, 0}, 20211031, 30000},
        {2021, {0, 3, 0, 2, 2, 0, 0, 0}, 20210314, 20000},   {2021, {0, 12, 0, 5, 2, 0, 0, 0}, 20211226, 20000},
        {2015, {0, 2, 0, 5, 2, 0, 0, 0}, 20150222, 20000},   {2021, {0, 9, 6, 1, 0, 0, 0, 0}, 20210904, 0},
        {2021, {0, 3, 5, 5, 2, 0, 0, 0}, 20210326, 20000},   {2021, {0, 10, 0, 5, 2, 30, 0, 0}, 20211031, 23000},
        {1500, {0, 3, 0, 5, 2, 0, 0, 0}, 15000325, 20000},  // before 1601
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        KorDateTimeDataType out;
        TransitionRuleToDate(&out, c.year, c.rule);
        EXPECT_EQ(out.date, c.date);
        EXPECT_EQ(out.time, c.time);
    }
}

TEST_F(ZoneTest, CentralEuropeanPeriodAndConversions) {
    const TimeZoneRec zone = Zone();
    KorDateTimeDataType start, end;
    ASSERT_TRUE(GetDstTransitions(2021, &start, &end, true));
    EXPECT_EQ(Text(start), "20210328 20000");
    EXPECT_EQ(Text(end), "20211031 30000");
    // The same bounds, now in UTC. The start is 02:00 at one hour ahead and the end 03:00 at two
    // hours ahead, so both come to 01:00.
    ASSERT_TRUE(GetDstPeriod(2021, &start, &end, zone, true, true));
    EXPECT_EQ(Text(start), "20210328 10000");
    EXPECT_EQ(Text(end), "20211031 10000");

    struct Case {
        bool toUtc;
        int32_t date, time, wantDate, wantTime;
    };
    // Local times in the hour skipped on 28 March count as daylight: 02:30 less two hours is
    // 00:30. In the repeated hour on 31 October, local times before 03:00 are also read as
    // daylight, so the round trip is not exact there: 01:00 UTC becomes 02:00 local, which
    // converts back to 00:00 UTC.
    const Case cases[] = {
        {true, 20210328, 15959, 20210328, 5959},   {true, 20210328, 20000, 20210328, 0},
        {true, 20210328, 23000, 20210328, 3000},   {true, 20210328, 30000, 20210328, 10000},
        {true, 20211031, 25959, 20211031, 5959},   {true, 20211031, 30000, 20211031, 20000},
        {true, 20210701, 120000, 20210701, 100000}, {true, 20210115, 120000, 20210115, 110000},
        {false, 20210328, 5959, 20210328, 15959},  {false, 20210328, 10000, 20210328, 30000},
        {false, 20211031, 5959, 20211031, 25959},  {false, 20211031, 10000, 20211031, 20000},
        {false, 20211231, 233000, 20220101, 3000}, {false, 20210701, 100000, 20210701, 120000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.date) + " " + std::to_string(c.time));
        const KorDateTimeDataType v(c.date, c.time);
        const KorDateTimeDataType got = c.toUtc ? LocalToUtc(v, zone, true) : UtcToLocal(v, zone, true);
        EXPECT_EQ(Text(got), std::to_string(c.wantDate) + " " + std::to_string(c.wantTime));
    }
    // The start day is daylight, the end day standard.
    const KorDateDataType startDay(20210328), endDay(20211031), before(20210327);
    EXPECT_TRUE(IsDaylightDate(&startDay, zone, true));
    EXPECT_FALSE(IsDaylightDate(&endDay, zone, true));
    EXPECT_FALSE(IsDaylightDate(&before, zone, true));

    int16_t minutes = 0;
    const KorDateTimeDataType july(20210701, 120000);
    // The result is in whole hours and the minutes hold the full bias, not a remainder. The flag
    // after the minutes flips the sign of both.
    EXPECT_EQ(GetUtcBiasTime(&july, zone, &minutes, false, true, true), -2);
    EXPECT_EQ(minutes, -120);
    EXPECT_EQ(GetUtcBiasTime(&july, zone, &minutes, true, true, true), 2);
    EXPECT_EQ(minutes, 120);
    EXPECT_EQ(GetUtcBiasDate(&startDay, zone, &minutes, false, true), -2);
    // No zone is passed and the test does not call EnsureTimeZone, so the -1 has to come from a
    // zone the library obtains itself.
    EXPECT_EQ(GetUtcBiasDate(&before, &minutes, false, true), -1);

    // A null value: no period, bias 0, the minutes untouched, returned unchanged.
    const KorDateTimeDataType null;
    minutes = 99;
    EXPECT_FALSE(IsDaylightTime(&null, zone, true, true));
    EXPECT_EQ(GetUtcBiasTime(&null, zone, &minutes, false, true, true), 0);
    EXPECT_EQ(minutes, 99);
    EXPECT_EQ(Text(LocalToUtc(null, zone, true)), "0 0");
    EXPECT_EQ(Text(UtcToLocal(null, true)), "0 0");
    // Outside the calendar there is no period and nothing raises.
    const KorDateTimeDataType far(100000701, 120000);
    // 100000701 unpacks to 1 July of the year 10000, a day that would be daylight time in 2021.
    EXPECT_FALSE(IsDaylightTime(&far, zone, true, true));
}

TEST_F(ZoneTest, SouthernAndWeekdayRules) {
    {
        // The braces matter: with round parentheses this line would declare a function instead of
        // an object.
        ZoneScope sydney{std::string(kSydney)};
        const TimeZoneRec zone = Zone();
        EXPECT_EQ(zone.bias, -600);
        KorDateTimeDataType start, end;
        // Here the start lies after the end within the year, so daylight time is what falls
        // outside the span from April to October. A plain "start <= t < end" test would get every
        // case below wrong.
        ASSERT_TRUE(GetDstTransitions(2021, &start, &end, true));
        EXPECT_EQ(Text(start), "20211003 20000");
        EXPECT_EQ(Text(end), "20210404 30000");
        // Inputs are UTC. On 3 April 15:59:59 plus 11 hours is 02:59:59 the next day, and one
        // second later plus 10 hours is 02:00:00. In October the clock jumps from 01:59:59 to
        // 03:00:00.
        const std::vector<std::pair<KorDateTimeDataType, std::string>> cases = {
            {{20210115, 0}, "20210115 110000"},      {{20210701, 0}, "20210701 100000"},
            {{20210403, 155959}, "20210404 25959"},  {{20210403, 160000}, "20210404 20000"},
            {{20211002, 155959}, "20211003 15959"},  {{20211002, 160000}, "20211003 30000"},
        };
        for (const auto& [utc, want] : cases) EXPECT_EQ(Text(UtcToLocal(utc, true)), want) << Text(utc);
        const KorDateTimeDataType januaryLocal(20210115, 120000);
        EXPECT_TRUE(IsDaylightTime(&januaryLocal, true, true));
        const KorDateDataType january(20210115), july(20210701);
        EXPECT_TRUE(IsDaylightDate(&january, true));
        EXPECT_FALSE(IsDaylightDate(&july, true));
        std::string name;
        FormatDateTime(&january, "%z", &name, true);
        EXPECT_EQ(name, "AEDT");
        FormatDateTime(&july, "%z", &name, true);
        EXPECT_EQ(name, "AEST");
        std::tm tm{};
        ASSERT_TRUE(PartsToTm(2021, 1, 15, 12, 0, 0, tm));
        EXPECT_EQ(tm.tm_isdst, 1);
    }
    {
        // The rule names the fourth Thursday in March at hour 26. That is 25 March 2021 plus 26
        // hours, so the transition must come out as Friday 26 March, 02:00. The October rule gives
        // no time and gets 02:00, the POSIX default.
        ZoneScope jerusalem{std::string("IST-2IDT,M3.4.4/26,M10.5.0")};
        winapi::ScopedClock clock(winapi::FileTimeOf(2021, 6, 1, 0, 0, 0));
        KorDateTimeDataType start, end;
        ASSERT_TRUE(GetDstTransitions(2021, &start, &end, true));
        EXPECT_EQ(Text(start), "20210326 20000");
        EXPECT_EQ(Text(end), "20211031 20000");
    }
    {
        // POSIX zone strings count westwards, so -5:30 lies five and a half hours ahead of UTC. No
        // daylight name follows, so there are no transitions.
        ZoneScope plain{std::string("IST-5:30")};
        const TimeZoneRec zone = Zone();
        int16_t minutes = 0;
        const KorDateTimeDataType v(20210701, 120000);
        // 330 minutes are 5.5 hours; the hour result drops the half towards zero for either sign,
        // so exact arithmetic has to use the minutes.
        EXPECT_EQ(GetUtcBiasTime(&v, zone, &minutes, false, true, true), -5);
        EXPECT_EQ(minutes, -330);
        EXPECT_EQ(GetUtcBiasTime(&v, zone, &minutes, true, true, true), 5);
        EXPECT_EQ(minutes, 330);
        // A zone without daylight time is a success that clears the outputs to null, unlike a
        // failed load, which leaves them as they were.
        KorDateTimeDataType start(5, 5), end(5, 5);
        EXPECT_TRUE(GetDstTransitions(2021, &start, &end, true));
        EXPECT_EQ(Text(start), "0 0");  // no period
        EXPECT_EQ(Text(LocalToUtc(v, zone, true)), "20210701 63000");
    }
}

TEST_F(ZoneTest, DaylightFlagOfBrokenDownTime) {
    EnsureTimeZone(true);
    std::tm tm{};
    // 1 July 2021 is a Thursday, weekday 4, so a computed weekday could not pass for this 6.
    tm.tm_wday = 6;
    ASSERT_TRUE(PartsToTm(2021, 7, 1, 12, 0, 0, tm));
    EXPECT_EQ(tm.tm_isdst, 1);
    EXPECT_EQ(tm.tm_wday, 6);  // left as it was
    ASSERT_TRUE(PartsToTm(2021, 1, 15, 12, 0, 0, tm));
    EXPECT_EQ(tm.tm_isdst, 0);
    ASSERT_TRUE(PartsToTm(2021, 2, 25, 13, 5, 9, tm));
    // std::tm counts years from 1900 and months from 0, so 2021 gives 121 and February gives 1.
    EXPECT_EQ(tm.tm_year, 121);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 25);
    EXPECT_EQ(tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec, 130509);
}
