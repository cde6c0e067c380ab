/*
 * Copies, moves and erases single files, masked sets of files and directory trees. The single-file
 * functions deal with an existing target according to mode, refusing when it is the source itself
 * or the source is missing, and then call Windows once. TransferFiles serves CopyFiles and
 * MoveFiles: it lists, checks and plans all targets before it touches the disk, then carries on
 * past single failures. TransferDirectory puts a tree below the destination through these two,
 * while EraseFiles and EraseDirectory call each other to take a tree down. Failed space and
 * existence checks throw even where throwOnError is false.
 */
#include <set>
#include <tuple>

#include <winapi/file.h>
#include <winapi/kernel.h>

#include "KorContainers.h"
#include "KorExcept.h"
#include "KorFileUtils.h"

namespace korutils {

namespace {

constexpr const char* kSourcePath = "GenModules\\KorUtils\\File";
constexpr uint32_t kSharingViolation = 32;

[[noreturn]] void ThrowSys(uint32_t code, int line, const std::string& source, const std::string& target)
{
    throw KorExceptSys(static_cast<int32_t>(code), SourceLocation(kSourcePath, "NULL", line),
                       StrVector() << source << target, nullptr);
}

[[noreturn]] void ThrowFile(int code, const std::string& path)
{
    throw KorFileExcept(code, StrVector() << path, nullptr);
}

bool Replaces(int mode)
{
    return mode == kReplaceTarget || mode == kReplaceReadOnlyTarget;
}

struct FileIdentity {
    uint32_t volume = 0, high = 0, low = 0;
    // Orders identities for the std::set below and gives IsSameFile its equality test: equal when
    // neither is less.
    bool operator<(const FileIdentity& o) const
    {
        return std::tie(volume, high, low) < std::tie(o.volume, o.high, o.low);
    }
};

// Opened for no access and every sharing, so no open handle stands in the way.
bool Identify(const std::string& path, FileIdentity& id)
{
    // The flags lack the one Windows demands for opening a directory, so a directory fails here;
    // that is why Unidentified and IsSameFile look at whether the entry is a directory afterwards.
    winapi::HANDLE h = winapi::CreateFileA(path.c_str(), 0,
                                           winapi::FILE_SHARE_READ | winapi::FILE_SHARE_WRITE |
                                               winapi::FILE_SHARE_DELETE,
                                           nullptr, winapi::OPEN_EXISTING, 0, nullptr);
    if (h == winapi::INVALID_HANDLE_VALUE)
        return false;
    winapi::BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = winapi::GetFileInformationByHandle(h, &info) != 0;
    winapi::CloseHandle(h);
    // Volume serial and file index are shared by the hard links of one file, which comparing path
    // texts cannot show.
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

// Identify failed on an existing entry that is not a directory (a dangling
// link counts as nothing there).
bool Unidentified(const std::string& path)
{
    // Reads the error Identify left, so it has to be called right after it, before another Windows
    // call can replace the code. Codes 2 and 3, file and path not found, mean there is no file to
    // protect.
    const uint32_t code = winapi::GetLastError();
    if (code == 2 || code == 3)
        return false;
    FileInfoRec info;
    return GetFileInfo(path, info) && !(info.attributes & kFileAttrDirectory);
}

// The target of a single-file operation is the source itself: refuse before
// anything is deleted.
bool RefuseSameFile(const std::string& source, const std::string& target, bool throwOnError)
{
    if (!IsSameFile(source, target))
        return false;
    if (throwOnError)
        ThrowSys(kSharingViolation, __LINE__, source, target);
    return true;
}

// Nothing to move or copy: an existing target is not deleted for it.
bool RefuseMissingSource(const std::string& source, const std::string& target, bool throwOnError)
{
    if (FileExists(source, false))
        return false;
    if (throwOnError)
        ThrowSys(2, __LINE__, source, target);
    return true;
}

std::string TargetIn(const std::string& directory, const std::string& name, const std::string& newExtension)
{
    std::string target = AddBackslash(directory) + name;
    if (!newExtension.empty())
        target = ChangeExtension(target, newExtension);
    return target;
}

// Clears an existing target of MoveFileInto, CopyFileInto and CopyFileAs: false
// when it stays (modes 0 and 1, or the source itself); a failed delete raises 708.
bool ClearTarget(const std::string& source, const std::string& target, int mode, bool throwOnError)
{
    if (!FileExists(target, false))
        return true;
    // The order counts: a mode that keeps targets answers false without a throw, and both refusals
    // come before EraseFile, so the target is deleted only for a present and different source.
    if (!Replaces(mode) || RefuseSameFile(source, target, throwOnError) ||
        RefuseMissingSource(source, target, throwOnError))
        return false;
    return EraseFile(target, mode == kReplaceReadOnlyTarget, true);
}

bool Copy(const std::string& source, const std::string& target, bool throwOnError)
{
    if (winapi::CopyFileA(source.c_str(), target.c_str(), 0))
        return true;
    if (throwOnError)
        ThrowSys(winapi::GetLastError(), __LINE__, source, target);
    return false;
}

}  // namespace

bool IsSameFile(const std::string& first, const std::string& second)
{
    // Equal full paths settle it without opening a file; otherwise the identities decide, which
    // also catches hard links and other spellings.
    if (GetFullPath(first, false) == GetFullPath(second, false))
        return true;
    // An existing file that cannot be opened may still be the other one under
    // another name: deleting either could lose it.
    FileIdentity a, b;
    // When first exists but gives no identity, true is the cautious answer if second is an
    // existing file: callers then refuse instead of deleting.
    if (!Identify(first, a))
        return Unidentified(first) && FileExists(second, false) && !IsDirectory(second);
    if (!Identify(second, b))
        return Unidentified(second);
    return !(a < b) && !(b < a);
}

bool MoveOneFile(const std::string& source, const std::string& target, int mode, bool throwOnError)
{
    // MoveFileA fails on an existing target, hence the delete first. A failed delete obeys
    // throwOnError here, whereas ClearTarget raises 708 regardless.
    if (FileExists(target, false)) {
        if (!Replaces(mode) || RefuseSameFile(source, target, throwOnError) ||
            RefuseMissingSource(source, target, throwOnError))
            return false;
        if (!EraseFile(target, mode == kReplaceReadOnlyTarget, throwOnError))
            return false;
    }
    if (winapi::MoveFileA(source.c_str(), target.c_str()))
        return true;
    if (throwOnError)
        ThrowSys(winapi::GetLastError(), __LINE__, source, target);
    return false;
}

bool MoveFileInto(const std::string& source, const std::string& directory, const std::string& newExtension,
                  int mode, bool throwOnError)
{
    const std::string target = TargetIn(directory, FileNamePart(source, true), newExtension);
    if (!ClearTarget(source, target, mode, throwOnError))
        return false;
    return MoveOneFile(source, target, mode, throwOnError);
}

bool CopyFileInto(const std::string& source, const std::string& directory, const std::string& newExtension,
                  int mode, bool throwOnError)
{
    const std::string target = TargetIn(directory, FileNamePart(source, true), newExtension);
    if (!ClearTarget(source, target, mode, throwOnError))
        return false;
    return Copy(source, target, throwOnError);
}

bool CopyFileAs(const std::string& source, const std::string& directory, const std::string& newName, int mode,
                bool throwOnError)
{
    const std::string target = AddBackslash(directory) + newName;
    if (!ClearTarget(source, target, mode, throwOnError))
        return false;
    return Copy(source, target, throwOnError);
}

bool MoveFileChecked(const std::string& source, const std::string& target, int mode, bool throwOnError)
{
    // Raises its findings whatever throwOnError says, which governs the move alone. The full size
    // must be free at the destination even for a move within one volume.
    CheckCopyPossible(source, target, false);
    return MoveOneFile(source, target, mode, throwOnError);
}

namespace {

// The checks of the ...Checked forms: space and writability first, then 712.
void CheckOneFile(const std::string& s, const std::string& d)
{
    // A source directory goes through the space and write checks and is refused only afterwards,
    // so a missing source gives 705 and a full destination 706 before 712 can arise.
    CheckCopyPossible(s, d, false);
    if (IsDirectory(s))
        ThrowFile(712, s);
}

}  // namespace

bool MoveFileIntoChecked(const std::string& source, const std::string& directory, const std::string& newExtension,
                         int mode, bool throwOnError)
{
    // The added backslash marks the last name as a directory; CheckCopyPossible takes the
    // directory part of its destination and would otherwise test the parent.
    const std::string s = RemoveBackslash(source), d = AddBackslash(directory);
    CheckOneFile(s, d);
    return MoveFileInto(s, d, newExtension, mode, throwOnError);
}

bool CopyFileIntoChecked(const std::string& source, const std::string& directory, const std::string& newExtension,
                         int mode, bool throwOnError)
{
    const std::string s = RemoveBackslash(source), d = AddBackslash(directory);
    CheckOneFile(s, d);
    return CopyFileInto(s, d, newExtension, mode, throwOnError);
}

bool CopyFileAsChecked(const std::string& source, const std::string& directory, const std::string& newName,
                       int mode, bool throwOnError)
{
    const std::string s = RemoveBackslash(source), d = AddBackslash(directory);
    CheckOneFile(s, d);
    return CopyFileAs(s, d, newName, mode, throwOnError);
}

namespace {

struct Planned {
    std::string source, directory, target;
};

// Copies or moves every file of the listing to its place under the destination,
// after every check; false when any of them failed.
bool TransferFiles(const std::string& sourceDirectory, const std::string& destinationDirectory,
                   const std::string& mask, const std::string& newExtension, int mode, bool recursive, bool move)
{
    const std::string dest = AddBackslash(destinationDirectory);
    FileInfoList records;
    if (!ListFiles(sourceDirectory, mask, records, recursive, false))
        return false;
    CheckCopyPossible(records, dest);

    // Where each file goes: below dest as it lay below the source.
    const std::string base = AddBackslash(sourceDirectory);
    std::vector<Planned> plan;
    plan.reserve(records.size());
    for (const FileInfoRec& r : records) {
        Planned p{r.fullPath, dest, std::string()};
        // With base "C:\src\" and dest "D:\out\", the file "C:\src\a\b.txt" gets the target
        // "D:\out\a\b.txt"; a run that is not recursive puts its files straight into dest.
        if (recursive)
            p.directory = RebasePath(base, dest, DirectoryPart(r.fullPath, true, false), false);
        p.target = TargetIn(p.directory, FileNamePart(r.fullPath, true), newExtension);
        plan.push_back(std::move(p));
    }
    // kKeepTarget is all or nothing: one existing target stops the run with 704 before a file is
    // touched. Another mode that does not replace skips just that file in the loop below.
    if (mode == kKeepTarget)
        for (const Planned& p : plan)
            if (FileExists(p.target, false))
                ThrowFile(704, p.target);

    // A target that is one of the listed sources, or (moving) a file this run
    // has already put there, is never replaced: that would lose a file.
    std::set<std::string> taken;
    // Starts with the source paths; a move adds each target it fills. If "a.txt" and "a.doc" get
    // the same new extension, they share one target, and in a replacing mode the second move is
    // refused instead of deleting the first file, whose source is gone. A copy adds nothing, since
    // its sources remain.
    for (const Planned& p : plan)
        taken.insert(GetFullPath(p.source, false));
    std::set<FileIdentity> sourceIds;
    bool identified = false;
    const auto isTaken = [&](const std::string& target) {
        if (taken.count(GetFullPath(target, false)))
            return true;
        // Identities are collected once, when a target exists whose path is not in the set, so a
        // run into an empty destination opens no source for this. Sources moved by then fail
        // Identify and are left out; the path set covers their targets.
        if (!identified) {
            for (const Planned& p : plan) {
                FileIdentity id;
                if (Identify(p.source, id))
                    sourceIds.insert(id);
            }
            identified = true;
        }
        FileIdentity id;
        return Identify(target, id) && sourceIds.count(id) != 0;
    };

    bool ok = true;
    for (const Planned& p : plan) {
        // Directories are made only here, so failed checks leave no empty ones behind.
        if (recursive)
            MakeDirectories(p.directory, true);
        if (FileExists(p.target, false)) {
            if (!Replaces(mode))
                continue;  // kept by design
            if (IsSameFile(p.source, p.target) || isTaken(p.target)) {
                ok = false;
                continue;
            }
            // A failed delete raises 708 in a move and ends the run, but in a copy only turns the
            // result false.
            if (!EraseFile(p.target, mode == kReplaceReadOnlyTarget, move)) {
                ok = false;
                continue;
            }
        }
        const bool done = move ? winapi::MoveFileA(p.source.c_str(), p.target.c_str()) != 0
                               : winapi::CopyFileA(p.source.c_str(), p.target.c_str(), 0) != 0;
        if (done && move)
            taken.insert(GetFullPath(p.target, false));
        ok = done && ok;
    }
    return ok;
}

// Removes the empty directories of a tree, deepest first; never a file.
void RemoveEmptyDirectories(const std::string& directory)
{
    FileInfoList subdirectories;
    ListDirectories(directory, "*.*", subdirectories);
    // Children go first, since a directory holding only empty directories becomes empty, and
    // removable, through this loop.
    for (const FileInfoRec& sub : subdirectories)
        RemoveEmptyDirectories(sub.fullPath);
    FileInfoList entries;
    if (!ListFiles(directory, "*.*", entries, false, true))
        EraseDirectory(directory, false, true, true);
}

bool TransferDirectory(const std::string& sourceDirectory, const std::string& destinationDirectory, bool recursive,
                       int mode, bool move)
{
    std::string d = AddBackslash(destinationDirectory);
    const std::string s = AddBackslash(sourceDirectory);
    // Runs before MakeDirectories, so the destination itself must already exist and be writable.
    // The size counted here is not recursive; TransferFiles weighs its whole listing later.
    CheckCopyPossible(s, d, false);
    FileInfoRec info;
    if (!GetFileInfo(s, info) || !(info.attributes & kFileAttrDirectory))
        ThrowFile(711, s);
    // Appends the source's own name: "C:\work\src\" sent to "D:\out\" becomes "D:\out\src\".
    d = RebasePath(DirectoryPart(RemoveBackslash(s), true, false), d, s, false);
    // A directory cannot be moved into itself.
    if (move && (GetFullPath(d, false) == GetFullPath(s, false) || IsSubPath(s, d)))
        return false;
    MakeDirectories(d, true);
    if (!move)
        return CopyFiles(s, d, "*.*", std::string(), mode, recursive);
    if (!MoveFiles(s, d, "*.*", std::string(), mode, recursive))
        return false;
    RemoveEmptyDirectories(RemoveBackslash(s));
    // Files skipped under a keeping mode do not fail MoveFiles but hold their directories in
    // place, so the result depends on whether the source is really gone.
    return !FileExists(s, false);
}

}  // namespace

bool CopyFiles(const std::string& sourceDirectory, const std::string& destinationDirectory, const std::string& mask,
               const std::string& newExtension, int mode, bool recursive)
{
    return TransferFiles(sourceDirectory, destinationDirectory, mask, newExtension, mode, recursive, false);
}

bool MoveFiles(const std::string& sourceDirectory, const std::string& destinationDirectory, const std::string& mask,
               const std::string& newExtension, int mode, bool recursive)
{
    return TransferFiles(sourceDirectory, destinationDirectory, mask, newExtension, mode, recursive, true);
}

bool CopyDirectory(const std::string& sourceDirectory, const std::string& destinationDirectory, bool recursive,
                   int mode)
{
    return TransferDirectory(sourceDirectory, destinationDirectory, recursive, mode, false);
}

bool MoveDirectory(const std::string& sourceDirectory, const std::string& destinationDirectory, bool recursive,
                   int mode)
{
    return TransferDirectory(sourceDirectory, destinationDirectory, recursive, mode, true);
}

bool EraseFiles(const std::string& directory, const std::string& mask, bool clearReadOnly, bool recursive)
{
    CheckSourceExists(directory);
    FileInfoList records;
    if (!ListFiles(directory, mask, records, false, true))
        return true;
    bool ok = true;
    for (auto r = records.begin(); ok && r != records.end(); ++r) {
        if (r->attributes & kFileAttrReadOnly) {
            // Thrown although the function has no throwOnError: a read-only entry without
            // clearReadOnly ends the run, and entries erased before it stay erased.
            if (!clearReadOnly)
                ThrowFile(708, r->fullPath);
            SetAttribute(r->fullPath, kFileAttrReadOnly, false, false);
        }
        // Subdirectories stay without recursive and do not count as failure. With it,
        // EraseDirectory empties them using "*.*", so the mask selects entries at the top level
        // only.
        if (!(r->attributes & kFileAttrDirectory))
            ok = winapi::DeleteFileA(r->fullPath.c_str()) != 0;
        else if (recursive)
            ok = EraseDirectory(r->fullPath, recursive, clearReadOnly, true);
    }
    return ok;
}

bool EraseDirectory(const std::string& directory, bool recursive, bool clearReadOnly, bool throwOnError)
{
    bool ok = true;
    const std::string p = RemoveBackslash(directory);
    // A link to a directory is removed as a link: what it points to is never listed.
    FileInfoRec info;
    const bool linked = GetFileInfo(p, info) && !(info.attributes & kFileAttrDirectory);
    FileInfoList entries;
    // A directory with entries needs recursive; otherwise ok turns false and RemoveDirectoryA,
    // which takes only empty directories, is not tried.
    if (!linked && ListFiles(p, "*.*", entries, false, true))
        ok = recursive && EraseFiles(p, "*.*", clearReadOnly, true);
    if (ok) {
        if (clearReadOnly)
            SetAttribute(p, kFileAttrReadOnly, false, false);
        ok = winapi::RemoveDirectoryA(p.c_str()) != 0;
    }
    if (!ok && throwOnError)
        ThrowFile(710, p);
    return ok;
}

bool EraseDirectoryTree(const std::string& directory, bool recursive, bool clearReadOnly, bool throwOnError)
{
    const std::string p = RemoveBackslash(directory);
    // Reports a missing path as 705, where EraseDirectory alone would give 710 or false.
    CheckSourceExists(p);
    const bool ok = EraseDirectory(p, recursive, clearReadOnly, throwOnError);
    if (!ok && throwOnError)
        ThrowFile(710, p);
    return ok;
}

}  // namespace korutils
