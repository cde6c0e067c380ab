// Every layer answers before main and during static destruction: the client function table loads its
// library before main and messages are built in destructors at exit.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "winapi/kernel.h"
#include "winapi/locale.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"

using namespace winapi;

namespace {

BOOL CountLocale(char*) { return TRUE; }

// One pass over the layers; true when every answer is the expected one.
bool LayersAnswer() {
    char buffer[256];
    char* text = nullptr;
    DWORD n = FormatMessageA(0x1300, nullptr, 1813, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    bool ok = n > 0 && std::strcmp(text, "The specified resource type cannot be found in the image file.\r\n") == 0;
    LocalFree(text);
    ok = ok && LoadStringA(nullptr, 20753, buffer, sizeof buffer) == 0 &&
         GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND;
    ok = ok && GetLocaleInfoA(0x040E, LOCALE_SABBREVLANGNAME, buffer, sizeof buffer) == 4 &&
         std::strcmp(buffer, "HUN") == 0;
    ok = ok && GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVLANGNAME, buffer, sizeof buffer) == 4;
    ok = ok && EnumSystemLocalesA(CountLocale, LCID_INSTALLED);
    ok = ok && GetModuleHandleA(nullptr) != nullptr && GetModuleFileNameA(nullptr, buffer, sizeof buffer) > 0;
    ok = ok && LoadLibraryA("no-such-library-at-start.dll") == nullptr && GetLastError() == ERROR_MOD_NOT_FOUND;
    DWORD size = sizeof buffer;
    ok = ok && GetComputerNameA(buffer, &size);
    CRITICAL_SECTION cs{};
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
    return ok;
}

struct AtStartAndExit {
    bool beforeMain = LayersAnswer();
    ~AtStartAndExit() {
        if (!LayersAnswer()) std::abort();  // the process then fails its test
    }
} gProbe;

}  // namespace

TEST(Lifecycle, LayersAnswerBeforeMain) { EXPECT_TRUE(gProbe.beforeMain); }
