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
struct HRGN__;
using HRGN = HRGN__*;
using HGDIOBJ = void*;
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

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

inline constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight = 0;
    LONG lfWidth = 0;
    LONG lfEscapement = 0;
    LONG lfOrientation = 0;
    LONG lfWeight = 0;
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[LF_FACESIZE] = {};
};
static_assert(sizeof(LOGFONTA) == 60);

struct NONCLIENTMETRICSA {
    UINT cbSize = 0;
    int32_t iBorderWidth = 0;
    int32_t iScrollWidth = 0;
    int32_t iScrollHeight = 0;
    int32_t iCaptionWidth = 0;
    int32_t iCaptionHeight = 0;
    LOGFONTA lfCaptionFont;
    int32_t iSmCaptionWidth = 0;
    int32_t iSmCaptionHeight = 0;
    LOGFONTA lfSmCaptionFont;
    int32_t iMenuWidth = 0;
    int32_t iMenuHeight = 0;
    LOGFONTA lfMenuFont;
    LOGFONTA lfStatusFont;
    LOGFONTA lfMessageFont;
};
static_assert(sizeof(NONCLIENTMETRICSA) == 340);
static_assert(offsetof(NONCLIENTMETRICSA, lfCaptionFont) == 24);
static_assert(offsetof(NONCLIENTMETRICSA, lfSmCaptionFont) == 92);
static_assert(offsetof(NONCLIENTMETRICSA, lfMenuFont) == 160);
static_assert(offsetof(NONCLIENTMETRICSA, lfStatusFont) == 220);
static_assert(offsetof(NONCLIENTMETRICSA, lfMessageFont) == 280);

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
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD WS_EX_TOPMOST = 0x8;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x200;
inline constexpr DWORD WS_EX_RTLREADING = 0x2000;

// control styles
inline constexpr DWORD ES_CENTER = 0x1;
inline constexpr DWORD ES_RIGHT = 0x2;
inline constexpr DWORD ES_MULTILINE = 0x4;
inline constexpr DWORD ES_UPPERCASE = 0x8;
inline constexpr DWORD ES_PASSWORD = 0x20;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD SS_ICON = 0x3;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;
inline constexpr DWORD CBS_SORT = 0x100;

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWL_USERDATA = -21;

inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr WORD EN_CHANGE = 0x0300;  // notifications: WM_COMMAND (id | code << 16, control)
inline constexpr WORD CBN_SELCHANGE = 1;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr UINT SWP_NOSIZE = 0x1;
inline constexpr UINT SWP_NOMOVE = 0x2;
inline constexpr UINT SWP_NOZORDER = 0x4;
inline constexpr UINT SWP_FRAMECHANGED = 0x20;
inline const HWND HWND_TOP = nullptr;
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(~uintptr_t{0});
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(~uintptr_t{1});
inline constexpr UINT RDW_INVALIDATE = 0x1;
inline constexpr UINT RDW_INTERNALPAINT = 0x2;
inline constexpr UINT RDW_ERASE = 0x4;
inline constexpr UINT RDW_UPDATENOW = 0x100;
inline constexpr UINT RDW_FRAME = 0x400;

// drawing and system
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int MM_TEXT = 1;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 0x29;
inline constexpr WORD IDI_HAND = 32513;
inline constexpr WORD IDI_QUESTION = 32514;
inline constexpr WORD IDI_EXCLAMATION = 32515;
inline constexpr WORD IDI_ASTERISK = 32516;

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
// The template laid out in memory: the 18-byte header, menu, class, title, the font block of
// DS_SETFONT, items aligned to 4 bytes with class atoms 0x80 BUTTON, 0x81 EDIT, 0x82 STATIC,
// 0x85 COMBOBOX. Inside a LocalAlloc block it is read within the block: running past it -> -1, 87.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const void* dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
// WM_INITDIALOG answered TRUE puts the focus on the first visible, enabled WS_TABSTOP control; FALSE
// keeps what the procedure set. An exception from the procedure leaves with the dialog destroyed.
HWND GetDlgItem(HWND dialog, int id);  // no such control -> null, 1421
int GetDlgCtrlID(HWND control);        // not a window -> 0, 1400
HWND GetActiveWindow();                // the thread's innermost open dialog, else null

// ---- windows, texts and geometry
// A dialog's procedure gets every message but the text and font ones, which the model answers itself;
// controls have built-in procedures. Rectangles of children are in the parent's client coordinates.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetWindowTextA(HWND window, const char* text);
int GetWindowTextA(HWND window, char* buffer, int bufferMax);  // at most bufferMax - 1 bytes and a NUL
int GetWindowTextLengthA(HWND window);
int GetClassNameA(HWND window, char* buffer, int bufferMax);
BOOL GetClientRect(HWND window, RECT* rect);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);  // null: the screen
BOOL ScreenToClient(HWND window, POINT* point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
LONG SetWindowLongA(HWND window, int index, LONG value);  // the former value
BOOL ShowWindow(HWND window, int command);                // TRUE when it was visible
BOOL IsWindowVisible(HWND window);                        // it and every parent have WS_VISIBLE
BOOL SetForegroundWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* update, HRGN region, UINT flags);  // paints nothing
HICON LoadIconA(HINSTANCE instance, const char* name);    // the four system icons of IDI_*

// ---- drawing: fixed metrics (96 DPI; a font of line height H has characters of (H + 1) / 2 pixels,
// one more when bold), fonts, brushes and device contexts in tables; GetDC(NULL) is the screen.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);  // the former object; unknown -> null, 6
int SetMapMode(HDC dc, int mode);              // the former mode
int GetObjectA(HGDIOBJ object, int bytes, void* buffer);  // a font's LOGFONTA
HFONT CreateFontIndirectA(const LOGFONTA* font);
BOOL DeleteObject(HGDIOBJ object);
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size);
BOOL GetTextExtentExPointA(HDC dc, const char* text, int count, int maxExtent, int* fit, int* extents,
                           SIZE* size);
COLORREF SetTextColor(HDC dc, COLORREF colour);  // the former colour; CLR_INVALID on failure
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF GetBkColor(HDC dc);
HBRUSH CreateSolidBrush(COLORREF colour);
COLORREF GetSysColor(int index);
int MulDiv(int number, int numerator, int denominator);  // rounded half away from zero; /0 -> -1
int GetSystemMetrics(int index);
// SPI_GETNONCLIENTMETRICS with 340 in uiParam and cbSize: every font is the message font (face "",
// lfHeight -12, weight 400, charset 1). Anything else -> FALSE, 87.
BOOL SystemParametersInfoA(UINT action, UINT uiParam, void* pvParam, UINT winIni);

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
inline constexpr std::array<DWORD, 7> kCodesSet{6, 87, 1400, 1407, 1421, 1813, 1814};
}  // namespace winapi::ui
