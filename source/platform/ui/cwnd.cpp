// The C++ window object: CCmdTarget's message maps and CWnd's members over the window calls.
#include "platform/ui/window.h"

#include <QWidget>

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

using namespace vx;

namespace {

// OnCmdMsg's extra arguments when a command or notification comes through the message map.
struct ExtraArgs {
    // The message whose map entries OnCmdMsg searches; it is both the lookup key and the message
    // handed to the handler.
    UINT message;
    WPARAM wp;
    LPARAM lp;
    // Where the handler writes its answer; OnCommand points it at a local value that it never
    // returns.
    LRESULT* result;
};

}  // namespace

// --- CCmdTarget ----------------------------------------------------------------------------------------------
const CRuntimeClass* CCmdTarget::GetThisClass()
{
    // Built once, on the first call, with CObject's record as its base.
    static const CRuntimeClass rc{"CCmdTarget", CObject::GetThisClass(), nullptr};
    return &rc;
}
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return GetThisClass(); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The map holds only the terminating entry (null pfn), so DispatchMapEntry finds nothing here,
    // and the null base-map pointer ends its walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// Walks the maps from the most derived class, through GetMessageMap, towards the base. An entry
// matches on nMessage, nCode and an inclusive ID range nID..nLastID. The lookup key (nMessage,
// nCode) is kept apart from the message, wParam and lParam passed to the handler. That is how
// reflected and colour messages can be found under a synthetic key such as WM_REFLECT_BASE +
// WM_COMMAND while the handler still sees the real message.
BOOL CCmdTarget::DispatchMapEntry(UINT nMessage, UINT nCode, UINT nID, UINT message, WPARAM wParam, LPARAM lParam,
                                  LRESULT* pResult)
{
    // Handlers always write through pResult, so a caller that passes null gets a local that is
    // dropped.
    LRESULT local = 0;
    if (!pResult)
        pResult = &local;
    // Each map names its base through pfnGetBaseMap; a null function or a null map stops the walk.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // An entry list ends at its first entry whose pfn is null.
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (e->nMessage != nMessage || e->nCode != nCode || nID < e->nID || nID > e->nLastID)
                continue;
            // The first matching entry decides; one that declines (the _EX forms) lets the
            // message go on to the default handling.
            return e->pfn(this, message, wParam, lParam, pResult);
        }
    }
    // No entry in any map matched, so the caller goes on to its fallback handling.
    return FALSE;
}

// With pExtra (an ExtraArgs from OnCommand), the search uses its message and passes its wParam,
// lParam and result slot. Without it, the call is treated as WM_COMMAND, with wParam rebuilt as
// MAKEWPARAM(ID, code) and lParam 0. For example, ID 1001 with code 0 gives wParam 1001.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    auto* extra = static_cast<ExtraArgs*>(pExtra);
    if (extra)
        return DispatchMapEntry(extra->message, static_cast<UINT>(nCode), nID, extra->message, extra->wp, extra->lp,
                                extra->result);
    return DispatchMapEntry(WM_COMMAND, static_cast<UINT>(nCode), nID, WM_COMMAND,
                            MAKEWPARAM(static_cast<WORD>(nID), static_cast<WORD>(nCode)), 0, nullptr);
}

// --- CWnd -------------------------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// If the window record still points at this object, the window is destroyed with it. If the handle
// now belongs to another object, this object only lets go of it and leaves that window alone.
CWnd::~CWnd()
{
    if (m_hWnd && IsUi()) {
        WindowImpl* w = Find(m_hWnd);
        if (w && w->wnd == this)
            ::DestroyWindow(m_hWnd);
        else if (w && w->wnd != this)
            m_hWnd = nullptr;
    }
    // Runs after the destroy attempt, so a record that still names this object never keeps a
    // dangling pointer.
    if (IsUi() && m_hWnd) {
        // Destruction left the handle attached (a window that refused to go): forget us.
        if (WindowImpl* w = Find(m_hWnd); w && w->wnd == this) {
            // Both fields are cleared together, so the record no longer counts as claimed by
            // either the program or the layer.
            w->wnd = nullptr;
            w->wndByLayer = false;
        }
    }
}

// Returns null when IsUi is false or the handle is unknown. It goes through EnsureObject, unlike
// FromHandlePermanent, which returns the record's object only when wndByLayer is false.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!IsUi())
        return nullptr;
    WindowImpl* w = Find(hWnd);
    return w ? EnsureObject(w) : nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!IsUi())
        return nullptr;
    WindowImpl* w = Find(hWnd);
    return w && !w->wndByLayer ? w->wnd : nullptr;
}

CWnd* AfxWndFromHandle(HWND hWnd) { return CWnd::FromHandle(hWnd); }

// Always adds WS_CHILD and turns the rectangle into position and size. For example, (10,20,110,70)
// gives x 10, y 20, width 100, height 50. The ID travels in the HMENU argument.
BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void* pContext)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    // An object that already has a window cannot create a second one.
    if (m_hWnd)
        return FALSE;
    // Success is judged only by CreateWindowImpl returning a non-null handle.
    return CreateWindowImpl(this, dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent,
                            nIDorHMenu, lpParam) != nullptr;
}

// Same conversion as Create, but the style is passed as given, without forcing WS_CHILD.
BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), lpParam);
}

// An object with no window answers FALSE without calling the window layer.
BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) { return TRUE; }
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

// Fails if the handle is unknown or this object already has a window. Another object holding the
// record loses its handle, and is deleted if the layer made it (wndByLayer).
BOOL CWnd::Attach(HWND hWndNew)
{
    WindowImpl* w = Find(hWndNew);
    if (!w || m_hWnd)
        return FALSE;
    if (w->wnd && w->wnd != this) {
        CWnd* old = w->wnd;
        // The flag is read before the old object is touched, because that object may be deleted
        // next.
        const bool byLayer = w->wndByLayer;
        old->m_hWnd = nullptr;
        if (byLayer)
            delete old;
    }
    // Clearing wndByLayer marks the object as the program's, so FromHandlePermanent returns it
    // from now on.
    w->wnd = this;
    w->wndByLayer = false;
    m_hWnd = hWndNew;
    return TRUE;
}

// Clears the record's link only when it points at this object, but always empties m_hWnd. It
// returns the old handle, or null if there was none.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (WindowImpl* w = Find(h); w && w->wnd == this) {
        w->wnd = nullptr;
        w->wndByLayer = false;
    }
    m_hWnd = nullptr;
    return h;
}

// PreSubclassWindow runs only after Attach succeeded, so an override already sees m_hWnd set.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!Attach(hWnd))
        return FALSE;
    PreSubclassWindow();
    return TRUE;
}

// A null parent fails. The control is found by its ID among the parent's children.
BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    if (!pParent)
        return FALSE;
    HWND h = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    return h ? SubclassWindow(h) : FALSE;
}

HWND CWnd::UnsubclassWindow() { return Detach(); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // An object without a window posts nothing (the null handle would mean the thread's queue).
    return m_hWnd ? ::PostMessage(m_hWnd, message, wParam, lParam) : FALSE;
}

// Sends to the direct children first and then, if bDeep, to their descendants.
void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep)
{
    WindowImpl* w = Find(m_hWnd);
    if (!w)
        return;
    // Iterates over a copy of the children list, so handlers that create or destroy children
    // during the sends do not disturb the loop.
    const std::vector<HWND> kids = w->children;
    for (HWND c : kids) {
        ::SendMessage(c, message, wParam, lParam);
        // Recursion goes through each child's object. A child with no object still gets the
        // message, but its own descendants are skipped.
        if (bDeep) {
            if (CWnd* cw = CWnd::FromHandle(c))
                cw->SendMessageToDescendants(message, wParam, lParam, TRUE);
        }
    }
}

// OnWndMsg gets the first chance; DefWindowProc runs only when nothing claimed the message. An
// unclaimed message that reaches no default yields 0.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// A window record with class state uses that state's DefProc, any other record uses
// DefWindowProcBase, and an unknown window yields 0.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowImpl* w = Find(m_hWnd);
    if (!w)
        return 0;
    if (w->state)
        return w->state->DefProc(m_hWnd, message, wParam, lParam);
    return DefWindowProcBase(m_hWnd, message, wParam, lParam);
}

// Reruns default handling for the message now being dispatched, with its own wParam and lParam.
// Outside a dispatch it returns 0; the On* handlers below all rely on this.
LRESULT CWnd::Default()
{
    const MSG* m = GetCurrentMessage();
    if (!m)
        return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

namespace {

// What the class library's own map does for messages the program does not handle: a control
// draws, measures and colours itself when its parent leaves it to it.
BOOL ReflectDrawItem(const DRAWITEMSTRUCT* dis, LRESULT* pResult)
{
    // Menu items are never reflected. When the control handles the draw, the parent answers TRUE.
    if (!dis || dis->CtlType == ODT_MENU || !CWnd::ReflectLastMsg(dis->hwndItem, pResult))
        return FALSE;
    *pResult = TRUE;
    return TRUE;
}

// The measure-item record carries no window handle, so the control is found by CtlID among the
// parent's children.
BOOL ReflectMeasureItem(HWND hParent, const MEASUREITEMSTRUCT* mis, LRESULT* pResult)
{
    if (!mis || mis->CtlType == ODT_MENU ||
        !CWnd::ReflectLastMsg(::GetDlgItem(hParent, static_cast<int>(mis->CtlID)), pResult))
        return FALSE;
    *pResult = TRUE;
    return TRUE;
}

// A control's colour counts only when the control chose a brush.
BOOL ReflectCtlColor(HWND hCtl, LRESULT* pResult)
{
    // A local result keeps a zero answer, meaning no brush chosen, from overwriting pResult.
    LRESULT r = 0;
    if (!CWnd::ReflectLastMsg(hCtl, &r) || !r)
        return FALSE;
    *pResult = r;
    return TRUE;
}

}  // namespace

// Commands and notifications take their own paths. Every colour message shares the one WM_CTLCOLOR
// map key, while the handler still receives the real message. Colour, draw-item and measure-item
// messages that no map entry handles are then offered to the control that concerns them.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
        case WM_COMMAND: return OnCommandMsg(wParam, lParam, pResult);
        case WM_NOTIFY: return OnNotifyMsg(wParam, lParam, pResult);
        default: break;
    }
    const bool ctlColor = IsCtlColorMessage(message);
    if (DispatchMapEntry(ctlColor ? static_cast<UINT>(WM_CTLCOLOR) : message, 0, 0, message, wParam, lParam, pResult))
        return TRUE;
    if (ctlColor)
        return ReflectCtlColor(reinterpret_cast<HWND>(lParam), pResult);
    switch (message) {
        case WM_DRAWITEM: return ReflectDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam), pResult);
        case WM_MEASUREITEM: return ReflectMeasureItem(m_hWnd, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), pResult);
        default: return FALSE;
    }
}

// A handled command reports 1 in the result.
BOOL CWnd::OnCommandMsg(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (!OnCommand(wParam, lParam))
        return FALSE;
    *pResult = 1;
    return TRUE;
}

// Notifications with no sender handle are not dispatched. OnNotify relies on this, because it
// reads the record without testing it.
BOOL CWnd::OnNotifyMsg(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    return nm && nm->hwndFrom && OnNotify(wParam, lParam, pResult);
}

// When the command comes from a control other than this window, the control is offered it first
// through reflection. Commands with lParam 0, or from the window itself, go straight to the map.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT nID = LOWORD(wParam);
    const UINT nCode = HIWORD(wParam);
    const HWND hCtl = reinterpret_cast<HWND>(lParam);
    if (hCtl && hCtl != m_hWnd && ReflectLastMsg(hCtl))
        return TRUE;  // the control handled its own notification
    LRESULT r = 0;
    // The handler's answer lands in r and is not passed on; OnCommandMsg reports 1 whenever the
    // map handled the command.
    ExtraArgs extra{WM_COMMAND, wParam, lParam, &r};
    return OnCmdMsg(nID, static_cast<int>(nCode), &extra, nullptr);
}

// Same order as OnCommand: first the sending control, then this window's map, keyed by the
// notification code and the sender's ID.
BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (nm->hwndFrom != m_hWnd && ReflectLastMsg(nm->hwndFrom, pResult))
        return TRUE;
    return DispatchMapEntry(WM_NOTIFY, nm->code, static_cast<UINT>(nm->idFrom), WM_NOTIFY, wParam, lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Runs on the child and looks in its own map under WM_REFLECT_BASE + message. Commands are keyed
// by their notification code (HIWORD of wParam) and notifications by nm->code. The ID is always 0,
// so a reflection entry must have an ID range that starts at 0.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
        case WM_COMMAND:
            return DispatchMapEntry(WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0, WM_COMMAND, wParam, lParam,
                                    pResult);
        case WM_NOTIFY: {
            auto* nm = reinterpret_cast<NMHDR*>(lParam);
            return nm && DispatchMapEntry(WM_REFLECT_BASE + WM_NOTIFY, nm->code, 0, WM_NOTIFY, wParam, lParam, pResult);
        }
        default:
            if (IsCtlColorMessage(message))
                return DispatchMapEntry(WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, message, wParam, lParam, pResult);
            return DispatchMapEntry(WM_REFLECT_BASE + message, 0, 0, message, wParam, lParam, pResult);
    }
}

// Uses the message currently being dispatched, not arguments. Children with no C++ object, a null
// handle, or no current message give FALSE. A null pResult is replaced by a local.
BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult)
{
    const MSG* m = GetCurrentMessage();
    if (!hWndChild || !m)
        return FALSE;
    CWnd* child = CWnd::FromHandle(hWndChild);
    if (!child)
        return FALSE;
    const MSG cur = *m;
    LRESULT local = 0;
    return child->OnChildNotify(cur.message, cur.wParam, cur.lParam, pResult ? pResult : &local);
}

BOOL CWnd::PreTranslateMessage(MSG* pMsg) { return FALSE; }
void CWnd::DoDataExchange(CDataExchange* pDX) {}

// Runs DoDataExchange in the requested direction and fails if any exchange step set m_bFailed.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
// Converts the rectangle as two POINTs, top-left and bottom-right, which relies on RECT laying out
// left, top, right and bottom in that order.
void CWnd::ClientToScreen(LPRECT lpRect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
void CWnd::ScreenToClient(LPRECT lpRect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&lpRect->right));
}
// The rectangle is mapped as two points; a null pwndTo passes a null target handle.
void CWnd::MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const
{
    ::MapWindowPoints(m_hWnd, pwndTo ? pwndTo->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}
void CWnd::MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const
{
    ::MapWindowPoints(m_hWnd, pwndTo ? pwndTo->m_hWnd : nullptr, lpPoint, nCount);
}
void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}
// The rectangle becomes position and size, as in Create.
void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint)
{
    ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
                 bRepaint);
}
// HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST can arrive as CWnd pointers; they are passed on as
// those handle values. A null pointer means HWND_TOP, and any other pointer means that object's
// window.
BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    HWND after = pWndInsertAfter ? pWndInsertAfter->m_hWnd : HWND_TOP;
    if (pWndInsertAfter == reinterpret_cast<const CWnd*>(HWND_BOTTOM) ||
        pWndInsertAfter == reinterpret_cast<const CWnd*>(HWND_TOPMOST) ||
        pWndInsertAfter == reinterpret_cast<const CWnd*>(HWND_NOTOPMOST))
        after = reinterpret_cast<HWND>(const_cast<CWnd*>(pWndInsertAfter));
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, nFlags);
}

// A child is centred in its parent's client area. A top-level window is centred over its owner, or
// pAlternateOwner, when that window exists, is visible and is not minimized; otherwise it is
// centred on the screen. For example, a 400x300 window on a 1920x1080 screen goes to (760,390).
void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    WindowImpl* w = Find(m_hWnd);
    if (!w)
        return;
    CRect area;
    CRect screen(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // pAlternateOwner is taken even for a child, but the child branch below uses only the parent's
    // client area.
    HWND ownerH = pAlternateOwner ? pAlternateOwner->m_hWnd : (w->IsChild() ? w->parent : w->owner);
    if (w->IsChild()) {
        ::GetClientRect(w->parent, &area);
    } else if (ownerH && Exists(ownerH) && ::IsWindowVisible(ownerH) && !::IsIconic(ownerH)) {
        ::GetWindowRect(ownerH, &area);
    } else {
        area = screen;
    }
    const CSize size = w->rect.Size();
    int x = area.left + (area.Width() - size.cx) / 2;
    int y = area.top + (area.Height() - size.cy) / 2;
    // For example, a 400-wide window whose centred x comes out as -50 moves to 0, and one at 1700
    // on a 1920-wide screen moves to 1520.
    if (!w->IsChild()) {
        // Keep the window on the screen, as the class library does.
        x = std::max<LONG>(screen.left, std::min<LONG>(x, screen.right - size.cx));
        y = std::max<LONG>(screen.top, std::min<LONG>(y, screen.bottom - size.cy));
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
CWnd* CWnd::SetFocus() { return CWnd::FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return CWnd::FromHandle(::GetFocus()); }
CWnd* CWnd::GetActiveWindow() { return CWnd::FromHandle(::GetActiveWindow()); }
CWnd* CWnd::SetActiveWindow() { return CWnd::FromHandle(::SetActiveWindow(m_hWnd)); }
CWnd* CWnd::GetForegroundWindow() { return CWnd::FromHandle(::GetForegroundWindow()); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::SetCapture() { return CWnd::FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return CWnd::FromHandle(::GetCapture()); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }

namespace {

// ModifyStyle and ModifyStyleEx: nIndex is GWL_STYLE or GWL_EXSTYLE.
BOOL ModifyStyleBits(HWND hWnd, int nIndex, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    // An unknown window, or a result equal to the old bits, returns FALSE and writes nothing. For
    // example, adding a bit that is already set changes nothing. Only a real change, with nFlags
    // nonzero, triggers SetWindowPos.
    if (!Find(hWnd))
        return FALSE;
    const DWORD old = static_cast<DWORD>(::GetWindowLongPtr(hWnd, nIndex));
    const DWORD now = (old & ~dwRemove) | dwAdd;
    if (now == old)
        return FALSE;
    ::SetWindowLongPtr(hWnd, nIndex, static_cast<LONG_PTR>(now));
    // The caller's flags are combined with no-move, no-size, no-z-order and no-activate, so the
    // window keeps its place and size.
    if (nFlags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleBits(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    return ModifyStyleBits(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
int CWnd::SetDlgCtrlID(int nID) { return static_cast<int>(::SetWindowLongPtr(m_hWnd, GWL_ID, nID)); }
CWnd* CWnd::GetDlgItem(int nID) const { return CWnd::FromHandle(::GetDlgItem(m_hWnd, nID)); }
CWnd* CWnd::GetParent() const { return CWnd::FromHandle(::GetParent(m_hWnd)); }
// Only a child window can be moved, and only under a known new parent. Top-level windows and a
// null or unknown parent return null with nothing changed. The window is removed from the old
// parent's list and appended last to the new one's.
CWnd* CWnd::SetParent(CWnd* pWndNewParent)
{
    WindowImpl* w = Find(m_hWnd);
    WindowImpl* np = pWndNewParent ? Find(pWndNewParent->m_hWnd) : nullptr;
    if (!w || !w->IsChild() || !np)
        return nullptr;
    // The old parent is read before w->parent is overwritten.
    CWnd* old = GetParent();
    if (WindowImpl* op = Find(w->parent))
        op->children.erase(std::remove(op->children.begin(), op->children.end(), m_hWnd), op->children.end());
    w->parent = np->hwnd;
    np->children.push_back(m_hWnd);
    w->widget->setParent(np->widget);
    // Qt hides a widget when it is reparented, so visibility is restored from WS_VISIBLE.
    w->widget->setVisible((w->style & WS_VISIBLE) != 0);
    PushGeometry(w);
    return old;
}
CWnd* CWnd::GetOwner() const { return CWnd::FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetTopLevelParent() const { return CWnd::FromHandle(TopLevelOf(m_hWnd)); }
CWnd* CWnd::GetWindow(UINT nCmd) const { return CWnd::FromHandle(::GetWindow(m_hWnd, nCmd)); }
CWnd* CWnd::GetNextWindow(UINT nFlag) const { return CWnd::FromHandle(::GetWindow(m_hWnd, nFlag)); }
CWnd* CWnd::GetLastActivePopup() const { return CWnd::FromHandle(::GetLastActivePopup(m_hWnd)); }
// Always null; no desktop object is kept.
CWnd* CWnd::GetDesktopWindow() { return nullptr; }
BOOL CWnd::IsChild(const CWnd* pWnd) const { return pWnd ? ::IsChild(m_hWnd, pWnd->m_hWnd) : FALSE; }

void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowText(m_hWnd, lpszString); }
// The buffer holds the length plus the terminator. It is then cut to the count returned, with a
// negative count treated as 0.
void CWnd::GetWindowText(CString& rString) const
{
    const int n = GetWindowTextLength();
    std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
    const int got = ::GetWindowText(m_hWnd, buf.data(), n + 1);
    buf.resize(static_cast<size_t>(std::max(0, got)));
    rString = CString(buf);
}
int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const
{
    return ::GetWindowText(m_hWnd, lpszStringBuf, nMaxCount);
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) { ::SetWindowText(::GetDlgItem(m_hWnd, nID), lpszString); }
// A missing control empties rString and returns 0.
int CWnd::GetDlgItemText(int nID, CString& rString) const
{
    CWnd* item = GetDlgItem(nID);
    if (!item) {
        rString.Empty();
        return 0;
    }
    item->GetWindowText(rString);
    return rString.GetLength();
}
// Signed output reinterprets the bits, so 0xFFFFFFFF is written as "-1".
void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned)
{
    CString s;
    if (bSigned)
        s.Format(u"%d", static_cast<int>(nValue));
    else
        s.Format(u"%u", nValue);
    SetDlgItemText(nID, s);
}
// Surrounding blanks are trimmed and the text is parsed in base 10. It succeeds only when the text
// is non-empty and fully consumed, and, if unsigned, not negative. " 42 " gives 42; "12a" gives 0
// with FALSE; "-5" gives 0 with FALSE when unsigned, and 0xFFFFFFFB when signed.
UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const
{
    CString s;
    GetDlgItemText(nID, s);
    s.Trim();
    const std::string n = s.ToUtf8();
    char* end = nullptr;
    const long long v = std::strtoll(n.c_str(), &end, 10);
    const bool ok = !n.empty() && end && *end == '\0' && (bSigned || v >= 0);
    if (lpTrans)
        *lpTrans = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(v) : 0;
}
void CWnd::CheckDlgButton(int nIDButton, UINT nCheck)
{
    ::SendMessage(::GetDlgItem(m_hWnd, nIDButton), BM_SETCHECK, nCheck, 0);
}
UINT CWnd::IsDlgButtonChecked(int nIDButton) const
{
    return static_cast<UINT>(::SendMessage(::GetDlgItem(m_hWnd, nIDButton), BM_GETCHECK, 0, 0));
}

// A null font sends a null handle.
void CWnd::SetFont(CFont* pFont, BOOL bRedraw)
{
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}
CFont* CWnd::GetFont() const
{
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)));
}

void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, CRgn* prgnUpdate, UINT flags)
{
    return ::RedrawWindow(m_hWnd, lpRectUpdate, prgnUpdate ? static_cast<HRGN>(prgnUpdate->m_hObject) : nullptr, flags);
}
BOOL CWnd::GetUpdateRect(LPRECT lpRect, BOOL bErase) { return ::GetUpdateRect(m_hWnd, lpRect, bErase); }
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
// A null context returns 0 without calling ReleaseDC.
int CWnd::ReleaseDC(CDC* pDC) { return pDC ? ::ReleaseDC(m_hWnd, pDC->m_hDC) : 0; }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer)
{
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(
        ::SendMessage(m_hWnd, WM_SETICON, bBigIcon ? 1 : 0, reinterpret_cast<LPARAM>(hIcon)));
}
HICON CWnd::GetIcon(BOOL bBigIcon) const
{
    return reinterpret_cast<HICON>(::SendMessage(m_hWnd, WM_GETICON, bBigIcon ? 1 : 0, 0));
}

// A null caption becomes "Error".
int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    CString caption = lpszCaption ? CString(lpszCaption) : CString(u"Error");
    return ::MessageBox(m_hWnd, lpszText, caption, nType);
}

// Default handlers: the default handling of the message being handled.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
void CWnd::OnNcPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
BOOL CWnd::OnNcActivate(BOOL) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnNcMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
// The control is asked first, when it is a window other than this one. Only a non-zero brush from
// it counts; otherwise the default handling decides.
HBRUSH CWnd::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    LRESULT r = 0;
    if (pWnd && pWnd->m_hWnd != m_hWnd && ReflectLastMsg(pWnd->m_hWnd, &r) && r)
        return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}
// A control that draws itself through reflection ends the handling; otherwise the default handling
// runs.
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct && ReflectLastMsg(lpDrawItemStruct->hwndItem))
        return;
    Default();
}
// The control is found by CtlID among this window's children, as in ReflectMeasureItem.
void CWnd::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct && ReflectLastMsg(::GetDlgItem(m_hWnd, static_cast<int>(lpMeasureItemStruct->CtlID))))
        return;
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) { return static_cast<BOOL>(Default()); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
