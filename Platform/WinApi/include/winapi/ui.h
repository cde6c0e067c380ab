// User interface, headless: message boxes, a window table, modal dialogs run by a driver, and the
// thread's message queue, which the model keeps empty. Nothing is painted; message boxes never block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "winapi/types.h"

namespace winapi {

struct HMENU__;
using HMENU = HMENU__*;
using INT_PTR = intptr_t;

struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{};
};
using LPMSG = MSG*;

// ---- message-box flags and answers
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFBUTTON4 = 0x300;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_MODEMASK = 0x3000;
inline constexpr UINT MB_HELP = 0x4000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;
inline constexpr UINT MB_RIGHT = 0x80000;
inline constexpr UINT MB_RTLREADING = 0x100000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// ---- window styles, indexes and messages
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD WS_EX_TOPMOST = 0x8;

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;

inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

inline constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (WPARAM{high} << 16); }

// A resource named by number, as the Windows form of the calls takes it.
inline const char* MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(id)); }
inline bool IS_INTRESOURCE(const char* name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM lParam);

// ---- message box
// Owner neither null nor a window -> 0, 1400; a button set above 6 -> 0, 87. Otherwise the answer is the
// next scripted one (tests), else the default button (MB_DEFBUTTONn, the first when there is no n-th;
// Help never answers). The box is written to the controlling terminal when the process is in its
// foreground group, never to stdout or stderr, and never waits for input.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// ---- windows
// The desktop window is always there: rectangle (0, 0, 1024, 768). Handles are never null.
HWND GetDesktopWindow();
// Top-level windows (parent null) of any of the classes "#32770", STATIC, EDIT, BUTTON, COMBOBOX; an
// unknown class -> null, 1407; a parent that is not a window -> null, 1400. A child's id is `menu`.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND window);  // with its children; the desktop -> FALSE, 87
BOOL IsWindow(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);          // null rect -> FALSE, 87
LONG GetWindowLongA(HWND window, int index);          // GWL_STYLE, GWL_EXSTYLE, GWL_USERDATA; other -> 0, 87
BOOL EnableWindow(HWND window, BOOL enable);          // TRUE when the window was disabled before
BOOL IsWindowEnabled(HWND window);
HWND GetFocus();                                      // the calling thread's focus window, or null
HWND SetFocus(HWND window);                           // the previous focus; null clears it
DWORD GetCurrentThreadId();
// Calls `proc` for each top-level window of the thread (the desktop excluded) in creation order until it
// answers FALSE. TRUE when it never did, also when there is no window.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam);

// ---- dialogs
// The template comes from the resource layer (a missing one -> -1 with 1813 or 1814). The dialog gets
// WM_INITDIALOG (lParam = param), then the dialog driver runs: in production one Cancel (WM_COMMAND
// IDCANCEL); in tests the queued DialogScript. A dialog still open when the driver is done is ended with
// IDCANCEL and the run is marked forced.
INT_PTR DialogBoxParamA(HINSTANCE instance, const char* templateName, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);  // not a running dialog -> FALSE, 1400

// ---- message queue: always empty, FALSE, last error unchanged
inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// ---- where message boxes are rendered (replaceable with Scoped<TerminalService>; ScopedTerminal does)
class TerminalService {
public:
    virtual ~TerminalService() = default;
    // Opens the terminal for writing without waiting; -1 with errno in *error when there is none.
    virtual int Open(int* error) = 0;
    // True when the process is in the terminal's foreground process group.
    virtual bool InForeground(int fd) = 0;
    // One write; the bytes written, or -1 with errno in *error.
    virtual ptrdiff_t Write(int fd, std::string_view bytes, int* error) = 0;
    virtual void Close(int fd) = 0;
};

TerminalService& Terminal();
TerminalService* SetService(TerminalService* service);  // nullptr: production (/dev/tty)

// The bytes a message box renders: caption line (none when empty), the text's lines, the buttons with
// the answer marked ("[*OK]"), each line ended by "\n"; ANSI converted to UTF-8, control characters
// shown as "?".
std::string RenderMessageBox(const char* text, const char* caption, UINT type, int answer);

}  // namespace winapi

namespace winapi::ui {
inline constexpr std::array<DWORD, 5> kCodesSet{87, 1400, 1407, 1813, 1814};
}  // namespace winapi::ui
