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
// - A row whose try failed forgets the size it learned (the offers carry none, and a package not
//   yet published answers with its error page's length); the running query's answer for that
//   row is dropped too, so its next task asks the server afresh.
// - Once WM_CLOSE_UPDATE has asked the size query to stop, no further one starts.
// - Card paths use "/": the scan folder is m_strCardPath + "Scan/" (found in any letter case).
// - The failed-install names are held for the card they were read from (CCardHeld): another
//   card scanned drops them and its own file is read; while the same card stays without the
//   file, the names held are kept.
// - The per-item download path (propertypagedownload_item.cpp) and "SerialRecord.txt"
//   (propertypagedownload_serial.cpp) have their own choices written at the top of their files.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appmessages.h"
#include "controls/mylistctrl.h"
#include "engine/httpclient.h"
#include "engine/myunzip.h"
#include "listviewitem.h"
#include "softmanagelist.h"
#include "platform/core/cstring.h"
#include "platform/core/module.h"
#include "platform/core/thread.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "services/cardrecords.h"
#include "updateitem.h"

class CException;
class CFile;
class CNetWorkVexa_UpdateDlg;
class CUpdateManger;
class CPropertyPageDownLoad;
struct SIZE_QUERY_STATE;

// One worker of the per-item download path, made on the heap by StartItemDownload; the page's
// WM_ITEM_THREAD_FINISHED handler deletes it.
struct ITEM_THREAD_CONTEXT {
    CPropertyPageDownLoad* pPage = nullptr;
    LISTVIEWITEM* pItem = nullptr;
    CHttpClient client;
};

// The per-item download path's queues: items whose worker runs, and items waiting for one.
extern std::vector<LISTVIEWITEM*> g_arrRunningItems;
extern std::vector<LISTVIEWITEM*> g_arrWaitingItems;
// The serial numbers typed in the update-list page, kept in "SerialRecord.txt".
extern std::set<CString> g_setInputSerial;

// Sent by the main dialog during its close handling: stop the size query (wait at most 3 s).
inline constexpr UINT WM_CLOSE_UPDATE = 0x62B;
// Posted by the size query: wParam a SIZE_QUERY_RESULT* for the page to delete.
inline constexpr UINT WM_SIZE_QUERY_RESULT = 0x0400 + 0x230;
// Posted to the page by itself: paint the status panel for the messages handled meanwhile.
inline constexpr UINT WM_PAINT_STATUS_PANEL = 0x0400 + 0x231;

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

    // Creates the page as a modeless child of the main dialog; FALSE for any other parent.
    BOOL Create(CWnd* pParentWnd);
    BOOL OnInitDialog() override;
    virtual void DoDataExchange(CDataExchange* pDX);

    // --- Rows (called by the main dialog and the installed-software page) -----------------------
    afx_msg LRESULT OnRefreshSoftList(WPARAM wParam, LPARAM lParam);
    void FillListCtrl(std::vector<LISTVIEWITEM*>& vecItems);
    // After a language change: columns and rows again in the new language.
    void InitListColumns();
    void SetupListCtrl();
    // The six columns, in the current language.
    void InsertColumns();
    int IsInstalled(LISTVIEWITEM* pItem);
    int GetSDVersion(const CString& strName, CString& strVersion);
    LISTVIEWITEM* FindItemByRow(int nRow);
    // What SetRowState shows: an idle row (its status against the card), or a row queued or
    // running in its download or its install stage.
    enum ROW_STATE { ROW_IDLE = 0, ROW_DOWNLOADING = 1, ROW_INSTALLING = 2 };
    void SetRowState(int nRow, int nState, BOOL bQuerySize);
    // SetRowState's cells of a row, without redrawing them.
    void SetRowCells(int nRow, int nState, BOOL bQuerySize);
    // After the installed-software page uninstalled the software of that name.
    void RestoreRow(const CString& strName);
    void UpdateCellText(int nRow, int nCol, const CString& strText);
    // Every change of the card's records (a scan, an install, an uninstall, another card) or of
    // the failed-install names calls this, so that no page reads the card through an old index.
    static void CardRecordsChanged();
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
    // TRUE when a new task of the row went to the engine.
    BOOL QueueRow(int nRow);
    // A new run starts once the last one has ended: its records go.
    void BeginRunIfIdle();
    void CancelRow(int nRow);
    // The main dialog's close handling while tasks run.
    void StopUpdateManager();
    void UpdateInstalledVersion(const CString& strName, const CString& strVersion);
    void AddFailedInstall(const CString& strName);
    void RemoveFailedInstall(const CString& strName);

    // --- Status panel, paging, Select All, prompt -----------------------------------------------
    // The run changed: tells the main dialog whether tasks run and whether the card may be
    // changed, hands a completed run's install dates to the installed-software page and sets the
    // panel's texts at once; the panel is painted once the messages already waiting have been
    // handled (a Pause over thousands of rows paints it once, not once per row).
    void ShowRunState(BOOL bFull);
    // Paints the panel only; bFull also its background and titles.
    void DrawStatusPanel(BOOL bFull);
    // The idle panel's heading and note (m_strPanelTitle, m_strPanelNote) for the run as it is.
    void UpdatePanelTexts();
    afx_msg LRESULT OnPaintStatusPanel(WPARAM wParam, LPARAM lParam);
    void LayoutStatusPanel();
    void LayoutList(BOOL bPanel);
    // Row heights: the list's until OnInitDialog, then its rows'.
    static constexpr int INITIAL_ROW_HEIGHT = 41;
    static constexpr int ROW_HEIGHT = 36;
    // Pixels per row when paging; the list rounds the amount to whole rows of its view.
    static constexpr int SCROLL_ROW_PIXELS = 41;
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

    // --- Per-item download path (nothing in the program starts it) -------------------------------
    // Starts a worker for every running item (or marks it "User Stop" when a stop is asked).
    int ProcessItemQueue(BOOL bStart);
    void StartItemDownload(LISTVIEWITEM* pItem);
    static UINT DownloadItemThread(LPVOID pParam);
    void ReportUserStop(ITEM_THREAD_CONTEXT* pContext, CHttpResponseT* pResponse, CFile* pFile);
    // Steps of an item worker: one GET from the file's length with its body appended, the
    // percentage shown, and the install once the package is whole.
    enum { ITEM_PART_DONE, ITEM_PART_NO_ANSWER, ITEM_PART_ENDED };
    int DownloadItemPart(ITEM_THREAD_CONTEXT* pContext, CFile& file);
    void ReportItemPercent(LISTVIEWITEM* pItem, int nPercent);
    void FinishItemDownload(ITEM_THREAD_CONTEXT* pContext, CFile* pFile);
    BOOL InstallItem(ITEM_THREAD_CONTEXT* pContext);
    // Tests run a step of their own once an item's package passed its check and before anything
    // of it is extracted (nullptr: none), to act between the two.
    typedef std::function<void(const CString& strPackage)> PACKAGECHECKEDHOOK;
    static void SetPackageCheckedHook(PACKAGECHECKEDHOOK hook);
    // The same once the package is open and before it is checked.
    static void SetPackageOpenedHook(PACKAGECHECKEDHOOK hook);
    BOOL CreateNestedFolders(CString strPath);
    BOOL UnzipItemFiles(CString strZipFile, CString strDestination, LISTVIEWITEM* pItem, CString strInclude,
                        CString strExclude);
    void RedrawRow(int nRow);
    // Opens the item's local file in the download folder at its end (creating what is missing).
    BOOL CreateDownloadFile(CFile* pFile, LISTVIEWITEM* pItem);
    afx_msg LRESULT OnItemThreadFinished(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnUpdateListItem(WPARAM wParam, LPARAM lParam);
    // The item's status text, read or written under the lock the item workers share.
    void SetItemStatus(LISTVIEWITEM* pItem, const CString& strStatus);
    CString GetItemStatus(LISTVIEWITEM* pItem);
    // TRUE when the item is still an offered record or queued for a worker.
    static BOOL IsKnownItem(const LISTVIEWITEM* pItem);
    // TRUE while the main dialog asks the item workers to stop.
    BOOL IsUserStop() const;
    // The last percentage any item worker reported (process-wide).
    static int GetLastItemPercent();

    // --- Typed serial numbers and the unzip module ----------------------------------------------
    void SaveInputSerial();
    void LoadInputSerial();
    BOOL LoadUnzipDll();
    BOOL FreeUnzipDll();

    // --- Further operations nothing in the program calls ----------------------------------------
    void InitListCtrlItem();
    static void SplitVersion(const CString& strVersion, std::vector<int>& vecParts);
    int CountItemsByName(const CString& strName);
    static CFont* MakeStaticFont();
    afx_msg void OnBnClickedButtonUpdate();
    afx_msg void OnExitCommand();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnClose();
    afx_msg LRESULT OnClearSoftItems(WPARAM wParam, LPARAM lParam);
    // The error's text joined to the caller's words; handed to a trace writer that keeps nothing.
    // Returns what was handed over.
    static CString TraceError(DWORD dwError, const CString& strWhere);
    static CString TraceError(CException* pException, const CString& strWhere);
    // InitListCtrlItem runs once per process; tests reset this.
    static BOOL s_bListItemsInitialized;

    CMyListCtrl2& GetListCtrl() { return m_listctrl; }
    CUpdateManger* GetUpdateManager() const { return m_pUpdateManager; }

    // --- Members --------------------------------------------------------------------------------
    CMyListCtrl2 m_listctrl;
    CUpdateManger* m_pUpdateManager;
    // The main dialog, set by Create.
    CNetWorkVexa_UpdateDlg* m_pParent;
    // The failed-install names of the card now scanned ("FailUpdate.txt"); use FailedInstalls().
    CCardHeld<std::list<std::string>> m_lstFailUpdate;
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
    // The unzip module of the per-item path, null when not loaded.
    HMODULE m_hUnzipDll = nullptr;
    // Guards m_lstFailUpdate and the item status texts, which item workers also touch.
    CCriticalSection m_csItems;
    // Set by an item worker, cleared when no item worker runs or waits any more.
    std::atomic<int> m_nItemBusy{0};
    // Item workers that have finished.
    int m_nItemsFinished = 0;
    // Set while the page and the main window are disabled for this program's own update.
    BOOL m_bPcUpdateLock = FALSE;
    // The note the idle panel shows now (empty when it shows none).
    CString m_strPanelNote;
    // The heading of the idle panel now: "Update completed", or the failure of a row in the run
    // that ended (empty when it shows none).
    CString m_strPanelTitle;
    // The rows of the run under way or ended whose last outcome is a failure, oldest first,
    // with that failure's text: a row that is retried and then installs or pauses leaves it.
    // Emptied when a new run starts.
    std::vector<std::pair<int, CString>> m_vecRunFailures;
    // A panel paint is posted and not yet done; with a full one (background and titles).
    BOOL m_bPanelPaintPosted = FALSE;
    BOOL m_bPanelPaintFull = FALSE;

    // Texts of the page: id and English default.
    enum PAGE_TEXT {
        TXT_COL_PROGRAM,
        TXT_COL_VERSION,
        TXT_COL_STATUS,
        TXT_COL_SIZE,
        TXT_NEED_TO_INSTALL,
        TXT_NEED_TO_UPDATE_REBUILD,
        TXT_NEED_TO_UPDATE,
        TXT_LATEST_VERSION,
        TXT_LATER_VERSION,
        TXT_INSTALLED,
        TXT_OP_UPDATE,
        TXT_OP_INSTALL,
        TXT_OP_PAUSE,
        TXT_HELP,
        TXT_WAIT_DOWNLOAD,
        TXT_DOWNLOADING,
        TXT_WAIT_INSTALL,
        TXT_INSTALLING,
        TXT_DOWNLOAD_FAILED,
        TXT_INSTALL_FAILED,
        TXT_PAUSED,
        TXT_WAITING,
        TXT_INSERT_CARD,
        TXT_CREATE_DIR_FAILED,
        TXT_UPDATE_COMPLETED,
        TXT_SELECT_UPDATES,
        TXT_NO_UPDATES,
        TXT_LOGIN_NETWORK,
        TXT_LOGIN_ACCOUNT,
        TXT_DOWNLOADS,
        TXT_INSTALLS,
        TXT_N_DOWNLOADED,
        TXT_N_INSTALLED,
        TXT_UPDATE_INFO,
        TXT_UPDATE_PROMPT,
        TXT_CAPTION,
    };
    static CString PageText(int nText);
    // Text colour of the status of an idle row.
    static constexpr COLORREF CLR_IDLE_STATUS = 0x00676767;

protected:
    void AppendRow(int nRow, const CString& strName, const CString& strVersion, const CString& strStatus,
                   const CString& strOperation, DWORD dwSize);
    // The layout rectangle of the main dialog (its default when there is none).
    CRect GetPageArea() const;
    void EnableRunButtons();
    // This program's update ended without its staged client: the windows are usable again.
    void ReleasePcUpdateLock(int nRow);
    UPDATE_ITEM BuildTask(int nRow, LISTVIEWITEM* pItem, const CString& strFolder);
    // The folder of the last card record of that name (case ignored); empty when none.
    CString GetOldFolder(const CString& strName);
    CString FailUpdatePath() const;
    // The failed-install names of the card now scanned, with m_csItems held: another card's are
    // dropped and this card's file read in their place.
    std::list<std::string>& FailedInstalls();
    void SaveFailUpdateFile();
    void SetEndState(int nRow, const CString& strStatus);
    // The row is queued or running in a stage: its status shows the percentage.
    void ShowRowProgress(int nRow, int nState, int nText, int nPercent);
    // The row's task ended without success (removed or paused), with the status text.
    void EndDownloadRow(int nRow, int nText, BOOL bFailed);
    // A failed row drops the size it learned, so that its next try asks the server afresh.
    void ForgetLearnedSize(int nRow);
    void EndInstallRow(int nRow, int nText, BOOL bFailed);
    // Records the row's last outcome for the heading: its failure text, or none.
    void SetRowOutcome(int nRow, const CString& strFailure);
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

    // Values the active panel drew last (-1: draw again).
    struct PANEL_DRAWN {
        int nInstallStage = -1;
        int nInstallStageTotal = -1;
        int nFinished = -1;
        int nFinishedTotal = -1;
        int nDownloadPercent = -1;
        int nInstallPercent = -1;
    };
    PANEL_DRAWN m_lastDrawn;
    // The card index that GetSDVersion, IsInstalled and GetOldFolder read, made on first use and
    // kept while the card's records and the failed-install names stay as they were.
    class CCardIndex;
    const CCardIndex& GetCardIndex();
    std::unique_ptr<CCardIndex> m_pCardIndex;
    // What the kept index was made from: the change count, where and how many records, how many
    // failed-install names.
    unsigned m_nCardIndexStamp = 0;
    const SOFTMANAGE_LIST* m_pCardIndexData = nullptr;
    size_t m_nCardIndexSize = 0;
    size_t m_nCardIndexFailed = 0;
    // FindItemByRow's index of the current serial's records, made on first use.
    class CItemIndex;
    std::unique_ptr<CItemIndex> m_pItemIndex;
    // The size query started last, shared with its worker.
    std::shared_ptr<SIZE_QUERY_STATE> m_pSizeQuery;
    // Rebuild counter: a size result of an older rebuild is dropped.
    int m_nRowsGeneration;
    // Rows that failed while the size query ran: its answer for them may be the failed try's.
    std::set<int> m_setSizeForgotten;
    // Set by WM_CLOSE_UPDATE; no size query starts afterwards.
    BOOL m_bSizeQueryClosed;

    // Asks the item workers to stop for good and waits for them: run when the page's window goes
    // (before the main dialog frees the item records) and, failing that, by the guard below.
    void EndItemWorkers();
    afx_msg void OnDestroy();
    // Destroyed first of the members, so no worker outlives the page it reads.
    struct ITEM_WORKERS_GUARD {
        CPropertyPageDownLoad* pPage;
        ~ITEM_WORKERS_GUARD();
    };
    std::atomic<int> m_bItemsClosing{0};
    ITEM_WORKERS_GUARD m_itemWorkersGuard{this};

    DECLARE_MESSAGE_MAP()
};
