/*
 * Owns one Windows file handle together with the name it was opened under, and reads or writes at
 * absolute offsets under byte-range locks. A mode, given as a letter or a string, is turned into
 * the arguments of CreateFileA; the handle is kNoHandle while nothing is open. The transfer
 * methods do not test for that, so a file must be opened successfully before they are called.
 * Failures are taken from the Windows last error directly after the failing call, before another
 * call can replace it, and are returned or thrown as the caller asks.
 */
#include "File.h"

#include <cstring>
#include <utility>

#include <winapi/file.h>
#include <winapi/kernel.h>

#include "KorContainers.h"
#include "KorExcept.h"
#include "KorFileUtils.h"

using korutils::DirectoryExists;
using korutils::DirectoryPart;
using korutils::MakeDirectories;

namespace {

constexpr const char* kSourcePath = "GenModules\\KorUtils\\File";

constexpr winapi::DWORD kGenericRead = 0x80000000u;
constexpr winapi::DWORD kGenericWrite = 0x40000000u;
constexpr winapi::DWORD kShareRead = 1;
constexpr winapi::DWORD kShareWrite = 2;
constexpr winapi::DWORD kCreateNew = 1;
constexpr winapi::DWORD kCreateAlways = 2;
constexpr winapi::DWORD kOpenExisting = 3;
constexpr winapi::DWORD kOpenAlways = 4;
constexpr winapi::DWORD kFlags = 0x10000020u;  // archive + random access
constexpr winapi::DWORD kFileBegin = 0;
constexpr winapi::DWORD kFileEnd = 2;
// Windows returns this value both for a failed size query and for a failed move of the file
// pointer; LockedRead, LockedAppend and Rewind also hand it to their callers as the failure
// result.
constexpr uint32_t kInvalid = 0xFFFFFFFFu;
constexpr uint32_t kFilenameTooLong = 206;

const winapi::HANDLE kNoHandle = winapi::INVALID_HANDLE_VALUE;

// The stored name cannot hold 260 characters; such a name is refused before
// any open, as Windows refuses it.
bool NameFits(const char* name)
{
    if (strnlen(name, File::kNameSize) < File::kNameSize)
        return true;
    // No Windows call has failed here, so the error is set by hand; the callers then read it with
    // GetLastError as they do after a failed open.
    winapi::SetLastError(kFilenameTooLong);
    return false;
}

winapi::HANDLE Create(const char* name, winapi::DWORD access, winapi::DWORD share, winapi::DWORD disposition)
{
    return winapi::CreateFileA(name, access, share, nullptr, disposition, kFlags, nullptr);
}

// A zero-length range locks nothing, so it needs neither a lock nor an unlock.
bool Lock(winapi::HANDLE h, uint32_t offset, uint32_t length)
{
    return length == 0 || winapi::LockFile(h, offset, 0, length, 0);
}

bool Unlock(winapi::HANDLE h, uint32_t offset, uint32_t length)
{
    return length == 0 || winapi::UnlockFile(h, offset, 0, length, 0);
}

// The size of the open file: 0 or the Windows error of a failed read.
uint32_t SizeOf(winapi::HANDLE h, uint32_t& size)
{
    size = winapi::GetFileSize(h, nullptr);
    return size == kInvalid ? winapi::GetLastError() : 0;
}

// Locks [offset, offset + length), moves there, runs the transfer and unlocks;
// 0 or the Windows error of the first failing step.
template <class Transfer>
uint32_t AtLockedOffset(winapi::HANDLE h, uint32_t offset, uint32_t length, Transfer transfer)
{
    if (!Lock(h, offset, length))
        return winapi::GetLastError();
    // Keeps the first failure. The error is read before Unlock runs, since Unlock may change the
    // last error, and a failing Unlock counts only when nothing failed earlier. The range is
    // unlocked after a failed move or transfer too.
    uint32_t error = 0;
    if (winapi::SetFilePointer(h, static_cast<int32_t>(offset), nullptr, kFileBegin) == kInvalid)
        error = winapi::GetLastError();
    else if (!transfer())
        error = winapi::GetLastError();
    if (!Unlock(h, offset, length) && error == 0)
        error = winapi::GetLastError();
    return error;
}

}  // namespace

File::File() : handle(kNoHandle)
{
    ClearName();
}

File::File(const char* name, char mode, bool throwOnError) : handle(kNoHandle)
{
    ClearName();
    handle = OpenHandle(name, mode, throwOnError);
    StoreName(name);
}

File::File(const char* name, const char* mode, bool makeDirectories, bool throwOnError) : handle(kNoHandle)
{
    ClearName();
    // Open starts by closing what is open, so the handle must already be kNoHandle at this point.
    Open(name, mode, makeDirectories, throwOnError);
}

File::~File()
{
    if (IsOpen())
        winapi::CloseHandle(handle);
}

File::File(File&& other) noexcept : handle(other.handle), nameRefused(other.nameRefused)
{
    std::memcpy(name, other.name, sizeof name);
    // Only one object may close the handle, so the source gives it up and its destructor does
    // nothing.
    other.handle = kNoHandle;
    other.ClearName();
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (IsOpen())
            winapi::CloseHandle(handle);
        handle = other.handle;
        std::memcpy(name, other.name, sizeof name);
        nameRefused = other.nameRefused;
        other.handle = kNoHandle;
        other.ClearName();
    }
    return *this;
}

void File::StoreName(const char* newName)
{
    // Zeroing comes first: the copy below brings no terminator and relies on the zeros after it,
    // and a null name leaves the stored one empty. newName must therefore not point into this
    // object's own buffer.
    ClearName();
    if (!newName)
        return;
    // A cut name would name a file the caller never named.
    const size_t length = strnlen(newName, kNameSize);
    if (length >= kNameSize) {
        nameRefused = true;
        return;
    }
    std::memcpy(name, newName, length);
}

void File::ClearName()
{
    std::memset(name, 0, sizeof name);
    nameRefused = false;
}

void File::Throw(uint32_t code, const char* path, int line) const
{
    StrVector args;
    if (path && *path)
        args << path;
    throw KorExceptSys(static_cast<int32_t>(code), SourceLocation(kSourcePath, "NULL", line), args, nullptr);
}

winapi::HANDLE File::OpenHandle(const char* openName, char mode, bool throwOnError)
{
    const char* n = openName ? openName : "";
    winapi::HANDLE h = kNoHandle;
    if (NameFits(n)) {
        if (mode == 'w') {
            // Creating comes first and opening second, so an existing file keeps its content. If
            // both fail, the error reported is that of the second attempt. Any mode letter other
            // than w opens an existing file for reading only.
            h = Create(n, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kCreateNew);
            if (h == kNoHandle)
                h = Create(n, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting);
        } else {
            h = Create(n, kGenericRead, kShareRead, kOpenExisting);
        }
    }
    if (h == kNoHandle) {
        uint32_t error = winapi::GetLastError();
        if (throwOnError)
            Throw(error, n, __LINE__);
    }
    return h;
}

winapi::HANDLE File::OpenHandle(const char* openName, const char* mode, bool makeDirectories, bool throwOnError)
{
    const char* n = openName ? openName : "";
    const char* m = mode ? mode : "";
    winapi::DWORD access = 0, share = 0, disposition = 0;
    // Letters are applied from left to right and unknown ones are skipped. A plus belongs to the
    // letter before it; looking at m[i + 1] stays within the string because the terminator is
    // still there to read.
    for (size_t i = 0; m[i]; ++i) {
        const char c = m[i];
        if (c != 'r' && c != 'R' && c != 'w' && c != 'W' && c != 's')
            continue;
        const bool plus = m[i + 1] == '+';
        switch (c) {
        case 'r':
            // Counts only while no creating mode has been chosen: in "wr" the r changes nothing,
            // and the file is still created new for writing only.
            if (disposition == 0 || disposition == kOpenExisting) {
                disposition = kOpenExisting;
                access |= kGenericRead | (plus ? kGenericWrite : 0);
            }
            break;
        case 'R':
            if (disposition != kCreateAlways) {
                disposition = kOpenAlways;
                access |= kGenericRead | (plus ? kGenericWrite : 0);
            }
            break;
        case 'w':
        case 'W':
            // A small w does not weaken an earlier W. Without a plus, read access given by an
            // earlier letter is taken away: "rw" ends as create new, write only, while "rw+" keeps
            // both.
            if (c == 'W' || disposition != kCreateAlways) {
                disposition = c == 'W' ? kCreateAlways : kCreateNew;
                access |= kGenericWrite;
                if (plus)
                    access |= kGenericRead;
                else
                    access &= ~kGenericRead;
            }
            break;
        case 's':
            // Without an s the share mode stays 0, and Windows refuses other opens of the file
            // while this handle exists.
            share |= kShareRead | (plus ? kShareWrite : 0);
            break;
        }
        if (plus)
            ++i;
    }

    winapi::HANDLE h = kNoHandle;
    if (NameFits(n)) {
        // Directories are made only for a mode that writes and a name that fits, so a read of a
        // missing path leaves no empty directories behind.
        if (makeDirectories && (access & kGenericWrite)) {
            std::string dir = DirectoryPart(n, false, false);
            if (!DirectoryExists(dir, false))
                MakeDirectories(dir, throwOnError);
        }
        h = Create(n, access, share, disposition);
    }
    if (h == kNoHandle) {
        uint32_t error = winapi::GetLastError();
        if (throwOnError)
            Throw(error, n, __LINE__);
    }
    return h;
}

bool File::Open(const char* openName, char mode, bool throwOnError)
{
    Close(false);
    // The name is kept also when the open fails (or throws).
    struct Keep {
        File& f;
        const char* n;
        ~Keep() { f.StoreName(n); }
    } keep{*this, openName};
    // keep is destroyed when the method is left, normally or by an exception, so the name is
    // stored after the open was tried. Recreate can then use it even though this open failed.
    handle = OpenHandle(openName, mode, throwOnError);
    return IsOpen();
}

bool File::Open(const char* openName, const char* mode, bool makeDirectories, bool throwOnError)
{
    Close(false);
    // Close returns early when nothing is open and leaves the name alone, so one kept by a failed
    // open with a mode letter has to be cleared here.
    ClearName();
    // The name is cleared on failure; one refused for its length stays refused.
    if (openName && strnlen(openName, kNameSize) >= kNameSize)
        nameRefused = true;
    handle = OpenHandle(openName, mode, makeDirectories, throwOnError);
    if (IsOpen())
        StoreName(openName);
    return IsOpen();
}

bool File::Recreate()
{
    // The handle is closed directly because Close would also clear the name that is needed below.
    // kCreateAlways then empties a file that already exists.
    if (IsOpen())
        winapi::CloseHandle(handle);
    handle = kNoHandle;
    if (nameRefused)
        winapi::SetLastError(kFilenameTooLong);
    else
        handle = Create(name, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kCreateAlways);
    return IsOpen();
}

bool File::Close(bool throwOnError)
{
    if (!IsOpen())
        return true;
    // Handle and name are given up only after a successful close; when it fails, both stay as they
    // were.
    if (winapi::CloseHandle(handle)) {
        handle = kNoHandle;
        ClearName();
        return true;
    }
    uint32_t error = winapi::GetLastError();
    if (throwOnError)
        Throw(error, name, __LINE__);
    return false;
}

// kInvalid means the lock was not obtained. A failed move or read gives 0, the same result as a
// read at the end of the file.
uint32_t File::LockedRead(void* buffer, uint32_t length, uint32_t offset)
{
    if (!Lock(handle, offset, length))
        return kInvalid;
    winapi::DWORD read = 0;
    if (winapi::SetFilePointer(handle, static_cast<int32_t>(offset), nullptr, kFileBegin) == kInvalid ||
        !winapi::ReadFile(handle, buffer, length, &read, nullptr))
        read = 0;
    Unlock(handle, offset, length);
    return read;
}

uint32_t File::LockedAppend(const void* buffer, uint32_t length)
{
    // Another writer may append between the size read and the lock; the lock
    // is taken again at the new end until the range locked is the end.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Returns the offset at which the data begins. With a size of 100 and 20 bytes to add,
        // bytes 100 to 119 are locked and 100 is returned; if the file has grown to 130 by the
        // second query, the lock is dropped and the next attempt starts at 130.
        uint32_t size = 0;
        if (SizeOf(handle, size) != 0)
            return kInvalid;
        if (!Lock(handle, size, length))
            return kInvalid;
        uint32_t now = 0;
        if (SizeOf(handle, now) != 0) {
            Unlock(handle, size, length);
            return kInvalid;
        }
        if (now != size) {
            Unlock(handle, size, length);
            continue;
        }
        bool ok = winapi::SetFilePointer(handle, 0, nullptr, kFileEnd) == size;
        winapi::DWORD written = 0;
        // A write that stores fewer bytes than asked counts as a failure, although WriteFile
        // itself reported success.
        ok = ok && winapi::WriteFile(handle, buffer, length, &written, nullptr) && written == length;
        Unlock(handle, size, length);
        return ok ? size : kInvalid;
    }
    return kInvalid;
}

uint32_t File::ReadAt(void* buffer, uint32_t length, uint32_t offset, winapi::DWORD* read, bool throwOnError)
{
    if (read)
        *read = 0;
    // The count is passed on only after a successful read, so a failure leaves the 0 set above.
    // AtLockedOffset fetches the error when the lambda returns false.
    uint32_t error = AtLockedOffset(handle, offset, length, [&] {
        winapi::DWORD count = 0;
        if (!winapi::ReadFile(handle, buffer, length, &count, nullptr))
            return false;
        if (read)
            *read = count;
        return true;
    });
    if (error && throwOnError)
        Throw(error, name, __LINE__);
    return error;
}

// Takes the offset before the length, the reverse of ReadAt; both are uint32_t, so swapped
// arguments would compile.
uint32_t File::WriteAt(const void* buffer, uint32_t offset, uint32_t length, winapi::DWORD* written,
                       bool throwOnError)
{
    if (written)
        *written = 0;
    uint32_t error = AtLockedOffset(handle, offset, length, [&] {
        winapi::DWORD count = 0;
        if (!winapi::WriteFile(handle, buffer, length, &count, nullptr))
            return false;
        if (written)
            *written = count;
        return true;
    });
    if (error && throwOnError)
        Throw(error, name, __LINE__);
    return error;
}

uint32_t File::Append(const void* buffer, uint32_t length, winapi::DWORD* written, bool throwOnError)
{
    uint32_t size = 0;
    uint32_t error = SizeOf(handle, size);
    if (error == 0)
        error = WriteAt(buffer, size, length, written, throwOnError);
    // With throwOnError set, WriteAt has already thrown its own errors, so only a failed size
    // query is raised here.
    if (error && throwOnError)
        Throw(error, name, __LINE__);
    return error;
}

uint32_t File::Flush(bool throwOnError)
{
    if (!IsOpen())
        return 0;
    if (winapi::FlushFileBuffers(handle))
        return 0;
    uint32_t error = winapi::GetLastError();
    if (throwOnError)
        Throw(error, name, __LINE__);
    return error;
}

uint32_t File::GetSize(bool throwOnError)
{
    if (!IsOpen())
        return 0;
    uint32_t size = 0;
    uint32_t error = SizeOf(handle, size);
    if (error && throwOnError)
        Throw(error, name, __LINE__);
    // A closed file gives 0; a failed query that does not throw gives kInvalid.
    return size;
}

uint32_t File::GetFullSize(uint64_t& size, bool throwOnError)
{
    size = 0;
    if (!IsOpen())
        return 0;
    winapi::DWORD high = 0;
    const uint32_t low = winapi::GetFileSize(handle, &high);
    // A low half of 0xFFFFFFFF can belong to a real size, so the last error decides whether the
    // call failed.
    const uint32_t error = low == kInvalid ? winapi::GetLastError() : 0;
    if (error) {
        if (throwOnError)
            Throw(error, name, __LINE__);
        return error;
    }
    // The high half counts units of 4 GiB: high 1 and low 5 give 4294967301.
    size = (static_cast<uint64_t>(high) << 32) | low;
    return 0;
}

// Moves to the start while the whole file is locked. The result is the new position, 0, or
// kInvalid when the file is closed, the lock is refused or the move fails.
uint32_t File::Rewind(bool throwOnError)
{
    if (!IsOpen())
        return kInvalid;
    uint32_t size = 0;
    uint32_t error = SizeOf(handle, size);
    uint32_t position = kInvalid;
    if (Lock(handle, 0, size)) {
        position = winapi::SetFilePointer(handle, 0, nullptr, kFileBegin);
        if (position == kInvalid && error == 0)
            error = winapi::GetLastError();
        if (!Unlock(handle, 0, size) && error == 0)
            error = winapi::GetLastError();
    } else if (error == 0) {
        error = winapi::GetLastError();
    }
    if (error && throwOnError)
        Throw(error, name, __LINE__);
    return position;
}

bool File::IsOpen() const
{
    return handle != kNoHandle;
}

std::string File::GetName() const
{
    return std::string(name, strnlen(name, kNameSize));
}
