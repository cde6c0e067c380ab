/*
 * Checks how a TZ setting and a clock turn into Windows time zone answers, and how SYSTEMTIME,
 * FILETIME and C time values convert into one another. The zone and the clock are overridden by
 * scoped objects, so their lifetime decides what a call sees. ZoneFor sets both, asks once and
 * lets both go; most zone tests run through it, one of them with small TZif files it writes first.
 * The conversion tests take values at and just past the limits and follow good ones back.
 */
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "winapi/crt.h"
#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"
#include "winapi/time.h"

using namespace winapi;

namespace {

// The parts of a SYSTEMTIME that matter when it describes a yearly switch. There wDay is not a
// date but which such weekday of the month is meant, 1 to 5 with 5 as the last, and Sunday is
// weekday 0: {3, 5, 0, 2, 0} is the last Sunday of March at 02:00.
struct Rule {
    WORD month, occurrence, weekday, hour, minute;
};

Rule RuleOf(const SYSTEMTIME& st) { return Rule{st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMinute}; }

bool operator==(const Rule& a, const Rule& b) {
    return a.month == b.month && a.occurrence == b.occurrence && a.weekday == b.weekday && a.hour == b.hour &&
           a.minute == b.minute;
}

std::string Narrow(const WCHAR* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

struct Zone {
    DWORD answer;
    TIME_ZONE_INFORMATION info;
};

// Both overrides must outlive the query and end with this function, so that one case cannot pass
// its zone or clock on to the next.
Zone ZoneFor(const std::optional<std::string>& tz, FILETIME now) {
    ScopedTimeZone zone(tz);
    ScopedClock clock(now);
    Zone z{};
    z.answer = GetTimeZoneInformation(&z.info);
    return z;
}

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "tz_" + std::to_string(::getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

// Magic, version byte and 39 zeros make up the 44-byte header; the tail follows it directly.
std::string Tzif(char version, const std::string& tail) {
    std::string data = "TZif";
    data += version;
    data += std::string(39, '\0');  // rest of the header: no tables
    return data + tail;
}

// One count of 100 ns steps. The high half is widened before the shift, since shifting a 32-bit
// value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

}  // namespace

TEST(TimeZones, RulesGiveTheWindowsStructure) {
    // Bias is the minutes to add to local time to get UTC, so it has the sign of the POSIX offset:
    // IST-5:30 gives -330, EST5EDT gives 300. The daylight bias comes on top of it.
    struct Case {
        const char* tz;
        LONG bias, daylightBias;
        Rule daylight, standard;
        const char* standardName;
        const char* daylightName;
    };
    // M3.4.4/26 is 26 hours into the fourth Thursday, 25 March 2021, so 02:00 on the 26th, the
    // fourth Friday: {3, 4, 5, 2, 0}. J60 and 59 both name 1 March in 2021, as J counts from 1 and
    // skips 29 February while the plain form counts from 0. EST5EDT brings no rules and gets the
    // second Sunday of March and the first of November.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, {3, 5, 0, 2, 0}, {10, 5, 0, 3, 0}, "CET", "CEST"},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, {10, 1, 0, 2, 0}, {4, 1, 0, 3, 0}, "AEST", "AEDT"},
        {"UTC0", 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, "UTC", ""},
        {"IST-5:30", -330, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, "IST", ""},
        // Rules without a Windows form are re-expressed for the clock's year (2021).
        {"IST-2IDT,M3.4.4/26,M10.5.0", -120, -60, {3, 4, 5, 2, 0}, {10, 5, 0, 2, 0}, "IST", "IDT"},
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", 240, -60, {9, 1, 0, 0, 0}, {4, 1, 0, 0, 0}, "-04", "-03"},
        {"XST-1XDT,J60/2,J300/2", -60, -60, {3, 1, 1, 2, 0}, {10, 4, 3, 2, 0}, "XST", "XDT"},
        {"XST-1XDT,59/2,299/2", -60, -60, {3, 1, 1, 2, 0}, {10, 4, 3, 2, 0}, "XST", "XDT"},
        {"EST5EDT", 300, -60, {3, 2, 0, 2, 0}, {11, 1, 0, 2, 0}, "EST", "EDT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        Zone z = ZoneFor(std::string(c.tz), FileTimeOf(2021, 5, 1, 12, 0, 0));
        EXPECT_EQ(z.info.Bias, c.bias);
        EXPECT_EQ(z.info.StandardBias, 0);
        EXPECT_EQ(z.info.DaylightBias, c.daylightBias);
        EXPECT_TRUE(RuleOf(z.info.DaylightDate) == c.daylight);
        EXPECT_TRUE(RuleOf(z.info.StandardDate) == c.standard);
        // Year 0 marks a rule that recurs; a set year would make it a single date.
        EXPECT_EQ(z.info.DaylightDate.wYear, 0);
        EXPECT_EQ(Narrow(z.info.StandardName), c.standardName);
        EXPECT_EQ(Narrow(z.info.DaylightName), c.daylightName);
        if (c.daylight.month == 0) {
            EXPECT_EQ(z.answer, TIME_ZONE_ID_UNKNOWN);
        }
    }
}

TEST(TimeZones, AnswerFollowsTheClock) {
    const std::string cet = "CET-1CEST,M3.5.0,M10.5.0/3";
    const std::string sydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
    // The CET rows sit on the switches. 02:00 standard time on 28 March is 01:00 UTC, so 00:59:59
    // is still standard and 01:00:00 is daylight. The autumn switch at 03:00 is told in daylight
    // time, two hours ahead, and also falls at 01:00 UTC.
    const struct {
        std::string tz;
        FILETIME now;
        DWORD answer;
    } cases[] = {
        {cet, FileTimeOf(2021, 1, 15, 12, 0, 0), TIME_ZONE_ID_STANDARD},
        {cet, FileTimeOf(2021, 7, 1, 12, 0, 0), TIME_ZONE_ID_DAYLIGHT},
        {cet, FileTimeOf(2021, 3, 28, 0, 59, 59), TIME_ZONE_ID_STANDARD},
        {cet, FileTimeOf(2021, 3, 28, 1, 0, 0), TIME_ZONE_ID_DAYLIGHT},
        {cet, FileTimeOf(2021, 10, 31, 1, 0, 0), TIME_ZONE_ID_STANDARD},
        {sydney, FileTimeOf(2021, 1, 15, 0, 0, 0), TIME_ZONE_ID_DAYLIGHT},  // southern: outside the interval
        {sydney, FileTimeOf(2021, 7, 1, 0, 0, 0), TIME_ZONE_ID_STANDARD},
        {"UTC0", FileTimeOf(2021, 7, 1, 0, 0, 0), TIME_ZONE_ID_UNKNOWN},
        {"", FileTimeOf(2021, 7, 1, 0, 0, 0), TIME_ZONE_ID_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        EXPECT_EQ(ZoneFor(c.tz, c.now).answer, c.answer);
    }
}

TEST(TimeZones, TzifFooterOrUtc) {
    const std::string good = TempPath("good");
    WriteFile(good, Tzif('2', "\nCET-1CEST,M3.5.0,M10.5.0/3\n"));
    const std::string v1 = TempPath("v1");
    // The same footer, but a zero version byte marks the first format, which has no footer, so the
    // text must be ignored.
    WriteFile(v1, Tzif('\0', "\nCET-1CEST,M3.5.0,M10.5.0/3\n"));
    const std::string noFooter = TempPath("nofooter");
    WriteFile(noFooter, Tzif('2', ""));
    const std::string badFooter = TempPath("badfooter");
    WriteFile(badFooter, Tzif('3', "\nCET-1CEST,M13.5.0,M10.5.0/3\n"));
    const std::string notTzif = TempPath("nottzif");
    WriteFile(notTzif, "CET-1CEST,M3.5.0,M10.5.0/3\n");

    const FILETIME july = FileTimeOf(2021, 7, 1, 12, 0, 0);
    Zone z = ZoneFor(good, july);
    EXPECT_EQ(z.answer, TIME_ZONE_ID_DAYLIGHT);
    EXPECT_EQ(z.info.Bias, -60);
    EXPECT_EQ(Narrow(z.info.DaylightName), "CEST");
    EXPECT_TRUE(RuleOf(z.info.StandardDate) == (Rule{10, 5, 0, 3, 0}));
    EXPECT_EQ(ZoneFor(":" + good, july).info.Bias, -60);

    const std::string dotted = ::testing::TempDir() + "../" + ::testing::TempDir() + "tz_x";
    for (const std::string& tz : {v1, noFooter, badFooter, notTzif, dotted, std::string("a/../b")}) {
        SCOPED_TRACE(tz);
        Zone u = ZoneFor(tz, july);
        EXPECT_EQ(u.answer, TIME_ZONE_ID_UNKNOWN);
        EXPECT_EQ(u.info.Bias, 0);
        EXPECT_EQ(u.info.DaylightDate.wMonth, 0);
        EXPECT_EQ(Narrow(u.info.StandardName), "UTC");
    }
    // The checks above are EXPECT, not ASSERT, so the files are removed even after one of them
    // fails.
    for (const std::string& p : {good, v1, noFooter, badFooter, notTzif}) std::remove(p.c_str());
}

TEST(TimeZones, FaultPlanMakesTheCallFail) {
    FaultPlan plan;
    FaultPlan::Fail("GetTimeZoneInformation", 1450).Times(1);
    ScopedTimeZone zone(std::string("UTC0"));
    TIME_ZONE_INFORMATION info{};
    EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(GetLastError(), 1450u);
    EXPECT_EQ(GetTimeZoneInformation(&info), TIME_ZONE_ID_UNKNOWN);
}

TEST(TimeConversions, SystemTimeToFileTimeValidates) {
    struct Case {
        SYSTEMTIME st;
        bool ok;
    };
    // The third field is the weekday, ahead of the day. It is 0 in every row although 1 January
    // 1601 was a Monday, so a wrong weekday is no reason to refuse. The rows bracket the limits,
    // such as 999 and 1000 milliseconds.
    const Case cases[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, true},     {{30827, 12, 0, 31, 23, 59, 59, 999}, true},
        {{2020, 2, 0, 29, 0, 0, 0, 0}, true},    {{1600, 12, 0, 31, 0, 0, 0, 0}, false},
        {{30828, 1, 0, 1, 0, 0, 0, 0}, false},   {{2021, 0, 0, 1, 0, 0, 0, 0}, false},
        {{2021, 13, 0, 1, 0, 0, 0, 0}, false},   {{2021, 2, 0, 29, 0, 0, 0, 0}, false},
        {{2021, 1, 0, 0, 0, 0, 0, 0}, false},    {{2021, 1, 0, 1, 24, 0, 0, 0}, false},
        {{2021, 1, 0, 1, 0, 60, 0, 0}, false},   {{2021, 1, 0, 1, 0, 0, 60, 0}, false},
        {{2021, 1, 0, 1, 0, 0, 0, 1000}, false}, {{0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.st.wYear) + "-" + std::to_string(c.st.wMonth) + "-" + std::to_string(c.st.wDay));
        FILETIME ft{};
        // Clears the code left by an earlier refused row, which would otherwise satisfy the check
        // below.
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&c.st, &ft), c.ok ? TRUE : FALSE);
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
            continue;
        }
        SYSTEMTIME back{};
        ASSERT_EQ(FileTimeToSystemTime(&ft, &back), TRUE);
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
    }
}

TEST(TimeConversions, FileTimesAndWeekdays) {
    SYSTEMTIME st{};
    FILETIME epoch = FileTimeOf(1970, 1, 1, 0, 0, 0);
    // From 1601 to 1970 there are 134774 days of 864000000000 steps each.
    EXPECT_EQ(Ticks(epoch), 116444736000000000ull);
    ASSERT_EQ(FileTimeToSystemTime(&epoch, &st), TRUE);
    EXPECT_EQ(st.wDayOfWeek, 4);  // Thursday
    FILETIME first{0, 0};
    ASSERT_EQ(FileTimeToSystemTime(&first, &st), TRUE);
    EXPECT_EQ(st.wYear, 1601);
    EXPECT_EQ(st.wDayOfWeek, 1);  // Monday
    FILETIME tooBig{0, 0x80000000u};
    EXPECT_EQ(FileTimeToSystemTime(&tooBig, &st), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Local file times take the bias in force now.
    ScopedTimeZone zone(std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
    FILETIME utc = FileTimeOf(2021, 1, 15, 12, 0, 0), local{}, back{};
    {
        // The clock is in July and the file time in January: 12:00 UTC becomes 14:00, as the two
        // hours of summer apply. The way back needs the same clock to undo exactly those two
        // hours.
        ScopedClock clock(FileTimeOf(2021, 7, 1, 0, 0, 0));
        ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
        EXPECT_EQ(Ticks(local), Ticks(FileTimeOf(2021, 1, 15, 14, 0, 0)));
        ASSERT_EQ(LocalFileTimeToFileTime(&local, &back), TRUE);
        EXPECT_EQ(Ticks(back), Ticks(utc));
    }
    ScopedClock clock(FileTimeOf(2021, 1, 1, 0, 0, 0));
    ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
    EXPECT_EQ(Ticks(local), Ticks(FileTimeOf(2021, 1, 15, 13, 0, 0)));
}

TEST(TimeShims, ClockGmTimeAndUtcTm) {
    {
        // This is 2^31 seconds after 1970, one more than a signed 32-bit time can hold.
        ScopedClock clock(FileTimeOf(2038, 1, 19, 3, 14, 8));
        EXPECT_EQ(crt::Time(), 2147483648);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        EXPECT_EQ(Ticks(now), Ticks(FileTimeOf(2038, 1, 19, 3, 14, 8)));
    }
    std::tm tm{};
    ASSERT_TRUE(crt::GmTime(253402300799, &tm));
    EXPECT_EQ(tm.tm_year, 9999 - 1900);
    EXPECT_EQ(tm.tm_mon, 11);
    EXPECT_EQ(tm.tm_mday, 31);
    EXPECT_EQ(tm.tm_sec, 59);
    EXPECT_EQ(tm.tm_wday, 5);  // Friday
    EXPECT_EQ(tm.tm_yday, 364);
    EXPECT_EQ(crt::UtcTmToTime(tm), 253402300799);
    for (int64_t bad : {int64_t{-1}, int64_t{253402300800}}) {
        // A mark that must vanish: a refusal clears the structure and does not leave old fields in
        // it.
        tm.tm_year = 7;
        EXPECT_FALSE(crt::GmTime(bad, &tm));
        EXPECT_EQ(tm.tm_year, 0);
    }
    std::tm day2{};
    day2.tm_year = 70;
    day2.tm_mday = 2;
    day2.tm_isdst = 1;  // ignored: the fields are UTC
    EXPECT_EQ(crt::UtcTmToTime(day2), 86400);
    day2.tm_year = 69;
    day2.tm_mon = 12;  // runs over into January 1970
    EXPECT_EQ(crt::UtcTmToTime(day2), 86400);
    // 2 December 1969 is 30 days before the epoch and would be -2592000; the answer is -1 instead.
    day2.tm_year = 69;
    day2.tm_mon = 11;
    EXPECT_EQ(crt::UtcTmToTime(day2), -1);
}
