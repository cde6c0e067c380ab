/*
 * Checks how DbStruct reads a binary schema image and answers lookups from it. Parsed builds the
 * bytes of a TestImage and feeds them to Init; the tests then query ids, names, keys and lengths,
 * or write the image back with BuildImage and compare it. Ids carry positions: a table id is 10000
 * plus the table's index, a field id is that index times 1000 plus the position in the table, so
 * 2001 is the second field of the third table. Catch turns a raised DbDescError into a plain value
 * that can be compared.
 */
#include "DbDesc.h"
#include "DbDescError.h"
#include "DbStruct.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// The image bytes are destroyed on return, so tests that use the result also rely on DbStruct
// keeping no pointers into the buffer given to Init.
DbStruct Parsed(const TestImage& img, const char* name = "testdb")
{
    std::vector<uint8_t> bytes = img.Build();
    DbStruct s;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
    // function returning DbStruct.
    EXPECT_EQ(s.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), name, 21), 0);
    return s;
}

// Copy of an error's details that outlives the exception object. Code 0 stands for a call that
// raised nothing.
struct Raised {
    int32_t code;
    std::vector<std::string> args;
    int32_t line;
};

// Converts DbDescError alone; another exception type passes through and fails the running test. A
// normal return gives code 0, which matches none of the expected codes.
Raised Catch(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbDescError& e) {
        std::vector<std::string> args(e.GetArgs()->begin(), e.GetArgs()->end());
        return {e.GetErrorCode(), args, e.GetErrPos().line};
    }
    return {0, {}, 0};
}

TEST(DbStruct, TableAndFieldIds)
{
    DbStruct s = Parsed(ThreeTables());
    EXPECT_STREQ(s.GetName(), "TESTDB");
    EXPECT_EQ(s.GetNumber(), 21);
    EXPECT_EQ(s.GetTableId("users"), 10002);
    EXPECT_EQ(s.GetTableId("USERS"), 10002);
    EXPECT_EQ(s.GetTableId("orders"), 10001);  // held in upper case
    EXPECT_EQ(s.GetTableId("nope"), -1);
    EXPECT_EQ(s.GetFieldId("users", "name"), 2001);
    EXPECT_EQ(s.GetFieldId("users", "title"), -1);
    EXPECT_EQ(s.GetTableName(9999), "");
    EXPECT_EQ(s.GetTableName(10003), "");
    EXPECT_EQ(s.GetTableName(10002), "USERS");
    std::string table;
    // 1003 splits into table 1, position 3, and the owning table's name comes back through the
    // second argument.
    EXPECT_EQ(s.GetFieldName(1003, &table), "C5");
    EXPECT_EQ(table, "ORDERS");
    // An object that was never given an image answers -1 instead of failing.
    EXPECT_EQ(DbStruct().GetTableId("users"), -1);
}

TEST(DbStruct, LookupErrors)
{
    DbStruct s = Parsed(ThreeTables());
    // An expected line of 0 leaves the position unchecked. Field ids -1 and 9000 expect different
    // lines, so the two ends of the range must be reported from separate places. In the primary
    // key case the -1 comes from USERS having no primary key: the missing key surfaces as a bad
    // field id.
    struct Case {
        const char* what;
        std::function<void()> call;
        Raised expected;
    } cases[] = {
        {"field -1", [&] { s.GetFieldDesc(-1); }, {2003, {"TESTDB.fld: -1"}, 470}},
        {"field 9000", [&] { s.GetFieldDesc(9000); }, {2003, {"TESTDB.fld: 9000"}, 465}},
        {"table at -1", [&] { s.GetTableDescAt(-1); }, {2002, {"TESTDB offset: -1"}, 453}},
        {"file 1", [&] { s.GetFileDesc(1); }, {2001, {"TESTDB ID: 1"}, 416}},
        {"field at n", [&] { s.GetFieldDescAt(static_cast<int16_t>(s.FieldCount())); },
         {2003, {"TESTDB.fldoffset: " + std::to_string(s.FieldCount())}, 480}},
        {"sql info past the list", [&] { s.GetSqlInfo(2005); }, {2003, {}, 1037}},
        {"sql info table", [&] { s.GetSqlInfo(7000); }, {2003, {"TESTDB.fld: 7000"}, 1032}},
        {"field by name", [&] { s.GetFieldDescByName("USERS", "X"); }, {2003, {"USERS", "X"}, 493}},
        {"key names", [&] { std::vector<std::string> v; s.GetKeyComponentNamesByName("USERS", "K", v); },
         {2003, {"USERS", "K"}, 755}},
        {"primary key desc", [&] { s.GetPrimaryKeyDesc("users"); }, {2003, {"TESTDB.fld: -1"}, 0}},
        {"country table", [&] { s.GetCountryTable(); }, {10050, {"GetCountryTable::CTableP "}, 1123}},
        {"country table read-only", [&] { static_cast<const DbStruct&>(s).GetCountryTable(); },
         {10050, {"GetCountryTable::CTableP "}, 1132}},
    };
    for (auto& c : cases) {
        Raised r = Catch(c.call);
        EXPECT_EQ(r.code, c.expected.code) << c.what;
        EXPECT_EQ(r.args, c.expected.args) << c.what;
        if (c.expected.line) {
            EXPECT_EQ(r.line, c.expected.line) << c.what;
        }
    }
    // Re-raised with the table name only and no position.
    Raised byName = Catch([&] { s.GetTableDescByName("nope"); });
    EXPECT_EQ(byName.code, 2002);
    EXPECT_EQ(byName.args, std::vector<std::string>{"nope"});
    EXPECT_EQ(byName.line, 0);
}

TEST(DbStruct, FieldIdPastItsTableReachesALaterTable)
{
    DbStruct s = Parsed(ThreeTables());
    // ORDERS has 5 fields; position 5 lies in USERS' group.
    FieldDesc fd = s.GetFieldDesc(1005);
    // ITEMS holds 14 fields and ORDERS 5, so table 1, position 5 works out as overall index 14 + 5
    // = 19, the first field of USERS. The lookup is expected to return that field, not to raise an
    // error.
    EXPECT_EQ(fd.table, 2);
}

TEST(DbStruct, KeysAndLengths)
{
    DbStruct s = Parsed(ThreeTables());
    EXPECT_EQ(s.GetPrimaryKey(10000), 0);
    EXPECT_EQ(s.GetPrimaryKey(10001), 1004);  // the first 'u' may be a 'k'
    EXPECT_EQ(s.GetPrimaryKey(10002), -1);
    // With the flag set, title gives 20 instead of 21, while title_u still gives 21.
    EXPECT_EQ(s.GetFieldLength("items", "title", true), 20);
    EXPECT_EQ(s.GetFieldLength("items", "code", true), 1);
    EXPECT_EQ(s.GetFieldLength("items", "title_u", true), 21);
    EXPECT_EQ(s.GetFieldLength("items", "title", false), 21);
    EXPECT_TRUE(s.IsUniqueKey("items", "item_id"));
    EXPECT_FALSE(s.IsUniqueKey("items", ""));
    EXPECT_TRUE(s.IsCompoundKey("orders", "ab"));

    // Components come back in the order of the key table, B before A, although the key is called
    // AB.
    std::vector<std::string> names;
    s.GetKeyComponentNames(1004, names);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A"}));
    // The search ignores case and column order but needs the exact set: a column too many or too
    // few finds nothing and gives an empty name.
    EXPECT_EQ(std::string(s.FindCompoundKey("orders", {"b", "a"})), "AB");
    EXPECT_EQ(std::string(s.FindCompoundKey("orders", {"A", "b"})), "AB");
    EXPECT_EQ(std::string(s.FindCompoundKey("orders", {"A", "B", "C5"})), "");
    EXPECT_EQ(std::string(s.FindCompoundKey("orders", {"A"})), "");
    // A repeated column cannot stand for both components.
    EXPECT_EQ(std::string(s.FindCompoundKey("orders", {"A", "A"})), "");

    std::vector<KeyDesc> comps;
    // Field 1000 has no key components, which yields an empty list and no error.
    s.GetKeyComponents(1000, comps);
    EXPECT_TRUE(comps.empty());
    EXPECT_TRUE(s.IsKeyComponent(1004, "A"));
    EXPECT_FALSE(s.IsKeyComponent(1004, "a"));  // exact, case included
    // An unknown key name is just false here, whereas GetKeyComponentNamesByName raises 2003 for
    // one.
    EXPECT_FALSE(s.IsKeyComponentByName("orders", "nokey", "A"));
    std::vector<std::string> keyNames;
    // The name comes back in the caller's spelling, unlike the upper-case names that
    // GetKeyComponentNames returns.
    s.GetKeyFieldNames("orders", "order_id", keyNames);
    EXPECT_EQ(keyNames, std::vector<std::string>{"order_id"});
    EXPECT_STREQ(DbStruct::GetTypeName('x'), "");
    EXPECT_STREQ(DbStruct::GetTypeName('k'), "DB_COMKEY");

    // The same vector is reused on purpose: 14 after 12, not 26, shows that the call replaces the
    // contents, and an unknown table leaves it empty.
    std::vector<FieldDesc> values;
    s.GetTableFieldDescs(10000, values, false);
    EXPECT_EQ(values.size(), 12u);  // 'g' and 'k' left out
    s.GetTableFieldDescs(10000, values, true);
    EXPECT_EQ(values.size(), 14u);
    s.GetTableFieldDescs(10009, values, true);
    EXPECT_TRUE(values.empty());
}

TEST(DbStruct, ImageLayoutAndRoundTrip)
{
    TestImage one;
    one.tables.push_back({"t1", {{"a", 'l', 4}, {"B", 'l', 4}}});
    std::vector<uint8_t> bytes = one.Build();
    // Header 22, one file record 60, one table record 12 and two field records of 20 make 134
    // bytes; the 7 bytes of names bring the total to 141.
    ASSERT_EQ(bytes.size(), 22u + 60 + 12 + 40 + std::string("T1\nA\nB\n").size());
    DbStruct s;
    ASSERT_EQ(s.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "x", 1), 0);
    EXPECT_EQ(s.GetFieldId("T1", "a"), 0);
    // BuildImage hands over a buffer that the caller has to release with free.
    uint8_t* built = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(s.BuildImage(built, length), 0);
    std::vector<uint8_t> again(built, built + length);
    std::free(built);
    // Names come back upper-cased; everything else byte for byte.
    std::vector<uint8_t> expected = bytes;
    // Only bytes from offset 134 on are names. Binary record bytes that happen to fall between 'a'
    // and 'z' must stay as they are.
    for (auto& b : expected)
        if (&b >= &expected[22 + 60 + 12 + 40] && b >= 'a' && b <= 'z')
            b = static_cast<uint8_t>(b - 32);
    EXPECT_EQ(again, expected);

    // A name at the very end without a newline; an empty name line.
    std::vector<uint8_t> cut = bytes;
    cut.pop_back();
    ASSERT_TRUE(s.ParseImage(cut.data(), static_cast<uint32_t>(cut.size())));
    EXPECT_EQ(s.GetFieldName(1, nullptr), "B");

    // Set, member and sort records are written where the parser reads them.
    DbStruct withSets = Parsed(ThreeTables());
    withSets.SetSetRecords({SetDesc{}}, {MemberDesc{}, MemberDesc{}}, {SortDesc{}});
    ASSERT_EQ(withSets.BuildImage(built, length), 0);
    DbStruct back;
    EXPECT_EQ(back.Init(built, length, "testdb", 21), 0);
    std::free(built);
    // The names follow the inserted records, so a wrong record size or count would shift them and
    // this lookup would miss.
    EXPECT_EQ(back.GetFieldId("users", "name"), 2001);
    EXPECT_EQ(back.GetHeader().memberCount, 2);
}

TEST(DbStruct, ImageWithSetMemberAndSortRecordsBuildsBackExactly)
{
    std::vector<uint8_t> bytes = ThreeTables().Build();
    DbdHeader h;
    std::memcpy(&h, bytes.data(), sizeof h);
    // Set, member and sort records belong right after the fields and before the key table, so this
    // is where the extra bytes go in.
    const size_t fieldsEnd = 22 + 60 * h.fileCount + 12 * h.tableCount + 20 * h.fieldCount;
    // One set of 12 bytes, two members of 8 and three sorts of 4 give 40 bytes. They are filled
    // with distinct values, 0xA0 to 0xC7, so that a lost or swapped byte shows up.
    std::vector<uint8_t> extra(12 * 1 + 8 * 2 + 4 * 3);
    for (size_t i = 0; i < extra.size(); ++i)
        extra[i] = static_cast<uint8_t>(0xA0 + i);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(fieldsEnd), extra.begin(), extra.end());
    // The counts have to match the inserted bytes, or the parser would look for the key table 40
    // bytes too early.
    h.setCount = 1;
    h.memberCount = 2;
    h.sortCount = 3;
    std::memcpy(bytes.data(), &h, sizeof h);
    const size_t namesAt = fieldsEnd + extra.size() + 8 * h.keyCount;
    for (size_t i = namesAt; i < bytes.size(); ++i)
        if (bytes[i] >= 'a' && bytes[i] <= 'z')
            bytes[i] = static_cast<uint8_t>(bytes[i] - 32);

    DbStruct s;
    ASSERT_EQ(s.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "testdb", 21), 0);
    std::vector<std::string> comps;
    // Proves that the key table is still found behind the 40 extra bytes.
    s.GetKeyComponentNames(1004, comps);
    EXPECT_EQ(comps, (std::vector<std::string>{"B", "A"}));
    uint8_t* built = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(s.BuildImage(built, length), 0);
    EXPECT_EQ(std::vector<uint8_t>(built, built + length), bytes);
    std::free(built);
}

TEST(DbStruct, MalformedImagesAreRejectedWithoutChange)
{
    std::vector<uint8_t> good = ThreeTables().Build();
    using Mutate = std::function<void(std::vector<uint8_t>&)>;
    auto setI16 = [](std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(&b[at], &v, 2); };
    // These offsets hold for one file record and three tables, as ThreeTables builds them.
    const size_t tablesAt = 22 + 60, fieldsAt = tablesAt + 3 * 12;
    // Offset 14 of a field record is hit twice: for field 0 as a place in the record, and for
    // field 13, a 'k' field, as an index into the key table.
    struct Case {
        const char* what;
        Mutate mutate;
    } cases[] = {
        {"cut in the header", [](std::vector<uint8_t>& b) { b.resize(10); }},
        {"cut in a record", [&](std::vector<uint8_t>& b) { b.resize(fieldsAt + 5); }},
        {"names left out", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 12); }},
        {"negative count", [&](std::vector<uint8_t>& b) { setI16(b, 20, -1); }},
        {"field outside its record", [&](std::vector<uint8_t>& b) { setI16(b, fieldsAt + 14, 400); }},
        {"field table index", [&](std::vector<uint8_t>& b) { setI16(b, fieldsAt + 16, 7); }},
        {"k chain outside the key table", [&](std::vector<uint8_t>& b) { setI16(b, fieldsAt + 13 * 20 + 14, 99); }},
        {"dataStart above recEnd", [&](std::vector<uint8_t>& b) { setI16(b, tablesAt + 4, 500); }},
        {"firstField not its group", [&](std::vector<uint8_t>& b) { setI16(b, tablesAt + 12 + 6, 3); }},
    };
    for (auto& c : cases) {
        // Each case starts from a valid object and passes another name and number, so a partly
        // applied Init would be noticed.
        DbStruct s = Parsed(ThreeTables());
        std::vector<uint8_t> bad = good;
        c.mutate(bad);
        EXPECT_EQ(s.Init(bad.data(), static_cast<uint32_t>(bad.size()), "other", 5), 10011) << c.what;
        EXPECT_STREQ(s.GetName(), "TESTDB") << c.what;
        EXPECT_EQ(s.GetFieldId("users", "name"), 2001) << c.what;
    }

    // Every prefix is refused, except one that cuts inside the last name,
    // which reads the shorter name.
    size_t lastName = good.size() - std::string("NAME\n").size();
    // At n equal to lastName the final name is empty and the image is refused; from one letter,
    // "N", up to "NAME" without its newline it is accepted.
    for (size_t n = 0; n < good.size(); ++n) {
        DbStruct s;
        int32_t status = s.Init(good.data(), static_cast<uint32_t>(n), "t", 1);
        EXPECT_EQ(status, n > lastName ? 0 : 10011) << n;
    }

    TestImage wide;
    TestTable t{"W", {}};
    // 1001 fields would need position 1000, whose id in table 0 would equal that of the first
    // field of table 1. With 1000 fields the last position is 999 and the image is accepted.
    for (int i = 0; i < 1001; ++i)
        t.fields.push_back({"F" + std::to_string(i), 'c', 1});
    wide.tables.push_back(t);
    std::vector<uint8_t> w = wide.Build();
    DbStruct s;
    EXPECT_EQ(s.Init(w.data(), static_cast<uint32_t>(w.size()), "w", 1), 10011);
    t.fields.pop_back();
    wide.tables[0] = t;
    w = wide.Build();
    EXPECT_EQ(s.Init(w.data(), static_cast<uint32_t>(w.size()), "w", 1), 0);
}

TEST(DbStruct, FileBlobIdsAreCachedByUpperCaseAlias)
{
    DbStruct s = Parsed(ThreeTables());
    // Static, so the lambda can count without a capture; reset below because the value survives a
    // repeated run of the test.
    static int calls;
    calls = 0;
    // The lookup is shared by all DbStruct objects, so the previous one is put back at the end.
    DbStruct::FileBlobLookup saved = DbStruct::GetFileBlobLookup();
    DbStruct::SetFileBlobLookup([](const char* alias, DbDesc&, int32_t& id) {
        ++calls;
        if (std::string(alias) != "Logo")
            return false;
        id = 77;
        return true;
    });
    DbDesc none;
    EXPECT_EQ(s.GetFileBlobId("Logo", false, none), 77);
    // The lookup itself refuses this spelling, so 77 can only come from the cache.
    EXPECT_EQ(s.GetFileBlobId("LOGO", false, none), 77);
    EXPECT_EQ(s.GetFileBlobId("logo", true, none), 77);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.GetFileBlobId("other", false, none), -1);
    EXPECT_EQ(s.GetFileBlobId("other", false, none), -1);
    EXPECT_EQ(calls, 3);  // a miss is not cached
    // With the flag true a miss raises an error, where false gives -1.
    Raised r = Catch([&] { s.GetFileBlobId("missing", true, none); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.args, std::vector<std::string>{"SYS.FILEBLOBS.FB_ALIAS: missing"});
    EXPECT_EQ(r.line, 1080);
    DbStruct::SetFileBlobLookup(saved);
}

}  // namespace
