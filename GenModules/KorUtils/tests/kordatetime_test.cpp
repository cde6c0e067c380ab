/*
 * Checks how KorDateTime is built, read and overwritten through separate parts, packed doubles,
 * time_t seconds and KorDate values. What is stored is UTC, and a flag on many calls says whether
 * the caller means local time, so the zone tests compare the stored text with the local reading.
 * The last test uses Unreadable and Watched to show which members ask the read hook first, and
 * when the change hook runs and what its answer does.
 */
#include <functional>
#include <string>
#include <vector>

#include "DateClasses.h"

using namespace korDate;

TEST_F(ClassesTest, DateTimeNullAndParts) {
    const KorDateTime none;
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.ToDouble(), 0.0);
    EXPECT_EQ(none.ToTimeT(), 0);
    EXPECT_EQ(none.GetYear(false), 0);
    EXPECT_EQ(winapi::crt::TypeName(typeid(none)), "class korDate::KorDateTime");
    // All-zero parts give the null value, while other impossible dates raise, as in
    // DateTimePartsThatFail.
    EXPECT_TRUE(KorDateTime(0, 0, 0, false).IsNull());

    const KorDateTime v(2021, 2, 25, 13, 5, 9, false);
    EXPECT_EQ(Stored(v), "20210225 130509");
    int16_t y, mo, d, h, mi, s;
    EXPECT_TRUE(v.GetDateTime(y, mo, d, h, mi, s, false));
    // The extra parentheses around the second vector keep the macro from splitting it at the
    // commas inside the braces.
    EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), (std::vector<int>{2021, 2, 25, 13, 5, 9}));
    EXPECT_EQ(v.GetDateValue(false), 20210225);
    EXPECT_EQ(v.GetDate(false).GetValue(), 20210225);
    EXPECT_TRUE(v.IsValid(true));
    EXPECT_EQ(Stored(KorDateTime(2021, 2, 25, false)), "20210225 000000");

    KorDateTime w(2020, 2, 29, 10, 0, 0, false);
    // SetDate and SetTime each replace one half and keep the other. A refused call changes neither
    // half.
    EXPECT_TRUE(w.SetDate(2021, 3, 1, false));
    EXPECT_EQ(Stored(w), "20210301 100000");
    EXPECT_FALSE(w.SetDate(2021, 2, 29, false));
    EXPECT_FALSE(w.SetTime(24, 0, 0, false));
    EXPECT_EQ(Stored(w), "20210301 100000");
    EXPECT_TRUE(w.SetTime(8, 9, 10, false));
    EXPECT_EQ(Stored(w), "20210301 080910");
    EXPECT_TRUE(w.SetDateTime(2022, 1, 2, 3, 4, 5, false));
    EXPECT_EQ(Stored(w), "20220102 030405");
    EXPECT_TRUE(w.SetDate(KorDate(20230405), false));
    EXPECT_EQ(Stored(w), "20230405 030405");
    EXPECT_TRUE(w.SetDateValue(20240229, false, true));
    EXPECT_EQ(Stored(w), "20240229 030405");
    // The leap flag follows the new date and is not left over from the old one.
    EXPECT_EQ(w.GetData(false).leap, 1);
    EXPECT_FALSE(w.SetDateValue(20210229, false, false));
    w.ClearTime(false);
    EXPECT_EQ(Stored(w), "20240229 000000");
    // Assigning a null KorDate clears the whole value and not just the date half.
    w = KorDate();
    EXPECT_TRUE(w.IsNull());
}

TEST_F(ClassesTest, DateTimePartsThatFail) {
    struct Case {
        const char* what;
        std::function<void()> build;
        int32_t code;
        std::string argument;
        // Tells whether the exception carries the KorDateTime source position. The six-part rows
        // with a bad date come from a different check, which leaves the position empty.
        bool position;
    };
    const Case cases[] = {
        {"bad date, three parts", [] { KorDateTime(2021, 2, 29, false); }, 651, "2021.02.29", true},
        {"bad hour", [] { KorDateTime(2021, 2, 28, 24, 0, 0, false); }, 651, "", true},
        // The formatting of the parts checks the date itself and raises its own code.
        {"bad date, six parts", [] { KorDateTime(2021, 2, 29, 10, 0, 0, false); }, 655, "2021.02.29", false},
        {"bad month, six parts", [] { KorDateTime(2021, 13, 1, 10, 0, 0, false); }, 654, "2021.13.01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = Raised<KorExceptDateTime>(c.build);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), c.code);
        EXPECT_EQ(Args(*e), std::vector<std::string>{c.argument});
        EXPECT_EQ(e->GetErrPos().file, c.position ? "GenModules\\KorUtils\\KorDateTime" : "");
    }
}

TEST_F(ClassesTest, DateTimeNumbers) {
    // The digits are yyyymmddhhmmss. Fourteen digits stay far below 2^53, so a double holds them
    // exactly, halves included.
    KorDateTime v(20210225130509.0, false);
    EXPECT_EQ(Stored(v), "20210225 130509");
    EXPECT_EQ(v.ToDouble(), 20210225130509.0);
    // The fraction is rounded to whole seconds, so 09.6 becomes 10.
    EXPECT_EQ(Stored(KorDateTime(20210225130509.6, false)), "20210225 130510");
    EXPECT_EQ(Stored(KorDateTime(10101000000.0, false)), "00010101 000000");
    EXPECT_EQ(Stored(KorDateTime(99991231235959.0, false)), "99991231 235959");
    // Exact halves round to even, as our C library prints them.
    EXPECT_EQ(Stored(KorDateTime(20210225130508.5, false)), "20210225 130508");
    EXPECT_EQ(Stored(KorDateTime(20210225130509.5, false)), "20210225 130510");

    // Rounding does not carry into the minutes: 235959.6 becomes 235960, and second 60 is refused.
    // 10100999999 lies just below the smallest value, 10101000000, and has day 0. The bare date
    // 20210225 has too few digits, since the last six are taken as the time.
    const double refused[] = {20210230000000.0, 20210225235959.6, 20210225246000.0, 99991231235960.0,
                              10100999999.0, 20210225.0};
    for (double number : refused) {
        SCOPED_TRACE(number);
        // The third argument chooses between a false return and an exception. Either way the old
        // value must survive.
        EXPECT_FALSE(v.SetDouble(number, false, false));
        EXPECT_EQ(Stored(v), "20210225 130509");
        auto e = Raised<KorExceptDateTime>([&] { v.SetDouble(number, false, true); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 18);
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateTime");
        EXPECT_EQ(Stored(v), "20210225 130509");
    }
    auto e = Raised<KorExceptDateTime>([&] { v.SetDouble(20210230000000.0, false, true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetTextId(18), 20018);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"20210230000000"});

    Watched<KorDateTime> quiet;
    quiet.changes = 0;
    // The fourth argument switches the change hook off, while the value is still set.
    EXPECT_TRUE(quiet.SetDouble(20210225130509.0, false, false, false));
    EXPECT_EQ(quiet.changes, 0);
    // Zero is the exception among short numbers: it means null and is not refused.
    v = 0.0;
    EXPECT_TRUE(v.IsNull());
}

TEST_F(ClassesTest, DateTimeTimeT) {
    // 2208988800 is 25567 days of 86400 seconds after 1970 and lies above the 32-bit limit of
    // 2147483647. The cast picks the overload for seconds, since a double would be read as packed
    // digits.
    KorDateTime later(static_cast<int64_t>(2208988800), false);
    EXPECT_EQ(Stored(later), "20400101 000000");
    EXPECT_EQ(later.ToTimeT(), 2208988800);
    // Zero seconds gives null, not 1970-01-01, so midnight of that day can't be set this way.
    EXPECT_TRUE(KorDateTime(static_cast<int64_t>(0), false).IsNull());
    auto e = Raised([] { KorDateTime(static_cast<int64_t>(-1), false); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 18);
    EXPECT_EQ(e->GetErrPos().line, 49);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"-1"});
    EXPECT_FALSE(later.SetFromTimeT(-1, false, false));
    EXPECT_EQ(Stored(later), "20400101 000000");

    std::tm tm{};
    EXPECT_TRUE(later.ToTm(tm));
    // tm_year counts from 1900, so 2040 is 140.
    EXPECT_EQ(tm.tm_year, 140);

    {
        ZoneScope zone(std::string("<+01>-1"));
        KorDateTime local;
        // With the local flag the seconds are taken as local clock time: 86400 is 2 January 00:00,
        // stored an hour earlier in UTC. Reading with the same flag gives 86400 back, and without
        // it 23 * 3600 = 82800.
        EXPECT_TRUE(local.SetFromTimeT(86400, true, true));
        EXPECT_EQ(Stored(local), "19700101 230000");
        EXPECT_EQ(local.ToTimeT(true), 86400);
        EXPECT_EQ(local.ToTimeT(false), 82800);
    }
    // The clock is set for this scope so that SetNow has a known result.
    winapi::ScopedClock clock(winapi::FileTimeOf(2021, 7, 1, 10, 0, 0));
    KorDateTime now;
    now.SetNow();
    EXPECT_EQ(Stored(now), "20210701 100000");
    later = static_cast<int64_t>(86400);
    EXPECT_EQ(Stored(later), "19700102 000000");
}

TEST(DateTimeClass, LocalTime) {
    DateEnvironment env({DottedUs()}, 0x0409, std::string(kCet));
    struct Case {
        int16_t day, hour, minute;
        std::string stored;
        int16_t localHour;
    };
    // On 28 March the clocks jump from 02:00 to 03:00, so 02:30 does not exist. It is converted
    // with the summer offset of two hours to 00:30 UTC, which reads back as 01:30.
    const Case cases[] = {
        {28, 2, 30, "20210328 003000", 1},  // in the spring gap
        {1, 12, 0, "20210301 110000", 12},
    };
    for (const Case& c : cases) {
        const KorDateTime v(2021, 3, c.day, c.hour, c.minute, 0, true);
        EXPECT_EQ(Stored(v), c.stored);
        EXPECT_EQ(v.GetHour(true), c.localHour);
    }
    // 02:30 happens twice on this night. The first pass, still in summer time, is chosen, so two
    // hours are taken off; at 03:00 winter time holds and only one is.
    const KorDateTime twice(2021, 10, 31, 2, 30, 0, true);
    EXPECT_EQ(Stored(twice), "20211031 003000");
    EXPECT_EQ(twice.GetHour(true), 2);
    EXPECT_EQ(Stored(KorDateTime(2021, 10, 31, 3, 0, 0, true)), "20211031 020000");
    EXPECT_EQ(KorDateTime(2021, 7, 1, 12, 0, 0, true).ToDouble(true), 20210701120000.0);

    ZoneScope east(std::string("<+01>-1"));
    KorDateTime v(2021, 1, 1, 0, 30, 0, true);
    EXPECT_EQ(Stored(v), "20201231 233000");
    EXPECT_EQ(v.GetDay(true), 1);
    EXPECT_EQ(v.GetDay(false), 31);
    EXPECT_EQ(v.GetDateValue(true), 20210101);
    EXPECT_EQ(v.GetDate(true).GetValue(), 20210101);
    // Local midnight is cleared to, not UTC midnight: 00:00 on 1 January is 23:00 UTC the day
    // before.
    v.ClearTime(true);
    EXPECT_EQ(Stored(v), "20201231 230000");
    EXPECT_EQ(Stored(KorDateTime(2021, 1, 1, true)), "20201231 230000");
    // The assignment has no flag and takes the KorDate as a local day, so it too starts at 23:00
    // UTC.
    v = KorDate(20210601);
    EXPECT_EQ(Stored(v), "20210531 230000");
    EXPECT_TRUE(v.SetDateValue(20210701, true, false));
    EXPECT_EQ(Stored(v), "20210630 230000");
}

TEST_F(ClassesTest, DateTimeHooks) {
    Unreadable<KorDateTime> v(KorDateTimeDataType(20200229, 100000, 1));
    // The sevens are markers: their sum is still 42 below only if the refused getters leave the
    // output arguments alone.
    int16_t a = 7, b = 7, c = 7, d = 7, e = 7, f = 7;
    std::tm tm{};
    tm.tm_year = 77;
    const std::vector<int16_t> parts = {v.GetYear(false),   v.GetMonth(false),  v.GetDay(true),
                                        v.GetHour(false),   v.GetMinute(false), v.GetSecond(false),
                                        v.GetDaysInMonth(false)};
    EXPECT_EQ(parts, std::vector<int16_t>(7, -1));
    EXPECT_FALSE(v.GetDate(a, b, c, false));
    EXPECT_FALSE(v.GetTime(d, e, f, false));
    EXPECT_FALSE(v.GetDateTime(a, b, c, d, e, f, false));
    EXPECT_EQ(a + b + c + d + e + f, 42);
    EXPECT_FALSE(v.ToTm(tm));
    EXPECT_EQ(tm.tm_year, 77);
    EXPECT_FALSE(v.IsValid(true));
    EXPECT_FALSE(v.IsLeapYear(false));
    EXPECT_EQ(v.GetDateValue(false), 0);
    // An unreadable value gives -1 here, where a null one gives 0, although IsNull answers true
    // for both.
    EXPECT_EQ(v.ToDouble(), -1.0);
    EXPECT_EQ(v.ToTimeT(), -1);
    EXPECT_TRUE(v.IsNull());
    EXPECT_TRUE(v.GetDate(false).IsNull());
    // GetData bypasses the read hook, and so do the weekday and century queries after it.
    EXPECT_EQ(v.GetData(false).date, 20200229);
    EXPECT_EQ(v.GetDayOfWeek(0), 6);
    EXPECT_EQ(v.GetCentury(), 20);

    // These calls need the current value, so they fail when it can't be read. The += and -= below
    // have no result to test and simply leave the value as it was.
    EXPECT_FALSE(v.SetDate(2021, 3, 1, false));
    EXPECT_FALSE(v.SetTime(1, 2, 3, false));
    EXPECT_FALSE(v.SetDateTime(2021, 3, 1, 1, 2, 3, false));
    EXPECT_FALSE(v.SetDate(KorDate(20210301), false));
    EXPECT_FALSE(v.AddHours(1));
    EXPECT_FALSE(v.SubYears(1));
    EXPECT_FALSE(v.Parse("2021", "%Y", false, false, nullptr));
    v += KorDateTime(1, 1, 1, false);
    v -= KorDateTime(1, 1, 1, false);
    EXPECT_EQ(Stored(v), "20200229 100000");

    // Setters that ask no read hook.
    using Setter = std::function<void(Unreadable<KorDateTime>&)>;
    // The rows run in order on the same object. ClearTime, for example, works on the date set by
    // the row before it, and SetDayOfYear keeps the midnight that ClearTime left, so rows can't be
    // reordered freely.
    const std::pair<Setter, std::string> setters[] = {
        {[](auto& x) { EXPECT_TRUE(x.SetDouble(20210225130509.0, false, true)); }, "20210225 130509"},
        {[](auto& x) { EXPECT_TRUE(x.SetFromTimeT(86400, false, true)); }, "19700102 000000"},
        {[](auto& x) { EXPECT_TRUE(x.SetDateValue(20210301, false, true)); }, "20210301 000000"},
        {[](auto& x) { x = KorDateTimeDataType(20210302, 120000, 0); }, "20210302 120000"},
        {[](auto& x) { x.ClearTime(false); }, "20210302 000000"},
        {[](auto& x) { x.SetDayOfYear(2020, 60); }, "20200229 000000"},
        {[](auto& x) { x = KorDateTime(2021, 3, 3, 3, 3, 3, false); }, "20210303 030303"},
        {[](auto& x) { EXPECT_TRUE(x.SetYearWeekDay(2021, 1, 1, 2, 0, true)); }, "20210104 000000"},
        {[](auto& x) { x.Clear(); }, "00000000 000000"},
    };
    for (const auto& [set, want] : setters) {
        set(v);
        EXPECT_EQ(Stored(v), want);
    }

    Watched<KorDateTime> vetoed(2020, 2, 29, 10, 0, 0, false);
    vetoed.answer = false;
    // The change hook runs after the value is stored, and its answer becomes the result. False
    // here therefore does not mean that nothing changed.
    EXPECT_FALSE(vetoed.SetDate(2021, 3, 1, false));
    EXPECT_EQ(Stored(vetoed), "20210301 100000");
    vetoed.changes = 0;
    // In SetDateValue the third argument controls the change hook. In SetDouble that is the
    // fourth, and the third asks for exceptions.
    EXPECT_TRUE(vetoed.SetDateValue(20210401, false, false));
    EXPECT_EQ(vetoed.changes, 0);
    const Watched<KorDateTime>& same = vetoed;
    // Assigning an object to itself does not count as a change.
    vetoed = same;
    EXPECT_EQ(vetoed.changes, 0);
    EXPECT_FALSE(vetoed.SetFromTimeT(86400, false, true));
    EXPECT_EQ(Stored(vetoed), "19700102 000000");
    EXPECT_FALSE(vetoed.SetDouble(20210225130509.0, false, true));
    // One change each for SetFromTimeT and SetDouble, although both returned false.
    EXPECT_EQ(vetoed.changes, 2);
}
