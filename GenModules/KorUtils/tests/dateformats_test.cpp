/*
 * Checks the formats taken from a locale record in three layers: as pictures such as dd/MM/yyyy,
 * as strftime strings, and as text made from a packed value. The Fields variants first cut the
 * format down to the parts named in a bit mask, where 1 is the year, 2 the month, 4 the day, 8 the
 * hour and 16 the minute.
 */
#include <string>
#include <tuple>
#include <vector>

#include "DateFixture.h"

using namespace korDate;

TEST_F(DatesTest, PicturesOfTheBuiltInRecord) {
    EXPECT_EQ(GetDatePicture("C", true, true), "MM/dd/yy");
    EXPECT_EQ(GetDatePicture(std::string("C"), false, true), "dddd, MMMM dd, yyyy");
    EXPECT_EQ(GetTimePicture("C", false, true), "HH:mm:ss");
    EXPECT_EQ(GetTimePicture("C", true, true), "HH:mm");
    // The first flag governs the time and the second the date, so true, false pairs the short time
    // with the long date.
    EXPECT_EQ(GetDateTimePicture("C", true, false, true), "dddd, MMMM dd, yyyy HH:mm");
    // 6 is month plus day; the weekday name stays with the day, and the comma stays while the
    // blank after it goes.
    EXPECT_EQ(GetDatePictureFields(6, "C", false, true), "dddd, MMMM dd,");
    EXPECT_EQ(GetTimePictureFields(24, "C", false, true), "HH:mm");
    EXPECT_EQ(GetDatePictureFields(120, "C", false, true), "");
    EXPECT_EQ(GetTimePictureFields(7, "C", false, true), "");
    // Date and time halves are filtered apart and joined by a blank, which is left out when one
    // half is empty, as the next check shows.
    EXPECT_EQ(GetDateTimePictureFields(1 + 8, "C", true, true, true), "yy HH");
    EXPECT_EQ(GetDateTimePictureFields(1, "C", true, true, true), "yy");
    EXPECT_EQ(GetDateTimePictureFields(128, "C", true, true, true), "");
}

TEST_F(DatesTest, PicturesOfTheDefaultLocale) {
    EXPECT_EQ(GetDatePicture(true, true, true), "M/d/yy");
    EXPECT_EQ(GetTimePicture(true, false, true), "h:mm:ss tt");
    EXPECT_EQ(GetDateTimePicture(false, true, true, true), "M/d/yy h:mm:ss tt");
    EXPECT_EQ(GetDatePictureFields(2 + 4, true, true, true), "M/d/");  // date filtering keeps the trailing text
}

TEST(DateFormats, StrftimeGettersAndFormatting) {
    winapi::LocaleData d = winapi::LocaleEnGb();  // dd/MM/yyyy, dddd d MMMM yyyy, HH:mm:ss
    DateEnvironment env({d}, 0x0809);
    EXPECT_EQ(GetDateStrftime(false), "%d/%m/%Y");
    // In the strftime getters true selects the long form, the reverse of the picture getters
    // above.
    EXPECT_EQ(GetDateStrftime(true), "%A %#d %B %Y");
    EXPECT_EQ(GetTimeStrftime(true), "%H:%M:%S");
    EXPECT_EQ(GetTimeStrftime(false), "%H:%M");
    EXPECT_EQ(GetDateTimeStrftime(true, false), "%d/%m/%Y %H:%M:%S");
    EXPECT_EQ(GetTimeStrftimeFields(24, true), "%H:%M");
    EXPECT_EQ(GetTimeStrftimeFields(1, true), "");
    EXPECT_EQ(GetDateStrftimeFields(6, false), "%d/%m/");
    EXPECT_EQ(GetDateTimeStrftimeFields(2 + 8, true, false), "%m/ %H");

    const KorDateTimeDataType v(20210225, 130509);
    EXPECT_EQ(FormatDateDefault(v, false, true, true), "25/02/2021");
    EXPECT_EQ(FormatDateDefault2(v, true, true, true), "Thursday 25 February 2021");
    EXPECT_EQ(FormatTimeDefault(v, true, true, true), "13:05:09");
    EXPECT_EQ(FormatDateTimeDefault(v, false, false, true, true), "25/02/2021 13:05");
    EXPECT_EQ(FormatDateFieldsDefault(v, 4, false, true, true), "25/");
    EXPECT_EQ(FormatDateFieldsDefault2(v, 1, false, true, true), "2021");
    EXPECT_EQ(FormatTimeFieldsDefault(v, 8 + 16, true, true, true), "13:05");
    // 12 is day plus hour: the date half keeps its slash, the time half loses its colon, giving
    // "25/" and "13".
    EXPECT_EQ(FormatDateTimeFieldsDefault(v, 4 + 8, true, false, true, true), "25/ 13");
    EXPECT_EQ(FormatDateDefault(KorDateDataType(20210230), false, true, false), "");
    EXPECT_EQ(FormatDateDefault(KorDateDataType(0), false, true, true), "");
}
