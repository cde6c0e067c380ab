/*
 * Builds printf-style texts of whatever length the arguments need, and replaces substrings inside
 * a range. FormatAlloc does the formatting, retrying with a larger block when vsnprintf reports a
 * longer text. FormatV copies its block into a string and frees it, and the variadic forms wrap
 * FormatV between va_start and va_end, also when it throws.
 */
#include "KorFormat.h"

#include <cstdio>

#include "KorChar.h"

namespace korutils {

namespace {
constexpr size_t kFormatStep = 1000;
}

size_t FormatAlloc(const char* format, va_list args, char** buffer) {
    if (buffer == nullptr) return 0;
    if (format == nullptr) format = "";
    *buffer = nullptr;
    size_t size = kFormatStep;
    // A text of 999 characters fits the first block of 1000. One of 1000 leaves no room for the
    // terminating zero, so the next size is (1000 / 1000 + 1) * 1000 = 2000.
    for (;;) {
        char* block = new char[size];
        va_list attempt;
        // vsnprintf uses up the list it is given, so each try works on a fresh copy.
        va_copy(attempt, args);
        const int n = std::vsnprintf(block, size, format, attempt);
        va_end(attempt);
        if (n < 0) {
            // A formatting error, not a short buffer: growing would never end.
            block[0] = '\0';
            *buffer = block;
            return 0;
        }
        if (static_cast<size_t>(n) < size) {
            *buffer = block;
            return static_cast<size_t>(n);
        }
        delete[] block;
        // The first answer gives the length; grow in whole steps past it.
        size = (static_cast<size_t>(n) / kFormatStep + 1) * kFormatStep;
    }
}

std::string FormatV(const char* format, va_list args) {
    char* buffer = nullptr;
    const size_t n = FormatAlloc(format, args, &buffer);
    std::string text(buffer, n);
    delete[] buffer;
    return text;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    try {
        text = FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return text;
}

std::string FormatAppend(const std::string& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = text;
    try {
        result += FormatV(format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    return result;
}

std::string Replace(const std::string& text, const std::string& sought,
                    const std::string& replacement, size_t start, size_t count) {
    if (sought.empty() || sought == replacement) return text;
    CheckRange(text, start, count);
    const size_t end = start + count;
    std::string result = text.substr(0, start);
    size_t pos = start;
    for (;;) {
        const size_t found = text.find(sought, pos);
        // A match reaching past end stops the search, since later ones end further right; the tail
        // is then copied unchanged.
        if (found == std::string::npos || found + sought.size() > end) break;
        result.append(text, pos, found - pos);
        result += replacement;
        pos = found + sought.size();
    }
    result.append(text, pos, std::string::npos);
    return result;
}

}  // namespace korutils
