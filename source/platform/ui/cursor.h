// Mouse cursors: the system's cursor shapes, the cursor shown now, and its position.
//
// Rules of the emulation: the system cursors (IDC_*) are shared handles that are never
// destroyed. SetCursor shows the shape over the window under the cursor and is remembered for
// GetCursor. SetCursorPos moves the desktop's cursor (tests place it over a window).
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/wintypes.h"

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)

// A system cursor (hInstance null and an IDC_* name); nullptr for any other.
HCURSOR LoadCursor(void* hInstance, LPCTSTR lpCursorName);
// Returns the cursor shown before.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
BOOL SetCursorPos(int x, int y);
