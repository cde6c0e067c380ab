// Over the Windows layer; the helpers below stand in for the Windows helpers
// until those are in the tree.
#include "KorExceptPlatform.h"

#include <vector>

#include "winapi/crt.h"
#include "winapi/kernel.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"

namespace korexcept_platform {

winapi::HMODULE OwnModule()
{
    winapi::HMODULE module = nullptr;
    if (!winapi::GetModuleHandleExA(6, reinterpret_cast<const char*>(&OwnModule), &module))
        return nullptr;
    return module;
}

winapi::HMODULE ModuleHandle(const std::string& name)
{
    return winapi::GetModuleHandleA(name.c_str());
}

std::string TypeName(const std::type_info& type)
{
    return winapi::crt::TypeName(type);
}

uint32_t LcidFromLocaleName(const char*)
{
    return 0;
}

bool SystemMessage(uint32_t code, uint32_t language, std::string& out)
{
    char* buffer = nullptr;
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

std::string SystemErrorText(uint32_t code, const char*)
{
    std::string text;
    if (SystemMessage(code, 0, text))
        return text;
    return "System-error. Last ErrCode: " + std::to_string(code);
}

uint32_t LastError()
{
    return winapi::GetLastError();
}

uint32_t LoadResourceString(uint16_t textId, winapi::HMODULE module, std::string& out, bool strip)
{
    for (int size = 256;; size += 256) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        const int n = winapi::LoadStringA(module, textId, buffer.data(), size);
        if (n == 0)
            return winapi::GetLastError();
        if (n == size - 1)
            continue;
        std::string text;
        for (int i = 0; i < n; ++i) {
            if (strip && buffer[static_cast<std::size_t>(i)] == '&') {
                if (++i < n)
                    text += buffer[static_cast<std::size_t>(i)];
                continue;
            }
            text += buffer[static_cast<std::size_t>(i)];
        }
        out = text;
        return 0;
    }
}

std::string DefaultLocaleAbbrevName()
{
    return "ENU";
}

std::string ToUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = winapi::crt::ToUpper(c);
    return out;
}

korutils::MessageTextTable& TextCache()
{
    static auto* cache = new korutils::MessageTextTable();
    return *cache;
}

std::string& LocaleNameStorage()
{
    static auto* name = new std::string();
    return *name;
}

}  // namespace korexcept_platform
