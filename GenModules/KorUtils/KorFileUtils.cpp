/*
 * Splits, joins and compares Windows path texts, reads and changes file attributes, creates
 * directories, and turns search results into records, path lists and sizes. Existence tests go
 * through FindEntry and listings through ForEachEntry; MakeFileInfo builds a record from the entry
 * either one delivers. Nothing is kept between calls, but relative paths depend on the process's
 * current directory, which ChangeCurrentDirectory replaces. System errors travel as KorExceptSys
 * and the module's own numbered errors as KorFileExcept; a throwOnError argument decides whether a
 * failed system call raises one.
 */
#include "KorFileUtils.h"

#include <cstring>
#include <vector>

#include <winapi/file.h>
#include <winapi/kernel.h>
#include <winapi/path.h>
#include <winapi/time.h>

#include "KorContainers.h"
#include "KorExcept.h"

namespace korutils {

namespace {

constexpr const char* kSourcePath = "GenModules\\KorUtils\\File";
// What GetFileAttributesA answers on failure; it has every bit set, so it must be tested before
// single bits are.
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

struct AttrPair {
    FileAttr own;
    uint32_t win32;
};
// Both conversions walk this table, so a new flag needs only a row here. Win32 bits without a row
// are lost in Win32ToFileAttr.
constexpr AttrPair kAttrMap[] = {
    {kFileAttrDirectory, 0x10}, {kFileAttrHidden, 0x02}, {kFileAttrReadOnly, 0x01},
    {kFileAttrSystem, 0x04},    {kFileAttrArchive, 0x20},
};

// The error code comes in as an argument so that GetLastError is read right after the failed call,
// before the strings built here can disturb it. A null or empty path leaves the argument list
// empty.
[[noreturn]] void ThrowSys(uint32_t code, int line, const std::string* path = nullptr)
{
    StrVector args;
    if (path && !path->empty())
        args << *path;
    throw KorExceptSys(static_cast<int32_t>(code), SourceLocation(kSourcePath, "NULL", line), args, nullptr);
}

[[noreturn]] void ThrowFile(int code, const std::string& path)
{
    StrVector args;
    args << path;
    throw KorFileExcept(code, args, nullptr);
}

// One directory entry of that exact name, or none.
bool FindEntry(const std::string& path, winapi::WIN32_FIND_DATAA& data)
{
    // FindFirstFileA fails on a trailing backslash, so it is taken off first. Wildcards in path
    // still work as a pattern, and then the first match is delivered.
    winapi::HANDLE h = winapi::FindFirstFileA(RemoveBackslash(path).c_str(), &data);
    if (h == winapi::INVALID_HANDLE_VALUE)
        return false;
    winapi::FindClose(h);
    return true;
}

}  // namespace

FileAttr Win32ToFileAttr(uint32_t win32)
{
    // Without this test the failure value would match every row and come out as 31, a mask with
    // all five flags. A normal value such as 0x21 gives 4 | 16 = 20.
    if (win32 == kInvalidAttributes)
        return kFileAttrInvalid;
    FileAttr attr = 0;
    for (const AttrPair& p : kAttrMap)
        if (win32 & p.win32)
            attr |= p.own;
    return attr;
}

// The reverse of Win32ToFileAttr for the five known flags: 20 becomes 0x21. kFileAttrInvalid is
// not recognised here and would give 0x37, so callers must sort it out beforehand, as SetAttribute
// does.
uint32_t FileAttrToWin32(FileAttr attr)
{
    uint32_t win32 = 0;
    for (const AttrPair& p : kAttrMap)
        if (attr & p.own)
            win32 |= p.win32;
    return win32;
}

std::string AddBackslash(const std::string& path)
{
    // An empty path stays empty; adding a backslash would turn "here" into the root of the current
    // drive.
    if (path.empty() || path.back() == '\\')
        return path;
    return path + '\\';
}

// Takes off one backslash at most, so "C:\" becomes "C:" and "\" becomes an empty text.
std::string RemoveBackslash(const std::string& path)
{
    if (!path.empty() && path.back() == '\\')
        return path.substr(0, path.size() - 1);
    return path;
}

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '\\' || path.back() == ':');
}

bool NotEndsWithSeparator(const std::string& path)
{
    return !EndsWithSeparator(path);
}

std::string FileNamePart(const std::string& path, bool withExtension)
{
    // The colon counts only when there is no backslash, which covers "C:b.txt". A path ending in a
    // backslash has an empty name part.
    size_t pos = path.rfind('\\');
    if (pos == std::string::npos)
        pos = path.rfind(':');
    std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
    return withExtension ? name : ChangeExtension(name, std::string());
}

namespace {

// The dot that starts the extension of the last component, or npos.
size_t ExtensionDot(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const size_t slash = path.rfind('\\');
    // A dot before the last backslash belongs to a directory name: "C:\v1.2\read" has no
    // extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

}  // namespace

std::string ExtensionOf(const std::string& path, bool withDot)
{
    const size_t dot = ExtensionDot(path);
    if (dot == std::string::npos)
        return std::string();
    return path.substr(withDot ? dot : dot + 1);
}

// Replaces from the last dot of the last component, or appends when there is none. An ext of "" or
// "." removes the extension, and a missing dot is supplied: "a.tar.gz" with "zip" gives
// "a.tar.zip". A trailing backslash is dropped, so "C:\dir\" with "bak" gives "C:\dir.bak".
std::string ChangeExtension(const std::string& path, const std::string& ext)
{
    std::string p = RemoveBackslash(path);
    std::string e = ext == "." ? std::string() : ext;
    if (!e.empty() && e[0] != '.')
        e.insert(0, 1, '.');
    const size_t dot = ExtensionDot(p);
    if (dot != std::string::npos)
        p.erase(dot);
    return p + e;
}

// Cuts at the last backslash, so a path ending in one counts as the directory itself: "C:\a\"
// stays "C:\a\", while "C:\a" gives "C:\". Unless raw is set, a relative path is made full first,
// which can raise 714 or 705; raw works on the text alone and answers "." when no separator is
// present.
std::string DirectoryPart(const std::string& path, bool withBackslash, bool raw)
{
    std::string p = path;
    if (!raw && IsRelativePath(path, true))
        p = GetFullPath(path, true);
    size_t pos = p.rfind('\\');
    if (pos == std::string::npos)
        pos = p.rfind(':');
    if (pos != std::string::npos)
        return p.substr(0, withBackslash ? pos + 1 : pos);
    std::string dir = raw ? std::string(".") : CurrentDirectory(true);
    return withBackslash ? AddBackslash(dir) : RemoveBackslash(dir);
}

bool IsAbsolutePath(const std::string& path, bool throwOnError)
{
    // A colon is accepted only as the second character, and then the path counts as absolute even
    // without a backslash after it ("C:x"). Without a colon only a leading double backslash is
    // absolute, so "\x" is relative. With throwOnError off, a misplaced colon makes IsRelativePath
    // answer true.
    const size_t colon = path.find(':');
    if (colon == std::string::npos)
        return path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    if (colon == 1)
        return true;
    if (throwOnError)
        ThrowFile(714, path);
    return false;
}

bool IsRelativePath(const std::string& path, bool throwOnError)
{
    return !IsAbsolutePath(path, throwOnError);
}

bool IsSubPath(const std::string& parent, const std::string& child)
{
    const std::string p = GetFullPath(parent, false);
    const std::string c = GetFullPath(child, false);
    // Equal paths are not sub-paths. The size test also guarantees that c[p.size()] below exists.
    if (p.empty() || c.size() <= p.size() || c.compare(0, p.size(), p) != 0)
        return false;
    // The common prefix has to end at a component boundary: "C:\ab" starts with "C:\a" but has 'b'
    // where a backslash is needed. A parent such as "C:\" brings its own backslash.
    return p.back() == '\\' || c[p.size()] == '\\';
}

std::string ResolvePath(const std::string& base, const std::string& path)
{
    // The disk decides whether base is a directory. One that does not exist is treated as a file
    // and loses its last component: base "C:\w\main.txt" and path "inc\a.h" give "C:\w\inc\a.h".
    const std::string b = IsDirectory(base) ? base : DirectoryPart(base, true, false);
    if (IsRelativePath(path, true) && !b.empty())
        return RemoveBackslash(b) + '\\' + path;
    return path;
}

std::string RebasePath(const std::string& base, const std::string& newBase, const std::string& path, bool raw)
{
    // All three are cut to their directory with the backslash kept, so "C:\ab\" does not pass as
    // lying under "C:\a\". From base "C:\a\", new base "D:\b\" and path "C:\a\x\f.txt" the result
    // is "D:\b\x\"; the file name is not part of it. The comparison is case-sensitive.
    const std::string b = DirectoryPart(base, true, raw);
    const std::string n = DirectoryPart(newBase, true, raw);
    const std::string p = DirectoryPart(path, true, raw);
    if (p == b)
        return n;
    if (p.size() < b.size() || p.compare(0, b.size(), b) != 0) {
        // Above the base, or beside it: nothing to map it to.
        StrVector args;
        args << b << p;
        throw KorFileExcept(714, args, nullptr);
    }
    return AddBackslash(n + p.substr(b.size()));
}

std::string RebaseDirectoryPath(const std::string& base, const std::string& newBase, const std::string& path,
                                bool raw)
{
    // RebasePath would cut the last component off a base without a trailing backslash, taking
    // "C:\a" as "C:\"; adding one keeps the whole directory.
    return RebasePath(AddBackslash(base), AddBackslash(newBase), path, raw);
}

// Yields one longer prefix per call, with position as the cursor, which starts at 0. For "C:\a\b"
// the backslash after the colon is skipped, so the first call gives "C:\a" and sets position to 5;
// the next finds no backslash and gives "". The last component is therefore never delivered, and
// the caller has to handle the full path itself.
std::string NextPathPrefix(const std::string& path, size_t& position)
{
    size_t i = path.find('\\', position);
    if (i != std::string::npos && i > 0 && path[i - 1] == ':')
        i = path.find('\\', i + 1);
    if (i == std::string::npos)
        return std::string();
    position = i + 1;
    return path.substr(0, i);
}

std::string GetFullPath(const std::string& path, bool throwOnError)
{
    char* filePart = nullptr;
    // A call without a buffer answers the size needed, terminator included. The path need not
    // exist, since GetFullPathNameA works on the text and the current directory only.
    const uint32_t n = winapi::GetFullPathNameA(path.c_str(), 0, nullptr, &filePart);
    if (n == 0) {
        if (throwOnError)
            ThrowFile(705, path);
        return path;
    }
    std::vector<char> buffer(n + 1, '\0');
    winapi::GetFullPathNameA(path.c_str(), n, buffer.data(), &filePart);
    return std::string(buffer.data(), strnlen(buffer.data(), n));
}

std::string CurrentDirectory(bool throwOnError)
{
    const uint32_t n = winapi::GetCurrentDirectoryA(0, nullptr);
    if (n != 0) {
        std::vector<char> buffer(n + 1, '\0');
        // A failure of this second call falls through to the same error handling as a failure of
        // the first.
        if (winapi::GetCurrentDirectoryA(n + 1, buffer.data()) != 0)
            return std::string(buffer.data(), strnlen(buffer.data(), n + 1));
    }
    if (throwOnError)
        ThrowSys(winapi::GetLastError(), __LINE__);
    return std::string();
}

std::string ChangeCurrentDirectory(const std::string& path, bool throwOnError)
{
    // Read before the change so that the caller can restore it. With throwOnError set, a failure
    // here leaves the directory unchanged.
    const std::string previous = CurrentDirectory(throwOnError);
    if (!winapi::SetCurrentDirectoryA(path.c_str()) && throwOnError)
        ThrowSys(winapi::GetLastError(), __LINE__);
    return previous;
}

FileAttr GetAttributes(const std::string& path, bool throwOnError)
{
    const uint32_t win32 = winapi::GetFileAttributesA(path.c_str());
    if (win32 == kInvalidAttributes) {
        if (throwOnError)
            ThrowSys(winapi::GetLastError(), __LINE__);
        // 0 could not serve as the failure value, because it is the valid mask of an entry with
        // none of the five flags.
        return kFileAttrInvalid;
    }
    return Win32ToFileAttr(win32);
}

// Reads the mask, changes only the given bits and writes it back. The result is the mask from
// before, so it can be used to restore: clearing read-only on 20 writes 16 and returns 20. Success
// must be tested against kFileAttrInvalid, as 0 is a valid old mask.
FileAttr SetAttribute(const std::string& path, FileAttr bits, bool set, bool throwOnError)
{
    const FileAttr old = GetAttributes(path, throwOnError);
    if (old == kFileAttrInvalid)
        return kFileAttrInvalid;
    const FileAttr now = set ? (old | bits) : (old & ~bits);
    if (!winapi::SetFileAttributesA(path.c_str(), FileAttrToWin32(now))) {
        if (throwOnError)
            ThrowSys(winapi::GetLastError(), __LINE__);
        return kFileAttrInvalid;
    }
    return old;
}

bool HasAttribute(const std::string& path, FileAttr bits)
{
    const FileAttr attr = GetAttributes(path, false);
    // kFileAttrInvalid contains all five flags, so without the first test a missing path would
    // pass as a read-only directory. One matching bit is enough.
    return attr != kFileAttrInvalid && (attr & bits) != 0;
}

bool IsReadOnly(const std::string& path)
{
    return HasAttribute(path, kFileAttrReadOnly);
}

bool IsDirectory(const std::string& path)
{
    return HasAttribute(path, kFileAttrDirectory);
}

bool IsFile(const std::string& path)
{
    return !IsDirectory(path);
}

// Answers true for directories as well, which MakeDirectories relies on when it skips levels
// already present.
bool FileExists(const std::string& path, bool throwOnError)
{
    winapi::WIN32_FIND_DATAA data;
    if (FindEntry(path, data))
        return true;
    if (throwOnError)
        ThrowFile(705, RemoveBackslash(path));
    return false;
}

bool DirectoryExists(const std::string& path, bool throwOnError)
{
    winapi::WIN32_FIND_DATAA data;
    if (FindEntry(path, data) && (Win32ToFileAttr(data.dwFileAttributes) & kFileAttrDirectory))
        return true;
    if (throwOnError)
        ThrowFile(705, path);
    return false;
}

// Creates one level only; the parent must exist, and an existing directory counts as a failure.
bool MakeDirectory(const std::string& path, bool throwOnError)
{
    if (winapi::CreateDirectoryA(path.c_str(), nullptr))
        return true;
    if (throwOnError)
        ThrowSys(winapi::GetLastError(), __LINE__, &path);
    return false;
}

bool MakeDirectories(const std::string& path, bool throwOnError)
{
    if (path.empty())
        return false;
    const std::string p = RemoveBackslash(path);
    // Any existing entry of that name ends the work with success, be it a directory or a file.
    if (FileExists(p, false))
        return true;
    std::string creating;
    try {
        bool ok = true;
        size_t position = 0;
        // Creates the missing parents from the top down: for "C:\a\b\c" first "C:\a", then
        // "C:\a\b". The full path follows after the loop, since NextPathPrefix does not deliver
        // it. Levels already created stay when a later one fails.
        while (ok) {
            std::string prefix = NextPathPrefix(p, position);
            if (prefix.empty())
                break;
            if (!FileExists(prefix, false)) {
                // Remembered so that the 709 error can name the level that failed and not just the
                // path asked for.
                creating = prefix;
                ok = MakeDirectory(prefix, throwOnError);
            }
        }
        if (ok) {
            creating = p;
            ok = MakeDirectory(p, throwOnError);
        }
        return ok;
    } catch (const KorExceptSys& e) {
        StrVector args;
        args << creating << e.what();
        throw KorFileExcept(709, args, nullptr);
    }
}

FileInfoRec::FileInfoRec() : date(lastWrite) {}

// The implicit copy would bind date to the other record's lastWrite and dangle once that record is
// gone.
FileInfoRec::FileInfoRec(const FileInfoRec& other) : date(lastWrite)
{
    *this = other;
}

// Needed because the reference member rules out an implicit assignment. date is left out, as
// assigning it would write to lastWrite. A new field must be added here, and the copy constructor
// then carries it too.
FileInfoRec& FileInfoRec::operator=(const FileInfoRec& other)
{
    name = other.name;
    fullPath = other.fullPath;
    lastWrite = other.lastWrite;
    creation = other.creation;
    lastAccess = other.lastAccess;
    size = other.size;
    attributes = other.attributes;
    return *this;
}

// The record keeps UTC, so the parts go in and out as UTC: a local conversion
// here would take the bias of today, not of the file's date.
korDate::KorDateTime FileTimeToDateTime(const winapi::FILETIME& time)
{
    winapi::SYSTEMTIME st;
    if (!winapi::FileTimeToSystemTime(&time, &st))
        ThrowSys(winapi::GetLastError(), __LINE__);
    return korDate::KorDateTime(static_cast<int16_t>(st.wYear), static_cast<int16_t>(st.wMonth),
                                static_cast<int16_t>(st.wDay), static_cast<int16_t>(st.wHour),
                                static_cast<int16_t>(st.wMinute), static_cast<int16_t>(st.wSecond), false);
}

winapi::FILETIME DateTimeToFileTime(const korDate::KorDateTime& value)
{
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    value.GetDateTime(year, month, day, hour, minute, second, false);
    // Zeroed so that the milliseconds, which are not set below, go in as 0. SystemTimeToFileTime
    // ignores the day of the week.
    winapi::SYSTEMTIME st{};
    st.wYear = static_cast<winapi::WORD>(year);
    st.wMonth = static_cast<winapi::WORD>(month);
    st.wDay = static_cast<winapi::WORD>(day);
    st.wHour = static_cast<winapi::WORD>(hour);
    st.wMinute = static_cast<winapi::WORD>(minute);
    st.wSecond = static_cast<winapi::WORD>(second);
    winapi::FILETIME ft{};
    if (!winapi::SystemTimeToFileTime(&st, &ft))
        ThrowSys(winapi::GetLastError(), __LINE__);
    return ft;
}

FileInfoRec MakeFileInfo(const std::string& directory, const winapi::WIN32_FIND_DATAA& data)
{
    FileInfoRec r;
    r.name = data.cFileName;
    // Plain concatenation, so directory must already end in a separator.
    r.fullPath = directory + data.cFileName;
    r.lastWrite = FileTimeToDateTime(data.ftLastWriteTime);
    r.creation = FileTimeToDateTime(data.ftCreationTime);
    r.lastAccess = FileTimeToDateTime(data.ftLastAccessTime);
    r.size = koLongLong(data.nFileSizeLow, data.nFileSizeHigh);
    r.attributes = Win32ToFileAttr(data.dwFileAttributes);
    return r;
}

bool GetFileInfo(const std::string& path, FileInfoRec& out)
{
    // Taken off before DirectoryPart sees it: "C:\w\" must give directory "C:\" and name "w", not
    // "C:\w\" as its own parent.
    const std::string p = RemoveBackslash(path);
    winapi::WIN32_FIND_DATAA data;
    if (!FindEntry(p, data))
        return false;
    // The directory is made full, so a relative path still yields an absolute fullPath. The name
    // is the one found on disk, which may differ in case from the one asked for.
    out = MakeFileInfo(DirectoryPart(p, true, false), data);
    return true;
}

std::string FileNameOf(const std::string& path, bool withExtension)
{
    // A path that does not exist still yields its last component; only a trailing separator or an
    // existing directory gives "".
    if (NotEndsWithSeparator(path) && !DirectoryExists(path, false))
        return FileNamePart(path, withExtension);
    return std::string();
}

std::string DirectoryOf(const std::string& path, bool withBackslash, bool raw)
{
    // A path ending in a separator is taken as a directory without asking the disk. For
    // directories withBackslash has no effect: the text is returned as given, or made full when
    // relative and raw is off.
    if (NotEndsWithSeparator(path) && !DirectoryExists(path, false)) {
        std::string d = DirectoryPart(path, withBackslash, raw);
        return DirectoryExists(d, false) ? d : std::string();
    }
    if (!raw && IsRelativePath(path, true))
        return GetFullPath(path, true);
    return path;
}

namespace {

// Calls f for every entry the pattern finds; false when it finds none.
template <class F>
bool ForEachEntry(const std::string& pattern, F f)
{
    winapi::WIN32_FIND_DATAA data;
    winapi::HANDLE h = winapi::FindFirstFileA(pattern.c_str(), &data);
    if (h == winapi::INVALID_HANDLE_VALUE)
        return false;
    // The search handle is closed also when a record cannot be built.
    struct Closer {
        winapi::HANDLE h;
        ~Closer() { winapi::FindClose(h); }
    } closer{h};
    // FindFirstFileA has already filled data, so f runs before the first FindNextFileA; asking for
    // the next entry first would lose one.
    do
        f(data);
    while (winapi::FindNextFileA(h, &data));
    return true;
}

bool IsDirectoryEntry(const winapi::WIN32_FIND_DATAA& data)
{
    return (data.dwFileAttributes & winapi::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool ListFiles(const std::string& directory, const std::string& mask, FileInfoList& records, bool recursive,
               bool withDirectories)
{
    if (directory.empty())
        return false;
    const std::string d = AddBackslash(directory);
    bool found = ForEachEntry(d + mask, [&](const winapi::WIN32_FIND_DATAA& data) {
        if (!IsDirectoryEntry(data))
            records.push_back(MakeFileInfo(d, data));
        else if (withDirectories && IsNotDotEntry(data.cFileName))
            records.push_back(MakeFileInfo(d, data));
    });
    // A mask may hit only directories that were skipped, so a match alone does not count. The test
    // looks at the whole list, which means entries from before the call count too.
    found = found && !records.empty();
    if (recursive) {
        FileInfoList subdirectories;
        // Collected in a list of its own with "*.*", so that mask limits the files but not the
        // descent. The search is closed before the recursion starts, so no handle stays open per
        // level.
        ListDirectories(d, "*.*", subdirectories);
        // The call stands before "|| found" on purpose: the other way round, a first success would
        // short-circuit and leave the remaining subdirectories unvisited.
        for (const FileInfoRec& sub : subdirectories)
            found = ListFiles(d + sub.name + '\\', mask, records, recursive, withDirectories) || found;
    }
    return found;
}

bool ListFiles(const std::string& directory, const std::string& mask, FileInfoList& records, bool recursive)
{
    return ListFiles(directory, mask, records, recursive, false);
}

// True means that the pattern matched something, even if nothing was appended because the matches
// were files or dot entries. ListFiles is stricter here.
bool ListDirectories(const std::string& directory, const std::string& mask, FileInfoList& records)
{
    if (directory.empty())
        return false;
    const std::string d = AddBackslash(directory);
    return ForEachEntry(d + mask, [&](const winapi::WIN32_FIND_DATAA& data) {
        if (IsDirectoryEntry(data) && IsNotDotEntry(data.cFileName))
            records.push_back(MakeFileInfo(d, data));
    });
}

bool ListNames(const char* pattern, PathList& names)
{
    return ForEachEntry(pattern ? pattern : "",
                        [&](const winapi::WIN32_FIND_DATAA& data) { names.push_back(data.cFileName); });
}

bool ListFilePaths(const std::string& directory, const std::string& mask, PathList& paths, bool recursive)
{
    // A fresh list makes the result depend on this listing alone, whatever paths already holds.
    FileInfoList records;
    const bool found = ListFiles(directory, mask, records, recursive, false);
    for (const FileInfoRec& r : records)
        paths.push_back(r.fullPath);
    return found;
}

bool ListDirectoryPaths(const std::string& directory, const std::string& mask, PathList& paths)
{
    FileInfoList records;
    const bool found = ListDirectories(directory, mask, records);
    for (const FileInfoRec& r : records)
        paths.push_back(r.fullPath);
    return found;
}

bool IsNotDotEntry(const std::string& name)
{
    // Full paths are accepted too: "C:\a\.." is cut to "..". Without this filter the recursion in
    // ListFiles would enter "." again and again.
    const std::string n = FileNamePart(name, true);
    return n != "." && n != "..";
}

koLongLong TotalSize(const FileInfoList& records)
{
    koLongLong total(0u);
    for (const FileInfoRec& r : records)
        total += r.size;
    return total;
}

koLongLong DirectorySize(const std::string& directory, bool recursive)
{
    FileInfoList records;
    // The result is not needed: an empty or unreadable directory leaves no records and adds up to
    // 0. Sizes are file lengths, not the space taken on disk.
    ListFiles(directory, "*.*", records, recursive, false);
    return TotalSize(records);
}

bool FilesExistIn(const PathList& paths, const std::string& directory, const std::string& newExtension, bool all,
                  std::string* firstFound)
{
    const std::string d = AddBackslash(directory);
    for (const std::string& path : paths) {
        // Only the name is kept from path: "C:\in\a.txt" with directory "D:\out" and extension
        // "bak" is looked up as "D:\out\a.bak".
        std::string candidate = d + FileNamePart(path, true);
        if (!newExtension.empty())
            candidate = ChangeExtension(candidate, newExtension);
        const bool exists = FileExists(candidate, false);
        if (all && !exists)
            return false;
        if (!all && exists) {
            if (firstFound)
                *firstFound = candidate;
            return true;
        }
    }
    // Reaching the end means nothing was missing in the all mode and nothing was found in the any
    // mode. An empty list therefore answers true for all and false for any, and firstFound stays
    // untouched.
    return all;
}

bool FilesExistIn(const FileInfoList& records, const std::string& directory, const std::string& newExtension,
                  bool all, std::string* firstFound)
{
    PathList paths;
    for (const FileInfoRec& r : records)
        paths.push_back(r.fullPath);
    return FilesExistIn(paths, directory, newExtension, all, firstFound);
}

}  // namespace korutils
