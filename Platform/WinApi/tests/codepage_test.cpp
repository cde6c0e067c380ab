/*
 * Checks conversion between code page bytes and UTF-16 in both directions: the text produced, the
 * counts returned, the error codes and the choice of the ANSI page. The helpers ToWide and ToBytes
 * call each conversion twice, first without a buffer to learn the size, then into a string of
 * exactly that size, and expect both counts to agree. Tests that depend on a particular ANSI page
 * install a replacement service for their own scope, so the setting doesn't leak into the next
 * test.
 */
#include "winapi/codepage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "winapi/kernel.h"

using namespace winapi;

namespace {

std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    // A size of 0 skips the second call, so an empty result stands for a refused call as well as
    // for no text.
    const int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(n, MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n));
    }
    return out;
}

// `used` goes to both calls, so it ends with the answer of the last one made. It has to stay null
// for CP_UTF8, which refuses it, as CountsSizesAndErrors checks.
std::string ToBytes(UINT cp, const std::u16string& wide, BOOL* used = nullptr) {
    const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, used);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(n, WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, used));
    }
    return out;
}

// Wraps production but answers a chosen ANSI code page.
class AcpOverride : public CodePageService {
public:
    explicit AcpOverride(UINT acp) : acp_(acp) {}
    UINT AnsiCodePage() override { return acp_; }
    bool IsInstalled(UINT cp) override { return ProductionCodePages().IsInstalled(cp); }
    const SingleBytePage* Page(UINT cp) override { return ProductionCodePages().Page(cp); }

private:
    UINT acp_;
};

// `fake` is declared before `old` and so is constructed before its address reaches SetService. The
// destructor puts the former service back while `fake` is still alive; swapping the members would
// break the first half of that.
struct ScopedAcp {
    explicit ScopedAcp(UINT acp) : fake(acp), old(SetService(&fake)) {}
    ~ScopedAcp() { SetService(old); }
    AcpOverride fake;
    CodePageService* old;
};

}  // namespace

TEST(CodePage, Every1250ByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::u16string wide = ToWide(1250, all);
    // Stops the test on a wrong length, since the checks below index as far as 0xF5.
    ASSERT_EQ(256u, wide.size());
    EXPECT_EQ(u'\u0151', wide[0xF5]);  // o double acute
    EXPECT_EQ(u'\u20AC', wide[0x80]);
    // Code page 1250 assigns no character to these five bytes. They have to map to the code point
    // of the same value, or the way back would lose them.
    for (int b : {0x81, 0x83, 0x88, 0x90, 0x98}) EXPECT_EQ(char16_t(b), wide[size_t(b)]) << b;
    // Starts true, so the check below passes only if the call clears it.
    BOOL used = 1;
    EXPECT_EQ(all, ToBytes(1250, wide, &used));
    EXPECT_FALSE(used);
}

TEST(CodePage, CharactersWithoutAPlaceBecomeQuestionMarks) {
    struct Case {
        UINT cp;
        std::u16string in;
        std::string out;
        bool used;
    } cases[] = {
        {1252, u"\u0151", "?", true},          // no best fit to "o"
        {1250, u"\u0151", "\xF5", false},
        {1250, u"a\u4E2Db", "a?b", true},      // never 0x1A
        {1250, u"\xD800x", "?x", true},        // unpaired surrogate
        {1250, u"\U0001F600", "?", true},      // one character, two units
        {20127, u"\u00E9", "?", true},
        {28592, u"\u0151", "\xF5", false},
    };
    for (const Case& c : cases) {
        // Starts nonzero, so the rows that expect false need the call to write 0.
        BOOL used = -1;
        EXPECT_EQ(c.out, ToBytes(c.cp, c.in, &used)) << c.cp;
        EXPECT_EQ(c.used, used != 0) << c.cp;
    }
    char dst[4] = {};
    const char16_t in[] = u"\u4E2D";
    const char star = '*';
    // A default character given by the caller replaces the question mark, and a null `used`
    // pointer is accepted with it. The count of 1 covers one unit, so no NUL is added.
    EXPECT_EQ(1, WideCharToMultiByte(1250, 0, in, 1, dst, 4, &star, nullptr));
    EXPECT_EQ('*', dst[0]);
}

TEST(CodePage, Utf8BothWays) {
    // Malformed input costs one U+FFFD per broken piece. E4 B8 is a valid start cut short and
    // gives one, then "a" survives; C0 can't start a sequence, so C0 AF gives two; F4 90 would
    // pass U+10FFFF, so its four bytes give four. Literals are split, as in "a\xFF" "b", because a
    // hex escape would swallow the following "b".
    struct Case {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"\xC5\x91", u"\u0151"},
        {"\xE4\xB8\xAD", u"\u4E2D"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC5", u"\uFFFD"},                     // truncated
        {"\xE4\xB8" "a", u"\uFFFDa"},            // maximal subpart: one replacement
        {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x80", u"\uFFFD"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.wide, ToWide(CP_UTF8, c.utf8)) << c.utf8;
    // A lone surrogate becomes U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ("\xEF\xBF\xBD", ToBytes(CP_UTF8, u"\xDC00"));
    EXPECT_EQ("\xF0\x9F\x98\x80", ToBytes(CP_UTF8, u"\U0001F600"));

    char16_t w[8];
    SetLastError(0);
    // With the strict flag the same kind of input fails instead of being replaced: 0 is returned
    // and the error is 1113, ERROR_NO_UNICODE_TRANSLATION.
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, w, 8));
    EXPECT_EQ(1113u, GetLastError());
    char b[8];
    const char16_t lone[] = u"\xD800";
    EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, b, 8, nullptr, nullptr));
    EXPECT_EQ(1113u, GetLastError());
}

TEST(CodePage, HungarianTextThroughUtf16To1250) {
    // The accented letters take two bytes in UTF-8 and one in 1250: C5 B1 goes through U+0171 to
    // FB.
    const std::u16string wide = ToWide(CP_UTF8, "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p");
    EXPECT_EQ("\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p", ToBytes(1250, wide));
    EXPECT_EQ("a?b", ToBytes(1250, ToWide(CP_UTF8, "a\xFF" "b")));  // U+FFFD has no place either
}

TEST(CodePage, CountsSizesAndErrors) {
    // -1 counts the NUL, an explicit count only what it covers.
    EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0));
    EXPECT_EQ(3, MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0));
    // U+0151 takes two bytes, "a" one and the NUL one.
    EXPECT_EQ(4, WideCharToMultiByte(CP_UTF8, 0, u"\u0151a", -1, nullptr, 0, nullptr, nullptr));

    // Both buffers are filled with a marker and shared by every row, so a refused call that writes
    // to the start of either is noticed.
    char16_t w[4] = {u'x', u'x', u'x', u'x'};
    char b[4] = {'x', 'x', 'x', 'x'};
    BOOL used = 0;
    const char16_t ab[] = u"ab";
    // Errors are 87 for a bad parameter, 122 for a short buffer and 1004 for bad flags. "abc" with
    // -1 needs 4 units and is offered 3; "ab" needs 3 bytes and is offered 2. The overlap row
    // reads its input from the output buffer itself.
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"437", [&] { return MultiByteToWideChar(437, 0, "a", 1, w, 4); }, 87},
        {"oem", [&] { return WideCharToMultiByte(CP_OEMCP, 0, ab, 2, b, 4, nullptr, nullptr); }, 87},
        {"utf7", [&] { return MultiByteToWideChar(CP_UTF7, 0, "a", 1, w, 4); }, 87},
        {"short wide", [&] { return MultiByteToWideChar(1250, 0, "abc", -1, w, 3); }, 122},
        {"short bytes", [&] { return WideCharToMultiByte(1250, 0, ab, -1, b, 2, nullptr, nullptr); }, 122},
        {"zero input", [&] { return MultiByteToWideChar(1250, 0, "a", 0, w, 4); }, 87},
        {"null input", [&] { return MultiByteToWideChar(1250, 0, nullptr, 1, w, 4); }, 87},
        {"usedDef with utf8", [&] { return WideCharToMultiByte(CP_UTF8, 0, ab, 2, b, 4, nullptr, &used); }, 87},
        {"flags", [&] { return MultiByteToWideChar(1250, 0x100, "a", 1, w, 4); }, 1004},
        {"wc flags", [&] { return WideCharToMultiByte(1250, 0x400, ab, 2, b, 4, nullptr, nullptr); }, 1004},
        {"overlap", [&] { return MultiByteToWideChar(1250, 0, reinterpret_cast<const char*>(w), 2, w, 4); }, 87},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so an error left by the row before can't satisfy the check.
        SetLastError(0);
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
        EXPECT_EQ(u'x', w[0]) << c.what;  // nothing written
        EXPECT_EQ('x', b[0]) << c.what;
    }
}

TEST(CodePage, InstalledPagesAndTheAnsiChoice) {
    for (UINT cp : {874u, 1250u, 1252u, 1258u, 20127u, 28591u, 28599u, 65001u}) EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    // 0, 1 and 2 are selectors such as CP_ACP, not pages; 1249 and 1259 lie just outside the 1250
    // to 1258 range.
    for (UINT cp : {0u, 1u, 2u, 437u, 1249u, 1259u, 28600u, 65000u}) EXPECT_FALSE(IsValidCodePage(cp)) << cp;

    // The whole string has to be a number, so a trailing letter, a leading space or a sign falls
    // back to 1250. So does 65001, although it is an installed page.
    struct Case {
        const char* value;
        UINT acp;
    } cases[] = {{nullptr, 1250}, {"", 1250}, {"1252", 1252}, {"874", 874}, {"1258", 1258},
                 {"437", 1250},   {"65001", 1250}, {"1252x", 1250}, {" 1252", 1250}, {"-1251", 1250}};
    for (const Case& c : cases) EXPECT_EQ(c.acp, ParseAnsiCodePage(c.value)) << (c.value ? c.value : "null");
}

TEST(CodePage, AnsiFollowsTheService) {
    // Byte F5 tells the pages apart: U+00F5 in 1252, U+0151 in 1250.
    ScopedAcp acp(1252);
    EXPECT_EQ(1252u, GetACP());
    EXPECT_EQ(u"\u00F5", ToWide(CP_ACP, "\xF5"));
    EXPECT_EQ(u"\u00F5", ToWide(CP_THREAD_ACP, "\xF5"));
    BOOL used = 0;
    EXPECT_EQ("?", ToBytes(CP_ACP, u"\u0151", &used));
    EXPECT_TRUE(used);
}

TEST(CodePage, NameUpperFoldsAnsiLetters) {
    // Pins the page, because the capital of a byte above 7F depends on it: in 1250, F5 becomes D5.
    ScopedAcp acp(1250);
    EXPECT_EQ("ABC\xD5\xC1_1", NameUpper("abc\xF5\xE1_1"));   // o double acute, a acute
    EXPECT_EQ("\xDF", NameUpper("\xDF"));                        // sharp s has no one-unit capital
    EXPECT_EQ("", NameUpper(""));
}
