/*
 * Tests the locale, message text, errno, module and waiting helpers against a simulated platform.
 * The fixture installs a known set of locales and a user default, and tests add resources or make
 * single platform calls fail through the fault plan. The helpers keep process-wide caches, which
 * the fixture empties before and after a test so that results do not depend on test order. Most
 * functions are tried in two modes: returning an error code or empty value, and throwing
 * KorExceptSys with a code, position and arguments.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KorExcept.h"
#include "Raised.h"
#include "KorNumber.h"
#include "KorStartup.h"
#include "KorWinUtils.h"
#include "winapi/kernel.h"
#include "winapi/locale.h"
#include "winapi/testing.h"

using namespace korutils;

namespace {

// The file name that thrown errors carry in their position; it is compared as text and is not
// opened.
const char* const kOwnPath = "GenModules/KorUtils/KorWinUtils";
// The system's text for error 317 with its placeholders left unfilled, as SystemErrorText returns
// it for an unknown code.
const std::string kText317 =
    "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n";

// The order matters: en-GB comes last, and the two-letter name "EN" resolves to the last English
// locale installed.
std::vector<winapi::LocaleData> StandardSet() {
    return {winapi::LocaleDeDe(), winapi::LocaleEnUs(), winapi::LocaleHuHu(), winapi::LocaleEnGb()};
}

// The standard locale set with a fixed user default, empty caches, an empty
// fault plan.
class WinUtils : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so the caches are emptied with the new locale
    // set already in place.
    explicit WinUtils(winapi::LCID userDefault = 0x0409) : locales_(StandardSet(), userDefault) {
        ResetStartupObjects();
    }
    // The body runs before the members are destroyed, so the caches filled from this locale set
    // are gone before the set itself is.
    ~WinUtils() override { ResetStartupObjects(); }

    winapi::ScopedLocaleSet locales_;
    winapi::FaultPlan plan_;
};

// The same locales with Hungarian as the user default, to tell the user's locale apart from the
// fixed English one.
class WinUtilsHungarianUser : public WinUtils {
protected:
    WinUtilsHungarianUser() : WinUtils(0x040E) {}
};

}  // namespace

TEST_F(WinUtils, LcidFromLocaleNameTable) {
    struct Case {
        const char* name;
        uint32_t lcid;
    };
    // 22 + 108 = 130 characters, longer than the 120 that critical_locale_data keeps. The excess
    // lies in the code page part, so language and country are still complete.
    const std::string longName = "Hungarian_Hungary.1250" + std::string(108, '5');
    // A name that fits several locales is not resolved: "ENGLISH" matches two and gives 0, while
    // adding the country makes it unique. Case does not matter for the match. A failed lookup is
    // reported as 0, not as an error.
    const std::vector<Case> cases = {
        {nullptr, 1024},
        {"", 0},
        {"X", 0},
        {"HUN", 0x040E},
        {"hun", 0x040E},
        {"HU", 0x040E},
        {"Hungarian_Hungary.1250", 0x040E},
        {"HUNGARIAN", 0x040E},
        {"ENGLISH", 0},  // en-US and en-GB
        {"ENGLISH_UNITED STATES", 0x0409},
        {"English_United Kingdom.1252", 0x0809},
        {"ENU", 0x0409},
        {"EN", 0x0809},  // the last installed English locale
        {"_HUNGARY", 0x040E},
        {"HUN.1250", 0},
        {"Hungarian_.1250", 0},  // no locale has an empty country
        {"Klingon", 0},
        {"C.UTF-8", 0},
        {"*", 0},
        {longName.c_str(), 0x040E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LcidFromLocaleName(c.name), c.lcid) << (c.name ? c.name : "(null)");
        // The second answer comes from the cache.
        EXPECT_EQ(LcidFromLocaleName(c.name), c.lcid) << (c.name ? c.name : "(null)");
    }
    // The cache key is the name exactly as passed, neither upper-cased nor shortened, and failed
    // lookups get an entry as well.
    EXPECT_EQ(LcidCache().at("hun"), 0x040Eu);
    EXPECT_EQ(LcidCache().at("HUN.1250"), 0u);
    EXPECT_EQ(LcidCache().count(longName), 1u);
}

TEST_F(WinUtils, UnknownNameIsCachedAsZero) {
    EXPECT_EQ(LcidFromLocaleName("Klingon"), 0u);
    EXPECT_EQ(LcidCache().at("Klingon"), 0u);

    // A set in which the name would now match: the cached 0 stands.
    winapi::LocaleData klingon = winapi::LocaleHuHu();
    // A Hungarian locale given another id and another English language name, so that "Klingon"
    // would match it.
    klingon.lcid = 0x0C0A;
    klingon.texts[winapi::LOCALE_SENGLANGUAGE] = "Klingon";
    // The inner set takes over from the fixture's, but the caches are deliberately not reset here;
    // that is what lets the old 0 show.
    winapi::ScopedLocaleSet withKlingon({winapi::LocaleEnUs(), klingon}, 0x0409);
    EXPECT_EQ(LcidFromLocaleName("Klingon"), 0u);
    // Another spelling is another cache key, so this one is searched afresh and finds the new
    // locale.
    EXPECT_EQ(LcidFromLocaleName("klingon"), 0x0C0Au);
}

TEST(ParseLocaleName, Parts) {
    struct Case {
        const char* name;
        const char* language;
        const char* country;
        const char* codePage;
        const char* abbrev3;
        const char* iso639;
    };
    // A name without '_' or '.' is sorted by length: three letters are abbrev3, two are iso639,
    // one is nothing, more are a language. With a code page the length no longer counts, so
    // "HUN.1250" has the language "HUN". A null part was not given, whereas an empty country is a
    // value of its own.
    const std::vector<Case> cases = {
        {"_HUNGARY", nullptr, "HUNGARY", nullptr, nullptr, nullptr},
        {"HUNGARIAN", "HUNGARIAN", nullptr, nullptr, nullptr, nullptr},
        {"English_United States.1252", "ENGLISH", "UNITED STATES", "1252", nullptr, nullptr},
        {"HUN.1250", "HUN", nullptr, "1250", nullptr, nullptr},
        {"Hungarian_", "HUNGARIAN", nullptr, nullptr, nullptr, nullptr},
        {"Hungarian_.1250", "HUNGARIAN", "", "1250", nullptr, nullptr},  // an empty country
        {"hun", nullptr, nullptr, nullptr, "HUN", nullptr},
        {"hu", nullptr, nullptr, nullptr, nullptr, "HU"},
        {"h", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    // Building a std::string from a null pointer is undefined, so if either side is null the
    // pointers are compared, which is true only when both are null.
    auto same = [](const char* got, const char* want) {
        return (got == nullptr || want == nullptr) ? got == want : std::string(got) == want;
    };
    // One object serves all rows, so each parse must also clear what the last one set: "HUNGARIAN"
    // expects no country right after "_HUNGARY" set one.
    critical_locale_data state;
    for (const Case& c : cases) {
        const char* shown = c.name ? c.name : "(null)";
        state.ParseLocaleName(c.name);
        EXPECT_TRUE(same(state.language, c.language)) << shown;
        EXPECT_TRUE(same(state.country, c.country)) << shown;
        EXPECT_TRUE(same(state.codePage, c.codePage)) << shown;
        EXPECT_TRUE(same(state.abbrev3, c.abbrev3)) << shown;
        EXPECT_TRUE(same(state.iso639, c.iso639)) << shown;
    }
    // A long name is cut to 120 characters and keeps its terminator.
    const std::string longName(200, 'a');
    state.ParseLocaleName(longName.c_str());
    EXPECT_EQ(std::string(state.name), std::string(120, 'A'));
    state.Reset();
    EXPECT_EQ(state.language, nullptr);
    EXPECT_EQ(state.name[0], '\0');
}

TEST_F(WinUtils, LoadResourceString) {
    // The texts of 255 and 600 characters check that long resources come back whole rather than
    // cut at a buffer size.
    winapi::ScopedResources res({{winapi::OwnModule(),
                                  {{1, std::string(255, 'a')},
                                   {2, "&File"},
                                   {3, "a&&b"},
                                   {4, "abc&"},
                                   {5, ""},
                                   {6, std::string(600, 'b')}}}});
    struct Case {
        uint32_t id;
        bool strip;
        uint32_t result;
        std::string text;
    };
    // Stripping removes a single '&' and turns "&&" into one, so "a&&b" becomes "a&b". The result
    // is 0 or an error code, and on an error the output string keeps its old content.
    const std::vector<Case> cases = {
        {1, true, 0, std::string(255, 'a')},
        {6, false, 0, std::string(600, 'b')},
        {2, true, 0, "File"},
        {2, false, 0, "&File"},
        {3, true, 0, "a&b"},
        {4, true, 0, "abc"},
        {5, true, 0, "unchanged"},  // an empty text: success, nothing copied
        {99, true, 1813, "unchanged"},
    };
    for (const Case& c : cases) {
        // A null module means the program's own one, so both must give the same answer.
        for (HMODULE module : {static_cast<HMODULE>(nullptr), winapi::OwnModule()}) {
            std::string out = "unchanged";
            EXPECT_EQ(LoadResourceString(c.id, module, out, c.strip), c.result) << c.id;
            EXPECT_EQ(out, c.text) << c.id;
        }
    }
}

TEST_F(WinUtils, NoResourcesGive1813) {
    // No resources are installed in this test, so even the lookup in the own module has to fail
    // and leave the string alone.
    std::string out = "unchanged";
    EXPECT_EQ(LoadResourceString(20000, nullptr, out, true), 1813u);
    EXPECT_EQ(out, "unchanged");
}

TEST_F(WinUtils, SystemErrorText) {
    EXPECT_EQ(SystemErrorText(2), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(SystemErrorText(2, "HUN"), "The system cannot find the file specified.\r\n");
    // No text exists for 99999, so the text of the lookup's own error is returned, followed by the
    // code that was asked for.
    EXPECT_EQ(SystemErrorText(99999), kText317 + " (99999)");
    // Asking for a text without a locale name has looked up the default name and stored it.
    EXPECT_EQ(DefaultLocaleNameStorage(), "ENU");
}

TEST_F(WinUtils, SystemErrorTextWhenTheTableFails) {
    {
        winapi::FaultPlan plan;
        // Looking up 2 fails with 5, and looking up 5 fails too, so the fixed text names both
        // codes.
        winapi::FaultPlan::Fail("FormatMessageA", 5);
        EXPECT_EQ(SystemErrorText(2), "System-error. Last error code: 5, original error code: 2");
    }
    {
        winapi::FaultPlan plan;
        // The lookup fails with the very code that was asked for, so there is no second text to
        // try and only one code is shown.
        winapi::FaultPlan::Fail("FormatMessageA", 2);
        EXPECT_EQ(SystemErrorText(2), "System-error. Last ErrCode: 2");
    }
    {
        // Two codes whose texts fail with each other's code: one level, then the fixed text.
        winapi::FaultPlan plan;
        // The predicate receives the message number as text. Code 5 fails with 7 and 7 fails with
        // 5; following these further would go round for ever.
        winapi::FaultPlan::Fail("FormatMessageA", 7).When([](std::string_view id) { return id == "5"; });
        winapi::FaultPlan::Fail("FormatMessageA", 5).When([](std::string_view id) { return id == "7"; });
        EXPECT_EQ(SystemErrorText(5), "System-error. Last error code: 7, original error code: 5");
    }
    {
        // The failure's own text stands in, with the code.
        winapi::FaultPlan plan;
        // Only the lookup of 2 fails, so the text for 87 can still be found.
        winapi::FaultPlan::Fail("FormatMessageA", 87).When([](std::string_view id) { return id == "2"; });
        EXPECT_EQ(SystemErrorText(2), "The parameter is incorrect.\r\n (2)");
    }
    {
        // A name of no locale asks in language 0, and still asks twice before
        // the failure's text is looked up.
        winapi::FaultPlan plan;
        // The two failures are used up by the two attempts for code 2; the third call, for the
        // text of 87, gets through.
        winapi::FaultPlan::Fail("FormatMessageA", 87).Times(2);
        EXPECT_EQ(SystemErrorText(2, "Klingon"), "The parameter is incorrect.\r\n (2)");
    }
}

TEST_F(WinUtilsHungarianUser, SystemErrorTextStaysEnglish) {
    EXPECT_EQ(SystemErrorText(5), "Access is denied.\r\n");
    EXPECT_EQ(DefaultLocaleNameStorage(), "HUN");
    // The user's locale is given only when the first argument is true; with false the answer is
    // ENU even for a Hungarian user. The second argument selects the two-letter form.
    EXPECT_EQ(DefaultLocaleAbbrevName(true, false, false), "HUN");
    EXPECT_EQ(DefaultLocaleAbbrevName(true, true, false), "hu");
    EXPECT_EQ(DefaultLocaleAbbrevName(false, false, false), "ENU");
}

TEST_F(WinUtils, ErrnoTexts) {
    struct Case {
        int32_t number;
        const char* text;
    };
    // The numbers are those of the Windows C runtime, where 36 is a deadlock and 42 an illegal
    // byte sequence. A number without a text gives "Unknown error".
    const std::vector<Case> cases = {
        {36, "Locking violation"},  {42, "Illegel sequence of bytes"},
        {5, "Unknown error"},       {2, "No such file or directory"},
        {12, "Not enough core"},    {33, "Math argument"},
        {1035, "Unknown error"},    {0, "Unknown error"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrnoTextOf(c.number), c.text) << c.number;

    struct Linux {
        int value;
        int32_t number;
        const char* text;
    };
    // Linux has other values for some of these, such as 35 for EDEADLK, so ErrnoText must
    // translate errno before it picks the text; ENOENT is 2 on both.
    for (const Linux& l : std::vector<Linux>{{EDEADLK, 36, "Locking violation"},
                                             {EILSEQ, 42, "Illegel sequence of bytes"},
                                             {ENOENT, 2, "No such file or directory"}}) {
        // Set directly before the call, since library calls in between may change errno.
        errno = l.value;
        int32_t number = 0;
        EXPECT_EQ(ErrnoText(&number), l.text);
        EXPECT_EQ(number, l.number);
    }

    // A resource text takes precedence over the built-in one and loses its '&'. 42 has no resource
    // here and falls back.
    winapi::ScopedResources res({{winapi::OwnModule(), {{20305, "&Deadlock"}}}});
    EXPECT_EQ(ErrnoTextOf(36), "Deadlock");
    EXPECT_EQ(ErrnoTextOf(42), "Illegel sequence of bytes");
}

TEST_F(WinUtils, LocaleInformation) {
    char c = 0;
    EXPECT_EQ(GetLocaleInfoChar(0x0409, winapi::LOCALE_SDECIMAL, c), 0u);
    EXPECT_EQ(c, '.');
    EXPECT_EQ(GetLocaleInfoChar(0x040E, winapi::LOCALE_STHOUSAND, c), 0u);
    EXPECT_EQ(c, '\xA0');
    c = 'x';
    // The value must be a single character; "3;0" does not fit, which gives 122 and leaves the
    // output as it was.
    EXPECT_EQ(GetLocaleInfoChar(0x0409, winapi::LOCALE_SGROUPING, c), 122u);  // "3;0"
    EXPECT_EQ(c, 'x');

    uint32_t number = 0;
    EXPECT_EQ(GetLocaleInfoNumber(0x040E, winapi::LOCALE_IDEFAULTANSICODEPAGE, number), 0u);
    EXPECT_EQ(number, 1250u);
    EXPECT_EQ(GetLocaleInfoNumber(0x1234, winapi::LOCALE_IDEFAULTANSICODEPAGE, number), 87u);

    std::string text;
    EXPECT_EQ(GetLocaleInfoString(0x0809, winapi::LOCALE_SENGCOUNTRY, text), 0u);
    EXPECT_EQ(text, "United Kingdom");
    // An empty value is a success, unlike the unknown locale 0x1234 below, which gives 87.
    EXPECT_EQ(GetLocaleInfoString(0x0409, winapi::LOCALE_SPOSITIVESIGN, text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(GetLocaleInfoString(0x1234, winapi::LOCALE_SENGCOUNTRY, text), 87u);

    EXPECT_EQ(LocaleAbbrevName(0x040E), "HUN");
    EXPECT_EQ(LocaleAbbrevName(0x040E, true), "hu");
    EXPECT_EQ(LocaleAbbrevName(0x1234), "");
}

TEST_F(WinUtils, LocaleInformationThrows) {
    struct Case {
        std::function<void()> call;
        uint32_t code;
        int32_t line;
    };
    char c = 0;
    uint32_t number = 0;
    std::string text;
    // The last column is the source position stored in the exception, so these numbers must follow
    // when the reported position changes. LocaleAbbrevName reports the same 662 as
    // GetLocaleInfoString, whose error it passes on.
    const std::vector<Case> cases = {
        {[&] { GetLocaleInfoChar(0x0409, winapi::LOCALE_SGROUPING, c, true); }, 122, 628},
        {[&] { GetLocaleInfoNumber(0x1234, winapi::LOCALE_IDEFAULTANSICODEPAGE, number, true); }, 87, 644},
        {[&] { GetLocaleInfoString(0x1234, winapi::LOCALE_SENGCOUNTRY, text, true); }, 87, 662},
        {[&] { LocaleAbbrevName(0x1234, false, true); }, 87, 662},
    };
    for (const Case& k : cases) {
        auto e = Raised<KorExceptSys>(k.call);
        // Stops the test here, because the lines below dereference the caught exception.
        ASSERT_TRUE(e) << k.line;
        EXPECT_EQ(e->GetErrorCode(), static_cast<int32_t>(k.code)) << k.line;
        EXPECT_EQ(e->GetErrPos().file, kOwnPath);
        EXPECT_EQ(e->GetErrPos().function, "NULL");
        EXPECT_EQ(e->GetErrPos().line, k.line);
    }

    // The read after a good size query fails.
    winapi::FaultPlan::Fail("GetLocaleInfoA", 122).After(1).Times(1);
    auto e = Raised<KorExceptSys>([&] { GetLocaleInfoString(0x0409, winapi::LOCALE_SENGCOUNTRY, text, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 122);
    EXPECT_EQ(e->GetErrPos().line, 672);
}

TEST_F(WinUtils, Modules) {
    HMODULE own = winapi::OwnModule();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(ModuleHandle(""), own);
    EXPECT_EQ(ModuleHandle(static_cast<const char*>(nullptr)), own);
    EXPECT_EQ(ModuleHandleByObject(nullptr), own);
    // Any address inside a module identifies it, so a function of this program leads to its own
    // handle.
    EXPECT_EQ(ModuleHandleByObject(reinterpret_cast<const void*>(&ErrnoTextOf)), own);
    EXPECT_FALSE(ModuleName(nullptr).empty());
    EXPECT_EQ(ModuleName(own), ModuleName(nullptr));
    EXPECT_EQ(ModuleNameByObject(reinterpret_cast<const void*>(&ErrnoTextOf)), ModuleName(nullptr));

    EXPECT_EQ(ModuleHandle("nosuch.dll"), nullptr);
    auto e = Raised<KorExceptSys>([] { ModuleHandle("nosuch.dll", true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 126);
    EXPECT_EQ(e->GetErrPos().file, kOwnPath);
    EXPECT_EQ(e->GetErrPos().line, 257);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"nosuch.dll"});

    // An address on the stack belongs to no loaded module, which makes it a dependable failing
    // input.
    int onTheStack = 0;
    EXPECT_EQ(ModuleHandleByObject(&onTheStack), nullptr);
    EXPECT_EQ(ModuleNameByObject(&onTheStack), "");
    e = Raised<KorExceptSys>([&] { ModuleHandleByObject(&onTheStack, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrPos().line, 271);
    // An address has no name to report, so the argument is the function's name, unlike
    // ModuleHandle, which reports the module asked for.
    EXPECT_EQ(Args(*e), std::vector<std::string>{"ModuleHandleByObject"});

    // The rule has no limit on its number of uses, so it covers both the quiet call and the
    // throwing one.
    winapi::FaultPlan::Fail("GetModuleFileNameA", 122);
    EXPECT_EQ(ModuleName(nullptr), "");
    e = Raised<KorExceptSys>([] { ModuleName(nullptr, true); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 122);
    EXPECT_EQ(e->GetErrPos().line, 238);
    EXPECT_EQ(Args(*e), std::vector<std::string>{"ModuleName"});
}

TEST_F(WinUtils, WaitingAndVersion) {
    std::vector<std::string> counts;
    // Records the handle count that reaches the platform and then fails the call, so nothing
    // really waits on the made-up handles.
    winapi::FaultPlan::Fail("WaitForMultipleObjects", 6).When([&](std::string_view count) {
        counts.emplace_back(count);
        return true;
    });
    int a = 0, b = 0;
    // The addresses of a and b serve only as distinct values that are not null. The null between
    // them must be left out, so three handles become a count of 2.
    const HANDLE handles[3] = {reinterpret_cast<HANDLE>(&a), nullptr, reinterpret_cast<HANDLE>(&b)};
    EXPECT_EQ(WaitForHandles(3, handles, true, 10), winapi::WAIT_FAILED);
    EXPECT_EQ(counts, std::vector<std::string>{"2"});
    EXPECT_TRUE(IsWinNT());
    EXPECT_FALSE(PumpMessages());
}
