/*
 * Answers, before files are copied or moved, whether the source exists, the destination can be
 * written and its free space is enough; it also erases files and makes temporary names. Both
 * CheckCopyPossible forms work out the bytes needed and hand them to CheckDestination, which
 * probes the directory by creating and deleting a file and then compares sizes. A failed check
 * raises a KorFileExcept: 705 for the source, 707 for writability, 706 for space.
 */
#include <algorithm>
#include <vector>

#include <winapi/file.h>
#include <winapi/kernel.h>

#include "File.h"
#include "KorContainers.h"
#include "KorExcept.h"
#include "KorFileUtils.h"
#include "KorFormat.h"

namespace korutils {

namespace {

constexpr const char* kSourcePath = "GenModules\\KorUtils\\File";
constexpr const char* kTestName = "korWTest.tmp";
constexpr uint32_t kFileExists = 80;

[[noreturn]] void ThrowSys(uint32_t code, int line)
{
    throw KorExceptSys(static_cast<int32_t>(code), SourceLocation(kSourcePath, "NULL", line), StrVector(), nullptr);
}

[[noreturn]] void ThrowFile(int code, const StrVector& args)
{
    throw KorFileExcept(code, args, nullptr);
}

// Room for any name GetTempFileNameA writes into a directory.
std::vector<char> TempNameBuffer(const std::string& directory, const std::string& prefix)
{
    // The 16 extra characters take the separator, digits, extension and closing zero; 260 is the
    // floor, the usual Windows path limit. A directory of 300 characters with prefix "kor" gets
    // 319.
    return std::vector<char>(std::max<size_t>(directory.size() + prefix.size() + 16, 260), '\0');
}

}  // namespace

bool EraseFile(const std::string& path, bool clearReadOnly, bool throwOnError)
{
    const std::string p = RemoveBackslash(path);
    if (!FileExists(p, false))
        return true;
    if (clearReadOnly)
        SetAttribute(p, kFileAttrReadOnly, false, false);
    if (winapi::DeleteFileA(p.c_str()))
        return true;
    if (throwOnError)
        ThrowFile(708, StrVector() << p);
    return false;
}

std::string TempDirectory(bool throwOnError)
{
    // The first call gives the size with the closing zero, the second the length without it: for
    // "C:\Temp\" n is 9 and got is 8. A result above n means that the path no longer fitted and
    // counts as failure.
    const uint32_t n = winapi::GetTempPathA(0, nullptr);
    std::vector<char> buffer(n + 1, '\0');
    const uint32_t got = n ? winapi::GetTempPathA(n, buffer.data()) : 0;
    if (got >= 1 && got <= n)
        return std::string(buffer.data(), got);
    if (throwOnError)
        ThrowSys(winapi::GetLastError(), __LINE__);
    return std::string();
}

std::string MakeTempFileName(const std::string& prefix, const std::string& newExtension, bool inTempDirectory,
                             bool unique, bool throwOnError)
{
    const std::string dir = inTempDirectory ? TempDirectory(throwOnError) : CurrentDirectory(throwOnError);
    std::vector<char> buffer = TempNameBuffer(dir, prefix);
    std::string name;
    for (;;) {
        // Number 0 makes Windows create the file to claim the name. It is erased again below, so
        // the caller gets a free name, not a file.
        if (!winapi::GetTempFileNameA(dir.c_str(), prefix.c_str(), 0, buffer.data())) {
            // A later pass would only find the same name again.
            if (throwOnError)
                ThrowSys(winapi::GetLastError(), __LINE__);
            return std::string();
        }
        name = buffer.data();
        EraseFile(name, false, false);
        if (!newExtension.empty())
            name = ChangeExtension(name, newExtension);
        // Matters after a change of extension, since Windows tested only the name it made; a taken
        // one starts another pass.
        if (!unique || !FileExists(name, false))
            return name;
    }
}

bool IsWritableDir(const std::string& directory)
{
    const std::string path = AddBackslash(directory) + kTestName;
    {
        // Create-new: an existing file or link of that name is never opened.
        File test;
        if (test.Open(path.c_str(), "w+", false, false)) {
            test.Close(false);
            return EraseFile(path, true, true);
        }
        // Only a taken name leads on to the second probe; other failures, such as denied access or
        // an absent directory, mean not writable.
        if (winapi::GetLastError() != kFileExists && !FileExists(path, false))
            return false;
    }
    // The name is taken: the creation of a fresh name beside it is the test.
    std::vector<char> buffer = TempNameBuffer(directory, "kor");
    if (!winapi::GetTempFileNameA(directory.c_str(), "kor", 0, buffer.data()))
        return false;
    return EraseFile(buffer.data(), true, true);
}

void GetDiskSpace(const std::string& directory, koLongLong* availableToCaller, koLongLong* total,
                  koLongLong* totalFree)
{
    winapi::ULARGE_INTEGER a{}, t{}, f{};
    const bool ok = winapi::GetDiskFreeSpaceExA(AddBackslash(directory).c_str(), &a, &t, &f) != 0;
    const std::pair<koLongLong*, const winapi::ULARGE_INTEGER*> outputs[] = {
        {availableToCaller, &a}, {total, &t}, {totalFree, &f}};
    // Null outputs are skipped and a failed query gives zeros, so CheckDestination then finds no
    // space for a need above 0 bytes.
    for (const auto& [out, value] : outputs) {
        if (!out)
            continue;
        out->low = ok ? value->u.LowPart : 0;
        out->high = ok ? value->u.HighPart : 0;
    }
}

koLongLong GetDiskFreeSpace64(const std::string& directory)
{
    koLongLong free(0u);
    GetDiskSpace(directory, nullptr, nullptr, &free);
    return free;
}

std::string FormatSize(const koLongLong& value)
{
    // Keeps high * 4 from going past maxWord. Each unit of high is 4 Gb and the top two bits of
    // low add 0 to 3: high 1 with low 0x60000000 gives 4 + 1 Gb and 0x20000000 bytes more, thus "5
    // Gb + 524288 Kb". Bytes below a full Kb are dropped.
    if (value.high > (value.maxWord >> 2))
        throw KorExceptBaseArg(12, SourceLocation(kSourcePath, "NULL", __LINE__), StrVector() << value.high << value.low,
                               nullptr);
    const uint32_t g = value.high * 4 + (value.low >> 30);
    const uint32_t k = (value.low & 0x3FFFFFFFu) >> 10;
    std::string text;
    if (g != 0)
        text = Format("%u Gb + ", g);
    return text + Format("%u Kb", k);
}

void CheckSourceExists(const std::string& path)
{
    if (!FileExists(path, false))
        ThrowFile(705, StrVector() << path);
}

namespace {

void CheckDestination(const koLongLong& need, const std::string& dest)
{
    if (!IsWritableDir(dest))
        ThrowFile(707, StrVector() << dest);
    const koLongLong free = GetDiskFreeSpace64(dest);
    if (need > free)
        ThrowFile(706, StrVector() << dest << FormatSize(need) << FormatSize(free));
}

}  // namespace

void CheckCopyPossible(const std::string& source, const std::string& destination, bool recursive)
{
    CheckSourceExists(source);
    FileInfoRec info;
    GetFileInfo(source, info);
    const koLongLong need =
        (info.attributes & kFileAttrDirectory) ? DirectorySize(info.fullPath, recursive) : info.size;
    // Tests the directory that will receive the target, as the target itself need not exist yet.
    CheckDestination(need, DirectoryPart(GetFullPath(destination, true), true, false));
}

void CheckCopyPossible(const FileInfoList& records, const std::string& destination)
{
    CheckDestination(TotalSize(records), DirectoryPart(destination, true, false));
}

}  // namespace korutils
