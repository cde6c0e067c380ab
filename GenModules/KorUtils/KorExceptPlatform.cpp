// Stand-ins until the Windows layer and the helpers are in the tree.
#include "KorExceptPlatform.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace korexcept_platform {

winapi::HMODULE OwnModule()
{
    return nullptr;
}

winapi::HMODULE ModuleHandle(const std::string&)
{
    return nullptr;
}

std::string TypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return std::string("class ") + (status == 0 && name ? name.get() : type.name());
}

uint32_t LcidFromLocaleName(const char*)
{
    return 0;
}

std::string SystemErrorText(uint32_t code, const char*)
{
    if (code == 1813)
        return "The specified resource type cannot be found in the image file.\r\n";
    return "System-error. Last ErrCode: " + std::to_string(code);
}

bool SystemMessage(uint32_t, uint32_t, std::string&)
{
    return false;
}

uint32_t LastError()
{
    return 317;
}

uint32_t LoadResourceString(uint16_t, winapi::HMODULE, std::string&, bool)
{
    return 1813;
}

std::string DefaultLocaleAbbrevName()
{
    return "ENU";
}

std::string ToUpper(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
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
