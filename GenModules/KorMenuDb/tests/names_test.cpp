// Command names per language read from COMMANDS and COMMANDNAMES: the
// stored name for "", one language, one command, and every name of the tree.
#include "MenuDbFixture.h"

namespace {

using NameMap = std::map<int, std::string>;
using Names = std::multimap<int, std::pair<std::string, std::string>>;

// The rows are written in SetUp, before a test builds its handler, because the handler reads the
// tables when it opens. Three of the five rows name commands of application 7, and the other two
// must drop out of results read for that application.
class MenuDbNames : public MenuDb {
protected:
    void SetUp() override
    {
        MenuDb::SetUp();
        // A fatal assertion in the base SetUp ends only that function, so this one has to stop by
        // itself before it writes to a store that was not set up.
        if (HasFatalFailure())
            return;
        // 999 is no command of the tree; 150 belongs to application 8.
        AddName(101, "Oeffnen", "DE", 7);
        AddName(102, "Alt", "DE", 7);
        AddName(101, "Open it", "EN", 7);
        AddName(150, "Datei", "DE", 8);
        AddName(999, "Weg", "DE", 7);
    }

    // Stores one row through the second descriptor, readerDesc_, so the handler under test has no
    // part in it. The buffer is cleared first so that only the four fields set here carry values.
    void AddName(int32_t cmdId, const char* name, const char* language, int32_t appId)
    {
        QuietReads quiet;
        RdzTable t(&readerDesc_, "COMMANDNAMES");
        t.ClearRecBuffer();
        t.FieldByName("CMN_CMD_ID").SetLong(cmdId);
        t.FieldByName("CMN_NAME").SetString(name);
        t.FieldByName("NYV_ID").SetString(language);
        t.FieldByName("APP_ID").SetLong(appId);
        t.NewRec();
    }
};

TEST_F(MenuDbNames, TheEmptyLanguageReadsTheStoredNames)
{
    MenuItemDbHandler h(&app_, 7, 42, "DE");
    // The user's load put the language into the tree.
    EXPECT_EQ(h.FindItem(101, false)->cmd_name, "Oeffnen");
    // Command 100 has no DE row, so it keeps its stored name even though the language was applied.
    EXPECT_EQ(h.FindItem(100, false)->cmd_name, "Name of FILE");
    NameMap names;
    EXPECT_TRUE(h.GetLanguageNames(names, ""));
    NameMap stored;
    // The loop can use short_name because it equals the stored text for these ids. 105 is added by
    // hand: its stored LNK%FILES% is split in the tree, and short_name alone would give only LNK.
    for (int id : {100, 101, 102, 103, 104})
        stored[id] = SeedName(h.FindItem(id, false)->short_name);
    stored[105] = SeedName("LNK%FILES%");
    EXPECT_EQ(names, stored);
}

TEST_F(MenuDbNames, ALanguageGivesTheTreesCommandsThatHaveIt)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    // The entry for 102 is already there and wins over its DE row "Alt". 999 and 150 are not in
    // this tree, so 101 is the one name added.
    NameMap names{{102, "kept"}};
    EXPECT_TRUE(h.GetLanguageNames(names, "DE"));
    EXPECT_EQ(names, (NameMap{{101, "Oeffnen"}, {102, "kept"}}));
    names.clear();
    EXPECT_FALSE(h.GetLanguageNames(names, "FR"));
    EXPECT_TRUE(names.empty());

    Names all;
    EXPECT_TRUE(h.LoadCommandNames(all));
    // Multimaps compare element by element, so the order under one key counts: for 101, DE has to
    // come before EN.
    EXPECT_EQ(all, (Names{{101, {"DE", "Oeffnen"}}, {101, {"EN", "Open it"}}, {102, {"DE", "Alt"}}}));
}

TEST_F(MenuDbNames, TheNamesOfOneCommand)
{
    MenuItemDbHandler h(&app_, 7, -1, "");
    std::map<std::string, std::string> names;
    EXPECT_TRUE(h.GetCommandNames(names, 101));
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {"", "Name of OPEN"}, {"DE", "Oeffnen"}, {"EN", "Open it"}}));
    // 103 has no language rows, so its stored name is all there is to add. The call still answers
    // true when the "" entry exists already and is left as it is.
    names = {{"", "kept"}};
    EXPECT_TRUE(h.GetCommandNames(names, 103));
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"", "kept"}}));
    names.clear();
    EXPECT_TRUE(h.GetCommandNames(names, 103));
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"", "Name of SUB"}}));
    // Rows of every application are taken.
    names.clear();
    EXPECT_TRUE(h.GetCommandNames(names, 150));
    EXPECT_EQ(names.at("DE"), "Datei");
    names.clear();
    EXPECT_FALSE(h.GetCommandNames(names, 4711));
}

TEST_F(MenuDbNames, AnEmptyTreeHasNoNames)
{
    // Application 9 has no commands. LoadCommandNames empties the map it is given even when it
    // answers false, so the stale entry must be gone.
    MenuItemDbHandler h(&app_, 9, -1, "");
    Names all{{1, {"XX", "stale"}}};
    EXPECT_FALSE(h.LoadCommandNames(all));
    EXPECT_TRUE(all.empty());
    NameMap names;
    EXPECT_FALSE(h.GetLanguageNames(names, "DE"));
}

// COMMANDNAMES whose key lets one command have two names in one language.
class MenuDbNamesTwice : public MenuDbNames {
protected:
    // The two texts differ only in the kind letter, u against d. With the shipped key the second
    // DE row for 101 could not be stored beside the first.
    void EditSchema(SchemaText& schema, SchemaText&) override
    {
        schema.Replace("COMMANDNAMES", "name=\"CMN_PK\"  kind=\"u\"", "name=\"CMN_PK\"  kind=\"d\"");
    }
};

TEST_F(MenuDbNamesTwice, BothNamesOfOneLanguageAreKept)
{
    AddName(101, "Auf", "DE", 7);
    MenuItemDbHandler h(&app_, 7, -1, "");
    Names all;
    EXPECT_TRUE(h.LoadCommandNames(all));
    auto [from, to] = all.equal_range(101);
    // The order of the two DE names is not part of the rule, so they are compared as a multiset.
    std::multiset<std::string> de;
    for (auto it = from; it != to; ++it)
        if (it->second.first == "DE")
            de.insert(it->second.second);
    EXPECT_EQ(de, (std::multiset<std::string>{"Auf", "Oeffnen"}));
    // Four are the three seeded names of this tree, 101 twice and 102 once, plus "Auf".
    EXPECT_EQ(all.size(), 4u);
}

using MenuDbNamesNoAppId = MenuDbOf<Variant::NoAppId>;
// The handler is opened for application 7, yet the name of command 150 from application 8 counts,
// since there is no application column to select by.
TEST_F(MenuDbNamesNoAppId, WithoutApplicationsEveryRowOfTheLanguageCounts)
{
    {
        QuietReads quiet;
        RdzTable t(&readerDesc_, "COMMANDNAMES");
        t.ClearRecBuffer();
        t.FieldByName("CMN_CMD_ID").SetLong(150);
        t.FieldByName("CMN_NAME").SetString("Datei");
        t.FieldByName("NYV_ID").SetString("DE");
        t.FieldByName("APP_ID").SetLong(8);
        t.NewRec();
    }
    MenuItemDbHandler h(&app_, 7, -1, "");
    NameMap names;
    EXPECT_TRUE(h.GetLanguageNames(names, "DE"));
    EXPECT_EQ(names, (NameMap{{150, "Datei"}}));
    names.clear();
    EXPECT_TRUE(h.GetLanguageNames(names, ""));
    // Eight stored names are the six commands 100 to 105 and the two of application 8, 150 and
    // 151.
    EXPECT_EQ(names.size(), 8u);
}

}  // namespace
