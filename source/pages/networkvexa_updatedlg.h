// CNetWorkVexa_UpdateDlg: the main dialog. This header holds its update-server client (the
// session, the reply dispatcher and the list parsers' entry points); the window side (pages,
// tabs, button column, drives, exit) extends it.
//
// The session talks to the window side only through the hooks below, each with a default that
// works without it, so the window side plugs in by overriding or filling them:
//   ChooseSerialAndLanguage  default: the first serial number and the first code of its list
//                            (what the chooser preselects); the window side runs CSelectSNDlg.
//   RefreshSoftManagePage    default: nothing; the window side rescans the card and refills
//                            the installed-software page (RefreshSoftList(TRUE, TRUE)).
//   GetDownloadPageWnd       default: no window; the window side returns the update-list page,
//                            which receives WM_REFRESH_SOFTLIST.
//   PromptSoftwareUpdate     default: nothing; the window side runs the update-list page's prompt.
//   StopSoftItemReaders      default: nothing; the window side stops the update-list page's size
//                            query and waits for it. Called before any parser deletes, replaces
//                            or appends software items, as that query reads them.
//   ReloadLanguageTexts      default: clears the text cache, reloads the language and sets the
//                            title; the window side adds buttons, tabs and columns.
//
// Server texts that reach a path are checked first: an account ("<SR>", "<AC>"), a serial number
// ("<LOGIN>", "<UD>") and a file name ("<LF>") must each be one path segment (no separator, no
// "..", no control character); a refused one is logged and reported as the step's failure.
//
// Choices of this implementation:
// - WM_SOCKET_STATE -1 once the login has an answer (the server closed afterwards) sends nothing
//   and repeats no action; it only stops the heartbeat. A state not yet shown is still picked up
//   by the login tick.
// - A language code that names no language of the table ("<LA>", the serial's language) leaves
//   "Setup.ini" as it is instead of writing an empty language.
// - The third field of "<GET_SOFT>" is the client's version (m_strClientVersion).
// - The destructor destroys the window before it stops the socket's worker, so no handler runs
//   on a half-destroyed dialog. Texts and frames the worker posted but the window never handled
//   are dropped with the window's queue.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "app/socketclass.h"
#include "appmessages.h"
#include "controls/basedlg.h"
#include "listviewitem.h"
#include "platform/core/thread.h"

class CNetWorkVexa_UpdateDlg : public CBaseDlg {
public:
    enum { IDD = 102 };

    // Registers a plain layout for IDD when none is registered yet (the window side brings its
    // own), so the dialog can be created before that.
    explicit CNetWorkVexa_UpdateDlg(CWnd* pParent = nullptr);
    ~CNetWorkVexa_UpdateDlg() override;

    // The base's set-up, the title, the hidden 3 x 4 pixel window at (-1, -1), then
    // ConnectToServer. The window side adds its steps (fonts, buttons, drives, pages) before the
    // window is hidden.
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
    // pszPayload: the frame's payload followed by a zero byte; nLength: payload length + 1.
    void DispatchServerReply(const char* pszPayload, int nLength);
    void SaveAccountFile(const CString& strAccount, const std::string& strData);
    BOOL WriteFileData(const CString& strPath, const std::string& strData, UINT nOpenFlags);

    // --- Software-list parsers ------------------------------------------------------------------
    void ParseVersionXml(const std::string& strXml);
    void ParseXMLDataVersion(TiXmlHandle hDoc);
    // pPayload: the whole "<UPD_SOFT>" payload of nLength bytes.
    void ParseSoftItemList(const BYTE* pPayload, UINT nLength);
    static BOOL GetTagValue(const CString& strSource, const CString& strStart, const CString& strEnd,
                            CString& strValue, int& nStart, int& nEnd);
    static bool CompareItemVersion(const LISTVIEWITEM* a, const LISTVIEWITEM* b);

    // --- Hooks of the window side (see the top of this file) ------------------------------------
    virtual void ChooseSerialAndLanguage();
    virtual void RefreshSoftManagePage();
    virtual HWND GetDownloadPageWnd() const;
    virtual void PromptSoftwareUpdate();
    virtual void StopSoftItemReaders();
    virtual void ReloadLanguageTexts();

    // --- Further operations nothing in the program calls ----------------------------------------
    // Appends text to a file of the account's folder, creating both when missing.
    BOOL AppendAccountFile(const CString& strFileName, const std::string& strText);
    // Records ended by "<IT\n", fields ended by "<Su>".
    static std::vector<std::vector<std::string>> SplitRecordFields(const std::string& strText);
    void SendSerialRequest();
    void ParseUserInfoXml(const std::string& strXml);

    // --- Members of the session -----------------------------------------------------------------
    CSocketClass m_socket;
    CCriticalSection m_csReply;
    DWORD m_dwLastLoginTick;
    int m_bWelcomeAborted;
    DWORD m_dwConnectTick;
    short m_nProtocolVersion;

protected:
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
