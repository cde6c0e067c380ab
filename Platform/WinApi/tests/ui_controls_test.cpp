/*
 * Runs dialogs with scripted steps and checks how combo boxes, edit fields, in-memory templates,
 * fonts and fixed metrics behave. For the control tests, WithControls and Item build a template,
 * and RunWith registers it, installs the script and opens the dialog; the steps then act while
 * that modal call is running, and Inspect steps look at live controls from inside. Note collects
 * the commands in gCommands, which holds one run at a time. The template and drawing tests also
 * compare block and object counts to see that nothing is left over.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "winapi/errors.h"
#include "winapi/kernel.h"
#include "winapi/resource.h"
#include "winapi/testing.h"
#include "winapi/ui.h"

using namespace winapi;

namespace {

// A dialog template from resources with the controls given.
DialogTables WithControls(std::vector<DialogItemTemplate> items) {
    auto t = std::make_shared<DialogTemplate>();
    t->style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    t->fontPoints = 9;
    t->cx = 100;
    t->cy = 50;
    t->items = std::move(items);
    // The template is filed under id 30, the number RunWith asks for; the two must change
    // together.
    return {{OwnModule(), {{30, t}}}};
}

DialogItemTemplate Item(const char* className, WORD id, DWORD style, const char* text = "") {
    DialogItemTemplate i;
    i.className = className;
    i.id = id;
    i.style = WS_CHILD | WS_VISIBLE | style;
    i.cx = 40;
    i.cy = 10;
    i.text = text;
    return i;
}

std::vector<std::pair<int, int>> gCommands;  // (id, notification)

// It calls no EndDialog, so a run ends through the dialog layer once its script is used up.
INT_PTR Note(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) gCommands.emplace_back(LOWORD(wParam), HIWORD(wParam));
    return 0;
}

// The resources and the script are scoped and must live until the modal call returns. Clearing
// gCommands here, not afterwards, leaves the commands of this run for the caller to read.
INT_PTR RunWith(DialogTables tables, std::vector<DialogStep> steps) {
    ScopedResources res({}, std::move(tables));
    DialogScript s(std::move(steps));
    gCommands.clear();
    return DialogBoxParamA(OwnModule(), MAKEINTRESOURCEA(30), nullptr, Note, 0);
}

LRESULT Add(HWND box, const char* text) { return SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }

}  // namespace

TEST(Controls, ComboBoxSortsByAsciiUpperCaseAndSelectsByPrefix) {
    // With all six entries the order is alpha, Beta, DB1, db1, "DB1 ", db2. So "db" finds 2, the
    // first of three equal prefixes, and "DB2" finds 5. The selection carries over from row to
    // row: "x" matches nothing and leaves 5 in place.
    struct Case {
        const char* text;
        LRESULT answer;
        LRESULT selection;
        const char* windowText;
    } cases[] = {
        {"db", 2, 2, "DB1"}, {"DB2", 5, 5, "db2"}, {"x", CB_ERR, 5, "db2"}, {"", 0, 0, "alpha"}, {"ALP", 0, 0, "alpha"},
    };
    const auto inspect = DialogStep::Inspect([&](HWND d) {
        HWND box = GetDlgItem(d, 7);
        for (const char* t : {"DB1", "db2", "alpha", "DB1 ", "Beta"}) Add(box, t);
        EXPECT_EQ(Add(box, "db1"), 3);  // after the entry equal to it
        for (const Case& c : cases) {
            EXPECT_EQ(SendMessageA(box, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(c.text)),
                      c.answer)
                << c.text;
            char text[16] = {};
            GetWindowTextA(box, text, sizeof text);
            EXPECT_EQ(std::string(text), c.windowText) << c.text;
            EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), c.selection) << c.text;
        }
        // One message of a control fails through the plan, by the control's id.
        FaultPlan plan;
        FaultPlan::Fail("CB_SELECTSTRING", ERROR_NOT_ENOUGH_MEMORY).When([](std::string_view id) { return id == "7"; });
        SetLastError(0);
        EXPECT_EQ(SendMessageA(box, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("db")), CB_ERR);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        // Still on alpha from the last row; had the failed message done its work, "db" would have
        // moved it to 2.
        EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), 0);
        SendMessageA(box, CB_RESETCONTENT, 0, 0);
        EXPECT_EQ(SendMessageA(box, CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(GetWindowTextLengthA(box), 0);
    });
    RunWith(WithControls({Item("COMBOBOX", 7, CBS_DROPDOWNLIST | CBS_SORT)}), {inspect, DialogStep::Enter()});
}

TEST(Controls, TypedTextIsUpperCasedAndCutAndRefusedOnDisabledControls) {
    UiRecorder rec;
    std::string user, secret;
    const auto limit = DialogStep::Inspect([](HWND d) {
        SendMessageA(GetDlgItem(d, 1), EM_LIMITTEXT, 15, 0);
        SendMessageA(GetDlgItem(d, 2), EM_LIMITTEXT, 15, 0);
        SetWindowTextA(GetDlgItem(d, 3), "set by the program, not cut");
        EnableWindow(GetDlgItem(d, 4), FALSE);
    });
    const auto read = DialogStep::Inspect([&](HWND d) {
        char text[64] = {};
        GetWindowTextA(GetDlgItem(d, 1), text, sizeof text);
        user = text;
        GetWindowTextA(GetDlgItem(d, 2), text, sizeof text);
        secret = text;
    });
    RunWith(WithControls({Item("EDIT", 1, ES_UPPERCASE), Item("EDIT", 2, ES_UPPERCASE | ES_PASSWORD),
                          Item("EDIT", 3, 0), Item("EDIT", 4, 0), Item("COMBOBOX", 5, CBS_DROPDOWNLIST)}),
            {limit, DialogStep::Type(1, "admin \xE9z abcdefghijklmnop"), DialogStep::Type(2, "secretpw"),
             DialogStep::Type(4, "x"), DialogStep::Type(9, "x"), DialogStep::Choose(5, "none"), read,
             DialogStep::Enter()});
    // "admin ", the two letters, a space and "abcdef" make 15 characters, and the rest is dropped.
    EXPECT_EQ(user, "ADMIN \xC9Z ABCDEF");  // code page 1250 upper case, cut at 15
    EXPECT_EQ(secret, "SECRETPW");
    // Typing notifies once per step, not per character. The text the program sets on 3 and the
    // refused steps add nothing.
    EXPECT_EQ(gCommands, (std::vector<std::pair<int, int>>{{1, EN_CHANGE}, {2, EN_CHANGE}, {IDOK, 0}}));
    const auto runs = rec.Dialogs();
    ASSERT_EQ(runs.size(), 1u);
    // These are positions in the script, not control ids: 4 is disabled, 9 does not exist, and the
    // combo box 5 has no entry to choose.
    EXPECT_EQ(runs[0].refused, (std::vector<size_t>{3, 4, 5}));
    ASSERT_EQ(runs[0].controls.size(), 5u);
    EXPECT_EQ(runs[0].controls[1].text, "********");  // the recorder never holds a password
    EXPECT_EQ(runs[0].controls[2].text, "set by the program, not cut");
}

TEST(Controls, InMemoryTemplateIsReadWithinItsBlock) {
    // Header of 18 bytes, no menu, class or title, 9 pt "", one STATIC item aligned to 4.
    const std::vector<uint8_t> bytes = {
        0x40, 0x00, 0xC0, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 100, 0, 50, 0,  // DS_SETFONT|WS_CAPTION|WS_POPUP
        0, 0, 0, 0, 0, 0, 9, 0, 0, 0,                                       // menu, class, title, 9, ""
        0x00, 0x00, 0x00, 0x50, 0, 0, 0, 0, 8, 0, 4, 0, 40, 0, 16, 0, 42, 0,  // item at (8, 4) 40 x 16, id 42
        0xFF, 0xFF, 0x82, 0x00, 'h', 0, 'i', 0, 0, 0, 0, 0};
    // The call gets just a pointer, so the limit comes from the block it points into. The template
    // has 58 bytes: 57 cut its last word, the size of the creation data, and 20 end right after
    // the menu word.
    struct Case {
        size_t size;
        INT_PTR result;
        DWORD error;
    } cases[] = {{bytes.size(), IDOK, 0}, {bytes.size() - 1, -1, ERROR_INVALID_PARAMETER}, {20, -1, ERROR_INVALID_PARAMETER}};
    const SIZE_T blocksBefore = LocalBlockCount();
    for (const Case& c : cases) {
        HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, c.size);
        ASSERT_NE(block, nullptr);
        auto* p = static_cast<uint8_t*>(LocalLock(block));
        ASSERT_NE(p, nullptr);
        EXPECT_NE(static_cast<void*>(p), block);  // a handle, not the address
        std::memcpy(p, bytes.data(), c.size);
        RECT rect{};
        char text[8] = {};
        DialogScript s{DialogStep::Inspect([&](HWND d) {
                           GetWindowRect(GetDlgItem(d, 42), &rect);
                           GetWindowTextA(GetDlgItem(d, 42), text, sizeof text);
                       }),
                       DialogStep::Enter()};
        SetLastError(0);
        EXPECT_EQ(DialogBoxIndirectParamA(nullptr, p, nullptr, [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                      if (m == WM_COMMAND) EndDialog(d, LOWORD(w));
                      return 0;
                  }, 0),
                  c.result)
            << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        // A horizontal unit is a quarter of a character and a vertical one an eighth of a line: 40
        // * 6 / 4 = 60 and 16 * 12 / 8 = 24.
        if (c.result == IDOK) {
            // Dialog units of a 9 pt font: 6 px a character, 12 px a line.
            EXPECT_EQ(rect.right - rect.left, 60);
            EXPECT_EQ(rect.bottom - rect.top, 24);
            EXPECT_EQ(std::string(text), "hi");
        }
        // FALSE with code 0 means that the last lock is gone; FALSE with ERROR_NOT_LOCKED means
        // there was none. LocalFree is the other way round from most calls: null is success and
        // the handle itself is failure.
        EXPECT_FALSE(LocalUnlock(block));
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_FALSE(LocalUnlock(block));
        EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        EXPECT_EQ(LocalFree(block), nullptr);
        EXPECT_EQ(LocalFree(block), block);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(LocalLock(block), nullptr);
    }
    EXPECT_EQ(LocalBlockCount(), blocksBefore);
}

TEST(Drawing, FixedMetricsAndTheMetricsRecord) {
    NONCLIENTMETRICSA m;
    m.cbSize = sizeof m;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 340, &m, 0));
    const auto* raw = reinterpret_cast<const uint8_t*>(&m);
    LONG height = 0, weight = 0;
    // The message font starts at byte 280 of the 340, after four other fonts of 60 bytes. Reading
    // raw bytes pins the layout itself, whatever the structure declares: height at 0, weight at
    // 16, charset at 23, face at 28.
    std::memcpy(&height, raw + 280, 4);
    std::memcpy(&weight, raw + 280 + 16, 4);
    EXPECT_EQ(height, -12);
    EXPECT_EQ(weight, 400);
    EXPECT_EQ(raw[280 + 23], 1);  // charset
    EXPECT_EQ(raw[280 + 28], 0);  // face ""
    EXPECT_EQ(m.iScrollWidth, 17);
    m.cbSize = 344;
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, 344, &m, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Halves round away from zero: -3 / 2 gives -2 and 3 / 2 gives 2. A zero divisor answers -1.
    const struct {
        int a, b, c, r;
    } muldiv[] = {{14, 96, 72, 19}, {9, 96, 72, 12}, {12, 72, 96, 9}, {-3, 1, 2, -2}, {3, 1, 2, 2}, {1, 1, 0, -1}};
    for (const auto& k : muldiv) EXPECT_EQ(MulDiv(k.a, k.b, k.c), k.r) << k.a << " " << k.b << " " << k.c;

    const size_t objects = UiObjectCount();
    struct Case {
        LONG height, weight;
        LONG width;
    } fonts[] = {{-12, 400, 6}, {-12, 700, 7}, {-19, 700, 11}, {0, 400, 6}};
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    for (const Case& c : fonts) {
        LOGFONTA lf{};
        lf.lfHeight = c.height;
        lf.lfWeight = c.weight;
        HFONT f = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(dc, f);
        ASSERT_NE(old, nullptr);
        SIZE size{};
        int fit = 0;
        // The width limit is one pixel past three characters. At width 6 that is 19, where 18 fits
        // and 24 does not; the size still covers all six characters.
        ASSERT_TRUE(GetTextExtentExPointA(dc, "abcd e", 6, 3 * c.width + 1, &fit, nullptr, &size));
        EXPECT_EQ(fit, 3);
        EXPECT_EQ(size.cx, 6 * c.width);
        EXPECT_EQ(size.cy, c.height == 0 ? 12 : -c.height);
        // The old font goes back first, so that the device context does not keep a deleted one.
        SelectObject(dc, old);
        EXPECT_TRUE(DeleteObject(f));
    }
    SetLastError(0);
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HBRUSH brush = CreateSolidBrush(0xF0F0F0);
    // The device context is still held here, so it does not count as an object.
    EXPECT_EQ(UiObjectCount(), objects + 1);
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(UiObjectCount(), objects);
}
