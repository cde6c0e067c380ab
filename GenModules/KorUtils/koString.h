// The system's string: a standard string with an optional locale of its own for case mapping and
// collating comparison.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <locale>
#include <string>

#include "KorContainers.h"

class koString : public std::string {
public:
    static constexpr size_type npos = std::string::npos;

    koString() = default;
    koString(const koString& other);
    koString(koString&& other) noexcept;
    koString(const std::string& text);
    koString(const char* text);
    koString(const std::locale* loc, const std::string& text);
    koString(char c);
    koString(const std::locale* loc, char c);
    koString(const std::locale* loc, short value, int16_t radix = 10);
    koString(const std::locale* loc, unsigned short value, int16_t radix = 10);
    koString(const std::locale* loc, int32_t value, int16_t radix = 10);
    koString(const std::locale* loc, uint32_t value, int16_t radix = 10);
    koString(const std::locale* loc, double value, int16_t radix = -1);
    virtual ~koString();

    // ---- locale ----
    // Null drops the own locale; otherwise the string keeps a copy of the given one.
    void SetLocale(const std::locale* loc);
    // The own locale, or the global locale at the moment of the call.
    std::locale GetLocale() const;
    // The previous effective locale; a copy of the given one becomes the own locale.
    std::locale ExchangeLocale(const std::locale& loc);
    // The own locale, null when the string has none.
    const std::locale* OwnLocale() const { return loc_; }

    // ---- assignment and appending ----
    koString& operator=(const koString& other);
    koString& operator=(koString&& other) noexcept;
    koString& operator=(const std::string& text);
    koString& operator=(const char* text);
    koString& operator=(char c);
    koString& operator=(bool value);  // one character of code 1 or 0

    koString& SetNumber(int32_t value, int16_t radix = 10);
    koString& SetNumber(uint32_t value, int16_t radix = 10);
    koString& SetNumber(double value, int16_t radix = -1);

    koString& operator+=(const koString& text);
    koString& operator+=(const std::string& text);
    koString& operator+=(const char* text);
    koString& operator+=(char c);
    koString& operator+=(short value);
    koString& operator+=(unsigned short value);
    koString& operator+=(int32_t value);
    koString& operator+=(uint32_t value);
    koString& operator+=(int64_t value);
    koString& operator+=(uint64_t value);
    koString& operator+=(double value);

    koString& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    koString& AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    koString& FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    koString& AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // ---- case (useLocale: the effective locale's ctype facet, else the runtime library) ----
    // A count of 0 does nothing, without a range check.
    koString& MakeUpper(size_type start = 0, size_type count = npos, bool useLocale = false);
    koString& MakeLower(size_type start = 0, size_type count = npos, bool useLocale = false);
    koString Upper(size_type start = 0, size_type count = npos, bool useLocale = false) const;
    koString Lower(size_type start = 0, size_type count = npos, bool useLocale = false) const;
    koString& MakeUpperAll(bool useLocale = false);
    koString UpperAll(bool useLocale = false) const;

    // Characters between two pointers into the text, after CheckIterators.
    void UpperRange(char* first, char* last, bool useLocale = false);
    void LowerRange(char* first, char* last, bool useLocale = false);

    static void UpperRangeC(char* first, char* last);
    static void LowerRangeC(char* first, char* last);
    static void UpperRangeLoc(char* first, char* last, const std::locale* loc);
    static void LowerRangeLoc(char* first, char* last, const std::locale* loc);
    static char UpperCharLoc(char c, const std::locale* loc);
    static char LowerCharLoc(char c, const std::locale* loc);

    // Ranges of standard strings, clamped to the string (no error).
    static void UpperInPlace(std::string& text, size_type start, size_type count);
    static std::string UpperCopyLoc(const std::string& text, size_type start, size_type count,
                                    const std::locale* loc);
    static std::string LowerCopyLoc(const std::string& text, size_type start, size_type count,
                                    const std::locale* loc);
    static std::string LowerCopy(const std::string& text, size_type start, size_type count);

    // ---- search and counts ----
    size_type Find(const std::string& text, size_type start = 0, bool ignoreCase = false) const;
    size_type RFind(const std::string& text, size_type end = npos, bool ignoreCase = false) const;
    size_type FindWord(const std::string& word, size_type start = 0, size_type count = npos) const;
    size_type RFindWord(const std::string& word, size_type end = npos, size_type count = npos) const;
    size_type CountChar(char c) const;
    size_type CountText(const std::string& text) const;

    // ---- trims (Trimmed...: a trimmed copy with the string's locale) ----
    koString& TrimLeft(char c);
    koString& TrimRight(char c);
    koString& Trim(char c);
    koString TrimmedLeft(char c) const;
    koString TrimmedRight(char c) const;
    koString Trimmed(char c) const;

    koString& TrimLeft(const std::string& set);
    koString& TrimRight(const std::string& set);
    koString& Trim(const std::string& set);
    koString TrimmedLeft(const std::string& set) const;
    koString TrimmedRight(const std::string& set) const;
    koString Trimmed(const std::string& set) const;

    koString& TrimTextLeft(const std::string& text);
    koString& TrimTextRight(const std::string& text);
    koString& TrimText(const std::string& text);
    koString TrimmedTextLeft(const std::string& text) const;
    koString TrimmedTextRight(const std::string& text) const;
    koString TrimmedText(const std::string& text) const;

    koString& TrimTextsLeft(const StrVector& texts);
    koString& TrimTextsRight(const StrVector& texts);
    koString& TrimTexts(const StrVector& texts);
    koString TrimmedTextsLeft(const StrVector& texts) const;
    koString TrimmedTextsRight(const StrVector& texts) const;
    koString TrimmedTexts(const StrVector& texts) const;

    // ---- replace ----
    // Every occurrence of from that ends inside the range becomes to; an empty from changes nothing.
    koString& Replace(const std::string& from, const std::string& to, size_type start = 0,
                      size_type count = npos, bool ignoreCase = false);
    koString Replaced(const std::string& from, const std::string& to, size_type start = 0,
                      size_type count = npos, bool ignoreCase = false) const;
    koString& Remove(const std::string& text, size_type start = 0, size_type count = npos);
    koString Removed(const std::string& text, size_type start = 0, size_type count = npos) const;

    // Backward: occurrences found from the end of the backward range with RFind, each starting
    // inside it; the search goes on before each one.
    koString& RReplace(const std::string& from, const std::string& to, size_type end = npos,
                       size_type count = npos, bool ignoreCase = false);
    koString RReplaced(const std::string& from, const std::string& to, size_type end = npos,
                       size_type count = npos, bool ignoreCase = false) const;
    koString& RRemove(const std::string& text, size_type end = npos, size_type count = npos);
    koString RRemoved(const std::string& text, size_type end = npos, size_type count = npos) const;
    static std::string RReplaceString(const std::string& text, const std::string& from, const std::string& to,
                                      size_type end = npos, size_type count = npos, bool ignoreCase = false,
                                      const std::locale* loc = nullptr);

    // Not supported: every call raises 5.
    koString& ReplaceChar(char from, char to, uint32_t start, uint32_t count, uint32_t max, bool ignoreCase);
    koString ReplacedChar(char from, char to, uint32_t start, uint32_t count, uint32_t max,
                          bool ignoreCase) const;
    koString& RReplaceChar(char from, char to, uint32_t end, uint32_t count, uint32_t max, bool ignoreCase);
    koString RReplacedChar(char from, char to, uint32_t end, uint32_t count, uint32_t max,
                           bool ignoreCase) const;

    // ---- comparison ----
    static int32_t Compare(const std::string& a, const std::string& b, const std::locale* loc,
                           bool ignoreCase = false);

    // ---- range checks of the own text ----
    void CheckRange(size_type start, size_type& count) const;
    void CheckRangeReverse(size_type& end, size_type& count) const;
    void CheckIterators(const char* first, const char* last) const;

private:
    void MapRange(char* first, char* last, bool upper, bool useLocale);
    koString WithText(const std::string& text) const;

    std::locale* loc_ = nullptr;
};

// In the effective locale of the koString operand, case-sensitive, by collation.
bool operator==(const koString& a, const std::string& b);
bool operator==(const std::string& a, const koString& b);
bool operator==(const koString& a, const char* b);
bool operator==(const char* a, const koString& b);
bool operator!=(const koString& a, const std::string& b);
bool operator!=(const std::string& a, const koString& b);
bool operator!=(const koString& a, const char* b);
bool operator!=(const char* a, const koString& b);
bool operator<(const koString& a, const std::string& b);
bool operator>(const koString& a, const std::string& b);
bool operator<(const koString& a, const char* b);
bool operator>(const koString& a, const char* b);
// Two koStrings: == is false for different locales, < and > raise 4.
bool operator==(const koString& a, const koString& b);
bool operator!=(const koString& a, const koString& b);
bool operator<(const koString& a, const koString& b);
bool operator>(const koString& a, const koString& b);
