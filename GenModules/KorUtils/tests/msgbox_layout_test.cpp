/*
 * Runs the message box against a simulated window system and checks the rectangles, fonts, colours
 * and button rows of the dialog it builds. A test injects a dialog template through
 * ScopedResources, queues a DialogScript and calls KorMsgBox::Show, which returns once the dialog
 * has ended. Controls are therefore measured inside Inspect steps, while they exist, and mostly
 * copied to locals for comparison afterwards. The recorder then tells how many dialogs ran,
 * whether one was forced to end and whether a system box appeared. After a test the fixture
 * expects no current box and an unchanged count of UI objects.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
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
using korutils::MsgRect;
using korutils::MsgSize;
using winapi::DialogStep;
using winapi::HWND;

namespace {

const std::string kRefusal = "Ismeretlen felhaszn\xE1l\xF3n\xE9v!";  // 26 bytes of code page 1250
// 14 pt with flag 1, which the running dialog shows as weight 700. The colour 0x0000A4 is in
// COLORREF order, so blue and green are 0 and red is A4.
const _TextInfo kRefusalText(kRefusal, _FontInf("", 14, 1, 0x0000A4, 0xFF), 0xFF000000);
// Height 0 and flags 0x400 are the defaults of _FontInf, so the details take the dialog's own 9 pt
// font. Their 16 characters then measure 16 * 6 = 96.
const _TextInfo kRefusalDetails("ADMIN/***@TESTDB", _FontInf("", 0, 0x400, 0xFF000000, 0xFF), 0xFF000000);

// The frame of the box as a test supplies it: popup, caption, modal frame, 9 pt of face "".
winapi::DialogTables Frame(int16_t cx = 200, int16_t cy = 100) {
    auto t = std::make_shared<winapi::DialogTemplate>();
    // WS_POPUP, WS_CAPTION, DS_MODALFRAME and DS_SETFONT in one number; the last makes the point
    // size below count. WS_SYSMENU is not among them, so if the running dialog has it, the box
    // added it.
    t->style = 0x80C000C0;
    t->fontPoints = 9;
    t->cx = cx;
    t->cy = cy;
    return {{winapi::OwnModule(), {{korutils::kMsgBoxTemplateId, t}}}};
}

// A control's rectangle in the running dialog's client area; the dialog's on the screen.
MsgRect RectOf(HWND w) {
    // GetWindowRect answers in screen coordinates with right and bottom exclusive, so the sizes
    // are plain differences. A child is converted relative to the active window, which must be its
    // dialog at that moment; call this from an Inspect step.
    winapi::RECT r{};
    winapi::GetWindowRect(w, &r);
    winapi::POINT p{r.left, r.top};
    if (winapi::GetWindowLongA(w, winapi::GWL_STYLE) & winapi::WS_CHILD)
        winapi::ScreenToClient(winapi::GetActiveWindow(), &p);
    return MsgRect{p.x, p.y, r.right - r.left, r.bottom - r.top};
}

MsgRect ItemRect(HWND dialog, int id) { return RectOf(winapi::GetDlgItem(dialog, id)); }

// GetWindowLongA returns a signed value and WS_POPUP is its top bit, so the cast keeps mask tests
// and comparisons unsigned.
uint32_t StyleOf(HWND w) { return static_cast<uint32_t>(winapi::GetWindowLongA(w, winapi::GWL_STYLE)); }

std::vector<std::string> gCalls;

// Notes a call as id/user/data, so a help request with user 5 and help data 77 becomes "9/5/77".
winapi::BOOL Note(HWND, int32_t id, uint32_t user, uint32_t data) {
    gCalls.push_back(std::to_string(id) + "/" + std::to_string(user) + "/" + std::to_string(data));
    return winapi::TRUE;
}

winapi::BOOL Throw(HWND, int32_t, uint32_t, uint32_t) { throw std::runtime_error("from the callback"); }

class MsgBoxLayout : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        // Taken before the test body creates anything, so an object the body leaves behind shows
        // up as a difference in TearDown.
        objects_ = winapi::UiObjectCount();
    }
    void TearDown() override {
        EXPECT_EQ(KorMsgBox::Current(), nullptr);
        EXPECT_EQ(winapi::UiObjectCount(), objects_);  // every font and brush went with its box
    }
    winapi::FaultPlan plan_;
    winapi::UiRecorder rec_;
    size_t objects_ = 0;
};

}  // namespace

TEST_F(MsgBoxLayout, TheRefusalBoxIsLaidOutAndCentred) {
    // Two template sizes share one set of expected rectangles, because the box computes its window
    // from its contents and not from the template's cx and cy.
    for (auto [cx, cy] : {std::pair<int16_t, int16_t>{100, 50}, {200, 100}}) {
        winapi::ScopedResources res({}, Frame(cx, cy));
        winapi::LOGFONTA font{};
        HWND dialog = nullptr;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                                   dialog = d;
                                   // The text needs a control of 307 + 6 = 313, and the finished
                                   // layout widens it to 315. The button row below starts at 5 +
                                   // 19 + 8 = 32.
                                   EXPECT_EQ(ItemRect(d, korutils::kMsgBoxTextId), (MsgRect{10, 5, 315, 19}));
                                   // The font has to be read while the dialog is open, since the
                                   // box deletes its fonts when it ends.
                                   const auto f = reinterpret_cast<winapi::HFONT>(winapi::SendMessageA(
                                       winapi::GetDlgItem(d, korutils::kMsgBoxTextId), winapi::WM_GETFONT, 0, 0));
                                   winapi::GetObjectA(f, sizeof font, &font);
                                   HWND ok = winapi::GetDlgItem(d, winapi::IDOK);
                                   EXPECT_EQ(RectOf(ok), (MsgRect{87, 32, 75, 25}));
                                   // The low four bits of a button's style hold its type.
                                   EXPECT_EQ(StyleOf(ok) & 0xF, winapi::BS_DEFPUSHBUTTON);
                                   EXPECT_EQ(winapi::GetFocus(), ok);
                                   // Buttons are 75 wide with a gap of 8, hence 87 + 75 + 8 = 170.
                                   EXPECT_EQ(ItemRect(d, korutils::kMsgBoxDetailsButtonId), (MsgRect{170, 32, 75, 25}));
                                   // A lone OK leaves nothing to cancel, so the caption gets no
                                   // close button.
                                   EXPECT_EQ(StyleOf(d) & winapi::WS_SYSMENU, 0u);
                                   EXPECT_NE(winapi::GetWindowLongA(d, winapi::GWL_EXSTYLE) & winapi::WS_EX_TOPMOST, 0);
                                   // Centred as on a desktop of 1024 by 768: (1024 - 341) / 2 =
                                   // 341 and (768 - 105) / 2 = 331, both rounded down.
                                   EXPECT_EQ(RectOf(d), (MsgRect{341, 331, 341, 105}));
                               }),
                               DialogStep::Enter()};
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", kRefusalText, kRefusalDetails, winapi::MB_TOPMOST, nullptr), 1);
        ASSERT_NE(dialog, nullptr) << cx;
        // 14 pt at 96 dpi is 14 * 96 / 72 = 18.67, rounded to 19. The minus sign asks for
        // character height instead of cell height.
        EXPECT_EQ(font.lfHeight, -19);
        EXPECT_EQ(font.lfWeight, 700);
        // A failed call inside the box would surface as a system box, so an empty list means none
        // was reported.
        EXPECT_TRUE(rec_.Boxes().empty());
        ASSERT_EQ(rec_.Dialogs().size(), 1u);
        EXPECT_FALSE(rec_.Dialogs()[0].forced);
        // Without this the second round would find two dialogs in the recorder.
        rec_.Clear();
    }
}

// The first press creates the details control and the later ones switch its visibility, so its
// handle and rectangle stay the same even while it is hidden.
TEST_F(MsgBoxLayout, TheDetailsAreaIsMadeOnceThenHiddenAndShown) {
    winapi::ScopedResources res({}, Frame());
    struct Seen {
        MsgRect window, details, ok;
        bool visible;
        HWND handle;
        uint32_t exStyle;
    };
    std::vector<Seen> seen;
    const auto look = DialogStep::Inspect([&](HWND d) {
        HWND details = winapi::GetDlgItem(d, korutils::kMsgBoxDetailsId);
        seen.push_back({RectOf(d), RectOf(details), ItemRect(d, winapi::IDOK), winapi::IsWindowVisible(details) != 0,
                        details, static_cast<uint32_t>(winapi::GetWindowLongA(details, winapi::GWL_EXSTYLE))});
    });
    const auto press = DialogStep::Click(korutils::kMsgBoxDetailsButtonId);
    winapi::DialogScript s{press, look, press, look, press, look, DialogStep::Enter()};
    EXPECT_EQ(KorMsgBox::Show(nullptr, "", kRefusalText, kRefusalDetails, winapi::MB_TOPMOST, nullptr), 1);
    ASSERT_EQ(seen.size(), 3u);
    // The area starts 8 below the buttons, at 32 + 25 + 8 = 65, and is 24 high, so showing it adds
    // 32 to the window's 105. The top stays at 331, although a box 137 high would centre at 315:
    // opening the area does not centre the window again.
    const int32_t heights[] = {137, 105, 137};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].window, (MsgRect{341, 331, 341, heights[i]})) << i;
        EXPECT_EQ(seen[i].ok, (MsgRect{87, 32, 75, 25})) << i;
        EXPECT_EQ(seen[i].details, (MsgRect{10, 65, 315, 24})) << i;
        EXPECT_EQ(seen[i].visible, i != 1) << i;
        EXPECT_EQ(seen[i].handle, seen[0].handle) << i;
        EXPECT_EQ(seen[i].exStyle, winapi::WS_EX_CLIENTEDGE) << i;
    }
    int made = 0;
    const auto runs = rec_.Dialogs();
    ASSERT_EQ(runs.size(), 1u);
    // Counts the controls recorded with this id over the whole run, so a second creation would
    // show here as well as in the handles.
    for (const auto& c : runs[0].controls) made += c.id == korutils::kMsgBoxDetailsId;
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(rec_.Boxes().empty());
}

TEST_F(MsgBoxLayout, ButtonSetsAndWhatEscapeDoes) {
    winapi::ScopedResources res({}, Frame());
    struct Set {
        std::vector<int32_t> buttons;
        // The answer Escape gives, which the box keeps in GWL_USERDATA; 0 for a set without
        // Cancel.
        int32_t cancelId;
    };
    const Set sets[7] = {{{1}, 0},        {{1, 2}, 2},        {{3, 4, 5}, 0},    {{6, 7, 2}, 2},
                         {{6, 7}, 0},     {{4, 2}, 2},        {{2, 10, 11}, 2}};
    for (uint32_t type = 0; type < 16; ++type) {
        // Types 0 to 6 have sets of their own. The values 7 to 15 fall back to the lone OK button.
        const Set& want = type < 7 ? sets[type] : sets[0];
        std::vector<int32_t> ids, made;
        uint32_t style = 0;
        // Neither 0 nor 2, so an Inspect step that did not run cannot pass for a set without
        // Cancel.
        int32_t userData = -1;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                                   ids = KorMsgBox::Current()->ButtonIds();
                                   // The ids the box reports are looked up in the dialog too; an
                                   // id without a control would make the two lists differ.
                                   for (int32_t id : ids)
                                       if (winapi::GetDlgItem(d, id) != nullptr) made.push_back(id);
                                   style = StyleOf(d);
                                   userData = winapi::GetWindowLongA(d, winapi::GWL_USERDATA);
                               }),
                               DialogStep::Escape(), DialogStep::Enter()};
        const int32_t answer = KorMsgBox::Show(nullptr, "", "abc", "", type);
        EXPECT_EQ(ids, want.buttons) << type;
        EXPECT_EQ(made, want.buttons) << type;
        EXPECT_EQ((style & winapi::WS_SYSMENU) != 0, want.cancelId != 0) << type;
        EXPECT_EQ(userData, want.cancelId) << type;
        // Escape ends a set with Cancel; otherwise Enter presses the default, the first button.
        EXPECT_EQ(answer, want.cancelId != 0 ? 2 : want.buttons[0]) << type;
        // The recorder is not cleared in this loop, so its count grows by one with each type.
        ASSERT_EQ(rec_.Dialogs().size(), type + 1);
        EXPECT_FALSE(rec_.Dialogs().back().forced) << type;
    }

    // The default is counted along the whole row, details button included. MB_OK with details
    // makes that button the second, and Yes, No, details, Help makes it the third. Without
    // details, MB_DEFBUTTON2 on a lone OK marks no button at all, whereas MB_DEFBUTTON4 goes to
    // the first.
    struct Default {
        uint32_t style;
        const char* details;
        int32_t button;  // 0: none
    } defaults[] = {
        {winapi::MB_YESNOCANCEL | winapi::MB_DEFBUTTON3, "", 2},
        {winapi::MB_OK | winapi::MB_DEFBUTTON2, "", 0},
        {winapi::MB_OK | winapi::MB_DEFBUTTON2, "d", korutils::kMsgBoxDetailsButtonId},
        {winapi::MB_OK | winapi::MB_DEFBUTTON4, "", 1},
        {winapi::MB_YESNO | winapi::MB_DEFBUTTON3 | winapi::MB_HELP, "d", korutils::kMsgBoxDetailsButtonId},
    };
    for (const Default& c : defaults) {
        std::vector<int32_t> marked;
        HWND focus = nullptr, expected = nullptr;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                                   for (int32_t id : KorMsgBox::Current()->ButtonIds())
                                       if (StyleOf(winapi::GetDlgItem(d, id)) & winapi::BS_DEFPUSHBUTTON)
                                           marked.push_back(id);
                                   focus = winapi::GetFocus();
                                   expected = c.button ? winapi::GetDlgItem(d, c.button) : nullptr;
                               }),
                               DialogStep::Click(winapi::IDOK)};
        // Clears the focus an earlier box may have left, because the case without a default button
        // expects it to be null.
        winapi::SetFocus(nullptr);
        KorMsgBox::Show(nullptr, "", "abc", c.details, c.style);
        EXPECT_EQ(marked, c.button ? std::vector<int32_t>{c.button} : std::vector<int32_t>{}) << c.style;
        EXPECT_EQ(focus, expected) << c.style;
    }
}

TEST_F(MsgBoxLayout, RowsCountTheCallersButtons) {
    // String 24030 is the label of the button that is added by text id instead of by text.
    winapi::ScopedResources res({{winapi::OwnModule(), {{24030, "Later"}}}}, Frame());
    // The width follows the number of entries, not of buttons made. One button with its gap takes
    // 83, so two entries give a window of 186 and three give 269. An entry that repeats id 1 and
    // one with id -1 produce no button, yet the window is 186 wide as for two. The repeated entry
    // does not relabel OK either: its text stays empty instead of "mine".
    struct Case {
        const char* name;
        uint32_t style;
        std::vector<std::pair<const int32_t, korutils::_ButtonInfo>> added;
        std::vector<int32_t> ids;
        std::vector<int32_t> xs;
        std::vector<std::string> labels;
        MsgSize window;
    } cases[] = {
        {"three buttons", winapi::MB_ABORTRETRYIGNORE, {}, {3, 4, 5}, {10, 93, 176}, {"", "", ""}, {269, 98}},
        {"id 1 twice", winapi::MB_OK, {ButtonEntry(1, "mine", 0)}, {1}, {10}, {""}, {186, 98}},
        {"no button", winapi::MB_OK, {ButtonEntry(-1, -1, 0)}, {1}, {10}, {""}, {186, 98}},
        {"label and string",
         winapi::MB_OK,
         {ButtonEntry(100, "More", 1), ButtonEntry(101, 24030, 2)},
         {1, 100, 101},
         {10, 93, 176},
         {"", "More", "Later"},
         {269, 98}},
    };
    for (const Case& c : cases) {
        _CallbackInfo info;
        for (const auto& entry : c.added) info.buttons.insert(entry);
        std::vector<int32_t> ids, xs;
        std::vector<std::string> labels;
        MsgRect window;
        winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                                   ids = KorMsgBox::Current()->ButtonIds();
                                   for (int32_t id : ids) {
                                       xs.push_back(ItemRect(d, id).x);
                                       labels.push_back(KorMsgBox::Current()->GetWindowText(winapi::GetDlgItem(d, id)));
                                   }
                                   window = RectOf(d);
                               }),
                               DialogStep::Enter()};
        KorMsgBox::Show(nullptr, "", {"abc"}, {""}, c.style, &info);
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(xs, c.xs) << c.name;
        EXPECT_EQ(labels, c.labels) << c.name;
        EXPECT_EQ(window.width, c.window.width) << c.name;
        EXPECT_EQ(window.height, c.window.height) << c.name;
    }

    // Help comes after the details button; the key and the button both reach the callback with id 9.
    _CallbackInfo info;
    info.callback = Note;
    info.user = 5;
    info.helpData = 77;
    std::vector<int32_t> ids;
    winapi::DialogScript s{DialogStep::Inspect([&](HWND) { ids = KorMsgBox::Current()->ButtonIds(); }),
                           DialogStep::Help(), DialogStep::Click(winapi::IDHELP), DialogStep::Enter()};
    // The answer 1 comes from the Enter step, so neither help request closed the box.
    EXPECT_EQ(KorMsgBox::Show(nullptr, "", {"abc"}, {"d"}, winapi::MB_OK | winapi::MB_HELP, &info), 1);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, korutils::kMsgBoxDetailsButtonId, winapi::IDHELP}));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"9/5/77", "9/5/77"}));
}

TEST_F(MsgBoxLayout, TextsAreMeasuredInTheirOwnFonts) {
    winapi::ScopedResources res({}, Frame());
    const _FontInf inherit;
    // The size of the dialog font with flags of its own, so differences in width come from the
    // flags: "abc" is 18 wide when inherited and 38 with flag 1.
    const auto nine = [](int32_t flags) { return _FontInf("", 9, flags, 0xFF000000, 0xFF); };
    std::string lines42 = "x", lines43;
    // Starts at 1 because the first line is already there; the result has 42 lines.
    for (int i = 1; i < 42; ++i) lines42 += "\r\nx";
    lines43 = lines42 + "\r\nx";
    // A control is 6 wider than its text, and WS_EX_CLIENTEDGE adds 12 both ways, so 96 by 12
    // becomes 114 by 24. The limits are 682 by 512: 150 characters of 6 make 900 and wrap into two
    // lines, 42 lines of 12 make 504 and fit, and 43 make 516, which is cut to 512 and gets a
    // scroll bar, 6 + 6 + 17 = 29 wide. A line break at the end counts as one more line.
    struct Case {
        std::string text;
        _FontInf font;
        uint32_t exStyle;
        MsgSize measured;
        MsgSize control;
        bool scroll;
    } cases[] = {
        {"abc", inherit, 0, {18, 12}, {24, 12}, false},
        {"abc\r\n", inherit, 0, {18, 24}, {24, 24}, false},
        {"a\r\nb", inherit, 0, {6, 24}, {12, 24}, false},
        {"abc", nine(1), 0, {38, 12}, {44, 12}, false},
        {"abcd", nine(2), 0, {28, 12}, {34, 12}, false},
        {"ab", nine(3), 0, {35, 12}, {41, 12}, false},
        {std::string(150, 'x'), inherit, 0, {682, 24}, {688, 24}, false},
        {lines42, inherit, 0, {6, 504}, {12, 504}, false},
        {lines43, inherit, 0, {6, 516}, {29, 512}, true},
        {kRefusal, _FontInf("", 14, 1, 0xA4, 0xFF), 0, {307, 19}, {313, 19}, false},
        {"ADMIN/***@TESTDB", inherit, winapi::WS_EX_CLIENTEDGE, {96, 12}, {114, 24}, false},
    };
    winapi::DialogScript s{DialogStep::Inspect([&](HWND d) {
                               KorMsgBox& box = *KorMsgBox::Current();
                               int32_t id = 600;
                               for (const Case& c : cases) {
                                   // A fresh id for each case lets GetDlgItem find the control
                                   // just made and not an earlier one.
                                   const MsgRect r = box.CreateTextControl(d, ++id, 0, 0, _TextInfo(c.text, c.font),
                                                                           MsgSize{682, 512}, 0, c.exStyle);
                                   HWND control = winapi::GetDlgItem(d, id);
                                   EXPECT_EQ(box.MeasureWindowText(control, 682, c.font.flags), c.measured) << id;
                                   EXPECT_EQ((MsgSize{r.width, r.height}), c.control) << id;
                                   EXPECT_EQ((StyleOf(control) & winapi::WS_VSCROLL) != 0, c.scroll) << id;
                               }
                           }),
                           DialogStep::Enter()};
    EXPECT_EQ(KorMsgBox::Show(nullptr, "", "abc", "", winapi::MB_OK), 1);
    EXPECT_TRUE(rec_.Boxes().empty());

    // An icon beside the text: the text centred on the icon's height.
    std::vector<MsgRect> seen;
    winapi::DialogScript icon{DialogStep::Inspect([&](HWND d) {
                                  seen = {ItemRect(d, korutils::kMsgBoxIconId), ItemRect(d, korutils::kMsgBoxTextId),
                                          RectOf(d)};
                              }),
                              DialogStep::Enter()};
    EXPECT_EQ(KorMsgBox::Show(nullptr, "", "abc", "", winapi::MB_OK | winapi::MB_ICONHAND), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], (MsgRect{10, 5, 32, 32}));
    // x is 10 + 32 + 16 = 58 and y is 5 + (32 - 12) / 2 = 15. The text alone needs 24; it is 29
    // wide here because the button row sets the window's width.
    EXPECT_EQ(seen[1], (MsgRect{58, 15, 29, 12}));
    // 103 is the width for one button. The height is 20 more than the 98 of a box without an icon,
    // as the icon's 32 replaces the text's 12.
    EXPECT_EQ((MsgSize{seen[2].width, seen[2].height}), (MsgSize{103, 118}));
}

TEST_F(MsgBoxLayout, TextControlsAreColouredWithOneBrushEach) {
    winapi::ScopedResources res({}, Frame());
    {
        // Asks the same control for its colours twice, so that the brushes of the two answers can
        // be compared.
        winapi::DialogScript s{DialogStep::Colour(korutils::kMsgBoxTextId), DialogStep::Colour(korutils::kMsgBoxTextId),
                               DialogStep::Enter()};
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", kRefusalText, kRefusalDetails, winapi::MB_TOPMOST, nullptr), 1);
    }
    {
        winapi::DialogScript s{DialogStep::Colour(korutils::kMsgBoxIconId), DialogStep::Enter()};
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", "abc", "", winapi::MB_ICONHAND), 1);
    }
    const auto runs = rec_.Dialogs();
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_EQ(runs[0].colours.size(), 2u);
    for (const auto& c : runs[0].colours) {
        EXPECT_EQ(c.text, 0x0000A4u);
        // The text passes 0xFF000000 for its background and F0F0F0 arrives, so that value selects
        // a default and is not used as a colour.
        EXPECT_EQ(c.background, 0xF0F0F0u);
        EXPECT_EQ(c.brushColour, 0xF0F0F0u);
        EXPECT_NE(c.brush, nullptr);
    }
    EXPECT_EQ(runs[0].colours[0].brush, runs[0].colours[1].brush);
    ASSERT_EQ(runs[1].colours.size(), 1u);
    // The icon is no text control, and the box hands out no brush for it.
    EXPECT_EQ(runs[1].colours[0].brush, nullptr);
}

TEST_F(MsgBoxLayout, FailuresInsideTheLayoutRaiseCheckBoxesAndTheBoxGoesOn) {
    winapi::ScopedResources res({}, Frame());
    // The beginning of the check text for error 8, ERROR_NOT_ENOUGH_MEMORY. The rest of the text
    // is not compared.
    const std::string first = korutils::SystemErrorText(8) + " (8)\r\n Original error: abc\r\n";
    struct Case {
        const char* call;
        int after;
        std::vector<DialogStep> steps;
    } cases[] = {
        {"CreateFontIndirectA", 0, {DialogStep::Enter()}},
        {"CreateWindowExA", 1, {DialogStep::Click(korutils::kMsgBoxDetailsButtonId), DialogStep::Enter()}},
    };
    for (const Case& c : cases) {
        rec_.Clear();
        winapi::FaultPlan plan;
        // After lets that many matching calls through, and Times(1) fails a single one, so later
        // calls succeed. The filter keeps buttons and static controls from being the call that
        // fails.
        winapi::FaultPlan::Fail(c.call, winapi::ERROR_NOT_ENOUGH_MEMORY)
            .After(c.after)
            .Times(1)
            .When([](std::string_view main) { return main != "BUTTON" && main != "STATIC"; });
        winapi::DialogScript s(c.steps);
        // Flag 1 gives the text a font of its own, which is the creation that the
        // CreateFontIndirectA case makes fail.
        EXPECT_EQ(KorMsgBox::Show(nullptr, "", {"abc", _FontInf("", 9, 1, 0xFF000000, 0xFF)}, {"d"}, 0, nullptr), 1)
            << c.call;
        const auto boxes = rec_.Boxes();
        ASSERT_FALSE(boxes.empty()) << c.call;
        EXPECT_EQ(boxes[0].text.compare(0, first.size(), first), 0) << boxes[0].text;
        for (const auto& b : boxes) {
            EXPECT_EQ(b.caption, "ASSERT ERROR");
            EXPECT_EQ(b.type, 0x10u);
        }
        EXPECT_FALSE(rec_.Dialogs().at(0).forced) << c.call;
    }
}

TEST_F(MsgBoxLayout, ATaskModalBoxLeftByAnExceptionEnablesTheWindowsAgain) {
    winapi::ScopedResources res({}, Frame());
    // Made before the box, so that MB_TASKMODAL without a parent finds a window to disable.
    HWND popup = winapi::CreateWindowExA(0, "#32770", "", winapi::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
    _CallbackInfo info;
    info.buttons.insert(ButtonEntry(100, "Boom", 0));
    info.callback = Throw;
    bool disabledWhileShown = false;
    winapi::DialogScript s{DialogStep::Inspect([&](HWND) { disabledWhileShown = !winapi::IsWindowEnabled(popup); }),
                           DialogStep::Click(100)};
    // The callback's exception passes through the dialog and out of Show, so enabling the popup
    // again cannot depend on the dialog ending normally.
    EXPECT_THROW(KorMsgBox::Show(nullptr, "", {"abc"}, {""}, winapi::MB_TASKMODAL, &info), std::runtime_error);
    EXPECT_TRUE(disabledWhileShown);
    EXPECT_TRUE(winapi::IsWindowEnabled(popup));
    EXPECT_EQ(winapi::GetActiveWindow(), nullptr);  // the dialog went with the exception
    winapi::DestroyWindow(popup);
}
