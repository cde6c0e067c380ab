/*
 * Checks the calendar date class, which keeps a date as one integer such as 20210225, with 0 for
 * no date. The tests go from construction and shifts to weeks, text, time_t values and time zones,
 * and most expect a refused change to leave the old date in place. Two wrapped variants test the
 * hooks: Watched counts change notices and can answer them with false, and Unreadable refuses to
 * have its date read. Clock and zone are pinned where a result depends on them.
 */
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "DateClasses.h"

using namespace korDate;

TEST_F(ClassesTest, DateConstructionAndNull) {
    // Three separate fields that form no real day raise at once, since 2021 has no February 29.
    auto e = Raised<KorExceptDateTime>([] { KorDate(2021, 2, 29); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 651);
    EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateTime");
    EXPECT_EQ(e->GetErrPos().function, "NULL");
    EXPECT_EQ(e->GetErrPos().line, 87);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"2021.02.29"});

    // A single integer behaves differently: construction from a bad value gives a null date, while
    // assigning one to an existing date raises 655 and keeps the old value.
    EXPECT_TRUE(KorDate(20210229).IsNull());
    EXPECT_EQ(KorDate(20210228).GetValue(), 20210228);
    KorDate d(2020, 2, 29);
    EXPECT_TRUE(d.IsLeapYear());
    auto bad = Raised<KorExceptDateTime>([&] { d = 20210229; });
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->GetErrorCode(), 655);
    EXPECT_EQ(d.GetValue(), 20200229);

    const KorDate none;
    // Readers of a null date answer 0 or empty text and do not raise.
    EXPECT_EQ(none.GetYear(), 0);
    EXPECT_TRUE(none.IsNull());
    EXPECT_FALSE(none.IsSet());
    EXPECT_EQ(none.ToText(false), "");
    EXPECT_EQ(none.ToTimeT(), 0);
    EXPECT_EQ(winapi::crt::TypeName(typeid(none)), "class korDate::KorDate");

    EXPECT_EQ(KorDate("2021-02-25", "%Y-%m-%d").GetValue(), 20210225);
    EXPECT_EQ(KorDate("2021.02.25", nullptr).GetValue(), 20210225);  // the short date format
    EXPECT_TRUE(KorDate("garbage", "%Y-%m-%d").IsNull());
}

TEST_F(ClassesTest, DateArithmeticClampsTheDay) {
    using Op = std::function<void(KorDate&)>;
    struct Case {
        const char* what;
        int32_t from;
        Op op;
        int32_t want;
    };
    // Shifts by months or years clamp to the end of the month, so January 31 becomes February 28.
    // The operators add the fields as numbers instead: 20210131 plus 10101 gives 20220232, and day
    // 32 of that February rolls over to March 4. Subtracting 10101 again gives 20210203, so the
    // two do not undo each other. The postfix forms answer the new date, just like the prefix
    // form.
    const Case cases[] = {
        {"AddMonths(1)", 20210131, [](KorDate& d) { EXPECT_TRUE(d.AddMonths(1)); }, 20210228},
        {"AddMonths(-1)", 20210331, [](KorDate& d) { EXPECT_TRUE(d.AddMonths(-1)); }, 20210228},
        {"SubMonths(1)", 20210331, [](KorDate& d) { EXPECT_TRUE(d.SubMonths(1)); }, 20210228},
        {"AddYears(1)", 20200229, [](KorDate& d) { EXPECT_TRUE(d.AddYears(1)); }, 20210228},
        {"SubYears(4)", 20200229, [](KorDate& d) { EXPECT_TRUE(d.SubYears(4)); }, 20160229},
        {"AddDays(-1)", 20210301, [](KorDate& d) { EXPECT_TRUE(d.AddDays(-1)); }, 20210228},
        {"+= 0001-01-01", 20210131, [](KorDate& d) { d += KorDate(1, 1, 1); }, 20220304},
        {"-= 0001-01-01", 20220304, [](KorDate& d) { d -= KorDate(1, 1, 1); }, 20210203},
        {"++ prefix", 20211231, [](KorDate& d) { EXPECT_EQ((++d).GetValue(), 20220101); }, 20220101},
        {"++ postfix", 20211231, [](KorDate& d) { EXPECT_EQ((d++).GetValue(), 20220101); }, 20220101},
        {"-- postfix", 20220101, [](KorDate& d) { EXPECT_EQ((d--).GetValue(), 20211231); }, 20211231},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorDate d(c.from);
        c.op(d);
        EXPECT_EQ(d.GetValue(), c.want);
    }
    const KorDate a(20210131);
    // The binary form works on a copy and leaves its left operand alone.
    EXPECT_EQ((a + KorDate(1, 1, 1)).GetValue(), 20220304);
    EXPECT_EQ(a.GetValue(), 20210131);
}

TEST_F(ClassesTest, DateShiftsStayInTheCalendar) {
    using Op = std::function<bool(KorDate&)>;
    struct Case {
        const char* what;
        int32_t from;
        Op op;
        bool accepted;
        int32_t want;  // when accepted
    };
    // Results must stay within 0001-01-01 and 9999-12-31, written here as 10101 and 99991231.
    // Taking 24240 months, or 2020 years, from June 2021 reaches year 1, but 24263 go too far. The
    // two bounds lie 3652058 days apart, so that shift just fits in either direction. The
    // INT32_MIN rows cover a count that cannot be negated in 32 bits.
    const Case cases[] = {
        {"AddMonths(12)", 99990615, [](KorDate& d) { return d.AddMonths(12); }, false, 0},
        {"AddMonths(6)", 99990715, [](KorDate& d) { return d.AddMonths(6); }, false, 0},
        {"AddDays(1)", 99991231, [](KorDate& d) { return d.AddDays(1); }, false, 0},
        {"AddYears(1)", 99990301, [](KorDate& d) { return d.AddYears(1); }, false, 0},
        {"SubYears(1)", 10601, [](KorDate& d) { return d.SubYears(1); }, false, 0},
        {"SubDays(1)", 10101, [](KorDate& d) { return d.SubDays(1); }, false, 0},
        {"AddDays(-1)", 10101, [](KorDate& d) { return d.AddDays(-1); }, false, 0},
        {"SubMonths(1)", 10115, [](KorDate& d) { return d.SubMonths(1); }, false, 0},
        {"AddMonths(-1)", 10115, [](KorDate& d) { return d.AddMonths(-1); }, false, 0},
        {"SubMonths(24263)", 20210615, [](KorDate& d) { return d.SubMonths(24263); }, false, 0},
        {"AddMonths(-24263)", 20210615, [](KorDate& d) { return d.AddMonths(-24263); }, false, 0},
        {"AddDays(INT32_MAX)", 20210615, [](KorDate& d) { return d.AddDays(INT32_MAX); }, false, 0},
        {"SubDays(INT32_MIN)", 20210615, [](KorDate& d) { return d.SubDays(INT32_MIN); }, false, 0},
        {"AddYears(INT32_MIN)", 20210615, [](KorDate& d) { return d.AddYears(INT32_MIN); }, false, 0},
        {"AddYears(1) at 9998", 99981231, [](KorDate& d) { return d.AddYears(1); }, true, 99991231},
        {"SubMonths(24240)", 20210615, [](KorDate& d) { return d.SubMonths(24240); }, true, 10615},
        {"AddDays over the calendar", 10101, [](KorDate& d) { return d.AddDays(3652058); }, true, 99991231},
        {"SubDays over the calendar", 99991231, [](KorDate& d) { return d.SubDays(3652058); }, true, 10101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched<KorDate> d(c.from);
        // Counting starts after construction, so only the shift itself is measured.
        d.changes = 0;
        EXPECT_EQ(c.op(d), c.accepted);
        EXPECT_EQ(d.GetValue(), c.accepted ? c.want : c.from);
        // An accepted shift gives one notice, even if it passes through several fields, and a
        // refused one gives none.
        EXPECT_EQ(d.changes, c.accepted ? 1 : 0);
    }
}

TEST_F(ClassesTest, DateWeeksAndDaysOfTheYear) {
    KorDate d;
    // Week 1 starts on the first Monday, January 4. The days before it belong to week 0, so its
    // day 5 is Friday, January 1.
    EXPECT_TRUE(d.SetYearWeekDay(2021, 1, 1, 2, 0, false));
    EXPECT_EQ(d.GetValue(), 20210104);
    EXPECT_TRUE(d.SetYearWeekDay(2021, 0, 5, 2, 0, false));
    EXPECT_EQ(d.GetValue(), 20210101);
    // Day 1 of week 0 would be 2020-12-28, outside the requested year, so the call is refused and
    // the date stays. The last argument decides whether this raises.
    EXPECT_FALSE(d.SetYearWeekDay(2021, 0, 1, 2, 0, false));
    EXPECT_EQ(d.GetValue(), 20210101);
    auto outside = Raised<KorExceptDateTime>([&] { d.SetYearWeekDay(2021, 0, 1, 2, 0, true); });
    ASSERT_TRUE(outside.has_value());
    EXPECT_EQ(outside->GetErrorCode(), 653);
    // This error carries no source position, unlike the construction error above.
    EXPECT_EQ(outside->GetErrPos().file, "");
    EXPECT_EQ(Args(*outside), std::vector<std::string>{"Year/Week/Day: Date (1/0: 2020.12.28)"});
    // A weekday outside 1 to 7 raises even when the last argument is false.
    auto weekday = Raised<KorExceptDateTime>([&] { d.SetYearWeekDay(2021, 1, 8, 2, 0, false); });
    ASSERT_TRUE(weekday.has_value());
    EXPECT_EQ(weekday->GetErrorCode(), 665);
    EXPECT_EQ(Args(*weekday), std::vector<std::string>{"(1-7): 8"});

    // January has 31 days, so day 60 of a leap year is February 29.
    EXPECT_TRUE(d.SetDayOfYear(2020, 60));
    EXPECT_EQ(d.GetValue(), 20200229);
    EXPECT_EQ(d.GetDayOfYear(), 60);
    // 2021 ends with day 365, and the failed call leaves the earlier date in place.
    auto beyond = Raised<KorExceptDateTime>([&] { d.SetDayOfYear(2021, 366); });
    ASSERT_TRUE(beyond.has_value());
    EXPECT_EQ(beyond->GetErrorCode(), 655);
    EXPECT_EQ(d.GetValue(), 20200229);

    const KorDate friday(20210101);
    EXPECT_EQ(friday.GetDayOfWeek(0), 5);
    EXPECT_EQ(friday.GetWeekOfYear(2, 0), 0);
    // The week containing January 1 began in the year before, and the result follows it there
    // although the week number is 0.
    EXPECT_EQ(friday.GetFirstDayOfWeek(0).GetValue(), 20201228);
    EXPECT_EQ(friday.GetDayName(true), "Friday");
    EXPECT_EQ(friday.GetMonthName(false), "Jan");
    // A century ends with its hundredth year, so 2000 still belongs to the 20th.
    EXPECT_EQ(KorDate(20000101).GetCentury(), 20);
    EXPECT_EQ(KorDate().GetCentury(), 0);
}

TEST_F(ClassesTest, DateDifferencesComparisonsAndTime) {
    const KorDate a(20201231), b(20210101);
    // The result is the second date minus the first. Months and years compare calendar fields
    // only, so one day across New Year counts as a whole month and a whole year.
    EXPECT_EQ(DaysBetween(a, b), 1);
    EXPECT_EQ(DaysBetween(b, a), -1);
    EXPECT_EQ(MonthsBetween(a, b), 1);
    EXPECT_EQ(YearsBetween(a, b), 1);
    EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b);
    EXPECT_TRUE(KorDate(KorDateDataType(20200229, 0)) == KorDate(KorDateDataType(20200229, 1)));  // leap ignored

    EXPECT_EQ(KorDate(19700102).ToTimeT(), 86400);
    KorDate d;
    // This value is above INT32_MAX, so it would be damaged if any step narrowed it to 32 bits.
    EXPECT_TRUE(d.SetFromTimeT(2208988800, false, true));
    EXPECT_EQ(d.GetValue(), 20400101);
    EXPECT_EQ(d.ToTimeT(), 2208988800);
    // A negative time raises or answers false, depending on the last argument, and in both cases
    // the date is kept.
    auto negative = Raised([&] { d.SetFromTimeT(-1, false, true); });
    ASSERT_TRUE(negative.has_value());
    EXPECT_EQ(negative->GetErrorCode(), 18);
    EXPECT_FALSE(d.SetFromTimeT(-1, false, false));
    EXPECT_EQ(d.GetValue(), 20400101);

    // At 23:30 UTC on July 1 it is already July 2 in a zone one hour ahead, so the two readings
    // give different dates. The sign in the zone text is reversed, as POSIX defines it.
    winapi::ScopedClock clock(winapi::FileTimeOf(2021, 7, 1, 23, 30, 0));
    ZoneScope zone(std::string("<+01>-1"));
    Watched<KorDate> today;
    today.changes = 0;
    today.SetToday();
    EXPECT_EQ(today.GetValue(), 20210701);  // the UTC date
    // Setting today's date gives no change notice, unlike the shifts tested above.
    EXPECT_EQ(today.changes, 0);
    KorDate fromLocal;
    fromLocal = KorDateTime(2021, 7, 2, 0, 30, 0, true);  // stored 2021-07-01 23:30 UTC
    // Taking over a date and time uses the local day, not the stored UTC day.
    EXPECT_EQ(fromLocal.GetValue(), 20210702);
}

TEST_F(ClassesTest, DateTextAndParsing) {
    const KorDate d(20210225);
    EXPECT_EQ(d.ToText(false), "2021.02.25");
    EXPECT_EQ(d.ToText(true), "Thursday, February 25, 2021");
    EXPECT_EQ(d.ToTextKind(kFieldYear | kFieldMonth, false), "2021.02.");  // the date keeps its trailing text
    // A date has no hour, so asking for that field alone gives empty text.
    EXPECT_EQ(d.ToTextKind(kFieldHour, false), "");
    EXPECT_EQ(d.FormatWith("%d/%m"), "25/02");

    KorDate none;
    // Fields missing from the format come from the date already held, and a null date has no
    // usable year to offer.
    EXPECT_FALSE(none.Parse("25.02", "%d.%m", false, nullptr));  // the year stays 0
    EXPECT_TRUE(none.IsNull());
    KorDate june(20210601);
    const char* text = "25.02 rest";
    const char* end = nullptr;
    // The year 2021 comes from the held date. Parsing stops after the five characters that the
    // format needs, and the end pointer shows where the rest begins.
    EXPECT_TRUE(june.Parse(text, "%d.%m", false, &end));
    EXPECT_EQ(june.GetValue(), 20210225);
    EXPECT_EQ(end, text + 5);
    // February 30 matches the format but is no real day, so the old date stays; with true the same
    // text raises.
    EXPECT_FALSE(june.Parse("2021-02-30", "%Y-%m-%d", false, nullptr));
    EXPECT_EQ(june.GetValue(), 20210225);
    auto e = Raised<KorExceptDateTime>([&] { june.Parse("2021-02-30", "%Y-%m-%d", true, nullptr); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 655);
    KorDate unchecked(20200131);
    // The value 100 is one month in this notation. The sum 20200231 is stored although February
    // has no day 31.
    unchecked += KorDate(KorDateDataType(100, 0));  // 2020-02-31, no clamping
    EXPECT_EQ(unchecked.GetValue(), 20200231);
    // Even a correct text is refused while the held date is not a real day.
    EXPECT_FALSE(unchecked.Parse("2021-02-01", "%Y-%m-%d", false, nullptr));
}

// Both classes read a zone-shifted time_t the same way as the record layer.
TEST(DateClass, ZoneShiftedTimeTAgreesWithDateTime) {
    struct Case {
        const char* zone;
        int64_t t;
        int32_t date;
    };
    const Case cases[] = {
        {"<+01>-1", 86400, 19700101},      // local 1970-01-02 00:00 is 23:00 UTC the day before
        {"<-05>5", 1640991600, 20220101},  // local 2021-12-31 23:00 is 04:00 UTC the next day
        {"UTC0", 1640991600, 20211231},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // A fresh environment for each row keeps the zones from mixing.
        DateEnvironment env({DottedUs()}, 0x0409, std::string(c.zone));
        KorDate d;
        // The second argument marks the seconds as local time, so the zone shift is taken out
        // before the date is read.
        ASSERT_TRUE(d.SetFromTimeT(c.t, true, true));
        EXPECT_EQ(d.GetValue(), c.date);
        KorDateTime dt;
        ASSERT_TRUE(dt.SetFromTimeT(c.t, true, true));
        EXPECT_EQ(dt.GetData(false).date, c.date);
        // Converting back with the same flag must restore the original seconds, which shows that
        // the shift is applied once in each direction.
        EXPECT_EQ(dt.ToTimeT(true), c.t);
        KorDateDataType record;
        // The free function fills a bare record and must agree with both classes, so all three
        // need changing together.
        ASSERT_TRUE(DateFromTimeT(record, c.t, true, true));
        EXPECT_EQ(record.date, c.date);
    }
}

TEST(DateClass, ZoneQueries) {
    DateEnvironment env({DottedUs()}, 0x0409, std::string(kCet));
    const KorDate july(20210701), january(20210115);
    EXPECT_TRUE(july.IsDaylightSaving());
    EXPECT_FALSE(january.IsDaylightSaving());
    int16_t minutes = 0;
    // With false as the second argument the sign runs from local time to UTC, so summer time two
    // hours ahead gives -2 and -120. With true, the winter offset of one hour comes out positive.
    EXPECT_EQ(july.GetZoneOffset(&minutes, false, false), -2);
    EXPECT_EQ(minutes, -120);
    EXPECT_EQ(january.GetZoneOffset(&minutes, true, false), 1);
    EXPECT_EQ(minutes, 60);
    minutes = 7;
    // A null date answers 0 and does not write to the minutes, hence the marker value 7.
    EXPECT_EQ(KorDate().GetZoneOffset(&minutes, false, false), 0);
    EXPECT_EQ(minutes, 7);
}

TEST_F(ClassesTest, DateHooks) {
    Unreadable<KorDate> d(KorDateDataType(20200229, 1));
    // The marker values show that refused reads leave the output arguments untouched: three sevens
    // still add up to 21.
    int16_t y = 7, m = 7, dd = 7;
    std::tm tm{};
    tm.tm_year = 77;
    EXPECT_EQ(d.GetYear(), -1);
    EXPECT_EQ(d.GetMonth(), -1);
    EXPECT_EQ(d.GetDay(), -1);
    EXPECT_FALSE(d.GetDate(y, m, dd));
    EXPECT_EQ(y + m + dd, 21);
    EXPECT_FALSE(d.ToTm(tm));
    EXPECT_EQ(tm.tm_year, 77);
    EXPECT_FALSE(d.IsValid(true));
    EXPECT_FALSE(d.IsLeapYear());
    // The raw value stays available even when the hook refuses, because these two accessors do not
    // ask it.
    EXPECT_EQ(d.GetValue(), 20200229);
    EXPECT_EQ(d.GetData()->date, 20200229);
    EXPECT_EQ(d.ToTimeT(), -1);
    EXPECT_TRUE(d.IsNull());
    EXPECT_EQ(d.ToText(false), "");
    EXPECT_EQ(d.ToTextKind(kFieldsDate, true), "");
    EXPECT_EQ(d.FormatWith("%Y"), "");
    // These results come straight from the stored value, so they remain correct: February 2020 has
    // 29 days, and the 29th is a Saturday.
    EXPECT_EQ(d.DaysInMonth(), 29);
    EXPECT_EQ(d.GetDayOfWeek(0), 6);
    EXPECT_EQ(d.GetCentury(), 20);
    EXPECT_EQ(DaysBetween(d, KorDate(20200301)), -1);
    EXPECT_EQ(MonthsBetween(KorDate(20200301), d), -1);
    EXPECT_TRUE(d == KorDate(20200229));

    // Shifts and parsing need the current date first, so they answer false, and the operators,
    // which cannot report a refusal, change nothing.
    EXPECT_FALSE(d.AddDays(1));
    EXPECT_FALSE(d.SubMonths(1));
    EXPECT_FALSE(d.Parse("2021-01-01", "%Y-%m-%d", false, nullptr));
    d += KorDate(1, 1, 1);
    d++;
    EXPECT_EQ(d.GetValue(), 20200229);

    // These queries have no spare value to signal a refusal, so they raise 651 with the stored
    // value as argument.
    const std::pair<const char*, std::function<void()>> raising[] = {
        {"GetDayOfYear", [&] { d.GetDayOfYear(); }},
        {"GetDayName", [&] { d.GetDayName(true); }},
        {"GetWeekOfYear", [&] { d.GetWeekOfYear(2, 0); }},
        {"GetFirstDayOfWeek", [&] { d.GetFirstDayOfWeek(0); }},
        {"GetMonthName", [&] { d.GetMonthName(true); }},
        {"IsDaylightSaving", [&] { d.IsDaylightSaving(); }},
        {"GetZoneOffset", [&] { d.GetZoneOffset(nullptr, false, false); }},
    };
    // The entries run parallel to the table above, so a new query needs its position added at the
    // same index.
    const int32_t lines[] = {453, 485, 494, 503, 512, 521, 530};
    for (size_t i = 0; i < std::size(raising); ++i) {
        SCOPED_TRACE(raising[i].first);
        auto e = Raised<KorExceptDateTime>(raising[i].second);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 651);
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateTime");
        EXPECT_EQ(e->GetErrPos().line, lines[i]);
        EXPECT_EQ(Args(*e), std::vector<std::string>{"20200229"});
    }

    // The plain setters store without asking.
    using Setter = std::function<void(Unreadable<KorDate>&)>;
    const std::pair<Setter, int32_t> setters[] = {
        {[](auto& v) { EXPECT_TRUE(v.SetDate(2021, 3, 1)); }, 20210301},
        {[](auto& v) { EXPECT_TRUE(v.SetValue(20210302)); }, 20210302},
        {[](auto& v) { v.Clear(); }, 0},
        {[](auto& v) { EXPECT_TRUE(v.SetFromTimeT(86400, false, true)); }, 19700102},
        {[](auto& v) { EXPECT_TRUE(v.SetDayOfYear(2021, 32)); }, 20210201},
        {[](auto& v) { EXPECT_TRUE(v.SetYearWeekDay(2021, 1, 1, 2, 0, true)); }, 20210104},
        {[](auto& v) { v = 20210303; }, 20210303},
        {[](auto& v) { v = KorDate(20210304); }, 20210304},
        {[](auto& v) { v = KorDateDataType(20210305, 0); }, 20210305},
        {[](auto& v) { v = KorDateTime(2021, 3, 6, false); }, 20210306},
        {[](auto& v) {
             // The clock is pinned only while this lambda runs, so the fixed time does not leak
             // into other rows.
             winapi::ScopedClock clock(winapi::FileTimeOf(2021, 3, 7, 10, 0, 0));
             v.SetToday();
         },
         20210307},
    };
    // One object passes through all rows in turn, and each wanted value differs from the one
    // before, so a setter that did nothing would be noticed.
    for (const auto& [set, want] : setters) {
        set(d);
        EXPECT_EQ(d.GetValue(), want);
    }

    Watched<KorDate> vetoed(20200229);
    // A false answer from the hook becomes the result of the call but does not undo it: the new
    // date is already stored, so the next shift starts from March 1.
    vetoed.answer = false;
    EXPECT_FALSE(vetoed.SetDate(2021, 3, 1));
    EXPECT_EQ(vetoed.GetValue(), 20210301);
    EXPECT_FALSE(vetoed.AddDays(1));
    EXPECT_EQ(vetoed.GetValue(), 20210302);
}
