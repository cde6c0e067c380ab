/*
 * Checks what the message box does apart from its geometry: how it prepares texts, where it shows
 * them, what it reports when a call fails, which windows it disables and how it calls back. The
 * setup decides the route. Without a template Show falls back to a system box or, under a
 * ScopedTerminal, writes to the terminal; with BoxTemplate injected it runs a dialog driven by a
 * DialogScript. FaultPlan makes chosen calls fail, and the resulting check boxes are read from the
 * recorder. Callbacks are plain functions, so they pass on what they saw through globals.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KorMsgBox.h"
#include "KorWinUtils.h"
#include "winapi/errors.h"
#include "winapi/testing.h"
#include "winapi/ui.h"

using korutils::_CallbackInfo;
using korutils::_FontInf;
using korutils::_TextInfo;
using korutils::ButtonEntry;
using korutils::KorMsgBox;
using winapi::DialogStep;
using winapi::HWND;

namespace {

const std::string kCheckCaption = "ASSERT ERROR";

// The frame of the box; its controls are the box's own.
winapi::DialogTables BoxTemplate() {
    auto t = std::make_shared<winapi::DialogTemplate>();
    t->style = winapi::WS_POPUP | winapi::WS_CAPTION | winapi::DS_MODALFRAME | winapi::DS_SETFONT;
    t->fontPoints = 9;
    t->cx = 200;
    t->cy = 100;
    return {{winapi::OwnModule(), {{korutils::kMsgBoxTemplateId, t}}}};
}

HWND MakeWindow(winapi::DWORD style, winapi::DWORD exStyle = 0) {
    // #32770 is the system's own dialog class. The caller has to destroy the window.
    return winapi::CreateWindowExA(exStyle, "#32770", "", style, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Calls the box's callback saw.
struct Call {
    int32_t id;
    uint32_t user;
    uint32_t data;
    bool operator==(const Call&) const = default;
};
std::vector<Call> gCalls;
// What Record returns to the box. OK closes the box with either value.
winapi::BOOL gAnswer = winapi::FALSE;
// When set, Record moves the focus there, which shows whether the box puts it back.
HWND gFocusTo = nullptr;

winapi::BOOL Record(HWND, int32_t id, uint32_t user, uint32_t data) {
    gCalls.push_back({id, user, data});
    if (gFocusTo != nullptr) winapi::SetFocus(gFocusTo);
    return gAnswer;
}

class MsgBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals outlive a test, so calls recorded by an earlier one would otherwise be
        // counted in the next.
        gCalls.clear();
        gAnswer = winapi::FALSE;
        gFocusTo = nullptr;
    }
    void TearDown() override { EXPECT_EQ(KorMsgBox::Current(), nullptr); }
    winapi::FaultPlan plan_;
    winapi::UiRecorder rec_;
};

TEST_F(MsgBoxTest, WithoutTemplateTheSystemBoxShowsBothTextsAndNothingReachesTheStandardStreams) {
    // Text and details are joined by a line of dashes, which stays even when the details are
    // empty.
    struct Case {
        const char* details;
        const char* text;
    } cases[] = {{"B", "A\r\n------\r\nB"}, {"", "A\r\n------\r\n"}};
    for (const Case& c : cases) {
        rec_.Clear();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // 0x00C40000 is MB_TOPMOST, 0x00040000, plus 0x00800000 and 0x00400000. The last two are
        // the box's own flags and are taken out before the system box is called, which leaves
        // 0x40000.
        const int32_t answer = KorMsgBox::Show(nullptr, "", {"A"}, {c.details}, 0x00C40000, nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(answer, 1);
        const auto boxes = rec_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption, "");
        EXPECT_EQ(boxes[0].type, 0x40000u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        EXPECT_EQ(boxes[0].answer, 1);
    }
}

TEST_F(MsgBoxTest, TheRefusalBoxOnTheTerminal) {
    // The terminal gets UTF-8, so the byte E1 of code page 1250 becomes C3 A1, and lines end in a
    // bare \n. The font size, weight and colour of the text leave no trace in the bytes.
    struct Case {
        winapi::TerminalState state;
        std::string bytes;
    } cases[] = {
        {winapi::TerminalState::Foreground,
         "Ismeretlen felhaszn\xC3\xA1l\xC3\xB3n\xC3\xA9v!\n------\nNOBODY/***@TESTDB\n[*OK]\n"},
        {winapi::TerminalState::Absent, ""},  // no terminal (ENXIO): nothing shown, the answer as ever
    };
    for (const Case& c : cases) {
        std::string out;
        winapi::ScopedTerminal t(out, c.state);
        const _TextInfo text("Ismeretlen felhaszn\xE1l\xF3n\xE9v!", _FontInf("", 14, 1, 0x0000A4, 0xFF));
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", text, {"NOBODY/***@TESTDB"}, winapi::MB_TOPMOST), 1);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST_F(MsgBoxTest, TextsArePreparedAndOwnFlagsStayOutOfTheSystemBox) {
    // A line break in any of its three forms becomes a single \r\n, so an existing \r\n is not
    // doubled. A tab fills up to the next multiple of eight columns: six spaces after "ab", eight
    // at the start of a line, since a break sets the column back to 0. In the last case 0x4 + 0x20
    // + 0x100 = 0x124 remains once 0x00400000 is gone, and the answer is the default button, here
    // the second, No.
    struct Case {
        const char* text;
        const char* details;
        uint32_t style;
        const char* shown;
        uint32_t systemStyle;
        int32_t answer;
    } cases[] = {
        {"a\nb\rc\r\nd", "x\n", 0, "a\r\nb\r\nc\r\nd\r\n------\r\nx\r\n", 0, 1},
        {"ab\tc", "\r\r\tz", 0, "ab      c\r\n------\r\n\r\n\r\n        z", 0, 1},
        {"A", "B", 0x00800001, "A\r\n------\r\nB", 0x1, 1},
        {"A", "B", 0x00400000 | winapi::MB_YESNO | winapi::MB_ICONQUESTION | winapi::MB_DEFBUTTON2,
         "A\r\n------\r\nB", 0x124, winapi::IDNO},
    };
    for (const Case& c : cases) {
        rec_.Clear();
        EXPECT_EQ(KorMsgBox::Show(nullptr, "Cap", c.text, c.details, c.style), c.answer) << c.text;
        const auto boxes = rec_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.shown);
        EXPECT_EQ(boxes[0].caption, "Cap");
        EXPECT_EQ(boxes[0].type, c.systemStyle);
    }
}

// When the dialog fails for lack of memory, the box does not fall back to the system box with its
// own text. Show answers -1 and a check box reports the error, quoting the text and, in brackets,
// the details.
TEST_F(MsgBoxTest, AFailedDialogShowsTheCheckBoxCutToItsBuffer) {
    const std::string system = korutils::SystemErrorText(8);
    struct Case {
        std::string text;
        std::string expected;  // up to the line number
    } cases[] = {
        {"A", system + " (8)\r\n Original error: /A (B)\r\n File:GenModules/KorUtils/KorMsgBox\r\n Line:"},
        {std::string(300, 'x'), system + " (8)\r\n Original error: /" + std::string(300, 'x')},
    };
    for (const Case& c : cases) {
        rec_.Clear();
        // Declared inside the loop, so the failure it plans ends with the case.
        winapi::FaultPlan plan;
        winapi::FaultPlan::Fail("DialogBoxParamA", winapi::ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", {c.text}, {"B"}, 0, nullptr), -1);
        const auto boxes = rec_.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, kCheckCaption);
        EXPECT_EQ(boxes[0].type, 0x10u);
        EXPECT_EQ(boxes[0].owner, nullptr);
        // In the short case the text up to the line number is known and the remainder must be
        // digits, so the source line may move without breaking the test. In the long case the text
        // fills the buffer; one byte goes to the terminating zero, hence kCheckTextSize - 1
        // characters.
        if (c.expected.size() < KorMsgBox::kCheckTextSize) {
            ASSERT_EQ(boxes[0].text.compare(0, c.expected.size(), c.expected), 0) << boxes[0].text;
            const std::string line = boxes[0].text.substr(c.expected.size());
            EXPECT_FALSE(line.empty());
            EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
        } else {
            EXPECT_EQ(boxes[0].text, c.expected.substr(0, KorMsgBox::kCheckTextSize - 1));
        }
        // The error code and the check text can still be read after Show has returned.
        EXPECT_EQ(KorMsgBox::LastError(), 8u);
        EXPECT_EQ(std::string(KorMsgBox::CheckText()), boxes[0].text);
    }
}

TEST_F(MsgBoxTest, ATaskModalBoxDisablesTheThreadsPopupAndTopmostWindowsWhileShown) {
    winapi::ScopedResources res({}, BoxTemplate());
    HWND popup = MakeWindow(winapi::WS_POPUP);
    HWND popupOff = MakeWindow(winapi::WS_POPUP);
    HWND topmost = MakeWindow(winapi::WS_OVERLAPPED, winapi::WS_EX_TOPMOST);
    HWND plain = MakeWindow(winapi::WS_OVERLAPPED);
    // Disabled before the box opens, so the box must not enable it when it restores the others.
    winapi::EnableWindow(popupOff, winapi::FALSE);
    const HWND all[] = {popup, popupOff, topmost, plain};
    // whileShown follows the order of the array above. MB_TASKMODAL without a parent disables the
    // popup and topmost windows and leaves the plain overlapped one alone. With a parent, or with
    // the other two modalities, the box changes none of the four.
    struct Case {
        uint32_t style;
        HWND parent;
        std::vector<bool> whileShown;
    } cases[] = {
        {winapi::MB_TASKMODAL, nullptr, {false, false, false, true}},
        {winapi::MB_TASKMODAL, plain, {true, false, true, true}},
        {winapi::MB_APPLMODAL, nullptr, {true, false, true, true}},
        {winapi::MB_SYSTEMMODAL, nullptr, {true, false, true, true}},
    };
    for (const Case& c : cases) {
        std::vector<bool> seen;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND) {
                                   for (HWND w : all) seen.push_back(winapi::IsWindowEnabled(w) != 0);
                               }),
                               DialogStep::Click(winapi::IDOK)};
        EXPECT_EQ(KorMsgBox::Show(c.parent, "", {"A"}, {"B"}, c.style, nullptr), 1);
        EXPECT_EQ(seen, c.whileShown) << c.style;
        // Afterwards every window has its former state.
        std::vector<bool> after;
        for (HWND w : all) after.push_back(winapi::IsWindowEnabled(w) != 0);
        EXPECT_EQ(after, (std::vector<bool>{true, false, true, true})) << c.style;
    }
    EXPECT_TRUE(rec_.BoxesCaptioned(kCheckCaption).empty());
    for (HWND w : all) winapi::DestroyWindow(w);
}

TEST_F(MsgBoxTest, AFailedCallShowsOneCheckBoxAndTheBoxGoesOn) {
    HWND popup = MakeWindow(winapi::WS_POPUP);
    // The source line number comes after this and is not compared, since it moves with edits.
    const std::string tail = "\r\n File:GenModules/KorUtils/KorMsgBox\r\n Line:";
    // When EnableWindow fails, the popup stays enabled because the call that should have disabled
    // it is the one that failed, and the check text has no "Original error" line. The failures of
    // GetWindowRect and GetDesktopWindow quote the box's text, A, and leave the popup disabled as
    // usual.
    struct Case {
        const char* call;
        winapi::DWORD code;
        std::vector<std::string> checks;  // texts up to the line number
        bool popupEnabledWhileShown;
    } cases[] = {
        // A window that vanished while it was disabled is no failure of the box.
        {"EnableWindow", winapi::ERROR_INVALID_WINDOW_HANDLE, {}, true},
        {"EnableWindow", winapi::ERROR_ACCESS_DENIED, {korutils::SystemErrorText(5) + " (5)" + tail}, true},
        {"GetWindowRect", winapi::ERROR_ACCESS_DENIED,
         {korutils::SystemErrorText(5) + " (5)\r\n Original error: A" + tail}, false},
        {"GetDesktopWindow", winapi::ERROR_NOT_ENOUGH_MEMORY,
         {korutils::SystemErrorText(8) + " (8)\r\n Original error: A" + tail}, false},
    };
    winapi::ScopedResources res({}, BoxTemplate());
    for (const Case& c : cases) {
        rec_.Clear();
        winapi::FaultPlan plan;
        // One failure per case; later calls succeed, among them the one that enables the popup
        // again.
        winapi::FaultPlan::Fail(c.call, c.code).Times(1);
        bool enabled = false;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND) { enabled = winapi::IsWindowEnabled(popup) != 0; }),
                               DialogStep::Click(winapi::IDOK)};
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", {"A"}, {"B"}, winapi::MB_TASKMODAL, nullptr), 1) << c.call;
        EXPECT_EQ(enabled, c.popupEnabledWhileShown) << c.call;
        EXPECT_TRUE(winapi::IsWindowEnabled(popup)) << c.call;
        const auto checks = rec_.BoxesCaptioned(kCheckCaption);
        ASSERT_EQ(checks.size(), c.checks.size()) << c.call;
        for (size_t i = 0; i < checks.size(); ++i)
            EXPECT_EQ(checks[i].text.compare(0, c.checks[i].size(), c.checks[i]), 0) << checks[i].text;
        // The dialog still ran, and the click on OK ended it, in spite of the failed call.
        ASSERT_EQ(rec_.Dialogs().size(), 1u) << c.call;
        EXPECT_FALSE(rec_.Dialogs()[0].forced) << c.call;
    }
    winapi::DestroyWindow(popup);
}

TEST_F(MsgBoxTest, InjectedTemplateRunsTheCallbackForTheButtonsPressed) {
    winapi::ScopedResources res({}, BoxTemplate());
    HWND elsewhere = MakeWindow(winapi::WS_POPUP);
    HWND focused = MakeWindow(winapi::WS_POPUP);
    _CallbackInfo info;
    // Has the id of the box's own OK button and supplies its data, so a click on OK reports 77 to
    // the callback.
    info.buttons.insert(ButtonEntry(winapi::IDOK, "OK", 77));
    info.buttons.insert(ButtonEntry(100, 24030, 5));
    info.callback = Record;
    info.user = 9000;
    info.helpData = 31;
    bool open = false;
    HWND focusAfterCall = nullptr;
    HWND focusBeforeCall = nullptr;  // the default button took it when the box was laid out
    const auto before = DialogStep::Inspect([&](HWND) { focusBeforeCall = winapi::GetFocus(); });
    // A closing id the box made no button for, sent as a command.
    const auto command = [](int32_t id) {
        // The high word of wParam is 0, which is BN_CLICKED, so the dialog sees an ordinary button
        // press.
        return DialogStep::Inspect(
            [id](HWND d) { winapi::SendMessageA(d, winapi::WM_COMMAND, static_cast<winapi::WPARAM>(id), 0); });
    };
    const auto inspect = DialogStep::Inspect([&](HWND d) {
        open = winapi::IsWindow(d) != 0;
        focusAfterCall = winapi::GetFocus();
    });
    // OK closes the box with 1 whether the callback returns FALSE or TRUE. Button 100 and help
    // call back and leave the box open, so their scripts need a closing command as the last step.
    // That command, IDYES or IDRETRY, ends the box with its own id and without a call to the
    // callback.
    struct Case {
        const char* name;
        std::vector<DialogStep> steps;
        winapi::BOOL answer;
        int32_t result;
        std::vector<Call> calls;
        bool forced;
    } cases[] = {
        {"OK, callback once", {DialogStep::Click(winapi::IDOK)}, winapi::FALSE, 1, {{1, 9000, 77}}, false},
        {"OK whatever the callback says", {DialogStep::Click(winapi::IDOK)}, winapi::TRUE, 1, {{1, 9000, 77}}, false},
        {"added button stays open",
         {before, DialogStep::Click(100), inspect, command(winapi::IDYES)},
         winapi::FALSE, winapi::IDYES, {{100, 9000, 5}}, false},
        {"help", {DialogStep::Help(), command(winapi::IDRETRY)}, winapi::FALSE, winapi::IDRETRY,
         {{winapi::IDHELP, 9000, 31}}, false},
        // No button 2 was made, so Cancel does nothing; the script's end forces it.
        {"cancel without its button", {DialogStep::Escape()}, winapi::FALSE, winapi::IDCANCEL, {}, true},
    };
    for (const Case& c : cases) {
        rec_.Clear();
        gCalls.clear();
        gAnswer = c.answer;
        gFocusTo = elsewhere;
        open = false;
        // Neither this window nor the one Record moves the focus to belongs to the box, so a focus
        // found on the default button was set by the box.
        winapi::SetFocus(focused);
        winapi::DialogScript s(c.steps);
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", {"A"}, {"B"}, winapi::MB_OK, &info), c.result) << c.name;
        EXPECT_EQ(gCalls, c.calls) << c.name;
        ASSERT_EQ(rec_.Dialogs().size(), 1u) << c.name;
        EXPECT_EQ(rec_.Dialogs()[0].forced, c.forced) << c.name;
        EXPECT_EQ(rec_.Dialogs()[0].templateId, korutils::kMsgBoxTemplateId) << c.name;
        EXPECT_TRUE(rec_.Boxes().empty()) << c.name;
        // Four steps single out the case of the added button, the one that has both focus probes.
        if (c.steps.size() == 4) {
            EXPECT_TRUE(open);
            EXPECT_NE(focusBeforeCall, nullptr);
            EXPECT_EQ(focusAfterCall, focusBeforeCall);  // the callback's focus change is undone
        }
    }
    winapi::SetFocus(nullptr);
    winapi::DestroyWindow(elsewhere);
    winapi::DestroyWindow(focused);
}

// Compared as an address after Show has returned, when that box is no longer current. The callback
// therefore copies its text into gOuterText while the box is still running.
KorMsgBox* gOuter = nullptr;
KorMsgBox* gAfterInner = nullptr;
std::string gOuterText;

winapi::BOOL ShowInner(HWND, int32_t, uint32_t, uint32_t) {
    gOuter = KorMsgBox::Current();
    if (gOuter) gOuterText = gOuter->Text().text;
    // Enters Show again while the outer box is still handling its button. The inner box becomes
    // current, runs to its end and gives the place back before the next line reads it.
    KorMsgBox::Show(nullptr, "", "inner", "", 0);
    gAfterInner = KorMsgBox::Current();
    return winapi::TRUE;
}

TEST_F(MsgBoxTest, ABoxShownFromAnothersCallbackLeavesTheOuterBoxCurrent) {
    winapi::ScopedResources res({}, BoxTemplate());
    _CallbackInfo info;
    info.buttons.insert(ButtonEntry(100, "More", 5));
    info.callback = ShowInner;
    // The outer box opens first and runs on the first script; its click on 100 opens the inner
    // box, which runs on the second. With the two swapped, the outer box would close without
    // opening another.
    winapi::DialogScript outer{DialogStep::Click(100), DialogStep::Click(winapi::IDOK)};
    winapi::DialogScript inner{DialogStep::Click(winapi::IDOK)};
    EXPECT_EQ(KorMsgBox::Show(nullptr, "", {"outer"}, {""}, 0, &info), 1);
    ASSERT_NE(gOuter, nullptr);
    EXPECT_EQ(gAfterInner, gOuter);
    EXPECT_EQ(gOuterText, "outer");
    EXPECT_TRUE(rec_.BoxesCaptioned(kCheckCaption).empty());
    const auto runs = rec_.Dialogs();
    ASSERT_EQ(runs.size(), 2u);
    // Both boxes ended through their own steps, so neither used up the steps of the other.
    EXPECT_FALSE(runs[0].forced);
    EXPECT_FALSE(runs[1].forced);

    // Boxes ended out of order still leave the right one current.
    auto a = std::make_unique<KorMsgBox>();
    auto b = std::make_unique<KorMsgBox>();
    EXPECT_EQ(KorMsgBox::Current(), b.get());
    // b was made later and is current. The end of a must not bring back what was current before a,
    // which was no box.
    a.reset();
    EXPECT_EQ(KorMsgBox::Current(), b.get());
    b.reset();
}

TEST_F(MsgBoxTest, DialogProcedureAnswers) {
    // A frame with the dialog font, as the dialog manager would make it.
    const HWND dialog = MakeWindow(winapi::WS_POPUP | winapi::WS_CAPTION);
    winapi::LOGFONTA message{};
    // 9 pt at 96 dpi is 9 * 96 / 72 = 12, the size that BoxTemplate asks for.
    message.lfHeight = -12;
    const winapi::HFONT font = winapi::CreateFontIndirectA(&message);
    // WM_SETFONT does not hand the font over, so the test deletes it itself, after the window that
    // uses it.
    winapi::SendMessageA(dialog, winapi::WM_SETFONT, reinterpret_cast<winapi::WPARAM>(font), 0);
    // The rows run in order on one box, with WM_INITDIALOG first. Its answer 0 tells the dialog
    // manager that the procedure has set the focus itself. IDCLOSE is answered with 1 though no
    // such button was made, while IDCANCEL needs its button. For WM_CTLCOLORSTATIC without a
    // control there is no brush to return, and 0x0999 is left to default processing.
    struct Case {
        winapi::UINT message;
        winapi::WPARAM wParam;
        winapi::INT_PTR answer;
    } cases[] = {
        {winapi::WM_INITDIALOG, 0, 0},
        {winapi::WM_COMMAND, korutils::kMsgBoxDetailsButtonId, 0},
        {winapi::WM_COMMAND, winapi::IDCANCEL, 0},  // no Cancel button: nothing
        {winapi::WM_COMMAND, 100, 1},               // not handled: no callback
        {winapi::WM_COMMAND, winapi::IDCLOSE, 1},
        {winapi::WM_HELP, 0, 1},
        {winapi::WM_CTLCOLORSTATIC, 0, 0},
        {0x0999, 0, 0},
    };
    {
        // Constructing a box makes it current, which is how the static DlgProc finds it without
        // being passed one.
        KorMsgBox box;
        for (const Case& c : cases)
            EXPECT_EQ(KorMsgBox::DlgProc(dialog, c.message, c.wParam, 0), c.answer) << c.message << " " << c.wParam;
    }
    EXPECT_TRUE(rec_.Boxes().empty());
    winapi::DestroyWindow(dialog);
    winapi::DeleteObject(font);

    // Without a current box: the short check box, and nothing handled.
    EXPECT_EQ(KorMsgBox::DlgProc(nullptr, winapi::WM_COMMAND, 100, 0), 0);
    const auto checks = rec_.BoxesCaptioned(kCheckCaption);
    ASSERT_EQ(checks.size(), 1u);
    // With no box there is no message to quote, so the text goes straight from the error to the
    // source file and line.
    EXPECT_EQ(checks[0].text.find("Original error"), std::string::npos);
    EXPECT_NE(checks[0].text.find(" File:GenModules/KorUtils/KorMsgBox\r\n Line:"), std::string::npos);
}

TEST(MsgBoxTypes, FontsCompareByFaceAndHeight) {
    const _FontInf inherit;
    EXPECT_EQ(inherit.face, "");
    EXPECT_EQ(inherit.height, 0);
    EXPECT_EQ(inherit.flags, 0x400);
    EXPECT_EQ(inherit.charset, 0xFF);
    EXPECT_EQ(inherit.colour, 0xFF000000u);
    const _FontInf sized("Arial", 14);
    EXPECT_EQ(sized.flags, 0x400);
    EXPECT_EQ(sized.colour, 0xFF000000u);
    // Face and height decide equality, and the face is compared with regard to case. The second
    // row differs in flags, colour and charset and still counts as equal, so equal fonts are not
    // necessarily interchangeable.
    struct Case {
        _FontInf a, b;
        bool equal;
    } cases[] = {
        {_FontInf("", 14, 1, 0x0000A4, 0xFF), _FontInf("", 14), true},
        {_FontInf("Arial", 14, 2, 0, 1), _FontInf("Arial", 14, 8, 0xFF, 238), true},
        {_FontInf("Arial", 14), _FontInf("arial", 14), false},
        {_FontInf("", 14), _FontInf("", 0), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.face << c.a.height;
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    // A number as second argument is a string id and leaves the label empty. A text becomes the
    // label and sets textId to -1. The third argument is the data that the callback receives.
    const auto byId = ButtonEntry(100, 24030, 5);
    EXPECT_EQ(byId.first, 100);
    EXPECT_EQ(byId.second.textId, 24030);
    EXPECT_EQ(byId.second.label, "");
    const auto byLabel = ButtonEntry(101, "More", 6);
    EXPECT_EQ(byLabel.second.textId, -1);
    EXPECT_EQ(byLabel.second.label, "More");
    EXPECT_EQ(byLabel.second.data, 6u);
}

}  // namespace
