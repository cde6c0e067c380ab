#pragma once
// The run-time message box: caption, a main text and a details text each with its own font and
// colours, the standard button sets, added buttons with a callback. Without its dialog template it falls
// back to the system message box, the details under a dashed line. Every platform call on the way is
// checked; a failure is shown at once in an "ASSERT ERROR" box and the box goes on.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "winapi/types.h"
#include "winapi/ui.h"

namespace korutils {

using winapi::HBRUSH;
using winapi::HDC;
using winapi::HFONT;
using winapi::HMODULE;
using winapi::HWND;

// Style flags of the box's own, beside the system box's.
constexpr uint32_t kMsgBoxCentreText = 0x00400000;
constexpr uint32_t kMsgBoxShowDetails = 0x00800000;
constexpr uint32_t kMsgBoxOwnFlags = kMsgBoxCentreText | kMsgBoxShowDetails;

constexpr uint16_t kMsgBoxTemplateId = 24100;
constexpr int32_t kMsgBoxDetailsButtonId = 24110;

constexpr uint32_t kColourNotSet = 0xFF000000;
constexpr int32_t kFontInherit = 0x400;  // weight, italic, underline, strike-out from the dialog font
constexpr uint8_t kCharsetInherit = 0xFF;

// The font of one text. Equal when face and height are equal.
struct _FontInf {
    _FontInf() = default;
    _FontInf(const std::string& face, int32_t height) : face(face), height(height) {}
    _FontInf(const std::string& face, int32_t height, int32_t flags, uint32_t colour, uint8_t charset)
        : face(face), height(height), flags(flags), charset(charset), colour(colour) {}
    _FontInf(const _FontInf&) = default;
    _FontInf& operator=(const _FontInf&) = default;
    virtual ~_FontInf() = default;

    bool operator==(const _FontInf& other) const { return face == other.face && height == other.height; }
    bool operator!=(const _FontInf& other) const { return !(*this == other); }

    std::string face;               // empty: the dialog font's face
    int32_t height = 0;             // points; 0: the dialog font's height
    int32_t flags = kFontInherit;   // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    uint8_t charset = kCharsetInherit;
    uint32_t colour = kColourNotSet;  // 0x00BBGGRR
};

// One text with its look.
struct _TextInfo {
    _TextInfo(const std::string& text = std::string(), const _FontInf& font = _FontInf(),
              uint32_t background = kColourNotSet)
        : text(text), font(font), background(background) {}
    _TextInfo(const char* text, const _FontInf& font = _FontInf(), uint32_t background = kColourNotSet)
        : text(text ? text : ""), font(font), background(background) {}
    _TextInfo(const _TextInfo&) = default;
    _TextInfo& operator=(const _TextInfo&) = default;
    virtual ~_TextInfo() = default;

    std::string text;  // lines end with CR LF once the box has normalised it
    _FontInf font;
    uint32_t background = kColourNotSet;
};

// A button the caller adds.
struct _ButtonInfo {
    _ButtonInfo() = default;
    _ButtonInfo(int32_t textId, uint32_t data) : textId(textId), data(data) {}
    _ButtonInfo(const std::string& label, uint32_t data) : label(label), data(data) {}

    int32_t textId = -1;  // string resource of the label; -1: `label`
    std::string label;
    uint32_t data = 0;  // handed to the callback when the button is pressed
};

using ButtonMap = std::map<int32_t, _ButtonInfo>;

// Map entries (button id, button).
ButtonMap::value_type ButtonEntry(int32_t id, int32_t textId, uint32_t data);
ButtonMap::value_type ButtonEntry(int32_t id, const std::string& label, uint32_t data);

// (dialog, button id, user, button data) -> handled
using MsgBoxCallback = winapi::BOOL (*)(HWND dialog, int32_t buttonId, uint32_t user, uint32_t data);

// The caller's record for added buttons and the callback; only read by the box.
struct _CallbackInfo {
    ButtonMap buttons;
    MsgBoxCallback callback = nullptr;  // called for the added buttons and for help; null: no calls
    uint32_t user = 0;
    uint32_t helpData = 0;
};

// Positions and sizes in pixels.
struct MsgRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const MsgRect&) const = default;
};

struct MsgSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const MsgSize&) const = default;
};

// Control ids of the laid-out box.
constexpr int32_t kMsgBoxTextId = 24101;
constexpr int32_t kMsgBoxDetailsId = 24102;
constexpr int32_t kMsgBoxIconId = 24103;

class KorMsgBox {
public:
    // Builds a box, runs it and answers the id of the button that closed it (or the system box's result,
    // or -1).
    static int32_t Show(HWND parent, const std::string& caption, const _TextInfo& text, const _TextInfo& details,
                        uint32_t style, const _CallbackInfo* callbackInfo = nullptr);
    // Both texts in the inheriting font, no callback record. Null texts count as "".
    static int32_t Show(HWND parent, const char* caption, const char* text, const char* details, uint32_t style);

    KorMsgBox();
    virtual ~KorMsgBox();
    KorMsgBox(const KorMsgBox&) = delete;
    KorMsgBox& operator=(const KorMsgBox&) = delete;

    int32_t DoModal(HWND parent, const std::string& caption, const _TextInfo& text, const _TextInfo& details,
                    uint32_t style, const _CallbackInfo* callbackInfo);

    static winapi::INT_PTR DlgProc(HWND dialog, winapi::UINT message, winapi::WPARAM wParam,
                                   winapi::LPARAM lParam);

    // Process-wide state: the box being shown (null when none), the last error a check saw and the text
    // of the last check box.
    static KorMsgBox* Current();
    static uint32_t LastError();
    static const char* CheckText();

    static constexpr size_t kCheckTextSize = 260;

    const _TextInfo& Text() const { return text_; }
    const _TextInfo& Details() const { return details_; }
    const std::vector<int32_t>& ButtonIds() const { return buttonIds_; }
    int32_t CancelId() const { return cancelId_; }

    // ---- the layout, run by the dialog procedure; every platform call is checked
    void OnInitDialog(HWND dialog);
    void ToggleDetails(HWND dialog);
    HBRUSH OnCtlColor(HWND dialog, HWND control, HDC dc, bool edit);

    MsgSize MeasureText(HWND control, const std::string& text, int32_t widthLimit, int32_t fontFlags);
    MsgRect CreateTextControl(HWND dialog, int32_t id, int32_t x, int32_t y, const _TextInfo& info, MsgSize limit,
                              uint32_t styleBits, uint32_t exStyle);
    HFONT CreateFont(HWND dialog, const _FontInf& font);
    MsgRect CreateIcon(HWND dialog, int32_t id, int32_t x, int32_t y, const char* iconName);
    // The row below the content; widens the content to it and moves the content bottom below it.
    void CreateButtons(HWND dialog, uint32_t exStyle);
    MsgRect CreateButton(HWND dialog, int32_t id, int32_t x, int32_t y, const std::string& label, bool isDefault,
                         uint32_t exStyle);
    // labelId -1: the button id.
    MsgRect CreateButtonById(HWND dialog, int32_t id, int32_t x, int32_t y, int32_t labelId, bool isDefault,
                             uint32_t exStyle);
    void CentreButtons(HWND dialog);
    MsgRect FitDialog(HWND dialog, int32_t contentWidth, int32_t contentBottom, bool centre);
    void StretchTextControls(HWND dialog);
    void SetDialogHeight(HWND dialog, int32_t height, bool centre);
    void StretchControl(HWND dialog, int32_t id, int32_t dialogWidth);
    MsgRect ControlRect(HWND window, HWND parent);  // parent null: the screen's coordinates
    void MoveControl(HWND dialog, const MsgRect& rect, int32_t id);  // id -1: the dialog itself
    int32_t ControlHeight(HWND dialog, int32_t id, int32_t* width = nullptr);
    void SetControlHeight(HWND dialog, int32_t id, int32_t height);
    bool HasControl(HWND dialog, int32_t id);
    bool HasStyle(HWND window, uint32_t bits, bool any);
    bool HasExStyle(HWND window, uint32_t bits, bool any);
    void ChangeStyle(HWND window, uint32_t bits, bool set, bool refresh);
    void ChangeExStyle(HWND window, uint32_t bits, bool set, bool refresh);
    uint32_t SetUserData(HWND window, uint32_t value);
    bool IsPopupOrTopmost(HWND window);
    bool EnableWnd(HWND window, bool enable);  // was it enabled
    std::string GetWindowText(HWND window);
    MsgSize MeasureWindowText(HWND window, int32_t widthLimit, int32_t fontFlags);

private:
    void IconAndText(HWND dialog);
    HFONT DialogFont(HWND dialog, int32_t line);
    HWND Control(HWND dialog, int32_t id, int32_t line);

    bool RunCallback(HWND dialog, int32_t id);
    void CollectWindows();
    void DisableWindows();
    void EnableWindows();
    static winapi::BOOL CollectWindow(HWND window, winapi::LPARAM lParam);
    uint32_t ReadStyle(HWND window, int index);
    void WriteStyle(HWND window, int index, uint32_t bits, bool set);

    // After a failed call: keep the error and, when there is one, show it.
    void Check(int32_t line, const std::string& originalError);
    void Check(int32_t line) { Check(line, text_.text); }
    static void CheckShort(int32_t line);

    HMODULE instance_ = nullptr;
    uint32_t style_ = 0;
    _TextInfo text_;
    _TextInfo details_;
    std::string caption_;
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int32_t textLimitWidth_ = 0;
    int32_t textLimitHeight_ = 0;
    int32_t buttonGap_ = 0;
    int32_t rowGap_ = 0;
    int32_t buttonWidth_ = 0;
    int32_t buttonHeight_ = 0;
    int32_t contentWidth_ = 0;
    int32_t contentBottom_ = 0;
    int32_t leftMargin_ = 0;
    int32_t topMargin_ = 0;
    int32_t rightMargin_ = 0;
    int32_t bottomMargin_ = 0;
    int32_t leftEdge_ = 0;
    int32_t heightNoDetails_ = 0;
    int32_t heightWithDetails_ = 0;
    int32_t cancelId_ = 0;
    std::vector<std::pair<HWND, bool>> disabledWindows_;  // (window, was enabled)
    const _CallbackInfo* callbackInfo_ = nullptr;
    std::vector<int32_t> buttonIds_;
    std::map<int32_t, HBRUSH> brushes_;
    std::set<HFONT> fonts_;

    KorMsgBox* previous_ = nullptr;  // the box that was current before this one
};

}  // namespace korutils
