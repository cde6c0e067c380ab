/*
 * Checks KorDateTime as text and its zone queries. Formatting and parsing take a format string or
 * follow the environment's settings, and a flag picks local time or the stored UTC value. Parsing
 * starts from the value already held and changes it only on success, so many cases compare the
 * stored text before and after. The zone test changes the time zone for each row and reads the
 * offset and daylight state for that moment.
 */
#include <functional>
#include <string>
#include <vector>

#include "DateClasses.h"

using namespace korDate;

namespace {

KorDateTime At(int32_t date, int32_t time) { return KorDateTime(KorDateTimeDataType(D(date), time)); }

}  // namespace

TEST_F(ClassesTest, DateTimeTextForms) {
    const KorDateTime v = At(20210225, 130509);
    EXPECT_EQ(v.FormatWith("%Y-%m-%d %H:%M:%S", false), "2021-02-25 13:05:09");
    EXPECT_EQ(KorDateTime().FormatWith("%Y-%m-%d %H:%M:%S", false), "");
    // A time without a date formats as empty text, just as null does.
    EXPECT_EQ(At(0, 120000).FormatWith("%Y-%m-%d %H:%M:%S", false), "");
    EXPECT_EQ(v.ToDateText(false, false), "2021.02.25");
    EXPECT_EQ(v.ToDateText(false, true), "Thursday, February 25, 2021");
    EXPECT_EQ(v.ToTimeText(false, true), "1:05:09 PM");
    EXPECT_EQ(v.ToText(false, true, false), "2021.02.25 1:05:09 PM");
    // Selecting fields removes the others from the pattern but can leave separators behind, as
    // after the year here. The PM marker is gone as well, so 13 hours shows as a bare 1.
    EXPECT_EQ(v.ToTextKind(kFieldYear | kFieldHour, false, true, false), "2021. 1");
    EXPECT_EQ(v.ToTimeTextKind(kFieldHour | kFieldMinute, false, true), "1:05");
    EXPECT_EQ(v.GetDayName(true), "Thursday");
    EXPECT_EQ(v.GetMonthName(false), "Feb");

    const Unreadable<KorDateTime> hidden(KorDateTimeDataType(20210225, 130509, 0));
    const std::vector<std::string> texts = {
        hidden.FormatWith("%Y", false),         hidden.ToDateText(false, false),
        hidden.ToTimeText(false, false),        hidden.ToText(false, true, true),
        hidden.ToDateTextKind(1, false, false), hidden.ToTimeTextKind(8, false, false),
        hidden.ToTextKind(9, false, false, false)};
    EXPECT_EQ(texts, std::vector<std::string>(7, ""));
    // An unreadable value gives empty text above, but names and zone queries raise instead.
    const std::function<void()> raising[] = {
        [&] { hidden.GetDayName(true); },
        [&] { hidden.GetMonthName(true); },
        [&] { hidden.IsDaylightSaving(false); },
        [&] { hidden.GetZoneOffset(nullptr, false, false); },
    };
    for (const auto& call : raising) {
        auto e = Raised<KorExceptDateTime>(call);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 651);
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\KorDateTime");
        EXPECT_EQ(Args(*e), std::vector<std::string>{"20210225"});
    }
}

TEST_F(ClassesTest, DateTimeParsing) {
    struct Case {
        const char* what;
        KorDateTime start;
        const char* text;
        const char* format;
        bool parsed;
        std::string stored;
    };
    // Fields that the format does not mention come from the starting value: 23:59 parsed over
    // 10:20:30 gives 23:59:30, and a null start supplies midnight. The start must itself be a real
    // date, so 2020-02-31 makes parsing fail even when the text supplies a full new date.
    const Case cases[] = {
        {"keeps the time", At(20200101, 102030), "2021-02-25", "%Y-%m-%d", true, "20210225 102030"},
        {"from null", KorDateTime(), "2021-02-25", "%Y-%m-%d", true, "20210225 000000"},
        {"literals skipped by count", KorDateTime(), "25.02.2021", "%d.%m.%Y", true, "20210225 000000"},
        {"only the time", At(20200101, 102030), "23:59", "%H:%M", true, "20200101 235930"},
        {"no such day", At(20200101, 102030), "2021-02-30", "%Y-%m-%d", false, "20200101 102030"},
        {"too short", At(20200101, 102030), "2021-02", "%Y-%m-%d", false, "20200101 102030"},
        {"stored value invalid", At(20200231, 0), "2021-02-25", "%Y-%m-%d", false, "20200231 000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorDateTime v = c.start;
        EXPECT_EQ(v.Parse(c.text, c.format, false, false, nullptr), c.parsed);
        EXPECT_EQ(Stored(v), c.stored);
    }
    KorDateTime v = At(20200101, 102030);
    // The fourth argument turns the false return into an exception, and the value still stays as
    // it was.
    auto e = Raised<KorExceptDateTime>([&] { v.Parse("2021-02-30", "%Y-%m-%d", false, true, nullptr); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 655);
    EXPECT_EQ(Stored(v), "20200101 102030");
    auto noText = Raised<KorExceptDateTime>([&] { v.Parse(nullptr, "%Y", false, true, nullptr); });
    ASSERT_TRUE(noText.has_value());
    EXPECT_EQ(noText->GetErrorCode(), 651);
    const char* text = "2021-02-25 tail";
    const char* end = nullptr;
    // Text after the last format field is allowed. The end pointer stops after the ten characters
    // of the date, at the space.
    EXPECT_TRUE(v.Parse(text, "%Y-%m-%d", false, false, &end));
    EXPECT_EQ(end, text + 10);

    // The constructor has no way to report a failed parse, so it leaves the value null.
    EXPECT_TRUE(KorDateTime("garbage", "%Y-%m-%d", false).IsNull());
    EXPECT_TRUE(KorDateTime("2021-02-25", nullptr, false).IsNull());
    EXPECT_EQ(Stored(KorDateTime("2021-02-25", "%Y-%m-%d", false)), "20210225 000000");
    EXPECT_EQ(Stored(KorDateTime("2021.02.25 1:05:09 PM", "", false)), "20210225 000509");

    ZoneScope east(std::string("<+01>-1"));
    KorDateTime local;
    EXPECT_TRUE(local.Parse("2021-01-01 00:30:00", "%Y-%m-%d %H:%M:%S", true, false, nullptr));
    EXPECT_EQ(Stored(local), "20201231 233000");
    EXPECT_EQ(local.FormatWith("%d", true), "01");
    EXPECT_EQ(local.FormatWith("%d", false), "31");
    // The date to keep is worked out in local time. The stored UTC date is 31 December, but the
    // local one is 1 January, so noon becomes 11:00 UTC on 1 January.
    EXPECT_TRUE(local.Parse("12:00", "%H:%M", true, false, nullptr));  // the local date is kept
    EXPECT_EQ(Stored(local), "20210101 110000");
}

TEST(DateTimeClass, ZoneQueries) {
    DateEnvironment env({DottedUs()}, 0x0409, std::string(kCet));
    struct Case {
        const char* zone;
        int32_t date, time;
        bool negate;
        int16_t hours, minutes;
        bool daylight;
    };
    // The offset is UTC minus local time, so zones east of Greenwich are negative unless negate is
    // set. Minutes hold the whole offset and not the remainder: 5:30 gives 5 hours and 330
    // minutes. Sydney has daylight time in January.
    const Case cases[] = {
        {kCet, 20210701, 100000, false, -2, -120, true},
        {kCet, 20210701, 100000, true, 2, 120, true},
        {kCet, 20210115, 100000, false, -1, -60, false},
        {kSydney, 20210115, 0, false, -11, -660, true},
        {"IST-5:30", 20210701, 0, true, 5, 330, false},
        {"IST-5:30", 20210115, 0, false, -5, -330, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.date));
        ZoneScope zone(std::string(c.zone));
        const KorDateTime v = At(c.date, c.time);
        int16_t minutes = 0;
        EXPECT_EQ(v.GetZoneOffset(&minutes, c.negate, false), c.hours);
        EXPECT_EQ(minutes, c.minutes);
        // The minutes pointer is optional, and the hours must not depend on it.
        EXPECT_EQ(v.GetZoneOffset(nullptr, c.negate, false), c.hours);
        EXPECT_EQ(v.IsDaylightSaving(false), c.daylight);
    }
    int16_t minutes = 7;
    EXPECT_EQ(KorDateTime().GetZoneOffset(&minutes, false, false), 0);
    // For a null value the output argument is not written, so the marker 7 stays; callers need to
    // set it beforehand.
    EXPECT_EQ(minutes, 7);
    EXPECT_EQ(KorDateTime().GetZoneOffset(nullptr, false, false), 0);
    EXPECT_FALSE(KorDateTime().IsDaylightSaving(true));

    // Stored 2021-03-28 01:30 UTC is daylight time; as a local value it is not yet.
    const KorDateTime edge = At(20210328, 13000);
    // The change happens at 01:00 UTC, which is 02:00 local time. With true as the last argument,
    // 01:30 is read as a local time and falls before it.
    EXPECT_EQ(edge.GetZoneOffset(nullptr, false, false), -2);
    EXPECT_EQ(edge.GetZoneOffset(nullptr, false, true), -1);
}
