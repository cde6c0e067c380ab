// The services below the message builders, in one place: the Windows layer,
// the Windows helpers and the process-wide text table.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "KorMsgText.h"
#include "winapi/types.h"

namespace korexcept_platform {

// The module of the library's own code (the resource look-ups start there).
winapi::HMODULE OwnModule();
// The handle of a loaded module by name; null when it is not loaded.
winapi::HMODULE ModuleHandle(const std::string& name);
// "class X" of a dynamic type.
std::string TypeName(const std::type_info& type);
uint32_t LcidFromLocaleName(const char* locale);
// The system's text of a Windows error code, never empty.
std::string SystemErrorText(uint32_t code, const char* locale);
// FormatMessageA from the system table, inserts ignored; false on failure.
bool SystemMessage(uint32_t code, uint32_t language, std::string& out);
uint32_t LastError();
// 0 or the Windows error code; out unchanged on failure.
uint32_t LoadResourceString(uint16_t textId, winapi::HMODULE module, std::string& out, bool strip);
std::string DefaultLocaleAbbrevName();
std::string ToUpper(const std::string& text);
korutils::MessageTextTable& TextCache();
std::string& LocaleNameStorage();

}  // namespace korexcept_platform
