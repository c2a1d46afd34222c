// Dialogs: layouts by number, the dialog class, modal loops and data exchange.
#include "platform/ui/dialog.h"

#include <QEventLoop>

#include <cstdio>
#include <map>

#include "platform/ui/app.h"
#include "platform/ui/dc.h"
#include "platform/ui/input_qt_p.h"
#include "platform/ui/msgloop_qt_p.h"
#include "platform/ui/windowimpl_qt_p.h"

namespace vx {

namespace {

// Guards the layout map; every read or write of Templates() takes it.
std::mutex g_tplLock;
// The map is created on first use and never deleted, so no static destructor runs for it.
std::map<UINT, CDialogTemplate>& Templates()
{
    static auto* m = new std::map<UINT, CDialogTemplate>;
    return *m;
}

// The default handling of the dialog class.
class DialogState : public CControlState {
public:
    // Ending the loop here lets a DoModal blocked in exec() return when the dialog window is
    // destroyed from inside it; its while test then sees that the window is gone. The font is the
    // one CreateFromTemplate made for this dialog.
    ~DialogState() override
    {
        if (loop)
            loop->exit(0);
        if (font)
            ::DeleteObject(font);
    }
    LRESULT DefProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
            // The Cancel command is posted, not sent, so it runs later from the queue. A disabled
            // Cancel button blocks closing; when there is no Cancel button the command is still
            // posted, with a null control.
            case WM_CLOSE: {
                HWND cancel = ::GetDlgItem(hWnd, IDCANCEL);
                if (cancel && !::IsWindowEnabled(cancel))
                    return 0;
                ::PostMessage(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                return 0;
            }
            // The brush comes from whoever answers WM_CTLCOLORDLG; with no brush nothing is
            // filled, but TRUE is still returned so the background counts as erased.
            case WM_ERASEBKGND: {
                WindowImpl* w = Find(hWnd);
                HBRUSH brush = reinterpret_cast<HBRUSH>(
                    ::SendMessage(hWnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hWnd)));
                if (w && brush) {
                    CRect rc;
                    ::GetClientRect(hWnd, &rc);
                    ::FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
                }
                return TRUE;
            }
            case WM_INITDIALOG: return TRUE;
            // A direct child button styled BS_DEFPUSHBUTTON wins over the stored id. For example,
            // with no such button and defId 0 the result is 0, and IsDialogMessage then falls back
            // to IDOK.
            case DM_GETDEFID: {
                WindowImpl* w = Find(hWnd);
                if (w) {
                    for (HWND c : w->children) {
                        WindowImpl* cw = Find(c);
                        if (cw && cw->className.CompareNoCase(WC_BUTTON) == 0 &&
                            (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                            return MAKELRESULT(static_cast<WORD>(cw->id), DC_HASDEFID);
                    }
                }
                return defId ? MAKELRESULT(static_cast<WORD>(defId), DC_HASDEFID) : 0;
            }
            // Any value is accepted, including 0 or an id with no control.
            case DM_SETDEFID: defId = static_cast<UINT>(wParam); return TRUE;
            default: return DefWindowProcBase(hWnd, message, wParam, lParam);
        }
    }

    QEventLoop* loop = nullptr;
    HFONT font = nullptr;
    UINT defId = IDOK;
};

// Null for an unknown handle or for a window whose state is not a DialogState, that is, one not
// made through the dialog class.
DialogState* StateOf(HWND h)
{
    WindowImpl* w = Find(h);
    return w ? dynamic_cast<DialogState*>(w->state.get()) : nullptr;
}

// Owner-drawn buttons count as push buttons, so Enter on them sends their own id.
bool IsPushButton(HWND h)
{
    WindowImpl* w = Find(h);
    if (!w || w->className.CompareNoCase(WC_BUTTON) != 0)
        return false;
    const DWORD type = w->style & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

// The controls that Tab visits, in layout order (inside child dialogs too).
void TabStops(HWND parent, std::vector<HWND>& out)
{
    WindowImpl* w = Find(parent);
    if (!w)
        return;
    for (HWND c : w->children) {
        WindowImpl* cw = Find(c);
        if (!cw || !::IsWindowVisible(c) || (cw->style & WS_DISABLED))
            continue;
        if (cw->className.CompareNoCase(WC_DIALOG) == 0)
            TabStops(c, out);
        else if (cw->style & WS_TABSTOP)
            out.push_back(c);
    }
}

}  // namespace

// Each dialog-class window gets its own DialogState. A window made by class name alone gets a
// fresh CDialog object.
void RegisterDialogClass()
{
    WindowClassInfo info;
    info.makeState = [] { return std::make_unique<DialogState>(); };
    info.makeObject = [] { return new CDialog; };
    RegisterWindowClass(WC_DIALOG, info);
}

}  // namespace vx

using namespace vx;

// --- Layouts ---------------------------------------------------------------------------------------------------
CDialogTemplate& CDialogTemplate::Control(LPCTSTR lpszClass, LPCTSTR lpszText, UINT nID, int x, int y, int cx, int cy,
                                          DWORD dwStyle, DWORD dwExStyle)
{
    // WS_CHILD and WS_VISIBLE are always added to the given style. Size becomes a rectangle: x 10,
    // y 20, cx 50, cy 14 gives (10, 20, 60, 34). A null text becomes empty.
    DLGITEM item;
    item.strClass = lpszClass;
    item.strText = lpszText ? CString(lpszText) : CString();
    item.nID = nID;
    item.rect = CRect(x, y, x + cx, y + cy);
    item.dwStyle = dwStyle | WS_CHILD | WS_VISIBLE;
    item.dwExStyle = dwExStyle;
    items.push_back(item);
    return *this;
}
CDialogTemplate& CDialogTemplate::PushButton(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_BUTTON, text, nID, x, y, cx, cy, BS_PUSHBUTTON | dwStyle);
}
CDialogTemplate& CDialogTemplate::DefPushButton(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_BUTTON, text, nID, x, y, cx, cy, BS_DEFPUSHBUTTON | dwStyle);
}
CDialogTemplate& CDialogTemplate::CheckBox(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_BUTTON, text, nID, x, y, cx, cy, dwStyle);
}
CDialogTemplate& CDialogTemplate::LText(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_STATIC, text, nID, x, y, cx, cy, dwStyle);
}
CDialogTemplate& CDialogTemplate::RText(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_STATIC, text, nID, x, y, cx, cy, dwStyle);
}
CDialogTemplate& CDialogTemplate::CText(LPCTSTR text, UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_STATIC, text, nID, x, y, cx, cy, dwStyle);
}
CDialogTemplate& CDialogTemplate::EditText(UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_EDIT, u"", nID, x, y, cx, cy, dwStyle);
}
CDialogTemplate& CDialogTemplate::ComboBox(UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_COMBOBOX, u"", nID, x, y, cx, cy, dwStyle);
}
CDialogTemplate& CDialogTemplate::TabControl(UINT nID, int x, int y, int cx, int cy, DWORD dwStyle)
{
    return Control(WC_TABCONTROL, u"", nID, x, y, cx, cy, dwStyle);
}

// Stores a copy under the same number, replacing any earlier layout; later changes to tpl do not
// reach it.
void RegisterDialogTemplate(UINT nIDTemplate, const CDialogTemplate& tpl)
{
    std::lock_guard<std::mutex> g(g_tplLock);
    Templates()[nIDTemplate] = tpl;
}

BOOL HasDialogTemplate(UINT nIDTemplate)
{
    std::lock_guard<std::mutex> g(g_tplLock);
    return Templates().count(nIDTemplate) ? TRUE : FALSE;
}

// --- Data exchange ------------------------------------------------------------------------------------------------
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    // A missing control is logged and marks the exchange as failed, but the caller still goes on
    // with the other controls.
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    if (!h) {
        std::fprintf(stderr, "dialog data exchange: no control %d in the layout\n", nIDC);
        m_bFailed = TRUE;
    }
    return h;
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A control that is already attached is skipped, so calling UpdateData again does not subclass
    // it twice.
    if (rControl.m_hWnd)
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (h)
        rControl.SubclassWindow(h);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate) {
        const int n = ::GetWindowTextLength(h);
        // One extra element leaves room for the terminator. The string is then cut to the count
        // GetWindowText reports, and a negative count is treated as 0.
        std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
        buf.resize(static_cast<size_t>(std::max(0, ::GetWindowText(h, buf.data(), n + 1))));
        value = CString(buf);
    } else {
        ::SetWindowText(h, value);
    }
}

// Goes through the string version in both directions. On save, atoi reads a leading number:
// "12abc" gives 12 and "abc" gives 0.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    CString s;
    if (!pDX->m_bSaveAndValidate)
        s.Format(u"%d", value);
    DDX_Text(pDX, nIDC, s);
    if (pDX->m_bSaveAndValidate)
        value = std::atoi(s.ToUtf8().c_str());
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h)
        return;
    // Reading gives the check state as an int. Writing passes value straight through as the
    // BM_SETCHECK argument.
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h)
        return;
    // The combo box selection index is passed as is in both directions.
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessage(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// --- CDialog -------------------------------------------------------------------------------------------------------
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog() = default;
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    delete m_pIndirect;
    // The window is destroyed only when IsUi() holds; otherwise the handle is left alone.
    if (m_hWnd && IsUi())
        DestroyWindow();
}

// The copied layout is used by a later DoModal in place of a registered one. A null parent keeps
// the parent set earlier.
BOOL CDialog::InitModalIndirect(const CDialogTemplate& tpl, CWnd* pParentWnd)
{
    delete m_pIndirect;
    m_pIndirect = new CDialogTemplate(tpl);
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    return TRUE;
}

BOOL CDialog::CreateFromTemplate(const CDialogTemplate& tpl, CWnd* pParentWnd, BOOL bModal)
{
    // WS_VISIBLE is taken off so the dialog stays hidden through control creation and
    // WM_INITDIALOG, and is shown at the end.
    DWORD style = tpl.dwStyle & ~WS_VISIBLE;
    const bool visible = (tpl.dwStyle & WS_VISIBLE) != 0;
    HWND hParent = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    if ((style & WS_CHILD) && !Find(hParent))
        return FALSE;
    // The window is made at the client size, then grown by its frame.
    WindowImpl probe;
    probe.className = WC_DIALOG;
    probe.style = style;
    probe.exStyle = tpl.dwExStyle;
    const CRect ins = probe.NonClientInsets();
    const int cx = tpl.sizeClient.cx + ins.left + ins.right;
    const int cy = tpl.sizeClient.cy + ins.top + ins.bottom;
    CPoint pos(0, 0);
    if (!(style & WS_CHILD)) {
        CRect area(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        if (hParent && !(style & DS_CENTER))
            ::GetWindowRect(TopLevelOf(hParent), &area);
        // Centers the window on its parent's top-level window, or on the screen when there is no
        // parent or DS_CENTER is set. For a 1920x1080 screen and a 300x200 window this gives (810,
        // 440); negative results are clamped to 0.
        pos = CPoint(area.left + (area.Width() - cx) / 2, area.top + (area.Height() - cy) / 2);
        pos.x = std::max(0, pos.x);
        pos.y = std::max(0, pos.y);
    }
    if (!CreateWindowImpl(this, tpl.dwExStyle, WC_DIALOG, tpl.strCaption, style, pos.x, pos.y, cx, cy, hParent, nullptr,
                          nullptr))
        return FALSE;
    const HWND h = m_hWnd;
    DialogState* st = StateOf(h);
    // One font serves the dialog and all its controls. It is kept in the dialog state, which
    // deletes it when the window goes away.
    HFONT font =
        ::CreateFont(tpl.nFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, tpl.strFontFace);
    if (st)
        st->font = font;
    ::SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const DLGITEM& item : tpl.items) {
        // Handlers run while a control is being made can destroy the dialog, so this is checked
        // before each control.
        if (!Exists(h))
            return FALSE;
        HWND c = CreateWindowImpl(nullptr, item.dwExStyle, item.strClass, item.strText, item.dwStyle | WS_CHILD,
                                  item.rect.left, item.rect.top, item.rect.Width(), item.rect.Height(), h,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.nID)), nullptr);
        // A control that cannot be made is logged and skipped; the rest of the layout is still
        // built.
        if (!c) {
            std::fprintf(stderr, "dialog layout: control %u of class %s could not be made\n", item.nID,
                         item.strClass.ToUtf8().c_str());
            continue;
        }
        ::SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    std::vector<HWND> stops;
    TabStops(h, stops);
    const HWND first = stops.empty() ? nullptr : stops.front();
    // wParam names the first tab stop. A nonzero result means that stop gets the focus below.
    const LRESULT setFocus = ::SendMessage(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0);
    if (!Exists(h))
        return FALSE;
    // Only a modeless dialog is shown here; DoModal shows its own. A child is shown with SW_SHOWNA
    // so it does not take activation. An EndDialog during WM_INITDIALOG keeps the window hidden.
    if (visible && !bModal && !m_bEndRequested)
        ::ShowWindow(h, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
    if (setFocus && first && Exists(first) && (!(style & WS_CHILD) || visible))
        ::SetFocus(first);
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    CDialogTemplate tpl;
    {
        // The layout is copied while the lock is held, and the lock is released before any window
        // exists, since creation sends messages whose handlers may themselves lock it.
        std::lock_guard<std::mutex> g(g_tplLock);
        auto it = Templates().find(nIDTemplate);
        if (it == Templates().end()) {
            std::fprintf(stderr, "dialog layout %u is not registered\n", nIDTemplate);
            return FALSE;
        }
        tpl = it->second;
    }
    m_nIDTemplate = nIDTemplate;
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    m_bModal = FALSE;
    m_bEndRequested = FALSE;
    return CreateFromTemplate(tpl, pParentWnd, FALSE);
}

BOOL CDialog::CreateIndirect(const CDialogTemplate& tpl, CWnd* pParentWnd)
{
    if (pParentWnd)
        m_pParentWnd = pParentWnd;
    m_bModal = FALSE;
    m_bEndRequested = FALSE;
    return CreateFromTemplate(tpl, pParentWnd, FALSE);
}

INT_PTR CDialog::DoModal()
{
    // Gives -1 when this object already has a window, or below when no layout is registered under
    // the number.
    if (m_hWnd)
        return -1;
    CDialogTemplate tpl;
    if (m_pIndirect) {
        tpl = *m_pIndirect;
    } else {
        std::lock_guard<std::mutex> g(g_tplLock);
        auto it = Templates().find(m_nIDTemplate);
        if (it == Templates().end()) {
            std::fprintf(stderr, "dialog layout %u is not registered\n", m_nIDTemplate);
            return -1;
        }
        tpl = it->second;
    }
    // A modal dialog is always top-level, even if its layout says it is a child.
    tpl.dwStyle &= ~WS_CHILD;
    EnsureUiThread();
    // Only the owner is disabled: a dialog without a parent leaves every window usable.
    const HWND owner = m_pParentWnd && m_pParentWnd->m_hWnd ? TopLevelOf(m_pParentWnd->m_hWnd) : nullptr;
    bool disabledOwner = false;
    // The owner is disabled only if it was enabled, and only then is it enabled again, so an owner
    // that was already disabled stays disabled.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    m_bModal = TRUE;
    m_bEndRequested = FALSE;
    // Stays -1 if the window is destroyed without EndDialog being called.
    m_nModalResult = -1;
    // Windows made from here on live inside this loop: once it has ended none of their handlers
    // is running, so they are freed then, not only when dispatch is back at depth 0.
    const uintptr_t nFirstHandle = vx::NextWindowHandleValue();
    QEventLoop loop;
    // m_pLoop is set before creation, so an EndDialog from WM_INITDIALOG can already reach the
    // loop.
    m_pLoop = &loop;
    if (CreateFromTemplate(tpl, m_pParentWnd, TRUE)) {
        const HWND h = m_hWnd;
        if (DialogState* st = StateOf(h))
            st->loop = &loop;
        if (!m_bEndRequested && Exists(h)) {
            ::ShowWindow(h, SW_SHOW);
            ::SetForegroundWindow(h);
        }
        // exec() can return without an end request, for instance after a nested exit, so the loop
        // is entered again while the dialog still exists.
        while (!m_bEndRequested && Exists(h))
            loop.exec();
        if (DialogState* st = StateOf(h))
            st->loop = nullptr;
        // The owner is enabled again before the dialog is hidden and destroyed, so activation can
        // go back to it.
        if (disabledOwner && Exists(owner))
            ::EnableWindow(owner, TRUE);
        disabledOwner = false;
        if (Exists(h)) {
            ::SetWindowPos(h, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            if (owner && Exists(owner))
                Activate(owner, false);
            ::DestroyWindow(h);
        }
    }
    m_pLoop = nullptr;
    if (disabledOwner && Exists(owner))
        ::EnableWindow(owner, TRUE);
    m_bModal = FALSE;
    // At depth 0 all dead windows are freed. Inside an outer loop, only those with handles from
    // nFirstHandle on are freed.
    if (CurrentDepth() == 0)
        FlushGraveyard();
    else
        vx::FlushGraveyardFrom(nFirstHandle);
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    // A modal dialog ends its loop; DoModal then destroys the window. A modeless dialog is only
    // hidden and its window stays.
    if (m_bModal) {
        m_bEndRequested = TRUE;
        if (m_pLoop)
            static_cast<QEventLoop*>(m_pLoop)->exit(0);
    } else if (m_hWnd) {
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

LRESULT CDialog::HandleInitDialog(WPARAM wParam, LPARAM lParam)
{
    // The default handler runs first. The return value of OnInitDialog then decides whether
    // CreateFromTemplate sets the focus.
    Default();
    return OnInitDialog();
}

BOOL CDialog::OnInitDialog()
{
    // Copies the member values into the controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When validation fails, the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST)
        return FALSE;
    // A child dialog (a page) leaves the keys to the dialog it sits in.
    if (GetStyle() & WS_CHILD)
        return FALSE;
    return IsDialogMessage(pMsg);
}

BOOL CDialog::IsDialogMessage(LPMSG lpMsg)
{
    // Keys for windows outside this dialog are not taken.
    if (!m_hWnd || !lpMsg || (lpMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, lpMsg->hwnd)))
        return FALSE;
    if (lpMsg->message != WM_KEYDOWN)
        return FALSE;
    switch (lpMsg->wParam) {
        case VK_ESCAPE: {
            // Escape follows the same rule as WM_CLOSE, but the command is sent at once instead of
            // being posted.
            HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
            if (cancel && !::IsWindowEnabled(cancel))
                return TRUE;
            ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_RETURN: {
            HWND focus = ::GetFocus();
            // A control that asks for all keys gets Enter itself.
            if (focus && (::SendMessage(focus, WM_GETDLGCODE, VK_RETURN, 0) & DLGC_WANTALLKEYS))
                return FALSE;
            UINT id = IDOK;
            // A focused push button in the dialog sends its own id; otherwise the default id from
            // DM_GETDEFID is used, and failing that IDOK.
            if (focus && ::IsChild(m_hWnd, focus) && IsPushButton(focus)) {
                id = static_cast<UINT>(::GetDlgCtrlID(focus));
            } else {
                const LRESULT def = ::SendMessage(m_hWnd, DM_GETDEFID, 0, 0);
                if (HIWORD(def) == DC_HASDEFID)
                    id = LOWORD(def);
            }
            HWND ctl = ::GetDlgItem(m_hWnd, static_cast<int>(id));
            // Enter is still consumed when the target control is disabled, but no command is sent.
            if (ctl && !::IsWindowEnabled(ctl))
                return TRUE;
            ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                          reinterpret_cast<LPARAM>(ctl));
            return TRUE;
        }
        case VK_TAB:
            // The high bit of GetKeyState is set while Shift is held down.
            if (GetKeyState(VK_SHIFT) & 0x8000)
                PrevDlgCtrl();
            else
                NextDlgCtrl();
            return TRUE;
        default: return FALSE;
    }
}

void CDialog::NextDlgCtrl() const
{
    std::vector<HWND> stops;
    TabStops(m_hWnd, stops);
    if (stops.empty())
        return;
    // Focus on the last stop, or on no stop at all, wraps to the first one.
    auto it = std::find(stops.begin(), stops.end(), ::GetFocus());
    ::SetFocus(it == stops.end() || it + 1 == stops.end() ? stops.front() : *(it + 1));
}

void CDialog::PrevDlgCtrl() const
{
    std::vector<HWND> stops;
    TabStops(m_hWnd, stops);
    if (stops.empty())
        return;
    // Focus on the first stop, or on no stop at all, wraps to the last one.
    auto it = std::find(stops.begin(), stops.end(), ::GetFocus());
    ::SetFocus(it == stops.end() || it == stops.begin() ? stops.back() : *(it - 1));
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl)
{
    if (pWndCtrl)
        ::SetFocus(pWndCtrl->m_hWnd);
}

// Both calls go through the dialog messages, so a BS_DEFPUSHBUTTON child still overrides the
// stored id.
void CDialog::SetDefID(UINT nID) { ::SendMessage(m_hWnd, DM_SETDEFID, nID, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }

void CDialog::MapDialogRect(LPRECT lpRect) const
{
    if (!lpRect)
        return;
    // Horizontal values are scaled by 6/4 and vertical values by 13/8 through MulDiv: a rectangle
    // of (8, 8, 40, 16) becomes (12, 13, 60, 26).
    lpRect->left = MulDiv(lpRect->left, 6, 4);
    lpRect->right = MulDiv(lpRect->right, 6, 4);
    lpRect->top = MulDiv(lpRect->top, 13, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, 13, 8);
}
