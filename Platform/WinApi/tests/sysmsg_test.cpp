/*
 * Checks FormatMessageA for system messages: that known codes have a text of one line, that chosen
 * texts are exact, and how languages, flags, buffer sizes and failures are answered. Most tests go
 * through SystemText, which lets the call allocate the buffer, while the flag test calls the
 * function directly with a buffer of its own. The last two tests replace parts of the service, one
 * with a planned fault and one with a substitute message source.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/locale.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"
#include "winapi/testing.h"
#include "winapi/time.h"

using namespace winapi;

namespace {

// FormatMessageA as the system calls it; "" with the last error on failure.
std::string SystemText(DWORD code, DWORD language = 0) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument carries the address of this pointer,
    // hence the cast. The text is copied before LocalFree releases it.
    char* buffer = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                             nullptr, code, language, reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (n == 0) return std::string();
    std::string text(buffer, n);
    LocalFree(buffer);
    return text;
}

}  // namespace

TEST(SystemMessages, EveryCodeOfEveryLayerHasAText) {
    // A set, because the layers share codes and each needs checking only once.
    std::set<DWORD> codes;
    codes.insert(kernel::kCodesSet.begin(), kernel::kCodesSet.end());
    codes.insert(sysmsg::kCodesSet.begin(), sysmsg::kCodesSet.end());
    codes.insert(resource::kCodesSet.begin(), resource::kCodesSet.end());
    codes.insert(locale::kCodesSet.begin(), locale::kCodesSet.end());
    codes.insert(timelayer::kCodesSet.begin(), timelayer::kCodesSet.end());
    // The codes the code-page, path and file layers set, and those the system's callers rely on.
    for (DWORD c : {0u, 2u, 3u, 4u, 5u, 6u, 8u, 17u, 18u, 19u, 31u, 32u, 33u, 38u, 50u, 53u, 80u, 87u, 111u, 112u,
                    122u, 123u, 126u, 127u, 131u, 145u, 158u, 170u, 183u, 193u, 206u, 223u, 234u, 259u, 267u, 317u,
                    1004u, 1009u, 1013u, 1018u, 1113u, 1117u, 1812u, 1813u, 1814u, 1815u, 1921u})
        codes.insert(c);
    for (DWORD code : codes) {
        std::string text = SystemText(code);
        // Must stop the test on failure, since size() - 2 below would wrap around for an empty
        // text. More than 3 also means there is something besides the line end.
        ASSERT_GT(text.size(), 3u) << code;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
        // The first line break is also the last, so the message is a single line.
        EXPECT_EQ(text.find("\r\n"), text.size() - 2) << code;
    }
}

TEST(SystemMessages, ExactTexts) {
    // "%1" and "%2" stay in the text because SystemText asks for inserts to be ignored.
    const std::pair<DWORD, const char*> cases[] = {
        {0, "The operation completed successfully.\r\n"},
        {2, "The system cannot find the file specified.\r\n"},
        {5, "Access is denied.\r\n"},
        {87, "The parameter is incorrect.\r\n"},
        {122, "The data area passed to a system call is too small.\r\n"},
        {193, "%1 is not a valid Win32 application.\r\n"},
        {317, "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n"},
        {1813, "The specified resource type cannot be found in the image file.\r\n"},
        {1815, "The specified resource language ID cannot be found in the image file.\r\n"},
        {10061, "No connection could be made because the target machine actively refused it.\r\n"},
    };
    for (auto [code, text] : cases) {
        SetLastError(77);
        EXPECT_EQ(SystemText(code), text) << code;
        EXPECT_EQ(GetLastError(), 77u) << code;  // success leaves it alone
    }
}

TEST(SystemMessages, LanguagesAndUnknownIds) {
    struct Case {
        DWORD code;
        DWORD language;
        DWORD error;  // 0: found
    };
    // An unknown code gives ERROR_MR_MID_NOT_FOUND in any language tried; a known code in a
    // language without texts gives ERROR_RESOURCE_LANG_NOT_FOUND. The low ten bits of the id are
    // the primary language: 0x0409 and 0x0809 both give 9, English, and 0x0400 and 0x0800 give 0,
    // neutral, so all four are found, while 0x0407 gives 7 and is not.
    const Case cases[] = {
        {99999, 0, ERROR_MR_MID_NOT_FOUND},      {99999, 0x040E, ERROR_MR_MID_NOT_FOUND},
        {10062, 0, ERROR_MR_MID_NOT_FOUND},      {1813, 0x040E, ERROR_RESOURCE_LANG_NOT_FOUND},
        {1813, 0x0407, ERROR_RESOURCE_LANG_NOT_FOUND}, {1813, 0, 0},
        {1813, 0x0400, 0},                       {1813, 0x0800, 0},
        {1813, 0x0409, 0},                       {1813, 0x0809, 0},
        {1813, 0x0009, 0},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        std::string text = SystemText(c.code, c.language);
        if (c.error == 0) {
            EXPECT_EQ(text, "The specified resource type cannot be found in the image file.\r\n") << c.language;
        } else {
            EXPECT_EQ(text, "") << c.code << " " << c.language;
            EXPECT_EQ(GetLastError(), c.error) << c.code << " " << c.language;
        }
    }
}

TEST(SystemMessages, FlagsAndCallerBuffer) {
    char buffer[100];
    // The first two lack FORMAT_MESSAGE_IGNORE_INSERTS (0x200) and FORMAT_MESSAGE_FROM_SYSTEM
    // (0x1000); the rest add a flag to an accepted set. All are refused before the buffer is used.
    const DWORD bad[] = {0x1000 | 0x100, 0x200 | 0x100, 0x1300 | 0x400, 0x1300 | 0x800, 0x1300 | 0x2000};
    for (DWORD flags : bad) {
        SetLastError(0);
        EXPECT_EQ(FormatMessageA(flags, nullptr, 2, 0, buffer, sizeof buffer, nullptr), 0u) << flags;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << flags;
    }
    const std::string two = "The system cannot find the file specified.\r\n";
    // The text has 44 characters, so 45 bytes are just enough with the terminator, and the 44
    // tried next are one too few.
    DWORD n = FormatMessageA(0x1200, nullptr, 2, 0, buffer, static_cast<DWORD>(two.size() + 1), nullptr);
    EXPECT_EQ(n, two.size());
    EXPECT_EQ(std::string(buffer), two);
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(0x1200, nullptr, 2, 0, buffer, static_cast<DWORD>(two.size()), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(SystemMessages, InjectedFailure) {
    FaultPlan plan;
    // The predicate gets the message code as decimal text, so only code 2 fails.
    FaultPlan::Fail("FormatMessageA", ERROR_NOT_ENOUGH_MEMORY).When([](std::string_view id) { return id == "2"; });
    SetLastError(0);
    EXPECT_EQ(SystemText(2), "");
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(SystemText(5), "Access is denied.\r\n");
}

TEST(SystemMessages, ReplaceableService) {
    // Find returns the bare text and the line end is added afterwards. A null answer becomes
    // ERROR_MR_MID_NOT_FOUND, even for code 2, which the replaced service knows.
    struct Two : SystemMessageService {
        const char* Find(DWORD code) const override { return code == 7 ? "Seven." : nullptr; }
    } fake;
    Scoped<SystemMessageService> s(fake);
    EXPECT_EQ(SystemText(7), "Seven.\r\n");
    EXPECT_EQ(SystemText(2), "");
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}
