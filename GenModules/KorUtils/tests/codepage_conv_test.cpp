/*
 * Checks conversions between UTF-8, the ANSI code page and UTF-16, with the ANSI page held at 1250
 * by the fixture so that the expected bytes are fixed. The conversions come in three forms: a raw
 * buffer that the caller releases with free, a KorBuf, and a standard string. The first two count
 * the terminating zero, the string does not. When a page is not installed, a flag decides between
 * a KorExceptSys and a quiet result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <winapi/codepage.h>
#include <winapi/testing.h>

#include "KorBuf.h"
#include "KorCodePage.h"
#include "KorExcept.h"
#include "KorHexText.h"

using namespace korutils;

namespace {

// The production tables with the ANSI page fixed at 1250, whatever KOR_ACP says.
class Ansi1250 : public winapi::CodePageService {
public:
    Ansi1250() : real(winapi::ProductionCodePages()) {}
    winapi::UINT AnsiCodePage() override { return 1250; }
    bool IsInstalled(winapi::UINT cp) override { return real.IsInstalled(cp); }
    const winapi::SingleBytePage* Page(winapi::UINT cp) override { return real.Page(cp); }

private:
    winapi::CodePageService& real;
};

class CodePageConv : public ::testing::Test {
protected:
    // The order of these two members matters: scoped is built from service, so service must be
    // constructed before it and destroyed after it.
    Ansi1250 service;
    winapi::Scoped<winapi::CodePageService> scoped{service};
};

std::vector<uint8_t> Bytes(const char* p, size_t n)
{
    // Read as unsigned bytes, so that 0xC1 compares equal to the expected lists where char is
    // signed.
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(u, u + n);
}

const char* const kHungarian = "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p";
// 22 characters, one byte apiece in this page, plus the closing zero: 23 bytes.
const std::vector<uint8_t> kHungarian1250 = {0xC1, 0x72, 0x76, 0xED, 0x7A, 0x74, 0xFB, 0x72, 0xF5, 0x20, 0x74, 0xFC,
                                             0x6B, 0xF6, 0x72, 0x66, 0xFA, 0x72, 0xF3, 0x67, 0xE9, 0x70, 0x00};

}  // namespace

TEST_F(CodePageConv, Utf8ToAnsiGivesTheCp1250Bytes)
{
    char* out = nullptr;
    const uint32_t count = Utf8ToAnsi(kHungarian, &out);
    ASSERT_EQ(count, 23u);
    EXPECT_EQ(Bytes(out, count), kHungarian1250);
    std::free(out);

    KorBuf buf;
    ASSERT_TRUE(Utf8ToAnsi(kHungarian, buf));
    EXPECT_EQ(Bytes(buf.Data(), buf.Size()), kHungarian1250);

    std::string text;
    ASSERT_TRUE(Utf8ToAnsi(std::string(kHungarian), text));
    // The extra byte is the string's own terminating zero, which the expected list contains.
    EXPECT_EQ(Bytes(text.data(), text.size() + 1), kHungarian1250);
    EXPECT_EQ(Utf8ToAnsi(std::string(kHungarian)), text);

    // And back.
    EXPECT_EQ(AnsiToUtf8(text), kHungarian);
}

TEST_F(CodePageConv, CharactersWithoutAPlaceBecomeQuestionMarks)
{
    // What cannot be converted becomes one question mark per character, not per byte: the
    // three-byte CJK character gives a single one. In the cut sequence the bracket is no
    // continuation byte, so it survives after the mark.
    const struct {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"\xE4\xB8\xAD", "?"},        // a CJK character: "?", never 0x1A
        {"a\xFF" "b", "a?b"},         // an invalid UTF-8 byte
        {"x\xC3(", "x?("},            // a cut sequence
        {"", ""},
    };
    for (const auto& c : cases) {
        char* out = nullptr;
        const uint32_t count = Utf8ToAnsi(c.utf8, &out, true);
        // Even an empty text gets a buffer, holding just the zero, with a count of 1.
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), c.ansi) << c.utf8;
        EXPECT_EQ(count, std::strlen(c.ansi) + 1);
        std::free(out);
    }
}

TEST_F(CodePageConv, AnsiToWideAndBack)
{
    KorBuf buf;
    ASSERT_TRUE(AnsiToWide("ab", buf));
    // KorBuf counts bytes: two letters and the zero are three units of two bytes, low byte first.
    ASSERT_EQ(buf.Size(), 6u);
    EXPECT_EQ(Bytes(buf.Data(), 6), (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));

    char16_t* units = nullptr;
    // This form counts 16-bit units instead, again with the zero.
    EXPECT_EQ(AnsiToWide("\xF5!", &units), 3u);  // o with double acute in 1250
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units[0], u'\u0151');
    std::free(units);

    EXPECT_EQ(AnsiToWide(std::string("\xC1rv")), u"\u00C1rv");
    EXPECT_EQ(WideToAnsi(std::u16string(u"\u0151\u4E2D")), "\xF5?");
    KorBuf narrow;
    ASSERT_TRUE(WideToAnsi(u"ab", narrow));
    EXPECT_TRUE(narrow == "ab");
    EXPECT_EQ(narrow.Size(), 3u);
}

TEST_F(CodePageConv, ConvertCodePageFromAPageNotInstalled)
{
    char* out = nullptr;
    // Without raising, an unknown source page yields a copy of the input bytes: four and the zero.
    EXPECT_EQ(ConvertCodePage("abc\xF5", 9999, &out, 0, false), 5u);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "abc\xF5");
    std::free(out);

    // Cleared after the free, so that the check below proves the raising call left the pointer
    // alone.
    out = nullptr;
    try {
        ConvertCodePage("abc", 9999, &out, 0, true);
        FAIL() << "nothing raised";
    } catch (const KorExceptSys& e) {
        // 87 is the Windows code for an invalid parameter.
        EXPECT_EQ(e.GetErrorCode(), 87);
        EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/KorWinUtils");
        EXPECT_EQ(e.GetErrPos().line, 454);
    }
    EXPECT_EQ(out, nullptr);

    // The second conversion failing is reported as well.
    try {
        // 65001 is UTF-8, so the first step succeeds and the missing target page 9999 is what
        // fails.
        ConvertCodePage("abc", 65001, &out, 9999, true);
        FAIL() << "nothing raised";
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 87);
        EXPECT_EQ(e.GetErrPos().line, 454);
    }
    EXPECT_EQ(ConvertCodePage("abc", 65001, &out, 9999, false), 4u);
    EXPECT_STREQ(out, "abc");
    std::free(out);

    // With no place for the result the count is 0, and nothing is raised although raising is on.
    EXPECT_EQ(ConvertCodePage("abc", 65001, nullptr, 0, true), 0u);

    // The text forms hand back the input unchanged.
    std::string same;
    EXPECT_TRUE(Utf8ToAnsi(std::string("abc"), same));
    EXPECT_EQ(same, "abc");
}

TEST_F(CodePageConv, LowLevelFailures)
{
    char16_t* units = nullptr;
    // Unlike ConvertCodePage, the single steps give no copy of the input on failure: the count is
    // 0 and the pointer stays null.
    EXPECT_EQ(MultiByteToWide("abc", 9999, &units, false), 0u);
    EXPECT_EQ(units, nullptr);
    EXPECT_EQ(MultiByteToWide("abc", 0, nullptr, true), 0u);
    try {
        MultiByteToWide("abc", 9999, &units, true);
        FAIL() << "nothing raised";
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 87);
        EXPECT_EQ(e.GetErrPos().line, 375);
    }

    char* bytes = nullptr;
    EXPECT_EQ(WideToMultiByte(u"abc", &bytes, 9999, false), 0u);
    EXPECT_EQ(bytes, nullptr);
    try {
        WideToMultiByte(u"abc", &bytes, 9999, true);
        FAIL() << "nothing raised";
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 87);
        EXPECT_EQ(e.GetErrPos().line, 410);
    }

    // One character takes two bytes in UTF-8, and the zero makes three.
    EXPECT_EQ(WideToMultiByte(u"\u0151", &bytes, 65001, true), 3u);
    EXPECT_STREQ(bytes, "\xC5\x91");
    std::free(bytes);
}
