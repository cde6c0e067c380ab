/*
 * Exercises koString, a string that may hold a locale of its own: what copying, moving and
 * assigning do to that locale, how numbers and formatted text are built, and how case changes,
 * searches, replacements, trims and comparisons behave at their limits. HuCtype supplies a locale
 * whose upper-casing differs from the classic one for a single byte, so a result shows which
 * mapping was used. Many results are cast to std::string before being compared, which keeps the
 * locale out of the check, because koString's own equality takes it into account. Misuse is
 * expected to raise exceptions, which are checked by code and, in places, by arguments or recorded
 * position.
 */
#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

#include "KorContainers.h"
#include "KorExcept.h"
#include "koString.h"

namespace {

// A locale of its own that upper-cases 0xF5 to 0xD5 (as code page 1250 does) and is unequal to "C".
class HuCtype : public std::ctype<char> {
protected:
    char do_toupper(char c) const override
    {
        return c == '\xF5' ? '\xD5' : std::ctype<char>::do_toupper(c);
    }
    // The range form needs its own override, because the base version may map through its own
    // table without calling the single-character override; 0xF5 would then stay as it is whenever
    // a whole range is converted.
    const char* do_toupper(char* first, const char* last) const override
    {
        for (char* p = first; p != last; ++p)
            *p = do_toupper(*p);
        return last;
    }
};

std::locale HuLocale()
{
    // The facet is created with a reference count of zero, so the locale owns it and deletes it
    // with its last copy. A locale combined this way has no name: copies of it compare equal,
    // while the results of two HuLocale calls do not.
    return std::locale(std::locale::classic(), new HuCtype);
}

std::vector<std::string> ArgsOf(const KorExceptBaseArg& e)
{
    // The arguments are copied out so they can be compared as one vector. The list pointer is
    // dereferenced directly, so the exception passed in must carry a list.
    return std::vector<std::string>(e.GetArgs()->begin(), e.GetArgs()->end());
}

}  // namespace

TEST(koString, LocaleOwnership)
{
    // Without a locale of its own the string reports a null OwnLocale, and GetLocale falls back to
    // the global locale.
    koString s("abc");
    EXPECT_EQ(s.OwnLocale(), nullptr);
    EXPECT_TRUE(s.GetLocale() == std::locale());

    const std::locale hu = HuLocale();
    s.SetLocale(&hu);
    ASSERT_NE(s.OwnLocale(), nullptr);
    // The string holds a copy, not the caller's pointer, so the caller's locale may go away first.
    EXPECT_NE(s.OwnLocale(), &hu);
    EXPECT_TRUE(s.GetLocale() == hu);

    // The old locale comes back by value, so it stays usable after the string has taken the new
    // one.
    const std::locale previous = s.ExchangeLocale(std::locale::classic());
    EXPECT_TRUE(previous == hu);
    EXPECT_TRUE(s.GetLocale() == std::locale::classic());

    s.SetLocale(nullptr);
    EXPECT_EQ(s.OwnLocale(), nullptr);
}

TEST(koString, CopiesMovesAndSelfAssignmentWithALocale)
{
    const std::locale hu = HuLocale();
    // Allocated on the heap so that it can be destroyed while the copy lives on; if both shared
    // one locale object, the checks after the delete would read freed memory.
    auto* original = new koString(&hu, std::string("text"));
    koString copy(*original);
    ASSERT_NE(copy.OwnLocale(), nullptr);
    EXPECT_NE(copy.OwnLocale(), original->OwnLocale());
    EXPECT_TRUE(copy == *original);  // two copies of one locale are equal
    delete original;
    EXPECT_EQ(copy, std::string("text"));
    EXPECT_TRUE(copy.GetLocale() == hu);

    koString& alias = copy;
    // Assignment to itself must not release the text or the locale before reading them from the
    // source, which is the same object.
    copy = alias;
    EXPECT_EQ(static_cast<const std::string&>(copy), "text");
    ASSERT_NE(copy.OwnLocale(), nullptr);

    koString moved(std::move(copy));
    EXPECT_NE(moved.OwnLocale(), nullptr);
    koString target("x");
    target = std::move(moved);
    EXPECT_TRUE(target.GetLocale() == hu);
    // Assigning another koString takes over its locale state too, so a source without a locale
    // clears the one the target had.
    target = koString("plain");
    EXPECT_EQ(target.OwnLocale(), nullptr);

    // Text assignments keep the locale.
    koString keeps(&hu, std::string("a"));
    keeps = "b";
    keeps = std::string("c");
    keeps = 'd';
    EXPECT_EQ(static_cast<const std::string&>(keeps), "d");
    EXPECT_NE(keeps.OwnLocale(), nullptr);
}

TEST(koString, Numbers)
{
    EXPECT_EQ(static_cast<std::string>(koString(nullptr, 255, 16)), "ff");
    // 4294967295 is the largest 32-bit unsigned value; formatted as signed it would come out as
    // -1.
    EXPECT_EQ(static_cast<std::string>(koString(nullptr, 4294967295u, 10)), "4294967295");
    EXPECT_EQ(static_cast<std::string>(koString(nullptr, int32_t(-12))), "-12");
    EXPECT_EQ(static_cast<std::string>(koString(nullptr, short(-3))), "-3");
    EXPECT_EQ(static_cast<std::string>(koString(nullptr, static_cast<unsigned short>(65535))), "65535");

    koString s;
    // The operand's type selects the conversion: the unsigned value keeps its size, ',' is
    // appended as a character and not as its code 44, and the short keeps its sign.
    s += 4294967295u;
    s += ',';
    s += int64_t(-1);
    s += ',';
    s += UINT64_MAX;
    s += ',';
    s += short(-3);
    EXPECT_EQ(static_cast<std::string>(s), "4294967295,-1,18446744073709551615,-3");

    koString n("old");
    // SetNumber replaces the old text instead of appending to it. In base 2 the value 255 gives
    // eight ones.
    EXPECT_EQ(static_cast<std::string>(n.SetNumber(int32_t(-255), 10)), "-255");
    EXPECT_EQ(static_cast<std::string>(n.SetNumber(255u, 2)), "11111111");

    koString b;
    // A bool is stored as one character with the value 1 or 0, not as a digit or a word; false
    // therefore gives a string of length one, not an empty one.
    b = true;
    EXPECT_EQ(static_cast<std::string>(b), std::string(1, '\1'));
    b = false;
    EXPECT_EQ(static_cast<std::string>(b), std::string(1, '\0'));
}

TEST(koString, Format)
{
    koString s;
    s.Format("%d-%s", 5, "x");
    EXPECT_EQ(static_cast<std::string>(s), "5-x");
    s.AppendFormat("%03u", 7u);
    EXPECT_EQ(static_cast<std::string>(s), "5-x007");
    // 1500 characters plus the two brackets make 1502, so the size check would show any cut at a
    // smaller buffer.
    const std::string long1500(1500, 'z');
    s.Format("<%s>", long1500.c_str());
    EXPECT_EQ(s.size(), 1502u);
}

TEST(koString, CaseRanges)
{
    koString s("abcd");
    // The arguments are a start and a count: 1 and 2 cover "b" and "c" only.
    s.MakeUpper(1, 2, false);
    EXPECT_EQ(static_cast<std::string>(s), "aBCd");
    s.MakeUpper(0, 0, false);
    s.MakeUpper(5, 0, false);  // count 0: no range check
    EXPECT_EQ(static_cast<std::string>(s), "aBCd");
    try {
        // Start 5 lies past the four characters, and with a count other than zero that raises code
        // 10.
        s.MakeUpper(5, 1, false);
        FAIL() << "nothing raised";
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrorCode(), 10);
    }
    // Lower and UpperAll return changed copies; s itself still reads "aBCd" afterwards. A count of
    // npos reaches to the end.
    EXPECT_EQ(static_cast<std::string>(s.Lower(1, koString::npos)), "abcd");
    EXPECT_EQ(static_cast<std::string>(s.UpperAll()), "ABCD");
    EXPECT_EQ(static_cast<std::string>(s), "aBCd");

    // With the locale's facet the string's own locale maps what the runtime leaves alone.
    const std::locale hu = HuLocale();
    koString h(&hu, std::string("\xF5z"));
    EXPECT_EQ(static_cast<std::string>(h.UpperAll(true)), "\xD5Z");
    EXPECT_EQ(static_cast<std::string>(h.UpperAll(false)), "\xF5Z");
    EXPECT_EQ(koString::UpperCharLoc('\xF5', &hu), '\xD5');
    EXPECT_EQ(koString::UpperCharLoc('q', nullptr), 'Q');
}

TEST(koString, StaticRangesAreClamped)
{
    std::string t = "abc";
    // The static helpers cut a range to fit where the members raise: start 5 in a text of three
    // changes nothing, and count 100 from position 1 shrinks to the two characters left.
    koString::UpperInPlace(t, 5, 2);
    EXPECT_EQ(t, "abc");
    koString::UpperInPlace(t, 1, 100);
    EXPECT_EQ(t, "aBC");
    EXPECT_EQ(koString::LowerCopy("ABC", 2, koString::npos), "ABc");
    EXPECT_EQ(koString::LowerCopy("ABC", 3, 1), "ABC");
    const std::locale hu = HuLocale();
    // Count 9 from position 1 is cut to one byte, so the first 0xF5 stays and the second is mapped
    // through the given locale.
    EXPECT_EQ(koString::UpperCopyLoc("\xF5\xF5", 1, 9, &hu), "\xF5\xD5");
    EXPECT_EQ(koString::UpperCopyLoc("ab", 7, 1, &hu), "ab");
    EXPECT_EQ(koString::LowerCopyLoc("AB", 0, 1, nullptr), "aB");
}

TEST(koString, CheckIterators)
{
    koString s("abc");
    s.reserve(64);  // pointers past the end stay inside the allocation
    // Taken after reserve, which may move the buffer and would leave an earlier pointer dangling.
    char* d = s.data();
    // The text ends at d + 3, so d + 4 is one past the allowed end. In the first row both pointers
    // are too large and the start is reported; the last row is within bounds but reversed.
    const struct {
        char* first;
        char* last;
        int32_t code;
        const char* text;
    } cases[] = {
        {d + 4, d + 4, 10, "startIt > end()"},
        {d + 1, d + 4, 10, "endIt > end()"},
        {d + 2, d + 1, 10, "endIt < startIt"},
    };
    for (const auto& c : cases) {
        try {
            s.UpperRange(c.first, c.last);
            ADD_FAILURE() << c.text << ": nothing raised";
        } catch (const KorExceptBaseArg& e) {
            EXPECT_EQ(e.GetErrorCode(), c.code);
            EXPECT_EQ(ArgsOf(e), std::vector<std::string>{c.text});
        }
    }
    // The end pointer is exclusive: d + 1 to d + 3 changes "b" and "c".
    s.UpperRange(d + 1, d + 3);
    EXPECT_EQ(static_cast<std::string>(s), "aBC");
}

TEST(koString, Search)
{
    const koString s("abc abcd abc");
    EXPECT_EQ(koString("abc").Find("B", 0, true), 1u);
    EXPECT_EQ(koString("abc").Find("B", 0, false), koString::npos);
    EXPECT_EQ(s.RFind("ABC", koString::npos, true), 9u);
    // "abc" stands at 0, 4 and 9, but the one at 4 is part of "abcd". A word search from 1
    // therefore passes over it and gives 9, while CountText below counts all three.
    EXPECT_EQ(s.FindWord("abc", 1), 9u);
    EXPECT_EQ(s.RFindWord("abc"), 9u);
    EXPECT_EQ(s.CountChar('a'), 3u);
    EXPECT_EQ(s.CountText("abc"), 3u);
}

TEST(koString, Replace)
{
    EXPECT_EQ(static_cast<std::string>(koString("aaaa").Replace("a", "x", 0, 2, false)), "xxaa");
    EXPECT_EQ(static_cast<std::string>(koString("abab").Replace("B", "y", 0, koString::npos, true)), "ayay");
    // The fourth argument is the length of the range searched, not a number of replacements: from
    // 0, length 3 covers the X at 1 but not the one at 6.
    EXPECT_EQ(static_cast<std::string>(koString("aXbbbbX").Replace("X", "-", 0, 3)), "a-bbbbX");
    // An empty search text matches nothing and leaves the string as it is.
    EXPECT_EQ(static_cast<std::string>(koString("abc").Replace("", "x")), "abc");
    // The dashes are at 1 and 3; starting at 2 removes just the second.
    EXPECT_EQ(static_cast<std::string>(koString("a-b-c").Removed("-", 2)), "a-bc");

    const std::locale hu = HuLocale();
    const koString withLocale(&hu, std::string("aXa"));
    const koString replaced = withLocale.Replaced("a", "bb");
    EXPECT_EQ(static_cast<std::string>(replaced), "bbXbb");
    EXPECT_NE(replaced.OwnLocale(), nullptr);
    EXPECT_EQ(static_cast<std::string>(withLocale), "aXa");

    // Backward: found from the end, each starting inside the range.
    EXPECT_EQ(static_cast<std::string>(koString("aaa").RReplace("aa", "b")), "ab");
    // The same text searched forward matches at 0 and leaves the last "a", giving "ba"; searched
    // from the end it matches at 1 and gives "ab".
    EXPECT_EQ(static_cast<std::string>(koString("aaa").Replace("aa", "b")), "ba");
    EXPECT_EQ(static_cast<std::string>(koString("abab").RReplace("ab", "x", 4, 2)), "abx");
    EXPECT_EQ(static_cast<std::string>(koString("abab").RReplace("ab", "x", 2, 2)), "xab");
    EXPECT_EQ(static_cast<std::string>(koString("abAB").RReplaced("AB", "-", koString::npos, koString::npos, true)),
              "--");
    // npos stands for the end, 5, so the range covers 3 and 4; the dot at 3 is removed and the one
    // at 1 stays.
    EXPECT_EQ(static_cast<std::string>(koString("a.b.c").RRemoved(".", koString::npos, 2)), "a.bc");
    EXPECT_EQ(koString::RReplaceString("x,y,z", ",", ";"), "x;y;z");

    try {
        koString("abc").Replace("a", "b", 4);
        FAIL() << "nothing raised";
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrorCode(), 10);
    }
}

TEST(koString, ReplaceCharIsNotSupported)
{
    koString s("abc");
    // The unary plus turns each lambda into a plain function pointer. Without it the four would
    // have different types and could not share one braced list.
    for (auto f : {+[](koString& k) { k.ReplaceChar('a', 'b', 0, 1, 1, false); },
                   +[](koString& k) { k.ReplacedChar('a', 'b', 0, 1, 1, false); },
                   +[](koString& k) { k.RReplaceChar('a', 'b', 0, 1, 1, false); },
                   +[](koString& k) { k.RReplacedChar('a', 'b', 0, 1, 1, false); }}) {
        try {
            f(s);
            ADD_FAILURE() << "nothing raised";
        } catch (const KorExceptBase& e) {
            EXPECT_EQ(e.GetErrorCode(), 5);
            EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/koString");
            EXPECT_EQ(e.GetErrPos().function, "NULL");
        }
    }
}

TEST(koString, Comparisons)
{
    const std::locale hu = HuLocale();
    const koString c("abc");
    const koString h(&hu, std::string("abc"));

    EXPECT_TRUE(c == std::string("abc"));
    // Comparing with a plain std::string looks at the text alone, so it works for a koString with
    // a locale as well.
    EXPECT_TRUE(std::string("abc") == h);
    EXPECT_TRUE(c == "abc");
    EXPECT_TRUE(c != "abd");
    EXPECT_TRUE(c < std::string("abd"));
    EXPECT_TRUE(c > "abb");
    EXPECT_FALSE(c < c);
    EXPECT_TRUE(c == koString("abc"));
    EXPECT_TRUE(koString("a") < koString("b"));
    // Ignoring case, "a" sorts before "b" and gives -1; by byte value 'a' (97) would come after
    // 'B' (66).
    EXPECT_EQ(koString::Compare("a", "B", nullptr, true), -1);

    EXPECT_FALSE(c == h);
    EXPECT_TRUE(c != h);
    // With equal text but different locales, == simply answers false, while an ordering has no
    // answer to give and raises code 4.
    try {
        (void)(c < h);
        FAIL() << "nothing raised";
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrorCode(), 4);
        EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/koString");
        // The locale names are read from the operands, because the combined locale is unnamed and
        // the other one is the global locale.
        EXPECT_EQ(ArgsOf(e), (std::vector<std::string>{"value1.locale: ", c.GetLocale().name(),
                                                         "  value2.locale: ", h.GetLocale().name()}));
    }
    EXPECT_THROW((void)(h > c), KorExceptBaseArg);
}

TEST(koString, Trims)
{
    StrVector list;
    list << "ab" << "c";
    // Texts from the list are stripped repeatedly until none fits: "ab", "c", "ab", and then "x"
    // stops it.
    EXPECT_EQ(static_cast<std::string>(koString("abcabx").TrimTextsLeft(list)), "x");
    EXPECT_EQ(static_cast<std::string>(koString("xcabab").TrimTextsRight(list)), "x");
    EXPECT_EQ(static_cast<std::string>(koString("abcxcab").TrimTexts(list)), "x");

    const std::locale hu = HuLocale();
    const koString s(&hu, std::string("abab1"));
    const koString t = s.TrimmedTextLeft("ab");
    EXPECT_EQ(static_cast<std::string>(t), "1");
    ASSERT_NE(t.OwnLocale(), nullptr);
    EXPECT_TRUE(t.GetLocale() == hu);

    EXPECT_EQ(static_cast<std::string>(koString("  a  ").Trimmed(' ')), "a");
    // A std::string argument to TrimLeft is a set of characters, not a text: the tab and the space
    // both go, in whatever order they stand, and the right end is left alone.
    EXPECT_EQ(static_cast<std::string>(koString("\t a \t").TrimLeft(std::string(" \t"))), "a \t");
    EXPECT_EQ(static_cast<std::string>(koString("xxaxx").TrimRight('x')), "xxa");
    EXPECT_EQ(static_cast<std::string>(koString("ab").TrimText("abc")), "ab");
}
