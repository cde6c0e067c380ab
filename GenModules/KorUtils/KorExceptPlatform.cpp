/*
 * Forwards the services that exception texts are built from to the Windows layer or the korutils
 * helpers, fixing the flags those helpers take; SystemMessage is the one function with work of its
 * own, since it may receive a system-allocated buffer that has to be freed on the way out.
 */
#include "KorExceptPlatform.h"

#include "KorChar.h"
#include "KorNumber.h"
#include "KorStartup.h"
#include "KorWinUtils.h"
#include "winapi/crt.h"
#include "winapi/kernel.h"
#include "winapi/sysmsg.h"

namespace korexcept_platform {

winapi::HMODULE OwnModule()
{
    return korutils::ModuleHandleByObject(nullptr, false);
}

winapi::HMODULE ModuleHandle(const std::string& name)
{
    return korutils::ModuleHandle(name, false);
}

std::string TypeName(const std::type_info& type)
{
    return winapi::crt::TypeName(type);
}

uint32_t LcidFromLocaleName(const char* locale)
{
    return korutils::LcidFromLocaleName(locale);
}

std::string SystemErrorText(uint32_t code, const char* locale)
{
    return korutils::SystemErrorText(code, locale != nullptr ? locale : "");
}

bool SystemMessage(uint32_t code, uint32_t language, std::string& out)
{
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the call takes the address of the pointer, hence the cast, and stores a
    // block it allocated itself there. No arguments are passed, so inserts must be ignored: a text
    // such as "%1 is not valid" comes back with its "%1" in place.
    const winapi::DWORD n = winapi::FormatMessageA(
        winapi::FORMAT_MESSAGE_ALLOCATE_BUFFER | winapi::FORMAT_MESSAGE_IGNORE_INSERTS |
            winapi::FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, language, reinterpret_cast<char*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) {
        if (buffer != nullptr)
            winapi::LocalFree(buffer);
        return false;
    }
    out.assign(buffer);
    winapi::LocalFree(buffer);
    return true;
}

uint32_t LastError()
{
    return winapi::GetLastError();
}

uint32_t LoadResourceString(uint16_t textId, winapi::HMODULE module, std::string& out, bool strip)
{
    return korutils::LoadResourceString(textId, module, out, strip);
}

std::string DefaultLocaleAbbrevName()
{
    return korutils::DefaultLocaleAbbrevName(true, false, false);
}

std::string ToUpper(const std::string& text)
{
    return korutils::ToUpper(text);
}

korutils::MessageTextTable& TextCache()
{
    return korutils::MessageTextCache();
}

std::string& LocaleNameStorage()
{
    return korutils::DefaultLocaleNameStorage();
}

}  // namespace korexcept_platform
