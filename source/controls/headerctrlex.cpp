// CHeaderCtrlEx: fixed height, owner-drawn items, no column resizing, presses told to the list.
#include "controls/headerctrlex.h"

#include <algorithm>

#include "platform/ui/customdraw.h"

namespace {

// The longest item text that is read or compared, in characters.
constexpr int kMaxItemText = 256;

CString ItemText(const CHeaderCtrl& header, int i)
{
    // One extra character for the terminator; the zeroed buffer means a read that writes nothing
    // yields an empty string.
    TCHAR buf[kMaxItemText + 1] = {};
    HDITEM hi{};
    hi.mask = HDI_TEXT;
    hi.pszText = buf;
    hi.cchTextMax = kMaxItemText;
    if (!header.GetItem(i, &hi))
        return CString();
    return CString(buf);
}

bool IsRefusedTracking(UINT code)
{
    // Both the ANSI and the Unicode forms of each code are refused.
    return code == HDN_BEGINTRACKA || code == HDN_BEGINTRACKW || code == HDN_DIVIDERDBLCLICKA ||
        code == HDN_DIVIDERDBLCLICKW;
}

}  // namespace

IMPLEMENT_DYNAMIC(CHeaderCtrlEx, CHeaderCtrl)

BEGIN_MESSAGE_MAP(CHeaderCtrlEx, CHeaderCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(HDM_LAYOUT, OnLayout)
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY(HDN_ITEMCLICKA, 0, OnItemClick)
    ON_NOTIFY(HDN_ITEMCLICKW, 0, OnItemClick)
END_MESSAGE_MAP()

CHeaderCtrlEx::CHeaderCtrlEx()
    : m_nTopR(171), m_nTopG(199), m_nTopB(235), m_nStep(8), m_fHeight(1.0f), m_nParam1(15), m_nParam2(0), m_nParam3(0),
      m_nParam4(255), m_bNoTrack(FALSE), m_pFont(nullptr)
{}

CHeaderCtrlEx::~CHeaderCtrlEx() = default;

int CHeaderCtrlEx::Init(CHeaderCtrl* pHeader, int nHeight)
{
    // The height is stored even when pHeader is null or subclassing fails; OnLayout applies it at
    // the next HDM_LAYOUT.
    m_fHeight = static_cast<float>(nHeight);
    if (pHeader == nullptr)
        return 0;
    const HWND hHeader = pHeader->GetSafeHwnd();
    // A header already subclassed by this object is not subclassed twice.
    if (m_hWnd != hHeader && !SubclassWindow(hHeader))
        return 0;
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        HDITEM hi{};
        hi.mask = HDI_FORMAT;
        GetItem(i, &hi);
        // Each item keeps its format with HDF_OWNERDRAW added; the return value is the number of
        // items.
        hi.fmt |= HDF_OWNERDRAW;
        SetItem(i, &hi);
    }
    return count;
}

void CHeaderCtrlEx::SetItemCount(int n)
{
    // A count of 0 or less is ignored; resize keeps the entries already there.
    if (n > 0)
        m_vecItems.resize(static_cast<size_t>(n));
}

void CHeaderCtrlEx::SetItemFormat(int i, int fmt)
{
    if (i >= 0 && i < static_cast<int>(m_vecItems.size()))
        m_vecItems[static_cast<size_t>(i)].nFormat = fmt;
}

void CHeaderCtrlEx::SetFont(CFont* pFont, BOOL bRedraw)
{
    m_pFont = pFont;
    // bRedraw is not used: the header is always redrawn.
    CWnd::SetFont(pFont, TRUE);
}

int CHeaderCtrlEx::GetItemFormat(int i) const
{
    if (i < 0 || i >= static_cast<int>(m_vecItems.size()))
        return 0;
    return m_vecItems[static_cast<size_t>(i)].nFormat;
}

void CHeaderCtrlEx::SetItemTextColor(int i, COLORREF clr)
{
    if (i >= 0 && i < static_cast<int>(m_vecItems.size()))
        m_vecItems[static_cast<size_t>(i)].clrText = clr;
}

void CHeaderCtrlEx::SetItemParam(int i, int n)
{
    if (i >= 0 && i < static_cast<int>(m_vecItems.size()))
        m_vecItems[static_cast<size_t>(i)].nParam = n;
}

void CHeaderCtrlEx::SetItemFont(int i, CFont* pFont)
{
    if (i >= 0 && i < static_cast<int>(m_vecItems.size()))
        m_vecItems[static_cast<size_t>(i)].pFont = pFont;
}

BOOL CHeaderCtrlEx::ReplaceItemText(LPCTSTR lpszOld, LPCTSTR lpszNew)
{
    // The old text is cut to 256 characters because ItemText reads no more than that, so the
    // comparison still matches a longer text.
    const CString strOld = CString(lpszOld).Left(kMaxItemText);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        if (ItemText(*this, i) != strOld)
            continue;
        HDITEM hi{};
        hi.mask = HDI_TEXT;
        hi.pszText = const_cast<LPTSTR>(lpszNew ? lpszNew : u"");
        SetItem(i, &hi);
        return TRUE;
    }
    return FALSE;
}

BOOL CHeaderCtrlEx::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Resizing by dragging a divider, or auto-sizing by double-clicking one, is refused.
    if (message == WM_NOTIFY && m_bNoTrack) {
        const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
        // A result of 1 makes the header refuse the tracking or the double-click sizing.
        if (nm != nullptr && IsRefusedTracking(nm->code)) {
            if (pResult)
                *pResult = 1;
            return TRUE;
        }
    }
    return CHeaderCtrl::OnChildNotify(message, wParam, lParam, pResult);
}

void CHeaderCtrlEx::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == nullptr || lpDrawItemStruct->CtlType != ODT_HEADER)
        return;
    DrawHeaderItem(CDC::FromHandle(lpDrawItemStruct->hDC), static_cast<int>(lpDrawItemStruct->itemID),
                   CRect(lpDrawItemStruct->rcItem));
}

void CHeaderCtrlEx::DrawHeaderItem(CDC* pDC, int i, CRect rect)
{
    if (pDC == nullptr)
        return;
    const int count = GetItemCount();
    // The entries are resized to the header's item count so the index check below holds for every
    // item; items added since get default entries.
    if (static_cast<int>(m_vecItems.size()) != count)
        m_vecItems.resize(static_cast<size_t>(std::max(0, count)));
    if (i < 0 || i >= static_cast<int>(m_vecItems.size()))
        return;
    const ITEM_INFO& info = m_vecItems[static_cast<size_t>(i)];
    const CString strText = ItemText(*this, i);

    if (i == 0) {
        CRect ground;
        GetClientRect(ground);
        // Negative right deflation widens the rectangle, so the ground runs 30 pixels past the
        // right edge, with 1 pixel left at the other sides; the first caption starts 8 pixels in.
        ground.DeflateRect(1, 1, -30, 1);
        pDC->FillSolidRect(ground, CLR_GROUND);
        rect.left += 8;
    }
    // The text area loses 2 pixels at the top and 2 at the bottom: 0..24 becomes 2..22.
    rect.OffsetRect(0, 2);
    rect.bottom -= 4;

    // The item font goes in first and m_pFont, when set, replaces it; they come out in the
    // opposite order so the context ends with its original font.
    CFont* pOldItemFont = info.pFont ? pDC->SelectObject(info.pFont) : nullptr;
    pDC->SetBkMode(TRANSPARENT);
    CFont* pOldFont = m_pFont ? pDC->SelectObject(m_pFont) : nullptr;
    // The stored item format is passed straight through as DrawText flags, usually DT_LEFT,
    // DT_CENTER or DT_RIGHT.
    pDC->DrawText(strText, rect, static_cast<UINT>(info.nFormat) | DT_VCENTER | DT_SINGLELINE);
    if (pOldFont)
        pDC->SelectObject(pOldFont);
    if (pOldItemFont)
        pDC->SelectObject(pOldItemFont);
}

void CHeaderCtrlEx::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    // The whole header is painted here (ground, then each item); the base control paints nothing.
    dc.FillSolidRect(client, CLR_GROUND);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        CRect rect;
        GetItemRect(i, rect);
        DrawHeaderItem(&dc, i, rect);
    }
}

BOOL CHeaderCtrlEx::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(client);
    if (pDC)
        pDC->FillSolidRect(client, CLR_GROUND);
    // TRUE tells Windows the background is already erased.
    return TRUE;
}

LRESULT CHeaderCtrlEx::OnLayout(WPARAM wParam, LPARAM lParam)
{
    // The default layout runs first; then the window height is set to m_fHeight and the list area
    // below starts at that height.
    const LRESULT result = Default();
    auto* pLayout = reinterpret_cast<HDLAYOUT*>(lParam);
    if (pLayout != nullptr && pLayout->pwpos != nullptr && pLayout->prc != nullptr) {
        pLayout->pwpos->cy = static_cast<int>(m_fHeight);
        pLayout->prc->top = static_cast<int>(m_fHeight);
    }
    return result;
}

void CHeaderCtrlEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    Invalidate();
    // The handle is kept because the parent's handler may destroy the header; IsWindow stops the
    // loop and skips the base handler once that happens.
    const HWND hSelf = m_hWnd;
    for (int i = GetItemCount() - 1; i >= 0; --i) {
        CRect rect;
        if (!GetItemRect(i, rect) || !rect.PtInRect(point))
            continue;
        if (CWnd* pParent = GetParent())
            pParent->SendMessage(WM_HEADER_ITEMCLICK, static_cast<WPARAM>(i), 0);
        if (!::IsWindow(hSelf))
            return;
    }
    // The base handler still runs, so the header's own click handling (and HDN_ITEMCLICK) goes on.
    CHeaderCtrl::OnLButtonDown(nFlags, point);
}

void CHeaderCtrlEx::OnLButtonUp(UINT nFlags, CPoint point)
{
    Invalidate();
    CHeaderCtrl::OnLButtonUp(nFlags, point);
}

void CHeaderCtrlEx::OnMouseMove(UINT nFlags, CPoint point) { CHeaderCtrl::OnMouseMove(nFlags, point); }

void CHeaderCtrlEx::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* pDraw = reinterpret_cast<NMCUSTOMDRAW*>(pNMHDR);
    *pResult = 0;
    // At prepaint the control is asked for one notification per item; at each item this class
    // draws it and skips the default drawing.
    if (pDraw->dwDrawStage == CDDS_PREPAINT) {
        *pResult = CDRF_NOTIFYITEMDRAW;
    } else if (pDraw->dwDrawStage == CDDS_ITEMPREPAINT) {
        DrawHeaderItem(CDC::FromHandle(pDraw->hdc), static_cast<int>(pDraw->dwItemSpec), CRect(pDraw->rc));
        *pResult = CDRF_SKIPDEFAULT;
    }
}

void CHeaderCtrlEx::OnItemClick(NMHDR* pNMHDR, LRESULT* pResult)
{
    const auto* pHeader = reinterpret_cast<NMHEADER*>(pNMHDR);
    // The clicked item's index goes to the parent as wParam, the same message that OnLButtonDown
    // sends.
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(WM_HEADER_ITEMCLICK, static_cast<WPARAM>(pHeader->iItem), 0);
    *pResult = 0;
}
