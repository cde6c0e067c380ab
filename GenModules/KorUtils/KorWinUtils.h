#pragma once
// Helpers over the Windows services: error texts, modules, string resources,
// waiting, locale names and locale information.
//
// Functions with a throwOnError flag return a Windows error code (0 for
// success) or an empty result without it; with it they raise KorExceptSys with
// the thread's last error.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "winapi/kernel.h"
#include "winapi/types.h"

namespace korutils {

using winapi::HANDLE;
using winapi::HMODULE;
using winapi::HWND;

// Values of the locale information types read here.
constexpr uint32_t kLocaleUserDefault = 0x0400;
constexpr uint32_t kLocaleSystemDefault = 0x0800;
constexpr uint32_t kLocaleSAbbrevLangName = 0x0003;
constexpr uint32_t kLocaleSIso639LangName = 0x0059;
constexpr uint32_t kLocaleSEngLanguage = 0x1001;
constexpr uint32_t kLocaleSEngCountry = 0x1002;
constexpr uint32_t kLocaleReturnNumber = 0x20000000;

// Errors, modules and resources.
std::string SystemErrorText(uint32_t code, const char* localeName = "");
std::string ErrnoText(int32_t* number = nullptr);
std::string ErrnoTextOf(int32_t number);

std::string ModuleName(HMODULE module = nullptr, bool throwOnError = false);
std::string ModuleNameByObject(const void* address, bool throwOnError = false);
HMODULE ModuleHandle(const std::string& name, bool throwOnError = false);
HMODULE ModuleHandle(const char* name, bool throwOnError = false);  // null counts as ""
HMODULE ModuleHandleByObject(const void* address = nullptr, bool throwOnError = false);

// 0 with the text in out, or the Windows error code (out unchanged).
uint32_t LoadResourceString(uint32_t id, HMODULE module, std::string& out, bool stripAmpersands);

// Messages, waiting, version.
bool PumpMessages(HWND window, uint32_t firstMessage, uint32_t lastMessage);
bool PumpMessages();
uint32_t WaitForHandles(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t timeoutMs);
bool IsWinNT();

// Locales.
uint32_t LcidFromLocaleName(const char* localeName);
std::string LocaleAbbrevName(uint32_t lcid, bool isoForm = false, bool throwOnError = false);
uint32_t GetLocaleInfoChar(uint32_t lcid, uint32_t infoType, char& out, bool throwOnError = false);
uint32_t GetLocaleInfoNumber(uint32_t lcid, uint32_t infoType, uint32_t& out,
                             bool throwOnError = false);
uint32_t GetLocaleInfoString(uint32_t lcid, uint32_t infoType, std::string& out,
                             bool throwOnError = false);

// The text of an LCID as the enumeration passes it ("0000040E").
uint32_t ParseHexLcid(const char* text);

// One critical section. It is set up on first use, so that building the
// process-wide object before main makes no call into the platform.
class critical_base_data {
public:
    critical_base_data() = default;
    critical_base_data(const critical_base_data&) = delete;
    critical_base_data& operator=(const critical_base_data&) = delete;
    virtual ~critical_base_data();

    void Enter();
    void Leave();

private:
    winapi::CRITICAL_SECTION section_{};
    bool initialised_ = false;
};

// State of one search for a locale; the process holds one such object, whose
// section is the lock of LcidFromLocaleName.
class critical_locale_data : public critical_base_data {
public:
    static constexpr size_t kNameChars = 120;  // characters matched

    critical_locale_data() { Reset(); }

    void Reset();
    void ParseLocaleName(const char* localeName);

    uint32_t foundLcid = 0;
    char name[kNameChars + 1] = {};  // room for the terminator
    char* abbrev3 = nullptr;
    char* iso639 = nullptr;
    char* language = nullptr;
    char* country = nullptr;
    char* codePage = nullptr;
};

// The enumeration callback; reads and writes CriticalLocaleData().
winapi::BOOL EnumLocalesProc(char* lcidText);

// Locale name (byte-exact) -> LCID, 0 included; only grows.
using LcidCacheMap = std::map<std::string, uint32_t>;

}  // namespace korutils
