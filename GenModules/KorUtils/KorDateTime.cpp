/*
 * Implements a date and a date-time value on packed decimal integers, year, month, day and hour,
 * minute, second, with a leap flag beside them. The date-time value is held in UTC: methods with a
 * local flag convert with UtcToLocal when reading and with LocalToUtc before storing. Most changes
 * are made on a copy of the record, which replaces the stored one only after its checks, and then
 * OnChange is called and its answer returned. Most readers ask CanRead first and answer -1, false
 * or an empty text, or raise an error. The calendar rules themselves come from free functions on
 * the records.
 */
#include "KorDateTime.h"

#include <string>
#include <utility>

#include "KorDateUtils.h"
#include "KorFormat.h"
#include "KorNumber.h"
#include "winapi/crt.h"

namespace korDate {

KorDateDataType::~KorDateDataType() = default;
KorDateTimeDataType::~KorDateTimeDataType() = default;

// The marker for a failed conversion: date and time are both -1, and the test below wants both of
// them.
KorDateTimeDataType InvalidDateTime() { return KorDateTimeDataType(-1, -1, 0); }

bool IsInvalidDateTime(const KorDateTimeDataType& value) { return value.date == -1 && value.time == -1; }

// 20240315 splits into 20240315 / 10000 = 2024, / 100 % 100 = 3 and % 100 = 15; the time 134502
// splits the same way into 13, 45 and 2. The high part stays 32 bits wide, because a packed value
// can hold more than an int16_t there.
int32_t PackedHigh(const int32_t* v) { return *v / 10000; }
int16_t PackedMiddle(const int32_t* v) { return static_cast<int16_t>(*v / 100 % 100); }
int16_t PackedLow(const int32_t* v) { return static_cast<int16_t>(*v % 100); }

// The setters take the old part out and put the new one in, leaving the other two alone: month 11
// in 20240315 gives 20240315 - 300 + 1100 = 20241115. Nothing is checked here, and a part of 100
// or more would carry into the next higher one.
void SetPackedHigh(int32_t* v, int16_t x) { *v = *v - PackedHigh(v) * 10000 + x * 10000; }
void SetPackedMiddle(int32_t* v, int16_t x) { *v = *v - PackedMiddle(v) * 100 + x * 100; }
void SetPackedLow(int32_t* v, int16_t x) { *v = *v - PackedLow(v) + x; }
// With 16-bit parts the sum stays below 2^31, so the packing itself cannot overflow.
void MakePacked(int32_t* v, int16_t a, int16_t b, int16_t c) { *v = a * 10000 + b * 100 + c; }

// ---- the value classes

namespace {

// Goes into the SourceLocation of an error together with one of the constants below. Those are
// fixed numbers, so the reported place stays the same when lines are added or removed here.
constexpr const char* kSource = "GenModules\\KorUtils\\KorDateTime";

// KorDate
constexpr int32_t kLineDateParts = 87;
constexpr int32_t kLineDayOfYear = 453;
constexpr int32_t kLineDayName = 485;
constexpr int32_t kLineWeekOfYear = 494;
constexpr int32_t kLineFirstDayOfWeek = 503;
constexpr int32_t kLineMonthName = 512;
constexpr int32_t kLineDaylight = 521;
constexpr int32_t kLineZoneOffset = 530;

// KorDateTime
constexpr int32_t kLineDateTimeParts = 612;
constexpr int32_t kLineDateTimeLocal = 618;
constexpr int32_t kLineNumber = 741;
constexpr int32_t kLineDifference = 1032;
constexpr int32_t kLineDateTimeDayOfYear = 1107;
constexpr int32_t kLineDateTimeWeekOfYear = 1131;
constexpr int32_t kLineDateTimeFirstDayOfWeek = 1139;
constexpr int32_t kLineDateTimeDayName = 1248;
constexpr int32_t kLineDateTimeMonthName = 1256;
constexpr int32_t kLineDateTimeDaylight = 1266;
constexpr int32_t kLineDateTimeZoneOffset = 1275;

// The calendar's limits.
constexpr int16_t kLowestYear = 1;
constexpr int16_t kHighestYear = 9999;
constexpr int16_t kDaysPerWeek = 7;

// The span of the calendar (0001-01-01 00:00:00 .. 9999-12-31 23:59:59) in
// each unit: no count beyond it can keep a value inside.
constexpr int64_t kSpanYears = kHighestYear - kLowestYear;
// From January of year 1 to December of year 9999: 9998 * 12 + 11 = 119987 steps.
constexpr int64_t kSpanMonths = kSpanYears * 12 + 11;
// The calendar has 3652059 days, so its first and last day lie 3652058 steps apart.
constexpr int64_t kSpanDays = 3652058;
constexpr int64_t kSpanHours = kSpanDays * 24 + 23;
// From here on the spans exceed 32 bits (over five thousand million minutes), so they must be
// computed and compared as int64_t.
constexpr int64_t kSpanMinutes = kSpanHours * 60 + 59;
constexpr int64_t kSpanSeconds = kSpanMinutes * 60 + 59;

// For the queries whose result has no value left to mean "unreadable". The packed date goes along
// as decimal text.
[[noreturn]] void RaiseUnreadable(int32_t line, int32_t packedDate) {
    throw KorExceptDateTime(651, SourceLocation(kSource, "NULL", line), StrVector() << packedDate);
}

int16_t YearOfRecord(const KorDateDataType& r) { return static_cast<int16_t>(PackedHigh(&r.date)); }

// The year is compared at its full 32 bits. Cut down to an int16_t first, a year far outside the
// calendar could wrap round into the valid range.
bool InCalendar(const KorDateDataType& r) {
    const int32_t year = PackedHigh(&r.date);
    return year >= kLowestYear && year <= kHighestYear;
}

// Widened before the sign is changed, because -INT32_MIN does not fit an int32_t.
int64_t Magnitude(int32_t n) { return n < 0 ? -static_cast<int64_t>(n) : n; }

// A step by years or months may land on a day the target month lacks, such as 29 February one year
// on. This has to run after the step, so that ClampDay sees the new year and month.
void ClampToMonth(KorDateDataType& r) { SetPackedLow(&r.date, ClampDay(r)); }

}  // namespace

// ---- KorDate

KorDate::KorDate() = default;

// The constructors that assign also run OnChange. While a KorDate is under construction that call
// reaches KorDate's own version, even when the object is part of a derived class.
KorDate::KorDate(const KorDate& other) { *this = other; }

KorDate::KorDate(const KorDateTime& value) { *this = value; }

// The answer of SetValue is dropped, so this form raises nothing by itself, whereas assigning a
// packed number asks the validation to raise.
KorDate::KorDate(int32_t packed) { SetValue(packed); }

KorDate::KorDate(int16_t year, int16_t month, int16_t day) {
    KorDateDataType record;
    // The parts are checked in a local record. A refused date raises error 651 with the parts as
    // given, so no object is created from it.
    if (!korDate::SetDate(record, year, month, day, true, false))
        throw KorExceptDateTime(651, SourceLocation(kSource, "NULL", kLineDateParts),
                                StrVector(FormatDateParts(year, month, day, GetDateFormat(false), false, false)));
    data = record;
    OnChange();
}

KorDate::KorDate(const std::string& text, const char* format) {
    // A null or empty format means the default short date format.
    const std::string shortFormat = format == nullptr || *format == '\0' ? GetDateFormat(false) : format;
    // Called without raising and with the answer dropped: a text that ParseDateTime refuses leaves
    // the date as default-constructed, which the caller has to test for.
    Parse(text.c_str(), shortFormat.c_str(), false, nullptr);
}

KorDate::KorDate(const KorDateDataType& record) { *this = record; }

KorDate::~KorDate() = default;

// An unreadable date counts as null, so IsSet is false for it and FormatWith gives an empty text.
bool KorDate::IsNull() const { return !CanRead() || IsNullDate(data); }
bool KorDate::OnChange() { return true; }
bool KorDate::CanRead() const { return true; }

KorDate& KorDate::operator=(const KorDate& other) {
    // Assigning a date to itself also skips OnChange, since nothing changes.
    if (&other == this) return *this;
    data = other.data;
    OnChange();
    return *this;
}

// Takes the local calendar day, not the UTC one: 15 March 23:30 UTC becomes 16 March in a zone two
// hours ahead.
KorDate& KorDate::operator=(const KorDateTime& value) { return *this = value.GetDate(true); }

KorDate& KorDate::operator=(int32_t packed) {
    // Comes before the store, so the old date survives when the validation raises.
    ValidateDateValue(packed, true);
    korDate::SetDateValue(data, packed);
    OnChange();
    return *this;
}

KorDate& KorDate::operator=(const KorDateDataType& record) {
    // The record is taken over unchecked, so the caller must supply a leap flag that fits the
    // year.
    data = record;
    OnChange();
    return *this;
}

KorDate& KorDate::Clear() {
    data = KorDateDataType();
    OnChange();
    return *this;
}

KorDate& KorDate::SetToday() {
    const KorDateTimeDataType now = TimeTToDateTime(winapi::crt::Time());
    data.date = now.date;
    data.leap = now.leap;
    return *this;
}

bool KorDate::SetDate(int16_t year, int16_t month, int16_t day) {
    if (!korDate::SetDate(data, year, month, day, true, false)) return false;
    return OnChange();
}

bool KorDate::GetDate(int16_t& year, int16_t& month, int16_t& day) const {
    return CanRead() && SplitDate(data, year, month, day);
}

// The part getters answer -1 for an unreadable date, which no real year, month or day can be.
int16_t KorDate::GetYear() const { return CanRead() ? YearOfRecord(data) : int16_t{-1}; }
int16_t KorDate::GetMonth() const { return CanRead() ? PackedMiddle(&data.date) : int16_t{-1}; }
int16_t KorDate::GetDay() const { return CanRead() ? PackedLow(&data.date) : int16_t{-1}; }

bool KorDate::SetValue(int32_t packed) {
    if (!korDate::SetDateValue(data, packed)) return false;
    return OnChange();
}

int32_t KorDate::GetValue() { return data.date; }
int32_t KorDate::GetValue() const { return data.date; }
KorDateDataType* KorDate::GetData() { return &data; }
const KorDateDataType* KorDate::GetData() const { return &data; }
bool KorDate::IsSet() const { return !IsNull(); }
bool KorDate::IsValid(bool raise) const { return CanRead() && ValidateDateValue(data.date, raise); }
bool KorDate::IsLeapYear() const { return CanRead() && data.leap != 0; }
int16_t KorDate::DaysInMonth() const { return DaysInMonthOf(data); }
int16_t KorDate::GetCentury() const { return CenturyOfDate(data.date); }

bool KorDate::SetYearWeekDay(uint16_t year, int16_t week, int16_t day, int32_t rule, int32_t mode, bool raise) {
    // A day outside 1 to 7 raises even when raise is false; that flag covers only the year test
    // further down.
    if (day < 1 || day > kDaysPerWeek)
        throw KorExceptDateTime(665, StrVector(korutils::Format("(1-%d): %d", kDaysPerWeek, day)));
    KorDateDataType t;
    DateOfWeek(t, static_cast<int16_t>(year), week, rule, mode, true, false);
    // DateOfWeek has set t to day 1 of the week, so day 3 is two days on.
    korDate::AddDays(t, day - 1);
    // A week at either end of the year may reach into the neighbouring one. If week 1 of 2025
    // starts on Monday 30 December 2024, day 1 is refused because its year is 2024, while day 3, 1
    // January 2025, is stored. On a refusal the old date stays.
    if (YearOfRecord(t) == static_cast<int16_t>(year)) {
        data = t;
        return OnChange();
    }
    if (raise)
        throw KorExceptDateTime(653, StrVector(korutils::Format("Year/Week/Day: Date (%d/%d: %s)", day, week,
                                                                FormatDateRecord(t, GetDateFormat(false), false,
                                                                                 false)
                                                                    .c_str())));
    return false;
}

// The shared path of the Add and Sub methods. n is the size of the step without its sign and is
// only used for the limit; op carries the signed count and changes the copy. A false from the
// limit or the calendar test leaves the date as it was, but a false from OnChange comes after the
// new date is stored.
template <class Op>
bool KorDate::Shift(int64_t n, int64_t span, Op op) {
    if (!CanRead() || n > span) return false;
    KorDateDataType shifted = data;
    op(shifted);
    // One day after 9999-12-31 falls in year 10000 and is refused here, although the count itself
    // was within the span.
    if (!InCalendar(shifted)) return false;
    data = shifted;
    return OnChange();
}

bool KorDate::AddYears(int32_t n) {
    // The lambda gets n with its sign, so AddYears(-1) hands -1 on to the record function, while
    // Shift sees 1.
    return Shift(Magnitude(n), kSpanYears, [n](KorDateDataType& r) {
        korDate::AddYears(r, n);
        ClampToMonth(r);
    });
}

bool KorDate::SubYears(int32_t n) {
    return Shift(Magnitude(n), kSpanYears, [n](KorDateDataType& r) {
        korDate::SubYears(r, n);
        ClampToMonth(r);
    });
}

bool KorDate::AddMonths(int32_t n) {
    return Shift(Magnitude(n), kSpanMonths, [n](KorDateDataType& r) {
        korDate::AddMonths(r, n);
        ClampToMonth(r);
    });
}

bool KorDate::SubMonths(int32_t n) {
    return Shift(Magnitude(n), kSpanMonths, [n](KorDateDataType& r) {
        korDate::SubMonths(r, n);
        ClampToMonth(r);
    });
}

bool KorDate::AddDays(int32_t n) {
    // No clamp is needed: counting days runs over the end of a month, instead of jumping to the
    // same day number in another one.
    return Shift(Magnitude(n), kSpanDays, [n](KorDateDataType& r) { korDate::AddDays(r, n); });
}

bool KorDate::SubDays(int32_t n) {
    return Shift(Magnitude(n), kSpanDays, [n](KorDateDataType& r) { korDate::SubDays(r, n); });
}

// The right side is an amount, not a point in time: 10203 means 1 year, 2 months and 3 days. The
// days come last, so they are counted from the month already reached.
KorDate& KorDate::operator+=(const KorDate& other) {
    if (CanRead() && other.CanRead()) {
        korDate::AddYears(data, PackedHigh(&other.data.date));
        korDate::AddMonths(data, PackedMiddle(&other.data.date));
        korDate::AddDays(data, PackedLow(&other.data.date));
        OnChange();
    }
    return *this;
}

// Takes the amount off in the same order, largest unit first. As months differ in length, this
// need not undo an addition of the same amount.
KorDate& KorDate::operator-=(const KorDate& other) {
    if (CanRead() && other.CanRead()) {
        korDate::SubYears(data, PackedHigh(&other.data.date));
        korDate::SubMonths(data, PackedMiddle(&other.data.date));
        korDate::SubDays(data, PackedLow(&other.data.date));
        OnChange();
    }
    return *this;
}

KorDate& KorDate::operator++() {
    // The answer is dropped: on the last day of the calendar the date simply stays where it is.
    AddDays(1);
    return *this;
}

// Like the prefix form, this steps first and returns the object itself, so the expression has the
// new date, not the earlier one.
KorDate& KorDate::operator++(int) { return ++*this; }

KorDate& KorDate::operator--() {
    SubDays(1);
    return *this;
}

KorDate& KorDate::operator--(int) { return --*this; }

int16_t KorDate::GetDayOfWeek(int32_t mode) const { return DayOfWeek(data, mode); }

// Used by the queries that raise instead of answering -1; line tells the error which query it was.
void KorDate::RequireReadable(int32_t line) const {
    if (!CanRead()) RaiseUnreadable(line, data.date);
}

int16_t KorDate::GetDayOfYear() const {
    RequireReadable(kLineDayOfYear);
    return DayOfYearOf(data);
}

bool KorDate::SetDayOfYear(uint16_t year, int16_t dayNumber) {
    data = DateFromDayOfYear(static_cast<int16_t>(year), dayNumber);
    return OnChange();
}

std::string KorDate::GetDayName(bool longName) const {
    RequireReadable(kLineDayName);
    return DayName(data, longName);
}

int16_t KorDate::GetWeekOfYear(int32_t rule, int32_t mode) const {
    RequireReadable(kLineWeekOfYear);
    return WeekOfYear(data, rule, mode);
}

KorDate KorDate::GetFirstDayOfWeek(int32_t mode) const {
    RequireReadable(kLineFirstDayOfWeek);
    return KorDate(FirstDayOfWeek(data, mode));
}

std::string KorDate::GetMonthName(bool longName) const {
    RequireReadable(kLineMonthName);
    return MonthName(data, longName);
}

bool KorDate::IsDaylightSaving() const {
    RequireReadable(kLineDaylight);
    return IsDaylightDate(&data, false);
}

int16_t KorDate::GetZoneOffset(int16_t* minutesOut, bool negate, bool raise) const {
    RequireReadable(kLineZoneOffset);
    return GetUtcBiasDate(&data, minutesOut, negate, raise);
}

bool KorDate::SetFromTimeT(int64_t t, bool zoneShift, bool raise) {
    if (!DateFromTimeT(data, t, zoneShift, raise)) return false;
    return OnChange();
}

int64_t KorDate::ToTimeT() const {
    // Must precede the null test: IsNull is also true for an unreadable date, which would then
    // answer 0 instead of -1.
    if (!CanRead()) return -1;
    // 0 is also the time value of 1970-01-01, so a caller who must tell the two apart asks IsSet.
    if (IsNull()) return 0;
    return DateToTimeT(data);
}

bool KorDate::ToTm(std::tm& out) const { return CanRead() && DateToTm(data, out); }

const std::string& KorDate::GetDateFormat(bool longFormat) { return GetDateStrftime(longFormat); }

std::string KorDate::FormatWith(const std::string& format) const {
    if (IsNull()) return "";
    return FormatDateRecord(data, format, false, true);
}

// The cast to const picks the const overload; a plain call would choose this method again and
// never end.
std::string KorDate::ToText(bool longFormat) { return std::as_const(*this).ToText(longFormat); }

std::string KorDate::ToText(bool longFormat) const {
    if (!CanRead()) return "";
    return FormatWith(GetDateFormat(longFormat));
}

std::string KorDate::ToTextKind(uint16_t fields, bool longFormat) {
    return std::as_const(*this).ToTextKind(fields, longFormat);
}

std::string KorDate::ToTextKind(uint16_t fields, bool longFormat) const {
    if (!CanRead()) return "";
    return FormatWith(GetDateStrftimeFields(fields, longFormat));
}

bool KorDate::Parse(const char* text, const char* format, bool raise, const char** end) {
    if (!CanRead()) return false;
    int16_t y, m, d;
    if (!SplitDate(data, y, m, d)) return false;
    // The parts start from the current date, so any part that ParseDateTime does not write keeps
    // its present value.
    uint16_t year = static_cast<uint16_t>(y), month = static_cast<uint16_t>(m), day = static_cast<uint16_t>(d);
    // ParseDateTime wants somewhere to put a time as well; a date has no use for it and drops it.
    uint16_t hour = 0, minute = 0, second = 0;
    if (!ParseDateTime(text, format, &year, &month, &day, &hour, &minute, &second, raise, end)) return false;
    // The parsed parts still have to form a real date, and raise applies to this check as it does
    // to the parsing.
    if (!korDate::SetDate(data, static_cast<int16_t>(year), static_cast<int16_t>(month),
                          static_cast<int16_t>(day), true, raise))
        return false;
    return OnChange();
}

namespace {

// Both read hooks are asked; their answers do not change a comparison.
int32_t ComparedDate(const KorDate& d) {
    d.CanRead();
    return d.GetValue();
}

}  // namespace

bool operator==(const KorDate& a, const KorDate& b) {
    // Read into a variable first so that the hook of a is asked before that of b; within one
    // expression the order would be open.
    const int32_t x = ComparedDate(a);
    return x == ComparedDate(b);
}
bool operator!=(const KorDate& a, const KorDate& b) { return !(a == b); }
// Comparing the packed numbers gives calendar order, because the year has the highest digits and
// the day the lowest: 20240229 < 20240301.
bool operator<(const KorDate& a, const KorDate& b) {
    const int32_t x = ComparedDate(a);
    return x < ComparedDate(b);
}
bool operator<=(const KorDate& a, const KorDate& b) { return !(a > b); }
bool operator>(const KorDate& a, const KorDate& b) {
    const int32_t x = ComparedDate(a);
    return x > ComparedDate(b);
}
bool operator>=(const KorDate& a, const KorDate& b) { return !(a < b); }

// The left operand is a copy, so the caller's date is not changed.
KorDate operator+(KorDate a, const KorDate& b) { return a += b; }
KorDate operator-(KorDate a, const KorDate& b) { return a -= b; }

// GetData yields the records, so the inner call picks the overload for records and not this
// function again. An unreadable date answers -1 here, while the date-time forms further down
// raise.
int32_t YearsBetween(const KorDate& a, const KorDate& b) {
    if (!a.CanRead() || !b.CanRead()) return -1;
    return YearsBetween(*a.GetData(), *b.GetData());
}

int32_t MonthsBetween(const KorDate& a, const KorDate& b) {
    if (!a.CanRead() || !b.CanRead()) return -1;
    return MonthsBetween(*a.GetData(), *b.GetData());
}

int32_t DaysBetween(const KorDate& a, const KorDate& b) {
    if (!a.CanRead() || !b.CanRead()) return -1;
    return DaysBetween(*a.GetData(), *b.GetData());
}

// ---- KorDateTime

struct KorDateTimeAccess {
    // Hands the free functions below the stored UTC record by reference, without the conversion
    // and copy that GetData makes.
    static const KorDateTimeDataType& Stored(const KorDateTime& v) { return v.data; }
    static void RequireReadable(const KorDateTime& v) {
        if (!v.CanRead()) RaiseUnreadable(kLineDifference, v.data.date);
    }
};

KorDateTime::KorDateTime() = default;

KorDateTime::KorDateTime(const KorDateTime& other) { *this = other; }

KorDateTime::KorDateTime(double value, bool local) { SetDouble(value, local, true); }

KorDateTime::KorDateTime(int64_t t, bool local) { SetFromTimeT(t, local, true); }

KorDateTime::KorDateTime(int16_t year, int16_t month, int16_t day, bool local) {
    // A null time tells BuildFromParts that only a date was given, which also selects the
    // date-only text for an error.
    BuildFromParts(year, month, day, nullptr, local);
}

KorDateTime::KorDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
                         bool local) {
    // The array lets BuildFromParts tell a given 00:00:00 from no time at all.
    const int16_t time[3] = {hour, minute, second};
    BuildFromParts(year, month, day, time, local);
}

KorDateTime::KorDateTime(const KorDate& date) { *this = date; }

KorDateTime::KorDateTime(const KorDateTimeDataType& value) { *this = value; }

KorDateTime::KorDateTime(const std::string& text, const char* format, bool local) {
    const std::string used = format == nullptr || *format == '\0' ? GetDateTimeFormat(true, false) : format;
    Parse(text.c_str(), used.c_str(), local, false, nullptr);
}

KorDateTime::~KorDateTime() = default;

void KorDateTime::BuildFromParts(int16_t year, int16_t month, int16_t day, const int16_t* time, bool local) {
    // The text of the given parts for an error: whatever its own checks raise
    // passes out in place of the error.
    auto partsText = [&] {
        return time ? FormatDateTimeParts(year, month, day, time[0], time[1], time[2], GetDateTimeFormat(false, true),
                                          false, false)
                    : FormatDateParts(year, month, day, GetDateFormat(false), false, false);
    };
    KorDateTimeDataType r;
    // The && stops at the first refusal, so the time is only checked once the date has been
    // accepted.
    const bool valid = korDate::SetDate(r, year, month, day, true, false) &&
                       (time == nullptr || korDate::SetTime(r, time[0], time[1], time[2], true, false));
    if (!valid)
        throw KorExceptDateTime(651, SourceLocation(kSource, "NULL", kLineDateTimeParts), StrVector(partsText()));
    // The parts were checked as they were given; only then are they turned from local time into
    // the UTC form that is stored.
    if (local) {
        r = LocalToUtc(r, false);
        // LocalToUtc is called without raising and reports a failure as date -1, which becomes
        // error 652 here.
        if (r.date == -1) {
            const std::string text =
                time ? partsText() : FormatDateTimeRecord(r, GetDateTimeFormat(false, true), false, false);
            throw KorExceptDateTime(652, SourceLocation(kSource, "NULL", kLineDateTimeLocal), StrVector(text));
        }
    }
    data = r;
}

bool KorDateTime::IsNull() const { return !CanRead() || IsNullDateTime(data); }
bool KorDateTime::OnChange() { return true; }
bool KorDateTime::CanRead() const { return true; }

// All local getters and setters read through this. It gives a copy and does not ask CanRead, which
// is left to the caller.
KorDateTimeDataType KorDateTime::ReadValue(bool local) const { return local ? UtcToLocal(data, false) : data; }

KorDateTime& KorDateTime::operator=(const KorDateTime& other) {
    if (&other == this) return *this;
    // The source's hook is asked, but its answer does not stop the copy.
    other.CanRead();
    data = other.data;
    OnChange();
    return *this;
}

KorDateTime& KorDateTime::operator=(const KorDateTimeDataType& value) {
    data = value;
    OnChange();
    return *this;
}

KorDateTime& KorDateTime::operator=(const KorDate& date) {
    // SetDate keeps the time of day it finds, so the old value must be cleared first. The date is
    // then taken as a local one, matching the way a KorDate takes the local day from a date-time.
    Clear();
    SetDate(date, true);
    return *this;
}

KorDateTime& KorDateTime::operator=(double value) {
    if (value == 0.0) return Clear();
    // The arguments are notify, not local, raise: the number is read as UTC and a bad one raises
    // an error.
    SetDouble(value, true, false, true);
    return *this;
}

KorDateTime& KorDateTime::operator=(int64_t t) {
    SetFromTimeT(t, false, true);
    return *this;
}

KorDateTime& KorDateTime::SetNow() { return *this = winapi::crt::Time(); }

bool KorDateTime::IsSet() const { return !IsNull(); }

KorDateTime& KorDateTime::Clear() {
    data = KorDateTimeDataType();
    OnChange();
    return *this;
}

KorDateTime& KorDateTime::ClearTime(bool local) {
    KorDateTimeDataType r = ReadValue(local);
    // With local set this is local midnight, so the stored time is usually not 0. In a zone two
    // hours ahead, 15 March 23:30 UTC reads as 16 March 01:30, is cut to 00:00 and is stored as 15
    // March 22:00.
    r.time = 0;
    data = local ? LocalToUtc(r, false) : r;
    OnChange();
    return *this;
}

bool KorDateTime::IsValid(bool raise) const {
    // The date is checked first, so when both parts are bad an error tells of the date.
    return CanRead() && ValidateDateValue(data.date, raise) && ValidateTimeValue(data.time, raise);
}

int16_t KorDateTime::GetYear(bool local) const {
    if (!CanRead()) return -1;
    // The conversion has to come before the split, since it can change even the year: 31 December
    // 23:30 UTC is 1 January 00:30 in a zone one hour ahead.
    const KorDateTimeDataType r = ReadValue(local);
    return YearOfRecord(r);
}

int16_t KorDateTime::GetMonth(bool local) const {
    if (!CanRead()) return -1;
    const KorDateTimeDataType r = ReadValue(local);
    return PackedMiddle(&r.date);
}

int16_t KorDateTime::GetDay(bool local) const {
    if (!CanRead()) return -1;
    const KorDateTimeDataType r = ReadValue(local);
    return PackedLow(&r.date);
}

int16_t KorDateTime::GetHour(bool local) const {
    if (!CanRead()) return -1;
    const KorDateTimeDataType r = ReadValue(local);
    return static_cast<int16_t>(PackedHigh(&r.time));
}

int16_t KorDateTime::GetMinute(bool local) const {
    if (!CanRead()) return -1;
    const KorDateTimeDataType r = ReadValue(local);
    return PackedMiddle(&r.time);
}

int16_t KorDateTime::GetSecond(bool local) const {
    if (!CanRead()) return -1;
    const KorDateTimeDataType r = ReadValue(local);
    return PackedLow(&r.time);
}

bool KorDateTime::GetDate(int16_t& year, int16_t& month, int16_t& day, bool local) const {
    return CanRead() && SplitDate(ReadValue(local), year, month, day);
}

bool KorDateTime::GetTime(int16_t& hour, int16_t& minute, int16_t& second, bool local) const {
    return CanRead() && SplitTime(ReadValue(local), hour, minute, second);
}

bool KorDateTime::GetDateTime(int16_t& year, int16_t& month, int16_t& day, int16_t& hour, int16_t& minute,
                              int16_t& second, bool local) const {
    if (!CanRead()) return false;
    // Converted once for both halves, so the date and the time belong to the same reading.
    const KorDateTimeDataType r = ReadValue(local);
    return SplitDate(r, year, month, day) && SplitTime(r, hour, minute, second);
}

KorDate KorDateTime::GetDate(bool local) const {
    int16_t year, month, day;
    if (!CanRead()) return KorDate();
    GetDate(year, month, day, local);
    return KorDate(year, month, day);
}

// Answers 0 for an unreadable value, unlike the getters for single parts, which answer -1.
int32_t KorDateTime::GetDateValue(bool local) const { return CanRead() ? ReadValue(local).date : 0; }

KorDateTimeDataType KorDateTime::GetData(bool local) const {
    CanRead();
    return ReadValue(local);
}

bool KorDateTime::SetDate(int16_t year, int16_t month, int16_t day, bool local) {
    if (!CanRead()) return false;
    // The current value is read in the caller's zone so that its time of day there is kept. Two
    // hours ahead of UTC, 15 March 23:30 is 16 March 01:30 locally; setting 20 March gives 20
    // March 01:30, stored as 19 March 23:30 UTC.
    KorDateTimeDataType r = ReadValue(local);
    if (!korDate::SetDate(r, year, month, day, true, false)) return false;
    if (local) r = LocalToUtc(r, false);
    // A failed LocalToUtc shows as -1. Testing before the store keeps the old value.
    if (r.date == -1 || r.time == -1) return false;
    data = r;
    return OnChange();
}

bool KorDateTime::SetTime(int16_t hour, int16_t minute, int16_t second, bool local) {
    if (!CanRead()) return false;
    KorDateTimeDataType r = ReadValue(local);
    if (!korDate::SetTime(r, hour, minute, second, true, false)) return false;
    // Setting a local hour can move the stored UTC date to the day before or after, so the whole
    // record is converted, not just the time.
    if (local) r = LocalToUtc(r, false);
    if (r.date == -1 || r.time == -1) return false;
    data = r;
    return OnChange();
}

bool KorDateTime::SetDateTime(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                              int16_t second, bool local) {
    if (!CanRead()) return false;
    // Starts from a fresh record instead of the current value, since all six parts are replaced.
    KorDateTimeDataType r;
    if (!korDate::SetDate(r, year, month, day, true, false) || !korDate::SetTime(r, hour, minute, second, true, false))
        return false;
    if (local) r = LocalToUtc(r, false);
    if (r.date == -1) return false;
    data = r;
    return OnChange();
}

bool KorDateTime::SetDate(const KorDate& date, bool local) {
    int16_t year, month, day;
    // The parts are only filled when GetDate succeeds; the && keeps them from being used
    // otherwise.
    return date.GetDate(year, month, day) && SetDate(year, month, day, local);
}

bool KorDateTime::SetDateValue(int32_t packedDate, bool local, bool keepTime) {
    if (!ValidateDateValue(packedDate, false)) return false;
    KorDateTimeDataType r = ReadValue(local);
    r.date = packedDate;
    // Cleared in the caller's zone before the conversion, so without keepTime the value is
    // midnight there.
    if (!keepTime) r.time = 0;
    data = local ? LocalToUtc(r, false) : r;
    // The packed date was written directly, so the flag still belonged to the old date. It is
    // worked out from the stored UTC year, which near the turn of the year can differ from the one
    // passed in.
    data.leap = korDate::IsLeapYear(YearOfRecord(data)) ? 1 : 0;
    return true;
}

// Reads a number whose digits are year, month, day, hour, minute and second. Fourteen digits lie
// well below 2^53, so a double holds such a whole number exactly. Here the second argument is
// notify; in the three-argument form below it is local, so the two are easily mixed up.
bool KorDateTime::SetDouble(double value, bool notify, bool local, bool raise) {
    if (value == 0.0) {
        Clear();
        return true;
    }
    // The one way out for all refusals, each of which comes before the store, so the old value
    // stays.
    auto fail = [&] {
        if (raise) throw KorExceptDateTime(18, SourceLocation(kSource, "NULL", kLineNumber), StrVector(value));
        return false;
    };
    if (!ValidateDateTimeNumber(value, false)) return fail();
    // Fourteen digits, the fraction rounded into the seconds.
    const std::string digits = korutils::Format(korutils::Format("%%0%d.0f", 14).c_str(), value);
    // Short numbers are filled up with zeros on the left, so a greater length means too many
    // digits. The split below relies on exactly eight digits of date and six of time.
    if (digits.size() != 14) return fail();
    // 20240315134502 gives 20240315 and 134502. stoi reads base 10, so a leading zero, as in
    // 090507, does not make the number octal.
    const int32_t date = std::stoi(digits.substr(0, 8));
    const int32_t time = std::stoi(digits.substr(8));
    // Checked again because rounding can spoil a good number: a time of 134559.7 turns into
    // 134560, which has 60 seconds.
    if (!ValidateDateValue(date, false) || !ValidateTimeValue(time, false)) return fail();
    KorDateTimeDataType r(date, time, korDate::IsLeapYear(static_cast<int16_t>(date / 10000)) ? 1 : 0);
    data = local ? LocalToUtc(r, false) : r;
    return notify ? OnChange() : true;
}

bool KorDateTime::SetDouble(double value, bool local, bool raise) { return SetDouble(value, true, local, raise); }

double KorDateTime::ToDouble(bool local) const {
    if (!CanRead()) return -1.0;
    const KorDateTimeDataType r = ReadValue(local);
    // Each part is padded to its full width so that every digit keeps its place: 2024-03-15
    // 09:05:07 becomes 20240315090507, the form SetDouble reads.
    const std::string text =
        korutils::Format("%.4d%.2d%.2d%.2d%.2d%.2d", PackedHigh(&r.date), PackedMiddle(&r.date), PackedLow(&r.date),
                         PackedHigh(&r.time), PackedMiddle(&r.time), PackedLow(&r.time));
    return korutils::ToDouble(text);
}

double KorDateTime::ToDouble() const { return ToDouble(false); }

bool KorDateTime::SetFromTimeT(int64_t t, bool local, bool raise) {
    // t is broken down as UTC; with local those parts are local time.
    KorDateTimeDataType r;
    // Works on a local record, so a time value that cannot be broken down leaves the old value in
    // place.
    if (!DateTimeFromTimeT(r, t, false, raise)) return false;
    data = local ? LocalToUtc(r, false) : r;
    return OnChange();
}

int64_t KorDateTime::ToTimeT(bool local) const {
    // Asked before IsNull, which is also true for an unreadable value and would turn the -1 into
    // 0.
    if (!CanRead()) return -1;
    if (IsNull()) return 0;
    return DateTimeToTimeT(ReadValue(local));
}

int64_t KorDateTime::ToTimeT() const { return ToTimeT(false); }

bool KorDateTime::ToTm(std::tm& out) const { return CanRead() && DateTimeToTm(data, out); }

const std::string& KorDateTime::GetDateFormat(bool longForm) { return GetDateStrftime(longForm); }
const std::string& KorDateTime::GetTimeFormat(bool longForm) { return GetTimeStrftime(longForm); }
std::string KorDateTime::GetDateTimeFormat(bool longTime, bool longDate) {
    return GetDateTimeStrftime(longTime, longDate);
}
std::string KorDateTime::GetDateFormatKind(uint16_t fields, bool longForm) {
    return GetDateStrftimeFields(fields, longForm);
}
std::string KorDateTime::GetTimeFormatKind(uint16_t fields, bool longForm) {
    return GetTimeStrftimeFields(fields, longForm);
}
std::string KorDateTime::GetDateTimeFormatKind(uint16_t fields, bool longTime, bool longDate) {
    return GetDateTimeStrftimeFields(fields, longTime, longDate);
}

// ---- arithmetic

template <class Op>
bool KorDateTime::Shift(int64_t n, int64_t span, Op op) {
    // The same path as for KorDate, applied to the stored UTC record. Adding a day across a clock
    // change therefore keeps the UTC hour and moves the local one.
    if (!CanRead() || n > span) return false;
    KorDateTimeDataType shifted = data;
    op(shifted);
    // Testing the year is enough for the small units too: an hour after 9999-12-31 23:00 carries
    // through the day into year 10000 and is refused.
    if (!InCalendar(shifted)) return false;
    data = shifted;
    return OnChange();
}

bool KorDateTime::AddYears(int32_t n) {
    return Shift(Magnitude(n), kSpanYears, [n](KorDateTimeDataType& r) {
        korDate::AddYears(r, n);
        ClampToMonth(r);
    });
}

bool KorDateTime::AddMonths(int32_t n) {
    return Shift(Magnitude(n), kSpanMonths, [n](KorDateTimeDataType& r) {
        korDate::AddMonths(r, n);
        ClampToMonth(r);
    });
}

bool KorDateTime::AddDays(int32_t n) {
    return Shift(Magnitude(n), kSpanDays, [n](KorDateTimeDataType& r) { korDate::AddDays(r, n); });
}

bool KorDateTime::AddHours(int32_t n) {
    // The limit is 3652058 * 24 + 23 = 87649415 hours, which an int32_t can exceed, so here the
    // count test does stop some calls.
    return Shift(Magnitude(n), kSpanHours, [n](KorDateTimeDataType& r) { korDate::AddHours(r, n); });
}

bool KorDateTime::AddMinutes(int32_t n) {
    return Shift(Magnitude(n), kSpanMinutes, [n](KorDateTimeDataType& r) { korDate::AddMinutes(r, n); });
}

bool KorDateTime::AddSeconds(int32_t n) {
    // An int32_t holds about 68 years of seconds, far below the span, so for this unit only the
    // calendar test can refuse.
    return Shift(Magnitude(n), kSpanSeconds, [n](KorDateTimeDataType& r) { korDate::AddSeconds(r, n); });
}

bool KorDateTime::SubYears(int32_t n) {
    // The count goes to the subtracting function as it is. Calling AddYears(-n) instead would
    // overflow for INT32_MIN.
    return Shift(Magnitude(n), kSpanYears, [n](KorDateTimeDataType& r) {
        korDate::SubYears(r, n);
        ClampToMonth(r);
    });
}

bool KorDateTime::SubMonths(int32_t n) {
    return Shift(Magnitude(n), kSpanMonths, [n](KorDateTimeDataType& r) {
        korDate::SubMonths(r, n);
        ClampToMonth(r);
    });
}

bool KorDateTime::SubDays(int32_t n) {
    return Shift(Magnitude(n), kSpanDays, [n](KorDateTimeDataType& r) { korDate::SubDays(r, n); });
}

bool KorDateTime::SubHours(int32_t n) {
    return Shift(Magnitude(n), kSpanHours, [n](KorDateTimeDataType& r) { korDate::SubHours(r, n); });
}

bool KorDateTime::SubMinutes(int32_t n) {
    return Shift(Magnitude(n), kSpanMinutes, [n](KorDateTimeDataType& r) { korDate::SubMinutes(r, n); });
}

bool KorDateTime::SubSeconds(int32_t n) {
    return Shift(Magnitude(n), kSpanSeconds, [n](KorDateTimeDataType& r) { korDate::SubSeconds(r, n); });
}

KorDateTime& KorDateTime::operator+=(const KorDateTime& amount) {
    if (!CanRead() || !amount.CanRead()) return *this;
    // The fields of amount are read as counts: date 102 with time 30000 means 1 month, 2 days and
    // 3 hours. They are taken as stored, since shifting an amount by the zone offset would change
    // it.
    const KorDateTimeDataType& a = amount.data;
    // The steps go from the largest unit to the smallest, so days and hours are counted from the
    // month already reached.
    korDate::AddYears(data, PackedHigh(&a.date));
    korDate::AddMonths(data, PackedMiddle(&a.date));
    korDate::AddDays(data, PackedLow(&a.date));
    korDate::AddHours(data, PackedHigh(&a.time));
    korDate::AddMinutes(data, PackedMiddle(&a.time));
    korDate::AddSeconds(data, PackedLow(&a.time));
    OnChange();
    return *this;
}

KorDateTime& KorDateTime::operator-=(const KorDateTime& amount) {
    if (!CanRead() || !amount.CanRead()) return *this;
    const KorDateTimeDataType& a = amount.data;
    korDate::SubYears(data, PackedHigh(&a.date));
    korDate::SubMonths(data, PackedMiddle(&a.date));
    korDate::SubDays(data, PackedLow(&a.date));
    korDate::SubHours(data, PackedHigh(&a.time));
    korDate::SubMinutes(data, PackedMiddle(&a.time));
    korDate::SubSeconds(data, PackedLow(&a.time));
    OnChange();
    return *this;
}

KorDateTime operator+(KorDateTime a, const KorDateTime& amount) { return a += amount; }
KorDateTime operator-(KorDateTime a, const KorDateTime& amount) { return a -= amount; }

namespace {

const KorDateTimeDataType& Compared(const KorDateTime& v) {
    // The hook is asked, but its answer does not affect the comparison. The reference returned
    // lasts only as long as v.
    v.CanRead();
    return KorDateTimeAccess::Stored(v);
}

}  // namespace

bool operator==(const KorDateTime& a, const KorDateTime& b) {
    // Fetched in a statement of its own so that the hook of a runs before that of b.
    const KorDateTimeDataType& x = Compared(a);
    return x.DateTimeEqual(Compared(b));
}
bool operator!=(const KorDateTime& a, const KorDateTime& b) { return !(a == b); }
bool operator<(const KorDateTime& a, const KorDateTime& b) {
    const KorDateTimeDataType& x = Compared(a);
    // Both sides are compared in their stored UTC form, so the local zone plays no part in the
    // order.
    return x.DateTimeLess(Compared(b));
}
bool operator<=(const KorDateTime& a, const KorDateTime& b) { return !(a > b); }
bool operator>(const KorDateTime& a, const KorDateTime& b) {
    const KorDateTimeDataType& x = Compared(a);
    return x.DateTimeGreater(Compared(b));
}
bool operator>=(const KorDateTime& a, const KorDateTime& b) { return !(a < b); }

namespace {

// The local forms of two readable values.
std::pair<KorDateTimeDataType, KorDateTimeDataType> LocalPair(const KorDateTime& a, const KorDateTime& b) {
    // Both values are checked before either is converted; an unreadable one raises error 651
    // instead of giving a number that looks like a distance.
    KorDateTimeAccess::RequireReadable(a);
    KorDateTimeAccess::RequireReadable(b);
    // Years, months and days are counted on the local calendar. In a zone two hours ahead, 21:00
    // and 23:00 UTC on 15 March share a UTC date, but are 23:00 on the 15th and 01:00 on the 16th
    // locally.
    return {UtcToLocal(KorDateTimeAccess::Stored(a), false), UtcToLocal(KorDateTimeAccess::Stored(b), false)};
}

}  // namespace

int32_t YearsBetween(const KorDateTime& a, const KorDateTime& b) {
    const auto [x, y] = LocalPair(a, b);
    // x and y are records, so this calls the overload for records and not itself.
    return YearsBetween(x, y);
}

int32_t MonthsBetween(const KorDateTime& a, const KorDateTime& b) {
    const auto [x, y] = LocalPair(a, b);
    return MonthsBetween(x, y);
}

int32_t DaysBetween(const KorDateTime& a, const KorDateTime& b) {
    const auto [x, y] = LocalPair(a, b);
    return DaysBetween(x, y);
}

int64_t HoursBetween(const KorDateTime& a, const KorDateTime& b) {
    const auto [x, y] = LocalPair(a, b);
    // Counted between two local clock readings: if the zone offset changed between them, the
    // change is part of the result.
    return HoursBetween(x, y);
}

int64_t MinutesBetween(const KorDateTime& a, const KorDateTime& b) {
    const auto [x, y] = LocalPair(a, b);
    return MinutesBetween(x, y);
}

int64_t SecondsBetween(const KorDateTime& a, const KorDateTime& b) {
    const auto [x, y] = LocalPair(a, b);
    return SecondsBetween(x, y);
}

// ---- calendar queries

void KorDateTime::RequireReadable(int32_t line) const {
    if (!CanRead()) RaiseUnreadable(line, data.date);
}

bool KorDateTime::IsLeapYear(bool local) const {
    if (!CanRead()) return false;
    const int16_t month = PackedMiddle(&data.date), day = PackedLow(&data.date);
    // A zone offset is less than a day, so only on the first and last day of a year can the local
    // year differ from the UTC one. On 31 December 2023 23:30 UTC the stored flag is 0, yet one
    // hour ahead it is already 2024, a leap year. On other days the conversion is saved.
    const bool yearEnd = (month == 1 && day == 1) || (month == 12 && day == 31);
    if (local && yearEnd) return UtcToLocal(data, false).leap != 0;
    return data.leap != 0;
}

int16_t KorDateTime::GetDaysInMonth(bool local) const {
    if (!CanRead()) return -1;
    // The month is taken after the conversion, as the last hours of a month in UTC may already
    // belong to the next one locally.
    return DaysInMonthOf(ReadValue(local));
}

// This and the week and name queries below have no local flag and use the stored UTC date, so
// close to midnight they can answer for a different day than the local getters.
int16_t KorDateTime::GetDayOfYear() const {
    RequireReadable(kLineDateTimeDayOfYear);
    return DayOfYearOf(KorDateDataType(data.date));
}

int16_t KorDateTime::GetCentury() const { return CenturyOfDate(data.date); }

int16_t KorDateTime::GetDayOfWeek(int32_t mode) const {
    CanRead();
    return DayOfWeek(data, mode);
}

int16_t KorDateTime::GetWeekOfYear(int32_t rule, int32_t mode) const {
    RequireReadable(kLineDateTimeWeekOfYear);
    return WeekOfYear(data, rule, mode);
}

KorDateTime KorDateTime::GetFirstDayOfWeek(int32_t mode) const {
    RequireReadable(kLineDateTimeFirstDayOfWeek);
    // Only the date moves back to the start of the week; the time of day is carried over, so the
    // result is not midnight in general.
    return KorDateTime(KorDateTimeDataType(FirstDayOfWeek(data, mode), data.time));
}

bool KorDateTime::SetYearWeekDay(uint16_t year, int16_t week, int16_t weekday, int32_t rule, int32_t mode,
                                 bool raise) {
    // As in KorDate, a weekday outside 1 to 7 raises whatever raise says.
    if (weekday < 1 || weekday > kDaysPerWeek)
        throw KorExceptDateTime(665, StrVector(korutils::Format("(1-%d): %d", kDaysPerWeek, weekday)));
    // A fresh record, so the time of day held before is not kept.
    KorDateTimeDataType r;
    DateOfWeek(r, static_cast<int16_t>(year), week, rule, mode, true, false);
    korDate::AddDays(r, weekday - 1);
    // Refuses a day of the first or last week that lies in the neighbouring year; the old value
    // then stays.
    if (YearOfRecord(r) == static_cast<int16_t>(year)) {
        data = r;
        return OnChange();
    }
    if (raise)
        throw KorExceptDateTime(653, StrVector(korutils::Format("Year/Week/Day: Date (%d/%d: %s)", weekday, week,
                                                                FormatDateDefault(r, false, false, false).c_str())));
    return false;
}

void KorDateTime::SetDayOfYear(uint16_t year, int16_t dayOfYear) {
    const KorDateDataType d = DateFromDayOfYear(static_cast<int16_t>(year), dayOfYear);
    // Only the date and its leap flag are copied, so the time of day stays, unlike in
    // SetYearWeekDay.
    data.date = d.date;
    data.leap = d.leap;
    OnChange();
}

// ---- text, parsing and zone queries

std::string KorDateTime::FormatWith(const std::string& format, bool local) const {
    // A null value gives an empty text instead of a formatted empty record.
    if (!CanRead() || IsNull()) return "";
    return FormatDateTimeRecord(ReadValue(local), format, false, false);
}

std::string KorDateTime::ToDateText(bool local, bool longForm) const {
    // Tested here as well as in FormatWith, so that no format is fetched for an unreadable value.
    return CanRead() ? FormatWith(GetDateFormat(longForm), local) : "";
}

std::string KorDateTime::ToTimeText(bool local, bool longForm) const {
    return CanRead() ? FormatWith(GetTimeFormat(longForm), local) : "";
}

std::string KorDateTime::ToText(bool local, bool longTime, bool longDate) const {
    return CanRead() ? FormatWith(GetDateTimeFormat(longTime, longDate), local) : "";
}

std::string KorDateTime::ToDateTextKind(uint16_t fields, bool local, bool longForm) const {
    return CanRead() ? FormatWith(GetDateFormatKind(fields, longForm), local) : "";
}

std::string KorDateTime::ToTimeTextKind(uint16_t fields, bool local, bool longForm) const {
    return CanRead() ? FormatWith(GetTimeFormatKind(fields, longForm), local) : "";
}

std::string KorDateTime::ToTextKind(uint16_t fields, bool local, bool longTime, bool longDate) const {
    return CanRead() ? FormatWith(GetDateTimeFormatKind(fields, longTime, longDate), local) : "";
}

bool KorDateTime::Parse(const char* text, const char* format, bool local, bool raise, const char** end) {
    if (!CanRead()) return false;
    // The current value, read in the caller's zone, supplies the starting parts. Whatever
    // ParseDateTime does not write, such as the date for a format with only a time, thus keeps its
    // present value there.
    KorDateTimeDataType r = ReadValue(local);
    int16_t y, mo, d, h, mi, s;
    if (!SplitDate(r, y, mo, d) || !SplitTime(r, h, mi, s)) return false;
    uint16_t year = static_cast<uint16_t>(y), month = static_cast<uint16_t>(mo), day = static_cast<uint16_t>(d);
    uint16_t hour = static_cast<uint16_t>(h), minute = static_cast<uint16_t>(mi), second = static_cast<uint16_t>(s);
    if (!ParseDateTime(text, format, &year, &month, &day, &hour, &minute, &second, raise, end)) return false;
    // Date and time are both checked on the copy, so a good date with a bad time changes nothing.
    if (!korDate::SetDate(r, static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day), true,
                          raise) ||
        !korDate::SetTime(r, static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second),
                          true, raise))
        return false;
    // The parsed parts belong to the caller's zone, so they go back to UTC here, the reverse of
    // the reading at the start.
    data = local ? LocalToUtc(r, false) : r;
    return OnChange();
}

std::string KorDateTime::GetDayName(bool longName) const {
    RequireReadable(kLineDateTimeDayName);
    return DayName(data, longName);
}

std::string KorDateTime::GetMonthName(bool longName) const {
    RequireReadable(kLineDateTimeMonthName);
    return MonthName(data, longName);
}

bool KorDateTime::IsDaylightSaving(bool raise) const {
    // An unreadable value raises whatever raise says; the flag only reaches the query below.
    RequireReadable(kLineDateTimeDaylight);
    return IsDaylightTime(&data, false, raise);
}

int16_t KorDateTime::GetZoneOffset(int16_t* minutes, bool negate, bool isLocal) const {
    // Raises before minutes is touched, so the caller's variable keeps its content when the value
    // is unreadable.
    RequireReadable(kLineDateTimeZoneOffset);
    return GetUtcBiasTime(&data, minutes, negate, isLocal, false);
}

}  // namespace korDate
