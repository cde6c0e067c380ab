/*
 * Extends std::string with an optional locale of its own and with case mapping, search, trimming,
 * replacing, number formatting and comparison. The text lives in the base class; loc_ is a heap
 * copy of a locale that the object owns, or null, in which case GetLocale falls back on the global
 * one. Much of the string work is done by korutils functions on plain strings: in-place methods
 * assign the result back to the base, which leaves loc_ alone, and copying ones often wrap it
 * through WithText. The members that map case or replace text check their ranges and may throw,
 * whereas the static case helpers run no such check.
 */
#include "koString.h"

#include <cctype>
#include <functional>
#include <vector>

#include "KorChar.h"
#include "KorExcept.h"
#include "KorFormat.h"
#include "KorNumber.h"
#include "KorSearch.h"
#include "KorSplit.h"

namespace {

const char* const kSource = "GenModules/KorUtils/koString";

// Each string gets its own copy, so deleting loc_ does not touch a locale of the caller or of
// another string. Null stays null and means that no own locale is set.
std::locale* CopyLocale(const std::locale* loc)
{
    return loc ? new std::locale(*loc) : nullptr;
}

// Clamps a range to the text: the static helpers promise no error.
bool ClampRange(size_t length, size_t start, size_t& count)
{
    if (start >= length)
        return false;
    // Compared with length - start, since start + count could overflow for a count of npos. With
    // length 5 and start 3, npos becomes 2.
    if (count > length - start)
        count = length - start;
    return count != 0;
}

char MapRuntime(char c, bool upper)
{
    // toupper and tolower are undefined for negative values other than EOF, and a plain char can
    // be negative where char is signed.
    const auto u = static_cast<unsigned char>(c);
    return static_cast<char>(upper ? std::toupper(u) : std::tolower(u));
}

// The case methods end here. The mapping is done in place, one char for one char, so length and
// positions do not change. Without a locale, or with one that lacks the ctype facet, the C runtime
// functions do the work.
void MapLoc(char* first, char* last, const std::locale* loc, bool upper)
{
    if (!first || first >= last)
        return;
    if (loc && std::has_facet<std::ctype<char>>(*loc)) {
        const auto& ct = std::use_facet<std::ctype<char>>(*loc);
        if (upper)
            ct.toupper(first, last);
        else
            ct.tolower(first, last);
        return;
    }
    for (char* p = first; p != last; ++p)
        *p = MapRuntime(*p, upper);
}

[[noreturn]] void ThrowUnsupported(int32_t line)
{
    throw KorExceptBase(5, SourceLocation(kSource, "NULL", line), nullptr);
}

}  // namespace

// ---- construction ----------------------------------------------------------------------------------

koString::koString(const koString& other) : std::string(other), loc_(CopyLocale(other.loc_)) {}

// Moving the base leaves other.loc_ untouched, so it can still be taken over. It is then set to
// null, or both destructors would delete the same locale.
koString::koString(koString&& other) noexcept : std::string(std::move(other)), loc_(other.loc_)
{
    other.loc_ = nullptr;
}

koString::koString(const std::string& text) : std::string(text) {}

// std::string cannot be built from a null pointer, so null becomes an empty text.
koString::koString(const char* text) : std::string(text ? text : "") {}

koString::koString(const std::locale* loc, const std::string& text) : std::string(text), loc_(CopyLocale(loc)) {}

koString::koString(char c) : std::string(1, c) {}

koString::koString(const std::locale* loc, char c) : std::string(1, c), loc_(CopyLocale(loc)) {}

koString::koString(const std::locale* loc, short value, int16_t radix)
    : std::string(korutils::IntToString(value, radix)), loc_(CopyLocale(loc))
{
}

koString::koString(const std::locale* loc, unsigned short value, int16_t radix)
    : std::string(korutils::IntToString(value, radix)), loc_(CopyLocale(loc))
{
}

koString::koString(const std::locale* loc, int32_t value, int16_t radix)
    : std::string(korutils::LongToString(value, radix)), loc_(CopyLocale(loc))
{
}

koString::koString(const std::locale* loc, uint32_t value, int16_t radix)
    : std::string(korutils::ULongToString(value, radix)), loc_(CopyLocale(loc))
{
}

koString::koString(const std::locale* loc, double value, int16_t radix) : loc_(CopyLocale(loc))
{
    // loc_ has to be set before this call, because SetNumber chooses the formatting by it.
    SetNumber(value, radix);
}

koString::~koString()
{
    delete loc_;
}

// ---- locale ----------------------------------------------------------------------------------------

void koString::SetLocale(const std::locale* loc)
{
    // Null drops the own locale and puts the string back on the global one. A copy that already
    // exists is assigned to, so no new allocation is needed for it.
    if (!loc) {
        delete loc_;
        loc_ = nullptr;
    } else if (loc_) {
        *loc_ = *loc;
    } else {
        loc_ = new std::locale(*loc);
    }
}

std::locale koString::GetLocale() const
{
    // std::locale() copies the global locale as it is at the moment of the call, so a string
    // without its own follows later changes of the global one.
    return loc_ ? *loc_ : std::locale();
}

// previous is the global locale when none was set; setting it again later gives the string a fixed
// copy of it instead of the former null.
std::locale koString::ExchangeLocale(const std::locale& loc)
{
    std::locale previous = GetLocale();
    SetLocale(&loc);
    return previous;
}

// ---- assignment and appending ----------------------------------------------------------------------

koString& koString::operator=(const koString& other)
{
    if (this == &other)
        return *this;
    // The locale is copied before anything is changed, so a failed allocation here leaves the
    // string as it was.
    std::locale* copy = CopyLocale(other.loc_);
    std::string::operator=(other);
    delete loc_;
    loc_ = copy;
    return *this;
}

koString& koString::operator=(koString&& other) noexcept
{
    if (this == &other)
        return *this;
    std::string::operator=(std::move(other));
    // The old locale is freed before the other pointer is taken over. Without the check above, a
    // move onto itself would lose its locale here.
    delete loc_;
    loc_ = other.loc_;
    other.loc_ = nullptr;
    return *this;
}

// Takes the text and keeps the locale, unlike assignment from another koString, which replaces
// both.
koString& koString::operator=(const std::string& text)
{
    std::string::operator=(text);
    return *this;
}

koString& koString::operator=(const char* text)
{
    std::string::operator=(text ? text : "");
    return *this;
}

koString& koString::operator=(char c)
{
    assign(1, c);
    return *this;
}

koString& koString::operator=(bool value)
{
    // Stores one character with the code 1 or 0, not a digit or a word. false gives a string of
    // length 1, not an empty one.
    assign(1, value ? '\1' : '\0');
    return *this;
}

koString& koString::SetNumber(int32_t value, int16_t radix)
{
    std::string::operator=(korutils::LongToString(value, radix));
    return *this;
}

koString& koString::SetNumber(uint32_t value, int16_t radix)
{
    std::string::operator=(korutils::ULongToString(value, radix));
    return *this;
}

koString& koString::SetNumber(double value, int16_t radix)
{
    // Formatting follows the string's own locale when it has one. GetLocale is not asked, so
    // without one the global locale is not passed on.
    std::string::operator=(loc_ ? korutils::ToStringLocale(value, radix, loc_, false)
                                : korutils::DoubleToString(value, radix));
    return *this;
}

koString& koString::operator+=(const koString& text)
{
    append(text);
    return *this;
}

koString& koString::operator+=(const std::string& text)
{
    append(text);
    return *this;
}

koString& koString::operator+=(const char* text)
{
    if (text)
        append(text);
    return *this;
}

koString& koString::operator+=(char c)
{
    push_back(c);
    return *this;
}

koString& koString::operator+=(short value)
{
    append(korutils::IntToString(value, 10));
    return *this;
}

koString& koString::operator+=(unsigned short value)
{
    append(korutils::ULongToString(value, 10));
    return *this;
}

// Numbers are appended as decimal digits, while the char overload appends the character itself: +=
// 'A' adds A, += 65 adds 65.
koString& koString::operator+=(int32_t value)
{
    append(korutils::LongToString(value, 10));
    return *this;
}

koString& koString::operator+=(uint32_t value)
{
    append(korutils::ULongToString(value, 10));
    return *this;
}

koString& koString::operator+=(int64_t value)
{
    append(korutils::Int64ToString(value, 10));
    return *this;
}

koString& koString::operator+=(uint64_t value)
{
    append(korutils::UInt64ToString(value, 10));
    return *this;
}

koString& koString::operator+=(double value)
{
    append(korutils::DoubleToString(value, -1));
    return *this;
}

koString& koString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

koString& koString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
    return *this;
}

koString& koString::FormatV(const char* format, va_list args)
{
    // The whole text is built before it is assigned, so an argument may point into this string, as
    // in s.Format("%s!", s.c_str()). args is used up by the call; the function that started it
    // ends it, as Format does.
    std::string::operator=(korutils::FormatV(format, args));
    return *this;
}

koString& koString::AppendFormatV(const char* format, va_list args)
{
    append(korutils::FormatV(format, args));
    return *this;
}

// ---- case ------------------------------------------------------------------------------------------

void koString::MapRange(char* first, char* last, bool upper, bool useLocale)
{
    // GetLocale returns by value, so the copy must live in a local while MapLoc uses its address.
    // With useLocale false, null sends MapLoc to the C runtime.
    if (useLocale) {
        const std::locale loc = GetLocale();
        MapLoc(first, last, &loc, upper);
    } else {
        MapLoc(first, last, nullptr, upper);
    }
}

koString& koString::MakeUpper(size_type start, size_type count, bool useLocale)
{
    // A count of 0 returns before the check, so the start is not looked at. CheckRange takes count
    // by reference, and the lines after it rely on the value it leaves: MakeUpperAll passes npos,
    // and first + count must stay inside the text.
    if (count == 0)
        return *this;
    CheckRange(start, count);
    char* first = data() + start;
    CheckIterators(first, first + count);
    MapRange(first, first + count, true, useLocale);
    return *this;
}

koString& koString::MakeLower(size_type start, size_type count, bool useLocale)
{
    if (count == 0)
        return *this;
    CheckRange(start, count);
    char* first = data() + start;
    CheckIterators(first, first + count);
    MapRange(first, first + count, false, useLocale);
    return *this;
}

koString koString::Upper(size_type start, size_type count, bool useLocale) const
{
    koString copy(*this);
    copy.MakeUpper(start, count, useLocale);
    return copy;
}

koString koString::Lower(size_type start, size_type count, bool useLocale) const
{
    koString copy(*this);
    copy.MakeLower(start, count, useLocale);
    return copy;
}

koString& koString::MakeUpperAll(bool useLocale)
{
    return MakeUpper(0, npos, useLocale);
}

koString koString::UpperAll(bool useLocale) const
{
    return Upper(0, npos, useLocale);
}

// Takes pointers into this string's own text and checks them before a character is written.
// UpperRangeC and UpperRangeLoc do the same mapping without a string to check against, so there
// the caller answers for the range.
void koString::UpperRange(char* first, char* last, bool useLocale)
{
    CheckIterators(first, last);
    MapRange(first, last, true, useLocale);
}

void koString::LowerRange(char* first, char* last, bool useLocale)
{
    CheckIterators(first, last);
    MapRange(first, last, false, useLocale);
}

void koString::UpperRangeC(char* first, char* last)
{
    MapLoc(first, last, nullptr, true);
}

void koString::LowerRangeC(char* first, char* last)
{
    MapLoc(first, last, nullptr, false);
}

void koString::UpperRangeLoc(char* first, char* last, const std::locale* loc)
{
    MapLoc(first, last, loc, true);
}

void koString::LowerRangeLoc(char* first, char* last, const std::locale* loc)
{
    MapLoc(first, last, loc, false);
}

char koString::UpperCharLoc(char c, const std::locale* loc)
{
    MapLoc(&c, &c + 1, loc, true);
    return c;
}

char koString::LowerCharLoc(char c, const std::locale* loc)
{
    MapLoc(&c, &c + 1, loc, false);
    return c;
}

void koString::UpperInPlace(std::string& text, size_type start, size_type count)
{
    // A start at or behind the end, or a count of 0, leaves the text alone without an error.
    if (!ClampRange(text.size(), start, count))
        return;
    MapLoc(text.data() + start, text.data() + start + count, nullptr, true);
}

std::string koString::UpperCopyLoc(const std::string& text, size_type start, size_type count,
                                   const std::locale* loc)
{
    std::string copy(text);
    if (ClampRange(copy.size(), start, count))
        MapLoc(copy.data() + start, copy.data() + start + count, loc, true);
    return copy;
}

std::string koString::LowerCopyLoc(const std::string& text, size_type start, size_type count,
                                   const std::locale* loc)
{
    std::string copy(text);
    if (ClampRange(copy.size(), start, count))
        MapLoc(copy.data() + start, copy.data() + start + count, loc, false);
    return copy;
}

std::string koString::LowerCopy(const std::string& text, size_type start, size_type count)
{
    return LowerCopyLoc(text, start, count, nullptr);
}

// ---- search and counts -----------------------------------------------------------------------------

koString::size_type koString::Find(const std::string& text, size_type start, bool ignoreCase) const
{
    if (!ignoreCase)
        return find(text, start);
    // Both texts are upper-cased under the same locale and then searched as plain text. The
    // mapping keeps the length, so a position found in the copy is valid in the original. Each
    // such call copies and maps the whole string, which counts when it is used in a loop.
    const std::locale loc = GetLocale();
    const koString sought(&loc, text);
    return UpperAll(true).find(sought.UpperAll(true), start);
}

koString::size_type koString::RFind(const std::string& text, size_type end, bool ignoreCase) const
{
    if (!ignoreCase)
        return rfind(text, end);
    const std::locale loc = GetLocale();
    const koString sought(&loc, text);
    return UpperAll(true).rfind(sought.UpperAll(true), end);
}

koString::size_type koString::FindWord(const std::string& word, size_type start, size_type count) const
{
    return korutils::FindWord(*this, word, start, count, false, nullptr);
}

koString::size_type koString::RFindWord(const std::string& word, size_type end, size_type count) const
{
    return korutils::RFindWord(*this, word, end, count, false, nullptr);
}

koString::size_type koString::CountChar(char c) const
{
    return korutils::CountChar(*this, c);
}

koString::size_type koString::CountText(const std::string& text) const
{
    return korutils::CountText(*this, text);
}

// ---- trims -----------------------------------------------------------------------------------------

koString koString::WithText(const std::string& text) const
{
    // Puts a result under a copy of this string's locale, so that the Trimmed methods and
    // RReplaced do not lose it.
    return koString(loc_, text);
}

koString& koString::TrimLeft(char c)
{
    // Assigning through the base class replaces the text without touching loc_.
    std::string::operator=(korutils::TrimCharLeft(*this, c));
    return *this;
}

koString& koString::TrimRight(char c)
{
    std::string::operator=(korutils::TrimCharRight(*this, c));
    return *this;
}

koString& koString::Trim(char c)
{
    std::string::operator=(korutils::TrimChar(*this, c));
    return *this;
}

koString koString::TrimmedLeft(char c) const
{
    return WithText(korutils::TrimCharLeft(*this, c));
}

koString koString::TrimmedRight(char c) const
{
    return WithText(korutils::TrimCharRight(*this, c));
}

koString koString::Trimmed(char c) const
{
    return WithText(korutils::TrimChar(*this, c));
}

koString& koString::TrimLeft(const std::string& set)
{
    std::string::operator=(korutils::TrimCharsLeft(*this, set));
    return *this;
}

koString& koString::TrimRight(const std::string& set)
{
    std::string::operator=(korutils::TrimCharsRight(*this, set));
    return *this;
}

koString& koString::Trim(const std::string& set)
{
    std::string::operator=(korutils::TrimChars(*this, set));
    return *this;
}

koString koString::TrimmedLeft(const std::string& set) const
{
    return WithText(korutils::TrimCharsLeft(*this, set));
}

koString koString::TrimmedRight(const std::string& set) const
{
    return WithText(korutils::TrimCharsRight(*this, set));
}

koString koString::Trimmed(const std::string& set) const
{
    return WithText(korutils::TrimChars(*this, set));
}

koString& koString::TrimTextLeft(const std::string& text)
{
    std::string::operator=(korutils::TrimTextLeft(*this, text));
    return *this;
}

koString& koString::TrimTextRight(const std::string& text)
{
    std::string::operator=(korutils::TrimTextRight(*this, text));
    return *this;
}

koString& koString::TrimText(const std::string& text)
{
    std::string::operator=(korutils::TrimText(*this, text));
    return *this;
}

koString koString::TrimmedTextLeft(const std::string& text) const
{
    return WithText(korutils::TrimTextLeft(*this, text));
}

koString koString::TrimmedTextRight(const std::string& text) const
{
    return WithText(korutils::TrimTextRight(*this, text));
}

koString koString::TrimmedText(const std::string& text) const
{
    return WithText(korutils::TrimText(*this, text));
}

namespace {

// Trims by each text of the list in turn, starting over whenever one changed the string.
std::string TrimByList(std::string text, const StrVector& texts,
                       std::string (*trim)(const std::string&, const std::string&))
{
    // Starting over matters when texts alternate: trimming "abax" on the left by "a" and "b" gives
    // "bax", "ax" and then "x", where a single pass would leave "ax". The loop counts on each trim
    // that changes the string to shorten it; otherwise it might not end.
    size_t i = 0;
    while (i < texts.size()) {
        std::string trimmed = trim(text, texts[i]);
        if (trimmed != text) {
            text = std::move(trimmed);
            i = 0;
        } else {
            ++i;
        }
    }
    return text;
}

}  // namespace

koString& koString::TrimTextsLeft(const StrVector& texts)
{
    std::string::operator=(TrimByList(*this, texts, korutils::TrimTextLeft));
    return *this;
}

koString& koString::TrimTextsRight(const StrVector& texts)
{
    std::string::operator=(TrimByList(*this, texts, korutils::TrimTextRight));
    return *this;
}

koString& koString::TrimTexts(const StrVector& texts)
{
    std::string::operator=(TrimByList(*this, texts, korutils::TrimText));
    return *this;
}

koString koString::TrimmedTextsLeft(const StrVector& texts) const
{
    return WithText(TrimByList(*this, texts, korutils::TrimTextLeft));
}

koString koString::TrimmedTextsRight(const StrVector& texts) const
{
    return WithText(TrimByList(*this, texts, korutils::TrimTextRight));
}

koString koString::TrimmedTexts(const StrVector& texts) const
{
    return WithText(TrimByList(*this, texts, korutils::TrimText));
}

// ---- replace ---------------------------------------------------------------------------------------

koString& koString::Replace(const std::string& from, const std::string& to, size_type start, size_type count,
                            bool ignoreCase)
{
    // Comes before the test for an empty from, so the range is checked even when there is nothing
    // to replace.
    CheckRange(start, count);
    // An empty text would be found at every position and never passed.
    if (from.empty())
        return *this;
    const size_type end = start + count;
    // Built apart from *this, so the search goes on in the unchanged text, inserted text is not
    // searched again, and from or to may even be this string.
    koString result(loc_, substr(0, start));
    size_type pos = start;
    for (;;) {
        const size_type found = ignoreCase ? Find(from, pos, true) : find(from, pos);
        // An occurrence must lie wholly inside the range. Replacing "bc" by "X" in "abcabc" with
        // start 0 and count 5, the one at 1 ends at 3 and is taken, the one at 4 would end at 6
        // and is not, so the result is "aXabc".
        if (found == npos || found + from.size() > end)
            break;
        result.append(*this, pos, found - pos);
        result.append(to);
        pos = found + from.size();
    }
    result.append(*this, pos, npos);
    *this = std::move(result);
    return *this;
}

koString koString::Replaced(const std::string& from, const std::string& to, size_type start, size_type count,
                            bool ignoreCase) const
{
    koString copy(*this);
    copy.Replace(from, to, start, count, ignoreCase);
    return copy;
}

koString& koString::Remove(const std::string& text, size_type start, size_type count)
{
    return Replace(text, std::string(), start, count, false);
}

koString koString::Removed(const std::string& text, size_type start, size_type count) const
{
    return Replaced(text, std::string(), start, count, false);
}

std::string koString::RReplaceString(const std::string& text, const std::string& from, const std::string& to,
                                     size_type end, size_type count, bool ignoreCase, const std::locale* loc)
{
    // The wrapper gives RFind the locale to use when case is ignored; with loc null that is the
    // global one.
    const koString source(loc, text);
    source.CheckRangeReverse(end, count);
    // With end 0 there is nothing in front to search, and end - 1 below would wrap around.
    if (from.empty() || end == 0)
        return text;
    const size_type first = end - count;
    std::vector<size_type> hits;
    size_type from_pos = end - 1;  // an occurrence must start inside the range
    for (;;) {
        // Searching from the back settles overlaps differently than Replace does: for "aa" to "X"
        // in "aaa" this finds position 1 and gives "aX", where Replace gives "Xa".
        const size_type found = source.RFind(from, from_pos, ignoreCase);
        if (found == npos || found < first)
            break;
        hits.push_back(found);
        // With fewer characters in front than from is long, no further occurrence fits, and the
        // subtraction below would wrap around.
        if (found < from.size())
            break;
        // The next occurrence has to end at or before the start of this one, so hits do not
        // overlap.
        from_pos = found - from.size();
    }
    std::string result(text);
    for (const size_type pos : hits)  // from the back, so earlier positions stay valid
        result.replace(pos, from.size(), to);
    return result;
}

koString& koString::RReplace(const std::string& from, const std::string& to, size_type end, size_type count,
                             bool ignoreCase)
{
    std::string::operator=(RReplaceString(*this, from, to, end, count, ignoreCase, loc_));
    return *this;
}

koString koString::RReplaced(const std::string& from, const std::string& to, size_type end, size_type count,
                             bool ignoreCase) const
{
    return WithText(RReplaceString(*this, from, to, end, count, ignoreCase, loc_));
}

koString& koString::RRemove(const std::string& text, size_type end, size_type count)
{
    return RReplace(text, std::string(), end, count, false);
}

koString koString::RRemoved(const std::string& text, size_type end, size_type count) const
{
    return RReplaced(text, std::string(), end, count, false);
}

koString& koString::ReplaceChar(char, char, uint32_t, uint32_t, uint32_t, bool)
{
    ThrowUnsupported(__LINE__);
}

koString koString::ReplacedChar(char, char, uint32_t, uint32_t, uint32_t, bool) const
{
    ThrowUnsupported(__LINE__);
}

koString& koString::RReplaceChar(char, char, uint32_t, uint32_t, uint32_t, bool)
{
    ThrowUnsupported(__LINE__);
}

koString koString::RReplacedChar(char, char, uint32_t, uint32_t, uint32_t, bool) const
{
    ThrowUnsupported(__LINE__);
}

// ---- comparison ------------------------------------------------------------------------------------

int32_t koString::Compare(const std::string& a, const std::string& b, const std::locale* loc, bool ignoreCase)
{
    return korutils::CollateCompare(a, b, loc, ignoreCase);
}

namespace {

// The locale of the koString rules, or the global one if it has none, since a plain string brings
// no locale along.
int32_t CollateIn(const koString& a, const std::string& b)
{
    const std::locale loc = a.GetLocale();
    return korutils::CollateCompare(a, b, &loc, false);
}

int32_t CollateSameLocale(const koString& a, const koString& b)
{
    const std::locale la = a.GetLocale();
    const std::locale lb = b.GetLocale();
    // Two strings under different locales have no common order, so this throws and names both.
    // std::locale treats copies of one locale, and locales with the same name, as equal, so the
    // separate copies that two strings own do not get in the way.
    if (!(la == lb))
        throw KorExceptBaseArg(4, SourceLocation(kSource, "NULL", __LINE__),
                               StrVector() << "value1.locale: " << la.name() << "  value2.locale: " << lb.name(),
                               nullptr);
    return korutils::CollateCompare(a, b, &la, false);
}

}  // namespace

// Equality is decided by CollateCompare giving 0, not by the == of std::string.
bool operator==(const koString& a, const std::string& b) { return CollateIn(a, b) == 0; }
bool operator==(const std::string& a, const koString& b) { return CollateIn(b, a) == 0; }
// A null pointer compares like an empty text.
bool operator==(const koString& a, const char* b) { return CollateIn(a, b ? b : "") == 0; }
bool operator==(const char* a, const koString& b) { return CollateIn(b, a ? a : "") == 0; }
bool operator!=(const koString& a, const std::string& b) { return !(a == b); }
bool operator!=(const std::string& a, const koString& b) { return !(a == b); }
bool operator!=(const koString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const koString& b) { return !(a == b); }
bool operator<(const koString& a, const std::string& b) { return CollateIn(a, b) < 0; }
bool operator>(const koString& a, const std::string& b) { return CollateIn(a, b) > 0; }
bool operator<(const koString& a, const char* b) { return CollateIn(a, b ? b : "") < 0; }
bool operator>(const koString& a, const char* b) { return CollateIn(a, b ? b : "") > 0; }

bool operator==(const koString& a, const koString& b)
{
    // Different locales make two strings unequal even when the text is the same; the < and > of
    // two koStrings throw in that case.
    if (!(a.GetLocale() == b.GetLocale()))
        return false;
    return CollateIn(a, b) == 0;
}

bool operator!=(const koString& a, const koString& b) { return !(a == b); }
bool operator<(const koString& a, const koString& b) { return CollateSameLocale(a, b) < 0; }
bool operator>(const koString& a, const koString& b) { return CollateSameLocale(a, b) > 0; }

// ---- range checks ----------------------------------------------------------------------------------

void koString::CheckRange(size_type start, size_type& count) const
{
    korutils::CheckRange(*this, start, count);
}

void koString::CheckRangeReverse(size_type& end, size_type& count) const
{
    // Both end and count are references, so RReplaceString goes on with the values that this call
    // leaves in them.
    korutils::CheckRangeReverse(*this, end, count);
}

void koString::CheckIterators(const char* first, const char* last) const
{
    // std::less orders pointers consistently even when they point into unrelated objects, where
    // the built-in < gives no specified result.
    const std::less<const char*> before;
    const char* begin = data();
    const char* end = begin + size();
    const char* problem = nullptr;
    int32_t code = 10;
    // The first problem found is the one thrown: code 11 for a start before the text, 10 for the
    // rest. A start equal to end() passes, so an empty range at the end is allowed.
    if (before(first, begin)) {
        problem = "startIt < begin()";
        code = 11;
    } else if (before(end, first)) {
        problem = "startIt > end()";
    } else if (before(end, last)) {
        problem = "endIt > end()";
    } else if (before(last, first)) {
        problem = "endIt < startIt";
    }
    if (problem)
        throw KorExceptBaseArg(code, StrVector() << problem, nullptr);
}
