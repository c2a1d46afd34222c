// The main dialog's window side: its layout, tabs and pages, the button column, the card drive
// and its free space, device changes and the exit sequence.
#include "pages/networkvexa_updatedlg.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "controls/beep.h"
#include "controls/safedc.h"
#include "networkvexa_update.h"
#include "pages/propertypagedownload.h"
#include "pages/propertypagesoftmanage.h"
#include "pages/selectsndlg.h"
#include "platform/core/drives.h"
#include "platform/core/filesystem.h"
#include "platform/core/thread.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

// Control ids shared by the dialog layout and DoDataExchange; each id has to match the one its
// control gets in MainTemplate, or DDX_Control binds no window to the member.
enum : UINT {
    IDC_TAB = 1035,
    IDC_EXIT = 1017,
    IDC_DISK = 1018,
    IDC_LANGUAGE = 1021,
    IDC_LANGUAGE_LABEL = 1022,
    IDC_DISK_LABEL = 1030,
    IDC_DISK_SPACE = 1013,
    IDC_INSTALL = 1015,
    IDC_DELETE = 1023,
    IDC_PAUSE = 1025,
    IDC_PAGE_UP = 1016,
    IDC_PAGE_DOWN = 1024,
    IDC_SELECT_ALL = 1019,
};

// CLR_COLUMN fills the button column in OnEraseBkgnd and is the brush OnCtlColor hands to every
// control except edits and list boxes; CLR_WHITE fills the area left of the column and the strip
// above the tabs.
constexpr COLORREF CLR_WHITE = 0x00FFFFFF;
constexpr COLORREF CLR_COLUMN = 0x00FBE2CF;
// This timer is killed in OnClose before the worker check, so no further tick reaches a dialog
// that is shutting down.
constexpr UINT_PTR IDT_LOGIN_TICK_MAIN = 1002;
// Posted by OnClose to the window titled "OrvaneZento", with m_bSoftwareChanged in wParam.
constexpr UINT WM_SOFTWARE_CHANGED = 0x7F0;
// The column widths for ordinary controls and for the wider combos; LayoutButtons centres each
// control in the column by its width.
constexpr int kButtonWidth = 92;
constexpr int kWideWidth = 100;

// The id string is turned into bytes by HexToBinary before the text lookup, and pszDefault is
// passed along with it to that lookup.
CString Text(const char* pszId, const char16_t* pszDefault)
{
    return GetStdTextOrDefault(HexToBinary(pszId), pszDefault);
}

// The layout of the dialog's controls; the button column is placed again by LayoutButtons.
CDialogTemplate MainTemplate()
{
    CDialogTemplate tpl;
    tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    tpl.sizeClient = CSize(800, 480);
    tpl.strFontFace = u"MS Sans Serif";
    tpl.TabControl(IDC_TAB, 0, 8, 680, 40);
    tpl.PushButton(u"", IDC_EXIT, 699, 6, kButtonWidth, 57, WS_TABSTOP | BS_OWNERDRAW);
    tpl.ComboBox(IDC_DISK, 695, 75, kWideWidth, 200);
    tpl.ComboBox(IDC_LANGUAGE, 695, 40, kWideWidth, 200, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP);
    tpl.LText(u"", IDC_LANGUAGE_LABEL, 695, 20, kWideWidth, 15);
    tpl.LText(u"Disk", IDC_DISK_LABEL, 695, 60, kWideWidth, 15);
    tpl.LText(u"", IDC_DISK_SPACE, 699, 101, kButtonWidth, 60);
    tpl.PushButton(u"", IDC_INSTALL, 699, 218, kButtonWidth, 67, WS_TABSTOP | BS_OWNERDRAW | WS_DISABLED);
    tpl.PushButton(u"", IDC_DELETE, 699, 291, kButtonWidth, 57, WS_TABSTOP | BS_OWNERDRAW);
    // Pause sits at the same spot as Delete; ShowDownloadButtons and ShowSoftManageButtons show
    // only one of the two at a time.
    tpl.PushButton(u"", IDC_PAUSE, 699, 291, kButtonWidth, 57, WS_TABSTOP | BS_OWNERDRAW | WS_DISABLED);
    tpl.PushButton(u"", IDC_PAGE_UP, 699, 354, kButtonWidth, 57, WS_TABSTOP | BS_OWNERDRAW);
    tpl.PushButton(u"", IDC_PAGE_DOWN, 699, 417, kButtonWidth, 57, WS_TABSTOP | BS_OWNERDRAW);
    tpl.CheckBox(u"", IDC_SELECT_ALL, 699, 192, kWideWidth, 20);
    // The two labels are never shown.
    for (DLGITEM& item : tpl.items)
        if (item.nID == IDC_LANGUAGE_LABEL || item.nID == IDC_DISK_LABEL)
            item.dwStyle &= ~WS_VISIBLE;
    return tpl;
}

// The layout is registered once, before any main dialog is constructed.
const bool g_bMainTemplate = [] {
    // Runs once during static initialisation, so the layout is already registered when main
    // starts.
    RegisterDialogTemplate(CNetWorkVexa_UpdateDlg::IDD, MainTemplate());
    return true;
}();

// TRUE when the item's worker thread still runs.
bool IsThreadRunning(const LISTVIEWITEM* pItem)
{
    // A zero timeout only polls the handle; any result other than WAIT_OBJECT_0, a failed wait
    // included, counts as still running, while a null item, thread or handle counts as not
    // running.
    return pItem != nullptr && pItem->m_pThread != nullptr && pItem->m_pThread->m_hThread != nullptr &&
        WaitForSingleObject(pItem->m_pThread->m_hThread, 0) != WAIT_OBJECT_0;
}

void SortDrives(std::vector<CString>& vecDrives)
{
    // Sorts in descending order ("b < a"), so "/media/b" is placed before "/media/a".
    std::sort(vecDrives.begin(), vecDrives.end(), [](const CString& a, const CString& b) { return b < a; });
}

}  // namespace

BEGIN_MESSAGE_MAP(CNetWorkVexa_UpdateDlg, CBaseDlg)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_NOTIFY(TCN_SELCHANGE, IDC_TAB, OnSelchangeTab)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_MESSAGE(WM_SOCKET_STATUS, OnSocketStatus)
    ON_MESSAGE(WM_SOCKET_DATA, OnSocketData)
    ON_MESSAGE(WM_NEXT_SERVER_REPLY, OnNextServerReply)
    ON_MESSAGE(WM_SOFTLIST_ARRIVED, OnSoftListArrived)
    ON_WM_CLOSE()
    ON_WM_SYSCOMMAND()
    ON_WM_DEVICECHANGE()
    ON_MESSAGE(WM_WELCOME_EXIT, OnWelcomeAbort)
    ON_MESSAGE(WM_SOCKET_STATE, OnSocketConnect)
    ON_BN_CLICKED(IDC_INSTALL, OnBnClickedButtonInstall)
    ON_BN_CLICKED(IDC_EXIT, OnBnClickedButtonExit)
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_DELETE, OnBnClickedButtonDelete)
    ON_BN_CLICKED(IDC_PAUSE, OnBnClickedButtonPause)
    ON_BN_CLICKED(IDC_PAGE_UP, OnBnClickedButtonPageUp)
    ON_BN_CLICKED(IDC_PAGE_DOWN, OnBnClickedButtonPageDown)
    ON_CBN_SELCHANGE(IDC_DISK, OnSelchangeDiskCombo)
    ON_BN_CLICKED(IDC_SELECT_ALL, OnBnClickedCheckSelectAll)
    ON_WM_CREATE()
    ON_CBN_SELCHANGE(IDC_LANGUAGE, OnSelchangeLanguageCombo)
    ON_BN_CLICKED(IDC_DISK_SPACE, OnClickedDiskSpace)
END_MESSAGE_MAP()

void CNetWorkVexa_UpdateDlg::PageDeleter::operator()(CPropertyPageDownLoad* p) const { delete p; }
// The deleters are defined here, where both page classes are complete, so the header's owning
// pointers need only declarations of them.
void CNetWorkVexa_UpdateDlg::PageDeleter::operator()(CPropertyPageSoftManage* p) const { delete p; }

// --- Layout rectangles ---------------------------------------------------------------------------

CRect CNetWorkVexa_UpdateDlg::MakeTabRect()
{
    // The tab strip is the title band moved down 8 pixels, with 120 pixels taken off its right for
    // the button column.
    CRect rc = theApp.m_rcTitle;
    rc.OffsetRect(0, 8);
    rc.right -= 120;
    return rc;
}

CRect CNetWorkVexa_UpdateDlg::MakePageRect()
{
    CRect rc = theApp.m_rcWindow;
    // The page area starts just below the tab strip and leaves the same 120 pixels free on the
    // right.
    rc.top = MakeTabRect().bottom;
    rc.right -= 120;
    return rc;
}

CRect CNetWorkVexa_UpdateDlg::MakePageAreaRect()
{
    // The area is a fixed 395 pixels tall, from m_nLayoutLeft - 3; with m_nLayoutLeft at 40 it
    // spans 37 to 432.
    const int nTop = theApp.m_nLayoutLeft - 3;
    return CRect(0, nTop, MakePageRect().right, nTop + 395);
}

CRect CNetWorkVexa_UpdateDlg::MakeButtonColumnRect()
{
    CRect rc = theApp.m_rcWindow;
    // The column runs from the page area's right edge to the window's right edge; LayoutButtons
    // and OnEraseBkgnd use its width.
    rc.left = MakePageAreaRect().right;
    return rc;
}

// --- Start-up -----------------------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::DoDataExchange(CDataExchange* pDX)
{
    CBaseDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TAB, m_tabCtrl);
    DDX_Control(pDX, IDC_EXIT, m_btnExit);
    DDX_Control(pDX, IDC_DISK, m_cmbDisk);
    DDX_Control(pDX, IDC_LANGUAGE, m_cmbLanguage);
    DDX_Control(pDX, IDC_LANGUAGE_LABEL, m_stcLanguage);
    DDX_Control(pDX, IDC_DISK_SPACE, m_stcDiskSpace);
    DDX_Control(pDX, IDC_INSTALL, m_btnInstall);
    DDX_Control(pDX, IDC_DELETE, m_btnDelete);
    DDX_Control(pDX, IDC_PAUSE, m_btnPause);
    DDX_Control(pDX, IDC_PAGE_UP, m_btnPageUp);
    DDX_Control(pDX, IDC_PAGE_DOWN, m_btnPageDown);
    DDX_Control(pDX, IDC_SELECT_ALL, m_chkSelectAll);
}

int CNetWorkVexa_UpdateDlg::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    // Any result other than -1 from the base class is reported as 0.
    return CBaseDlg::OnCreate(lpCreateStruct) == -1 ? -1 : 0;
}

BOOL CNetWorkVexa_UpdateDlg::OnInitDialog()
{
    CBaseDlg::OnInitDialog();
    // Controls and pages are built before ConnectToServer is called.
    InitWindowSide();
    ConnectToServer();
    return TRUE;
}

void CNetWorkVexa_UpdateDlg::InitWindowSide()
{
    // Dropping the old font first lets this method run again without the old font object staying
    // attached to m_font.
    m_font.DeleteObject();
    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    // Six char16_t are copied, the terminating zero among them.
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    lf.lfHeight = 15;
    if (m_font.CreateFontIndirect(&lf)) {
        if (m_stcDiskSpace.GetSafeHwnd())
            m_stcDiskSpace.SetFont(&m_font, TRUE);
        if (m_chkSelectAll.GetSafeHwnd())
            m_chkSelectAll.SetFont(&m_font, TRUE);
    }

    // SetButtonTexts has to run first: it sets m_bButtonsReady, and LayoutButtons returns at once
    // while that is zero.
    SetButtonTexts();
    LayoutButtons();
    ShowDownloadButtons();
    // The tooltip is created only once; the combo's tip text is filled by UpdateDriveTip.
    if (m_cmbDisk.GetSafeHwnd() && !m_tipDisk.GetSafeHwnd() && m_tipDisk.Create(this))
        m_tipDisk.AddTool(&m_cmbDisk, u"");
    // FillDiskCombo sets theApp.m_strCardPath, which GetDiskSpace then reads.
    FillDiskCombo(&m_cmbDisk);
    GetDiskSpace();
    if (m_cmbLanguage.GetSafeHwnd())
        FillComboBox(&m_cmbLanguage, theApp.m_vecLanguages, CString());

    // The title text gets a space and theApp.m_strClientVersion appended.
    SetWindowText(Text("FF0200000047", u"Vexa RI Zedu") + u" " + theApp.m_strClientVersion);
    InitTabPages();
    // Hidden at the screen's corner until the login has a result (CheckLoginState).
    MoveWindow(-1, -1, 3, 4, TRUE);
}

void CNetWorkVexa_UpdateDlg::InitTabPages()
{
    // Without a dialog window no page is created.
    if (GetSafeHwnd() == nullptr)
        return;
    const bool bTab = m_tabCtrl.GetSafeHwnd() != nullptr;
    if (bTab) {
        m_tabCtrl.SetFont(theApp.m_skin.GetTabFont());
        // Tab indices match positions in m_vecPages, 0 download and 1 installed programs; ShowPage
        // and the page and select-all handlers branch on these numbers.
        m_tabCtrl.InsertItem(0, Text("FF0200000000", u"Updates"));
        m_tabCtrl.InsertItem(1, Text("FF0200000001", u"Installed Programs"));
        m_tabCtrl.MoveWindow(&m_rcTab, TRUE);
        m_tabCtrl.SetCurSel(m_nCurTab);
    }

    // The pages are made once; a second call reuses the objects and calls Create on them again.
    if (!m_pageDownload)
        m_pageDownload.reset(new CPropertyPageDownLoad());
    if (!m_pageSoftManage)
        m_pageSoftManage.reset(new CPropertyPageSoftManage());
    // Clearing first keeps the vector at exactly the two pages.
    m_vecPages.clear();
    m_pageDownload->Create(this);
    m_vecPages.push_back(m_pageDownload.get());
    m_pageSoftManage->Create(this);
    m_vecPages.push_back(m_pageSoftManage.get());

    // Without a tab control the pages exist but are neither positioned nor shown.
    if (!bTab)
        return;
    for (size_t i = 0; i < m_vecPages.size(); ++i) {
        CDialog* pPage = m_vecPages[i];
        if (pPage->GetSafeHwnd() == nullptr)
            continue;
        pPage->MoveWindow(&m_rcPage, TRUE);
        // Only the page of m_nCurTab is shown and focused here; the other keeps whatever
        // visibility Create left it with.
        if (static_cast<int>(i) == m_nCurTab) {
            pPage->SetFocus();
            pPage->ShowWindow(SW_SHOW);
        }
    }
}

// --- Tabs and pages -----------------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::ShowPage(int nPage)
{
    for (size_t i = 0; i < m_vecPages.size(); ++i) {
        CDialog* pPage = m_vecPages[i];
        if (pPage == nullptr || pPage->GetSafeHwnd() == nullptr)
            continue;
        // Every page but the chosen one is hidden and disabled, so a value outside 0..1 leaves no
        // page visible.
        if (static_cast<int>(i) != nPage) {
            pPage->ShowWindow(SW_HIDE);
            pPage->EnableWindow(FALSE);
            continue;
        }
        if (nPage == 0) {
            ShowDownloadButtons();
            SetSelectAllCheck(m_pageDownload->IsAllSelected());
        } else if (nPage == 1) {
            // If the installed list cannot be read, the page is switched to its no-card state.
            if (!m_pageSoftManage->RefreshSoftList(FALSE, FALSE))
                m_pageSoftManage->SetNoCard(TRUE);
            ShowSoftManageButtons();
            SetSelectAllCheck(m_pageSoftManage->IsAllSelected());
        }
        pPage->ShowWindow(SW_SHOW);
        pPage->EnableWindow(TRUE);
    }
}

void CNetWorkVexa_UpdateDlg::OnSelchangeTab(NMHDR* /*pNMHDR*/, LRESULT* pResult)
{
    *pResult = 0;
    PlayKeyBeep(theApp.m_bClickSound);
    // The stored index is what the page handlers use when the tab control has no window.
    m_nCurTab = m_tabCtrl.GetCurSel();
    ShowPage(m_nCurTab);
    m_tabCtrl.Invalidate();
}

BOOL CNetWorkVexa_UpdateDlg::ShowAllPages(int nCmdShow)
{
    for (CDialog* pPage : m_vecPages)
        if (pPage != nullptr && pPage->GetSafeHwnd() != nullptr)
            pPage->ShowWindow(nCmdShow);
    return TRUE;
}

BOOL CNetWorkVexa_UpdateDlg::ScrollCurrentPage(BOOL bDown)
{
    // Scrolling goes through the same handlers as the page buttons; the result is always TRUE.
    if (bDown)
        OnBnClickedButtonPageDown();
    else
        OnBnClickedButtonPageUp();
    return TRUE;
}

// --- Button column ------------------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::SetButtonTexts()
{
    struct BUTTON {
        CBitmapButtonEx* pButton;
        const char* pszId;
        const char16_t* pszDefault;
    };
    const BUTTON buttons[] = {
        {&m_btnExit, "FF020000004D", u"Exit"},    {&m_btnInstall, "FF0200000044", u"Install Selected Items"},
        {&m_btnPause, "FF0000000028", u"Pause"},  {&m_btnDelete, "FF000000002D", u"Delete"},
        {&m_btnPageUp, "FF0000000082", u"Pg Up"}, {&m_btnPageDown, "FF0000000083", u"Pg Dn"},
    };
    for (const BUTTON& b : buttons) {
        // The same bitmaps are loaded for all six buttons, even those without a window.
        b.pButton->LoadBitmaps(132, 134, 0, 133);
        if (b.pButton->GetSafeHwnd())
            b.pButton->SetWindowText(Text(b.pszId, b.pszDefault));
    }
    if (m_chkSelectAll.GetSafeHwnd())
        m_chkSelectAll.SetWindowText(Text("FF020000004F", u"Select All"));
    // LayoutButtons does nothing until this flag is set.
    m_bButtonsReady = 1;
}

void CNetWorkVexa_UpdateDlg::LayoutButtons()
{
    if (!m_bButtonsReady || GetSafeHwnd() == nullptr)
        return;
    CRect rc;
    GetClientRect(&rc);
    const int nColumn = m_rcButtonColumn.Width();
    // Centres a control in the column; with a client right of 800 and a column 120 wide, x92 is
    // 800 - 106 + 5 = 699 and x100 is 800 - 110 + 5 = 695, the template's positions.
    const int x92 = rc.right - (nColumn + kButtonWidth) / 2 + 5;
    const int x100 = rc.right - (nColumn + kWideWidth) / 2 + 5;
    // Lower buttons are placed up from the bottom; with a bottom of 480 Pg Dn lands at 417, Pg Up
    // at 354, Delete and Pause at 291, Install at 218 and the check box at 192, as in the
    // template.
    const int nBottom = rc.bottom;
    auto place = [](CWnd& wnd, int x, int y, int cx, int cy) {
        if (wnd.GetSafeHwnd())
            wnd.MoveWindow(x, y, cx, cy, TRUE);
    };
    place(m_btnExit, x92, 6, kButtonWidth, 57);
    // The language combo is always hidden, whatever the template says.
    if (m_cmbLanguage.GetSafeHwnd())
        m_cmbLanguage.ShowWindow(SW_HIDE);
    place(m_cmbDisk, x100, 75, kWideWidth, 200);
    place(m_stcDiskSpace, x92, 101, kWideWidth, 60);
    if (m_stcDiskSpace.GetSafeHwnd())
        m_stcDiskSpace.ShowWindow(SW_SHOW);
    place(m_btnPageDown, x92, nBottom - 63, kButtonWidth, 57);
    place(m_btnPageUp, x92, nBottom - 126, kButtonWidth, 57);
    place(m_btnDelete, x92, nBottom - 189, kButtonWidth, 57);
    place(m_btnPause, x92, nBottom - 189, kButtonWidth, 57);
    place(m_btnInstall, x92, nBottom - 262, kButtonWidth, 67);
    place(m_chkSelectAll, x92, nBottom - 288, kWideWidth, 20);
}

void CNetWorkVexa_UpdateDlg::ShowDownloadButtons()
{
    // The download tab shows Install and Pause and hides Delete; the page buttons follow the
    // download list.
    if (m_btnDelete.GetSafeHwnd())
        m_btnDelete.ShowWindow(SW_HIDE);
    if (m_pageDownload && m_pageDownload->m_listctrl.GetSafeHwnd())
        UpdatePageButtons(&m_pageDownload->m_listctrl);
    if (m_btnInstall.GetSafeHwnd())
        m_btnInstall.ShowWindow(SW_SHOW);
    if (m_btnPause.GetSafeHwnd())
        m_btnPause.ShowWindow(SW_SHOW);
}

void CNetWorkVexa_UpdateDlg::ShowSoftManageButtons()
{
    if (m_btnInstall.GetSafeHwnd())
        m_btnInstall.ShowWindow(SW_HIDE);
    if (m_btnPause.GetSafeHwnd())
        m_btnPause.ShowWindow(SW_HIDE);
    // With no installed-programs page, UpdatePageButtons gets null and disables both page buttons.
    UpdatePageButtons(m_pageSoftManage ? &m_pageSoftManage->m_listctrl : nullptr);
    if (m_btnDelete.GetSafeHwnd())
        m_btnDelete.ShowWindow(SW_SHOW);
}

// --- Helpers of the pages -----------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::EnableButton(int nKind, BOOL bEnable)
{
    // Kinds 1, 2 and 3 mean Install, Pause and Delete; any other value does nothing.
    CWnd* pButton = nullptr;
    switch (nKind) {
        case 1: pButton = &m_btnInstall; break;
        case 2: pButton = &m_btnPause; break;
        case 3: pButton = &m_btnDelete; break;
        default: return;
    }
    if (pButton->GetSafeHwnd())
        pButton->EnableWindow(bEnable);
}

void CNetWorkVexa_UpdateDlg::UpdatePageButtons(CListCtrl* pList)
{
    if (m_btnPageUp.GetSafeHwnd() == nullptr || m_btnPageDown.GetSafeHwnd() == nullptr)
        return;
    if (pList == nullptr || pList->GetSafeHwnd() == nullptr) {
        m_btnPageDown.EnableWindow(FALSE);
        m_btnPageUp.EnableWindow(FALSE);
        return;
    }
    // With top 0, 10 rows per page and 25 items, Pg Dn is enabled (10 < 25) and Pg Up is not; with
    // top 20, 30 < 25 fails, so only Pg Up is enabled.
    const int nTop = pList->GetTopIndex();
    m_btnPageDown.EnableWindow(nTop + pList->GetCountPerPage() < pList->GetItemCount());
    m_btnPageUp.EnableWindow(nTop > 0);
}

void CNetWorkVexa_UpdateDlg::SetSelectAllCheck(int nCheck)
{
    if (m_chkSelectAll.GetSafeHwnd())
        m_chkSelectAll.SetCheck(nCheck);
}

void CNetWorkVexa_UpdateDlg::SetSoftwareChanged() { m_bSoftwareChanged = 1; }

void CNetWorkVexa_UpdateDlg::SetAskExit(BOOL bAsk) { m_bAskExit = bAsk; }

void CNetWorkVexa_UpdateDlg::EnableDiskCombo(BOOL bEnable)
{
    // Both sides are brought to true or false first, so a BOOL of 2 and one of 1 count as the same
    // state and no call is made.
    if (m_cmbDisk.GetSafeHwnd() && (m_cmbDisk.IsWindowEnabled() != FALSE) != (bEnable != FALSE))
        m_cmbDisk.EnableWindow(bEnable);
}

void CNetWorkVexa_UpdateDlg::SetChildFont(CWnd* pParent, CFont* pFont, CWnd** ppExclude, UINT nExclude)
{
    if (pParent == nullptr || pParent->GetSafeHwnd() == nullptr)
        return;
    // Only direct children are visited, GW_CHILD then their siblings; grandchildren keep their
    // fonts.
    for (CWnd* pChild = pParent->GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow()) {
        bool bExcluded = false;
        // Exclusion compares window handles; null entries are skipped, and a null array excludes
        // nothing.
        for (UINT i = 0; ppExclude != nullptr && i < nExclude; ++i)
            if (ppExclude[i] != nullptr && ppExclude[i]->GetSafeHwnd() == pChild->GetSafeHwnd())
                bExcluded = true;
        if (!bExcluded)
            pChild->SetFont(pFont, TRUE);
    }
}

void CNetWorkVexa_UpdateDlg::SetChildFontExcept(CWnd* pParent, CFont* pFont, std::vector<CWnd*>& exclude)
{
    SetChildFont(pParent, pFont, exclude.data(), static_cast<UINT>(exclude.size()));
}

BOOL CNetWorkVexa_UpdateDlg::IsDownloadRunning()
{
    // find, unlike the operator[] in TerminateWorkerThreads, adds no empty entry for a serial that
    // is not there yet.
    const auto it = theApp.m_mapSoftItems.find(theApp.m_strCurrentSN);
    if (it == theApp.m_mapSoftItems.end())
        return FALSE;
    return std::any_of(it->second.begin(), it->second.end(), IsThreadRunning) ? TRUE : FALSE;
}

int CNetWorkVexa_UpdateDlg::GetBusyState()
{
    // 1 means an item worker of the current serial runs, 2 a download item's worker, 0 neither; 1
    // wins when both run.
    if (IsDownloadRunning())
        return 1;
    return std::any_of(theApp.m_vecDownloadItems.begin(), theApp.m_vecDownloadItems.end(), IsThreadRunning) ? 2 : 0;
}

CString CNetWorkVexa_UpdateDlg::GetPublicTitleText()
{
    // Gives the title, then the version with no space before it, then "  :" and the account.
    return Text("FF020000004E", u"Orvane Vexa Update") + theApp.m_strClientVersion + u"  :" + theApp.m_strAccount;
}

void CNetWorkVexa_UpdateDlg::DrawPublicTitle(CDC* pDC)
{
    if (!pDC)
        return;
    // The band keeps the title's height but ends at the page area's right edge; drawing goes to
    // CSafeDC and is copied to the target once the old font is back.
    CRect rcBand = theApp.m_rcTitle;
    rcBand.right = m_rcPageArea.right;
    CSafeDC dc(pDC, rcBand);
    dc.FillSolidRect(rcBand, theApp.m_clrTitle);
    CFont* pOldFont = dc.SelectObject(theApp.m_skin.GetTitleFont());
    dc.SetTextColor(RGB(255, 255, 255));
    dc.SetBkMode(TRANSPARENT);
    CRect rcText = rcBand;
    dc.DrawText(GetPublicTitleText(), rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(pOldFont);
    dc.CopyToTarget();
}

// --- Card drive and free space ------------------------------------------------------------------

BOOL CNetWorkVexa_UpdateDlg::FillDiskCombo(CComboBox* pCombo)
{
    if (pCombo == nullptr || pCombo->GetSafeHwnd() == nullptr)
        return FALSE;
    // The list is rebuilt from scratch on every call, in SortDrives order.
    m_vecDrives.clear();
    GetRemovableDrives(m_vecDrives);
    SortDrives(m_vecDrives);
    pCombo->ResetContent();
    // No removable drive leaves the combo empty and clears the card path.
    if (m_vecDrives.empty()) {
        theApp.m_strCardPath.Empty();
        return FALSE;
    }
    // A stored index that no longer fits, such as 2 after a drive went away, falls back to the
    // first drive.
    if (m_nDiskIndex < 0 || m_nDiskIndex >= static_cast<int>(m_vecDrives.size()))
        m_nDiskIndex = 0;
    theApp.m_strCardPath = m_vecDrives[m_nDiskIndex];
    // One entry per drive, in the drives' order: entry i is drive i. The names differ from one
    // another already; a lookup that ignores case would drop a card whose folder differs only so.
    for (const CString& strName : DriveDisplayNames(m_vecDrives))
        pCombo->AddString(strName);
    pCombo->SetCurSel(m_nDiskIndex);
    // Only the dialog's own combo has a tooltip to update.
    if (pCombo == &m_cmbDisk)
        UpdateDriveTip();
    return TRUE;
}

std::vector<CString> CNetWorkVexa_UpdateDlg::DriveDisplayNames(const std::vector<CString>& vecRoots)
{
    // The folders of each root, last first; "/media/u/SD/" gives "SD", "u", "media".
    std::vector<std::vector<CString>> vecFolders;
    // Each root is split into folders, last first; trailing slashes go first, so "/media/u/SD/"
    // gives "SD", "u", "media".
    for (CString strRoot : vecRoots) {
        std::vector<CString> folders;
        strRoot.TrimRight(u"/\\");
        while (!strRoot.IsEmpty()) {
            const int nSlash = std::max(strRoot.ReverseFind(u'/'), strRoot.ReverseFind(u'\\'));
            folders.push_back(strRoot.Mid(nSlash + 1));
            // With no separator left nSlash is -1, Left(0) gives an empty string and the loop
            // ends.
            strRoot = strRoot.Left(std::max(nSlash, 0));
            strRoot.TrimRight(u"/\\");
        }
        vecFolders.push_back(folders);
    }
    // Depth 0 is the last folder alone, depth 1 adds its parent as "u/SD", and so on.
    const auto name = [&](size_t i, size_t nDepth) {
        const std::vector<CString>& folders = vecFolders[i];
        if (folders.empty() || nDepth >= folders.size())
            return vecRoots[i];  // the root itself ("/"), or the whole path when nothing shorter tells it apart
        CString strName = folders[0];
        for (size_t d = 1; d <= nDepth; ++d)
            strName = folders[d] + u"/" + strName;
        return strName;
    };
    std::vector<CString> vecNames;
    for (size_t i = 0; i < vecRoots.size(); ++i) {
        // The depth grows until no other root gives the same name at that depth; "/media/a/SD/"
        // and "/media/b/SD/" clash at "SD" and end as "a/SD" and "b/SD". The loop always ends, at
        // the latest once the name is the whole root.
        for (size_t nDepth = 0;; ++nDepth) {
            const CString strName = name(i, nDepth);
            bool bClash = false;
            for (size_t j = 0; j < vecRoots.size() && !bClash; ++j)
                bClash = j != i && name(j, nDepth) == strName;
            if (!bClash || strName == vecRoots[i]) {
                vecNames.push_back(strName);
                break;
            }
        }
    }
    return vecNames;
}

void CNetWorkVexa_UpdateDlg::ShowDriveEntries(int nSelect)
{
    m_cmbDisk.ResetContent();
    for (const CString& strName : DriveDisplayNames(m_vecDrives))
        m_cmbDisk.AddString(strName);
    // An index outside the entries leaves nothing selected, and the tooltip then shows an empty
    // text.
    if (nSelect >= 0 && nSelect < m_cmbDisk.GetCount())
        m_cmbDisk.SetCurSel(nSelect);
    UpdateDriveTip();
}

void CNetWorkVexa_UpdateDlg::UpdateDriveTip()
{
    if (!m_tipDisk.GetSafeHwnd() || !m_cmbDisk.GetSafeHwnd())
        return;
    const int nSel = m_cmbDisk.GetCurSel();
    // The tip shows the full root path of the chosen entry; entry i is drive i.
    const bool bChosen = nSel >= 0 && nSel < static_cast<int>(m_vecDrives.size());
    m_tipDisk.UpdateTipText(bChosen ? m_vecDrives[nSel] : CString(), &m_cmbDisk);
}

void CNetWorkVexa_UpdateDlg::OnSelchangeDiskCombo()
{
    // The index is stored before the range check, so a -1 from a combo with nothing selected is
    // kept in m_nDiskIndex.
    m_nDiskIndex = m_cmbDisk.GetCurSel();
    if (m_nDiskIndex < 0 || m_nDiskIndex >= static_cast<int>(m_vecDrives.size()))
        return;
    if (m_vecDrives[m_nDiskIndex] != theApp.m_strCardPath)
        theApp.m_strCardPath = m_vecDrives[m_nDiskIndex];
    UpdateDriveTip();
    GetDiskSpace();
    // CheckLoginState runs last, after the card path and free space are up to date.
    CheckLoginState();
}

CString CNetWorkVexa_UpdateDlg::FormatDiskSpace(ULONGLONG nTotalBytes, ULONGLONG nFreeBytes)
{
    CString strText;
    // Integer division by 1024 twice drops the remainder: 8,000,000,000 bytes shows as 7629 MB.
    strText.Format(Text("FF0200000054", u"Total:%d MB\n"), static_cast<int>(nTotalBytes / 1024 / 1024));
    CString strFree;
    strFree.Format(Text("FF0200000055", u"Free:%d MB"), static_cast<int>(nFreeBytes / 1024 / 1024));
    return strText + strFree;
}

BOOL CNetWorkVexa_UpdateDlg::GetDiskSpace()
{
    ULARGE_INTEGER available{}, total{}, totalFree{};
    CString strText;
    BOOL bResult = FALSE;
    // Free space is taken from the total free bytes, not the bytes available to the caller; with
    // no card path or a failed call the label is emptied and FALSE returned.
    if (!theApp.m_strCardPath.IsEmpty() && GetDiskFreeSpaceEx(theApp.m_strCardPath, &available, &total, &totalFree)) {
        strText = FormatDiskSpace(total.QuadPart, totalFree.QuadPart);
        bResult = TRUE;
    }
    if (m_stcDiskSpace.GetSafeHwnd())
        m_stcDiskSpace.SetWindowText(strText);
    return bResult;
}

void CNetWorkVexa_UpdateDlg::RefillDriveCombo()
{
    m_cmbDisk.ResetContent();
    m_vecDrives.clear();
    GetRemovableDrives(m_vecDrives);
    SortDrives(m_vecDrives);
    // The first drive is always selected; m_nDiskIndex and the card path are not changed here.
    ShowDriveEntries(0);
}

void CNetWorkVexa_UpdateDlg::RefreshBothPages()
{
    if (m_pageSoftManage && m_pageSoftManage->GetSafeHwnd())
        m_pageSoftManage->RefreshSoftList(TRUE, TRUE);
    // The download list is refreshed only while no task runs.
    if (!m_bTaskRunning && m_pageDownload && m_pageDownload->GetSafeHwnd())
        m_pageDownload->OnRefreshSoftList(0, 0);
}

BOOL CNetWorkVexa_UpdateDlg::OnDeviceChange(UINT nEventType, DWORD_PTR /*dwData*/)
{
    if (nEventType == DBT_DEVICEARRIVAL) {
        if (m_cmbDisk.GetSafeHwnd()) {
            RefillDriveCombo();
            // With a single drive that drive becomes the card and both pages are reloaded.
            if (m_cmbDisk.GetCount() == 1) {
                theApp.m_strCardPath = m_vecDrives[0];
                RefreshBothPages();
            } else if (!theApp.m_strCardPath.IsEmpty()) {
                // The entry whose root begins with the card root, searched from the second on.
                const int nCount = static_cast<int>(m_vecDrives.size());
                // The search starts at the second entry and wraps to the first; with three drives
                // it checks 1, 2, then 0, comparing the card path as a prefix and ignoring case.
                for (int n = 1; n <= nCount; ++n) {
                    const int i = n % nCount;
                    if (m_vecDrives[i].Left(theApp.m_strCardPath.GetLength()).CompareNoCase(theApp.m_strCardPath) == 0) {
                        m_cmbDisk.SetCurSel(i);
                        break;
                    }
                }
                UpdateDriveTip();
            }
        }
        GetDiskSpace();
    } else if (nEventType == DBT_DEVICEREMOVECOMPLETE) {
        if (m_cmbDisk.GetSafeHwnd())
            RefillDriveCombo();
        else {
            m_vecDrives.clear();
            GetRemovableDrives(m_vecDrives);
            SortDrives(m_vecDrives);
        }
        // If the card path is no longer a listed drive, the first drive (or nothing) takes its
        // place, the user is asked to insert a card, and the installed list is emptied before both
        // pages reload.
        if (std::find(m_vecDrives.begin(), m_vecDrives.end(), theApp.m_strCardPath) == m_vecDrives.end()) {
            theApp.m_strCardPath = m_vecDrives.empty() ? CString() : m_vecDrives[0];
            AfxMessageBox(Text("FF0200000009", u"Please insert SD Card."), MB_OK);
            theApp.m_vecSoftManage.clear();
            RefreshBothPages();
        }
        GetDiskSpace();
    }
    // Every device event reports TRUE.
    return TRUE;
}

// --- Commands -----------------------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::OnBnClickedButtonInstall()
{
    if (m_pageDownload)
        m_pageDownload->OnBnClickedButtonDownload();
}

void CNetWorkVexa_UpdateDlg::OnBnClickedButtonPause()
{
    if (m_pageDownload)
        m_pageDownload->OnBnClickedButtonStop();
}

void CNetWorkVexa_UpdateDlg::OnBnClickedButtonDelete()
{
    if (m_pageSoftManage)
        m_pageSoftManage->OnBnClickedButtonDelete();
}

void CNetWorkVexa_UpdateDlg::OnBnClickedButtonPageUp()
{
    // The live tab selection is used when the tab control exists; otherwise the stored m_nCurTab.
    const int nTab = m_tabCtrl.GetSafeHwnd() ? m_tabCtrl.GetCurSel() : m_nCurTab;
    if (nTab == 0 && m_pageDownload)
        m_pageDownload->OnBnClickedButtonPageUp();
    else if (nTab == 1 && m_pageSoftManage)
        m_pageSoftManage->OnBnClickedButtonPageUp();
}

void CNetWorkVexa_UpdateDlg::OnBnClickedButtonPageDown()
{
    const int nTab = m_tabCtrl.GetSafeHwnd() ? m_tabCtrl.GetCurSel() : m_nCurTab;
    if (nTab == 0 && m_pageDownload)
        m_pageDownload->OnBnClickedButtonPageDown();
    else if (nTab == 1 && m_pageSoftManage)
        m_pageSoftManage->OnBnClickedButtonPageDown();
}

void CNetWorkVexa_UpdateDlg::OnBnClickedCheckSelectAll()
{
    // Only a check state of 1 selects all; an indeterminate 2 counts as clearing.
    const BOOL bCheck = m_chkSelectAll.GetCheck() == 1;
    const int nTab = m_tabCtrl.GetSafeHwnd() ? m_tabCtrl.GetCurSel() : m_nCurTab;
    if (nTab == 0 && m_pageDownload)
        m_pageDownload->SelectAll(bCheck);
    else if (nTab == 1 && m_pageSoftManage)
        m_pageSoftManage->SelectAll(bCheck);
}

// --- Painting and input -------------------------------------------------------------------------

BOOL CNetWorkVexa_UpdateDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    rc.OffsetRect(1, 1);
    // The white area ends 10 pixels short of the column; with a client 800 wide and a column 120
    // wide its right edge is 801 + 2 - 130 = 673.
    rc.right += 2 - (m_rcButtonColumn.Width() + 10);
    rc.bottom += 2;
    pDC->FillSolidRect(&rc, CLR_WHITE);
    pDC->FillSolidRect(&m_rcButtonColumn, CLR_COLUMN);
    return TRUE;
}

void CNetWorkVexa_UpdateDlg::OnPaint()
{
    CPaintDC dc(this);
    // Fills from the top of the client area down to the tab strip's bottom, across the tab strip's
    // width.
    CRect rc = m_rcTab;
    rc.top = 0;
    dc.FillSolidRect(&rc, CLR_WHITE);
}

HBRUSH CNetWorkVexa_UpdateDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // Edit and list box colours stay as the base class gives them.
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX)
        return CBaseDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    // Made once and kept for the life of the process.
    static const HBRUSH hBrush = ::CreateSolidBrush(CLR_COLUMN);
    // Labels and check boxes draw their text with no background of their own, so the column colour
    // shows through.
    pDC->SetBkMode(TRANSPARENT);
    return hBrush;
}

void CNetWorkVexa_UpdateDlg::OnSize(UINT nType, int cx, int cy)
{
    CBaseDlg::OnSize(nType, cx, cy);
    if (m_tabCtrl.GetSafeHwnd())
        m_tabCtrl.MoveWindow(&m_rcTab, TRUE);
    LayoutButtons();
}

void CNetWorkVexa_UpdateDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    PlayKeyBeep(theApp.m_bClickSound);
    CBaseDlg::OnLButtonDown(nFlags, point);
}

void CNetWorkVexa_UpdateDlg::OnSysCommand(UINT nID, LPARAM lParam) { CBaseDlg::OnSysCommand(nID, lParam); }

// --- Exit ---------------------------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::OnBnClickedButtonExit()
{
    // Setting the flag makes OnClose ask for confirmation before anything is shut down.
    m_bAskExit = 1;
    SendMessage(WM_CLOSE, 0, 0);
}

BOOL CNetWorkVexa_UpdateDlg::PreTranslateMessage(MSG* pMsg)
{
    // Only mouse messages for the disk combo reach its tooltip.
    if (m_tipDisk.GetSafeHwnd() && pMsg->hwnd == m_cmbDisk.GetSafeHwnd() &&
        (pMsg->message == WM_MOUSEMOVE || pMsg->message == WM_LBUTTONDOWN || pMsg->message == WM_LBUTTONUP ||
         pMsg->message == WM_MOUSELEAVE))
        m_tipDisk.RelayEvent(pMsg);
    // Escape goes straight to OnClose, so the question is asked only if m_bAskExit was set before;
    // FALSE lets the key go on to normal handling.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) {
        OnClose();
        return FALSE;
    }
    // Enter is swallowed, so it never reaches the dialog's default-button handling.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN)
        return TRUE;
    return CBaseDlg::PreTranslateMessage(pMsg);
}

void CNetWorkVexa_UpdateDlg::OnClose()
{
    g_NetLog.WriteLog(u"Exit program", LOG_INFORMATION, __FILE__, __LINE__);
    // Answering No returns before any shutdown step, leaving the dialog open as it was.
    if (m_bAskExit &&
        AfxMessageBox(Text("FF0200000008", u"Do you want to exit the program?"), MB_YESNO | MB_ICONQUESTION) == IDNO)
        return;
    // The shutdown order is: stop the update manager if a task runs, kill the timer, check the
    // workers, tell the download page synchronously, clear the text cache, notify the other
    // window, then end the dialog.
    if (m_bTaskRunning && m_pageDownload)
        m_pageDownload->StopUpdateManager();
    KillTimer(IDT_LOGIN_TICK_MAIN);
    TerminateWorkerThreads();
    if (m_pageDownload && m_pageDownload->GetSafeHwnd())
        ::SendMessage(m_pageDownload->GetSafeHwnd(), WM_CLOSE_UPDATE, 0, 0);
    ClearTextCache();
    const HWND hSibling = ::FindWindow(nullptr, u"OrvaneZento");
    if (hSibling != nullptr)
        ::PostMessage(hSibling, WM_SOFTWARE_CHANGED, static_cast<WPARAM>(m_bSoftwareChanged), 0);
    m_font.DeleteObject();
    OnCancel();
}

void CNetWorkVexa_UpdateDlg::TerminateWorkerThreads()
{
    // Threads cannot be killed safely here; a worker still running is only logged (nothing in
    // the program starts one).
    std::vector<LISTVIEWITEM*>& vecItems = theApp.m_mapSoftItems[theApp.m_strCurrentSN];
    auto report = [](const LISTVIEWITEM* pItem) {
        if (IsThreadRunning(pItem))
            g_NetLog.WriteLog(u"Item worker still running at exit", LOG_ERROR, __FILE__, __LINE__);
    };
    std::for_each(vecItems.begin(), vecItems.end(), report);
    std::for_each(theApp.m_vecDownloadItems.begin(), theApp.m_vecDownloadItems.end(), report);
}

void CNetWorkVexa_UpdateDlg::OnDestroy()
{
    // The pages are destroyed after the base class; clearing the vector leaves the page objects
    // with their owning pointers.
    CBaseDlg::OnDestroy();
    for (CDialog* pPage : m_vecPages)
        if (pPage != nullptr && pPage->GetSafeHwnd() != nullptr)
            pPage->DestroyWindow();
    m_vecPages.clear();
}

// --- Hooks of the session -----------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::ChooseSerialAndLanguage()
{
    CSelectSNDlg dlg(CSelectSNDlg::IDD, nullptr);
    // The dialog's result is not used.
    dlg.DoModal();
}

void CNetWorkVexa_UpdateDlg::RefreshSoftManagePage()
{
    if (m_pageSoftManage && m_pageSoftManage->GetSafeHwnd())
        m_pageSoftManage->RefreshSoftList(TRUE, TRUE);
}

HWND CNetWorkVexa_UpdateDlg::GetDownloadPageWnd() const
{
    // Null when the download page was never made.
    return m_pageDownload ? m_pageDownload->GetSafeHwnd() : nullptr;
}

void CNetWorkVexa_UpdateDlg::PromptSoftwareUpdate()
{
    if (m_pageDownload && m_pageDownload->GetSafeHwnd())
        m_pageDownload->PromptSoftwareUpdate();
}

void CNetWorkVexa_UpdateDlg::RefreshStatusPanel()
{
    if (m_pageDownload && m_pageDownload->GetSafeHwnd())
        m_pageDownload->ShowRunState(TRUE);
}

void CNetWorkVexa_UpdateDlg::StopSoftItemReaders()
{
    // The page's size query reads no item record from its worker, so stopping it is enough.
    if (m_pageDownload)
        m_pageDownload->StopSizeQuery();
}

void CNetWorkVexa_UpdateDlg::ReloadLanguageTexts()
{
    // The cache is cleared before the language loads, so later Text calls fetch texts in the new
    // language.
    ClearTextCache();
    CCodePage::LoadLanguage();
    SetWindowText(MakeTitle());
    SetButtonTexts();
    if (m_tabCtrl.GetSafeHwnd()) {
        // The tabs are rebuilt in the same order, and the selection made before is restored.
        const int nTab = m_tabCtrl.GetCurSel();
        m_tabCtrl.DeleteAllItems();
        m_tabCtrl.InsertItem(0, Text("FF0200000000", u"Updates"));
        m_tabCtrl.InsertItem(1, Text("FF0200000001", u"Installed Programs"));
        m_tabCtrl.SetCurSel(nTab);
    }
    if (m_pageDownload && m_pageDownload->GetSafeHwnd()) {
        m_pageDownload->Invalidate();
        m_pageDownload->InitListColumns();
    }
    if (m_pageSoftManage && m_pageSoftManage->GetSafeHwnd()) {
        m_pageSoftManage->Invalidate();
        m_pageSoftManage->ReloadListColumns();
    }
    Invalidate();
}
