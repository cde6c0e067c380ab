// Code pages: the ANSI code page, UTF-8 and the single-byte Windows pages, converted to and from UTF-16.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "winapi/types.h"

namespace winapi {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x1;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

// One single-byte code page: every byte to UTF-16 and back. Positions the page leaves undefined read
// as U+FFFD (except 0x80-0x9F, which read as the C1 control of the same value).
struct SingleBytePage {
    std::array<char16_t, 256> toWide{};
    std::unordered_map<char16_t, uint8_t> fromWide;
};

class CodePageService {
public:
    virtual ~CodePageService() = default;
    // The ANSI code page (CP_ACP, CP_THREAD_ACP).
    virtual UINT AnsiCodePage() = 0;
    // True for the installed pages; CP_ACP and CP_THREAD_ACP are not page numbers and are resolved before.
    virtual bool IsInstalled(UINT codePage) = 0;
    // The table of an installed single-byte page; nullptr for 65001 and pages not installed.
    virtual const SingleBytePage* Page(UINT codePage) = 0;
};

CodePageService& CodePages();                     // the current service
CodePageService* SetService(CodePageService* service);  // nullptr: production; answers the previous one
CodePageService& ProductionCodePages();

// Windows-named calls.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, char16_t* dst, int dstUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* src, int srcUnits, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefaultChar);
UINT GetACP();
// The ANSI code page a KOR_ACP value names: 874 or 1250-1258; anything else (also null) gives 1250.
UINT ParseAnsiCodePage(const char* value);
BOOL IsValidCodePage(UINT codePage);

// Case folding of names: ANSI -> UTF-16 -> upper case per unit -> ANSI. Used for registry keys and masks.
std::string NameUpper(std::string_view ansi);

// Conveniences for the layers themselves. Both answer false with the last error set on failure.
bool AnsiToUtf8(std::string_view ansi, std::string& utf8);
bool Utf8ToAnsiStrict(std::string_view utf8, std::string& ansi);  // fails (1113) on a character without a place


}  // namespace winapi

namespace winapi::codepage {
// Every last error this layer can set.
inline constexpr std::array<DWORD, 4> kCodesSet{87, 122, 1004, 1113};
}  // namespace winapi::codepage
