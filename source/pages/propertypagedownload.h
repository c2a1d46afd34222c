// CPropertyPageDownLoad: the update-list page of the main dialog (first tab, "Updates"): the
// offered software as rows, the runs of the update engine, and the status panel above the list.
//
// Choices of this implementation:
// - The page is a modeless child dialog (template 341, its one control the list 1037); the
//   platform has no property-sheet class, and the main dialog shows and hides the page itself.
// - The size query never touches the item records or the list from its worker: the page hands
//   it (row, address) pairs taken on the user-interface thread, the worker only asks the server
//   and posts each size back (WM_SIZE_QUERY_RESULT); the page applies a result only when it
//   belongs to the current rebuild and the row still shows the same offer. A rebuild or a
//   change of the item records (StopSizeQuery) therefore never waits on the network.
// - Once WM_CLOSE_UPDATE has asked the size query to stop, no further one starts.
// - Card paths use "/": the scan folder is m_strCardPath + "Scan/" (found in any letter case).
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appmessages.h"
#include "controls/mylistctrl.h"
#include "listviewitem.h"
#include "platform/core/cstring.h"
#include "platform/core/thread.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "updateitem.h"

class CNetWorkVexa_UpdateDlg;
class CUpdateManger;
struct SIZE_QUERY_STATE;

// Sent by the main dialog during its close handling: stop the size query (wait at most 3 s).
inline constexpr UINT WM_CLOSE_UPDATE = 0x62B;
// Posted by the size query: wParam a SIZE_QUERY_RESULT* for the page to delete.
inline constexpr UINT WM_SIZE_QUERY_RESULT = 0x0400 + 0x230;

class CPropertyPageDownLoad : public CDialog {
    DECLARE_DYNAMIC(CPropertyPageDownLoad)
public:
    enum { IDD = 341 };
    static constexpr UINT IDC_LIST = 1037;

    // Columns of the list.
    enum { COL_NAME = 0, COL_VERSION = 1, COL_STATUS = 2, COL_OPERATION = 3, COL_SIZE = 4, COL_HELP = 5 };

    // The engine posts to this page; registers the page's layout when none is registered yet.
    CPropertyPageDownLoad();
    ~CPropertyPageDownLoad() override;

    // Creates the page as a modeless child of the main dialog.
    BOOL Create(CWnd* pParentWnd);
    BOOL OnInitDialog() override;
    virtual void DoDataExchange(CDataExchange* pDX);

    // --- Rows (called by the main dialog and the installed-software page) -----------------------
    afx_msg LRESULT OnRefreshSoftList(WPARAM wParam, LPARAM lParam);
    void FillListCtrl(std::vector<LISTVIEWITEM*>& vecItems);
    // After a language change: columns and rows again in the new language.
    void InitListColumns();
    void SetupListCtrl();
    int IsInstalled(LISTVIEWITEM* pItem);
    int GetSDVersion(const CString& strName, CString& strVersion);
    LISTVIEWITEM* FindItemByRow(int nRow);
    void SetRowState(int nRow, int nState, BOOL bQuerySize);
    // After the installed-software page uninstalled the software of that name.
    void RestoreRow(const CString& strName);
    void UpdateCellText(int nRow, int nCol, const CString& strText);
    static DWORD QueryContentLength(const CString& strUrl);

    // --- Size query -----------------------------------------------------------------------------
    // Starts a size query over the current rows (unless the exit stopped it for good).
    void StartSizeQuery();
    // Stops the running size query; its late results are dropped. The main dialog calls it
    // before the software item records are deleted or replaced.
    void StopSizeQuery();
    // TRUE when the last size query has ended, waiting up to dwMilliseconds.
    BOOL WaitSizeQuery(DWORD dwMilliseconds);
    afx_msg LRESULT OnSizeQueryResult(WPARAM wParam, LPARAM lParam);

    // --- Running updates ------------------------------------------------------------------------
    // Install Selected Items.
    void OnBnClickedButtonDownload();
    // Pause.
    void OnBnClickedButtonStop();
    BOOL CheckSDCard();
    void GetDownloadFolder(CString& strFolder);
    void QueueRow(int nRow);
    void CancelRow(int nRow);
    // The main dialog's close handling while tasks run.
    void StopUpdateManager();
    void UpdateInstalledVersion(const CString& strName, const CString& strVersion);
    void AddFailedInstall(const CString& strName);
    void RemoveFailedInstall(const CString& strName);

    // --- Status panel, paging, Select All, prompt -----------------------------------------------
    void DrawStatusPanel(BOOL bFull);
    void LayoutStatusPanel();
    void LayoutList(BOOL bPanel);
    void ScrollPage(BOOL bUp);
    void OnBnClickedButtonPageUp();
    void OnBnClickedButtonPageDown();
    void SelectAll(BOOL bCheck);
    BOOL IsAllSelected();
    // After a software list has arrived (right after WM_REFRESH_SOFTLIST). A queued new version
    // of this program disables the page and the main window until its run ends; one that ends
    // without the staged client (failed or paused) enables both again (ReleasePcUpdateLock).
    void PromptSoftwareUpdate();
    // The idle panel's note for an empty list in a login state; empty for states without one
    // (still waiting, logged in and choosing a serial number).
    static CString GetLoginNote(int nLoginState);
    afx_msg LRESULT OnListViewChanged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseUpdate(WPARAM wParam, LPARAM lParam);

    CMyListCtrl2& GetListCtrl() { return m_listctrl; }
    CUpdateManger* GetUpdateManager() const { return m_pUpdateManager; }

    // --- Members --------------------------------------------------------------------------------
    CMyListCtrl2 m_listctrl;
    CUpdateManger* m_pUpdateManager;
    CNetWorkVexa_UpdateDlg* m_pParent;
    std::list<std::string> m_lstFailUpdate;
    CString m_strSDVersion;
    CString m_strPCVersion;
    int m_bHasPcSuitRow;
    int m_bHasSysProgramRow;
    int m_nPcSuitRow;
    int m_nSysProgramRow;
    int m_bShowStatusPanel;
    CFont m_fontNormal;
    CFont m_fontBold;
    CRect m_rcPanel;
    CRect m_rcDownloadTitle;
    CRect m_rcInstallTitle;
    CRect m_rcDownloadCounter;
    CRect m_rcInstallCounter;
    CRect m_rcDownloadBar;
    CRect m_rcInstallBar;
    std::map<CString, CString> m_mapInstallDate;
    // Set while the page and the main window are disabled for this program's own update.
    BOOL m_bPcUpdateLock = FALSE;
    // The note the idle panel shows now (empty when it shows none).
    CString m_strPanelNote;

    // Texts of the page: id and English default.
    enum PAGE_TEXT {
        TXT_COL_PROGRAM, TXT_COL_VERSION, TXT_COL_STATUS, TXT_COL_SIZE, TXT_NEED_TO_INSTALL,
        TXT_NEED_TO_UPDATE_REBUILD, TXT_NEED_TO_UPDATE, TXT_LATEST_VERSION, TXT_LATER_VERSION, TXT_INSTALLED,
        TXT_OP_UPDATE, TXT_OP_INSTALL, TXT_OP_PAUSE, TXT_HELP, TXT_WAIT_DOWNLOAD, TXT_DOWNLOADING,
        TXT_WAIT_INSTALL, TXT_INSTALLING, TXT_DOWNLOAD_FAILED, TXT_INSTALL_FAILED, TXT_PAUSED, TXT_WAITING,
        TXT_INSERT_CARD, TXT_CREATE_DIR_FAILED, TXT_UPDATE_COMPLETED, TXT_SELECT_UPDATES, TXT_NO_UPDATES,
        TXT_LOGIN_NETWORK, TXT_LOGIN_ACCOUNT, TXT_DOWNLOADS, TXT_INSTALLS, TXT_N_DOWNLOADED, TXT_N_INSTALLED,
        TXT_UPDATE_INFO, TXT_UPDATE_PROMPT, TXT_CAPTION,
    };
    static CString PageText(int nText);
    // Text colour of the status of an idle row.
    static constexpr COLORREF CLR_IDLE_STATUS = 0x00676767;

protected:
    void AppendRow(int nRow, const CString& strName, const CString& strVersion, const CString& strStatus,
                   const CString& strOperation, DWORD dwSize);
    // The layout rectangle of the main dialog (its default when there is none).
    CRect GetPageArea() const;
    // The main dialog, or null when the page has another parent (tests).
    CNetWorkVexa_UpdateDlg* GetMainDlg() const;
    void EnableRunButtons();
    // This program's update ended without its staged client: the windows are usable again.
    void ReleasePcUpdateLock(int nRow);
    UPDATE_ITEM BuildTask(int nRow, LISTVIEWITEM* pItem, const CString& strFolder);
    CString FailUpdatePath() const;
    void SaveFailUpdateFile();
    void SetEndState(int nRow, const CString& strStatus);
    // Hands the install dates of this run to the installed-software page, once.
    void HandOverInstallDates();

    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    afx_msg LRESULT OnComboSelChange(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCheckClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRowCheck(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnButtonClick(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnLinkClick(WPARAM wParam, LPARAM lParam);
    afx_msg void OnNMClickList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnDownloadProgress(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInstallProgress(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDownloadDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInstallDone(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDownloadRemoved(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInstallRemoved(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDownloadPaused(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnInstallPaused(WPARAM wParam, LPARAM lParam);

    // Values the active panel drew last: install-stage count, its total, finished count, its
    // total, download and install percentages.
    int m_nLastDrawn[6];
    // The size query started last, shared with its worker.
    std::shared_ptr<SIZE_QUERY_STATE> m_pSizeQuery;
    // Rebuild counter: a size result of an older rebuild is dropped.
    int m_nRowsGeneration;
    // Set by WM_CLOSE_UPDATE; no size query starts afterwards.
    BOOL m_bSizeQueryClosed;

    DECLARE_MESSAGE_MAP()
};
