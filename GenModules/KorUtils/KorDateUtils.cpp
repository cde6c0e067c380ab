/*
 * Calendar arithmetic, validation, text formatting and parsing, and time zone conversion on the
 * packed date and date-time records. The public shifts go through ShiftSigned to cores that carry
 * or borrow upwards, from seconds through minutes, hours and days to months and years, and the
 * differences climb the same ladder. Weekdays are counted from one reference date, and week
 * numbers follow from the weekday of 1 January. Formatting reads names and format strings from
 * cached locale records. Daylight saving decisions compare a value with the two transitions of its
 * year, in local time or in UTC to match the value.
 */
#include "KorDateUtils.h"

#include <cstring>

#include "KorDateWin32.h"
#include "KorFormat.h"
#include "KorStartup.h"
#include "KorWinUtils.h"
#include "winapi/crt.h"

namespace korDate {

// Chooses between the user and the system default locale for names and default formats. The
// functions that take their own userDefault or mode argument do not consult it.
bool UseUserDefaultLocale = true;

namespace {

constexpr const char* kUtilsSource = "GenModules\\KorUtils\\KorDateUtils";
constexpr const char* kDateTimeSource = "GenModules\\KorUtils\\KorDateTime";
// The kLine values are handed to SourceLocation as plain data for the exception; no logic depends
// on them.
constexpr int32_t kLineUnknownLocale = 807;
constexpr int32_t kLineFirstWeekRule = 1825;
constexpr int32_t kLineTimeT = 49;

// Indexed by the month number itself, so slot 0 is padding. February holds the common-year length
// and DaysInMonth adds the leap day.
constexpr int16_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int16_t YearOf(const KorDateDataType& r) { return static_cast<int16_t>(PackedHigh(&r.date)); }
int16_t MonthOf(const KorDateDataType& r) { return PackedMiddle(&r.date); }
int16_t DayOf(const KorDateDataType& r) { return PackedLow(&r.date); }
int16_t HourOf(const KorDateTimeDataType& r) { return static_cast<int16_t>(PackedHigh(&r.time)); }
int16_t MinuteOf(const KorDateTimeDataType& r) { return PackedMiddle(&r.time); }
int16_t SecondOf(const KorDateTimeDataType& r) { return PackedLow(&r.time); }

// The shift cores take a positive 64-bit count, so no intermediate overflows;
// the parts are stored through their 16-bit setters as the record keeps them.
void AddYearsCore(KorDateDataType& r, int64_t n) {
    // Month and day stay as they are, so 20240229 plus one year is stored as 20250229. No year
    // range is checked here either; keeping the result inside the calendar is up to the caller.
    const int16_t year = static_cast<int16_t>(PackedHigh(&r.date) + n);
    SetPackedHigh(&r.date, year);
    r.leap = IsLeapYear(year) ? 1 : 0;
}

void SubYearsCore(KorDateDataType& r, int64_t n) {
    const int16_t year = static_cast<int16_t>(PackedHigh(&r.date) - n);
    SetPackedHigh(&r.date, year);
    r.leap = IsLeapYear(year) ? 1 : 0;
}

void AddMonthsCore(KorDateDataType& r, int64_t n) {
    int64_t t = MonthOf(r) + n;
    if (t > 12) {
        // Taking 1 off before dividing keeps December in its own year: November plus 3 gives 14,
        // so 13 / 12 = 1 year and 13 % 12 + 1 = month 2, while a sum of 24 gives 1 year and month
        // 12.
        AddYearsCore(r, (t - 1) / 12);
        t = (t - 1) % 12 + 1;
    }
    SetPackedMiddle(&r.date, static_cast<int16_t>(t));
}

void SubMonthsCore(KorDateDataType& r, int64_t n) {
    int64_t m = MonthOf(r);
    // Whole years go first, so at most 11 months are left and a single borrowed year is enough
    // below.
    if (n >= 12) {
        SubYearsCore(r, n / 12);
        n %= 12;
    }
    // Equality borrows too, because there is no month 0: March minus 3 becomes 15 - 3 = 12,
    // December of the year before. March minus 5 becomes month 10.
    if (n >= m) {
        SubYearsCore(r, 1);
        m += 12;
    }
    SetPackedMiddle(&r.date, static_cast<int16_t>(m - n));
}

// Whole 400-year cycles (146097 days) at once: the month walk below would
// take exactly those days off while the record's year stays in the calendar.
constexpr int64_t kDaysPer400Years = 146097;

void AddDaysCore(KorDateDataType& r, int64_t n) {
    // t counts days from the day before the first of the record's month, so it can be compared
    // directly with that month's length.
    int64_t t = DayOf(r) + n;
    const int16_t month = MonthOf(r);
    if (t > kDaysPer400Years + 31 && YearOf(r) >= 1 && month >= 1 && month <= 12) {
        // Subtracting 32 first leaves t at 32 or more after the jump, longer than any month, so
        // the walk below still has to leave the starting month. For t = 146129 this gives one
        // cycle and a rest of 32.
        const int64_t cycles = (t - 32) / kDaysPer400Years;
        AddYearsCore(r, cycles * 400);
        t -= cycles * kDaysPer400Years;
    }
    // The stored day is stale during the walk, which is harmless since DaysInMonthOf reads year
    // and month alone. 20240130 plus 31 days starts with t = 61: January takes 31, February 29,
    // and t = 1 ends on 20240301.
    for (;;) {
        const int16_t length = DaysInMonthOf(r);
        if (t <= length) break;
        AddMonthsCore(r, 1);
        t -= length;
    }
    SetPackedLow(&r.date, static_cast<int16_t>(t));
}

void SubDaysCore(KorDateDataType& r, int64_t n) {
    const int64_t d = DayOf(r);
    // The result stays in this month only while n is below the day; n equal to the day would give
    // day 0 and needs the month before.
    if (n < d) {
        SetPackedLow(&r.date, static_cast<int16_t>(d - n));
        return;
    }
    // Taking off the whole day number lands on the last day of the previous month; n is now what
    // must still be counted back from there. 20240301 minus 1 leaves n = 0 and ends on 20240229.
    n -= d;
    const int16_t month = MonthOf(r);
    if (n > kDaysPer400Years + 31 && YearOf(r) >= 1 && month >= 1 && month <= 12) {
        // As in AddDaysCore, at least 32 days remain for the month walk after the whole cycles are
        // removed.
        const int64_t cycles = (n - 32) / kDaysPer400Years;
        SubYearsCore(r, cycles * 400);
        n -= cycles * kDaysPer400Years;
    }
    SubMonthsCore(r, 1);
    int64_t length;
    for (;;) {
        length = DaysInMonthOf(r);
        if (n <= length) break;
        SubMonthsCore(r, 1);
        n -= length;
    }
    int64_t t = length - n;
    // n equal to the month's length means the last day of the month before it: 20240301 minus 30
    // reaches February with n = 29, so t is 0 and the result is 20240131.
    if (t == 0) {
        SubMonthsCore(r, 1);
        t = DaysInMonthOf(r);
    }
    SetPackedLow(&r.date, static_cast<int16_t>(t));
}

void AddHoursCore(KorDateTimeDataType& r, int64_t n) {
    int64_t t = HourOf(r) + n;
    // The quotient goes to the date and the remainder stays as the hour: 23 plus 2 is 25, one day
    // and hour 1.
    if (t >= 24) {
        AddDaysCore(r, t / 24);
        t %= 24;
    }
    SetPackedHigh(&r.time, static_cast<int16_t>(t));
}

void SubHoursCore(KorDateTimeDataType& r, int64_t n) {
    int64_t h = HourOf(r);
    if (n >= 24) {
        SubDaysCore(r, n / 24);
        n %= 24;
    }
    // The comparison is strict because hour 0 is a legal result: 5 minus 5 is midnight of the same
    // day, while 5 minus 6 borrows a day and gives 23.
    if (n > h) {
        SubDaysCore(r, 1);
        h += 24;
    }
    SetPackedHigh(&r.time, static_cast<int16_t>(h - n));
}

using TimeShift = void (*)(KorDateTimeDataType&, int64_t);
using PartSetter = void (*)(int32_t*, int16_t);

// Minutes and seconds: base 60, carrying into or borrowing from the next unit up.
void AddSixtieths(KorDateTimeDataType& r, int64_t n, int16_t part, PartSetter set, TimeShift carry) {
    // part is passed by value and the carry changes higher units alone, so the carry may run
    // before the new part is stored. Second 59 plus 62 is 121: two minutes carried, second 1
    // stored.
    int64_t t = part + n;
    if (t >= 60) {
        carry(r, t / 60);
        t %= 60;
    }
    set(&r.time, static_cast<int16_t>(t));
}

void SubSixtieths(KorDateTimeDataType& r, int64_t n, int16_t part, PartSetter set, TimeShift borrow) {
    int64_t m = part;
    // A count of exactly 60 skips this branch and is settled by the borrow below: part 15 becomes
    // 75 - 60 = 15 with one unit borrowed, the same result.
    if (n > 60) {
        borrow(r, n / 60);
        n %= 60;
    }
    // After the division n is at most 60 and a valid part at most 59, so one borrowed unit covers
    // the shortfall. Equality needs no borrow, since 0 is a legal minute or second.
    if (n > m) {
        borrow(r, 1);
        m += 60;
    }
    set(&r.time, static_cast<int16_t>(m - n));
}

void AddMinutesCore(KorDateTimeDataType& r, int64_t n) {
    // A carry out of the minutes enters AddHoursCore, which passes whole days on to the date.
    AddSixtieths(r, n, MinuteOf(r), SetPackedMiddle, AddHoursCore);
}
void SubMinutesCore(KorDateTimeDataType& r, int64_t n) {
    SubSixtieths(r, n, MinuteOf(r), SetPackedMiddle, SubHoursCore);
}
void AddSecondsCore(KorDateTimeDataType& r, int64_t n) {
    // Seconds carry into AddMinutesCore, so one call can ripple all the way to the year: 20231231
    // 23:59:59 plus one second becomes 20240101 00:00:00.
    AddSixtieths(r, n, SecondOf(r), SetPackedLow, AddMinutesCore);
}
void SubSecondsCore(KorDateTimeDataType& r, int64_t n) {
    SubSixtieths(r, n, SecondOf(r), SetPackedLow, SubMinutesCore);
}

// A negative count shifts the other way; the magnitude is widened first so
// the most negative count negates safely.
template <typename R>
void ShiftSigned(R& r, int32_t n, void (*forward)(R&, int64_t), void (*backward)(R&, int64_t)) {
    // A count of zero calls neither core, so the record, leap byte included, stays exactly as it
    // was.
    if (n > 0) forward(r, n);
    else if (n < 0) backward(r, -static_cast<int64_t>(n));
}

// Ordered differences (a not later than b).
int32_t OrderedMonths(const KorDateDataType& a, const KorDateDataType& b) {
    // Counts month boundaries and ignores the day, so 20240131 to 20240201 is one month. From
    // November 2023 to February 2025: 1 month to the year's end, plus 2, plus 12 for the full year
    // between, which is 15.
    const int32_t years = YearOf(b) - YearOf(a);
    if (years > 0) return (12 - MonthOf(a)) + MonthOf(b) + (years - 1) * 12;
    return MonthOf(b) - MonthOf(a);
}

int32_t OrderedDays(const KorDateDataType& a, const KorDateDataType& b) {
    const int16_t ya = YearOf(a), yb = YearOf(b);
    if (yb - ya > 0) {
        // Rest of a's month, the days of b's month, the full months around them, then the full
        // years between. For 20231230 to 20250102 that is 1 + 2 + 0 + 0, plus 366 for 2024, which
        // is 369. The month ranges 13..12 and 1..0 are empty and add nothing.
        int32_t days = (DaysInMonthOf(a) - DayOf(a)) + DayOf(b) + DaysInMonths(ya, MonthOf(a) + 1, 12) +
                       DaysInMonths(yb, 1, MonthOf(b) - 1);
        for (int32_t y = ya + 1; y < yb; ++y) days += DaysInYear(static_cast<int16_t>(y));
        return days;
    }
    // Same year but different months: the full months strictly between the two are added. Within
    // one month the plain day difference below is enough.
    if (OrderedMonths(a, b) > 0)
        return (DaysInMonthOf(a) - DayOf(a)) + DayOf(b) + DaysInMonths(ya, MonthOf(a) + 1, MonthOf(b) - 1);
    return DayOf(b) - DayOf(a);
}

int64_t OrderedHours(const KorDateTimeDataType& a, const KorDateTimeDataType& b) {
    const int64_t days = OrderedDays(a, b);
    // Counts clock hours crossed, not full hours elapsed: 10:59 to 11:00 is one hour.
    // OrderedMinutes relies on this boundary count, as this function relies on OrderedDays.
    if (days > 0) return (24 - HourOf(a)) + HourOf(b) + (days - 1) * 24;
    return HourOf(b) - HourOf(a);
}

int64_t OrderedMinutes(const KorDateTimeDataType& a, const KorDateTimeDataType& b) {
    const int64_t hours = OrderedHours(a, b);
    // For 10:59 to 11:00 one hour is crossed, so the result is (60 - 59) + 0 + 0 = 1 minute. Using
    // elapsed hours here would send such a pair to the plain difference, 0 - 59.
    if (hours > 0) return (60 - MinuteOf(a)) + MinuteOf(b) + (hours - 1) * 60;
    return MinuteOf(b) - MinuteOf(a);
}

int64_t OrderedSeconds(const KorDateTimeDataType& a, const KorDateTimeDataType& b) {
    const int64_t minutes = OrderedMinutes(a, b);
    // Seconds are the finest unit stored, so this last step gives the exact elapsed count.
    if (minutes > 0) return (60 - SecondOf(a)) + SecondOf(b) + (minutes - 1) * 60;
    return SecondOf(b) - SecondOf(a);
}

// noreturn lets callers raise in the middle of a value-returning function without a return after
// it.
[[noreturn]] void RaiseDate(int32_t code, const StrVector& args) { throw KorExceptDateTime(code, args); }

// The text of a date in the default locale's short date format, unchecked.
std::string DateArgument(int16_t year, int16_t month, int16_t day) {
    // Validation is off because the parts passed in are usually the ones just rejected; with it
    // on, the message would get an empty text instead of the bad date.
    return FormatDateParts(year, month, day, GetDateStrftime(false), false, false);
}

// The text of a time in the long time format (a date-time value with a null date).
std::string TimeArgument(int16_t hour, int16_t minute, int16_t second) {
    KorDateTimeDataType value(0, hour * 10000 + minute * 100 + second, 0);
    std::string text;
    // FormatDateTime is called directly: FormatDateTimeRecord ends in FormatDateRecord, which
    // returns an empty text for a date of 0.
    FormatDateTime(&value, GetTimeStrftime(true).c_str(), &text, false);
    return text;
}

}  // namespace

// ---- calendar arithmetic

bool IsLeapYear(int16_t year) {
    // The order of the tests matters: 2000 must be accepted by the 400 rule before the 100 rule
    // can reject it. 1900 is not leap, 2024 is.
    if (year % 400 == 0) return true;
    if (year % 100 == 0) return false;
    return year % 4 == 0;
}

int16_t DaysInMonth(int16_t year, int16_t month) {
    // A month out of range has length 0 instead of raising, so callers that need a real month
    // check it themselves.
    if (month < 1 || month > 12) return 0;
    return static_cast<int16_t>(kMonthDays[month] + (month == 2 && IsLeapYear(year) ? 1 : 0));
}

int16_t DaysInMonthOf(const KorDateDataType& record) { return DaysInMonth(YearOf(record), MonthOf(record)); }

int16_t DaysInYear(int16_t year) { return DaysInYear(year, IsLeapYear(year)); }
int16_t DaysInYear(int16_t, bool leap) { return leap ? 366 : 365; }

int32_t DaysInMonths(int16_t year, int16_t fromMonth, int16_t toMonth) {
    int32_t days = 0;
    // A range whose start lies past its end gives 0; OrderedDays and DayOfYear depend on that for
    // January and December.
    for (int32_t m = fromMonth; m <= toMonth; ++m) days += DaysInMonth(year, static_cast<int16_t>(m));
    return days;
}

// The hundreds of the year, not the ordinal century: 2024 gives 20.
int16_t CenturyOf(int16_t year) { return static_cast<int16_t>(year / 100); }
int16_t CenturyOfDate(int32_t packedDate) { return static_cast<int16_t>(PackedHigh(&packedDate) / 100); }
// The leap byte is not looked at: SetDate with three zeros stores leap 1, since 0 divides by 400,
// and the record is still null.
bool IsNullDate(const KorDateDataType& record) { return record.date == 0; }
// Both parts must be 0, so midnight of a real date is not null, and neither is a time of day
// without a date.
bool IsNullDateTime(const KorDateTimeDataType& record) { return record.date == 0 && record.time == 0; }

int16_t ClampDay(const KorDateDataType& record) {
    // The year and month shifts keep the day, so 20240131 plus one month is stored as 20240231.
    // This returns the fitting day, 29 here, and leaves it to the caller to store it. A month out
    // of range has length 0, so the result is then at most 0.
    const int16_t day = DayOf(record), length = DaysInMonthOf(record);
    return day < length ? day : length;
}

bool ValidateDate(int16_t year, int16_t month, int16_t day, bool raise) {
    // The null date counts as valid. Code that needs a real date has to test for null as well, as
    // DateToTm does.
    if (year == 0 && month == 0 && day == 0) return true;
    int32_t code = 0;
    // The first bad part from the year down decides the code. The day is tested last because its
    // limit is known only once year and month are good.
    if (year < 1 || year > 9999) code = 653;
    else if (month < 1 || month > 12) code = 654;
    else if (day < 1 || day > DaysInMonth(year, month)) code = 655;
    if (code == 0) return true;
    if (raise) RaiseDate(code, StrVector(DateArgument(year, month, day)));
    return false;
}

bool ValidateTime(int16_t hour, int16_t minute, int16_t second, bool raise) {
    int32_t code = 0;
    // Second 60 is refused, so a leap second has no representation in the record.
    if (hour < 0 || hour > 23) code = 656;
    else if (minute < 0 || minute > 59) code = 657;
    else if (second < 0 || second > 59) code = 658;
    if (code == 0) return true;
    if (raise) RaiseDate(code, StrVector(TimeArgument(hour, minute, second)));
    return false;
}

bool ValidateDateValue(int32_t packed, bool raise) {
    return ValidateDate(static_cast<int16_t>(PackedHigh(&packed)), PackedMiddle(&packed), PackedLow(&packed), raise);
}

bool ValidateTimeValue(int32_t packed, bool raise) {
    return ValidateTime(static_cast<int16_t>(PackedHigh(&packed)), PackedMiddle(&packed), PackedLow(&packed), raise);
}

bool SplitDate(const KorDateDataType& record, int16_t& year, int16_t& month, int16_t& day) {
    // The three outputs are filled even when the answer is false, and a null date answers true
    // with zeros in all of them.
    year = YearOf(record);
    month = MonthOf(record);
    day = DayOf(record);
    return ValidateDate(year, month, day, false);
}

bool SplitTime(const KorDateTimeDataType& record, int16_t& hour, int16_t& minute, int16_t& second) {
    hour = HourOf(record);
    minute = MinuteOf(record);
    second = SecondOf(record);
    return ValidateTime(hour, minute, second, false);
}

bool ValidateDateTimeNumber(double number, bool raise) {
    // The number reads as YYYYMMDDhhmmss, from 00010101000000 to 99991231235959, with 0 as the
    // null value. Only the range is tested: 20241399000000 passes here although month 13 does not
    // exist. A double holds integers of this size exactly.
    if (number == 0 || (number >= 10101000000.0 && number <= 99991231235959.0)) return true;
    if (raise) RaiseDate(650, StrVector(number));
    return false;
}

bool SetDate(KorDateDataType& record, int16_t year, int16_t month, int16_t day, bool validate, bool raise) {
    // A rejected date leaves the record untouched. With validate off the parts are stored as given
    // and the answer is true.
    if (validate && !ValidateDate(year, month, day, raise)) return false;
    record.leap = IsLeapYear(year) ? 1 : 0;
    MakePacked(&record.date, year, month, day);
    return true;
}

bool SetTime(KorDateTimeDataType& record, int16_t hour, int16_t minute, int16_t second, bool validate,
             bool raise) {
    if (validate && !ValidateTime(hour, minute, second, raise)) return false;
    MakePacked(&record.time, hour, minute, second);
    return true;
}

bool SetDateValue(KorDateDataType& record, int32_t packed) {
    // Like SetDate with validation, but silent: a bad value gives false and the old date and leap
    // byte remain.
    if (!ValidateDateValue(packed, false)) return false;
    record.date = packed;
    record.leap = IsLeapYear(static_cast<int16_t>(PackedHigh(&packed))) ? 1 : 0;
    return true;
}

// Add and Sub differ just in the order of the two cores, so AddYears with -1 does exactly what
// SubYears does with 1.
void AddYears(KorDateDataType& r, int32_t n) { ShiftSigned(r, n, AddYearsCore, SubYearsCore); }
void SubYears(KorDateDataType& r, int32_t n) { ShiftSigned(r, n, SubYearsCore, AddYearsCore); }
void AddMonths(KorDateDataType& r, int32_t n) { ShiftSigned(r, n, AddMonthsCore, SubMonthsCore); }
void SubMonths(KorDateDataType& r, int32_t n) { ShiftSigned(r, n, SubMonthsCore, AddMonthsCore); }
void AddDays(KorDateDataType& r, int32_t n) { ShiftSigned(r, n, AddDaysCore, SubDaysCore); }
void SubDays(KorDateDataType& r, int32_t n) { ShiftSigned(r, n, SubDaysCore, AddDaysCore); }
void AddHours(KorDateTimeDataType& r, int32_t n) { ShiftSigned(r, n, AddHoursCore, SubHoursCore); }
void SubHours(KorDateTimeDataType& r, int32_t n) { ShiftSigned(r, n, SubHoursCore, AddHoursCore); }
void AddMinutes(KorDateTimeDataType& r, int32_t n) { ShiftSigned(r, n, AddMinutesCore, SubMinutesCore); }
void SubMinutes(KorDateTimeDataType& r, int32_t n) { ShiftSigned(r, n, SubMinutesCore, AddMinutesCore); }
void AddSeconds(KorDateTimeDataType& r, int32_t n) { ShiftSigned(r, n, AddSecondsCore, SubSecondsCore); }
void SubSeconds(KorDateTimeDataType& r, int32_t n) { ShiftSigned(r, n, SubSecondsCore, AddSecondsCore); }

// Calendar years crossed, with sign: 20231231 to 20240101 is 1, although a single day lies
// between.
int32_t YearsBetween(const KorDateDataType& a, const KorDateDataType& b) { return YearOf(b) - YearOf(a); }

int32_t MonthsBetween(const KorDateDataType& a, const KorDateDataType& b) {
    // The ordered helpers need the earlier date first, so a later a swaps the arguments and
    // negates: 20240201 to 20240131 gives -1.
    return a.DateGreater(b) ? -OrderedMonths(b, a) : OrderedMonths(a, b);
}

int32_t DaysBetween(const KorDateDataType& a, const KorDateDataType& b) {
    return a.DateGreater(b) ? -OrderedDays(b, a) : OrderedDays(a, b);
}

int64_t HoursBetween(const KorDateTimeDataType& a, const KorDateTimeDataType& b) {
    return a.DateTimeGreater(b) ? -OrderedHours(b, a) : OrderedHours(a, b);
}

int64_t MinutesBetween(const KorDateTimeDataType& a, const KorDateTimeDataType& b) {
    return a.DateTimeGreater(b) ? -OrderedMinutes(b, a) : OrderedMinutes(a, b);
}

int64_t SecondsBetween(const KorDateTimeDataType& a, const KorDateTimeDataType& b) {
    return a.DateTimeGreater(b) ? -OrderedSeconds(b, a) : OrderedSeconds(a, b);
}

int16_t DayOfYear(int16_t year, int16_t month, int16_t day) {
    // For January the month range is 1..0 and adds nothing. 20240301 is 31 + 29 + 1 = day 61.
    return static_cast<int16_t>(DaysInMonths(year, 1, static_cast<int16_t>(month - 1)) + day);
}

int16_t DayOfYearOf(const KorDateDataType& record) { return DayOfYear(YearOf(record), MonthOf(record), DayOf(record)); }

KorDateDataType DateFromDayOfYear(int16_t year, int16_t dayNumber) {
    KorDateDataType out(0, IsLeapYear(year) ? 1 : 0);
    // Day numbers outside 1..365, or 1..366 in a leap year, raise 655; there is no silent variant.
    // The check also guarantees that the month walk below ends by December.
    if (dayNumber > DaysInYear(year, out.leap != 0) || dayNumber <= 0)
        RaiseDate(655, StrVector(korutils::Format("%d, %d", year, dayNumber)));
    int16_t month = 1;
    int16_t rest = dayNumber;
    // Day 61 of 2024: January takes 31 and leaves 30, February takes 29 and leaves 1, so the
    // result is 20240301.
    while (rest > DaysInMonth(year, month)) {
        rest = static_cast<int16_t>(rest - DaysInMonth(year, month));
        ++month;
    }
    MakePacked(&out.date, year, month, rest);
    return out;
}

// ---- weekdays and weeks

int16_t WeekdayFrom(const KorDateDataType& record, const KorDateDataType& reference, uint16_t referenceWeekday,
                    uint16_t firstDay) {
    const int32_t days = DaysBetween(reference, record);
    // Weekdays run from 1 for Monday to 7 for Sunday. days % 7 keeps the sign of days, so it lies
    // in -6..6 and one correction by 7 is enough. Weekday 3 and -5 days give -2, which becomes 5.
    int32_t w = referenceWeekday + days % 7;
    if (w <= 0) w += 7;
    else if (w > 7) w -= 7;
    // Renumbers the day so that firstDay becomes 1: Friday, 5, with the week starting on Sunday,
    // 7, gives 5 - 6 = -1 and then 6.
    w -= firstDay - 1;
    if (w <= 0) w += 7;
    return static_cast<int16_t>(w);
}

int16_t DayOfWeekMonday(const KorDateDataType& record) {
    const ReferenceDateRec& ref = GetReferenceDate();
    return WeekdayFrom(record, ref.date, ref.weekday, 1);
}

int16_t DayOfWeekSunday(const KorDateDataType& record) {
    const ReferenceDateRec& ref = GetReferenceDate();
    return WeekdayFrom(record, ref.date, ref.weekday, 7);
}

int16_t DayOfWeekLocale(const KorDateDataType& record, bool userLocale) {
    const ReferenceDateRec& ref = GetReferenceDate();
    // The locale's firstDayOfWeek is used in the same count, 1 for Monday to 7 for Sunday, as the
    // constants 1 and 7 in the two functions above.
    return WeekdayFrom(record, ref.date, ref.weekday, GetDefaultLocaleInfoRec(userLocale, false).firstDayOfWeek);
}

int16_t DayOfWeek(const KorDateDataType& record, int32_t mode) {
    // -1 lies outside the 1..7 of a real answer and marks a date that fails validation.
    if (!ValidateDateValue(record.date, false)) return -1;
    // 0 starts the week on Monday, 1 on Sunday, 2 as the system locale says; other values follow
    // the user locale.
    switch (mode) {
        case 0: return DayOfWeekMonday(record);
        case 1: return DayOfWeekSunday(record);
        case 2: return DayOfWeekLocale(record, false);
        default: return DayOfWeekLocale(record, true);
    }
}

int16_t FirstWeekCounts(int32_t rule, int16_t offset, bool fromLocale) {
    // Gives the number of the week holding 1 January: 1 when it counts as the first week, 0 when
    // it does not. offset is how many days of that week lie before 1 January, 0 to 6.
    switch (rule) {
        case 0: return 1;
        case 1: return offset == 0 ? 1 : 0;
        // At most 3 days in the old year means at least 4 in the new one, so the week belongs to
        // the new year.
        case 2: return offset <= 3 ? 1 : 0;
        case 3:
        case 4: {
            // A locale record that itself holds 3 or 4 would send the lookup back to a locale
            // again; rule 2 ends the chain.
            if (fromLocale) return FirstWeekCounts(2, offset, true);
            const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(rule == 4, false);
            return FirstWeekCounts(static_cast<int32_t>(rec.firstWeekRule), offset, true);
        }
        default:
            throw KorExceptBaseArg(18, SourceLocation(kUtilsSource, "NULL", kLineFirstWeekRule),
                                   StrVector(korutils::Format("FirstWeek (%d-%d): %d", 0, 4, rule)));
    }
}

int16_t WeekOfYear(const KorDateDataType& record, int32_t rule, int32_t mode) {
    KorDateDataType jan1;
    SetDate(jan1, YearOf(record), 1, 1, false, false);
    const int16_t offset = static_cast<int16_t>(DayOfWeek(jan1, mode) - 1);
    const int32_t days = DaysBetween(jan1, record);
    const int16_t first = FirstWeekCounts(rule, offset, false);
    // Adding offset aligns the count to week starts. 1 January 2023 is a Sunday: with Monday first
    // the offset is 6 and rule 2 gives first = 0, so 2 January is 0 + (1 + 6) / 7 = week 1. Days
    // in week 0 keep that number and are not moved to the last week of the year before.
    return static_cast<int16_t>(first + (days + offset) / 7);
}

bool DateOfWeek(KorDateDataType& out, int16_t year, int16_t week, int32_t rule, int32_t mode, bool checkLow,
                bool raise) {
    KorDateDataType jan1, dec31;
    SetDate(jan1, year, 1, 1, false, false);
    SetDate(dec31, year, 12, kMonthDays[12], false, false);
    // first is 0 or 1 by the rule, and last is the number of the week holding 31 December;
    // together they bound the weeks this year can name.
    const int16_t first = WeekOfYear(jan1, rule, mode);
    const int16_t last = WeekOfYear(dec31, rule, mode);
    if ((checkLow && week < first) || week > last) {
        if (raise) RaiseDate(664, StrVector(korutils::Format("%d: (0-%d): %d", year, first, last)));
        return false;
    }
    KorDateDataType t = jan1;
    // Goes back to the start of the week holding 1 January, which may lie in the previous year,
    // and then forward by whole weeks. For week 1 of 2023 with rule 2 and Monday first: 20221226
    // plus (1 - 0) * 7 days is 20230102.
    SubDays(t, DayOfWeek(t, mode) - 1);
    AddDays(t, (week - first) * 7);
    out = t;
    return true;
}

KorDateDataType FirstDayOfWeek(const KorDateDataType& record, int32_t mode) {
    KorDateDataType out(record);
    // Goes back by the days already passed in the week, so the result can fall in the previous
    // month or year.
    SubDays(out, DayOfWeek(record, mode) - 1);
    return out;
}

std::string DayName(const KorDateDataType& record, bool longName) {
    if (!ValidateDateValue(record.date, false)) return "";
    const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(UseUserDefaultLocale, true);
    // The name arrays start with Monday, whatever day the locale begins its week on, so the
    // Monday-based weekday is the right index here.
    const size_t index = static_cast<size_t>(DayOfWeekMonday(record) - 1);
    return longName ? rec.longDayNames[index] : rec.shortDayNames[index];
}

std::string MonthName(const KorDateDataType& record, bool longName) {
    if (!ValidateDateValue(record.date, false)) return "";
    const int16_t month = MonthOf(record);
    // The null date passes the validation above with month 0, which would make the index below
    // wrap around.
    if (month < 1 || month > 12) return "";
    const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(UseUserDefaultLocale, true);
    const size_t index = static_cast<size_t>(month - 1);
    return longName ? rec.longMonthNames[index] : rec.shortMonthNames[index];
}

// ---- date text

namespace {

void AppendNumber(std::string& out, const char* format, int32_t value) { out += korutils::Format(format, value); }

void Nested(const KorDateDataType* value, const std::string& format, std::string& out, bool throwOnError) {
    std::string text;
    // The original pointer is handed on, so a date-time value keeps its time fields inside the
    // nested format.
    FormatDateTime(value, format.c_str(), &text, throwOnError);
    out += text;
}

}  // namespace

void FormatDateTime(const KorDateDataType* value, const char* format, std::string* result, bool throwOnError) {
    std::string out;
    // A missing value or format is not an error: the result is emptied, so no old text remains in
    // it.
    if (value == nullptr || format == nullptr || *format == '\0') {
        if (result) result->clear();
        return;
    }
    // Null for a plain date. The conversions that need a time of day then add nothing, while the
    // literal text around them stays.
    const KorDateTimeDataType* dateTime = dynamic_cast<const KorDateTimeDataType*>(value);
    const KorDateDataType& date = *value;
    const size_t n = std::strlen(format);
    size_t i = 0;
    while (i < n) {
        const char* percent = static_cast<const char*>(std::memchr(format + i, '%', n - i));
        if (percent == nullptr) {
            out.append(format + i, n - i);
            break;
        }
        const size_t p = static_cast<size_t>(percent - format);
        out.append(format + i, p - i);
        size_t c = p + 1;
        bool alt = false;
        // "#" after the percent sign drops leading zeros from the numeric conversions and picks
        // the other form of %c, %x, %X and %p.
        if (c < n && format[c] == '#') {
            alt = true;
            ++c;
        }
        if (c >= n) break;  // an incomplete conversion at the end is dropped
        i = c + 1;
        const char* num2 = alt ? "%d" : "%02d";
        switch (format[c]) {
            case 'a': out += DayName(date, false); break;
            case 'A': out += DayName(date, true); break;
            case 'b':
            case 'h': out += MonthName(date, false); break;
            case 'B': out += MonthName(date, true); break;
            case 'c': {
                const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(UseUserDefaultLocale, throwOnError);
                // Slot 1 of a locale format holds the strftime notation, slot 0 the picture; this
                // parser understands slot 1 alone.
                Nested(value, (alt ? rec.longDate[1] : rec.shortDate[1]) + " " + rec.longTime[1], out, throwOnError);
                break;
            }
            case 'C': AppendNumber(out, num2, YearOf(date) / 100); break;
            case 'd': AppendNumber(out, num2, DayOf(date)); break;
            case 'e': AppendNumber(out, "%d", DayOf(date)); break;
            case 'D': Nested(value, "%m/%d/%y", out, throwOnError); break;
            case 'H':
                if (dateTime) AppendNumber(out, num2, HourOf(*dateTime));
                break;
            case 'I':
                if (dateTime) {
                    // On the 12-hour clock both hour 0 and hour 12 show as 12, and hour 13 shows
                    // as 1.
                    const int32_t h = HourOf(*dateTime) % 12;
                    AppendNumber(out, num2, h == 0 ? 12 : h);
                }
                break;
            case 'j': AppendNumber(out, alt ? "%d" : "%03d", DayOfYearOf(date)); break;
            case 'm': AppendNumber(out, num2, MonthOf(date)); break;
            case 'M':
                if (dateTime) AppendNumber(out, num2, MinuteOf(*dateTime));
                break;
            case 'n': out += '\n'; break;
            case 'p':
                if (dateTime) {
                    const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(UseUserDefaultLocale, throwOnError);
                    const size_t index = HourOf(*dateTime) < 12 ? 0 : 1;
                    out += alt ? rec.oneLetterDesignators[index] : rec.designators[index];
                }
                break;
            case 'r': Nested(value, "%I:%M:%S %p", out, throwOnError); break;
            case 'S':
                if (dateTime) AppendNumber(out, num2, SecondOf(*dateTime));
                break;
            case 't': out += '\t'; break;
            case 'T': Nested(value, "%H:%M:%S", out, throwOnError); break;
            case 'u': AppendNumber(out, "%d", DayOfWeek(date, 0)); break;
            // %U and %W differ in the first day of the week, Sunday or Monday; both use rule 2,
            // where the week of 1 January counts from four days on.
            case 'U': AppendNumber(out, num2, WeekOfYear(date, 2, 1)); break;
            case 'w': AppendNumber(out, num2, DayOfWeek(date, 1) - 1); break;
            case 'W': AppendNumber(out, num2, WeekOfYear(date, 2, 0)); break;
            case 'x': {
                const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(UseUserDefaultLocale, throwOnError);
                Nested(value, alt ? rec.longDate[1] : rec.shortDate[1], out, throwOnError);
                break;
            }
            case 'X': {
                const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(UseUserDefaultLocale, throwOnError);
                Nested(value, alt ? rec.shortTime[1] : rec.longTime[1], out, throwOnError);
                break;
            }
            case 'y': AppendNumber(out, num2, YearOf(date) % 100); break;
            case 'Y': AppendNumber(out, alt ? "%d" : "%04d", YearOf(date)); break;
            case 'z': {
                // The zone record is loaded before its names and biases are read. The date-time
                // value is taken as UTC here, hence isLocal false; a plain date is compared by its
                // day.
                EnsureTimeZone(false);
                const TimeZoneRec& zone = *GetTimeZoneRec();
                const bool daylight =
                    dateTime ? IsDaylightTime(dateTime, zone, false, false) : IsDaylightDate(value, zone, false);
                out += daylight ? zone.daylightName : zone.standardName;
                break;
            }
            case '%': out += '%'; break;
            default: break;  // unknown: dropped with its "%"
        }
    }
    // Assigned once at the end, replacing what result held; Nested depends on that and appends the
    // piece itself.
    if (result) *result = out;
}

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// A field of `width` digits, or with variableWidth the leading digits among
// the next `width` characters (none: 0, nothing consumed).
bool ReadNumber(const char* text, size_t length, size_t& pos, size_t width, bool variableWidth, uint16_t& value) {
    if (width > 10) return false;
    size_t count = 0;
    // With variable width "7/" read with width 2 gives 7 and moves one character on.
    if (variableWidth) {
        while (count < width && pos + count < length && IsDigitChar(text[pos + count])) ++count;
    } else {
        // A short or non-digit field fails before pos moves and before value is written.
        for (; count < width; ++count)
            if (pos + count >= length || !IsDigitChar(text[pos + count])) return false;
    }
    uint32_t v = 0;
    for (size_t k = 0; k < count; ++k) v = v * 10 + static_cast<uint32_t>(text[pos + k] - '0');
    value = static_cast<uint16_t>(v);
    pos += count;
    return true;
}

}  // namespace

bool ParseDateTime(const char* text, const char* format, uint16_t* year, uint16_t* month, uint16_t* day,
                   uint16_t* hour, uint16_t* minute, uint16_t* second, bool throwOnError, const char** end) {
    if (text == nullptr || format == nullptr) {
        // Missing arguments are the one case that raises, 651 for the text and 659 for the format.
        // Text that does not fit the format gives false whatever throwOnError says.
        if (throwOnError) RaiseDate(text == nullptr ? 651 : 659, StrVector());
        return false;
    }
    const size_t length = std::strlen(text), formatLength = std::strlen(format);
    size_t pos = 0, f = 0;
    for (;;) {
        const char* percent = static_cast<const char*>(std::memchr(format + f, '%', formatLength - f));
        // Literal text after the last conversion is neither compared nor counted, so *end points
        // right behind the last field read.
        if (percent == nullptr) break;
        const size_t p = static_cast<size_t>(percent - format);
        // The characters are not compared: "2024-05" fits "%Y/%m" just as "2024/05" does.
        pos += p - f;  // literal text is skipped by count
        // A field needs at least one character left in the text, even with variable width.
        if (pos >= length || p + 1 >= formatLength) return false;
        size_t c = p + 1;
        bool variableWidth = false;
        if (format[c] == '#') {
            variableWidth = true;
            if (++c >= formatLength) return false;
        }
        f = c + 1;
        uint16_t value = 0;
        uint16_t* target = nullptr;
        size_t width = 2;
        switch (format[c]) {
            case 'Y': target = year; width = 4; break;
            case 'y': target = year; break;
            case 'm': target = month; break;
            case 'd': target = day; break;
            case 'H': target = hour; break;
            case 'M': target = minute; break;
            case 'S': target = second; break;
            // This includes "%%", which steps over one character of the text whatever it is.
            default: ++pos; continue;  // any other conversion takes one character
        }
        if (!ReadNumber(text, length, pos, width, variableWidth, value)) return false;
        // The two-digit year turns at 36: 35 becomes 2035 and 36 becomes 1936.
        if (format[c] == 'y') value = static_cast<uint16_t>(value + (value < 36 ? 2000 : 1900));
        // Targets are written as soon as their field is read, so a later failure leaves the
        // earlier ones changed. A null target means the field is read and dropped.
        if (target) *target = value;
    }
    if (end) *end = text + (pos < length ? pos : length);
    return true;
}

std::string FormatDateRecord(const KorDateDataType& record, const std::string& format, bool validate, bool raise) {
    // Null gives an empty text and raises nothing, even with raise set, because this test comes
    // before the validation.
    if (IsNullDate(record)) return "";
    if (validate && !ValidateDateValue(record.date, raise)) return "";
    std::string text;
    FormatDateTime(&record, format.c_str(), &text, raise);
    return text;
}

std::string FormatDateTimeRecord(const KorDateTimeDataType& record, const std::string& format, bool validate,
                                 bool raise) {
    if (IsNullDateTime(record)) return "";
    // The time is checked here and the date in FormatDateRecord, so with both bad the time is the
    // one reported.
    if (validate && !ValidateTimeValue(record.time, raise)) return "";
    // The record is passed by reference to its base, so FormatDateTime still recognises the
    // date-time type and prints its time. A value with a time but a date of 0 comes back empty.
    return FormatDateRecord(record, format, validate, raise);
}

std::string FormatDateParts(int16_t year, int16_t month, int16_t day, const std::string& format, bool validate,
                            bool raise) {
    KorDateDataType record;
    if (!SetDate(record, year, month, day, validate, raise)) return "";
    // SetDate has already validated as asked, so the second check is switched off.
    return FormatDateRecord(record, format, false, raise);
}

std::string FormatDateTimeParts(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                                int16_t second, const std::string& format, bool validate, bool raise) {
    KorDateTimeDataType record;
    if (!SetDate(record, year, month, day, validate, raise)) return "";
    if (!SetTime(record, hour, minute, second, true, raise)) return "";
    return FormatDateTimeRecord(record, format, true, true);
}

// ---- locale date information

LocaleInfoRec& GetLocaleInfoRec(uint32_t lcid, bool throwOnError) {
    LocaleInfoMap& map = GetLocaleInfoMap();
    auto it = map.find(lcid);
    if (it != map.end()) return it->second;
    // The entry is made before it is filled, so later calls for this lcid get it from the lookup
    // above without another fill.
    LocaleInfoRec& record = map[lcid];
    FillLocaleInfo(record, lcid, throwOnError);  // with a failure raised, the record stays as far as filled
    return record;
}

LocaleInfoRec& GetDefaultLocaleInfoRec(bool userDefault, bool throwOnError) {
    // The Windows ids LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT. They serve as cache keys
    // themselves, so a change of the default locale is not seen while the record stays in the map.
    return GetLocaleInfoRec(userDefault ? 0x0400 : 0x0800, throwOnError);
}

LocaleInfoRec& GetLocaleInfoRecByName(const std::string& name, bool throwOnError) {
    if (name.empty()) return GetDefaultLocaleInfoRec(UseUserDefaultLocale, throwOnError);
    // The built-in locale lives under key 0, which the name lookup below treats as not found and
    // so does not use for another locale.
    if (name == "C") return FillCLocaleInfo(GetLocaleInfoMap()[0]);
    const uint32_t lcid = korutils::LcidFromLocaleName(name.c_str());
    if (lcid != 0) return GetLocaleInfoRec(lcid, throwOnError);
    if (throwOnError)
        throw KorExceptBaseArg(13, SourceLocation(kUtilsSource, "NULL", kLineUnknownLocale), StrVector(name));
    // Without throwOnError an unknown name falls back to the default locale, so the caller cannot
    // tell the two apart by the result.
    return GetDefaultLocaleInfoRec(UseUserDefaultLocale, throwOnError);
}

LocaleInfoRec& FillCLocaleInfo(LocaleInfoRec& record) {
    // A non-empty localeName marks the record as filled; that is why it is set last below.
    if (!record.localeName.empty()) return record;
    // Monday must come first, since DayName indexes with the Monday-based weekday minus 1.
    record.shortDayNames = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    record.longDayNames = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    record.shortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    record.longMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
    record.designators[0] = "AM";
    record.designators[1] = "PM";
    // Slots 0 and 1 describe the same format in two notations, picture and strftime, and have to
    // be changed together.
    record.shortDate[0] = "MM/dd/yy";
    record.shortDate[1] = "%m/%d/%y";
    record.longDate[0] = "dddd, MMMM dd, yyyy";
    record.longDate[1] = "%A, %B %d, %Y";
    record.shortTime[0] = "HH:mm";
    record.shortTime[1] = "%H:%M";
    record.longTime[0] = "HH:mm:ss";
    record.longTime[1] = "%H:%M:%S";
    record.localeName = "C";
    return record;
}

// ---- time zone and daylight saving

void EnsureTimeZone(bool throwOnError) {
    TimeZoneRec& zone = *GetTimeZoneRec();
    // Loads while the record is not marked as loaded; the overloads without a zone argument call
    // this first.
    if (!zone.loaded) LoadTimeZone(zone, throwOnError);
}

bool GetDstPeriod(uint16_t year, KorDateTimeDataType* start, KorDateTimeDataType* end, const TimeZoneRec& zone,
                  bool toUtc, bool throwOnError) {
    if (!GetDstTransitions(year, start, end, throwOnError)) return false;
    // Two null transitions mean a year without daylight saving and must stay null; adding a bias
    // would turn them into bogus dates.
    if (toUtc && !IsNullDateTime(*start) && !IsNullDateTime(*end)) {
        AddMinutes(*start, zone.bias);
        AddMinutes(*end, zone.bias);
        // The end is given in daylight time, so it needs both biases. With bias -60 and
        // daylightBias -60, a start at 02:00 becomes 01:00 UTC, and an end at 03:00 becomes 02:00
        // and then 01:00 UTC.
        AddMinutes(*end, zone.daylightBias);
    }
    return true;
}

namespace {

// The year's period, or false when there is none.
bool PeriodOf(int32_t year, KorDateTimeDataType& start, KorDateTimeDataType& end, const TimeZoneRec& zone,
              bool toUtc, bool throwOnError) {
    // Also keeps the cast to an unsigned year below from wrapping.
    if (year < 1 || year > 9999) return false;
    if (!GetDstPeriod(static_cast<uint16_t>(year), &start, &end, zone, toUtc, throwOnError)) return false;
    return !IsNullDateTime(start) && !IsNullDateTime(end);
}

}  // namespace

bool IsDaylightDate(const KorDateDataType* date, const TimeZoneRec& zone, bool throwOnError) {
    if (date == nullptr || IsNullDate(*date)) return false;
    KorDateTimeDataType start, end;
    if (!PeriodOf(PackedHigh(&date->date), start, end, zone, false, throwOnError)) return false;
    // A start later than the end means the period runs over New Year, as in the southern
    // hemisphere, so a day after the start or before the end is inside.
    if (start.DateGreater(end)) return start.date <= date->date || date->date < end.date;
    // Whole days are compared: the day of the start counts as daylight, the day of the end does
    // not.
    return start.date <= date->date && date->date < end.date;
}

bool IsDaylightDate(const KorDateDataType* date, bool throwOnError) {
    EnsureTimeZone(throwOnError);
    return IsDaylightDate(date, *GetTimeZoneRec(), throwOnError);
}

bool IsDaylightTime(const KorDateTimeDataType* value, const TimeZoneRec& zone, bool isLocal, bool throwOnError) {
    if (value == nullptr || IsNullDateTime(*value)) return false;
    KorDateTimeDataType start, end;
    // The period is brought to the time base of the value: transitions stay local for a local
    // value and move to UTC for a UTC one.
    if (!PeriodOf(PackedHigh(&value->date), start, end, zone, !isLocal, throwOnError)) return false;
    const bool afterStart = value->DateTimeNotLess(start);
    const bool beforeEnd = value->DateTimeLess(end);
    if (start.DateTimeGreater(end)) return afterStart || beforeEnd;
    // Half open: the instant of the start is daylight time, the instant of the end is standard
    // time again.
    return afterStart && beforeEnd;
}

bool IsDaylightTime(const KorDateTimeDataType* value, bool isLocal, bool throwOnError) {
    EnsureTimeZone(throwOnError);
    return IsDaylightTime(value, *GetTimeZoneRec(), isLocal, throwOnError);
}

namespace {

int16_t BiasResult(int32_t bias, int16_t* minutes, bool negate) {
    if (negate) bias = -bias;
    // minutes receives the whole bias, not the rest after the hours: -330 returns -5 with minutes
    // -330, or 5 and 330 with negate. The division truncates towards zero.
    if (minutes) *minutes = static_cast<int16_t>(bias);
    return static_cast<int16_t>(bias / 60);
}

}  // namespace

int16_t GetUtcBiasDate(const KorDateDataType* date, const TimeZoneRec& zone, int16_t* minutes, bool negate,
                       bool throwOnError) {
    // A null date answers 0 and does not write *minutes, so the caller has to preset it.
    if (date == nullptr || IsNullDate(*date)) return 0;
    const bool daylight = IsDaylightDate(date, zone, throwOnError);
    // Bias is what is added to local time to get UTC; negate turns it into the offset from UTC.
    return BiasResult(zone.bias + (daylight ? zone.daylightBias : 0), minutes, negate);
}

int16_t GetUtcBiasDate(const KorDateDataType* date, int16_t* minutes, bool negate, bool throwOnError) {
    EnsureTimeZone(throwOnError);
    return GetUtcBiasDate(date, *GetTimeZoneRec(), minutes, negate, throwOnError);
}

int16_t GetUtcBiasTime(const KorDateTimeDataType* value, const TimeZoneRec& zone, int16_t* minutes, bool negate,
                       bool isLocal, bool throwOnError) {
    if (value == nullptr || IsNullDateTime(*value)) return 0;
    const bool daylight = IsDaylightTime(value, zone, isLocal, throwOnError);
    return BiasResult(zone.bias + (daylight ? zone.daylightBias : 0), minutes, negate);
}

int16_t GetUtcBiasTime(const KorDateTimeDataType* value, int16_t* minutes, bool negate, bool isLocal,
                       bool throwOnError) {
    EnsureTimeZone(throwOnError);
    return GetUtcBiasTime(value, *GetTimeZoneRec(), minutes, negate, isLocal, throwOnError);
}

KorDateTimeDataType LocalToUtc(const KorDateTimeDataType& local, const TimeZoneRec& zone, bool throwOnError) {
    // Null stays null; shifting it would give a value that no longer tests as null.
    if (IsNullDateTime(local)) return local;
    KorDateTimeDataType out(local);
    AddMinutes(out, zone.bias);
    // The question is asked of the local input, not of the shifted copy, because the transitions
    // are compared in local time here. With both biases -60, 12:00 becomes 11:00 UTC in winter and
    // 10:00 in summer.
    if (IsDaylightTime(&local, zone, true, throwOnError)) AddMinutes(out, zone.daylightBias);
    return out;
}

KorDateTimeDataType LocalToUtc(const KorDateTimeDataType& local, bool throwOnError) {
    EnsureTimeZone(throwOnError);
    return LocalToUtc(local, *GetTimeZoneRec(), throwOnError);
}

KorDateTimeDataType UtcToLocal(const KorDateTimeDataType& utc, const TimeZoneRec& zone, bool throwOnError) {
    if (IsNullDateTime(utc)) return utc;
    KorDateTimeDataType out(utc);
    // The cast makes the negation run in signed 32 bits; AddMinutes then shifts back or forward by
    // the sign.
    AddMinutes(out, -static_cast<int32_t>(zone.bias));
    // The UTC input decides here, against transitions converted to UTC, so both tests refer to the
    // same instant.
    if (IsDaylightTime(&utc, zone, false, throwOnError)) AddMinutes(out, -static_cast<int32_t>(zone.daylightBias));
    return out;
}

KorDateTimeDataType UtcToLocal(const KorDateTimeDataType& utc, bool throwOnError) {
    EnsureTimeZone(throwOnError);
    return UtcToLocal(utc, *GetTimeZoneRec(), throwOnError);
}

// ---- struct tm and time_t

bool SafeGmTime(int64_t t, std::tm& tm) { return winapi::crt::GmTime(t, &tm); }

int64_t UtcTmToTimeT(const std::tm& tm) {
    // Works on a copy so that the caller's daylight flag survives; the flag is cleared because the
    // parts are read as UTC.
    std::tm copy = tm;
    copy.tm_isdst = 0;
    return winapi::crt::UtcTmToTime(copy);
}

bool PartsToTm(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
               std::tm& tm) {
    // Years before 1900 are refused with a zeroed tm, so time_t values are not available for them.
    if (year < 1900) {
        tm = std::tm{};
        return false;
    }
    tm.tm_year = year - 1900;
    // tm counts months from 0. tm_wday and tm_yday are not set here and keep what the caller had
    // in them.
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    KorDateTimeDataType local;
    MakePacked(&local.date, year, month, day);
    MakePacked(&local.time, hour, minute, second);
    // With isLocal true the transitions are not moved to UTC, so the biases of the zone are not
    // read on this path.
    tm.tm_isdst = IsDaylightTime(&local, *GetTimeZoneRec(), true, false) ? 1 : 0;
    return true;
}

bool DateToTm(const KorDateDataType& record, std::tm& tm) {
    int16_t y, m, d;
    // Null is tested separately because SplitDate accepts it with three zeros.
    if (IsNullDate(record) || !SplitDate(record, y, m, d)) {
        tm = std::tm{};
        return false;
    }
    return PartsToTm(y, m, d, 0, 0, 0, tm);
}

bool DateToTm(int16_t year, int16_t month, int16_t day, std::tm& tm) {
    return PartsToTm(year, month, day, 0, 0, 0, tm);
}

bool DateTimeToTm(const KorDateTimeDataType& record, std::tm& tm) {
    int16_t y, mo, d, h, mi, s;
    if (IsNullDateTime(record) || !SplitDate(record, y, mo, d) || !SplitTime(record, h, mi, s)) {
        tm = std::tm{};
        return false;
    }
    return PartsToTm(y, mo, d, h, mi, s, tm);
}

int64_t DateToTimeT(const KorDateDataType& record) {
    // Null gives 0, the same number as midnight of 1 January 1970, and an unusable date gives -1.
    if (IsNullDate(record)) return 0;
    std::tm tm{};
    return DateToTm(record, tm) ? UtcTmToTimeT(tm) : -1;
}

int64_t DateTimeToTimeT(const KorDateTimeDataType& record) {
    if (IsNullDateTime(record)) return 0;
    std::tm tm{};
    return DateTimeToTm(record, tm) ? UtcTmToTimeT(tm) : -1;
}

KorDateTimeDataType TmToDateTime(const std::tm& tm) {
    // A part that does not fit 16 bits becomes -1, which validation rejects; a plain cast could
    // wrap it into a legal number, as 65537 would become 1. Year and month are widened first so
    // that adding 1900 or 1 cannot overflow.
    auto part = [](int64_t v) { return v < INT16_MIN || v > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(v); };
    KorDateTimeDataType r;
    if (SetDate(r, part(int64_t{tm.tm_year} + 1900), part(int64_t{tm.tm_mon} + 1), part(tm.tm_mday), true, false) &&
        SetTime(r, part(tm.tm_hour), part(tm.tm_min), part(tm.tm_sec), true, false))
        return r;
    return InvalidDateTime();
}

KorDateTimeDataType TimeTToDateTime(int64_t t) {
    // Mirrors DateTimeToTimeT, where null becomes 0. The first second of 1970 therefore reads back
    // as null.
    if (t == 0) return KorDateTimeDataType();
    std::tm tm{};
    if (!SafeGmTime(t, tm)) return InvalidDateTime();
    return TmToDateTime(tm);
}

namespace {

bool FromTimeT(KorDateTimeDataType& r, int64_t t, bool zoneShift, bool raise) {
    // The parts come out of t unshifted; whether they mean UTC or local time is decided by the
    // next step.
    r = TimeTToDateTime(t);
    // With zoneShift, t counts local seconds: its parts are local time.
    if (!IsInvalidDateTime(r) && zoneShift) r = LocalToUtc(r, raise);
    if (!IsInvalidDateTime(r)) return true;
    if (raise)
        throw KorExceptBaseArg(18, SourceLocation(kDateTimeSource, "NULL", kLineTimeT), StrVector() << t);
    return false;
}

}  // namespace

bool DateFromTimeT(KorDateDataType& record, int64_t t, bool zoneShift, bool raise) {
    KorDateTimeDataType r;
    // The record is written after success alone, so a failed conversion leaves the caller's value
    // as it was. With zoneShift the date stored is the UTC one, which may differ from the local
    // day.
    if (!FromTimeT(r, t, zoneShift, raise)) return false;
    record.date = r.date;
    record.leap = r.leap;
    return true;
}

bool DateTimeFromTimeT(KorDateTimeDataType& record, int64_t t, bool zoneShift, bool raise) {
    KorDateTimeDataType r;
    if (!FromTimeT(r, t, zoneShift, raise)) return false;
    record.date = r.date;
    record.leap = r.leap;
    record.time = r.time;
    return true;
}

std::string FormatTm(const std::tm& tm, const std::string& format, bool validate, bool raise) {
    // Parts that do not form a valid date and time arrive here as the invalid marker, so validate
    // decides whether they are rejected or formatted.
    return FormatDateTimeRecord(TmToDateTime(tm), format, validate, raise);
}

// ---- the locale's date and time formats

std::string JoinDateTimeFormat(const std::string& date, const std::string& time) { return date + " " + time; }

namespace {

std::string DateFields(uint16_t mask, const std::string& format, DateNotation notation) {
    return (mask & kFieldsDate) == 0 ? std::string() : FilterFormatFields(mask, format, notation, true);
}

std::string TimeFields(uint16_t mask, const std::string& format, DateNotation notation) {
    return (mask & kFieldsTime) == 0 ? std::string() : FilterFormatFields(mask, format, notation, false);
}

std::string JoinFields(const std::string& date, const std::string& time) {
    // The separating space is added when both halves have text, so a mask with one kind of field
    // gives no stray blank.
    if (!date.empty() && !time.empty()) return JoinDateTimeFormat(date, time);
    return date.empty() ? time : date;
}

std::string DateTimeFields(uint16_t mask, const LocaleInfoRec& rec, bool shortTime, bool shortDate,
                           DateNotation notation) {
    // The notation doubles as the array slot: kNotationPicture has to stay 0 and kNotationStrftime
    // 1.
    const size_t column = static_cast<size_t>(notation);
    const std::string date = DateFields(mask, shortDate ? rec.shortDate[column] : rec.longDate[column], notation);
    const std::string time = TimeFields(mask, shortTime ? rec.shortTime[column] : rec.longTime[column], notation);
    return JoinFields(date, time);
}

const LocaleInfoRec& DefaultRec() { return GetDefaultLocaleInfoRec(UseUserDefaultLocale, false); }

}  // namespace

// The reference points into the cached locale record, so it lasts as long as that record does and
// must not be kept beyond it.
const std::string& GetDatePicture(bool userDefault, bool shortFormat, bool throwOnError) {
    const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(userDefault, throwOnError);
    return shortFormat ? rec.shortDate[0] : rec.longDate[0];
}
const std::string& GetDatePicture(const std::string& localeName, bool shortFormat, bool throwOnError) {
    const LocaleInfoRec& rec = GetLocaleInfoRecByName(localeName, throwOnError);
    return shortFormat ? rec.shortDate[0] : rec.longDate[0];
}
const std::string& GetDatePicture(const char* localeName, bool shortFormat, bool throwOnError) {
    // A null name means the default locale. The explicit std::string selects the overload above,
    // and without this char pointer overload a string literal would convert to bool and be taken
    // as userDefault.
    return GetDatePicture(std::string(localeName ? localeName : ""), shortFormat, throwOnError);
}

const std::string& GetTimePicture(bool userDefault, bool shortFormat, bool throwOnError) {
    const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(userDefault, throwOnError);
    return shortFormat ? rec.shortTime[0] : rec.longTime[0];
}
const std::string& GetTimePicture(const std::string& localeName, bool shortFormat, bool throwOnError) {
    const LocaleInfoRec& rec = GetLocaleInfoRecByName(localeName, throwOnError);
    return shortFormat ? rec.shortTime[0] : rec.longTime[0];
}
const std::string& GetTimePicture(const char* localeName, bool shortFormat, bool throwOnError) {
    return GetTimePicture(std::string(localeName ? localeName : ""), shortFormat, throwOnError);
}

std::string GetDateTimePicture(bool userDefault, bool shortTime, bool shortDate, bool throwOnError) {
    const LocaleInfoRec& rec = GetDefaultLocaleInfoRec(userDefault, throwOnError);
    // The date comes first in the text although shortTime comes before shortDate in the arguments.
    return JoinDateTimeFormat(shortDate ? rec.shortDate[0] : rec.longDate[0],
                              shortTime ? rec.shortTime[0] : rec.longTime[0]);
}
std::string GetDateTimePicture(const std::string& localeName, bool shortTime, bool shortDate, bool throwOnError) {
    const LocaleInfoRec& rec = GetLocaleInfoRecByName(localeName, throwOnError);
    return JoinDateTimeFormat(shortDate ? rec.shortDate[0] : rec.longDate[0],
                              shortTime ? rec.shortTime[0] : rec.longTime[0]);
}
std::string GetDateTimePicture(const char* localeName, bool shortTime, bool shortDate, bool throwOnError) {
    return GetDateTimePicture(std::string(localeName ? localeName : ""), shortTime, shortDate, throwOnError);
}

std::string GetDatePictureFields(uint16_t mask, bool userDefault, bool shortFormat, bool throwOnError) {
    // Tested before the locale is looked up, so a mask without date fields loads no record and
    // raises nothing for an unknown locale.
    if ((mask & kFieldsDate) == 0) return "";
    return DateFields(mask, GetDatePicture(userDefault, shortFormat, throwOnError), kNotationPicture);
}
std::string GetDatePictureFields(uint16_t mask, const std::string& localeName, bool shortFormat,
                                 bool throwOnError) {
    if ((mask & kFieldsDate) == 0) return "";
    return DateFields(mask, GetDatePicture(localeName, shortFormat, throwOnError), kNotationPicture);
}
std::string GetDatePictureFields(uint16_t mask, const char* localeName, bool shortFormat, bool throwOnError) {
    return GetDatePictureFields(mask, std::string(localeName ? localeName : ""), shortFormat, throwOnError);
}

std::string GetTimePictureFields(uint16_t mask, bool userDefault, bool shortFormat, bool throwOnError) {
    if ((mask & kFieldsTime) == 0) return "";
    return TimeFields(mask, GetTimePicture(userDefault, shortFormat, throwOnError), kNotationPicture);
}
std::string GetTimePictureFields(uint16_t mask, const std::string& localeName, bool shortFormat,
                                 bool throwOnError) {
    if ((mask & kFieldsTime) == 0) return "";
    return TimeFields(mask, GetTimePicture(localeName, shortFormat, throwOnError), kNotationPicture);
}
std::string GetTimePictureFields(uint16_t mask, const char* localeName, bool shortFormat, bool throwOnError) {
    return GetTimePictureFields(mask, std::string(localeName ? localeName : ""), shortFormat, throwOnError);
}

std::string GetDateTimePictureFields(uint16_t mask, bool userDefault, bool shortTime, bool shortDate,
                                     bool throwOnError) {
    if ((mask & (kFieldsDate | kFieldsTime)) == 0) return "";
    return DateTimeFields(mask, GetDefaultLocaleInfoRec(userDefault, throwOnError), shortTime, shortDate,
                          kNotationPicture);
}
std::string GetDateTimePictureFields(uint16_t mask, const std::string& localeName, bool shortTime,
                                     bool shortDate, bool throwOnError) {
    if ((mask & (kFieldsDate | kFieldsTime)) == 0) return "";
    return DateTimeFields(mask, GetLocaleInfoRecByName(localeName, throwOnError), shortTime, shortDate,
                          kNotationPicture);
}
std::string GetDateTimePictureFields(uint16_t mask, const char* localeName, bool shortTime, bool shortDate,
                                     bool throwOnError) {
    return GetDateTimePictureFields(mask, std::string(localeName ? localeName : ""), shortTime, shortDate,
                                    throwOnError);
}

const std::string& GetDateStrftime(bool longFormat) {
    const LocaleInfoRec& rec = DefaultRec();
    // The flag here asks for the long form, the reverse of the shortFormat flag of the picture
    // functions.
    return longFormat ? rec.longDate[1] : rec.shortDate[1];
}

const std::string& GetTimeStrftime(bool longFormat) {
    const LocaleInfoRec& rec = DefaultRec();
    return longFormat ? rec.longTime[1] : rec.shortTime[1];
}

std::string GetDateTimeStrftime(bool longTime, bool longDate) {
    return JoinDateTimeFormat(GetDateStrftime(longDate), GetTimeStrftime(longTime));
}

std::string GetDateStrftimeFields(uint16_t mask, bool longFormat) {
    if ((mask & kFieldsDate) == 0) return "";
    return DateFields(mask, GetDateStrftime(longFormat), kNotationStrftime);
}

std::string GetTimeStrftimeFields(uint16_t mask, bool longFormat) {
    return TimeFields(mask, GetTimeStrftime(longFormat), kNotationStrftime);
}

std::string GetDateTimeStrftimeFields(uint16_t mask, bool longTime, bool longDate) {
    if ((mask & (kFieldsDate | kFieldsTime)) == 0) return "";
    // The flags are inverted because DateTimeFields takes the short sense.
    return DateTimeFields(mask, DefaultRec(), !longTime, !longDate, kNotationStrftime);
}

std::string FormatDateDefault(const KorDateDataType& value, bool longFormat, bool validate, bool throwOnError) {
    return FormatDateRecord(value, GetDateStrftime(longFormat), validate, throwOnError);
}
std::string FormatDateDefault2(const KorDateDataType& value, bool longFormat, bool validate, bool throwOnError) {
    return FormatDateDefault(value, longFormat, validate, throwOnError);
}
std::string FormatTimeDefault(const KorDateTimeDataType& value, bool longFormat, bool validate,
                              bool throwOnError) {
    // Time text still needs a date in the value: a record with a date of 0 gives an empty text.
    return FormatDateTimeRecord(value, GetTimeStrftime(longFormat), validate, throwOnError);
}
std::string FormatDateTimeDefault(const KorDateTimeDataType& value, bool longTime, bool longDate, bool validate,
                                  bool throwOnError) {
    return FormatDateTimeRecord(value, GetDateTimeStrftime(longTime, longDate), validate, throwOnError);
}
std::string FormatDateFieldsDefault(const KorDateDataType& value, uint16_t mask, bool longFormat, bool validate,
                                    bool throwOnError) {
    // A mask that leaves no fields makes an empty format, which FormatDateTime turns into an empty
    // text; validation still runs before that.
    return FormatDateRecord(value, GetDateStrftimeFields(mask, longFormat), validate, throwOnError);
}
std::string FormatDateFieldsDefault2(const KorDateDataType& value, uint16_t mask, bool longFormat,
                                     bool validate, bool throwOnError) {
    return FormatDateFieldsDefault(value, mask, longFormat, validate, throwOnError);
}
std::string FormatTimeFieldsDefault(const KorDateTimeDataType& value, uint16_t mask, bool longFormat,
                                    bool validate, bool throwOnError) {
    return FormatDateTimeRecord(value, GetTimeStrftimeFields(mask, longFormat), validate, throwOnError);
}
std::string FormatDateTimeFieldsDefault(const KorDateTimeDataType& value, uint16_t mask, bool longTime,
                                        bool longDate, bool validate, bool throwOnError) {
    return FormatDateTimeRecord(value, GetDateTimeStrftimeFields(mask, longTime, longDate), validate,
                                throwOnError);
}

}  // namespace korDate
