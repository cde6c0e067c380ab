// Locales: four installed locales with fixed data, the defaults from the environment, GetLocaleInfoA
// and EnumSystemLocalesA.
#include "winapi/locale.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "winapi/codepage.h"
#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"

namespace winapi {

namespace {

// A UTF-8 value in the ANSI code page; a character without a place there becomes "?".
std::string ToAnsi(const std::string& utf8) {
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    // Multi-byte UTF-8 sequences use only bytes from 0x80 up, so text without such a byte is the
    // same in the code page and can be returned as it is.
    if (ascii) return utf8;  // no code-page work at all, so answers before main stay cheap
    // The page is the process's ANSI code page, not the ansiCodePage of the locale asked about.
    // Under 1252 the Hungarian "hétfő" keeps its é, but ő has no place there and becomes "?".
    const SingleBytePage* page = CodePages().Page(CodePages().AnsiCodePage());
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
    while (*p) {
        uint32_t cp = *p;
        int extra = 0;
        // The lead byte gives the number of continuation bytes and keeps only its payload bits.
        // For "ä" (C3 A4), 0xC3 leaves 0x03 with one byte to follow, and the loop below makes
        // (0x03 << 6) | 0x24 = 0xE4.
        if (cp >= 0xF0) {
            cp &= 0x07;
            extra = 3;
        } else if (cp >= 0xE0) {
            cp &= 0x0F;
            extra = 2;
        } else if (cp >= 0xC0) {
            cp &= 0x1F;
            extra = 1;
        } else if (cp >= 0x80) {
            // A continuation byte with no lead byte before it is treated as the replacement
            // character U+FFFD.
            cp = 0xFFFD;
        }
        ++p;
        // Stops at the first byte that is not a continuation byte. The terminating NUL is such a
        // byte, so a sequence cut short at the end of the string cannot carry p past it.
        for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        char byte = '?';
        // The map is keyed by char16_t, so larger code points must be kept out: U+100E4 would be
        // cut to 0x00E4 and come out as "ä" instead of "?".
        if (page != nullptr && cp <= 0xFFFF) {
            auto it = page->fromWide.find(static_cast<char16_t>(cp));
            if (it != page->fromWide.end()) byte = static_cast<char>(it->second);
        }
        out += byte;
    }
    return out;
}

struct Names {
    const char* days[7];         // Monday first
    const char* abbrevDays[7];
    const char* months[12];
    const char* abbrevMonths[12];
};

// Shared only by the en-US entry; British English has its own table because it abbreviates
// September as "Sept".
const Names kEnglish = {
    {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
    {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
};

// One row of the built-in table, from which Build makes a LocaleData. Build assigns the pointers
// to strings, so none may be null; an empty value is written as "". The texts are UTF-8 and are
// converted only when GetLocaleInfoA returns them.
struct Spec {
    LCID lcid;
    const char* abbrev;
    const char* iso639;
    const char* iso3166;
    const char* language;
    const char* country;
    const char* decimal;
    const char* thousand;
    const char* dateSep;
    const char* shortDate;
    const char* longDate;
    const char* am;
    const char* pm;
    const char* timeFormat;
    const char* yearMonth;
    // Only reported to callers as LOCALE_IDEFAULTANSICODEPAGE; it does not steer the conversion in
    // ToAnsi.
    uint32_t ansiCodePage;
    // Counted from Monday = 0, in step with Names::days, so the 6 of en-US is Sunday.
    uint32_t firstDayOfWeek;
    const Names* names;
};

// Spreads a row over two maps keyed by LCTYPE: texts and numbers. The map a type is put in decides
// whether GetLocaleInfoA accepts LOCALE_RETURN_NUMBER for it. Money separators and grouping repeat
// the plain number ones.
LocaleData Build(const Spec& s) {
    LocaleData d;
    d.lcid = s.lcid;
    auto& t = d.texts;
    t[LOCALE_SABBREVLANGNAME] = s.abbrev;
    t[LOCALE_SDECIMAL] = s.decimal;
    t[LOCALE_STHOUSAND] = s.thousand;
    t[LOCALE_SGROUPING] = "3;0";
    t[LOCALE_SMONDECIMALSEP] = s.decimal;
    t[LOCALE_SMONTHOUSANDSEP] = s.thousand;
    t[LOCALE_SMONGROUPING] = "3;0";
    t[LOCALE_SDATE] = s.dateSep;
    t[LOCALE_STIME] = ":";
    t[LOCALE_SSHORTDATE] = s.shortDate;
    t[LOCALE_SLONGDATE] = s.longDate;
    t[LOCALE_S1159] = s.am;
    t[LOCALE_S2359] = s.pm;
    // Relies on the day and month constants having consecutive values, so that LOCALE_SDAYNAME1 +
    // 6 is the type for Sunday.
    for (int i = 0; i < 7; ++i) {
        t[LOCALE_SDAYNAME1 + i] = s.names->days[i];
        t[LOCALE_SABBREVDAYNAME1 + i] = s.names->abbrevDays[i];
    }
    for (int i = 0; i < 12; ++i) {
        t[LOCALE_SMONTHNAME1 + i] = s.names->months[i];
        t[LOCALE_SABBREVMONTHNAME1 + i] = s.names->abbrevMonths[i];
    }
    // Stored although empty: a type that is absent from the map is an error in GetLocaleInfoA,
    // while an empty text is a valid answer of length 1.
    t[LOCALE_SPOSITIVESIGN] = "";
    t[LOCALE_SNEGATIVESIGN] = "-";
    t[LOCALE_SISO639LANGNAME] = s.iso639;
    t[LOCALE_SISO3166CTRYNAME] = s.iso3166;
    t[LOCALE_SENGLANGUAGE] = s.language;
    t[LOCALE_SENGCOUNTRY] = s.country;
    t[LOCALE_STIMEFORMAT] = s.timeFormat;
    t[LOCALE_SYEARMONTH] = s.yearMonth;
    d.numbers[LOCALE_IDEFAULTANSICODEPAGE] = s.ansiCodePage;
    d.numbers[LOCALE_ITIMEMARKPOSN] = 0;
    d.numbers[LOCALE_IFIRSTDAYOFWEEK] = s.firstDayOfWeek;
    return d;
}

// Builds all the locales on the first call, under the thread-safe initialization of a local
// static, and never frees them, so the references stay valid even during program exit. The index
// is not checked and must be 0 to 3.
const LocaleData& BuiltIn(int which) {
    static const std::vector<LocaleData>* all = [] {
        static const Names german = {
            {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
            {"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."},
            {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
             "November", "Dezember"},
            {"Jan.", "Feb.", "März", "Apr.", "Mai", "Juni", "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."},
        };
        static const Names hungarian = {
            {"hétfő", "kedd", "szerda", "csütörtök", "péntek", "szombat", "vasárnap"},
            {"H", "K", "Sze", "Cs", "P", "Szo", "V"},
            {"január", "február", "március", "április", "május", "június", "július", "augusztus", "szeptember",
             "október", "november", "december"},
            {"jan.", "febr.", "márc.", "ápr.", "máj.", "jún.", "júl.", "aug.", "szept.", "okt.", "nov.", "dec."},
        };
        static const Names britishEnglish = {
            {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
            {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
            {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
             "November", "December"},
            {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"},
        };
        // The row order is the index used by LocaleDeDe, LocaleEnUs, LocaleHuHu and LocaleEnGb; a
        // row inserted in the middle would shift what they return.
        const Spec specs[] = {
            {0x0407, "DEU", "de", "DE", "German", "Germany", ",", ".", ".", "dd.MM.yy", "dddd, d. MMMM yyyy", "AM",
             "PM", "HH:mm:ss", "MMMM yyyy", 1252, 0, &german},
            {0x0409, "ENU", "en", "US", "English", "United States", ".", ",", "/", "M/d/yy", "dddd, MMMM d, yyyy",
             "AM", "PM", "h:mm:ss tt", "MMMM yyyy", 1252, 6, &kEnglish},
            {0x040E, "HUN", "hu", "HU", "Hungarian", "Hungary", ",", "\u00A0", ". ", "yyyy. MM. dd.",
             "yyyy. MMMM d., dddd", "de.", "du.", "H:mm:ss", "yyyy. MMMM", 1250, 0, &hungarian},
            {0x0809, "ENG", "en", "GB", "English", "United Kingdom", ".", ",", "/", "dd/MM/yyyy", "dddd d MMMM yyyy",
             "am", "pm", "HH:mm:ss", "MMMM yyyy", 1252, 0, &britishEnglish},
        };
        auto* v = new std::vector<LocaleData>;
        for (const Spec& s : specs) v->push_back(Build(s));
        return v;
    }();
    return (*all)[static_cast<size_t>(which)];
}

// The sizes are compared first because a string_view need not end in NUL; strncasecmp then stays
// within both.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Returns nullptr for a type without a text, which callers must tell apart from a pointer to an
// empty string. The pointer lives as long as the LocaleData.
const std::string* Text(const LocaleData& d, LCTYPE type) {
    auto it = d.texts.find(type);
    return it == d.texts.end() ? nullptr : &it->second;
}

// The service used while no other is set: the built-in locales, with the user default taken from
// the environment.
class ProductionLocales : public LocaleService {
public:
    // Listed by ascending LCID. The order matters twice: EnumSystemLocalesA reports it, and a bare
    // language in the environment picks the first match, so "en" gives 0x0409 and not 0x0809.
    const std::vector<LocaleData>& Installed() const override {
        static const std::vector<LocaleData>* set =
            new std::vector<LocaleData>{LocaleDeDe(), LocaleEnUs(), LocaleHuHu(), LocaleEnGb()};
        return *set;
    }
    LCID UserDefault() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Zero means not read yet. With this set the lookup returns 0x0409 or an installed LCID,
        // never 0, so the result is kept until Forget. Installed does not take mutex_, so calling
        // it under the lock cannot deadlock.
        if (userDefault_ == 0)
            userDefault_ = UserDefaultFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                                      std::getenv("LANG"), Installed());
        return userDefault_;
    }
    LCID SystemDefault() const override { return 0x0409; }
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        userDefault_ = 0;
    }

private:
    mutable std::mutex mutex_;
    mutable LCID userDefault_ = 0;  // read once, on first use
};

// Never deleted, so code that runs during static destruction can still ask for locales.
ProductionLocales& Production() {
    static ProductionLocales* service = new ProductionLocales;
    return *service;
}

// The replacement service, or null for the production one. The pointer is atomic, but it does not
// own the service: whoever sets one must keep it alive while others may use it.
std::atomic<LocaleService*>& Current() {
    static std::atomic<LocaleService*> current{nullptr};
    return current;
}

// The locale an LCID names (the two pseudo-LCIDs included), or nullptr.
const LocaleData* Resolve(const LocaleService& s, LCID lcid) {
    if (lcid == LOCALE_USER_DEFAULT) lcid = s.UserDefault();
    else if (lcid == LOCALE_SYSTEM_DEFAULT) lcid = s.SystemDefault();
    // A default LCID that is not in the installed set also ends in nullptr. The result points into
    // the service's vector and must not outlive the service.
    for (const LocaleData& d : s.Installed())
        if (d.lcid == lcid) return &d;
    return nullptr;
}

}  // namespace

const LocaleData& LocaleDeDe() { return BuiltIn(0); }
const LocaleData& LocaleEnUs() { return BuiltIn(1); }
const LocaleData& LocaleHuHu() { return BuiltIn(2); }
const LocaleData& LocaleEnGb() { return BuiltIn(3); }

LocaleService& Locales() {
    LocaleService* s = Current().load();
    return s ? *s : Production();
}

// Returns the service in force before, never null, so that the caller can hand it back later.
// Passing null selects the production service.
LocaleService* SetService(LocaleService* service) {
    LocaleService* previous = Current().exchange(service);
    return previous ? previous : &Production();
}

// Acts on the production service even while another one is set; the next UserDefault call there
// reads the variables again.
void RereadLocaleEnvironment() { Production().Forget(); }

LCID UserDefaultFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang,
                                const std::vector<LocaleData>& set) {
    const LCID fallback = 0x0409;
    const char* value = nullptr;
    // The first variable that is set and not empty wins, even if it names an unknown locale; an
    // empty one counts as unset.
    for (const char* v : {lcAll, lcMessages, lang})
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    if (value == nullptr) return fallback;
    std::string_view name(value);
    // Splits names of the form language_TERRITORY.charset@modifier. "en_GB.UTF-8" gives "en" and
    // "GB"; "de@euro" gives "de" and no territory, as only "_" introduces one.
    size_t end = name.find_first_of("_.@");
    std::string_view language = name.substr(0, end);
    std::string_view territory;
    if (end != std::string_view::npos && name[end] == '_') {
        std::string_view rest = name.substr(end + 1);
        territory = rest.substr(0, rest.find_first_of(".@"));
    }
    // The charset is already cut off, so "C.UTF-8" ends here too.
    if (language.empty() || language == "C" || language == "POSIX") return fallback;
    for (const LocaleData& d : set) {
        const std::string* iso639 = Text(d, LOCALE_SISO639LANGNAME);
        if (iso639 == nullptr || !EqualNoCase(*iso639, language)) continue;
        // Without a territory the first locale of the language is taken. With one, both must
        // match: "de_AT" finds no row and falls back to 0x0409, not to German.
        if (territory.empty()) return d.lcid;
        const std::string* iso3166 = Text(d, LOCALE_SISO3166CTRYNAME);
        if (iso3166 != nullptr && EqualNoCase(*iso3166, territory)) return d.lcid;
    }
    return fallback;
}

LCID GetUserDefaultLCID() { return Locales().UserDefault(); }
LCID GetSystemDefaultLCID() { return Locales().SystemDefault(); }
// A LANGID is the low 16 bits of an LCID; the sort order above them is dropped.
LANGID GetUserDefaultLangID() { return static_cast<LANGID>(GetUserDefaultLCID() & 0xFFFF); }
LANGID GetSystemDefaultLangID() { return static_cast<LANGID>(GetSystemDefaultLCID() & 0xFFFF); }
// There is no locale per thread; each thread gets the user default.
LCID GetThreadLocale() { return GetUserDefaultLCID(); }

int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int dataSize) {
    if (fault::Fails("GetLocaleInfoA", uint64_t{locale})) return 0;
    // A null buffer is accepted only with size 0, which asks for the size needed.
    if (dataSize < 0 || (data == nullptr && dataSize > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LocaleService& s = Locales();
    const LocaleData* d = Resolve(s, locale);
    if (d == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    // The modifier flags are stripped before the lookup, as the maps are keyed by the bare type.
    // Of the three only LOCALE_RETURN_NUMBER changes the answer.
    const LCTYPE base = type & ~(LOCALE_RETURN_NUMBER | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP);
    auto number = d->numbers.find(base);
    if (asNumber) {
        if (number == d->numbers.end()) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // In number form the sizes count bytes of the DWORD written to the buffer, with no
        // terminating NUL.
        if (dataSize == 0) return 4;
        if (dataSize < 4) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        uint32_t v = number->second;
        // Written low byte first whatever the host's byte order: 1252 is 0x04E4 and gives E4 04 00
        // 00. Copying bytes also leaves the caller's buffer free of alignment needs.
        unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::memcpy(data, bytes, 4);
        return 4;
    }
    std::string value;
    if (const std::string* text = Text(*d, base)) {
        value = ToAnsi(*text);
    } else if (number != d->numbers.end()) {
        value = std::to_string(number->second);
    } else {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // Measured after conversion, since "ä" takes two bytes in UTF-8 but one in the code page. The
    // count includes the NUL, so "Mon" needs 4; a smaller buffer is left untouched.
    int needed = static_cast<int>(value.size()) + 1;
    if (dataSize == 0) return needed;
    if (dataSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, value.c_str(), static_cast<size_t>(needed));
    return needed;
}

BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA proc, DWORD flags) {
    if (fault::Fails("EnumSystemLocalesA", uint64_t{flags})) return FALSE;
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The flags must equal one of the three values; a combination of them is rejected.
    if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED && flags != LCID_ALTERNATE_SORTS) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    // No locale here has an alternate sort, so the enumeration succeeds without calling proc.
    if (flags == LCID_ALTERNATE_SORTS) return TRUE;
    // The LCIDs are copied first, so the loop holds no reference into the service while the
    // callback runs.
    std::vector<LCID> ids;
    for (const LocaleData& d : Locales().Installed()) ids.push_back(d.lcid);
    for (LCID id : ids) {  // no lock held: the callback reads locale information
        // Filled anew for each call with eight hex digits, such as "00000407"; the callback must
        // copy the text if it wants to keep it.
        char text[16];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(id));
        // A callback that returns FALSE ends the enumeration early, which still counts as success.
        if (!proc(text)) break;
    }
    return TRUE;
}

// ---- test seam

class ScopedLocaleSet::Fixed : public LocaleService {
public:
    Fixed(std::vector<LocaleData> set, LCID user) : set_(std::move(set)), user_(user) {
        // Sorted by LCID like the production set, so enumeration order does not depend on how the
        // caller listed the locales. The stable sort keeps duplicates in the given order, and
        // Resolve finds the first.
        std::stable_sort(set_.begin(), set_.end(), [](const LocaleData& a, const LocaleData& b) { return a.lcid < b.lcid; });
    }
    const std::vector<LocaleData>& Installed() const override { return set_; }
    LCID UserDefault() const override { return user_; }
    LCID SystemDefault() const override { return 0x0409; }

private:
    std::vector<LocaleData> set_;
    LCID user_;
};

// previous_ is initialized from fixed_, so the class must declare fixed_ first. Once SetService
// has run, the whole process sees the new set, not just this thread.
ScopedLocaleSet::ScopedLocaleSet(std::vector<LocaleData> set, LCID userDefault)
    : fixed_(std::make_unique<Fixed>(std::move(set), userDefault)), previous_(SetService(fixed_.get())) {}

// The old service is put back before the members are destroyed, so Current never points at a freed
// Fixed. Nested scopes must end in reverse order, or a service that is already gone would be
// restored.
ScopedLocaleSet::~ScopedLocaleSet() { SetService(previous_); }

}  // namespace winapi
