/*
 * Checks how stepping through a table, its stored result list, its key list and its record buffer
 * affect one another. The fixture tests share desc_ from ClientFixture: items has rows of its own,
 * while the lists of users are filled by hand. A plain miss comes back as false, whereas a wrong
 * name, a wrong mode or a foreign status is raised, caught by RaisedBy and compared by code and
 * arguments. Position and buffer are checked together, because several calls change one and leave
 * the other. The last test builds a small image itself and runs without the fixture.
 */
#include "ClientFixture.h"
#include "TestImage.h"

#include <climits>

namespace {

class Lists : public ClientFixture {
protected:
    // The source name an error raised by the description has to carry; it is compared with
    // Thrown::file.
    const char* kSrc = "GenModules/KorCliStl/DbDesc";

    // The id column is chosen by the first letter of the table name: a name starting with u reads
    // "id", other names read "item_id".
    std::string Id(const char* table = "items") { return desc_.GetFieldText(table, table[0] == 'u' ? "id" : "item_id"); }

    // Looks at the raw bytes instead of the fields, so a leftover in a single field is enough to
    // answer false. The index is the table's place in recBuffers, 2 for users.
    bool BufferIsZero(int32_t index)
    {
        for (uint8_t b : desc_.recBuffers[static_cast<size_t>(index)])
            if (b)
                return false;
        return true;
    }

    // USERS records with the given ids, stored as the result list.
    void StoreUsers(const std::vector<std::string>& ids)
    {
        // Without the reset the new records would be added behind those of an earlier call. The
        // append is skipped for an empty vector because it answers false when it gets no values.
        desc_.ResetList("users");
        if (!ids.empty()) {
            ASSERT_TRUE(desc_.AppendListFromValues("users", "id", ids));
        }
        // The field is set directly because SetListPos would also load the record into the buffer.
        // A failed ASSERT above leaves only this helper, so the position would then stay as it was
        // and the test would go on.
        desc_.GetList(2).position = 0;
    }

    // Leaves a known text in the buffer, so a test can tell a call that cleared it from one that
    // did not touch it.
    void Dirty() { ASSERT_TRUE(desc_.SetFieldText("dirty", "users", "name")); }
};

TEST_F(Lists, MoveFollowsTheCurrentKey)
{
    // A third row: first by title, last by id.
    desc_.ClearRecBuffer("items");
    desc_.SetFieldText("3", "items", "item_id");
    desc_.SetFieldText("aaa", "items", "title");
    InsertRow(desc_, "items");

    desc_.DefineKey("items", "title");
    EXPECT_EQ(desc_.GetCurrentKeyName("items"), "TITLE");
    // Mode 0 goes to the first row, 1 to the previous, 2 to the next, 3 to the last, and 4 reads
    // the current one again. By title the rows run 3, 1, 2, so the fourth step asks for a row
    // after the last: it answers false and id 2 stays in the buffer.
    struct Step {
        int32_t mode;
        bool answer;
        const char* id;
    } steps[] = {{0, true, "3"}, {2, true, "1"}, {2, true, "2"}, {2, false, "2"},
                 {1, true, "1"}, {3, true, "2"}, {1, true, "1"}, {4, true, "1"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        EXPECT_EQ(desc_.Move(s.mode, "items"), s.answer);
        EXPECT_EQ(Id(), s.id);
        // The list is replaced by the one row read, not extended, and a refused step keeps the row
        // of the step before.
        EXPECT_EQ(desc_.GetListCount("items"), 1);
        EXPECT_EQ(desc_.GetListPos("items"), 0);
    }

    // No key: the layer orders by the primary key.
    desc_.DefineKey("items", "");
    EXPECT_EQ(desc_.GetCurrentKeyName("items"), "");
    EXPECT_TRUE(desc_.Move(0, "items"));
    EXPECT_EQ(Id(), "1");
    // The last row by title is 2, by id it would be 3, so the answer shows which key was used. The
    // key given here also stays as the current key.
    EXPECT_TRUE(desc_.MoveWithKey(3, "title", "items"));
    EXPECT_EQ(Id(), "2");
    EXPECT_EQ(desc_.GetCurrentKeyName("items"), "TITLE");
}

TEST_F(Lists, MoveOnAnEmptyTableClearsOnlyForFirstAndLast)
{
    for (int32_t mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        // Rebuilt on each pass, since modes 0 and 3 empty the list and clear the buffer.
        StoreUsers({"7"});
        Dirty();
        EXPECT_FALSE(desc_.Move(mode, "users"));
        bool clears = mode == 0 || mode == 3;
        EXPECT_EQ(desc_.GetListCount("users"), clears ? 0 : 1);
        EXPECT_EQ(desc_.GetListPos("users"), clears ? -1 : 0);
        EXPECT_EQ(desc_.GetFieldText("users", "name"), clears ? "" : "dirty");
    }
}

TEST_F(Lists, UnknownModeCallsNothingAndLeavesKeyListMode)
{
    FunctionLoader& f = Functions();
    auto first = f.pfFirstRec, prev = f.pfPrevRec, next = f.pfNextRec, last = f.pfLastRec;
    auto current = f.pfReadCurrentRec;
    // A call through a null pointer raises 10038, as the end of this test shows. Getting 2005
    // instead proves that the mode is refused before any of these functions is reached.
    f.pfFirstRec = nullptr, f.pfPrevRec = nullptr, f.pfNextRec = nullptr, f.pfLastRec = nullptr;
    f.pfReadCurrentRec = nullptr;
    desc_.BeginKeyList("items");
    Thrown r = RaisedBy([&] { desc_.Move(7, "items"); });
    // The pointers are put back before the next Move, which needs them again.
    f.pfFirstRec = first, f.pfPrevRec = prev, f.pfNextRec = next, f.pfLastRec = last;
    f.pfReadCurrentRec = current;
    EXPECT_EQ(r.code, 2005);
    EXPECT_EQ(r.file, kSrc);
    EXPECT_EQ(r.args, std::vector<std::string>{"items"});
    // Key list mode was switched on before the call and is off now, although the move itself was
    // refused.
    EXPECT_FALSE(desc_.IsKeyListMode(0));

    EXPECT_EQ(RaisedBy([&] { desc_.Move(0, "nope"); }).code, 2002);
    f.pfFirstRec = nullptr;
    r = RaisedBy([&] { desc_.Move(0, "items"); });
    f.pfFirstRec = first;
    EXPECT_EQ(r.code, 10038);
    EXPECT_EQ(r.args, std::vector<std::string>{"pfFirstRec"});
}

TEST_F(Lists, ReadCurrentRecAndFailedMoves)
{
    // USERS has no current record on this handler.
    Dirty();
    // The second argument decides how a missing current record is reported: false gives a plain
    // false and keeps the buffer, true raises 10002 with the table name.
    EXPECT_FALSE(desc_.ReadCurrentRec("users", false));
    EXPECT_EQ(desc_.GetFieldText("users", "name"), "dirty");
    Thrown r = RaisedBy([&] { desc_.ReadCurrentRec("users", true); });
    EXPECT_EQ(r.code, 10002);
    EXPECT_EQ(r.args, std::vector<std::string>{"users"});

    ASSERT_TRUE(desc_.Move(0, "items"));
    // With the buffer cleared, id 1 can only come back from the handler's current row.
    desc_.ClearRecBuffer("items");
    EXPECT_TRUE(desc_.ReadCurrentRec("items", true));
    EXPECT_EQ(Id(), "1");
    EXPECT_EQ(desc_.GetListCount("items"), 1);

    // Another status is raised with the table and changes nothing.
    SetFault("NextRec_20", 10017, 1);
    // Running out of rows would answer false. Status 10017 is not such a miss, so it is raised,
    // and the buffer still holds row 1.
    r = RaisedBy([&] { desc_.Move(2, "items"); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.args, std::vector<std::string>{"items"});
    EXPECT_EQ(Id(), "1");
    SetFault("ReadCurrentRec_20", 10017, 1);
    // Passing false silences only the missing record; this status is raised all the same.
    EXPECT_EQ(RaisedBy([&] { desc_.ReadCurrentRec("items", false); }).code, 10017);
}

TEST_F(Lists, DefineKeyChecksTheFieldAndKeepsTheKeyOnFailure)
{
    struct Case {
        const char* key;
        int32_t code;
    } cases[] = {{"nokey", 2003}, {"code", 2009}};
    // An unknown field gives 2003, while "code" is a field of items that cannot be made the key
    // and gives 2009.
    for (const Case& c : cases) {
        Thrown r = RaisedBy([&] { desc_.DefineKey("items", c.key); });
        EXPECT_EQ(r.code, c.code) << c.key;
        EXPECT_EQ(r.args, (std::vector<std::string>{"items", c.key}));
    }
    EXPECT_EQ(RaisedBy([&] { desc_.DefineKey("nope", "x"); }).code, 2002);

    desc_.DefineKey("items", "title_id");  // a compound unique key
    EXPECT_EQ(desc_.GetCurrentKeyName("items"), "TITLE_ID");
    SetFault("DefineKey_16", 10003, 1);
    Thrown r = RaisedBy([&] { desc_.DefineKey("items", "Title"); });
    EXPECT_EQ(r.code, 10003);
    // A failure in the library call joins table and key into one argument, while the checks before
    // it pass them as two.
    EXPECT_EQ(r.args, std::vector<std::string>{"items.Title"});
    EXPECT_EQ(desc_.GetCurrentKeyName("items"), "TITLE_ID");
    // The table name is reported in upper case here, not in the caller's spelling.
    EXPECT_EQ(RaisedBy([&] { desc_.GetCurrentKeyName("nope"); }).args, std::vector<std::string>{"NOPE"});
}

TEST_F(Lists, ListStates)
{
    const int32_t u = 2;
    // A fresh list.
    EXPECT_EQ(desc_.GetListCount("users"), 0);
    EXPECT_FALSE(desc_.NextInList("users"));
    // NextInList moves the position even when no record follows, so a failed step on a fresh list
    // ends at 0.
    EXPECT_EQ(desc_.GetListPos("users"), 0);

    // An empty list: every mode answers false with the buffer zeroed.
    desc_.ResetList("users");
    // Mode 7 raises nothing here, because an empty list answers before the mode is looked at. On a
    // filled list an unsupported mode gives 2005, as mode 4 does further down.
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 7}) {
        Dirty();
        Thrown r = RaisedBy([&] { EXPECT_FALSE(desc_.MoveInList(mode, "users")) << mode; });
        EXPECT_EQ(r.code, 0) << mode;
        EXPECT_TRUE(BufferIsZero(u)) << mode;
    }

    // Stored, then mode 5: next gives the first record, previous is refused.
    StoreUsers({"10", "11", "12"});
    EXPECT_TRUE(desc_.MoveInList(5, "users"));
    EXPECT_EQ(desc_.GetListPos("users"), -1);
    EXPECT_TRUE(desc_.MoveInList(2, "users"));
    EXPECT_EQ(Id("users"), "10");
    // The refused step keeps position 0 but zeroes the buffer, so after a false the buffer no
    // longer holds the record at the position.
    EXPECT_FALSE(desc_.MoveInList(1, "users"));
    EXPECT_EQ(desc_.GetListPos("users"), 0);
    EXPECT_TRUE(BufferIsZero(u));
    EXPECT_TRUE(desc_.MoveInList(3, "users"));
    EXPECT_EQ(Id("users"), "12");
    EXPECT_FALSE(desc_.MoveInList(2, "users"));
    EXPECT_EQ(desc_.GetListPos("users"), 2);
    // Mode 4 is valid for Move but not for MoveInList. The buffer is zeroed even though the call
    // raises.
    Thrown r = RaisedBy([&] { desc_.MoveInList(4, "users"); });
    EXPECT_EQ(r.code, 2005);
    EXPECT_EQ(r.args, std::vector<std::string>{"users"});
    EXPECT_TRUE(BufferIsZero(u));

    // One record from -1: past the end only through NextInList.
    StoreUsers({"10"});
    desc_.GetList(u).position = -1;
    // The three calls take the position from -1 to 0, 1 and 2, and only the first finds a record.
    // Mode 3 then brings it back to the single record at 0.
    EXPECT_TRUE(desc_.NextInList("users"));
    EXPECT_EQ(Id("users"), "10");
    EXPECT_FALSE(desc_.NextInList("users"));
    EXPECT_FALSE(desc_.NextInList("users"));
    EXPECT_EQ(desc_.GetListPos("users"), 2);
    EXPECT_TRUE(desc_.MoveInList(3, "users"));
    EXPECT_EQ(desc_.GetListPos("users"), 0);
    EXPECT_EQ(Id("users"), "10");

    // Set position.
    EXPECT_FALSE(desc_.SetListPos("nope", -2));
    EXPECT_EQ(RaisedBy([&] { desc_.SetListPos("nope", 0); }).code, 2002);
    EXPECT_TRUE(desc_.SetListPos("users", -1));
    EXPECT_TRUE(BufferIsZero(u));
    EXPECT_TRUE(desc_.MoveInListTo(0, "users"));
    // Index 1 is one past the only record. The refusal changes neither position nor buffer, unlike
    // a refused MoveInList.
    EXPECT_FALSE(desc_.SetListPos("users", 1));
    EXPECT_EQ(desc_.GetListPos("users"), 0);
    EXPECT_EQ(Id("users"), "10");

    // The position stops at the largest value.
    desc_.GetList(u).position = INT32_MAX - 1;
    // The first call reaches INT32_MAX and the second stays there, so the position does not wrap
    // to a negative number.
    EXPECT_FALSE(desc_.NextInList("users"));
    EXPECT_FALSE(desc_.NextInList("users"));
    EXPECT_EQ(desc_.GetListPos("users"), INT32_MAX);

    // A store of 0 bytes has no current record.
    desc_.SetRecList("users", nullptr, 0);
    EXPECT_EQ(desc_.GetListPos("users"), -1);
    EXPECT_EQ(desc_.GetListCount("users"), 0);
    EXPECT_TRUE(desc_.IsListEmpty("users"));
    EXPECT_FALSE(desc_.ResetList("nope"));
}

TEST_F(Lists, KeyListCollectsAndMoveLeavesIt)
{
    const int32_t u = 2;
    StoreUsers({"1"});
    desc_.BeginKeyList("users");
    EXPECT_TRUE(desc_.IsKeyListMode(u));
    EXPECT_EQ(desc_.GetListCount("users"), 0);
    for (const char* id : {"5", "6"}) {
        desc_.SetFieldText(id, "users", "id");
        desc_.AppendCurrentToList("users");
    }
    EXPECT_EQ(desc_.GetListCount("users"), 2);
    // One users record takes 25 bytes. The stored record stays in the result list while two keys,
    // 50 bytes, collect in the key list, and the count follows whichever list the mode selects.
    EXPECT_EQ(desc_.resultLists[u].size, 25u);
    desc_.Move(0, "users");
    EXPECT_FALSE(desc_.IsKeyListMode(u));
    EXPECT_EQ(desc_.keyLists[u].size, 50u);

    // Table ids start at 10000, so 10002 is users at index 2. Ids on either side of the valid
    // range answer false.
    EXPECT_FALSE(desc_.SetKeyListMode(10003, true));
    EXPECT_FALSE(desc_.SetKeyListMode(9999, true));
    EXPECT_TRUE(desc_.SetKeyListMode(10002, true));
    // Switching the mode on by itself keeps the two collected keys, whereas BeginKeyList started
    // with an empty list.
    EXPECT_EQ(desc_.GetListCount("users"), 2);
    desc_.SetKeyListMode("users", false);
    EXPECT_FALSE(desc_.IsKeyListMode(u));
    EXPECT_EQ(RaisedBy([&] { desc_.AppendCurrentToList("nope"); }).code, 2002);
}

TEST_F(Lists, UpdateListRecWritesTheBufferAtThePosition)
{
    StoreUsers({"1", "2"});
    desc_.GetList(2).position = -1;
    EXPECT_FALSE(desc_.UpdateListRec("users", false));
    Thrown r = RaisedBy([&] { desc_.UpdateListRec("users", true); });
    EXPECT_EQ(r.code, 10002);
    EXPECT_EQ(r.args, std::vector<std::string>{"users"});

    ASSERT_TRUE(desc_.SetListPos("users", 1));
    desc_.SetFieldText("changed", "users", "name");
    EXPECT_TRUE(desc_.UpdateListRec("users", true));
    // Cleared so that "changed" has to come out of the list. Record 0 is checked afterwards to
    // show that only the slot at the position was written.
    desc_.ClearRecBuffer("users");
    ASSERT_TRUE(desc_.SetListPos("users", 1));
    EXPECT_EQ(desc_.GetFieldText("users", "name"), "changed");
    ASSERT_TRUE(desc_.SetListPos("users", 0));
    EXPECT_EQ(desc_.GetFieldText("users", "name"), "");
}

TEST_F(Lists, ListBuildersAppendAllOrNothing)
{
    EXPECT_FALSE(desc_.AppendListFromValues("users", "id", {}));
    EXPECT_EQ(RaisedBy([&] { desc_.AppendListFromValues("users", "nope", {"1"}); }).code, 2003);
    EXPECT_EQ(RaisedBy([&] { desc_.AppendListFromValues("nope", "id", {"1"}); }).code, 2002);

    struct Bad {
        const char* field;
        const char* value;
        int32_t code;
    } bad[] = {{"code", "xyz", 2004}, {"title", "a text longer than twenty", 2040}};
    for (const Bad& b : bad) {
        // Two values go in and one is refused. The count stays 0, so no part of the batch is kept.
        EXPECT_EQ(RaisedBy([&] { desc_.AppendListFromValues("items", b.field, {"A", b.value}); }).code, b.code);
        EXPECT_EQ(desc_.GetListCount("items"), 0) << b.field;
    }

    using Columns = std::map<std::string, std::vector<std::string>>;
    EXPECT_FALSE(desc_.AppendListFromColumns("items", Columns{}));
    // Two ids against three quantities cannot form whole records, so the call answers false and
    // adds nothing.
    EXPECT_FALSE(desc_.AppendListFromColumns("items", Columns{{"ITEM_ID", {"1", "2"}}, {"QTY", {"1", "2", "3"}}}));
    EXPECT_FALSE(desc_.AppendListFromColumns("items", Columns{{"ITEM_ID", {}}}));
    EXPECT_EQ(desc_.GetListCount("items"), 0);
    EXPECT_EQ(RaisedBy([&] { desc_.AppendListFromColumns("items", Columns{{"NOPE", {"1"}}}); }).code, 2003);
    EXPECT_EQ(RaisedBy([&] { desc_.AppendListFromColumns("nope", Columns{{"ID", {"1"}}}); }).code, 2002);

    ASSERT_TRUE(desc_.AppendListFromColumns("items", Columns{{"ITEM_ID", {"1", "2"}}, {"TITLE", {"x", "y"}}}));
    desc_.SetListPos("items", 1);
    // The buffer holds record 1 with title "y" at this moment, yet the new record gets an empty
    // title: fields not named are blank and not taken from the buffer. The position stays at 1.
    EXPECT_TRUE(desc_.AppendListFromValues("items", "item_id", {"9"}));
    EXPECT_EQ(desc_.GetListCount("items"), 3);
    EXPECT_EQ(desc_.GetListPos("items"), 1);
    EXPECT_TRUE(desc_.SetListPos("items", 1));
    EXPECT_EQ(desc_.GetFieldText("items", "title"), "y");
    EXPECT_TRUE(desc_.SetListPos("items", 2));
    EXPECT_EQ(Id(), "9");
    EXPECT_EQ(desc_.GetFieldText("items", "title"), "");
}

TEST_F(Lists, IdsVersionAndImage)
{
    // The caller's own place is handed in, and an error raised by these lookups reports that file
    // and line.
    SourceLocation at("caller", "NULL", 77);
    EXPECT_EQ(desc_.TableIdOrThrow("orders", at), 10001);
    EXPECT_EQ(desc_.FieldIdOrThrow("orders", "note", at), 1002);
    EXPECT_EQ(desc_.GetIds("orders", "note", at), std::make_pair(10001, 1002));
    Thrown r = RaisedBy([&] { desc_.GetIds("orders", "nope", at); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.file, "caller");
    EXPECT_EQ(r.line, 77);
    EXPECT_EQ(r.args, (std::vector<std::string>{"orders", "nope"}));
    EXPECT_EQ(RaisedBy([&] { desc_.TableIdOrThrow("nope", at); }).code, 2002);

    desc_.SetVersion(1, 2, 3, 4);
    EXPECT_EQ(std::vector<int32_t>(desc_.version, desc_.version + 4), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_NO_THROW(desc_.CheckImage());
}

TEST(ListsWithoutStore, TableWithoutRecordLengthCountsNothing)
{
    TestImage img;
    img.tables.push_back({"EMPTY", {}});
    img.tables.push_back({"ONE", {{"ID", 'l', 4, 'u'}}});
    std::vector<uint8_t> bytes = img.Build();
    DbDesc d;
    ASSERT_EQ(d.Init(bytes.data(), static_cast<uint32_t>(bytes.size()), "x", 40, nullptr), 0);
    // EMPTY has no fields and so a record length of 0. The three bytes stored cannot be split into
    // records, and each list call has to cope with that without dividing by the length.
    d.SetRecList("empty", "abc", 3);
    EXPECT_EQ(d.GetListCount("empty"), 0);
    EXPECT_FALSE(d.NextInList("empty"));
    EXPECT_FALSE(d.MoveInList(0, "empty"));
    EXPECT_FALSE(d.RemoveFromList("empty", 0));
}

}  // namespace
