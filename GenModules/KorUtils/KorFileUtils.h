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
// The last character is a backslash or a drive colon.
bool EndsWithSeparator(const std::string& path);
bool NotEndsWithSeparator(const std::string& path);

std::string FileNamePart(const std::string& path, bool withExtension);
std::string ExtensionOf(const std::string& path, bool withDot);
std::string ChangeExtension(const std::string& path, const std::string& ext);

std::string DirectoryPart(const std::string& path, bool withBackslash, bool raw);
bool IsAbsolutePath(const std::string& path, bool throwOnError);
bool IsRelativePath(const std::string& path, bool throwOnError);
// Both made absolute; the child lies below the parent at a backslash (case-sensitive).
bool IsSubPath(const std::string& parent, const std::string& child);
// A relative path taken from the directory of base (base itself when it is a directory).
std::string ResolvePath(const std::string& base, const std::string& path);
// The directory of path moved from under base to under newBase; 714 when it is not under base.
std::string RebasePath(const std::string& base, const std::string& newBase, const std::string& path, bool raw);
std::string RebaseDirectoryPath(const std::string& base, const std::string& newBase, const std::string& path,
                                bool raw);
std::string NextPathPrefix(const std::string& path, size_t& position);
std::string GetFullPath(const std::string& path, bool throwOnError);

std::string CurrentDirectory(bool throwOnError);
// Answers the directory that was current before, also after a failed change.
std::string ChangeCurrentDirectory(const std::string& path, bool throwOnError);

FileAttr GetAttributes(const std::string& path, bool throwOnError);
FileAttr SetAttribute(const std::string& path, FileAttr bits, bool set, bool throwOnError);
bool HasAttribute(const std::string& path, FileAttr bits);
bool IsReadOnly(const std::string& path);
bool IsDirectory(const std::string& path);
// Also true for a path that does not exist.
bool IsFile(const std::string& path);

bool FileExists(const std::string& path, bool throwOnError);
bool DirectoryExists(const std::string& path, bool throwOnError);
bool MakeDirectory(const std::string& path, bool throwOnError);
bool MakeDirectories(const std::string& path, bool throwOnError);

}  // namespace korutils
