/*
 * Drives RdzTable and RdzFld through the fixture's tdesc_ and checks names, field maps, keys,
 * lists, inserts and export. Values travel through a record buffer that tables of the same name
 * share: a test sets a key field, calls a find, and reads the row back from the same fields.
 * Errors are caught with Catch and compared by code, source line and arguments, so two raises with
 * the same code can still be told apart. Renames belong to one RdzTable object and change only the
 * visible names, never the names in the structure.
 */
#include "TablesFixture.h"

#include "RdzTable.h"

#include <sstream>

namespace {

using Strings = std::vector<std::string>;
// Expected line numbers below are positions in this source unless a test names another one. Moving
// a raise there means changing the number here.
const char kTableSource[] = "GenModules/KorCliStl/RdzTable";

using Tables = TablesFixture;

TEST_F(Tables, ALowerCaseNameGivesAnUpperCaseTableAndKeepsItsCaseInTheCounterName)
{
    RdzTable t(&tdesc_, "names");
    EXPECT_STREQ(t.GetTableName(), "NAMES");
    // The counter name is put together from the database, the name as it was given and a suffix.
    // Counter names are matched byte for byte, so the case used to open a table decides which
    // counter it draws from.
    EXPECT_EQ(t.GetNextIdName(), "TDB_names_NextID");
    EXPECT_EQ(t.GetQualifiedName(), "TDB.NAMES");
    EXPECT_EQ(t.GetFieldCount(), 4u);
    EXPECT_TRUE(t.HasField("name", false));
    EXPECT_EQ(t.FieldByName("name").AsString(), "");

    Raised r = Catch([&] { RdzTable bad(&tdesc_, "nope"); });
    EXPECT_EQ(r.code, 2002);
    EXPECT_EQ(r.line, 93);
    EXPECT_EQ(r.file, kTableSource);
    // The argument keeps the case the caller wrote, although the lookup itself ignores case.
    EXPECT_EQ(r.args, (Strings{"TDB", "nope"}));
}

TEST_F(Tables, Renames)
{
    RdzTable t(&tdesc_, "NAMES");
    // The new name comes first and the present one second; swapping them makes the call look for a
    // field that does not exist yet.
    EXPECT_TRUE(t.RenameField("name2", "name"));
    t.FieldByName("NaMe2").SetString("via new name");
    // Text reads the buffer by the structure's name, which shows that the rename left the stored
    // column alone.
    EXPECT_EQ(Text("NAMES", "NAME"), "via new name");
    Raised r = Catch([&] { t.FieldByName("NAME"); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.line, 142);
    EXPECT_EQ(r.args, (Strings{"NAMES", "NAME"}));
    // The const form finds the same field and raises on a line of its own.
    const RdzTable& constant = t;
    // Addresses are compared, not values: both forms must lead to the same field object.
    EXPECT_EQ(&constant.FieldByNameConst("name2"), &t.FieldByName("NAME2"));
    r = Catch([&] { constant.FieldByNameConst("Name"); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.line, 159);
    EXPECT_EQ(r.args, (Strings{"NAMES", "NAME"}));
    // The lookup goes from the structure's name to the visible one. With false, an unknown name
    // gives an empty text.
    EXPECT_EQ(t.GetCurrentFieldName("name", true), "NAME2");
    EXPECT_EQ(t.GetCurrentFieldName("nothing", false), "");
    KoMap<std::string, std::string> map;
    t.GetFieldNameMap(map);
    EXPECT_EQ(map.Get("NAME"), "NAME2");
    EXPECT_EQ(map.Get("CODE"), "CODE");

    // Equal names are answered with true before the field is looked for, so even the unknown X
    // passes and no field is created.
    EXPECT_TRUE(t.RenameField("X", "X"));
    EXPECT_FALSE(t.HasField("X", false));
    // CODE is already visible, so it cannot be taken as a new name; the argument is the refused
    // new name.
    r = Catch([&] { t.RenameField("CODE", "NAME2"); });
    EXPECT_EQ(r.code, 2015);
    EXPECT_EQ(r.line, 913);
    EXPECT_EQ(r.args, Strings{"CODE"});
    // NAME is no longer visible after the first rename, so it cannot serve as the present name;
    // this time the argument is that present name.
    r = Catch([&] { t.RenameField("N3", "NAME"); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.line, 917);
    EXPECT_EQ(r.args, Strings{"NAME"});
    // A renamed name renamed again still reaches its field.
    EXPECT_TRUE(t.RenameField("N4", "NAME2"));
    EXPECT_EQ(t.FieldByName("n4").AsString(), "via new name");
    // Each pair is new name, then present name, as in RenameField.
    EXPECT_TRUE(t.RenameFields({{"C2", "CODE"}, {"A2", "AMOUNT"}}));
    EXPECT_TRUE(t.HasField("A2", false));
    // With true the structure's names are searched, so AMOUNT is still found although it is now
    // visible as A2.
    EXPECT_TRUE(t.HasField("AMOUNT", true));

    r = Catch([&] { t.FieldByIndex(-1); });
    EXPECT_EQ(r.line, 170);
    EXPECT_EQ(r.args, (Strings{"NAMES", "-1"}));
    // Four fields have the indexes 0 to 3, so 4 is the first one out of range.
    r = Catch([&] { t.FieldByIndex(4); });
    EXPECT_EQ(r.args, (Strings{"NAMES", "4"}));
    const RdzTable& c = t;
    EXPECT_EQ(Catch([&] { c.FieldByIndex(4); }).line, 186);
}

// A name that was looked up once must not keep giving its old answer after a rename, a copy or a
// rebuild. Each lookup made ahead of a change is there to provoke such a stale answer.
TEST_F(Tables, ANameFoundBeforeAChangeFollowsTheChange)
{
    RdzTable t(&tdesc_, "NAMES");
    RdzFld* before = &t.FieldByName("name");
    EXPECT_TRUE(t.RenameField("N2", "NAME"));
    EXPECT_EQ(Catch([&] { t.FieldByName("name"); }).line, 142);
    EXPECT_EQ(Catch([&] { static_cast<const RdzTable&>(t).FieldByNameConst("name"); }).line, 159);
    // A rename keeps the field object, so a pointer taken earlier still refers to the field under
    // its new name.
    EXPECT_EQ(&t.FieldByName("n2"), before);
    // A copy answers with its own fields, also for names the source found.
    RdzTable copy = t;
    RdzTable assigned;
    assigned = t;
    for (RdzTable* other : {&copy, &assigned}) {
        RdzFld& f = other->FieldByName("n2");
        // The copies carry the rename over but own separate field objects; a pointer into the
        // source does not lead to a copy's field.
        EXPECT_NE(&f, before);
        EXPECT_STREQ(f.GetFieldName(), "NAME");
    }
    // Rebuilt fields are new fields.
    t.SetFieldNames({"ID", "NAME"});
    EXPECT_STREQ(t.FieldByName("name").GetFieldName(), "NAME");
    EXPECT_EQ(Catch([&] { t.FieldByName("n2"); }).line, 142);
    // Looks up ID first, so that the copy below has an earlier answer to replace: ID becomes KEY
    // and must no longer be found.
    t.FieldByName("id");
    RdzTable other(&tdesc_, "NAMES");
    EXPECT_TRUE(other.RenameField("KEY", "ID"));
    t.CopyFieldsFrom(other);
    EXPECT_STREQ(t.FieldByName("key").GetFieldName(), "ID");
    EXPECT_EQ(Catch([&] { t.FieldByName("id"); }).line, 142);
}

// FieldByIndex counts in the order of the structure, GetFieldIndex in the sorted order of the
// names. NAME is 1 in the first and 3 in the second, so an index from one must not be handed to
// the other.
TEST_F(Tables, PositionsByIndexAndByNameCountDifferently)
{
    RdzTable t(&tdesc_, "NAMES");   // ID, NAME, CODE, AMOUNT
    EXPECT_STREQ(t.FieldByIndex(1).GetFieldName(), "NAME");
    EXPECT_EQ(t.GetFieldIndex("name"), 3);   // AMOUNT, CODE, ID, NAME
    EXPECT_EQ(t.GetFieldIndex("amount"), 0);
    Raised r = Catch([&] { t.GetFieldIndex("nope"); });
    EXPECT_EQ(r.line, 1031);
    EXPECT_EQ(r.args, Strings{"NOPE"});
}

// Field objects are separate for each table object, but they are bound to one record buffer.
// Writing through a copy therefore changes what the source reads, and the other way round.
TEST_F(Tables, ACopySharesTheRecordBuffer)
{
    RdzTable t(&tdesc_, "NAMES");
    RdzTable copy = t;
    copy.FieldByName("CODE").SetString("shared");
    EXPECT_EQ(t.FieldByName("CODE").AsString(), "shared");
    RdzTable assigned;
    assigned = t;
    assigned.FieldByName("ID").SetLong(42);
    EXPECT_EQ(t.FieldByName("ID").AsLong(), 42);
}

// A table built without a description has nothing to work on, and each operation reports that on a
// line of its own. The table pins those lines, so a failure shows which operation answered from
// the wrong place.
TEST_F(Tables, ADefaultTableRaises2011AtTheLineOfTheOperation)
{
    RdzTable t;
    std::string holder;
    struct Case {
        int32_t line;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {207, [&] { t.Move(0, 99); }},
        {255, [&] { t.FindRec("KEY", 5); }},
        {262, [&] { t.FindRec(0); }},
        {290, [&] { t.FindList("", 5); }},
        {374, [&] { t.NextInList(); }},
        {441, [&] { t.NewRec(); }},
        {448, [&] { t.ModRec(false); }},
        {455, [&] { t.DelRec(false); }},
        {588, [&] { t.ClearRecBuffer(); }},
        {883, [&] { t.GetNextId(); }},
        {890, [&] { t.GetCount(); }},
        {221, [&] { t.GetCurrentKeyName(); }},
        {214, [&] { t.DefineKey("K"); }},
        {469, [&] { t.AppendCurrentToList(); }},
        {623, [&] { t.GetDbName(); }},
        {646, [&] { t.LockRecord(1, holder); }},
        {681, [&] {
             std::vector<FieldDesc> d;
             t.GetFieldDescs(d);
         }},
        {695, [&] { t.BeginTransaction("T", false); }},
        {702, [&] { t.EndTransaction(true); }},
        {1050, [&] { t.CreateBookmark("B"); }},
        {1104, [&] { t.CreateCursor("C", ""); }},
        {413, [&] { t.Aggregate("F", 0); }},
        {758, [&] { t.SortList("F", false, 1); }},
        {397, [&] { t.FindInList("F", "v", 0); }},
    };
    for (const Case& c : cases) {
        Raised r = Catch(c.call);
        EXPECT_EQ(r.code, 2011) << c.line;
        EXPECT_EQ(r.line, c.line);
        EXPECT_EQ(r.file, kTableSource);
        EXPECT_TRUE(r.args.empty());
    }
    // MoveCursor answers with its own code even on a default table, so it stands outside the list.
    Raised r = Catch([&] { t.MoveCursor("C", 2); });
    EXPECT_EQ(r.code, 2037);
    EXPECT_EQ(r.line, 1129);
    // The second round shows that the first raise changed nothing: the same error comes again.
    for (int i = 0; i < 2; ++i) {
        r = Catch([&] { t.Unsupported(); });
        EXPECT_EQ(r.code, 10038);
        EXPECT_EQ(r.line, 966);
        EXPECT_TRUE(r.args.empty());
    }
}

TEST_F(Tables, KeysAreTranslatedThroughTheVisibleNames)
{
    RdzTable t(&tdesc_, "NAMES");
    // FindRec takes the key's value from the buffer, so the field is set first; ID 3 then brings
    // in the row named XYZ.
    t.FieldByName("id").SetLong(3);
    EXPECT_TRUE(t.FindRec("id", 5));
    EXPECT_EQ(t.FieldByName("NAME").AsString(), "XYZ");
    Raised r = Catch([&] { t.FindRec("nope", 5); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.args, (Strings{"NAMES", "nope"}));   // passed on as given

    // After the rename the key on NAME is reached and reported as KEYNAME, while the search still
    // runs on the stored column.
    ASSERT_TRUE(t.RenameField("KEYNAME", "NAME"));
    t.DefineKey("keyname");
    EXPECT_EQ(t.GetCurrentKeyName(), "KEYNAME");
    t.FieldByName("KEYNAME").SetString("MNO");
    // Without a key name FindRec uses the key defined last, here with the value MNO, and lands on
    // the row with ID 4.
    EXPECT_TRUE(t.FindRec(0));
    EXPECT_EQ(t.FieldByName("ID").AsLong(), 4);

    // An empty key name puts the whole table into the list, which gives the four seeded rows.
    EXPECT_TRUE(t.FindList("", 5));
    EXPECT_EQ(t.GetListCount(), 4);
    EXPECT_FALSE(t.IsListEmpty());
    EXPECT_EQ(t.Aggregate("amount", 1), "21");
    r = Catch([&] { t.Aggregate("name", 1); });
    // The field name goes through the ordinary lookup, so the hidden NAME is refused on the same
    // line as in FieldByName.
    EXPECT_EQ(r.line, 142);
    EXPECT_EQ(r.args, (Strings{"NAMES", "NAME"}));
    t.ResetList();
    EXPECT_TRUE(t.IsListEmpty());
    EXPECT_EQ(t.GetListCount(), 0);

    EXPECT_TRUE(t.IsUniqueKey("id"));
    EXPECT_FALSE(t.IsUniqueKey(""));
    RdzTable pairs(&tdesc_, "PAIRS");
    ASSERT_TRUE(pairs.RenameField("FIRST", "A"));
    std::vector<std::string> parts;
    pairs.GetKeyComponents("ab", parts);
    // The components come back under their visible names, FIRST standing for A, and not in the
    // order the key's name suggests.
    EXPECT_EQ(parts, (Strings{"B", "FIRST"}));
    // This call takes the structure's names: "a" still works although A is visible only as FIRST.
    EXPECT_STREQ(pairs.FindKeyByFields({"a", "b"}), "AB");
}

TEST_F(Tables, InsertsWithTheTablesCounterAndFinds)
{
    RdzTable t(&tdesc_, "NAMES");
    // A counter of its own starts at 1, so the three rows get the IDs 101, 102 and 103.
    t.SetNextIdName("TDB_NAMES_TEST");
    for (int i = 0; i < 3; ++i) {
        t.ClearRecBuffer();
        t.FieldByName("ID").SetLong(100 + t.GetNextId());
        t.FieldByName("NAME").SetString("row");
        t.NewRec();
    }
    // Four seeded rows and three new ones.
    EXPECT_EQ(t.GetCount(), 7);
    t.FieldByName("NAME").SetString("row");
    EXPECT_TRUE(t.FindList("name", 5));
    std::vector<int32_t> ids;
    // Each step loads the next row of the list into the buffer, and the ID is read from there.
    while (t.NextInList())
        ids.push_back(t.FieldByName("ID").AsLong());
    EXPECT_EQ(ids, (std::vector<int32_t>{101, 102, 103}));
    // The row to delete is picked by the defined key and the value in the buffer, so both are set
    // before DelRec; 7 rows become 6.
    t.FieldByName("ID").SetLong(102);
    t.DefineKey("ID");
    EXPECT_TRUE(t.DelRec(true));
    EXPECT_EQ(t.GetCount(), 6);

    std::string holder;
    EXPECT_TRUE(t.LockRecord(5, holder));
    EXPECT_TRUE(t.UnlockRecord(5));
    EXPECT_TRUE(t.BeginTransaction("T", false));
    t.EndTransaction(false);
}

TEST_F(Tables, ExportWritesOneInsertPerRecordOfTheList)
{
    RdzTable t(&tdesc_, "items");
    std::ostringstream empty;
    // No list has been built yet, so nothing but the closing commit is written.
    t.ExportSql(empty, false);
    EXPECT_EQ(empty.str(), "commit;\n");

    t.FieldByName("CODE").SetString("O'Brien");
    t.FieldByName("QTY").SetLong(7);
    // A character field is exported as two hexadecimal digits: 'Y' is 0x59 and gives 59, and the
    // cleared field of the second row gives 00. The quote in O'Brien is doubled so that the SQL
    // text stays valid.
    t.FieldByName("FLAG").SetChar('Y');
    t.NewRec();
    t.ClearRecBuffer();
    t.FieldByName("CODE").SetString("Plain");
    t.FieldByName("QTY").SetLong(-3);
    t.NewRec();
    ASSERT_TRUE(t.FindList("", 5));
    std::ostringstream out;
    t.ExportSql(out, false);
    EXPECT_EQ(out.str(),
              "insert into TDB.ITEMS(CODE,QTY,FLAG)\n\tvalues('O''Brien', 7, 59);\n"
              "insert into TDB.ITEMS(CODE,QTY,FLAG)\n\tvalues('Plain', -3, 00);\n"
              "commit;\n");

    t.DefineKey("CODE");
    std::ostringstream whole;
    // With true the output equals that of the list, because the list held both rows.
    t.ExportSql(whole, true);
    EXPECT_EQ(whole.str(), out.str());
}

TEST_F(Tables, FieldsBuiltFromATableAndRewritingTheRecordThroughAField)
{
    RdzTable t(&tdesc_, "NAMES");
    // This field is bound to the table's buffer: it sees what a find loads, and its ModRec
    // rewrites the current record.
    RdzFld code(t, "CODE");
    Raised r = Catch([&] { RdzFld bad(t, "NOPE"); });
    EXPECT_EQ(r.code, 2003);
    EXPECT_EQ(r.line, 92);
    EXPECT_EQ(r.file, "GenModules/KorCliStl/RdzFld");

    t.FieldByName("ID").SetLong(2);
    ASSERT_TRUE(t.FindRec("ID", 0));
    code.SetString("by field");
    EXPECT_TRUE(code.ModRec());
    t.FieldByName("ID").SetLong(99);
    EXPECT_FALSE(code.ModRec());   // a missing record answers false
    t.FieldByName("ID").SetLong(2);
    ASSERT_TRUE(t.FindRec(0));
    EXPECT_EQ(code.AsString(), "by field");
    // The last argument detaches the field from the buffer. It has no record to rewrite, so ModRec
    // raises instead of answering false.
    RdzFld detached(t, "CODE", true);
    r = Catch([&] { detached.ModRec(); });
    EXPECT_EQ(r.code, 2010);
    EXPECT_EQ(r.line, 139);
}

TEST_F(Tables, FieldMapsRebuilt)
{
    RdzTable t(&tdesc_, "NAMES");
    ASSERT_TRUE(t.RenameField("N2", "NAME"));
    // The map is rebuilt from the structure's names, which drops the rename along with the fields
    // not listed.
    t.SetFieldNames({"ID", "CODE"});
    EXPECT_EQ(t.GetFieldCount(), 2u);
    EXPECT_FALSE(t.HasField("N2", false));
    EXPECT_EQ(Catch([&] { t.SetFieldNames({"ID", "NOPE"}); }).code, 2003);

    RdzTable other(&tdesc_, "NAMES");
    ASSERT_TRUE(other.RenameField("N2", "NAME"));
    other.AddField(RdzFld("NAMES", "extra", 'l', 4, false));
    // The new name is compared with the visible names without regard to case, so n2 collides with
    // N2.
    Raised r = Catch([&] { other.AddField(RdzFld("NAMES", "n2", 'l', 4, false)); });
    EXPECT_EQ(r.line, 974);
    EXPECT_EQ(r.args, Strings{"n2"});
    EXPECT_EQ(Catch([&] { other.AddField(RdzFld()); }).line, 977);
    other.FieldByName("extra").SetLong(5);

    t.CopyFieldsFrom(other);
    // The copy replaces the two fields of t with the four of the structure and the added one.
    EXPECT_EQ(t.GetFieldCount(), 5u);
    EXPECT_TRUE(t.HasField("N2", false));
    EXPECT_TRUE(t.FieldByName("EXTRA").IsDetached());
    EXPECT_EQ(t.FieldByName("EXTRA").AsLong(), 0);   // values are not copied
    // Bound fields stay bound when copied, so this write reaches the shared buffer, while the
    // added field keeps storage of its own.
    t.FieldByName("N2").SetString("bound");
    EXPECT_EQ(Text("NAMES", "NAME"), "bound");
    EXPECT_TRUE(t.IsFieldMapBuilt());
    EXPECT_FALSE(RdzTable().IsFieldMapBuilt());
}

}  // namespace
