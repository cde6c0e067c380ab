/*
 * Checks printf-style formatting into strings and into heap buffers, then substring replacement
 * limited to a range. Alloc packs variable arguments into the va_list that FormatAlloc takes and
 * passes on the character count, while the caller owns the buffer and must free it with delete[].
 * The replacement rules run from one table, and a separate test covers a start position past the
 * end of the text.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "KorExcept.h"
#include "KorFormat.h"

using namespace korutils;

namespace {

// The attribute makes the compiler check the arguments against the format. It needs a declaration
// of its own because GCC rejects it on a function definition.
size_t Alloc(char** buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t Alloc(char** buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t n = FormatAlloc(format, args, buffer);
    va_end(args);
    return n;
}

}  // namespace

TEST(Format, LongTextsComeBackWhole) {
    // The lengths step across 1000 one by one, and 2500 lies well past it. The doubled text adds a
    // separator, so length 1000 gives 2001 characters.
    for (size_t length : {0u, 1u, 998u, 999u, 1000u, 1001u, 2500u}) {
        const std::string text(length, 'x');
        EXPECT_EQ(Format("%s", text.c_str()), text) << length;
        // The same arguments go into every attempt.
        const std::string twice = Format("%s|%s", text.c_str(), text.c_str());
        EXPECT_EQ(twice, text + "|" + text) << length;
    }
}

TEST(Format, PlaceholdersAndAppend) {
    EXPECT_EQ(Format("%s and %s", "a", "b"), "a and b");
    EXPECT_EQ(Format("100%%"), "100%");
    // The value 2.25 is exact in binary, so one decimal rounds the tie to even, 2.2, and zeros pad
    // it to width five.
    EXPECT_EQ(Format("%d/%u/%05.1f", -3, 7u, 2.25), "-3/7/002.2");
    EXPECT_EQ(FormatAppend("ab", "%d", 5), "ab5");
    EXPECT_EQ(FormatAppend("", "%s", std::string(1500, 'y').c_str()), std::string(1500, 'y'));
}

TEST(Format, AllocSizesItsBuffer) {
    char* buffer = nullptr;
    const std::string text(2500, 'z');
    // The count leaves out the terminating null: 2500 letters plus the exclamation mark.
    EXPECT_EQ(Alloc(&buffer, "%s!", text.c_str()), 2501u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::strlen(buffer), 2501u);
    delete[] buffer;
}

TEST(Format, FormattingErrorGivesEmptyText) {
    // A lone surrogate cannot be written in any locale: vsnprintf answers -1,
    // which must not be taken for "does not fit".
    const wchar_t wide[] = {static_cast<wchar_t>(0xD800), 0};
    char* buffer = nullptr;
    EXPECT_EQ(Alloc(&buffer, "abc%ls", wide), 0u);
    // A failure still hands out a buffer holding an empty string, so the caller has to free it in
    // this case too.
    ASSERT_NE(buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    delete[] buffer;
}

TEST(Replace, Cases) {
    struct Case {
        const char* text;
        const char* sought;
        const char* replacement;
        // A match must lie wholly inside the range: "bc" in "abcabc" ends at 3, so count 2 changes
        // nothing and count 3 replaces the first one.
        size_t start, count;
        const char* expected;
    };
    const size_t all = std::string::npos;
    const std::vector<Case> cases = {
        {"1,5", ",", ".", 0, all, "1.5"},
        {"aXbbbbX", "X", "-", 0, 3, "a-bbbbX"},
        {"abc", "", "-", 0, all, "abc"},
        {"abc", "b", "b", 0, all, "abc"},
        {"aaaa", "aa", "b", 0, all, "bb"},
        {"a,b,c", ",", ";;", 2, all, "a,b;;c"},
        {"abcabc", "bc", "X", 0, 2, "abcabc"},  // the occurrence does not end in the range
        {"abcabc", "bc", "X", 0, 3, "aXabc"},
        {"abc", "abc", "", 0, all, ""},
        {"", "x", "y", 0, all, ""},
        {"abc", "c", "C", 3, all, "abc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Replace(c.text, c.sought, c.replacement, c.start, c.count), c.expected)
            << c.text << " / " << c.sought;
    }
}

TEST(Replace, StartBeyondTheTextIsError10) {
    try {
        // Position 4 exceeds the size of 3; a start equal to the size is accepted, as the last
        // table row above shows.
        Replace("abc", "a", "b", 4);
        FAIL() << "no error";
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrorCode(), 10);
        EXPECT_EQ(std::vector<std::string>(e.GetArgs()->begin(), e.GetArgs()->end()),
                  (std::vector<std::string>{"abc", "\r\npos, size: ", "4", "3"}));
    }
}
