/*
 * Orders text by a loaded collation table, and by unsigned byte value while none is loaded. Load
 * cuts the parameter text into lines with ReadLine, turns each character's line into a four-byte
 * entry and keeps a copy of the text. Compare and CompareChar reach the entries through W1, W2 and
 * W3, which also supply the fallback. An object owns two malloc blocks, entries_ and text_, and
 * either may be null. FoldAccents stands apart: it folds by fixed byte values and uses no table.
 */
#include "CountryTable.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kEntryBytes = 256 * 4;
}

CountryTable::CountryTable(int) {}

// The member initialisers have already set both pointers to null, so the assignment has nothing
// stale to reuse or free.
CountryTable::CountryTable(const CountryTable& other) { *this = other; }

CountryTable& CountryTable::operator=(const CountryTable& other)
{
    if (this == &other)
        return *this;
    if (other.entries_) {
        if (!entries_)
            entries_ = static_cast<unsigned char*>(std::malloc(kEntryBytes));
        if (entries_)
            std::memcpy(entries_, other.entries_, kEntryBytes);
    } else {
        std::free(entries_);
        entries_ = nullptr;
    }
    if (other.text_) {
        // A block of the same text length is reused; another length needs a new one.
        if (!text_ || textLength_ != other.textLength_) {
            std::free(text_);
            // One byte more than copied, so an empty text still has a block.
            text_ = static_cast<char*>(std::malloc(other.textLength_ + 1));
        }
        if (text_)
            std::memcpy(text_, other.text_, other.textLength_);
    } else {
        std::free(text_);
        text_ = nullptr;
    }
    textLength_ = other.textLength_;
    return *this;
}

CountryTable::~CountryTable()
{
    std::free(entries_);
    std::free(text_);
    entries_ = nullptr;
    text_ = nullptr;
    textLength_ = 0;
}

// Reads one line into line, which must have room for kMaxLine + 1 bytes, and moves position to the
// next line. A run of line ends is swallowed whole, so "ab\r\n\r\ncd" gives "ab" and then "cd";
// only line ends at the very start yield an empty line.
void CountryTable::ReadLine(const char* text, uint32_t length, uint32_t& position, char* line)
{
    uint32_t n = 0;
    while (position < length && text[position] != '\r' && text[position] != '\n') {
        // Longer lines keep their first characters; the rest is skipped.
        if (n < kMaxLine)
            line[n++] = text[position];
        ++position;
    }
    while (position < length && (text[position] == '\r' || text[position] == '\n'))
        ++position;
    line[n] = '\0';
}

void CountryTable::SetIgnoreCase()
{
    if (!entries_)
        return;
    // Only the primary changes: 'a' now collates as 'A', while second and weight stay as loaded.
    for (int c = 'a'; c <= 'z'; ++c)
        entries_[c * 4 + kPrimary] = static_cast<unsigned char>(c - 'a' + 'A');
}

void CountryTable::Load(const char* text, uint32_t length)
{
    if (!text)
        length = 0;   // no text: nothing to read or copy
    std::free(entries_);
    entries_ = static_cast<unsigned char*>(std::calloc(1, kEntryBytes));
    if (!entries_)
        return;

    bool ignoreCase = false;
    uint32_t position = 0;
    char line[kMaxLine + 1];
    while (text && position < length) {
        ReadLine(text, length, position, line);
        if (std::strncmp(line, "ignorecase", 10) == 0) {
            ignoreCase = true;
            continue;
        }
        size_t len = std::strlen(line);
        if (len == 0)
            continue;
        // Positions past the end of a short line read as 0.
        auto at = [&](size_t i) -> unsigned char {
            return i < len ? static_cast<unsigned char>(line[i]) : 0;
        };
        // A line holds the character at 0, its replacement at 2, a weight digit at 4 and the
        // primary and second at 6 and 7. "a b 1 XY" gives 'a' the replacement 'b', weight 1,
        // primary 'X' and second 'Y'.
        unsigned char* e = entries_ + at(0) * 4;
        e[kReplacement] = at(2);
        // The length test keeps a short line at weight 0; subtracting '0' from a missing character
        // would give 208.
        e[kWeight] = len > 4 ? static_cast<unsigned char>(at(4) - '0') : 0;
        e[kPrimary] = at(6);
        e[kSecond] = at(6) ? at(7) : 0;
    }
    // Applied after the last line, so it overrides the primaries of a to z wherever "ignorecase"
    // stands in the text.
    if (ignoreCase)
        SetIgnoreCase();

    // When the object's own text is loaded again, it is already in place, and freeing it here
    // would destroy the source.
    if (text != text_) {
        if (text_ && textLength_ != length) {
            std::free(text_);
            text_ = nullptr;
        }
        if (!text_)
            text_ = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (text_) {
            if (length)
                std::memcpy(text_, text, length);
            text_[length] = '\0';
        }
        textLength_ = length;
    }
}

// Without entries every character collates as itself, without expansion or
// weight: plain unsigned byte order.
int CountryTable::W1(unsigned char c) const
{
    if (!entries_)
        return c;
    // A primary of 0 means none was given, so the character stands for itself.
    unsigned char p = entries_[c * 4 + kPrimary];
    return p ? p : c;
}

int CountryTable::W2(unsigned char c) const { return entries_ ? entries_[c * 4 + kSecond] : 0; }

int CountryTable::W3(unsigned char c) const { return entries_ ? entries_[c * 4 + kWeight] : 0; }

// Decides at the first character that differs in primary, second or weight, in that order. A
// weight difference therefore outranks a primary difference further on. n counts rounds of the
// loop, and an expansion against two characters uses up one round.
int16_t CountryTable::Compare(const char* a, const char* b, uint32_t n) const
{
    auto ua = [](const char* p) { return static_cast<unsigned char>(*p); };
    while (n != 0 && *a && *b) {
        int d = W1(ua(a)) - W1(ua(b));
        if (d)
            return static_cast<int16_t>(d);
        int x = W2(ua(a)), y = W2(ua(b));
        bool skipWeights = false;
        // Both characters expand, so their seconds are compared directly and their weights are
        // left out.
        if (x && y) {
            d = x - y;
            if (d)
                return static_cast<int16_t>(d);
            skipWeights = true;
        } else if (x) {
            // One expanding character is matched against two plain ones: primary 'S' with second
            // 'S' equals "SS". If b ends here, W1 of the zero byte is 0 while x is not, so the
            // method returns before stepping past the end.
            ++b;
            d = x - W1(ua(b));
            if (d)
                return static_cast<int16_t>(d);
        } else if (y) {
            ++a;
            d = W1(ua(a)) - y;
            if (d)
                return static_cast<int16_t>(d);
        }
        if (!skipWeights) {
            d = W3(ua(a)) - W3(ua(b));
            if (d)
                return static_cast<int16_t>(d);
        }
        ++a;
        ++b;
        --n;
    }
    if (n == 0)
        return 0;
    // The texts agree as far as the shorter one goes, and the longer one sorts after it.
    if (*a)
        return 1;
    if (*b)
        return -1;
    return 0;
}

int CountryTable::StrNCmp(const char* a, const char* b, uint32_t n) const
{
    if (entries_)
        return Compare(a, b, n);
    return std::strncmp(a, b, n);
}

int16_t CountryTable::CompareChar(char c1, char c2) const
{
    unsigned char a = static_cast<unsigned char>(c1), b = static_cast<unsigned char>(c2);
    int d = W1(a) - W1(b);
    if (d)
        return static_cast<int16_t>(d);
    int x = W2(a), y = W2(b);
    if (x && y)
        return static_cast<int16_t>(x - y);
    // With no following character to look at, the second is compared with the other character's
    // primary.
    if (x) {
        d = x - W1(b);
        if (d)
            return static_cast<int16_t>(d);
    } else if (y) {
        d = W1(a) - y;
        if (d)
            return static_cast<int16_t>(d);
    }
    return static_cast<int16_t>(W3(a) - W3(b));
}

char CountryTable::NextChar(char c) const
{
    // The successor is taken from the primary: with case ignored 'a' gives 'B', without entries
    // 'b'. 255 wraps to 0.
    int base = entries_ ? W1(static_cast<unsigned char>(c)) : static_cast<unsigned char>(c);
    return static_cast<char>((base + 1) & 0xFF);
}

// Works in place, one byte for one byte, so the length never changes.
void CountryTable::FoldAccents(char* text)
{
    if (!text)
        return;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        switch (*p) {
        case 0xC1: case 0xE1: *p = 'A'; break;
        case 0xC9: case 0xE9: *p = 'E'; break;
        case 0xCD: case 0xED: *p = 'I'; break;
        case 0xD3: case 0xF3: case 0xD5: case 0xF5: case 0xD6: case 0xF6: *p = 'O'; break;
        case 0xDA: case 0xFA: case 0xDB: case 0xFB: case 0xDC: case 0xFC: *p = 'U'; break;
        default:
            if (*p >= 'a' && *p <= 'z')
                *p = static_cast<unsigned char>(*p - 32);
            // The other lower-case letters of code page 1250 become capitals;
            // 0xF7 is the division sign. Everything else stays.
            else if (*p >= 0xE0 && *p <= 0xFE && *p != 0xF7)
                *p = static_cast<unsigned char>(*p - 32);
            break;
        }
    }
}
