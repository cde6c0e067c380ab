#pragma once
// printf-style formatting into texts of any length, and replacing text.
#include <cstdarg>
#include <cstddef>
#include <string>

namespace korutils {

// Formats into a heap buffer (new[]) sized to the text; *buffer must be null on
// entry and is released by the caller with delete[]. Returns the length; a
// formatting error gives an empty text and 0.
size_t FormatAlloc(const char* format, va_list args, char** buffer)
    __attribute__((format(printf, 1, 0)));

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatAppend(const std::string& text, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Every occurrence of sought inside the range, replaced; the rest unchanged.
std::string Replace(const std::string& text, const std::string& sought,
                    const std::string& replacement, size_t start = 0,
                    size_t count = std::string::npos);

}  // namespace korutils
