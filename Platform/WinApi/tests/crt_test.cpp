/*
 * Checks runtime functions that follow the Windows C library rather than the host's: a 32-bit
 * long, its own errno numbers, case rules that touch only ASCII, and type names with a "class"
 * prefix. Number parsing and the errno map run from tables of cases, while formatting and
 * character checks are written out one by one. Tests that look at errno set it to 0 before each
 * call, since success doesn't clear it.
 */
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "winapi/crt.h"

using namespace winapi::crt;

namespace outer::inner {
// Has to stay in named namespaces, because TypeNames expects the full qualified name.
class Thing {};
}  // namespace outer::inner
class GlobalThing {};

TEST(Crt, Strtol32Boundaries) {
    struct Case {
        const char* text;
        int32_t value;
        bool range;
        size_t consumed;
    };
    // Out-of-range text is clamped but still read to its last digit, so 20 digits consume 20. In "
    // -12x" the spaces and the sign count too, which makes 5; without digits nothing is consumed.
    const Case cases[] = {
        {"2147483647", INT32_MAX, false, 10},  {"2147483648", INT32_MAX, true, 10},
        {"-2147483648", INT32_MIN, false, 11}, {"-2147483649", INT32_MIN, true, 11},
        {"3000000000", INT32_MAX, true, 10},   {"99999999999999999999", INT32_MAX, true, 20},
        {"  -12x", -12, false, 5},             {"abc", 0, false, 0},
    };
    for (const Case& c : cases) {
        errno = 0;
        char* end = nullptr;
        EXPECT_EQ(Strtol32(c.text, &end, 10), c.value) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
    EXPECT_EQ(Strtol32("ff", nullptr, 16), 255);
    EXPECT_EQ(Atol32("-7"), -7);
}

TEST(Crt, Strtoul32Boundaries) {
    struct Case {
        const char* text;
        uint32_t value;
        bool range;
        size_t consumed;
    };
    // A minus sign negates modulo 2^32: "-4294967295" gives 1 without a range error, and only a
    // magnitude above 4294967295 is out of range. A sign not followed directly by a digit leaves
    // the end pointer at the start.
    const Case cases[] = {
        {"4294967295", UINT32_MAX, false, 10}, {"4294967296", UINT32_MAX, true, 10},
        {"-1", UINT32_MAX, false, 2},          {"-4294967295", 1, false, 11},
        {"-4294967296", UINT32_MAX, true, 11}, {" +5", 5, false, 3},
        {"-", 0, false, 0},                    {"x", 0, false, 0},
        {"- 5", 0, false, 0},                  {"-\t5", 0, false, 0},
    };
    for (const Case& c : cases) {
        errno = 0;
        char* end = nullptr;
        EXPECT_EQ(Strtoul32(c.text, &end, 10), c.value) << c.text;
        EXPECT_EQ(errno == ERANGE, c.range) << c.text;
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << c.text;
    }
}

TEST(Crt, IntegerToTextFamily) {
    // The longest result is 64 binary digits and a NUL, 65 characters.
    char b[80];
    EXPECT_STREQ(_ltoa(-1, b, 16), "ffffffff");
    EXPECT_STREQ(_ltoa(-1, b, 2), std::string(32, '1').c_str());
    EXPECT_STREQ(_ltoa(INT32_MIN, b, 10), "-2147483648");
    EXPECT_STREQ(_ltoa(255, b, 36), "73");
    EXPECT_STREQ(_itoa(-42, b, 10), "-42");
    // Only radix 10 writes a minus sign. Other radixes show the 32-bit pattern, here 4294967254 in
    // octal.
    EXPECT_STREQ(_itoa(-42, b, 8), "37777777726");
    EXPECT_STREQ(_ultoa(35, b, 36), "z");
    EXPECT_STREQ(_ultoa(3000000000u, b, 10), "3000000000");
    EXPECT_STREQ(_i64toa(-1, b, 16), "ffffffffffffffff");
    EXPECT_STREQ(_i64toa(INT64_MIN, b, 10), "-9223372036854775808");
    EXPECT_STREQ(_ui64toa(UINT64_MAX, b, 10), "18446744073709551615");
    EXPECT_STREQ(_ui64toa(UINT64_MAX, b, 2), std::string(64, '1').c_str());
    EXPECT_STREQ(_ltoa(0, b, 10), "0");
    // Radixes outside 2 to 36 yield an empty string and errno 22. The buffer still holds earlier
    // text, so the call has to write the terminator.
    for (int radix : {0, 1, 37}) {
        errno = 0;
        EXPECT_STREQ(_ltoa(5, b, radix), "") << radix;
        EXPECT_EQ(errno, 22);
    }
}

TEST(Crt, CaseAndClassesOfTheCLocale) {
    // A writable array, because both functions change it in place; _strlwr then works on what
    // _strupr left.
    char text[] = "ab\xE9Z1";
    EXPECT_STREQ(_strupr(text), "AB\xE9Z1");
    EXPECT_STREQ(_strlwr(text), "ab\xE9z1");
    EXPECT_EQ(_stricmp("HeLLo", "hello"), 0);
    EXPECT_LT(_stricmp("a", "B"), 0);
    EXPECT_GT(_stricmp("\xE9", "\xC9"), 0);  // not folded
    EXPECT_EQ(_strnicmp("abcX", "ABCy", 3), 0);
    const char high = static_cast<char>(0xE9);
    EXPECT_FALSE(IsSpace(static_cast<char>(0xA0)));
    EXPECT_FALSE(IsAlpha(high));
    EXPECT_FALSE(IsUpper(high));
    EXPECT_EQ(ToUpper(high), high);
    EXPECT_TRUE(IsSpace('\t'));
    EXPECT_TRUE(IsXDigit('F'));
    EXPECT_TRUE(IsPunct('%'));
}

TEST(Crt, ErrnoMap) {
    // The names take the host's values, the numbers are the Windows ones. Linux has EDEADLK as 35
    // and ENAMETOOLONG as 36, so an unmapped 36 would read as a deadlock.
    const std::pair<int, int> cases[] = {
        {EPERM, 1},   {ENOENT, 2},     {EACCES, 13},    {ERANGE, 34},      {EDEADLK, 36},    {ENAMETOOLONG, 38},
        {ENOLCK, 39}, {ENOSYS, 40},    {ENOTEMPTY, 41}, {EILSEQ, 42},      {ELOOP, 114},     {ETXTBSY, 139},
        {ENOTSUP, 129}, {ETIMEDOUT, 138}, {ECONNREFUSED, 107}, {EOVERFLOW, 132}, {ECANCELED, 105}, {ENOTBLK, 1015},
        {0, 0},
    };
    for (auto [linux, windows] : cases) EXPECT_EQ(ErrnoToCrt(linux), windows) << linux;
}

TEST(Crt, TypeNames) {
    EXPECT_EQ(TypeName(typeid(outer::inner::Thing)), "class outer::inner::Thing");
    EXPECT_EQ(TypeName(typeid(GlobalThing)), "class GlobalThing");
}
