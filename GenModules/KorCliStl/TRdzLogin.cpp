/*
 * Shows a modal login dialog built in memory, without a resource, and keeps the user, password and
 * database entered. The setters fill the fields first; Execute then calls RunTemplate, which
 * measures and writes the template block and runs the dialog. DlgProc finds its object through the
 * Running map, copies each change from the controls into the fields and enables OK once all three
 * are filled. The fields thus follow the controls while the dialog is open, and Cancel does not
 * put earlier values back.
 */
#include "TRdzLogin.h"

#include "KorChar.h"
#include "winapi/codepage.h"
#include "winapi/kernel.h"
#include "winapi/ui.h"

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using winapi::HWND;

namespace {

// Predefined window class atoms, which a dialog template can name in place of a class string.
constexpr uint16_t kButton = 0x80;
constexpr uint16_t kEdit = 0x81;
constexpr uint16_t kStatic = 0x82;
constexpr uint16_t kCombo = 0x85;
constexpr int32_t kTextLimit = 15;

void Wipe(std::string& text)
{
    // explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
    // again. It has to run before clear, which sets the size to 0.
    if (!text.empty())
        explicit_bzero(&text[0], text.size());
    text.clear();
}

// The dialogs running now, each with the object that showed it.
std::map<HWND, TRdzLogin*>& Running()
{
    // Allocated once and not destroyed, so the map stays usable even while static objects are
    // being torn down at exit.
    static auto* running = new std::map<HWND, TRdzLogin*>;
    return *running;
}

std::u16string Wide(const std::string& ansi)
{
    if (ansi.empty())
        return std::u16string();
    // The first call only asks for the length. The size is passed explicitly, so the count has no
    // terminator in it, and Writer::Text adds one later.
    const int n = winapi::MultiByteToWideChar(winapi::CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0)
        winapi::MultiByteToWideChar(winapi::CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), out.data(), n);
    return out;
}

// Adding 3 and clearing the two low bits gives the next multiple of 4: 26 becomes 28, and 28 stays
// 28.
size_t RoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

// Writes little-endian values one after another without checking bounds; the size computed in
// RunTemplate must cover all that is written.
class Writer {
public:
    explicit Writer(uint8_t* base) : base(base) {}
    void U16(uint16_t v)
    {
        base[at++] = static_cast<uint8_t>(v & 0xFF);
        base[at++] = static_cast<uint8_t>(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(static_cast<uint16_t>(v & 0xFFFF));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void Text(const std::u16string& text)
    {
        for (char16_t c : text)
            U16(static_cast<uint16_t>(c));
        U16(0);
    }
    // Skips the padding bytes without writing them; they are zero because the block was allocated
    // with LMEM_ZEROINIT.
    void Align() { at = RoundUp4(at); }

private:
    uint8_t* base;
    size_t at = 0;
};

// The whole text of a control, whatever its length; the read buffer is wiped.
std::string ControlText(HWND dialog, int32_t id)
{
    HWND control = winapi::GetDlgItem(dialog, id);
    // This length can exceed the real one, so the string below is built from the count that
    // GetWindowTextA returns. An empty or missing control gives an empty string.
    const int n = winapi::GetWindowTextLengthA(control);
    if (n <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(n) + 1, '\0');
    const int read = winapi::GetWindowTextA(control, buffer.data(), n + 1);
    std::string text(buffer.data(), static_cast<size_t>(std::max(read, 0)));
    // Clears the buffer only. The returned string still holds the text, so a caller reading a
    // password has to wipe it too.
    explicit_bzero(buffer.data(), buffer.size());
    return text;
}

void SetControlText(HWND dialog, int32_t id, const std::string& text)
{
    winapi::SetWindowTextA(winapi::GetDlgItem(dialog, id), text.c_str());
}

}  // namespace

void LoginDialogItem::Set(uint16_t atom, uint16_t controlId, const int16_t* rect, const char* initial)
{
    classAtom = atom;
    id = controlId;
    exStyle = 0;
    x = rect ? rect[0] : 0;
    y = rect ? rect[1] : 0;
    // The rectangle is left, top, right, bottom, and the template wants a width and height: {60,
    // 7, 150, 19} becomes x 60, y 7, cx 90, cy 12. Without a rectangle the item is 10 by 10 at the
    // origin.
    cx = rect ? static_cast<int16_t>(rect[2] - rect[0]) : 10;
    cy = rect ? static_cast<int16_t>(rect[3] - rect[1]) : 10;
    text = initial ? initial : "";
    switch (atom) {
    case kButton:
        style = 0x50010000 | (controlId == winapi::IDOK ? winapi::BS_DEFPUSHBUTTON : 0);
        break;
    case kEdit:
        style = 0x50810008 | (controlId == TRdzLogin::kPassword ? winapi::ES_PASSWORD : 0);
        break;
    case kCombo:
        style = 0x50A1010B;
        break;
    default:
        style = 0x50000000;
        break;
    }
}

TRdzLogin::TRdzLogin()
    : userLabel("Felhaszn\xE1l\xF3:"), passwordLabel("Jelsz\xF3:"), databaseLabel("Adatb\xE1zis:"),
      okText("Rendben"), cancelText("M\xE9gse"), title("Bejelentkez\xE9s")
{
    // The order here is the order in the template, which also sets the tab order. The height of
    // the combo box, 125 - 37 = 88, includes its dropped list.
    static const struct {
        uint16_t atom;
        uint16_t id;
        int16_t rect[4];
    } items[8] = {
        {kStatic, kUserLabel, {10, 9, 58, 19}},     {kEdit, kUser, {60, 7, 150, 19}},
        {kStatic, kPasswordLabel, {10, 24, 58, 34}}, {kEdit, kPassword, {60, 22, 150, 34}},
        {kStatic, kDatabaseLabel, {10, 39, 58, 49}}, {kCombo, kDatabase, {60, 37, 150, 125}},
        {kButton, winapi::IDOK, {22, 55, 72, 70}},   {kButton, winapi::IDCANCEL, {85, 55, 135, 70}},
    };
    for (size_t i = 0; i < 8; ++i)
        dialogTemplate.items[i].Set(items[i].atom, items[i].id, items[i].rect);
}

TRdzLogin::~TRdzLogin()
{
    ReleaseBlock();
    Wipe(password);
}

void TRdzLogin::ReleaseBlock()
{
    if (dialogTemplate.memory)
        winapi::LocalFree(dialogTemplate.memory);
    // Cleared so that a second call, from the next showing or the destructor, does not free the
    // block twice.
    dialogTemplate.memory = nullptr;
}

void TRdzLogin::SetUser(const std::string& text) { user = text; }

void TRdzLogin::SetPassword(const std::string& text)
{
    // The old password is overwritten before text is read, so text must not refer to the password
    // member itself.
    Wipe(password);
    password = text;
}

// Upper case, because Initialise compares it with list names that it converts in the same way.
void TRdzLogin::SetDatabase(const std::string& text) { database = korutils::ToUpper(text); }

void TRdzLogin::SetDatabases(const StrVector& names) { databases = names; }

void TRdzLogin::SetCaptions(const char* userText, const char* passwordText, const char* databaseText,
                            const char* ok, const char* cancel, const char* titleText, bool boxEnabled)
{
    const struct {
        const char* text;
        std::string* field;
    } captions[] = {{userText, &userLabel}, {passwordText, &passwordLabel}, {databaseText, &databaseLabel},
                    {ok, &okText},          {cancel, &cancelText},          {titleText, &title}};
    // A null or empty caption keeps the present text, so a caller can replace just some of them.
    // The flag for the database box is taken over in each case.
    for (const auto& c : captions)
        if (c.text && *c.text)
            *c.field = c.text;
    databaseBoxEnabled = boxEnabled;
}

bool TRdzLogin::Execute()
{
    // An exception leaving RunTemplate, such as a failed allocation, ends here as a message and
    // false. When RunTemplate itself returns false no message appears, so the caller cannot tell a
    // failure there from Cancel.
    try {
        return RunTemplate();
    } catch (...) {
        winapi::MessageBoxA(nullptr, "Not enough memory!", "Error!", winapi::MB_TOPMOST | winapi::MB_ICONEXCLAMATION);
        return false;
    }
}

bool TRdzLogin::RunTemplate()
{
    winapi::NONCLIENTMETRICSA metrics;
    // Windows checks cbSize to know which layout of the structure it gets, so it must be set
    // before the call.
    metrics.cbSize = sizeof metrics;
    if (!winapi::SystemParametersInfoA(winapi::SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return false;
    winapi::HDC screen = winapi::GetDC(nullptr);
    if (!screen)
        return false;
    const int dpi = winapi::GetDeviceCaps(screen, winapi::LOGPIXELSY);
    winapi::ReleaseDC(nullptr, screen);
    // A negative lfHeight means character height, hence the absolute value. At 96 dpi a height of
    // -12 gives 12 * 72 / 96 = 9 points.
    const int height = std::abs(metrics.lfMessageFont.lfHeight);
    const uint16_t points = static_cast<uint16_t>(winapi::MulDiv(height, 72, dpi));
    const std::u16string face = Wide(std::string(metrics.lfMessageFont.lfFaceName,
                                                 strnlen(metrics.lfMessageFont.lfFaceName, 31)));

    std::u16string texts[8];
    // 24 bytes of fixed header and three empty words, 2 for the point size, then the face name
    // with its terminator. A face of 8 characters gives 24 + 18 + 2 = 44, already a multiple of 4.
    size_t size = RoundUp4(24 + 2 * (face.size() + 1) + 2);
    for (size_t i = 0; i < 8; ++i) {
        texts[i] = Wide(dialogTemplate.items[i].text);
        // 18 bytes of styles, position and id, 4 for the class, 2 for the text's terminator and 2
        // for the creation data make 26. An empty text thus takes 28 bytes after rounding, and the
        // last item is not padded. This sum must change together with the writes below.
        const size_t item = 26 + 2 * texts[i].size();
        size += i + 1 < 8 ? RoundUp4(item) : item;
    }

    // The block of an earlier showing goes before the next one is made.
    ReleaseBlock();
    // Moveable memory yields a handle and not an address, so it has to be locked before writing
    // and stay locked while the dialog is created from it.
    dialogTemplate.memory = winapi::LocalAlloc(winapi::LMEM_MOVEABLE | winapi::LMEM_ZEROINIT, size);
    if (!dialogTemplate.memory)
        return false;
    auto* block = static_cast<uint8_t*>(winapi::LocalLock(dialogTemplate.memory));
    if (!block) {
        ReleaseBlock();
        return false;
    }
    // Unlocks on every way out, exceptions included. The block itself stays allocated until the
    // next showing or the destructor.
    struct Unlock {
        winapi::HLOCAL memory;
        ~Unlock() { winapi::LocalUnlock(memory); }
    } unlock{dialogTemplate.memory};

    Writer w(block);
    const LoginDialogTemplate& t = dialogTemplate;
    w.U32(t.style);
    w.U32(t.exStyle);
    // The count must equal the eight items written below, since the dialog manager reads that
    // many.
    w.U16(t.count);
    w.U16(static_cast<uint16_t>(t.x));
    w.U16(static_cast<uint16_t>(t.y));
    w.U16(static_cast<uint16_t>(t.cx));
    w.U16(static_cast<uint16_t>(t.cy));
    w.U16(0);  // no menu
    w.U16(0);  // the dialog class
    w.U16(0);  // no title: set when initialised
    // The dialog manager expects a point size and face name here only when the style contains
    // DS_SETFONT, so t.style has to include it.
    w.U16(points);
    w.Text(face);
    for (size_t i = 0; i < 8; ++i) {
        const LoginDialogItem& item = t.items[i];
        // Each item must start on a 4-byte boundary, and this matches the rounding in the size
        // sum.
        w.Align();
        w.U32(item.style);
        w.U32(item.exStyle);
        w.U16(static_cast<uint16_t>(item.x));
        w.U16(static_cast<uint16_t>(item.y));
        w.U16(static_cast<uint16_t>(item.cx));
        w.U16(static_cast<uint16_t>(item.cy));
        w.U16(item.id);
        // 0xFFFF announces that the next word is a class atom and not the start of a class name.
        w.U16(0xFFFF);
        w.U16(item.classAtom);
        w.Text(texts[i]);
        w.U16(0);  // no creation data
    }

    // Removes the dialog from Running once it has closed, or when an exception passes through. It
    // searches by object, since the window handle is not known here.
    struct Forget {
        TRdzLogin* self;
        ~Forget()
        {
            auto& running = Running();
            for (auto it = running.begin(); it != running.end();)
                it = it->second == self ? running.erase(it) : std::next(it);
        }
    } forget{this};
    const winapi::INT_PTR result = winapi::DialogBoxIndirectParamA(
        winapi::GetModuleHandleA(nullptr), block, winapi::GetActiveWindow(), &TRdzLogin::DlgProc,
        reinterpret_cast<winapi::LPARAM>(this));
    // Only OK ends the dialog with 1. Cancel gives 0 and a dialog that could not be created gives
    // -1, and both count as false.
    return result == 1;
}

winapi::INT_PTR TRdzLogin::DlgProc(HWND dialog, winapi::UINT message, winapi::WPARAM wParam, winapi::LPARAM lParam)
{
    if (message == winapi::WM_INITDIALOG) {
        auto* self = reinterpret_cast<TRdzLogin*>(lParam);
        if (!self)
            return winapi::FALSE;
        // Only this message carries the object pointer, so it is stored for later ones. It must
        // come before Initialise, because filling the edit controls already sends EN_CHANGE back
        // to this procedure.
        Running()[dialog] = self;
        self->Initialise(dialog);
        return winapi::TRUE;
    }
    auto found = Running().find(dialog);
    // Messages can arrive before WM_INITDIALOG, when the dialog is not yet in the map; they get
    // the default handling.
    if (found == Running().end() || message != winapi::WM_COMMAND)
        return winapi::FALSE;
    TRdzLogin& self = *found->second;
    const int32_t id = winapi::LOWORD(wParam);
    const uint16_t code = winapi::HIWORD(wParam);
    if (id == winapi::IDOK) {
        // Nothing is read from the controls here, since the change notifications have kept the
        // fields up to date.
        winapi::EndDialog(dialog, 1);
        return winapi::TRUE;
    }
    if (id == winapi::IDCANCEL) {
        winapi::EndDialog(dialog, 0);
        return winapi::TRUE;
    }
    if (code == winapi::CBN_SELCHANGE) {
        self.database = ControlText(dialog, kDatabase);
        self.UpdateOk(dialog);
        return winapi::TRUE;
    }
    if (code == winapi::EN_CHANGE) {
        if (id == kUser)
            self.user = ControlText(dialog, kUser);
        if (id == kPassword) {
            std::string typed = ControlText(dialog, kPassword);
            self.SetPassword(typed);
            // SetPassword has made its own copy, so this one is cleared at once.
            Wipe(typed);
        }
        self.UpdateOk(dialog);
        return winapi::TRUE;
    }
    return winapi::FALSE;
}

void TRdzLogin::Initialise(HWND dialog)
{
    SetControlText(dialog, kUser, user);
    SetControlText(dialog, kPassword, password);
    // EM_LIMITTEXT restricts what the user types and not text set by the program, so a longer
    // preset name stays whole.
    winapi::SendMessageA(winapi::GetDlgItem(dialog, kUser), winapi::EM_LIMITTEXT, kTextLimit, 0);
    winapi::SendMessageA(winapi::GetDlgItem(dialog, kPassword), winapi::EM_LIMITTEXT, kTextLimit, 0);
    SetControlText(dialog, kUserLabel, userLabel);
    SetControlText(dialog, kPasswordLabel, passwordLabel);
    SetControlText(dialog, kDatabaseLabel, databaseLabel);
    SetControlText(dialog, winapi::IDOK, okText);
    SetControlText(dialog, winapi::IDCANCEL, cancelText);
    winapi::SetWindowTextA(dialog, title.c_str());

    HWND box = winapi::GetDlgItem(dialog, kDatabase);
    winapi::SendMessageA(box, winapi::CB_RESETCONTENT, 0, 0);
    bool found = false;
    // The names are converted in place, so the stored list stays in upper case for later showings
    // as well.
    for (std::string& name : databases) {
        if (!name.empty())
            name = korutils::ToUpper(name);
        winapi::SendMessageA(box, winapi::CB_ADDSTRING, 0, reinterpret_cast<winapi::LPARAM>(name.c_str()));
        if (name == database)
            found = true;
    }
    bool selected = true;
    if (found)
        selected = winapi::SendMessageA(box, winapi::CB_SELECTSTRING, static_cast<winapi::WPARAM>(-1),
                                        reinterpret_cast<winapi::LPARAM>(database.c_str())) != winapi::CB_ERR;
    // Decides the state of OK last, after the notifications caused by filling the controls have
    // already called UpdateOk.
    const bool ok = !user.empty() && !password.empty() && !database.empty() && selected;
    winapi::EnableWindow(winapi::GetDlgItem(dialog, winapi::IDOK), ok ? winapi::TRUE : winapi::FALSE);
    winapi::EnableWindow(box, databaseBoxEnabled ? winapi::TRUE : winapi::FALSE);
}

void TRdzLogin::UpdateOk(HWND dialog)
{
    // Works from the fields and not the controls, so a handler must store the new text before
    // calling it.
    const bool ok = !user.empty() && !password.empty() && !database.empty();
    winapi::EnableWindow(winapi::GetDlgItem(dialog, winapi::IDOK), ok ? winapi::TRUE : winapi::FALSE);
}
