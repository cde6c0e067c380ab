/*
 * Carries out Windows file calls on Linux. A call first asks the fault plan whether it must fail,
 * then goes to the current service, which is the production one unless another was set. The
 * production service turns Windows names into POSIX paths, makes the system calls and maps errno
 * to a Windows last error. Its handles are invented numbers that key two tables, open files and
 * directory listings, guarded by one mutex. Share modes and range locks between handles are judged
 * from the open-file table, while attributes that Linux lacks live in one extended-attribute byte.
 */
#include "winapi/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "winapi/codepage.h"
#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/fault.h"

namespace winapi {
namespace {

constexpr const char* kAttrName = "user.kor.attrib";
// The bits that may be kept in the stored byte. Hidden is derived from the name and directory from
// the file type, so neither is stored; read-only is stored for directories alone.
constexpr uint8_t kStoredBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// One past the largest offset a signed 64-bit off_t can hold, so the last usable offset is this
// minus one.
constexpr uint64_t kMaxOffset = uint64_t{1} << 63;

bool Faulted(const char* function, const char* path, DWORD& code) { return fault::Hit(function, path, &code); }

bool Faulted(const char* function, HANDLE h, DWORD& code) { return fault::Hit(function, static_cast<const void*>(h), &code); }

BOOL FailB(DWORD code) {
    SetLastError(code);
    return 0;
}

HANDLE FailH(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// The error number is passed in rather than read here, because the mapping may call stat for
// ENOENT and so overwrite errno. Calls that work on a handle pass an empty path.
BOOL FailErrno(int err, const std::string& posix, bool already = false) {
    SetLastError(ErrorFromErrno(err, posix, already));
    return 0;
}

// Keeps a lone "/" intact. Callers that must act on a symbolic link itself need this, since a
// trailing slash makes the system follow the link.
void DropTrailingSlashes(std::string& p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
}

// Purely textual: "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives "." for the current
// directory.
std::string ParentOf(const std::string& posix) {
    std::string p = posix;
    DropTrailingSlashes(p);
    const size_t cut = p.rfind('/');
    if (cut == std::string::npos) return ".";
    if (cut == 0) return "/";
    return p.substr(0, cut);
}

// The last path component without trailing slashes: "/a/b/" gives "b", and "/" gives an empty
// name.
std::string LastName(const std::string& posix) {
    std::string p = posix;
    DropTrailingSlashes(p);
    const size_t cut = p.rfind('/');
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

// A signal can interrupt an open before it completes, so EINTR means try again, not failure.
int OpenRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The stored attribute byte: -1 when the file has none (or the file system keeps no user attributes).
int ReadAttrByte(const char* path, int fd = -1) {
    uint8_t b = 0;
    // A valid descriptor takes precedence over the path. The path form does not follow a symbolic
    // link, and a stored value longer than one byte makes the call fail, which reads as no stored
    // byte.
    const ssize_t n = fd >= 0 ? fgetxattr(fd, kAttrName, &b, 1) : lgetxattr(path, kAttrName, &b, 1);
    return n == 1 ? (b & kStoredBits) : -1;
}

// What a missing byte means: archive set for a file, nothing set for a directory. An ordinary new
// file therefore needs no extended attribute.
uint8_t DefaultAttrByte(bool directory) { return directory ? 0 : FILE_ATTRIBUTE_ARCHIVE; }

// Stores the byte, or removes it when it equals the default. Answers 0 or an errno.
int WriteAttrByte(const char* path, int fd, bool directory, uint8_t byte) {
    byte &= kStoredBits;
    if (!directory) byte &= static_cast<uint8_t>(~FILE_ATTRIBUTE_READONLY);  // read-only of files is the mode
    int rc;
    if (byte == DefaultAttrByte(directory)) {
        // An attribute that is already absent, or a file system that has none, leaves the default
        // in force, so both count as success. Setting defaults thus works where storing any other
        // value would fail.
        rc = fd >= 0 ? fremovexattr(fd, kAttrName) : lremovexattr(path, kAttrName);
        if (rc != 0 && (errno == ENODATA || errno == ENOTSUP)) return 0;
    } else {
        // Flag value 0 lets the call create the attribute or replace an existing one.
        rc = fd >= 0 ? fsetxattr(fd, kAttrName, &byte, 1, 0) : lsetxattr(path, kAttrName, &byte, 1, 0);
    }
    return rc == 0 ? 0 : errno;
}

// Marks a file as changed. A missing byte already means archive, so only a stored byte lacking the
// bit is rewritten. A stored 0 becomes the default, and WriteAttrByte then removes the attribute
// instead of storing it. A failure here is not reported to the caller.
void SetArchive(int fd) {
    const int b = ReadAttrByte(nullptr, fd);
    if (b >= 0 && (b & FILE_ATTRIBUTE_ARCHIVE) == 0)
        WriteAttrByte(nullptr, fd, false, static_cast<uint8_t>(b | FILE_ATTRIBUTE_ARCHIVE));
}

// Read-only has a different source per type: the stored byte for a directory, the owner's write
// bit for a file. A symbolic link is not read-only itself, whatever its target is.
bool FileReadOnly(const struct stat& st, const char* path) {
    if (S_ISDIR(st.st_mode)) {
        const int b = ReadAttrByte(path);
        return b >= 0 && (b & FILE_ATTRIBUTE_READONLY) != 0;
    }
    if (S_ISLNK(st.st_mode)) return false;
    return (st.st_mode & S_IWUSR) == 0;
}

DWORD AttributesOf(const std::string& posix, const struct stat& st) {
    const bool dir = S_ISDIR(st.st_mode);
    // Missing bytes are replaced by the type's default before the bits are read, so a plain file
    // that was never touched reports archive.
    const int stored = ReadAttrByte(posix.c_str());
    const uint8_t byte = stored >= 0 ? static_cast<uint8_t>(stored) : DefaultAttrByte(dir);
    DWORD a = 0;
    if (FileReadOnly(st, posix.c_str())) a |= FILE_ATTRIBUTE_READONLY;
    const std::string name = LastName(posix);
    // Hidden follows the Unix convention of a leading dot. The directory entries "." and ".." are
    // excluded, by length and by name.
    if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
    if (byte & FILE_ATTRIBUTE_SYSTEM) a |= FILE_ATTRIBUTE_SYSTEM;
    if (dir) a |= FILE_ATTRIBUTE_DIRECTORY;
    if (byte & FILE_ATTRIBUTE_ARCHIVE) a |= FILE_ATTRIBUTE_ARCHIVE;
    // The normal attribute stands alone by definition, so it is returned just when no other bit is
    // set, for example for a writable file whose stored byte is 0.
    return a == 0 ? FILE_ATTRIBUTE_NORMAL : a;
}

FILETIME ToFileTime(const struct timespec& ts) {
    // FILETIME counts steps of 100 nanoseconds from 1601, so seconds are scaled by ten million and
    // the constant moves the Unix epoch. A time of 1.5 seconds after 1970 adds 15000000 to it.
    // Results below zero are clamped to 0, as the unsigned target cannot hold them.
    const int64_t t = static_cast<int64_t>(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + int64_t{116444736000000000};
    const auto u = static_cast<uint64_t>(t < 0 ? 0 : t);
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(u & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(u >> 32);
    return ft;
}

bool Earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Shared by directory listings and by GetInformation. The attribute byte and the birth time are
// looked up through the path, while the sizes and the other times come from the stat data handed
// in.
void FillFindData(const std::string& posix, const std::string& ansiName, const struct stat& st,
                  WIN32_FIND_DATAA& d) {
    // Zeroing first also supplies the terminator of the name copied in at the end.
    std::memset(&d, 0, sizeof d);
    d.dwFileAttributes = AttributesOf(posix, st);
    // Fallback for the creation time: the earlier of last write and last status change, since the
    // file existed at both moments. It is replaced below when the file system records a birth
    // time.
    struct timespec birth = Earlier(st.st_mtim, st.st_ctim) ? st.st_mtim : st.st_ctim;
    struct statx sx {};
    // A successful call is not enough, because statx clears the mask bit when the file system has
    // no birth time. Links are not followed, so a listed link reports its own time.
    if (statx(AT_FDCWD, posix.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        birth.tv_sec = sx.stx_btime.tv_sec;
        birth.tv_nsec = sx.stx_btime.tv_nsec;
    }
    d.ftCreationTime = ToFileTime(birth);
    d.ftLastAccessTime = ToFileTime(st.st_atim);
    d.ftLastWriteTime = ToFileTime(st.st_mtim);
    // Directories keep a size of 0; the size Linux gives them is not a content length.
    if (!S_ISDIR(st.st_mode)) {
        const auto size = static_cast<uint64_t>(st.st_size);
        d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    // Leaves the last of the 260 name bytes as the zero terminator.
    const size_t n = std::min<size_t>(ansiName.size(), 259);
    std::memcpy(d.cFileName, ansiName.data(), n);
}

// The system's one-pass wildcard match (no backtracking), byte for byte.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
    // Each round takes a run of wildcards and then the literal text up to the next wildcard. After
    // a star the literal's first occurrence is taken and never reconsidered, so "*AB?" rejects
    // "ABABC": AB is found at 0, the question mark takes the second A, and "BC" is left over.
    size_t t = 0, p = 0;
    const size_t tn = text.size(), pn = pattern.size();
    bool ok = true;
    while (ok && p < pn && t < tn) {
        bool any = false;
        size_t skip = 0;
        while (p < pn && (pattern[p] == '?' || pattern[p] == '*')) {
            if (pattern[p] == '?') ++skip;
            else any = true;
            ++p;
        }
        t += skip;
        if (t > tn) {
            ok = false;
            break;
        }
        // The pattern ends in wildcards. A star takes whatever is left; with question marks alone
        // the text must end exactly here.
        if (p >= pn) {
            if (!any && t < tn) ok = false;
            else t = tn;
            break;
        }
        size_t e = p;
        while (e < pn && pattern[e] != '?' && pattern[e] != '*') ++e;
        const std::string seg = pattern.substr(p, e - p);
        if (any) {
            // The final literal after a star is compared with the end of the text, not searched
            // from the left. Otherwise "*.TXT" would stop at the first ".TXT" of "A.TXT.TXT" and
            // report leftover text.
            if (e == pn && seg.size() <= tn - t && text.compare(tn - seg.size(), seg.size(), seg) == 0) {
                p = pn;
                t = tn;
                break;
            }
            const size_t at = text.find(seg, t);
            if (at == std::string::npos) ok = false;
            else t = at + seg.size();
        } else {
            // Without a star the literal must stand exactly at the current position.
            if (text.compare(t, seg.size(), seg) != 0) ok = false;
            else t += seg.size();
        }
        p = e;
    }
    if (!ok) return false;
    // When the text is used up, the rest of the pattern may consist of stars alone: "ABC*" accepts
    // "ABC", but "ABC?" does not.
    if (t >= tn) {
        for (; p < pn; ++p)
            if (pattern[p] != '*') return false;
        return true;
    }
    // Text is left here, so the loop ended because the pattern ran out and the answer is no match,
    // as for "AB" against "ABC".
    return p < pn;
}

// Both arguments must already be upper-cased, because the comparison is by bytes.
bool MaskMatch(const std::string& upperMask, const std::string& upperName) {
    // This mask takes names without a dot as well, which the plain matcher would refuse. The same
    // idea for a longer mask: "READ*.*" accepts "README" through the retry with "READ*" below.
    if (upperMask == "*.*") return true;
    if (WildcardMatch(upperMask, upperName)) return true;
    // "name.*" also takes a name without an extension.
    if (upperMask.size() >= 2 && upperMask.compare(upperMask.size() - 2, 2, ".*") == 0 &&
        upperName.find('.') == std::string::npos)
        return WildcardMatch(upperMask.substr(0, upperMask.size() - 2), upperName);
    return false;
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Decides whether a Linux name can be shown to a Windows caller. It must convert to the ANSI code
// page, fit the 260-byte name field with its terminator, and hold no control character or
// character reserved in Windows names.
bool UsableWindowsName(const std::string& utf8, std::string& ansi) {
    if (!Utf8ToAnsiStrict(utf8, ansi)) return false;
    if (ansi.size() >= 260) return false;
    for (unsigned char c : ansi)
        if (c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr) return false;
    return true;
}

// The state behind one file handle. Device and inode identify the file, so two handles opened
// through different links to the same file still meet in the sharing and locking checks.
struct OpenFile {
    int fd = -1;
    // Just the generic read and write bits; 0 means the handle was opened for attributes alone.
    DWORD access = 0;
    DWORD share = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string posix;  // the path it was opened by, for its attributes
    // Ranges this handle holds, including empty ones, which have no counterpart in the kernel.
    std::vector<std::pair<uint64_t, uint64_t>> locks;  // offset, length
};

// A snapshot taken by FindFirst. Changes to the directory after that do not show up in later
// FindNext calls.
struct Listing {
    std::vector<WIN32_FIND_DATAA> entries;
    size_t next = 0;
};

// Ranges are half open, so neighbours do not overlap: offset 0 with length 10 and offset 10 with
// length 5 are compatible. An empty range overlaps nothing. Lock bounds its ranges beforehand so
// that the sums here cannot wrap.
bool Overlaps(uint64_t aOff, uint64_t aLen, uint64_t bOff, uint64_t bLen) {
    return aLen != 0 && bLen != 0 && aOff < bOff + bLen && bOff < aOff + aLen;
}

mode_t CurrentUmask() {
    // The umask can be read through this call only by setting it. The mutex keeps two callers from
    // reading each other's temporary 0 and then restoring that instead of the real value.
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    const mode_t u = ::umask(0);
    ::umask(u);
    return u;
}

// Methods whose name ends in Locked expect the caller to hold the mutex. The mutex is not
// recursive, so code that holds it must not call Lookup or another public method that takes it.
class ProductionFileService final : public FileService {
public:
    HANDLE CreateFile(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
    BOOL ReadFile(HANDLE h, void* buffer, DWORD bytes, DWORD* read) override;
    BOOL WriteFile(HANDLE h, const void* buffer, DWORD bytes, DWORD* written) override;
    BOOL Seek(HANDLE h, int64_t distance, DWORD method, uint64_t limit, uint64_t* position) override;
    BOOL GetSize(HANDLE h, uint64_t* size) override;
    BOOL Lock(HANDLE h, uint64_t offset, uint64_t length) override;
    BOOL Unlock(HANDLE h, uint64_t offset, uint64_t length) override;
    BOOL Flush(HANDLE h) override;
    BOOL Close(HANDLE h) override;
    DWORD GetAttributes(const char* name) override;
    BOOL SetAttributes(const char* name, DWORD attributes) override;
    HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA* data) override;
    BOOL FindNext(HANDLE h, WIN32_FIND_DATAA* data) override;
    BOOL FindClose(HANDLE h) override;
    BOOL CreateDirectory(const char* name) override;
    BOOL RemoveDirectory(const char* name) override;
    BOOL DeleteFile(const char* name) override;
    BOOL CopyFile(const char* from, const char* to, BOOL failIfExists) override;
    BOOL MoveFile(const char* from, const char* to) override;
    BOOL MoveFileEx(const char* from, const char* to, DWORD flags) override;
    DWORD GetTempPath(DWORD bufferLength, char* buffer) override;
    UINT GetTempFileName(const char* dir, const char* prefix, UINT unique, char* buffer) override;
    BOOL GetDiskFreeSpace(const char* dir, uint64_t* available, uint64_t* total, uint64_t* free) override;
    BOOL GetInformation(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) override;

private:
    // File and search handles draw from this one sequence, 0x100, 0x104 and so on. A number
    // therefore belongs to at most one table, and a closed handle stays invalid instead of naming
    // a newer object.
    uintptr_t NewValueLocked() {
        const uintptr_t v = next_;
        next_ += 4;  // never reused
        return v;
    }
    static HANDLE AsHandle(uintptr_t v) { return reinterpret_cast<HANDLE>(v); }
    static uintptr_t AsValue(HANDLE h) { return reinterpret_cast<uintptr_t>(h); }
    // Answers a copy of the handle's descriptor and access, or false with 6.
    bool Lookup(HANDLE h, int& fd, DWORD& access);
    bool ShareConflictLocked(dev_t dev, ino_t ino, DWORD access, DWORD share) const;
    bool OpenWithoutDeleteShareLocked(dev_t dev, ino_t ino) const;
    bool LockedByOther(int fd, uint64_t offset, uint64_t length);
    // Touches none of the tables. Both callers hold the mutex across it, so other opens through
    // this service wait until the copy is done.
    BOOL CopyContent(const std::string& from, const std::string& to, const struct stat& srcSt, bool exclusive);

    // Guards the handle counter and the three maps, and makes each check of the table and the file
    // operation that depends on it one step for other users of this service.
    std::mutex mutex_;
    uintptr_t next_ = 0x100;
    std::map<uintptr_t, OpenFile> files_;
    std::map<uintptr_t, Listing> listings_;
    std::map<dev_t, DWORD> serials_;  // device -> volume serial, first seen first
};

// Copies the values out and releases the mutex before returning, so a long read or write on one
// handle does not hold up calls on the others.
bool ProductionFileService::Lookup(HANDLE h, int& fd, DWORD& access) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(AsValue(h));
    if (it == files_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    fd = it->second.fd;
    access = it->second.access;
    return true;
}

// Sharing must hold both ways: each existing handle must permit the new access, and the new open
// must permit the access each existing handle already has. If a reader shared reading alone, a new
// open for writing conflicts even when that new open shares everything.
bool ProductionFileService::ShareConflictLocked(dev_t dev, ino_t ino, DWORD access, DWORD share) const {
    if (access == 0) return false;  // an attributes-only open takes no part in sharing
    for (const auto& [value, f] : files_) {
        if (f.dev != dev || f.ino != ino || f.access == 0) continue;
        if ((access & GENERIC_READ) && !(f.share & FILE_SHARE_READ)) return true;
        if ((access & GENERIC_WRITE) && !(f.share & FILE_SHARE_WRITE)) return true;
        if ((f.access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return true;
        if ((f.access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

// Deleting and renaming need the consent of every open handle on the file. Unlike the check above,
// this one also counts handles opened for attributes alone.
bool ProductionFileService::OpenWithoutDeleteShareLocked(dev_t dev, ino_t ino) const {
    for (const auto& [value, f] : files_)
        if (f.dev == dev && f.ino == ino && !(f.share & FILE_SHARE_DELETE)) return true;
    return false;
}

HANDLE ProductionFileService::CreateFile(const char* name, DWORD access, DWORD share, DWORD disposition,
                                         DWORD flags) {
    if (name == nullptr) return FailH(ERROR_INVALID_PARAMETER);
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return FailH(ERROR_INVALID_PARAMETER);
    // Truncation changes the content, so it is refused without write access before the file system
    // is touched.
    if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) return FailH(ERROR_INVALID_PARAMETER);
    if (*name == '\0') return FailH(ERROR_PATH_NOT_FOUND);
    std::string posix;
    if (!ToPosixPath(name, posix)) return INVALID_HANDLE_VALUE;
    // Other access bits are dropped here; the sharing rules and the choice of open flags below
    // know just these two.
    access &= GENERIC_READ | GENERIC_WRITE;

    // Held from the first look at the file until the handle is in the table. Otherwise two threads
    // could both pass the sharing check before either of them was recorded.
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st {};
    // Follows symbolic links, so existence, sharing and read-only are judged on the target. The
    // errno it leaves is read in the else branch below, so no other call may come between.
    const bool existed = ::stat(posix.c_str(), &st) == 0;
    if (existed) {
        if (S_ISDIR(st.st_mode)) return FailH(ERROR_ACCESS_DENIED);
        if (disposition == CREATE_NEW) return FailH(ERROR_FILE_EXISTS);
        // Root ignores the mode bits; the read-only attribute is ours to enforce.
        const bool changes = (access & GENERIC_WRITE) || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        if (changes && FileReadOnly(st, posix.c_str())) return FailH(ERROR_ACCESS_DENIED);
        // Checked before the open, because opening with truncation would already have emptied a
        // file that another handle protects.
        if (ShareConflictLocked(st.st_dev, st.st_ino, access, share)) return FailH(ERROR_SHARING_VIOLATION);
    } else if (errno != ENOENT) {
        return FailH(ErrorFromErrno(errno, posix));
    }

    int oflags = O_CLOEXEC;
    switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: break;
    }
    // True when this open makes or empties the file. An existing file under OPEN_ALWAYS is
    // excluded, as it is opened unchanged although the creation flag is set.
    const bool creates = (oflags & (O_CREAT | O_TRUNC)) != 0 && !(existed && disposition == OPEN_ALWAYS);
    if (access == (GENERIC_READ | GENERIC_WRITE)) oflags |= O_RDWR;
    else if (access == GENERIC_WRITE) oflags |= O_WRONLY;
    else if (access == GENERIC_READ) oflags |= O_RDONLY;
    else if (creates) oflags |= O_RDONLY;  // attributes only, but the file must come to exist
    else oflags |= O_PATH;
    const int fd = OpenRetry(posix.c_str(), oflags, 0666);
    if (fd < 0) return FailH(ErrorFromErrno(errno, posix));
    struct stat now {};
    // Device and inode are taken from the descriptor, not from the earlier stat. The path may have
    // been replaced in between, and the table must describe the file that was really opened.
    if (fstat(fd, &now) != 0 || S_ISDIR(now.st_mode)) {
        ::close(fd);
        return FailH(ERROR_ACCESS_DENIED);
    }
    // A handle that can write, or an open that created or emptied the file, marks it as changed at
    // once, before any data is written. Path-only descriptors are left out because extended
    // attributes cannot be set through them.
    if ((access & GENERIC_WRITE) || ((oflags & O_PATH) == 0 && creates)) SetArchive(fd);
    // The access pattern is a hint to the kernel, so its result does not affect the open.
    if ((flags & FILE_FLAG_RANDOM_ACCESS) && (oflags & O_PATH) == 0) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

    const uintptr_t value = NewValueLocked();
    OpenFile& f = files_[value];
    f.fd = fd;
    f.access = access;
    f.share = share;
    f.dev = now.st_dev;
    f.ino = now.st_ino;
    f.posix = posix;
    // On success these two dispositions report through the last error whether the file was there
    // before. The other dispositions leave the last error alone.
    if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return AsHandle(value);
}

// Asks the kernel whether a write lock could be placed on the range. These locks belong to the
// open file description, and each handle has its own, so the handle's own locks do not count while
// those of other handles and processes do.
bool ProductionFileService::LockedByOther(int fd, uint64_t offset, uint64_t length) {
    if (length == 0) return false;
    // Must start zeroed: the OFD lock commands require the process id field to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;  // shows read locks too
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    // Cuts the range at the end of the offset space: at offset kMaxOffset - 1 a length of 10
    // becomes 1.
    fl.l_len = static_cast<off_t>(std::min<uint64_t>(length, kMaxOffset - offset));
    // If the query itself fails, for instance where locks are not supported, the range counts as
    // free and the transfer goes on.
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

BOOL ProductionFileService::ReadFile(HANDLE h, void* buffer, DWORD bytes, DWORD* read) {
    // Cleared before any check, so the count is valid on the early failures too.
    if (read) *read = 0;
    int fd;
    DWORD access;
    if (!Lookup(h, fd, access)) return 0;
    if (!(access & GENERIC_READ)) return FailB(ERROR_ACCESS_DENIED);
    if (bytes > 0 && buffer == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    // The handle's position is the descriptor's own file position. It is needed here to know which
    // range the locks must be tested for.
    const off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return FailErrno(errno, std::string());
    // Windows locks are mandatory: a range held by another handle stops the transfer.
    if (LockedByOther(fd, static_cast<uint64_t>(pos), bytes)) return FailB(ERROR_LOCK_VIOLATION);
    DWORD done = 0;
    auto* p = static_cast<char*>(buffer);
    // One system read may return less than asked, so the loop goes on until the request is filled
    // or the file ends. Reading at the end succeeds with a count of 0.
    while (done < bytes) {
        const ssize_t n = ::read(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes from earlier rounds have already moved the file position, so the partial count
            // is reported along with the error.
            if (read) *read = done;
            return FailErrno(errno, std::string());
        }
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return 1;
}

BOOL ProductionFileService::WriteFile(HANDLE h, const void* buffer, DWORD bytes, DWORD* written) {
    if (written) *written = 0;
    int fd;
    DWORD access;
    if (!Lookup(h, fd, access)) return 0;
    if (!(access & GENERIC_WRITE)) return FailB(ERROR_ACCESS_DENIED);
    // A null buffer is accepted for an empty write, which then passes the lock test and succeeds
    // with a count of 0.
    if (bytes > 0 && buffer == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    const off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) return FailErrno(errno, std::string());
    if (LockedByOther(fd, static_cast<uint64_t>(pos), bytes)) return FailB(ERROR_LOCK_VIOLATION);
    DWORD done = 0;
    const auto* p = static_cast<const char*>(buffer);
    // A short write is continued from where it stopped, so success means that the whole request
    // was accepted by the system.
    while (done < bytes) {
        const ssize_t n = ::write(fd, p + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return FailErrno(errno, std::string());
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return 1;
}

// Computes the target position first and moves last, so a refused seek leaves the position
// unchanged. The limit is the largest result the calling function can express.
BOOL ProductionFileService::Seek(HANDLE h, int64_t distance, DWORD method, uint64_t limit, uint64_t* position) {
    int fd;
    DWORD access;
    if (!Lookup(h, fd, access)) return 0;
    // The methods are numbered from 0 to FILE_END and the type is unsigned, so one comparison
    // rejects the rest.
    if (method > FILE_END) return FailB(ERROR_INVALID_PARAMETER);
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        const off_t cur = lseek(fd, 0, SEEK_CUR);
        if (cur < 0) return FailErrno(errno, std::string());
        base = cur;
    } else if (method == FILE_END) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return FailErrno(errno, std::string());
        base = st.st_size;
    }
    int64_t result = 0;
    // Both values are signed 64-bit, and a plain addition that overflowed would be undefined
    // behaviour.
    if (__builtin_add_overflow(base, distance, &result)) return FailB(ERROR_INVALID_PARAMETER);
    // From position 10, a distance of -11 gives -1 and ends here. A result past the end of the
    // file is accepted, since no upper check against the size is made.
    if (result < 0) return FailB(ERROR_NEGATIVE_SEEK);
    if (static_cast<uint64_t>(result) > limit) return FailB(ERROR_INVALID_PARAMETER);
    if (lseek(fd, static_cast<off_t>(result), SEEK_SET) < 0) return FailErrno(errno, std::string());
    if (position) *position = static_cast<uint64_t>(result);
    return 1;
}

// The size pointer is written without a test, so callers must pass a valid one; the wrappers pass
// a local variable.
BOOL ProductionFileService::GetSize(HANDLE h, uint64_t* size) {
    int fd;
    DWORD access;
    if (!Lookup(h, fd, access)) return 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) return FailErrno(errno, std::string());
    *size = static_cast<uint64_t>(st.st_size);
    return 1;
}

// Tests the service's own table first, then takes a kernel lock for other processes, and records
// the range last. A range the kernel refused is therefore never listed as held.
BOOL ProductionFileService::Lock(HANDLE h, uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(AsValue(h));
    if (it == files_.end()) return FailB(ERROR_INVALID_HANDLE);
    // Written as a subtraction because offset plus length could wrap around. The first test
    // guarantees that the subtraction itself does not.
    if (offset >= kMaxOffset || length > kMaxOffset - offset) return FailB(ERROR_INVALID_PARAMETER);
    OpenFile& f = it->second;
    // Windows does not re-enter a lock, and OFD read locks of this process would not exclude each other.
    for (const auto& [value, other] : files_) {
        if (other.dev != f.dev || other.ino != f.ino) continue;
        for (const auto& [off, len] : other.locks)
            if (Overlaps(offset, length, off, len)) return FailB(ERROR_LOCK_VIOLATION);
    }
    // An empty lock is just recorded. To the kernel a length of 0 means everything up to the end
    // of the file, which would lock far too much.
    if (length > 0) {
        struct flock fl {};
        // A write lock requires a descriptor open for writing, so a handle without write access
        // takes a read lock.
        fl.l_type = (f.access & GENERIC_WRITE) ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
        int rc;
        do rc = fcntl(f.fd, F_OFD_SETLK, &fl);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            // The command does not wait, and these two codes say that someone else holds part of
            // the range.
            if (errno == EACCES || errno == EAGAIN) return FailB(ERROR_LOCK_VIOLATION);
            return FailErrno(errno, std::string());
        }
    }
    f.locks.emplace_back(offset, length);
    return 1;
}

BOOL ProductionFileService::Unlock(HANDLE h, uint64_t offset, uint64_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(AsValue(h));
    if (it == files_.end()) return FailB(ERROR_INVALID_HANDLE);
    OpenFile& f = it->second;
    // Offset and length must equal those of an earlier Lock. After locking 0 to 100, unlocking the
    // first 50 bytes alone answers ERROR_NOT_LOCKED.
    auto r = std::find(f.locks.begin(), f.locks.end(), std::make_pair(offset, length));
    if (r == f.locks.end()) return FailB(ERROR_NOT_LOCKED);
    // Empty ranges have no kernel lock to release; passing length 0 on would drop everything from
    // the offset onwards.
    if (length > 0) {
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(offset);
        fl.l_len = static_cast<off_t>(length);
        if (fcntl(f.fd, F_OFD_SETLK, &fl) != 0) return FailErrno(errno, std::string());
    }
    f.locks.erase(r);
    return 1;
}

BOOL ProductionFileService::Flush(HANDLE h) {
    int fd;
    DWORD access;
    if (!Lookup(h, fd, access)) return 0;
    // Flushing needs write access, even though fsync itself would accept a read-only descriptor.
    if (!(access & GENERIC_WRITE)) return FailB(ERROR_ACCESS_DENIED);
    int rc;
    do rc = fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc == 0 ? 1 : FailErrno(errno, std::string());
}

// Accepts file handles alone; a search handle is not in this table and must go to FindClose. The
// entry is removed before the descriptor is closed, so the sharing checks stop counting the
// handle, and a second Close fails without touching a descriptor number that may have been reused.
// An interrupted close counts as done, because Linux has released the descriptor by then.
BOOL ProductionFileService::Close(HANDLE h) {
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = files_.find(AsValue(h));
        if (it == files_.end()) return FailB(ERROR_INVALID_HANDLE);
        fd = it->second.fd;
        files_.erase(it);
    }
    // The descriptor is the only one of its description, so closing it drops the handle's locks.
    if (::close(fd) != 0 && errno != EINTR) return FailB(ERROR_IO_DEVICE);
    return 1;
}

DWORD ProductionFileService::GetAttributes(const char* name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::string posix;
    if (*name == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (!ToPosixPath(name, posix)) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    // Does not follow links, so a symbolic link is described by its own attributes, and one whose
    // target is missing still has some.
    if (lstat(posix.c_str(), &st) != 0) {
        SetLastError(ErrorFromErrno(errno, posix));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(posix, st);
}

BOOL ProductionFileService::SetAttributes(const char* name, DWORD attributes) {
    if (name == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*name == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string posix;
    if (!ToPosixPath(name, posix)) return 0;
    struct stat st {};
    if (lstat(posix.c_str(), &st) != 0) return FailErrno(errno, posix);
    const DWORD current = AttributesOf(posix, st);
    // Hidden comes from the leading dot and cannot be changed without renaming. Callers must
    // therefore pass the bit back as they found it: for ".cfg", asking for read-only without
    // hidden is refused.
    if ((attributes & FILE_ATTRIBUTE_HIDDEN) != (current & FILE_ATTRIBUTE_HIDDEN)) return FailB(ERROR_NOT_SUPPORTED);
    const bool dir = S_ISDIR(st.st_mode);
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    auto byte = static_cast<uint8_t>(attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    // Directories keep read-only in the byte, because taking write permission from a directory
    // would block changes to its entries. For files the mode bits carry it, further below.
    if (dir && readOnly) byte |= FILE_ATTRIBUTE_READONLY;
    // Store the byte first: when the file system keeps no user attributes nothing has changed yet.
    const int stored = ReadAttrByte(posix.c_str());
    const uint8_t was = stored >= 0 ? static_cast<uint8_t>(stored) : DefaultAttrByte(dir);
    // A read-only bit stored on something other than a directory is ignored, matching what
    // WriteAttrByte would keep.
    const uint8_t wasComparable = dir ? was : static_cast<uint8_t>(was & ~FILE_ATTRIBUTE_READONLY);
    // Skipping an unchanged byte lets calls that alter just the read-only state work on file
    // systems without user attributes.
    if (byte != wasComparable) {
        const int err = WriteAttrByte(posix.c_str(), -1, dir, byte);
        // Linux answers EPERM for user attributes on symbolic links, so that code also means not
        // supported here.
        if (err != 0) return FailB((err == ENOTSUP || err == EPERM) ? ERROR_NOT_SUPPORTED : ErrorFromErrno(err, posix));
    }
    if (!dir && !S_ISLNK(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        // Read-only removes write permission for everyone. The way back gives it to the owner, and
        // to group and others where they may read and the umask agrees: 0444 becomes 0644 under
        // umask 0022, and 0664 under umask 0002.
        if (readOnly) mode &= static_cast<mode_t>(~0222);
        else if (!(mode & S_IWUSR)) mode |= S_IWUSR | (0022 & ~CurrentUmask() & ((mode & 0044) >> 1));
        // An unchanged mode is not written, so a caller who does not own the file can still make a
        // request that changes nothing.
        if (mode != (st.st_mode & 07777) && chmod(posix.c_str(), mode) != 0) return FailErrno(errno, posix);
    }
    return 1;
}

// Without wildcards the result is one direct lookup; otherwise the directory is read, filtered and
// sorted in full. Either way the matches become a Listing whose first entry is returned here and
// whose rest FindNext hands out.
HANDLE ProductionFileService::FindFirst(const char* pattern, WIN32_FIND_DATAA* data) {
    if (pattern == nullptr || data == nullptr) return FailH(ERROR_INVALID_PARAMETER);
    if (*pattern == '\0') return FailH(ERROR_PATH_NOT_FOUND);
    std::string posix;
    if (!ToPosixPath(pattern, posix, PathUse::Pattern)) return INVALID_HANDLE_VALUE;
    const std::string dir = ParentOf(posix);
    const std::string mask = LastName(posix);
    Listing listing;
    if (!HasWildcards(mask)) {
        if (posix == "/") return FailH(ERROR_FILE_NOT_FOUND);  // a root is no entry of a directory
        struct stat st {};
        if (lstat(posix.c_str(), &st) != 0) return FailH(ErrorFromErrno(errno, posix));
        std::string ansi;
        if (!Utf8ToAnsiStrict(mask, ansi)) return INVALID_HANDLE_VALUE;
        WIN32_FIND_DATAA d;
        FillFindData(posix, ansi, st, d);
        listing.entries.push_back(d);
    } else {
        DIR* dp = opendir(dir.c_str());
        if (dp == nullptr) {
            // A directory that cannot be found is a path error, whereas a mask with no match in an
            // existing directory reports file not found below.
            const int err = errno;
            return FailH((err == ENOENT || err == ENOTDIR) ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err, dir));
        }
        std::string windowsDir;
        // The root of a drive has a three-character Windows name, in the form of letter, colon and
        // backslash. Windows lists no "." and ".." there, so they are left out.
        const bool root = dir == "/" || (ToWindowsPath(dir, windowsDir) && windowsDir.size() == 3);
        std::string upperMask;
        Utf8ToAnsiStrict(mask, upperMask);
        upperMask = NameUpper(upperMask);
        // One match before its details are read: the key for sorting, the ANSI name for the
        // caller, and the original bytes that are needed to reach the file again.
        struct Found {
            std::string key, ansi, utf8;
        };
        std::vector<Found> found;
        while (struct dirent* e = readdir(dp)) {
            const std::string name = e->d_name;
            const bool dots = name == "." || name == "..";
            if (dots && root) continue;
            std::string ansi;
            // A name that Windows could not express is left out, since the caller would have no
            // way to open it.
            if (!UsableWindowsName(name, ansi)) continue;
            const std::string upper = NameUpper(ansi);
            if (!MaskMatch(upperMask, upper)) continue;
            // "." and ".." sort first; the rest by upper-cased name, then exact name.
            found.push_back({(dots ? std::string(1, '\x01') : std::string(1, '\x02')) + upper, ansi, name});
        }
        closedir(dp);
        // The order of readdir depends on the file system, so sorting makes listings repeatable.
        // The exact name breaks the tie between names that differ in case alone.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.key != b.key ? a.key < b.key : a.ansi < b.ansi;
        });
        for (const Found& f : found) {
            // For the root the directory part is dropped, which gives "/name" instead of "//name".
            const std::string full = (dir == "/" ? std::string() : dir) + "/" + f.utf8;
            struct stat st {};
            if (lstat(full.c_str(), &st) != 0) continue;  // gone meanwhile
            WIN32_FIND_DATAA d;
            FillFindData(full, f.ansi, st, d);
            listing.entries.push_back(d);
        }
        if (listing.entries.empty()) return FailH(ERROR_FILE_NOT_FOUND);
    }
    *data = listing.entries[0];
    // Entry 0 has just been handed out, so FindNext starts with entry 1.
    listing.next = 1;
    // Taken this late because the scan uses no shared state; only the new table entry needs
    // protection.
    std::lock_guard<std::mutex> lock(mutex_);
    const uintptr_t value = NewValueLocked();
    listings_[value] = std::move(listing);
    return AsHandle(value);
}

BOOL ProductionFileService::FindNext(HANDLE h, WIN32_FIND_DATAA* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = listings_.find(AsValue(h));
    if (it == listings_.end()) return FailB(ERROR_INVALID_HANDLE);
    if (data == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    Listing& l = it->second;
    // Reaching the end does not release the listing. It stays in the table, and further calls give
    // the same answer, until FindClose.
    if (l.next >= l.entries.size()) return FailB(ERROR_NO_MORE_FILES);
    *data = l.entries[l.next++];
    return 1;
}

BOOL ProductionFileService::FindClose(HANDLE h) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listings_.erase(AsValue(h)) == 0) return FailB(ERROR_INVALID_HANDLE);
    return 1;
}

BOOL ProductionFileService::CreateDirectory(const char* name) {
    if (name == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*name == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string posix;
    if (!ToPosixPath(name, posix)) return 0;
    if (mkdir(posix.c_str(), 0777) != 0) {
        // For mkdir this code means that a parent is missing, so it is answered directly as a path
        // error.
        if (errno == ENOENT) return FailB(ERROR_PATH_NOT_FOUND);
        // The last argument selects ERROR_ALREADY_EXISTS for a name that is taken, instead of
        // ERROR_FILE_EXISTS.
        return FailErrno(errno, posix, true);
    }
    return 1;
}

BOOL ProductionFileService::RemoveDirectory(const char* name) {
    if (name == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*name == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string posix;
    if (!ToPosixPath(name, posix)) return 0;
    // With a trailing slash lstat would look at the target of a link, and the link branch below
    // would never be reached.
    DropTrailingSlashes(posix);
    struct stat st {};
    if (lstat(posix.c_str(), &st) != 0) return FailErrno(errno, posix);
    // A link to a directory is treated as a directory for removal, but only the link goes; the
    // target and its content stay. Other links, including broken ones, are refused.
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(posix.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return FailB(ERROR_DIRECTORY);
        return ::unlink(posix.c_str()) == 0 ? 1 : FailErrno(errno, posix);
    }
    if (!S_ISDIR(st.st_mode)) return FailB(ERROR_DIRECTORY);
    if (FileReadOnly(st, posix.c_str())) return FailB(ERROR_ACCESS_DENIED);
    struct stat cwd {};
    // Linux would remove the current directory of the process, while Windows holds it open. Device
    // and inode are compared, so the spelling of the path does not matter.
    if (::stat(".", &cwd) == 0 && cwd.st_dev == st.st_dev && cwd.st_ino == st.st_ino)
        return FailB(ERROR_SHARING_VIOLATION);
    if (rmdir(posix.c_str()) != 0) {
        // Systems may report a directory that still has entries with either code.
        if (errno == ENOTEMPTY || errno == EEXIST) return FailB(ERROR_DIR_NOT_EMPTY);
        return FailErrno(errno, posix);
    }
    return 1;
}

BOOL ProductionFileService::DeleteFile(const char* name) {
    if (name == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*name == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string posix;
    if (!ToPosixPath(name, posix)) return 0;
    // Keeps a CreateFile in another thread from opening the file between the sharing check and the
    // unlink.
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat st {};
    if (lstat(posix.c_str(), &st) != 0) return FailErrno(errno, posix);
    if (S_ISDIR(st.st_mode)) return FailB(ERROR_ACCESS_DENIED);
    // Must be tested here, because unlink asks for permission on the directory and ignores the
    // mode of the file.
    if (FileReadOnly(st, posix.c_str())) return FailB(ERROR_ACCESS_DENIED);
    if (OpenWithoutDeleteShareLocked(st.st_dev, st.st_ino)) return FailB(ERROR_SHARING_VIOLATION);
    return ::unlink(posix.c_str()) == 0 ? 1 : FailErrno(errno, posix);
}

// Copies the data, then the mode, times and attributes, and flushes the target before reporting
// success. With exclusive set, an existing target makes the open fail instead of being truncated.
BOOL ProductionFileService::CopyContent(const std::string& from, const std::string& to, const struct stat& srcSt,
                                        bool exclusive) {
    const int in = OpenRetry(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno(errno, from);
    const int out = OpenRetry(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0666);
    if (out < 0) {
        // Saved because the following close may overwrite it.
        const int err = errno;
        ::close(in);
        return FailErrno(err, to);
    }
    bool ok = true;
    int err = 0;
    bool fallback = false;
    for (;;) {
        // Null offsets make the kernel use and advance the two file positions. The loop can
        // therefore repeat the same call, and the fallback below picks up where this stopped. A
        // result of 0 is the end of the source.
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) break;
        if (errno == EINTR) continue;
        // These codes say that the kernel cannot copy between this pair of files, not that the
        // data is bad, so plain reads and writes take over.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
            fallback = true;
            break;
        }
        ok = false;
        err = errno;
        break;
    }
    if (ok && fallback) {
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                err = errno;
                break;
            }
            ssize_t done = 0;
            // A write may take part of the block; the rest must go out before the next read reuses
            // the buffer.
            while (done < n) {
                const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
                if (w < 0) {
                    if (errno == EINTR) continue;
                    ok = false;
                    err = errno;
                    break;
                }
                done += w;
            }
            if (!ok) break;
        }
    }
    if (ok) {
        fchmod(out, srcSt.st_mode & 07777);
        // Set after the data, since writing would move the modification time again.
        const struct timespec times[2] = {srcSt.st_atim, srcSt.st_mtim};
        futimens(out, times);
        const int b = ReadAttrByte(nullptr, in);
        // A copy always counts as changed, so archive is added to the source's bits. A source
        // without a stored byte yields just the default, which also removes a byte left on an
        // overwritten target.
        WriteAttrByte(nullptr, out, false, static_cast<uint8_t>((b >= 0 ? b : 0) | FILE_ATTRIBUTE_ARCHIVE));
        // EINVAL means the target is of a kind that cannot be synchronised, which is not a loss of
        // data.
        if (fsync(out) != 0 && errno != EINVAL) {
            ok = false;
            err = errno;
        }
    }
    ::close(in);
    // Closing can report a delayed write error, so it counts as a failed copy. An earlier error is
    // kept, being the first cause.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? 1 : FailErrno(err, to);
}

BOOL ProductionFileService::CopyFile(const char* from, const char* to, BOOL failIfExists) {
    if (from == nullptr || to == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*from == '\0' || *to == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string src, dst;
    if (!ToPosixPath(from, src) || !ToPosixPath(to, dst)) return 0;
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat s {}, d {};
    if (::stat(src.c_str(), &s) != 0) return FailErrno(errno, src);
    if (S_ISDIR(s.st_mode)) return FailB(ERROR_ACCESS_DENIED);
    // Treats the copy as an open for reading that shares reading alone, so a source that some
    // handle has open for writing is refused.
    if (ShareConflictLocked(s.st_dev, s.st_ino, GENERIC_READ, FILE_SHARE_READ)) return FailB(ERROR_SHARING_VIOLATION);
    if (::stat(dst.c_str(), &d) == 0) {
        if (failIfExists) return FailB(ERROR_FILE_EXISTS);
        // The same file: truncating the target would empty the source.
        if (d.st_dev == s.st_dev && d.st_ino == s.st_ino) return FailB(ERROR_SHARING_VIOLATION);
        if (S_ISDIR(d.st_mode) || FileReadOnly(d, dst.c_str())) return FailB(ERROR_ACCESS_DENIED);
        // Treats the target as opened for writing with no sharing: any handle here that reads or
        // writes it stops the copy before it is truncated.
        if (ShareConflictLocked(d.st_dev, d.st_ino, GENERIC_WRITE, 0)) return FailB(ERROR_SHARING_VIOLATION);
    }
    // Passing the flag on closes the gap after the stat above: a target that appears in between
    // makes the exclusive open fail.
    return CopyContent(src, dst, s, failIfExists != 0);
}

BOOL ProductionFileService::MoveFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*from == '\0' || *to == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string src, dst;
    if (!ToPosixPath(from, src) || !ToPosixPath(to, dst)) return 0;
    // Without trailing slashes both lstat and the rename act on a symbolic link itself, not on its
    // target.
    DropTrailingSlashes(src);
    DropTrailingSlashes(dst);
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat s {};
    if (lstat(src.c_str(), &s) != 0) return FailErrno(errno, src);
    if (OpenWithoutDeleteShareLocked(s.st_dev, s.st_ino)) return FailB(ERROR_SHARING_VIOLATION);
    // The kernel checks for the target and renames in one step, so a file that another process
    // creates at that moment is not overwritten.
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 1;
    const int err = errno;
    if (err == EEXIST) return FailB(ERROR_ALREADY_EXISTS);
    if (err == EINVAL) {
        // A file system without the no-replace flag.
        struct stat d {};
        if (lstat(dst.c_str(), &d) == 0) return FailB(ERROR_ALREADY_EXISTS);
        return ::rename(src.c_str(), dst.c_str()) == 0 ? 1 : FailErrno(errno, dst, true);
    }
    if (err != EXDEV) return FailErrno(err, dst, true);
    // A rename cannot cross file systems. A regular file is copied and then removed, while
    // directories, links and special files are refused.
    if (!S_ISREG(s.st_mode)) return FailB(ERROR_NOT_SAME_DEVICE);
    // CopyContent has set the last error already. The source is removed only after the copy has
    // been flushed and closed successfully.
    if (!CopyContent(src, dst, s, true)) return 0;
    return ::unlink(src.c_str()) == 0 ? 1 : FailErrno(errno, src);
}

BOOL ProductionFileService::MoveFileEx(const char* from, const char* to, DWORD flags) {
    if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0) return FailB(ERROR_INVALID_PARAMETER);
    // Handed over before the mutex is taken, since MoveFile locks it itself.
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFile(from, to);
    if (from == nullptr || to == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    if (*from == '\0' || *to == '\0') return FailB(ERROR_PATH_NOT_FOUND);
    std::string src, dst;
    if (!ToPosixPath(from, src) || !ToPosixPath(to, dst)) return 0;
    DropTrailingSlashes(src);
    DropTrailingSlashes(dst);
    std::lock_guard<std::mutex> lock(mutex_);
    struct stat s {}, d {};
    if (lstat(src.c_str(), &s) != 0) return FailErrno(errno, src);
    if (OpenWithoutDeleteShareLocked(s.st_dev, s.st_ino)) return FailB(ERROR_SHARING_VIOLATION);
    // When both names already lead to the same file there is no other target to protect, so the
    // replacement checks are skipped.
    if (lstat(dst.c_str(), &d) == 0 && !(d.st_dev == s.st_dev && d.st_ino == s.st_ino)) {
        // Only a file replaces a file; a read-only or open target stays.
        if (S_ISDIR(d.st_mode) || S_ISDIR(s.st_mode) || FileReadOnly(d, dst.c_str()))
            return FailB(ERROR_ACCESS_DENIED);
        if (OpenWithoutDeleteShareLocked(d.st_dev, d.st_ino)) return FailB(ERROR_SHARING_VIOLATION);
    }
    // rename(2) replaces the target atomically: a reader sees the old file or the new one.
    if (::rename(src.c_str(), dst.c_str()) == 0) return 1;
    // Unlike MoveFile there is no copy step: a move to another file system ends here with
    // ERROR_NOT_SAME_DEVICE.
    return FailErrno(errno, dst, true);
}

DWORD ProductionFileService::GetTempPath(DWORD bufferLength, char* buffer) {
    const char* env = std::getenv("TMPDIR");
    // A relative value is ignored, because it would depend on the current directory.
    const std::string posix = (env != nullptr && env[0] == '/') ? env : "/tmp";
    std::string windows;
    if (!ToWindowsPath(posix, windows)) return 0;
    if (windows.back() != '\\') windows.push_back('\\');
    const auto need = static_cast<DWORD>(windows.size() + 1);
    // The two answers count differently. A 7-character path needs 8 bytes: a smaller or null
    // buffer gets 8 back, a sufficient one is filled and gets 7.
    if (buffer == nullptr || bufferLength < need) return need;
    std::memcpy(buffer, windows.c_str(), need);
    return need - 1;
}

UINT ProductionFileService::GetTempFileName(const char* dir, const char* prefix, UINT unique, char* buffer) {
    if (dir == nullptr || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string posixDir;
    if (*dir == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!ToPosixPath(dir, posixDir)) return 0;
    struct stat st {};
    if (::stat(posixDir.c_str(), &st) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    std::string base = dir;
    // A bare drive such as "C:" gets no backslash, as that would change it from the current
    // directory of the drive to its root.
    if (base.back() != '\\' && base.back() != '/' && base.back() != ':') base.push_back('\\');
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto nameFor = [&](UINT n) {
        char hex[8];
        // Just the low 16 bits enter the name, so 0x12345 gives "2345". That keeps the text at
        // four digits and within the small buffer.
        std::snprintf(hex, sizeof hex, "%04X", n & 0xFFFFu);
        return base + pre + hex + ".TMP";
    };
    // The caller's buffer has no length parameter; it must hold MAX_PATH bytes, and a name that
    // does not fit with its terminator is refused.
    auto emit = [&](const std::string& name) -> bool {
        if (name.size() >= MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return true;
    };
    if (unique != 0) return emit(nameFor(unique)) ? unique : 0;  // the name only, no file
    // Shared by all callers in the process, so threads get different numbers. Starting from the
    // time makes separate runs begin at different places.
    static std::atomic<UINT> counter{static_cast<UINT>(std::time(nullptr))};
    for (UINT tries = 0; tries < 0xFFFF; ++tries) {
        // 0 is left out because it is the failure result. A counter of 0xFFFE gives 0xFFFF, and
        // 0xFFFF wraps to 1.
        UINT n = counter.fetch_add(1) % 0xFFFF + 1;  // 0001-FFFF
        const std::string name = nameFor(n);
        std::string posix;
        if (!ToPosixPath(name, posix)) return 0;
        // Exclusive creation both tests and claims the name, so two processes cannot receive the
        // same one. The empty file stays behind to keep it reserved.
        const int fd = OpenRetry(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return emit(name) ? n : 0;
        }
        // A taken name leads to the next number; any other error, such as a missing permission,
        // would repeat for each name and ends the search.
        if (errno != EEXIST) {
            SetLastError(ErrorFromErrno(errno, posix));
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

BOOL ProductionFileService::GetDiskFreeSpace(const char* dir, uint64_t* available, uint64_t* total, uint64_t* free) {
    std::string posix;
    // No directory given means the file system of the current directory.
    if (dir == nullptr || *dir == '\0') {
        posix = ".";
    } else if (!ToPosixPath(dir, posix)) {
        return 0;
    }
    struct stat st {};
    if (::stat(posix.c_str(), &st) != 0) return FailB(ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(st.st_mode)) return FailB(ERROR_DIRECTORY);
    struct statvfs v {};
    if (statvfs(posix.c_str(), &v) != 0) return FailErrno(errno, posix);
    // Counts are in units of the fragment size and are widened before multiplying. The available
    // figure leaves out blocks reserved for privileged users, so it can be smaller than the free
    // one.
    if (available) *available = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    if (total) *total = static_cast<uint64_t>(v.f_blocks) * v.f_frsize;
    if (free) *free = static_cast<uint64_t>(v.f_bfree) * v.f_frsize;
    return 1;
}

// Null stands for the production service, which is then not created until it is first needed.
std::atomic<FileService*> g_current{nullptr};

}  // namespace

BOOL ProductionFileService::GetInformation(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(AsValue(h));
    if (it == files_.end()) return FailB(ERROR_INVALID_HANDLE);
    if (info == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    struct stat st {};
    // The descriptor still reaches the file after a rename or deletion, so size, link count and
    // index stay right in that case.
    if (fstat(it->second.fd, &st) != 0) return FailErrno(errno, it->second.posix);
    WIN32_FIND_DATAA d;
    FillFindData(it->second.posix, std::string(), st, d);
    auto serial = serials_.find(st.st_dev);
    // Devices are numbered in the order they are first asked about, 1 and then 2. A number stays
    // the same for the life of the service, so serial and file index together tell whether two
    // handles mean one file.
    if (serial == serials_.end())
        serial = serials_.emplace(st.st_dev, static_cast<DWORD>(serials_.size() + 1)).first;
    std::memset(info, 0, sizeof *info);
    info->dwFileAttributes = d.dwFileAttributes;
    info->ftCreationTime = d.ftCreationTime;
    info->ftLastAccessTime = d.ftLastAccessTime;
    info->ftLastWriteTime = d.ftLastWriteTime;
    info->dwVolumeSerialNumber = serial->second;
    const auto size = static_cast<uint64_t>(st.st_size);
    info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    const auto index = static_cast<uint64_t>(st.st_ino);
    info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info->nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFFu);
    return 1;
}

FileService& ProductionFiles() {
    static ProductionFileService* service = new ProductionFileService;  // never freed
    return *service;
}

FileService& Files() {
    FileService* s = g_current.load(std::memory_order_acquire);
    return s ? *s : ProductionFiles();
}

// Answers the previous service, never null, so a test can put it back afterwards. Passing null
// returns to the production service. Nothing is deleted here: the caller keeps ownership of what
// it installs.
FileService* SetService(FileService* service) {
    FileService* old = g_current.exchange(service, std::memory_order_acq_rel);
    return old ? old : &ProductionFiles();
}

// Chooses the Windows code for an errno. The path is consulted for ENOENT alone, and the flag for
// EEXIST alone.
DWORD ErrorFromErrno(int error, const std::string& posixPath, bool alreadyExists) {
    switch (error) {
    case ENOENT: {
        if (posixPath.empty()) return ERROR_FILE_NOT_FOUND;
        struct stat st {};
        const std::string parent = ParentOf(posixPath);
        // Linux has one code where Windows has two. For "/a/b/c" the file is missing if "/a/b" is
        // a directory; otherwise the path is.
        return (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? ERROR_FILE_NOT_FOUND
                                                                           : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // Where two names share one value, a second case label would not compile, hence the conditions
    // around the alternatives here and below.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK: return ERROR_LOCK_VIOLATION;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
        return ERROR_NOT_SUPPORTED;
    case EEXIST: return alreadyExists ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY: return ERROR_BUSY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EIO: return ERROR_IO_DEVICE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return ERROR_GEN_FAILURE;
    }
}

// The Windows-named forwarders: the fault plan first, then the current service.

HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    (void)security;
    (void)templateFile;
    DWORD code = 0;
    // A planned fault comes before any check of the arguments, so it applies even to a call that
    // would fail by itself.
    if (Faulted("CreateFileA", fileName, code)) return FailH(code);
    return Files().CreateFile(fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped) {
    (void)overlapped;
    DWORD code = 0;
    if (Faulted("ReadFile", file, code)) {
        // An injected failure clears the count just as the production service does.
        if (bytesRead) *bytesRead = 0;
        return FailB(code);
    }
    return Files().ReadFile(file, buffer, bytesToRead, bytesRead);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped) {
    (void)overlapped;
    DWORD code = 0;
    if (Faulted("WriteFile", file, code)) {
        if (bytesWritten) *bytesWritten = 0;
        return FailB(code);
    }
    return Files().WriteFile(file, buffer, bytesToWrite, bytesWritten);
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) {
    DWORD code = 0;
    if (Faulted("SetFilePointer", file, code)) {
        SetLastError(code);
        return INVALID_SET_FILE_POINTER;
    }
    uint64_t pos = 0;
    if (distanceToMoveHigh == nullptr) {
        // From the start the distance is an unsigned 32-bit offset: callers address the first 4 GiB.
        const int64_t distance = moveMethod == FILE_BEGIN ? static_cast<int64_t>(static_cast<uint32_t>(distanceToMove))
                                                          : static_cast<int64_t>(distanceToMove);
        // The limit stops one short of 0xFFFFFFFF, because that value is the failure result. A
        // distance of -1 from the start means 0xFFFFFFFF and is refused, while -2 reaches
        // 0xFFFFFFFE.
        if (!Files().Seek(file, distance, moveMethod, 0xFFFFFFFEu, &pos)) return INVALID_SET_FILE_POINTER;
        return static_cast<DWORD>(pos);
    }
    // The low half is made unsigned first; otherwise its sign would spread over the high half.
    // High 1 with low 0x80000000 gives 0x180000000, and high -1 with low -10 gives -10.
    const int64_t distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                                  static_cast<uint32_t>(distanceToMove));
    if (!Files().Seek(file, distance, moveMethod, kMaxOffset - 1, &pos)) return INVALID_SET_FILE_POINTER;
    *distanceToMoveHigh = static_cast<LONG>(static_cast<uint32_t>(pos >> 32));
    SetLastError(0);  // 0xFFFFFFFF is a valid low half
    return static_cast<DWORD>(pos & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer, DWORD moveMethod) {
    DWORD code = 0;
    if (Faulted("SetFilePointerEx", file, code)) return FailB(code);
    uint64_t pos = 0;
    if (!Files().Seek(file, distanceToMove.QuadPart, moveMethod, kMaxOffset - 1, &pos)) return 0;
    if (newFilePointer) newFilePointer->QuadPart = static_cast<int64_t>(pos);
    return 1;
}

DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh) {
    DWORD code = 0;
    if (Faulted("GetFileSize", file, code)) {
        SetLastError(code);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = 0;
    if (!Files().GetSize(file, &size)) return INVALID_FILE_SIZE;
    // Without this pointer the caller receives the low half alone and cannot tell a larger file
    // from a small one.
    if (fileSizeHigh) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(0);  // callers take 0xFFFFFFFF as a failure only with a last error
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize) {
    DWORD code = 0;
    if (Faulted("GetFileSizeEx", file, code)) return FailB(code);
    if (fileSize == nullptr) return FailB(ERROR_INVALID_PARAMETER);
    uint64_t size = 0;
    if (!Files().GetSize(file, &size)) return 0;
    fileSize->QuadPart = static_cast<int64_t>(size);
    return 1;
}

BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
    DWORD code = 0;
    if (Faulted("LockFile", file, code)) return FailB(code);
    // The high halves are widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. High 1 and low 0x10 give 0x100000010.
    return Files().Lock(file, (uint64_t{offsetHigh} << 32) | offsetLow, (uint64_t{bytesHigh} << 32) | bytesLow);
}

BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh) {
    DWORD code = 0;
    if (Faulted("UnlockFile", file, code)) return FailB(code);
    return Files().Unlock(file, (uint64_t{offsetHigh} << 32) | offsetLow, (uint64_t{bytesHigh} << 32) | bytesLow);
}

BOOL FlushFileBuffers(HANDLE file) {
    DWORD code = 0;
    if (Faulted("FlushFileBuffers", file, code)) return FailB(code);
    return Files().Flush(file);
}

BOOL CloseHandle(HANDLE object) {
    DWORD code = 0;
    if (Faulted("CloseHandle", object, code)) return FailB(code);
    // The production service knows file handles here; a search handle is answered with
    // ERROR_INVALID_HANDLE.
    return Files().Close(object);
}

DWORD GetFileAttributesA(const char* fileName) {
    DWORD code = 0;
    if (Faulted("GetFileAttributesA", fileName, code)) {
        SetLastError(code);
        return INVALID_FILE_ATTRIBUTES;
    }
    return Files().GetAttributes(fileName);
}

BOOL SetFileAttributesA(const char* fileName, DWORD attributes) {
    DWORD code = 0;
    if (Faulted("SetFileAttributesA", fileName, code)) return FailB(code);
    return Files().SetAttributes(fileName, attributes);
}

HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* findData) {
    DWORD code = 0;
    if (Faulted("FindFirstFileA", fileName, code)) return FailH(code);
    return Files().FindFirst(fileName, findData);
}

BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findData) {
    DWORD code = 0;
    if (Faulted("FindNextFileA", findFile, code)) return FailB(code);
    return Files().FindNext(findFile, findData);
}

BOOL FindClose(HANDLE findFile) {
    DWORD code = 0;
    if (Faulted("FindClose", findFile, code)) return FailB(code);
    return Files().FindClose(findFile);
}

BOOL CreateDirectoryA(const char* pathName, SECURITY_ATTRIBUTES* security) {
    (void)security;
    DWORD code = 0;
    if (Faulted("CreateDirectoryA", pathName, code)) return FailB(code);
    return Files().CreateDirectory(pathName);
}

BOOL RemoveDirectoryA(const char* pathName) {
    DWORD code = 0;
    if (Faulted("RemoveDirectoryA", pathName, code)) return FailB(code);
    return Files().RemoveDirectory(pathName);
}

BOOL DeleteFileA(const char* fileName) {
    DWORD code = 0;
    if (Faulted("DeleteFileA", fileName, code)) return FailB(code);
    return Files().DeleteFile(fileName);
}

BOOL CopyFileA(const char* existingFileName, const char* newFileName, BOOL failIfExists) {
    DWORD code = 0;
    // The plan is given the source name, so a predicate cannot choose by the target.
    if (Faulted("CopyFileA", existingFileName, code)) return FailB(code);
    return Files().CopyFile(existingFileName, newFileName, failIfExists);
}

BOOL MoveFileA(const char* existingFileName, const char* newFileName) {
    DWORD code = 0;
    if (Faulted("MoveFileA", existingFileName, code)) return FailB(code);
    return Files().MoveFile(existingFileName, newFileName);
}

BOOL MoveFileExA(const char* existingFileName, const char* newFileName, DWORD flags) {
    DWORD code = 0;
    if (Faulted("MoveFileExA", existingFileName, code)) return FailB(code);
    // A call that does not ask for replacement reaches the service's MoveFile directly, so a rule
    // for "MoveFileA" does not affect it.
    return Files().MoveFileEx(existingFileName, newFileName, flags);
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
    DWORD code = 0;
    // The cast chooses between the path and handle versions of Faulted; a plain nullptr would fit
    // both.
    if (Faulted("GetTempPathA", static_cast<const char*>(nullptr), code)) {
        SetLastError(code);
        return 0;
    }
    return Files().GetTempPath(bufferLength, buffer);
}

UINT GetTempFileNameA(const char* pathName, const char* prefixString, UINT unique, char* tempFileName) {
    DWORD code = 0;
    if (Faulted("GetTempFileNameA", pathName, code)) {
        SetLastError(code);
        return 0;
    }
    return Files().GetTempFileName(pathName, prefixString, unique, tempFileName);
}

BOOL GetDiskFreeSpaceExA(const char* directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
    DWORD code = 0;
    if (Faulted("GetDiskFreeSpaceExA", directoryName, code)) return FailB(code);
    // Local results keep the caller's variables unchanged when the query fails, and let the caller
    // pass null for figures it does not want.
    uint64_t a = 0, t = 0, f = 0;
    if (!Files().GetDiskFreeSpace(directoryName, &a, &t, &f)) return 0;
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = a;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = t;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = f;
    return 1;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
    DWORD code = 0;
    if (Faulted("GetFileInformationByHandle", file, code)) return FailB(code);
    return Files().GetInformation(file, information);
}

}  // namespace winapi
