// Locales: a fixed installed set (de-DE, en-US, hu-HU, en-GB) with hand-written data, the user default
// from the environment and the system default en-US. No ICU: the answers never depend on installed data.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "winapi/types.h"

namespace winapi {

inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

inline constexpr LCTYPE LOCALE_NOUSEROVERRIDE = 0x80000000;
inline constexpr LCTYPE LOCALE_USE_CP_ACP = 0x40000000;
inline constexpr LCTYPE LOCALE_RETURN_NUMBER = 0x20000000;

inline constexpr LCTYPE LOCALE_SABBREVLANGNAME = 0x0003;
inline constexpr LCTYPE LOCALE_SDECIMAL = 0x000E;
inline constexpr LCTYPE LOCALE_STHOUSAND = 0x000F;
inline constexpr LCTYPE LOCALE_SGROUPING = 0x0010;
inline constexpr LCTYPE LOCALE_SMONDECIMALSEP = 0x0016;
inline constexpr LCTYPE LOCALE_SMONTHOUSANDSEP = 0x0017;
inline constexpr LCTYPE LOCALE_SMONGROUPING = 0x0018;
inline constexpr LCTYPE LOCALE_SDATE = 0x001D;
inline constexpr LCTYPE LOCALE_STIME = 0x001E;
inline constexpr LCTYPE LOCALE_SSHORTDATE = 0x001F;
inline constexpr LCTYPE LOCALE_SLONGDATE = 0x0020;
inline constexpr LCTYPE LOCALE_S1159 = 0x0028;
inline constexpr LCTYPE LOCALE_S2359 = 0x0029;
inline constexpr LCTYPE LOCALE_SDAYNAME1 = 0x002A;  // Monday; ..7 = 0x0030 Sunday
inline constexpr LCTYPE LOCALE_SDAYNAME7 = 0x0030;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME1 = 0x0031;
inline constexpr LCTYPE LOCALE_SABBREVDAYNAME7 = 0x0037;
inline constexpr LCTYPE LOCALE_SMONTHNAME1 = 0x0038;
inline constexpr LCTYPE LOCALE_SMONTHNAME12 = 0x0043;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME1 = 0x0044;
inline constexpr LCTYPE LOCALE_SABBREVMONTHNAME12 = 0x004F;
inline constexpr LCTYPE LOCALE_SPOSITIVESIGN = 0x0050;
inline constexpr LCTYPE LOCALE_SNEGATIVESIGN = 0x0051;
inline constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x0059;
inline constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x005A;
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x1001;
inline constexpr LCTYPE LOCALE_SENGCOUNTRY = 0x1002;
inline constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;
inline constexpr LCTYPE LOCALE_IDEFAULTANSICODEPAGE = 0x1004;
inline constexpr LCTYPE LOCALE_ITIMEMARKPOSN = 0x1005;
inline constexpr LCTYPE LOCALE_SYEARMONTH = 0x1006;
inline constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x100C;

inline constexpr DWORD LCID_INSTALLED = 1;
inline constexpr DWORD LCID_SUPPORTED = 2;
inline constexpr DWORD LCID_ALTERNATE_SORTS = 4;

using LOCALE_ENUMPROCA = BOOL (*)(char* lcidText);

// Answers the count with the NUL (4 for LOCALE_RETURN_NUMBER); 0 with 87, 122 or 1004.
int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int dataSize);
// Calls `proc` with "0000040E"-style texts in ascending LCID order; no lock is held meanwhile.
BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA proc, DWORD flags);

LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetThreadLocale();

// One installed locale: its LCID, its text values (UTF-8; GetLocaleInfoA answers them in the ANSI code
// page, "?" for a character without a place there) and its number values. A number type read without
// LOCALE_RETURN_NUMBER gives its decimal text.
struct LocaleData {
    LCID lcid = 0;
    std::map<LCTYPE, std::string> texts;
    std::map<LCTYPE, uint32_t> numbers;
};

// The built-in data of the four installed locales.
const LocaleData& LocaleDeDe();
const LocaleData& LocaleEnUs();
const LocaleData& LocaleHuHu();
const LocaleData& LocaleEnGb();

class LocaleService {
public:
    virtual ~LocaleService() = default;
    // The installed locales in ascending LCID order.
    virtual const std::vector<LocaleData>& Installed() const = 0;
    virtual LCID UserDefault() const = 0;
    virtual LCID SystemDefault() const = 0;
};

LocaleService& Locales();
LocaleService* SetService(LocaleService* service);  // nullptr: production

// The user default a locale environment gives: the first non-empty of lcAll, lcMessages, lang, in the
// form language[_territory][.codeset][@modifier], looked up in `set`; anything else gives 0x0409.
LCID UserDefaultFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang,
                                const std::vector<LocaleData>& set);

}  // namespace winapi

namespace winapi::locale {
inline constexpr std::array<DWORD, 3> kCodesSet{87, 122, 1004};
}  // namespace winapi::locale
