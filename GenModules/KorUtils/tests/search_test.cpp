/*
 * Checks text searches from either end, with and without whole-word matching, and the counting,
 * comparing and character-removing functions beside them. Most searches take a start and a count,
 * and the tables fix what that range means: when ignoring case only the cut-out part is seen,
 * otherwise the text around it still matters. A start behind the end of the text raises an error,
 * whereas a search that finds nothing returns npos.
 */
#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "KorContainers.h"
#include "KorExcept.h"
#include "KorSearch.h"

using namespace korutils;

namespace {

constexpr size_t npos = std::string::npos;

// Reduces a comparison result to -1, 0 or 1, for comparisons where only the sign is expected.
int Sign(int32_t v)
{
    return (v > 0) - (v < 0);
}

}  // namespace

TEST(Search, FindWord)
{
    // Letters and digits next to the word prevent a match, but an underscore or a full stop does
    // not. So "1cat cat2 cat" matches only at 10, while "cat_cat cat" matches at 0. An empty word
    // is never found.
    const struct {
        const char* text;
        const char* word;
        size_t start;
        size_t count;
        bool ignoreCase;
        size_t found;
    } cases[] = {
        {"concat cat", "cat", 0, npos, false, 7},
        {"cats", "cat", 0, npos, false, npos},
        {"cat.", "cat", 0, npos, false, 0},
        {"cat", "", 0, npos, false, npos},
        {"a cat", "CAT", 0, npos, true, 2},
        {"a CAT", "cat", 0, npos, true, 2},
        // Ignoring case the cut-out part's edges are word boundaries.
        {"concat cat", "cat", 3, 3, true, 3},
        {"concat cat", "cat", 3, 3, false, npos},
        // Case-sensitive: an occurrence only has to start inside the range.
        {"x cat", "cat", 2, 1, false, 2},
        {"x cat", "cat", 3, 2, false, npos},
        {"cat_cat cat", "cat", 0, npos, false, 0},
        {"1cat cat2 cat", "cat", 0, npos, false, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindWord(c.text, c.word, c.start, c.count, c.ignoreCase), c.found)
            << c.text << " / " << c.word << " " << c.start << "," << c.count;
}

TEST(Search, RFindWord)
{
    // The last "ab" is part of "xab", so the search goes on to the left and finds the first one.
    EXPECT_EQ(RFindWord("ab xab", "ab"), 0u);
    EXPECT_EQ(RFindWord("ab ab", "ab"), 3u);
    // The start is the rightmost place where a match may begin, so the word at 3 is passed over.
    EXPECT_EQ(RFindWord("ab ab", "ab", 2), 0u);
    // The count reaches back from the end: the last two characters are just the second "ab".
    EXPECT_EQ(RFindWord("ab ab", "ab", npos, 2), 3u);
    // The last three characters are "abx", where the word does not end, and the match at 0 lies
    // outside the range.
    EXPECT_EQ(RFindWord("ab abx", "ab", npos, 3), npos);
    EXPECT_EQ(RFindWord("AB xab", "ab", npos, npos, true), 0u);
    EXPECT_EQ(RFindWord("ab", ""), npos);
}

TEST(Search, FindText)
{
    // The range holds "ab", so the "b" at 1 is found.
    EXPECT_EQ(FindText("abcb", "b", 0, 2), 1u);
    EXPECT_EQ(FindText("abcb", "b", 2, 1), npos);
    EXPECT_EQ(FindText("abcb", "b", 2), 3u);
    // The match starts at 2, inside the range, and may run past its end.
    EXPECT_EQ(FindText("abcb", "cb", 2, 1), 2u);
    EXPECT_EQ(FindText("abcb", "cb", 2, 1, true), npos);  // the cut-out part is only "c"
    EXPECT_EQ(FindText("xAbC", "abc", 0, npos, true), 1u);
    EXPECT_EQ(RFindText("abcb", "b"), 3u);
    EXPECT_EQ(RFindText("abcb", "b", 3), 3u);
    // The "b" at 3 lies behind the start, which leaves the one at 1.
    EXPECT_EQ(RFindText("abcb", "b", 2), 1u);
    EXPECT_EQ(RFindText("abcb", "b", npos, 1), 3u);
    EXPECT_EQ(RFindText("abcb", "c", npos, 1), npos);
    EXPECT_EQ(RFindText("abcB", "b", npos, 2, true), 3u);
    // The last three characters are "bcb"; the "a" is just outside.
    EXPECT_EQ(RFindText("abcb", "a", npos, 3), npos);
}

TEST(Search, RangeErrors)
{
    // The text has three characters and each start lies beyond them. The plus sign turns each
    // lambda into a plain function pointer, which gives the list a single element type.
    for (auto f : {+[] { FindWord("abc", "a", 4); }, +[] { FindText("abc", "a", 4, 1, true); },
                   +[] { RFindText("abc", "a", 4); }, +[] { RemoveChars("abc", "a", 5); }}) {
        try {
            f();
            ADD_FAILURE() << "nothing raised";
        } catch (const KorExceptBaseArg& e) {
            EXPECT_EQ(e.GetErrorCode(), 10);
            ASSERT_EQ(e.GetArgs()->size(), 4u);
            EXPECT_EQ(e.GetArgs()->at(0), "abc");
            EXPECT_EQ(e.GetArgs()->at(1), "\r\npos, size: ");
            // The last argument is the length of the text.
            EXPECT_EQ(e.GetArgs()->at(3), "3");
        }
    }
}

TEST(Search, Counts)
{
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, while "aaa" has one character left
    // after the first.
    EXPECT_EQ(CountText("aaaa", "aa"), 2u);
    EXPECT_EQ(CountText("aaa", "aa"), 1u);
    EXPECT_EQ(CountText("abc", ""), 0u);
    EXPECT_EQ(CountChar("abca", 'a'), 2u);
    // The explicit length keeps the zero byte inside the string, yet it is not counted.
    EXPECT_EQ(CountChar(std::string("a\0b", 3), '\0'), 0u);
    EXPECT_EQ(CountAnyOf("abcab", "ab"), 4u);
    EXPECT_EQ(CountAnyOf("abcab", ""), 0u);
}

TEST(Search, CompareText)
{
    // Empty text sorts first and a prefix sorts before the longer text. With case respected "abc"
    // comes after "ABC", because small letters have higher character codes.
    const struct {
        const char* a;
        const char* b;
        bool ignoreCase;
        int sign;
    } cases[] = {
        {"", "x", false, -1}, {"x", "", false, 1},   {"", "", false, 0},    {"abc", "ABC", true, 0},
        {"abc", "ABC", false, 1}, {"abc", "abd", false, -1}, {"ab", "abc", false, -1}, {"b", "A", true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sign(CompareText(c.a, c.b, c.ignoreCase)), c.sign) << c.a << " / " << c.b;
}

TEST(Search, CollateCompare)
{
    const std::locale classic = std::locale::classic();
    // With a locale given, the result is exactly -1, 0 or 1, so it is compared without Sign.
    EXPECT_EQ(CollateCompare("", "x", &classic), -1);
    EXPECT_EQ(CollateCompare("x", "", &classic), 1);
    EXPECT_EQ(CollateCompare("abc", "abd", &classic), -1);
    EXPECT_EQ(CollateCompare("abd", "abc", &classic), 1);
    EXPECT_EQ(CollateCompare("abc", "ABC", &classic, true), 0);
    EXPECT_EQ(CollateCompare("abc", "abc", &classic), 0);
    EXPECT_EQ(Sign(CollateCompare("b", "a", nullptr)), 1);
}

TEST(Search, RemoveChars)
{
    // The range covers "a b", so only the first blank goes.
    EXPECT_EQ(RemoveChars("a b c d", " ", 0, 3), "ab c d");
    EXPECT_EQ(RemoveChars("a b c d", " "), "abcd");
    EXPECT_EQ(RemoveChars("a b c d", ""), "a b c d");
    // Removal starts at index 2 and leaves the blank before it.
    EXPECT_EQ(RemoveChars("a b c d", " ", 2), "a bcd");
    EXPECT_EQ(RemoveChars("  ab  ", " "), "ab");
    EXPECT_EQ(RemoveChars("a  b", " ", 0, 2), "a b");
    // The second argument is a set of characters, not a text to find. The range is "-y_", and both
    // marks in it are removed.
    EXPECT_EQ(RemoveChars("x-y_z", "-_", 1, 3), "xyz");
    EXPECT_EQ(RemoveChars("abc", "x"), "abc");
}
