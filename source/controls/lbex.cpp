// The drop-down list that keeps the combo box's edit text.
#include "controls/lbex.h"

#include "services/netlog.h"

IMPLEMENT_DYNAMIC(CLBEx, CListBox)

BEGIN_MESSAGE_MAP(CLBEx, CListBox)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CLBEx::CLBEx() : m_pCombo(nullptr) {}

CLBEx::~CLBEx() = default;

BOOL CLBEx::PreTranslateMessage(MSG* pMsg) { return CListBox::PreTranslateMessage(pMsg); }

void CLBEx::OnLButtonDown(UINT nFlags, CPoint point)
{
    CRect rc;
    GetWindowRect(&rc);
    CPoint ptScreen = point;
    ClientToScreen(&ptScreen);
    if (rc.PtInRect(ptScreen)) {
        g_NetLog.WriteLog(u"rc.PtInRect(point)", LOG_DEBUG, __FILE__, __LINE__);
        CListBox::OnLButtonDown(nFlags, point);
        return;
    }
    g_NetLog.WriteLog(u"Pt not InRect", LOG_DEBUG, __FILE__, __LINE__);
    // Closing the drop-down puts the chosen item into the edit field; the user's text stays.
    if (!m_pCombo || !::IsWindow(m_pCombo->GetSafeHwnd()) || (m_pCombo->GetStyle() & 0x3) != CBS_DROPDOWN)
        return;
    CString strText;
    m_pCombo->GetWindowText(strText);
    const DWORD dwSel = m_pCombo->GetEditSel();
    if (m_pCombo->GetDroppedState())
        m_pCombo->ShowDropDown(FALSE);
    m_pCombo->SetWindowText(strText);
    m_pCombo->SetEditSel(static_cast<short>(LOWORD(dwSel)), static_cast<short>(HIWORD(dwSel)));
}
