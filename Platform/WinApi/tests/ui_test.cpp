#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"
#include "winapi/testing.h"
#include "winapi/ui.h"

using namespace winapi;

namespace {

// A handle value that must belong to no window; the refusal tests depend on that.
const HWND kBogus = reinterpret_cast<HWND>(uintptr_t{0x7777});

// "#32770" is the system's own dialog class, so no class has to be registered first. With no
// parent the window is top-level.
HWND TopLevel(DWORD style, DWORD exStyle = 0) {
    return CreateWindowExA(exStyle, "#32770", "w", style, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Windows made by one test, destroyed at its end.
struct Windows {
    std::vector<HWND> made;
    HWND Make(DWORD style, DWORD exStyle = 0) {
        made.push_back(TopLevel(style, exStyle));
        return made.back();
    }
    // A window may already be gone, destroyed by the test or with its parent; DestroyWindow then
    // just answers FALSE, which is ignored here.
    ~Windows() {
        for (HWND w : made) DestroyWindow(w);
    }
};

}  // namespace

TEST(MessageBox, DefaultAnswersAndRefusals) {
    UiRecorder rec;
    struct Case {
        UINT type;
        HWND owner;
        int answer;
        DWORD error;  // 99: unchanged
    } cases[] = {
        {MB_OK, nullptr, IDOK, 99},
        {MB_OK | MB_TOPMOST | MB_ICONHAND, nullptr, IDOK, 99},
        {MB_OKCANCEL, nullptr, IDOK, 99},
        {MB_OKCANCEL | MB_DEFBUTTON2, nullptr, IDCANCEL, 99},
        {MB_YESNO, nullptr, IDYES, 99},
        {MB_YESNO | MB_DEFBUTTON2, nullptr, IDNO, 99},
        {MB_YESNO | MB_DEFBUTTON3, nullptr, IDYES, 99},  // no third button: the first
        {MB_YESNOCANCEL | MB_DEFBUTTON3, nullptr, IDCANCEL, 99},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, nullptr, IDRETRY, 99},
        {MB_RETRYCANCEL, nullptr, IDRETRY, 99},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, nullptr, IDCONTINUE, 99},
        {MB_OK | MB_HELP | MB_DEFBUTTON2, nullptr, IDOK, 99},  // Help never answers
        {MB_OK, GetDesktopWindow(), IDOK, 99},
        {7, nullptr, 0, ERROR_INVALID_PARAMETER},
        {MB_OK, kBogus, 0, ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        // 99 is no expected error of any row, so finding it afterwards proves that a successful
        // box leaves the last error alone.
        SetLastError(99);
        EXPECT_EQ(MessageBoxA(c.owner, "t", "c", c.type), c.answer) << c.type;
        EXPECT_EQ(GetLastError(), c.error) << c.type;
    }
    // Only the boxes that were shown are recorded.
    EXPECT_EQ(rec.Boxes().size(), std::size(cases) - 2);

    FaultPlan plan;
    FaultPlan::Fail("MessageBoxA", ERROR_NOT_ENOUGH_MEMORY).Times(1);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", MB_OK), 0);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(MessageBox, ScriptedAnswersComeFirstInOrderAndAreMarked) {
    UiRecorder rec;
    {
        // Each box takes the next answer from the front. The third finds none left and falls back
        // to its default button, IDYES, and the fourth runs after the script has gone out of
        // scope.
        ScriptedAnswers a({IDCANCEL, IDNO});
        EXPECT_EQ(MessageBoxA(nullptr, "one", "", MB_OKCANCEL), IDCANCEL);
        EXPECT_EQ(a.Remaining(), 1u);
        EXPECT_EQ(MessageBoxA(nullptr, "two", "", MB_YESNO), IDNO);
        EXPECT_EQ(MessageBoxA(nullptr, "three", "", MB_YESNO), IDYES);
    }
    EXPECT_EQ(MessageBoxA(nullptr, "four", "", MB_OKCANCEL), IDOK);
    const auto boxes = rec.Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    const bool scripted[] = {true, true, false, false};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(boxes[i].scripted, scripted[i]) << i;
    EXPECT_EQ(boxes[1].text, "two");
    EXPECT_EQ(boxes[1].type, MB_YESNO);
}

TEST(MessageBox, RenderedBytesAreInertUtf8) {
    struct Case {
        const char* text;
        const char* caption;
        UINT type;
        std::vector<int> script;
        // The expected output is the caption line, if there is a caption, then the text and a row
        // of buttons with a star on the one that answered. Input bytes are code page 1250 and come
        // out as UTF-8, so E1 becomes C3 A1. In the last row the scripted IDCLOSE is no button of
        // the box, and no star appears.
        std::string bytes;
    } cases[] = {
        // The refusal box of the log-on: code page 1250 text, empty caption.
        {"Ismeretlen felhaszn\xE1l\xF3n\xE9v!\r\n------\r\nADMIN/***@TESTDB", "", MB_TOPMOST, {},
         "Ismeretlen felhaszn\xC3\xA1l\xC3\xB3n\xC3\xA9v!\n------\nADMIN/***@TESTDB\n[*OK]\n"},
        // Lone CR and LF end lines too; the caption has a line of its own.
        {"a\rb\nc\r\n", "Title", MB_OKCANCEL, {IDCANCEL}, "Title\na\nb\nc\n[OK] [*Cancel]\n"},
        // An escape sequence, a tab, DEL and an undefined byte (a C1 control) cannot reach the terminal.
        {"\x1b[2Jx\ty\x7f\x81z", "\x1b]0;t\x07", MB_YESNO | MB_HELP, {}, "?]0;t?\n?[2Jx?y??z\n[*Yes] [No] [Help]\n"},
        {"", "", MB_OK, {IDCLOSE}, "[OK]\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        ScopedTerminal t(out);
        ScriptedAnswers a(c.script);
        MessageBoxA(nullptr, c.text, c.caption, c.type);
        EXPECT_EQ(out, c.bytes) << c.text;
        EXPECT_EQ(t.Opens(), 1);
    }
}

TEST(MessageBox, NothingIsWrittenOutsideTheForegroundAndNothingWaits) {
    // In all three states the box still answers with its default and leaves the last error alone.
    // The one open shows that the terminal was tried once and not polled until it became usable.
    for (TerminalState state : {TerminalState::Background, TerminalState::Absent, TerminalState::Suspended}) {
        std::string out;
        ScopedTerminal t(out, state);
        SetLastError(99);
        EXPECT_EQ(MessageBoxA(nullptr, "text", "", MB_OK), IDOK);
        EXPECT_EQ(GetLastError(), 99u);
        EXPECT_EQ(out, "");
        EXPECT_EQ(t.Opens(), 1);
    }
}

TEST(Windows, DesktopAndTopLevelWindows) {
    RECT r{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1024);
    EXPECT_EQ(r.bottom, 768);

    Windows w;
    HWND popup = w.Make(WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
    // WS_POPUP is the top bit, so the returned LONG is negative; the cast makes it comparable with
    // the unsigned style flags.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(popup, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(popup, GWL_EXSTYLE)), WS_EX_TOPMOST);
    SetLastError(0);
    EXPECT_EQ(GetWindowLongA(popup, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // EnableWindow answers whether the window was disabled before.
    EXPECT_TRUE(IsWindowEnabled(popup));
    EXPECT_FALSE(EnableWindow(popup, FALSE));
    EXPECT_FALSE(IsWindowEnabled(popup));
    EXPECT_TRUE(EnableWindow(popup, FALSE));
    EXPECT_TRUE(EnableWindow(popup, TRUE));
    EXPECT_TRUE(IsWindowEnabled(popup));

    EXPECT_EQ(CreateWindowExA(0, "NOSUCH", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(DestroyWindow(GetDesktopWindow()));
}

TEST(Windows, UnknownWindowAnswers1400) {
    RECT r{};
    // Each entry compares with the value its call gives on failure. Several of these are also
    // normal results, such as FALSE from EnableWindow for a window that was enabled, so the last
    // error has to settle it.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"GetWindowRect", [&] { return GetWindowRect(kBogus, &r) == FALSE; }},
        {"GetWindowLongA", [] { return GetWindowLongA(kBogus, GWL_STYLE) == 0; }},
        {"EnableWindow", [] { return EnableWindow(kBogus, TRUE) == FALSE; }},
        {"IsWindowEnabled", [] { return IsWindowEnabled(kBogus) == FALSE; }},
        {"SetFocus", [] { return SetFocus(kBogus) == nullptr; }},
        {"DestroyWindow", [] { return DestroyWindow(kBogus) == FALSE; }},
        {"EndDialog", [] { return EndDialog(kBogus, 1) == FALSE; }},
    };
    for (const auto& [name, call] : calls) {
        SetLastError(0);
        EXPECT_TRUE(call()) << name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << name;
    }
}

namespace {
BOOL Continue(HWND, LPARAM) { return TRUE; }
// Answers no message and never ends the dialog, which is enough because the planned fault keeps
// the dialog from running.
INT_PTR Nothing(HWND, UINT, WPARAM, LPARAM) { return 0; }
}  // namespace

TEST(Windows, EveryCallObeysTheFaultPlan) {
    Windows w;
    HWND popup = w.Make(WS_POPUP);
    RECT r{};
    // Two entries also look at the state afterwards: a failed EnableWindow leaves the window
    // enabled, and a failed DestroyWindow leaves it alive. That second look works because the plan
    // names one call at a time.
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"GetDesktopWindow", [] { return GetDesktopWindow() == nullptr; }},
        {"GetWindowRect", [&] { return GetWindowRect(GetDesktopWindow(), &r) == FALSE; }},
        {"GetWindowLongA", [&] { return GetWindowLongA(popup, GWL_STYLE) == 0; }},
        {"EnableWindow", [&] { return EnableWindow(popup, FALSE) == FALSE && IsWindowEnabled(popup); }},
        {"IsWindowEnabled", [&] { return IsWindowEnabled(popup) == FALSE; }},
        {"GetFocus", [] { return GetFocus() == nullptr; }},
        {"SetFocus", [&] { return SetFocus(popup) == nullptr; }},
        {"EnumThreadWindows", [] { return EnumThreadWindows(GetCurrentThreadId(), Continue, 0) == FALSE; }},
        {"CreateWindowExA", [] { return TopLevel(WS_POPUP) == nullptr; }},
        {"DestroyWindow", [&] { return DestroyWindow(popup) == FALSE && IsWindow(popup); }},
        {"DialogBoxParamA", [] { return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(1), nullptr, Nothing, 0) == -1; }},
    };
    for (const auto& [name, call] : calls) {
        // A new plan for each row, gone at the end of the loop body. Otherwise the faults would
        // pile up, and the final DestroyWindow in the destructor of w would fail too.
        FaultPlan plan;
        FaultPlan::Fail(name, ERROR_ACCESS_DENIED);
        SetLastError(0);
        EXPECT_TRUE(call()) << name;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << name;
    }
}

TEST(Windows, EnumerationSeesTheThreadsTopLevelWindowsInOrder) {
    const auto collect = [](DWORD thread, int stopAfter, BOOL* answer) {
        // The callback is a plain function pointer and cannot capture, so its state travels as the
        // LPARAM. It lives on the stack, which is enough because the enumeration finishes before
        // the call returns.
        struct State {
            std::vector<HWND> seen;
            int stopAfter;
        } state{{}, stopAfter};
        *answer = EnumThreadWindows(
            thread,
            [](HWND w, LPARAM p) {
                auto* s = reinterpret_cast<State*>(p);
                s->seen.push_back(w);
                // The size is at least 1 here, so a stopAfter of 0 never matches and the
                // enumeration runs to its end. Returning FALSE stops it, and EnumThreadWindows
                // then answers FALSE as well.
                return static_cast<int>(s->seen.size()) == s->stopAfter ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&state));
        return state.seen;
    };
    BOOL answer = FALSE;
    // Holds only if earlier tests on this thread left no top-level window behind.
    EXPECT_TRUE(collect(GetCurrentThreadId(), 0, &answer).empty());
    EXPECT_TRUE(answer);  // no windows: TRUE, the callback never runs

    Windows w;
    HWND a = w.Make(WS_POPUP);
    HWND b = w.Make(WS_OVERLAPPED);
    HWND child = CreateWindowExA(0, "BUTTON", "", WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HWND other = nullptr;
    // Created by another thread, so it must be missing from the lists below although it is
    // top-level; the child of a is missing because it is not.
    std::thread([&] { other = TopLevel(WS_POPUP); }).join();

    EXPECT_EQ(collect(GetCurrentThreadId(), 0, &answer), (std::vector<HWND>{a, b}));
    EXPECT_TRUE(answer);
    EXPECT_EQ(collect(GetCurrentThreadId(), 1, &answer), (std::vector<HWND>{a}));
    EXPECT_FALSE(answer);

    DestroyWindow(other);
    EXPECT_TRUE(DestroyWindow(a));
    EXPECT_FALSE(IsWindow(child));  // children go with their parent
}

TEST(Windows, FocusIsPerThreadAndForgetsDestroyedWindows) {
    Windows w;
    HWND a = w.Make(WS_POPUP);
    HWND b = w.Make(WS_POPUP);
    // Gives a known start, as SetFocus answers the previous focus and the next line expects none.
    SetFocus(nullptr);
    EXPECT_EQ(SetFocus(a), nullptr);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    // Starts as a value GetFocus would not give, so the null afterwards must come from the other
    // thread's own focus.
    HWND seen = kBogus;
    std::thread([&] { seen = GetFocus(); }).join();
    EXPECT_EQ(seen, nullptr);
    // The focus does not fall back to a, which had it before.
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), nullptr);
}

namespace {

// A dialog procedure that ends on IDOK and counts what it got.
struct Seen {
    int init = 0;
    LPARAM param = 0;
    std::vector<int> commands;
    int help = 0;
};
// Filled by Proc, which has no other way to report to the test. The tests that read it assign a
// fresh Seen before the run.
Seen gSeen;

// The result is ten times the command id, 10 for IDOK and 420 for 42, so a test can tell a value
// passed to EndDialog from a bare id. IDCANCEL is noted but ends nothing; that is how the forced
// ends come about.
INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ++gSeen.init;
        gSeen.param = lParam;
    } else if (message == WM_COMMAND) {
        gSeen.commands.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == 42) EndDialog(dialog, LOWORD(wParam) * 10);
    } else if (message == WM_HELP) {
        ++gSeen.help;
    }
    return 0;
}

DialogTables OneDialog(WORD id, DWORD style) {
    auto t = std::make_shared<DialogTemplate>();
    t->style = style;
    t->caption = "Dialog";
    return {{OwnModule(), {{id, t}}}};
}

}  // namespace

TEST(Dialogs, MissingTemplate) {
    const auto proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; };
    // Three refusals in order of how far the search gets. With no dialog resources at all the type
    // is missing; once dialog 5 is registered the type is there but not the name 24100; and with
    // an existing template the bogus owner is what fails.
    SetLastError(0);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(24100), nullptr, proc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    ScopedResources res({}, OneDialog(5, WS_POPUP));
    EXPECT_EQ(DialogBoxParamA(OwnModule(), MAKEINTRESOURCEA(24100), nullptr, proc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_EQ(DialogBoxParamA(OwnModule(), MAKEINTRESOURCEA(5), kBogus, proc, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(Dialogs, ScriptsDriveRunsInOrderAndAForcedEndIsMarked) {
    // Buttons 5 and 42, and a disabled 6: a click reaches only a control that is there and usable.
    auto t = std::make_shared<DialogTemplate>();
    t->style = WS_POPUP | WS_CAPTION;
    t->caption = "Dialog";
    for (auto [id, style] : {std::pair<WORD, DWORD>{5, WS_VISIBLE}, {6, WS_VISIBLE | WS_DISABLED}, {42, WS_VISIBLE}})
        t->items.push_back(DialogItemTemplate{"BUTTON", id, style | WS_CHILD, 0, 0, 0, 20, 10, ""});
    ScopedResources res({}, DialogTables{{OwnModule(), {{7, t}}}});
    UiRecorder rec;
    // refused holds positions in steps. In the first row Enter ends the dialog, so the click on 9
    // never runs and is not refused either. In the fourth row Escape sends IDCANCEL, Proc does not
    // end on it and the script is empty, so the run is forced to an end with IDCANCEL as its
    // result.
    struct Case {
        std::vector<DialogStep> steps;
        bool script;
        INT_PTR result;
        bool forced;
        std::vector<int> commands;
        std::vector<size_t> refused;
        int help;
    };
    std::vector<Case> cases;
    cases.push_back(
        {{DialogStep::Click(5), DialogStep::Enter(), DialogStep::Click(9)}, true, 10, false, {5, 1}, {}, 0});
    cases.push_back({{DialogStep::Help(), DialogStep::Click(42)}, true, 420, false, {42}, {}, 1});
    cases.push_back({{DialogStep::Click(6), DialogStep::Click(77), DialogStep::Click(42)}, true, 420, false, {42},
                     {0, 1}, 0});
    // The close box needs WS_SYSMENU; a missing control's text cannot be set.
    cases.push_back({{DialogStep::Close(), DialogStep::SetText(3, "x"), DialogStep::Escape()}, true, IDCANCEL, true,
                     {IDCANCEL}, {0, 1}, 0});
    cases.push_back({{}, false, IDCANCEL, true, {IDCANCEL}, {}, 0});  // production driver: Cancel
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        gSeen = Seen{};
        std::unique_ptr<DialogScript> script;
        if (c.script) script = std::make_unique<DialogScript>(c.steps);
        // The null module finds the template that was registered under OwnModule().
        EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(7), nullptr, Proc, 1234), c.result) << i;
        EXPECT_EQ(gSeen.init, 1) << i;
        EXPECT_EQ(gSeen.param, 1234) << i;
        EXPECT_EQ(gSeen.commands, c.commands) << i;
        EXPECT_EQ(gSeen.help, c.help) << i;
        if (script) {
            // Taken means that a dialog picked the script up, not that every step ran: the first
            // row leaves one over.
            EXPECT_TRUE(script->Taken()) << i;
        }
        const auto runs = rec.Dialogs();
        // The recorder is outside the loop and collects all rows, so the newest run is the last
        // one.
        ASSERT_EQ(runs.size(), i + 1);
        EXPECT_EQ(runs.back().templateId, 7) << i;
        EXPECT_EQ(runs.back().result, c.result) << i;
        EXPECT_EQ(runs.back().forced, c.forced) << i;
        EXPECT_EQ(runs.back().refused, c.refused) << i;
    }
}

TEST(Dialogs, TheDialogIsATopLevelWindowOnlyWhileItRuns) {
    ScopedResources res({}, OneDialog(8, WS_POPUP));
    HWND dialog = nullptr;
    std::vector<HWND> listed;
    // The step runs while the dialog is open, the one moment when its handle is valid and the
    // enumeration can list it. The handle is kept to show afterwards that it is dead.
    DialogScript s{DialogStep::Inspect([&](HWND d) {
                       dialog = d;
                       EnumThreadWindows(
                           GetCurrentThreadId(),
                           [](HWND w, LPARAM p) {
                               reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
                               return TRUE;
                           },
                           reinterpret_cast<LPARAM>(&listed));
                   }),
                   DialogStep::Enter()};
    gSeen = Seen{};
    EXPECT_EQ(DialogBoxParamA(OwnModule(), MAKEINTRESOURCEA(8), nullptr, Proc, 0), 10);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(listed, std::vector<HWND>{dialog});
    EXPECT_FALSE(IsWindow(dialog));
}

TEST(UiLayer, EveryCodeHasASystemText) {
    for (DWORD code : ui::kCodesSet) {
        char* text = nullptr;
        // With the allocate flag the buffer argument is really the address of a pointer, hence the
        // cast, and the system supplies the memory, which LocalFree gives back.
        const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                           FORMAT_MESSAGE_FROM_SYSTEM,
                                       nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
        // Must stop the test, since on a failed call n is 0 and the next line would step back from
        // a null pointer. More than 2 means there is text before the line end.
        ASSERT_GT(n, 2u) << code;
        EXPECT_EQ(std::string(text + n - 2), "\r\n") << code;
        LocalFree(text);
    }
}
