/*
 * Finds plain text or whole words forwards and backwards, and counts, compares and filters
 * characters. The four public searches differ only in direction and word flag and end in FindIn or
 * RFindIn, which resolve the range and then call ForwardFind or BackwardFind. When case is
 * ignored, these run on an upper-cased copy of the range, and the position found is shifted back
 * to the original text. The functions share no state.
 */
#include "KorSearch.h"

#include <cctype>
#include <cstring>

#include "KorChar.h"

namespace korutils {

namespace {

bool IsWordChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values other than EOF, which a
    // signed char can hold. An underscore is no word character in the standard C locale, so "foo"
    // counts as a whole word in "foo_bar".
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool IsWholeWord(const std::string& text, size_t pos, size_t length)
{
    if (pos > 0 && IsWordChar(text[pos - 1]))
        return false;
    // Either end of the text counts as a boundary. In "a cat." the word "cat" at 2 has a blank at
    // 1 and a dot at 5, so it matches.
    const size_t after = pos + length;
    return after >= text.size() || !IsWordChar(text[after]);
}

std::string UpperPart(const std::string& text, size_t first, size_t count, const std::locale* loc)
{
    const std::string part = text.substr(first, count);
    return loc ? ToUpperLoc(part, loc) : ToUpper(part);
}

// Forward search of the whole of text from pos; occurrences must start before limit.
size_t ForwardFind(const std::string& text, const std::string& sought, size_t pos, size_t limit, bool word)
{
    for (;;) {
        const size_t found = text.find(sought, pos);
        // Only the start is held against limit: in "abcd" with limit 2, "bcd" is accepted at 1
        // although it ends at 4.
        if (found == std::string::npos || found >= limit)
            return std::string::npos;
        if (!word || IsWholeWord(text, found, sought.size()))
            return found;
        pos = found + sought.size();
    }
}

// Backward search: occurrences starting at or before from and not before first.
size_t BackwardFind(const std::string& text, const std::string& sought, size_t from, size_t first, bool word)
{
    for (;;) {
        const size_t found = text.rfind(sought, from);
        if (found == std::string::npos || found < first)
            return std::string::npos;
        if (!word || IsWholeWord(text, found, sought.size()))
            return found;
        // At 0 there is nothing further left; found - 1 would wrap to npos and restart the search
        // from the end, without end.
        if (found == 0)
            return std::string::npos;
        from = found - 1;
    }
}

size_t FindIn(const std::string& text, const std::string& sought, size_t start, size_t count, bool ignoreCase,
              const std::locale* loc, bool word)
{
    // An empty text would match at every position, and ForwardFind could not advance past a
    // rejected match of length zero. This exit comes before the range check.
    if (sought.empty())
        return std::string::npos;
    // The sum start + count below needs a resolved count; with npos still in it, it would wrap to
    // start - 1.
    CheckRange(text, start, count);
    if (ignoreCase) {
        // The cut-out part's edges count as word boundaries.
        const std::string part = UpperPart(text, start, count, loc);
        const size_t found = ForwardFind(part, ToUpper(sought), 0, part.size(), word);
        // A hit at 2 in a part cut from 10 is reported as 12. This holds only while upper-casing
        // keeps every character at its position.
        return found == std::string::npos ? found : found + start;
    }
    return ForwardFind(text, sought, start, start + count, word);
}

size_t RFindIn(const std::string& text, const std::string& sought, size_t end, size_t count, bool ignoreCase,
               const std::locale* loc, bool word)
{
    if (sought.empty())
        return std::string::npos;
    // Must come before the subtraction, which would wrap if count were still larger than end.
    CheckRangeReverse(text, end, count);
    const size_t first = end - count;
    if (ignoreCase) {
        const std::string part = UpperPart(text, first, count, loc);
        const size_t found = BackwardFind(part, ToUpper(sought), part.size(), 0, word);
        return found == std::string::npos ? found : found + first;
    }
    return BackwardFind(text, sought, end, first, word);
}

}  // namespace

size_t FindWord(const std::string& text, const std::string& word, size_t start, size_t count, bool ignoreCase,
                const std::locale* loc)
{
    return FindIn(text, word, start, count, ignoreCase, loc, true);
}

size_t RFindWord(const std::string& text, const std::string& word, size_t end, size_t count, bool ignoreCase,
                 const std::locale* loc)
{
    return RFindIn(text, word, end, count, ignoreCase, loc, true);
}

size_t FindText(const std::string& text, const std::string& sought, size_t start, size_t count, bool ignoreCase,
                const std::locale* loc)
{
    return FindIn(text, sought, start, count, ignoreCase, loc, false);
}

size_t RFindText(const std::string& text, const std::string& sought, size_t end, size_t count, bool ignoreCase,
                 const std::locale* loc)
{
    return RFindIn(text, sought, end, count, ignoreCase, loc, false);
}

size_t CountChar(const std::string& text, char c)
{
    // A std::string may contain null characters, but they are not counted.
    if (c == '\0')
        return 0;
    size_t n = 0;
    for (const char ch : text)
        if (ch == c)
            ++n;
    return n;
}

size_t CountText(const std::string& text, const std::string& sought)
{
    // An empty text is found at every position, so the loop below would never move on.
    if (sought.empty())
        return 0;
    size_t n = 0;
    for (size_t pos = text.find(sought); pos != std::string::npos; pos = text.find(sought, pos + sought.size()))
        ++n;
    return n;
}

size_t CountAnyOf(const std::string& text, const std::string& set)
{
    // Each character of the text counts once, even if the set repeats it: "banana" with "ab" gives
    // 4.
    if (set.empty())
        return 0;
    size_t n = 0;
    for (const char ch : text)
        if (set.find(ch) != std::string::npos)
            ++n;
    return n;
}

int32_t CompareText(const std::string& a, const std::string& b, bool ignoreCase)
{
    if (a.empty())
        return b.empty() ? 0 : -1;
    if (b.empty())
        return 1;
    if (ignoreCase)
        return std::strcmp(ToUpper(a).c_str(), ToUpper(b).c_str());
    // Only the sign of the result has a meaning, and bytes after an embedded null character are
    // not compared.
    return std::strcmp(a.c_str(), b.c_str());
}

int32_t CollateCompare(const std::string& a, const std::string& b, const std::locale* loc, bool ignoreCase)
{
    if (a.empty())
        return b.empty() ? 0 : -1;
    if (b.empty())
        return 1;
    if (!loc || !std::has_facet<std::collate<char>>(*loc))
        return CompareText(a, b, ignoreCase);
    const std::string x = ignoreCase ? ToUpperLoc(a, loc) : a;
    const std::string y = ignoreCase ? ToUpperLoc(b, loc) : b;
    const auto& coll = std::use_facet<std::collate<char>>(*loc);
    // The facet takes pointer ranges, so the full lengths are passed instead of relying on a
    // terminator.
    return coll.compare(x.data(), x.data() + x.size(), y.data(), y.data() + y.size());
}

std::string RemoveChars(const std::string& text, const std::string& set, size_t start, size_t count)
{
    if (set.empty())
        return text;
    CheckRange(text, start, count);
    const size_t end = start + count;
    std::string result = text.substr(0, start);
    size_t pos = start;
    size_t kept = std::string::npos;
    // Copies runs of kept characters. For "a-b-c-d" with set "-", start 1 and count 4, end is 5:
    // "b" and "c" are appended to "a", then the untouched rest "-d" follows, giving "abc-d".
    for (;;) {
        kept = text.find_first_not_of(set, pos);
        if (kept == std::string::npos)
            break;
        const size_t next = text.find_first_of(set, kept);
        if (next == std::string::npos || next > end)
            break;
        result.append(text, kept, next - kept);
        pos = next;
    }
    // The last run may reach past the range; it is cut at end because the final append takes over
    // from there. If kept is npos, only removable characters were left from pos on.
    if (kept != std::string::npos && kept < end)
        result.append(text, kept, end - kept);
    result.append(text, end, std::string::npos);
    return result;
}

}  // namespace korutils
