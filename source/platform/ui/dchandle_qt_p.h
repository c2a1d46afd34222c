// Inside the window layer only: device contexts of windows, and the text drawing the controls share.
#pragma once

#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/gdiobject_qt_p.h"

class QRegion;

namespace vx {

struct DCImpl;
DCImpl* DCFromHandle(HDC h);
HDC MakeWindowDC(HWND hWnd, int kind, const QRegion* paintRgn);  // kind: 0 client, 1 window
void ReleaseWindowDC(HDC h);
enum { DC_CLIENT = 0, DC_WINDOW = 1, DC_PAINT = 2 };
// Paints text the way DrawText does; shared by the controls.
int DrawTextImpl(HDC hdc, const std::u16string& text, RECT* rc, UINT format);
FontMetrics GetFontMetrics(HFONT hFont);
int TextWidth(HFONT hFont, const std::u16string& text);

}  // namespace vx
