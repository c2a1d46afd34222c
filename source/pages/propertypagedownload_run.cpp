// CPropertyPageDownLoad: running updates, the status panel, paging, Select All and the prompt.
#include <algorithm>

#include "engine/updatemanger.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "platform/core/clock.h"
#include "platform/core/filesystem.h"
#include "platform/ui/dc.h"
#include "services/cardrecords.h"
#include "services/codepage.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

// Pairs a text id with a fallback. PageText passes the id through HexToBinary and hands both to
// GetStdTextOrDefault.
struct PAGE_TEXT_ENTRY {
    const char* pszId;
    const char16_t* pszDefault;
};

// In the order of CPropertyPageDownLoad::PAGE_TEXT.
const PAGE_TEXT_ENTRY kPageTexts[] = {
    {"FF0200000025", u"Program"},
    {"FF0200000026", u"Version"},
    {"FF7000000009", u"Status"},
    {"FF0200000027", u"Size(MB)"},
    {"FF0200000023", u"Need To Install"},
    {"FF0200000022", u"Need to update"},
    {"FF0200000022", u"Need To Update"},
    {"FF0200000024", u"Latest version"},
    {"FF0200000024", u"Later Version"},
    {"FF020000001E", u"Installed"},
    {"FF0200000028", u"Update"},
    {"FF0200000029", u"Install"},
    {"FF0000000028", u"Pause"},
    {"FF020000002A", u"Help"},
    {"FF0200000018", u"Waiting For Download"},
    {"FF0200000019", u"Downloading...%d"},
    {"FF020000001C", u"Waiting For Install"},
    {"FF020000001D", u"Installing...%d"},
    {"FF020000001B", u"Download Failed"},
    {"FF020000001F", u"Install Failed"},
    {"FF0200000021", u"Paused"},
    {"FF020000002B", u"Waiting"},
    {"FF0200000009", u"Please insert SD Card."},
    {"FF020000002C", u"Create dirctory %s failed, please unlock sd card."},
    {"FF0200000038", u"Update completed"},
    {"FF0200000039", u"Select the updates to install from the list bellow:"},
    {"FF020000003A", u"Sorry, no updates are available currently for this vehicle"},
    {"FF020000003C", u"login failed. Please check your network and try again"},
    {"FF020000003D", u"login failed, please check your account name and password and try again"},
    {"FF0200000030", u"Downloads"},
    {"FF0200000031", u"Installs"},
    {"FF0200000032", u"%d of %d Downloaded"},
    {"FF0200000033", u"%d of %d installed"},
    {"FF0200000017", u" Update infomation:"},
    {"FF020000002F", u"Software update available, update now?"},
    {"FF0200000047", u"Vexa Update"},
};
// Entries are looked up by position, not by id, so two entries that share an id are still separate
// slots. The table must hold exactly TXT_CAPTION + 1 entries, one for each PAGE_TEXT index from 0
// up, so adding an index without a row, or a row without an index, stops the build.
static_assert(sizeof(kPageTexts) / sizeof(kPageTexts[0]) == CPropertyPageDownLoad::TXT_CAPTION + 1);

// The panel frame and idle fill are used only while no run is active. The white and list-frame
// colors paint the page background. The three bar colors are used by DrawBar.
constexpr COLORREF CLR_PANEL_FRAME = 0x000198FD;
constexpr COLORREF CLR_PANEL_IDLE = 0x00C0EAFF;
constexpr COLORREF CLR_WHITE = 0x00FFFFFF;
constexpr COLORREF CLR_LIST_FRAME = 0x00DADADA;
constexpr COLORREF CLR_BAR_BACK = 0x00DEDEDE;
constexpr COLORREF CLR_BAR = 0x005AC680;
constexpr COLORREF CLR_BAR_FULL = 0x00008000;

// Paints the whole bar in the back color, then the filled part inset by one pixel at the top,
// bottom and left. The percent is clamped to 0..100 for the width, but the full color is chosen
// only when the value passed is exactly 100.
void DrawBar(CDC* pDC, const CRect& rcBar, int nPercent)
{
    pDC->FillSolidRect(&rcBar, CLR_BAR_BACK);
    CRect rc = rcBar;
    rc.DeflateRect(1, 1);
    // Width comes from the outer rect. Example: left 10, width 200, 50% gives right = 10 +
    // 200*50/100 = 110, so the fill spans 11..110. At 0% the right edge is 10, the width is -1,
    // and only the back color shows.
    rc.right = rcBar.left + rcBar.Width() * std::clamp(nPercent, 0, 100) / 100;
    if (rc.Width() > 1)
        pDC->FillSolidRect(&rc, nPercent == 100 ? CLR_BAR_FULL : CLR_BAR);
}

}  // namespace

// Indexes outside 0..TXT_CAPTION give an empty string. Callers that use the result as a Format
// pattern then produce empty text.
CString CPropertyPageDownLoad::PageText(int nText)
{
    if (nText < 0 || nText > TXT_CAPTION)
        return CString();
    return GetStdTextOrDefault(HexToBinary(kPageTexts[nText].pszId), kPageTexts[nText].pszDefault);
}

// --- Running updates -------------------------------------------------------------------------

BOOL CPropertyPageDownLoad::CheckSDCard()
{
    // An empty card path, or a failed free-space query on it, counts as no card. The user is told,
    // and button 1's enabled state is set to follow whether any row is still checked.
    ULARGE_INTEGER free{};
    if (theApp.m_strCardPath.IsEmpty() || !GetDiskFreeSpaceEx(theApp.m_strCardPath, &free, nullptr, nullptr)) {
        AfxMessageBox(PageText(TXT_INSERT_CARD), MB_OK);
        m_pParent->EnableButton(1, !m_listctrl.IsNoRowChecked());
        return FALSE;
    }
    // "scan/" is appended with no separator, so m_strCardPath must already end in one. The folder
    // is created only when it does not exist, and a failed create shows the path in the message.
    CString strScan = ResolvePathNoCase(theApp.m_strCardPath + u"scan/");
    if (!FileExists(strScan) && !CreateDirectory(strScan)) {
        CString strText;
        strText.Format(PageText(TXT_CREATE_DIR_FAILED).GetString(), strScan.GetString());
        AfxMessageBox(strText, MB_OK);
        return FALSE;
    }
    // Both folders must be writable. The && stops early, so the scan folder is not checked once
    // the download path fails.
    return theApp.CheckFolderWritable(theApp.m_strDownloadPath) && theApp.CheckFolderWritable(strScan);
}

// Example: download path "D:/dl", account "a", serial "S1" gives "D:/dl/a/S1/download/". A path
// that already ends in '/' gets no second one. An empty path becomes "/a/S1/download/".
void CPropertyPageDownLoad::GetDownloadFolder(CString& strFolder)
{
    strFolder = theApp.m_strDownloadPath;
    if (strFolder.IsEmpty() || strFolder.Right(1) != u"/")
        strFolder += u"/";
    strFolder += theApp.m_strAccount + u"/" + theApp.m_strCurrentSN + u"/" + u"download/";
}

// The task id is the row number, and every engine message handler below reads wParam back as that
// row. A size above 0x7FFFFFFF is clamped to that value rather than wrapping negative, and the
// card version is read fresh from the card by title.
UPDATE_ITEM CPropertyPageDownLoad::BuildTask(int nRow, LISTVIEWITEM* pItem, const CString& strFolder)
{
    UPDATE_ITEM task;
    task.nID = nRow;
    task.nSize = static_cast<int>(std::min<DWORD>(pItem->m_dwSize, 0x7FFFFFFF));
    task.strURL = pItem->m_strUrl;
    task.strDownloadFolder = strFolder;
    task.strOldFolder = GetOldFolder(pItem->m_strTitle);
    task.strName = pItem->m_strTitle;
    task.strNewVersion = pItem->m_strVer;
    GetSDVersion(pItem->m_strTitle, task.strCardVersion);
    task.strCardRoot = theApp.m_strCardPath;
    return task;
}

void CPropertyPageDownLoad::OnBnClickedButtonDownload()
{
    // The first loop uses IsRowChecked and the second uses the name cell's check. The card is
    // needed only if a checked row other than the PC suite row exists, so a run of that row alone
    // skips CheckSDCard.
    BOOL bNeedCard = FALSE;
    for (int r = 0; r < m_listctrl.GetItemCount(); ++r) {
        if (m_listctrl.IsRowChecked(r) && (!m_bHasPcSuitRow || r != m_nPcSuitRow))
            bNeedCard = TRUE;
    }
    if (bNeedCard && !CheckSDCard())
        return;
    // Clears the stop flag that OnBnClickedButtonStop sets, before new tasks are added.
    m_pParent->m_bUserStop = 0;
    m_pParent->EnableButton(2, TRUE);
    CString strFolder;
    GetDownloadFolder(strFolder);
    // Rows added to a batch that is still running join it. The engine and the failure list are
    // emptied only when every task has finished.
    BeginRunIfIdle();
    for (int r = 0; r < m_listctrl.GetItemCount(); ++r) {
        if (!m_listctrl.GetCellCheck(r, COL_NAME))
            continue;
        LISTVIEWITEM* pItem = FindItemByRow(r);
        if (pItem == nullptr) {
            // A checked row with no record marks the row and returns before Start. Tasks already
            // added in this loop stay queued but are not started here.
            m_listctrl.SetItemText(r, COL_STATUS, u"Error");
            m_listctrl.Invalidate();
            return;
        }
        CString strCard;
        GetSDVersion(pItem->m_strTitle, strCard);
        // The versions are compared as text, case-insensitively, not numerically. A row whose
        // offered version is not greater than the card's, for example "V1.5" against a card at
        // "V1.5", is skipped.
        if (pItem->m_strVer.CompareNoCase(strCard.GetString()) <= 0)
            continue;
        // The row's cells are changed inside the hold's scope, and the row is repainted once the
        // hold has ended.
        if (m_pUpdateManager->AddTaskCopy(BuildTask(r, pItem, strFolder))) {
            {
                const CCellRedrawHold hold(m_listctrl);
                SetRowCells(r, ROW_DOWNLOADING, FALSE);
                UpdateCellText(r, COL_STATUS, PageText(TXT_WAIT_DOWNLOAD));
            }
            m_listctrl.RedrawRow(r);
        }
    }
    // Start runs once, after all rows are queued. ShowRunState(TRUE) then asks for a full panel
    // repaint.
    m_pUpdateManager->Start();
    ShowRunState(TRUE);
    m_listctrl.Invalidate();
}

// Example: total 3 and finished 3 empties the engine and clears m_vecRunFailures. Total 3 and
// finished 2 keeps both, so panel counts and failures carry over to rows added now.
void CPropertyPageDownLoad::BeginRunIfIdle()
{
    if (m_pUpdateManager->GetTotalCount() != m_pUpdateManager->GetFinishedCount())
        return;
    m_pUpdateManager->RemoveAll();
    m_vecRunFailures.clear();
}

BOOL CPropertyPageDownLoad::QueueRow(int nRow)
{
    LISTVIEWITEM* pItem = FindItemByRow(nRow);
    if (pItem == nullptr)
        return FALSE;
    // The PC suite row is recognised by row number alone and never needs the card.
    if (nRow != m_nPcSuitRow && !CheckSDCard())
        return FALSE;
    BeginRunIfIdle();
    CString strFolder;
    GetDownloadFolder(strFolder);
    const BOOL bQueued = m_pUpdateManager->AddTaskCopy(BuildTask(nRow, pItem, strFolder));
    if (bQueued) {
        SetRowState(nRow, ROW_DOWNLOADING, FALSE);
        UpdateCellText(nRow, COL_STATUS, PageText(TXT_WAIT_DOWNLOAD));
    }
    // ResumeTask is called whether or not AddTaskCopy succeeded, so a row whose task the engine
    // already holds is still asked to resume.
    m_pUpdateManager->ResumeTask(nRow);
    ShowRunState(TRUE);
    return bQueued;
}

void CPropertyPageDownLoad::CancelRow(int nRow)
{
    // The range test relies on every state from US_WAIT_DOWNLOAD to US_INSTALLING being an active
    // one in the enum's order. Rows in other states only refresh the panel.
    const UPDATE_STATE state = m_pUpdateManager->GetTaskState(nRow);
    if (state >= US_WAIT_DOWNLOAD && state <= US_INSTALLING) {
        m_pUpdateManager->StopTask(nRow);
        // The operation cell shows the waiting text and stays disabled until the engine reports
        // the row paused or removed.
        UpdateCellText(nRow, COL_OPERATION, PageText(TXT_WAITING));
        m_listctrl.SetCellEnable(nRow, COL_OPERATION, FALSE);
        m_listctrl.SetCellEnable(nRow, COL_VERSION, FALSE);
        m_listctrl.RedrawRow(nRow);
    }
    ShowRunState(TRUE);
}

// wParam is the row and lParam the column; only the operation column acts. Unknown, stopped and
// finished rows start a run, and all other states are cancelled, so the same button toggles.
LRESULT CPropertyPageDownLoad::OnButtonClick(WPARAM wParam, LPARAM lParam)
{
    const int nRow = static_cast<int>(wParam);
    if (static_cast<int>(lParam) != COL_OPERATION)
        return 0;
    const UPDATE_STATE state = m_pUpdateManager->GetTaskState(nRow);
    if (state == US_UNKNOWN || state == US_STOPPED || state == US_FINISHED)
        QueueRow(nRow);
    else
        CancelRow(nRow);
    return 0;
}

void CPropertyPageDownLoad::OnBnClickedButtonStop()
{
    m_pParent->m_bUserStop = 1;
    // Walks the rows from last to first. StopTask is called for every checked row whatever its
    // state, but only downloading or installing rows get their cells changed.
    for (int r = m_listctrl.GetItemCount() - 1; r >= 0; --r) {
        if (!m_listctrl.IsRowChecked(r))
            continue;
        const UPDATE_STATE state = m_pUpdateManager->GetTaskState(r);
        if (state == US_DOWNLOADING || state == US_INSTALLING) {
            UpdateCellText(r, COL_OPERATION, PageText(TXT_WAITING));
            m_listctrl.SetCellEnable(r, COL_OPERATION, FALSE);
            m_listctrl.SetCellEnable(r, COL_VERSION, TRUE);
        }
        m_pUpdateManager->StopTask(r);
    }
    EnableRunButtons();
    m_pParent->SetSelectAllCheck(m_listctrl.IsAllRowsChecked());
}

// Blocks the calling thread for one second after asking the engine to stop.
void CPropertyPageDownLoad::StopUpdateManager()
{
    m_pUpdateManager->Stop(TRUE);
    Sleep(1000);
}

// Every entry whose name matches, ignoring case, gets the version. With no match a new entry is
// appended whose nIndex is the old size: four entries give nIndex 4.
void CPropertyPageDownLoad::UpdateInstalledVersion(const CString& strName, const CString& strVersion)
{
    BOOL bFound = FALSE;
    for (SOFTMANAGE_LIST& soft : theApp.m_vecSoftManage) {
        if (soft.strName.CompareNoCase(strName.GetString()) == 0) {
            soft.strVersion = strVersion;
            bFound = TRUE;
        }
    }
    if (!bFound) {
        SOFTMANAGE_LIST soft;
        soft.nIndex = static_cast<int>(theApp.m_vecSoftManage.size());
        soft.strName = strName;
        soft.strVersion = strVersion;
        theApp.m_vecSoftManage.push_back(soft);
    }
    CardRecordsChanged();
}

// Called alone and from the add and remove methods below while they already hold m_csItems. The
// save is skipped when FailUpdatePath is empty.
void CPropertyPageDownLoad::SaveFailUpdateFile()
{
    CSingleLock lock(&m_csItems, TRUE);
    // Through the card root the scan noted; names it cannot take now are kept for that card.
    if (FailUpdatePath().IsEmpty())
        return;
    const std::list<std::string>& lstFailed = FailedInstalls();
    SaveFailedInstalls(theApp.m_strScanPath, theApp.m_strFailUpdateFile, theApp.m_strAppPath, lstFailed,
                       m_lstFailUpdate.GetIdentity());
}

// A name already in the list changes nothing and is not saved again. The software-manage page is
// refreshed in either case when it exists.
void CPropertyPageDownLoad::AddFailedInstall(const CString& strName)
{
    std::string strNarrow;
    CStringToMultiByte(strName, strNarrow);
    CSingleLock lock(&m_csItems, TRUE);
    std::list<std::string>& lstFailed = FailedInstalls();
    if (std::find(lstFailed.begin(), lstFailed.end(), strNarrow) == lstFailed.end()) {
        lstFailed.push_back(strNarrow);
        CardRecordsChanged();
        SaveFailUpdateFile();
    }
    if (m_pParent->m_pageSoftManage)
        m_pParent->m_pageSoftManage->RefreshSoftList(FALSE, TRUE);
}

// AddFailedInstall never stores a name twice, so erasing the first match removes the name
// entirely.
void CPropertyPageDownLoad::RemoveFailedInstall(const CString& strName)
{
    std::string strNarrow;
    CStringToMultiByte(strName, strNarrow);
    CSingleLock lock(&m_csItems, TRUE);
    std::list<std::string>& lstFailed = FailedInstalls();
    auto it = std::find(lstFailed.begin(), lstFailed.end(), strNarrow);
    if (it != lstFailed.end()) {
        lstFailed.erase(it);
        CardRecordsChanged();
        SaveFailUpdateFile();
    }
}

// --- Engine messages -------------------------------------------------------------------------

void CPropertyPageDownLoad::ShowRowProgress(int nRow, int nState, int nText, int nPercent)
{
    // A row outside the list only skips the cell update; the panel is still refreshed. The text is
    // used as a Format pattern with the percent, then "%" is appended: "Downloading...%d" with 42
    // gives "Downloading...42%".
    if (nRow >= 0 && nRow < m_listctrl.GetItemCount()) {
        {
            const CCellRedrawHold hold(m_listctrl);
            SetRowCells(nRow, nState, FALSE);
            CString strStatus;
            strStatus.Format(PageText(nText).GetString(), nPercent);
            UpdateCellText(nRow, COL_STATUS, strStatus + u"%");
        }
        // A report of 0% scrolls the row into view and updates the page buttons.
        if (nPercent == 0) {
            m_listctrl.EnsureVisible(nRow, FALSE);
            m_pParent->UpdatePageButtons(&m_listctrl);
        }
        m_listctrl.RedrawRow(nRow);
    }
    // FALSE asks for a partial paint: only changed counters and bars are redrawn.
    ShowRunState(FALSE);
}

LRESULT CPropertyPageDownLoad::OnDownloadProgress(WPARAM wParam, LPARAM lParam)
{
    // wParam is the row (the task id from BuildTask) and lParam the percent.
    ShowRowProgress(static_cast<int>(wParam), ROW_DOWNLOADING, TXT_DOWNLOADING, static_cast<int>(lParam));
    return 0;
}

LRESULT CPropertyPageDownLoad::OnInstallProgress(WPARAM wParam, LPARAM lParam)
{
    ShowRowProgress(static_cast<int>(wParam), ROW_INSTALLING, TXT_INSTALLING, static_cast<int>(lParam));
    return 0;
}

// A finished download moves the row to the install stage, with the waiting-for-install text, until
// install progress arrives.
LRESULT CPropertyPageDownLoad::OnDownloadDone(WPARAM wParam, LPARAM)
{
    const int nRow = static_cast<int>(wParam);
    SetRowState(nRow, ROW_INSTALLING, FALSE);
    UpdateCellText(nRow, COL_STATUS, PageText(TXT_WAIT_INSTALL));
    ShowRunState(TRUE);
    return 0;
}

// Acts only while PromptSoftwareUpdate's lock is set and the ending row is the PC suite row. It
// re-enables both the parent and this page.
void CPropertyPageDownLoad::ReleasePcUpdateLock(int nRow)
{
    if (!m_bPcUpdateLock || nRow != m_nPcSuitRow)
        return;
    m_bPcUpdateLock = FALSE;
    m_pParent->EnableWindow(TRUE);
    EnableWindow(TRUE);
    EnableRunButtons();
}

void CPropertyPageDownLoad::SetEndState(int nRow, const CString& strStatus)
{
    // Failed or paused: the staged client will not come, so the user can retry or exit.
    ReleasePcUpdateLock(nRow);
    // The lock release and row reset come before the range check, so even a row index outside the
    // list unlocks the window and refreshes the panel.
    SetRowState(nRow, ROW_IDLE, FALSE);
    ShowRunState(TRUE);
    if (nRow < 0 || nRow >= m_listctrl.GetItemCount())
        return;
    {
        const CCellRedrawHold hold(m_listctrl);
        UpdateCellText(nRow, COL_STATUS, strStatus);
        m_listctrl.SetCellBold(nRow, COL_STATUS, TRUE);
        m_listctrl.SetCellTextColor(nRow, COL_STATUS, 0);
    }
    m_listctrl.RedrawRow(nRow);
}

// The installed version is read from the row's version cell, so it records what the list shows.
// The date is stored as two-digit year, month and day joined by hyphens, and HandOverInstallDates
// passes it on when the run is idle.
LRESULT CPropertyPageDownLoad::OnInstallDone(WPARAM wParam, LPARAM)
{
    const int nRow = static_cast<int>(wParam);
    if (nRow < 0 || nRow >= m_listctrl.GetItemCount())
        return 0;
    m_pParent->GetDiskSpace();
    const CString strName = m_listctrl.GetCellText(nRow, COL_NAME);
    UpdateInstalledVersion(strName, m_listctrl.GetCellText(nRow, COL_VERSION));
    RemoveFailedInstall(strName);
    // Clears any earlier failure of this row, so a retry that succeeds no longer shows as failed
    // in the panel title.
    SetRowOutcome(nRow, CString());
    m_mapInstallDate[strName] = CTime::GetCurrentTime().Format(u"%y-%m-%d");
    SetRowState(nRow, ROW_IDLE, FALSE);
    UpdateCellText(nRow, COL_STATUS, PageText(TXT_INSTALLED));
    m_listctrl.SetCellBold(nRow, COL_STATUS, TRUE);
    m_listctrl.SetCellTextColor(nRow, COL_STATUS, 0);
    m_listctrl.RedrawRow(nRow);
    ShowRunState(TRUE);
    m_pParent->UpdatePageButtons(&m_listctrl);
    m_pParent->SetSoftwareChanged();
    // An install of the PC suite row closes the parent without asking first.
    if (nRow == m_nPcSuitRow) {
        m_pParent->SetAskExit(FALSE);
        m_pParent->SendMessage(WM_CLOSE);
    }
    return 0;
}

// Keeps at most one entry per row, with the latest at the back. Example: [(2,A)] and row 2 failing
// with B gives [(2,B)]; row 2 succeeding gives [].
void CPropertyPageDownLoad::SetRowOutcome(int nRow, const CString& strFailure)
{
    const auto it = std::find_if(m_vecRunFailures.begin(), m_vecRunFailures.end(),
                                 [nRow](const std::pair<int, CString>& failure) { return failure.first == nRow; });
    if (it != m_vecRunFailures.end())
        m_vecRunFailures.erase(it);
    if (!strFailure.IsEmpty())
        m_vecRunFailures.emplace_back(nRow, strFailure);
}

void CPropertyPageDownLoad::EndDownloadRow(int nRow, int nText, BOOL bFailed)
{
    // A row that failed keeps the run from ending as completed (a card removed midway among
    // them); one that is paused has no failure any more.
    SetRowOutcome(nRow, bFailed ? PageText(nText) : CString());
    // Only failures drop the size; a pause keeps the row's learned size.
    if (bFailed)
        ForgetLearnedSize(nRow);
    SetEndState(nRow, PageText(nText));
}

void CPropertyPageDownLoad::ForgetLearnedSize(int nRow)
{
    // The offers carry no size: the row learned it from the server, and a package that was not
    // yet published answered with its error page's length.
    LISTVIEWITEM* pItem = FindItemByRow(nRow);
    if (pItem == nullptr)
        return;
    // The row's size is set to 0 and the row is noted in m_setSizeForgotten.
    pItem->m_dwSize = 0;
    m_setSizeForgotten.insert(nRow);
}

void CPropertyPageDownLoad::EndInstallRow(int nRow, int nText, BOOL bFailed)
{
    // After the shared end handling, the row's name is added to the failed installs whether the
    // install failed or was paused.
    EndDownloadRow(nRow, nText, bFailed);
    m_pParent->GetDiskSpace();
    if (nRow >= 0 && nRow < m_listctrl.GetItemCount())
        AddFailedInstall(m_listctrl.GetCellText(nRow, COL_NAME));
}

// The four handlers below differ only in stage, text and failure flag: removed means failed,
// paused means not failed.
LRESULT CPropertyPageDownLoad::OnDownloadRemoved(WPARAM wParam, LPARAM)
{
    EndDownloadRow(static_cast<int>(wParam), TXT_DOWNLOAD_FAILED, TRUE);
    return 0;
}

LRESULT CPropertyPageDownLoad::OnInstallRemoved(WPARAM wParam, LPARAM)
{
    EndInstallRow(static_cast<int>(wParam), TXT_INSTALL_FAILED, TRUE);
    return 0;
}

LRESULT CPropertyPageDownLoad::OnDownloadPaused(WPARAM wParam, LPARAM)
{
    EndDownloadRow(static_cast<int>(wParam), TXT_PAUSED, FALSE);
    return 0;
}

LRESULT CPropertyPageDownLoad::OnInstallPaused(WPARAM wParam, LPARAM)
{
    EndInstallRow(static_cast<int>(wParam), TXT_PAUSED, FALSE);
    return 0;
}

// --- List notifications ----------------------------------------------------------------------

LRESULT CPropertyPageDownLoad::OnComboSelChange(WPARAM wParam, LPARAM)
{
    // A new choice in a row's combo puts the row back to idle, passing TRUE.
    SetRowState(static_cast<int>(wParam), ROW_IDLE, TRUE);
    return 0;
}

// Only name-column check clicks count. The cell's check is copied to the row check, and OnRowCheck
// then sets the same cell check again.
LRESULT CPropertyPageDownLoad::OnCheckClick(WPARAM wParam, LPARAM lParam)
{
    const int nRow = static_cast<int>(wParam);
    if (static_cast<int>(lParam) != COL_NAME)
        return 0;
    const BOOL bCheck = m_listctrl.GetCellCheck(nRow, COL_NAME);
    m_listctrl.SetRowCheck(nRow, bCheck);
    return OnRowCheck(nRow, bCheck);
}

// wParam is the row and lParam the check state. The Select All box follows whether every row is
// now checked.
LRESULT CPropertyPageDownLoad::OnRowCheck(WPARAM wParam, LPARAM lParam)
{
    const int nRow = static_cast<int>(wParam);
    m_pParent->SetSelectAllCheck(m_listctrl.IsAllRowsChecked());
    EnableRunButtons();
    m_listctrl.SetCellCheck(nRow, COL_NAME, static_cast<BOOL>(lParam));
    return 0;
}

void CPropertyPageDownLoad::OnNMClickList(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* pItem = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR);
    // Clicks outside any row (iItem below 0) are ignored, and so is every click while a download
    // runs.
    if (pItem->iItem < 0 || m_pParent->IsDownloadRunning())
        return;
    if (pItem->iSubItem == COL_NAME) {
        m_pParent->SetSelectAllCheck(m_listctrl.IsAllRowsChecked());
        EnableRunButtons();
    }
}

LRESULT CPropertyPageDownLoad::OnLinkClick(WPARAM wParam, LPARAM lParam)
{
    // Only the help column opens the message, which shows the title, the version, the info label
    // and the record's memo.
    if (static_cast<int>(lParam) != COL_HELP)
        return 0;
    LISTVIEWITEM* pItem = FindItemByRow(static_cast<int>(wParam));
    if (pItem == nullptr)
        return 0;
    const CString strText = pItem->m_strTitle + u" " + pItem->m_strVer + PageText(TXT_UPDATE_INFO) + pItem->m_strMemo;
    AfxMessageBox(strText, MB_ICONINFORMATION | MB_OK);
    return 0;
}

// --- Status panel and layout -----------------------------------------------------------------

void CPropertyPageDownLoad::LayoutStatusPanel()
{
    const CRect a = GetPageArea();
    // h is half the width to the right of left+10, so the install parts sit that far right of the
    // download parts. Example: left 0, right 610 gives h = 300, with titles at x 10..210 and
    // 310..510.
    const int h = (a.right - (a.left + 10)) / 2;
    m_rcPanel = CRect(a.left + 10, a.top, a.right, a.top + 78);
    m_rcDownloadTitle = CRect(a.left + 10, a.top + 10, a.left + 210, a.top + 30);
    m_rcInstallTitle = m_rcDownloadTitle;
    m_rcInstallTitle.OffsetRect(h, 0);
    m_rcDownloadCounter = m_rcDownloadTitle;
    m_rcDownloadCounter.OffsetRect(0, 45);
    m_rcInstallCounter = m_rcDownloadTitle;
    m_rcInstallCounter.OffsetRect(h, 45);
    // The parts are stacked within the 78-pixel panel: title from top+10 to top+30, bar from
    // top+35 to top+50 once its bottom is cut by 5, counter from top+55 to top+75.
    m_rcDownloadBar = m_rcDownloadTitle;
    m_rcDownloadBar.OffsetRect(0, 25);
    m_rcDownloadBar.bottom -= 5;
    m_rcInstallBar = m_rcInstallTitle;
    m_rcInstallBar.OffsetRect(0, 25);
    m_rcInstallBar.bottom -= 5;
}

void CPropertyPageDownLoad::LayoutList(BOOL bPanel)
{
    const CRect a = GetPageArea();
    // With the panel shown the list starts 80 pixels down, just below it. Example: area
    // (0,0,610,400) gives the list at (5,80) with size 600x320; without the panel it starts at
    // (5,0).
    m_listctrl.MoveWindow(a.left + 5, bPanel ? a.top + 80 : a.top, a.right - 5 - (a.left + 5),
                          a.bottom - (bPanel ? a.top + 80 : a.top));
    m_listctrl.Invalidate(TRUE);
}

void CPropertyPageDownLoad::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Until the list has a window nothing is laid out.
    if (m_listctrl.GetSafeHwnd() != nullptr) {
        LayoutStatusPanel();
        LayoutList(m_bShowStatusPanel);
    }
}

void CPropertyPageDownLoad::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    m_listctrl.MeasureItem(lpMeasureItemStruct);
    CDialog::OnMeasureItem(nIDCtl, lpMeasureItemStruct);
}

BOOL CPropertyPageDownLoad::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, CLR_WHITE);
    const CRect a = GetPageArea();
    // The list frame starts one pixel above and to the left of the list (top+79 against top+80,
    // left+4 against left+5). Returning TRUE marks the background as erased.
    FillEdges(*pDC, CRect(a.left + 4, a.top + 79, a.right - 4, a.bottom + 1), CLR_LIST_FRAME, CLR_LIST_FRAME);
    DrawStatusPanel(TRUE);
    return TRUE;
}

void CPropertyPageDownLoad::ShowRunState(BOOL bFull)
{
    CUpdateManger& mgr = *m_pUpdateManager;
    // The task-running flag is set even before the page has a window.
    m_pParent->m_bTaskRunning = (mgr.GetDownloadCount() + mgr.GetInstallCount()) != 0 ? 1 : 0;
    if (GetSafeHwnd() == nullptr)
        return;
    const int nTotal = mgr.GetTotalCount();
    // Idle means every task has finished, and an empty engine counts as idle. The disk combo is
    // usable only while idle, and dates are handed over only after at least one task.
    const BOOL bIdle = nTotal == mgr.GetFinishedCount();
    m_pParent->EnableDiskCombo(bIdle);
    if (bIdle && nTotal >= 1)
        HandOverInstallDates();
    UpdatePanelTexts();
    // A full request is remembered until the posted paint runs, and only one paint message is
    // outstanding at a time. A failed PostMessage leaves the flag FALSE, so the next call posts
    // again.
    m_bPanelPaintFull = m_bPanelPaintFull || bFull;
    if (!m_bPanelPaintPosted)
        m_bPanelPaintPosted = PostMessage(WM_PAINT_STATUS_PANEL);
}

LRESULT CPropertyPageDownLoad::OnPaintStatusPanel(WPARAM, LPARAM)
{
    // Both flags are read and cleared before drawing, so a ShowRunState call made during the draw
    // posts a new paint.
    const BOOL bFull = m_bPanelPaintFull;
    m_bPanelPaintPosted = FALSE;
    m_bPanelPaintFull = FALSE;
    DrawStatusPanel(bFull);
    return 0;
}

void CPropertyPageDownLoad::UpdatePanelTexts()
{
    CUpdateManger& mgr = *m_pUpdateManager;
    // While tasks remain, both texts keep their previous values.
    const int nTotal = mgr.GetTotalCount();
    // The active panel shows neither.
    if (nTotal != mgr.GetFinishedCount())
        return;
    m_strPanelTitle.Empty();
    // A run in which a row ended failed is no completed update; the latest such failure names it.
    // Failed tasks leave the engine, so a run whose every row failed counts none.
    if (!m_vecRunFailures.empty())
        m_strPanelTitle = m_vecRunFailures.back().second;
    else if (nTotal >= 1)
        m_strPanelTitle = PageText(TXT_UPDATE_COMPLETED);
    // An empty list shows the login note instead of the selection hint.
    m_strPanelNote =
        m_listctrl.GetItemCount() > 0 ? PageText(TXT_SELECT_UPDATES) : GetLoginNote(theApp.m_nLoginState);
}

void CPropertyPageDownLoad::DrawStatusPanel(BOOL bFull)
{
    if (GetSafeHwnd() == nullptr)
        return;
    CUpdateManger& mgr = *m_pUpdateManager;
    CDC* pDC = GetDC();
    if (pDC == nullptr)
        return;
    pDC->SetBkMode(TRANSPARENT);
    const int nTotal = mgr.GetTotalCount();
    const int nFinished = mgr.GetFinishedCount();
    // The idle branch frames and fills the panel only on a full paint, draws the title in the
    // upper half, and draws the note below it. With no title, the note starts 20 pixels down.
    if (nTotal == nFinished) {
        CRect r = m_rcPanel;
        r.top += 5;
        r.right -= 10;
        r.bottom -= 5;
        if (bFull) {
            FillEdges(*pDC, r, CLR_PANEL_FRAME, CLR_PANEL_FRAME);
            r.DeflateRect(1, 1);
            pDC->FillSolidRect(&r, CLR_PANEL_IDLE);
        }
        CFont* pOldFont = pDC->SelectObject(&m_fontBold);
        CRect t(r.left + 10, r.top, r.right, r.bottom - r.Height() / 2);
        // Texts are recomputed here, so a paint posted before the run ended still shows the final
        // title.
        UpdatePanelTexts();
        if (m_strPanelTitle.IsEmpty()) {
            t.top += 20;
        } else {
            pDC->SetTextColor(0);
            pDC->DrawText(m_strPanelTitle, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
            t.top += t.Height();
        }
        t.bottom = r.bottom;
        pDC->SelectObject(&m_fontNormal);
        pDC->SetTextColor(0);
        const CString strNote = m_strPanelNote;
        if (!strNote.IsEmpty())
            pDC->DrawText(strNote, &t, DT_WORDBREAK | DT_LEFT | DT_TOP);
        pDC->SelectObject(pOldFont);
        // Resets what was last drawn, so the next active paint redraws every counter and bar.
        m_lastDrawn = PANEL_DRAWN{};
    } else {
        CFont* pOldFont = pDC->SelectObject(&m_fontNormal);
        pDC->SetTextColor(0);
        // A full paint clears the panel and draws both titles, then resets the last-drawn values
        // so every part below is drawn again.
        if (bFull) {
            pDC->FillSolidRect(&m_rcPanel, CLR_WHITE);
            pDC->SelectObject(&m_fontBold);
            pDC->FillSolidRect(&m_rcDownloadTitle, CLR_WHITE);
            CRect rc = m_rcDownloadTitle;
            pDC->DrawText(PageText(TXT_DOWNLOADS), &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
            pDC->FillSolidRect(&m_rcInstallTitle, CLR_WHITE);
            rc = m_rcInstallTitle;
            pDC->DrawText(PageText(TXT_INSTALLS), &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
            m_lastDrawn = PANEL_DRAWN{};
        }
        pDC->SelectObject(&m_fontNormal);
        const int nStage = mgr.GetInstallStageCount();
        // Each counter and bar is redrawn only when its values differ from the last drawn.
        // Example: going from 1 of 3 to 2 of 3 installed redraws only the install counter.
        if (nStage != m_lastDrawn.nInstallStage || nTotal != m_lastDrawn.nInstallStageTotal) {
            m_lastDrawn.nInstallStage = nStage;
            m_lastDrawn.nInstallStageTotal = nTotal;
            CString str;
            str.Format(PageText(TXT_N_DOWNLOADED).GetString(), nStage, nTotal);
            pDC->FillSolidRect(&m_rcDownloadCounter, CLR_WHITE);
            CRect rc = m_rcDownloadCounter;
            pDC->DrawText(str, &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
        }
        if (nFinished != m_lastDrawn.nFinished || nTotal != m_lastDrawn.nFinishedTotal) {
            m_lastDrawn.nFinished = nFinished;
            m_lastDrawn.nFinishedTotal = nTotal;
            CString str;
            str.Format(PageText(TXT_N_INSTALLED).GetString(), nFinished, nTotal);
            pDC->FillSolidRect(&m_rcInstallCounter, CLR_WHITE);
            CRect rc = m_rcInstallCounter;
            pDC->DrawText(str, &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
        }
        pDC->SelectObject(pOldFont);
        const int nDownload = mgr.GetDownloadPercent();
        if (nDownload != m_lastDrawn.nDownloadPercent) {
            m_lastDrawn.nDownloadPercent = nDownload;
            DrawBar(pDC, m_rcDownloadBar, nDownload);
        }
        const int nInstall = mgr.GetInstallPercent();
        if (nInstall != m_lastDrawn.nInstallPercent) {
            m_lastDrawn.nInstallPercent = nInstall;
            DrawBar(pDC, m_rcInstallBar, nInstall);
        }
    }
    ReleaseDC(pDC);
}

void CPropertyPageDownLoad::HandOverInstallDates()
{
    if (m_mapInstallDate.empty())
        return;
    // Taken out first: a wait below (the log's lock, say) dispatches queued messages, and an
    // engine message handled there may hand over again, or add a date kept for the next time.
    std::map<CString, CString> mapDates;
    // If there is no software-manage page, the swapped-out dates are dropped here.
    mapDates.swap(m_mapInstallDate);
    CPropertyPageSoftManage* pSoft = m_pParent->m_pageSoftManage.get();
    if (pSoft != nullptr) {
        // Dates are applied both before and after RefreshSoftList, so they are present during the
        // refresh and on whatever list it leaves.
        for (const auto& [strName, strDate] : mapDates)
            pSoft->SetInstallDate(strName, strDate);
        pSoft->RefreshSoftList(TRUE, TRUE);
        for (const auto& [strName, strDate] : mapDates)
            pSoft->SetInstallDate(strName, strDate);
    }
}

// --- Paging, Select All, prompt --------------------------------------------------------------

void CPropertyPageDownLoad::ScrollPage(BOOL bUp)
{
    // The step is the page's row count, limited to the rows below the top. Example: 10 per page,
    // top 25 and 30 items give n = 5.
    int n = m_listctrl.GetCountPerPage();
    const int nTop = m_listctrl.GetTopIndex();
    if (nTop + n > m_listctrl.GetItemCount())
        n = m_listctrl.GetItemCount() - nTop;
    // One line up is sent first, then the list scrolls by n-1 rows' worth of pixels up, or n rows'
    // worth down.
    m_listctrl.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    m_listctrl.Scroll(CSize(0, bUp ? -(n - 1) * SCROLL_ROW_PIXELS : n * SCROLL_ROW_PIXELS));
}

void CPropertyPageDownLoad::OnBnClickedButtonPageUp() { ScrollPage(TRUE); }

void CPropertyPageDownLoad::OnBnClickedButtonPageDown() { ScrollPage(FALSE); }

LRESULT CPropertyPageDownLoad::OnListViewChanged(WPARAM, LPARAM)
{
    // Buttons are updated only while tab 0 is current and the list exists. The result is 1 only
    // then.
    if (m_listctrl.GetSafeHwnd() != nullptr && m_pParent->m_nCurTab == 0) {
        m_pParent->UpdatePageButtons(&m_listctrl);
        return 1;
    }
    return 0;
}

void CPropertyPageDownLoad::SelectAll(BOOL bCheck)
{
    {
        // The whole list is repainted below.
        const CCellRedrawHold hold(m_listctrl);
        for (int r = 0; r < m_listctrl.GetItemCount(); ++r) {
            // Every row's check is set, but the name-cell check only where that cell is enabled,
            // and the record's m_bChecked is kept the same.
            m_listctrl.SetRowCheck(r, bCheck);
            if (m_listctrl.GetCellEnable(r, COL_NAME))
                m_listctrl.SetCellCheck(r, COL_NAME, bCheck);
            if (LISTVIEWITEM* pItem = FindItemByRow(r))
                pItem->m_bChecked = bCheck;
        }
    }
    m_listctrl.Invalidate();
    EnableRunButtons();
}

// An empty list is never all selected.
BOOL CPropertyPageDownLoad::IsAllSelected() { return m_listctrl.GetItemCount() > 0 && m_listctrl.IsAllRowsChecked(); }

CString CPropertyPageDownLoad::GetLoginNote(int nLoginState)
{
    // Only a login that has failed says so: not one still waiting, nor one that succeeded.
    switch (nLoginState) {
        // LS_NO_FILES, which InitListCtrlItem sets when the current serial has no items, shows the
        // same account text as the account and password errors. Every other state shows no note.
        case LS_LIST_RECEIVED: return PageText(TXT_NO_UPDATES);
        case LS_CONNECT_FAILED: return PageText(TXT_LOGIN_NETWORK);
        case LS_ACCOUNT_ERROR:
        case LS_PASSWORD_ERROR:
        case LS_NO_FILES: return PageText(TXT_LOGIN_ACCOUNT);
        default: return CString();
    }
}

void CPropertyPageDownLoad::PromptSoftwareUpdate()
{
    // With a PC suite row, it is queued at once without asking, and the page and parent are locked
    // if the task is queued or active. ReleasePcUpdateLock or OnInstallDone's close ends the lock.
    if (m_bHasPcSuitRow) {
        // Locked while the update runs, so that its end unlocks. A task queued just now runs
        // whatever its state reads: a worker may have ended it already (its message is still to
        // come) or be handing it on, when it is in no list for a moment.
        const BOOL bQueued = QueueRow(m_nPcSuitRow);
        const UPDATE_STATE eState = m_pUpdateManager->GetTaskState(m_nPcSuitRow);
        if (bQueued || (eState >= US_WAIT_DOWNLOAD && eState <= US_INSTALLING)) {
            m_bPcUpdateLock = TRUE;
            EnableWindow(FALSE);
            m_pParent->EnableWindow(FALSE);
        }
    } else if (m_bHasSysProgramRow && !theApp.m_strCardPath.IsEmpty()) {
        // Without a PC suite row, asks only when a system program row exists and a card path is
        // set. Yes checks that row and acts as a click on its operation cell, so its current state
        // decides between QueueRow and CancelRow.
        if (MessageBox(PageText(TXT_UPDATE_PROMPT), PageText(TXT_CAPTION), MB_YESNO | MB_ICONQUESTION) == IDYES) {
            m_listctrl.SetRowCheck(m_nSysProgramRow, TRUE);
            m_listctrl.SetCellCheck(m_nSysProgramRow, COL_NAME, TRUE);
            OnButtonClick(m_nSysProgramRow, COL_OPERATION);
        }
    }
    EnableRunButtons();
}
