// The headless user interface: a window table, message boxes that answer at once and are shown only on
// the controlling terminal, and modal dialogs run by a driver in place of a user.
#include "winapi/ui.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

struct ScriptedAnswers::Queue {
    std::deque<int> answers;
};

struct DialogScript::Steps {
    std::vector<DialogStep> steps;
    bool taken = false;
};

namespace {

struct Seams {
    std::mutex mutex;
    UiRecorder::Log* recorder = nullptr;
    ScriptedAnswers::Queue* answers = nullptr;
    std::deque<std::shared_ptr<DialogScript::Steps>> scripts;
};

Seams& TheSeams() {
    static Seams* seams = new Seams;
    return *seams;
}

// ---- the window table

constexpr uintptr_t kDesktop = 0x10000;
constexpr DWORD kDesktopStyle = 0x96000000;  // popup, visible, clipping siblings and children
constexpr LONG kScreenWidth = 1024;
constexpr LONG kScreenHeight = 768;

struct Window {
    HWND parent = nullptr;
    HWND owner = nullptr;
    DWORD thread = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG userData = 0;
    int id = 0;
    RECT rect{};
    std::string className;
    std::string text;
};

struct Table {
    std::mutex mutex;
    std::map<uintptr_t, Window> windows;  // by handle, which grows: creation order
    uintptr_t next = kDesktop + 2;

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

uintptr_t Key(HWND w) { return reinterpret_cast<uintptr_t>(w); }
HWND Handle(uintptr_t key) { return reinterpret_cast<HWND>(key); }

thread_local HWND tFocus = nullptr;

bool Exists(HWND w) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.windows.count(Key(w)) != 0;
}

// Runs `f` on the window under the table's lock; false with 1400 when there is no such window.
template <class F>
bool WithWindow(HWND w, F f) {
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

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
               return up(x) == up(y);
           });
}

bool KnownClass(const char* name) {
    if (name == nullptr || IS_INTRESOURCE(name)) return false;
    for (const char* known : {"#32770", "STATIC", "EDIT", "BUTTON", "COMBOBOX"})
        if (SameNoCase(name, known)) return true;
    return false;
}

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
    std::vector<uintptr_t> doomed{Key(w)};
    for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [key, win] : t.windows)
            if (Key(win.parent) == doomed[i]) doomed.push_back(key);
    for (uintptr_t key : doomed) t.windows.erase(key);
}

// ---- message boxes

struct Button {
    int id;
    const char* label;
};

std::vector<Button> ButtonsOf(UINT type) {
    static const std::vector<Button> sets[] = {
        {{IDOK, "OK"}},
        {{IDOK, "OK"}, {IDCANCEL, "Cancel"}},
        {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}},
        {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}},
        {{IDYES, "Yes"}, {IDNO, "No"}},
        {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}},
        {{IDCANCEL, "Cancel"}, {IDTRYAGAIN, "Try Again"}, {IDCONTINUE, "Continue"}},
    };
    std::vector<Button> buttons = sets[type & MB_TYPEMASK];
    if (type & MB_HELP) buttons.push_back({IDHELP, "Help"});
    return buttons;
}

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
        for (char c : ansi) utf8 += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
    }
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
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
        const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && error) *error = errno;
        return fd;
    }
    bool InForeground(int fd) override {
        const pid_t group = ::tcgetpgrp(fd);
        return group != -1 && group == ::getpgrp();
    }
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

std::atomic<TerminalService*>& CurrentTerminal() {
    static std::atomic<TerminalService*> current{nullptr};
    return current;
}

void Render(const std::string& bytes, bool recorded) {
    TerminalService* injected = CurrentTerminal().load();
    if (injected == nullptr && recorded) return;  // tests show nothing on the real terminal
    TerminalService& term = injected ? *injected : ProductionTerminal();
    int error = 0;
    const int fd = term.Open(&error);
    if (fd < 0) return;
    // A background job writing to its terminal can be stopped (SIGTTOU): that would be a hang.
    if (term.InForeground(fd)) term.Write(fd, bytes, &error);  // one write; what does not fit is dropped
    term.Close(fd);
}

// ---- dialogs

struct DialogRun {
    HWND dialog = nullptr;
    bool ended = false;
    INT_PTR result = 0;
};

thread_local std::vector<DialogRun*> tRuns;

struct Child {
    HWND handle = nullptr;
    DWORD style = 0;
    std::string className;
};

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

// The id Enter presses: the default push button's, or IDOK; -1 when that button is disabled.
int EnterId(HWND dialog) {
    Table& t = Windows();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& [key, w] : t.windows) {
        if (w.parent == dialog && SameNoCase(w.className, "BUTTON") && (w.style & 0xF) == 1)
            return (w.style & WS_DISABLED) ? -1 : w.id;
    }
    return IDOK;
}

// Runs one step; false when it changed nothing.
bool RunStep(const DialogStep& step, HWND dialog, DLGPROC proc) {
    switch (step.kind) {
        case DialogStep::Kind::Click: {
            Child c;
            LPARAM control = 0;
            if (FindChild(dialog, step.id, c)) {
                if ((c.style & WS_DISABLED) || !(c.style & WS_VISIBLE)) return false;
                control = static_cast<LPARAM>(Key(c.handle));
            }
            proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(step.id), 0), control);
            return true;
        }
        case DialogStep::Kind::SetText: {
            Child c;
            if (!FindChild(dialog, step.id, c)) return false;
            WithWindow(c.handle, [&](Window& w) { w.text = step.text; });
            return true;
        }
        case DialogStep::Kind::Enter: {
            const int id = EnterId(dialog);
            if (id < 0) return false;
            proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            return true;
        }
        case DialogStep::Kind::Close: {
            DWORD style = 0;
            WithWindow(dialog, [&](Window& w) { style = w.style; });
            if (!(style & WS_SYSMENU)) return false;
            proc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        }
        case DialogStep::Kind::Escape:
            proc(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
        case DialogStep::Kind::Help:
            proc(dialog, WM_HELP, 0, 0);
            return true;
        case DialogStep::Kind::Inspect:
            if (step.inspect) step.inspect(dialog);
            return true;
    }
    return false;
}

LONG DialogUnitsX(int16_t v) { return v * 6 / 4; }
LONG DialogUnitsY(int16_t v) { return v * 12 / 8; }

}  // namespace

// ---- message box

std::string RenderMessageBox(const char* text, const char* caption, UINT type, int answer) {
    std::string out;
    const std::string_view cap = caption ? caption : "";
    if (!cap.empty()) out += Inert(cap) + "\n";
    const std::string_view body = text ? text : "";
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = body.size();
        out += Inert(body.substr(start, end - start)) + "\n";
        if (end < body.size() && body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ++end;
        start = end + 1;
    }
    std::string line;
    for (const Button& b : ButtonsOf(type)) {
        if (!line.empty()) line += ' ';
        line += '[';
        if (b.id == answer) line += '*';
        line += b.label;
        line += ']';
    }
    return out + line + "\n";
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    if (fault::Fails("MessageBoxA", text)) return 0;
    if (owner != nullptr && !Exists(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if ((type & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (caption == nullptr) caption = "Error";
    if (text == nullptr) text = "";

    RecordedBox box{owner, caption, text, type, DefaultAnswer(type), false};
    bool recorded = false;
    {
        Seams& s = TheSeams();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.answers && !s.answers->answers.empty()) {
            box.answer = s.answers->answers.front();
            s.answers->answers.pop_front();
            box.scripted = true;
        }
        if (s.recorder) {
            s.recorder->boxes.push_back(box);
            recorded = true;
        }
    }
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
    w.parent = (style & WS_CHILD) ? parent : nullptr;
    w.owner = (style & WS_CHILD) ? nullptr : parent;
    w.thread = GetCurrentThreadId();
    w.style = style;
    w.exStyle = exStyle;
    w.id = (style & WS_CHILD) ? static_cast<int>(reinterpret_cast<uintptr_t>(menu)) : 0;
    w.rect = RECT{x, y, x + width, y + height};
    w.className = className;
    w.text = windowName ? windowName : "";
    return AddWindow(std::move(w));
}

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
    return WithWindow(window, [&](Window& w) { *rect = w.rect; }) ? TRUE : FALSE;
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
    if (badIndex) SetLastError(ERROR_INVALID_PARAMETER);
    return value;
}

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
    tFocus = window;
    return previous;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (fault::Fails("EnumThreadWindows", uint64_t{threadId})) return FALSE;
    if (proc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<uintptr_t> keys;
    {
        Table& t = Windows();
        std::lock_guard<std::mutex> lock(t.mutex);
        for (const auto& [key, w] : t.windows)
            if (key != kDesktop && w.parent == nullptr && w.thread == threadId) keys.push_back(key);
    }
    // No lock while the callback runs: it calls the layer again.
    for (uintptr_t key : keys) {
        if (!Exists(Handle(key))) continue;
        if (!proc(Handle(key), lParam)) return FALSE;
    }
    return TRUE;
}

// ---- dialogs

INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM param) {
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
    const DialogTemplate tmpl = *found;

    Window w;
    w.owner = owner;
    w.thread = GetCurrentThreadId();
    w.style = tmpl.style;
    w.exStyle = tmpl.exStyle;
    w.rect = RECT{DialogUnitsX(tmpl.x), DialogUnitsY(tmpl.y), DialogUnitsX(tmpl.x) + DialogUnitsX(tmpl.cx),
                  DialogUnitsY(tmpl.y) + DialogUnitsY(tmpl.cy)};
    w.className = "#32770";
    w.text = tmpl.caption;
    HWND focusBefore = tFocus;

    DialogRun run;
    run.dialog = AddWindow(std::move(w));
    tRuns.push_back(&run);
    // The dialog goes on every path, also when its procedure throws.
    struct Cleanup {
        DialogRun& run;
        HWND focus;
        ~Cleanup() {
            tRuns.erase(std::remove(tRuns.begin(), tRuns.end(), &run), tRuns.end());
            RemoveWindow(run.dialog);
            tFocus = (focus != nullptr && Exists(focus)) ? focus : nullptr;
        }
    } cleanup{run, focusBefore};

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
    record.templateId = id;
    record.owner = owner;

    proc(run.dialog, WM_INITDIALOG, 0, param);
    if (script) {
        for (size_t i = 0; i < script->steps.size() && !run.ended && Exists(run.dialog); ++i)
            if (!RunStep(script->steps[i], run.dialog, proc)) record.refused.push_back(i);
    } else if (!run.ended) {
        proc(run.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);  // the production driver: Cancel
    }
    if (!run.ended) {
        run.result = IDCANCEL;
        record.forced = true;
    }
    record.result = run.result;
    {
        Seams& s = TheSeams();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.recorder) s.recorder->dialogs.push_back(record);
    }
    return run.result;
}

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
    if (service == &ProductionTerminal()) service = nullptr;
    TerminalService* previous = CurrentTerminal().exchange(service);
    return previous ? previous : &ProductionTerminal();
}

// ---- test seams

UiRecorder::UiRecorder() : log_(std::make_unique<Log>()) {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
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
    return queue_->answers.size();
}

DialogStep DialogStep::Click(int id) {
    DialogStep s;
    s.kind = Kind::Click;
    s.id = id;
    return s;
}

DialogStep DialogStep::SetText(int id, std::string text) {
    DialogStep s;
    s.kind = Kind::SetText;
    s.id = id;
    s.text = std::move(text);
    return s;
}

DialogStep DialogStep::Enter() {
    DialogStep s;
    s.kind = Kind::Enter;
    return s;
}

DialogStep DialogStep::Escape() {
    DialogStep s;
    s.kind = Kind::Escape;
    return s;
}

DialogStep DialogStep::Close() {
    DialogStep s;
    s.kind = Kind::Close;
    return s;
}

DialogStep DialogStep::Help() {
    DialogStep s;
    s.kind = Kind::Help;
    return s;
}

DialogStep DialogStep::Inspect(std::function<void(HWND dialog)> callback) {
    DialogStep s;
    s.kind = Kind::Inspect;
    s.inspect = std::move(callback);
    return s;
}

DialogScript::DialogScript(std::initializer_list<DialogStep> steps)
    : DialogScript(std::vector<DialogStep>(steps.begin(), steps.end())) {}

DialogScript::DialogScript(std::vector<DialogStep> steps) : steps_(std::make_shared<Steps>()) {
    steps_->steps = std::move(steps);
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.scripts.push_back(steps_);
}

DialogScript::~DialogScript() {
    Seams& s = TheSeams();
    std::lock_guard<std::mutex> lock(s.mutex);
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
        ++opens_;
        if (state_ == TerminalState::Absent) {
            if (error) *error = ENXIO;
            return -1;
        }
        return 3;
    }
    bool InForeground(int) override { return state_ != TerminalState::Background; }
    ptrdiff_t Write(int, std::string_view bytes, int* error) override {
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
    std::string& buffer_;
    TerminalState state_;
};

ScopedTerminal::ScopedTerminal(std::string& buffer, TerminalState state)
    : fake_(std::make_unique<Fake>(buffer, state)), previous_(SetService(fake_.get())) {}

ScopedTerminal::~ScopedTerminal() { SetService(previous_); }

int ScopedTerminal::Opens() const { return fake_->opens_; }

}  // namespace winapi
