/*
 * Checks how the exception classes turn an error code into a text. A code maps to a text id by the
 * ranges of the class, the id is looked up in the module's string resources, and arguments fill
 * placeholders or follow in parentheses; KorExceptSys asks FormatMessageA instead. KorExceptTrans
 * takes over another exception and adds arguments and text. Resources and faults are set up in
 * scoped objects, while the message table is shared state that the fixture resets after each test.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "KorExcept.h"
#include "KorMsgText.h"
#include "winapi/testing.h"

namespace {

// What every coded message shows when the program carries no string resources.
const std::string T = "The specified resource type cannot be found in the image file.\r\n";

// The function is the four-letter text "NULL", which appears as such in the position texts.
const SourceLocation kPos("GenModules/KorUtils/KorUtils", "NULL", 42);

class ExceptTest : public ::testing::Test {
protected:
    // The language and table set by a test outlive it, so without this reset a "HUN" setting would
    // change the texts other tests expect.
    void TearDown() override { korutils::SetMessageTexts("", korutils::MessageTextTable()); }
};

TEST_F(ExceptTest, TextIdsByClassRanges)
{
    struct Case {
        int32_t code;
        uint16_t baseId;
        uint16_t xmlId;
    };
    // Codes 0 to 299 map to 20000 plus the code in both classes. The 750 to 799 rows get an id of
    // their own only in KorExceptXML, and codes outside the ranges share id 22. Code 22 itself
    // gives 20022 and is not to be confused with that fallback.
    const std::vector<Case> cases = {
        {-1, 22, 22},        {0, 20000, 20000},   {5, 20005, 20005},  {22, 20022, 20022},
        {249, 20249, 20249}, {250, 20250, 20250}, {260, 20260, 20260}, {299, 20299, 20299},
        {300, 22, 22},       {750, 22, 20750},    {753, 22, 20753},   {799, 22, 20799},
        {1000, 22, 22},
    };
    const KorExceptBase base(0);
    const KorExceptXML xml(753, StrVector());
    for (const Case& c : cases) {
        // The code is passed in, so one object per class serves all rows: the mapping depends on
        // the class, not on the code the object was built with.
        EXPECT_EQ(base.GetTextId(c.code), c.baseId) << c.code;
        EXPECT_EQ(xml.GetTextId(c.code), c.xmlId) << c.code;
    }
    EXPECT_EQ(KorFileExcept(704, StrVector()).GetOwnTextId(), 20704);
    EXPECT_EQ(korDate::KorExceptDateTime(650, StrVector()).GetOwnTextId(), 20650);
    EXPECT_EQ(KorExceptMenu(908, StrVector()).GetOwnTextId(), 20908);
    // A class with its own range still maps the common codes like the base.
    EXPECT_EQ(KorExceptMenu(908, StrVector()).GetTextId(17), 20017);
}

TEST_F(ExceptTest, ErrorClassification)
{
    for (int32_t code : {1, 2, 3, 4, 8, 9})
        EXPECT_TRUE(KorExceptBase(code).IsErrorCode()) << code;
    for (int32_t code : {0, 5, 6, 7, 10})
        EXPECT_FALSE(KorExceptBase(code).IsErrorCode()) << code;

    // Whether a code is an error depends on the class. 5 is none for the base but is one for
    // KorExceptXML, while 750, from that class's own range, is none there.
    EXPECT_TRUE(KorExceptBase(8).IsError());
    EXPECT_FALSE(KorExceptBase(5).IsError());
    EXPECT_TRUE(KorExceptBase(300).IsError());
    EXPECT_FALSE(KorExceptBase(260).IsError());
    EXPECT_FALSE(KorExceptXML(750, StrVector()).IsError());
    EXPECT_TRUE(KorExceptXML(5, StrVector()).IsError());
    EXPECT_TRUE(KorExceptBase(5).IsOutsideRange2());
    EXPECT_FALSE(KorExceptBase(260).IsOutsideRange2());
    EXPECT_TRUE(KorExceptBase(300).IsOutsideRange2());
}

TEST_F(ExceptTest, TextsWithoutResources)
{
    // T has no placeholder, so the argument goes into a tail after another line break. T already
    // ends in one, which leaves an empty line between text and tail.
    EXPECT_EQ(std::string(KorExceptXML(753, StrVector() << "x").what()), T + "\r\n (x)");
    EXPECT_EQ(std::string(KoMapExcept().what()), T);
    EXPECT_EQ(std::string(KoVectorExcept().what()), T);
    EXPECT_EQ(std::string(KorExceptBase("abc").what()), "abc");
    EXPECT_EQ(KorExceptBase("abc").GetErrorCode(), -1);
    // An empty text counts as no text: the resource text takes its place, with the code -1 of a
    // text-only exception behind it.
    EXPECT_EQ(std::string(KorExceptBase("").what()), T + " (-1)");
    EXPECT_EQ(std::string(KorExceptBaseArg(10, StrVector() << "a" << "b").what()),
              T + "\r\n (a, b)");
}

TEST_F(ExceptTest, SystemErrorTexts)
{
    const SourceLocation pos("GenModules/KorUtils/KorWinUtils", "NULL", 257);
    // This system text has no placeholder for "p", so the argument moves to the tail; the 193 text
    // below has one and needs no tail.
    EXPECT_EQ(std::string(KorExceptSys(2, pos, StrVector() << "p").what()),
              "The system cannot find the file specified.\r\n\r\n (p)");
    // The code's own text takes the arguments into its placeholders.
    EXPECT_EQ(std::string(KorExceptSys(193, pos, StrVector() << "x.dll").what()),
              "x.dll is not a valid Win32 application.\r\n");

    // A code without a text: the 317 text stands in literally.
    const std::string t317 =
        "The system cannot find message text for message number 0x%1 in the message file for "
        "%2.\r\n";
    KorExceptSys unknown(99999, pos, StrVector() << "p");
    EXPECT_EQ(std::string(unknown.what()), t317 + "\r\n (p, Original error code: 99999)");
    // A second call must give the same text. Were the note on the original code stored among the
    // arguments, it would turn up again in the tail, which is why the argument count is checked
    // below as well.
    EXPECT_EQ(std::string(unknown.what()), t317 + "\r\n (p, Original error code: 99999)");
    // BuildMessage yields the text without the tail. Its %1 and %2 belong to the message itself
    // and must not be filled with "p".
    EXPECT_EQ(std::string(unknown.BuildMessage("")), t317);
    EXPECT_EQ(unknown.GetArgs()->size(), 1u);
}

TEST_F(ExceptTest, SystemTextInAnotherLanguageFallsBackToEnglish)
{
    const std::string t2 = "The system cannot find the file specified.\r\n";
    const KorExceptSys e(2, kPos, StrVector());
    EXPECT_EQ(std::string(e.GetMessage("HUN")), t2);
    // Now the language comes from the shared setting instead of a parameter, and the fallback to
    // English has to work for what() too.
    korutils::SetMessageTexts("HUN", {});
    EXPECT_EQ(std::string(e.what()), t2);
}

TEST_F(ExceptTest, SystemErrorDoubleFailure)
{
    const SourceLocation pos("GenModules/KorUtils/KorWinUtils", "NULL", 257);
    {
        // Both asks for the code fail with 87, and the ask for 87 fails with 1004.
        winapi::FaultPlan plan;
        // The faults are used up in the order they are queued: 87 twice for code 2, then 1004 when
        // the text of 87 is wanted. The result names the last failure and the original code, and
        // leaves out the argument "p".
        winapi::FaultPlan::Fail("FormatMessageA", 87).Times(2);
        winapi::FaultPlan::Fail("FormatMessageA", 1004).Times(1);
        KorExceptSys e(2, pos, StrVector() << "p");
        EXPECT_EQ(std::string(e.what()),
                  "System-error. Last error code: 1004, original error code: 2");
        EXPECT_EQ(e.GetArgs()->size(), 1u);
    }
    {
        // Failing with the code itself.
        winapi::FaultPlan plan;
        // The failure code equals the code being asked for, so asking for its text would lead
        // nowhere new. Two faults are enough, and the arguments stay in the tail.
        winapi::FaultPlan::Fail("FormatMessageA", 2).Times(2);
        KorExceptSys e(2, pos, StrVector() << "p");
        EXPECT_EQ(std::string(e.what()), "System-error. Last ErrCode: 2\r\n (p)");
    }
    {
        // The code fails with 87, and the ask for 87 fails with the code: the
        // original code noted for 87 stays in the tail.
        winapi::FaultPlan plan;
        winapi::FaultPlan::Fail("FormatMessageA", 87).Times(2);
        winapi::FaultPlan::Fail("FormatMessageA", 2).Times(1);
        KorExceptSys e(2, pos, StrVector() << "p");
        EXPECT_EQ(std::string(e.what()),
                  "System-error. Last ErrCode: 2\r\n (p, Original error code: 2)");
        // The note on the original code belongs to the text alone; the stored arguments are still
        // just "p".
        EXPECT_EQ(e.GetArgs()->size(), 1u);
    }
}

// Runs every class through what() twice. The text has to stay the same, the returned pointer has
// to stay valid, and building must not alter the arguments.
TEST_F(ExceptTest, WhatTwiceOnEveryClass)
{
    const StrVector args = StrVector() << "a" << "b";
    std::vector<std::unique_ptr<KorExceptBase>> all;
    all.emplace_back(new KorExceptBase(3, kPos));
    all.emplace_back(new KorExceptBase("text"));
    all.emplace_back(new KoMapExcept());
    all.emplace_back(new KoVectorExcept());
    all.emplace_back(new KorExceptBaseArg(3, kPos, args));
    all.emplace_back(new KorExceptXML(753, kPos, args));
    all.emplace_back(new KorFileExcept(704, kPos, args));
    all.emplace_back(new korDate::KorExceptDateTime(650, kPos, args));
    all.emplace_back(new KorExceptMenu(900, kPos, args));
    all.emplace_back(new KorExceptSys(2, kPos, args));
    all.emplace_back(new KorExceptSys(99999, kPos, args));
    all.emplace_back(new KorExceptTrans(3, "t %1", args));
    for (const auto& e : all) {
        const char* first = e->what();
        // Copied before the second call, since comparing the returned buffer with itself would
        // prove nothing.
        const std::string copy(first);
        EXPECT_EQ(std::string(e->what()), copy);
        EXPECT_EQ(std::string(first), copy);  // still valid after the second call
        EXPECT_FALSE(copy.empty());
        // Classes without arguments fail the cast and skip this check.
        if (auto* withArgs = dynamic_cast<KorExceptBaseArg*>(e.get())) {
            EXPECT_EQ(*withArgs->GetArgs(), args);
        }
    }
}

TEST_F(ExceptTest, BuiltTextIsKept)
{
    std::string first;
    KorExceptBase e(5);
    {
        // Code 5 maps to id 20005. The resource exists only inside this block, so "five" can show
        // up later only if the exception has kept the text it built.
        winapi::ScopedResources res({{winapi::OwnModule(), {{20005, "five"}}}});
        first = e.what();
    }
    EXPECT_EQ(first, "five");
    // The kept text wins even over a request for another language.
    EXPECT_EQ(std::string(e.GetMessage("HUN")), "five");
    // Copying takes the built text along; building it anew here would give the text for absent
    // resources.
    const KorExceptBase copy(e);
    EXPECT_EQ(std::string(copy.what()), "five");
}

TEST_F(ExceptTest, MessagesFromResources)
{
    // An empty resource counts as absent: 753 falls back to template 20022, whose %1 and %2
    // receive the code and the class name.
    winapi::ScopedResources res({{winapi::OwnModule(),
                                  {{20753, ""}, {20022, "%1 %2"}, {20001, "Text only"},
                                   {20704, "File %1 locked by %s"}, {24047, "&Datei"}}}});
    EXPECT_EQ(std::string(KorExceptXML(753, StrVector() << "x").what()),
              "753 class KorExceptXML\r\n (x)");
    EXPECT_EQ(std::string(KorExceptBase("").what()), "Text only (-1)");
    // Numbered and printf-style placeholders mix: %1 takes "a.txt" and %s the next argument, "me".
    // Both are used up, so no tail follows.
    EXPECT_EQ(std::string(KorFileExcept(704, StrVector() << "a.txt" << "me").what()),
              "File a.txt locked by me");
}

TEST_F(ExceptTest, NoTextIdPathNamesClassAndPosition)
{
    // The bars in the template show which value lands where: code, class, throw position.
    winapi::ScopedResources res({{winapi::OwnModule(), {{20650, ""}, {20022, "%1|%2|%3"}}}});
    EXPECT_EQ(std::string(korDate::KorExceptDateTime(650, kPos, StrVector()).what()),
              "650|class korDate::KorExceptDateTime|"
              "file GenModules/KorUtils/KorUtils, function NULL, line 42");
    // Without a position the third placeholder stays as digits.
    EXPECT_EQ(std::string(korDate::KorExceptDateTime(650, StrVector()).what()),
              "650|class korDate::KorExceptDateTime|3");
}

TEST_F(ExceptTest, ThrowPositionTexts)
{
    // Without a throw position both functions give an empty text, even when a format is passed.
    EXPECT_EQ(KorExceptBase(3).GetErrPosText(false), "");
    EXPECT_EQ(KorExceptBase(3).FormatErrPos("%s %s"), "");

    const KorExceptBase e(3, SourceLocation("P", "NULL", 42));
    EXPECT_EQ(e.GetErrPosText(false), "file P, function NULL, line 42");
    // The long form gives each part a line and pads the labels to twelve columns.
    EXPECT_EQ(e.GetErrPosText(true), "file        P\r\nfunction    NULL\r\nline        42");
    // The values come in a fixed order, label before content: file, function, line. %05d pads 42
    // to 00042, %% becomes one percent sign, and %x stays because it is no placeholder the
    // function fills.
    EXPECT_EQ(e.FormatErrPos("%s=%s;%s=%s;%s=%05d;%%;%x"),
              "file=P;function=NULL;line=00042;%;%x");
    // The first value is the label "file", a text. %d cannot take it and does not use it up, so %s
    // still gets it.
    EXPECT_EQ(e.FormatErrPos("%d %s"), "%d file");  // a number where a text belongs stays

    winapi::ScopedResources res({{winapi::OwnModule(), {{24047, "&Datei"}}}});
    // A resource replaces the label of the file part and loses its ampersand on the way; the
    // labels without a resource keep the English words.
    EXPECT_EQ(e.GetErrPosText(false), "Datei P, function NULL, line 42");

    // The language is set to ENU while the table holds a HUN entry, so the next line shows that
    // the requested language decides and that "hun" matches "HUN" whatever the case.
    korutils::SetMessageTexts("ENU", {{24048, {{"HUN", "fuggveny"}}}});
    EXPECT_EQ(e.GetErrPosTextLang("hun", false), "Datei P, fuggveny NULL, line 42");
}

TEST_F(ExceptTest, TransAddsArgumentsAndText)
{
    const KorExceptXML xml(754, kPos, StrVector() << "attr", "first");
    {
        // The code and position come from the exception taken over, and the two added texts are
        // joined by a line break.
        const KorExceptTrans t(xml, nullptr, "more");
        EXPECT_STREQ(t.GetAddText(), "first\r\nmore");
        EXPECT_EQ(t.GetErrorCode(), 754);
        EXPECT_EQ(t.GetErrPos().line, 42);
    }
    {
        const StrVector more = StrVector() << "elem";
        // Further arguments go behind those taken over, so numbered placeholders keep referring to
        // the same values.
        const KorExceptTrans t(xml, &more, nullptr);
        EXPECT_STREQ(t.GetAddText(), "first");
        EXPECT_EQ(*t.GetArgs(), StrVector() << "attr" << "elem");
        // The text before the other's arguments, then all arguments.
        EXPECT_EQ(std::string(t.what()), T + "\r\n (attr, elem)");
    }
    {
        const KorExceptXML plain(754, StrVector());
        // With no earlier text there must be no leading line break.
        EXPECT_STREQ(KorExceptTrans(plain, nullptr, "more").GetAddText(), "more");
    }
    {
        // Taking over a system error whose code has no text: the stand-in stays literal.
        const KorExceptSys sys(99999, kPos, StrVector() << "p");
        // The taken-over text contains %1 and %2 as plain characters. They must survive being
        // formatted again with "p" at hand, which therefore lands in the tail.
        const KorExceptTrans t(sys, nullptr, nullptr);
        EXPECT_EQ(std::string(t.what()),
                  "The system cannot find message text for message number 0x%1 in the message "
                  "file for %2.\r\n\r\n (p)");
        // Without any argument the stand-in is shown as it stands, not escaped.
        const KorExceptSys bare(99999, kPos, StrVector());
        EXPECT_EQ(std::string(KorExceptTrans(bare, nullptr, nullptr).what()),
                  "The system cannot find message text for message number 0x%1 in the message "
                  "file for %2.\r\n");
        // The opposite case: the placeholder of the 193 text is a real one, so it has to stay open
        // in the takeover and receive "x.dll".
        const KorExceptSys known(193, kPos, StrVector() << "x.dll");
        EXPECT_EQ(std::string(KorExceptTrans(known, nullptr, nullptr).what()),
                  "x.dll is not a valid Win32 application.\r\n");
    }
    {
        const KorExceptBase base("base text", kPos, "first");
        const StrVector more = StrVector() << "m";
        const KorExceptTrans t(base, &more, "more");
        // The added text does not show in what(); it is reachable through GetAddText alone.
        EXPECT_EQ(std::string(t.what()), "base text\r\n (m)");
        EXPECT_EQ(t.GetErrorCode(), -1);
        EXPECT_STREQ(t.GetAddText(), "first\r\nmore");
    }
}

// A builder that runs out of memory.
class Exhausted : public KorExceptBase {
public:
    Exhausted() : KorExceptBase(3) {}
    const char* BuildMessage(const char*) const override { throw std::bad_alloc(); }
};

TEST_F(ExceptTest, WhatNeverThrows)
{
    const Exhausted e;
    // what() cannot let an exception out, as that would end the program, so it answers with a
    // constant text when building fails. GetMessage passes the bad_alloc on to its caller.
    EXPECT_STREQ(e.what(), KorExceptBase::kUnbuildableText);
    EXPECT_THROW(e.GetMessage(""), std::bad_alloc);
}

}  // namespace
