// Searching texts for words and plain text, counting, comparing and removing characters.
#pragma once

#include <cstdint>
#include <locale>
#include <string>

namespace korutils {

// Forward searches take a start and a count (npos: up to the end), backward searches an end position
// (npos: the text's end) and a count before it. Ignoring case, the range is cut out and upper-cased
// (in the locale when one is given) and the sought text goes through ToUpper.
size_t FindWord(const std::string& text, const std::string& word, size_t start = 0,
                size_t count = std::string::npos, bool ignoreCase = false, const std::locale* loc = nullptr);
size_t RFindWord(const std::string& text, const std::string& word, size_t end = std::string::npos,
                 size_t count = std::string::npos, bool ignoreCase = false, const std::locale* loc = nullptr);
size_t FindText(const std::string& text, const std::string& sought, size_t start = 0,
                size_t count = std::string::npos, bool ignoreCase = false, const std::locale* loc = nullptr);
size_t RFindText(const std::string& text, const std::string& sought, size_t end = std::string::npos,
                 size_t count = std::string::npos, bool ignoreCase = false, const std::locale* loc = nullptr);

size_t CountChar(const std::string& text, char c);
size_t CountText(const std::string& text, const std::string& sought);  // non-overlapping
size_t CountAnyOf(const std::string& text, const std::string& set);

// Byte order (strcmp) of a against b; an empty text sorts first.
int32_t CompareText(const std::string& a, const std::string& b, bool ignoreCase = false);
// Order by the locale's collation (-1, 0, 1); without a locale as CompareText.
int32_t CollateCompare(const std::string& a, const std::string& b, const std::locale* loc, bool ignoreCase = false);

// A copy with the characters of the set removed inside the range.
std::string RemoveChars(const std::string& text, const std::string& set, size_t start = 0,
                        size_t count = std::string::npos);

}  // namespace korutils
