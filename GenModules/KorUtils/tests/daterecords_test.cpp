/*
 * Checks the packed integers that hold dates and times, the ordering of the records built on them,
 * and the text ids of date exceptions. A date is year * 10000 + month * 100 + day and a time
 * follows the same scheme, so plain integer comparison gives calendar order.
 */
#include <gtest/gtest.h>

#include "KorDateTime.h"
#include "KorDateUtils.h"

using namespace korDate;

TEST(DateRecords, PackedParts) {
    int32_t date = 20210225, time = 130509;
    EXPECT_EQ(PackedHigh(&date), 2021);
    EXPECT_EQ(PackedMiddle(&date), 2);
    EXPECT_EQ(PackedLow(&date), 25);
    EXPECT_EQ(PackedHigh(&time), 13);
    EXPECT_EQ(PackedMiddle(&time), 5);
    EXPECT_EQ(PackedLow(&time), 9);
    // Replacing the middle part leaves the other two alone: 20210131 becomes 20210231.
    int32_t v = 20210131;
    SetPackedMiddle(&v, 2);
    EXPECT_EQ(v, 20210231);  // never checked against the month
    SetPackedHigh(&v, 1999);
    SetPackedLow(&v, 7);
    EXPECT_EQ(v, 19990207);
    MakePacked(&v, 23, 59, 58);
    EXPECT_EQ(v, 235958);
}

TEST(DateRecords, NullMarkerAndOrder) {
    const KorDateTimeDataType null(0, 0), noonOfNull(0, 120000), midnight(20210101, 0);
    EXPECT_TRUE(IsNullDateTime(null));
    // A date-time is null when both parts are zero; IsNullDate looks at the date part alone.
    EXPECT_FALSE(IsNullDateTime(noonOfNull));
    EXPECT_TRUE(IsNullDate(noonOfNull));  // its date is null
    EXPECT_FALSE(IsNullDateTime(midnight));
    EXPECT_FALSE(noonOfNull.DateTimeEqual(null));

    const KorDateTimeDataType marker = InvalidDateTime();
    EXPECT_TRUE(IsInvalidDateTime(marker));
    EXPECT_EQ(marker.leap, 0);
    const KorDateTimeDataType first(10101, 0);
    // The invalid marker sorts below null, and null sorts below the first day of year 1.
    EXPECT_TRUE(marker.DateTimeLess(null));
    EXPECT_TRUE(null.DateTimeLess(first));
    EXPECT_TRUE(marker.DateLess(first));
    EXPECT_TRUE(first.DateTimeGreater(marker) && first.DateTimeNotLess(first) && !marker.DateTimeNotLess(null));

    const KorDateDataType leap(20200229, 1), sameDate(20200229, 0);
    // The leap field takes no part in comparison.
    EXPECT_TRUE(leap.DateEqual(sameDate));
    EXPECT_TRUE(KorDateTimeDataType(20210101, 5).DateTimeGreater(KorDateTimeDataType(20210101, 4)));
    EXPECT_TRUE(KorDateTimeDataType(sameDate, 7).time == 7);
}

TEST(DateRecords, ExceptionTextIds) {
    const KorExceptDateTime inRange(655, StrVector());
    // The text id is the error code plus 20000.
    EXPECT_EQ(inRange.GetTextId(655), 20655);
    const KorExceptDateTime general(18, StrVector());
    EXPECT_EQ(general.GetTextId(18), 20018);
}
