#pragma once
// One Win32 file handle with the path it was opened by; block transfers at
// 32-bit offsets under byte-range locks.

#include <cstdint>
#include <string>

#include <winapi/types.h>

class File {
public:
    File();
    File(const char* name, char mode, bool throwOnError);
    File(const char* name, const char* mode, bool makeDirectories, bool throwOnError);
    ~File();

    // A copy would share the handle and close it twice.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    // Return a new handle without storing it.
    winapi::HANDLE OpenHandle(const char* name, char mode, bool throwOnError);
    winapi::HANDLE OpenHandle(const char* name, const char* mode, bool makeDirectories, bool throwOnError);

    bool Open(const char* name, char mode, bool throwOnError);
    bool Open(const char* name, const char* mode, bool makeDirectories, bool throwOnError);
    bool Recreate();
    bool Close(bool throwOnError);

    uint32_t LockedRead(void* buffer, uint32_t length, uint32_t offset);
    uint32_t LockedAppend(const void* buffer, uint32_t length);
    uint32_t ReadAt(void* buffer, uint32_t length, uint32_t offset, winapi::DWORD* read, bool throwOnError);
    uint32_t WriteAt(const void* buffer, uint32_t offset, uint32_t length, winapi::DWORD* written,
                     bool throwOnError);
    uint32_t Append(const void* buffer, uint32_t length, winapi::DWORD* written, bool throwOnError);

    uint32_t Flush(bool throwOnError);
    uint32_t GetSize(bool throwOnError);
    // The whole size, for callers that must refuse files beyond the first 4 GiB:
    // 0 or the Windows error; size is 0 when nothing is open.
    uint32_t GetFullSize(uint64_t& size, bool throwOnError);
    uint32_t Rewind(bool throwOnError);

    bool IsOpen() const;
    bool IsValid() const { return IsOpen(); }
    std::string GetName() const;

    static constexpr size_t kNameSize = 260;

private:
    // Stores a name that fits, or clears it and marks it refused.
    void StoreName(const char* name);
    void ClearName();
    [[noreturn]] void Throw(uint32_t code, const char* path, int line) const;

    winapi::HANDLE handle;
    char name[kNameSize];
    // The last open was refused for a name too long to store: nothing may be
    // opened by the stored name until a name is given again.
    bool nameRefused = false;
};
