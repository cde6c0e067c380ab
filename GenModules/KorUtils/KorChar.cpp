/*
 * Tests bytes against character classes, searches and splits texts by class, converts case, and
 * checks the ranges these operations are given. The range checks clip the count in place, so the
 * loops after them can index without further tests. Where a locale has a ctype<char> facet, the
 * facet decides; otherwise HasMask uses ASCII tests for single classes and the classic facet for
 * other masks. Both searches share Scan, whose answer for a miss depends on whether the range ends
 * before the text does.
 */
#include "KorChar.h"

#include <cstring>
#include <functional>

#include "KorExcept.h"

namespace korutils {

namespace {

// Where char is signed, bytes from 0x80 up are negative and would pass a test such as c < 0x20
// without this cast.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

// The "C" classification by hand: glibc's is*() are locale dependent and take
// an int that must not be a negative char.
bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsCUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsCLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsCDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsCAlpha(unsigned char c) { return IsCUpper(c) || IsCLower(c); }
bool IsCAlnum(unsigned char c) { return IsCAlpha(c) || IsCDigit(c); }
bool IsCPrint(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool IsCGraph(unsigned char c) { return c > 0x20 && c < 0x7F; }
bool IsCCntrl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsCPunct(unsigned char c) { return IsCGraph(c) && !IsCAlnum(c); }
bool IsCXDigit(unsigned char c) {
    return IsCDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

[[noreturn]] void ThrowRange(const std::string& text, uint64_t position, uint64_t length) {
    StrVector args;
    args << text << "\r\npos, size: " << position << length;
    throw KorExceptBaseArg(10, args, nullptr);
}

[[noreturn]] void ThrowIterator(int code, const char* what) {
    StrVector args;
    args << what;
    throw KorExceptBaseArg(code, args, nullptr);
}

// Null means no usable facet, with or without a locale, and sends callers to their fallback. The
// facet belongs to the locale, so the pointer must not outlive it.
const std::ctype<char>* FacetOf(const std::locale* loc) {
    if (loc == nullptr || !std::has_facet<std::ctype<char>>(*loc)) return nullptr;
    return &std::use_facet<std::ctype<char>>(*loc);
}

const std::ctype<char>& ClassicFacet() {
    return std::use_facet<std::ctype<char>>(std::locale::classic());
}

// The end of a checked forward range.
size_t RangeEnd(size_t start, size_t count) { return start + count; }

// One fitting mask is enough; an empty list fits no byte.
bool HasAnyMask(const CharMaskList& masks, char c, const std::locale* loc) {
    for (uint32_t m : masks) {
        if (HasMask(m, c, loc)) return true;
    }
    return false;
}

// Finds the first byte whose test result equals matching. A miss gives npos if the scan reached
// the end of the text, but the range's end if text remains behind it: digits in "ab12" with start
// 0 and count 2 give 2. Callers must compare the result with their own end, not just with npos.
template <class Test>
size_t Scan(const std::string& text, size_t start, size_t count, bool matching, size_t* runLength,
            Test has) {
    CheckRange(text, start, count);
    const size_t end = RangeEnd(start, count);
    size_t pos = start;
    while (pos < end && has(text[pos]) != matching) ++pos;
    if (pos >= text.size()) {
        if (runLength) *runLength = 0;
        return npos;
    }
    if (pos >= end) {
        // Nothing fits inside a range that ends before the text does.
        if (runLength) *runLength = 0;
        return end;
    }
    // The run is measured to the end of the text, not of the range: digits in "a1234" with start 0
    // and count 2 give position 1 and length 4.
    if (runLength) {
        size_t runEnd = pos;
        while (runEnd < text.size() && has(text[runEnd]) == matching) ++runEnd;
        *runLength = runEnd - pos;
    }
    return pos;
}

}  // namespace

// Combined constants need no line of their own: MaskAlnum is 96 = 32 + 64, so the alpha and digit
// tests both fire.
std::ctype_base::mask ToCtypeMask(uint32_t mask) {
    using cb = std::ctype_base;
    cb::mask m = cb::mask();
    if (mask & MaskSpace) m |= cb::space;
    if (mask & MaskPrint) m |= cb::print;
    if (mask & MaskCntrl) m |= cb::cntrl;
    if (mask & MaskUpper) m |= cb::upper;
    if (mask & MaskLower) m |= cb::lower;
    if (mask & MaskAlpha) m |= cb::alpha;
    if (mask & MaskDigit) m |= cb::digit;
    if (mask & MaskPunct) m |= cb::punct;
    if (mask & MaskXDigit) m |= cb::xdigit;
    return m;
}

bool HasMask(uint32_t mask, char c, const std::locale* loc) {
    if (const std::ctype<char>* facet = FacetOf(loc)) return facet->is(ToCtypeMask(mask), c);
    const unsigned char u = U(c);
    // Compares the whole value, not single bits: MaskUpper | MaskDigit is 72, matches no case and
    // goes to the classic facet, where either class suffices.
    switch (mask) {
        case MaskSpace: return IsCSpace(u);
        case MaskPrint: return IsCPrint(u);
        case MaskCntrl: return IsCCntrl(u);
        case MaskUpper: return IsCUpper(u);
        case MaskLower: return IsCLower(u);
        case MaskAlpha: return IsCAlpha(u);
        case MaskDigit: return IsCDigit(u);
        case MaskAlnum: return IsCAlnum(u);
        case MaskPunct: return IsCPunct(u);
        case MaskGraph: return IsCGraph(u);
        case MaskXDigit: return IsCXDigit(u);
        default: return ClassicFacet().is(ToCtypeMask(mask), c);
    }
}

void CheckRange(const std::string& text, size_t start, size_t& count) {
    const size_t len = text.size();
    // Must come before the subtraction below, which would wrap for a start past the end. A start
    // equal to the length is allowed and leaves a count of 0.
    if (start > len) ThrowRange(text, start, len);
    // Written without start + count, which could overflow. Length 5, start 3 and count 9 leave 2.
    if (count == npos || count > len - start) count = len - start;
}

void CheckRangeC(const char* text, size_t start, size_t& count) {
    // Null counts as an empty text, so a start other than 0 raises 10.
    const char* t = text ? text : "";
    const size_t len = std::strlen(t);
    if (start > len) ThrowRange(t, start, len);
    if (count == npos || count > len - start) count = len - start;
}

namespace {
// Clips a range that extends backwards from the exclusive endPos. With endPos 4 a count of 6
// becomes 4, so endPos - count cannot drop below 0. An endPos of npos is replaced first, or the
// length test would reject it.
void CheckReverse(const char* text, size_t len, size_t& endPos, size_t& count) {
    if (endPos == npos) endPos = len;
    if (endPos > len) ThrowRange(std::string(text, len), endPos, len);
    if (count == npos || count > endPos) count = endPos;
}
}  // namespace

void CheckRangeReverse(const std::string& text, size_t& endPos, size_t& count) {
    CheckReverse(text.data(), text.size(), endPos, count);
}

void CheckRangeReverseC(const char* text, size_t& endPos, size_t& count) {
    const char* t = text ? text : "";
    CheckReverse(t, std::strlen(t), endPos, count);
}

void CheckIterators(const std::string& text, const char* startIt, const char* endIt) {
    // std::less gives a total order also for pointers outside the text.
    const std::less<const char*> before;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // A start before the text raises 11, the other three cases 10. Positions equal to the text's
    // end pass, and so does an empty pair.
    if (before(startIt, first)) ThrowIterator(11, "startIt < target.begin()");
    if (before(last, startIt)) ThrowIterator(10, "startIt > target.end()");
    if (before(last, endIt)) ThrowIterator(10, "endIt > target.end()");
    if (before(endIt, startIt)) ThrowIterator(10, "endIt < startIt");
}

void CheckIterators(const std::string& text, std::string::const_iterator startIt,
                    std::string::const_iterator endIt) {
    // Goes through offsets from begin(), so the iterators must belong to this text.
    CheckIterators(text, text.data() + (startIt - text.begin()), text.data() + (endIt - text.begin()));
}

bool IsAllOfMask(uint32_t mask, const std::string& text, size_t start, size_t count,
                 const std::locale* loc) {
    CheckRange(text, start, count);
    // An empty range does not count as all of the class: IsDigit("") is false.
    if (count == 0) return false;
    const char* first = text.data() + start;
    const char* last = first + count;
    if (const std::ctype<char>* facet = FacetOf(loc)) {
        const std::ctype_base::mask m = ToCtypeMask(mask);
        // scan_is stops at the first byte inside the class, scan_not at the first outside it; here
        // the one must stop at once and the other run through.
        return facet->scan_is(m, first, last) == first && facet->scan_not(m, first, last) == last;
    }
    for (const char* p = first; p != last; ++p) {
        if (!HasMask(mask, *p, nullptr)) return false;
    }
    return true;
}

bool IsDigit(const std::string& text, size_t start, size_t count, const std::locale* loc) {
    return IsAllOfMask(MaskDigit, text, start, count, loc);
}

bool IsPunct(const std::string& text, size_t start, size_t count, const std::locale* loc) {
    return IsAllOfMask(MaskPunct, text, start, count, loc);
}

bool IsSpace(const std::string& text, size_t start, size_t count, const std::locale* loc) {
    return IsAllOfMask(MaskSpace, text, start, count, loc);
}

// Bytes may satisfy different masks of the list. An empty range is true here, unlike in
// IsAllOfMask.
bool IsAllOfMasks(const CharMaskList& masks, const std::string& text, size_t start, size_t count,
                  const std::locale* loc) {
    CheckRange(text, start, count);
    for (size_t i = start; i < start + count; ++i) {
        if (!HasAnyMask(masks, text[i], loc)) return false;
    }
    return true;
}

size_t FindMask(const std::string& text, uint32_t mask, size_t start, size_t count,
                const std::locale* loc, bool matching, size_t* runLength) {
    return Scan(text, start, count, matching, runLength,
                [&](char c) { return HasMask(mask, c, loc); });
}

size_t FindMasks(const CharMaskList& masks, const std::string& text, size_t start, size_t count,
                 const std::locale* loc, bool matching, size_t* runLength) {
    return Scan(text, start, count, matching, runLength,
                [&](char c) { return HasAnyMask(masks, c, loc); });
}

// Collects the runs that are in the class, not the pieces between them: digits from "12 34" give
// "12" and "34".
void SplitByMask(const std::string& text, StrVector& list, uint32_t mask, size_t start,
                 size_t count, const std::locale* loc, bool clear) {
    CheckRange(text, start, count);
    const size_t end = start + count;
    if (clear) list.clear();
    size_t found = FindMask(text, mask, start, count, loc, true, nullptr);
    while (found != npos && found < end) {
        // The count shrinks only by the runs taken, so a later run may reach
        // past the range's end (up to the text's end).
        const size_t runEnd = FindMask(text, mask, found, count, loc, false, nullptr);
        // The run reaches the end of the text and is stored after the loop, cut at the range's
        // end: for "12 34" that is substr(3, 2).
        if (runEnd == npos) break;
        list << text.substr(found, runEnd - found);
        // Gaps are not subtracted, so a miss in the next search gives npos or a position at or
        // beyond end, and the loop stops.
        count -= runEnd - found;
        found = FindMask(text, mask, runEnd, count, loc, true, nullptr);
    }
    if (found != npos && found < end) list << text.substr(found, end - found);
}

// Other bytes, including those from 0x80 up, come back unchanged. 'b' becomes 98 - 97 + 65 = 66,
// which is 'B'.
char ToUpperChar(char c) { return IsCLower(U(c)) ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLowerChar(char c) { return IsCUpper(U(c)) ? static_cast<char>(c - 'A' + 'a') : c; }

namespace {
char* ConvertBuf(char* text, size_t start, size_t count, char (*conv)(char)) {
    // Comes before the range check, so a null text raises nothing, whatever the start.
    if (text == nullptr) return nullptr;
    CheckRangeC(text, start, count);
    for (size_t i = start; i < start + count; ++i) text[i] = conv(text[i]);
    return text;
}

// Returns the whole text with just the range converted: "abcd" with start 1 and count 2 gives
// "aBCd" for upper case.
std::string ConvertCopy(const std::string& text, size_t start, size_t count, char (*conv)(char)) {
    std::string copy = text;
    CheckRange(copy, start, count);
    for (size_t i = start; i < start + count; ++i) copy[i] = conv(copy[i]);
    return copy;
}

std::string ConvertLoc(const std::string& text, const std::locale* loc, size_t start,
                       size_t count, bool upper) {
    std::string copy = text;
    CheckRange(copy, start, count);
    // Without a usable facet the loop falls back to ASCII letters instead of failing.
    const std::ctype<char>* facet = FacetOf(loc);
    for (size_t i = start; i < start + count; ++i) {
        if (facet) {
            copy[i] = upper ? facet->toupper(copy[i]) : facet->tolower(copy[i]);
        } else {
            copy[i] = upper ? ToUpperChar(copy[i]) : ToLowerChar(copy[i]);
        }
    }
    return copy;
}
}  // namespace

char* ToUpperBuf(char* text, size_t start, size_t count) {
    return ConvertBuf(text, start, count, ToUpperChar);
}

char* ToLowerBuf(char* text, size_t start, size_t count) {
    return ConvertBuf(text, start, count, ToLowerChar);
}

std::string ToUpper(const std::string& text, size_t start, size_t count) {
    return ConvertCopy(text, start, count, ToUpperChar);
}

std::string ToLower(const std::string& text, size_t start, size_t count) {
    return ConvertCopy(text, start, count, ToLowerChar);
}

std::string ToUpperLoc(const std::string& text, const std::locale* loc, size_t start,
                       size_t count) {
    return ConvertLoc(text, loc, start, count, true);
}

std::string ToLowerLoc(const std::string& text, const std::locale* loc, size_t start,
                       size_t count) {
    return ConvertLoc(text, loc, start, count, false);
}

}  // namespace korutils
