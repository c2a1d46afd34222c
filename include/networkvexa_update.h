// CNetWorkVexa_UpdateApp: the application object, its start-up and exit, and the state that
// every window of the program shares (theApp).
//
// All members belong to the user-interface thread; the windows read and write them directly.
// Folders are kept with a trailing "/". The program folder is the executable's folder; tests
// point m_strAppPath (and the paths built from it) at a folder of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "listviewitem.h"
#include "softmanagelist.h"
#include "userlogininfo.h"
#include "controls/appskin.h"
#include "platform/core/cstring.h"
#include "platform/core/file.h"
#include "platform/core/thread.h"
#include "platform/ui/app.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgbox.h"

class CWelcomeDlg;

// m_nLoginState values (2, 7 and 8 are not used).
enum : int {
    LS_WAITING = 0,           // no answer to the login yet
    LS_CONNECT_FAILED = 1,    // no connection, or no login answer in time
    LS_ACCOUNT_ERROR = 3,     // the server refused the account
    LS_PASSWORD_ERROR = 4,    // the server refused the password
    LS_NO_FILES = 5,          // no files for the current serial number
    LS_LIST_RECEIVED = 6,     // the software list has arrived
    LS_SERIALS_RECEIVED = 9,  // the login was accepted; serial numbers and languages arrived
};

class CNetWorkVexa_UpdateApp : public CWinApp {
public:
    CNetWorkVexa_UpdateApp();
    ~CNetWorkVexa_UpdateApp() override;

    // Start-up and exit. InitInstance is the whole life of the program and returns FALSE.
    BOOL InitInstance() override;
    int ExitInstance() override;
    // Every framework message box: caption text 02/0047 "Vexa Update", owned by the main window.
    int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt) override;
    // TRUE when another copy runs (its window captioned strCaption is brought to the front).
    BOOL CheckSingleInstance(const CString& strCaption);

    // The staged client in "Update Files/" (see networkvexa_update_client.cpp).
    BOOL CheckClientUpdate();
    BOOL RunClientUpdate();
    // Step 1 of the start-up: TRUE when a staged client was started and the process is to end
    // (with exit code 0).
    BOOL StartStagedClient();

    // Remembered logons (see networkvexa_update_logon.cpp). "Update.ini" and the password files
    // are written beside their target and renamed over it, readable by the user only; an
    // "Update.ini" that held no readable list is kept as "Update.ini.<time>.bak" before it is
    // replaced. A password longer than 16 bytes is never written to a password file.
    void ReadConfigFile(const CString& strFile);
    BOOL WriteConfigFile(const CString& strFile);
    void SaveLogonInfo();
    // pOut receives 50 bytes: the encrypted block of the first 16 bytes, then zeros.
    BOOL EncryptPassword(const std::string& strPassword, char* pOut);
    // The password of a password file's bytes; empty when there are fewer than 16.
    std::string DecryptPassword(const char* pData, UINT nLength);
    // *ppBuffer: a new[] buffer of the file's bytes and a zero byte; the caller delete[]s it.
    BOOL ReadFileToBuffer(const CString& strPath, char** ppBuffer, UINT* pnLength);
    // Appends the bytes to the file opened with the flags; a file that cannot be opened or
    // written shows 02/0011 "Write to file failed " and gives FALSE.
    BOOL AppendToFile(const char* pData, UINT nLength, const CString& strPath, UINT nOpenFlags);
    // The account's password file: m_strAppPath + account + m_strPwdFileSuffix. FALSE (and an
    // empty path) when the account is not a single path segment, so no file outside the program
    // folder is ever read, written or deleted for it.
    BOOL GetPwdFilePath(const CString& strAccount, CString& strPath) const;

    // The start-up splash.
    void ShowWelcome();
    void CloseWelcome();

    // Shared helpers.
    void ShowSystemError(DWORD dwError);
    // Opens an http or https address in the browser; anything else is refused and logged.
    // TRUE, as the shell's result is not examined.
    BOOL RunProgram(const CString& strTarget);
    BOOL CheckFolderWritable(const CString& strFolder);
    void NotifyUi();

    // Members, in the order the constructor presets them.
    int m_nWndWidth;
    int m_nWndHeight;
    CString m_strAppPath;
    CString m_strMakePath;
    CString m_strScanPath;
    CString m_strFailUpdateFile;
    CString m_strPwdFileSuffix;
    CString m_strAccount;
    CString m_strPassword;
    CString m_strDownloadUrl;
    CRect m_rcWindow;
    CRect m_rcTitle;
    int m_nLayoutLeft;
    COLORREF m_clrTitle;
    CFont m_fontLarge;
    CFont m_fontSmall;
    HANDLE m_hMutex;
    int m_bClickSound;
    CAppSkin m_skin;
    std::vector<CString> m_vecSN;
    std::vector<tagUSER_LOGIN_INFO> m_vecLogonInfo;
    CString m_strConfigFileName;
    char m_szEncryptedPwd[50];
    CWelcomeDlg* m_pWelcomeDlg;
    CString m_strDownloadPath;
    CString m_strCurrentSN;
    CString m_strCardPath;
    std::vector<LISTVIEWITEM*> m_vecDownloadItems;
    CString m_strClientVersion;
    std::vector<SOFTMANAGE_LIST> m_vecSoftManage;
    CString m_strLanguage;
    int m_nLoginState;
    int m_bNewLogon;
    std::map<CString, std::vector<LISTVIEWITEM*>> m_mapSoftItems;
    std::vector<CString> m_vecLanguages;

    // --- Members and operations that nothing in the program reads or calls ---------------------
    CString m_strLanguageFolder;     // program folder + "Language/"
    CString m_strResourceFolder;     // program folder + "Resource/"
    CString m_strButtonNormalFile;   // + "Resource/Button_Normal.bmp"
    CString m_strButtonPressFile;    // + "Resource/Button_Press.bmp"
    CString m_strButtonDisableFile;  // + "Resource/Button_Disable.bmp"
    CString m_strWifiFolder;         // program folder + "WIFI/"
    CString m_strIDDownloadFile;     // program folder + "IDDownload.txt"
    CString m_strReserved1;
    CString m_strReserved2;
    CString m_strVersionInfoFile;    // "VersionInfo.xml"
    CString m_strClientPackage;      // program folder + "manager_pc.zip"
    CString m_strVersionFile;        // program folder + "Version.txt"
    CString m_strVersionSection;     // "MANVERSION"
    CString m_strVersionKey;         // "Version"
    CString m_strUpdateDetail;       // "UpdateDetail"
    CString m_strMakerWebUrl;        // the maker's web address
    std::string m_strServerAddress;  // the update server's numeric address
    CString m_strReserved3;
    CRect m_rcClientArea;  // (0, 40, 800, 480)
    CRect m_rcBottomBand;  // (0, 440, 800, 480)
    int m_nLayoutValue1;   // 110
    int m_nLayoutValue2;   // 90
    int m_nLayoutValue3;   // 55
    CFont m_fontLarge2;    // "Arial", height 25
    int m_nReservedFlag;   // 1
    int m_bItemWorkerStarted;
    int m_bPageFlag;
    CString m_strDownloadListFile;  // "Download.txt" in m_strDownloadPath
    CFile m_fileDownloadList;
    int m_nDownloadListMode;                  // 2
    std::vector<LISTVIEWITEM*> m_vecPcItems;  // "manager_pc" items of the version list, newest first

    // Appends the item's record to "Download.txt": the seven fields each followed by "<Su>",
    // then "<IT\n".
    BOOL WriteVersionToFile(const LISTVIEWITEM* pItem);
    BOOL OpenDownloadFile();
    // Rebuilds m_vecDownloadItems from the records of exactly seven fields.
    BOOL LoadDownloadList();
    static std::vector<std::string> SplitRecords(const std::string& strText, const std::string& strSeparator);
    // Every dotted address of the host, or the first one; "Please call wsastartup first." when
    // the sockets are not started.
    BOOL ResolveHostAddresses(const CString& strHost, std::vector<CString>& vecAddresses);
    CString ResolveHostAddress(const CString& strHost);
    // Encrypts and decrypts every password of a list file (lines "id,user,password") and checks
    // that each comes back; FALSE on the first mismatch.
    BOOL SelfTestPasswordCipher(const CString& strListFile);
    // Like AppendToFile, creating the file only when it does not exist yet.
    BOOL AppendToFile(const CString& strPath, const char* pData, UINT nLength);
    void EmptyHook(WPARAM wParam, LPARAM lParam);

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::string FormatConfigText() const;
    BOOL KeepUnreadableConfig(const CString& strFile);
    BOOL WritePrivateFile(const CString& strFile, const char* pData, UINT nLength);
    BOOL SavePasswordFile(const CString& strFile);
    void DeletePasswordFile(const CString& strFile);
    void RemoveStagedClient(const CString& strFolder);

    // Set when "Update.ini" held something that is not our list; the next save keeps a copy.
    BOOL m_bConfigUnreadable;
    // Set once the sockets were started by InitInstance.
    BOOL m_bSocketsStarted;
};

extern CNetWorkVexa_UpdateApp theApp;
