/*
 * Checks RdzFld, a typed accessor for one field of a table record, both bound to the record buffer
 * of a description and standing alone. The fixture puts the items table on its first row, so tests
 * read known values, write through a field and look at the buffer again with GetFieldText.
 * Expected errors are often compared down to the source file and line, so many numbers in the
 * tables are positions in the code under test and move with it. Checks inside one test share the
 * record, and later ones build on values written earlier.
 */
#include "ClientFixture.h"
#include "KorCliStl/rdzfld.h"
#include "TestImage.h"

#include <climits>
#include <cstdlib>
#include <functional>

namespace {

const char kSrc[] = "GenModules/KorCliStl/RdzFld";
const char kHeader[] = "COMMON/INCLUDE/KorCliStl/rdzfld";

class Fields : public ClientFixture {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base set-up leaves only that function, so the result is tested
        // before desc_ is used.
        ClientFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Row 1: CODE 'A', TITLE "first", QTY 3, AMOUNT -1, AMOUNT_U FFFFFFFF, PRICE 1.5.
        ASSERT_TRUE(desc_.Move(0, "items"));
    }

    // The field is returned by value but still writes through to desc_, so even a temporary such
    // as Bound("amount").SetValue(&l) changes the record buffer.
    RdzFld Bound(const char* field) { return RdzFld(&desc_, "items", field); }

    // Runs f and compares code, line, file and arguments of what it raised. The table argument is
    // fixed to items, and field is compared as the error carries it: a field bound as title is
    // reported as TITLE.
    void ExpectRaise(const std::function<void()>& f, int32_t code, int32_t line, const char* field,
                     const char* file = kSrc)
    {
        Thrown r = RaisedBy(f);
        EXPECT_EQ(r.code, code) << field << " line " << line;
        EXPECT_EQ(r.line, line) << field;
        EXPECT_EQ(r.file, file) << field;
        EXPECT_EQ(r.args, (std::vector<std::string>{"items", field})) << field;
    }
};

// These fields have no description behind them, so SetText fills just the field's own value and
// AsLong parses that. Parsing stops at the first character that does not belong to the number:
// 12abc gives 12, and an empty text or a lone minus gives 0 without an error.
TEST(FieldTexts, AsLongOfAnyTextOfAnIntegerField)
{
    struct Case {
        const char* text;
        bool isUnsigned;
        // For an unsigned field this is the same 32 bits seen as signed, so 2147483648 comes back
        // as INT32_MIN. A text past 4294967295 ends at INT32_MAX, just as a signed overflow does.
        int32_t value;
    } cases[] = {
        {"2147483647", false, INT32_MAX},  {"2147483648", false, INT32_MAX}, {"4294967295", false, INT32_MAX},
        {"-2147483648", false, INT32_MIN}, {"-2147483649", false, INT32_MIN}, {"-0", false, 0},
        {"007", false, 7},                 {" 12", false, 12},                {"+5", false, 5},
        {"12abc", false, 12},              {"", false, 0},                    {"-", false, 0},
        {"12345678901", false, INT32_MAX}, {"4294967295", true, -1},          {"2147483648", true, INT32_MIN},
        {"4294967296", true, INT32_MAX},   {"-1", true, -1},                  {"00000000042", true, 42},
    };
    for (const Case& c : cases) {
        RdzFld f("items", "N", 'l', 4, c.isUnsigned);
        f.SetText(c.text);
        EXPECT_EQ(f.AsLong(), c.value) << '"' << c.text << '"' << (c.isUnsigned ? " unsigned" : "");
    }
}

TEST_F(Fields, GettersReadTheSeededRowForEveryType)
{
    EXPECT_EQ(Bound("item_id").AsLong(), 1);
    EXPECT_EQ(Bound("code").AsInt(), 65);
    EXPECT_EQ(Bound("code").AsChar(), 'A');
    EXPECT_STREQ(Bound("title").AsCString(), "first");
    EXPECT_EQ(Bound("qty").AsShort(), 3);
    EXPECT_EQ(Bound("amount").AsLong(), -1);
    // Same 32 bits as the -1 above: a negative amount is converted without an error.
    EXPECT_EQ(Bound("amount").AsULong(), 4294967295u);
    EXPECT_EQ(Bound("price").AsDouble(), 1.5);
    EXPECT_EQ(Bound("price").AsString(), "1.5");

    // An unsigned long above 2^31 keeps its value and its order.
    RdzFld big = Bound("amount_u");
    EXPECT_EQ(big.AsULong(), 4294967295u);
    EXPECT_EQ(big.AsLong(), -1);
    // This field stands alone but is unsigned like big. Read as signed, FFFFFFFF would be -1 and
    // sort below 1.
    RdzFld one("items", "ONE", 'l', 4, true);
    one.SetLong(1);
    EXPECT_TRUE(big > one);
    EXPECT_FALSE(big < one);
    EXPECT_TRUE(big == std::string("4294967295"));

    // A one-character field reads as a signed byte.
    ASSERT_TRUE(desc_.SetFieldText("0xE9", "items", "code"));
    // The text 0xE9 was stored as one byte, 233 unsigned and 233 - 256 = -23 signed. The signed
    // getters and AsDouble extend the sign, while AsUChar gives the raw byte back.
    RdzFld code = Bound("code");
    EXPECT_EQ(code.AsInt(), -23);
    EXPECT_EQ(code.AsLong(), -23);
    EXPECT_EQ(code.AsShort(), -23);
    EXPECT_EQ(code.AsDouble(), -23.0);
    EXPECT_EQ(code.AsUChar(), 0xE9);

    // A database address is numeric, unsigned on the way in.
    RdzFld addr = Bound("addr");
    // The bits FFFFFFFF go in and the stored text is their unsigned reading, with no minus sign.
    addr.SetLong(-1);
    EXPECT_EQ(desc_.GetFieldText("items", "addr"), "4294967295");
    EXPECT_EQ(addr.AsULong(), 4294967295u);
}

// Each row writes through a freshly bound field and reads the result twice, from the record buffer
// and from the field itself. The rows run in order on one record, so the checks after the loop
// find the last values written: title is "assigned" and amount is 42.
TEST_F(Fields, SettersWriteTheRecordBuffer)
{
    struct Case {
        const char* field;
        std::function<void(RdzFld&)> set;
        // The text the buffer gives back, which can differ from the value handed in: a zero
        // character reads as an empty text, and 65 set into the one-character code becomes e, the
        // character with hex code 65. A single digit such as 5 is stored as itself.
        const char* stored;
    } cases[] = {
        {"qty", [](RdzFld& f) { f.SetShort(-5); }, "-5"},
        {"count", [](RdzFld& f) { f.SetInt(-123456); }, "-123456"},
        {"amount", [](RdzFld& f) { f.SetLong(-7); }, "-7"},
        {"rate", [](RdzFld& f) { f.SetFloat(2.5f); }, "2.5"},
        {"price", [](RdzFld& f) { f.SetDouble(-0.125); }, "-0.125"},
        {"code", [](RdzFld& f) { f.SetChar('\0'); }, ""},
        {"code", [](RdzFld& f) { f.SetChar('z'); }, "z"},
        {"code", [](RdzFld& f) { f.SetLong(65); }, "e"},   // the text "65" is a hex byte
        {"code", [](RdzFld& f) { f.SetLong(5); }, "5"},
        {"title", [](RdzFld& f) { f = std::string("assigned"); }, "assigned"},
        {"amount", [](RdzFld& f) { f = int32_t(42); }, "42"},
        {"qty", [](RdzFld& f) { f = int16_t(-3); }, "-3"},
    };
    for (const Case& c : cases) {
        RdzFld f = Bound(c.field);
        c.set(f);
        EXPECT_EQ(desc_.GetFieldText("items", c.field), c.stored) << c.field;
        EXPECT_EQ(f.AsString(), c.stored) << c.field;
    }

    // A detached field keeps its value and leaves the buffer alone.
    RdzFld d(&desc_, "items", "title", true);
    d.SetText("own");
    EXPECT_STREQ(d.AsCString(), "own");
    EXPECT_EQ(desc_.GetFieldText("items", "title"), "assigned");
    RdzFld b = Bound("amount");
    // Cuts a field loose that was bound before. The buffer keeps the 42 from the table above while
    // the field alone holds 99.
    b.SetDetached();
    b.SetLong(99);
    EXPECT_EQ(desc_.GetFieldText("items", "amount"), "42");
    EXPECT_EQ(b.AsLong(), 99);

    // A write the buffer refuses leaves the value as it was.
    RdzFld t = Bound("title");
    // The text has 25 characters and title takes 20. Both setters raise before the stored text
    // changes.
    EXPECT_EQ(RaisedBy([&] { t.SetText("a text longer than twenty"); }).code, 2040);
    EXPECT_EQ(RaisedBy([&] { t.SetString("a text longer than twenty"); }).code, 2040);
    EXPECT_EQ(desc_.GetFieldText("items", "title"), "assigned");
}

TEST_F(Fields, TextFieldsReadAsUnsignedDecimals)
{
    struct Case {
        const char* text;
        int32_t value;
        // Zero marks a row that must succeed; value is compared in those rows only. Digits alone
        // are accepted, so a sign or a letter raises 2006, and a number past 4294967295 raises
        // 10049 however many digits it has. Leading zeros do not count: 0000000042 is 42.
        int32_t code;
        int32_t line;
    } cases[] = {
        {"", 0, 0, 0},
        {"0000000042", 42, 0, 0},
        {"4294967295", -1, 0, 0},
        {"4294967296", 0, 10049, 169},
        {"9999999999", 0, 10049, 169},
        {"12345678901", 0, 10049, 169},
        {"12a", 0, 2006, 168},
        {"-1", 0, 2006, 168},
    };
    RdzFld title = Bound("title");
    for (const Case& c : cases) {
        // The text is written through the description, not through title, which was bound once
        // before the loop and has to pick up the new buffer content at each read.
        ASSERT_TRUE(desc_.SetFieldText(c.text, "items", "title"));
        if (c.code == 0)
            EXPECT_EQ(title.AsLong(), c.value) << c.text;
        else
            ExpectRaise([&] { title.AsLong(); }, c.code, c.line, "TITLE");
    }

    // ParseUnsigned answers 1 for a number, 0 for a text that is not one and -1 for a number too
    // large. It stores a result on success only: out goes from 7 to 123 and keeps 123 through both
    // failures.
    uint32_t out = 7;
    EXPECT_EQ(ParseUnsigned("0123", &out), 1);
    EXPECT_EQ(out, 123u);
    EXPECT_EQ(ParseUnsigned("12 ", &out), 0);
    EXPECT_EQ(ParseUnsigned("99999999999", &out), -1);
    EXPECT_EQ(out, 123u);

    // The other numeric getters refuse a text field.
    ExpectRaise([&] { title.AsInt(); }, 2006, 182, "TITLE");
    ExpectRaise([&] { title.AsShort(); }, 2006, 195, "TITLE");
    ExpectRaise([&] { title.AsFloat(); }, 2006, 208, "TITLE");
    ExpectRaise([&] { title.AsDouble(); }, 2006, 221, "TITLE");
}

// Two fields that have no readable value, title_id of the opened description and group of a second
// one, are put through the same getters. Each must raise 2006.
TEST_F(Fields, FieldsWithoutValueRefuseEveryGetter)
{
    struct Getter {
        std::function<void(RdzFld&)> get;
        // Every getter refuses from a line of its own, so this number shows which check was
        // reached.
        int32_t line;
    } getters[] = {
        {[](RdzFld& f) { f.AsLong(); }, 151},    {[](RdzFld& f) { f.AsInt(); }, 182},
        {[](RdzFld& f) { f.AsShort(); }, 195},   {[](RdzFld& f) { f.AsFloat(); }, 208},
        {[](RdzFld& f) { f.AsDouble(); }, 221},  {[](RdzFld& f) { f.AsChar(); }, 233},
        {[](RdzFld& f) { f.AsCString(); }, 263}, {[](RdzFld& f) { f.AsString(); }, 282},
    };
    // Declared before other and therefore destroyed after it, so the description may point into
    // these bytes for its whole life.
    std::vector<uint8_t> bytes = ThreeTables().Build();
    DbDesc other;
    ASSERT_EQ(other.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "x", 41, nullptr), 0);
    RdzFld key = Bound("title_id");
    RdzFld group(&other, "items", "group");
    for (const Getter& g : getters) {
        ExpectRaise([&] { g.get(key); }, 2006, g.line, "TITLE_ID");
        ExpectRaise([&] { g.get(group); }, 2006, g.line, "GROUP");
    }
    // A setter still takes the value when the buffer has no place for it.
    key.SetLong(5);
    // The field that just took SetLong refuses SetValue.
    EXPECT_EQ(RaisedBy([&] { key.SetValue("x"); }).line, 405);
    RdzFld raw(&other, "items", "title_u");
    ExpectRaise([&] { raw.SetValue("abc"); }, 2006, 399, "TITLE_U");
}

// SetValue receives a bare pointer and no length. The field's type decides what is read there: an
// int32_t for amount, a double for price, an int16_t for qty, a bounded text for title. The
// caller's memory must match that type.
TEST_F(Fields, SetValueReadsAtMostTheFieldsBytes)
{
    RdzFld title = Bound("title");
    // Exactly 21 bytes with no terminator among them, so reading one more would leave the block.
    char* unterminated = static_cast<char*>(std::malloc(21));
    std::memset(unterminated, 'x', 21);
    // 21 characters do not fit a text of 20: refused, not read past.
    EXPECT_EQ(RaisedBy([&] { title.SetValue(unterminated); }).code, 2040);
    // Four bytes are copied, abc and its terminator. The x characters behind them must not reach
    // the field.
    std::memcpy(unterminated, "abc", 4);
    title.SetValue(unterminated);
    // Freed before the comparison, so the record buffer must hold a copy of the text.
    std::free(unterminated);
    EXPECT_EQ(desc_.GetFieldText("items", "title"), "abc");

    int32_t l = -9;
    Bound("amount").SetValue(&l);
    EXPECT_EQ(desc_.GetFieldText("items", "amount"), "-9");
    double d = 0.75;
    Bound("price").SetValue(&d);
    EXPECT_EQ(desc_.GetFieldText("items", "price"), "0.75");
    int16_t s = -300;
    Bound("qty").SetValue(&s);
    EXPECT_EQ(desc_.GetFieldText("items", "qty"), "-300");
    Bound("code").SetValue("Q");
    EXPECT_EQ(desc_.GetFieldText("items", "code"), "Q");
}

TEST_F(Fields, ConstructionAndNames)
{
    Thrown r = RaisedBy([] { RdzFld("items", "C0", 'c', 0, false); });
    EXPECT_EQ(r.code, 2006);
    EXPECT_EQ(r.line, 55);
    EXPECT_EQ(r.args, (std::vector<std::string>{"items", "C0"}));
    EXPECT_EQ(RaisedBy([] { RdzFld("items", "X", 'x', 4, false); }).line, 61);
    EXPECT_EQ(RaisedBy([] { RdzFld("items", "G", 'g', 0, false); }).line, 61);
    // Type F sets its own length: the 2 passed in becomes 8. With no description behind the field
    // its id is -1.
    RdzFld wide("t", "f", 'F', 2, false);
    EXPECT_EQ(wide.GetFieldDesc().length, 8);
    EXPECT_EQ(wide.GetFieldId(), -1);
    EXPECT_EQ(wide.GetTypeName(), "DB_DOUBLE");
    EXPECT_EQ(RdzFld("t", "f", 'c', -3, true).GetFieldDesc().flags, kFieldUnsigned);

    r = RaisedBy([&] { RdzFld(&desc_, "items", "nope"); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.line, 76);
    // An unknown field is reported as the caller wrote it, in lower case. A field that was found
    // answers with the description's spelling, TITLE below.
    EXPECT_EQ(r.args, (std::vector<std::string>{"items", "nope"}));

    RdzFld bound(&desc_, "items", "title");
    EXPECT_STREQ(bound.GetFieldName(), "TITLE");
    EXPECT_EQ(bound.GetFieldId(), 2);
    // Database, table and field joined by dots. The table keeps the caller's spelling and the
    // field takes the description's. A detached field has an empty database name, so its full name
    // starts with a dot.
    EXPECT_EQ(bound.FullName(), "TESTDB.items.TITLE");
    EXPECT_EQ(bound.GetTypeName(), "DB_CHARACTER");
    RdzFld detached(&desc_, "items", "title", true);
    EXPECT_STREQ(detached.GetDbName(), "");
    EXPECT_EQ(detached.FullName(), ".items.TITLE");
    // Detaching separates the field from the record buffer, not from its description.
    EXPECT_EQ(detached.GetDbDesc(), &desc_);

    // Copies and assignments compare as before and carry the value.
    RdzFld copy = bound;
    EXPECT_TRUE(copy == std::string("FIRST"));
    RdzFld assigned;
    // Assignment also leaves the target attached, as IsDetached shows below. Assigning the field
    // to itself must not lose the value.
    assigned = copy;
    assigned = assigned;
    EXPECT_TRUE(assigned == std::string("first"));
    EXPECT_FALSE(assigned.IsDetached());

    // Position of the table's current list.
    EXPECT_FALSE(bound.HasNoCurrentRecord());
    // The bound field follows the table's position and now sees no record there; the detached one
    // does not depend on it and still answers false.
    desc_.MoveInList(5, "items");
    EXPECT_TRUE(bound.HasNoCurrentRecord());
    EXPECT_FALSE(detached.HasNoCurrentRecord());
}

// The type of the left field decides how both sides are read. Text ignores case, so ABC equals
// abc, and it sorts below abd by the third letter.
TEST_F(Fields, ComparisonsGoByTheLeftType)
{
    ASSERT_TRUE(desc_.SetFieldText("ABC", "items", "title"));
    RdzFld title = Bound("title");
    EXPECT_TRUE(title == std::string("abc"));
    EXPECT_FALSE(title != std::string("abc"));
    RdzFld later("items", "T", 'c', 21, false);
    later.SetText("abd");
    EXPECT_TRUE(title < later);
    EXPECT_FALSE(title > later);

    RdzFld amount = Bound("amount");
    amount.SetLong(5);
    EXPECT_TRUE(amount == 5);
    EXPECT_TRUE(amount == std::string("5"));
    EXPECT_FALSE(amount == 6);
    EXPECT_TRUE(amount != 6);
    // The right side is read with the left side's getter: a text as an
    // unsigned decimal, with that getter's checks.
    RdzFld text("items", "C5", 'c', 5, false);
    text.SetText("5");
    EXPECT_TRUE(amount == text);
    text.SetText("12a");
    // The error comes from reading the right side, so it names C5 and not AMOUNT, and its line is
    // the one AsLong gave for 12a in the text test.
    ExpectRaise([&] { (void)(amount == text); }, 2006, 168, "C5");

    struct Case {
        const char* field;
        const char* left;
        const char* right;
        // Expected answer of left < right. No row holds equal values, so left > right must be the
        // exact opposite. In the first row 0xE9 counts as -23 and A as 65.
        bool less;
    } cases[] = {
        {"code", "0xE9", "A", true},   // signed bytes
        {"qty", "-2", "3", true},
        {"count", "7", "-1", false},
        {"amount", "-1", "1", true},
        {"amount_u", "4294967295", "1", false},
        {"rate", "1.5", "2.5", true},
        {"price", "-0.5", "-0.25", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(desc_.SetFieldText(c.left, "items", c.field));
        RdzFld left = Bound(c.field);
        // Both fields name the same bytes of the record, so the right one is detached; otherwise
        // setting its text would overwrite the left value.
        RdzFld right(&desc_, "items", c.field, true);
        right.SetText(c.right);
        EXPECT_EQ(left < right, c.less) << c.field;
        EXPECT_EQ(left > right, !c.less) << c.field;
        EXPECT_FALSE(left == right) << c.field;
        right.SetText(left.AsCString());
        EXPECT_TRUE(left == right) << c.field;
    }

    // A database address has no order.
    RdzFld addr = Bound("addr");
    // Raised from the header rather than the source file, hence the explicit file name in place of
    // the default.
    ExpectRaise([&] { (void)(addr == 1); }, 2006, 83, "ADDR", kHeader);
    RdzFld other = Bound("addr");
    ExpectRaise([&] { (void)(addr < other); }, 2006, 83, "ADDR", kHeader);
}

TEST_F(Fields, TextWidthsAndDecimals)
{
    struct Case {
        const char* field;
        uint32_t sqlType;
        int16_t sqlLength;
        int32_t width;   // or the code raised
        // Zero marks a row that must give a width. Any other number is the line of the error, and
        // width then holds its code. For amount with SQL type 16, length 0 gives 8, length 20 is
        // taken as it is and -1 raises 2040.
        int32_t line;
    } cases[] = {
        {"amount", 16, 0, 8, 0},       {"amount", 16, 20, 20, 0},     {"amount", 16, -1, 2040, 599},
        {"amount", 0, 0, 12, 0},       {"title", 1, 0, 20, 0},        {"code", 1, 0, 2022, 580},
        {"code", 8, 0, 5, 0},          {"title", 8, 0, 2022, 570},    {"price", 8, 0, 2022, 573},
        {"price", 2, 0, 16, 0},        {"rate", 2, 0, 7, 0},          {"qty", 2, 0, 7, 0},
        {"picture", 4, 0, 0, 0},       {"price", 32, 0, 14, 0},       {"amount", 32, 0, 2022, 548},
        {"price", 16, 0, 2022, 541},   {"price", 0, 0, 15, 0},        {"title", 0, 0, 20, 0},
        {"rate", 0, 0, 6, 0},          {"addr", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // This changes the shared description, and rows for the same field overwrite each other,
        // so every row gives both type and length.
        SetFieldSql(desc_, "items", c.field, c.sqlType, c.sqlLength);
        RdzFld f = Bound(c.field);
        if (c.line == 0) {
            EXPECT_EQ(f.GetTextWidth(), c.width) << c.field << " " << c.sqlType;
            continue;
        }
        Thrown r = RaisedBy([&] { f.GetTextWidth(); });
        EXPECT_EQ(r.code, c.width) << c.field << " " << c.sqlType;
        EXPECT_EQ(r.line, c.line) << c.field << " " << c.sqlType;
        // Table and field arrive joined in one argument, such as items.AMOUNT, so ExpectRaise with
        // its two separate arguments does not fit here.
        EXPECT_EQ(r.args, std::vector<std::string>{"items." + std::string(f.GetFieldName())});
    }

    // The last argument is the number of decimals. It is returned for type 2, answered as 0 for
    // type 8 although 2 is set, and raises 2022 for amount with type 0.
    SetFieldSql(desc_, "items", "price", 2, 0, 2);
    EXPECT_EQ(Bound("price").GetDecimals(), 2);
    SetFieldSql(desc_, "items", "price", 8, 0, 2);
    EXPECT_EQ(Bound("price").GetDecimals(), 0);
    SetFieldSql(desc_, "items", "amount", 0, 0, 2);
    Thrown r = RaisedBy([&] { Bound("amount").GetDecimals(); });
    EXPECT_EQ(r.code, 2022);
    EXPECT_EQ(r.line, 614);
    SetFieldSql(desc_, "items", "amount", 0, 7, 0);
    EXPECT_EQ(Bound("amount").GetDecimals(), 0);
    EXPECT_EQ(Bound("amount").GetSqlLength(), 7);
    // The table above left qty with a SQL length of 0, so the answer is 2, the size of its short
    // value; amount returns the 7 set for it.
    EXPECT_EQ(Bound("qty").GetSqlLength(), 2);
}

}  // namespace
