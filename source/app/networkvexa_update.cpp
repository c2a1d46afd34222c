// The application object: its members and defaults, start-up and exit, and the shared helpers.
#include "networkvexa_update.h"

#include <algorithm>
#include <cstring>

#include "app/logindlg.h"
#include "app/svrinfo.h"
#include "app/welcomedlg.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/core/process.h"
#include "pages/networkvexa_updatedlg.h"
#include "platform/net/socket.h"
#include "platform/ui/xprocess.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

// Until an address comes from "SvrInfo.txt" or the server.
const char16_t kMakerWebUrl[] = u"http://localhost/";
const char kServerAddress[] = "127.0.0.1";
constexpr WORD kSocketVersion = 0x0202;  // 2.2

void Log(const CString& strText, int nLevel, int nLine) { g_NetLog.WriteLog(strText, nLevel, __FILE__, nLine); }

// The log writer's failure reaches the user as a framework message box (OK button).
void ShowLogReport(const CString& strText) { AfxMessageBox(strText, MB_OK); }

void LogCrossProcessRefusal(const CString& strText) { Log(strText, LOG_ERROR, __LINE__); }

// The reports of the log writer and of the window layer's cross-process requests reach the user
// and the log while the start-up and its windows run; outside that span no window answers a
// worker's box (and the log may be gone), so they go to standard error.
class CReportScope {
public:
    CReportScope()
    {
        SetLogReportProc(ShowLogReport);
        SetCrossProcessReportProc(LogCrossProcessRefusal);
    }
    ~CReportScope()
    {
        SetCrossProcessReportProc(nullptr);
        SetLogReportProc(nullptr);
    }
};

// Set once the start-up runs: a program that refused to start (no display) writes no log.
bool s_bStarted = false;

void MakeArialFont(CFont& font, int nHeight)
{
    if (font.GetSafeHandle())
        font.DeleteObject();
    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = nHeight;
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    font.CreateFontIndirect(&lf);
}

}  // namespace

BEGIN_MESSAGE_MAP(CNetWorkVexa_UpdateApp, CWinApp)
END_MESSAGE_MAP()

CNetWorkVexa_UpdateApp::CNetWorkVexa_UpdateApp()
    : CWinApp(nullptr), m_nWndWidth(800), m_nWndHeight(480), m_strAppPath(GetAppDir()),
      m_strMakePath(GetAppDir() + u"Make/"), m_strScanPath(GetAppDir()), m_strFailUpdateFile(u"FailUpdate.txt"),
      m_strPwdFileSuffix(u"_Update.pwd"), m_strDownloadUrl(SVRINFO_DEFAULT_URL), m_nLayoutLeft(0),
      m_clrTitle(RGB(0, 61, 107)), m_hMutex(nullptr), m_bClickSound(1),
      m_strConfigFileName(GetAppDir() + u"Update.ini"), m_pWelcomeDlg(nullptr), m_strDownloadPath(GetAppDir()),
      m_nLoginState(LS_WAITING), m_bNewLogon(0), m_strLanguageFolder(GetAppDir() + u"Language/"),
      m_strResourceFolder(GetAppDir() + u"Resource/"),
      m_strButtonNormalFile(GetAppDir() + u"Resource/Button_Normal.bmp"),
      m_strButtonPressFile(GetAppDir() + u"Resource/Button_Press.bmp"),
      m_strButtonDisableFile(GetAppDir() + u"Resource/Button_Disable.bmp"), m_strWifiFolder(GetAppDir() + u"WIFI/"),
      m_strIDDownloadFile(GetAppDir() + u"IDDownload.txt"), m_strVersionInfoFile(u"VersionInfo.xml"),
      m_strClientPackage(GetAppDir() + u"manager_pc.zip"), m_strVersionFile(GetAppDir() + u"Version.txt"),
      m_strVersionSection(u"MANVERSION"), m_strVersionKey(u"Version"), m_strUpdateDetail(u"UpdateDetail"),
      m_strMakerWebUrl(kMakerWebUrl), m_strServerAddress(kServerAddress), m_nLayoutValue1(110), m_nLayoutValue2(90),
      m_nLayoutValue3(55), m_nReservedFlag(1), m_bItemWorkerStarted(0), m_bPageFlag(0),
      m_strDownloadListFile(u"Download.txt"), m_nDownloadListMode(2), m_bConfigUnreadable(FALSE),
      m_bSocketsStarted(FALSE)
{
    m_rcWindow = CRect(0, 0, m_nWndWidth, m_nWndHeight);
    m_rcTitle = CRect(0, 0, m_nWndWidth, 40);
    m_rcClientArea = CRect(0, 40, m_nWndWidth, m_nWndHeight);
    m_rcBottomBand = CRect(0, 440, m_nWndWidth, m_nWndHeight);
    std::memset(m_szEncryptedPwd, 0, sizeof m_szEncryptedPwd);
    MakeArialFont(m_fontLarge, 25);
    MakeArialFont(m_fontSmall, 17);
    MakeArialFont(m_fontLarge2, 25);
    m_vecDownloadItems.clear();
    m_vecSN.clear();
    m_vecLogonInfo.clear();

    m_strClientVersion = u"V4.00";
    const CString strVersion = ReadIniValue(u"MANVERSION", u"Version", CString(), GetAppDir() + u"Version.txt");
    if (!strVersion.IsEmpty())
        m_strClientVersion = strVersion;
}

CNetWorkVexa_UpdateApp::~CNetWorkVexa_UpdateApp()
{
    std::for_each(m_vecDownloadItems.begin(), m_vecDownloadItems.end(), DeleteItem());
    m_vecDownloadItems.clear();
    ClearTextCache();
    // No window is left: the waits of the objects destroyed after this one (the log waits for
    // its writer) must not dispatch messages into the finished window layer.
    SetWaitDispatcher(nullptr);
    // The log outlives the application object; this is the last record of a run.
    if (s_bStarted)
        Log(u"Application object destroyed", LOG_INFORMATION, __LINE__);
}

void CNetWorkVexa_UpdateApp::ShowSystemError(DWORD dwError)
{
    CString strText;
    strText.Format(u"failed with error %d: %s", dwError, GetSystemErrorText(dwError));
    AfxMessageBox(strText, MB_OK);
}

BOOL CNetWorkVexa_UpdateApp::RunProgram(const CString& strTarget)
{
    // The address comes from the server: only a web address reaches the browser.
    if (!IsWebAddress(strTarget))
        Log(u"Not a web address, not opened: " + strTarget, LOG_ERROR, __LINE__);
    else if (!ShellOpen(strTarget))
        Log(u"Web address cannot be opened: " + strTarget, LOG_ERROR, __LINE__);
    return TRUE;
}

BOOL CNetWorkVexa_UpdateApp::CheckFolderWritable(const CString& strFolder)
{
    // A folder reached through a link keeps its attributes: they belong to whatever it points to.
    if (!IsSymbolicLink(strFolder))
        MakeFileWritable(strFolder);
    // The probe is a file of its own, never one that may already be there (a link planted as
    // "test_temp.txt" would have its target truncated), and only it is removed again.
    if (!ProbeFolderWritable(strFolder, u"test_temp.txt")) {
        Log(u"Folder is not writable: " + strFolder + u": " + GetSystemErrorText(GetLastError()), LOG_ERROR, __LINE__);
        AfxMessageBox(GetStdTextOrDefault(HexToBinary("FF0200000006"),
                                          u"Update failed. Make sure your SD card is not full or write-protected?"),
                      MB_OK);
        return FALSE;
    }
    return TRUE;
}

void CNetWorkVexa_UpdateApp::NotifyUi() {}

void CNetWorkVexa_UpdateApp::EmptyHook(WPARAM, LPARAM) {}

BOOL CNetWorkVexa_UpdateApp::InitInstance()
{
    s_bStarted = true;
    const CReportScope reports;
    // A newer client staged by an earlier run replaces this one before anything else happens.
    if (StartStagedClient())
        return FALSE;
    if (CheckSingleInstance(u"Dovura2010"))
        return FALSE;
    WSADATA wsaData;
    if (WSAStartup(kSocketVersion, &wsaData) != 0) {
        AfxMessageBox(u"Socket Initialize failed.", MB_OK);
        return FALSE;
    }
    m_bSocketsStarted = TRUE;
    ReadConfigFile(m_strConfigFileName);
    // The login dialog lives until the end: its link socket's worker stops with it.
    CLoginDlg dlgLogin;
    if (dlgLogin.DoModal() != IDOK)
        return FALSE;
    m_strAccount = dlgLogin.GetAccount();
    m_strPassword = dlgLogin.GetPassword();
    ShowWelcome();
    {
        // The whole exchange with the update server runs inside this modal loop.
        CNetWorkVexa_UpdateDlg dlgMain;
        m_pMainWnd = &dlgMain;
        dlgMain.DoModal();
        m_pMainWnd = nullptr;
        SaveLogonInfo();
        // Normally the server client closed it; a splash must not outlive its main window.
        CloseWelcome();
    }
    return FALSE;
}

int CNetWorkVexa_UpdateApp::ExitInstance()
{
    // What InitInstance started ends here, as WinSock pairs its start and clean-up.
    if (m_bSocketsStarted) {
        WSACleanup();
        m_bSocketsStarted = FALSE;
    }
    return CWinApp::ExitInstance();
}

int CNetWorkVexa_UpdateApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT)
{
    const CString strCaption = GetStdTextOrDefault(HexToBinary("FF0200000047"), u"Vexa Update");
    const HWND hWndOwner = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    return ::MessageBox(hWndOwner, lpszPrompt, strCaption, nType);
}

BOOL CNetWorkVexa_UpdateApp::CheckSingleInstance(const CString& strCaption)
{
    m_hMutex = CreateMutex(nullptr, TRUE, u"Fetchbay");
    if (m_hMutex == nullptr) {
        // Without the lock a second copy would run unnoticed beside this one.
        const CString strText =
            GetStdTextOrDefault(HexToBinary("FF020000005D"),
                                u"The program cannot make sure that only one copy of it runs: it has no private "
                                u"runtime folder. Set VEXA_RUNTIME_DIR to a folder that only you can write to.");
        Log(strText, LOG_ERROR, __LINE__);
        AfxMessageBox(strText, MB_OK);
        return TRUE;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return FALSE;
    Log(u"Another copy of the program is running; this one ends", LOG_INFORMATION, __LINE__);
    const HWND hWnd = FindWindow(nullptr, strCaption);
    if (hWnd == nullptr)
        return TRUE;
    const HWND hPopup = GetLastActivePopup(hWnd);
    if (IsIconic(hWnd))
        ShowWindow(hWnd, SW_RESTORE);
    SetForegroundWindow(hPopup ? hPopup : hWnd);
    return TRUE;
}

void CNetWorkVexa_UpdateApp::ShowWelcome()
{
    CloseWelcome();
    m_pWelcomeDlg = new CWelcomeDlg(m_pMainWnd);
    if (!m_pWelcomeDlg->Create(CWelcomeDlg::IDD, nullptr)) {
        Log(u"The start-up splash cannot be created", LOG_ERROR, __LINE__);
        delete m_pWelcomeDlg;
        m_pWelcomeDlg = nullptr;
        return;
    }
    m_pWelcomeDlg->ShowWindow(SW_SHOW);
    m_pWelcomeDlg->CenterWindow();
    m_pWelcomeDlg->SetForegroundWindow();
    m_pWelcomeDlg->UpdateWindow();
}

void CNetWorkVexa_UpdateApp::CloseWelcome()
{
    if (m_pWelcomeDlg == nullptr)
        return;
    // Cleared first: destroying the window may run code that asks for the splash again.
    CWelcomeDlg* pWelcome = m_pWelcomeDlg;
    m_pWelcomeDlg = nullptr;
    pWelcome->DestroyWindow();
    delete pWelcome;
}
