// The dialog with a painted caption band and caption buttons of its own.
#include "controls/titlebardlg.h"

#include <cmath>

#include "platform/ui/app.h"

namespace {

// OnPaint sends this with the paint context's handle as wParam before it draws the minimised icon.
constexpr UINT WM_ICONERASEBKGND_MSG = 0x0027;
// How far the painted band reaches below the caption, in pixels.
constexpr int kBandBelowCaption = 50;
// Caption-button bitmap resources: hover images exist for close and minimise only, and the
// maximise button shows IDB_MAX both plain and hovered.
constexpr UINT IDB_CLOSE_HOVER = 143;
constexpr UINT IDB_MIN_HOVER = 144;
constexpr UINT IDB_MIN = 150;
constexpr UINT IDB_CLOSE = 151;
constexpr UINT IDB_MAX = 153;

// After each of these messages has been handled, WindowProc paints the band over the window again.
bool RepaintsBand(UINT message)
{
    return message == WM_MOVE || message == WM_PAINT || message == WM_NOTIFY || message == WM_NCPAINT ||
        message == WM_NCACTIVATE;
}

void RegisterOwnLayout()
{
    // A layout is registered under IDD only when none exists, so later dialogs reuse the first
    // registration. It describes a sizable visible popup with caption, system menu, both boxes and
    // a 400x300 client.
    if (HasDialogTemplate(CTitleBarDlg::IDD))
        return;
    CDialogTemplate tpl;
    tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VISIBLE;
    tpl.sizeClient = CSize(400, 300);
    RegisterDialogTemplate(CTitleBarDlg::IDD, tpl);
}

}  // namespace

BEGIN_MESSAGE_MAP(CTitleBarDlg, CDialog)
    ON_WM_NCLBUTTONDOWN()
    ON_WM_NCMOUSEMOVE()
    ON_WM_SYSCOMMAND()
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

CTitleBarDlg::CTitleBarDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_bFlag(TRUE), m_bInitialized(FALSE), m_nClientWidth(0), m_nClientHeight(0)
{
    // The layout must exist before the dialog is created from IDD.
    RegisterOwnLayout();
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_PROGRAM) : ::LoadIcon(nullptr, MAKEINTRESOURCE(IDI_PROGRAM));
}

CTitleBarDlg::~CTitleBarDlg() = default;

void CTitleBarDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CTitleBarDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The buttons are laid out before the tips because PlaceCaptionTips reads their rectangles.
    // The client size recorded next is the base for OnSize's ratios, and m_bInitialized lets
    // OnSize act only from then on.
    LayoutCaptionButtons();
    AddCaptionTips();
    CRect rcClient;
    GetClientRect(&rcClient);
    m_nClientWidth = rcClient.Width();
    m_nClientHeight = rcClient.Height();
    m_bInitialized = TRUE;
    return TRUE;
}

// The rectangles are in window coordinates, 18 high, just below the frame, and 25 wide counting
// from the right edge. For a 500-wide window: close 465..490, maximise 440..465, minimise
// 415..440, help 390..415. m_rcOther is 20 wide at the left.
void CTitleBarDlg::LayoutCaptionButtons()
{
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    const int w = rcWindow.Width();
    const int top = GetSystemMetrics(SM_CYFRAME) + 1;
    m_rcClose = CRect(w - 35, top, w - 10, top + 18);
    m_rcMax = CRect(w - 60, top, w - 35, top + 18);
    m_rcMin = CRect(w - 85, top, w - 60, top + 18);
    m_rcHelp = CRect(w - 110, top, w - 85, top + 18);
    m_rcOther = CRect(4, top, 24, top + 18);
}

void CTitleBarDlg::AddCaptionTips()
{
    // If the tooltip control cannot be made, no tools are added and PlaceCaptionTips returns
    // early.
    if (!m_tip.Create(this))
        return;
    const CRect rcNone;
    // Both tools start with empty rectangles; PlaceCaptionTips gives them the buttons' places.
    m_tip.AddTool(this, u"最小化窗口", rcNone, TIP_MIN);
    m_tip.AddTool(this, IsZoomed() ? u"还原窗口" : u"最化大窗口", rcNone, TIP_MAX);
    PlaceCaptionTips();
}

void CTitleBarDlg::PlaceCaptionTips()
{
    if (!::IsWindow(m_tip.GetSafeHwnd()))
        return;
    // The tools' rectangles are the buttons' in client coordinates (above the client area).
    CPoint ptClient(0, 0);
    ClientToScreen(&ptClient);
    const CPoint ptOrigin = ToWindow(ptClient);
    CRect rcMin = m_rcMin, rcMax = m_rcMax;
    // ptOrigin is the client origin in window coordinates. If it is (8,31), m_rcMin (415,5,440,23)
    // becomes (407,-26,432,-8), with the negative y values above the client area.
    rcMin.OffsetRect(-ptOrigin.x, -ptOrigin.y);
    rcMax.OffsetRect(-ptOrigin.x, -ptOrigin.y);
    m_tip.SetToolRect(this, TIP_MIN, rcMin);
    m_tip.SetToolRect(this, TIP_MAX, rcMax);
}

// This subtracts the window's top-left corner, giving the coordinates the caption rectangles use;
// the nonclient mouse handlers pass their screen points through it.
CPoint CTitleBarDlg::ToWindow(CPoint ptScreen) const
{
    CRect rcWindow;
    GetWindowRect(&rcWindow);
    return CPoint(ptScreen.x - rcWindow.left, ptScreen.y - rcWindow.top);
}

LRESULT CTitleBarDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND hWnd = m_hWnd;
    // The default processing runs first and the band is painted over its result. hWnd is taken
    // beforehand, so that a message which destroyed the window paints nothing.
    const LRESULT lResult = CDialog::WindowProc(message, wParam, lParam);
    if (::IsWindow(hWnd) && RepaintsBand(message)) {
        CRect rcWindow;
        GetWindowRect(&rcWindow);
        if (CDC* pDC = GetWindowDC()) {
            // The band spans the whole window width, from its top down SM_CYCAPTION + 50 pixels,
            // drawn through the window context so that the caption is covered as well.
            pDC->FillSolidRect(0, 0, rcWindow.Width(), GetSystemMetrics(SM_CYCAPTION) + kBandBelowCaption, CLR_BAND);
            ReleaseDC(pDC);
        }
    }
    return lResult;
}

// The bitmap is copied at its own size to rect's corner in window coordinates; rect's size is not
// used. A missing resource or context draws nothing, and the window context is always released.
void CTitleBarDlg::DrawOnWindow(UINT nID, const CRect& rect)
{
    CBitmap bitmap;
    CDC* pDC = GetWindowDC();
    if (!pDC)
        return;
    CDC memDC;
    if (bitmap.LoadBitmap(nID) && memDC.CreateCompatibleDC(pDC)) {
        BITMAP bm = {};
        bitmap.GetBitmap(&bm);
        CBitmap* pOld = memDC.SelectObject(&bitmap);
        pDC->BitBlt(rect.left, rect.top, bm.bmWidth, bm.bmHeight, &memDC, 0, 0, SRCCOPY);
        memDC.SelectObject(pOld);
    }
    ReleaseDC(pDC);
}

void CTitleBarDlg::OnNcMouseMove(UINT nHitTest, CPoint point)
{
    const CPoint pt = ToWindow(point);
    // Close is tested before minimise, and minimise before maximise. Outside all three, the plain
    // images of the three buttons are drawn again.
    if (m_rcClose.PtInRect(pt)) {
        DrawOnWindow(IDB_CLOSE_HOVER, m_rcClose);
    } else if (m_rcMin.PtInRect(pt)) {
        DrawOnWindow(IDB_MIN_HOVER, m_rcMin);
    } else if (m_rcMax.PtInRect(pt)) {
        DrawOnWindow(IDB_MAX, m_rcMax);
        // The maximise tip text follows the zoom state each time the pointer is over the button.
        m_tip.UpdateTipText(IsZoomed() ? u"还原窗口" : u"最化大窗口", this, TIP_MAX);
    } else {
        DrawOnWindow(IDB_MIN, m_rcMin);
        DrawOnWindow(IDB_MAX, m_rcMax);
        DrawOnWindow(IDB_CLOSE, m_rcClose);
    }
    if (::IsWindow(m_tip.GetSafeHwnd())) {
        // The tooltip control gets the move through RelayEvent, with the hit-test code and the
        // screen point packed into lParam, so tips over the caption buttons can appear.
        MSG msg = {m_hWnd, WM_NCMOUSEMOVE, nHitTest, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)),
                   0,      point};
        m_tip.RelayEvent(&msg);
    }
    CDialog::OnNcMouseMove(nHitTest, point);
}

void CTitleBarDlg::OnNcLButtonDown(UINT nHitTest, CPoint point)
{
    const CPoint pt = ToWindow(point);
    // A press on m_rcOther is swallowed: neither a command nor the default handling runs.
    if (m_rcOther.PtInRect(pt))
        return;
    // Each caption button sends its command itself and skips the default handling.
    if (m_rcHelp.PtInRect(pt)) {
        SendMessage(WM_HELP);
    } else if (m_rcClose.PtInRect(pt)) {
        SendMessage(WM_CLOSE);
    } else if (m_rcMin.PtInRect(pt)) {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
    } else if (m_rcMax.PtInRect(pt)) {
        // The maximise button toggles: it restores a zoomed window, and otherwise maximises it and
        // then, if the window still exists, redraws frame and client at once.
        if (IsZoomed()) {
            SendMessage(WM_SYSCOMMAND, SC_RESTORE, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        } else {
            SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
            if (::IsWindow(m_hWnd))
                RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ERASE);
        }
    } else if (!IsZoomed()) {
        // A maximised window is not moved by its caption.
        CDialog::OnNcLButtonDown(nHitTest, point);
    }
}

void CTitleBarDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The low four bits of nID are used by the system, so they are masked off before comparing.
    switch (nID & 0xFFF0) {
        case SC_CLOSE:
            // SC_CLOSE destroys the application's main window, whether or not that window is this
            // dialog.
            if (CWnd* pMain = AfxGetMainWnd())
                pMain->DestroyWindow();
            break;
        // SC_RESTORE shows the dialog normally without the default handling.
        case SC_RESTORE: ShowWindow(SW_SHOWNORMAL); break;
        default: CDialog::OnSysCommand(nID, lParam); break;
    }
}

void CTitleBarDlg::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Nothing moves before OnInitDialog has stored a size, while minimised, or from a base of 0. A
    // minimised size is also never stored as the new base.
    if (!m_bInitialized || nType == SIZE_MINIMIZED || m_nClientWidth <= 0 || m_nClientHeight <= 0)
        return;
    // These are ratios of the new client size to the previous one: 600 wide after 400 gives 1.5.
    // Each resize scales from the last size, not from the first.
    const double dRatioX = static_cast<double>(cx) / m_nClientWidth;
    const double dRatioY = static_cast<double>(cy) / m_nClientHeight;
    m_nClientWidth = cx;
    m_nClientHeight = cy;
    LayoutCaptionButtons();
    PlaceCaptionTips();
    MoveChildren(dRatioX, dRatioY);
}

void CTitleBarDlg::MoveChildren(double dRatioX, double dRatioY)
{
    CRect rcDialog;
    GetWindowRect(&rcDialog);
    for (CWnd* pChild = GetWindow(GW_CHILD); pChild; pChild = pChild->GetNextWindow(GW_HWNDNEXT)) {
        CRect rc;
        pChild->GetWindowRect(&rc);
        // Each child's rect is made relative to the dialog window's corner and shifted by
        // CHILD_OFFSET_X and CHILD_OFFSET_Y. Every edge is then scaled on its own and truncated:
        // at ratio 1.5, left 10 and right 110 become 15 and 165, a width of 150.
        rc.OffsetRect(-rcDialog.left + CHILD_OFFSET_X, -rcDialog.top + CHILD_OFFSET_Y);
        const int left = static_cast<int>(rc.left * dRatioX);
        const int top = static_cast<int>(rc.top * dRatioY);
        const int right = static_cast<int>(rc.right * dRatioX);
        const int bottom = static_cast<int>(rc.bottom * dRatioY);
        pChild->MoveWindow(left, top, right - left, bottom - top);
    }
}

void CTitleBarDlg::OnPaint()
{
    // A window that is not minimised paints the ordinary dialog way. Only a minimised one has its
    // icon drawn here.
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND_MSG, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // Adding 1 before halving puts an odd pixel on the left: a 33-wide client with a 32-wide icon
    // gives x = 1.
    dc.DrawIcon((rect.Width() - cxIcon + 1) / 2, (rect.Height() - cyIcon + 1) / 2, m_hIcon);
}

// The same icon serves as the drag image of the minimised window.
HCURSOR CTitleBarDlg::OnQueryDragIcon() { return m_hIcon; }
