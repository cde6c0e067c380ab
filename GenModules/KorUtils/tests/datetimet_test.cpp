/*
 * Checks conversions between the packed records, time_t, std::tm, FILETIME and SYSTEMTIME. Zero
 * stands for "no value" on both sides, so the first second of 1970 cannot be told from a null
 * record. Dates that are invalid or before 1970 become -1 on the way to time_t, and counts outside
 * the supported range become the invalid marker or an error on the way back. An optional zone
 * shift treats the count as local seconds and stores UTC.
 */
#include <string>
#include <vector>

#include "DateFixture.h"
#include "KorDateWin32.h"
#include "Raised.h"

using namespace korDate;

namespace {

// Prints the packed integers without padding, so 00:30:00 shows as 3000 and midnight as 0.
std::string Text(const KorDateTimeDataType& v) { return std::to_string(v.date) + " " + std::to_string(v.time); }

// Joins the halves into one count of 100-nanosecond steps; the high half must be widened before
// the shift or its bits would be lost.
uint64_t Ticks(const winapi::FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

}  // namespace

// time_t is read and written as UTC whatever the zone.
TEST(DateTimeT, RecordsToTimeT) {
    for (const char* zone : {"UTC0", kCet, kSydney, "IST-5:30"}) {
        SCOPED_TRACE(zone);
        DateEnvironment env({winapi::LocaleEnUs()}, 0x0409, std::string(zone));
        // The zone is set up anew for every environment, so each pass really runs under the zone
        // it names.
        EnsureTimeZone(true);
        EXPECT_EQ(DateToTimeT(KorDateDataType(19700102)), 86400);
        EXPECT_EQ(DateToTimeT(KorDateDataType(19700101)), 0);  // "no value"
        EXPECT_EQ(DateToTimeT(KorDateDataType(0)), 0);
        EXPECT_EQ(DateToTimeT(KorDateDataType(18991231)), -1);
        EXPECT_EQ(DateToTimeT(KorDateDataType(19691231)), -1);
        EXPECT_EQ(DateToTimeT(KorDateDataType(20210230)), -1);
        EXPECT_EQ(DateTimeToTimeT(KorDateTimeDataType(20400101, 0)), 2208988800);
        // 03:14:08 on this day is second 2^31, the first that does not fit a signed 32-bit count.
        EXPECT_EQ(DateTimeToTimeT(KorDateTimeDataType(20380119, 31408)), 2147483648);
        EXPECT_EQ(DateTimeToTimeT(KorDateTimeDataType(99991231, 235959)), 253402300799);
        EXPECT_EQ(DateTimeToTimeT(KorDateTimeDataType(0, 0)), 0);
        EXPECT_EQ(DateTimeToTimeT(KorDateTimeDataType(20210101, 240000)), -1);
        std::tm tm{};
        tm.tm_year = 70;
        tm.tm_mday = 2;
        // A daylight flag in the tm must not move the result by an hour, since the fields are
        // taken as UTC.
        tm.tm_isdst = 1;
        EXPECT_EQ(UtcTmToTimeT(tm), 86400);
    }
}

TEST_F(DatesTest, TimeTToRecords) {
    EXPECT_EQ(Text(TimeTToDateTime(0)), "0 0");
    EXPECT_EQ(Text(TimeTToDateTime(86399)), "19700101 235959");
    EXPECT_EQ(Text(TimeTToDateTime(2147483648)), "20380119 31408");
    EXPECT_EQ(TimeTToDateTime(2147483648).leap, 0);
    EXPECT_EQ(TimeTToDateTime(951782400).leap, 1);  // 2000-02-29
    // One second past the end of year 9999, the last that a record can hold.
    EXPECT_TRUE(IsInvalidDateTime(TimeTToDateTime(253402300800)));
    EXPECT_TRUE(IsInvalidDateTime(TimeTToDateTime(-1)));

    KorDateDataType date(20210101, 0);
    // Zero is a success that writes the null date over the old value.
    EXPECT_TRUE(DateFromTimeT(date, 0, false, true));
    EXPECT_EQ(date.date, 0);
    KorDateTimeDataType value(20210101, 5);
    EXPECT_TRUE(DateTimeFromTimeT(value, 2147483648, false, true));
    EXPECT_EQ(Text(value), "20380119 31408");
    for (int64_t bad : {int64_t{-5}, int64_t{253402300800}}) {
        auto e = Raised([&] { DateTimeFromTimeT(value, bad, false, true); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 18);
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateTime");
        EXPECT_EQ(e->GetErrPos().line, 49);
        EXPECT_EQ(Args(*e), std::vector<std::string>{std::to_string(bad)});
        EXPECT_FALSE(DateFromTimeT(date, bad, false, false));
    }
    // The failed conversions above left the target as it was.
    EXPECT_EQ(Text(value), "20380119 31408");

    std::tm december{};
    december.tm_year = 121;
    // tm_mon counts from 0, so 12 lies beyond December.
    december.tm_mon = 12;  // no such month
    december.tm_mday = 1;
    EXPECT_EQ(FormatTm(december, "%Y", true, false), "");
    december.tm_mon = 11;
    EXPECT_EQ(FormatTm(december, "%Y-%m-%d", true, false), "2021-12-01");
}

// With the zone shift t counts local seconds: its parts are local time and
// the record holds UTC, so DateTimeToTimeT of the local form gives t back.
TEST(DateTimeT, ZoneShiftReadsLocalSeconds) {
    struct Case {
        const char* zone;
        int64_t t;
        const char* stored;
        // False for a local time that the clock skips. 02:30 less the two hours of daylight time
        // is stored as 00:30 UTC, which is still before the change and reads back as 01:30, an
        // hour less than t.
        bool roundTrip = true;
    };
    // The shift subtracts the offset valid at the local time: 12:00 in July less two hours is
    // 10:00 UTC, while midnight in January less one hour falls on the previous day and year.
    const Case cases[] = {
        {kCet, 1625140800, "20210701 100000"},        // local 2021-07-01 12:00, daylight
        {kCet, 1640995200, "20211231 230000"},        // local 2022-01-01 00:00, standard
        {kCet, 1616898600, "20210328 3000", false},   // local 02:30 in the spring gap
        {kSydney, 1610708400, "20210115 0"},          // local 11:00, southern summer
        {"<+01>-1", 86400, "19700101 230000"},
        {"UTC0", 86400, "19700102 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.t));
        DateEnvironment env({winapi::LocaleEnUs()}, 0x0409, std::string(c.zone));
        KorDateTimeDataType value(20000101, 5);
        ASSERT_TRUE(DateTimeFromTimeT(value, c.t, true, true));
        EXPECT_EQ(Text(value), c.stored);
        if (c.roundTrip) {
            EXPECT_EQ(DateTimeToTimeT(UtcToLocal(value, true)), c.t);
        }
        KorDateDataType date(20000101, 0);
        ASSERT_TRUE(DateFromTimeT(date, c.t, true, true));
        // The date-only form must shift before it drops the time, or it would keep the local day
        // where UTC is still on the day before.
        EXPECT_EQ(date.date, value.date);
        EXPECT_EQ(date.leap, value.leap);
    }
    DateEnvironment env({winapi::LocaleEnUs()}, 0x0409, std::string(kCet));
    KorDateTimeDataType value(20000101, 5);
    // Shifting zero like any other count would yield 23:00 on 31 December 1969 instead of null.
    ASSERT_TRUE(DateTimeFromTimeT(value, 0, true, true));  // no value stays null
    EXPECT_EQ(Text(value), "0 0");
    EXPECT_FALSE(DateTimeFromTimeT(value, -1, true, false));
    EXPECT_EQ(Text(value), "0 0");
}

TEST_F(DatesTest, FileTimeAndSystemTime) {
    winapi::FILETIME ft{};
    TimeTToFileTime(0, &ft);
    // FILETIME counts from 1601: 11644473600 seconds up to 1970, times 10,000,000 steps a second.
    EXPECT_EQ(Ticks(ft), 116444736000000000ull);
    int64_t t = 7;
    FileTimeToTimeT(ft, &t);
    EXPECT_EQ(t, 0);
    ft = winapi::FileTimeOf(2038, 1, 19, 3, 14, 8);
    FileTimeToTimeT(ft, &t);
    EXPECT_EQ(t, 2147483648);
    TimeTToFileTime(253402300799, &ft);
    FileTimeToTimeT(ft, &t);
    EXPECT_EQ(t, 253402300799);
    ft = winapi::FileTimeOf(1601, 1, 1, 0, 0, 0);
    FileTimeToTimeT(ft, &t);
    // This direction accepts times before 1970 and gives a negative count, with no -1 marker.
    EXPECT_EQ(t, -11644473600);

    winapi::SYSTEMTIME st{};
    ASSERT_TRUE(TimeTToSystemTime(2147483648, &st, true));
    EXPECT_EQ(Text(SystemTimeToDateTime(st)), "20380119 31408");
    EXPECT_EQ(st.wDayOfWeek, 2);  // Tuesday
    int64_t back = 0;
    ASSERT_TRUE(SystemTimeToTimeT(DateTimeToSystemTime(KorDateTimeDataType(20380119, 31408)), &back, true));
    EXPECT_EQ(back, 2147483648);

    // The 30th of February passes into the SYSTEMTIME unchecked; the conversion to time_t is what
    // rejects it.
    winapi::SYSTEMTIME bad = DateTimeToSystemTime(KorDateTimeDataType(20210230, 0));
    EXPECT_FALSE(SystemTimeToTimeT(bad, &back, false));
    auto e = Raised<KorExceptSys>([&] { SystemTimeToTimeT(bad, &back, true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 87);
    EXPECT_EQ(e->GetErrPos().line, 185);
    winapi::FaultPlan plan;
    // Two failures are planned, one for the quiet call and one for the raising call below.
    winapi::FaultPlan::Fail("FileTimeToSystemTime", 87).Times(2);
    EXPECT_FALSE(TimeTToSystemTime(0, &st, false));
    auto f = Raised<KorExceptSys>([&] { TimeTToSystemTime(0, &st, true); });
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->GetErrPos().file, "GenModules\\KorUtils\\KorDateWin32");
    EXPECT_EQ(f->GetErrPos().line, 161);
}
