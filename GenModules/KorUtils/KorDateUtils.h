#pragma once
// Calendar arithmetic, weeks and weekdays, date text (formatting and
// parsing), locale date information, time zones and daylight saving, the
// runtime's time types, and the locale's date and time formats, all on the
// date records of KorDateTime.h.
//
// A trailing `raise` / `throwOnError` flag: set, a failure raises its error;
// clear, the call answers false, -1 or "" instead.
//
// The process-wide objects used here (time-zone record, locale map, reference
// date, token table) are built by the start-up unit; one thread, no locks.
#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "KorDateTime.h"

namespace korDate {

// ---- the process-wide records

// The computer's time zone, read once.
struct TimeZoneRec {
    int16_t bias = 0;          // minutes to add to local standard time for UTC
    int16_t daylightBias = 0;  // added on top of bias in daylight saving time
    std::string standardName;
    std::string daylightName;
    uint8_t loaded = 0;
};

// The date conventions of one locale. Every format is kept as the Windows
// picture ([0]) and in strftime form ([1]); names are indexed from 0, days
// Monday first.
struct LocaleInfoRec {
    std::string localeName;  // empty: the built-in record is not filled yet
    std::array<std::string, 7> shortDayNames;
    std::array<std::string, 7> longDayNames;
    std::array<std::string, 12> shortMonthNames;
    std::array<std::string, 12> longMonthNames;
    std::array<std::string, 2> oneLetterDesignators;  // AM, PM
    std::array<std::string, 2> designators;           // AM, PM
    uint8_t designatorPrecedes = 0;
    std::string dateSeparator;
    std::string timeSeparator;
    std::array<std::string, 2> shortDate;
    std::array<std::string, 2> longDate;
    std::array<std::string, 2> yearMonth;
    std::array<std::string, 2> shortTime;
    std::array<std::string, 2> longTime;
    uint16_t firstDayOfWeek = 1;  // 1 Monday .. 7 Sunday
    uint32_t firstWeekRule = 2;
};

using LocaleInfoMap = std::map<uint32_t, LocaleInfoRec>;

// The date every weekday is counted from: 1800-01-01, a Wednesday (3, Monday = 1).
struct ReferenceDateRec {
    KorDateDataType date{18000101, 0};
    uint16_t weekday = 3;
};

// Kinds of fields in a format (a mask).
enum DateFieldKind : uint16_t {
    kFieldYear = 1,
    kFieldMonth = 2,
    kFieldDay = 4,
    kFieldHour = 8,
    kFieldMinute = 16,
    kFieldSecond = 32,
    kFieldDesignator = 64,
    kFieldsDate = 7,
    kFieldsTime = 120,
};

// The notation of a format: 0 Windows picture, 1 strftime.
using DateNotation = int;
constexpr DateNotation kNotationPicture = 0;
constexpr DateNotation kNotationStrftime = 1;

struct DateTokenRec {
    std::string picture;
    std::string strftime;
    uint16_t kind = 0;
};

using DateTokenTable = std::vector<DateTokenRec>;

// The date code's default locale is the user's (0x400), not the system's.
extern bool UseUserDefaultLocale;

// ---- calendar arithmetic

bool IsLeapYear(int16_t year);
int16_t DaysInMonth(int16_t year, int16_t month);  // 0 for a month outside 1..12
int16_t DaysInMonthOf(const KorDateDataType& record);
int16_t DaysInYear(int16_t year);
int16_t DaysInYear(int16_t year, bool leap);
int32_t DaysInMonths(int16_t year, int16_t fromMonth, int16_t toMonth);
int16_t CenturyOf(int16_t year);
int16_t CenturyOfDate(int32_t packedDate);
bool IsNullDate(const KorDateDataType& record);
bool IsNullDateTime(const KorDateTimeDataType& record);
int16_t ClampDay(const KorDateDataType& record);

bool ValidateDate(int16_t year, int16_t month, int16_t day, bool raise);
bool ValidateTime(int16_t hour, int16_t minute, int16_t second, bool raise);
bool ValidateDateValue(int32_t packed, bool raise);
bool ValidateTimeValue(int32_t packed, bool raise);
bool SplitDate(const KorDateDataType& record, int16_t& year, int16_t& month, int16_t& day);
bool SplitTime(const KorDateTimeDataType& record, int16_t& hour, int16_t& minute, int16_t& second);
bool ValidateDateTimeNumber(double number, bool raise);

bool SetDate(KorDateDataType& record, int16_t year, int16_t month, int16_t day, bool validate, bool raise);
bool SetTime(KorDateTimeDataType& record, int16_t hour, int16_t minute, int16_t second, bool validate,
             bool raise);
bool SetDateValue(KorDateDataType& record, int32_t packed);

// Shifts in place; a negative count shifts the other way, 0 changes nothing.
// Year and month shifts do not clamp the day.
void AddYears(KorDateDataType& record, int32_t n);
void SubYears(KorDateDataType& record, int32_t n);
void AddMonths(KorDateDataType& record, int32_t n);
void SubMonths(KorDateDataType& record, int32_t n);
void AddDays(KorDateDataType& record, int32_t n);
void SubDays(KorDateDataType& record, int32_t n);
void AddHours(KorDateTimeDataType& record, int32_t n);
void SubHours(KorDateTimeDataType& record, int32_t n);
void AddMinutes(KorDateTimeDataType& record, int32_t n);
void SubMinutes(KorDateTimeDataType& record, int32_t n);
void AddSeconds(KorDateTimeDataType& record, int32_t n);
void SubSeconds(KorDateTimeDataType& record, int32_t n);

// Differences, positive when b is later; each counts boundaries of its unit.
// Hours, minutes and seconds are 64-bit: they pass 2^31 within the calendar.
int32_t YearsBetween(const KorDateDataType& a, const KorDateDataType& b);
int32_t MonthsBetween(const KorDateDataType& a, const KorDateDataType& b);
int32_t DaysBetween(const KorDateDataType& a, const KorDateDataType& b);
int64_t HoursBetween(const KorDateTimeDataType& a, const KorDateTimeDataType& b);
int64_t MinutesBetween(const KorDateTimeDataType& a, const KorDateTimeDataType& b);
int64_t SecondsBetween(const KorDateTimeDataType& a, const KorDateTimeDataType& b);

int16_t DayOfYear(int16_t year, int16_t month, int16_t day);
int16_t DayOfYearOf(const KorDateDataType& record);
// Raises 655 ("year, dayNumber") for a day number outside the year.
KorDateDataType DateFromDayOfYear(int16_t year, int16_t dayNumber);

// ---- weekdays and weeks
// Week-start modes: 0 Monday, 1 Sunday, 2 the system's default locale, 3 (and
// any other) the user's. First-week rules: 0 always, 1 when 1 January starts
// its week, 2 when the week has at least four days of the year, 3 and 4 the
// rule of the system's or the user's locale.

const ReferenceDateRec& GetReferenceDate();
int16_t WeekdayFrom(const KorDateDataType& record, const KorDateDataType& reference, uint16_t referenceWeekday,
                    uint16_t firstDay);
int16_t DayOfWeekMonday(const KorDateDataType& record);
int16_t DayOfWeekSunday(const KorDateDataType& record);
int16_t DayOfWeekLocale(const KorDateDataType& record, bool userLocale);
int16_t DayOfWeek(const KorDateDataType& record, int32_t mode);  // -1 for an invalid date
int16_t FirstWeekCounts(int32_t rule, int16_t offset, bool fromLocale);
int16_t WeekOfYear(const KorDateDataType& record, int32_t rule, int32_t mode);
bool DateOfWeek(KorDateDataType& out, int16_t year, int16_t week, int32_t rule, int32_t mode, bool checkLow,
                bool raise);
KorDateDataType FirstDayOfWeek(const KorDateDataType& record, int32_t mode);
std::string DayName(const KorDateDataType& record, bool longName);
std::string MonthName(const KorDateDataType& record, bool longName);

// ---- date text

// Writes the value (a date-time value when its type is KorDateTimeDataType)
// after a strftime-like format.
void FormatDateTime(const KorDateDataType* value, const char* format, std::string* result, bool throwOnError);
// Reads the fields of the format out of the text; literal text is skipped by
// count, not compared. Fields read stay written when a later one fails.
bool ParseDateTime(const char* text, const char* format, uint16_t* year, uint16_t* month, uint16_t* day,
                   uint16_t* hour, uint16_t* minute, uint16_t* second, bool throwOnError, const char** end);

std::string FormatDateRecord(const KorDateDataType& record, const std::string& format, bool validate, bool raise);
std::string FormatDateTimeRecord(const KorDateTimeDataType& record, const std::string& format, bool validate,
                                 bool raise);
std::string FormatDateParts(int16_t year, int16_t month, int16_t day, const std::string& format, bool validate,
                            bool raise);
std::string FormatDateTimeParts(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
                                int16_t second, const std::string& format, bool validate, bool raise);

// ---- locale date information

LocaleInfoRec& GetLocaleInfoRec(uint32_t lcid, bool throwOnError);
LocaleInfoRec& GetDefaultLocaleInfoRec(bool userDefault, bool throwOnError);
// "" the default locale, "C" the built-in record; an unknown name raises 13.
LocaleInfoRec& GetLocaleInfoRecByName(const std::string& name, bool throwOnError);
LocaleInfoRec& FillCLocaleInfo(LocaleInfoRec& record);

// ---- picture tokens (KorDateWin32)

void BuildDateTokenTable();
std::string TranslateDateTokens(const DateTokenTable& table, const std::string& format, DateNotation source,
                                DateNotation target);
// Quoted text is copied without its quotes ('' gives '), "%" becomes "%%".
std::string PictureToStrftime(const std::string& picture);
std::string StrftimeToPicture(const std::string& format);
std::string PictureToNotation(DateNotation notation, const std::string& picture);
// The format cut down to the fields whose kind is in mask.
std::string FilterFormatFields(uint16_t mask, const std::string& format, DateNotation notation,
                               bool keepTrailing);
// Generic token scan over rows of two texts; a row with an empty source never matches.
std::string TranslateTokens(const std::vector<std::array<std::string, 2>>& rows, const std::string& text,
                            int source, int target);

// ---- time zone and daylight saving
// Local date-times; a zone without daylight time (rule month 0) and a year
// outside 1..9999 have no period. In a southern zone the period runs over
// the year's end: daylight time is then v >= start or v < end.

void EnsureTimeZone(bool throwOnError);
bool GetDstPeriod(uint16_t year, KorDateTimeDataType* start, KorDateTimeDataType* end, const TimeZoneRec& zone,
                  bool toUtc, bool throwOnError);
bool IsDaylightDate(const KorDateDataType* date, const TimeZoneRec& zone, bool throwOnError);
bool IsDaylightDate(const KorDateDataType* date, bool throwOnError);
bool IsDaylightTime(const KorDateTimeDataType* value, const TimeZoneRec& zone, bool isLocal, bool throwOnError);
bool IsDaylightTime(const KorDateTimeDataType* value, bool isLocal, bool throwOnError);
int16_t GetUtcBiasDate(const KorDateDataType* date, const TimeZoneRec& zone, int16_t* minutes, bool negate,
                       bool throwOnError);
int16_t GetUtcBiasDate(const KorDateDataType* date, int16_t* minutes, bool negate, bool throwOnError);
int16_t GetUtcBiasTime(const KorDateTimeDataType* value, const TimeZoneRec& zone, int16_t* minutes, bool negate,
                       bool isLocal, bool throwOnError);
int16_t GetUtcBiasTime(const KorDateTimeDataType* value, int16_t* minutes, bool negate, bool isLocal,
                       bool throwOnError);
KorDateTimeDataType LocalToUtc(const KorDateTimeDataType& local, const TimeZoneRec& zone, bool throwOnError);
KorDateTimeDataType LocalToUtc(const KorDateTimeDataType& local, bool throwOnError);
KorDateTimeDataType UtcToLocal(const KorDateTimeDataType& utc, const TimeZoneRec& zone, bool throwOnError);
KorDateTimeDataType UtcToLocal(const KorDateTimeDataType& utc, bool throwOnError);

// ---- struct tm and time_t (64-bit; 0 is "no value", -1 a failure)
// Every broken-down time is read as UTC.

bool SafeGmTime(int64_t t, std::tm& tm);
int64_t UtcTmToTimeT(const std::tm& tm);
bool PartsToTm(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute, int16_t second,
               std::tm& tm);
bool DateToTm(const KorDateDataType& record, std::tm& tm);
bool DateToTm(int16_t year, int16_t month, int16_t day, std::tm& tm);
bool DateTimeToTm(const KorDateTimeDataType& record, std::tm& tm);
int64_t DateToTimeT(const KorDateDataType& record);
int64_t DateTimeToTimeT(const KorDateTimeDataType& record);
KorDateTimeDataType TmToDateTime(const std::tm& tm);
KorDateTimeDataType TimeTToDateTime(int64_t t);
// zoneShift: t counts local seconds; its broken-down parts are read as local
// time and moved to UTC (the inverse of DateTimeToTimeT of a local value).
bool DateFromTimeT(KorDateDataType& record, int64_t t, bool zoneShift, bool raise);
bool DateTimeFromTimeT(KorDateTimeDataType& record, int64_t t, bool zoneShift, bool raise);
std::string FormatTm(const std::tm& tm, const std::string& format, bool validate, bool raise);

// ---- the locale's date and time formats
// The picture getters ask for the short format with true, the strftime
// getters and the formatting helpers for the long one.

const std::string& GetDatePicture(bool userDefault, bool shortFormat, bool throwOnError);
const std::string& GetDatePicture(const std::string& localeName, bool shortFormat, bool throwOnError);
const std::string& GetDatePicture(const char* localeName, bool shortFormat, bool throwOnError);
const std::string& GetTimePicture(bool userDefault, bool shortFormat, bool throwOnError);
const std::string& GetTimePicture(const std::string& localeName, bool shortFormat, bool throwOnError);
const std::string& GetTimePicture(const char* localeName, bool shortFormat, bool throwOnError);
std::string GetDateTimePicture(bool userDefault, bool shortTime, bool shortDate, bool throwOnError);
std::string GetDateTimePicture(const std::string& localeName, bool shortTime, bool shortDate, bool throwOnError);
std::string GetDateTimePicture(const char* localeName, bool shortTime, bool shortDate, bool throwOnError);
std::string GetDatePictureFields(uint16_t mask, bool userDefault, bool shortFormat, bool throwOnError);
std::string GetDatePictureFields(uint16_t mask, const std::string& localeName, bool shortFormat,
                                 bool throwOnError);
std::string GetDatePictureFields(uint16_t mask, const char* localeName, bool shortFormat, bool throwOnError);
std::string GetTimePictureFields(uint16_t mask, bool userDefault, bool shortFormat, bool throwOnError);
std::string GetTimePictureFields(uint16_t mask, const std::string& localeName, bool shortFormat,
                                 bool throwOnError);
std::string GetTimePictureFields(uint16_t mask, const char* localeName, bool shortFormat, bool throwOnError);
std::string GetDateTimePictureFields(uint16_t mask, bool userDefault, bool shortTime, bool shortDate,
                                     bool throwOnError);
std::string GetDateTimePictureFields(uint16_t mask, const std::string& localeName, bool shortTime,
                                     bool shortDate, bool throwOnError);
std::string GetDateTimePictureFields(uint16_t mask, const char* localeName, bool shortTime, bool shortDate,
                                     bool throwOnError);

const std::string& GetDateStrftime(bool longFormat);
const std::string& GetTimeStrftime(bool longFormat);
std::string GetDateTimeStrftime(bool longTime, bool longDate);
std::string GetDateStrftimeFields(uint16_t mask, bool longFormat);
std::string GetTimeStrftimeFields(uint16_t mask, bool longFormat);
std::string GetDateTimeStrftimeFields(uint16_t mask, bool longTime, bool longDate);
std::string JoinDateTimeFormat(const std::string& date, const std::string& time);

std::string FormatDateDefault(const KorDateDataType& value, bool longFormat, bool validate, bool throwOnError);
std::string FormatDateDefault2(const KorDateDataType& value, bool longFormat, bool validate, bool throwOnError);
std::string FormatTimeDefault(const KorDateTimeDataType& value, bool longFormat, bool validate,
                              bool throwOnError);
std::string FormatDateTimeDefault(const KorDateTimeDataType& value, bool longTime, bool longDate, bool validate,
                                  bool throwOnError);
std::string FormatDateFieldsDefault(const KorDateDataType& value, uint16_t mask, bool longFormat, bool validate,
                                    bool throwOnError);
std::string FormatDateFieldsDefault2(const KorDateDataType& value, uint16_t mask, bool longFormat,
                                     bool validate, bool throwOnError);
std::string FormatTimeFieldsDefault(const KorDateTimeDataType& value, uint16_t mask, bool longFormat,
                                    bool validate, bool throwOnError);
std::string FormatDateTimeFieldsDefault(const KorDateTimeDataType& value, uint16_t mask, bool longTime,
                                        bool longDate, bool validate, bool throwOnError);

}  // namespace korDate
