// Test seams: replace a layer's service, make modelled calls fail, supply resources and locales.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/locale.h"
#include "winapi/registry.h"
#include "winapi/resource.h"
#include "winapi/sysmsg.h"
#include "winapi/time.h"
#include "winapi/types.h"
#include "winapi/ui.h"

namespace winapi {

// Replaces a layer's service for the scope: Scoped<ResourceService> s(fake). Every service type has an
// overload `S* SetService(S*)` (nullptr: production) in its layer's header; include that header first.
template <class S>
class Scoped {
public:
    explicit Scoped(S& service) : previous_(SetService(&service)) {}
    ~Scoped() { SetService(previous_); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    S* previous_;
};

namespace fault::detail {
struct Rule;
}

// One rule of the fault plan, returned by FaultPlan::Fail for chaining.
class FaultRule {
public:
    explicit FaultRule(std::shared_ptr<fault::detail::Rule> rule) : rule_(std::move(rule)) {}
    FaultRule& Times(int count);  // at most this many failures (default: every matching call)
    FaultRule& After(int count);  // let the first `count` matching calls pass
    // Only calls whose main argument satisfies the predicate match (numbers as decimal text).
    FaultRule& When(std::function<bool(std::string_view mainArg)> predicate);
    int Fired() const;            // failures produced so far

private:
    std::shared_ptr<fault::detail::Rule> rule_;
};

// The process-wide fault plan. A FaultPlan object is a scope: it empties the plan when it is made and
// when it ends. Rules are checked in the order they were added; the first that matches fails the call.
//     FaultPlan plan;
//     FaultPlan::Fail("CreateFileA", ERROR_SHARING_VIOLATION).Times(1).When(
//         [](std::string_view path) { return path.ends_with("a.dbd"); });
class FaultPlan {
public:
    FaultPlan();
    ~FaultPlan();
    FaultPlan(const FaultPlan&) = delete;
    FaultPlan& operator=(const FaultPlan&) = delete;

    static FaultRule Fail(const char* function, DWORD code);
    static void Clear();
};

// Supplies string tables (and dialog templates) per module for the scope; put them on OwnModule().
//     ScopedResources res({{OwnModule(), {{20753, "XML error %1"}}}});
class ScopedResources {
public:
    explicit ScopedResources(StringTables strings, DialogTables dialogs = {});
    ~ScopedResources();
    ScopedResources(const ScopedResources&) = delete;
    ScopedResources& operator=(const ScopedResources&) = delete;

private:
    class Tables;
    std::unique_ptr<Tables> tables_;
    ResourceService* previous_;
};

// ---- user interface: every message box and dialog run, as the recorder saw it.
struct RecordedBox {
    HWND owner = nullptr;
    std::string caption;
    std::string text;  // the exact bytes given
    UINT type = 0;
    int answer = 0;
    bool scripted = false;  // the answer came from ScriptedAnswers
};

// What a Colour step saw: the brush the dialog answered and the context's colours after it.
struct RecordedColour {
    int id = 0;
    HBRUSH brush = nullptr;
    COLORREF brushColour = 0xFFFFFFFF;  // CLR_INVALID without a brush
    COLORREF text = 0;
    COLORREF background = 0;
};

// A control as the dialog left it; a password edit's text shows as one "*" per character.
struct RecordedControl {
    int id = 0;
    std::string className;
    DWORD style = 0;
    std::string text;
};

struct RecordedDialog {
    HINSTANCE instance = nullptr;
    WORD templateId = 0;  // 0 for an in-memory template
    HWND owner = nullptr;
    INT_PTR result = 0;
    bool forced = false;          // the driver ran out of steps with the dialog still open
    std::vector<size_t> refused;  // indexes of the script's steps that changed nothing
    std::vector<RecordedColour> colours;
    std::vector<RecordedControl> controls;
};

// Captures every message box and dialog run for the scope (the innermost recorder gets them). While a
// recorder is active nothing is rendered on the real terminal; a ScopedTerminal still gets its bytes.
//     UiRecorder rec;  ...  ASSERT_EQ(rec.Boxes().size(), 1u);  EXPECT_EQ(rec.Boxes()[0].text, "A");
class UiRecorder {
public:
    UiRecorder();
    ~UiRecorder();
    UiRecorder(const UiRecorder&) = delete;
    UiRecorder& operator=(const UiRecorder&) = delete;

    std::vector<RecordedBox> Boxes() const;
    std::vector<RecordedBox> BoxesCaptioned(std::string_view caption) const;
    std::vector<RecordedDialog> Dialogs() const;
    void Clear();

    struct Log;

private:
    std::unique_ptr<Log> log_;
    Log* previous_;
};

// Answers the next message boxes in order, in place of their default buttons, for the scope.
//     ScriptedAnswers a({IDCANCEL, IDNO});
class ScriptedAnswers {
public:
    explicit ScriptedAnswers(std::vector<int> answers);
    ~ScriptedAnswers();
    ScriptedAnswers(const ScriptedAnswers&) = delete;
    ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;
    size_t Remaining() const;

    struct Queue;

private:
    std::unique_ptr<Queue> queue_;
    Queue* previous_;
};

// One step of a dialog script.
struct DialogStep {
    enum class Kind { Click, SetText, Enter, Escape, Close, Help, Inspect, Type, Choose, Colour };
    Kind kind = Kind::Enter;
    int id = 0;
    std::string text;
    std::function<void(HWND dialog)> inspect;

    // WM_COMMAND from the control of that id; a missing, disabled or hidden control refuses the click.
    static DialogStep Click(int id);
    static DialogStep SetText(int id, std::string text);  // a child window's text; no such child: refused
    static DialogStep Enter();                             // WM_COMMAND IDOK
    static DialogStep Escape();                            // WM_COMMAND IDCANCEL
    static DialogStep Close();                             // the close box: IDCANCEL, only with WS_SYSMENU
    static DialogStep Help();                              // WM_HELP
    static DialogStep Inspect(std::function<void(HWND dialog)> callback);  // runs while the dialog is open
    // As a user types into an edit: ES_UPPERCASE and the limit apply, then EN_CHANGE.
    static DialogStep Type(int id, std::string text);
    // Selects the list entry equal to `text`, then CBN_SELCHANGE; no such entry: refused.
    static DialogStep Choose(int id, std::string text);
    // WM_CTLCOLORSTATIC (static, read-only or disabled edit) or WM_CTLCOLOREDIT with a fresh context.
    static DialogStep Colour(int id);
    // A step aimed at a missing (Click, Type, Choose, Colour), disabled or hidden control is refused.
};

// Drives the next dialog run. Scripts are queued in order, one per run; a run with no script left gets
// the production driver (Cancel). A script still queued when its scope ends is withdrawn.
//     DialogScript s{DialogStep::Click(100), DialogStep::Click(IDOK)};
class DialogScript {
public:
    DialogScript(std::initializer_list<DialogStep> steps);
    explicit DialogScript(std::vector<DialogStep> steps);
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;
    bool Taken() const;  // a dialog run has taken it

    struct Steps;

private:
    std::shared_ptr<Steps> steps_;
};

// Message boxes are rendered into `buffer` in place of /dev/tty for the scope. The state plays the
// terminal's situation: Background (not the foreground group), Absent (no terminal, ENXIO), Suspended
// (output stopped, EAGAIN).
enum class TerminalState { Foreground, Background, Absent, Suspended };

class ScopedTerminal {
public:
    explicit ScopedTerminal(std::string& buffer, TerminalState state = TerminalState::Foreground);
    ~ScopedTerminal();
    ScopedTerminal(const ScopedTerminal&) = delete;
    ScopedTerminal& operator=(const ScopedTerminal&) = delete;
    int Opens() const;  // how often the terminal was opened

    class Fake;

private:
    std::unique_ptr<Fake> fake_;
    TerminalService* previous_;
};

// Replaces the installed locales and the user default for the scope (the system default stays en-US).
//     ScopedLocaleSet set({LocaleHuHu(), LocaleEnUs(), LocaleEnGb()}, 0x040E);
class ScopedLocaleSet {
public:
    ScopedLocaleSet(std::vector<LocaleData> set, LCID userDefault);
    ~ScopedLocaleSet();
    ScopedLocaleSet(const ScopedLocaleSet&) = delete;
    ScopedLocaleSet& operator=(const ScopedLocaleSet&) = delete;

private:
    class Fixed;
    std::unique_ptr<Fixed> fixed_;
    LocaleService* previous_;
};

// Replaces the registry for the scope: a registry file of the test's own (a POSIX path; a missing file
// is an empty registry), or any store, e.g. one from NewMemoryRegistry(text).
//     ScopedRegistry reg(dir + "/registry.reg");
class ScopedRegistry {
public:
    explicit ScopedRegistry(std::string posixPath);
    explicit ScopedRegistry(RegistryService& store);
    ~ScopedRegistry();
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

private:
    std::unique_ptr<RegistryService> own_;
    RegistryService* previous_;
};

// ---- time: a fixed clock and a zone text in place of TZ.

// The FILETIME of a UTC date and time.
FILETIME FileTimeOf(int year, int month, int day, int hour, int minute, int second);

// "Now" for GetSystemTimeAsFileTime, crt::Time and the answer of GetTimeZoneInformation, for the scope;
// the clock does not advance.
//     ScopedClock clock(FileTimeOf(2021, 7, 1, 10, 0, 0));
class ScopedClock {
public:
    explicit ScopedClock(FILETIME now);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    class Fixed;

private:
    std::unique_ptr<Fixed> fixed_;
    TimeService* previous_;
};

// The zone text the layer takes in place of TZ for the scope (std::nullopt: TZ unset); the environment
// is not touched. The layer's parsed zones are dropped at both ends.
//     ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(std::optional<std::string> text);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    class Fixed;

private:
    std::unique_ptr<Fixed> fixed_;
    TimeService* previous_;
};

// Fonts and brushes alive, and blocks of LocalAlloc alive: code that makes and frees them in turn
// leaves these counts as it found them.
size_t UiObjectCount();
SIZE_T LocalBlockCount();

// Makes the production locale service read LC_ALL, LC_MESSAGES and LANG again on its next use.
void RereadLocaleEnvironment();

}  // namespace winapi
