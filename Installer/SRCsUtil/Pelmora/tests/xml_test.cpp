// Loading the input document with its guards, and reading nodes and attributes.
#include "PelmoraXml.h"
#include "XmlRaised.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Gives each test a new directory under /tmp, removed afterwards with all that was written into
// it.
class XmlFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the six X, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/pelmora-xml-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The stream is closed by the end of its statement, so the returned path can be loaded at
    // once. Writing the same name again replaces the contents.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
};

// Without closed the elements are left open, which gives a text that is both deep and unfinished.
std::string Nested(int levels, bool closed)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += "<a>";
    if (closed)
        for (int i = 0; i < levels; ++i)
            s += "</a>";
    return s;
}

TEST_F(XmlFiles, RefusedFilesGiveTheFileNameAtTheLoadingLine)
{
    std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* addText;  // null: the parser's own description
    };
    // The limit is 256 levels: in 257.xml the XRM around 256 nested elements makes one too many.
    // The FIFO would block a plain open, so its type has to be looked at first.
    const Case cases[] = {
        {dir_ + "/nofile.xml", "Failed to open file"},
        {dir_, "not a regular file"},
        {fifo, "not a regular file"},
        {Write("deep.xml", Nested(40000, true)), "element nesting deeper than 256"},
        {Write("open.xml", Nested(40000, false)), "element nesting deeper than 256"},
        {Write("257.xml", "<XRM>" + Nested(256, true) + "</XRM>"), "element nesting deeper than 256"},
        {Write("unclosed.xml", "<XRM appname=\"SALES\"><ADD>"), nullptr},
        {Write("empty.xml", ""), "Error document empty."},
        {Write("blank.xml", "  \n "), "Error document empty."},
        {Write("text.xml", "hello <XRM/>"), "Error document empty."},
        {Write("dup.xml", "<XRM appname=\"A\" appname=\"B\"/>"), "Error parsing Element."},
        {Write("lead.xml", "<?xml version=\"1.0\"?><XRM><a\xF0"), nullptr},
        {Write("crlf.xml", [] {
             // A lead byte takes the LF and the '<' after it once CR LF is one LF.
             std::string s = "<?xml><c>";
             // Each round leaves one open P, because the lead byte swallows the line feed and the
             // first "<" and the second "<" starts the tag. With the c in front that makes 257
             // levels.
             for (int i = 0; i < 256; ++i)
                 s += "\xEA\r\n<<P>";
             return s;
         }()),
         "element nesting deeper than 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TiXmlDocument doc;
        XmlRaised r = CatchXml([&] { LoadXmlDocument(doc, c.path); });
        EXPECT_EQ(r.code, 750);
        EXPECT_EQ(r.line, 285);
        EXPECT_EQ(r.file, "Installer\\SRCsUtil\\Pelmora\\Pelmora");
        // The message names the file whatever went wrong; the cause is found in addText alone.
        EXPECT_EQ(r.what, TextOf(c.path));
        if (c.addText)
            EXPECT_EQ(r.addText, c.addText);
        else
            EXPECT_FALSE(r.addText.empty());
    }
}

TEST_F(XmlFiles, AcceptedFilesKeepTheParsersRowsAndColumns)
{
    TiXmlDocument deep;
    // The deepest nesting still accepted, one level below 257.xml above.
    EXPECT_NO_THROW(LoadXmlDocument(deep, Write("256.xml", Nested(256, true))));

    // Tabs, CR LF and a lone CR as the parser counts them on its own.
    std::string bytes = "<?xml version=\"1.0\"?>\r\n<XRM>\r\t<B/>\r\n\t\t<!--c-->\n  text</XRM>";
    std::string path = Write("pos.xml", bytes);
    // Loads the same file twice, once with the guards and once with the parser alone, and walks
    // both trees in step. Messages to the user quote these positions, so the guards must not shift
    // them.
    TiXmlDocument mine, theirs;
    LoadXmlDocument(mine, path);
    ASSERT_TRUE(theirs.LoadFile(path.c_str()));
    TiXmlNode* a = mine.FirstChild("XRM")->FirstChild();
    TiXmlNode* b = theirs.FirstChild("XRM")->FirstChild();
    int seen = 0;
    for (; a && b; a = a->NextSibling(), b = b->NextSibling(), ++seen) {
        EXPECT_EQ(a->ValueStr(), b->ValueStr());
        EXPECT_EQ(a->Row(), b->Row());
        EXPECT_EQ(a->Column(), b->Column());
    }
    // B, the comment and the text. The count and the check for null after it catch a loop that
    // ended early because one tree was shorter.
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(a, nullptr);
    TiXmlNode* first = mine.FirstChild("XRM")->FirstChild();
    // The CR LF ends row 1 and the lone CR ends row 2, so B is on row 3, where the tab before it
    // moves the column from 1 to 5.
    EXPECT_EQ(first->Row(), 3);
    EXPECT_EQ(first->Column(), 5);
}

TEST(DepthScan, CountsOnlyWhatOpensAnElement)
{
    struct Case {
        const char* text;
        size_t depth;
    };
    // The depth is the largest number of elements open at one time: with b closed before c opens,
    // a, c and d make 3. An empty element counts while it is read, a stray closing tag does not
    // push the count below zero, and a tag cut off by the end of the text still counts. A ">"
    // inside a quoted value does not end its tag.
    const Case cases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a><b/></a>", 2},
        {"<a><b></b><c><d/></c></a>", 3},
        {"<a><!-- <b><c> --></a>", 1},
        {"<a><![CDATA[<b><c>]]></a>", 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE x><a><?pi <b>?></a>", 1},
        {"<a x=\"/>\" y = '<b>'><c/></a>", 2},
        {"</a></a><a><b>", 2},
        {"<a><b", 2},
        {"<a x=\"never closed", 1},
        {"<a/ ><b>", 2},
        {"<?xml version=\"</a>\"?><a><a>", 2},
        {"<?XML encoding='</a>'><a><a>", 2},
        {"<a><?xml foo=\"x><a><a>\"?>", 3},
        {"<a x=\v\"</a>\"><a>", 2},
        {"<a x=\xEF\xBB\xBF'</a>'><a>", 2},
        {"<a>x\xCF<!--<a>-->", 2},          // a UTF-8 lead byte takes the '<' along
        {"<a x='\xCF'</a>'><a>", 2},
        {"<\x02x v=\"0><a><b>", 2},            // no element: it ends at the first '>'
        {"< a><1b><_c>", 1},
        {"<a>&#<#;<b>", 2},                     // a reference runs to its ';'
        {"<a x=\"&#x\"x;\"><b>", 2},
        {"<a>&#<b>;<c>", 3},                    // not one: the tags count
        {"<?xml version=\"1\xE3\"?><a>\xCF<!--<b>-->", 2},  // the declaration is read as bytes
        {"<?xml ?><a>\xCF<!--\xC0<b>-->", 2},                // 0xC0 and 0xC1 go alone
        {"\xEF\xBB\xBF<?xml ?><a>\xCF<!--\xC1<b>-->", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanElementDepth(c.text, std::strlen(c.text)), c.depth) << c.text;
}

TEST(DepthScan, LongRunsOfReferencesTheParserWouldNotTake)
{
    // Each '&' of such a run once searched the rest of the text for its ';',
    // so a file of a few hundred kilobytes kept the tool busy for minutes.
    const size_t n = 700000;
    struct Case {
        std::string text;
        size_t depth;
    };
    std::string run;
    // Makes about 2.1 million bytes, none of them a ";".
    for (size_t i = 0; i < n; ++i)
        run += "&#1";
    std::string letters;
    for (size_t i = 0; i < n; ++i)
        letters += "&#a";
    std::string hex;
    for (size_t i = 0; i < n; ++i)
        hex += "&#xg";
    // In the first three texts the references are not taken and the tags behind them must still be
    // counted, even where a ";" comes in the end.
    const Case cases[] = {
        {"<a>" + run + "<b><c>", 3},
        {"<a>" + letters + ";<b><c>", 3},
        {"<a x=\"" + hex + ";\"><b>", 2},
        {"<a>" + run + ";<b>", 2},  // one reference, taken whole from the first '&'
    };
    for (const Case& c : cases) {
        std::string text = ParserText(c.text);
        // The message shows just the first 40 characters, as a failure would otherwise print
        // megabytes.
        EXPECT_EQ(ScanElementDepth(text.data(), text.size()), c.depth) << c.text.substr(0, 40);
    }
}

TEST_F(XmlFiles, ChildNodesAttributesAndTheUtf8Rule)
{
    TiXmlDocument doc;
    LoadXmlDocument(doc, Write("a.xml", "<!--XRM--><XRM appname=\"\" Path=\"x\"><ADD/>t</XRM>"));
    // The comment comes first and its value is "XRM", so it is returned in place of the element;
    // the element is then its next sibling.
    TiXmlNode* comment = GetChildNode(&doc, "XRM", true);
    EXPECT_NE(comment->ToComment(), nullptr);
    TiXmlNode* root = comment->NextSibling();
    // The last argument says whether the node is required: a missing one gives null here and
    // raises 753 below.
    EXPECT_EQ(GetChildNode(root, "DROP", false), nullptr);
    XmlRaised r = CatchXml([&] { GetChildNode(root, "command", true); });
    EXPECT_EQ(r.code, 753);
    EXPECT_EQ(r.line, 104);
    EXPECT_EQ(r.what, TextOf("command"));

    // An attribute that is present but empty satisfies even a required read. Names are compared
    // with case, so "Path" does not answer for "path".
    EXPECT_EQ(GetNodeAttribute(root, "appname", true), "");
    EXPECT_EQ(GetNodeAttribute(root, "path", false), "");
    r = CatchXml([&] { GetNodeAttribute(root, "path", true); });
    EXPECT_EQ(r.code, 754);
    EXPECT_EQ(r.line, 125);
    EXPECT_EQ(r.what, TextOf("path"));
    // A comment has no attributes. An optional read gives an empty string as for an element, and a
    // required one raises the same code 754 from a different line.
    EXPECT_EQ(GetNodeAttribute(comment, "path", false), "");
    r = CatchXml([&] { GetNodeAttribute(comment, "path", true); });
    EXPECT_EQ(r.code, 754);
    EXPECT_EQ(r.line, 118);

    struct Case {
        const char* text;
        bool utf8;
    };
    // What counts is a declaration as the first node whose encoding is UTF-8 or UTF8 in either
    // case. A comment before the declaration rules it out, and a byte order mark does not outweigh
    // another encoding name.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"Utf8\"?><a/>", true},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", false},
        {"<?xml version=\"1.0\" encoding=\"\"?><a/>", false},
        {"<?xml version=\"1.0\"?><a/>", false},
        {"<!-- x --><?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", false},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1250\"?><a/>", false},
        {"<a/>", false},
    };
    for (const Case& c : cases) {
        TiXmlDocument d;
        LoadXmlDocument(d, Write("e.xml", c.text));
        EXPECT_EQ(IsUtf8Document(&d), c.utf8) << c.text;
    }
}

TEST(Descriptions, OnlyWellFormedUtf8Converts)
{
    struct Case {
        const char* text;
        const char* ansi;
    };
    // Two kinds of trouble end differently. A well-formed character without a place in the code
    // page becomes "?", while one ill-formed sequence empties the whole result, so "a\xC3" loses
    // its good first letter as well.
    const Case cases[] = {
        {"plain", "plain"},
        {"Kimutat\xC3\xA1sok", "Kimutat\xE1sok"},
        {"\xE2\x82\xAC", "\x80"},           // euro sign, 0x80 in 1250
        {"\xE6\x97\xA5", "?"},              // no place in the code page
        {"a\xC3", ""},                      // cut short
        {"\xC0\xAF", ""},                   // overlong
        {"\xE0\x80\xAF", ""},               // overlong
        {"\xED\xA0\x80", ""},               // surrogate
        {"\xF4\x90\x80\x80", ""},           // above U+10FFFF
        {"\xE1s", ""},                      // a lone cp1250 byte
        {"\x80", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DescriptionToAnsi(c.text), c.ansi) << c.text;
}

}  // namespace
