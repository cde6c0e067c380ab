// Runtime shims: the Windows C runtime's 32-bit long behaviour and its errno numbering on top of glibc.
#pragma once

#include <cstdint>
#include <string>
#include <ctime>
#include <typeinfo>

namespace winapi::crt {

// strtol/strtoul with a 32-bit long: out-of-range values clamp and set errno ERANGE.
int32_t Strtol32(const char* text, char** end, int base);
uint32_t Strtoul32(const char* text, char** end, int base);
int32_t Atol32(const char* text);

// Integer to text in radix 2..36, lower-case letters; a minus sign only for negative values in radix
// 10, any other radix writes the bit pattern as unsigned. A radix outside 2..36 gives "" and errno 22.
// Buffers: 33 bytes for the 32-bit forms, 65 for the 64-bit ones. Each answers `buffer`.
char* _itoa(int32_t value, char* buffer, int radix);
char* _ltoa(int32_t value, char* buffer, int radix);
char* _ultoa(uint32_t value, char* buffer, int radix);
char* _i64toa(int64_t value, char* buffer, int radix);
char* _ui64toa(uint64_t value, char* buffer, int radix);

// "C" locale case and classes: only ASCII letters change; bytes >= 0x80 stay. Safe for any char.
char* _strupr(char* text);
char* _strlwr(char* text);
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
bool IsSpace(char c);
bool IsDigit(char c);
bool IsAlpha(char c);
bool IsAlnum(char c);
bool IsUpper(char c);
bool IsLower(char c);
bool IsPunct(char c);
bool IsCntrl(char c);
bool IsPrint(char c);
bool IsGraph(char c);
bool IsXDigit(char c);
char ToUpper(char c);
char ToLower(char c);

// A Linux errno value in the Windows runtime's numbering (EDEADLK 35 -> 36, EILSEQ 84 -> 42, ...);
// a number the runtime does not know becomes 1000 + the Linux value.
int ErrnoToCrt(int linuxErrno);

// "class " + the demangled name: "class KorExceptXML", "class korDate::KorExceptDateTime".
std::string TypeName(const std::type_info& type);

// Time shims (64-bit time_t, every broken-down time read as UTC; no runtime zone).
// Seconds since 1970-01-01 00:00:00 UTC from the layer's clock.
int64_t Time();
// gmtime into *out; false (and *out zeroed) for t < 0 or t > 253402300799 (9999-12-31 23:59:59).
bool GmTime(int64_t t, std::tm* out);
// The fields read as UTC by calendar arithmetic (month, day and time fields may run over); -1 for an
// instant before 1970.
int64_t UtcTmToTime(const std::tm& tm);

}  // namespace winapi::crt
