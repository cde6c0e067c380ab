// Time and time zones on Linux: the zone comes from TZ (a TZif file's footer or a POSIX rule, read
// lazily on each call), the clock from CLOCK_REALTIME; both can be replaced by tests.
#include "winapi/time.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "winapi/crt.h"
#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

namespace winapi {

namespace {

// Converts between FILETIME, SYSTEMTIME, Unix seconds and std::tm, and works out the time zone in
// force. Dates go through day counts relative to 1970-01-01; a FILETIME counts 100 ns ticks from
// 1601. The zone text from the current TimeService is resolved to a PosixZone, from a zone file or
// a rule string, and CurrentZone combines that with the clock to get the bias. Resolved zones are
// kept in a cache guarded by a mutex, while the current service sits in an atomic pointer.
// ScopedClock and ScopedTimeZone each replace one half of the service and forward the other.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 as a FILETIME
// File times from here up are refused, so the accepted ones fit a signed 64-bit integer.
constexpr uint64_t kFileTimeLimit = uint64_t{1} << 63;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last. January and February belong to
    // the year before.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too: -1 becomes -400 / 400 = -1, so yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, the fraction gives the days before a month: April is 1, and (153 + 2)
    // / 5 = 31, the length of March.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. For 1970-01-01 the era is 4 and doe is 135080, which sum to
    // 719468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and 400-year eras. Negative day
// numbers are allowed.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives 145999
    // / 365 = 399 and not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp 10 and 11 are January and February, which belong to the next civil year; hence the
    // increment below.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// C++ division truncates toward zero. FloorDiv(-1, 86400) is -1, so the second before 1970 falls
// on the previous day, not on day 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int WeekdayOfDays(int64_t days) {  // 0 = Sunday; 1970-01-01 was a Thursday
    int64_t w = (days + 4) % 7;
    // The remainder is negative before 1970: day -5 gives -1, which becomes 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be within 1..12, since it indexes the table directly.
unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

uint64_t Ticks(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

FILETIME FromTicks(uint64_t v) {
    return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}

// Seconds since 1970 of a FILETIME (truncated toward zero).
int64_t UnixSeconds(uint64_t ticks) {
    // Each branch subtracts the smaller value from the larger, so the unsigned difference can't
    // wrap.
    return ticks >= kUnixEpochTicks ? static_cast<int64_t>((ticks - kUnixEpochTicks) / kTicksPerSecond)
                                    : -static_cast<int64_t>((kUnixEpochTicks - ticks) / kTicksPerSecond);
}

// ---- POSIX zone rules

struct TransitionRule {
    char kind = 'M';  // 'M' month.week.day, 'J' Julian 1..365 without Feb 29, 'D' zero-based day 0..365
    // 'M' uses month, week and weekday, with week 5 meaning the last such weekday of the month;
    // 'J' and 'D' use day.
    int month = 0, week = 0, weekday = 0, day = 0;
    int32_t seconds = 7200;  // local time of the change, -167..167 hours
};

// A default object is plain UTC, which is also the answer when a rule can't be parsed. Offsets are
// positive west of Greenwich: "EST5EDT" gives 18000 for standard and 14400 for daylight time.
struct PosixZone {
    std::string stdName = "UTC", dstName;
    int32_t stdOffset = 0;  // seconds to add to local standard time for UTC
    int32_t dstOffset = 0;
    bool hasDst = false;
    TransitionRule start, end;
};

// Reads a rule such as "EST5EDT,M3.2.0,M11.1.0" from left to right, with i_ as the only position.
// An instance serves one Parse call and refers to the caller's string, which must outlive it.
class RuleParser {
public:
    explicit RuleParser(const std::string& text) : s_(text) {}

    // On failure z may be partly filled, so the caller must discard it.
    bool Parse(PosixZone& z) {
        if (!Name(z.stdName) || !Offset(z.stdOffset, 24)) return false;
        if (AtEnd()) return true;
        if (!Name(z.dstName)) return false;
        z.hasDst = true;
        // Daylight time is one hour ahead unless an offset follows the name, so the UTC offset
        // shrinks by 3600.
        z.dstOffset = z.stdOffset - 3600;
        if (!AtEnd() && (IsDigit(Peek()) || Peek() == '+' || Peek() == '-')) {
            if (!Offset(z.dstOffset, 24)) return false;
        }
        if (AtEnd()) {  // the customary default rule
            // Second Sunday of March to first Sunday of November, both at 02:00 local time.
            z.start = TransitionRule{'M', 3, 2, 0, 0, 7200};
            z.end = TransitionRule{'M', 11, 1, 0, 0, 7200};
            return true;
        }
        if (Peek() != ',') return false;
        ++i_;
        if (!Rule(z.start) || AtEnd() || Peek() != ',') return false;
        ++i_;
        if (!Rule(z.end)) return false;
        // Anything left after the second rule makes the whole text invalid.
        return AtEnd();
    }

private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool AtEnd() const { return i_ >= s_.size(); }
    // Yields '\0' at the end, so the parsing steps can compare the next character without a
    // separate end test.
    char Peek() const { return AtEnd() ? '\0' : s_[i_]; }

    bool Name(std::string& out) {
        out.clear();
        // The bracketed form admits digits and signs: "<+0330>-3:30" has the name "+0330". Either
        // form needs at least three characters.
        if (Peek() == '<') {
            size_t close = s_.find('>', i_);
            if (close == std::string::npos) return false;
            out = s_.substr(i_ + 1, close - i_ - 1);
            for (char c : out)
                if (!IsDigit(c) && !IsAlpha(c) && c != '+' && c != '-') return false;
            i_ = close + 1;
        } else {
            while (!AtEnd() && IsAlpha(Peek())) out += s_[i_++];
        }
        return out.size() >= 3;
    }

    bool Number(int& value, int maxDigits) {
        int digits = 0;
        value = 0;
        // The digit limit also keeps the value small enough for an int. Surplus digits stay unread
        // and are left for the next step.
        while (!AtEnd() && IsDigit(Peek()) && digits < maxDigits) {
            value = value * 10 + (s_[i_++] - '0');
            ++digits;
        }
        return digits > 0;
    }

    // [+-]hh[:mm[:ss]] in seconds; hours up to maxHours.
    bool Offset(int32_t& seconds, int maxHours) {
        int sign = 1;
        if (Peek() == '+' || Peek() == '-') sign = s_[i_++] == '-' ? -1 : 1;
        int h = 0, m = 0, sec = 0;
        if (!Number(h, 3) || h > maxHours) return false;
        if (Peek() == ':') {
            ++i_;
            if (!Number(m, 2) || m > 59) return false;
            if (Peek() == ':') {
                ++i_;
                if (!Number(sec, 2) || sec > 59) return false;
            }
        }
        // The sign covers the whole value: "-3:30" gives -(3 * 3600 + 30 * 60) = -12600.
        seconds = sign * (h * 3600 + m * 60 + sec);
        return true;
    }

    bool Rule(TransitionRule& r) {
        // Clears leftovers and sets the time to 02:00, which stands if no "/time" follows.
        r = TransitionRule{};
        if (Peek() == 'M') {
            ++i_;
            r.kind = 'M';
            if (!Number(r.month, 2) || r.month < 1 || r.month > 12 || Peek() != '.') return false;
            ++i_;
            if (!Number(r.week, 1) || r.week < 1 || r.week > 5 || Peek() != '.') return false;
            ++i_;
            if (!Number(r.weekday, 1) || r.weekday > 6) return false;
        } else if (Peek() == 'J') {
            ++i_;
            r.kind = 'J';
            if (!Number(r.day, 3) || r.day < 1 || r.day > 365) return false;
        } else {
            // No letter marks this form, so any other leading character ends up here and fails in
            // Number for lack of a digit.
            r.kind = 'D';
            if (!Number(r.day, 3) || r.day > 365) return false;
        }
        if (Peek() == '/') {
            ++i_;
            // The wide range lets a change fall on another day: "/-1" means 23:00 on the day
            // before the rule's date.
            if (!Offset(r.seconds, 167)) return false;
        }
        return true;
    }

    const std::string& s_;
    size_t i_ = 0;
};

// Days since 1970 of the rule's date in `year`.
int64_t RuleDay(const TransitionRule& r, int64_t year) {
    const int64_t jan1 = DaysFromCivil(year, 1, 1);
    // Day 60 is 1 March in every year under this form, so leap years need one extra day from there
    // on.
    if (r.kind == 'J') return jan1 + r.day - 1 + (IsLeap(year) && r.day >= 60 ? 1 : 0);
    if (r.kind == 'D') return jan1 + r.day;
    const int64_t first = DaysFromCivil(year, static_cast<unsigned>(r.month), 1);
    // Days from the first of the month to the first wanted weekday. March 2024 began on a Friday,
    // so for Sunday this is (0 - 5 + 7) % 7 = 2.
    const int delta = (r.weekday - WeekdayOfDays(first) + 7) % 7;
    // Week 2 of that example gives 1 + 2 + 7 = 10, so 10 March. Week 5 can run past the end of the
    // month and is then moved back a week to the last occurrence.
    int64_t day = 1 + delta + (r.week - 1) * 7;
    while (day > DaysInMonth(year, static_cast<unsigned>(r.month))) day -= 7;
    return first + day - 1;
}

// The local time of the change in `year`, in seconds since 1970 (of local time).
int64_t RuleLocalSeconds(const TransitionRule& r, int64_t year) {
    // No UTC offset is applied here. The caller adds the one in force just before the change.
    return RuleDay(r, year) * kSecondsPerDay + r.seconds;
}

// The rule as (month, occurrence, weekday, time); forms without such an equivalent are computed for
// `year` and expressed by that date.
SYSTEMTIME WindowsRule(const TransitionRule& r, int64_t year) {
    // wYear stays 0, which marks a yearly rule in TIME_ZONE_INFORMATION; wDay is then the
    // occurrence in the month, not a date.
    SYSTEMTIME st{};
    // Only a time within the same day fits wHour directly. Negative times and those of 24 hours or
    // more take the path below.
    if (r.kind == 'M' && r.seconds >= 0 && r.seconds < kSecondsPerDay) {
        st.wMonth = static_cast<WORD>(r.month);
        st.wDay = static_cast<WORD>(r.week);
        st.wDayOfWeek = static_cast<WORD>(r.weekday);
        st.wHour = static_cast<WORD>(r.seconds / 3600);
        st.wMinute = static_cast<WORD>(r.seconds / 60 % 60);
        st.wSecond = static_cast<WORD>(r.seconds % 60);
        return st;
    }
    const int64_t local = RuleLocalSeconds(r, year);
    // Moves the excess hours into the date. Rounding down leaves secs within 0..86399 even for a
    // negative time.
    const int64_t days = FloorDiv(local, kSecondsPerDay);
    const int64_t secs = local - days * kSecondsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    st.wMonth = static_cast<WORD>(m);
    // Turns the date into an occurrence: day 10 gives 9 / 7 + 1 = 2, and days 29 to 31 give 5.
    st.wDay = static_cast<WORD>((d - 1) / 7 + 1);
    st.wDayOfWeek = static_cast<WORD>(WeekdayOfDays(days));
    st.wHour = static_cast<WORD>(secs / 3600);
    st.wMinute = static_cast<WORD>(secs / 60 % 60);
    st.wSecond = static_cast<WORD>(secs % 60);
    return st;
}

void CopyName(const std::string& name, WCHAR (&out)[32]) {
    size_t n = 0;
    // Stops at 31 characters to leave room for the terminator. Going through unsigned char keeps
    // bytes above 127 from being sign-extended.
    for (; n < name.size() && n < 31; ++n) out[n] = static_cast<WCHAR>(static_cast<unsigned char>(name[n]));
    out[n] = 0;
}

// ---- where the zone comes from

bool HasDotDotComponent(const std::string& name) {
    size_t start = 0;
    // Using <= lets the part after a final slash be examined as well. The loop ends because start
    // moves past the size after the last part.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        // Only a whole component counts: "../x" matches, "a..b" does not.
        if (name.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
        start = slash + 1;
    }
    return false;
}

// The footer of a version-2+ TZif file, or nothing.
std::optional<std::string> TzifFooter(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string data = buffer.str();
    // The size test must precede the read of data[4] below.
    if (data.size() > (1u << 20) || data.size() < 5 || data.compare(0, 4, "TZif") != 0) return std::nullopt;
    if (data[4] == '\0') return std::nullopt;  // version 1: no footer
    if (data.back() != '\n' || data.size() < 2) return std::nullopt;
    // Starts the search before the final newline, so it finds the one that opens the footer.
    const size_t previous = data.rfind('\n', data.size() - 2);
    if (previous == std::string::npos) return std::nullopt;
    // Both newlines are left out: for a footer "UTC0", the size is previous + 6, and the count
    // comes to 4.
    std::string footer = data.substr(previous + 1, data.size() - 2 - previous);
    if (footer.empty()) return std::nullopt;
    return footer;
}

PosixZone ParseOrUtc(const std::string& rule) {
    PosixZone z;
    RuleParser parser(rule);
    // Returns a fresh object because a failed parse may have changed z.
    if (!parser.Parse(z)) return PosixZone{};
    return z;
}

struct ZoneCache {
    std::mutex mutex;
    std::map<std::string, PosixZone> zones;
};

ZoneCache& Cache() {
    static ZoneCache* cache = new ZoneCache;  // never freed
    return *cache;
}

// Unset text means /etc/localtime. Other text is tried as a file path or zone name first and as a
// POSIX rule only if no regular file is found. Whatever can't be resolved becomes UTC.
PosixZone ResolveZone(const std::optional<std::string>& text) {
    std::string path;
    std::string name;
    if (!text) {
        path = "/etc/localtime";
    } else {
        name = *text;
        // One leading colon is dropped, so ":Europe/Paris" and "Europe/Paris" name the same zone.
        if (!name.empty() && name[0] == ':') name.erase(0, 1);
        if (name.empty()) return PosixZone{};
        if (HasDotDotComponent(name)) return PosixZone{};
        if (name[0] == '/') {
            path = name;
        } else {
            const char* dir = std::getenv("TZDIR");
            path = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
        }
    }
    // stat follows symbolic links, so the cache key describes the target of a linked
    // /etc/localtime.
    struct stat st{};
    const bool isFile = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // The "=" keeps the text "unset" apart from a variable that is not set.
    std::string key = (text ? "=" + *text : std::string("unset")) + "\n";
    if (isFile) {
        // Identity, size and modification time are in the key, so a changed file is read again.
        // Entries for its earlier state remain until ForgetTimeZones.
        key += std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
               ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    ZoneCache& cache = Cache();
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        auto it = cache.zones.find(key);
        // The copy is made while the lock is held, since ForgetTimeZones may clear the map from
        // another thread.
        if (it != cache.zones.end()) return it->second;
    }
    // Files are read and parsed outside the lock. Two threads may do the same work, and the later
    // one overwrites the entry.
    PosixZone zone;
    if (isFile) {
        std::optional<std::string> footer = st.st_size <= (1 << 20) ? TzifFooter(path) : std::nullopt;
        // A file without a usable footer gives UTC; its name is not then tried as a rule.
        zone = footer ? ParseOrUtc(*footer) : PosixZone{};
    } else if (text) {
        zone = ParseOrUtc(name);
    }
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.zones[key] = zone;
    return zone;
}

struct ZoneNow {
    TIME_ZONE_INFORMATION info{};
    DWORD answer = TIME_ZONE_ID_UNKNOWN;
};

ZoneNow CurrentZone(const PosixZone& z, uint64_t nowTicks) {
    ZoneNow out;
    const int64_t now = UnixSeconds(nowTicks);
    int64_t year;
    unsigned m, d;
    CivilFromDays(FloorDiv(now, kSecondsPerDay), year, m, d);
    TIME_ZONE_INFORMATION& info = out.info;
    // Windows biases are whole minutes, so any seconds in the offset are dropped.
    info.Bias = z.stdOffset / 60;
    CopyName(z.stdName, info.StandardName);
    // Without daylight time the answer stays TIME_ZONE_ID_UNKNOWN and both change dates stay zero.
    if (!z.hasDst) return out;
    CopyName(z.dstName, info.DaylightName);
    // Relative to Bias, not to UTC: "EST5EDT" gives (14400 - 18000) / 60 = -60.
    info.DaylightBias = (z.dstOffset - z.stdOffset) / 60;
    info.DaylightDate = WindowsRule(z.start, year);
    info.StandardDate = WindowsRule(z.end, year);
    // The start is given in standard time and the end in daylight time, so each needs its own
    // offset. For "EST5EDT", 02:00 becomes 07:00 UTC at the start and 06:00 UTC at the end.
    const int64_t startUtc = RuleLocalSeconds(z.start, year) + z.stdOffset;
    const int64_t endUtc = RuleLocalSeconds(z.end, year) + z.dstOffset;
    // South of the equator daylight time runs across New Year, so the start comes after the end
    // and the two outer parts of the year count.
    const bool daylight = startUtc < endUtc ? (now >= startUtc && now < endUtc) : (now >= startUtc || now < endUtc);
    out.answer = daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
    return out;
}

ZoneNow ZoneOfNow() {
    // One reference is used for both calls, so the zone and the time come from the same service.
    TimeService& s = Times();
    return CurrentZone(ResolveZone(s.ZoneText()), Ticks(s.Now()));
}

// Minutes to add to local time for UTC, as in force now.
int32_t BiasNow() {
    ZoneNow z = ZoneOfNow();
    // StandardBias is left at 0 by CurrentZone, so only daylight time shifts the result: 300 - 60
    // = 240 for "EST5EDT" in summer.
    return z.info.Bias + (z.answer == TIME_ZONE_ID_DAYLIGHT ? z.info.DaylightBias : z.info.StandardBias);
}

// ---- services

class ProductionTimeService final : public TimeService {
public:
    FILETIME Now() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        const uint64_t ticks = kUnixEpochTicks + static_cast<uint64_t>(ts.tv_sec) * kTicksPerSecond +
                               static_cast<uint64_t>(ts.tv_nsec) / 100;
        return FromTicks(ticks);
    }
    std::optional<std::string> ZoneText() override {
        const char* tz = std::getenv("TZ");
        if (tz == nullptr) return std::nullopt;
        // Copied at once, because a later change to the environment can invalidate the pointer
        // from getenv.
        return std::string(tz);
    }
};

ProductionTimeService& Production() {
    static ProductionTimeService* service = new ProductionTimeService;  // never freed
    return *service;
}

std::atomic<TimeService*>& Current() {
    static std::atomic<TimeService*> current{nullptr};
    return current;
}

}  // namespace

TimeService& Times() {
    TimeService* s = Current().load();
    return s ? *s : Production();
}

// Null selects the production service. The returned pointer is never null and can be passed back
// to restore it; the service is not owned here.
TimeService* SetService(TimeService* service) {
    TimeService* previous = Current().exchange(service);
    return previous ? previous : &Production();
}

void ForgetTimeZones() {
    ZoneCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.zones.clear();
}

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* info) {
    TimeService& s = Times();
    // Read once, so the fault check and the zone lookup see the same text.
    const std::optional<std::string> text = s.ZoneText();
    DWORD code;
    if (fault::Hit("GetTimeZoneInformation", text ? std::string_view(*text) : std::string_view(), &code)) {
        SetLastError(code);
        return TIME_ZONE_ID_INVALID;
    }
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    ZoneNow z = CurrentZone(ResolveZone(text), Ticks(s.Now()));
    *info = z.info;
    return z.answer;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    if (fault::Fails("FileTimeToSystemTime", fileTime)) return FALSE;
    // The null tests must come before Ticks reads the value.
    if (fileTime == nullptr || systemTime == nullptr || Ticks(*fileTime) >= kFileTimeLimit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = Ticks(*fileTime);
    const uint64_t seconds = ticks / kTicksPerSecond;
    // Moves the origin from 1601 to 1970; DaysFromCivil(1601, 1, 1) is -134774, so tick 0 becomes
    // 1601-01-01.
    const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay) + DaysFromCivil(1601, 1, 1);
    const uint64_t rest = seconds % kSecondsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    systemTime->wYear = static_cast<WORD>(y);
    systemTime->wMonth = static_cast<WORD>(m);
    systemTime->wDay = static_cast<WORD>(d);
    systemTime->wDayOfWeek = static_cast<WORD>(WeekdayOfDays(days));
    systemTime->wHour = static_cast<WORD>(rest / 3600);
    systemTime->wMinute = static_cast<WORD>(rest / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(rest % 60);
    // Ticks left over below a millisecond are dropped, so a round trip can lose up to 9999 of
    // them.
    systemTime->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    if (fault::Fails("SystemTimeToFileTime", systemTime)) return FALSE;
    if (systemTime == nullptr || fileTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& st = *systemTime;
    // The month is tested before DaysInMonth uses it as an index. wDayOfWeek is ignored, as the
    // date alone decides the result.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - DaysFromCivil(1601, 1, 1);
    const uint64_t seconds = static_cast<uint64_t>(days) * kSecondsPerDay + st.wHour * 3600u + st.wMinute * 60u +
                             st.wSecond;
    *fileTime = FromTicks(seconds * kTicksPerSecond + st.wMilliseconds * 10000u);
    return TRUE;
}

namespace {

BOOL ShiftFileTime(const FILETIME* in, FILETIME* out, int64_t minutes) {
    if (in == nullptr || out == nullptr || Ticks(*in) >= kFileTimeLimit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t value = static_cast<int64_t>(Ticks(*in));
    const int64_t delta = minutes * 60 * static_cast<int64_t>(kTicksPerSecond);
    // Tested before the addition, because signed overflow is undefined. A result below zero is
    // refused as well.
    if ((delta < 0 && value < -delta) || (delta > 0 && value > INT64_MAX - delta)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *out = FromTicks(static_cast<uint64_t>(value + delta));
    return TRUE;
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
    if (fault::Fails("FileTimeToLocalFileTime", fileTime)) return FALSE;
    // The bias is what turns local time into UTC, so it is negated here. It is the bias in force
    // now, not on the given date: a January time converted in July gets the summer offset.
    return ShiftFileTime(fileTime, localFileTime, -static_cast<int64_t>(BiasNow()));
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) {
    if (fault::Fails("LocalFileTimeToFileTime", localFileTime)) return FALSE;
    // Undoes FileTimeToLocalFileTime as long as the bias has not changed between the two calls.
    return ShiftFileTime(localFileTime, fileTime, BiasNow());
}

void GetSystemTimeAsFileTime(FILETIME* fileTime) {
    if (fileTime != nullptr) *fileTime = Times().Now();
}

// ---- runtime shims

namespace crt {

int64_t Time() { return UnixSeconds(Ticks(Times().Now())); }

bool GmTime(int64_t t, std::tm* out) {
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof *out);
    // The output is already zeroed, so a refused time leaves no old fields behind. Without
    // negative values, plain division and remainder are enough below.
    if (t < 0 || t > 253402300799) return false;
    const int64_t days = t / kSecondsPerDay;
    const int64_t rest = t % kSecondsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    out->tm_year = static_cast<int>(y - 1900);
    out->tm_mon = static_cast<int>(m - 1);
    out->tm_mday = static_cast<int>(d);
    out->tm_hour = static_cast<int>(rest / 3600);
    out->tm_min = static_cast<int>(rest / 60 % 60);
    out->tm_sec = static_cast<int>(rest % 60);
    out->tm_wday = WeekdayOfDays(days);
    out->tm_yday = static_cast<int>(days - DaysFromCivil(y, 1, 1));
    return true;
}

int64_t UtcTmToTime(const std::tm& tm) {
    const int64_t months = static_cast<int64_t>(tm.tm_mon);
    // Months outside 0..11 carry into the year: tm_mon -1 gives the previous year and month 12,
    // and 12 gives the next year and month 1.
    const int64_t year = static_cast<int64_t>(tm.tm_year) + 1900 + FloorDiv(months, 12);
    const unsigned month = static_cast<unsigned>(months - FloorDiv(months, 12) * 12) + 1;
    // The day is added as a plain count, so day 0 or 32 rolls into the neighbouring month.
    const int64_t days = DaysFromCivil(year, month, 1) + (static_cast<int64_t>(tm.tm_mday) - 1);
    const int64_t t = days * kSecondsPerDay + static_cast<int64_t>(tm.tm_hour) * 3600 +
                      static_cast<int64_t>(tm.tm_min) * 60 + tm.tm_sec;
    // Every time before 1970 gives -1, the usual error value of mktime.
    return t < 0 ? -1 : t;
}

}  // namespace crt

// ---- test seams

FILETIME FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
    // Fields are not checked, and a date before 1601 would wrap in the unsigned cast below.
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                         DaysFromCivil(1601, 1, 1);
    const int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    return FromTicks(static_cast<uint64_t>(seconds) * kTicksPerSecond);
}

// Pins the clock only. Zone requests go to the service that was current at construction, so this
// can be nested with ScopedTimeZone; that service must outlive this one.
class ScopedClock::Fixed final : public TimeService {
public:
    Fixed(FILETIME now, TimeService& next) : now_(now), next_(next) {}
    FILETIME Now() override { return now_; }
    std::optional<std::string> ZoneText() override { return next_.ZoneText(); }

private:
    FILETIME now_;
    TimeService& next_;
};

// Times() is read before SetService runs, so next_ refers to the earlier service and not to this
// object. That needs fixed_ declared ahead of previous_.
ScopedClock::ScopedClock(FILETIME now)
    : fixed_(std::make_unique<Fixed>(now, Times())), previous_(SetService(fixed_.get())) {}

ScopedClock::~ScopedClock() { SetService(previous_); }

// The counterpart for the zone: the text is fixed, and an empty optional stands for an unset TZ,
// while the clock is forwarded.
class ScopedTimeZone::Fixed final : public TimeService {
public:
    Fixed(std::optional<std::string> text, TimeService& next) : text_(std::move(text)), next_(next) {}
    FILETIME Now() override { return next_.Now(); }
    std::optional<std::string> ZoneText() override { return text_; }

private:
    std::optional<std::string> text_;
    TimeService& next_;
};

ScopedTimeZone::ScopedTimeZone(std::optional<std::string> text)
    : fixed_(std::make_unique<Fixed>(std::move(text), Times())), previous_(SetService(fixed_.get())) {
    // Makes the test resolve its zone afresh instead of using an entry cached earlier.
    ForgetTimeZones();
}

ScopedTimeZone::~ScopedTimeZone() {
    // The earlier service returns before fixed_ is destroyed, so scopes must end in reverse order
    // of creation.
    SetService(previous_);
    ForgetTimeZones();
}

}  // namespace winapi
