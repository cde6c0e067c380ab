#pragma once
// Character classes, case conversion and the range checks every text function
// starts with. Positions and counts are size_t; npos means "up to the end".
#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>

#include "KorContainers.h"

namespace korutils {

constexpr size_t npos = std::string::npos;

// Class masks with the values the callers store and pass around; they are
// translated to std::ctype_base masks when a locale's facet is asked.
enum CharMask : uint32_t {
    MaskSpace = 1,
    MaskPrint = 2,
    MaskCntrl = 4,
    MaskUpper = 8,
    MaskLower = 16,
    MaskAlpha = 32,
    MaskDigit = 64,
    MaskAlnum = 96,    // alpha | digit
    MaskPunct = 128,
    MaskGraph = 224,   // alpha | digit | punct
    MaskXDigit = 256,
};

using CharMaskList = KoVector<uint32_t>;

// Our mask as a std::ctype_base mask (bits outside the table are ignored).
std::ctype_base::mask ToCtypeMask(uint32_t mask);

// True when the byte has the class: through the locale's ctype facet when a
// locale is given, else the runtime test of a single class, else the classic
// "C" facet for a combination. Bytes >= 0x80 are handled as unsigned.
bool HasMask(uint32_t mask, char c, const std::locale* loc = nullptr);

// Range checks: raise code 10 (or 11) as KorExceptBaseArg without a position.
void CheckRange(const std::string& text, size_t start, size_t& count);
void CheckRangeC(const char* text, size_t start, size_t& count);
void CheckRangeReverse(const std::string& text, size_t& endPos, size_t& count);
void CheckRangeReverseC(const char* text, size_t& endPos, size_t& count);
void CheckIterators(const std::string& text, const char* startIt, const char* endIt);
void CheckIterators(const std::string& text, std::string::const_iterator startIt,
                    std::string::const_iterator endIt);

// Class tests and scans.
bool IsAllOfMask(uint32_t mask, const std::string& text, size_t start = 0, size_t count = npos,
                 const std::locale* loc = nullptr);
bool IsDigit(const std::string& text, size_t start = 0, size_t count = npos,
             const std::locale* loc = nullptr);
bool IsPunct(const std::string& text, size_t start = 0, size_t count = npos,
             const std::locale* loc = nullptr);
bool IsSpace(const std::string& text, size_t start = 0, size_t count = npos,
             const std::locale* loc = nullptr);
bool IsAllOfMasks(const CharMaskList& masks, const std::string& text, size_t start = 0,
                  size_t count = npos, const std::locale* loc = nullptr);

size_t FindMask(const std::string& text, uint32_t mask, size_t start = 0, size_t count = npos,
                const std::locale* loc = nullptr, bool matching = true, size_t* runLength = nullptr);
size_t FindMasks(const CharMaskList& masks, const std::string& text, size_t start = 0,
                 size_t count = npos, const std::locale* loc = nullptr, bool matching = true,
                 size_t* runLength = nullptr);
void SplitByMask(const std::string& text, StrVector& list, uint32_t mask, size_t start = 0,
                 size_t count = npos, const std::locale* loc = nullptr, bool clear = false);

// Case conversion. The Buf forms change the text in place; null comes back as null.
char* ToUpperBuf(char* text, size_t start = 0, size_t count = npos);
char* ToLowerBuf(char* text, size_t start = 0, size_t count = npos);
std::string ToUpper(const std::string& text, size_t start = 0, size_t count = npos);
std::string ToLower(const std::string& text, size_t start = 0, size_t count = npos);
std::string ToUpperLoc(const std::string& text, const std::locale* loc, size_t start = 0,
                       size_t count = npos);
std::string ToLowerLoc(const std::string& text, const std::locale* loc, size_t start = 0,
                       size_t count = npos);

// One byte in the "C" locale (ASCII letters only).
char ToUpperChar(char c);
char ToLowerChar(char c);

}  // namespace korutils
