// The command line: cutting, the usage text, the error report and the status.
#include "DbDescError.h"
#include "PelmoraArgs.h"
#include "PelmoraReport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ConnectCase {
    const char* text;
    const char* user;
    const char* password;
    const char* alias;
    MissingPiece missing;
};

// Separators in front of a piece are skipped, then one is consumed at its end. So "u//p@a" keeps
// "/p" as password, and in "u/@a" the "@" before the password is skipped, which makes "a" the
// password and leaves no alias. A blank ends the alias; a tab does not.
TEST(Cutting, ConnectStringsCutLikeStrtok)
{
    const ConnectCase cases[] = {
        {"u/p@a", "u", "p", "a", MissingPiece::None},
        {"u/p@a b", "u", "p", "a", MissingPiece::None},
        {"u/p@ a", "u", "p", "a", MissingPiece::None},
        {"u/p/q@a", "u", "p/q", "a", MissingPiece::None},
        {"u//p@a", "u", "/p", "a", MissingPiece::None},
        {"u/p@@a", "u", "p", "@a", MissingPiece::None},
        {"u/p@a@b", "u", "p", "a@b", MissingPiece::None},
        {"u/p@a\tb", "u", "p", "a\tb", MissingPiece::None},
        {"u/ @a", "u", " ", "a", MissingPiece::None},
        {"@/p@a", "@", "p", "a", MissingPiece::None},
        {"u/@a", "u", "a", "", MissingPiece::Alias},
        {"u/p", "u", "p", "", MissingPiece::Alias},
        {"u/p@", "u", "p", "", MissingPiece::Alias},
        {"u/p@ ", "u", "p", "", MissingPiece::Alias},
        {"u", "u", "", "", MissingPiece::Password},
        {"/u@a", "u@a", "", "", MissingPiece::Password},
        {"", "", "", "", MissingPiece::User},
        {"/", "", "", "", MissingPiece::User},
        {"///", "", "", "", MissingPiece::User},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.text);
        ConnectPieces p = CutConnectString(c.text);
        EXPECT_EQ(p.missing, c.missing);
        EXPECT_EQ(p.user, c.user);
        EXPECT_EQ(p.password, c.password);
        EXPECT_EQ(p.alias, c.alias);
        // The piece is an offset and length into the original text: for "u//p@a" it begins at 2
        // and is 2 long. Without a password there is no range to compare.
        if (!p.password.empty()) {
            EXPECT_EQ(std::string(c.text).substr(p.passwordPiece.begin, p.passwordPiece.length),
                      c.password);
        }
    }

    struct FileCase {
        const char* text;
        bool found;
        const char* name;
    };
    // The same cutting with "@" as the only separator: leading ones are skipped and the name ends
    // at the next, so "a@b" gives "a". Text made of nothing else yields false and an empty name.
    const FileCase files[] = {
        {"@rights.xml", true, "rights.xml"}, {"rights.xml", true, "rights.xml"},
        {"@@rights.xml", true, "rights.xml"}, {"rights.xml@", true, "rights.xml"},
        {"a@b", true, "a"}, {"@", false, ""}, {"@@", false, ""}, {"", false, ""},
    };
    for (const FileCase& f : files) {
        SCOPED_TRACE(f.text);
        std::string name;
        EXPECT_EQ(CutFileName(f.text, name), f.found);
        EXPECT_EQ(name, f.name);
    }

    EXPECT_STREQ(MissingPieceText(MissingPiece::User), "Bad  username param!");
    EXPECT_STREQ(MissingPieceText(MissingPiece::Password), "Bad  password param!");
    EXPECT_STREQ(MissingPieceText(MissingPiece::Alias), "Bad connection param!");
    EXPECT_STREQ(kBadFileNameText, "Bad  filename param!");
}

TEST(Usage, NineLinesAndOne)
{
    BufferConsole out;
    // Printing the usage returns 1, a non-zero code that ToProcessStatus leaves as it is.
    EXPECT_EQ(PrintUsage(out), 1);
    EXPECT_EQ(out.text,
              "How to use:\n\n"
              "Pelmora [connect_string] @file\n"
              "   connect_string = user/password@connection\n"
              "   user:      user name\n"
              "   password:  password\n"
              "   conection: database alias\n"
              "   file:      xml file to process.\n\n"
              "Example:\n"
              "   quorvex demo/mango@DEMO @rights.xml\n");
}

TEST(Status, LowByteAndNeverZeroForAFailure)
{
    // The status is the low byte of the code: 10014 - 39 * 256 = 30, and -2 gives 254. A non-zero
    // code whose low byte is 0, such as 256, becomes 255, so that it can't be read as success.
    const int cases[][2] = {
        {0, 0},       {1, 1},       {3, 3},       {10014, 30},  {2040, 248}, {-1, 255},
        {-2, 254},    {256, 255},   {-256, 255},  {2000, 208},  {10005, 21}, {10039, 55},
        {10038, 54},  {10028, 44},  {10016, 32},  {2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToProcessStatus(c[0]), c[1]) << c[0];
}

const char* const kT = "The specified resource type cannot be found in the image file.\r\n";

TEST(ErrorReport, GoldenBytes)
{
    DbDescError e(10039, SourceLocation("GenModules/KorCliStl/KoConn", "NULL", 510),
                  StrVector("NOSUCH"));
    // The place in the "Additional datas" line is not the exception's; its own file, function and
    // line follow the error code. No line end comes after the last value.
    EXPECT_EQ(BuildErrorReport(e),
              std::string(kT) +
                  "\r\n (NOSUCH)\n-------------------------------------------------\n\n"
                  "Additional datas:\n  Installer\\SRCsUtil\\Pelmora\\Pelmora, 393\n"
                  "  ErrCode:\t10039\n  file\tGenModules/KorCliStl/KoConn\n  function\tNULL\n"
                  "  line\t510");
}

TEST(ErrorReport, NoPositionLongTextAndFormatCharacters)
{
    DbDescError unplaced(2002, SourceLocation(), StrVector("X"));
    std::string report = BuildErrorReport(unplaced);
    // With an empty location the report stops after the code and two blanks; those last characters
    // number 18.
    EXPECT_EQ(report.substr(report.size() - 18), "  ErrCode:\t2002\n  ");

    KorExceptBase longText(std::string(600, 'x').c_str());
    // The report is limited to 511 characters in all, so a text of 600 fills it and leaves no room
    // for the dashes or the data.
    EXPECT_EQ(BuildErrorReport(longText), std::string(511, 'x'));

    KorExceptBase percent("a %s b %d c");
    report = BuildErrorReport(percent);
    // Percent signs must come out unchanged, which fails if the text is ever used as a format. A
    // match of rfind at position 0 means the report starts with it.
    EXPECT_EQ(report.rfind("a %s b %d c\n---", 0), 0u) << report;
}

}  // namespace
