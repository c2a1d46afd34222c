// CPropertyPageSoftManage: card scan, installed software list, install dates and uninstall.
#include "pages/propertypagesoftmanage.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "controls/beep.h"
#include "controls/safedc.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "pages/propertypagedownload.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/rootfolder.h"
#include "platform/core/lasterror.h"
#include "platform/ui/msgbox.h"
#include "services/binary.h"
#include "services/cardrecords.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

// Builds and manages the page that lists the software found on the card. ScanSoftware walks
// theApp.m_strScanPath, recognises software folders by their marker files and fills
// theApp.m_vecSoftManage. FillSoftList turns those records into list rows, taking each row's
// status from the card's failed-install list and its date from UpdateTime.txt, which is kept per
// card in m_mapInstallDate. Uninstalls, from the Delete button or a row's button, open the card
// once as a CRootFolder and hand it to UninstallRecord through m_pCard, so that DeleteFolder works
// through the same card and only below the scan folder. Every method that uses m_pParent expects
// Create to have been given the main dialog.
constexpr int kDeleteButton = 3;
constexpr int kSoftManageTab = 1;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kNoCardText = 0x00808080;
constexpr COLORREF kFrame = 0x00DADADA;

// pszId is a hex string that HexToBinary turns into bytes; that id and the English default both go
// to GetStdTextOrDefault.
CString Text(const char* pszId, LPCTSTR lpszDefault) { return GetStdTextOrDefault(HexToBinary(pszId), lpszDefault); }

CString RowNumber(int nRow)
{
    // Rows are shown counting from one, so row 0 shows "1".
    CString str;
    str.Format(u"%d", nRow + 1);
    return str;
}

// The sub-folders of a card folder; a name the card's character set cannot turn into text, or
// that two entries show, is logged and left out (it would name no folder, or either one).
void ListScannedFolders(const CString& strFolder, std::list<CString>& lstFolders)
{
    // Names that ListSubFolders cannot decode come back in the second list, never in lstFolders,
    // so the scan does not see them.
    std::list<CString> lstUndecoded;
    ListSubFolders(strFolder, lstFolders, &lstUndecoded);
    for (const CString& strName : lstUndecoded)
        g_NetLog.WriteLog(u"Error--A name on the card is no text in its character set, or shows two entries, left out: " +
                              strName,
                          LOG_ERROR, __FILE__, __LINE__);
}

CString WithoutTrailingSlash(CString strPath)
{
    // Strips every trailing '/' but keeps at least one character: "a/b//" becomes "a/b", and "/"
    // stays "/".
    while (strPath.GetLength() > 1 && strPath.Right(1) == u"/")
        strPath = strPath.Left(strPath.GetLength() - 1);
    return strPath;
}

// "link.txt" comes from the card: its folder must stay below the scan folder. '\' becomes '/',
// empty and "." segments are dropped; a ".." or a control character refuses the whole link, as
// does a link that names the scan folder itself.
BOOL MakeSafeLink(CString strLink, CString& strSafe)
{
    // Only the copy in strLink gets its '\' replaced. For example, "Benz\.\Base//x" gives
    // "Benz/Base/x". IsPathSegment decides which segments refuse the whole link.
    strSafe.Empty();
    strLink.Replace(u'\\', u'/');
    int nPos = 0;
    // The test uses "<=" so the text after the last '/' is still read; a trailing '/' gives one
    // last empty segment, which is skipped.
    while (nPos <= strLink.GetLength()) {
        int nEnd = strLink.Find(u'/', nPos);
        if (nEnd < 0)
            nEnd = strLink.GetLength();
        CString strSegment = strLink.Mid(nPos, nEnd - nPos);
        nPos = nEnd + 1;
        if (strSegment.IsEmpty() || strSegment == u".")
            continue;
        if (!IsPathSegment(strSegment))
            return FALSE;
        if (!strSafe.IsEmpty())
            strSafe += u"/";
        strSafe += strSegment;
    }
    // A link made only of '/' and "." segments, such as "./", leaves nothing and is refused like
    // an empty link.
    return strSafe.IsEmpty() ? FALSE : TRUE;
}

// TRUE when the path lies strictly below the folder (letter case ignored, as on the card).
BOOL IsBelowFolder(const CString& strPath, const CString& strFolder)
{
    // A path no longer than the folder can't lie below it, and this also rejects the folder
    // itself. Only the prefix is compared without regard to case.
    if (strFolder.IsEmpty() || strPath.GetLength() <= strFolder.GetLength())
        return FALSE;
    if (strPath.Left(strFolder.GetLength()).CompareNoCase(strFolder) != 0)
        return FALSE;
    // With folder "/c/Scan/", path "/c/Scan/Audi" leaves "Audi" and passes. "/c/Scan/../x" leaves
    // "../x" and is refused, and "/c/Scan/./" leaves "./" and is refused.
    CString strRest = strPath.Mid(strFolder.GetLength());
    CString strSafe;
    // strSafe is thrown away and only the verdict counts. The '\' test is needed because
    // MakeSafeLink turns '\' into '/' on its own copy, so it would accept a rest such as "a\..".
    return MakeSafeLink(strRest, strSafe) && strRest.Find(u'\\') < 0;
}

}  // namespace

// Button clicks and link clicks from the list both go to OnLinkClicked, which acts only on the
// COL_UNINSTALL column.
BEGIN_MESSAGE_MAP(CPropertyPageSoftManage, CDialog)
    ON_MESSAGE(WM_LISTCTRL_CHECKCLICK, OnCheckClick)
    ON_MESSAGE(WM_LISTCTRL_ROWCHECK, OnRowCheck)
    ON_MESSAGE(WM_LISTCTRL_BUTTONCLICK, OnLinkClicked)
    ON_MESSAGE(WM_LISTCTRL_LINKCLICK, OnLinkClicked)
    ON_MESSAGE(WM_LISTCTRL_VIEWCHANGED, OnListViewChanged)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_SIZE()
    ON_WM_MEASUREITEM()
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(1025, OnBnClickedButtonPause)
    ON_CBN_SELCHANGE(1018, OnCbnSelchangeComboDisk)
    ON_NOTIFY(NM_CLICK, IDC_LIST_OLD, OnNMClickList)
END_MESSAGE_MAP()

CPropertyPageSoftManage::CPropertyPageSoftManage()
    : CDialog(IDD, nullptr), m_pParent(nullptr), m_brBackground(CreateSolidBrush(CLR_BACKGROUND)), m_bNoCard(0)
{
    // When no dialog template exists for IDD, one is built in memory. It holds a single
    // owner-data, owner-drawn report list that fills the page.
    if (!HasDialogTemplate(IDD)) {
        // 316 x 180 dialog units with the layout font's base units (6 x 13).
        CDialogTemplate tpl;
        tpl.dwStyle = WS_CHILD | WS_DISABLED | DS_CONTROL;
        // The 316 x 180 units work out as 316 * 6 / 4 = 474 and 180 * 13 / 8 = 292.5, which is
        // truncated to 292.
        tpl.sizeClient = CSize(474, 292);
        tpl.Control(WC_LISTVIEW, u"", IDC_LIST_SOFT, 0, 0, 474, 292,
                    LVS_REPORT | LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS | WS_TABSTOP);
        RegisterDialogTemplate(IDD, tpl);
    }
}

CPropertyPageSoftManage::~CPropertyPageSoftManage()
{
    // The window goes first, while the object is whole. The brush is deleted only after that,
    // since OnCtlColor hands it out to the page's controls.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
    if (m_brBackground != nullptr)
        DeleteObject(m_brBackground);
}

BOOL CPropertyPageSoftManage::Create(CWnd* pParentWnd)
{
    // The page reports to the main dialog throughout; it lives nowhere else.
    m_pParent = dynamic_cast<CNetWorkVexa_UpdateDlg*>(pParentWnd);
    if (m_pParent == nullptr)
        return FALSE;
    return CDialog::Create(IDD, pParentWnd);
}

void CPropertyPageSoftManage::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // Until this binds the control, m_listctrl has no window. That is why most methods test
    // GetSafeHwnd before using it.
    DDX_Control(pDX, IDC_LIST_SOFT, m_listctrl);
}

BOOL CPropertyPageSoftManage::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The font and columns must be set before RefreshSoftList(TRUE, TRUE), which scans the card
    // and fills the rows.
    CNetWorkVexa_UpdateDlg::SetChildFont(this, &theApp.m_fontSmall, nullptr, 0);
    m_listctrl.SetRowHeight(ROW_HEIGHT);
    InitListColumns();
    RefreshSoftList(TRUE, TRUE);
    return TRUE;
}

// --- Operations of the main dialog and the update-list page -----------------------------------

BOOL CPropertyPageSoftManage::RefreshSoftList(BOOL bScan, BOOL bFill)
{
    // Delete is disabled first because a rescan or refill drops every check. The parent's
    // GetDiskSpace result is taken here as whether a card is present.
    m_pParent->EnableButton(kDeleteButton, FALSE);
    BOOL bPresent = m_pParent->GetDiskSpace();
    if (bScan)
        ScanSoftware();
    if (bFill)
        FillSoftList();
    OnListViewChanged(0, 0);
    // The old value is compared as 0 or 1, because SetNoCard may store any non-zero BOOL. Only a
    // change causes a repaint.
    int bNoCard = bPresent ? 0 : 1;
    if (bNoCard != (m_bNoCard ? 1 : 0)) {
        m_bNoCard = bNoCard;
        if (GetSafeHwnd() != nullptr)
            Invalidate(TRUE);
    }
    return bPresent;
}

void CPropertyPageSoftManage::SetNoCard(BOOL bNoCard)
{
    // Unlike RefreshSoftList, this repaints even when the value does not change.
    m_bNoCard = bNoCard;
    if (GetSafeHwnd() != nullptr)
        Invalidate(TRUE);
}

BOOL CPropertyPageSoftManage::IsAllSelected()
{
    // An empty list never counts as all selected, so Select All stays unchecked when there are no
    // rows.
    if (m_listctrl.GetSafeHwnd() == nullptr || m_listctrl.GetItemCount() == 0)
        return FALSE;
    return m_listctrl.IsAllRowsChecked();
}

void CPropertyPageSoftManage::SelectAll(BOOL bCheck)
{
    // Nothing changes while the list is hidden, which OnEraseBkgnd does when there is no card.
    // Delete is enabled before checking rows, and after unchecking it follows whatever checks are
    // left.
    if (m_listctrl.GetSafeHwnd() == nullptr || !m_listctrl.IsWindowVisible())
        return;
    int nCount = m_listctrl.GetItemCount();
    if (bCheck)
        m_pParent->EnableButton(kDeleteButton, TRUE);
    for (int i = 0; i < nCount; ++i) {
        m_listctrl.SetRowCheck(i, bCheck);
        m_listctrl.SetCellCheck(i, COL_NO, bCheck);
    }
    if (!bCheck)
        m_pParent->EnableButton(kDeleteButton, m_listctrl.IsNoRowChecked() ? FALSE : TRUE);
    m_listctrl.Invalidate();
}

void CPropertyPageSoftManage::OnBnClickedButtonDelete()
{
    // A single question covers every checked row; each row is not asked about again.
    if (AfxMessageBox(Text("FF020000000A", u"Are you sure to uninstall the program(s)?"),
                      MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    if (m_listctrl.GetSafeHwnd() == nullptr)
        return;
    // The list is disabled during the loop so that no click can change the checks while rows are
    // being removed.
    m_listctrl.EnableWindow(FALSE);
    m_pParent->EnableButton(kDeleteButton, FALSE);
    // One card for the whole Delete: once it is gone the remaining rows stay as they are.
    CRootFolder card;
    // If the card can't be opened, the failure is reported for the last checked row only and the
    // loop stops.
    BOOL bCard = OpenScannedCard(theApp.m_strScanPath, card);
    // Rows are walked from last to first because a successful uninstall erases its row from the
    // list and the vector. With rows 1 and 3 checked, row 3 goes first and row 1 keeps its index.
    for (int nRow = m_listctrl.GetItemCount() - 1; nRow >= 0; --nRow) {
        // This index check keeps list rows that have no record from reaching the vector.
        if (m_listctrl.IsRowChecked(nRow) && nRow < static_cast<int>(theApp.m_vecSoftManage.size())) {
            if (!bCard) {
                ReportUninstallFailed(theApp.m_vecSoftManage[nRow].strName);
                break;
            }
            // Only a lost card stops the loop; a row that simply fails stays checked and the loop
            // goes on with the next row.
            if (UninstallRecord(card, nRow) == UNINSTALL_CARD_GONE) {
                OnListViewChanged(0, 0);
                break;
            }
        }
        // Runs for every row, so the page buttons follow the list as it shrinks.
        OnListViewChanged(0, 0);
    }
    m_listctrl.EnableWindow(TRUE);
    // Rows whose uninstall failed stay checked: Delete and Select All follow them, so the user
    // can try again.
    m_pParent->EnableButton(kDeleteButton, m_listctrl.IsNoRowChecked() ? FALSE : TRUE);
    m_pParent->SetSelectAllCheck(IsAllSelected());
}

void CPropertyPageSoftManage::OnBnClickedButtonPageUp() { ScrollPage(TRUE); }

void CPropertyPageSoftManage::OnBnClickedButtonPageDown() { ScrollPage(FALSE); }

// Columns are removed from COL_UNINSTALL down to COL_NO, so each index is still valid when it is
// deleted. InitListColumns then fetches the header texts again.
void CPropertyPageSoftManage::ReloadListColumns()
{
    if (m_listctrl.GetSafeHwnd() != nullptr) {
        m_listctrl.DeleteAllItems();
        for (int nCol = COL_UNINSTALL; nCol >= COL_NO; --nCol)
            m_listctrl.DeleteColumn(nCol);
        InitListColumns();
    }
    // Rescans and refills even when the list has no window.
    RefreshSoftList(TRUE, TRUE);
}

// The date is stored under the name exactly as given. InstallDates reads the card's file first if
// needed, so saving the whole map keeps the dates already there.
void CPropertyPageSoftManage::SetInstallDate(CString strName, CString strDate)
{
    std::map<CString, CString>& mapDates = InstallDates();
    mapDates[strName] = strDate;
    UpdateDateCell(strName, strDate);
    // Only the first record whose name matches without regard to case is used. Its link name, in
    // upper case, also gets the date, which is one of the keys FillSoftList looks up.
    for (const SOFTMANAGE_LIST& rec : theApp.m_vecSoftManage) {
        if (rec.strName.CompareNoCase(strName) != 0)
            continue;
        if (!rec.strLinkName.IsEmpty()) {
            CString strKey = rec.strLinkName;
            strKey.MakeUpper();
            mapDates[strKey] = strDate;
            UpdateDateCell(strKey, strDate);
        }
        break;
    }
    SaveUpdateTime();
}

// Returns the total size, not the free space, of the volume holding strFolder, in whole MiB. For
// example, 34359738368 bytes / 1024 / 1024 gives 32768. On failure the system error is shown and 0
// is returned.
int CPropertyPageSoftManage::GetDiskSpace(CString strFolder)
{
    ULARGE_INTEGER freeCaller{}, total{}, freeTotal{};
    if (!GetDiskFreeSpaceEx(strFolder, &freeCaller, &total, &freeTotal)) {
        theApp.ShowSystemError(GetLastError());
        return 0;
    }
    return static_cast<int>(total.QuadPart / 1024 / 1024);
}

// --- Card scan ----------------------------------------------------------------------------------

BOOL CPropertyPageSoftManage::ScanSoftware()
{
    // Rows and records are cleared before any check, so a refused or missing card leaves an empty
    // list. CardRecordsChanged is called after the records are cleared.
    if (m_listctrl.GetSafeHwnd() != nullptr)
        m_listctrl.DeleteAllItems();
    theApp.m_vecSoftManage.clear();
    CPropertyPageDownLoad::CardRecordsChanged();
    if (theApp.m_strCardPath.IsEmpty())
        return FALSE;
    // A card root that is a link could lead anywhere: it is no card.
    if (IsSymbolicLink(theApp.m_strCardPath)) {
        g_NetLog.WriteLog(u"Error--The card root is a symbolic link, refused: " + theApp.m_strCardPath, LOG_ERROR,
                          __FILE__, __LINE__);
        return FALSE;
    }
    // The card path is joined directly to "Scan/", so it must end with a separator. m_strMakePath
    // gets no trailing '/'.
    theApp.m_strScanPath = theApp.m_strCardPath + u"Scan/";
    theApp.m_strMakePath = theApp.m_strCardPath + u"Scan/Make";
    NoteScannedCard(theApp.m_strScanPath, theApp.m_strFailUpdateFile, theApp.m_strAppPath);
    ScanFolder(theApp.m_strScanPath);
    // Sorts by strName in descending order, so "Volvo" comes before "Audi". nIndex keeps the order
    // in which records were pushed, not their sorted position.
    std::sort(theApp.m_vecSoftManage.begin(), theApp.m_vecSoftManage.end(),
              [](const SOFTMANAGE_LIST& a, const SOFTMANAGE_LIST& b) { return b.strName < a.strName; });
    return TRUE;
}

// The first marker found decides: Zone.bmp makes a zone folder, Car.bmp or Function.bmp together
// with version.txt makes a software folder, and any other folder is searched one level deeper.
// File names are appended directly to each entry.
void CPropertyPageSoftManage::ScanFolder(CString strFolder)
{
    std::list<CString> lstFolders;
    ListScannedFolders(strFolder, lstFolders);
    for (const CString& strSub : lstFolders) {
        if (FileExists(strSub + u"Zone.bmp"))
            ScanZoneFolder(strSub);
        else if (FileExists(strSub + u"Car.bmp") ||
                 (FileExists(strSub + u"Function.bmp") && FileExists(strSub + u"version.txt")))
            ReadVehicleFolder(strSub);
        else
            ScanFolder(strSub);
    }
}

// Looks one level down only, and accepts only sub-folders that have Car.bmp; the Function.bmp case
// of ScanFolder does not apply here.
void CPropertyPageSoftManage::ScanZoneFolder(CString strFolder)
{
    std::list<CString> lstFolders;
    ListScannedFolders(strFolder, lstFolders);
    for (const CString& strSub : lstFolders) {
        if (FileExists(strSub + u"Car.bmp"))
            ReadVehicleFolder(strSub);
    }
}

// The name is the first line of "<language code>.cfg", trimmed of spaces. A missing, unreadable or
// blank name means no record and FALSE. link.txt is optional.
BOOL CPropertyPageSoftManage::ReadVehicleFolder(CString strFolder)
{
    // A card file that is there but cannot be read (a link, a FIFO, a device) counts as missing.
    auto readLine = [](const CString& strPath, CString& strLine) {
        strLine.Empty();
        if (!FileExists(strPath))
            return FALSE;
        if (ReadFirstLine(strPath, strLine))
            return TRUE;
        g_NetLog.WriteLog(u"Error--Refused to read " + strPath, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    };
    CString strCode = GetLanguageCode();
    CString strLangFile = strFolder + strCode + u".cfg";
    CString strName;
    if (!readLine(strLangFile, strName))
        return FALSE;
    strName.Trim(u' ');
    if (strName.IsEmpty())
        return FALSE;

    CString strLink;
    readLine(strFolder + u"link.txt", strLink);
    CString strSafeLink;
    // A refused link is logged and dropped, but the folder is still listed, just without a linked
    // folder.
    if (!strLink.IsEmpty() && !MakeSafeLink(strLink, strSafeLink)) {
        g_NetLog.WriteLog(u"Error--Refused link " + strLink + u" of " + strFolder, LOG_ERROR, __FILE__, __LINE__);
        strSafeLink.Empty();
    }

    SOFTMANAGE_LIST rec;
    CString strVersionFile = strFolder + u"Version.txt";
    // With link "Benz\Base", strLinkFolder is "<scan>Benz/Base/". The link name comes from that
    // folder's language file, and the version falls back to its Version.txt when the folder has
    // none of its own.
    if (!strSafeLink.IsEmpty()) {
        rec.strLinkFolder = theApp.m_strScanPath + strSafeLink + u"/";
        readLine(rec.strLinkFolder + strCode + u".cfg", rec.strLinkName);
        if (!FileExists(strVersionFile))
            strVersionFile = rec.strLinkFolder + u"Version.txt";
    }
    CString strVersion;
    readLine(strVersionFile, strVersion);
    strVersion.Trim(u' ');

    // nIndex is the record's position at push time, before ScanSoftware sorts the vector.
    rec.nIndex = static_cast<int>(theApp.m_vecSoftManage.size());
    rec.strName = strName;
    rec.strVersion = strVersion;
    rec.strFolderPath = strFolder;
    // nDiskSize holds GetDiskSpace of the folder, which is the size of the whole volume in MiB.
    rec.nDiskSize = GetDiskSpace(strFolder);
    theApp.m_vecSoftManage.push_back(rec);
    return TRUE;
}

// --- The list -----------------------------------------------------------------------------------

void CPropertyPageSoftManage::InitListColumns()
{
    // The column texts are fetched on every call. InitHeader runs only after all six columns
    // exist.
    m_listctrl.SetRowHeight(ROW_HEIGHT);
    m_listctrl.InsertColumn(COL_NO, Text("FF0200000034", u"NO."), LVCFMT_LEFT, 60);
    m_listctrl.InsertColumn(COL_NAME, Text("FF0200000025", u"Program"), LVCFMT_LEFT, 160);
    m_listctrl.InsertColumn(COL_VERSION, Text("FF0200000026", u"Version"), LVCFMT_LEFT, 80);
    m_listctrl.InsertColumn(COL_STATE, Text("FF7000000009", u"Status"), LVCFMT_LEFT, 140);
    m_listctrl.InsertColumn(COL_DATE, Text("FF0200000035", u"Install Date"), LVCFMT_LEFT, 130);
    m_listctrl.InsertColumn(COL_UNINSTALL, u" ", LVCFMT_CENTER, 80);
    m_listctrl.InitHeader();
}

void CPropertyPageSoftManage::FillSoftList()
{
    // The dates and the failed list are loaded before the window check, so a refill without a list
    // still reads the card's files.
    const std::map<CString, CString>& mapDates = InstallDates();
    ReadFailedInstalls();
    const std::list<std::string>& lstFailed = m_lstFailUpdate.Held();
    if (m_listctrl.GetSafeHwnd() == nullptr)
        return;
    m_listctrl.DeleteAllItems();
    // Checks are kept by row index, so old checks would otherwise land on the wrong new rows.
    m_listctrl.m_cells.ClearCheckedRows();

    CString strInstalled = Text("FF020000001E", u"Installed");
    CString strFailed = Text("FF020000001F", u"Install Failed");
    CString strUninstall = Text("FF0200000050", u"Uninstall");
    const std::vector<SOFTMANAGE_LIST>& vec = theApp.m_vecSoftManage;
    for (int i = 0; i < static_cast<int>(vec.size()); ++i) {
        const SOFTMANAGE_LIST& rec = vec[i];
        CString strUpper = rec.strName;
        strUpper.MakeUpper();
        std::string strNarrow;
        CStringToMultiByte(strUpper, strNarrow);
        // The failed list is matched on the whole line: a record named "Audi" matches only the
        // line "AUDI", in upper case and narrow characters.
        BOOL bFailed = std::find(lstFailed.begin(), lstFailed.end(), strNarrow) != lstFailed.end();

        // The NO. cell carries the row checkbox and the last cell the Uninstall button;
        // OnCheckClick and OnLinkClicked react to these two columns.
        m_listctrl.InsertItem(i, u"");
        m_listctrl.SetItemText(i, COL_NO, RowNumber(i));
        m_listctrl.SetCellType(i, COL_NO, CELL_TYPE_CHECK);
        m_listctrl.SetItemText(i, COL_NAME, rec.strName);
        m_listctrl.SetItemText(i, COL_UNINSTALL, strUninstall);
        m_listctrl.SetCellType(i, COL_UNINSTALL, CELL_TYPE_BUTTON);
        m_listctrl.SetItemText(i, COL_VERSION, rec.strVersion);
        m_listctrl.SetItemText(i, COL_STATE, bFailed ? strFailed : strInstalled);

        CString strDate;
        // Date keys are tried in this order: the name in upper case, the link name in upper case,
        // then the name as shown.
        auto it = mapDates.find(strUpper);
        if (it == mapDates.end()) {
            CString strLinkUpper = rec.strLinkName;
            strLinkUpper.MakeUpper();
            it = mapDates.find(strLinkUpper);
        }
        // The update list hands dates over under the name as shown; a refill between two
        // hand-overs of one run must not lose the first one's dates.
        if (it == mapDates.end())
            it = mapDates.find(rec.strName);
        if (it != mapDates.end())
            strDate = it->second;
        m_listctrl.SetItemText(i, COL_DATE, strDate);
    }
    // With an owner-data list the count is set once after the rows, without invalidating every
    // row.
    m_listctrl.SetItemCountEx(static_cast<int>(vec.size()), LVSICF_NOINVALIDATEALL);
    m_pParent->SetSelectAllCheck(IsAllSelected());
}

// The map is tied to the scan path. It is read again when another card is in, or when it is still
// empty, so an empty UpdateTime.txt is read on every call.
std::map<CString, CString>& CPropertyPageSoftManage::InstallDates()
{
    BOOL bOtherCard = FALSE;
    std::map<CString, CString>& mapDates = m_mapInstallDate.Of(theApp.m_strScanPath, &bOtherCard);
    if (bOtherCard || mapDates.empty())
        ReadUpdateTime();
    return mapDates;
}

// Lines look like "name|date" and are split at the first '|'. "Audi|x" becomes key "Audi", while
// "|x" and "Audi|" are skipped.
void CPropertyPageSoftManage::ReadUpdateTime()
{
    // Without a card there is no scan folder: never read a file of the current folder instead.
    if (theApp.m_strScanPath.IsEmpty())
        return;
    CString strPath = theApp.m_strScanPath + u"UpdateTime.txt";
    if (!FileExists(strPath))
        return;
    // Refused (a link, a special file, another card): as if it were missing.
    std::list<std::string> lstLines;
    if (!ReadCardList(theApp.m_strScanPath, u"UpdateTime.txt", lstLines, "\n"))
        return;
    std::map<CString, CString>& mapDates = m_mapInstallDate.Held();
    // The map is cleared only after the card's file was read, so a refused file keeps the dates
    // already held.
    mapDates.clear();
    for (const std::string& strLine : lstLines) {
        CString strWide;
        MultiByteToCString(strLine, strWide);
        int nPos = strWide.Find(u'|');
        if (nPos > 0 && nPos < strWide.GetLength() - 1)
            mapDates[strWide.Left(nPos)] = strWide.Mid(nPos + 1);
    }
}

// Writes one "name|date" line per entry, in the map's key order. Without a scan path nothing is
// written.
void CPropertyPageSoftManage::SaveUpdateTime()
{
    if (theApp.m_strScanPath.IsEmpty())
        return;
    std::list<std::string> lstLines;
    for (const auto& [strName, strDate] : m_mapInstallDate.Held()) {
        std::string strLine;
        CStringToMultiByte(strName + u"|" + strDate, strLine);
        lstLines.push_back(strLine);
    }
    // Through the card root, never a link, and only to the card the dates were read from; the
    // failure is logged there.
    WriteCardList(theApp.m_strScanPath, u"UpdateTime.txt", lstLines, "\n", m_mapInstallDate.GetIdentity());
}

void CPropertyPageSoftManage::ReadFailedInstalls()
{
    // The list is emptied for the current card first, so a missing file or an empty scan path
    // means no failed installs.
    std::list<std::string>& lstFailed = m_lstFailUpdate.Of(theApp.m_strScanPath);
    lstFailed.clear();
    if (theApp.m_strScanPath.IsEmpty())
        return;
    CString strPath = theApp.m_strScanPath + theApp.m_strFailUpdateFile;
    if (FileExists(strPath))
        ReadCardList(theApp.m_strScanPath, theApp.m_strFailUpdateFile, lstFailed, "\n");
}

void CPropertyPageSoftManage::UpdateDateCell(CString strName, CString strDate)
{
    if (m_listctrl.GetSafeHwnd() == nullptr)
        return;
    // Only the first row whose name matches without regard to case is updated and redrawn.
    for (int i = 0; i < m_listctrl.GetItemCount(); ++i) {
        if (m_listctrl.GetCellText(i, COL_NAME).CompareNoCase(strName) == 0) {
            m_listctrl.SetItemText(i, COL_DATE, strDate);
            m_listctrl.RedrawCell(i, COL_DATE);
            return;
        }
    }
}

BOOL CPropertyPageSoftManage::UninstallRow(int nRow, BOOL bAsk)
{
    std::vector<SOFTMANAGE_LIST>& vec = theApp.m_vecSoftManage;
    if (nRow < 0 || nRow >= static_cast<int>(vec.size()))
        return FALSE;
    // The prompt uses the name as shown when the list exists. Replace, not Format, puts it into
    // the message, so a '%' in a name is just text.
    CString strRowName = m_listctrl.GetSafeHwnd() ? m_listctrl.GetCellText(nRow, COL_NAME) : vec[nRow].strName;
    CString strMsg = Text("FF0200000051", u"Are you sure to uninstall %s?");
    strMsg.Replace(u"%s", strRowName);
    if (bAsk && AfxMessageBox(strMsg, MB_YESNO) == IDNO)
        return FALSE;
    // Each call opens the card on its own; the answer is TRUE only when the record really went.
    CRootFolder card;
    if (!OpenScannedCard(theApp.m_strScanPath, card)) {
        ReportUninstallFailed(vec[nRow].strName);
        return FALSE;
    }
    return UninstallRecord(card, nRow) == UNINSTALL_DONE ? TRUE : FALSE;
}

void CPropertyPageSoftManage::ReportUninstallFailed(const CString& strName)
{
    AfxMessageBox(Text("FF0200000036", u"Unistalling failed ") + strName, MB_OK);
}

CPropertyPageSoftManage::UNINSTALL_RESULT CPropertyPageSoftManage::UninstallRecord(CRootFolder& card, int nRow)
{
    std::vector<SOFTMANAGE_LIST>& vec = theApp.m_vecSoftManage;
    if (nRow < 0 || nRow >= static_cast<int>(vec.size()))
        return UNINSTALL_FAILED;
    // The record is copied because the vector entry is erased further down.
    const SOFTMANAGE_LIST rec = vec[nRow];
    CString strName = rec.strName;
    CString strFolder = WithoutTrailingSlash(rec.strFolderPath);
    // Every step goes through the card opened when the uninstall began; once it is gone nothing
    // more is done, and a folder that seems missing only counts as removed while it is there.
    BOOL bGone = FALSE;
    // Once the card is gone this answers TRUE, so that the folder is handed to DeleteFolder and
    // fails there instead of counting as already removed.
    auto exists = [&](const CString& strPath) {
        if (bGone || !card.IsStillThere()) {
            bGone = TRUE;
            return TRUE;  // not to be taken for "nothing to delete"
        }
        CString strRelative;
        struct stat st;
        return CardRelative(card, strPath, strRelative) && card.Stat(strRelative, st) ? TRUE : FALSE;
    };
    // DeleteFolder uses m_pCard while it is set; it is cleared before the flush, so later calls
    // open their own card.
    m_pCard = &card;
    BOOL bOk = FALSE;
    if (!rec.strLinkName.IsEmpty()) {
        BOOL bShared = FALSE;
        // The linked folder is shared when another record links to the same name or is itself
        // named like the link. With A and B both linked to "Base", uninstalling A removes A's
        // folder and leaves Base for B.
        for (int j = 0; j < static_cast<int>(vec.size()); ++j) {
            if (j != nRow &&
                (vec[j].strLinkName.CompareNoCase(rec.strLinkName) == 0 ||
                 vec[j].strName.CompareNoCase(rec.strLinkName) == 0))
                bShared = TRUE;
        }
        bOk = exists(strFolder) ? DeleteFolder(strFolder) : TRUE;
        if (bOk && !bShared)
            bOk = DeleteFolder(WithoutTrailingSlash(rec.strLinkFolder));
    } else {
        BOOL bLinked = FALSE;
        for (int j = 0; j < static_cast<int>(vec.size()); ++j) {
            if (j != nRow && vec[j].strLinkName.CompareNoCase(strName) == 0)
                bLinked = TRUE;
        }
        if (bLinked) {
            // Another software shares this folder: only this one's name goes, so later scans
            // no longer list it.
            CString strRelative;
            // Deleting the language file is enough, because ReadVehicleFolder skips a folder that
            // has no name file.
            const CString strLangFile = rec.strFolderPath + GetLanguageCode() + u".cfg";
            bOk = !bGone && card.IsStillThere() && CardRelative(card, strLangFile, strRelative) &&
                card.DeleteFile(strRelative);
        } else {
            bOk = exists(strFolder) ? DeleteFolder(strFolder) : TRUE;
        }
    }
    m_pCard = nullptr;
    // What was changed is on the card before the row goes.
    if (bOk && !bGone && !card.Flush()) {
        g_NetLog.WriteLog(u"Error--The card could not be flushed after uninstalling " + strName, LOG_ERROR, __FILE__,
                          __LINE__);
        bOk = FALSE;
    }
    if (!bGone && !card.IsStillThere())
        bGone = TRUE;
    if (bGone)
        g_NetLog.WriteLog(u"Error--Card removed while uninstalling " + strName, LOG_ERROR, __FILE__, __LINE__);

    // The size check runs again before the row is erased, so an index past the end never reaches
    // the vector.
    if (!bOk || bGone || nRow >= static_cast<int>(vec.size())) {
        ReportUninstallFailed(strName);
        return bGone ? UNINSTALL_CARD_GONE : UNINSTALL_FAILED;
    }
    if (m_listctrl.GetSafeHwnd() != nullptr)
        m_listctrl.DeleteRow(nRow);
    vec.erase(vec.begin() + nRow);
    if (m_listctrl.GetSafeHwnd() != nullptr) {
        // Rows after nRow moved up one, so their numbers are written again starting at nRow.
        for (int i = nRow; i < m_listctrl.GetItemCount(); ++i)
            m_listctrl.SetItemText(i, COL_NO, RowNumber(i));
        m_listctrl.Invalidate();
        m_listctrl.UpdateWindow();
    }
    // After the removal the parent's disk information is refreshed, the download page gets the
    // name back through RestoreRow, and the parent is told that the software changed.
    m_pParent->GetDiskSpace();
    if (m_pParent->m_pageDownload)
        m_pParent->m_pageDownload->RestoreRow(strName);
    m_pParent->SetSoftwareChanged();
    return UNINSTALL_DONE;
}

BOOL CPropertyPageSoftManage::CardRelative(CRootFolder& card, const CString& strPath, CString& strRelative)
{
    // Records hold paths below the scan folder, which is the card root's "Scan/".
    const CString& strRoot = card.GetPath();
    // The prefix test is exact and case-sensitive, and a path equal to the root is refused. With
    // root "/m/c/", "/m/c/Scan/Audi" gives "Scan/Audi".
    if (strPath.GetLength() <= strRoot.GetLength() || strPath.Left(strRoot.GetLength()) != strRoot)
        return FALSE;
    strRelative = strPath.Mid(strRoot.GetLength());
    return TRUE;
}

BOOL CPropertyPageSoftManage::DeleteFolder(CString strPath)
{
    // The trailing slash is stripped first, since IsBelowFolder refuses a rest that is empty after
    // "/".
    strPath = WithoutTrailingSlash(strPath);
    // Only software folders below the card's scan folder are ever removed.
    if (!IsBelowFolder(strPath, theApp.m_strScanPath)) {
        g_NetLog.WriteLog(u"Error--Refused to delete " + strPath, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    // Through the card opened when the uninstall began (or now, on a call of its own), never
    // following a link; read-only files (the FAT attribute) go too, and anything left makes the
    // uninstall fail.
    CRootFolder own;
    CRootFolder* pCard = m_pCard;
    if (pCard == nullptr) {
        if (!OpenScannedCard(theApp.m_strScanPath, own))
            return FALSE;
        pCard = &own;
    }
    CString strRelative;
    std::vector<CString> stayed;
    // Every path that DeleteTree reports as left behind is logged before the general failure.
    if (!pCard->IsStillThere() || !CardRelative(*pCard, strPath, strRelative) ||
        !pCard->DeleteTree(strRelative, &stayed)) {
        for (const CString& strStayed : stayed)
            g_NetLog.WriteLog(pCard->GetPath() + strStayed + u"-----delete failed", LOG_ERROR, __FILE__, __LINE__);
        g_NetLog.WriteLog(u"Error--Delete failed: " + strPath, LOG_ERROR, __FILE__, __LINE__);
        return FALSE;
    }
    return TRUE;
}

void CPropertyPageSoftManage::ScrollPage(BOOL bUp)
{
    if (m_listctrl.GetSafeHwnd() == nullptr)
        return;
    // The row count is limited to the rows from the top to the end: with 20 rows, top 15 and 10
    // per page, 5 are used.
    int nRows = m_listctrl.GetCountPerPage();
    int nTop = m_listctrl.GetTopIndex();
    int nCount = m_listctrl.GetItemCount();
    if (nTop + nRows > nCount)
        nRows = nCount - nTop;
    // One line-up message is sent first; the pixel scroll then moves up nRows - 1 rows or down
    // nRows rows.
    m_listctrl.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    if (bUp)
        m_listctrl.Scroll(CSize(0, -(nRows - 1) * SCROLL_ROW_PIXELS));
    else
        m_listctrl.Scroll(CSize(0, nRows * SCROLL_ROW_PIXELS));
}

void CPropertyPageSoftManage::LayoutList()
{
    // The list sits 5 pixels inside the page area on the left, top and right. OnEraseBkgnd draws
    // its frame at 4 pixels, one pixel outside the list.
    CRect rc = m_pParent->m_rcPageArea;
    rc.left += 5;
    rc.top += 5;
    rc.right -= 5;
    m_listctrl.MoveWindow(&rc);
}

// --- Message handlers ---------------------------------------------------------------------------

LRESULT CPropertyPageSoftManage::OnCheckClick(WPARAM wParam, LPARAM lParam)
{
    // Only the NO. cell toggles the row. The row check is made to follow the cell, then OnRowCheck
    // gets the new state as lParam.
    int nRow = static_cast<int>(wParam);
    if (static_cast<int>(lParam) != COL_NO)
        return 0;
    BOOL bCheck = m_listctrl.GetCellCheck(nRow, COL_NO);
    m_listctrl.SetRowCheck(nRow, bCheck);
    OnRowCheck(static_cast<WPARAM>(nRow), bCheck);
    return 0;
}

LRESULT CPropertyPageSoftManage::OnRowCheck(WPARAM wParam, LPARAM lParam)
{
    // The Select All state and the Delete button are worked out again, and the NO. cell is made to
    // match lParam.
    int nRow = static_cast<int>(wParam);
    m_pParent->SetSelectAllCheck(IsAllSelected());
    m_pParent->EnableButton(kDeleteButton, m_listctrl.IsNoRowChecked() ? FALSE : TRUE);
    m_listctrl.SetCellCheck(nRow, COL_NO, lParam ? TRUE : FALSE);
    return 0;
}

LRESULT CPropertyPageSoftManage::OnLinkClicked(WPARAM wParam, LPARAM lParam)
{
    // Only the Uninstall column acts, and the user is asked before anything is removed.
    if (static_cast<int>(lParam) == COL_UNINSTALL)
        UninstallRow(static_cast<int>(wParam), TRUE);
    return 0;
}

LRESULT CPropertyPageSoftManage::OnListViewChanged(WPARAM, LPARAM)
{
    // The page buttons follow this list only while tab index kSoftManageTab is selected, so a page
    // that is not shown does not set them.
    if (m_listctrl.GetSafeHwnd() != nullptr && m_pParent->m_tabCtrl.GetSafeHwnd() != nullptr &&
        m_pParent->m_tabCtrl.GetCurSel() == kSoftManageTab)
        m_pParent->UpdatePageButtons(&m_listctrl);
    return 0;
}

BOOL CPropertyPageSoftManage::OnEraseBkgnd(CDC* pDC)
{
    // Painting goes to CSafeDC and reaches the screen only at CopyToTarget. Returning TRUE stops
    // the default erase.
    CRect rcClient;
    GetClientRect(&rcClient);
    CSafeDC dc(pDC, rcClient);
    dc.FillSolidRect(&rcClient, kWhite);

    // The list is shown or hidden here on every erase, according to m_bNoCard.
    if (m_listctrl.GetSafeHwnd() != nullptr)
        m_listctrl.ShowWindow(m_bNoCard ? SW_HIDE : SW_SHOW);

    CFont* pOldFont = dc.SelectObject(GetFont());
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kNoCardText);
    CRect rcText = rcClient;
    dc.DrawText(Text("FF0200000009", u"Please Insert SD Card!"), &rcText, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(pOldFont);

    if (m_listctrl.GetSafeHwnd() != nullptr) {
        CRect rcFrame = m_pParent->m_rcPageArea;
        rcFrame.left += 4;
        rcFrame.top += 4;
        rcFrame.right -= 4;
        rcFrame.bottom += 1;
        dc.Draw3dRect(&rcFrame, kFrame, kFrame);
    }
    dc.CopyToTarget();
    return TRUE;
}

HBRUSH CPropertyPageSoftManage::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    // Edit and list box controls keep the default colours; every other control draws transparently
    // over the page brush.
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    return m_brBackground;
}

void CPropertyPageSoftManage::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // WM_SIZE can arrive before the list has a window, so the layout waits until it has one.
    if (m_listctrl.GetSafeHwnd() != nullptr)
        LayoutList();
}

void CPropertyPageSoftManage::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    // The list gets its row height from MeasureItem, and the base class still sees the message.
    if (nIDCtl == IDC_LIST_SOFT)
        m_listctrl.MeasureItem(lpMeasureItemStruct);
    CDialog::OnMeasureItem(nIDCtl, lpMeasureItemStruct);
}

void CPropertyPageSoftManage::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The key beep plays only as theApp.m_bClickSound allows.
    PlayKeyBeep(theApp.m_bClickSound);
    CDialog::OnLButtonDown(nFlags, point);
}

// --- Further operations nothing in the program calls --------------------------------------------

BOOL CPropertyPageSoftManage::ScanVehicleFolders(CString strFolder)
{
    // Reads every sub-folder as a software folder without checking for marker files. It neither
    // clears nor sorts the records.
    CFileFind ff;
    if (!ff.FindFile(WithoutTrailingSlash(strFolder) + u"/*.*"))
        return FALSE;
    BOOL bMore = TRUE;
    while (bMore) {
        // FindNextFile returns FALSE on the last entry, but that entry is still current, so it is
        // handled before the loop ends.
        bMore = ff.FindNextFile();
        if (ff.IsDirectory() && !ff.IsDots())
            ReadVehicleFolder(ff.GetFilePath() + u"/");
    }
    return TRUE;
}

void CPropertyPageSoftManage::OnBnClickedButtonPause() {}

void CPropertyPageSoftManage::OnCbnSelchangeComboDisk() {}

void CPropertyPageSoftManage::FillTestRows()
{
    // Sample records carry only a name and a version, with no folder or link. Their rows get the
    // text "initialize", and no item count is set.
    static const struct {
        LPCTSTR lpszName;
        LPCTSTR lpszVersion;
    } kSamples[] = {
        {u"Audi", u"V10.20"}, {u"BMW", u"V11.05"},    {u"Benz", u"V12.00"}, {u"Ford", u"V9.80"},
        {u"Honda", u"V8.60"}, {u"Toyota", u"V10.10"}, {u"VW", u"V11.30"},   {u"Volvo", u"V7.50"},
    };
    theApp.m_vecSoftManage.clear();
    if (m_listctrl.GetSafeHwnd() != nullptr)
        m_listctrl.DeleteAllItems();
    for (const auto& sample : kSamples) {
        SOFTMANAGE_LIST rec;
        rec.nIndex = static_cast<int>(theApp.m_vecSoftManage.size());
        rec.strName = sample.lpszName;
        rec.strVersion = sample.lpszVersion;
        theApp.m_vecSoftManage.push_back(rec);
        if (m_listctrl.GetSafeHwnd() != nullptr)
            m_listctrl.InsertItem(rec.nIndex, u"initialize");
    }
}

void CPropertyPageSoftManage::OnNMClickList(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    // iItem is negative when the click misses every row, so the range test also covers clicks on
    // empty space.
    const int nRow = reinterpret_cast<const NMITEMACTIVATE*>(pNMHDR)->iItem;
    if (nRow < 0 || nRow >= m_listctrl.GetItemCount())
        return;
    // A click anywhere in a row flips both its row check and its NO. checkbox, and then the
    // parent's controls are updated.
    const BOOL bCheck = m_listctrl.IsRowChecked(nRow) ? FALSE : TRUE;
    m_listctrl.SetRowCheck(nRow, bCheck);
    m_listctrl.SetCellCheck(nRow, COL_NO, bCheck);
    m_listctrl.RedrawRow(nRow);
    m_pParent->EnableButton(kDeleteButton, m_listctrl.IsNoRowChecked() ? FALSE : TRUE);
    m_pParent->SetSelectAllCheck(IsAllSelected());
}
