// CNetWorkVexa_UpdateDlg: the main dialog. Its update-server client (the session, the reply
// dispatcher and the list parsers' entry points) is in app/networkvexa_updatedlg_server.cpp; the
// window side (layout, tabs and pages, button column, drives, device changes, exit, the message
// map and the hooks below) is in pages/networkvexa_updatedlg.cpp.
//
// The session talks to the window side only through these hooks:
//   ChooseSerialAndLanguage  runs CSelectSNDlg, where the user chooses the serial number and
//                            its language.
//   RefreshSoftManagePage    rescans the card and refills the installed-software page.
//   GetDownloadPageWnd       the update-list page, which receives WM_REFRESH_SOFTLIST.
//   PromptSoftwareUpdate     the update-list page's prompt.
//   RefreshStatusPanel       redraws the update-list page's status panel, whose note follows
//                            the login state; called whenever the window is shown for a state.
//   StopSoftItemReaders      stops the update-list page's size query. Called before any parser
//                            deletes, replaces or appends software items.
//   ReloadLanguageTexts      clears the text cache, reloads the language, sets the title, the
//                            button captions, the tab titles and both pages' columns.
//
// Window side choices:
// - The pages are owned through pointers (made by InitTabPages, freed with the dialog), so this
//   header needs only their names.
// - Item worker threads still running at exit cannot be ended safely; they are logged (nothing
//   in the program starts one).
//
// Server texts that reach a path are checked first: an account ("<SR>", "<AC>"), a serial number
// ("<LOGIN>", "<UD>") and a file name ("<LF>") must each be one path segment (no separator, no
// "..", no control character); a refused one is logged and reported as the step's failure.
//
// Choices of this implementation:
// - WM_SOCKET_STATE -1 once the login has an answer (the server closed afterwards) sends nothing
//   and repeats no action; it only stops the heartbeat. A state not yet shown is still picked up
//   by the login tick. A connection lost after the serial numbers came but before the software
//   list did is a connection failure (LS_CONNECT_FAILED, its box and the panel's network text).
// - Server replies are handled one at a time: while one is handled, or while the login state
//   machine runs (its boxes and the chooser have modal loops of their own), replies that arrive
//   wait in m_queReplies, in order, with the loss of the connection among them, and are handled
//   as soon as that handling has ended. The socket hands over only a bounded number of unhandled
//   frames (CSocketClass::FrameHandled), so a flood cannot grow the queue or the stack.
// - At most one reply is handled per turn of the message loop (WM_NEXT_SERVER_REPLY marks the
//   next turn), so the window repaints and takes input during a burst of replies.
// - Each "<UPD_SOFT>" list is appended at once, but the state's action (rows rebuilt, installed
//   page rescanned, update prompt) runs once for lists that follow one another: when no reply
//   waits behind them (WM_SOFTLIST_ARRIVED), or before the next reply that is not a list is
//   handled, so every other reply still finds the lists acted on and sets its state after
//   them. A server that sends its list again and again costs time in proportion to the items,
//   not to their square.
// - Time during which replies are held (being handled, a reply's box open, or waiting their
//   turn) does not count toward the login's answer time-outs, and the login tick does not run
//   the state machine meanwhile: none of its boxes opens over a reply's box.
// - A language code that names no language of the table ("<LA>", the serial's language) leaves
//   "Setup.ini" as it is instead of writing an empty language.
// - The third field of "<GET_SOFT>" is the client's version (m_strClientVersion).
// - The destructor destroys the window before it stops the socket's worker, so no handler runs
//   on a half-destroyed dialog. Texts and frames the worker posted but the window never handled
//   are dropped with the window's queue.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include <memory>

#include "app/socketclass.h"
#include "appmessages.h"
#include "controls/basedlg.h"
#include "controls/bitmapbuttonex.h"
#include "controls/tabctrlex.h"
#include "listviewitem.h"
#include "platform/core/thread.h"
#include "platform/ui/button.h"
#include "platform/ui/combobox.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/static.h"
#include "platform/ui/tooltipctrl.h"

class CPropertyPageDownLoad;
class CPropertyPageSoftManage;

class CNetWorkVexa_UpdateDlg : public CBaseDlg {
public:
    enum { IDD = 102 };

    // The layout of IDD is registered by the window side at start-up.
    explicit CNetWorkVexa_UpdateDlg(CWnd* pParent = nullptr);
    ~CNetWorkVexa_UpdateDlg() override;

    // The base's set-up, InitWindowSide (fonts, buttons, drives, title, pages, then the hidden
    // 3 x 4 pixel window at (-1, -1)), then ConnectToServer.
    BOOL OnInitDialog() override;

    // --- Update-server session ------------------------------------------------------------------
    // Reads "SvrInfo.txt" (or its defaults) and starts the connection.
    void ConnectToServer();
    // WM_SOCKET_STATE: wParam 0 connected, -1 given up.
    afx_msg LRESULT OnSocketConnect(WPARAM wParam, LPARAM lParam);
    // WM_SOCKET_STATUS: frees the status text.
    afx_msg LRESULT OnSocketStatus(WPARAM wParam, LPARAM lParam);
    // WM_WELCOME_EXIT: the user left the splash.
    afx_msg LRESULT OnWelcomeAbort(WPARAM wParam, LPARAM lParam);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    // Runs the login state machine once; returns m_nLoginState.
    int CheckLoginState();
    void SendProtocolVersion();
    void SendLogin();
    // The login's password field: n pad bytes, then n sum bytes, none of them zero.
    static std::string ScramblePassword(const std::string& strPassword);

    // --- Reply dispatcher -----------------------------------------------------------------------
    // WM_SOCKET_DATA: dispatches the frame and frees its block. Returns 1.
    afx_msg LRESULT OnSocketData(WPARAM wParam, LPARAM lParam);
    // WM_NEXT_SERVER_REPLY: a new turn of the message loop; handles the next waiting reply.
    afx_msg LRESULT OnNextServerReply(WPARAM wParam, LPARAM lParam);
    // WM_SOFTLIST_ARRIVED: runs the login state for the lists that arrived, once no reply waits.
    afx_msg LRESULT OnSoftListArrived(WPARAM wParam, LPARAM lParam);
    // Runs the login state for the lists that arrived and have not been acted on, if any.
    void ActOnArrivedLists();
    // pszPayload: the frame's payload followed by a zero byte; nLength: payload length + 1.
    void DispatchServerReply(const char* pszPayload, int nLength);
    void SaveAccountFile(const CString& strAccount, const std::string& strData);
    BOOL WriteFileData(const CString& strPath, const std::string& strData, UINT nOpenFlags);

    // --- Software-list parsers ------------------------------------------------------------------
    void ParseVersionXml(const std::string& strXml);
    void ParseXMLDataVersion(TiXmlHandle hDoc);
    // pPayload: the whole "<UPD_SOFT>" payload of nLength bytes.
    void ParseSoftItemList(const BYTE* pPayload, UINT nLength);
    static BOOL GetTagValue(const CString& strSource, const CString& strStart, const CString& strEnd, CString& strValue,
                            int& nStart, int& nEnd);
    static bool CompareItemVersion(const LISTVIEWITEM* a, const LISTVIEWITEM* b);

    // --- Hooks of the window side (see the top of this file) ------------------------------------
    virtual void ChooseSerialAndLanguage();
    virtual void RefreshSoftManagePage();
    virtual HWND GetDownloadPageWnd() const;
    virtual void PromptSoftwareUpdate();
    virtual void RefreshStatusPanel();
    virtual void StopSoftItemReaders();
    virtual void ReloadLanguageTexts();

    // --- Further operations nothing in the program calls ----------------------------------------
    // Appends text to a file of the account's folder, creating both when missing.
    BOOL AppendAccountFile(const CString& strFileName, const std::string& strText);
    // Records ended by "<IT\n", fields ended by "<Su>".
    static std::vector<std::vector<std::string>> SplitRecordFields(const std::string& strText);
    void SendSerialRequest();
    void ParseUserInfoXml(const std::string& strXml);

    // --- Window side: helpers the pages, the session and the chooser call -----------------------
    // nKind 1 Install, 2 Pause, 3 Delete; other kinds are ignored.
    void EnableButton(int nKind, BOOL bEnable);
    // Pg Up / Pg Dn from the list's top index, rows per page and row count; both disabled when
    // the list has no window.
    void UpdatePageButtons(CListCtrl* pList);
    void SetSelectAllCheck(int nCheck);
    void SetSoftwareChanged();
    void SetAskExit(BOOL bAsk);
    void EnableDiskCombo(BOOL bEnable);
    // Total and free megabytes of the card root into the text under the drive combo.
    BOOL GetDiskSpace();
    // The two lines of that text: "Total:%d MB\n" and "Free:%d MB" in whole megabytes.
    static CString FormatDiskSpace(ULONGLONG nTotalBytes, ULONGLONG nFreeBytes);
    // Every child of pParent gets the font, except the non-null entries of ppExclude.
    static void SetChildFont(CWnd* pParent, CFont* pFont, CWnd** ppExclude, UINT nExclude);
    static void SetChildFontExcept(CWnd* pParent, CFont* pFont, std::vector<CWnd*>& exclude);
    BOOL IsDownloadRunning();
    int GetBusyState();

    // --- Window side: tabs, pages and the button column ------------------------------------------
    // OnInitDialog's window steps: fonts, buttons, drives, title, tabs and pages, then hidden.
    void InitWindowSide();
    void InitTabPages();
    void ShowPage(int nPage);
    BOOL ShowAllPages(int nCmdShow);
    BOOL ScrollCurrentPage(BOOL bDown);
    void SetButtonTexts();
    void LayoutButtons();
    void ShowDownloadButtons();
    void ShowSoftManageButtons();
    BOOL FillDiskCombo(CComboBox* pCombo);
    void TerminateWorkerThreads();
    // The drive list again, sorted, into the combo with its first entry selected.
    void RefillDriveCombo();
    // What the drive combo shows of each root: the mount folder's own name, with as many parent
    // folders as it takes to tell roots of the same name apart (the box is 100 pixels wide; a
    // mount path's common beginning, such as "/media/user-", would be all it shows).
    // The title band over the pages only (up to the button column), with the account: hides
    // the inherited one, which spans the whole window and shows the dialog's own title.
    void DrawPublicTitle(CDC* pDC);
    // Its text: 02/004E, the client version, "  :" and the account.
    static CString GetPublicTitleText();
    static std::vector<CString> DriveDisplayNames(const std::vector<CString>& vecRoots);
    // The combo entries of m_vecDrives, the root at nSelect chosen.
    void ShowDriveEntries(int nSelect);
    // The tooltip of the drive combo names the chosen card's whole path.
    void UpdateDriveTip();
    // Rescans the card's software and, unless the engine runs, rebuilds the update list.
    void RefreshBothPages();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DoDataExchange(CDataExchange* pDX) override;

    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnSelchangeTab(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDestroy();
    afx_msg void OnClose();
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnBnClickedButtonInstall();
    afx_msg void OnBnClickedButtonExit();
    afx_msg void OnBnClickedButtonDelete();
    afx_msg void OnBnClickedButtonPause();
    afx_msg void OnBnClickedButtonPageUp();
    afx_msg void OnBnClickedButtonPageDown();
    afx_msg void OnSelchangeDiskCombo();
    afx_msg void OnBnClickedCheckSelectAll();
    afx_msg void OnSelchangeLanguageCombo() {}
    afx_msg void OnClickedDiskSpace() {}

    // The layout rectangles from the application's window and title rectangles.
    static CRect MakeTabRect();
    static CRect MakePageRect();
    static CRect MakePageAreaRect();
    static CRect MakeButtonColumnRect();

    // --- Members of the window side --------------------------------------------------------------
    // The pages are made with the window (InitTabPages) and freed with the dialog.
    struct PageDeleter {
        void operator()(CPropertyPageDownLoad* p) const;
        void operator()(CPropertyPageSoftManage* p) const;
    };
    std::unique_ptr<CPropertyPageDownLoad, PageDeleter> m_pageDownload;
    std::unique_ptr<CPropertyPageSoftManage, PageDeleter> m_pageSoftManage;
    CTabCtrlEx m_tabCtrl;
    CRect m_rcTab = MakeTabRect();
    CRect m_rcPage = MakePageRect();
    std::vector<CDialog*> m_vecPages;
    int m_nCurTab = 0;
    // Set by the update-list page's Pause, cleared by its install command.
    int m_bUserStop = 0;
    std::vector<CString> m_vecDrives;
    int m_nDiskIndex = 0;
    // Where both pages place their lists and panels: (0, -3, 680, 392) with the defaults.
    CRect m_rcPageArea = MakePageAreaRect();
    CRect m_rcButtonColumn = MakeButtonColumnRect();
    // Set by the update-list page while the engine downloads or installs.
    int m_bTaskRunning = 0;
    int m_bButtonsReady = 0;
    CComboBox m_cmbDisk;
    CToolTipCtrl m_tipDisk;
    CComboBox m_cmbLanguage;
    CStatic m_stcLanguage;
    CStatic m_stcDiskSpace;
    CBitmapButtonEx m_btnExit;
    CBitmapButtonEx m_btnInstall;
    CBitmapButtonEx m_btnDelete;
    CBitmapButtonEx m_btnPause;
    CBitmapButtonEx m_btnPageUp;
    CBitmapButtonEx m_btnPageDown;
    CButton m_chkSelectAll;
    int m_bSoftwareChanged = 0;
    CFont m_font;
    // Set by the Exit button: the close then asks first.
    int m_bAskExit = 0;

    // --- Members of the session -----------------------------------------------------------------
    CSocketClass m_socket;
    CCriticalSection m_csReply;
    DWORD m_dwLastLoginTick;
    int m_bWelcomeAborted;
    DWORD m_dwConnectTick;
    short m_nProtocolVersion;
    // A reply waiting to be handled: the socket's block and its length (payload + 1); no block
    // stands for the loss of the connection.
    struct PENDING_REPLY {
        std::unique_ptr<char[]> pBlock;
        int nLength = 0;
    };
    std::deque<PENDING_REPLY> m_queReplies;
    // Above 0 while a reply or the login state machine is being handled.
    int m_nReplyHold = 0;
    // A reply was handled in this turn of the message loop; WM_NEXT_SERVER_REPLY is on its way.
    bool m_bReplyTurnTaken = false;
    bool m_bNextReplyPosted = false;
    // A software list arrived whose state has not been acted on; WM_SOFTLIST_ARRIVED is posted.
    bool m_bListArrived = false;
    bool m_bListArrivedPosted = false;
    // Replies are held (m_nReplyHold or m_queReplies) since m_dwRepliesHeldSince.
    bool m_bRepliesHeld = false;
    DWORD m_dwRepliesHeldSince = 0;

protected:
    // Handles the waiting replies in order, unless a handling is under way already.
    void ProcessPendingReplies();
    void HoldReplies();
    // Ends one hold; the last one handles what arrived meanwhile.
    void ReleaseReplies();
    // Handles the reply at the front of the queue and marks this turn of the message loop as used.
    void HandleOneReply();
    void PostNextReply();
    void PostListArrived();
    // Follows whether replies are held; the held time is added to the login's time marks.
    void NoteRepliesHeld();
    // TRUE while replies are held or waiting.
    BOOL AreRepliesHeld() const { return m_nReplyHold > 0 || !m_queReplies.empty(); }
    // The connection ended before the software list arrived: a connection failure.
    void OnConnectionLost();
    int RunLoginState();
    // The dialog's window gets theApp's rectangle, centred and in front; the login tick ends.
    void ShowMainWindow();
    void OnSerialsReceived();
    void OnListReceived();
    // The window title with the current serial number.
    CString MakeTitle() const;
    void SendSoftListRequest();
    // Writes the language of the code into "Setup.ini" and reloads the texts; a code that names
    // no language of the table is logged and changes nothing.
    void SwitchLanguage(const std::string& strCode);

    DECLARE_MESSAGE_MAP()
};
