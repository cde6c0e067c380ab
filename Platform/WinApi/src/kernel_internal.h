// Helpers of the kernel layer that the other layers of this library use.
#pragma once

#include <string>
#include <string_view>

#include "winapi/types.h"

namespace winapi::internal {

std::string ReadExecutablePath();           // readlink("/proc/self/exe"); "" when unknown
std::string DirectoryOf(const std::string& path);  // "/a/b" -> "/a"; "/a" -> "/"; "a" -> ""
bool EndsWithNoCase(std::string_view text, std::string_view tail);

bool IsLoadedModule(HMODULE module);  // null: the executable

// When `address` lies in a block of LocalAlloc: true, with the bytes from it to the block's end.
bool LocalBlockRest(const void* address, size_t* rest);

// Windows form <-> POSIX path for the module loader; false with the last error set.
bool PosixPathOf(std::string_view windows, std::string& posix);
bool WindowsPathOf(const std::string& posix, std::string& windows);

}  // namespace winapi::internal
