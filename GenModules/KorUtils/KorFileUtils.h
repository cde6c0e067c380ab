#pragma once
// Path texts (Windows semantics: "\" separates, ":" ends a drive letter),
// attributes, existence tests and directory creation.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korutils {

// The module's own five-bit attribute mask; 65535 means "could not be read".
using FileAttr = uint32_t;

constexpr FileAttr kFileAttrDirectory = 1;
constexpr FileAttr kFileAttrHidden = 2;
constexpr FileAttr kFileAttrReadOnly = 4;
constexpr FileAttr kFileAttrSystem = 8;
constexpr FileAttr kFileAttrArchive = 16;
constexpr FileAttr kFileAttrInvalid = 65535;

FileAttr Win32ToFileAttr(uint32_t win32);
uint32_t FileAttrToWin32(FileAttr attr);

std::string AddBackslash(const std::string& path);
std::string RemoveBackslash(const std::string& path);

std::string DirectoryPart(const std::string& path, bool withBackslash, bool raw);
bool IsAbsolutePath(const std::string& path, bool throwOnError);
bool IsRelativePath(const std::string& path, bool throwOnError);
std::string NextPathPrefix(const std::string& path, size_t& position);
std::string GetFullPath(const std::string& path, bool throwOnError);

std::string CurrentDirectory(bool throwOnError);

FileAttr GetAttributes(const std::string& path, bool throwOnError);
FileAttr SetAttribute(const std::string& path, FileAttr bits, bool set, bool throwOnError);
bool HasAttribute(const std::string& path, FileAttr bits);
bool IsReadOnly(const std::string& path);

bool FileExists(const std::string& path, bool throwOnError);
bool DirectoryExists(const std::string& path, bool throwOnError);
bool MakeDirectory(const std::string& path, bool throwOnError);
bool MakeDirectories(const std::string& path, bool throwOnError);

}  // namespace korutils
