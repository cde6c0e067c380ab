/*
 * Checks an unsigned 64-bit number held as two 32-bit words: carry and borrow between the words,
 * refused operations, narrowing and comparison. Raised runs an operation and hands back the
 * exception it throws, so a test can inspect the error and then the operand. Arithmetic that would
 * leave the range must raise and keep the old value.
 */
#include "koLongLong.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Raised.h"

namespace {

// The low word comes first, as in the koLongLong constructor, so {0, 1} stands for 4294967296.
struct Words {
    uint32_t low, high;
};

void ExpectWords(const koLongLong& v, Words w) {
    EXPECT_EQ(v.low, w.low);
    EXPECT_EQ(v.high, w.high);
}

}  // namespace

TEST(KoLongLong, CarryAndBorrow) {
    koLongLong a(0xFFFFFFFFu, 0u);
    ExpectWords(a + 1, {0, 1});
    ExpectWords(koLongLong(0u, 1u) - 1, {0xFFFFFFFF, 0});
    ExpectWords(koLongLong(0xFFFFFFFFu, 0u) + koLongLong(1u, 0u), {0, 1});
    ExpectWords(koLongLong(0u, 2u) - koLongLong(1u, 1u), {0xFFFFFFFF, 0});
    // Adding INT32_MIN takes away 2147483648, a magnitude that does not fit in int32_t: 4294967296
    // minus it leaves 0x80000000 in the low word.
    ExpectWords(koLongLong(0u, 1u) + INT32_MIN, {0x80000000, 0});
    ExpectWords(koLongLong(0u, 1u) - INT32_MIN, {0x80000000, 1});
    ExpectWords(koLongLong(5u, 0u) += -5, {0, 0});
}

TEST(KoLongLong, FailuresRaiseTwelveAndChangeNothing) {
    struct Case {
        std::string what;
        Words start;
        std::function<void(koLongLong&)> op;
        // The position the exception must report tells which check refused: 64 for the high words
        // alone, 70 for the carry out of the low words.
        int32_t line;
        std::vector<std::string> args;
    };
    // In "carry fails" the high words 1 and 0xFFFFFFFE add up to 0xFFFFFFFF, which still fits, and
    // only the carry from the low words overflows. The expected first argument is that
    // intermediate sum, 4294967295. The borrow case starting at {0, 1} likewise reports the high
    // word after its subtraction, 0.
    const std::vector<Case> cases = {
        {"high words overflow", {0, 1}, [](koLongLong& v) { v += koLongLong(0u, 0xFFFFFFFFu); }, 64,
         {"1", "4294967295"}},
        {"carry fails", {0xFFFFFFFF, 1}, [](koLongLong& v) { v += koLongLong(1u, 0xFFFFFFFEu); }, 70,
         {"4294967295", "4294967294"}},
        {"high words underflow", {0, 0}, [](koLongLong& v) { v -= koLongLong(0u, 1u); }, 83, {"0", "1"}},
        {"borrow fails", {5, 0}, [](koLongLong& v) { v -= koLongLong(6u, 0u); }, 89, {"0", "0"}},
        {"borrow fails after high step", {0, 1}, [](koLongLong& v) { v -= koLongLong(1u, 1u); }, 89, {"0", "1"}},
        {"u32 carry fails", {0xFFFFFFFF, 0xFFFFFFFF}, [](koLongLong& v) { v += 1u; }, 104, {"4294967295", "1"}},
        {"u32 borrow fails", {0, 0}, [](koLongLong& v) { v -= 1u; }, 119, {"0", "1"}},
        {"int subtracts", {0, 0}, [](koLongLong& v) { v += -1; }, 119, {"0", "1"}},
        {"INT32_MIN adds", {0xFFFFFFFF, 0xFFFFFFFF}, [](koLongLong& v) { v -= INT32_MIN; }, 104,
         {"4294967295", "2147483648"}},
        {"ToU32", {0, 1}, [](koLongLong& v) { (void)v.ToU32(); }, 177, {"1"}},
        {"ToInt", {0x80000000, 0}, [](koLongLong& v) { (void)v.ToInt(); }, 186, {"0", "2147483648"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        koLongLong v(c.start.low, c.start.high);
        auto e = Raised([&] { c.op(v); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrorCode(), 12);
        EXPECT_EQ(e->GetErrPos().file, "GenModules\\KorUtils\\koLongLong");
        EXPECT_EQ(e->GetErrPos().function, "NULL");
        EXPECT_EQ(e->GetErrPos().line, c.line);
        EXPECT_EQ(Args(*e), c.args);
        // The high word may already have been worked out when the low word fails, so this catches
        // a half-finished result left in the operand.
        ExpectWords(v, c.start);
    }
}

TEST(KoLongLong, ConstructionNarrowingAndComparison) {
    // Negative values are refused at construction instead of being turned into large unsigned
    // numbers.
    for (int v : {-1, INT32_MIN}) {
        auto e = Raised([&] { koLongLong x(v); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->GetErrPos().line, 163);
        EXPECT_EQ(Args(*e), (std::vector<std::string>{"0", std::to_string(v)}));
    }
    EXPECT_EQ(koLongLong(7).low, 7u);
    EXPECT_EQ(koLongLong(0x7FFFFFFFu, 0u).ToInt(), 2147483647);
    EXPECT_EQ(koLongLong(0xFFFFFFFFu, 0u).ToU32(), 0xFFFFFFFFu);
    koLongLong copy(1u, 2u);
    // Assigning a 32-bit value must also clear the high word, which was 2.
    copy = 9u;
    ExpectWords(copy, {9, 0});
    EXPECT_EQ(copy.maxWord, 0xFFFFFFFFu);

    const koLongLong big(0u, 1u);
    // 4294967296 is just one above the largest 32-bit value, so the high word has to take part in
    // the comparison.
    EXPECT_TRUE(big > 0xFFFFFFFFu);
    EXPECT_TRUE(5u == koLongLong(5u, 0u));
    EXPECT_TRUE(5u < big);
    EXPECT_TRUE(0xFFFFFFFFu <= big && big >= 0xFFFFFFFFu && big != 0u);
    EXPECT_TRUE(koLongLong(0xFFFFFFFFu, 0u) < koLongLong(0u, 1u));
    // With equal high words the low words decide, and 1 is greater than 0.
    EXPECT_FALSE(koLongLong(1u, 1u) <= koLongLong(0u, 1u));
}
