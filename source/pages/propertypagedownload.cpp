// CPropertyPageDownLoad: the page object, its columns, the rebuild of the rows and the size query.
#include "pages/propertypagedownload.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>
#include <unordered_set>

#include "engine/httpclient.h"
#include "engine/updatemanger.h"
#include "platform/core/filesystem.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "services/codepage.h"
#include "services/public.h"

IMPLEMENT_DYNAMIC(CPropertyPageDownLoad, CDialog)

// One row of a size query: the row and the address its offer had when the query started.
struct SIZE_QUERY_JOB {
    int nRow;
    CString strUrl;
};

// Shared by the page and the worker of one size query; whoever ends last frees it.
struct SIZE_QUERY_STATE {
    HWND hWnd = nullptr;
    int nGeneration = 0;
    std::vector<SIZE_QUERY_JOB> jobs;
    CEvent eventStop{FALSE, TRUE};
    CEvent eventDone{FALSE, TRUE};
};

// A size the worker found; the page deletes it.
struct SIZE_QUERY_RESULT {
    int nGeneration;
    int nRow;
    CString strUrl;
    DWORD dwSize;
};

namespace {

CString SizeText(DWORD dwSize)
{
    CString str;
    str.Format(u"%3.2f", static_cast<double>(dwSize) / 1048576.0);
    return str;
}

// A name or version as CompareNoCase sees it (ASCII letters folded, up to the first NUL): equal
// keys are exactly the texts that compare equal, so a hash lookup finds what a scan would.
std::u16string NoCaseKey(const CString& str)
{
    CString strFolded(str.GetString());
    strFolded.MakeLower();
    return std::u16string(strFolded.GetString());
}

// The list's redraw off while the rows are made: one layout and one repaint after the last row
// instead of one per cell.
class CListRedrawOff {
public:
    explicit CListRedrawOff(CWnd& list) : m_list(list) { m_list.SendMessage(WM_SETREDRAW, FALSE); }
    ~CListRedrawOff() { m_list.SendMessage(WM_SETREDRAW, TRUE); }
    CListRedrawOff(const CListRedrawOff&) = delete;
    CListRedrawOff& operator=(const CListRedrawOff&) = delete;

private:
    CWnd& m_list;
};

void DropSizeResult(UINT, WPARAM wParam, LPARAM) { delete reinterpret_cast<SIZE_QUERY_RESULT*>(wParam); }

UINT QuerySizeThread(LPVOID pParam)
{
    std::unique_ptr<std::shared_ptr<SIZE_QUERY_STATE>> holder(static_cast<std::shared_ptr<SIZE_QUERY_STATE>*>(pParam));
    SIZE_QUERY_STATE& state = **holder;
    for (const SIZE_QUERY_JOB& job : state.jobs) {
        if (state.eventStop.Lock(10))
            break;
        const DWORD dwSize = CPropertyPageDownLoad::QueryContentLength(job.strUrl);
        if (state.eventStop.Lock(10))
            break;
        auto* pResult = new SIZE_QUERY_RESULT{state.nGeneration, job.nRow, job.strUrl, dwSize};
        if (!::PostMessage(state.hWnd, WM_SIZE_QUERY_RESULT, reinterpret_cast<WPARAM>(pResult), 0))
            delete pResult;
    }
    state.eventDone.SetEvent();
    return 0;
}

}  // namespace

// The card's software and the failed-install names, indexed so that each row is classified
// without a pass over every card record. It holds the only copy of the rules by which a row
// reads the card.
class CPropertyPageDownLoad::CCardIndex {
public:
    CCardIndex(const std::vector<SOFTMANAGE_LIST>& vecSoft, const std::list<std::string>& lstFailed)
        : m_failed(lstFailed.begin(), lstFailed.end())
    {
        for (const SOFTMANAGE_LIST& soft : vecSoft) {
            SOFT& entry = m_soft[NoCaseKey(soft.strName)];
            if (!entry.bAny || soft.strVersion.CompareNoCase(entry.strNewest.GetString()) > 0)
                entry.strNewest = soft.strVersion;
            if (entry.strCard.IsEmpty())
                entry.strCard = soft.strVersion;
            entry.strLastFolder = soft.strFolderPath;
            entry.bAny = TRUE;
        }
    }
    // What a rebuild asks of one item, with its name converted and looked up once: its card
    // version in strCard (GetSDVersion), and IsInstalled as the result. strKey is the name's
    // NoCaseKey.
    int Classify(const LISTVIEWITEM* pItem, const std::u16string& strKey, CString& strCard) const
    {
        strCard.Empty();
        if (IsFailed(pItem->m_strTitle))
            return 0;
        const auto it = m_soft.find(strKey);
        if (it == m_soft.end())
            return 0;
        strCard = it->second.strCard;
        return it->second.strNewest.CompareNoCase(pItem->m_strVer.GetString()) >= 0 ? 1 : 0;
    }
    // 0 for a failed install; else 1 when the card holds that name at that version or later.
    int IsInstalled(const LISTVIEWITEM* pItem) const
    {
        CString strCard;
        return Classify(pItem, NoCaseKey(pItem->m_strTitle), strCard);
    }
    // 1 and the first non-empty card version of that name; 0 and empty for a failed install or
    // none.
    int GetSDVersion(const CString& strName, CString& strVersion) const
    {
        strVersion.Empty();
        if (IsFailed(strName))
            return 0;
        const SOFT* pSoft = Find(strName);
        if (pSoft == nullptr || pSoft->strCard.IsEmpty())
            return 0;
        strVersion = pSoft->strCard;
        return 1;
    }
    // The folder of the last card record of that name (case ignored); empty when none.
    CString GetOldFolder(const CString& strName) const
    {
        const SOFT* pSoft = Find(strName);
        return pSoft != nullptr ? pSoft->strLastFolder : CString();
    }

private:
    struct SOFT {
        BOOL bAny = FALSE;
        CString strNewest;  // the greatest version of that name (case ignored)
        CString strCard;    // the first non-empty version of that name
        CString strLastFolder;
    };
    BOOL IsFailed(const CString& strName) const
    {
        // Without failed installs (the usual case) no name goes through the code page at all.
        if (m_failed.empty())
            return FALSE;
        std::string strNarrow;
        CStringToMultiByte(strName, strNarrow);
        return m_failed.count(strNarrow) != 0;
    }
    const SOFT* Find(const CString& strName) const
    {
        auto it = m_soft.find(NoCaseKey(strName));
        return it == m_soft.end() ? nullptr : &it->second;
    }
    std::unordered_set<std::string> m_failed;
    std::unordered_map<std::u16string, SOFT> m_soft;
};

// The offered items by name and version (case ignored), the first in vector order for each:
// what FindItemByRow finds, without a pass over every item for each row. Each entry keeps its
// place in the vector, so a hit is trusted only while that place still holds that record: the
// index never reads a record that is no longer in the vector.
class CPropertyPageDownLoad::CItemIndex {
public:
    explicit CItemIndex(const std::vector<LISTVIEWITEM*>& vecItems)
    {
        for (size_t i = 0; i < vecItems.size(); ++i) {
            if (vecItems[i] != nullptr)
                m_items.emplace(Key(vecItems[i]->m_strTitle, vecItems[i]->m_strVer), std::make_pair(i, vecItems[i]));
        }
    }
    // The record for that name and version when its place still holds it; null otherwise.
    LISTVIEWITEM* Find(const std::vector<LISTVIEWITEM*>& vecItems, const CString& strName,
                       const CString& strVersion) const
    {
        auto it = m_items.find(Key(strName, strVersion));
        if (it == m_items.end())
            return nullptr;
        const auto [nPos, pItem] = it->second;
        return nPos < vecItems.size() && vecItems[nPos] == pItem ? pItem : nullptr;
    }

private:
    // A key never holds a NUL, so one between the two parts keeps them apart.
    static std::u16string Key(const CString& strName, const CString& strVersion)
    {
        return NoCaseKey(strName) + u'\0' + NoCaseKey(strVersion);
    }
    std::unordered_map<std::u16string, std::pair<size_t, LISTVIEWITEM*>> m_items;
};

BEGIN_MESSAGE_MAP(CPropertyPageDownLoad, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_MEASUREITEM()
    ON_MESSAGE(WM_REFRESH_SOFTLIST, OnRefreshSoftList)
    ON_MESSAGE(WM_SIZE_QUERY_RESULT, OnSizeQueryResult)
    ON_MESSAGE(WM_PAINT_STATUS_PANEL, OnPaintStatusPanel)
    ON_MESSAGE(WM_LISTCTRL_COMBOSELCHANGE, OnComboSelChange)
    ON_MESSAGE(WM_LISTCTRL_CHECKCLICK, OnCheckClick)
    ON_MESSAGE(WM_LISTCTRL_ROWCHECK, OnRowCheck)
    ON_MESSAGE(WM_LISTCTRL_BUTTONCLICK, OnButtonClick)
    ON_MESSAGE(WM_LISTCTRL_LINKCLICK, OnLinkClick)
    ON_MESSAGE(WM_LISTCTRL_VIEWCHANGED, OnListViewChanged)
    ON_MESSAGE(WM_CLOSE_UPDATE, OnCloseUpdate)
    ON_NOTIFY(NM_CLICK, CPropertyPageDownLoad::IDC_LIST, OnNMClickList)
    ON_MESSAGE(WM_DOWNLOAD_PROGRESS, OnDownloadProgress)
    ON_MESSAGE(WM_INSTALL_PROGRESS, OnInstallProgress)
    ON_MESSAGE(WM_DOWNLOAD_DONE, OnDownloadDone)
    ON_MESSAGE(WM_INSTALL_DONE, OnInstallDone)
    ON_MESSAGE(WM_DOWNLOAD_REMOVED, OnDownloadRemoved)
    ON_MESSAGE(WM_INSTALL_REMOVED, OnInstallRemoved)
    ON_MESSAGE(WM_DOWNLOAD_PAUSED, OnDownloadPaused)
    ON_MESSAGE(WM_INSTALL_PAUSED, OnInstallPaused)
    ON_MESSAGE(WM_ITEM_THREAD_FINISHED, OnItemThreadFinished)
    ON_MESSAGE(WM_UPDATE_LIST_ITEM, OnUpdateListItem)
    ON_MESSAGE(WM_CLEAR_SOFT_ITEMS, OnClearSoftItems)
    ON_COMMAND(1001, OnBnClickedButtonUpdate)
    ON_COMMAND(1017, OnExitCommand)
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CPropertyPageDownLoad::CPropertyPageDownLoad()
    : CDialog(IDD), m_pUpdateManager(nullptr), m_pParent(nullptr), m_bHasPcSuitRow(0), m_bHasSysProgramRow(0),
      m_nPcSuitRow(-1), m_nSysProgramRow(-1), m_bShowStatusPanel(1), m_nRowsGeneration(0), m_bSizeQueryClosed(FALSE)
{
    m_pUpdateManager = new CUpdateManger(5, 1, this);
    m_listctrl.SetRowHeight(INITIAL_ROW_HEIGHT);
    SetDroppedMessageProc(WM_SIZE_QUERY_RESULT, &DropSizeResult);
    if (!HasDialogTemplate(IDD)) {
        CDialogTemplate tpl;
        tpl.dwStyle = WS_CHILD;
        tpl.sizeClient = CSize(680, 400);
        tpl.Control(WC_LISTVIEW, u"", IDC_LIST, 5, 77, 670, 315,
                    LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_TABSTOP);
        RegisterDialogTemplate(IDD, tpl);
    }
}

CPropertyPageDownLoad::~CPropertyPageDownLoad()
{
    StopSizeQuery();
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
    delete m_pUpdateManager;
}

BOOL CPropertyPageDownLoad::Create(CWnd* pParentWnd)
{
    // The page reports to the main dialog throughout; it lives nowhere else.
    m_pParent = dynamic_cast<CNetWorkVexa_UpdateDlg*>(pParentWnd);
    if (m_pParent == nullptr)
        return FALSE;
    return CDialog::Create(IDD, pParentWnd);
}

void CPropertyPageDownLoad::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LIST, m_listctrl);
}

BOOL CPropertyPageDownLoad::OnInitDialog()
{
    CDialog::OnInitDialog();
    CNetWorkVexa_UpdateDlg::SetChildFont(this, &theApp.m_fontSmall, nullptr, 0);
    m_listctrl.SetRowHeight(ROW_HEIGHT);
    SetupListCtrl();
    m_pParent->SetForegroundWindow();
    m_fontNormal.CreateFont(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    m_fontBold.CreateFont(16, 0, 0, 0, 800, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
    CRect rc;
    GetClientRect(&rc);
    OnSize(0, rc.Width(), rc.Height());
    return TRUE;
}

CRect CPropertyPageDownLoad::GetPageArea() const
{
    if (!m_pParent->m_rcPageArea.IsRectEmpty())
        return m_pParent->m_rcPageArea;
    return CRect(0, -3, 680, 392);
}

void CPropertyPageDownLoad::EnableRunButtons()
{
    m_pParent->EnableButton(1, !m_listctrl.IsNoRowChecked());
    m_pParent->EnableButton(2, !m_listctrl.IsNoRowChecked());
}

// --- Columns ---------------------------------------------------------------------------------

void CPropertyPageDownLoad::InsertColumns()
{
    m_listctrl.InsertColumn(COL_NAME, PageText(TXT_COL_PROGRAM), LVCFMT_LEFT, 150);
    m_listctrl.InsertColumn(COL_VERSION, PageText(TXT_COL_VERSION), LVCFMT_LEFT, 80);
    m_listctrl.InsertColumn(COL_STATUS, PageText(TXT_COL_STATUS), LVCFMT_LEFT, 200);
    m_listctrl.InsertColumn(COL_OPERATION, u" ", LVCFMT_CENTER, 80);
    m_listctrl.InsertColumn(COL_SIZE, PageText(TXT_COL_SIZE), LVCFMT_RIGHT, 75);
    m_listctrl.InsertColumn(COL_HELP, u" ", LVCFMT_CENTER, 66);
}

void CPropertyPageDownLoad::SetupListCtrl()
{
    m_listctrl.ModifyStyle(0, LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS);
    InsertColumns();
    m_listctrl.SetSelectionMark(0);
    m_listctrl.InitHeader();
}

void CPropertyPageDownLoad::InitListColumns()
{
    StopSizeQuery();
    m_listctrl.DeleteAllItems();
    CHeaderCtrl* pHeader = m_listctrl.GetHeaderCtrl();
    const int nColumns = pHeader != nullptr ? pHeader->GetItemCount() : 0;
    for (int nCol = nColumns - 1; nCol >= 0; --nCol)
        m_listctrl.DeleteColumn(nCol);
    InsertColumns();
    FillListCtrl(theApp.m_mapSoftItems[theApp.m_strCurrentSN]);
    OnListViewChanged(0, 0);
}

// --- Rows ------------------------------------------------------------------------------------

LRESULT CPropertyPageDownLoad::OnRefreshSoftList(WPARAM, LPARAM)
{
    m_strPCVersion = ReadIniValue(u"MANVERSION", u"Version", u"", theApp.m_strAppPath + u"Version.txt");
    if (theApp.m_strCardPath.IsEmpty())
        m_strSDVersion.Empty();
    else
        m_strSDVersion =
            ReadIniValue(u"MANVERSION", u"Version", u"", ResolvePathNoCase(theApp.m_strCardPath + u"Scan/Version.txt"));
    StopSizeQuery();
    std::vector<LISTVIEWITEM*>& vecItems = theApp.m_mapSoftItems[theApp.m_strCurrentSN];
    const auto newerFirst = [](const LISTVIEWITEM* a, const LISTVIEWITEM* b) {
        return a->m_strPubDate.Compare(b->m_strPubDate.GetString()) > 0;
    };
    // Sorted once: a rebuild of the same items neither pays for the sort again nor shuffles
    // items of one date.
    if (!std::is_sorted(vecItems.begin(), vecItems.end(), newerFirst))
        std::sort(vecItems.begin(), vecItems.end(), newerFirst);
    FillListCtrl(vecItems);
    OnListViewChanged(0, 0);
    Invalidate(TRUE);
    return 0;
}

void CPropertyPageDownLoad::FillListCtrl(std::vector<LISTVIEWITEM*>& vecItems)
{
    StopSizeQuery();
    {
        // The card's file as it is now; while the same card has none, the names held stay.
        CSingleLock lock(&m_csItems, TRUE);
        std::list<std::string>& lstFailed = FailedInstalls();
        std::list<std::string> lst;
        if (!FailUpdatePath().IsEmpty() &&
            ReadCardList(theApp.m_strScanPath, theApp.m_strFailUpdateFile, lst, "\n") && lst != lstFailed) {
            lstFailed = std::move(lst);
            CardRecordsChanged();
        }
    }
    CListRedrawOff redrawOff(m_listctrl);
    m_listctrl.DeleteAllItems();
    ++m_nRowsGeneration;
    m_bHasPcSuitRow = 0;
    m_bHasSysProgramRow = 0;
    m_nPcSuitRow = -1;
    m_nSysProgramRow = -1;
    int nRow = 0;
    const CCardIndex& card = GetCardIndex();
    // The first row of each name (case ignored), for the further versions of that name.
    std::unordered_map<std::u16string, int> mapRowByName;
    for (LISTVIEWITEM* pItem : vecItems) {
        if (pItem == nullptr)
            continue;
        const CString& strName = pItem->m_strTitle;
        std::u16string strKey = NoCaseKey(strName);
        const BOOL bPc = IsOwnPackageName(strName);
        const BOOL bSys = !bPc && strName.CompareNoCase(u"System Program") == 0;
        CString strCard;
        if (bPc) {
            if (pItem->m_strVer.Compare(m_strPCVersion.GetString()) <= 0)
                continue;
        } else if (bSys) {
            if (pItem->m_strVer.Compare(m_strSDVersion.GetString()) <= 0)
                continue;
        } else if (strName.CompareNoCase(u"Diag Manage") == 0) {
            continue;
        } else {
            const int bInstalled = card.Classify(pItem, strKey, strCard);
            if (bInstalled && pItem->m_strVer.CompareNoCase(strCard.GetString()) <= 0)
                continue;
        }
        const auto found = mapRowByName.try_emplace(std::move(strKey), nRow);
        if (!found.second) {
            const int nFound = found.first->second;
            if (!bPc && !bSys &&
                m_listctrl.GetCellText(nFound, COL_VERSION).CompareNoCase(pItem->m_strVer.GetString()) != 0)
                m_listctrl.AddCellComboItem(nFound, COL_VERSION, pItem->m_strVer);
            continue;
        }
        CString strStatus, strOperation;
        if (!strCard.IsEmpty()) {
            if (pItem->m_strVer.CompareNoCase(strCard.GetString()) <= 0) {
                strStatus = PageText(TXT_LATEST_VERSION);
            } else {
                strStatus = PageText(TXT_NEED_TO_UPDATE_REBUILD);
                strOperation = PageText(TXT_OP_UPDATE);
            }
        } else {
            strStatus = PageText(TXT_NEED_TO_INSTALL);
            strOperation = PageText(TXT_OP_INSTALL);
        }
        pItem->m_strStatus = strStatus;
        AppendRow(nRow, strName, pItem->m_strVer, strStatus, strOperation, pItem->m_dwSize);
        ++nRow;
        if (bPc) {
            m_bHasPcSuitRow = 1;
            m_nPcSuitRow = m_listctrl.GetItemCount() - 1;
        } else if (bSys) {
            m_bHasSysProgramRow = 1;
            m_nSysProgramRow = m_listctrl.GetItemCount() - 1;
        }
    }
    m_pParent->EnableButton(1, !m_listctrl.IsNoRowChecked());
    StartSizeQuery();
}

void CPropertyPageDownLoad::AppendRow(int nRow, const CString& strName, const CString& strVersion,
                                      const CString& strStatus, const CString& strOperation, DWORD dwSize)
{
    m_listctrl.InsertItem(nRow, u"initialize");
    m_listctrl.SetItemText(nRow, COL_NAME, strName);
    m_listctrl.SetCellType(nRow, COL_NAME, CELL_TYPE_CHECK);
    m_listctrl.SetItemText(nRow, COL_STATUS, strStatus);
    m_listctrl.SetCellTextColor(nRow, COL_STATUS, CLR_IDLE_STATUS);
    m_listctrl.SetItemText(nRow, COL_VERSION, strVersion);
    m_listctrl.SetCellType(nRow, COL_VERSION, CELL_TYPE_COMBO);
    m_listctrl.SetItemText(nRow, COL_OPERATION, strOperation);
    m_listctrl.SetCellType(nRow, COL_OPERATION, CELL_TYPE_BUTTON);
    m_listctrl.SetItemText(nRow, COL_HELP, PageText(TXT_HELP));
    m_listctrl.SetCellType(nRow, COL_HELP, CELL_TYPE_LINK);
    m_listctrl.SetItemText(nRow, COL_SIZE, SizeText(dwSize));
}

namespace {
// Counts the changes of the card's records and failed-install names; a kept index made at
// another count is made again.
std::atomic<unsigned> g_nCardRecordsChanges{0};
}  // namespace

void CPropertyPageDownLoad::CardRecordsChanged() { g_nCardRecordsChanges.fetch_add(1); }

const CPropertyPageDownLoad::CCardIndex& CPropertyPageDownLoad::GetCardIndex()
{
    // Where and how many records and names, besides the count: records or names added or removed
    // by code that does not report its change are noticed too.
    const std::vector<SOFTMANAGE_LIST>& vecSoft = theApp.m_vecSoftManage;
    CSingleLock lock(&m_csItems, TRUE);
    // Another card's names dropped first (which counts as a change).
    const std::list<std::string>& lstFailed = FailedInstalls();
    const unsigned nStamp = g_nCardRecordsChanges.load();
    if (m_pCardIndex == nullptr || nStamp != m_nCardIndexStamp || vecSoft.data() != m_pCardIndexData ||
        vecSoft.size() != m_nCardIndexSize || lstFailed.size() != m_nCardIndexFailed) {
        m_pCardIndex = std::make_unique<CCardIndex>(theApp.m_vecSoftManage, lstFailed);
        m_nCardIndexStamp = nStamp;
        m_pCardIndexData = vecSoft.data();
        m_nCardIndexSize = vecSoft.size();
        m_nCardIndexFailed = lstFailed.size();
    }
    return *m_pCardIndex;
}

CString CPropertyPageDownLoad::GetOldFolder(const CString& strName) { return GetCardIndex().GetOldFolder(strName); }

int CPropertyPageDownLoad::IsInstalled(LISTVIEWITEM* pItem) { return GetCardIndex().IsInstalled(pItem); }

int CPropertyPageDownLoad::GetSDVersion(const CString& strName, CString& strVersion)
{
    return GetCardIndex().GetSDVersion(strName, strVersion);
}

LISTVIEWITEM* CPropertyPageDownLoad::FindItemByRow(int nRow)
{
    auto it = theApp.m_mapSoftItems.find(theApp.m_strCurrentSN);
    if (it == theApp.m_mapSoftItems.end() || nRow < 0 || nRow >= m_listctrl.GetItemCount())
        return nullptr;
    const std::vector<LISTVIEWITEM*>& vecItems = it->second;
    const CString strName = m_listctrl.GetCellText(nRow, COL_NAME);
    const CString strVersion = m_listctrl.GetCellText(nRow, COL_VERSION);
    auto isRowRecord = [&](const LISTVIEWITEM* pItem) {
        return pItem != nullptr && pItem->m_strTitle.CompareNoCase(strName.GetString()) == 0 &&
            pItem->m_strVer.CompareNoCase(strVersion.GetString()) == 0;
    };
    if (!m_pItemIndex)
        m_pItemIndex = std::make_unique<CItemIndex>(vecItems);
    LISTVIEWITEM* pFound = m_pItemIndex->Find(vecItems, strName, strVersion);
    if (isRowRecord(pFound))
        return pFound;
    // A miss, or records changed since the index was made (another serial, records replaced or
    // renamed): the search itself, and a new index when the old one was wrong.
    for (LISTVIEWITEM* pItem : vecItems) {
        if (isRowRecord(pItem)) {
            m_pItemIndex.reset();
            return pItem;
        }
    }
    return nullptr;
}

void CPropertyPageDownLoad::SetRowState(int nRow, int nState, BOOL bQuerySize)
{
    if (nRow < 0 || nRow >= m_listctrl.GetItemCount())
        return;
    // Redrawn once, after all its cells have changed.
    {
        const CCellRedrawHold hold(m_listctrl);
        SetRowCells(nRow, nState, bQuerySize);
    }
    m_listctrl.RedrawRow(nRow);
}

void CPropertyPageDownLoad::SetRowCells(int nRow, int nState, BOOL bQuerySize)
{
    if (nState == ROW_IDLE) {
        const CString strSelected = m_listctrl.GetCellText(nRow, COL_VERSION);
        const CString strName = m_listctrl.GetCellText(nRow, COL_NAME);
        CString strCard;
        if (GetSDVersion(strName, strCard)) {
            UpdateCellText(nRow, COL_OPERATION, PageText(TXT_OP_UPDATE));
            const int c = strCard.CompareNoCase(strSelected.GetString());
            if (c < 0)
                UpdateCellText(nRow, COL_STATUS, PageText(TXT_NEED_TO_UPDATE));
            else if (c == 0)
                UpdateCellText(nRow, COL_STATUS, PageText(TXT_INSTALLED));
            else
                UpdateCellText(nRow, COL_STATUS, PageText(TXT_LATER_VERSION));
            m_listctrl.SetCellEnable(nRow, COL_OPERATION, c < 0);
            m_listctrl.SetCellEnable(nRow, COL_NAME, c < 0);
            m_listctrl.SetCellCheck(nRow, COL_NAME, m_listctrl.IsRowChecked(nRow) && c < 0);
        } else {
            UpdateCellText(nRow, COL_STATUS, PageText(TXT_NEED_TO_INSTALL));
            UpdateCellText(nRow, COL_OPERATION, PageText(TXT_OP_INSTALL));
            m_listctrl.SetCellEnable(nRow, COL_OPERATION, TRUE);
            m_listctrl.SetCellEnable(nRow, COL_NAME, TRUE);
            m_listctrl.SetCellCheck(nRow, COL_NAME, m_listctrl.IsRowChecked(nRow));
        }
        if (LISTVIEWITEM* pItem = FindItemByRow(nRow)) {
            if (pItem->m_dwSize == 0 && bQuerySize)
                pItem->m_dwSize = QueryContentLength(pItem->m_strUrl);
            UpdateCellText(nRow, COL_SIZE, SizeText(pItem->m_dwSize));
        }
        m_listctrl.SetCellBold(nRow, COL_NAME, FALSE);
        m_listctrl.SetCellBold(nRow, COL_STATUS, FALSE);
        m_listctrl.SetCellTextColor(nRow, COL_STATUS, CLR_IDLE_STATUS);
        m_listctrl.SetCellEnable(nRow, COL_VERSION, TRUE);
    } else {
        UpdateCellText(nRow, COL_OPERATION, PageText(TXT_OP_PAUSE));
        m_listctrl.SetCellBold(nRow, COL_NAME, TRUE);
        m_listctrl.SetCellBold(nRow, COL_STATUS, TRUE);
        m_listctrl.SetCellTextColor(nRow, COL_STATUS, 0);
        m_listctrl.SetCellEnable(nRow, COL_VERSION, FALSE);
        EnableRunButtons();
        LISTVIEWITEM* pItem = FindItemByRow(nRow);
        if (pItem != nullptr && pItem->m_dwSize == 0) {
            const int nSize = m_pUpdateManager->GetTaskSize(nRow);
            pItem->m_dwSize = nSize > 0 ? static_cast<DWORD>(nSize) : 0;
            UpdateCellText(nRow, COL_SIZE, SizeText(pItem->m_dwSize));
        }
    }
}

void CPropertyPageDownLoad::RestoreRow(const CString& strName)
{
    // The uninstall took that software's record off the card.
    CardRecordsChanged();
    int nRow = -1;
    for (int r = 0; r < m_listctrl.GetItemCount(); ++r) {
        if (m_listctrl.GetCellText(r, COL_NAME).CompareNoCase(strName.GetString()) == 0)
            nRow = r;
    }
    auto it = theApp.m_mapSoftItems.find(theApp.m_strCurrentSN);
    if (it != theApp.m_mapSoftItems.end()) {
        for (LISTVIEWITEM* pItem : it->second) {
            if (pItem == nullptr || pItem->m_strTitle.CompareNoCase(strName.GetString()) != 0)
                continue;
            if (nRow == -1) {
                nRow = m_listctrl.GetItemCount();
                AppendRow(nRow, pItem->m_strTitle, pItem->m_strVer, pItem->m_strStatus, PageText(TXT_OP_INSTALL),
                          pItem->m_dwSize);
            } else {
                m_listctrl.AddCellComboItem(nRow, COL_VERSION, pItem->m_strVer);
            }
        }
    }
    SetRowState(nRow, ROW_IDLE, FALSE);
}

void CPropertyPageDownLoad::UpdateCellText(int nRow, int nCol, const CString& strText)
{
    if (m_listctrl.GetCellText(nRow, nCol).Compare(strText.GetString()) != 0)
        m_listctrl.SetItemText(nRow, nCol, strText);
}

DWORD CPropertyPageDownLoad::QueryContentLength(const CString& strUrl)
{
    CHttpClient client;
    client.SetRangeStart(0);
    client.SetReceiveTimeout(10000);
    std::unique_ptr<CHttpResponseT> pResponse(client.RequestGet(strUrl));
    if (!pResponse)
        return 0;
    DWORD dwLength = 0;
    if (!pResponse->GetContentLength(dwLength) || dwLength == 0xFFFFFFFF)
        return 0;
    return dwLength;
}

// --- Size query ------------------------------------------------------------------------------

void CPropertyPageDownLoad::StartSizeQuery()
{
    StopSizeQuery();
    if (m_bSizeQueryClosed)
        return;
    auto state = std::make_shared<SIZE_QUERY_STATE>();
    state->hWnd = GetSafeHwnd();
    state->nGeneration = m_nRowsGeneration;
    m_setSizeForgotten.clear();
    const int nRows = m_listctrl.GetItemCount();
    for (int nRow = 0; nRow < nRows; ++nRow) {
        LISTVIEWITEM* pItem = FindItemByRow(nRow);
        if (pItem != nullptr && pItem->m_dwSize == 0)
            state->jobs.push_back({nRow, pItem->m_strUrl});
    }
    m_pSizeQuery = state;
    if (state->jobs.empty()) {
        state->eventDone.SetEvent();
        return;
    }
    auto* pParam = new std::shared_ptr<SIZE_QUERY_STATE>(state);
    if (AfxBeginThread(&QuerySizeThread, pParam) == nullptr) {
        delete pParam;
        state->eventDone.SetEvent();
    }
}

void CPropertyPageDownLoad::StopSizeQuery()
{
    // Called before the records change: the index would only miss from now on.
    m_pItemIndex.reset();
    if (m_pSizeQuery)
        m_pSizeQuery->eventStop.SetEvent();
}

BOOL CPropertyPageDownLoad::WaitSizeQuery(DWORD dwMilliseconds)
{
    if (!m_pSizeQuery)
        return TRUE;
    return WaitForSingleObject(m_pSizeQuery->eventDone, dwMilliseconds) == WAIT_OBJECT_0;
}

LRESULT CPropertyPageDownLoad::OnSizeQueryResult(WPARAM wParam, LPARAM)
{
    std::unique_ptr<SIZE_QUERY_RESULT> pResult(reinterpret_cast<SIZE_QUERY_RESULT*>(wParam));
    if (!pResult || pResult->nGeneration != m_nRowsGeneration)
        return 0;
    LISTVIEWITEM* pItem = FindItemByRow(pResult->nRow);
    if (pItem == nullptr || pItem->m_strUrl.Compare(pResult->strUrl.GetString()) != 0 ||
        m_setSizeForgotten.count(pResult->nRow) != 0)
        return 0;
    if (pItem->m_dwSize == 0)
        pItem->m_dwSize = pResult->dwSize;
    m_listctrl.SetItemText(pResult->nRow, COL_SIZE, SizeText(pItem->m_dwSize));
    m_listctrl.RedrawCell(pResult->nRow, COL_SIZE);
    return 0;
}

LRESULT CPropertyPageDownLoad::OnCloseUpdate(WPARAM, LPARAM)
{
    m_bSizeQueryClosed = TRUE;
    StopSizeQuery();
    WaitSizeQuery(3000);
    return 0;
}

std::list<std::string>& CPropertyPageDownLoad::FailedInstalls()
{
    BOOL bOtherCard = FALSE;
    std::list<std::string>& lstFailed = m_lstFailUpdate.Of(theApp.m_strScanPath, &bOtherCard);
    if (bOtherCard) {
        if (!FailUpdatePath().IsEmpty())
            ReadCardList(theApp.m_strScanPath, theApp.m_strFailUpdateFile, lstFailed, "\n");
        CardRecordsChanged();
    }
    return lstFailed;
}

CString CPropertyPageDownLoad::FailUpdatePath() const
{
    if (theApp.m_strScanPath.IsEmpty())
        return CString();
    return theApp.m_strScanPath + theApp.m_strFailUpdateFile;
}
