// CPropertyPageDownLoad: further members that nothing in the program calls or sends: the first
// choice of the serial number, version pieces, counts by name, a shared font, commands and
// messages without a control, and the error trace.
//
// Choices of this implementation:
// - WM_CLEAR_SOFT_ITEMS keeps the records while an item worker of the serial has not finished
//   (they would be freed under it) and logs that; records still queued for a worker leave the
//   queue.
// - The debugger traces go to the log at the debug level, which the log formats and drops.
#include <algorithm>

#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/selectsndlg.h"
#include "platform/core/file.h"
#include "platform/core/lasterror.h"
#include "services/codepage.h"
#include "services/netlog.h"

namespace {

constexpr UINT_PTR IDT_LIST_REPAINT = 1000;
constexpr UINT_PTR IDT_LIST_REPAINT_ONCE = 1111;

// Keeps nothing: where the traces of TraceError end.
void WriteTrace(const CString&) {}

CString JoinTrace(const CString& strWhere, CString strError)
{
    if (strError.IsEmpty())
        strError = u"An error has been occured";
    const CString strText = strWhere + u" : " + strError + u"\r\n";
    WriteTrace(strText);
    return strText;
}

}  // namespace

BOOL CPropertyPageDownLoad::s_bListItemsInitialized = FALSE;

void CPropertyPageDownLoad::InitListCtrlItem()
{
    if (s_bListItemsInitialized)
        return;
    s_bListItemsInitialized = TRUE;
    if (theApp.m_vecSN.size() == 1) {
        theApp.m_strCurrentSN = theApp.m_vecSN[0];
    } else if (theApp.m_vecSN.size() > 1) {
        CSelectSNDlg dlg(CSelectSNDlg::IDD, this);
        dlg.DoModal();
    }
    const auto it = theApp.m_mapSoftItems.find(theApp.m_strCurrentSN);
    if (theApp.m_mapSoftItems.empty() || it == theApp.m_mapSoftItems.end() || it->second.empty())
        theApp.m_nLoginState = LS_NO_FILES;
}

void CPropertyPageDownLoad::SplitVersion(const CString& strVersion, std::vector<int>& vecParts)
{
    const CString strDigits = strVersion.Mid(1);
    int nPos = 0;
    for (CString strPiece = strDigits.Tokenize(u".", nPos); nPos >= 0; strPiece = strDigits.Tokenize(u".", nPos)) {
        std::string strNarrow;
        CStringToMultiByte(strPiece, strNarrow);
        vecParts.push_back(std::atoi(strNarrow.c_str()));
    }
}

int CPropertyPageDownLoad::CountItemsByName(const CString& strName)
{
    if (theApp.m_mapSoftItems.empty())
        return 0;
    const auto it = theApp.m_mapSoftItems.find(theApp.m_strCurrentSN);
    if (it == theApp.m_mapSoftItems.end())
        return 0;
    return static_cast<int>(std::count_if(it->second.begin(), it->second.end(), [&](const LISTVIEWITEM* pItem) {
        return pItem != nullptr && pItem->m_strTitle.CompareNoCase(strName.GetString()) == 0;
    }));
}

CFont* CPropertyPageDownLoad::MakeStaticFont()
{
    static CFont s_font;
    s_font.DeleteObject();
    s_font.CreateFont(21, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    return &s_font;
}

void CPropertyPageDownLoad::OnBnClickedButtonUpdate()
{
    g_NetLog.WriteLog(u"CPropertyPageDownLoad::OnBnClickedButtonUpdate", LOG_DEBUG, __FILE__, __LINE__);
}

void CPropertyPageDownLoad::OnExitCommand() { m_pParent->SendMessage(WM_CLOSE); }

void CPropertyPageDownLoad::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_LIST_REPAINT || nIDEvent == IDT_LIST_REPAINT_ONCE) {
        KillTimer(IDT_LIST_REPAINT_ONCE);
        m_listctrl.Invalidate();
    }
    CDialog::OnTimer(nIDEvent);
}

void CPropertyPageDownLoad::OnClose()
{
    if (m_listctrl.GetSafeHwnd() != nullptr)
        m_listctrl.ShowWindow(SW_HIDE);
    WaitSizeQuery(3000);
    CDialog::OnClose();
}

LRESULT CPropertyPageDownLoad::OnClearSoftItems(WPARAM, LPARAM)
{
    StopSizeQuery();
    std::vector<LISTVIEWITEM*>& vecItems = theApp.m_mapSoftItems[theApp.m_strCurrentSN];
    // The worker's finished message clears m_pThread; until then the record is still in use.
    if (std::any_of(vecItems.begin(), vecItems.end(),
                    [](const LISTVIEWITEM* p) { return p != nullptr && p->m_pThread != nullptr; })) {
        g_NetLog.WriteLog(u"Error--Item records kept: an item worker has not finished", LOG_ERROR, __FILE__, __LINE__);
        return 0;
    }
    for (LISTVIEWITEM* pItem : vecItems) {
        for (std::vector<LISTVIEWITEM*>* pQueue : {&g_arrRunningItems, &g_arrWaitingItems})
            pQueue->erase(std::remove(pQueue->begin(), pQueue->end(), pItem), pQueue->end());
    }
    std::for_each(vecItems.begin(), vecItems.end(), DeleteItem());
    vecItems.clear();
    FillListCtrl(vecItems);
    OnListViewChanged(0, 0);
    return 0;
}

CString CPropertyPageDownLoad::TraceError(DWORD dwError, const CString& strWhere)
{
    return JoinTrace(strWhere, GetSystemErrorText(dwError));
}

CString CPropertyPageDownLoad::TraceError(CException* pException, const CString& strWhere)
{
    return JoinTrace(strWhere, pException != nullptr ? pException->GetErrorMessage() : CString());
}
