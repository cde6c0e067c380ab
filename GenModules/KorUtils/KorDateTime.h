#pragma once
// Date and date-time value records: a date packed as YYYYMMDD and a time of
// day as hhmmss, in signed 32-bit integers, so that comparing the packed
// values orders them like the calendar and the clock.
#include <cstdint>

#include "KorExcept.h"

namespace korDate {

// A date. 0 is the null date; the leap byte is kept by the operations that
// set a year and stored as passed by the constructor.
struct KorDateDataType {
    int32_t date;
    uint8_t leap;

    explicit KorDateDataType(int32_t date = 0, uint8_t leap = 0) : date(date), leap(leap) {}
    KorDateDataType(const KorDateDataType&) = default;
    KorDateDataType& operator=(const KorDateDataType&) = default;
    // Virtual: the formatter tells a date-time value from a date value by its type.
    virtual ~KorDateDataType();

    bool DateEqual(const KorDateDataType& o) const { return date == o.date; }
    bool DateLess(const KorDateDataType& o) const { return date < o.date; }
    bool DateGreater(const KorDateDataType& o) const { return date > o.date; }
    bool DateNotLess(const KorDateDataType& o) const { return !DateLess(o); }
};

// A date and a time of day. Null when date and time are both 0.
struct KorDateTimeDataType : KorDateDataType {
    int32_t time;

    KorDateTimeDataType(int32_t date = 0, int32_t time = 0, uint8_t leap = 0)
        : KorDateDataType(date, leap), time(time) {}
    KorDateTimeDataType(const KorDateDataType& d, int32_t time) : KorDateDataType(d), time(time) {}
    KorDateTimeDataType(const KorDateTimeDataType&) = default;
    KorDateTimeDataType& operator=(const KorDateTimeDataType&) = default;
    ~KorDateTimeDataType() override;

    bool DateTimeEqual(const KorDateTimeDataType& o) const { return date == o.date && time == o.time; }
    bool DateTimeLess(const KorDateTimeDataType& o) const {
        return date < o.date || (date == o.date && time < o.time);
    }
    bool DateTimeGreater(const KorDateTimeDataType& o) const {
        return date > o.date || (date == o.date && time > o.time);
    }
    bool DateTimeNotLess(const KorDateTimeDataType& o) const { return !DateTimeLess(o); }
};

// The invalid marker: what a conversion gives when it has no value to give
// (date -1, time -1, leap 0). It sorts before every real date.
KorDateTimeDataType InvalidDateTime();
bool IsInvalidDateTime(const KorDateTimeDataType& value);

// Three-part access to a packed value (year/month/day or hour/minute/second).
// None of them checks ranges or touches a leap byte.
int32_t PackedHigh(const int32_t* v);
int16_t PackedMiddle(const int32_t* v);
int16_t PackedLow(const int32_t* v);
void SetPackedHigh(int32_t* v, int16_t x);
void SetPackedMiddle(int32_t* v, int16_t x);
void SetPackedLow(int32_t* v, int16_t x);
void MakePacked(int32_t* v, int16_t a, int16_t b, int16_t c);

}  // namespace korDate
