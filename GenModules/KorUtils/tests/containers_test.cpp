/*
 * Checks the text list StrVector, the number-to-text functions for different bases, and the
 * containers KoVector, KoMap and KoSet. The cases concentrate on limits: extreme numbers, null
 * pointers, indexes past the end, missing keys and containers passed to their own methods. Of
 * turns a StrVector into a standard vector, so that whole lists can be compared in one step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "KorContainers.h"
#include "KorExcept.h"

namespace {

using Texts = std::vector<std::string>;

Texts Of(const StrVector& v)
{
    return Texts(v.begin(), v.end());
}

TEST(StrVectorTest, AppendsTextsAndNumbersInOrder)
{
    StrVector v;
    // A char is appended as a letter, not as its numeric code.
    v << "a" << 5 << 'c';
    EXPECT_EQ(Of(v), (Texts{"a", "5", "c"}));
}

TEST(StrVectorTest, NumberAppendsTable)
{
    struct Case {
        StrVector list;
        const char* text;
    };
    // Covers the ends of the 32-bit and 64-bit ranges, where a wrong signedness would change the
    // text. A null pointer and a zero character still add an entry, an empty one. A number given
    // to the constructor becomes the first entry, not the size of the list.
    const std::vector<Case> cases = {
        {StrVector() << static_cast<short>(-3), "-3"},
        {StrVector() << static_cast<unsigned short>(65535), "65535"},
        {StrVector() << 3000000000u, "3000000000"},
        {StrVector() << std::numeric_limits<uint32_t>::max(), "4294967295"},
        {StrVector() << std::numeric_limits<int32_t>::min(), "-2147483648"},
        {StrVector() << static_cast<int64_t>(-1), "-1"},
        {StrVector() << std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {StrVector() << std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
        {StrVector() << -7LL, "-7"},
        {StrVector() << 18446744073709551615ULL, "18446744073709551615"},
        {StrVector() << std::string("txt"), "txt"},
        {StrVector() << static_cast<const char*>(nullptr), ""},
        {StrVector() << '\0', ""},
        {StrVector(static_cast<uint32_t>(4294967295u)), "4294967295"},
        {StrVector(static_cast<int32_t>(-12)), "-12"},
        {StrVector("one"), "one"},
    };
    for (const Case& c : cases) {
        // Stops here when the list is empty, because the next line reads entry 0.
        ASSERT_EQ(c.list.size(), 1u) << c.text;
        EXPECT_EQ(c.list[0], c.text);
    }
}

TEST(StrVectorTest, DoublesWithoutExponent)
{
    // Large and small values are written out in full, and a whole number loses its decimal point.
    EXPECT_EQ(Of(StrVector() << 1.5 << 2.25f << -0.5 << 1e20 << 1e-5 << 3.0),
              (Texts{"1.5", "2.25", "-0.5", "100000000000000000000", "0.00001", "3"}));
}

TEST(StrVectorTest, CopiesAreIndependent)
{
    StrVector a;
    a << "x";
    StrVector b(a);
    b << "y";
    EXPECT_EQ(Of(a), (Texts{"x"}));
    EXPECT_EQ(Of(b), (Texts{"x", "y"}));
}

TEST(RadixTextTest, Table)
{
    // In base 2 and base 16 a negative number is written as its 64-bit pattern, so -1 is 64 ones;
    // base 10 keeps the minus sign.
    EXPECT_EQ(korutils::Int64ToString(-1, 2), std::string(64, '1'));
    EXPECT_EQ(korutils::Int64ToString(-1, 16), "ffffffffffffffff");
    EXPECT_EQ(korutils::Int64ToString(-255, 10), "-255");
    EXPECT_EQ(korutils::ULongToString(35, 36), "z");
    EXPECT_EQ(korutils::ULongToString(0, 10), "0");
    EXPECT_EQ(korutils::ULongToString(4294967295u, 2), std::string(32, '1'));
    EXPECT_EQ(korutils::UInt64ToString(std::numeric_limits<uint64_t>::max(), 36), "3w5e11264sgsf");
    // Bases 1 and 37 lie outside the usable 2 to 36 and give an empty text.
    EXPECT_EQ(korutils::ULongToString(5, 1), "");
    EXPECT_EQ(korutils::ULongToString(5, 37), "");
}

TEST(KoVectorTest, AtChecksTheIndex)
{
    KoVector<int> v;
    v.Add(1).Add(2).Add(3);
    EXPECT_EQ(v.At(v.size() - 1), 3);
    try {
        // The size itself is already one past the last index, so it must raise.
        v.At(v.size());
        FAIL() << "no exception";
    } catch (const KoVectorExcept& e) {
        EXPECT_EQ(e.GetErrorCode(), 17);
        EXPECT_TRUE(e.GetErrPos().file.empty());
        EXPECT_STREQ(e.GetAddText(), "");
    }
    const KoVector<int>& cv = v;
    EXPECT_THROW(cv.At(3), KoVectorExcept);
    EXPECT_THROW(KoVector<int>().At(0), KoVectorExcept);
}

TEST(KoVectorTest, AssignAndAddAllWithItself)
{
    KoVector<std::string> v;
    v.Add("a").Add("b");
    v.Assign(v[1]);  // the element lives in the vector being cleared
    EXPECT_EQ(v, (KoVector<std::string>{"b"}));

    v.Add("c");
    // Adding a vector to itself must double it once: the loop may not chase the growing end, nor
    // read elements after a reallocation moved them.
    v.AddAll(&v);
    EXPECT_EQ(v, (KoVector<std::string>{"b", "c", "b", "c"}));
    // A null source is accepted and adds nothing.
    v.AddAll(nullptr);
    EXPECT_EQ(v.size(), 4u);
}

TEST(KoMapTest, GetAddRemove)
{
    KoMap<std::string, int> m;
    EXPECT_TRUE(m.Add("k", 1));
    // A key already present keeps its old value: the result is false and Get still returns 1.
    EXPECT_FALSE(m.Add("k", 2));
    EXPECT_EQ(m.Get("k"), 1);

    try {
        m.Get("missing");
        FAIL() << "no exception";
    } catch (const KoMapExcept& e) {
        EXPECT_EQ(e.GetErrorCode(), 8);
        EXPECT_TRUE(e.GetErrPos().file.empty());
        EXPECT_EQ(e.GetErrPos().line, 0);
        EXPECT_STREQ(e.GetAddText(), "");
    }

    m.Remove(m.find("missing"));  // a miss is end(): nothing happens
    EXPECT_EQ(m.size(), 1u);
    m.Remove(m.find("k"));
    EXPECT_TRUE(m.empty());
}

TEST(KoSetTest, SetOperations)
{
    KoSet<int> s;
    // The second 5 is ignored, which leaves two elements.
    s.Add(5).Add(1).Add(5);
    EXPECT_EQ(s.size(), 2u);
    EXPECT_TRUE(s.Contains(5));
    // Removing a value that is not in the set changes nothing.
    s.Remove(7);
    EXPECT_EQ(s.size(), 2u);

    KoSet<int> other{1, 9};
    s.AddAll(other);
    EXPECT_EQ(s, (KoSet<int>{1, 5, 9}));
    s.RemoveAll(KoSet<int>{1, 2});
    EXPECT_EQ(s, (KoSet<int>{5, 9}));

    s.AddAll(s);
    EXPECT_EQ(s, (KoSet<int>{5, 9}));
    // The argument is the very set being emptied, so removal must not go on reading an element it
    // has just erased.
    s.RemoveAll(s);
    EXPECT_TRUE(s.empty());
}

}  // namespace
