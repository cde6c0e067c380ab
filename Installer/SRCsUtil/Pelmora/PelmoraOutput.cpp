#include "PelmoraOutput.h"

#include "KorFormat.h"

#include <cstdarg>
#include <cstdio>

ConsoleOut::~ConsoleOut() = default;

void ConsoleOut::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = korutils::FormatV(format, args);
    va_end(args);
    Write(text.data(), text.size());
}

void StdoutConsole::Write(const char* bytes, size_t length)
{
    // A failed write has no other channel to be reported on.
    (void)std::fwrite(bytes, 1, length, stdout);
}

void BufferConsole::Write(const char* bytes, size_t length) { text.append(bytes, length); }
