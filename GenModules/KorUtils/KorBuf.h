// Owned byte block with a cursor: blob data, conversion results, whole-file contents.
#pragma once

#include <cstdint>
#include <string>

class KorBuf;

// The block record: one heap block (malloc/free) and its length.
struct BufData {
    char* data = nullptr;
    uint32_t size = 0;
};

// Position inside one buffer, kept between 0 and the buffer's size.
class KorBufCursor {
public:
    explicit KorBufCursor(KorBuf* owner) : buffer(owner) {}
    KorBufCursor(const KorBufCursor&) = delete;
    KorBufCursor& operator=(const KorBufCursor&) = delete;

    uint32_t Position() const { return position; }
    // A position up to the size is taken; a larger one raises 10.
    void SetPosition(uint32_t newPosition);
    // Moves by delta; out of range raises 11 (before the start) or 10 (past the end) when throwing,
    // else clamps to 0 or the size. Answers the new position.
    uint32_t Seek(int32_t delta, bool throwing);

private:
    friend class KorBuf;
    KorBuf* buffer;
    uint32_t position = 0;
};

class KorBuf {
public:
    KorBuf();
    KorBuf(const KorBuf& other);
    KorBuf(KorBuf&& other) noexcept;
    KorBuf(const char* bytes, uint32_t length);
    explicit KorBuf(const std::string& text);  // the characters and the terminating NUL
    KorBuf(uint8_t value, uint32_t count);
    virtual ~KorBuf();

    KorBuf& operator=(const KorBuf& other);
    KorBuf& operator=(KorBuf&& other) noexcept;

    char* Data() const { return block.data; }
    uint32_t Size() const { return block.size; }
    bool IsEmpty() const { return block.size == 0; }
    // The bytes as a text; terminated only when the bytes end in NUL, so use it with Size().
    const char* Text() const { return block.data ? block.data : ""; }

    KorBufCursor& Cursor() { return cursor; }
    const KorBufCursor& Cursor() const { return cursor; }

    void Clear();
    void Assign(const char* bytes, uint32_t length);
    void Assign(const std::string& text);
    void Fill(uint8_t value, uint32_t count);

    void Append(const char* bytes, uint32_t length);
    void Append(const KorBuf& other);
    void Append(const std::string& text);
    void Append(const char* text);
    void Append(uint8_t value, uint32_t count);

    // Takes ownership of a malloc'ed block; a null block or a length of 0 leaves the buffer empty.
    void Attach(void* newBlock, uint32_t length);
    // Hands the block to the caller (who frees it with free) and forgets it.
    void Detach(char*& data, uint32_t& length);
    void Detach(void*& data, uint32_t& length);
    // Forgets the block without releasing it; the caller took it through Data().
    void Release();

    bool Write(uint32_t offset, const void* source, uint32_t length, bool throwing);
    // Copies a range (length 0: up to the end) into a new malloc'ed block for the caller.
    bool CopyOut(char*& out, uint32_t& outLength, bool releaseOld, uint32_t offset, uint32_t length,
                 bool throwing);

private:
    friend class KorBufCursor;
    // Replaces the block by a new one holding the given bytes; the source may lie in the old block.
    void Replace(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength);
    void Forget();

    BufData block;
    KorBufCursor cursor;
};

bool operator==(const KorBuf& a, const KorBuf& b);
bool operator==(const KorBuf& a, const char* s);
bool operator==(const char* s, const KorBuf& a);
