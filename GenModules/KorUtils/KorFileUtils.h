#pragma once
// Path texts (Windows semantics: "\" separates, ":" ends a drive letter),
// attributes, existence tests and directory creation.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include <winapi/file.h>

#include "KorDateTime.h"
#include "koLongLong.h"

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

// One directory entry. Its times keep the file system's UTC. `date` always
// names the record's own lastWrite, so a copy never refers to the record it
// was copied from (a move copies too).
struct FileInfoRec {
    std::string name;
    std::string fullPath;  // the directory text it was listed under, then the name
    korDate::KorDateTime lastWrite;
    korDate::KorDateTime creation;
    korDate::KorDateTime lastAccess;
    koLongLong size;
    FileAttr attributes = 0;
    korDate::KorDateTime& date;

    FileInfoRec();
    FileInfoRec(const FileInfoRec& other);
    FileInfoRec& operator=(const FileInfoRec& other);
    ~FileInfoRec() = default;
};

using FileInfoList = std::deque<FileInfoRec>;
using PathList = std::deque<std::string>;

// A file time (UTC) to the second and back; milliseconds are dropped. The
// calls' failures raise KorExceptSys without argument (87 for a null value).
korDate::KorDateTime FileTimeToDateTime(const winapi::FILETIME& time);
winapi::FILETIME DateTimeToFileTime(const korDate::KorDateTime& value);

FileInfoRec MakeFileInfo(const std::string& directory, const winapi::WIN32_FIND_DATAA& data);
// The first entry matching path; false (out unchanged) when there is none.
bool GetFileInfo(const std::string& path, FileInfoRec& out);

// The name of a path that is not a directory, or "".
std::string FileNameOf(const std::string& path, bool withExtension);
// The existing directory a path names or lies in, or "".
std::string DirectoryOf(const std::string& path, bool withBackslash, bool raw);

// Listings append and never clear. Recursion visits every subdirectory
// whatever the mask; symbolic links are plain entries and never descended.
bool ListFiles(const std::string& directory, const std::string& mask, FileInfoList& records, bool recursive,
               bool withDirectories);
bool ListFiles(const std::string& directory, const std::string& mask, FileInfoList& records,
               bool recursive = false);
bool ListDirectories(const std::string& directory, const std::string& mask, FileInfoList& records);
// Every name the pattern finds, "." and ".." included.
bool ListNames(const char* pattern, PathList& names);
bool ListFilePaths(const std::string& directory, const std::string& mask, PathList& paths, bool recursive);
bool ListDirectoryPaths(const std::string& directory, const std::string& mask, PathList& paths);
bool IsNotDotEntry(const std::string& name);

koLongLong TotalSize(const FileInfoList& records);
koLongLong DirectorySize(const std::string& directory, bool recursive);

// Whether the names of paths (with newExtension, when given) exist in directory:
// all of them, or any (the first found stored through firstFound).
bool FilesExistIn(const PathList& paths, const std::string& directory, const std::string& newExtension, bool all,
                  std::string* firstFound);
bool FilesExistIn(const FileInfoList& records, const std::string& directory, const std::string& newExtension,
                  bool all, std::string* firstFound);

// Deleting one file, writability, free space, size texts and the checks made
// before a copy or move (705, 706, 707 and 708 by exception).
bool EraseFile(const std::string& path, bool clearReadOnly, bool throwOnError);
std::string TempDirectory(bool throwOnError);
// A free name (no file is left under it), or "" when none could be made.
std::string MakeTempFileName(const std::string& prefix, const std::string& newExtension, bool inTempDirectory,
                             bool unique, bool throwOnError);
// Creates and deletes a test file of its own; never opens a file it did not create.
bool IsWritableDir(const std::string& directory);
void GetDiskSpace(const std::string& directory, koLongLong* availableToCaller, koLongLong* total,
                  koLongLong* totalFree);
// The disk's whole free space; 0 when it cannot be read.
koLongLong GetDiskFreeSpace64(const std::string& directory);
// Whole gibibytes and the remaining kibibytes: "4 Gb + 5 Kb", "1 Kb".
std::string FormatSize(const koLongLong& value);
void CheckSourceExists(const std::string& path);
void CheckCopyPossible(const std::string& source, const std::string& destination, bool recursive);
void CheckCopyPossible(const FileInfoList& records, const std::string& destination);

// Copying, moving and deleting. The overwrite mode decides about an existing
// target: 0 and 1 (and any other value) keep it, 2 deletes it, 3 deletes it
// also when read-only. A target that is the source itself is never deleted.
enum OverwriteMode { kKeepTarget = 0, kSkipTarget = 1, kReplaceTarget = 2, kReplaceReadOnlyTarget = 3 };

// Whether two paths may name one file: equal full paths, or one volume and file
// index; two existing entries of which one cannot be opened count as the same.
bool IsSameFile(const std::string& first, const std::string& second);

bool MoveOneFile(const std::string& source, const std::string& target, int mode, bool throwOnError);
bool MoveFileInto(const std::string& source, const std::string& directory, const std::string& newExtension,
                  int mode, bool throwOnError);
bool CopyFileInto(const std::string& source, const std::string& directory, const std::string& newExtension,
                  int mode, bool throwOnError);
bool CopyFileAs(const std::string& source, const std::string& directory, const std::string& newName, int mode,
                bool throwOnError);
bool MoveFileChecked(const std::string& source, const std::string& target, int mode, bool throwOnError);
bool MoveFileIntoChecked(const std::string& source, const std::string& directory, const std::string& newExtension,
                         int mode, bool throwOnError);
bool CopyFileIntoChecked(const std::string& source, const std::string& directory, const std::string& newExtension,
                         int mode, bool throwOnError);
bool CopyFileAsChecked(const std::string& source, const std::string& directory, const std::string& newName,
                       int mode, bool throwOnError);

// False when any file could not be copied or moved.
bool CopyFiles(const std::string& sourceDirectory, const std::string& destinationDirectory, const std::string& mask,
               const std::string& newExtension, int mode, bool recursive);
bool MoveFiles(const std::string& sourceDirectory, const std::string& destinationDirectory, const std::string& mask,
               const std::string& newExtension, int mode, bool recursive);
// The source becomes a subdirectory of the destination.
bool CopyDirectory(const std::string& sourceDirectory, const std::string& destinationDirectory, bool recursive,
                   int mode);
// True only when the source directory is gone; files that did not move stay.
bool MoveDirectory(const std::string& sourceDirectory, const std::string& destinationDirectory, bool recursive,
                   int mode);

bool EraseFiles(const std::string& directory, const std::string& mask, bool clearReadOnly, bool recursive);
bool EraseDirectory(const std::string& directory, bool recursive, bool clearReadOnly, bool throwOnError);
bool EraseDirectoryTree(const std::string& directory, bool recursive, bool clearReadOnly, bool throwOnError);

}  // namespace korutils
