#pragma once
// The calling rule of every wrapper of a client-library entry: a missing entry
// raises 10038 naming its member, the handler goes first, 0 is success, a
// status the operation expects is its caller's answer, any other is raised
// with the operation's arguments. Blocks the library hands back are copied and
// released with FreePtr at once.
#include "DbDescError.h"
#include "FunctionLoader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Position of a throw site of the database client.
inline SourceLocation ClientPos(const char* source, int32_t line) { return SourceLocation(source, "NULL", line); }

template <typename Entry>
Entry NeedEntry(Entry entry, const char* member, const SourceLocation& pos)
{
    if (!entry)
        throw DbDescError(10038, pos, StrVector() << member, nullptr);
    return entry;
}

inline void RaiseStatus(int32_t status, const SourceLocation& pos, const StrVector& args)
{
    throw DbDescError(status, pos, args, nullptr);
}

// 0 passes; any other status is raised.
inline void CheckStatus(int32_t status, const SourceLocation& pos, const StrVector& args)
{
    if (status != 0)
        RaiseStatus(status, pos, args);
}

// Releases a block of the library (testing the FreePtr entry first).
inline void ReleaseBlock(void* block, const SourceLocation& pos)
{
    if (!block)
        return;
    NeedEntry(Functions().pfFreePtr, "pfFreePtr", pos)(block);
}

// A malloc copy of a library block (never null, also for 0 bytes); the
// library's block is released. Throws std::bad_alloc after releasing it.
inline uint8_t* TakeBlock(void* block, uint32_t length, const SourceLocation& pos)
{
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (copy && length && block)
        std::memcpy(copy, block, length);
    else if (copy && length)
        std::memset(copy, 0, length);   // a length without bytes
    ReleaseBlock(block, pos);
    if (!copy)
        throw std::bad_alloc();
    return copy;
}
