/*
 * Checks the option sets of the tables, the operations that sort, search and shorten a stored
 * list, and the questions about keys. The list tests fill items, run an operation and then compare
 * the order of the records, the list position and the id left in the record buffer. The order is
 * read from the bytes of the list itself, so looking at it does not disturb the position or the
 * buffer. An unknown table shows up in two ways: option calls and SortList fail with the map's
 * exception, other calls with a client error code.
 */
#include "ClientFixture.h"
#include "KorCliStl/rdzfld.h"
#include "KorExcept.h"
#include "TestImage.h"


namespace {

using Columns = std::map<std::string, std::vector<std::string>>;

class Options : public ClientFixture {
protected:
    // ITEMS records r0..r(n-1) with ITEM_ID i and the given QTY values.
    void StoreItems(const std::vector<std::string>& qty)
    {
        std::vector<std::string> ids;
        // Numbering the records by their place makes a later result of Ids() read directly as a
        // rearrangement of the stored order.
        for (size_t i = 0; i < qty.size(); ++i)
            ids.push_back(std::to_string(i));
        // The reset drops the former records and also the remembered sort field.
        desc_.ResetList("items");
        ASSERT_TRUE(desc_.AppendListFromColumns("items", Columns{{"ITEM_ID", ids}, {"QTY", qty}}));
    }

    // The ids of the list's records in list order, read without moving.
    std::vector<int32_t> Ids()
    {
        std::vector<int32_t> out;
        const RecList& l = desc_.GetList(0);
        // Only whole records are read. With two records and 3 bytes behind them the loop stops
        // after the second, because a third would reach past the size.
        for (uint32_t off = 0; off + l.recLength <= l.size; off += l.recLength) {
            int32_t v = 0;
            // Takes the field out of the given record block instead of the table's buffer, so the
            // buffer stays as it is.
            desc_.GetFieldBytes(l.data + off, &v, "items", "item_id");
            out.push_back(v);
        }
        return out;
    }

    // A cleared buffer reads "0", just like record 0, so the tests put a marker such as 77 in
    // first where the difference matters.
    std::string BufferId() { return desc_.GetFieldText("items", "item_id"); }

    // True only for a KoMapExcept with code 8; another exception, another code or no exception at
    // all is false.
    static bool MapError(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const KoMapExcept& e) {
            return e.GetErrorCode() == 8;
        } catch (...) {
            return false;
        }
        return false;
    }
};

TEST_F(Options, SetsPerTableAndForAll)
{
    KoSet<int32_t> five = DbDesc::DefaultOptions();
    EXPECT_EQ(five, KoSet<int32_t>{5});
    for (const char* t : {"items", "ORDERS", "Users"})
        EXPECT_EQ(desc_.GetTableOptions(t), five) << t;

    desc_.AddTableOption("items", 6);
    desc_.AddTableOptions("orders", KoSet<int32_t>{0, 6});
    desc_.RemoveTableOption("users", 5);
    // Option 9 was not in the set. Removing it is no error, and users ends up with an empty set.
    desc_.RemoveTableOption("users", 9);
    EXPECT_EQ(desc_.GetTableOptions("items"), (KoSet<int32_t>{5, 6}));
    EXPECT_EQ(desc_.GetTableOptions("orders"), (KoSet<int32_t>{0, 5, 6}));
    EXPECT_TRUE(desc_.GetTableOptions("users").empty());
    desc_.RemoveTableOptions("orders", KoSet<int32_t>{0, 5, 7});
    EXPECT_EQ(desc_.GetTableOptions("orders"), KoSet<int32_t>{6});
    desc_.SetTableOptions("orders", KoSet<int32_t>{1});
    EXPECT_EQ(desc_.GetTableOptions("orders"), KoSet<int32_t>{1});

    // Adding 3 and removing 5 everywhere turns items from {5, 6} into {3, 6}, users from empty
    // into {3} and orders from {1} into {1, 3}.
    desc_.AddOptionAll(3);
    desc_.RemoveOptionAll(5);
    EXPECT_EQ(desc_.GetTableOptions("items"), (KoSet<int32_t>{3, 6}));
    EXPECT_EQ(desc_.GetTableOptions("users"), KoSet<int32_t>{3});
    // The argument comes from assigning the users entry's own set. Orders goes from {1, 3} to {1,
    // 3, 8} and, once 3 is removed, to {1, 8}.
    desc_.AddOptionsAll(desc_.tableEntries["USERS"].options = KoSet<int32_t>{3, 8});
    desc_.RemoveOptionsAll(KoSet<int32_t>{3});
    EXPECT_EQ(desc_.GetTableOptions("orders"), (KoSet<int32_t>{1, 8}));
    desc_.SetOptionsAll(DbDesc::DefaultOptions());
    for (const char* t : {"items", "orders", "users"})
        EXPECT_EQ(desc_.GetTableOptions(t), five) << t;

    // A table without an entry is the map's error, not the client's.
    EXPECT_TRUE(MapError([&] { desc_.AddTableOption("nope", 1); }));
    EXPECT_TRUE(MapError([&] { desc_.GetTableOptions("nope"); }));
    EXPECT_TRUE(MapError([&] { desc_.SetTableOptions("nope", five); }));
    EXPECT_TRUE(MapError([&] { desc_.SortList("nope", "", false); }));
    // This call reports the unknown table with the client's own code, and the name in upper case.
    Thrown r = RaisedBy([&] { desc_.GetSortField("nope"); });
    EXPECT_EQ(r.code, 2002);
    EXPECT_EQ(r.args, std::vector<std::string>{"NOPE"});
    EXPECT_TRUE(desc_.HasTable("orders"));
    EXPECT_FALSE(desc_.HasTable("nope"));
}

TEST_F(Options, SortOrdersByTheFieldType)
{
    StoreItems({"2", "1", "2", "3"});
    desc_.SortList("items", "qty", false);
    // Records 0 and 2 both have quantity 2 and keep their stored order.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 0, 2, 3}));
    EXPECT_EQ(desc_.GetSortField("items"), "QTY");
    desc_.SortList("items", "qty", true);
    // Descending is the exact reverse of the ascending result, so the equal records 0 and 2 change
    // places as well.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 2, 0, 1}));

    // The position keeps its index and loads the record now there.
    desc_.SetListPos("items", 1);
    desc_.SortList("items", "", false);   // the last sort field, from the descending order
    // Sorting starts from 3, 2, 0, 1, so the equal records now stay as 2 before 0.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 0, 3}));
    EXPECT_EQ(desc_.GetListPos("items"), 1);
    EXPECT_EQ(BufferId(), "2");
    desc_.SetListPos("items", -1);
    desc_.SetFieldText("9", "items", "item_id");
    desc_.SortList("items", "item_id", false);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(BufferId(), "0");   // off the list: cleared

    // Texts by the collating comparison, without regard to case.
    desc_.ResetList("items");
    ASSERT_TRUE(desc_.AppendListFromColumns(
        "items", Columns{{"ITEM_ID", {"0", "1", "2", "3"}}, {"TITLE", {"beta", "Alpha", "alpha", "B"}}}));
    desc_.SortList("items", "title", false);
    // "Alpha" and "alpha" count as equal and keep their stored order, and "B" comes before "beta".
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 0}));

    // Doubles as numbers.
    desc_.ResetList("items");
    ASSERT_TRUE(desc_.AppendListFromColumns(
        "items", Columns{{"ITEM_ID", {"0", "1", "2", "3"}}, {"PRICE", {"2.5", "10", "-1", "0"}}}));
    desc_.SortList("items", "price", false);
    // Compared as text, "10" would come before "2.5"; as numbers the order is -1, 0, 2.5, 10.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 3, 0, 1}));

    // A reset forgets the sort field; an unsorted list has none to repeat.
    desc_.ResetList("items");
    EXPECT_EQ(desc_.GetSortField("items"), "");
    Thrown r = RaisedBy([&] { desc_.SortList("items", "", false); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.args, (std::vector<std::string>{"items", ""}));
    // The list is empty at this point, so the field name is checked even when there is nothing to
    // sort.
    EXPECT_EQ(RaisedBy([&] { desc_.SortList("items", "nope", false); }).code, 2003);

    StoreItems({"1", "2"});
    // addr is a known field, but its type cannot be sorted, hence 2006 and not 2003. FindInList
    // refuses it with the same code.
    r = RaisedBy([&] { desc_.SortList("items", "addr", false); });
    EXPECT_EQ(r.code, 2006);
    EXPECT_EQ(r.args, (std::vector<std::string>{"items", "ADDR"}));
}

TEST_F(Options, SortKeepsBytesAfterTheLastRecord)
{
    StoreItems({"2", "1"});
    const uint8_t tail[3] = {7, 8, 9};
    // Three bytes are less than one record, so the list now ends in a piece that belongs to no
    // record. The sort must neither move it nor cut it off.
    desc_.AppendRecList("items", tail, 3);
    desc_.SortList("items", "qty", false);
    const RecList& l = desc_.GetList(0);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 0}));
    ASSERT_EQ(l.size, 2 * l.recLength + 3);
    EXPECT_EQ(std::vector<uint8_t>(l.data + 2 * l.recLength, l.data + l.size), (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(Options, FindInList)
{
    StoreItems({"5", "6", "7", "8", "9"});
    desc_.SetListPos("items", 0);

    desc_.SetFieldText("77", "items", "item_id");
    // A negative start is refused before anything is read, so the marker 77 survives. A start past
    // the end also answers -1, but reloads the record at the position.
    EXPECT_EQ(desc_.FindInList("items", "qty", "8", -1), -1);
    EXPECT_EQ(BufferId(), "77");
    EXPECT_EQ(desc_.FindInList("items", "qty", "8", 5), -1);
    EXPECT_EQ(BufferId(), "0");

    // Found at 3: the record at the position is loaded again.
    EXPECT_EQ(desc_.FindInList("items", "qty", "8", 0), 3);
    EXPECT_EQ(BufferId(), "0");
    EXPECT_EQ(desc_.FindInList("items", "qty", "8", 4), -1);
    // With no valid position there is no record to load again, so the buffer keeps whatever the
    // search read last.
    desc_.SetListPos("items", -1);
    EXPECT_EQ(desc_.FindInList("items", "qty", "8", 1), 3);
    EXPECT_EQ(BufferId(), "3");
    EXPECT_EQ(desc_.FindInList("items", "qty", "1", 0), -1);
    EXPECT_EQ(BufferId(), "4");   // the last record examined

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // With no conditions the record at the start index matches at once.
    EXPECT_EQ(desc_.FindInListMulti("items", Pairs{}, 2), 2);
    // All pairs have to match in the same record: quantity 7 belongs to id 2, so asking for it
    // together with id 3 finds nothing.
    EXPECT_EQ(desc_.FindInListMulti("items", Pairs{{"QTY", "7"}, {"ITEM_ID", "2"}}, 0), 2);
    EXPECT_EQ(desc_.FindInListMulti("items", Pairs{{"QTY", "7"}, {"ITEM_ID", "3"}}, 0), -1);
    EXPECT_EQ(RaisedBy([&] { desc_.FindInList("items", "nope", "1", 0); }).code, 2003);
    EXPECT_EQ(RaisedBy([&] { desc_.FindInList("nope", "qty", "1", 0); }).code, 2002);
    EXPECT_EQ(desc_.FindInList("nope", "qty", "1", -1), -1);
    EXPECT_EQ(RaisedBy([&] { desc_.FindInList("items", "addr", "1", 0); }).code, 2006);

    // Unlike FindInList, a hit moves the position to the record and leaves it in the buffer.
    EXPECT_TRUE(desc_.LocateInList("items", "qty", "6", 0));
    EXPECT_EQ(desc_.GetListPos("items"), 1);
    EXPECT_EQ(BufferId(), "1");
    // Quantity 6 is at index 1, before the start index 2, so it is not found and the position
    // stays.
    EXPECT_FALSE(desc_.LocateInListMulti("items", Pairs{{"QTY", "6"}}, 2));
    EXPECT_EQ(desc_.GetListPos("items"), 1);
}

TEST_F(Options, RemoveFromList)
{
    struct Case {
        int32_t before;
        int32_t after;
        const char* buffer;   // "77": unchanged
    } cases[] = {{3, 2, "77"}, {1, 1, "2"}, {4, 4, "4"}, {0, 0, "77"}, {-1, -1, "77"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        StoreItems({"0", "0", "0", "0", "0"});
        desc_.GetList(0).position = c.before;
        desc_.SetFieldText("77", "items", "item_id");
        EXPECT_TRUE(desc_.RemoveFromList("items", 1));
        EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 2, 3, 4}));
        EXPECT_EQ(desc_.GetListPos("items"), c.after);
        EXPECT_EQ(BufferId(), c.buffer);
    }

    StoreItems({"0"});
    desc_.GetList(0).position = 0;
    desc_.SetFieldText("77", "items", "item_id");
    EXPECT_FALSE(desc_.RemoveFromList("items", 1));
    // A negative index answers false before the table is looked up; with index 0 the unknown name
    // raises 2002.
    EXPECT_FALSE(desc_.RemoveFromList("nope", -1));
    // Taking out the only record leaves a list of size 0 and clears the buffer, which replaces the
    // 77.
    EXPECT_TRUE(desc_.RemoveCurrentFromList("items"));
    EXPECT_EQ(desc_.GetListCount("items"), 0);
    EXPECT_EQ(desc_.GetList(0).size, 0u);
    EXPECT_EQ(BufferId(), "0");
    EXPECT_FALSE(desc_.RemoveFromList("items", 0));
    EXPECT_EQ(RaisedBy([&] { desc_.RemoveFromList("nope", 0); }).code, 2002);
}

TEST_F(Options, RemoveByValue)
{
    StoreItems({"1", "7", "7", "3", "7"});
    // The search starts at index 2, so the equal record at index 1 stays. The answer is the index
    // of the removed record.
    EXPECT_EQ(desc_.RemoveFromListByValue("items", "qty", "7", 2), 2);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 1, 3, 4}));
    EXPECT_EQ(desc_.RemoveFromListByValue("items", "qty", "5", 0), -1);

    StoreItems({"1", "7", "7", "3", "7"});
    // The answer is -1 both when three records go and when none is left to remove, so it does not
    // tell whether anything was removed.
    EXPECT_EQ(desc_.RemoveAllFromListByValue("items", "qty", "7", 0), -1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(desc_.RemoveAllFromListByValue("items", "qty", "7", 0), -1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 3}));
}

TEST_F(Options, KeyQuestions)
{
    EXPECT_EQ(desc_.GetPrimaryKeyName("items"), "ITEM_ID");
    EXPECT_EQ(desc_.GetPrimaryKeyDesc("items").type, 'l');
    EXPECT_TRUE(desc_.IsPrimaryKeyField("items", "ITEM_ID"));
    // The field name is compared with regard to case here and in IsKeyComponent, while IsKeyField
    // accepts "item_id" in lower case.
    EXPECT_FALSE(desc_.IsPrimaryKeyField("items", "item_id"));
    EXPECT_FALSE(desc_.IsPrimaryKeyField("items", "TITLE"));
    EXPECT_TRUE(desc_.IsCompoundKey("items", "title_id"));
    EXPECT_FALSE(desc_.IsCompoundKey("items", "title"));
    EXPECT_TRUE(desc_.IsCompoundKeyId(desc_.GetFieldId("items", "title_id")));
    EXPECT_TRUE(desc_.IsKeyComponent(desc_.GetFieldId("items", "title_id"), "TITLE"));
    EXPECT_FALSE(desc_.IsKeyComponent(desc_.GetFieldId("items", "title_id"), "title"));
    EXPECT_TRUE(desc_.IsKeyField("items", "TITLE_ID", "item_id"));
    EXPECT_FALSE(desc_.IsKeyField("items", "nope", "item_id"));
    EXPECT_FALSE(desc_.IsKeyField("items", "TITLE_ID", "qty"));

    std::vector<std::string> list{"kept"};
    desc_.GetKeyFields("items", "title_id", list);
    desc_.GetKeyFields("items", "title", list);
    // The fields are appended to what the vector already holds. A compound key gives its
    // components in key order, a simple key gives the name as the caller spelled it.
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "TITLE", "ITEM_ID", "title"}));
    EXPECT_EQ(RaisedBy([&] { desc_.GetKeyFields("items", "nope", list); }).code, 2003);

    std::vector<std::string> values{"old"};
    ASSERT_TRUE(desc_.Move(0, "items"));
    desc_.GetFieldValues("items", {"TITLE", "qty"}, values);
    // In contrast to GetKeyFields, the old content of the vector is replaced.
    EXPECT_EQ(values, (std::vector<std::string>{"first", "3"}));

    desc_.DefineKey("users", "");
    EXPECT_TRUE(desc_.DefinePrimaryKey("users"));
    EXPECT_EQ(desc_.GetCurrentKeyName("users"), "ID");

    // A table without a unique field has no primary key.
    std::vector<uint8_t> bytes = ThreeTables().Build();
    DbDesc other;
    ASSERT_EQ(other.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "x", 41, nullptr), 0);
    EXPECT_EQ(other.GetPrimaryKeyName("users"), "");
    EXPECT_FALSE(other.DefinePrimaryKey("users"));
    // Without a primary key the question has no answer, so it raises 2003 instead of returning
    // false.
    EXPECT_EQ(RaisedBy([&] { other.IsPrimaryKeyField("users", "ID"); }).code, 2003);
    // A compound primary key answers for its components.
    EXPECT_TRUE(other.IsPrimaryKeyField("orders", "B"));
    EXPECT_FALSE(other.IsPrimaryKeyField("orders", "AB"));
}

}  // namespace
