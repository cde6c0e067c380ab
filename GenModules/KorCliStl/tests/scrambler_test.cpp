/*
 * Checks that the scrambler turns each byte right by the key digit at its position, with the key
 * repeating along the text, and that unscrambling undoes it. Known vectors pin the exact bytes and
 * a round trip covers the 256 byte values. The last tests look at how much of the key is used, at
 * the scrambler's copy of it and at the default key.
 */
#include "Scrambler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Scrambled(const char* key, const std::string& text)
{
    Scrambler s(static_cast<int16_t>(std::strlen(key)), key);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    s.Scramble(static_cast<uint32_t>(bytes.size()), bytes.data());
    return bytes;
}

TEST(Scrambler, KnownVectors)
{
    // Worked through for "12345678": 'A' is 0x41, and one step right moves its low bit to the top,
    // giving 0xA0. 'B' is 0x42, and two steps give 0x90.
    struct Case {
        const char* key;
        const char* text;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"12345678", "AB", {0xA0, 0x90}},
        {"12345678", "ADMIN", {0xA0, 0x11, 0xA9, 0x94, 0x72}},
        {"12345678", "SECRET1", {0xA9, 0x51, 0x68, 0x25, 0x2A, 0x51, 0x62}},
        {"90817263", "ADMIN", {0xA0, 0x44, 0x4D, 0xA4, 0x9C}},
        // the key repeats: positions 0 and 2 take '1', 1 and 3 take '2'
        {"12", "ABCD", {0xA0, 0x90, 0xA1, 0x11}},
        // 0 and 8 leave a byte, 9 turns it like 1
        {"0", "AB", {0x41, 0x42}},
        {"8", "AB", {0x41, 0x42}},
        {"9", "AB", {0xA0, 0x21}},
        // characters from 0x80 count as negative steps: no change
        {"\x80\xFF", "AB", {0x41, 0x42}},
        {"", "AB", {0x41, 0x42}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scrambled(c.key, c.text), c.expected) << c.key << " " << c.text;
}

TEST(Scrambler, UnscrambleRestoresEveryByteUnderEveryDigit)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // Byte i takes digit i % 10 under the first key and 9 - i % 10 under the second: value 13
    // turns by 3, then by 6.
    for (const char* key : {"0123456789", "9876543210", "5", "73", "12345678"}) {
        Scrambler s(static_cast<int16_t>(std::strlen(key)), key);
        std::vector<uint8_t> bytes = all;
        s.Scramble(256, bytes.data());
        // a scrambled text keeps its length: only 0 becomes 0
        for (int i = 1; i < 256; ++i)
            EXPECT_NE(bytes[static_cast<size_t>(i)], 0) << key << " " << i;
        s.Unscramble(256, bytes.data());
        EXPECT_EQ(bytes, all) << key;
    }
}

TEST(Scrambler, KeyIsCopiedAndCutToItsLength)
{
    char key[] = "12";
    Scrambler s(1, key);   // only '1'
    key[0] = '0';          // the scrambler keeps its own copy
    std::vector<uint8_t> bytes = {'A', 'B'};
    // With one key character both bytes take '1': 'B' becomes 0x21, where a '2' would have given
    // 0x90.
    s.Scramble(2, bytes.data());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA0, 0x21}));

    // a length past the text's end: the zero filler never turns a byte
    Scrambler longer(4, "1");
    bytes = {'A', 'B'};
    longer.Scramble(2, bytes.data());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA0, 0x42}));
}

TEST(Scrambler, DefaultKeyIsEightDigits)
{
    std::string key = Scrambler::DefaultKey();
    // Stops the test on another size, as the explicit key below is built with a length of 8.
    ASSERT_EQ(key.size(), 8u);
    EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos);
    Scrambler byDefault;
    Scrambler explicitKey(8, key.c_str());
    std::vector<uint8_t> a = {'D', 'E', 'M', 'O'};
    std::vector<uint8_t> b = a;
    byDefault.Scramble(4, a.data());
    explicitKey.Scramble(4, b.data());
    EXPECT_EQ(a, b);
}

}  // namespace
