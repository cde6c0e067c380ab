#pragma once
// What the administration calls of the connection hold on to while they run:
// a temporary handler and a block of the client library, each released once
// on every way out; and the readers of the blocks those calls receive, which
// check a block against the size the library wrote before anything is used.
#include <radizuro.h>

#include <cstdint>
#include <string>
#include <vector>

// Frees a temporary handler once: at Release or when it leaves scope. Never
// raises; a null entry does nothing.
class TempHandlerGuard {
public:
    TempHandlerGuard(RdzFreeDbHandler_4_fn freeEntry, int32_t handler) : free_(freeEntry), handler_(handler) {}
    ~TempHandlerGuard() { Release(); }
    TempHandlerGuard(const TempHandlerGuard&) = delete;
    TempHandlerGuard& operator=(const TempHandlerGuard&) = delete;

    void Release() noexcept
    {
        RdzFreeDbHandler_4_fn f = free_;
        free_ = nullptr;
        if (!f)
            return;
        try {
            f(handler_);
        } catch (...) {
        }
    }

private:
    RdzFreeDbHandler_4_fn free_;
    int32_t handler_;
};

// Releases a block of the library once with FreePtr: at Release or when it
// leaves scope. Never raises; a null entry or block does nothing.
class LayerBlockGuard {
public:
    explicit LayerBlockGuard(RdzFreePtr_4_fn freeEntry) : free_(freeEntry) {}
    ~LayerBlockGuard() { Release(); }
    LayerBlockGuard(const LayerBlockGuard&) = delete;
    LayerBlockGuard& operator=(const LayerBlockGuard&) = delete;

    void Hold(void* block) { block_ = block; }
    void Release() noexcept
    {
        void* b = block_;
        block_ = nullptr;
        if (!b || !free_)
            return;
        try {
            free_(b);
        } catch (...) {
        }
    }

private:
    RdzFreePtr_4_fn free_;
    void* block_ = nullptr;
};

// One database of a descriptor block; image points into the block.
struct DescriptorEntry {
    std::string name;
    const uint8_t* image = nullptr;
    uint32_t length = 0;
};

// The descriptor block: u32 count, then per database a 260-byte
// zero-terminated name, a u32 length and that many image bytes. False, with
// nothing in out, when the block does not hold all of that within size.
bool ParseDescriptorBlock(const void* data, uint32_t size, std::vector<DescriptorEntry>& out);

// count zero-terminated texts back to back within size. A count of 0 or less
// gives none; false, with nothing in out, when they are not all there.
bool ParseServiceNames(const char* data, uint32_t size, int32_t count, std::vector<std::string>& out);
