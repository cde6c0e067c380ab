/*
 * Checks conversions between numbers and text and the cached records of separators, grouping and
 * signs that the locale-aware conversions use. Plain conversions take their separator as an
 * argument, the others find it through a record chosen by locale object or name. Records are
 * cached by name and shared by the process, so the base fixture resets the caches around each
 * test. Derived fixtures install a fake set of Windows locales, and injected failures then show
 * which record or value is used instead.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "KorContainers.h"
#include "KorExcept.h"
#include "Raised.h"
#include "KorNumber.h"
#include "KorStartup.h"
#include "KorWinUtils.h"
#include "winapi/testing.h"

using namespace korutils;

namespace {

// Every test starts from empty caches and the locale set with en-US as the
// user's default.
class NumberText : public ::testing::Test {
protected:
    // A derived fixture's members are built before SetUp and destroyed after TearDown, so both
    // resets run while its fake locale set is in place, and no record made from that set reaches
    // the next test.
    void SetUp() override { ResetStartupObjects(); }
    void TearDown() override { ResetStartupObjects(); }
};

}  // namespace

TEST_F(NumberText, ToStringTable) {
    struct Case {
        double value;
        // Number of decimals to print; -1 prints as many as the value needs.
        int32_t radix;
        char separator;
        const char* expected;
    };
    // Large and small values are written out without an exponent. Rounding may add a digit: 9.99
    // with one decimal gives "10.0". Negative zero loses its sign, and a value below DBL_MIN
    // prints as zero. 99999999999999.9 has 14 digits before the point and one after, which just
    // reaches the limit of 15.
    const std::vector<Case> cases = {
        {1234.5, 2, ',', "1234,50"},
        {0.0, 2, '.', "0.00"},
        {-2.5, 1, ',', "-2,5"},
        {0.5, 0, '.', "0"},
        {0.96, 0, '.', "1"},
        {1e-5, 6, '.', "0.000010"},
        {-1e-5, 6, '.', "-0.000010"},
        {1e20, -1, '.', "100000000000000000000"},
        {-1.5e20, -1, '.', "-150000000000000000000"},
        {0.00012345, 3, '.', "0.000123"},
        {9.99, 1, '.', "10.0"},
        {99999999999999.9, 1, '.', "99999999999999.9"},
        {-0.0, 2, '.', "0.00"},
        {DBL_MIN / 2, 2, '.', "0.00"},
        {12.25, -1, '.', "12.25"},
        {3.0, -1, '.', "3"},
        {1e-20, -1, '.', "0.00000000000000000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToString(c.value, c.radix, c.separator), c.expected) << c.value << "/" << c.radix;
    }
}

TEST_F(NumberText, ToStringErrors) {
    // Digits before the point and decimals are added up and may not exceed DBL_DIG: 12345678901.5
    // has 11, and 11 + 5 is 16.
    auto e = Raised([] { ToString(12345678901.5, 5, '.'); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 10);
    EXPECT_EQ(Args(*e), (std::vector<std::string>{"ToString (Radix > DBL_DIG)", "16", "15"}));
    // A radix near the int limit: the sum is reported, not wrapped round.
    e = Raised([] { ToString(1e300, INT32_MAX, '.'); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetErrorCode(), 10);
    // 1e300 has 301 digits before the point, and 2147483647 + 301 is 2147483948, more than a
    // 32-bit int holds.
    EXPECT_EQ(Args(*e), (std::vector<std::string>{"ToString (Radix > DBL_DIG)", "2147483948", "15"}));

    struct Case {
        double value;
        int code;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Positive infinity has a code of its own; negative infinity shares the other one with NaN.
    // These errors carry no arguments.
    for (const Case& c : std::vector<Case>{{inf, 10}, {-inf, 11}, {std::nan(""), 11}}) {
        e = Raised([&] { ToString(c.value, 2, '.'); });
        ASSERT_TRUE(e) << c.value;
        EXPECT_EQ(e->GetErrorCode(), c.code) << c.value;
        EXPECT_TRUE(e->GetArgs()->empty());
        EXPECT_EQ(e->GetErrPos().file, "GenModules/KorUtils/KorUtils");
    }
}

TEST_F(NumberText, AdjustDecimals) {
    struct Case {
        const char* text;
        int32_t digits;
        const char* expected;
    };
    // Works on the text alone. Missing decimals are filled with zeros, but surplus ones are kept:
    // "12.345" with 2 stays unchanged. Zero digits cuts off the whole fraction, while -1 removes
    // only a separator with nothing behind it.
    for (const Case& c : std::vector<Case>{{"12", 2, "12.00"},
                                           {"12.345", 2, "12.345"},
                                           {"12.3", 0, "12"},
                                           {"12.", -1, "12"},
                                           {"12.5", -1, "12.5"},
                                           {"1.5", 3, "1.500"}}) {
        EXPECT_EQ(AdjustDecimals(c.text, c.digits, '.'), c.expected) << c.text;
    }
    EXPECT_EQ(AdjustDecimals("7", 1), "7.0");  // the "C" record's separator
}

TEST_F(NumberText, ExpToPlain) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The exponent moves the separator through the digits and zeros fill the gaps: "123.4e-5"
    // moves it five places left to "0.001234". Exponents of two or three digits, with or without a
    // sign, are accepted. Text without an exponent comes back unchanged, and "5.e+0" keeps its
    // bare separator.
    const std::vector<Case> cases = {
        {"1.5e+003", "1500"},  {"1.5e+03", "1500"},  {"1.25e+001", "12.5"},
        {"1.5e-003", "0.0015"}, {"1.5e-03", "0.0015"}, {"2e+002", "200"},
        {"1.5e+000", "1.5"},   {"1.5E2", "150"},     {"-1.5e+20", "-150000000000000000000"},
        {"12.5e+1", "125"},    {"12.5e-1", "1.25"},  {"123.4e-5", "0.001234"},
        {"12345", "12345"},    {"5.e+0", "5."},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpToPlain(c.text, '.'), c.expected) << c.text;
    // The separator vanishes once the shift passes the last decimal.
    EXPECT_EQ(ExpToPlain("1,5e+2", ','), "150");

    // The exponent must be digits after at most one sign and must end the text. The error carries
    // the whole input, not just the wrong part.
    for (const char* bad : {"1.5e3x", "1e", "1.5e*3", "1.5e+", "1.5e--3", "1e 3"}) {
        auto e = Raised([&] { ExpToPlain(bad, '.'); });
        ASSERT_TRUE(e) << bad;
        EXPECT_EQ(e->GetErrorCode(), 13) << bad;
        EXPECT_EQ(Args(*e), std::vector<std::string>{bad});
    }
}

TEST_F(NumberText, ToExpString) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // One nonzero digit goes before the separator, and zeros at either end are dropped: "0012"
    // becomes "1.2e+1" and "1200" becomes "1.2e+3". A single digit leaves a bare separator, as in
    // "5.e+0", but zero is written "0.0e+0". Text that already has an exponent is returned as it
    // is.
    const std::vector<Case> cases = {
        {"123.45", "1.2345e+2"}, {"0.0015", "1.5e-3"}, {"1200", "1.2e+3"}, {"0012", "1.2e+1"},
        {"0", "0.0e+0"},         {"0.0", "0.0e+0"},    {"5", "5.e+0"},     {"1.5e3", "1.5e3"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToExpString(c.text, '.'), c.expected) << c.text;
    // Digits are required on both sides of a separator, and a sign is refused, so a caller has to
    // deal with the minus itself.
    for (const char* bad : {".5", "5.", "-1.5", "1.2.3", "", "1a"}) {
        auto e = Raised([&] { ToExpString(bad, '.'); });
        ASSERT_TRUE(e) << bad;
        EXPECT_EQ(e->GetErrorCode(), 13) << bad;
        EXPECT_EQ(Args(*e), std::vector<std::string>{bad});
    }
}

TEST_F(NumberText, TextToIntegersClampAt32Bits) {
    struct Case {
        const char* text;
        int64_t expected;
        uint16_t consumed;
    };
    // The count covers every character read, including leading blanks, the sign and the digits of
    // a clamped number: " -42" counts 4 and "3000000000" counts 10.
    for (const Case& c : std::vector<Case>{{"12abc", 12, 2},
                                           {"abc", 0, 0},
                                           {"3000000000", 2147483647, 10},
                                           {"-2147483649", INT32_MIN, 11},
                                           {" -42", -42, 4}}) {
        // Starts at a value no case expects, so "abc" also proves that zero is really written.
        uint16_t consumed = 99;
        EXPECT_EQ(ToLong(c.text, &consumed), c.expected) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    // "-1", "4294967296" and "4294967295" all give 4294967295, so the result alone does not tell a
    // caller that the input was out of range.
    for (const Case& c : std::vector<Case>{{"-1", 4294967295, 2},
                                           {"4294967296", 4294967295, 10},
                                           {"4294967295", 4294967295, 10},
                                           {"x", 0, 0}}) {
        uint16_t consumed = 99;
        EXPECT_EQ(ToULong(c.text, &consumed), c.expected) << c.text;
        EXPECT_EQ(consumed, c.consumed) << c.text;
    }
    EXPECT_EQ(ToInt("-7"), -7);
    EXPECT_EQ(ToUInt("7"), 7u);
}

TEST_F(NumberText, IntegersToText) {
    struct Case {
        int32_t value;
        int16_t radix;
        const char* expected;
    };
    // Only base 10 shows a minus sign. In other bases a negative value is written as its 32-bit
    // pattern, so -1 gives eight "f" in base 16 and 32 ones in base 2. Base 36 is the highest used
    // here, with "z" for 35.
    for (const Case& c : std::vector<Case>{{-1, 16, "ffffffff"},
                                           {-1, 10, "-1"},
                                           {255, 2, "11111111"},
                                           {INT32_MIN, 10, "-2147483648"},
                                           {-1, 2, "11111111111111111111111111111111"},
                                           {35, 36, "z"}}) {
        EXPECT_EQ(LongToString(c.value, c.radix), c.expected);
        EXPECT_EQ(IntToString(c.value, c.radix), c.expected);
    }
    StrVector list;
    // The largest unsigned 64-bit value would turn into -1 if it were converted as signed.
    list << UINT64_MAX;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], "18446744073709551615");
}

TEST_F(NumberText, TextToDoubles) {
    uint32_t decimals = 99;
    EXPECT_DOUBLE_EQ(ParseDouble("1,25", ",", &decimals), 1.25);
    EXPECT_EQ(decimals, 2u);
    // With an empty separator the value is still read as 1.5, but no decimals are counted.
    EXPECT_DOUBLE_EQ(ParseDouble("1.5", "", &decimals), 1.5);
    EXPECT_EQ(decimals, 0u);
    EXPECT_DOUBLE_EQ(ParseDouble("7", ",", &decimals), 7.0);
    EXPECT_EQ(decimals, 0u);
    EXPECT_DOUBLE_EQ(ToDouble("2.5e1"), 25.0);

    // Decimal forms only.
    for (const char* text : {"0x10", "inf", "nan", "abc", "", "-", "."}) {
        // The C function strtod would read the first three as 16, infinity and NaN. Here "0x10"
        // ends after its leading zero, so at most one character counts as read.
        uint16_t consumed = 99;
        EXPECT_EQ(ParseDoubleEx(text, &consumed, "."), 0.0) << text;
        EXPECT_LE(consumed, 1) << text;
        EXPECT_EQ(ParseDouble(text, "."), 0.0) << text;
    }

    uint16_t consumed = 0;
    uint32_t position = 99;
    // The position is the index of the separator, 2 in "12,5xyz", and reading stops after four
    // characters at the "x".
    EXPECT_DOUBLE_EQ(ParseDoubleEx("12,5xyz", &consumed, ",", &position), 12.5);
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(position, 2u);
    // The sign and the exponent belong to the number, so "-3.25e-1" counts 8 characters and the
    // blank ends it.
    EXPECT_DOUBLE_EQ(ToDoubleEx("-3.25e-1 rest", &consumed), -0.325);
    EXPECT_EQ(consumed, 8);
}

TEST_F(NumberText, SplitDecimal) {
    struct Case {
        const char* text;
        const char* integer;
        const char* fraction;
    };
    // A missing integer part is given as "0", but a missing fraction as empty text.
    for (const Case& c : std::vector<Case>{
             {".5", "0", "5"}, {"12.", "12", ""}, {"12", "12", ""}, {"3.25", "3", "25"}}) {
        // The old content must be replaced even when there is no fraction.
        std::string fraction = "old";
        EXPECT_EQ(SplitDecimal(c.text, &fraction), c.integer) << c.text;
        EXPECT_EQ(fraction, c.fraction) << c.text;
    }
    EXPECT_EQ(SplitDecimal("4.5"), "4");
}

TEST_F(NumberText, GlobalRecordIsTheCRecord) {
    // With neither a locale nor a name the global locale is used, which is "C" here. The record's
    // grouping of "3" differs from the classic C++ locale, whose own grouping is empty.
    const NumberFormatRec& rec = GetNumberFormatRec(nullptr, nullptr);
    EXPECT_EQ(rec.numeric.decimalSep, '.');
    EXPECT_EQ(rec.numeric.thousandSep, ',');
    EXPECT_EQ(rec.numeric.grouping, "3");
    EXPECT_EQ(rec.monetary.decimalSep, '.');
    EXPECT_EQ(rec.trueText, "true");
    EXPECT_EQ(rec.falseText, "false");
    EXPECT_EQ(rec.positiveSign, "");
    EXPECT_EQ(rec.negativeSign, "-");
    // Both ways lead to the same cached record, so the cache holds one entry.
    EXPECT_EQ(&rec, &GetNumberFormatRecByName("C"));
    EXPECT_EQ(NumberFormatCache().size(), 1u);
}

TEST_F(NumberText, WindowsStyleNameMakesNoStdLocale) {
    // This function makes a std::locale from the name, and that throws for a name the C++ library
    // does not know. Nothing may be cached for the failed name.
    EXPECT_THROW(GetNumberFormatRec(nullptr, "HUN"), std::runtime_error);
    EXPECT_TRUE(NumberFormatCache().empty());
}

namespace {

std::vector<winapi::LocaleData> StandardSet() {
    return {winapi::LocaleDeDe(), winapi::LocaleEnUs(), winapi::LocaleHuHu(), winapi::LocaleEnGb()};
}

// Replaces the machine's locales with four known ones and makes 0x0409, en-US, the user's default,
// so the expected separators hold on any system.
class NumberRecords : public NumberText {
protected:
    winapi::ScopedLocaleSet locales_{StandardSet(), 0x0409};
    winapi::FaultPlan plan_;
};

// Same set with Hungarian as the user's default, whose decimal comma differs from the "C" point.
class NumberRecordsHungarianUser : public NumberText {
protected:
    winapi::ScopedLocaleSet locales_{StandardSet(), 0x040E};
};

}  // namespace

TEST_F(NumberRecords, RecordOfAWindowsLocale) {
    const NumberFormatRec& hu = GetNumberFormatRecByName("HUN");
    EXPECT_EQ(hu.numeric.decimalSep, ',');
    // The thousands separator is a no-break space, a single byte in the Hungarian code page.
    EXPECT_EQ(hu.numeric.thousandSep, '\xA0');
    // Windows writes grouping as "3;0", groups of three repeated, whereas the "C" record has "3".
    // The tests below use this to tell the two kinds of record apart.
    EXPECT_EQ(hu.numeric.grouping, "3;0");
    EXPECT_EQ(hu.monetary.decimalSep, ',');
    EXPECT_EQ(hu.monetary.thousandSep, '\xA0');
    EXPECT_EQ(hu.monetary.grouping, "3;0");
    EXPECT_EQ(hu.positiveSign, "");
    EXPECT_EQ(hu.negativeSign, "-");
    EXPECT_EQ(hu.trueText, "true");
    EXPECT_EQ(&hu, &GetNumberFormatRecByName("HUN"));
    // The cache key is the name as it was given, so the long name gets an entry of its own beside
    // "HUN".
    const NumberFormatRec& byLongName = GetNumberFormatRecByName("Hungarian_Hungary.1250");
    EXPECT_EQ(&byLongName, &NumberFormatCache().at("Hungarian_Hungary.1250"));
    EXPECT_EQ(byLongName.numeric.decimalSep, ',');
}

TEST_F(NumberRecords, UnknownNameTakesTheUserDefaultRecord) {
    const NumberFormatRec& rec = GetNumberFormatRecByName("Klingon");
    // The record is the one stored for the user's default locale, not a copy under the unknown
    // name.
    EXPECT_EQ(&rec, &GetNumberFormatRecByName("ENU"));
    EXPECT_EQ(rec.numeric.grouping, "3;0");
    EXPECT_EQ(NumberFormatCache().count("Klingon"), 0u);  // looked up again next time
    EXPECT_EQ(&GetNumberFormatRecByName(""), &rec);
}

TEST_F(NumberRecords, UnresolvableUserDefaultTakesTheCRecord) {
    // 1024 is the Windows identifier for the user's default locale. Failing only its queries
    // leaves the "C" record as the last resort.
    winapi::FaultPlan::Fail("GetLocaleInfoA", 87).When([](std::string_view lcid) { return lcid == "1024"; });
    const NumberFormatRec& rec = GetNumberFormatRecByName("Klingon");
    EXPECT_EQ(&rec, &GetNumberFormatRecByName("C"));
    EXPECT_EQ(rec.numeric.grouping, "3");
}

TEST_F(NumberRecords, StoppedFillingKeepsTheCValues) {
    // Resolves the name before the failure is set up. Otherwise the queries made for the name
    // would be counted as well, and After(1) would not hit the second value of the record.
    ASSERT_EQ(LcidFromLocaleName("HUN"), 0x040Eu);
    winapi::FaultPlan::Fail("GetLocaleInfoA", 87).After(1).Times(1);  // the thousands separator
    // Filling starts from the "C" values and ends at the first failed query. Only the decimal
    // separator read before it is Hungarian; the later fields, the monetary ones included, keep
    // their "C" values.
    const NumberFormatRec& rec = GetNumberFormatRecByName("HUN");
    EXPECT_EQ(rec.numeric.decimalSep, ',');
    EXPECT_EQ(rec.numeric.thousandSep, ',');
    EXPECT_EQ(rec.numeric.grouping, "3");
    EXPECT_EQ(rec.monetary.decimalSep, '.');
    EXPECT_EQ(rec.negativeSign, "-");
    EXPECT_EQ(rec.trueText, "true");
    // The partly filled record is cached, so later calls get it too.
    EXPECT_EQ(NumberFormatCache().count("HUN"), 1u);
}

TEST_F(NumberRecords, ThrowFlagRaisesTheFailedLookUp) {
    // Every query fails from the next line on, so the name has to be resolved beforehand for the
    // error to come from filling the record.
    ASSERT_EQ(LcidFromLocaleName("DEU"), 0x0407u);
    winapi::FaultPlan::Fail("GetLocaleInfoA", 1004);
    try {
        GetNumberFormatRecByName("DEU", true);
        FAIL() << "no error";
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 1004);
    }
    // A raised error leaves no entry, unlike the partly filled record in the test above.
    EXPECT_EQ(NumberFormatCache().count("DEU"), 0u);
}

TEST_F(NumberRecordsHungarianUser, InCodeLocaleTakesTheUserDefaultRecord) {
    // The locale owns the new facet and deletes it. A locale put together like this has the name
    // "*", which cannot be looked up.
    const std::locale inCode(std::locale::classic(), new std::numpunct<char>);
    ASSERT_EQ(inCode.name(), "*");
    // The comma can only come from the Hungarian user default, since the facet itself would give a
    // point.
    EXPECT_EQ(ToStringLocale(1.5, 2, &inCode, false), "1,50");
    EXPECT_EQ(AdjustDecimalsLocale("3", 1, &inCode, true), "3,0");
    uint32_t decimals = 0;
    EXPECT_DOUBLE_EQ(ToDoubleLocale("2,75", &inCode, false, &decimals), 2.75);
    EXPECT_EQ(decimals, 2u);
    // The global locale stays "C".
    EXPECT_EQ(DoubleToString(1.5, 2), "1.50");
    // With -1 decimals the text is the short "0.1", not the longer digits of the binary value
    // stored for it.
    EXPECT_EQ(DoubleToString(0.1, -1), "0.1");
}
