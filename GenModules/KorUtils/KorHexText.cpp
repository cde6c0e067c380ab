/*
 * Reads and writes hexadecimal and octal texts, matches wildcard patterns and converts between
 * UTF-8, the ANSI code page and UTF-16. The number readers share DigitValue or RadixTextToLong,
 * and both pattern styles run through WildcardMatchChars with their own wildcard characters. Each
 * conversion has a pointer form that yields a malloc'ed block and a count; the buffer and string
 * forms call it and then pass the block on or copy and free it, with a count of 0 meaning failure.
 */
#include "KorHexText.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <winapi/codepage.h>

#include "KorBuf.h"
#include "KorCodePage.h"
#include "KorContainers.h"
#include "KorExcept.h"

namespace korutils {

namespace {

const char* const kSource = "GenModules/KorUtils/KorUtils";

// Lower-case digits count 10-15 as well.
uint8_t DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    return static_cast<uint8_t>(c - 'A' + 10);
}

// Skips blanks, takes one optional sign, then reads digits up to the first character the radix
// does not have: "178" in octal stops at the 8 and gives 1 * 8 + 7 = 15. Null or a text without
// digits gives 0.
int32_t RadixTextToLong(const char* text, uint32_t radix)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic wraps where signed overflow would be undefined. "FFFFFFFF" therefore
    // ends as -1 after the cast, and a minus sign is applied as 0 - value.
    uint32_t value = 0;
    for (;; ++p) {
        uint32_t digit;
        if (*p >= '0' && *p <= '9')
            digit = static_cast<uint32_t>(*p - '0');
        else if (radix == 16 && *p >= 'A' && *p <= 'F')
            digit = static_cast<uint32_t>(*p - 'A' + 10);
        else
            break;
        if (digit >= radix)
            break;
        value = value * radix + digit;
    }
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

}  // namespace

// ---- hexadecimal and octal texts --------------------------------------------------------------------

std::string& AppendByteHex(uint8_t byte, std::string& text, bool prefix)
{
    static const char digits[] = "0123456789ABCDEF";
    // The high four bits come first: 0x2E gives '2' and then 'E'.
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
    if (prefix && !text.empty())
        text.insert(0, "0x");
    return text;
}

std::string ByteToHex(uint8_t byte, bool prefix)
{
    std::string text;
    AppendByteHex(byte, text, prefix);
    return text;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

uint8_t HexToByte(const char* text, bool throwOnError)
{
    if (!text)
        return 0;
    const char* p = text;
    if (p[0] == '0' && p[1] == 'x')
        p += 2;
    uint8_t result = 0;
    // Each pair overwrites the one before, so the last one wins. A digit left alone at the end
    // counts as the whole value: "ABC" gives 0x0C. A character that is no digit at the start of a
    // pair just ends the loop.
    while (*p && IsHexDigit(*p)) {
        const uint8_t high = DigitValue(*p++);
        if (!*p) {
            result = high;
            break;
        }
        if (!IsHexDigit(*p)) {
            if (throwOnError)
                throw KorExceptBaseArg(18, SourceLocation(kSource, "NULL", 1779), StrVector() << p, nullptr);
            return 0;
        }
        result = static_cast<uint8_t>(high * 16 + DigitValue(*p++));
    }
    return result;
}

uint8_t HexToByte(const std::string& text, bool throwOnError)
{
    return HexToByte(text.c_str(), throwOnError);
}

void HexToBuf(const std::string& text, KorBuf& buffer, const std::string& separators)
{
    if (text.empty())
        return;
    const std::string allSeparators = separators + "\r\n \t";
    // The bytes gather here first and reach the buffer in one step at the end, so a throw halfway
    // has not touched it.
    std::string bytes;
    size_t pos = text.find_first_not_of(allSeparators);
    while (pos != std::string::npos) {
        size_t end = text.find_first_of(allSeparators, pos);
        if (end == std::string::npos)
            end = text.size();
        // Pairs do not run across separators: "1F 2E" is two bytes, while "1F2 E" is refused at
        // its first token although it holds four digits.
        if ((end - pos) % 2 != 0)
            throw KorExceptBase(18, SourceLocation(kSource, "NULL", 1694), nullptr);
        for (size_t i = pos; i < end; i += 2) {
            // A character that is no digit is as malformed as an odd token.
            if (!IsHexDigit(text[i]) || !IsHexDigit(text[i + 1]))
                throw KorExceptBase(18, SourceLocation(kSource, "NULL", 1694), nullptr);
            bytes += static_cast<char>(DigitValue(text[i]) * 16 + DigitValue(text[i + 1]));
        }
        pos = text.find_first_not_of(allSeparators, end);
    }
    buffer.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int32_t HexTextToLong(const char* text)
{
    return RadixTextToLong(text, 16);
}

int32_t OctTextToLong(const char* text)
{
    return RadixTextToLong(text, 8);
}

std::string StripControlChars(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    // The cast matters where char is signed: bytes from 128 up would be negative there and be
    // dropped as below 32. Character 127 is kept.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 32)
            result += c;
    return result;
}

// ---- wildcard match ---------------------------------------------------------------------------------

bool WildcardMatchChars(const std::string& pattern, const std::string& text, char one, char any)
{
    // The pattern is taken as runs of wildcards, each followed by a literal segment. A run is
    // boiled down to skip, the characters it must use up, and anyRun, whether it may use up more;
    // the segment must then stand exactly at t, or anywhere from t on if anyRun is set.
    const size_t plen = pattern.size();
    const size_t tlen = text.size();
    size_t p = 0;
    size_t t = 0;
    bool anyRun = false;
    size_t skip = 0;
    bool result = true;

    auto isWild = [&](char c) { return c == one || c == any; };

    while (result && p < plen && t < tlen) {
        while (p < plen && isWild(pattern[p])) {
            if (pattern[p] == one)
                ++skip;
            else
                anyRun = true;
            ++p;
        }
        // Each single-character wildcard uses up one character of the text, wherever it stands in
        // its run: "*?" and "?*" act the same.
        t += skip;
        if (t > tlen) {
            result = false;
            break;
        }
        if (p >= plen)
            continue;
        size_t segEnd = p;
        while (segEnd < plen && !isWild(pattern[segEnd]))
            ++segEnd;
        const size_t segLen = segEnd - p;
        const bool last = segEnd == plen;
        if (anyRun) {
            // The last segment is tried at the very end of the text first: "*ab" on "xabab" must
            // not settle for the "ab" at 1, which would leave the second "ab" unmatched.
            if (last && segLen <= tlen - t && text.compare(tlen - segLen, segLen, pattern, p, segLen) == 0) {
                p = plen;
                t = tlen;
                break;
            }
            const size_t found = text.find(pattern.c_str() + p, t, segLen);
            if (found == std::string::npos) {
                result = false;
                break;
            }
            t = found + segLen;
        } else {
            if (segLen > tlen - t || text.compare(t, segLen, pattern, p, segLen) != 0) {
                result = false;
                break;
            }
            t += segLen;
        }
        p = segEnd;
        anyRun = false;
        skip = 0;
    }

    if (result) {
        // With the text used up, the rest of the pattern may hold nothing but the any wildcard:
        // "a*" matches "a", "a?" does not. With text left over, the match stands if the pattern
        // ended in a run with that wildcard.
        if (t >= tlen) {
            for (size_t i = p; i < plen; ++i)
                if (pattern[i] != any)
                    return false;
        } else if (p >= plen && !anyRun) {
            return false;
        }
    }
    return result;
}

bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    return WildcardMatchChars(pattern, text, '?', '*');
}

bool SqlLikeMatch(const std::string& pattern, const std::string& text)
{
    return WildcardMatchChars(pattern, text, '_', '%');
}

// ---- code pages -------------------------------------------------------------------------------------

namespace {

// Deals with the block in both cases: a count of 0 frees it and leaves out as it was, otherwise
// out receives it and it must not be freed here.
bool ToBuffer(char* bytes, uint32_t count, KorBuf& out)
{
    if (count == 0) {
        std::free(bytes);
        return false;
    }
    out.Attach(bytes, count);
    return true;
}

bool ToText(char* bytes, uint32_t count, std::string& out)
{
    if (count == 0) {
        std::free(bytes);
        return false;
    }
    // The count includes the terminating zero, which a std::string keeps for itself.
    out.assign(bytes, count - 1);
    std::free(bytes);
    return true;
}

uint32_t Convert(const char* text, uint32_t from, char** out, uint32_t to, bool throwOnError)
{
    return ConvertCodePage(text, from, out, to, throwOnError);
}

}  // namespace

uint32_t Utf8ToAnsi(const char* text, char** out, bool throwOnError)
{
    return Convert(text, winapi::CP_UTF8, out, winapi::CP_ACP, throwOnError);
}

bool Utf8ToAnsi(const char* text, KorBuf& out, bool throwOnError)
{
    char* bytes = nullptr;
    const uint32_t count = Utf8ToAnsi(text, &bytes, throwOnError);
    return ToBuffer(bytes, count, out);
}

bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwOnError)
{
    char* bytes = nullptr;
    // The text goes in as a zero-terminated pointer without a length, so it is converted only up
    // to a zero character inside it.
    const uint32_t count = Utf8ToAnsi(text.c_str(), &bytes, throwOnError);
    return ToText(bytes, count, out);
}

std::string Utf8ToAnsi(const std::string& text, bool throwOnError)
{
    std::string out;
    // The success flag is dropped here, so a failed conversion shows up as an empty string.
    Utf8ToAnsi(text, out, throwOnError);
    return out;
}

uint32_t AnsiToUtf8(const char* text, char** out, bool throwOnError)
{
    return Convert(text, winapi::CP_ACP, out, winapi::CP_UTF8, throwOnError);
}

bool AnsiToUtf8(const char* text, KorBuf& out, bool throwOnError)
{
    char* bytes = nullptr;
    const uint32_t count = AnsiToUtf8(text, &bytes, throwOnError);
    return ToBuffer(bytes, count, out);
}

bool AnsiToUtf8(const std::string& text, std::string& out, bool throwOnError)
{
    char* bytes = nullptr;
    const uint32_t count = AnsiToUtf8(text.c_str(), &bytes, throwOnError);
    return ToText(bytes, count, out);
}

std::string AnsiToUtf8(const std::string& text, bool throwOnError)
{
    std::string out;
    AnsiToUtf8(text, out, throwOnError);
    return out;
}

uint32_t WideToAnsi(const char16_t* text, char** out, bool throwOnError)
{
    return WideToMultiByte(text, out, winapi::CP_ACP, throwOnError);
}

bool WideToAnsi(const char16_t* text, KorBuf& out, bool throwOnError)
{
    char* bytes = nullptr;
    const uint32_t count = WideToAnsi(text, &bytes, throwOnError);
    return ToBuffer(bytes, count, out);
}

bool WideToAnsi(const std::u16string& text, std::string& out, bool throwOnError)
{
    char* bytes = nullptr;
    const uint32_t count = WideToAnsi(text.c_str(), &bytes, throwOnError);
    return ToText(bytes, count, out);
}

std::string WideToAnsi(const std::u16string& text, bool throwOnError)
{
    std::string out;
    WideToAnsi(text, out, throwOnError);
    return out;
}

uint32_t AnsiToWide(const char* text, char16_t** out, bool throwOnError)
{
    return MultiByteToWide(text, winapi::CP_ACP, out, throwOnError);
}

bool AnsiToWide(const char* text, KorBuf& out, bool throwOnError)
{
    char16_t* units = nullptr;
    const uint32_t count = AnsiToWide(text, &units, throwOnError);
    if (count == 0) {
        std::free(units);
        return false;
    }
    // The buffer is measured in bytes and a UTF-16 unit has two: "ab" with its terminating zero
    // counts 3 units and takes 6 bytes.
    out.Attach(units, count * 2);
    return true;
}

bool AnsiToWide(const std::string& text, std::u16string& out, bool throwOnError)
{
    char16_t* units = nullptr;
    const uint32_t count = AnsiToWide(text.c_str(), &units, throwOnError);
    if (count == 0) {
        std::free(units);
        return false;
    }
    out.assign(units, count - 1);
    std::free(units);
    return true;
}

std::u16string AnsiToWide(const std::string& text, bool throwOnError)
{
    std::u16string out;
    AnsiToWide(text, out, throwOnError);
    return out;
}

}  // namespace korutils
