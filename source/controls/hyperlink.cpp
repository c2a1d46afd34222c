// The link static: state colours and icons, tooltip, hand cursor, leave tracking, click.
#include "controls/hyperlink.h"

#include <vector>

#include "controls/bufferdc.h"
#include "networkvexa_update.h"
#include "platform/ui/cursor.h"
#include "platform/ui/icon.h"
#include "services/public.h"

namespace {

// Pixels left between the icon and the text when OnPaint narrows the text rectangle.
constexpr int kIconTextGap = 2;

// The state numbers are the hexadecimal digit positions StateAlign reads from m_dwIconAlign:
// normal 0, hover 1, pressed 2, disabled 3.
enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2, STATE_DISABLED = 3 };

// Reads an icon's size from its colour bitmap; an icon that GetIconInfo rejects gives an empty
// size, so OnPaint places it as zero by zero. GetIconInfo hands back bitmaps the caller must
// delete, and both are deleted once the size is read.
CSize IconSize(HICON hIcon)
{
    ICONINFO ii = {};
    if (!GetIconInfo(hIcon, &ii))
        return CSize();
    BITMAP bm = {};
    ::GetObject(ii.hbmColor, sizeof(bm), &bm);
    ::DeleteObject(ii.hbmColor);
    ::DeleteObject(ii.hbmMask);
    return CSize(bm.bmWidth, bm.bmHeight);
}

}  // namespace

IMPLEMENT_DYNAMIC(CHyperLink, CStatic)

BEGIN_MESSAGE_MAP(CHyperLink, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONUP()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CHyperLink::CHyperLink()
    : m_dwFlags(HL_NOTIFYPARENT), m_clrNormal(0x00FF0000), m_clrHover(0x000000FF), m_clrPressed(0x00E100C8),
      m_clrBack(0x00FFFFFF), m_clrDisabled(GetSysColor(COLOR_GRAYTEXT)), m_nBorderWidth(0), m_clrBorder(0),
      m_hCursor(LoadCursor(nullptr, IDC_HAND)), m_hIconNormal(nullptr), m_hIconHover(nullptr), m_hIconPressed(nullptr),
      m_hIconDisabled(nullptr), m_dwIconAlign(0x3333), m_bDisabled(FALSE), m_bHover(FALSE), m_bPressed(FALSE)
{
    // The default link font is Arial at height 14, normal weight; SetLinkFont replaces it.
    m_font.CreateFont(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, 0, 0, 0, 0, 0, u"Arial");
    // The grey table maps each average to itself, except that 255 becomes 254.
    for (int i = 0; i < 256; ++i)
        m_byGreyTable[i] = static_cast<BYTE>(i == 255 ? 254 : i);
}

// Every icon slot is destroyed here, including a disabled icon that StateIcon made grey.
CHyperLink::~CHyperLink()
{
    DestroyIconHandle(m_hIconNormal);
    DestroyIconHandle(m_hIconHover);
    DestroyIconHandle(m_hIconPressed);
    DestroyIconHandle(m_hIconDisabled);
}

// The handle is taken by reference so it can be nulled; a slot destroyed twice, as SetIcons does
// before it reloads, does no harm.
void CHyperLink::DestroyIconHandle(HICON& hIcon)
{
    if (hIcon)
        DestroyIcon(hIcon);
    hIcon = nullptr;
}

void CHyperLink::PreSubclassWindow()
{
    // The type bits are replaced by SS_OWNERDRAW, and SS_NOTIFY is added, which OnLButtonUp checks
    // before it tells the parent.
    ModifyStyle(SS_TYPEMASK, SS_OWNERDRAW | SS_NOTIFY);
    m_bDisabled = !IsWindowEnabled();
    // Text set with SetLinkText before the window exists wins over the dialog's window text.
    if (m_strLink.IsEmpty())
        GetWindowText(m_strLink);
    // FALSE sets the font without a repaint; OnPaint selects m_font itself anyway.
    CWnd::SetFont(&m_font, FALSE);
    // When the tooltip cannot be created, the link works without one; later calls check m_tip's
    // window before using it.
    if (m_tip.Create(this)) {
        m_tip.AddTool(this, m_strToolTip);
        m_tip.SetDelayTime(TTDT_INITIAL, TIP_INITIAL_MS);
        m_tip.SetDelayTime(TTDT_AUTOPOP, TIP_AUTOPOP_MS);
    }
    CStatic::PreSubclassWindow();
}

BOOL CHyperLink::PreTranslateMessage(MSG* pMsg)
{
    // Only these mouse messages go to the tooltip, which needs them to know when to show and when
    // to hide.
    switch (pMsg->message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSELEAVE:
            if (::IsWindow(m_tip.GetSafeHwnd()))
                m_tip.RelayEvent(pMsg);
            break;
        default: break;
    }
    return CStatic::PreTranslateMessage(pMsg);
}

LRESULT CHyperLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // m_bDisabled also follows EnableWindow calls made from outside, not only those made through
    // EnableLink.
    const LRESULT lResult = CStatic::WindowProc(message, wParam, lParam);
    if (message == WM_ENABLE && ::IsWindow(m_hWnd)) {
        m_bDisabled = !IsWindowEnabled();
        Invalidate();
    }
    return lResult;
}

void CHyperLink::SetLinkText(LPCTSTR lpszText)
{
    // A null text clears the link. Before the window exists the text is only stored, and
    // PreSubclassWindow keeps it.
    m_strLink = lpszText ? CString(lpszText) : CString();
    if (::IsWindow(m_hWnd)) {
        SetWindowText(m_strLink);
        Invalidate();
    }
}

void CHyperLink::SetToolTipText(LPCTSTR lpszText)
{
    // The text is stored even before the tooltip exists, so PreSubclassWindow registers the tool
    // with it.
    m_strToolTip = lpszText ? CString(lpszText) : CString();
    if (::IsWindow(m_tip.GetSafeHwnd()))
        m_tip.UpdateTipText(m_strToolTip, this);
}

// The disabled colour is set separately, by SetDisabledColour.
void CHyperLink::SetColours(COLORREF clrNormal, COLORREF clrHover, COLORREF clrPressed, COLORREF clrBack)
{
    m_clrNormal = clrNormal;
    m_clrHover = clrHover;
    m_clrPressed = clrPressed;
    m_clrBack = clrBack;
    if (::IsWindow(m_hWnd))
        Invalidate();
}

void CHyperLink::SetBorder(int nWidth, COLORREF clrBorder)
{
    // OnPaint draws nWidth nested one-pixel frames; a width of zero or less draws none.
    m_nBorderWidth = nWidth;
    m_clrBorder = clrBorder;
    if (::IsWindow(m_hWnd))
        Invalidate();
}

void CHyperLink::SetIcons(UINT nIdNormal, UINT nIdHover, UINT nIdPressed, UINT nIdDisabled, int cx, int cy)
{
    // The two arrays line up slot by slot. A zero number leaves its slot empty once the old icon
    // is destroyed.
    HICON* const slots[] = {&m_hIconNormal, &m_hIconHover, &m_hIconPressed, &m_hIconDisabled};
    const UINT ids[] = {nIdNormal, nIdHover, nIdPressed, nIdDisabled};
    for (int i = 0; i < 4; ++i) {
        DestroyIconHandle(*slots[i]);
        if (ids[i])
            *slots[i] =
                static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(ids[i]), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
    }
    if (::IsWindow(m_hWnd))
        Invalidate();
}

BOOL CHyperLink::SetLinkFont(int nHeight, int nWeight, BOOL bItalic, LPCTSTR lpszFace)
{
    // Zeroing leaves every other field at its default and gives the face name its terminator.
    LOGFONT lf = {};
    lf.lfHeight = nHeight;
    lf.lfWeight = nWeight;
    lf.lfItalic = bItalic ? 1 : 0;
    const CString strFace = lpszFace ? CString(lpszFace) : CString(u"Arial");
    // At most LF_FACESIZE-1 characters are copied, so a 40-character face name keeps its first 31
    // and the last byte stays zero.
    std::copy_n(strFace.GetString(), std::min(strFace.GetLength(), LF_FACESIZE - 1), lf.lfFaceName);
    return SetLinkFont(&lf);
}

BOOL CHyperLink::SetLinkFont(const LOGFONT* pLogFont)
{
    if (!pLogFont)
        return FALSE;
    // The old font is deleted first; if creation then fails, FALSE is returned and m_font holds no
    // font.
    m_font.DeleteObject();
    if (!m_font.CreateFontIndirect(pLogFont))
        return FALSE;
    if (::IsWindow(m_hWnd))
        CWnd::SetFont(&m_font, TRUE);
    return TRUE;
}

void CHyperLink::EnableLink(BOOL bEnable)
{
    // The flag is set even when no window exists; WindowProc refreshes it from WM_ENABLE when the
    // state changes.
    m_bDisabled = !bEnable;
    if (::IsWindow(m_hWnd))
        EnableWindow(bEnable);
}

CString CHyperLink::GetProductPage()
{
    // The site's address is the download server's: its scheme and host.
    const CString& strUrl = theApp.m_strDownloadUrl;
    // The default stays empty when the download address has no "://" after its first character.
    CString strDefault;
    const int nScheme = strUrl.Find(u"://");
    if (nScheme > 0) {
        // nEnd starts just after "://" and walks to the first '/', '?' or '#', or to the end, so
        // the scheme and host are kept and the path and query are dropped. With "://" at index 5,
        // nEnd starts at 8.
        int nEnd = nScheme + 3;
        while (nEnd < strUrl.GetLength() && strUrl[nEnd] != u'/' && strUrl[nEnd] != u'?' && strUrl[nEnd] != u'#')
            ++nEnd;
        strDefault = strUrl.Left(nEnd) + u"/products.php";
    }
    return ReadIniValue(u"Setup", u"ProductPage", strDefault, theApp.m_strAppPath + u"Setup.ini");
}

COLORREF CHyperLink::StateColour() const
{
    // Priority is disabled, then pressed, then hover, then normal.
    if (m_bDisabled)
        return m_clrDisabled;
    if (m_bPressed)
        return m_clrPressed;
    return m_bHover ? m_clrHover : m_clrNormal;
}

DWORD CHyperLink::StateAlign() const
{
    const int nState = m_bDisabled ? STATE_DISABLED
        : m_bPressed               ? STATE_PRESSED
        : m_bHover                 ? STATE_HOVER
                                   : STATE_NORMAL;
    // Each state owns four bits. For pressed (2) the shift is 8, and the default 0x3333 then gives
    // 0x3, which is ICON_LEFT with ICON_VCENTER.
    return (m_dwIconAlign >> (4 * nState)) & 0xF;
}

HICON CHyperLink::StateIcon()
{
    // The grey icon is made once and cached in m_hIconDisabled, where SetIcons or the destructor
    // destroys it. With no icon at all it stays null and nothing is drawn.
    if (m_bDisabled) {
        if (!m_hIconDisabled) {
            for (HICON hSource : {m_hIconNormal, m_hIconHover, m_hIconPressed}) {
                if (hSource) {
                    m_hIconDisabled = MakeGreyIcon(hSource);
                    break;
                }
            }
        }
        return m_hIconDisabled;
    }
    // Pressed and hover fall back to the normal icon when their own is missing.
    if (m_bPressed && m_hIconPressed)
        return m_hIconPressed;
    if (m_bHover && m_hIconHover)
        return m_hIconHover;
    return m_hIconNormal;
}

HICON CHyperLink::MakeGreyIcon(HICON hSource) const
{
    // The colour bitmap's bits are greyed and a new icon is built from them with the original
    // mask; the source icon is left as it was.
    ICONINFO ii = {};
    if (!GetIconInfo(hSource, &ii))
        return nullptr;
    BITMAP bm = {};
    ::GetObject(ii.hbmColor, sizeof(bm), &bm);
    // The buffer is sized for four bytes per pixel; the loop walks only the bytes GetBitmapBits
    // actually returned.
    std::vector<BYTE> bits(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight) * 4);
    const LONG nBytes = GetBitmapBits(ii.hbmColor, static_cast<LONG>(bits.size()), bits.data());
    // Blue, green, red, alpha: the colour becomes the grey of its average; the alpha stays.
    for (LONG i = 0; i + 3 < nBytes; i += 4) {
        // Three bytes sum to at most 765, so the average always indexes the table within 0..255.
        const BYTE byGrey = m_byGreyTable[(bits[i] + bits[i + 1] + bits[i + 2]) / 3];
        bits[i] = bits[i + 1] = bits[i + 2] = byGrey;
    }
    SetBitmapBits(ii.hbmColor, static_cast<DWORD>(nBytes), bits.data());
    // CreateIconIndirect copies the bitmaps, so both can be deleted right after.
    HICON hGrey = CreateIconIndirect(&ii);
    ::DeleteObject(ii.hbmColor);
    ::DeleteObject(ii.hbmMask);
    return hGrey;
}

BOOL CHyperLink::CursorOverLinkOrTip() const
{
    // Everything here is in screen coordinates: the cursor, the link's window rectangle and the
    // tooltip's.
    CPoint pt;
    GetCursorPos(&pt);
    CRect rc;
    GetWindowRect(&rc);
    if (rc.PtInRect(pt))
        return TRUE;
    // A hidden tooltip's rectangle is not counted.
    if (!m_tip.IsWindowVisible())
        return FALSE;
    m_tip.GetWindowRect(&rc);
    return rc.PtInRect(pt);
}

// OnPaint fills the whole client area itself, so erasing is skipped.
BOOL CHyperLink::OnEraseBkgnd(CDC*) { return TRUE; }

void CHyperLink::OnPaint()
{
    CBufferDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(rc, m_clrBack);
    if (m_nBorderWidth > 0) {
        CBrush brush(m_clrBorder);
        // Each pass frames the rectangle and shrinks it by one pixel, so a width of 3 draws three
        // rings and leaves the icon and text 3 pixels in from each side.
        for (int i = 0; i < m_nBorderWidth; ++i) {
            dc.FrameRect(rc, &brush);
            rc.DeflateRect(1, 1);
        }
    }
    if (HICON hIcon = StateIcon()) {
        const CSize size = IconSize(hIcon);
        const DWORD dwAlign = StateAlign();
        const int x = (dwAlign & ICON_LEFT) ? rc.left : rc.right - size.cx;
        // Vertical centring: a 16-pixel icon in a rectangle 24 pixels high starts 4 pixels below
        // the top.
        const int y = (dwAlign & ICON_VCENTER) ? rc.top + (rc.Height() - size.cy) / 2 : rc.top;
        dc.DrawIcon(x, y, hIcon);
        // The text rectangle loses the icon's width plus kIconTextGap on the icon's side, so the
        // text never overlaps the icon.
        if (dwAlign & ICON_LEFT)
            rc.left += size.cx + kIconTextGap;
        else
            rc.right -= size.cx + kIconTextGap;
    }
    CFont* pOldFont = dc.SelectObject(&m_font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(StateColour());
    dc.DrawText(m_strLink, rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    dc.SelectObject(pOldFont);
}

void CHyperLink::OnMouseMove(UINT nFlags, CPoint point)
{
    // The hand cursor is set on every move while the link is enabled.
    if (!m_bDisabled)
        ::SetCursor(m_hCursor);
    // Only the first move after entering asks for WM_MOUSELEAVE and repaints; later moves stop
    // here.
    if (m_bHover)
        return;
    TRACKMOUSEEVENT tme = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&tme);
    m_bHover = TRUE;
    // Entering with the left button held shows the pressed look at once.
    m_bPressed = (nFlags & MK_LBUTTON) != 0;
    Invalidate();
}

void CHyperLink::OnMouseLeave()
{
    // Where the cursor is as the leave comes: a move onto the tip is not yet a leave.
    const BOOL bStillOver = CursorOverLinkOrTip();
    // The tooltip is popped and hover is dropped at once. While the cursor is still over the link
    // or the tip, the repaint waits for the timer's check.
    m_tip.Pop();
    m_bHover = FALSE;
    if (bStillOver)
        SetTimer(IDT_LEAVE_CHECK, LEAVE_CHECK_MS);
    else
        Invalidate();
}

void CHyperLink::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != IDT_LEAVE_CHECK) {
        CStatic::OnTimer(nIDEvent);
        return;
    }
    // The check runs once. When a press is on or the cursor is still over the link or the tip,
    // nothing is repainted.
    KillTimer(IDT_LEAVE_CHECK);
    if (m_bPressed || CursorOverLinkOrTip())
        return;
    m_bHover = FALSE;
    Invalidate();
}

void CHyperLink::PressAt()
{
    if (!m_bDisabled)
        ::SetCursor(m_hCursor);
    // Capture keeps button-up and moves coming here when the cursor leaves the link while it is
    // pressed.
    m_bPressed = TRUE;
    SetCapture();
    // The rectangle is stored in screen coordinates so OnLButtonUp can compare the release point
    // against it under capture.
    GetClientRect(&m_rcPressed);
    ClientToScreen(&m_rcPressed);
    Invalidate();
}

void CHyperLink::OnLButtonDown(UINT, CPoint) { PressAt(); }

// A double click counts as a press, so a quick second click also opens the page.
void CHyperLink::OnLButtonDblClk(UINT, CPoint) { PressAt(); }

void CHyperLink::OnLButtonUp(UINT, CPoint point)
{
    m_bPressed = FALSE;
    CPoint ptScreen = point;
    ClientToScreen(&ptScreen);
    // Hover is recomputed from where the button went up; releasing outside the pressed rectangle
    // cancels the click.
    m_bHover = m_rcPressed.PtInRect(ptScreen);
    // m_bPressed is already clear when capture goes, and OnCaptureChanged does nothing, so losing
    // capture keeps the state set here.
    ReleaseCapture();
    Invalidate();
    if (m_bDisabled || !m_bHover)
        return;
    // The page opens before the parent hears of the click.
    theApp.RunProgram(GetProductPage());
    const int nID = GetDlgCtrlID();
    CWnd* pParent = GetParent();
    // The parent is told only when the flags hold HL_NOTIFYPARENT, the style holds SS_NOTIFY, the
    // control ID is nonzero and a parent exists; it gets STN_CLICKED with the link's handle.
    if ((m_dwFlags & HL_NOTIFYPARENT) && (GetStyle() & SS_NOTIFY) && nID != 0 && pParent)
        pParent->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(nID), STN_CLICKED),
                             reinterpret_cast<LPARAM>(m_hWnd));
}

void CHyperLink::OnCaptureChanged(CWnd*) {}
