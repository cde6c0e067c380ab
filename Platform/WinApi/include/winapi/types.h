// Windows data types with the widths the system's code was written against (32-bit long).
#pragma once

#include <cstddef>
#include <cstdint>

namespace winapi {

using BYTE = uint8_t;
using WORD = uint16_t;
using LANGID = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using ULONG = uint32_t;
using LCID = uint32_t;
using LCTYPE = uint32_t;
using COLORREF = uint32_t;
using LONG = int32_t;
using INT = int32_t;
using BOOL = int32_t;
using LSTATUS = int32_t;
using WCHAR = char16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using SIZE_T = size_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;

using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPBOOL = BOOL*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// Distinct opaque handle types: one cannot be passed where another is expected.
struct HANDLE__;
struct HMODULE__;
struct HKEY__;
struct HWND__;
struct HDC__;
struct HFONT__;
struct HBRUSH__;
struct HICON__;
struct HLOCAL__;
using HANDLE = HANDLE__*;
using HMODULE = HMODULE__*;
using HINSTANCE = HMODULE;
using HKEY = HKEY__*;
using HWND = HWND__*;
using HDC = HDC__*;
using HFONT = HFONT__*;
using HBRUSH = HBRUSH__*;
using HICON = HICON__*;
using HLOCAL = void*;

// An exported function as GetProcAddress answers it; callers cast it to the real type. void (*)() is the
// type the compiler's function-cast check accepts for any target.
using FARPROC = void (*)();

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

inline constexpr DWORD MAX_PATH = 260;

static_assert(sizeof(BYTE) == 1);
static_assert(sizeof(WORD) == 2 && sizeof(LANGID) == 2);
static_assert(sizeof(DWORD) == 4 && sizeof(UINT) == 4 && sizeof(ULONG) == 4 && sizeof(LCID) == 4);
static_assert(sizeof(LCTYPE) == 4 && sizeof(COLORREF) == 4);
static_assert(sizeof(LONG) == 4 && sizeof(INT) == 4 && sizeof(BOOL) == 4 && sizeof(LSTATUS) == 4);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
static_assert(sizeof(LRESULT) == sizeof(void*) && sizeof(SIZE_T) == sizeof(void*));
static_assert(sizeof(LONGLONG) == 8 && sizeof(ULONGLONG) == 8);
static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(HMODULE) == sizeof(void*));
static_assert(sizeof(HKEY) == sizeof(void*) && sizeof(HWND) == sizeof(void*));

}  // namespace winapi
