// Time and time zones: the clock, the zone from TZ (a TZif file's footer or a POSIX rule) in the
// Windows zone structure, and the FILETIME/SYSTEMTIME conversions.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "winapi/file.h"
#include "winapi/types.h"

namespace winapi {

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct TIME_ZONE_INFORMATION {
    LONG Bias;  // minutes: UTC = local standard time + Bias
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;  // daylight time ends (local daylight time); wMonth 0: no daylight time
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;  // daylight time begins (local standard time)
    LONG DaylightBias;
};

static_assert(sizeof(SYSTEMTIME) == 16);
static_assert(sizeof(TIME_ZONE_INFORMATION) == 172);
static_assert(sizeof(TIME_ZONE_INFORMATION::StandardName) == 32 * sizeof(WCHAR));
static_assert(sizeof(TIME_ZONE_INFORMATION::DaylightName) == 32 * sizeof(WCHAR));

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

// The zone of TZ; the answer tells whether the clock's "now" is in standard (1) or daylight (2) time,
// 0 for a zone without daylight time (and for UTC taken because the zone could not be read).
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime);
// Both apply the bias in force now, not the bias of the converted instant.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime);
void GetSystemTimeAsFileTime(FILETIME* fileTime);

// The clock and the zone text. The production service reads CLOCK_REALTIME and getenv("TZ") on
// each call.
class TimeService {
public:
    virtual ~TimeService() = default;
    virtual FILETIME Now() = 0;
    // The TZ value; no value when TZ is unset ("" is UTC).
    virtual std::optional<std::string> ZoneText() = 0;
};

TimeService& Times();
TimeService* SetService(TimeService* service);  // nullptr: production

// Drops the parsed zones kept by the layer.
void ForgetTimeZones();

}  // namespace winapi

namespace winapi::timelayer {
inline constexpr std::array<DWORD, 1> kCodesSet{87};
}  // namespace winapi::timelayer
