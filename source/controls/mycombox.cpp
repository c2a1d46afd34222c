// CMyCombox: the in-cell editor's combo box: its items, its face and its choice.
#include "controls/mycombox.h"

#include "controls/mylistctrl.h"
#include "platform/ui/listctrl.h"

IMPLEMENT_DYNAMIC(CMyCombox, CComboBox)

BEGIN_MESSAGE_MAP(CMyCombox, CComboBox)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_CBN_SELCHANGE_REFLECT(OnSelChange)
    ON_NOTIFY_REFLECT(NM_CLICK, OnClickReflect)
END_MESSAGE_MAP()

CMyCombox::CMyCombox() : m_nCurSel(0) {}

CMyCombox::~CMyCombox() = default;

// m_arrItems mirrors the box's strings so that DrawFace and DrawItem can read texts by index;
// AddItem keeps the two in step.
int CMyCombox::AddItem(LPCTSTR lpszText)
{
    m_arrItems.push_back(CString(lpszText));
    return AddString(lpszText);
}

int CMyCombox::DeleteItem(int nIndex)
{
    // An index out of range leaves m_arrItems as it is but still goes to DeleteString.
    if (nIndex >= 0 && nIndex < static_cast<int>(m_arrItems.size()))
        m_arrItems.erase(m_arrItems.begin() + nIndex);
    return DeleteString(static_cast<UINT>(nIndex));
}

int CMyCombox::SetCurSel(int nIndex)
{
    // DrawFace shows m_nCurSel, not the box's own selection.
    m_nCurSel = nIndex;
    return CComboBox::SetCurSel(nIndex);
}

void CMyCombox::DrawFace(CDC* pDC, BOOL bHover)
{
    if (pDC == nullptr)
        return;
    CRect rect;
    GetClientRect(rect);
    // The face takes the top FACE_HEIGHT pixels; the shared combo painters return the rectangle
    // the text goes in.
    rect.bottom = rect.top + FACE_HEIGHT;
    CRect text;
    if (!IsWindowEnabled())
        text = CMyListCtrl2::DrawComboFaceDisabled(pDC, rect);
    else if (bHover)
        text = CMyListCtrl2::DrawComboFaceHover(pDC, rect);
    else
        text = CMyListCtrl2::DrawComboFaceNormal(pDC, rect);
    // No text is drawn for a selection of -1 or one past the last item.
    if (m_nCurSel < 0 || m_nCurSel >= static_cast<int>(m_arrItems.size()))
        return;
    pDC->SetBkMode(TRANSPARENT);
    pDC->DrawText(m_arrItems[static_cast<size_t>(m_nCurSel)], text, DT_VCENTER);
}

void CMyCombox::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (lpDrawItemStruct == nullptr)
        return;
    CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
    if (pDC == nullptr)
        return;
    CRect rect(lpDrawItemStruct->rcItem);
    const bool selected = (lpDrawItemStruct->itemState & ODS_SELECTED) != 0;
    // A selected item gets a one-pixel black edge, a filled inside and white text.
    if (selected) {
        pDC->FillSolidRect(rect, 0);
        CRect inside(rect);
        inside.DeflateRect(1, 1);
        pDC->FillSolidRect(inside, 0x00C56A31);
        pDC->SetTextColor(0x00FFFFFF);
    } else {
        pDC->FillSolidRect(rect, 0x00FFFFFF);
        pDC->SetTextColor(0);
    }
    const int item = static_cast<int>(lpDrawItemStruct->itemID);
    // An item ID of -1, sent for an empty list, gets only the background.
    if (item < 0 || item >= static_cast<int>(m_arrItems.size()))
        return;
    pDC->SetBkMode(TRANSPARENT);
    pDC->DrawText(m_arrItems[static_cast<size_t>(item)], rect, DT_VCENTER);
}

void CMyCombox::MeasureItem(LPMEASUREITEMSTRUCT) {}

int CMyCombox::CompareItem(void*) { return 0; }

void CMyCombox::OnPaint()
{
    CPaintDC dc(this);
    DrawFace(&dc, FALSE);
}

void CMyCombox::OnMouseMove(UINT, CPoint)
{
    CClientDC dc(this);
    // Each move repaints the hover face straight onto a client DC, without invalidation.
    DrawFace(&dc, TRUE);
}

void CMyCombox::OnSelChange()
{
    // The new selection is cached first, so DrawFace and the parent's handler both see it; the
    // parent gets it as lParam.
    m_nCurSel = CComboBox::GetCurSel();
    {
        CClientDC dc(this);
        DrawFace(&dc, FALSE);
    }
    // The inner block has already released the client DC before this synchronous send.
    if (CWnd* pParent = GetParent())
        pParent->SendMessage(WM_LISTCTRL_COMBOSELCHANGE, 0, m_nCurSel);
}

void CMyCombox::OnClickReflect(NMHDR* pNMHDR, LRESULT* pResult)
{
    const auto* pActivate = reinterpret_cast<NMITEMACTIVATE*>(pNMHDR);
    // The notification's iItem becomes the choice shown.
    m_nCurSel = pActivate->iItem;
    CClientDC dc(this);
    DrawFace(&dc, FALSE);
    *pResult = 0;
}
