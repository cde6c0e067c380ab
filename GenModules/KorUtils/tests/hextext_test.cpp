/*
 * Checks conversions from hex and octal text to bytes, buffers and numbers, and back, then the
 * removal of control characters and wildcard matching. Most tests walk a table of inputs and
 * expected results, while the failure cases catch the exception and inspect its code, arguments
 * and recorded position. The two hex readers fail differently: HexToByte answers 0 for bad text
 * unless asked to raise, whereas HexToBuf raises and leaves its target as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorBuf.h"
#include "KorContainers.h"
#include "KorExcept.h"
#include "KorHexText.h"

using namespace korutils;

namespace {

std::vector<uint8_t> Bytes(const KorBuf& b)
{
    // The unsigned view makes bytes above 127 compare as 128 to 255 whether or not char is signed.
    const auto* p = reinterpret_cast<const uint8_t*>(b.Data());
    return std::vector<uint8_t>(p, p + b.Size());
}

}  // namespace

TEST(HexText, ByteToHexAndAppend)
{
    EXPECT_EQ(ByteToHex(0), "00");
    EXPECT_EQ(ByteToHex(255), "FF");
    EXPECT_EQ(ByteToHex(128), "80");
    EXPECT_EQ(ByteToHex(10, true), "0x0A");
    std::string text = "AB";
    // The string passed in is changed as well as returned, which the next check confirms.
    EXPECT_EQ(AppendByteHex(0x7F, text, true), "0xAB7F");  // the prefix goes before the whole text
    EXPECT_EQ(text, "0xAB7F");
    EXPECT_TRUE(IsHexDigit('a') && IsHexDigit('F') && IsHexDigit('9'));
    EXPECT_FALSE(IsHexDigit('g') || IsHexDigit('G') || IsHexDigit('x') || IsHexDigit(' '));
}

TEST(HexText, HexToByte)
{
    // Longer text keeps its low byte, so "1F2E" gives 0x2E, which is 46. One bad digit voids the
    // whole value, as in "7G", but a trailing space does not. The prefix counts only with a small
    // x.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0x7F", 127}, {"0x7f", 127}, {"7", 7},    {"0x1F", 31}, {"1F2E", 46}, {"ff", 255},
        {"", 0},       {"0x", 0},     {"zz", 0},   {"0X7F", 0},  {"7G", 0},    {"1F ", 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToByte(c.text), c.value) << c.text;
    EXPECT_EQ(HexToByte(std::string("0x1F")), 31);

    try {
        // The argument holds the text from the first bad character on: "G" here, and "Z9" for
        // "0x12AZ9" below.
        HexToByte("7G", true);
        FAIL() << "nothing raised";
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrorCode(), 18);
        ASSERT_EQ(e.GetArgs()->size(), 1u);
        EXPECT_EQ(e.GetArgs()->at(0), "G");
        EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/KorUtils");
        EXPECT_EQ(e.GetErrPos().line, 1779);
    }
    try {
        HexToByte("0x12AZ9", true);
        FAIL() << "nothing raised";
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetArgs()->at(0), "Z9");
    }
}

TEST(HexText, HexToBuf)
{
    // Whitespace separates tokens even when no separators are given, and one token may hold
    // several bytes, as "0AFF" does.
    const struct {
        const char* text;
        const char* separators;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0A FF", "", {10, 255}},
        {"0a ff", "", {10, 255}},
        {"0A,FF", ",", {10, 255}},
        {"\r\n0AFF\t 1b\n", "", {10, 255, 0x1B}},
        {" ,, ", ",", {}},
    };
    for (const auto& c : cases) {
        // The old content shows that the bytes replace what was there instead of being appended.
        // Separators alone therefore leave an empty buffer.
        KorBuf b(std::string("old"));
        HexToBuf(c.text, b, c.separators);
        EXPECT_EQ(Bytes(b), c.bytes) << c.text;
    }

    KorBuf kept(std::string("old"));
    // Empty text is a special case that keeps the buffer, unlike text made only of separators.
    HexToBuf("", kept);
    EXPECT_TRUE(kept == "old");

    // Odd tokens and characters that are no digits: 18, buffer unchanged.
    for (const char* bad : {"0AF", "ZZ", "0x0A", "0A G1", "0A,FF"}) {
        // "0A,FF" fails here because the comma was not passed as a separator, and "0x0A" because
        // no prefix is accepted.
        try {
            HexToBuf(bad, kept);
            ADD_FAILURE() << bad << ": nothing raised";
        } catch (const KorExceptBase& e) {
            EXPECT_EQ(e.GetErrorCode(), 18) << bad;
            EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/KorUtils");
            EXPECT_EQ(e.GetErrPos().line, 1694);
            EXPECT_EQ(dynamic_cast<const KorExceptBaseArg*>(&e), nullptr) << "carries no arguments";
        }
        EXPECT_TRUE(kept == "old") << bad;
    }
}

TEST(HexText, HexAndOctTextToLong)
{
    EXPECT_EQ(HexTextToLong("  -1A"), -26);
    // Small letters are not digits for this function, so reading stops after the 1.
    EXPECT_EQ(HexTextToLong("1a"), 1);
    EXPECT_EQ(HexTextToLong("+FF"), 255);
    // The result is a signed 32-bit value, so all bits set reads as -1.
    EXPECT_EQ(HexTextToLong("FFFFFFFF"), -1);
    EXPECT_EQ(HexTextToLong("100000001"), 1);  // wraps in 32 bits
    EXPECT_EQ(HexTextToLong("xyz"), 0);
    EXPECT_EQ(OctTextToLong("0777"), 511);
    // The digit 8 is not octal, so nothing is read and the result is 0.
    EXPECT_EQ(OctTextToLong("8"), 0);
    EXPECT_EQ(OctTextToLong("\t-17"), -15);
}

TEST(HexText, StripControlChars)
{
    EXPECT_EQ(StripControlChars("a\tb\nc"), "abc");
    // Codes 31 and 0 go, while 127 and 200 stay. Building it as std::string keeps the text after
    // the zero byte.
    const std::string high = std::string("x") + char(127) + char(200) + char(31) + char(0) + "y";
    EXPECT_EQ(StripControlChars(high), std::string("x") + char(127) + char(200) + "y");
}

TEST(Wildcard, Match)
{
    // The pattern must cover the whole text, and case counts. For "*abc" on "xxabcabc" the star
    // has to reach past the first "abc" to the one at the end. The rows "a*b?d" and "*a?c" expect
    // no match even though a later b or a would fit, so retrying across a question mark would
    // change these results.
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"a*c", "abc", true},       {"a*c", "ac", true},         {"a*c", "abd", false},
        {"a?c", "abc", true},       {"a?c", "ac", false},        {"*", "", true},
        {"?", "", false},           {"abc*", "abc", true},       {"abc*", "abcdef", true},
        {"*abc", "xxabcabc", true}, {"*abc", "xxabcx", false},   {"", "", true},
        {"", "a", false},           {"X*Y", "xy", false},        {"a*b?d", "abxbcd", false},
        {"*a?c", "aabc", false},    {"*?", "", false},           {"*?", "ab", true},
        {"a?", "abc", false},       {"a*b*c", "aXbYc", true},    {"??", "ab", true},
        {"???", "ab", false},       {"a**c", "abbc", true},      {"*b*", "abc", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;

    EXPECT_TRUE(SqlLikeMatch("A%B_", "AxxBy"));
    EXPECT_FALSE(SqlLikeMatch("A%B_", "AxxB"));
    // In the SQL form the star and question mark are ordinary characters, so they do not match
    // "xx" and "y".
    EXPECT_FALSE(SqlLikeMatch("A*B?", "AxxBy"));
    EXPECT_TRUE(WildcardMatchChars("a#c", "abc", '#', '!'));
}
