#include "KorMsgBox.h"

#include <algorithm>
#include <cstdio>

#include "KorFormat.h"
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
constexpr int32_t kColourWindow = 5;
constexpr int32_t kColourButtonFace = 15;

// Process-wide and constant-initialised: nothing to build before main.
constinit KorMsgBox* gCurrent = nullptr;
constinit uint32_t gLastError = 0;
constinit char gCheckText[KorMsgBox::kCheckTextSize] = {};

// Every line ends with CR LF: a lone LF gets a CR before it, a lone CR an LF after it.
std::string NormaliseLineEnds(const std::string& text) {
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

bool IsMissingResource(uint32_t code) {
    return code == winapi::ERROR_RESOURCE_TYPE_NOT_FOUND || code == winapi::ERROR_RESOURCE_NAME_NOT_FOUND ||
           code == winapi::ERROR_RESOURCE_LANG_NOT_FOUND;
}

bool IsClosingId(int32_t id) {
    return id == winapi::IDOK || (id >= winapi::IDABORT && id <= winapi::IDNO) || id == winapi::IDTRYAGAIN ||
           id == winapi::IDCONTINUE;
}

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

KorMsgBox::KorMsgBox() : previous_(gCurrent) { gCurrent = this; }

KorMsgBox::~KorMsgBox() {
    // A box ending inside another box's callback gives the outer one back its place.
    if (gCurrent == this) {
        gCurrent = previous_;
    } else {
        for (KorMsgBox* b = gCurrent; b != nullptr; b = b->previous_) {
            if (b->previous_ == this) {
                b->previous_ = previous_;
                break;
            }
        }
    }
    // No font or brush is made until the box lays out its controls.
    brushes_.clear();
    fonts_.clear();
}

int32_t KorMsgBox::Show(HWND parent, const std::string& caption, const _TextInfo& text, const _TextInfo& details,
                        uint32_t style, const _CallbackInfo* callbackInfo) {
    KorMsgBox box;
    return box.DoModal(parent, caption, text, details, style, callbackInfo);
}

int32_t KorMsgBox::Show(HWND parent, const char* caption, const char* text, const char* details, uint32_t style) {
    return Show(parent, std::string(caption ? caption : ""), _TextInfo(text), _TextInfo(details), style, nullptr);
}

int32_t KorMsgBox::DoModal(HWND parent, const std::string& caption, const _TextInfo& text,
                           const _TextInfo& details, uint32_t style, const _CallbackInfo* callbackInfo) {
    caption_ = caption;
    text_ = text;
    details_ = details;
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
    textLimitWidth_ = screenWidth_ * 2 / 3;
    textLimitHeight_ = screenHeight_ * 2 / 3;
    leftEdge_ = leftMargin_;
    cancelId_ = 0;

    if (parent == nullptr && (style_ & winapi::MB_MODEMASK) == winapi::MB_TASKMODAL) {
        CollectWindows();
        DisableWindows();
    }

    instance_ = ModuleHandleByObject(nullptr, false);
    if (instance_ == nullptr) Check(kLineModule);
    winapi::INT_PTR result =
        winapi::DialogBoxParamA(instance_, winapi::MAKEINTRESOURCEA(kMsgBoxTemplateId), parent, DlgProc, 0);
    if (result == -1 && IsMissingResource(winapi::GetLastError())) {
        instance_ = winapi::GetModuleHandleA(nullptr);
        if (instance_ == nullptr) Check(kLineMainModule);
        result = winapi::DialogBoxParamA(instance_, winapi::MAKEINTRESOURCEA(kMsgBoxTemplateId), parent, DlgProc, 0);
        if (result == -1 && IsMissingResource(winapi::GetLastError())) {
            const std::string joined = Format("%s\r\n------\r\n%s", text_.text.c_str(), details_.text.c_str());
            result = winapi::MessageBoxA(parent, joined.c_str(), caption_.c_str(), style_ & ~kMsgBoxOwnFlags);
            if (result == 0) Check(kLineSystemBox);
        }
    }
    if (result == -1)
        Check(kLineDialog, Format("%s/%s (%s)", caption_.c_str(), text_.text.c_str(), details_.text.c_str()));

    EnableWindows();
    return static_cast<int32_t>(result);
}

winapi::INT_PTR KorMsgBox::DlgProc(HWND dialog, winapi::UINT message, winapi::WPARAM wParam, winapi::LPARAM lParam) {
    KorMsgBox* box = gCurrent;
    if (box == nullptr) {
        winapi::SetLastError(winapi::ERROR_INVALID_HANDLE);
        CheckShort(kLineDlgNoBox);
        return 0;
    }
    switch (message) {
        case winapi::WM_INITDIALOG:
            box->OnInitDialog(dialog);
            return 0;
        case winapi::WM_COMMAND: {
            const int32_t id = winapi::LOWORD(wParam);
            if (id == kMsgBoxDetailsButtonId) {
                box->ToggleDetails(dialog);
                return 0;
            }
            const bool hasCancel =
                std::find(box->buttonIds_.begin(), box->buttonIds_.end(), winapi::IDCANCEL) != box->buttonIds_.end();
            if (IsClosingId(id) || (id == winapi::IDCANCEL && hasCancel)) {
                box->RunCallback(dialog, id);
                if (!winapi::EndDialog(dialog, id)) box->Check(kLineEndDialog);
                return 0;
            }
            if (id == winapi::IDCANCEL) return 0;
            return box->RunCallback(dialog, id) ? 0 : 1;
        }
        case winapi::WM_HELP:
            return box->RunCallback(dialog, winapi::IDHELP) ? 0 : 1;
        case winapi::WM_CTLCOLOREDIT:
            return reinterpret_cast<winapi::INT_PTR>(box->OnCtlColor(dialog, reinterpret_cast<HDC>(wParam),
                                                                     reinterpret_cast<HWND>(lParam), kColourWindow));
        case winapi::WM_CTLCOLORSTATIC:
            return reinterpret_cast<winapi::INT_PTR>(box->OnCtlColor(
                dialog, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), kColourButtonFace));
        default:
            return 0;
    }
}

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
    winapi::SetLastError(0);
    const uint32_t style = static_cast<uint32_t>(winapi::GetWindowLongA(window, winapi::GWL_STYLE));
    if (style == 0) box->Check(kLineStyle);
    winapi::SetLastError(0);
    const uint32_t exStyle = static_cast<uint32_t>(winapi::GetWindowLongA(window, winapi::GWL_EXSTYLE));
    if (exStyle == 0) box->Check(kLineExStyle);
    if ((style & winapi::WS_POPUP) || (exStyle & winapi::WS_EX_TOPMOST))
        box->disabledWindows_.emplace_back(window, false);
    return winapi::TRUE;
}

void KorMsgBox::DisableWindows() {
    for (auto it = disabledWindows_.begin(); it != disabledWindows_.end();) {
        winapi::SetLastError(0);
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
    for (const auto& [window, wasEnabled] : disabledWindows_) {
        winapi::SetLastError(0);
        winapi::EnableWindow(window, wasEnabled ? winapi::TRUE : winapi::FALSE);
        const uint32_t code = winapi::GetLastError();
        if (code != 0 && code != winapi::ERROR_INVALID_WINDOW_HANDLE) CheckShort(kLineEnable);
    }
    disabledWindows_.clear();
}

void KorMsgBox::Check(int32_t line, const std::string& originalError) {
    gLastError = winapi::GetLastError();
    if (gLastError == 0) return;
    const std::string system = SystemErrorText(gLastError);
    std::snprintf(gCheckText, sizeof gCheckText, "%s (%d)\r\n Original error: %s\r\n File:%s\r\n Line:%d",
                  system.c_str(), static_cast<int32_t>(gLastError), originalError.c_str(), kSourcePath, line);
    ShowCheck();
}

void KorMsgBox::CheckShort(int32_t line) {
    gLastError = winapi::GetLastError();
    if (gLastError == 0) return;
    const std::string system = SystemErrorText(gLastError);
    std::snprintf(gCheckText, sizeof gCheckText, "%s (%d)\r\n File:%s\r\n Line:%d", system.c_str(),
                  static_cast<int32_t>(gLastError), kSourcePath, line);
    ShowCheck();
}

// The layout of the controls comes with the box's layout; until then the frame stays empty.
void KorMsgBox::OnInitDialog(HWND dialog) { (void)dialog; }

void KorMsgBox::ToggleDetails(HWND dialog) { (void)dialog; }

HBRUSH KorMsgBox::OnCtlColor(HWND dialog, HDC dc, HWND control, int32_t defaultColour) {
    (void)dialog;
    (void)dc;
    (void)control;
    (void)defaultColour;
    return nullptr;
}

}  // namespace korutils
