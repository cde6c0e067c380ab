// Kernel basics: last error, modules over the dynamic loader, critical sections, process facts,
// waiting and local memory.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "winapi/errors.h"
#include "winapi/types.h"

namespace winapi {

// ---- last error (per thread, initially 0)
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- modules
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 4;

HMODULE LoadLibraryA(const char* fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, const char* procName);
HMODULE GetModuleHandleA(const char* moduleName);
BOOL GetModuleHandleExA(DWORD flags, const char* moduleNameOrAddress, HMODULE* module);
DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size);

// The executable's handle: the module that holds every library of the system (static build).
HMODULE OwnModule();

// The file name LoadLibraryA looks for: "Radizuro.DLL" -> "libradizuro.so", "x" -> "libx.so",
// "libx.so" unchanged. Only the last path component is kept.
std::string LibraryFileName(std::string_view name);
// The ELF label GetProcAddress looks up: "_Reindex@8" -> "Reindex_8"; other names as written.
std::string ExportLabel(std::string_view name);

// ---- critical section (re-entrant)
// The holder may enter again and leaves as many times. Leaving without holding it, or deleting it while
// it is held, aborts in debug builds.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int32_t recursion = 0;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// ---- process
inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;

DWORD GetCurrentProcessId();
BOOL GetComputerNameA(char* buffer, DWORD* size);
DWORD GetVersion();

// ---- waiting (the model has no waitable objects)
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---- local memory
// A movable block is named by a handle, not its address: LocalLock answers the address and counts the
// locks; LocalUnlock answers TRUE while locks remain, FALSE with 0 at the last one and FALSE with 158
// for a block that is not locked. The blocks never move. An unknown handle: LocalFree answers it back
// and LocalLock null, both with 6.
inline constexpr UINT LMEM_FIXED = 0;
inline constexpr UINT LMEM_MOVEABLE = 0x2;
inline constexpr UINT LMEM_ZEROINIT = 0x40;
inline constexpr UINT LPTR = 0x40;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);
void* LocalLock(HLOCAL memory);
BOOL LocalUnlock(HLOCAL memory);

// ---- the service behind the process facts (replaceable with Scoped<KernelService>)
class KernelService {
public:
    virtual ~KernelService() = default;
    // gethostname(); false with errno kept in *error.
    virtual bool HostName(std::string& name, int* error) const = 0;
    virtual DWORD ProcessId() const = 0;
    // The running executable's absolute path (readlink /proc/self/exe); "" when unknown.
    virtual std::string ExecutablePath() const = 0;
};

KernelService& Kernel();
KernelService* SetService(KernelService* service);  // nullptr: production; answers the previous one

}  // namespace winapi

namespace winapi::kernel {
// A failing gethostname sets a code of the file layer's errno table (EFAULT, EINVAL, ENAMETOOLONG:
// 31, 87, 206); 8 comes from LocalAlloc.
inline constexpr std::array<DWORD, 11> kCodesSet{6, 8, 31, 87, 111, 122, 126, 127, 158, 193, 206};
}  // namespace winapi::kernel
