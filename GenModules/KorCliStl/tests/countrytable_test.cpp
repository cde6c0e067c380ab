/*
 * Checks how CountryTable turns a text of collation lines into character weights and compares
 * strings with them. Tests build a table from text through Loaded and look at the sign or exact
 * value of a comparison. A line such as "x x 1 a" gives x the primary character a and the weight
 * 1, and an "ignorecase" line folds letter case over the whole table.
 */
#include "CountryTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, since only its direction counts: 7 gives 1 - 0 = 1,
// and -7 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

CountryTable Loaded(const std::string& text)
{
    CountryTable t;
    t.Load(text.data(), static_cast<uint32_t>(text.size()));
    return t;
}

TEST(CountryTable, WithoutEntriesComparesBytes)
{
    CountryTable t;
    EXPECT_EQ(t.StrNCmp("abc", "abd", 2), 0);
    EXPECT_LT(t.StrNCmp("abc", "abd", 3), 0);
    EXPECT_EQ(t.NextChar('a'), 'b');
    EXPECT_EQ(t.NextChar('\xFF'), '\0');
    // No entries loaded: every character weighs as itself (no null read).
    EXPECT_LT(t.Compare("a", "\xE1", 1), 0);
    EXPECT_EQ(t.CompareChar('b', 'a'), 1);
    EXPECT_EQ(t.CompareChar('a', 'a'), 0);
}

struct CompareCase {
    const char* table;
    const char* a;
    const char* b;
    // May exceed both strings: with 100, "ab" still ends first and sorts before "abc".
    uint32_t n;
    int sign;
};

class CountryTableCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CountryTableCompare, Sign)
{
    const CompareCase& c = GetParam();
    CountryTable t = Loaded(c.table);
    EXPECT_EQ(Sign(t.Compare(c.a, c.b, c.n)), c.sign) << c.a << " vs " << c.b;
}

// With "x x 1 a", x against a has equal primaries, so weight 1 decides; against b the primaries
// already differ. "[" and "{" lie 0x20 apart just like letter cases, yet ignorecase must not join
// them. The 0xDF entry makes one character equal to two, on either side.
INSTANTIATE_TEST_SUITE_P(
    Cases, CountryTableCompare,
    ::testing::Values(
        CompareCase{"ignorecase", "ABC", "abc", 3, 0},
        CompareCase{"ignorecase", "[", "{", 1, -1},
        CompareCase{"x x 0 a", "x", "a", 1, 0},
        CompareCase{"x x 1 a", "x", "a", 1, 1},
        CompareCase{"x x 1 a", "x", "b", 1, -1},
        CompareCase{"\xDF \xDF 0 ss", "\xDF", "ss", 2, 0},
        CompareCase{"\xDF \xDF 0 ss", "ss", "\xDF", 2, 0},
        CompareCase{"", "ab", "abc", 100, -1},
        CompareCase{"", "abc", "ab", 100, 1},
        CompareCase{"", "ab", "abc", 2, 0}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return "case" + std::to_string(info.index); });

TEST(CountryTable, LineEndsReadAlike)
{
    const char* forms[] = {"a a 1 b\r\nc c 2 d", "a a 1 b\nc c 2 d\n", "a a 1 b\rc c 2 d\r",
                           "a a 1 b\r\r\n\nc c 2 d"};
    for (const char* f : forms) {
        CountryTable t = Loaded(f);
        EXPECT_EQ(t.CompareChar('a', 'b'), 1) << f;
        EXPECT_EQ(t.CompareChar('c', 'd'), 2) << f;
        // Only the parsing treats line ends alike; the kept text has them unchanged.
        EXPECT_EQ(t.TextLength(), std::strlen(f));
        EXPECT_EQ(std::string(t.Text()), f);
    }
}

TEST(CountryTable, OddLines)
{
    // A 300-character line is read on its first 255 characters; a short line
    // reads its missing positions as 0; an empty line sets nothing.
    std::string longLine = "# # 3" + std::string(295, ' ');
    CountryTable t = Loaded(longLine + "\nq q 3\n\xE9 e\n\r\nignorecase");
    EXPECT_EQ(t.CompareChar('#', '#'), 0);
    // The primaries differ, so the result is 32 - 36 = -4 and weight 3 plays no part.
    EXPECT_EQ(t.CompareChar('#', '$'), ' ' - '$');  // position 6 of the long line: a blank
    EXPECT_EQ(t.CompareChar('Q', 'q'), -3);  // weight 3, primary from ignorecase
    // 0xE9 got the replacement 'e' and nothing else: collates as itself.
    EXPECT_EQ(t.CompareChar('\xE9', '\xE9'), 0);
    EXPECT_GT(t.CompareChar('\xE9', 'z'), 0);
    EXPECT_EQ(t.Compare("AB", "ab", 2), 0);  // ignorecase applied after all lines
}

// A line that ends before the weight gives weight 0, not 0 - '0'.
TEST(CountryTable, ShortLineHasNoWeight)
{
    CountryTable t = Loaded("a b\nx x 0 a\n\xE9 e");
    EXPECT_EQ(t.CompareChar('x', 'a'), 0);
    EXPECT_EQ(t.Compare("xa", "ax", 2), 0);
    EXPECT_EQ(t.CompareChar('\xE9', '\xE9'), 0);
    // Characters compare as unsigned bytes: 233 - 101 = 132.
    EXPECT_EQ(t.CompareChar('\xE9', 'e'), 0xE9 - 'e');
}

TEST(CountryTable, CopyAndReload)
{
    CountryTable a = Loaded("x x 0 a");
    CountryTable b(a);
    EXPECT_EQ(b.Compare("x", "a", 1), 0);
    a.Load("", 0);
    EXPECT_NE(a.Compare("x", "a", 1), 0);  // a reload replaces every entry
    EXPECT_EQ(b.Compare("x", "a", 1), 0);
    b = CountryTable();
    EXPECT_FALSE(b.HasEntries());
    EXPECT_EQ(b.Text(), nullptr);
    b = b;
}

TEST(CountryTable, LoadWithoutTextLoadsEmptyEntries)
{
    CountryTable t = Loaded("x x 0 a");
    // A null text makes the length 5 count as 0. Entries still exist afterwards, but each
    // character weighs as itself.
    t.Load(nullptr, 5);
    EXPECT_TRUE(t.HasEntries());
    EXPECT_EQ(t.TextLength(), 0u);
    EXPECT_EQ(t.Compare("b", "a", 1), 1);
}

TEST(CountryTable, FoldAccents)
{
    // 0xE0 has no base letter here and only becomes its capital, 0x20 lower. 0xF7 lies in the same
    // range but is no letter, so it must not turn into 0xD7.
    struct { const char* in; const char* out; } cases[] = {
        {"\xE1rv\xEDzt\xFBr\xF5", "ARVIZTURO"},
        {"a b-1", "A B-1"},
        {"\xE0", "\xC0"},
        {"\xF7\xDF", "\xF7\xDF"},
    };
    for (auto& c : cases) {
        std::string s = c.in;
        CountryTable::FoldAccents(s.data());
        EXPECT_EQ(s, c.out);
    }
}

}  // namespace
