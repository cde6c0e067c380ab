#include "TablesFixture.h"

#include <cstdlib>
#include <cstring>

namespace {

using Trans = TablesFixture;

TEST_F(Trans, SecondBeginAnswersFalseOrRaisesByFlag)
{
    EXPECT_TRUE(tdesc_.BeginTransaction("T1", false));
    EXPECT_FALSE(tdesc_.BeginTransaction("T2", false));
    // The flag decides only how the refusal is reported: false above, an error naming the refused
    // transaction here. T1 stays open in both cases and is ended below.
    Raised r = Catch([&] { tdesc_.BeginTransaction("T2", true); });
    EXPECT_EQ(r.code, 10023);
    EXPECT_EQ(r.args, std::vector<std::string>{"T2"});
    EXPECT_EQ(r.file, "GenModules/KorCliStl/DbDesc");
    tdesc_.EndTransaction(true);
    // Nothing open any more: the layer's refusal comes back without arguments.
    r = Catch([&] { tdesc_.EndTransaction(true); });
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(r.args.empty());
}

// The first draw gives 1 outside a transaction. The 2 drawn next is aborted and handed out again,
// while the 3 is committed and followed by 4. A number drawn in a transaction that may be aborted
// is therefore not unique until the commit.
TEST_F(Trans, AbortUndoesCounterDrawsAndCommitKeepsThem)
{
    EXPECT_EQ(tdesc_.GetNextId("TDB_FRESH"), 1);
    ASSERT_TRUE(tdesc_.BeginTransaction("DRAW", false));
    EXPECT_EQ(tdesc_.GetNextId("TDB_FRESH"), 2);
    tdesc_.EndTransaction(false);
    EXPECT_EQ(tdesc_.GetNextId("TDB_FRESH"), 2);
    ASSERT_TRUE(tdesc_.BeginTransaction("DRAW", false));
    EXPECT_EQ(tdesc_.GetNextId("TDB_FRESH"), 3);
    tdesc_.EndTransaction(true);
    EXPECT_EQ(tdesc_.GetNextId("TDB_FRESH"), 4);
}

TEST_F(Trans, ARowWrittenInsideATransactionGoesWithItsEnd)
{
    // The abort runs first and must leave the four seeded rows, so that the second round can
    // insert the same ID 50 and reach five.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit);
        ASSERT_TRUE(tdesc_.BeginTransaction("ROW", false));
        // Clears what the buffer held before, so that just the two fields set below have values.
        tdesc_.ClearRecBuffer("NAMES");
        Set("NAMES", "ID", "50");
        Set("NAMES", "NAME", "inside");
        tdesc_.NewRec("NAMES");
        tdesc_.EndTransaction(commit);
        EXPECT_EQ(RawCount("NAMES"), commit ? 5 : 4);
    }
}

TEST_F(Trans, CountersContinueOverANewLogOn)
{
    EXPECT_EQ(tdesc_.GetNextId("NEW_COUNTER"), 1);
    EXPECT_EQ(tdesc_.GetNextId("NEW_COUNTER"), 2);
    // Names are matched byte for byte.
    EXPECT_EQ(tdesc_.GetNextId("new_counter"), 1);
    DbDesc other;
    Describe(LogOnAgain(), other);
    // The third draw comes from a new description on a new log-on, which shows that the count is
    // kept in the store.
    EXPECT_EQ(other.GetNextId("NEW_COUNTER"), 3);
    SetFault("GetNextId_12", 10017);
    Raised r = Catch([&] { other.GetNextId("NEW_COUNTER"); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.args, std::vector<std::string>{"NEW_COUNTER"});
}

TEST_F(Trans, CountOfTheSeedRowsOfAMissingAnswerAndOfAnUnknownTable)
{
    EXPECT_EQ(tdesc_.GetCount("names"), 4);
    EXPECT_EQ(desc_.GetCount("ITEMS"), 2);
    // This status means that no count came back and is answered with 0; the other status below is
    // an error and is raised with the table's name.
    SetFault("GetCount_16", 10002);
    EXPECT_EQ(tdesc_.GetCount("NAMES"), 0);
    SetFault("GetCount_16", 10017);
    Raised r = Catch([&] { tdesc_.GetCount("NAMES"); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.args, std::vector<std::string>{"NAMES"});
    // No call for a table the structure lacks: the fault is still armed.
    SetFault("GetCount_16", 0);
    int calls = 0;
    static int* seen;
    seen = &calls;
    ScopedEntry<RdzGetCount_16_fn> spy(Functions().pfGetCount, [](int32_t, int32_t, int32_t, int32_t*) -> int32_t {
        ++*seen;
        return 0;
    });
    r = Catch([&] { tdesc_.GetCount("NOPE"); });
    EXPECT_EQ(r.code, 2002);
    EXPECT_EQ(r.args, std::vector<std::string>{"NOPE"});
    // The unknown name is refused from the structure alone, before the layer is called.
    EXPECT_EQ(calls, 0);
}

TEST_F(Trans, ALockOfOneHandlerRefusesTheOtherAndNamesItsHolder)
{
    DbDesc other;
    // The second log-on is a handler of its own; a lock is refused only between different
    // handlers.
    Describe(LogOnAgain(), other);
    std::string holder = "unchanged";
    EXPECT_TRUE(tdesc_.LockRecord("NAMES", 7, holder));
    // Granting a lock leaves the holder text alone; it is filled on a refusal.
    EXPECT_EQ(holder, "unchanged");
    EXPECT_FALSE(other.LockRecord("NAMES", 7, holder));
    EXPECT_NE(holder, "unchanged");
    // The holder comes in a field of 32 bytes, which leaves at most 31 characters and the
    // terminator.
    EXPECT_LE(holder.size(), 31u);
    EXPECT_NE(holder.find("TEST@"), std::string::npos) << holder;
    std::string who;
    EXPECT_TRUE(other.WhoMadeLock("NAMES", 7, who));
    EXPECT_EQ(who, holder);

    // Starts with one entry to show that the list is extended, not replaced; callers who want just
    // the locks must clear it first.
    std::vector<DbDesc::LockListRecord> locks(1);
    tdesc_.GetLockList(locks);
    EXPECT_EQ(locks.size(), 2u);   // appended to what was there

    EXPECT_TRUE(tdesc_.UnlockRecord("NAMES", 7));
    std::string kept = "kept";
    // Releasing a lock that is gone answers false and raises nothing. WhoMadeLock does the same
    // and leaves the caller's text as it was.
    EXPECT_FALSE(tdesc_.UnlockRecord("NAMES", 7));
    EXPECT_FALSE(tdesc_.WhoMadeLock("NAMES", 7, kept));
    EXPECT_EQ(kept, "kept");
    locks.clear();
    tdesc_.GetLockList(locks);
    EXPECT_TRUE(locks.empty());
}

TEST_F(Trans, LockOfOneRefusedRecordAsksForTheHolderOnce)
{
    static int asks;
    // The counter is static because the lambdas below cannot capture, so it is set to zero by
    // hand.
    asks = 0;
    ScopedEntry<RdzLockRecord_16_fn> lock(Functions().pfLockRecord,
                                          [](int32_t, int32_t, int32_t, int32_t) -> int32_t { return 10005; });
    ScopedEntry<RdzWhoMadeLock_20_fn> who(Functions().pfWhoMadeLock,
                                          [](int32_t, int32_t, int32_t, int32_t, char* holder) -> int32_t {
                                              ++asks;
                                              // No terminator anywhere in the 32 bytes.
                                              std::memset(holder, 'x', 32);
                                              return 0;
                                          });
    std::string holder;
    EXPECT_FALSE(tdesc_.LockRecord("NAMES", 1, holder));
    EXPECT_EQ(asks, 1);
    // The text ends after 31 characters even though the layer wrote no terminator, so reading
    // never runs past the 32 bytes.
    EXPECT_EQ(holder, std::string(31, 'x'));
}

// With kind 2 the caller must give a number, and -1 is refused before the layer is called. With
// kind 1, -1 is allowed and replaced by the number of the database.
TEST_F(Trans, FindDataChecksKindNumberAndRoom)
{
    Raised r = Catch([&] {
        char buffer[8];
        tdesc_.FindData(1, 2, buffer, sizeof buffer, 2, -1);
    });
    EXPECT_EQ(r.code, 2001);
    EXPECT_EQ(r.args, std::vector<std::string>{"-1"});
    r = Catch([&] { tdesc_.WriteData(1, 2, 3, 2, -1); });
    EXPECT_EQ(r.code, 2001);

    // The store does not model raw data: its status comes back with the number as passed.
    r = Catch([&] {
        char buffer[8];
        tdesc_.FindData(1, 2, buffer, sizeof buffer, 1, -1);
    });
    EXPECT_EQ(r.code, 10021);
    EXPECT_EQ(r.args, std::vector<std::string>{"-1"});

    static int32_t seenNumber, seenA, seenB;
    static int frees;
    frees = 0;
    static char block[40];
    // Hands out a block of 40 bytes and records the arguments. The layer takes the first two
    // values in the reverse order of FindData, which the seenA and seenB checks below pin down.
    ScopedEntry<RdzFindData_28_fn> find(Functions().pfFindData,
                                        [](int32_t, uint32_t* length, void** data, int32_t b, int32_t a,
                                           int32_t number, uint8_t) -> int32_t {
                                            seenNumber = number;
                                            seenA = a;
                                            seenB = b;
                                            std::memset(block, 'z', sizeof block);
                                            *length = sizeof block;
                                            *data = block;
                                            return 0;
                                        });
    ScopedEntry<RdzFreePtr_4_fn> release(Functions().pfFreePtr, [](void* p) -> int32_t {
        EXPECT_EQ(p, static_cast<void*>(block));
        ++frees;
        return 0;
    });
    char small[16] = {};
    // Forty bytes do not fit into sixteen: the call raises, leaves the caller's buffer untouched
    // and still gives the layer's block back.
    r = Catch([&] { tdesc_.FindData(5, 6, small, sizeof small, 2, 44); });
    EXPECT_EQ(r.code, 2040);
    EXPECT_EQ(r.args, std::vector<std::string>{"44"});
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(seenNumber, 44);
    EXPECT_EQ(seenA, 5);
    EXPECT_EQ(seenB, 6);
    char room[40] = {};
    tdesc_.FindData(5, 6, room, sizeof room, 1, -1);
    // The -1 was replaced on its way to the layer.
    EXPECT_EQ(seenNumber, kTdb);
    EXPECT_EQ(room[39], 'z');
    // The block is freed after a successful copy as well, once for each call.
    EXPECT_EQ(frees, 2);
}

// A call whose entry is null must raise and name the member instead of jumping through the null
// pointer. GetLockList is listed twice because it also needs the entry that frees the layer's
// memory.
TEST_F(Trans, MissingEntriesAreNamed)
{
    FunctionLoader& f = Functions();
    std::string holder;
    std::vector<DbDesc::LockListRecord> locks;
    struct Case {
        const char* member;
        std::function<void()> clear;
        std::function<void()> call;
    };
    std::vector<Case> cases = {
        {"pfBeginTransaction", [&] { f.pfBeginTransaction = nullptr; }, [&] { tdesc_.BeginTransaction("X", false); }},
        {"pfEndTransaction", [&] { f.pfEndTransaction = nullptr; }, [&] { tdesc_.EndTransaction(true); }},
        {"pfSetServerParam", [&] { f.pfSetServerParam = nullptr; }, [&] { tdesc_.SetServerParam("a", "b"); }},
        {"pfWriteData", [&] { f.pfWriteData = nullptr; }, [&] { tdesc_.WriteData(1, 2, 3, 1, 1); }},
        {"pfLockRecord", [&] { f.pfLockRecord = nullptr; }, [&] { tdesc_.LockRecord("NAMES", 1, holder); }},
        {"pfUnlockRecord", [&] { f.pfUnlockRecord = nullptr; }, [&] { tdesc_.UnlockRecord("NAMES", 1); }},
        {"pfWhoMadeLock", [&] { f.pfWhoMadeLock = nullptr; }, [&] { tdesc_.WhoMadeLock("NAMES", 1, holder); }},
        {"pfGetLockList", [&] { f.pfGetLockList = nullptr; }, [&] { tdesc_.GetLockList(locks); }},
        {"pfFreePtr", [&] { f.pfFreePtr = nullptr; }, [&] { tdesc_.GetLockList(locks); }},
        {"pfGetNextId", [&] { f.pfGetNextId = nullptr; }, [&] { tdesc_.GetNextId("C"); }},
        {"pfGetCount", [&] { f.pfGetCount = nullptr; }, [&] { tdesc_.GetCount("NAMES"); }},
        {"pfBookmarkCreate", [&] { f.pfBookmarkCreate = nullptr; }, [&] {
             int32_t id;
             tdesc_.BookmarkCreate(&id, "NAMES");
         }},
        {"pfCursorOperation", [&] { f.pfCursorOperation = nullptr; }, [&] { tdesc_.CursorOperation(1, "NAMES", 0); }},
    };
    for (const Case& c : cases) {
        // Serves as a plain holder for the entries. The whole table is saved, one entry is
        // cleared, and everything is put back before the checks, so each case starts with a
        // complete table. Catch must hold the exception, or the restore would be skipped.
        FunctionLoader saved(false);
#define FL_SAVE(member, e, b) saved.member = f.member;
        FUNCTION_LOADER_ENTRIES(FL_SAVE)
#undef FL_SAVE
        c.clear();
        Raised r = Catch(c.call);
#define FL_RESTORE(member, e, b) f.member = saved.member;
        FUNCTION_LOADER_ENTRIES(FL_RESTORE)
#undef FL_RESTORE
        EXPECT_EQ(r.code, 10038) << c.member;
        EXPECT_EQ(r.args, std::vector<std::string>{c.member});
    }
}

TEST_F(Trans, ServerParameterRefusalNamesTheParameter)
{
    SetFault("SetServerParam_12", 10022);
    Raised r = Catch([&] { tdesc_.SetServerParam("some_param", "1"); });
    EXPECT_EQ(r.code, 10022);
    EXPECT_EQ(r.args, std::vector<std::string>{"some_param"});
}

}  // namespace
