// The headless user interface: a window table, message boxes that answer at once and are shown only on
// the controlling terminal, and modal dialogs run by a driver in place of a user.
#include "winapi/ui.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <string.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernel_internal.h"
#include "ui_internal.h"
#include "winapi/codepage.h"
#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/resource.h"
#include "winapi/testing.h"

namespace winapi {

// ---- seams shared by the calls below (recorder, answers, scripts)

struct UiRecorder::Log {
    std::vector<RecordedBox> boxes;
    std::vector<RecordedDialog> dialogs;
};

// Answers wait here for MessageBoxA, which takes them from the front. The owning ScriptedAnswers
// holds the queue, and the seams' mutex guards it.
struct ScriptedAnswers::Queue {
    std::deque<int> answers;
};

// Held by shared pointer, because both the DialogScript and the waiting list refer to it.
// RunDialog keeps a reference of its own while it plays the steps, so the script object may go
// away meanwhile.
struct DialogScript::Steps {
    std::vector<DialogStep> steps;
    // Set under the seams' mutex at the moment a dialog picks the script up, before any step has
    // run.
    bool taken = false;
};

namespace {

// One mutex guards these fields and also the logs and queues they point to. The two raw pointers
// own nothing: the UiRecorder and ScriptedAnswers objects own their data and put the former
// pointer back when they are destroyed. It must not be held while a dialog procedure runs, since
// that procedure may open a message box, which takes it again.
struct Seams {
    std::mutex mutex;
    UiRecorder::Log* recorder = nullptr;
    ScriptedAnswers::Queue* answers = nullptr;
    std::deque<std::shared_ptr<DialogScript::Steps>> scripts;
};

Seams& TheSeams() {
    // The object is not deleted, so it can still be used by code that runs while static objects
    // are being destroyed.
    static Seams* seams = new Seams;
    return *seams;
}

// ---- the window table

constexpr uintptr_t kDesktop = 0x10000;
constexpr DWORD kDesktopStyle = 0x96000000;  // popup, visible, clipping siblings and children
constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 768;

// One entry of the window table. A child has a parent, while a top-level window has at most an
// owner. The difference matters: coordinates, visibility and removal follow the parent, not the
// owner.
struct Window {
    HWND parent = nullptr;
    HWND owner = nullptr;
    DWORD thread = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG userData = 0;
    int id = 0;
    RECT rect{};  // top level: the screen's coordinates; a child: its parent's client coordinates
    std::string className;
    std::string text;
    // Set by RunDialog alone. Controls and windows from CreateWindowExA leave it null, and
    // SendMessageA uses that to choose between a dialog procedure and the built-in behaviour.
    DLGPROC proc = nullptr;    // a dialog's procedure
    HFONT font = nullptr;      // WM_SETFONT
    // Kept apart from `font` because WM_SETFONT may replace that one. Only the dialog's own entry
    // carries it, not its controls, so the font they share is deleted once.
    HFONT ownFont = nullptr;   // the dialog manager's font, deleted with the dialog
    // Applied when a script types into an EDIT. Texts set by the program itself are not cut to it.
    size_t limit = 0;          // EM_LIMITTEXT; 0: none
    std::vector<std::string> items;  // a combo box's list
    // An index into `items`, or -1 while nothing is chosen. It has to move along when an item is
    // inserted at or before it.
    int selection = -1;
    HICON icon = nullptr;
};

// Old texts may be passwords: they are wiped, not just dropped.
void Wipe(std::string& text) {
    // explicit_bzero is not optimised away as a plain memset before a clear() could be. clear() on
    // its own sets the length to zero and leaves the characters in the buffer.
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

// The wipe comes before the assignment because a longer text can make the string move to a new
// buffer, releasing the old one with its characters still in it. For the same reason `with` must
// not be a view into `text`: it would be zeroed before it is copied.
void Replace(std::string& text, std::string_view with) {
    Wipe(text);
    text.assign(with.data(), with.size());
}

// The mutex is not recursive. Code that holds it must use the ...Locked helpers or the map itself,
// since Exists and WithWindow would lock it a second time.
struct Table {
    std::mutex mutex;
    std::map<uintptr_t, Window> windows;  // by handle, which grows: creation order
    // Handles rise by two and are not handed out again: the desktop is 0x10000, the first window
    // 0x10002, the next 0x10004. A handle kept after its window was destroyed therefore does not
    // come to mean a newer window.
    uintptr_t next = kDesktop + 2;

    // The desktop is in the table from the start, so it passes the same handle checks as other
    // windows.
    Table() {
        Window desktop;
        desktop.style = kDesktopStyle;
        desktop.rect = RECT{0, 0, kScreenWidth, kScreenHeight};
        desktop.className = "#32769";
        windows.emplace(kDesktop, desktop);
    }
};

Table& Windows() {
    static Table* table = new Table;
    return *table;
}

// A handle is just the number of a table entry. It points to no memory and must not be
// dereferenced.
uintptr_t Key(HWND w) { return reinterpret_cast<uintptr_t>(w); }
HWND Handle(uintptr_t key) { return reinterpret_cast<HWND>(key); }

// The focus belongs to a thread. The handle can outlive its window, because DestroyWindow does not
// clear it, so readers test it with Exists first.
thread_local HWND tFocus = nullptr;

// The answer holds for the moment of the call, since the lock is released on return and another
// thread may then remove the window. Null gives false because no entry has key 0. The last error
// is left alone, so callers set it themselves.
bool Exists(HWND w) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.windows.count(Key(w)) != 0;
}

// Runs `f` on the window under the table's lock; false with 1400 when there is no such window.
template <class F>
bool WithWindow(HWND w, F f) {
    // Since `f` runs with the lock held, it must not call Exists, WithWindow or a dialog
    // procedure: that would deadlock. Callers copy what they need out of the window and act on it
    // after this returns.
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.windows.find(Key(w));
    if (it == t.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    f(it->second);
    return true;
}

// Folds only a to z, whatever the locale. The sizes must be compared first, because std::equal
// reads as many characters from `b` as `a` has.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
               return up(x) == up(y);
           });
}

bool KnownClass(const char* name) {
    // A class may be given as a small number in place of a pointer. It must be turned away before
    // the comparison below reads it as a string.
    if (name == nullptr || IS_INTRESOURCE(name)) return false;
    for (const char* known : {"#32770", "STATIC", "EDIT", "BUTTON", "COMBOBOX"})
        if (SameNoCase(name, known)) return true;
    return false;
}

// The number is taken and the entry inserted under one lock, so handle order is creation order
// even with several threads. FindChild, EnterId and the choice of the first focus depend on that
// order.
HWND AddWindow(Window w) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t key = t.next;
    t.next += 2;
    t.windows.emplace(key, std::move(w));
    return Handle(key);
}

// Removes the window and every window below it.
void RemoveWindow(HWND w) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Works through the tree level by level: the list grows while it is walked, each entry adding
    // its own children. It is walked by index because push_back can invalidate iterators. Windows
    // that are merely owned by a removed window stay.
    std::vector<uintptr_t> doomed{Key(w)};
    for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [key, win] : t.windows)
            if (Key(win.parent) == doomed[i]) doomed.push_back(key);
    std::vector<HFONT> fonts;
    for (uintptr_t key : doomed) {
        auto it = t.windows.find(key);
        // The handle may already be gone, for example when a dialog procedure destroyed its own
        // window before RunDialog cleans up.
        if (it == t.windows.end()) continue;
        Wipe(it->second.text);
        for (std::string& item : it->second.items) Wipe(item);
        if (it->second.ownFont) fonts.push_back(it->second.ownFont);
        t.windows.erase(it);
    }
    // The fonts go after the entries that use them. The table's lock is still held here, so
    // DeleteObjectQuiet must not call back into the window table.
    for (HFONT f : fonts) internal::DeleteObjectQuiet(f);
}

bool IsClass(const Window& w, std::string_view name) { return SameNoCase(w.className, name); }

// The frame around the client area: border, dialog frame, client edge, and the caption at the top.
void Insets(const Window& w, LONG* side, LONG* top) {
    // The parts add up. A window with WS_CAPTION has both WS_BORDER and WS_DLGFRAME, so each side
    // is 1 + 3 = 4 and the top is 4 + 22 = 26; a client edge makes them 6 and 28. The caption test
    // compares with the whole of WS_CAPTION, since one of its two bits alone means just a border
    // or a frame.
    LONG e = 0;
    if (w.style & WS_BORDER) e += 1;
    if (w.style & WS_DLGFRAME) e += 3;
    if (w.exStyle & WS_EX_CLIENTEDGE) e += 2;
    *side = e;
    *top = e + ((w.style & WS_CAPTION) == WS_CAPTION ? 22 : 0);
}

// Under the table's lock: where a window's rectangle and client area lie on the screen.
RECT ScreenRectLocked(const Table& t, uintptr_t key);

// Key 0, a null handle, stands for the screen itself. Any other key must be in the table, because
// at() throws for a missing one; callers check that first.
POINT ClientOriginLocked(const Table& t, uintptr_t key) {
    if (key == 0) return POINT{0, 0};
    const RECT r = ScreenRectLocked(t, key);
    LONG side = 0, top = 0;
    Insets(t.windows.at(key), &side, &top);
    return POINT{r.left + side, r.top + top};
}

// Climbs to the top-level window, by way of ClientOriginLocked, and adds each parent's client
// origin on the way back. For a captioned dialog at (100, 50) the client area starts at (104, 76),
// so a control at (10, 10) lies at (114, 86) on the screen.
RECT ScreenRectLocked(const Table& t, uintptr_t key) {
    const Window& w = t.windows.at(key);
    if (w.parent == nullptr || t.windows.count(Key(w.parent)) == 0) return w.rect;
    const POINT o = ClientOriginLocked(t, Key(w.parent));
    return RECT{w.rect.left + o.x, w.rect.top + o.y, w.rect.right + o.x, w.rect.bottom + o.y};
}

// The top left corner stays where it is, so a move has to be applied before this.
void Resize(Window& w, LONG width, LONG height) {
    w.rect.right = w.rect.left + width;
    w.rect.bottom = w.rect.top + height;
}

// ---- message boxes

struct Button {
    int id;
    const char* label;
};

std::vector<Button> ButtonsOf(UINT type) {
    // The position in this array is the box type, from MB_OK = 0 to MB_CANCELTRYCONTINUE = 6, so
    // the order must not change.
    static const std::vector<Button> sets[] = {
        {{IDOK, "OK"}},
        {{IDOK, "OK"}, {IDCANCEL, "Cancel"}},
        {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}},
        {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}},
        {{IDYES, "Yes"}, {IDNO, "No"}},
        {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}},
        {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}},
    };
    // Not checked against the number of sets. MessageBoxA refuses larger types before it comes
    // here, and other callers have to pass a valid one too.
    std::vector<Button> buttons = sets[type & MB_TYPEMASK];
    // Help comes last, so it does not shift the numbers by which the default button is chosen.
    if (type & MB_HELP) buttons.push_back({IDHELP, "Help"});
    return buttons;
}

// The default button's number sits in bits 8 to 11. MB_YESNO with MB_DEFBUTTON2 gives 0x100 >> 8 =
// 1, hence IDNO. A number beyond the last button, such as MB_OK with MB_DEFBUTTON2, falls back to
// the first one. So does Help, which asks for help and does not answer the box.
int DefaultAnswer(UINT type) {
    const std::vector<Button> buttons = ButtonsOf(type);
    const size_t n = (type & MB_DEFMASK) >> 8;
    if (n < buttons.size() && buttons[n].id != IDHELP) return buttons[n].id;
    return buttons[0].id;
}

// ANSI to UTF-8 with every control character (C0, DEL, C1) shown as "?".
std::string Inert(std::string_view ansi) {
    std::string utf8;
    if (!AnsiToUtf8(ansi, utf8)) {
        utf8.clear();
        // When the conversion fails, ASCII is kept and each other byte becomes "?", so the message
        // still appears in a readable form.
        for (char c : ansi) utf8 += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
    }
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Without this a text could send escape sequences to the terminal: ESC followed by "[2J"
        // would clear the screen, but comes out as "?[2J". Tabs and line breaks are replaced too,
        // so callers must split the text into lines first.
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // In UTF-8 a C1 character is the byte C2 followed by 80 to 9F. The pair becomes one
            // "?", and the second byte is skipped.
            out += '?';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

class TtyTerminal : public TerminalService {
public:
    int Open(int* error) override {
        // O_NONBLOCK keeps a terminal whose output is stopped from blocking the program: the write
        // fails with EAGAIN instead. O_NOCTTY avoids gaining a controlling terminal by the open,
        // and O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && error) *error = errno;
        return fd;
    }
    // A failed tcgetpgrp returns -1 and counts as background, so in doubt nothing is written.
    bool InForeground(int fd) override {
        const pid_t group = ::tcgetpgrp(fd);
        return group != -1 && group == ::getpgrp();
    }
    // May write less than it was given; the count is returned as it is and nothing is retried.
    ptrdiff_t Write(int fd, std::string_view bytes, int* error) override {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && error) *error = errno;
        return n;
    }
    void Close(int fd) override { ::close(fd); }
};

TerminalService& ProductionTerminal() {
    static TerminalService* service = new TtyTerminal;
    return *service;
}

// Null means the production terminal. The pointer is atomic because Render and Terminal read it
// without a lock while SetService may exchange it.
std::atomic<TerminalService*>& CurrentTerminal() {
    static std::atomic<TerminalService*> current{nullptr};
    return current;
}

void Render(const std::string& bytes, bool recorded) {
    // Loaded once, so that Open, Write and Close go to the same service even if another one is
    // installed in between. An injected service gets the text whether or not the box was recorded.
    TerminalService* injected = CurrentTerminal().load();
    if (injected == nullptr && recorded) return;  // tests show nothing on the real terminal
    TerminalService& term = injected ? *injected : ProductionTerminal();
    int error = 0;
    const int fd = term.Open(&error);
    // Without a controlling terminal the box is simply not shown. Its answer was settled before,
    // so the caller notices nothing.
    if (fd < 0) return;
    // A background job writing to its terminal can be stopped (SIGTTOU): that would be a hang.
    if (term.InForeground(fd)) term.Write(fd, bytes, &error);  // one write; what does not fit is dropped
    term.Close(fd);
}

// ---- dialogs

struct DialogRun {
    HWND dialog = nullptr;
    // EndDialog only sets this and the result. RunDialog looks at it between steps and does the
    // actual closing.
    bool ended = false;
    INT_PTR result = 0;
};

// The dialogs now running on this thread, the innermost last. The entries point to locals of
// RunDialog, whose cleanup must take them out before it returns. As the list is per thread, a
// dialog can be ended only from the thread that runs it.
thread_local std::vector<DialogRun*> tRuns;

// A copy of what the driver needs to know of a control. It stays usable after the table's lock is
// released, which has to happen before a dialog procedure is called.
struct Child {
    HWND handle = nullptr;
    DWORD style = 0;
    std::string className;
};

// Looks at direct children only. When several share an id, the one created first wins, which for a
// template is the first in its item list. On a miss `out` is left as it was and no error is set.
bool FindChild(HWND dialog, int id, Child& out) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [key, w] : t.windows) {
        if (w.parent == dialog && w.id == id) {
            out = Child{Handle(key), w.style, w.className};
            return true;
        }
    }
    return false;
}

// Tests the control's own flags, not those of the dialog around it.
bool Usable(const Child& c) { return !(c.style & WS_DISABLED) && (c.style & WS_VISIBLE); }

LPARAM AsParam(HWND w) { return static_cast<LPARAM>(Key(w)); }

// The id Enter presses: the default push button's, or IDOK; -1 when that button is disabled.
int EnterId(HWND dialog) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [key, w] : t.windows) {
        // The low four bits of a button's style are its kind, and 1 is BS_DEFPUSHBUTTON. The first
        // such button decides. If it is disabled, Enter does nothing and does not fall through to
        // IDOK.
        if (w.parent == dialog && SameNoCase(w.className, "BUTTON") && (w.style & 0xF) == 1)
            return (w.style & WS_DISABLED) ? -1 : w.id;
    }
    return IDOK;
}

// Asks the dialog procedure how it would colour a control, as painting would, and records the
// answer. Hidden controls and classes other than EDIT and STATIC are refused.
bool ColourStep(int id, HWND dialog, DLGPROC proc, RecordedDialog& record) {
    Child c;
    if (!FindChild(dialog, id, c) || !(c.style & WS_VISIBLE)) return false;
    UINT message = WM_CTLCOLORSTATIC;
    if (SameNoCase(c.className, "EDIT")) {
        // A read-only or disabled EDIT asks with WM_CTLCOLORSTATIC, just as a label does, so only
        // one that can be edited gets the other message.
        if (!(c.style & ES_READONLY) && !(c.style & WS_DISABLED)) message = WM_CTLCOLOREDIT;
    } else if (!SameNoCase(c.className, "STATIC")) {
        return false;
    }
    HDC dc = internal::CreateDcQuiet(c.handle);
    struct Release {
        HDC dc;
        // A destructor does the release, so the device context is given back even when the dialog
        // procedure throws.
        ~Release() { internal::ReleaseDcQuiet(dc); }
    } release{dc};
    const INT_PTR answer = proc(dialog, message, reinterpret_cast<WPARAM>(dc), AsParam(c.handle));
    RecordedColour seen;
    seen.id = id;
    seen.brush = reinterpret_cast<HBRUSH>(answer);
    if (!internal::BrushColour(seen.brush, &seen.brushColour)) seen.brushColour = CLR_INVALID;
    // The procedure sets these colours on the device context it was handed, so they are read after
    // the call and before the context is released.
    seen.text = GetTextColor(dc);
    seen.background = GetBkColor(dc);
    record.colours.push_back(seen);
    return true;
}

// Runs one step; false when it changed nothing.
bool RunStep(const DialogStep& step, HWND dialog, DLGPROC proc, RecordedDialog& record) {
    // A false result ends up in the record's list of refused steps. Each step first copies what it
    // needs under the table's lock and calls the procedure once the lock is free, since the
    // procedure will call window functions itself.
    switch (step.kind) {
        case DialogStep::Kind::Click: {
            Child c;
            if (!FindChild(dialog, step.id, c) || !Usable(c)) return false;
            // A notification code of 0 in the high word is BN_CLICKED. The id has to fit the low
            // word: -1 is sent as 0xFFFF.
            proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(step.id), 0), AsParam(c.handle));
            return true;
        }
        // Sets the text directly, even in a hidden or disabled control: no length limit, no upper
        // case, no EN_CHANGE. The Type step is the one that behaves like a user at the keyboard.
        case DialogStep::Kind::SetText: {
            Child c;
            if (!FindChild(dialog, step.id, c)) return false;
            WithWindow(c.handle, [&](Window& w) { Replace(w.text, step.text); });
            return true;
        }
        // Sends the command without a control handle. With no default button the id is IDOK, and
        // it is sent even if the dialog has no such control.
        case DialogStep::Kind::Enter: {
            const int id = EnterId(dialog);
            if (id < 0) return false;
            proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            return true;
        }
        case DialogStep::Kind::Close: {
            DWORD style = 0;
            WithWindow(dialog, [&](Window& w) { style = w.style; });
            // Without a system menu there is no close box to press, so the step is refused.
            // Otherwise it comes down to the same IDCANCEL command as Escape.
            if (!(style & WS_SYSMENU)) return false;
            proc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        }
        // Sent whether or not a Cancel button exists or is enabled; the procedure decides what to
        // do with it.
        case DialogStep::Kind::Escape:
            proc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        case DialogStep::Kind::Help:
            proc(dialog, WM_HELP, 0, 0);
            return true;
        case DialogStep::Kind::Inspect:
            // No lock is held, so the callback may use the window functions freely, including on
            // controls of this dialog.
            if (step.inspect) step.inspect(dialog);
            return true;
        case DialogStep::Kind::Type: {
            Child c;
            if (!FindChild(dialog, step.id, c) || !Usable(c) || !SameNoCase(c.className, "EDIT")) return false;
            std::string typed = (c.style & ES_UPPERCASE) ? NameUpper(step.text) : step.text;
            WithWindow(c.handle, [&](Window& w) {
                // With a limit of 8, "abcdefghij" is stored as "abcdefgh". The text replaces the
                // whole content of the control and is not added to it.
                if (w.limit != 0 && typed.size() > w.limit) typed.resize(w.limit);
                Replace(w.text, typed);
            });
            // The copy may be a password, so it is wiped like the stored texts.
            Wipe(typed);
            // Comes after the text is stored, so a procedure that reads the control on EN_CHANGE
            // sees the new content.
            proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(step.id), EN_CHANGE), AsParam(c.handle));
            return true;
        }
        case DialogStep::Kind::Choose: {
            Child c;
            if (!FindChild(dialog, step.id, c) || !Usable(c) || !SameNoCase(c.className, "COMBOBOX")) return false;
            bool found = false;
            WithWindow(c.handle, [&](Window& w) {
                for (size_t i = 0; i < w.items.size() && !found; ++i) {
                    // The text must match an item exactly, including case, unlike CB_SELECTSTRING,
                    // which takes a prefix in either case. Of equal items the first is chosen.
                    if (w.items[i] == step.text) {
                        w.selection = static_cast<int>(i);
                        Replace(w.text, w.items[i]);
                        found = true;
                    }
                }
            });
            // A text that is not in the list changes nothing and sends no notification.
            if (!found) return false;
            proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(step.id), CBN_SELCHANGE), AsParam(c.handle));
            return true;
        }
        case DialogStep::Kind::Colour:
            return ColourStep(step.id, dialog, proc, record);
    }
    return false;
}

// The controls as the dialog leaves them, a password shown as asterisks.
std::vector<RecordedControl> Snapshot(HWND dialog) {
    // Lists direct children in creation order. It has to be taken before RunDialog's cleanup
    // removes the windows; for a dialog already destroyed the list is empty.
    std::vector<RecordedControl> out;
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [key, w] : t.windows) {
        if (w.parent != dialog) continue;
        RecordedControl c{w.id, w.className, w.style, w.text};
        // Only the length of a password is recorded: "secret" becomes six asterisks.
        if (IsClass(w, "EDIT") && (w.style & ES_PASSWORD)) c.text.assign(w.text.size(), '*');
        out.push_back(std::move(c));
    }
    return out;
}

// A made-up handle with no object behind it. IDI_HAND, 32513 or 0x7F01, gives 0x57F01.
HICON SystemIcon(WORD id) { return reinterpret_cast<HICON>(uintptr_t{0x50000} + id); }
// The range has four ids: hand, question, exclamation and asterisk.
bool IsSystemIcon(WORD id) { return id >= IDI_HAND && id <= IDI_ASTERISK; }

// A STATIC with SS_ICON named "#n" shows system icon n, 32 x 32 whatever was asked.
void TakeIcon(Window& w) {
    // The low five bits of a STATIC's style are its kind; other flags may be set beside them. The
    // text needs at least one character after the "#".
    if (!IsClass(w, "STATIC") || (w.style & 0x1F) != SS_ICON || w.text.size() < 2 || w.text[0] != '#') return;
    const int id = std::atoi(w.text.c_str() + 1);
    // The range is tested before the cast to WORD. Otherwise "#98049" would wrap round to 32513
    // and show an icon nobody asked for. Text that is no number gives 0, which is no system icon.
    if (id < 0 || id > 0xFFFF || !IsSystemIcon(static_cast<WORD>(id))) return;
    w.icon = SystemIcon(static_cast<WORD>(id));
    Resize(w, 32, 32);
}

INT_PTR RunDialog(const DialogTemplate& tmpl, HINSTANCE instance, WORD templateId, HWND owner, DLGPROC proc,
                  LPARAM param);

}  // namespace

// ---- message box

std::string RenderMessageBox(const char* text, const char* caption, UINT type, int answer) {
    std::string out;
    const std::string_view cap = caption ? caption : "";
    // An empty caption takes up no line at all.
    if (!cap.empty()) out += Inert(cap) + "\n";
    const std::string_view body = text ? text : "";
    size_t start = 0;
    // Each line goes through Inert separately, since Inert would turn the line breaks into "?".
    // CR, LF and the pair CR LF each count as one break. "a\r\nb\n" gives two lines, the final
    // break adding none, while "a\n\nb" keeps its empty line.
    while (start < body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = body.size();
        out += Inert(body.substr(start, end - start)) + "\n";
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ++end;
        start = end + 1;
    }
    std::string line;
    // The answer is marked with an asterisk: MB_YESNO answered with IDYES gives "[*Yes] [No]". If
    // a scripted answer is not one of the buttons, none is marked.
    for (const Button& b : ButtonsOf(type)) {
        if (!line.empty()) line += ' ';
        line += '[';
        if (b.id == answer) line += '*';
        line += b.label;
        line += ']';
    }
    return out + line + "\n";
}

// Nobody is waited for: the answer is the next scripted one or else the default button's. 0 is
// returned on failure, before anything is recorded or shown.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    if (fault::Fails("MessageBoxA", text)) return 0;
    if (owner != nullptr && !Exists(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // ButtonsOf uses the type as an array index, so this test must come before the first use of
    // it.
    if ((type & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Null and empty differ here: a null caption becomes "Error", an empty one stays empty.
    if (caption == nullptr) caption = "Error";
    if (text == nullptr) text = "";

    RecordedBox box{owner, caption, text, type, DefaultAnswer(type), false};
    bool recorded = false;
    {
        // The lock covers only the scripted answer and the record. It is released before the
        // terminal is touched, so slow output does not hold up other threads.
        Seams& s = TheSeams();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.answers && !s.answers->answers.empty()) {
            // Taken as it stands, without a check that the box has such a button.
            box.answer = s.answers->answers.front();
            s.answers->answers.pop_front();
            box.scripted = true;
        }
        if (s.recorder) {
            s.recorder->boxes.push_back(box);
            recorded = true;
        }
    }
    // Text conversion and terminal output may change the last error. It is restored so that
    // showing a box does not disturb a caller who reads the error afterwards.
    const DWORD keep = GetLastError();
    Render(RenderMessageBox(text, caption, type, box.answer), recorded);
    SetLastError(keep);
    return box.answer;
}

// ---- windows

HWND GetDesktopWindow() {
    if (fault::Fails("GetDesktopWindow")) return nullptr;
    return Handle(kDesktop);
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    (void)instance;
    (void)param;
    // A class given as a number is passed to the fault check as null, because it cannot be read as
    // a string.
    if (fault::Fails("CreateWindowExA", IS_INTRESOURCE(className) ? nullptr : className)) return nullptr;
    if (!KnownClass(className)) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent != nullptr && !Exists(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    Window w;
    // The same argument has two meanings: the parent of a child window, or the owner of a
    // top-level one. Just one of the two fields is filled.
    w.parent = (style & WS_CHILD) ? parent : nullptr;
    w.owner = (style & WS_CHILD) ? nullptr : parent;
    w.thread = GetCurrentThreadId();
    w.style = style;
    w.exStyle = exStyle;
    // For a child, the menu argument carries the control's id, by which GetDlgItem later finds it.
    w.id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<uintptr_t>(menu)) : 0;
    w.rect = RECT{x, y, x + width, y + height};
    w.className = className;
    w.text = windowName ? windowName : "";
    // Must run before the window goes into the table, since it changes this local copy.
    TakeIcon(w);
    return AddWindow(std::move(w));
}

// The windows below this one go with it, and their texts are wiped. A running dialog may be
// destroyed this way: RunDialog checks for it before each step.
BOOL DestroyWindow(HWND window) {
    if (fault::Fails("DestroyWindow", window)) return FALSE;
    if (Key(window) == kDesktop) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Exists(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RemoveWindow(window);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    if (fault::Fails("IsWindow", window)) return FALSE;
    return Exists(window) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (fault::Fails("GetWindowRect", window)) return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    // ScreenRectLocked throws for an unknown handle, so the check comes first and under the same
    // lock.
    if (t.windows.count(Key(window)) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRectLocked(t, Key(window));
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
    if (fault::Fails("GetWindowLongA", window)) return 0;
    LONG value = 0;
    bool badIndex = false;
    if (!WithWindow(window, [&](Window& w) {
            switch (index) {
                case GWL_STYLE: value = static_cast<LONG>(w.style); break;
                case GWL_EXSTYLE: value = static_cast<LONG>(w.exStyle); break;
                case GWL_USERDATA: value = w.userData; break;
                default: badIndex = true;
            }
        }))
        return 0;
    // The error is what tells a bad index from a stored 0. It is not cleared on success, so a
    // caller who needs the difference must clear it before the call.
    if (badIndex) SetLastError(ERROR_INVALID_PARAMETER);
    return value;
}

// The result is the former state, not success: TRUE if the window was disabled before. FALSE can
// mean that it was enabled or that there is no such window.
BOOL EnableWindow(HWND window, BOOL enable) {
    if (fault::Fails("EnableWindow", window)) return FALSE;
    bool wasDisabled = false;
    if (!WithWindow(window, [&](Window& w) {
            wasDisabled = (w.style & WS_DISABLED) != 0;
            if (enable)
                w.style &= ~WS_DISABLED;
            else
                w.style |= WS_DISABLED;
        }))
        return FALSE;
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    if (fault::Fails("IsWindowEnabled", window)) return FALSE;
    bool enabled = false;
    if (!WithWindow(window, [&](Window& w) { enabled = (w.style & WS_DISABLED) == 0; })) return FALSE;
    return enabled ? TRUE : FALSE;
}

HWND GetFocus() {
    if (fault::Fails("GetFocus")) return nullptr;
    // The focused window may have been destroyed since, so a handle that is gone is dropped here
    // and not returned.
    if (tFocus != nullptr && !Exists(tFocus)) tFocus = nullptr;
    return tFocus;
}

HWND SetFocus(HWND window) {
    if (fault::Fails("SetFocus", window)) return nullptr;
    if (window != nullptr && !Exists(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous = (tFocus != nullptr && Exists(tFocus)) ? tFocus : nullptr;
    // Null takes the focus away. No focus messages are sent to either window.
    tFocus = window;
    return previous;
}

// The kernel's own thread number. Windows store it when they are created, and EnumThreadWindows
// compares with it.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (fault::Fails("EnumThreadWindows", uint64_t{threadId})) return FALSE;
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handles are gathered first, in creation order. Windows that the callback creates are
    // therefore not visited in the same run.
    std::vector<uintptr_t> keys;
    {
        Table& t = Windows();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const auto& [key, w] : t.windows)
            if (key != kDesktop && w.parent == nullptr && w.thread == threadId) keys.push_back(key);
    }
    // No lock while the callback runs: it calls the layer again.
    for (uintptr_t key : keys) {
        // An earlier callback may have destroyed this window or its whole tree.
        if (!Exists(Handle(key))) continue;
        // A callback that stops the walk makes the result FALSE with no error set. A thread
        // without windows gives TRUE.
        if (!proc(Handle(key), lParam)) return FALSE;
    }
    return TRUE;
}

// ---- dialogs

INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM param) {
    // A template named by text counts as id 0 for the fault check.
    const WORD id = IS_INTRESOURCE(templateName) ? LOWORD(reinterpret_cast<uintptr_t>(templateName)) : 0;
    if (fault::Fails("DialogBoxParamA", uint64_t{id})) return -1;
    if (owner != nullptr && !Exists(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const DialogTemplate* found = nullptr;
    if (IS_INTRESOURCE(templateName)) {
        found = FindDialogTemplate(instance, id);
    } else {
        // Only numbered templates exist in the model.
        SetLastError(Resources().HasDialogs(instance ? instance : OwnModule()) ? ERROR_RESOURCE_NAME_NOT_FOUND
                                                                              : ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    if (found == nullptr) return -1;
    // Copied because the dialog runs arbitrary code of the program before it returns; the copy
    // does not depend on what happens to the original.
    const DialogTemplate tmpl = *found;
    return RunDialog(tmpl, instance, id, owner, proc, param);
}

// Marks the dialog as ended and returns at once. The window stays until RunDialog gets control
// back, so the procedure can still read its controls afterwards. Outer dialogs are found too, and
// a second call replaces the first result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (fault::Fails("EndDialog", dialog)) return FALSE;
    for (DialogRun* run : tRuns) {
        if (run->dialog == dialog) {
            run->ended = true;
            run->result = result;
            return TRUE;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

namespace {

// ---- the dialog manager

INT_PTR RunDialog(const DialogTemplate& tmpl, HINSTANCE instance, WORD templateId, HWND owner, DLGPROC proc,
                  LPARAM param) {
    // Checked before anything is created, so a bad item fails the whole call with nothing to clean
    // up.
    for (const DialogItemTemplate& item : tmpl.items) {
        if (!KnownClass(item.className.c_str())) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return -1;
        }
    }
    // Dialog units come from the dialog's font: x x width / 4, y x height / 8.
    HFONT font = nullptr;
    // Used when the template names no font: 4 horizontal units are then 6 pixels and 8 vertical
    // units are 12.
    int32_t lineHeight = 12, charWidth = 6;
    if (tmpl.style & DS_SETFONT) {
        LOGFONTA lf{};
        // Points become pixels at 96 per inch: 8 points give 8 * 96 / 72, rounded to 11. The minus
        // sign asks for a character height, not a cell height.
        lf.lfHeight = -MulDiv(tmpl.fontPoints, 96, 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        // One byte less than the field is copied into a zeroed structure, so even a face name that
        // is too long ends in a zero.
        std::strncpy(lf.lfFaceName, tmpl.fontFace.c_str(), LF_FACESIZE - 1);
        font = internal::CreateFontQuiet(lf);
        internal::FontMetrics(font, &lineHeight, &charWidth);
    }
    // Multiplies before dividing to keep precision: with a width of 6, 7 units are 42 / 4 = 10
    // pixels, whereas dividing first would give 6.
    const auto ux = [&](int v) { return static_cast<LONG>(v * charWidth / 4); };
    const auto uy = [&](int v) { return static_cast<LONG>(v * lineHeight / 8); };

    Window w;
    w.owner = owner;
    w.thread = GetCurrentThreadId();
    w.style = tmpl.style;
    w.exStyle = tmpl.exStyle;
    w.className = "#32770";
    w.text = tmpl.caption;
    w.proc = proc;
    w.font = font;
    w.ownFont = font;
    LONG side = 0, top = 0;
    Insets(w, &side, &top);
    // The template gives the client area, so the frame is added around it. With the default
    // metrics and a caption, 200 x 100 units are 300 x 150 pixels inside and 308 x 180 outside.
    const LONG width = ux(tmpl.cx) + 2 * side;
    const LONG height = uy(tmpl.cy) + top + side;
    LONG x = ux(tmpl.x), y = uy(tmpl.y);
    if (tmpl.style & DS_CENTER) {
        // Centred on the screen, not on the owner: a 308 x 180 dialog lands at (358, 294).
        x = (kScreenWidth - width) / 2;
        y = (kScreenHeight - height) / 2;
    }
    w.rect = RECT{x, y, x + width, y + height};
    HWND focusBefore = tFocus;

    DialogRun run;
    run.dialog = AddWindow(std::move(w));
    // Must happen before the first call to the procedure, or EndDialog and GetActiveWindow would
    // not find the dialog during WM_INITDIALOG.
    tRuns.push_back(&run);
    // The dialog goes on every path, also when its procedure throws.
    struct Cleanup {
        DialogRun& run;
        HWND focus;
        ~Cleanup() {
            tRuns.erase(std::remove(tRuns.begin(), tRuns.end(), &run), tRuns.end());
            RemoveWindow(run.dialog);
            // The window that had the focus may have been destroyed while the dialog ran, so it is
            // tested again before it gets the focus back.
            tFocus = (focus != nullptr && Exists(focus)) ? focus : nullptr;
        }
    } cleanup{run, focusBefore};

    // Created in the template's order, so rising handles give the tab order and the first match
    // for an id.
    for (const DialogItemTemplate& item : tmpl.items) {
        Window c;
        c.parent = run.dialog;
        c.thread = GetCurrentThreadId();
        c.style = item.style | WS_CHILD;
        c.exStyle = item.exStyle;
        c.id = item.id;
        // Position and size are converted separately and then added, so equal sizes stay equal
        // wherever the control lies. At a width of 6, x = 3 and cx = 3 end at 4 + 4 = 8, while
        // converting 6 units at once would give 9.
        c.rect = RECT{ux(item.x), uy(item.y), ux(item.x) + ux(item.cx), uy(item.y) + uy(item.cy)};
        c.className = item.className;
        c.text = item.text;
        c.font = font;
        TakeIcon(c);
        AddWindow(std::move(c));
    }

    // The script is taken before WM_INITDIALOG, so a second dialog opened from there gets the next
    // script and not this one. One script serves one dialog, in the order the scripts were
    // created.
    std::shared_ptr<DialogScript::Steps> script;
    {
        Seams& s = TheSeams();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.scripts.empty()) {
            script = s.scripts.front();
            s.scripts.pop_front();
            script->taken = true;
        }
    }

    RecordedDialog record;
    record.instance = instance;
    record.templateId = templateId;
    record.owner = owner;

    // The procedure is called without the lock, which is taken only once it has returned. On FALSE
    // the focus stays where the procedure put it.
    if (proc(run.dialog, WM_INITDIALOG, 0, param)) {
        // TRUE: the focus goes to the first control a user could tab to.
        Table& t = Windows();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const auto& [key, c] : t.windows) {
            if (c.parent == run.dialog && (c.style & WS_TABSTOP) && (c.style & WS_VISIBLE) &&
                !(c.style & WS_DISABLED)) {
                tFocus = Handle(key);
                break;
            }
        }
    }
    WithWindow(run.dialog, [](Window& d) { d.style |= WS_VISIBLE; });  // shown once initialised
    if (script) {
        // Stops as soon as the dialog has ended or its window is gone, so remaining steps are not
        // played. If WM_INITDIALOG already ended it, none are. A refused step is noted by its
        // index and the script goes on.
        for (size_t i = 0; i < script->steps.size() && !run.ended && Exists(run.dialog); ++i)
            if (!RunStep(script->steps[i], run.dialog, proc, record)) record.refused.push_back(i);
    } else if (!run.ended) {
        proc(run.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);  // the production driver: Cancel
    }
    if (!run.ended) {
        // The procedure was asked and did not end the dialog. With no user to wait for, the driver
        // closes it as cancelled and marks the record, so that the call returns.
        run.result = IDCANCEL;
        record.forced = true;
    }
    record.result = run.result;
    record.controls = Snapshot(run.dialog);
    {
        Seams& s = TheSeams();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Added when the dialog finishes, so a dialog opened from within another one stands before
        // it in the log.
        if (s.recorder) s.recorder->dialogs.push_back(std::move(record));
    }
    return run.result;
}

// Reads an in-memory template within `limit` bytes; false when it runs past them.
class TemplateReader {
public:
    TemplateReader(const uint8_t* base, size_t limit) : base_(base), limit_(limit) {}

    bool U16(uint16_t& v) {
        // Every read goes through a check like this, so a template cut short gives false and
        // nothing is read past the limit.
        if (pos_ + 2 > limit_) return false;
        // Put together byte by byte, low byte first, so the address need not be even.
        v = static_cast<uint16_t>(base_[pos_] | (base_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t lo = 0, hi = 0;
        // The low word comes first. If just the high word is missing, the low one has already been
        // consumed; callers give up on the first false anyway.
        if (!U16(lo) || !U16(hi)) return false;
        v = lo | (uint32_t{hi} << 16);
        return true;
    }
    bool I16(int16_t& v) {
        uint16_t u = 0;
        if (!U16(u)) return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    // A zero-terminated UTF-16 text, as ANSI.
    bool Text(std::string& out) {
        std::u16string wide;
        for (uint16_t u = 0;;) {
            // A text without its terminator runs into the limit and fails here.
            if (!U16(u)) return false;
            if (u == 0) break;
            wide.push_back(static_cast<char16_t>(u));
        }
        out.clear();
        // An empty text needs its own exit, because WideCharToMultiByte treats a length of 0 as an
        // error.
        if (wide.empty()) return true;
        // The first call finds the length, the second converts. The count is passed without the
        // terminator, so none ends up in the string.
        const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
        if (n <= 0) return false;
        out.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
        return true;
    }
    // A menu, class or title field: none, an ordinal after 0xFFFF, or a text.
    bool NameOrOrdinal(std::string& text, uint16_t& ordinal) {
        ordinal = 0;
        text.clear();
        if (pos_ + 2 > limit_) return false;
        const uint16_t first = static_cast<uint16_t>(base_[pos_] | (base_[pos_ + 1] << 8));
        // The first word is looked at without being consumed. 0xFFFF announces an ordinal in the
        // next word; anything else is already part of a text, and a zero is simply the empty one.
        if (first == 0xFFFF) {
            pos_ += 2;
            return U16(ordinal);
        }
        return Text(text);
    }
    bool Skip(size_t n) {
        if (pos_ + n > limit_) return false;
        pos_ += n;
        return true;
    }
    // Rounds the real address up to a multiple of 4, not the offset, so it also fits a block that
    // does not start on such an address. An address ending in 2 moves by 2 and an aligned one by
    // 0. The limit is not tested here but by the next read.
    void Align() {
        const uintptr_t at = reinterpret_cast<uintptr_t>(base_) + pos_;
        pos_ += (4 - at % 4) % 4;
    }

private:
    const uint8_t* base_;
    size_t limit_;
    size_t pos_ = 0;
};

// An atom not listed gives an empty name, which KnownClass rejects, so RunDialog fails with a
// class error.
const char* ClassOfAtom(uint16_t atom) {
    switch (atom) {
        case 0x80: return "BUTTON";
        case 0x81: return "EDIT";
        case 0x82: return "STATIC";
        case 0x85: return "COMBOBOX";
        default: return "";
    }
}

// Reads the fields in the order they lie in memory, so the order of the calls is the format. On
// false `t` may be partly filled and must not be used.
bool ParseTemplate(const void* memory, size_t limit, DialogTemplate& t) {
    TemplateReader r(static_cast<const uint8_t*>(memory), limit);
    uint16_t count = 0, ordinal = 0;
    std::string ignored;
    if (!r.U32(t.style) || !r.U32(t.exStyle) || !r.U16(count) || !r.I16(t.x) || !r.I16(t.y) || !r.I16(t.cx) ||
        !r.I16(t.cy))
        return false;
    // The menu and the dialog class are read only to get past them; the caption is kept.
    if (!r.NameOrOrdinal(ignored, ordinal) || !r.NameOrOrdinal(ignored, ordinal) || !r.Text(t.caption)) return false;
    // The font fields are present only with this style bit. Reading them without it would take the
    // first item's bytes for a font.
    if (t.style & DS_SETFONT) {
        if (!r.U16(t.fontPoints) || !r.Text(t.fontFace)) return false;
    }
    for (uint16_t i = 0; i < count; ++i) {
        r.Align();
        DialogItemTemplate item;
        uint16_t id = 0, atom = 0, extra = 0;
        if (!r.U32(item.style) || !r.U32(item.exStyle) || !r.I16(item.x) || !r.I16(item.y) || !r.I16(item.cx) ||
            !r.I16(item.cy) || !r.U16(id))
            return false;
        item.id = id;
        if (!r.NameOrOrdinal(item.className, atom)) return false;
        if (atom != 0) item.className = ClassOfAtom(atom);
        if (!r.NameOrOrdinal(item.text, ordinal)) return false;
        // Gives an ordinal the "#n" form that TakeIcon looks for, so an icon control naming 32514
        // shows that system icon.
        if (ordinal != 0) item.text = "#" + std::to_string(ordinal);
        // Creation data is skipped, but its length must be honoured, or the next item would be
        // read from the wrong place.
        if (!r.U16(extra) || !r.Skip(extra)) return false;
        t.items.push_back(std::move(item));
    }
    return true;
}

// ---- the built-in control procedures

const char* MessageName(UINT message) {
    // This list has two uses. It names messages for the fault checks, and SendMessageA takes a
    // listed message away from a dialog's own procedure. A message added here is therefore handled
    // by BuiltIn for dialogs as well.
    switch (message) {
        case WM_SETTEXT: return "WM_SETTEXT";
        case WM_GETTEXT: return "WM_GETTEXT";
        case WM_GETTEXTLENGTH: return "WM_GETTEXTLENGTH";
        case WM_SETFONT: return "WM_SETFONT";
        case WM_GETFONT: return "WM_GETFONT";
        case EM_LIMITTEXT: return "EM_LIMITTEXT";
        case CB_ADDSTRING: return "CB_ADDSTRING";
        case CB_GETCURSEL: return "CB_GETCURSEL";
        case CB_RESETCONTENT: return "CB_RESETCONTENT";
        case CB_SELECTSTRING: return "CB_SELECTSTRING";
        case STM_SETICON: return "STM_SETICON";
        default: return nullptr;
    }
}

// Decides what a forced failure returns: CB_ERR for the list messages, 0 for others, since 0 is a
// valid index in a combo box.
bool IsComboMessage(UINT message) { return message >= CB_ADDSTRING && message <= CB_SELECTSTRING; }

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

LRESULT BuiltIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The id is fetched first, so that a fault can be aimed at one control. The lock is free again
    // while the fault check runs.
    int id = 0;
    WithWindow(window, [&](Window& w) { id = w.id; });
    if (const char* name = MessageName(message)) {
        DWORD code = 0;
        if (fault::Hit(name, uint64_t(id), &code)) {
            SetLastError(code);
            return IsComboMessage(message) ? CB_ERR : 0;
        }
    }
    LRESULT answer = 0;
    WithWindow(window, [&](Window& w) {
        const bool combo = IsClass(w, "COMBOBOX");
        switch (message) {
            case WM_SETTEXT:
                if (combo) {
                    // A combo box does not take its text from outside; it follows the selection.
                    answer = CB_ERR;
                } else {
                    Replace(w.text, lParam ? reinterpret_cast<const char*>(lParam) : "");
                    answer = TRUE;
                }
                break;
            case WM_GETTEXT: {
                char* buffer = reinterpret_cast<char*>(lParam);
                if (buffer == nullptr || wParam == 0) break;
                // wParam is the buffer's size including the terminator. "hello" with a size of 4
                // is cut to "hel", and the answer is 3. A size of 0 was turned away above, as
                // subtracting 1 from it would wrap round.
                const size_t n = std::min(w.text.size(), static_cast<size_t>(wParam) - 1);
                std::memcpy(buffer, w.text.data(), n);
                buffer[n] = '\0';
                answer = static_cast<LRESULT>(n);
                break;
            }
            case WM_GETTEXTLENGTH: answer = static_cast<LRESULT>(w.text.size()); break;
            case WM_SETFONT: w.font = reinterpret_cast<HFONT>(wParam); break;
            case WM_GETFONT: answer = reinterpret_cast<LRESULT>(w.font); break;
            case EM_LIMITTEXT:
                // Text already in the control is not shortened; the limit applies when a script
                // types.
                if (IsClass(w, "EDIT")) w.limit = static_cast<size_t>(wParam);
                break;
            case CB_ADDSTRING: {
                if (!combo || lParam == 0) {
                    answer = CB_ERR;
                    break;
                }
                const std::string item = reinterpret_cast<const char*>(lParam);
                size_t at = w.items.size();
                // Finds the place by comparing without regard to case, and puts an item after its
                // equals. "beta" added to alpha, Beta, gamma gets index 2.
                if (w.style & CBS_SORT) {
                    const std::string key = AsciiUpper(item);
                    at = 0;
                    while (at < w.items.size() && AsciiUpper(w.items[at]) <= key) ++at;
                }
                w.items.insert(w.items.begin() + static_cast<ptrdiff_t>(at), item);
                // Keeps the same item selected: with selection 2, an insertion at index 2 moves it
                // to 3. With nothing selected, -1 stays as it is.
                if (w.selection >= static_cast<int>(at)) ++w.selection;
                answer = static_cast<LRESULT>(at);
                break;
            }
            case CB_RESETCONTENT:
                if (!combo) break;
                for (std::string& item : w.items) Wipe(item);
                w.items.clear();
                w.selection = -1;
                Wipe(w.text);
                break;
            case CB_SELECTSTRING: {
                answer = CB_ERR;
                if (!combo || lParam == 0 || w.items.empty()) break;
                const std::string prefix = AsciiUpper(reinterpret_cast<const char*>(lParam));
                const size_t n = w.items.size();
                const intptr_t start = static_cast<intptr_t>(wParam);
                // The search begins after the given item and wraps, so that item comes last. With
                // 3 items and a start of 1 the order is 2, 0, 1. A start of -1, or one past the
                // end, begins at the top.
                const size_t first = (start < 0 || static_cast<size_t>(start) >= n) ? 0 : static_cast<size_t>(start) + 1;
                for (size_t k = 0; k < n; ++k) {
                    const size_t i = (first + k) % n;
                    // An item shorter than the prefix does not match; an empty prefix matches the
                    // first item looked at.
                    if (AsciiUpper(w.items[i]).compare(0, prefix.size(), prefix) == 0) {
                        w.selection = static_cast<int>(i);
                        Replace(w.text, w.items[i]);
                        answer = static_cast<LRESULT>(i);
                        break;
                    }
                }
                break;
            }
            case CB_GETCURSEL: answer = combo ? (w.selection < 0 ? CB_ERR : w.selection) : CB_ERR; break;
            case STM_SETICON:
                // The former icon is returned, and its handle is not released here.
                answer = reinterpret_cast<LRESULT>(w.icon);
                w.icon = reinterpret_cast<HICON>(wParam);
                Resize(w, 32, 32);
                break;
            default: break;
        }
    });
    return answer;
}

}  // namespace

namespace internal {
bool WindowExists(HWND window) { return Exists(window); }
}  // namespace internal

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    if (fault::Fails("DialogBoxIndirectParamA", dialogTemplate)) return -1;
    if (dialogTemplate == nullptr || proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (owner != nullptr && !Exists(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // The bound stays at its maximum unless LocalBlockRest stores another. Otherwise the
    // template's own counts and terminators decide how far is read.
    size_t limit = SIZE_MAX;
    internal::LocalBlockRest(dialogTemplate, &limit);
    DialogTemplate tmpl;
    if (!ParseTemplate(dialogTemplate, limit, tmpl)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return RunDialog(tmpl, instance, 0, owner, proc, param);
}

HWND GetDlgItem(HWND dialog, int id) {
    if (fault::Fails("GetDlgItem", dialog)) return nullptr;
    if (!Exists(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Two errors tell the cases apart: no such dialog, or a dialog without that control.
    Child c;
    if (!FindChild(dialog, id, c)) {
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    return c.handle;
}

int GetDlgCtrlID(HWND control) {
    if (fault::Fails("GetDlgCtrlID", control)) return 0;
    int id = 0;
    WithWindow(control, [&](Window& w) { id = w.id; });
    return id;
}

HWND GetActiveWindow() {
    // The innermost dialog running on this thread counts as active. Windows made with
    // CreateWindowExA do not, nor does SetForegroundWindow change it.
    if (fault::Fails("GetActiveWindow")) return nullptr;
    return tRuns.empty() ? nullptr : tRuns.back()->dialog;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (fault::Fails("SendMessageA", window)) return 0;
    // The procedure is copied out under the lock and called after it is released, because it will
    // usually call window functions itself.
    DLGPROC proc = nullptr;
    if (!WithWindow(window, [&](Window& w) { proc = w.proc; })) return 0;
    // A dialog's texts and font are the model's; everything else is its procedure's.
    if (proc != nullptr && MessageName(message) == nullptr) return proc(window, message, wParam, lParam);
    return BuiltIn(window, message, wParam, lParam);
}

// Unlike WM_SETTEXT, this also changes a combo box's text. No notification goes to the dialog.
BOOL SetWindowTextA(HWND window, const char* text) {
    if (fault::Fails("SetWindowTextA", window)) return FALSE;
    return WithWindow(window, [&](Window& w) { Replace(w.text, text ? text : ""); }) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, char* buffer, int bufferMax) {
    if (fault::Fails("GetWindowTextA", window)) return 0;
    if (buffer == nullptr || bufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int n = 0;
    if (!WithWindow(window, [&](Window& w) {
            n = static_cast<int>(std::min(w.text.size(), static_cast<size_t>(bufferMax) - 1));
            std::memcpy(buffer, w.text.data(), static_cast<size_t>(n));
        })) {
        // The buffer is terminated even when the window is missing, so a caller who ignores the
        // result reads an empty string.
        buffer[0] = '\0';
        return 0;
    }
    buffer[n] = '\0';
    return n;
}

int GetWindowTextLengthA(HWND window) {
    if (fault::Fails("GetWindowTextLengthA", window)) return 0;
    int n = 0;
    WithWindow(window, [&](Window& w) { n = static_cast<int>(w.text.size()); });
    return n;
}

int GetClassNameA(HWND window, char* buffer, int bufferMax) {
    if (fault::Fails("GetClassNameA", window)) return 0;
    if (buffer == nullptr || bufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string name;
    if (!WithWindow(window, [&](Window& w) { name = w.className; })) return 0;
    const size_t n = std::min(name.size(), static_cast<size_t>(bufferMax) - 1);
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (fault::Fails("GetClientRect", window)) return FALSE;
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The reverse of the sizing in RunDialog: a captioned window of 308 x 180 has a client area of
    // 300 x 150. A window smaller than its frame gives 0, not a negative size.
    return WithWindow(window, [&](Window& w) {
               LONG side = 0, top = 0;
               Insets(w, &side, &top);
               *rect = RECT{0, 0, std::max<LONG>(0, w.rect.right - w.rect.left - 2 * side),
                            std::max<LONG>(0, w.rect.bottom - w.rect.top - top - side)};
           })
               ? TRUE
               : FALSE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    if (fault::Fails("MapWindowPoints", from)) return 0;
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Null means the screen and is accepted; other handles must exist, since ClientOriginLocked
    // throws on unknown ones. Both are checked before any point is changed.
    for (HWND w : {from, to}) {
        if (w != nullptr && t.windows.count(Key(w)) == 0) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    const POINT a = ClientOriginLocked(t, Key(from));
    const POINT b = ClientOriginLocked(t, Key(to));
    const LONG dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points != nullptr && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Horizontal shift in the low word, vertical in the high one: (114, 86) gives 0x00560072. The
    // mask keeps a negative dx out of the high word. A shift of nothing also returns 0, the same
    // value as a failure.
    return static_cast<int>((static_cast<uint32_t>(dx) & 0xFFFF) | (static_cast<uint32_t>(dy) << 16));
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (fault::Fails("ScreenToClient", window)) return FALSE;
    if (point == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    // A null handle fails here; it does not mean the screen as it does in MapWindowPoints.
    if (t.windows.count(Key(window)) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const POINT o = ClientOriginLocked(t, Key(window));
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    (void)repaint;
    if (fault::Fails("MoveWindow", window)) return FALSE;
    // The desktop's rectangle stands for the screen's size and has to stay as it is.
    if (Key(window) == kDesktop) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // For a child, x and y count from the parent's client area. Windows below this one store
    // relative positions, so they move along without being touched.
    return WithWindow(window, [&](Window& w) { w.rect = RECT{x, y, x + width, y + height}; }) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (fault::Fails("SetWindowPos", window)) return FALSE;
    // These values are markers and not windows, so they must not be looked up in the table. With
    // SWP_NOZORDER the argument is ignored entirely.
    const bool special = insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST;
    if (!(flags & SWP_NOZORDER) && !special && !Exists(insertAfter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return WithWindow(window, [&](Window& w) {
               if (!(flags & SWP_NOMOVE)) {
                   const LONG width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
                   // Moves first with the old size, then Resize works from the new corner; each
                   // also works without the other.
                   w.rect = RECT{x, y, x + width, y + height};
               }
               if (!(flags & SWP_NOSIZE)) Resize(w, cx, cy);
               if (!(flags & SWP_NOZORDER)) {
                   // No stacking order is kept. The topmost flag is all that remains of it.
                   if (insertAfter == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
                   if (insertAfter == HWND_NOTOPMOST) w.exStyle &= ~WS_EX_TOPMOST;
               }
           })
               ? TRUE
               : FALSE;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    if (fault::Fails("SetWindowLongA", window)) return 0;
    LONG former = 0;
    bool badIndex = false;
    if (!WithWindow(window, [&](Window& w) {
            switch (index) {
                case GWL_STYLE:
                    former = static_cast<LONG>(w.style);
                    // Replaces all bits, so a caller who wants to change one must read the style
                    // first. Parent and owner stay as they were created, even if WS_CHILD changes.
                    w.style = static_cast<DWORD>(value);
                    break;
                case GWL_EXSTYLE:
                    former = static_cast<LONG>(w.exStyle);
                    w.exStyle = static_cast<DWORD>(value);
                    break;
                case GWL_USERDATA:
                    former = w.userData;
                    w.userData = value;
                    break;
                default: badIndex = true;
            }
        }))
        return 0;
    if (badIndex) SetLastError(ERROR_INVALID_PARAMETER);
    return former;
}

BOOL ShowWindow(HWND window, int command) {
    if (fault::Fails("ShowWindow", window)) return FALSE;
    bool was = false;
    WithWindow(window, [&](Window& w) {
        was = (w.style & WS_VISIBLE) != 0;
        // Any command but SW_HIDE shows the window; sizes such as minimised are not modelled. The
        // result is the former visibility, not success.
        if (command == SW_HIDE)
            w.style &= ~WS_VISIBLE;
        else
            w.style |= WS_VISIBLE;
    });
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    if (fault::Fails("IsWindowVisible", window)) return FALSE;
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (HWND w = window; w != nullptr;) {
        auto it = t.windows.find(Key(w));
        if (it == t.windows.end() || !(it->second.style & WS_VISIBLE)) return FALSE;
        // A control with WS_VISIBLE still counts as hidden while a parent is hidden. Owners play
        // no part in this.
        w = it->second.parent;
    }
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    if (fault::Fails("SetForegroundWindow", window)) return FALSE;
    // No foreground state is kept, so the call only reports whether the window exists.
    return Exists(window) ? TRUE : FALSE;
}

BOOL RedrawWindow(HWND window, const RECT* update, HRGN region, UINT flags) {
    (void)update;
    (void)region;
    (void)flags;
    if (fault::Fails("RedrawWindow", window)) return FALSE;
    // Nothing is drawn, so the handle is all that gets checked, and null is accepted.
    if (window != nullptr && !Exists(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HICON LoadIconA(HINSTANCE instance, const char* name) {
    // An icon named by text becomes id 0, which is not a system icon and so is reported as not
    // found.
    const WORD id = IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<uintptr_t>(name)) : 0;
    if (fault::Fails("LoadIconA", uint64_t{id})) return nullptr;
    if (instance != nullptr) {  // the program carries no icons
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (!IsSystemIcon(id)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return SystemIcon(id);
}

// ---- message queue: the model posts no messages, so it is always empty.

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    (void)msg;
    (void)window;
    (void)filterMin;
    (void)filterMax;
    (void)removeMessage;
    return FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    (void)msg;
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg) {
    (void)msg;
    return 0;
}

// ---- terminal service

TerminalService& Terminal() {
    TerminalService* s = CurrentTerminal().load();
    return s ? *s : ProductionTerminal();
}

TerminalService* SetService(TerminalService* service) {
    // The production service is stored as null, because Render takes any other value for an
    // injected one and would write recorded boxes to it. The result is a real pointer in either
    // case, which can be handed back later to restore the former state.
    if (service == &ProductionTerminal()) service = nullptr;
    TerminalService* previous = CurrentTerminal().exchange(service);
    return previous ? previous : &ProductionTerminal();
}

// ---- test seams

UiRecorder::UiRecorder() : log_(std::make_unique<Log>()) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Recorders nest: the newest gets all entries and the one before gets none until it is put
    // back. They must therefore be destroyed in reverse order of creation.
    previous_ = s.recorder;
    s.recorder = log_.get();
}

UiRecorder::~UiRecorder() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder = previous_;
}

std::vector<RecordedBox> UiRecorder::Boxes() const {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns a copy made under the lock, so the caller can go through it while other threads go
    // on recording.
    return log_->boxes;
}

std::vector<RecordedBox> UiRecorder::BoxesCaptioned(std::string_view caption) const {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<RecordedBox> out;
    for (const RecordedBox& b : log_->boxes)
        if (b.caption == caption) out.push_back(b);
    return out;
}

std::vector<RecordedDialog> UiRecorder::Dialogs() const {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    return log_->dialogs;
}

void UiRecorder::Clear() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    log_->boxes.clear();
    log_->dialogs.clear();
}

ScriptedAnswers::ScriptedAnswers(std::vector<int> answers) : queue_(std::make_unique<Queue>()) {
    queue_->answers.assign(answers.begin(), answers.end());
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    // These nest too. An inner queue that has run empty does not fall back to the outer one; boxes
    // then get their default answers.
    previous_ = s.answers;
    s.answers = queue_.get();
}

ScriptedAnswers::~ScriptedAnswers() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers = previous_;
}

size_t ScriptedAnswers::Remaining() const {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A value above zero at the end means that fewer boxes appeared than were expected.
    return queue_->answers.size();
}

namespace {
DialogStep MakeStep(DialogStep::Kind kind, int id = 0, std::string text = {}) {
    DialogStep s;
    s.kind = kind;
    s.id = id;
    s.text = std::move(text);
    return s;
}
}  // namespace

DialogStep DialogStep::Click(int id) { return MakeStep(Kind::Click, id); }
DialogStep DialogStep::SetText(int id, std::string text) { return MakeStep(Kind::SetText, id, std::move(text)); }
DialogStep DialogStep::Enter() { return MakeStep(Kind::Enter); }
DialogStep DialogStep::Escape() { return MakeStep(Kind::Escape); }
DialogStep DialogStep::Close() { return MakeStep(Kind::Close); }
DialogStep DialogStep::Help() { return MakeStep(Kind::Help); }

DialogStep DialogStep::Inspect(std::function<void(HWND dialog)> callback) {
    DialogStep s = MakeStep(Kind::Inspect);
    s.inspect = std::move(callback);
    return s;
}

DialogStep DialogStep::Type(int id, std::string text) { return MakeStep(Kind::Type, id, std::move(text)); }
DialogStep DialogStep::Choose(int id, std::string text) { return MakeStep(Kind::Choose, id, std::move(text)); }
DialogStep DialogStep::Colour(int id) { return MakeStep(Kind::Colour, id); }

DialogScript::DialogScript(std::initializer_list<DialogStep> steps)
    : DialogScript(std::vector<DialogStep>(steps.begin(), steps.end())) {}

DialogScript::DialogScript(std::vector<DialogStep> steps) : steps_(std::make_shared<Steps>()) {
    steps_->steps = std::move(steps);
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Scripts queue up and do not replace one another: two of them made in a row serve the first
    // and the second dialog.
    s.scripts.push_back(steps_);
}

DialogScript::~DialogScript() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Takes back a script that no dialog has picked up, so that it does not drive a later one. For
    // a script already taken nothing is found, and a running dialog keeps its own reference to the
    // steps.
    s.scripts.erase(std::remove(s.scripts.begin(), s.scripts.end(), steps_), s.scripts.end());
}

bool DialogScript::Taken() const {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    return steps_->taken;
}

class ScopedTerminal::Fake : public TerminalService {
public:
    Fake(std::string& buffer, TerminalState state) : buffer_(buffer), state_(state) {}
    int Open(int* error) override {
        // Counts attempts, including those that fail because the terminal is absent.
        ++opens_;
        if (state_ == TerminalState::Absent) {
            if (error) *error = ENXIO;
            return -1;
        }
        // Just a value that is not negative. Write and Close ignore it, so it does not reach the
        // system.
        return 3;
    }
    bool InForeground(int) override { return state_ != TerminalState::Background; }
    ptrdiff_t Write(int, std::string_view bytes, int* error) override {
        // Behaves like a stopped terminal opened with O_NONBLOCK: the write fails at once and the
        // text is lost.
        if (state_ == TerminalState::Suspended) {
            if (error) *error = EAGAIN;
            return -1;
        }
        buffer_.append(bytes);
        return static_cast<ptrdiff_t>(bytes.size());
    }
    void Close(int) override {}
    int opens_ = 0;

private:
    // A reference, so the caller's string must live as long as the ScopedTerminal.
    std::string& buffer_;
    TerminalState state_;
};

// previous_ is built from fake_, so fake_ has to be declared first in the class: members are
// initialised in the order of their declaration.
ScopedTerminal::ScopedTerminal(std::string& buffer, TerminalState state)
    : fake_(std::make_unique<Fake>(buffer, state)), previous_(SetService(fake_.get())) {}

// The body runs before the members are destroyed, so the fake is no longer installed by the time
// it is deleted.
ScopedTerminal::~ScopedTerminal() { SetService(previous_); }

int ScopedTerminal::Opens() const { return fake_->opens_; }

}  // namespace winapi
