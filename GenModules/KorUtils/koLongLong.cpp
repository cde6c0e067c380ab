/*
 * Does checked addition, subtraction, narrowing and comparison on a 64-bit value kept as a high
 * and a low 32-bit word. The arithmetic first works out how much room is left in a word, so the
 * overflow test itself cannot overflow, and then carries or borrows one between the words. The
 * binary operators copy the left operand and use the compound ones, and the comparison operators
 * go through a three-way Compare. Failed checks end in Raise, which throws.
 */
#include "koLongLong.h"

#include "KorExcept.h"

namespace {

constexpr const char* kSource = "GenModules\\KorUtils\\koLongLong";

// Each check passes its own fixed number as line, which tells apart failures that share code 12.
[[noreturn]] void Raise(int32_t line, const StrVector& args) {
    throw KorExceptBaseArg(12, SourceLocation(kSource, "NULL", line), args);
}

// -1, 0, 1 as the two values compare.
int Compare(uint32_t aHigh, uint32_t aLow, uint32_t bHigh, uint32_t bLow) {
    // Differing high words settle the order alone: low 5 with high 1 is above low 7 with high 0.
    if (aHigh != bHigh) return aHigh < bHigh ? -1 : 1;
    if (aLow != bLow) return aLow < bLow ? -1 : 1;
    return 0;
}

int Compare(const koLongLong& a, const koLongLong& b) { return Compare(a.high, a.low, b.high, b.low); }
int Compare(const koLongLong& a, uint32_t b) { return Compare(a.high, a.low, 0, b); }

}  // namespace

koLongLong::koLongLong() : low(0), high(0), minWord(0), maxWord(0xFFFFFFFF) {}

koLongLong::koLongLong(uint32_t lowWord, uint32_t highWord)
    : low(lowWord), high(highWord), minWord(0), maxWord(0xFFFFFFFF) {}

koLongLong::koLongLong(uint32_t v) : low(v), high(0), minWord(0), maxWord(0xFFFFFFFF) {}

koLongLong::koLongLong(int v) : low(0), high(0), minWord(0), maxWord(0xFFFFFFFF) {
    if (v < 0) Raise(163, StrVector() << uint32_t{0} << int32_t{v});
    low = static_cast<uint32_t>(v);
}

koLongLong& koLongLong::operator=(uint32_t v) {
    low = v;
    high = 0;
    return *this;
}

// The results are worked out in temporaries and stored only when the whole
// operation succeeds, so a failure leaves the value untouched.
koLongLong& koLongLong::operator+=(const koLongLong& o) {
    // The most that can still be added to the high word. Testing the sum high + o.high instead
    // would miss an overflow, since it wraps around.
    uint32_t room = maxWord - high;
    if (room < o.high) Raise(64, StrVector() << high << o.high);
    uint32_t newHigh = high + o.high;
    uint32_t newLow;
    room = maxWord - low;
    if (room >= o.low) {
        newLow = low + o.low;
    } else {
        if (newHigh == maxWord) Raise(70, StrVector() << newHigh << o.high);
        newHigh = newHigh + 1;
        // Carry: with low 0xFFFFFFF0 and o.low 0x20, room is 0xF, so newLow is 0x20 - 0xF - 1 =
        // 0x10 and one goes to the high word.
        newLow = o.low - room - 1;
    }
    high = newHigh;
    low = newLow;
    return *this;
}

koLongLong& koLongLong::operator-=(const koLongLong& o) {
    uint32_t room = high - minWord;
    if (room < o.high) Raise(83, StrVector() << high << o.high);
    uint32_t newHigh = high - o.high;
    uint32_t newLow;
    room = low - minWord;
    if (room >= o.low) {
        newLow = low - o.low;
    } else {
        if (newHigh == minWord) Raise(89, StrVector() << newHigh << o.high);
        newHigh = newHigh - 1;
        // Borrow: with low 0 and o.low 1, room is 0 and newLow is 0xFFFFFFFF - 1 + 1 = 0xFFFFFFFF,
        // after one was taken from the high word.
        newLow = maxWord - (o.low - room) + 1;
    }
    high = newHigh;
    low = newLow;
    return *this;
}

koLongLong& koLongLong::operator+=(uint32_t v) {
    uint32_t room = maxWord - low;
    if (room >= v) {
        low = low + v;
    } else {
        // Stands before both stores, so no temporaries are needed here to keep the value intact on
        // failure.
        if (high == maxWord) Raise(104, StrVector() << high << v);
        high = high + 1;
        low = v - room - 1;
    }
    return *this;
}

koLongLong& koLongLong::operator-=(uint32_t v) {
    uint32_t room = low - minWord;
    if (room >= v) {
        low = low - v;
    } else {
        if (high == minWord) Raise(119, StrVector() << high << v);
        high = high - 1;
        low = maxWord - (v - room) + 1;
    }
    return *this;
}

// The magnitude of a negative int is taken as unsigned, so INT32_MIN works.
koLongLong& koLongLong::operator+=(int v) {
    // The cast to uint32_t selects the unsigned overload; an int argument would call the int
    // operators again without end. For v = -3 the magnitude is 3, and 3 is subtracted.
    if (v < 0) return *this -= static_cast<uint32_t>(0u - static_cast<uint32_t>(v));
    return *this += static_cast<uint32_t>(v);
}

koLongLong& koLongLong::operator-=(int v) {
    if (v < 0) return *this += static_cast<uint32_t>(0u - static_cast<uint32_t>(v));
    return *this -= static_cast<uint32_t>(v);
}

uint32_t koLongLong::ToU32() const {
    if (high != 0) Raise(177, StrVector() << high);
    return low;
}

int32_t koLongLong::ToInt() const {
    // The limit is the largest int32_t, so the cast below keeps the value.
    if (high != 0 || low > 0x7FFFFFFFu) Raise(186, StrVector() << high << low);
    return static_cast<int32_t>(low);
}

koLongLong operator+(const koLongLong& a, const koLongLong& b) { return koLongLong(a) += b; }
koLongLong operator-(const koLongLong& a, const koLongLong& b) { return koLongLong(a) -= b; }
koLongLong operator+(const koLongLong& a, uint32_t b) { return koLongLong(a) += b; }
koLongLong operator-(const koLongLong& a, uint32_t b) { return koLongLong(a) -= b; }
// Without the int overloads, -1 would convert to uint32_t and add 4294967295 instead of
// subtracting 1.
koLongLong operator+(const koLongLong& a, int b) { return koLongLong(a) += b; }
koLongLong operator-(const koLongLong& a, int b) { return koLongLong(a) -= b; }

bool operator==(const koLongLong& a, const koLongLong& b) { return Compare(a, b) == 0; }
bool operator!=(const koLongLong& a, const koLongLong& b) { return Compare(a, b) != 0; }
bool operator<(const koLongLong& a, const koLongLong& b) { return Compare(a, b) < 0; }
bool operator<=(const koLongLong& a, const koLongLong& b) { return Compare(a, b) <= 0; }
bool operator>(const koLongLong& a, const koLongLong& b) { return Compare(a, b) > 0; }
bool operator>=(const koLongLong& a, const koLongLong& b) { return Compare(a, b) >= 0; }
bool operator==(const koLongLong& a, uint32_t b) { return Compare(a, b) == 0; }
bool operator!=(const koLongLong& a, uint32_t b) { return Compare(a, b) != 0; }
bool operator<(const koLongLong& a, uint32_t b) { return Compare(a, b) < 0; }
bool operator<=(const koLongLong& a, uint32_t b) { return Compare(a, b) <= 0; }
bool operator>(const koLongLong& a, uint32_t b) { return Compare(a, b) > 0; }
bool operator>=(const koLongLong& a, uint32_t b) { return Compare(a, b) >= 0; }
bool operator==(uint32_t a, const koLongLong& b) { return Compare(b, a) == 0; }
bool operator!=(uint32_t a, const koLongLong& b) { return Compare(b, a) != 0; }
// With the plain number on the left the operands are swapped, so the sign is read the other way
// round: 3 < b holds when Compare(b, 3) is above 0.
bool operator<(uint32_t a, const koLongLong& b) { return Compare(b, a) > 0; }
bool operator<=(uint32_t a, const koLongLong& b) { return Compare(b, a) >= 0; }
bool operator>(uint32_t a, const koLongLong& b) { return Compare(b, a) < 0; }
bool operator>=(uint32_t a, const koLongLong& b) { return Compare(b, a) <= 0; }
