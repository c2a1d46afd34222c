// Tooltips (CToolTipCtrl): a small pop-up text shown while the mouse rests over a tool.
//
// Rules of the emulation (the "tooltips_class32" class is emulated by the layer):
// - A tool is a window (TTF_IDISHWND: the tool's id is the window's handle; its whole client
//   area) or a rectangle in a window's client coordinates with an id of the caller's.
// - The owner relays its mouse messages (RelayEvent). A mouse move over a tool arms the initial
//   delay; when it has passed with the mouse still over that tool, the tip is shown below the
//   cursor and the automatic pop delay starts; when that has passed, the tip hides. A move to
//   another tool starts over; a move off every tool, a button press or release and a mouse
//   leave hide the tip at once. The delays count with the installed clock (timers, window.h).
// - The tip window is a pop-up owned by the owner's top-level window; it never takes the
//   activation. While it is shown, its window text is the tip's text.
#pragma once

#include "platform/core/cstring.h"
#include "platform/ui/window.h"

#define TOOLTIPS_CLASS u"tooltips_class32"

enum : UINT {
    TTF_IDISHWND = 0x0001,
    TTF_CENTERTIP = 0x0002,
    TTF_SUBCLASS = 0x0010,
    TTS_ALWAYSTIP = 0x01,
    TTS_NOPREFIX = 0x02,
    TTDT_AUTOMATIC = 0,
    TTDT_RESHOW = 1,
    TTDT_AUTOPOP = 2,
    TTDT_INITIAL = 3,
    TTM_ACTIVATE = WM_USER + 1,
    TTM_SETDELAYTIME = WM_USER + 3,
    TTM_RELAYEVENT = WM_USER + 7,
    TTM_GETTOOLCOUNT = WM_USER + 13,
    TTM_GETDELAYTIME = WM_USER + 21,
    TTM_POP = WM_USER + 28,
    TTM_ADDTOOL = WM_USER + 50,
    TTM_DELTOOL = WM_USER + 51,
    TTM_NEWTOOLRECT = WM_USER + 52,
    TTM_GETTEXT = WM_USER + 56,
    TTM_UPDATETIPTEXT = WM_USER + 57,
};

struct TOOLINFO {
    UINT cbSize = sizeof(TOOLINFO);
    UINT uFlags = 0;
    HWND hwnd = nullptr;    // the window that holds the tool
    UINT_PTR uId = 0;       // the tool's id, or its window with TTF_IDISHWND
    RECT rect{0, 0, 0, 0};  // client coordinates of hwnd (not with TTF_IDISHWND)
    void* hinst = nullptr;
    LPTSTR lpszText = nullptr;
    LPARAM lParam = 0;
};

class CToolTipCtrl : public CWnd {
    DECLARE_DYNAMIC(CToolTipCtrl)
public:
    CToolTipCtrl() = default;
    virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);

    // A window tool (lpRectTool nullptr) or a rectangle tool with its id.
    BOOL AddTool(CWnd* pWnd, LPCTSTR lpszText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
    void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
    void SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect);
    void UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
    void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
    int GetToolCount() const;
    void SetDelayTime(DWORD dwDuration, int iTime);
    int GetDelayTime(DWORD dwDuration) const;
    void RelayEvent(LPMSG lpMsg);
    void Activate(BOOL bActivate);
    void Pop();
};
