/*
 * Connects the date code to Windows: it translates date formats between Windows pictures and
 * strftime, fills a locale's date record, reads the time zone, and converts between packed
 * records, SYSTEMTIME, FILETIME and time_t. Translation in both directions and the field filter
 * share one token table, which is filled on first use. The locale fill sends the pictures it reads
 * through the same translation, so a record holds both notations of a format. The zone functions
 * query Windows again on each call and keep nothing here. Conversions between time_t and
 * SYSTEMTIME go through FILETIME ticks and involve no time zone.
 */
#include "KorDateWin32.h"

#include "KorHexText.h"
#include "KorSplit.h"
#include "KorStartup.h"
#include "KorWinUtils.h"
#include "winapi/kernel.h"
#include "winapi/locale.h"

namespace korDate {

namespace {

constexpr const char* kWin32Source = "GenModules\\KorUtils\\KorDateWin32";
constexpr int32_t kLineLoadTimeZone = 110;
constexpr int32_t kLineTransitions = 135;
constexpr int32_t kLineTimeTToSystemTime = 161;
constexpr int32_t kLineSystemTimeToTimeT = 185;

// A FILETIME counts 100 ns ticks from 1601-01-01; this is its value at 1970-01-01, where time_t
// starts: 11,644,473,600 seconds times 10,000,000.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000;

// Must be called directly after the failed Windows call, because another API call in between may
// replace the thread's last error code.
[[noreturn]] void RaiseLastError(int32_t line) {
    throw KorExceptSys(static_cast<int32_t>(winapi::GetLastError()), SourceLocation(kWin32Source, "NULL", line),
                       StrVector());
}

// BuildDateTokenTable only appends, so the empty check is what keeps the rows from being added
// again on later calls.
DateTokenTable& Tokens() {
    DateTokenTable& table = GetDateTokenTable();
    if (table.empty()) BuildDateTokenTable();
    return table;
}

const std::string& Column(const DateTokenRec& row, DateNotation notation) {
    return notation == kNotationStrftime ? row.strftime : row.picture;
}

// The row whose token (in the notation's column) stands at pos, or null.
const DateTokenRec* TokenAt(const DateTokenTable& table, const std::string& text, size_t pos,
                            DateNotation notation) {
    // Rows are tried in table order and the first hit is taken. Near the end of the text, compare
    // sees only the characters left, so a token that is cut off does not match. pos must not
    // exceed the text's size, or compare throws; the callers loop only while pos is below it.
    for (const DateTokenRec& row : table) {
        const std::string& token = Column(row, notation);
        if (!token.empty() && text.compare(pos, token.size(), token) == 0) return &row;
    }
    return nullptr;
}

void ReadText(uint32_t lcid, uint32_t type, std::string& field, bool throwOnError) {
    korutils::GetLocaleInfoString(lcid, type, field, throwOnError);
}

}  // namespace

// ---- picture tokens

void BuildDateTokenTable() {
    // Row order matters: a longer picture must stand before its own prefixes. If "M" came before
    // "MMMM", the full month name would be translated as four "%#m" instead of one "%B". The third
    // column is the DateFieldKind bit that FilterFormatFields tests against its mask.
    static const DateTokenRec kRows[] = {
        {"yyyy", "%Y", 1}, {"MMMM", "%B", 2},  {"MMM", "%b", 2},   {"dddd", "%A", 4},  {"ddd", "%a", 4},
        {"yy", "%y", 1},   {"MM", "%m", 2},    {"dd", "%d", 4},    {"HH", "%H", 8},    {"hh", "%I", 8},
        {"mm", "%M", 16},  {"ss", "%S", 32},   {"tt", "%p", 64},   {"M", "%#m", 2},    {"d", "%#d", 4},
        {"H", "%#H", 8},   {"h", "%#I", 8},    {"m", "%#M", 16},   {"s", "%#S", 32},   {"t", "%#p", 64},
    };
    DateTokenTable& table = GetDateTokenTable();
    for (const DateTokenRec& row : kRows) table.push_back(row);
}

// A single pass from left to right: a matched token is replaced and skipped whole, any other
// character is copied, and the output is not scanned again. "%d.%m.%Y" thus becomes "dd.MM.yyyy".
// Quotes get no special treatment here, unlike in PictureToStrftime.
std::string TranslateDateTokens(const DateTokenTable& table, const std::string& format, DateNotation source,
                                DateNotation target) {
    std::string out;
    size_t pos = 0;
    while (pos < format.size()) {
        if (const DateTokenRec* row = TokenAt(table, format, pos, source)) {
            out += Column(*row, target);
            pos += Column(*row, source).size();
        } else {
            out += format[pos++];
        }
    }
    return out;
}

// Quotes and percent signs are dealt with before the token lookup, so letters inside quoted text
// are not taken for fields. "d 'de' MMMM" becomes "%#d de %B": without the quote handling, the d
// of "de" would turn into a day number.
std::string PictureToStrftime(const std::string& picture) {
    const DateTokenTable& table = Tokens();
    std::string out;
    size_t pos = 0;
    while (pos < picture.size()) {
        const char c = picture[pos];
        // A doubled quote has to be tested before a single one; otherwise it would open and close
        // an empty literal and the quote character would be lost.
        if (c == '\'' && pos + 1 < picture.size() && picture[pos + 1] == '\'') {
            out += '\'';
            pos += 2;
            continue;
        }
        if (c == '\'') {
            // Quoted literal text: copied as it is, '' standing for one quote.
            ++pos;
            // A literal that is never closed runs to the end of the picture, and a lone quote at
            // the very end adds nothing.
            while (pos < picture.size()) {
                if (picture[pos] == '\'') {
                    if (pos + 1 < picture.size() && picture[pos + 1] == '\'') {
                        out += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                // A literal percent sign is doubled because strftime would read a single one as
                // the start of a field.
                out += picture[pos] == '%' ? std::string("%%") : std::string(1, picture[pos]);
                ++pos;
            }
            continue;
        }
        if (c == '%') {
            out += "%%";
            ++pos;
            continue;
        }
        if (const DateTokenRec* row = TokenAt(table, picture, pos, kNotationPicture)) {
            out += row->strftime;
            pos += row->picture.size();
        } else {
            out += c;
            ++pos;
        }
    }
    return out;
}

std::string StrftimeToPicture(const std::string& format) {
    return TranslateDateTokens(Tokens(), format, kNotationStrftime, kNotationPicture);
}

std::string PictureToNotation(DateNotation notation, const std::string& picture) {
    return notation == kNotationStrftime ? PictureToStrftime(picture) : picture;
}

// Text before the first kept field is dropped. Two kept fields are joined by the text that
// directly followed the earlier one, up to the next field of any kind. "dd/MM-yyyy" with mask 5
// (year and day) gives "dd/yyyy": the "/" after dd is used, and the "-" goes with the dropped
// month.
std::string FilterFormatFields(uint16_t mask, const std::string& format, DateNotation notation,
                               bool keepTrailing) {
    const DateTokenTable& table = Tokens();
    constexpr size_t kNone = std::string::npos;
    std::string out;
    size_t pos = 0;
    size_t gapStart = kNone, gapLength = kNone;  // text after the last kept field
    while (pos < format.size()) {
        const DateTokenRec* row = TokenAt(table, format, pos, notation);
        if (row == nullptr) {
            ++pos;
            continue;
        }
        // The first field after a kept one closes the gap, whether that field is kept or dropped;
        // later fields leave the length alone until another field is kept.
        if (gapStart != kNone && gapLength == kNone) gapLength = pos - gapStart;
        const std::string& token = Column(*row, notation);
        pos += token.size();
        if ((row->kind & mask) == 0) continue;  // dropped: the scan goes on at the next position
        if (gapStart != kNone) out += format.substr(gapStart, gapLength);
        out += token;
        // A kept field that ends the format has no text after it, so no gap is opened.
        gapStart = pos < format.size() ? pos : kNone;
        gapLength = kNone;
    }
    // "HH:mm:ss" with mask 24 (hour and minute) gives "HH:mm:" with keepTrailing and "HH:mm"
    // without. If no field followed the last kept one, gapLength is still npos and substr takes
    // the rest of the format.
    if (keepTrailing && gapStart != kNone) out += format.substr(gapStart, gapLength);
    return korutils::TrimChar(out, ' ');
}

// The first matching row wins, so the caller must order rows with longer sources before their
// prefixes. A source or target of 0 selects the first text of a row, any other value the second.
std::string TranslateTokens(const std::vector<std::array<std::string, 2>>& rows, const std::string& text,
                            int source, int target) {
    const size_t s = source == 0 ? 0 : 1, t = target == 0 ? 0 : 1;
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        bool matched = false;
        for (const auto& row : rows) {
            // An empty source would match everywhere without moving pos, and the loop would never
            // end.
            if (row[s].empty() || text.compare(pos, row[s].size(), row[s]) != 0) continue;
            out += row[t];
            pos += row[s].size();
            matched = true;
            break;
        }
        if (!matched) out += text[pos++];
    }
    return out;
}

// ---- locale fill

uint32_t GetLocaleInfoBool(uint32_t lcid, uint32_t lctype, bool* out, bool throwOnError) {
    uint32_t value = 0;
    const uint32_t error = korutils::GetLocaleInfoNumber(lcid, lctype, value, throwOnError);
    // The output is written only on success, so a caller's preset value survives a failed lookup.
    // A null output is allowed and leaves just the error code.
    if (error == 0 && out) *out = value != 0;
    return error;
}

uint32_t GetLocaleInfoShort(uint32_t lcid, uint32_t lctype, uint16_t* out, bool throwOnError) {
    uint32_t value = 0;
    const uint32_t error = korutils::GetLocaleInfoNumber(lcid, lctype, value, throwOnError);
    if (error == 0 && out) *out = static_cast<uint16_t>(value);
    return error;
}

std::string LocaleYearMonthFormat(uint32_t lcid, DateNotation notation, bool throwOnError) {
    std::string picture;
    ReadText(lcid, winapi::LOCALE_SYEARMONTH, picture, throwOnError);
    return PictureToNotation(notation, picture);
}

std::string LocaleDateFormat(uint32_t lcid, bool shortFormat, DateNotation notation, bool throwOnError) {
    std::string picture;
    ReadText(lcid, shortFormat ? winapi::LOCALE_SSHORTDATE : winapi::LOCALE_SLONGDATE, picture, throwOnError);
    return PictureToNotation(notation, picture);
}

// Both forms start from the locale's long time picture; the short one is made by trimming the
// seconds together with the separator before them. For "HH:mm:ss" and the separator ":", the text
// to trim is ":ss".
std::string LocaleTimeFormat(uint32_t lcid, bool shortFormat, DateNotation notation, bool throwOnError) {
    std::string picture;
    ReadText(lcid, winapi::LOCALE_STIMEFORMAT, picture, throwOnError);
    if (shortFormat) {
        std::string separator;
        ReadText(lcid, winapi::LOCALE_STIME, separator, throwOnError);
        // "ss" is tested first because a search for "s" would also succeed on it, and then only
        // one of the two letters would be asked for. A picture without seconds stays as it is.
        if (picture.find("ss") != std::string::npos)
            picture = korutils::TrimText(picture, separator + "ss");
        else if (picture.find('s') != std::string::npos)
            picture = korutils::TrimText(picture, separator + "s");
    }
    return PictureToNotation(notation, picture);
}

// Overwrites the record in place and returns the same reference. The name is replaced only when
// the lookup yields one, so an earlier name is not blanked.
LocaleInfoRec& FillLocaleInfo(LocaleInfoRec& record, uint32_t lcid, bool throwOnError) {
    std::string name = korutils::LocaleAbbrevName(lcid, false, throwOnError);
    if (!name.empty()) record.localeName = name;
    // Windows numbers the day name constants consecutively from Monday, as it does the month names
    // from January, so adding the index gives the record's Monday-first order.
    for (uint32_t i = 0; i < 7; ++i) {
        ReadText(lcid, winapi::LOCALE_SABBREVDAYNAME1 + i, record.shortDayNames[i], throwOnError);
    }
    for (uint32_t i = 0; i < 7; ++i) ReadText(lcid, winapi::LOCALE_SDAYNAME1 + i, record.longDayNames[i], throwOnError);
    for (uint32_t i = 0; i < 12; ++i) {
        ReadText(lcid, winapi::LOCALE_SABBREVMONTHNAME1 + i, record.shortMonthNames[i], throwOnError);
    }
    for (uint32_t i = 0; i < 12; ++i) {
        ReadText(lcid, winapi::LOCALE_SMONTHNAME1 + i, record.longMonthNames[i], throwOnError);
    }
    ReadText(lcid, winapi::LOCALE_S1159, record.designators[0], throwOnError);
    ReadText(lcid, winapi::LOCALE_S2359, record.designators[1], throwOnError);
    // Needs the designators read just above. A locale without AM/PM texts yields empty strings
    // here, since substr(0, 1) accepts an empty string.
    for (size_t i = 0; i < 2; ++i) record.oneLetterDesignators[i] = record.designators[i].substr(0, 1);
    bool precedes = false;
    if (GetLocaleInfoBool(lcid, winapi::LOCALE_ITIMEMARKPOSN, &precedes, throwOnError) == 0)
        record.designatorPrecedes = precedes ? 1 : 0;
    uint16_t firstDay = 0;
    // Windows counts from 0 for Monday to 6 for Sunday, the record from 1 to 7, hence the + 1.
    // This lookup does not raise even when throwOnError is set; on failure the record keeps the
    // day it had.
    if (GetLocaleInfoShort(lcid, winapi::LOCALE_IFIRSTDAYOFWEEK, &firstDay, false) == 0)
        record.firstDayOfWeek = static_cast<uint16_t>(firstDay + 1);
    ReadText(lcid, winapi::LOCALE_SDATE, record.dateSeparator, throwOnError);
    ReadText(lcid, winapi::LOCALE_STIME, record.timeSeparator, throwOnError);
    record.yearMonth[0] = LocaleYearMonthFormat(lcid, kNotationPicture, throwOnError);
    record.yearMonth[1] = LocaleYearMonthFormat(lcid, kNotationStrftime, throwOnError);
    record.shortDate[0] = LocaleDateFormat(lcid, true, kNotationPicture, throwOnError);
    record.shortDate[1] = LocaleDateFormat(lcid, true, kNotationStrftime, throwOnError);
    record.longDate[0] = LocaleDateFormat(lcid, false, kNotationPicture, throwOnError);
    record.longDate[1] = LocaleDateFormat(lcid, false, kNotationStrftime, throwOnError);
    record.longTime[0] = LocaleTimeFormat(lcid, false, kNotationPicture, throwOnError);
    record.longTime[1] = LocaleTimeFormat(lcid, false, kNotationStrftime, throwOnError);
    record.shortTime[0] = LocaleTimeFormat(lcid, true, kNotationPicture, throwOnError);
    record.shortTime[1] = LocaleTimeFormat(lcid, true, kNotationStrftime, throwOnError);
    return record;
}

// ---- time zone

namespace {

std::string ZoneName(const winapi::WCHAR (&name)[32]) {
    std::u16string text;
    // The name array has a fixed size, so the index bound is checked before the character is read
    // and the loop stops at 32 even without a terminating zero.
    for (size_t i = 0; i < 32 && name[i] != 0; ++i) text += name[i];
    return korutils::WideToAnsi(text, false);
}

}  // namespace

// The record is changed only after Windows has answered; on failure it keeps its old contents,
// including the loaded flag.
bool LoadTimeZone(TimeZoneRec& record, bool throwOnError) {
    winapi::TIME_ZONE_INFORMATION info{};
    if (winapi::GetTimeZoneInformation(&info) == winapi::TIME_ZONE_ID_INVALID) {
        if (throwOnError) RaiseLastError(kLineLoadTimeZone);
        return false;
    }
    int32_t bias = info.Bias;
    // StandardBias has a meaning only when the zone has a changeover to standard time, and month 0
    // says it has none. For a zone with Bias -60, StandardBias 0 and DaylightBias -60, the record
    // holds -60 and -60, so daylight time is 120 minutes ahead of UTC.
    if (info.StandardDate.wMonth != 0) bias += info.StandardBias;
    record.bias = static_cast<int16_t>(bias);
    record.daylightBias = static_cast<int16_t>(info.DaylightBias);
    record.loaded = 1;
    record.standardName = ZoneName(info.StandardName);
    record.daylightName = ZoneName(info.DaylightName);
    return true;
}

// A true result means that Windows answered, not that a period exists: without changeover rules,
// or for a year outside 1..9999, both outputs receive default-constructed values. The zone's
// current rules are applied to whatever year is asked for. Either output may be null.
bool GetDstTransitions(uint16_t year, KorDateTimeDataType* start, KorDateTimeDataType* end, bool throwOnError) {
    winapi::TIME_ZONE_INFORMATION info{};
    if (winapi::GetTimeZoneInformation(&info) == winapi::TIME_ZONE_ID_INVALID) {
        if (throwOnError) RaiseLastError(kLineTransitions);
        return false;
    }
    KorDateTimeDataType begins, ends;
    // The month check is also a precondition of TransitionRuleToDate, whose SetDate call raises on
    // month 0.
    if (info.DaylightDate.wMonth != 0 && info.StandardDate.wMonth != 0 && year >= 1 && year <= 9999) {
        TransitionRuleToDate(&begins, year, info.DaylightDate);
        TransitionRuleToDate(&ends, year, info.StandardDate);
    }
    if (start) *start = begins;
    if (end) *end = ends;
    return true;
}

// Turns a rule such as "last Sunday of October" into a date. In the rule, wDay is not a day of the
// month but the occurrence of the weekday, 1 to 5, with 5 meaning the last one.
void TransitionRuleToDate(KorDateTimeDataType* out, uint16_t year, const SYSTEMTIME& rule) {
    KorDateTimeDataType r;
    const int16_t y = static_cast<int16_t>(year), month = static_cast<int16_t>(rule.wMonth);
    // The record is first set to the 1st of the month because the weekday computed below must be
    // that of the 1st; the real day replaces it at the end.
    SetDate(r, y, month, 1, true, true);
    SetTime(r, static_cast<int16_t>(rule.wHour), static_cast<int16_t>(rule.wMinute),
            static_cast<int16_t>(rule.wSecond), true, true);
    const int32_t firstWeekday = DayOfWeekSunday(r) - 1;  // 0 = Sunday
    const int32_t occurrence = rule.wDay < 1 ? 1 : (rule.wDay > 5 ? 5 : rule.wDay);
    // The modulo term is the distance from the 1st to the first wanted weekday. For the last
    // Sunday of October 2024, the 1st is a Tuesday (2), so (0 - 2 + 7) % 7 = 5 and the day is 1 +
    // 5 + 28 = 34. The loop below brings this back to 27, which is how occurrence 5 comes to mean
    // the last one.
    int32_t day = 1 + (static_cast<int32_t>(rule.wDayOfWeek % 7) - firstWeekday + 7) % 7 + (occurrence - 1) * 7;
    while (day > DaysInMonth(y, month)) day -= 7;
    SetPackedLow(&r.date, static_cast<int16_t>(day));
    if (out) *out = r;
}

// ---- record conversions

SYSTEMTIME DateTimeToSystemTime(const KorDateTimeDataType& value) {
    // Zero initialisation matters for the weekday and the milliseconds, which the packed record
    // does not supply. The other fields come from the packed parts: 20240229 gives year 2024,
    // month 2, day 29.
    SYSTEMTIME st{};
    st.wYear = static_cast<winapi::WORD>(PackedHigh(&value.date));
    st.wMonth = static_cast<winapi::WORD>(PackedMiddle(&value.date));
    st.wDay = static_cast<winapi::WORD>(PackedLow(&value.date));
    st.wHour = static_cast<winapi::WORD>(PackedHigh(&value.time));
    st.wMinute = static_cast<winapi::WORD>(PackedMiddle(&value.time));
    st.wSecond = static_cast<winapi::WORD>(PackedLow(&value.time));
    return st;
}

// Copies the parts without checking them; the weekday and the milliseconds are dropped.
KorDateTimeDataType SystemTimeToDateTime(const SYSTEMTIME& st) {
    KorDateTimeDataType r;
    SetPackedHigh(&r.date, static_cast<int16_t>(st.wYear));
    SetPackedMiddle(&r.date, static_cast<int16_t>(st.wMonth));
    SetPackedLow(&r.date, static_cast<int16_t>(st.wDay));
    SetPackedHigh(&r.time, static_cast<int16_t>(st.wHour));
    SetPackedMiddle(&r.time, static_cast<int16_t>(st.wMinute));
    SetPackedLow(&r.time, static_cast<int16_t>(st.wSecond));
    return r;
}

// Times before 1970 work through unsigned wrap-around: for t = -1 the sum is 116444735990000000,
// exactly one second below the epoch value.
void TimeTToFileTime(int64_t t, FILETIME* out) {
    if (out == nullptr) return;
    const uint64_t ticks = static_cast<uint64_t>(t) * kTicksPerSecond + kUnixEpochTicks;  // wraps, never UB
    out->dwLowDateTime = static_cast<winapi::DWORD>(ticks & 0xFFFFFFFFu);
    out->dwHighDateTime = static_cast<winapi::DWORD>(ticks >> 32);
}

// Fractions of a second are cut toward zero on both sides of 1970, so half a second before the
// epoch gives 0, not -1. Earlier times are subtracted the other way round and then negated,
// because the unsigned difference would wrap.
void FileTimeToTimeT(const FILETIME& ft, int64_t* out) {
    if (out == nullptr) return;
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    const uint64_t ticks = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
    *out = ticks >= kUnixEpochTicks ? static_cast<int64_t>((ticks - kUnixEpochTicks) / kTicksPerSecond)
                                    : -static_cast<int64_t>((kUnixEpochTicks - ticks) / kTicksPerSecond);
}

// The result is in UTC. A time before 1601 wraps to a huge tick count in TimeTToFileTime, which
// FileTimeToSystemTime rejects, so it ends in the failure branch.
bool TimeTToSystemTime(int64_t t, SYSTEMTIME* out, bool throwOnError) {
    FILETIME ft{};
    TimeTToFileTime(t, &ft);
    if (!winapi::FileTimeToSystemTime(&ft, out)) {
        if (throwOnError) RaiseLastError(kLineTimeTToSystemTime);
        return false;
    }
    return true;
}

// Reads the parts as UTC. Windows refuses impossible dates such as 30 February and years before
// 1601; the output then stays untouched.
bool SystemTimeToTimeT(const SYSTEMTIME& st, int64_t* out, bool throwOnError) {
    FILETIME ft{};
    if (!winapi::SystemTimeToFileTime(&st, &ft)) {
        if (throwOnError) RaiseLastError(kLineSystemTimeToTimeT);
        return false;
    }
    FileTimeToTimeT(ft, out);
    return true;
}

}  // namespace korDate
