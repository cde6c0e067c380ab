// The fault plan check that every modelled Windows call makes first.
//
// Use in a layer, before the call does any work:
//
//     DWORD code;
//     if (winapi::fault::Hit("CreateFileA", fileName, &code)) {
//         winapi::SetLastError(code);          // Reg* calls return the code instead
//         return INVALID_HANDLE_VALUE;         // the call's Windows failure value
//     }
//
// or, when only the last error matters: `if (winapi::fault::Fails("GetFileSize", h)) return 0xFFFFFFFF;`
//
// The main argument is what a test predicate sees: the path, key name or text the call is about, or a
// number (LCID, handle, module, id) given as its decimal text. A null text counts as "".
// With an empty plan the check is one relaxed atomic load and a branch. Tests fill the plan through
// winapi::FaultPlan (testing.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "winapi/types.h"

namespace winapi::fault {

namespace detail {
std::atomic<int>& ActiveRules();
bool Check(const char* function, std::string_view mainArg, DWORD* code);
bool CheckNumber(const char* function, uint64_t mainArg, DWORD* code);
}  // namespace detail

// True when the plan makes this call fail; *code receives the code to report.
inline bool Hit(const char* function, std::string_view mainArg, DWORD* code) {
    if (detail::ActiveRules().load(std::memory_order_relaxed) == 0) return false;
    return detail::Check(function, mainArg, code);
}
inline bool Hit(const char* function, const char* mainArg, DWORD* code) {
    if (detail::ActiveRules().load(std::memory_order_relaxed) == 0) return false;
    return detail::Check(function, mainArg ? std::string_view(mainArg) : std::string_view(), code);
}
inline bool Hit(const char* function, uint64_t mainArg, DWORD* code) {
    if (detail::ActiveRules().load(std::memory_order_relaxed) == 0) return false;
    return detail::CheckNumber(function, mainArg, code);
}
inline bool Hit(const char* function, const void* mainArg, DWORD* code) {
    return Hit(function, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mainArg)), code);
}
inline bool Hit(const char* function, std::nullptr_t, DWORD* code) { return Hit(function, std::string_view(), code); }
inline bool Hit(const char* function, DWORD* code) { return Hit(function, std::string_view(), code); }

// As Hit, and on a hit the thread's last error is set to the code.
bool Fails(const char* function, std::string_view mainArg);
bool Fails(const char* function, const char* mainArg);
bool Fails(const char* function, uint64_t mainArg);
bool Fails(const char* function, const void* mainArg);
bool Fails(const char* function, std::nullptr_t);
bool Fails(const char* function);

}  // namespace winapi::fault
