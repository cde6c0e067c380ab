// System error texts: one English table, as the system's message code expects it word for word.
#include "winapi/sysmsg.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/kernel.h"

namespace winapi {

namespace {

// Turns system error codes into English text and formats them the way FormatMessageA callers
// expect. FormatMessageA checks the flags, asks the current SystemMessageService for the text,
// checks the language, then appends a line break and writes to the caller's buffer or to a new
// block. The production service searches a constant sorted table; SetService can put another
// service in its place. Only the pointer to the current service is changeable shared state, and it
// is atomic.
struct Entry {
    DWORD code;
    const char* text;
};

// Sorted by code. Constant data: usable before main and at exit.
constexpr Entry kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {19, "The media is write protected."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {111, "The file name is too long."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {158, "The segment is already unlocked."},
    {170, "The requested resource is in use."},
    {183, "Cannot create a file when that file already exists."},
    {193, "%1 is not a valid Win32 application."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {1004, "Invalid flags."},
    {1009, "The configuration registry database is corrupt."},
    {1013, "The configuration registry key could not be written."},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1400, "Invalid window handle."},
    {1407, "Cannot find window class."},
    {1421, "Control ID not found."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1814, "The specified resource name cannot be found in the image file."},
    {1815, "The specified resource language ID cannot be found in the image file."},
    {1921, "The name of the file cannot be resolved by the system."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {11001, "No such host is known."},
};

class ProductionMessages : public SystemMessageService {
public:
    const char* Find(DWORD code) const override { return SystemMessageText(code); }
};

SystemMessageService& Production() {
    // Allocated once and never deleted, so it can still be used while other static objects are
    // being destroyed.
    static SystemMessageService* service = new ProductionMessages;
    return *service;
}

std::atomic<SystemMessageService*>& Current() {
    static std::atomic<SystemMessageService*> current{nullptr};
    return current;
}

}  // namespace

const char* SystemMessageText(DWORD code) {
    const Entry* end = kTexts + sizeof kTexts / sizeof kTexts[0];
    // Binary search for the first entry whose code is not below the wanted one, which is why the
    // table must stay in ascending order. Code 7 lands on the entry for 8, and the comparison
    // below turns that into null.
    const Entry* e = std::lower_bound(kTexts, end, code, [](const Entry& a, DWORD c) { return a.code < c; });
    // The end test must come first: a code above 11001 yields the end pointer, which must not be
    // read.
    return (e != end && e->code == code) ? e->text : nullptr;
}

SystemMessageService& SystemMessages() {
    SystemMessageService* s = Current().load();
    return s ? *s : Production();
}

// Null selects the production service. The previous service is returned, never null, so a caller
// can hand it back to undo the change. Ownership stays with the caller.
SystemMessageService* SetService(SystemMessageService* service) {
    SystemMessageService* previous = Current().exchange(service);
    return previous ? previous : &Production();
}

DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                     DWORD size, va_list* arguments) {
    (void)source;
    (void)arguments;
    if (fault::Fails("FormatMessageA", uint64_t{messageId})) return 0;
    const DWORD unsupported = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY;
    // Inserts are not expanded here, so the caller has to ask for them to be ignored. The text for
    // 193 therefore comes back with its "%1" intact.
    if ((flags & unsupported) != 0 || (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 ||
        (flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Looked up before the language check, so an unknown id is reported as such whatever language
    // was asked for.
    const char* text = SystemMessages().Find(messageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // The low ten bits hold the primary language, so every English variant passes: 0x0409 gives 9,
    // and so does 0x0809.
    DWORD primary = languageId & 0x3FF;
    if (primary != LANG_NEUTRAL && primary != LANG_ENGLISH) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    // Counts the line break but not the terminator, and is also the return value: "Access is
    // denied." has 17 characters, so length is 19.
    size_t length = std::strlen(text) + 2;  // with "\r\n"
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (buffer == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // In this mode size is a minimum allocation, not a limit. With length 19, a size of 0
        // allocates 20 bytes and a size of 100 allocates 100.
        size_t bytes = std::max<size_t>(length + 1, size);
        // The block passes to the caller, who releases it with LocalFree. LMEM_FIXED makes the
        // returned handle the memory address itself.
        auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (block == nullptr) return 0;  // 8 set
        std::memcpy(block, text, length - 2);
        // Three bytes: carriage return, line feed and the literal's terminator.
        std::memcpy(block + length - 2, "\r\n", 3);
        char* out = block;
        // Copying the pointer's bytes avoids writing through a cast char**, which would need
        // suitable alignment.
        std::memcpy(buffer, &out, sizeof out);  // buffer is really a char**
        return static_cast<DWORD>(length);
    }
    if (buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The terminator must fit too: length 19 needs a size of at least 20. A short buffer is left
    // untouched, not filled with part of the text.
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length - 2);
    std::memcpy(buffer + length - 2, "\r\n", 3);
    return static_cast<DWORD>(length);
}

}  // namespace winapi
