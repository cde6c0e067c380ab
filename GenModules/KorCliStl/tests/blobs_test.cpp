/*
 * Tests blobs behind a record's blob column, from raw store, find and delete calls by id up to the
 * field object that reads and writes texts. The fixture moves to a row whose column holds 0, and
 * the tests then follow that column: a direct write puts a new id there, a delete puts -1, and the
 * stored bytes are looked up by id, apart from the column. Failures come from faults set by entry
 * name or from entries of the shared function table set to null, and the raised code, line and
 * arguments are compared. A test that changes the table has to put it back before it uses blobs
 * again.
 */
#include "ClientFixture.h"
#include "KorCliStl/rdzfld.h"
#include "RdzBlobFld.h"

#include <cstdlib>

namespace {

class Blobs : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it has to be asked for
        // here before desc_ is used.
        if (HasFatalFailure())
            return;
        SetFieldSql(desc_, "items", "picture", 4, 0);
        ASSERT_TRUE(desc_.Move(0, "items"));   // row 1, PICTURE 0
    }

    // AsLong gives the blob's id, where AsString on the same field gives the blob's text.
    int32_t Column() { return RdzFld(&desc_, "items", "picture").AsLong(); }
    // Lets a test put an id into the column that no blob has.
    void SetColumn(int32_t id) { RdzFld(&desc_, "items", "picture").SetLong(id); }

    // The blob's bytes as text, or "<none>".
    std::string Content(int32_t id)
    {
        KorBuf b;
        if (!desc_.ReadBlob(id, b))
            return "<none>";
        return std::string(b.Data() ? b.Data() : "", b.Size());
    }

    // Stores a blob that no column names. It returns a value, so ASSERT cannot be used: a failed
    // store is recorded and the id is returned all the same.
    int32_t Stored(const std::string& bytes)
    {
        int32_t id = -1;
        EXPECT_TRUE(desc_.NewBlob(&id, bytes.data(), static_cast<uint32_t>(bytes.size()), false));
        return id;
    }
};

TEST_F(Blobs, WritesWithAndWithoutReplace)
{
    EXPECT_EQ(Column(), 0);
    ASSERT_TRUE(desc_.WriteBlobField("items", "picture", "one", 3, false));
    const int32_t first = Column();
    EXPECT_GE(first, 1);
    EXPECT_EQ(Content(first), "one");

    // Without replace the old blob stays on the server.
    ASSERT_TRUE(desc_.WriteBlobField("Items", "PICTURE", "two", 3, false));
    // The write above spelled the names "Items" and "PICTURE", so a new id in this column also
    // shows that letter case does not matter.
    const int32_t second = Column();
    EXPECT_NE(second, first);
    EXPECT_EQ(Content(first), "one");
    EXPECT_EQ(Content(second), "two");

    // With replace the old one goes once the new one is stored.
    ASSERT_TRUE(desc_.WriteBlobField("items", "picture", "three", 5, true));
    const int32_t third = Column();
    EXPECT_NE(third, second);
    EXPECT_EQ(Content(third), "three");
    EXPECT_EQ(Content(second), "<none>");

    uint8_t* data = nullptr;
    uint32_t length = 0;
    // The call hands over an allocated block that the caller releases with free. Five bytes were
    // stored without a closing zero, so the text has to be built from the length.
    ASSERT_TRUE(desc_.ReadBlobField("items", "picture", &data, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), length), "three");
    std::free(data);

    ASSERT_TRUE(desc_.DeleteBlobField("items", "picture"));
    // A delete leaves -1, not the 0 the row started with. The two differ later: -1 is answered
    // without a call, 0 is looked up.
    EXPECT_EQ(Column(), -1);
    EXPECT_EQ(Content(third), "<none>");
}

TEST_F(Blobs, FailedStoreUnderReplaceKeepsTheOldBlob)
{
    ASSERT_TRUE(desc_.WriteBlobField("items", "picture", "old", 3, false));
    const int32_t old = Column();
    SetFault("NewBlob_16", 10017, 1);
    Thrown r = RaisedBy([&] { desc_.WriteBlobField("items", "picture", "new", 3, true); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.line, 945);
    // The error carries the id the column held before the write, as the failed store gave no new
    // one.
    EXPECT_EQ(r.args, std::vector<std::string>{"ID: " + std::to_string(old)});
    // The old blob is deleted only after the new one is stored, so a failed store leaves both the
    // column and the blob it names as they were.
    EXPECT_EQ(Column(), old);
    EXPECT_EQ(Content(old), "old");

    SetFault("DelBlob_8", 10017, 1);
    r = RaisedBy([&] { desc_.DeleteBlobField("items", "picture"); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.line, 980);
    // The column turns to -1 only when the delete worked; after a failure it still names the blob.
    EXPECT_EQ(Column(), old);
}

TEST_F(Blobs, MissingDeleteEntryUnderReplaceStoresNothing)
{
    ASSERT_TRUE(desc_.WriteBlobField("items", "picture", "old", 3, false));
    const int32_t old = Column();
    FunctionLoader& f = Functions();
    // A lambda converts to a plain function pointer only if it captures nothing, so the real entry
    // and the counter are statics. They are set by assignment below because a static's initialiser
    // would run just once, even if the test is repeated.
    static RdzNewBlob_16_fn realNew;
    static int newCalls;
    realNew = f.pfNewBlob;
    newCalls = 0;
    auto delBlob = f.pfDelBlob;
    f.pfNewBlob = [](int32_t h, int32_t* id, uint32_t n, const void* b) -> int32_t {
        ++newCalls;
        return realNew(h, id, n, b);
    };
    f.pfDelBlob = nullptr;
    Thrown r = RaisedBy([&] { desc_.WriteBlobField("items", "picture", "new", 3, true); });
    int32_t none = -1;
    // Replace is asked for, but the id is -1, so this store works while pfDelBlob is still null.
    // It is the one call the counter sees.
    const bool noBlobNoCall = desc_.NewBlob(&none, "x", 1, true);
    // Both entries go back before the checks, since Content reads through the same table.
    f.pfNewBlob = realNew;
    f.pfDelBlob = delBlob;
    EXPECT_EQ(r.code, 10038);
    EXPECT_EQ(r.line, 971);
    EXPECT_EQ(r.args, std::vector<std::string>{"pfDelBlob"});
    // The entry is checked before the store (the one call is the one below):
    // no blob is left behind that no column names.
    EXPECT_EQ(newCalls, 1);
    EXPECT_EQ(Column(), old);
    EXPECT_EQ(Content(old), "old");
    // Without an old blob there is nothing to delete, so no entry is needed.
    EXPECT_TRUE(noBlobNoCall);
    EXPECT_GE(none, 1);
}

TEST_F(Blobs, IdsWithoutABlob)
{
    // -1 makes no call: a fault on the calls would show.
    SetColumn(-1);
    SetFault("FindBlob_16", 10017);
    SetFault("DelBlob_8", 10017);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // With -1 a read reports that nothing was found, while a delete counts as done.
    EXPECT_FALSE(desc_.ReadBlobField("items", "picture", &data, &length));
    EXPECT_TRUE(desc_.DeleteBlobField("items", "picture"));
    EXPECT_EQ(Column(), -1);
    // Code 0 takes the fault away, so the calls below get the layer's own answer.
    SetFault("FindBlob_16", 0);
    SetFault("DelBlob_8", 0);

    // 0 and unknown ids are asked, and the layer answers not found.
    SetColumn(0);
    EXPECT_FALSE(desc_.ReadBlobField("items", "picture", &data, &length));
    EXPECT_FALSE(desc_.DeleteBlobField("items", "picture"));
    // A delete that finds nothing returns false and leaves the id alone; the same holds for
    // DelBlob with 999999 below.
    EXPECT_EQ(Column(), 0);
    int32_t unknown = 999999;
    EXPECT_FALSE(desc_.DelBlob(&unknown));
    EXPECT_EQ(unknown, 999999);
    KorBuf kept("keep", 4);
    EXPECT_FALSE(desc_.ReadBlob(unknown, kept));
    // ReadBlob leaves the caller's buffer untouched when there is no blob: the four bytes of
    // "keep" remain.
    EXPECT_EQ(kept.Size(), 4u);

    SetFault("FindBlob_16", 10001, 1);
    Thrown r = RaisedBy([&] { desc_.FindBlob(42, &data, &length); });
    EXPECT_EQ(r.code, 10001);
    EXPECT_EQ(r.file, "GenModules/KorCliStl/DbDesc");
    EXPECT_EQ(r.line, 905);
    EXPECT_EQ(r.args, std::vector<std::string>{"ID: 42"});
    SetFault("FindBlob_16", 10001, 1);
    // FindBlob and ReadBlob fail on the same entry, and the line, 905 or 929, tells which of them
    // raised.
    EXPECT_EQ(RaisedBy([&] { desc_.ReadBlob(42, kept); }).line, 929);
    SetFault("NewBlob_16", 10001, 1);
    int32_t id = 7;
    EXPECT_EQ(RaisedBy([&] { desc_.NewBlobFromBuf(&id, kept, false); }).line, 961);
    // The id is written only after a successful store, so the 7 survives.
    EXPECT_EQ(id, 7);
}

TEST_F(Blobs, MissingEntriesAreNamed)
{
    const int32_t id = Stored("x");
    FunctionLoader& f = Functions();
    KorBuf buf("x", 1);
    // One row for each check of an entry: clear removes the entry, call runs into the gap, and
    // line tells apart methods that miss the same entry, such as 884 for FindBlob and 918 for
    // ReadBlob.
    struct Case {
        const char* member;
        std::function<void()> clear;
        std::function<void()> call;
        int32_t line;
    } cases[] = {
        {"pfFindBlob", [&] { f.pfFindBlob = nullptr; },
         [&] {
             uint8_t* d = nullptr;
             desc_.FindBlob(id, &d, nullptr);
         },
         884},
        {"pfFreePtr", [&] { f.pfFreePtr = nullptr; },
         [&] {
             uint8_t* d = nullptr;
             desc_.FindBlob(id, &d, nullptr);
         },
         892},
        {"pfFindBlob", [&] { f.pfFindBlob = nullptr; }, [&] { desc_.ReadBlob(id, buf); }, 918},
        {"pfFreePtr", [&] { f.pfFreePtr = nullptr; }, [&] { desc_.ReadBlob(id, buf); }, 923},
        {"pfNewBlob", [&] { f.pfNewBlob = nullptr; },
         [&] {
             int32_t n = -1;
             desc_.NewBlob(&n, "x", 1, false);
         },
         939},
        {"pfNewBlob", [&] { f.pfNewBlob = nullptr; },
         [&] {
             int32_t n = -1;
             desc_.NewBlobFromBuf(&n, buf, false);
         },
         955},
        {"pfDelBlob", [&] { f.pfDelBlob = nullptr; },
         [&] {
             // A copy, because DelBlob takes the id by pointer and the stored blob's id is needed
             // again after the loop.
             int32_t n = id;
             desc_.DelBlob(&n);
         },
         971},
    };
    auto findBlob = f.pfFindBlob;
    auto newBlob = f.pfNewBlob;
    auto delBlob = f.pfDelBlob;
    auto freePtr = f.pfFreePtr;
    for (const Case& c : cases) {
        c.clear();
        Thrown r = RaisedBy(c.call);
        // All four are restored after each case and before its checks, so the next case lacks just
        // its own entry.
        f.pfFindBlob = findBlob, f.pfNewBlob = newBlob, f.pfDelBlob = delBlob, f.pfFreePtr = freePtr;
        EXPECT_EQ(r.code, 10038) << c.line;
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.args, std::vector<std::string>{c.member}) << c.line;
    }
    EXPECT_EQ(Content(id), "x");
}

TEST_F(Blobs, DeferredTablesMakeNoCall)
{
    ASSERT_TRUE(desc_.WriteBlobField("items", "picture", "old", 3, false));
    const int32_t old = Column();
    desc_.AddTableOption("items", 6);
    // With option 6 on the table, blob writes and deletes are queued. These faults would raise if
    // either call went out now.
    SetFault("NewBlob_16", 10017);
    SetFault("DelBlob_8", 10017);
    EXPECT_TRUE(desc_.WriteBlobField("items", "picture", "new", 3, true));
    EXPECT_EQ(Column(), old);
    ASSERT_EQ(desc_.blobQueue.size(), 1u);
    // The table name is queued in upper case, the field name as it was passed.
    EXPECT_EQ(desc_.blobQueue[0].table, "ITEMS");
    EXPECT_EQ(desc_.blobQueue[0].field, "picture");
    EXPECT_EQ(desc_.blobQueue[0].flags, 4);
    EXPECT_EQ(std::string(desc_.blobQueue[0].data.Data(), desc_.blobQueue[0].data.Size()), "new");
    EXPECT_TRUE(desc_.DeleteBlobField("items", "picture"));
    // A later request for the same column takes the place of the queued one: the write with flags
    // 4 is gone and the delete with flags 1 stands alone.
    ASSERT_EQ(desc_.blobQueue.size(), 1u);
    EXPECT_EQ(desc_.blobQueue[0].flags, 1);
    EXPECT_EQ(Column(), old);
    EXPECT_EQ(Content(old), "old");

    bool mapError = false;
    try {
        desc_.WriteBlobField("nope", "picture", "x", 1, false);
    } catch (const KoMapExcept& e) {
        mapError = e.GetErrorCode() == 8;
    }
    EXPECT_TRUE(mapError);
    EXPECT_THROW(desc_.DeleteBlobField("nope", "picture"), KoMapExcept);
    desc_.RemoveTableOption("items", 6);
    // With the option off, a known table with an unknown field raises 2003, where the unknown
    // table above raised KoMapExcept.
    EXPECT_EQ(RaisedBy([&] { desc_.WriteBlobField("items", "nope", "x", 1, false); }).code, 2003);
}

TEST_F(Blobs, DeferredWriteArrivesWithTheRecord)
{
    desc_.AddTableOption("items", 6);
    RdzBlobFld blob(&desc_, "items", "picture");
    ASSERT_TRUE(blob.Write(std::string("later")));
    EXPECT_EQ(Column(), 0);
    // Saving the record sends the queued blob and puts its id into the column, which held 0 until
    // now.
    ASSERT_TRUE(desc_.ModRec("items", true));
    const int32_t id = Column();
    EXPECT_GE(id, 1);
    // Six bytes: the five letters and the closing zero that a text is stored with.
    EXPECT_EQ(Content(id), std::string("later", 6));
    EXPECT_TRUE(desc_.blobQueue.empty());
    // Emptying the buffer and reading the row again shows that the id was saved in the row, not
    // just set in memory.
    desc_.ClearRecBuffer("items");
    ASSERT_TRUE(desc_.Move(0, "items"));
    EXPECT_EQ(Column(), id);
}

TEST_F(Blobs, BlobFieldTexts)
{
    RdzBlobFld blob(&desc_, "items", "picture");
    EXPECT_EQ(blob.GetFieldId(), 10);
    EXPECT_EQ(blob.GetFieldName(), "picture");

    ASSERT_TRUE(blob.Write("abc\0\0", 5));
    std::string text = "unchanged";
    EXPECT_TRUE(blob.Read(text));
    // Reading into a text cuts the zeros at the end, 5 bytes to 3, while reading into a buffer
    // keeps all 5.
    EXPECT_EQ(text, "abc");
    KorBuf buf;
    EXPECT_TRUE(blob.Read(buf));
    EXPECT_EQ(buf.Size(), 5u);
    ASSERT_TRUE(blob.Replace("\0\0", 2));
    EXPECT_TRUE(blob.Read(text));
    EXPECT_EQ(text, "");

    // A text goes with its zero and comes back without it.
    ASSERT_TRUE(blob.Set(std::string("a\0b", 3)));
    EXPECT_EQ(Content(Column()), std::string("a\0b\0", 4));
    EXPECT_TRUE(blob.Read(text));
    // Only zeros at the end are cut; the one between the letters stays.
    EXPECT_EQ(text, std::string("a\0b", 3));

    // An empty text deletes under Set and stores one zero byte under Write.
    const int32_t before = Column();
    ASSERT_TRUE(blob.Set(std::string()));
    EXPECT_EQ(Column(), -1);
    EXPECT_EQ(Content(before), "<none>");
    text = "unchanged";
    EXPECT_FALSE(blob.Read(text));
    EXPECT_EQ(text, "unchanged");
    buf.Assign("x", 1);
    EXPECT_FALSE(blob.Read(buf));
    // Without a blob, Read empties a buffer, though it leaves a text as it was.
    EXPECT_TRUE(buf.IsEmpty());
    ASSERT_TRUE(blob.Write(std::string()));
    EXPECT_EQ(Content(Column()), std::string(1, '\0'));
    EXPECT_TRUE(blob.Read(text));
    EXPECT_EQ(text, "");

    // A buffer without data deletes under Set.
    KorBuf empty;
    ASSERT_TRUE(blob.Write(KorBuf("z", 1)));
    EXPECT_TRUE(blob.Set(empty));
    EXPECT_EQ(Column(), -1);
    EXPECT_TRUE(blob.Delete());

    // The field form: an id below 1 goes to Set, otherwise to Replace.
    RdzFld field(&desc_, "items", "picture");
    field.SetText("");
    EXPECT_EQ(Column(), -1);
    field.SetText("hello");
    const int32_t hello = Column();
    EXPECT_GE(hello, 1);
    EXPECT_EQ(field.AsString(), "hello");
    EXPECT_EQ(field.AsLong(), hello);
    // The column now names a blob, so the empty text goes to Replace: "hello" is deleted and a new
    // blob takes its place. The same call on -1 above stored nothing.
    field.SetText("");
    EXPECT_NE(Column(), hello);
    EXPECT_GE(Column(), 1);
    EXPECT_EQ(Content(hello), "<none>");
    EXPECT_STREQ(field.AsCString(), "");
    EXPECT_EQ(RdzBlobFld(field).GetFieldId(), 10);
}

TEST_F(Blobs, BlobFieldWithoutDescription)
{
    RdzBlobFld none;
    std::string text;
    Thrown r = RaisedBy([&] { none.Read(text); });
    EXPECT_EQ(r.code, 2011);
    EXPECT_EQ(r.file, "GenModules/KorCliStl/RdzBlobFld");
    EXPECT_EQ(r.line, 160);
    EXPECT_EQ(r.args, std::vector<std::string>{"RdzBlobFld::pDsc"});
    EXPECT_EQ(RaisedBy([&] { none.Write(text); }).code, 2011);
    EXPECT_EQ(RaisedBy([&] { none.Delete(); }).code, 2011);
    // Asking for the id does not raise without a description; reading, writing and deleting do.
    EXPECT_EQ(none.GetFieldId(), -1);

    RdzBlobFld missing(&desc_, "items", "nope");
    // Unknown names give id -1 when constructing and binding, and raise 2003 once the field is
    // read.
    EXPECT_EQ(missing.GetFieldId(), -1);
    EXPECT_EQ(missing.Bind(&desc_, "nope", "picture"), -1);
    EXPECT_EQ(RaisedBy([&] { missing.Read(text); }).code, 2003);
}

}  // namespace
