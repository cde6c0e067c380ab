// Drawing without a display: fonts, brushes and device contexts are table entries with fixed
// metrics, so every measured text has a size a test can compute.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "ui_internal.h"
#include "winapi/errors.h"
#include "winapi/fault.h"
#include "winapi/kernel.h"
#include "winapi/testing.h"
#include "winapi/ui.h"

namespace winapi {

namespace {

// GetDeviceCaps reports this for both axes, so 9 points come out as MulDiv(9, 96, 72) = (864 + 36)
// / 72 = 12 pixels.
constexpr int32_t kDpi = 96;

enum class Kind { Font, Brush, Dc };

// One entry type serves all three kinds, and `kind` decides which fields mean something. The two
// selected handles are plain keys into the same table (or stock values): a context doesn't own
// what is selected into it, and erasing the context leaves those objects alone.
struct Object {
    Kind kind = Kind::Font;
    LOGFONTA font{};           // Font
    COLORREF colour = 0;       // Brush
    HWND window = nullptr;     // Dc: null is the screen
    HGDIOBJ selectedFont = nullptr;
    HGDIOBJ selectedBrush = nullptr;
    int mapMode = MM_TEXT;
    COLORREF text = 0x000000;
    COLORREF background = 0xFFFFFF;
};

// The stock objects a fresh context holds; never counted, never deleted.
constexpr uintptr_t kStockFont = 0x30000;
constexpr uintptr_t kStockBrush = 0x30004;

// `mutex` guards both the map and `next`. It isn't recursive, so code that holds it must not call
// Add, WithDc or internal::FontMetrics, which lock it again.
struct Objects {
    std::mutex mutex;
    std::map<uintptr_t, Object> table;
    // Starts above both stock handles and only grows, so a new key never equals a stock one and a
    // deleted handle isn't handed out again. The first objects get 0x40000, 0x40004, 0x40008.
    uintptr_t next = 0x40000;
};

// Created on first use and never destroyed, so destructors of other static objects can still reach
// the table at exit.
Objects& Table() {
    static Objects* objects = new Objects;
    return *objects;
}

uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }

LOGFONTA MessageFont() {
    LOGFONTA f{};
    f.lfHeight = -12;
    f.lfWeight = FW_NORMAL;
    f.lfCharSet = DEFAULT_CHARSET;
    return f;
}

// The sign of the height is dropped and 0 means 12. A height of -12 gives 12 by (12 + 1) / 2 = 6,
// or 7 when bold. Even height 1 gives width 1, which GetTextExtentExPointA needs because it
// divides by the width.
void Metrics(const LOGFONTA& f, int32_t* height, int32_t* width) {
    const int32_t h = f.lfHeight == 0 ? 12 : std::abs(f.lfHeight);
    *height = h;
    *width = (h + 1) / 2 + (f.lfWeight >= FW_BOLD ? 1 : 0);
}

// The key is taken and the entry stored under one lock, so two threads can't receive the same
// handle.
HGDIOBJ Add(Object o) {
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const uintptr_t key = t.next;
    t.next += 4;
    t.table.emplace(key, o);
    return reinterpret_cast<HGDIOBJ>(key);
}

// Runs `f` on the context; false with 6 when `dc` is none.
template <class F>
bool WithDc(HDC dc, F f) {
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.table.find(Key(dc));
    // One test covers both an unknown handle and a font or brush passed where a context belongs.
    if (it == t.table.end() || it->second.kind != Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // `f` runs with the mutex held: it may touch the object and its captures, but must not call
    // anything that locks the table.
    f(it->second);
    return true;
}

// The line height and character width of the context's font.
bool DcMetrics(HDC dc, int32_t* height, int32_t* width) {
    HGDIOBJ font = nullptr;
    // Only the handle is copied out under the lock. FontMetrics locks for itself and so has to run
    // after WithDc has returned.
    if (!WithDc(dc, [&](Object& o) { font = o.selectedFont; })) return false;
    return internal::FontMetrics(static_cast<HFONT>(font), height, width);
}

}  // namespace

namespace internal {

bool FontMetrics(HFONT font, int32_t* height, int32_t* width) {
    // Neither null nor the stock font has a table entry, so both are answered here, with the same
    // numbers Metrics gives for height 12 at normal weight.
    if (font == nullptr || Key(font) == kStockFont) {
        *height = 12;
        *width = 6;
        return true;
    }
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.table.find(Key(font));
    // The outputs and the last error are left untouched on this path.
    if (it == t.table.end() || it->second.kind != Kind::Font) return false;
    Metrics(it->second.font, height, width);
    return true;
}

HFONT CreateFontQuiet(const LOGFONTA& font) {
    Object o;
    o.kind = Kind::Font;
    o.font = font;
    // A face name that fills the whole array would arrive without a terminator. Forcing the last
    // character to NUL keeps the stored copy a proper string.
    o.font.lfFaceName[LF_FACESIZE - 1] = '\0';
    return static_cast<HFONT>(Add(o));
}

// Erases whatever the key names, contexts included, which ReleaseDcQuiet relies on. An unknown key
// is ignored.
void DeleteObjectQuiet(HGDIOBJ object) {
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.table.erase(Key(object));
}

HDC CreateDcQuiet(HWND window) {
    Object o;
    o.kind = Kind::Dc;
    o.window = window;
    // Starting with stock handles means the first SelectObject on a context has a non-null former
    // object to return.
    o.selectedFont = reinterpret_cast<HGDIOBJ>(kStockFont);
    o.selectedBrush = reinterpret_cast<HGDIOBJ>(kStockBrush);
    return static_cast<HDC>(Add(o));
}

void ReleaseDcQuiet(HDC dc) { DeleteObjectQuiet(dc); }

bool BrushColour(HBRUSH brush, COLORREF* colour) {
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.table.find(Key(brush));
    // The stock brush has no entry either, so it also gives false here.
    if (it == t.table.end() || it->second.kind != Kind::Brush) return false;
    *colour = it->second.colour;
    return true;
}

}  // namespace internal

HDC GetDC(HWND window) {
    if (fault::Fails("GetDC", window)) return nullptr;
    // Null is let through and stands for the screen. Each successful call adds a context of its
    // own, even for the same window, and each needs its own ReleaseDC.
    if (window != nullptr && !internal::WindowExists(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return internal::CreateDcQuiet(window);
}

int ReleaseDC(HWND window, HDC dc) {
    (void)window;
    if (fault::Fails("ReleaseDC", dc)) return 0;
    // The empty callback makes WithDc a pure validity check, so releasing the same handle twice
    // gives 0 and ERROR_INVALID_HANDLE the second time.
    if (!WithDc(dc, [](Object&) {})) return 0;
    internal::ReleaseDcQuiet(dc);
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    if (fault::Fails("GetDeviceCaps", dc)) return 0;
    if (!WithDc(dc, [](Object&) {})) return 0;
    return (index == LOGPIXELSX || index == LOGPIXELSY) ? kDpi : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (fault::Fails("SelectObject", dc)) return nullptr;
    Objects& t = Table();
    // Context and object are looked up under the same lock, so the object can't be deleted between
    // the check and the store.
    std::lock_guard<std::mutex> lock(t.mutex);
    auto d = t.table.find(Key(dc));
    if (d == t.table.end() || d->second.kind != Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Stock handles aren't in the table and must be handled before the lookup below, which would
    // refuse them.
    if (Key(object) == kStockFont || Key(object) == kStockBrush) {
        HGDIOBJ& slot = Key(object) == kStockFont ? d->second.selectedFont : d->second.selectedBrush;
        HGDIOBJ former = slot;
        slot = object;
        return former;
    }
    auto o = t.table.find(Key(object));
    if (o == t.table.end() || o->second.kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The object's kind picks the slot. The former handle goes back to the caller, who can select
    // it again to restore the context.
    HGDIOBJ& slot = o->second.kind == Kind::Font ? d->second.selectedFont : d->second.selectedBrush;
    HGDIOBJ former = slot;
    slot = object;
    return former;
}

int SetMapMode(HDC dc, int mode) {
    if (fault::Fails("SetMapMode", dc)) return 0;
    // Valid modes start at 1, so a returned 0 can only mean failure. The mode is stored but text
    // measuring reads only the font.
    if (mode < 1 || mode > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int former = 0;
    if (!WithDc(dc, [&](Object& o) {
            former = o.mapMode;
            o.mapMode = mode;
        }))
        return 0;
    return former;
}

int GetObjectA(HGDIOBJ object, int bytes, void* buffer) {
    if (fault::Fails("GetObjectA", object)) return 0;
    LOGFONTA font{};
    // The stock font is described by hand. Its height stays 0, which Metrics reads as 12, so a
    // font created from this answer measures the same.
    if (Key(object) == kStockFont) {
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
    } else {
        Objects& t = Table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.table.find(Key(object));
        if (it == t.table.end() || it->second.kind != Kind::Font) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        font = it->second.font;
    }
    // A null buffer asks for the size needed, and `bytes` is ignored then.
    if (buffer == nullptr) return static_cast<int>(sizeof font);
    if (bytes <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A short buffer gets only the leading bytes: with `bytes` 10, ten are copied and 10 is
    // returned.
    const size_t n = std::min(static_cast<size_t>(bytes), sizeof font);
    std::memcpy(buffer, &font, n);
    return static_cast<int>(n);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    // The fault check precedes the null check, so it has to cope with a null `font` itself.
    if (fault::Fails("CreateFontIndirectA", font ? font->lfFaceName : nullptr)) return nullptr;
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return internal::CreateFontQuiet(*font);
}

BOOL DeleteObject(HGDIOBJ object) {
    if (fault::Fails("DeleteObject", object)) return FALSE;
    // Stock objects report success and stay usable, so a caller may delete whatever SelectObject
    // handed back.
    if (Key(object) == kStockFont || Key(object) == kStockBrush) return TRUE;
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.table.find(Key(object));
    // Contexts are refused here; they end through ReleaseDC.
    if (it == t.table.end() || it->second.kind == Kind::Dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    t.table.erase(it);
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int count, SIZE* size) {
    if (fault::Fails("GetTextExtentPoint32A", dc)) return FALSE;
    if (size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the count matters, not the characters: 5 characters in the stock font measure 30 by 12.
    int32_t h = 0, w = 0;
    if (!DcMetrics(dc, &h, &w)) return FALSE;
    *size = SIZE{count * w, h};
    return TRUE;
}

BOOL GetTextExtentExPointA(HDC dc, const char* text, int count, int maxExtent, int* fit, int* extents,
                           SIZE* size) {
    if (fault::Fails("GetTextExtentExPointA", dc)) return FALSE;
    if (size == nullptr || count < 0 || (text == nullptr && count > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int32_t h = 0, w = 0;
    if (!DcMetrics(dc, &h, &w)) return FALSE;
    // Counts whole characters that fit: with width 6, a limit of 25 gives 25 / 6 = 4, capped at
    // `count`. A negative limit gives 0.
    if (fit != nullptr) *fit = std::min(count, maxExtent < 0 ? 0 : maxExtent / w);
    // Running totals (6, 12, 18 for width 6) are written for the whole text, also past the fit, so
    // the array needs `count` entries. `size` covers the whole text too.
    if (extents != nullptr)
        for (int i = 0; i < count; ++i) extents[i] = (i + 1) * w;
    *size = SIZE{count * w, h};
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
    if (fault::Fails("SetTextColor", dc)) return CLR_INVALID;
    COLORREF former = CLR_INVALID;
    // The result can be ignored: for a bad handle the callback doesn't run, `former` stays
    // CLR_INVALID and WithDc has set the error.
    WithDc(dc, [&](Object& o) {
        former = o.text;
        o.text = colour;
    });
    return former;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    if (fault::Fails("SetBkColor", dc)) return CLR_INVALID;
    COLORREF former = CLR_INVALID;
    WithDc(dc, [&](Object& o) {
        former = o.background;
        o.background = colour;
    });
    return former;
}

COLORREF GetTextColor(HDC dc) {
    COLORREF c = CLR_INVALID;
    WithDc(dc, [&](Object& o) { c = o.text; });
    return c;
}

COLORREF GetBkColor(HDC dc) {
    COLORREF c = CLR_INVALID;
    WithDc(dc, [&](Object& o) { c = o.background; });
    return c;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    if (fault::Fails("CreateSolidBrush", uint64_t{colour})) return nullptr;
    Object o;
    o.kind = Kind::Brush;
    o.colour = colour;
    return static_cast<HBRUSH>(Add(o));
}

COLORREF GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW: return 0xFFFFFF;
        case COLOR_WINDOWTEXT: return 0x000000;
        case COLOR_BTNFACE: return 0xF0F0F0;
        default: return 0;
    }
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Two 32-bit factors can't overflow 64 bits. The sign is set aside and the magnitudes divided,
    // so halves round away from zero: -5 * 1 / 2 becomes (5 + 1) / 2 = 3, then -3.
    const int64_t product = int64_t{number} * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const uint64_t p = static_cast<uint64_t>(product < 0 ? -product : product);
    const uint64_t d = static_cast<uint64_t>(denominator < 0 ? -int64_t{denominator} : int64_t{denominator});
    const uint64_t q = (p + d / 2) / d;
    // Results beyond the int range give -1, as does a zero denominator. -1 can also be a true
    // result, so it doesn't prove failure.
    if (q > 0x7FFFFFFFu) return -1;
    return negative ? -static_cast<int>(q) : static_cast<int>(q);
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return 1024;
        case SM_CYSCREEN: return 768;
        case SM_CXVSCROLL: return 17;
        case SM_CYCAPTION: return 22;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
        default: return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, void* pvParam, UINT winIni) {
    (void)winIni;
    if (fault::Fails("SystemParametersInfoA", uint64_t{action})) return FALSE;
    auto* ncm = static_cast<NONCLIENTMETRICSA*>(pvParam);
    // The caller has to fill in `cbSize` beforehand, and `uiParam` must give the same size; other
    // actions are refused.
    if (action != SPI_GETNONCLIENTMETRICS || uiParam != sizeof(NONCLIENTMETRICSA) || ncm == nullptr ||
        ncm->cbSize != sizeof(NONCLIENTMETRICSA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NONCLIENTMETRICSA m;
    m.cbSize = sizeof m;
    m.iBorderWidth = 1;
    m.iScrollWidth = m.iScrollHeight = 17;
    m.iCaptionWidth = m.iCaptionHeight = 22;
    m.lfCaptionFont = m.lfSmCaptionFont = m.lfMenuFont = m.lfStatusFont = m.lfMessageFont = MessageFont();
    *ncm = m;
    return TRUE;
}

size_t UiObjectCount() {
    Objects& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    size_t n = 0;
    // Contexts are skipped and stock objects were never in the table, so the count is the fonts
    // and brushes created and not yet deleted.
    for (const auto& [key, o] : t.table)
        if (o.kind != Kind::Dc) ++n;
    return n;
}

}  // namespace winapi
