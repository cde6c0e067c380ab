#pragma once
// The date code's calls of Windows: locale fill, time-zone load and rules,
// and the SYSTEMTIME / FILETIME / time_t conversions.
#include <cstdint>
#include <string>

#include "KorDateUtils.h"
#include "winapi/file.h"
#include "winapi/time.h"

namespace korDate {

using winapi::FILETIME;
using winapi::SYSTEMTIME;

// Locale fill.
LocaleInfoRec& FillLocaleInfo(LocaleInfoRec& record, uint32_t lcid, bool throwOnError);
std::string LocaleYearMonthFormat(uint32_t lcid, DateNotation notation, bool throwOnError);
std::string LocaleDateFormat(uint32_t lcid, bool shortFormat, DateNotation notation, bool throwOnError);
// The short form drops the seconds (separator + "ss" or + "s") at either end.
std::string LocaleTimeFormat(uint32_t lcid, bool shortFormat, DateNotation notation, bool throwOnError);
uint32_t GetLocaleInfoBool(uint32_t lcid, uint32_t lctype, bool* out, bool throwOnError);
uint32_t GetLocaleInfoShort(uint32_t lcid, uint32_t lctype, uint16_t* out, bool throwOnError);

// Time zone.
bool LoadTimeZone(TimeZoneRec& record, bool throwOnError);
// Local begin (start) and end of daylight saving in the year; both null when
// the zone has none or the year lies outside 1..9999.
bool GetDstTransitions(uint16_t year, KorDateTimeDataType* start, KorDateTimeDataType* end, bool throwOnError);
// The n-th rule weekday of the rule month (5: the last) at the rule's time.
void TransitionRuleToDate(KorDateTimeDataType* out, uint16_t year, const SYSTEMTIME& rule);

// Record conversions; time_t is 64-bit.
SYSTEMTIME DateTimeToSystemTime(const KorDateTimeDataType& value);
KorDateTimeDataType SystemTimeToDateTime(const SYSTEMTIME& st);
void TimeTToFileTime(int64_t t, FILETIME* out);
void FileTimeToTimeT(const FILETIME& ft, int64_t* out);
bool TimeTToSystemTime(int64_t t, SYSTEMTIME* out, bool throwOnError);
bool SystemTimeToTimeT(const SYSTEMTIME& st, int64_t* out, bool throwOnError);

}  // namespace korDate
