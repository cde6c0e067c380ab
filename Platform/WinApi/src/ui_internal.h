// What the window part and the drawing part of the user-interface layer share.
#pragma once

#include <cstdint>

#include "winapi/ui.h"

namespace winapi::internal {

// Line height and character width of a font (the stock font when `font` is null); false when it is
// not a font.
bool FontMetrics(HFONT font, int32_t* height, int32_t* width);
// The dialog manager's own font and context calls: outside the fault plan, never failing.
HFONT CreateFontQuiet(const LOGFONTA& font);
void DeleteObjectQuiet(HGDIOBJ object);
HDC CreateDcQuiet(HWND window);
void ReleaseDcQuiet(HDC dc);
// A brush's colour; false when it is not a brush.
bool BrushColour(HBRUSH brush, COLORREF* colour);

bool WindowExists(HWND window);  // the desktop included

}  // namespace winapi::internal
