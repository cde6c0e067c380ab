/*
 * Keeps one malloc'ed byte block with its length and a position, and copies, grows and hands over
 * that block. Copied and appended bytes go through Replace, which fills a new block before it
 * frees the old, while Attach and Detach move ownership without copying. An empty buffer is a null
 * pointer with size 0. The cursor has to stay at or below the size, so whatever changes the block
 * must settle the position too.
 */
#include "KorBuf.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "KorContainers.h"
#include "KorExcept.h"

namespace {

const char* const kSource = "GenModules/KorUtils/KorBuf";

// Takes 64 bits so that the sum of two 32-bit lengths can be judged before it is narrowed. Zero is
// refused as well, so callers deal with empty input first.
char* AllocBlock(uint64_t size)
{
    if (size == 0 || size > UINT32_MAX)
        throw std::bad_alloc();
    void* p = std::malloc(static_cast<size_t>(size));
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
}

}  // namespace

// ---- cursor ----------------------------------------------------------------------------------------

void KorBufCursor::SetPosition(uint32_t newPosition)
{
    if (newPosition > buffer->Size())
        throw KorExceptBaseArg(10, SourceLocation(kSource, "NULL", __LINE__), StrVector() << newPosition,
                               nullptr);
    position = newPosition;
}

uint32_t KorBufCursor::Seek(int32_t delta, bool throwing)
{
    // 64 bits: -INT32_MIN and position + delta above 2^32 must not wrap.
    const int64_t pos = position;
    const int64_t d = delta;
    const int64_t size = buffer->Size();
    // At position 3 a delta of -5 gives 5 > 3 and lies before the start; -3 lands exactly on 0.
    if (d < 0 && -d > pos) {
        if (throwing)
            throw KorExceptBaseArg(11, SourceLocation(kSource, "NULL", __LINE__), StrVector() << delta,
                                   nullptr);
        position = 0;
    } else if (pos + d <= size) {
        position = static_cast<uint32_t>(pos + d);
    } else {
        if (throwing)
            throw KorExceptBaseArg(10, SourceLocation(kSource, "NULL", __LINE__), StrVector() << delta,
                                   nullptr);
        position = static_cast<uint32_t>(size);
    }
    return position;
}

// ---- construction ----------------------------------------------------------------------------------

KorBuf::KorBuf() : cursor(this) {}

KorBuf::KorBuf(const KorBuf& other) : cursor(this)
{
    *this = other;
}

// The cursor is bound to this object and takes over just the number; the source's owner pointer
// would make it measure the wrong buffer.
KorBuf::KorBuf(KorBuf&& other) noexcept : block(other.block), cursor(this)
{
    cursor.position = other.cursor.position;
    // Without this both destructors would free the same block.
    other.Forget();
}

KorBuf::KorBuf(const char* bytes, uint32_t length) : cursor(this)
{
    Assign(bytes, length);
}

KorBuf::KorBuf(const std::string& text) : cursor(this)
{
    Assign(text);
}

KorBuf::KorBuf(uint8_t value, uint32_t count) : cursor(this)
{
    if (count == 0)
        return;
    char* p = AllocBlock(count);
    std::memset(p, value, count);
    block.data = p;
    block.size = count;
}

KorBuf::~KorBuf()
{
    std::free(block.data);
}

KorBuf& KorBuf::operator=(const KorBuf& other)
{
    if (this == &other)
        return *this;
    Assign(other.block.data, other.block.size);
    // Assign resets the cursor and SetPosition checks against the current size, so the position
    // can be copied only after the bytes.
    cursor.SetPosition(other.cursor.position);
    return *this;
}

KorBuf& KorBuf::operator=(KorBuf&& other) noexcept
{
    if (this == &other)
        return *this;
    std::free(block.data);
    block = other.block;
    cursor.position = other.cursor.position;
    other.Forget();
    return *this;
}

// ---- contents --------------------------------------------------------------------------------------

void KorBuf::Forget()
{
    // Drops the pointer without freeing it: the block must already be freed or have a new owner.
    block.data = nullptr;
    block.size = 0;
    cursor.position = 0;
}

void KorBuf::Clear()
{
    if (!block.data && block.size == 0)
        return;
    std::free(block.data);
    Forget();
}

// Joins two pieces into a fresh block and sets the cursor to 0, so an append of bytes also loses
// the position.
void KorBuf::Replace(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength)
{
    // The new block is complete before the old one goes, so sources inside it stay readable, and a
    // failed allocation leaves the buffer as it was.
    const uint64_t total = uint64_t(firstLength) + secondLength;
    char* p = AllocBlock(total);
    // A piece of length 0 may come with a null pointer, which memcpy must not be given.
    if (firstLength)
        std::memcpy(p, first, firstLength);
    if (secondLength)
        std::memcpy(p + firstLength, second, secondLength);
    std::free(block.data);
    block.data = p;
    block.size = static_cast<uint32_t>(total);
    cursor.position = 0;
}

void KorBuf::Assign(const char* bytes, uint32_t length)
{
    if (!bytes || length == 0) {
        Clear();
        return;
    }
    Replace(bytes, length, nullptr, 0);
}

void KorBuf::Assign(const std::string& text)
{
    // The +1 takes in the NUL, so an empty string gives a block of one byte, not an empty buffer.
    Assign(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

void KorBuf::Fill(uint8_t value, uint32_t count)
{
    KorBuf filled(value, count);
    *this = std::move(filled);
}

void KorBuf::Append(const char* bytes, uint32_t length)
{
    if (!bytes || length == 0)
        return;
    // Refused before anything is read when the sum leaves 32 bits.
    if (uint64_t(block.size) + length > UINT32_MAX)
        throw std::bad_alloc();
    Replace(block.data, block.size, bytes, length);
}

void KorBuf::Append(const KorBuf& other)
{
    // A buffer may be appended to itself: 3 bytes become 6, since Replace reads the old block
    // before freeing it.
    Append(other.block.data, other.block.size);
}

void KorBuf::Append(const std::string& text)
{
    // An earlier NUL stays where it is: "ab" with its NUL, followed by "cd", gives 6 bytes with a
    // NUL in the middle.
    Append(text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

void KorBuf::Append(const char* text)
{
    if (!text)
        return;
    Append(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

void KorBuf::Append(uint8_t value, uint32_t count)
{
    if (count == 0)
        return;
    if (uint64_t(block.size) + count > UINT32_MAX)
        throw std::bad_alloc();
    const KorBuf piece(value, count);
    Append(piece.block.data, piece.block.size);
}

// ---- handing blocks over ---------------------------------------------------------------------------

void KorBuf::Attach(void* newBlock, uint32_t length)
{
    // Attaching the block already held must not free it. Its length can be changed this way, and
    // the cursor stays if it still fits.
    if (newBlock != block.data)
        Clear();
    if (!newBlock || length == 0) {
        // A null block cannot carry bytes; an empty block is not kept.
        std::free(newBlock);
        Forget();
        return;
    }
    block.data = static_cast<char*>(newBlock);
    block.size = length;
    if (cursor.position > length)
        cursor.position = 0;
}

void KorBuf::Detach(char*& data, uint32_t& length)
{
    data = block.data;
    length = block.size;
    Forget();
}

void KorBuf::Detach(void*& data, uint32_t& length)
{
    data = block.data;
    length = block.size;
    Forget();
}

void KorBuf::Release()
{
    Forget();
}

// ---- ranges ----------------------------------------------------------------------------------------

bool KorBuf::Write(uint32_t offset, const void* source, uint32_t length, bool throwing)
{
    // Writing does not grow the block: in 10 bytes, offset 8 with length 3 reaches 11 and is
    // refused.
    if (uint64_t(offset) + length > block.size) {
        if (throwing)
            throw KorExceptBaseArg(12, SourceLocation(kSource, "NULL", __LINE__),
                                   StrVector() << block.size << offset, nullptr);
        return false;
    }
    if (length)
        std::memmove(block.data + offset, source, length);
    return true;
}

bool KorBuf::CopyOut(char*& out, uint32_t& outLength, bool releaseOld, uint32_t offset, uint32_t length,
                     bool throwing)
{
    // An offset equal to the size passes with length 0; the caller then gets null, length 0 and
    // true.
    if (offset > block.size || (length != 0 && uint64_t(offset) + length > block.size)) {
        if (throwing)
            throw KorExceptBaseArg(12, SourceLocation(kSource, "NULL", __LINE__),
                                   StrVector() << block.size << offset, nullptr);
        return false;
    }
    if (length == 0)
        length = block.size - offset;
    char* copy = nullptr;
    if (length) {
        copy = AllocBlock(length);
        std::memcpy(copy, block.data + offset, length);
    }
    // The caller's old block is freed after the copy has succeeded, so a refused range or a failed
    // allocation leaves it intact. Without releaseOld the old pointer is just overwritten.
    if (releaseOld && out) {
        std::free(out);
        out = nullptr;
    }
    out = copy;
    outLength = length;
    return true;
}

// ---- comparisons -----------------------------------------------------------------------------------

bool operator==(const KorBuf& a, const KorBuf& b)
{
    if (a.IsEmpty())
        return b.IsEmpty();
    return a.Size() == b.Size() && std::memcmp(a.Data(), b.Data(), a.Size()) == 0;
}

bool operator==(const KorBuf& a, const char* s)
{
    if (!s)
        return a.IsEmpty();
    // An empty buffer equals a null text but not ""; that text is matched by a block holding a
    // single NUL.
    if (a.IsEmpty())
        return false;
    // Exactly the text's bytes, with or without its NUL; never a prefix of a longer text.
    const size_t length = std::strlen(s);
    if (a.Size() == length)
        return std::memcmp(a.Data(), s, length) == 0;
    if (a.Size() == length + 1)
        return std::memcmp(a.Data(), s, length + 1) == 0;
    return false;
}

bool operator==(const char* s, const KorBuf& a)
{
    return a == s;
}
