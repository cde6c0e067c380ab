/*
 * Exercises the finds of a description against a NAMES table of four rows: IDs 1 to 4 with the
 * names ABC, abc, XYZ and MNO. A find takes its key value from the record buffer, calls the layer
 * through the process-wide function table, and then sets the current list, the list position and
 * the buffer, which the tests check one by one. After BeginKeyList, appended records go to a
 * separate key list, and a find that reached the layer ends that mode. SetFault makes a named
 * layer call answer with an error, and ScopedEntry swaps a function entry for the length of a
 * scope.
 */
#include "TablesFixture.h"

#include "KorCliStl/rdzfld.h"

namespace {

class Finds : public TablesFixture {
protected:
    int32_t Index(const char* table) { return tdesc_.TableIndex(table); }
    int32_t Count(const char* table) { return tdesc_.GetListCount(table); }
    int32_t Position(const char* table) { return tdesc_.GetListPos(table); }
    bool KeyListMode(const char* table) { return tdesc_.IsKeyListMode(Index(table)); }
    // Compares every byte of the record, not just the fields a test has set.
    bool BufferZero(const char* table)
    {
        const std::vector<uint8_t>& b = tdesc_.recBuffers[Index(table)];
        return std::all_of(b.begin(), b.end(), [](uint8_t c) { return c == 0; });
    }
    // The values of one field over the current list, in list order.
    std::vector<std::string> Column(const char* table, const char* field)
    {
        // Walking the list loads each record into the buffer and moves the position. Both are
        // saved here and put back, so a test can still check them after calling Column.
        std::vector<std::string> out;
        std::vector<uint8_t> saved = tdesc_.recBuffers[Index(table)];
        int32_t pos = Position(table);
        // Position -1 lies before the first record, so the first NextInList loads record 0.
        tdesc_.SetListPos(table, -1);
        while (tdesc_.NextInList(table))
            out.push_back(Text(table, field));
        // A saved position at or past the end is not set again; the list then stands before its
        // first record.
        tdesc_.SetListPos(table, pos < Count(table) ? pos : -1);
        // Restored last, so that nothing SetListPos does to the buffer remains.
        tdesc_.recBuffers[Index(table)] = saved;
        return out;
    }
    // Asks the library for the blocks it has handed out and not yet got back. The export is not
    // part of the function table, so it is looked up by name; without it the answer stays 0.
    uint64_t OutstandingBlocks()
    {
        auto audit = reinterpret_cast<RdzTest_OutstandingBlocks_fn>(
            reinterpret_cast<void*>(winapi::GetProcAddress(Functions().module, "RdzTest_OutstandingBlocks")));
        uint64_t blocks = 0, bytes = 0;
        if (audit)
            audit(&blocks, &bytes);
        return blocks;
    }
};

using Strings = std::vector<std::string>;

TEST_F(Finds, FindRecByTheUniqueKeyMakesAOneRecordList)
{
    Set("NAMES", "ID", "3");
    // The key value 3 comes from the buffer, which the found record then replaces. The table is
    // found under its lower-case name too.
    EXPECT_TRUE(tdesc_.FindRec("names", "ID"));
    EXPECT_EQ(Text("NAMES", "NAME"), "XYZ");
    EXPECT_EQ(Count("NAMES"), 1);
    EXPECT_EQ(Position("NAMES"), 0);
}

TEST_F(Finds, AMissClearsTheBufferOnlyWithOption5AndAlwaysEmptiesTheList)
{
    // Option 5 is set to begin with, so the round that needs it runs first and the second round
    // removes it.
    for (bool option5 : {true, false}) {
        SCOPED_TRACE(option5);
        if (!option5)
            tdesc_.RemoveTableOption("NAMES", 5);
        // A hit comes first so that the miss has a list of one record to empty.
        Set("NAMES", "ID", "1");
        ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
        Set("NAMES", "ID", "99");
        EXPECT_FALSE(tdesc_.FindRec("NAMES"));
        EXPECT_EQ(Count("NAMES"), 0);
        EXPECT_EQ(Position("NAMES"), -1);
        if (option5)
            EXPECT_TRUE(BufferZero("NAMES"));
        else
            EXPECT_EQ(Text("NAMES", "ID"), "99");
    }
}

TEST_F(Finds, AppendingSingleFindsKeepTheKeyValueAndAMissEmptiesTheList)
{
    Set("NAMES", "ID", "1");
    ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
    Set("NAMES", "ID", "3");
    // The new record joins the end of the list while position and buffer stay as they were. The
    // buffer therefore mixes ID 3, set here, with the name ABC of the first find.
    EXPECT_TRUE(tdesc_.FindRecAppend("NAMES"));
    EXPECT_EQ(Column("NAMES", "NAME"), (Strings{"ABC", "XYZ"}));
    EXPECT_EQ(Position("NAMES"), 0);
    EXPECT_EQ(Text("NAMES", "ID"), "3");
    EXPECT_EQ(Text("NAMES", "NAME"), "ABC");   // the caller's buffer, not the found record
    Set("NAMES", "ID", "99");
    // A miss drops both records collected so far, yet 99 stays in the buffer although option 5 is
    // still set. The appending list finds differ: there a miss keeps the list.
    EXPECT_FALSE(tdesc_.FindRecAppend("NAMES"));
    EXPECT_EQ(Count("NAMES"), 0);
    EXPECT_EQ(Text("NAMES", "ID"), "99");
}

TEST_F(Finds, NextAndPreviousAlongTheKey)
{
    Set("NAMES", "ID", "2");
    EXPECT_TRUE(tdesc_.FindRecNext("NAMES", "ID"));
    EXPECT_EQ(Text("NAMES", "ID"), "3");
    // The first find replaced the buffer with row 3, so the starting key is set again.
    Set("NAMES", "ID", "2");
    EXPECT_TRUE(tdesc_.FindRecPrev("NAMES", "ID"));
    EXPECT_EQ(Text("NAMES", "ID"), "1");
}

TEST_F(Finds, ALayerErrorOfASingleFindNamesTheUpperCasedTable)
{
    Set("NAMES", "ID", "1");
    ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
    SetFault("FindRec_20", 10017);
    Raised r = Catch([&] { tdesc_.FindRec("names"); });
    EXPECT_EQ(r.code, 10017);
    EXPECT_EQ(r.args, Strings{"NAMES"});
    // The error also removes the record of the earlier hit from the list.
    EXPECT_EQ(Count("NAMES"), 0);
    // The fault is still set, so getting 2002 instead of 10017 shows that the table name is
    // resolved before the layer is called.
    r = Catch([&] { tdesc_.FindRec("nope"); });
    EXPECT_EQ(r.code, 2002);
    EXPECT_EQ(r.args, Strings{"NOPE"});
}

TEST_F(Finds, EmptyKeyAsksForEveryRowAndTheWalkVisitsEachOnce)
{
    // Static because the spy has to be a plain function pointer: a lambda converts to one only
    // without captures, and it can still use static locals.
    static RdzGetAllRec_20_fn real;
    static int calls;
    // Taken before the entry is swapped; read afterwards, it would be the spy itself and the call
    // would never end.
    real = Functions().pfGetAllRec;
    calls = 0;
    ScopedEntry<RdzGetAllRec_20_fn> spy(Functions().pfGetAllRec,
                                        [](int32_t h, int32_t n, int32_t t, uint32_t* l, void** r) -> int32_t {
                                            ++calls;
                                            return real(h, n, t, l, r);
                                        });
    // An empty key name takes the route through pfGetAllRec. Mode 5 then leaves the list before
    // its first record with a zeroed buffer, ready for the NextInList loop.
    EXPECT_TRUE(tdesc_.FindList("NAMES", "", 5));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Position("NAMES"), -1);
    EXPECT_TRUE(BufferZero("NAMES"));
    Strings seen;
    while (tdesc_.NextInList("NAMES"))
        seen.push_back(Text("NAMES", "ID"));
    EXPECT_EQ(seen, (Strings{"1", "2", "3", "4"}));
}

TEST_F(Finds, FindListByKeyAndFindListOrOverTwoKeyValues)
{
    // Rows 1 and 2 differ only in case, ABC and abc, so the single hit on ID 2 shows an exact
    // match.
    Set("NAMES", "NAME", "abc");
    EXPECT_TRUE(tdesc_.FindList("NAMES", "NAME", 0));
    // The layer matches the key value exactly.
    EXPECT_EQ(Column("NAMES", "ID"), Strings{"2"});
    EXPECT_EQ(Text("NAMES", "ID"), "2");   // mode 0 loads the first record

    // The two records appended next are alternatives for the find, and only their NAME matters.
    // The order of the hits is left open, so the IDs are sorted before the comparison.
    tdesc_.BeginKeyList("NAMES");
    Set("NAMES", "NAME", "XYZ");
    tdesc_.AppendCurrentToList("NAMES");
    Set("NAMES", "NAME", "ABC");
    tdesc_.AppendCurrentToList("NAMES");
    EXPECT_TRUE(tdesc_.FindListOr("NAMES", "NAME", 5));
    EXPECT_FALSE(KeyListMode("NAMES"));
    Strings ids = Column("NAMES", "ID");
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (Strings{"1", "3"}));
    // The size is in bytes: both key records are still there after the find, although the mode has
    // ended.
    EXPECT_EQ(tdesc_.keyLists[Index("NAMES")].size, 2u * tdesc_.GetRecLength("NAMES"));

    // Outside key-list mode the result list itself holds the key values.
    Set("NAMES", "ID", "4");
    ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
    EXPECT_TRUE(tdesc_.FindListOr("NAMES", "NAME", 0));
    EXPECT_EQ(Column("NAMES", "NAME"), Strings{"MNO"});

    // An empty key list finds nothing.
    tdesc_.BeginKeyList("NAMES");
    EXPECT_FALSE(tdesc_.FindListOr("NAMES", "NAME", 0));
}

TEST_F(Finds, FindBetweenNeedsTwoKeyRecordsAndUsesTheFirstTwo)
{
    tdesc_.BeginKeyList("NAMES");
    Set("NAMES", "ID", "2");
    tdesc_.AppendCurrentToList("NAMES");
    // One record cannot give two bounds. The refusal keeps both the mode and the record, so the
    // missing one can simply be added, as happens next.
    Raised r = Catch([&] { tdesc_.FindBetween("NAMES", "ID", 0); });
    EXPECT_EQ(r.code, 2039);
    EXPECT_EQ(r.args, (Strings{"NAMES", "ID"}));
    EXPECT_TRUE(KeyListMode("NAMES"));
    EXPECT_EQ(Count("NAMES"), 1);

    Set("NAMES", "ID", "3");
    tdesc_.AppendCurrentToList("NAMES");
    Set("NAMES", "ID", "1");
    tdesc_.AppendCurrentToList("NAMES");
    // The key list holds 2, 3 and 1. The bounds are the first two and both are included; had the
    // third counted, row 1 would be in the answer.
    EXPECT_TRUE(tdesc_.FindBetween("NAMES", "ID", 5));
    EXPECT_FALSE(KeyListMode("NAMES"));
    EXPECT_EQ(Column("NAMES", "ID"), (Strings{"2", "3"}));
    // FindList takes an empty key name as a request for all rows, but here it is an unknown field.
    EXPECT_EQ(Catch([&] { tdesc_.FindBetween("NAMES", "", 0); }).code, 2003);
}

TEST_F(Finds, AnUnknownKeyIsRefusedBeforeAnyCallAndKeepsKeyListMode)
{
    // Static for the same reason as in the spy above. The counter must stay 0, since the key name
    // is checked before the layer is reached.
    static int calls;
    calls = 0;
    ScopedEntry<RdzFindList_28_fn> spy(Functions().pfFindList,
                                       [](int32_t, uint32_t*, void**, void**, int32_t, int32_t, int32_t) -> int32_t {
                                           ++calls;
                                           return 0;
                                       });
    tdesc_.BeginKeyList("NAMES");
    Raised r = Catch([&] { tdesc_.FindList("NAMES", "NOPE", 5); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.args, (Strings{"NAMES", "NOPE"}));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(KeyListMode("NAMES"));
    // List finds report an unknown table as the caller wrote it, unlike FindRec, which reports it
    // in upper case.
    EXPECT_EQ(Catch([&] { tdesc_.FindList("nope", "ID", 5); }).args, Strings{"nope"});
    EXPECT_EQ(Catch([&] { tdesc_.FindGreater("NAMES", "", 5); }).code, 2003);
}

TEST_F(Finds, MissingEntriesAreTestedFirstAndKeepTheMode)
{
    tdesc_.BeginKeyList("NAMES");
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and the list could not be deduced.
    for (auto clear : {+[] { Functions().pfGetAllRec = nullptr; }, +[] { Functions().pfFreePtr = nullptr; }}) {
        RdzGetAllRec_20_fn all = Functions().pfGetAllRec;
        RdzFreePtr_4_fn release = Functions().pfFreePtr;
        clear();
        // Table and key are both unknown here, yet 10038 is raised, so the entries are tested
        // ahead of the names.
        Raised r = Catch([&] { tdesc_.FindList("NOPE", "NOPE", 0); });
        // The table is shared by the whole process, so both entries go back before anything is
        // checked.
        Functions().pfGetAllRec = all;
        Functions().pfFreePtr = release;
        EXPECT_EQ(r.code, 10038);
        EXPECT_TRUE(KeyListMode("NAMES"));
    }
    EXPECT_TRUE(tdesc_.HasFindListOr());
    // The entry stays empty to the end of the test. HasFindListOr lets a caller ask beforehand;
    // calling anyway raises 10038 with the member name as argument.
    ScopedEntry<RdzFindListOr_28_fn> none(Functions().pfFindListOr, nullptr);
    EXPECT_FALSE(tdesc_.HasFindListOr());
    EXPECT_EQ(Catch([&] { tdesc_.FindListOr("NAMES", "NAME", 0); }).args, Strings{"pfFindListOr"});
}

TEST_F(Finds, ListFindsWithoutTheReleaseEntryTakeNoBlock)
{
    Set("NAMES", "ID", "1");
    Set("NAMES", "NAME", "abc");
    const std::vector<std::function<void()>> finds = {
        [&] { tdesc_.FindGreater("NAMES", "ID", 5); },
        [&] { tdesc_.FindLessAppend("NAMES", "ID"); },
        [&] { tdesc_.GetAllRec("NAMES", "NAME", 5); },
    };
    for (size_t i = 0; i < finds.size(); ++i) {
        SCOPED_TRACE(i);
        Raised r;
        {
            // The inner scope ends before the checks, so the release entry is back when the blocks
            // are counted and the next find runs.
            ScopedEntry<RdzFreePtr_4_fn> none(Functions().pfFreePtr, nullptr);
            r = Catch(finds[i]);
        }
        EXPECT_EQ(r.code, 10038);
        EXPECT_EQ(r.args, Strings{"pfFreePtr"});
        // The missing release entry is noticed before the layer hands out a block that could not
        // be given back.
        EXPECT_EQ(OutstandingBlocks(), 0u);
    }
}

// Form by answer of the layer: what the list, the buffer and the answer become.
TEST_F(Finds, ListFindsByFormAndAnswer)
{
    struct Case {
        const char* name;
        // Chooses FindList or FindListAppend. The appending form takes no mode, so mode has no
        // effect in its rows.
        bool replace;
        int32_t fault;   // 0: the store's own answer
        const char* key;
        int32_t mode;
        int32_t code;    // raised
        bool answer;
        // Every row starts with the one record MNO. An append that finds nothing keeps it, while a
        // replacing miss or a layer error leaves 0 in either form. Mode 9 raises 2005 and still
        // leaves a list of one record.
        int32_t count;   // afterwards
        bool cleared;
    };
    const Case cases[] = {
        {"replace, found, mode 5", true, 0, "abc", 5, 0, true, 1, true},
        {"append, not found", false, 0, "zzz", 5, 0, false, 1, false},
        {"replace, not found", true, 0, "zzz", 0, 0, false, 0, true},
        {"replace, injected 10001", true, 10001, "abc", 0, 10001, false, 0, true},
        {"append, injected 10001", false, 10001, "abc", 5, 10001, false, 0, true},
        {"replace, mode 9", true, 0, "XYZ", 9, 2005, false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("NAMES", "ID", "4");
        ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));   // a list of one record, MNO
        Set("NAMES", "NAME", c.key);
        if (c.fault)
            SetFault("FindList_28", c.fault);
        bool answer = false;
        Raised r = Catch([&] {
            answer = c.replace ? tdesc_.FindList("NAMES", "NAME", c.mode) : tdesc_.FindListAppend("NAMES", "NAME");
        });
        // Removed at once, so that the fault cannot reach the next row.
        SetFault("FindList_28", 0);
        EXPECT_EQ(r.code, c.code);
        // The injected layer errors carry table and key name. The 2005 of mode 9 falls below this
        // bound and its arguments are not compared.
        if (c.code > 10000) {
            EXPECT_EQ(r.args, (Strings{"NAMES", "NAME"}));
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Count("NAMES"), c.count);
        if (c.cleared)
            EXPECT_TRUE(BufferZero("NAMES"));
        else
            EXPECT_EQ(Text("NAMES", "NAME"), c.key);
    }
    EXPECT_EQ(OutstandingBlocks(), 0u);
}

TEST_F(Finds, GreaterAndLessResetTheCurrentListFirst)
{
    Set("NAMES", "ID", "1");
    ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
    Set("NAMES", "ID", "2");
    // Unlike FindListAppend, this form starts from an empty list, although it does leave position
    // and buffer alone.
    EXPECT_TRUE(tdesc_.FindGreaterAppend("NAMES", "ID"));
    EXPECT_EQ(Column("NAMES", "ID"), (Strings{"3", "4"}));   // the record of ID 1 is gone
    EXPECT_EQ(Position("NAMES"), -1);
    EXPECT_EQ(Text("NAMES", "ID"), "2");

    // In key-list mode the key list is reset and the answer goes to the result list.
    Set("NAMES", "ID", "1");
    ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
    tdesc_.BeginKeyList("NAMES");
    Set("NAMES", "ID", "3");
    tdesc_.AppendCurrentToList("NAMES");
    EXPECT_TRUE(tdesc_.FindLessAppend("NAMES", "ID"));
    EXPECT_FALSE(KeyListMode("NAMES"));
    EXPECT_EQ(tdesc_.keyLists[Index("NAMES")].size, 0u);
    // The reset applied to the key list, so the result list kept ID 1 from the find before
    // BeginKeyList. The IDs below 3, which are 1 and 2, were then added behind it.
    EXPECT_EQ(Column("NAMES", "ID"), (Strings{"1", "1", "2"}));

    // The buffer still holds key 3, so the list is 1 and 2, and mode 3 loads the last record.
    EXPECT_TRUE(tdesc_.FindLess("NAMES", "ID", 3));
    EXPECT_EQ(Text("NAMES", "ID"), "2");
}

TEST_F(Finds, GetAllRecKeepsTheRowsThatDiffer)
{
    Set("NAMES", "NAME", "abc");
    EXPECT_TRUE(tdesc_.GetAllRec("NAMES", "NAME", 5));
    // The filter compares by RdzFld rules, which ignore case, so the value abc drops both ABC and
    // abc. A find by the same key in the layer would tell them apart.
    EXPECT_EQ(Column("NAMES", "NAME"), (Strings{"XYZ", "MNO"}));
    EXPECT_EQ(Catch([&] { tdesc_.GetAllRec("NAMES", "", 5); }).code, 2003);

    // Appending: the buffer keeps the last row the layer returned.
    Set("NAMES", "NAME", "XYZ");
    EXPECT_TRUE(tdesc_.GetAllRecAppend("NAMES", "NAME"));
    // XYZ and MNO were in the list already; the three rows that differ from XYZ, namely ABC, abc
    // and MNO, make five.
    EXPECT_EQ(Count("NAMES"), 5);
    EXPECT_EQ(Text("NAMES", "ID"), "4");

    // Every row carries the value: true, with an empty list before its first record.
    Set("NAMES", "CODE", "");
    for (const char* id : {"1", "2", "3", "4"}) {
        Set("NAMES", "ID", id);
        ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
        // FindRec has just loaded the whole row, so only AMOUNT changes when the record is written
        // back.
        Set("NAMES", "AMOUNT", "7");
        ASSERT_TRUE(tdesc_.ModRec("NAMES", true));
    }
    Set("NAMES", "AMOUNT", "7");
    // The answer says that the layer returned rows, not that one of them passed the filter.
    EXPECT_TRUE(tdesc_.GetAllRec("NAMES", "AMOUNT", 0));
    EXPECT_EQ(Count("NAMES"), 0);
    EXPECT_EQ(Position("NAMES"), -1);
    EXPECT_EQ(OutstandingBlocks(), 0u);
}

TEST_F(Finds, EveryFindThatCalledTheLayerLeavesKeyListMode)
{
    struct Case {
        // Also the name of the layer call that gets the fault, so it must match the call the find
        // really makes.
        const char* label;
        std::function<void()> find;
    };
    const std::vector<Case> cases = {
        {"FindRec_20", [&] { tdesc_.FindRec("NAMES"); }},
        {"FindRecNext_20", [&] { tdesc_.FindRecNextAppend("NAMES"); }},
        {"FindList_28", [&] { tdesc_.FindList("NAMES", "NAME", 5); }},
        {"FindListOr_28", [&] { tdesc_.FindListOrAppend("NAMES", "NAME"); }},
        {"FindGreater_28", [&] { tdesc_.FindGreater("NAMES", "ID", 5); }},
        {"GetAllRec_20", [&] { tdesc_.GetAllRec("NAMES", "NAME", 5); }},
        {"FindBetween_32", [&] { tdesc_.FindBetween("NAMES", "ID", 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tdesc_.BeginKeyList("NAMES");
        // The record is appended twice because FindBetween needs two key records; with one it
        // would raise 2039 before reaching the layer and keep the mode.
        tdesc_.AppendCurrentToList("NAMES");
        tdesc_.AppendCurrentToList("NAMES");
        SetFault(c.label, 10001);
        EXPECT_EQ(Catch(c.find).code, 10001);
        SetFault(c.label, 0);
        // An error from the layer ends the mode just as success does. Refusals made before the
        // call, such as an unknown key, leave it on.
        EXPECT_FALSE(KeyListMode("NAMES"));
    }
    EXPECT_EQ(OutstandingBlocks(), 0u);
}

TEST_F(Finds, BlocksAreReleasedOnceAlsoWhenTheFilterRefusesItsField)
{
    // A database address cannot be compared: the filter raises after the layer answered.
    EXPECT_EQ(Catch([&] { desc_.GetAllRec("ITEMS", "ADDR", 5); }).code, 2006);
    EXPECT_EQ(OutstandingBlocks(), 0u);

    // The single-record copy is the description's own, never the layer's to release.
    static int frees;
    frees = 0;
    static RdzFreePtr_4_fn real;
    real = Functions().pfFreePtr;
    ScopedEntry<RdzFreePtr_4_fn> spy(Functions().pfFreePtr, [](void* p) -> int32_t {
        ++frees;
        return real(p);
    });
    Set("NAMES", "ID", "1");
    ASSERT_TRUE(tdesc_.FindRec("NAMES", "ID"));
    Set("NAMES", "ID", "9");
    EXPECT_FALSE(tdesc_.FindRecAppend("NAMES"));
    // One hit and one miss, and no call to the release function for either.
    EXPECT_EQ(frees, 0);
    ASSERT_TRUE(tdesc_.FindList("NAMES", "", 5));
    // A list find does receive a block from the layer and gives it back exactly once.
    EXPECT_EQ(frees, 1);
}

}  // namespace
