// CPropertyPageSoftManage: the "Installed Programs" page: card scan, installed software list,
// install dates ("UpdateTime.txt") and uninstall.
//
// The page is a modeless child dialog of the main dialog (layout IDD, registered by the
// constructor when none is registered yet). The main dialog calls the handlers of its own
// buttons here directly (Delete, page up, page down, Select All).
//
// Choices of this implementation:
// - The page is a modeless child dialog (template 342, its one control the list 1010); the
//   platform has no property-sheet class, and the main dialog shows and hides the page itself.
// - "link.txt" comes from the card: its text has '\' turned into '/' and must stay below the scan
//   folder (no "..", not the scan folder itself), else it is logged and the software has no link.
// - DeleteFolder removes only folders strictly below the scan folder, of any path length; it
//   removes symbolic links as themselves and never follows them.
// - An uninstall (one row, or all checked rows of one Delete) works through the one card root
//   opened when it begins, and only while that is still the card the scan read. A card that is
//   gone or changed ends it: the row in hand reports failure and keeps its row, no further row
//   is tried, and a missing folder counts as removed only while the card is there. Before a row
//   goes, what was deleted is flushed to the card.
// - The record files go through services/cardrecords.h (written through the card root, never
//   through a link); the scan notes the card there, which writes failed installs kept for it.
// - The install dates and failed-install names read from a card are held for that card
//   (CCardHeld): once another card is scanned they are dropped and that card's are read, so no
//   write carries one card's names to another; the same card keeps them.
// - The page is made only as a child of the main dialog (Create refuses any other parent).
// - A card root that is a symbolic link is no card: the scan refuses it with a log record.
// - A card file that cannot be read (a link, a FIFO, a device) counts as missing, with a log
//   record; the scan goes on.
// - Without a card (empty scan folder) "UpdateTime.txt" and "FailUpdate.txt" are neither read
//   nor written, so no file of the current folder is touched.
// - After Delete, rows whose uninstall failed stay checked, and Delete and Select All follow them.
#pragma once

#include <list>
#include <map>
#include <string>

#include "controls/mylistctrl.h"
#include "platform/core/cstring.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "services/cardrecords.h"

class CNetWorkVexa_UpdateDlg;
class CRootFolder;

class CPropertyPageSoftManage : public CDialog {
public:
    enum { IDD = 342 };
    enum { IDC_LIST_SOFT = 1010 };
    // A list id the page's layout does not hold; only OnNMClickList listens to it.
    enum { IDC_LIST_OLD = 1038 };
    // Columns of the list.
    enum { COL_NO = 0, COL_NAME = 1, COL_VERSION = 2, COL_STATE = 3, COL_DATE = 4, COL_UNINSTALL = 5 };
    static constexpr int ROW_HEIGHT = 36;
    // The list scrolls in whole rows of this many pixels.
    static constexpr int SCROLL_ROW_PIXELS = 41;
    static constexpr COLORREF CLR_BACKGROUND = 0x00FBE2CF;

    CPropertyPageSoftManage();
    ~CPropertyPageSoftManage() override;

    // Makes the page's window as a child of the main dialog; FALSE for any other parent.
    BOOL Create(CWnd* pParentWnd);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // --- Operations of the main dialog and the update-list page ---------------------------------
    // Disables Delete, refreshes the card space, rescans and/or refills. TRUE when the card's
    // disk can be read.
    BOOL RefreshSoftList(BOOL bScan, BOOL bFill);
    void SetNoCard(BOOL bNoCard);
    BOOL IsAllSelected();
    void SelectAll(BOOL bCheck);
    void OnBnClickedButtonDelete();
    void OnBnClickedButtonPageUp();
    void OnBnClickedButtonPageDown();
    void ReloadListColumns();
    void SetInstallDate(CString strName, CString strDate);
    // Total megabytes of the folder's disk, 0 (and the system-error box) on failure.
    int GetDiskSpace(CString strFolder);

    // --- Card scan ------------------------------------------------------------------------------
    BOOL ScanSoftware();
    void ScanFolder(CString strFolder);
    void ScanZoneFolder(CString strFolder);
    BOOL ReadVehicleFolder(CString strFolder);

    // --- The list -------------------------------------------------------------------------------
    void InitListColumns();
    void FillSoftList();
    // The install dates of the card now scanned: read from it when the dates held were another
    // card's or there are none yet.
    std::map<CString, CString>& InstallDates();
    void ReadUpdateTime();
    void SaveUpdateTime();
    void ReadFailedInstalls();
    void UpdateDateCell(CString strName, CString strDate);
    BOOL UninstallRow(int nRow, BOOL bAsk);
    BOOL DeleteFolder(CString strPath);
    enum UNINSTALL_RESULT { UNINSTALL_DONE, UNINSTALL_FAILED, UNINSTALL_CARD_GONE };
    // Uninstalls record nRow through the open card; reports a failure itself.
    UNINSTALL_RESULT UninstallRecord(CRootFolder& card, int nRow);
    void ReportUninstallFailed(const CString& strName);
    // A record's path relative to the card root; FALSE when it is not below it.
    static BOOL CardRelative(CRootFolder& card, const CString& strPath, CString& strRelative);
    void ScrollPage(BOOL bUp);
    void LayoutList();

    // --- Message handlers -----------------------------------------------------------------------
    afx_msg LRESULT OnCheckClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRowCheck(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLinkClicked(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnListViewChanged(WPARAM wParam, LPARAM lParam);
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

    // --- Further operations nothing in the program calls ----------------------------------------
    BOOL ScanVehicleFolders(CString strFolder);
    void OnBnClickedButtonPause();
    void OnCbnSelchangeComboDisk();
    void FillTestRows();
    // NM_CLICK of list 1038: toggles the clicked row's check.
    afx_msg void OnNMClickList(NMHDR* pNMHDR, LRESULT* pResult);

    // --- Members --------------------------------------------------------------------------------
    CNetWorkVexa_UpdateDlg* m_pParent;
    HBRUSH m_brBackground;
    int m_bNoCard;
    // Read from the card now scanned, and only ever written back to it.
    CCardHeld<std::list<std::string>> m_lstFailUpdate;
    CCardHeld<std::map<CString, CString>> m_mapInstallDate;
    CMyListCtrl2 m_listctrl;
    // The card root of the uninstall under way, else nullptr.
    CRootFolder* m_pCard = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};
