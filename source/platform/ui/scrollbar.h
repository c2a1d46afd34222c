// Scroll bar controls (CScrollBar), emulated by the layer; the report list uses two of them.
//
// Rules of the emulation:
// - A child window of class "ScrollBar", vertical with SBS_VERT, else horizontal. Its thickness
//   is its window's width (vertical) or height (horizontal); lists make them SM_CXVSCROLL (17).
// - The range is nMin..nMax with a page of nPage; the position stays within
//   nMin..nMax - max(nPage, 1) + 1. A bar whose range fits in one page cannot scroll: it draws
//   no thumb and sends nothing.
// - Two square arrow buttons, each as long as the bar is thick (half the length at most), at the
//   ends; the track between them holds the thumb, whose length is the track length x nPage /
//   (nMax - nMin + 1), at least 8 pixels, and whose offset is proportional to the position.
// - A press on an arrow sends SB_LINEUP / SB_LINEDOWN (LEFT / RIGHT), on the track before or
//   after the thumb SB_PAGEUP / SB_PAGEDOWN; the release sends SB_ENDSCROLL. Dragging the thumb
//   sends SB_THUMBTRACK with the position under the mouse on every move and SB_THUMBPOSITION
//   at the release, then SB_ENDSCROLL. Nothing repeats while the button is held.
// - Messages go to the parent as WM_VSCROLL or WM_HSCROLL with wParam MAKEWPARAM(code,
//   position) and lParam the bar's window. The bar does not move itself: the parent sets the
//   new position.
#pragma once

#include "platform/ui/window.h"

enum : DWORD {
    SBS_HORZ = 0x0000,
    SBS_VERT = 0x0001,
};

enum : UINT {
    SIF_RANGE = 0x0001,
    SIF_PAGE = 0x0002,
    SIF_POS = 0x0004,
    SIF_DISABLENOSCROLL = 0x0008,
    SIF_TRACKPOS = 0x0010,
    SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS,
};

enum : UINT {
    SBM_SETPOS = 0x00E0,
    SBM_GETPOS = 0x00E1,
    SBM_SETRANGE = 0x00E2,
    SBM_GETRANGE = 0x00E3,
    SBM_SETRANGEREDRAW = 0x00E6,
    SBM_SETSCROLLINFO = 0x00E9,
    SBM_GETSCROLLINFO = 0x00EA,
};

struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;

#define WC_SCROLLBAR u"ScrollBar"

class CScrollBar : public CWnd {
    DECLARE_DYNAMIC(CScrollBar)
public:
    CScrollBar() = default;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int GetScrollPos() const;
    int SetScrollPos(int nPos, BOOL bRedraw = TRUE);
    void GetScrollRange(int* lpMinPos, int* lpMaxPos) const;
    void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE);
    BOOL SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE);
    BOOL GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL) const;
    int GetScrollLimit() const;

    // Makes sure the "ScrollBar" class exists (dialogs may make bars by class name).
    static void RegisterClass();
};
