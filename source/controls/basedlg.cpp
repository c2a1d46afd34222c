// The skinned dialog base: caption band, title, caption buttons and frame edges.
#include "controls/basedlg.h"

#include "controls/safedc.h"
#include "networkvexa_update.h"
#include "platform/core/clock.h"

namespace {

// Left inset in pixels of the title text inside the caption band.
constexpr int kTitleLeft = 15;

// After any of these messages the default handling may have drawn over the non-client area, so
// WindowProc paints the frame again.
bool RepaintsFrame(UINT message)
{
    return message == WM_MOVE || message == WM_PAINT || message == WM_NOTIFY || message == WM_NCPAINT ||
        message == WM_NCACTIVATE || message == WM_SIZE || message == WM_SETTEXT;
}

}  // namespace

BEGIN_MESSAGE_MAP(CBaseDlg, CDialog)
    ON_WM_NCMOUSEMOVE()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(WM_TRAYNOTIFY, OnTrayNotify)
END_MESSAGE_MAP()

CBaseDlg::CBaseDlg(UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate, pParent), m_bShowMin(TRUE), m_bShowMax(TRUE), m_bShowClose(TRUE),
      m_hIcon(theApp.LoadIcon(IDI_PROGRAM)), m_rcArea1(50, 0, 115, 36), m_rcArea2(10, 3, 50, 36),
      m_rcArea3(750, 3, 790, 36), m_nTimerPeriod(250), m_nid{}
{
    // The constructor's wall-clock time with a leading space, for example " 09:05:03".
    const CTime now = CTime::GetCurrentTime();
    m_strTime.Format(u" %02d:%02d:%02d", now.GetHour(), now.GetMinute(), now.GetSecond());
    // The fallback band title, shown while the window has no text of its own.
    m_strTitle = u"Orvane Vexa Update " + theApp.m_strClientVersion + u"  :" + theApp.m_strAccount;
}

CBaseDlg::~CBaseDlg() = default;

void CBaseDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CBaseDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    CRect rcWindow = theApp.m_rcWindow;
    // m_rcWindow is taken as client coordinates and converted to screen coordinates before the
    // move.
    ClientToScreen(&rcWindow);
    MoveWindow(rcWindow, TRUE);
    // This must follow MoveWindow, because the caption buttons are placed from the window's final
    // size.
    FollowWindowSize();
    // OnDestroy kills this timer.
    SetTimer(IDT_BASEDLG, m_nTimerPeriod);
    return TRUE;
}

void CBaseDlg::LayoutTitleButtons()
{
    const CRect& l = m_rcLayout;
    // For an 800-wide window: minimise spans x 715..740, maximise 740..765 and close 765..790, all
    // at y 2..20.
    m_rcMin = CRect(l.right - 85, l.top + 2, l.right - 60, l.top + 20);
    m_rcMax = CRect(l.right - 60, l.top + 2, l.right - 35, l.top + 20);
    m_rcClose = CRect(l.right - 35, l.top + 2, l.right - 10, l.top + 20);
}

void CBaseDlg::FollowWindowSize()
{
    CRect rcOwn;
    GetWindowRect(&rcOwn);
    m_rcLayout = CRect(0, 0, rcOwn.Width(), rcOwn.Height());
    LayoutTitleButtons();
    // Buttons switched off stay off at any size.
    SetTitleButtons(m_bShowMin, m_bShowMax, m_bShowClose);
}

CString CBaseDlg::GetBandTitle() const
{
    CString strTitle;
    GetWindowText(strTitle);
    return strTitle.IsEmpty() ? m_strTitle : strTitle;
}

void CBaseDlg::SetTitleButtons(BOOL bMin, BOOL bMax, BOOL bClose)
{
    m_bShowMin = bMin;
    m_bShowMax = bMax;
    m_bShowClose = bClose;
    // This rectangle is empty, so PtInRect never matches it. The button's bitmap is drawn outside
    // the window, where it is clipped away.
    const CRect rcAway(-100, -100, -100, -100);
    if (!bMin)
        m_rcMin = rcAway;
    if (!bMax)
        m_rcMax = rcAway;
    if (!bClose)
        m_rcClose = rcAway;
}

LRESULT CBaseDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window may be gone after the base handling; only its handle is looked at then.
    const HWND hWnd = m_hWnd;
    LRESULT lResult = 0;
    // WM_NCPAINT never reaches the default handler, so the system frame is not drawn; DrawFrame
    // below paints the whole non-client area instead.
    if (message != WM_NCPAINT)
        lResult = CDialog::WindowProc(message, wParam, lParam);
    // A dialog may resize itself after this base placed the caption buttons.
    if (::IsWindow(hWnd) && message == WM_SIZE)
        FollowWindowSize();
    if (::IsWindow(hWnd) && RepaintsFrame(message)) {
        // A window DC reaches the non-client area; it is released after each repaint.
        CDC* pDC = GetWindowDC();
        if (pDC) {
            DrawFrame(pDC);
            ReleaseDC(pDC);
        }
    }
    return lResult;
}

void CBaseDlg::DrawResourceBitmap(CDC* pDC, UINT nID, CPoint point)
{
    CBitmap bitmap;
    // A missing resource or a failed memory DC draws nothing.
    if (!bitmap.LoadBitmap(nID))
        return;
    CDC memDC;
    if (!memDC.CreateCompatibleDC(pDC))
        return;
    BITMAP bm = {};
    bitmap.GetBitmap(&bm);
    // The old bitmap is put back before memDC is destroyed, so the loaded bitmap is not left
    // selected into a DC.
    CBitmap* pOld = memDC.SelectObject(&bitmap);
    pDC->BitBlt(point.x, point.y, bm.bmWidth, bm.bmHeight, &memDC, 0, 0, SRCCOPY);
    memDC.SelectObject(pOld);
}

void CBaseDlg::DrawFrame(CDC* pWindowDC)
{
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    // The band's height is the system caption-button height plus 5 pixels.
    const CRect rcBand(0, 0, rcWindow.Width(), GetSystemMetrics(SM_CYSIZE) + 5);
    pWindowDC->FillSolidRect(rcBand, theApp.m_clrTitle);

    DrawResourceBitmap(pWindowDC, IDB_FRAME_MIN, m_rcMin.TopLeft());
    DrawResourceBitmap(pWindowDC, IDB_FRAME_MAX, m_rcMax.TopLeft());
    DrawResourceBitmap(pWindowDC, IDB_FRAME_CLOSE, m_rcClose.TopLeft());

    // Font, text colour and background mode are saved and restored, so the window DC is left as it
    // was found.
    CFont* pOldFont = pWindowDC->SelectObject(theApp.m_skin.GetTitleFont());
    const COLORREF clrOld = pWindowDC->SetTextColor(theApp.m_skin.GetTitleTextColor());
    const int nOldMode = pWindowDC->SetBkMode(TRANSPARENT);
    CRect rcText = rcBand;
    rcText.left = kTitleLeft;
    pWindowDC->DrawText(GetBandTitle(), rcText, DT_VCENTER | DT_SINGLELINE);
    pWindowDC->SetBkMode(nOldMode);
    pWindowDC->SetTextColor(clrOld);
    pWindowDC->SelectObject(pOldFont);

    // The edges are drawn last, over the band's corners. The right and bottom edges start 4 pixels
    // in from the window's edges.
    DrawResourceBitmap(pWindowDC, IDB_FRAME_LEFT, CPoint(0, 0));
    DrawResourceBitmap(pWindowDC, IDB_FRAME_RIGHT, CPoint(rcWindow.Width() - 4, 0));
    DrawResourceBitmap(pWindowDC, IDB_FRAME_BOTTOM, CPoint(0, rcWindow.Height() - 4));
}

CPoint CBaseDlg::ToWindow(CPoint point) const
{
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    // A window at screen (100, 50) maps the screen point (180, 60) to (80, 10).
    return CPoint(point.x - rcWindow.left, point.y - rcWindow.top);
}

void CBaseDlg::DrawOnWindow(UINT nID, const CRect& rect)
{
    CDC* pDC = GetWindowDC();
    if (!pDC)
        return;
    DrawResourceBitmap(pDC, nID, rect.TopLeft());
    ReleaseDC(pDC);
}

void CBaseDlg::OnNcMouseMove(UINT nHitTest, CPoint point)
{
    const CPoint pt = ToWindow(point);
    // Close is checked first, then minimise, then maximise. Outside all three, the minimise and
    // close buttons get their normal bitmaps back, and the handler returns without calling the
    // base.
    if (m_rcClose.PtInRect(pt))
        DrawOnWindow(IDB_FRAME_CLOSE_HOVER, m_rcClose);
    else if (m_rcMin.PtInRect(pt))
        DrawOnWindow(IDB_FRAME_MIN_HOVER, m_rcMin);
    else if (m_rcMax.PtInRect(pt))
        DrawOnWindow(IDB_FRAME_MAX, m_rcMax);
    else {
        DrawOnWindow(IDB_FRAME_MIN, m_rcMin);
        DrawOnWindow(IDB_FRAME_CLOSE, m_rcClose);
        return;
    }
    CDialog::OnNcMouseMove(nHitTest, point);
}

void CBaseDlg::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    const CPoint pt = ToWindow(point);
    // Clicks inside m_rcNoButton go straight to the default handling, with no caption-button
    // checks.
    if (m_rcNoButton.PtInRect(pt)) {
        CDialog::OnNcLButtonDown(nHitTest, point);
        return;
    }
    // The handle is saved because WM_CLOSE may destroy the window; the base handler runs only
    // while the window still exists.
    const HWND hWnd = m_hWnd;
    if (m_rcClose.PtInRect(pt))
        SendMessage(WM_CLOSE);
    else if (m_rcMin.PtInRect(pt))
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    else if (m_rcMax.PtInRect(pt))
        return;
    if (::IsWindow(hWnd))
        CDialog::OnNcLButtonDown(nHitTest, point);
}

void CBaseDlg::OnDestroy()
{
    KillTimer(IDT_BASEDLG);
    CDialog::OnDestroy();
}

void CBaseDlg::OnTimer(UINT_PTR nIDEvent) { CDialog::OnTimer(nIDEvent); }

void CBaseDlg::OnLButtonDown(UINT nFlags, CPoint point) { CDialog::OnLButtonDown(nFlags, point); }

BOOL CBaseDlg::OnEraseBkgnd(CDC* pDC)
{
    CDialog::OnEraseBkgnd(pDC);
    return TRUE;
}

BOOL CBaseDlg::TrayIcon(BOOL bAdd)
{
    if (!bAdd) {
        // Removing the icon needs only the window and the icon id to identify it.
        m_nid.hWnd = m_hWnd;
        m_nid.uID = IDI_PROGRAM;
        return Shell_NotifyIcon(NIM_DELETE, &m_nid);
    }
    m_nid = MakeNotifyIconData(m_hWnd, IDI_PROGRAM, WM_TRAYNOTIFY, m_hIcon, m_strTitle);
    return Shell_NotifyIcon(NIM_ADD, &m_nid);
}

LRESULT CBaseDlg::OnTrayNotify(WPARAM, LPARAM lParam)
{
    // For this callback, lParam carries the mouse message that hit the icon.
    if (lParam == WM_LBUTTONDBLCLK) {
        if (IsWindowVisible())
            ShowWindow(SW_HIDE);
        else {
            SetForegroundWindow();
            ShowWindow(SW_SHOWNORMAL);
        }
    }
    return 1;
}

int CBaseDlg::OpenControlPanel(int) { return 1; }

void CBaseDlg::DrawPublicTitle(CDC* pDC)
{
    if (!pDC)
        return;
    CSafeDC dc(pDC, theApp.m_rcTitle);
    // The shared title rectangle is filled, and m_strTitle is centred on one line in the title
    // font. The font is restored before CopyToTarget.
    dc.FillSolidRect(theApp.m_rcTitle, theApp.m_clrTitle);
    CFont* pOldFont = dc.SelectObject(theApp.m_skin.GetTitleFont());
    dc.SetTextColor(theApp.m_skin.GetTitleTextColor());
    CRect rcText = theApp.m_rcTitle;
    dc.DrawText(m_strTitle, rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(pOldFont);
    dc.CopyToTarget();
}
