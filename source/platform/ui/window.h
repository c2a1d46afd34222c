// Windows: the CWnd class, message maps, and the window calls by handle.
//
// Rules of the emulation (all windows live on the one user-interface thread, see app.h):
// - Every window has a handle (HWND) in a registry. A call on a handle whose window is gone
//   fails at once (IsWindow is FALSE, PostMessage and SendMessage return FALSE / 0).
// - PostMessage may be called from any thread; messages are dispatched in the order they were
//   posted, by every message loop of the user-interface thread (the main loop, each modal loop,
//   and every wait the thread makes on a worker, see thread.h). Messages still queued for a
//   window when it is destroyed are dropped.
// - SendMessage on the user-interface thread calls the window procedure directly. From another
//   thread it queues the call, wakes the user-interface thread and blocks until the message has
//   been handled; it returns 0 at once when the window is gone, and when the window is destroyed
//   while the call waits. Incoming sent messages are handled before posted ones.
// - A window procedure is CWnd::WindowProc: the message map first (OnWndMsg), then
//   DefWindowProc, which is the behaviour of the window's class (a dialog, a button, ...).
//   Handlers that call their base class's handler (CWnd::OnLButtonDown ...) reach that default
//   handling with the message being handled (Default()).
// - WM_COMMAND and WM_NOTIFY from a control are first offered to the control itself
//   (reflection: ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT, OnChildNotify); when the control handles
//   them the parent's map never sees them. WM_DRAWITEM, WM_MEASUREITEM and WM_CTLCOLOR* that the
//   parent does not handle are reflected the same way (a control's DrawItem runs so).
// - Input (mouse, keys) first passes PreTranslateMessage of the target window and then of each
//   parent up to its top-level window; TRUE from any of them consumes it. Input to a window
//   whose top-level window (or any ancestor) is disabled is dropped, as for a disabled window.
// - WM_PAINT, WM_NCPAINT and WM_TIMER are made when they are due and no posted message waits;
//   WM_PAINT only for visible windows with an invalid region. A window that handles WM_PAINT
//   without validating is validated afterwards (no endless WM_PAINT).
// - Timers (SetTimer) count with the installed clock (platform/core/clock.h): with a CFakeClock,
//   a timer fires once the fake time has passed its period and a message loop or PumpMessages
//   runs. A timer that fell behind fires once (WM_TIMER is never queued twice); periods below
//   10 ms are raised to 10 ms.
// - Geometry: a child's rectangle is in its parent's client coordinates; a top-level window's in
//   screen coordinates. The non-client part (see GetSystemMetrics) comes from the style:
//   WS_CAPTION adds a caption band SM_CYCAPTION high; WS_THICKFRAME a 4-pixel frame,
//   WS_DLGFRAME or DS_MODALFRAME a 3-pixel frame, WS_BORDER alone 1 pixel, WS_EX_CLIENTEDGE
//   2 more pixels. Top-level windows have no frame of the desktop: the layer paints the frame and
//   caption (WM_NCPAINT default), and a press on the caption band moves the window
//   (WM_NCHITTEST gives HTCAPTION there; WM_NCLBUTTONDOWN's default starts the move).
// - Destruction (DestroyWindow): owned windows first, then WM_DESTROY to the window, its
//   children (recursively), WM_NCDESTROY children first; timers are killed, queued messages
//   dropped, the C++ object detached (m_hWnd becomes null) and PostNcDestroy called. A CWnd
//   whose window still exists destroys it in its destructor.
#pragma once

#include <functional>

#include "platform/core/cstring.h"
#include "platform/ui/messages.h"
#include "platform/ui/object.h"

class CDC;
class CFont;
class CWnd;
class CMenu;
class CScrollBar;
class CDataExchange;
class CRgn;

#define afx_msg

// --- Message maps ----------------------------------------------------------------------------------
class CCmdTarget;
// Runs one handler; FALSE when the entry declines the message (the _EX reflections).
typedef BOOL (*AFX_PMSGHANDLER)(CCmdTarget* pTarget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // WM_COMMAND / WM_NOTIFY (+ WM_REFLECT_BASE when reflected) or the message
    UINT nCode;     // notification code for commands and notifications
    UINT nID;       // first control id
    UINT nLastID;   // last control id
    AFX_PMSGHANDLER pfn;
};
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                                    \
    {                                                                                                                  \
        typedef theClass ThisClass;                                                                                    \
        typedef baseClass TheBaseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                                              \
    {                                                                                                                  \
        0, 0, 0, 0, nullptr                                                                                            \
    }                                                                                                                  \
    }                                                                                                                  \
    ;                                                                                                                  \
    static_assert(sizeof(ThisClass) > 0);                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};                      \
    return &messageMap;                                                                                                \
    }

// One entry whose handler body sees pThis (the class of the map), message, wParam, lParam and
// pResult, and returns TRUE when it handled the message.
#define VX_MSG_ENTRY(msg, code, id, lastId, ...)                                                                       \
    {static_cast<UINT>(msg), static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(lastId),                \
     [](CCmdTarget* pTarget, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) -> BOOL {                   \
         ThisClass* pThis = static_cast<ThisClass*>(pTarget);                                                          \
         (void)pThis;                                                                                                  \
         (void)message;                                                                                                \
         (void)wParam;                                                                                                 \
         (void)lParam;                                                                                                 \
         (void)pResult;                                                                                                \
         __VA_ARGS__                                                                                                   \
     }},

CDC* AfxDCFromHandle(HDC hDC);
CWnd* AfxWndFromHandle(HWND hWnd);
#define VX_POINT_LPARAM CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))

// Window messages.
#define ON_WM_CREATE()                                                                                                 \
    VX_MSG_ENTRY(WM_CREATE, 0, 0, 0, *pResult = pThis->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)); return TRUE;)
#define ON_WM_DESTROY() VX_MSG_ENTRY(WM_DESTROY, 0, 0, 0, pThis->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() VX_MSG_ENTRY(WM_NCDESTROY, 0, 0, 0, pThis->OnNcDestroy(); return TRUE;)
#define ON_WM_CLOSE() VX_MSG_ENTRY(WM_CLOSE, 0, 0, 0, pThis->OnClose(); return TRUE;)
#define ON_WM_PAINT() VX_MSG_ENTRY(WM_PAINT, 0, 0, 0, pThis->OnPaint(); return TRUE;)
#define ON_WM_NCPAINT() VX_MSG_ENTRY(WM_NCPAINT, 0, 0, 0, pThis->OnNcPaint(); return TRUE;)
#define ON_WM_ERASEBKGND()                                                                                             \
    VX_MSG_ENTRY(WM_ERASEBKGND, 0, 0, 0,                                                                               \
                 *pResult = pThis->OnEraseBkgnd(AfxDCFromHandle(reinterpret_cast<HDC>(wParam)));                       \
                 return TRUE;)
#define ON_WM_TIMER() VX_MSG_ENTRY(WM_TIMER, 0, 0, 0, pThis->OnTimer(static_cast<UINT_PTR>(wParam)); return TRUE;)
#define ON_WM_SIZE()                                                                                                   \
    VX_MSG_ENTRY(WM_SIZE, 0, 0, 0,                                                                                     \
                 pThis->OnSize(static_cast<UINT>(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));                 \
                 return TRUE;)
#define ON_WM_MOVE()                                                                                                   \
    VX_MSG_ENTRY(WM_MOVE, 0, 0, 0, pThis->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return TRUE;)
#define ON_WM_SHOWWINDOW()                                                                                             \
    VX_MSG_ENTRY(WM_SHOWWINDOW, 0, 0, 0, pThis->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));    \
                 return TRUE;)
#define ON_WM_ACTIVATE()                                                                                               \
    VX_MSG_ENTRY(                                                                                                      \
        WM_ACTIVATE, 0, 0, 0,                                                                                          \
        pThis->OnActivate(LOWORD(wParam), AfxWndFromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam) != 0);      \
        return TRUE;)
#define ON_WM_NCACTIVATE()                                                                                             \
    VX_MSG_ENTRY(WM_NCACTIVATE, 0, 0, 0, *pResult = pThis->OnNcActivate(static_cast<BOOL>(wParam)); return TRUE;)
#define ON_WM_SETFOCUS()                                                                                               \
    VX_MSG_ENTRY(WM_SETFOCUS, 0, 0, 0, pThis->OnSetFocus(AfxWndFromHandle(reinterpret_cast<HWND>(wParam)));            \
                 return TRUE;)
#define ON_WM_KILLFOCUS()                                                                                              \
    VX_MSG_ENTRY(WM_KILLFOCUS, 0, 0, 0, pThis->OnKillFocus(AfxWndFromHandle(reinterpret_cast<HWND>(wParam)));          \
                 return TRUE;)
#define ON_WM_ENABLE() VX_MSG_ENTRY(WM_ENABLE, 0, 0, 0, pThis->OnEnable(static_cast<BOOL>(wParam)); return TRUE;)
#define ON_WM_LBUTTONDOWN()                                                                                            \
    VX_MSG_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, pThis->OnLButtonDown(static_cast<UINT>(wParam), VX_POINT_LPARAM);            \
                 return TRUE;)
#define ON_WM_LBUTTONUP()                                                                                              \
    VX_MSG_ENTRY(WM_LBUTTONUP, 0, 0, 0, pThis->OnLButtonUp(static_cast<UINT>(wParam), VX_POINT_LPARAM); return TRUE;)
#define ON_WM_LBUTTONDBLCLK()                                                                                          \
    VX_MSG_ENTRY(WM_LBUTTONDBLCLK, 0, 0, 0, pThis->OnLButtonDblClk(static_cast<UINT>(wParam), VX_POINT_LPARAM);        \
                 return TRUE;)
#define ON_WM_RBUTTONDOWN()                                                                                            \
    VX_MSG_ENTRY(WM_RBUTTONDOWN, 0, 0, 0, pThis->OnRButtonDown(static_cast<UINT>(wParam), VX_POINT_LPARAM);            \
                 return TRUE;)
#define ON_WM_RBUTTONUP()                                                                                              \
    VX_MSG_ENTRY(WM_RBUTTONUP, 0, 0, 0, pThis->OnRButtonUp(static_cast<UINT>(wParam), VX_POINT_LPARAM); return TRUE;)
#define ON_WM_MOUSEMOVE()                                                                                              \
    VX_MSG_ENTRY(WM_MOUSEMOVE, 0, 0, 0, pThis->OnMouseMove(static_cast<UINT>(wParam), VX_POINT_LPARAM); return TRUE;)
#define ON_WM_MOUSEWHEEL()                                                                                             \
    VX_MSG_ENTRY(WM_MOUSEWHEEL, 0, 0, 0,                                                                               \
                 *pResult = pThis->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), VX_POINT_LPARAM);  \
                 return TRUE;)
#define ON_WM_MOUSELEAVE() VX_MSG_ENTRY(WM_MOUSELEAVE, 0, 0, 0, pThis->OnMouseLeave(); return TRUE;)
#define ON_WM_MOUSEHOVER()                                                                                             \
    VX_MSG_ENTRY(WM_MOUSEHOVER, 0, 0, 0, pThis->OnMouseHover(static_cast<UINT>(wParam), VX_POINT_LPARAM); return TRUE;)
#define ON_WM_NCHITTEST()                                                                                              \
    VX_MSG_ENTRY(WM_NCHITTEST, 0, 0, 0, *pResult = pThis->OnNcHitTest(VX_POINT_LPARAM); return TRUE;)
#define ON_WM_NCMOUSEMOVE()                                                                                            \
    VX_MSG_ENTRY(WM_NCMOUSEMOVE, 0, 0, 0, pThis->OnNcMouseMove(static_cast<UINT>(wParam), VX_POINT_LPARAM);            \
                 return TRUE;)
#define ON_WM_NCLBUTTONDOWN()                                                                                          \
    VX_MSG_ENTRY(WM_NCLBUTTONDOWN, 0, 0, 0, pThis->OnNcLButtonDown(static_cast<UINT>(wParam), VX_POINT_LPARAM);        \
                 return TRUE;)
#define ON_WM_NCLBUTTONUP()                                                                                            \
    VX_MSG_ENTRY(WM_NCLBUTTONUP, 0, 0, 0, pThis->OnNcLButtonUp(static_cast<UINT>(wParam), VX_POINT_LPARAM);            \
                 return TRUE;)
#define ON_WM_NCLBUTTONDBLCLK()                                                                                        \
    VX_MSG_ENTRY(WM_NCLBUTTONDBLCLK, 0, 0, 0, pThis->OnNcLButtonDblClk(static_cast<UINT>(wParam), VX_POINT_LPARAM);    \
                 return TRUE;)
#define ON_WM_KEYDOWN()                                                                                                \
    VX_MSG_ENTRY(WM_KEYDOWN, 0, 0, 0, pThis->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));     \
                 return TRUE;)
#define ON_WM_KEYUP()                                                                                                  \
    VX_MSG_ENTRY(WM_KEYUP, 0, 0, 0, pThis->OnKeyUp(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));         \
                 return TRUE;)
#define ON_WM_CHAR()                                                                                                   \
    VX_MSG_ENTRY(WM_CHAR, 0, 0, 0, pThis->OnChar(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));           \
                 return TRUE;)
#define ON_WM_SYSCOMMAND()                                                                                             \
    VX_MSG_ENTRY(WM_SYSCOMMAND, 0, 0, 0, pThis->OnSysCommand(static_cast<UINT>(wParam), lParam); return TRUE;)
#define ON_WM_CTLCOLOR()                                                                                               \
    VX_MSG_ENTRY(WM_CTLCOLOR, 0, 0, 0,                                                                                 \
                 *pResult = reinterpret_cast<LRESULT>(pThis->OnCtlColor(                                               \
                     AfxDCFromHandle(reinterpret_cast<HDC>(wParam)), AfxWndFromHandle(reinterpret_cast<HWND>(lParam)), \
                     message - WM_CTLCOLORMSGBOX));                                                                    \
                 return TRUE;)
#define ON_WM_DRAWITEM()                                                                                               \
    VX_MSG_ENTRY(WM_DRAWITEM, 0, 0, 0,                                                                                 \
                 pThis->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));              \
                 *pResult = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM()                                                                                            \
    VX_MSG_ENTRY(WM_MEASUREITEM, 0, 0, 0,                                                                              \
                 pThis->OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));        \
                 *pResult = TRUE; return TRUE;)
#define ON_WM_VSCROLL()                                                                                                \
    VX_MSG_ENTRY(WM_VSCROLL, 0, 0, 0,                                                                                  \
                 pThis->OnVScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)),                                  \
                                  reinterpret_cast<CScrollBar*>(AfxWndFromHandle(reinterpret_cast<HWND>(lParam))));    \
                 return TRUE;)
#define ON_WM_HSCROLL()                                                                                                \
    VX_MSG_ENTRY(WM_HSCROLL, 0, 0, 0,                                                                                  \
                 pThis->OnHScroll(LOWORD(wParam), static_cast<short>(HIWORD(wParam)),                                  \
                                  reinterpret_cast<CScrollBar*>(AfxWndFromHandle(reinterpret_cast<HWND>(lParam))));    \
                 return TRUE;)
#define ON_WM_DEVICECHANGE()                                                                                           \
    VX_MSG_ENTRY(WM_DEVICECHANGE, 0, 0, 0,                                                                             \
                 *pResult = pThis->OnDeviceChange(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));          \
                 return TRUE;)
#define ON_WM_CAPTURECHANGED()                                                                                         \
    VX_MSG_ENTRY(WM_CAPTURECHANGED, 0, 0, 0,                                                                           \
                 pThis->OnCaptureChanged(AfxWndFromHandle(reinterpret_cast<HWND>(lParam)));                            \
                 return TRUE;)
#define ON_WM_SETCURSOR()                                                                                              \
    VX_MSG_ENTRY(WM_SETCURSOR, 0, 0, 0,                                                                                \
                 *pResult = pThis->OnSetCursor(AfxWndFromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam),       \
                                               HIWORD(lParam));                                                        \
                 return TRUE;)
#define ON_WM_GETDLGCODE() VX_MSG_ENTRY(WM_GETDLGCODE, 0, 0, 0, *pResult = pThis->OnGetDlgCode(); return TRUE;)
#define ON_WM_QUERYDRAGICON()                                                                                          \
    VX_MSG_ENTRY(WM_QUERYDRAGICON, 0, 0, 0, *pResult = reinterpret_cast<LRESULT>(pThis->OnQueryDragIcon());            \
                 return TRUE;)
// Any message: LRESULT memberFxn(WPARAM, LPARAM).
#define ON_MESSAGE(msg, memberFxn) VX_MSG_ENTRY(msg, 0, 0, 0, *pResult = pThis->memberFxn(wParam, lParam); return TRUE;)

// Commands and control notifications (WM_COMMAND): void memberFxn().
#define ON_COMMAND(id, memberFxn) VX_MSG_ENTRY(WM_COMMAND, 0, id, id, pThis->memberFxn(); return TRUE;)
#define ON_COMMAND_RANGE(id, idLast, memberFxn)                                                                        \
    VX_MSG_ENTRY(WM_COMMAND, 0, id, idLast, pThis->memberFxn(LOWORD(wParam)); return TRUE;)
#define ON_CONTROL(code, id, memberFxn) VX_MSG_ENTRY(WM_COMMAND, code, id, id, pThis->memberFxn(); return TRUE;)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
// Notifications (WM_NOTIFY): void memberFxn(NMHDR*, LRESULT*).
#define ON_NOTIFY(code, id, memberFxn)                                                                                 \
    VX_MSG_ENTRY(WM_NOTIFY, code, id, id, pThis->memberFxn(reinterpret_cast<NMHDR*>(lParam), pResult); return TRUE;)
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                                                   \
    VX_MSG_ENTRY(WM_NOTIFY, code, id, idLast,                                                                          \
                 pThis->memberFxn(static_cast<UINT>(reinterpret_cast<NMHDR*>(lParam)->idFrom),                         \
                                  reinterpret_cast<NMHDR*>(lParam), pResult);                                          \
                 return TRUE;)
// Reflected to the control that sent them: void memberFxn() / void memberFxn(NMHDR*, LRESULT*);
// the _EX forms return BOOL, FALSE letting the parent handle the message too.
#define ON_CONTROL_REFLECT(code, memberFxn)                                                                            \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, pThis->memberFxn(); return TRUE;)
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                                                                         \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_COMMAND, code, 0, 0, return pThis->memberFxn();)
#define ON_CBN_SELCHANGE_REFLECT(memberFxn) ON_CONTROL_REFLECT(CBN_SELCHANGE, memberFxn)
#define ON_BN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(BN_CLICKED, memberFxn)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                                             \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0, pThis->memberFxn(reinterpret_cast<NMHDR*>(lParam), pResult); \
                 return TRUE;)
#define ON_NOTIFY_REFLECT_EX(code, memberFxn)                                                                          \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_NOTIFY, code, 0, 0,                                                              \
                 return pThis->memberFxn(reinterpret_cast<NMHDR*>(lParam), pResult);)
// HBRUSH CtlColor(CDC*, UINT nCtlColor): the control chooses its own colours; a null brush
// lets the parent's answer stand.
#define ON_WM_CTLCOLOR_REFLECT()                                                                                       \
    VX_MSG_ENTRY(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                                                               \
                 HBRUSH hbr =                                                                                          \
                     pThis->CtlColor(AfxDCFromHandle(reinterpret_cast<HDC>(wParam)), message - WM_CTLCOLORMSGBOX);     \
                 if (!hbr) return FALSE; *pResult = reinterpret_cast<LRESULT>(hbr); return TRUE;)

class CCmdTarget : public CObject {
public:
    static const CRuntimeClass* GetThisClass();
    const CRuntimeClass* GetRuntimeClass() const override;

    // Runs the first entry of the map chain that matches (nMessage, nCode, nID); FALSE when none
    // matched or the matching entry declined.
    BOOL DispatchMapEntry(UINT nMessage, UINT nCode, UINT nID, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT* pResult);
    // Commands (nCode a notification code, 0 for menu-style commands) reaching this target.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// --- Window calls -----------------------------------------------------------------------------------
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_NORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_MAXIMIZE = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};
enum : UINT {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOREDRAW = 0x0008,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
    SWP_NOOWNERZORDER = 0x0200,
};
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
enum : UINT {
    GW_HWNDFIRST = 0,
    GW_HWNDLAST = 1,
    GW_HWNDNEXT = 2,
    GW_HWNDPREV = 3,
    GW_OWNER = 4,
    GW_CHILD = 5,
};
enum : int {
    GWL_STYLE = -16,
    GWL_EXSTYLE = -20,
    GWL_ID = -12,
    GWLP_USERDATA = -21,
};
enum : UINT {
    RDW_INVALIDATE = 0x0001,
    RDW_INTERNALPAINT = 0x0002,
    RDW_ERASE = 0x0004,
    RDW_VALIDATE = 0x0008,
    RDW_NOERASE = 0x0020,
    RDW_NOCHILDREN = 0x0040,
    RDW_ALLCHILDREN = 0x0080,
    RDW_UPDATENOW = 0x0100,
    RDW_ERASENOW = 0x0200,
    RDW_FRAME = 0x0400,
    RDW_NOFRAME = 0x0800,
};
// GetSystemMetrics. The layer's own values: SM_CYCAPTION 23, SM_CXSIZE/SM_CYSIZE 22 (caption
// buttons), SM_CXDLGFRAME 3, SM_CXFRAME 4, SM_CXBORDER 1, SM_CXEDGE 2, scroll bars 17; the
// screen is the primary screen of the display (800 x 600 under the offscreen platform).
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CYVSCROLL = 20,
    SM_CXHSCROLL = 21,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXSIZE = 30,
    SM_CYSIZE = 31,
    SM_CXFRAME = 32,
    SM_CYFRAME = 33,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
    SM_CXFULLSCREEN = 16,
    SM_CYFULLSCREEN = 17,
};
int GetSystemMetrics(int nIndex);

// Class names of the layer's controls (the second argument of CreateWindowEx).
#define WC_DIALOG u"#32770"
#define WC_BUTTON u"Button"
#define WC_STATIC u"Static"
#define WC_EDIT u"Edit"
#define WC_COMBOBOX u"ComboBox"
#define WC_TABCONTROL u"SysTabControl32"

BOOL IsWindow(HWND hWnd);
// hWnd null: a message to the user-interface thread's own queue (only WM_QUIT means anything).
BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A posted message whose window is gone before it is dispatched (or that AfxWinTerm drops) is
// handed to the procedure registered for its message number, so the poster's heap payload is
// freed; a message without one is dropped as it is. nullptr removes the procedure.
typedef void (*DROPPEDMSGPROC)(UINT Msg, WPARAM wParam, LPARAM lParam);
void SetDroppedMessageProc(UINT Msg, DROPPEDMSGPROC proc);
LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The default handling of the window's class.
LRESULT DefWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A window without a C++ object of the caller's (the layer gives it one of its class).
HWND CreateWindowEx(DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                    int nHeight, HWND hWndParent, HMENU hMenu, LPVOID lpParam);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int nCmdShow);
BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags);
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsWindowEnabled(HWND hWnd);
// Returns TRUE when the window was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
BOOL IsChild(HWND hWndParent, HWND hWnd);
HWND GetParent(HWND hWnd);
HWND GetWindow(HWND hWnd, UINT uCmd);
HWND GetTopLevelWindow(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
HWND GetDesktopWindow();
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hWnd);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hWnd);
BOOL BringWindowToTop(HWND hWnd);
// The window that was active last among those the given window owns (itself when none).
HWND GetLastActivePopup(HWND hWnd);
HWND SetCapture(HWND hWnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL SetWindowText(HWND hWnd, LPCTSTR lpString);
int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount);
int GetWindowTextLength(HWND hWnd);
LONG_PTR GetWindowLongPtr(HWND hWnd, int nIndex);
LONG_PTR SetWindowLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
inline LONG GetWindowLong(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtr(hWnd, nIndex)); }
inline LONG SetWindowLong(HWND hWnd, int nIndex, LONG v)
{
    return static_cast<LONG>(SetWindowLongPtr(hWnd, nIndex, v));
}
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
BOOL UpdateWindow(HWND hWnd);
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
struct PAINTSTRUCT;
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
BOOL GetCursorPos(LPPOINT lpPoint);
// VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_RBUTTON: high bit set while held.
SHORT GetKeyState(int nVirtKey);
SHORT GetAsyncKeyState(int vKey);
// Finds a top-level window by caption (exactly) and class name (nullptr: any): this process's
// windows first, then the windows other processes of the same user have published (see
// xprocess.h). Hidden windows are found too.
HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName);

// --- CWnd ------------------------------------------------------------------------------------------
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    // The C++ object of a window: the one attached to it, or one the layer keeps for it.
    static CWnd* FromHandle(HWND hWnd);
    // The attached object only (nullptr when the window has none of the caller's).
    static CWnd* FromHandlePermanent(HWND hWnd);
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Creation. lpszClassName nullptr or "" makes a plain window of the layer.
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                          int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    virtual void PostNcDestroy();
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    // Makes this object the window's object (the window's class stays its default handling).
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();

    // Messages.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // FALSE at once when the object has no window (any more).
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message being handled now.
    LRESULT Default();
    static const MSG* GetCurrentMessage();
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // Offers the message being handled to hWndChild's object; TRUE when the child handled it.
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void DoDataExchange(CDataExchange* pDX);
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Geometry.
    void GetWindowRect(LPRECT lpRect) const;
    void GetClientRect(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const;
    void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    // Centres on the owner (or pAlternateOwner), or on the screen for a window without one.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    void BringWindowToTop();

    // State.
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    static CWnd* GetActiveWindow();
    CWnd* SetActiveWindow();
    static CWnd* GetForegroundWindow();
    BOOL SetForegroundWindow();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int nID);
    CWnd* GetDlgItem(int nID) const;
    CWnd* GetParent() const;
    CWnd* SetParent(CWnd* pWndNewParent);
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetWindow(UINT nCmd) const;
    CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const;
    CWnd* GetLastActivePopup() const;
    static CWnd* GetDesktopWindow();
    BOOL IsChild(const CWnd* pWnd) const;

    // Text.
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);
    int GetDlgItemText(int nID, CString& rString) const;
    void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
    UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
    void CheckDlgButton(int nIDButton, UINT nCheck);
    UINT IsDlgButtonChecked(int nIDButton) const;

    // Fonts: the font a window draws its text with (WM_SETFONT / WM_GETFONT).
    void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
    CFont* GetFont() const;

    // Painting.
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void ValidateRect(LPCRECT lpRect);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn* prgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    BOOL GetUpdateRect(LPRECT lpRect, BOOL bErase = FALSE);
    // A client device context (release it with ReleaseDC).
    CDC* GetDC();
    // A device context over the whole window, non-client part included.
    CDC* GetWindowDC();
    int ReleaseDC(CDC* pDC);
    CDC* BeginPaint(LPPAINTSTRUCT lpPaint);
    void EndPaint(LPPAINTSTRUCT lpPaint);

    // Timers.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Icons (shown as the window's icon; kept for GetIcon).
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;

    // A message box owned by this window.
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = 0);

    // Default message handlers: each runs the window's default handling (Default()).
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg void OnNcPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg BOOL OnNcActivate(BOOL bActive);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnEnable(BOOL bEnable);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT nFlags, CPoint point);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonUp(UINT nHitTest, CPoint point);
    afx_msg void OnNcLButtonDblClk(UINT nHitTest, CPoint point);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg UINT OnGetDlgCode();
    afx_msg HCURSOR OnQueryDragIcon();

    DECLARE_MESSAGE_MAP()

private:
    // OnWndMsg's WM_COMMAND and WM_NOTIFY: the virtual handlers, in the map's result convention.
    BOOL OnCommandMsg(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    BOOL OnNotifyMsg(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    friend struct CWndAccess;
    BOOL m_bLayerOwned = FALSE;  // made by FromHandle for a window without an object of its own
};
