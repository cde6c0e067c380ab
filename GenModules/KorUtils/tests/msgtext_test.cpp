/*
 * Checks how message texts are built: arguments put in for %n and %s, texts looked up by ID, and
 * the exceptions that carry them. Lookups run against fake module resources and a table set in
 * memory, so the returned text shows which source answered. The table and the default locale name
 * are shared by the whole process, so the fixture empties both after each test and no test relies
 * on what another one set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KorExcept.h"
#include "KorMsgText.h"
#include "winapi/testing.h"

namespace {

// Text expected for error 1813. Its closing line break is part of it, so anything appended, such
// as " (1813)", lands on the next line.
const std::string T = "The specified resource type cannot be found in the image file.\r\n";

StrVector Args(std::initializer_list<const char*> list)
{
    StrVector v;
    for (const char* s : list)
        v << s;
    return v;
}

class MsgTextTest : public ::testing::Test {
protected:
    // A table left behind would answer before the resources of the next test.
    void TearDown() override { korutils::SetMessageTexts("", korutils::MessageTextTable()); }
};

TEST_F(MsgTextTest, SubstituteArgsTable)
{
    StrVector ten, nine;
    // Fills ten with a1 to a10; nine lacks a10, which is what stays unused once "%10" has taken
    // the tenth argument.
    for (int i = 1; i <= 10; ++i)
        ten << ("a" + std::to_string(i));
    nine = ten;
    nine.pop_back();
    struct Case {
        const char* text;
        StrVector args;
        const char* result;
        // Arguments that no placeholder took, in their given order.
        StrVector unused;
    };
    // A number beyond the argument count loses only its percent sign: "%12" with one argument
    // gives "12", not the first argument followed by a 2. The 25-digit number fits no integer type
    // and must end the same way. Inserted text is not scanned again, so "%2" put in for %1 stays
    // as it is.
    const std::vector<Case> cases = {
        {"a %2 b %1", Args({"x", "y"}), "a y b x", StrVector()},
        {"100%%", Args({}), "100%", StrVector()},
        {"%5", Args({"a", "b"}), "5", Args({"a", "b"})},
        {"%d and %0", Args({"a"}), "%d and %0", Args({"a"})},
        {"ends in %", Args({}), "ends in %", StrVector()},
        {"%12", Args({"a"}), "12", Args({"a"})},
        {"%10", ten, "a10", nine},
        {"<%1234567890123456789012345>", Args({"a"}), "<1234567890123456789012345>", Args({"a"})},
        {"%1%1 %3", Args({"a", "b", "c"}), "aa c", Args({"b"})},
        {"%1 %2", Args({"%2", "b"}), "%2 b", StrVector()},
    };
    for (const Case& c : cases) {
        StrVector unused;
        EXPECT_EQ(korutils::SubstituteArgs(c.text, c.args, &unused), c.result) << c.text;
        EXPECT_EQ(unused, c.unused) << c.text;
    }
    // The list of unused arguments is optional.
    EXPECT_EQ(korutils::SubstituteArgs("%1", Args({"a"}), nullptr), "a");
}

TEST_F(MsgTextTest, ApplyArgsTable)
{
    struct Case {
        const char* text;
        StrVector args;
        const char* result;
    };
    // "%s" takes the next argument that no number has used, so "%1 and %s" gives "a and b".
    // Arguments left over follow on a new line in brackets: "%s" with a, b, c gives "a", a line
    // break and " (b, c)". Without arguments the placeholders stay in the text.
    const std::vector<Case> cases = {
        {"File %s not found", Args({"N"}), "File N not found"},
        {"Error", Args({"a", "b"}), "Error\r\n (a, b)"},
        {"%1 and %s", Args({"a", "b"}), "a and b"},
        {"%s", Args({"a", "b", "c"}), "a\r\n (b, c)"},
        {"%1 %s", StrVector(), "%1 %s"},
        // An inserted argument is never searched for "%s".
        {"v=%s, w=%s", Args({"50%s", "b"}), "v=50%s, w=b"},
        {"%1 %s", Args({"%s", "b"}), "%s b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KorExceptBaseArg::ApplyArgsTo(c.text, c.args), c.result) << c.text;
}

TEST_F(MsgTextTest, ResourceTexts)
{
    // A long text has to come back whole, not cut at a buffer's end.
    const std::string long255(255, 'w');
    winapi::ScopedResources res({{winapi::OwnModule(),
                                  {{100, "File %s not found"}, {101, "&File"}, {102, "a&&b"},
                                   {103, long255}, {104, ""}}}});
    EXPECT_EQ(KorExceptBaseArg::ApplyArgsTo(korutils::GetText(100), Args({"N"})),
              "File N not found");
    // A single "&" is dropped and a doubled one becomes one, unless the third argument is false.
    EXPECT_EQ(korutils::GetText(101), "File");
    EXPECT_EQ(korutils::GetText(101, "", false), "&File");
    EXPECT_EQ(korutils::GetText(102), "a&b");
    EXPECT_EQ(korutils::GetText(103), long255);

    // The old content shows whether the output was left alone or cleared.
    std::string out = "kept";
    EXPECT_EQ(korutils::LoadMessageText(104, nullptr, out, true, ""), 0u);
    EXPECT_EQ(out, "kept");  // success, nothing copied
    EXPECT_NE(korutils::LoadMessageText(105, nullptr, out, true, ""), 0u);
}

TEST_F(MsgTextTest, DefaultsWithoutResources)
{
    // No resources are set up here, so the lookup fails with 1813. A given default hides that; an
    // empty or null default is replaced by the system's text for the error.
    EXPECT_EQ(korutils::GetTextOrDefault(24047, "file"), "file");
    EXPECT_EQ(korutils::GetTextOrDefault(24047, ""), T + " (1813)");
    EXPECT_EQ(korutils::GetTextOrDefault(24047, nullptr, nullptr, false, true, ""), T + " (1813)");
    EXPECT_EQ(korutils::GetText(24047), "");
    std::string out = "kept";
    EXPECT_EQ(korutils::LoadMessageText(24047, nullptr, out, true, ""), 1813u);
    EXPECT_EQ(out, "kept");
}

TEST_F(MsgTextTest, ThrowingForms)
{
    try {
        korutils::GetText(24047, "", true, true);
        FAIL() << "no exception";
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 1813);
        // The reported position is pinned too. Its line tells the two throwing forms apart: 2431
        // for GetText, 2444 for GetTextOrDefault.
        EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/KorUtils");
        EXPECT_EQ(e.GetErrPos().function, "NULL");
        EXPECT_EQ(e.GetErrPos().line, 2431);
        EXPECT_EQ(*e.GetArgs(), Args({"24047"}));
        // The system text has no placeholder, so the ID is appended as a leftover argument after a
        // second line break.
        EXPECT_EQ(std::string(e.what()), T + "\r\n (24047)");
    }
    try {
        // The throw flag wins even though a default text is given.
        korutils::GetTextOrDefault(24047, "file", "", true, true);
        FAIL() << "no exception";
    } catch (const KorExceptSys& e) {
        EXPECT_EQ(e.GetErrorCode(), 1813);
        EXPECT_EQ(e.GetErrPos().file, "GenModules/KorUtils/KorUtils");
        EXPECT_EQ(e.GetErrPos().line, 2444);
        EXPECT_TRUE(e.GetArgs()->empty());
    }
}

TEST_F(MsgTextTest, TableStandsInFrontOfResources)
{
    // The same ID is in the resources and in the table, with different texts.
    winapi::ScopedResources res({{winapi::OwnModule(), {{20753, "from resources %1"}}}});
    korutils::SetMessageTexts("ENU", {{20753, {{"ENU", "XML %1"}, {"HUN", "XML hiba %1"}}},
                                      {20754, {{"DEU", "nur deutsch"}}}});
    EXPECT_EQ(korutils::DefaultLocaleName(), "ENU");

    std::string out;
    // The locale name matches whatever its case: "hun" finds the "HUN" entry.
    EXPECT_EQ(korutils::LoadMessageText(20753, nullptr, out, true, "hun"), 0u);
    EXPECT_EQ(out, "XML hiba %1");
    EXPECT_EQ(korutils::LoadMessageText(20753, nullptr, out, true, "FRA"), 0u);
    EXPECT_EQ(out, "XML %1");  // falls back to the default locale's entry
    // The entry has only a German text, which is neither the asked nor the default locale, and the
    // resources lack this ID.
    EXPECT_NE(korutils::LoadMessageText(20754, nullptr, out, true, ""), 0u);

    // Code 753 reads text 20753, that is the code plus 20000.
    EXPECT_EQ(std::string(KorExceptXML(753, StrVector() << "x").what()), "XML x");
    EXPECT_EQ(std::string(KorExceptXML(753, StrVector() << "x").GetMessage("HUN")), "XML hiba x");

    // The whole table is replaced.
    korutils::SetMessageTexts("HUN", {});
    EXPECT_EQ(std::string(KorExceptXML(753, StrVector() << "x").what()), "from resources x");
}

TEST_F(MsgTextTest, RetriesOwnModuleForMissingResourceType)
{
    // A real library that has no string resources, so the first lookup fails and the text must
    // come from the own module.
    winapi::HMODULE other = winapi::LoadLibraryA("libm.so.6");
    ASSERT_NE(other, nullptr);
    winapi::ScopedResources res({{winapi::OwnModule(), {{300, "own"}}}});
    std::string out;
    EXPECT_EQ(korutils::LoadMessageText(300, other, out, true, ""), 0u);
    EXPECT_EQ(out, "own");
    winapi::FreeLibrary(other);
}

TEST_F(MsgTextTest, DefaultLocaleNameFilledOnFirstUse)
{
    korutils::SetMessageTexts("", {});
    const std::string& name = korutils::DefaultLocaleName();
    EXPECT_FALSE(name.empty());
    // The same address shows that both calls return one stored name, not a temporary.
    EXPECT_EQ(&name, &korutils::DefaultLocaleName());
}

}  // namespace
