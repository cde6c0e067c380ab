// Message texts by numeric id: a process-wide table in front of the string
// resources of the program's own module, and placing arguments into texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KorContainers.h"
#include "winapi/types.h"

namespace korutils {

// Text id -> upper-case locale name -> text.
using MessageTextTable = std::map<uint16_t, std::map<std::string, std::string>>;

// 0 with the text in out, or the Windows error code of the failed look-up
// (out unchanged). A null module is the program's own module.
uint32_t LoadMessageText(uint16_t textId, winapi::HMODULE module, std::string& out,
                         bool stripAmpersands, const char* locale);

// The locale name used for an empty one; filled on first use.
std::string& DefaultLocaleName();

// Sets the default locale name and replaces the whole table by a copy.
void SetMessageTexts(const char* locale, const MessageTextTable& table);

// The text; on failure an empty text, or KorExceptSys when asked.
std::string GetText(uint16_t textId, winapi::HMODULE module, bool throwOnError,
                    bool stripAmpersands, const char* locale);
std::string GetText(uint16_t textId, const std::string& moduleName, bool throwOnError,
                    bool stripAmpersands, const char* locale);
std::string GetText(uint16_t textId, const char* locale = "", bool stripAmpersands = true,
                    bool throwOnError = false);

// The text; on failure the default, or (empty default) the system's text of
// the failure with its code.
std::string GetTextOrDefault(uint16_t textId, const char* defaultText, winapi::HMODULE module,
                             bool throwOnError, bool stripAmpersands, const char* locale);
std::string GetTextOrDefault(uint16_t textId, const char* defaultText,
                             const std::string& moduleName, bool throwOnError,
                             bool stripAmpersands, const char* locale);
std::string GetTextOrDefault(uint16_t textId, const char* defaultText, const char* locale = "",
                             bool stripAmpersands = true, bool throwOnError = false);

// "%n" takes argument n (from 1), "%%" writes "%"; the arguments no
// placeholder used are appended to unused when it is given.
std::string SubstituteArgs(const std::string& text, const StrVector& args, StrVector* unused);

}  // namespace korutils
