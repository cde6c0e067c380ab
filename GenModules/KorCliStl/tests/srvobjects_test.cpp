/*
 * Checks how bookmarks and cursors are shared, counted and dropped, both through RdzTable's named
 * calls and through RdzBookmark and RdzCursor directly. The fixture puts counting wrappers in
 * place of the function table's bookmark entries, and the tests compare those counts with the
 * holders still alive. A bookmark that is not created has handle -1. Create starts the count,
 * copies made after it add to it, and the last counted holder drops the object on the server.
 * Failures come back as status codes or as errors caught by Catch.
 */
#include "TablesFixture.h"

#include "RdzSrvObject.h"
#include "RdzTable.h"

namespace {

using Strings = std::vector<std::string>;

class SrvObjects : public TablesFixture {
protected:
    void SetUp() override
    {
        // The base runs first, so the entries saved below are the ones it leaves in the table.
        // TearDown puts them back before the base ends.
        TablesFixture::SetUp();
        drops = 0;
        creates = 0;
        realDrop = Functions().pfBookmarkDrop;
        realCreate = Functions().pfBookmarkCreate;
        // A plain function pointer takes only a lambda without captures, so the counters and saved
        // entries are static.
        Functions().pfBookmarkDrop = [](int32_t h, int32_t id) -> int32_t {
            ++drops;
            return realDrop(h, id);
        };
        Functions().pfBookmarkCreate = [](int32_t h, int32_t n, int32_t t, int32_t* id) -> int32_t {
            int32_t status = realCreate(h, n, t, id);
            ++creates;
            lastId = *id;
            return status;
        };
    }
    void TearDown() override
    {
        Functions().pfBookmarkDrop = realDrop;
        Functions().pfBookmarkCreate = realCreate;
        TablesFixture::TearDown();
    }
    // Asks the server: status 0 for operation 0 means that it still knows the id.
    bool Live(int32_t id) { return tdesc_.BookmarkOperation(id, 0) == 0; }

    static inline int drops;
    static inline int creates;
    static inline int32_t lastId;
    static inline RdzBookmarkDrop_8_fn realDrop;
    static inline RdzBookmarkCreate_16_fn realCreate;
};

TEST_F(SrvObjects, ATablesBookmarkLivesUntilItsNameIsDropped)
{
    RdzTable t(&tdesc_, "NAMES");
    t.FieldByName("ID").SetLong(2);
    ASSERT_TRUE(t.FindRec("ID", 0));
    EXPECT_TRUE(t.CreateBookmark("here"));
    const int32_t id = lastId;
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(Live(id));
    EXPECT_TRUE(t.BookmarkMode0("here"));
    EXPECT_TRUE(t.BookmarkMode1("here"));
    {
        RdzTable copy = t;   // shares the server object
    }
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(Live(id));

    // The line number tells which path raised: 1048 is CreateBookmark with a taken name, 1055 in
    // the next test is the same call refused by the server, 1075 is BookmarkMode1 and 1089
    // BookmarkMode0.
    Raised r = Catch([&] { t.CreateBookmark("here"); });
    EXPECT_EQ(r.code, 2036);
    EXPECT_EQ(r.line, 1048);
    EXPECT_EQ(r.args, Strings{"here"});
    r = Catch([&] { t.BookmarkMode1("elsewhere"); });
    EXPECT_EQ(r.code, 2034);
    EXPECT_EQ(r.line, 1075);
    EXPECT_EQ(Catch([&] { t.BookmarkMode0("elsewhere"); }).line, 1089);

    t.DropBookmark("here");
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(Live(id));
    // The name is already gone, so a second drop neither raises nor reaches the server.
    t.DropBookmark("here");
    EXPECT_EQ(drops, 1);
}

TEST_F(SrvObjects, AFailedCreateLeavesNoServerObject)
{
    SetFault("BookmarkCreate_16", 10003);
    RdzBookmark b(&tdesc_, "NAMES");
    // Create returns the server's status, while the table's CreateBookmark below raises the same
    // code with the name as its argument.
    EXPECT_EQ(b.Create(), 10003);
    EXPECT_EQ(b.GetHandle(), -1);
    EXPECT_EQ(b.Mode0(), 2034);
    EXPECT_EQ(b.Mode1(), 2034);
    RdzTable t(&tdesc_, "NAMES");
    Raised r = Catch([&] { t.CreateBookmark("bm"); });
    EXPECT_EQ(r.code, 10003);
    EXPECT_EQ(r.line, 1055);
    EXPECT_EQ(r.args, Strings{"bm"});
    SetFault("BookmarkCreate_16", 0);
    EXPECT_TRUE(t.CreateBookmark("bm"));   // the name was not kept
}

TEST_F(SrvObjects, CopiesOfACreatedBookmarkDropItOnceWithTheLast)
{
    // Held by pointer so that the last holder can be destroyed inside the test and the server
    // asked afterwards.
    auto original = std::make_unique<RdzBookmark>(&tdesc_, "NAMES");
    ASSERT_EQ(original->Create(), 0);
    const int32_t id = original->GetHandle();
    EXPECT_EQ(original->GetCount(), 1);
    {
        RdzBookmark copy(*original);
        EXPECT_EQ(copy.GetCount(), 2);
        RdzBookmark assigned;
        assigned = copy;
        EXPECT_EQ(original->GetCount(), 3);
    }
    EXPECT_EQ(drops, 0);
    *original = *original;
    // Self-assignment must neither drop the object nor count it twice.
    EXPECT_EQ(original->GetCount(), 1);
    EXPECT_EQ(original->Mode0(), 0);
    original.reset();
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(Live(id));
}

TEST_F(SrvObjects, ACopyOfAnUncreatedBookmarkGoesWithoutADrop)
{
    RdzBookmark original(&tdesc_, "NAMES");
    {
        RdzBookmark copy(original);
        // Counting begins with Create, so this copy shares the object while the count stays 0.
        EXPECT_EQ(copy.GetCount(), 0);
    }
    EXPECT_EQ(drops, 0);
    {
        // A sharer that never counted sees no id once the object is dropped.
        RdzBookmark early(original);
        RdzBookmark creator(original);
        ASSERT_EQ(creator.Create(), 0);
        // early reads the id through the shared object, although creator holds the only count.
        // Attaching creator elsewhere takes that count from 1 to 0 and drops the id, and early
        // then reads -1.
        EXPECT_NE(early.GetHandle(), -1);
        creator.Attach(&tdesc_, "NAMES");
        EXPECT_EQ(drops, 1);
        EXPECT_EQ(early.GetHandle(), -1);
        EXPECT_EQ(early.Mode0(), 2034);
    }
    EXPECT_EQ(drops, 1);
    drops = 0;
    original.Attach(&tdesc_, "NAMES");
    ASSERT_EQ(original.Create(), 0);
    EXPECT_EQ(original.Mode0(), 0);
    RdzBookmark later(original);
    EXPECT_EQ(later.GetCount(), 2);
    // Attaching the last holder elsewhere drops the object on the server.
    later.Attach(&tdesc_, "NAMES");
    EXPECT_EQ(drops, 0);
    original.Attach(&tdesc_, "NAMES");
    EXPECT_EQ(drops, 1);
}

TEST_F(SrvObjects, ABookmarkGoesQuietlyWhenTheDropEntryIsMissing)
{
    RdzTable t(&tdesc_, "NAMES");
    ASSERT_TRUE(t.CreateBookmark("here"));
    // This one stays in the table until t is destroyed at the end of the test, when the entry is
    // still null: TearDown restores it only later.
    ASSERT_TRUE(t.CreateBookmark("there"));
    Functions().pfBookmarkDrop = nullptr;
    // A destructor that raised here would end the process.
    t.DropBookmark("here");
    EXPECT_EQ(Catch([&] { t.BookmarkMode0("here"); }).code, 2034);
    {
        RdzBookmark b(&tdesc_, "NAMES");
        ASSERT_EQ(b.Create(), 0);
        EXPECT_EQ(Catch([&] { b.Release(); }).code, 10038);   // an explicit release reports it
    }
}

TEST_F(SrvObjects, ADefaultBookmarkHasNoHandleAndNoOwner)
{
    RdzBookmark b;
    EXPECT_EQ(b.GetHandle(), -1);
    EXPECT_EQ(b.Mode0(), 2034);
    // Without an owner Create raises before it reaches the server, so creates stays 0; Mode0 just
    // returns its code.
    Raised r = Catch([&] { b.Create(); });
    EXPECT_EQ(r.code, 2011);
    EXPECT_EQ(r.file, "GenModules/KorCliStl/RdzSrvObject");
    EXPECT_EQ(creates, 0);
}

TEST_F(SrvObjects, CursorStepsAlongItsKeyAndRestoresTheTablesKey)
{
    static int cursorCalls;
    cursorCalls = 0;
    ScopedEntry<RdzCursorCreate_20_fn> spy(Functions().pfCursorCreate,
                                           [](int32_t, int32_t, int32_t, int32_t, int32_t*) -> int32_t {
                                               ++cursorCalls;
                                               return 0;
                                           });
    RdzTable t(&tdesc_, "NAMES");
    t.DefineKey("NAME");
    EXPECT_TRUE(t.CreateCursor("walk", "id"));
    EXPECT_EQ(cursorCalls, 0);
    EXPECT_EQ(Catch([&] { t.CreateCursor("walk", "ID"); }).code, 2038);
    // Operation 3 goes to the last record, ID 4, so operation 2 then finds nothing further. The
    // move runs along ID and sets the table's key back to NAME, also when it finds no record.
    EXPECT_TRUE(t.MoveCursor("walk", 3, 99));
    EXPECT_EQ(t.FieldByName("ID").AsLong(), 4);
    EXPECT_EQ(t.GetCurrentKeyName(), "NAME");
    EXPECT_FALSE(t.MoveCursor("walk", 2));   // past the last record
    EXPECT_EQ(t.GetCurrentKeyName(), "NAME");
    Raised r = Catch([&] { t.MoveCursor("walk", 7); });
    EXPECT_EQ(r.code, 2005);
    EXPECT_EQ(t.GetCurrentKeyName(), "ID");   // no restore after an error
    t.DropCursor("walk");
    EXPECT_EQ(Catch([&] { t.MoveCursor("walk", 0); }).code, 2037);

    RdzTable empty(&tdesc_, "BLOBS");
    empty.DefineKey("TAG");
    RdzCursor c(empty, "ID");
    ASSERT_EQ(c.Create(), 0);
    // Gives the buffer a value for the step to clear: Step finds no record, returns 10002 and
    // leaves TAG at 0.
    empty.FieldByName("TAG").SetLong(5);
    EXPECT_EQ(c.Step(0), 10002);
    EXPECT_EQ(empty.GetListCount(), 0);
    EXPECT_EQ(empty.FieldByName("TAG").AsLong(), 0);
    EXPECT_EQ(empty.GetCurrentKeyName(), "TAG");
    EXPECT_EQ(Catch([&] { c.Step(7); }).code, 2005);
    EXPECT_EQ(empty.GetCurrentKeyName(), "ID");
}

TEST_F(SrvObjects, TheLayersCursorCallsFillTheListWithoutTheBuffer)
{
    int32_t id = 0;
    ASSERT_EQ(tdesc_.CursorCreate(&id, "NAMES", "ID"), 0);
    // With the buffer cleared first, an ID of 0 after the move shows that only the list was
    // filled; the table's MoveCursor leaves the found record in its fields.
    tdesc_.ClearRecBuffer("NAMES");
    EXPECT_TRUE(tdesc_.CursorOperation(id, "NAMES", 3));
    EXPECT_EQ(tdesc_.GetListCount("NAMES"), 1);
    EXPECT_EQ(tdesc_.GetListPos("NAMES"), 0);
    EXPECT_EQ(Text("NAMES", "ID"), "0");
    EXPECT_FALSE(tdesc_.CursorOperation(id, "NAMES", 2));
    EXPECT_EQ(tdesc_.CursorDrop(id), 0);
    Raised r = Catch([&] { tdesc_.CursorOperation(id, "NAMES", 0); });
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.args, Strings{"NAMES"});
    int32_t none = 0;
    EXPECT_EQ(Catch([&] { tdesc_.CursorCreate(&none, "NAMES", "NOPE"); }).code, 2003);
    EXPECT_EQ(Catch([&] { tdesc_.BookmarkCreate(&none, "NOPE"); }).code, 2002);
    // none began at 0, so -1 shows that a failed create sets the id.
    EXPECT_EQ(none, -1);
}

}  // namespace
