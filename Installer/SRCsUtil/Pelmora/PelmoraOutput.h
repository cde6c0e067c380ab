#pragma once
// Where the tool's console messages go: standard output in the program, a
// buffer in tests. Every message has a fixed format; outside text is always an
// argument of "%s".
#include <cstddef>
#include <string>

class ConsoleOut {
public:
    virtual ~ConsoleOut();
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    virtual void Write(const char* bytes, size_t length) = 0;
};

class StdoutConsole : public ConsoleOut {
protected:
    void Write(const char* bytes, size_t length) override;
};

class BufferConsole : public ConsoleOut {
public:
    std::string text;

protected:
    void Write(const char* bytes, size_t length) override;
};
