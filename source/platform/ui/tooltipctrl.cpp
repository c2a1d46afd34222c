// Tooltips: the emulated "tooltips_class32" class and CToolTipCtrl.
#include "platform/ui/tooltipctrl.h"

#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/gdiobject_qt_p.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Timer ids set on the tip window itself; OnTimer tells the two delays apart by them, and Hide
// kills both whatever state the tip is in.
constexpr UINT_PTR kInitialTimer = 1;
constexpr UINT_PTR kAutoPopTimer = 2;
// The system's defaults: the double-click time, ten times it, a fifth of it.
constexpr int kDefaultInitial = 500;
constexpr int kDefaultAutoPop = 5000;
constexpr int kDefaultReshow = 100;
// Pixels between the screen point where the mouse entered the tool (m_anchor) and the top of the
// tip.
constexpr int kTipBelowCursor = 20;

// One tool as TTM_ADDTOOL received it; the text is an owned copy, so the caller's buffer only has
// to live through the SendMessage.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    CRect rect;
    CString text;
};

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
// WM_NCMOUSEMOVE to WM_NCMBUTTONDBLCLK.
bool IsNonClientMouse(UINT m) { return m >= WM_NCMOUSEMOVE && m <= 0x00A9; }
// The non-client form of WM_MOUSELEAVE; Relay hides the tip on it just as on WM_MOUSELEAVE.
constexpr UINT kNcMouseLeave = 0x02A2;

// State and window procedure of one tooltip window; every CToolTipCtrl call reaches DefProc as a
// message sent to the tip.
class TipState : public CControlState {
public:
    LRESULT DefProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
            case TTM_ADDTOOL: return AddTool(reinterpret_cast<const TOOLINFO*>(lParam));
            case TTM_DELTOOL: return DelTool(h, reinterpret_cast<const TOOLINFO*>(lParam));
            // Only the rectangle changes; for a TTF_IDISHWND tool ToolAt ignores it and uses the
            // window's client area.
            case TTM_NEWTOOLRECT:
                if (Tool* t = FindTool(reinterpret_cast<const TOOLINFO*>(lParam)))
                    t->rect = reinterpret_cast<const TOOLINFO*>(lParam)->rect;
                return 0;
            case TTM_UPDATETIPTEXT: return UpdateText(h, reinterpret_cast<const TOOLINFO*>(lParam));
            case TTM_GETTEXT: {
                auto* ti = reinterpret_cast<TOOLINFO*>(lParam);
                if (const Tool* t = FindTool(ti))
                    CopyTextOut(t->text, ti->lpszText, wParam ? static_cast<int>(wParam) : 80);
                return 0;
            }
            case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(m_tools.size());
            // Only the low word of lParam counts, read as signed: SetDelayTime's -1 travels as
            // 0xFFFF and becomes -1 again here, which restores the default.
            case TTM_SETDELAYTIME: SetDelay(static_cast<DWORD>(wParam), static_cast<short>(LOWORD(lParam))); return 0;
            case TTM_GETDELAYTIME:
                // Any other wParam, TTDT_AUTOMATIC included, returns the reshow delay.
                return wParam == TTDT_INITIAL ? m_initial : wParam == TTDT_AUTOPOP ? m_autoPop : m_reshow;
            case TTM_RELAYEVENT: Relay(h, reinterpret_cast<const MSG*>(lParam)); return 0;
            // While inactive, Relay ignores every message, but the tools stay registered.
            case TTM_ACTIVATE:
                m_active = wParam != 0;
                if (!m_active)
                    Hide(h);
                return 0;
            case TTM_POP: Hide(h); return 0;
            case WM_TIMER: OnTimer(h, static_cast<UINT_PTR>(wParam)); return 0;
            // The tip reports itself transparent to hit tests.
            case WM_NCHITTEST: return HTTRANSPARENT;
            // Paint fills the whole client area, so nothing is lost by skipping the erase.
            case WM_ERASEBKGND: return TRUE;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                // EndPaint is reached even when BeginPaint yields no DC.
                if (HDC hdc = ::BeginPaint(h, &ps))
                    Paint(h, CDC::FromHandle(hdc));
                ::EndPaint(h, &ps);
                return 0;
            }
            default: return DefWindowProcBase(h, message, wParam, lParam);
        }
    }

private:
    // A tool is identified by its window and id alone; flags and rect play no part, so AddTool
    // refuses a second tool with the same pair.
    static bool SameTool(const Tool& t, const TOOLINFO* ti) { return t.hwnd == ti->hwnd && t.id == ti->uId; }

    Tool* FindTool(const TOOLINFO* ti)
    {
        if (!ti)
            return nullptr;
        for (Tool& t : m_tools)
            if (SameTool(t, ti))
                return &t;
        return nullptr;
    }

    // Returns FALSE for a null TOOLINFO or a pair already present. Tools keep insertion order, and
    // ToolAt takes the first match, so where tools overlap the earlier one wins.
    LRESULT AddTool(const TOOLINFO* ti)
    {
        if (!ti || FindTool(ti))
            return FALSE;
        Tool t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        t.text = ti->lpszText ? CString(ti->lpszText) : CString();
        m_tools.push_back(t);
        return TRUE;
    }

    LRESULT DelTool(HWND h, const TOOLINFO* ti)
    {
        for (size_t i = 0; i < m_tools.size(); ++i) {
            if (!SameTool(m_tools[i], ti))
                continue;
            // Hide runs first because it resets m_current, which must still name the tool being
            // removed.
            if (m_current == static_cast<int>(i))
                Hide(h);
            m_tools.erase(m_tools.begin() + static_cast<std::ptrdiff_t>(i));
            // Erasing shifts later tools down one index, so m_current is cleared even when another
            // tool was removed; an armed initial delay then ends without a tip.
            m_current = -1;
            return TRUE;
        }
        return FALSE;
    }

    LRESULT UpdateText(HWND h, const TOOLINFO* ti)
    {
        Tool* t = FindTool(ti);
        if (!t)
            return 0;
        t->text = ti->lpszText ? CString(ti->lpszText) : CString();
        // When the changed tool is the one on show, ShowTip re-measures and resizes the tip for
        // the new text and restarts the auto-pop delay.
        if (m_shown && m_current >= 0 && &m_tools[static_cast<size_t>(m_current)] == t)
            ShowTip(h);
        return 0;
    }

    // A negative time restores the default. TTDT_AUTOMATIC derives the other two from the initial
    // delay: 500 gives an auto-pop of 5000 and a reshow of 100.
    void SetDelay(DWORD which, int time)
    {
        switch (which) {
            case TTDT_AUTOMATIC:
                m_initial = time < 0 ? kDefaultInitial : time;
                m_autoPop = m_initial * 10;
                m_reshow = m_initial / 5;
                break;
            case TTDT_INITIAL: m_initial = time < 0 ? kDefaultInitial : time; break;
            case TTDT_AUTOPOP: m_autoPop = time < 0 ? kDefaultAutoPop : time; break;
            case TTDT_RESHOW: m_reshow = time < 0 ? kDefaultReshow : time; break;
            default: break;
        }
    }

    // The screen point of a relayed mouse message.
    static bool ScreenPointOf(const MSG* m, CPoint& pt)
    {
        // Non-client mouse messages already carry screen coordinates; client ones are converted
        // from m->hwnd's client area; any other message is refused.
        pt = CPoint(GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam));
        if (IsNonClientMouse(m->message))
            return true;
        if (!IsMouseMessage(m->message))
            return false;
        ::ClientToScreen(m->hwnd, &pt);
        return true;
    }

    // Gives the index of the first tool whose window is the one the mouse is over and whose area
    // holds the point, or -1. A window tool uses its current client rectangle, so it follows
    // resizes; a rectangle tool uses its stored rectangle in its window's client coordinates.
    int ToolAt(HWND over, CPoint screen) const
    {
        for (size_t i = 0; i < m_tools.size(); ++i) {
            const Tool& t = m_tools[i];
            const HWND hwnd = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
            // IsWindow skips tools whose window has been destroyed.
            if (hwnd != over || !::IsWindow(hwnd))
                continue;
            CRect rc = t.rect;
            if (t.flags & TTF_IDISHWND)
                ::GetClientRect(hwnd, &rc);
            CPoint pt = screen;
            ::ScreenToClient(hwnd, &pt);
            if (rc.PtInRect(pt))
                return static_cast<int>(i);
        }
        return -1;
    }

    void Relay(HWND h, const MSG* m)
    {
        if (!m || !m_active)
            return;
        // Any other button or leave message hides the tip at once; non-mouse messages are ignored.
        if (m->message != WM_MOUSEMOVE && m->message != WM_NCMOUSEMOVE) {
            if (IsMouseMessage(m->message) || IsNonClientMouse(m->message) || m->message == WM_MOUSELEAVE ||
                m->message == kNcMouseLeave)
                Hide(h);
            return;
        }
        CPoint screen;
        if (!ScreenPointOf(m, screen))
            return;
        const int tool = ToolAt(m->hwnd, screen);
        // A second move inside the same tool returns here, so the initial delay is not restarted,
        // and moves over no tool do nothing. After an auto-pop, Hide has set m_current to -1, so
        // the next move over that same tool counts as new and arms the delay again.
        if (tool == m_current && (m_shown || tool < 0 || m_waiting))
            return;
        // Moving to another tool, or off every tool, first hides the tip and cancels both timers.
        Hide(h);
        m_current = tool;
        // The tip is placed relative to the move that entered the tool; later moves inside it do
        // not shift it.
        m_anchor = screen;
        if (tool >= 0) {
            m_waiting = true;
            ::SetTimer(h, kInitialTimer, static_cast<UINT>(m_initial), nullptr);
        }
    }

    // Both timers are one-shot: each is killed as soon as it fires. The initial delay shows the
    // tip only if a tool is still current; the auto-pop delay hides it.
    void OnTimer(HWND h, UINT_PTR id)
    {
        ::KillTimer(h, id);
        if (id == kInitialTimer) {
            m_waiting = false;
            if (m_current >= 0)
                ShowTip(h);
        } else if (id == kAutoPopTimer) {
            Hide(h);
        }
    }

    void ShowTip(HWND h)
    {
        // m_current must index a live tool; both callers check that it is not negative first.
        const Tool& t = m_tools[static_cast<size_t>(m_current)];
        ::SetWindowText(h, t.text);
        // The text is measured on a memory DC with the same font that Paint uses, so the window
        // fits what Paint draws.
        HDC mem = ::CreateCompatibleDC(nullptr);
        CDC* dc = CDC::FromHandle(mem);
        CFont* old = dc->SelectObject(CFont::FromHandle(DefaultGuiFont()));
        CRect rc(0, 0, 400, 0);
        dc->DrawText(t.text, rc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        dc->SelectObject(old);
        ::DeleteDC(mem);
        // Adds 4 px of padding on each side and 2 px above and below: text measuring 60 by 13
        // gives a 68 by 17 window.
        const int cx = rc.Width() + 8, cy = rc.Height() + 4;
        ::SetWindowPos(h, nullptr, m_anchor.x, m_anchor.y + kTipBelowCursor, cx, cy,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        ::InvalidateRect(h, nullptr, TRUE);
        m_shown = true;
        ::SetTimer(h, kAutoPopTimer, static_cast<UINT>(m_autoPop), nullptr);
    }

    // Does the same whether a tip is shown, only pending or absent; ShowWindow is called only when
    // it was shown.
    void Hide(HWND h)
    {
        ::KillTimer(h, kInitialTimer);
        ::KillTimer(h, kAutoPopTimer);
        m_waiting = false;
        if (m_shown) {
            m_shown = false;
            ::ShowWindow(h, SW_HIDE);
        }
        m_current = -1;
    }

    void Paint(HWND h, CDC* dc)
    {
        CRect rc;
        ::GetClientRect(h, &rc);
        dc->FillSolidRect(rc, GetSysColor(COLOR_INFOBK));
        CBrush frame(GetSysColor(COLOR_INFOTEXT));
        dc->FrameRect(rc, &frame);
        CFont* old = dc->SelectObject(CFont::FromHandle(DefaultGuiFont()));
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(GetSysColor(COLOR_INFOTEXT));
        CString text;
        // Paint draws the window text that ShowTip set, not the tool's text, so it does not depend
        // on m_tools.
        CWnd::FromHandle(h)->GetWindowText(text);
        dc->DrawText(text, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        dc->SelectObject(old);
    }

    // m_current is an index into m_tools or -1; m_waiting holds between arming the initial delay
    // and its timer firing; m_shown holds while the tip is visible.
    std::vector<Tool> m_tools;
    int m_initial = kDefaultInitial;
    int m_autoPop = kDefaultAutoPop;
    int m_reshow = kDefaultReshow;
    bool m_active = true;
    bool m_shown = false;
    bool m_waiting = false;
    int m_current = -1;
    CPoint m_anchor;
};

}  // namespace

// dblClicks false makes widget.cpp's MouseMessage deliver the second press of a double-click as a
// plain button-down message to tip windows.
void RegisterToolTipClass()
{
    WindowClassInfo info;
    info.makeState = [] { return std::make_unique<TipState>(); };
    info.makeObject = [] { return new CToolTipCtrl; };
    info.dblClicks = false;
    RegisterWindowClass(TOOLTIPS_CLASS, info);
}

}  // namespace vx

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

namespace {

// An id of 0 means a window tool: TTF_IDISHWND, with the window's handle as the id. Any other id
// gives a rectangle tool with no flags.
TOOLINFO ToolOf(CWnd* pWnd, UINT_PTR nIDTool)
{
    TOOLINFO ti;
    ti.hwnd = pWnd ? pWnd->GetSafeHwnd() : nullptr;
    ti.uId = nIDTool;
    if (nIDTool == 0) {
        ti.uFlags = TTF_IDISHWND;
        ti.uId = reinterpret_cast<UINT_PTR>(ti.hwnd);
    }
    return ti;
}

}  // namespace

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle)
{
    // The tip is a pop-up owned by the parent's top-level window, not a child; it stays zero-sized
    // until ShowTip sizes it.
    const HWND hOwner = pParentWnd ? vx::TopLevelOf(pParentWnd->GetSafeHwnd()) : nullptr;
    return CreateEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | dwStyle, 0, 0, 0, 0, hOwner, nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCTSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool)
{
    // A rectangle tool added with id 0 is stored with id 1, so later calls for it must pass 1.
    TOOLINFO ti = ToolOf(pWnd, lpRectTool ? (nIDTool ? nIDTool : 1) : nIDTool);
    if (lpRectTool) {
        ti.uFlags &= ~TTF_IDISHWND;
        ti.rect = *lpRectTool;
    }
    // The local CString outlives the synchronous SendMessage, and AddTool in TipState copies the
    // text.
    CString text = lpszText ? CString(lpszText) : CString();
    ti.lpszText = const_cast<LPTSTR>(text.GetString());
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool)
{
    TOOLINFO ti = ToolOf(pWnd, nIDTool);
    SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* pWnd, UINT_PTR nIDTool, LPCRECT lpRect)
{
    TOOLINFO ti = ToolOf(pWnd, nIDTool);
    if (lpRect)
        ti.rect = *lpRect;
    SendMessage(TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool)
{
    TOOLINFO ti = ToolOf(pWnd, nIDTool);
    CString text = lpszText ? CString(lpszText) : CString();
    ti.lpszText = const_cast<LPTSTR>(text.GetString());
    SendMessage(TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const
{
    TOOLINFO ti = ToolOf(pWnd, nIDTool);
    // The buffer is zeroed so that str comes back empty when the tool is not found and nothing is
    // written into it.
    TCHAR buffer[1024] = {};
    ti.lpszText = buffer;
    ::SendMessage(m_hWnd, TTM_GETTEXT, 1024, reinterpret_cast<LPARAM>(&ti));
    str = buffer;
}

int CToolTipCtrl::GetToolCount() const { return static_cast<int>(::SendMessage(m_hWnd, TTM_GETTOOLCOUNT, 0, 0)); }
void CToolTipCtrl::SetDelayTime(DWORD dwDuration, int iTime)
{
    // iTime is cut to 16 bits; -1 survives as 0xFFFF and restores the default.
    SendMessage(TTM_SETDELAYTIME, dwDuration, MAKELPARAM(static_cast<WORD>(iTime), 0));
}
int CToolTipCtrl::GetDelayTime(DWORD dwDuration) const
{
    return static_cast<int>(::SendMessage(m_hWnd, TTM_GETDELAYTIME, dwDuration, 0));
}
void CToolTipCtrl::RelayEvent(LPMSG lpMsg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg)); }
void CToolTipCtrl::Activate(BOOL bActivate) { SendMessage(TTM_ACTIVATE, bActivate, 0); }
void CToolTipCtrl::Pop() { SendMessage(TTM_POP, 0, 0); }
