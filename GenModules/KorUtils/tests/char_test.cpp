/*
 * Checks character classes, range checks, scans and case conversion on byte strings. Most
 * functions take a start and a count, where npos means the rest of the text, and an optional
 * locale pointer; with a null pointer the plain C classes apply. The range checks either cut the
 * count to fit or raise, and the scans and case functions refuse a start beyond the text as well.
 * LatinCtype supplies a locale with extra letters, so that results with and without a locale can
 * be told apart.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "KorChar.h"
#include "KorExcept.h"
#include "Raised.h"

using namespace korutils;

namespace {

// A pointer just outside a text without pointer arithmetic outside its array.
const char* Shifted(const char* p, intptr_t by) {
    // The result is fit for comparing addresses, not for reading through.
    return reinterpret_cast<const char*>(reinterpret_cast<intptr_t>(p) + by);
}

const uint32_t kAllMasks[] = {MaskSpace, MaskPrint, MaskCntrl, MaskUpper, MaskLower, MaskAlpha,
                              MaskDigit, MaskAlnum, MaskPunct, MaskGraph, MaskXDigit};

// A ctype facet that knows 0xE9 as a lower-case letter with 0xC9 as its upper case.
class LatinCtype : public std::ctype<char> {
public:
    // The false tells the base class not to delete the table, which is static. A reference count
    // of 0 hands the facet's lifetime to the locale that holds it.
    LatinCtype() : std::ctype<char>(Table(), false, 0) {}

protected:
    char do_toupper(char c) const override {
        // The cast matters where char is signed: there the byte 0xE9 is -23 and would not equal
        // 0xE9.
        return static_cast<unsigned char>(c) == 0xE9 ? '\xC9' : std::ctype<char>::do_toupper(c);
    }
    // The range form is a separate virtual function, so it is overridden too; otherwise converting
    // a whole range would bypass the added letter.
    const char* do_toupper(char* low, const char* high) const override {
        for (; low < high; ++low) *low = do_toupper(*low);
        return high;
    }

private:
    static const mask* Table() {
        // Built once on first use and kept until the program ends, since the base class stores a
        // pointer to it. It has to be static because Table() runs before the facet itself is
        // constructed.
        static std::vector<mask> table = [] {
            std::vector<mask> t(classic_table(), classic_table() + table_size);
            t[0xE9] = alpha | lower | print | graph;
            t[0xC9] = alpha | upper | print | graph;
            return t;
        }();
        return table.data();
    }
};

}  // namespace

TEST(CharClasses, TestsOfWholeRanges) {
    struct Case {
        const char* name;
        std::function<bool()> test;
        bool expected;
    };
    // A mask list means "any of these": each character has to match at least one entry, not all of
    // them.
    const CharMaskList alphaOrDigit = [] {
        CharMaskList l;
        l.Add(MaskAlpha).Add(MaskDigit);
        return l;
    }();
    // Empty input differs by function: IsDigit of an empty text is false, while IsAllOfMasks over
    // an empty range is true. The numbers after a text are start and count, so 2, 2 in ab12cd
    // selects 12. Masks joined with | accept a character of either class.
    const std::vector<Case> cases = {
        {"digits", [] { return IsDigit("123"); }, true},
        {"empty is not digits", [] { return IsDigit(""); }, false},
        {"digits with a letter", [] { return IsDigit("12a"); }, false},
        {"digits in a part", [] { return IsDigit("ab12cd", 2, 2); }, true},
        {"plus is punctuation", [] { return IsPunct("+"); }, true},
        {"blank and tab are space", [] { return IsSpace(" \t"); }, true},
        {"masks of an empty range", [&] { return IsAllOfMasks(alphaOrDigit, "abc", 3, 0); }, true},
        {"alpha or digit", [&] { return IsAllOfMasks(alphaOrDigit, "a1B2"); }, true},
        {"alpha or digit with a dash", [&] { return IsAllOfMasks(alphaOrDigit, "a1-"); }, false},
        {"alnum combination without locale", [] { return IsAllOfMask(MaskAlnum, "a1"); }, true},
        {"space|punct combination", [] { return IsAllOfMask(MaskSpace | MaskPunct, " ,;"); }, true},
        {"space|punct combination with a letter",
         [] { return IsAllOfMask(MaskSpace | MaskPunct, " ,x"); }, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(), c.expected) << c.name;
}

// Bytes above 0x7F belong to no class in the C locale, and that must hold for a null locale and
// for an explicit classic one, for single characters and whole texts. As a negative char such a
// byte must not upset the lookup.
TEST(CharClasses, HighByteHasNoClassInC) {
    const std::string high = "\xE9";
    const std::locale classic = std::locale::classic();
    for (uint32_t m : kAllMasks) {
        EXPECT_FALSE(HasMask(m, high[0])) << m;
        EXPECT_FALSE(HasMask(m, high[0], &classic)) << m;
        EXPECT_FALSE(IsAllOfMask(m, high)) << m;
        EXPECT_FALSE(IsAllOfMask(m, high, 0, npos, &classic)) << m;
    }
    EXPECT_EQ(ToUpper(high), high);
    EXPECT_EQ(ToLower("\xC9"), "\xC9");
    EXPECT_EQ(ToUpperLoc(high, &classic), high);
    // The literal is split because a hex escape would otherwise swallow the digit 1. The high byte
    // is passed over and the digit found at index 2.
    EXPECT_EQ(FindMask("a\xE9" "1", MaskDigit), 2u);
}

TEST(CharClasses, LocaleWithItsOwnCtype) {
    // The locale takes ownership of the facet and deletes it, so there is no delete here.
    const std::locale latin(std::locale::classic(), new LatinCtype);
    EXPECT_TRUE(IsAllOfMask(MaskAlpha, "\xE9" "a", 0, npos, &latin));
    EXPECT_FALSE(IsAllOfMask(MaskAlpha, "\xE9" "a"));
    EXPECT_TRUE(IsAllOfMask(MaskAlnum, "\xE9" "1", 0, npos, &latin));
    // Start 1 and count 1 convert the middle byte and leave x and y as they are. Without the
    // locale, two lines below, the reverse happens: x and y change and 0xE9 stays.
    EXPECT_EQ(ToUpperLoc("x\xE9y", &latin, 1, 1), "x\xC9y");
    EXPECT_EQ(ToUpperLoc("x\xE9y", &latin), "X\xC9Y");
    EXPECT_EQ(ToUpper("x\xE9y"), "X\xE9Y");
    EXPECT_EQ(FindMask("1\xE9", MaskAlpha, 0, npos, &latin), 1u);
}

TEST(CharRanges, ForwardRange) {
    struct Case {
        size_t start, count, expected;
    };
    // The count is passed in and corrected in place: npos becomes the remaining length, and 10
    // from index 2 of hello is cut to 3. A start equal to the length is allowed and leaves 0
    // characters.
    for (const Case& c : std::vector<Case>{{5, npos, 0}, {0, npos, 5}, {2, 10, 3}, {1, 2, 2}}) {
        size_t count = c.count;
        CheckRange("hello", c.start, count);
        EXPECT_EQ(count, c.expected) << c.start << "/" << c.count;
        // The first call has overwritten count, so it is set again before the C-string variant
        // runs.
        count = c.count;
        CheckRangeC("hello", c.start, count);
        EXPECT_EQ(count, c.expected) << c.start << "/" << c.count;
    }
}

TEST(CharRanges, StartBeyondTheTextIsError10) {
    // The last two arguments are the rejected start and the length of the text, not the count
    // passed in.
    const std::vector<std::string> expected = {"hello", "\r\npos, size: ", "6", "5"};
    size_t count = npos;
    auto e = Raised([&] { CheckRange("hello", 6, count); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 10);
    EXPECT_EQ(Args(*e), expected);
    EXPECT_TRUE(e->GetErrPos().file.empty());

    e = Raised([&] { CheckRangeC("hello", 6, count); });
    ASSERT_TRUE(e);
    EXPECT_EQ(Args(*e), expected);

    // The message without string resources: the system's text of 1813 and the arguments.
    EXPECT_STREQ(e->what(),
                 "The specified resource type cannot be found in the image file.\r\n"
                 "\r\n (hello, \r\npos, size: , 6, 5)");
}

TEST(CharRanges, BackwardRange) {
    struct Case {
        size_t endPos, count, expectedEnd, expectedCount;
    };
    // endPos is the index after the last character of a range counted backwards. npos becomes the
    // length 5, and the count is cut to the characters in front of endPos, so end 2 with count 9
    // gives 2.
    for (const Case& c : std::vector<Case>{{npos, 2, 5, 2}, {3, npos, 3, 3}, {2, 9, 2, 2}, {0, 1, 0, 0}}) {
        size_t endPos = c.endPos, count = c.count;
        CheckRangeReverse("hello", endPos, count);
        EXPECT_EQ(endPos, c.expectedEnd);
        EXPECT_EQ(count, c.expectedCount);
        endPos = c.endPos;
        count = c.count;
        CheckRangeReverseC("hello", endPos, count);
        EXPECT_EQ(endPos, c.expectedEnd);
        EXPECT_EQ(count, c.expectedCount);
    }
    // One past the length is refused here too, with the same code and arguments as in the forward
    // check.
    size_t endPos = 6, count = 1;
    auto e = Raised([&] { CheckRangeReverse("hello", endPos, count); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 10);
    EXPECT_EQ(Args(*e), (std::vector<std::string>{"hello", "\r\npos, size: ", "6", "5"}));
}

TEST(CharRanges, IteratorsInTheirOrder) {
    const std::string text = "hello";
    const char* b = text.data();
    const char* e = text.data() + text.size();
    struct Case {
        const char* start;
        const char* end;
        int code;
        const char* arg;
    };
    // The first row breaks the rules for both start and end, and must report the start with code
    // 11. The second has both ends past the text, and again the start is named. The other two
    // reach the later checks because their start is valid.
    const std::vector<Case> cases = {
        {Shifted(b, -1), Shifted(e, 1), 11, "startIt < target.begin()"},  // checked first
        {Shifted(e, 1), Shifted(e, 2), 10, "startIt > target.end()"},
        {b, Shifted(e, 1), 10, "endIt > target.end()"},
        {b + 3, b + 2, 10, "endIt < startIt"},
    };
    for (const Case& c : cases) {
        auto ex = Raised([&] { CheckIterators(text, c.start, c.end); });
        ASSERT_TRUE(ex) << c.arg;
        EXPECT_EQ(ex->GetErrorCode(), c.code) << c.arg;
        EXPECT_EQ(Args(*ex), std::vector<std::string>{c.arg});
    }
    EXPECT_FALSE(Raised([&] { CheckIterators(text, b, e); }));
    // An empty range at the very end is valid.
    EXPECT_FALSE(Raised([&] { CheckIterators(text, e, e); }));
    EXPECT_FALSE(Raised([&] { CheckIterators(text, text.begin() + 1, text.end()); }));
}

TEST(CharScans, FindMask) {
    struct Case {
        const char* text;
        size_t start, count;
        bool matching;
        size_t expected, run;
    };
    // A miss has two results: npos when the whole text was searched, but the index where the range
    // stops when it ends earlier, so abc1 with count 3 gives 3. The run is 0 in both cases. The
    // run counts consecutive hits inside the range: from index 3 of ab12cd one digit remains. With
    // matching false the scan looks for the first character outside the mask.
    const std::vector<Case> cases = {
        {"ab12cd", 0, npos, true, 2, 2},
        {"abc", 0, npos, true, npos, 0},
        {"abc1", 0, 3, true, 3, 0},  // the range ends first
        {"12ab", 0, npos, false, 2, 2},
        {"ab12cd", 3, npos, true, 3, 1},
        {"", 0, npos, true, npos, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a run that is not written on a miss is noticed.
        size_t run = 99;
        EXPECT_EQ(FindMask(c.text, MaskDigit, c.start, c.count, nullptr, c.matching, &run), c.expected)
            << c.text;
        EXPECT_EQ(run, c.run) << c.text;
    }
    EXPECT_TRUE(Raised([] { FindMask("ab", MaskDigit, 3); }));
}

TEST(CharScans, FindMasksAgreesWithAndWithoutLocale) {
    CharMaskList digitOrSpace;
    digitOrSpace.Add(MaskDigit).Add(MaskSpace);
    const std::locale classic = std::locale::classic();
    // The cast gives both list elements one type; a bare nullptr would not compile in this loop.
    for (const std::locale* loc : {static_cast<const std::locale*>(nullptr), &classic}) {
        size_t run = 0;
        // The hit starts at index 2 and covers "1 2", three characters, since digit and space both
        // belong to the list.
        EXPECT_EQ(FindMasks(digitOrSpace, "ab1 2cd", 0, npos, loc, true, &run), 2u);
        EXPECT_EQ(run, 3u);
        EXPECT_EQ(FindMasks(digitOrSpace, "1 2cd", 0, npos, loc, false, &run), 3u);
        EXPECT_EQ(run, 2u);
        EXPECT_EQ(FindMasks(digitOrSpace, "abc", 0, npos, loc, true, nullptr), npos);
    }
}

// The pieces are the unbroken runs that match the mask; everything between them is dropped and
// gives no empty entries. By default they are appended, so "old" stays in front. A final true
// empties the list first.
TEST(CharScans, SplitByMask) {
    StrVector list;
    list << "old";
    SplitByMask("ab 12 cd", list, MaskAlpha);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()),
              (std::vector<std::string>{"old", "ab", "cd"}));
    SplitByMask("x1y22z", list, MaskDigit, 0, npos, nullptr, true);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()),
              (std::vector<std::string>{"1", "22"}));
    // A count of 2 ends the range after "ab", so "cd" is not collected.
    SplitByMask("ab cd", list, MaskAlpha, 0, 2, nullptr, true);
    EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), (std::vector<std::string>{"ab"}));
}

TEST(CharCase, CopiesAndBuffers) {
    // The whole text comes back, with the selected part converted, not just that part.
    EXPECT_EQ(ToUpper("abc", 1, 1), "aBc");
    EXPECT_EQ(ToUpper(""), "");
    EXPECT_EQ(ToLower("ABC", 1), "Abc");
    EXPECT_EQ(ToUpperLoc("abc", nullptr, 2), "abC");
    // A null buffer is handed back as null, and even a start and count given with it raise
    // nothing.
    EXPECT_EQ(ToUpperBuf(nullptr), nullptr);
    EXPECT_EQ(ToLowerBuf(nullptr, 3, 4), nullptr);
    char buffer[] = "hello";
    // Works in place and returns the same pointer; start 1 and count 3 leave the first and last
    // letters alone.
    EXPECT_EQ(ToUpperBuf(buffer, 1, 3), buffer);
    EXPECT_STREQ(buffer, "hELLo");
    EXPECT_STREQ(ToLowerBuf(buffer), "hello");
    EXPECT_TRUE(Raised([] { ToUpper("abc", 4, 1); }));
}
