/*
 * Checks string and dialog lookup without any tables, then with string tables injected through
 * ScopedResources, comparing returned length, text and last error. Injected tables hold only while
 * their scope object lives, so each test sets up its own. The last error is preset before most
 * calls, because what a call leaves untouched matters as much as what it sets.
 */
#include <string>

#include <gtest/gtest.h>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/resource.h"
#include "winapi/testing.h"

using namespace winapi;

TEST(Resources, ProductionHasNone) {
    char buffer[256];
    for (HMODULE m : {static_cast<HMODULE>(nullptr), GetModuleHandleA(nullptr), OwnModule()}) {
        for (UINT id : {0u, 22u, 20753u, 24047u, 65535u}) {
            SetLastError(0);
            EXPECT_EQ(LoadStringA(m, id, buffer, sizeof buffer), 0);
            EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND) << id;
        }
    }
    SetLastError(0);
    EXPECT_EQ(FindDialogTemplate(nullptr, 24100), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(Resources, BadArguments) {
    char buffer[8];
    // The first three cases use a valid module with a null buffer or a size below 1; the last has
    // a good buffer but a handle that belongs to no module.
    const struct {
        HMODULE module;
        char* buffer;
        int size;
        DWORD error;
    } cases[] = {
        {nullptr, nullptr, 8, ERROR_INVALID_PARAMETER},
        {nullptr, buffer, 0, ERROR_INVALID_PARAMETER},
        {nullptr, buffer, -1, ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HMODULE>(uintptr_t{0x4321}), buffer, 8, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadStringA(c.module, 1, c.buffer, c.size), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(Resources, InjectedTables) {
    const std::string long255(255, 'x');
    ScopedResources res({{OwnModule(), {{20753, "XML error %1"}, {20022, ""}, {7, long255}, {8, "&File"}}}});
    char buffer[256];
    struct Case {
        HMODULE module;
        UINT id;
        int size;
        int answer;
        DWORD error;  // expected last error (99: unchanged)
        std::string text;
    };
    // A null module finds the table registered for OwnModule(). An empty string and a missing id
    // both return 0, and only the last error separates them: ERROR_SUCCESS for 20022, a not-found
    // code for 20754. Text that is too long is cut: 255 letters into 100 bytes give 99 and a
    // terminator.
    const Case cases[] = {
        {nullptr, 20753, 256, 12, 99, "XML error %1"},
        {OwnModule(), 20753, 256, 12, 99, "XML error %1"},
        {nullptr, 20022, 256, 0, ERROR_SUCCESS, ""},
        {nullptr, 20754, 256, 0, ERROR_RESOURCE_TYPE_NOT_FOUND, ""},
        {nullptr, 7, 256, 255, 99, long255},
        {nullptr, 7, 100, 99, 99, std::string(99, 'x')},
        {nullptr, 8, 256, 5, 99, "&File"},
    };
    for (const Case& c : cases) {
        SetLastError(99);
        // The filler holds no zero, so the comparison below works only if the call wrote the
        // terminator itself.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(LoadStringA(c.module, c.id, buffer, c.size), c.answer) << c.id;
        EXPECT_EQ(GetLastError(), c.error) << c.id;
        if (c.answer > 0) {
            EXPECT_EQ(std::string(buffer), c.text) << c.id;
        }
    }
}

TEST(Resources, ScopeEndsTheTables) {
    char buffer[16];
    {
        ScopedResources res({{nullptr, {{5, "five"}}}});
        EXPECT_EQ(LoadStringA(nullptr, 5, buffer, sizeof buffer), 4);
    }
    SetLastError(0);
    EXPECT_EQ(LoadStringA(nullptr, 5, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(Resources, InjectedFailure) {
    ScopedResources res({{nullptr, {{5, "five"}}}});
    FaultPlan plan;
    // The fault is used up by the first load, so the second one finds the string.
    FaultPlan::Fail("LoadStringA", ERROR_RESOURCE_LANG_NOT_FOUND).Times(1);
    char buffer[16];
    EXPECT_EQ(LoadStringA(nullptr, 5, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_EQ(LoadStringA(nullptr, 5, buffer, sizeof buffer), 4);
}
