// The main dialog's update-server client: connection, login state machine, heartbeat, the reply
// dispatcher and the entry points of the software-list parsers.
#include "pages/networkvexa_updatedlg.h"

#include <algorithm>
#include <cstring>

#include "app/softlistparser.h"
#include "app/svrinfo.h"
#include "networkvexa_update.h"
#include "platform/core/clock.h"
#include "platform/core/filereplace.h"
#include "platform/core/filesystem.h"
#include "platform/core/lasterror.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

// The download prefix saved with the default server settings.
// How long a login may stay unanswered, and the window after ConnectToServer in which it is
// repeated, in milliseconds.
constexpr DWORD kLoginAnswerTimeout = 15000;
constexpr DWORD kLoginRepeatFrom = 10000;
constexpr DWORD kLoginRepeatUntil = 60000;

CString Text(const char* pszId, const char16_t* pszDefault)
{
    return GetStdTextOrDefault(HexToBinary(pszId), pszDefault);
}

void LogError(const CString& strText) { g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, __LINE__); }

std::string Narrow(const CString& str)
{
    std::string out;
    CStringToMultiByte(str, out);
    return out;
}

// The account and password come back as the login sent them, so they are widened the same way.
CString WidenAsSent(const std::string& str)
{
    CString out;
    AnsiToCString(str.c_str(), out);
    return out;
}

SOFTLIST_TARGET AppTarget()
{
    return SOFTLIST_TARGET{theApp.m_mapSoftItems, theApp.m_vecPcItems, theApp.m_vecSN, theApp.m_strDownloadUrl};
}

// The tag of a UTF-16 software list, whose replies are acted on together when they follow one
// another.
constexpr char kSoftListTag[] = "<UPD_SOFT>";
constexpr size_t kSoftListTagLength = sizeof(kSoftListTag) - 1;

// Whether the reply's head is the list's tag: its first ">" ends the tag.
bool IsSoftListReply(const char* pszPayload, int nLength)
{
    return pszPayload != nullptr && nLength > static_cast<int>(kSoftListTagLength) &&
        std::strncmp(pszPayload, kSoftListTag, kSoftListTagLength) == 0;
}

// The tail of "<SR>": "<AS>" account, a four-character end mark, "<PS>" password, then a "<".
void ReplaceAccountAndPassword(const std::string& strTail)
{
    if (strTail.compare(0, 4, "<AS>") != 0)
        return;
    const size_t nAccountEnd = strTail.find('<', 4);
    if (nAccountEnd == std::string::npos || nAccountEnd < 5)
        return;
    const CString strAccount = WidenAsSent(strTail.substr(4, nAccountEnd - 4));
    if (!IsPathSegment(strAccount)) {
        LogError(u"Server account \"" + strAccount + u"\" is not a folder name; account kept");
        return;
    }
    theApp.m_strAccount = strAccount;

    const size_t nPassword = nAccountEnd + 8;
    if (strTail.size() < nPassword || strTail.compare(nAccountEnd + 4, 4, "<PS>") != 0)
        return;
    const size_t nPasswordEnd = strTail.find('<', nPassword);
    if (nPasswordEnd == std::string::npos || nPasswordEnd < nPassword + 1)
        return;
    theApp.m_strPassword = WidenAsSent(strTail.substr(nPassword, nPasswordEnd - nPassword));
}

}  // namespace

// The message map and the window side are in pages/networkvexa_updatedlg.cpp.

CNetWorkVexa_UpdateDlg::CNetWorkVexa_UpdateDlg(CWnd* pParent)
    : CBaseDlg(IDD, pParent), m_dwLastLoginTick(0), m_bWelcomeAborted(0), m_dwConnectTick(0), m_nProtocolVersion(3)
{
    if (!HasDialogTemplate(IDD)) {
        CDialogTemplate tpl;
        tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        tpl.sizeClient = CSize(theApp.m_rcWindow.Width(), theApp.m_rcWindow.Height());
        RegisterDialogTemplate(IDD, tpl);
    }
    theApp.m_mapSoftItems.clear();
}

CNetWorkVexa_UpdateDlg::~CNetWorkVexa_UpdateDlg()
{
    // The socket's worker may be sending to this window: with the window gone its sends return
    // at once, so stopping the worker never runs a handler on a half-destroyed dialog.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
    m_socket.Stop();
    for (auto& entry : theApp.m_mapSoftItems) {
        std::for_each(entry.second.begin(), entry.second.end(), DeleteItem());
        entry.second.clear();
    }
    // The version list's own program packages were made by the server client as well.
    std::for_each(theApp.m_vecPcItems.begin(), theApp.m_vecPcItems.end(), DeleteItem());
    theApp.m_vecPcItems.clear();
}

// --- Session ---------------------------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::ConnectToServer()
{
    m_bWelcomeAborted = 0;
    const CString strFile = theApp.m_strAppPath + SVRINFO_FILE_NAME;
    std::string strAddress;
    std::string strHost = Narrow(SVRINFO_DEFAULT_HOST);
    int nPort = SVRINFO_DEFAULT_PORT;
    if (FileExists(strFile)) {
        CSvrInfo info(strFile);
        strAddress = Narrow(info.GetSvrIP());
        strHost = Narrow(info.GetSvrName());
        nPort = info.GetSvrPort();
        theApp.m_strDownloadUrl = info.GetWebSvrUrlPrev();
        if (theApp.m_strDownloadUrl.IsEmpty()) {
            info.Save(SVRINFO_DEFAULT_HOST, CString(), SVRINFO_DEFAULT_PORT, SVRINFO_DEFAULT_URL);
            strHost = Narrow(SVRINFO_DEFAULT_HOST);
            strAddress.clear();
            nPort = SVRINFO_DEFAULT_PORT;
            theApp.m_strDownloadUrl = SVRINFO_DEFAULT_URL;
        }
    }
    m_socket.Connect(strAddress.empty() ? strHost : strAddress, nPort, GetSafeHwnd());
    m_dwConnectTick = GetTickCount();
}

LRESULT CNetWorkVexa_UpdateDlg::OnSocketConnect(WPARAM wParam, LPARAM lParam)
{
    const bool bGivenUp = wParam == static_cast<WPARAM>(-1);
    if (bGivenUp && theApp.m_nLoginState == LS_SERIALS_RECEIVED) {
        // Logged in, but the software list will never come: after the replies before it.
        KillTimer(IDT_HEARTBEAT);
        g_NetLog.WriteLog(u"Connection to the update server lost before the software list", LOG_ERROR, __FILE__,
                          __LINE__);
        m_queReplies.push_back(PENDING_REPLY());
        NoteRepliesHeld();
        ProcessPendingReplies();
        return 0;
    }
    if (bGivenUp && theApp.m_nLoginState != LS_WAITING) {
        // The server closed the connection after it had answered: nothing to send into it, and
        // the answer's state stays as it is (a pending tick still shows it once).
        KillTimer(IDT_HEARTBEAT);
        g_NetLog.WriteLog(u"Connection to the update server closed", LOG_INFORMATION, __FILE__, __LINE__);
        return 0;
    }
    KillTimer(IDT_LOGIN_TICK);
    KillTimer(IDT_HEARTBEAT);
    SendProtocolVersion();
    ::Sleep(100);
    if (bGivenUp) {
        // Its box waits until the reply being handled, if any, is done.
        m_queReplies.push_back(PENDING_REPLY());
        NoteRepliesHeld();
        ProcessPendingReplies();
        return 0;
    }
    SendLogin();
    SetTimer(IDT_LOGIN_TICK, LOGIN_TICK_PERIOD, nullptr);
    SetTimer(IDT_HEARTBEAT, HEARTBEAT_PERIOD, nullptr);
    m_dwLastLoginTick = GetTickCount();
    return 0;
}

LRESULT CNetWorkVexa_UpdateDlg::OnSocketStatus(WPARAM wParam, LPARAM lParam)
{
    delete[] reinterpret_cast<char*>(lParam);
    return 0;
}

LRESULT CNetWorkVexa_UpdateDlg::OnWelcomeAbort(WPARAM wParam, LPARAM lParam)
{
    m_bWelcomeAborted = 1;
    m_socket.m_bAbort = 1;
    return 0;
}

void CNetWorkVexa_UpdateDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent == IDT_LOGIN_TICK) {
        // While a reply is handled (its box may be open) or waits, the state machine waits too:
        // a box of its own would open over the reply's, and the held time is no answer time.
        if (!AreRepliesHeld())
            CheckLoginState();
    } else if (nIDEvent == IDT_HEARTBEAT) {
        if (m_socket.m_bConnected) {
            static const BYTE kHeartbeat[5] = {'<', 'B', 'T', '>', 0};
            m_socket.Send(kHeartbeat, sizeof(kHeartbeat));
        } else {
            KillTimer(IDT_HEARTBEAT);
        }
    }
    CBaseDlg::OnTimer(nIDEvent);
}

void CNetWorkVexa_UpdateDlg::SendProtocolVersion()
{
    const BYTE request[8] = {'<',
                             'P',
                             'V',
                             '>',
                             static_cast<BYTE>(m_nProtocolVersion & 0xFF),
                             static_cast<BYTE>((m_nProtocolVersion >> 8) & 0xFF),
                             0,
                             0};
    m_socket.Send(request, sizeof(request));
}

void CNetWorkVexa_UpdateDlg::SendLogin()
{
    const std::string strAccount = Narrow(theApp.m_strAccount);
    const std::string strPassword = Narrow(theApp.m_strPassword);
    theApp.EncryptPassword(strPassword, theApp.m_szEncryptedPwd);
    m_socket.Send("<LG><AS>" + strAccount + "<AE><PS>" + ScramblePassword(strPassword) + "<PE>");
}

std::string CNetWorkVexa_UpdateDlg::ScramblePassword(const std::string& strPassword)
{
    const size_t n = strPassword.size();
    std::string strField(2 * n, '\0');
    for (size_t i = 0; i < n; ++i) {
        int nPad = Rand() % 254 + 1;
        int nSum = (nPad + static_cast<BYTE>(strPassword[i])) % 256;
        if (nSum == 0) {
            nSum = 1;
            nPad += 1;
        }
        strField[i] = static_cast<char>(nPad);
        strField[n + i] = static_cast<char>(nSum);
    }
    return strField;
}

void CNetWorkVexa_UpdateDlg::ShowMainWindow()
{
    theApp.CloseWelcome();
    MoveWindow(&theApp.m_rcWindow, TRUE);
    SetForegroundWindow();
    CenterWindow();
    KillTimer(IDT_LOGIN_TICK);
}

int CNetWorkVexa_UpdateDlg::CheckLoginState()
{
    // Its boxes and the chooser run modal loops: replies arriving meanwhile wait for it.
    HoldReplies();
    const int nState = RunLoginState();
    ReleaseReplies();
    return nState;
}

void CNetWorkVexa_UpdateDlg::OnConnectionLost()
{
    ActOnArrivedLists();
    if (theApp.m_nLoginState != LS_WAITING && theApp.m_nLoginState != LS_SERIALS_RECEIVED)
        return;
    theApp.m_nLoginState = LS_CONNECT_FAILED;
    CheckLoginState();
}

int CNetWorkVexa_UpdateDlg::RunLoginState()
{
    const CString strCaption = Text("FF0100000007", u"Error");
    if (m_bWelcomeAborted)
        ShowMainWindow();

    if (theApp.m_nLoginState == LS_WAITING && GetTickCount() - m_dwLastLoginTick >= kLoginAnswerTimeout) {
        const DWORD dwSinceConnect = GetTickCount() - m_dwConnectTick;
        if (dwSinceConnect > kLoginRepeatFrom && dwSinceConnect < kLoginRepeatUntil) {
            KillTimer(IDT_LOGIN_TICK);
            OnSocketConnect(0, 0);
        } else {
            m_dwLastLoginTick = GetTickCount();
            theApp.m_nLoginState = LS_CONNECT_FAILED;
        }
    }

    if (theApp.m_nLoginState != LS_WAITING) {
        ShowMainWindow();
        // The panel behind the box or the chooser says what the state is.
        RefreshStatusPanel();
        switch (theApp.m_nLoginState) {
            case LS_CONNECT_FAILED:
                MessageBox(Text("FF020000000B",
                                u"Unable to connect the server, please kindly check your internet connection."),
                           strCaption, MB_ICONERROR);
                break;
            case LS_ACCOUNT_ERROR:
                MessageBox(Text("FF020000000C", u"Account name or password error."), strCaption, MB_ICONERROR);
                break;
            case LS_PASSWORD_ERROR: {
                MessageBox(Text("FF020000000C", u"Account name or password error."), strCaption, MB_ICONERROR);
                CString strPwdFile;
                if (theApp.GetPwdFilePath(theApp.m_strAccount, strPwdFile) && FileExists(strPwdFile))
                    DeleteFile(strPwdFile);
                break;
            }
            case LS_NO_FILES:
                MessageBox(Text("FF020000000F", u"No files available for the current S/N."), strCaption, MB_OK);
                break;
            case LS_LIST_RECEIVED:
                m_bListArrived = false;
                OnListReceived();
                break;
            case LS_SERIALS_RECEIVED: OnSerialsReceived(); break;
            default: break;
        }
    }
    return theApp.m_nLoginState;
}

void CNetWorkVexa_UpdateDlg::OnListReceived()
{
    RefreshSoftManagePage();
    ::SendMessage(GetDownloadPageWnd(), WM_REFRESH_SOFTLIST, 0, 0);
    PromptSoftwareUpdate();
}

void CNetWorkVexa_UpdateDlg::OnSerialsReceived()
{
    if (theApp.m_vecSN.empty())
        return;
    if (theApp.m_vecSN.size() == 1 && !theApp.m_vecLanguages.empty() && theApp.m_vecLanguages[0].Find(u',') < 0) {
        theApp.m_strCurrentSN = theApp.m_vecSN[0];
        theApp.m_strLanguage = theApp.m_vecLanguages[0];
    } else {
        ChooseSerialAndLanguage();
    }
    SetWindowText(MakeTitle());
    g_NetLog.WriteLog(theApp.m_strCurrentSN, LOG_INFORMATION, __FILE__, __LINE__);
    if (GetLanguageCode() != theApp.m_strLanguage)
        SwitchLanguage(CStringToString(theApp.m_strLanguage));
    SendSoftListRequest();
}

CString CNetWorkVexa_UpdateDlg::MakeTitle() const
{
    return Text("FF0200000047", u"Vexa RI Zedu") + u" " + theApp.m_strClientVersion + u"  (S/N:" +
        theApp.m_strCurrentSN + u")";
}

void CNetWorkVexa_UpdateDlg::SendSoftListRequest()
{
    // The third field carries the client's version; the server may use it or not.
    m_socket.Send("<GET_SOFT>" + CStringToString(theApp.m_strCurrentSN) + "|" + CStringToString(theApp.m_strLanguage) +
                  "|" + CStringToString(theApp.m_strClientVersion));
}

void CNetWorkVexa_UpdateDlg::SwitchLanguage(const std::string& strCode)
{
    const CString strName = LanguageCodeToNameA(strCode);
    if (strName.IsEmpty()) {
        LogError(u"Language code \"" + StringToCString(strCode) + u"\" is not known; language kept");
        return;
    }
    // A settings file that cannot be written (or is a link, never written through) keeps the
    // language the texts are reloaded in.
    if (!WriteIniValue(u"Setup", u"Language", strName, GetAppDir() + u"Setup.ini"))
        LogError(u"\"Setup.ini\" not written; the language stays instead of \"" + strName + u"\"");
    ReloadLanguageTexts();
}

// The hooks of the window side are in pages/networkvexa_updatedlg.cpp.

// --- Reply dispatcher ----------------------------------------------------------------------------

LRESULT CNetWorkVexa_UpdateDlg::OnSocketData(WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0)
        return 1;
    PENDING_REPLY reply;
    reply.pBlock.reset(reinterpret_cast<char*>(lParam));
    reply.nLength = static_cast<int>(wParam);
    m_queReplies.push_back(std::move(reply));
    NoteRepliesHeld();
    ProcessPendingReplies();
    return 1;
}

LRESULT CNetWorkVexa_UpdateDlg::OnNextServerReply(WPARAM wParam, LPARAM lParam)
{
    m_bNextReplyPosted = false;
    m_bReplyTurnTaken = false;
    ProcessPendingReplies();
    return 0;
}

void CNetWorkVexa_UpdateDlg::ProcessPendingReplies()
{
    if (m_nReplyHold > 0 || m_queReplies.empty())
        return;
    // A burst of replies is worked off one per turn, so paints and input get their turns between.
    if (m_bReplyTurnTaken) {
        PostNextReply();
        return;
    }
    HandleOneReply();
}

void CNetWorkVexa_UpdateDlg::HandleOneReply()
{
    const HWND hWnd = m_hWnd;
    PENDING_REPLY reply = std::move(m_queReplies.front());
    m_queReplies.pop_front();
    m_bReplyTurnTaken = true;
    HoldReplies();
    if (!reply.pBlock) {
        OnConnectionLost();
    } else {
        DispatchServerReply(reply.pBlock.get(), reply.nLength);
        reply.pBlock.reset();
        m_socket.FrameHandled(static_cast<UINT>(reply.nLength));
    }
    --m_nReplyHold;
    NoteRepliesHeld();
    if (::IsWindow(hWnd))
        PostNextReply();
}

void CNetWorkVexa_UpdateDlg::PostNextReply()
{
    if (!m_bNextReplyPosted && PostMessage(WM_NEXT_SERVER_REPLY, 0, 0))
        m_bNextReplyPosted = true;
}

void CNetWorkVexa_UpdateDlg::PostListArrived()
{
    if (!m_bListArrivedPosted && PostMessage(WM_SOFTLIST_ARRIVED, 0, 0))
        m_bListArrivedPosted = true;
}

LRESULT CNetWorkVexa_UpdateDlg::OnSoftListArrived(WPARAM wParam, LPARAM lParam)
{
    m_bListArrivedPosted = false;
    // A reply waiting behind the lists acts on them before it is handled (a further list posts
    // this again).
    if (!AreRepliesHeld())
        ActOnArrivedLists();
    return 0;
}

void CNetWorkVexa_UpdateDlg::ActOnArrivedLists()
{
    if (!m_bListArrived)
        return;
    m_bListArrived = false;
    CheckLoginState();
}

void CNetWorkVexa_UpdateDlg::HoldReplies()
{
    ++m_nReplyHold;
    NoteRepliesHeld();
}

void CNetWorkVexa_UpdateDlg::ReleaseReplies()
{
    --m_nReplyHold;
    NoteRepliesHeld();
    if (m_nReplyHold == 0)
        ProcessPendingReplies();
}

namespace {

// A time mark moved on by the time replies were held; a mark made while they were held moves to
// the end of the hold.
DWORD AfterHeldTime(DWORD dwMark, DWORD dwNow, DWORD dwHeld)
{
    return dwNow - dwMark >= dwHeld ? dwMark + dwHeld : dwNow;
}

}  // namespace

void CNetWorkVexa_UpdateDlg::NoteRepliesHeld()
{
    const bool bHeld = AreRepliesHeld() != FALSE;
    if (bHeld == m_bRepliesHeld)
        return;
    m_bRepliesHeld = bHeld;
    const DWORD dwNow = GetTickCount();
    if (bHeld) {
        m_dwRepliesHeldSince = dwNow;
        return;
    }
    // A login answer that waited behind a box is no late answer.
    const DWORD dwHeld = dwNow - m_dwRepliesHeldSince;
    m_dwLastLoginTick = AfterHeldTime(m_dwLastLoginTick, dwNow, dwHeld);
    m_dwConnectTick = AfterHeldTime(m_dwConnectTick, dwNow, dwHeld);
}

void CNetWorkVexa_UpdateDlg::DispatchServerReply(const char* pszPayload, int nLength)
{
    CSingleLock lock(&m_csReply, TRUE);
    // The lists before this reply are acted on in the state they left, before this reply (even
    // one that is ignored) sets its own; only lists that follow one another share one action.
    if (!IsSoftListReply(pszPayload, nLength))
        ActOnArrivedLists();
    if (pszPayload == nullptr || nLength < 1)
        return;
    const std::string strText(pszPayload, strnlen(pszPayload, static_cast<size_t>(nLength)));
    if (strText.size() < 4)
        return;

    const size_t nHeadEnd = strText.find('>');
    const std::string strHead = nHeadEnd == std::string::npos ? std::string() : strText.substr(0, nHeadEnd + 1);
    const std::string strTail = nHeadEnd == std::string::npos ? strText : strText.substr(nHeadEnd + 1);

    if (strHead == "<LOGIN>") {
        if (strTail.empty() || strTail[0] != '1')
            return;
        theApp.m_vecSN.clear();
        theApp.m_vecLanguages.clear();
        const std::string strItems = strTail.size() > 2 ? strTail.substr(2) : std::string();
        size_t nStart = 0;
        for (;;) {
            const size_t nBar = strItems.find('|', nStart);
            const CString strItem =
                StringToCString(strItems.substr(nStart, nBar == std::string::npos ? std::string::npos : nBar - nStart));
            const CString strSerial = strItem.Left(12);
            const CString strLanguages = strItem.GetLength() > 13 ? strItem.Mid(13) : CString();
            if (!strSerial.IsEmpty() && !IsPathSegment(strSerial)) {
                LogError(u"Server serial number \"" + strSerial + u"\" is not a folder name; skipped");
            } else {
                theApp.m_vecSN.push_back(strSerial);
                theApp.m_vecLanguages.push_back(strLanguages);
            }
            if (nBar == std::string::npos)
                break;
            nStart = nBar + 1;
        }
        theApp.m_nLoginState = LS_SERIALS_RECEIVED;
        CheckLoginState();
    } else if (strHead == "<UD>") {
        ParseVersionXml(strTail);
        if (!theApp.m_vecSN.empty())
            theApp.m_strCurrentSN = theApp.m_vecSN[0];
        if (theApp.m_nLoginState == LS_WAITING) {
            theApp.m_nLoginState = LS_LIST_RECEIVED;
            ::SendMessage(GetDownloadPageWnd(), WM_REFRESH_SOFTLIST, 0, 0);
        }
        CheckLoginState();
    } else if (strHead == "<LF>") {
        SaveAccountFile(theApp.m_strAccount, strTail);
    } else if (strHead == "<AW>") {
        theApp.m_nLoginState = LS_ACCOUNT_ERROR;
    } else if (strHead == "<PW>") {
        theApp.m_nLoginState = LS_PASSWORD_ERROR;
    } else if (strHead == "<MP>") {
        theApp.m_nLoginState = LS_WAITING;
    } else if (strHead == "<SR>") {
        ReplaceAccountAndPassword(strTail);
    } else if (strHead == "<AC>") {
        const CString strAccount = WidenAsSent(strTail);
        if (IsPathSegment(strAccount))
            theApp.m_strAccount = strAccount;
        else
            LogError(u"Server account \"" + strAccount + u"\" is not a folder name; account kept");
    } else if (strHead == "<LA>") {
        if (GetLanguageCode() != StringToCString(strTail))
            SwitchLanguage(strTail);
    } else if (strHead == kSoftListTag) {
        ParseSoftItemList(reinterpret_cast<const BYTE*>(pszPayload), static_cast<UINT>(nLength - 1));
        theApp.m_nLoginState = LS_LIST_RECEIVED;
        // Further lists may be waiting behind this one: the state is acted on once for them all,
        // after the last of them (WM_SOFTLIST_ARRIVED) or before the next other reply.
        m_bListArrived = true;
        PostListArrived();
    } else if (strHead == "<CHKPWD_REQ>") {
        const std::string strAccount = Narrow(theApp.m_strAccount);
        const std::string strPassword = Narrow(theApp.m_strPassword);
        m_socket.Send("<LG><AS>" + strAccount + "<AE><PS>" + ScramblePassword(strPassword) + strTail + "<PE>");
    } else if (strHead == "<SHOW_MSG>") {
        AfxMessageBox(StringToCString(strTail), MB_OK);
    }
}

void CNetWorkVexa_UpdateDlg::SaveAccountFile(const CString& strAccount, const std::string& strData)
{
    if (!IsPathSegment(strAccount)) {
        LogError(u"Account \"" + strAccount + u"\" is not a folder name; no account file written");
        AfxMessageBox(Text("FF0200000015", u"Failed to create directory"), MB_OK);
        return;
    }
    const CString strFolder = theApp.m_strAppPath + strAccount + u"/";
    if (IsSymbolicLink(strFolder)) {
        LogError(u"Account folder is a link; no account file written: " + strFolder);
        AfxMessageBox(Text("FF0200000015", u"Failed to create directory"), MB_OK);
        return;
    }
    if (!FileExists(strFolder) && !CreateDirectory(strFolder)) {
        AfxMessageBox(Text("FF0200000015", u"Failed to create directory"), MB_OK);
        return;
    }
    std::string strName;
    const size_t nBegin = strData.find("<FB>");
    if (nBegin != std::string::npos) {
        const size_t nEnd = strData.find("<FE>", nBegin + 4);
        if (nEnd == std::string::npos)
            return;
        strName = strData.substr(nBegin + 4, nEnd - nBegin - 4);
    }
    const CString strFileName = StringToCString(strName);
    if (!IsPathSegment(strFileName)) {
        // An empty name would open the folder itself; any other bad name would leave it.
        if (!strFileName.IsEmpty())
            LogError(u"Server file name \"" + strFileName + u"\" is not a file name; not written");
        AfxMessageBox(Text("FF0200000011", u"Can't open file for write "), MB_OK);
        return;
    }
    WriteFileData(strFolder + strFileName, strData, CFile::modeCreate | CFile::modeWrite);
}

BOOL CNetWorkVexa_UpdateDlg::WriteFileData(const CString& strPath, const std::string& strData, UINT nOpenFlags)
{
    // Nothing is written through a link: a whole new file replaces the name, an append refuses.
    if ((nOpenFlags & CFile::modeCreate) && !(nOpenFlags & CFile::modeNoTruncate)) {
        if (ReplaceFileSafely(strPath, strData.data(), strData.size(), REPLACE_SHARED))
            return TRUE;
        LogError(u"Account file not written: " + strPath + u": " + GetSystemErrorText(GetLastError()));
        AfxMessageBox(Text("FF0200000011", u"Can't open file for write "), MB_OK);
        return FALSE;
    }
    if (IsSymbolicLink(strPath)) {
        LogError(u"Account file is a link, not written: " + strPath);
        AfxMessageBox(Text("FF0200000011", u"Can't open file for write "), MB_OK);
        return FALSE;
    }
    CFile file;
    if (!file.Open(strPath, nOpenFlags)) {
        AfxMessageBox(Text("FF0200000011", u"Can't open file for write "), MB_OK);
        return FALSE;
    }
    try {
        if (file.GetLength() > 0)
            file.SeekToEnd();
        file.Write(strData.data(), static_cast<UINT>(strData.size()));
        file.Close();
    } catch (CFileException* e) {
        LogError(u"Account file not written: " + e->GetErrorMessage());
        e->Delete();
        file.Abort();
    }
    return TRUE;
}

// --- Software-list parsers ----------------------------------------------------------------------

void CNetWorkVexa_UpdateDlg::ParseVersionXml(const std::string& strXml)
{
    TiXmlDocument doc;
    ParseVersionDocument(strXml, doc);
    CSingleLock lock(&m_csReply, TRUE);
    ParseXMLDataVersion(TiXmlHandle(&doc));
}

void CNetWorkVexa_UpdateDlg::ParseXMLDataVersion(TiXmlHandle hDoc)
{
    StopSoftItemReaders();
    SOFTLIST_TARGET target = AppTarget();
    ParseVersionList(hDoc, target);
}

void CNetWorkVexa_UpdateDlg::ParseSoftItemList(const BYTE* pPayload, UINT nLength)
{
    StopSoftItemReaders();
    SOFTLIST_TARGET target = AppTarget();
    ParseSoftItems(pPayload, nLength, theApp.m_strCurrentSN, target);
}

BOOL CNetWorkVexa_UpdateDlg::GetTagValue(const CString& strSource, const CString& strStart, const CString& strEnd,
                                         CString& strValue, int& nStart, int& nEnd)
{
    return ::GetTagValue(strSource, strStart, strEnd, strValue, nStart, nEnd);
}

bool CNetWorkVexa_UpdateDlg::CompareItemVersion(const LISTVIEWITEM* a, const LISTVIEWITEM* b)
{
    return ::CompareItemVersion(a, b);
}

// --- Further operations --------------------------------------------------------------------------

BOOL CNetWorkVexa_UpdateDlg::AppendAccountFile(const CString& strFileName, const std::string& strText)
{
    if (!IsPathSegment(theApp.m_strAccount) || !IsPathSegment(strFileName))
        return FALSE;
    const CString strFolder = theApp.m_strAppPath + theApp.m_strAccount + u"/";
    if (!FileExists(strFolder) && !CreateDirectory(strFolder))
        return FALSE;
    return WriteFileData(strFolder + strFileName, strText,
                         CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
}

std::vector<std::vector<std::string>> CNetWorkVexa_UpdateDlg::SplitRecordFields(const std::string& strText)
{
    std::vector<std::vector<std::string>> records;
    size_t nRecord = 0;
    for (;;) {
        const size_t nRecordEnd = strText.find("<IT\n", nRecord);
        if (nRecordEnd == std::string::npos)
            break;
        const std::string strRecord = strText.substr(nRecord, nRecordEnd - nRecord);
        std::vector<std::string> fields;
        size_t nField = 0;
        for (;;) {
            const size_t nFieldEnd = strRecord.find("<Su>", nField);
            if (nFieldEnd == std::string::npos)
                break;
            fields.push_back(strRecord.substr(nField, nFieldEnd - nField));
            nField = nFieldEnd + 4;
        }
        records.push_back(fields);
        nRecord = nRecordEnd + 4;
    }
    return records;
}

void CNetWorkVexa_UpdateDlg::SendSerialRequest()
{
    std::string strRequest = "<SN><SS>" + CStringToString(theApp.m_strCurrentSN) + "<SE>";
    strRequest += '\0';
    m_socket.Send(strRequest);
}

void CNetWorkVexa_UpdateDlg::ParseUserInfoXml(const std::string& strXml)
{
    TiXmlDocument doc;
    ParseVersionDocument(strXml, doc);
    TiXmlElement* pRoot = doc.RootElement();
    if (pRoot == nullptr)
        return;
    TiXmlElement* pUserInfo = pRoot->FirstChildElement("UserInfo");
    if (pUserInfo == nullptr)
        return;
    for (TiXmlElement* pSerial = pUserInfo->FirstChildElement("SerialInfo"); pSerial != nullptr;
         pSerial = pSerial->NextSiblingElement("SerialInfo")) {
        const TiXmlElement* pUser = pSerial->FirstChildElement("UserName");
        const TiXmlElement* pNumber = pSerial->FirstChildElement("Serial");
        if (pUser == nullptr || pNumber == nullptr || pUser->GetText() == nullptr || pNumber->GetText() == nullptr)
            continue;
        if (StringToCString(pUser->GetText()) == theApp.m_strAccount)
            theApp.m_vecSN.push_back(StringToCString(pNumber->GetText()));
    }
}
