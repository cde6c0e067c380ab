// Texts that are not plain language: hexadecimal and octal digits, wildcard patterns, control
// characters, and texts between UTF-8, the ANSI code page and UTF-16.
#pragma once

#include <cstdint>
#include <string>

class KorBuf;

namespace korutils {

// ---- hexadecimal and octal texts ----

// Appends the byte's two upper-case digits; with prefix "0x" goes in front of the whole text.
std::string& AppendByteHex(uint8_t byte, std::string& text, bool prefix = false);
std::string ByteToHex(uint8_t byte, bool prefix = false);
bool IsHexDigit(char c);

// The last digit pair read ("1F2E" gives 0x2E), after an optional "0x". A pair whose second character
// is no digit raises 18 when asked, else gives 0.
uint8_t HexToByte(const char* text, bool throwOnError = false);
uint8_t HexToByte(const std::string& text, bool throwOnError = false);

// Bytes of digit pairs, tokens separated by runs of blanks, tabs, CR, LF and the given characters.
// An odd token or a character that is no digit raises 18 and leaves the buffer as it was.
void HexToBuf(const std::string& text, KorBuf& buffer, const std::string& separators = "");

// Hexadecimal (0-9, A-F only) and octal number texts; 32-bit, wrapping on overflow.
int32_t HexTextToLong(const char* text);
int32_t OctTextToLong(const char* text);

// A copy without the characters below 32.
std::string StripControlChars(const std::string& text);

// ---- wildcard match (one forward pass, no backtracking) ----

bool WildcardMatchChars(const std::string& pattern, const std::string& text, char one, char any);
bool WildcardMatch(const std::string& pattern, const std::string& text);   // ? and *
bool SqlLikeMatch(const std::string& pattern, const std::string& text);    // _ and %

// ---- code pages ----
// Pointer forms hand out a malloc'ed buffer (free) and answer the count with the terminating zero.
// Without throwOnError a text that cannot be converted comes back unchanged.

uint32_t Utf8ToAnsi(const char* text, char** out, bool throwOnError = false);
bool Utf8ToAnsi(const char* text, KorBuf& out, bool throwOnError = false);
bool Utf8ToAnsi(const std::string& text, std::string& out, bool throwOnError = false);
std::string Utf8ToAnsi(const std::string& text, bool throwOnError = false);

uint32_t AnsiToUtf8(const char* text, char** out, bool throwOnError = false);
bool AnsiToUtf8(const char* text, KorBuf& out, bool throwOnError = false);
bool AnsiToUtf8(const std::string& text, std::string& out, bool throwOnError = false);
std::string AnsiToUtf8(const std::string& text, bool throwOnError = false);

uint32_t WideToAnsi(const char16_t* text, char** out, bool throwOnError = false);
bool WideToAnsi(const char16_t* text, KorBuf& out, bool throwOnError = false);
bool WideToAnsi(const std::u16string& text, std::string& out, bool throwOnError = false);
std::string WideToAnsi(const std::u16string& text, bool throwOnError = false);

// Counts UTF-16 units; the buffer form holds twice the count in bytes.
uint32_t AnsiToWide(const char* text, char16_t** out, bool throwOnError = false);
bool AnsiToWide(const char* text, KorBuf& out, bool throwOnError = false);
bool AnsiToWide(const std::string& text, std::u16string& out, bool throwOnError = false);
std::u16string AnsiToWide(const std::string& text, bool throwOnError = false);

}  // namespace korutils
