// Runtime shims. The only place of the tree where the C++ type long appears: glibc's strtol needs it.
#include "winapi/crt.h"

#include <cxxabi.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace winapi::crt {

// Gives strtol a 32-bit range where long has 64 bits: "3000000000" fits in long without an error,
// so the limits are checked again and INT32_MAX is returned with ERANGE. The caller's errno is put
// back unless this call has an error to report.
int32_t Strtol32(const char* text, char** end, int base) {
    int saved = errno;
    errno = 0;
    long v = std::strtol(text, end, base);
    int e = errno;
    errno = saved;
    if (e == ERANGE || v > INT32_MAX) {
        errno = ERANGE;
        return v < 0 ? INT32_MIN : INT32_MAX;
    }
    if (v < INT32_MIN) {
        errno = ERANGE;
        return INT32_MIN;
    }
    if (e != 0) errno = e;
    return static_cast<int32_t>(v);
}

uint32_t Strtoul32(const char* text, char** end, int base) {
    // The magnitude is read as unsigned; a leading minus negates it modulo 2^32, as a 32-bit strtoul does.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    // The sign is taken off by hand because a 64-bit strtoul would turn "-1" into a value far
    // above UINT32_MAX. Here the magnitude 1 is negated in 32 bits, giving 4294967295.
    bool negative = *p == '-';
    int saved = errno;
    errno = 0;
    char* stop = nullptr;
    unsigned long magnitude = std::strtoul(negative ? p + 1 : p, &stop, base);
    int e = errno;
    errno = saved;
    // Strtoul would itself accept blanks or a sign after the minus, so "- 5" and "--5" must be
    // refused explicitly.
    const char afterSign = negative ? *(p + 1) : '\0';
    if (negative && (stop == p + 1 || afterSign == '+' || afterSign == '-' || afterSign == ' ' ||
                     (afterSign >= '\t' && afterSign <= '\r'))) {
        // "-" with no digits (or a second sign, or blanks before the digits): no number at all
        if (end) *end = const_cast<char*>(text);
        return 0;
    }
    if (end) *end = stop;
    // The range applies to the magnitude before negation, so "-4294967296" is out of range and
    // gives UINT32_MAX.
    if (e == ERANGE || magnitude > UINT32_MAX) {
        errno = ERANGE;
        return UINT32_MAX;
    }
    if (e != 0) errno = e;
    uint32_t v = static_cast<uint32_t>(magnitude);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

int32_t Atol32(const char* text) { return Strtol32(text, nullptr, 10); }

namespace {

// Collects digits from the lowest up, then copies them in reverse. The caller's buffer must hold
// the sign, the digits and the terminator: up to 65 bytes for a 64-bit value in radix 2. A radix
// outside 2 to 36 leaves an empty string and sets errno.
char* Write(uint64_t magnitude, bool negative, char* buffer, int radix) {
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        errno = 22;
        return buffer;
    }
    char digits[66];
    int n = 0;
    // Running the body at least once makes zero print as "0".
    do {
        int d = static_cast<int>(magnitude % static_cast<unsigned>(radix));
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<unsigned>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = '\0';
    return buffer;
}

}  // namespace

// Only radix 10 shows a minus; others print the 32-bit pattern, so -1 in radix 16 is "ffffffff".
// Widening before negation keeps INT32_MIN from overflowing.
char* _ltoa(int32_t value, char* buffer, int radix) {
    if (radix == 10 && value < 0)
        return Write(static_cast<uint64_t>(-static_cast<int64_t>(value)), true, buffer, radix);
    return Write(static_cast<uint32_t>(value), false, buffer, radix);
}

char* _itoa(int32_t value, char* buffer, int radix) { return _ltoa(value, buffer, radix); }

char* _ultoa(uint32_t value, char* buffer, int radix) { return Write(value, false, buffer, radix); }

char* _i64toa(int64_t value, char* buffer, int radix) {
    // Unsigned subtraction yields the right magnitude even for INT64_MIN, which has no positive
    // counterpart.
    if (radix == 10 && value < 0) return Write(0u - static_cast<uint64_t>(value), true, buffer, radix);
    return Write(static_cast<uint64_t>(value), false, buffer, radix);
}

char* _ui64toa(uint64_t value, char* buffer, int radix) { return Write(value, false, buffer, radix); }

namespace {
// Where char is signed, bytes from 0x80 up are negative; without this cast IsCntrl would accept
// them and comparisons would order them first.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }
}  // namespace

// These helpers know ASCII only and ignore the locale, so bytes from 0x80 up pass through
// unchanged and belong to no class.
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
bool IsXDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsCntrl(char c) { return U(c) < 0x20 || U(c) == 0x7F; }
bool IsPrint(char c) { return U(c) >= 0x20 && U(c) < 0x7F; }
bool IsGraph(char c) { return U(c) > 0x20 && U(c) < 0x7F; }
bool IsPunct(char c) { return IsGraph(c) && !IsAlnum(c); }

char* _strupr(char* text) {
    for (char* p = text; p && *p; ++p) *p = ToUpper(*p);
    return text;
}

char* _strlwr(char* text) {
    for (char* p = text; p && *p; ++p) *p = ToLower(*p);
    return text;
}

// Compares lowercased bytes, which affects order: '_' (95) sorts before 'A', taken as 'a' (97),
// giving -2. It ends at a shared terminator or after count characters.
int _strnicmp(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        int ca = U(ToLower(a[i]));
        int cb = U(ToLower(b[i]));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, SIZE_MAX); }

// Numbers in the first test pass through unchanged; the switch renumbers those that differ, such
// as EDEADLK to 36. Anything else is moved up by 1000, so 15 becomes 1015 and cannot be mistaken
// for a translated code.
int ErrnoToCrt(int e) {
    if ((e >= 1 && e <= 14) || (e >= 16 && e <= 25) || (e >= 27 && e <= 34)) return e;
    switch (e) {
    case 0: return 0;
    case EDEADLK: return 36;
    case ENAMETOOLONG: return 38;
    case ENOLCK: return 39;
    case ENOSYS: return 40;
    case ENOTEMPTY: return 41;
    case EILSEQ: return 42;
    case ELOOP: return 114;
    case ETXTBSY: return 139;
    case EOPNOTSUPP: return 129;
    case ETIMEDOUT: return 138;
    case ECONNREFUSED: return 107;
    case EOVERFLOW: return 132;
    case ECANCELED: return 105;
    default: return 1000 + e;
    }
}

std::string TypeName(const std::type_info& type) {
    const char* raw = type.name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    // The prefix is added whatever the type is, so int gives "class int".
    std::string name = "class ";
    if (status == 0 && demangled != nullptr) name += demangled;
    else name += raw;
    // The demangler allocates its result with malloc, so it is released with free, which also
    // accepts the null left by a failure.
    std::free(demangled);
    return name;
}

}  // namespace winapi::crt
