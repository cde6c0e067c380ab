#pragma once
// Date and date-time value records: a date packed as YYYYMMDD and a time of
// day as hhmmss, in signed 32-bit integers, so that comparing the packed
// values orders them like the calendar and the clock. Then the two value
// classes over them, KorDate and KorDateTime.
#include <cstdint>
#include <ctime>
#include <string>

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


class KorDateTime;

// A date. Derived classes watch changes through OnChange (a false answer is
// passed on by the setters; the value stays changed) and forbid reading
// through CanRead.
class KorDate {
public:
    KorDate();
    KorDate(const KorDate& other);
    explicit KorDate(const KorDateTime& value);
    explicit KorDate(int32_t packed);  // an invalid value leaves the null date
    KorDate(int16_t year, int16_t month, int16_t day);  // raises 651 for an invalid date
    // A null or empty format: the locale's short date format. A text that
    // does not parse leaves the null date.
    KorDate(const std::string& text, const char* format);
    explicit KorDate(const KorDateDataType& record);
    virtual ~KorDate();

    virtual bool IsNull() const;
    virtual bool OnChange();
    virtual bool CanRead() const;

    KorDate& operator=(const KorDate& other);
    KorDate& operator=(const KorDateTime& value);  // the local date
    KorDate& operator=(int32_t packed);             // raises 653..655 for an invalid value
    KorDate& operator=(const KorDateDataType& record);

    KorDate& Clear();
    KorDate& SetToday();  // the UTC date; calls no OnChange
    bool SetDate(int16_t year, int16_t month, int16_t day);
    bool GetDate(int16_t& year, int16_t& month, int16_t& day) const;
    int16_t GetYear() const;
    int16_t GetMonth() const;
    int16_t GetDay() const;
    bool SetValue(int32_t packed);
    int32_t GetValue();
    int32_t GetValue() const;
    KorDateDataType* GetData();
    const KorDateDataType* GetData() const;
    bool IsSet() const;
    bool IsValid(bool raise) const;
    bool IsLeapYear() const;
    int16_t DaysInMonth() const;
    int16_t GetCentury() const;
    bool SetYearWeekDay(uint16_t year, int16_t week, int16_t day, int32_t rule, int32_t mode, bool raise);

    // Shifts: false without any change when the date cannot be read or the
    // result would leave the years 1..9999.
    bool AddYears(int32_t n);
    bool SubYears(int32_t n);
    bool AddMonths(int32_t n);
    bool SubMonths(int32_t n);
    bool AddDays(int32_t n);
    bool SubDays(int32_t n);
    // Year, month and day of the other date as counts, unclamped and unbounded.
    KorDate& operator+=(const KorDate& other);
    KorDate& operator-=(const KorDate& other);
    // Both forms give this date after the change.
    KorDate& operator++();
    KorDate& operator++(int);
    KorDate& operator--();
    KorDate& operator--(int);

    int16_t GetDayOfWeek(int32_t mode) const;
    int16_t GetDayOfYear() const;
    bool SetDayOfYear(uint16_t year, int16_t dayNumber);
    std::string GetDayName(bool longName) const;
    int16_t GetWeekOfYear(int32_t rule, int32_t mode) const;
    KorDate GetFirstDayOfWeek(int32_t mode) const;
    std::string GetMonthName(bool longName) const;
    bool IsDaylightSaving() const;
    int16_t GetZoneOffset(int16_t* minutesOut, bool negate, bool raise) const;

    // zoneShift: t counts local seconds, as KorDateTime::SetFromTimeT with local.
    bool SetFromTimeT(int64_t t, bool zoneShift, bool raise);
    int64_t ToTimeT() const;  // midnight UTC
    bool ToTm(std::tm& out) const;
    static const std::string& GetDateFormat(bool longFormat);
    std::string FormatWith(const std::string& format) const;
    std::string ToText(bool longFormat);
    std::string ToText(bool longFormat) const;
    std::string ToTextKind(uint16_t fields, bool longFormat);
    std::string ToTextKind(uint16_t fields, bool longFormat) const;
    // Fields the format lacks keep the current value.
    bool Parse(const char* text, const char* format, bool raise, const char** end);

private:
    // 651 with the packed date when the date cannot be read.
    void RequireReadable(int32_t line) const;
    template <class Op>
    bool Shift(int64_t n, int64_t span, Op op);

    KorDateDataType data;
};

bool operator==(const KorDate& a, const KorDate& b);
bool operator!=(const KorDate& a, const KorDate& b);
bool operator<(const KorDate& a, const KorDate& b);
bool operator<=(const KorDate& a, const KorDate& b);
bool operator>(const KorDate& a, const KorDate& b);
bool operator>=(const KorDate& a, const KorDate& b);
KorDate operator+(KorDate a, const KorDate& b);
KorDate operator-(KorDate a, const KorDate& b);
// -1 when either date cannot be read.
int32_t YearsBetween(const KorDate& a, const KorDate& b);
int32_t MonthsBetween(const KorDate& a, const KorDate& b);
int32_t DaysBetween(const KorDate& a, const KorDate& b);

// A date and a time of day to the second, stored as UTC. Members with a
// `local` argument read and write local time when it is set.
class KorDateTime {
public:
    KorDateTime();
    KorDateTime(const KorDateTime& other);
    KorDateTime(double value, bool local);  // YYYYMMDDhhmmss; raises 18
    KorDateTime(int64_t t, bool local);     // time_t
    KorDateTime(int16_t year, int16_t month, int16_t day, bool local);
    KorDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                bool local);
    explicit KorDateTime(const KorDate& date);
    explicit KorDateTime(const KorDateTimeDataType& value);
    // A null or empty format: the short date and long time format. A text
    // that does not parse leaves the null value.
    KorDateTime(const std::string& text, const char* format, bool local);
    virtual ~KorDateTime();

    virtual bool IsNull() const;
    virtual bool OnChange();
    virtual bool CanRead() const;

    KorDateTime& operator=(const KorDateTime& other);
    KorDateTime& operator=(const KorDateTimeDataType& value);
    KorDateTime& operator=(const KorDate& date);  // local midnight of the date
    KorDateTime& operator=(double value);         // 0.0 clears
    KorDateTime& operator=(int64_t t);            // time_t
    KorDateTime& SetNow();

    bool IsSet() const;
    KorDateTime& Clear();
    KorDateTime& ClearTime(bool local);
    bool IsValid(bool raise) const;

    int16_t GetYear(bool local) const;
    int16_t GetMonth(bool local) const;
    int16_t GetDay(bool local) const;
    int16_t GetHour(bool local) const;
    int16_t GetMinute(bool local) const;
    int16_t GetSecond(bool local) const;
    bool GetDate(int16_t& year, int16_t& month, int16_t& day, bool local) const;
    bool GetTime(int16_t& hour, int16_t& minute, int16_t& second, bool local) const;
    bool GetDateTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                     int16_t& second, bool local) const;
    KorDate GetDate(bool local) const;  // a null date when the value cannot be read
    int32_t GetDateValue(bool local) const;
    KorDateTimeDataType GetData(bool local) const;

    bool SetDate(int16_t year, int16_t month, int16_t day, bool local);
    bool SetTime(int16_t hour, int16_t minute, int16_t second, bool local);
    bool SetDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                     bool local);
    bool SetDate(const KorDate& date, bool local);
    bool SetDateValue(int32_t packedDate, bool local, bool keepTime);  // asks no hook

    bool SetDouble(double value, bool notify, bool local, bool raise);
    bool SetDouble(double value, bool local, bool raise);
    double ToDouble(bool local) const;
    double ToDouble() const;
    bool SetFromTimeT(int64_t t, bool local, bool raise);
    int64_t ToTimeT(bool local) const;
    int64_t ToTimeT() const;
    bool ToTm(std::tm& out) const;

    static const std::string& GetDateFormat(bool longForm);
    static const std::string& GetTimeFormat(bool longForm);
    static std::string GetDateTimeFormat(bool longTime, bool longDate);
    static std::string GetDateFormatKind(uint16_t fields, bool longForm);
    static std::string GetTimeFormatKind(uint16_t fields, bool longForm);
    static std::string GetDateTimeFormatKind(uint16_t fields, bool longTime, bool longDate);

    // Shifts of the stored value: false without any change when it cannot be
    // read or the result would leave the years 1..9999.
    bool AddYears(int32_t n);
    bool AddMonths(int32_t n);
    bool AddDays(int32_t n);
    bool AddHours(int32_t n);
    bool AddMinutes(int32_t n);
    bool AddSeconds(int32_t n);
    bool SubYears(int32_t n);
    bool SubMonths(int32_t n);
    bool SubDays(int32_t n);
    bool SubHours(int32_t n);
    bool SubMinutes(int32_t n);
    bool SubSeconds(int32_t n);
    // The six parts of the amount as counts, unclamped and unbounded.
    KorDateTime& operator+=(const KorDateTime& amount);
    KorDateTime& operator-=(const KorDateTime& amount);

    bool IsLeapYear(bool local) const;
    int16_t GetDaysInMonth(bool local) const;
    int16_t GetDayOfYear() const;
    int16_t GetCentury() const;
    int16_t GetDayOfWeek(int32_t mode) const;
    int16_t GetWeekOfYear(int32_t rule, int32_t mode) const;
    KorDateTime GetFirstDayOfWeek(int32_t mode) const;
    bool SetYearWeekDay(uint16_t year, int16_t week, int16_t weekday, int32_t rule, int32_t mode, bool raise);
    void SetDayOfYear(uint16_t year, int16_t dayOfYear);

    std::string FormatWith(const std::string& format, bool local) const;
    std::string ToDateText(bool local, bool longForm) const;
    std::string ToTimeText(bool local, bool longForm) const;
    std::string ToText(bool local, bool longTime, bool longDate) const;
    std::string ToDateTextKind(uint16_t fields, bool local, bool longForm) const;
    std::string ToTimeTextKind(uint16_t fields, bool local, bool longForm) const;
    std::string ToTextKind(uint16_t fields, bool local, bool longTime, bool longDate) const;
    // Fields the format lacks keep the current value, in the chosen time base.
    bool Parse(const char* text, const char* format, bool local, bool raise, const char** end);

    std::string GetDayName(bool longName) const;
    std::string GetMonthName(bool longName) const;
    bool IsDaylightSaving(bool raise) const;
    int16_t GetZoneOffset(int16_t* minutes, bool negate, bool isLocal) const;

protected:
    // The value in the requested time base; asks no hook.
    KorDateTimeDataType ReadValue(bool local) const;

private:
    void RequireReadable(int32_t line) const;
    void BuildFromParts(int16_t year, int16_t month, int16_t day, const int16_t* time, bool local);
    template <class Op>
    bool Shift(int64_t n, int64_t span, Op op);

    friend struct KorDateTimeAccess;

    KorDateTimeDataType data;
};

bool operator==(const KorDateTime& a, const KorDateTime& b);
bool operator!=(const KorDateTime& a, const KorDateTime& b);
bool operator<(const KorDateTime& a, const KorDateTime& b);
bool operator<=(const KorDateTime& a, const KorDateTime& b);
bool operator>(const KorDateTime& a, const KorDateTime& b);
bool operator>=(const KorDateTime& a, const KorDateTime& b);
KorDateTime operator+(KorDateTime a, const KorDateTime& amount);
KorDateTime operator-(KorDateTime a, const KorDateTime& amount);
// On the local forms of both values; 651 for the first one that cannot be read.
int32_t YearsBetween(const KorDateTime& a, const KorDateTime& b);
int32_t MonthsBetween(const KorDateTime& a, const KorDateTime& b);
int32_t DaysBetween(const KorDateTime& a, const KorDateTime& b);
int64_t HoursBetween(const KorDateTime& a, const KorDateTime& b);
int64_t MinutesBetween(const KorDateTime& a, const KorDateTime& b);
int64_t SecondsBetween(const KorDateTime& a, const KorDateTime& b);

}  // namespace korDate
