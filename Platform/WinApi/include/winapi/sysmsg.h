// System error texts: FormatMessageA over one English table keyed by Windows error code.
#pragma once

#include <array>
#include <cstdarg>
#include <string_view>

#include "winapi/types.h"

namespace winapi {

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x2000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF;

inline constexpr LANGID LANG_NEUTRAL = 0x00;
inline constexpr LANGID LANG_ENGLISH = 0x09;
inline constexpr LANGID LANG_USER_DEFAULT = 0x0400;
inline constexpr LANGID LANG_SYSTEM_DEFAULT = 0x0800;

// Only FROM_SYSTEM | IGNORE_INSERTS, with or without ALLOCATE_BUFFER, is modelled. With
// ALLOCATE_BUFFER, `buffer` is really a char** that receives a LocalAlloc block (release: LocalFree).
// Answers the length without the NUL; 0 with 87, 122, 317 or 1815.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, va_list* arguments);

// The service behind FormatMessageA (replaceable with Scoped<SystemMessageService>).
class SystemMessageService {
public:
    virtual ~SystemMessageService() = default;
    // The English text of the code without its line end; nullptr when the table has none.
    virtual const char* Find(DWORD code) const = 0;
};

SystemMessageService& SystemMessages();
SystemMessageService* SetService(SystemMessageService* service);  // nullptr: production

// The production table's text of a code, without "\r\n"; nullptr for a code without text.
const char* SystemMessageText(DWORD code);

}  // namespace winapi

namespace winapi::sysmsg {
inline constexpr std::array<DWORD, 4> kCodesSet{87, 122, 317, 1815};
}  // namespace winapi::sysmsg
