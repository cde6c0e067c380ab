// Files: handles, transfers, byte-range locks, share modes, attributes, listings and the other file
// services, on POSIX files. Windows rules that Linux lacks (mandatory locks, share modes, read-only for
// root) are enforced here.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "winapi/path.h"
#include "winapi/types.h"

namespace winapi {

// Records of the file calls not in types.h.
struct FILETIME {
    // The two halves form one count of 100-nanosecond steps since 1601-01-01 UTC: (high << 32) |
    // low. The start of 1970 is 0x019DB1DED53E8000, so high is 0x019DB1DE and low 0xD53E8000.
    // Compare the high halves first.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The low half comes first so that the halves overlay QuadPart on a little-endian machine. The
// sign lives in HighPart alone: -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    int64_t QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    uint64_t QuadPart;
};

// Accepted by CreateFileA and CreateDirectoryA for their Windows shape; the FileService methods
// behind them have no parameter for it.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void* lpSecurityDescriptor;
    BOOL bInheritHandle;
};

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

// Share bits state what other opens of the same file may do while this handle is open; 0 shares
// nothing. A conflict is a sharing violation, 32.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Dispositions are separate values, not bits: 3 is OPEN_EXISTING, not a mix of 1 and 2.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
// Compare with this before testing single bits: all bits are set, so a failed query would
// otherwise look like a read-only directory.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// Also the low half of a real size, such as a file of 4294967295 bytes. GetFileSize callers tell
// the two apart by the last error; GetFileSizeEx has no such overlap.
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // High comes before low here, the reverse of FILETIME. A file of 5 GiB, 0x140000000 bytes,
    // gives high 1 and low 0x40000000.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    // The bare name without its directory, so a caller joins it to the searched path before
    // opening it. The closing NUL takes one of the 260 bytes.
    char cFileName[260];
    char cAlternateFileName[14];
};

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // Two handles name the same file only when this serial and both index halves agree, because an
    // inode number is unique only within its device.
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// The service behind the Windows-named calls below; each method has the shape and the failure rules
// of the call of the same name.
class FileService {
public:
    virtual ~FileService() = default;
    virtual HANDLE CreateFile(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) = 0;
    virtual BOOL ReadFile(HANDLE h, void* buffer, DWORD bytes, DWORD* read) = 0;
    virtual BOOL WriteFile(HANDLE h, const void* buffer, DWORD bytes, DWORD* written) = 0;
    // The distance is signed, so moves from FILE_CURRENT or FILE_END can go backwards; a target
    // before the start of the file is refused with 131.
    virtual BOOL Seek(HANDLE h, int64_t distance, DWORD method, uint64_t limit, uint64_t* position) = 0;
    virtual BOOL GetSize(HANDLE h, uint64_t* size) = 0;
    virtual BOOL Lock(HANDLE h, uint64_t offset, uint64_t length) = 0;
    // The range has to be one that was locked, with the same offset and length; part of a locked
    // range does not count and gives 158.
    virtual BOOL Unlock(HANDLE h, uint64_t offset, uint64_t length) = 0;
    virtual BOOL Flush(HANDLE h) = 0;
    virtual BOOL Close(HANDLE h) = 0;
    virtual DWORD GetAttributes(const char* name) = 0;
    virtual BOOL SetAttributes(const char* name, DWORD attributes) = 0;
    // A listing runs FindFirst, then FindNext until it answers FALSE with 18, then FindClose. Its
    // handle belongs to FindClose, not to Close.
    virtual HANDLE FindFirst(const char* pattern, WIN32_FIND_DATAA* data) = 0;
    virtual BOOL FindNext(HANDLE h, WIN32_FIND_DATAA* data) = 0;
    virtual BOOL FindClose(HANDLE h) = 0;
    virtual BOOL CreateDirectory(const char* name) = 0;
    virtual BOOL RemoveDirectory(const char* name) = 0;
    virtual BOOL DeleteFile(const char* name) = 0;
    virtual BOOL CopyFile(const char* from, const char* to, BOOL failIfExists) = 0;
    virtual BOOL MoveFile(const char* from, const char* to) = 0;
    // With MOVEFILE_REPLACE_EXISTING an existing target is replaced in one rename.
    virtual BOOL MoveFileEx(const char* from, const char* to, DWORD flags) = 0;
    virtual DWORD GetTempPath(DWORD bufferLength, char* buffer) = 0;
    virtual UINT GetTempFileName(const char* dir, const char* prefix, UINT unique, char* buffer) = 0;
    virtual BOOL GetDiskFreeSpace(const char* dir, uint64_t* available, uint64_t* total, uint64_t* free) = 0;
    // Serial: a number per distinct device, never reused in the process; index: the inode.
    virtual BOOL GetInformation(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) = 0;
};

FileService& Files();                               // the current service
FileService& ProductionFiles();
// Overloaded by service type across the layers' headers. Where more than one is included, a bare
// nullptr is ambiguous and needs a cast to FileService*.
FileService* SetService(FileService* service);  // nullptr: production; answers the previous one

// errno -> Windows code. ENOENT gives 2 when the directory of posixPath exists, else 3; EEXIST gives
// 183 when alreadyExists is set (directories, moves), else 80.
DWORD ErrorFromErrno(int error, const std::string& posixPath = std::string(), bool alreadyExists = false);

// Windows-named calls.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reaching the end of the file is a success with *bytesRead 0, so a read loop has to test the
// count as well as the result.
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void* overlapped);
// Without distanceToMoveHigh the distance is a signed 32-bit number; with it, distanceToMove is
// only the low half and the new high half is written back. The result is the low half, so
// 0xFFFFFFFF can be a valid position.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, LARGE_INTEGER* newFilePointer, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* fileSize);
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD bytesLow, DWORD bytesHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE object);
DWORD GetFileAttributesA(const char* fileName);
BOOL SetFileAttributesA(const char* fileName, DWORD attributes);
HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* findData);
BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findData);
BOOL FindClose(HANDLE findFile);
BOOL CreateDirectoryA(const char* pathName, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryA(const char* pathName);
BOOL DeleteFileA(const char* fileName);
BOOL CopyFileA(const char* existingFileName, const char* newFileName, BOOL failIfExists);
BOOL MoveFileA(const char* existingFileName, const char* newFileName);
BOOL MoveFileExA(const char* existingFileName, const char* newFileName, DWORD flags);
DWORD GetTempPathA(DWORD bufferLength, char* buffer);
// With unique 0 a free number is chosen and the empty file is created, which the caller then has
// to delete; any other value only forms the name.
UINT GetTempFileNameA(const char* pathName, const char* prefixString, UINT unique, char* tempFileName);
BOOL GetDiskFreeSpaceExA(const char* directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);

}  // namespace winapi

namespace winapi::file {
// Every last error this layer can set.
inline constexpr std::array<DWORD, 29> kCodesSet{2,   3,   4,   5,   6,   8,   17,  18,  19,  31,
                                                 32,  33,  50,  53,  80,  87,  112, 123, 131, 145,
                                                 158, 170, 183, 206, 223, 267, 1113, 1117, 1921};
}  // namespace winapi::file
