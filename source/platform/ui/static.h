// Static controls: text, bitmap and owner-drawn statics (CStatic).
//
// Rules of the emulation (the "Static" class is emulated by the layer): the control asks its
// parent WM_CTLCOLORSTATIC for its ground brush and text colour, fills its client area with the
// brush (nothing for the null brush), and draws its text with DrawText: SS_LEFT / SS_CENTER /
// SS_RIGHT with word breaks, SS_LEFTNOWORDWRAP and SS_SIMPLE on one line, SS_CENTERIMAGE
// centred vertically on one line; SS_NOPREFIX keeps '&'. Disabled text is grey. SS_BITMAP draws
// its bitmap (STM_SETIMAGE) at the top-left. SS_NOTIFY sends STN_CLICKED on a click.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    CStatic() = default;
    virtual BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF);
    HBITMAP SetBitmap(HBITMAP hBitmap);
    HBITMAP GetBitmap() const;
    HICON SetIcon(HICON hIcon);
    HICON GetIcon() const;
};
