// ADD sections on the test store: rows, ids, the path cache and what a broken
// command leaves behind.
#include "DbDescError.h"
#include "PelmoraAdd.h"
#include "PelmoraXml.h"
#include "RawAppright.h"
#include "XmlRaised.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// A dot ends the part before it, so a text that stops at a dot has no further part: "A.." gives
// "A" and "", "." gives one empty part, and "" gives none.
TEST(CommandPath, SplitKeepsEmptyPartsButNoneAfterATrailingDot)
{
    using Parts = std::vector<std::string>;
    const std::pair<const char*, Parts> cases[] = {
        {"", {}},           {"A", {"A"}},          {"A.B", {"A", "B"}},   {".A", {"", "A"}},
        {"A..B", {"A", "", "B"}}, {"A.", {"A"}}, {"A..", {"A", ""}}, {".", {""}},
    };
    for (const auto& [path, parts] : cases)
        EXPECT_EQ(SplitCommandPath(path), parts) << path;
    // An empty path adds no leading dot, so a top-level command is named by its short name alone.
    EXPECT_EQ(FullCommandName("", "X"), "X");
    EXPECT_EQ(FullCommandName("A.B", "X"), "A.B.X");
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A command element with every required attribute; `changes` replace or add
// attributes, and a value of "\x7F" leaves the attribute out.
std::string Command(const std::string& path, const std::string& shortName, const Attrs& changes = {},
                    const std::string& children = "")
{
    // With only enabled (bit 0) and show_in_menu (bit 3) true, the stored flag mask is 1 + 8 = 9,
    // the value most row checks expect. Setting new_segment (bit 2) as well gives 13.
    Attrs attrs = {{"path", path},           {"description", shortName + " text"},
                   {"short_name", shortName}, {"order", "1"},
                   {"enabled", "true"},       {"constant", "false"},
                   {"new_segment", "false"},  {"show_in_menu", "true"},
                   {"show_in_obar", "false"}, {"can_link", "false"},
                   {"is_link", "false"},      {"abstract", "false"}};
    for (const auto& [name, value] : changes) {
        // A name that is not among the defaults, such as module, is appended, so one list can both
        // override and extend.
        auto it = std::find_if(attrs.begin(), attrs.end(), [&](const auto& a) { return a.first == name; });
        if (it != attrs.end())
            it->second = value;
        else
            attrs.emplace_back(name, value);
    }
    std::string s = "<command";
    // Values go in unescaped, so callers must not pass quotes, ampersands or angle brackets.
    for (const auto& [name, value] : attrs)
        if (value != "\x7F")
            s += " " + name + "=\"" + value + "\"";
    return children.empty() ? s + "/>" : s + ">" + children + "</command>";
}

std::string Parameter(const std::string& name, const std::string& value)
{
    return "<parameter name=\"" + name + "\" value=\"" + value + "\"/>";
}

// One call can end in only one exception, so at most one of xml.code and dbCode is non-zero; both
// stay 0 when the section runs through.
struct Outcome {
    std::string out;
    XmlRaised xml;
    int dbCode = 0;
};

class AddSection : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so raw_ can be used there unchecked.
    // The counters are read last, which leaves only the test's own draws in Drawn().
    void SetUp() override
    {
        ASSERT_TRUE(store_.Build()) << store_.failed;
        raw_ = std::make_unique<RawAppright>(store_);
        ASSERT_TRUE(raw_->ready);
        before_ = store_.Counters();
    }

    Outcome Add(const std::string& body, const char* declaration = "<?xml version=\"1.0\"?>")
    {
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before it is loaded. No line break is written, hence the line numbers such as 125 that
        // tests expect belong to the raising source, not to the XML.
        std::string path = store_.dir + "/add.xml";
        std::ofstream(path, std::ios::binary)
            << declaration << "<XRM appname=\"SALES\"><ADD>" << body << "</ADD></XRM>";
        TiXmlDocument doc;
        LoadXmlDocument(doc, path);
        TiXmlNode* section = doc.FirstChild("XRM")->FirstChild("ADD");
        Outcome o;
        BufferConsole out;
        // CatchXml takes KorExceptXML inside and lets the database error pass to the outer
        // handler. The console text is copied after both, so messages printed before a failure are
        // kept.
        try {
            o.xml = CatchXml([&] { AddCommands(&doc, section, &raw_->desc, 7, out); });
        } catch (const DbDescError& e) {
            o.dbCode = e.GetErrorCode();
        }
        o.out = out.text;
        return o;
    }

    int Drawn(const char* counter) { return store_.Counters()[counter] - before_[counter]; }
    // Counter values from before the test; the first id handed out is one higher, so the first new
    // command is C() + 1.
    int C() { return before_["APPRIGHT_COMMANDS"]; }
    int P() { return before_["APPRIGHT_PARAMETERS"]; }
    int M() { return before_["APPRIGHT_MODULENAMES"]; }

    ToolStore store_;
    std::unique_ptr<RawAppright> raw_;
    std::map<std::string, int> before_;
};

// The store starts with six commands and one parameter. MONTHLY hangs under STATS, added just
// before it in the same section, so its parent is c + 1. SAVE names the same module as MONTHLY and
// shares its single row, while an empty module attribute on EXIT stores -1, as a missing one does.
TEST_F(AddSection, InsertsCommandsParametersAndModulesInDocumentOrder)
{
    Outcome o = Add(Command("", "STATS", {{"order", "3"}}) +
                    Command("STATS", "MONTHLY", {{"module", "STATMOD"}, {"new_segment", "true"}},
                            Parameter("PERIOD", "M") + Parameter("FORMAT", "PDF") + Parameter("X", "")) +
                    Command("FILE", "SAVE", {{"module", "STATMOD"}}) +
                    Command("FILE", "EXIT", {{"module", ""}}));
    EXPECT_EQ(o.xml.code, 0) << o.xml.what;
    EXPECT_EQ(o.out,
              "STATS node was append.\nSTATS.MONTHLY node was append.\n"
              "FILE.SAVE node was append.\nFILE.EXIT node was append.\n");
    std::vector<std::string> rows = store_.Rows("COMMANDS");
    ASSERT_EQ(rows.size(), 10u);
    const int c = C(), m = M(), p = P();
    EXPECT_EQ(rows[6], CommandRow(c + 1, 7, 0, "STATS text", "STATS", 3, 9, -1));
    EXPECT_EQ(rows[7], CommandRow(c + 2, 7, c + 1, "MONTHLY text", "MONTHLY", 1, 13, m + 1));
    EXPECT_EQ(rows[8], CommandRow(c + 3, 7, 100, "SAVE text", "SAVE", 1, 9, m + 1));
    EXPECT_EQ(rows[9], CommandRow(c + 4, 7, 100, "EXIT text", "EXIT", 1, 9, -1));
    EXPECT_EQ(store_.Rows("MODULENAMES"),
              (std::vector<std::string>{std::to_string(m + 1) + "\t7\tSTATMOD"}));
    std::vector<std::string> params = store_.Rows("PARAMETERS");
    ASSERT_EQ(params.size(), 4u);
    const std::string id = std::to_string(c + 2);
    EXPECT_EQ(params[1], std::to_string(p + 1) + "\t" + id + "\tPERIOD\tM");
    EXPECT_EQ(params[2], std::to_string(p + 2) + "\t" + id + "\tFORMAT\tPDF");
    EXPECT_EQ(params[3], std::to_string(p + 3) + "\t" + id + "\tX\t");
    EXPECT_EQ(Drawn("APPRIGHT_COMMANDS"), 4);
    EXPECT_EQ(Drawn("APPRIGHT_MODULENAMES"), 1);
}

// OPEN is already stored, and the second TOP repeats the first. Both are reported and skipped
// without an error, and the section goes on with the next command.
TEST_F(AddSection, DuplicatesAreSkippedWithoutParametersOrCacheEntry)
{
    Outcome o = Add(Command("FILE", "OPEN", {{"module", "NEWMOD"}}, Parameter("A", "1") + Parameter("B", "2")) +
                    Command("FILE.OPEN", "X") + Command("", "TOP") + Command("", "TOP"));
    EXPECT_EQ(o.xml.code, 0) << o.xml.what;
    EXPECT_EQ(o.out,
              "Node exist: FILE.OPEN; skipped.\nFILE.OPEN.X node was append.\n"
              "TOP node was append.\nNode exist: TOP; skipped.\n");
    std::vector<std::string> rows = store_.Rows("COMMANDS");
    ASSERT_EQ(rows.size(), 8u);
    // The drawn id of the duplicate stays unused, and X goes under the stored OPEN.
    EXPECT_EQ(rows[6], CommandRow(C() + 2, 7, 101, "X text", "X", 1, 9, -1));
    EXPECT_EQ(store_.Rows("PARAMETERS").size(), 1u);
    EXPECT_EQ(store_.Rows("MODULENAMES").size(), 1u);  // ensured before the insert, and kept
    // Four commands draw four ids although only X and TOP become rows.
    EXPECT_EQ(Drawn("APPRIGHT_COMMANDS"), 4);
    EXPECT_EQ(Drawn("APPRIGHT_PARAMETERS"), 0);
}

TEST_F(AddSection, ABrokenCommandLeavesNothingAndTheOnesBeforeStay)
{
    const std::string part33(33, 'P');
    struct Case {
        std::string second;
        std::string what;  // T<what>, or empty for the database error
        // Where the exception was raised: 125 and 118 go with missing attributes, 167 with missing
        // path nodes.
        int line;
        int dbCode;
    };
    // Comment nodes after the first command are taken as commands, and those among parameters as
    // parameters, so they fail on their first attribute. An existing command still has its
    // parameters checked. A missing path node is named by the part that was not found, so an empty
    // part leaves only " node missing", but "FILE." is reported whole. The last three exceed a
    // column width.
    const Case cases[] = {
        {Command("", "B", {{"order", "\x7F"}}), "order", 125, 0},
        {Command("", "B", {{"path", "\x7F"}}), "path", 125, 0},
        {Command("", "B", {{"short_name", "\x7F"}}), "short_name", 125, 0},
        {Command("", "B", {{"is_link", "\x7F"}}), "is_link", 125, 0},
        {Command("", "B", {{"description", "\x7F"}}), "description", 125, 0},
        {Command("", "B", {{"description_lng", ""}, {"description", "\x7F"}}), "description", 125, 0},
        {"<!--c-->" + Command("", "B"), "path", 118, 0},
        {Command("", "B", {{"module", "NEWMOD"}}, Parameter("A", "1") + "<parameter name=\"B\"/>"), "value", 125, 0},
        {Command("", "B", {}, Parameter("A", "1") + "<!--c-->"), "name", 118, 0},
        {Command("FILE", "OPEN", {}, "<parameter name=\"B\"/>"), "value", 125, 0},
        {Command("FILE.NOPE", "B"), "NOPE node missing", 167, 0},
        {Command("PAYROLL", "B"), "PAYROLL node missing", 167, 0},
        {Command("FILE.", "B"), "FILE. node missing", 167, 0},
        {Command(".X", "B"), " node missing", 167, 0},
        {Command("FILE..X", "B"), " node missing", 167, 0},
        {Command("FILE." + part33, "B"), part33 + " node missing", 167, 0},
        {Command("", "B", {{"module", "NEWMOD"}}, Parameter("A", std::string(256, 'v'))), "", 0, 2040},
        {Command("", std::string(33, 'S'), {{"module", "NEWMOD"}}), "", 0, 2040},
        {Command("", "B", {{"module", std::string(81, 'm')}}), "", 0, 2040},
    };
    int stats = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        auto counters = store_.Counters();
        size_t commands = store_.Rows("COMMANDS").size();
        // All cases share one store, so each round needs a fresh name; a repeated one would be
        // skipped instead of appended.
        std::string name = "S" + std::to_string(++stats);
        Outcome o = Add(Command("", name) + c.second);
        EXPECT_EQ(o.out, name + " node was append.\n");
        EXPECT_EQ(o.dbCode, c.dbCode);
        if (c.dbCode == 0) {
            // Code 753 stands for a node that is missing and 754 for a missing attribute.
            EXPECT_EQ(o.xml.code, c.what.find("node missing") == std::string::npos ? 754 : 753);
            EXPECT_EQ(o.xml.what, TextOf(c.what));
            EXPECT_EQ(o.xml.line, c.line);
        }
        auto after = store_.Counters();
        // Only the good command moves a counter. Ids the broken one may have drawn are given back,
        // and NEWMOD is not kept, unlike with a skipped duplicate, which uses up its id and leaves
        // its module row.
        EXPECT_EQ(after["APPRIGHT_COMMANDS"], counters["APPRIGHT_COMMANDS"] + 1);
        EXPECT_EQ(after["APPRIGHT_PARAMETERS"], counters["APPRIGHT_PARAMETERS"]);
        EXPECT_EQ(after["APPRIGHT_MODULENAMES"], counters["APPRIGHT_MODULENAMES"]);
        EXPECT_EQ(store_.Rows("COMMANDS").size(), commands + 1);
        EXPECT_EQ(store_.Rows("PARAMETERS").size(), 1u);
        EXPECT_EQ(store_.Rows("MODULENAMES").size(), 0u);
    }
}

TEST_F(AddSection, FlagsOrdersAndDescriptions)
{
    const char* flags[] = {"enabled", "constant", "new_segment", "show_in_menu",
                           "show_in_obar", "can_link", "is_link", "abstract"};
    std::string body;
    int n = 0;
    std::vector<int> masks;
    for (int bit = 0; bit < 8; ++bit) {
        for (const char* value : {"true", "True", "1", ""}) {
            Attrs a;
            // All eight flags are given, so the defaults of Command() cannot add bits to the mask
            // under test.
            for (int k = 0; k < 8; ++k)
                a.emplace_back(flags[k], k == bit ? value : "false");
            body += Command("", "F" + std::to_string(++n), a);
            // Only the exact text "true" sets a bit; "True", "1" and "" count as false.
            masks.push_back(std::string(value) == "true" ? 1 << bit : 0);
        }
    }
    // Leading blanks are passed over and the number ends at the first non-digit; text without a
    // number gives 0, and a value too large stops at the highest 32-bit integer.
    const std::pair<const char*, int> orders[] = {{"abc", 0}, {"", 0}, {"12abc", 12}, {" 7", 7},
                                                  {"-3", -3}, {"99999999999", 2147483647}};
    for (const auto& [text, value] : orders)
        body += Command("", "O" + std::to_string(++n), {{"order", text}});
    struct Description {
        Attrs attrs;
        const char* name;
    };
    // A non-empty description_lng wins, and description is then not needed. UTF-8 is converted to
    // single bytes, so C3 A9 becomes E9, which the row text shows as an escape. A lone 80 is not
    // valid UTF-8, so that text gives way to description.
    const Description descriptions[] = {
        {{{"description_lng", "Long"}, {"description", "\x7F"}}, "Long"},
        {{{"description_lng", ""}, {"description", ""}}, ""},
        {{{"description_lng", "\xC3\xA9t\xC3\xA9"}}, "\\xE9t\\xE9"},
        {{{"description", "caf\xC3\xA9"}}, "caf\\xE9"},
        {{{"description_lng", "bad\x80x"}, {"description", "Fallback"}}, "Fallback"},
    };
    for (const Description& d : descriptions)
        body += Command("", "D" + std::to_string(++n), d.attrs);
    // The first command is searched by name, but its later siblings are taken whatever their
    // element is called, so this one is stored too.
    body += "<comand path=\"\" description=\"M\" short_name=\"MISSPELT\" order=\"1\" enabled=\"true\" "
            "constant=\"false\" new_segment=\"false\" show_in_menu=\"true\" show_in_obar=\"false\" "
            "can_link=\"false\" is_link=\"false\" abstract=\"false\"/>";

    Outcome o = Add("<!--before--><item/>" + body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(o.xml.code, 0) << o.xml.what;
    std::vector<std::string> rows = store_.Rows("COMMANDS");
    // 32 flag rows, 6 orders and 5 descriptions make n = 43; with the 6 stored rows and the
    // misspelt element that is 50.
    ASSERT_EQ(rows.size(), 6u + n + 1);
    auto field = [&](size_t row, int column) {
        std::istringstream in(rows[row]);
        std::string f;
        for (int i = 0; i <= column; ++i)
            std::getline(in, f, '\t');
        return f;
    };
    for (size_t i = 0; i < masks.size(); ++i)
        EXPECT_EQ(field(6 + i, 7), std::to_string(masks[i] + 0)) << rows[6 + i];
    // Rows keep document order: flags start at 6, orders at 38, descriptions at 44, and the
    // misspelt element is 49.
    size_t row = 6 + masks.size();
    for (const auto& [text, value] : orders)
        EXPECT_EQ(field(row++, 6), std::to_string(value)) << text;
    for (const Description& d : descriptions)
        EXPECT_EQ(field(row++, 3), d.name);
    EXPECT_EQ(field(row, 4), "MISSPELT");

    // Without a UTF-8 declaration the bytes are stored as they came.
    Add(Command("", "RAW", {{"description", "caf\xC3\xA9"}}));
    EXPECT_NE(store_.Rows("COMMANDS").back().find("\tcaf\\xC3\\xA9\tRAW\t"), std::string::npos);
}

TEST_F(AddSection, ASectionWithoutCommand)
{
    for (const char* body : {"", "<item/>", "<!--command-->x"}) {
        Outcome o = Add(body);
        if (std::string(body) == "<!--command-->x") {
            // A comment whose value is "command" is the first command.
            EXPECT_EQ(o.xml.what, TextOf("path"));
            continue;
        }
        EXPECT_EQ(o.xml.code, 753);
        EXPECT_EQ(o.xml.line, 104);
        EXPECT_EQ(o.xml.what, TextOf("command"));
    }
    // None of the three sections uses up a command id.
    EXPECT_EQ(Drawn("APPRIGHT_COMMANDS"), 0);
}

}  // namespace
