/*
 * Shows a modal message box whose icon, text, details and buttons are laid out at run time on a
 * dialog template. DoModal resets the layout state and runs the dialog; DlgProc finds its box
 * through gCurrent, the head of a chain linked by previous_. OnInitDialog builds the controls from
 * the top down while contentWidth_ and contentBottom_ grow, then sizes the dialog to them. Clicks
 * go to the caller's callback, and closing ids end the dialog and become the result. Failed system
 * calls are reported by Check or CheckShort, after which the code carries on.
 */
#include "KorMsgBox.h"

#include <algorithm>
#include <cstdio>

#include "KorFormat.h"
#include "KorMsgText.h"
#include "KorSplit.h"
#include "KorWinUtils.h"
#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/ui.h"

namespace korutils {

namespace {

constexpr const char* kSourcePath = "GenModules/KorUtils/KorMsgBox";

// Positions of the checks, as the check box reports them.
constexpr int32_t kLineDesktop = 212;
constexpr int32_t kLineScreen = 215;
constexpr int32_t kLineEnumerate = 231;
constexpr int32_t kLineModule = 240;
constexpr int32_t kLineMainModule = 248;
constexpr int32_t kLineSystemBox = 256;
constexpr int32_t kLineDialog = 262;
constexpr int32_t kLineCollectNoBox = 281;
constexpr int32_t kLineStyle = 286;
constexpr int32_t kLineExStyle = 289;
constexpr int32_t kLineDisable = 305;
constexpr int32_t kLineEnable = 318;
constexpr int32_t kLineDlgNoBox = 334;
constexpr int32_t kLineEndDialog = 352;
constexpr int32_t kLineFocus = 391;

constexpr uint32_t kTabWidth = 8;

// Process-wide and constant-initialised: nothing to build before main.
constinit KorMsgBox* gCurrent = nullptr;
// The code read by the latest Check or CheckShort; 0 if the call before it had left no error.
constinit uint32_t gLastError = 0;
// The latest report. The array is fixed, so snprintf cuts a longer one.
constinit char gCheckText[KorMsgBox::kCheckTextSize] = {};

// Every line ends with CR LF: a lone LF gets a CR before it, a lone CR an LF after it.
std::string NormaliseLineEnds(const std::string& text) {
    // "a\nb\rc" becomes "a\r\nb\r\nc". A pair that is already complete passes unchanged, because
    // each half looks at its neighbour before adding anything.
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            if (i == 0 || text[i - 1] != '\r') out += '\r';
            out += '\n';
        } else if (c == '\r') {
            out += '\r';
            if (i + 1 >= text.size() || text[i + 1] != '\n') out += '\n';
        } else {
            out += c;
        }
    }
    return out;
}

std::string Prepared(const std::string& text) { return ExpandTabs(NormaliseLineEnds(text), kTabWidth, "\r\n"); }

// These codes mean that the module does not hold the dialog template. They alone make DoModal try
// its next fallback; other failures are reported.
bool IsMissingResource(uint32_t code) {
    return code == winapi::ERROR_RESOURCE_TYPE_NOT_FOUND || code == winapi::ERROR_RESOURCE_NAME_NOT_FOUND ||
           code == winapi::ERROR_RESOURCE_LANG_NOT_FOUND;
}

// IDCANCEL is not among them, because it can arrive without a Cancel button; DlgProc decides on it
// separately.
bool IsClosingId(int32_t id) {
    return id == winapi::IDOK || (id >= winapi::IDABORT && id <= winapi::IDNO) || id == winapi::IDTRYAGAIN ||
           id == winapi::IDCONTINUE;
}

// Uses the system's own box, so reporting a failure does not lead back into the code that failed.
void ShowCheck() { winapi::MessageBoxA(nullptr, gCheckText, "ASSERT ERROR", winapi::MB_ICONHAND); }

}  // namespace

ButtonMap::value_type ButtonEntry(int32_t id, int32_t textId, uint32_t data) {
    return ButtonMap::value_type(id, _ButtonInfo(textId, data));
}

ButtonMap::value_type ButtonEntry(int32_t id, const std::string& label, uint32_t data) {
    return ButtonMap::value_type(id, _ButtonInfo(label, data));
}

KorMsgBox* KorMsgBox::Current() { return gCurrent; }
uint32_t KorMsgBox::LastError() { return gLastError; }
const char* KorMsgBox::CheckText() { return gCheckText; }

// The newest box becomes the one that the static callbacks DlgProc and CollectWindow work on.
KorMsgBox::KorMsgBox() : previous_(gCurrent) { gCurrent = this; }

KorMsgBox::~KorMsgBox() {
    // A box ending inside another box's callback gives the outer one back its place.
    if (gCurrent == this) {
        gCurrent = previous_;
    } else {
        // A newer box still exists: take this one out of the middle of the chain, or the newer box
        // would later put a dangling pointer into gCurrent.
        for (KorMsgBox* b = gCurrent; b != nullptr; b = b->previous_) {
            if (b->previous_ == this) {
                b->previous_ = previous_;
                break;
            }
        }
    }
    // The controls do not own the fonts and brushes they were given, so the box holds them until
    // its own end, which in Show comes after the dialog has closed.
    for (const auto& [id, brush] : brushes_) winapi::DeleteObject(brush);
    for (HFONT font : fonts_) winapi::DeleteObject(font);
}

int32_t KorMsgBox::Show(HWND parent, const std::string& caption, const _TextInfo& text, const _TextInfo& details,
                        uint32_t style, const _CallbackInfo* callbackInfo) {
    // Living on the stack, the box leaves the chain on return and on a throw alike.
    KorMsgBox box;
    return box.DoModal(parent, caption, text, details, style, callbackInfo);
}

int32_t KorMsgBox::Show(HWND parent, const char* caption, const char* text, const char* details, uint32_t style) {
    // A std::string must not be built from a null pointer, hence the empty caption.
    return Show(parent, std::string(caption ? caption : ""), _TextInfo(text), _TextInfo(details), style, nullptr);
}

int32_t KorMsgBox::DoModal(HWND parent, const std::string& caption, const _TextInfo& text,
                           const _TextInfo& details, uint32_t style, const _CallbackInfo* callbackInfo) {
    caption_ = caption;
    text_ = text;
    details_ = details;
    // The copies are put in order before anything is measured, so the measured text and the shown
    // text are the same.
    text_.text = Prepared(text.text);
    details_.text = Prepared(details.text);

    style_ = style;
    callbackInfo_ = callbackInfo;
    buttonGap_ = 8;
    rowGap_ = 8;
    buttonWidth_ = 75;
    buttonHeight_ = 25;
    leftMargin_ = 10;
    topMargin_ = 5;
    rightMargin_ = 10;
    bottomMargin_ = 5;
    // These values add up while the controls are created, so they have to start from zero.
    contentWidth_ = 0;
    contentBottom_ = 0;
    heightNoDetails_ = 0;
    heightWithDetails_ = 0;
    buttonIds_.clear();
    screenWidth_ = 0;
    screenHeight_ = 0;
    HWND desktop = winapi::GetDesktopWindow();
    if (desktop == nullptr) {
        Check(kLineDesktop);
    } else {
        winapi::RECT screen{};
        if (!winapi::GetWindowRect(desktop, &screen)) {
            Check(kLineScreen);
        } else {
            screenWidth_ = screen.right - screen.left;
            screenHeight_ = screen.bottom - screen.top;
        }
    }
    // On a screen of 1920 by 1080 the text may take up to 1280 by 720; beyond that it wraps or
    // scrolls.
    textLimitWidth_ = screenWidth_ * 2 / 3;
    textLimitHeight_ = screenHeight_ * 2 / 3;
    leftEdge_ = leftMargin_;
    cancelId_ = 0;

    // DialogBoxParamA disables the owner window by itself, but here there is none, so the thread's
    // popup and topmost windows are disabled by hand. This comes before the dialog exists, or the
    // dialog would be collected and disabled too.
    if (parent == nullptr && (style_ & winapi::MB_MODEMASK) == winapi::MB_TASKMODAL) {
        CollectWindows();
        DisableWindows();
    }
    // The windows come back on every way out, also when a callback or a text helper throws.
    struct Reenable {
        KorMsgBox& box;
        ~Reenable() {
            // An exception leaving a destructor during unwinding would end the program.
            try {
                box.EnableWindows();
            } catch (...) {
            }
        }
    } reenable{*this};

    instance_ = ModuleHandleByObject(nullptr, false);
    if (instance_ == nullptr) Check(kLineModule);
    winapi::INT_PTR result =
        winapi::DialogBoxParamA(instance_, winapi::MAKEINTRESOURCEA(kMsgBoxTemplateId), parent, DlgProc, 0);
    // The last error is read straight after the call. If the template is not in this module, the
    // program's main module is tried next.
    if (result == -1 && IsMissingResource(winapi::GetLastError())) {
        instance_ = winapi::GetModuleHandleA(nullptr);
        if (instance_ == nullptr) Check(kLineMainModule);
        result = winapi::DialogBoxParamA(instance_, winapi::MAKEINTRESOURCEA(kMsgBoxTemplateId), parent, DlgProc, 0);
        if (result == -1 && IsMissingResource(winapi::GetLastError())) {
            // Neither module has the template: the system box shows text and details joined. The
            // flags that belong to this class are masked out first, and the answer 0 means that
            // this box failed as well.
            const std::string joined = Format("%s\r\n------\r\n%s", text_.text.c_str(), details_.text.c_str());
            result = winapi::MessageBoxA(parent, joined.c_str(), caption_.c_str(), style_ & ~kMsgBoxOwnFlags);
            if (result == 0) Check(kLineSystemBox);
        }
    }
    if (result == -1)
        Check(kLineDialog, Format("%s/%s (%s)", caption_.c_str(), text_.text.c_str(), details_.text.c_str()));

    return static_cast<int32_t>(result);
}

winapi::INT_PTR KorMsgBox::DlgProc(HWND dialog, winapi::UINT message, winapi::WPARAM wParam, winapi::LPARAM lParam) {
    // The dialog is created with 0 as its parameter, so the box can only be found through gCurrent
    // and has to exist while messages arrive.
    KorMsgBox* box = gCurrent;
    if (box == nullptr) {
        winapi::SetLastError(winapi::ERROR_INVALID_HANDLE);
        CheckShort(kLineDlgNoBox);
        return 0;
    }
    switch (message) {
        case winapi::WM_INITDIALOG:
            box->OnInitDialog(dialog);
            // Answering 0 here tells the dialog manager to leave the focus where CreateButton has
            // put it.
            return 0;
        case winapi::WM_COMMAND: {
            const int32_t id = winapi::LOWORD(wParam);
            if (id == kMsgBoxDetailsButtonId) {
                box->ToggleDetails(dialog);
                return 0;
            }
            // Esc sends IDCANCEL even when there is no such button. It closes the box only if a
            // button with that id was made, from the style or from the callback's list; otherwise
            // it is ignored.
            const bool hasCancel =
                std::find(box->buttonIds_.begin(), box->buttonIds_.end(), winapi::IDCANCEL) != box->buttonIds_.end();
            if (IsClosingId(id) || (id == winapi::IDCANCEL && hasCancel)) {
                // The callback runs while the dialog still exists, so it can read the controls.
                // Its answer does not keep a closing button from closing.
                box->RunCallback(dialog, id);
                if (!winapi::EndDialog(dialog, id)) box->Check(kLineEndDialog);
                return 0;
            }
            if (id == winapi::IDCANCEL) return 0;
            return box->RunCallback(dialog, id) ? 0 : 1;
        }
        case winapi::WM_HELP:
            // F1 arrives as WM_HELP and the help button as WM_COMMAND with IDHELP; both reach the
            // help branch of RunCallback.
            return box->RunCallback(dialog, winapi::IDHELP) ? 0 : 1;
        case winapi::WM_CTLCOLOREDIT:
        case winapi::WM_CTLCOLORSTATIC:
            // For colour messages a dialog procedure returns the brush itself as its result. A
            // read-only edit control asks with WM_CTLCOLORSTATIC, so the text controls come
            // through that case as well.
            return reinterpret_cast<winapi::INT_PTR>(box->OnCtlColor(dialog, reinterpret_cast<HWND>(lParam),
                                                                     reinterpret_cast<HDC>(wParam),
                                                                     message == winapi::WM_CTLCOLOREDIT));
        default:
            return 0;
    }
}

// Calls the user's callback for help, or for an id listed in its button map; a standard button
// missing from the map is not reported. False means that nothing was called or that the callback
// answered 0.
bool KorMsgBox::RunCallback(HWND dialog, int32_t id) {
    if (callbackInfo_ == nullptr || callbackInfo_->callback == nullptr) return false;
    HWND focus = winapi::GetFocus();
    bool result = false;
    if (id == winapi::IDHELP) {
        result = callbackInfo_->callback(dialog, id, callbackInfo_->user, callbackInfo_->helpData) != 0;
    } else {
        auto button = callbackInfo_->buttons.find(id);
        if (button != callbackInfo_->buttons.end())
            result = callbackInfo_->callback(dialog, id, callbackInfo_->user, button->second.data) != 0;
    }
    // The callback may have moved the focus, for instance by opening a window, so it is put back.
    // SetFocus can answer null without a failure; the cleared last error lets Check tell the two
    // apart.
    if (focus != nullptr) {
        winapi::SetLastError(0);
        if (winapi::SetFocus(focus) == nullptr) Check(kLineFocus);
    }
    return result;
}

void KorMsgBox::CollectWindows() {
    disabledWindows_.clear();
    if (!winapi::EnumThreadWindows(winapi::GetCurrentThreadId(), CollectWindow, 0)) Check(kLineEnumerate);
}

winapi::BOOL KorMsgBox::CollectWindow(HWND window, winapi::LPARAM lParam) {
    (void)lParam;
    KorMsgBox* box = gCurrent;
    if (box == nullptr) {
        winapi::SetLastError(winapi::ERROR_INVALID_HANDLE);
        CheckShort(kLineCollectNoBox);
        return winapi::TRUE;
    }
    // GetWindowLongA answers 0 both on failure and for a value that is 0. With the last error
    // cleared first, Check stays silent in the second case, which is common for extended styles.
    winapi::SetLastError(0);
    const uint32_t style = static_cast<uint32_t>(winapi::GetWindowLongA(window, winapi::GWL_STYLE));
    if (style == 0) box->Check(kLineStyle);
    winapi::SetLastError(0);
    const uint32_t exStyle = static_cast<uint32_t>(winapi::GetWindowLongA(window, winapi::GWL_EXSTYLE));
    if (exStyle == 0) box->Check(kLineExStyle);
    // The flag is only a placeholder until DisableWindows stores the window's former state in it.
    if ((style & winapi::WS_POPUP) || (exStyle & winapi::WS_EX_TOPMOST))
        box->disabledWindows_.emplace_back(window, false);
    return winapi::TRUE;
}

void KorMsgBox::DisableWindows() {
    for (auto it = disabledWindows_.begin(); it != disabledWindows_.end();) {
        winapi::SetLastError(0);
        // EnableWindow answers the state before the call, nonzero for a window that was already
        // disabled; the list keeps the opposite, whether it was enabled.
        const winapi::BOOL wasDisabled = winapi::EnableWindow(it->first, winapi::FALSE);
        const uint32_t code = winapi::GetLastError();
        if (code != 0) {
            // A window gone meanwhile is no failure of the box; either way it was not changed.
            if (code != winapi::ERROR_INVALID_WINDOW_HANDLE) CheckShort(kLineDisable);
            it = disabledWindows_.erase(it);
            continue;
        }
        it->second = !wasDisabled;
        ++it;
    }
}

void KorMsgBox::EnableWindows() {
    // A window that was disabled before the box came up is given FALSE again, so the box does not
    // enable what others had disabled.
    for (const auto& [window, wasEnabled] : disabledWindows_) {
        winapi::SetLastError(0);
        winapi::EnableWindow(window, wasEnabled ? winapi::TRUE : winapi::FALSE);
        const uint32_t code = winapi::GetLastError();
        if (code != 0 && code != winapi::ERROR_INVALID_WINDOW_HANDLE) CheckShort(kLineEnable);
    }
    // With the list empty, a second call does nothing.
    disabledWindows_.clear();
}

// Has to follow the failed call directly: the error code is read first, before the calls below can
// replace it. A code of 0 is no failure and shows nothing, which the callers that clear the last
// error beforehand rely on.
void KorMsgBox::Check(int32_t line, const std::string& originalError) {
    gLastError = winapi::GetLastError();
    if (gLastError == 0) return;
    const std::string system = SystemErrorText(gLastError);
    std::snprintf(gCheckText, sizeof gCheckText, "%s (%d)\r\n Original error: %s\r\n File:%s\r\n Line:%d",
                  system.c_str(), static_cast<int32_t>(gLastError), originalError.c_str(), kSourcePath, line);
    ShowCheck();
}

// The same report without the original error text. It needs no box, so the static callbacks can
// use it when gCurrent is null.
void KorMsgBox::CheckShort(int32_t line) {
    gLastError = winapi::GetLastError();
    if (gLastError == 0) return;
    const std::string system = SystemErrorText(gLastError);
    std::snprintf(gCheckText, sizeof gCheckText, "%s (%d)\r\n File:%s\r\n Line:%d", system.c_str(),
                  static_cast<int32_t>(gLastError), kSourcePath, line);
    ShowCheck();
}

// ---- the layout

namespace {

// Positions of the layout's checks.
constexpr int32_t kLineForeground = 423;
constexpr int32_t kLineCaption = 431;
constexpr int32_t kLineTextCreate = 470;
constexpr int32_t kLineTextFont = 476;
constexpr int32_t kLineGetFont = 505;
constexpr int32_t kLineDc = 512;
constexpr int32_t kLineMapMode = 515;
constexpr int32_t kLineSelect = 518;
constexpr int32_t kLineExtentFit = 530;
constexpr int32_t kLineExtent = 533;
constexpr int32_t kLineRestoreMode = 545;
constexpr int32_t kLineRestoreFont = 548;
constexpr int32_t kLineReleaseDc = 551;
constexpr int32_t kLineFontObject = 565;
constexpr int32_t kLineFontDc = 570;
constexpr int32_t kLineFontCaps = 573;
constexpr int32_t kLineFontRelease = 576;
constexpr int32_t kLineFontCreate = 598;
constexpr int32_t kLineIconCreate = 610;
constexpr int32_t kLineIconLoad = 613;
constexpr int32_t kLineIconSet = 616;
constexpr int32_t kLineButtonCreate = 690;
constexpr int32_t kLineButtonFont = 694;
constexpr int32_t kLineButtonFocus = 698;
constexpr int32_t kLineCentre = 720;
constexpr int32_t kLineClient = 735;
constexpr int32_t kLineStretch = 760;
constexpr int32_t kLineHeight = 772;
constexpr int32_t kLineWindowRect = 785;
constexpr int32_t kLineMapPoints = 789;
constexpr int32_t kLineMove = 800;
constexpr int32_t kLineMoveFind = 797;
constexpr int32_t kLineControlFind = 808;
constexpr int32_t kLineStyleRead = 830;
constexpr int32_t kLineStyleWrite = 838;
constexpr int32_t kLineStyleFrame = 841;
constexpr int32_t kLineUserData = 850;
constexpr int32_t kLineEnableWnd = 858;
constexpr int32_t kLineTextLength = 866;
constexpr int32_t kLineTextRead = 870;
constexpr int32_t kLineDetailsShow = 880;
constexpr int32_t kLineDetailsHeight = 884;
constexpr int32_t kLineRedraw = 900;
constexpr int32_t kLineRedrawDesktop = 902;
constexpr int32_t kLineColourText = 920;
constexpr int32_t kLineColourBack = 922;
constexpr int32_t kLineBrush = 926;

constexpr uint32_t kTextStyle = 0x50000804;    // child, visible, read-only, multi-line
constexpr uint32_t kIconStyle = 0x50020003;    // child, visible, group, icon
constexpr uint32_t kButtonStyle = 0x50010000;  // child, visible, tab stop
constexpr uint32_t kRedrawAll = 0x507;
constexpr int32_t kHelpLabel = 24046;

struct SetButton {
    int32_t id;
    int32_t label;
};

// The order of the entries is the order on the screen, and it is also what the MB_DEFBUTTON flags
// count by. The second number is the id of the label's text. An unknown type gets a single OK
// button.
std::vector<SetButton> ButtonSet(uint32_t style) {
    switch (style & winapi::MB_TYPEMASK) {
        case winapi::MB_OKCANCEL: return {{winapi::IDOK, 24029}, {winapi::IDCANCEL, 24026}};
        case winapi::MB_ABORTRETRYIGNORE:
            return {{winapi::IDABORT, 24044}, {winapi::IDRETRY, 24031}, {winapi::IDIGNORE, 24027}};
        case winapi::MB_YESNOCANCEL: return {{winapi::IDYES, 24033}, {winapi::IDNO, 24028}, {winapi::IDCANCEL, 24026}};
        case winapi::MB_YESNO: return {{winapi::IDYES, 24033}, {winapi::IDNO, 24028}};
        case winapi::MB_RETRYCANCEL: return {{winapi::IDRETRY, 24031}, {winapi::IDCANCEL, 24026}};
        case winapi::MB_CANCELTRYCONTINUE:
            return {{winapi::IDCANCEL, 24026}, {winapi::IDTRYAGAIN, 24043}, {winapi::IDCONTINUE, 24045}};
        default: return {{winapi::IDOK, 24029}};
    }
}

// The results are resource numbers in the shape of pointers: they may be passed to LoadIconA but
// not read as strings. Null means that the style asks for no icon.
const char* IconOf(uint32_t style) {
    switch (style & winapi::MB_ICONMASK) {
        case winapi::MB_ICONHAND: return winapi::MAKEINTRESOURCEA(winapi::IDI_HAND);
        case winapi::MB_ICONQUESTION: return winapi::MAKEINTRESOURCEA(winapi::IDI_QUESTION);
        case winapi::MB_ICONEXCLAMATION: return winapi::MAKEINTRESOURCEA(winapi::IDI_EXCLAMATION);
        case winapi::MB_ICONASTERISK: return winapi::MAKEINTRESOURCEA(winapi::IDI_ASTERISK);
        default: return nullptr;
    }
}

// Nothing in the record is set, so the control can take the dialog's own font and no new one is
// created.
bool IsInheriting(const _FontInf& f) {
    return f.face.empty() && f.flags == kFontInherit && f.height == 0 && f.charset == kCharsetInherit &&
           f.colour == kColourNotSet;
}

// CreateWindowExA takes the control id of a child window through its menu parameter.
winapi::HMENU MenuOf(int32_t id) { return reinterpret_cast<winapi::HMENU>(static_cast<intptr_t>(id)); }

}  // namespace

// The order matters: the controls set contentWidth_ and contentBottom_, FitDialog sizes the dialog
// from them, and the text can be stretched only once that width is final. The height is kept so
// that ToggleDetails can return to it when the details are hidden.
void KorMsgBox::OnInitDialog(HWND dialog) {
    contentBottom_ = topMargin_;
    if ((style_ & winapi::MB_MODEMASK) == winapi::MB_SYSTEMMODAL || (style_ & winapi::MB_TOPMOST))
        ChangeExStyle(dialog, winapi::WS_EX_TOPMOST, true, true);
    if ((style_ & winapi::MB_SETFOREGROUND) && !winapi::SetForegroundWindow(dialog)) Check(kLineForeground);
    IconAndText(dialog);
    if (!winapi::SetWindowTextA(dialog, caption_.c_str())) Check(kLineCaption);
    heightNoDetails_ = FitDialog(dialog, contentWidth_, contentBottom_, true).height;
    StretchTextControls(dialog);
    if (style_ & kMsgBoxShowDetails) ToggleDetails(dialog);
}

void KorMsgBox::IconAndText(HWND dialog) {
    int32_t iconSlot = 0;
    MsgRect icon;
    if (const char* name = IconOf(style_)) {
        icon = CreateIcon(dialog, kMsgBoxIconId, leftEdge_, contentBottom_, name);
        // A 32 pixel wide icon moves the text 48 to the right and makes its width limit 48
        // smaller.
        iconSlot = icon.width + 16;
    }
    const MsgSize limit{textLimitWidth_ - iconSlot, textLimitHeight_};
    uint32_t bits = 0;
    // MB_RIGHT wins if the centring flag is set too.
    if (style_ & winapi::MB_RIGHT)
        bits = winapi::ES_RIGHT;
    else if (style_ & kMsgBoxCentreText)
        bits = winapi::ES_CENTER;
    const uint32_t exStyle = (style_ & winapi::MB_RTLREADING) ? winapi::WS_EX_RTLREADING : 0;
    MsgRect text = CreateTextControl(dialog, kMsgBoxTextId, leftEdge_ + iconSlot, contentBottom_, text_, limit, bits,
                                     exStyle);
    // An icon 32 high beside a text 16 high moves the text down by (32 - 16) / 2 = 8. The taller
    // of the two decides where the buttons start.
    if (icon.height > text.height) {
        text.y = icon.y + (icon.height - text.height) / 2;
        contentBottom_ += icon.height + rowGap_;
    } else {
        contentBottom_ += text.height + rowGap_;
    }
    MoveControl(dialog, text, kMsgBoxTextId);
    contentWidth_ = iconSlot + text.width;
    // The buttons come last: their row starts at the contentBottom_ just set and may widen
    // contentWidth_.
    CreateButtons(dialog, exStyle);
}

// Creates the control at a provisional 10 by 10, gives it its font and measures the text with that
// font. The rectangle is only returned; the callers apply it with MoveControl, so they can still
// shift it.
MsgRect KorMsgBox::CreateTextControl(HWND dialog, int32_t id, int32_t x, int32_t y, const _TextInfo& info,
                                     MsgSize limit, uint32_t styleBits, uint32_t exStyle) {
    HWND control = winapi::CreateWindowExA(exStyle, "EDIT", info.text.c_str(), kTextStyle | styleBits, x, y, 10, 10,
                                           dialog, MenuOf(id), instance_, nullptr);
    if (control == nullptr) Check(kLineTextCreate);
    HFONT font = IsInheriting(info.font) ? DialogFont(dialog, kLineTextFont) : CreateFont(dialog, info.font);
    winapi::SetLastError(0);
    winapi::SendMessageA(control, winapi::WM_SETFONT, reinterpret_cast<winapi::WPARAM>(font), winapi::TRUE);
    if (winapi::GetLastError() != 0) Check(kLineTextFont);

    MsgSize size = MeasureText(control, info.text, limit.width, info.font.flags);
    if (exStyle & winapi::WS_EX_CLIENTEDGE) {
        size.height += 6 * winapi::GetSystemMetrics(winapi::SM_CXEDGE);
        size.width += 6 * winapi::GetSystemMetrics(winapi::SM_CYEDGE);
    }
    if (styleBits & winapi::WS_BORDER) {
        size.height += 6 * winapi::GetSystemMetrics(winapi::SM_CXBORDER);
        size.width += 6 * winapi::GetSystemMetrics(winapi::SM_CYBORDER);
    } else {
        size.width += 6;
    }
    // A text that is too tall is cut to the limit and gets a scroll bar. The bar takes space from
    // the text, so the width grows by it as far as the limit allows.
    if (size.height > limit.height) {
        size.width = std::min(size.width + winapi::GetSystemMetrics(winapi::SM_CXVSCROLL), limit.width);
        ChangeStyle(control, winapi::WS_VSCROLL, true, true);
        size.height = limit.height;
    }
    return MsgRect{x, y, size.width, size.height};
}

// Adds up the rows the text needs when broken at widthLimit, measured with the font the control
// has now; WM_SETFONT must therefore have been sent before.
MsgSize KorMsgBox::MeasureText(HWND control, const std::string& text, int32_t widthLimit, int32_t fontFlags) {
    StrVector lines;
    SplitText(text, lines, "\r\n");

    winapi::SetLastError(0);
    HFONT font = reinterpret_cast<HFONT>(winapi::SendMessageA(control, winapi::WM_GETFONT, 0, 0));
    if (font == nullptr) Check(kLineGetFont);
    HDC dc = winapi::GetDC(control);
    if (dc == nullptr) Check(kLineDc);
    const int32_t oldMode = winapi::SetMapMode(dc, winapi::MM_TEXT);
    if (oldMode == 0) Check(kLineMapMode);
    winapi::HGDIOBJ oldFont = winapi::SelectObject(dc, font);
    if (oldFont == nullptr) Check(kLineSelect);

    MsgSize size;
    for (std::string line : lines) {
        // An empty line would not enter the loop below and would lose its height; a blank gives it
        // one row.
        if ((fontFlags & 1) || line.empty()) line.push_back(' ');
        // Each round counts one row and then drops the characters that fitted. With a limit of 100
        // and 10 per character, 25 characters make rows of 10, 10 and 5: three row heights, and a
        // width of 100.
        while (!line.empty()) {
            const int32_t n = static_cast<int32_t>(line.size());
            int32_t fit = 0;
            winapi::SIZE extent{};
            if (!winapi::GetTextExtentExPointA(dc, line.c_str(), n, widthLimit, &fit, nullptr, &extent))
                Check(kLineExtentFit);
            if (!winapi::GetTextExtentPoint32A(dc, line.c_str(), n, &extent)) Check(kLineExtent);
            size.width = std::max(size.width, std::min<int32_t>(extent.cx, widthLimit));
            size.height += extent.cy;
            // Not one character fits: take one anyway, so the measuring ends.
            line.erase(0, static_cast<size_t>(std::max<int32_t>(fit, 1)));
        }
    }

    // The device context goes back with the mode and font it came with. What was not obtained is
    // not restored.
    if (oldMode != 0 && winapi::SetMapMode(dc, oldMode) == 0) Check(kLineRestoreMode);
    if (oldFont != nullptr && winapi::SelectObject(dc, oldFont) == nullptr) Check(kLineRestoreFont);
    if (dc != nullptr && winapi::ReleaseDC(control, dc) == 0) Check(kLineReleaseDc);

    // Extra room by font flag: 2, italic in CreateFont, adds a fifth, so 200 becomes 240; 1, bold,
    // then adds 10 more.
    if (fontFlags & 2) size.width = size.width * 12 / 10;
    if (fontFlags & 1) size.width += 10;
    return size;
}

// A window using the system font answers null to WM_GETFONT. The last error is cleared first, so
// that this case is not reported. The line names the caller's position.
HFONT KorMsgBox::DialogFont(HWND dialog, int32_t line) {
    winapi::SetLastError(0);
    HFONT font = reinterpret_cast<HFONT>(winapi::SendMessageA(dialog, winapi::WM_GETFONT, 0, 0));
    if (font == nullptr) Check(line);
    return font;
}

HFONT KorMsgBox::CreateFont(HWND dialog, const _FontInf& info) {
    HFONT dialogFont = DialogFont(dialog, kLineFontObject);
    winapi::LOGFONTA base{};
    // The dialog's font supplies each value that info leaves open.
    if (winapi::GetObjectA(dialogFont, sizeof base, &base) == 0) Check(kLineFontObject);

    winapi::LOGFONTA f{};
    if (info.height != 0) {
        HDC dc = winapi::GetDC(dialog);
        if (dc == nullptr) Check(kLineFontDc);
        const int32_t dpi = winapi::GetDeviceCaps(dc, winapi::LOGPIXELSY);
        if (dpi == 0) Check(kLineFontCaps);
        if (dc != nullptr && winapi::ReleaseDC(dialog, dc) == 0) Check(kLineFontRelease);
        // Turns points into pixels: 10 points at 96 dots per inch are 10 * 96 / 72, rounded to 13.
        // The minus sign makes it the height of the characters instead of the cell.
        f.lfHeight = -winapi::MulDiv(info.height, dpi, 72);
    } else {
        f.lfHeight = base.lfHeight;
    }
    // The inherit flag takes weight, slant and lines from the dialog's font together; the single
    // bits count only without it.
    if (info.flags & kFontInherit) {
        f.lfWeight = base.lfWeight;
        f.lfItalic = base.lfItalic;
        f.lfUnderline = base.lfUnderline;
        f.lfStrikeOut = base.lfStrikeOut;
    } else {
        f.lfWeight = (info.flags & 1) ? winapi::FW_BOLD : winapi::FW_NORMAL;
        f.lfItalic = (info.flags & 2) ? 1 : 0;
        f.lfUnderline = (info.flags & 4) ? 1 : 0;
        f.lfStrikeOut = (info.flags & 8) ? 1 : 0;
    }
    f.lfCharSet = info.charset == kCharsetInherit ? base.lfCharSet : info.charset;
    const std::string face = info.face.empty() ? std::string(base.lfFaceName) : info.face;
    // The face name is a fixed array in LOGFONTA; snprintf cuts a longer name and still ends it
    // with a zero.
    std::snprintf(f.lfFaceName, sizeof f.lfFaceName, "%s", face.c_str());

    // WM_SETFONT does not hand the font over to the control, so it goes into fonts_ for the
    // destructor to delete.
    HFONT font = winapi::CreateFontIndirectA(&f);
    if (font == nullptr)
        Check(kLineFontCreate);
    else
        fonts_.insert(font);
    return font;
}

MsgRect KorMsgBox::CreateIcon(HWND dialog, int32_t id, int32_t x, int32_t y, const char* iconName) {
    // No size is needed: a static control with the icon style takes the size of its icon. That is
    // why the rectangle is read back after STM_SETICON.
    HWND control = winapi::CreateWindowExA(0, "STATIC", "", kIconStyle, x, y, 0, 0, dialog, MenuOf(id), instance_,
                                           nullptr);
    if (control == nullptr) Check(kLineIconCreate);
    // Loaded without a module this is a shared system icon, which must not be destroyed.
    winapi::HICON icon = winapi::LoadIconA(nullptr, iconName);
    if (icon == nullptr) Check(kLineIconLoad);
    winapi::SetLastError(0);
    winapi::SendMessageA(control, winapi::STM_SETICON, reinterpret_cast<winapi::WPARAM>(icon), 0);
    if (winapi::GetLastError() != 0) Check(kLineIconSet);
    return ControlRect(control, dialog);
}

void KorMsgBox::CreateButtons(HWND dialog, uint32_t exStyle) {
    std::vector<SetButton> list = ButtonSet(style_);
    // Only a Cancel from the standard set fills cancelId_, which decides about the system menu
    // below.
    for (const SetButton& b : list)
        if (b.id == winapi::IDCANCEL) cancelId_ = winapi::IDCANCEL;
    if (!details_.text.empty()) list.push_back({kMsgBoxDetailsButtonId, kMsgBoxDetailsButtonId});
    if (style_ & winapi::MB_HELP) list.push_back({winapi::IDHELP, kHelpLabel});

    const int32_t count =
        static_cast<int32_t>(list.size() + (callbackInfo_ != nullptr ? callbackInfo_->buttons.size() : 0));
    int32_t defaultIndex = 0;
    switch (style_ & winapi::MB_DEFMASK) {
        case winapi::MB_DEFBUTTON2: defaultIndex = 1; break;
        case winapi::MB_DEFBUTTON3: defaultIndex = 2; break;
        case winapi::MB_DEFBUTTON4: defaultIndex = 3; break;
        default: break;
    }
    if (defaultIndex > count) defaultIndex = 0;

    // Three standard buttons without extras take 3 * 75 + 2 * 8 = 241. A row wider than the
    // content widens it; a narrower one is centred: with a content width of 301, x is 60 / 2 + 10
    // = 40.
    const int32_t rowWidth = count * buttonWidth_ + (count - 1) * buttonGap_;
    if (rowWidth > contentWidth_) contentWidth_ = rowWidth;
    int32_t x = (contentWidth_ - rowWidth) / 2 + leftMargin_;
    const int32_t y = contentBottom_;
    // The number of buttons made so far is the index of the next one, so this must be asked before
    // its push_back. Skipped entries do not count.
    const auto isDefault = [&] { return static_cast<int32_t>(buttonIds_.size()) == defaultIndex; };

    for (const SetButton& b : list) {
        const MsgRect r = CreateButtonById(dialog, b.id, x, y, b.label, isDefault(), exStyle);
        x += r.width + buttonGap_;
        buttonIds_.push_back(b.id);
    }
    if (callbackInfo_ != nullptr) {
        for (const auto& [id, button] : callbackInfo_->buttons) {
            // An entry with the id of a button that is already there makes no second one; it still
            // gives RunCallback the data for that button.
            if (std::find(buttonIds_.begin(), buttonIds_.end(), id) != buttonIds_.end()) continue;
            MsgRect r;
            // The label comes from the text id, else from the given label, else from the button's
            // own id used as a text id. An entry with none of these makes no button.
            if (button.textId != -1)
                r = CreateButtonById(dialog, id, x, y, button.textId, isDefault(), exStyle);
            else if (!button.label.empty())
                r = CreateButton(dialog, id, x, y, button.label, isDefault(), exStyle);
            else if (id != -1)
                r = CreateButtonById(dialog, id, x, y, id, isDefault(), exStyle);
            else
                continue;
            x += r.width + buttonGap_;
            buttonIds_.push_back(id);
        }
    }
    contentBottom_ += buttonHeight_ + rowGap_;

    // Without a Cancel button the system menu is taken away, and the close button in the title bar
    // goes with it.
    if (cancelId_ != 0) {
        SetUserData(dialog, static_cast<uint32_t>(cancelId_));
        ChangeStyle(dialog, winapi::WS_SYSMENU, true, true);
    } else {
        ChangeStyle(dialog, winapi::WS_SYSMENU, false, true);
    }
}

MsgRect KorMsgBox::CreateButton(HWND dialog, int32_t id, int32_t x, int32_t y, const std::string& label,
                                bool isDefault, uint32_t exStyle) {
    const uint32_t style = kButtonStyle | (isDefault ? winapi::BS_DEFPUSHBUTTON : 0);
    HWND button = winapi::CreateWindowExA(exStyle, "BUTTON", label.c_str(), style, x, y, buttonWidth_, buttonHeight_,
                                          dialog, MenuOf(id), instance_, nullptr);
    if (button == nullptr) Check(kLineButtonCreate);
    HFONT font = DialogFont(dialog, kLineButtonFont);
    winapi::SetLastError(0);
    winapi::SendMessageA(button, winapi::WM_SETFONT, reinterpret_cast<winapi::WPARAM>(font), winapi::TRUE);
    if (winapi::GetLastError() != 0) Check(kLineButtonFont);
    // The default button takes the focus here, and the 0 returned for WM_INITDIALOG keeps it
    // there.
    if (isDefault) {
        winapi::SetLastError(0);
        winapi::SetFocus(button);
        if (winapi::GetLastError() != 0) Check(kLineButtonFocus);
    }
    return ControlRect(button, dialog);
}

MsgRect KorMsgBox::CreateButtonById(HWND dialog, int32_t id, int32_t x, int32_t y, int32_t labelId,
                                    bool isDefault, uint32_t exStyle) {
    // A label id of -1 stands for the button's own id.
    const uint16_t textId = static_cast<uint16_t>(labelId == -1 ? id : labelId);
    std::string label = GetText(textId, instance_, false, false, "");
    // The module that supplied the template is asked first, the program's main module only if that
    // gives no text.
    if (label.empty()) label = GetText(textId, winapi::GetModuleHandleA(nullptr), false, false, "");
    return CreateButton(dialog, id, x, y, label, isDefault, exStyle);
}

// Lines the existing buttons up again after the details have widened the content. Only x changes;
// it counts the buttons really made, from buttonIds_.
void KorMsgBox::CentreButtons(HWND dialog) {
    const int32_t n = static_cast<int32_t>(buttonIds_.size());
    const int32_t rowWidth = n * buttonWidth_ + (n - 1) * buttonGap_;
    if (contentWidth_ < rowWidth) contentWidth_ = rowWidth;
    int32_t x = (contentWidth_ - rowWidth) / 2 + leftMargin_;
    for (int32_t id : buttonIds_) {
        MsgRect r = ControlRect(Control(dialog, id, kLineCentre), dialog);
        r.x = x;
        MoveControl(dialog, r, id);
        x += buttonWidth_ + buttonGap_;
    }
}

// Changes the window by the difference between the client area wanted and the present one, so
// frame and title bar need no measuring. A content width of 280 wants 280 + 10 + 10 = 300; with a
// client width of 200 in a window of 216, dx is 100 and the window becomes 316.
MsgRect KorMsgBox::FitDialog(HWND dialog, int32_t contentWidth, int32_t contentBottom, bool centre) {
    MsgRect window = ControlRect(dialog, nullptr);
    winapi::RECT client{};
    if (!winapi::GetClientRect(dialog, &client)) Check(kLineClient);
    const int32_t dx = contentWidth + leftMargin_ + rightMargin_ - (client.right - client.left);
    const int32_t dy = contentBottom + topMargin_ + bottomMargin_ - (client.bottom - client.top);
    window.width += dx;
    window.height += dy;
    if (centre) {
        window.x = (screenWidth_ - window.width) / 2;
        window.y = (screenHeight_ - window.height) / 2;
    } else {
        // Grows equally to the left and right and leaves the top edge in place, so a dialog the
        // user has moved stays where it is.
        window.x -= dx / 2;
    }
    MoveControl(dialog, window, -1);
    return window;
}

void KorMsgBox::StretchTextControls(HWND dialog) {
    const MsgRect window = ControlRect(dialog, nullptr);
    StretchControl(dialog, kMsgBoxTextId, window.width);
    // The details control exists only after the first ToggleDetails; asking first avoids a report
    // about a missing control.
    if (HasControl(dialog, kMsgBoxDetailsId)) StretchControl(dialog, kMsgBoxDetailsId, window.width);
}

// Keeps the width and repaints at once, unlike MoveControl.
void KorMsgBox::SetDialogHeight(HWND dialog, int32_t height, bool centre) {
    MsgRect window = ControlRect(dialog, nullptr);
    window.height = height;
    if (centre) window.y = (screenHeight_ - height) / 2;
    if (!winapi::MoveWindow(dialog, window.x, window.y, window.width, window.height, winapi::TRUE))
        Check(kLineDetailsHeight);
}

void KorMsgBox::StretchControl(HWND dialog, int32_t id, int32_t dialogWidth) {
    MsgRect r = ControlRect(Control(dialog, id, kLineStretch), dialog);
    // In a window 400 wide, a control at x 58 gets 400 - 58 - 10 - 6 = 326.
    r.width = dialogWidth - r.x - rightMargin_ - 6;
    MoveControl(dialog, r, id);
}

// Gives screen coordinates when parent is null, else coordinates in the parent's client area,
// which is what MoveWindow expects for a child. If the window cannot be read, the result is an
// empty rectangle.
MsgRect KorMsgBox::ControlRect(HWND window, HWND parent) {
    winapi::RECT r{};
    if (!winapi::GetWindowRect(window, &r)) {
        Check(kLineWindowRect);
        return MsgRect{};
    }
    if (parent != nullptr) {
        winapi::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
        winapi::SetLastError(0);
        // A result of 0 can also mean that the points did not have to move, so the cleared last
        // error decides.
        if (winapi::MapWindowPoints(nullptr, parent, corners, 2) == 0 && winapi::GetLastError() != 0)
            Check(kLineMapPoints);
        r = winapi::RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
    return MsgRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A missing control is reported under the caller's line, but null is still returned and the caller
// goes on with it.
HWND KorMsgBox::Control(HWND dialog, int32_t id, int32_t line) {
    HWND control = winapi::GetDlgItem(dialog, id);
    if (control == nullptr) Check(line);
    return control;
}

void KorMsgBox::MoveControl(HWND dialog, const MsgRect& rect, int32_t id) {
    // The id -1 means the dialog itself, whose rectangle is in screen coordinates. Nothing is
    // repainted here; ToggleDetails redraws everything once at its end.
    HWND window = id == -1 ? dialog : Control(dialog, id, kLineMoveFind);
    if (!winapi::MoveWindow(window, rect.x, rect.y, rect.width, rect.height, winapi::FALSE)) Check(kLineMove);
}

int32_t KorMsgBox::ControlHeight(HWND dialog, int32_t id, int32_t* width) {
    const MsgRect r = ControlRect(Control(dialog, id, kLineControlFind), dialog);
    if (width != nullptr) *width = r.width;
    return r.height;
}

void KorMsgBox::SetControlHeight(HWND dialog, int32_t id, int32_t height) {
    MsgRect r = ControlRect(Control(dialog, id, kLineHeight), dialog);
    r.height = height;
    MoveControl(dialog, r, id);
}

bool KorMsgBox::HasControl(HWND dialog, int32_t id) { return winapi::GetDlgItem(dialog, id) != nullptr; }

uint32_t KorMsgBox::ReadStyle(HWND window, int index) {
    // A style may really be 0, so only an error set by this call counts as a failure.
    winapi::SetLastError(0);
    const uint32_t style = static_cast<uint32_t>(winapi::GetWindowLongA(window, index));
    if (style == 0) Check(kLineStyleRead);
    return style;
}

// Reads the value first, so that the bits not named stay as they are. SetWindowLongA answers the
// former value, which may be 0 without an error.
void KorMsgBox::WriteStyle(HWND window, int index, uint32_t bits, bool set) {
    uint32_t style = ReadStyle(window, index);
    style = set ? (style | bits) : (style & ~bits);
    winapi::SetLastError(0);
    if (winapi::SetWindowLongA(window, index, static_cast<winapi::LONG>(style)) == 0) Check(kLineStyleWrite);
}

bool KorMsgBox::HasStyle(HWND window, uint32_t bits, bool any) {
    const uint32_t style = ReadStyle(window, winapi::GWL_STYLE);
    // With any set one common bit is enough, otherwise all of them must be there.
    return any ? (style & bits) != 0 : (style & bits) == bits;
}

bool KorMsgBox::HasExStyle(HWND window, uint32_t bits, bool any) {
    const uint32_t style = ReadStyle(window, winapi::GWL_EXSTYLE);
    return any ? (style & bits) != 0 : (style & bits) == bits;
}

// The window keeps its old frame until SWP_FRAMECHANGED makes it work the frame out again.
// Position, size and stacking order are left alone.
void KorMsgBox::ChangeStyle(HWND window, uint32_t bits, bool set, bool refresh) {
    WriteStyle(window, winapi::GWL_STYLE, bits, set);
    if (refresh && !winapi::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                                         winapi::SWP_NOMOVE | winapi::SWP_NOSIZE | winapi::SWP_NOZORDER |
                                             winapi::SWP_FRAMECHANGED))
        Check(kLineStyleFrame);
}

// The style bit alone does not make a window topmost; SetWindowPos with HWND_TOPMOST does, so
// SWP_NOZORDER is left out here.
void KorMsgBox::ChangeExStyle(HWND window, uint32_t bits, bool set, bool refresh) {
    WriteStyle(window, winapi::GWL_EXSTYLE, bits, set);
    if (refresh && !winapi::SetWindowPos(window, winapi::HWND_TOPMOST, 0, 0, 0, 0,
                                         winapi::SWP_NOMOVE | winapi::SWP_NOSIZE | winapi::SWP_FRAMECHANGED))
        Check(kLineStyleFrame);
}

uint32_t KorMsgBox::SetUserData(HWND window, uint32_t value) {
    winapi::SetLastError(0);
    const winapi::LONG former = winapi::SetWindowLongA(window, winapi::GWL_USERDATA, static_cast<winapi::LONG>(value));
    // The former value is 0 at the first write, which is no error.
    if (former == 0) Check(kLineUserData);
    return static_cast<uint32_t>(former);
}

bool KorMsgBox::IsPopupOrTopmost(HWND window) {
    return HasStyle(window, winapi::WS_POPUP, true) || HasExStyle(window, winapi::WS_EX_TOPMOST, true);
}

// Answers whether the window was enabled before the call, so a caller can restore that state. A
// window that no longer exists is not reported.
bool KorMsgBox::EnableWnd(HWND window, bool enable) {
    winapi::SetLastError(0);
    const winapi::BOOL wasDisabled = winapi::EnableWindow(window, enable ? winapi::TRUE : winapi::FALSE);
    const uint32_t code = winapi::GetLastError();
    if (code != 0 && code != winapi::ERROR_INVALID_WINDOW_HANDLE) CheckShort(kLineEnableWnd);
    return !wasDisabled;
}

std::string KorMsgBox::GetWindowText(HWND window) {
    winapi::SetLastError(0);
    const int32_t n = winapi::GetWindowTextLengthA(window);
    // A length of 0 is either an empty text or a failure; Check reports only the second.
    if (n == 0) {
        Check(kLineTextLength);
        return std::string();
    }
    // One more than the length, because GetWindowTextA also writes the terminating zero.
    std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
    const int32_t read = winapi::GetWindowTextA(window, buffer.data(), n + 1);
    if (read == 0) Check(kLineTextRead);
    return std::string(buffer.data(), static_cast<size_t>(std::max(read, 0)));
}

MsgSize KorMsgBox::MeasureWindowText(HWND window, int32_t widthLimit, int32_t fontFlags) {
    return MeasureText(window, GetWindowText(window), widthLimit, fontFlags);
}

// The first call creates the details and widens the dialog if needed. Later calls only show or
// hide that control and switch between the two stored heights, so the width stays as the first
// call left it.
void KorMsgBox::ToggleDetails(HWND dialog) {
    if (HasControl(dialog, kMsgBoxDetailsId)) {
        HWND details = winapi::GetDlgItem(dialog, kMsgBoxDetailsId);
        const bool visible = winapi::IsWindowVisible(details) != 0;
        winapi::SetLastError(0);
        winapi::ShowWindow(details, visible ? winapi::SW_HIDE : winapi::SW_SHOW);
        if (winapi::GetLastError() != 0) Check(kLineDetailsShow);
        SetDialogHeight(dialog, visible ? heightNoDetails_ : heightWithDetails_, false);
    } else {
        leftEdge_ = leftMargin_;
        // contentBottom_ already counts the row of buttons, so the details go below it.
        const MsgRect r = CreateTextControl(dialog, kMsgBoxDetailsId, leftEdge_, contentBottom_, details_,
                                            MsgSize{textLimitWidth_, textLimitHeight_}, 0, winapi::WS_EX_CLIENTEDGE);
        contentBottom_ += r.height + rowGap_;
        contentWidth_ = std::max(contentWidth_, r.width);
        MoveControl(dialog, r, kMsgBoxDetailsId);
        // FitDialog comes first: the buttons are centred in the new content width, and the text
        // controls are stretched to the new window width.
        heightWithDetails_ = FitDialog(dialog, contentWidth_, contentBottom_, false).height;
        CentreButtons(dialog);
        StretchTextControls(dialog);
    }
    // The controls were moved without repainting, so all is drawn now. The desktop is redrawn too,
    // since a dialog made smaller uncovers what lay behind it.
    if (!winapi::RedrawWindow(dialog, nullptr, nullptr, kRedrawAll)) Check(kLineRedraw);
    if (!winapi::RedrawWindow(winapi::GetDesktopWindow(), nullptr, nullptr, kRedrawAll)) Check(kLineRedrawDesktop);
}

// Sets the text and background colours of the two text controls and returns the brush for their
// background. Null for other controls leaves them their default colours.
HBRUSH KorMsgBox::OnCtlColor(HWND dialog, HWND control, HDC dc, bool edit) {
    (void)dialog;
    const int32_t id = winapi::GetDlgCtrlID(control);
    _TextInfo* info = id == kMsgBoxTextId ? &text_ : id == kMsgBoxDetailsId ? &details_ : nullptr;
    if (info == nullptr) return nullptr;
    // The replaced colours stay in the text's record: the first request fixes them.
    if (info->font.colour == kColourNotSet) info->font.colour = winapi::GetSysColor(winapi::COLOR_WINDOWTEXT);
    if (info->background == kColourNotSet)
        info->background = winapi::GetSysColor(edit ? winapi::COLOR_WINDOW : winapi::COLOR_BTNFACE);
    if (winapi::SetTextColor(dc, info->font.colour) == winapi::CLR_INVALID) Check(kLineColourText);
    if (winapi::SetBkColor(dc, info->background) == winapi::CLR_INVALID) Check(kLineColourBack);
    // The control asks each time it is painted, so one brush per control id is kept; a new one
    // each time would pile up until the box ends.
    auto it = brushes_.find(id);
    if (it != brushes_.end()) return it->second;
    HBRUSH brush = winapi::CreateSolidBrush(info->background);
    if (brush == nullptr)
        Check(kLineBrush);
    else
        brushes_[id] = brush;
    return brush;
}

}  // namespace korutils
