/*
 * Drives the record, blob, truncate and aggregate calls of tdesc_ and checks both their answers
 * and what the server holds afterwards. A test fills a table's record buffer with Set, picks a key
 * where one is needed, makes the call, and then reads the row back through Find or counts rows
 * with RawCount. Blob writes may wait in blobQueue until a record of the same table is written, so
 * several tests follow that queue, the buffer and the stored row side by side. Spies and SetFault
 * stand between tdesc_ and the server calls to count, alter or fail them.
 */
#include "TablesFixture.h"

#include "KorBuf.h"

namespace {

using Strings = std::vector<std::string>;

class Writes : public TablesFixture {
protected:
    // The key name doubles as the field name, so this works just for keys named like their column.
    // A hit reloads the buffer, so a Text call after it shows the stored row and not what the test
    // had set before.
    bool Find(const char* table, const char* key, const std::string& value)
    {
        Set(table, key, value);
        return tdesc_.FindRec(table, key);
    }
    // Clears the buffer first, so no value of an earlier row slips into the new one.
    void Insert(const char* id, const char* name)
    {
        tdesc_.ClearRecBuffer("NAMES");
        Set("NAMES", "ID", id);
        Set("NAMES", "NAME", name);
        tdesc_.NewRec("NAMES");
    }
    std::string Blob(int32_t id)
    {
        KorBuf buf;
        if (!tdesc_.ReadBlob(id, buf))
            return "<none>";
        return std::string(buf.Data(), buf.Size());
    }
    // Reads the id from the record buffer, not from the server, so it also shows an id that no
    // stored row names yet. std::stoi throws when the field holds no number.
    int32_t PicId() { return std::stoi(Text("BLOBS", "PIC")); }
};

TEST_F(Writes, NewRecStoresTheRowAndTakesBackTheStoredRecord)
{
    // The spy is a plain function pointer and its lambda can capture nothing, so the real entry
    // has to live in a static. It is set again on each run.
    static RdzNewRec_20_fn real;
    real = Functions().pfNewRec;
    ScopedEntry<RdzNewRec_20_fn> spy(Functions().pfNewRec,
                                     [](int32_t h, int32_t n, int32_t t, uint32_t rl, void** rec) -> int32_t {
                                         int32_t status = real(h, n, t, rl, rec);
                                         // Changes the last byte of the record after the real
                                         // insert. Finding 0x11 at the end of the buffer below
                                         // proves that NewRec takes the record back from the call
                                         // instead of keeping what it sent.
                                         static_cast<uint8_t*>(*rec)[rl - 1] = 0x11;   // the layer's change
                                         return status;
                                     });
    Insert("10", "new");
    // The fixture starts NAMES with four rows, so one insert makes five.
    EXPECT_EQ(RawCount("NAMES"), 5);
    EXPECT_EQ(tdesc_.recBuffers[tdesc_.TableIndex("NAMES")].back(), 0x11);
    EXPECT_EQ(tdesc_.GetListCount("NAMES"), 0);   // no write touches the lists
    ASSERT_TRUE(Find("NAMES", "ID", "10"));
    EXPECT_EQ(Text("NAMES", "NAME"), "new");
}

TEST_F(Writes, ADuplicateOfAUniqueKeyIsRefusedAndTheBufferKeepsItsValues)
{
    tdesc_.ClearRecBuffer("NAMES");
    Set("NAMES", "ID", "1");
    Set("NAMES", "NAME", "twin");
    // NewRec reports the table name as the caller spelled it, here in lower case. ModRec, DelRec
    // and TruncateFile report it in upper case.
    Raised r = Catch([&] { tdesc_.NewRec("names"); });
    EXPECT_EQ(r.code, 10005);
    EXPECT_EQ(r.args, Strings{"names"});
    EXPECT_EQ(Text("NAMES", "NAME"), "twin");

    Set("PAIRS", "ID", "1");
    Set("PAIRS", "A", "1");
    Set("PAIRS", "B", "2");
    tdesc_.NewRec("PAIRS");
    // A and B still hold 1 and 2 from the insert before, while ID is new. The refusal therefore
    // comes from the repeated pair and not from ID.
    Set("PAIRS", "ID", "2");
    r = Catch([&] { tdesc_.NewRec("PAIRS"); });
    EXPECT_EQ(r.code, 10005);
    EXPECT_EQ(Text("PAIRS", "ID"), "2");
    EXPECT_EQ(RawCount("PAIRS"), 1);
    EXPECT_EQ(Catch([&] { tdesc_.NewRec("nope"); }).args, Strings{"nope"});
}

TEST_F(Writes, MissingRowsAnswerFalseOrRaiseByMustExist)
{
    tdesc_.DefineKey("NAMES", "ID");
    Set("NAMES", "ID", "99");
    // No row has ID 99. With false as the last argument a miss is an ordinary answer; with true
    // the same miss raises 10002 below.
    EXPECT_FALSE(tdesc_.ModRec("names", false));
    EXPECT_FALSE(tdesc_.DelRec("names", false));
    for (bool modify : {true, false}) {
        Raised r = Catch([&] { modify ? tdesc_.ModRec("names", true) : tdesc_.DelRec("names", true); });
        EXPECT_EQ(r.code, 10002);
        EXPECT_EQ(r.args, Strings{"NAMES"});
    }
    // An unknown table raises even when a missing row would be tolerated.
    EXPECT_EQ(Catch([&] { tdesc_.ModRec("nope", false); }).args, Strings{"NOPE"});
}

TEST_F(Writes, ModRecRewritesTheRowAndDelRecRemovesOneRowPerCall)
{
    // Loads the whole row first, because ModRec writes the full buffer and the columns not set
    // here must keep their values.
    ASSERT_TRUE(Find("NAMES", "ID", "2"));
    Set("NAMES", "CODE", "changed");
    EXPECT_TRUE(tdesc_.ModRec("NAMES", true));
    ASSERT_TRUE(Find("NAMES", "ID", "2"));
    EXPECT_EQ(Text("NAMES", "CODE"), "changed");

    Insert("20", "dup");
    Insert("21", "dup");
    Insert("22", "dup");
    // Three rows share this key value. Each DelRec removes one of them and the fourth call finds
    // none and ends the loop, so the count is 3 and NAMES is back at 4 + 3 - 3 = 4 rows.
    tdesc_.DefineKey("NAMES", "NAME");
    Set("NAMES", "NAME", "dup");
    int deleted = 0;
    while (tdesc_.DelRec("NAMES", false))
        ++deleted;
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(RawCount("NAMES"), 4);
    EXPECT_EQ(Text("NAMES", "NAME"), "dup");   // a delete leaves the buffer
}

TEST_F(Writes, Option0WritesByTheUniqueKeyAndRestoresThePreviousKey)
{
    tdesc_.AddTableOption("NAMES", 0);
    ASSERT_TRUE(Find("NAMES", "ID", "3"));
    // The current key is now NAME, yet with option 0 the write must go by the unique key.
    // Afterwards NAME has to be current again, or the caller's next call would run on another key.
    tdesc_.DefineKey("NAMES", "NAME");
    Set("NAMES", "CODE", "viaid");
    EXPECT_TRUE(tdesc_.ModRec("NAMES", true));
    EXPECT_EQ(tdesc_.GetCurrentKeyName("NAMES"), "NAME");
    ASSERT_TRUE(Find("NAMES", "ID", "3"));
    EXPECT_EQ(Text("NAMES", "CODE"), "viaid");

    tdesc_.DefineKey("NAMES", "NAME");
    // The key must be put back on the error path too, so the same check is repeated with a write
    // that raises.
    SetFault("ModRec_20", 10017);
    Raised r = Catch([&] { tdesc_.ModRec("NAMES", true); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.args, Strings{"NAMES"});
    EXPECT_EQ(tdesc_.GetCurrentKeyName("NAMES"), "NAME");
}

TEST_F(Writes, Option0WithoutAUniqueKeyWritesAndFlushesNothing)
{
    // NOKEY offers no unique key for option 0 to use. The call has to stop with 10028 before it
    // touches anything: no server delete, no flushed blob and no changed key.
    tdesc_.AddTableOption("NOKEY", 0);
    tdesc_.DefineKey("NOKEY", "VAL");
    tdesc_.QueueBlobWrite("NOKEY", "VAL", "x", 1, 2);
    static int calls;
    calls = 0;
    ScopedEntry<RdzDelRec_20_fn> spy(Functions().pfDelRec, [](int32_t, int32_t, int32_t, uint32_t, void**) -> int32_t {
        ++calls;
        // Answers success without calling the real delete, so a wrong call would show up in the
        // counter.
        return 0;
    });
    Raised r = Catch([&] { tdesc_.DelRec("nokey", false); });
    EXPECT_EQ(r.code, 10028);
    EXPECT_EQ(r.args, Strings{"NOKEY"});
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tdesc_.blobQueue.size(), 1u);
    EXPECT_EQ(tdesc_.GetCurrentKeyName("NOKEY"), "VAL");
}

TEST_F(Writes, QueuedBlobWritesMerge)
{
    struct Step {
        const char* table;
        const char* field;
        const char* data;
        int32_t kind;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<uint8_t, std::string>> left;   // kind and data per entry
    };
    // Entries merge when table and field match exactly, so "PIC" and "pic" stay apart. Kind 1 is a
    // delete, and kind 4 a write that also replaces an old blob: delete (1) followed by write (2)
    // must become 4, or the old blob would be forgotten. A later delete turns the entry into kind
    // 1 but leaves its data "d" in place, and a write without data changes the kind and keeps the
    // data "i".
    const Case cases[] = {
        {"two writes of one field", {{"BLOBS", "PIC", "a", 2}, {"BLOBS", "PIC", "b", 2}}, {{2, "b"}}},
        {"delete, then write", {{"BLOBS", "PIC", nullptr, 1}, {"BLOBS", "PIC", "c", 2}}, {{4, "c"}}},
        {"write, then delete", {{"BLOBS", "PIC", "d", 2}, {"BLOBS", "PIC", nullptr, 1}}, {{1, "d"}}},
        {"two fields", {{"BLOBS", "PIC", "e", 2}, {"BLOBS", "TAG", "f", 4}}, {{2, "e"}, {4, "f"}}},
        {"two spellings", {{"BLOBS", "PIC", "g", 2}, {"BLOBS", "pic", "h", 2}}, {{2, "g"}, {2, "h"}}},
        {"a write without data", {{"BLOBS", "PIC", "i", 2}, {"BLOBS", "PIC", "", 4}}, {{4, "i"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries left by the case before would merge with the new steps and spoil the count.
        tdesc_.blobQueue.clear();
        for (const Step& s : c.steps)
            EXPECT_TRUE(tdesc_.QueueBlobWrite(s.table, s.field, s.data, s.data ? static_cast<uint32_t>(std::strlen(s.data)) : 0,
                                              s.kind));
        ASSERT_EQ(tdesc_.blobQueue.size(), c.left.size());
        for (size_t i = 0; i < c.left.size(); ++i) {
            EXPECT_EQ(tdesc_.blobQueue[i].flags, c.left[i].first);
            EXPECT_EQ(std::string(tdesc_.blobQueue[i].data.Data(), tdesc_.blobQueue[i].data.Size()), c.left[i].second);
        }
    }
}

TEST_F(Writes, DeferredWritesReachTheServerWithTheirRecordOnly)
{
    static RdzNewBlob_16_fn real;
    static int calls;
    real = Functions().pfNewBlob;
    calls = 0;
    ScopedEntry<RdzNewBlob_16_fn> spy(Functions().pfNewBlob,
                                      [](int32_t h, int32_t* id, uint32_t n, const void* b) -> int32_t {
                                          ++calls;
                                          return real(h, id, n, b);
                                      });
    // With option 6 the blob writes wait in the queue: no server call is made and PIC stays at -1
    // until NewRec runs.
    tdesc_.AddTableOption("BLOBS", 6);
    Set("BLOBS", "ID", "1");
    Set("BLOBS", "PIC", "-1");
    EXPECT_TRUE(tdesc_.WriteBlobField("blobs", "PIC", "first", 5, false));
    EXPECT_TRUE(tdesc_.WriteBlobField("blobs", "PIC", "second", 6, false));
    tdesc_.QueueBlobWrite("NAMES", "CODE", "other", 5, 2);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(PicId(), -1);
    tdesc_.NewRec("BLOBS");
    // The two writes of PIC merged in the queue, so one call carries "second" and "first" is never
    // sent.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(tdesc_.blobQueue.size(), 1u);   // the other table's entry waits
    EXPECT_EQ(tdesc_.blobQueue[0].table, "NAMES");
    // The flush inside NewRec must leave the option set, or later blob writes would no longer be
    // deferred.
    EXPECT_TRUE(tdesc_.GetTableOptions("BLOBS").count(6));
    // Reading the row back shows that the new blob id got into the record before it was stored.
    ASSERT_TRUE(Find("BLOBS", "ID", "1"));
    EXPECT_EQ(Blob(PicId()), "second");
}

TEST_F(Writes, AFailedBlobWriteOfTheFlushWritesNoRecord)
{
    tdesc_.AddTableOption("BLOBS", 6);
    Set("BLOBS", "ID", "1");
    Set("BLOBS", "PIC", "-1");
    tdesc_.QueueBlobWrite("BLOBS", "PIC", "x", 1, 2);
    tdesc_.QueueBlobWrite("BLOBS", "TAG", "y", 1, 2);
    // PIC goes out first and succeeds, then TAG fails. The record is not written, PIC has left the
    // queue, and TAG stays because its own write did not succeed.
    SetFault("NewBlob_16", 10017, 2);   // the second write fails
    Raised r = Catch([&] { tdesc_.NewRec("BLOBS"); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(RawCount("BLOBS"), 0);
    ASSERT_EQ(tdesc_.blobQueue.size(), 1u);
    EXPECT_EQ(tdesc_.blobQueue[0].field, "TAG");
    EXPECT_TRUE(tdesc_.GetTableOptions("BLOBS").count(6));
}

TEST_F(Writes, AReplacedBlobIsDeletedOnlyAfterTheRecordWasWritten)
{
    Set("BLOBS", "ID", "1");
    Set("BLOBS", "PIC", "-1");
    ASSERT_TRUE(tdesc_.WriteBlobField("BLOBS", "PIC", "old", 3, false));
    tdesc_.NewRec("BLOBS");
    // Kept aside because the next flush puts another id into the buffer.
    const int32_t oldId = PicId();
    ASSERT_EQ(Blob(oldId), "old");

    tdesc_.AddTableOption("BLOBS", 6);
    tdesc_.DefineKey("BLOBS", "ID");
    // The last argument asks for the old blob to be replaced, which gives the entry kind 4.
    ASSERT_TRUE(tdesc_.WriteBlobField("BLOBS", "PIC", "new", 3, true));
    ASSERT_EQ(tdesc_.blobQueue.size(), 1u);
    EXPECT_EQ(tdesc_.blobQueue[0].flags, 4);
    // The flush runs before the record write, so the new blob exists and its id is in the buffer
    // when ModRec fails. The stored row still points to the old blob, which is why deleting it
    // earlier would lose data.
    SetFault("ModRec_20", 10017);
    EXPECT_EQ(Catch([&] { tdesc_.ModRec("BLOBS", true); }).code, 10017);
    // Lifts the fault so that the following ModRec calls reach the server.
    SetFault("ModRec_20", 0);
    EXPECT_EQ(Blob(oldId), "old");   // the stored row still names it
    const int32_t newId = PicId();
    EXPECT_NE(newId, oldId);
    EXPECT_EQ(Blob(newId), "new");

    // Also a record the server does not find keeps the old blob.
    ASSERT_TRUE(tdesc_.DeleteBlobField("BLOBS", "PIC"));
    // No row has ID 2, so ModRec answers false and the queued delete of the new blob must not be
    // carried out.
    Set("BLOBS", "ID", "2");
    EXPECT_FALSE(tdesc_.ModRec("BLOBS", false));
    EXPECT_EQ(Blob(newId), "new");

    Set("BLOBS", "ID", "1");
    // Puts back the id that the stored row still holds, so that this write replaces the old blob.
    // Once ModRec succeeds, the old blob is gone and the row names the newer one.
    Set("BLOBS", "PIC", std::to_string(oldId));
    ASSERT_TRUE(tdesc_.WriteBlobField("BLOBS", "PIC", "newer", 5, true));
    EXPECT_TRUE(tdesc_.ModRec("BLOBS", true));
    EXPECT_EQ(Blob(oldId), "<none>");
    ASSERT_TRUE(Find("BLOBS", "ID", "1"));
    EXPECT_EQ(Blob(PicId()), "newer");
}

TEST_F(Writes, TruncateEmptiesOneTableAndRefusesTheEmptyName)
{
    tdesc_.TruncateFile("names");
    EXPECT_EQ(RawCount("NAMES"), 0);
    static int32_t sent;
    sent = 0;
    static RdzTruncateFile_12_fn real;
    real = Functions().pfTruncateFile;
    ScopedEntry<RdzTruncateFile_12_fn> spy(Functions().pfTruncateFile, [](int32_t h, int32_t n, int32_t t) -> int32_t {
        sent = t;
        return real(h, n, t);
    });
    Raised r = Catch([&] { tdesc_.TruncateFile(""); });
    // The spy shows the table number that went to the server call, and the refusal that comes back
    // is raised with the name as its argument.
    EXPECT_EQ(sent, -1);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.args, Strings{""});
    EXPECT_EQ(Catch([&] { tdesc_.TruncateFile("nope"); }).args, Strings{"NOPE"});
}

TEST_F(Writes, AggregatesOverTheCurrentList)
{
    ASSERT_TRUE(tdesc_.FindList("NAMES", "", 5));
    struct Case {
        const char* field;
        int32_t mode;
        const char* text;
    };
    // Mode 0 counts, 1 sums, 2 averages, 3 takes the highest and 4 the lowest value. Four rows sum
    // to 21, so the average is 21 / 4 = 5.25. NAME is compared as text.
    const Case cases[] = {
        {"AMOUNT", 3, "7"}, {"AMOUNT", 4, "2"}, {"AMOUNT", 2, "5.25"}, {"AMOUNT", 1, "21"},
        {"*", 0, "4"},      {"ID", 0, "4"},     {"NAME", 3, "XYZ"},    {"NAME", 4, "ABC"},   // ties keep the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(tdesc_.Aggregate("NAMES", c.field, c.mode), c.text) << c.field << " " << c.mode;
    Raised r = Catch([&] { tdesc_.Aggregate("NAMES", "AMOUNT", 9); });
    EXPECT_EQ(r.code, 2007);
    EXPECT_EQ(r.args, Strings{"NAMES"});
    // "*" stands for no single column, so it works for the count but raises 2003 for a sum.
    EXPECT_EQ(Catch([&] { tdesc_.Aggregate("NAMES", "*", 1); }).code, 2003);
    EXPECT_EQ(Catch([&] { tdesc_.Aggregate("nope", "ID", 0); }).code, 2002);

    // Without a list each mode answers "0", also the average, which has no rows to divide by.
    tdesc_.ResetList("NAMES");
    for (int32_t mode = 0; mode <= 4; ++mode)
        EXPECT_EQ(tdesc_.Aggregate("NAMES", "AMOUNT", mode), "0") << mode;
}

}  // namespace
