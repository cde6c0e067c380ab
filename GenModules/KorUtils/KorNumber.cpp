/*
 * Converts numbers to text and back with a decimal separator that depends on the locale. The
 * separators come from number-format records, which are built once per locale name and kept in a
 * cache. The functions that take a locale fetch its separator and pass it to the ones that do the
 * work, such as ToString, ExpToPlain and ParseDoubleEx. Doubles are printed in the shortest
 * general form, then freed of an exponent and padded. Parsing goes the other way: it puts a
 * decimal point in place of the separator and reads the longest decimal number at the start.
 * Malformed text makes the exponent functions throw, while the parsers return 0 for text without a
 * number.
 */
#include "KorNumber.h"

#include <cerrno>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KorChar.h"
#include "KorExcept.h"
#include "KorFormat.h"
#include "KorStartup.h"
#include "KorWinUtils.h"
#include "winapi/crt.h"

namespace korutils {

namespace {

const char* const kSourcePath = "GenModules/KorUtils/KorUtils";

SourceLocation Here(int32_t line) { return SourceLocation(kSourcePath, "NULL", line); }

[[noreturn]] void ThrowNotNumber(const std::string& text, int32_t line) {
    StrVector args;
    args << text;
    throw KorExceptBaseArg(13, Here(line), args, nullptr);
}

// Locale information types of a number-format record.
constexpr uint32_t kSDecimal = 14;
constexpr uint32_t kSThousand = 15;
constexpr uint32_t kSGrouping = 16;
constexpr uint32_t kSMonDecimalSep = 22;
constexpr uint32_t kSMonThousandSep = 23;
constexpr uint32_t kSMonGrouping = 24;
constexpr uint32_t kSPositiveSign = 80;
constexpr uint32_t kSNegativeSign = 81;

// The record of the current global C++ locale, looked up again on each call, so it follows a
// change of that locale.
const NumberFormatRec& GlobalRec() { return GetNumberFormatRec(nullptr, nullptr); }

std::string OneChar(char c) { return std::string(1, c); }

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The extent of a decimal floating-point number at the start of text, as strtod
// reads it, but without hexadecimal forms, infinities and NaNs.
size_t DecimalNumberLength(const char* text) {
    // The point is taken from the C runtime's locale because strtod, which reads the measured part
    // afterwards, goes by the same one.
    const char point = std::localeconv()->decimal_point[0];
    size_t i = 0;
    while (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')) ++i;
    if (text[i] == '+' || text[i] == '-') ++i;
    size_t digits = 0;
    while (IsAsciiDigit(text[i])) ++i, ++digits;
    // The test for a zero point matters at the end of the text: an empty decimal point would match
    // the terminator there and move the scan past it.
    if (text[i] == point && point != '\0') {
        size_t j = i + 1;
        size_t frac = 0;
        while (IsAsciiDigit(text[j])) ++j, ++frac;
        // One digit on either side is enough, so "5." and ".5" count in full, while "." alone is
        // no number.
        if (digits + frac > 0) {
            i = j;
            digits += frac;
        }
    }
    if (digits == 0) return 0;
    // "0x..." is read as the number 0 alone.
    if (text[i] == 'e' || text[i] == 'E') {
        // The exponent is scanned with a separate index and accepted only if it has a digit. For
        // "1e+" the length stays 1; for "12.5e3x" it is 6.
        size_t j = i + 1;
        if (text[j] == '+' || text[j] == '-') ++j;
        if (IsAsciiDigit(text[j])) {
            while (IsAsciiDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

double DecimalStrtod(const char* text, size_t* used) {
    const size_t n = DecimalNumberLength(text);
    // The length includes leading white space and the sign; 0 means that no number was found,
    // which tells it apart from a number that is 0.
    if (used) *used = n;
    if (n == 0) return 0.0;
    // Only the measured characters are handed on. Given the full text, strtod would read "0x1F" as
    // 31; this way it sees "0" and returns 0.
    const std::string number(text, n);
    return std::strtod(number.c_str(), nullptr);
}

std::string ReplaceAll(const std::string& text, const std::string& sought,
                       const std::string& replacement) {
    return Replace(text, sought, replacement);
}

// A signed decimal exponent; saturates instead of overflowing.
int64_t ReadExponent(const std::string& digits) {
    size_t i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    int64_t value = 0;
    for (; i < digits.size(); ++i) {
        // Growth stops at the first value of at least INT32_MAX, which is still far inside 64
        // bits: 99999999999 stops at 9999999999 and is then cut to 2147483647. The caller must
        // have checked that digits alone follow the sign.
        if (value < INT32_MAX) value = value * 10 + (digits[i] - '0');
    }
    if (value > INT32_MAX) value = INT32_MAX;
    return negative ? -value : value;
}

char* ConvertLong(int32_t value, char* buffer, int radix) {
    return winapi::crt::_ltoa(value, buffer, radix);
}

char* ConvertInt(int32_t value, char* buffer, int radix) {
    return winapi::crt::_itoa(value, buffer, radix);
}

}  // namespace

// Records and locale names.

void SetCSeparators(NumberSepRec& rec) {
    rec.decimalSep = '.';
    rec.thousandSep = ',';
    rec.grouping = "3";
}

// Part 0 sets the numeric separators and the truth texts, part 1 the monetary separators and the
// signs, part 2 both; other values change nothing.
void SetCNumberFormat(NumberFormatRec& rec, int part) {
    if (part == 0 || part == 2) {
        SetCSeparators(rec.numeric);
        rec.trueText = "true";
        rec.falseText = "false";
    }
    if (part == 1 || part == 2) {
        SetCSeparators(rec.monetary);
        rec.positiveSign = "";
        rec.negativeSign = "-";
    }
}

std::string DefaultLocaleAbbrevName(bool userDefault, bool isoForm, bool throwOnError) {
    return LocaleAbbrevName(userDefault ? kLocaleUserDefault : kLocaleSystemDefault, isoForm,
                            throwOnError);
}

const NumberFormatRec& GetNumberFormatRec(const std::locale* loc, const char* name) {
    std::string localeName;
    // A given locale object wins over a name, and without either the global locale counts.
    if (loc != nullptr) {
        localeName = loc->name();
    } else if (name != nullptr && *name != '\0') {
        localeName = std::locale(name).name();  // std::runtime_error for an unknown name
    } else {
        localeName = std::locale().name();
    }
    return GetNumberFormatRecByName(localeName.c_str(), false);
}

// Tries the cache, the fixed "C" record, the system's data for the name, the user's default locale
// and finally "C" again. The result refers to the cached record, so later calls with the same name
// share it.
const NumberFormatRec& GetNumberFormatRecByName(const char* name, bool throwOnError) {
    const std::string key = name ? name : "";
    NumberFormatMap& cache = NumberFormatCache();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;

    // "C" is answered without asking the system, which also gives the fallback at the end a
    // certain stop.
    if (key == "C") {
        NumberFormatRec rec;
        SetCNumberFormat(rec, 2);
        return cache.emplace(key, rec).first->second;
    }

    const uint32_t lcid = key.empty() ? 0 : LcidFromLocaleName(key.c_str());
    if (lcid != 0) {
        // A look-up that fails ends the filling; what was not read keeps the
        // "C" value, never a separator 0.
        NumberFormatRec rec;
        SetCNumberFormat(rec, 2);
        NumberFormatRec read = rec;
        // Each look-up runs only if the one before it succeeded, so the order decides which fields
        // keep their "C" values after a failure.
        bool ok = GetLocaleInfoChar(lcid, kSDecimal, read.numeric.decimalSep, throwOnError) == 0;
        ok = ok && GetLocaleInfoChar(lcid, kSThousand, read.numeric.thousandSep, throwOnError) == 0;
        ok = ok && GetLocaleInfoString(lcid, kSGrouping, read.numeric.grouping, throwOnError) == 0;
        ok = ok &&
             GetLocaleInfoChar(lcid, kSMonDecimalSep, read.monetary.decimalSep, throwOnError) == 0;
        ok = ok && GetLocaleInfoChar(lcid, kSMonThousandSep, read.monetary.thousandSep,
                                     throwOnError) == 0;
        ok = ok &&
             GetLocaleInfoString(lcid, kSMonGrouping, read.monetary.grouping, throwOnError) == 0;
        ok = ok && GetLocaleInfoString(lcid, kSPositiveSign, read.positiveSign, throwOnError) == 0;
        ok = ok && GetLocaleInfoString(lcid, kSNegativeSign, read.negativeSign, throwOnError) == 0;
        (void)ok;
        read.trueText = "true";
        read.falseText = "false";
        // A partly filled record is cached as well, so its failed look-ups are not tried again
        // under this name.
        return cache.emplace(key, read).first->second;
    }

    // The recursion ends because the second round has the default name as its key and then turns
    // to "C". The record is stored under the fallback's name, not under key, so an unknown name
    // takes this path on each call.
    const std::string abbrev = DefaultLocaleAbbrevName(true, false, false);
    if (abbrev != key) return GetNumberFormatRecByName(abbrev.c_str(), false);
    return GetNumberFormatRecByName("C", false);
}

// Doubles to text.

std::string ToString(double value, int32_t radix, char separator) {
    if (std::fabs(value) < DBL_MIN) value = 0.0;  // also turns -0 into 0
    if (value > DBL_MAX) throw KorExceptBaseArg(10, Here(__LINE__), StrVector(), nullptr);
    // NaN makes both range comparisons false, so it needs a test of its own; it shares error 11
    // with negative infinity.
    if (value < -DBL_MAX || std::isnan(value)) {
        throw KorExceptBaseArg(11, Here(__LINE__), StrVector(), nullptr);
    }
    int32_t precision = DBL_DIG;
    // The "g" format counts significant digits, but radix here means decimals, so the digits
    // before the separator are added. For 1234.5678 and radix 2 that is 4 + 2 = 6, which prints
    // 1234.57. The value -1 asks for 15 significant digits instead.
    if (radix != -1) {
        int32_t digits = 0;
        for (double m = std::fabs(value); m >= 1.0; m /= 10.0) ++digits;
        // Summed in 64 bits: a radix near the int limit must not wrap round.
        const int64_t sum = int64_t{digits} + radix;
        // A double holds 15 decimal digits reliably, so a request for more is refused: 10000000000
        // has 11 digits, and with radix 5 the sum is 16.
        if (sum > DBL_DIG) {
            StrVector args;
            args << "ToString (Radix > DBL_DIG)" << sum << int32_t(DBL_DIG);
            throw KorExceptBaseArg(10, Here(__LINE__), args, nullptr);
        }
        precision = static_cast<int32_t>(sum);  // at most 15, at least INT32_MIN
    }
    std::string text = Format("%.*g", static_cast<int>(precision), value);
    const char printed = GlobalRec().monetary.decimalSep;
    const size_t point = text.find(printed);
    // The separator is exchanged before the next two steps because both search for the caller's
    // character, not the printed one.
    if (point != std::string::npos) text[point] = separator;
    // The exponent has to go before the padding; otherwise the zeros would be added behind it and
    // change its value.
    text = ExpToPlain(text, separator, nullptr);
    return AdjustDecimals(text, radix, separator);
}

std::string ToStringLocale(double value, int32_t radix, const std::locale* loc, bool monetary) {
    return ToString(value, radix, GetNumberFormatRec(loc, nullptr).DecimalSep(monetary));
}

std::string DoubleToString(double value, int32_t radix) {
    const std::locale global;
    return ToStringLocale(value, radix, &global, false);
}

// Sets the decimals without rounding. A positive digits only pads: "1.5" with 3 gives "1.500", and
// longer fractions stay. Zero cuts from the separator on, so "1.9" gives "1". A negative value
// removes just a separator at the very end, so "7." gives "7".
std::string AdjustDecimals(const std::string& text, int32_t digits, char separator) {
    std::string result = text;
    const size_t sep = result.find(separator);
    if (digits > 0) {
        size_t at = sep;
        // A whole number first gets a separator, so the padding below starts from zero decimals:
        // "7" with 2 becomes "7.00".
        if (at == std::string::npos) {
            result += separator;
            at = result.size() - 1;
        }
        const size_t have = result.size() - at - 1;
        if (have < static_cast<size_t>(digits)) result.append(static_cast<size_t>(digits) - have, '0');
    } else if (digits == 0) {
        if (sep != std::string::npos) result.erase(sep);
    } else if (sep != std::string::npos && sep + 1 == result.size()) {
        result.erase(sep);
    }
    return result;
}

std::string AdjustDecimals(const std::string& text, int32_t digits) {
    return AdjustDecimals(text, digits, GlobalRec().monetary.decimalSep);
}

std::string AdjustDecimalsLocale(const std::string& text, int32_t digits, const std::locale* loc,
                                 bool monetary) {
    return AdjustDecimals(text, digits, GetNumberFormatRec(loc, nullptr).DecimalSep(monetary));
}

std::string ExpToPlain(const std::string& text, char separator, const std::locale* loc) {
    const size_t letter = text.find_first_of("eE");
    if (letter == std::string::npos) return text;

    // The exponent: "+" or "-" and digits, or digits alone.
    std::string exponent = text.substr(letter + 1);
    size_t firstDigit = 0;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) firstDigit = 1;
    if (!IsDigit(exponent, firstDigit, npos, loc)) ThrowNotNumber(text, __LINE__);
    for (size_t i = firstDigit; i < exponent.size(); ++i) {
        // ReadExponent subtracts '0' from each character, so nothing but ASCII digits may reach
        // it, whatever IsDigit accepts for the locale.
        if (!IsAsciiDigit(exponent[i])) ThrowNotNumber(text, __LINE__);
    }
    const int64_t e = ReadExponent(exponent);

    size_t begin = 0;
    const bool negative = !text.empty() && text[0] == '-';
    // The minus sign is set aside so that leading zeros do not end up in front of it; it is put
    // back on return.
    if (negative) begin = 1;
    const std::string mantissa = text.substr(begin, letter - begin);
    if (e == 0) return negative ? "-" + mantissa : mantissa;

    // Move the separator by e places, whatever the number of integer digits.
    const size_t sep = mantissa.find(separator);
    std::string digits = mantissa;
    // Without a separator the point is taken to stand behind the last digit.
    int64_t point = static_cast<int64_t>(mantissa.size());
    if (sep != std::string::npos) {
        digits.erase(sep, 1);
        point = static_cast<int64_t>(sep);
    }
    // The digits stay and only the point moves. "1.25" has the digits 125 and its point at 1: e-3
    // gives -2 and "0.00125", e+1 gives 2 and "12.5", e+4 gives 5 and "12500".
    const int64_t newPoint = point + e;
    const int64_t count = static_cast<int64_t>(digits.size());
    std::string result;
    if (newPoint <= 0) {
        result = "0";
        result += separator;
        result.append(static_cast<size_t>(-newPoint), '0');
        result += digits;
    } else if (newPoint >= count) {
        // A result that is whole gets no separator; ToString leaves adding one to AdjustDecimals.
        result = digits;
        result.append(static_cast<size_t>(newPoint - count), '0');
    } else {
        result = digits.substr(0, static_cast<size_t>(newPoint));
        result += separator;
        result += digits.substr(static_cast<size_t>(newPoint));
    }
    return negative ? "-" + result : result;
}

std::string ExpToPlainLocale(const std::string& text, const std::locale* loc, bool monetary) {
    return ExpToPlain(text, GetNumberFormatRec(loc, nullptr).DecimalSep(monetary), nullptr);
}

std::string ToExpString(const std::string& text, char separator, const std::locale* loc) {
    // Text that already has an exponent letter is returned unchanged and unchecked.
    if (text.find_first_of("eE") != std::string::npos) return text;

    const size_t d = text.find(separator);
    // A separator needs digits on both sides, so ".5" and "5." are refused.
    if (d == std::string::npos) {
        if (!IsDigit(text, 0, npos, loc)) ThrowNotNumber(text, __LINE__);
    } else if (d == 0 || d + 1 == text.size() || !IsDigit(text, 0, d, loc) ||
               !IsDigit(text, d + 1, npos, loc)) {
        ThrowNotNumber(text, __LINE__);
    }

    // Finds the first digit that is not 0, which becomes the one digit before the separator. Text
    // made of zeros alone has none and gets a fixed result.
    size_t z = 0;
    while (z < text.size() && (text[z] == '0' || text[z] == separator)) ++z;
    if (z == text.size()) return std::string("0") + separator + "0e+0";

    std::string result(1, text[z]);
    result += separator;
    int32_t exponent = 0;
    if (d != std::string::npos) {
        // The search skipped the separator, so z is never equal to d. A z behind d means a value
        // below 1: "0.0025" has d = 1 and z = 4, giving "2.5e-3".
        if (z > d) {
            result += text.substr(z + 1);
            exponent = static_cast<int32_t>(d) - static_cast<int32_t>(z);
        } else {
            // The digits on both sides of the old separator are joined: "1234.5" has d = 4 and z =
            // 0, giving "1.2345e+3".
            result += text.substr(z + 1, d - z - 1);
            result += text.substr(d + 1);
            exponent = static_cast<int32_t>(d) - static_cast<int32_t>(z) - 1;
        }
    } else {
        // Trailing zeros of a whole number are dropped from the mantissa but still count in the
        // exponent: "1200" gives "1.2e+3".
        const size_t l = text.find_last_not_of('0');
        result += text.substr(z + 1, l - z);
        exponent = static_cast<int32_t>(text.size() - 1 - z);
    }
    return result + Format("e%+d", exponent);
}

std::string ToExpStringLocale(const std::string& text, const std::locale* loc, bool monetary) {
    return ToExpString(text, GetNumberFormatRec(loc, nullptr).DecimalSep(monetary), nullptr);
}

// Text to numbers.

int32_t ToLong(const char* text, uint16_t* consumed) {
    const char* t = text ? text : "";
    char* end = nullptr;
    const int32_t value = winapi::crt::Strtol32(t, &end, 10);
    // The count is kept in 16 bits, so it is exact only up to 65535 characters.
    if (consumed) *consumed = static_cast<uint16_t>(end - t);
    return value;
}

uint32_t ToULong(const char* text, uint16_t* consumed) {
    const char* t = text ? text : "";
    char* end = nullptr;
    const uint32_t value = winapi::crt::Strtoul32(t, &end, 10);
    if (consumed) *consumed = static_cast<uint16_t>(end - t);
    return value;
}

int32_t ToInt(const char* text, uint16_t* consumed) { return ToLong(text, consumed); }
uint32_t ToUInt(const char* text, uint16_t* consumed) { return ToULong(text, consumed); }
int32_t ToLong(const std::string& text, uint16_t* consumed) {
    return ToLong(text.c_str(), consumed);
}
uint32_t ToULong(const std::string& text, uint16_t* consumed) {
    return ToULong(text.c_str(), consumed);
}

double ToDouble(const char* text, bool monetary, uint32_t* decimals) {
    const std::locale global;
    return ToDoubleLocale(text, &global, monetary, decimals);
}

double ToDouble(const std::string& text, bool monetary, uint32_t* decimals) {
    return ToDouble(text.c_str(), monetary, decimals);
}

double ToDoubleLocale(const char* text, const std::locale* loc, bool monetary, uint32_t* decimals) {
    // The separator is fetched by locale here, and ParseDouble itself needs no locale; decimals
    // receives a count, unlike the position that the Ex functions report.
    const std::string sep = OneChar(GetNumberFormatRec(loc, nullptr).DecimalSep(monetary));
    return ParseDouble(text, sep.c_str(), decimals);
}

double ParseDouble(const char* text, const char* separator, uint32_t* decimals) {
    std::string copy = text ? text : "";
    const std::string sep = separator ? separator : "";
    if (!sep.empty()) {
        // The place is noted before the replacement, since a decimal point of another length would
        // shift it.
        const size_t first = copy.find(sep);
        copy = ReplaceAll(copy, sep, std::localeconv()->decimal_point);
        if (decimals) {
            *decimals = first == std::string::npos
                            ? 0
                            : static_cast<uint32_t>(std::strlen(text) - first - sep.size());
        }
    } else if (decimals) {
        *decimals = 0;
    }
    return DecimalStrtod(copy.c_str(), nullptr);
}

double ToDoubleEx(const char* text, uint16_t* consumed, bool monetary, uint32_t* position) {
    const std::locale global;
    return ToDoubleExLocale(text, consumed, &global, monetary, position);
}

double ToDoubleExLocale(const char* text, uint16_t* consumed, const std::locale* loc,
                        bool monetary, uint32_t* position) {
    const std::string sep = OneChar(GetNumberFormatRec(loc, nullptr).DecimalSep(monetary));
    return ParseDoubleEx(text, consumed, sep.c_str(), position);
}

double ParseDoubleEx(const char* text, uint16_t* consumed, const char* separator,
                     uint32_t* position) {
    std::string copy = text ? text : "";
    const std::string sep = separator ? separator : "";
    if (!sep.empty()) {
        const size_t first = copy.find(sep);
        copy = ReplaceAll(copy, sep, OneChar(GlobalRec().monetary.decimalSep));
        // The index of the first separator, or 0 if there is none; a text that begins with the
        // separator gives 0 too.
        if (position) *position = first == std::string::npos ? 0 : static_cast<uint32_t>(first);
    } else if (position) {
        *position = 0;
    }
    size_t used = 0;
    const double value = DecimalStrtod(copy.c_str(), &used);
    if (consumed) *consumed = static_cast<uint16_t>(used);
    return value;
}

std::string SplitDecimal(const std::string& text, std::string* fraction) {
    const char sep = GlobalRec().monetary.decimalSep;
    const size_t at = text.find(sep);
    // The fraction is written before the integer part is taken from text, so the two must not be
    // the same string.
    if (fraction) *fraction = at == std::string::npos ? std::string() : text.substr(at + 1);
    if (at == std::string::npos) return text;
    // An empty integer part is returned as "0": with "." as separator, ".5" gives "0" and "5".
    if (at == 0) return "0";
    return text.substr(0, at);
}

// Integers to text.

std::string NumToString(int32_t value, int16_t radix, NumConversion conversion) {
    // Here radix is the base of the digits, not a number of decimals as in ToString. The longest
    // result is base 2 with 32 digits and a terminator, so 72 characters leave room.
    char buffer[72] = {};
    conversion(value, buffer, radix);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

std::string LongToString(int32_t value, int16_t radix) {
    return NumToString(value, radix, ConvertLong);
}

std::string IntToString(int value, int16_t radix) { return NumToString(value, radix, ConvertInt); }

}  // namespace korutils
