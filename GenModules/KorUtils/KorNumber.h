/*
 * Declares the two-way conversion between numbers and text around a record that keeps numeric and
 * monetary separators apart. The double conversions come in two forms: one is given the decimal
 * separator directly, the other a locale with a flag that chooses between the two sets. Parsing
 * functions report extra results, such as the consumed count, through optional pointers that
 * default to null. Integer output goes through an exchangeable conversion function.
 */
#pragma once
// Numbers to text and text to numbers, with the decimal separators of a
// locale's number-format record.
#include <cstdint>
#include <locale>
#include <map>
#include <string>

namespace korutils {

// A fresh record holds null characters, not '.' or ',', and an empty grouping until something
// fills it.
struct NumberSepRec {
    char decimalSep = 0;
    char thousandSep = 0;
    std::string grouping;
};

struct NumberFormatRec {
    NumberSepRec numeric;
    NumberSepRec monetary;
    std::string trueText;
    std::string falseText;
    std::string positiveSign;
    std::string negativeSign;

    // With numeric '.' and monetary ',', true gives ',' and false gives '.'. On a record that was
    // never filled the result is the null character, so callers must be ready for it.
    char DecimalSep(bool monetaryFlag) const {
        return monetaryFlag ? monetary.decimalSep : numeric.decimalSep;
    }
};

// Locale name (byte-exact) -> record; records are never changed or removed.
using NumberFormatMap = std::map<std::string, NumberFormatRec>;

// Records and locale names.
const NumberFormatRec& GetNumberFormatRec(const std::locale* loc, const char* name = nullptr);
const NumberFormatRec& GetNumberFormatRecByName(const char* name, bool throwOnError = false);
void SetCNumberFormat(NumberFormatRec& rec, int part = 2);
void SetCSeparators(NumberSepRec& rec);
std::string DefaultLocaleAbbrevName(bool userDefault = true, bool isoForm = false,
                                    bool throwOnError = false);

// Doubles to text.
std::string ToString(double value, int32_t radix, char separator);
std::string ToStringLocale(double value, int32_t radix, const std::locale* loc, bool monetary);
std::string DoubleToString(double value, int32_t radix);
std::string AdjustDecimals(const std::string& text, int32_t digits, char separator);
std::string AdjustDecimals(const std::string& text, int32_t digits);
std::string AdjustDecimalsLocale(const std::string& text, int32_t digits, const std::locale* loc,
                                 bool monetary);
std::string ExpToPlain(const std::string& text, char separator, const std::locale* loc = nullptr);
std::string ExpToPlainLocale(const std::string& text, const std::locale* loc, bool monetary);
std::string ToExpString(const std::string& text, char separator, const std::locale* loc = nullptr);
std::string ToExpStringLocale(const std::string& text, const std::locale* loc, bool monetary);

// Text to numbers. The consumed counts are 16-bit; strtol/strtoul clamp at the
// 32-bit limits.
int32_t ToLong(const char* text, uint16_t* consumed = nullptr);
uint32_t ToULong(const char* text, uint16_t* consumed = nullptr);
int32_t ToInt(const char* text, uint16_t* consumed = nullptr);
uint32_t ToUInt(const char* text, uint16_t* consumed = nullptr);
int32_t ToLong(const std::string& text, uint16_t* consumed = nullptr);
uint32_t ToULong(const std::string& text, uint16_t* consumed = nullptr);
// The flag stands before the pointer. A pointer passed as second argument converts silently to
// bool, which selects the monetary form and leaves decimals null.
double ToDouble(const char* text, bool monetary = false, uint32_t* decimals = nullptr);
double ToDoubleLocale(const char* text, const std::locale* loc, bool monetary = false,
                      uint32_t* decimals = nullptr);
double ParseDouble(const char* text, const char* separator, uint32_t* decimals = nullptr);
double ToDoubleEx(const char* text, uint16_t* consumed, bool monetary = false,
                  uint32_t* position = nullptr);
double ToDoubleExLocale(const char* text, uint16_t* consumed, const std::locale* loc,
                        bool monetary = false, uint32_t* position = nullptr);
double ParseDoubleEx(const char* text, uint16_t* consumed, const char* separator,
                     uint32_t* position = nullptr);
double ToDouble(const std::string& text, bool monetary = false, uint32_t* decimals = nullptr);
std::string SplitDecimal(const std::string& text, std::string* fraction = nullptr);

// Integers to text (radix 2..36, lower-case letters, a minus sign only in
// radix 10; other radixes show the 32-bit pattern).
using NumConversion = char* (*)(int32_t value, char* buffer, int radix);
// The conversion receives no buffer length, so the buffer must fit the longest text: 32 digits in
// radix 2 plus the terminator, 33 bytes.
std::string NumToString(int32_t value, int16_t radix, NumConversion conversion);
// For example, -1 gives "-1" in radix 10 but "ffffffff" in radix 16.
std::string LongToString(int32_t value, int16_t radix = 10);
std::string IntToString(int value, int16_t radix = 10);

}  // namespace korutils
