// Paths: Windows-form paths (drive letters, backslashes) mapped to POSIX paths through a drive table,
// and POSIX paths turned back into Windows form.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "winapi/types.h"

namespace winapi {

// Upper-case drive letter -> absolute POSIX directory.
using DriveTable = std::map<char, std::string>;

// The table a KOR_DRIVES value gives ("C=/;D=/srv/x"); a null or unparsable value gives the default
// (every letter A-Z -> "/").
DriveTable ParseDriveTable(const char* value);
DriveTable DefaultDriveTable();

class PathService {
public:
    virtual ~PathService() = default;
    virtual const DriveTable& Drives() = 0;
};

PathService& Paths();                               // the current service
PathService* SetService(PathService* service);  // nullptr: production; answers the previous one

// Test seam: replaces the drive table for its scope.
class ScopedDrives {
public:
    explicit ScopedDrives(DriveTable drives);
    ~ScopedDrives();
    ScopedDrives(const ScopedDrives&) = delete;
    ScopedDrives& operator=(const ScopedDrives&) = delete;

private:
    class Fixed : public PathService {
    public:
        explicit Fixed(DriveTable d) : drives_(std::move(d)) {}
        const DriveTable& Drives() override { return drives_; }

    private:
        DriveTable drives_;
    };
    Fixed fixed_;
    PathService* previous_;
};

enum class PathUse {
    File,     // a file or directory name
    Pattern,  // a listing pattern: "*" and "?" allowed in the last component
};

// Windows-form or POSIX path (ANSI) -> POSIX path (UTF-8). False with the last error set
// (3, 53, 123, 206, 1113).
bool ToPosixPath(std::string_view path, std::string& posix, PathUse use = PathUse::File);

// POSIX path (UTF-8) -> Windows form (ANSI). False with the last error set (3, 1113).
bool ToWindowsPath(std::string_view posix, std::string& windows);

// The lexical full path in Windows form, as GetFullPathNameA gives it. False with the last error set.
bool FullWindowsPath(std::string_view path, std::string& full, PathUse use = PathUse::File);

// Windows-named calls.
DWORD GetFullPathNameA(const char* fileName, DWORD bufferLength, char* buffer, char** filePart);
DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer);
BOOL SetCurrentDirectoryA(const char* pathName);

}  // namespace winapi

namespace winapi::path {
// Every last error this layer can set (2 comes with the file layer's missing-file rule).
inline constexpr std::array<DWORD, 8> kCodesSet{2, 3, 53, 87, 123, 206, 267, 1113};
}  // namespace winapi::path
