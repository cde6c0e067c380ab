/*
 * Checks the locale calls against fixed tables: value lookup with its buffer rules, enumeration,
 * and the choice of the user's default locale. Lookups mostly go through Info, which turns the
 * counted answer into a string that is easy to compare. Texts pass through the ANSI code page on
 * their way out, so some tests install another CodePageService by scope to see the bytes change.
 * Enumeration reports through a plain callback, which is why its results and stop limit live in
 * globals that must be reset before a run.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winapi/codepage.h"
#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/locale.h"
#include "winapi/testing.h"

using namespace winapi;

namespace {

std::string Info(LCID lcid, LCTYPE type) {
    char buffer[128];
    int n = GetLocaleInfoA(lcid, type, buffer, sizeof buffer);
    // The answer counts the NUL, so one is taken off. An empty value gives n = 1 and an empty
    // string, which stays distinct from a failure.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n - 1)) : std::string("<fail>");
}

}  // namespace

TEST(Locales, GetLocaleInfoTable) {
    struct Case {
        LCID lcid;
        LCTYPE type;
        int size;      // buffer size passed
        int answer;
        DWORD error;   // 99: unchanged
        std::string text;
    };
    // ENU takes four bytes with its NUL: size 4 fits, size 3 fails, and size 0 only asks for the
    // 4. An empty value such as the positive sign still answers 1. Flags that do not alter the
    // text, such as LOCALE_NOUSEROVERRIDE, are accepted along with the type.
    const Case cases[] = {
        {0x0409, LOCALE_SABBREVLANGNAME, 0, 4, 99, ""},                 // size query counts the NUL
        {0x0409, LOCALE_SABBREVLANGNAME, 4, 4, 99, "ENU"},
        {0x0409, LOCALE_SABBREVLANGNAME, 3, 0, ERROR_INSUFFICIENT_BUFFER, ""},
        {0x0409, LOCALE_SDECIMAL, 2, 2, 99, "."},
        {0x040E, LOCALE_STHOUSAND, 2, 2, 99, "\xA0"},
        {0x040E, LOCALE_SDAYNAME1, 20, 6, 99, "h\xE9tf\xF5"},
        {0x0409, LOCALE_SENGCOUNTRY, 0, 14, 99, ""},
        {0x0809, LOCALE_SENGCOUNTRY, 40, 15, 99, "United Kingdom"},
        {0x0407, LOCALE_SGROUPING, 40, 4, 99, "3;0"},
        {0x040E, LOCALE_IDEFAULTANSICODEPAGE, 40, 5, 99, "1250"},       // number type as text
        {0x0409, LOCALE_SPOSITIVESIGN, 40, 1, 99, ""},
        {0x0409, LOCALE_SNEGATIVESIGN | LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP, 40, 2, 99, "-"},
        {0x0800, LOCALE_SABBREVLANGNAME, 40, 4, 99, "ENU"},
        {0x0410, LOCALE_SABBREVLANGNAME, 40, 0, ERROR_INVALID_PARAMETER, ""},  // not installed
        {0, LOCALE_SABBREVLANGNAME, 40, 0, ERROR_INVALID_PARAMETER, ""},
        {0x10409, LOCALE_SABBREVLANGNAME, 40, 0, ERROR_INVALID_PARAMETER, ""},  // sort bits
        {0x0409, 0x9999, 40, 0, ERROR_INVALID_FLAGS, ""},
        {0x0410, 0x9999, 40, 0, ERROR_INVALID_PARAMETER, ""},  // the LCID is checked before the type
        {0x0409, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, 40, 0, ERROR_INVALID_FLAGS, ""},
        {0x0409, LOCALE_SDECIMAL, -1, 0, ERROR_INVALID_PARAMETER, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The # filling shows whether a failed call wrote to the buffer, and the stored 99 shows
        // whether a successful one changed the last error.
        std::memset(buffer, '#', sizeof buffer);
        SetLastError(99);
        // Size queries and the negative size get a null pointer, so the call has to judge the size
        // before it writes.
        int n = GetLocaleInfoA(c.lcid, c.type, c.size > 0 ? buffer : nullptr, c.size);
        EXPECT_EQ(n, c.answer) << std::hex << c.lcid << " " << c.type << " " << std::dec << c.size;
        EXPECT_EQ(GetLastError(), c.error) << std::hex << c.lcid << " " << c.type;
        if (n > 0 && c.size > 0) {
            EXPECT_EQ(std::string(buffer), c.text);
        }
        if (n == 0 && c.size > 0) {
            EXPECT_EQ(buffer[0], '#') << "nothing written";
        }
    }
    SetLastError(0);
    // A null buffer is fine for a size query only; with size 5 it is an invalid parameter.
    EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_SDECIMAL, nullptr, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Locales, ReturnNumber) {
    const LCTYPE type = LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER;
    unsigned char buffer[8] = {};
    SetLastError(99);
    // In number form the value takes four bytes, so the size query answers 4 and a buffer of 3 is
    // too small, however short the number would be as text.
    EXPECT_EQ(GetLocaleInfoA(0x040E, type, nullptr, 0), 4);
    EXPECT_EQ(GetLocaleInfoA(0x040E, type, reinterpret_cast<char*>(buffer), 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(99);
    EXPECT_EQ(GetLocaleInfoA(0x040E, type, reinterpret_cast<char*>(buffer), 4), 4);
    EXPECT_EQ(GetLastError(), 99u);
    // The bytes are put together with the lowest first: 1250 is 0x04E2, stored as E2 04 00 00.
    EXPECT_EQ(buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (buffer[3] << 24), 1250);
    uint32_t first = 0;
    EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER, reinterpret_cast<char*>(&first), 4),
              4);
    // Days are numbered from Monday as 0, so 6 is Sunday.
    EXPECT_EQ(first, 6u);
}

namespace {
// The production code pages with another ANSI code page.
struct AnsiPage : CodePageService {
    explicit AnsiPage(UINT acp) : acp_(acp) {}
    // This is the one answer that differs. Installed pages and their tables still come from
    // production, so the conversion under test is the real one.
    UINT AnsiCodePage() override { return acp_; }
    bool IsInstalled(UINT cp) override { return ProductionCodePages().IsInstalled(cp); }
    const SingleBytePage* Page(UINT cp) override { return ProductionCodePages().Page(cp); }
    UINT acp_;
};
}  // namespace

TEST(Locales, ValuesFollowTheAnsiCodePage) {
    AnsiPage cp1252(1252);
    Scoped<CodePageService> s(cp1252);
    EXPECT_EQ(Info(0x040E, LOCALE_SDAYNAME1), "h\xE9tf?");  // o with double acute has no place in 1252
    EXPECT_EQ(Info(0x040E, LOCALE_STHOUSAND), "\xA0");
    // Month types follow one another, so adding 2 to January's gives March.
    EXPECT_EQ(Info(0x0407, LOCALE_SMONTHNAME1 + 2), "M\xE4rz");
}

TEST(Locales, HandTableValues) {
    struct Row {
        LCID lcid;
        const char* abbrev;
        const char* iso639;
        const char* iso3166;
        const char* language;
        const char* country;
        const char* codePage;
    };
    const Row rows[] = {
        {0x0407, "DEU", "de", "DE", "German", "Germany", "1252"},
        {0x0409, "ENU", "en", "US", "English", "United States", "1252"},
        {0x040E, "HUN", "hu", "HU", "Hungarian", "Hungary", "1250"},
        {0x0809, "ENG", "en", "GB", "English", "United Kingdom", "1252"},
    };
    // The code page in force does not matter for these columns, which hold plain ASCII.
    for (const Row& r : rows) {
        EXPECT_EQ(Info(r.lcid, LOCALE_SABBREVLANGNAME), r.abbrev);
        EXPECT_EQ(Info(r.lcid, LOCALE_SISO639LANGNAME), r.iso639);
        EXPECT_EQ(Info(r.lcid, LOCALE_SISO3166CTRYNAME), r.iso3166);
        EXPECT_EQ(Info(r.lcid, LOCALE_SENGLANGUAGE), r.language);
        EXPECT_EQ(Info(r.lcid, LOCALE_SENGCOUNTRY), r.country);
        EXPECT_EQ(Info(r.lcid, LOCALE_IDEFAULTANSICODEPAGE), r.codePage);
        EXPECT_EQ(Info(r.lcid, LOCALE_SGROUPING), "3;0");
        EXPECT_EQ(Info(r.lcid, LOCALE_SMONGROUPING), "3;0");
    }
    // No value of the built-in data loses a character on its way to code page 1250.
    AnsiPage cp1250(1250);
    Scoped<CodePageService> s(cp1250);
    // A character without a place in the code page turns into a question mark, as the 1252 test
    // shows. Finding none in the four locales' texts means that nothing was lost.
    for (const LocaleData* d : {&LocaleDeDe(), &LocaleEnUs(), &LocaleHuHu(), &LocaleEnGb()})
        for (const auto& [type, text] : d->texts)
            EXPECT_EQ(Info(d->lcid, type).find('?'), std::string::npos) << d->lcid << " " << type;
    EXPECT_EQ(Info(0x0407, LOCALE_SMONTHNAME1 + 2), "M\xE4rz");
    // Day 1 is Monday, so adding 3 gives Thursday.
    EXPECT_EQ(Info(0x040E, LOCALE_SDAYNAME1 + 3), "cs\xFCt\xF6rt\xF6k");
}

namespace {
std::vector<std::string> gSeen;
// Number of entries after which Collect stops. 0 means no stop, because the size is at least 1
// when the two are compared.
int gStopAfter = 0;
BOOL Collect(char* text) {
    gSeen.push_back(text);
    // The callback may read locale information: no lock of the layer is held.
    EXPECT_NE(Info(std::stoul(text, nullptr, 16), LOCALE_SABBREVLANGNAME), "<fail>");
    return static_cast<int>(gSeen.size()) != gStopAfter;
}
}  // namespace

TEST(Locales, Enumeration) {
    gSeen.clear();
    gStopAfter = 0;
    EXPECT_TRUE(EnumSystemLocalesA(Collect, LCID_INSTALLED));
    // The LCIDs come in ascending order.
    EXPECT_EQ(gSeen, (std::vector<std::string>{"00000407", "00000409", "0000040E", "00000809"}));
    gSeen.clear();
    gStopAfter = 2;
    // Being stopped by the callback still counts as success; only the number of collected entries
    // shows it.
    EXPECT_TRUE(EnumSystemLocalesA(Collect, LCID_SUPPORTED));
    EXPECT_EQ(gSeen.size(), 2u);
    gSeen.clear();
    EXPECT_TRUE(EnumSystemLocalesA(Collect, LCID_ALTERNATE_SORTS));
    // There are no alternate sorts, so the call succeeds without reaching the callback.
    EXPECT_TRUE(gSeen.empty());
    SetLastError(0);
    EXPECT_FALSE(EnumSystemLocalesA(nullptr, LCID_INSTALLED));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(EnumSystemLocalesA(Collect, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(Locales, UserDefaultFromEnvironment) {
    const std::vector<LocaleData> set{LocaleDeDe(), LocaleEnUs(), LocaleHuHu(), LocaleEnGb()};
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LCID lcid;
    };
    // The first value that is neither null nor empty decides, in the order lcAll, lcMessages,
    // lang. The part after a dot or @ is ignored, so de_DE@euro gives 0x0407. A bare language
    // finds its locale, with en giving 0x0409. Names outside the set, such as fr_FR or en_AU, also
    // end at 0x0409.
    const Case cases[] = {
        {nullptr, nullptr, "hu_HU.UTF-8", 0x040E}, {nullptr, nullptr, "en_US.UTF-8", 0x0409},
        {nullptr, nullptr, "en_GB", 0x0809},       {nullptr, nullptr, "de_DE@euro", 0x0407},
        {nullptr, nullptr, "hu", 0x040E},          {nullptr, nullptr, "en", 0x0409},
        {nullptr, nullptr, "C", 0x0409},           {nullptr, nullptr, "C.UTF-8", 0x0409},
        {nullptr, nullptr, "POSIX", 0x0409},       {nullptr, nullptr, "fr_FR", 0x0409},
        {nullptr, nullptr, "en_AU.UTF-8", 0x0409}, {nullptr, nullptr, nullptr, 0x0409},
        {"de_DE", "hu_HU", "en_GB", 0x0407},       {"", "hu_HU", "en_GB", 0x040E},
        {"", "", "en_GB", 0x0809},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserDefaultFromEnvironment(c.lcAll, c.lcMessages, c.lang, set), c.lcid)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(Locales, InjectedSet) {
    // The set leaves out German and is not in LCID order. Lookups of 0x0407 must then fail as for
    // an unknown locale, and enumeration must still sort.
    ScopedLocaleSet set({LocaleHuHu(), LocaleEnUs(), LocaleEnGb()}, 0x040E);
    EXPECT_EQ(GetUserDefaultLCID(), 0x040Eu);
    EXPECT_EQ(GetUserDefaultLangID(), 0x040E);
    EXPECT_EQ(GetThreadLocale(), 0x040Eu);
    // The system default stays US English, whatever the user default is.
    EXPECT_EQ(GetSystemDefaultLCID(), 0x0409u);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME), "HUN");
    EXPECT_EQ(Info(0x0407, LOCALE_SABBREVLANGNAME), "<fail>");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    gSeen.clear();
    gStopAfter = 0;
    EnumSystemLocalesA(Collect, LCID_INSTALLED);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"00000409", "0000040E", "00000809"}));
}

TEST(Locales, InjectedFailure) {
    FaultPlan plan;
    // The predicate sees the LCID as decimal text, and 0x040E is 1038. Other locales keep their
    // real answers.
    FaultPlan::Fail("GetLocaleInfoA", ERROR_INVALID_FLAGS).When([](std::string_view lcid) { return lcid == "1038"; });
    EXPECT_EQ(Info(0x040E, LOCALE_SABBREVLANGNAME), "<fail>");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(Info(0x0409, LOCALE_SABBREVLANGNAME), "ENU");
}
