/*
 * Converts NUL-terminated texts between code pages and UTF-16 into malloc'ed blocks that the
 * caller receives through out. The needed size is asked for first, then the text is converted into
 * a block of that size. Results count the terminating NUL, and 0 means that nothing was delivered.
 * A failed conversion throws or stays quiet according to throwOnError; ConvertCodePage, which goes
 * by way of UTF-16, delivers a copy of its input in the quiet case.
 */
#include "KorCodePage.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <winapi/codepage.h>
#include <winapi/kernel.h>

#include "KorContainers.h"
#include "KorExcept.h"

namespace korutils {

namespace {

const char* const kSource = "GenModules/KorUtils/KorWinUtils";

[[noreturn]] void ThrowLastError(uint32_t error, int32_t line)
{
    throw KorExceptSys(static_cast<int>(error), SourceLocation(kSource, "NULL", line), StrVector(), nullptr);
}

// Running out of memory throws std::bad_alloc even when throwOnError is false.
void* Allocate(size_t bytes)
{
    void* p = std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

}  // namespace

uint32_t MultiByteToWide(const char* text, uint32_t codePage, char16_t** out, bool throwOnError)
{
    if (!out)
        return 0;
    *out = nullptr;
    // The length -1 makes the call read up to the NUL and count it: "abc" needs 4 units, so 8
    // bytes are allocated.
    const int units = winapi::MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (units <= 0) {
        if (throwOnError)
            ThrowLastError(winapi::GetLastError(), 375);
        return 0;
    }
    auto* wide = static_cast<char16_t*>(Allocate(size_t(units) * sizeof(char16_t)));
    const int written = winapi::MultiByteToWideChar(codePage, 0, text, -1, wide, units);
    if (written <= 0) {
        // Read before free, which may change the last error.
        const uint32_t error = winapi::GetLastError();
        std::free(wide);
        if (throwOnError)
            ThrowLastError(error, 375);
        return 0;
    }
    *out = wide;
    return static_cast<uint32_t>(written);
}

uint32_t WideToMultiByte(const char16_t* text, char** out, uint32_t codePage, bool throwOnError)
{
    if (!out)
        return 0;
    *out = nullptr;
    const int bytes = winapi::WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        if (throwOnError)
            ThrowLastError(winapi::GetLastError(), 410);
        return 0;
    }
    auto* narrow = static_cast<char*>(Allocate(size_t(bytes)));
    const int written = winapi::WideCharToMultiByte(codePage, 0, text, -1, narrow, bytes, nullptr, nullptr);
    if (written <= 0) {
        const uint32_t error = winapi::GetLastError();
        std::free(narrow);
        if (throwOnError)
            ThrowLastError(error, 410);
        return 0;
    }
    *out = narrow;
    return static_cast<uint32_t>(written);
}

uint32_t ConvertCodePage(const char* text, uint32_t fromCodePage, char** out, uint32_t toCodePage,
                         bool throwOnError)
{
    if (!out)
        return 0;
    *out = nullptr;

    uint32_t result = 0;
    bool failed = false;
    uint32_t error = 0;

    const int units = winapi::MultiByteToWideChar(fromCodePage, 0, text, -1, nullptr, 0);
    if (units <= 0) {
        failed = true;
        error = winapi::GetLastError();
    } else {
        // Held by a unique_ptr because the second Allocate may throw and the wide text must still
        // be freed.
        std::unique_ptr<char16_t, void (*)(void*)> wide(
            static_cast<char16_t*>(Allocate(size_t(units) * sizeof(char16_t))), std::free);
        // A failed first conversion also ends as 0 bytes, so both failures share the branch below.
        const int bytes = winapi::MultiByteToWideChar(fromCodePage, 0, text, -1, wide.get(), units) > 0
                              ? winapi::WideCharToMultiByte(toCodePage, 0, wide.get(), -1, nullptr, 0, nullptr,
                                                            nullptr)
                              : 0;
        if (bytes <= 0) {
            failed = true;
            // Read while wide is still alive, since releasing it could change the value.
            error = winapi::GetLastError();
        } else {
            auto* narrow = static_cast<char*>(Allocate(size_t(bytes)));
            const int written =
                winapi::WideCharToMultiByte(toCodePage, 0, wide.get(), -1, narrow, bytes, nullptr, nullptr);
            if (written <= 0) {
                failed = true;
                error = winapi::GetLastError();
                std::free(narrow);
            } else {
                *out = narrow;
                result = static_cast<uint32_t>(written);
            }
        }
    }

    // Either conversion failing is the caller's to hear about when asked.
    if (failed && throwOnError)
        ThrowLastError(error, 454);

    // Still null here after a failure that was not thrown. The input is then copied unconverted,
    // so a nonzero result does not prove that a conversion took place.
    if (!*out) {
        if (!text)
            return 0;
        const size_t length = std::strlen(text);
        char* copy = static_cast<char*>(Allocate(length + 1));
        std::memcpy(copy, text, length + 1);
        *out = copy;
        result = static_cast<uint32_t>(length + 1);
    }
    return result;
}

}  // namespace korutils
