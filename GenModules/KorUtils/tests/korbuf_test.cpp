/*
 * Checks a byte buffer that owns its block: building and appending, comparison, a cursor, bounded
 * reads and writes, and handing blocks over. Blocks come from malloc, so one obtained through
 * CopyOut or Detach belongs to the caller, who frees it with free. Copies carry the cursor
 * position along, while an append to existing content and Detach set it back to 0. Range failures
 * go through Catch, which turns the exception into a code and arguments to compare.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "KorBuf.h"
#include "KorContainers.h"
#include "KorExcept.h"

namespace {

std::vector<uint8_t> Bytes(const KorBuf& b)
{
    const auto* p = reinterpret_cast<const uint8_t*>(b.Data());
    return std::vector<uint8_t>(p, p + b.Size());
}

struct RangeError {
    int32_t code;
    std::vector<std::string> args;
};

// Runs f and answers the code and arguments of the KorExceptBaseArg it raises.
RangeError Catch(const std::function<void()>& f)
{
    // Each caught error must also name the buffer's source and a positive line. If nothing is
    // raised, the test is marked as failed but goes on with code 0 and no arguments.
    try {
        f();
    } catch (const KorExceptBaseArg& e) {
        EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/KorBuf");
        EXPECT_EQ(e.GetErrPos().function, "NULL");
        EXPECT_GT(e.GetErrPos().line, 0);
        const StrVector* args = e.GetArgs();
        return {e.GetErrorCode(), std::vector<std::string>(args->begin(), args->end())};
    }
    ADD_FAILURE() << "nothing raised";
    return {0, {}};
}

KorBuf Filled(uint32_t n)
{
    KorBuf b;
    for (uint32_t i = 0; i < n; ++i) {
        // The digits repeat after ten bytes. Appending with an explicit length stores no
        // terminating null, so Size equals n.
        const char c = static_cast<char>('0' + i % 10);
        b.Append(&c, 1);
    }
    return b;
}

}  // namespace

TEST(KorBuf, StandardStringHoldsItsNul)
{
    const KorBuf b(std::string("abc"));
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 'c', 0}));
    // Comparison with C text tolerates one stored null at the end, so the four bytes equal "abc".
    EXPECT_TRUE(b == "abc");
    EXPECT_FALSE(b == "ab");
    EXPECT_TRUE("abc" == b);
}

TEST(KorBuf, AppendPaths)
{
    KorBuf b;
    // Appending C text stores its null each time, so the second append leaves one in the middle.
    b.Append("ab");
    b.Append("cd");
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{'a', 'b', 0, 'c', 'd', 0}));

    // Null or zero length: nothing changes, position included.
    b.Cursor().SetPosition(4);
    // The saved address shows that an append of nothing does not move the block either.
    const char* before = b.Data();
    b.Append(nullptr, 5);
    b.Append("x", 0);
    b.Append(static_cast<const char*>(nullptr));
    EXPECT_EQ(b.Size(), 6u);
    EXPECT_EQ(b.Data(), before);
    EXPECT_EQ(b.Cursor().Position(), 4u);

    // An append to a held block resets the position.
    b.Append("z", 1);
    EXPECT_EQ(b.Size(), 7u);
    EXPECT_EQ(b.Cursor().Position(), 0u);

    KorBuf v;
    v.Append(uint8_t(0xAB), 3);
    EXPECT_EQ(Bytes(v), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB}));
    // A fill of length 0 builds an empty buffer, whatever the value.
    EXPECT_TRUE(KorBuf(uint8_t(7), 0).IsEmpty());
}

TEST(KorBuf, AppendThatWouldLeave32BitsIsRefusedFirst)
{
    KorBuf b(uint8_t('q'), 16);
    b.Cursor().SetPosition(5);
    // p is never read: the refusal comes before any copy.
    const char* p = reinterpret_cast<const char*>(uintptr_t(16));
    // 16 plus 0xFFFFFFF8 would wrap to 8 in 32 bits, which would make the new size look small.
    EXPECT_THROW(b.Append(p, 0xFFFFFFF8u), std::bad_alloc);
    EXPECT_EQ(b.Size(), 16u);
    EXPECT_EQ(b.Cursor().Position(), 5u);
    EXPECT_EQ(Bytes(b), std::vector<uint8_t>(16, 'q'));
    // This sum is exactly 4294967296, the first size that no longer fits.
    EXPECT_THROW(b.Append(uint8_t(1), 0xFFFFFFF0u), std::bad_alloc);
    EXPECT_EQ(b.Size(), 16u);
}

TEST(KorBuf, Equality)
{
    const KorBuf empty;
    const KorBuf ab("ab", 2);
    const KorBuf abNul("ab\0", 3);
    const KorBuf abNulX("ab\0x", 4);
    // Null text equals only the empty buffer, while "" does not equal it. C text ends at its first
    // null, so "ab\0x" reads as "ab" and differs from the four-byte buffer, whose x follows the
    // null.
    struct Case {
        const KorBuf& buf;
        const char* text;
        bool equal;
    } cases[] = {
        {empty, nullptr, true}, {empty, "", false},   {empty, "a", false},  {ab, nullptr, false},
        {ab, "ab", true},       {ab, "abc", false},   {ab, "a", false},     {abNul, "ab", true},
        {abNulX, "ab", false},  {abNul, "abc", false}, {abNulX, "ab\0x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.buf == c.text, c.equal) << (c.text ? c.text : "(null)") << " size " << c.buf.Size();
        EXPECT_EQ(c.text == c.buf, c.equal);
    }
    EXPECT_TRUE(empty == KorBuf());
    EXPECT_FALSE(empty == ab);
    EXPECT_FALSE(ab == empty);
    EXPECT_TRUE(ab == KorBuf("ab", 2));
    // Between two buffers every byte counts, so the final null makes them differ here although
    // both equal the text "ab".
    EXPECT_FALSE(ab == abNul);
}

TEST(KorBuf, Cursor)
{
    KorBuf b = Filled(10);
    b.Cursor().SetPosition(3);
    // With false, a move beyond either end stops there: 3 minus 5 gives 0. With true, the same
    // move raises and the position stays at 3.
    EXPECT_EQ(b.Cursor().Seek(-5, false), 0u);
    b.Cursor().SetPosition(3);
    RangeError e = Catch([&] { b.Cursor().Seek(-5, true); });
    EXPECT_EQ(e.code, 11);
    EXPECT_EQ(e.args, std::vector<std::string>{"-5"});
    EXPECT_EQ(b.Cursor().Position(), 3u);

    // INT32_MIN has no positive counterpart in 32 bits, so the distance cannot simply be negated
    // in int32_t.
    e = Catch([&] { b.Cursor().Seek(INT32_MIN, true); });
    EXPECT_EQ(e.code, 11);
    EXPECT_EQ(e.args, std::vector<std::string>{"-2147483648"});
    EXPECT_EQ(b.Cursor().Seek(INT32_MIN, false), 0u);

    EXPECT_EQ(b.Cursor().Seek(100, false), 10u);
    b.Cursor().SetPosition(3);
    // From position 3 this target exceeds INT32_MAX and must still count as beyond the end; code
    // 10 marks that side and 11 the start.
    e = Catch([&] { b.Cursor().Seek(INT32_MAX, true); });
    EXPECT_EQ(e.code, 10);
    EXPECT_EQ(e.args, std::vector<std::string>{"2147483647"});
    // A position equal to the size is valid, so 3 plus 7 reaches the end without an error, whereas
    // 11 is refused below.
    EXPECT_EQ(b.Cursor().Seek(7, true), 10u);
    EXPECT_EQ(b.Cursor().Seek(-10, true), 0u);

    b.Cursor().SetPosition(10);
    e = Catch([&] { b.Cursor().SetPosition(11); });
    EXPECT_EQ(e.code, 10);
    EXPECT_EQ(e.args, std::vector<std::string>{"11"});
    EXPECT_EQ(b.Cursor().Position(), 10u);
}

TEST(KorBuf, WriteAndCopyOut)
{
    KorBuf b = Filled(5);  // "01234"
    // Writing nothing at the very end is allowed, while two bytes at offset 4 would need six and
    // are refused, since a write never grows the buffer here.
    EXPECT_TRUE(b.Write(5, "zz", 0, true));
    EXPECT_FALSE(b.Write(4, "zz", 2, false));
    RangeError e = Catch([&] { b.Write(4, "zz", 2, true); });
    EXPECT_EQ(e.code, 12);
    EXPECT_EQ(e.args, (std::vector<std::string>{"5", "4"}));
    // Offset 0xFFFFFFFF plus 2 would wrap to 1 and seem to fit.
    e = Catch([&] { b.Write(0xFFFFFFFFu, "zz", 2, true); });  // no wrap-around
    EXPECT_EQ(e.args, (std::vector<std::string>{"5", "4294967295"}));
    EXPECT_TRUE(b.Write(1, "xy", 2, true));
    EXPECT_TRUE(b == KorBuf("0xy34", 5));

    char* out = nullptr;
    uint32_t length = 99;
    // A count of 0 means everything from the offset on: 5 minus 2 leaves 3 bytes. The result has
    // no terminating null, so it is read with its length.
    ASSERT_TRUE(b.CopyOut(out, length, false, 2, 0, true));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(out, length), "y34");

    // releaseOld frees the block handed out before (the sanitizer sees a leak otherwise).
    ASSERT_TRUE(b.CopyOut(out, length, true, 0, 2, true));
    EXPECT_EQ(std::string(out, length), "0x");
    std::free(out);
    // The pointer is reset after the free so that the next check can tell that no block was handed
    // out.
    out = nullptr;

    // Offset 5 is the end, so the call succeeds with nothing to copy; offset 6 fails.
    EXPECT_TRUE(b.CopyOut(out, length, false, 5, 0, true));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out, nullptr);

    EXPECT_FALSE(b.CopyOut(out, length, false, 6, 0, false));
    e = Catch([&] { b.CopyOut(out, length, false, 6, 0, true); });
    EXPECT_EQ(e.code, 12);
    EXPECT_EQ(e.args, (std::vector<std::string>{"5", "6"}));
    e = Catch([&] { b.CopyOut(out, length, false, 3, 3, true); });
    EXPECT_EQ(e.args, (std::vector<std::string>{"5", "3"}));
}

TEST(KorBuf, CopiesTakeBytesAndPosition)
{
    KorBuf a = Filled(6);
    a.Cursor().SetPosition(4);
    KorBuf b(a);
    // Different addresses show that each copy owns its block, so clearing the source later cannot
    // harm the others.
    EXPECT_NE(b.Data(), a.Data());
    EXPECT_TRUE(b == a);
    EXPECT_EQ(b.Cursor().Position(), 4u);

    KorBuf c("x", 1);
    c = a;
    EXPECT_TRUE(c == a);
    EXPECT_NE(c.Data(), a.Data());
    EXPECT_EQ(c.Cursor().Position(), 4u);
    a.Clear();
    EXPECT_EQ(Bytes(c), Bytes(b));
}

TEST(KorBuf, SelfAssignmentAndOwnBytesKeepContents)
{
    KorBuf a = Filled(6);  // "012345"
    a.Cursor().SetPosition(2);
    KorBuf& same = a;
    a = same;
    EXPECT_TRUE(a == KorBuf("012345", 6));
    EXPECT_EQ(a.Cursor().Position(), 2u);

    // The source lies inside the buffer's own block, so these bytes must be taken before that
    // block is overwritten or freed.
    a.Assign(a.Data() + 2, 3);
    EXPECT_TRUE(a == KorBuf("234", 3));
    // Growing may move the block, so the source pointer must not be read after the old one is
    // gone.
    a.Append(a.Data(), a.Size());
    EXPECT_TRUE(a == KorBuf("234234", 6));
    // Source and target overlap. Bytes 1 to 4 of "234234" are "3423", and written at 0 they leave
    // "34" behind them, giving "342334".
    EXPECT_TRUE(a.Write(0, a.Data() + 1, 4, true));
    EXPECT_TRUE(a == KorBuf("342334", 6));
}

TEST(KorBuf, AttachDetachRelease)
{
    KorBuf a;
    // A null block makes the buffer empty whatever length is passed, so later writes and reads
    // have nothing to reach.
    a.Attach(nullptr, 5);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_FALSE(a.Write(0, "abc", 3, false));
    char* out = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(a.CopyOut(out, length, false, 0, 3, false));

    // The buffer takes this block over without copying, so it has to come from malloc like the
    // buffer's own blocks.
    char* block = static_cast<char*>(std::malloc(4));
    std::memcpy(block, "wxyz", 4);
    a.Attach(block, 4);
    EXPECT_EQ(a.Data(), block);
    EXPECT_TRUE(a == KorBuf("wxyz", 4));
    a.Cursor().SetPosition(2);

    char* taken = nullptr;
    a.Detach(taken, length);
    EXPECT_EQ(taken, block);
    EXPECT_EQ(length, 4u);
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(a.Cursor().Position(), 0u);

    KorBuf b;
    b.Attach(taken, 4);  // back in a buffer, released by its destructor
    // Release lets go of the block without freeing it and returns nothing, so the pointer must be
    // saved first and freed by hand.
    void* raw = b.Data();
    b.Release();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Data(), nullptr);
    std::free(raw);

    KorBuf c = Filled(3);
    // Detach also takes an untyped pointer, with the same duty to free the block.
    void* untyped = nullptr;
    c.Detach(untyped, length);
    EXPECT_EQ(length, 3u);
    std::free(untyped);
}

TEST(KorBuf, TextAndFill)
{
    KorBuf b;
    // An empty buffer answers an empty string instead of null.
    EXPECT_STREQ(b.Text(), "");
    b.Fill(0, 4);
    EXPECT_EQ(Bytes(b), std::vector<uint8_t>(4, 0));
    b.Assign(std::string("hi"));
    EXPECT_STREQ(b.Text(), "hi");
    // Fill replaces the content, so a count of 0 empties the buffer.
    b.Fill(1, 0);
    EXPECT_TRUE(b.IsEmpty());
}
