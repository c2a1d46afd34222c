// CSelectSNDlg: the serial number and language chooser.
#include "pages/selectsndlg.h"

#include <cstring>
#include <string>

#include "controls/safedc.h"
#include "networkvexa_update.h"
#include "pages/networkvexa_updatedlg.h"
#include "services/codepage.h"
#include "services/public.h"
#include "services/textlib.h"

namespace {

constexpr COLORREF CLR_WHITE = 0x00FFFFFF;
constexpr COLORREF CLR_BAND = 0x00FBE2CF;

// Turns the hex id into its binary form and looks up the standard text for it, falling back to the
// given default when there is none.
CString Text(const char* pszId, const char16_t* pszDefault)
{
    return GetStdTextOrDefault(HexToBinary(pszId), pszDefault);
}

// The layout registered for IDD; its 410 by 300 client size matches the MoveWindow in
// OnInitDialog.
CDialogTemplate ChooserTemplate()
{
    CDialogTemplate tpl;
    tpl.dwStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    tpl.sizeClient = CSize(410, 300);
    // Two lines high: the prompt wraps in the large font.
    tpl.LText(u"", CSelectSNDlg::IDC_PROMPT, 40, 18, 360, 56);
    tpl.RText(u"", CSelectSNDlg::IDC_SN_LABEL, 10, 80, 150, 40);
    tpl.ComboBox(CSelectSNDlg::IDC_SN, 170, 80, 220, 200);
    tpl.RText(u"", CSelectSNDlg::IDC_LANGUAGE_LABEL, 10, 130, 150, 40);
    tpl.ComboBox(CSelectSNDlg::IDC_LANGUAGE, 170, 130, 220, 150);
    // Owner-drawn, so its face comes from the bitmaps and font OnInitDialog gives m_btnOK.
    tpl.PushButton(u"", CSelectSNDlg::IDC_OK, 160, 180, 90, 30, WS_TABSTOP | BS_OWNERDRAW);
    return tpl;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSelectSNDlg, CBaseDlg)
    ON_BN_CLICKED(IDC_OK, OnBnClickedOk)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_CLOSE()
    ON_CBN_SELCHANGE(IDC_SN, OnSelchangeComboSN)
    ON_CBN_SELCHANGE(IDC_LANGUAGE, OnSelchangeComboLanguage)
END_MESSAGE_MAP()

CSelectSNDlg::CSelectSNDlg(UINT nIDTemplate, CWnd* pParent) : CBaseDlg(nIDTemplate, pParent)
{
    // Registers the layout only once; later dialogs reuse whatever layout is already registered
    // for IDD.
    if (!HasDialogTemplate(IDD))
        RegisterDialogTemplate(IDD, ChooserTemplate());
    m_strTitle = Text("FF020000005A", u"Select S/N and language");
    m_strPrompt = Text("FF0200000053", u"Please select serial number and language");
    // Lives as long as the dialog and is returned by OnCtlColor for every control but edits and
    // lists; the destructor frees it.
    m_hbrWhite = ::CreateSolidBrush(CLR_WHITE);
}

CSelectSNDlg::~CSelectSNDlg()
{
    if (m_hbrWhite != nullptr)
        ::DeleteObject(m_hbrWhite);
}

void CSelectSNDlg::DoDataExchange(CDataExchange* pDX)
{
    CBaseDlg::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SN, m_cmbSN);
    DDX_Control(pDX, IDC_LANGUAGE, m_cmbLanguage);
    DDX_Control(pDX, IDC_OK, m_btnOK);
}

BOOL CSelectSNDlg::OnInitDialog()
{
    CBaseDlg::OnInitDialog();

    // Rebuilt on every init so entry k of the combo maps to m_vecSNIndex[k]; m_vecSN {"A", "",
    // "A", "B"} gives entries A and B with indices 0 and 3.
    m_vecSNIndex.clear();
    for (size_t i = 0; i < theApp.m_vecSN.size(); ++i) {
        const CString& strSN = theApp.m_vecSN[i];
        if (strSN.IsEmpty() || m_cmbSN.FindStringExact(-1, strSN) >= 0)
            continue;
        m_cmbSN.AddString(strSN);
        m_vecSNIndex.push_back(static_cast<int>(i));
    }
    if (m_cmbSN.GetCount() > 0) {
        m_cmbSN.SetCurSel(0);
        // Selecting by code sends no selection message, so the handler is called directly to store
        // the serial and fill the languages.
        OnSelchangeComboSN();
    }

    MoveWindow(0, 0, 410, 300, TRUE);
    CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
    SetDlgItemText(IDC_PROMPT, m_strPrompt);
    SetDlgItemText(IDC_SN_LABEL, Text("FF0200000052", u"S/N:"));
    SetDlgItemText(IDC_LANGUAGE_LABEL, Text("FF0200000059", u"Language:"));
    LOGFONT lf;
    std::memset(&lf, 0, sizeof lf);
    std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
    lf.lfHeight = 16;
    m_btnOK.SetFont(&lf);
    m_btnOK.LoadBitmaps(132, 134, 0, 133);
    m_btnOK.SetWindowText(Text("FF0000000000", u"OK"));

    // With the system menu gone there is no close box; Enter and Escape still end the dialog
    // through PreTranslateMessage.
    ModifyStyle(WS_SYSMENU, 0);
    SetWindowText(m_strTitle);
    CNetWorkVexa_UpdateDlg::SetChildFont(this, &theApp.m_fontLarge, nullptr, 0);
    return TRUE;
}

void CSelectSNDlg::OnSelchangeComboSN()
{
    // The serial goes into the application at every change, not only on OK.
    m_cmbSN.GetWindowText(theApp.m_strCurrentSN);
    m_cmbLanguage.ResetContent();
    const int nSel = m_cmbSN.GetCurSel();
    CString strList;
    // A combo without a selection, or a serial whose index has no language list, leaves strList
    // empty and the language combo empty.
    if (nSel >= 0 && nSel < static_cast<int>(m_vecSNIndex.size())) {
        const size_t nIndex = static_cast<size_t>(m_vecSNIndex[nSel]);
        if (nIndex < theApp.m_vecLanguages.size())
            strList = theApp.m_vecLanguages[nIndex];
    }
    if (strList.IsEmpty())
        return;
    // One pass with a start position: copying the rest of the list after every code would make
    // a long list cost its length squared.
    int nStart = 0;
    int nComma;
    // Stops at the last code or at an empty piece: "en,de,fr" adds en and de here and fr below,
    // while "en,,de" adds en here and ",de" below as one code.
    while ((nComma = strList.Find(u',', nStart)) > nStart) {
        m_cmbLanguage.AddString(LanguageCodeToNameA(CStringToString(strList.Mid(nStart, nComma - nStart))));
        nStart = nComma + 1;
    }
    m_cmbLanguage.AddString(LanguageCodeToNameA(CStringToString(strList.Mid(nStart))));
    // OK reads the combo text itself, so this first entry counts even if the user never touches
    // the combo.
    m_cmbLanguage.SetCurSel(0);
}

// Stores the shown name; OnBnClickedOk turns it into the code.
void CSelectSNDlg::OnSelchangeComboLanguage() { m_cmbLanguage.GetWindowText(theApp.m_strLanguage); }

void CSelectSNDlg::OnBnClickedOk()
{
    CString strName;
    m_cmbLanguage.GetWindowText(strName);
    // An empty name stays empty instead of being converted.
    theApp.m_strLanguage = strName.IsEmpty() ? CString() : StringToCString(LanguageNameToCodeA(strName));
    m_cmbSN.GetWindowText(theApp.m_strCurrentSN);
    CBaseDlg::OnOK();
}

BOOL CSelectSNDlg::PreTranslateMessage(MSG* pMsg)
{
    // Enter and Escape both accept the choice; the dialog has no cancel path.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) {
        OnBnClickedOk();
        return TRUE;
    }
    return CBaseDlg::PreTranslateMessage(pMsg);
}

void CSelectSNDlg::OnClose()
{
    // The choice is stored and the dialog ended with OK before default close handling runs.
    OnBnClickedOk();
    Default();
}

void CSelectSNDlg::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Paints into memDC and copies the result to the window at the end; the bottom 35 pixels are a
    // band in the page background colour.
    CSafeDC memDC(&dc, rc);
    memDC.FillSolidRect(&rc, CLR_WHITE);
    CRect rcBand = rc;
    rcBand.top = rc.bottom - 35;
    memDC.FillSolidRect(&rcBand, CLR_BAND);
    memDC.CopyToTarget();
}

HBRUSH CSelectSNDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
{
    if (nCtlColor == CTLCOLOR_EDIT || nCtlColor == CTLCOLOR_LISTBOX)
        return CBaseDlg::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetBkMode(TRANSPARENT);
    return m_hbrWhite;
}
