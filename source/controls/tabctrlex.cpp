// CTabCtrlEx: tabs with rounded tops 5 pixels apart, the selected one blue, and a blue band.
#include "controls/tabctrlex.h"

#include "platform/ui/dc.h"

IMPLEMENT_DYNAMIC(CTabCtrlEx, CTabCtrl)

BEGIN_MESSAGE_MAP(CTabCtrlEx, CTabCtrl)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CTabCtrlEx::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CTabCtrl::Create(dwStyle, rect, pParentWnd, nID);
}

BOOL CTabCtrlEx::CreateEx(DWORD dwExStyle, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    return CTabCtrl::CreateEx(dwExStyle, dwStyle, rect, pParentWnd, nID);
}

int CTabCtrlEx::GetItemValue(int nItem)
{
    auto it = m_mapItemValue.find(nItem);
    // An id missing from the map answers 1.
    return it == m_mapItemValue.end() ? 1 : it->second;
}

LONG CTabCtrlEx::InsertItem(int nItem, LPCTSTR lpszTitle)
{
    // index is where the control actually put the tab, which can differ from nItem. min keeps the
    // insert position inside the vector if the two lists differ in length.
    const LONG index = CTabCtrl::InsertItem(nItem, lpszTitle);
    if (index >= 0) {
        // The title goes where the tab went, so title i stays the title of tab i.
        const size_t at = std::min(static_cast<size_t>(index), m_vecTitles.size());
        m_vecTitles.insert(m_vecTitles.begin() + static_cast<std::ptrdiff_t>(at), CString(lpszTitle ? lpszTitle : u""));
    }
    return index;
}

BOOL CTabCtrlEx::DeleteAllItems()
{
    // Titles are cleared only after the control has removed its tabs, which keeps the two lists in
    // step.
    if (!CTabCtrl::DeleteAllItems())
        return 0;
    m_vecTitles.clear();
    return 1;
}

BOOL CTabCtrlEx::DeleteItem(int nItem)
{
    if (!CTabCtrl::DeleteItem(nItem))
        return 0;
    // An index outside the title list removes no title.
    if (nItem >= 0 && static_cast<size_t>(nItem) < m_vecTitles.size())
        m_vecTitles.erase(m_vecTitles.begin() + nItem);
    return 1;
}

void CTabCtrlEx::SetFont(CFont* pFont, BOOL bRedraw)
{
    m_pFont = pFont;
    // bRedraw is ignored: the control is always told to redraw. The pointer is kept for DrawItem;
    // the caller keeps the font alive.
    CWnd::SetFont(pFont, TRUE);
}

void CTabCtrlEx::OnPaint()
{
    // The control draws nothing itself: first the ground, then each tab through DrawItem with a
    // hand-built DRAWITEMSTRUCT in which only itemID, rcItem and hDC are set.
    CPaintDC dc(this);
    CRect client;
    GetClientRect(client);
    dc.FillSolidRect(client, CLR_GROUND);
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        DRAWITEMSTRUCT dis{};
        dis.itemID = static_cast<UINT>(i);
        CRect r;
        GetItemRect(i, r);
        // Tab i moves right by (i+1)*5 pixels: tab 0 by 5, tab 1 by 10. Each tab therefore sits 5
        // pixels further from its left neighbour than the control placed it.
        r.OffsetRect((i + 1) * 5, 0);
        dis.rcItem = r;
        dis.hDC = dc.m_hDC;
        DrawItem(&dis);
    }
}

BOOL CTabCtrlEx::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(client);
    // Returning TRUE after filling with the ground colour keeps the default erase from painting as
    // well.
    pDC->FillSolidRect(client, CLR_GROUND);
    return TRUE;
}

void CTabCtrlEx::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (!m_hWnd || !lpDrawItemStruct)
        return;
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (!pDC)
        return;
    const int i = static_cast<int>(lpDrawItemStruct->itemID);
    const CRect r(lpDrawItemStruct->rcItem);
    const bool selected = i == GetCurSel();
    const COLORREF fill = selected ? CLR_SELECTED : CLR_NORMAL;
    pDC->SetTextColor(selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    // The rounded top, then the body.
    pDC->FillSolidRect(CRect(r.left + 4, r.top, r.right - 4, r.top + 1), fill);
    pDC->FillSolidRect(CRect(r.left + 2, r.top + 1, r.right - 2, r.top + 2), fill);
    pDC->FillSolidRect(CRect(r.left + 1, r.top + 2, r.right - 1, r.top + 4), fill);
    CRect body(r.left, r.top + 4, r.right, r.bottom);
    pDC->FillSolidRect(body, fill);
    // A tab inserted past the title list shows no title rather than reading past its end.
    const CString title =
        i >= 0 && static_cast<size_t>(i) < m_vecTitles.size() ? m_vecTitles[static_cast<size_t>(i)] : CString();
    // The stored font is selected only for the text and then put back. Without one, the context's
    // current font is used.
    CFont* pOld = m_pFont ? pDC->SelectObject(m_pFont) : nullptr;
    pDC->DrawText(title, body, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (pOld)
        pDC->SelectObject(pOld);
    CRect band;
    GetClientRect(band);
    // The band is 3 pixels high and spans the whole client width, with its top body height + 6
    // below the client top. Each tab draws it again at a height taken from its own body, so tabs
    // of equal height draw the same band.
    band.OffsetRect(0, body.Height() + 6);
    band.bottom = band.top + 3;
    pDC->FillSolidRect(band, CLR_SELECTED);
}
