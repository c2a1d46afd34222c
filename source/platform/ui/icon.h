// Icons by their bitmaps: an icon's colour and mask bitmaps, an icon made from them, and the
// pixels of a bitmap as bytes.
//
// Rules of the emulation: GetIconInfo gives a 32-bit colour bitmap that keeps the icon's alpha
// and a mask bitmap that is white where the icon is fully transparent and black elsewhere (the
// caller deletes both). CreateIconIndirect takes the alpha of a colour bitmap that GetIconInfo
// made (or that SetBitmapBits filled in since) and the mask otherwise. Bitmap bytes are 4 per
// pixel, blue, green, red, alpha, rows from the top.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/wintypes.h"

struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
typedef ICONINFO* PICONINFO;

BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
HICON CreateIconIndirect(PICONINFO piconinfo);
// The bytes copied (at most cb); 0 for an unknown bitmap.
LONG GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
LONG SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits);
