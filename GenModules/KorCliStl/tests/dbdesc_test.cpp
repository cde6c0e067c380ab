/*
 * Checks DbDesc, which reads the structure of a database from a binary image and keeps record
 * buffers, record lists and table options for it. Built turns a TestImage into bytes and passes
 * them to Init; the tests then move field values in and out as text or raw bytes. CodeOf turns a
 * raised DbDescError into its code, source line and arguments, which are all part of the expected
 * behaviour. Copies share the structure but own their buffers and lists, so several tests rebuild
 * the structure through one copy and then use another whose buffers have the former size.
 */
#include "DbDesc.h"
#include "DbDescError.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// The image bytes are gone when this returns, so the description must not depend on them after
// Init. EXPECT_EQ is used because GoogleTest's ASSERT macros need a function returning void.
DbDesc Built(const TestImage& img = ThreeTables())
{
    std::vector<uint8_t> bytes = img.Build();
    DbDesc d;
    EXPECT_EQ(d.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "testdb", 21, nullptr), 0);
    return d;
}

// Returns 0 if f raises nothing, and then line and args keep what the caller put there. An
// exception of another type passes through.
int32_t CodeOf(const std::function<void()>& f, int32_t* line = nullptr, std::vector<std::string>* args = nullptr)
{
    try {
        f();
    } catch (const DbDescError& e) {
        if (line)
            *line = e.GetErrPos().line;
        if (args)
            args->assign(e.GetArgs()->begin(), e.GetArgs()->end());
        return e.GetErrorCode();
    }
    return 0;
}

TEST(DbDesc, DefaultDescriptionHasNoTables)
{
    DbDesc d;
    EXPECT_EQ(d.GetTableId("users"), -1);
    EXPECT_FALSE(d.ClearRecBuffer("users"));
    int32_t line = 0;
    EXPECT_EQ(CodeOf([&] { d.SetRecList("users", "x", 1); }, &line), 2002);
    // Storing and appending raise the same code for an unknown table; only the reported lines, 668
    // and 679, tell them apart.
    EXPECT_EQ(line, 668);
    EXPECT_EQ(CodeOf([&] { d.AppendRecList("users", "x", 1); }, &line), 2002);
    EXPECT_EQ(line, 679);
}

TEST(DbDesc, BuildingOneDescriptionLeavesTheSharedEmptyStructureEmpty)
{
    DbDesc built = Built();
    // Table ids are 10000 plus the table's position. The users table is the third, so its id is
    // 10002 and its list is GetList(2).
    ASSERT_EQ(built.GetTableId("users"), 10002);
    DbDesc other;
    EXPECT_EQ(other.GetTableId("users"), -1);
    EXPECT_FALSE(other.ClearRecBuffer("users"));
    EXPECT_EQ(CodeOf([&] { other.SetRecList("users", "x", 1); }), 2002);
    // Default descriptions start from this one shared structure. Init has to give the description
    // a structure of its own, or the tables would appear in other default descriptions.
    EXPECT_EQ(DbStruct::Empty().TableCount(), 0u);
    // Copies share the private structure.
    DbDesc copy = built;
    EXPECT_EQ(copy.GetStruct(), built.GetStruct());
}

TEST(DbDesc, BuffersAreZeroAndCopiesIndependent)
{
    DbDesc d = Built();
    EXPECT_EQ(d.GetFieldText("items", "qty"), "0");
    EXPECT_EQ(d.GetFieldText("items", "title"), "");
    ASSERT_TRUE(d.SetFieldText("abc", "items", "title"));
    DbDesc copy = d;
    ASSERT_TRUE(copy.SetFieldText("xyz", "items", "title"));
    EXPECT_EQ(d.GetFieldText("items", "title"), "abc");
    EXPECT_EQ(copy.GetFieldText("items", "title"), "xyz");

    int32_t rl = d.GetRecLength("users");
    std::vector<uint8_t> two(2 * rl, 7);
    d.SetRecList("users", two.data(), static_cast<uint32_t>(two.size()));
    // Assignment brings the two records along. The append then touches the copy alone, giving 4 *
    // rl bytes there and 2 * rl in d.
    copy = d;
    copy.AppendRecList("users", two.data(), static_cast<uint32_t>(two.size()));
    EXPECT_EQ(d.GetList(2).size, 2u * rl);
    EXPECT_EQ(copy.GetList(2).size, 4u * rl);
    EXPECT_EQ(d.GetList(2).position, 0);

    // Init again keeps table entries (changed options survive).
    d.tableEntries["USERS"].options.Add(6);
    std::vector<uint8_t> bytes = ThreeTables().Build();
    ASSERT_EQ(d.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "testdb", 21, nullptr), 0);
    EXPECT_TRUE(d.tableEntries["USERS"].options.Contains(6));
    // Unlike the options, the record lists do not outlive a new Init.
    EXPECT_EQ(d.GetList(2).size, 0u);
}

TEST(DbDesc, RejectedImageChangesNothing)
{
    DbDesc d = Built();
    ASSERT_TRUE(d.SetFieldText("kept", "users", "name"));
    std::vector<uint8_t> rec(d.GetRecLength("users"), 3);
    d.SetRecList("users", rec.data(), static_cast<uint32_t>(rec.size()));
    std::vector<uint8_t> bad = ThreeTables().Build();
    // Half an image is refused with 10011. The refusal has to come before the name, buffers or
    // lists are touched, because the checks below expect the former contents.
    bad.resize(bad.size() / 2);
    EXPECT_EQ(d.Init(bad.data(), static_cast<uint32_t>(bad.size()), "other", 9, nullptr), 10011);
    // The name was given as "testdb" and is held in capitals.
    EXPECT_STREQ(d.GetDbName(), "TESTDB");
    EXPECT_EQ(d.GetFieldText("users", "name"), "kept");
    EXPECT_EQ(d.GetList(2).size, rec.size());
    DbDesc fresh;
    EXPECT_EQ(fresh.Init(bad.data(), static_cast<uint32_t>(bad.size()), "other", 9, nullptr), 10011);
    EXPECT_EQ(fresh.GetTableId("users"), -1);
}

TEST(DbDesc, AppendingIsLinear)
{
    DbDesc d = Built();
    int32_t rl = d.GetRecLength("users");
    std::vector<uint8_t> rec(rl, 1);
    int grown = 0;
    uint32_t capacity = 0;
    for (int i = 0; i < 20000; ++i) {
        d.AppendRecList("users", rec.data(), static_cast<uint32_t>(rl));
        // Adds 1 whenever the capacity differs from that after the previous append, so it counts
        // how often the block grew.
        grown += d.GetList(2).capacity != capacity;
        capacity = d.GetList(2).capacity;
    }
    EXPECT_LE(grown, 20);   // doubling: a handful of moves, not one per record
    const RecList& l = d.GetList(2);
    EXPECT_EQ(l.size, 20000u * rl);
    // Appending to a fresh list leaves the position at -1, while SetRecList puts it at 0.
    EXPECT_EQ(l.position, -1);
    EXPECT_GE(l.capacity, l.size);
    // Doubling leaves at most as much free room as is used; the 64 allows for a small first block.
    EXPECT_LE(l.capacity, 2 * l.size + 64);
}

struct TextCase;
// GoogleTest finds this by argument-dependent lookup and uses it to print a failing parameter;
// without it the struct would be shown as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os);

struct TextCase {
    const char* field;
    const char* in;
    const char* out;   // read back; null: refused
    // 0 means the text is accepted, and then line is not looked at.
    int32_t code;
    int32_t line;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.field << " <- \"" << c.in << "\""; }

class DbDescText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DbDescText, WriteAndRead)
{
    const TextCase& c = GetParam();
    DbDesc d = Built();
    int32_t line = 0;
    std::vector<std::string> args;
    int32_t code = CodeOf([&] { d.SetFieldText(c.in, "items", c.field); }, &line, &args);
    EXPECT_EQ(code, c.code) << c.field << " " << c.in;
    if (c.code) {
        EXPECT_EQ(line, c.line);
        // The error names the table in capitals although the call used "items".
        EXPECT_EQ(args, (std::vector<std::string>{"ITEMS", std::string(c.field)}));
        return;
    }
    EXPECT_EQ(d.GetFieldText("items", c.field), c.out) << c.field << " " << c.in;
    // Read into a string that held a longer text before.
    std::string reused(40, 'x');
    d.ReadFieldText(d.GetFieldId("items", c.field), reused);
    EXPECT_EQ(reused, c.out) << c.field << " " << c.in;
}

// QTY keeps 16 bits, so 70000 reads back as 70000 - 65536 = 4464, whereas AMOUNT stops at its
// upper limit, 2147483647. CODE takes a single character as it is and reads two hex digits, with
// or without 0x, as a byte: "4f" is 0x4F, the letter O. Three characters fit neither form and are
// refused. TITLE holds 20 characters, so 21 raise 2040 instead of being cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbDescText,
    ::testing::Values(TextCase{"QTY", "300", "300", 0, 0}, TextCase{"QTY", "70000", "4464", 0, 0},
                      TextCase{"QTY", "abc", "0", 0, 0}, TextCase{"QTY", "-1", "-1", 0, 0},
                      TextCase{"QTY_U", "-1", "65535", 0, 0}, TextCase{"AMOUNT", "-1", "-1", 0, 0},
                      TextCase{"AMOUNT", "abc", "0", 0, 0}, TextCase{"AMOUNT_U", "-1", "4294967295", 0, 0},
                      TextCase{"AMOUNT_U", "4294967295", "4294967295", 0, 0},
                      TextCase{"AMOUNT", "3000000000", "2147483647", 0, 0},
                      TextCase{"ADDR", "4294967295", "4294967295", 0, 0}, TextCase{"COUNT", "-7", "-7", 0, 0},
                      TextCase{"CODE", "", "", 0, 0}, TextCase{"CODE", "A", "A", 0, 0},
                      TextCase{"CODE", "4f", "O", 0, 0}, TextCase{"CODE", "0x4F", "O", 0, 0},
                      TextCase{"CODE", "0y4F", nullptr, 2004, 772}, TextCase{"CODE", "4G", nullptr, 2004, 772},
                      TextCase{"CODE", "abc", nullptr, 2004, 772},
                      TextCase{"TITLE", "12345678901234567890", "12345678901234567890", 0, 0},
                      TextCase{"TITLE", "123456789012345678901", nullptr, 2040, 783},
                      TextCase{"PRICE", "1.5", "1.5", 0, 0}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
        // The index keeps the names unique, which GoogleTest requires, as one field has several
        // cases.
        return std::string(info.param.field) + "_" + std::to_string(info.index);
    });

TEST(DbDesc, RawValuesAndUnterminatedText)
{
    DbDesc d = Built();
    int32_t fid = d.GetFieldId("items", "amount_u");
    uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    void* rec = nullptr;
    // The record comes back as a malloc block that the caller has to free. Changes made in it
    // reach the description only through LoadRecBuffer.
    ASSERT_TRUE(d.CopyRecBuffer(rec, "items"));
    d.CopyFieldIn(rec, ff, fid);
    ASSERT_TRUE(d.LoadRecBuffer(rec, "items"));
    EXPECT_EQ(d.GetFieldText(fid), "4294967295");
    // Writing the same value as text must leave the four bytes that the raw copy put in; the
    // memcmp below compares them.
    ASSERT_TRUE(d.SetFieldText("4294967295", fid));
    uint8_t back[4] = {};
    std::free(rec);
    void* again = nullptr;
    ASSERT_TRUE(d.CopyRecBuffer(again, "items"));
    d.CopyFieldOut(again, back, fid);
    EXPECT_EQ(std::memcmp(back, ff, 4), 0);

    // A 'c' field without its zero byte reads no more than its length.
    int32_t c5 = d.GetFieldId("orders", "c5");
    void* orders = nullptr;
    ASSERT_TRUE(d.CopyRecBuffer(orders, "orders"));
    // With every byte set to 'X', a read running past the five bytes of c5 would return more than
    // "ABCDE".
    std::memset(orders, 'X', d.GetRecLength("orders"));
    d.CopyFieldIn(orders, "ABCDE", c5);
    ASSERT_TRUE(d.LoadRecBuffer(orders, "orders"));
    EXPECT_EQ(d.GetFieldText(c5), "ABCDE");
    std::free(orders);

    int32_t line = 0;
    EXPECT_EQ(CodeOf([&] { d.CopyFieldOut(again, back, d.GetFieldId("items", "group")); }, &line), 2003);
    EXPECT_EQ(line, 464);
    EXPECT_EQ(CodeOf([&] { d.PutFieldBytes(again, back, "items", "itemkey"); }, &line), 2003);
    EXPECT_EQ(line, 479);
    EXPECT_EQ(CodeOf([&] { d.GetFieldBytes(again, back, "items", "nope"); }, &line), 2003);
    EXPECT_EQ(line, 464);
    std::free(again);
    EXPECT_EQ(DbDesc::ByteToHexText(10), "0x0A");
}

// An id that resolves to no field at all is refused like one of another table.
TEST(DbDesc, RawValuesOfAnUnresolvedIdAreRefusedAtTheirOwnLines)
{
    DbDesc d = Built();
    std::vector<uint8_t> rec(static_cast<size_t>(d.GetRecLength("items")));
    uint8_t out[64] = {};
    // A field id is the table's position times 1000 plus the field's position. So 2005 means field
    // 5 of table 2, which resolves to no field, while 9000 points at table 9 and fails earlier,
    // with a table error and a line of its own.
    struct { int32_t id; bool in; int32_t code; int32_t line; std::vector<std::string> args; } cases[] = {
        {-1, false, 2003, 464, {"TESTDB.fld: -1"}},
        {-1, true, 2003, 479, {"TESTDB.fld: -1"}},
        {2005, false, 2003, 464, {"TESTDB.fld: 2005"}},
        {2005, true, 2003, 479, {"TESTDB.fld: 2005"}},
        {9000, false, 2002, 453, {"TESTDB offset: 9"}},
    };
    for (auto& c : cases) {
        int32_t line = 0;
        std::vector<std::string> args;
        int32_t code = CodeOf(
            [&] {
                if (c.in)
                    d.CopyFieldIn(rec.data(), out, c.id);
                else
                    d.CopyFieldOut(rec.data(), out, c.id);
            },
            &line, &args);
        EXPECT_EQ(code, c.code) << c.id;
        EXPECT_EQ(line, c.line) << c.id;
        EXPECT_EQ(args, c.args) << c.id;
    }
}

TEST(DbDesc, TextOfAnUnresolvedIdRaisesTheFieldLookupsError)
{
    DbDesc d = Built();
    // Id 9000 gives 2003 here, although the raw copy reports 2002 for it: the text calls pass on
    // the error of the field lookup.
    for (int32_t id : {-1, -1000, 3000, 9000, INT32_MIN, INT32_MAX}) {
        int32_t wantLine = 0, line = 0, setLine = 0;
        std::vector<std::string> want, args, setArgs;
        // The structure's own lookup supplies the expected line and arguments, so this test names
        // no line numbers itself.
        int32_t wantCode = CodeOf([&] { d.GetStruct()->GetFieldDesc(id); }, &wantLine, &want);
        ASSERT_EQ(wantCode, 2003) << id;
        EXPECT_EQ(CodeOf([&] { d.GetFieldText(id); }, &line, &args), 2003) << id;
        EXPECT_EQ(line, wantLine) << id;
        EXPECT_EQ(args, want) << id;
        std::string kept = "kept";
        EXPECT_EQ(CodeOf([&] { d.ReadFieldText(id, kept); }), 2003) << id;
        // The lookup fails before the output string is touched.
        EXPECT_EQ(kept, "kept") << id;
        EXPECT_EQ(CodeOf([&] { d.SetFieldText("1", id); }, &setLine, &setArgs), 2003) << id;
        EXPECT_EQ(setLine, wantLine) << id;
        EXPECT_EQ(setArgs, want) << id;
    }
}

TEST(DbDesc, NumberFieldShorterThanItsTypeStaysInsideTheRecord)
{
    // Each of these types needs more than the declared single byte, so access by the type's
    // natural size would run past the record. Writing answers false, while reading and building a
    // list raise 2003.
    for (char type : {'s', 'i', 'l', 'd', 'f', 'F'}) {
        TestImage img;
        img.tables.push_back({"T", {{"A", type, 1}}});
        DbDesc d = Built(img);
        ASSERT_EQ(d.GetRecLength("T"), 1) << type;
        // The value is wider than the record: nothing is read or written.
        EXPECT_FALSE(d.SetFieldText("7", "T", "A")) << type;
        std::vector<std::string> args;
        EXPECT_EQ(CodeOf([&] { d.GetFieldText("T", "A"); }, nullptr, &args), 2003) << type;
        EXPECT_EQ(args, (std::vector<std::string>{"T", "A"})) << type;
        // Nor when a list is built from values.
        EXPECT_EQ(CodeOf([&] { d.AppendListFromValues("T", "A", {"7"}); }), 2003) << type;
    }
}

TEST(DbDesc, HexTextToByteRefusals)
{
    // Each refusal has its own line: 850 for a wrong prefix, 853 for a wrong length, 862 for a bad
    // first digit and 871 for a bad second one.
    struct { const char* text; int32_t line; } cases[] = {{"0y4F", 850}, {"abc", 853}, {"G4", 862}, {"4G", 871}};
    for (auto& c : cases) {
        int32_t line = 0;
        std::vector<std::string> args;
        EXPECT_EQ(CodeOf([&] { DbDesc::HexTextToByte(c.text); }, &line, &args), 2004);
        EXPECT_EQ(line, c.line) << c.text;
        EXPECT_EQ(args, std::vector<std::string>{c.text});
    }
    // Empty text is no refusal; it counts as byte 0.
    EXPECT_EQ(DbDesc::HexTextToByte(""), 0);
    EXPECT_EQ(DbDesc::HexTextToByte("0x4f"), 0x4F);
}

TEST(DbDesc, OlderCopiesStayInsideTheirBlocksWhenTheStructureGrows)
{
    DbDesc d = Built();
    DbDesc old = d;   // shares the structure, buffers made for the old layout
    TestImage bigger = ThreeTables();
    bigger.tables[2].fields.push_back({"EXTRA", 'c', 200});
    std::vector<uint8_t> bytes = bigger.Build();
    // Rebuilds the structure that old also uses. From here on old sees EXTRA and its offset, but
    // its users buffer still ends before it, so reading raises 2003 and writing answers false.
    ASSERT_EQ(d.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "testdb", 21, nullptr), 0);
    int32_t extra = d.GetFieldId("users", "extra");
    ASSERT_GE(extra, 0);
    EXPECT_EQ(CodeOf([&] { old.GetFieldText(extra); }), 2003);
    EXPECT_FALSE(old.SetFieldText("x", extra));
    DbDesc copy = old;  // copies min(RL, own size)
    // The copy's buffer has the new length. Only the part that old owned was copied, and the rest
    // is zero, so EXTRA reads as empty text.
    EXPECT_EQ(copy.GetFieldText(extra), "");
}

TEST(DbDesc, OlderCopiesTradeWholeRecordsOfTheCurrentLayout)
{
    TestImage bigger = ThreeTables();
    bigger.tables[2].fields.push_back({"EXTRA", 'c', 200});
    DbDesc d = Built();
    DbDesc old = d;
    std::vector<uint8_t> grown = bigger.Build();
    ASSERT_EQ(d.Init(grown.data(), static_cast<uint32_t>(grown.size()), "testdb", 21, nullptr), 0);
    // The caller gets a record of the length the structure now gives.
    size_t rl = static_cast<size_t>(d.GetRecLength("users"));
    void* image = nullptr;
    ASSERT_TRUE(old.CopyRecBuffer(image, "users"));
    // malloc_usable_size may report somewhat more than was asked for. EXTRA's 200 bytes keep a
    // block of the former length clearly below rl.
    EXPECT_GE(malloc_usable_size(image), rl);
    std::free(image);

    // Shrunk again: a record of the new length is all that is read.
    DbDesc wide = d;
    std::vector<uint8_t> small = ThreeTables().Build();
    ASSERT_EQ(d.Init(small.data(), static_cast<uint32_t>(small.size()), "testdb", 21, nullptr), 0);
    rl = static_cast<size_t>(d.GetRecLength("users"));
    std::vector<uint8_t> record(rl + 300, 'S');
    // The valid record is all 'R' and everything behind it 'S', so a read beyond the new length
    // would show up as an 'S' at index rl.
    std::fill(record.begin(), record.begin() + rl, 'R');
    ASSERT_TRUE(wide.LoadRecBuffer(record.data(), "users"));
    EXPECT_EQ(wide.recBuffers[2][rl - 1], 'R');
    EXPECT_EQ(wide.recBuffers[2][rl], 0);
}

// Records announced without their bytes read as zero, not as stale heap.
TEST(DbDesc, ListBytesWithoutDataAreZero)
{
    DbDesc d = Built();
    uint32_t rl = static_cast<uint32_t>(d.GetRecLength("users"));
    // Frees a block full of 0xAA so that a following malloc is likely to return those bytes. List
    // memory left unfilled would then be seen as non-zero.
    auto dirtyHeap = [] {
        void* p = std::malloc(512);
        std::memset(p, 0xAA, 512);
        std::free(p);
    };
    // Counts the bytes that are not zero, so the expected answer is 0.
    auto zero = [](const RecList& l) {
        int n = 0;
        for (uint32_t i = 0; i < l.size; ++i)
            n += l.data[i] != 0;
        return n;
    };
    dirtyHeap();
    d.SetRecList("users", nullptr, 8 * rl);
    EXPECT_EQ(zero(d.GetList(2)), 0);
    dirtyHeap();
    d.AppendRecList("users", nullptr, 8 * rl);
    EXPECT_EQ(d.GetList(2).size, 16 * rl);
    EXPECT_EQ(zero(d.GetList(2)), 0);
}

// A list stored or appended from its own records keeps them.
TEST(DbDesc, ListFromItsOwnRecords)
{
    DbDesc d = Built();
    uint32_t rl = static_cast<uint32_t>(d.GetRecLength("users"));
    std::vector<uint8_t> recs(3 * rl);
    for (size_t i = 0; i < recs.size(); ++i)
        recs[i] = static_cast<uint8_t>(i);
    d.SetRecList("users", recs.data(), 3 * rl);
    // The source lies inside the list being replaced: its second and third records become the
    // whole list. They have to be read before the old block is overwritten or released.
    d.SetRecList("users", d.GetList(2).data + rl, 2 * rl);
    ASSERT_EQ(d.GetList(2).size, 2 * rl);
    EXPECT_EQ(std::memcmp(d.GetList(2).data, recs.data() + rl, 2 * rl), 0);
    // Growing may move the block that the source points into, so the source must stay readable
    // until it is copied.
    d.AppendRecList("users", d.GetList(2).data, 2 * rl);
    ASSERT_EQ(d.GetList(2).size, 4 * rl);
    EXPECT_EQ(std::memcmp(d.GetList(2).data + 2 * rl, recs.data() + rl, 2 * rl), 0);
}

TEST(DbDesc, ListIndexesPastTheTablesAreUnknown)
{
    DbDesc d = Built();
    // Three tables have positions 0 to 2, so 3 is the first one past the end. There is no table
    // name to report, hence the empty argument.
    for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN}) {
        std::vector<std::string> args;
        EXPECT_EQ(CodeOf([&] { d.GetList(index); }, nullptr, &args), 2002) << index;
        EXPECT_EQ(args, std::vector<std::string>{""}) << index;
    }
}

TEST(DbDesc, GivingBackItsOwnStructureKeepsIt)
{
    DbDesc d = Built();
    // If the held structure were released before the given one is taken, d would lose the only
    // structure it has.
    d.SetStruct(d.GetStruct());
    EXPECT_EQ(d.GetTableId("users"), 10002);
    EXPECT_EQ(d.GetFieldText("users", "name"), "");
}

TEST(DbDesc, UnsignedOneCharacterFieldKeepsTheZeroByte)
{
    TestImage img;
    img.tables.push_back({"T", {{"C", 'c', 1}, {"CU", 'c', 1, 'n', kFieldUnsigned}}});
    DbDesc d = Built(img);
    EXPECT_EQ(d.GetFieldText("t", "c"), "");
    // For a plain character field the zero byte ends the text. The unsigned field returns its byte
    // as it is, a string of length one.
    EXPECT_EQ(d.GetFieldText("t", "cu"), std::string(1, '\0'));
}

}  // namespace

namespace {

// The largest float is about 3.4e38, and in C++ converting a double beyond that range is
// undefined. The value therefore has to be chosen explicitly: an infinity with the sign of the
// text.
TEST(DbDesc, FloatBeyondItsRangeStoresAnInfinity)
{
    DbDesc d = Built();
    int32_t rate = d.GetFieldId("items", "rate");
    void* rec = nullptr;
    for (const char* text : {"1e300", "-1e300"}) {
        ASSERT_TRUE(d.SetFieldText(text, rate));
        ASSERT_TRUE(d.CopyRecBuffer(rec, "items"));
        float f = 0;
        d.CopyFieldOut(rec, &f, rate);
        // Each pass owns a new block, and the next CopyRecBuffer overwrites the pointer left here.
        std::free(rec);
        EXPECT_TRUE(std::isinf(f)) << text;
        EXPECT_EQ(f < 0, text[0] == '-') << text;
    }
    EXPECT_EQ(NarrowToFloat(1.5), 1.5f);
}

}  // namespace
