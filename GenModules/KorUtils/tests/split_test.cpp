/*
 * Checks splitting, wrapping, trimming and tab expansion against fixed inputs and expected
 * outputs. The splitting functions append to a StrVector owned by the caller and return a bool, so
 * the tests look at both the answer and the list. A fresh list is made per table row, because
 * pieces left from an earlier row would stay in front of the new ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorContainers.h"
#include "KorSplit.h"

using namespace korutils;

namespace {

using Pieces = std::vector<std::string>;

// Copies the list into a standard vector, so that one EXPECT_EQ compares order, count and texts
// together.
Pieces Of(const StrVector& list)
{
    return Pieces(list.begin(), list.end());
}

}  // namespace

TEST(Split, NoWrap)
{
    // A text with n separators gives n + 1 pieces, empty ones included: "a,b," has two commas and
    // gives "a", "b" and "". A '\0' separator switches splitting off, so "a,b" stays whole.
    const struct {
        const char* text;
        char separator;
        bool upper;
        Pieces pieces;
    } cases[] = {
        {"a,b,", ',', false, {"a", "b", ""}},
        {"a,,b", ',', false, {"a", "", "b"}},
        {"abc", ',', false, {"abc"}},
        {",", ',', false, {"", ""}},
        {"a.b", '.', true, {"A", "B"}},
        {"a,b", '\0', false, {"a,b"}},
    };
    for (const auto& c : cases) {
        StrVector list;
        EXPECT_TRUE(Split(c.text, list, c.separator, c.upper, 0)) << c.text;
        EXPECT_EQ(Of(list), c.pieces) << c.text;
    }

    // An empty text is the false case in all four variants, and the list keeps what it held.
    StrVector kept;
    kept << "x";
    EXPECT_FALSE(SplitNoWrap("", kept, ','));
    EXPECT_FALSE(SplitWrap("", kept, ',', false, 5));
    EXPECT_FALSE(SplitText("", kept, ",", false, 0));
    EXPECT_FALSE(SplitTextWrap("", kept, ",", false, 5));
    EXPECT_EQ(Of(kept), Pieces{"x"});

    // Appends, never clears.
    EXPECT_TRUE(Split("y", kept, ','));
    EXPECT_EQ(Of(kept), (Pieces{"x", "y"}));
}

TEST(Split, Wrap)
{
    // Width 10 puts the limit of "aaaa bbbb cccc" at index 10; the blank at index 9 is near
    // enough, so the line ends there. With width 6 the blank at index 4 is too far back and the
    // word is cut as "aaaa b". Separators are applied first, so "abc,de fgh" wraps "abc" and "de
    // fgh" on their own.
    const struct {
        const char* text;
        uint32_t width;
        bool upper;
        Pieces pieces;
    } cases[] = {
        {"aaaa bbbb cccc", 10, false, {"aaaa bbbb", "cccc"}},
        {"aaaa bbbb cccc", 6, false, {"aaaa b", "bbb cc", "cc"}},
        // Widths 1 to 4 leave no slack: a cut at a blank only when it stands exactly at the width.
        {"ab cd", 2, false, {"ab", "cd"}},
        {"a bcd", 2, false, {"a ", "bc", "d"}},
        {"abcd", 1, false, {"a", "b", "c", "d"}},
        {"abc defg", 3, false, {"abc", "def", "g"}},
        {"ab  cd", 4, false, {"ab  ", "cd"}},
        // The character at a cut is skipped only when it is white space, a tab included.
        {"abc\tdef", 3, false, {"abc", "def"}},
        {"abcdef", 3, true, {"ABC", "DEF"}},
        {"abc,de fgh", 3, false, {"abc", "de ", "fgh"}},
        {"abc", 3, false, {"abc"}},
    };
    for (const auto& c : cases) {
        StrVector list;
        EXPECT_TRUE(Split(c.text, list, ',', c.upper, c.width)) << c.text << " / " << c.width;
        EXPECT_EQ(Of(list), c.pieces) << c.text << " / " << c.width;
    }
}

TEST(Split, TextSeparators)
{
    // Unlike Split, the text variant drops the white space on both sides of a cut: "one two" at
    // width 4 gives "one", not "one ". In "abc   " the blanks after the cut vanish, but an empty
    // last piece remains.
    const struct {
        const char* text;
        const char* separator;
        uint32_t width;
        Pieces pieces;
    } cases[] = {
        {"a::b::", "::", 0, {"a", "b", ""}},
        {"a:b", "::", 0, {"a:b"}},
        {"a::b", "", 0, {"a::b"}},
        {"abc   ", "\r\n", 3, {"abc", ""}},
        {"ab \t cd", "\r\n", 3, {"ab", "cd"}},
        {"one two\r\nthree", "\r\n", 4, {"one", "two", "thre", "e"}},
        {"aaaaaaaa bb", "|", 10, {"aaaaaaaa", "bb"}},
    };
    for (const auto& c : cases) {
        StrVector list;
        EXPECT_TRUE(SplitText(c.text, list, c.separator, false, c.width)) << c.text;
        EXPECT_EQ(Of(list), c.pieces) << c.text;
    }
    StrVector upper;
    SplitTextNoWrap("x--y", upper, "--", true);
    EXPECT_EQ(Of(upper), (Pieces{"X", "Y"}));
}

TEST(Trim, CharsAndTexts)
{
    EXPECT_EQ(TrimChar("xxaxx", 'x'), "a");
    EXPECT_EQ(TrimChar("xxx", 'x'), "");
    EXPECT_EQ(TrimCharLeft("xxaxx", 'x'), "axx");
    EXPECT_EQ(TrimCharRight("xxaxx", 'x'), "xxa");
    EXPECT_EQ(TrimCharsRight("ab  \t", " \t"), "ab");
    EXPECT_EQ(TrimCharsRight("  ", " "), "");
    EXPECT_EQ(TrimChars(" \ta b\t ", " \t"), "a b");
    EXPECT_EQ(TrimCharsLeft("  ab", ""), "  ab");
    // Only whole occurrences go, so "ababa" trimmed on the left by "ab" keeps its last "a".
    EXPECT_EQ(TrimText("abab-x-abab", "ab"), "-x-");
    EXPECT_EQ(TrimText("abab-x-abab", ""), "abab-x-abab");
    EXPECT_EQ(TrimTextLeft("ababa", "ab"), "a");
    EXPECT_EQ(TrimTextRight("aabab", "ab"), "a");
    EXPECT_EQ(TrimText("ab", "abc"), "ab");
    EXPECT_EQ(TrimText("abab", "ab"), "");
}

TEST(Tabs, Expand)
{
    EXPECT_EQ(ExpandTabs("a\tb\r\nccc\td", 8, "\r\n"), "a       b\r\nccc     d");
    // A tab that already stands on a stop still moves a full width: column 8 goes on to 16, which
    // is eight blanks.
    EXPECT_EQ(ExpandTabs("12345678\tX", 8, "\r\n"), "12345678        X");
    EXPECT_EQ(ExpandTabs("\t\r\n", 4, "\r\n"), "    \r\n");
    EXPECT_EQ(ExpandTabs("a\tb", 0, "\r\n"), "a\tb");
    EXPECT_EQ(ExpandTabs("ab\r\n\tc", 4, ""), "ab\r\n    c");  // one line: the column runs on
    // 2 and 6 are offsets into the unexpanded text, the end excluded, and columns count from the
    // start of the part. The part is "\tab\t": four blanks, "ab" in columns 4 and 5, then two
    // blanks up to 8.
    EXPECT_EQ(ExpandTabsPart("xx\tab\tc", 4, 2, 6), "    ab  ");
    EXPECT_EQ(ExpandTabsPart("abc", 4, 1, 100), "bc");
    EXPECT_EQ(ExpandTabsPart("abc", 4, 3, 1), "");
}
