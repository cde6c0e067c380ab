/*
 * Checks the conversion between date records and text, in both directions. Formatting walks a
 * strftime-like format and takes the parts from the record; parsing walks text and format together
 * and writes each field as soon as it is read. The wrappers at the end add null handling,
 * validation and a choice between raising and returning empty text.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DateFixture.h"
#include "Raised.h"

using namespace korDate;

namespace {

// Takes the value by reference so that a date-time passed in keeps its time part for the
// formatter. The "unset" start value shows that the output is overwritten even when the result is
// empty.
std::string Fmt(const KorDateDataType& value, const char* format) {
    std::string out = "unset";
    FormatDateTime(&value, format, &out, true);
    return out;
}

}  // namespace

TEST_F(DatesTest, FormatsADateValue) {
    const KorDateDataType thursday(20210225);
    // A plain date has no time, so time conversions give nothing while literal text stays: %T
    // leaves "::". An unknown conversion such as %k vanishes. %j is 31 + 25 = 56, padded to three
    // digits unless # is given.
    const std::pair<const char*, const char*> cases[] = {
        {"%Y-%m-%d", "2021-02-25"}, {"%#d.%#m.%Y", "25.2.2021"}, {"%e", "25"},  {"%j", "056"},  {"%#j", "56"},
        {"%y", "21"},               {"%C", "20"},                {"%u", "4"},   {"%w", "04"},   {"%#w", "4"},
        {"%D", "02/25/21"},         {"%a %A", "Thu Thursday"},   {"%b %h %B", "Feb Feb February"},
        {"%H", ""},                 {"%T", "::"},                {"%I%M%S%p", ""}, {"a%%b", "a%b"}, {"a%kb", "ab"},
        {"%n%t", "\n\t"},           {"%W %U", "08 08"},          {"%x", "2/25/21"}, {"%c", "2/25/21 :: "},
        {"%#x", "Thursday, February 25, 2021"},                  {"", ""},
    };
    for (auto [format, want] : cases) EXPECT_EQ(Fmt(thursday, format), want) << format;
    // 8000101 is 1 January 800; the year is padded to four digits.
    EXPECT_EQ(Fmt(KorDateDataType(8000101), "%Y"), "0800");
    const KorDateDataType invalid(20210230);
    EXPECT_EQ(Fmt(invalid, "%a%B"), "");
    EXPECT_EQ(Fmt(invalid, "%u"), "-1");
    // %w counts from Sunday as 0, one less than the 1-based number, so the -1 of an invalid date
    // becomes -2.
    EXPECT_EQ(Fmt(invalid, "%w"), "-2");
}

TEST_F(DatesTest, FormatsADateTimeValue) {
    // 3005 is 00:30:05, and hour 0 shows as 12 AM. %r has a fixed layout with a padded hour, while
    // %X follows the locale's picture, hence "01:05:09 PM" against "1:05:09 PM".
    const std::vector<std::tuple<int32_t, const char*, const char*>> cases = {
        {3005, "%I:%M %p", "12:30 AM"}, {120000, "%I %p %#p", "12 PM P"}, {130500, "%I %#I", "01 1"},
        {130509, "%T", "13:05:09"},     {130509, "%#H:%#M:%#S", "13:5:9"}, {130509, "%r", "01:05:09 PM"},
        {130509, "%X", "1:05:09 PM"},   {130509, "%#X", "1:05:09 PM"},     {130509, "%z", "UTC"},
    };
    for (auto [time, format, want] : cases) {
        const KorDateTimeDataType value(20210225, time, 0);
        EXPECT_EQ(Fmt(value, format), want) << format;
    }
}

// A format ending inside a conversion drops it and reads nothing beyond its end.
TEST_F(DatesTest, IncompleteConversionAtTheEnd) {
    for (const char* text : {"abc%", "abc%#"}) {
        const size_t n = std::strlen(text);
        // The heap block ends right at the terminator, so a read past it leaves the allocation and
        // a memory checker can report it.
        std::unique_ptr<char[]> exact(new char[n + 1]);
        std::memcpy(exact.get(), text, n + 1);
        EXPECT_EQ(Fmt(KorDateDataType(20210225), exact.get()), "abc") << text;
    }
}

TEST_F(DatesTest, Parses) {
    struct Case {
        const char* text;
        const char* format;
        bool ok;
        uint16_t y, m, d;
        size_t end;
    };
    // A literal in the format matches any character, as "2021x02x25" shows. Without #, a field
    // needs its full width: "2-" is no two-digit month, so that parse fails but the year already
    // read stays written. Two-digit years up to 35 fall in 2000 and 36 in 1900. Text left over
    // after the format is accepted.
    const Case cases[] = {
        {"2021-02-25", "%Y-%m-%d", true, 2021, 2, 25, 10},
        {"2021x02x25", "%Y-%m-%d", true, 2021, 2, 25, 10},
        {"25.2.2021", "%#d.%#m.%Y", true, 2021, 2, 25, 9},
        {"2021-2-25", "%Y-%m-%d", false, 2021, 0, 0, 0},
        {"2021", "%Y-%m", false, 2021, 0, 0, 0},
        {"35", "%y", true, 2035, 0, 0, 2},
        {"36", "%y", true, 1936, 0, 0, 2},
        {"2021-02-25 tail", "%Y-%m-%d", true, 2021, 2, 25, 10},
        {"21.x", "%#d.%#m", true, 0, 0, 21, 3},  // a variable field without digits reads 0
        {"2021", "%Y%", false, 2021, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.format);
        // The time fields start at 7, a value that would reveal an unwanted write of zero.
        uint16_t y = 0, m = 0, d = 0, h = 7, mi = 7, s = 7;
        const char* end = nullptr;
        EXPECT_EQ(ParseDateTime(c.text, c.format, &y, &m, &d, &h, &mi, &s, true, &end), c.ok);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, 7);  // not in the format: not written
        if (c.ok) {
            // The end pointer marks the first character not consumed, so a caller can go on from
            // there.
            EXPECT_EQ(end, c.text + c.end);
        }
    }
    uint16_t h = 0, mi = 0, s = 0;
    // Outputs for fields absent from the format may be null, and so may the end pointer.
    EXPECT_TRUE(ParseDateTime("13:05:09", "%H:%M:%S", nullptr, nullptr, nullptr, &h, &mi, &s, false, nullptr));
    EXPECT_EQ(h * 10000 + mi * 100 + s, 130509);

    uint16_t y;
    EXPECT_FALSE(ParseDateTime(nullptr, "%Y", &y, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr));
    EXPECT_FALSE(ParseDateTime("2021", nullptr, &y, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr));
    // With the raise flag set, missing text gives code 651 and a missing format 659; without it
    // both just return false.
    auto noText = Raised<KorExceptDateTime>(
        [&] { ParseDateTime(nullptr, "%Y", &y, nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr); });
    ASSERT_TRUE(noText.has_value());
    EXPECT_EQ(noText->GetErrorCode(), 651);
    EXPECT_TRUE(Args(*noText).empty());
    auto noFormat = Raised<KorExceptDateTime>(
        [&] { ParseDateTime("2021", nullptr, &y, nullptr, nullptr, nullptr, nullptr, nullptr, true, nullptr); });
    ASSERT_TRUE(noFormat.has_value());
    EXPECT_EQ(noFormat->GetErrorCode(), 659);
}

TEST_F(DatesTest, RecordTextWrappers) {
    // A null date gives empty text even with validation and raising both on.
    EXPECT_EQ(FormatDateRecord(KorDateDataType(0), "%Y", true, true), "");
    EXPECT_EQ(FormatDateRecord(KorDateDataType(20210231), "%Y", true, false), "");
    auto e = Raised<KorExceptDateTime>([] { FormatDateRecord(KorDateDataType(20210231), "%Y", true, true); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->GetErrorCode(), 655);
    // With validation off, the year is printed although the day does not exist.
    EXPECT_EQ(FormatDateRecord(KorDateDataType(20210231), "%Y", false, true), "2021");
    EXPECT_EQ(FormatDateTimeRecord(KorDateTimeDataType(0, 120000), "%H", true, true), "");  // null date
    EXPECT_EQ(FormatDateTimeRecord(KorDateTimeDataType(20210101, 250000), "%H", true, false), "");
    EXPECT_EQ(FormatDateParts(2021, 2, 25, "%d.%m.", true, true), "25.02.");
    EXPECT_EQ(FormatDateParts(2021, 2, 30, "%d", true, false), "");
    EXPECT_EQ(FormatDateTimeParts(2021, 2, 25, 13, 5, 9, "%H%M", true, true), "1305");
    // Hour 24 is out of range; midnight has to be given as hour 0 of the next day.
    EXPECT_EQ(FormatDateTimeParts(2021, 2, 25, 24, 0, 0, "%H", true, false), "");
    // Without validate the date is stored unchecked, and the formatting step raises all the same.
    auto late = Raised<KorExceptDateTime>([] { FormatDateTimeParts(2021, 2, 30, 1, 0, 0, "%H", false, false); });
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->GetErrorCode(), 655);
}
