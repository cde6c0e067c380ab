/*
 * Writes integers as digit text and appends texts and numbers to a list of strings. Each append
 * operator stores exactly one element, either by its own push_back or by widening the value and
 * handing it to another overload. The constructors start from an empty list and go through the
 * same operators, so a list built from a value and one filled with << hold the same text.
 */
#include "KorContainers.h"

#include "KorExcept.h"

namespace {

std::string UnsignedDigits(uint64_t value, int16_t radix)
{
    if (radix < 2 || radix > 36)
        return std::string();
    // Radix 2 needs the most room, 64 digits for a 64-bit value. No terminating zero is written,
    // because the string is built from the two pointers.
    char buf[65];
    char* p = buf + sizeof(buf);
    const auto base = static_cast<uint64_t>(radix);
    // The digits come out lowest first, so they are stored from the end backwards. Testing after
    // the step makes 0 give "0" instead of an empty text. 255 in radix 16 gives 15 and 15, hence
    // "ff".
    do {
        const auto digit = static_cast<unsigned>(value % base);
        *--p = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        value /= base;
    } while (value != 0);
    return std::string(p, buf + sizeof(buf));
}

std::string SignedDecimal(int64_t value)
{
    if (value >= 0)
        return UnsignedDigits(static_cast<uint64_t>(value), 10);
    // Negate in unsigned arithmetic: INT64_MIN has no positive counterpart.
    return "-" + UnsignedDigits(0 - static_cast<uint64_t>(value), 10);
}

}  // namespace

void ThrowKoVectorExcept()
{
    throw KoVectorExcept();
}

void ThrowKoMapExcept()
{
    throw KoMapExcept();
}

namespace korutils {

std::string ULongToString(uint32_t value, int16_t radix)
{
    return UnsignedDigits(value, radix);
}

std::string Int64ToString(int64_t value, int16_t radix)
{
    // The sign exists only in radix 10: -1 gives "-1" there, but sixteen times "f" in radix 16.
    if (radix == 10)
        return SignedDecimal(value);
    return UnsignedDigits(static_cast<uint64_t>(value), radix);
}

std::string UInt64ToString(uint64_t value, int16_t radix)
{
    return UnsignedDigits(value, radix);
}

}  // namespace korutils

using korutils::Int64ToString;
using korutils::UInt64ToString;
using korutils::ULongToString;

StrVector::StrVector(const std::string& text)
{
    *this << text;
}

StrVector::StrVector(const char* text)
{
    *this << text;
}

StrVector::StrVector(int32_t value)
{
    *this << value;
}

StrVector::StrVector(uint32_t value)
{
    *this << value;
}

StrVector::StrVector(double value)
{
    *this << value;
}

StrVector::~StrVector() = default;

StrVector& StrVector::operator<<(const std::string& text)
{
    push_back(text);
    return *this;
}

StrVector& StrVector::operator<<(const char* text)
{
    // A std::string must not be built from a null pointer, hence the test.
    push_back(text != nullptr ? std::string(text) : std::string());
    return *this;
}

StrVector& StrVector::operator<<(char c)
{
    // A text of that one character: the char 0 ends it at once.
    push_back(c != '\0' ? std::string(1, c) : std::string());
    return *this;
}

StrVector& StrVector::operator<<(short value)
{
    return *this << static_cast<int>(value);
}

StrVector& StrVector::operator<<(int value)
{
    push_back(SignedDecimal(value));
    return *this;
}

StrVector& StrVector::operator<<(unsigned short value)
{
    return *this << static_cast<unsigned int>(value);
}

StrVector& StrVector::operator<<(unsigned int value)
{
    push_back(ULongToString(value, 10));
    return *this;
}

StrVector& StrVector::operator<<(int64_t value)
{
    push_back(Int64ToString(value, 10));
    return *this;
}

StrVector& StrVector::operator<<(uint64_t value)
{
    push_back(UInt64ToString(value, 10));
    return *this;
}

StrVector& StrVector::operator<<(float value)
{
    return *this << static_cast<double>(value);
}
