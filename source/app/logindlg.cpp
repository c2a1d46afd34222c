// The login dialog: remembered accounts, the password box and the "Forget Password ?" link.
#include "app/logindlg.h"

#include <cstring>
#include <string>

#include "app/svrinfo.h"
#include "appmessages.h"
#include "controls/safedc.h"
#include "networkvexa_update.h"
#include "platform/core/filesystem.h"
#include "platform/ui/dc.h"
#include "platform/ui/msgbox.h"
#include "services/codepage.h"
#include "services/netlog.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

// m_rcDialog takes this width and height; LayoutControls centres the window by them, while the
// window's own height is kWindowHeight.
constexpr int kDialogWidth = 350;
constexpr int kDialogHeight = 256;
constexpr int kWindowHeight = 312;
constexpr COLORREF kBackColor = 0x00E3DFE0;
constexpr COLORREF kLinkHoverColor = 0x00FF0000;
constexpr COLORREF kLinkColor = 0x00000000;
// Bitmap resource that OnPaint draws over the whole client area.
constexpr UINT kBackgroundBitmap = 180;
// Mapped to OnNothing together with the remember box's click.
constexpr UINT kUnusedCommand = 1015;

// The id is given as hex digits and turned into bytes before the lookup; the default is returned
// when the text library has no entry.
CString Text(const char* pszId, const char16_t* pszDefault)
{
    return GetStdTextOrDefault(HexToBinary(pszId), pszDefault);
}

void LogError(const CString& strText, int nLine) { g_NetLog.WriteLog(strText, LOG_ERROR, __FILE__, nLine); }

// Used for the password before it is encrypted and for the server addresses. OnSelchangeAccount
// reads stored passwords back with AnsiToCString so the two conversions match.
std::string NarrowAnsi(const CString& str)
{
    std::string out;
    CStringToMultiByte(str, out);
    return out;
}

// Copies six characters so that "Arial" keeps its terminating zero; the buffer is cleared first.
void SetArialFace(LOGFONT& lf)
{
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
}

}  // namespace

IMPLEMENT_DYNAMIC(CLoginDlg, CDialog)

BEGIN_MESSAGE_MAP(CLoginDlg, CDialog)
    ON_BN_CLICKED(IDC_LOGIN, OnLogin)
    ON_CBN_SELCHANGE(IDC_ACCOUNT, OnSelchangeAccount)
    ON_BN_CLICKED(IDC_AUTOLOGIN, OnAutoLoginClicked)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_CLOSE()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(WM_SOCKET_STATE, OnServerConnect)
    ON_MESSAGE(WM_SOCKET_DATA, OnServerReply)
    ON_MESSAGE(WM_SOCKET_STATUS, OnServerStatus)
    ON_WM_TIMER()
    ON_COMMAND(kUnusedCommand, OnNothing)
    ON_BN_CLICKED(IDC_REMEMBER, OnNothing)
END_MESSAGE_MAP()

CLoginDlg::CLoginDlg(CWnd* pParent)
    : CDialog(IDD, pParent), m_rcDialog(0, 0, kDialogWidth, kDialogHeight), m_bForgetHover(0),
      m_rcForgetLink(106, 161, 106, 180), m_bForgetPending(0)
{
    // The built-in template is registered only when none exists for IDD, so a template already
    // present wins. Its control positions are the ones LayoutControls moves the controls to.
    if (!HasDialogTemplate(IDD)) {
        CDialogTemplate tpl;
        tpl.strCaption = u"Dovura2010";
        tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
        tpl.sizeClient = CSize(344, 280);
        tpl.Control(WC_COMBOBOX, u"", IDC_ACCOUNT, 107, 97, 205, 223, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP);
        tpl.EditText(IDC_PASSWORD, 107, 132, 205, 23, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
        tpl.CheckBox(u"Rember PassWord", IDC_REMEMBER, 107, 189, 193, 23);
        tpl.CheckBox(u"Auto Login", IDC_AUTOLOGIN, 107, 215, 193, 23);
        tpl.PushButton(u"Login", IDC_LOGIN, 260, 242, 73, 27);
        RegisterDialogTemplate(IDD, tpl);
    }
}

CLoginDlg::~CLoginDlg()
{
    // The link's worker may still be sending to this window: with the window gone its sends
    // return at once.
    if (GetSafeHwnd() != nullptr)
        DestroyWindow();
    m_socket.Stop();
}

void CLoginDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LOGIN, m_btnLogin);
    DDX_Control(pDX, IDC_ACCOUNT, m_cmbAccount);
    DDX_Control(pDX, IDC_PASSWORD, m_editPassword);
}

// Enter runs OnLogin wherever the focus is, including the account box, and the key is consumed, so
// the dialog's default-button handling never sees it.
BOOL CLoginDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        OnLogin();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

// Empty accounts and repeated ones are skipped, so the first entry with a given account is the one
// shown. Each combo item's data is its index in m_vecLogonInfo, which OnSelchangeAccount uses to
// find the entry. The selection is set only when entry 0 is shown: with entries "" and "bob", bob
// is listed but not selected.
BOOL CLoginDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_cmbAccount.ResetContent();
    for (size_t i = 0; i < theApp.m_vecLogonInfo.size(); ++i) {
        const CString strAccount = theApp.m_vecLogonInfo[i].strAccount;
        if (strAccount.IsEmpty() || m_cmbAccount.FindStringExact(-1, strAccount) >= 0)
            continue;
        const int nItem = m_cmbAccount.AddString(strAccount);
        m_cmbAccount.SetItemData(nItem, i);
        if (i == 0) {
            m_cmbAccount.SetCurSel(0);
            m_strAccount = strAccount;
        }
    }
    // Fills the remember box and the password box for the account just selected.
    OnSelchangeAccount();
    SetControlFonts();
    LayoutControls();

    SetWindowText(Text("FF0200000047", u"Vexa Update") + u" " + theApp.m_strClientVersion);
    if (CWnd* pAuto = GetDlgItem(IDC_AUTOLOGIN))
        pAuto->ShowWindow(SW_HIDE);
    SetDlgItemText(IDC_REMEMBER, Text("FF0200000048", u"Rember Password"));

    // The label font starts from the dialog's font at height 14 in Arial. The link font below is
    // the same with italic and underline added, and OnPaint draws the link with it.
    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    if (CFont* pFont = GetFont())
        pFont->GetLogFont(&lf);
    lf.lfHeight = 14;
    SetArialFace(lf);
    m_fontLabel.CreateFontIndirect(&lf);
    if (CWnd* pRemember = GetDlgItem(IDC_REMEMBER))
        pRemember->SetFont(&m_fontLabel);
    lf.lfItalic = TRUE;
    lf.lfUnderline = TRUE;
    m_fontLink.CreateFontIndirect(&lf);
    return TRUE;
}

// Both boxes are cleared first. The remember box is checked when either flag of the entry is set.
// A password is loaded only when the entry remembers it, its account maps to a password file and
// that file exists; in every other case the password box is emptied.
void CLoginDlg::OnSelchangeAccount()
{
    const int nSel = m_cmbAccount.GetCurSel();
    CheckDlgButton(IDC_AUTOLOGIN, BST_UNCHECKED);
    CheckDlgButton(IDC_REMEMBER, BST_UNCHECKED);
    if (nSel < 0)
        return;
    const size_t nEntry = static_cast<size_t>(m_cmbAccount.GetItemData(nSel));
    // Item data that no longer indexes the list leaves the boxes cleared.
    if (nEntry >= theApp.m_vecLogonInfo.size())
        return;
    const tagUSER_LOGIN_INFO& entry = theApp.m_vecLogonInfo[nEntry];
    if (entry.nAutoLogin || entry.nRememberPwd)
        CheckDlgButton(IDC_REMEMBER, BST_CHECKED);

    CString strPassword;
    CString strFile;
    if (entry.nRememberPwd && theApp.GetPwdFilePath(entry.strAccount, strFile) && FileExists(strFile)) {
        char* pBuffer = nullptr;
        UINT nLength = 0;
        if (theApp.ReadFileToBuffer(strFile, &pBuffer, &nLength) && pBuffer) {
            // Read back as it was stored (NarrowAnsi), not with the language's code page.
            AnsiToCString(theApp.DecryptPassword(pBuffer, nLength).c_str(), strPassword);
        }
        // Frees the new[] buffer from ReadFileToBuffer, also when the read failed and left it
        // NULL.
        delete[] pBuffer;
    }
    m_editPassword.SetWindowText(strPassword);
}

// Checking auto login also checks remember, though the auto-login box is hidden by OnInitDialog.
void CLoginDlg::OnAutoLoginClicked()
{
    if (IsDlgButtonChecked(IDC_AUTOLOGIN))
        CheckDlgButton(IDC_REMEMBER, BST_CHECKED);
}

void CLoginDlg::SetControlFonts()
{
    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = 20;
    SetArialFace(lf);
    // The old font is deleted first, so a second call can create the font again.
    if (m_fontInput.GetSafeHandle())
        m_fontInput.DeleteObject();
    m_fontInput.CreateFontIndirect(&lf);
    m_cmbAccount.SetFont(&m_fontInput);
    m_editPassword.SetFont(&m_fontInput);
}

void CLoginDlg::LayoutControls()
{
    const int nLeft = (GetSystemMetrics(SM_CXSCREEN) - m_rcDialog.Width()) / 2;
    const int nTop = (GetSystemMetrics(SM_CYSCREEN) - m_rcDialog.Height()) / 2;
    MoveWindow(nLeft, nTop, m_rcDialog.Width(), kWindowHeight);

    // The account box is 223 high because a drop-down box's height includes its list.
    m_cmbAccount.MoveWindow(107, 97, 312 - 107, 320 - 97);
    m_editPassword.MoveWindow(107, 132, 312 - 107, 155 - 132);
    if (CWnd* pRemember = GetDlgItem(IDC_REMEMBER))
        pRemember->MoveWindow(107, 189, 300 - 107, 212 - 189);

    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = 16;
    SetArialFace(lf);
    m_btnLogin.SetFont(&lf);
    m_btnLogin.LoadBitmaps(178, 179, 0, 176);
    m_btnLogin.SetWindowText(Text("FF0200000004", u"Login"));
    m_btnLogin.MoveWindow(260, 242, 333 - 260, 269 - 242);
}

void CLoginDlg::OnPaint()
{
    CPaintDC dcPaint(this);
    CRect rcClient;
    GetClientRect(&rcClient);
    // The background colour is filled in first; kBackgroundBitmap is then drawn over the client
    // area.
    CSafeDC dc(&dcPaint, rcClient);
    // The picture is a little shorter than the client area; the strip below it takes the
    // dialog's colour.
    dc.FillSolidRect(&rcClient, kBackColor);
    dc.DrawBitmap(kBackgroundBitmap, rcClient);
    dc.SetBkMode(TRANSPARENT);

    CFont* pOldFont = dc.SelectObject(&m_fontLabel);
    CRect rcAccount(0, 102, 100, 116);
    dc.DrawText(Text("FF020000003F", u"Account:"), &rcAccount, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    CRect rcPassword(0, 134, 100, 150);
    dc.DrawText(Text("FF0200000040", u"Password:"), &rcPassword, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);

    dc.SelectObject(&m_fontLink);
    dc.SetTextColor(m_bForgetHover ? kLinkHoverColor : kLinkColor);
    const CString strLink = Text("FF0200000041", u"Forget Password ?");
    // The link's rectangle has zero width until the first paint, which sizes it from the text
    // extent plus 2. Afterwards it is kept, so a later change of the text does not resize it.
    if (m_rcForgetLink.Width() == 0) {
        const CSize size = dc.GetTextExtent(strLink);
        m_rcForgetLink.right = m_rcForgetLink.left + size.cx + 2;
        m_rcForgetLink.bottom = m_rcForgetLink.top + size.cy;
    }
    dc.TextOut(m_rcForgetLink.left, m_rcForgetLink.top, strLink);
    dc.SelectObject(pOldFont);
}

BOOL CLoginDlg::OnEraseBkgnd(CDC* pDC) { return CDialog::OnEraseBkgnd(pDC); }

// Edit and list controls keep the default colours. Every other control gets a transparent text
// background and the dialog's brush, which is created once and reused.
HBRUSH CLoginDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX)
        return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    if (!m_brushBack.GetSafeHandle())
        m_brushBack.CreateSolidBrush(kBackColor);
    return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
}

void CLoginDlg::OnClose()
{
    // Sets the socket's abort flag and calls NotifyUi before the default close runs.
    m_socket.m_bAbort = 1;
    theApp.NotifyUi();
    CDialog::OnClose();
}

void CLoginDlg::OnTimer(UINT_PTR nIDEvent) { CDialog::OnTimer(nIDEvent); }

void CLoginDlg::OnMouseMove(UINT nFlags, CPoint point)
{
    // Invalidates the link on every move so a change of hover colour is redrawn; before the first
    // paint the link's rectangle is empty.
    m_bForgetHover = m_rcForgetLink.PtInRect(point) ? 1 : 0;
    InvalidateRect(&m_rcForgetLink, FALSE);
    CDialog::OnMouseMove(nFlags, point);
}

void CLoginDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    if (m_rcForgetLink.PtInRect(point))
        RequestForgetPassword();
    CDialog::OnLButtonDown(nFlags, point);
}

void CLoginDlg::RequestForgetPassword()
{
    // The flag is set before connecting, so OnServerConnect sends the request once the link is up.
    m_bForgetPending = 1;
    ConnectToServer();
}

void CLoginDlg::OnLogin()
{
    // Cleared first, so a refused or empty account leaves no encrypted password from an earlier
    // attempt.
    std::memset(theApp.m_szEncryptedPwd, 0, sizeof theApp.m_szEncryptedPwd);
    const CString strPrompt = Text("FF0200000046", u"Please input Account.");
    m_cmbAccount.GetWindowText(m_strAccount);
    m_editPassword.GetWindowText(m_strPassword);
    if (!m_strAccount.IsEmpty() && !IsPathSegment(m_strAccount)) {
        RefuseAccount();
        return;
    }
    // Stored on theApp before the empty check, so an empty or prompt account is copied there too.
    theApp.m_strAccount = m_strAccount;
    theApp.m_strPassword = m_strPassword;
    const int nRemember = IsDlgButtonChecked(IDC_REMEMBER) ? 1 : 0;
    const int nAuto = IsDlgButtonChecked(IDC_AUTOLOGIN) ? 1 : 0;

    // The prompt is written into the account box itself, so an account equal to it counts as
    // empty.
    if (m_strAccount.IsEmpty() || m_strAccount == strPrompt) {
        m_cmbAccount.SetWindowText(strPrompt);
        return;
    }
    theApp.EncryptPassword(NarrowAnsi(m_strPassword), theApp.m_szEncryptedPwd);
    // The new logon goes first in the list without removing an older entry with the same account;
    // the account box shows only the first of them.
    theApp.m_vecLogonInfo.insert(theApp.m_vecLogonInfo.begin(), tagUSER_LOGIN_INFO(m_strAccount, nRemember, nAuto));
    theApp.m_bNewLogon = 1;
    EndDialog(IDOK);
}

void CLoginDlg::RefuseAccount()
{
    // The account names a folder and a file beside the program: one plain name only. Nothing is
    // stored or sent, and the dialog stays open for another name.
    LogError(u"Account name refused: " + m_strAccount, __LINE__);
    m_strAccount.Empty();
    m_strPassword.Empty();
    MessageBox(Text("FF020000005C", u"This account name cannot be used. An account name must not contain \"/\", "
                                    u"\"\\\" or control characters, and must not be \".\" or \"..\"."),
               Text("FF0200000047", u"Vexa Update"), MB_OK | MB_ICONERROR);
    m_cmbAccount.SetFocus();
}

void CLoginDlg::ConnectToServer()
{
    const CString strFile = theApp.m_strAppPath + SVRINFO_FILE_NAME;
    std::string strAddress;
    std::string strHost = NarrowAnsi(SVRINFO_DEFAULT_HOST);
    int nPort = SVRINFO_DEFAULT_PORT;
    CSvrInfo info(strFile);
    // A server file beside the program supplies the address, host, port and download prefix.
    // Without one, a file with the defaults and the current download prefix is written.
    if (FileExists(strFile)) {
        strAddress = NarrowAnsi(info.GetSvrIP());
        strHost = NarrowAnsi(info.GetSvrName());
        nPort = info.GetSvrPort();
        if (!info.GetWebSvrUrlPrev().IsEmpty())
            theApp.m_strDownloadUrl = info.GetWebSvrUrlPrev();
    } else {
        info.Save(SVRINFO_DEFAULT_HOST, CString(), SVRINFO_DEFAULT_PORT, theApp.m_strDownloadUrl);
    }

    // When the link is already up, the connect handler is called directly so that it sends the
    // request. Otherwise the numeric address is used if one is set, else the host name.
    if (m_socket.m_bConnected)
        OnServerConnect(0, 0);
    else
        m_socket.Connect(strAddress.empty() ? strHost : strAddress, nPort, GetSafeHwnd());
    // Input stays disabled until a reply or a closed link enables it again.
    EnableInput(FALSE);
}

void CLoginDlg::EnableInput(BOOL bEnable)
{
    m_btnLogin.EnableWindow(bEnable);
    m_cmbAccount.EnableWindow(bEnable);
    m_editPassword.EnableWindow(bEnable);
    // Disables or enables the whole dialog as well as its three controls.
    EnableWindow(bEnable);
}

LRESULT CLoginDlg::OnServerConnect(WPARAM wParam, LPARAM)
{
    // -1 reports a link that ended or failed. It counts as a failure only while a forget request
    // is pending and the dialog is visible; then the error is shown and the request dropped.
    if (wParam == static_cast<WPARAM>(-1)) {
        // A connection that ends once its answer is in, or after the dialog closed, is no
        // failure of the link.
        if (!m_bForgetPending || !IsWindowVisible()) {
            EnableInput(TRUE);
            return 0;
        }
        m_bForgetPending = 0;
        ::MessageBox(
            GetSafeHwnd(),
            Text("FF020000000B", u"Unable to connect the server, please kindly check your internet connection."),
            Text("FF0200000047", u"Vexa Update"), MB_OK | MB_ICONERROR);
        EnableInput(TRUE);
        return 0;
    }
    // Any other state sends the request only when one is pending and the link is connected.
    if (m_bForgetPending && m_socket.m_bConnected)
        m_socket.Send(std::string("<GP>"));
    return 0;
}

LRESULT CLoginDlg::OnServerReply(WPARAM wParam, LPARAM lParam)
{
    // wParam is the block's length plus one, and lParam a new[] block that this handler frees:
    // wParam 30 means 29 bytes. A NULL block returns -1 without FrameHandled.
    char* pBlock = reinterpret_cast<char*>(lParam);
    if (pBlock == nullptr)
        return -1;
    const size_t nLength = wParam > 0 ? static_cast<size_t>(wParam - 1) : 0;
    const std::string strPayload(pBlock, nLength);
    // An empty block compares unequal and is only freed. For a "<GP>" answer the rest is an
    // address handed to RunProgram, which opens only http or https addresses.
    if (strPayload.compare(0, 4, "<GP>") == 0) {
        m_bForgetPending = 0;
        // The tail ends at its first zero byte, as the text it is.
        const std::string strTail(strPayload.c_str() + 4);
        CString strUrl;
        MultiByteToCString(strTail, strUrl);
        theApp.RunProgram(strUrl);
    }
    delete[] pBlock;
    // Told with the original wParam; input is re-enabled after every reply, whatever its kind.
    m_socket.FrameHandled(static_cast<UINT>(wParam));
    EnableInput(TRUE);
    return 0;
}

LRESULT CLoginDlg::OnServerStatus(WPARAM, LPARAM lParam)
{
    // The status block is freed unread, as each handled message owns its block.
    delete[] reinterpret_cast<char*>(lParam);
    return 0;
}

void CLoginDlg::PaintBitmap(CDC* pDC, UINT nResourceId, const CRect& rect)
{
    CBitmap bitmap;
    // A missing device context or bitmap resource is logged and nothing is drawn.
    if (!pDC || !bitmap.LoadBitmap(nResourceId)) {
        LogError(u"Bitmap resource missing", __LINE__);
        return;
    }
    CDC dcMem;
    dcMem.CreateCompatibleDC(pDC);
    CBitmap* pOld = dcMem.SelectObject(&bitmap);
    // The bitmap is copied from its top-left corner without scaling; the old bitmap is selected
    // back before the memory context is destroyed.
    pDC->BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), &dcMem, 0, 0, SRCCOPY);
    dcMem.SelectObject(pOld);
}
