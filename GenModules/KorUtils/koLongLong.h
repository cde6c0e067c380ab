/*
 * Declares an unsigned number whose value is high * 2^32 + low, so low 0 with high 1 stands for
 * 4294967296. Values enter through the constructors or assignment, are changed by the compound
 * operators and leave through the two narrowing conversions. The free operators return new values
 * or answers and do not change their operands. Overloads for uint32_t and int let plain numbers
 * take part in the arithmetic directly.
 */
#pragma once
// Unsigned 64-bit integer held as two 32-bit words. Every operation is
// checked: a result outside 0 .. 2^64 - 1, or a narrowing that would lose
// bits, raises code 12 and leaves the value as it was.
#include <cstdint>

class koLongLong {
public:
    uint32_t low;
    uint32_t high;
    // Smallest and largest value of one word, set by the constructors to 0 and 0xFFFFFFFF. The
    // arithmetic uses them as limits when it carries or borrows, so they have to keep these
    // values.
    uint32_t minWord;
    uint32_t maxWord;

    koLongLong();
    // The low word comes first: koLongLong(0, 1) is 2^32, not 1.
    koLongLong(uint32_t low, uint32_t high);
    koLongLong(uint32_t v);
    koLongLong(int v);  // a negative v raises 12
    koLongLong(const koLongLong&) = default;
    koLongLong& operator=(const koLongLong&) = default;
    koLongLong& operator=(uint32_t v);

    koLongLong& operator+=(const koLongLong& o);
    koLongLong& operator-=(const koLongLong& o);
    koLongLong& operator+=(uint32_t v);
    koLongLong& operator-=(uint32_t v);
    koLongLong& operator+=(int v);
    koLongLong& operator-=(int v);

    uint32_t ToU32() const;
    int32_t ToInt() const;
};

koLongLong operator+(const koLongLong& a, const koLongLong& b);
koLongLong operator-(const koLongLong& a, const koLongLong& b);
koLongLong operator+(const koLongLong& a, uint32_t b);
koLongLong operator-(const koLongLong& a, uint32_t b);
koLongLong operator+(const koLongLong& a, int b);
koLongLong operator-(const koLongLong& a, int b);

bool operator==(const koLongLong& a, const koLongLong& b);
bool operator!=(const koLongLong& a, const koLongLong& b);
bool operator<(const koLongLong& a, const koLongLong& b);
bool operator<=(const koLongLong& a, const koLongLong& b);
bool operator>(const koLongLong& a, const koLongLong& b);
bool operator>=(const koLongLong& a, const koLongLong& b);
bool operator==(const koLongLong& a, uint32_t b);
bool operator!=(const koLongLong& a, uint32_t b);
bool operator<(const koLongLong& a, uint32_t b);
bool operator<=(const koLongLong& a, uint32_t b);
bool operator>(const koLongLong& a, uint32_t b);
bool operator>=(const koLongLong& a, uint32_t b);
bool operator==(uint32_t a, const koLongLong& b);
bool operator!=(uint32_t a, const koLongLong& b);
bool operator<(uint32_t a, const koLongLong& b);
bool operator<=(uint32_t a, const koLongLong& b);
bool operator>(uint32_t a, const koLongLong& b);
bool operator>=(uint32_t a, const koLongLong& b);
