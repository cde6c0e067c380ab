// The checks a schema or row file passes before the XML parser sees it, and
// the error texts of the loader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "schema.h"

using namespace rdz::schema;

namespace {

// How deep the elements the parser builds from text go, errors included (the
// parser keeps what it built before it stopped).
int32_t ElementDepth(const TiXmlNode* n) {
  // A node's depth is the deepest child's plus one if the node itself is an element. Documents,
  // comments and texts add nothing: for <a><b/><c><d/></c></a>, d gives 1, c gives 2 and a gives
  // 3.
  int32_t below = 0;
  for (const TiXmlNode* c = n->FirstChild(); c; c = c->NextSibling()) below = std::max(below, ElementDepth(c));
  return below + (n->ToElement() ? 1 : 0);
}
// The result of Parse is not looked at: after an error the document still holds the elements built
// so far, and those are what is measured.
int32_t ParserDepth(const std::string& text) {
  std::string buffer = text;
  // In UTF-8 mode the parser steps by the length a lead byte announces, up to four bytes. The
  // extra zeros keep such a step inside the buffer when the lead byte is the last one of the text.
  buffer.append(4, '\0');
  TiXmlDocument doc;
  doc.Parse(buffer.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  return ElementDepth(&doc);
}
// The limit is far above what these texts reach, so the scan runs to its end, and no position is
// asked for.
int32_t ScanDepth(const std::string& text) { return NestingDepth(text, 1 << 30, nullptr); }

// A declaration without an encoding switches TinyXML to UTF-8. Without it or a byte-order mark the
// parser steps byte by byte, and the multi-byte cases below would test nothing.
const std::string kUtf8 = "<?xml version=\"1.0\"?>";

TEST(NestingScan, CountsAtLeastWhatTheParserBuilds) {
  struct Case {
    const char* what;
    std::string text;
    int32_t depth;  // what the parser builds
  };
  // The depths follow the parser's own reading, not the XML standard. In "UTF-8 sequence over a
  // <", the byte E0 announces three bytes and so swallows "<b"; the ">" is left as text, and c
  // becomes a child of a, which gives 2 instead of 3. A depth of 0 means that the parser stopped
  // before it built an element.
  const std::vector<Case> cases = {
      {"nested", "<a><b><c/></b></a>", 3},
      {"siblings", "<a><b/><b /><b x='1'/><b><c></c></b></a>", 3},
      {"comment", "<a><!-- <b><b><b> --></a>", 1},
      {"comment ends at its first end", "<a><!-- -- > <b> --><c/></a>", 2},
      {"comment opener is not its end", "<a><!--><b><b>--><c/></a>", 2},
      {"CDATA", "<a><![CDATA[<b><b>]]><c/></a>", 2},
      {"processing instruction ends at its first >", "<a><?pi x > <b><b/></b> ?></a>", 3},
      {"unknown markup ends at its first >", "<a><!ENTITY x '>'><b><b/></b></a>", 3},
      {"quoted > in an attribute", "<a x=\"><b><b>\" y='>'><c/></a>", 2},
      {"quoted end tags in an attribute", "<a><a x=\"</a></a>\"><a/></a></a>", 3},
      {"quoted end tags in a declaration", "<a><a><?xml version=\"</a></a>\"?><a><a/></a></a></a>", 4},
      {"a declaration ends at its first > outside its values", "<?xml version='1>0' x=\">\"?><a><b/></a>", 0},
      {"blank after <", "<a>< b><c/></a>", 2},
      {"entities", "<a x=\"&#x3e;&amp;\">&#60;&lt;<b/></a>", 2},
      {"a bad entity stops the parser", "<a>&#xZ;<b/></a>", 1},
      {"doctype with brackets", "<!DOCTYPE a [ <!ELEMENT a (b)> ]><a><b/></a>", 0},
      {"UTF-8 sequence over a <", kUtf8 + "<a>\xE0<b><c/></b></a>", 2},
      {"UTF-8 sequence over an end tag", kUtf8 + "<a><a>\xE0</a><a><a/></a></a></a>", 4},
      {"UTF-8 sequence over a quote", kUtf8 + "<a><a x=\"\xE0\"></a></a>\"><a><a/></a></a></a>", 4},
      {"UTF-8 by a byte-order mark", "\xEF\xBB\xBF<a><a>\xE0</a><a/></a></a>", 3},
      {"a legacy encoding steps by bytes", "<?xml version=\"1.0\" encoding=\"windows-1250\"?><a>\xE0<b/></a>", 2},
      {"UTF-8 sequence cut by the end", kUtf8 + "<a><b>\xF0", 2},
      {"UTF-8 sequence cut by the end of a value", kUtf8 + "<a><b x=\"\xF0", 2},
      {"bare value", "<a x=1><b y=2/></a>", 2},
      {"text stops the document", "x<a><b/></a>", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParserDepth(c.text), c.depth) << c.what;
    // Counting too much is allowed, counting too little is not: TinyXML descends recursively, so a
    // text the scan underrates would reach the parser deeper than the limit permits.
    EXPECT_GE(ScanDepth(c.text), c.depth) << c.what;
  }
  // The shipped layout is counted exactly.
  EXPECT_EQ(ScanDepth("<database name=\"X\"><table name=\"T\"><field name=\"A\" type=\"l\"/></table></database>"), 3);
}

// Token soup: whatever the parser makes of it, the scan never counts less.
TEST(NestingScan, NeverCountsLessOnRandomMarkup) {
  const std::vector<std::string> tokens = {
      "<a>", "</a>", "<b>", "</b>", "<a/>", "<a x=\"", "<b y='", "\"", "'", ">", "/>", "<!--", "-->", "--",
      "<![CDATA[", "]]>", "<?xml version=\"", "<?xml encoding='", "<?XML ", "?>", "<?p ", "<!D ", "<!", "<",
      "< ", "</", "\xE0", "\xC3", "\xF0", "\xEF\xBB\xBF", "&#x3c;", "&#", "&amp;", "&", " ", "\n", "x", "=",
      "/", "<a x='1'>", "<b y=\"2\"/>", "<?xml version=\"1.0\"?>", "<_c>", "</_c>", "<:d>"};
  // The constant seed, with plain remainders instead of a library distribution, gives the same
  // texts on every run and platform, so a failure can be repeated.
  std::mt19937 rng(20261219);
  int32_t exact = 0;
  const int runs = 4000;
  for (int i = 0; i < runs; ++i) {
    std::string text;
    // Between 5 and 64 tokens are joined without regard to whether tags, quotes or comments match.
    const int n = 5 + static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) text += tokens[rng() % tokens.size()];
    int32_t parser = ParserDepth(text), scan = ScanDepth(text);
    ASSERT_GE(scan, parser) << testing::PrintToString(text);
    exact += scan == parser;
  }
  EXPECT_GT(exact, runs / 2);  // the count follows the parser, not a rough bound
}

TEST(NestingScan, RefusesTheFirstElementTooDeep) {
  auto nested = [](int levels, bool closed) {
    std::string s = "<database name=\"X\">\n";
    for (int i = 1; i < levels; ++i) s += "<table>";
    if (closed)
      for (int i = 1; i < levels; ++i) s += "</table>";
    return s + (closed ? "\n</database>\n" : "");
  };
  struct Case {
    const char* what;
    std::string text;
    bool tooDeep;
    const char* deepElement;
  };
  // The last field is the text expected at the reported place. With 257 levels the innermost table
  // is the one too deep, so its end tag follows at once; with 50000 another start tag follows.
  const std::vector<Case> cases = {
      {"256 levels", nested(256, true), false, ""},
      {"257 levels", nested(257, true), true, "<table></table>"},
      {"50000 levels", nested(50000, true), true, "<table><table>"},
      {"50000 levels, never closed", nested(50000, false), true, "<table><table>"},
      {"257 levels between comments and siblings",
       "<database name=\"X\">\n" + [] {
         std::string s;
         for (int i = 1; i < 257; ++i) s += "<!-- <x> --><t/><table a='>'>";
         return s;
       }(),
       true, "<t/>"}, // inside the 255th table
  };
  for (const Case& c : cases) {
    try {
      ParseSchemaText(c.text, "deep.xml");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SchemaError& e) {
      // Even 256 levels are refused, since tables inside tables are no schema, but that error must
      // not be the one about depth.
      const bool deep = e.message().find("nest deeper than 256") != std::string::npos;
      EXPECT_EQ(deep, c.tooDeep) << c.what << ": " << e.what();
      if (!c.tooDeep) continue;
      // At the element that goes one level too deep.
      size_t at = 0;
      // With a real limit the scan stops at the first element beyond it, returns the limit plus
      // one and stores that element's offset in at.
      ASSERT_EQ(NestingDepth(c.text, kMaxNesting, &at), kMaxNesting + 1) << c.what;
      EXPECT_EQ(e.pos().line, 2) << c.what;
      EXPECT_EQ(static_cast<size_t>(e.pos().column), at - c.text.find('\n')) << c.what;
      EXPECT_EQ(c.text.compare(at, std::strlen(c.deepElement), c.deepElement), 0) << c.what;
    }
  }
}

class FileChecks : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rdz-scan-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Opening a FIFO for reading waits for a writer and none exists here, so this test would hang if
// the file type were not checked first.
TEST_F(FileChecks, OnlyRegularFilesAreRead) {
  const std::string fifo = dir_ + "/fifo.xml";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir_, fifo, std::string("/dev/null")}) {
    try {
      ParseSchemaFile(path);
      ADD_FAILURE() << path << ": accepted";
    } catch (const SchemaError& e) {
      EXPECT_EQ(e.message(), "not a regular file") << path;
      EXPECT_EQ(e.pos().file, path);
    }
  }
}

TEST(ErrorTexts, QuoteAtMost80BytesOfAValue) {
  // One MiB of the same letter, which makes both the cut and the reported size of 1048576 easy to
  // find in the message.
  const std::string big(1 << 20, 'v');
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"row value", "<database name=\"X\"><table name=\"T\"><field name=\"A\" type=\"c\" length=\"4\"/><row A=\"" + big +
                        "\"/></table></database>"},
      {"attribute name", "<database name=\"X\" " + big + "=\"1\"/>"},
      {"element name", "<database name=\"X\"><" + big + "/></database>"},
      {"row field name", "<database name=\"X\"><table name=\"T\"><field name=\"A\" type=\"l\"/><row " + big +
                             "=\"1\"/></table></database>"},
      {"table name", "<database name=\"X\"><table name=\"" + big + "\"/></database>"},
  };
  for (const Case& c : cases) {
    try {
      ParseSchemaText(c.text, "big.xml");
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const SchemaError& e) {
      const std::string what = e.what();
      // The limit covers the whole message with file name and position; a failure prints no more
      // than its first 300 bytes.
      EXPECT_LT(what.size(), 300u) << c.what << ": " << what.substr(0, 300);
      EXPECT_NE(what.find(std::string(80, 'v') + "..."), std::string::npos) << c.what << ": " << what;
      EXPECT_NE(what.find(" (1048576 bytes)"), std::string::npos) << c.what << ": " << what;
      // Together with the search for 80 letters and the dots, this pins the cut at exactly 80
      // bytes.
      EXPECT_EQ(what.find(std::string(81, 'v')), std::string::npos) << c.what;
    }
  }
  // Values of 80 bytes or less are quoted whole.
  try {
    // The number is out of range, so it gets quoted. The closing quote straight after the 80th
    // digit shows that nothing was cut.
    ParseSchemaText("<database name=\"X\" number=\"" + std::string(80, '9') + "\"/>", "n.xml");
    ADD_FAILURE();
  } catch (const SchemaError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + std::string(80, '9') + "\" (1-"), std::string::npos) << e.what();
  }
}

}  // namespace
